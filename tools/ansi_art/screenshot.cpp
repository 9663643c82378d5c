// screenshot: the emulated text screen saved as .BIN pages (character and
// attribute, row by row, 4000 bytes) at chosen moments of a scripted door
// session on a board and of the intro, both run in this process on the
// virtual clock, so every page is the one the programs draw.
//   screenshot <board directory> <output directory> [intro ms]
// Writes door_home.bin, door_last_callers.bin, door_top_callers.bin,
// door_caller_list.bin (the sysop's screen, with a caller on line), the same
// four of the English screens as door_home_en.bin and so on, and intro.bin,
// the intro's screen at the given time (the one the README shows when not
// given).
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "bbsad/intro.h"
#include "bbsad/music_player.h"
#include "dorvane/door.h"
#include "dorvane/settings.h"
#include "dorvane/term/fossil.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/program.h"
#include "pc/text_screen.h"

namespace {

std::string g_out_dir;
bool g_written_all = true;

void SavePage(const std::string& name) {
  const std::string path = g_out_dir + "/" + name + ".bin";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto& page = pc::Screen().page;
  out.write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "screenshot: cannot write %s\n", path.c_str());
    g_written_all = false;
  }
}

// The caller's keys, one a key read of the door; a page is saved first where
// a step names one. After the last step the caller hangs up.
struct Step {
  const char* page;  // saved at this key read, or nullptr
  char key;
};
constexpr Step kDoorScript[] = {
    {"door_home", '\r'},          // Enter on the first entry: the last callers
    {"door_last_callers", ' '},   // any key: home again
    {nullptr, '2'},               // down to the top callers
    {nullptr, '\r'},              //
    {"door_top_callers", ' '},    //
    {nullptr, '2'},               // down to the whole list
    {nullptr, '\r'},              //
    {"door_caller_list", '\x1b'}  // its first page; ESC ends the list
};

// A FOSSIL driver with a caller on line who types the script, taking every
// byte the door sends.
class ScriptedCaller final : public dorvane::Int14Handler {
 public:
  // Each page's name ends in the suffix ("" or "_en").
  explicit ScriptedCaller(std::string suffix) : suffix_(std::move(suffix)) {}
  void Int14(dorvane::Registers& regs) override {
    switch (regs.ah()) {
      case dorvane::kFossilInitialise:
        regs.ax = dorvane::kFossilSignature;
        return;
      case dorvane::kFossilSetRate:
      case dorvane::kFossilStatus:
        regs.ax = static_cast<std::uint16_t>((on_line_ ? dorvane::kStatusCarrier : 0) |
                                             dorvane::kStatusTransmitEmpty |
                                             dorvane::kStatusTransmitRoom);
        return;
      case dorvane::kFossilWriteBlock:
        regs.ax = regs.cx;
        return;
      case dorvane::kFossilReceiveWait:
        if (next_ == std::size(kDoorScript)) {
          on_line_ = false;
          regs.ax = 0x8000;  // nothing came: the caller has gone
          return;
        }
        if (kDoorScript[next_].page) SavePage(kDoorScript[next_].page + suffix_);
        regs.ax = static_cast<std::uint8_t>(kDoorScript[next_++].key);
        return;
      default:
        return;
    }
  }
  bool done() const { return next_ == std::size(kDoorScript); }

 private:
  std::string suffix_;
  std::size_t next_ = 0;
  bool on_line_ = true;
};

// The scripted session in a language ("de" or "en", as DORVANE_LANGUAGE).
bool ShootDoor(const char* board_dir, std::string_view language, const std::string& suffix) {
  pc::ResetPc();
  dorvane::ResetDoor();
  if (!dorvane::SetUpLanguage(language)) return false;
  pc::VirtualClock clock;
  pc::UseClock(&clock);
  ScriptedCaller caller(suffix);
  dorvane::SetInt14Handler(&caller);
  setenv("RA", board_dir, 1);
  try {
    dorvane::DoorMain("1 38400");
  } catch (const pc::ProgramEnd& end) {
    if (end.code != 0) std::fprintf(stderr, "screenshot: the door ended with %d\n", end.code);
  } catch (const pc::VirtualClock::Stalled&) {
  }
  dorvane::ResetDoor();
  pc::ResetPc();
  if (!caller.done()) std::fprintf(stderr, "screenshot: the door left before the script's end\n");
  return caller.done();
}

// A player without sound: the intro's timing is its own, not the song's.
class SilentPlayer final : public bbsad::PlayerOperations {
 public:
  void Init() override {}
  void SetSong(std::span<const std::uint8_t>) override {}
  void Start() override {}
  void FadeOut() override {}
  void Done() override {}
};

// The moment of the README's intro page: two messages stand in full.
constexpr pc::Ms kIntroShotMs = 3500;
struct Shot {};

bool ShootIntro(pc::Ms at_ms) {
  pc::ResetPc();
  pc::VirtualClock clock;
  pc::UseClock(&clock);
  SilentPlayer player;
  bbsad::UsePlayer(&player);
  clock.At(at_ms, [] {
    SavePage("intro");
    throw Shot{};
  });
  bool shot = false;
  try {
    bbsad::IntroMain();
  } catch (const Shot&) {
    shot = true;
  } catch (const pc::ProgramEnd&) {
  } catch (const pc::VirtualClock::Stalled&) {
  }
  bbsad::UsePlayer(nullptr);
  pc::ResetPc();
  return shot;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: screenshot <board directory> <output directory> [intro ms]\n");
    return 2;
  }
  g_out_dir = argv[2];
  const bool door = ShootDoor(argv[1], "de", "") && ShootDoor(argv[1], "en", "_en");
  const bool intro = ShootIntro(argc == 4 ? std::strtoull(argv[3], nullptr, 10) : kIntroShotMs);
  return door && intro && g_written_all ? 0 : 1;
}
