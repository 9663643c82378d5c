// The intro's driver: the start-up, the message script as a table of steps,
// and the exit sequence that an ESC read by a running effect starts.
#include "bbsad/intro.h"

#include <array>
#include <string_view>

#include "bbsad/assets.h"
#include "bbsad/music_player.h"
#include "bbsad/text_effects.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"
#include "pc/program.h"
#include "pc/text_screen.h"

namespace bbsad {

namespace {

PlayerOperations& Player() {
  return Intro.player ? *Intro.player : IntroMusicPlayer;
}

enum class Effect : std::uint8_t { kFade, kLetters, kWait };

struct ScriptStep {
  Effect effect = Effect::kWait;
  std::string_view text{};
  std::uint8_t column = 0;
  std::uint8_t row = 0;
  std::uint16_t delay_ms = 0;  // FadeText's step delay, or the plain wait
  bool vanish = false;         // FadeText: back out to black instead of the blink
  bool right_to_left = false;  // LetterText
  bool appear = false;         // LetterText: light up instead of flicker out
};

constexpr bool kVanish = true;
constexpr bool kStayWhite = false;
constexpr bool kRightToLeft = true;
constexpr bool kLeftToRight = false;
constexpr bool kAppear = true;
constexpr bool kDisappear = false;
constexpr bool kPoll = true;
constexpr bool kNoPoll = false;
constexpr std::uint16_t kFadeStepMs = 250;

constexpr ScriptStep Fade(std::string_view text, std::uint8_t column, std::uint8_t row,
                          bool vanish) {
  return {.effect = Effect::kFade,
          .text = text,
          .column = column,
          .row = row,
          .delay_ms = kFadeStepMs,
          .vanish = vanish};
}
constexpr ScriptStep Letters(std::string_view text, std::uint8_t column, std::uint8_t row,
                             bool right_to_left, bool appear) {
  return {.effect = Effect::kLetters,
          .text = text,
          .column = column,
          .row = row,
          .right_to_left = right_to_left,
          .appear = appear};
}
constexpr ScriptStep Pause(std::uint16_t ms) {
  return {.effect = Effect::kWait, .delay_ms = ms};
}

// The messages play on the picture's two blank rows. Every fade polls the
// keyboard, as every letter step does; the plain pauses do not.
constexpr std::uint8_t kUpperRow = 23;
constexpr std::uint8_t kLowerRow = 24;
constexpr std::array<ScriptStep, 31> kMessageScript = {
    Fade(" call TR-Wulm // +99-1234-56789 ", 24, kUpperRow, kStayWhite),
    Fade("  2.4-28.8k  // 22h till 14h online ", 21, kLowerRow, kStayWhite),
    Pause(200),
    Letters(" call TR-Wulm // +99-1234-56789 ", 24, kUpperRow, kRightToLeft, kDisappear),
    Letters("  2.4-28.8k  // 22h till 14h online ", 21, kLowerRow, kLeftToRight, kDisappear),
    Fade("call for:", 11, kUpperRow, kStayWhite),
    Fade("Demos", 22, kLowerRow, kStayWhite),
    Fade("DoomStuff", 31, kUpperRow, kStayWhite),
    Fade("BBS-Tools", 43, kLowerRow, kStayWhite),
    Fade("Shareware Games", 55, kUpperRow, kStayWhite),
    Pause(1000),
    // A semicolon where the fade wrote a colon: it flickers once as the text goes.
    Letters("call for;", 11, kUpperRow, kLeftToRight, kDisappear),
    Letters("Demos", 22, kLowerRow, kLeftToRight, kDisappear),
    Letters("DoomStuff", 31, kUpperRow, kLeftToRight, kDisappear),
    Letters("BBS-Tools", 43, kLowerRow, kLeftToRight, kDisappear),
    Letters("Shareware Games", 55, kUpperRow, kLeftToRight, kDisappear),
    Pause(1000),
    Letters("Zequendar WHQ", 27, kUpperRow, kLeftToRight, kAppear),
    Fade("Sysop: Tomble of Zeq", 27, kLowerRow, kVanish),
    Letters("Zequendar WHQ", 27, kUpperRow, kLeftToRight, kDisappear),
    Pause(1000),
    Letters("Credits:", 5, kUpperRow, kLeftToRight, kAppear),
    Letters("Greets:", 5, kLowerRow, kLeftToRight, kAppear),
    Fade("Vosk/Zeq    -- Code", 18, kUpperRow, kVanish),
    Fade("Gorb    Plimb    Jorin K", 18, kLowerRow, kVanish),
    Fade("Tomble/Zeq  -- ANSi", 18, kUpperRow, kVanish),
    Fade("Ulrik Quandrel  &  All the others we know", 18, kLowerRow, kVanish),
    Fade("Player by Nib Tarrow & Gullam   Song by Orvel Software", 18, kUpperRow, kVanish),
    Letters("Credits:", 5, kUpperRow, kLeftToRight, kDisappear),
    Letters("Greets:", 5, kLowerRow, kLeftToRight, kDisappear),
    Pause(2000),
};

// The two rows of the CALL NOW banner.
constexpr std::string_view kBannerTop = "!!!! .-. .-. .  .    . .  _  .  .  !!!!";
constexpr std::string_view kBannerBottom = "!!!! |_. |-| |_ |_   |\\| |_| |/\\|  !!!!";
static_assert(kBannerTop.size() == 39 && kBannerBottom.size() == 39);
constexpr std::uint8_t kBannerColumn = 21;
constexpr std::uint16_t kBannerStepMs = 100;
constexpr std::uint16_t kFadeOutMs = 4000;  // the 63 ticks of the fade end within it
constexpr std::uint16_t kBannerShownMs = 2000;

Outcome RunStep(const ScriptStep& step) {
  switch (step.effect) {
    case Effect::kFade:
      return FadeText(step.text, step.column, step.row, step.delay_ms, step.vanish, kPoll);
    case Effect::kLetters:
      return LetterText(step.text, step.column, step.row, step.right_to_left, step.appear);
    case Effect::kWait:
      break;
  }
  WaitMs(step.delay_ms);
  return Outcome::kFinished;
}

}  // namespace

IntroState Intro;

void UsePlayer(PlayerOperations* player) {
  Intro.player = player;
}

void ResetIntro() {
  // The real player may hold the sound device and the song's address.
  IntroMusicPlayer.Done();
  Intro = IntroState{};
}

void HideCursor() {
  Intro.SavedCursorShape = pc::GetCursorShape();
  pc::SetCursorShape(pc::kHiddenCursorShape);
}

void RestoreCursor() {
  pc::SetCursorShape(Intro.SavedCursorShape);
}

void SetupIntro() {
  // The console's colours are those it found under the cursor at program
  // start; the intro never sets a background of its own.
  pc::InitLocalText();
  // Ctrl+Break does nothing from here on; Ctrl+C is an ordinary key.
  pc::SetBreakChecking(false);
  Player().Init();
  Player().SetSong(IntroSong);
  Player().Start();
  pc::SetVideoMode3();
  HideCursor();  // saves the shape mode 3 has just set
  pc::CopyToVideoMemory(IntroPicture.data(), IntroPicture.size());
}

void PlayScript() {
  // The exit starts with the screen as the effect left it when it read ESC.
  for (const ScriptStep& step : kMessageScript)
    if (RunStep(step) == Outcome::kEscPressed) ExitIntro();
}

void IntroMain() {
  SetupIntro();
  for (;;) PlayScript();
}

void ExitIntro() {
  pc::GotoXY(1, kUpperRow);
  pc::ClrEol();
  pc::Write("\n\r");
  pc::ClrEol();
  Player().FadeOut();
  WaitMs(kFadeOutMs);
  Player().Done();
  // No polling here: a second ESC cannot start the exit again.
  (void)FadeText(kBannerTop, kBannerColumn, kUpperRow, kBannerStepMs, kStayWhite, kNoPoll);
  (void)FadeText(kBannerBottom, kBannerColumn, kLowerRow, kBannerStepMs, kStayWhite, kNoPoll);
  WaitMs(kBannerShownMs);
  pc::ClrScr();
  RestoreCursor();
  // Nothing typed during the intro may reach the shell.
  while (pc::KeyPressed()) (void)pc::ReadKey();
  pc::Terminate(0);
}

}  // namespace bbsad
