// render_song: plays an HSC module through AdPlug's player on the Nuked OPL3 emulator and writes
// the sound to a WAV file, so the song can be listened to or looked at as a spectrogram.
//   render_song <module.hsc> <out.wav> [--seconds N] [--mute 0,6] [--solo 3] [--raw] [--log]
//   render_song <module.hsc> --levels [--seconds N] [--window S]
// --mute / --solo silence channels by masking their key-on bit; --raw writes bare S16LE stereo;
// --log prints, for every order position played, the notes started on each channel. --levels
// writes no sound: it renders the whole song and each channel alone and prints, window by window
// (4 s unless told), the mix's RMS level and every voice's A-weighted level in dBFS, and the lead's
// margin over the loudest other melodic voice (channels 1 to 5); then the seam, where the order
// list starts over: the mix's level in the 2 s before the loop point and in the 2 s after it.
#include <adplug/hsc.h>
#include <adplug/nemuopl.h>
#include <adplug/silentopl.h>
#include <binstr.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSampleRate_hz = 44100;
constexpr int kChannels = 9;
// The PC timer the player is hooked to runs at 1193182 / 65536 Hz.
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
constexpr int kOrderOffset = 1536;
constexpr int kOrderBytes = 51;
constexpr std::uint8_t kEndOfSong = 0xFF;
constexpr int kKeyOnBit = 0x20;

// Hands the module bytes to the player, which insists on opening a stream by a name.
class MemoryProvider : public CFileProvider {
 public:
  explicit MemoryProvider(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  binistream* open(std::string) const override {
    auto* stream = new binisstream(bytes_.data(), bytes_.size());
    stream->setFlag(binio::BigEndian, false);
    return stream;
  }
  void close(binistream* stream) const override { delete stream; }

 private:
  std::vector<std::uint8_t>& bytes_;
};

// Sits between the player and the emulator: masks key-ons of silenced channels and counts the
// key-ons of the others.
class ChannelGate : public Copl {
 public:
  ChannelGate(Copl& chip, std::array<bool, kChannels> silenced)
      : chip_(chip), silenced_(silenced) {}

  void write(int reg, int val) override {
    if (reg >= 0xB0 && reg < 0xB0 + kChannels) {
      const int channel = reg - 0xB0;
      const bool was_on = (key_register_[channel] & kKeyOnBit) != 0;
      key_register_[channel] = val;
      if (silenced_[channel]) {
        val &= ~kKeyOnBit;
      } else if (!was_on && (val & kKeyOnBit)) {
        ++key_ons_[channel];
      }
    }
    chip_.write(reg, val);
  }
  void init() override {
    key_register_.fill(0);
    chip_.init();
  }
  void update(short* buf, int samples) override { chip_.update(buf, samples); }

  std::array<long, kChannels> TakeKeyOns() {
    const auto counts = key_ons_;
    key_ons_.fill(0);
    return counts;
  }

