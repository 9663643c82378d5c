// `cmake --install` into a temporary prefix and the three Debian packages
// CPack makes: every file in its place and nothing else (no test, no build
// tool but the board writer), programs and service files that work from the
// prefix, services that systemd accepts and rates as sandboxed, and
// packages whose dependencies cover every shared library their programs
// need, the door's without the intro's desktop and sound stack, the web
// page's with the bridge and the font its page needs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "support/command.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunCommand;

constexpr const char* kDoorDoc = "share/doc/dorvane/";
constexpr const char* kIntroDoc = "share/doc/bbsad/";
constexpr const char* kBoard = "share/dorvane/examples/board";
constexpr const char* kWebDoc = "share/doc/dorvane-web/";
constexpr const char* kWebPage = "share/dorvane-web/page/";
constexpr const char* kUnits = "lib/systemd/system/";
constexpr const char* kService = "lib/systemd/system/dorvane-telnet@.service";
// The web page's units: the bridge's socket and service, the doors' socket
// and service.
constexpr const char* kWebUnits[] = {"dorvane-web.socket", "dorvane-web.service",
                                     "dorvane-web-door.socket", "dorvane-web-door@.service"};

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

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every regular file under root, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(root).string());
  return files;
}

// What each component puts under the prefix. The door's docs/ comes from the
// source tree as it is; the sample board is the one the build writes.
std::set<std::string> DoorFiles() {
  std::set<std::string> files = {
      "bin/dorvane",
      "libexec/dorvane/make_board",
      "lib/systemd/system/dorvane-telnet.socket",
      kService,
      "lib/sysusers.d/dorvane.conf",
      "share/dorvane/examples/board.txt",
      "share/dorvane/serving/inetd.conf",
      "share/dorvane/serving/logrotate.conf",
      "share/dorvane/serving/sshd-dorvane.conf",
      "libexec/dorvane/ssh-login",
      "share/man/man1/dorvane.1.gz",
      "share/lintian/overrides/dorvane",
      std::string(kDoorDoc) + "README.md",
      std::string(kDoorDoc) + "copyright",
      std::string(kDoorDoc) + "changelog.gz",
  };
  for (const char* name : {"CONFIG.RA", "USERS.BBS", "LASTCALL.BBS", "EXITINFO.BBS"})
    files.insert(std::string(kBoard) + "/" + name);
  for (const std::string& f : FilesUnder(fs::path(SOURCE_DIR) / "docs"))
    files.insert(std::string(kDoorDoc) + "docs/" + f);
  return files;
}

std::set<std::string> IntroFiles() {
  return {
      "bin/bbsad",
      "share/bbsad/bbsad.ans",
      "share/man/man1/bbsad.1.gz",
      std::string(kIntroDoc) + "README.md",
      std::string(kIntroDoc) + "copyright",
      std::string(kIntroDoc) + "changelog.gz",
  };
}

// The page's settings.json and font are links (to etc/ and to
// fonts-dejavu-core's font), counted as the files they lead to.
std::set<std::string> WebFiles() {
  std::set<std::string> files = {
      "etc/dorvane-web/settings.json",       std::string(kWebDoc) + "README.md",
      std::string(kWebDoc) + "serving.md",   std::string(kWebDoc) + "copyright",
      std::string(kWebDoc) + "changelog.gz",
  };
  for (const char* name : {"index.html", "board.js", "board.css", "xterm.js", "xterm.css",
                           "settings.json", "DejaVuSansMono.ttf"})
    files.insert(std::string(kWebPage) + name);
  for (const char* unit : kWebUnits) files.insert(std::string(kUnits) + unit);
  return files;
}

bool Executable(const fs::path& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 && (st.st_mode & S_IXOTH);
}

// The value of a key in a unit file ("" when it has none), the last one set.
std::string UnitValue(const std::string& text, const std::string& key) {
  std::string value;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    if (text.compare(start, key.size() + 1, key + "=") == 0)
      value = text.substr(start + key.size() + 1, end - start - key.size() - 1);
  return value;
}

// The project installed with cmake --install into a temporary prefix, once
// for the whole test program.
class Installed {
 public:
  static const Installed& Get() {
    static const Installed installed;
    return installed;
  }
  const std::string& prefix() const { return prefix_.path(); }
  std::string Path(const std::string& relative) const { return prefix() + "/" + relative; }
  const testing_support::CommandResult& result() const { return result_; }

 private:
  Installed()
      : result_(RunCommand({CMAKE_COMMAND, "--install", BINARY_DIR, "--prefix", prefix()})) {}
  TempDir prefix_;
  testing_support::CommandResult result_;
};

