// The music player on the PC's sound device: the chip and the song engine
// made when a device opens, and its call for samples, which stands in for
// the timer interrupt. Everything that call touches is the song engine, and
// the main flow reaches that only with the device locked.
#include "bbsad/music_player.h"

#include <cstring>

#include "pc/clock.h"

namespace bbsad {

namespace {

constexpr int kChannels = 2;
// About 23 ms a buffer: well under one timer tick of 55 ms.
constexpr int kBufferFrames = 1024;
constexpr std::uint32_t kInitSettleMs = 30;
constexpr pc::SoundFormat kSoundFormat{kSampleRate_hz, kChannels, kBufferFrames, "bbsad"};

}  // namespace

MusicPlayer IntroMusicPlayer;

void MusicPlayer::Render(std::int16_t* out, int frames) {
  if (sound_)
    sound_->engine.Render(out, frames);
  else
    std::memset(out, 0, static_cast<std::size_t>(frames) * kChannels * sizeof(std::int16_t));
}

void MusicPlayer::Init() {
  if (!pc::SoundUp() && pc::OpenSound(kSoundFormat, *this)) sound_.emplace(kSampleRate_hz);
  pc::WaitMs(kInitSettleMs);
}

void MusicPlayer::SetSong(std::span<const std::uint8_t> song) {
  song_ = song;
  if (!sound_) return;
  const pc::SoundLock lock;
  sound_->engine.Load(song_);
}

void MusicPlayer::Start() {
  if (!sound_) return;
  {
    const pc::SoundLock lock;
    sound_->engine.Start();
  }
  pc::StartSound();
}

void MusicPlayer::FadeOut() {
  if (!sound_) return;
  const pc::SoundLock lock;
  sound_->engine.FadeOut();
}

void MusicPlayer::Done() {
  // Closing the device waits for its last call for samples and stops it for good.
  pc::CloseSound();
  if (sound_) sound_->engine.Stop();
  sound_.reset();
  song_ = {};
}

}  // namespace bbsad
