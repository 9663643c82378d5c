// The main menu's key loop over the home screen: 2 and 8 (or the cursor
// keys) move the highlight, Enter starts the list or leaves the menu, and a
// caller gone quiet at any prompt leaves it too.
#include "dorvane/screens/menu.h"

#include "dorvane/ra/board_files.h"
#include "dorvane/run.h"
#include "dorvane/screens/caller_list.h"
#include "dorvane/screens/home_screen.h"
#include "dorvane/screens/last_callers.h"
#include "dorvane/screens/top_callers.h"
#include "dorvane/term/fossil.h"

namespace dorvane {

namespace {

// Keys of the menu, after upper-casing. The local cursor keys arrive as 0
// and then their scan code, which is the code of "H" or "P".
constexpr std::uint8_t kKeyUp = '8';
constexpr std::uint8_t kKeyUpLetter = 'H';  // also the scan code of cursor-up
constexpr std::uint8_t kKeyDown = '2';
constexpr std::uint8_t kKeyDownLetter = 'P';  // also the scan code of cursor-down
constexpr std::uint8_t kKeyEnter = 13;

std::uint8_t UpperCase(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

void StartEntry() {
  switch (Menu.MenuChoice) {
    case 1:
      NoteScreen(SessionScreen::kLastCallers);
      ShowLastCallers();
      return;
    case 2:
      NoteScreen(SessionScreen::kTopCallers);
      ShowTopCallers();
      return;
    case 3:
      NoteScreen(SessionScreen::kCallerList);
      ShowCallerList();
      return;
    case 4:
      Door.Session.end = SessionEnd::kQuit;
      Menu.QuitFlag = 1;
      return;
    default:
      return;
  }
}

}  // namespace

void RunMenu() {
  DrawMenu(+1);
  try {
    do {
      switch (UpperCase(GetKey())) {
        case kKeyUp:
        case kKeyUpLetter:
          DrawMenu(-1);
          break;
        case kKeyDown:
        case kKeyDownLetter:
          DrawMenu(+1);
          break;
        case kKeyEnter:
          StartEntry();
          break;
        default:
          break;  // ESC too: the menu is left only through its last entry
      }
    } while (Menu.QuitFlag == 0);
  } catch (const CallerIdle& idle) {
    // The idle limit passed at the menu or inside a list, or the caller's
    // time is up: the door leaves as through the last entry, and a list
    // that was reading gives its file back.
    Door.Session.end = idle.time_used_up ? SessionEnd::kTimeUp : SessionEnd::kIdle;
    CloseBoardFileLeftOpen();
  }
  Menu.QuitFlag = 0;
}

}  // namespace dorvane
