// The terminfo side of the sysop's terminal: its entry read through ncurses'
// terminfo functions into the sequences the renderer sends, and its key
// strings handed to the key decoder.
#include "pc/terminal_caps.h"

#include <term.h>

#include <cstdint>

#include "pc/key_decoder.h"
#include "pc/keyboard.h"

namespace pc {

namespace {

struct KeyCapability {
  const char* capname;
  std::uint8_t scan;
};

// The terminfo strings of the keys the BIOS knows as extended keys.
constexpr KeyCapability kKeyCapabilities[] = {
    {"kcuu1", kScanUp},     {"kcud1", kScanDown},   {"kcub1", kScanLeft}, {"kcuf1", kScanRight},
    {"khome", kScanHome},   {"kend", kScanEnd},     {"kpp", kScanPageUp}, {"knp", kScanPageDown},
    {"kich1", kScanInsert}, {"kdch1", kScanDelete}, {"kf1", kScanF1 + 0}, {"kf2", kScanF1 + 1},
    {"kf3", kScanF1 + 2},   {"kf4", kScanF1 + 3},   {"kf5", kScanF1 + 4}, {"kf6", kScanF1 + 5},
    {"kf7", kScanF1 + 6},   {"kf8", kScanF1 + 7},   {"kf9", kScanF1 + 8}, {"kf10", kScanF1 + 9},
};

// A string capability of the current terminfo entry, nullptr when absent.
const char* TerminfoString(const char* capname) {
  const char* text = tigetstr(capname);
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return nullptr;
  return text;
}

// Appends a string of the entry, or one tiparm made of it, without its
// padding: a delay "$<5>" (or "$<2*>", "$<100/>") is for tputs to turn into
// time; written as it stands the terminal would show it.
template <std::size_t N>
bool AppendFromEntry(FixedBytes<N>& bytes, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    if (text.substr(at, 2) == "$<") {
      end = at + 2;
      while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.' ||
                                   text[end] == '*' || text[end] == '/'))
        ++end;
      if (end < text.size() && text[end] == '>' && end > at + 2) {
        at = end + 1;
        continue;
      }
    }
    const std::size_t next = text.find("$<", at + 1);
    const std::size_t stop = next == std::string_view::npos ? text.size() : next;
    if (!bytes.Append(text.substr(at, stop - at))) return false;
    at = stop;
  }
  return true;
}

void SetSequence(Sequence& sequence, const char* from_entry, std::string_view fallback) {
  sequence.Clear();
  if (from_entry != nullptr && AppendFromEntry(sequence, from_entry)) return;
  sequence.Clear();
  sequence.Append(fallback);
}

void SetColour(Sequence& sequence, const char* format, int ansi_colour, char ansi_prefix) {
  sequence.Clear();
  if (format != nullptr) {
    const char* text = tiparm(format, ansi_colour);
    if (text != nullptr && AppendFromEntry(sequence, text)) return;
    sequence.Clear();
  }
  // ESC [ 3x m, ESC [ 9x m for the bright ones, ESC [ 4x m for a background.
  sequence.Append("\x1b[");
  sequence.Append(std::string_view(&ansi_prefix, 1));
  sequence.AppendDecimal(ansi_colour % 8);
  sequence.Append("m");
}

}  // namespace

FixedBytes<32> CursorAddress(const TerminalCaps& caps, int row0, int column0) {
  FixedBytes<32> text;
  if (caps.cursor_address_format.length > 0) {
    const char* moved = tiparm(caps.cursor_address_format.c_str(), row0, column0);
    if (moved != nullptr && AppendFromEntry(text, moved)) return text;
    text.Clear();
  }
  text.Append("\x1b[");
  text.AppendDecimal(row0 + 1);
  text.Append(";");
  text.AppendDecimal(column0 + 1);
  text.Append("H");
  return text;
}

void TerminalCaps::Load(const char* term_name, int fd, KeyDecoder& keys) {
  *this = TerminalCaps{};
  if (cur_term != nullptr) del_curterm(cur_term);
  int error = 0;
  const bool have_entry = setupterm(term_name, fd, &error) == 0;
  auto string_cap = [have_entry](const char* capname) {
    return have_entry ? TerminfoString(capname) : nullptr;
  };

  SetSequence(reset_attributes, string_cap("sgr0"), "\x1b[0m");
  SetSequence(bold, string_cap("bold"), "\x1b[1m");
  SetSequence(blink, string_cap("blink"), "\x1b[5m");
  SetSequence(hide_cursor, string_cap("civis"), "\x1b[?25l");
  SetSequence(show_cursor, string_cap("cnorm"), "\x1b[?25h");
  SetSequence(clear, string_cap("clear"), "\x1b[H\x1b[2J");
  if (const char* cup = string_cap("cup")) {
    if (!cursor_address_format.Append(cup)) cursor_address_format.Clear();
    // Nearly every entry's cup is ANSI's CUP. Then the moves are written
    // here directly: formatting them through the entry costs more than the
    // rest of a frame.
    if (cursor_address_format.length > 0 && CursorAddress(*this, 0, 0).view() == "\x1b[1;1H" &&
        CursorAddress(*this, 23, 79).view() == "\x1b[24;80H" &&
        CursorAddress(*this, 9, 11).view() == "\x1b[10;12H")
      cursor_address_format.Clear();
  }

  const bool auto_margins = have_entry && tigetflag("am") == 1;
  const bool wrap_delayed = have_entry && tigetflag("xenl") == 1;
  const char* rmam = string_cap("rmam");
  const char* smam = string_cap("smam");
  if (!have_entry) {
    SetSequence(autowrap_off, nullptr, "\x1b[?7l");
    SetSequence(autowrap_on, nullptr, "\x1b[?7h");
  } else if (rmam != nullptr && smam != nullptr) {
    SetSequence(autowrap_off, rmam, "");
    SetSequence(autowrap_on, smam, "");
  } else {
    bottom_right_scrolls = auto_margins && !wrap_delayed;
  }

  const int colours = have_entry ? tigetnum("colors") : 8;
  sixteen_colours = colours >= 16;
  const char* setaf = string_cap("setaf");
  const char* setab = string_cap("setab");
  for (int colour = 0; colour < 8; ++colour) {
    SetColour(foreground[colour], setaf, colour, '3');
    SetColour(background[colour], setab, colour, '4');
    if (sixteen_colours) SetColour(foreground[colour + 8], setaf, colour + 8, '9');
  }

  for (const KeyCapability& key : kKeyCapabilities)
    if (const char* bytes = string_cap(key.capname)) keys.AddSequence(bytes, key.scan);

  if (have_entry && tigetnum("lines") > 0) entry_rows = tigetnum("lines");
  if (have_entry && tigetnum("cols") > 0) entry_columns = tigetnum("cols");
}

}  // namespace pc
