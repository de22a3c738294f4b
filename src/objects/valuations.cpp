#include "objects/valuations.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <cstdio>
#include <optional>
#include <QLocale>
#include <algorithm>

#include "data/collection.h"
#include "data/schema.h"
#include "data/tables.h"

namespace lumivel::objects {

namespace {

constexpr const char* kAlias = "valuation";

// The work areas the screens use (a test may put its own in place).

std::string serialKey(double serialno) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%10.0f", serialno);
  return buf;
}

Valuation readCurrent(const xbase::Table& t) {
  Valuation v;
  v.recno = t.recno();
  v.serialno = t.getNumber("serialno");
  const xbase::Value date = t.get("vdate");
  if (auto d = std::get_if<xbase::Date>(&date)) v.date = *d;
  const xbase::Value amount = t.get("amount");
  if (auto c = std::get_if<xbase::Currency>(&amount)) v.amount = c->scaled;
  v.kind = data::fieldText(&t, "kind");
  v.source = data::fieldText(&t, "source");
  QString note;
  if (data::memoText(&t, "note", &note).ok()) v.note = note;
  return v;
}

}  // namespace

const QStringList& valuationKinds() {
  static const QStringList kinds{"purchase", "appraisal", "insurance", "estimate", "sale"};
  return kinds;
}

QString moneyText(std::int64_t scaled) {
  const bool negative = scaled < 0;
  const std::int64_t cents = ((negative ? -scaled : scaled) + 50) / 100;  // half a cent rounds up
  QString whole = QLocale(QLocale::English).toString(qlonglong(cents / 100));
  return (negative ? QStringLiteral("-$") : QStringLiteral("$")) + whole + QLatin1Char('.') +
         QString::number(cents % 100).rightJustified(2, u'0');
}

xbase::Table* valuationTable(xbase::Status* why) {
  if (xbase::Table* t = data::area(kAlias)) return t;
  xbase::Table* object = data::area("object");
  if (!object) {
    if (why) *why = {xbase::Err::AliasNotFound, "No collection is open"};
    return nullptr;
  }
  const QString folder = QFileInfo(QString::fromStdString(object->path())).absolutePath();
  const QString path = QDir(folder).filePath(QStringLiteral("valuation.dbf"));
  xbase::Status s;
  // A new table's files appear one after the other (the DBF first, the
  // index last, then its journal goes), so the table is complete only when
  // its index is there and no journal; until then another workstation may
  // be making it: one makes it, the others wait for it and then open it.
  const auto complete = [&] {
    return QFileInfo::exists(path) && QFileInfo::exists(QDir(folder).filePath(QStringLiteral("valuation.cdx"))) &&
           !data::beingReplaced(path);
  };
  if (!complete()) {
    QLockFile guard(QDir(folder).filePath(QStringLiteral("valuation.lck")));
    guard.setStaleLockTime(30000);
    if (!guard.tryLock(int(data::lockRetrySeconds() * 1000) + 1000)) {
      // A folder this user may not write into holds no lock file: a table
      // that is there is opened as it is.
      if (!QFileInfo::exists(path))
        s = xbase::Status(xbase::Err::TableLocked, "The valuation table is being created by another user");
    } else if (!QFileInfo::exists(path)) {
      s = data::createTable(kAlias, data::storePath(folder));
    }
  }
  // The work area the user had stays selected.
  if (s.ok()) s = data::openBeside(path, object->mode(), kAlias);
  if (s.ok()) s = data::area(kAlias)->setOrder("serdate");
  if (!s.ok()) {
    data::closeArea(kAlias);
    if (why) *why = s;
    return nullptr;
  }
  return data::area(kAlias);
}

xbase::Status valuationsOf(double serialno, std::vector<Valuation>* out) {
  out->clear();
  xbase::Status s;
  xbase::Table* t = valuationTable(&s);
  if (!t) return s;
  if (!t->seek(xbase::Value(serialKey(serialno)))) return t->lastError();
  while (!t->eof() && t->getNumber("serialno") == serialno) {
    out->push_back(readCurrent(*t));
    s = t->skip(1);
    if (!s.ok()) return s;
  }
  // The tag holds them oldest first; the newest is shown first.
  std::stable_sort(out->begin(), out->end(), [](const Valuation& a, const Valuation& b) {
    return a.date.julian != b.date.julian ? a.date.julian > b.date.julian : a.recno > b.recno;
  });
  return s;
}

xbase::Status saveValuation(Valuation* v) {
  xbase::Status s;
  xbase::Table* t = valuationTable(&s);
  if (!t) return s;
  for (const QString* text : {&v->kind, &v->source, &v->note})
    if (!data::storable(*text))
      return {xbase::Err::InvalidArgument,
              "These characters cannot be stored: " + data::unstorableCharacters(*text).toStdString()};
  std::optional<data::RecordEdit> edit;
  if (v->recno == 0) {
    edit.emplace(data::RecordEdit::append(t));
  } else {
    s = t->go(v->recno);
    if (!s.ok()) return s;
    edit.emplace(t);
  }
  if (!edit->status().ok()) return edit->status();
  s = edit->set("serialno", xbase::Value(v->serialno));
  if (s.ok()) s = edit->set("vdate", xbase::Value(v->date));
  if (s.ok()) s = edit->set("amount", xbase::Value(xbase::Currency{v->amount}));
  if (s.ok()) s = edit->setText("kind", v->kind);
  if (s.ok()) s = edit->setText("source", v->source);
  if (s.ok()) s = edit->setText("note", v->note);
  const std::uint32_t recno = edit->recno();
  if (s.ok()) s = edit->commit();
  if (s.ok()) v->recno = recno;
  return s;
}

xbase::Status deleteValuation(std::uint32_t recno) {
  xbase::Status s;
  xbase::Table* t = valuationTable(&s);
  if (!t) return s;
  s = t->go(recno);
  if (!s.ok()) return s;
  data::RecordEdit edit(t);
  if (!edit.status().ok()) return edit.status();
  s = edit.markDeleted();
  if (s.ok()) s = edit.commit();
  return s;
}

bool isNewest(const Valuation& v, const std::vector<Valuation>& others) {
  return std::all_of(others.begin(), others.end(), [&](const Valuation& o) {
    return o.recno == v.recno || o.date.julian < v.date.julian;
  });
}

}  // namespace lumivel::objects
