// The expense report: the date-range screens, the selection into qury031d
// and the printed report, read back from its PDF.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "errors/errhand.h"
#include "expenses/expenses_register.h"
#include "expenses/expensereport.h"
#include "expenses_fixture.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "../screenshot.h"

using namespace lumivel;
using namespace lumivel::expenses;

namespace {

// A null table gives an empty list, the same as a table with no records. Where the difference
// matters, as in nothingSelectedSaysSo, the test checks the table pointer as well.
QList<int> ids(xbase::Table* t) {
  QList<int> out;
  if (!t) return out;
  (void)data::forEachRecord(t, [&](xbase::Table& r) {
    out << int(r.getNumber("expenseid"));
    return true;
  });
  return out;
}

// The text of a PDF, one trimmed line per non-empty line.
QStringList pdfLines(const QString& pdf) {
  // Needs `pdftotext` on the PATH; the final "-" sends its text to standard output. With -layout a
  // report row stays on one line, and simplified() then squeezes the column gaps to single spaces,
  // which is why the expected strings below have one space between amounts. If the tool can't
  // start or runs past 30 seconds the list is empty, so the callers' text checks fail.
  QProcess p;
  p.start("pdftotext", {"-layout", pdf, "-"});
  if (!p.waitForFinished(30000)) return {};
  QStringList lines;
  for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
    if (!l.simplified().isEmpty()) lines << l.simplified();
  return lines;
}

// With LUMIVEL_SCREENSHOTS set, keeps a picture of `w` there for looking at.
void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name); }

}  // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each gets a
// new ledger, script and status log. `out_` lives as long as the test object, so each test gives
// its PDF a name of its own.
class ReportTest : public fixture::ScreenTestBase {
  Q_OBJECT
  QTemporaryDir out_;

  // The preview saves its pages to `pdf` and closes.
  void expectPreview(const QString& pdf) {
    // Only queues answers, so call it before the step that opens the preview. The Save button asks
    // for a file name, which the answerFile entry supplies. A failed check inside the lambda
    // leaves the lambda, not the calling test.
    script_->answerModal([](QDialog* preview) {
      QCOMPARE(preview->windowTitle(), QString("Expense Report"));
      QVERIFY(testing::clickButton(preview, "Save as PDF..."));
      preview->reject();
    });
    script_->answerFile(pdf);
  }

 private slots:
  void initTestCase() {
    globals().reset();
    // Shortens the real waits for status messages; the log still holds the nominal time, as the
    // 3.0 seconds in nothingSelectedSaysSo shows.
    setStatusTimeScale(0.001);
    qputenv("LUMIVEL_REPORTS_DIR", LUMIVEL_SOURCE_DIR "/installation/reports");
    registerExpensesScreens();
  }

  void init() {
    // Must come first: it builds the ledger that the entries below go into. Each entry serves a
    // case: 4 has no date, 5 lies just before December, 6 gets deleted, and 8 has a category
    // missing from expcat.
    startLedger();
    ledger_->add({1, "TRAVEL", "Train", 120.50, QDate(2025, 12, 1), "Fair in Leeds"});
    ledger_->add({2, "FEES", "Appraisal", 45.00, QDate(2025, 12, 3), "Coin lot", 20});
    ledger_->add({3, "TRAVEL", "Hotel", 80.25, QDate(2025, 12, 3), "Two nights"});
    ledger_->add({4, "FEES", "Appraisal", 9.99, QDate(), "Never dated"});
    ledger_->add({5, "FEES", "Appraisal", 15.00, QDate(2025, 11, 30), "Last month"});
    // Keeps the record number, because the entries added afterwards move the table off this
    // record.
    const std::uint32_t gone = ledger_->add({6, "TRAVEL", "Taxi", 7.00, QDate(2025, 12, 3), "Deleted"});
    // Dated on the day of the run. The expected lists with fixed 2025 dates leave entry 7 out or
    // sort it last, which presumes a run date after December 2025.
    ledger_->add({7, "TRAVEL", "Taxi", 11.00, QDate::currentDate(), "Today"});
    ledger_->add({8, "ARCHIVE", "Boxes", 3.30, QDate(2025, 12, 31), "Category no longer listed"});
    xbase::Table* e = ledger_->table("expense");
    QVERIFY(e->go(gone).ok());
    data::RecordEdit d(e);
    QVERIFY(d.markDeleted().ok() && d.commit().ok());
  }

