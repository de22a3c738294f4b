// The Table: one open DBF with its FPT and structural CDX.
//
// NOTES ON LOCKING AND THE WRITE PATH
//
// Locks are open-file-description byte-range locks (File::tryLock) on the
// DBF, at the offsets FoxPro-family engines use for 0x30 tables, so they
// belong to this Table's descriptor and survive other descriptors of the same
// file being closed.
//
//  1. Opening. An Exclusive open holds a write lock on byte 0x7FFFFFFF of the
//     DBF for as long as it is open; Shared and ReadOnly opens hold a read
//     lock on the same byte. So an Exclusive open fails with FileInUse while
//     anyone else has the table open, and every other open fails while it is
//     open exclusively. Table::create takes the same write lock on an existing
//     file before replacing it.
//  2. Record n is locked as the write lock of the one byte 0x7FFFFFFE - n.
//     The header (append) lock is the byte 0x7FFFFFFE. The table lock is the
//     whole record-lock range below it, 0x7FFFFFFE - 0x3FFFFFFF up to (not
//     including) 0x7FFFFFFE. While we hold the table lock, record locks and
//     unlocks are bookkeeping only, because locking or unlocking a byte inside
//     a range we hold would split our own lock.
//  3. In Shared mode a record is changed only while we hold its lock or the
//     table lock (NotLocked otherwise). Its changes wait in `rec` (dirty) and
//     are committed in one go - one record write, one index update from the
//     bytes on disk to the final ones - when the pointer moves, on flush(),
//     when its lock or the table lock is released, and on close. The commit
//     always comes before the lock goes: unlockRecord keeps the lock when the
//     write fails, unlockAll drops the change instead. Until then other
//     processes see the record as it is on disk, and a crash leaves it and
//     its keys as they were. Taking a lock we already hold (a record under
//     the table lock, the table over a record of ours) never re-reads the
//     record over a pending change. Whole-table operations (pack, zap, tags,
//     addField) need Exclusive.
//  4. An append in Shared mode: take the header lock (retrying), re-read the
//     record count from the file, take the new record's lock (which fails
//     while another process holds the table lock), write the blank record and
//     the 0x1A end mark, write the count and date, release the header lock.
//     The new record stays locked; the values filled in afterwards are
//     buffered as in 3, and (but under candidate tags, 13) its keys go
//     into the index once, at its commit, from the values written then
//     (the blank's, when it is committed
//     unchanged, discarded or its lock goes first). Until that commit other
//     processes see a blank record that no tag lists yet, under our lock,
//     and the writer mark (11) stays up from before the append, so a crash
//     in between leaves the keys for the next lone open to rebuild. When
//     either write fails, the count is put back and whatever got written of
//     the record is cut off (leaving the 0x1A mark) before the header lock
//     goes, so the file ends after its last counted record again.
//  5. In Shared mode the record count is re-read from the header whenever
//     the pointer is moved to the top, the bottom, a seek, or a record number
//     or a step past the last record we know of (records are only ever added
//     while others may have the table open). Record bytes are never cached across
//     calls: get() re-reads the current record unless we hold its lock, in
//     which case nobody else can change it (and it shows our pending change).
//  6. Memo blocks are allocated under the FPT lock (its byte 0) in Shared
//     mode, after re-reading the next-free pointer, a run of zero-filled
//     blocks at a time (fpt.h), so most memos are written without taking
//     the lock; blocks of that run not yet used belong to no record. Texts
//     stored in the run are kept in memory and written in one go at the
//     commit, before the record that points at them. A memo
//     changed (in either mode) never overwrites the blocks the record on disk
//     points at, because others read them until the commit and a crash or a
//     failed commit must leave them whole: it goes to fresh blocks, or into the blocks this
//     record got since its last commit, which no record on disk points at.
//     Blocks that lose their only pointer that way (replaced again before
//     the commit, a dropped change, a crash) are dead space until pack,
//     never reachable from a record. The memo text is written before the
//     record that points at it.
//  7. In Exclusive mode nobody else reads the files, so the header, a
//     read-ahead window and write-behind buffers (appended records, appended
//     memo blocks, the current record's changes) are kept in memory and
//     written on flush(), on close, before whole-table operations and when a
//     buffer fills. Changes to the current record are written when the
//     pointer leaves it. Memo blocks reach the file before any record that
//     the header counts points at them, and the header count is written
//     last, so a failed write (disk full) leaves a readable table. When
//     writing appended records, their memos, their keys or the count fails,
//     the Table goes back to what the file holds: every record the header
//     on file does not count leaves the count, the buffers and the index,
//     the file is cut back to its last counted record and the 0x1A mark,
//     and the pointer goes to that record (or eof), so nothing the caller
//     was told failed can reach the file later. A failed write of a record
//     already on file reloads it, so what is shown is what is stored.
//  8. The index holds a key for every record, deleted ones included, and
//     update(old, new) follows every change of a record's bytes. In Shared
//     mode an appended record's keys are inserted at its commit (4), before
//     its lock goes. In Exclusive mode
//     they are added when the index is next used (order, seek, navigation
//     in tag order), on flush() and on close: record by record when few, by
//     rebuilding the tags when most of the table is new. The index is
//     brought up to date before the header count that covers the records.
//  9. Opening never writes, except to finish a replacement interrupted by a
//     crash (journal.h) and to repair what a writer killed in the middle of a
//     change left (writer.h, repairAfterCrash): only an open that may write
//     and has the table to itself does either. A damaged header, record count
//     or memo file is an error before anything is changed.
// 11. Every open that writes holds a writer mark (writer.h). It goes to '1'
//     before the first write of a change (Exclusive mode: the first change
//     after a flush; Shared mode: each commit, append and memo reservation)
//     and back to '0' once records, memos, keys and count agree again
//     (Exclusive: a flush; Shared: the end of that commit; for an append,
//     the end of the appended record's commit). A failure that
//     leaves the keys not matching the records keeps it at '1'. A record
//     is one write, so after a kill it is wholly old or new; the next open
//     drops records past the count, moves the memo file's next-free pointer
//     past text written before it, and rebuilds the tags.
// 12. A power cut may leave any part of the writes since each file's last
//     sync on the disk, in any order, and the last one written in part
//     (whole 512-byte sectors of it). So what reaches the files comes in
//     this order: (a) the writer mark, synced with its folder, before the
//     open's first write (writer.h); (b) new memo blocks, synced before any
//     record that points at them is written; (c) the intent - the records
//     about to be written, with the bytes on file and the new ones - synced
//     in the writer mark; (d) the records, and the header count; (e) the
//     index, which is never synced while the table is open (a clean close
//     syncs it before it removes the mark): after a power cut it is built
//     again from the records. sync() is (b) to (d) for the change under
//     way and then syncs the DBF. A record write whose changed bytes all
//     lie in one 512-byte sector cannot tear into a third version (a
//     sector is written whole or not at all), so it needs no intent: a
//     memo-only change (the pointer moves) costs two syncs (FPT, DBF), a
//     change of fields in one sector one (DBF) or two with new memos, any
//     other change one more for the intent, and an index none. In Exclusive mode changed records are held in memory
//     (`held`) until a flush writes them after (b) and (c); appended
//     records need no intent: the FPT and the DBF are synced after them and
//     before the header count that takes them in, and records past the
//     count are dropped after a crash. A torn record is found from the intent: the
//     record on file equals neither its old nor its new bytes, and each of
//     its sectors equals the old one's, the new one's or zeros; it is then
//     given its new bytes (whose memos are on the disk since (b)). A record
//     that is neither, or that is the new version of any writer's intent,
//     is left alone: it was changed since by someone else. In Shared mode
//     sync() drops its intent once the record is on the disk (a write, not
//     synced): until that reaches the disk, a later writer's change that
//     put back, within one sector, bytes of this record's old version and
//     wrote no intent of its own would be taken for a torn write - a narrow
//     window that is left open.
//     An appended record cut short before its first commit (no intent yet)
//     holds only blank and zero sectors, and becomes blank. A change
//     committed without sync() in Shared mode writes no intent: a power cut
//     can tear it, as it may lose it.
// 10. Whole-table operations write complete new files beside the old ones,
//     open and lock the new DBF, and only then swap them in through the
//     replacement journal; on any failure the new files are removed and the
//     open table is untouched.
// 13. Candidate tags (no two records share a key). replace() refuses a key
//     another record has, as soon as it is given. In Shared mode another
//     writer may take the key before our change is committed, so the commit
//     checks again while it holds the index's write lock, and keeps the
//     lock until the record is written and its keys are in; a key taken
//     meanwhile refuses the commit (UniqueViolated), which then writes
//     nothing - the record on file, its keys and the mark stay as they
//     were, and the change is kept (or dropped, as in 3) like a failed
//     write. An append under candidate tags checks the blank record and
//     adds its keys in one hold of that lock, under the header lock, instead
//     of leaving them for its commit (4), so that two writers' blank records
//     cannot both pass the check.

#include <algorithm>
#include <cassert>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>

#include "fspath.h"
#include "dbc.h"
#include "xbase/expression.h"
#include "journal.h"
#include "table_impl.h"

namespace xbase {
namespace fs = std::filesystem;

namespace {
constexpr std::size_t kAppendLimit = 1 << 20;
constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::size_t kMinWindowBytes = 4 * 1024;
constexpr std::size_t kWalkBytes = 256 * 1024;
constexpr double kHeaderLockRetry = 10.0;

std::string upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool hasExtension(const std::string& p) {
  return fsPath(p).has_extension();
}

// The index's write lock (CompoundIndex::holdForChange) for a scope.
class IndexHold {
 public:
  IndexHold() = default;
  IndexHold(const IndexHold&) = delete;
  IndexHold& operator=(const IndexHold&) = delete;
  ~IndexHold() {
    if (ix_) ix_->letGo();
  }
  Status take(CompoundIndex& ix) {
    Status s = ix.holdForChange();
    if (s.ok()) ix_ = &ix;
    return s;
  }

 private:
  CompoundIndex* ix_ = nullptr;
};

}  // namespace

std::string companion(const std::string& dbfPath, const char* ext) {
  fs::path p = fsPath(dbfPath);
  std::string e = pathText(p.extension());
  bool upperExt = !e.empty() && std::all_of(e.begin() + 1, e.end(), [](char c) {
    return !std::isalpha(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c));
  });
  std::string want = ext;
  if (upperExt) want = upper(want);
  fs::path c = p;
  c.replace_extension(fsPath(want));
  return resolveCaseInsensitive(pathText(c));
}

