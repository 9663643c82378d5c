// The intro's music player: the one player that plays the song through an
// emulated FM chip and SDL audio.
#pragma once

#include <adplug/nemuopl.h>

#include <cstdint>
#include <optional>
#include <span>

#include "bbsad/player_operations.h"
#include "bbsad/song_engine.h"

namespace bbsad {

// SDL's audio callback takes the place of the timer interrupt: it renders the
// chip and runs the song's ticks as the samples pass. Without a sound device
// every operation still does its part, silently.
class MusicPlayer final : public PlayerOperations {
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
  // The song's address and how far the sound system has come up; Done puts
  // a fresh one in place. A device is open only while the audio subsystem is.
  struct State {
    std::span<const std::uint8_t> song{};
    std::uint32_t device = 0;  // 0: no sound device
    bool audio_up = false;
  };

  static void FillAudio(void* player, std::uint8_t* stream, int bytes);
  void OpenDevice();

  std::optional<Sound> sound_{};
  State state_{};
};

// The intro's one player, in static storage for the whole run.
extern MusicPlayer IntroMusicPlayer;

}  // namespace bbsad
