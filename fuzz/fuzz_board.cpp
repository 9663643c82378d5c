// The door run in-process, on the virtual clock, over a board whose
// LASTCALL.BBS, USERS.BBS and EXITINFO.BBS are fuzzed bytes and whose caller
// types fuzzed keys and then hangs up. Every run must end: normally, on a
// file error's exit code, or on the lost carrier.
//
// Input: one byte k (keys, at most 31), k key bytes, then a 16-bit
// little-endian length and that many bytes of LASTCALL.BBS, the same for
// USERS.BBS, and the rest is EXITINFO.BBS (none when empty).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "dorvane/door.h"
#include "dorvane/term/fossil.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/program.h"
#include "support/fake_line.h"
#include "tools/board/board_records.h"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::string Take(std::size_t n) {
    n = n < size ? n : size;
    std::string bytes(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return bytes;
  }
  std::size_t Length() {
    const std::string two = Take(2);
    if (two.size() < 2) return 0;
    return static_cast<std::size_t>(static_cast<unsigned char>(two[0]) |
                                    static_cast<unsigned char>(two[1]) << 8);
  }
};

const std::string& BoardDir() {
  static const std::string dir = [] {
    std::string pattern = "/dev/shm/fuzz-board-XXXXXX";
    if (access("/dev/shm", W_OK) != 0) pattern = "/tmp/fuzz-board-XXXXXX";
    return std::string(mkdtemp(pattern.data()));
  }();
  return dir;
}

void WriteFile(const std::string& name, const std::string& bytes, bool present = true) {
  const std::string path = BoardDir() + "/" + name;
  unlink(path.c_str());
  if (!present) return;
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::string k = in.Take(1);
  const std::string keys = in.Take(k.empty() ? 0 : static_cast<unsigned char>(k[0]) % 32);
  const std::string calls = in.Take(in.Length());
  const std::string users = in.Take(in.Length());
  const std::string exit_info = in.Take(in.size);

  const auto config = board::ConfigBytes(BoardDir());
  WriteFile("CONFIG.RA", std::string(config.begin(), config.end()));
  WriteFile("LASTCALL.BBS", calls);
  WriteFile("USERS.BBS", users);
  WriteFile("EXITINFO.BBS", exit_info, !exit_info.empty());
  setenv("RA", BoardDir().c_str(), 1);

  pc::ResetPc();
  dorvane::ResetDoor();
  pc::VirtualClock clock;
  pc::UseClock(&clock);
  testing_support::FakeLine line;
  line.Type(keys);
  line.on_empty = [&line] { line.carrier = false; };
  dorvane::SetInt14Handler(&line);
  try {
    dorvane::DoorMain("1 38400");
  } catch (const pc::ProgramEnd&) {
  }
  dorvane::ResetDoor();
  pc::ResetPc();
  return 0;
}
