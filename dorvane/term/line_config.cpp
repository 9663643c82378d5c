// Parsing of DORVANE_LINE: the form's name, then its descriptor, path or
// HOST:PORT, each checked for shape so a typo is caught before the door runs;
// and of the caller's charset, keys and idle limit.
#include "dorvane/term/line_config.h"

#include <arpa/inet.h>

#include <array>
#include <utility>

namespace dorvane {

namespace {

// A decimal number without sign or blanks, at most max.
bool ParseNumber(std::string_view text, std::uint32_t max, std::uint32_t* value) {
  // At most ten digits are taken, leading zeros included, so the 64-bit sum stays below 10^10 and
  // cannot overflow. "0080" gives 80; an eleven-digit text is refused whatever its value.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  // Compared while still 64 bits wide: 4294967296 cut to 32 bits first would be 0 and pass. On
  // false, *value is left as it was.
  if (n > max) return false;
  *value = static_cast<std::uint32_t>(n);
  return true;
}

bool IsNameChar(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '_';
}

// A host name: dot-separated labels of letters, digits, '-' and '_'. One made
// of digits and dots alone must be an IPv4 address.
bool IsHostName(std::string_view host) {
  bool only_digits = true;
  // Length of the current label. A dot that finds it at 0 refuses ".a" and "a..b"; the same test
  // after the loop refuses an empty host and a trailing dot.
  std::size_t label = 0;
  for (char ch : host) {
    if (ch == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!IsNameChar(ch)) return false;
    if (ch < '0' || ch > '9') only_digits = false;
    ++label;
  }
  if (label == 0) return false;
  if (!only_digits) return true;
  std::array<char, 16> text{};
  // inet_pton needs a terminated string, which a string_view does not promise. The longest dotted
  // address has 15 characters, so the zeroed array keeps its last byte as the terminator.
  if (host.size() >= text.size()) return false;
  host.copy(text.data(), host.size());
  in_addr address{};
  return inet_pton(AF_INET, text.data(), &address) == 1;
}

// An IPv6 address as written inside brackets, with an optional %zone.
bool IsIpv6Address(std::string_view host) {
  const std::size_t zone = host.find('%');
  // Without a '%', zone is npos and substr takes the whole host. The zone is checked for its
  // characters alone, as inet_pton would refuse it; ParseAddress still stores it with the host.
  const std::string_view address = host.substr(0, zone);
  if (zone != std::string_view::npos) {
    const std::string_view name = host.substr(zone + 1);
    if (name.empty()) return false;
    for (char ch : name)
      if (!IsNameChar(ch) && ch != '.') return false;
  }
  std::array<char, 64> text{};
  if (address.empty() || address.size() >= text.size()) return false;
  address.copy(text.data(), address.size());
  in6_addr parsed{};
  return inet_pton(AF_INET6, text.data(), &parsed) == 1;
}

// HOST:PORT, HOST a name, an IPv4 address or a bracketed IPv6 address.
const char* ParseAddress(std::string_view text, LineConfig* config) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return "an IPv6 address needs its closing ']'";
    host = text.substr(1, close - 1);
    // The size test comes first so that the index stays inside the text. In "[::1]:2323" the
    // bracket closes at 4, the host is the three characters from 1 and the port starts at 6.
    if (close + 1 >= text.size() || text[close + 1] != ':') return "the port is missing";
    port = text.substr(close + 2);
    if (!IsIpv6Address(host)) return "the address in brackets is not an IPv6 address";
  } else {
    // Splitting at the last colon leaves "::1" as the host of "::1:2323"; the colon still in it
    // then brings the hint about brackets.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return "the port is missing";
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos)
      return "an IPv6 address goes in brackets, as [::1]:2323";
    if (host.empty()) return "the host is missing";
    if (!IsHostName(host)) return "the host is not a name or an address";
  }
  if (host.size() > Text::kCapacity) return "the host is too long";
  std::uint32_t number = 0;
  // An empty port, as in "host:", fails in ParseNumber. Host and port are stored only after both
  // have passed.
  if (!ParseNumber(port, 65535, &number) || number == 0) return "the port must be 1 to 65535";
  config->host = Text(host);
  config->port = static_cast<std::uint16_t>(number);
  return nullptr;
}

}  // namespace

