// The music player on a machine with no sound device: Init still takes its
// 30 ms, and every operation goes on silently, printing nothing.
#include "bbsad/music_player.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"

namespace bbsad {
namespace {

TEST(MusicPlayerWithoutSound, RunsItsFiveOperationsSilentlyAndInitTakes30Ms) {
  // A driver name that names none: the sound system cannot start.
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "no-such-driver", 1), 0);
  pc::ResetPc();
  pc::VirtualClock clock;
  pc::UseClock(&clock);
  const std::array<std::uint8_t, 2739> song{};
  MusicPlayer player;

  ::testing::internal::CaptureStderr();
  player.Init();
  const std::vector<pc::Ms> after_init = clock.sleeps();
  player.SetSong(song);
  player.Start();
  player.FadeOut();
  player.Done();
  player.Done();  // the end of the program releases it once more
  const std::string printed = ::testing::internal::GetCapturedStderr();

  pc::ResetPc();
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(after_init, std::vector<pc::Ms>{30}) << "Init returns only after a further 30 ms";
  EXPECT_EQ(clock.Now(), 30u) << "no other operation waits";
  EXPECT_EQ(printed, "") << "a missing sound device puts nothing on the screen";
}

}  // namespace
}  // namespace bbsad
