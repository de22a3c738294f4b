#include "objects/tables.h"

#include "platform/globals.h"

namespace lumivel::objects {

xbase::Table* area(std::string_view alias) {
  xbase::Workspace* ws = globals().workspace;
  return ws ? ws->area(alias) : nullptr;
}

bool isShared(const xbase::Table* t) { return t && t->mode() == xbase::OpenMode::Shared; }

QString fieldText(const xbase::Table* t, std::string_view field) {
  if (!t || t->eof() || t->fieldIndex(field) < 0) return {};
  return fromDbf(t->trimmed(field));
}

bool goFirstRecord(xbase::Table* t) {
  if (!t) return false;
  if (!t->goTop().ok()) return false;
  return !t->eof();
}

bool preference(std::string_view field) {
  xbase::Table* p = preferencesTable();
  if (!goFirstRecord(p) || p->fieldIndex(field) < 0) return false;
  return p->getBool(field);
}

xbase::Status writeField(xbase::Table* t, std::string_view field, const xbase::Value& v) {
  if (!t) return {xbase::Err::InvalidArgument, "No table is open"};
  if (t->eof() || t->bof()) return {xbase::Err::EndOfFile, "End of file encountered."};
  if (!isShared(t)) return t->replace(field, v);
  const std::uint32_t rec = t->recno();
  const bool held = t->isLocked(rec);
  if (!held) {
    xbase::Status s = t->lockRecord(rec, kLockRetrySeconds);
    if (!s.ok()) return s;
  }
  xbase::Status s = t->replace(field, v);
  if (s.ok()) s = t->flush();
  if (!held) t->unlockRecord(rec);
  return s;
}

xbase::Status takeCounters(double* serialno, double* objno) {
  xbase::Table* p = preferencesTable();
  if (!p) return {xbase::Err::FileNotFound, "The preferences table is not open"};
  xbase::Status s = p->goTop();
  if (!s.ok()) return s;
  if (p->eof()) return {xbase::Err::EndOfFile, "The preferences table has no record", p->path()};
  const std::uint32_t rec = p->recno();
  const bool shared = isShared(p);
  if (shared) {
    s = p->lockRecord(rec, kLockRetrySeconds);
    if (!s.ok()) return s;
    // Another workstation may have raised the counters since we last read them.
    s = p->go(rec);
    if (!s.ok()) {
      p->unlockRecord(rec);
      return s;
    }
  }
  *serialno = p->getNumber("nextserial");
  *objno = p->getNumber("nextobjno");
  s = p->replace("nextserial", *serialno + 1);
  if (s.ok()) s = p->replace("nextobjno", *objno + 1);
  if (s.ok() && shared) s = p->flush();
  if (shared) p->unlockRecord(rec);
  return s;
}

}  // namespace lumivel::objects