 private:
  Copl& chip_;
  std::array<bool, kChannels> silenced_;
  std::array<int, kChannels> key_register_{};
  std::array<long, kChannels> key_ons_{};
};

std::array<bool, kChannels> ParseChannelList(const std::string& list) {
  std::array<bool, kChannels> chosen{};
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto comma = list.find(',', start);
    const std::string item = list.substr(start, comma - start);
    const int channel = std::atoi(item.c_str());
    if (item.empty() || channel < 0 || channel >= kChannels) {
      std::fprintf(stderr, "render_song: bad channel '%s' (0..8)\n", item.c_str());
      std::exit(2);
    }
    chosen[channel] = true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return chosen;
}

void PutLe(std::ofstream& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void WriteWavHeader(std::ofstream& out, std::uint32_t frames) {
  const std::uint32_t data_bytes = frames * 4;
  out.write("RIFF", 4);
  PutLe(out, 36 + data_bytes, 4);
  out.write("WAVEfmt ", 8);
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, 2, 2);  // stereo
  PutLe(out, kSampleRate_hz, 4);
  PutLe(out, kSampleRate_hz * 4, 4);
  PutLe(out, 4, 2);
  PutLe(out, 16, 2);
  out.write("data", 4);
  PutLe(out, data_bytes, 4);
}

// Plays the module onto a fresh emulated chip for the frames asked for, handing the sound to
// sink a tick's worth at a time; with log set it prints, order by order, the notes started.
// Returns the ticks of one pass of the order list, or 0 when the song did not come to its end.
long Play(std::vector<std::uint8_t> module, std::array<bool, kChannels> silenced,
          std::uint32_t total_frames, bool log,
          const std::function<void(const short*, std::uint32_t)>& sink) {
  CNemuopl chip(kSampleRate_hz);
  ChannelGate gate(chip, silenced);
  ChscPlayer player(&gate);
  if (!player.load("song.hsc", MemoryProvider(module))) {
    std::fprintf(stderr, "render_song: the player refused the module\n");
    std::exit(1);
  }
  const double frames_per_tick = kSampleRate_hz / kTicksPerSecond;
  double frames_owed = 0.0;
  std::uint32_t frames_done = 0;
  std::vector<short> buffer;
  long tick = 0;
  int shown_order = -1;
  long order_start_tick = 0;
  std::array<long, kChannels> order_notes{};
  long pass_ticks = 0;
  const auto show = [&](int order) {
    std::printf("%6.1f s  order %2d  pattern %2d |",
                static_cast<double>(order_start_tick) / kTicksPerSecond, order,
                module[kOrderOffset + order]);
    for (const long n : order_notes) std::printf(" %3ld", n);
    std::printf("\n");
    order_notes.fill(0);
  };
  if (log) std::printf("  start   order    pattern   | notes started on channels 0..8\n");
  while (frames_done < total_frames) {
    int order = static_cast<int>(player.getorder());
    if (order >= kOrderBytes || module[kOrderOffset + order] == kEndOfSong) order = 0;
    if (log && order != shown_order) {
      if (shown_order >= 0) show(shown_order);
      shown_order = order;
      order_start_tick = tick;
    }
    if (!player.update() && pass_ticks == 0) pass_ticks = tick;
    ++tick;
    const auto counts = gate.TakeKeyOns();
    for (int c = 0; c < kChannels; ++c) order_notes[c] += counts[c];

    frames_owed += frames_per_tick;
    auto frames = static_cast<std::uint32_t>(frames_owed);
    frames_owed -= frames;
    if (frames > total_frames - frames_done) frames = total_frames - frames_done;
    buffer.resize(frames * 2);
    chip.update(buffer.data(), static_cast<int>(frames));
    sink(buffer.data(), frames);
    frames_done += frames;
  }
  if (log && shown_order >= 0) show(shown_order);
  return pass_ticks;
}

// A-weighting as the analogue filter of IEC 61672 (poles at 20.6, 107.7, 737.9 and 12194 Hz,
// four zeros at 0 Hz), made digital pole by pole with the bilinear transform, pre-warped, and
// scaled to 0 dB at 1 kHz.
class AWeighting {
 public:
  AWeighting() {
    const double poles_hz[] = {20.598997, 20.598997, 107.65265, 737.86223, 12194.217, 12194.217};
    for (int i = 0; i < 6; ++i) {
      const double k = 2.0 * kSampleRate_hz;
      const double w = k * std::tan(M_PI * poles_hz[i] / kSampleRate_hz);
      Section& s = sections_[i];
      const bool high_pass = i < 4;
      s.b0 = (high_pass ? k : w) / (k + w);
      s.b1 = high_pass ? -s.b0 : s.b0;
      s.a1 = (w - k) / (k + w);
    }
    // The gain at 1 kHz, from each section's response there.
    const std::complex<double> z = std::polar(1.0, 2.0 * M_PI * 1000.0 / kSampleRate_hz);
    std::complex<double> response = 1.0;
    for (const Section& s : sections_) response *= (s.b0 + s.b1 / z) / (1.0 + s.a1 / z);
    scale_ = 1.0 / std::abs(response);
  }

