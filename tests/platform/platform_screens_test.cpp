// Status notices, focus colours, help contexts and the screen host.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/focus.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"

using namespace lumivel;

namespace {
// A window is usable over a modal screen when that screen is its ancestor.
bool blockedByModal(QWidget* w) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return false;
  for (QWidget* p = w; p; p = p->parentWidget())
    if (p == modal) return false;
  return true;
}

QColor base(QWidget* w) { return w->palette().color(QPalette::Base); }

void writeFile(const QString& path, const QByteArray& text) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
}
}  // namespace

class PlatformScreensTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    globals().reset();
    clearStatusLog();
    setStatusTimeScale(1.0);
  }
  void cleanup() { setInteraction(nullptr); }

  void statusDoesNotBlockAndQueues() {
    QElapsedTimer t;
    t.start();
    showStatus("Updating Coins Collection........", 0.5);
    showStatus("Upgrade to version 2.0.7 finished....", 0.3);
    showStatus("third", 0.2);
    // Returned at once: waiting for even the first notice would take 500 ms,
    // for all three a second (and the queue below would be empty).
    QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(currentStatus(), QString("Updating Coins Collection........"));
    QCOMPARE(queuedStatusCount(), 2);
    QVERIFY(statusWindow() && statusWindow()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(currentStatus(), QString(), 5000);
    QVERIFY(!statusWindow());
    const auto log = statusLog();
    QCOMPARE(log.size(), 3);
    for (int i = 0; i < log.size(); ++i) {
      // Each had its whole time on screen, and none started before the previous ended.
      QVERIFY2(log[i].endedAtMs - log[i].shownAtMs >= qint64(log[i].seconds * 1000) - 5,
               qPrintable(log[i].text));
      if (i > 0) QVERIFY(log[i].shownAtMs >= log[i - 1].endedAtMs);
    }
  }

  void keyOrClickEndsOnlyTheCurrentNotice() {
    showStatus("first", 5);
    showStatus("second", 5);
    showStatus("third", 5);
    QWidget w;
    auto* child = new QLabel("a label passes key presses on to its parent", &w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(child, Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(currentStatus(), QString("second"), 3000);
    QTest::mouseClick(&w, Qt::LeftButton);
    QTRY_COMPARE(currentStatus(), QString("third"));
    dismissStatus();
    QCOMPARE(currentStatus(), QString());
    QVERIFY(statusLog().at(0).endedAtMs - statusLog().at(0).shownAtMs < 4000);
  }

  void pressAnyKeyWaitsThroughInteraction() {
    auto* s = testing::installScript();
    s->answerKey();
    showStatusAndWait("Press Any Key to Continue");
    QCOMPARE(s->asked(QuestionKind::WaitForKey).size(), 1);
    QCOMPARE(s->asked().at(0).text, QString("Press Any Key to Continue"));
    QVERIFY(statusLog().last().waits);
  }

  void statusScreenshot() {
    showStatus("No network location specified for appraisals.... Use Set Network Location to setup...", 5);
    QVERIFY(statusWindow());
    const QImage img = statusWindow()->grab().toImage();
    QVERIFY(img.width() > 100 && img.height() > 20);
    img.save(QDir::tempPath() + "/lumivel-status-notice.png");
    dismissStatus();
  }

  void focusColours() {
    installFocusColours();
    QWidget screen;
    auto* l = new QVBoxLayout(&screen);
    auto* line = new QLineEdit;
    auto* memo = new QPlainTextEdit;
    auto* combo = new QComboBox;
    combo->setEditable(true);
    auto* spin = new QSpinBox;
    auto* date = new QDateEdit;
    auto* readOnly = new QLineEdit;
    readOnly->setReadOnly(true);
    for (QWidget* w : QList<QWidget*>{line, memo, combo, spin, date, readOnly}) l->addWidget(w);
    screen.show();
    QVERIFY(QTest::qWaitForWindowActive(&screen));
    const QColor get(163, 230, 243), lost(Qt::white);
    for (QWidget* w : QList<QWidget*>{line, memo, combo, spin, date}) {
      w->setFocus();
      QTRY_VERIFY(w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()));
      QCOMPARE(base(w), get);
      readOnly->setFocus();
      QTRY_VERIFY(readOnly->hasFocus());
      QCOMPARE(base(w), lost);
      QVERIFY(base(readOnly) != get);
    }
    // Colours come from the globals at the moment of the focus change.
    globals()._bcget = QColor(10, 20, 30);
    line->setFocus();
    QTRY_VERIFY(line->hasFocus());
    QCOMPARE(base(line), QColor(10, 20, 30));
    removeFocusColours();
  }

  void helpOpensAtTheActiveContext() {
    QTemporaryDir inst;
    QVERIFY(QDir(inst.path()).mkpath("help"));
    writeFile(inst.path() + "/help/contexts.txt",
              "# number page title\n10 categories.html What are categories?\n\n20 search.html What is search?\n");
    writeFile(inst.path() + "/help/categories.html", "<h1>Categories</h1>");
    writeFile(inst.path() + "/help/search.html", "<h1>Searching</h1>");
    writeFile(inst.path() + "/help/index.html", "<h1>Contents</h1>");
    qputenv("LUMIVEL_INSTALL_DIR", inst.path().toLocal8Bit());

    const auto map = loadHelpContexts();
    QCOMPARE(map.size(), 2);
    QCOMPARE(map.value(20).page, QString("search.html"));
    QCOMPARE(map.value(20).title, QString("What is search?"));

    QWidget main;
    installHelpShortcut(&main);
    auto* field = new QLineEdit(&main);
    setHelpContext(&main, 20);
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    field->setFocus();
    QCOMPARE(activeHelpContext(), 20);
    QTest::keyClick(field, Qt::Key_F1);
    QTRY_VERIFY(helpWindow());
    QVERIFY(helpWindow()->toPlainText().contains("Searching"));
    QVERIFY(helpWindow()->window()->windowTitle().contains("What is search?"));
    QVERIFY(!helpWindow()->window()->isModal());
    helpWindow()->window()->grab().save(QDir::tempPath() + "/lumivel-help.png");

    // F1 on a modal screen opens its own context, and the help window is usable over it.
    QDialog modal(&main);
    modal.setModal(true);
    setHelpContext(&modal, 10);
    auto* inModal = new QLineEdit(&modal);
    modal.show();
    modal.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&modal));
    inModal->setFocus();
    QTRY_VERIFY(inModal->hasFocus());
    QTest::keyClick(inModal, Qt::Key_F1);
    QTRY_VERIFY(helpWindow()->toPlainText().contains("Categories"));
    QVERIFY(!blockedByModal(helpWindow()->window()));
    modal.hide();

    clearHelpContext(&main);
    QCOMPARE(activeHelpContext(), 0);
    openHelp(999);  // unknown: the contents page
    QVERIFY(helpWindow()->toPlainText().contains("Contents"));
    QVERIFY(testing::clickButton(helpWindow()->window(), "Close"));
    QTRY_VERIFY(!helpWindow());
    qunsetenv("LUMIVEL_INSTALL_DIR");
  }

  // The help the build ships: a page for every context a screen sets or a
  // help link names, each page with its heading, and no link between pages
  // that leads nowhere.
  void shippedHelpCoversEveryContext() {
    const QString help = QStringLiteral(LUMIVEL_BINARY_DIR "/installation/help");
    const auto map = loadHelpContexts(help);
    for (int context : {185, 1000, 2000, 4100, 4300, 4400, 4500, 4700, 4900, 5100, 5300, 5400, 5800, 5900,
                        6000, 6500}) {
      QVERIFY2(map.contains(context), qPrintable(QString::number(context)));
      QVERIFY2(!map.value(context).title.isEmpty(), qPrintable(QString::number(context)));
    }
    const QRegularExpression href(QStringLiteral("href=\"([^\"#:]+)(#[^\"]*)?\""));
    for (const QString& page : QDir(help).entryList({"*.html"})) {
      QFile f(help + "/" + page);
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QString html = QString::fromUtf8(f.readAll());
      QVERIFY2(html.contains("<h1>"), qPrintable(page));
      for (auto it = href.globalMatch(html); it.hasNext();) {
        const QString target = it.next().captured(1);
        QVERIFY2(QFileInfo::exists(help + "/" + target), qPrintable(page + " -> " + target));
      }
    }
    for (const HelpTopic& t : map) QVERIFY2(QFileInfo::exists(help + "/" + t.page), qPrintable(t.page));
  }

  void screensLiveInTheMdiArea() {
    QWidget main;
    auto* area = new QMdiArea(&main);
    setScreenHost(&main, area);
    main.show();
    auto* screen = new QWidget;
    screen->setWindowTitle("Setup Locations");
    QWidget* sub = showScreen(screen);
    auto* mdiSub = qobject_cast<QMdiSubWindow*>(sub);
    QVERIFY(mdiSub);
    QVERIFY(!(mdiSub->windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(openScreens(), QList<QWidget*>{screen});
    QPointer<QWidget> guard(screen);
    closeAllScreens();
    // The frames go at once: a modal screen opened next (a nested event
    // loop, where the deferred deletes wait) must not show empty ones.
    QVERIFY(!mdiSub->isVisible());
    QTRY_VERIFY(!guard);
    QVERIFY(openScreens().isEmpty());
    setScreenHost(nullptr, nullptr);
    auto* top = new QWidget;
    QCOMPARE(showScreen(top), top);
    QVERIFY(top->isWindow() && top->isVisible());
    top->close();
  }

  // A screen that keeps its place opens at its size (inside the room there
  // is), and when opened again where and as large as it was left.
  void screensKeepTheirPlace() {
    QWidget main;
    auto* area = new QMdiArea(&main);
    main.resize(1200, 800);
    area->resize(1200, 800);
    setScreenHost(&main, area);
    main.show();
    auto open = [](const QSize& size) {
      auto* screen = new QWidget;
      screen->setObjectName("keeper");
      keepPlace(screen, size);
      return qobject_cast<QMdiSubWindow*>(showScreen(screen));
    };
    QMdiSubWindow* first = open(QSize(700, 500));
    QVERIFY(first);
    QVERIFY2(first->width() >= 700 && first->height() >= 500,
             qPrintable(QString("%1x%2").arg(first->width()).arg(first->height())));
    QVERIFY(area->viewport()->rect().contains(first->geometry()));
    first->setGeometry(40, 30, 820, 610);
    closeAllScreens();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QMdiSubWindow* again = open(QSize(700, 500));
    QCOMPARE(again->geometry(), QRect(40, 30, 820, 610));
    closeAllScreens();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Larger than the room: it gets the room.
    auto* huge = new QWidget;
    huge->setObjectName("huge");
    keepPlace(huge, QSize(3000, 2000));
    QWidget* frame = showScreen(huge);
    QVERIFY(area->viewport()->rect().contains(frame->geometry()));
    closeAllScreens();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setScreenHost(nullptr, nullptr);
  }
};

QTEST_MAIN(PlatformScreensTest)
#include "platform_screens_test.moc"
