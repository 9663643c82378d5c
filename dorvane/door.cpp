// The door's main routine: the command line, the usage screen, the start-up
// steps in their order, and the exit sequence after the menu.
#include "dorvane/door.h"

#include "dorvane/ra/board_files.h"
#include "dorvane/run.h"
#include "dorvane/screens/farewell.h"
#include "dorvane/screens/home_screen.h"
#include "dorvane/screens/last_callers.h"
#include "dorvane/screens/menu.h"
#include "dorvane/screens/status_lines.h"
#include "dorvane/screens/texts.h"
#include "dorvane/screens/top_callers.h"
#include "dorvane/session_log.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/line.h"
#include "dorvane/term/output.h"
#include "pc/colours.h"
#include "pc/cp437.h"
#include "pc/environment.h"
#include "pc/local_text.h"
#include "pc/plain_text.h"
#include "pc/program.h"
#include "pc/text_screen.h"

namespace dorvane {

using namespace pc::literals;

namespace {

// One row of the usage screen. The text is a view, so it has to point at storage that outlives the
// table, which string literals do.
struct UsageLine {
  pc::Colour colour;
  std::string_view text;
};

// The usage screen, one entry per line, each written with a line end.
using UsageScreen = std::array<UsageLine, 17>;
// Texts with characters outside ASCII carry the _cp437 suffix; a row without it must stay pure
// ASCII, since nothing converts it here.
constexpr UsageScreen kGermanUsage = {{
    {pc::kLightGrey, ""},
    {pc::kLightGrey, "∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙"_cp437},
    {pc::kLightGrey, ""},
    {pc::kLightGrey, " Zeq-Dorvane V1.3ß - coded by Tomble/Zeq "_cp437},
    {pc::kLightGrey, ""},
    {pc::kLightGrey, " DORVANE.EXE <com> <Baud> [-r]"},
    {pc::kLightGrey, ""},
    {pc::kLightGrey, " <com>  : Comport (bei RA kann auch der Parameter *P verwendet werden"},
    {pc::kLightGrey, " <baud> : kann den Wert 9600, 19200 und 38400 haben"},
    {pc::kLightGrey, "          Bei COMs mit FIFO kann man am besten 38400 nehmen "},
    {pc::kLightGrey, "          sonst sollte man auf 19200 oder 9600 stellen"},
    {pc::kLightGrey, " -r     : wenn dieser Parameter gesetzt ist werden Realnames benutzt"},
    {pc::kLightGrey, ""},
    {pc::kLightGrey, " e.g. DORVANE.EXE 2 38400 -r"},
    {pc::kRed, ""},
    {pc::kRed, " have fun ... "},
    {pc::kRed, ""},
}};
// Keeps the rows in the same order as the German table. The array type fixes the count: an extra
// row does not compile, while a missing one is silently filled with an empty entry at the end.
constexpr UsageScreen kEnglishUsage = {{
    {pc::kLightGrey, ""},
    {pc::kLightGrey, "∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙"_cp437},
    {pc::kLightGrey, ""},
    {pc::kLightGrey, " Zeq-Dorvane V1.3ß - coded by Tomble/Zeq "_cp437},
    {pc::kLightGrey, ""},
    {pc::kLightGrey, " DORVANE.EXE <com> <Baud> [-r]"},
    {pc::kLightGrey, ""},
    {pc::kLightGrey, " <com>  : com port (with RA the parameter *P does as well)"},
    {pc::kLightGrey, " <baud> : may be 9600, 19200 or 38400"},
    {pc::kLightGrey, "          on COM ports with a FIFO 38400 is best, "},
    {pc::kLightGrey, "          else set it to 19200 or 9600"},
    {pc::kLightGrey, " -r     : with this parameter real names are shown"},
    {pc::kLightGrey, ""},
    {pc::kLightGrey, " e.g. DORVANE.EXE 2 38400 -r"},
    {pc::kRed, ""},
    {pc::kRed, " have fun ... "},
    {pc::kRed, ""},
}};

// The farewell: the glint sweeps the text on row 12, letter p in column 15 + p.
constexpr std::string_view kFarewellText = "     Zeq-Dorvane V1.3ß by Tomble/Zeq         "_cp437;
constexpr std::uint16_t kFarewellDelayMs = 25;
constexpr std::uint16_t kFarewellBaseColumn = 15;
constexpr std::uint16_t kFarewellRow = 12;

// The cast keeps bytes from 0x80 up out of the separators: where char is signed they are negative
// and would compare below 0x20. Space, tab and the other control characters do separate.
bool IsSeparator(char ch) {
  return static_cast<unsigned char>(ch) <= 0x20;
}

// Returns 0 to 15, or -1 for any other character, which StrToInt takes as the sign to reject the
// whole text.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

}  // namespace

// Cuts the tail into words at runs of separators. "2 38400 -r" gives args "2", "38400" and "-r"
// with a count of 3; slots without a word keep their initial value.
CommandLine SplitCommandLine(std::string_view tail) {
  CommandLine line;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsSeparator(tail[i])) ++i;
    // Trailing separators end here; without this check they would add an empty word to the count.
    if (i == tail.size()) break;
    const std::size_t start = i;
    while (i < tail.size() && !IsSeparator(tail[i])) ++i;
    // Words beyond the array are dropped but still counted, so count may exceed the number of
    // slots and must not be used as a bound for reading args.
    if (line.count < static_cast<int>(line.args.size()))
      line.args[line.count] = Text(tail.substr(start, i - start));
    ++line.count;
  }
  return line;
}

