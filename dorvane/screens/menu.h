// The main menu's key loop: moves the highlight and starts the entry chosen.
#pragma once

namespace dorvane {

// Draws the menu with its first move and reads keys until the last entry
// is chosen; each list started from it ends on the home screen again. A
// caller who sends nothing for the idle limit, at the menu or in a list,
// ends it as the last entry does.
void RunMenu();

}  // namespace dorvane
