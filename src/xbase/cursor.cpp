// Read-only cursors over an open Table (xbase/cursor.h).
//
// A cursor reads through its Table's Impl: the same DBF descriptor (so no
// lock of the process is ever dropped by a close), the same memo file and
// compound index, the Exclusive-mode write-behind buffers and read-ahead
// window. It calls only what reads: readRaw, memoText, the index's cursors
// and key functions. It never calls commit(), syncIndex() or anything
// else that writes or moves the Table's own pointer.
//
// What the Table would show, record by record (fetch): its current record
// as it holds it in memory (with a pending change) when the Table would
// show that copy itself - always in Exclusive mode, in Shared mode while
// it holds the record's lock - and otherwise the record as the file (or an
// Exclusive-mode buffer) holds it.
//
// In an index order, the tree on file lacks what the Table has not written
// yet: keys of records it appended (Exclusive mode: unindexedFrom onwards
// and the appended record being filled in; Shared mode: keysPending, the
// appended record until its commit), and the new key of a pending
// change of the current record, whose old key the tree still holds. The
// cursor walks the tree merged with those entries ("extra", kept sorted)
// and passes over the stale one ("skip"), so it meets each record where
// the Table will have it once written.
#include "xbase/cursor.h"

#include <algorithm>
#include <cassert>
#include <charconv>

#include "table_impl.h"

namespace xbase {

namespace {

struct Entry {
  std::string key;
  std::uint32_t recno = 0;
};

int cmpEntry(std::string_view ak, std::uint32_t ar, std::string_view bk, std::uint32_t br) {
  const int c = ak.compare(bk);
  if (c != 0) return c < 0 ? -1 : 1;
  return ar < br ? -1 : ar > br ? 1 : 0;
}

bool operator<(const Entry& a, const Entry& b) { return cmpEntry(a.key, a.recno, b.key, b.recno) < 0; }

std::string upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

struct Cursor::Impl {
  Table::Impl* d = nullptr;
  std::weak_ptr<const int> life;
  std::uint64_t generation = 0;

  std::uint32_t count = 0;  // records known; Shared mode: re-read from the header
  std::uint32_t recno = 0;
  bool atBof = true, atEof = true;
  std::vector<std::uint8_t> rec;  // the record under the cursor, as last fetched
  // Scan reads (Shared mode only): `rec` is the copy read when fileChanges()
  // was `heldAt`, answering every read until the cursor moves; `span` holds
  // its memos once one is read.
  bool scanReads = false;
  bool held = false;
  std::uint64_t heldAt = 0;
  MemoSpan span;

  int tag = -1;
  std::string tagName;  // upper case; "" for record order
  std::unique_ptr<CompoundIndex::Cursor> ix;
  bool ixAt = false;  // ix stands on the cursor's own entry (key, recno)
  std::string key;    // the cursor's key in its tag (when on a record in a tag order)
  bool keyKnown = true;  // false: `key` is made from the record when a step needs it

  // Entries of the merged order (see the top of the file), with the Table
  // state they were built for.
  std::vector<Entry> extra;
  bool hasSkip = false;
  Entry skipped;
  struct Built {
    std::uint64_t generation = ~0ull;
    int tag = -2;
    std::uint32_t count = 0, unindexedFrom = 0, ownerRecno = 0;
    bool ownerEof = false;
    bool operator==(const Built&) const = default;
  } built;
  std::vector<Entry> appendedExtra;  // the unindexed records but the Table's current one

  mutable Status last;

  bool gone() const { return life.expired(); }
  const RecordLayout& layout() const { return d->hdr.layout; }

  // Every call starts here: the Table must still be open, and whole-table
  // operations since the last call take the cursor's place away.
  Status check();
  void setEof() {
    recno = count + 1;
    atEof = true;
    atBof = false;
    ixAt = false;
    letGo();
    rec = d->blank;
    key.clear();
    keyKnown = true;
  }
  Status fail(Status s) {
    // As the Table's navigation: a failed move leaves both ends.
    if (!s.ok()) {
      setEof();
      atBof = true;
    }
    return s;
  }