// Reads optional spaces, a sign, then decimal digits or "$" and hexadecimal ones. Failure is
// reported as 0, which the caller cannot tell from a real zero.
std::int32_t StrToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return 0;  // no digit at all

  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    // One wrong character spoils the whole text: "38400x" gives 0, not 38400, and so does a
    // trailing space.
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so value never comes near the limit of its 64 bits, however long
    // the text is.
    if (value > (hex ? 0xFFFFFFFFull : 2147483647ull)) return 0;
  }
  // A hexadecimal text is a 32-bit pattern: $FFFFFFFF is -1.
  const auto result = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  // Negated in unsigned arithmetic because $80000000 is the most negative number, whose signed
  // negation would overflow; here "-$80000000" simply gives the same number again.
  return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(result)) : result;
}

// Looks only at the third to fifth words, as the first two are port and rate. Slots past the given
// words can be read because they hold their initial value, which matches neither spelling.
bool RealNamesRequested(const CommandLine& line) {
  for (int i = 2; i < 5; ++i)
    if (line.args[i].view() == "-r" || line.args[i].view() == "-R") return true;
  return false;
}

// Takes off a single trailing backslash, so "C:\RA\" becomes "C:\RA".
Text RaDirFrom(std::string_view ra_value) {
  if (!ra_value.empty() && ra_value.back() == '\\') ra_value.remove_suffix(1);
  return Text(ra_value);
}

// Does not come back to its caller: it ends the program with code 0. DoorMain relies on this and
// calls it before the line is opened or the cursor hidden, so there is nothing to undo.
void ShowUsage() {
  // Where no terminal shows the local screen (output into a pipe or a file),
  // the lines also go out as plain text; to standard error when standard
  // output is the caller's line.
  const bool plain = Door.Shown != LocalScreen::kOnTerminal;
  const pc::StandardStream stream = Door.Shown == LocalScreen::kCallerOnStdio
                                        ? pc::StandardStream::kError
                                        : pc::StandardStream::kOutput;
  const UsageScreen& usage =
      Door.Language == ScreenLanguage::kEnglish ? kEnglishUsage : kGermanUsage;
  for (const UsageLine& line : usage) {
    pc::TextColor(line.colour);
    pc::WriteLn(line.text);
    if (plain) pc::WritePlainLine(stream, line.text, {}, pc::LineUrgency::kNotice);
  }
  pc::Terminate(0);
}

