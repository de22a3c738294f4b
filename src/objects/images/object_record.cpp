#include "objects/images/object_record.h"


#include "errors/errhand.h"
#include "platform/dbftext.h"
#include "platform/globals.h"
#include "xbase/table.h"

namespace lumivel {

QString fromRecordText(const std::string& bytes) { return fromDbf(bytes); }

std::string toRecordText(const QString& text) { return toDbf(text); }

bool fitsRecordText(const QString& text) { return fromDbf(toDbf(text)) == text; }

xbase::Table* openTable(std::string_view alias) {
  xbase::Workspace* ws = globals().workspace;
  return ws ? ws->area(alias) : nullptr;
}

xbase::Table* objectTable() { return openTable("object"); }

bool onRecord(const xbase::Table* t) {
  return t && !t->eof() && !t->bof() && t->recno() >= 1 && t->recno() <= t->recordCount();
}

QString objectText(std::string_view field) {
  xbase::Table* t = objectTable();
  if (!onRecord(t) || !t->hasField(field)) return {};
  return fromRecordText(t->trimmed(field));
}

bool writeField(xbase::Table* t, std::string_view field, const QString& text,
                const QString& program, double retrySeconds) {
  if (!onRecord(t)) return false;
  const QString codeLine = QStringLiteral("REPLACE %1 WITH ...").arg(QString::fromUtf8(field.data(), qsizetype(field.size())));
  const int index = t->fieldIndex(field);
  if (index < 0) {
    reportError({int(xbase::Err::FieldNotFound),
                 QStringLiteral("Field %1 is not found.").arg(QString::fromUtf8(field.data(), qsizetype(field.size()))),
                 codeLine, program, 0});
    return false;
  }
  const std::uint32_t recno = t->recno();
  bool tookLock = false;
  if (t->mode() == xbase::OpenMode::Shared && !t->isLocked(recno)) {
    xbase::Status lock = t->lockRecord(recno, retrySeconds);
    if (!reportIfFailed(lock, codeLine, program, 0)) return false;
    tookLock = true;
  }
  xbase::Status s = t->replace(index, xbase::Value(toRecordText(text)));
  // A lock taken only for this write is given back at once, so the change
  // must be on disk before another workstation may read the record.
  if (s.ok() && tookLock) s = t->flush();
  if (tookLock) t->unlockRecord(recno);
  return reportIfFailed(s, codeLine, program, 0);
}

bool writeObjectField(std::string_view field, const QString& text) {
  return writeField(objectTable(), field, text, QStringLiteral("object"), kObjectLockRetrySeconds);
}

RecordWriteScope::RecordWriteScope(xbase::Table* t, const QString& program, double retrySeconds)
    : table_(t) {
  if (!onRecord(t)) return;
  recno_ = t->recno();
  if (t->mode() == xbase::OpenMode::Shared && !t->isLocked(recno_)) {
    if (!reportIfFailed(t->lockRecord(recno_, retrySeconds), QStringLiteral("RLOCK()"), program, 0))
      return;
    took_ = true;
  }
  ok_ = true;
}

RecordWriteScope::~RecordWriteScope() {
  if (!took_) return;
  xbase::Status s = table_->flush();
  table_->unlockRecord(recno_);
  reportIfFailed(s, QStringLiteral("FLUSH"), QStringLiteral("object"), 0);
}

QString firstRecordText(std::string_view alias, std::string_view field) {
  xbase::Table* t = openTable(alias);
  if (!t || !t->hasField(field)) return {};
  const std::uint32_t back = t->recno();
  const bool wasOnRecord = onRecord(t);
  QString text;
  if (t->goTop().ok() && onRecord(t)) text = fromRecordText(t->trimmed(field));
  if (wasOnRecord) t->go(back);
  return text;
}

}  // namespace lumivel