  void cleanup() {
    QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n')));
    // value(0) yields a default entry when the list is empty, so building the message can't index
    // past the end.
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.value(0).message));
    // The script is read above before setInteraction(nullptr) detaches it. Dropping the ledger
    // closes its tables first, then removes the temporary folder.
    handler_.reset();
    ledger_.reset();
    setInteraction(nullptr);
  }

  void selection_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QList<int>>("selected");  // in category order, then by date
    const QDate today = QDate::currentDate();
    QTest::newRow("same day") << QDate(2025, 12, 3) << QDate(2025, 12, 3) << QList<int>{2, 3};
    QTest::newRow("both ends included") << QDate(2025, 11, 30) << QDate(2025, 12, 1) << QList<int>{5, 1};
    // Entries 1 and 8 sit on the two end dates. ARCHIVE sorts before FEES and TRAVEL, and within
    // TRAVEL the 1st comes before the 3rd, giving 8, 2, 1, 3.
    QTest::newRow("a month, a deleted code kept") << QDate(2025, 12, 1) << QDate(2025, 12, 31) << QList<int>{8, 2, 1, 3};
    // A reversed range is neither swapped nor an error: the status is ok and the result empty.
    QTest::newRow("end before start") << QDate(2025, 12, 3) << QDate(2025, 12, 1) << QList<int>{};
    QTest::newRow("never the undated") << QDate(1900, 1, 1) << QDate(2100, 1, 1) << QList<int>{8, 5, 2, 1, 3, 7};
    QTest::newRow("today to today") << today << today << QList<int>{7};
    QTest::newRow("no start date") << QDate() << QDate(2100, 1, 1) << QList<int>{};
  }
  void selection() {
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QList<int>, selected);
    std::unique_ptr<xbase::Table> result;
    QVERIFY(selectExpenses(*ledger_->table("expense"), from, to, &result).ok());
    QCOMPARE(ids(result.get()), selected);
  }

  void nothingSelectedSaysSo() {
    QVERIFY(!printExpenseReport(QDate(2025, 12, 3), QDate(2025, 12, 2)));
    QCOMPARE(statusLog().size(), 1);
    QCOMPARE(statusLog()[0].text, QString("No Items Meet the Selection Criteria"));
    QCOMPARE(statusLog()[0].seconds, 3.0);
    QVERIFY(script_->asked().isEmpty());  // no preview
    // The cursor is opened even when nothing matches, so it must exist and hold no live records.
    QVERIFY(ledger_->table("qury031d") && ledger_->table("qury031d")->liveCount() == 0);
  }

  // Grouped by category with a total each and a grand total; the cursor
  // stays open after the report and the current table is still current.
  void printedReport() {
    // Makes a table other than the report's own current, so the alias check after printing can
    // show that it was restored. The workspace gives the alias in upper case.
    QVERIFY(lumivel::data::workspace().select("expcat").ok());
    // With LUMIVEL_SCREENSHOTS set, the PDF is kept there for looking at.
    const QString pdf = qEnvironmentVariableIsSet("LUMIVEL_SCREENSHOTS")
                            ? QDir(qEnvironmentVariable("LUMIVEL_SCREENSHOTS")).filePath("expense_report.pdf")
                            : out_.filePath("month.pdf");
    expectPreview(pdf);
    QVERIFY(printExpenseReport(QDate(2025, 12, 1), QDate(2025, 12, 31)));
    QCOMPARE(lumivel::data::workspace().currentAlias(), std::string("EXPCAT"));
    QCOMPARE(ids(ledger_->table("qury031d")), (QList<int>{8, 2, 1, 3}));
    const QStringList lines = pdfLines(pdf);
    const QString all = lines.join('\n');
    QVERIFY2(all.contains("Expenses from " + dateText(QDate(2025, 12, 1)) + " through " + dateText(QDate(2025, 12, 31))),
             qPrintable(all));
    // Category headers in order, each followed by its rows and total.
    const int archive = lines.indexOf(QRegularExpression("^ARCHIVE$"));
    // The anchors keep "Total for FEES ..." from matching. A header that isn't found gives -1,
    // which fails the ordering check below before any line is indexed from it.
    const int fees = lines.indexOf(QRegularExpression("^FEES Appraisal fees$"));
    const int travel = lines.indexOf(QRegularExpression("^TRAVEL Travel and lodging$"));
    QVERIFY2(archive > 0 && archive < fees && fees < travel, qPrintable(all));
    QVERIFY2(lines[fees + 1].contains("Coin lot") && lines[fees + 1].endsWith("$20.00 $45.00"), qPrintable(lines[fees + 1]));
    QCOMPARE(lines[fees + 2], QString("Total for FEES (1 entry) $20.00 $45.00"));
    // Header, two rows, then the total: 120.50 + 80.25 = 200.75. With 3.30 for ARCHIVE and 45.00
    // for FEES the grand total is 249.05.
    QCOMPARE(lines[travel + 3], QString("Total for TRAVEL (2 entries) $0.00 $200.75"));
    QVERIFY2(all.contains("Grand Total (4 entries) $20.00 $249.05"), qPrintable(all));
    QVERIFY(!all.contains("Never dated") && !all.contains("Deleted") && !all.contains("Last month"));
    QVERIFY2(all.contains("Page 1 of 1"), qPrintable(all));
  }

  // Many 0.10 entries total exactly.
  void manySmallAmountsTotalExactly() {
    // i % 30 spreads the entries over 1 to 30 June 2024, clear of init()'s dates. 0.10 has no
    // exact binary form, so a plain running sum of doubles would drift from 100.
    for (int i = 0; i < 1000; ++i) ledger_->add({100 + i, "POSTAGE", "Stamps", 0.10, QDate(2024, 6, 1 + i % 30)});
    const QString pdf = out_.filePath("postage.pdf");
    expectPreview(pdf);
    QVERIFY(printExpenseReport(QDate(2024, 6, 1), QDate(2024, 6, 30)));
    const QString all = pdfLines(pdf).join('\n');
    QVERIFY2(all.contains("Total for POSTAGE (1000 entries) $0.00 $100.00"), qPrintable(all.right(400)));
    QVERIFY(all.contains("Grand Total (1000 entries) $0.00 $100.00"));
  }

  // Amounts at the largest the fields hold, and totals beyond them, print
  // whole in their columns.
  void largestAmountsPrintWhole() {
    // 11 x 999,999,999.99 = 10,999,999,999.89 for TRAVEL; the FEES entry brings the amounts to
    // 11,999,999,999.88 but adds no advance.
    for (int i = 0; i < 11; ++i)
      ledger_->add({200 + i, "TRAVEL", "Charter", 999999999.99, QDate(2024, 3, 1 + i), "Charter flight", 999999999.99});
    ledger_->add({300, "FEES", "Appraisal", 999999999.99, QDate(2024, 3, 5), "Estate appraisal"});
    const QString pdf = qEnvironmentVariableIsSet("LUMIVEL_SCREENSHOTS")
                            ? QDir(qEnvironmentVariable("LUMIVEL_SCREENSHOTS")).filePath("expense_largest.pdf")
                            : out_.filePath("largest.pdf");
    expectPreview(pdf);
    QVERIFY(printExpenseReport(QDate(2024, 3, 1), QDate(2024, 3, 31)));
    const QStringList lines = pdfLines(pdf);
    const QString all = lines.join('\n');
    // U+2026 is the ellipsis that would mark a shortened amount.
    QVERIFY2(!all.contains(QChar(0x2026)), qPrintable(all));
    // Only the Charter rows carry the maximum in both columns, hence 11 and not 12.
    QCOMPARE(all.count("$999,999,999.99 $999,999,999.99"), 11);
    QVERIFY2(lines.contains("Total for FEES (1 entry) $0.00 $999,999,999.99"), qPrintable(all));
    QVERIFY2(lines.contains("Total for TRAVEL (11 entries) $10,999,999,999.89 $10,999,999,999.89"), qPrintable(all));
    QVERIFY2(lines.contains("Grand Total (12 entries) $10,999,999,999.89 $11,999,999,999.88"), qPrintable(all));
  }

  void rangeScreen() {
    script_->answerModal([&](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Expense Report-Enter Date Range"));
      QVERIFY(!(d->windowFlags() & Qt::WindowCloseButtonHint));
      auto* r = qobject_cast<ExpenseRangeDialog*>(d);
      QCOMPARE(r->startEdit()->text(), dateText(QDate::currentDate()));
      QCOMPARE(r->endEdit()->text(), dateText(QDate::currentDate()));
      keepShot(d, "selectexpensereport");
      QTest::keyClick(d, Qt::Key_Escape);  // Close: nothing printed
    });
    openScreen("selectexpensereport");
    // Closing the screen must not even run the selection, so the cursor was never opened.
    QVERIFY(!ledger_->table("qury031d"));

    // The default range prints today's entries; a wrong date is refused first.
    const QString pdf = out_.filePath("today.pdf");
    script_->answerModal([&](QDialog* d) {
      auto* r = qobject_cast<ExpenseRangeDialog*>(d);
      const QString today = r->endEdit()->text();
      // Turns 28 February into the 30th in whatever format dateText uses; "28" occurs only as the
      // day.
      r->endEdit()->setText(dateText(QDate(2025, 2, 28)).replace("28", "30"));
      QVERIFY(testing::clickButton(d, "Continue"));
      QVERIFY(d->isVisible());
      QVERIFY(statusLog().last().text.contains("has 28 days"));
      r->endEdit()->setText(today);
      // Queued from inside the running script, since the preview opens during the click that
      // follows.
      expectPreview(pdf);
      QVERIFY(testing::clickButton(d, "Continue"));
      QVERIFY(!d->isVisible());
    });
    openScreen("selectexpensereport");
    QCOMPARE(ids(ledger_->table("qury031d")), QList<int>{7});
    QVERIFY(pdfLines(pdf).join('\n').contains("Total for TRAVEL (1 entry) $0.00 $11.00"));
  }

  void olderRangeScreen() {
    script_->answerModal([&](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Expense Report"));
      QVERIFY(d->findChild<QLabel*>("prompt"));
      QCOMPARE(d->findChild<QLabel*>("prompt")->text(), QString("Enter Date Range for Report"));
      QStringList texts;
      for (auto* l : d->findChildren<QLabel*>()) texts << l->text();
      QVERIFY(texts.contains("through"));
      auto* r = qobject_cast<ExpenseRangeDialog*>(d);
      // Unlike the other range screen, this one starts with blank dates instead of today's.
      QCOMPARE(r->startEdit()->text(), QString());
      QCOMPARE(r->startEdit()->statusTip(), QString("Input the beginning date for the report"));
      QCOMPARE(r->endEdit()->statusTip(), QString("Input the ending date for the report"));
      QStringList buttons;
      for (auto* b : d->findChildren<QPushButton*>()) buttons << b->text();
      QCOMPARE(buttons, (QStringList{"&Continue", "C&lose"}));
      keepShot(d, "select31");
      // Left empty, the range selects nothing.
      QVERIFY(testing::clickButton(d, "Continue"));
    });
    openScreen("select31");
    QCOMPARE(statusLog().last().text, QString("No Items Meet the Selection Criteria"));
  }
};

// The class is declared in a .cpp file, so its moc output has to be included here for Q_OBJECT to
// link.
QTEST_MAIN(ReportTest)
#include "expenses_report_test.moc"
