// The open collection: the program's work areas and the procedures that
// open a collection into them.
//
// A collection is open when the eleven tables of openCollectionTables() are
// open under their own names and globals().global names it. use() and
// usemulti() produce that state from any state; reopen() is the step every
// operation that closes all tables ends with.
#pragma once

#include <QString>

#include "xbase/status.h"

namespace xbase {
class Table;
class Workspace;
}  // namespace xbase

namespace lumivel::data {

// The program's one set of work areas (globals().workspace), for the data
// layer: subsystems reach them through data/tables.h.
xbase::Workspace& workspace();
void closeAll();

// Folders of the data folder (globals()._datafolder), names matched without case.
QString sharedFolder();                        // <data folder>/sharedfiles
QString collectionFolder(const QString& name);  // <data folder>/<name>
QString sharedTablePath(const QString& table);  // <shared folder>/<table>.dbf
// True when `name` can name a collection: one folder directly under the data
// folder (no separators, not "." or "..").
bool isCollectionName(const QString& name);
// True when the collection's folder holds object.dbf.
bool collectionExists(const QString& name);
// Why the object.dbf in `folder` is another program's table and no
// collection's (the fields a collection's object table has that it lacks
// or holds as another kind), for the user; "" when it has them, or when
// there is no such table or it cannot be read (the open says why then).
QString foreignObjectTable(const QString& folder);

// Opens the collection globals().global for this program alone (use) or
// shared with other workstations (usemulti). A collection whose folder has no
// object.dbf is reported ("Cannot find &global collection"), one whose
// object.dbf is another program's table (foreignObjectTable) is reported
// and nothing in it is opened or written, and the Sample collection is
// opened instead, with global = "sample". Every table that
// cannot be opened goes to the error handler; the others are still opened.
void use();
void usemulti();

// company.multi, read by opening company shared and closing it again. False
// when the table cannot be read or has no multi field (the failure goes to
// the error handler).
bool readMulti();

// The order `object` is kept in: by the owner's own numbers (tag id_own)
// when the collection uses them (preferences.use_number), else by the
// automatic number (tag id).
const char* objectOrderTag(bool ownNumbers);
// Puts the open `object` table in that order; the current object stays
// current (an object table at eof goes to its first object).
xbase::Status orderObjects(bool ownNumbers);

// The reopen step: close every table, set global to `collection`, read
// company.multi, then run usemulti() when it is set and use() otherwise.
void reopen(const QString& collection);

}  // namespace lumivel::data
