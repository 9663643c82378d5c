// The song engine: module loading from memory, the tick loop over the
// rendered samples, and the fade request acted on tick by tick.
#include "bbsad/song_engine.h"

#include <algorithm>
#include <cstring>

namespace bbsad {

binistream* SongBytes::open(std::string) const {
  // The stream only reads, whatever its constructor's pointer type says.
  stream_.emplace(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
  stream_->setFlag(binio::BigEndian, false);
  return &*stream_;
}

void SongBytes::close(binistream*) const {
  stream_.reset();
}

bool SongEngine::Load(std::span<const std::uint8_t> song) {
  bytes_.Attach(song);
  // The player recognises its modules by the name's extension alone.
  loaded_ = player_.load("intro.hsc", bytes_);
  return loaded_;
}

void SongEngine::Start() {
  playing_ = loaded_;
  clock_ = TickCounter{kSampleRate_hz};
}

void SongEngine::FadeOut() {
  fading_ = true;
}

void SongEngine::Stop() {
  playing_ = false;
  fader_.init();
}

void SongEngine::Tick() {
  ++ticks_;
  if (fading_) fader_.Step();
  // update() reports the end of the song, but the module goes on from its
  // first order by itself: the intro's song loops.
  player_.update();
}

void SongEngine::Render(std::int16_t* out, int frames) {
  if (!playing_) {
    std::memset(out, 0, sizeof(std::int16_t) * 2 * static_cast<std::size_t>(frames));
    return;
  }
  while (frames > 0) {
    if (clock_.Due()) {
      clock_.TakeTick();
      Tick();
      continue;
    }
    const int run = static_cast<int>(std::min<std::int64_t>(frames, clock_.SamplesUntilTick()));
    fader_.update(out, run);
    clock_.Advance(run);
    out += 2 * run;
    frames -= run;
  }
}

}  // namespace bbsad
