// Files of fixed-size records as DOS programs use them: open for reading and
// writing, end-of-file test, read one whole record, close; every failure is a
// DOS error number. Paths are DOS paths mapped onto the host file system
// (pc/dos_path.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/dos_path.h"

namespace pc {

// One open file of records. Opening never creates a file, and no service
// here ever writes a byte to it. Only regular files open: a FIFO, a socket or
// a device named like a data file is "access denied", since a read from it
// could wait for ever.
//
// The file is read ahead in blocks of kRecordBlockBytes into one of
// kMaxRecordFiles buffers in static storage, so a pass over a large file
// costs one system call per block; the end-of-file test and every record are
// answered from the block. Each open reads the file as it is from then on.
inline constexpr std::size_t kRecordBlockBytes = 256 * 1024;
inline constexpr int kMaxRecordFiles = 4;
struct RecordFile {
  int fd = -1;
  std::size_t record_size = 0;
  int block = -1;  // the read-ahead buffer this file holds
  // The file's unread bytes in that buffer, [next, end): what the end-of-file
  // test and the record reads answer from without a call (kept by the
  // functions below).
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
};

// Opens the file for reading and writing (as DOS programs open their data
// files), positioned at the first record. More than kMaxRecordFiles open at
// once is kTooManyOpenFiles, as a DOS out of file handles says.
DosError OpenRecordFile(RecordFile& file, std::string_view dos_path, std::size_t record_size);
// at_end: no byte of the file is left at the read position.
DosError RecordFileAtEndOfBlock(RecordFile& file, bool& at_end);
inline DosError RecordFileAtEnd(RecordFile& file, bool& at_end) {
  // Bytes left in the block: not at the end, and nothing to ask the host.
  if (file.next != file.end) {
    at_end = false;
    return DosError::kNone;
  }
  return RecordFileAtEndOfBlock(file, at_end);
}
// Reads the next whole record into record (record_size bytes); fewer bytes
// than one record is kDiskReadError.
DosError ReadRecord(RecordFile& file, std::span<std::uint8_t> record);
// The same without a copy: record views the next whole record where it lies
// in the read-ahead buffer, valid until the next call on this file.
DosError NextRecordOfNextBlock(RecordFile& file, std::span<const std::uint8_t>& record);
inline DosError NextRecord(RecordFile& file, std::span<const std::uint8_t>& record) {
  // A whole record left in the block: taken from there.
  if (file.next != nullptr && static_cast<std::size_t>(file.end - file.next) >= file.record_size) {
    record = {file.next, file.record_size};
    file.next += file.record_size;
    return DosError::kNone;
  }
  return NextRecordOfNextBlock(file, record);
}
// The same for every whole record that lies in the buffer from the read
// position on, back to back (at least one; where none lies whole there, the
// one record NextRecord reads): a pass tests each where it lies without a
// call per record. The read position moves past them all.
inline DosError NextRecords(RecordFile& file, std::span<const std::uint8_t>& records) {
  const std::size_t left =
      file.next != nullptr ? static_cast<std::size_t>(file.end - file.next) : 0;
  if (file.record_size != 0 && left >= file.record_size) {
    const std::size_t whole = left - left % file.record_size;
    records = {file.next, whole};
    file.next += whole;
    return DosError::kNone;
  }
  return NextRecordOfNextBlock(file, records);
}
DosError CloseRecordFile(RecordFile& file);

// Work that goes on while a program reads through a file, as a resident
// driver's interrupts go on while DOS reads the disk: it runs before every
// block is read from the host (nullptr: none). The caller's line hands over
// here what the program gave it before a long pass over a file.
void WhileReadingFiles(void (*work)());

// Every read-ahead buffer free and no work while reading, as at program start.
void ResetRecordFiles();

}  // namespace pc
