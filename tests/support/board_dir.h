// A small board for tests: a temporary directory with CONFIG.RA, USERS.BBS
// and LASTCALL.BBS written byte by byte from named fields at their offsets.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct UserFields {
  std::string name;
  std::string handle;
  std::string location;
  std::int32_t calls = 0;
  std::int32_t downloads = 0;
  std::uint8_t flags_a = 0;  // bit 0: left out of the lists
  std::uint8_t flags_b = 0;  // bit 3: left out of the lists
};

struct CallFields {
  std::uint8_t line = 1;
  std::string name;
  std::string handle;
  std::string location;
  std::uint16_t baud = 38400;
  std::int32_t calls = 1;
  std::string log_on = "10:00";
  std::string log_off = "10:30";
  std::uint8_t flags = 0;  // bit 0: left out of the list
};

class BoardDir {
 public:
  BoardDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "board-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~BoardDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BoardDir(const BoardDir&) = delete;
  BoardDir& operator=(const BoardDir&) = delete;

  const std::string& path() const { return path_; }

  // CONFIG.RA naming user_base as the directory of USERS.BBS.
  void WriteConfig(std::string_view user_base) {
    std::string record(6331, '\0');
    PutText(record, 995, user_base, 255);
    Write("CONFIG.RA", record);
  }
  void WriteConfig() { WriteConfig(path_); }

  void WriteUsers(const std::vector<UserFields>& users, std::string_view file = "USERS.BBS") {
    std::string bytes;
    for (const UserFields& u : users) {
      std::string record(1016, '\0');
      PutText(record, 0, u.name, 35);
      PutText(record, 36, u.location, 229);
      PutText(record, 266, u.handle, 167);
      record[434] = static_cast<char>(u.flags_a);
      record[435] = static_cast<char>(u.flags_b);
      PutInt(record, 456, static_cast<std::uint32_t>(u.calls), 4);
      PutInt(record, 464, static_cast<std::uint32_t>(u.downloads), 4);
      bytes += record;
    }
    Write(file, bytes);
  }

  void WriteLastCalls(const std::vector<CallFields>& calls) {
    std::string bytes;
    for (const CallFields& c : calls) {
      std::string record(118, '\0');
      record[0] = static_cast<char>(c.line);
      PutText(record, 1, c.name, 35);
      PutText(record, 37, c.handle, 35);
      PutText(record, 73, c.location, 25);
      PutInt(record, 99, c.baud, 2);
      PutInt(record, 101, static_cast<std::uint32_t>(c.calls), 4);
      PutText(record, 105, c.log_on, 5);
      PutText(record, 111, c.log_off, 5);
      record[117] = static_cast<char>(c.flags);
      bytes += record;
    }
    Write("LASTCALL.BBS", bytes);
  }

  // Any file of the board, byte for byte.
  void Write(std::string_view name, std::string_view bytes) {
    std::ofstream out(std::filesystem::path(path_) / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  // A length byte and the characters; the rest of the field stays zero.
  static void PutText(std::string& record, std::size_t offset, std::string_view text,
                      std::size_t most) {
    if (text.size() > most) text = text.substr(0, most);
    record[offset] = static_cast<char>(text.size());
    record.replace(offset + 1, text.size(), text);
  }
  static void PutInt(std::string& record, std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      record[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }

  std::string path_;
};

}  // namespace testing_support
