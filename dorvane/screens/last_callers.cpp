// The last-callers list: the 15-slot table filled from LASTCALL.BBS at
// start-up, the acceptance test of a call, and the screen that draws the table.
#include "dorvane/screens/last_callers.h"

#include "dorvane/ra/board_files.h"
#include "dorvane/ra/records.h"
#include "dorvane/run.h"
#include "dorvane/screens/list_frame.h"
#include "dorvane/screens/texts.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/output.h"
#include "pc/colours.h"

namespace dorvane {

std::array<LastCallerSlot, kLastCallerSlots> LastCallersTable;

namespace {

// The list's columns, left to right, in the order of Column: each one's
// width, its field's place and colour, and its heading in both languages.
enum Column : std::size_t { kLine, kLogOn, kLogOff, kName, kLocation, kBaud, kCalls, kColumnCount };
constexpr ListColumn kColumns[kColumnCount] = {
    // width, indent, colour, German heading, English heading
    {4, 1, pc::kLightRed, "Line", "Line"},
    {5, 0, pc::kLightGreen, "LogOn", "LogOn"},
    {6, 0, pc::kGreen, "LogOff", "LogOff"},
    {23, 0, pc::kLightBlue, "       Name", "       Name"},
    {22, 0, pc::kBlue, "         Ort", "       Location"},
    {5, 0, pc::kLightCyan, "Baud", "Baud"},
    {6, 0, pc::kCyan, "Anrufe", "Calls"},
};
constexpr ListLayout kLayout{kColumns};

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

bool IsShownCall(const LastCallTest& call) {
  // The two numbers first: they are cheaper than the texts, and a call left
  // out for either never needs its times compared.
  return call.Baud != 0 && (call.Flags & kCallLeftOut) == 0 && NotLower(call.LogOff, call.LogOn);
}

bool IsShownCall(const LastCallRecord& record) {
  return IsShownCall(LastCallTest{record.LogOn, record.LogOff, record.Baud, record.Flags});
}

std::int32_t ReadLastCallers(std::int32_t skip) {
  OpenLastCallFile();
  std::int32_t accepted = 0;
  while (!BoardFileAtEnd()) {
    // Each call is tested where it lies, a buffer's worth at a time; only
    // the ones the table keeps are decoded into the record buffer (a board's
    // file holds many thousands).
    const std::span<const std::uint8_t> records = NextLastCallRecords();
    for (std::size_t at = 0; at < records.size(); at += kLastCallRecordSize) {
      const auto bytes = records.subspan(at).first<kLastCallRecordSize>();
      if (!IsShownCall(LastCallTestOf(bytes))) continue;
      ++accepted;
      if (accepted <= skip || accepted - skip > kLastCallerSlots) continue;
      DecodeLastCallRecord(bytes, Buffers.LastCall);
      const LastCallRecord& call = Buffers.LastCall;
      LastCallerSlot& slot = LastCallersTable[accepted - skip - 1];
      slot.LogOn = call.LogOn.view();
      slot.LogOff = call.LogOff.view();
      slot.ShownName = (Door.UseRealNames ? call.Name : call.Handle).view();
      slot.Location = call.Location.view();
      slot.Calls = call.Calls;
      slot.Line = call.Line;
      slot.Baud = call.Baud;
    }
  }
  CloseBoardFile();
  return accepted;
}

void ShowLastCallers() {
  OpenListScreen(kLayout);
  for (int s = 1; s <= kLastCallerSlots; ++s) {
    const LastCallerSlot& slot = LastCallersTable[s - 1];
    const auto row = static_cast<std::uint8_t>(kFirstListRow + s - 1);
    const auto draw = [row](Column column, std::string_view text) {
      DrawFieldColourFirst(kLayout.Place(column), row, text);
    };
    if (slot.Line != 0) draw(kLine, IntToStr(slot.Line));
    draw(kLogOn, slot.LogOn);
    draw(kLogOff, slot.LogOff);
    draw(kName, slot.ShownName);
    draw(kLocation, slot.Location);
    if (slot.Baud != 0) draw(kBaud, IntToStr(slot.Baud));
    if (slot.Calls != 0) draw(kCalls, IntToStr(slot.Calls));
  }
  // In the colour of the last field drawn.
  DrawPressAnyKey();
  GetKey();
  ReturnToHomeScreen();
}

}  // namespace dorvane