  void letGo() {
    held = false;
    span.clear();
  }
  // After `rec` was read for record n (no write or lock since).
  void hold(std::uint32_t n, std::uint64_t changesBefore) {
    span.clear();
    held = !ownerShows(n);
    heldAt = changesBefore;
  }
  // The memos of the held copy, for memoText; nullptr when not held.
  MemoSpan* heldSpan() { return held ? &span : nullptr; }
  bool ownerShows(std::uint32_t n) const {
    return n == d->recno && !d->atEof && (!d->shared() || d->holdsLock(n));
  }
  Status fetch(std::uint32_t n, std::vector<std::uint8_t>* out) {
    if (ownerShows(n)) {
      *out = d->rec;
      return Status::OK();
    }
    if (n < 1 || (n > d->count && !d->shared())) return Status(Err::RecordOutOfRange, "Record is out of range", d->path);
    out->resize(layout().recordLength);
    return d->readRaw(n, out->data());
  }
  // The record under the cursor as the Table would show it now.
  const std::uint8_t* current() {
    if (atEof) return rec.data();
    if (held) {
      if (heldAt == fileChanges()) return rec.data();
      letGo();
    }
    const std::uint64_t before = scanReads ? fileChanges() : 0;
    if (recno > count || !fetch(recno, &rec).ok()) {
      // Gone (an Exclusive-mode append taken back) or unreadable: the
      // last copy stays; the next move reports the failure.
      if (rec.size() != layout().recordLength) rec = d->blank;
      return rec.data();
    }
    if (scanReads) hold(recno, before);
    return rec.data();
  }
  Status refreshCount();
  // Lands on record n, read as `bytes` (no write or lock since).
  void land(std::uint32_t n, std::vector<std::uint8_t>&& bytes) {
    recno = n;
    rec = std::move(bytes);
    atBof = atEof = false;
    held = false;
    if (scanReads) hold(n, fileChanges());
  }

  // Record order
  Status nextLive(std::uint32_t from, int dir, std::uint32_t* out, std::vector<std::uint8_t>* bytes);
  Status goEndRecords(int dir);
  Status skipRecords(std::int64_t n);

