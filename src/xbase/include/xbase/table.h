// The table store: FoxPro free tables (DBF 0x30 + FPT memos + structural CDX).
//
// One Table is one open DBF with its memo file and structural compound index.
// Navigation, counts and seeks skip records marked deleted (as SET DELETED ON);
// only recordCount() and go() see them. Files written here open in other
// xBase tools without complaint.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "xbase/status.h"

namespace xbase {

class Cursor;

// ---- Values -------------------------------------------------------------

// A calendar date as its Julian day number; 0 is the empty date.
struct Date {
  std::int32_t julian = 0;
  bool empty() const { return julian == 0; }
  static Date fromYmd(int y, int m, int d);
  void toYmd(int* y, int* m, int* d) const;
  std::string dtos() const;                    // "YYYYMMDD", 8 blanks when empty
  static Date fromDtos(std::string_view s);    // inverse; empty on blanks or nonsense
  friend bool operator==(Date a, Date b) { return a.julian == b.julian; }
};

// A date-time: Julian day and milliseconds since midnight; julian 0 is empty.
struct DateTime {
  std::int32_t julian = 0;
  std::int32_t millis = 0;
  bool empty() const { return julian == 0; }
  std::string ttoc1() const;  // TTOC(x, 1): "YYYYMMDDhhmmss"
  friend bool operator==(DateTime a, DateTime b) {
    return a.julian == b.julian && a.millis == b.millis;
  }
};

// A currency amount stored as amount x 10,000 (type Y).
struct Currency {
  std::int64_t scaled = 0;
  static Currency fromDouble(double v);
  double toDouble() const { return static_cast<double>(scaled) / 10000.0; }
  friend bool operator==(Currency a, Currency b) { return a.scaled == b.scaled; }
};

// A field value. monostate is "blank" (an empty N field, an unset logical).
// C and M fields are std::string; C values come back exactly as stored,
// padded to the width (trimmed() drops the padding). Empty D and T fields
// come back as an empty Date / DateTime, blank Y and I fields as zero.
// replace() accepts monostate for every type (the blank FoxPro writes),
// double/int32/Currency for N, F, Y and I, Date or DateTime for D and T.
using Value = std::variant<std::monostate, std::string, double, std::int32_t, Currency, bool,
                           Date, DateTime>;

// ---- Structure ----------------------------------------------------------

enum class FieldType : char {
  Character = 'C',
  Numeric = 'N',
  Float = 'F',
  Currency = 'Y',
  Integer = 'I',
  Logical = 'L',
  Date = 'D',
  DateTime = 'T',
  Memo = 'M',
};

struct FieldDef {
  std::string name;       // up to 10 characters; stored upper case, matched without case
  FieldType type = FieldType::Character;
  // C and N/F: as given; others: fixed by the type (0 = default). Tables of
  // other programs may hold character fields wider than 255 bytes.
  std::uint16_t length = 0;
  std::uint8_t decimals = 0;  // N/F only
  std::uint8_t flags = 0;     // 0x01 system, 0x02 nullable, 0x04 binary
};

struct TagDef {
  std::string name;        // up to 10 characters
  std::string expression;  // key expression, e.g. "UPPER(id_own)", "category+subcat"
  std::string forExpr{};   // optional FOR filter, empty when none
  bool unique = false;
};

enum class OpenMode {
  Exclusive,  // no other process may open the table
  Shared,     // others may open it shared too; changes need locks
  ReadOnly,   // shared, never writes
};

// ---- Table ----------------------------------------------------------------

class Table {
 public:
  // Creates a new empty table at `dbfPath` (".dbf" is added when missing),
  // with an .fpt when any field is a memo and a structural .cdx when tags are
  // given. Fails with FileInUse when the file exists and is open elsewhere;
  // an existing closed file is replaced (through a temporary file + rename).
  // Whether the files of the table at `dbfPath` are being put in place
  // (by create, pack, a rebuild: here or on another workstation) or such a
  // rewrite was interrupted: its journal is there. An open then finishes it.
  static bool beingReplaced(const std::string& dbfPath);
  static Status create(const std::string& dbfPath, const std::vector<FieldDef>& fields,
                       const std::vector<TagDef>& tags = {});

