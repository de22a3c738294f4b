// The one way screens and procedures reach the open tables.
//
// Screens never hold on to a work area of their own making: they look a table
// up by alias here, read its text through the one Windows-1252 conversion,
// change records through a RecordEdit (lock with the one retry policy, write,
// flush, unlock; every step returns its Status), take the numbering counters
// through takeCounters(), and walk tables with forEachRecord(), which stops on
// an error as well as at the end.
//
//   if (xbase::Table* t = data::area("category")) {
//     data::RecordEdit edit(t);                 // locks the current record
//     if (!edit.status().ok()) return report(edit.status());
//     xbase::Status s = edit.setText("category", name);   // refuses what 1252 cannot hold
//     if (s.ok()) s = edit.commit();            // durable flush + unlock
//     ...                                        // a RecordEdit not committed is discarded
//   }
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/cursor.h"
#include "xbase/table.h"

namespace lumivel::data {

// ---- Looking tables up ----------------------------------------------------

// The table open under `alias` in the program's work areas, or nullptr (no
// collection open, or that table failed to open).
xbase::Table* area(std::string_view alias);
// Makes `alias` the selected work area; false when it is not open (nothing
// else can go wrong with a selection).
bool select(std::string_view alias);
bool isShared(const xbase::Table* t);
// True when `t` stands on a record (not at bof/eof, not empty).
bool onRecord(const xbase::Table* t);

// ---- The work areas --------------------------------------------------------------
//
// The program's tables open under an alias (the collection's, the
// dictionaries, the command window's, query results). Subsystems open and
// close them here, never on the work areas themselves.

// The file name `path` as the table store takes it.
std::string storePath(const QString& path);
// Whether the table at `path` is having its files put in place (made,
// packed, rebuilt — here or on another workstation) or such a rewrite was
// interrupted; the next open that may write finishes it.
bool beingReplaced(const QString& path);
// Opens the table at `path` in the work area `alias` (the table open there
// is closed first) and selects it.
[[nodiscard]] xbase::Status useTable(const QString& path, xbase::OpenMode mode, std::string_view alias);
// The same for a table a procedure opens for itself: the work area that was
// selected stays selected.
[[nodiscard]] xbase::Status openBeside(const QString& path, xbase::OpenMode mode, std::string_view alias);
// Puts `t` (a query's result) in the work area `alias`, the table open there
// closed first; the selected work area stays selected.
void adoptBeside(std::string_view alias, std::unique_ptr<xbase::Table> t);
// Closes the table open under `alias` (nothing when none is).
void closeArea(std::string_view alias);
// The selected work area's table and alias (nullptr, "" when none).
xbase::Table* selected();
std::string selectedAlias();
// The aliases of every open work area.
std::vector<std::string> aliases();

// ---- The current object, shared by the screens ---------------------------------
//
// One rule: whatever moves the object table's record pointer or changes its
// records outside the object form (the image manager, the gallery, the
// command window and its grids) calls objectChanged(), and every open
// object form redraws whole: list, pages and pictures.
void objectChanged();
// The record of `object` an object form is editing (Add New or Edit, until
// Save), 0 when none. The form answers through `query`; other screens
// refuse to change that record (objectInEdit).
void setObjectInEditQuery(std::function<std::uint32_t()> query);
// Whether `t` is the object table of the open collection, or its file open
// again under another alias.
bool isObjectTable(const xbase::Table* t);
// The edited record when `t` is the object table, else 0.
std::uint32_t objectInEdit(const xbase::Table* t);

// ---- The lock retry policy --------------------------------------------------

// How long a record or table lock is retried before giving up: 10 seconds,
// times the scale tests set (setLockRetryScale(0.01) makes it 0.1 s).
double lockRetrySeconds();
void setLockRetryScale(double scale);

// ---- Text across the table boundary ---------------------------------------

// Trimmed text of a field of the current record, converted from the tables'
// code page ("" at eof or for an unknown field).
QString fieldText(const xbase::Table* t, std::string_view field);
// As fieldText for a memo field, but a memo that cannot be read is an error,
// never an empty text.
xbase::Status memoText(const xbase::Table* t, std::string_view field, QString* out);
// The same for the record under a read-only cursor (xbase/cursor.h).
QString fieldText(const xbase::Cursor* c, std::string_view field);
xbase::Status memoText(const xbase::Cursor* c, std::string_view field, QString* out);
// True when every character of `text` can be stored in a table (Windows-1252).
bool storable(const QString& text);
// The characters of `text` a table cannot hold, for the notice that refuses it.
QString unstorableCharacters(const QString& text);
// The bytes `text` is stored as; call only after storable(text).
std::string toTableText(const QString& text);
QString fromTableText(const std::string& bytes);
// The same for a table whose header names the code page `mark`
// (xbase/codepage.h): other programs' tables keep their text in theirs;
// the program's own are Windows-1252, as above.
bool storable(const QString& text, std::uint8_t mark);
QString unstorableCharacters(const QString& text, std::uint8_t mark);
std::string toTableText(const QString& text, std::uint8_t mark);
QString fromTableText(const std::string& bytes, std::uint8_t mark);

// The first record of a single-record table (preferences, labels, company):
// false when the table is missing or empty.
bool goFirstRecord(xbase::Table* t);
// A logical field of the first record of `preferences` (false when unknown).
bool preference(std::string_view field);

// Where a table's pointer stands, to put it back after a walk or a look at
// another record: on the same record (the first one when it was at bof), or
// at eof when it was at eof (or its record is gone).
class Position {
 public:
  explicit Position(const xbase::Table* t);
  [[nodiscard]] xbase::Status restore(xbase::Table* t) const;
  std::uint32_t recno() const { return recno_; }
  bool atEof() const { return eof_; }

