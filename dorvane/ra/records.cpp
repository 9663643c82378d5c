// Decoding the board's records from their bytes, and the user-list filter.
#include "dorvane/ra/records.h"

#include <string_view>

namespace dorvane {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The index is unchecked: the header's static_asserts are what keep each field's offset inside its
// record.
std::uint8_t U8(Bytes record, RecordField field) {
  return record[field.offset];
}

// Low byte first, and only the field's offset is used, not its width: bytes 0x80 0x25 give 0x2580,
// which is 9600.
std::uint16_t U16(Bytes record, RecordField field) {
  return static_cast<std::uint16_t>(record[field.offset] | (record[field.offset + 1] << 8));
}

// Put together unsigned, because shifting a high byte into bit 31 of a signed value could
// overflow; the final cast brings the sign back, so four 0xFF bytes give -1.
std::int32_t S32(Bytes record, RecordField field) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(record[field.offset + i]) << (8 * i);
  return static_cast<std::int32_t>(value);
}

// A length-prefixed text, into the text it replaces; a destination shorter
// than the text cuts it.
template <std::size_t Capacity>
void TextAt(Bytes record, RecordField field, ShortText<Capacity>& text) {
  // TextIn bounds the length byte before anything is taken: in a field of width 36 a length byte
  // of 200 yields 35 characters, which just fills a ShortText<35>.
  text.Assign(TextIn(record, field));
}

}  // namespace

void DecodeConfigRecord(std::span<const std::uint8_t, kConfigRecordSize> bytes,
                        ConfigRecord& config) {
  TextAt(bytes, kConfigUserBasePath, config.UserBasePath);
}

void DecodeUsersRecord(std::span<const std::uint8_t, kUsersRecordSize> bytes, UsersRecord& user) {
  TextAt(bytes, kUsersName, user.Name);
  TextAt(bytes, kUsersLocation, user.Location);
  TextAt(bytes, kUsersHandle, user.Handle);
  user.FlagsA = U8(bytes, kUsersFlagsA);
  user.FlagsB = U8(bytes, kUsersFlagsB);
  user.Calls = S32(bytes, kUsersCalls);
  user.Downloads = S32(bytes, kUsersDownloads);
}

void DecodeLastCallRecord(std::span<const std::uint8_t, kLastCallRecordSize> bytes,
                          LastCallRecord& call) {
  call.Line = U8(bytes, kLastCallLine);
  TextAt(bytes, kLastCallName, call.Name);
  TextAt(bytes, kLastCallHandle, call.Handle);
  TextAt(bytes, kLastCallLocation, call.Location);
  call.Baud = U16(bytes, kLastCallBaud);
  call.Calls = S32(bytes, kLastCallCalls);
  TextAt(bytes, kLastCallLogOn, call.LogOn);
  TextAt(bytes, kLastCallLogOff, call.LogOff);
  call.Flags = U8(bytes, kLastCallFlags);
}

// The caller's texts sit at their USERS.BBS offsets moved up by 241: name 0 to 241, location 36 to
// 277, handle 266 to 507.
void DecodeExitInfoRecord(std::span<const std::uint8_t, kExitInfoRecordSize> bytes,
                          ExitInfoRecord& info) {
  info.Baud = U16(bytes, kExitInfoBaud);
  TextAt(bytes, kExitInfoName, info.Name);
  TextAt(bytes, kExitInfoLocation, info.Location);
  TextAt(bytes, kExitInfoHandle, info.Handle);
  info.Security = U16(bytes, kExitInfoSecurity);
}

// The by-value forms run the buffer forms on a new record, so a field added there is decoded here
// too.
ConfigRecord DecodeConfigRecord(std::span<const std::uint8_t, kConfigRecordSize> bytes) {
  ConfigRecord config;
  DecodeConfigRecord(bytes, config);
  return config;
}
UsersRecord DecodeUsersRecord(std::span<const std::uint8_t, kUsersRecordSize> bytes) {
  UsersRecord user;
  DecodeUsersRecord(bytes, user);
  return user;
}
LastCallRecord DecodeLastCallRecord(std::span<const std::uint8_t, kLastCallRecordSize> bytes) {
  LastCallRecord call;
  DecodeLastCallRecord(bytes, call);
  return call;
}
ExitInfoRecord DecodeExitInfoRecord(std::span<const std::uint8_t, kExitInfoRecordSize> bytes) {
  ExitInfoRecord info;
  DecodeExitInfoRecord(bytes, info);
  return info;
}

// Hands over to the UsersTest overload, so a decoded user and one tested in its raw record get the
// same answer; Calls goes along but does not affect it.
bool IsListedUser(const UsersRecord& user) {
  return IsListedUser(UsersTest{user.FlagsA, user.FlagsB, user.Calls});
}

}  // namespace dorvane
