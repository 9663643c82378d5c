// The intro's music player: the one player that plays the song through an
// emulated FM chip into the PC's sound device.
#pragma once

#include <adplug/nemuopl.h>

#include <cstdint>
#include <optional>
#include <span>

#include "bbsad/player_operations.h"
#include "bbsad/song_engine.h"
#include "pc/sound_device.h"

namespace bbsad {

// The sound device's call for samples takes the place of the timer
// interrupt: the player renders the chip and runs the song's ticks as the
// samples pass. Without a sound device every operation still does its part,
// silently.
class MusicPlayer final : public PlayerOperations, private pc::SampleSource {
 public:
  void Init() override;
  void SetSong(std::span<const std::uint8_t> song) override;
  void Start() override;
  void FadeOut() override;
  // Safe to call again, and before Init; afterwards the player is as before
  // its first Init.
  void Done() override;

 private:
  // The emulated chip and the engine that plays on it, while a device is open.
  struct Sound {
    explicit Sound(int sample_rate_hz) : chip(sample_rate_hz), engine(chip) {}
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    CNemuopl chip;
    SongEngine engine;
  };

  // On the sound device's thread.
  void Render(std::int16_t* out, int frames) override;

  std::optional<Sound> sound_{};
  std::span<const std::uint8_t> song_{};  // the module's address, as SetSong gave it
};

// The intro's one player, in static storage for the whole run.
extern MusicPlayer IntroMusicPlayer;

}  // namespace bbsad
