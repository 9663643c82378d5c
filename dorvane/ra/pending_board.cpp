// Temporary: the board files arrive with their own change, which removes this file.
#include "dorvane/ra/board_files.h"

namespace dorvane {
void ReadConfig() {}
}  // namespace dorvane
