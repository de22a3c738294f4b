// Packing the tables and rebuilding their index tags (`reindx1`).
#pragma once

#include <QString>
#include <functional>

namespace lumivel::collections {

// Progress of a re-index: what is being done, and how far the whole is.
using ReindexProgress = std::function<void(const QString& step, int done, int total)>;

// Packs the object table of the open collection and the shared tables
// company, category, scategory, database, expense, exptype and expcat, and
// builds their tags again, every table opened for this program alone. When
// another workstation holds any of them open the user is told and nothing is
// changed (returns false). Every table is closed afterwards.
bool reindexTables(const ReindexProgress& progress = {});

// The menu's "Reindex Data Files": closes every screen, re-indexes with a
// progress window, reopens the collection, the tool bar and the object form
// on the object that was current (the first one when it is gone).
void reindx1();

}  // namespace lumivel::collections
