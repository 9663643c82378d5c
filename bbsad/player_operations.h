// PlayerOperations: the five calls the intro makes on its music player, apart
// from any player, so the intro and its tests need nothing of the sound code.
#pragma once

#include <cstdint>
#include <span>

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

}  // namespace bbsad
