#include "fpt.h"

#include <algorithm>
#include <cstring>

#include "dbf.h"

namespace xbase {

namespace {
constexpr std::size_t kPendLimit = 1 << 20;
constexpr std::size_t kFirstRead = 512;
// Read-ahead for walks in record order: a window that starts small and
// doubles while the memos asked for keep following each other in the file,
// up to kWindow. A memo that does not follow the last one read (a walk in
// an index order) reads its record's memos, as far as the caller can say
// where they end (4 KB when it cannot).
constexpr std::size_t kMinWindow = 4 * 1024;
constexpr std::size_t kWindow = 64 * 1024;
// How far past the end of the last memo read the next may start and still
// count as following it (the blocks' padding, a few memos left out).
constexpr std::uint64_t kFollowGap = 4 * 1024;
constexpr double kFptLockRetry = 10.0;
constexpr std::uint32_t kMaxReserveBytes = 64 * 1024;
// A next-free pointer further than this past the end of the file is damage:
// writers extend the file before (or while) they move the pointer, so
// trusting it would make the next memo grow the file by gigabytes.
constexpr std::uint64_t kNextFreeSlackBytes = 16u << 20;

Status damaged(const std::string& path, const std::string& what, std::uint64_t off) {
  return Status(Err::MemoDamaged, "Memo file is damaged: " + what, path, static_cast<std::int64_t>(off));
}
}  // namespace

Status MemoFile::create(const std::string& path, std::uint16_t blockSize) {
  File f;
  Status s = f.open(path, File::Access::CreateNew);
  if (!s.ok()) return s;
  std::uint8_t h[kFptHeaderSize] = {};
  std::uint32_t first = (kFptHeaderSize + blockSize - 1) / blockSize;
  wr32be(h, first);
  h[6] = static_cast<std::uint8_t>(blockSize >> 8);
  h[7] = static_cast<std::uint8_t>(blockSize);
  s = f.writeAt(0, h, sizeof h);
  // On the disk before it is renamed into place.
  if (s.ok()) s = f.sync();
  return s;
}

Status MemoFile::repairNextFree(const std::string& path, bool* moved) {
  *moved = false;
  File f;
  Status s = f.open(path, File::Access::ReadWrite);
  if (!s.ok()) return s;
  std::uint64_t size = 0;
  std::uint8_t h[8];
  s = f.size(&size);
  if (s.ok() && size < 8) return damaged(path, "the header is truncated", size);
  if (s.ok()) s = f.readAt(0, h, 8);
  if (!s.ok()) return s;
  std::uint32_t bs = std::uint32_t(h[6]) << 8 | h[7];
  if (bs == 0) bs = rd32be(h + 4);
  if (bs == 0 || bs > 65535) return damaged(path, "the block size is invalid", 6);
  const std::uint64_t endBlock = (size + bs - 1) / bs;
  if (endBlock > 0xFFFFFFFFull) return Status::OK();
  const std::uint32_t next = rd32be(h);
  if (next > endBlock && std::uint64_t(next) * bs - size <= kNextFreeSlackBytes) {
    // After a power cut the pointer may be on the disk and the blocks it
    // was moved past not: they are given back to the file, zero-filled
    // (no record points at them).
    s = f.truncate(std::uint64_t(next) * bs);
  } else if (next < endBlock) {
    wr32be(h, static_cast<std::uint32_t>(endBlock));
    s = f.writeAt(0, h, 4);
  }
  if (s.ok() && f.unsynced()) {
    *moved = true;
    s = f.sync();
  }
  return s;
}

Status MemoFile::open(const std::string& path, bool writable, bool shared) {
  close();
  Status s = f_.open(path, writable ? File::Access::ReadWrite : File::Access::Read);
  if (!s.ok()) {
    if (s.is(Err::FileNotFound))
      return Status(Err::MemoDamaged, "Memo file is missing", path);
    return s;
  }
  std::uint64_t size = 0;
  s = f_.size(&size);
  if (!s.ok()) return s;
  std::uint8_t h[8];
  if (size < 8 || !f_.readAt(0, h, 8).ok()) {
    f_.close();
    return damaged(path, "the header is truncated", size);
  }
  std::uint32_t bs = std::uint32_t(h[6]) << 8 | h[7];
  if (bs == 0) bs = rd32be(h + 4);  // some writers fill all four bytes
  if (bs == 0 || bs > 65535) {
    f_.close();
    return damaged(path, "the block size is invalid", 6);
  }
  bs_ = static_cast<std::uint16_t>(bs);
  shared_ = shared;
  writable_ = writable;
  nextFree_ = rd32be(h);
  std::uint64_t endBlock = (size + bs_ - 1) / bs_;
  if (writable && std::uint64_t(nextFree_) * bs_ > size + kNextFreeSlackBytes) {
    f_.close();
    return damaged(path, "the next free block lies far past the end of the file", 0);
  }
  std::uint64_t firstBlock = (kFptHeaderSize + bs_ - 1) / bs_;
  if (nextFree_ < endBlock) nextFree_ = static_cast<std::uint32_t>(endBlock);
  if (nextFree_ < firstBlock) nextFree_ = static_cast<std::uint32_t>(firstBlock);
  pend_.clear();
  window_.clear();
  pendOff_ = 0;
  headerDirty_ = false;
  return Status::OK();
}

void MemoFile::close() {
  if (f_.isOpen() && writable_) {
    // close() cannot report; the table flushes the memo file before it closes it.
    (void)flush();
    (void)releaseReservation();
    // What the table's writer mark covered must be on the disk before
    // the mark goes.
    (void)f_.syncIfWritten();
  }
  f_.close();
  pend_.clear();
  resNext_ = resEnd_ = resSize_ = 0;
}

Status MemoFile::releaseReservation() {
  if (!shared_ || resEnd_ <= resNext_) return Status::OK();
  Status s = f_.lock(0, 1, true, kFptLockRetry);
  if (!s.ok()) return s;  // the tail stays dead space
  std::uint8_t h[4];
  std::uint64_t size = 0;
  s = f_.readAt(0, h, 4);
  if (s.ok()) s = f_.size(&size);
  // Only while the reservation is still the end of the file: otherwise
  // others' memos follow it and the pointer must stay where it is.
  if (s.ok() && rd32be(h) == resEnd_ && size == std::uint64_t(resEnd_) * bs_) {
    wr32be(h, resNext_);
    s = f_.writeAt(0, h, 4);
    if (s.ok()) s = f_.truncate(std::uint64_t(resNext_) * bs_);
  }
  (void)f_.unlock(0, 1);  // releasing a held range cannot fail usefully
  resNext_ = resEnd_;
  return s;
}

Status MemoFile::read(std::uint32_t block, std::string* out, std::uint32_t lastBlock) const {
  out->clear();
  if (block == 0) return Status::OK();
  const std::uint64_t off = std::uint64_t(block) * bs_;
  if (off < kFptHeaderSize) return damaged(f_.path(), "a memo pointer points into the header", off);
  if (inPending(off)) {
    std::uint64_t rel = off - pendOff_;
    if (rel + 8 > pend_.size()) return damaged(f_.path(), "a memo pointer is past the end of the file", off);
    auto* p = reinterpret_cast<const std::uint8_t*>(pend_.data() + rel);
    std::uint32_t len = rd32be(p + 4);
    if (rel + 8 + len > pend_.size()) return damaged(f_.path(), "a memo runs past the end of the file", off);
    out->assign(pend_.data() + rel + 8, len);
    return Status::OK();
  }
  // What was read from `off`: the window (Exclusive use) or the first
  // bytes of the memo.
  const char* head = nullptr;
  std::size_t got = 0;
  if (!shared_) {
    if (off >= winOff_ && off + 8 <= winOff_ + window_.size()) {
      auto* w = reinterpret_cast<const std::uint8_t*>(window_.data() + (off - winOff_));
      std::uint64_t len = rd32be(w + 4);
      if (off + 8 + len <= winOff_ + window_.size()) {
        out->assign(reinterpret_cast<const char*>(w + 8), len);
        lastEnd_ = off + 8 + len;
        return Status::OK();
      }
    }
    const bool follows = lastEnd_ != 0 && off >= lastEnd_ && off - lastEnd_ <= kFollowGap;
    if (!follows) nextWindow_ = kMinWindow;
    // A jump (a walk in an index order) reads the record's memos: from
    // this one to the header and first bytes of its last one.
    std::size_t want = nextWindow_;
    if (!follows && lastBlock >= block)
      want = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::uint64_t(lastBlock - block) * bs_ + kFirstRead, kWindow));
    window_.resize(want);
    if (follows) nextWindow_ = std::min(nextWindow_ * 2, kWindow);
    Status s = f_.readSome(off, window_.data(), window_.size(), &got);
    if (!s.ok()) {
      window_.clear();
      return s;
    }
    window_.resize(got);
    winOff_ = off;
    head = window_.data();
  } else {
    scratch_.resize(kFirstRead);
    Status s = f_.readSome(off, scratch_.data(), kFirstRead, &got);
    if (!s.ok()) return s;
    head = scratch_.data();
  }
  if (got < 8) return damaged(f_.path(), "a memo pointer is past the end of the file", off);
  const std::uint32_t len = rd32be(reinterpret_cast<const std::uint8_t*>(head) + 4);
  if (len <= got - 8) {
    out->assign(head + 8, len);
    if (!shared_) lastEnd_ = off + 8 + len;
    return Status::OK();
  }
  // Longer than what was read: the rest, after its header. A length past
  // the end of the file is damage, found before gigabytes are allocated
  // for it.
  Status s;
  if (len > kPendLimit) {
    std::uint64_t size = 0;
    s = f_.size(&size);
    if (!s.ok()) return s;
    if (off + 8 + std::uint64_t(len) > size) return damaged(f_.path(), "a memo runs past the end of the file", off);
  }
  out->resize(len);
  std::memcpy(out->data(), head + 8, got - 8);
  std::size_t rest = len - (got - 8);
  std::size_t got2 = 0;
  s = f_.readSome(off + got, out->data() + (got - 8), rest, &got2);
  if (s.ok() && got2 != rest) s = damaged(f_.path(), "a memo runs past the end of the file", off);
  if (!s.ok()) {
    out->clear();
    return s;
  }
  if (!shared_) lastEnd_ = off + 8 + len;
  return Status::OK();
}