// Index files of other programs that belong to the table at `dbfPath` and
// that this store does not keep up to date, by their file names: a
// production .mdx (dBASE IV) or .idx of the table's base name, and any .ntx
// (Clipper, one per key, named freely) beside it whose key expression (the
// NUL-ended text at byte 22 of its header) reads the table's fields.
std::vector<std::string> otherIndexFiles(const std::string& dbfPath, const RecordLayout& layout) {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path p = fsPath(dbfPath);
  const std::string base = upper(pathText(p.stem()));
  fs::directory_iterator it(p.parent_path().empty() ? fs::path(".") : p.parent_path(), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& f = it->path();
    const std::string ext = upper(pathText(f.extension()));
    if (ext != ".NTX" && ext != ".IDX" && ext != ".MDX") continue;
    if (!it->is_regular_file(ec)) continue;
    bool ours = upper(pathText(f.stem())) == base;
    if (!ours && ext == ".NTX") {
      File ntx;
      char key[257] = {};
      if (ntx.open(pathText(f), File::Access::Read).ok() && ntx.readAt(22, key, 256).ok()) {
        std::unique_ptr<Expression> e;
        ours = key[0] != '\0' && Expression::compile(std::string(key, strnlen(key, 256)), layout, &e).ok();
      }
    }
    if (ours) out.push_back(pathText(f.filename()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

void unlinkQuiet(const std::string& p) {
  // Only for files of ours that no record depends on: a failure leaves a
  // stray file that the next lone open removes.
  if (!p.empty()) (void)removeFile(p);
}

bool anyMemo(const RecordLayout& L) {
  for (const FieldDef& f : L.fields)
    if (isMemoField(f)) return true;
  return false;
}

Status emptyWalk(const RawCallback&) { return Status::OK(); }

// After a power cut the header's count may have reached the disk while
// appended records did not: the count comes down to the records the file
// holds whole (none of them was acknowledged, or the file would hold it).
// Only for an open that has the table to itself; looked at when the header
// counts more records than the file holds.
Status countWholeRecords(File& dbf, OpenMode mode, std::vector<std::string>* repairs, bool* lowered) {
  const LeftBehind left = findLeftBehind(dbf.path(), {});
  if (!left.powerCut) return Status::OK();
  bool alone = mode == OpenMode::Exclusive || dbf.tryLock(kOpenModeByte, 1, true).ok();
  if (!alone) return Status::OK();
  std::uint8_t h[12];
  std::uint64_t size = 0;
  Status s = dbf.readAt(0, h, sizeof h);
  if (s.ok()) s = dbf.size(&size);
  const std::uint32_t counted = rd32le(h + 4);
  const std::uint32_t hl = rd16le(h + 8), rl = rd16le(h + 10);
  if (s.ok() && rl > 0 && size >= hl && std::uint64_t(hl) + std::uint64_t(counted) * rl > size) {
    std::uint8_t c[4];
    const std::uint32_t whole = static_cast<std::uint32_t>((size - hl) / rl);
    wr32le(c, whole);
    s = dbf.writeAt(4, c, 4);
    if (s.ok()) s = dbf.sync();
    *lowered = s.ok();
    if (s.ok())
      repairs->push_back("the record count came down from " + std::to_string(counted) + " to the " +
                         std::to_string(whole) + " records the file holds");
  }
  if (mode == OpenMode::Shared) {
    Status back = dbf.tryLock(kOpenModeByte, 1, false);
    if (s.ok()) s = back;
  }
  return s;
}

// The intent (invariant 12) as the writer mark holds it: "LIN1", the count
// of records, the record length, then for each record its number, four
// bytes zero, its bytes on file and its new bytes; an FNV-1a hash of all of
// that closes it, so a torn intent is no intent.
constexpr char kIntentMagic[4] = {'L', 'I', 'N', '1'};
constexpr std::size_t kIntentHead = 12;

std::uint64_t fnv1a(const char* p, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
  return h;
}

struct IntentRecord {
  std::uint32_t recno = 0;
  std::vector<std::uint8_t> onFile, now;
};

bool decodeIntent(const std::string& b, std::uint16_t rl, std::vector<IntentRecord>* out) {
  if (b.size() < kIntentHead + 8 || std::memcmp(b.data(), kIntentMagic, 4) != 0) return false;
  const auto* u = reinterpret_cast<const std::uint8_t*>(b.data());
  const std::uint32_t n = rd32le(u + 4);
  if (rd32le(u + 8) != rl) return false;
  const std::size_t each = 8 + 2 * std::size_t(rl);
  if (n > (b.size() - kIntentHead - 8) / each) return false;
  const std::size_t end = kIntentHead + n * each;
  std::uint8_t h[8];
  const std::uint64_t hash = fnv1a(b.data(), end);
  for (int i = 0; i < 8; ++i) h[i] = static_cast<std::uint8_t>(hash >> (8 * i));
  if (std::memcmp(h, u + end, 8) != 0) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* e = u + kIntentHead + i * each;
    IntentRecord r;
    r.recno = rd32le(e);
    r.onFile.assign(e + 8, e + 8 + rl);
    r.now.assign(e + 8 + rl, e + 8 + 2 * rl);
    out->push_back(std::move(r));
  }
  return true;
}

// Whether the bytes in which `now` differs from `before` all lie in one
// 512-byte sector of the file: a write of it torn at sector boundaries then
// leaves either the one or the other, so it needs no intent.
bool withinOneSector(const std::uint8_t* before, const std::uint8_t* now, std::uint64_t offset, std::uint16_t rl) {
  std::size_t first = 0, last = rl;
  while (first < rl && before[first] == now[first]) ++first;
  if (first == rl) return true;
  while (before[last - 1] == now[last - 1]) --last;
  return (offset + first) / 512 == (offset + last - 1) / 512;
}

// Whether `disk` is what a write of `now` over `before` torn at 512-byte
// sectors can leave: each sector of it (by its place in the file) is that
// of `before`, of `now`, or zeros (a write past the end of the file).
bool tornBetween(const std::uint8_t* disk, const std::uint8_t* before, const std::uint8_t* now,
                 std::uint64_t offset, std::uint16_t rl) {
  for (std::size_t from = 0; from < rl;) {
    const std::size_t to = std::min<std::size_t>(rl, std::size_t((offset + from) / 512 + 1) * 512 - offset);
    const std::size_t n = to - from;
    const bool zeros = std::all_of(disk + from, disk + to, [](std::uint8_t c) { return c == 0; });
    if (!zeros && std::memcmp(disk + from, before + from, n) != 0 &&
        std::memcmp(disk + from, now + from, n) != 0)
      return false;
    from = to;
  }
  return true;
}
}  // namespace

Status walkDbfFile(const File& f, std::uint64_t headerLength, std::uint16_t recordLength,
                   std::uint32_t first, std::uint32_t last, const RawCallback& cb) {
  if (first > last || recordLength == 0) return Status::OK();
  const std::uint32_t per = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kWalkBytes / recordLength));
  std::vector<std::uint8_t> buf(std::size_t(per) * recordLength);
  for (std::uint32_t n = first; n <= last;) {
    std::uint32_t k = std::min<std::uint32_t>(per, last - n + 1);
    Status s = f.readAt(headerLength + std::uint64_t(n - 1) * recordLength, buf.data(),
                        std::size_t(k) * recordLength);
    if (!s.ok()) return s;
    for (std::uint32_t i = 0; i < k; ++i) {
      s = cb(n + i, buf.data() + std::size_t(i) * recordLength);
      if (!s.ok()) return s;
    }
    n += k;
    if (n == 0) break;  // wrapped
  }
  return Status::OK();
}

// ---- Impl: opening --------------------------------------------------------

Table::Impl::~Impl() {
  // A change the caller was told failed in part is never written on close.
  if (changeFailed) dropChange();
  // Nobody is left to tell of a failure; the mark stays and the next open
  // repairs what is amiss.
  if (dbf.isOpen() && writable() && flushAll().ok()) {
    // Giving back the unused tail of a memo reservation moves the next-free
    // pointer and cuts the file: a change like any other.
    if (hasMemo && memo.holdsReservation() && mark().ok()) {
      memo.close();
      settled();
    }
    // All that the mark covered reaches the disk before the mark goes
    // (invariant 12); a failure leaves the mark for the next open.
    Status s;
    if (writer.made()) {
      if (hasMemo) s = memo.syncIfWritten();
      if (s.ok()) s = dbf.syncIfWritten();
      if (s.ok() && cdx) s = cdx->syncIfWritten();
    }
    if (s.ok()) writer.close();
  }
  cur.reset();
  cdx.reset();
  memo.close();
  dbf.close();
  if (!removeDir.empty()) {
    std::error_code ec;
    fs::remove_all(fsPath(removeDir), ec);
  }
}

void Table::Impl::buildNameIndex() {
  nameIndex.build(hdr.layout.fields);
  memoFieldList.clear();
  for (int i = 0; i < static_cast<int>(hdr.layout.fields.size()); ++i)
    if (isMemoField(hdr.layout.fields[static_cast<std::size_t>(i)])) memoFieldList.push_back(i);
  hasAutoIncrement = std::any_of(hdr.layout.fields.begin(), hdr.layout.fields.end(), [](const FieldDef& f) {
    return (f.flags & kFieldAutoIncrement) && f.type == FieldType::Integer;
  });
}

int Table::Impl::fieldIndex(std::string_view name) const {
  // A miss asks the layout, which also knows "alias.field", blanks around
  // a name and long names.
  const int i = nameIndex.find(name);
  return i >= 0 ? i : hdr.layout.find(name);
}

Status Table::Impl::openFiles(const std::string& dbfPath, OpenMode m) {
  mode = m;
  path = dbfPath;
  const std::string journal = journalPathFor(dbfPath);
  for (int attempt = 0;; ++attempt) {
    Status s = dbf.open(path, m == OpenMode::ReadOnly ? File::Access::Read : File::Access::ReadWrite);
    if (!s.ok()) return s;
    s = dbf.tryLock(kOpenModeByte, 1, m == OpenMode::Exclusive);
    if (!s.ok()) {
      dbf.close();
      if (s.is(Err::RecordLocked))
        return Status(Err::FileInUse,
                      m == OpenMode::Exclusive ? "File is in use" : "File is in use (opened exclusively elsewhere)",
                      path);
      return s;
    }
    bool found = false;
    if (m == OpenMode::ReadOnly) {
      // A read-only open never writes: the rewrite is finished by the next
      // open that may write, and until then this one says it is pending.
      std::error_code ec;
      interrupted = fs::exists(fsPath(journal), ec);
      break;
    }
    s = recoverReplacements(journal, {path, companion(path, ".fpt"), companion(path, ".cdx")}, &found);
    if (!s.ok()) {
      dbf.close();
      return s;
    }
    if (!found) break;
    repairs.push_back("an interrupted rewrite was finished");
    dbf.close();  // the DBF we hold may be the old one: open the new
    if (attempt > 2) return Status(Err::IOError, "Cannot finish an interrupted table rewrite", path);
  }
  Status s = readDbfHeader(dbf, &hdr);
  if (s.is(Err::Corrupted) && m != OpenMode::ReadOnly) {
    // A count past the file's end may be what a power cut left.
    bool lowered = false;
    Status c = countWholeRecords(dbf, m, &repairs, &lowered);
    if (!c.ok()) return c;
    if (lowered) s = readDbfHeader(dbf, &hdr);
  }
  if (!s.ok()) return s;
  rawHeader.resize(hdr.headerLength);
  s = dbf.readAt(0, rawHeader.data(), rawHeader.size());
  if (!s.ok()) return s;
  count = fileCount = hdr.recordCount;

  // Tables of a database container name fields by the container's long
  // names in their tag expressions.
  std::string container;
  if (!hdr.backlink.empty()) {
    std::string dbcPath;
    Status cs = containerNames(path, hdr.backlink, hdr.layout, &hdr.layout.longNames, &dbcPath);
    if (!cs.ok()) {
      hdr.layout.longNames.clear();
      const std::string name = pathText(fsPath(dbcPath).filename());
      container = cs.is(Err::FileNotFound)
                      ? "Database container " + name + " is missing: its long field names are unknown"
                      : "Database container " + name + " cannot be read (" + cs.message() +
                            "): its long field names are unknown";
    }
  }
  // A missing memo or index file leaves the records readable, as other
  // readers have them: the table opens read-only, without what is missing,
  // and says so in warnings. Nothing could be written without them.
  std::error_code ec;
  fptPath = companion(path, ".fpt");
  cdxPath = companion(path, ".cdx");
  const bool memoFields = anyMemo(hdr.layout);
  // dBASE tables keep their memos in a .dbt, which is read here but never
  // written: such a table opens read-only.
  const bool dbaseMemo = memoFields && dbaseMemoVersion(hdr.version);
  if (dbaseMemo) fptPath = companion(path, ".dbt");
  const bool memoMissing = memoFields && !fs::exists(fsPath(fptPath), ec);
  const bool cdxMissing = (hdr.flags & kFlagCdx) && !fs::exists(fsPath(cdxPath), ec);
  const std::vector<std::string> others = xbase::otherIndexFiles(path, hdr.layout);
  if ((memoMissing || cdxMissing || dbaseMemo || hdr.readOnly || !others.empty()) &&
      m != OpenMode::ReadOnly) {
    dbf.close();
    return openFiles(dbfPath, OpenMode::ReadOnly);
  }
  warnings = hdr.warnings;
  otherIndexes = others;
  otherIndexesOnly = !otherIndexes.empty() && !memoMissing && !cdxMissing && !dbaseMemo && !hdr.readOnly;
  if (memoMissing)
    warnings.push_back("Memo file " + pathText(fsPath(fptPath).filename()) +
                       " is missing: memo fields are unavailable; the table is open read-only");
  if (dbaseMemo && !memoMissing) {
    warnings.push_back("dBASE memo file " + pathText(fsPath(fptPath).filename()) +
                       " is read but not written here: the table is open read-only");
    dbt = std::make_unique<DbtFile>();
    s = dbt->open(fptPath, hdr.version != 0x83);
    if (!s.ok()) return s;
  }
  if (cdxMissing)
    warnings.push_back("Structural index file " + pathText(fsPath(cdxPath).filename()) +
                       " is missing: its tags are unavailable; the table is open read-only");
  if (!otherIndexes.empty()) {
    std::string names;
    for (const std::string& n : otherIndexes) names += (names.empty() ? "" : ", ") + n;
    warnings.push_back("Index file" + std::string(otherIndexes.size() > 1 ? "s " : " ") + names +
                       " of another program would go stale with any change, as they are not kept "
                       "up to date here: the table is open read-only");
  }
  hasMemo = memoFields ? !memoMissing && !dbaseMemo : (hdr.flags & kFlagMemo) && fs::exists(fsPath(fptPath), ec);
  if (!hasMemo) fptPath.clear();
  s = repairAfterCrash({path, companion(path, ".fpt"), cdxPath});
  if (!s.ok()) return s;
  if (hasMemo) {
    s = memo.open(fptPath, writable(), shared());
    if (!s.ok()) return s;
    hdr.layout.memoPath = fptPath;
  }
  if (!container.empty()) warnings.push_back(container);
  if ((hdr.flags & kFlagCdx) && !cdxMissing) {
    s = CompoundIndex::open(cdxPath, hdr.layout, m, &cdx);
    if (!s.ok()) return s;
    // A tag whose keys cannot be made would go stale with the first change.
    std::vector<std::string> unusable;
    for (int i = 0; i < static_cast<int>(cdx->tags().size()); ++i) {
      Status ts = cdx->tagStatus(i);
      if (!ts.ok()) unusable.push_back(ts.message());
    }
    if (!unusable.empty() && m != OpenMode::ReadOnly) {
      cdx.reset();
      memo.close();
      dbt.reset();
      dbf.close();
      return openFiles(dbfPath, OpenMode::ReadOnly);
    }
    for (const std::string& u : unusable)
      warnings.push_back(u + ": the tag cannot be kept up to date; the table is open read-only");
  }
  buildNameIndex();
  blank = blankRecord(hdr.layout);
  rec = orig = blank;
  if (m == OpenMode::Exclusive) {
    // New files of a rewrite that never reached its journal: nobody else
    // can be writing them while we hold the table exclusively.
    for (const std::string& f : {path, fptPath, cdxPath})
      if (!f.empty()) unlinkQuiet(f + ".new");
  }
  return Status::OK();
}

