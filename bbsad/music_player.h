// The intro's music player: the five operations the intro makes on it, and
// the one player that plays the song through an emulated FM chip and SDL audio.
#pragma once

#include <adplug/nemuopl.h>

#include <cstdint>
#include <optional>
#include <span>

#include "bbsad/song_engine.h"

namespace bbsad {

// What the intro needs of a player, each call made once and in this order.
// The intro reaches its player only through these, so a test can put a
// recorder in the player's place.
class PlayerOperations {
 public:
  // No song, not playing; the sound device has been looked for. Returns 30 ms later.
  virtual void Init() = 0;
  // Keeps the module's address; the bytes stay the caller's and must outlive the player.
  virtual void SetSong(std::span<const std::uint8_t> song) = 0;
  // Playing from now on by itself, the song looping at its end.
  virtual void Start() = 0;
  // One step quieter a tick, 63 steps, then silent until Done.
  virtual void FadeOut() = 0;
  // Stops the sound for good and clears the chip, so no note goes on sounding.
  virtual void Done() = 0;

 protected:
  ~PlayerOperations() = default;
};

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
