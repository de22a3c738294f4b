// Internal: the state behind a Table, shared by table.cpp and select.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cdx.h"
#include "dbf.h"
#include "dbt.h"
#include "file.h"
#include "fpt.h"
#include "layout.h"
#include "writer.h"
#include "xbase/table.h"

namespace xbase {

// Lock offsets in the DBF (see the invariants in table.cpp).
constexpr std::uint64_t kHeaderLockByte = 0x7FFFFFFEull;
constexpr std::uint64_t kOpenModeByte = 0x7FFFFFFFull;
constexpr std::uint64_t kMaxLockedRecords = 0x3FFFFFFFull;
constexpr std::uint64_t kTableLockStart = kHeaderLockByte - kMaxLockedRecords;
inline std::uint64_t recordLockByte(std::uint32_t recno) { return kHeaderLockByte - recno; }

// Companion file (".fpt", ".cdx") in the same letter case as the DBF's
// extension, as found on disk.
std::string companion(const std::string& dbfPath, const char* ext);

// Index files of other programs beside the table at `dbfPath` that this
// store does not keep up to date (file names, sorted): while there are any,
// the table opens read-only.
std::vector<std::string> otherIndexFiles(const std::string& dbfPath, const RecordLayout& layout);
// Sets those files aside, renamed with the suffix ".old" (".old2" and on
// when taken), never removed: for a table whose structural index is then
// the one kept. *setAside (optional) gets the new names.
Status setAsideOtherIndexes(const std::string& dbfPath, const RecordLayout& layout,
                            std::vector<std::string>* setAside);

using RawCallback = std::function<Status(std::uint32_t recno, const std::uint8_t* record)>;

// Reads records first..last of a DBF in large chunks and hands each one over.
Status walkDbfFile(const File& f, std::uint64_t headerLength, std::uint16_t recordLength,
                   std::uint32_t first, std::uint32_t last, const RawCallback& cb);

// Field numbers by name, without regard to case, looked up on every field
// read: a name of at most 10 ASCII characters is packed, upper-cased, into a
// word and a half and found in an open-addressed table (no allocation, no
// locale).
class FieldNameIndex {
 public:
  void build(const std::vector<FieldDef>& fields) {
    std::size_t n = 16;
    while (n < fields.size() * 2) n *= 2;
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      Slot key;
      if (!pack(fields[i].name, &key)) continue;
      std::size_t at = hash(key) & mask_;
      while (slots_[at].field >= 0 && !(slots_[at].lo == key.lo && slots_[at].hi == key.hi)) at = (at + 1) & mask_;
      if (slots_[at].field < 0) slots_[at] = Slot{key.lo, key.hi, static_cast<int>(i)};
    }
  }
  // -1 when absent or when the name cannot be packed.
  int find(std::string_view name) const {
    Slot key;
    if (slots_.empty() || !pack(name, &key)) return -1;
    for (std::size_t at = hash(key) & mask_;; at = (at + 1) & mask_) {
      const Slot& s = slots_[at];
      if (s.field < 0) return -1;
      if (s.lo == key.lo && s.hi == key.hi) return s.field;
    }
  }