// What processes that are gone left beside the table (writer.h). Only an
// open that may write and has the table to itself repairs: nobody else can be
// in the middle of a change then. Every step can be run again, so a crash
// during the repair leaves it for the next open.
Status Table::Impl::repairAfterCrash(const std::vector<std::string>& ownFiles) {
  const LeftBehind left = findLeftBehind(path, ownFiles);
  if (left.marks.empty() && left.temps.empty()) return Status::OK();
  bool alone = mode == OpenMode::Exclusive;
  // A Shared open has the table to itself when nobody else holds the open
  // byte; it goes back to a read lock afterwards.
  if (mode == OpenMode::Shared) alone = dbf.tryLock(kOpenModeByte, 1, true).ok();
  if (!alone) {
    interrupted = left.cutShort;
    return Status::OK();
  }
  Status s;
  if (left.powerCut) s = repairAfterPowerCut(left);
  if (s.ok() && (left.cutShort || left.powerCut)) {
    // Appended records the header does not count (their count was never
    // written): gone, as the caller was never told they were saved.
    const std::uint64_t end = offsetOf(count + 1);
    std::uint64_t size = 0;
    s = dbf.size(&size);
    if (s.ok() && size > end + 1) {
      const std::uint8_t eof = kEofMark;
      s = dbf.truncate(end + 1);
      if (s.ok()) s = dbf.writeAt(end, &eof, 1);
      if (s.ok()) s = dbf.sync();
      if (s.ok()) repairs.push_back("records past the record count were dropped");
    }
    if (s.ok() && hasMemo) {
      bool moved = false;
      s = MemoFile::repairNextFree(ownFiles[1], &moved);
      if (s.ok() && moved) repairs.push_back("the memo file's next free block was moved past its last used block");
    }
    if (s.ok() && (hdr.flags & kFlagCdx)) {
      // Keys a change wrote part of, or not at all: the tags are built
      // again from the records.
      std::unique_ptr<CompoundIndex> ix;
      s = CompoundIndex::open(ownFiles[2], hdr.layout, OpenMode::Exclusive, &ix);
      if (s.ok())
        s = ix->rebuild([this](const RawCallback& cb) {
          return walkDbfFile(dbf, hdr.headerLength, hdr.layout.recordLength, 1, count, cb);
        });
      // On the disk before the marks that call for it go.
      if (s.ok()) s = ix->syncIfWritten();
      if (s.ok()) repairs.push_back("the index was rebuilt");
    }
  }
  if (s.ok()) {
    for (const std::string& f : left.marks) (void)removeFile(f);  // one left is looked at again
    for (const std::string& f : left.temps) (void)removeFile(f);
  }
  if (mode == OpenMode::Shared) {
    Status back = dbf.tryLock(kOpenModeByte, 1, false);
    if (s.ok()) s = back;
  }
  return s;
}

// After a power cut (invariant 12). The count was already brought down to
// the records the file holds whole (openFiles). Every step can be run again.
Status Table::Impl::repairAfterPowerCut(const LeftBehind& left) {
  const std::uint16_t rl = hdr.layout.recordLength;
  const std::vector<std::uint8_t> blank = blankRecord(hdr.layout);
  std::vector<std::uint8_t> disk(rl);
  int torn = 0;
  std::vector<IntentRecord> recs;
  for (const std::string& bytes : left.intents) (void)decodeIntent(bytes, rl, &recs);
  // A record that is the new version of any writer's intent is whole: in
  // Shared mode a later writer may have made it (a record is changed under
  // its lock, one writer after another).
  std::set<std::pair<std::uint32_t, std::vector<std::uint8_t>>> finished;
  for (const IntentRecord& r : recs) finished.emplace(r.recno, r.now);
  {
    for (const IntentRecord& r : recs) {
      if (r.recno == 0 || r.recno > count) continue;  // past the count: dropped below
      Status s = dbf.readAt(offsetOf(r.recno), disk.data(), rl);
      if (!s.ok()) return s;
      if (disk == r.now || disk == r.onFile || finished.count({r.recno, disk})) continue;
      if (!tornBetween(disk.data(), r.onFile.data(), r.now.data(), offsetOf(r.recno), rl)) continue;
      s = dbf.writeAt(offsetOf(r.recno), r.now.data(), rl);
      if (!s.ok()) return s;
      ++torn;
    }
  }
  if (torn) repairs.push_back(std::to_string(torn) + " record(s) written in part were completed from the writer's intent");
  // Records of an append cut short before its first commit, and memo
  // pointers past the end of the memo file.
  std::uint64_t memoEnd = 0;
  std::uint16_t bs = 0;
  if (hasMemo) {
    File m;
    Status s = m.open(fptPath, File::Access::Read);
    std::uint8_t h[8];
    if (s.ok()) s = m.size(&memoEnd);
    if (s.ok()) s = m.readAt(0, h, 8);
    if (!s.ok()) return s;
    bs = static_cast<std::uint16_t>(h[6] << 8 | h[7]);
  }
  std::vector<std::uint32_t> blanked, lost;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> mend;
  // Autoincrement fields: the largest value the records hold.
  std::map<std::size_t, std::int64_t> autoMax;
  for (std::size_t i = 0; i < hdr.layout.fields.size(); ++i)
    if ((hdr.layout.fields[i].flags & kFieldAutoIncrement) && hdr.layout.fields[i].type == FieldType::Integer)
      autoMax[i] = INT64_MIN;
  Status s = walkDbfFile(dbf, hdr.headerLength, rl, 1, count, [&](std::uint32_t n, const std::uint8_t* r) {
    if (std::memcmp(r, blank.data(), rl) != 0 && tornBetween(r, blank.data(), blank.data(), offsetOf(n), rl)) {
      blanked.push_back(n);
      mend.emplace_back(n, blank);
      return Status::OK();
    }
    for (auto& [i, most] : autoMax)
      most = std::max<std::int64_t>(most, static_cast<std::int32_t>(rd32le(r + hdr.layout.offsets[i])));
    if (!bs) return Status::OK();
    std::vector<std::uint8_t> fixed;
    for (int f = 0; f < static_cast<int>(hdr.layout.fields.size()); ++f) {
      if (!isMemoField(hdr.layout.fields[f])) continue;
      const std::uint32_t b = memoBlock(f, r);
      if (b == 0 || std::uint64_t(b) * bs + 8 <= memoEnd) continue;
      if (fixed.empty()) fixed.assign(r, r + rl);
      (void)encodeField(hdr.layout, f, std::int32_t(0), fixed.data());  // a memo field takes a block number
      lost.push_back(n);
    }
    if (!fixed.empty()) mend.emplace_back(n, std::move(fixed));
    return Status::OK();
  });
  if (!s.ok()) return s;
  for (const auto& [n, r] : mend) {
    s = dbf.writeAt(offsetOf(n), r.data(), rl);
    if (!s.ok()) return s;
  }
  if (!blanked.empty())
    repairs.push_back(std::to_string(blanked.size()) + " appended record(s) cut short before they were filled were made blank");
  for (std::uint32_t n : lost)
    repairs.push_back("record " + std::to_string(n) + " pointed past the end of the memo file: its memo is lost");
  // A next value the disk lost while the record that took it reached it
  // would be given twice.
  for (const auto& [i, most] : autoMax) {
    auto* d = reinterpret_cast<std::uint8_t*>(rawHeader.data()) + 32 + 32 * i;
    const std::int32_t next = static_cast<std::int32_t>(rd32le(d + kAutoNext));
    if (most == INT64_MIN || next > most) continue;
    wr32le(d + kAutoNext, static_cast<std::uint32_t>(most + std::max<std::uint8_t>(d[kAutoStep], 1)));
    s = dbf.writeAt(32 + 32 * i + kAutoNext, d + kAutoNext, 4);
    if (!s.ok()) return s;
    repairs.push_back("the next value of field " + hdr.layout.fields[i].name +
                      " was moved past the values the records hold");
  }
  return dbf.syncIfWritten();
}

// ---- Impl: record I/O -------------------------------------------------------

Status Table::Impl::readRaw(std::uint32_t n, std::uint8_t* dst) {
  const std::uint16_t rl = hdr.layout.recordLength;
  if (!shared()) {
    if (!appendBuf.empty() && n >= appendFirst) {
      std::memcpy(dst, appendBuf.data() + std::size_t(n - appendFirst) * rl, rl);
      return Status::OK();
    }
    if (auto h = held.find(n); h != held.end()) {
      std::memcpy(dst, h->second.second.data(), rl);
      return Status::OK();
    }
    if (n >= winFirst && n < winFirst + winCount) {
      std::memcpy(dst, window.data() + std::size_t(n - winFirst) * rl, rl);
      return Status::OK();
    }
    std::uint32_t lastOnDisk = appendBuf.empty() ? count : appendFirst - 1;
    // Read ahead only in the direction the reads are going, and more as
    // they keep going that way: a lookup in tag order or by number lands
    // anywhere (next to the last one now and then, in a walk of an index
    // order), and a whole window per lookup costs more than the lookup.
    const std::uint32_t most = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kWindowBytes / rl));
    const std::uint32_t least = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kMinWindowBytes / rl));
    const bool forward = winCount && n == winFirst + winCount, backward = winCount && n + 1 == winFirst;
    winNext = forward || backward ? std::min(most, std::max(least, winNext * 2)) : least / 2;
    std::uint32_t first = n, k = 1;
    if (forward) {
      k = std::min<std::uint32_t>(winNext, lastOnDisk - n + 1);
    } else if (backward) {
      k = std::min<std::uint32_t>(winNext, n);
      first = n - k + 1;
    }
    window.resize(std::size_t(k) * rl);
    winCount = 0;
    Status s = dbf.readAt(offsetOf(first), window.data(), window.size());
    if (!s.ok()) return s;
    winFirst = first;
    winCount = k;
    // Records changed but not yet written show as changed.
    for (auto h = held.lower_bound(first); h != held.end() && h->first < first + k; ++h)
      std::memcpy(window.data() + std::size_t(h->first - first) * rl, h->second.second.data(), rl);
    std::memcpy(dst, window.data() + std::size_t(n - first) * rl, rl);
    return Status::OK();
  }
  return dbf.readAt(offsetOf(n), dst, rl);
}

Status Table::Impl::writeRaw(std::uint32_t n, const std::uint8_t* src) {
  assert(n >= 1 && n <= count);
  assert(writable());
  if (n == probedRec) probedRec = 0;
  const std::uint16_t rl = hdr.layout.recordLength;
  if (!shared()) {
    dateDirty = true;
    if (!appendBuf.empty() && n >= appendFirst) {
      std::memcpy(appendBuf.data() + std::size_t(n - appendFirst) * rl, src, rl);
      return Status::OK();
    }
    // Held until the next flush writes it after its intent (invariant 12).
    // A full buffer is written first, so that a failure leaves this
    // change out of it.
    auto h = held.find(n);
    if (h == held.end() && heldBytes >= kAppendLimit) {
      Status s = writeHeld();
      if (!s.ok()) return s;
    }
    if (h == held.end()) {
      std::vector<std::uint8_t> onFile(rl);
      if (n >= winFirst && n < winFirst + winCount) {
        std::memcpy(onFile.data(), window.data() + std::size_t(n - winFirst) * rl, rl);
      } else {
        Status s = dbf.readAt(offsetOf(n), onFile.data(), rl);
        if (!s.ok()) return s;
      }
      h = held.emplace(n, std::make_pair(std::move(onFile), std::vector<std::uint8_t>())).first;
      heldBytes += 2 * std::size_t(rl);
    }
    h->second.second.assign(src, src + rl);
    if (n >= winFirst && n < winFirst + winCount)
      std::memcpy(window.data() + std::size_t(n - winFirst) * rl, src, rl);
    return Status::OK();
  }
  return dbf.writeAt(offsetOf(n), src, rl);
}

void Table::Impl::autoIncrement(std::uint8_t* header, std::uint8_t* record) const {
  for (std::size_t i = 0; i < hdr.layout.fields.size(); ++i) {
    if (!(hdr.layout.fields[i].flags & kFieldAutoIncrement) || hdr.layout.fields[i].type != FieldType::Integer)
      continue;
    std::uint8_t* d = header + 32 + 32 * i;
    const std::uint32_t next = rd32le(d + kAutoNext);
    wr32le(record + hdr.layout.offsets[i], next);
    wr32le(d + kAutoNext, next + d[kAutoStep]);
  }
}

Status Table::Impl::writeAutoIncrement(const std::uint8_t* header) {
  for (std::size_t i = 0; i < hdr.layout.fields.size(); ++i) {
    if (!(hdr.layout.fields[i].flags & kFieldAutoIncrement)) continue;
    const std::size_t at = 32 + 32 * i + kAutoNext;
    Status s = dbf.writeAt(at, header + at, 4);
    if (!s.ok()) return s;
    if (header != reinterpret_cast<const std::uint8_t*>(rawHeader.data()))
      std::memcpy(rawHeader.data() + at, header + at, 4);
  }
  return Status::OK();
}

Status Table::Impl::recordIntent(const std::vector<Intended>& records) {
  // Memos first: the records may point at them.
  Status s = hasMemo ? memo.syncIfWritten() : Status::OK();
  if (!s.ok()) return s;
  const std::uint16_t rl = hdr.layout.recordLength;
  std::string b(kIntentHead, '\0');
  std::memcpy(b.data(), kIntentMagic, 4);
  auto* u = reinterpret_cast<std::uint8_t*>(b.data());
  wr32le(u + 4, static_cast<std::uint32_t>(records.size()));
  wr32le(u + 8, rl);
  b.reserve(kIntentHead + records.size() * (8 + 2 * std::size_t(rl)) + 8);
  for (const Intended& r : records) {
    std::uint8_t e[8] = {};
    wr32le(e, r.recno);
    b.append(reinterpret_cast<const char*>(e), 8);
    b.append(reinterpret_cast<const char*>(r.onFile), rl);
    b.append(reinterpret_cast<const char*>(r.now), rl);
  }
  const std::uint64_t hash = fnv1a(b.data(), b.size());
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>(hash >> (8 * i)));
  s = writer.recordIntent(b);
  if (s.ok() && shared()) intentUp = true;
  return s;
}

