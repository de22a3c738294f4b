// Adding many new objects to the open collection as one change: all of
// them, or none.
//
// The objects are numbered as Add New numbers them (one block of serial and
// automatic numbers taken from the counters at once) and appended to
// `object` under one table lock (shared opening), so no other workstation
// changes records meanwhile. Before the first record is appended, a small
// journal in the collection's folder names the block of serial numbers and
// where the table ended; it is written and synced first, and removed only
// after every new record is on the disk. That removal is the commit point:
//
//  - a failure (a full disk, a damaged index) or a cancel marks every record
//    of the block deleted, gives the numbers back while no one took others
//    since, and removes the journal;
//  - a process that dies mid-way leaves the journal: the next opening of the
//    collection (undoInterruptedImport) marks the block's records deleted,
//    unless the importing process still runs (it holds a lock on the
//    journal, which the system releases when the process ends).
//
// Marked records are hidden from every screen, list, count and report and
// go with the next pack, as every deleted object does.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "xbase/status.h"
#include "xbase/table.h"

namespace lumivel::data {

// One field of a new object with the value the table stores (text already
// in the tables' code page).
struct FieldValue {
  std::string field;
  xbase::Value value;
};

// Fills `out` with the fields of the `index`-th new object (serialno and id
// are set by the import). False stops the import as a failure.
using NewObjectRow = std::function<bool(std::size_t index, std::vector<FieldValue>* out)>;
// Told every few hundred objects and at the end; false cancels (nothing is
// kept).
using ImportProgress = std::function<bool(std::size_t done, std::size_t total)>;

struct ImportOutcome {
  std::size_t added = 0;     // objects now in the collection (0 unless complete)
  double firstSerial = 0;    // serialno of the first of them
  double firstObjno = 0;     // id of the first of them
  bool cancelled = false;
};

// Appends `count` new objects as described above. OK with out->added ==
// count, or the reason nothing was kept (cancelled: OK with
// out->cancelled).
[[nodiscard]] xbase::Status importObjects(std::size_t count, const NewObjectRow& row,
                                          const ImportProgress& progress, ImportOutcome* out);

// Undoes an import the process that ran it did not finish, found by its
// journal in the open collection's folder. OK when there was none, when it
// was undone (*undone then says how many objects were taken away) or when
// its process still runs.
[[nodiscard]] xbase::Status undoInterruptedImport(std::size_t* undone = nullptr);

// The journal's path for the collection whose object table is `objectDbf`.
QString importJournalPath(const std::string& objectDbf);

}  // namespace lumivel::data
