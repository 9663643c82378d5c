// emulator_alone: the floor of the intro's cost, the intro's song played by
// the same player on the same emulated chip and nothing else, at the intro's
// rate and tick.
//   emulator_alone <seconds>                 as fast as it goes
//   emulator_alone <seconds> --paced <n>     n frames at a time, each batch
//                                            when a sound device would take it
// Prints "cpu_ms=<CPU time of the rendering> frames=<frames rendered>".
#include <adplug/hsc.h>
#include <adplug/nemuopl.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bbsad/assets.h"
#include "bbsad/song_engine.h"
#include "bbsad/tick_counter.h"

namespace {

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void SleepUntil(const timespec& at) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--paced") == 0)) {
    std::fprintf(stderr, "usage: emulator_alone <seconds> [--paced <frames>]\n");
    return 2;
  }
  const auto total = static_cast<std::int64_t>(std::atof(argv[1]) * bbsad::kSampleRate_hz);
  const int batch = argc == 4 ? std::atoi(argv[3]) : 4096;
  const bool paced = argc == 4;

  CNemuopl chip(bbsad::kSampleRate_hz);
  ChscPlayer player(&chip);
  bbsad::SongBytes bytes;
  bytes.Attach(bbsad::IntroSong);
  if (!player.load("intro.hsc", bytes)) {
    std::fprintf(stderr, "emulator_alone: the song does not load\n");
    return 1;
  }
  bbsad::TickCounter ticks(bbsad::kSampleRate_hz);
  std::vector<short> buffer(2 * static_cast<std::size_t>(batch));

  const double start = CpuMs();
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const long batch_ns = static_cast<long>(1e9 * batch / bbsad::kSampleRate_hz);
  std::int64_t done = 0;
  volatile short sink = 0;
  while (done < total) {
    const int frames = static_cast<int>(std::min<std::int64_t>(batch, total - done));
    int left = frames;
    short* out = buffer.data();
    while (left > 0) {
      if (ticks.Due()) {
        ticks.TakeTick();
        player.update();
        continue;
      }
      const int run = static_cast<int>(std::min<std::int64_t>(left, ticks.SamplesUntilTick()));
      chip.update(out, run);
      ticks.Advance(run);
      out += 2 * run;
      left -= run;
    }
    sink = static_cast<short>(sink + buffer[0]);
    done += frames;
    if (paced) {
      next.tv_nsec += batch_ns;
      while (next.tv_nsec >= 1'000'000'000) {
        next.tv_nsec -= 1'000'000'000;
        ++next.tv_sec;
      }
      SleepUntil(next);
    }
  }
  std::printf("cpu_ms=%.1f frames=%lld\n", CpuMs() - start, static_cast<long long>(done));
  return 0;
}
