// render_song: plays an HSC module through AdPlug's player on the Nuked OPL3 emulator and writes
// the sound to a WAV file, so the song can be listened to or looked at as a spectrogram.
//   render_song <module.hsc> <out.wav> [--seconds N] [--mute 0,6] [--solo 3] [--raw] [--log]
// --mute / --solo silence channels by masking their key-on bit; --raw writes bare S16LE stereo;
// --log prints, for every order position played, the notes started on each channel.
#include <adplug/hsc.h>
#include <adplug/nemuopl.h>
#include <binstr.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: render_song <module.hsc> <out.wav> [--seconds N] [--mute a,b] "
                 "[--solo a,b] [--raw] [--log]\n");
    return 2;
  }
  double seconds = 180.0;
  std::array<bool, kChannels> silenced{};
  bool raw = false;
  bool log = false;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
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
  std::vector<std::uint8_t> module((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (module.size() < kOrderOffset + kOrderBytes) {
    std::fprintf(stderr, "render_song: %s is too short for a module\n", argv[1]);
    return 1;
  }
  CNemuopl chip(kSampleRate_hz);
  ChannelGate gate(chip, silenced);
  ChscPlayer player(&gate);
  if (!player.load("song.hsc", MemoryProvider(module))) {
    std::fprintf(stderr, "render_song: the player refused %s\n", argv[1]);
    return 1;
  }

  std::ofstream out(argv[2], std::ios::binary);
  const auto total_frames = static_cast<std::uint32_t>(seconds * kSampleRate_hz);
  if (!raw) WriteWavHeader(out, total_frames);

  const double frames_per_tick = kSampleRate_hz / kTicksPerSecond;
  double frames_owed = 0.0;
  std::uint32_t frames_done = 0;
  std::vector<short> buffer;
  long tick = 0;
  int shown_order = -1;
  long order_start_tick = 0;
  std::array<long, kChannels> order_notes{};
  bool first_pass = true;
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
    if (!player.update() && first_pass) {
      first_pass = false;
      std::printf("render_song: one pass of the order list took %ld ticks, %.1f s\n", tick,
                  static_cast<double>(tick) / kTicksPerSecond);
    }
    ++tick;
    const auto counts = gate.TakeKeyOns();
    for (int c = 0; c < kChannels; ++c) order_notes[c] += counts[c];

    frames_owed += frames_per_tick;
    auto frames = static_cast<std::uint32_t>(frames_owed);
    frames_owed -= frames;
    if (frames > total_frames - frames_done) frames = total_frames - frames_done;
    buffer.resize(frames * 2);
    chip.update(buffer.data(), static_cast<int>(frames));
    out.write(reinterpret_cast<const char*>(buffer.data()),
              static_cast<std::streamsize>(buffer.size() * sizeof(short)));
    frames_done += frames;
  }
  if (log && shown_order >= 0) show(shown_order);
  out.close();
  if (!out) {
    std::fprintf(stderr, "render_song: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
