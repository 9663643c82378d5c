// The host terminal device: the sysop's terminal as one device of the wait
// loop, made of its rooms: its capabilities from terminfo (terminal_caps),
// its modes and job control (terminal_modes), its size (terminal_size), its
// keys in (terminal_keys) and the drawing out (terminal_draw). This file
// opens and closes it, serves the wait loop and answers its loss.
#include "pc/host_terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "pc/clock.h"
#include "pc/program.h"
#include "pc/terminal_caps.h"
#include "pc/terminal_draw.h"
#include "pc/terminal_keys.h"
#include "pc/terminal_modes.h"
#include "pc/terminal_size.h"

namespace pc {

namespace {

void EndProgramOnLostTerminal() {
  Terminate(0);
}

// What outlives one opening of the terminal: the handler of its loss, set
// before it opens.
struct HostTerminalState {
  void (*lost_handler)() = EndProgramOnLostTerminal;
};
HostTerminalState g_host;

class HostTerminalDevice final : public Device {
 public:
  enum class Purpose {
    kUpdate,  // from the wait loop: a lost terminal calls the handler
    kFinal,   // at the end: nothing may throw
  };

  bool Open(int input_fd, int output_fd, const char* term_name);
  void Close();
  bool IsOpen() const { return open_; }
  bool Draws() const { return open_ && output_fd_ >= 0; }
  // (term.h takes the names rows and columns for macros.)
  bool Size(int* height, int* width) const {
    if (!open_) return false;
    *height = size_.rows();
    *width = size_.columns();
    return true;
  }
  void Draw(Purpose purpose);
  void NoteResize() { size_.NoteResize(); }
  // Colours, cursor and modes back as they were. Async-signal-safe.
  void RestoreModes();
  // Around a stop: the terminal as it was for whoever has it meanwhile, then
  // ours again and drawn anew.
  void GiveBack();
  void TakeAgain();

  // Not read while given back: a read from the background would stop the process.
  int PollFd() const override { return open_ && !lost_ && !modes_.GivenBack() ? input_fd_ : -1; }
  short PollEvents() const override { return POLLIN; }
  void OnPoll(short revents) override;
  void BeforeWait() override { Draw(Purpose::kUpdate); }
  Ms NextTimer() const override { return open_ ? keys_.Deadline() : kForever; }
  void OnTimer(Ms now) override { keys_.Expire(now); }
  Ms UndecidedKeyUntil() const override { return open_ ? keys_.UndecidedEscapeUntil() : kForever; }

 private:
  void Lose(Purpose purpose);

