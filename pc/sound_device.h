// The PC's sound: one output of 16-bit frames at a fixed rate to the host's
// sound system (SDL audio), filled by a source that the device calls on its
// own thread whenever it needs the next buffer, as a sound card's interrupt
// asks for the next block. A library of its own (pc_sound), since only the
// intro has sound: the door links nothing of the host's sound system.
#pragma once

#include <cstdint>

namespace pc {

// What makes the sound. Render runs on the sound thread, never at the same
// time as a SoundLock's scope.
class SampleSource {
 public:
  // Fills frames frames of interleaved 16-bit samples, one for each channel.
  virtual void Render(std::int16_t* out, int frames) = 0;

 protected:
  ~SampleSource() = default;
};

struct SoundFormat {
  int rate_hz;
  int channels;
  int buffer_frames;     // how much the device asks for at a time
  const char* app_name;  // how the sound server names the program's stream
};

// Brings the host's sound system up and opens its device for the format
// given, exactly, SDL converting to whatever the device takes; the device is
// paused until StartSound. Nothing is printed, whatever fails. True when a
// device opened; false when there is none, and then everything below does
// nothing and the program runs silent. Once up, the system stays up (with a
// device or without) until CloseSound, and a second call does nothing.
bool OpenSound(const SoundFormat& format, SampleSource& source);
// Whether OpenSound has run since the last CloseSound.
bool SoundUp();
// The source is called from now on.
void StartSound();
// Closes the device, which waits for the source's last call and stops it for
// good, and takes the sound system down. Safe to call again, and before OpenSound.
void CloseSound();

// While one lives, the source is not called: the main flow's changes to what
// it renders are whole when it is called next.
class SoundLock {
 public:
  SoundLock();
  ~SoundLock();
  SoundLock(const SoundLock&) = delete;
  SoundLock& operator=(const SoundLock&) = delete;
};

}  // namespace pc
