// Internal: the FPT memo file.
//
// Header, 512 bytes, big-endian:
//   OFFSET SIZE DESCRIPTION
//        0    4 Next free block (where the next memo is appended)
//        4    2 Unused, zero
//        6    2 Block size in bytes (64 by default; bytes 4-7 read as one
//               big-endian number give the same value)
//        8  504 Unused, zero (other engines leave a signature here)
//
// A memo at block b starts at byte b * block size:
//        0    4 Type: 1 text, 0 picture
//        4    4 Length of the data in bytes
//        8    n The data; the memo occupies whole consecutive blocks
//
// The first block of a new file with 64-byte blocks is block 8 (byte 512).
// A replaced memo goes to fresh blocks at the next free block, never over
// the blocks a record on file points at (the caller passes oldBlock 0 for
// those), so a crash or a failed write before the record is written leaves
// the old text whole; the old blocks are then dead space until the table is
// packed. Blocks a change got itself are reused when the new text fits.
//
// In shared use, appending takes the FPT lock (byte 0), re-reads the
// next-free pointer and moves it on. Each time the lock is taken a few more
// blocks than the memo needs are reserved (zero-filled, doubling up to 64 KB
// while memos keep coming), so most appends are a single write. On close an
// unused tail is given back when nobody appended after it; otherwise it is
// dead space, reachable from no record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "file.h"
#include "xbase/status.h"

namespace xbase {

constexpr std::uint32_t kFptHeaderSize = 512;
constexpr std::uint16_t kDefaultBlockSize = 64;

// The memos of one record, taken in one read (Shared use). Another program
// may rewrite a memo in place whenever the new text fits its blocks, or move
// it and give its blocks to another record, so bytes read ahead are good
// only for the copy of the record read just before them: a span is filled
// after the record it serves was read, serves only the pointers of that
// copy, and goes with it (never kept from one record to the next).
struct MemoSpan {
  std::string bytes;
  std::uint64_t off = 0;
  bool loaded = false;
  void clear() {
    bytes.clear();
    loaded = false;
  }
};

class MemoFile {
 public:
  // Writes a new, empty memo file at `path` (created or truncated).
  static Status create(const std::string& path, std::uint16_t blockSize = kDefaultBlockSize);

  // After a crash: memo text may lie past the next-free pointer (written
  // before the pointer moved). Moves the pointer past the end of the file so
  // no later memo is written over it. *moved tells whether it had to.
  static Status repairNextFree(const std::string& path, bool* moved);

  // `shared`: other processes append too, so the next-free pointer is read
  // and written under the FPT lock (byte 0); only memos in blocks reserved
  // for us are buffered.
  Status open(const std::string& path, bool writable, bool shared);
  bool isOpen() const { return f_.isOpen(); }
  const std::string& path() const { return f_.path(); }
  std::uint16_t blockSize() const { return bs_; }

  // Block 0 is the empty memo. A pointer outside the file, or a length that
  // runs past its end, is MemoDamaged with the offset.
  // `lastBlock` (0: not known) is where the last memo of the same record
  // starts: a read that does not follow the last one then takes the
  // record's memos in one read of about their size.
  Status read(std::uint32_t block, std::string* out, std::uint32_t lastBlock = 0) const;
  // Shared use: reads blocks first..last (the first bytes of `last`, at
  // most 64 KB in all) into *span in one read. A failed read leaves the span
  // empty: each memo is then read on its own, which reports the failure.
  void readSpan(std::uint32_t first, std::uint32_t last, MemoSpan* span) const;
  // read(block) from `span` when it holds the whole memo, from the file
  // (a fresh read) when it does not.
  Status read(std::uint32_t block, std::string* out, const MemoSpan& span) const;
  // Whether read(block) is served from what is in memory (the read-ahead
  // window or the memos not yet written), as far as its header can tell.
  bool inMemory(std::uint32_t block) const {
    const std::uint64_t off = std::uint64_t(block) * bs_;
    return inPending(off) || (off >= winOff_ && off + 8 <= winOff_ + window_.size());
  }

  // Stores `text` for a field whose memo is now at `oldBlock` (0 = none) and
  // returns where it lives now (0 for empty text).
  Status write(std::uint32_t oldBlock, std::string_view text, std::uint32_t* block);

  // Whether a text of `bytes` goes into blocks already taken (Shared use:
  // our reservation), so that storing it writes nothing but the text.
  bool fitsReservation(std::size_t bytes) const {
    return bytes == 0 || (shared_ && resEnd_ - resNext_ >= (8 + bytes + bs_ - 1) / bs_);
  }

  // Shared use: blocks taken for us that no memo uses yet (given back on close).
  bool holdsReservation() const { return shared_ && resEnd_ > resNext_; }

  // Memos written but still in memory: in Exclusive use the appended ones,
  // in Shared use those in our reserved blocks, which no record on disk
  // points at yet. flush() before writing a record that may point at them.
  bool hasPending() const { return !pend_.empty(); }
  // Writes buffered memos and (Exclusive use) the header.
  Status flush();
  Status sync() { return f_.sync(); }
  bool unsynced() const { return f_.unsynced(); }
  Status syncIfWritten() { return f_.syncIfWritten(); }
  void close();

 private:
  Status appendShared(std::string_view text, std::uint32_t* block);
  Status appendBuffered(std::string_view text, std::uint32_t* block);
  Status blocksOf(std::uint32_t block, std::uint32_t* count) const;
  Status writeMemoAt(std::uint64_t off, std::string_view text);
  // Whether byte `off` is one of the buffered ones. In Shared use others'
  // memos may follow them in the file.
  bool inPending(std::uint64_t off) const {
    return !pend_.empty() && off >= pendOff_ && (!shared_ || off - pendOff_ < pend_.size());
  }

  File f_;
  std::uint16_t bs_ = kDefaultBlockSize;
  bool shared_ = false;
  bool writable_ = false;
  // Exclusive use: the next free block. Memos appended since the last flush
  // start at byte pendOff_ (in Shared use, inside our reservation).
  std::uint32_t nextFree_ = 0;
  bool headerDirty_ = false;
  std::string pend_;
  std::uint64_t pendOff_ = 0;
  mutable std::string scratch_;
  // Exclusive use: a read-ahead window of the file, since the memos of
  // neighbouring records lie next to each other.
  mutable std::string window_;
  mutable std::uint64_t winOff_ = 0;
  // Where the last memo read ended (0: none yet), and the size of the next
  // window while the reads keep following each other.
  mutable std::uint64_t lastEnd_ = 0;
  mutable std::size_t nextWindow_ = 4 * 1024;
  // Shared use: blocks [resNext_, resEnd_) were taken under the FPT lock
  // (zero-filled, the header's next-free pointer already past them) and are
  // handed out to our own memos without taking the lock again. resSize_ is
  // the size of the last reservation: it doubles while memos keep coming.
  std::uint32_t resNext_ = 0, resEnd_ = 0, resSize_ = 0;
  Status releaseReservation();
};

}  // namespace xbase
