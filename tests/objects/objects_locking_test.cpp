// Two processes on one shared collection: a helper process (this program
// started with --hold) holds the lock of one object while the form edits.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <iostream>
#include <thread>

#include "data/tables.h"
#include "errors/errhand.h"
#include "objects/fields.h"
#include "objects/objectform.h"
#include "objects/objects_register.h"
#include "objects_fixture.h"
#include "platform/testing.h"
#include "../helper_process.h"
#include "../status_check.h"

using namespace lumivel;
using namespace lumivel::objects;

namespace {

// --hold <dbf> <recno>: locks the record, says "locked", and keeps the lock
// until its standard input closes.
int holdLock(const char* dbf, const char* recno) {
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(dbf, xbase::OpenMode::Shared, &t).ok()) return 2;
  if (!t->lockRecord(std::uint32_t(std::atoi(recno)), 5).ok()) return 3;
  std::cout << "locked" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  return 0;
}

// Another workstation holding the lock of one record (holdLock above).
class Holder : public lumivel::testing::HelperProcess {
 public:
  Holder(const std::string& dbf, std::uint32_t recno)
      : HelperProcess({"--hold", QString::fromStdString(dbf), QString::number(recno)}, "locked") {}
};

}  // namespace

class LockingTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    data::setLockRetryScale(0.05);  // the 10-second retry, on a 0.5 s clock
    script_ = testing::installScript();
    registerObjectsScreens();
  }

  void twoWorkstationsEditDifferentObjects() {
    fixture::Options o;
    o.mode = xbase::OpenMode::Shared;
    fixture::Collection c(o);
    const std::uint32_t first = c.addObject(1, 1, "Art");
    const std::uint32_t second = c.addObject(2, 2, "Art");
    Holder other(c.folder() + "object.dbf", first);
    QVERIFY(other.ok());

    MUST(c.object()->go(second));
    ObjectForm form;
    form.show();
    form.last();
    QCOMPARE(form.idBox()->text(), QString("2"));
    form.commandButton("Edit")->click();
    QVERIFY(c.object()->isLocked(second));
    DescriptiveEdit* d = form.descriptiveEdit("descriptio");
    d->setFocus();
    QTest::keyClicks(d, "Edited here");
    form.commandButton("Save")->click();
    QVERIFY(!c.object()->isLocked(second));
    QCOMPARE(QString::fromStdString(c.object()->getMemo("descriptio")), QString("Edited here"));

    // Browse state: a typed value is written under a lock taken for the write.
    d->setFocus();
    QTest::keyClicks(d, " again");
    form.commandButton("First")->click();
    MUST(c.object()->go(second));
    QCOMPARE(QString::fromStdString(c.object()->getMemo("descriptio")), QString("Edited here again"));
    QVERIFY(!c.object()->isLocked(second));
    form.last();

    // A new object is a new record: the other workstation's lock is no obstacle.
    form.commandButton("Add New")->click();
    QCOMPARE(c.object()->getNumber("serialno"), 1.0);  // counters of the fixture start at 1
    QVERIFY(c.object()->isLocked(c.object()->recno()));
    form.commandButton("Save")->click();
    QVERIFY(script_->asked().isEmpty());
  }

  void aChangeToAHeldObjectIsReportedNotLost() {
    fixture::Options o;
    o.mode = xbase::OpenMode::Shared;
    fixture::Collection c(o);
    const std::uint32_t first = c.addObject(1, 1, "Art");
    MUST(c.object()->goTop());
    Holder other(c.folder() + "object.dbf", first);
    QVERIFY(other.ok());
    QList<ErrorInfo> reported;
    ScopedErrorHandler handler([&](const ErrorInfo& e) { reported << e; });

    ObjectForm form;
    form.show();
    DescriptiveEdit* d = form.descriptiveEdit("title");
    d->setFocus();
    QTest::keyClicks(d, "Not mine to change");
    form.commitPending();
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported[0].number, int(xbase::Err::RecordLocked));
    QCOMPARE(reported[0].codeLine, QString("REPLACE title"));
    QCOMPARE(QString::fromStdString(c.object()->getMemo("title")), QString());
  }

  // Editing without the lock would lose the change at Save: a lock still
  // refused after the retry time is reported and the form does not edit.
  void editingAHeldObjectIsRefusedAfterTheRetryTime() {
    fixture::Options o;
    o.mode = xbase::OpenMode::Shared;
    fixture::Collection c(o);
    const std::uint32_t first = c.addObject(1, 1, "Art");
    c.addObject(2, 2, "Art");
    MUST(c.object()->goTop());
    Holder other(c.folder() + "object.dbf", first);
    QVERIFY(other.ok());
    QList<ErrorInfo> reported;
    ScopedErrorHandler handler([&](const ErrorInfo& e) { reported << e; });

    ObjectForm form;
    form.show();
    QCOMPARE(form.idBox()->text(), QString("1"));
    QElapsedTimer waited;
    waited.start();
    form.commandButton("Edit")->click();
    // Retried for the (scaled) retry time, then reported.
    QVERIFY2(waited.elapsed() >= data::lockRetrySeconds() * 1000 * 0.9, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported[0].number, int(xbase::Err::RecordLocked));
    QVERIFY(!c.object()->isLocked(first));
    QVERIFY(!form.editState());
    QVERIFY(!form.commandButton("Save")->isEnabled());
  }

 private:
  ScriptedInteraction* script_ = nullptr;
};

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) return holdLock(argv[2], argv[3]);
  QApplication app(argc, argv);
  LockingTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "objects_locking_test.moc"
