// The structural compound index: FoxPro's compact B-tree pages.
//
// A file is a header (1,024 bytes) whose tree is the tag directory, then for
// each tag a header and its tree. Leaves hold bit-packed (record number,
// duplicate count, trailing count) entries growing from byte 24 and the key
// remainders growing down from the end of the page; interior nodes hold
// (key, record number, child) triples where the key is the highest key of the
// child. Entries are ordered by (key bytes, record number).
#include "cdx.h"
#include "sys.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <unordered_set>


#include "bytes.h"
#include "expr_impl.h"
#include "pagestore.h"
#include "keys.h"

namespace xbase {
namespace {

using namespace cdxfmt;

constexpr int kMaxDepth = 64;
constexpr int kMaxKey = 240;
// Tags we create keep at least three entries per interior node, so that a
// split always leaves two in each half and the tree stays balanced in depth.
// (With 240-byte keys only two would fit, and splits would leave chains of
// one-child nodes.) Files of other engines with longer keys are still read.
constexpr int kMaxOwnKey = (512 - 12) / 3 - 8;
constexpr double kLockWaitSeconds = 15.0;

// Bits needed to hold v.
int bitsFor(std::uint64_t v) {
  int b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return std::max(b, 1);
}

int cmpKey(std::string_view ak, std::uint32_t ar, std::string_view bk, std::uint32_t br) {
  int c = ak.compare(bk);
  if (c != 0) return c < 0 ? -1 : 1;
  return ar < br ? -1 : ar > br ? 1 : 0;
}

std::string upperName(std::string_view n) {
  std::string s(n);
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Entry {
  std::string key;
  std::uint32_t recno = 0;
  std::uint32_t child = 0;
};

// A decoded node: keys side by side in one buffer (kl bytes each), record
// numbers and, for interior nodes, child offsets.
struct Node {
  std::uint32_t off = 0;
  std::uint16_t attr = 0;
  std::uint32_t left = kNone, right = kNone;
  std::size_t kl = 0;
  std::string keys;
  std::vector<std::uint32_t> recs, kids;

  bool leaf() const { return (attr & kAttrLeaf) != 0; }
  std::size_t size() const { return recs.size(); }
  bool empty() const { return recs.empty(); }
  std::string_view key(std::size_t i) const { return {keys.data() + i * kl, kl}; }
  const char* keyPtr(std::size_t i) const { return keys.data() + i * kl; }
  std::uint32_t recno(std::size_t i) const { return recs[i]; }
  std::uint32_t child(std::size_t i) const { return kids[i]; }
  bool is(std::size_t i, std::string_view k, std::uint32_t r) const {
    return recs[i] == r && key(i) == k;
  }

  void insert(std::size_t i, std::string_view k, std::uint32_t r, std::uint32_t c = 0) {
    keys.insert(i * kl, k.data(), kl);
    recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(i), r);
    if (!leaf()) kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(i), c);
  }
  void erase(std::size_t i) {
    keys.erase(i * kl, kl);
    recs.erase(recs.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < kids.size()) kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i));
  }
  void set(std::size_t i, std::string_view k, std::uint32_t r) {
    keys.replace(i * kl, kl, k.data(), kl);
    recs[i] = r;
  }
  // Entries [a, b) of `src`.
  void assign(const Node& src, std::size_t a, std::size_t b) {
    kl = src.kl;
    keys.assign(src.keys, a * kl, (b - a) * kl);
    recs.assign(src.recs.begin() + static_cast<std::ptrdiff_t>(a),
                src.recs.begin() + static_cast<std::ptrdiff_t>(b));
    kids.clear();
    if (!src.kids.empty())
      kids.assign(src.kids.begin() + static_cast<std::ptrdiff_t>(a),
                  src.kids.begin() + static_cast<std::ptrdiff_t>(b));
  }
};

struct Step {
  Node node;
  int idx = 0;
};


struct TagInfo {
  std::string name;
  std::uint32_t header = 0;
  std::uint32_t root = 0;
  int keyLen = 0;
  std::uint8_t options = 0;
  std::string expr, forExpr;
  std::unique_ptr<Expression> key, filter;
  Status exprStatus;
  FieldType type = FieldType::Character;
  char fill = ' ';
  // Keys start with a byte telling null (0x00) from a value (0x80): the
  // expression reads nullable fields of a table with _NullFlags.
  bool nullable = false;
  bool zeroNull = true;  // the key of a null is all zero bytes (see cdx.h)
  std::vector<int> nullFields;
  std::uint64_t rootHolding = 0;  // Shared mode: the lock acquisition `root` was read in

  const CompiledExpression* keyExpr() const {
    return static_cast<const CompiledExpression*>(key.get());
  }
  const CompiledExpression* forFilter() const {
    return static_cast<const CompiledExpression*>(filter.get());
  }
  bool unique() const { return (options & kOptUnique) != 0; }
  bool candidate() const { return (options & kOptCandidate) != 0; }
};

int keyLengthFor(FieldType t, int width) {
  switch (t) {
    case FieldType::Character: return width;
    case FieldType::Integer: return 4;
    case FieldType::Logical: return 1;
    default: return 8;
  }
}

// Keys of one tag gathered for a bulk build: kl bytes per key, flat.
struct KeySet {
  int kl = 0;
  std::string flat;
  std::vector<std::uint32_t> recnos;
  void add(std::string_view k, std::uint32_t r) {
    const auto n = static_cast<std::size_t>(kl);
    flat.append(k.substr(0, n));
    if (k.size() < n) flat.append(n - k.size(), '\0');
    recnos.push_back(r);
  }
  std::size_t size() const { return recnos.size(); }
  const char* at(std::size_t i) const { return flat.data() + i * static_cast<std::size_t>(kl); }
  // After sortKeys: the entries in key order (duplicates of a unique tag left out).
  std::vector<std::uint32_t> order;
  std::size_t sortedSize() const { return order.size(); }
  const char* sortedKey(std::size_t i) const { return at(order[i]); }
  std::uint32_t sortedRecno(std::size_t i) const { return recnos[order[i]]; }
};

// Sorts by (key bytes, record number): an MSD sort on 8-byte big-endian
// chunks, so that most comparisons are one integer compare.
void sortKeys(KeySet* ks, bool unique) {
  const std::size_t n = ks->size();
  const std::size_t kl = static_cast<std::size_t>(ks->kl);
  struct Item {
    std::uint64_t chunk;
    std::uint32_t recno;
    std::uint32_t idx;
  };
  auto chunkAt = [&](std::uint32_t idx, std::size_t from) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(ks->at(idx));
    std::uint64_t c = 0;
    if (from + 8 <= kl) {
      std::memcpy(&c, p + from, 8);
      return __builtin_bswap64(c);
    }
    for (std::size_t j = from; j < from + 8; ++j) c = (c << 8) | (j < kl ? p[j] : 0);
    return c;
  };
  auto less = [](const Item& a, const Item& b) {
    return a.chunk != b.chunk ? a.chunk < b.chunk : a.recno < b.recno;
  };
  std::vector<Item> items(n);
  bool sorted = true;
  for (std::size_t i = 0; i < n; ++i) {
    items[i] = {chunkAt(static_cast<std::uint32_t>(i), 0), ks->recnos[i], static_cast<std::uint32_t>(i)};
    if (sorted && i > 0) {
      const Item& x = items[i - 1];
      const Item& y = items[i];
      int c = x.chunk < y.chunk ? -1 : x.chunk > y.chunk ? 1 : 0;
      if (c == 0 && kl > 8) c = std::memcmp(ks->at(x.idx) + 8, ks->at(y.idx) + 8, kl - 8);
      if (c > 0 || (c == 0 && x.recno > y.recno)) sorted = false;
    }
  }
  // A stable radix sort on the chunk keeps equal chunks in their incoming
  // order, which is record order when the records came in that order.
  bool recnoOrder = true;
  for (std::size_t i = 1; i < n && recnoOrder; ++i) recnoOrder = items[i - 1].recno < items[i].recno;
  std::vector<Item> tmp;
  auto sortRange = [&](std::size_t a, std::size_t b) {
    if (!recnoOrder || b - a < 512) {
      std::sort(items.begin() + static_cast<std::ptrdiff_t>(a),
                items.begin() + static_cast<std::ptrdiff_t>(b), less);
      return;
    }
    const std::size_t m = b - a;
    tmp.resize(m);
    Item* src = items.data() + a;
    Item* dst = tmp.data();
    for (int byte = 0; byte < 8; ++byte) {
      const int shift = byte * 8;
      std::size_t count[257] = {};
      for (std::size_t i = 0; i < m; ++i) ++count[((src[i].chunk >> shift) & 0xFF) + 1];
      if (count[((src[0].chunk >> shift) & 0xFF) + 1] == m) continue;  // one digit: no-op pass
      for (int d = 0; d < 256; ++d) count[d + 1] += count[d];
      for (std::size_t i = 0; i < m; ++i) dst[count[(src[i].chunk >> shift) & 0xFF]++] = src[i];
      std::swap(src, dst);
    }
    if (src != items.data() + a) std::copy(src, src + m, items.data() + a);
  };
  if (!sorted) {
    sortRange(0, n);
    // Runs that agree on a chunk are ordered by the next chunk.
    struct Run {
      std::size_t a, b, from;
    };
    std::vector<Run> todo;
    auto pushRuns = [&](std::size_t a, std::size_t b, std::size_t from) {
      for (std::size_t i = a; i < b;) {
        std::size_t j = i + 1;
        while (j < b && items[j].chunk == items[i].chunk) ++j;
        if (j - i > 1 && from + 8 < kl) todo.push_back({i, j, from + 8});
        i = j;
      }
    };
    pushRuns(0, n, 0);
    while (!todo.empty()) {
      Run r = todo.back();
      todo.pop_back();
      bool inOrder = true;
      for (std::size_t i = r.a; i < r.b; ++i) {
        items[i].chunk = chunkAt(items[i].idx, r.from);
        if (i > r.a && less(items[i], items[i - 1])) inOrder = false;
      }
      // Runs come in record order; often the next chunk keeps that order (the
      // blank tails of equal texts), and then there is nothing to sort.
      if (!inOrder) sortRange(r.a, r.b);
      pushRuns(r.a, r.b, r.from);
    }
  }
  ks->order.clear();
  ks->order.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A unique tag keeps the first record of each key.
    if (unique && !ks->order.empty() &&
        std::memcmp(ks->at(ks->order.back()), ks->at(items[i].idx), kl) == 0)
      continue;
    ks->order.push_back(items[i].idx);
  }
}

int trailingCount(const char* k, int kl, char fill) {
  std::uint64_t pattern;
  std::memset(&pattern, static_cast<unsigned char>(fill), 8);
  int e = kl;
  for (; e >= 8; e -= 8) {
    std::uint64_t w;
    std::memcpy(&w, k + e - 8, 8);
    if (w != pattern) break;
  }
  while (e > 0 && k[e - 1] == fill) --e;
  return kl - e;
}

int commonPrefix(const char* a, const char* b, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little)
        return i + __builtin_ctzll(x ^ y) / 8;
      else
        return i + __builtin_clzll(x ^ y) / 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// How many leading bytes a leaf entry takes from the key before it. Never
// into this key's trailing filler (that is counted apart), and never into
// the previous key's filler either: some readers rebuild the previous key's
// filler as NULs whatever the key type, and would copy those.
int sharedBytes(const char* prev, int prevTrail, const char* k, int trail, int kl) {
  return std::min({commonPrefix(prev, k, kl), kl - trail, kl - prevTrail});
}

struct LeafFormat {
  int bpe = 3, rb = 16, db = 4;  // bytes per entry, record/duplicate(=trailing) bits
};

LeafFormat leafFormat(int kl, std::uint32_t maxRecno) {
  LeafFormat f;
  f.db = bitsFor(static_cast<std::uint64_t>(kl));
  f.bpe = std::max(3, (bitsFor(maxRecno) + 2 * f.db + 7) / 8);
  f.rb = f.bpe * 8 - 2 * f.db;
  return f;
}

void writeLeafHeader(std::uint8_t* p, const LeafFormat& f, int freeBytes) {
  wr16le(p + kFreeBytes, static_cast<std::uint32_t>(freeBytes));
  wr32le(p + kRecnoMask, f.rb >= 32 ? 0xFFFFFFFFU : ((1U << f.rb) - 1));
  p[kDupMask] = static_cast<std::uint8_t>((1U << f.db) - 1);
  p[kTrailMask] = static_cast<std::uint8_t>((1U << f.db) - 1);
  p[kRecnoBits] = static_cast<std::uint8_t>(f.rb);
  p[kDupBits] = static_cast<std::uint8_t>(f.db);
  p[kTrailBits] = static_cast<std::uint8_t>(f.db);
  p[kEntryBytes] = static_cast<std::uint8_t>(f.bpe);
}

