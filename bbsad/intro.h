// The intro's driver: start-up, the endless message script, the ESC exit
// sequence and the cursor handling around them.
#pragma once

#include <cstdint>

#include "bbsad/player_operations.h"
#include "pc/text_screen.h"

namespace bbsad {

// Everything of the intro that changes as it runs, in one place so that
// ResetIntro puts all of it back at once.
struct IntroState {
  // The cursor shape mode 3 sets, kept while the cursor is hidden.
  std::uint16_t SavedCursorShape = pc::kDefaultCursorShape;
  // The player the intro drives; nullptr: IntroMusicPlayer.
  PlayerOperations* player = nullptr;
};
extern IntroState Intro;

// The player the intro drives; nullptr puts the real one back (tests).
void UsePlayer(PlayerOperations* player);

// The intro as at program start: the saved shape mode 3's, IntroMusicPlayer
// the player, and that player released, holding no song.
void ResetIntro();

void HideCursor();
void RestoreCursor();

// Music started, mode 3, cursor hidden, picture shown.
void SetupIntro();
// One pass of the message script; an ESC that an effect reads ends the intro
// there (ExitIntro).
void PlayScript();
// The start-up and then the script without end; leaves only through ExitIntro.
[[noreturn]] void IntroMain();
// Fades the song out, blinks the CALL NOW banner, clears the screen and ends
// the program with exit code 0.
[[noreturn]] void ExitIntro();

}  // namespace bbsad
