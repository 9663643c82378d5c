// record_session: records every byte a scripted door session sends to the
// caller and to the sysop's terminal, and what the intro draws and plays up to
// its end after ESC; and compares two such recordings file by file.
//   record_session record <bin dir> <board dir> <out dir> [intro seconds]
//   record_session compare <before dir> <after dir>
// tools/recorder/compare.sh runs both for two builds.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace {

using testing_support::MsSince;
using testing_support::Process;
using testing_support::ProcessOptions;

// A reply is whole once the caller's line and the sysop's terminal have both
// been quiet this long after the text that ends it: the door answers a key
// in well under a millisecond, and reads the next key only after drawing.
constexpr int kQuietMs = 250;
// How long a reply may take to show its last text before the session goes
// on without it (a changed door may never send it).
constexpr int kReplyLimitMs = 5000;
// The farewell takes 7.6 s and the intro's ending after ESC a few seconds.
constexpr int kEndLimitMs = 30000;
// After the program has ended, what is still in the pipes comes at once.
constexpr int kDrainQuietMs = 500;

constexpr double kSoundFramesPerSecond = 44100;
constexpr std::size_t kSoundFrameBytes = 4;  // signed 16-bit, two channels

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "record_session: %s\n", what.c_str());
  std::exit(2);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::size_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

// Descriptors read together, each into its own bytes, so that no program
// blocks on a full terminal or socket while another descriptor is watched.
class Capture {
 public:
  void Add(int fd, std::string* bytes) { sources_.push_back({fd, bytes, false}); }

