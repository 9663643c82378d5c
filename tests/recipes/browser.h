// A real browser for the recipes' tests: Debian's headless Chromium, driven
// over its DevTools protocol on a pipe of its own (--remote-debugging-pipe:
// commands on its descriptor 3, answers and events on 4, each message JSON
// ended by a NUL), so no port is opened for it. A small JSON reader and
// writer of the test's own carry the messages.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/command.h"
#include "support/process.h"

namespace recipes {

// A JSON value as read: null, a boolean, a number, a string (UTF-8), an
// array or an object.
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> array;
  std::map<std::string, Json> object;

  // The member of an object, or null for anything else.
  const Json& operator[](const std::string& key) const {
    static const Json null;
    const auto found = object.find(key);
    return found == object.end() ? null : found->second;
  }
  bool has(const std::string& key) const { return object.count(key) != 0; }

  // Reads one value; false (and null) for text that is not JSON.
  static Json Parse(std::string_view text, bool* ok = nullptr) {
    Reader reader{text};
    Json value = reader.Value();
    reader.Blanks();
    const bool good = reader.ok && reader.at == text.size();
    if (ok) *ok = good;
    return good ? value : Json{};
  }

 private:
  struct Reader {
    std::string_view text;
    std::size_t at = 0;
    bool ok = true;

    void Blanks() {
      while (at < text.size() &&
             (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
        ++at;
    }
    bool Take(char ch) {
      Blanks();
      if (at < text.size() && text[at] == ch) {
        ++at;
        return true;
      }
      return false;
    }
    bool Word(std::string_view word) {
      if (text.substr(at, word.size()) != word) return ok = false;
      at += word.size();
      return true;
    }
    unsigned Hex4() {
      if (at + 4 > text.size()) return ok = false;
      unsigned value = 0;
      for (int i = 0; i < 4; ++i) {
        const char c = text[at++];
        value <<= 4;
        if (c >= '0' && c <= '9')
          value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
          value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
          value |= static_cast<unsigned>(c - 'A' + 10);
        else
          ok = false;
      }
      return value;
    }
    static void Utf8(char32_t c, std::string& out) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    std::string String() {
      std::string out;
      if (!Take('"')) {
        ok = false;
        return out;
      }
      while (ok && at < text.size() && text[at] != '"') {
        const char c = text[at++];
        if (c != '\\') {
          out += c;
          continue;
        }
        if (at >= text.size()) break;
        switch (const char e = text[at++]) {
          case 'n':
            out += '\n';
            break;
          case 't':
            out += '\t';
            break;
          case 'r':
            out += '\r';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'u': {
            char32_t c32 = Hex4();
            // A character beyond the first plane comes as two halves.
            if (c32 >= 0xD800 && c32 < 0xDC00 && text.substr(at, 2) == "\\u") {
              at += 2;
              c32 = 0x10000 + ((c32 - 0xD800) << 10) + (Hex4() - 0xDC00);
            }
            Utf8(c32, out);
            break;
          }
          default:
            out += e;
            break;  // " \ /
        }
      }
      if (!Take('"')) ok = false;
      return out;
    }
    Json Value() {
      Json v;
      Blanks();
      if (at >= text.size()) {
        ok = false;
        return v;
      }
      const char c = text[at];
      if (c == '{') {
        v.kind = Kind::kObject;
        ++at;
        if (Take('}')) return v;
        do {
          std::string key = String();
          if (!Take(':')) ok = false;
          v.object[key] = Value();
        } while (ok && Take(','));
        if (!Take('}')) ok = false;
      } else if (c == '[') {
        v.kind = Kind::kArray;
        ++at;
        if (Take(']')) return v;
        do v.array.push_back(Value());
        while (ok && Take(','));
        if (!Take(']')) ok = false;
      } else if (c == '"') {
        v.kind = Kind::kString;
        v.string = String();
      } else if (c == 't') {
        v.kind = Kind::kBool;
        v.boolean = Word("true");
      } else if (c == 'f') {
        v.kind = Kind::kBool;
        Word("false");
      } else if (c == 'n') {
        Word("null");
      } else {
        v.kind = Kind::kNumber;
        const std::size_t start = at;
        while (at < text.size() &&
               std::string_view("+-.eE0123456789").find(text[at]) != std::string_view::npos)
          ++at;
        if (at == start) return ok = false, v;
        v.number = std::stod(std::string(text.substr(start, at - start)));
      }
      return v;
    }
  };
};

// A JSON string of the text (UTF-8 passes as it is).
inline std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Standard base64, as Chromium sends a screenshot.
inline std::string FromBase64(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else
      continue;  // padding
    bits = bits << 6 | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Headless Chromium with a fresh profile of its own, for as long as the
// object lives; its messages on standard error go to a file in the profile.
class Browser {
 public:
  static std::string Path() {
    std::string path = testing_support::RunCommand({"sh", "-c", "command -v chromium"}).out;
    if (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
  }

  explicit Browser(const std::string& profile, const std::vector<std::string>& extra = {}) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    std::vector<std::string> args = {Path(),
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile,
                                     "--remote-debugging-pipe"};
    // Chromium's own sandbox needs a user other than root; run as root, it
    // refuses to start without this.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("about:blank");
    const std::string log = profile + "/stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pair[1], 3);
      dup2(pair[1], 4);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (err >= 0) dup2(err, 2);
      close_range(5, ~0u, 0);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pair[1]);
    pipe_ = pair[0];
  }
  ~Browser() {
    if (pid_ <= 0) return;
    Call("Browser.close", "{}", "", 3000);
    const auto start = std::chrono::steady_clock::now();
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (testing_support::MsSince(start) > 5000) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      poll(nullptr, 0, 20);
    }
    if (pipe_ >= 0) close(pipe_);
  }
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  bool started() const { return pid_ > 0 && pipe_ >= 0; }