Status Table::Impl::clearIntent() {
  return writer.made() ? writer.recordIntent(std::string(kIntentHead, '\0')) : Status::OK();
}

Status Table::Impl::writeHeld() {
  if (held.empty()) return Status::OK();
  const std::uint16_t rl = hdr.layout.recordLength;
  std::vector<Intended> records;
  records.reserve(held.size());
  for (const auto& [n, bytes] : held)
    if (!withinOneSector(bytes.first.data(), bytes.second.data(), offsetOf(n), rl))
      records.push_back({n, bytes.first.data(), bytes.second.data()});
  Status s = hasMemo ? memo.flush() : Status::OK();
  if (s.ok() && !records.empty()) s = recordIntent(records);
  // Without an intent the memos are still synced before the records.
  if (s.ok() && hasMemo && records.empty()) s = memo.syncIfWritten();
  for (auto h = held.begin(); s.ok() && h != held.end();) {
    s = dbf.writeAt(offsetOf(h->first), h->second.second.data(), rl);
    if (!s.ok()) break;
    heldBytes -= 2 * std::size_t(rl);
    h = held.erase(h);
  }
  return s;
}

Status Table::Impl::flushAppend() {
  if (appendBuf.empty()) return Status::OK();
  appendBuf.push_back(kEofMark);
  Status s = dbf.writeAt(offsetOf(appendFirst), appendBuf.data(), appendBuf.size());
  appendBuf.pop_back();
  if (!s.ok()) return s;
  appendBuf.clear();
  return Status::OK();
}

Status Table::Impl::commit() {
  if (!dirty) {
    changeFailed = false;
    return keysPending ? insertPendingKeys() : Status::OK();
  }
  assert(!shared() || holdsLock(recno));  // invariant 3
  assert(!keysPending || keysPending == recno);  // the pointer leaves it only through a commit
  assert(!isNew || (!shared() && !appendBuf.empty() && recno >= appendFirst));
  Status s;
  if (isNew) {
    s = writeRaw(recno, rec.data());
    if (!s.ok()) return s;
    changeFailed = false;
    isNew = false;
    dirty = false;
    if (deletedCount >= 0 && rec[0] == '*') ++deletedCount;
    orig = rec;
    curAt = false;
    // Keys of appended records are added in one go when the index is next
    // needed (invariant 8).
    if (cdx && unindexedFrom == 0) unindexedFrom = recno;
    return Status::OK();
  }
  // Others may have taken one of the record's candidate keys since
  // replace() checked it: the check is made again under the index's write
  // lock, which stays until the keys are in (invariant 13). A refused
  // change writes nothing.
  IndexHold hold;
  if (rec != orig && shared() && cdx && cdx->hasCandidateTags()) {
    s = hold.take(*cdx);
    if (s.ok()) s = cdx->checkCandidates(recno, keysPending == recno ? nullptr : orig.data(), rec.data());
    if (!s.ok()) {
      changeFailed = true;
      return s;
    }
  }
  if (rec != orig && !writer.busy()) {
    s = mark();
    if (!s.ok()) return s;
  }
  dirty = false;
  if (rec == orig) return keysPending ? insertPendingKeys() : Status::OK();
  // A record already counted in the header, or one others read, must never
  // point at memo blocks that are still only in memory (invariants 6, 7).
  const bool onDisk = appendBuf.empty() || recno < appendFirst;
  if (hasMemo && onDisk && memo.hasPending()) {
    s = memo.flush();
    if (!s.ok()) {
      dirty = true;
      changeFailed = true;
      return shared() ? s : reloadAfterFailedWrite(s);
    }
  }
  // A durable commit puts its intent on the disk before the record
  // (invariant 12).
  if (shared() && durableCommit) {
    if (!withinOneSector(orig.data(), rec.data(), offsetOf(recno), hdr.layout.recordLength))
      s = recordIntent({{recno, orig.data(), rec.data()}});
    else if (hasMemo)
      s = memo.syncIfWritten();  // the record may point at new memos
  }
  if (s.ok()) s = writeRaw(recno, rec.data());
  if (!s.ok()) {
    dirty = true;
    changeFailed = true;
    return shared() ? s : reloadAfterFailedWrite(s);
  }
  changeFailed = false;
  if (deletedCount >= 0 && (orig[0] == '*') != (rec[0] == '*')) deletedCount += rec[0] == '*' ? 1 : -1;
  std::vector<std::uint8_t> old;
  old.swap(orig);
  orig = rec;
  curAt = false;
  if (shared() && !sharedDated) {
    // Readers that ask for the date of last update see the change.
    std::uint8_t d[3];
    headerDate(d);
    if (dbf.writeAt(1, d, 3).ok()) sharedDated = true;
  }
  // A record we appended gets its keys now, from its first written values
  // (invariant 4); any other record's keys follow its change.
  const bool appended = keysPending != 0 && keysPending == recno;
  if (appended) {
    keysPending = 0;
    s = cdx->insert(recno, rec.data());
  } else if (cdx && (unindexedFrom == 0 || recno < unindexedFrom)) {
    s = cdx->update(recno, old.data(), rec.data());
  }
  if (!s.ok()) {
    // The keys are half changed (a full disk stopped a split): the record
    // goes back to what it was, so the caller's failed change is not saved,
    // and the mark stays up so the next open rebuilds the keys.
    writeFailed = true;
    changeFailed = false;
    if (writeRaw(recno, old.data()).ok()) {
      deletedCount = -1;
      rec = orig = old;
    }
    return s;
  }
  // In Shared mode each commit is a whole change: record and keys.
  if (shared()) settled();
  return s;
}

Status Table::Impl::insertPendingKeys() {
  const std::uint32_t n = keysPending;
  keysPending = 0;
  // The record as it is on file: after a failed write that is not always
  // what `orig` holds.
  std::vector<std::uint8_t> raw(hdr.layout.recordLength);
  Status s = readRaw(n, raw.data());
  if (s.ok()) s = cdx->insert(n, raw.data());
  // A counted record without (all of) its keys: the mark stays up and the
  // next open that has the table to itself rebuilds them.
  if (!s.ok()) writeFailed = true;
  settled();
  return s;
}

Status Table::Impl::flushData() {
  Status s = commit();
  if (s.ok() && !writable()) return s;
  // Memos first, then the records that point at them.
  if (s.ok() && hasMemo) s = memo.flush();
  if (s.ok() && !shared()) s = writeHeld();
  if (s.ok()) s = flushAppend();
  // Appended records kept in memory past a failed write could still reach
  // the file later, after the caller was told they did not.
  if (!s.ok() && !shared() && count > fileCount) return dropUnwritten(s);
  return s;
}

Status Table::Impl::syncIndex() {
  Status s = commit();
  if (!s.ok() || !cdx || unindexedFrom == 0) return s;
  const std::uint32_t pending = count - unindexedFrom + 1;
  if (pending > 256 && std::uint64_t(pending) * 4 > count) {
    // Most of the table is new: building the tags afresh is far cheaper.
    // The walk would write the appended records from inside the rebuild,
    // and a failure there drops their keys from this same index.
    s = flushData();
    if (!s.ok()) return s;
    cur.reset();
    curAt = false;
    s = cdx->rebuild(walker());
  } else {
    std::vector<std::uint8_t> raw(hdr.layout.recordLength);
    for (std::uint32_t n = unindexedFrom; s.ok() && n <= count; ++n) {
      s = readRaw(n, raw.data());
      if (s.ok()) s = cdx->insert(n, raw.data());
      // An insert a full disk stopped may have left a split half done.
      if (!s.ok()) writeFailed = true;
    }
  }
  if (s.ok()) unindexedFrom = 0;
  return s;
}

Status Table::Impl::flushAll() {
  // Failures that leave the index not matching the records keep the mark
  // up; the others were taken back (invariant 7) and leave the files agreeing.
  Status s = flushAllOnce();
  if (s.is(Err::IndexDamaged)) writeFailed = true;
  return s;
}

Status Table::Impl::flushAllOnce() {
  Status s = flushData();
  if (!s.ok() || !writable()) return s;
  s = syncIndex();
  if (!s.ok()) return !shared() && count > fileCount ? dropUnwritten(s) : s;
  if (!shared() && (countDirty || dateDirty) && hasAutoIncrement) {
    s = writeAutoIncrement(reinterpret_cast<const std::uint8_t*>(rawHeader.data()));
    if (!s.ok()) return count > fileCount ? dropUnwritten(s) : s;
  }
  // The count that makes the records part of the table comes last, after
  // the appended records, their memos and the next autoincrement values
  // are on the disk (invariant 12).
  if (!shared() && count > fileCount) {
    if (hasMemo) s = memo.syncIfWritten();
    if (s.ok()) s = dbf.syncIfWritten();
    if (!s.ok()) return dropUnwritten(s);
  }
  if (!shared() && (countDirty || dateDirty)) {
    std::uint8_t h[7];
    headerDate(h);
    wr32le(h + 3, count);
    s = dbf.writeAt(1, h, 7);
    if (!s.ok()) {
      // The bytes may be half written: put back the header the file had.
      // Best effort: the first failure is the one reported.
      (void)dbf.writeAt(1, rawHeader.data() + 1, 7);
      return count > fileCount ? dropUnwritten(s) : s;
    }
    std::memcpy(rawHeader.data() + 1, h, 7);
    countDirty = dateDirty = false;
    fileCount = count;
  }
  settled();
  return Status::OK();
}

Status Table::Impl::dropUnwritten(Status cause) {
  assert(!shared());
  const std::uint32_t keep = fileCount;
  // The keys of the dropped records go first, while their bytes are still
  // at hand. Erasing a key that was never added is no error, so the keys a
  // failed index update got half way through go too.
  Status ix;
  if (cdx) {
    cur.reset();
    curAt = false;
    std::vector<std::uint8_t> raw(hdr.layout.recordLength);
    for (std::uint32_t n = keep + 1; ix.ok() && n <= count; ++n) {
      ix = readRaw(n, raw.data());
      if (ix.ok()) ix = cdx->erase(n, raw.data());
    }
  }
  appendBuf.clear();
  window.clear();
  winCount = 0;
  probedRec = 0;
  deletedCount = -1;
  unindexedFrom = 0;  // keys are in place for every record the header counts (invariant 8)
  count = keep;
  countDirty = false;
  dirty = isNew = false;
  trimAfter(keep);
  if (atEof || recno > keep) {
    if (atEof || keep == 0 || !load(keep).ok()) setEof();
    if (keep == 0) atBof = true;
  }
  if (!ix.ok()) writeFailed = true;
  if (!ix.ok())
    return Status(Err::IndexDamaged,
                  "Index does not match the table after a failed write (" + cause.message() +
                      "): the index must be rebuilt",
                  cdxPath);
  return cause;
}

Status Table::Impl::reloadAfterFailedWrite(Status cause) {
  assert(!shared());
  // writeRaw updates the read-ahead copy before the file.
  window.clear();
  winCount = 0;
  probedRec = 0;
  std::vector<std::uint8_t> onFile(hdr.layout.recordLength);
  if (!readRaw(recno, onFile.data()).ok()) onFile = orig;
  if (onFile != orig) {
    // Part of the write got through: the keys follow the bytes on file.
    deletedCount = -1;
    if (cdx && (unindexedFrom == 0 || recno < unindexedFrom)) {
      Status s = cdx->update(recno, orig.data(), onFile.data());
      if (!s.ok()) writeFailed = true;
      if (!s.ok())
        cause = Status(Err::IndexDamaged,
                       "Index does not match the table after a failed write (" + cause.message() +
                           "): the index must be rebuilt",
                       cdxPath);
    }
  }
  rec = orig = onFile;
  dirty = false;
  curAt = false;
  return cause;
}

void Table::Impl::trimAfter(std::uint32_t keep) {
  const std::uint64_t end = offsetOf(keep + 1);
  std::uint64_t size = 0;
  if (!dbf.size(&size).ok() || size <= end) return;
  if (!dbf.truncate(end + 1).ok()) return;
  const std::uint8_t mark = kEofMark;
  // The end-of-file mark is optional to readers; the truncation is what counts.
  (void)dbf.writeAt(end, &mark, 1);
}

Status Table::Impl::load(std::uint32_t n, bool probed) {
  const bool fresh = probed && probedRec == n;
  Status s = commit();
  if (!s.ok()) return s;
  if (fresh && probedRec == n) {
    scratch.swap(probe);
  } else {
    scratch.resize(hdr.layout.recordLength);
    s = readRaw(n, scratch.data());
    if (!s.ok()) return s;
  }
  probedRec = 0;
  rec = scratch;
  orig = scratch;
  recno = n;
  atBof = atEof = false;
  curAt = false;
  return Status::OK();
}

void Table::Impl::setEof() {
  // Every caller has written (or dropped) the pending change before it
  // moves: commit() finds nothing to write here.
  assert(!dirty);
  (void)commit();
  recno = count + 1;
  atEof = true;
  atBof = false;
  rec = orig = blank;
  curAt = false;
}

Status Table::Impl::freshen() {
  if (!shared() || snapshot || atEof || dirty || holdsLock(recno)) return Status::OK();
  Status s = dbf.readAt(offsetOf(recno), rec.data(), rec.size());
  if (s.ok()) orig = rec;
  return s;
}