  TerminalCaps caps_;
  TerminalModes modes_;
  TerminalSize size_;
  TerminalKeys keys_;
  TerminalDraw draw_;
  int input_fd_ = -1;
  int output_fd_ = -1;
  bool open_ = false;
  bool lost_ = false;
};

HostTerminalDevice g_terminal;

// The restore step: a normal end draws the final screen first; a crash only
// puts the terminal back, since drawing is not safe in a signal handler.
void EndStep() {
  if (EndingByCrash())
    g_terminal.RestoreModes();
  else
    g_terminal.Close();
}

bool HostTerminalDevice::Open(int input_fd, int output_fd, const char* term_name) {
  if (open_) Close();
  termios found{};
  if (!TerminalModes::Read(input_fd, &found)) return false;
  // Nothing of an earlier terminal carries over: what it showed, its pen, its keys.
  *this = HostTerminalDevice{};
  // The entry's key strings matter even when nothing is drawn.
  caps_.Load(term_name, output_fd >= 0 ? output_fd : input_fd, keys_.decoder());
  if (!modes_.Enter(input_fd, found)) return false;

  input_fd_ = input_fd;
  output_fd_ = output_fd;
  keys_.Attach(input_fd);
  open_ = true;
  size_.Read(output_fd_, input_fd_, caps_.entry_rows, caps_.entry_columns);
  TerminalDraw::PrepareRestoreBytes(caps_, size_);
  AddDevice(this);
  AtEnd(EndStep);
  AtStop(GiveBackHostTerminal, TakeHostTerminalAgain);
  OnSignal(SIGWINCH, SignalAction::kCallback, HostTerminalResized);
  return true;
}

void HostTerminalDevice::Close() {
  if (!open_) return;
  Draw(Purpose::kFinal);
  RestoreModes();
  RemoveDevice(this);
  open_ = false;
}

void HostTerminalDevice::RestoreModes() {
  // Given back, the terminal has its own modes, and may be another's.
  if (!modes_.Saved() || modes_.GivenBack()) return;
  if (!lost_ && output_fd_ >= 0) TerminalDraw::WriteRestoreBytes(output_fd_);
  modes_.Restore();
}

void HostTerminalDevice::GiveBack() {
  if (!open_ || lost_ || modes_.GivenBack()) return;
  const bool owned = modes_.OwnsTerminal();
  if (owned) {
    // Keys typed before the stop are the program's, not the shell's.
    keys_.ReadAll();
    if (output_fd_ >= 0 && WriteAll(output_fd_, TerminalDraw::GiveBackBytes(caps_, size_).view()) ==
                               WriteStatus::kLost)
      Lose(Purpose::kFinal);
  }
  modes_.GiveBack(owned);
}

void HostTerminalDevice::TakeAgain() {
  if (!open_ || lost_) return;
  if (!modes_.TakeAgain()) return;
  // Whatever the terminal showed meanwhile, it gets the whole screen again,
  // at the size it has now.
  size_.NoteResize();
  draw_.ForgetCursor();
}

void HostTerminalDevice::Lose(Purpose purpose) {
  lost_ = true;
  if (purpose == Purpose::kUpdate && g_host.lost_handler != nullptr) g_host.lost_handler();
}

void HostTerminalDevice::OnPoll(short revents) {
  if (!open_ || lost_) return;
  if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
    if (revents & POLLNVAL) Lose(Purpose::kUpdate);
    return;
  }
  if (keys_.ReadOnce() == TerminalKeys::Read::kHungUp) Lose(Purpose::kUpdate);
}

void HostTerminalDevice::Draw(Purpose purpose) {
  if (!open_ || lost_ || modes_.GivenBack() || output_fd_ < 0) return;
  if (size_.TakeResize()) {
    size_.Read(output_fd_, input_fd_, caps_.entry_rows, caps_.entry_columns);
    draw_.ClearNext();
  }
  if (draw_.Frame(output_fd_, caps_, size_) == WriteStatus::kLost) {
    Lose(purpose);
    return;
  }
  TerminalDraw::PrepareRestoreBytes(caps_, size_);
}

}  // namespace

bool OpenHostTerminal() {
  if (!isatty(STDIN_FILENO)) return false;
  return g_terminal.Open(STDIN_FILENO, isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1, nullptr);
}

bool OpenHostTerminalOn(int input_fd, int output_fd, const char* term_name) {
  return g_terminal.Open(input_fd, output_fd, term_name);
}

void CloseHostTerminal() {
  g_terminal.Close();
}
bool HostTerminalOpen() {
  return g_terminal.IsOpen();
}
bool HostTerminalDraws() {
  return g_terminal.Draws();
}
bool HostTerminalSize(int* height, int* width) {
  return g_terminal.Size(height, width);
}
void GiveBackHostTerminal() {
  g_terminal.GiveBack();
}
void TakeHostTerminalAgain() {
  g_terminal.TakeAgain();
}
void UpdateHostTerminal() {
  g_terminal.Draw(HostTerminalDevice::Purpose::kUpdate);
}
void HostTerminalResized() {
  g_terminal.NoteResize();
}

void SetTerminalLostHandler(void (*handler)()) {
  g_host.lost_handler = handler != nullptr ? handler : EndProgramOnLostTerminal;
}

void ResetHostTerminal() {
  g_terminal.Close();
  g_terminal = HostTerminalDevice{};
  g_host = HostTerminalState{};
  ResetRestoreBytes();
}

}  // namespace pc
