// Record files: errno to DOS error numbers, DOS paths on the host (drives,
// backslashes, case), whole-record reads and the end-of-file test through the
// read-ahead, only regular files opened, and that nothing is ever written to
// a file.
#include "pc/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "support/board_fixture.h"

namespace pc {
namespace {

using testing_support::BoardFixture;
using testing_support::WithoutRootRights;

// Copies the characters alone, with no terminating zero, so a text's length is the file's length.
// "config-record" makes 13 bytes, of which a 12-byte record takes "config-recor", while
// "lastcall-rec" and "users-record" fill one record exactly.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(DosErrorFromErrno, MapsAsDosReportsThem) {
  struct Case {
    const char* name;
    int errno_value;
    // Matters for ENOENT, which the host gives for a missing file and a missing directory alike.
    // True makes it "file not found", false "path not found". The other rows pass true.
    bool directory_exists;
    DosError error;
  };
  // The last row holds the fallback: a number with no mapping of its own must still come out as an
  // error, "access denied", and not as success.
  const Case cases[] = {
      {"no error", 0, true, DosError::kNone},
      {"no such file in an existing directory", ENOENT, true, DosError::kFileNotFound},
      {"no such directory", ENOENT, false, DosError::kPathNotFound},
      {"a file where a directory should be", ENOTDIR, true, DosError::kPathNotFound},
      {"name too long", ENAMETOOLONG, true, DosError::kPathNotFound},
      {"symbolic link loop", ELOOP, true, DosError::kPathNotFound},
      {"mode refuses", EACCES, true, DosError::kAccessDenied},
      {"immutable file", EPERM, true, DosError::kAccessDenied},
      {"a directory", EISDIR, true, DosError::kAccessDenied},
      {"read-only file system", EROFS, true, DosError::kAccessDenied},
      {"running program", ETXTBSY, true, DosError::kAccessDenied},
      {"process out of descriptors", EMFILE, true, DosError::kTooManyOpenFiles},
      {"system out of descriptors", ENFILE, true, DosError::kTooManyOpenFiles},
      {"bad descriptor", EBADF, true, DosError::kInvalidHandle},
      {"device error", EIO, true, DosError::kHardwareFailure},
      {"no device", ENXIO, true, DosError::kDriveNotReady},
      {"anything else", 9999, true, DosError::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosErrorFromErrno(c.errno_value, c.directory_exists), c.error);
  }
  EXPECT_EQ(DosErrorMeaning(DosError::kFileNotFound), "file not found");
  EXPECT_EQ(DosErrorMeaning(DosError::kPathNotFound), "path not found");
  EXPECT_EQ(DosErrorMeaning(DosError::kAccessDenied), "access denied");
  EXPECT_EQ(DosErrorMeaning(DosError::kDiskReadError), "disk read error");
}

// Each test gets a small board directory mapped as drive C and a snapshot of it, which is compared
// again when the test ends. A test that itself adds or changes files in the board must take the
// snapshot anew, or TearDown reports its own writes as the code's.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.MakeDirectory("RA");
    board.MakeDirectory("Mixed");
    board.Write("RA/CONFIG.RA", Bytes("config-record"));
    board.Write("RA/LastCall.Bbs", Bytes("lastcall-rec"));
    board.Write("Mixed/users.bbs", Bytes("users-record"));
    board.MakeDirectory("RA/EXITINFO.BBS");  // a directory where a file is looked for
    // Drive C is the board's root, so C:\RA\CONFIG.RA names RA/CONFIG.RA there. Drive D is cleared
    // next, since a value inherited from the environment would give the tests for a missing drive
    // a real one.
    setenv("DORVANE_DRIVE_C", board.path().c_str(), 1);
    unsetenv("DORVANE_DRIVE_D");
    // Taken last, once the files and directories above exist, so that the setup does not count as
    // a change.
    before = board.Take();
  }
  void TearDown() override {
    unsetenv("DORVANE_DRIVE_C");
    EXPECT_EQ(board.Take(), before) << "a record file was written to";
  }

  // Opens path with records of 12 bytes and reads the first one.
  struct Outcome {
    DosError error = DosError::kNone;
    // Stays empty when the open fails, which is why the failing rows of the path table expect "".
    std::string record;
  };
  // A path that opens must hold at least 12 bytes, as a shorter file fails the read expected to
  // succeed here. A failed open returns before the close, because closing a file that is not open
  // is an error of its own.
  static Outcome OpenAndRead(std::string_view path) {
    RecordFile file;
    Outcome outcome;
    outcome.error = OpenRecordFile(file, path, 12);
    if (outcome.error != DosError::kNone) return outcome;
    std::array<std::uint8_t, 12> bytes{};
    EXPECT_EQ(ReadRecord(file, bytes), DosError::kNone);
    outcome.record.assign(bytes.begin(), bytes.end());
    EXPECT_EQ(CloseRecordFile(file), DosError::kNone);
    return outcome;
  }

  BoardFixture board;
  BoardFixture::Snapshot before;
};