TEST(Install, PutsEveryFileInItsPlaceAndNothingElse) {
  const Installed& installed = Installed::Get();
  ASSERT_EQ(installed.result().code, 0) << installed.result().out << installed.result().err;
  std::set<std::string> expected = DoorFiles();
  expected.merge(IntroFiles());
  expected.merge(WebFiles());
  EXPECT_EQ(FilesUnder(installed.prefix()), expected);
  for (const char* program :
       {"bin/dorvane", "bin/bbsad", "libexec/dorvane/make_board", "libexec/dorvane/ssh-login"}) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(Executable(installed.Path(program)));
  }
  EXPECT_FALSE(Executable(installed.Path(std::string(kBoard) + "/CONFIG.RA")));

  // The service files name the door installed under this prefix.
  const std::string door = installed.Path("bin/dorvane");
  EXPECT_EQ(UnitValue(ReadText(installed.Path(kService)), "ExecStart"), door + " 1 38400");
  const std::string inetd = ReadText(installed.Path("share/dorvane/serving/inetd.conf"));
  EXPECT_NE(inetd.find(" " + door + " 1 38400\n"), std::string::npos) << inetd;
  EXPECT_EQ(UnitValue(ReadText(installed.Path(std::string(kUnits) + "dorvane-web-door@.service")),
                      "ExecStart"),
            door + " 1 38400");
  EXPECT_EQ(
      UnitValue(ReadText(installed.Path(std::string(kUnits) + "dorvane-web.service")), "ExecStart"),
      "/usr/bin/websockify --inetd --web=" +
          installed.Path(kWebPage).substr(0, installed.Path(kWebPage).size() - 1) +
          " --unix-target=/run/dorvane-web/door.sock");
  // The page's settings are the sysop's file in etc/, the font the system's.
  EXPECT_EQ(fs::read_symlink(installed.Path(std::string(kWebPage) + "settings.json")),
            installed.Path("etc/dorvane-web/settings.json"));
  EXPECT_EQ(fs::read_symlink(installed.Path(std::string(kWebPage) + "DejaVuSansMono.ttf")),
            "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  // The SSH drop-in names the login installed under this prefix, and the
  // login the door and its settings there.
  const std::string login = installed.Path("libexec/dorvane/ssh-login");
  const std::string dropin = ReadText(installed.Path("share/dorvane/serving/sshd-dorvane.conf"));
  EXPECT_NE(dropin.find("\tForceCommand " + login + "\n"), std::string::npos) << dropin;
  const std::string login_text = ReadText(login);
  EXPECT_NE(login_text.find(" " + door + " 1 38400 2>&1\n"), std::string::npos) << login_text;
  EXPECT_NE(login_text.find("\nconf=" + installed.Path("etc/dorvane/ssh-login.conf") + "\n"),
            std::string::npos)
      << login_text;

  // The installed door on the installed sample board, a caller on a socket:
  // the top callers come from USERS.BBS, which CONFIG.RA finds in the
  // folder it was installed in.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  testing_support::Process process(
      {door, "1", "38400"},
      {"RA=" + installed.Path(kBoard), "DORVANE_LINE=fd:" + std::to_string(ends[1])},
      {.keep_fd = ends[1]});
  close(ends[1]);
  ASSERT_TRUE(process.started());
  testing_support::Peer caller(ends[0]);
  EXPECT_TRUE(caller.ReadUntil("Zeq-Dorvane beenden", 5000)) << caller.received;
  caller.Send("2\r");
  EXPECT_TRUE(caller.ReadUntil("HDK", 5000)) << "the sample board's top caller";
  caller.Close();
  EXPECT_EQ(process.WaitForExit(3000), 0) << process.stderr_text;
}

// Every path of the packages that the README, docs/ and the manual pages
// name (/usr/share/dorvane/..., /usr/lib/systemd/system/dorvane-...; not
// those of an install under /usr/local), as installed under the prefix in
// place of /usr: the docs send no sysop to a file that is not there.
TEST(Install, EveryPathTheDocsNameIsThere) {
  const Installed& installed = Installed::Get();
  ASSERT_EQ(installed.result().code, 0);
  std::vector<fs::path> pages = {fs::path(SOURCE_DIR) / "README.md",
                                 fs::path(SOURCE_DIR) / "man/dorvane.1",
                                 fs::path(SOURCE_DIR) / "man/bbsad.1"};
  for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  int named = 0;
  for (const fs::path& page : pages) {
    const std::string text = ReadText(page);
    for (std::size_t at = text.find("/usr/"); at != std::string::npos;
         at = text.find("/usr/", at + 1)) {
      std::size_t end = text.find_first_of(" \t\n`'\"),;", at);
      while (end > at && (text[end - 1] == '.' || text[end - 1] == ':')) --end;
      const std::string path = text.substr(at, end - at);
      if ((path.find("dorvane") == std::string::npos && path.find("bbsad") == std::string::npos) ||
          path.starts_with("/usr/local/"))
        continue;
      ++named;
      EXPECT_TRUE(fs::exists(installed.Path(path.substr(5))))
          << page.filename() << " names " << path;
    }
  }
  EXPECT_GE(named, 10) << "the docs name the installed files";
}

