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
  // Safe to call again, and before Init.
  void Done() override;

 private:
  static void FillAudio(void* player, std::uint8_t* stream, int bytes);
  void OpenDevice();

  std::optional<CNemuopl> chip_{};
  std::optional<SongEngine> engine_{};
  std::span<const std::uint8_t> song_{};
  std::uint32_t device_ = 0;  // 0: no sound device
  bool audio_up_ = false;
};

// The intro's one player, in static storage for the whole run.
extern MusicPlayer IntroMusicPlayer;

}  // namespace bbsad
