// The four record decoders and the list filters on any bytes: a record of
// exactly its size, whatever its length bytes and numbers say.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dorvane/ra/records.h"
#include "dorvane/screens/last_callers.h"

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> Record(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, N> record{};
  std::memcpy(record.data(), data, size < N ? size : N);
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorvane;
  const auto config = DecodeConfigRecord(Record<kConfigRecordSize>(data, size));
  const auto user = DecodeUsersRecord(Record<kUsersRecordSize>(data, size));
  const auto call = DecodeLastCallRecord(Record<kLastCallRecordSize>(data, size));
  const auto info = DecodeExitInfoRecord(Record<kExitInfoRecordSize>(data, size));
  // A text never holds more than its field: the decoders must have cut it.
  if (config.UserBasePath.size() > 255 || user.Name.size() > 35 || call.LogOn.size() > 5 ||
      info.Handle.size() > 35)
    __builtin_trap();
  (void)IsListedUser(user);
  (void)IsShownCall(call);
  return 0;
}