// The installed units as systemd reads them: verify finds no fault (their
// door and manual page exist under the prefix, every key is known), the
// service's sandbox rates at most 2.0 on systemd's exposure scale (10 is no
// sandbox at all), and the sysusers.d entry makes the user the service runs as.
TEST(Install, TheServiceVerifiesIsSandboxedAndHasItsUser) {
  const Installed& installed = Installed::Get();
  ASSERT_EQ(installed.result().code, 0);
  if (!testing_support::HaveProgram("systemd-analyze"))
    GTEST_SKIP() << "systemd-analyze (Debian package systemd) is not installed";
  const std::string service = installed.Path(kService);
  // The manual pages the units name: the door's under the prefix, the
  // bridge's where the system keeps them (the trailing colon).
  std::vector<std::string> verify_command = {
      "systemd-analyze", "verify", installed.Path("lib/systemd/system/dorvane-telnet.socket"),
      service};
  for (const char* unit : kWebUnits)
    verify_command.push_back(installed.Path(std::string(kUnits) + unit));
  const auto verify = RunCommand(verify_command, {"MANPATH=" + installed.Path("share/man") + ":"});
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_EQ(verify.out + verify.err, "");

  for (const std::string& unit :
       {std::string(kService), std::string(kUnits) + "dorvane-web.service",
        std::string(kUnits) + "dorvane-web-door@.service"}) {
    SCOPED_TRACE(unit);
    const auto security =
        RunCommand({"systemd-analyze", "security", "--offline=yes", installed.Path(unit)});
    ASSERT_EQ(security.code, 0) << security.err;
    EXPECT_EQ(security.err, "");
    std::string name = fs::path(unit).filename().string();
    if (name.ends_with("@.service")) name.insert(name.size() - 8, "i");
    const std::string overall = "Overall exposure level for " + name + ": ";
    const std::size_t at = security.out.find(overall);
    ASSERT_NE(at, std::string::npos) << security.out;
    const double exposure = std::stod(security.out.substr(at + overall.size()));
    EXPECT_LE(exposure, 2.0) << security.out;
  }
  // The bridge: the kernel keeps it to local sockets, in a network of its
  // own, as a user made for it; never a target of the caller's choosing.
  const std::string bridge = ReadText(installed.Path(std::string(kUnits) + "dorvane-web.service"));
  EXPECT_EQ(UnitValue(bridge, "PrivateNetwork"), "yes");
  EXPECT_EQ(UnitValue(bridge, "RestrictAddressFamilies"), "AF_UNIX");
  EXPECT_EQ(UnitValue(bridge, "DynamicUser"), "yes");
  const std::string door =
      ReadText(installed.Path(std::string(kUnits) + "dorvane-web-door@.service"));
  EXPECT_EQ(UnitValue(door, "User"), "bbs");

  const std::string text = ReadText(service);
  EXPECT_EQ(UnitValue(text, "User"), "bbs");
  EXPECT_EQ(UnitValue(text, "Group"), "bbs");
  if (!testing_support::HaveProgram("systemd-sysusers")) GTEST_SKIP() << "no systemd-sysusers";
  TempDir root;
  fs::create_directories(root.path() + "/etc");
  const auto sysusers = RunCommand(
      {"systemd-sysusers", "--root=" + root.path(), installed.Path("lib/sysusers.d/dorvane.conf")});
  ASSERT_EQ(sysusers.code, 0) << sysusers.err;
  const std::string passwd = ReadText(root.path() + "/etc/passwd");
  EXPECT_EQ(passwd.rfind("bbs:x:", 0), 0u) << passwd;
  EXPECT_NE(passwd.find(":/usr/sbin/nologin\n"), std::string::npos) << "no login: " << passwd;
  EXPECT_EQ(ReadText(root.path() + "/etc/group").rfind("bbs:x:", 0), 0u);
}

// The packages CPack makes from the build, once for the whole test program.
class Packages {
 public:
  static const Packages& Get() {
    static const Packages packages;
    return packages;
  }
  // The .deb of that package, "" when CPack made none.
  std::string Deb(const std::string& package) const {
    for (const auto& entry : fs::directory_iterator(out_.path()))
      if (entry.path().filename().string().starts_with(package + "_") &&
          entry.path().extension() == ".deb")
        return entry.path().string();
    return "";
  }
  const testing_support::CommandResult& result() const { return result_; }