  // Opens an existing table; the structural CDX (same base name) opens with it.
  // File names are matched without regard to case.
  static Status open(const std::string& dbfPath, OpenMode mode, std::unique_ptr<Table>* out);

  ~Table();  // flushes, releases every lock, closes the files
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // -- Structure
  const std::string& path() const;       // full path of the .dbf
  OpenMode mode() const;
  const std::vector<FieldDef>& fields() const;
  int fieldIndex(std::string_view name) const;  // without case; -1 when absent
  bool hasField(std::string_view name) const { return fieldIndex(name) >= 0; }
  std::vector<TagDef> tags() const;
  // The code-page mark of the header (byte 29): what code page the text of
  // the table is in (xbase/codepage.h). 0x03 for the tables made here.
  std::uint8_t codePage() const;
  // What opening found that still let the table open, each as one sentence
  // for the user: a missing memo or index file (the table is then open
  // read-only, whatever mode was asked for), a format read only in part.
  const std::vector<std::string>& warnings() const;
  // Index files of other programs beside the table (.ntx, .idx, .mdx: see
  // rebuildIndex), which keep it read-only; empty when there are none.
  const std::vector<std::string>& otherIndexFiles() const;
  // True when those files are all that keeps the table read-only: its own
  // memo and structural index files are there and its format may be written,
  // so a rebuild of its index that sets them aside makes it writable.
  bool readOnlyForOtherIndexesOnly() const;

  // -- Recovery. A change cut short (the process ended while writing, or a
  // whole-table operation stopped half-way) is put right by the next open
  // that may write and that has the table to itself: it finishes or undoes
  // what was under way, so every record is wholly its old or its new version
  // and the index matches the records. repairNote() says what this open
  // repaired ("" when nothing), for the program to log and show. A read-only
  // open (or one sharing the table with others) repairs nothing and writes
  // nothing; interruptedChange() then tells that a repair is pending.
  std::string repairNote() const;
  bool interruptedChange() const;

  // -- Counts
  std::uint32_t recordCount() const;  // physical records, deleted ones included (RECCOUNT())
  std::uint32_t liveCount();          // records not marked deleted

  // -- Record pointer (skips deleted records; follows the current order)
  Status goTop();
  Status goBottom();
  Status skip(std::int64_t n = 1);
  Status go(std::uint32_t recno);  // any physical record, deleted or not
  // Past the last record, as a walk's end leaves the pointer (eof(), not
  // bof()), without reading a record or the index. A pending change that
  // cannot be written fails it and the pointer stays; a header that cannot
  // be re-read is reported with the pointer at eof all the same.
  Status goEof();
  bool bof() const;
  bool eof() const;
  std::uint32_t recno() const;     // recordCount()+1 at eof
  bool deleted() const;            // current record is marked deleted

  // -- Order and seek
  Status setOrder(std::string_view tag);  // "" = record order
  std::string order() const;              // current tag name, "" for record order
  // Seeks the current tag for `key` (a value of the tag expression's type; a
  // character key may be shorter than the key length: a prefix seek). Returns
  // true and positions on the first matching record, or returns false and
  // leaves the pointer at eof (or, with soft=true, on the next higher key).
  bool seek(const Value& key, bool soft = false);

