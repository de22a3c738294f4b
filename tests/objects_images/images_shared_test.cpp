// Two workstations on one shared collection: a helper process (this program
// started with --hold) holds the record lock of an object while page
// "Object Images" of this one changes the same object.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>

#include "data/tables.h"
#include "errors/errhand.h"
#include "file.h"
#include "images_fixture.h"
#include "objects/images/bound_text_edit.h"
#include "objects/images/object_images.h"
#include "objects/images/object_images_page.h"
#include "objects/images/record_tools.h"
#include "objects/images/slot_view.h"
#include "platform/testing.h"
#include "../helper_process.h"

using namespace lumivel;
using namespace lumivel::testing;

namespace {

// --hold <dbf> <recno> signal|input [<field> <value>]: locks the record,
// changes the field when one is given, says "locked", and lets the lock go
// (writing the change) on SIGUSR1, or when its standard input closes. Then
// waits for its standard input to close.
int holdLock(int argc, char** argv) {
  // Blocked from the start, so that a signal sent once "locked" is read waits.
  sigset_t release;
  sigemptyset(&release);
  sigaddset(&release, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &release, nullptr);
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(argv[2], xbase::OpenMode::Shared, &t).ok()) return 2;
  const auto recno = std::uint32_t(std::atoi(argv[3]));
  if (!t->lockRecord(recno, 5).ok() || !t->go(recno).ok()) return 3;
  if (argc == 7 && !t->replace(argv[5], xbase::Value(std::string(argv[6]))).ok()) return 4;
  std::cout << "locked" << std::endl;
  std::string line;
  int signal = 0;
  if (std::strcmp(argv[4], "signal") == 0) sigwait(&release, &signal);
  else std::getline(std::cin, line);
  if (!t->unlockRecord(recno).ok()) return 5;
  std::getline(std::cin, line);
  return 0;
}

// Another workstation holding the lock of one record (holdLock above).
class Holder : public lumivel::testing::HelperProcess {
 public:
  Holder(const std::string& dbf, std::uint32_t recno, const QString& release, const QStringList& change = {})
      : HelperProcess(QStringList{"--hold", QString::fromStdString(dbf), QString::number(recno), release} + change,
                      "locked") {}
  qint64 pid() { return process().processId(); }
};

// Sends a "signal" holder SIGUSR1 as soon as this process is refused a lock
// (the screen under test is then waiting for the holder's), or when it goes.
class ReleaseWhenWaitedFor {
 public:
  explicit ReleaseWhenWaitedFor(qint64 pid) : pid_(pid), before_(xbase::lockRefusals()), thread_([this] { run(); }) {}
  ~ReleaseWhenWaitedFor() {
    done_ = true;
    thread_.join();
  }
  ReleaseWhenWaitedFor(const ReleaseWhenWaitedFor&) = delete;
  ReleaseWhenWaitedFor& operator=(const ReleaseWhenWaitedFor&) = delete;

  bool waited() const { return xbase::lockRefusals() > before_; }

 private:
  void run() {
    while (!done_ && !waited()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid_t(pid_), SIGUSR1);
  }
  const qint64 pid_;
  const std::uint64_t before_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

void dropOn(QWidget* target, const QString& file) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(file)});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
}

// The object as another workstation reads it from disk.
QString onDisk(const ImagesCollection& c, std::uint32_t recno, const char* field) {
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(c.path("object.dbf"), xbase::OpenMode::Shared, &t).ok() || !t->go(recno).ok())
    return QStringLiteral("<unreadable>");
  return lumivel::data::fromTableText(t->trimmed(field));
}

}  // namespace

class ImagesSharedTest : public QObject {
  Q_OBJECT

