// DOS paths onto the host: drive letters, both separators, names matched
// without regard to case, in a small directory tree made once.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "pc/record_file.h"

namespace {

const std::string& Root() {
  static const std::string root = [] {
    std::string pattern = "/tmp/fuzz-dos-XXXXXX";
    std::string dir = mkdtemp(pattern.data());
    mkdir((dir + "/RA").c_str(), 0755);
    mkdir((dir + "/RA/Users").c_str(), 0755);
    std::ofstream(dir + "/RA/CONFIG.RA") << "x";
    std::ofstream(dir + "/RA/Users/users.bbs") << "y";
    setenv("DORVANE_DRIVE_C", dir.c_str(), 1);
    return dir;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)Root();
  pc::HostPath path;
  const pc::DosError error =
      pc::ResolveDosPath(std::string_view(reinterpret_cast<const char*>(data), size), path);
  // The host path always fits its buffer and ends in a NUL, whatever came in.
  if (path.length >= pc::kHostPathCapacity || path.bytes[path.length] != '\0') __builtin_trap();
  (void)error;
  return 0;
}