  // -- Reading the current record
  Value get(int field) const;
  Value get(std::string_view field) const;
  // C/M as stored; N/F as the file spells the number, without the blanks;
  // I as digits; Y with 4 decimals; L "T"/"F"/""; D as DTOS(); T as TTOC(,1).
  std::string getString(std::string_view field) const;
  std::string trimmed(std::string_view field) const;    // getString without trailing blanks
  double getNumber(std::string_view field) const;       // N/F/I/Y as double; blank = 0
  bool getBool(std::string_view field) const;
  std::string getMemo(std::string_view field) const;    // "" for an empty memo
  // Whether the field holds the null of a table with nullable fields; get()
  // shows a null as the empty value of its type.
  bool isNull(std::string_view field) const;
  // As getMemo, with the error (MemoDamaged with the offset) when the memo
  // cannot be read.
  Status readMemo(std::string_view field, std::string* out) const;
  // The reason the last get*/seek call returned a blank or false: field not
  // found, memo damaged, no order set. OK when it succeeded.
  const Status& lastError() const;

  // -- Changing records (in Shared mode the record must be locked by us).
  // Changes are kept with the current record and written, record and index
  // keys at once, when the pointer moves, on flush(), when the record's lock
  // is released and on close; until then other processes see the record as
  // it was. A memo's text reaches the memo file at once (in Shared mode in
  // fresh blocks), its new block number with the record.
  Status appendBlank();  // adds a blank record and makes it current (locked in Shared mode)
  Status replace(int field, const Value& v);
  Status replace(std::string_view field, const Value& v);
  Status markDeleted();  // DELETE
  Status recall();       // RECALL
  // Writes pending changes, index keys, header count and date (to the
  // system; no fsync). Exclusive mode buffers until then, or until close;
  // in Shared mode it writes the current record's change and keeps its lock.
  Status flush();
  // Durable commit: flush(), then waits until the table, memo and index
  // files hold it on the disk (fdatasync), so a power cut cannot lose it.
  // Costs a disk round trip: call it once a change or a procedure is done.
  Status sync();
  // Drops the current record's changes that were not written yet: it reads
  // again as the file holds it (a record appended and not yet written reads
  // as the blank it was appended as). Locks are kept.
  void discard();

  // -- Whole-table operations (Exclusive mode only). Each one that replaces a
  // file writes a new file and renames it into place.
  Status pack();   // removes deleted records, rewrites the memo file, rebuilds tags
  // pack() that tells how far it is: `progress(walk, done, total)` is called
  // every few thousand records and at the end of each walk over them. Walk 0
  // copies the records (done counts those read of `total` in the file);
  // walk k >= 1 builds the k-th tag (done counts the kept records indexed).
  using Progress = std::function<void(int walk, std::uint32_t done, std::uint32_t total)>;
  Status pack(const Progress& progress);
  Status zap();    // removes every record
  Status addTag(const TagDef& tag);
  Status deleteTag(std::string_view name);
  Status reindex();  // rebuilds every tag from the records
  Status addField(const FieldDef& field);  // keeps every value

  // Builds the structural index of the table at `dbfPath` anew from its
  // records alone, with exactly `tags`: the way back for a table whose
  // index file is missing or too damaged to open (open() then fails with
  // IndexDamaged or opens the table read-only). The old index is not read,
  // and the table and memo files are not changed, except that a table that
  // had no structural index gets the header flag for one. The new index
  // takes the old one's place through a temporary file and a rename. Needs
  // the table to itself: FileInUse while anyone has it open. *records
  // (optional) tells how many records were indexed.
  // Index files of other programs beside the table (.ntx, .idx, .mdx), which
  // keep it read-only, are then set aside: renamed with the suffix ".old"
  // (".old2" and on when taken), never removed; *setAside (optional) gets
  // their new names. The table then opens writable, with the new index kept.
  static Status rebuildIndex(const std::string& dbfPath, const std::vector<TagDef>& tags,
                             std::uint32_t* records = nullptr, std::vector<std::string>* setAside = nullptr);
  // The way out for a table with a structural index of its own that only
  // other programs' index files keep read-only (readOnlyForOtherIndexesOnly):
  // those files are set aside as rebuildIndex does, and the table's own tags
  // are rebuilt from the records as reindex() does, each in the form it had.
  // When the rebuild fails (the table is in use: FileInUse) the files are
  // put back, and the table stays read-only rather than writable with an
  // index that may be stale. InvalidArgument for a table that is read-only
  // for another reason too, or has no tags of its own to rebuild.
  static Status reindexSettingAside(const std::string& dbfPath, std::vector<std::string>* setAside = nullptr);

