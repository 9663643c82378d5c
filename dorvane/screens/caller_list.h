// The full caller list: every listed user of USERS.BBS, 15 to a page.
#pragma once

namespace dorvane {

// Draws the users while it reads them; ESC at a page prompt stops the drawing.
void ShowCallerList();

}  // namespace dorvane
