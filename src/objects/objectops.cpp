#include "objects/objectops.h"

#include <QString>

#include "errors/errhand.h"
#include "objects/tables.h"
#include "platform/globals.h"

namespace lumivel::objects {

namespace {

const QString kProgram = QStringLiteral("object");

bool report(const xbase::Status& s, const char* what, int line) {
  return reportIfFailed(s, QString::fromUtf8(what), kProgram, line);
}

QString firstName(std::string_view alias, std::string_view field) {
  xbase::Table* t = area(alias);
  if (!t) return {};
  // The list shows the table in its current order; its first entry is the
  // first record in that order. The pointer is put back afterwards.
  const std::uint32_t keep = t->recno();
  const bool wasEof = t->eof();
  QString name;
  if (t->goTop().ok() && !t->eof()) name = fieldText(t, field);
  if (wasEof) {
    t->goBottom();
    if (!t->eof()) t->skip(1);
  } else {
    t->go(keep);
  }
  return name;
}

}  // namespace

Move goFirst() {
  xbase::Table* t = objectTable();
  if (!t) return Move::Empty;
  report(t->goTop(), "GO TOP", __LINE__);
  return t->eof() ? Move::Empty : Move::Done;
}

Move goLast() {
  xbase::Table* t = objectTable();
  if (!t) return Move::Empty;
  report(t->goBottom(), "GO BOTTOM", __LINE__);
  return t->eof() ? Move::Empty : Move::Done;
}

Move goNext() {
  xbase::Table* t = objectTable();
  if (!t) return Move::Empty;
  if (t->eof()) {
    t->goBottom();
    return t->eof() ? Move::Empty : Move::AtLast;
  }
  t->skip(1);
  if (t->eof()) {
    report(t->goBottom(), "GO BOTTOM", __LINE__);
    return t->eof() ? Move::Empty : Move::AtLast;
  }
  return Move::Done;
}

Move goPrevious() {
  xbase::Table* t = objectTable();
  if (!t) return Move::Empty;
  if (t->eof()) {
    t->goBottom();
    return t->eof() ? Move::Empty : Move::Done;
  }
  const std::uint32_t before = t->recno();
  t->skip(-1);
  if (t->bof()) {
    // Skipping before the first record leaves the pointer on it with BOF
    // set; going to the top clears the flag, so a repeated press stays here.
    report(t->goTop(), "GO TOP", __LINE__);
    return t->eof() ? Move::Empty : Move::AtFirst;
  }
  if (t->recno() == before) return Move::AtFirst;
  return Move::Done;
}

bool addNewObject() {
  xbase::Table* t = objectTable();
  if (!t) return false;
  if (!report(t->appendBlank(), "APPEND BLANK", __LINE__)) return false;
  if (isShared(t) && !t->isLocked(t->recno()))
    t->lockCurrent(kLockRetrySeconds);  // appendBlank normally leaves it locked

  double serial = 0, objno = 0;
  if (report(takeCounters(&serial, &objno), "nextserial / nextobjno", __LINE__)) {
    report(writeField(t, "serialno", serial), "REPLACE serialno", __LINE__);
    report(writeField(t, "id", objno), "REPLACE id", __LINE__);
  }
  report(writeField(t, "category", toDbf(firstName("category", "category"))),
         "REPLACE category", __LINE__);
  report(writeField(t, "subcat", toDbf(firstName("scategory", "category"))), "REPLACE subcat",
         __LINE__);
  report(writeField(t, "location", toDbf(firstName("location", "location"))),
         "REPLACE location", __LINE__);
  return true;
}

bool lockCurrentObject() {
  xbase::Table* t = objectTable();
  if (!t || t->eof()) return false;
  if (!isShared(t)) return true;
  if (t->isLocked(t->recno())) return true;
  return t->lockCurrent(kLockRetrySeconds).ok();
}

void saveObjects() {
  for (const char* alias : {"object", "preferences", "labels"}) {
    if (xbase::Table* t = area(alias)) report(t->flush(), "FLUSH", __LINE__);
  }
  if (xbase::Table* t = objectTable()) t->unlockAll();
}

bool deleteCurrentObject() {
  xbase::Table* t = objectTable();
  if (!t || t->eof()) return false;
  const std::uint32_t rec = t->recno();
  const bool held = !isShared(t) || t->isLocked(rec);
  if (!held && !report(t->lockRecord(rec, kLockRetrySeconds), "DELETE", __LINE__)) return false;
  const bool ok = report(t->markDeleted(), "DELETE", __LINE__);
  if (ok && isShared(t)) t->flush();
  if (!held) t->unlockRecord(rec);
  t->skip(1);
  if (t->eof()) t->goBottom();
  return ok;
}

bool goSerial(double serialno) {
  xbase::Table* t = objectTable();
  if (!t) return false;
  t->goTop();
  if (serialno == 0) return false;
  // Serial numbers are unique, so the seek on their tag finds the same
  // object as a walk from the first object would, without reading them all.
  bool hasTag = false;
  for (const xbase::TagDef& tag : t->tags())
    if (QString::fromStdString(tag.name).compare(QLatin1String("serialno"), Qt::CaseInsensitive) == 0)
      hasTag = true;
  if (hasTag) {
    const std::string order = t->order();
    std::uint32_t found = 0;
    if (t->setOrder("serialno").ok() && t->seek(xbase::Value(serialno))) found = t->recno();
    t->setOrder(order);
    if (found) {
      t->go(found);
      return true;
    }
    t->goTop();
    return false;
  }
  for (; !t->eof(); t->skip(1)) {
    if (t->getNumber("serialno") == serialno) return true;
  }
  t->goTop();
  return false;
}

void loadPicturePaths() {
  xbase::Table* t = objectTable();
  Globals& g = globals();
  g._p1 = fieldText(t, "image1");
  g._p2 = fieldText(t, "image2");
  g._p3 = fieldText(t, "image3");
}

}  // namespace lumivel::objects
