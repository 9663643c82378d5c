// Board files for tests: a temporary directory into which records made from
// named fields (tools/board/board_records.h) are written, a snapshot of every
// file in it to prove that a run wrote nothing, and a way to make a file's
// mode count for a test that runs as root.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/board/board_records.h"

namespace testing_support {

using board::CallerFields;
using board::CallFields;
using board::UserFields;

class BoardFixture {
 public:
  BoardFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "board-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    // Open to everybody, so that a test that drops root's rights still
    // reaches the files and meets only their own modes.
    chmod(path_.c_str(), 0755);
  }
  ~BoardFixture() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  BoardFixture(const BoardFixture&) = delete;
  BoardFixture& operator=(const BoardFixture&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Any file, byte for byte; returns its host path.
  std::string Write(std::string_view name, const std::vector<std::uint8_t>& bytes) const {
    const std::string file = PathOf(name);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  std::string WriteConfig(std::string_view user_base_path,
                          std::string_view name = "CONFIG.RA") const {
    return Write(name, board::ConfigBytes(user_base_path));
  }
  std::string WriteUsers(const std::vector<UserFields>& users,
                         std::string_view name = "USERS.BBS") const {
    return Write(name, board::RecordsBytes(users, board::UserBytes));
  }
  std::string WriteLastCalls(const std::vector<CallFields>& calls,
                             std::string_view name = "LASTCALL.BBS") const {
    return Write(name, board::RecordsBytes(calls, board::LastCallBytes));
  }
  std::string WriteExitInfo(const CallerFields& caller,
                            std::string_view name = "EXITINFO.BBS") const {
    return Write(name, board::ExitInfoBytes(caller));
  }
  std::string MakeDirectory(std::string_view name) const {
    std::filesystem::create_directories(PathOf(name));
    return PathOf(name);
  }

  // Content, size and modification time of every file under the directory.
  struct FileState {
    std::string bytes;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileState&) const = default;
  };
  using Snapshot = std::map<std::string, FileState>;
  Snapshot Take() const {
    Snapshot snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
      if (!entry.is_regular_file()) continue;
      struct stat st {};
      stat(entry.path().c_str(), &st);
      // Read as root would: the snapshot must see files of any mode.
      std::ifstream in(entry.path(), std::ios::binary);
      FileState state;
      state.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      state.mtime_ns =
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      snapshot[entry.path().string()] = state;
    }
    return snapshot;
  }

 private:
  std::string path_;
};

// Root opens any file for writing whatever its mode says. While this lives,
// the effective user is "nobody", so a file of mode 0444 refuses read-write
// access as it does for a board's ordinary user. Does nothing for others.
class WithoutRootRights {
 public:
  WithoutRootRights() : was_root_(geteuid() == 0) {
    if (was_root_ && seteuid(kNobody) != 0) was_root_ = false;
  }
  ~WithoutRootRights() {
    if (was_root_) (void)!seteuid(0);
  }
  WithoutRootRights(const WithoutRootRights&) = delete;
  WithoutRootRights& operator=(const WithoutRootRights&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool was_root_;
};

}  // namespace testing_support