TEST_F(RecordFileTest, FindsFilesAsDosWould) {
  // Only the separators change, so this is an absolute path with no drive letter: /tmp/b becomes
  // \tmp\b. It must be found without going through the drive C mapping.
  std::string dos_dir = board.path();  // the same directory written with backslashes
  for (char& ch : dos_dir)
    if (ch == '/') ch = '\\';
  struct Case {
    std::string path;
    DosError error;
    const char* record;  // the first 12 bytes when found
  };
  // The failing rows tell the missing part apart: RA exists, so missing.bbs is a file not found,
  // while NODIR makes the same kind of name a path not found. The row with 5000 letters is longer
  // than a Linux file name or path may be, and the host's refusal must also come out as a DOS
  // error.
  const Case cases[] = {
      {board.path() + "/RA/CONFIG.RA", DosError::kNone, "config-recor"},
      {board.path() + "/ra/config.ra", DosError::kNone, "config-recor"},
      {dos_dir + "\\RA\\config.ra", DosError::kNone, "config-recor"},
      {dos_dir + "\\RA\\\\config.ra", DosError::kNone, "config-recor"},  // two in a row
      {board.path() + "//ra/\\lastcall.bbs", DosError::kNone, "lastcall-rec"},
      {board.path() + "/mixed/USERS.BBS", DosError::kNone, "users-record"},
      {board.path() + "/RA/./../RA/config.ra", DosError::kNone, "config-recor"},
      {"C:\\RA\\config.ra", DosError::kNone, "config-recor"},
      {"c:\\ra\\CONFIG.RA", DosError::kNone, "config-recor"},
      {"C:RA\\config.ra", DosError::kNone, "config-recor"},  // drive-relative: from its root
      {"C:\\\\RA\\lastcall.bbs", DosError::kNone, "lastcall-rec"},
      {"C:/Mixed/Users.Bbs", DosError::kNone, "users-record"},
      {"C:\\RA\\missing.bbs", DosError::kFileNotFound, ""},
      {"C:\\NODIR\\config.ra", DosError::kPathNotFound, ""},
      {"C:\\NODIR\\DEEPER\\config.ra", DosError::kPathNotFound, ""},
      {"C:\\RA\\config.ra\\x", DosError::kPathNotFound, ""},  // a file used as a directory
      {"C:\\RA", DosError::kAccessDenied, ""},                // a directory opened as a file
      {"C:\\RA\\", DosError::kAccessDenied, ""},
      {"C:\\RA\\exitinfo.bbs", DosError::kAccessDenied, ""},
      {"D:\\RA\\config.ra", DosError::kPathNotFound, ""},  // no DORVANE_DRIVE_D
      {"", DosError::kFileNotFound, ""},
      {"C:\\" + std::string(5000, 'x'), DosError::kPathNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome = OpenAndRead(c.path);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.record, c.record);
  }
}