 private:
  Packages()
      : result_(RunCommand(
            {CPACK_COMMAND, "--config", BINARY_DIR "/CPackConfig.cmake", "-B", out_.path()})) {}
  TempDir out_;
  testing_support::CommandResult result_;
};

std::string Field(const std::string& deb, const char* name) {
  std::string value = RunCommand({"dpkg-deb", "-f", deb, name}).out;
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// The lines of a command's output.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The packages a Depends field names and, through the packages installed
// here (which dpkg-shlibdeps found the libraries in), everything they depend
// on in turn: what installing the package pulls in.
std::set<std::string> DependencyClosure(const std::string& depends) {
  std::set<std::string> seen;
  std::vector<std::string> todo;
  const auto add_names = [&](const std::string& field) {
    // "a (>= 1), b:any | c, d" -> a, b, c, d
    std::string name;
    bool in_version = false;
    for (char ch : field + ",") {
      if (ch == '(') in_version = true;
      if (ch == ')') in_version = false;
      if (in_version || ch == ' ' || ch == ')') continue;
      if (ch == ',' || ch == '|') {
        if (const std::size_t colon = name.find(':'); colon != std::string::npos)
          name.resize(colon);
        if (!name.empty() && seen.insert(name).second) todo.push_back(name);
        name.clear();
      } else {
        name.push_back(ch);
      }
    }
  };
  add_names(depends);
  while (!todo.empty()) {
    const std::string package = todo.back();
    todo.pop_back();
    add_names(RunCommand({"dpkg-query", "-W", "-f=${Pre-Depends}, ${Depends}", package}).out);
  }
  return seen;
}

// Each package: its fields, its files, dependencies that name the package of
// every shared library its programs load (as dpkg knows them); the door's
// pull in no part of the intro's desktop and sound stack; and lintian finds
// nothing to say, not even for information.
TEST(Package, EachHoldsItsComponentWithItsDependencies) {
  const Packages& packages = Packages::Get();
  ASSERT_EQ(packages.result().code, 0) << packages.result().out << packages.result().err;
  struct Case {
    const char* package;
    std::set<std::string> files;
    std::vector<const char*> programs;
  };
  // The web page's package holds no program; its /etc file is listed apart.
  std::set<std::string> web_files;
  for (const std::string& file : WebFiles())
    if (!file.starts_with("etc/")) web_files.insert(file);
  const Case cases[] = {
      {"dorvane", DoorFiles(), {"usr/bin/dorvane", "usr/libexec/dorvane/make_board"}},
      {"bbsad", IntroFiles(), {"usr/bin/bbsad"}},
      {"dorvane-web", web_files, {}},
  };
  std::vector<std::string> debs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    const std::string deb = packages.Deb(c.package);
    ASSERT_FALSE(deb.empty()) << packages.result().out;
    debs.push_back(deb);
    EXPECT_EQ(Field(deb, "Package"), c.package);
    EXPECT_EQ(Field(deb, "Version"), "1.4.0");
    EXPECT_EQ(Field(deb, "Source"), "bbsad-dorvane");
    EXPECT_EQ(Field(deb, "Section"), "comm");
    const bool web = std::string(c.package) == "dorvane-web";
    EXPECT_EQ(Field(deb, "Architecture"),
              web ? "all" : RunCommand({"dpkg", "--print-architecture"}).out.substr(0, 5));
    EXPECT_EQ(Field(deb, "Replaces"), "bbsad-dorvane") << "the single package of 1.3.0";

    // dpkg-deb -c lists "./usr/bin/dorvane" and so on, directories with a slash.
    const auto listing = RunCommand({"dpkg-deb", "-c", deb});
    ASSERT_EQ(listing.code, 0) << listing.err;
    std::set<std::string> files;
    std::set<std::string> elsewhere;
    for (const std::string& line : Lines(listing.out)) {
      if (line.back() == '/') continue;
      std::string path = line.substr(line.find(" ./") + 3);
      if (const std::size_t link = path.find(" -> "); link != std::string::npos) path.resize(link);
      if (path.starts_with("usr/")) {
        files.insert(path.substr(4));
      } else {
        elsewhere.insert(path);
      }
    }
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(elsewhere, web ? std::set<std::string>{"etc/dorvane-web/settings.json"}
                             : std::set<std::string>{});
    if (web) {
      // The sysop's settings are kept across upgrades; the bridge, the font
      // and the door the page needs come with it.
      EXPECT_EQ(RunCommand({"dpkg-deb", "--info", deb, "conffiles"}).out,
                "/etc/dorvane-web/settings.json\n");
      EXPECT_EQ(Field(deb, "Depends"), "dorvane (= 1.4.0), websockify, fonts-dejavu-core");
      continue;
    }

    // Each library the packaged programs need, through the package dpkg says
    // it belongs to, must be among the dependencies.
    TempDir tree;
    ASSERT_EQ(RunCommand({"dpkg-deb", "-x", deb, tree.path()}).code, 0);
    const std::string depends = Field(deb, "Depends");
    for (const char* program : c.programs) {
      // The libraries the program names itself (NEEDED), where ldd finds them.
      const auto needed =
          RunCommand({"sh", "-c",
                      "for lib in $(objdump -p \"$0\" | awk '/NEEDED/ { print $2 }'); do "
                      "ldd \"$0\" | awk -v lib=\"$lib\" '$1 == lib { print $3 }'; done | "
                      "xargs -r dpkg -S | cut -d: -f1 | sort -u",
                      tree.path() + "/" + program});
      ASSERT_EQ(needed.code, 0) << needed.err;
      ASSERT_FALSE(needed.out.empty()) << program;
      for (const std::string& package : Lines(needed.out)) {
        SCOPED_TRACE(std::string(program) + " needs " + package);
        EXPECT_NE((", " + depends + " ").find(", " + package + " "), std::string::npos) << depends;
      }
    }

    // What installing the package brings: for the intro the sound output,
    // for the door none of it.
    const std::set<std::string> closure = DependencyClosure(depends);
    const auto desktop = [](const std::string& package) {
      for (const char* part : {"sdl", "x11", "libxcb", "libxext", "libxkb", "wayland", "pulse",
                               "asound", "pipewire", "sndio", "dbus"})
        if (package.find(part) != std::string::npos) return true;
      return false;
    };
    const bool intro = std::string(c.package) == "bbsad";
    std::set<std::string> pulled;
    for (const std::string& package : closure)
      if (desktop(package)) pulled.insert(package);
    if (intro) {
      EXPECT_TRUE(closure.count("libsdl2-2.0-0")) << "the intro's sound: " << depends;
    } else {
      EXPECT_EQ(pulled, std::set<std::string>{}) << depends;
      EXPECT_TRUE(closure.count("libc6")) << depends;
    }
  }

  if (!testing_support::HaveProgram("lintian")) GTEST_SKIP() << "lintian is not installed";
  const auto lint = RunCommand(
      {"lintian", "--info", "--fail-on", "error,warning,info", debs[0], debs[1], debs[2]});
  EXPECT_EQ(lint.code, 0) << lint.out << lint.err;
  EXPECT_EQ(lint.out, "");
}

