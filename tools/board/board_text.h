// Reading a board description: a UTF-8 text file of users, last calls and the
// caller on line, one per line, turned into the named fields of board_records.h
// with every text in CP437. The format is described in examples/board.txt.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/cp437.h"
#include "tools/board/board_records.h"

namespace board {

// Turns the text of a board description into user, call and caller fields, gathering faults as it
// goes instead of stopping at the first. ParseBoard cuts the text into lines, SplitFields cuts a
// line at its bars, and a LineReader converts the fields by position, adding any fault to the
// error list it shares with the result. A line with a bad field still adds its record, with an
// empty text or 0 in that place. The records therefore count only when the error list is empty.
struct Board {
  std::vector<UserFields> users;
  std::vector<CallFields> calls;
  std::optional<CallerFields> caller;
};

struct BoardParse {
  Board board;
  // One line per fault, "name:line: what is wrong"; empty means board is good.
  std::vector<std::string> errors;
};

namespace detail {

// Returns a view into the same text, so nothing is copied. The carriage return is dropped at the
// end only, which lets files with CR LF line ends parse like those with LF.
inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// n bars give n + 1 fields, empty ones included, so the result holds at least one field and "user
// | A | | B" gives four. A bar cannot be part of a text.
inline std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t bar = line.find('|');
    fields.push_back(Trim(line.substr(0, bar)));
    if (bar == std::string_view::npos) return fields;
    line.remove_prefix(bar + 1);
  }
}

// UTF-8 to CP437; nullopt names the fault in *fault.
inline std::optional<std::string> ToCp437(std::string_view utf8, std::string* fault) {
  std::string out;
  // The loop has no step of its own: DecodeUtf8At has to move i past the character it read.
  for (std::size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> cp = pc::DecodeUtf8At(utf8, i);
    if (!cp) {
      *fault = "not UTF-8 text";
      return std::nullopt;
    }
    // Control characters are refused before the table is asked, so a tab inside a name is a fault.
    const int byte = *cp < 0x20 ? -1 : pc::Cp437FromUnicode(*cp);
    if (byte < 0) {
      *fault = "a character that code page 437 does not have: U+" + [cp] {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(*cp));
        return std::string(hex);
      }();
      return std::nullopt;
    }
    out += static_cast<char>(byte);
  }
  return out;
}

// Field 0 is the keyword. The file name and fields are views and the error list a reference, so
// all of them must outlive the reader.
class LineReader {
 public:
  LineReader(std::string_view file, int number, std::vector<std::string_view> fields,
             std::vector<std::string>& errors)
      : file_(file), number_(number), fields_(std::move(fields)), errors_(errors) {}

  // Must succeed before Text or Number is called, since those index the fields without a check of
  // their own.
  bool Expect(std::size_t count, std::string_view form) {
    if (fields_.size() == count + 1) return true;
    Fault("expected " + std::to_string(count) + " fields after the keyword (" + std::string(form) +
          "), found " + std::to_string(fields_.size() - 1));
    return false;
  }
  // Field k (1-based after the keyword) as CP437 text of at most width - 1 characters.
  std::string Text(std::size_t k, std::string_view what, std::size_t width) {
    std::string fault;
    const std::optional<std::string> text = ToCp437(fields_[k], &fault);
    if (!text) {
      Fault(std::string(what) + ": " + fault);
      return {};
    }
    // Measured after conversion, one byte a character: "Köln" is 5 bytes in UTF-8 but counts as 4.
    // One byte of the width is the length byte.
    if (text->size() > width - 1) {
      Fault(std::string(what) + " \"" + std::string(fields_[k]) + "\" is longer than " +
            std::to_string(width - 1) + " characters");
      return {};
    }
    return *text;
  }
  std::int64_t Number(std::size_t k, std::string_view what, std::int64_t low, std::int64_t high) {
    const std::string_view field = fields_[k];
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // from_chars stops at the first character it cannot use, so the end test is what refuses
    // "12x". The range test is what lets callers narrow the result without loss.
    if (field.empty() || ec != std::errc{} || end != field.data() + field.size() || value < low ||
        value > high) {
      Fault(std::string(what) + " \"" + std::string(field) + "\" is not a number from " +
            std::to_string(low) + " to " + std::to_string(high));
      return 0;
    }
    return value;
  }
  void Fault(const std::string& what) {
    errors_.push_back(std::string(file_) + ":" + std::to_string(number_) + ": " + what);
  }

