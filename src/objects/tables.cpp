#include "objects/tables.h"

#include "platform/globals.h"

namespace lumivel::objects {

namespace {

// Windows-1252 0x80..0x9F; 0 where the code page leaves a byte undefined
// (those bytes then read as the Latin-1 control character, as on Windows).
const char16_t k1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

xbase::Table* area(std::string_view alias) {
  xbase::Workspace* ws = globals().workspace;
  return ws ? ws->area(alias) : nullptr;
}

bool isShared(const xbase::Table* t) { return t && t->mode() == xbase::OpenMode::Shared; }

QString fromDbf(const std::string& s) {
  QString out;
  out.reserve(int(s.size()));
  for (unsigned char c : s) {
    if (c >= 0x80 && c <= 0x9F && k1252High[c - 0x80]) out.append(QChar(k1252High[c - 0x80]));
    else out.append(QChar(c));
  }
  return out;
}

std::string toDbf(const QString& s) {
  std::string out;
  out.reserve(size_t(s.size()));
  for (QChar ch : s) {
    const char16_t u = ch.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.push_back(char(u));
      continue;
    }
    char mapped = '?';
    for (int i = 0; i < 32; ++i)
      if (k1252High[i] == u) mapped = char(0x80 + i);
    out.push_back(mapped);
  }
  return out;
}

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
