// How fast the door reads its board files: the record reads alone and the
// top-callers pass over a large USERS.BBS, and the start-up's two passes over
// a large LASTCALL.BBS, against a plain reader of 1 MiB blocks over the same
// file in the same run (page cache).
//   board_files_bench [users] [calls]   (default 1000000 users, 100000 calls)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dorvane/door.h"
#include "dorvane/run.h"
#include "dorvane/screens/last_callers.h"
#include "dorvane/screens/top_callers.h"
#include "pc/machine.h"
#include "pc/record_file.h"
#include "tools/board/board_records.h"

namespace {

// Builds two synthetic board files in a fresh temporary directory, points the door at it, and
// times several ways of reading them. WriteRecords fills the files, PlainPass gives the reference
// time and the highest count, and Median reduces repeated rounds to one figure. Record size and
// count offset are passed by hand, so the writer and the plain reader must be given the same
// numbers. The files must exist and the door's directories be set before the door's own passes
// run.
double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file of count copies of one record, each with its own count at offset.
void WriteRecords(const std::string& path, std::vector<std::uint8_t> record, std::size_t count,
                  std::size_t count_offset) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<std::uint8_t> chunk;
  for (std::size_t i = 0; i < count; ++i) {
    // Spreads the counts: i = 0, 1, 2, 3 give 0, 35761, 71522, 7283. 35761 shares no factor with
    // 100000, so 100000 records in a row carry each value from 0 to 99999 once.
    const auto n = static_cast<std::uint32_t>((i * 2654435761u) % 100000);
    for (std::size_t b = 0; b < 4; ++b)
      record[count_offset + b] = static_cast<std::uint8_t>(n >> (8 * b));
    chunk.insert(chunk.end(), record.begin(), record.end());
    // Flushes at the first whole record past 1 MiB, which for 1016-byte records is 1033 records or
    // 1049528 bytes; the second test writes out the remainder after the last record.
    if (chunk.size() >= (1 << 20) || i + 1 == count) {
      if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
      chunk.clear();
    }
  }
  close(fd);
}

// The reference: 1 MiB blocks, each record's 32-bit count kept in a top 15.
double PlainPass(const std::string& path, std::size_t record_size, std::size_t count_offset,
                 std::uint32_t* best) {
  const auto start = std::chrono::steady_clock::now();
  // The extra 8192 bytes leave room for the part of a record carried over in front of the next 1
  // MiB read, so a record must not be larger than that.
  static std::array<std::uint8_t, (1 << 20) + 8192> block;
  std::array<std::uint32_t, 15> top{};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t have = 0;
  for (;;) {
    const ssize_t n = read(fd, block.data() + have, (1 << 20));
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    std::size_t at = 0;
    for (; at + record_size <= have; at += record_size) {
      std::uint32_t calls = 0;
      // Copied rather than read through a pointer, because a record's count may be unaligned in
      // the block.
      std::memcpy(&calls, block.data() + at + count_offset, 4);
      // The table is sorted downwards, so top[14] is the count to beat; a tie changes nothing, and
      // the sort runs only when a count gets in.
      if (calls > top[14]) {
        top[14] = calls;
        std::sort(top.begin(), top.end(), std::greater<>());
      }
    }
    // The first full 1 MiB holds 1032 records of 1016 bytes and 64 bytes more; those 64 move to
    // the front and the next read continues behind them.
    std::memmove(block.data(), block.data() + at, have - at);
    have -= at;
  }
  close(fd);
  *best = top[0];
  return Seconds(start);
}

// Needs at least one round; an even number of rounds gives the upper of the two middle times.
template <typename F>
double Median(int rounds, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(f());
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The default million users take 1016 bytes each, about 1 GB of temporary space.
  const std::size_t users = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const std::size_t calls = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  // mkdtemp replaces the X's in place, so the path has to be a modifiable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "board-bench-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string users_path = dir + "/USERS.BBS";
  const std::string calls_path = dir + "/LASTCALL.BBS";
  board::UserFields user{"A Name", "A Place", "A Handle", 0, 0, 0, 0, 0};
  WriteRecords(users_path, board::UserBytes(user), users, 456);
  board::CallFields call{1, "A Name", "A Handle", "A Place", 38400, 0, "10:00", "10:30", 0};
  WriteRecords(calls_path, board::LastCallBytes(call), calls, 101);

  pc::ResetPc();
  dorvane::ResetDoor();
  dorvane::Door.UserBaseDir = dorvane::Text(dir);
  dorvane::Door.RaDir = dorvane::Text(dir);
  constexpr int kRounds = 5;

  std::uint32_t best = 0;
  const double plain_users =
      Median(kRounds, [&] { return PlainPass(users_path, 1016, 456, &best); });
  // The record service alone: every record copied out, nothing decoded.
  const double service = Median(kRounds, [&] {
    const auto start = std::chrono::steady_clock::now();
    pc::RecordFile file;
    std::array<std::uint8_t, 1016> record{};
    bool at_end = false;
    // A failed open returns 0.0, so a zero in this row means that nothing was read.
    if (pc::OpenRecordFile(file, users_path, record.size()) != pc::DosError::kNone) return 0.0;
    while (pc::RecordFileAtEnd(file, at_end) == pc::DosError::kNone && !at_end)
      if (pc::ReadRecord(file, record) != pc::DosError::kNone) break;
    (void)pc::CloseRecordFile(file);
    return Seconds(start);
  });
  const double top_callers = Median(kRounds, [] {
    const auto start = std::chrono::steady_clock::now();
    dorvane::ScanTopCallers();
    return Seconds(start);
  });
  // Compares the first rank only, as a check that the door's pass and the plain reader saw the
  // same highest count.
  const bool same = dorvane::TopCallersTable[0].Calls == static_cast<std::int32_t>(best);

  const double plain_calls = Median(kRounds, [&] {
    std::uint32_t ignored = 0;
    // One pass, its time doubled, stands for the two passes of the start-up.
    return 2 * PlainPass(calls_path, 118, 101, &ignored);
  });
  const double last_callers = Median(kRounds, [] {
    const auto start = std::chrono::steady_clock::now();
    dorvane::ClearLastCallers();
    const std::int32_t accepted = dorvane::ReadLastCallers(0);
    // With 100000 calls accepted, the second pass is given 99985; with 15 or fewer there is no
    // second pass, though the reference still counts two.
    if (accepted > 15) dorvane::ReadLastCallers(accepted - 15);
    return Seconds(start);
  });

  std::printf("USERS.BBS of %zu users, LASTCALL.BBS of %zu calls, median of %d rounds\n", users,
              calls, kRounds);
  std::printf("users: plain 1 MiB reader  %8.1f ms  (reference 1.00)\n", plain_users * 1000);
  std::printf("users: record reads alone  %8.1f ms  (%.1fx)\n", service * 1000,
              service / plain_users);
  std::printf("users: top-callers pass    %8.1f ms  (%.1fx)%s\n", top_callers * 1000,
              top_callers / plain_users, same ? "" : "  DIFFERENT FIRST RANK");
  std::printf("calls: plain reader, twice %8.1f ms  (reference 1.00)\n", plain_calls * 1000);
  std::printf("calls: start-up's passes   %8.1f ms  (%.1fx)\n", last_callers * 1000,
              last_callers / plain_calls);
  std::filesystem::remove_all(dir);
  return 0;
}
