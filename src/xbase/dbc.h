// Internal: the long field names a database container (.dbc) keeps for its
// tables.
//
// A container is itself a table. Each object is a record: OBJECTID (I),
// PARENTID (I), OBJECTTYPE (C) "Database", "Table", "Field", ...,
// OBJECTNAME (C) the long name. A table's record names the table; its
// fields' records follow with the table's OBJECTID as PARENTID, in field
// order. A table of a container holds the container's path, relative to
// the table's folder, in the 263 backlink bytes after its field list.
#pragma once

#include <string>
#include <vector>

#include "layout.h"
#include "xbase/status.h"

namespace xbase {

// Looks up the long names of the table at `dbfPath` (whose header holds
// `backlink`) and returns one per field of `layout`, "" for fields the
// container does not list (the hidden _NullFlags). FileNotFound when the
// container is missing (*dbcPath says where it was looked for); NotATable
// or Corrupted when it cannot be read; IndexMismatch when it does not list
// this table or lists another number of fields.
Status containerNames(const std::string& dbfPath, const std::string& backlink, const RecordLayout& layout,
                      std::vector<std::string>* names, std::string* dbcPath);

}  // namespace xbase