  // Reads what arrives within timeout_ms; whether any byte came.
  bool Pump(int timeout_ms) {
    std::vector<pollfd> fds;
    for (const Source& source : sources_) fds.push_back({source.ended ? -1 : source.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return false;
    bool got_bytes = false;
    for (std::size_t k = 0; k < sources_.size(); ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t got = read(sources_[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sources_[k].bytes->append(buffer, static_cast<std::size_t>(got));
        got_bytes = true;
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // A closed socket reads 0, a pseudo-terminal with no program left EIO.
        sources_[k].ended = true;
      }
    }
    return got_bytes;
  }

  // Reads until ready() holds; false when limit_ms pass first or every
  // descriptor has ended.
  template <class Ready>
  bool Until(Ready ready, int limit_ms) {
    const auto start = std::chrono::steady_clock::now();
    while (!ready()) {
      const int left = limit_ms - MsSince(start);
      if (left <= 0 || AllEnded()) return false;
      Pump(left);
    }
    return true;
  }

  // Reads until nothing has come for quiet_ms.
  void UntilQuiet(int quiet_ms) {
    while (Pump(quiet_ms)) {
    }
  }

  // Reads until the program has ended and its descriptors are drained;
  // returns its exit code, or -1 when it was still running after limit_ms.
  int UntilEnd(Process& process, int limit_ms) {
    const auto start = std::chrono::steady_clock::now();
    int code = -1;
    while ((code = process.WaitForExit(0)) < 0) {
      if (MsSince(start) > limit_ms) return -1;
      Pump(10);
    }
    while (!AllEnded() && Pump(kDrainQuietMs)) {
    }
    return code;
  }

  bool AllEnded() const {
    for (const Source& source : sources_)
      if (!source.ended) return false;
    return true;
  }

 private:
  struct Source {
    int fd;
    std::string* bytes;
    bool ended;
  };
  std::vector<Source> sources_;
};

// One key of the door's session and the text that ends the door's reply to it.
struct Step {
  std::string_view key;  // empty: the door's start
  std::string_view reply_ends_with;
  std::string_view what;
};

// The last menu entry ends the home screen and every redraw of the menu.
constexpr std::string_view kHomeDrawn = "-=> Zeq-Dorvane beenden   <=-";
// The ASCII ends of the two prompts, the same bytes in CP437 and in UTF-8.
constexpr std::string_view kAnyKey = "irgendeine Taste<";
constexpr std::string_view kPagePrompt = "Taste weiter oder ESC";

// Through all three lists and the farewell. After a list the menu keeps its
// entry, so one "2" reaches the next list.
constexpr Step kSession[] = {
    {"", kHomeDrawn, "the home screen"},
    {"2", kHomeDrawn, "2: down to the top callers"},
    {"8", kHomeDrawn, "8: up to the last callers"},
    {"\r", kAnyKey, "Enter: the last callers"},
    {" ", kHomeDrawn, "a key: back to the menu"},
    {"2", kHomeDrawn, "2: down to the top callers"},
    {"\r", kAnyKey, "Enter: the top callers"},
    {" ", kHomeDrawn, "a key: back to the menu"},
    {"2", kHomeDrawn, "2: down to the caller list"},
    {"\r", kPagePrompt, "Enter: the caller list, page 1"},
    {" ", kPagePrompt, "a key: page 2"},
    {"\x1b", kHomeDrawn, "ESC: back to the menu"},
    {"2", kHomeDrawn, "2: down to the quit entry"},
    {"\r", "", "Enter: the farewell to the end"},
};

// The door's end of the line as descriptor 3, as a board hands it over, and
// the caller's end returned.
int LineOnDescriptor3() {
  const int reserved = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (reserved != 3) Fail("descriptor 3 is taken already");
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) Fail("socketpair");
  if (dup3(ends[1], 3, O_CLOEXEC) != 3) Fail("dup3");
  close(ends[1]);
  return ends[0];
}

// One scripted door session: <out>/caller<_tag>.bin, sysop<_tag>.bin,
// door<_tag>_exit and door<_tag>_steps.txt (the offsets into both recordings
// at which each key went out). False when a reply or the end did not come.
bool RecordDoor(const std::string& dorvane, const std::string& board, const std::string& out,
                const std::string& tag, const std::vector<std::string>& extra_env) {
  std::fprintf(stderr, "record_session: the door%s\n", tag.empty() ? "" : (", " + tag).c_str());
  const int caller_end = LineOnDescriptor3();
  std::vector<std::string> env = {"RA=" + board, "DORVANE_LINE=fd:3"};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  Process door({dorvane, "1", "38400"}, env, ProcessOptions{.keep_fd = 3, .on_pty = true});
  close(3);
  if (!door.started()) Fail("cannot start " + dorvane);

  std::string caller;
  std::string sysop;
  Capture capture;
  capture.Add(caller_end, &caller);
  capture.Add(door.pty(), &sysop);
  std::ostringstream steps;
  bool whole = true;
  for (const Step& step : kSession) {
    steps << caller.size() << ' ' << sysop.size() << ' ' << step.what << '\n';
    const std::size_t caller_from = caller.size();
    const std::size_t sysop_from = sysop.size();
    if (!step.key.empty()) (void)!send(caller_end, step.key.data(), step.key.size(), MSG_NOSIGNAL);
    if (step.reply_ends_with.empty()) break;
    // The reply is whole when the caller has its last text, the sysop's
    // terminal has begun to get the frame the door draws before it reads the
    // next key, and both have been quiet since.
    const bool shown = capture.Until(
        [&] { return caller.find(step.reply_ends_with, caller_from) != std::string::npos; },
        kReplyLimitMs);
    if (!shown) {
      std::fprintf(stderr, "record_session: the reply to \"%.*s\" did not show \"%.*s\"\n",
                   static_cast<int>(step.what.size()), step.what.data(),
                   static_cast<int>(step.reply_ends_with.size()), step.reply_ends_with.data());
      whole = false;
    }
    if (!capture.Until([&] { return sysop.size() > sysop_from; }, kReplyLimitMs)) {
      std::fprintf(stderr, "record_session: the sysop's terminal got nothing for \"%.*s\"\n",
                   static_cast<int>(step.what.size()), step.what.data());
    }
    capture.UntilQuiet(kQuietMs);
  }
  const int code = capture.UntilEnd(door, kEndLimitMs);
  close(caller_end);
  if (code < 0) {
    std::fprintf(stderr, "record_session: the door did not end after its farewell\n");
    whole = false;
  }
  const std::string name = tag.empty() ? "" : "_" + tag;
  WriteFile(out + "/caller" + name + ".bin", caller);
  WriteFile(out + "/sysop" + name + ".bin", sysop);
  WriteFile(out + "/door" + name + "_exit", std::to_string(code) + "\n");
  WriteFile(out + "/door" + name + "_steps.txt", steps.str());
  if (!door.stderr_text.empty()) WriteFile(out + "/door" + name + "_stderr", door.stderr_text);
  return whole;
}

// The intro for `seconds`, then ESC and its ending: <out>/intro_terminal.bin,
// intro.raw, intro_exit and intro_esc.txt (the terminal's bytes and the
// sound's bytes written when ESC was sent).
bool RecordIntro(const std::string& bbsad, const std::string& out, int seconds) {
  std::fprintf(stderr, "record_session: the intro, ESC after %d s\n", seconds);
  const std::string sound = out + "/intro.raw";
  unlink(sound.c_str());
  Process intro({bbsad}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound},
                ProcessOptions{.on_pty = true});
  if (!intro.started()) Fail("cannot start " + bbsad);
  std::string terminal;
  Capture capture;
  capture.Add(intro.pty(), &terminal);
  const auto start = std::chrono::steady_clock::now();
  while (MsSince(start) < seconds * 1000 && intro.WaitForExit(0) < 0)
    capture.Pump(seconds * 1000 - MsSince(start));
  const std::size_t terminal_at_esc = terminal.size();
  const std::size_t sound_at_esc = FileSize(sound);
  (void)!write(intro.pty(), "\x1b", 1);
  const int code = capture.UntilEnd(intro, kEndLimitMs);
  if (code < 0) std::fprintf(stderr, "record_session: the intro did not end after ESC\n");
  WriteFile(out + "/intro_terminal.bin", terminal);
  WriteFile(out + "/intro_exit", std::to_string(code) + "\n");
  WriteFile(out + "/intro_esc.txt",
            std::to_string(terminal_at_esc) + ' ' + std::to_string(sound_at_esc) + '\n');
  if (!intro.stderr_text.empty()) WriteFile(out + "/intro_stderr", intro.stderr_text);
  return code >= 0;
}

int Record(const std::string& bin_dir, const std::string& board, const std::string& out,
           int seconds) {
  if (access((board + "/CONFIG.RA").c_str(), R_OK) != 0)
    Fail("no board in " + board + " (the build writes it into <build>/examples/board)");
  mkdir(out.c_str(), 0755);
  bool whole = RecordDoor(bin_dir + "/dorvane", board, out, "", {});
  whole = RecordDoor(bin_dir + "/dorvane", board, out, "utf8", {"DORVANE_CALLER_CHARSET=utf-8"}) &&
          whole;
  whole = RecordIntro(bin_dir + "/bbsad", out, seconds) && whole;
  return whole ? 0 : 1;
}

// --- Comparing two recordings ---------------------------------------------

// The first offset at which the two differ (the shorter one's length when
// it is the start of the other), or npos.
std::size_t FirstDifference(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < common; ++k)
    if (a[k] != b[k]) return k;
  return a.size() == b.size() ? std::string_view::npos : common;
}

