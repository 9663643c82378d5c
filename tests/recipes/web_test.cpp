// Callers from a web page, as docs/serving.md shows: the shipped units'
// commands run as systemd runs them (systemd-socket-activate hands the
// bridge its listening socket, and each of the bridge's connections to one
// door), the page opened in headless Chromium, and the terminal's screen
// read back through xterm.js's buffer and compared with the sysop's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "pc/cp437.h"
#include "support/caller_terminal.h"
#include "tests/recipes/browser.h"
#include "tests/recipes/recipes.h"

namespace recipes {
namespace {

namespace fs = std::filesystem;
using testing_support::CallerTerminal;
using testing_support::ShownCell;

constexpr const char* kPage = "share/dorvane-web/page";
constexpr const char* kBoardName = "Mailbox am Deich";

std::string ProgramPath(const std::string& name) {
  std::string path = RunCommand({"sh", "-c", "command -v " + name}).out;
  if (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

// The processes below pid that still run (a zombie has ended and is not
// counted).
std::set<pid_t> RunningBelow(pid_t pid) {
  std::map<pid_t, pid_t> parent_of;
  std::set<pid_t> running;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadText(entry.path().string() + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    const char state = stat[close + 2];
    const pid_t child = std::stoi(name);
    parent_of[child] = std::stoi(stat.substr(close + 4));
    if (state != 'Z' && state != 'X') running.insert(child);
  }
  std::set<pid_t> below;
  for (const pid_t p : running)
    for (pid_t up = parent_of[p]; up > 1; up = parent_of.count(up) ? parent_of[up] : 0)
      if (up == pid) {
        below.insert(p);
        break;
      }
  return below;
}

// Replaces every from in text by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// A listener of the test's own on a local socket, which no caller may reach.
class UnixListener {
 public:
  explicit UnixListener(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 8);
  }
  ~UnixListener() { close(fd_); }
  // Whether anything has connected.
  bool Called() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
};

class TcpListener {
 public:
  TcpListener() : port_(testing_support::FreePort()) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 8);
  }
  ~TcpListener() { close(fd_); }
  std::uint16_t port() const { return port_; }
  bool Called() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }

 private:
  std::uint16_t port_;
  int fd_ = -1;
};

// The text of every row of the page's terminal, as xterm.js's buffer holds it.
constexpr const char* kRowsScript = R"js(
(() => {
  const t = window.boardTerminal;
  if (!t || !t.element) return '';
  const b = t.buffer.active;
  const rows = [];
  for (let y = 0; y < t.rows; ++y) rows.push(b.getLine(b.viewportY + y).translateToString(true));
  return rows.join('\n');
})()
)js";

// Each cell of the page's terminal: its character, its foreground (-1 the
// default), bold, its background (-1 the default), faint.
constexpr const char* kCellsScript = R"js(
(() => {
  const t = window.boardTerminal;
  const b = t.buffer.active;
  const rows = [];
  for (let y = 0; y < t.rows; ++y) {
    const line = b.getLine(b.viewportY + y);
    const cells = [];
    for (let x = 0; x < t.cols; ++x) {
      const c = line.getCell(x);
      const ch = c.getChars();
      cells.push([ch ? ch.codePointAt(0) : 32, c.isFgDefault() ? -1 : c.getFgColor(),
                  c.isBold() ? 1 : 0, c.isBgDefault() ? -1 : c.getBgColor(), c.isDim() ? 1 : 0]);
    }
    rows.push(cells);
  }
  return rows;
})()
)js";

// A cell of the page's terminal as PC colours: the door sends a bright
// foreground as bold with a colour of 0..7, which the page draws bright.
ShownCell PageCell(const Json& cell) {
  ShownCell shown;
  shown.glyph = static_cast<char32_t>(cell.array[0].number);
  const int fg = static_cast<int>(cell.array[1].number);
  const bool bold = cell.array[2].number != 0;
  const int bg = static_cast<int>(cell.array[3].number);
  shown.foreground = fg < 0 ? 7 : testing_support::kAnsiToPcColour[fg % 8];
  if (bold || fg >= 8) shown.foreground = static_cast<std::uint8_t>(shown.foreground | 8);
  shown.background = bg < 0 ? 0 : testing_support::kAnsiToPcColour[bg % 8];
  return shown;
}

class WebPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SocketActivator::Path().empty())
      GTEST_SKIP() << "systemd-socket-activate (Debian package systemd) is not installed";
    if (ProgramPath("websockify").empty())
      GTEST_SKIP() << "websockify (Debian package websockify) is not installed";
    if (Browser::Path().empty())
      GTEST_SKIP() << "Chromium (Debian package chromium) is not installed: no browser to "
                      "open the page in";
    ASSERT_TRUE(Installed::Get().ok());
    std::string pattern = (fs::temp_directory_path() / "web-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    // The sysop's settings, as /etc/dorvane-web/settings.json holds them.
    const std::string settings = Installed::Get().Path("etc/dorvane-web/settings.json");
    const std::string shipped = ReadText(settings);
    ASSERT_NE(shipped.find("\"name\": \""), std::string::npos) << shipped;
    std::ofstream(settings) << "{\n  \"name\": \"" << kBoardName << "\"\n}\n";
  }
  void TearDown() override {
    bridge_.reset();
    doors_.reset();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // The four shipped units' commands as systemd runs them, on the test's
  // port and socket: the doors' socket (Accept=yes) with the door unit's
  // command and environment, the sample board in place of RA and the idle
  // limit as given; the bridge's socket (Accept=no) with the bridge's
  // command. Where the test may, the bridge runs in a network namespace of
  // its own with nothing in it, as PrivateNetwork=yes has it.
  void Serve(const std::string& idle_s = "300") {
    const auto web_socket = UnitKeys(Installed::Get().unit("dorvane-web.socket"));
    const auto bridge = UnitKeys(Installed::Get().unit("dorvane-web.service"));
    const auto door_socket = UnitKeys(Installed::Get().unit("dorvane-web-door.socket"));
    const auto door = UnitKeys(Installed::Get().unit("dorvane-web-door@.service"));
    ASSERT_EQ(web_socket.at("Accept"), "no") << "one bridge for all callers";
    ASSERT_EQ(web_socket.at("ListenStream"), "127.0.0.1:8023") << "this machine only";
    ASSERT_EQ(door_socket.at("Accept"), "yes") << "one door per caller";
    const std::string door_path = door_socket.at("ListenStream");
    ASSERT_EQ(door_path, "/run/dorvane-web/door.sock");
    ASSERT_EQ(bridge.at("StandardInput"), "socket");
    ASSERT_EQ(door.at("StandardInput"), "socket");

    std::vector<std::string> env;
    for (const std::string& assignment : Words(door.at("Environment"))) {
      if (assignment.starts_with("RA="))
        env.push_back("RA=" + Installed::Get().board());
      else if (assignment.starts_with("DORVANE_IDLE_S="))
        env.push_back("DORVANE_IDLE_S=" + idle_s);
      else
        env.push_back(assignment);
    }
    door_socket_ = dir_ + "/door.sock";
    doors_ =
        std::make_unique<SocketActivator>(door_socket_, true, env, Words(door.at("ExecStart")));

    port_ = testing_support::FreePort();
    std::vector<std::string> command;
    if (geteuid() == 0 && RunCommand({"unshare", "--net", "true"}).code == 0)
      command = {ProgramPath("unshare"), "--net", "--"};
    for (const std::string& word : Words(Replaced(bridge.at("ExecStart"), door_path, door_socket_)))
      command.push_back(word);
    bridge_ = std::make_unique<SocketActivator>("127.0.0.1:" + std::to_string(port_), false,
                                                std::vector<std::string>{}, command);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  static bool ScreenHas(Tab& tab, const std::string& text, int timeout_ms = 8000) {
    return tab.WaitFor("(" + std::string(kRowsScript) + ").includes(" + Quoted(text) + ")",
                       timeout_ms);
  }

  // The sysop's screen of a door on the same board with nobody on line,
  // at its home screen: a pseudo-terminal read by libvterm.
  static bool SysopsHomeScreen(CallerTerminal& sysop) {
    Process door({Installed::Get().door(), "1", "38400"},
                 {"RA=" + Installed::Get().board(), "DORVANE_LINE=none"},
                 ProcessOptions{.on_pty = true});
    Peer screen(door.pty(), false);
    const auto shown = [&] {
      for (int row = 1; row <= pc::kRows; ++row) {
        std::string text;
        for (int column = 1; column <= pc::kColumns; ++column) {
          const char32_t glyph = sysop.Cell(column, row).glyph;
          text += glyph < 0x80 ? static_cast<char>(glyph) : '?';
        }
        if (text.find(kHome) != std::string::npos) return true;
      }
      return false;
    };
    const auto start = std::chrono::steady_clock::now();
    while (!shown() && testing_support::MsSince(start) < 8000) {
      screen.Forget();
      const std::size_t from = screen.received.size();
      screen.ReadUntil("\x01never", 50);
      sysop.FeedUtf8(std::string_view(screen.received).substr(from));
    }
    return shown();
  }

  std::string dir_;
  std::string door_socket_;
  std::uint16_t port_ = 0;
  std::unique_ptr<SocketActivator> doors_;
  std::unique_ptr<SocketActivator> bridge_;
};

// A caller opens the page: its files, the font and the settings come from
// the bridge alone; the home screen arrives in UTF-8 and shows on the page
// as on the sysop's screen, glyph for glyph and colour for colour; the
// cursor keys leave as a terminal's; Enter opens the last callers; closing
// the page ends the door within a second, and neither the door nor the
// bridge's process for the caller stays behind.
TEST_F(WebPageTest, TheShippedUnitsServeTheDoorToABrowser) {
  Serve();
  auto browser = std::make_unique<Browser>(dir_);
  ASSERT_TRUE(browser->started());
  Tab tab(*browser, Url());
  ASSERT_TRUE(tab.opened()) << browser->error;
  ASSERT_TRUE(ScreenHas(tab, std::string(kHome))) << tab.Evaluate(kRowsScript).string << "\n"
                                                  << bridge_->Log() << doors_->Log();

  // The board's name from the sysop's settings; every file from the
  // bridge, none from another site.
  EXPECT_EQ(tab.Evaluate("document.title").string, kBoardName);
  EXPECT_EQ(tab.Evaluate("document.getElementById('board').textContent").string, kBoardName);
  const Json resources =
      tab.Evaluate("performance.getEntriesByType('resource').map((e) => e.name)");
  std::set<std::string> fetched;
  for (const Json& url : resources.array) {
    EXPECT_TRUE(url.string.starts_with(Url())) << url.string;
    fetched.insert(url.string.substr(Url().size()));
  }
  EXPECT_EQ(fetched, (std::set<std::string>{"xterm.css", "board.css", "xterm.js", "board.js",
                                            "settings.json", "DejaVuSansMono.ttf"}))
      << "nothing else, not even an icon";
  EXPECT_TRUE(tab.Evaluate("[...document.fonts].some((f) => f.family.includes('DejaVu Sans "
                           "Mono') && f.status === 'loaded')")
                  .boolean)
      << "the page's font";
  EXPECT_EQ(tab.Evaluate("boardTerminal.cols + 'x' + boardTerminal.rows").string, "80x25");
  EXPECT_EQ(tab.Evaluate("window.blocked.join(', ')").string, "")
      << "the page's own policy let all it needs through";

  // The door asked the terminal, which answered as one that shows UTF-8:
  // the umlauts of the help line arrived as themselves.
  EXPECT_NE(tab.Evaluate(kRowsScript).string.find("ausw\xC3\xA4hlen"), std::string::npos);
  CallerTerminal sysop;
  ASSERT_TRUE(SysopsHomeScreen(sysop));
  const Json cells = tab.Evaluate(kCellsScript);
  ASSERT_EQ(cells.array.size(), 25u);
  int faint = 0;
  for (const Json& row : cells.array)
    for (const Json& cell : row.array) faint += cell.array[4].number != 0;
  EXPECT_EQ(faint, 0) << "the PC has no faint text: the door's SGR 2 is normal intensity";
  EXPECT_EQ(
      testing_support::CompareCells([&](int c, int r) { return sysop.Cell(c, r); },
                                    [&](int c, int r) {
                                      return PageCell(cells.array[static_cast<std::size_t>(r - 1)]
                                                          .array[static_cast<std::size_t>(c - 1)]);
                                    },
                                    1, 23),
      "");

  // The page as the README shows it.
  const std::string png = tab.Screenshot();
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << browser->error;
  fs::create_directories(BINARY_DIR "/screenshots");
  std::ofstream(BINARY_DIR "/screenshots/door_web.png", std::ios::binary) << png;

  // The cursor keys go to the door as a terminal sends them; Down and Up
  // leave the highlight where it was.
  tab.Evaluate("window.typed = ''; boardTerminal.onData((d) => { window.typed += d; }); true");
  tab.Press("ArrowDown", 40);
  tab.Press("ArrowUp", 38);
  EXPECT_EQ(tab.Evaluate("window.typed").string, "\x1b[B\x1b[A");
  // Enter opens the entry the highlight is on, the last callers.
  tab.Press("Enter", 13);
  EXPECT_TRUE(ScreenHas(tab, "Lambda", 5000)) << tab.Evaluate(kRowsScript).string;
  EXPECT_TRUE(ScreenHas(tab, "irgendeine Taste", 3000));

  // The caller closes the page there.
  const std::set<pid_t> bridge_before = RunningBelow(bridge_->pid());
  ASSERT_FALSE(bridge_before.empty());
  const auto closed = std::chrono::steady_clock::now();
  tab.Close();
  const std::string log = WaitForEnds(*doors_, 1, 1000);
  EXPECT_LE(testing_support::MsSince(closed), 1000);
  EXPECT_EQ(Count(log, "died with code 0"), 1) << "the door ends within a second\n" << log;
  EXPECT_EQ(Count(log, "dorvane session start="), 1) << log;
  EXPECT_EQ(Count(log, " line=fd "), 1) << log;
  EXPECT_EQ(Count(log, "screens=last end=hangup"), 1) << log;
  EXPECT_EQ(RunningBelow(doors_->pid()), std::set<pid_t>{}) << "no door left";
  // The bridge's process for the caller is gone too; the browser keeps
  // its other connections to the bridge (the page's files came over them)
  // until it ends, and their processes end with them. websockify itself
  // (which systemd-socket-activate became) runs on alone.
  const auto gone = [&](std::size_t left, int timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    while (RunningBelow(bridge_->pid()).size() > left &&
           testing_support::MsSince(start) < timeout_ms)
      poll(nullptr, 0, 50);
    return RunningBelow(bridge_->pid()).size() <= left;
  };
  EXPECT_TRUE(gone(bridge_before.size() - 1, 1000)) << "the bridge's process for the caller stayed";
  browser.reset();
  EXPECT_TRUE(gone(0, 3000)) << "processes of the bridge stayed after the browser ended";
  EXPECT_NE(bridge_->Log().find("connecting to unix socket: " + door_socket_), std::string::npos)
      << bridge_->Log();
}

// Whether the door takes the caller's cursor keys as the units ask
// (DORVANE_CALLER_KEYS=terminal): a door that reads the setting holds its
// name.
bool DoorTakesTerminalKeys() {
  return ReadText(Installed::Get().door()).find("DORVANE_CALLER_KEYS") != std::string::npos;
}

// The caller moves with the cursor keys, as a terminal sends them: Down
// and Enter open the top callers; two more Downs reach the last entry,
// whose farewell ends the door, and the page says that the connection has
// ended.
TEST_F(WebPageTest, TheCursorKeysOpenTheTopCallersAndLeave) {
  if (!DoorTakesTerminalKeys())
    GTEST_SKIP() << "this door does not take DORVANE_CALLER_KEYS yet: a cursor key from the "
                    "page's terminal does not move its menu";
  Serve();
  Browser browser(dir_);
  ASSERT_TRUE(browser.started());
  Tab tab(browser, Url());
  ASSERT_TRUE(tab.opened()) << browser.error;
  ASSERT_TRUE(ScreenHas(tab, std::string(kHome)));
  tab.Press("ArrowDown", 40);
  tab.Press("Enter", 13);
  EXPECT_TRUE(ScreenHas(tab, std::string(kTopCaller), 5000)) << "Down and Enter: the top callers\n"
                                                             << tab.Evaluate(kRowsScript).string;
  ASSERT_TRUE(ScreenHas(tab, "irgendeine Taste", 3000));
  tab.Press(" ", 32, " ");
  ASSERT_TRUE(ScreenHas(tab, std::string(kHome), 3000));
  tab.Press("ArrowDown", 40);
  tab.Press("ArrowDown", 40);
  tab.Press("Enter", 13);
  EXPECT_TRUE(tab.WaitFor("document.body.dataset.connection === 'closed'", 15000))
      << tab.Evaluate(kRowsScript).string;
  EXPECT_EQ(tab.Evaluate("document.getElementById('status').textContent").string,
            "The connection has ended. Reload the page to call again.");
  const std::string log = WaitForEnds(*doors_, 1);
  EXPECT_EQ(Count(log, "died with code 0"), 1) << log;
  EXPECT_EQ(Count(log, "screens=top end=quit"), 1) << log;
}

// A caller who sends nothing gets the farewell at the idle limit (here 2
// seconds in place of the unit's 300); the door ends, and the page, which
// said nothing while the connection stood, says that it has ended.
TEST_F(WebPageTest, ASilentCallerReadsThatTheConnectionEnded) {
  Serve("2");
  Browser browser(dir_);
  ASSERT_TRUE(browser.started());
  Tab tab(browser, Url());
  ASSERT_TRUE(tab.opened()) << browser.error;
  ASSERT_TRUE(ScreenHas(tab, std::string(kHome)));
  EXPECT_EQ(tab.Evaluate("document.getElementById('status').textContent").string, "");
  EXPECT_TRUE(tab.WaitFor("document.body.dataset.connection === 'closed'", 15000))
      << tab.Evaluate(kRowsScript).string;
  // The page's own line, since the sysop's settings name only the board.
  EXPECT_EQ(tab.Evaluate("document.getElementById('status').textContent").string,
            "The connection has ended. Reload the page to call again.");
  EXPECT_TRUE(tab.Evaluate("boardTerminal.options.disableStdin").boolean);
  const std::string log = WaitForEnds(*doors_, 1);
  EXPECT_EQ(Count(log, "died with code 0"), 1) << log;
  EXPECT_EQ(Count(log, "screens=none end=idle"), 1) << log;
}

// Whatever a request asks for (a token, a host and port, a path of its
// own), the bridge joins it to the door's socket and nowhere else: the
// test's own listeners, on a TCP port and a local socket, get no
// connection, and each WebSocket gets the door's charset question.
TEST_F(WebPageTest, TheBridgeReachesNothingButTheDoorsSocket) {
  const std::string bridge = ReadText(Installed::Get().unit("dorvane-web.service"));
  for (const char* option : {"--token-plugin", "--target-config", "--host-token", "--wrap"})
    EXPECT_EQ(bridge.find(option), std::string::npos) << option;
  Serve();
  TcpListener tcp;
  UnixListener local(dir_ + "/other.sock");
  Browser browser(dir_);
  ASSERT_TRUE(browser.started());
  Tab tab(browser, Url());
  ASSERT_TRUE(tab.opened()) << browser.error;
  ASSERT_TRUE(ScreenHas(tab, std::string(kHome)));
  const std::string tcp_port = std::to_string(tcp.port());
  const std::string paths[] = {
      "?token=other",
      "websockify?host=127.0.0.1&port=" + tcp_port,
      "127.0.0.1:" + tcp_port,
      "?token=" + dir_ + "/other.sock",
      "unix_socket:" + dir_ + "/other.sock",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // The first bytes that come back, as text with ESC as "^".
    const std::string script =
        "new Promise((done) => {"
        "  const ws = new WebSocket('ws://127.0.0.1:" +
        std::to_string(port_) + "/' + " + Quoted(path) +
        ");"
        "  ws.binaryType = 'arraybuffer';"
        "  ws.onmessage = (e) => { ws.close(); done(String.fromCharCode(...new "
        "Uint8Array(e.data)).replace(/\\x1b/g, '^')); };"
        "  ws.onclose = () => done('closed');"
        "  setTimeout(() => done('nothing'), 5000);"
        "})";
    EXPECT_EQ(tab.Evaluate(script).string.substr(0, 4), "^[6n") << "the door's question";
  }
  EXPECT_FALSE(tcp.Called());
  EXPECT_FALSE(local.Called());
  EXPECT_EQ(Count(bridge_->Log(), "connecting to unix socket: " + door_socket_), 6)
      << bridge_->Log();
}

// The page behind the board's web server, as serving.md has it: nginx with
// the page's blocks as they stand (the bridge on the test's port), over
// HTTPS with a certificate made for the test. The page comes from nginx,
// its terminal connects back through it over wss, and the caller's address
// is in nginx's log.
TEST_F(WebPageTest, BehindTheBoardsWebServerOverHttps) {
  const std::string nginx = ProgramPath("nginx").empty() ? "/usr/sbin/nginx" : ProgramPath("nginx");
  if (!fs::exists(nginx)) GTEST_SKIP() << "nginx (Debian package nginx) is not installed";
  if (ProgramPath("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  const std::string page = ReadText(SOURCE_DIR "/docs/serving.md");
  std::vector<std::string> blocks;
  for (std::size_t at = page.find("```nginx\n"); at != std::string::npos;
       at = page.find("```nginx\n", at + 1)) {
    const std::size_t start = at + 9;
    blocks.push_back(page.substr(start, page.find("```", start) - start));
  }
  ASSERT_EQ(blocks.size(), 2u) << "the http block's map and the server block's location";
  ASSERT_NE(blocks[1].find("location /bbs/ {"), std::string::npos) << blocks[1];

  Serve();
  const auto cert =
      RunCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                  "/CN=127.0.0.1", "-keyout", dir_ + "/key.pem", "-out", dir_ + "/cert.pem"});
  ASSERT_EQ(cert.code, 0) << cert.err;
  const std::uint16_t https = testing_support::FreePort();
  std::ofstream(dir_ + "/nginx.conf")
      << "daemon off;\nmaster_process off;\npid " << dir_ << "/nginx.pid;\n"
      << "error_log " << dir_ << "/error.log;\nevents {}\nhttp {\n"
      << "  access_log " << dir_ << "/access.log;\n"
      << "  client_body_temp_path " << dir_ << "/body;\n  proxy_temp_path " << dir_
      << "/proxy;\n  fastcgi_temp_path " << dir_ << "/fastcgi;\n  uwsgi_temp_path " << dir_
      << "/uwsgi;\n  scgi_temp_path " << dir_ << "/scgi;\n"
      << blocks[0] << "  server {\n    listen 127.0.0.1:" << https << " ssl;\n"
      << "    ssl_certificate " << dir_ << "/cert.pem;\n    ssl_certificate_key " << dir_
      << "/key.pem;\n"
      << Replaced(blocks[1], "127.0.0.1:8023", "127.0.0.1:" + std::to_string(port_)) << "  }\n}\n";
  Process server({nginx, "-p", dir_, "-c", dir_ + "/nginx.conf", "-e", dir_ + "/error.log"}, {});
  ASSERT_TRUE(server.started());
  const int listening = testing_support::ConnectTo(https, 5000);
  ASSERT_GE(listening, 0) << ReadText(dir_ + "/error.log");
  close(listening);

  Browser browser(dir_, {"--ignore-certificate-errors"});
  ASSERT_TRUE(browser.started());
  const std::string url = "https://127.0.0.1:" + std::to_string(https) + "/bbs/";
  Tab tab(browser, url);
  ASSERT_TRUE(tab.opened()) << browser.error;
  ASSERT_TRUE(ScreenHas(tab, std::string(kHome)))
      << tab.Evaluate(kRowsScript).string << ReadText(dir_ + "/error.log");
  EXPECT_EQ(tab.Evaluate("document.title").string, kBoardName);
  EXPECT_EQ(tab.Evaluate("location.protocol").string, "https:");
  const Json resources =
      tab.Evaluate("performance.getEntriesByType('resource').map((e) => e.name)");
  EXPECT_EQ(resources.array.size(), 6u);
  for (const Json& resource : resources.array)
    EXPECT_TRUE(resource.string.starts_with(url)) << resource.string;
  tab.Press("Enter", 13);
  EXPECT_TRUE(ScreenHas(tab, "Lambda", 5000)) << "the last callers, through nginx";
  tab.Close();
  const std::string log = WaitForEnds(*doors_, 1, 1000);
  EXPECT_EQ(Count(log, "died with code 0"), 1) << log;
  kill(server.pid(), SIGTERM);
  server.WaitForExit(3000);
  // The WebSocket's upgrade, from the caller's address.
  const std::string access = ReadText(dir_ + "/access.log");
  EXPECT_NE(access.find("127.0.0.1 - - ["), std::string::npos) << access;
  EXPECT_NE(access.find("\"GET /bbs/ HTTP/1.1\" 101 "), std::string::npos) << access;
}

// Every glyph that the door may send a UTF-8 caller, the CP437 glyphs of
// all 256 bytes, has a glyph of its own in the page's font (the font's
// character map, read from the installed file: a code point that maps to
// glyph 0 has none).
TEST(WebPageFont, HasEveryCp437Glyph) {
  ASSERT_TRUE(Installed::Get().ok());
  const std::string font =
      ReadText(Installed::Get().Path(std::string(kPage) + "/DejaVuSansMono.ttf"));
  if (font.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const auto u16 = [&](std::size_t at) -> unsigned {
    return at + 2 <= font.size() ? (static_cast<unsigned char>(font[at]) << 8 |
                                    static_cast<unsigned char>(font[at + 1]))
                                 : 0;
  };
  const auto u32 = [&](std::size_t at) -> std::size_t {
    return std::size_t{u16(at)} << 16 | u16(at + 2);
  };
  std::size_t cmap = 0;
  for (unsigned t = 0; t < u16(4); ++t)
    if (font.compare(12 + 16 * t, 4, "cmap") == 0) cmap = u32(12 + 16 * t + 8);
  ASSERT_NE(cmap, 0u) << "no character map";
  // The Windows Unicode map of the first plane, format 4: segments of code
  // points, each with a delta or an offset into the glyph numbers.
  std::size_t table = 0;
  for (unsigned r = 0; r < u16(cmap + 2); ++r) {
    const std::size_t record = cmap + 4 + 8 * r;
    if (u16(record) == 3 && u16(record + 2) == 1) table = cmap + u32(record + 4);
  }
  ASSERT_NE(table, 0u);
  ASSERT_EQ(u16(table), 4u);
  const unsigned segments = u16(table + 6) / 2;
  const std::size_t ends = table + 14;
  const std::size_t starts = ends + 2 * segments + 2;
  const std::size_t deltas = starts + 2 * segments;
  const std::size_t offsets = deltas + 2 * segments;
  const auto glyph = [&](char32_t c) -> unsigned {
    for (unsigned s = 0; s < segments; ++s) {
      if (u16(ends + 2 * s) < c) continue;
      if (u16(starts + 2 * s) > c) return 0;
      const unsigned offset = u16(offsets + 2 * s);
      const unsigned delta = u16(deltas + 2 * s);
      if (offset == 0) return (c + delta) & 0xFFFF;
      const unsigned g = u16(offsets + 2 * s + offset + 2 * (c - u16(starts + 2 * s)));
      return g == 0 ? 0 : (g + delta) & 0xFFFF;
    }
    return 0;
  };
  std::string missing;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t c = pc::kCp437ToUnicode[static_cast<std::size_t>(byte)];
    if (glyph(c) == 0) {
      char name[32];
      snprintf(name, sizeof name, " U+%04X (byte %02X)", static_cast<unsigned>(c),
               static_cast<unsigned>(byte));
      missing += name;
    }
  }
  EXPECT_EQ(missing, "");
  EXPECT_EQ(glyph(0xFFFF), 0u) << "a code point without a glyph is found missing";
}

}  // namespace
}  // namespace recipes