// The door's package installed by dpkg into an empty root, its maintainer
// script run outside it as dpkg does for such a root (DPKG_ROOT): the files
// land in /usr, and configuring the package makes the service's user there
// and nowhere else. The web page's package follows it there.
TEST(Package, TheDoorsPackageInstallsIntoAnEmptyRootAndMakesItsUser) {
  const Packages& packages = Packages::Get();
  ASSERT_EQ(packages.result().code, 0) << packages.result().out << packages.result().err;
  if (!testing_support::HaveProgram("systemd-sysusers")) GTEST_SKIP() << "no systemd-sysusers";
  if (geteuid() != 0) GTEST_SKIP() << "dpkg installs as root only";
  TempDir root;
  for (const char* dir : {"/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/etc"})
    fs::create_directories(root.path() + dir);
  std::ofstream(root.path() + "/var/lib/dpkg/status");
  const std::string host_users = ReadText("/etc/passwd");
  // The libraries it depends on are the host's, not the empty root's.
  const auto install =
      RunCommand({"dpkg", "--root=" + root.path(), "--force-script-chrootless", "--force-depends",
                  "--log=/dev/null", "-i", packages.Deb("dorvane")});
  ASSERT_EQ(install.code, 0) << install.out << install.err;
  EXPECT_EQ(
      RunCommand({"dpkg-query", "--root=" + root.path(), "-W", "-f=${Status}", "dorvane"}).out,
      "install ok installed");
  for (const char* file : {"usr/bin/dorvane", "usr/lib/systemd/system/dorvane-telnet@.service",
                           "usr/share/dorvane/examples/board/CONFIG.RA"})
    EXPECT_TRUE(fs::exists(root.path() + "/" + file)) << file;
  EXPECT_EQ(UnitValue(ReadText(root.path() + "/usr/lib/systemd/system/dorvane-telnet@.service"),
                      "ExecStart"),
            "/usr/bin/dorvane 1 38400");
  // The SSH login as the package installs it: the door in /usr/bin, the
  // settings in /etc, and the drop-in naming it in /usr/libexec.
  const std::string login = ReadText(root.path() + "/usr/libexec/dorvane/ssh-login");
  EXPECT_NE(login.find("\nconf=/etc/dorvane/ssh-login.conf\n"), std::string::npos) << login;
  EXPECT_NE(login.find(" /usr/bin/dorvane 1 38400 2>&1\n"), std::string::npos) << login;
  EXPECT_NE(ReadText(root.path() + "/usr/share/dorvane/serving/sshd-dorvane.conf")
                .find("\tForceCommand /usr/libexec/dorvane/ssh-login\n"),
            std::string::npos);
  const std::string passwd = ReadText(root.path() + "/etc/passwd");
  EXPECT_EQ(passwd.rfind("bbs:x:", 0), 0u) << passwd;
  EXPECT_EQ(ReadText("/etc/passwd"), host_users);

  // The web page's package beside it: the page in /usr, the sysop's
  // settings in /etc as a configuration file, which the page's link names.
  const auto web =
      RunCommand({"dpkg", "--root=" + root.path(), "--force-script-chrootless", "--force-depends",
                  "--log=/dev/null", "-i", packages.Deb("dorvane-web")});
  ASSERT_EQ(web.code, 0) << web.out << web.err;
  EXPECT_EQ(RunCommand({"dpkg-query", "--root=" + root.path(), "-W", "-f=${Status} ${Conffiles}",
                        "dorvane-web"})
                .out.substr(0, 52),
            "install ok installed  /etc/dorvane-web/settings.json");
  EXPECT_NE(ReadText(root.path() + "/etc/dorvane-web/settings.json").find("\"name\""),
            std::string::npos);
  EXPECT_EQ(fs::read_symlink(root.path() + "/usr/share/dorvane-web/page/settings.json"),
            "/etc/dorvane-web/settings.json");
  for (const char* unit : kWebUnits)
    EXPECT_TRUE(fs::exists(root.path() + "/usr/lib/systemd/system/" + unit)) << unit;
}

