// The sysop's terminal's modes and job control: raw input for the run (every
// key as it is typed, Ctrl-C and Ctrl-S included, no echo), the modes found
// at the start put back at the end, and around a stop of the process given
// back to whoever has the terminal meanwhile and taken again after it.
#pragma once

#include <signal.h>
#include <termios.h>

namespace pc {

class TerminalModes {
 public:
  // The modes of the terminal on fd as they are; false when fd is no terminal.
  static bool Read(int fd, termios* modes);
  // Raw mode on fd, whose modes were found; false when it cannot be set.
  // Started in the background, the system stops the process here until it
  // is in the foreground.
  bool Enter(int fd, const termios& found);
  // Whether there are modes to put back.
  bool Saved() const { return saved_ != 0; }
  // The modes found back, and the keys typed but never read dropped (they
  // stay with the program, not with the shell). Async-signal-safe.
  void Restore();

  // Whether this process group has the terminal in the foreground (a
  // terminal that is not the controlling one has none to lose).
  bool OwnsTerminal() const;
  // Around a stop: the modes found, put back where this process owns the
  // terminal; then raw again, false when that cannot be set (the system
  // stops a process in the background here until it is in the foreground).
  void GiveBack(bool owned);
  bool TakeAgain();
  bool GivenBack() const { return given_back_; }

 private:
  int fd_ = -1;
  termios found_{};
  termios raw_{};
  bool given_back_ = false;  // handed back for a stop and not taken again yet
  // Cleared last by Restore: a crash while the modes go back puts them back once more.
  volatile sig_atomic_t saved_ = 0;
};

}  // namespace pc
