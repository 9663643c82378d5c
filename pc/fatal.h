// A fixed table of the emulated PC that is full is a programming error, not
// a condition to live with: the program says which table and stops.
#pragma once

namespace pc {

// Writes "<table> is full (<capacity> entries)" to standard error and aborts;
// the abort runs the restore steps as any crash does.
[[noreturn]] void TableFull(const char* table, int capacity);

}  // namespace pc