void MemoFile::readSpan(std::uint32_t first, std::uint32_t last, MemoSpan* span) const {
  span->clear();
  span->loaded = true;
  const std::uint64_t off = std::uint64_t(first) * bs_;
  if (first == 0 || last < first || off < kFptHeaderSize) return;
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::uint64_t(last - first) * bs_ + kFirstRead, kWindow));
  span->bytes.resize(want);
  std::size_t got = 0;
  if (!f_.readSome(off, span->bytes.data(), want, &got).ok()) got = 0;
  span->bytes.resize(got);
  span->off = off;
}

Status MemoFile::read(std::uint32_t block, std::string* out, const MemoSpan& span) const {
  const std::uint64_t off = std::uint64_t(block) * bs_;
  const std::uint64_t end = span.off + span.bytes.size();
  if (block == 0 || off < kFptHeaderSize || inPending(off) || off < span.off || off + 8 > end) return read(block, out);
  const auto* h = reinterpret_cast<const std::uint8_t*>(span.bytes.data() + (off - span.off));
  const std::uint64_t len = rd32be(h + 4);
  if (off + 8 + len > end) return read(block, out);
  out->assign(reinterpret_cast<const char*>(h + 8), static_cast<std::size_t>(len));
  return Status::OK();
}

Status MemoFile::blocksOf(std::uint32_t block, std::uint32_t* count) const {
  *count = 0;
  const std::uint64_t off = std::uint64_t(block) * bs_;
  std::uint8_t h[8];
  if (inPending(off)) {
    if (off - pendOff_ + 8 > pend_.size()) return Status::OK();
    std::memcpy(h, pend_.data() + (off - pendOff_), 8);
  } else {
    std::size_t got = 0;
    Status s = f_.readSome(off, h, 8, &got);
    if (!s.ok()) return s;
    if (got < 8) return Status::OK();  // unreadable: never reuse, append instead
  }
  // Reuse only what is plainly a memo of ours: a damaged pointer must never
  // let a new text overwrite someone else's blocks.
  if (rd32be(h) > 2) return Status::OK();
  std::uint64_t len = rd32be(h + 4);
  std::uint64_t blocks = (8 + len + bs_ - 1) / bs_;
  if (!shared_ && std::uint64_t(block) + blocks > nextFree_) return Status::OK();
  *count = static_cast<std::uint32_t>(blocks);
  return Status::OK();
}

