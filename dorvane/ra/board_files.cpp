// The board's files read record by record through the PC's record files, with
// every failure ending the door on its DOS error number.
#include "dorvane/ra/board_files.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "dorvane/run.h"
#include "pc/environment.h"
#include "pc/local_text.h"
#include "pc/plain_text.h"
#include "pc/program.h"

namespace dorvane {

RecordBuffers Buffers;

namespace {

constexpr std::string_view kPathTooLong = "path too long";

// The open board file and the path it was opened by, for the error line.
struct BoardFileState {
  pc::RecordFile file;
  Text path;
};
BoardFileState g_board;

void Check(pc::DosError error) {
  if (error != pc::DosError::kNone) StopOnFileError(error, g_board.path);
}

// The next whole record of the open file, where it lies in the read-ahead
// buffer: decoded from there, it is never copied whole.
template <std::size_t N>
std::span<const std::uint8_t, N> NextBoardRecord() {
  std::span<const std::uint8_t> record;
  Check(pc::NextRecord(g_board.file, record));
  if (record.size() != N) StopOnFileError(pc::DosError::kInvalidAccessCode, g_board.path);
  return record.first<N>();
}

// The whole records of the open file that lie back to back in the buffer
// from the read position on, one at least.
template <std::size_t N>
std::span<const std::uint8_t> NextBoardRecords() {
  std::span<const std::uint8_t> records;
  Check(pc::NextRecords(g_board.file, records));
  if (records.empty() || records.size() % N != 0)
    StopOnFileError(pc::DosError::kInvalidAccessCode, g_board.path);
  return records;
}

// The copy of a file error's line on standard error. Where the board's DOS
// path is not the host path (a drive letter, backslashes, a name found in
// another case), the file the host tried is named inside the parentheses:
// "... (C:\RA\config.ra, tried as /srv/dosbox/c/RA/config.ra)"; where a
// drive has no host directory, the variable that would give it one.
void EchoWithHostPath(std::string_view line, std::string_view dos_path) {
  pc::HostPath host;
  std::array<char, pc::kHostPathCapacity + 64> tail{};
  const bool resolved = pc::ResolveDosPath(dos_path, host) == pc::DosError::kNone;
  int length = 0;
  if (resolved && host.view() != dos_path) {
    length = std::snprintf(tail.data(), tail.size(), ", tried as %.*s)",
                           static_cast<int>(host.length), host.bytes);
  } else if (!resolved && dos_path.size() >= 2 && dos_path[1] == ':') {
    char variable[] = "DORVANE_DRIVE_?";
    variable[sizeof variable - 2] = static_cast<char>(dos_path[0] & ~0x20);
    if (pc::GetEnv(variable).empty())
      length = std::snprintf(tail.data(), tail.size(), ", %s is not set)", variable);
  }
  // The line always ends in the path's closing parenthesis, unless it was cut.
  if (length <= 0 || static_cast<std::size_t>(length) >= tail.size() || line.empty() ||
      line.back() != ')') {
    pc::WritePlainLine(pc::StandardStream::kError, line);
    return;
  }
  // The host path is the host's own bytes: it is not taken as CP437.
  pc::WritePlainLine(pc::StandardStream::kError, line.substr(0, line.size() - 1),
                     std::string_view(tail.data(), static_cast<std::size_t>(length)));
}

// A board file by its directory and name, joined as they stand. A path that
// does not fit a text, or a directory that was cut itself, would be cut into
// another file's name: none is opened, and the door ends as DOS would on a
// path it cannot take.
void OpenIn(std::string_view dir, bool dir_cut, std::string_view file_name,
            std::size_t record_size) {
  if (dir_cut || dir.size() + file_name.size() > Text::kCapacity) {
    StopOnPathTooLong(dir, file_name);
  }
  Text path(dir);
  path.Append(file_name);
  OpenBoardFile(path, record_size);
}

// One line on the local screen (and where no terminal shows it, on standard
// error with the host path tried), then the end with the error's number.
[[noreturn]] void Stop(pc::DosError error, std::string_view meaning, std::string_view shown,
                       std::string_view dos_path) {
  // The host closes the file at the end anyway; closing it here keeps the
  // descriptor from outliving a stop inside a test.
  if (g_board.file.fd >= 0) (void)pc::CloseRecordFile(g_board.file);
  Door.Session.failed_file = Text(shown);

  const int code = static_cast<int>(error);
  std::array<char, 320> line{};
  const int length = std::snprintf(line.data(), line.size(), "Runtime error %03d: %.*s (%.*s)",
                                   code, static_cast<int>(meaning.size()), meaning.data(),
                                   static_cast<int>(shown.size()), shown.data());
  // snprintf reports the length it wanted; the line holds at most what fitted.
  const std::size_t kept =
      length < 0 ? 0 : std::min(static_cast<std::size_t>(length), line.size() - 1);
  const std::string_view text(line.data(), kept);
  if (pc::WhereX() != 1) pc::WriteLn();
  pc::WriteLn(text);
  if (MessagesGoToStandardError()) EchoWithHostPath(text, dos_path);
  pc::Terminate(code);
}

}  // namespace

void OpenBoardFile(std::string_view path, std::size_t record_size) {
  if (g_board.file.fd >= 0) (void)pc::CloseRecordFile(g_board.file);  // one board file at a time
  g_board.path = Text(path);
  Check(pc::OpenRecordFile(g_board.file, g_board.path, record_size));
}

void OpenUsersFile() {
  OpenIn(Door.UserBaseDir, false, "\\users.bbs", kUsersRecordSize);
}
void OpenLastCallFile() {
  OpenIn(Door.RaDir, Door.RaDirCut, "\\lastcall.bbs", kLastCallRecordSize);
}

bool BoardFileAtEnd() {
  bool at_end = true;
  Check(pc::RecordFileAtEnd(g_board.file, at_end));
  return at_end;
}

void ReadUsersRecord() {
  DecodeUsersRecord(NextBoardRecord<kUsersRecordSize>(), Buffers.Users);
}

void ReadLastCallRecord() {
  DecodeLastCallRecord(NextBoardRecord<kLastCallRecordSize>(), Buffers.LastCall);
}

std::span<const std::uint8_t> NextLastCallRecords() {
  return NextBoardRecords<kLastCallRecordSize>();
}

std::span<const std::uint8_t> NextUsersRecords() {
  return NextBoardRecords<kUsersRecordSize>();
}

void ReadExitInfoRecord() {
  DecodeExitInfoRecord(NextBoardRecord<kExitInfoRecordSize>(), Buffers.ExitInfo);
}

void CloseBoardFile() {
  Check(pc::CloseRecordFile(g_board.file));
}

void CloseBoardFileLeftOpen() {
  if (g_board.file.fd >= 0) (void)pc::CloseRecordFile(g_board.file);
}

void StopOnFileError(pc::DosError error, std::string_view path) {
  std::string_view meaning = pc::DosErrorMeaning(error);
  // A drive's host directory that makes the host path too long for the host.
  if (error == pc::DosError::kPathNotFound) {
    pc::HostPath host;
    if (pc::ResolveDosPath(path, host) != pc::DosError::kNone && host.too_long)
      meaning = kPathTooLong;
  }
  Stop(error, meaning, path, path);
}

void StopOnPathTooLong(std::string_view dir, std::string_view file_name) {
  // A long directory is shown by its start and its end, with the file's name.
  constexpr std::size_t kShownStart = 120;
  constexpr std::size_t kShownEnd = 60;
  std::array<char, kShownStart + kShownEnd + 3 + Text::kCapacity> shown{};
  std::size_t length = 0;
  const auto put = [&](std::string_view text) {
    const std::size_t n = std::min(text.size(), shown.size() - length);
    std::copy_n(text.data(), n, shown.data() + length);
    length += n;
  };
  if (dir.size() <= kShownStart + kShownEnd) {
    put(dir);
  } else {
    put(dir.substr(0, kShownStart));
    put("...");
    put(dir.substr(dir.size() - kShownEnd));
  }
  put(file_name);
  Stop(pc::DosError::kPathNotFound, kPathTooLong, std::string_view(shown.data(), length), {});
}

void ReadConfig() {
  OpenIn(Door.RaDir, Door.RaDirCut, "\\config.ra", kConfigRecordSize);
  DecodeConfigRecord(NextBoardRecord<kConfigRecordSize>(), Buffers.Config);
  CloseBoardFile();
  Door.UserBaseDir = Buffers.Config.UserBasePath;
}

void ResetBoardFiles() {
  if (g_board.file.fd >= 0) (void)pc::CloseRecordFile(g_board.file);
  g_board = BoardFileState{};
  Buffers = RecordBuffers{};
}

}  // namespace dorvane