// The bytes around `at`, printable ASCII as it is and the rest escaped, with
// the first differing byte after "<HERE>".
std::string Around(std::string_view bytes, std::size_t at) {
  constexpr std::size_t kBefore = 40;
  constexpr std::size_t kAfter = 40;
  const std::size_t first = at > kBefore ? at - kBefore : 0;
  const std::size_t last = std::min(bytes.size(), at + kAfter);
  std::string shown = first > 0 ? "..." : "";
  for (std::size_t k = first; k < last; ++k) {
    if (k == at) shown += "<HERE>";
    const auto byte = static_cast<unsigned char>(bytes[k]);
    if (byte == 0x1b) {
      shown += "\\e";
    } else if (byte == '\\') {
      shown += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      shown += static_cast<char>(byte);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    }
  }
  if (at >= bytes.size()) shown += "<HERE: the end>";
  if (last < bytes.size()) shown += "...";
  return shown;
}

// A recording's small text file, line by line: two numbers and the rest.
std::vector<std::vector<std::string>> ReadLines(const std::string& path) {
  std::string text;
  std::vector<std::vector<std::string>> lines;
  if (!ReadFile(path, &text)) return lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first, second, rest;
    words >> first >> second;
    std::getline(words >> std::ws, rest);
    lines.push_back({first, second, rest});
  }
  return lines;
}

// The step of the session whose reply holds offset `at` of the recording in
// column `column` (0 the caller, 1 the sysop's terminal).
std::string StepAt(const std::string& steps_file, int column, std::size_t at) {
  std::string what = "?";
  for (const auto& fields : ReadLines(steps_file)) {
    if (std::strtoull(fields[column].c_str(), nullptr, 10) > at) break;
    what = fields[2];
  }
  return what;
}

// The offset at which ESC was sent to the intro: the terminal's (column 0)
// or the sound's (column 1); none without the intro's record of it.
std::optional<std::size_t> EscAt(const std::string& dir, int column) {
  const auto lines = ReadLines(dir + "/intro_esc.txt");
  if (lines.empty() || lines[0][column].empty()) return std::nullopt;
  return std::strtoull(lines[0][column].c_str(), nullptr, 10);
}

std::string Seconds(std::size_t sound_bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s",
                static_cast<double>(sound_bytes / kSoundFrameBytes) / kSoundFramesPerSecond);
  return text;
}

// How a recording is compared.
enum class Rule {
  kWhole,            // every byte
  kTerminalUpToEsc,  // every byte up to the ESC; what follows may move by a tick
  kSoundUpToEsc,     // the same, in samples and seconds
};

struct Recorded {
  const char* name;
  Rule rule;
  const char* steps = nullptr;  // the door's steps file, for the bytes of the door
  int steps_column = 0;
};

constexpr Recorded kRecordings[] = {
    {"caller.bin", Rule::kWhole, "door_steps.txt", 0},
    {"sysop.bin", Rule::kWhole, "door_steps.txt", 1},
    {"door_exit", Rule::kWhole},
    {"caller_utf8.bin", Rule::kWhole, "door_utf8_steps.txt", 0},
    {"sysop_utf8.bin", Rule::kWhole, "door_utf8_steps.txt", 1},
    {"door_utf8_exit", Rule::kWhole},
    {"intro_terminal.bin", Rule::kTerminalUpToEsc},
    {"intro.raw", Rule::kSoundUpToEsc},
    {"intro_exit", Rule::kWhole},
};

