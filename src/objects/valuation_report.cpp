#include "objects/valuation_report.h"

#include <QDate>
#include <algorithm>
#include <map>
#include <tuple>

#include "data/tables.h"
#include "errors/errhand.h"
#include "objects/valuations.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "reports/route.h"
#include "xbase/table.h"

namespace lumivel::objects {

namespace {

struct ObjectInfo {
  QString number;
  QString type;
  int order = 0;
};

QString objectNumber(const xbase::Table& t) {
  if (data::preference("use_number")) return data::fieldText(&t, "id_own");
  return QString::number(qint64(t.getNumber("id")));
}

}  // namespace

xbase::Status valuationRows(double serialno, std::unique_ptr<reports::MemoryRowSource>* out) {
  *out = std::make_unique<reports::MemoryRowSource>(
      QStringLiteral("valuation"),
      QStringList{"objid", "objtype", "vdate", "kind", "cents", "source"});
  xbase::Table* object = data::area("object");
  xbase::Status s;
  xbase::Table* vt = valuationTable(&s);
  if (!object || !vt) return object ? s : xbase::Status(xbase::Err::AliasNotFound, "No collection is open");

  // The objects in the collection's order, the record pointer put back after.
  std::map<double, ObjectInfo> objects;
  const data::Position here(object);
  int order = 0;
  s = data::forEachRecord(object, [&](xbase::Table& t) {
    const double sn = t.getNumber("serialno");
    if (serialno == 0 || sn == serialno) {
      QString type;
      (void)data::memoText(&t, "type", &type);  // an unreadable type prints blank; the rows still print
      objects[sn] = {objectNumber(t), type.left(40), order++};
    }
    return true;
  });
  const xbase::Status back = here.restore(object);
  if (!s.ok()) return s;
  if (!back.ok()) return back;

  struct Row {
    int order;
    std::int32_t julian;
    std::uint32_t recno;
    std::vector<QVariant> values;
  };
  std::vector<Row> rows;
  s = data::forEachRecord(vt, [&](xbase::Table& t) {
    auto it = objects.find(t.getNumber("serialno"));
    if (it == objects.end()) return true;
    const xbase::Value d = t.get("vdate");
    const xbase::Value a = t.get("amount");
    const auto* date = std::get_if<xbase::Date>(&d);
    const auto* amount = std::get_if<xbase::Currency>(&a);
    QDate qd;
    if (date && !date->empty()) {
      int y, m, day;
      date->toYmd(&y, &m, &day);
      qd = QDate(y, m, day);
    }
    const qlonglong cents = amount ? qlonglong((amount->scaled + (amount->scaled >= 0 ? 50 : -50)) / 100) : 0;
    rows.push_back({it->second.order, date ? date->julian : 0, t.recno(),
                    {it->second.number, it->second.type, qd, data::fieldText(&t, "kind"), cents,
                     data::fieldText(&t, "source")}});
    return true;
  });
  if (!s.ok()) return s;
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::tie(a.order, a.julian, a.recno) < std::tie(b.order, b.julian, b.recno);
  });
  for (Row& r : rows) (*out)->addRow(std::move(r.values));
  return s;
}

reports::ReportContext valuationContext(double serialno) {
  reports::ReportContext c;
  c.variables.insert(QStringLiteral("global"), globals().global);
  c.variables.insert(QStringLiteral("_scope"),
                     serialno == 0 ? QStringLiteral("Every object of the collection") : QStringLiteral("One object"));
  return c;
}

void printValuationHistory(double serialno) {
  std::unique_ptr<reports::MemoryRowSource> rows;
  if (!reportIfFailed(valuationRows(serialno, &rows), QStringLiteral("valuation rows"), QStringLiteral("valuation"),
                      __LINE__))
    return;
  reports::routeIfFailed(reports::previewReport(QStringLiteral("valuation"), *rows, valuationContext(serialno)),
                         QStringLiteral("valuationhistory"));
}

void valuationhistory() { printValuationHistory(0); }

void registerValuationProcedures() { registerProcedure(QStringLiteral("valuationhistory"), valuationhistory); }

}  // namespace lumivel::objects
