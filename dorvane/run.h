// The values of one run of the door: set by the start-up, only read by the
// screens and the board files afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dorvane/text.h"

namespace dorvane {

// What shows the local screen, as the start-up found it. It decides where
// the local screen's few messages (the usage screen, a file error's line)
// also go as plain text, so that a run without a terminal keeps them.
enum class LocalScreen : std::uint8_t {
  // Nothing draws it (output into a pipe or a file, a run under a BBS): the
  // usage screen also goes to standard output and a file error's line to
  // standard error.
  kNotShown,
  // A terminal draws it: standard error gets a file error's line only when
  // it is no terminal.
  kOnTerminal,
  // The caller is on standard input and output, so a terminal there is the
  // caller's: the usage screen goes to standard error, and a file error's
  // line there when it is no terminal.
  kCallerOnStdio,
};

// Where the local screen's messages also go as plain UTF-8 lines on
// standard error: where no terminal shows the local screen, and where
// standard error is not the terminal that does (a log of the board's).
bool MessagesGoToStandardError();
// A message of the start-up on the local screen's own text output, with a
// line end, and where no terminal shows it, on standard error too, so that
// a door under a service or a board's door runner is never silent.
void ShowMessageLine(std::string_view cp437_line);

// The caller as a DOOR32.SYS drop file names them: what the local status
// lines show where the board left no EXITINFO.BBS, and the minutes the
// caller has left.
struct DropFileCaller {
  bool present = false;
  std::uint32_t Node = 0;  // line 11
  ShortText<35> Name;      // the real name
  ShortText<35> Handle;    // the alias
  std::uint32_t Security = 0;
  std::uint32_t Baud = 0;
  std::uint32_t MinutesLeft = 0;
};

// The language of the door's screens and messages (DORVANE_LANGUAGE).
enum class ScreenLanguage : std::uint8_t { kGerman, kEnglish };

// A text of the host's (a setting, a host path) as it can stand in one line
// of a report: every control byte written \xNN (pc/escaped_text.h), a long
// text cut to what out holds (size bytes with the final NUL), never inside
// such an escape or a character.
void CopyShown(std::string_view text, char* out, std::size_t size);
// One line on standard error (or in the system log, where standard error is
// the caller's connection) about a setting that is not accepted:
// dorvane: NAME="value": what is wrong[; accepted: what is]. The program
// then ends with exit code 1, before anything is drawn.
void ReportSetting(const char* variable, std::string_view value, const char* problem,
                   std::string_view accepted = {});
// A line for whoever runs the door as a service, where the local screen's
// messages go to the journal or the system log (a hint of what to change in
// the unit or the inetd line); nowhere else.
void TellTheService(std::string_view for_the_journal, std::string_view for_the_system_log);

// What the session log says of a session (DORVANE_LOG), noted where it
// happens: the screens the caller opened, the caller the status lines name,
// why the session ended where the door decides it itself, and the board file
// of a file error. The rest (a hang-up, a signal, Ctrl-Break) follows from
// the exit code.
enum class SessionScreen : std::uint8_t { kLastCallers, kTopCallers, kCallerList };
// Where the names of the status lines came from.
enum class StatusNames : std::uint8_t {
  kStandIn,   // neither file: the stand-in names
  kExitInfo,  // EXITINFO.BBS in RA
  kDropFile,  // the DOOR32.SYS drop file
};
enum class SessionEnd : std::uint8_t {
  kNone,          // not decided by the door: a hang-up, a signal, a break, a file error
  kQuit,          // the menu's last entry
  kIdle,          // the idle limit
  kTimeUp,        // the caller's time (a drop file's minutes)
  kNoKeyboard,    // nobody on line and no terminal for the sysop's keys
  kTerminalLost,  // the sysop's terminal went away
};
struct SessionRecord {
  static constexpr std::size_t kMostScreens = 64;
  std::array<SessionScreen, kMostScreens> screens{};
  std::size_t screen_count = 0;
  bool more_screens = false;  // more than the record holds
  ShortText<35> Handle;       // as the status lines show them
  ShortText<35> Name;
  StatusNames names_from = StatusNames::kStandIn;
  // Whether a board hands the line over, and so may have written
  // EXITINFO.BBS for this call; a line the door serves by itself
  // (telnet-negotiate:, listen:) has no board in front of it.
  bool line_from_a_board = true;
  // The caller's address ("203.0.113.7:50412", "[2001:db8::7]:50412"),
  // empty where the line has none.
  ShortText<63> peer;
  SessionEnd end = SessionEnd::kNone;
  bool stalled = false;  // the caller took no bytes for the idle limit: dropped as idle
  Text failed_file;
  ShortText<20> line_form;  // DORVANE_LINE's form: "fd", "telnet-negotiate", ... ("port" unset)
  ShortText<16> via;        // DORVANE_VIA: how the caller came in ("ssh", ...), empty when unset
};
// A list screen was opened.
void NoteScreen(SessionScreen screen);

struct RunValues {
  Text RaDir;             // RA without one trailing backslash
  bool RaDirCut = false;  // RA was longer than RaDir holds
  Text UserBaseDir;       // from CONFIG.RA
  bool UseRealNames = false;
  std::uint16_t SavedCursorShape = 0;
  LocalScreen Shown = LocalScreen::kNotShown;
  // A terminal gives the sysop's keys: without one, and with no caller on
  // line, nothing could ever end a wait for a key.
  bool LocalKeyboard = true;
  DropFileCaller DropFile;
  ScreenLanguage Language = ScreenLanguage::kGerman;
  SessionRecord Session;
};
extern RunValues Door;

// Back to the values before start-up.
void ResetRunValues();

}  // namespace dorvane
