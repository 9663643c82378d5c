// SongEngine: the sound-system-free heart of the music player. It plays an
// HSC module from memory through the fading chip wrapper onto an FM chip and
// advances it by the timer tick counted in samples.
#pragma once

#include <adplug/hsc.h>
#include <binstr.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bbsad/fading_opl.h"
#include "bbsad/tick_counter.h"

namespace bbsad {

inline constexpr int kSampleRate_hz = 44100;

// Hands the module bytes to the player, which reads its modules through a
// named stream. The stream lives in place; the bytes are not copied here.
class SongBytes final : public CFileProvider {
 public:
  void Attach(std::span<const std::uint8_t> bytes) { bytes_ = bytes; }
  binistream* open(std::string name) const override;
  void close(binistream* stream) const override;

 private:
  std::span<const std::uint8_t> bytes_{};
  mutable std::optional<binisstream> stream_{};
};

class SongEngine {
 public:
  // chip makes the sound: 16-bit stereo frames at kSampleRate_hz.
  explicit SongEngine(Copl& chip) : fader_(chip), player_(&fader_) {}

  // Reads the module; false when the player does not take it (then the song stays silent).
  bool Load(std::span<const std::uint8_t> song);
  // The first tick plays with the next sample rendered.
  void Start();
  // From the next tick on, one step quieter a tick.
  void FadeOut();
  // Clears the chip's registers; from now on only silence.
  void Stop();

  // Fills frames stereo frames, running every tick that falls among them.
  void Render(std::int16_t* out, int frames);

  std::uint64_t ticks() const { return ticks_; }
  int attenuation() const { return fader_.attenuation(); }

 private:
  void Tick();

  FadingOpl fader_;
  SongBytes bytes_;
  ChscPlayer player_;
  TickCounter clock_{kSampleRate_hz};
  std::uint64_t ticks_ = 0;
  bool loaded_ = false;
  bool playing_ = false;
  bool fading_ = false;
};

}  // namespace bbsad
