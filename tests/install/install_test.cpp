// `cmake --install` into a temporary prefix and the Debian package CPack
// makes: every file in its place and nothing else (no test, no build tool
// but the board writer), programs that run from the prefix, and a package
// whose dependencies cover every shared library its programs need.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/command.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunCommand;

constexpr const char* kDoc = "share/doc/bbsad-dorvane/";

// A temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "install-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Every regular file under root, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// What the prefix must hold, from the source tree's own folders: docs/ and
// examples/ as they are (examples/ without its build file), the sample
// board the build writes,
// and the intro's picture as .ANS.
std::set<std::string> ExpectedFiles() {
  std::set<std::string> files = {
      "bin/dorvane",
      "bin/bbsad",
      "libexec/bbsad-dorvane/make_board",
      "share/man/man1/dorvane.1.gz",
      "share/man/man1/bbsad.1.gz",
      std::string(kDoc) + "README.md",
      std::string(kDoc) + "copyright",
      std::string(kDoc) + "changelog.gz",
      std::string(kDoc) + "examples/bbsad.ans",
  };
  for (const char* name : {"CONFIG.RA", "USERS.BBS", "LASTCALL.BBS", "EXITINFO.BBS"})
    files.insert(std::string(kDoc) + "examples/board/" + name);
  for (const std::string& f : FilesUnder(fs::path(SOURCE_DIR) / "docs"))
    files.insert(std::string(kDoc) + "docs/" + f);
  for (const std::string& f : FilesUnder(fs::path(SOURCE_DIR) / "examples"))
    if (f != "CMakeLists.txt") files.insert(std::string(kDoc) + "examples/" + f);
  return files;
}

bool Executable(const fs::path& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 && (st.st_mode & S_IXOTH);
}

TEST(Install, PutsEveryFileInItsPlaceAndNothingElse) {
  TempDir prefix;
  const auto install =
      RunCommand({CMAKE_COMMAND, "--install", BINARY_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.code, 0) << install.out << install.err;
  EXPECT_EQ(FilesUnder(prefix.path()), ExpectedFiles());
  for (const char* program : {"bin/dorvane", "bin/bbsad", "libexec/bbsad-dorvane/make_board"}) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(Executable(fs::path(prefix.path()) / program));
  }
  EXPECT_FALSE(Executable(fs::path(prefix.path()) / kDoc / "examples/board/CONFIG.RA"));

  // The installed door on the installed sample board, a caller on a socket:
  // the top callers come from USERS.BBS, which CONFIG.RA finds in the
  // folder it was installed in.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  testing_support::Process door({prefix.path() + "/bin/dorvane", "1", "38400"},
                                {"RA=" + prefix.path() + "/" + kDoc + "examples/board",
                                 "DORVANE_LINE=fd:" + std::to_string(ends[1])},
                                {.keep_fd = ends[1]});
  close(ends[1]);
  ASSERT_TRUE(door.started());
  testing_support::Peer caller(ends[0]);
  EXPECT_TRUE(caller.ReadUntil("Zeq-Dorvane beenden", 5000)) << caller.received;
  caller.Send("2\r");
  EXPECT_TRUE(caller.ReadUntil("HDK", 5000)) << "the sample board's top caller";
  caller.Close();
  EXPECT_EQ(door.WaitForExit(3000), 0) << door.stderr_text;
}

// The package: dpkg-deb shows its fields and files, its dependencies name
// the package of every shared library its programs load (as dpkg knows
// them), and lintian finds nothing to warn of.
TEST(Package, HoldsTheInstalledTreeWithItsDependencies) {
  TempDir out;
  const auto pack =
      RunCommand({CPACK_COMMAND, "--config", BINARY_DIR "/CPackConfig.cmake", "-B", out.path()});
  ASSERT_EQ(pack.code, 0) << pack.out << pack.err;
  std::string deb;
  for (const auto& entry : fs::directory_iterator(out.path()))
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  ASSERT_FALSE(deb.empty()) << pack.out;

  const auto field = [&](const char* name) {
    std::string value = RunCommand({"dpkg-deb", "-f", deb, name}).out;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  EXPECT_EQ(field("Package"), "bbsad-dorvane");
  EXPECT_EQ(field("Version"), "1.3.0");
  EXPECT_EQ(field("Section"), "comm");
  EXPECT_EQ(field("Architecture"), RunCommand({"dpkg", "--print-architecture"}).out.substr(0, 5));

  // dpkg-deb -c lists "./usr/bin/dorvane" and so on, directories with a slash.
  const auto listing = RunCommand({"dpkg-deb", "-c", deb});
  ASSERT_EQ(listing.code, 0) << listing.err;
  std::set<std::string> files;
  std::size_t at = 0;
  while ((at = listing.out.find(" ./usr/", at)) != std::string::npos) {
    const std::size_t end = listing.out.find('\n', at);
    std::string path = listing.out.substr(at + 7, end - at - 7);
    if (!path.empty() && path.back() != '/') files.insert(path);
    at = end;
  }
  EXPECT_EQ(files, ExpectedFiles());

  // Each library the packaged programs need, through the package dpkg says
  // it belongs to, must be among the dependencies.
  TempDir tree;
  ASSERT_EQ(RunCommand({"dpkg-deb", "-x", deb, tree.path()}).code, 0);
  const std::string depends = field("Depends");
  for (const char* program : {"usr/bin/dorvane", "usr/bin/bbsad"}) {
    // The libraries the program names itself (NEEDED), where ldd finds them.
    const auto needed =
        RunCommand({"sh", "-c",
                    "for lib in $(objdump -p \"$0\" | awk '/NEEDED/ { print $2 }'); do "
                    "ldd \"$0\" | awk -v lib=\"$lib\" '$1 == lib { print $3 }'; done | "
                    "xargs -r dpkg -S | cut -d: -f1 | sort -u",
                    tree.path() + "/" + program});
    ASSERT_EQ(needed.code, 0) << needed.err;
    ASSERT_FALSE(needed.out.empty()) << program;
    std::size_t start = 0;
    for (std::size_t end; (end = needed.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string package = needed.out.substr(start, end - start);
      SCOPED_TRACE(std::string(program) + " needs " + package);
      EXPECT_NE((", " + depends + " ").find(", " + package + " "), std::string::npos) << depends;
    }
  }
  EXPECT_NE(depends.find("libsdl2"), std::string::npos) << "the intro's sound";

  if (!testing_support::HaveProgram("lintian")) GTEST_SKIP() << "lintian is not installed";
  const auto lint = RunCommand({"lintian", "--fail-on", "error,warning", deb});
  EXPECT_EQ(lint.code, 0) << lint.out << lint.err;
  EXPECT_EQ(lint.out, "");
}

}  // namespace