// There is one slot for the saved shape, so a second call before RestoreCursor would overwrite the
// shape to return to.
void HideCursor() {
  Door.SavedCursorShape = pc::GetCursorShape();
  pc::SetCursorShape(pc::kHiddenCursorShape);
}

// Valid only after HideCursor has filled the saved shape.
void RestoreCursor() {
  pc::SetCursorShape(Door.SavedCursorShape);
}

int DoorMain(std::string_view command_tail) {
  // Before the first step: the console device and the local screen.
  OpenConOut();
  pc::InitLocalText();
  const CommandLine line = SplitCommandLine(command_tail);
  Door.UseRealNames = RealNamesRequested(line);

  pc::ClrScr();
  if (line.count < 2) ShowUsage();

  // Counted in 32 unsigned bits, so that the most negative number minus one
  // wraps as the 16-bit register does instead of overflowing.
  const auto port =
      static_cast<std::int16_t>(static_cast<std::uint32_t>(StrToInt(line.args[0])) - 1u);
  // Unsigned, because 38400 does not fit in a signed 16-bit number. A rate that cannot be read
  // arrives as 0.
  const auto rate = static_cast<std::uint16_t>(StrToInt(line.args[1]));
  FossilInit(port, rate);
  EndIfNamedLineFailed();
  OutputMode = OutputChannels::kLocalAndCaller;

  const std::string_view ra = pc::GetEnv("RA");
  if (ra.empty()) {
    pc::Write(texts::Texts().ra_not_set);
  } else {
    Door.RaDir = RaDirFrom(ra);
    // Compares the length without the backslash with what was kept: "C:\RA\" counts 5 against 5
    // and is not cut. Calling back() is allowed because ra is not empty in this branch.
    Door.RaDirCut = ra.size() - (ra.back() == '\\' ? 1 : 0) > Door.RaDir.size();
    pc::Write(Door.RaDir);
  }
  // The status lines are drawn in local mode; the caller is added again afterwards only if there
  // is a carrier.
  OutputMode = OutputChannels::kLocalOnly;
  ShowStatusLines();
  if (CarrierDetect()) OutputMode = OutputChannels::kLocalAndCaller;

  ReadConfig();
  HideCursor();
  ClearLastCallers();
  // With more shown calls than slots, a second pass keeps the last ones.
  const std::int32_t accepted = ReadLastCallers(0);
  // The argument is the surplus: with three more accepted calls than slots, the second pass gets
  // 3.
  if (accepted > kLastCallerSlots) ReadLastCallers(accepted - kLastCallerSlots);
  DrawMainFrame();
  Door.Session.peer = LineCallerAddress();
  BeginSession();
  Menu.MenuChoice = 0;
  RunMenu();

  // The exit sequence of the normal end.
  AnsiColor(pc::kWhite, pc::kBlack);
  ClearRows(1, kLastScreenRow);
  // FarewellMarquee is not passed its colours and text; they are set in Marquee beforehand,
  // brightest in the centre.
  Marquee.MarqueeOuterColor = pc::kDarkGrey;
  Marquee.MarqueeInnerColor = pc::kLightGrey;
  Marquee.MarqueeCenterColor = pc::kWhite;
  Marquee.MarqueeText = Text(kFarewellText);
  FarewellMarquee(kFarewellDelayMs, kFarewellBaseColumn, kFarewellRow);
  pc::TextColor(pc::kWhite);
  AnsiColor(pc::kLightGrey, pc::kBlack);
  // Comes after the farewell and the last colour change, which still need the line open; what
  // follows is local screen work.
  FossilDeinit();
  pc::TextBackground(pc::kBlack);
  pc::ClrScr();
  RestoreCursor();
  return 0;
}

// DoorMain does not call this itself. A module that gains state lasting beyond a run needs its
// reset added here, or old values carry over into the next run in the same process.
void ResetDoor() {
  ResetSessionLog();
  ResetRunValues();
  ResetOutput();
  ResetFossil();
  ResetLine();
  ResetBoardFiles();
  ResetStatusLines();
  ResetMenu();
  ClearLastCallers();
  ClearTopCallers();
  ResetFarewell();
}

}  // namespace dorvane