  double Filter(double x) {
    for (Section& s : sections_) {
      const double y = s.b0 * x + s.b1 * s.x1 - s.a1 * s.y1;
      s.x1 = x;
      s.y1 = y;
      x = y;
    }
    return x * scale_;
  }

 private:
  struct Section {
    double b0 = 0, b1 = 0, a1 = 0, x1 = 0, y1 = 0;
  };
  std::array<Section, 6> sections_{};
  double scale_ = 1.0;
};

// The mean square of the mono sum, per window, plain and A-weighted.
struct WindowPower {
  std::vector<double> plain;
  std::vector<double> weighted;
};

WindowPower MeasureWindows(const std::vector<std::uint8_t>& module,
                           std::array<bool, kChannels> silenced, std::uint32_t total_frames,
                           std::uint32_t window_frames) {
  WindowPower power;
  AWeighting weighting;
  double plain = 0.0, weighted = 0.0;
  std::uint32_t in_window = 0;
  Play(module, silenced, total_frames, false, [&](const short* frames, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const double mono = (frames[2 * i] + frames[2 * i + 1]) / 65536.0;
      const double a = weighting.Filter(mono);
      plain += mono * mono;
      weighted += a * a;
      if (++in_window == window_frames) {
        power.plain.push_back(plain / window_frames);
        power.weighted.push_back(weighted / window_frames);
        plain = weighted = 0.0;
        in_window = 0;
      }
    }
  });
  return power;
}

double Decibels(double mean_square) {
  return mean_square > 1e-12 ? 10.0 * std::log10(mean_square) : -120.0;
}

// The ticks of one pass of the order list, from the player alone (no sound is made).
long PassTicks(std::vector<std::uint8_t> module) {
  CSilentopl silent;
  ChscPlayer player(&silent);
  if (!player.load("song.hsc", MemoryProvider(module))) return 0;
  constexpr long kLongestPass = 60L * 60 * 19;  // an hour of ticks
  for (long tick = 0; tick < kLongestPass; ++tick)
    if (!player.update()) return tick;
  return 0;
}

// The mix's level on both sides of the loop point, where the second pass begins.
void PrintSeam(const std::vector<std::uint8_t>& module) {
  constexpr double kSide_s = 2.0;
  const long pass_ticks = PassTicks(module);
  if (pass_ticks == 0) {
    std::printf("# seam: the song does not come to the end of its order list\n");
    return;
  }
  const auto seam = static_cast<std::uint32_t>(static_cast<double>(pass_ticks) *
                                               (kSampleRate_hz / kTicksPerSecond));
  const auto side = static_cast<std::uint32_t>(kSide_s * kSampleRate_hz);
  if (seam < side) return;
  AWeighting weighting;
  std::array<double, 2> plain{}, weighted{};  // before, after
  std::uint32_t frame = 0;
  Play(module, {}, seam + side, false, [&](const short* frames, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i, ++frame) {
      const double mono = (frames[2 * i] + frames[2 * i + 1]) / 65536.0;
      const double a = weighting.Filter(mono);
      if (frame + side < seam) continue;
      const std::size_t part = frame < seam ? 0 : 1;
      plain[part] += mono * mono;
      weighted[part] += a * a;
    }
  });
  const double before = Decibels(plain[0] / side), after = Decibels(plain[1] / side);
  std::printf(
      "# seam at %.1f s: the %.0f s before %5.1f dBFS (A %5.1f), the %.0f s after %5.1f (A %5.1f): "
      "%s %.1f dB\n",
      static_cast<double>(pass_ticks) / kTicksPerSecond, kSide_s, before,
      Decibels(weighted[0] / side), kSide_s, after, Decibels(weighted[1] / side),
      before >= after ? "drop" : "rise", std::fabs(before - after));
}