TEST_F(RecordFileTest, ResolvesDrivesToTheirHostDirectory) {
  HostPath host;
  ASSERT_EQ(ResolveDosPath("c:\\ra\\lastcall.bbs", host), DosError::kNone);
  // The result carries the case found on the disk and not the case asked for: ra\lastcall.bbs
  // becomes RA/LastCall.Bbs, a name the case-sensitive host can open.
  EXPECT_EQ(host.view(), board.path() + "/RA/LastCall.Bbs");
  setenv("DORVANE_DRIVE_D", "", 1);  // set but empty: no drive either
  EXPECT_EQ(ResolveDosPath("D:\\x", host), DosError::kPathNotFound);
  // TearDown clears only drive C, so D is removed here to keep it from outliving the test.
  unsetenv("DORVANE_DRIVE_D");
}

TEST_F(RecordFileTest, ReadOnlyFileRefusesReadWriteAccess) {
  const std::string locked = board.Write("LOCKED.BBS", Bytes("locked-recor"));
  const std::string open = board.Write("OPEN.BBS", Bytes("open-record!"));
  // 0444 leaves reading allowed, so a refusal shows that the open asks for writing too, even
  // though the records are only read. The other file gets 0666 so that it opens whoever owns it.
  chmod(locked.c_str(), 0444);
  chmod(open.c_str(), 0666);
  // Taken after the files are written and their modes set, and before the rights are dropped.
  before = board.Take();
  // Root passes over permission bits, so without this the 0444 file would open in a run as root.
  // The object holds until the test's scope ends.
  WithoutRootRights as_a_user;
  EXPECT_EQ(OpenAndRead(locked).error, DosError::kAccessDenied);
  // The same directory with a writable file: only the mode refused.
  EXPECT_EQ(OpenAndRead(open).record, "open-record!");
}

