// The last-callers list: the 15-slot table filled from LASTCALL.BBS at
// start-up, the acceptance test of a call, and the screen that draws the table.
#include "dorvane/screens/last_callers.h"

#include "dorvane/door.h"
#include "dorvane/ra/board_files.h"
#include "dorvane/ra/records.h"
#include "dorvane/screens/list_frame.h"
#include "dorvane/screens/menu.h"
#include "dorvane/screens/texts.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/output.h"

namespace dorvane {

std::array<LastCallerSlot, kLastCallerSlots> LastCallersTable;

namespace {

constexpr std::uint8_t kSeparators[] = {1, 6, 12, 19, 43, 66, 72, 79};
constexpr ListFrame kFrame{texts::kLastCallersHeader, kSeparators};

// Colour and column of each field of a slot's row.
struct FieldPlace {
  std::uint8_t colour;
  std::uint8_t column;
};
constexpr FieldPlace kLinePlace{12, 3};      // light red
constexpr FieldPlace kLogOnPlace{10, 7};     // light green
constexpr FieldPlace kLogOffPlace{2, 13};    // green
constexpr FieldPlace kNamePlace{9, 20};      // light blue
constexpr FieldPlace kLocationPlace{1, 44};  // blue
constexpr FieldPlace kBaudPlace{11, 67};     // light cyan
constexpr FieldPlace kCallsPlace{3, 73};     // cyan

void DrawField(const FieldPlace& place, std::uint8_t row, std::string_view text) {
  AnsiColor(place.colour, 0);
  AnsiGotoXY(place.column, row);
  SendStr(text);
}

// Byte by byte as unsigned codes; a leading part of a text is lower than it.
bool NotLower(std::string_view text, std::string_view than) {
  const std::size_t n = std::min(text.size(), than.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(than[i]);
    if (a != b) return a > b;
  }
  return text.size() >= than.size();
}

}  // namespace

void ClearLastCallers() {
  LastCallersTable.fill(LastCallerSlot{});
}

bool IsShownCall(const LastCallRecord& record) {
  return NotLower(record.LogOff, record.LogOn) && record.Baud != 0 && (record.Flags & 0x01) == 0;
}

std::int32_t ReadLastCallers(std::int32_t skip) {
  OpenLastCallFile();
  std::int32_t accepted = 0;
  while (!BoardFileAtEnd()) {
    ReadLastCallRecord();
    const LastCallRecord& call = LastCallBuffer;
    if (!IsShownCall(call)) continue;
    ++accepted;
    if (accepted <= skip || accepted - skip > kLastCallerSlots) continue;
    LastCallerSlot& slot = LastCallersTable[accepted - skip - 1];
    slot.LogOn = call.LogOn.view();
    slot.LogOff = call.LogOff.view();
    slot.ShownName = (UseRealNames ? call.Name : call.Handle).view();
    slot.Location = call.Location.view();
    slot.Calls = call.Calls;
    slot.Line = call.Line;
    slot.Baud = call.Baud;
  }
  CloseBoardFile();
  return accepted;
}

void ShowLastCallers() {
  AnsiColor(7, 0);
  ClearRows(1, 23);
  DrawTitleBar();
  DrawListFrame(kFrame);
  for (int s = 1; s <= kLastCallerSlots; ++s) {
    const LastCallerSlot& slot = LastCallersTable[s - 1];
    const auto row = static_cast<std::uint8_t>(kFirstListRow + s - 1);
    if (slot.Line != 0) DrawField(kLinePlace, row, IntToStr(slot.Line));
    DrawField(kLogOnPlace, row, slot.LogOn);
    DrawField(kLogOffPlace, row, slot.LogOff);
    DrawField(kNamePlace, row, slot.ShownName);
    DrawField(kLocationPlace, row, slot.Location);
    if (slot.Baud != 0) DrawField(kBaudPlace, row, IntToStr(slot.Baud));
    if (slot.Calls != 0) DrawField(kCallsPlace, row, IntToStr(slot.Calls));
  }
  // In the colour of the last field drawn.
  AnsiGotoXY(27, kPromptRow);
  SendStr(texts::kPressAnyKey);
  GetKey();
  DrawMainFrame();
  DrawMenu(0);
}

}  // namespace dorvane