Status Table::Impl::refreshCount() {
  if (!shared()) return Status::OK();
  std::uint8_t h[4];
  Status s = dbf.readAt(4, h, 4);
  if (!s.ok()) return s;
  std::uint32_t n = rd32le(h);
  if (n != count) {
    std::uint64_t size = 0;
    s = dbf.size(&size);
    if (!s.ok()) return s;
    if (hdr.headerLength + std::uint64_t(n) * hdr.layout.recordLength > size)
      return Status(Err::Corrupted, "Table is damaged: the record count is larger than the file", path, 4);
    bool wasEof = atEof;
    count = n;
    if (wasEof) recno = count + 1;
  }
  return Status::OK();
}

Status Table::Impl::isDeleted(std::uint32_t n, bool* del) {
  probedRec = 0;
  if (n == recno && !atEof && (!shared() || holdsLock(n))) {
    *del = rec[0] == '*';
    return Status::OK();
  }
  // The whole record, not just its flag: when it is live it is usually the
  // one loaded next, and load(n, true) takes it from here instead of
  // reading it a second time. In Shared mode that also makes the flag and
  // the fields one consistent read.
  probe.resize(hdr.layout.recordLength);
  Status s = readRaw(n, probe.data());
  if (!s.ok()) return s;
  *del = probe[0] == '*';
  probedRec = n;
  return s;
}

Status Table::Impl::walk(const RawCallback& cb) {
  Status s = flushData();
  if (!s.ok()) return s;
  s = refreshCount();
  if (!s.ok()) return s;
  return walkDbfFile(dbf, hdr.headerLength, hdr.layout.recordLength, 1, count, cb);
}

RecordWalker Table::Impl::walker() {
  return [this](const RawCallback& cb) { return walk(cb); };
}

Status Table::Impl::memoText(int field, const std::uint8_t* record, std::string* out, MemoSpan* span) const {
  out->clear();
  Value v = decodeField(hdr.layout, field, record);
  auto b = std::get_if<std::int32_t>(&v);
  if (!b || *b == 0) return Status::OK();
  if (dbt) return dbt->read(static_cast<std::uint32_t>(*b), out);
  if (!hasMemo) return Status(Err::MemoDamaged, "Memo file is missing: the memo is unavailable", path);
  const auto block = static_cast<std::uint32_t>(*b);
  if (memo.inMemory(block)) return memo.read(block, out);
  if (span && shared()) {
    // Read after the record copy it serves, so no memo is older than the
    // pointer that leads to it (see MemoSpan): from its first memo on file
    // to the start of its last.
    if (!span->loaded) {
      std::uint32_t first = block, last = block;
      for (int f : memoFieldList) {
        const std::uint32_t at = memoBlock(f, record);
        if (at == 0 || memo.inMemory(at)) continue;
        first = std::min(first, at);
        last = std::max(last, at);
      }
      memo.readSpan(first, last, span);
    }
    return memo.read(block, out, *span);
  }
  // The record's memos lie next to each other in the file as a rule (they
  // are written together): where its last one starts bounds one read of
  // them all.
  std::uint32_t last = 0;
  for (int f : memoFieldList) {
    const auto i = static_cast<std::size_t>(f);
    last = std::max(last, hdr.layout.fields[i].length == 4 ? rd32le(record + hdr.layout.offsets[i])
                                                           : memoBlock(f, record));
  }
  return memo.read(block, out, last);
}

std::uint32_t Table::Impl::memoBlock(int field, const std::uint8_t* record) const {
  Value v = decodeField(hdr.layout, field, record);
  auto b = std::get_if<std::int32_t>(&v);
  return b ? static_cast<std::uint32_t>(*b) : 0;
}

Status Table::Impl::commitOrDrop() {
  Status s = commit();
  if (!s.ok() && shared() && dirty) {
    // Without the lock the change can never be written safely: the file
    // keeps the record as it was, and the memo blocks already written for
    // it stay unreachable dead space.
    rec = orig;
    dirty = false;
    changeFailed = false;
    if (keysPending) {
      // A record we appended gets its keys before its lock goes, or never:
      // once others may change it, keys added late could be stale. What its
      // failed write left may not match them, so the mark stays up.
      writeFailed = true;
      (void)insertPendingKeys();  // the first failure is the one reported
    }
  }
  return s;
}

Status Table::Impl::requireExclusive(const char* what) const {
  if (mode != OpenMode::Exclusive)
    return Status(Err::ExclusiveRequired, std::string("File must be opened exclusively to ") + what, path);
  return Status::OK();
}

Status Table::Impl::requireWritableRecord() {
  if (!writable()) return Status(Err::ReadOnly, "Table is read-only", path);
  if (atEof || recno == 0 || recno > count)
    return Status(Err::EndOfFile, "End of file encountered", path);
  if (shared() && !holdsLock(recno))
    return Status(Err::NotLocked, "Record is not locked", path, static_cast<std::int64_t>(recno));
  return Status::OK();
}

Status Table::Impl::writeHeaderFlags() {
  std::uint8_t f = hdr.flags;
  Status s = dbf.writeAt(28, &f, 1);
  if (s.ok()) rawHeader[28] = static_cast<char>(f);
  return s;
}

// ---- Impl: navigation -------------------------------------------------------

// Next live record from `from` (inclusive) in direction dir; 0 when none.
Status Table::Impl::nextLiveInOrder(std::uint32_t from, int dir, std::uint32_t* out) {
  *out = 0;
  for (std::int64_t n = from; n >= 1 && n <= count; n += dir) {
    bool del = false;
    Status s = isDeleted(static_cast<std::uint32_t>(n), &del);
    if (!s.ok()) return s;
    if (!del) {
      *out = static_cast<std::uint32_t>(n);
      return Status::OK();
    }
    if (dir > 0 && n == count) {
      // Others may have appended while we walked.
      s = refreshCount();
      if (!s.ok()) return s;
    }
  }
  return Status::OK();
}

