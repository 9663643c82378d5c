// The stop on a full fixed table.
#include "pc/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace pc {

void TableFull(const char* table, int capacity) {
  char line[160];
  const int length = std::snprintf(line, sizeof line, "internal error: %s is full (%d entries)\n",
                                   table, capacity);
  if (length > 0) (void)!write(STDERR_FILENO, line, static_cast<std::size_t>(length));
  std::abort();
}

}  // namespace pc