void putEntryBits(std::uint8_t* p, const LeafFormat& f, std::uint32_t recno, int dup, int trail) {
  std::uint64_t v = static_cast<std::uint64_t>(recno) |
                    static_cast<std::uint64_t>(dup) << f.rb |
                    static_cast<std::uint64_t>(trail) << (f.rb + f.db);
  for (int i = 0; i < f.bpe; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void writeHeaderPage(std::uint8_t* h, std::uint32_t root, int keyLen, std::uint8_t options,
                     const std::string& expr, const std::string& forExpr) {
  std::memset(h, 0, kHeaderSize);
  wr32le(h + kRoot, root);
  wr32le(h + kFreeList, 0);  // no free pages
  wr32le(h + kChangeCounter, 0);
  wr16le(h + kKeyLength, static_cast<std::uint32_t>(keyLen));
  h[kOptions] = options;
  h[kSignature] = 1;
  // Header and page sizes, as other engines record them in these reserved bytes.
  wr16le(h + kHeaderSizes, kHeaderSize);
  wr16le(h + kHeaderSizes + 2, kPage);
  wr16le(h + kOrder, 0);  // ascending
  std::size_t kx = std::min<std::size_t>(expr.size(), 510);
  std::size_t fx = std::min<std::size_t>(forExpr.size(), 510 - kx);
  wr16le(h + kForPos, static_cast<std::uint32_t>(kx + 1));
  wr16le(h + kForLen, static_cast<std::uint32_t>(fx + 1));
  wr16le(h + kExprPos, 0);
  wr16le(h + kExprLen, static_cast<std::uint32_t>(kx + 1));
  std::memcpy(h + kPool, expr.data(), kx);
  std::memcpy(h + kPool + kx + 1, forExpr.data(), fx);
}

// Pages of a file being written front to back: appended at the end, or taken
// from pages kept for a purpose (the tag directory keeps its place).
// Consecutive pages are collected and written in one go.
class PageSink {
 public:
  PageSink(File* f, std::uint64_t end, const std::string& path) : f_(f), end_(end), path_(path) {}

  std::uint64_t end() const { return end_; }
  void keep(std::vector<std::uint32_t> pages) {
    kept_ = std::move(pages);
    nextKept_ = 0;
  }
  // The kept pages not handed out (yet).
  std::vector<std::uint32_t> unusedKept() const {
    return {kept_.begin() + static_cast<std::ptrdiff_t>(nextKept_), kept_.end()};
  }

  Status alloc(std::uint32_t* off, std::uint32_t pages = 1) {
    if (pages == 1 && nextKept_ < kept_.size()) {
      *off = kept_[nextKept_++];
      return Status::OK();
    }
    if (end_ + std::uint64_t(pages) * kPage >= kLockByte)
      return Status(Err::DiskFull, "Index file has reached its largest size", path_);
    *off = static_cast<std::uint32_t>(end_);
    end_ += std::uint64_t(pages) * kPage;
    return Status::OK();
  }

  Status write(std::uint64_t off, const void* p, std::size_t n) {
    if (!f_) return Status::OK();  // only counting pages
    if (!buf_.empty() && off == at_ + buf_.size() && buf_.size() + n <= kBuffer) {
      buf_.append(static_cast<const char*>(p), n);
      return Status::OK();
    }
    Status s = flush();
    if (!s.ok()) return s;
    at_ = off;
    buf_.assign(static_cast<const char*>(p), n);
    return Status::OK();
  }

  Status flush() {
    if (buf_.empty()) return Status::OK();
    Status s = f_->writeAt(at_, buf_.data(), buf_.size());
    buf_.clear();
    return s;
  }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;
  File* f_;
  std::uint64_t end_;
  std::string path_;
  std::vector<std::uint32_t> kept_;
  std::size_t nextKept_ = 0;
  std::string buf_;
  std::uint64_t at_ = 0;
};

// Bytes a leaf written in one go keeps free: room for a few more entries,
// so that the first changes after a build (new records, changed keys, in
// random places) do not split nearly every leaf they touch.
constexpr int kLeafSlack = 48;

// Writes a tree from keys given in order, one page at a time: a leaf is
// written when the next one starts, and each interior level holds only its
// newest two pages (the last two are evened out at the end, so that no
// interior node is left with a single child). Leaves keep kLeafSlack free.
class TreeWriter {
 public:
  TreeWriter(PageSink* sink, int kl, char fill, std::uint32_t maxRecno)
      : sink_(sink), kl_(kl), fill_(fill), f_(leafFormat(kl, std::max<std::uint32_t>(maxRecno, 1))),
        cap_(std::max(1, static_cast<int>(kPage - static_cast<int>(kInteriorEntries)) / (kl + 8))) {}

  Status add(const char* k, std::uint32_t recno) {
    Status s;
    if (leaf_.off == kNone) {
      s = sink_->alloc(&leaf_.off);
      if (!s.ok()) return s;
      startLeaf(kNone);
    }
    const int trail = trailingCount(k, kl_, fill_);
    int dup = leaf_.cnt ? sharedBytes(leaf_.prev, leaf_.prevTrail, k, trail, kl_) : 0;
    int len = kl_ - dup - trail;
    if (static_cast<int>(kLeafEntries) + (leaf_.cnt + 1) * f_.bpe > leaf_.pos - len - kLeafSlack) {
      std::uint32_t next;
      s = sink_->alloc(&next);
      if (!s.ok()) return s;
      s = sealLeaf(next, false);
      if (!s.ok()) return s;
      const std::uint32_t left = leaf_.off;
      leaf_.off = next;
      startLeaf(left);
      dup = 0;
      len = kl_ - trail;
    }
    leaf_.pos -= len;
    std::memcpy(leaf_.page + leaf_.pos, k + dup, static_cast<std::size_t>(len));
    putEntryBits(leaf_.page + static_cast<int>(kLeafEntries) + leaf_.cnt * f_.bpe, f_, recno, dup, trail);
    std::memcpy(leaf_.prev, k, static_cast<std::size_t>(kl_));
    leaf_.prevTrail = trail;
    leaf_.prevRec = recno;
    ++leaf_.cnt;
    return Status::OK();
  }

  // add(k, r) for r = first..last: the key's filler and the bytes it
  // shares with itself are worked out once, not for each record.
  Status addRun(const char* k, std::uint32_t first, std::uint32_t last) {
    if (first > last) return Status::OK();
    Status s = add(k, first);
    if (!s.ok()) return s;
    const int trail = leaf_.prevTrail;
    const int dup = kl_ - trail;  // all but the filler comes from the key before
    for (std::uint32_t r = first + 1; r > first && r <= last; ++r) {
      if (static_cast<int>(kLeafEntries) + (leaf_.cnt + 1) * f_.bpe > leaf_.pos - kLeafSlack) {
        s = add(k, r);  // starts the next leaf
        if (!s.ok()) return s;
        continue;
      }
      putEntryBits(leaf_.page + static_cast<int>(kLeafEntries) + leaf_.cnt * f_.bpe, f_, r, dup, trail);
      leaf_.prevRec = r;
      ++leaf_.cnt;
    }
    return Status::OK();
  }

  Status finish(std::uint32_t* root) {
    Status s;
    if (leaf_.off == kNone) {  // no keys: an empty root leaf
      s = sink_->alloc(&leaf_.off);
      if (!s.ok()) return s;
      startLeaf(kNone);
    }
    s = sealLeaf(kNone, levels_.empty());
    if (!s.ok()) return s;
    if (levels_.empty()) {
      *root = leaf_.off;
      return Status::OK();
    }
    for (std::size_t l = 0; l < levels_.size(); ++l) {
      Level& lv = levels_[l];
      if (!lv.hasHeld) {  // the only node of the top level
        s = writeInner(lv.cur, kNone, 1);
        if (!s.ok()) return s;
        *root = lv.cur.off;
        return Status::OK();
      }
      even(&lv.held, &lv.cur);
      s = writeInner(lv.held, lv.cur.off, 0);
      if (s.ok()) s = pushUp(l + 1, lv.held);
      if (s.ok()) s = writeInner(lv.cur, kNone, 0);
      if (s.ok()) s = pushUp(l + 1, lv.cur);
      if (!s.ok()) return s;
    }
    return damaged();
  }

 private:
  struct Inner {
    std::uint32_t off = kNone, left = kNone;
    std::string keys;
    std::vector<std::uint32_t> recs, kids;
    std::size_t size() const { return recs.size(); }
  };
  struct Level {
    Inner cur, held;
    bool hasHeld = false;
  };

  Status damaged() const {
    return Status(Err::IndexDamaged, "Index tree could not be completed");
  }

  void startLeaf(std::uint32_t left) {
    std::memset(leaf_.page, 0, kPage);
    leaf_.left = left;
    leaf_.pos = kPage;
    leaf_.cnt = 0;
  }

  Status sealLeaf(std::uint32_t right, bool root) {
    std::uint8_t* p = leaf_.page;
    wr16le(p + kAttributes, root ? kAttrRoot | kAttrLeaf : kAttrLeaf);
    wr16le(p + kKeyCount, static_cast<std::uint32_t>(leaf_.cnt));
    wr32le(p + kLeftSibling, leaf_.left);
    wr32le(p + kRightSibling, right);
    writeLeafHeader(p, f_, leaf_.pos - static_cast<int>(kLeafEntries) - leaf_.cnt * f_.bpe);
    Status s = sink_->write(leaf_.off, p, kPage);
    if (!s.ok() || root) return s;
    return push(0, leaf_.prev, leaf_.prevRec, leaf_.off);
  }

  Status pushUp(std::size_t level, const Inner& n) {
    const std::size_t last = n.size() - 1;
    return push(level, n.keys.data() + last * static_cast<std::size_t>(kl_), n.recs[last], n.off);
  }

  // Adds (key, recno, child) to the node being filled at `level`.
  Status push(std::size_t level, const char* key, std::uint32_t recno, std::uint32_t child) {
    Status s;
    if (levels_.size() <= level) {
      levels_.emplace_back();
      s = sink_->alloc(&levels_.back().cur.off);
      if (!s.ok()) return s;
    }
    Level& lv = levels_[level];  // a deque: stays valid while levels are added above
    if (lv.cur.size() >= static_cast<std::size_t>(cap_)) {
      if (lv.hasHeld) {
        s = writeInner(lv.held, lv.cur.off, 0);
        if (s.ok()) s = pushUp(level + 1, lv.held);
        if (!s.ok()) return s;
      }
      lv.held = std::move(lv.cur);
      lv.hasHeld = true;
      lv.cur = Inner{};
      lv.cur.left = lv.held.off;
      s = sink_->alloc(&lv.cur.off);
      if (!s.ok()) return s;
    }
    lv.cur.keys.append(key, static_cast<std::size_t>(kl_));
    lv.cur.recs.push_back(recno);
    lv.cur.kids.push_back(child);
    return Status::OK();
  }

  // Moves entries from the end of a full node to the last one of its level
  // until they hold about half each.
  void even(Inner* a, Inner* b) const {
    const std::size_t total = a->size() + b->size();
    if (b->size() >= total / 2) return;
    const std::size_t move = total / 2 - b->size();
    const std::size_t from = a->size() - move;
    const auto kl = static_cast<std::size_t>(kl_);
    b->keys.insert(0, a->keys, from * kl, move * kl);
    a->keys.resize(from * kl);
    b->recs.insert(b->recs.begin(), a->recs.begin() + static_cast<std::ptrdiff_t>(from), a->recs.end());
    a->recs.resize(from);
    b->kids.insert(b->kids.begin(), a->kids.begin() + static_cast<std::ptrdiff_t>(from), a->kids.end());
    a->kids.resize(from);
  }

  Status writeInner(const Inner& n, std::uint32_t right, std::uint16_t attr) {
    std::uint8_t p[kPage] = {};
    wr16le(p + kAttributes, attr);
    wr16le(p + kKeyCount, static_cast<std::uint32_t>(n.size()));
    wr32le(p + kLeftSibling, n.left);
    wr32le(p + kRightSibling, right);
    std::uint8_t* q = p + static_cast<int>(kInteriorEntries);
    const auto kl = static_cast<std::size_t>(kl_);
    for (std::size_t i = 0; i < n.size(); ++i, q += kl + 8) {
      std::memcpy(q, n.keys.data() + i * kl, kl);
      wr32be(q + kl, n.recs[i]);
      wr32be(q + kl + 4, n.kids[i]);
    }
    return sink_->write(n.off, p, kPage);
  }

  struct Leaf {
    std::uint32_t off = kNone, left = kNone;
    std::uint8_t page[kPage];
    int pos = kPage, cnt = 0;
    char prev[kMaxKey];  // the last key written
    int prevTrail = 0;
    std::uint32_t prevRec = 0;
  };

  PageSink* sink_;
  int kl_;
  char fill_;
  LeafFormat f_;
  int cap_;
  Leaf leaf_;
  std::deque<Level> levels_;
};

// The keys of one tag put in order with bounded memory: keys are gathered
// in chunks of about kSortBudget bytes (with the sort's own arrays); each
// full chunk is sorted and written to a scratch file as a run, and the runs
// are merged at the end. A table whose keys fit one chunk never touches the
// scratch file.
class KeySorter {
 public:
  using Sink = std::function<Status(const char* key, std::uint32_t recno)>;
  static constexpr std::size_t kSortBudget = 2u << 20;

  KeySorter(int kl, std::string scratchPath) : scratchPath_(std::move(scratchPath)), kl_(kl) {
    keys_.kl = kl;
    // Bytes per key: the key, its record number, the sort's two 16-byte
    // arrays and its order.
    chunk_ = std::max<std::size_t>(1024, kSortBudget / (static_cast<std::size_t>(kl) + 40));
    keys_.flat.reserve(chunk_ * static_cast<std::size_t>(kl));
    keys_.recnos.reserve(chunk_);
  }
  ~KeySorter() {
    if (scratch_.isOpen()) scratch_.close();
  }

  std::uint32_t maxRecno() const { return maxRecno_; }

  Status add(std::string_view k, std::uint32_t recno) {
    maxRecno_ = std::max(maxRecno_, recno);
    if (same_) {
      // While every key is the first one and the records come in order,
      // only the record numbers are kept: nothing to sort, nothing to spill.
      const auto kl = static_cast<std::size_t>(kl_);
      if (sameRecnos_.empty()) {
        sameKey_.assign(k.substr(0, kl));
        sameKey_.resize(kl, '\0');
      }
      const bool equal = k.size() >= kl ? std::memcmp(k.data(), sameKey_.data(), kl) == 0
                                        : std::memcmp(k.data(), sameKey_.data(), k.size()) == 0 &&
                                              sameKey_.find_first_not_of('\0', k.size()) == std::string::npos;
      if (equal && (sameRecnos_.empty() || recno > sameRecnos_.back()) && sameRecnos_.size() < kSortBudget / 4) {
        sameRecnos_.push_back(recno);
        return Status::OK();
      }
      Status s = leaveSame();
      if (!s.ok()) return s;
    }
    keys_.add(k, recno);
    if (keys_.size() >= chunk_) return spill();
    return Status::OK();
  }

  // Calls `out` for every key in (key, record number) order.
  Status drain(const Sink& out) {
    if (same_) {
      for (std::uint32_t r : sameRecnos_) {
        Status s = out(sameKey_.data(), r);
        if (!s.ok()) return s;
      }
      return Status::OK();
    }
    if (runs_.empty()) {
      sortKeys(&keys_, false);
      for (std::size_t i = 0; i < keys_.sortedSize(); ++i) {
        Status s = out(keys_.sortedKey(i), keys_.sortedRecno(i));
        if (!s.ok()) return s;
      }
      return Status::OK();
    }
    if (keys_.size()) {
      Status s = spill();
      if (!s.ok()) return s;
    }
    keys_ = KeySet{};  // the chunk's memory goes back before the merge
    return merge(out);
  }

 private:
  struct Run {
    std::uint64_t pos, end;
    std::string buf;
    std::size_t at = 0;
    const char* rec() const { return buf.data() + at; }
  };

  std::size_t recSize() const { return static_cast<std::size_t>(kl_) + 4; }

  // The keys kept as one key and its record numbers become ordinary keys.
  Status leaveSame() {
    same_ = false;
    std::vector<std::uint32_t> recnos;
    recnos.swap(sameRecnos_);
    for (std::uint32_t r : recnos) {
      keys_.add(sameKey_, r);
      if (keys_.size() >= chunk_) {
        Status s = spill();
        if (!s.ok()) return s;
      }
    }
    return Status::OK();
  }

  Status spill() {
    sortKeys(&keys_, false);
    Status s;
    if (!scratch_.isOpen()) {
      s = scratch_.open(scratchPath_, File::Access::CreateNew);
      if (!s.ok()) return s;
      (void)removeFile(scratchPath_);  // gone with the descriptor, whatever happens
    }
    const std::size_t rs = recSize(), kl = rs - 4;
    const std::uint64_t start = scratchEnd_;
    std::string out;
    out.reserve(std::min<std::size_t>(keys_.sortedSize() * rs, 256 * 1024 + rs));
    for (std::size_t i = 0; i < keys_.sortedSize(); ++i) {
      out.append(keys_.sortedKey(i), kl);
      std::uint8_t r[4];
      wr32le(r, keys_.sortedRecno(i));
      out.append(reinterpret_cast<const char*>(r), 4);
      if (out.size() >= 256 * 1024 || i + 1 == keys_.sortedSize()) {
        s = scratch_.writeAt(scratchEnd_, out.data(), out.size());
        if (!s.ok()) return s;
        scratchEnd_ += out.size();
        out.clear();
      }
    }
    runs_.push_back({start, scratchEnd_, {}, 0});
    keys_.flat.clear();
    keys_.recnos.clear();
    keys_.order.clear();
    return Status::OK();
  }

  Status fill(Run* r, std::size_t bufBytes) {
    const std::size_t rs = recSize();
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(r->end - r->pos, std::max<std::size_t>(rs, bufBytes / rs * rs)));
    r->buf.resize(n);
    r->at = 0;
    if (n == 0) return Status::OK();
    Status s = scratch_.readAt(r->pos, r->buf.data(), n);
    r->pos += n;
    return s;
  }

  Status merge(const Sink& out) {
    const std::size_t rs = recSize(), kl = rs - 4;
    const std::size_t bufBytes = std::max<std::size_t>(16 * 1024, kSortBudget / 2 / runs_.size());
    auto greater = [&](std::size_t a, std::size_t b) {
      int c = std::memcmp(runs_[a].rec(), runs_[b].rec(), kl);
      if (c != 0) return c > 0;
      return rd32le(reinterpret_cast<const std::uint8_t*>(runs_[a].rec() + kl)) >
             rd32le(reinterpret_cast<const std::uint8_t*>(runs_[b].rec() + kl));
    };
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      Status s = fill(&runs_[i], bufBytes);
      if (!s.ok()) return s;
      if (!runs_[i].buf.empty()) heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), greater);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), greater);
      Run& r = runs_[heap.back()];
      Status s = out(r.rec(), rd32le(reinterpret_cast<const std::uint8_t*>(r.rec() + kl)));
      if (!s.ok()) return s;
      r.at += rs;
      if (r.at >= r.buf.size()) {
        s = fill(&r, bufBytes);
        if (!s.ok()) return s;
        if (r.buf.empty()) {
          heap.pop_back();
          continue;
        }
      }
      std::push_heap(heap.begin(), heap.end(), greater);
    }
    return Status::OK();
  }

  std::string scratchPath_;
  int kl_;
  bool same_ = true;  // every key so far equal to sameKey_, in record order
  std::string sameKey_;
  std::vector<std::uint32_t> sameRecnos_;
  KeySet keys_;
  std::size_t chunk_;
  std::uint32_t maxRecno_ = 0;
  File scratch_;
  std::uint64_t scratchEnd_ = 0;
  std::vector<Run> runs_;
};

