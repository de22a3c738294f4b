// Internal: the index file's pages kept between holds of its lock in Shared
// mode (see cdx.cpp), in a block of memory of their own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cdx.h"
#include "sys.h"

namespace xbase {

// Pages as they are on file, at most `limit` of them, the oldest going
// first. The pages and all that finds them (an open-addressing table from
// page offset to slot, the order they came in, the free slots) sit in one
// block mapped from the system when the first page comes, whose memory is
// taken only as it is used, and given back whole: what they held does not
// stay behind scattered through the heap.
class PageStore {
 public:
  explicit PageStore(std::size_t limit)
      : limit_(limit), buckets_(std::bit_ceil(2 * limit + 1)), ringCap_(4 * limit + 1) {}
  ~PageStore() { clear(); }
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool count(std::uint32_t off) const { return find(off) != nullptr; }
  const std::uint8_t* find(std::uint32_t off) const {
    if (!block_ || off == 0) return nullptr;
    for (std::size_t i = home(off);; i = (i + 1) & (buckets_ - 1)) {
      if (table_[i].off == off) return page(table_[i].slot);
      if (table_[i].off == 0) return nullptr;
    }
  }
  void put(std::uint32_t off, const std::uint8_t* p) {
    if (off == 0) return;  // the file header is no node
    if (const std::uint8_t* kept = find(off)) {
      std::memcpy(const_cast<std::uint8_t*>(kept), p, cdxfmt::kPage);
      return;
    }
    if (!block_ && !map()) return;  // nothing kept: the page is read again when needed
    while (freeCount_ == 0 && used_ == limit_ && ringCount_ > 0) erase(popOldest());
    if (freeCount_ == 0 && used_ == limit_) return;  // (every kept page has its name in the ring)
    std::uint32_t slot = freeCount_ ? free_[--freeCount_] : static_cast<std::uint32_t>(used_++);
    std::size_t i = home(off);
    while (table_[i].off != 0) i = (i + 1) & (buckets_ - 1);
    const std::uint32_t seq = ++seq_;
    table_[i] = {off, slot, seq};
    ++size_;
    std::memcpy(page(slot), p, cdxfmt::kPage);
    if (ringCount_ == ringCap_) compactRing();
    ring_[(ringHead_ + ringCount_++) % ringCap_] = {off, seq};
  }
  void erase(std::uint32_t off) {
    if (!block_ || off == 0) return;
    std::size_t i = home(off);
    while (table_[i].off != off) {
      if (table_[i].off == 0) return;
      i = (i + 1) & (buckets_ - 1);
    }
    free_[freeCount_++] = table_[i].slot;
    --size_;
    // Backward shift: entries after the hole that could sit in it move up,
    // so that a search never stops early at it.
    for (std::size_t j = (i + 1) & (buckets_ - 1); table_[j].off != 0; j = (j + 1) & (buckets_ - 1)) {
      const std::size_t h = home(table_[j].off);
      if (((j - h) & (buckets_ - 1)) >= ((j - i) & (buckets_ - 1))) {
        table_[i] = table_[j];
        i = j;
      }
    }
    table_[i] = {0, 0, 0};
  }
  void clear() {
    if (block_) sys::unmapMemory(block_, bytes());
    block_ = nullptr;
    size_ = used_ = freeCount_ = ringHead_ = ringCount_ = 0;
  }

 private:
  struct Bucket {
    std::uint32_t off, slot;  // off 0: empty
    std::uint32_t seq;        // when it came: names it in the ring
  };
  struct Name {
    std::uint32_t off, seq;
  };
  std::size_t bytes() const {
    return limit_ * cdxfmt::kPage + buckets_ * sizeof(Bucket) + ringCap_ * sizeof(Name) + limit_ * sizeof(std::uint32_t);
  }
  // A name in the ring still stands for its page when the page came then
  // (a page dropped and kept again has a newer name).
  bool current(const Name& n) const {
    if (!block_ || n.off == 0) return false;
    for (std::size_t i = home(n.off);; i = (i + 1) & (buckets_ - 1)) {
      if (table_[i].off == n.off) return table_[i].seq == n.seq;
      if (table_[i].off == 0) return false;
    }
  }
  bool map() {
    void* m = sys::mapMemory(bytes());
    if (!m) return false;
    block_ = static_cast<std::uint8_t*>(m);  // zero filled: every bucket empty
    table_ = reinterpret_cast<Bucket*>(block_ + limit_ * cdxfmt::kPage);
    ring_ = reinterpret_cast<Name*>(table_ + buckets_);
    free_ = reinterpret_cast<std::uint32_t*>(ring_ + ringCap_);
    return true;
  }
  std::uint8_t* page(std::uint32_t slot) const { return block_ + std::size_t{slot} * cdxfmt::kPage; }
  std::size_t home(std::uint32_t off) const {
    return static_cast<std::size_t>((std::uint64_t{off / cdxfmt::kPage} * 0x9E3779B97F4A7C15ULL) >> 40) & (buckets_ - 1);
  }
  // The oldest name in the ring that is still kept (0 when none is).
  std::uint32_t popOldest() {
    while (ringCount_ > 0) {
      const Name n = ring_[ringHead_];
      ringHead_ = (ringHead_ + 1) % ringCap_;
      --ringCount_;
      if (current(n)) return n.off;
    }
    return 0;
  }
  // Names that no longer stand for their page are left out: at most one a
  // kept page remains, so the ring (four times the pages) gets room.
  void compactRing() {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < ringCount_; ++k) {
      const Name n = ring_[(ringHead_ + k) % ringCap_];
      if (current(n)) ring_[(ringHead_ + kept++) % ringCap_] = n;
    }
    ringCount_ = kept;
  }

  std::size_t limit_, buckets_, ringCap_;
  std::uint8_t* block_ = nullptr;
  Bucket* table_ = nullptr;
  Name* ring_ = nullptr;
  std::uint32_t* free_ = nullptr;
  std::size_t size_ = 0, used_ = 0, freeCount_ = 0, ringHead_ = 0, ringCount_ = 0;
  std::uint32_t seq_ = 0;
};

}  // namespace xbase
