// Renumbering the automatic object numbers.
#include <QTest>
#include <sys/wait.h>
#include <unistd.h>

#include "data/tables.h"
#include "errors/errhand.h"

#include "objects/numbering.h"
#include "objects/objects_register.h"
#include "objects_fixture.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "../status_check.h"

using namespace lumivel;

namespace {

// (category, subcat, id) of every live object in record order.
QStringList objectsInRecordOrder(xbase::Table* t) {
  QStringList out;
  MUST(t->setOrder(""));
  // The walk changes the table's order and ends past the last record, so a test that cares about
  // the current record or the order has to check them before calling this.
  for (MUST(t->goTop()); !t->eof(); MUST(t->skip(1)))
    out << QString("%1/%2=%3")
               .arg(QString::fromStdString(t->trimmed("category")),
                    QString::fromStdString(t->trimmed("subcat")))
               .arg(t->getNumber("id"));
  return out;
}

// Another workstation: a child process that has `dbf` open shared until
// this object is destroyed.
class OtherWorkstation {
 public:
  // Two pipes tie the processes together: `ready` brings back one byte saying whether the child's
  // open succeeded, and `toChild` carries no data, its closing alone being the signal to exit. If
  // a pipe or the fork fails, ok() stays false.
  explicit OtherWorkstation(const std::string& dbf) {
    int toChild[2], ready[2];
    if (::pipe(toChild) != 0 || ::pipe(ready) != 0) return;
    pid_ = ::fork();
    // The child has to drop its own copy of the write end of `toChild`; while it held one, its
    // read would never see end of file and the destructor would wait forever.
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(ready[0]);
      // Stays in scope until _exit, so the table is open for as long as the child blocks in read.
      std::unique_ptr<xbase::Table> t;
      char c = xbase::Table::open(dbf, xbase::OpenMode::Shared, &t).ok() ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(toChild[0], &c, 1);
      ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(ready[1]);
    fd_ = toChild[1];
    char c = 0;
    // Blocks until the child has tried the open, so the test cannot run ahead of it. A child that
    // dies first gives end of file, a read of 0, and ok_ stays false.
    ok_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~OtherWorkstation() {
    // Close before waiting: the child exits only once this end is closed, so the reverse order
    // would deadlock.
    if (fd_ >= 0) ::close(fd_);
    // The guard matters because waitpid with -1 would wait for any child of this process.
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace

class NumberingTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this before each test function and again for each data row, so the toolbar count
  // starts at 0 every time.
  void init() {
    script_ = testing::installScript();
    clearStatusLog();
    setStatusTimeScale(0.001);
    registerObjectsScreens();
    toolbarOpened_ = 0;
    registerScreen("toolbar", [this] {
      ++toolbarOpened_;
      return nullptr;
    });
  }

  void renumbersInCategoryOrderClosingGaps_data() {
    QTest::addColumn<bool>("useSub");
    QTest::addColumn<QStringList>("expected");
    // Record order after packing; equal keys keep the order they were entered in;
    // no category sorts first.
    QTest::newRow("category") << false
                              << QStringList{"Coins/Gold=4", "Art/Silver=2", "Coins/Bronze=5",
                                             "/=1", "Art/Gold=3"};
    // The subcategory now breaks ties: Art/Gold gets 2 and Art/Silver 3, where the category alone
    // leaves Silver first because it was entered first. The list itself stays in record order.
    QTest::newRow("category + subcategory")
        << true
        << QStringList{"Coins/Gold=5", "Art/Silver=3", "Coins/Bronze=4", "/=1", "Art/Gold=2"};
  }
  void renumbersInCategoryOrderClosingGaps() {
    QFETCH(bool, useSub);
    QFETCH(QStringList, expected);
    fixture::Options o;
    o.useSub = useSub;
    // Both counters start away from the expected results: five live objects bring nextobjno from
    // 40 down to 6, while nextserial has to stay at 77.
    o.nextobjno = 40;
    o.nextserial = 77;
    o.catsubTag = false;  // renumbering builds it when it is missing
    fixture::Collection c(o);
    c.addObject(1, 10, "Coins", "Gold");
    c.addObject(2, 20, "Art", "Silver");
    // Deleted below. If it still took a number, every Coins object would come out one higher.
    const std::uint32_t gone = c.addObject(3, 25, "Art", "Zinc");
    c.addObject(4, 30, "Coins", "Bronze");
    c.addObject(5, 31, "", "");
    c.addObject(6, 39, "Art", "Gold");
    MUST(c.object()->go(gone));
    QVERIFY(c.object()->markDeleted().ok());

    // Queued before the call, since the dialog opens and has to be answered inside runProcedure.
    script_->answerModal([](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Renumber Objects"));
      QVERIFY(testing::clickButton(d, "Continue"));
    });
    runProcedure("checkrenumber");

    QCOMPARE(objectsInRecordOrder(c.object()), expected);
    QCOMPARE(c.object()->recordCount(), 5u);  // packed
    QCOMPARE(c.pref("nextobjno"), 6.0);
    QCOMPARE(c.pref("nextserial"), 77.0);
    QCOMPARE(statusLog().size(), 1);
    QCOMPARE(statusLog().first().text, QString("Renumbering objects finished..."));
    QCOMPARE(toolbarOpened_, 1);
  }

  void draftLeavesEverythingAsItWas() {
    fixture::Options o;
    o.draft = true;
    o.nextobjno = 40;
    fixture::Collection c(o);
    c.addObject(1, 10, "Coins");
    const std::uint32_t gone = c.addObject(2, 20, "Art");
    MUST(c.object()->go(gone));
    MUST(c.object()->markDeleted());
    objects::renumber();
    QCOMPARE(objectsInRecordOrder(c.object()), QStringList{"Coins/=10"});
    // The count includes the record marked deleted: 2 here against the one live object listed
    // above.
    QCOMPARE(c.object()->recordCount(), 2u);  // not packed
    QCOMPARE(c.pref("nextobjno"), 40.0);
    QVERIFY(statusLog().isEmpty());
    QCOMPARE(toolbarOpened_, 1);  // closed with every screen, and back
  }

  void ownNumberingRefuses() {
    fixture::Options o;
    o.useNumber = true;
    fixture::Collection c(o);
    c.addObject(1, 10, "Coins");
    script_->answerMessage(MsgAnswer::Ok);
    objects::checkrenumber();
    const auto asked = script_->asked(QuestionKind::Message);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QString("Numbering notification"));
    QCOMPARE(asked[0].icon, MsgIcon::Information);
    QCOMPARE(asked[0].text,
             QString("This collection is using your own numbering system so there is no need to renumber"));
    // The notice takes the place of the renumber dialog, which must not open at all.
    QVERIFY(script_->asked(QuestionKind::Modal).isEmpty());
    QCOMPARE(objectsInRecordOrder(c.object()), QStringList{"Coins/=10"});
  }

  void emptyCollectionSetsTheCounterToOne() {
    fixture::Options o;
    o.nextobjno = 12;
    fixture::Collection c(o);
    // No objects numbered, so the next number is 0 + 1, whatever the counter held before.
    QCOMPARE(objects::renumberObjects(), 0);
    QCOMPARE(c.pref("nextobjno"), 1.0);
  }

  void sharedTableIsReopenedForThisProgramAlone() {
    fixture::Options o;
    o.mode = xbase::OpenMode::Shared;
    fixture::Collection c(o);
    c.addObject(1, 10, "Coins");
    c.addObject(2, 20, "Art");
    QCOMPARE(objects::renumberObjects(), 2);
    QCOMPARE(c.object()->mode(), xbase::OpenMode::Shared);
    // Art sorts first, so record 2 gets 1 and record 1 gets 2, leaving 3 as the next number.
    QCOMPARE(objectsInRecordOrder(c.object()), (QStringList{"Coins/=2", "Art/=1"}));
    QCOMPARE(c.pref("nextobjno"), 3.0);
  }

  // Another workstation has the objects open: the renumber is refused, and
  // the table comes back in its number order, not in record order.
  void refusedRenumberKeepsTheNumberOrder() {
    fixture::Options o;
    o.mode = xbase::OpenMode::Shared;
    fixture::Collection c(o);
    // Numbers entered as 30, 10, 20 make the two orders differ: a table left in record order would
    // start at 30 instead of 10.
    c.addObject(1, 30, "Coins");
    c.addObject(2, 10, "Art");
    c.addObject(3, 20, "Art");
    MUST(c.object()->goTop());
    QCOMPARE(c.object()->getNumber("id"), 10.0);
    // Declared after the collection and so destroyed before it: the child has closed the table and
    // exited by the time the fixture goes.
    OtherWorkstation other(c.folder() + "object.dbf");
    QVERIFY(other.ok());
    QList<ErrorInfo> reported;
    ScopedErrorHandler handler([&](const ErrorInfo& e) { reported << e; });
    // -1 means refused, as distinct from the 0 of an empty collection.
    QCOMPARE(objects::renumberObjects(), -1);
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported[0].number, int(xbase::Err::FileInUse));
    QCOMPARE(QString::fromStdString(c.object()->order()).toLower(), QString("id"));
    QCOMPARE(c.object()->getNumber("id"), 10.0);
    QStringList ids;
    QVERIFY(data::forEachRecord(c.object(), [&](xbase::Table& t) {
              ids << QString::number(t.getNumber("id"));
              return true;
            }).ok());
    QCOMPARE(ids, (QStringList{"10", "20", "30"}));
  }

  void renumberScreenCloseChangesNothing() {
    fixture::Collection c;
    c.addObject(1, 10, "Coins");
    script_->answerModal([](QDialog* d) { QVERIFY(testing::clickButton(d, "Close")); });
    objects::checkrenumber();
    QCOMPARE(objectsInRecordOrder(c.object()), QStringList{"Coins/=10"});
    // Leaving by Close never gets as far as reopening the toolbar, unlike the draft run, which
    // counts 1.
    QCOMPARE(toolbarOpened_, 0);
  }

 private:
  ScriptedInteraction* script_ = nullptr;
  int toolbarOpened_ = 0;
};

QTEST_MAIN(NumberingTest)
#include "objects_numbering_test.moc"
