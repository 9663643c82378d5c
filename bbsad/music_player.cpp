// The music player on SDL audio: device set-up and release, and the audio
// callback that stands in for the timer interrupt. Everything the callback
// touches is the song engine, and the main flow reaches that only with the
// device locked.
#include "bbsad/music_player.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "pc/clock.h"

namespace bbsad {

namespace {

constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * sizeof(std::int16_t);
// About 23 ms a buffer: well under one timer tick of 55 ms.
constexpr Uint16 kBufferFrames = 1024;
constexpr std::uint32_t kInitSettleMs = 30;

// The intro's screen is the terminal: SDL must never write to it.
void DiscardLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA and the sound servers' client libraries report a missing card on
// stderr, which is the intro's screen too. While SDL opens or closes the
// device, stderr goes to /dev/null.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    saved_fd_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_fd_ >= 0) dup2(null_fd, STDERR_FILENO);
    close(null_fd);
  }
  ~QuietStderr() {
    if (saved_fd_ < 0) return;
    std::fflush(stderr);
    dup2(saved_fd_, STDERR_FILENO);
    close(saved_fd_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_fd_ = -1;
};

}  // namespace

MusicPlayer IntroMusicPlayer;

void MusicPlayer::FillAudio(void* player, std::uint8_t* stream, int bytes) {
  auto& self = *static_cast<MusicPlayer*>(player);
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  const int frames = bytes / kFrameBytes;
  if (self.sound_)
    self.sound_->engine.Render(out, frames);
  else
    std::memset(stream, 0, static_cast<std::size_t>(bytes));
}

void MusicPlayer::OpenDevice() {
  const QuietStderr quiet;
  SDL_LogSetOutputFunction(DiscardLog, nullptr);
  // The program's own signal handling stays as it is.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "bbsad");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  state_.audio_up = true;

  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRate_hz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = kChannels;
  wanted.samples = kBufferFrames;
  wanted.callback = FillAudio;
  wanted.userdata = this;
  // No changes allowed: SDL converts to whatever the device takes, so the
  // callback always renders this exact format.
  SDL_AudioSpec obtained{};
  state_.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (state_.device == 0) return;
  sound_.emplace(kSampleRate_hz);
}

void MusicPlayer::Init() {
  if (!state_.audio_up) OpenDevice();
  pc::WaitMs(kInitSettleMs);
}

void MusicPlayer::SetSong(std::span<const std::uint8_t> song) {
  state_.song = song;
  if (!sound_) return;
  SDL_LockAudioDevice(state_.device);
  sound_->engine.Load(state_.song);
  SDL_UnlockAudioDevice(state_.device);
}

void MusicPlayer::Start() {
  if (!sound_) return;
  SDL_LockAudioDevice(state_.device);
  sound_->engine.Start();
  SDL_UnlockAudioDevice(state_.device);
  SDL_PauseAudioDevice(state_.device, 0);
}

void MusicPlayer::FadeOut() {
  if (!sound_) return;
  SDL_LockAudioDevice(state_.device);
  sound_->engine.FadeOut();
  SDL_UnlockAudioDevice(state_.device);
}

void MusicPlayer::Done() {
  // Never opened, or released already, when the subsystem is down.
  if (state_.audio_up) {
    const QuietStderr quiet;
    // Closing the device waits for the callback to finish and stops it for good.
    if (state_.device != 0) SDL_CloseAudioDevice(state_.device);
    if (sound_) sound_->engine.Stop();
    sound_.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  state_ = State{};
}

}  // namespace bbsad
