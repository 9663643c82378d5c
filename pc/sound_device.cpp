// The sound device on SDL audio: the sound system brought up and down, its
// device opened in the program's format and its callback handed to the
// source, with SDL's own messages and those of the system's sound libraries
// kept off the screen.
#include "pc/sound_device.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace pc {

namespace {

// How far the sound system has come up; CloseSound puts a fresh one in place.
struct SoundState {
  bool up = false;
  SDL_AudioDeviceID device = 0;  // 0: no sound device
  int frame_bytes = 0;
};
SoundState g_sound;

// The program's screen is the terminal: SDL must never write to it.
void DiscardLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA and the sound servers' client libraries report a missing card on
// stderr, which is the screen too. While SDL opens or closes the device,
// stderr goes to /dev/null.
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

void FillAudio(void* source, std::uint8_t* stream, int bytes) {
  static_cast<SampleSource*>(source)->Render(reinterpret_cast<std::int16_t*>(stream),
                                             bytes / g_sound.frame_bytes);
}

}  // namespace

bool OpenSound(const SoundFormat& format, SampleSource& source) {
  if (g_sound.up) return g_sound.device != 0;
  const QuietStderr quiet;
  SDL_LogSetOutputFunction(DiscardLog, nullptr);
  // The program's own signal handling stays as it is.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, format.app_name);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  g_sound.up = true;
  g_sound.frame_bytes = format.channels * static_cast<int>(sizeof(std::int16_t));

  SDL_AudioSpec wanted{};
  wanted.freq = format.rate_hz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(format.channels);
  wanted.samples = static_cast<Uint16>(format.buffer_frames);
  wanted.callback = FillAudio;
  wanted.userdata = &source;
  // No changes allowed: SDL converts to whatever the device takes, so the
  // source always renders this exact format.
  SDL_AudioSpec obtained{};
  g_sound.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  return g_sound.device != 0;
}

bool SoundUp() {
  return g_sound.up;
}

void StartSound() {
  if (g_sound.device != 0) SDL_PauseAudioDevice(g_sound.device, 0);
}

void CloseSound() {
  if (g_sound.up) {
    const QuietStderr quiet;
    if (g_sound.device != 0) SDL_CloseAudioDevice(g_sound.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  g_sound = SoundState{};
}

SoundLock::SoundLock() {
  if (g_sound.device != 0) SDL_LockAudioDevice(g_sound.device);
}

SoundLock::~SoundLock() {
  if (g_sound.device != 0) SDL_UnlockAudioDevice(g_sound.device);
}

}  // namespace pc