// A minimal Debian root without systemd (debootstrap's minbase: no
// systemd, no systemd-sysusers), laid once on this machine and
// kept in kRootCache; each test sees it through an overlay of its own, so
// that what a test installs never stays.
constexpr const char* kRootCache = "/var/tmp/dorvane-test-roots/bookworm";
constexpr const char* kMirror = "http://deb.debian.org/debian";

class MinimalRoot {
 public:
  MinimalRoot() {
    if (geteuid() != 0) {
      why_not_ = "chroot, mount and dpkg in another root need root";
      return;
    }
    if (!fs::exists(std::string(kRootCache) + "/usr/bin/dpkg")) {
      if (!testing_support::HaveProgram("debootstrap")) {
        why_not_ = "debootstrap (Debian package debootstrap) is not installed";
        return;
      }
      const std::string fresh = std::string(kRootCache) + ".new";
      fs::remove_all(fresh);
      fs::create_directories(fs::path(kRootCache).parent_path());
      const auto made =
          RunCommand({"debootstrap", "--variant=minbase", "bookworm", fresh, kMirror});
      if (made.code != 0) {
        fs::remove_all(fresh);
        why_not_ = "debootstrap could not lay a root from " + std::string(kMirror) + ": " +
                   made.err.substr(made.err.size() > 400 ? made.err.size() - 400 : 0);
        return;
      }
      fs::rename(fresh, kRootCache);
    }
    for (const char* dir : {"/upper", "/work", "/root"}) fs::create_directories(top_.path() + dir);
    const std::string options = "lowerdir=" + std::string(kRootCache) + ",upperdir=" + top_.path() +
                                "/upper,workdir=" + top_.path() + "/work";
    const auto mounted = RunCommand({"mount", "-t", "overlay", "overlay", "-o", options, path()});
    if (mounted.code != 0) {
      why_not_ = "no overlay could be mounted: " + mounted.err;
      return;
    }
    mounted_ = true;
  }
  ~MinimalRoot() {
    if (mounted_) RunCommand({"umount", path()});
  }
  MinimalRoot(const MinimalRoot&) = delete;
  MinimalRoot& operator=(const MinimalRoot&) = delete;

  bool ready() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  std::string path() const { return top_.path() + "/root"; }
  // A command run inside the root, with PATH as given.
  testing_support::CommandResult Run(
      const std::vector<std::string>& command,
      const std::string& path_variable =
          "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin") const {
    std::vector<std::string> argv = {"env",      "-i",     "PATH=" + path_variable,
                                     "LC_ALL=C", "chroot", path()};
    argv.insert(argv.end(), command.begin(), command.end());
    return RunCommand(argv);
  }