// Renders the song and each channel alone, all at once, and prints the table.
void PrintLevels(const std::vector<std::uint8_t>& module, std::uint32_t total_frames,
                 double window_s) {
  const auto window_frames = static_cast<std::uint32_t>(window_s * kSampleRate_hz);
  std::array<WindowPower, kChannels + 1> powers;
  std::vector<std::thread> renders;
  for (int voice = 0; voice <= kChannels; ++voice) {
    std::array<bool, kChannels> silenced{};
    if (voice < kChannels)
      for (int c = 0; c < kChannels; ++c) silenced[c] = c != voice;
    renders.emplace_back([&, voice, silenced] {
      powers[voice] = MeasureWindows(module, silenced, total_frames, window_frames);
    });
  }
  for (std::thread& render : renders) render.join();

  std::printf(
      "# mix: RMS dBFS plain and A-weighted; channels 0..8 alone, dB(A) FS; margin: the\n"
      "# lead (0) over the loudest of channels 1..5 in dB(A), when the lead plays\n");
  std::printf(
      "#  from   mix  mixA |   lead   echo    arp   bass   pad1   pad2   kick  snare  "
      "hihat | margin over\n");
  const WindowPower& mix = powers[kChannels];
  for (std::size_t w = 0; w < mix.plain.size(); ++w) {
    std::printf("%7.1f %5.1f %5.1f |", static_cast<double>(w) * window_s, Decibels(mix.plain[w]),
                Decibels(mix.weighted[w]));
    for (int c = 0; c < kChannels; ++c) std::printf(" %6.1f", Decibels(powers[c].weighted[w]));
    const double lead = Decibels(powers[0].weighted[w]);
    int loudest = 1;
    for (int c = 2; c <= 5; ++c)
      if (powers[c].weighted[w] > powers[loudest].weighted[w]) loudest = c;
    if (lead > -60.0)
      std::printf(" | %5.1f  (%d)", lead - Decibels(powers[loudest].weighted[w]), loudest);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: render_song <module.hsc> <out.wav> [--seconds N] [--mute a,b] "
                 "[--solo a,b] [--raw] [--log]\n"
                 "       render_song <module.hsc> --levels [--seconds N] [--window S]\n");
    return 2;
  }
  double seconds = 180.0;
  double window_s = 4.0;
  std::array<bool, kChannels> silenced{};
  bool raw = false;
  bool log = false;
  const bool levels = std::string(argv[2]) == "--levels";
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--window" && i + 1 < argc && levels) {
      window_s = std::atof(argv[++i]);
    } else if (arg == "--mute" && i + 1 < argc) {
      silenced = ParseChannelList(argv[++i]);
    } else if (arg == "--solo" && i + 1 < argc) {
      const auto solo = ParseChannelList(argv[++i]);
      for (int c = 0; c < kChannels; ++c) silenced[c] = !solo[c];
    } else if (arg == "--raw") {
      raw = true;
    } else if (arg == "--log") {
      log = true;
    } else {
      std::fprintf(stderr, "render_song: unknown option %s\n", arg.c_str());
      return 2;
    }
  }

  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> module((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  if (module.size() < kOrderOffset + kOrderBytes) {
    std::fprintf(stderr, "render_song: %s is too short for a module\n", argv[1]);
    return 1;
  }
  const auto total_frames = static_cast<std::uint32_t>(seconds * kSampleRate_hz);
  if (levels) {
    if (window_s <= 0.0) {
      std::fprintf(stderr, "render_song: the window must be longer than 0 s\n");
      return 2;
    }
    PrintLevels(module, total_frames, window_s);
    PrintSeam(module);
    return 0;
  }

  std::ofstream out(argv[2], std::ios::binary);
  if (!raw) WriteWavHeader(out, total_frames);
  const long pass_ticks =
      Play(module, silenced, total_frames, log, [&](const short* frames, std::uint32_t count) {
        out.write(reinterpret_cast<const char*>(frames),
                  static_cast<std::streamsize>(count * 2 * sizeof(short)));
      });
  if (pass_ticks > 0)
    std::printf("render_song: one pass of the order list took %ld ticks, %.1f s\n", pass_ticks,
                static_cast<double>(pass_ticks) / kTicksPerSecond);
  out.close();
  if (!out) {
    std::fprintf(stderr, "render_song: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
