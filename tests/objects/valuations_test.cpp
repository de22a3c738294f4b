// The value history: amounts, the valuation table, the page on the object
// form's data, the "set the value" offer, two workstations adding at once,
// and the report's rows and PDF.
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "data/schema.h"
#include "data/tables.h"
#include "objects/valuation_page.h"
#include "objects/valuation_report.h"
#include "objects/valuations.h"
#include "platform/globals.h"
#include "platform/testing.h"
#include "../scratch_tables.h"
#include "reports/report.h"
#include "xbase/table.h"

using namespace lumivel;
using namespace lumivel::objects;

namespace {

xbase::Date ymd(int y, int m, int d) { return xbase::Date::fromYmd(y, m, d); }

std::int64_t scaledValue(xbase::Table* t) {
  const xbase::Value v = t->get("value");
  const auto* c = std::get_if<xbase::Currency>(&v);
  return c ? c->scaled : -1;
}

// --add <folder> <serialno> <count> <base>: adds valuations in a shared session.
int addInChild(const char* folder, double serialno, int count, int base) {
  xbase::Workspace ws;
  globals().workspace = &ws;
  data::setLockRetryScale(1);
  if (!ws.use((QString::fromLocal8Bit(folder) + "/object.dbf").toStdString(), xbase::OpenMode::Shared, "object").ok())
    return 2;
  for (int i = 0; i < count; ++i) {
    Valuation v;
    v.serialno = serialno;
    v.date = ymd(2000 + i % 20, 1 + i % 12, 1 + i % 28);
    v.amount = std::int64_t(base + i) * 10000;
    v.kind = "estimate";
    if (xbase::Status s = saveValuation(&v); !s.ok()) {
      fprintf(stderr, "%s\n", s.toString().c_str());
      return 3;
    }
  }
  globals().workspace = nullptr;
  return 0;
}

}  // namespace

class ValuationsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<xbase::Workspace> ws_;
  ScriptedInteraction* script_ = nullptr;

  xbase::Table* object() { return ws_->area("object"); }

  void addObject(double serial, int id, const char* type) {
    QVERIFY(object()->appendBlank().ok());
    QVERIFY(object()->replace("serialno", xbase::Value(serial)).ok());
    QVERIFY(object()->replace("id", xbase::Value(double(id))).ok());
    QVERIFY(object()->replace("type", xbase::Value(std::string(type))).ok());
    QVERIFY(object()->replace("value", xbase::Value(xbase::Currency{1000 * 10000})).ok());
    QVERIFY(object()->flush().ok());
  }

 private slots:
  void init() {
    script_ = testing::installScript();
    dir_ = std::make_unique<QTemporaryDir>();
    ws_ = std::make_unique<xbase::Workspace>();
    const xbase::Status made = testing::openScratchTables(*dir_, *ws_, {"preferences", "object"});
    QVERIFY2(made.ok(), made.toString().c_str());
    QVERIFY(ws_->area("preferences")->appendBlank().ok());
    QVERIFY(object()->setOrder("id").ok());
    testing::pointGlobalsAt(ws_.get(), "SILVER");
    addObject(7, 1, "Teapot");
    addObject(8, 2, "Candlestick");
    QVERIFY(object()->setOrder("id").ok());
    QVERIFY(object()->goTop().ok());
  }

  void cleanup() {
    QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n')));
    globals().workspace = nullptr;
    ws_.reset();
  }

  void amounts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qlonglong>("scaled");
    QTest::addColumn<QString>("why");
    QTest::newRow("thousands") << "4,500" << true << 45000000LL << "";
    QTest::newRow("dollar and one decimal") << "$1,850.5" << true << 18505000LL << "";
    QTest::newRow("four decimals") << "12.3456" << true << 123456LL << "";
    QTest::newRow("blank around") << "  0.10 " << true << 1000LL << "";
    QTest::newRow("five decimals") << "1.23456" << false << 0LL << "at most four decimals";
    QTest::newRow("negative") << "-50" << false << 0LL << "cannot be negative";
    QTest::newRow("text") << "a lot" << false << 0LL << "as a number, such as 4,500.00";
    QTest::newRow("too large") << "99999999999999999" << false << 0LL << "too large: it can be at most 999,999,999.9999";
    QTest::newRow("empty") << "  " << false << 0LL << "Please enter the amount, such as";
  }
  void amounts() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qlonglong, scaled);
    QFETCH(QString, why);
    std::int64_t got = 0;
    QString said;
    QCOMPARE(parseAmount(text, &got, &said), ok);
    if (ok) QCOMPARE(qlonglong(got), scaled);
    else QVERIFY2(said.contains(why), qPrintable(said));
  }

  void money() {
    QCOMPARE(moneyText(45000000), QString("$4,500.00"));
    QCOMPARE(moneyText(49), QString("$0.00"));
    QCOMPARE(moneyText(50), QString("$0.01"));
    QCOMPARE(moneyText(9999999999900LL), QString("$999,999,999.99"));
  }

  // Created when missing; newest first; editing and deleting under the seam.
  void storeEditDelete() {
    QVERIFY(!QFileInfo::exists(dir_->filePath("valuation.dbf")));
    Valuation a{0, 7, ymd(1994, 5, 1), 18500000, "purchase", "Dealer", ""};
    Valuation b{0, 7, ymd(2026, 3, 2), 45000000, "appraisal", "J. Appraiser", "Insurance round"};
    Valuation other{0, 8, ymd(2020, 1, 1), 10000, "estimate", "", ""};
    for (Valuation* v : {&a, &b, &other}) QVERIFY(saveValuation(v).ok());
    QVERIFY(QFileInfo::exists(dir_->filePath("valuation.dbf")));
    std::vector<Valuation> got;
    QVERIFY(valuationsOf(7, &got).ok());
    QCOMPARE(int(got.size()), 2);
    QCOMPARE(got[0].kind, QString("appraisal"));
    QCOMPARE(got[0].note, QString("Insurance round"));
    QCOMPARE(got[1].amount, std::int64_t(18500000));
    b.amount = 47500000;
    QVERIFY(saveValuation(&b).ok());
    QVERIFY(deleteValuation(a.recno).ok());
    QVERIFY(valuationsOf(7, &got).ok());
    QCOMPARE(int(got.size()), 1);
    QCOMPARE(got[0].amount, std::int64_t(47500000));
    // Another reader sees the same file.
    QProcess py;
    py.start("/usr/bin/python3", {"-c", "import dbfread,sys; print(sum(1 for r in dbfread.DBF(sys.argv[1])))",
                         dir_->filePath("valuation.dbf")});
    QVERIFY(py.waitForFinished(20000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QCOMPARE(py.readAllStandardOutput().trimmed(), QByteArray("2"));
  }

  // The page: the newest valuation offers to become the object's value; an
  // older one does not; Delete asks first.
  void pageOffersTheValue() {
    ValuationPage page;
    QCOMPARE(page.list()->rowCount(), 0);
    const QDate thisYear(QDate::currentDate().year(), 2, 1);
    script_->answerModal([&](QDialog* d) {
      auto* dlg = qobject_cast<ValuationDialog*>(d);
      QVERIFY(dlg);
      dlg->dateEdit()->setDate(thisYear);
      dlg->amountEdit()->setText("4,500");
      dlg->kindBox()->setCurrentText("appraisal");
      dlg->sourceEdit()->setText("Museum appraiser");
      d->accept();
    });
    script_->answerMessage(MsgAnswer::Yes);
    page.addValuation();
    QCOMPARE(script_->asked(QuestionKind::Message).at(0).text,
             QString("This is the newest valuation of the object. Set the object's value to $4,500.00?"));
    QCOMPARE(scaledValue(object()), std::int64_t(45000000));

    script_->answerModal([&](QDialog* d) {
      auto* dlg = qobject_cast<ValuationDialog*>(d);
      dlg->dateEdit()->setDate(QDate(1994, 6, 1));
      dlg->amountEdit()->setText("1850");
      dlg->kindBox()->setCurrentText("purchase");
      d->accept();
    });
    page.addValuation();
    QCOMPARE(script_->asked(QuestionKind::Message).size(), 1);  // not the newest: no offer
    QCOMPARE(scaledValue(object()), std::int64_t(45000000));
    QCOMPARE(page.list()->rowCount(), 2);
    QCOMPARE(page.list()->item(0, 1)->text(), QString("appraisal"));
    QCOMPARE(page.list()->item(1, 2)->text(), QString("$1,850.00"));

    page.list()->selectRow(1);
    script_->answerMessage(MsgAnswer::No);
    page.deleteValuation();
    QCOMPARE(page.list()->rowCount(), 2);
    script_->answerMessage(MsgAnswer::Yes);
    page.deleteValuation();
    QCOMPARE(page.list()->rowCount(), 1);
    QVERIFY(script_->asked(QuestionKind::Message).last().text.startsWith("Delete the purchase of $1,850.00 dated "));
  }

  void twoWorkstationsAdd() {
    ws_.reset();  // the children open the collection shared
    globals().workspace = nullptr;
    QProcess a, b;
    for (auto [p, base] : {std::pair<QProcess*, int>{&a, 1000}, {&b, 5000}}) {
      p->setProgram(QCoreApplication::applicationFilePath());
      p->setArguments({"--add", dir_->path(), "7", "30", QString::number(base)});
      p->start();
    }
    QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));

    QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
    QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
    ws_ = std::make_unique<xbase::Workspace>();
    globals().workspace = ws_.get();
    QVERIFY(ws_->use(dir_->filePath("object.dbf").toStdString(), xbase::OpenMode::Exclusive, "object").ok());
    std::vector<Valuation> got;
    QVERIFY(valuationsOf(7, &got).ok());
    QCOMPARE(int(got.size()), 60);
    QSet<std::int64_t> amounts;
    for (const Valuation& v : got) amounts.insert(v.amount);
    QCOMPARE(amounts.size(), 60);
  }

  void reportRowsAndPdf() {
    Valuation v1{0, 7, ymd(2026, 3, 2), 45000000, "appraisal", "Museum", ""};
    Valuation v2{0, 7, ymd(1994, 6, 1), 18500000, "purchase", "Dealer", ""};
    Valuation v3{0, 8, ymd(2010, 1, 1), 1000, "appraisal", "", ""};
    for (Valuation* v : {&v1, &v2, &v3}) QVERIFY(saveValuation(v).ok());
    std::unique_ptr<reports::MemoryRowSource> rows;
    QVERIFY(valuationRows(0, &rows).ok());
    QStringList seen;
    while (rows->next()) seen << rows->value(0).toString() + ":" + rows->value(3).toString() + ":" + rows->value(4).toString();
    QCOMPARE(seen, (QStringList{"1:purchase:185000", "1:appraisal:450000", "2:appraisal:10"}));
    QCOMPARE(object()->getNumber("id"), 1.0);  // the current object stayed

    QVERIFY(valuationRows(0, &rows).ok());
    const QString pdf = dir_->filePath("valuation.pdf");
    qputenv("LUMIVEL_REPORTS_DIR", LUMIVEL_SOURCE_DIR "/installation/reports");
    const reports::ReportStatus s = reports::renderToPdf("valuation", *rows, pdf, valuationContext(0));
    QVERIFY2(s.ok(), qPrintable(s.toString()));
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished(20000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* expected : {"Valuation History", "Object 1", "Teapot", "Candlestick", "$4,500.00", "$1,850.00",
                                 "$4,500.10", "3 valuations"})
      QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    if (qEnvironmentVariableIsSet("LUMIVEL_SCREENSHOTS"))
      QFile::copy(pdf, QDir(qEnvironmentVariable("LUMIVEL_SCREENSHOTS")).filePath("valuation.pdf"));
  }
};

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--add") == 0) {
    QCoreApplication app(argc, argv);
    return addInChild(argv[2], std::atof(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  QApplication app(argc, argv);
  ValuationsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "valuations_test.moc"