 private:
  TempDir top_;
  std::string why_not_;
  bool mounted_ = false;
};

// The package installed in the root. The maintainer scripts are what these
// tests try, not the door: a build whose door needs more libraries than the
// minimal root has (the sanitizers' build links ncursesw) installs all the
// same.
const std::vector<std::string> kInstall = {"dpkg", "--force-depends", "-i", "/tmp/dorvane.deb"};

// Every file under root/etc/systemd and root/var/lib/systemd that names the
// door's units: links, masks and deb-systemd-helper's state.
std::set<std::string> UnitStateIn(const std::string& root) {
  std::set<std::string> found;
  for (const char* dir : {"/etc/systemd", "/var/lib/systemd"}) {
    if (!fs::exists(root + dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root + dir))
      if (entry.path().filename().string().find("dorvane") != std::string::npos)
        found.insert(entry.path().string().substr(root.size()));
  }
  return found;
}

// The door's package on a Debian without systemd: configuring it makes the
// user bbs with useradd (a system user, no login, no home); a socket that
// the sysop enabled, then the package purged, leaves no link, mask or state
// of the door's units behind.
TEST(Package, OnARootWithoutSystemdItMakesItsUserAndAPurgeForgetsTheSocket) {
  const Packages& packages = Packages::Get();
  ASSERT_EQ(packages.result().code, 0) << packages.result().out << packages.result().err;
  MinimalRoot root;
  if (!root.ready()) GTEST_SKIP() << root.why_not();
  ASSERT_FALSE(fs::exists(root.path() + "/usr/bin/systemd-sysusers")) << "a root without systemd";
  fs::copy_file(packages.Deb("dorvane"), root.path() + "/tmp/dorvane.deb");
  const auto install = root.Run(kInstall);
  ASSERT_EQ(install.code, 0) << install.out << install.err;
  EXPECT_EQ(install.err.find("useradd"), std::string::npos) << install.err;
  const auto user = root.Run({"getent", "passwd", "bbs"});
  ASSERT_EQ(user.code, 0) << "no user bbs";
  EXPECT_NE(user.out.find(":/nonexistent:/usr/sbin/nologin\n"), std::string::npos) << user.out;
  EXPECT_EQ(root.Run({"getent", "group", "bbs"}).code, 0);
  EXPECT_FALSE(fs::exists(root.path() + "/nonexistent"));
  // Configured again (dpkg-reconfigure, an upgrade): the user is kept.
  const auto again = root.Run(kInstall);
  EXPECT_EQ(again.code, 0) << again.out << again.err;

  // The sysop enables the socket, as systemctl does it offline.
  const auto enable =
      RunCommand({"systemctl", "--root=" + root.path(), "enable", "dorvane-telnet.socket"});
  ASSERT_EQ(enable.code, 0) << enable.err;
  const std::string link = "/etc/systemd/system/sockets.target.wants/dorvane-telnet.socket";
  ASSERT_TRUE(fs::is_symlink(root.path() + link));
  // Removed, it is masked (so that nothing starts it while its files are
  // gone); purged, every trace goes.
  const auto remove = root.Run({"dpkg", "--remove", "dorvane"});
  ASSERT_EQ(remove.code, 0) << remove.out << remove.err;
  EXPECT_TRUE(fs::is_symlink(root.path() + "/etc/systemd/system/dorvane-telnet.socket"));
  const auto purge = root.Run({"dpkg", "--purge", "dorvane"});
  ASSERT_EQ(purge.code, 0) << purge.out << purge.err;
  EXPECT_EQ(UnitStateIn(root.path()), std::set<std::string>{});
  EXPECT_EQ(root.Run({"getent", "passwd", "bbs"}).code, 0)
      << "the user stays for the boards' files";
}