  // Tag order
  Status buildOverlay();
  bool isSkipped() const {
    return hasSkip && ix->valid() && ix->recno() == skipped.recno && ix->key() == skipped.key;
  }
  Status treeStep(int dir, bool start);
  Status stepMerged(int dir, bool start, bool* moved);
  Status liveFrom(int dir, Entry cand, bool fromTree, bool* moved);
  const Entry* extraAfter(int dir, const Entry& here) const;
  bool nearer(int dir, const Entry* ex, Entry* cand, bool* fromTree) const;
  Status goEndTag(int dir);
  Status skipTag(std::int64_t n);
  void needKey() {
    if (keyKnown) return;
    key = tag >= 0 && !atEof ? d->cdx->keyOf(tag, current()) : std::string();
    keyKnown = true;
  }
};

Status Cursor::Impl::check() {
  if (gone()) {
    assert(!"a Cursor was used after its Table was closed");
    return Status(Err::InvalidArgument, "The table of this cursor is closed");
  }
  if (!d->shared()) count = d->count;
  if (generation != d->generation) {
    generation = d->generation;
    ix.reset();
    built = Built{};
    count = d->count;
    setEof();
    if (!tagName.empty()) {
      tag = d->cdx ? d->cdx->tagIndex(tagName) : -1;
      if (tag < 0) {
        // The tag went with the operation: record order from here on.
        Status s(Err::TagNotFound, "Index tag is not found: " + tagName, d->path);
        tagName.clear();
        return s;
      }
    }
  }
  return Status::OK();
}

Status Cursor::Impl::refreshCount() {
  if (!d->shared()) {
    count = d->count;
    return Status::OK();
  }
  std::uint8_t h[4];
  Status s = d->dbf.readAt(4, h, 4);
  if (!s.ok()) return s;
  const std::uint32_t n = rd32le(h);
  if (n != count) {
    std::uint64_t size = 0;
    s = d->dbf.size(&size);
    if (!s.ok()) return s;
    if (d->hdr.headerLength + std::uint64_t(n) * layout().recordLength > size)
      return Status(Err::Corrupted, "Table is damaged: the record count is larger than the file", d->path, 4);
    const bool wasEof = atEof;
    count = n;
    if (wasEof) recno = count + 1;
  }
  return Status::OK();
}

// ---- Record order ---------------------------------------------------------

Status Cursor::Impl::nextLive(std::uint32_t from, int dir, std::uint32_t* out,
                              std::vector<std::uint8_t>* bytes) {
  *out = 0;
  for (std::int64_t n = from; n >= 1 && n <= count; n += dir) {
    Status s = fetch(static_cast<std::uint32_t>(n), bytes);
    if (!s.ok()) return s;
    if ((*bytes)[0] != '*') {
      *out = static_cast<std::uint32_t>(n);
      return Status::OK();
    }
    if (dir > 0 && n == count) {
      s = refreshCount();  // others may have appended while we walked
      if (!s.ok()) return s;
    }
  }
  return Status::OK();
}

Status Cursor::Impl::goEndRecords(int dir) {
  std::uint32_t n = 0;
  std::vector<std::uint8_t> bytes;
  if (count) {
    Status s = nextLive(dir > 0 ? 1 : count, dir, &n, &bytes);
    if (!s.ok()) return s;
  }
  if (n) {
    land(n, std::move(bytes));
    return Status::OK();
  }
  setEof();
  atBof = true;
  return Status::OK();
}

Status Cursor::Impl::skipRecords(std::int64_t n) {
  const int dir = n > 0 ? 1 : -1;
  std::uint64_t steps = n > 0 ? static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(-(n + 1)) + 1;
  std::vector<std::uint8_t> bytes;
  for (std::uint64_t i = 0; i < steps; ++i) {
    std::uint32_t next = 0;
    Status s;
    if (atEof) {
      s = refreshCount();
      if (s.ok() && count) s = nextLive(count, -1, &next, &bytes);
    } else if (dir > 0) {
      if (recno >= count) s = refreshCount();
      if (s.ok() && recno < count) s = nextLive(recno + 1, 1, &next, &bytes);
    } else if (recno > 1) {
      s = nextLive(recno - 1, -1, &next, &bytes);
    }
    if (!s.ok()) return s;
    if (next) {
      land(next, std::move(bytes));
      continue;
    }
    if (dir > 0) {
      setEof();
    } else {
      // Before the first record: bof, standing on the first live record.
      const bool wasEof = atEof;
      atBof = true;
      if (!wasEof) (void)current();  // a failed re-read keeps the copy; get() says why
    }
    return Status::OK();
  }
  return Status::OK();
}

// ---- Tag order ----------------------------------------------------------------

Status Cursor::Impl::buildOverlay() {
  const CompoundIndex& cdx = *d->cdx;
  const Built now{generation, tag, d->count, d->unindexedFrom, d->recno, d->atEof};
  if (!(now == built)) {
    // Records appended in Exclusive mode whose keys are not in the file
    // yet; the Table's own current record is added below, as it is now.
    appendedExtra.clear();
    if (!d->shared() && d->unindexedFrom != 0) {
      std::vector<std::uint8_t> raw(layout().recordLength);
      for (std::uint32_t n = d->unindexedFrom; n <= d->count; ++n) {
        if (n == d->recno && !d->atEof) continue;
        Status s = d->readRaw(n, raw.data());
        if (!s.ok()) return s;
        if (cdx.includes(tag, raw.data())) appendedExtra.push_back({cdx.keyOf(tag, raw.data()), n});
      }
    }
    built = now;
  }
  extra = appendedExtra;
  hasSkip = false;
  const bool onCurrent = !d->atEof && d->recno >= 1 && d->recno <= d->count;
  // Shared mode: a record the Table appended gets its keys at its commit.
  if (d->keysPending != 0 && !(onCurrent && d->keysPending == d->recno) && d->keysPending <= count) {
    std::vector<std::uint8_t> raw(layout().recordLength);
    Status s = d->readRaw(d->keysPending, raw.data());
    if (!s.ok()) return s;
    if (cdx.includes(tag, raw.data())) extra.push_back({cdx.keyOf(tag, raw.data()), d->keysPending});
  }
  if (onCurrent && ownerShows(d->recno)) {
    const std::uint32_t n = d->recno;
    const bool unindexed = d->keysPending == n ||
                           (!d->shared() && (d->isNew || (d->unindexedFrom != 0 && n >= d->unindexedFrom)));
    const bool inNew = cdx.includes(tag, d->rec.data());
    if (unindexed) {
      if (inNew) extra.push_back({cdx.keyOf(tag, d->rec.data()), n});
    } else if (d->dirty) {
      const bool inOld = cdx.includes(tag, d->orig.data());
      std::string oldKey = inOld ? cdx.keyOf(tag, d->orig.data()) : std::string();
      std::string newKey = inNew ? cdx.keyOf(tag, d->rec.data()) : std::string();
      if (inOld != inNew || oldKey != newKey) {
        if (inOld) {
          hasSkip = true;
          skipped = {std::move(oldKey), n};
        }
        if (inNew) extra.push_back({std::move(newKey), n});
      }
    }
  }
  std::sort(extra.begin(), extra.end());
  if (!extra.empty() && cdx.tags()[static_cast<std::size_t>(tag)].unique) {
    // A unique tag keeps the first record of a key: the new keys of a key
    // already there never get in.
    std::vector<Entry> kept;
    auto probe = d->cdx->cursor(tag);
    for (Entry& e : extra) {
      if (!kept.empty() && kept.back().key == e.key) continue;
      bool exact = false;
      Status s = probe->seek(e.key, &exact);
      if (!s.ok()) return s;
      while (probe->valid() && probe->key() == e.key && hasSkip && probe->recno() == skipped.recno &&
             probe->key() == skipped.key) {
        s = probe->next();
        if (!s.ok()) return s;
      }
      if (probe->valid() && probe->key() == e.key) continue;
      kept.push_back(std::move(e));
    }
    extra.swap(kept);
  }
  return Status::OK();
}

// Moves the tree cursor to the first tree entry after (dir 1) or before
// (dir -1) the cursor's own entry, or to the first/last one (start),
// passing over the stale entry.
Status Cursor::Impl::treeStep(int dir, bool start) {
  Status s;
  if (start) {
    s = dir > 0 ? ix->first() : ix->last();
  } else if (ixAt) {
    s = dir > 0 ? ix->next() : ix->prev();
  } else {
    s = ix->seekRecord(key, recno);
    if (s.ok()) {
      if (dir > 0) {
        if (ix->valid() && ix->recno() == recno && ix->key() == key) s = ix->next();
      } else {
        s = ix->valid() ? ix->prev() : ix->last();
      }
    }
  }
  while (s.ok() && isSkipped()) s = dir > 0 ? ix->next() : ix->prev();
  ixAt = false;
  return s;
}

// The pending entry that follows `here` in direction dir; nullptr when none.
const Entry* Cursor::Impl::extraAfter(int dir, const Entry& here) const {
  if (dir > 0) {
    auto it = std::upper_bound(extra.begin(), extra.end(), here);
    return it != extra.end() ? &*it : nullptr;
  }
  auto it = std::lower_bound(extra.begin(), extra.end(), here);
  return it != extra.begin() ? &*std::prev(it) : nullptr;
}

// Of the tree's entry (when the tree is on one) and `ex`, the one that comes
// first in direction dir, into *cand; false when there is neither.
bool Cursor::Impl::nearer(int dir, const Entry* ex, Entry* cand, bool* fromTree) const {
  const bool tree = ix->valid();
  if (!tree && !ex) return false;
  bool takeTree = tree;
  if (tree && ex) {
    const int c = cmpEntry(ix->key(), ix->recno(), ex->key, ex->recno);
    takeTree = dir > 0 ? c < 0 : c > 0;
  }
  *cand = takeTree ? Entry{ix->key(), ix->recno()} : *ex;
  *fromTree = takeTree;
  return true;
}

// One step in the merged order; the candidate is then checked for being
// live by liveFrom.
Status Cursor::Impl::stepMerged(int dir, bool start, bool* moved) {
  *moved = false;
  Status s = treeStep(dir, start);
  if (!s.ok()) return s;
  const Entry* ex = nullptr;
  if (start) {
    if (!extra.empty()) ex = dir > 0 ? &extra.front() : &extra.back();
  } else {
    ex = extraAfter(dir, Entry{key, recno});
  }
  Entry cand;
  bool takeTree = false;
  if (!nearer(dir, ex, &cand, &takeTree)) return Status::OK();
  return liveFrom(dir, std::move(cand), takeTree, moved);
}

// From candidate `cand` on, the first entry in direction dir whose record
// is live; lands on it (*moved) or leaves the cursor where it was.
Status Cursor::Impl::liveFrom(int dir, Entry cand, bool fromTree, bool* moved) {
  *moved = false;
  const std::string keepKey = key;
  const std::uint32_t keepRecno = recno;
  // Each record has one entry in a tag: more steps than records means the
  // index runs in a circle.
  std::uint64_t budget = std::uint64_t(count) + extra.size() + 16;
  std::vector<std::uint8_t> bytes;
  for (;;) {
    if (budget-- == 0) return Status(Err::IndexDamaged, "The index is damaged: a tag runs in a circle", d->cdxPath);
    const std::uint32_t n = cand.recno;
    Status s;
    if (n > count) s = refreshCount();
    if (!s.ok()) return s;
    if (n >= 1 && n <= count) {
      s = fetch(n, &bytes);
      if (!s.ok()) return s;
      if (bytes[0] != '*') {
        land(n, std::move(bytes));
        key = std::move(cand.key);
        keyKnown = true;
        ixAt = fromTree;
        *moved = true;
        return Status::OK();
      }
    }
    // Step on from the candidate: it becomes the place the next step starts.
    key = cand.key;
    recno = n;
    ixAt = fromTree;
    s = treeStep(dir, false);
    if (!s.ok()) return s;
    if (!nearer(dir, extraAfter(dir, Entry{key, recno}), &cand, &fromTree)) {
      key = keepKey;
      recno = keepRecno;
      ixAt = false;
      return Status::OK();
    }
  }
}

Status Cursor::Impl::goEndTag(int dir) {
  Status s = buildOverlay();
  if (!s.ok()) return s;
  if (!ix) ix = d->cdx->cursor(tag);
  bool moved = false;
  s = stepMerged(dir, true, &moved);
  if (!s.ok()) return s;
  if (!moved) {
    setEof();
    atBof = true;
  }
  return Status::OK();
}

Status Cursor::Impl::skipTag(std::int64_t n) {
  Status s = buildOverlay();
  if (!s.ok()) return s;
  if (!ix) {
    ix = d->cdx->cursor(tag);
    ixAt = false;
  }
  needKey();
  const int dir = n > 0 ? 1 : -1;
  std::uint64_t steps = n > 0 ? static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(-(n + 1)) + 1;
  for (std::uint64_t i = 0; i < steps; ++i) {
    bool moved = false;
    s = stepMerged(dir, atEof, &moved);
    if (!s.ok()) return s;
    if (moved) continue;
    if (dir > 0) {
      setEof();
    } else {
      const bool wasEof = atEof;
      atBof = true;
      ixAt = false;
      if (!wasEof) (void)current();  // a failed re-read keeps the copy; get() says why
    }
    return Status::OK();
  }
  return Status::OK();
}

// ---- Cursor ---------------------------------------------------------------

Status Table::openCursor(std::unique_ptr<Cursor>* out) {
  auto c = std::make_unique<Cursor::Impl>();
  c->d = impl_.get();
  c->life = impl_->life;
  c->generation = impl_->generation;
  c->count = impl_->count;
  c->rec = impl_->blank;
  c->setEof();
  out->reset(new Cursor(std::move(c)));
  return (*out)->goTop();
}

Cursor::Cursor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Table::Impl* CursorAccess::table(const Cursor& c) { return c.impl_->d; }
const std::vector<std::uint8_t>& CursorAccess::record(const Cursor& c) { return c.impl_->rec; }
Cursor::~Cursor() = default;  // owns nothing of the Table's

bool Cursor::attached() const { return !impl_->gone(); }

const std::vector<FieldDef>& Cursor::fields() const {
  assert(!impl_->gone() && "a Cursor was used after its Table was closed");
  return impl_->layout().fields;
}

int Cursor::fieldIndex(std::string_view name) const {
  Impl& c = *impl_;
  if (!c.check().ok()) return -1;
  return c.d->fieldIndex(name);
}

std::uint32_t Cursor::recordCount() {
  Impl& c = *impl_;
  if (!c.check().ok()) return 0;
  // A count that cannot be re-read stays the last one known.
  (void)c.refreshCount();
  return c.count;
}

std::uint32_t Cursor::liveCount() {
  Impl& c = *impl_;
  c.last = c.check();
  if (c.last.ok()) c.last = c.refreshCount();
  if (!c.last.ok()) return 0;
  Table::Impl& d = *c.d;
  // The Table's own pending change may mark or recall its current record.
  int pending = 0;
  if (!d.atEof && d.recno >= 1 && d.recno <= d.count && c.ownerShows(d.recno) && d.dirty)
    pending = (d.rec[0] == '*') - (d.orig[0] == '*');
  if (!d.shared() && d.deletedCount >= 0)
    return d.count - static_cast<std::uint32_t>(d.deletedCount + pending);
  // Records on file, then (Exclusive mode) those still in the append buffer.
  const std::uint16_t rl = d.hdr.layout.recordLength;
  const std::uint32_t onFile = !d.shared() && !d.appendBuf.empty() ? d.appendFirst - 1 : c.count;
  std::uint32_t dead = 0;
  c.last = walkDbfFile(d.dbf, d.hdr.headerLength, rl, 1, onFile, [&](std::uint32_t n, const std::uint8_t* r) {
    // Exclusive mode: a changed record not yet written counts as changed.
    if (!d.held.empty())
      if (auto h = d.held.find(n); h != d.held.end()) r = h->second.second.data();
    if (r[0] == '*') ++dead;
    return Status::OK();
  });
  if (!c.last.ok()) return 0;
  for (std::uint32_t n = onFile + 1; n <= c.count; ++n)
    if (d.appendBuf[std::size_t(n - d.appendFirst) * rl] == '*') ++dead;
  // Exclusive mode: the count of what is written is the Table's to keep
  // (its commits follow it from here), as its own liveCount() keeps it.
  if (!d.shared()) d.deletedCount = dead;
  return c.count - static_cast<std::uint32_t>(std::int64_t(dead) + pending);
}

Status Cursor::goTop() {
  Impl& c = *impl_;
  Status s = c.check();
  if (s.ok()) s = c.refreshCount();
  if (s.ok()) s = c.tag < 0 ? c.goEndRecords(1) : c.goEndTag(1);
  return c.fail(s);
}

Status Cursor::goBottom() {
  Impl& c = *impl_;
  Status s = c.check();
  if (s.ok()) s = c.refreshCount();
  if (s.ok()) s = c.tag < 0 ? c.goEndRecords(-1) : c.goEndTag(-1);
  return c.fail(s);
}

Status Cursor::skip(std::int64_t n) {
  Impl& c = *impl_;
  Status s = c.check();
  if (!s.ok()) return c.fail(s);
  if (n == 0) {
    c.letGo();
    (void)c.current();  // re-read; get() tells of a failure
    return Status::OK();
  }
  if (n > 0 && c.atEof) return Status(Err::EndOfFile, "End of file encountered", c.d->path);
  if (n < 0 && c.atBof) return Status(Err::BeginningOfFile, "Beginning of file encountered", c.d->path);
  s = c.tag < 0 ? c.skipRecords(n) : c.skipTag(n);
  return c.fail(s);
}

Status Cursor::go(std::uint32_t n) {
  Impl& c = *impl_;
  Status s = c.check();
  // Records are never removed while the table is open shared: only a record
  // past the ones we know of needs a fresh count.
  if (s.ok() && n > c.count) s = c.refreshCount();
  if (!s.ok()) return c.fail(s);
  if (n < 1 || n > c.count)
    return Status(Err::RecordOutOfRange, "Record is out of range", c.d->path, static_cast<std::int64_t>(n));
  std::vector<std::uint8_t> bytes;
  s = c.fetch(n, &bytes);
  if (!s.ok()) return c.fail(s);
  c.land(n, std::move(bytes));
  c.ixAt = false;
  c.keyKnown = false;  // made when a step in tag order needs it
  return Status::OK();
}

bool Cursor::bof() const { return impl_->atBof; }
bool Cursor::eof() const { return impl_->atEof; }
std::uint32_t Cursor::recno() const { return impl_->atEof ? impl_->count + 1 : impl_->recno; }

bool Cursor::deleted() const {
  Impl& c = *impl_;
  if (!c.check().ok() || c.atEof) return false;
  return c.current()[0] == '*';
}

Status Cursor::setOrder(std::string_view name) {
  Impl& c = *impl_;
  Status s = c.check();
  if (!s.ok()) return s;
  Table::Impl& d = *c.d;
  if (name.empty()) {
    c.tag = -1;
    c.tagName.clear();
    c.ix.reset();
    c.ixAt = false;
    c.key.clear();
    return Status::OK();
  }
  const int t = d.cdx ? d.cdx->tagIndex(name) : -1;
  if (t < 0 && !d.cdx && (d.hdr.flags & kFlagCdx))
    return Status(Err::TagNotFound,
                  "Index tag " + std::string(name) + " is unavailable: the structural index file is missing",
                  d.path);
  if (t < 0) return Status(Err::TagNotFound, "Index tag is not found: " + std::string(name), d.path);
  c.tag = t;
  c.tagName = upper(d.cdx->tags()[static_cast<std::size_t>(t)].name);
  c.ix = d.cdx->cursor(t);
  c.ixAt = false;
  c.keyKnown = false;
  return Status::OK();
}

std::string Cursor::order() const { return impl_->tagName; }

bool Cursor::seek(const Value& v, bool soft) {
  Impl& c = *impl_;
  c.last = c.check();
  if (c.last.ok()) c.last = c.refreshCount();
  if (!c.last.ok()) {
    (void)c.fail(c.last);  // the failure is in lastError()
    return false;
  }
  if (c.tag < 0) {
    c.last = Status(Err::NoIndexOrder, "Table has no index order set", c.d->path);
    return false;
  }
  Status s = c.buildOverlay();
  if (!c.ix) c.ix = c.d->cdx->cursor(c.tag);
  const std::string k = c.d->cdx->seekKey(c.tag, v);
  bool exact = false;
  if (s.ok()) s = c.ix->seek(k, &exact);
  while (s.ok() && c.isSkipped()) s = c.ix->next();
  bool moved = false;
  if (s.ok()) {
    // The first extra entry whose key is >= k (as a prefix).
    auto it = std::partition_point(c.extra.begin(), c.extra.end(), [&](const Entry& e) {
      return std::string_view(e.key).substr(0, k.size()).compare(k) < 0;
    });
    const Entry* ex = it != c.extra.end() ? &*it : nullptr;
    const bool tree = c.ix->valid();
    if (tree || ex) {
      bool takeTree = tree;
      if (tree && ex) takeTree = cmpEntry(c.ix->key(), c.ix->recno(), ex->key, ex->recno) < 0;
      Entry cand = takeTree ? Entry{c.ix->key(), c.ix->recno()} : *ex;
      s = c.liveFrom(1, std::move(cand), takeTree, &moved);
    }
  }
  if (!s.ok()) {
    c.last = s;
    (void)c.fail(s);  // the failure is in lastError()
    return false;
  }
  c.last = Status::OK();
  const bool found = moved && c.key.size() >= k.size() && c.key.compare(0, k.size(), k) == 0;
  if (moved && (found || soft)) return found;
  c.setEof();
  return false;
}

// ---- Reading ---------------------------------------------------------------

Value Cursor::get(int field) const {
  Impl& c = *impl_;
  c.last = c.check();
  if (!c.last.ok()) return {};
  const RecordLayout& L = c.layout();
  if (field < 0 || static_cast<std::size_t>(field) >= L.fields.size()) {
    c.last = Status(Err::FieldNotFound, "Field is not found", c.d->path);
    return {};
  }
  const std::uint8_t* r = c.current();
  const FieldDef& f = L.fields[static_cast<std::size_t>(field)];
  if (L.isNull(field, r)) return nullValue(f);  // as the Table shows it
  if (isMemoField(f)) {
    std::string text;
    c.last = c.d->memoText(field, r, &text, c.heldSpan());
    return text;
  }
  return decodeField(L, field, r);
}

Value Cursor::get(std::string_view field) const {
  const int i = impl_->d && !impl_->gone() ? impl_->d->fieldIndex(field) : -1;
  if (i < 0 && !impl_->gone()) {
    impl_->last = Status(Err::FieldNotFound, "Field is not found: " + std::string(field), impl_->d->path);
    return {};
  }
  return get(i);
}

std::string Cursor::getString(std::string_view field) const {
  Value v = get(field);
  if (!impl_->last.ok()) return {};
  return fieldString(impl_->layout(), impl_->d->fieldIndex(field), v, impl_->rec.data());
}

std::string Cursor::trimmed(std::string_view field) const { return trimTrailing(getString(field)); }

double Cursor::getNumber(std::string_view field) const { return valueNumber(get(field)); }

bool Cursor::getBool(std::string_view field) const { return valueBool(get(field)); }

Status Cursor::readMemo(std::string_view field, std::string* out) const {
  Impl& c = *impl_;
  out->clear();
  c.last = c.check();
  if (!c.last.ok()) return c.last;
  const int i = c.d->fieldIndex(field);
  if (i < 0) return c.last = Status(Err::FieldNotFound, "Field is not found: " + std::string(field), c.d->path);
  if (!isMemoField(c.layout().fields[static_cast<std::size_t>(i)]))
    return c.last = Status(Err::InvalidArgument,
                           "Field " + c.layout().fields[static_cast<std::size_t>(i)].name + " is not a memo",
                           c.d->path);
  const std::uint8_t* r = c.current();
  return c.last = c.d->memoText(i, r, out, c.heldSpan());
}

const Status& Cursor::lastError() const { return impl_->last; }

void Cursor::setScanReads(bool on) {
  Impl& c = *impl_;
  c.scanReads = on && !c.gone() && c.d->shared();
  c.letGo();  // the next read reads the record again (and holds it when on)
}

}  // namespace xbase