// Prints what one recording shows in both folders; false when it has
// changed (or, up to the ESC, where the intro's recordings must agree).
bool CompareRecording(const Recorded& recorded, const std::string& before_dir,
                      const std::string& after_dir) {
  std::string before, after;
  std::printf("%-20s", recorded.name);
  const bool have_before = ReadFile(before_dir + "/" + recorded.name, &before);
  const bool have_after = ReadFile(after_dir + "/" + recorded.name, &after);
  if (!have_before || !have_after) {
    std::printf("MISSING in %s\n", !have_before ? before_dir.c_str() : after_dir.c_str());
    return false;
  }
  const std::size_t at = FirstDifference(before, after);
  const bool sound = recorded.rule == Rule::kSoundUpToEsc;
  const std::string unit =
      sound ? Seconds(before.size()) + " / " + Seconds(after.size())
            : std::to_string(before.size()) + " / " + std::to_string(after.size()) + " bytes";
  if (at == std::string_view::npos) {
    std::printf("identical (%s)\n", sound ? Seconds(before.size()).c_str()
                                          : (std::to_string(before.size()) + " bytes").c_str());
    return true;
  }

  // One may be the start of the other: then they part where the shorter ends.
  const bool prefix = at == std::min(before.size(), after.size());
  std::string where;
  if (sound) {
    where =
        (prefix ? "the same samples until the shorter ends at " : "first differing sample at ") +
        Seconds(at) + " (frame " + std::to_string(at / kSoundFrameBytes) + ", byte " +
        std::to_string(at) + ")";
  } else {
    where = (prefix ? "the same bytes until the shorter ends at byte " : "first differs at byte ") +
            std::to_string(at);
  }
  bool changed = true;
  if (recorded.rule != Rule::kWhole) {
    const int column = sound ? 1 : 0;
    // Without the moments of the ESC every difference counts.
    const std::size_t esc_before = EscAt(before_dir, column).value_or(0);
    const std::size_t esc_after = EscAt(after_dir, column).value_or(0);
    const std::size_t esc = std::min(esc_before, esc_after);
    const std::string sent =
        sound ? "when " + Seconds(esc_before) + " / " + Seconds(esc_after) + " were written"
              : "after byte " + std::to_string(esc_before) + " / " + std::to_string(esc_after);
    changed = at < esc;
    if (changed) {
      std::printf("DIFFERS before the ESC: %s; ESC was sent %s (%s long)\n", where.c_str(),
                  sent.c_str(), unit.c_str());
    } else {
      const std::string later = sound ? Seconds(at - esc) : std::to_string(at - esc) + " bytes";
      std::printf("identical up to the ESC (sent %s); %s, %s after it (%s long)\n", sent.c_str(),
                  where.c_str(), later.c_str(), unit.c_str());
    }
  } else {
    std::printf("DIFFERS: %s (%s long)", where.c_str(), unit.c_str());
    if (recorded.steps != nullptr) {
      std::printf(", in the reply to %s",
                  StepAt(before_dir + "/" + recorded.steps, recorded.steps_column, at).c_str());
    }
    std::printf("\n");
  }
  if (changed && !sound) {
    std::printf("%-20s  before: %s\n", "", Around(before, at).c_str());
    std::printf("%-20s  after:  %s\n", "", Around(after, at).c_str());
  }
  return !changed;
}

int Compare(const std::string& before_dir, const std::string& after_dir) {
  std::printf("before: %s\nafter:  %s\n", before_dir.c_str(), after_dir.c_str());
  std::vector<std::string> changed;
  for (const Recorded& recorded : kRecordings)
    if (!CompareRecording(recorded, before_dir, after_dir)) changed.emplace_back(recorded.name);
  if (changed.empty()) {
    std::printf("the same: every byte of the door, the intro up to its ESC\n");
    return 0;
  }
  std::printf("CHANGED:");
  for (const std::string& name : changed) std::printf(" %s", name.c_str());
  std::printf("\n");
  return 1;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: record_session record <bin dir> <board dir> <out dir> [intro seconds]\n"
               "       record_session compare <before dir> <after dir>\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  // Results and progress, on stdout and stderr, show in the order they happen.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args.size() <= 5 && args[0] == "record") {
    const int seconds = args.size() == 5 ? std::atoi(args[4].c_str()) : 6;
    if (seconds <= 0) Usage();
    return Record(args[1], args[2], args[3], seconds);
  }
  if (args.size() == 3 && args[0] == "compare") return Compare(args[1], args[2]);
  Usage();
}
