// make_board: writes a board's data files from its text description, or a
// generated board of any size for the benchmarks.
//   make_board <board.txt> <output directory> <user base path>
//   make_board --generate <users> <calls> <output directory> <user base path>
//
// Writes CONFIG.RA (its user base path set to the third argument, a path as
// the door will open it: a host path, or a DOS path such as C:\RA with
// DORVANE_DRIVE_C set when the door runs), USERS.BBS, LASTCALL.BBS and, when
// the description has a caller, EXITINFO.BBS, under upper-case names as a DOS
// board has them. Faults are reported as file:line and nothing is written.
// A generated board has the users and calls of board_generator.h and a caller.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "tools/board/board_generator.h"
#include "tools/board/board_records.h"
#include "tools/board/board_text.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_board: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Writes count records of make(i) one after the other, without holding the file.
template <typename Make, typename Encode>
bool WriteGenerated(const std::filesystem::path& path, std::uint64_t count, Make make,
                    Encode encode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t i = 0; i < count && out; ++i) {
    const std::vector<std::uint8_t> record = encode(make(i));
    out.write(reinterpret_cast<const char*>(record.data()),
              static_cast<std::streamsize>(record.size()));
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_board: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool ParseCount(const char* text, std::uint64_t& count) {
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), count);
  return !view.empty() && ec == std::errc{} && end == view.data() + view.size();
}

// The user base path fits CONFIG.RA's field and the output directory exists;
// false, with a line on standard error, when not.
bool ReadyOutput(const std::filesystem::path& out_dir, const std::string& user_base_path) {
  if (user_base_path.size() > board::kLongPathWidth - 1) {
    std::fprintf(stderr, "make_board: the user base path has more than %zu characters\n",
                 board::kLongPathWidth - 1);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "make_board: cannot make %s: %s\n", out_dir.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

int Generate(int argc, char** argv) {
  std::uint64_t users = 0;
  std::uint64_t calls = 0;
  if (argc != 6 || !ParseCount(argv[2], users) || !ParseCount(argv[3], calls)) {
    std::fprintf(stderr,
                 "usage: make_board --generate <users> <calls> <output directory> <user base "
                 "path>\n");
    return 2;
  }
  const std::filesystem::path out_dir = argv[4];
  const std::string user_base_path = argv[5];
  if (!ReadyOutput(out_dir, user_base_path)) return 1;
  const board::CallerFields caller{.baud = 38400, .user = board::GeneratedUser(0)};
  const bool ok =
      WriteFile(out_dir / "CONFIG.RA", board::ConfigBytes(user_base_path)) &&
      WriteGenerated(out_dir / "USERS.BBS", users, board::GeneratedUser, board::UserBytes) &&
      WriteGenerated(out_dir / "LASTCALL.BBS", calls, board::GeneratedCall, board::LastCallBytes) &&
      WriteFile(out_dir / "EXITINFO.BBS", board::ExitInfoBytes(caller));
  if (!ok) return 1;
  std::printf("make_board: %llu users, %llu calls, a caller in %s\n",
              static_cast<unsigned long long>(users), static_cast<unsigned long long>(calls),
              out_dir.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--generate") return Generate(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_board <board.txt> <output directory> <user base path>\n");
    std::fprintf(stderr,
                 "       make_board --generate <users> <calls> <output directory> <user base "
                 "path>\n");
    return 2;
  }
  const std::filesystem::path source = argv[1];
  const std::filesystem::path out_dir = argv[2];
  const std::string user_base_path = argv[3];

  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "make_board: cannot read %s\n", source.c_str());
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const board::BoardParse parse = board::ParseBoard(source.filename().string(), text);
  for (const std::string& error : parse.errors) std::fprintf(stderr, "%s\n", error.c_str());
  if (!parse.errors.empty()) return 1;
  if (!ReadyOutput(out_dir, user_base_path)) return 1;
  const board::Board& b = parse.board;
  bool ok = WriteFile(out_dir / "CONFIG.RA", board::ConfigBytes(user_base_path)) &&
            WriteFile(out_dir / "USERS.BBS", board::RecordsBytes(b.users, board::UserBytes)) &&
            WriteFile(out_dir / "LASTCALL.BBS", board::RecordsBytes(b.calls, board::LastCallBytes));
  if (!ok) return 1;
  if (b.caller) {
    if (!WriteFile(out_dir / "EXITINFO.BBS", board::ExitInfoBytes(*b.caller))) return 1;
  } else {
    std::error_code ignored;
    std::filesystem::remove(out_dir / "EXITINFO.BBS", ignored);  // nobody on line
  }
  std::printf("make_board: %zu users, %zu calls%s in %s\n", b.users.size(), b.calls.size(),
              b.caller ? ", a caller" : "", out_dir.c_str());
  return 0;
}