// Directory keys: tag names padded to 10 bytes, in order, with the offsets
// of their headers.
struct DirEntry {
  std::string key;
  std::uint32_t header;
};

Status writeDirectory(std::vector<DirEntry> entries, int kl, PageSink* sink, std::uint32_t* root) {
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.key < b.key; });
  std::uint32_t maxOff = 1;
  for (const DirEntry& e : entries) maxOff = std::max(maxOff, e.header);
  TreeWriter w(sink, kl, ' ', maxOff);
  for (const DirEntry& e : entries) {
    Status s = w.add(e.key.data(), e.header);
    if (!s.ok()) return s;
  }
  return w.finish(root);
}

DirEntry dirEntry(const std::string& name, int kl, std::uint32_t header) {
  std::string k = name;
  k.resize(static_cast<std::size_t>(kl), ' ');
  return {k, header};
}

bool validTagName(const std::string& n) {
  if (n.empty() || n.size() > 10) return false;
  if (!(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Decoded nodes by file offset, held within a budget of bytes: a leaf
// decoded takes its keys at full length, often ten times its page, so a
// count of nodes says little about the memory they take. Past the budget the
// leaves go first (a walk needs only the one it is on), then everything.
class NodeCache {
 public:
  static constexpr std::size_t kBudgetBytes = 16u << 20;

  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  std::size_t bytes() const { return bytes_; }
  bool contains(std::uint32_t off) const { return map_.count(off) != 0; }
  Node* find(std::uint32_t off) {
    auto it = map_.find(off);
    return it == map_.end() ? nullptr : &it->second;
  }
  void put(Node&& n) {
    const std::uint32_t off = n.off;
    erase(off);
    const std::size_t b = footprint(n);
    if (bytes_ + b > kBudgetBytes) {
      eraseLeaves();
      if (bytes_ + b > kBudgetBytes / 2) clear();
    }
    bytes_ += b;
    map_.emplace(off, std::move(n));
  }
  // Hands the node over and forgets it; false when it is not held.
  bool take(std::uint32_t off, Node* out) {
    auto it = map_.find(off);
    if (it == map_.end()) return false;
    bytes_ -= footprint(it->second);
    *out = std::move(it->second);
    map_.erase(it);
    return true;
  }
  void erase(std::uint32_t off) {
    auto it = map_.find(off);
    if (it == map_.end()) return;
    bytes_ -= footprint(it->second);
    map_.erase(it);
  }
  void eraseLeaves() {
    for (auto it = map_.begin(); it != map_.end();) {
      if (it->second.leaf()) {
        bytes_ -= footprint(it->second);
        it = map_.erase(it);
      } else {
        ++it;
      }
    }
  }
  void clear() {
    map_.clear();
    bytes_ = 0;
  }

 private:
  // The node's buffers and its place in the map (node, key and links).
  static std::size_t footprint(const Node& n) {
    return sizeof(Node) + 32 + n.keys.capacity() + 4 * (n.recs.capacity() + n.kids.capacity());
  }
  std::unordered_map<std::uint32_t, Node> map_;
  std::size_t bytes_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------

struct CompoundIndex::Impl {
  std::string path;
  RecordLayout layout;
  OpenMode mode = OpenMode::Exclusive;
  File file;
  TagInfo dir;
  std::vector<TagInfo> tags;
  std::uint64_t stamp = 1;
  // Decoded nodes. In Exclusive mode they are kept for as long as the index
  // is open, within the cache's budget of bytes. In Shared mode they are used only while we hold the CDX lock
  // (shared or exclusive), and kept from one hold to the next while the
  // file header's free-list head and change counter (bytes 4..11) read under
  // the new hold are those of the last one: every engine that changes the
  // file under the write lock changes the counter, so an unchanged pair means
  // nobody else wrote since.
  mutable NodeCache cache;
  // Shared mode: pages as they are on file, kept and dropped with the nodes
  // by the same rules: each page read or written under the lock, and those
  // read along with one that was needed (the pages after it, which for a tag
  // built in one go are its neighbouring leaves). Between holds these and
  // the decoded interior nodes are kept, and the decoded leaves only while
  // all decoded nodes take at most kKeptBytes: a leaf decoded takes its keys
  // at full length, often ten times its page, and the memory of a table
  // open in many programs at once stays small (the leaves a change or two
  // walks, such as the last ones of a tag that appends go to, are what
  // that keeps from being decoded again at each commit). The
  // store's block takes memory only as pages come, so the limit costs a
  // small index nothing; at a million records (an index of some 45 MB) it
  // keeps the paths a shared change walks from being read again.
  static constexpr std::size_t kAheadLimit = 16384;    // pages (eight MB at most)
  static constexpr std::size_t kInteriorLimit = 512;   // decoded interior nodes
  static constexpr std::size_t kKeptBytes = 256u << 10;  // decoded leaves are kept between holds within it
  mutable PageStore ahead{kAheadLimit};
  mutable std::vector<std::uint8_t> aheadBuf;
  int held = 0;            // Shared mode: nesting depth of the CDX lock we hold
  bool heldExclusive = false;
  std::uint64_t holding = 0;  // counts views of the file; tags' roots read in this one are current
  // Shared mode: header bytes 4..11 as they stood when `cache` was last
  // known to match the file (kept up to date with our own writes).
  bool viewKnown = false;
  std::uint8_t view[8] = {};
  bool counted = false;  // this exclusive hold has already changed the counter
  // Where the file ends once the pages we allocated are written (0 =
  // unknown: ask the file). In Shared mode it is kept, like the nodes, only
  // while the header says nobody else changed the file.
  std::uint64_t end = 0;

  bool shared() const { return mode != OpenMode::Exclusive; }
  bool stable() const { return !shared() || held > 0; }
  void remember(const Node& n) const {
    if (!stable()) return;
    cache.put(Node(n));
  }
  void remember(Node&& n) const {
    if (!stable()) return;
    // An entry added to a node may have doubled its buffers: a cached node
    // keeps only what it holds.
    if (n.keys.capacity() > n.keys.size() + n.keys.size() / 8) n.keys.shrink_to_fit();
    if (n.recs.capacity() > n.recs.size() + n.recs.size() / 8) n.recs.shrink_to_fit();
    if (n.kids.capacity() > n.kids.size() + n.kids.size() / 8) n.kids.shrink_to_fit();
    cache.put(std::move(n));
  }
  // Nodes a change took out of the cache and left as they were go back.
  void keep(std::vector<Step>* steps, Node* leaf = nullptr) const {
    for (Step& st : *steps) remember(std::move(st.node));
    steps->clear();
    if (leaf) remember(std::move(*leaf));
  }
  void forget(std::uint32_t off) const {
    if (!cache.empty()) cache.erase(off - off % kPage);
    if (!ahead.empty()) ahead.erase(off - off % kPage);
  }
  void clearCaches() const {
    cache.clear();
    ahead.clear();
  }
  // Shared mode: the page at `off` as it is on file, for later holds.
  void keepPage(std::uint32_t off, const std::uint8_t* p) const { ahead.put(off, p); }

  // The page at `off` as it is on file.
  Status readPage(std::uint32_t off, std::uint8_t* p) const {
    if (!shared() || !stable()) return file.readAt(off, p, kPage);
    if (const std::uint8_t* kept = ahead.find(off)) {
      std::memcpy(p, kept, kPage);
      return Status::OK();
    }
    // A tag built in one go has its leaves side by side in key order, so
    // the pages after one are often the next ones needed, and reading them
    // with it costs about as much as reading it alone.
    constexpr std::size_t kAheadPages = 8;
    aheadBuf.resize(kAheadPages * kPage);
    std::size_t got = 0;
    Status s = file.readSome(off, aheadBuf.data(), aheadBuf.size(), &got);
    if (!s.ok()) return s;
    if (got < kPage)
      return Status(Err::Corrupted, "File is shorter than its header says", path, static_cast<std::int64_t>(off + got));
    std::memcpy(p, aheadBuf.data(), kPage);
    for (std::size_t i = 0; (i + 1) * kPage <= got; ++i) {
      const auto at = static_cast<std::uint32_t>(off + i * kPage);
      if (i > 0 && (cache.contains(at) || ahead.count(at))) continue;
      keepPage(at, aheadBuf.data() + i * kPage);
    }
    return Status::OK();
  }

  Status damaged(const std::string& what, std::int64_t off) const {
    return Status(Err::IndexDamaged, "Index file is damaged: " + what, path, off);
  }

  // ---- Locks

  class Guard {
   public:
    Guard() = default;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (ix_) ix_->release();
    }
    void hold(Impl* ix) { ix_ = ix; }
    // The hold outlives the Guard: Impl::release() ends it.
    void keep() { ix_ = nullptr; }

   private:
    Impl* ix_ = nullptr;
  };

  // A lock taken while we already hold one only counts; the file lock goes
  // with the outermost Guard, and with it everything read under it.
  Status lock(Guard* g, bool exclusive) {
    if (!shared()) return Status::OK();
    if (held > 0 && (heldExclusive || !exclusive)) {
      ++held;
      g->hold(this);
      return Status::OK();
    }
    Status s = file.lock(kLockByte, 1, exclusive, kLockWaitSeconds);
    if (s.is(Err::RecordLocked))
      return Status(Err::TableLocked, "Index file is in use by another user", path);
    if (!s.ok()) return s;
    // A fresh hold, or an upgrade from shared (which may not be atomic, so
    // another writer may have come in between): what was read before is
    // kept only when the header says nobody changed the file since.
    checkView();
    if (exclusive) {
      heldExclusive = true;
      counted = false;
    }
    ++held;
    g->hold(this);
    return Status::OK();
  }

  void checkView() {
    std::uint8_t now[8];
    const bool got = file.readAt(kFreeList, now, sizeof now).ok();
    if (got && viewKnown && std::memcmp(now, view, sizeof now) == 0) return;
    dropView();
    if (got) {
      std::memcpy(view, now, sizeof now);
      viewKnown = true;
    }
  }

  void dropView() {
    clearCaches();
    ++holding;
    viewKnown = false;
    end = 0;
  }

  void release() {
    if (held <= 0 || --held > 0) return;
    heldExclusive = false;
    // For the next hold: the pages, the interior nodes on every path down,
    // and the leaves while they are few.
    if (cache.bytes() > kKeptBytes) cache.eraseLeaves();
    if (cache.size() > kInteriorLimit) cache.clear();
    (void)file.unlock(kLockByte, 1);  // releasing a held range cannot fail usefully
  }

  // Called before each write in Shared mode (under the exclusive lock): the
  // first one of a hold changes the counter, so every other engine drops
  // what it read before. Changing it before the nodes rather than at the
  // release means a writer killed half way still leaves it changed.
  Status countChange() {
    if (!shared() || counted) return Status::OK();
    std::uint8_t b[4];
    wr32be(b, rd32be(view + 4) + 1);
    Status s = file.writeAt(kChangeCounter, b, 4);
    if (!s.ok()) {
      dropView();  // the counter may be half written
      return s;
    }
    std::memcpy(view + 4, b, 4);
    counted = true;
    return Status::OK();
  }

  Status writable() const {
    if (mode == OpenMode::ReadOnly)
      return Status(Err::ReadOnly, "Index is open read-only", path);
    return Status::OK();
  }

  // Entries change only on a writable index under the exclusive lock; the
  // new stamp tells open cursors that their leaf may be stale.
  Status beginChange(Guard* g) {
    Status s = writable();
    if (s.ok()) s = lock(g, true);
    if (s.ok()) ++stamp;
    return s;
  }

  // ---- Pages

  // Where the cache holds the node at `off` of tag t, when it may be trusted
  // and its node has the tag's key length; cache.end() otherwise. An offset
  // no node can have is damage.
  Status findCached(const TagInfo& t, std::uint32_t off, Node** at) const {
    *at = nullptr;
    if (off % kPage != 0 || off < kPage || off == kNone)
      return damaged("node offset " + std::to_string(off) + " of tag " + t.name + " is invalid",
                     off);
    if (stable()) {
      Node* n = cache.find(off);
      if (n && n->kl == static_cast<std::size_t>(t.keyLen)) *at = n;
    }
    return Status::OK();
  }

  Status readNode(const TagInfo& t, std::uint32_t off, Node* n) const {
    Node* at = nullptr;
    Status s = findCached(t, off, &at);
    if (!s.ok()) return s;
    if (at) {
      *n = *at;
      return Status::OK();
    }
    s = decodeNode(t, off, n);
    if (s.ok()) remember(*n);
    return s;
  }

  // Like readNode, but a cached node is handed over rather than copied: a
  // change edits it and writes it, or gives it back with keep().
  Status takeNode(const TagInfo& t, std::uint32_t off, Node* n) const {
    Node* at = nullptr;
    Status s = findCached(t, off, &at);
    if (!s.ok()) return s;
    if (at && cache.take(off, n)) return Status::OK();
    return decodeNode(t, off, n);
  }

  // Keys out of order are not checked here: they make seeks unreliable but
  // leave the tree walkable, as other engines walk it; verify reports them.
  Status decodeNode(const TagInfo& t, std::uint32_t off, Node* n) const {
    std::uint8_t p[kPage];
    Status s = readPage(off, p);
    if (!s.ok()) {
      if (s.is(Err::Corrupted))
        return damaged("node of tag " + t.name + " lies beyond the end of the file", off);
      return s;
    }
    n->off = off;
    n->attr = rd16le(p + kAttributes);
    n->left = rd32le(p + kLeftSibling);
    n->right = rd32le(p + kRightSibling);
    const int cnt = rd16le(p + kKeyCount);
    const int kl = t.keyLen;
    n->kl = static_cast<std::size_t>(kl);
    n->keys.clear();
    n->recs.clear();
    n->kids.clear();
    // Attribute bits beyond root and leaf are set by some engines and say
    // nothing about the tree; only a page on the free chain is no node.
    if (std::memcmp(p, kFreeMark, sizeof kFreeMark) == 0)
      return damaged("node of tag " + t.name + " is a free page", off);
    if (n->leaf()) {
      const std::uint32_t recMask = rd32le(p + kRecnoMask);
      const unsigned dupMask = p[kDupMask], trailMask = p[kTrailMask];
      const int rb = p[kRecnoBits], db = p[kDupBits], tb = p[kTrailBits], bpe = p[kEntryBytes];
      if (bpe < 1 || bpe > 8 || rb + db + tb > bpe * 8 || rb > 32 || db > 8 || tb > 8 ||
          static_cast<int>(kLeafEntries) + cnt * bpe > static_cast<int>(kPage))
        return damaged("leaf of tag " + t.name + " has a bad layout", off);
      n->keys.resize(static_cast<std::size_t>(cnt) * n->kl);
      n->recs.resize(static_cast<std::size_t>(cnt));
      int pos = kPage;
      const int floor = static_cast<int>(kLeafEntries) + cnt * bpe;
      for (int i = 0; i < cnt; ++i) {
        std::uint64_t v = 0;
        const std::uint8_t* q = p + static_cast<int>(kLeafEntries) + i * bpe;
        for (int b = bpe - 1; b >= 0; --b) v = (v << 8) | q[b];
        const auto ui = static_cast<std::size_t>(i);
        n->recs[ui] = static_cast<std::uint32_t>(v) & recMask;
        int dup = static_cast<int>((v >> rb) & dupMask);
        int trail = rb + db < 64 ? static_cast<int>((v >> (rb + db)) & trailMask) : 0;
        int len = kl - dup - trail;
        if (len < 0 || (i == 0 && dup > 0) || pos - len < floor)
          return damaged("leaf of tag " + t.name + " has a bad entry " + std::to_string(i), off);
        pos -= len;
        char* k = n->keys.data() + ui * n->kl;
        if (dup) std::memcpy(k, k - n->kl, static_cast<std::size_t>(dup));
        std::memcpy(k + dup, p + pos, static_cast<std::size_t>(len));
        std::memset(k + dup + len, t.fill, static_cast<std::size_t>(trail));
      }
    } else {
      if (cnt == 0 || static_cast<int>(kInteriorEntries) + cnt * (kl + 8) > static_cast<int>(kPage))
        return damaged("interior node of tag " + t.name + " has a bad key count", off);
      n->keys.resize(static_cast<std::size_t>(cnt) * n->kl);
      n->recs.resize(static_cast<std::size_t>(cnt));
      n->kids.resize(static_cast<std::size_t>(cnt));
      const std::uint8_t* q = p + static_cast<int>(kInteriorEntries);
      for (int i = 0; i < cnt; ++i, q += kl + 8) {
        const auto ui = static_cast<std::size_t>(i);
        std::memcpy(n->keys.data() + ui * n->kl, q, n->kl);
        n->recs[ui] = rd32be(q + kl);
        n->kids[ui] = rd32be(q + kl + 4);
      }
    }
    return Status::OK();
  }

  bool encodeNode(const TagInfo& t, const Node& n, std::uint8_t* p) const {
    std::memset(p, 0, kPage);
    const int kl = t.keyLen;
    const int cnt = static_cast<int>(n.size());
    wr16le(p + kAttributes, n.attr);
    wr16le(p + kKeyCount, static_cast<std::uint32_t>(cnt));
    wr32le(p + kLeftSibling, n.left);
    wr32le(p + kRightSibling, n.right);
    if (!n.leaf()) {
      if (static_cast<int>(kInteriorEntries) + cnt * (kl + 8) > static_cast<int>(kPage)) return false;
      std::uint8_t* q = p + static_cast<int>(kInteriorEntries);
      for (std::size_t i = 0; i < n.size(); ++i) {
        std::memcpy(q, n.keyPtr(i), static_cast<std::size_t>(kl));
        wr32be(q + kl, n.recno(i));
        wr32be(q + kl + 4, n.child(i));
        q += kl + 8;
      }
      return true;
    }
    std::uint32_t maxRec = 1;
    for (std::uint32_t r : n.recs) maxRec = std::max(maxRec, r);
    const LeafFormat f = leafFormat(kl, maxRec);
    int pos = kPage;
    const int floor = static_cast<int>(kLeafEntries) + cnt * f.bpe;
    int prevTrail = 0;
    for (int i = 0; i < cnt; ++i) {
      const auto ui = static_cast<std::size_t>(i);
      const char* k = n.keyPtr(ui);
      int trail = trailingCount(k, kl, t.fill);
      int dup = i ? sharedBytes(n.keyPtr(ui - 1), prevTrail, k, trail, kl) : 0;
      prevTrail = trail;
      int len = kl - dup - trail;
      if (pos - len < floor) return false;
      pos -= len;
      std::memcpy(p + pos, k + dup, static_cast<std::size_t>(len));
      putEntryBits(p + static_cast<int>(kLeafEntries) + i * f.bpe, f, n.recno(ui), dup, trail);
    }
    writeLeafHeader(p, f, pos - floor);
    return true;
  }

  Status writePage(std::uint32_t off, const std::uint8_t* p) {
    forget(off);
    Status s = countChange();
    if (s.ok()) s = file.writeAt(off, p, kPage);
    if (!s.ok()) end = 0;  // the file may be shorter than the pages handed out
    if (s.ok() && shared() && stable()) keepPage(off, p);
    return s;
  }

  Status writeNode(const TagInfo& t, const Node& n) {
    std::uint8_t p[kPage];
    if (!encodeNode(t, n, p))
      return Status(Err::IndexDamaged, "Index node overflow in tag " + t.name, path, n.off);
    Status s = writePage(n.off, p);
    if (s.ok()) remember(n);
    return s;
  }

  Status patch32(std::uint32_t off, std::uint32_t v) {
    forget(off);
    std::uint8_t b[4];
    wr32le(b, v);
    Status s = countChange();
    if (s.ok()) s = file.writeAt(off, b, 4);
    if (shared() && off == kFreeList) {
      if (s.ok())
        std::memcpy(view, b, 4);
      else
        dropView();
    }
    return s;
  }

  // The head of the free-page chain: from the header read when the lock was
  // taken when that is known to be current.
  Status freeHead(std::uint32_t* head) {
    if (shared() && held > 0 && viewKnown) {
      *head = rd32le(view);
      return Status::OK();
    }
    std::uint8_t b[4];
    Status s = file.readAt(kFreeList, b, 4);
    if (s.ok()) *head = rd32le(b);
    return s;
  }

  Status rootOf(TagInfo& t, std::uint32_t* root) {
    if (shared() && (held == 0 || t.rootHolding != holding)) {
      std::uint8_t b[4];
      Status s = file.readAt(t.header, b, 4);
      if (!s.ok()) return s.is(Err::Corrupted) ? damaged("tag header is cut off", t.header) : s;
      t.root = rd32le(b);
      if (held > 0) t.rootHolding = holding;
    }
    *root = t.root;
    return Status::OK();
  }

  Status setRoot(TagInfo& t, std::uint32_t root) {
    Status s = patch32(t.header, root);
    if (s.ok()) t.root = root;
    if (s.ok() && held > 0) t.rootHolding = holding;
    return s;
  }

  // Pages freed by emptied nodes are chained from the file header: the head
  // at byte 4; each free page starts with kFreeMark (attributes 0xFFFF, which
  // no node has, and no header starts that way) and holds the next free page
  // in bytes 4..7. A page without the mark is never taken from the chain: a
  // damaged or foreign chain is dropped and the file grows instead.
  static constexpr std::uint8_t kFreeMark[4] = {0xFF, 0xFF, 0x00, 0x00};

  Status allocPage(std::uint32_t* off) {
    std::uint32_t head = 0;
    Status s = freeHead(&head);
    if (!s.ok()) return s;
    std::uint64_t size = end;
    if (size == 0) {
      s = file.size(&size);
      if (!s.ok()) return s;
    }
    if (head != 0 && head != kNone) {
      std::uint8_t f[12];
      bool usable = head % kPage == 0 && head >= kHeaderSize && head + kPage <= size &&
                    file.readAt(head, f, sizeof f).ok() &&
                    std::memcmp(f, kFreeMark, sizeof kFreeMark) == 0;
      std::uint32_t next = usable ? rd32le(f + 4) : 0;
      if (next == head) next = 0;
      s = patch32(kFreeList, next);
      if (!s.ok()) return s;
      if (usable) {
        *off = head;
        std::uint8_t zero[kPage] = {};
        return writePage(head, zero);  // no longer marked free
      }
    }
    const std::uint64_t at = (size + kPage - 1) / kPage * kPage;
    if (at + kPage >= kLockByte)
      return Status(Err::DiskFull, "Index file has reached its largest size", path);
    // A page past the end is written by the caller, which fills it at once;
    // until then the next allocation starts after it. A page handed out and
    // never written (a failed change) is a hole no node points at.
    if (!shared() || held > 0) {
      end = at + kPage;
    } else {
      std::uint8_t zero[kPage] = {};
      s = writePage(static_cast<std::uint32_t>(at), zero);
      if (!s.ok()) return s;
    }
    *off = static_cast<std::uint32_t>(at);
    return Status::OK();
  }

  Status freePage(std::uint32_t off) {
    std::uint32_t head = 0;
    Status s = freeHead(&head);
    if (!s.ok()) return s;
    std::uint8_t p[kPage] = {};
    std::memcpy(p, kFreeMark, sizeof kFreeMark);
    wr32le(p + 4, head == kNone ? 0 : head);
    s = writePage(off, p);
    if (!s.ok()) return s;
    return patch32(kFreeList, off);
  }

  // ---- Descent

  // Follows chooser(node) -> child index from the root down to a leaf.
  // `take`: the nodes are taken out of the cache (takeNode).
  template <class Chooser>
  Status descend(TagInfo& t, Chooser choose, std::vector<Step>* steps, Node* leaf, bool take = false) {
    std::uint32_t off;
    Status s = rootOf(t, &off);
    if (!s.ok()) return s;
    steps->clear();
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      for (const Step& st : *steps)
        if (st.node.off == off)
          return damaged("child pointers of tag " + t.name + " form a cycle", off);
      Node n;
      s = take ? takeNode(t, off, &n) : readNode(t, off, &n);
      if (!s.ok()) return s;
      if (n.leaf()) {
        *leaf = std::move(n);
        return Status::OK();
      }
      if (n.empty()) return damaged("interior node of tag " + t.name + " is empty", off);
      int idx = choose(n);
      off = n.child(static_cast<std::size_t>(idx));
      steps->push_back({std::move(n), idx});
    }
    return damaged("tree of tag " + t.name + " is too deep", off);
  }

  static auto lowerBoundChooser(const std::string& key, std::uint32_t recno) {
    return [&key, recno](const Node& n) {
      for (std::size_t i = 0; i < n.size(); ++i)
        if (cmpKey(n.key(i), n.recno(i), key, recno) >= 0) return static_cast<int>(i);
      return static_cast<int>(n.size()) - 1;
    };
  }

  static int leafLowerBound(const Node& n, std::string_view key, std::uint32_t recno) {
    std::size_t lo = 0, hi = n.size();
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (cmpKey(n.key(mid), n.recno(mid), key, recno) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return static_cast<int>(lo);
  }

  static int prefixCmp(std::string_view k, std::string_view prefix) {
    return k.substr(0, prefix.size()).compare(prefix);
  }

  // ---- Changes

  // Writes `node` (reached through `path`), splitting it when it no longer
  // fits, and carries changed last keys and new children up the path.
  // `added` is where an entry was just inserted into `node` (-1: none).
  Status storeUp(TagInfo& t, std::vector<Step>& steps, Node node, int added = -1) {
    std::uint8_t buf[kPage];
    for (;;) {
      if (encodeNode(t, node, buf)) {
        Status s = writePage(node.off, buf);
        if (!s.ok()) return s;
        if (steps.empty() || node.empty()) {
          remember(std::move(node));
          return Status::OK();
        }
        Step& up = steps.back();
        const auto ui = static_cast<std::size_t>(up.idx);
        const std::size_t last = node.size() - 1;
        const bool same = up.node.is(ui, node.key(last), node.recno(last));
        if (!same) up.node.set(ui, node.key(last), node.recno(last));
        remember(std::move(node));
        if (same) return Status::OK();
        node = std::move(up.node);
        steps.pop_back();
        added = -1;
        continue;
      }
      // Split: the left half stays in place, the right half gets a new page.
      const std::size_t n = node.size();
      if (n < 2) return Status(Err::IndexDamaged, "Index key does not fit a node", path, node.off);
      Node left, right;
      left.attr = right.attr = static_cast<std::uint16_t>(node.attr & kAttrLeaf);
      left.kl = right.kl = node.kl;
      left.off = node.off;
      bool done = false;
      std::uint8_t lb[kPage], rbuf[kPage];
      // Entries 0..m-1 stay on the left, m..n-1 go right; true when both fit.
      auto splitAt = [&](std::size_t m) {
        left.assign(node, 0, m);
        right.assign(node, m, n);
        left.left = node.left;
        left.right = 0;
        right.left = node.off;
        right.right = node.right;
        return encodeNode(t, left, lb) && encodeNode(t, right, rbuf);
      };
      // New entries mostly arrive where the last one went (a new record has
      // the highest number, so it goes after the others with its key). When
      // that is in the right half, the split is made just after it: the
      // node that takes the next ones is left as empty as it can be, and
      // the one before it stays full.
      const auto at = static_cast<std::size_t>(added);
      if (added >= 0 && at >= n / 2) done = splitAt(at + 1 < n ? at + 1 : at);
      for (std::size_t d = 0; d < n && !done; ++d) {
        for (int sign = 0; sign < 2 && !done; ++sign) {
          std::size_t m = sign ? n / 2 + d : n / 2 - std::min(d, n / 2);
          if (m < 1 || m >= n || (sign && d == 0)) continue;
          done = splitAt(m);
        }
      }
      if (!done)
        return Status(Err::IndexDamaged, "Index node cannot be split in tag " + t.name, path,
                      node.off);
      Status s = allocPage(&right.off);
      if (!s.ok()) return s;
      left.right = right.off;
      if (node.right != kNone) {
        if (node.right % kPage != 0 || node.right < kPage)
          return damaged("sibling pointer of tag " + t.name + " is invalid", node.off);
        s = patch32(node.right + kLeftSibling, right.off);
        if (!s.ok()) return s;
      }
      s = writeNode(t, left);
      if (!s.ok()) return s;
      s = writeNode(t, right);
      if (!s.ok()) return s;
      const std::size_t ll = left.size() - 1, rl = right.size() - 1;
      if (steps.empty()) {
        Node root;
        root.attr = kAttrRoot;
        root.kl = node.kl;
        root.insert(0, left.key(ll), left.recno(ll), left.off);
        root.insert(1, right.key(rl), right.recno(rl), right.off);
        s = allocPage(&root.off);
        if (!s.ok()) return s;
        s = writeNode(t, root);
        if (!s.ok()) return s;
        return setRoot(t, root.off);
      }
      Step& up = steps.back();
      const auto ui = static_cast<std::size_t>(up.idx);
      up.node.set(ui, left.key(ll), left.recno(ll));
      up.node.kids[ui] = left.off;
      up.node.insert(ui + 1, right.key(rl), right.recno(rl), right.off);
      added = static_cast<int>(ui + 1);
      node = std::move(up.node);
      steps.pop_back();
    }
  }

  // The leaf where (key, recno) stands or would stand, the path down to it
  // and the entry's place in it.
  // The nodes are taken out of the cache, for a change (takeNode).
  Status locate(TagInfo& t, const std::string& key, std::uint32_t recno, std::vector<Step>* steps,
                Node* leaf, std::size_t* pos) {
    Status s = descend(t, lowerBoundChooser(key, recno), steps, leaf, true);
    if (s.ok()) *pos = static_cast<std::size_t>(leafLowerBound(*leaf, key, recno));
    return s;
  }

  Status insertEntry(TagInfo& t, const std::string& key, std::uint32_t recno) {
    std::vector<Step> steps;
    Node leaf;
    std::size_t upos = 0;
    Status s = locate(t, key, recno, &steps, &leaf, &upos);
    if (!s.ok()) return s;
    if ((upos < leaf.size() && leaf.is(upos, key, recno)) ||
        (t.unique() && ((upos < leaf.size() && leaf.key(upos) == key) ||
                        (upos > 0 && leaf.key(upos - 1) == key)))) {
      keep(&steps, &leaf);
      return Status::OK();
    }
    leaf.insert(upos, key, recno);
    s = storeUp(t, steps, std::move(leaf), static_cast<int>(upos));
    if (s.ok()) keep(&steps);
    return s;
  }

  // Whether a record other than `recno` has `key` in the tag.
  Status keyTakenByOther(TagInfo& t, const std::string& key, std::uint32_t recno, bool* taken) {
    *taken = false;
    std::vector<Step> steps;
    Node leaf;
    Status s = descend(t, lowerBoundChooser(key, 0), &steps, &leaf);
    if (!s.ok()) return s;
    std::size_t pos = static_cast<std::size_t>(leafLowerBound(leaf, key, 0));
    for (;;) {
      if (pos >= leaf.size()) {
        if (leaf.right == kNone) return Status::OK();
        const std::uint32_t next = leaf.right;
        s = readNode(t, next, &leaf);
        if (!s.ok()) return s;
        if (!leaf.leaf()) return damaged("leaf chain of tag " + t.name + " reaches an interior node", next);
        pos = 0;
        continue;
      }
      if (leaf.key(pos) != key) return Status::OK();
      if (leaf.recno(pos) != recno) {
        *taken = true;
        return Status::OK();
      }
      ++pos;
    }
  }

  Status eraseEntry(TagInfo& t, const std::string& key, std::uint32_t recno) {
    std::vector<Step> steps;
    Node node;
    std::size_t upos = 0;
    Status s = locate(t, key, recno, &steps, &node, &upos);
    if (!s.ok()) return s;
    if (upos >= node.size() || !node.is(upos, key, recno)) {
      keep(&steps, &node);
      return Status::OK();  // not there: nothing to take out
    }
    node.erase(upos);
    for (;;) {
      if (!node.empty()) {
        s = storeUp(t, steps, std::move(node));
        if (s.ok()) keep(&steps);
        return s;
      }
      if (steps.empty()) {
        node.attr = kAttrRoot | kAttrLeaf;  // an empty tree is an empty root leaf
        node.kids.clear();
        return writeNode(t, node);
      }
      // The node is empty: unlink it from its siblings and its parent.
      if (node.left != kNone) {
        s = patch32(node.left + kRightSibling, node.right);
        if (!s.ok()) return s;
      }
      if (node.right != kNone) {
        s = patch32(node.right + kLeftSibling, node.left);
        if (!s.ok()) return s;
      }
      s = freePage(node.off);
      if (!s.ok()) return s;
      Step up = std::move(steps.back());
      steps.pop_back();
      up.node.erase(static_cast<std::size_t>(up.idx));
      node = std::move(up.node);
    }
  }

  std::string keyOf(const TagInfo& t, const std::uint8_t* rec) const {
    std::string k;
    keyInto(t, rec, &k);
    return k;
  }
  void keyInto(const TagInfo& t, const std::uint8_t* rec, std::string* k) const {
    if (!t.key) {
      k->clear();
      return;
    }
    if (!t.nullable) {
      t.keyExpr()->key(rec, t.keyLen, k);
      return;
    }
    bool null = false;
    for (int f : t.nullFields) null = null || layout.isNull(f, rec);
    if (null && t.zeroNull) {
      k->assign(static_cast<std::size_t>(t.keyLen), '\0');
      return;
    }
    t.keyExpr()->key(rec, t.keyLen - 1, k);
    k->insert(k->begin(), null ? kNullKey : kValueKey);
  }
  // The key of a null record in the form the tag does not use ("" when the
  // record is no null for the tag).
  std::string otherNullKey(const TagInfo& t, const std::uint8_t* rec) const {
    if (!t.nullable || !t.key) return {};
    bool null = false;
    for (int f : t.nullFields) null = null || layout.isNull(f, rec);
    if (!null) return {};
    if (!t.zeroNull) return std::string(static_cast<std::size_t>(t.keyLen), '\0');
    std::string k;
    t.keyExpr()->key(rec, t.keyLen - 1, &k);
    k.insert(k.begin(), kNullKey);
    return k;
  }
  // Takes out the key of `rec` as record recno, in either null form.
  Status eraseKey(TagInfo& t, const std::string& key, const std::uint8_t* rec, std::uint32_t recno) {
    Status s = eraseEntry(t, key, recno);
    const std::string other = otherNullKey(t, rec);
    if (s.ok() && !other.empty() && other != key) s = eraseEntry(t, other, recno);
    return s;
  }
  // Reads the form of the null key from the tag's first key.
  void detectNullForm(TagInfo& t) {
    if (!t.nullable || !t.key) return;
    std::vector<Step> steps;
    Node leaf;
    if (!descend(t, [](const Node&) { return 0; }, &steps, &leaf).ok() || leaf.empty()) return;
    const std::string_view k = leaf.key(0);
    if (k[0] != kNullKey) return;
    t.zeroNull = k.find_first_not_of('\0') == std::string_view::npos;
  }
  bool included(const TagInfo& t, const std::uint8_t* rec) const {
    return !t.filter || t.forFilter()->test(rec);
  }
  // The walk insert and erase share: under one hold of the index for a
  // change, change(tag, key) for each tag whose filter takes `rec`; the first
  // failure, or a tag whose expression did not compile, ends it.
  template <typename Change>
  Status changeEachTag(const std::uint8_t* rec, Change change) {
    Guard g;
    Status s = beginChange(&g);
    for (TagInfo& t : tags) {
      if (!s.ok()) break;
      if (!t.exprStatus.ok()) return t.exprStatus;
      if (included(t, rec)) s = change(t, keyOf(t, rec));
    }
    return s;
  }

  // ---- Loading

  Status loadTagHeader(TagInfo* t, std::uint32_t off) {
    if (off % kPage != 0 || (off < kPage && t != &dir))
      return damaged("tag " + t->name + " has an invalid header offset", off);
    std::uint8_t h[kHeaderSize];
    Status s = file.readAt(off, h, kHeaderSize);
    if (!s.ok()) return s.is(Err::Corrupted) ? damaged("tag header is cut off", off) : s;
    t->header = off;
    t->root = rd32le(h + kRoot);
    t->keyLen = rd16le(h + kKeyLength);
    t->options = h[kOptions];
    if (t->keyLen < 1 || t->keyLen > kMaxKey)
      return damaged("tag " + t->name + " has an invalid key length", off);
    // Expressions: the pool at 512, positions and lengths (with the NUL) at
    // 504..511; fall back to "key NUL for NUL" when those look wrong.
    const char* pool = reinterpret_cast<const char*>(h + kPool);
    auto take = [&](std::uint32_t pos, std::uint32_t len, std::string* out) {
      if (len == 0 || pos + len > 512) return false;
      const char* b = pool + pos;
      *out = std::string(b, strnlen(b, len));
      return true;
    };
    if (!take(rd16le(h + kExprPos), rd16le(h + kExprLen), &t->expr)) t->expr = std::string(pool, strnlen(pool, 512));
    if (!take(rd16le(h + kForPos), rd16le(h + kForLen), &t->forExpr)) {
      std::size_t k = strnlen(pool, 512);
      t->forExpr = k + 1 < 512 ? std::string(pool + k + 1, strnlen(pool + k + 1, 511 - k)) : "";
    }
    if (!(t->options & kOptFor)) t->forExpr.clear();
    return Status::OK();
  }

  void compileTag(TagInfo* t) {
    t->exprStatus = Expression::compile(t->expr, layout, &t->key);
    t->nullFields.clear();
    if (t->exprStatus.ok()) {
      t->type = t->key->resultType();
      t->fill = t->type == FieldType::Character ? ' ' : '\0';
      for (int f : t->keyExpr()->fieldsUsed())
        if (f < static_cast<int>(layout.nullBit.size()) && layout.nullBit[static_cast<std::size_t>(f)] >= 0)
          t->nullFields.push_back(f);
      // A tag read from a file says by its key length whether its keys
      // carry the null byte; a new one gets it when it can meet a null.
      const int natural = keyLengthFor(t->type, t->key->resultWidth());
      t->nullable = !t->nullFields.empty() &&
                    (t->keyLen == 0 || (t->options & kOptNullable) || t->keyLen == natural + 1 ||
                     (t->type == FieldType::Integer && t->keyLen == 9));
    } else {
      t->key.reset();
      t->exprStatus = Status(t->exprStatus.code(),
                             "Tag " + t->name + ": " + t->exprStatus.message(), path);
      // Still readable in order: 4- and 8-byte keys are numbers of some kind
      // (filled with NULs), anything else is taken for text.
      t->fill = t->keyLen == 4 || t->keyLen == 8 ? '\0' : ' ';
    }
    if (!t->forExpr.empty()) {
      Status fs = Expression::compile(t->forExpr, layout, &t->filter);
      if (fs.ok() && t->filter->resultType() != FieldType::Logical)
        fs = Status(Err::BadExpression, "FOR clause is not logical");
      if (!fs.ok()) {
        t->filter.reset();
        if (t->exprStatus.ok())
          t->exprStatus = Status(fs.code(), "Tag " + t->name + " FOR: " + fs.message(), path);
      }
    }
  }

  // Every (key, record) of a tag in order, through the leaf chain; checks order.
  // Whole walks pass cached=false: they would only push out the nodes that
  // seeks keep.
  Status walkAll(TagInfo& t, const std::function<void(std::string_view, std::uint32_t)>& fn,
                 bool cached = true) {
    std::vector<Step> steps;
    Node leaf;
    Status s = descend(t, [](const Node&) { return 0; }, &steps, &leaf);
    if (!s.ok()) return s;
    std::string lastKey;
    std::uint32_t lastRec = 0;
    bool any = false;
    std::unordered_set<std::uint32_t> seen;
    for (;;) {
      if (!seen.insert(leaf.off).second)
        return damaged("leaf chain of tag " + t.name + " forms a cycle", leaf.off);
      for (std::size_t i = 0; i < leaf.size(); ++i) {
        if (any && cmpKey(lastKey, lastRec, leaf.key(i), leaf.recno(i)) >= 0)
          return damaged("keys of tag " + t.name + " are out of order", leaf.off);
        any = true;
        lastKey = leaf.key(i);
        lastRec = leaf.recno(i);
        fn(leaf.key(i), leaf.recno(i));
      }
      if (leaf.right == kNone) return Status::OK();
      std::uint32_t next = leaf.right;
      s = cached ? readNode(t, next, &leaf) : decodeNode(t, next, &leaf);
      if (!s.ok()) return s;
      if (!leaf.leaf()) return damaged("leaf chain of tag " + t.name + " reaches an interior node", next);
    }
  }

  Status load() {
    clearCaches();
    end = 0;
    dir = TagInfo{};
    dir.name = "(directory)";
    dir.fill = ' ';
    tags.clear();
    Status s = loadTagHeader(&dir, 0);
    if (!s.ok()) {
      if (s.is(Err::IndexDamaged)) return Status(Err::IndexDamaged, "Not an index file: " + s.message(), path, 0);
      return s;
    }
    dir.expr.clear();
    dir.forExpr.clear();
    std::vector<std::pair<std::string, std::uint32_t>> found;
    s = walkAll(dir, [&](std::string_view key, std::uint32_t recno) {
      std::string n(key);
      while (!n.empty() && (n.back() == ' ' || n.back() == '\0')) n.pop_back();
      found.emplace_back(upperName(n), recno);
    });
    if (!s.ok()) return s;
    for (auto& [name, off] : found) {
      TagInfo t;
      t.name = name;
      s = loadTagHeader(&t, off);
      if (!s.ok()) return s;
      compileTag(&t);
      detectNullForm(t);
      tags.push_back(std::move(t));
    }
    std::sort(tags.begin(), tags.end(),
              [](const TagInfo& a, const TagInfo& b) { return a.header < b.header; });
    ++stamp;
    return Status::OK();
  }

  // ---- Rewrites

  // Checks a definition and compiles it; the header offset comes later.
  Status prepareTag(const TagDef& d, TagInfo* t) {
    t->name = upperName(d.name);
    if (!validTagName(t->name))
      return Status(Err::InvalidArgument, "Invalid tag name \"" + d.name + "\"", path);
    t->expr = d.expression;
    t->forExpr = d.forExpr;
    if (t->expr.size() + t->forExpr.size() + 2 > 512)
      return Status(Err::InvalidArgument, "Expressions of tag " + t->name + " are too long", path);
    t->keyLen = 0;
    compileTag(t);
    if (!t->exprStatus.ok()) return t->exprStatus;
    t->keyLen = keyLengthFor(t->type, t->key->resultWidth()) + (t->nullable ? 1 : 0);
    if (t->keyLen < 1 || t->keyLen > kMaxOwnKey)
      return Status(Err::InvalidArgument,
                    "Key of tag " + t->name + " is " + std::to_string(t->keyLen) +
                        " bytes long (1 to " + std::to_string(kMaxOwnKey) + " allowed)",
                    path);
    t->options = kOptCompact | kOptCompound | (d.unique ? kOptUnique : 0) |
                 (t->nullable ? kOptNullable : 0) | (t->forExpr.empty() ? 0 : kOptFor);
    return Status::OK();
  }

  // With `keepFrom`, a tag it has under the same name and expressions keeps
  // what that file says of it: every option bit (also those of other
  // engines that mean nothing here), whether its keys carry the null byte
  // and the form of a null key.
  Status prepareTags(const std::vector<TagDef>& defs, std::vector<TagInfo>* out,
                     const Impl* keepFrom = nullptr) {
    out->clear();
    for (const TagDef& d : defs) {
      TagInfo t;
      Status s = prepareTag(d, &t);
      if (!s.ok()) return s;
      for (std::size_t i = 0; keepFrom && i < keepFrom->tags.size(); ++i) {
        const TagInfo& old = keepFrom->tags[i];
        if (old.name != t.name || old.expr != t.expr || old.forExpr != t.forExpr) continue;
        if (t.nullable != old.nullable && !t.nullFields.empty()) {
          t.keyLen += old.nullable ? 1 : -1;
          t.nullable = old.nullable;
        }
        t.zeroNull = old.zeroNull;
        t.options = static_cast<std::uint8_t>((old.options & ~(kOptUnique | kOptFor)) |
                                              (t.options & (kOptUnique | kOptFor)));
      }
      for (const TagInfo& o : *out)
        if (o.name == t.name) return Status(Err::TagExists, "Tag " + t.name + " already exists", path);
      out->push_back(std::move(t));
    }
    return Status::OK();
  }

  static Status writeTagHeader(PageSink* sink, std::uint32_t header, std::uint32_t root,
                               const TagInfo& t, std::uint8_t options) {
    std::uint8_t h[kHeaderSize];
    writeHeaderPage(h, root, t.keyLen, options, t.expr, t.forExpr);
    return sink->write(header, h, kHeaderSize);
  }

  // Writes the header and the tree of `t`, with its keys taken from `records`.
  Status buildTag(const TagInfo& t, const RecordWalker& records, PageSink* sink,
                  std::uint32_t* header) {
    std::uint32_t root;
    Status s = buildTree(t, records, sink, &root, header);
    if (!s.ok()) return s;
    return writeTagHeader(sink, *header, root, t, t.options);
  }

  // Writes the tree of `t` from the keys of `records`; its root goes to
  // *root. With `header`, the tag header's two pages are taken from the sink
  // once the keys are gathered (before the tree's pages).
  Status buildTree(const TagInfo& t, const RecordWalker& records, PageSink* sink, std::uint32_t* root,
                   std::uint32_t* header = nullptr) {
    KeySorter sorter(t.keyLen, path + ".srt" + std::to_string(sys::processId()));
    Status s;
    if (records) {
      std::string k;
      s = records([&](std::uint32_t recno, const std::uint8_t* rec) -> Status {
        if (!included(t, rec)) return Status::OK();
        keyInto(t, rec, &k);
        return sorter.add(k, recno);
      });
      if (!s.ok()) return s;
    }
    if (header) {
      s = sink->alloc(header, kHeaderSize / kPage);
      if (!s.ok()) return s;
    }
    TreeWriter w(sink, t.keyLen, t.fill, sorter.maxRecno());
    const auto kl = static_cast<std::size_t>(t.keyLen);
    const bool unique = t.unique();
    std::string last;
    s = sorter.drain([&](const char* k, std::uint32_t r) -> Status {
      if (unique) {  // the first record of each key stays
        if (!last.empty() && std::memcmp(last.data(), k, kl) == 0) return Status::OK();
        last.assign(k, kl);
      }
      return w.add(k, r);
    });
    if (!s.ok()) return s;
    return w.finish(root);
  }

  // Writes a new tree for each named tag into the file itself (see
  // CompoundIndex::rebuildTagsInPlace); `build` writes one tag's tree.
  using TreeBuilder = std::function<Status(const TagInfo&, PageSink*, std::uint32_t* root)>;
  Status rebuildInPlace(const std::vector<std::string>& names, const TreeBuilder& build);

  // The pages of a tag's tree, found through its interior nodes (leaves are
  // counted, not read). False when the tree does not look sound: a page out
  // of the file or not on a page boundary, a tree deeper than kMaxDepth.
  bool treePages(TagInfo& t, std::uint64_t size, std::vector<std::uint32_t>* out) {
    std::uint32_t root = 0;
    if (!rootOf(t, &root).ok()) return false;
    auto inFile = [&](std::uint32_t off) {
      return off % kPage == 0 && off >= kHeaderSize && std::uint64_t(off) + kPage <= size;
    };
    if (!inFile(root)) return false;
    std::vector<std::uint32_t> level{root};
    for (int depth = 0; depth <= kMaxDepth && !level.empty(); ++depth) {
      out->insert(out->end(), level.begin(), level.end());
      std::uint8_t a[2];
      if (!file.readAt(level.front(), a, sizeof a).ok()) return false;
      if (rd16le(a) & kAttrLeaf) return true;
      std::vector<std::uint32_t> next;
      for (std::uint32_t off : level) {
        Node n;
        if (!decodeNode(t, off, &n).ok() || n.leaf()) return false;
        for (std::size_t i = 0; i < n.size(); ++i) {
          if (!inFile(n.child(i))) return false;
          next.push_back(n.child(i));
        }
      }
      level = std::move(next);
    }
    return false;
  }

  // Copies the tree of an existing tag, already in order, into `sink`.
  Status copyTag(TagInfo& t, PageSink* sink, std::uint32_t* header) {
    std::uint32_t maxRecno = 0;
    Status s = walkAll(t, [&](std::string_view, std::uint32_t r) { maxRecno = std::max(maxRecno, r); },
                       false);
    if (!s.ok()) return s;
    s = sink->alloc(header, kHeaderSize / kPage);
    if (!s.ok()) return s;
    TreeWriter w(sink, t.keyLen, t.fill, maxRecno);
    Status ws;
    s = walkAll(t, [&](std::string_view k, std::uint32_t r) {
      if (ws.ok()) ws = w.add(k.data(), r);
    }, false);
    if (!s.ok()) return s;
    if (!ws.ok()) return ws;
    std::uint32_t root;
    s = w.finish(&root);
    if (!s.ok()) return s;
    return writeTagHeader(sink, *header, root, t, static_cast<std::uint8_t>(t.options & ~kOptStructural));
  }

  // Writes the new file beside the index, then renames it over the index.
  Status writeThroughTemp(const std::function<Status(File&)>& fill) {
    const std::string tmp = path + ".tmp" + std::to_string(sys::processId());
    File out;
    Status s = out.open(tmp, File::Access::CreateNew);
    if (!s.ok()) return s;
    s = fill(out);
    if (s.ok()) s = out.sync();
    out.close();
    if (s.ok()) s = renameInto(tmp, path);
    if (!s.ok()) (void)removeFile(tmp);  // the failure that matters is s
    return s;
  }

  // A whole new file: the header, the directory right after it, then each
  // tag's header and tree as buildOne writes them, one tag at a time.
  Status writeFresh(const std::vector<std::string>& names,
                    const std::function<Status(std::size_t, PageSink*, std::uint32_t*)>& buildOne) {
    // The directory's place is sized with the largest offsets, so the real
    // one never needs more pages.
    std::vector<DirEntry> probe;
    for (const std::string& n : names) probe.push_back(dirEntry(n, 10, 0xFFFFFE00U));
    PageSink counter(nullptr, kHeaderSize, path);
    std::uint32_t root;
    Status s = writeDirectory(probe, 10, &counter, &root);
    if (!s.ok()) return s;
    std::vector<std::uint32_t> dirPages;
    for (std::uint64_t o = kHeaderSize; o < counter.end(); o += kPage)
      dirPages.push_back(static_cast<std::uint32_t>(o));
    return writeThroughTemp([&](File& out) -> Status {
      PageSink sink(&out, counter.end(), path);
      std::vector<DirEntry> entries;
      for (std::size_t i = 0; i < names.size(); ++i) {
        std::uint32_t h;
        Status bs = buildOne(i, &sink, &h);
        if (!bs.ok()) return bs;
        entries.push_back(dirEntry(names[i], 10, h));
      }
      sink.keep(dirPages);
      Status ds = writeDirectory(entries, 10, &sink, &root);
      if (!ds.ok()) return ds;
      std::uint8_t h[kHeaderSize];
      writeHeaderPage(h, root, 10, kOptCompact | kOptCompound | kOptStructural, "", "");
      ds = sink.write(0, h, kHeaderSize);
      if (!ds.ok()) return ds;
      return sink.flush();
    });
  }

  // The pages of the directory tree, when they can be rewritten in place:
  // distinct pages clear of the file header and of every tag header.
  std::vector<std::uint32_t> directoryPages() {
    std::vector<std::uint32_t> out, todo{dir.root};
    std::unordered_set<std::uint32_t> seen;
    while (!todo.empty()) {
      const std::uint32_t off = todo.back();
      todo.pop_back();
      Node n;
      if (off < kHeaderSize || !seen.insert(off).second || out.size() >= 64 ||
          !readNode(dir, off, &n).ok())
        return {};
      for (const TagInfo& t : tags)
        if (off + kPage > t.header && off < t.header + kHeaderSize) return {};
      out.push_back(off);
      if (!n.leaf())
        for (std::size_t i = 0; i < n.size(); ++i) todo.push_back(n.child(i));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  Status reopen() {
    clearCaches();
    file.close();
    Status s = file.open(path, mode == OpenMode::ReadOnly ? File::Access::Read : File::Access::ReadWrite);
    if (!s.ok()) return s;
    return load();
  }

  Status exclusiveOnly(const char* what) const {
    if (mode != OpenMode::Exclusive)
      return Status(Err::FileInUse, std::string(what) + " needs the table opened exclusively", path);
    return Status::OK();
  }

  std::vector<TagDef> tagDefs() const {
    std::vector<TagDef> out;
    for (const TagInfo& t : tags) out.push_back({t.name, t.expr, t.forExpr, t.unique()});
    return out;
  }
};

// ---------------------------------------------------------------------------

CompoundIndex::CompoundIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompoundIndex::~CompoundIndex() = default;

Status CompoundIndex::create(const std::string& cdxPath, const RecordLayout& layout,
                             const std::vector<TagDef>& tags, const RecordWalker& records,
                             std::unique_ptr<CompoundIndex>* out, const CompoundIndex* keepFrom) {
  auto impl = std::make_unique<Impl>();
  impl->path = cdxPath;
  impl->layout = layout;
  std::vector<TagInfo> infos;
  Status s = impl->prepareTags(tags, &infos, keepFrom ? keepFrom->impl_.get() : nullptr);
  if (!s.ok()) return s;
  std::vector<std::string> names;
  for (const TagInfo& t : infos) names.push_back(t.name);
  s = impl->writeFresh(names, [&](std::size_t i, PageSink* sink, std::uint32_t* header) {
    return impl->buildTag(infos[i], records, sink, header);
  });
  if (!s.ok()) return s;
  return open(cdxPath, layout, OpenMode::Exclusive, out);
}

Status CompoundIndex::open(const std::string& cdxPath, const RecordLayout& layout, OpenMode mode,
                           std::unique_ptr<CompoundIndex>* out) {
  auto impl = std::make_unique<Impl>();
  impl->path = cdxPath;
  impl->layout = layout;
  impl->mode = mode;
  Status s = impl->file.open(cdxPath, mode == OpenMode::ReadOnly ? File::Access::Read
                                                                 : File::Access::ReadWrite);
  if (!s.ok()) return s;
  {
    Impl::Guard g;
    s = impl->lock(&g, false);
    if (!s.ok()) return s;
    s = impl->load();
  }
  if (!s.ok()) return s;
  out->reset(new CompoundIndex(std::move(impl)));
  return Status::OK();
}

const std::string& CompoundIndex::path() const { return impl_->path; }
std::vector<TagDef> CompoundIndex::tags() const { return impl_->tagDefs(); }

int CompoundIndex::tagIndex(std::string_view name) const {
  std::string n = upperName(name);
  for (std::size_t i = 0; i < impl_->tags.size(); ++i)
    if (impl_->tags[i].name == n) return static_cast<int>(i);
  return -1;
}

Status CompoundIndex::tagStatus(int tag) const {
  if (tag < 0 || tag >= static_cast<int>(impl_->tags.size()))
    return Status(Err::TagNotFound, "Index tag is not found", impl_->path);
  return impl_->tags[static_cast<std::size_t>(tag)].exprStatus;
}

int CompoundIndex::keyLength(int tag) const {
  if (tag < 0 || tag >= static_cast<int>(impl_->tags.size())) return 0;
  return impl_->tags[static_cast<std::size_t>(tag)].keyLen;
}

FieldType CompoundIndex::keyType(int tag) const {
  if (tag < 0 || tag >= static_cast<int>(impl_->tags.size())) return FieldType::Character;
  return impl_->tags[static_cast<std::size_t>(tag)].type;
}

Status CompoundIndex::insert(std::uint32_t recno, const std::uint8_t* record) {
  Impl& ix = *impl_;
  return ix.changeEachTag(record, [&](TagInfo& t, const std::string& key) { return ix.insertEntry(t, key, recno); });
}

Status CompoundIndex::erase(std::uint32_t recno, const std::uint8_t* record) {
  Impl& ix = *impl_;
  return ix.changeEachTag(record,
                          [&](TagInfo& t, const std::string& key) { return ix.eraseKey(t, key, record, recno); });
}

bool CompoundIndex::hasCandidateTags() const {
  for (const TagInfo& t : impl_->tags)
    if (t.candidate()) return true;
  return false;
}

Status CompoundIndex::checkCandidates(std::uint32_t recno, const std::uint8_t* oldRecord,
                                      const std::uint8_t* newRecord) {
  Impl& ix = *impl_;
  Impl::Guard g;
  Status s = ix.lock(&g, false);
  if (!s.ok()) return s;
  for (TagInfo& t : ix.tags) {
    if (!t.candidate() || !t.key || !ix.included(t, newRecord)) continue;
    const std::string k = ix.keyOf(t, newRecord);
    if (oldRecord && ix.included(t, oldRecord) && ix.keyOf(t, oldRecord) == k) continue;
    bool taken = false;
    s = ix.keyTakenByOther(t, k, recno, &taken);
    if (!s.ok()) return s;
    if (taken)
      return Status(Err::UniqueViolated, "Uniqueness of index " + t.name + " is violated", ix.path);
  }
  return Status::OK();
}

Status CompoundIndex::holdForChange() {
  Impl::Guard g;
  Status s = impl_->beginChange(&g);
  if (s.ok()) g.keep();
  return s;
}

void CompoundIndex::letGo() { impl_->release(); }

Status CompoundIndex::update(std::uint32_t recno, const std::uint8_t* oldRecord,
                             const std::uint8_t* newRecord) {
  Impl& ix = *impl_;
  Impl::Guard g;
  Status s = ix.beginChange(&g);
  if (!s.ok()) return s;
  for (TagInfo& t : ix.tags) {
    if (!t.exprStatus.ok()) return t.exprStatus;
    bool inOld = ix.included(t, oldRecord), inNew = ix.included(t, newRecord);
    std::string ko = ix.keyOf(t, oldRecord), kn = ix.keyOf(t, newRecord);
    if (inOld && inNew && ko == kn) continue;
    if (inOld) {
      s = ix.eraseKey(t, ko, oldRecord, recno);
      if (!s.ok()) return s;
    }
    if (inNew) {
      s = ix.insertEntry(t, kn, recno);
      if (!s.ok()) return s;
    }
  }
  return Status::OK();
}

Status CompoundIndex::sync() {
  if (impl_->mode == OpenMode::ReadOnly) return Status::OK();
  return impl_->file.sync();
}

Status CompoundIndex::syncIfWritten() {
  if (impl_->mode == OpenMode::ReadOnly) return Status::OK();
  return impl_->file.syncIfWritten();
}

Status CompoundIndex::addTag(const TagDef& tag, const RecordWalker& records) {
  Impl& ix = *impl_;
  Status s = ix.exclusiveOnly("Adding a tag");
  if (!s.ok()) return s;
  if (tagIndex(tag.name) >= 0)
    return Status(Err::TagExists, "Tag " + upperName(tag.name) + " already exists", ix.path);
  TagInfo t;
  s = ix.prepareTag(tag, &t);
  if (!s.ok()) return s;
  // The tags already there keep their pages, byte for byte and at the same
  // offsets; the new tag goes after them, and only the directory is rewritten
  // (in its own pages when it still fits them).
  std::uint64_t size = 0;
  s = ix.file.size(&size);
  if (!s.ok()) return s;
  const std::vector<std::uint32_t> dirPages = ix.directoryPages();
  const int dirKl = ix.dir.keyLen;
  s = ix.writeThroughTemp([&](File& out) -> Status {
    std::string buf(256 * 1024, '\0');
    for (std::uint64_t off = 0; off < size; off += buf.size()) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - off));
      Status cs = ix.file.readAt(off, buf.data(), n);
      if (cs.ok()) cs = out.writeAt(off, buf.data(), n);
      if (!cs.ok()) return cs;
    }
    buf = std::string();
    PageSink sink(&out, (size + kPage - 1) / kPage * kPage, ix.path);
    std::uint32_t header;
    Status bs = ix.buildTag(t, records, &sink, &header);
    if (!bs.ok()) return bs;
    std::vector<DirEntry> entries;
    for (const TagInfo& o : ix.tags) entries.push_back(dirEntry(o.name, dirKl, o.header));
    entries.push_back(dirEntry(t.name, dirKl, header));
    sink.keep(dirPages);
    std::uint32_t root;
    bs = writeDirectory(entries, dirKl, &sink, &root);
    if (!bs.ok()) return bs;
    std::uint8_t b[4];
    wr32le(b, root);
    bs = sink.write(0, b, 4);
    if (!bs.ok()) return bs;
    return sink.flush();
  });
  if (!s.ok()) return s;
  return ix.reopen();
}

Status CompoundIndex::deleteTag(std::string_view name) {
  Impl& ix = *impl_;
  Status s = ix.exclusiveOnly("Deleting a tag");
  if (!s.ok()) return s;
  int victim = tagIndex(name);
  if (victim < 0)
    return Status(Err::TagNotFound, "Index tag " + upperName(name) + " is not found", ix.path);
  // The other tags keep their keys as they are: copied, not recomputed, into
  // a file without the deleted tag's pages.
  std::vector<TagInfo*> keep;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < ix.tags.size(); ++i) {
    if (static_cast<int>(i) == victim) continue;
    keep.push_back(&ix.tags[i]);
    names.push_back(ix.tags[i].name);
  }
  s = ix.writeFresh(names, [&](std::size_t i, PageSink* sink, std::uint32_t* header) {
    return ix.copyTag(*keep[i], sink, header);
  });
  if (!s.ok()) return s;
  return ix.reopen();
}

Status CompoundIndex::rebuild(const RecordWalker& records) {
  Impl& ix = *impl_;
  Status s = ix.exclusiveOnly("Rebuilding the index");
  if (!s.ok()) return s;
  std::vector<TagInfo> infos;
  s = ix.prepareTags(ix.tagDefs(), &infos, &ix);
  if (!s.ok()) return s;
  std::vector<std::string> names;
  for (const TagInfo& t : infos) names.push_back(t.name);
  s = ix.writeFresh(names, [&](std::size_t i, PageSink* sink, std::uint32_t* header) {
    return ix.buildTag(infos[i], records, sink, header);
  });
  if (!s.ok()) return s;
  return ix.reopen();
}

Status CompoundIndex::rebuildTagsInPlace(const std::vector<std::string>& names,
                                         const RecordWalker& records) {
  return impl_->rebuildInPlace(names, [&](const TagInfo& t, PageSink* sink, std::uint32_t* root) {
    return impl_->buildTree(t, records, sink, root);
  });
}

Status CompoundIndex::rebuildTagsInPlace(const std::vector<std::string>& names, const std::uint8_t* everyRecord,
                                         std::uint32_t count) {
  return impl_->rebuildInPlace(names, [&](const TagInfo& t, PageSink* sink, std::uint32_t* root) {
    // One key (or none, when the FOR clause leaves the record out) for
    // records 1..count, already in order: no gathering, no sorting.
    TreeWriter w(sink, t.keyLen, t.fill, count);
    if (count > 0 && impl_->included(t, everyRecord)) {
      std::string k;
      impl_->keyInto(t, everyRecord, &k);
      k.resize(static_cast<std::size_t>(t.keyLen), '\0');
      Status s = w.addRun(k.data(), 1, t.unique() ? 1 : count);  // a unique tag keeps the first record
      if (!s.ok()) return s;
    }
    return w.finish(root);
  });
}

Status CompoundIndex::Impl::rebuildInPlace(const std::vector<std::string>& names, const TreeBuilder& build) {
  CompoundIndex::Impl& ix = *this;
  Status s = ix.exclusiveOnly("Rebuilding a tag in place");
  if (!s.ok()) return s;
  std::vector<std::size_t> which;
  for (const std::string& n : names) {
    int i = -1;
    for (std::size_t j = 0; j < ix.tags.size() && i < 0; ++j)
      if (ix.tags[j].name == upperName(n)) i = static_cast<int>(j);
    if (i < 0) return Status(Err::TagNotFound, "Index tag " + upperName(n) + " is not found", ix.path);
    const TagInfo& found = ix.tags[static_cast<std::size_t>(i)];
    if (!found.key) return found.exprStatus.ok() ? Status(Err::BadExpression, "Tag " + found.name + " has no key", ix.path) : found.exprStatus;
    if (std::find(which.begin(), which.end(), static_cast<std::size_t>(i)) == which.end())
      which.push_back(static_cast<std::size_t>(i));
  }
  std::uint64_t size = 0;
  s = ix.file.size(&size);
  if (!s.ok()) return s;
  // The old trees' pages are taken again only when nothing else in the file
  // uses them (no other tree, tag header or directory page); otherwise the
  // new trees go after the end and the old pages stay as they are.
  std::vector<std::uint32_t> reuse, others{0, kPage};
  bool sound = true;
  for (std::size_t i = 0; i < ix.tags.size() && sound; ++i) {
    const bool rebuilt = std::find(which.begin(), which.end(), i) != which.end();
    sound = ix.treePages(ix.tags[i], size, rebuilt ? &reuse : &others);
    others.push_back(ix.tags[i].header);
    others.push_back(ix.tags[i].header + kPage);
  }
  const std::vector<std::uint32_t> dirPages = ix.directoryPages();
  others.insert(others.end(), dirPages.begin(), dirPages.end());
  std::sort(reuse.begin(), reuse.end());
  std::sort(others.begin(), others.end());
  std::vector<std::uint32_t> shared;
  std::set_intersection(reuse.begin(), reuse.end(), others.begin(), others.end(), std::back_inserter(shared));
  if (!sound || dirPages.empty() || !shared.empty() ||
      std::adjacent_find(reuse.begin(), reuse.end()) != reuse.end())
    reuse.clear();
  const std::size_t kept = reuse.size();
  PageSink sink(&ix.file, (size + kPage - 1) / kPage * kPage, ix.path);
  sink.keep(std::move(reuse));
  ix.clearCaches();
  for (std::size_t i : which) {
    std::uint32_t root = 0;
    s = build(ix.tags[i], &sink, &root);
    if (!s.ok()) return s;
    std::uint8_t b[4];
    wr32le(b, root);
    s = sink.write(ix.tags[i].header + kRoot, b, sizeof b);
    if (!s.ok()) return s;
  }
  // Old pages the new trees did not need go on the free-page chain.
  const std::vector<std::uint32_t> left = sink.unusedKept();
  if (kept && !left.empty()) {
    std::uint32_t head = 0;
    s = ix.freeHead(&head);
    if (!s.ok()) return s;
    for (std::uint32_t off : left) {
      std::uint8_t p[kPage] = {};
      std::memcpy(p, Impl::kFreeMark, sizeof Impl::kFreeMark);
      wr32le(p + 4, head == kNone ? 0 : head);
      s = sink.write(off, p, kPage);
      if (!s.ok()) return s;
      head = off;
    }
    std::uint8_t b[4];
    wr32le(b, head);
    s = sink.write(kFreeList, b, sizeof b);
    if (!s.ok()) return s;
  }
  s = sink.flush();
  ix.end = 0;  // the file grew behind the allocator's back
  if (!s.ok()) return s;
  return ix.reopen();
}

Status CompoundIndex::verify(const RecordWalker& records, std::vector<std::string>* findings) {
  Impl& ix = *impl_;
  Impl::Guard g;
  Status s = ix.lock(&g, false);
  if (!s.ok()) return s;
  ix.clearCaches();  // check what is on disk
  const std::size_t before = findings->size();
  constexpr int kMaxPerTag = 20;

  for (const TagInfo& t : ix.tags)
    if (!t.exprStatus.ok()) findings->push_back("tag " + t.name + ": " + t.exprStatus.message());

  for (std::size_t ti = 0; ti < ix.tags.size(); ++ti) {
    TagInfo& t = ix.tags[ti];
    int reported = 0;
    auto note = [&](const std::string& what) {
      if (reported++ < kMaxPerTag) findings->push_back("tag " + t.name + ": " + what);
    };
    // Structure: every node once, interior keys equal to their child's last
    // key, all leaves at one depth and chained left to right.
    std::vector<Entry> actual;
    std::vector<std::vector<std::uint32_t>> levels;  // node offsets per depth, left to right
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> siblings;
    std::unordered_set<std::uint32_t> seen;
    int leafDepth = -1;
    bool broken = false;
    std::function<bool(std::uint32_t, int, Entry*)> visit = [&](std::uint32_t off, int depth,
                                                                Entry* lastOut) -> bool {
      if (depth > kMaxDepth) {
        note("tree deeper than " + std::to_string(kMaxDepth) + " levels at offset " + std::to_string(off));
        return false;
      }
      if (!seen.insert(off).second) {
        note("node at offset " + std::to_string(off) + " is reached twice");
        return false;
      }
      Node n;
      Status rs = ix.readNode(t, off, &n);
      if (!rs.ok()) {
        note(rs.message() + " (offset " + std::to_string(off) + ")");
        return false;
      }
      if (levels.size() <= static_cast<std::size_t>(depth)) levels.resize(static_cast<std::size_t>(depth) + 1);
      levels[static_cast<std::size_t>(depth)].push_back(off);
      siblings[off] = {n.left, n.right};
      if (n.leaf()) {
        if (leafDepth < 0) leafDepth = depth;
        if (depth != leafDepth) note("leaf at offset " + std::to_string(off) + " is at another depth");
        for (std::size_t i = 0; i < n.size(); ++i)
          actual.push_back({std::string(n.key(i)), n.recno(i), 0});
        if (!n.empty()) *lastOut = {std::string(n.key(n.size() - 1)), n.recno(n.size() - 1), 0};
        else if (depth > 0) note("empty leaf at offset " + std::to_string(off));
        return true;
      }
      for (std::size_t i = 0; i < n.size(); ++i) {
        Entry last;
        if (!visit(n.child(i), depth + 1, &last)) return false;
        if (!n.is(i, last.key, last.recno))
          note("interior key at offset " + std::to_string(off) +
               " does not match the last key of its child " + std::to_string(n.child(i)));
      }
      *lastOut = {std::string(n.key(n.size() - 1)), n.recno(n.size() - 1), 0};
      return true;
    };
    std::uint32_t root = 0;
    s = ix.rootOf(t, &root);
    if (!s.ok()) return s;
    Entry last;
    if (!visit(root, 0, &last)) broken = true;
    if (!broken) {
      for (const auto& level : levels)
        for (std::size_t i = 0; i < level.size(); ++i) {
          auto [l, r] = siblings[level[i]];
          std::uint32_t wantL = i ? level[i - 1] : kNone;
          std::uint32_t wantR = i + 1 < level.size() ? level[i + 1] : kNone;
          if (l != wantL || r != wantR)
            note("node at offset " + std::to_string(level[i]) + " has wrong sibling pointers");
        }
      for (std::size_t i = 1; i < actual.size(); ++i)
        if (cmpKey(actual[i - 1].key, actual[i - 1].recno, actual[i].key, actual[i].recno) >= 0) {
          note("keys out of order at record " + std::to_string(actual[i].recno));
          break;
        }
    }
    if (broken || !t.key || !records) continue;
    // Contents: the tree against the records, one tag's keys at a time.
    KeySorter want(t.keyLen, ix.path + ".srt" + std::to_string(sys::processId()));
    std::string k;
    s = records([&](std::uint32_t recno, const std::uint8_t* rec) -> Status {
      if (!ix.included(t, rec)) return Status::OK();
      ix.keyInto(t, rec, &k);
      return want.add(k, recno);
    });
    if (!s.ok()) return s;
    auto entryLess = [](const Entry& x, const Entry& y) {
      return cmpKey(x.key, x.recno, y.key, y.recno) < 0;
    };
    if (!std::is_sorted(actual.begin(), actual.end(), entryLess))
      std::sort(actual.begin(), actual.end(), entryLess);
    auto extra = [&](const Entry& e) {
      note("record " + std::to_string(e.recno) +
           " has a key that does not match the record (or is listed twice)");
    };
    const auto kl = static_cast<std::size_t>(t.keyLen);
    std::size_t a = 0;
    std::string lastKey;
    s = want.drain([&](const char* key, std::uint32_t recno) -> Status {
      if (t.unique()) {  // the first record of each key is the one expected
        if (!lastKey.empty() && std::memcmp(lastKey.data(), key, kl) == 0) return Status::OK();
        lastKey.assign(key, kl);
      }
      const std::string_view wk(key, kl);
      while (a < actual.size() && cmpKey(actual[a].key, actual[a].recno, wk, recno) < 0) extra(actual[a++]);
      if (a < actual.size() && cmpKey(actual[a].key, actual[a].recno, wk, recno) == 0)
        ++a;
      else
        note("record " + std::to_string(recno) + " is missing");
      return Status::OK();
    });
    if (!s.ok()) return s;
    for (; a < actual.size(); ++a) extra(actual[a]);
  }
  if (findings->size() == before) return Status::OK();
  return Status(Err::IndexDamaged, (*findings)[before], ix.path);
}

// ---- Cursor ----------------------------------------------------------------

namespace {

class CursorImpl final : public CompoundIndex::Cursor {
 public:
  CursorImpl(CompoundIndex::Impl* ix, int tag) : ix_(ix), tag_(tag) {}

  Status first() override { return end(false); }
  Status last() override { return end(true); }

  Status next() override { return step(true); }
  Status prev() override { return step(false); }

  Status seek(const std::string& keyBytes, bool* exact) override {
    *exact = false;
    TagInfo* t = nullptr;
    CompoundIndex::Impl::Guard g;
    Status s = enter(&t, &g);
    if (!s.ok()) return s;
    std::vector<Step> steps;
    const std::string& kb = keyBytes;
    s = ix_->descend(
        *t,
        [&kb](const Node& n) {
          for (std::size_t i = 0; i < n.size(); ++i)
            if (CompoundIndex::Impl::prefixCmp(n.key(i), kb) >= 0) return static_cast<int>(i);
          return static_cast<int>(n.size()) - 1;
        },
        &steps, &leaf_);
    if (!s.ok()) return invalidate(s);
    idx_ = 0;
    while (idx_ < static_cast<int>(leaf_.size()) &&
           CompoundIndex::Impl::prefixCmp(leaf_.key(static_cast<std::size_t>(idx_)), kb) < 0)
      ++idx_;
    restart();
    s = settle(*t, true);
    if (!s.ok()) return invalidate(s);
    *exact = valid_ && key_.compare(0, kb.size(), kb) == 0;
    return Status::OK();
  }

  Status seekRecord(const std::string& keyBytes, std::uint32_t recno) override {
    TagInfo* t = nullptr;
    CompoundIndex::Impl::Guard g;
    Status s = enter(&t, &g);
    if (!s.ok()) return s;
    bool exact;
    return locate(*t, keyBytes, recno, &exact);
  }

  bool valid() const override { return valid_; }
  std::uint32_t recno() const override { return recno_; }
  const std::string& key() const override { return key_; }

 private:
  // The cursor's tag, with the shared lock held in `g` while the tree is read.
  Status enter(TagInfo** t, CompoundIndex::Impl::Guard* g) {
    Status s = tag(t);
    return s.ok() ? ix_->lock(g, false) : s;
  }

  Status tag(TagInfo** t) {
    if (tag_ < 0 || tag_ >= static_cast<int>(ix_->tags.size()))
      return Status(Err::TagNotFound, "Index tag is not found", ix_->path);
    *t = &ix_->tags[static_cast<std::size_t>(tag_)];
    return Status::OK();
  }

  Status invalidate(Status s) {
    valid_ = false;
    stamp_ = 0;
    return s;
  }

  void take() {
    const auto i = static_cast<std::size_t>(idx_);
    key_.assign(leaf_.key(i));
    recno_ = leaf_.recno(i);
    valid_ = true;
    stamp_ = ix_->stamp;
  }

  // Walks the leaf chain (right when `forward`) while idx_ lies outside the
  // current leaf, landing on the first entry met in that direction. A walk
  // follows the sibling pointers whatever the keys say, as other engines
  // do: keys out of order are verify's to report. What must hold is the
  // chain itself: every link leads to a leaf, and no leaf comes twice in
  // one direction, so a loop shows as damage instead of an endless walk.
  // The leaves walked count only within one view of the file: once another
  // writer has changed it (Shared mode, between two steps), its splits and
  // freed pages may put a leaf walked before further along the chain.
  Status settle(TagInfo& t, bool forward) {
    if (forward != forward_ || chain_.empty() || chainView_ != ix_->holding) {
      chain_.clear();
      forward_ = forward;
      chainView_ = ix_->holding;
    }
    chain_.insert(leaf_.off);
    while (forward ? idx_ >= static_cast<int>(leaf_.size()) : idx_ < 0) {
      const std::uint32_t next = forward ? leaf_.right : leaf_.left;
      if (next == kNone) {
        valid_ = false;
        stamp_ = ix_->stamp;
        return Status::OK();
      }
      if (!chain_.insert(next).second)
        return ix_->damaged("leaf chain of tag " + t.name + " forms a cycle", next);
      std::uint32_t from = leaf_.off;
      Status s = ix_->readNode(t, next, &leaf_);
      if (!s.ok()) return s;
      if (!leaf_.leaf()) return ix_->damaged("leaf chain of tag " + t.name + " is broken", from);
      idx_ = forward ? 0 : static_cast<int>(leaf_.size()) - 1;
    }
    take();
    return Status::OK();
  }

  // A new start in the tree (first, last, seek): the chain walked so far no
  // longer counts.
  void restart() { chain_.clear(); }

  // Re-reads the current leaf; true when our entry is still in it (then the
  // leaf, its siblings and our place in it are current again).
  bool refreshLeaf(TagInfo& t) {
    Node fresh;
    if (!ix_->readNode(t, leaf_.off, &fresh).ok() || !fresh.leaf()) return false;
    auto here = [&](int k) {
      return k >= 0 && k < static_cast<int>(fresh.size()) && fresh.is(static_cast<std::size_t>(k), key_, recno_);
    };
    // Our own place first: a damaged leaf may hold the same entry twice.
    int i = here(idx_) ? idx_ : CompoundIndex::Impl::leafLowerBound(fresh, key_, recno_);
    if (!here(i)) {
      // A leaf out of order defeats the binary search: look at each entry.
      i = -1;
      for (std::size_t k = 0; k < fresh.size() && i < 0; ++k)
        if (fresh.is(k, key_, recno_)) i = static_cast<int>(k);
      if (i < 0) return false;
    }
    leaf_ = std::move(fresh);
    idx_ = i;
    stamp_ = ix_->stamp;
    return true;
  }

  Status end(bool last) {
    TagInfo* t = nullptr;
    CompoundIndex::Impl::Guard g;
    Status s = enter(&t, &g);
    if (!s.ok()) return s;
    std::vector<Step> steps;
    s = ix_->descend(
        *t, [last](const Node& n) { return last ? static_cast<int>(n.size()) - 1 : 0; }, &steps,
        &leaf_);
    if (!s.ok()) return invalidate(s);
    valid_ = false;
    restart();
    idx_ = last ? static_cast<int>(leaf_.size()) - 1 : 0;
    s = settle(*t, !last);
    return s.ok() ? s : invalidate(s);
  }

  // Positions on the first entry >= (key, recno); *exact when it is that entry.
  Status locate(TagInfo& t, const std::string& key, std::uint32_t recno, bool* exact) {
    std::vector<Step> steps;
    Status s = ix_->descend(t, CompoundIndex::Impl::lowerBoundChooser(key, recno), &steps, &leaf_);
    if (!s.ok()) return invalidate(s);
    idx_ = CompoundIndex::Impl::leafLowerBound(leaf_, key, recno);
    valid_ = false;
    restart();
    s = settle(t, true);
    if (!s.ok()) return invalidate(s);
    *exact = valid_ && key_ == key && recno_ == recno;
    return Status::OK();
  }

  Status step(bool forward) {
    if (!valid_) return Status(Err::EndOfFile, "End of file encountered", ix_->path);
    TagInfo* t = nullptr;
    Status s = tag(&t);
    if (!s.ok()) return s;
    return move(t, forward);
  }

  Status move(TagInfo* t, bool forward) {
    Status s;
    CompoundIndex::Impl::Guard g;
    s = ix_->lock(&g, false);
    if (!s.ok()) return s;
    if ((ix_->shared() || stamp_ != ix_->stamp) && !refreshLeaf(*t)) {
      // The tree may have changed since this leaf was read: find our place again.
      std::string k = key_;
      std::uint32_t r = recno_;
      bool exact;
      s = locate(*t, k, r, &exact);
      if (!s.ok()) return s;
      if (!exact) {
        // Our entry is gone; the cursor now sits on its successor.
        if (forward) return Status::OK();
        if (!valid_) return end(true);
        key_ = k;
        recno_ = r;
      }
    }
    idx_ += forward ? 1 : -1;
    s = settle(*t, forward);
    return s.ok() ? s : invalidate(s);
  }

  CompoundIndex::Impl* ix_;
  int tag_;
  Node leaf_;
  int idx_ = 0;
  bool valid_ = false;
  std::string key_;
  std::uint32_t recno_ = 0;
  std::uint64_t stamp_ = 0;
  // Leaves met since the walk started or turned (see settle).
  std::unordered_set<std::uint32_t> chain_;
  std::uint64_t chainView_ = 0;  // the view of the file chain_ was walked in
  bool forward_ = true;
};

}  // namespace

std::unique_ptr<CompoundIndex::Cursor> CompoundIndex::cursor(int tag) {
  return std::make_unique<CursorImpl>(impl_.get(), tag);
}

std::string CompoundIndex::seekKey(int tag, const Value& v) const {
  if (tag < 0 || tag >= static_cast<int>(impl_->tags.size())) return {};
  const TagInfo& t = impl_->tags[static_cast<std::size_t>(tag)];
  // Values are sought among the keys of values, after the null byte.
  const std::string prefix = t.nullable ? std::string(1, kValueKey) : std::string();
  const int kl = t.keyLen - static_cast<int>(prefix.size());
  if (t.type == FieldType::Character) {
    std::string s;
    if (auto p = std::get_if<std::string>(&v)) s = *p;
    if (s.size() > static_cast<std::size_t>(kl)) s.resize(static_cast<std::size_t>(kl));
    return prefix + s;
  }
  // A date given as "YYYYMMDD" text seeks that day.
  if (auto p = std::get_if<std::string>(&v);
      p && p->size() >= 8 && (t.type == FieldType::Date || t.type == FieldType::DateTime))
    return prefix + encodeKey(Date{keys::julianFromDtos(p->c_str())}, t.type, kl);
  return prefix + encodeKey(v, t.type, kl);
}

Status CompoundIndex::salvageTags(const std::string& cdxPath, const RecordLayout& layout,
                                  std::vector<TagDef>* out, std::vector<std::string>* notes) {
  out->clear();
  Impl ix;
  ix.path = cdxPath;
  ix.layout = layout;
  ix.mode = OpenMode::ReadOnly;
  Status s = ix.file.open(cdxPath, File::Access::Read);
  if (!s.ok()) return s;
  std::uint64_t size = 0;
  s = ix.file.size(&size);
  if (!s.ok()) return s;
  // The tags a directory lists, each with a whole header whose expressions
  // compile; `why` collects what was passed over.
  using Listed = std::vector<std::pair<std::string, std::uint32_t>>;
  auto readTags = [&](Listed listed, std::vector<TagDef>* tags, std::vector<std::string>* why) {
    tags->clear();
    // In the order they were made, as opening the file has them.
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [name, off] : listed) {
      TagInfo t;
      t.name = name;
      Status ts = validTagName(name) ? ix.loadTagHeader(&t, off)
                                     : Status(Err::IndexDamaged, "invalid tag name \"" + name + "\"");
      if (ts.ok() && t.expr.empty()) ts = Status(Err::IndexDamaged, "its key expression is empty");
      if (ts.ok()) {
        ix.compileTag(&t);
        ts = t.exprStatus;
      }
      bool twice = false;
      for (const TagDef& d : *tags) twice = twice || d.name == t.name;
      if (ts.ok() && !twice) tags->push_back({t.name, t.expr, t.forExpr, t.unique()});
      else if (!ts.ok() && why) why->push_back("tag " + name + " cannot be read: " + ts.message());
    }
  };
  auto nameOfKey = [](std::string_view key) {
    std::string k(key);
    while (!k.empty() && (k.back() == ' ' || k.back() == '\0')) k.pop_back();
    return upperName(k);
  };
  // The directory the file header leads to.
  ix.dir = TagInfo{};
  ix.dir.name = "(directory)";
  ix.dir.fill = ' ';
  Listed listed;
  Status ds = ix.loadTagHeader(&ix.dir, 0);
  if (ds.ok())
    ds = ix.walkAll(
        ix.dir, [&](std::string_view key, std::uint32_t recno) { listed.emplace_back(nameOfKey(key), recno); },
        false);
  if (ds.ok() && !listed.empty()) {
    readTags(listed, out, notes);
    if (!out->empty()) return Status::OK();
  }
  // Else any page that reads as a directory leaf, every entry of which
  // leads to a tag that can be read; the one with the most tags wins.
  ix.dir.keyLen = 10;
  std::vector<TagDef> best;
  for (std::uint64_t off = kPage; off + kPage <= size && off <= 0xFFFFFE00ull; off += kPage) {
    Node n;
    if (!ix.decodeNode(ix.dir, static_cast<std::uint32_t>(off), &n).ok() || !n.leaf() || n.empty()) continue;
    Listed here;
    for (std::size_t i = 0; i < n.size(); ++i) here.emplace_back(nameOfKey(n.key(i)), n.recno(i));
    bool plausible = true;
    for (const auto& [name, at] : here)
      plausible = plausible && validTagName(name) && at % kPage == 0 && at >= kPage && at + kHeaderSize <= size;
    if (!plausible) continue;
    std::vector<TagDef> tags;
    readTags(here, &tags, nullptr);
    if (tags.size() == here.size() && tags.size() > best.size()) best = std::move(tags);
  }
  if (best.empty()) {
    notes->push_back("no tag definition could be read from " + cdxPath.substr(cdxPath.find_last_of('/') + 1));
    return Status::OK();
  }
  *out = std::move(best);
  return Status::OK();
}

std::string CompoundIndex::keyOf(int tag, const std::uint8_t* record) const {
  if (tag < 0 || tag >= static_cast<int>(impl_->tags.size())) return {};
  return impl_->keyOf(impl_->tags[static_cast<std::size_t>(tag)], record);
}

bool CompoundIndex::includes(int tag, const std::uint8_t* record) const {
  if (tag < 0 || tag >= static_cast<int>(impl_->tags.size())) return false;
  return impl_->included(impl_->tags[static_cast<std::size_t>(tag)], record);
}

}  // namespace xbase
