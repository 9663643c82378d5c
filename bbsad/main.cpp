// bbsad: the advert intro. Wires the emulated PC to this machine (the host
// terminal, signals, the sound device's release on every end) and runs the intro.
#include <signal.h>

#include "bbsad/intro.h"
#include "bbsad/music_player.h"
#include "pc/host_terminal.h"
#include "pc/program.h"

namespace {

// On every end, the signals that end it included, no note goes on sounding; after
// the intro's own Done this does nothing. A crash leaves the sound device to
// the process's end, since closing it is not safe in a signal handler.
void ReleaseMusic() {
  if (!pc::EndingByCrash()) bbsad::IntroMusicPlayer.Done();
}

void EndAsOnAHangUp() {
  pc::Terminate(128 + SIGHUP);
}

int Body(int, char**) {
  // Ctrl+Break is off for the intro: the keys and signals that would stop or
  // suspend it do nothing, and Ctrl+C arrives as the key 3.
  for (int signal_number : {SIGINT, SIGQUIT, SIGTSTP})
    pc::OnSignal(signal_number, pc::SignalAction::kIgnore);
  // The keys come from a terminal on standard input, drawn on or not; without
  // one the intro runs all the same, unseen. A terminal that goes away (a
  // window closed, a connection dropped) ends it as the SIGHUP that usually
  // comes with it does, also where none comes.
  pc::SetTerminalLostHandler(EndAsOnAHangUp);
  pc::OpenHostTerminal();
  pc::AtEnd(ReleaseMusic);
  bbsad::IntroMain();
}

}  // namespace

int main(int argc, char** argv) {
  return pc::RunProgram(Body, argc, argv);
}
