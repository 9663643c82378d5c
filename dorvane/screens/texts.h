// The fixed texts of the door's screens, as the CP437 bytes that go out:
// written here in UTF-8 and turned into code page 437 at compile time. The
// texts that speak to the caller come in two languages, German (the door's
// own) and English, each of the same width as the field it fills, so that
// the frames, columns and colours are the same in both. The lists' column
// headings are in each list's table of columns, beside their fields.
#pragma once

#include <array>
#include <string_view>

#include "dorvane/run.h"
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

// The same in every language: the title bar, the credits and greetings.
inline constexpr std::string_view kBanner = "   Zeq-Dorvane V1.3ß - coded by Tomble/Zeq"_cp437;
inline constexpr std::string_view kCreditsLine =
    "coded by : Tomble/Zeq * Fido: 2:2480/77.13 * Internet:tomble@zeq.example";
inline constexpr std::string_view kGreetingsLine =
    "Greetinx to: Vosk/Zeq, Tavri, Bren, Ulrik, Jorin K.";

// What the door says in one language.
struct Language {
  std::string_view help_line;                    // the home screen's box, 55 wide
  std::array<std::string_view, 4> menu_entries;  // 29 wide each
  std::string_view press_any_key;                // 25 wide: it covers "please wait"
  std::string_view please_wait;                  // at most 14
  std::string_view page_prompt;                  // 44 wide
  std::string_view ra_not_set;                   // the start-up's two lines without RA
  std::string_view ra_hint;
};

inline constexpr Language kGerman = {
    .help_line = "                 Benutze 2,8 und Return zum auswählen  "_cp437,
    .menu_entries =
        {
            "-=> 15 letzten Caller     <=-",  // the last callers
            "-=> 15 besten Caller      <=-",  // the top callers
            "-=> gesammte Caller-Liste <=-",  // every user
            "-=> Zeq-Dorvane beenden   <=-",  // quit
        },
    .press_any_key = ">drücke irgendeine Taste<"_cp437,
    .please_wait = ">Bitte warten<",
    .page_prompt = "mit beliebige Taste weiter oder ESC für Ende"_cp437,
    .ra_not_set = "Variable RA nicht gesetzt",
    .ra_hint = "Benutzen Sie den Befehl SET RA=<ra pfad>",
};

inline constexpr Language kEnglish = {
    .help_line = "                 Use 2, 8 and Return to choose         ",
    .menu_entries =
        {
            "-=> last 15 callers       <=-",
            "-=> top 15 callers        <=-",
            "-=> whole caller list     <=-",
            "-=> quit Zeq-Dorvane      <=-",
        },
    .press_any_key = ">hit any key to continue<",
    .please_wait = ">Please wait<",
    .page_prompt = "press any key for more or ESC for the end   ",
    .ra_not_set = "Variable RA is not set",
    .ra_hint = "Use the command SET RA=<ra path>",
};

// The door's screens' texts in the language of the run (DORVANE_LANGUAGE).
inline const Language& Texts() {
  return Door.Language == ScreenLanguage::kEnglish ? kEnglish : kGerman;
}

constexpr bool FitsItsFields(const Language& l) {
  bool entries = true;
  for (std::string_view entry : l.menu_entries) entries = entries && entry.size() == 29;
  return entries && l.help_line.size() == 55 && l.press_any_key.size() == 25 &&
         l.please_wait.size() <= 14 && l.page_prompt.size() == 44;
}
static_assert(FitsItsFields(kGerman) && FitsItsFields(kEnglish));
static_assert(kBanner.size() == 42);
static_assert(kCreditsLine.size() <= 79);

}  // namespace dorvane::texts