 private slots:
  // The lock retry runs on a scaled clock: 0.5 s instead of 10.
  void init() {
    script_ = installScript();
    data::setLockRetryScale(0.05);
  }
  void cleanup() { QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n'))); }

  // The other workstation changes image2 while it holds the lock, and lets
  // it go once the page waits for it. Each change made on the page waits for
  // the lock, is made on the record as the other workstation left it, and is
  // on disk with the lock given back.
  void pageWaitsForTheLockAndKeepsTheOtherChange_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("field");     // the field the page changes
    QTest::addColumn<QString>("expected");  // its value afterwards ("@b": picture b)
    QTest::addColumn<QString>("image2");    // image2 afterwards
    QTest::newRow("swap 1 and 2") << "swap12" << "image1" << "@new" << "@a";
    QTest::newRow("delete picture 3") << "delete3" << "image3" << "" << "@new";
    QTest::newRow("add picture 3") << "add3" << "image3" << "@b" << "@new";
    QTest::newRow("drop on box 1") << "drop1" << "image1" << "@b" << "@new";
    QTest::newRow("caption 1 typed") << "caption1" << "image1c" << "Typed here" << "@new";
  }
  void pageWaitsForTheLockAndKeepsTheOtherChange() {
    QFETCH(QString, action);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QFETCH(QString, image2);
    data::setLockRetryScale(0.4);  // 4 s of retry: the holder lets go long before
    ImagesCollection c(xbase::OpenMode::Shared);
    const QString a = c.picture("a.png"), b = c.picture("b.png"), d = c.picture("d.png");
    const QString changed = c.picture("new.png");
    auto resolve = [&](const QString& v) {
      return v == "@a" ? a : v == "@b" ? b : v == "@new" ? changed : v;
    };
    c.addObject("S-1", a, c.picture("old.png"), d);
    const std::uint32_t recno = c.object()->recno();
    ObjectImagesPage page;
    page.resize(900, 520);
    page.show();
    page.refresh();
    QList<ErrorInfo> reported;
    ScopedErrorHandler handler([&](const ErrorInfo& e) { reported << e; });

    Holder other(c.path("object.dbf"), recno, "signal", {"image2", changed});
    QVERIFY(other.ok());
    ReleaseWhenWaitedFor release(other.pid());
    if (action == "swap12") {
      page.swap(1);
    } else if (action == "delete3") {
      page.deletePicture(3);
    } else if (action == "add3") {
      script_->answerPicture(b);
      page.addPicture(3);
    } else if (action == "drop1") {
      dropOn(page.slotView(1)->pictureBox(), b);
    } else if (action == "caption1") {
      page.captionBox(1)->setPlainText("Typed here");
      QVERIFY(page.captionBox(1)->commit());
    }
    QVERIFY(release.waited());
    QVERIFY2(reported.isEmpty(), qPrintable(reported.value(0).message));
    QVERIFY(!c.object()->isLocked(recno));
    QCOMPARE(onDisk(c, recno, field.toUtf8().constData()), resolve(expected));
    QCOMPARE(onDisk(c, recno, "image2"), resolve(image2));
    QCOMPARE(c.field(field.toUtf8().constData()), resolve(expected));
  }

  // The other workstation keeps the lock: after its retry the change goes to
  // the error handler, nothing is written, and the page shows the object as
  // it is. A swap changes neither slot.
  void aLockNeverGivenBackIsReportedAndNothingChanges() {
    ImagesCollection c(xbase::OpenMode::Shared);
    const QString a = c.picture("a.png"), b = c.picture("b.png");
    c.addObject("S-1", a, b);
    const std::uint32_t recno = c.object()->recno();
    ObjectImagesPage page;
    page.resize(900, 520);
    page.show();
    page.refresh();
    QList<ErrorInfo> reported;
    ScopedErrorHandler handler([&](const ErrorInfo& e) { reported << e; });

    Holder other(c.path("object.dbf"), recno, "input");
    QVERIFY(other.ok());
    page.deletePicture(1);
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported[0].number, int(xbase::Err::RecordLocked));
    QCOMPARE(page.slotView(1)->state(), SlotState::Linked);
    page.swap(1);
    QCOMPARE(reported.size(), 2);
    QCOMPARE(reported[1].number, int(xbase::Err::RecordLocked));
    QCOMPARE(onDisk(c, recno, "image1"), a);
    QCOMPARE(onDisk(c, recno, "image2"), b);
    QCOMPARE(c.field("image1"), a);
    QCOMPARE(c.field("image2"), b);
    QCOMPARE((QStringList{globals()._p1, globals()._p2}), (QStringList{a, b}));
  }

  // Copy Object while another workstation holds the counters: after the
  // retry the failure is reported and no copy is made, rather than copies
  // that carry the serial number of the object they were taken from.
  void copyWithoutCountersMakesNoCopy() {
    ImagesCollection c(xbase::OpenMode::Shared);
    c.addObject("S-1");
    QList<ErrorInfo> reported;
    ScopedErrorHandler handler([&](const ErrorInfo& e) { reported << e; });
    Holder other(c.path("preferences.dbf"), 1, "input");
    QVERIFY(other.ok());
    QCOMPARE(copyCurrentObject(3), 0);
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported[0].number, int(xbase::Err::RecordLocked));
    QVERIFY(c.object()->refresh().ok());
    QCOMPARE(c.object()->liveCount(), 1u);
    QCOMPARE(c.object()->getNumber("serialno"), 1.0);
  }

 private:
  ScriptedInteraction* script_ = nullptr;
};

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "--hold") == 0) return holdLock(argc, argv);
  QApplication app(argc, argv);
  ImagesSharedTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "images_shared_test.moc"
