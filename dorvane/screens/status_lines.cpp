// The local status lines: the caller's security level, line rate, name,
// handle and location from EXITINFO.BBS on rows 24 and 25, written through
// the local text output only, so the caller never receives them.
#include "dorvane/screens/status_lines.h"

#include "dorvane/ra/board_files.h"
#include "dorvane/term/output.h"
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

// The record size FileExists opens with; any size would do for an open.
constexpr std::size_t kProbeRecordSize = 128;

// The door's own copies of the caller's values, filled once.
struct StatusValues {
  std::int32_t Security = 0;
  std::int32_t Baud = 0;
  ShortText<35> Name;
  ShortText<35> Handle;
  ShortText<20> Location;
};
StatusValues g_values;

// Shown when the board left no EXITINFO.BBS (the door started by hand).
constexpr StatusValues kNoCaller = {0, 0, ShortText<35>("Rurir Edura"), ShortText<35>("Pseudo-Man"),
                                    ShortText<20>("Zeq-WHQ")};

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
  pc::TextBackground(0);
  pc::ClrScr();

  Text dir(pc::GetEnv("RA"));
  if (dir.empty()) {
    pc::WriteLn("Variable RA nicht gesetzt");
    pc::WriteLn("Benutzen Sie den Befehl SET RA=<ra pfad>");
    pc::Terminate(0);
  }
  if (dir.back() != '\\') dir.Append("\\");
  pc::Write(dir);

  Text path(dir);
  path.Append("exitinfo.bbs");
  if (FileExists(path)) {
    OpenBoardFile(path, kExitInfoRecordSize);
    ReadExitInfoRecord();
    CloseBoardFile();
    g_values.Name = ShortText<35>(ExitInfoBuffer.Name);
    g_values.Baud = ExitInfoBuffer.Baud;
    g_values.Handle = ShortText<35>(ExitInfoBuffer.Handle);
    g_values.Location = ShortText<20>(ExitInfoBuffer.Location);
    g_values.Security = ExitInfoBuffer.Security;
  } else {
    g_values = kNoCaller;
  }

  pc::TextBackground(1);
  pc::TextColor(3);
  WriteAt(1, 24, kRow24Labels);
  WriteAt(1, 25, kRow25Labels);

  pc::TextColor(15);
  WriteAt(7, 24, IntToStr(g_values.Security));
  WriteAt(20, 24, IntToStr(g_values.Baud));
  WriteAt(38, 24, g_values.Name);
  WriteAt(10, 25, g_values.Handle);
  WriteAt(55, 25, g_values.Location);
}

}  // namespace dorvane