 private:
  std::uint32_t recno_ = 0;
  bool eof_ = true;
};
// A Position put back when the scope ends, for walks whose errors are
// reported on their own: a failed move back leaves the table at eof, where
// it was or the safe place when its record went away.
class KeepPosition {
 public:
  explicit KeepPosition(xbase::Table* t) : table_(t), at_(t) {}
  ~KeepPosition() {
    if (table_) (void)at_.restore(table_);
  }
  KeepPosition(const KeepPosition&) = delete;
  KeepPosition& operator=(const KeepPosition&) = delete;

 private:
  xbase::Table* table_;
  Position at_;
};
// Moves `t` to eof (past the last record), as a walk's end leaves it.
[[nodiscard]] xbase::Status goEof(xbase::Table* t);

// ---- Changing a record -------------------------------------------------------

// A scoped change of one record. The constructor takes the record lock of the
// current record (shared mode, retrying lockRetrySeconds(); a lock held
// already is reused and kept); append() adds a record and holds its lock.
// set()/setText() write fields; commit() flushes the change and releases a
// lock the edit took. An edit that is destroyed without commit() drops the
// pending change and releases its lock: a failed step never leaves half a
// change to be written later.
class RecordEdit {
 public:
  explicit RecordEdit(xbase::Table* t);
  static RecordEdit append(xbase::Table* t);
  ~RecordEdit();
  RecordEdit(RecordEdit&& other) noexcept;
  RecordEdit(const RecordEdit&) = delete;
  RecordEdit& operator=(const RecordEdit&) = delete;
  RecordEdit& operator=(RecordEdit&&) = delete;

  // OK when the record is ours to change; else why not (RecordLocked after
  // the retry time, EndOfFile when there is no current record, ...).
  [[nodiscard]] const xbase::Status& status() const { return status_; }
  xbase::Table* table() const { return table_; }
  std::uint32_t recno() const { return recno_; }

  [[nodiscard]] xbase::Status set(std::string_view field, const xbase::Value& v);
  // Refuses (InvalidArgument, naming the characters) text the table's code
  // page cannot hold, leaving the field as it was.
  [[nodiscard]] xbase::Status setText(std::string_view field, const QString& text);
  [[nodiscard]] xbase::Status markDeleted();
  // Writes the change and waits until it is on the disk (Table::sync), then
  // releases the lock the edit took.
  [[nodiscard]] xbase::Status commit();
  // Writes the change and hands the record lock to the caller, who releases
  // it later (the object form holds it from Add New until Save).
  [[nodiscard]] xbase::Status commitKeepingLock();
  // Drops what was not written yet and releases the lock the edit took.
  void discard();