  // Sends a command (to the page of session, or to the browser) and waits
  // for its answer: its "result", or null with error set.
  Json Call(const std::string& method, const std::string& params = "{}",
            const std::string& session = "", int timeout_ms = 10000) {
    const int id = ++last_id_;
    std::string message =
        "{\"id\":" + std::to_string(id) + ",\"method\":" + Quoted(method) + ",\"params\":" + params;
    if (!session.empty()) message += ",\"sessionId\":" + Quoted(session);
    message += "}";
    message.push_back('\0');
    for (std::size_t sent = 0; sent < message.size();) {
      const ssize_t n = send(pipe_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        error = method + ": the browser's pipe is closed";
        return Json{};
      }
      sent += static_cast<std::size_t>(n);
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      for (std::size_t i = 0; i < waiting_.size(); ++i) {
        if (static_cast<int>(waiting_[i]["id"].number) != id) continue;
        Json answer = std::move(waiting_[i]);
        waiting_.erase(waiting_.begin() + static_cast<long>(i));
        if (answer.has("error")) {
          error = method + ": " + answer["error"]["message"].string;
          return Json{};
        }
        error.clear();
        return answer["result"];
      }
      const int left = timeout_ms - testing_support::MsSince(start);
      if (left <= 0 || !Read(left)) {
        error = method + ": no answer from the browser";
        return Json{};
      }
    }
  }

  // The events the browser has sent so far, by method.
  std::vector<Json> Events(const std::string& method) {
    while (Read(0)) {
    }
    std::vector<Json> found;
    for (const Json& event : events_)
      if (event["method"].string == method) found.push_back(event);
    return found;
  }

  std::string error;  // the last call's fault, "" when it was answered