Status MemoFile::writeMemoAt(std::uint64_t off, std::string_view text) {
  window_.clear();
  if (inPending(off)) {
    std::uint64_t rel = off - pendOff_;
    std::uint8_t h[8];
    wr32be(h, 1);
    wr32be(h + 4, static_cast<std::uint32_t>(text.size()));
    std::memcpy(pend_.data() + rel, h, 8);
    std::memcpy(pend_.data() + rel + 8, text.data(), text.size());
    return Status::OK();
  }
  std::string buf(8 + text.size(), '\0');
  auto* h = reinterpret_cast<std::uint8_t*>(buf.data());
  wr32be(h, 1);
  wr32be(h + 4, static_cast<std::uint32_t>(text.size()));
  std::memcpy(buf.data() + 8, text.data(), text.size());
  return f_.writeAt(off, buf.data(), buf.size());
}

Status MemoFile::write(std::uint32_t oldBlock, std::string_view text, std::uint32_t* block) {
  if (!writable_) return Status(Err::ReadOnly, "Memo file is read-only", f_.path());
  if (text.size() > 0x7FFFFFF0u) return Status(Err::InvalidArgument, "Memo is too long", f_.path());
  *block = 0;
  if (text.empty()) return Status::OK();
  const std::uint32_t need = static_cast<std::uint32_t>((8 + text.size() + bs_ - 1) / bs_);
  if (oldBlock != 0 && std::uint64_t(oldBlock) * bs_ >= kFptHeaderSize) {
    std::uint32_t have = 0;
    Status s = blocksOf(oldBlock, &have);
    if (!s.ok()) return s;
    if (need <= have) {
      s = writeMemoAt(std::uint64_t(oldBlock) * bs_, text);
      if (!s.ok()) return s;
      *block = oldBlock;
      return Status::OK();
    }
  }
  return shared_ ? appendShared(text, block) : appendBuffered(text, block);
}

