#include "reports/objectreports.h"

#include <QHash>

#include "data/captions.h"
#include "data/collection.h"
#include "data/schema.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "errors/procedure.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "reports/context.h"
#include "reports/route.h"
#include "reports/rowsource.h"
#include "selectsingle.h"
#include "xbase/table.h"

namespace reports {

namespace ldata = lumivel::data;

namespace {

const QString kNoCategory = QStringLiteral("No Category");

// The names of a list table (`category`, `scategory`, `location`) in its
// current order, as stored (trimmed).
xbase::Status listNames(xbase::Table& list, const char* field, QStringList* out) {
  ldata::KeepPosition keep(&list);
  return ldata::forEachRecord(&list, [&](xbase::Table& t) {
    out->push_back(ldata::fieldText(&t, field).trimmed());
    return true;
  });
}

struct Totals {
  double value = 0, cost = 0;
  int count = 0;
  void add(double v, double c) {
    value += v;
    cost += c;
    ++count;
  }
};

SummaryRow rowOf(const QString& category, const QString& subcat, const Totals& t) {
  return SummaryRow{category, subcat, t.value, t.cost, t.count};
}

// Walks the live objects once, calling `visit(category, subcat, value, cost)`
// with trimmed texts. The pointer is restored afterwards.
template <typename Visit>
xbase::Status walkObjects(xbase::Table& object, Visit visit) {
  ldata::KeepPosition keep(&object);
  const int value = object.fieldIndex("value");
  const int cost = object.fieldIndex("cost");
  return ldata::forEachRecord(&object, [&](xbase::Table& t) {
    const double v = value >= 0 ? t.getNumber("value") : 0;
    const double c = cost >= 0 ? t.getNumber("cost") : 0;
    visit(ldata::fieldText(&t, "category").trimmed(), ldata::fieldText(&t, "subcat").trimmed(), v, c);
    return true;
  });
}

QString key2(const QString& a, const QString& b) { return a + QChar(0) + b; }

// A source over summary rows with the fields a cursor of that kind has.
std::unique_ptr<RowSource> summarySource(const QString& alias, const QStringList& fields,
                                         const std::vector<SummaryRow>& rows) {
  auto src = std::make_unique<MemoryRowSource>(alias, fields);
  for (const SummaryRow& r : rows) {
    std::vector<QVariant> values;
    for (const QString& f : fields) {
      if (f == QLatin1String("category")) values.emplace_back(r.category);
      else if (f == QLatin1String("subcat")) values.emplace_back(r.subcat);
      else if (f == QLatin1String("value")) values.emplace_back(r.value);
      else if (f == QLatin1String("cost")) values.emplace_back(r.cost);
      else values.emplace_back(double(r.count));
    }
    src->addRow(std::move(values));
  }
  return src;
}

// A record map with every field of a table's layout, blank.
QVariantMap blankRecord(const char* table) {
  QVariantMap out;
  if (const auto* s = ldata::schema(table))
    for (const auto& f : s->fields) {
      QVariant blank;
      if (f.type == xbase::FieldType::Logical) blank = false;
      out.insert(QString::fromStdString(f.name).toLower(), blank);
    }
  return out;
}

bool ownNumbers() { return ldata::preference("use_number"); }

// Number order again after a report walked `object`.
void restoreObjectOrder() {
  if (!ldata::area("object")) return;
  const xbase::Status s = ldata::orderObjects(ownNumbers());
  lumivel::reportIfFailed(s, QStringLiteral("SET ORDER TO"), QStringLiteral("reports"), __LINE__);
}

// Prints the whole object table with `definition`, as the detail reports do:
// every screen closed first, the tool bar alone open afterwards.
void objectTableReport(const QString& definition, const QString& program) {
  lumivel::closeAllScreens();
  if (xbase::Table* obj = ldata::area("object")) {
    // The report walks the table to its end; the current object stays the
    // current one for the screens opened afterwards.
    ldata::KeepPosition keep(obj);
    TableRowSource rows(*obj, TableRowSource::Scope::All, QStringLiteral("object"));
    routeIfFailed(previewReport(definition, rows, objectReportContext()), program);
  } else {
    routeIfFailed(ReportStatus::error(xbase::Err::NoTableOpen, definition, 0, QStringLiteral("Table object is not open")), program);
  }
  restoreObjectOrder();
  releaseReportGlobals();
  lumivel::openScreen(QStringLiteral("toolbar"));
}

bool printSingle(const char* field, const QString& name, const QString& definition,
                 const QString& alias, const QString& noData) {
  xbase::Table* obj = ldata::area("object");
  if (!obj) {
    routeIfFailed(ReportStatus::error(xbase::Err::NoTableOpen, definition, 0, QStringLiteral("Table object is not open")), alias);
    return false;
  }
  // The chosen name is compared as a value; it never becomes part of an
  // expression.
  const QString wanted = name.trimmed().toUpper();
  const std::string fieldName(field);
  std::unique_ptr<xbase::Table> result;
  const xbase::Status s = xbase::selectInto(
      *obj,
      [&](const xbase::Table& t) { return ldata::fieldText(&t, fieldName).trimmed().toUpper() == wanted; },
      ownNumbers() ? "id_own" : "id", &result);
  if (!lumivel::reportIfFailed(s, QStringLiteral("SELECT * FROM object INTO CURSOR ") + alias, alias, __LINE__))
    return false;
  if (result->liveCount() == 0) {
    lumivel::showStatus(noData, 2);
    return false;
  }
  auto rows = TableRowSource::fromSelection(std::move(result), alias);
  // The heading names the entry as the list spells it, whatever the
  // objects' own spelling.
  QString spelling = name.trimmed();
  if (xbase::Table* list = ldata::area(field)) {
    QStringList names;
    if (listNames(*list, field, &names).ok())
      for (const QString& n : names)
        if (n.toUpper() == wanted) {
          spelling = n;
          break;
        }
  }
  ReportContext ctx = objectReportContext();
  ctx.variables.insert(QLatin1Char('_') + QString::fromLatin1(field), spelling);
  routeIfFailed(previewReport(definition, *rows, ctx), alias);
  releaseReportGlobals();
  return true;
}

}  // namespace

// ---- Summaries ------------------------------------------------------------------

xbase::Status categorysummary(xbase::Table& object, xbase::Table& category,
                              std::vector<SummaryRow>* tempsum) {
  tempsum->clear();
  QStringList names;
  if (xbase::Status s = listNames(category, "category", &names); !s.ok()) return s;
  QHash<QString, Totals> byName;  // exact, letter case counts
  Totals none;
  xbase::Status s = walkObjects(object, [&](const QString& cat, const QString&, double v, double c) {
    if (cat.isEmpty()) none.add(v, c);
    else byName[cat].add(v, c);
  });
  if (!s.ok()) return s;
  for (const QString& n : names) tempsum->push_back(rowOf(n, {}, byName.value(n)));
  tempsum->push_back(rowOf(kNoCategory, {}, none));
  return s;
}

xbase::Status subcategorysummary(xbase::Table& object, xbase::Table& category, xbase::Table& scategory,
                                 std::vector<SummaryRow>* tempsum, std::vector<SummaryRow>* tempsubcat) {
  tempsum->clear();
  tempsubcat->clear();
  QStringList cats, subs;
  if (xbase::Status s = listNames(category, "category", &cats); !s.ok()) return s;
  if (xbase::Status s = listNames(scategory, "category", &subs); !s.ok()) return s;
  QHash<QString, Totals> byPair, bySub;  // upper case
  Totals none;
  xbase::Status s = walkObjects(object, [&](const QString& cat, const QString& sub, double v, double c) {
    const QString su = sub.toUpper();
    bySub[su].add(v, c);
    if (cat.isEmpty()) none.add(v, c);
    else byPair[key2(cat.toUpper(), su)].add(v, c);
  });
  if (!s.ok()) return s;
  for (const QString& c : cats)
    for (const QString& sub : subs) {
      const Totals t = byPair.value(key2(c.toUpper(), sub.toUpper()));
      if (t.count != 0) tempsum->push_back(rowOf(c, sub, t));
    }
  if (none.count != 0) tempsum->push_back(rowOf(kNoCategory, kNoCategory, none));
  for (const QString& sub : subs) {
    const Totals t = bySub.value(sub.toUpper());
    if (t.count != 0) tempsubcat->push_back(rowOf({}, sub, t));
  }
  return s;
}

std::unique_ptr<RowSource> tempsumSource(const std::vector<SummaryRow>& rows) {
  return summarySource(QStringLiteral("tempsum"),
                       {QStringLiteral("category"), QStringLiteral("value"), QStringLiteral("count"),
                        QStringLiteral("cost"), QStringLiteral("subcat")},
                       rows);
}

std::unique_ptr<RowSource> tempsubcatSource(const std::vector<SummaryRow>& rows) {
  return summarySource(QStringLiteral("tempsubcat"),
                       {QStringLiteral("subcat"), QStringLiteral("value"), QStringLiteral("count"),
                        QStringLiteral("cost")},
                       rows);
}

// ---- Context -----------------------------------------------------------------

ReportContext objectReportContext() {
  ReportContext ctx = programContext();
  for (const char* alias : {"preferences", "company"}) {
    const QString key = QString::fromLatin1(alias);
    QVariantMap rec = blankRecord(alias);
    const QVariantMap have = ctx.records.value(key).toMap();
    for (auto it = have.constBegin(); it != have.constEnd(); ++it) rec.insert(it.key(), it.value());
    ctx.records.insert(key, rec);
  }
  // The entry a single-category or single-location report is about.
  ctx.variables.insert(QStringLiteral("_category"), QString());
  ctx.variables.insert(QStringLiteral("_location"), QString());
  // The collection's captions of the labelled fields, as label_type,
  // label_cat, ... (label_desc for the description).
  for (const ldata::LabelledField& f : ldata::labelledFields())
    ctx.variables.insert(QStringLiteral("label_") + QString::fromLatin1(f.label),
                         ldata::fieldCaption(f.label, ldata::CaptionForm::Plain));
  return ctx;
}

QString pairedDefinition(const QString& base) {
  return base + (ldata::preference("p_newpage") ? QStringLiteral("1") : QStringLiteral("2"));
}

ReportGlobals& objectReportGlobals() {
  static ReportGlobals g;
  return g;
}

void releaseReportGlobals() { objectReportGlobals().release(); }

// ---- Commands ------------------------------------------------------------------

void detail3() { objectTableReport(pairedDefinition(QStringLiteral("objectdetail")), QStringLiteral("detail3")); }

void detailimage3() {
  objectTableReport(pairedDefinition(QStringLiteral("objectdetailimage")) + QStringLiteral("b"),
                    QStringLiteral("detailimage3"));
}

void summary() {
  if (xbase::Table* obj = ldata::area("object")) {
    ldata::KeepPosition keep(obj);
    TableRowSource rows(*obj, TableRowSource::Scope::All, QStringLiteral("object"));
    routeIfFailed(previewReport(QStringLiteral("objectsummary"), rows, objectReportContext()),
                  QStringLiteral("summary"));
  } else {
    routeIfFailed(ReportStatus::error(xbase::Err::NoTableOpen, QStringLiteral("objectsummary"), 0, QStringLiteral("Table object is not open")),
                  QStringLiteral("summary"));
  }
  releaseReportGlobals();
}

void summary_totals_report() {
  const QString program = QStringLiteral("summary_totals_report");
  lumivel::closeAllScreens();
  xbase::Table* obj = ldata::area("object");
  xbase::Table* cat = ldata::area("category");
  xbase::Table* sub = ldata::area("scategory");
  lumivel::Procedure p("summary_totals_report");
  if (!obj || !cat || (ldata::preference("use_sub") && !sub)) {
    routeIfFailed(ReportStatus::error(xbase::Err::NoTableOpen, QStringLiteral("objectdetail1summary"), 0,
                                      QStringLiteral("Tables object, category and scategory must be open")),
                  program);
  } else if (ldata::preference("use_sub")) {
    std::vector<SummaryRow> tempsum, tempsubcat;
    const bool prepared = STEP(p, "subcategorysummary") {
      return subcategorysummary(*obj, *cat, *sub, &tempsum, &tempsubcat);
    };
    if (prepared) {
      std::shared_ptr<const Definition> first, second;
      const QString dir = objectReportContext().definitionsDir;
      ReportStatus st = loadDefinition(QStringLiteral("objectdetail1summary-sub"), dir, &first);
      if (st) st = loadDefinition(QStringLiteral("objectdetail1summary-sub1"), dir, &second);
      if (st) {
        auto a = tempsumSource(tempsum);
        auto b = tempsubcatSource(tempsubcat);
        // The second report continues on the page the first one ends on.
        st = previewReport({ReportRun{first, a.get(), false}, ReportRun{second, b.get(), true}},
                           objectReportContext());
      }
      routeIfFailed(st, program);
    }
  } else {
    std::vector<SummaryRow> tempsum;
    const bool prepared = STEP(p, "categorysummary") { return categorysummary(*obj, *cat, &tempsum); };
    if (prepared) {
      std::shared_ptr<const Definition> def;
      ReportStatus st = loadDefinition(QStringLiteral("objectdetail1summary"), objectReportContext().definitionsDir, &def);
      if (st) {
        auto a = tempsumSource(tempsum);
        st = previewReport({ReportRun{def, a.get(), false}}, objectReportContext());
      }
      routeIfFailed(st, program);
    }
  }
  restoreObjectOrder();
  releaseReportGlobals();
  lumivel::openScreen(QStringLiteral("toolbar"));
}

bool printSingleCategory(const QString& name, bool withImages) {
  const QString def = pairedDefinition(withImages ? QStringLiteral("objectdetailsinglecatimage")
                                                  : QStringLiteral("objectdetailsinglecat"));
  return printSingle("category", name, def, QStringLiteral("singlecat"),
                     QStringLiteral("No Objects in this category"));
}

bool printSingleLocation(const QString& name, bool withImages) {
  const QString def = pairedDefinition(withImages ? QStringLiteral("objectdetailsinglelocimage")
                                                  : QStringLiteral("objectdetailsingleloc"));
  return printSingle("location", name, def, QStringLiteral("singleloc"),
                     QStringLiteral("No Objects in this location"));
}

void printCurrentObject(const QString& definition) {
  xbase::Table* obj = ldata::area("object");
  if (!obj || !ldata::onRecord(obj)) {
    routeIfFailed(ReportStatus::error(xbase::Err::EndOfFile, definition, 0, QStringLiteral("There is no current object to print")),
                  QStringLiteral("printsingleobject"));
    return;
  }
  const QVariantMap rec = recordOf(*obj);
  QStringList fields = rec.keys();
  MemoryRowSource rows(QStringLiteral("object"), fields);
  std::vector<QVariant> values;
  for (const QString& f : fields) values.push_back(rec.value(f));
  rows.addRow(std::move(values));
  routeIfFailed(previewReport(definition, rows, objectReportContext()), QStringLiteral("printsingleobject"));
  releaseReportGlobals();
}

void registerObjectReports() {
  using lumivel::registerProcedure;
  using lumivel::registerScreen;
  registerProcedure(QStringLiteral("detail3"), detail3);
  registerProcedure(QStringLiteral("detailimage3"), detailimage3);
  registerProcedure(QStringLiteral("summary"), summary);
  registerProcedure(QStringLiteral("summary_totals_report"), summary_totals_report);
  registerScreen(QStringLiteral("selectsinglecategory"),
                 [] { return new SelectSingleDialog(SelectSingleDialog::Category, false); });
  registerScreen(QStringLiteral("selectsinglecategoryimage"),
                 [] { return new SelectSingleDialog(SelectSingleDialog::Category, true); });
  registerScreen(QStringLiteral("selectsinglelocation"),
                 [] { return new SelectSingleDialog(SelectSingleDialog::Location, false); });
  registerScreen(QStringLiteral("selectsinglelocationimage"),
                 [] { return new SelectSingleDialog(SelectSingleDialog::Location, true); });
}

}  // namespace reports
