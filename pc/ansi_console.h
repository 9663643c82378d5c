// The console device with an ANSI driver: bytes written to it are interpreted
// (CR, LF, BS, TAB, BEL, and ESC [ sequences for cursor, erase and colour) onto
// the text screen, wrapping at column 80 and scrolling at row 25.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "pc/colours.h"
#include "pc/escape_tokenizer.h"

namespace pc {

struct TextScreen;

class AnsiConsole final : private EscapeHandler {
 public:
  void Write(std::string_view bytes);
  std::uint8_t attribute() const;
  void Reset() { state_ = State{}; }  // parser to ground, colours to light grey on black
  // Sees every write before it is interpreted (tests use it to watch ordering).
  void SetObserver(std::function<void(std::string_view)> observer) {
    observer_ = std::move(observer);
  }

 private:
  // What the console's stream holds: CSI sequences only, with the
  // controls acting inside them. An ESC before anything but '[' is a glyph.
  static constexpr EscapeGrammar kGrammar{.controls_act_inside = true, .keep_bytes = false};

  void Text(std::uint8_t byte) override { Print(byte); }
  void Control(std::uint8_t byte) override;
  void LoneEscape(int next) override;
  void Sequence(const EscapeSequence& sequence) override;
  void Unfinished(const EscapeSequence&) override {}  // dropped: nothing of it shows

  void CUP(const EscapeSequence& s);  // cursor position (H, f)
  void CUU(const EscapeSequence& s);  // cursor up
  void CUD(const EscapeSequence& s);  // cursor down
  void CUF(const EscapeSequence& s);  // cursor forward
  void CUB(const EscapeSequence& s);  // cursor back
  void ED(const EscapeSequence& s);   // erase in display
  void EL(const EscapeSequence& s);   // erase in line
  void SGR(const EscapeSequence& s);  // select graphic rendition
  void Print(std::uint8_t byte);
  void LineFeed();
  void PutGlyph(TextScreen& s, std::uint8_t byte, std::uint8_t attr);

  // The rendition SGR sets; SGR 0 gives a fresh one.
  struct Pen {
    std::uint8_t foreground = kLightGrey;  // 0..7, ANSI order already turned into PC order
    std::uint8_t background = kBlack;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool concealed = false;
  };
  // Everything the console keeps between writes; Reset gives a fresh one.
  struct State {
    EscapeTokenizer<kGrammar> parser;
    Pen pen;
    int saved_column = 0;  // ESC [ s
    int saved_row = 0;
  };
  State state_;
  std::function<void(std::string_view)> observer_;
};

// The console device "CON" that the door opens for its local copy of every screen.
AnsiConsole& ConOut();

}  // namespace pc
