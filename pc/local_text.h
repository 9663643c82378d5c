// The local text output: the PC's own console text output with its text
// colour and background, writing straight into the text screen. It knows
// control characters (CR, LF, BS, BEL) but no escape sequences.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

// Takes colour and background from the cell under the cursor, blink cleared,
// as the console does when a program starts.
void InitLocalText();
// Light grey on black, as before a program sets anything.
void ResetLocalText();

void TextColor(std::uint8_t colour);           // foreground 0..15, blink off, background kept
void TextBackground(std::uint8_t background);  // 0..7
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);

void ClrScr();                     // blanks in the current colours, cursor to (1, 1)
void ClrEol();                     // from the cursor to column 80
void GotoXY(int column, int row);  // 1-based
int WhereX();
int WhereY();
void Write(std::string_view text);         // at the cursor, advancing it
void WriteLn(std::string_view text = {});  // and a line end (CR LF)

// DOS's Ctrl-Break check on console reads and writes: a pending break
// (pc/ctrl_break.h) writes "^C" and a line end and ends the program with
// exit code 255; without one it does nothing. Every Write makes it first.
void CheckBreak();

}  // namespace pc
