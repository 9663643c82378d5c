// The door's FOSSIL link: the driver calls on interrupt 14h that the door
// makes (initialise, line rate, send, send block, receive, status, release),
// the carrier test and GetKey, which reads the caller or the local keyboard
// and may give up on a caller who has gone quiet.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace dorvane {

// The registers of one interrupt 14h call. ES:DI of the block write is a
// pointer here, since the driver runs in the same address space.
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  const std::uint8_t* es_di = nullptr;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
};

// What answers interrupt 14h: a FOSSIL driver or, when none is installed,
// the system's own serial service.
class Int14Handler {
 public:
  virtual ~Int14Handler() = default;
  virtual void Int14(Registers& regs) = 0;
};

// Installs the handler that the door's calls reach (nullptr: the default,
// which answers as a PC without FOSSIL and without carrier does).
void SetInt14Handler(Int14Handler* handler);

inline constexpr std::uint16_t kFossilSignature = 0x1954;

// FOSSIL function numbers the door uses.
enum FossilFunction : std::uint8_t {
  kFossilSetRate = 0x00,
  kFossilTransmitWait = 0x01,
  kFossilReceiveWait = 0x02,
  kFossilStatus = 0x03,
  kFossilInitialise = 0x04,
  kFossilRelease = 0x05,
  kFossilWriteBlock = 0x19,
  // Beyond the FOSSIL set (its last function is 1Bh), this driver's own:
  // transmit with wait, as 01h, a byte of text to show as its glyph. A board
  // file's text may hold control bytes, which must reach the caller's
  // terminal as something to see, never as a control.
  kFossilTransmitGlyph = 0x1C,
  // How long the caller has shown no sign, as far as the line can tell: no
  // byte of the door's taken from the line, no key sent. DX:AX the
  // milliseconds (at most 0xFFFFFFFF). A driver that knows it says so by a
  // highest function (BL of 04h) of at least 1Dh.
  kFossilQuietTime = 0x1D,
};

// Status word bits (AH line status, AL modem status).
inline constexpr std::uint16_t kStatusCarrier = 0x0080;
inline constexpr std::uint16_t kStatusReceiveReady = 0x0100;
inline constexpr std::uint16_t kStatusTransmitEmpty = 0x4000;
inline constexpr std::uint16_t kStatusTransmitRoom = 0x2000;
// AH bit 7, which no FOSSIL function sets: the Linux driver's sign that the
// line itself has gone (a hang-up), while the carrier bit may still show the
// carrier until a receive has told the door of its loss.
inline constexpr std::uint16_t kStatusLineGone = 0x8000;

// The link's values: the port FossilInit found, whether the caller was on
// line then, and the one register block of all calls (what a call does not
// load keeps what the previous interrupt returned).
struct FossilLink {
  std::uint8_t FossilPort = 0;
  bool CarrierAtStart = false;
  Registers FossilRegisters{};
  Int14Handler* handler = nullptr;  // nullptr: no FOSSIL installed
  // Function 02h's last wait ended without a byte (AH bit 7).
  bool received_nothing = false;
  // How long GetKey waits for a caller's key before giving up, counted from
  // the last sign of the caller where the driver tells it (function 1Dh),
  // else from the start of the wait; 0: for ever.
  pc::Ms idle_limit_ms = 0;
  // The driver answers function 1Dh (it said so at 04h).
  bool driver_tells_quiet_time = false;
  // When the caller's time is up (the minutes a drop file gives): GetKey
  // waits for a key no later than this.
  pc::Ms session_end_ms = pc::kForever;
};
extern FossilLink Fossil;

// Thrown by GetKey when the caller, with carrier, has sent nothing for the
// idle limit, or when the caller's time is up; the menu leaves as through
// its last entry.
struct CallerIdle {
  bool time_used_up = false;
};

void FossilInit(std::int16_t port, std::uint16_t rate);
void FossilDeinit();
void FossilSendChar(std::uint8_t byte);
// As FossilSendChar, for a byte of a text from a board file (function 1Ch).
void FossilSendGlyph(std::uint8_t byte);
// Hands over what the driver can take now; returns the count it took.
std::uint16_t FossilSendBlock(const std::uint8_t* buffer, std::uint16_t count);
std::uint8_t FossilGetChar();
std::uint16_t FossilStatus();
bool CarrierDetect();
std::uint8_t GetKey();

// Back to the state at program start: no FOSSIL installed, the registers clear.
void ResetFossil();

}  // namespace dorvane
