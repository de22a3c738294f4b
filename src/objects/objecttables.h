// The open tables the object screens work on.
//
// Every object screen works on the open work areas (`object`, `preferences`,
// `labels`, `category`, `scategory`, `location`) through the table seam of
// data/tables.h: this header only names the object screens' own tables.
#pragma once

#include "data/tables.h"

namespace lumivel {

inline xbase::Table* objectTable() { return data::area("object"); }
inline xbase::Table* preferencesTable() { return data::area("preferences"); }
inline xbase::Table* labelsTable() { return data::area("labels"); }

}  // namespace lumivel

namespace lumivel::objects {

using data::area;
using data::fieldText;
using data::goFirstRecord;
using data::isShared;
using data::onRecord;
using data::preference;

}  // namespace lumivel::objects