Status MemoFile::appendShared(std::string_view text, std::uint32_t* block) {
  const std::uint32_t need = static_cast<std::uint32_t>((8 + text.size() + bs_ - 1) / bs_);
  const std::uint64_t at = std::uint64_t(resNext_) * bs_;
  const std::size_t bytes = std::size_t(need) * bs_;
  if (resEnd_ - resNext_ >= need) {
    // Reserved blocks belong to no record until one that points at them is
    // written, so a record's new memos gather here and reach the file in
    // one write before it (flush()). They are already zero on disk: the
    // header and the text are all there is to write.
    if (!pend_.empty() && (pendOff_ + pend_.size() != at || pend_.size() + bytes > kPendLimit)) {
      Status s = flush();
      if (!s.ok()) return s;
    }
    if (bytes > kPendLimit) {
      Status s = writeMemoAt(at, text);
      if (!s.ok()) return s;
    } else {
      if (pend_.empty()) pendOff_ = at;
      std::size_t from = pend_.size();
      pend_.resize(from + bytes, '\0');
      auto* p = reinterpret_cast<std::uint8_t*>(pend_.data() + from);
      wr32be(p, 1);
      wr32be(p + 4, static_cast<std::uint32_t>(text.size()));
      std::memcpy(pend_.data() + from + 8, text.data(), text.size());
    }
    *block = resNext_;
    resNext_ += need;
    return Status::OK();
  }
  std::uint32_t want = std::max(need, std::min(resSize_ * 2, std::uint32_t(kMaxReserveBytes / bs_)));
  if (want == 0) want = need;
  Status s = flush();
  if (!s.ok()) return s;
  s = f_.lock(0, 1, true, kFptLockRetry);
  if (!s.ok()) return Status(Err::TableLocked, "Memo file is in use by another user", f_.path(), 0);
  std::uint8_t h[4];
  std::uint64_t size = 0;
  s = f_.readAt(0, h, 4);
  if (s.ok()) s = f_.size(&size);
  if (s.ok()) {
    const std::uint32_t headerNext = rd32be(h);
    std::uint32_t next = headerNext;
    std::uint64_t endBlock = (size + bs_ - 1) / bs_;
    if (std::uint64_t(next) * bs_ > size + kNextFreeSlackBytes) {
      (void)f_.unlock(0, 1);  // releasing a held range cannot fail usefully
      return damaged(f_.path(), "the next free block lies far past the end of the file", 0);
    }
    if (next < endBlock) next = static_cast<std::uint32_t>(endBlock);
    // Nobody appended since our last reservation: carry on inside it
    // rather than leave its tail behind.
    std::uint32_t start = next == resEnd_ && resNext_ < resEnd_ ? resNext_ : next;
    if (std::uint64_t(start) + want > 0xFFFFFFFFull) want = need;
    const std::uint64_t off = std::uint64_t(start) * bs_;
    // Zero-filled to the end of the reservation, so the file ends where the
    // next-free pointer says and the next appender's end-of-file check agrees.
    std::string buf(std::size_t(std::uint64_t(start + want) * bs_ - off), '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(buf.data());
    wr32be(p, 1);
    wr32be(p + 4, static_cast<std::uint32_t>(text.size()));
    std::memcpy(buf.data() + 8, text.data(), text.size());
    s = f_.writeAt(off, buf.data(), buf.size());
    if (s.ok()) {
      wr32be(h, start + want);
      s = f_.writeAt(0, h, 4);
      if (!s.ok()) {
        // The pointer may be half written: it goes back to what it was.
        wr32be(h, headerNext);
        (void)f_.writeAt(0, h, 4);  // the failure reported is s
      }
    }
    // Nobody else appends while we hold the lock: what got written of the
    // blocks is ours to take back, so the file ends where the pointer says.
    if (!s.ok() && off + buf.size() > size) (void)f_.truncate(std::max<std::uint64_t>(size, off));
    if (s.ok()) {
      *block = start;
      resNext_ = start + need;
      resEnd_ = start + want;
      resSize_ = want;
    }
  }
  (void)f_.unlock(0, 1);  // releasing a held range cannot fail usefully
  return s;
}

Status MemoFile::appendBuffered(std::string_view text, std::uint32_t* block) {
  const std::uint32_t need = static_cast<std::uint32_t>((8 + text.size() + bs_ - 1) / bs_);
  const std::size_t bytes = std::size_t(need) * bs_;
  if (!pend_.empty() && pend_.size() + bytes > kPendLimit) {
    Status s = flush();
    if (!s.ok()) return s;
  }
  const std::uint64_t off = std::uint64_t(nextFree_) * bs_;
  if (bytes > kPendLimit) {
    // Large memos go straight to the file.
    Status s = writeMemoAt(off, text);
    if (!s.ok()) return s;
  } else {
    if (pend_.empty()) pendOff_ = off;
    std::size_t at = pend_.size();
    pend_.resize(at + bytes, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(pend_.data() + at);
    wr32be(p, 1);
    wr32be(p + 4, static_cast<std::uint32_t>(text.size()));
    std::memcpy(pend_.data() + at + 8, text.data(), text.size());
  }
  *block = nextFree_;
  nextFree_ += need;
  headerDirty_ = true;
  return Status::OK();
}

Status MemoFile::flush() {
  if (!writable_ || !f_.isOpen()) return Status::OK();
  window_.clear();
  if (!pend_.empty()) {
    Status s = f_.writeAt(pendOff_, pend_.data(), pend_.size());
    if (!s.ok()) return s;
    pend_.clear();
  }
  if (headerDirty_ && !shared_) {
    std::uint8_t h[4];
    wr32be(h, nextFree_);
    Status s = f_.writeAt(0, h, 4);
    if (!s.ok()) return s;
    headerDirty_ = false;
  }
  return Status::OK();
}

}  // namespace xbase
