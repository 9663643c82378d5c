// The fixed texts of the door's screens, as the CP437 bytes that go out:
// written here in UTF-8 and turned into code page 437 at compile time.
#pragma once

#include <string_view>

#include "pc/cp437.h"

namespace dorvane::texts {

using namespace pc::literals;

// Glyphs the frames and shadows are built from.
inline constexpr char kUpperHalf = "▀"_cp437[0];
inline constexpr char kLowerHalf = "▄"_cp437[0];
inline constexpr char kFullBlock = "█"_cp437[0];
inline constexpr char kVertical = "│"_cp437[0];
inline constexpr char kHorizontal = "─"_cp437[0];
inline constexpr char kCross = "┼"_cp437[0];
inline constexpr char kBar = '|';
inline constexpr char kDot = "∙"_cp437[0];

// Home screen.
inline constexpr std::string_view kBanner = "   Zeq-Dorvane V1.3ß - coded by Tomble/Zeq"_cp437;
inline constexpr std::string_view kHelpLine =
    "                 Benutze 2,8 und Return zum auswählen  "_cp437;
inline constexpr std::string_view kCreditsLine =
    "coded by : Tomble/Zeq * Fido: 2:2480/77.13 * Internet:tomble@zeq.example";
inline constexpr std::string_view kGreetingsLine =
    "Greetinx to: Vosk/Zeq, Tavri, Bren, Ulrik, Jorin K.";

// The four menu entries, each 29 characters.
inline constexpr std::string_view kMenuEntries[4] = {
    "-=> 15 letzten Caller     <=-",  // the last callers
    "-=> 15 besten Caller      <=-",  // the top callers
    "-=> gesammte Caller-Liste <=-",  // every user
    "-=> Zeq-Dorvane beenden   <=-",  // quit
};

// List screens.
inline constexpr std::string_view kLastCallersHeader =
    "│Line│LogOn│LogOff│       Name            │         Ort          │Baud │Anrufe│"_cp437;
inline constexpr std::string_view kTopCallersHeader =
    "│  Nr  │           Name                   │           Ort             │Anrufe│"_cp437;
inline constexpr std::string_view kCallerListHeader =
    "│  Nr  │           Name              │           Ort             │DwnLo│Anrufe│"_cp437;
inline constexpr std::string_view kPressAnyKey = ">drücke irgendeine Taste<"_cp437;
inline constexpr std::string_view kPleaseWait = ">Bitte warten<";
inline constexpr std::string_view kPagePrompt =
    "mit beliebige Taste weiter oder ESC für Ende"_cp437;

static_assert(kBanner.size() == 42);
static_assert(kHelpLine.size() == 55);
static_assert(kCreditsLine.size() <= 79);
static_assert(kLastCallersHeader.size() == 79);
static_assert(kTopCallersHeader.size() == 78);
static_assert(kCallerListHeader.size() == 79);
static_assert(kPressAnyKey.size() == 25);
static_assert(kPagePrompt.size() == 44);

}  // namespace dorvane::texts
