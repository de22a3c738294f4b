// Reading and writing fields of the current object (the current record of
// the open table `object`), on the table seam of data/tables.h.
//
// Screens bind their controls to fields: a change is written when the
// control is left. In shared mode a write needs the record lock; the object
// form holds it between Add New / Edit and Save, and a write outside that
// takes the lock itself (data::RecordEdit: the one retry policy), writes,
// flushes and lets go, so another workstation never sees half a change. A
// failed write goes to the error handler and the screen carries on.
#pragma once

#include <QString>
#include <string_view>

#include "data/tables.h"
#include "objects/objecttables.h"

namespace lumivel {

// Field of the current object as text, trailing blanks removed ("" when
// there is no current object or no such field).
QString objectText(std::string_view field);

// Writes `text` to a character or memo field of the current record of `t`
// as one change. Text the tables cannot hold is refused with a notice and
// leaves the field as it was; any other failure goes to the error handler.
// False when nothing was written.
bool writeTextField(xbase::Table* t, std::string_view field, const QString& text, const QString& program);
inline bool writeObjectField(std::string_view field, const QString& text) {
  return writeTextField(objectTable(), field, text, QStringLiteral("object"));
}

// The notice that refuses `text` because the tables cannot hold some of its
// characters; true when it was refused (the caller keeps the field as it was).
bool refuseUnstorable(const QString& text);

// The first record of a single-record table (`preferences`), as text.
QString firstRecordText(std::string_view alias, std::string_view field);

}  // namespace lumivel
