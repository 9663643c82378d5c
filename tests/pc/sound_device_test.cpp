// The PC's sound device: without a sound system it opens nothing and prints
// nothing, and every call after it is harmless; on SDL's disk driver the
// source's samples reach the sound system one for one, and only from
// StartSound on.
#include "pc/sound_device.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace pc {
namespace {

constexpr SoundFormat kFormat{44100, 2, 512, "sound-test"};

// Counts up from 1, left and right apart, so that a lost, doubled or
// reordered frame shows, and none of its frames is silence.
class RampSource final : public SampleSource {
 public:
  void Render(std::int16_t* out, int frames) override {
    for (int i = 0; i < frames; ++i) {
      out[2 * i] = static_cast<std::int16_t>(next_);
      out[2 * i + 1] = static_cast<std::int16_t>(-next_);
      ++next_;
    }
    rendered_ += frames;
  }
  int rendered() const { return rendered_; }

 private:
  int next_ = 1;
  std::atomic<int> rendered_{0};
};

TEST(SoundDevice, WithoutASoundSystemNothingOpensAndNothingIsPrinted) {
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "no-such-driver", 1), 0);
  RampSource source;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(OpenSound(kFormat, source));
  EXPECT_FALSE(SoundUp());
  StartSound();
  { const SoundLock lock; }
  CloseSound();
  CloseSound();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(printed, "");
  EXPECT_EQ(source.rendered(), 0);
}

TEST(SoundDeviceOnDisk, TheSourcesSamplesReachTheSoundSystemOneForOne) {
  const std::string file = ::testing::TempDir() + "sound-device-test.raw";
  std::remove(file.c_str());
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "disk", 1), 0);
  ASSERT_EQ(setenv("SDL_DISKAUDIOFILE", file.c_str(), 1), 0);
  ASSERT_EQ(setenv("SDL_DISKAUDIODELAY", "0", 1), 0);
  RampSource source;
  ASSERT_TRUE(OpenSound(kFormat, source));
  EXPECT_TRUE(SoundUp());
  EXPECT_TRUE(OpenSound(kFormat, source)) << "once up, a second call does nothing";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(source.rendered(), 0) << "paused until started";
  StartSound();
  // The driver writes as fast as it is asked: a few buffers take moments.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (source.rendered() < 8 * kFormat.buffer_frames &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  CloseSound();
  EXPECT_FALSE(SoundUp());
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");

  const int rendered = source.rendered();
  ASSERT_GE(rendered, 8 * kFormat.buffer_frames);
  std::ifstream in(file, std::ios::binary);
  std::vector<std::int16_t> samples;
  for (std::int16_t sample; in.read(reinterpret_cast<char*>(&sample), sizeof sample);)
    samples.push_back(sample);
  std::remove(file.c_str());
  // Paused, the device plays silence; then every frame rendered, in order;
  // closing, it may play silence once more.
  ASSERT_GE(samples.size(), static_cast<std::size_t>(rendered) * 2);
  std::size_t silent = 0;
  while (silent < samples.size() / 2 && (samples[2 * silent] | samples[2 * silent + 1]) == 0)
    ++silent;
  EXPECT_EQ(silent % kFormat.buffer_frames, 0u) << "whole buffers of silence";
  ASSERT_LE(silent + static_cast<std::size_t>(rendered), samples.size() / 2);
  for (int frame = 0; frame < rendered; ++frame) {
    const std::size_t at = 2 * (silent + static_cast<std::size_t>(frame));
    ASSERT_EQ(samples[at], static_cast<std::int16_t>(frame + 1)) << "frame " << frame;
    ASSERT_EQ(samples[at + 1], static_cast<std::int16_t>(-(frame + 1))) << "frame " << frame;
  }
  for (std::size_t frame = silent + static_cast<std::size_t>(rendered); frame < samples.size() / 2;
       ++frame)
    ASSERT_EQ(samples[2 * frame] | samples[2 * frame + 1], 0) << "after the last, frame " << frame;
}

}  // namespace
}  // namespace pc
