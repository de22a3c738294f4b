#include "objects/objectops.h"

#include <QString>

#include "errors/errhand.h"
#include "errors/procedure.h"
#include "objects/objecttables.h"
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
  const data::Position back(t);
  QString name;
  if (goFirstRecord(t)) name = fieldText(t, field);
  report(back.restore(t), "GO", __LINE__);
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
    report(t->goBottom(), "GO BOTTOM", __LINE__);
    return t->eof() ? Move::Empty : Move::AtLast;
  }
  if (!report(t->skip(1), "SKIP", __LINE__)) return t->eof() ? Move::Empty : Move::AtLast;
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
    report(t->goBottom(), "GO BOTTOM", __LINE__);
    return t->eof() ? Move::Empty : Move::Done;
  }
  const std::uint32_t before = t->recno();
  if (!report(t->skip(-1), "SKIP -1", __LINE__)) return t->eof() ? Move::Empty : Move::AtFirst;
  if (t->bof()) {
    // Skipping before the first record leaves the pointer on it with BOF
    // set; going to the top clears the flag, so a repeated press stays here.
    report(t->goTop(), "GO TOP", __LINE__);
    return t->eof() ? Move::Empty : Move::AtFirst;
  }
  if (t->recno() == before) return Move::AtFirst;
  return Move::Done;
}

bool addNewObject(QString* why) {
  xbase::Table* t = objectTable();
  if (!t) return false;
  Procedure p(kProgram);
  // The numbers first: with a counter at its limit (or its record held by
  // another workstation) no record is appended at all.
  data::Counters c;
  if (!(STEP(p, "nextserial / nextobjno") { return data::takeCounters(&c); })) return false;
  // The first entries of the lists, read before the new record is current.
  const QString category = firstName("category", "category");
  const QString subcat = firstName("scategory", "category");
  const QString location = firstName("location", "location");
  const data::Position before(t);
  const std::uint32_t count = t->recordCount();
  xbase::Status failed;
  auto undo = [&] {
    // Whatever of the new record reached the file goes again, and so do its
    // numbers; the object that was current is current again.
    if (t->recordCount() > count && t->go(count + 1).ok() && !t->deleted()) dropBlankObject(count + 1);
    STEP(p, "nextserial / nextobjno back") { return data::giveBackCounters(c); };
    STEP(p, "GO") { return before.restore(t); };
    if (why) *why = QString::fromStdString(failed.toString());
    return false;
  };
  {
    data::RecordEdit edit = data::RecordEdit::append(t);
    if (!(STEP(p, "APPEND BLANK") { return failed = edit.status(); })) return undo();
    const bool numbered = STEP(p, "REPLACE serialno, id") {
      failed = edit.set("serialno", c.serialno);
      if (failed.ok()) failed = edit.set("id", c.objno);
      return failed;
    };
    if (!numbered) {
      edit.discard();
      return undo();
    }
    STEP(p, "REPLACE category") { return edit.setText("category", category); };
    STEP(p, "REPLACE subcat") { return edit.setText("subcat", subcat); };
    STEP(p, "REPLACE location") { return edit.setText("location", location); };
    // The new record stays locked for the form's edit until Save.
    if (!(STEP(p, "FLUSH") { return failed = edit.commitKeepingLock(); })) return undo();
  }
  return true;
}

bool objectIsBlank(std::uint32_t recno) {
  xbase::Table* t = objectTable();
  if (!t || !t->go(recno).ok() || t->eof()) return false;
  if (!QString::fromStdString(t->trimmed("id_own")).trimmed().isEmpty()) return false;
  if (t->getNumber("value") != 0 || t->getNumber("cost") != 0) return false;
  for (const xbase::FieldDef& f : t->fields()) {
    if (f.type != xbase::FieldType::Memo) continue;
    std::string text;
    if (!t->readMemo(f.name, &text).ok()) return false;  // unreadable is not known to be empty
    if (!QString::fromStdString(text).trimmed().isEmpty()) return false;
  }
  return true;
}

void dropBlankObject(std::uint32_t recno) {
  xbase::Table* t = objectTable();
  if (!t) return;
  Procedure p(kProgram);
  if (!(STEP(p, QStringLiteral("GO %1").arg(recno)) { return t->go(recno); })) return;
  const bool heldLock = isShared(t) && t->isLocked(recno);
  STEP(p, "DELETE") {
    data::RecordEdit edit(t);
    xbase::Status s = edit.status();
    if (s.ok()) s = edit.markDeleted();
    return s.ok() ? edit.commit() : s;
  };
  if (heldLock) STEP(p, "UNLOCK") { return data::releaseRecord(t, recno); };
}

bool lockCurrentObject() {
  xbase::Table* t = objectTable();
  if (!onRecord(t)) return false;
  // Editing without the lock would lose every change at Save: refused, the
  // user is told and the form stays as it was.
  return report(data::holdRecord(t), "RLOCK()", __LINE__);
}

bool saveObjects() {
  Procedure p(kProgram);
  for (const char* alias : {"object", "preferences", "labels"})
    if (xbase::Table* t = area(alias))
      STEP(p, QStringLiteral("FLUSH IN %1").arg(QLatin1String(alias))) { return t->flush(); };
  if (xbase::Table* t = objectTable()) STEP(p, "UNLOCK IN object") { return data::releaseAll(t); };
  return p.allOk();
}

bool deleteCurrentObject() {
  xbase::Table* t = objectTable();
  if (!onRecord(t)) return false;
  Procedure p(kProgram);
  bool deleted = false;
  {
    data::RecordEdit edit(t);
    if (!(STEP(p, "RLOCK()") { return edit.status(); })) return false;
    deleted = STEP(p, "DELETE") { return edit.markDeleted(); } && STEP(p, "FLUSH") { return edit.commit(); };
  }
  STEP(p, "SKIP") { return t->skip(1); };
  if (t->eof()) STEP(p, "GO BOTTOM") { return t->goBottom(); };
  return deleted;
}

bool goSerial(double serialno) {
  xbase::Table* t = objectTable();
  if (!t) return false;
  if (!report(t->goTop(), "GO TOP", __LINE__) || serialno == 0) return false;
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
    report(t->setOrder(order), "SET ORDER", __LINE__);
    if (found) return report(t->go(found), "GO", __LINE__);
    report(t->goTop(), "GO TOP", __LINE__);
    return false;
  }
  bool found = false;
  report(data::forEachRecord(t, [&](xbase::Table& r) {
           found = r.getNumber("serialno") == serialno;
           return !found;
         }),
         "LOCATE FOR serialno", __LINE__);
  if (!found) report(t->goTop(), "GO TOP", __LINE__);
  return found;
}

void loadPicturePaths() {
  xbase::Table* t = objectTable();
  Globals& g = globals();
  g._p1 = fieldText(t, "image1");
  g._p2 = fieldText(t, "image2");
  g._p3 = fieldText(t, "image3");
}

}  // namespace lumivel::objects