 private:
  // Reads what has come within timeout_ms; false when nothing came.
  bool Read(int timeout_ms) {
    pollfd p{pipe_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    char buffer[65536];
    const ssize_t n = read(pipe_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending_.find('\0')) != std::string::npos;) {
      Json message = Json::Parse(std::string_view(pending_).substr(0, end));
      pending_.erase(0, end + 1);
      if (message.has("id")) {
        waiting_.push_back(std::move(message));
      } else {
        events_.push_back(std::move(message));
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int pipe_ = -1;
  int last_id_ = 0;
  std::string pending_;
  std::vector<Json> waiting_;
  std::vector<Json> events_;
};

// One tab of the browser, attached to its own session.
class Tab {
 public:
  Tab(Browser& browser, const std::string& url) : browser_(browser) {
    target_ = browser_.Call("Target.createTarget", "{\"url\":\"about:blank\"}")["targetId"].string;
    if (target_.empty()) return;
    session_ = browser_
                   .Call("Target.attachToTarget",
                         "{\"targetId\":" + Quoted(target_) + ",\"flatten\":true}")["sessionId"]
                   .string;
    if (session_.empty()) return;
    // A viewport that holds the whole page.
    browser_.Call("Emulation.setDeviceMetricsOverride",
                  "{\"width\":860,\"height\":620,\"deviceScaleFactor\":1,\"mobile\":false}",
                  session_);
    browser_.Call("Page.enable", "{}", session_);
    browser_.Call("Runtime.enable", "{}", session_);
    // What the page's content security policy blocked, in the page's
    // window.blocked: each directive and the address it stopped.
    browser_.Call("Page.addScriptToEvaluateOnNewDocument",
                  "{\"source\":" +
                      Quoted("window.blocked = []; document.addEventListener("
                             "'securitypolicyviolation', (e) => window.blocked.push("
                             "e.effectiveDirective + ' ' + e.blockedURI));") +
                      "}",
                  session_);
    browser_.Call("Page.navigate", "{\"url\":" + Quoted(url) + "}", session_);
  }
  ~Tab() { Close(); }
  Tab(const Tab&) = delete;
  Tab& operator=(const Tab&) = delete;

  bool opened() const { return !session_.empty(); }

  // The value of a JavaScript expression in the page (awaited when it is a
  // promise), null when it threw.
  Json Evaluate(const std::string& expression) {
    const Json result = browser_.Call(
        "Runtime.evaluate",
        "{\"expression\":" + Quoted(expression) + ",\"returnByValue\":true,\"awaitPromise\":true}",
        session_);
    if (result.has("exceptionDetails")) return Json{};
    return result["result"]["value"];
  }
  // Waits until the expression is true; false when the time is up first.
  bool WaitFor(const std::string& expression, int timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    while (testing_support::MsSince(start) < timeout_ms) {
      if (Evaluate(expression).boolean) return true;
      poll(nullptr, 0, 50);
    }
    return false;
  }

  // A key pressed and let go, as the browser's keyboard sends it to the
  // focused element: key and code are the DOM's names, text what it types.
  void Press(const std::string& key, int key_code, const std::string& text = "") {
    std::string down = "{\"type\":\"keyDown\",\"key\":" + Quoted(key) + ",\"code\":" + Quoted(key) +
                       ",\"windowsVirtualKeyCode\":" + std::to_string(key_code);
    if (!text.empty()) down += ",\"text\":" + Quoted(text);
    browser_.Call("Input.dispatchKeyEvent", down + "}", session_);
    browser_.Call("Input.dispatchKeyEvent",
                  "{\"type\":\"keyUp\",\"key\":" + Quoted(key) + ",\"code\":" + Quoted(key) +
                      ",\"windowsVirtualKeyCode\":" + std::to_string(key_code) + "}",
                  session_);
  }

  // The page as a PNG.
  std::string Screenshot() {
    return FromBase64(
        browser_.Call("Page.captureScreenshot", "{\"format\":\"png\"}", session_)["data"].string);
  }

  // Closes the tab, as a caller closes the page.
  void Close() {
    if (target_.empty()) return;
    browser_.Call("Target.closeTarget", "{\"targetId\":" + Quoted(target_) + "}");
    target_.clear();
    session_.clear();
  }

 private:
  Browser& browser_;
  std::string target_;
  std::string session_;
};

}  // namespace recipes
