// The program's environment as DOS hands it over: the command tail (the
// arguments as one line of bytes) and environment variables.
#pragma once

#include <string_view>

namespace pc {

// Keeps argv[1..] joined by blanks, as the DOS command tail holds them.
void SetCommandLine(int argc, char** argv);
std::string_view CommandTail();
// An empty command tail, as before SetCommandLine.
void ResetCommandLine();

// The variable's value; empty when it is not set.
std::string_view GetEnv(const char* name);

}  // namespace pc