 private:
  struct Slot {
    std::uint64_t lo = 0;
    std::uint16_t hi = 0;
    int field = -1;
  };
  static bool pack(std::string_view name, Slot* out) {
    if (name.empty() || name.size() > 10) return false;
    std::uint64_t lo = 0;
    std::uint16_t hi = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
      auto c = static_cast<unsigned char>(name[i]);
      if (c == 0 || c >= 0x80) return false;
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
      if (i < 8) lo |= std::uint64_t(c) << (8 * i);
      else hi = static_cast<std::uint16_t>(hi | (std::uint16_t(c) << (8 * (i - 8))));
    }
    out->lo = lo;
    out->hi = hi;
    return true;
  }
  static std::size_t hash(const Slot& k) {
    return static_cast<std::size_t>(((k.lo ^ (std::uint64_t(k.hi) << 48)) * 0x9E3779B97F4A7C15ull) >> 32);
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

struct Table::Impl {
  std::string path, fptPath, cdxPath;
  OpenMode mode = OpenMode::Exclusive;
  File dbf;
  MemoFile memo;
  bool hasMemo = false;             // an FPT is open in `memo`
  std::unique_ptr<DbtFile> dbt;     // or a dBASE memo file, read only
  std::unique_ptr<CompoundIndex> cdx;
  DbfHeader hdr;
  std::string rawHeader;  // the header bytes as read, kept for rewrites
  bool hasAutoIncrement = false;
  // Gives `record` the next value of each autoincrement field from the
  // field descriptors in `header` (the DBF's first bytes) and advances them
  // there by the field's step.
  void autoIncrement(std::uint8_t* header, std::uint8_t* record) const;
  // Writes the next values of `header`'s autoincrement fields to the file
  // (and into rawHeader).
  Status writeAutoIncrement(const std::uint8_t* header);
  std::uint32_t count = 0;
  std::uint32_t fileCount = 0;  // Exclusive mode: the count the header on file holds
  FieldNameIndex nameIndex;
  std::vector<int> memoFieldList;  // the fields that point into the memo file

  // The current record. `orig` is what the file holds, `rec` what the
  // caller sees (they differ only while `dirty`). In Shared mode `dirty`
  // is only ever set while we hold the record's lock (invariant 3).
  std::uint32_t recno = 0;
  bool atBof = true, atEof = true;
  std::vector<std::uint8_t> rec, orig, blank;
  bool dirty = false;
  bool isNew = false;  // appended in Exclusive mode, key not yet in the index
  // A replace() or the write of the current record's change failed: the
  // change is incomplete and is never written on close.
  bool changeFailed = false;

  int tag = -1;
  std::unique_ptr<CompoundIndex::Cursor> cur;
  bool curAt = false;  // the cursor stands on the current record

  // Exclusive mode only: appended records not yet written, from appendFirst;
  // a read-ahead window of records on disk.
  std::vector<std::uint8_t> appendBuf;
  std::uint32_t appendFirst = 0;
  std::vector<std::uint8_t> window;
  std::uint32_t winFirst = 0, winCount = 0;
  std::uint32_t winNext = 0;  // records in the next window while reads go one way
  // Exclusive mode: changed records the file holds, kept until the next
  // flush writes them after their intent (invariant 12): recno -> (the bytes
  // on file, the new bytes).
  std::map<std::uint32_t, std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> held;
  std::size_t heldBytes = 0;
  // Shared mode: the commit under way is made durable (sync), so it writes
  // its intent before the record.
  bool durableCommit = false;
  // Shared mode: an intent is in the mark for a commit not yet synced.
  bool intentUp = false;
  bool countDirty = false, dateDirty = false;
  bool sharedDated = false;  // Shared mode: date of last update written this session
  std::vector<std::uint8_t> scratch;
  // The record isDeleted last read in full (probedRec, 0 = none); valid only
  // until the next write or load.
  std::vector<std::uint8_t> probe;
  std::uint32_t probedRec = 0;
  std::int64_t deletedCount = -1;  // unknown until counted
  std::uint32_t unindexedFrom = 0;  // first appended record without keys; 0 = none
  // Shared mode: the record we appended and still hold locked, whose keys
  // go into the index at its commit (invariant 4); 0 = none.
  std::uint32_t keysPending = 0;

  std::set<std::uint32_t> locks;
  bool tableLocked = false;

  // What opening found of a change cut short by a crash: what it put right,
  // or (interrupted) that it was left for an open that may write.
  std::vector<std::string> repairs;
  bool interrupted = false;

  std::vector<std::string> warnings;  // see Table::warnings()
  std::vector<std::string> otherIndexes;  // see Table::otherIndexFiles()
  bool otherIndexesOnly = false;          // see Table::readOnlyForOtherIndexesOnly()
  // Held from the first change until close (writer.h): '1' while what was
  // changed is not all on file yet.
  WriterMark writer;
  Status mark() { return writable() ? writer.begin(path) : Status::OK(); }
  // A write failed part-way (a full disk): the files may not agree until
  // the next open repairs them, so the mark stays up.
  bool writeFailed = false;
  void settled() {
    // A mark that cannot be reset only costs the next open a repair.
    if (writer.busy() && !writeFailed) (void)writer.end();
  }
  Status repairAfterCrash(const std::vector<std::string>& ownFiles);
  // After a power cut (writer.h): intents put right, records the files
  // cannot hold reported and mended; the index is rebuilt afterwards.
  Status repairAfterPowerCut(const LeftBehind& left);
  // The records about to be written go to the writer mark and the disk,
  // after the memos they may point at (invariant 12).
  struct Intended {
    std::uint32_t recno;
    const std::uint8_t* onFile;
    const std::uint8_t* now;
  };
  Status recordIntent(const std::vector<Intended>& records);
  Status clearIntent();
  // Exclusive mode: the held records, after their intent.
  Status writeHeld();

  std::string removeDir;  // selection results: folder removed on close
  bool snapshot = false;  // Shared mode: reads use the record as loaded (one consistent copy)
  mutable Status last;

  // Cursors (cursor.cpp) watch `life` to tell that the table is gone, and
  // lose their place when `generation` moves: whole-table operations bump
  // it when they replace the files or change the tags.
  std::shared_ptr<const int> life = std::make_shared<const int>(0);
  std::uint64_t generation = 0;

  ~Impl();

  bool shared() const { return mode != OpenMode::Exclusive; }
  bool writable() const { return mode != OpenMode::ReadOnly; }
  const RecordLayout& layout() const { return hdr.layout; }
  std::uint64_t offsetOf(std::uint32_t n) const {
    return hdr.headerLength + std::uint64_t(n - 1) * hdr.layout.recordLength;
  }
  bool holdsLock(std::uint32_t n) const {
    return mode == OpenMode::Exclusive || tableLocked || locks.count(n) != 0;
  }

  Status openFiles(const std::string& dbfPath, OpenMode m);
  void buildNameIndex();
  int fieldIndex(std::string_view name) const;

  Status readRaw(std::uint32_t n, std::uint8_t* dst);
  Status writeRaw(std::uint32_t n, const std::uint8_t* src);
  Status flushAppend();
  Status commit();
  // Shared mode: the keys of the appended record `keysPending` as it is on
  // file go into the index; the mark comes down when they are in.
  Status insertPendingKeys();
  Status flushData();  // records and memos, not the index or the header
  Status syncIndex();  // keys of appended records not yet in the index
  // UniqueViolated when the record about to be appended as `recno` would
  // give a candidate tag a key another record has (a second blank key, say).
  Status checkAppended(std::uint32_t recno, const std::uint8_t* record);
  Status flushAll();
  Status flushAllOnce();
  // Exclusive mode, after a failed write of appended records or of their
  // count: back to the records the file's header counts. Returns `cause`.
  Status dropUnwritten(Status cause);
  // After a failed write of the current record (Exclusive mode): shows
  // what the file holds again. Returns `cause`.
  Status reloadAfterFailedWrite(Status cause);
  // Cuts off bytes past record `keep` and ends the file with the end mark.
  void trimAfter(std::uint32_t keep);
  // probed: n was just read by isDeleted, whose copy may be used.
  Status load(std::uint32_t n, bool probed = false);
  void setEof();
  Status freshen();
  Status refreshCount();
  Status isDeleted(std::uint32_t n, bool* del);
  Status walk(const RawCallback& cb);
  RecordWalker walker();

  Status nextLiveInOrder(std::uint32_t from, int dir, std::uint32_t* out);
  Status stepTag(int dir, bool* moved);
  Status positionCursor();
  Status cursorSkipDeleted(int dir);

  // `span` (Shared use; optional): the memos of this copy of `record`, read
  // in one go at its first memo read, for a caller that reads several
  // memos of the record it has just read. It must be cleared whenever
  // `record` is read again or replaced by another.
  Status memoText(int field, const std::uint8_t* record, std::string* out, MemoSpan* span = nullptr) const;
  std::uint32_t memoBlock(int field, const std::uint8_t* record) const;  // 0 = empty
  Status commitOrDrop();  // before letting go of a lock
  void dropChange();      // Table::discard
  Status requireExclusive(const char* what) const;
  Status requireWritableRecord();
  Status writeHeaderFlags();
  Status reopenAfterReplace(File&& newDbf);
  Status rewrite(bool keepNone, const Table::Progress& progress = {});
};

struct TableAccess {
  static Table::Impl* of(const Table& t) { return t.impl_.get(); }
  static std::unique_ptr<Table> make(std::unique_ptr<Table::Impl> impl) {
    return std::unique_ptr<Table>(new Table(std::move(impl)));
  }
};

// The table a cursor reads and the record under it, as last fetched
// (cursor.cpp).
struct CursorAccess {
  static Table::Impl* table(const Cursor& c);
  static const std::vector<std::uint8_t>& record(const Cursor& c);
};

}  // namespace xbase
