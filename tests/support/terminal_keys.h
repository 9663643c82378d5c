// What the terminals of today's callers send for their keys, as each sends
// them unset by its user: xterm (and luit, which passes its keys through),
// urxvt, mlterm, tmux and GNU screen (the keys as they pass on to the
// program inside them), and the linux console; with the one key each must
// be to the door when its caller's keys are read as a terminal's: the
// menu's own 8 for cursor-up, 2 for cursor-down, 0 for every other key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct TerminalKey {
  const char* terminal;
  const char* key;
  std::string bytes;
  std::uint8_t door_key;
};

inline std::vector<TerminalKey> TerminalKeys() {
  constexpr std::uint8_t kUp = '8';
  constexpr std::uint8_t kDown = '2';
  constexpr std::uint8_t kOther = 0;
  return {
      // xterm, normal and application cursor keys, and its modifiers
      // (1;2 Shift, 1;3 Alt, 1;5 Ctrl) on the cursor and function keys.
      {"xterm", "Up", "\x1b[A", kUp},
      {"xterm", "Down", "\x1b[B", kDown},
      {"xterm", "Up, application mode", "\x1bOA", kUp},
      {"xterm", "Down, application mode", "\x1bOB", kDown},
      {"xterm", "Right", "\x1b[C", kOther},
      {"xterm", "Left", "\x1b[D", kOther},
      {"xterm", "Home", "\x1b[H", kOther},
      {"xterm", "End", "\x1b[F", kOther},
      {"xterm", "Home, application mode", "\x1bOH", kOther},
      {"xterm", "Ins", "\x1b[2~", kOther},
      {"xterm", "Del", "\x1b[3~", kOther},
      {"xterm", "PgUp", "\x1b[5~", kOther},
      {"xterm", "PgDn", "\x1b[6~", kOther},
      {"xterm", "F1", "\x1bOP", kOther},
      {"xterm", "F4", "\x1bOS", kOther},
      {"xterm", "F5", "\x1b[15~", kOther},
      {"xterm", "F12", "\x1b[24~", kOther},
      {"xterm", "Shift+Up", "\x1b[1;2A", kOther},
      {"xterm", "Alt+Up", "\x1b[1;3A", kOther},
      {"xterm", "Ctrl+Up", "\x1b[1;5A", kOther},
      {"xterm", "Ctrl+Down", "\x1b[1;5B", kOther},
      {"xterm", "Ctrl+Home", "\x1b[1;5H", kOther},
      {"xterm", "Shift+PgDn", "\x1b[6;2~", kOther},
      {"xterm", "Shift+F1", "\x1b[1;2P", kOther},
      {"xterm", "Alt+F1", "\x1b[1;3P", kOther},
      {"xterm", "Ctrl+F12", "\x1b[24;5~", kOther},
      {"xterm", "Shift+Tab", "\x1b[Z", kOther},
      // urxvt: rxvt's own Home, End and F1..F4, its modifiers as a last byte
      // ($ Shift, ^ Ctrl, @ both; a lower-case letter on the cursor keys),
      // and Alt as an ESC before the key.
      {"urxvt", "Up", "\x1b[A", kUp},
      {"urxvt", "Down", "\x1b[B", kDown},
      {"urxvt", "Left", "\x1b[D", kOther},
      {"urxvt", "Right", "\x1b[C", kOther},
      {"urxvt", "Home", "\x1b[7~", kOther},
      {"urxvt", "End", "\x1b[8~", kOther},
      {"urxvt", "Ins", "\x1b[2~", kOther},
      {"urxvt", "Del", "\x1b[3~", kOther},
      {"urxvt", "PgUp", "\x1b[5~", kOther},
      {"urxvt", "PgDn", "\x1b[6~", kOther},
      {"urxvt", "F1", "\x1b[11~", kOther},
      {"urxvt", "F12", "\x1b[24~", kOther},
      {"urxvt", "Shift+Up", "\x1b[a", kOther},
      {"urxvt", "Shift+Down", "\x1b[b", kOther},
      {"urxvt", "Ctrl+Up", "\x1bOa", kOther},
      {"urxvt", "Ctrl+Down", "\x1bOb", kOther},
      {"urxvt", "Alt+Up", "\x1b\x1b[A", kOther},
      {"urxvt", "Alt+Down", "\x1b\x1b[B", kOther},
      {"urxvt", "Shift+Home", "\x1b[7$", kOther},
      {"urxvt", "Ctrl+Ins", "\x1b[2^", kOther},
      {"urxvt", "Ctrl+Shift+Ins", "\x1b[2@", kOther},
      {"urxvt", "Shift+F1", "\x1b[23~", kOther},
      {"urxvt", "Ctrl+F1", "\x1b[11^", kOther},
      {"urxvt", "Alt+F1", "\x1b\x1b[11~", kOther},
      // mlterm: xterm's keys, Alt as an ESC before the key.
      {"mlterm", "Up", "\x1b[A", kUp},
      {"mlterm", "Down", "\x1b[B", kDown},
      {"mlterm", "Home", "\x1b[H", kOther},
      {"mlterm", "End", "\x1b[F", kOther},
      {"mlterm", "Ins", "\x1b[2~", kOther},
      {"mlterm", "Del", "\x1b[3~", kOther},
      {"mlterm", "PgUp", "\x1b[5~", kOther},
      {"mlterm", "PgDn", "\x1b[6~", kOther},
      {"mlterm", "Left", "\x1b[D", kOther},
      {"mlterm", "Right", "\x1b[C", kOther},
      {"mlterm", "F1", "\x1bOP", kOther},
      {"mlterm", "F12", "\x1b[24~", kOther},
      {"mlterm", "Shift+Up", "\x1b[1;2A", kOther},
      {"mlterm", "Ctrl+Down", "\x1b[1;5B", kOther},
      {"mlterm", "Alt+Up", "\x1b\x1b[A", kOther},
      {"mlterm", "Alt+F1", "\x1b\x1bOP", kOther},
      // tmux: Home and End of its own terminal type, the rest as xterm's,
      // with xterm's modifiers.
      {"tmux", "Up", "\x1b[A", kUp},
      {"tmux", "Down", "\x1b[B", kDown},
      {"tmux", "Up, application mode", "\x1bOA", kUp},
      {"tmux", "Home", "\x1b[1~", kOther},
      {"tmux", "End", "\x1b[4~", kOther},
      {"tmux", "Ins", "\x1b[2~", kOther},
      {"tmux", "Del", "\x1b[3~", kOther},
      {"tmux", "PgUp", "\x1b[5~", kOther},
      {"tmux", "PgDn", "\x1b[6~", kOther},
      {"tmux", "Left", "\x1b[D", kOther},
      {"tmux", "Right", "\x1b[C", kOther},
      {"tmux", "F1", "\x1bOP", kOther},
      {"tmux", "F12", "\x1b[24~", kOther},
      {"tmux", "Shift+Up", "\x1b[1;2A", kOther},
      {"tmux", "Ctrl+Up", "\x1b[1;5A", kOther},
      {"tmux", "Alt+Down", "\x1b[1;3B", kOther},
      {"tmux", "Shift+F1", "\x1b[1;2P", kOther},
      {"tmux", "Alt+F1", "\x1b[1;3P", kOther},
      // GNU screen: its own Home and End, the rest as xterm's; Alt as an
      // ESC before the key.
      {"screen", "Up", "\x1b[A", kUp},
      {"screen", "Down", "\x1b[B", kDown},
      {"screen", "Down, application mode", "\x1bOB", kDown},
      {"screen", "Home", "\x1b[1~", kOther},
      {"screen", "End", "\x1b[4~", kOther},
      {"screen", "Ins", "\x1b[2~", kOther},
      {"screen", "Del", "\x1b[3~", kOther},
      {"screen", "PgUp", "\x1b[5~", kOther},
      {"screen", "PgDn", "\x1b[6~", kOther},
      {"screen", "Left", "\x1b[D", kOther},
      {"screen", "Right", "\x1b[C", kOther},
      {"screen", "F1", "\x1bOP", kOther},
      {"screen", "F12", "\x1b[24~", kOther},
      {"screen", "Ctrl+Up", "\x1b[1;5A", kOther},
      {"screen", "Alt+Up", "\x1b\x1bOA", kOther},
      {"screen", "Alt+F1", "\x1b\x1bOP", kOther},
      // The linux console: F1 to F5 as ESC [ [ and a letter.
      {"linux", "Up", "\x1b[A", kUp},
      {"linux", "Down", "\x1b[B", kDown},
      {"linux", "Home", "\x1b[1~", kOther},
      {"linux", "End", "\x1b[4~", kOther},
      {"linux", "F1", "\x1b[[A", kOther},
      {"linux", "F5", "\x1b[[E", kOther},
      {"linux", "F12", "\x1b[24~", kOther},
  };
}

}  // namespace testing_support
