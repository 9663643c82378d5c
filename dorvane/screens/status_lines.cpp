// The local status lines: the caller's security level, line rate, name,
// handle and location from EXITINFO.BBS on rows 24 and 25, written through
// the local text output only, so the caller never receives them.
#include "dorvane/screens/status_lines.h"

#include "dorvane/ra/board_files.h"
#include "dorvane/run.h"
#include "dorvane/screens/texts.h"
#include "dorvane/term/output.h"
#include "pc/colours.h"
#include "pc/environment.h"
#include "pc/local_text.h"
#include "pc/program.h"
#include "pc/record_file.h"

namespace dorvane {

namespace {

// 79 characters each: column 80 keeps the colour of the cleared screen.
constexpr std::string_view kRow24Labels =
    "Sec :       Baud :       User Name :                                           ";
constexpr std::string_view kRow25Labels =
    "Handle :                                    Location:                          ";
static_assert(kRow24Labels.size() == 79 && kRow25Labels.size() == 79);
static_assert(kRow24Labels.find("Baud :") == 12 && kRow24Labels.find("User Name :") == 25);
static_assert(kRow25Labels.find("Location:") == 44);

constexpr std::string_view kExitInfoFile = "exitinfo.bbs";

// The record size FileExists opens with; any size would do for an open.
constexpr std::size_t kProbeRecordSize = 128;

// The door's own copies of the caller's values, filled once.
struct StatusValues {
  std::uint32_t Security = 0;
  std::uint32_t Baud = 0;
  ShortText<35> Name;
  ShortText<35> Handle;
  ShortText<20> Location;
};
StatusValues g_values;

// The two rows, in cyan labels and white values on blue.
constexpr int kSecurityRow = 24;
constexpr int kHandleRow = 25;
constexpr pc::Colour kLabelColour = pc::kCyan;
constexpr pc::Colour kValueColour = pc::kWhite;
constexpr pc::Colour kLinesBackground = pc::kBlue;
// A value goes one blank after its label (1-based column).
constexpr int ValueColumn(std::string_view labels, std::string_view label) {
  return static_cast<int>(labels.find(label) + label.size()) + 2;
}
constexpr int kSecurityColumn = ValueColumn(kRow24Labels, "Sec :");
constexpr int kBaudColumn = ValueColumn(kRow24Labels, "Baud :");
constexpr int kNameColumn = ValueColumn(kRow24Labels, "User Name :");
constexpr int kHandleColumn = ValueColumn(kRow25Labels, "Handle :");
constexpr int kLocationColumn = ValueColumn(kRow25Labels, "Location:");
static_assert(kSecurityColumn == 7 && kBaudColumn == 20 && kNameColumn == 38);
static_assert(kHandleColumn == 10 && kLocationColumn == 55);

// Shown when the board left no EXITINFO.BBS (the door started by hand).
constexpr StatusValues kNoCaller = {0, 0, ShortText<35>("Rurir Edura"), ShortText<35>("Pseudo-Man"),
                                    ShortText<20>("Zeq-WHQ")};

// A number within the six columns between its label and the next one: as it
// is up to 999999 (EXITINFO.BBS's 16-bit values always), beyond that in
// thousands or millions with a k or an M (a drop file's rate of 1000000 is
// "1000k"), so that it never writes over the label after it.
constexpr std::size_t kNumberField = 6;
Text NumberInField(std::uint32_t value) {
  const auto decimal = [](std::uint32_t n) { return IntToStr(static_cast<std::int32_t>(n)); };
  if (value <= 999999) return decimal(value);
  Text text = value / 1000 <= 99999 ? decimal(value / 1000) : decimal(value / 1000000);
  text.Append(value / 1000 <= 99999 ? "k" : "M");
  return text;
}
static_assert(std::string_view("4294M").size() <= kNumberField);

void WriteAt(int column, int row, std::string_view text) {
  pc::GotoXY(column, row);
  pc::Write(text);
}

}  // namespace

bool FileExists(std::string_view path) {
  // The stop on file errors is off here: a refusal only means "no".
  pc::RecordFile file;
  if (pc::OpenRecordFile(file, path, kProbeRecordSize) != pc::DosError::kNone) return false;
  if (pc::CloseRecordFile(file) != pc::DosError::kNone) return false;
  return !path.empty();
}

void ShowStatusLines() {
  pc::TextBackground(pc::kBlack);
  pc::ClrScr();

  const std::string_view ra = pc::GetEnv("RA");
  Text dir(ra);
  if (dir.empty()) {
    ShowMessageLine(texts::Texts().ra_not_set);
    ShowMessageLine(texts::Texts().ra_hint);
    // A service has no SET command: the sysop is told where RA is set.
    TellTheService(
        "dorvane: RA names no board: set it in the service's drop-in "
        "(systemctl edit dorvane-telnet@.service: [Service] Environment=RA=/srv/bbs/ra)",
        "dorvane: RA names no board: set it in the door's line of /etc/inetd.conf "
        "(env ... RA=/srv/bbs/ra /usr/bin/dorvane 1 38400)");
    pc::Terminate(0);
  }
  if (dir.back() != '\\') dir.Append("\\");
  pc::Write(dir);

  Text path(dir);
  path.Append(kExitInfoFile);
  // A path that does not fit would be cut into another file's name: like a
  // file that cannot be opened, it leaves the stand-in values.
  const bool fits =
      ra.size() + (ra.back() == '\\' ? 0 : 1) + kExitInfoFile.size() <= Text::kCapacity;
  if (fits && FileExists(path)) {
    OpenBoardFile(path, kExitInfoRecordSize);
    ReadExitInfoRecord();
    CloseBoardFile();
    const ExitInfoRecord& info = Buffers.ExitInfo;
    g_values.Name = ShortText<35>(info.Name);
    g_values.Baud = info.Baud;
    g_values.Handle = ShortText<35>(info.Handle);
    g_values.Location = ShortText<20>(info.Location);
    g_values.Security = info.Security;
    Door.Session.names_from = StatusNames::kExitInfo;
  } else if (Door.DropFile.present) {
    Door.Session.names_from = StatusNames::kDropFile;
    // A board of today's drop file names the caller; the place is not in it.
    g_values = StatusValues{Door.DropFile.Security, Door.DropFile.Baud, Door.DropFile.Name,
                            Door.DropFile.Handle, kNoCaller.Location};
  } else {
    g_values = kNoCaller;
  }

  Door.Session.Handle = g_values.Handle;
  Door.Session.Name = g_values.Name;

  pc::TextBackground(kLinesBackground);
  pc::TextColor(kLabelColour);
  WriteAt(1, kSecurityRow, kRow24Labels);
  WriteAt(1, kHandleRow, kRow25Labels);

  pc::TextColor(kValueColour);
  WriteAt(kSecurityColumn, kSecurityRow, NumberInField(g_values.Security));
  WriteAt(kBaudColumn, kSecurityRow, NumberInField(g_values.Baud));
  WriteAt(kNameColumn, kSecurityRow, g_values.Name);
  WriteAt(kHandleColumn, kHandleRow, g_values.Handle);
  WriteAt(kLocationColumn, kHandleRow, g_values.Location);
}

void ResetStatusLines() {
  g_values = StatusValues{};
}

}  // namespace dorvane
