// The collection charts on a large collection: the figures against a plain
// scan of the same tables. Prints "name seconds" lines.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "data/schema.h"
#include "reports/charts/charts.h"
#include "reports/charts/charts_data.h"
#include "xbase/table.h"

using namespace lumivel;

// Fills an object and a valuation table with generated rows, then times a plain read of the fields
// listed for each table, the chart figures computed from the two files, and the figures computed
// from the object table alone. The tables have to be written and closed first, because the timed
// steps open the files again by path. One timer is restarted for each measurement, and a failed
// table or chart call ends the run with exit code 1.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int perObject = 3;
  QTemporaryDir dir;
  for (const char* t : {"object", "valuation"})
    if (!data::createTable(t, dir.path().toStdString()).ok()) return 1;
  const QString objectDbf = dir.filePath("object.dbf"), valuationDbf = dir.filePath("valuation.dbf");
  const char* categories[] = {"Coins", "Stamps", "Silver", "Paintings", "Ceramics", "Clocks"};
  const char* locations[] = {"Vault", "Shelf", "Attic", "Office"};
  {
    // These handles are exclusive and live only in this block, so both are gone before the scan
    // and the charts open the same files.
    std::unique_ptr<xbase::Table> o, v;
    if (!xbase::Table::open(objectDbf.toStdString(), xbase::OpenMode::Exclusive, &o).ok()) return 1;
    if (!xbase::Table::open(valuationDbf.toStdString(), xbase::OpenMode::Exclusive, &v).ok()) return 1;
    for (int i = 1; i <= n; ++i) {
      // Currency takes a count of ten-thousandths, hence the factor 10000: object 1000 gets 1000 %
      // 977 = 23, stored as 230000, which is 23.0000.
      if (!o->appendBlank().ok() || !o->replace("serialno", xbase::Value(double(i))).ok() ||
          !o->replace("category", xbase::Value(std::string(categories[i % 6]))).ok() ||
          !o->replace("location", xbase::Value(std::string(locations[i % 4]))).ok() ||
          !o->replace("value", xbase::Value(xbase::Currency{std::int64_t(i % 977) * 10000})).ok() ||
          !o->replace("cost", xbase::Value(xbase::Currency{std::int64_t(i % 311) * 10000})).ok())
        return 1;
      // Dates stay valid because the day is at most 28 and the month is 1, 5 or 9. A perObject
      // above 3 would reach month 13. Object 40 with k = 1 gets year 1980 + 47 % 45 = 1982, month
      // 5, day 13.
      for (int k = 0; k < perObject; ++k)
        if (!v->appendBlank().ok() || !v->replace("serialno", xbase::Value(double(i))).ok() ||
            !v->replace("vdate", xbase::Value(xbase::Date::fromYmd(1980 + (i + k * 7) % 45, 1 + k * 4, 1 + i % 28))).ok() ||
            !v->replace("amount", xbase::Value(xbase::Currency{std::int64_t((i * 7 + k) % 5000) * 10000})).ok())
          return 1;
    }
    if (!o->flush().ok() || !v->flush().ok()) return 1;
  }
  // A plain scan reading every field the charts read, for comparison.
  QElapsedTimer t;
  // Opening the tables counts towards the scan, since computeFromFiles is also handed paths and
  // not open tables.
  t.start();
  std::size_t sum = 0;
  for (const QString& path : {objectDbf, valuationDbf}) {
    std::unique_ptr<xbase::Table> table;
    if (!xbase::Table::open(path.toStdString(), xbase::OpenMode::ReadOnly, &table).ok()) return 1;
    std::vector<int> fields;
    // Field positions are looked up once per table, so the row loop reads by index and does no
    // name lookup.
    for (const char* f : path == objectDbf ? std::vector<const char*>{"serialno", "value", "cost", "category", "location"}
                                           : std::vector<const char*>{"serialno", "vdate", "amount"})
      fields.push_back(table->fieldIndex(f));
    for (auto s = table->goTop(); s.ok() && !table->eof(); s = table->skip(1))
      for (int f : fields) sum += table->get(f).index();
  }
  const double scan = t.elapsed() / 1000.0;
  std::printf("charts_full_scan_%d_objects_%d_valuations %.4f\n", n, n * perObject, scan);
  t.restart();
  charts::ChartData d;
  if (!charts::computeFromFiles(objectDbf, valuationDbf, &d).ok()) return 1;
  const double all = t.elapsed() / 1000.0;
  std::printf("charts_all_three_%d_objects_%d_valuations %.4f\n", n, n * perObject, all);
  std::printf("charts_ratio_to_scan %.2f\n", all / scan);
  {
    // The restart comes before the open, so this figure also includes opening the object table.
    // The null pointer stands in for the valuation table.
    t.restart();
    std::unique_ptr<xbase::Table> o;
    if (!xbase::Table::open(objectDbf.toStdString(), xbase::OpenMode::ReadOnly, &o).ok()) return 1;
    charts::ChartData part;
    if (!charts::computeCharts(*o, nullptr, &part).ok()) return 1;
    std::printf("charts_objects_only %.4f\n", t.elapsed() / 1000.0);
  }
  std::printf("charts_points_over_time %d (check %.0f)\n", int(d.overTime.size()), sum > 0 ? 1.0 : 0.0);
  return 0;
}