 private:
  std::string_view file_;
  int number_;
  std::vector<std::string_view> fields_;
  std::vector<std::string>& errors_;
};

}  // namespace detail

// These forms serve only the fault message; a change of fields must also change the count given to
// Expect and the positions read in ParseBoard.
inline constexpr std::string_view kUserForm =
    "name | handle | location | calls | downloads | flags A | flags B | security";
inline constexpr std::string_view kCallForm =
    "line | name | handle | location | baud | calls | log-on | log-off | flags";
// Calls, downloads and both flags are not part of this form, so they stay 0 in the caller's user
// record.
inline constexpr std::string_view kCallerForm = "baud | name | handle | location | security";

// name is the file's name for the messages.
inline BoardParse ParseBoard(std::string_view name, std::string_view text) {
  BoardParse parse;
  int number = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so the numbers in messages match an
    // editor's.
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = detail::Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;

    std::vector<std::string_view> fields = detail::SplitFields(line);
    // The view is copied out before the fields are moved into the reader; it points into the text
    // itself and stays good.
    const std::string_view keyword = fields[0];
    detail::LineReader in(name, number, std::move(fields), parse.errors);
    constexpr std::int64_t kMaxS32 = 2147483647;
    if (keyword == "user") {
      if (!in.Expect(8, kUserForm)) continue;
      UserFields user;
      user.name = in.Text(1, "name", kNameWidth);
      user.handle = in.Text(2, "handle", kUserHandleWidth);
      user.location = in.Text(3, "location", kUserLocationWidth);
      user.calls = static_cast<std::int32_t>(in.Number(4, "calls", 0, kMaxS32));
      user.downloads = static_cast<std::int32_t>(in.Number(5, "downloads", 0, kMaxS32));
      user.flags_a = static_cast<std::uint8_t>(in.Number(6, "flags A", 0, 255));
      user.flags_b = static_cast<std::uint8_t>(in.Number(7, "flags B", 0, 255));
      user.security = static_cast<std::uint16_t>(in.Number(8, "security", 0, 65535));
      parse.board.users.push_back(user);
    } else if (keyword == "call") {
      if (!in.Expect(9, kCallForm)) continue;
      CallFields call;
      call.line = static_cast<std::uint8_t>(in.Number(1, "line", 0, 255));
      call.name = in.Text(2, "name", kNameWidth);
      call.handle = in.Text(3, "handle", kNameWidth);
      call.location = in.Text(4, "location", kCallLocationWidth);
      call.baud = static_cast<std::uint16_t>(in.Number(5, "baud", 0, 65535));
      call.calls = static_cast<std::int32_t>(in.Number(6, "calls", 0, kMaxS32));
      // Taken as plain text; the width of 6 leaves five characters, as in "23:59".
      call.log_on = in.Text(7, "log-on", kTimeWidth);
      call.log_off = in.Text(8, "log-off", kTimeWidth);
      call.flags = static_cast<std::uint8_t>(in.Number(9, "flags", 0, 255));
      parse.board.calls.push_back(call);
    } else if (keyword == "caller") {
      if (!in.Expect(5, kCallerForm)) continue;
      // A first caller line with bad fields has also filled this place, so a later one is still
      // reported as the second.
      if (parse.board.caller) {
        in.Fault("a second caller; EXITINFO.BBS holds one");
        continue;
      }
      CallerFields caller;
      caller.baud = static_cast<std::uint16_t>(in.Number(1, "baud", 0, 65535));
      caller.user.name = in.Text(2, "name", kNameWidth);
      caller.user.handle = in.Text(3, "handle", kUserHandleWidth);
      caller.user.location = in.Text(4, "location", kUserLocationWidth);
      caller.user.security = static_cast<std::uint16_t>(in.Number(5, "security", 0, 65535));
      parse.board.caller = caller;
    } else {
      in.Fault("unknown keyword \"" + std::string(keyword) + "\" (user, call or caller)");
    }
  }
  return parse;
}

}  // namespace board
