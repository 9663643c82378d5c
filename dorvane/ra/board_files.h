// Reading the board's files: the one record buffer of each file, the reading
// pattern the lists follow, the stop on a file error, and CONFIG.RA, which
// gives the user base directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dorvane/ra/records.h"
#include "pc/record_file.h"

namespace dorvane {

// The record buffers, one per file, in static storage. The users buffer is
// shared by the two user lists, which never run at the same time.
struct RecordBuffers {
  ConfigRecord Config;
  UsersRecord Users;
  LastCallRecord LastCall;
  ExitInfoRecord ExitInfo;
};
extern RecordBuffers Buffers;

// The reading pattern, one board file at a time:
//
//   OpenUsersFile();                    // or OpenLastCallFile()
//   while (!BoardFileAtEnd()) {
//     ReadUsersRecord();                // or ReadLastCallRecord()
//     ... use Buffers.Users ...
//   }
//   CloseBoardFile();
//
// Every step is tested at once: a failure ends the door through
// StopOnFileError and never returns (missing file 2, missing directory 3,
// access refused 5, a record cut short 100). No step writes to the file.

// Opens path (a DOS path, as the board writes it) as a file of records of
// record_size bytes, for reading and writing, positioned at the first record.
void OpenBoardFile(std::string_view path, std::size_t record_size);
// UserBaseDir + "\users.bbs", records of kUsersRecordSize.
void OpenUsersFile();
// RaDir + "\lastcall.bbs", records of kLastCallRecordSize.
void OpenLastCallFile();
// True when the read position is at or beyond the end of the open file.
bool BoardFileAtEnd();
// Read the next whole record and decode it into its buffer.
void ReadUsersRecord();
void ReadLastCallRecord();
// The next whole records of LASTCALL.BBS, one or more back to back, read as
// ReadLastCallRecord reads each, failures and all, where they lie: valid
// until the next read; decode one with DecodeLastCallRecord into
// Buffers.LastCall to keep it.
std::span<const std::uint8_t> NextLastCallRecords();
// The same for USERS.BBS, as ReadUsersRecord reads each; decode one with
// DecodeUsersRecord into Buffers.Users to keep it.
std::span<const std::uint8_t> NextUsersRecords();
void ReadExitInfoRecord();
void CloseBoardFile();
// Closes the open board file, if one is, without the stop on an error: the
// door leaves a list while it reads (a caller gone quiet at a page prompt).
void CloseBoardFileLeftOpen();

// Ends the door with the error number as exit code, after one line on the
// local screen naming the number, its meaning and the path, e.g.
// "Runtime error 002: file not found (C:\RA\config.ra)". Nothing goes to the
// caller and none of the closing steps run. The line is also copied to
// standard error as what shows the local screen (Door.Shown) asks.
[[noreturn]] void StopOnFileError(pc::DosError error, std::string_view path);
// A board file's path that does not fit a text (its directory and name
// together longer than 255 bytes, or a directory cut itself): it would name
// another file, so the door ends with 3, path not found, as DOS does on a
// path it cannot take, and a line saying the path is too long.
[[noreturn]] void StopOnPathTooLong(std::string_view dir, std::string_view file_name);

// Reads the first record of RaDir + "\config.ra" and sets UserBaseDir.
void ReadConfig();

// Closes a file left open by a stop and empties the buffers, as at program start.
void ResetBoardFiles();

}  // namespace dorvane
