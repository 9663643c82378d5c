// board_reader: the floor the door's file work is measured against, a small
// reader that takes a file in blocks of 1 MiB.
//   board_reader top <USERS.BBS>        the 15 listed users with most calls
//   board_reader read <file> [times]    the file read through, times over (1)
//   board_reader startup <board dir>    the files the door reads before its
//                                       home screen, in its order: EXITINFO.BBS
//                                       twice, CONFIG.RA, LASTCALL.BBS twice,
//                                       each opened, read through and closed
// Prints "ms=<time in the reading> result=<a number from what was read>".
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_util.h"

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::size_t kUserBytes = 1016;
constexpr std::size_t kFlagsAOffset = 434;
constexpr std::size_t kFlagsBOffset = 435;
constexpr std::size_t kCallsOffset = 456;
constexpr int kTop = 15;

std::int32_t S32At(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Calls every function with each whole block of the file, whatever its size.
template <typename F>
void ForEachBlock(const char* path, F&& take) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) bench::Fail(std::string("cannot open ") + path);
  static std::array<std::uint8_t, kBlockBytes> block;
  for (;;) {
    const ssize_t got = read(fd, block.data(), block.size());
    if (got < 0) bench::Fail(std::string("cannot read ") + path);
    if (got == 0) break;
    take(block.data(), static_cast<std::size_t>(got));
  }
  close(fd);
}

// The 15 listed users with most calls, kept sorted as each record passes;
// records that straddle two blocks are put together in a carry buffer.
long long TopCallers(const char* path) {
  std::array<std::int32_t, kTop> top{};
  int kept = 0;
  const auto offer = [&](const std::uint8_t* user) {
    if ((user[kFlagsAOffset] & 0x01) != 0 || (user[kFlagsBOffset] & 0x08) != 0) return;
    const std::int32_t calls = S32At(user + kCallsOffset);
    if (kept == kTop && calls <= top[kTop - 1]) return;
    int at = kept < kTop ? kept++ : kTop - 1;
    while (at > 0 && top[at - 1] < calls) {
      top[at] = top[at - 1];
      --at;
    }
    top[at] = calls;
  };
  std::array<std::uint8_t, kUserBytes> carry{};
  std::size_t carried = 0;
  ForEachBlock(path, [&](const std::uint8_t* bytes, std::size_t size) {
    if (carried > 0) {
      const std::size_t more = std::min(kUserBytes - carried, size);
      std::memcpy(carry.data() + carried, bytes, more);
      carried += more;
      bytes += more;
      size -= more;
      if (carried < kUserBytes) return;
      offer(carry.data());
      carried = 0;
    }
    for (; size >= kUserBytes; bytes += kUserBytes, size -= kUserBytes) offer(bytes);
    std::memcpy(carry.data(), bytes, size);
    carried = size;
  });
  return kept > 0 ? top[0] : -1;
}

long long ReadThrough(const char* path, int times) {
  long long sum = 0;
  for (int i = 0; i < times; ++i)
    ForEachBlock(path, [&](const std::uint8_t* bytes, std::size_t size) {
      sum += bytes[size - 1] + static_cast<long long>(size);
    });
  return sum;
}

long long StartUpFiles(const std::string& board) {
  long long sum = 0;
  for (const char* name :
       {"EXITINFO.BBS", "EXITINFO.BBS", "CONFIG.RA", "LASTCALL.BBS", "LASTCALL.BBS"})
    sum += ReadThrough((board + "/" + name).c_str(), 1);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: board_reader top <USERS.BBS> | read <file> [times] | startup <board dir>\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const double start = bench::NowMs();
  long long result = 0;
  if (mode == "top")
    result = TopCallers(argv[2]);
  else if (mode == "startup")
    result = StartUpFiles(argv[2]);
  else if (mode == "read")
    result = ReadThrough(argv[2], argc > 3 ? std::atoi(argv[3]) : 1);
  else
    bench::Fail("unknown mode");
  std::printf("ms=%.3f result=%lld\n", bench::NowMs() - start, result);
  return 0;
}
