// intro_bench: the intro's figures: one cycle of its script on the real
// clock, its CPU time per second against the emulator alone rendering the
// same seconds of the song, and its heap allocations after the start-up. The
// intro runs on a pseudo-terminal, its sound through SDL's disk driver.
//   intro_bench <bin dir> <bench dir> <runs of the reference>
// Prints rows of the results table.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

using bench::Fixed;
using bench::NowMs;

constexpr double kCycleMs = 58'850;
constexpr double kBytesPerSecond = 44'100 * 4;  // S16 stereo
// Step 1's first write: the number line drawn whole, at the start of every cycle.
constexpr std::string_view kCycleMark = "call TR-Wulm";

double FileBytes(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0;
}

// Runs emulator_alone and returns the CPU ms it reports.
double Emulator(const std::string& program, double seconds, const char* paced_frames) {
  std::string command = program + " " + Fixed(seconds, 3);
  if (paced_frames != nullptr) command += std::string(" --paced ") + paced_frames;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) bench::Fail("cannot run " + command);
  double cpu_ms = -1;
  if (std::fscanf(out, "cpu_ms=%lf", &cpu_ms) != 1) bench::Fail(command + " said nothing");
  pclose(out);
  return cpu_ms;
}

// What one run of the intro showed between the starts of its first two cycles.
struct Cycle {
  double ms = 0;
  double cpu_ms = 0;
  double audio_s = 0;
  long long allocations = 0;
};

Cycle RunIntro(const std::string& bbsad, const std::string& counter) {
  const std::string tag = std::to_string(getpid());
  const std::string raw = "/tmp/intro_bench." + tag + ".raw";
  const std::string allocs = "/tmp/intro_bench." + tag + ".allocs";
  const bench::Child intro =
      bench::Start({bbsad}, {"TERM=xterm", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw,
                             "LD_PRELOAD=" + counter, "BENCH_ALLOC_FILE=" + allocs});
  std::string shown;
  std::size_t searched = 0;
  double first_at = 0;
  double first_cpu = 0;
  double first_audio = 0;
  long long first_allocs = 0;
  Cycle cycle;
  const double give_up = NowMs() + 3 * kCycleMs;
  while (cycle.ms == 0) {
    if (NowMs() > give_up) bench::Fail("the intro's script did not come round");
    pollfd p{intro.pty, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char bytes[65536];
    const ssize_t got = read(intro.pty, bytes, sizeof bytes);
    if (got <= 0) bench::Fail("the intro ended by itself");
    const double at = NowMs();
    shown.append(bytes, static_cast<std::size_t>(got));
    const std::size_t mark = shown.find(kCycleMark, searched);
    searched = shown.size() >= kCycleMark.size() ? shown.size() - kCycleMark.size() + 1 : 0;
    if (mark == std::string::npos) continue;
    if (first_at == 0) {
      first_at = at;
      first_cpu = bench::ProcessCpuMs(intro.pid);
      first_audio = FileBytes(raw);
      first_allocs = bench::Allocations(allocs);
    } else if (at > first_at + kCycleMs / 2) {
      cycle.ms = at - first_at;
      cycle.cpu_ms = bench::ProcessCpuMs(intro.pid) - first_cpu;
      cycle.audio_s = (FileBytes(raw) - first_audio) / kBytesPerSecond;
      cycle.allocations = bench::Allocations(allocs) - first_allocs;
      if (first_allocs < 0) cycle.allocations = -1;
    }
  }
  bench::Send(intro.pty, "\x1b");
  bench::Drain drain(intro.pty);
  const bench::Ended ended = bench::Wait(intro.pid);
  if (!WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != 0)
    bench::Fail("the intro did not end with 0 after ESC");
  unlink(raw.c_str());
  unlink(allocs.c_str());
  return cycle;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: intro_bench <bin dir> <bench dir> <runs of the reference>\n");
    return 2;
  }
  const std::string bbsad = std::string(argv[1]) + "/bbsad";
  const std::string emulator = std::string(argv[2]) + "/emulator_alone";
  const std::string counter = std::string(argv[2]) + "/liballoc_counter.so";
  const int runs = std::max(1, std::atoi(argv[3]));

  std::fprintf(stderr, "intro_bench: one cycle of the intro (a minute)\n");
  const Cycle cycle = RunIntro(bbsad, counter);
  std::fprintf(stderr, "intro_bench: the emulator alone, %.1f s of the song\n", cycle.audio_s);
  std::vector<double> alone_ms;
  for (int run = 0; run < runs; ++run)
    alone_ms.push_back(Emulator(emulator, cycle.audio_s, nullptr));
  // As the sound device takes it, a buffer of 1024 frames at a time: the same
  // work in short bursts, which this machine runs slower.
  constexpr double kPacedSeconds = 20;
  const double paced_ms_per_s = Emulator(emulator, kPacedSeconds, "1024") / kPacedSeconds;

  const double off = (cycle.ms - kCycleMs) / kCycleMs;
  bench::Row("intro cycle, real clock", Fixed(cycle.ms, 1) + " ms", "58850 ms",
             Fixed(cycle.ms / kCycleMs, 4), "within 0.1 %", std::abs(off) <= 0.001);
  const double intro_per_s = cycle.cpu_ms / (cycle.ms / 1000);
  const double alone_per_s = bench::Median(alone_ms) / (cycle.ms / 1000);
  bench::Row(
      "intro CPU per second of wall time, SDL_AUDIODRIVER=disk", Fixed(intro_per_s, 1) + " ms/s",
      Fixed(alone_per_s, 1) + " ms/s (emulator alone; paced in 1024-frame buffers: " +
          Fixed(paced_ms_per_s, 1) + " ms/s)",
      Fixed(intro_per_s / alone_per_s, 2), "at most 1.25 times", intro_per_s / alone_per_s <= 1.25);
  bench::Row("heap allocations after the intro's start-up (one cycle)",
             std::to_string(cycle.allocations), "0", "-", "0", cycle.allocations == 0);
  return 0;
}
