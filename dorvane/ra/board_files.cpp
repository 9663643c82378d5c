// The board's files read record by record through the PC's record files, with
// every failure ending the door on its DOS error number.
#include "dorvane/ra/board_files.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "dorvane/door.h"
#include "dorvane/term/line.h"
#include "pc/host_terminal.h"
#include "pc/local_text.h"
#include "pc/program.h"

namespace dorvane {

ConfigRecord ConfigBuffer;
UsersRecord UsersBuffer;
LastCallRecord LastCallBuffer;
ExitInfoRecord ExitInfoBuffer;

namespace {

// The open board file and the path it was opened by, for the error line.
pc::RecordFile g_file;
Text g_path;

// The bytes of one whole record of each file, before decoding.
std::array<std::uint8_t, kConfigRecordSize> g_config_bytes{};
std::array<std::uint8_t, kUsersRecordSize> g_users_bytes{};
std::array<std::uint8_t, kLastCallRecordSize> g_last_call_bytes{};
std::array<std::uint8_t, kExitInfoRecordSize> g_exit_info_bytes{};

void Check(pc::DosError error) {
  if (error != pc::DosError::kNone) StopOnFileError(error, g_path);
}

void OpenIn(std::string_view dir, std::string_view file_name, std::size_t record_size) {
  Text path(dir);
  path.Append(file_name);
  OpenBoardFile(path, record_size);
}

}  // namespace

void OpenBoardFile(std::string_view path, std::size_t record_size) {
  if (g_file.fd >= 0) (void)pc::CloseRecordFile(g_file);  // one board file at a time
  g_path = Text(path);
  Check(pc::OpenRecordFile(g_file, g_path, record_size));
}

void OpenUsersFile() {
  OpenIn(UserBaseDir, "\\users.bbs", kUsersRecordSize);
}
void OpenLastCallFile() {
  OpenIn(RaDir, "\\lastcall.bbs", kLastCallRecordSize);
}

bool BoardFileAtEnd() {
  bool at_end = true;
  Check(pc::RecordFileAtEnd(g_file, at_end));
  return at_end;
}

void ReadBoardRecord(std::span<std::uint8_t> bytes) {
  Check(pc::ReadRecord(g_file, bytes));
}

void ReadUsersRecord() {
  ReadBoardRecord(g_users_bytes);
  UsersBuffer = DecodeUsersRecord(g_users_bytes);
}

void ReadLastCallRecord() {
  ReadBoardRecord(g_last_call_bytes);
  LastCallBuffer = DecodeLastCallRecord(g_last_call_bytes);
}

void ReadExitInfoRecord() {
  ReadBoardRecord(g_exit_info_bytes);
  ExitInfoBuffer = DecodeExitInfoRecord(g_exit_info_bytes);
}

void CloseBoardFile() {
  Check(pc::CloseRecordFile(g_file));
}

void StopOnFileError(pc::DosError error, std::string_view path) {
  // The host closes the file at the end anyway; closing it here keeps the
  // descriptor from outliving a stop inside a test.
  if (g_file.fd >= 0) (void)pc::CloseRecordFile(g_file);

  const int code = static_cast<int>(error);
  const std::string_view meaning = pc::DosErrorMeaning(error);
  std::array<char, 320> line{};
  const int length = std::snprintf(line.data(), line.size(), "Runtime error %03d: %.*s (%.*s)",
                                   code, static_cast<int>(meaning.size()), meaning.data(),
                                   static_cast<int>(path.size()), path.data());
  // snprintf reports the length it wanted; the line holds at most what fitted.
  const std::size_t kept =
      length < 0 ? 0 : std::min(static_cast<std::size_t>(length), line.size() - 1);
  const std::string_view text(line.data(), kept);
  if (pc::WhereX() != 1) pc::WriteLn();
  pc::WriteLn(text);
  // With the caller on standard input and output, a terminal there is the
  // caller's: the line goes to standard error only when that is no terminal.
  pc::EchoToStandardError(text, !pc::HostTerminalOpen() && !LineUsesStdio());
  pc::Terminate(code);
}

void ReadConfig() {
  OpenIn(RaDir, "\\config.ra", kConfigRecordSize);
  ReadBoardRecord(g_config_bytes);
  CloseBoardFile();
  ConfigBuffer = DecodeConfigRecord(g_config_bytes);
  UserBaseDir = ConfigBuffer.UserBasePath;
}

void ResetBoardFiles() {
  if (g_file.fd >= 0) (void)pc::CloseRecordFile(g_file);
  g_path.Clear();
  ConfigBuffer = ConfigRecord{};
  UsersBuffer = UsersRecord{};
  LastCallBuffer = LastCallRecord{};
  ExitInfoBuffer = ExitInfoRecord{};
}

}  // namespace dorvane
