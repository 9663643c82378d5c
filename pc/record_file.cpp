// Files of fixed-size records over POSIX files, with the read-ahead in
// blocks behind the record reads.
#include "pc/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace pc {

namespace {

// Whether each read-ahead buffer is taken, and whether the host refused a
// read into it. The file's own next and end say which of its bytes are
// unread; a record never spans the end of the buffer: what is left of one
// moves to the front before the next block is read behind it.
struct ReadAhead {
  bool in_use = false;
  bool failed = false;  // the host refused a read: the next record read is an error
};
struct RecordFileState {
  std::array<ReadAhead, kMaxRecordFiles> blocks{};
  void (*while_reading)() = nullptr;
};
RecordFileState g_files;
// The buffers themselves, apart from the state so that a reset does not copy them.
alignas(64) std::uint8_t g_block_bytes[kMaxRecordFiles][kRecordBlockBytes];

ReadAhead& AheadOf(const RecordFile& file) {
  return g_files.blocks[static_cast<std::size_t>(file.block)];
}
std::uint8_t* BlockBytes(const RecordFile& file) {
  return g_block_bytes[file.block];
}

int FreeBlock() {
  for (int i = 0; i < kMaxRecordFiles; ++i)
    if (!g_files.blocks[static_cast<std::size_t>(i)].in_use) return i;
  return -1;
}

// Reads the next block behind what the buffer still holds, in one system
// call; false when it brought nothing (the end of the file, or a failure,
// which stays noted).
bool ReadBlock(RecordFile& file) {
  ReadAhead& ahead = AheadOf(file);
  std::uint8_t* bytes = BlockBytes(file);
  const std::size_t left = static_cast<std::size_t>(file.end - file.next);
  if (left > 0 && file.next != bytes) std::memmove(bytes, file.next, left);
  std::size_t end = left;
  file.next = bytes;
  file.end = bytes + end;
  if (g_files.while_reading) g_files.while_reading();
  for (;;) {
    const ssize_t n = read(file.fd, bytes + end, kRecordBlockBytes - end);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ahead.failed = true;
    if (n <= 0) return false;
    end += static_cast<std::size_t>(n);
    file.end = bytes + end;
    return true;
  }
}

}  // namespace

DosError OpenRecordFile(RecordFile& file, std::string_view dos_path, std::size_t record_size) {
  file = RecordFile{};
  HostPath path;
  if (const DosError error = ResolveDosPath(dos_path, path); error != DosError::kNone) return error;
  // Anything but a file is refused before it is opened: opening a device can
  // have effects of its own, and a FIFO or a socket never reads like a file.
  struct stat st {};
  if (stat(path.bytes, &st) == 0 && !S_ISREG(st.st_mode)) return DosError::kAccessDenied;
  // A record never spans more than the buffer holds.
  if (record_size > kRecordBlockBytes) return DosError::kInvalidAccessCode;
  const int block = FreeBlock();
  if (block < 0) return DosError::kTooManyOpenFiles;
  // O_NONBLOCK: should the name be swapped for a FIFO after the test above,
  // the open does not wait for a writer; the test below then refuses it.
  const int fd = open(path.bytes, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int open_errno = errno;
    return DosErrorFromErrno(open_errno, DirectoryOfExists(path));
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return DosError::kAccessDenied;
  }
  file.fd = fd;
  file.record_size = record_size;
  file.block = block;
  file.next = file.end = BlockBytes(file);
  AheadOf(file) = ReadAhead{};
  AheadOf(file).in_use = true;
  return DosError::kNone;
}

DosError RecordFileAtEndOfBlock(RecordFile& file, bool& at_end) {
  at_end = true;
  if (file.fd < 0) return DosError::kFileNotOpen;
  ReadAhead& ahead = AheadOf(file);
  // Only an empty block asks the host, and a read that brings nothing is the
  // end. A failed read is reported by the record read that comes next.
  if (file.next == file.end && !ReadBlock(file)) {
    at_end = !ahead.failed;
    return DosError::kNone;
  }
  at_end = false;
  return DosError::kNone;
}

DosError NextRecordOfNextBlock(RecordFile& file, std::span<const std::uint8_t>& record) {
  record = {};
  if (file.fd < 0) return DosError::kFileNotOpen;
  ReadAhead& ahead = AheadOf(file);
  // A failed read, or a record cut short by the end of the file.
  while (static_cast<std::size_t>(file.end - file.next) < file.record_size)
    if (ahead.failed || !ReadBlock(file)) return DosError::kDiskReadError;
  record = {file.next, file.record_size};
  file.next += file.record_size;
  return DosError::kNone;
}

DosError ReadRecord(RecordFile& file, std::span<std::uint8_t> record) {
  if (file.fd >= 0 && record.size() < file.record_size) return DosError::kInvalidAccessCode;
  std::span<const std::uint8_t> in_buffer;
  const DosError error = NextRecord(file, in_buffer);
  if (error == DosError::kNone) std::memcpy(record.data(), in_buffer.data(), in_buffer.size());
  return error;
}

DosError CloseRecordFile(RecordFile& file) {
  if (file.fd < 0) return DosError::kFileNotOpen;
  const int fd = file.fd;
  if (file.block >= 0) AheadOf(file).in_use = false;
  file = RecordFile{};
  if (close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno, true);
  return DosError::kNone;
}

void WhileReadingFiles(void (*work)()) {
  g_files.while_reading = work;
}

void ResetRecordFiles() {
  g_files = RecordFileState{};
}

}  // namespace pc