// Where systemd runs, removing the package stops the socket and every door
// it started, and an upgrade stops nothing. systemd does not run in this
// test's root, so a systemctl of the test's own stands in for it, recording
// what deb-systemd-invoke asks of it; the unit's state on purge is checked
// for real above.
TEST(Package, RemovingItStopsTheSocketAndItsDoorsButAnUpgradeDoesNot) {
  const Packages& packages = Packages::Get();
  ASSERT_EQ(packages.result().code, 0) << packages.result().out << packages.result().err;
  MinimalRoot root;
  if (!root.ready()) GTEST_SKIP() << root.why_not();
  fs::copy_file(packages.Deb("dorvane"), root.path() + "/tmp/dorvane.deb");
  fs::create_directories(root.path() + "/run/systemd/system");  // "systemd is running"
  fs::create_directories(root.path() + "/stub");
  std::ofstream(root.path() + "/stub/systemctl")
      << "#!/bin/sh\necho \"$*\" >> /tmp/systemctl.calls\n";
  fs::permissions(root.path() + "/stub/systemctl", fs::perms::owner_all);
  const std::string path = "/stub:/usr/sbin:/usr/bin:/sbin:/bin";
  ASSERT_EQ(root.Run(kInstall, path).code, 0);
  ASSERT_EQ(root.Run(kInstall, path).code, 0) << "an upgrade";
  const std::string calls_file = root.path() + "/tmp/systemctl.calls";
  EXPECT_EQ(ReadText(calls_file).find("stop"), std::string::npos) << ReadText(calls_file);
  ASSERT_EQ(root.Run({"dpkg", "--remove", "dorvane"}, path).code, 0);
  const std::string calls = ReadText(calls_file);
  EXPECT_NE(calls.find("stop dorvane-telnet.socket dorvane-telnet@*.service\n"), std::string::npos)
      << calls;
  EXPECT_NE(calls.rfind("--system daemon-reload\n"), std::string::npos) << calls;
}

// The web page's package does the same for its two sockets: enabled, then
// removed, they are masked; purged, no trace is left; removed where systemd
// runs, the sockets, the bridge and the page's doors are stopped.
TEST(Package, TheWebPagesPackageStopsAndForgetsItsSocketsAsTheDoorsDoes) {
  const Packages& packages = Packages::Get();
  ASSERT_EQ(packages.result().code, 0) << packages.result().out << packages.result().err;
  MinimalRoot root;
  if (!root.ready()) GTEST_SKIP() << root.why_not();
  fs::copy_file(packages.Deb("dorvane"), root.path() + "/tmp/dorvane.deb");
  fs::copy_file(packages.Deb("dorvane-web"), root.path() + "/tmp/dorvane-web.deb");
  const std::vector<std::string> install_web = {"dpkg", "--force-depends", "-i",
                                                "/tmp/dorvane-web.deb"};
  ASSERT_EQ(root.Run(kInstall).code, 0);
  const auto installed = root.Run(install_web);
  ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
  for (const char* socket : {"dorvane-web.socket", "dorvane-web-door.socket"}) {
    const auto enable = RunCommand({"systemctl", "--root=" + root.path(), "enable", socket});
    ASSERT_EQ(enable.code, 0) << socket << ": " << enable.err;
  }
  const auto remove = root.Run({"dpkg", "--remove", "dorvane-web"});
  ASSERT_EQ(remove.code, 0) << remove.out << remove.err;
  EXPECT_TRUE(fs::is_symlink(root.path() + "/etc/systemd/system/dorvane-web.socket"));
  EXPECT_TRUE(fs::is_symlink(root.path() + "/etc/systemd/system/dorvane-web-door.socket"));
  const auto purge = root.Run({"dpkg", "--purge", "dorvane-web"});
  ASSERT_EQ(purge.code, 0) << purge.out << purge.err;
  std::set<std::string> left;
  for (const std::string& file : UnitStateIn(root.path()))
    if (file.find("dorvane-web") != std::string::npos) left.insert(file);
  EXPECT_EQ(left, std::set<std::string>{});

  // Again with systemd "running": a systemctl of the test's own records what
  // the removal asks of it.
  fs::create_directories(root.path() + "/run/systemd/system");
  fs::create_directories(root.path() + "/stub");
  std::ofstream(root.path() + "/stub/systemctl")
      << "#!/bin/sh\necho \"$*\" >> /tmp/systemctl.calls\n";
  fs::permissions(root.path() + "/stub/systemctl", fs::perms::owner_all);
  const std::string path = "/stub:/usr/sbin:/usr/bin:/sbin:/bin";
  ASSERT_EQ(root.Run(install_web, path).code, 0);
  ASSERT_EQ(root.Run(install_web, path).code, 0) << "an upgrade";
  const std::string calls_file = root.path() + "/tmp/systemctl.calls";
  EXPECT_EQ(ReadText(calls_file).find("stop"), std::string::npos) << ReadText(calls_file);
  ASSERT_EQ(root.Run({"dpkg", "--remove", "dorvane-web"}, path).code, 0);
  EXPECT_NE(ReadText(calls_file)
                .find("stop dorvane-web.socket dorvane-web.service "
                      "dorvane-web-door.socket dorvane-web-door@*.service\n"),
            std::string::npos)
      << ReadText(calls_file);
}

}  // namespace