 private:
  RecordEdit() = default;
  // The write both commits make: on the disk, or (failed) discarded.
  [[nodiscard]] xbase::Status writeOut();
  xbase::Table* table_ = nullptr;
  std::uint32_t recno_ = 0;
  bool tookLock_ = false;
  bool done_ = false;
  bool changed_ = false;
  xbase::Status status_;
};

// One field written as a whole change: RecordEdit, set, commit.
[[nodiscard]] xbase::Status writeField(xbase::Table* t, std::string_view field,
                                       const xbase::Value& v);
[[nodiscard]] xbase::Status writeText(xbase::Table* t, std::string_view field,
                                      const QString& text);

// A change made under the table lock, for what must look at the table and
// change it as one step (add an entry only when no other workstation added
// it meanwhile, reuse a blank record or append one). The constructor takes
// the lock of the table open under `alias` (shared mode, retrying
// lockRetrySeconds(); an exclusive table needs none). append() adds a record
// and makes it current; set()/setText() change the current record, checked
// as RecordEdit's; commit() writes the change to the disk (Table::sync) and
// releases the lock. An edit destroyed without commit() drops the pending
// change and releases the lock. The table is looked up by alias at each
// step, so one closed meanwhile (its locks went with it) fails the step
// instead of being touched.
class TableEdit {
 public:
  explicit TableEdit(std::string alias);
  ~TableEdit();
  TableEdit(const TableEdit&) = delete;
  TableEdit& operator=(const TableEdit&) = delete;

  // OK when the table is locked for us; else why not (TableLocked after the
  // retry time, AliasNotFound).
  [[nodiscard]] const xbase::Status& status() const { return status_; }
  // The table under the alias now (nullptr once it was closed).
  xbase::Table* table() const;

  [[nodiscard]] xbase::Status append();
  [[nodiscard]] xbase::Status set(std::string_view field, const xbase::Value& v);
  [[nodiscard]] xbase::Status setText(std::string_view field, const QString& text);
  [[nodiscard]] xbase::Status commit();
  void discard();

