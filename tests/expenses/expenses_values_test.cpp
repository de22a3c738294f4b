// Amounts and dates as the expense screens read, store and sum them.
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "expenses/expensedates.h"
#include "expenses/ledger.h"
#include "expenses/money.h"
#include "expenses_fixture.h"

using namespace lumivel::expenses;

class ValuesTest : public QObject {
  Q_OBJECT
 private slots:
  void typedAmounts_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("reason");  // a word the refusal must contain
    QTest::newRow("plain") << "12.5" << true << qint64(1250) << "";
    QTest::newRow("sign and commas") << "$1,234.56" << true << qint64(123456) << "";
    QTest::newRow("cents only") << ".07" << true << qint64(7) << "";
    QTest::newRow("empty is zero") << "  " << true << qint64(0) << "";
    QTest::newRow("largest") << "999,999,999.99" << true << qint64(99999999999) << "";
    QTest::newRow("too large") << "1000000000" << false << qint64(0) << "too large";
    QTest::newRow("too large by a cent") << "999999999.995" << false << qint64(0) << "two decimals";
    QTest::newRow("letters") << "12a.00" << false << qint64(0) << "not an amount";
    QTest::newRow("negative") << "-5" << false << qint64(0) << "negative";
    QTest::newRow("three decimals") << "1.234" << false << qint64(0) << "two decimals";
    QTest::newRow("misplaced comma") << "12,34.00" << false << qint64(0) << "not an amount";
    QTest::newRow("lone point") << "." << false << qint64(0) << "not an amount";
  }
  void typedAmounts() {
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(qint64, cents);
    QFETCH(QString, reason);
    Cents got = -1;
    QString why;
    QCOMPARE(parseAmount(typed, 99999999999, &got, &why), ok);
    if (ok) QCOMPARE(got, cents);
    else QVERIFY2(why.contains(reason), qPrintable(why));
  }

  void amountText() {
    QCOMPARE(formatAmount(0), QString("$0.00"));
    QCOMPARE(formatAmount(5), QString("$0.05"));
    QCOMPARE(formatAmount(123456789012), QString("$1,234,567,890.12"));
    QCOMPARE(formatAmount(-100000, false), QString("-1,000.00"));
  }

  // What the table holds is read back digit for digit, and sums of many
  // small amounts are exact where a binary sum drifts.
  void storedAmountsSumExactly() {
    fixture::Ledger ledger;
    for (int i = 1; i <= 3000; ++i) ledger.add({i, "FEES", "Shipping", 0.10, QDate(2026, 3, 1)});
    ledger.add({3001, "TRAVEL", "Travel", 999999999.99, QDate(2026, 3, 2), "", 0.01});
    LedgerTotals totals;
    QVERIFY(sumExpenses(*ledger.table("expense"), &totals).ok());
    QCOMPARE(totals.byCategory["FEES"].spent, Cents(30000));
    QCOMPARE(totals.byCategory["FEES"].entries, 3000);
    QCOMPARE(totals.byCategory["TRAVEL"].spent, Cents(99999999999));
    QCOMPARE(totals.all.spent, Cents(99999999999 + 30000));
    QCOMPARE(totals.all.advance, Cents(1));
    QCOMPARE(formatAmount(totals.all.spent), QString("$1,000,000,299.99"));

    // An amount written from cents reads back as the same cents.
    xbase::Table* t = ledger.table("expense");
    QVERIFY(t->goTop().ok());
    for (Cents c : {Cents(1), Cents(29), Cents(10000000001), Cents(99999999999)}) {
      QVERIFY(lumivel::data::writeField(t, "amtspent", amountValue(c)).ok());
      Cents back = 0;
      QVERIFY(storedAmount(*t, "amtspent", &back));
      QCOMPARE(back, c);
    }
    QCOMPARE(largestAmount(t, "amtspent"), Cents(99999999999));
  }

  // Another reader (python3-dbfread) sees the amounts and dates the screens store.
  void outsideReaderSeesTheLedger() {
    if (!QFileInfo::exists("/usr/bin/python3")) QSKIP("python3 is not installed");
    fixture::Ledger ledger;
    xbase::Table* t = ledger.table("expense");
    for (Cents c : {Cents(10), Cents(123456), Cents(99999999999)}) {
      lumivel::data::RecordEdit e = lumivel::data::RecordEdit::append(t);
      QVERIFY(e.set("amtspent", amountValue(c)).ok());
      QVERIFY(e.set("datepurch", toTableDate(QDate(2026, 2, 28))).ok());
      QVERIFY(e.commit().ok());
    }
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import sys, dbfread\n"
              "for r in dbfread.DBF(sys.argv[1], load=True):\n"
              "    print('%.2f %s' % (r['AMTSPENT'], r['DATEPURCH'].isoformat()))\n",
              QString::fromStdString(ledger.path("expense"))});
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             (QStringList{"0.10 2026-02-28", "1234.56 2026-02-28", "999999999.99 2026-02-28"}));
  }

  void typedDates_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("reason");
    const QString f = dateFormat();
    auto text = [&](int y, int m, int d) { return QDate(y, m, d).toString(f); };
    QTest::newRow("four-digit year") << text(2026, 12, 5) << true << QDate(2026, 12, 5) << "";
    QTest::newRow("other separator") << text(2026, 12, 5).replace('/', '-') << true << QDate(2026, 12, 5) << "";
    QTest::newRow("leap day") << text(2024, 2, 29) << true << QDate(2024, 2, 29) << "";
    QTest::newRow("empty") << "" << true << QDate() << "";
    QTest::newRow("mask leftovers") << "  /  /    " << true << QDate() << "";
    QTest::newRow("31st of February") << text(2026, 2, 28).replace("28", "31") << false << QDate() << "has 28 days";
    QTest::newRow("no leap day") << text(2023, 2, 28).replace("28", "29") << false << QDate() << "has 28 days";
    QTest::newRow("two-digit year") << text(2026, 12, 5).replace("2026", "26") << false << QDate() << "four digits";
    QTest::newRow("words") << "next friday" << false << QDate() << datePattern();
    QTest::newRow("month 13") << text(2026, 12, 5).replace("12", "13") << false << QDate() << datePattern();
  }
  void typedDates() {
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(QDate, date);
    QFETCH(QString, reason);
    QDate got(1999, 1, 1);
    QString why;
    QCOMPARE(parseDate(typed, &got, &why), ok);
    QCOMPARE(got, date);
    if (!ok) QVERIFY2(why.contains(reason), qPrintable(why));
  }

  void datesShowAFourDigitYear() {
    QVERIFY(dateFormat().contains("yyyy"));
    QVERIFY(dateText(QDate(2026, 1, 2)).contains("2026"));
    QCOMPARE(dateText(QDate()), QString());
    QCOMPARE(toQDate(toTableDate(QDate(2026, 7, 3))), QDate(2026, 7, 3));
  }
};

QTEST_MAIN(ValuesTest)
#include "expenses_values_test.moc"
