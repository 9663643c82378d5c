// The door's main routine: command line, usage screen, start-up order and
// the exit sequence; the values it sets for the run are in dorvane/run.h.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "dorvane/text.h"

namespace dorvane {

// The command line as the door sees it: the number of arguments and the
// first five of them (an absent one is empty).
struct CommandLine {
  int count = 0;
  std::array<Text, 5> args{};
};
// Splits a command tail on runs of bytes up to 0x20.
CommandLine SplitCommandLine(std::string_view tail);

std::int32_t StrToInt(std::string_view text);
bool RealNamesRequested(const CommandLine& line);
Text RaDirFrom(std::string_view ra_value);

[[noreturn]] void ShowUsage();
void HideCursor();
void RestoreCursor();

// One run of the door on this command tail; returns the exit code of the
// normal end (other ends leave through pc::Terminate).
int DoorMain(std::string_view command_tail);

// Every module of the door back to its state at program start.
void ResetDoor();

}  // namespace dorvane
