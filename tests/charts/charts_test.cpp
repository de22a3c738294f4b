// The collection charts: the total over time against hand-computed cases,
// exact sums by category and location, the screen computing off the UI
// thread over an open collection, the empty state, and the exported files.
#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "data/schema.h"
#include "data/tables.h"
#include "platform/globals.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "../scratch_tables.h"
#include "reports/charts/charts.h"
#include "reports/charts/charts_data.h"
#include "xbase/table.h"

using namespace lumivel;
using namespace lumivel::charts;

namespace {

using Points = std::vector<ValuationPoint>;
using Line = QList<QPair<int, qlonglong>>;

Line line(const Points& p) {
  Line out;
  for (const TimePoint& t : valueOverTime(p)) out << qMakePair(int(t.julian), qlonglong(t.total));
  return out;
}

}  // namespace

Q_DECLARE_METATYPE(Points)

class ChartsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<xbase::Workspace> ws_;
  ScriptedInteraction* script_ = nullptr;

  xbase::Table* object() { return ws_->area("object"); }
  void addObject(double serial, const char* category, const char* location, std::int64_t value, std::int64_t cost) {
    QVERIFY(object()->appendBlank().ok());
    QVERIFY(object()->replace("serialno", xbase::Value(serial)).ok());
    QVERIFY(object()->replace("id", xbase::Value(serial)).ok());
    QVERIFY(object()->replace("category", xbase::Value(std::string(category))).ok());
    QVERIFY(object()->replace("location", xbase::Value(std::string(location))).ok());
    QVERIFY(object()->replace("value", xbase::Value(xbase::Currency{value})).ok());
    QVERIFY(object()->replace("cost", xbase::Value(xbase::Currency{cost})).ok());
  }
  void addValuation(double serial, int y, int m, int d, std::int64_t amount) {
    xbase::Table* v = ws_->area("valuation");
    QVERIFY(v->appendBlank().ok());
    QVERIFY(v->replace("serialno", xbase::Value(serial)).ok());
    QVERIFY(v->replace("vdate", xbase::Value(xbase::Date::fromYmd(y, m, d))).ok());
    QVERIFY(v->replace("amount", xbase::Value(xbase::Currency{amount})).ok());
  }

 private slots:
  void init() {
    script_ = testing::installScript();
    clearStatusLog();
    setStatusTimeScale(0.001);
    dir_ = std::make_unique<QTemporaryDir>();
    ws_ = std::make_unique<xbase::Workspace>();
    const xbase::Status made = testing::openScratchTables(*dir_, *ws_, {"object", "preferences", "valuation"});
    QVERIFY2(made.ok(), made.toString().c_str());
    testing::pointGlobalsAt(ws_.get(), "HOME");
  }
  void cleanup() {
    QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n')));
    globals().workspace = nullptr;
    ws_.reset();
  }

  void overTime_data() {
    QTest::addColumn<Points>("points");
    QTest::addColumn<Line>("expected");
    QTest::newRow("none") << Points{} << Line{};
    QTest::newRow("one") << Points{{1, 10, 1, 100}} << Line{{10, 100}};
    QTest::newRow("two objects, one revalued")
        << Points{{1, 10, 1, 100}, {2, 20, 2, 50}, {1, 30, 3, 80}} << Line{{10, 100}, {20, 150}, {30, 130}};
    QTest::newRow("same day, the later entry counts") << Points{{1, 10, 1, 100}, {1, 10, 2, 120}} << Line{{10, 120}};
    QTest::newRow("given out of order") << Points{{1, 30, 3, 80}, {2, 20, 2, 50}, {1, 10, 1, 100}}
                                        << Line{{10, 100}, {20, 150}, {30, 130}};
    QTest::newRow("two objects on one day") << Points{{1, 10, 1, 100}, {2, 10, 2, 7}} << Line{{10, 107}};
    QTest::newRow("a sale valued at zero") << Points{{1, 10, 1, 100}, {2, 11, 2, 40}, {1, 12, 3, 0}}
                                           << Line{{10, 100}, {11, 140}, {12, 40}};
  }
  void overTime() {
    QFETCH(Points, points);
    QFETCH(Line, expected);
    QCOMPARE(line(points), expected);
  }

  // The time axis marks the first day of a year (or of a month over short
  // spans), so a step after a mark happened in that year.
  void timeAxisMarks_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QDate>("firstMark");
    QTest::newRow("years") << QDate(2019, 11, 20) << QDate(2023, 2, 1)
                           << QStringList{"2020", "2021", "2022", "2023"} << QDate(2020, 1, 1);
    QTest::newRow("starting on a year's first day") << QDate(2020, 1, 1) << QDate(2021, 6, 1)
                                                    << QStringList{"2020", "2021"} << QDate(2020, 1, 1);
    QTest::newRow("one year start: months") << QDate(2024, 10, 15) << QDate(2025, 2, 3)
                                            << QStringList{"Nov 2024", "Dec 2024", "Jan 2025", "Feb 2025"}
                                            << QDate(2024, 11, 1);
    QTest::newRow("a long span steps by five")
        << QDate(1994, 5, 1) << QDate(2027, 1, 5)
        << QStringList{"1995", "2000", "2005", "2010", "2015", "2020", "2025"} << QDate(1995, 1, 1);
  }
  void timeAxisMarks() {
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, labels);
    QFETCH(QDate, firstMark);
    auto julian = [](QDate d) { return xbase::Date::fromYmd(d.year(), d.month(), d.day()).julian; };
    const std::vector<TimeMark> marks = timeMarks(julian(from), julian(to));
    QStringList got;
    for (const TimeMark& m : marks) got << m.label;
    QCOMPARE(got, labels);
    QCOMPARE(marks.front().julian, julian(firstMark));
  }

  // Exact sums: a thousand objects at ten cents make exactly $100.00.
  void sumsByCategoryAndLocation() {
    for (int i = 1; i <= 1000; ++i) addObject(i, i % 2 ? "Coins" : "Stamps", i % 4 ? "Vault" : "Shelf", 1000, 500);
    addObject(1001, "", "", 123456789, 0);
    addValuation(1001, 2000, 1, 1, 5);
    addValuation(5000, 2000, 1, 1, 999999);  // an object that is not in the table
    QVERIFY(object()->flush().ok());
    QVERIFY(ws_->area("valuation")->flush().ok());
    ChartData d;
    QVERIFY(computeCharts(*object(), ws_->area("valuation"), &d).ok());
    QCOMPARE(d.objects, 1001);
    QCOMPARE(int(d.byCategory.size()), 3);
    QCOMPARE(d.byCategory[0].category, QString("Coins"));
    QCOMPARE(d.byCategory[0].value, std::int64_t(500 * 1000));
    QCOMPARE(d.byCategory[1].cost, std::int64_t(500 * 500));
    QCOMPARE(d.byCategory[2].category, QString());  // no category comes last
    QCOMPARE(money(d.byCategory[0].value + d.byCategory[1].value), QString("$100.00"));
    QCOMPARE(d.byLocation[0].location, QString());  // the largest share first
    QCOMPARE(d.byLocation[1].location, QString("Vault"));
    QCOMPARE(d.byLocation[1].value, std::int64_t(750 * 1000));
    QCOMPARE(d.valuations, 1);
    QCOMPARE(money(d.totalValue), QString("$12,445.68"));
  }

  // The screen reads the tables' files off the UI thread (a copy, while this
  // program holds them alone), shows the charts and exports them.
  void screenAndExports() {
    addObject(1, "Silver", "Vault", 45000000, 18500000);
    addObject(2, "Coins", "Shelf", 10000000, 5000000);
    addValuation(1, 1994, 6, 1, 18500000);
    addValuation(1, 2026, 3, 2, 45000000);
    addValuation(2, 2010, 1, 1, 10000000);
    ChartsScreen screen;
    QSignalSpy done(&screen, &ChartsScreen::computed);
    QVERIFY(done.wait(10000));
    QVERIFY(screen.ready());
    QCOMPARE(screen.figures().objects, 2);
    QCOMPARE(int(screen.figures().overTime.size()), 3);
    QCOMPARE(screen.figures().overTime.back().total, std::int64_t(55000000));
    // The two sums are named for what they add up.
    const QString footer = screen.findChild<QLabel*>("status")->text();
    QVERIFY2(footer.contains("their Value fields add up to $5,500.00") &&
                 footer.contains("the latest valuation of each object adds up to $5,500.00"),
             qPrintable(footer));
    // It opens large enough to show its charts, remembered per screen.
    QVERIFY(screen.width() >= 900 && screen.height() >= 600);
    for (auto c : {ChartsScreen::ByCategory, ChartsScreen::ByLocation, ChartsScreen::OverTime})
      QVERIFY(!screen.showsEmptyState(c));

    const QString png = dir_->filePath("chart.png");
    QVERIFY(screen.savePng(ChartsScreen::ByCategory, png));
    const QImage image(png);
    QCOMPARE(image.size(), QSize(1200, 800));
    QVERIFY(image.pixelColor(600, 400) != image.pixelColor(5, 5) || image.pixelColor(300, 600) != QColor(Qt::white));

    screen.tabs()->setCurrentIndex(ChartsScreen::OverTime);
    const QString pdf = dir_->filePath("over time.pdf");
    script_->answerFile(pdf);
    screen.saveAs("pdf");
    QVERIFY(QFileInfo::exists(pdf));
    QCOMPARE(statusLog().value(0).text, "The chart was saved as " + pdf);
    QProcess p;
    p.start("pdftotext", {pdf, "-"});
    QVERIFY(p.waitForFinished(20000));
    QVERIFY2(p.readAllStandardOutput().contains("Total Value over Time"), "the PDF holds the chart's title");
    if (qEnvironmentVariableIsSet("LUMIVEL_SCREENSHOTS")) {
      const QDir out(qEnvironmentVariable("LUMIVEL_SCREENSHOTS"));
      for (auto c : {ChartsScreen::ByCategory, ChartsScreen::ByLocation, ChartsScreen::OverTime})
        screen.savePng(c, out.filePath(QStringLiteral("chart%1.png").arg(int(c))));
      QFile::copy(pdf, out.filePath("chart.pdf"));
    }
  }

  void emptyStates() {
    addObject(1, "Silver", "Vault", 0, 0);
    ChartsScreen screen;
    QSignalSpy done(&screen, &ChartsScreen::computed);
    QVERIFY(done.wait(10000));
    QVERIFY(screen.showsEmptyState(ChartsScreen::OverTime));
    QVERIFY(screen.emptyText(ChartsScreen::OverTime).startsWith("This collection has no valuations yet."));
    QVERIFY(screen.showsEmptyState(ChartsScreen::ByLocation));
    QVERIFY(!screen.showsEmptyState(ChartsScreen::ByCategory));
    // An empty chart still exports, with its text.
    QVERIFY(screen.savePng(ChartsScreen::OverTime, dir_->filePath("empty.png")));
    QVERIFY(!QImage(dir_->filePath("empty.png")).isNull());
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ChartsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "charts_test.moc"
