// The host terminal: the text screen drawn onto the terminal the program runs
// in, on that terminal's own screen (no alternate screen, so the last picture
// stays when the program ends), and the terminal's keys fed to the BIOS
// keyboard. It is a device of the wait loop.
#pragma once

namespace pc {

// Opens on standard input when it is a terminal, with the terminfo entry
// named by TERM, and draws on standard output when that is a terminal too;
// otherwise the keys are read and nothing is drawn. Without a terminal on
// standard input it returns false.
bool OpenHostTerminal();
// Opens on the given descriptors (input must be a terminal; output -1 draws
// nothing) with the terminfo entry term_name, or TERM when term_name is
// nullptr. An unknown entry falls back to ANSI sequences.
bool OpenHostTerminalOn(int input_fd, int output_fd, const char* term_name);
// Draws the final frame, puts the terminal back as it was (modes, colours,
// cursor shown and placed after the last screen) and stops serving it. A
// normal program end does this by itself; after a crash only the modes and
// colours are put back.
void CloseHostTerminal();
bool HostTerminalOpen();
// Open and drawing on a terminal, not only reading its keys.
bool HostTerminalDraws();
// The size of the terminal drawn on, as last read; false when none is open.
bool HostTerminalSize(int* height, int* width);

// Around a stop of the process (the stop steps of pc/program.h): the
// terminal gets its modes back and shows the cursor below the screen, with
// the keys typed so far taken in first (left alone when another process group
// has it in the foreground); then it is put back in raw mode, which in the
// background waits, stopped by the system, for the foreground, and the next
// update draws the whole screen.
void GiveBackHostTerminal();
void TakeHostTerminalAgain();

// Brings the terminal up to date with the text screen now. The wait loop does
// this before every wait.
void UpdateHostTerminal();
// The terminal may have a new size: the next update reads it and redraws all.
// Runs on SIGWINCH.
void HostTerminalResized();

// Called from the wait loop when the terminal goes away (hang-up, closed
// window). The default ends the program with exit code 0.
void SetTerminalLostHandler(void (*handler)());

// Closed, with the default lost-terminal handler, as at program start.
void ResetHostTerminal();

}  // namespace pc