  // -- Locks (Shared mode). Retry for up to `retrySeconds` before failing
  // with RecordLocked / TableLocked. Locks are byte-range locks at the
  // offsets FoxPro-family engines use, so other programs see them.
  Status lockRecord(std::uint32_t recno, double retrySeconds = 0);
  Status lockCurrent(double retrySeconds = 0) { return lockRecord(recno(), retrySeconds); }
  // Writes the pending change first when `recno` is the current record; if
  // that fails, the record stays locked and the error is returned.
  Status unlockRecord(std::uint32_t recno);
  Status lockTable(double retrySeconds = 0);
  // Writes the current record's pending change, then releases every lock.
  // When that write fails the change is dropped (the file keeps the record
  // as it was) and the error is returned; the locks are released anyway.
  Status unlockAll();
  bool isLocked(std::uint32_t recno) const;  // held by us

  // Re-reads the header so records appended by other processes are seen.
  // Navigation calls it itself in Shared mode; exposed for callers that poll.
  Status refresh();

  // -- Cursors (xbase/cursor.h): a read-only record pointer of its own over
  // this table's open files, locks and caches. Close it before the table.
  Status openCursor(std::unique_ptr<Cursor>* out);

  struct Impl;

 private:
  friend struct TableAccess;
  explicit Table(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// ---- Selections -----------------------------------------------------------

// Copies every live record of `source` for which `pred` is true (all fields,
// memos included) into a private temporary table, ordered by the key
// expression `orderBy` (empty = record order). The result is opened
// exclusively in a private folder, is invisible to other processes and its
// files are removed when it is closed. The source pointer is restored.
using RecordPredicate = std::function<bool(const Table&)>;
Status selectInto(Table& source, const RecordPredicate& pred, const std::string& orderBy,
                  std::unique_ptr<Table>* result);
// The same selection of the records numbered `recnos` that are not marked
// deleted (found by a walk of one's own, a cursor): only those records are
// read. The source's pointer and order stay; its pending change is written
// first, so the copy holds what the file holds.
Status selectRecords(Table& source, const std::vector<std::uint32_t>& recnos, const std::string& orderBy,
                     std::unique_ptr<Table>* result);
// The same records left where they are: `ordered` gets the numbers of those
// of `recnos` that are not marked deleted, in the order selectRecords would
// copy them (by `orderBy`; equal keys, and an empty `orderBy`, in the order
// given). Each is read through `at`, a cursor on the source, so a change
// not saved yet counts as the cursor shows it; the source does not move.
Status orderRecords(Cursor& at, const std::vector<std::uint32_t>& recnos, const std::string& orderBy,
                    std::vector<std::uint32_t>* ordered);

// ---- Work areas -------------------------------------------------------------

// Open tables under aliases, as xBase work areas. Aliases match without case.
class Workspace {
 public:
  Workspace();
  ~Workspace();  // closes every table

  // Opens `dbfPath` under `alias` (default: the file's base name) and selects it.
  // An alias already in use is closed first.
  Status use(const std::string& dbfPath, OpenMode mode, std::string alias = {});
  // Puts an already open table (for example a selection result) under an alias.
  void adopt(std::string alias, std::unique_ptr<Table> table);
  Status select(std::string_view alias);
  Table* current() const;                    // selected table, or nullptr
  Table* area(std::string_view alias) const; // nullptr when not open
  bool used(std::string_view alias) const { return area(alias) != nullptr; }
  std::string currentAlias() const;
  std::vector<std::string> aliases() const;
  void close(std::string_view alias);
  void closeAll();
  // Table::sync() of every open table; the first failure is returned.
  Status sync();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace xbase
