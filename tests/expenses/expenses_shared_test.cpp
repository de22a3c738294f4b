// Two workstations on one shared ledger: helper processes (this program
// started with --add or --hold) add entries or hold an entry's lock while
// this process works on the same tables.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <cstring>
#include <iostream>
#include <set>

#include "errors/errhand.h"
#include "expenses/entry.h"
#include "expenses/grid.h"
#include "expenses/ledger.h"
#include "expenses_fixture.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "../helper_process.h"

using namespace lumivel;
using namespace lumivel::expenses;

namespace {

// Adds `n` entries of 0.10 through addExpense, each committed at once.
int addEntries(int n) {
  for (int i = 0; i < n; ++i) {
    std::optional<data::RecordEdit> e;
    if (!addExpense(data::area("expense"), &e).ok()) return 3;
    if (!e->set("amtspent", amountValue(10)).ok() || !e->commit().ok()) return 4;
  }
  return 0;
}

// --add <sharedfolder> <n>: opens the ledger shared, says "ready", waits for
// a line, then adds n entries.
int addMain(const char* folder, const char* count) {
  for (const char* t : {"expcat", "exptype", "expense"})
    if (!data::workspace().use(std::string(folder) + "/" + t + ".dbf", xbase::OpenMode::Shared, t).ok()) return 2;
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  return addEntries(std::atoi(count));
}

// --hold <dbf> <recno>: locks the record, says "locked", and keeps the lock
// until its standard input closes.
int holdMain(const char* dbf, const char* recno) {
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(dbf, xbase::OpenMode::Shared, &t).ok()) return 2;
  if (!t->lockRecord(std::uint32_t(std::atoi(recno)), 5).ok()) return 3;
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  return 0;
}

class Helper : public lumivel::testing::HelperProcess {
 public:
  explicit Helper(const QStringList& args) : HelperProcess(args, "ready") {}
  void go() { process().write("go\n"); }
  int exitCode() {
    if (!process().waitForFinished(60000)) return -1;
    return process().exitStatus() == QProcess::NormalExit ? process().exitCode() : -2;
  }
};

}  // namespace

class SharedTest : public QObject {
  Q_OBJECT
  ScriptedInteraction* script_ = nullptr;

 private slots:
  void init() {
    globals().reset();
    script_ = testing::installScript();
    setStatusTimeScale(0.001);
  }
  void cleanup() {
    QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n')));
    data::setLockRetryScale(1);
    setInteraction(nullptr);
  }

  // Three workstations add at once: every entry lands, each with its own
  // number, and the amounts total exactly.
  void workstationsAddingAtOnceAllLand() {
    fixture::Ledger ledger(xbase::OpenMode::Shared);
    ledger.addCategory("FEES", "Fees");
    const QString folder = QString::fromStdString(ledger.folder());
    constexpr int kEach = 100;
    Helper a({"--add", folder, QString::number(kEach)});
    Helper b({"--add", folder, QString::number(kEach)});
    QVERIFY(a.ok() && b.ok());
    a.go();
    b.go();
    QCOMPARE(addEntries(kEach), 0);
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    xbase::Table* t = ledger.table("expense");
    QVERIFY(t->refresh().ok());
    std::set<int> ids;
    QVERIFY(data::forEachRecord(t, [&](xbase::Table& r) {
              ids.insert(int(r.getNumber("expenseid")));
              return data::fieldText(&r, "categoryid") == "FEES";
            }).ok());
    QCOMPARE(t->liveCount(), 3u * kEach);
    QCOMPARE(int(ids.size()), 3 * kEach);  // no number given twice
    QCOMPARE(*ids.begin(), 1);
    QCOMPARE(*ids.rbegin(), 3 * kEach);
    LedgerTotals totals;
    QVERIFY(sumExpenses(*t, &totals).ok());
    QCOMPARE(totals.all.spent, Cents(10 * 3 * kEach));
  }

  // An entry another workstation holds: Edit and Delete wait the retry time
  // and say so; the grid's change goes to the error handler; nothing of it
  // is written. Adding is not held up.
  void aHeldEntryWaitsAndIsReported() {
    fixture::Ledger ledger(xbase::OpenMode::Shared);
    const std::uint32_t held = ledger.add({1, "FEES", "Post", 5.00, QDate(2026, 5, 1), "Held"});
    ledger.add({2, "FEES", "Post", 6.00, QDate(2026, 5, 2), "Free"});
    Helper other({"--hold", QString::fromStdString(ledger.path("expense")), QString::number(held)});
    QVERIFY(other.ok());
    data::setLockRetryScale(0.04);  // 0.4 s
    QList<ErrorInfo> errors;
    ScopedErrorHandler handler([&](const ErrorInfo& e) { errors << e; });

    ExpenseEntryScreen s;
    QCOMPARE(static_cast<QLineEdit*>(s.control("expenseid"))->text(), QString("1"));
    for (auto action : {&ExpenseEntryScreen::editEntry, &ExpenseEntryScreen::deleteEntry}) {
      if (action == &ExpenseEntryScreen::deleteEntry) script_->answerMessage(MsgAnswer::Yes);
      script_->answerMessage(MsgAnswer::Ok);
      QElapsedTimer waited;
      waited.start();
      (s.*action)();
      QVERIFY2(waited.elapsed() >= 380, qPrintable(QString::number(waited.elapsed())));
      const Question q = script_->asked().last();
      QVERIFY2(q.text.startsWith("Record is in use by another user."), qPrintable(q.text));
      QCOMPARE(q.icon, MsgIcon::Exclamation);
      QCOMPARE(q.title, QString("Expense Entry"));
      QVERIFY(!s.editing());
    }
    xbase::Table* t = ledger.table("expense");
    QVERIFY(t->go(held).ok());
    QVERIFY(!t->deleted());

    ExpenseGridModel grid(t);
    QVERIFY(!grid.setData(grid.index(0, 3), "TRAVEL"));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].number, int(xbase::Err::RecordLocked));
    QVERIFY(t->go(held).ok());
    QCOMPARE(data::fieldText(t, "categoryid"), QString("FEES"));
    QCOMPARE(grid.index(0, 3).data().toString(), QString("FEES"));

    s.addEntry();
    QVERIFY(s.editing());
    QCOMPARE(static_cast<QLineEdit*>(s.control("expenseid"))->text(), QString("3"));
    QVERIFY(s.saveEntry());
    QCOMPARE(errors.size(), 1);

    // Closed by the program in the edit state, the screen lets go of its entry.
    s.addEntry();
    const std::uint32_t added = t->recno();
    QVERIFY(t->isLocked(added));
    s.close();
    QVERIFY(!t->isLocked(added));
    QCOMPARE(t->getNumber("expenseid"), 4.0);
  }
};

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--add") == 0) return addMain(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) return holdMain(argv[2], argv[3]);
  QApplication app(argc, argv);
  SharedTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "expenses_shared_test.moc"
