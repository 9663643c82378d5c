// Reading the board's configuration: CONFIG.RA gives the user base directory.
#pragma once

namespace dorvane {

// Reads the first record of RaDir + "\config.ra" and sets UserBaseDir.
void ReadConfig();

}  // namespace dorvane
