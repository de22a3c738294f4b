#include "objects/insurance_report.h"

#include <QDate>

#include "data/tables.h"
#include "errors/errhand.h"
#include "objects/valuations.h"
#include "platform/dates.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "reports/objectreports.h"
#include "reports/route.h"
#include "xbase/table.h"

namespace lumivel::objects {

namespace {

const QStringList kExtra = {"number",   "valuecents", "purchdate", "purchcents", "valdate",
                            "valkind",  "valsource",  "valcents",  "picture",    "piccaption"};

// Amounts x 10,000 (the store's currency) to whole cents, rounded half away
// from zero.
qint64 centsOf(std::int64_t scaled) { return (scaled + (scaled >= 0 ? 50 : -50)) / 100; }

qint64 currencyCents(const xbase::Table& t, const char* field) {
  const xbase::Value v = t.get(field);
  const auto* c = std::get_if<xbase::Currency>(&v);
  return c ? centsOf(c->scaled) : 0;
}

QDate qdate(const xbase::Date& d) {
  if (d.empty()) return {};
  int y, m, day;
  d.toYmd(&y, &m, &day);
  return QDate(y, m, day);
}

// The collection's description in the list of collections, when it has one.
QString collectionDescription() {
  xbase::Table* list = data::area("database");
  if (!list) return {};
  const QString wanted = globals().global.trimmed().toUpper();
  QString found;
  const data::KeepPosition keep(list);
  (void)data::forEachRecord(list, [&](xbase::Table& t) {
    if (data::fieldText(&t, "database").trimmed().toUpper() != wanted) return true;
    found = data::fieldText(&t, "descript").trimmed();
    return false;
  });
  return found;
}

}  // namespace

xbase::Status insuranceRows(std::unique_ptr<reports::MemoryRowSource>* out, int* objects,
                            qint64* totalcents) {
  *objects = 0;
  *totalcents = 0;
  xbase::Table* object = data::area("object");
  if (!object) return xbase::Status(xbase::Err::AliasNotFound, "No collection is open");
  QStringList fields;
  for (const xbase::FieldDef& f : object->fields()) fields << QString::fromStdString(f.name).toLower();
  const int own = static_cast<int>(fields.size());
  *out = std::make_unique<reports::MemoryRowSource>(QStringLiteral("object"), fields + kExtra);
  const bool ownNumbers = data::preference("use_number");

  // The rows in the collection's order; the record pointer is put back after.
  const data::Position here(object);
  xbase::Status failed;
  xbase::Status s = data::forEachRecord(object, [&](xbase::Table& t) {
    const QVariantMap rec = reports::recordOf(t);
    std::vector<QVariant> row;
    row.reserve(fields.size() + kExtra.size());
    for (int i = 0; i < own; ++i) row.push_back(rec.value(fields[i]));
    row.push_back(ownNumbers ? data::fieldText(&t, "id_own").trimmed()
                             : QString::number(qint64(t.getNumber("id"))));
    const qint64 value = currencyCents(t, "value");
    row.push_back(double(value));

    std::vector<Valuation> history;  // newest first
    if (xbase::Status v = valuationsOf(t.getNumber("serialno"), &history); !v.ok()) {
      failed = v;
      return false;
    }
    const Valuation* purchase = nullptr;
    for (const Valuation& v : history)
      if (v.kind.compare(QLatin1String("purchase"), Qt::CaseInsensitive) == 0) {
        purchase = &v;
        break;
      }
    row.push_back(purchase ? QVariant(qdate(purchase->date)) : QVariant(QDate()));
    row.push_back(double(purchase ? centsOf(purchase->amount) : currencyCents(t, "cost")));
    const Valuation* latest = history.empty() ? nullptr : &history.front();
    row.push_back(latest ? QVariant(qdate(latest->date)) : QVariant(QDate()));
    row.push_back(latest ? latest->kind : QString());
    row.push_back(latest ? latest->source.trimmed() : QString());
    row.push_back(double(latest ? centsOf(latest->amount) : 0));

    QString picture, caption;
    for (int k = 1; k <= 3 && picture.isEmpty(); ++k) {
      picture = rec.value(QStringLiteral("image%1").arg(k)).toString().trimmed();
      caption = rec.value(QStringLiteral("image%1c").arg(k)).toString().trimmed();
    }
    row.push_back(picture);
    row.push_back(picture.isEmpty() ? QString() : caption);
    (*out)->addRow(std::move(row));
    ++*objects;
    *totalcents += value;
    return true;
  });
  const xbase::Status back = here.restore(object);
  if (!failed.ok()) return failed;
  if (!s.ok()) return s;
  return back;
}

reports::ReportContext insuranceContext(int objects, qint64 totalcents) {
  reports::ReportContext c = ::reports::objectReportContext();
  c.variables.insert(QStringLiteral("_objects"), double(objects));
  c.variables.insert(QStringLiteral("_totalcents"), double(totalcents));
  const QString description = collectionDescription();
  c.variables.insert(QStringLiteral("_collection"),
                     description.isEmpty() ? globals().global.trimmed()
                                           : globals().global.trimmed() + QStringLiteral(" – ") + description);
  c.variables.insert(QStringLiteral("_printed"), dateText(QDate::currentDate()));
  return c;
}

void insuranceinventory() {
  std::unique_ptr<reports::MemoryRowSource> rows;
  int objects = 0;
  qint64 total = 0;
  if (!reportIfFailed(insuranceRows(&rows, &objects, &total), QStringLiteral("insurance inventory rows"),
                      QStringLiteral("insuranceinventory"), __LINE__))
    return;
  reports::routeIfFailed(
      reports::previewReport(QStringLiteral("insurance"), *rows, insuranceContext(objects, total)),
      QStringLiteral("insuranceinventory"));
  ::reports::releaseReportGlobals();
}

void registerInsuranceProcedures() {
  registerProcedure(QStringLiteral("insuranceinventory"), insuranceinventory);
}

}  // namespace lumivel::objects
