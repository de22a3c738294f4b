#include "spell/spellfields.h"

#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "spell/checker.h"
#include "spell/undoadd.h"
#include "xbase/table.h"

namespace lumivel::spell {

namespace {
const QString kProgram = QStringLiteral("spell");
}  // namespace

const QStringList& masterOrder() {
  static const QStringList order{"condition", "date",       "descriptio", "features", "inscript", "maker",
                                 "material",  "measure",    "origin",     "provenance", "subject", "title",
                                 "type",      "flex1",      "flex2",      "flex3",    "flex4",    "flex5",
                                 "flex6",     "flex7",      "flex8"};
  return order;
}

namespace {

// The field's stored text; false (after the error handler) when it cannot be read.
bool readField(xbase::Table* t, const std::string& field, QString* out) {
  const int i = t->fieldIndex(field);
  if (i < 0) {
    reportError(failure(xbase::Err::FieldNotFound, QStringLiteral("Variable '%1' is not found.").arg(QString::fromStdString(field))),
                QStringLiteral("spell") + QString::fromStdString(field), kProgram, 0);
    return false;
  }
  if (t->fields()[size_t(i)].type == xbase::FieldType::Memo) {
    xbase::Status s = data::memoText(t, field, out);
    return reportIfFailed(s, QStringLiteral("spell") + QString::fromStdString(field), kProgram, __LINE__);
  }
  *out = data::fieldText(t, field);
  return true;
}

}  // namespace

void spellField(const QString& field) {
  xbase::Table* t = data::area("object");
  if (!data::onRecord(t)) return;
  const std::string name = field.toStdString();
  QString text;
  if (!readField(t, name, &text)) return;
  text = text.trimmed();
  QString checked = text;
  if (!checkText(QString(), &checked, true)) return;
  if (checked == text) return;
  reportIfFailed(data::writeText(t, name, checked), QStringLiteral("REPLACE %1 WITH ...").arg(field), kProgram,
                 __LINE__);
}

void spellmaster() {
  xbase::Table* t = data::area("object");
  if (data::onRecord(t)) {
    for (const QString& field : masterOrder()) {
      QString text;
      if (!readField(t, field.toStdString(), &text)) continue;
      if (text.trimmed().isEmpty()) continue;
      spellField(field);
    }
  }
  interaction().messageBox(QStringLiteral("Spell Check Finished"), MsgIcon::Information, MsgButtons::Ok,
                           QStringLiteral("Spell Check Complete"));
}

void registerSpellProcedures() {
  for (const QString& field : masterOrder())
    registerProcedure(QStringLiteral("spell") + field, [field] { spellField(field); });
  for (int slot = 1; slot <= 3; ++slot) {
    const QString field = QStringLiteral("image%1c").arg(slot);
    registerProcedure(QStringLiteral("spellcaption%1").arg(slot), [field] { spellField(field); });
  }
  registerProcedure(QStringLiteral("spellmaster"), spellmaster);
  registerScreen(QStringLiteral("undoadd"), [] { return new UndoAddDialog; });
}

}  // namespace lumivel::spell
