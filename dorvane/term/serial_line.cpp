// The serial device: termios raw mode with CLOCAL, so neither open nor read
// depend on DCD, which the driver watches itself through TIOCMGET.
#include "dorvane/term/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace dorvane {

namespace {

// FOSSIL rate codes, bits 7 to 5 of AL, in code order.
constexpr speed_t kRateCodeSpeeds[8] = {
    B19200,  // 000
    B38400,  // 001
    B300,    // 010
    B600,    // 011
    B1200,   // 100
    B2400,   // 101
    B4800,   // 110
    B9600,   // 111
};

}  // namespace

speed_t SpeedOfRateCode(std::uint8_t rate_code) {
  return kRateCodeSpeeds[rate_code >> 5];
}

bool OpenSerialDevice(const char* path, LineEnds* ends) {
  // O_NONBLOCK: open returns at once even with CLOCAL clear and no carrier.
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) {
    const int no_terminal = errno;
    close(fd);
    errno = no_terminal;
    return false;
  }
  // The line goes back to the program that started the door as it was found.
  KeepSerialModesForEnd(fd, modes);
  cfmakeraw(&modes);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | HUPCL);
  // CLOCAL: a carrier loss is not a hang-up of the device, which would make
  // it unusable; the driver reads DCD and reports it as the FOSSIL does.
  modes.c_cflag |= CS8 | CREAD | CLOCAL;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &modes) != 0) {
    const int refused = errno;
    close(fd);
    errno = refused;
    return false;
  }
  ends->in_fd = ends->out_fd = fd;
  ends->in_socket = ends->out_socket = false;
  ends->modem_lines = ReadDcd(fd) != Dcd::kNoModemLines;
  return true;
}

bool UseSerialHandle(int fd, LineEnds* ends) {
  if (!isatty(fd) || !SetRawForRun(fd) || !SetNonBlockingForRun(fd)) return false;
  ends->in_fd = ends->out_fd = fd;
  ends->in_socket = ends->out_socket = false;
  ends->modem_lines = ReadDcd(fd) != Dcd::kNoModemLines;
  return true;
}

void SetSerialRate(int fd, std::uint8_t rate_code) {
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) return;
  const speed_t speed = SpeedOfRateCode(rate_code);
  cfsetispeed(&modes, speed);
  cfsetospeed(&modes, speed);
  tcsetattr(fd, TCSANOW, &modes);
}

std::uint32_t SerialBitsPerSecond(int fd) {
  struct Rate {
    speed_t speed;
    std::uint32_t bits_per_second;
  };
  static constexpr Rate kRates[] = {
      {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},   {B4800, 4800},
      {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600}, {B115200, 115200},
      {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
  };
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) return 0;
  const speed_t speed = cfgetispeed(&modes);
  for (const Rate& rate : kRates)
    if (rate.speed == speed) return rate.bits_per_second;
  return 0;
}

Dcd ReadDcd(int fd) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) return Dcd::kNoModemLines;
  return (lines & TIOCM_CAR) ? Dcd::kUp : Dcd::kDown;
}

}  // namespace dorvane