 private:
  [[nodiscard]] xbase::Status usable(xbase::Table** t) const;
  std::string alias_;
  bool locked_ = false;
  bool done_ = false;
  bool changed_ = false;
  xbase::Status status_;
};

// ---- A subsystem's own tables ---------------------------------------------------

// A table a subsystem makes for itself (the transfer set's summary, the
// directory list of the database repair): made afresh in `folder` from the
// table layout `name` (data/schema.h; a closed file of that name is
// replaced) and opened exclusively in *out, to be filled and closed.
[[nodiscard]] xbase::Status createOwnTable(std::string_view name, const std::string& folder,
                                           std::unique_ptr<xbase::Table>* out);

// ---- Tables beside the work areas ----------------------------------------------
//
// A collection operation (backup, restore, copy, reindex, the collection
// list, the start) opens the tables it works on here, outside the work areas,
// and closes them by releasing *out.
[[nodiscard]] xbase::Status openTable(const QString& path, xbase::OpenMode mode,
                                      std::unique_ptr<xbase::Table>* out);
// Changing a table open for this program alone (a subsystem's own table,
// one opened exclusively): nothing is locked and nothing waits for the disk;
// the change is written at the next move, flush or close. A shared table is
// refused (InvalidArgument): RecordEdit and TableEdit change those.
//
// Adds a record with `fields`, stopping at the first field that cannot be
// written.
using FieldValues = std::vector<std::pair<std::string_view, xbase::Value>>;
[[nodiscard]] xbase::Status appendRecord(xbase::Table* t, const FieldValues& fields);
// Writes a field of the current record.
[[nodiscard]] xbase::Status setField(xbase::Table* t, std::string_view field, const xbase::Value& v);

// ---- Whole-table operations -----------------------------------------------------
//
// Operations that rewrite a table or its index as a whole. The table must be
// open for this program alone; the store refuses a shared one before anything
// is touched.
[[nodiscard]] xbase::Status pack(xbase::Table* t, const xbase::Table::Progress& progress = {});
[[nodiscard]] xbase::Status reindex(xbase::Table* t);
[[nodiscard]] xbase::Status addTag(xbase::Table* t, const xbase::TagDef& tag);
[[nodiscard]] xbase::Status deleteTag(xbase::Table* t, std::string_view name);
[[nodiscard]] xbase::Status addField(xbase::Table* t, const xbase::FieldDef& field);
// For a closed table that only other programs' index files keep read-only
// (Table::readOnlyForOtherIndexesOnly): sets them aside and rebuilds its own
// tags (Table::reindexSettingAside); *setAside gets the files' new names.
[[nodiscard]] xbase::Status reindexSettingAside(const QString& dbfPath, std::vector<std::string>* setAside);

// ---- Record locks held past an edit ---------------------------------------------
//
// The object form keeps the lock of the record it edits from Edit or Add New
// until Save (RecordEdit::commitKeepingLock hands a lock over).

// Takes the lock of the current record, retrying lockRetrySeconds(); a lock
// held already is kept, and a table not open shared needs none.
[[nodiscard]] xbase::Status holdRecord(xbase::Table* t);
// Release a lock (all of them): the change pending on a record is written
// first, as the store's unlock does.
[[nodiscard]] xbase::Status releaseRecord(xbase::Table* t, std::uint32_t recno);
[[nodiscard]] xbase::Status releaseAll(xbase::Table* t);
// Waits, at most lockRetrySeconds(), until no other workstation holds the
// lock of record `recno`, by taking it and giving it back at once; true when
// the lock was had, and the record then read afresh.
bool awaitRecord(xbase::Table* t, std::uint32_t recno);

// ---- Numbering counters -------------------------------------------------------

struct Counters {
  double serialno = 0;  // preferences.nextserial before it was raised
  double objno = 0;     // preferences.nextobjno before it was raised
  int count = 1;        // how many numbers of each were handed out
};
// Hands out the next serial number and automatic object number of the open
// collection and raises both counters by one, under the preferences record
// lock in multi-user mode (re-reading them after the lock is taken). Nothing
// changes when either counter is at its field's limit. With `count`, hands
// out that many numbers of each at once (serialno .. serialno + count - 1),
// for objects made together.
[[nodiscard]] xbase::Status takeCounters(Counters* out, int count = 1);
// Puts back the numbers `taken` handed out when the record they were for
// could not be made: only while the counters still stand just past them (a
// number another workstation took meanwhile leaves a gap instead).
[[nodiscard]] xbase::Status giveBackCounters(const Counters& taken);

// ---- Walking a table -----------------------------------------------------------

// Calls `visit` for each live record of `t` in its current order, from the
// top. Stops when `visit` returns false, at the end, or at the first failed
// move (the table is then left at eof and the failure returned). The
// pointer stays where the walk ended.
using RecordVisitor = std::function<bool(xbase::Table&)>;
[[nodiscard]] xbase::Status forEachRecord(xbase::Table* t, const RecordVisitor& visit);
// The same walk on a read-only cursor: the table's own pointer stays put.
using CursorVisitor = std::function<bool(xbase::Cursor&)>;
[[nodiscard]] xbase::Status forEachRecord(xbase::Cursor* c, const CursorVisitor& visit);

// ---- Reading beside the screens ------------------------------------------------

// A grid's own read-only cursor on the table open under `alias`, in that
// table's current order (xbase/cursor.h): it reads rows while the screens'
// record pointer, and the change they have not saved, stay as they are.
// get() opens it again when the table under the alias is another one or was
// closed (a collection opened again), so it never reads a closed table.
class TableCursor {
 public:
  explicit TableCursor(std::string alias);
  // On the table `table` returns at each get() (nullptr: none).
  explicit TableCursor(std::function<xbase::Table*()> table) : table_(std::move(table)) {}
  ~TableCursor();
  TableCursor(const TableCursor&) = delete;
  TableCursor& operator=(const TableCursor&) = delete;
  // nullptr when no table is open under the alias.
  xbase::Cursor* get();
  // The next get() opens a new cursor (the table's count or order changed).
  void reset();

 private:
  std::function<xbase::Table*()> table_;
  std::unique_ptr<xbase::Cursor> cursor_;
  xbase::Table* on_ = nullptr;  // the table cursor_ was opened on
};

}  // namespace lumivel::data
