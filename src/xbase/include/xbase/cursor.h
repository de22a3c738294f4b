// A read-only cursor over an open Table: a record pointer of its own.
//
// A Cursor has its own record number, order, index position and record
// buffer, but no files or locks of its own: it reads through the Table that
// opened it (Table::openCursor), sharing its open files, its locks and its
// caches. So it works in every open mode, including Exclusive (where a
// second open of the file is refused), and closing it never touches the
// POSIX locks the process holds on the table.
//
// What a cursor reads is what the owning Table would show:
//  - the Table's current record with its pending change (Exclusive mode
//    keeps changes in memory until they are written; in Shared mode the
//    owner's locked record shows its change too);
//  - records appended by the Table, written or not, and in Shared mode
//    those appended by other processes (the header is re-read as the
//    Table's navigation does);
//  - no record marked deleted, in navigation and counts, as the Table's
//    navigation skips them (go() reaches any record).
// In an index order, records whose keys the Table has not written yet (a
// pending change of a key field, records appended in Exclusive mode) are
// met at the place of their new keys.
//
// A cursor never writes and never moves the Table's pointer, order or
// pending change: the Table reads and writes exactly as if no cursor were
// open. A whole-table operation of the Table (pack, zap, reindex, tags,
// fields) takes the cursor's place away: it then stands at the end, and
// its order is looked up again by name at the next move.
//
// A cursor must not outlive its Table: close (destroy) it first. attached()
// tells whether the Table is still open; any other call on a cursor whose
// Table is gone is a fault (asserted in Debug builds; release builds
// answer with an error, a blank or eof).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"
#include "xbase/table.h"

namespace xbase {

class Cursor {
 public:
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // False once the Table that opened the cursor is closed.
  bool attached() const;

  // -- Structure (the Table's)
  const std::vector<FieldDef>& fields() const;
  int fieldIndex(std::string_view name) const;  // without case; -1 when absent

  // -- Counts (as the Table's)
  std::uint32_t recordCount();
  std::uint32_t liveCount();

  // -- Record pointer: as Table's goTop/goBottom/skip/go, on the cursor's
  // own pointer. A failed move (a damaged index, a read error) leaves the
  // cursor at both ends, eof and bof, so no `while (!eof())` walk runs on.
  Status goTop();
  Status goBottom();
  Status skip(std::int64_t n = 1);
  Status go(std::uint32_t recno);
  bool bof() const;
  bool eof() const;
  std::uint32_t recno() const;  // recordCount()+1 at eof
  bool deleted() const;

  // -- Order and seek (as the Table's)
  Status setOrder(std::string_view tag);
  std::string order() const;
  bool seek(const Value& key, bool soft = false);

  // -- Scans
  // For a scan that looks at each record once and moves on. In Shared mode
  // each move then reads the record once: deleted(), get() and readMemo()
  // answer from that copy until the next move (skip(0) reads it again), and
  // the record's memos come from one read taken right after the record's
  // (otherwise every call re-reads the record, and each memo is read on its
  // own). The copy is dropped, and the record read again, once this process
  // writes to a file or takes or lets go of a lock, so nothing another
  // program's lock ordered before our next read is hidden; the Table's own
  // current record is always read as the Table holds it. Nothing is kept
  // from one record to the next. Off by default; no effect in Exclusive mode.
  void setScanReads(bool on);

  // -- Reading the record under the cursor (as the Table's)
  Value get(int field) const;
  Value get(std::string_view field) const;
  std::string getString(std::string_view field) const;
  std::string trimmed(std::string_view field) const;
  double getNumber(std::string_view field) const;
  bool getBool(std::string_view field) const;
  Status readMemo(std::string_view field, std::string* out) const;
  const Status& lastError() const;

  struct Impl;

 private:
  friend class Table;
  friend struct CursorAccess;
  explicit Cursor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xbase
