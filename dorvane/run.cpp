// The values of the run, in static storage.
#include "dorvane/run.h"

namespace dorvane {

RunValues Door;

void ResetRunValues() {
  Door = RunValues{};
}

}  // namespace dorvane
