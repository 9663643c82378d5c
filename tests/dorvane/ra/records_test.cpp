// Decoding the board's records from bytes written by the board writer: every
// field at its offset, length bytes that claim more than their field holds,
// and the user-list filter.
#include "dorvane/ra/records.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/cp437.h"
#include "support/cp437_string.h"
#include "tools/board/board_records.h"

using testing_support::Cp437String;

namespace dorvane {
namespace {

using namespace pc::literals;

// Gives the decoders the fixed-size view they take, with N checked against the length the board
// writer really produced. The span only borrows the bytes, so the vector has to outlive the decode
// call; the tests keep each one in a named local for that, which also lets them overwrite single
// bytes first.
template <std::size_t N>
std::span<const std::uint8_t, N> Record(const std::vector<std::uint8_t>& bytes) {
  EXPECT_EQ(bytes.size(), N);
  return std::span<const std::uint8_t, N>(bytes.data(), N);
}

// Within a record each text has its own value and the two flag bytes differ, so a decoder that
// mixed up two offsets would fail here.
TEST(Records, DecodeEveryFieldAtItsOffset) {
  // The umlauts are single CP437 bytes, so the name is 13 bytes long where UTF-8 would need 15.
  // Calls read as 16 bits would come out as 70211 - 65536 = 4675, and -2 shows that Downloads
  // keeps its sign.
  const board::UserFields user_fields{
      .name = Cp437String("Jürgen Müller"_cp437),
      .location = Cp437String("Köln"_cp437),
      .handle = "Jumpy",
      .flags_a = 0x40,
      .flags_b = 0x02,
      .calls = 70211,  // beyond 16 bits
      .downloads = -2,
  };
  const std::vector<std::uint8_t> user_bytes = board::UserBytes(user_fields);
  const UsersRecord user = DecodeUsersRecord(Record<kUsersRecordSize>(user_bytes));
  EXPECT_EQ(user.Name.view(), "Jürgen Müller"_cp437);
  EXPECT_EQ(user.Location.view(), "Köln"_cp437);
  EXPECT_EQ(user.Handle.view(), "Jumpy");
  EXPECT_EQ(user.FlagsA, 0x40);
  EXPECT_EQ(user.FlagsB, 0x02);
  EXPECT_EQ(user.Calls, 70211);
  EXPECT_EQ(user.Downloads, -2);

  // 131072 is 2 * 65536, so its low 16 bits are zero and a read of those alone would give 0 calls.
  // Read as a signed 16-bit number, 38400 would become -27136.
  const board::CallFields call_fields{.line = 3,
                                      .name = "Marco Rossi",
                                      .handle = "Rossi",
                                      .location = "Milano",
                                      .baud = 38400,
                                      .calls = 131072,
                                      .log_on = "23:48",
                                      .log_off = "00:21",
                                      .flags = 0x81};
  const std::vector<std::uint8_t> call_bytes = board::LastCallBytes(call_fields);
  const LastCallRecord call = DecodeLastCallRecord(Record<kLastCallRecordSize>(call_bytes));
  EXPECT_EQ(call.Line, 3);
  EXPECT_EQ(call.Name.view(), "Marco Rossi");
  EXPECT_EQ(call.Handle.view(), "Rossi");
  EXPECT_EQ(call.Location.view(), "Milano");
  EXPECT_EQ(call.Baud, 38400);  // unsigned: not a negative number
  EXPECT_EQ(call.Calls, 131072);
  EXPECT_EQ(call.LogOn.view(), "23:48");
  EXPECT_EQ(call.LogOff.view(), "00:21");
  EXPECT_EQ(call.Flags, 0x81);

  board::CallerFields caller_fields{.baud = 57600};
  // The literal is split after \x81 because a hex escape takes every hex digit that follows, and
  // the d would be drawn into it. Security is the largest 16-bit value, which a signed read would
  // turn into -1.
  caller_fields.user = {.name = "Wolfgang Strau\xE1",
                        .location =
                            "Frankfurt an der Oder S\x81"
                            "d",
                        .handle = "Wolle",
                        .security = 65535};
  const std::vector<std::uint8_t> caller_bytes = board::ExitInfoBytes(caller_fields);
  const ExitInfoRecord info = DecodeExitInfoRecord(Record<kExitInfoRecordSize>(caller_bytes));
  EXPECT_EQ(info.Baud, 57600);
  EXPECT_EQ(info.Name.view(), "Wolfgang Strau\xE1");
  EXPECT_EQ(info.Location.view(),
            "Frankfurt an der Oder S\x81"
            "d");
  EXPECT_EQ(info.Handle.view(), "Wolle");
  EXPECT_EQ(info.Security, 65535);

  const std::vector<std::uint8_t> config_bytes = board::ConfigBytes("C:\\RA\\USERS\\");
  EXPECT_EQ(DecodeConfigRecord(Record<kConfigRecordSize>(config_bytes)).UserBasePath.view(),
            "C:\\RA\\USERS\\")
      << "taken unchanged, trailing backslash and all";
}

// A length byte larger than its field: the text stops at the field's end (or,
// where the field's width is open, after 255 characters inside the record).
TEST(Records, LengthByteNeverReachesPastItsField) {
  // Name and Location are filled to their full width, so the byte right behind the name is the
  // location's length, 25, and not a harmless zero.
  std::vector<std::uint8_t> user_bytes = board::UserBytes(
      {.name = std::string(35, 'N'), .location = std::string(25, 'L'), .handle = "H"});
  user_bytes[0] = 200;    // Name: 36 bytes
  user_bytes[266] = 255;  // Handle: open width
  const UsersRecord user = DecodeUsersRecord(Record<kUsersRecordSize>(user_bytes));
  EXPECT_EQ(user.Name.view(), std::string(35, 'N')) << "not the location's length byte after it";
  ASSERT_EQ(user.Handle.size(), 255u);
  EXPECT_EQ(user.Handle[0], 'H');
  // Handle's text starts at offset 267, behind its length byte, so this index looks at byte 434 of
  // the record. The 255 characters run on to offset 521.
  EXPECT_EQ(user.Handle[434 - 267], 0) << "the bytes after the handle, as they lie";

  std::vector<std::uint8_t> call_bytes = board::LastCallBytes({.name = "N",
                                                               .handle = "H",
                                                               .location = std::string(25, 'L'),
                                                               .log_on = "10:00",
                                                               .log_off = "10:30"});
  // Name's length byte is at 1 and its 35 characters fill 2 to 36; a 36th would be the handle's
  // length byte at 37.
  call_bytes[1] = 36;     // Name, one more than it holds
  call_bytes[73] = 255;   // Location: 26 bytes, next to Baud
  call_bytes[111] = 255;  // LogOff: 6 bytes, next to the last byte of the record
  // LogOff's five characters end at offset 116, right before this byte. A decoder that went one
  // too far would return 10:30F.
  call_bytes[117] = 'F';  // Flags
  const LastCallRecord call = DecodeLastCallRecord(Record<kLastCallRecordSize>(call_bytes));
  EXPECT_EQ(call.Name.size(), 35u);
  EXPECT_EQ(call.Location.view(), std::string(25, 'L'));
  EXPECT_EQ(call.LogOff.view(), "10:30");
  EXPECT_EQ(call.Flags, 'F');

  std::vector<std::uint8_t> caller_bytes =
      board::ExitInfoBytes({.user = {.name = "N", .handle = "H"}});
  // The name's 36 bytes from 241 end where the location's length byte stands, at 277. The texts
  // written are one character long, so the sizes of 35 below come from the field's limit and not
  // from the content.
  caller_bytes[241] = 255;  // Name: 36 bytes
  caller_bytes[507] = 99;   // Handle: 36 bytes
  caller_bytes[277] = 255;  // Location: open width
  const ExitInfoRecord info = DecodeExitInfoRecord(Record<kExitInfoRecordSize>(caller_bytes));
  EXPECT_EQ(info.Name.size(), 35u);
  EXPECT_EQ(info.Handle.size(), 35u);
  EXPECT_EQ(info.Location.size(), 255u);

  std::vector<std::uint8_t> config_bytes = board::ConfigBytes("C:\\RA");
  // The path's length byte; 255 characters after it reach offset 1250.
  config_bytes[995] = 255;
  EXPECT_EQ(DecodeConfigRecord(Record<kConfigRecordSize>(config_bytes)).UserBasePath.size(), 255u);
}

// A user is listed only when bit 0 of FlagsA and bit 3 of FlagsB are both clear; no other bit
// counts.
TEST(IsListedUser, LeavesOutFlagsABit0AndFlagsBBit3) {
  struct Case {
    std::uint8_t flags_a;
    std::uint8_t flags_b;
    bool listed;
  };
  // 254 and 247 set every bit but the deciding one in their byte and stay listed. 3 and 9 add a
  // neutral bit to a deciding one and stay out, so a comparison with exactly 1 or 8 would fail.
  const Case cases[] = {
      {0, 0, true},    {1, 0, false},   {0, 8, false},      {1, 8, false}, {254, 247, true},
      {255, 0, false}, {0, 255, false}, {3, 0, false},      {0, 9, false}, {2, 0, true},
      {0, 7, true},    {0, 16, true},   {0x80, 0xF7, true},
  };
  for (const Case& c : cases) {
    // to_string prints the flags as numbers; a uint8_t put straight into a stream would come out
    // as a character.
    SCOPED_TRACE(std::to_string(c.flags_a) + "/" + std::to_string(c.flags_b));
    // The flags go through the record's bytes and the decoder, so the filter is tried on a record
    // as it is read from a file.
    const std::vector<std::uint8_t> bytes =
        board::UserBytes({.name = "U", .flags_a = c.flags_a, .flags_b = c.flags_b});
    EXPECT_EQ(IsListedUser(DecodeUsersRecord(Record<kUsersRecordSize>(bytes))), c.listed);
  }
}

}  // namespace
}  // namespace dorvane
