// The open tables the object screens work on, and the few writes they share.
//
// Every object screen works directly on the open work areas (`object`,
// `preferences`, `labels`, `category`, `scategory`, `location`) that the data
// layer keeps in globals().workspace. In multi-user mode those tables are
// opened shared, and a change needs the record lock: writes here take it for
// the moment of the write when the screen does not already hold it.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/dbftext.h"
#include "xbase/table.h"

namespace lumivel::objects {

// How long a record lock is retried before editing goes on without it.
inline constexpr double kLockRetrySeconds = 10.0;

// The open table under `alias`, or nullptr when no collection is open.
xbase::Table* area(std::string_view alias);
inline xbase::Table* objectTable() { return area("object"); }
inline xbase::Table* preferencesTable() { return area("preferences"); }
inline xbase::Table* labelsTable() { return area("labels"); }

bool isShared(const xbase::Table* t);

using lumivel::fromDbf;
using lumivel::toDbf;

// Trimmed text of a field of the current record ("" at eof).
QString fieldText(const xbase::Table* t, std::string_view field);

// The first record of a single-record table (preferences, labels); false
// when the table is missing or empty.
bool goFirstRecord(xbase::Table* t);
// A logical of the current collection's preferences (false when unknown).
bool preference(std::string_view field);

// Writes one field of the current record. In a shared table the record lock
// is taken for the write (retrying kLockRetrySeconds) unless it is held
// already, and the change is flushed so other workstations see it.
xbase::Status writeField(xbase::Table* t, std::string_view field, const xbase::Value& v);

// Hands out the next serial number and automatic object number of the
// collection and raises both counters by one (under the preferences
// record lock in multi-user mode).
xbase::Status takeCounters(double* serialno, double* objno);

}  // namespace lumivel::objects
