// DOS paths resolved on the host (drive letters, backslashes, names without
// regard to case) and errno turned into DOS error numbers.
#include "pc/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "pc/environment.h"

namespace pc {

namespace {

struct ErrorMeaning {
  DosError error;
  std::string_view meaning;
};

constexpr ErrorMeaning kMeanings[] = {
    {DosError::kNone, "no error"},
    {DosError::kFileNotFound, "file not found"},
    {DosError::kPathNotFound, "path not found"},
    {DosError::kTooManyOpenFiles, "too many open files"},
    {DosError::kAccessDenied, "access denied"},
    {DosError::kInvalidHandle, "invalid file handle"},
    {DosError::kNotEnoughMemory, "not enough memory"},
    {DosError::kInvalidAccessCode, "invalid file access code"},
    {DosError::kInvalidDrive, "invalid drive number"},
    {DosError::kDiskReadError, "disk read error"},
    {DosError::kDiskWriteError, "disk write error"},
    {DosError::kFileNotOpen, "file not open"},
    {DosError::kDriveNotReady, "drive not ready"},
    {DosError::kHardwareFailure, "hardware failure"},
};

struct ErrnoMapping {
  int errno_value;
  DosError error;
};

// ENOENT is decided by the caller's directory test, the rest by this table.
constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOTDIR, DosError::kPathNotFound},  // a file where a directory should be
    {ENAMETOOLONG, DosError::kPathNotFound},
    {ELOOP, DosError::kPathNotFound},
    {EMFILE, DosError::kTooManyOpenFiles},
    {ENFILE, DosError::kTooManyOpenFiles},
    {EACCES, DosError::kAccessDenied},
    {EPERM, DosError::kAccessDenied},   // e.g. an immutable file
    {EISDIR, DosError::kAccessDenied},  // DOS opens no directory as a file
    {EROFS, DosError::kAccessDenied},   // read-write access on a read-only mount
    {ETXTBSY, DosError::kAccessDenied},
    {EBUSY, DosError::kAccessDenied},
    {EAGAIN, DosError::kAccessDenied},  // a lock held by another program
    {EBADF, DosError::kInvalidHandle},
    {ENOMEM, DosError::kNotEnoughMemory},
    {EINVAL, DosError::kInvalidAccessCode},
    {ENXIO, DosError::kDriveNotReady},
    {ENODEV, DosError::kDriveNotReady},
    {ENOMEDIUM, DosError::kDriveNotReady},
    {EIO, DosError::kHardwareFailure},
    {ENOSPC, DosError::kDiskWriteError},
    {EDQUOT, DosError::kDiskWriteError},
};

bool IsSeparator(char ch) {
  return ch == '\\' || ch == '/';
}

bool IsDriveLetter(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// Appends to out, keeping it NUL-terminated; false when it does not fit.
bool Append(HostPath& out, std::string_view text) {
  if (out.length + text.size() + 1 > kHostPathCapacity) {
    out.too_long = true;
    return false;
  }
  for (char ch : text) out.bytes[out.length++] = ch;
  out.bytes[out.length] = '\0';
  return true;
}

bool EndsInSlash(const HostPath& out) {
  return out.length > 0 && out.bytes[out.length - 1] == '/';
}

// The last component of out begins at name_start and was not found as it is
// written: takes the directory's entry that differs in case only, if any.
// The entries are read into a buffer of our own: opendir would take 32 KiB
// from the heap at every open, and the door opens USERS.BBS for each list.
void MatchWithoutCase(HostPath& out, std::size_t name_start) {
  const std::string_view wanted(out.bytes + name_start, out.length - name_start);
  const char saved = out.bytes[name_start];
  out.bytes[name_start] = '\0';
  const int dir = open(name_start == 0 ? "." : out.bytes, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  out.bytes[name_start] = saved;
  if (dir < 0) return;
  alignas(dirent64) std::array<char, 8192> entries;
  bool found = false;
  ssize_t got = 0;
  while (!found && (got = getdents64(dir, entries.data(), entries.size())) > 0) {
    for (ssize_t at = 0; at < got && !found;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries.data() + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name.size() != wanted.size() || strncasecmp(name.data(), wanted.data(), name.size()) != 0)
        continue;
      for (std::size_t i = 0; i < name.size(); ++i) out.bytes[name_start + i] = name[i];
      found = true;
    }
  }
  close(dir);
}

}  // namespace

std::string_view DosErrorMeaning(DosError error) {
  for (const ErrorMeaning& entry : kMeanings)
    if (entry.error == error) return entry.meaning;
  return "unknown error";
}

DosError DosErrorFromErrno(int errno_value, bool directory_exists) {
  if (errno_value == 0) return DosError::kNone;
  if (errno_value == ENOENT)
    return directory_exists ? DosError::kFileNotFound : DosError::kPathNotFound;
  for (const ErrnoMapping& entry : kErrnoMappings)
    if (entry.errno_value == errno_value) return entry.error;
  return DosError::kAccessDenied;  // what DOS answers for most other refusals
}

DosError ResolveDosPath(std::string_view dos_path, HostPath& out) {
  out.length = 0;
  out.bytes[0] = '\0';
  out.too_long = false;
  if (dos_path.empty()) return DosError::kFileNotFound;

  std::size_t i = 0;
  if (dos_path.size() >= 2 && IsDriveLetter(dos_path[0]) && dos_path[1] == ':') {
    char variable[] = "DORVANE_DRIVE_?";
    variable[sizeof variable - 2] = static_cast<char>(dos_path[0] & ~0x20);
    const std::string_view root = GetEnv(variable);
    if (root.empty()) return DosError::kPathNotFound;
    if (!Append(out, root)) return DosError::kPathNotFound;
    // "C:RA" and "C:\RA" both start at the drive's root: a drive has no
    // current directory of its own here.
    i = 2;
  } else if (IsSeparator(dos_path[0])) {
    Append(out, "/");
  }

  while (i < dos_path.size()) {
    if (IsSeparator(dos_path[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < dos_path.size() && !IsSeparator(dos_path[end])) ++end;
    const std::string_view name = dos_path.substr(i, end - i);
    i = end;

    if (out.length > 0 && !EndsInSlash(out) && !Append(out, "/")) return DosError::kPathNotFound;
    const std::size_t name_start = out.length;
    if (!Append(out, name)) return DosError::kPathNotFound;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (stat(out.bytes, &st) != 0 && errno == ENOENT) MatchWithoutCase(out, name_start);
  }
  // A trailing separator stays, so that the host sees a directory was meant.
  if (IsSeparator(dos_path.back()) && !EndsInSlash(out) && !Append(out, "/"))
    return DosError::kPathNotFound;
  return DosError::kNone;
}

bool DirectoryOfExists(const HostPath& path) {
  std::size_t slash = path.length;
  while (slash > 0 && path.bytes[slash - 1] != '/') --slash;
  if (slash == 0) return true;  // the working directory
  HostPath dir;
  if (!Append(dir, std::string_view(path.bytes, slash == 1 ? 1 : slash - 1))) return false;
  struct stat st {};
  return stat(dir.bytes, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace pc