TEST_F(RecordFileTest, ReadsWholeRecordsUntilTheEnd) {
  struct Case {
    const char* name;
    std::size_t size;
    int whole_records;
    // With 12-byte records, 30 bytes are two whole records and 6 bytes over, and 5 bytes are none
    // and 5 over. Both are cut.
    bool cut;  // a part of a record after the whole ones
  };
  const Case cases[] = {
      {"empty", 0, 0, false},          {"one record", 12, 1, false},
      {"three records", 36, 3, false}, {"cut in the first record", 5, 0, true},
      {"two and a half", 30, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes(c.size);
    // Each byte holds its own offset, at most 35 here, so record n must start with n * 12 and end
    // with n * 12 + 11.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    const std::string path = board.Write("FILE.DAT", bytes);

    RecordFile file;
    ASSERT_EQ(OpenRecordFile(file, path, 12), DosError::kNone);
    std::array<std::uint8_t, 12> record{};
    int read = 0;
    bool at_end = false;
    DosError error = DosError::kNone;
    // The end is asked for before each read. Left-over bytes are not the end: in the 30-byte file
    // the test at offset 24 still says false, and the third read then fails with a disk read
    // error. at_end therefore stays false for a cut file.
    while (error == DosError::kNone) {
      ASSERT_EQ(RecordFileAtEnd(file, at_end), DosError::kNone);
      if (at_end) break;
      error = ReadRecord(file, record);
      if (error != DosError::kNone) break;
      EXPECT_EQ(record[0], read * 12) << "records in file order";
      EXPECT_EQ(record[11], read * 12 + 11);
      ++read;
    }
    EXPECT_EQ(read, c.whole_records);
    EXPECT_EQ(error, c.cut ? DosError::kDiskReadError : DosError::kNone);
    EXPECT_EQ(at_end, !c.cut);
    EXPECT_EQ(CloseRecordFile(file), DosError::kNone);
  }
  // The test wrote FILE.DAT itself, so the snapshot has to include it before TearDown compares.
  before = board.Take();
}

// Records of a board's size read through the read-ahead: the records and
// the error numbers are those of a reader that asks the host for each one.
TEST_F(RecordFileTest, ReadsAheadInBlocksWithTheSameResults) {
  constexpr std::size_t kRecord = 1016;
  // Were the block a multiple of the record, no record would lie partly in one block and partly in
  // the next, and the joining of the two parts would go untested. It also makes the file of
  // exactly one block end in a cut record.
  static_assert(kRecordBlockBytes % kRecord != 0, "a record must straddle a block boundary");
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t record;
  };
  const Case cases[] = {
      {"empty", 0, kRecord},
      {"one record", kRecord, kRecord},
      {"a record across the first block boundary", 65 * kRecord, kRecord},
      {"many blocks", 300 * kRecord, kRecord},
      {"a record cut at the end", 200 * kRecord + 500, kRecord},
      {"cut where the first block ends", kRecordBlockBytes, kRecord},
      {"ends where a block ends", 2 * kRecordBlockBytes, 1024},
      {"one byte", 1, kRecord},
  };
  // Static because the lambda captures nothing and can reach only a variable of static storage.
  static int reads = 0;
  WhileReadingFiles([] { ++reads; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes(c.size);
    // i * 7 alone repeats after 256 bytes, which would make all the 1024-byte records alike and
    // hide one read from the wrong place. The i / 251 term shifts the pattern: record 0 starts
    // with 0, record 1 with 4.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::string path = board.Write("USERS.BBS", bytes);

    // Set back before the open, so that a host read made by the open counts too. The limit below
    // allows an empty file two reads, and it grows with the blocks and not with the records.
    reads = 0;
    RecordFile file;
    ASSERT_EQ(OpenRecordFile(file, path, c.record), DosError::kNone);
    std::vector<std::uint8_t> record(c.record);
    std::size_t whole = 0;
    std::size_t mismatched = 0;
    bool at_end = false;
    DosError error = DosError::kNone;
    for (;;) {
      ASSERT_EQ(RecordFileAtEnd(file, at_end), DosError::kNone);
      if (at_end) break;
      error = ReadRecord(file, record);
      if (error != DosError::kNone) break;
      // Mismatches are counted and checked once after the loop, so a shifted file gives one
      // failure with a number and not one for each of up to 300 records.
      mismatched += !std::equal(record.begin(), record.end(), bytes.begin() + whole * c.record);
      ++whole;
    }
    EXPECT_EQ(CloseRecordFile(file), DosError::kNone);
    // The division drops the cut record: 200 * 1016 + 500 bytes must give 200 whole ones before
    // the error.
    EXPECT_EQ(whole, c.size / c.record);
    EXPECT_EQ(mismatched, 0u) << "records in file order, each whole";
    const bool cut = c.size % c.record != 0;
    EXPECT_EQ(error, cut ? DosError::kDiskReadError : DosError::kNone);
    EXPECT_EQ(at_end, !cut);
    // One read per block, and one more that finds the end.
    EXPECT_LE(reads, static_cast<int>(c.size / (kRecordBlockBytes - c.record)) + 2);
  }
  // Takes the counting hook out, so that files read by later tests do not call it.
  WhileReadingFiles(nullptr);
  before = board.Take();
}

// The same path is rewritten and opened anew in each round, with another length and another fill
// byte. Blocks or a size kept from an earlier open would show as an old mark or a wrong count.
TEST_F(RecordFileTest, EveryOpenSeesTheFileAsItIsThen) {
  constexpr std::size_t kRecord = 1016;
  const auto records_of = [](std::size_t count, std::uint8_t mark) {
    std::vector<std::uint8_t> bytes(count * kRecord, mark);
    return bytes;
  };
  struct Showing {
    std::size_t records;
    std::uint8_t mark;
  };
  // A board that grows past a block, shrinks to one record, empties, grows again.
  const Showing showings[] = {{3, 'a'}, {130, 'b'}, {1, 'c'}, {0, 'd'}, {70, 'e'}};
  for (const Showing& s : showings) {
    SCOPED_TRACE(s.records);
    const std::string path = board.Write("USERS.BBS", records_of(s.records, s.mark));
    RecordFile file;
    ASSERT_EQ(OpenRecordFile(file, path, kRecord), DosError::kNone);
    std::array<std::uint8_t, kRecord> record{};
    std::size_t seen = 0;
    bool at_end = false;
    while (RecordFileAtEnd(file, at_end) == DosError::kNone && !at_end) {
      ASSERT_EQ(ReadRecord(file, record), DosError::kNone);
      // The first and the last byte are both checked, so a record made partly of an earlier
      // round's bytes is noticed at either end.
      EXPECT_EQ(record[0], s.mark);
      EXPECT_EQ(record[kRecord - 1], s.mark);
      ++seen;
    }
    EXPECT_EQ(seen, s.records);
    EXPECT_EQ(CloseRecordFile(file), DosError::kNone);
  }
  before = board.Take();
}

// A FIFO, a socket or a device where a data file should be would make a read
// wait for ever (or name an error DOS does not have): each is refused at the
// open as "access denied", and the probe that opens and closes says no.
TEST_F(RecordFileTest, OnlyRegularFilesOpen) {
  const std::string fifo = board.PathOf("RA/FIFO.BBS");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // A writer's record already waits in it, so a reader that took it would
  // not hang here but return it.
  const int fifo_end = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo_end, 0);
  // Twelve bytes are just one record for OpenAndRead, so a wrongly opened FIFO would yield a
  // complete record at once.
  ASSERT_EQ(write(fifo_end, "fifo-record!", 12), 12);

  const std::string socket_path = board.PathOf("RA/SOCKET.BBS");
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because the copy below adds no terminating zero: one byte of the zeroed address
  // must remain to end the path.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  // The link's own name looks like a data file, so the check has to look at what it leads to.
  // /dev/zero never runs out, and if opened it would give a record of zeros without an error.
  ASSERT_EQ(symlink("/dev/zero", board.PathOf("RA/DEVICE.BBS").c_str()), 0);
  ASSERT_EQ(symlink(board.PathOf("RA/CONFIG.RA").c_str(), board.PathOf("RA/LINK.RA").c_str()), 0);
  // Taken once the special files stand and before the opens, so that TearDown judges only what the
  // opens did.
  before = board.Take();

  struct Case {
    const char* path;
    DosError error;
  };
  const Case cases[] = {
      {"C:\\RA\\fifo.bbs", DosError::kAccessDenied},
      {"C:\\RA\\socket.bbs", DosError::kAccessDenied},
      {"C:\\RA\\device.bbs", DosError::kAccessDenied},
      {"C:\\RA\\link.ra", DosError::kNone},  // a link to a file is that file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OpenAndRead(c.path).error, c.error);
  }
  char left[16] = {};
  // The room for 16 bytes would also show bytes added to the 12. The descriptor is non-blocking,
  // so an emptied FIFO makes this read fail and not wait.
  EXPECT_EQ(read(fifo_end, left, sizeof left), 12) << "nothing was taken from the FIFO";
  close(fifo_end);
  close(listener);
}

TEST_F(RecordFileTest, ClosedFileIsAnError) {
  RecordFile file;
  std::array<std::uint8_t, 12> record{};
  bool at_end = false;
  // A RecordFile that was never opened answers all three calls with the same error, and the failed
  // calls must leave it fit for the open that follows.
  EXPECT_EQ(ReadRecord(file, record), DosError::kFileNotOpen);
  EXPECT_EQ(RecordFileAtEnd(file, at_end), DosError::kFileNotOpen);
  EXPECT_EQ(CloseRecordFile(file), DosError::kFileNotOpen);
  ASSERT_EQ(OpenRecordFile(file, "C:\\RA\\CONFIG.RA", 12), DosError::kNone);
  EXPECT_EQ(CloseRecordFile(file), DosError::kNone);
  EXPECT_EQ(CloseRecordFile(file), DosError::kFileNotOpen);
  // The host gives closed descriptor numbers out again, so a number kept here could later name
  // another file.
  EXPECT_EQ(file.fd, -1);
}

}  // namespace
}  // namespace pc