Status Table::Impl::cursorSkipDeleted(int dir) {
  // Each record has one entry in a tag: more steps than records means the
  // index runs in a circle.
  std::uint64_t budget = std::uint64_t(count) + 16;
  while (cur->valid()) {
    if (budget-- == 0) return Status(Err::IndexDamaged, "The index is damaged: a tag runs in a circle", cdxPath);
    std::uint32_t n = cur->recno();
    if (n > count) {
      Status s = refreshCount();
      if (!s.ok()) return s;
    }
    if (n >= 1 && n <= count) {
      bool del = false;
      Status s = isDeleted(n, &del);
      if (!s.ok()) return s;
      if (!del) return Status::OK();
    }
    Status s = dir > 0 ? cur->next() : cur->prev();
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status Table::Impl::positionCursor() {
  Status s0 = syncIndex();
  if (!s0.ok()) return s0;
  if (!cur) {
    cur = cdx->cursor(tag);
    if (!cur) return Status(Err::IndexDamaged, "Cannot read the index", cdxPath);
    curAt = false;
  }
  // In Shared mode the cursor checks its own leaf against the file and
  // finds its place again when the tree changed under it.
  if (curAt) return Status::OK();
  Status s = cur->seekRecord(cdx->keyOf(tag, orig.data()), recno);
  if (!s.ok()) return s;
  curAt = cur->valid() && cur->recno() == recno;
  return Status::OK();
}

// One step in tag order from the current record; *moved false at either end.
Status Table::Impl::stepTag(int dir, bool* moved) {
  *moved = false;
  Status s;
  if (atEof) {
    if (dir > 0) return Status::OK();
    s = syncIndex();
    if (!s.ok()) return s;
    if (!cur) cur = cdx->cursor(tag);
    s = cur->last();
  } else {
    s = positionCursor();
    if (!s.ok()) return s;
    if (dir > 0) {
      if (curAt) s = cur->next();
    } else {
      s = cur->valid() ? cur->prev() : cur->last();
    }
  }
  if (!s.ok()) return s;
  s = cursorSkipDeleted(dir);
  if (!s.ok()) return s;
  if (!cur->valid()) return Status::OK();
  s = load(cur->recno(), true);
  if (!s.ok()) return s;
  curAt = true;
  *moved = true;
  return Status::OK();
}

// ---- Table ---------------------------------------------------------------

Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Table::~Table() = default;

static Status normaliseTags(const std::vector<TagDef>& tags) {
  std::set<std::string> names;
  for (const TagDef& t : tags) {
    std::string n = upper(t.name);
    if (n.empty() || n.size() > 10) return Status(Err::InvalidArgument, "Invalid tag name \"" + t.name + "\"");
    if (!names.insert(n).second) return Status(Err::TagExists, "Tag " + n + " appears twice");
    if (t.expression.empty()) return Status(Err::BadExpression, "Tag " + n + " has no key expression");
  }
  return Status::OK();
}

Status Table::create(const std::string& dbfPathIn, const std::vector<FieldDef>& fieldsIn,
                     const std::vector<TagDef>& tags) {
  std::vector<FieldDef> fields = fieldsIn;
  Status s = normaliseFields(&fields);
  if (!s.ok()) return s;
  s = normaliseTags(tags);
  if (!s.ok()) return s;
  std::string dbfPath = hasExtension(dbfPathIn) ? dbfPathIn : dbfPathIn + ".dbf";
  dbfPath = resolveCaseInsensitive(dbfPath);

  // An existing table is replaced only when nobody has it open (invariant 1).
  File existing;
  std::error_code ec;
  if (fs::exists(fsPath(dbfPath), ec)) {
    s = existing.open(dbfPath, File::Access::ReadWrite);
    if (!s.ok()) return s;
    s = existing.tryLock(kOpenModeByte, 1, true);
    if (!s.ok()) return s.is(Err::RecordLocked) ? Status(Err::FileInUse, "File is in use", dbfPath) : s;
  }

  RecordLayout layout = layoutFor(fields);
  const bool memo = anyMemo(layout);
  const std::string fptPath = companion(dbfPath, ".fpt");
  const std::string cdxPath = companion(dbfPath, ".cdx");
  if (memo) layout.memoPath = fptPath;
  std::uint8_t flags = static_cast<std::uint8_t>((memo ? kFlagMemo : 0) | (tags.empty() ? 0 : kFlagCdx));

  const std::string newDbf = dbfPath + ".new", newFpt = fptPath + ".new", newCdx = cdxPath + ".new";
  auto cleanup = [&] {
    unlinkQuiet(newDbf);
    unlinkQuiet(newFpt);
    unlinkQuiet(newCdx);
  };
  // The new DBF holds its open-mode byte locked exclusively until every
  // file is in place and the journal gone: the lock goes with the file
  // through its rename, so an open that finds the table while the memo or
  // index is still to come is told the file is in use, instead of taking
  // the journal for an interrupted rewrite and finishing it under our feet.
  File out;
  {
    s = out.open(newDbf, File::Access::CreateNew);
    if (!s.ok()) return s;
    s = out.tryLock(kOpenModeByte, 1, true);
    if (!s.ok()) {
      out.close();
      cleanup();
      return s;
    }
    std::string h = buildDbfHeader(layout, 0, flags);
    h.push_back(static_cast<char>(kEofMark));
    s = out.writeAt(0, h.data(), h.size());
    if (s.ok()) s = out.sync();
    if (!s.ok()) {
      out.close();
      cleanup();
      return s;
    }
  }
  if (memo) {
    s = MemoFile::create(newFpt);
    if (!s.ok()) {
      cleanup();
      return s;
    }
  }
  if (!tags.empty()) {
    std::unique_ptr<CompoundIndex> idx;
    s = CompoundIndex::create(newCdx, layout, tags, emptyWalk, &idx);
    idx.reset();
    if (!s.ok()) {
      cleanup();
      return s;
    }
  }
  std::vector<Replacement> steps;
  steps.push_back({newDbf, dbfPath});
  steps.push_back({memo ? newFpt : std::string(), fptPath});
  steps.push_back({tags.empty() ? std::string() : newCdx, cdxPath});
  s = commitReplacements(journalPathFor(dbfPath), steps);
  out.close();
  if (!s.ok()) cleanup();
  return s;
}

bool Table::beingReplaced(const std::string& dbfPath) {
  std::error_code ec;
  return fs::exists(fsPath(journalPathFor(dbfPath)), ec);
}

Status Table::open(const std::string& dbfPathIn, OpenMode mode, std::unique_ptr<Table>* out) {
  out->reset();
  std::string p = resolveCaseInsensitive(dbfPathIn);
  std::error_code ec;
  if (!fs::exists(fsPath(p), ec) && !hasExtension(dbfPathIn)) p = resolveCaseInsensitive(dbfPathIn + ".dbf");
  if (!fs::exists(fsPath(p), ec)) return Status(Err::FileNotFound, "File does not exist", dbfPathIn);
  auto impl = std::make_unique<Impl>();
  Status s = impl->openFiles(p, mode);
  if (!s.ok()) {
    impl->mode = OpenMode::ReadOnly;  // nothing may be written while failing
    return s;
  }
  std::unique_ptr<Table> t(new Table(std::move(impl)));
  s = t->goTop();
  if (!s.ok()) {
    t->impl_->mode = OpenMode::ReadOnly;
    return s;
  }
  *out = std::move(t);
  return Status::OK();
}

const std::string& Table::path() const { return impl_->path; }
OpenMode Table::mode() const { return impl_->mode; }
const std::vector<FieldDef>& Table::fields() const { return impl_->hdr.layout.fields; }
int Table::fieldIndex(std::string_view name) const { return impl_->fieldIndex(name); }
std::uint8_t Table::codePage() const { return impl_->hdr.codePage; }
std::vector<TagDef> Table::tags() const { return impl_->cdx ? impl_->cdx->tags() : std::vector<TagDef>{}; }
const Status& Table::lastError() const { return impl_->last; }
const std::vector<std::string>& Table::warnings() const { return impl_->warnings; }
const std::vector<std::string>& Table::otherIndexFiles() const { return impl_->otherIndexes; }
bool Table::readOnlyForOtherIndexesOnly() const { return impl_->otherIndexesOnly; }

std::string Table::repairNote() const {
  std::string out;
  for (const std::string& r : impl_->repairs) out += (out.empty() ? "" : "; ") + r;
  return out;
}
bool Table::interruptedChange() const { return impl_->interrupted; }

std::uint32_t Table::recordCount() const {
  // A count that cannot be re-read stays the last one known; the next move
  // reports the failure.
  (void)impl_->refreshCount();
  return impl_->count;
}

std::uint32_t Table::liveCount() {
  Impl& d = *impl_;
  Status s = d.commit();
  if (!d.shared() && d.deletedCount >= 0) return d.count - static_cast<std::uint32_t>(d.deletedCount);
  std::uint32_t dead = 0;
  s = d.walk([&](std::uint32_t, const std::uint8_t* r) {
    if (r[0] == '*') ++dead;
    return Status::OK();
  });
  d.last = s;
  if (!s.ok()) return 0;
  if (!d.shared()) d.deletedCount = dead;
  return d.count - dead;
}

// The first (dir 1) or last (dir -1) live record in the current order; eof
// (and bof) when there is none.
static Status goEnd(Table::Impl& d, int dir) {
  Status s = d.commit();
  if (s.ok()) s = d.refreshCount();
  if (!s.ok()) return s;
  if (d.tag < 0) {
    std::uint32_t n = 0;
    if (d.count) s = d.nextLiveInOrder(dir > 0 ? 1 : d.count, dir, &n);
    if (!s.ok()) return s;
    if (n) return d.load(n, true);
  } else {
    s = d.syncIndex();
    if (!s.ok()) return s;
    if (!d.cur) d.cur = d.cdx->cursor(d.tag);
    s = dir > 0 ? d.cur->first() : d.cur->last();
    if (s.ok()) s = d.cursorSkipDeleted(dir);
    if (!s.ok()) return s;
    if (d.cur->valid()) {
      s = d.load(d.cur->recno(), true);
      d.curAt = true;
      return s;
    }
  }
  d.setEof();
  d.atBof = true;
  return Status::OK();
}

// A move that failed after the pending change was written (a damaged index,
// a read error) leaves the table at an end, eof and bof, so that no
// `while (!eof())` loop runs on; a change that could not be written keeps
// the pointer where it was.
static Status endOnFailure(Table::Impl& d, Status s) {
  if (!s.ok() && !d.dirty) {
    d.setEof();
    d.atBof = true;
  }
  return s;
}

Status Table::goTop() { return endOnFailure(*impl_, goEnd(*impl_, 1)); }

Status Table::goBottom() { return endOnFailure(*impl_, goEnd(*impl_, -1)); }

static Status skipBy(Table::Impl& d, std::int64_t n);

Status Table::skip(std::int64_t n) {
  Impl& d = *impl_;
  Status s = skipBy(d, n);
  // Moving off either end is reported but is no failed move.
  if (s.is(Err::EndOfFile) || s.is(Err::BeginningOfFile)) return s;
  return endOnFailure(d, s);
}

static Status skipBy(Table::Impl& d, std::int64_t n) {
  Status s = d.commit();
  if (!s.ok()) return s;
  if (n == 0) {
    if (d.atEof) return Status::OK();
    return d.load(d.recno);
  }
  const int dir = n > 0 ? 1 : -1;
  if (dir > 0 && d.atEof) return Status(Err::EndOfFile, "End of file encountered", d.path);
  if (dir < 0 && d.atBof) return Status(Err::BeginningOfFile, "Beginning of file encountered", d.path);
  std::uint64_t steps = n > 0 ? static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(-(n + 1)) + 1;
  for (std::uint64_t i = 0; i < steps; ++i) {
    bool moved = false;
    if (d.tag >= 0) {
      s = d.stepTag(dir, &moved);
      if (!s.ok()) return s;
    } else {
      std::uint32_t next = 0;
      if (d.atEof) {
        s = d.refreshCount();
        if (s.ok() && d.count) s = d.nextLiveInOrder(d.count, -1, &next);
      } else if (dir > 0) {
        if (d.recno >= d.count) s = d.refreshCount();
        if (s.ok() && d.recno < d.count) s = d.nextLiveInOrder(d.recno + 1, 1, &next);
      } else if (d.recno > 1) {
        s = d.nextLiveInOrder(d.recno - 1, -1, &next);
      }
      if (!s.ok()) return s;
      if (next) {
        s = d.load(next, true);
        if (!s.ok()) return s;
        moved = true;
      }
    }
    if (!moved) {
      if (dir > 0) {
        d.setEof();
      } else {
        // Before the first record: BOF, standing on the first live record.
        bool wasEof = d.atEof;
        d.atBof = true;
        if (wasEof) return Status::OK();  // no live record at all
        if (d.recno >= 1 && d.recno <= d.count) {
          s = d.load(d.recno);
          d.atBof = true;
        }
        return s;
      }
      return Status::OK();
    }
  }
  return Status::OK();
}

Status Table::go(std::uint32_t n) {
  Impl& d = *impl_;
  Status s = d.commit();
  // Records are never removed while the table is open shared (invariant 5):
  // only a record past the ones we know of needs a fresh count.
  if (s.ok() && n > d.count) s = d.refreshCount();
  if (!s.ok()) return s;
  if (n < 1 || n > d.count)
    return Status(Err::RecordOutOfRange, "Record is out of range", d.path, static_cast<std::int64_t>(n));
  return d.load(n);
}

Status Table::goEof() {
  Impl& d = *impl_;
  Status s = d.commit();
  if (!s.ok()) return s;
  // A count that cannot be re-read is reported; the pointer is at eof of
  // the last count known all the same.
  s = d.refreshCount();
  d.setEof();
  return s;
}

bool Table::bof() const { return impl_->atBof; }
bool Table::eof() const { return impl_->atEof; }
std::uint32_t Table::recno() const { return impl_->atEof ? impl_->count + 1 : impl_->recno; }
bool Table::deleted() const {
  // A record that cannot be re-read answers from the copy in memory.
  (void)impl_->freshen();
  return !impl_->atEof && impl_->rec[0] == '*';
}

Status Table::setOrder(std::string_view tag) {
  Impl& d = *impl_;
  Status s = d.commit();
  if (!s.ok()) return s;
  if (tag.empty()) {
    d.tag = -1;
    d.cur.reset();
    return Status::OK();
  }
  int t = d.cdx ? d.cdx->tagIndex(tag) : -1;
  if (t < 0 && !d.cdx && (d.hdr.flags & kFlagCdx))
    return Status(Err::TagNotFound,
                  "Index tag " + std::string(tag) + " is unavailable: the structural index file is missing",
                  d.path);
  if (t < 0) return Status(Err::TagNotFound, "Index tag is not found: " + std::string(tag), d.path);
  s = d.syncIndex();
  if (!s.ok()) return s;
  d.tag = t;
  d.cur = d.cdx->cursor(t);
  d.curAt = false;
  return Status::OK();
}

std::string Table::order() const {
  const Impl& d = *impl_;
  if (d.tag < 0 || !d.cdx) return {};
  auto tags = d.cdx->tags();
  return d.tag < static_cast<int>(tags.size()) ? upper(tags[d.tag].name) : std::string();
}

bool Table::seek(const Value& key, bool soft) {
  Impl& d = *impl_;
  d.last = d.commit();
  if (d.last.ok()) d.last = d.refreshCount();
  if (!d.last.ok()) return false;
  if (d.tag < 0) {
    d.last = Status(Err::NoIndexOrder, "Table has no index order set", d.path);
    return false;
  }
  d.last = d.syncIndex();
  if (!d.last.ok()) return false;
  if (!d.cur) d.cur = d.cdx->cursor(d.tag);
  std::string k = d.cdx->seekKey(d.tag, key);
  bool exact = false;
  Status s = d.cur->seek(k, &exact);
  if (s.ok()) s = d.cursorSkipDeleted(1);
  if (!s.ok()) {
    d.last = s;
    d.setEof();
    return false;
  }
  if (d.cur->valid()) {
    const std::string& got = d.cur->key();
    bool found = got.size() >= k.size() && got.compare(0, k.size(), k) == 0;
    if (found || soft) {
      d.last = d.load(d.cur->recno(), true);
      d.curAt = true;
      return found && d.last.ok();
    }
  }
  d.setEof();
  return false;
}

// ---- Reading ---------------------------------------------------------------

Value Table::get(int field) const {
  Impl& d = *impl_;
  if (field < 0 || static_cast<std::size_t>(field) >= d.hdr.layout.fields.size()) {
    d.last = Status(Err::FieldNotFound, "Field is not found", d.path);
    return {};
  }
  d.last = d.freshen();
  const FieldDef& f = d.hdr.layout.fields[field];
  if (d.hdr.layout.isNull(field, d.rec.data())) return nullValue(f);
  if (isMemoField(f)) {
    std::string text;
    d.last = d.memoText(field, d.rec.data(), &text);
    return text;
  }
  return decodeField(d.hdr.layout, field, d.rec.data());
}

bool Table::isNull(std::string_view field) const {
  const int i = impl_->fieldIndex(field);
  if (i < 0) return false;
  impl_->last = impl_->freshen();
  return impl_->hdr.layout.isNull(i, impl_->rec.data());
}

Value Table::get(std::string_view field) const {
  int i = impl_->fieldIndex(field);
  if (i < 0) {
    impl_->last = Status(Err::FieldNotFound, "Field is not found: " + std::string(field), impl_->path);
    return {};
  }
  return get(i);
}

std::string Table::getString(std::string_view field) const {
  int i = impl_->fieldIndex(field);
  Value v = get(field);
  if (i < 0) return {};
  return fieldString(impl_->hdr.layout, i, v, impl_->rec.data());
}

std::string Table::trimmed(std::string_view field) const { return trimTrailing(getString(field)); }

double Table::getNumber(std::string_view field) const { return valueNumber(get(field)); }

bool Table::getBool(std::string_view field) const { return valueBool(get(field)); }

std::string Table::getMemo(std::string_view field) const {
  std::string out;
  // getMemo() is the blank-on-error reader; readMemo() and lastError() give the reason.
  (void)readMemo(field, &out);
  return out;
}

Status Table::readMemo(std::string_view field, std::string* out) const {
  Impl& d = *impl_;
  out->clear();
  int i = d.fieldIndex(field);
  if (i < 0) return d.last = Status(Err::FieldNotFound, "Field is not found: " + std::string(field), d.path);
  if (!isMemoField(d.hdr.layout.fields[i]))
    return d.last = Status(Err::InvalidArgument, "Field " + d.hdr.layout.fields[i].name + " is not a memo", d.path);
  d.last = d.freshen();
  if (!d.last.ok()) return d.last;
  return d.last = d.memoText(i, d.rec.data(), out);
}

// ---- Changing records ------------------------------------------------------

Status Table::Impl::checkAppended(std::uint32_t recno, const std::uint8_t* record) {
  if (!cdx || !cdx->hasCandidateTags()) return Status::OK();
  // Every record's keys must be in the index to be compared with.
  Status s = unindexedFrom != 0 ? syncIndex() : Status::OK();
  if (!s.ok()) return s;
  return cdx->checkCandidates(recno, nullptr, record);
}

Status Table::appendBlank() {
  Impl& d = *impl_;
  if (!d.writable()) return Status(Err::ReadOnly, "Table is read-only", d.path);
  Status s = d.commit();
  if (s.ok() && !d.writer.busy()) s = d.mark();
  if (!s.ok()) return s;
  if (d.count >= kMaxLockedRecords) return Status(Err::InvalidArgument, "Too many records", d.path);
  if (!d.shared()) {
    if (d.appendBuf.size() >= kAppendLimit) {
      s = d.flushAppend();
      if (!s.ok()) return d.dropUnwritten(s);
    }
    const std::uint32_t n = d.count + 1;
    // Autoincrement values come from the header as we hold it; the next
    // values reach the file before the count that makes the record part of
    // the table. The record is appended with its values, unless a candidate
    // key refuses it: then nothing is taken.
    std::vector<std::uint8_t> fresh(d.blank);
    std::string header;
    if (d.hasAutoIncrement) {
      header = d.rawHeader;
      d.autoIncrement(reinterpret_cast<std::uint8_t*>(header.data()), fresh.data());
    }
    s = d.checkAppended(n, fresh.data());
    if (!s.ok()) return s;
    if (d.hasAutoIncrement) d.rawHeader.swap(header);
    if (d.appendBuf.empty()) d.appendFirst = n;
    assert(d.appendFirst + d.appendBuf.size() / d.hdr.layout.recordLength == n);
    d.appendBuf.insert(d.appendBuf.end(), fresh.begin(), fresh.end());
    d.count = n;
    d.countDirty = true;
    d.recno = n;
    d.rec = d.orig = fresh;
    d.atBof = d.atEof = false;
    d.isNew = true;
    d.dirty = true;
    d.curAt = false;
    return Status::OK();
  }
  // Invariant 4.
  s = d.dbf.lock(kHeaderLockByte, 1, true, kHeaderLockRetry);
  if (!s.ok()) return Status(Err::TableLocked, "File is in use by another user", d.path);
  std::uint8_t h[4];
  s = d.dbf.readAt(4, h, 4);
  std::uint32_t n = rd32le(h) + 1;
  if (s.ok() && !d.tableLocked) {
    s = d.dbf.tryLock(recordLockByte(n), 1, true);
    if (!s.ok() && s.is(Err::RecordLocked)) s = Status(Err::TableLocked, "File is in use by another user", d.path);
  }
  const bool numberLocked = s.ok() && !d.tableLocked;
  // Autoincrement values: the next ones as the file holds them, read under
  // the header lock, written back after the record and before the count
  // (a crash between leaves a value unused, never one given twice).
  std::vector<std::uint8_t> buf(d.blank);
  std::string descriptors;
  if (s.ok() && d.hasAutoIncrement) {
    descriptors.assign(d.rawHeader, 0, 32 + 32 * d.hdr.layout.fields.size());
    s = d.dbf.readAt(0, descriptors.data(), descriptors.size());
    if (s.ok()) d.autoIncrement(reinterpret_cast<std::uint8_t*>(descriptors.data()), buf.data());
  }
  // Refused by a candidate key (or failing before the record is written),
  // the record is not written and no value is taken; nothing is left to
  // undo but the lock on its number. Under candidate tags the blank
  // record's keys go in at once, under the index's write lock taken for
  // the check, so that no other writer can take them in between
  // (invariant 13).
  IndexHold hold;
  const bool candidates = d.cdx && d.cdx->hasCandidateTags();
  if (s.ok() && candidates) s = hold.take(*d.cdx);
  if (s.ok()) s = d.checkAppended(n, buf.data());
  const bool writing = s.ok();
  if (writing) {
    buf.push_back(kEofMark);
    s = d.dbf.writeAt(d.offsetOf(n), buf.data(), buf.size());
    buf.pop_back();
    if (s.ok() && d.hasAutoIncrement) s = d.writeAutoIncrement(reinterpret_cast<const std::uint8_t*>(descriptors.data()));
    // Nobody else appends while we hold the header lock, so what got
    // written of the record is ours to take back.
    if (!s.ok()) d.trimAfter(n - 1);
    if (s.ok()) {
      std::uint8_t hh[7];
      headerDate(hh);
      wr32le(hh + 3, n);
      s = d.dbf.writeAt(1, hh, 7);
      if (!s.ok()) {
        // The count may be half written: it goes back to what it was.
        wr32le(h, n - 1);
        // Best effort: the first failure is the one reported.
        (void)d.dbf.writeAt(4, h, 4);
        d.trimAfter(n - 1);
      }
    }
  }
  // Releasing a byte range of an open descriptor cannot fail in a way we could mend.
  if (!s.ok() && numberLocked) (void)d.dbf.unlock(recordLockByte(n), 1);
  (void)d.dbf.unlock(kHeaderLockByte, 1);
  if (!writing) d.settled();
  if (!s.ok()) return s;
  d.locks.insert(n);
  d.count = n;
  d.recno = n;
  d.rec = d.orig = buf;
  d.atBof = d.atEof = false;
  d.dirty = false;
  d.curAt = false;
  if (candidates) {
    s = d.cdx->insert(n, buf.data());
    // A counted record without (all of) its keys: the next open rebuilds them.
    if (s.ok()) d.settled();
    else d.writeFailed = true;
    return s;
  }
  // Its keys go in at its commit, with the values it is given: the mark
  // stays up until then (invariant 4).
  if (d.cdx) d.keysPending = n;
  else d.settled();
  return s;
}

Status Table::replace(int field, const Value& v) {
  Impl& d = *impl_;
  Status s = d.requireWritableRecord();
  // Exclusive mode buffers, and writes when a buffer fills, so the change is
  // under way from here; in Shared mode nothing reaches the files before
  // the commit but memos in fresh blocks, which no record points at.
  if (s.ok() && !d.shared() && !d.writer.busy()) s = d.mark();
  if (!s.ok()) return s;
  if (field < 0 || static_cast<std::size_t>(field) >= d.hdr.layout.fields.size())
    return Status(Err::FieldNotFound, "Field is not found", d.path);
  const FieldDef& f = d.hdr.layout.fields[field];
  const RecordLayout& L = d.hdr.layout;
  if ((f.flags & kFieldAutoIncrement) && f.type == FieldType::Integer)
    return Status(Err::ReadOnly, "Field " + f.name + " is read-only: its values are given by the table", d.path);
  // A null field stays null while what is written leaves its bytes as they
  // are (the empty value it shows); anything else makes it a value.
  const bool wasNull = L.isNull(field, d.rec.data());
  const std::string before(reinterpret_cast<const char*>(d.rec.data()) + L.offsets[field], f.length);
  // A candidate tag refuses a key another record has: the check needs
  // every record's keys in the index, and the record as it was.
  const bool candidates = d.cdx && f.type != FieldType::Memo && d.cdx->hasCandidateTags();
  std::vector<std::uint8_t> unchanged;
  if (candidates) {
    if (d.unindexedFrom != 0) s = d.syncIndex();
    if (!s.ok()) return s;
    unchanged = d.rec;
  }
  if (f.type == FieldType::Memo) {
    const std::string* text = std::get_if<std::string>(&v);
    if (!text && !std::holds_alternative<std::monostate>(v))
      return Status(Err::InvalidArgument, "Data type mismatch for field " + f.name, d.path);
    static const std::string none;
    std::uint32_t oldBlock = d.memoBlock(field, d.rec.data());
    // Invariant 6: until the commit, the record on disk (and, in Shared
    // mode, its readers) still use the blocks it points at, and a crash or a
    // failed commit must leave them whole, so they are never written over.
    // Blocks this record got since its last commit belong to nobody else.
    if (oldBlock != 0 && oldBlock == d.memoBlock(field, d.orig.data())) oldBlock = 0;
    std::uint32_t block = 0;
    if (!d.hasMemo) return Status(Err::MemoDamaged, "Memo file is missing", d.path);
    // Taking fresh blocks in Shared mode writes the blocks, then the memo
    // file's next-free pointer: a crash between leaves text past the pointer.
    const bool reserving = d.shared() && !d.writer.busy() && !d.memo.fitsReservation(text ? text->size() : 0);
    if (reserving) s = d.mark();
    if (s.ok()) s = d.memo.write(oldBlock, text ? *text : none, &block);
    if (s.ok() && reserving) d.settled();
    if (!s.ok()) {
      d.changeFailed = true;
      return s;
    }
    s = encodeField(d.hdr.layout, field, static_cast<std::int32_t>(block), d.rec.data());
  } else {
    s = encodeField(d.hdr.layout, field, v, d.rec.data());
  }
  if (!s.ok()) {
    // The change is now missing a value the caller meant it to have.
    d.changeFailed = true;
    return Status(s.code(), s.message(), d.path);
  }
  if (wasNull && before.compare(0, f.length, reinterpret_cast<const char*>(d.rec.data()) + L.offsets[field],
                                f.length) != 0)
    L.setNull(field, d.rec.data(), false);
  if (candidates) {
    s = d.cdx->checkCandidates(d.recno, unchanged.data(), d.rec.data());
    if (!s.ok()) {
      d.rec = unchanged;
      return s;
    }
  }
  // Written when the lock is released or the pointer moves (invariant 3).
  d.dirty = true;
  return Status::OK();
}

Status Table::replace(std::string_view field, const Value& v) {
  int i = impl_->fieldIndex(field);
  if (i < 0) return Status(Err::FieldNotFound, "Field is not found: " + std::string(field), impl_->path);
  return replace(i, v);
}

// DELETE and RECALL: the current record's deletion mark ('*' or ' ').
static Status setDeletionMark(Table::Impl& d, char mark) {
  Status s = d.requireWritableRecord();
  // Exclusive mode buffers, and writes when a buffer fills, so the change is
  // under way from here; in Shared mode nothing reaches the files before
  // the commit but memos in fresh blocks, which no record points at.
  if (s.ok() && !d.shared() && !d.writer.busy()) s = d.mark();
  if (!s.ok()) return s;
  d.rec[0] = static_cast<std::uint8_t>(mark);
  d.dirty = true;
  return Status::OK();
}

Status Table::markDeleted() { return setDeletionMark(*impl_, '*'); }

Status Table::recall() { return setDeletionMark(*impl_, ' '); }

Status Table::flush() { return impl_->flushAll(); }

Status Table::sync() {
  Impl& d = *impl_;
  // Invariant 12: memos, intent, records; the index is not synced.
  d.durableCommit = true;
  Status s = d.flushAll();
  d.durableCommit = false;
  if (!s.ok() || !d.writable()) return s;
  if (d.hasMemo) s = d.memo.syncIfWritten();
  if (s.ok()) s = d.dbf.syncIfWritten();
  // Once the record is on the disk its intent must not outlive it: another
  // writer may change the record next. Best effort (the next intent
  // overwrites it anyway).
  if (s.ok() && d.intentUp && d.writer.dropIntent().ok()) d.intentUp = false;
  return s;
}

void Table::discard() { impl_->dropChange(); }

void Table::Impl::dropChange() {
  changeFailed = false;
  if (!dirty) return;
  // Memo texts written for the change stay where no record points at them
  // (invariant 6): dead space until pack.
  rec = orig;
  // An appended record not yet written must still reach the file as a blank
  // (it is counted, and its keys are added with the other appended ones).
  if (!isNew) dirty = false;
}

// ---- Whole-table operations ------------------------------------------------

Status Table::Impl::reopenAfterReplace(File&& newDbf) {
  ++generation;
  cur.reset();
  cdx.reset();
  memo.close();
  dbf = std::move(newDbf);
  DbfHeader h;
  Status s = readDbfHeader(dbf, &h);
  if (!s.ok()) return s;
  // The same fields (pack, reindex): the container's names hold.
  if (h.layout.fields.size() == hdr.layout.fields.size()) h.layout.longNames = hdr.layout.longNames;
  hdr = std::move(h);
  rawHeader.resize(hdr.headerLength);
  s = dbf.readAt(0, rawHeader.data(), rawHeader.size());
  if (!s.ok()) return s;
  count = fileCount = hdr.recordCount;
  appendBuf.clear();
  window.clear();
  winCount = 0;
  countDirty = dateDirty = false;
  dirty = isNew = false;
  unindexedFrom = 0;
  locks.clear();
  tableLocked = false;
  hasMemo = (hdr.flags & kFlagMemo) || anyMemo(hdr.layout);
  if (hasMemo) {
    if (fptPath.empty()) fptPath = companion(path, ".fpt");
    s = memo.open(fptPath, writable(), shared());
    if (!s.ok()) return s;
    hdr.layout.memoPath = fptPath;
  }
  if (hdr.flags & kFlagCdx) {
    s = CompoundIndex::open(cdxPath, hdr.layout, mode, &cdx);
    if (!s.ok()) return s;
  }
  buildNameIndex();
  blank = blankRecord(hdr.layout);
  rec = orig = blank;
  atEof = true;
  recno = count + 1;
  return Status::OK();
}

namespace {
// Writes records sequentially into a new DBF file with a large buffer.
class DbfAppender {
 public:
  DbfAppender(File* f, std::uint64_t start, std::uint16_t rl) : f_(f), off_(start), rl_(rl) {}
  Status add(const std::uint8_t* r) {
    buf_.insert(buf_.end(), r, r + rl_);
    ++n_;
    if (buf_.size() >= kAppendLimit) return drain();
    return Status::OK();
  }
  Status finish() {
    buf_.push_back(kEofMark);
    return drain();
  }
  std::uint32_t count() const { return n_; }

 private:
  Status drain() {
    Status s = f_->writeAt(off_, buf_.data(), buf_.size());
    off_ += buf_.size();
    buf_.clear();
    return s;
  }
  File* f_;
  std::uint64_t off_;
  std::uint16_t rl_;
  std::uint32_t n_ = 0;
  std::vector<std::uint8_t> buf_;
};
}  // namespace

Status Table::Impl::rewrite(bool keepNone, const Table::Progress& progress) {
  constexpr std::uint32_t kProgressEvery = 4096;
  Status s = mark();
  if (s.ok()) s = flushData();
  // The intent names records by number: not after the files are replaced.
  if (s.ok()) s = clearIntent();
  if (!s.ok()) return s;
  const std::string newDbf = path + ".new";
  const std::string newFpt = hasMemo ? fptPath + ".new" : std::string();
  const std::string newCdx = cdx ? cdxPath + ".new" : std::string();
  auto cleanup = [&] {
    unlinkQuiet(newDbf);
    unlinkQuiet(newFpt);
    unlinkQuiet(newCdx);
  };
  File out;
  s = out.open(newDbf, File::Access::CreateNew);
  if (!s.ok()) return s;
  MemoFile newMemo;
  if (hasMemo) {
    s = MemoFile::create(newFpt, memo.blockSize());
    if (s.ok()) s = newMemo.open(newFpt, true, false);
  }
  std::vector<int> memoFields;
  for (std::size_t i = 0; i < hdr.layout.fields.size(); ++i)
    if (isMemoField(hdr.layout.fields[i])) memoFields.push_back(static_cast<int>(i));
  DbfAppender app(&out, hdr.headerLength, hdr.layout.recordLength);
  if (s.ok() && !keepNone) {
    std::vector<std::uint8_t> copy(hdr.layout.recordLength);
    std::string text;
    s = walkDbfFile(dbf, hdr.headerLength, hdr.layout.recordLength, 1, count,
                    [&](std::uint32_t recno, const std::uint8_t* r) -> Status {
                      if (progress && recno % kProgressEvery == 0) progress(0, recno, count);
                      if (r[0] == '*') return Status::OK();
                      std::memcpy(copy.data(), r, copy.size());
                      for (int f : memoFields) {
                        Status m = memoText(f, r, &text);
                        if (!m.ok()) return m;
                        std::uint32_t b = 0;
                        m = newMemo.write(0, text, &b);
                        if (!m.ok()) return m;
                        // A block number always fits the memo field.
                        (void)encodeField(hdr.layout, f, static_cast<std::int32_t>(b), copy.data());
                      }
                      return app.add(copy.data());
                    });
  }
  if (s.ok()) s = app.finish();
  if (s.ok() && progress) progress(0, count, count);
  if (s.ok()) {
    std::string h = rawHeader;
    auto* p = reinterpret_cast<std::uint8_t*>(h.data());
    headerDate(p + 1);
    wr32le(p + 4, app.count());
    s = out.writeAt(0, h.data(), h.size());
  }
  if (s.ok()) s = out.sync();
  if (s.ok() && hasMemo) s = newMemo.flush();
  if (s.ok() && hasMemo) s = newMemo.sync();
  newMemo.close();
  if (s.ok() && cdx) {
    std::vector<TagDef> tagDefs = cdx->tags();
    std::uint32_t n = app.count();
    std::uint64_t hl = hdr.headerLength;
    std::uint16_t rl = hdr.layout.recordLength;
    int walk = 0;  // one walk over the records for each tag
    RecordWalker w = [&](const RawCallback& cb) {
      if (!progress) return walkDbfFile(out, hl, rl, 1, n, cb);
      const int k = ++walk;
      const Status walked = walkDbfFile(out, hl, rl, 1, n, [&](std::uint32_t recno, const std::uint8_t* r) {
        if (recno % kProgressEvery == 0) progress(k, recno, n);
        return cb(recno, r);
      });
      if (walked.ok()) progress(k, n, n);
      return walked;
    };
    std::unique_ptr<CompoundIndex> idx;
    s = CompoundIndex::create(newCdx, hdr.layout, tagDefs, w, &idx, cdx.get());
  }
  if (s.ok()) s = out.tryLock(kOpenModeByte, 1, true);
  if (!s.ok()) {
    out.close();
    cleanup();
    return s;
  }
  std::vector<Replacement> steps{{newDbf, path}};
  if (hasMemo) steps.push_back({newFpt, fptPath});
  if (cdx) steps.push_back({newCdx, cdxPath});
  s = commitReplacements(journalPathFor(path), steps);
  if (!s.ok()) {
    out.close();
    cleanup();
    return s;
  }
  std::string order = tag >= 0 ? upper(cdx->tags()[tag].name) : std::string();
  s = reopenAfterReplace(std::move(out));
  if (!s.ok()) return s;
  deletedCount = 0;
  unindexedFrom = 0;
  tag = order.empty() || !cdx ? -1 : cdx->tagIndex(order);
  settled();
  return Status::OK();
}

Status Table::pack() { return pack(Progress()); }

Status Table::pack(const Progress& progress) {
  Status s = impl_->requireExclusive("pack it");
  if (!s.ok()) return s;
  s = impl_->rewrite(false, progress);
  if (!s.ok()) return s;
  return goTop();
}

Status Table::zap() {
  Status s = impl_->requireExclusive("zap it");
  if (!s.ok()) return s;
  s = impl_->rewrite(true);
  if (!s.ok()) return s;
  return goTop();
}

Status Table::addTag(const TagDef& tag) {
  Impl& d = *impl_;
  Status s = d.requireExclusive("build an index tag");
  if (!s.ok()) return s;
  s = normaliseTags({tag});
  if (!s.ok()) return s;
  s = d.flushAll();
  if (s.ok()) s = d.mark();
  if (!s.ok()) return s;
  std::string order = this->order();
  if (d.cdx) {
    if (d.cdx->tagIndex(tag.name) >= 0) return Status(Err::TagExists, "Tag " + upper(tag.name) + " already exists", d.path);
    d.cur.reset();
    s = d.cdx->addTag(tag, d.walker());
  } else {
    const std::string newCdx = d.cdxPath + ".new";
    std::unique_ptr<CompoundIndex> idx;
    s = CompoundIndex::create(newCdx, d.hdr.layout, {tag}, d.walker(), &idx);
    idx.reset();
    if (s.ok()) s = commitReplacements(journalPathFor(d.path), {{newCdx, d.cdxPath}});
    if (!s.ok()) {
      unlinkQuiet(newCdx);
      return s;
    }
    d.hdr.flags |= kFlagCdx;
    s = d.writeHeaderFlags();
    if (s.ok()) s = CompoundIndex::open(d.cdxPath, d.hdr.layout, d.mode, &d.cdx);
  }
  d.tag = order.empty() || !d.cdx ? -1 : d.cdx->tagIndex(order);
  ++d.generation;  // tag numbers may have moved
  d.cur.reset();
  d.curAt = false;
  if (s.ok()) d.settled();
  return s;
}

Status Table::deleteTag(std::string_view name) {
  Impl& d = *impl_;
  Status s = d.requireExclusive("delete an index tag");
  if (!s.ok()) return s;
  if (!d.cdx || d.cdx->tagIndex(name) < 0)
    return Status(Err::TagNotFound, "Index tag is not found: " + std::string(name), d.path);
  s = d.flushAll();
  if (s.ok()) s = d.mark();
  if (!s.ok()) return s;
  std::string order = this->order();
  if (upper(name) == order) order.clear();
  d.cur.reset();
  s = d.cdx->deleteTag(name);
  if (!s.ok()) return s;
  if (d.cdx->tags().empty()) {
    // FoxPro drops an empty structural index altogether.
    d.cdx.reset();
    d.hdr.flags &= static_cast<std::uint8_t>(~kFlagCdx);
    s = d.writeHeaderFlags();
    if (s.ok()) unlinkQuiet(d.cdxPath);
  }
  d.tag = order.empty() || !d.cdx ? -1 : d.cdx->tagIndex(order);
  ++d.generation;  // tag numbers may have moved
  d.curAt = false;
  if (s.ok()) d.settled();
  return s;
}

Status Table::reindex() {
  Impl& d = *impl_;
  Status s = d.requireExclusive("reindex it");
  if (!s.ok()) return s;
  s = d.flushAll();
  if (!s.ok() || !d.cdx) return s;
  s = d.mark();
  if (!s.ok()) return s;
  d.cur.reset();
  d.curAt = false;
  s = d.cdx->rebuild(d.walker());
  if (s.ok()) d.settled();
  return s;
}

Status Table::addField(const FieldDef& fieldIn) {
  Impl& d = *impl_;
  Status s = d.requireExclusive("change its structure");
  if (!s.ok()) return s;
  std::vector<FieldDef> one{fieldIn};
  s = normaliseFields(&one);
  if (!s.ok()) return s;
  const FieldDef& nf = one[0];
  // The container lists a table's fields; it is not changed here.
  if (!d.hdr.backlink.empty())
    return Status(Err::InvalidArgument,
                  "Fields cannot be added here to a table of a database container (" + d.hdr.backlink + ")", d.path);
  if (d.fieldIndex(nf.name) >= 0) return Status(Err::FieldExists, "Field " + nf.name + " already exists", d.path);
  if (d.hdr.layout.fields.size() >= 255) return Status(Err::InvalidArgument, "Too many fields", d.path);
  if (std::size_t(d.hdr.layout.recordLength) + nf.length > 65500)
    return Status(Err::InvalidArgument, "Record is too long", d.path);
  s = d.flushAll();
  if (s.ok()) s = d.mark();
  if (s.ok()) s = d.clearIntent();  // record numbers stay, the layout does not
  if (!s.ok()) return s;
  const std::uint32_t keep = d.atEof ? 0 : d.recno;

  std::vector<FieldDef> fields = d.hdr.layout.fields;
  fields.push_back(nf);
  RecordLayout L = layoutFor(fields);
  const bool needMemo = nf.type == FieldType::Memo && !d.hasMemo;
  std::uint8_t flags = d.hdr.flags;
  if (nf.type == FieldType::Memo) flags |= kFlagMemo;
  std::string hdrBytes = buildDbfHeader(L, d.count, flags, d.hdr.codePage);
  // Keep the version of a foreign file only when it is one we write.
  const std::string newDbf = d.path + ".new";
  const std::string fpt = d.hasMemo ? d.fptPath : companion(d.path, ".fpt");
  const std::string newFpt = needMemo ? fpt + ".new" : std::string();
  auto cleanup = [&] {
    unlinkQuiet(newDbf);
    unlinkQuiet(newFpt);
  };
  File out;
  s = out.open(newDbf, File::Access::CreateNew);
  if (!s.ok()) return s;
  s = out.writeAt(0, hdrBytes.data(), hdrBytes.size());
  DbfAppender app(&out, hdrBytes.size(), L.recordLength);
  std::vector<std::uint8_t> blankNew = blankRecord(L);
  const std::uint16_t oldLen = d.hdr.layout.recordLength;
  if (s.ok())
    s = walkDbfFile(d.dbf, d.hdr.headerLength, oldLen, 1, d.count,
                    [&](std::uint32_t, const std::uint8_t* r) {
                      std::memcpy(blankNew.data(), r, oldLen);
                      return app.add(blankNew.data());
                    });
  if (s.ok()) s = app.finish();
  if (s.ok()) s = out.sync();
  if (s.ok() && needMemo) s = MemoFile::create(newFpt);
  if (s.ok()) s = out.tryLock(kOpenModeByte, 1, true);
  if (!s.ok()) {
    out.close();
    cleanup();
    return s;
  }
  std::vector<Replacement> steps{{newDbf, d.path}};
  if (needMemo) steps.push_back({newFpt, fpt});
  s = commitReplacements(journalPathFor(d.path), steps);
  if (!s.ok()) {
    out.close();
    cleanup();
    return s;
  }
  d.fptPath = fpt;
  std::string order = this->order();
  s = d.reopenAfterReplace(std::move(out));
  if (!s.ok()) return s;
  d.settled();
  d.tag = order.empty() || !d.cdx ? -1 : d.cdx->tagIndex(order);
  if (keep) return go(keep);
  return goTop();
}

// ---- Locks ---------------------------------------------------------------

Status Table::lockRecord(std::uint32_t n, double retrySeconds) {
  Impl& d = *impl_;
  // Records are never removed while the table is open shared, so only a
  // record past the ones we know of needs a fresh count.
  Status s = n > d.count ? d.refreshCount() : Status::OK();
  if (!s.ok()) return s;
  if (n < 1 || n > d.count)
    return Status(Err::RecordOutOfRange, "Record is out of range", d.path, static_cast<std::int64_t>(n));
  if (d.locks.count(n)) return Status::OK();
  if (d.tableLocked) {
    // Nobody could change it since the table lock was taken, and the
    // current record may hold changes not yet written.
    d.locks.insert(n);
    return Status::OK();
  }
  if (d.shared()) {
    s = d.dbf.lock(recordLockByte(n), 1, true, retrySeconds);
    if (!s.ok()) {
      if (s.is(Err::RecordLocked))
        return Status(Err::RecordLocked, "Record is in use by another user", d.path, static_cast<std::int64_t>(n));
      return s;
    }
  }
  d.locks.insert(n);
  // What we read before holding the lock may be stale.
  if (d.shared() && !d.atEof && d.recno == n) {
    s = d.dbf.readAt(d.offsetOf(n), d.rec.data(), d.rec.size());
    if (s.ok()) d.orig = d.rec;
  }
  return s;
}

Status Table::unlockRecord(std::uint32_t n) {
  Impl& d = *impl_;
  if (d.recno == n && !d.atEof) {
    // The buffered change is written while the lock still covers it; on
    // failure the lock stays, so the caller can retry or unlockAll().
    Status s = d.commit();
    if (!s.ok()) return s;
  }
  if (!d.locks.erase(n)) return Status::OK();
  if (d.shared() && !d.tableLocked) return d.dbf.unlock(recordLockByte(n), 1);
  return Status::OK();
}

Status Table::lockTable(double retrySeconds) {
  Impl& d = *impl_;
  if (d.tableLocked) return Status::OK();
  if (d.shared()) {
    Status s = d.dbf.lock(kTableLockStart, kMaxLockedRecords, true, retrySeconds);
    if (!s.ok()) {
      if (s.is(Err::RecordLocked)) return Status(Err::TableLocked, "File is in use by another user", d.path);
      return s;
    }
  }
  const bool heldCurrent = !d.atEof && d.holdsLock(d.recno);
  d.tableLocked = true;
  if (d.shared() && !d.atEof && !heldCurrent) {
    Status s = d.dbf.readAt(d.offsetOf(d.recno), d.rec.data(), d.rec.size());
    if (s.ok()) d.orig = d.rec;
    return s;
  }
  return Status::OK();
}

Status Table::unlockAll() {
  Impl& d = *impl_;
  Status s = d.commitOrDrop();
  if (d.shared()) {
    // Releasing a byte range of an open descriptor cannot fail in a way we could mend.
    if (d.tableLocked) (void)d.dbf.unlock(kTableLockStart, kMaxLockedRecords);
    else
      for (std::uint32_t n : d.locks) (void)d.dbf.unlock(recordLockByte(n), 1);
  }
  d.locks.clear();
  d.tableLocked = false;
  return s;
}

bool Table::isLocked(std::uint32_t n) const {
  const Impl& d = *impl_;
  return d.tableLocked || d.locks.count(n) != 0;
}

Status Table::refresh() {
  Impl& d = *impl_;
  Status s = d.commit();
  if (s.ok()) s = d.refreshCount();
  if (s.ok()) s = d.freshen();
  return s;
}

}  // namespace xbase