// Returns nullptr on success, else the problem's text for the report. After a failure the kind may
// already be set, so the caller must not use *config.
const char* ParseLineConfig(std::string_view value, LineConfig* config) {
  *config = LineConfig{};
  if (value.empty()) return nullptr;  // unset: the port's serial device

  const LineForm* form = FindLineForm(value);
  if (form == nullptr) return "not one of the forms";
  config->kind = form->kind;
  if (form->argument.empty()) return nullptr;
  // FindLineForm has made sure of the colon, so the start is never past the end: for "fd:5" it is
  // 3. The argument itself may still be empty.
  const std::string_view argument = value.substr(form->name.size() + 1);
  switch (form->kind) {
    case LineKind::kSerial:
      if (argument.empty()) return "the device path is missing";
      if (argument.size() > Text::kCapacity) return "the device path is too long";
      config->path = Text(argument);
      return nullptr;
    case LineKind::kDoor32:
      if (argument.empty()) return "the drop file's path is missing";
      if (argument.size() > Text::kCapacity) return "the drop file's path is too long";
      config->path = Text(argument);
      return nullptr;
    case LineKind::kFd:
    case LineKind::kTelnet:
    case LineKind::kTelnetNegotiate: {
      std::uint32_t fd = 0;
      // The limit is the largest 32-bit int, so the cast cannot turn negative. Whether the
      // descriptor is open and of the right sort is tested later, in SetUpLine.
      if (!ParseNumber(argument, 0x7FFFFFFF, &fd)) return "N must be a descriptor number";
      config->fd = static_cast<int>(fd);
      return nullptr;
    }
    // Any other form with an argument is read as HOST:PORT; a new form with a different argument
    // needs its own case.
    default:
      return ParseAddress(argument, config);
  }
}

const LineForm* FindLineForm(std::string_view value) {
  for (const LineForm& form : kLineFormTable) {
    // The length test guards the index, and the colon keeps a name from matching the start of a
    // longer word. Case counts here, unlike in LookUpName.
    if (form.argument.empty() ? value == form.name
                              : value.size() > form.name.size() && value.starts_with(form.name) &&
                                    value[form.name.size()] == ':')
      return &form;
  }
  return nullptr;
}

namespace {

// The value's entry in a table of names, compared without regard to case.
template <typename Value, std::size_t kCount>
const char* LookUpName(std::string_view value,
                       const std::pair<std::string_view, Value> (&names)[kCount], Value* found,
                       const char* problem) {
  for (const auto& [name, meaning] : names) {
    if (name.size() != value.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < value.size() && same; ++i) {
      const char ch = value[i];
      // Only the value is folded to lower case, so the table's names must be written in lower
      // case. "UTF-8" matches "utf-8"; an empty value matches the "" entry without entering the
      // loop.
      same = (ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch) == name[i];
    }
    if (!same) continue;
    *found = meaning;
    return nullptr;
  }
  return problem;
}

}  // namespace

const char* ParseCallerCharset(std::string_view value, CallerCharset* charset) {
  static constexpr std::pair<std::string_view, CallerCharset> kNames[] = {
      {"", CallerCharset::kCp437},     {"cp437", CallerCharset::kCp437},
      {"utf-8", CallerCharset::kUtf8}, {"utf8", CallerCharset::kUtf8},
      {"auto", CallerCharset::kAuto},
  };
  return LookUpName(value, kNames, charset, "not a charset the door knows");
}

const char* ParseCallerKeys(std::string_view value, CallerKeys* keys) {
  static constexpr std::pair<std::string_view, CallerKeys> kNames[] = {
      {"", CallerKeys::kBytes},
      {"bytes", CallerKeys::kBytes},
      {"terminal", CallerKeys::kTerminal},
  };
  return LookUpName(value, kNames, keys, "not a way of reading keys the door knows");
}

const char* ParseIdleSeconds(std::string_view value, std::uint32_t* seconds) {
  *seconds = 0;
  if (value.empty()) return nullptr;  // unset: the caller may wait for ever
  std::uint32_t n = 0;
  // 0 is refused because an idle limit of 0 means waiting for ever in GetKey. The message spells
  // out the upper bound, so it has to change along with kMaxIdleSeconds.
  if (!ParseNumber(value, 0xFFFFFFFF, &n) || n == 0 || n > kMaxIdleSeconds)
    return "must be a whole number of seconds from 1 to 86400";
  *seconds = n;
  return nullptr;
}

}  // namespace dorvane
