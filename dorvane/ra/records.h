// The board's records as the door uses them: CONFIG.RA, USERS.BBS,
// LASTCALL.BBS and EXITINFO.BBS, each decoded field by field from the bytes
// of one whole record (little-endian integers, length-prefixed CP437 texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dorvane/text.h"

namespace dorvane {

// Where a field lies in its record. A text field of width 0 is one whose width
// the board's file format leaves open: its text may hold up to 255
// characters, but never reaches past the end of the record.
struct RecordField {
  std::size_t offset = 0;
  std::size_t width = 0;
};

constexpr bool FieldInRecord(RecordField field, std::size_t record_size) {
  return field.offset + (field.width == 0 ? 1 : field.width) <= record_size;
}

// CONFIG.RA: one record; only the directory of USERS.BBS is taken.
inline constexpr std::size_t kConfigRecordSize = 6331;
inline constexpr RecordField kConfigUserBasePath{995, 0};
struct ConfigRecord {
  Text UserBasePath;
};

// USERS.BBS: one record per user, in file order.
inline constexpr std::size_t kUsersRecordSize = 1016;
inline constexpr RecordField kUsersName{0, 36};
inline constexpr RecordField kUsersLocation{36, 0};
inline constexpr RecordField kUsersHandle{266, 0};
inline constexpr RecordField kUsersFlagsA{434, 1};
inline constexpr RecordField kUsersFlagsB{435, 1};
inline constexpr RecordField kUsersCalls{456, 4};
inline constexpr RecordField kUsersDownloads{464, 4};
// The bits of FlagsA and FlagsB that leave a user out of both user lists.
inline constexpr std::uint8_t kUserLeftOutA = 0x01;  // bit 0 of FlagsA
inline constexpr std::uint8_t kUserLeftOutB = 0x08;  // bit 3 of FlagsB
struct UsersRecord {
  ShortText<35> Name;
  Text Location;
  Text Handle;
  std::uint8_t FlagsA = 0;  // kUserLeftOutA: left out of the user lists
  std::uint8_t FlagsB = 0;  // kUserLeftOutB: left out of the user lists
  std::int32_t Calls = 0;
  std::int32_t Downloads = 0;
};

// LASTCALL.BBS: one record per call, the latest last.
inline constexpr std::size_t kLastCallRecordSize = 118;
inline constexpr RecordField kLastCallLine{0, 1};
inline constexpr RecordField kLastCallName{1, 36};
inline constexpr RecordField kLastCallHandle{37, 36};
inline constexpr RecordField kLastCallLocation{73, 26};
inline constexpr RecordField kLastCallBaud{99, 2};
inline constexpr RecordField kLastCallCalls{101, 4};
inline constexpr RecordField kLastCallLogOn{105, 6};
inline constexpr RecordField kLastCallLogOff{111, 6};
inline constexpr RecordField kLastCallFlags{117, 1};
// The bit of Flags that leaves a call out of the last callers.
inline constexpr std::uint8_t kCallLeftOut = 0x01;  // bit 0
struct LastCallRecord {
  std::uint8_t Line = 0;
  ShortText<35> Name;
  ShortText<35> Handle;
  ShortText<25> Location;
  std::uint16_t Baud = 0;  // 0: a call the list leaves out
  std::int32_t Calls = 0;
  ShortText<5> LogOn;
  ShortText<5> LogOff;
  std::uint8_t Flags = 0;  // kCallLeftOut: a call the list leaves out
};

// EXITINFO.BBS: the caller on line, written by the board for its door. From
// offset 241 on it holds the caller's user record.
inline constexpr std::size_t kExitInfoRecordSize = 2363;
inline constexpr RecordField kExitInfoBaud{0, 2};
inline constexpr RecordField kExitInfoName{241, 36};
inline constexpr RecordField kExitInfoLocation{277, 0};
inline constexpr RecordField kExitInfoHandle{507, 36};
inline constexpr RecordField kExitInfoSecurity{691, 2};
struct ExitInfoRecord {
  std::uint16_t Baud = 0;
  ShortText<35> Name;
  Text Location;
  ShortText<35> Handle;
  std::uint16_t Security = 0;
};

static_assert(FieldInRecord(kConfigUserBasePath, kConfigRecordSize));
static_assert(FieldInRecord(kUsersName, kUsersRecordSize));
static_assert(FieldInRecord(kUsersLocation, kUsersRecordSize));
static_assert(FieldInRecord(kUsersHandle, kUsersRecordSize));
static_assert(FieldInRecord(kUsersFlagsA, kUsersRecordSize));
static_assert(FieldInRecord(kUsersFlagsB, kUsersRecordSize));
static_assert(FieldInRecord(kUsersCalls, kUsersRecordSize));
static_assert(FieldInRecord(kUsersDownloads, kUsersRecordSize));
static_assert(kLastCallName.offset == kLastCallLine.offset + kLastCallLine.width &&
                  kLastCallHandle.offset == kLastCallName.offset + kLastCallName.width &&
                  kLastCallLocation.offset == kLastCallHandle.offset + kLastCallHandle.width &&
                  kLastCallBaud.offset == kLastCallLocation.offset + kLastCallLocation.width &&
                  kLastCallCalls.offset == kLastCallBaud.offset + kLastCallBaud.width &&
                  kLastCallLogOn.offset == kLastCallCalls.offset + kLastCallCalls.width &&
                  kLastCallLogOff.offset == kLastCallLogOn.offset + kLastCallLogOn.width &&
                  kLastCallFlags.offset == kLastCallLogOff.offset + kLastCallLogOff.width &&
                  kLastCallFlags.offset + kLastCallFlags.width == kLastCallRecordSize,
              "a last call is its nine fields, back to back");
static_assert(FieldInRecord(kExitInfoSecurity, kExitInfoRecordSize));

// A length-prefixed text where it lies in its record. The length byte is
// not trusted: a text never takes more characters than its field holds
// (width - 1), nor, for a field of open width, more than the record has
// left.
inline std::string_view TextIn(std::span<const std::uint8_t> record, RecordField field) {
  const std::size_t room = record.size() - field.offset - 1;
  std::size_t length = record[field.offset];
  if (field.width != 0 && length > field.width - 1) length = field.width - 1;
  if (length > room) length = room;
  const auto* first = reinterpret_cast<const char*>(record.data() + field.offset + 1);
  return std::string_view(first, length);
}

// The four fields of a last call that decide whether the list shows it, as
// they lie in the record: a pass over LASTCALL.BBS tests every call on them
// and decodes only the ones it keeps.
struct LastCallTest {
  std::string_view LogOn;
  std::string_view LogOff;
  std::uint16_t Baud = 0;
  std::uint8_t Flags = 0;
};
inline LastCallTest LastCallTestOf(std::span<const std::uint8_t, kLastCallRecordSize> bytes) {
  return LastCallTest{TextIn(bytes, kLastCallLogOn), TextIn(bytes, kLastCallLogOff),
                      static_cast<std::uint16_t>(bytes[kLastCallBaud.offset] |
                                                 bytes[kLastCallBaud.offset + 1] << 8),
                      bytes[kLastCallFlags.offset]};
}

// Each record decoded into the buffer it replaces, every field it has
// overwritten, and as a fresh value.
void DecodeConfigRecord(std::span<const std::uint8_t, kConfigRecordSize> bytes,
                        ConfigRecord& config);
void DecodeUsersRecord(std::span<const std::uint8_t, kUsersRecordSize> bytes, UsersRecord& user);
void DecodeLastCallRecord(std::span<const std::uint8_t, kLastCallRecordSize> bytes,
                          LastCallRecord& call);
void DecodeExitInfoRecord(std::span<const std::uint8_t, kExitInfoRecordSize> bytes,
                          ExitInfoRecord& info);
ConfigRecord DecodeConfigRecord(std::span<const std::uint8_t, kConfigRecordSize> bytes);
UsersRecord DecodeUsersRecord(std::span<const std::uint8_t, kUsersRecordSize> bytes);
LastCallRecord DecodeLastCallRecord(std::span<const std::uint8_t, kLastCallRecordSize> bytes);
ExitInfoRecord DecodeExitInfoRecord(std::span<const std::uint8_t, kExitInfoRecordSize> bytes);

// True when the user belongs in the user lists: bit 0 of FlagsA and bit 3 of
// FlagsB both clear.
bool IsListedUser(const UsersRecord& user);

// The fields of a user that decide whether the top-callers ranking takes it,
// as they lie in the record: the scan tests every user on them and decodes
// only the ones it ranks.
struct UsersTest {
  std::uint8_t FlagsA = 0;
  std::uint8_t FlagsB = 0;
  std::int32_t Calls = 0;
};
inline UsersTest UsersTestOf(std::span<const std::uint8_t, kUsersRecordSize> bytes) {
  const std::uint8_t* calls = bytes.data() + kUsersCalls.offset;
  return UsersTest{bytes[kUsersFlagsA.offset], bytes[kUsersFlagsB.offset],
                   static_cast<std::int32_t>(static_cast<std::uint32_t>(calls[0]) |
                                             static_cast<std::uint32_t>(calls[1]) << 8 |
                                             static_cast<std::uint32_t>(calls[2]) << 16 |
                                             static_cast<std::uint32_t>(calls[3]) << 24)};
}
inline bool IsListedUser(const UsersTest& user) {
  return (user.FlagsA & kUserLeftOutA) == 0 && (user.FlagsB & kUserLeftOutB) == 0;
}

}  // namespace dorvane
