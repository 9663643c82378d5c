// DOS paths on the host and DOS error numbers: a path as a DOS program
// writes it (drive letters, backslashes, names in any case) resolved to the
// host file it names, and a host failure (errno) turned into the error
// number DOS would report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc {

// The DOS error numbers these services report (0: no error).
enum class DosError : std::uint8_t {
  kNone = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidAccessCode = 12,
  kInvalidDrive = 15,
  kDiskReadError = 100,  // also a read that delivers less than one record
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  kDriveNotReady = 152,
  kHardwareFailure = 162,
};

// The usual wording of an error number, e.g. "file not found".
std::string_view DosErrorMeaning(DosError error);

// The DOS error of a failed open or close. ENOENT is "file not found" only when
// the directory that should hold the file exists; otherwise "path not found".
DosError DosErrorFromErrno(int errno_value, bool directory_exists);

// Host path of a DOS path. Backslash and slash both separate; runs of
// separators count as one. "X:" at the start names drive X, whose host
// directory is the environment variable DORVANE_DRIVE_X (letter upper-cased);
// a drive without it is "path not found". Every name is matched without regard
// to case: the exact name when it exists, else the first entry of the
// directory that differs from it in case only. Without a drive letter a path
// is a host path (absolute, or relative to the working directory).
// A host path longer than the host takes (PATH_MAX) is "path not found" too,
// with too_long set: nothing is opened under a cut name.
inline constexpr std::size_t kHostPathCapacity = 4096;
struct HostPath {
  char bytes[kHostPathCapacity] = {};
  std::size_t length = 0;
  bool too_long = false;
  std::string_view view() const { return {bytes, length}; }
};
DosError ResolveDosPath(std::string_view dos_path, HostPath& out);

// Whether the directory part of a resolved path (everything before its last
// slash) names an existing directory.
bool DirectoryOfExists(const HostPath& path);

}  // namespace pc
