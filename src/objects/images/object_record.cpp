/*
 * Reads and writes text fields of table records and reports what goes wrong. A write passes its
 * checks in turn: a current record, storable characters, an existing field. Reading the first
 * record of a named table puts the record position back afterwards.
 */
#include "objects/images/object_record.h"

#include "errors/errhand.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel {

QString objectText(std::string_view field) { return data::fieldText(objectTable(), field); }

bool refuseUnstorable(const QString& text) {
  if (data::storable(text)) return false;
  showStatus(QStringLiteral("These characters cannot be stored in the collection's tables: %1")
                 .arg(data::unstorableCharacters(text)),
             3);
  return true;
}

bool writeTextField(xbase::Table* t, std::string_view field, const QString& text, const QString& program) {
  // Without a current record the result is a quiet false; the later refusals show or report a
  // message.
  if (!data::onRecord(t)) return false;
  if (refuseUnstorable(text)) return false;
  // A string_view need not end in a zero byte, so its length is passed along.
  const QString name = QString::fromUtf8(field.data(), qsizetype(field.size()));
  const QString codeLine = QStringLiteral("REPLACE %1").arg(name);
  if (t->fieldIndex(field) < 0) {
    reportError(failure(xbase::Err::FieldNotFound, QStringLiteral("Field %1 is not found.").arg(name)), codeLine, program, 0);
    return false;
  }
  return reportIfFailed(data::writeText(t, field, text), codeLine, program, 0);
}

QString firstRecordText(std::string_view alias, std::string_view field) {
  xbase::Table* t = data::area(alias);
  if (!t || !t->hasField(field)) return {};
  const data::Position back(t);
  QString text;
  if (data::goFirstRecord(t)) text = data::fieldText(t, field);
  // Runs even when goFirstRecord failed, since the attempt may have moved the position.
  reportIfFailed(back.restore(t), QStringLiteral("GO"), QString::fromUtf8(alias.data(), qsizetype(alias.size())), 0);
  return text;
}

}  // namespace lumivel
