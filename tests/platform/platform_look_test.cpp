// Where screens and notices appear in the main window: a new screen lies on
// the free area between the tool bar and the object form's command bar, a
// second one a step further; notices sit above the status bar on one line
// when the text fits.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTest>
#include <QVBoxLayout>

#include "platform/screenhost.h"
#include "platform/statusmessages.h"

using namespace lumivel;

class LookTest : public QObject {
  Q_OBJECT

  QMainWindow main_;
  QMdiArea* mdi_ = nullptr;
  QMdiSubWindow* toolbar_ = nullptr;
  QWidget* cmdBar_ = nullptr;

 private slots:
  void initTestCase() {
    mdi_ = new QMdiArea;
    main_.setCentralWidget(mdi_);
    main_.statusBar()->showMessage("ready");
    main_.resize(1200, 800);
    main_.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main_));
    setScreenHost(&main_, mdi_);
    // A tool bar strip at the top and an object form whose command bar is at its bottom.
    auto* bar = new QWidget;
    bar->setObjectName("toolbar");
    bar->setFixedSize(900, 80);
    toolbar_ = mdi_->addSubWindow(bar, Qt::FramelessWindowHint);
    toolbar_->move(0, 0);
    toolbar_->show();
    auto* form = new QWidget;
    form->setObjectName("frmObject");
    auto* v = new QVBoxLayout(form);
    v->addStretch(1);
    cmdBar_ = new QWidget(form);
    cmdBar_->setObjectName("cmdBar");
    cmdBar_->setFixedHeight(60);
    v->addWidget(cmdBar_);
    QMdiSubWindow* formSub = mdi_->addSubWindow(form);
    formSub->setGeometry(20, 90, 1100, mdi_->viewport()->height() - 100);
    formSub->show();
    QTest::qWait(50);
  }

  void screensAvoidToolBarAndCommandBar() {
    auto* first = new QWidget;
    first->resize(420, 260);
    auto* sub1 = qobject_cast<QMdiSubWindow*>(showScreen(first));
    QVERIFY(sub1);
    auto* second = new QWidget;
    second->resize(420, 260);
    auto* sub2 = qobject_cast<QMdiSubWindow*>(showScreen(second));
    QVERIFY(sub2);
    const QRect bar(cmdBar_->mapTo(mdi_->viewport(), QPoint(0, 0)), cmdBar_->size());
    for (QMdiSubWindow* s : {sub1, sub2}) {
      QVERIFY2(!s->geometry().intersects(toolbar_->geometry()), "covers the tool bar");
      QVERIFY2(!s->geometry().intersects(bar), "covers the command bar");
    }
    QVERIFY(std::abs(sub1->geometry().center().x() - mdi_->viewport()->width() / 2) < 30);
    QVERIFY(sub2->pos() != sub1->pos());  // cascaded
    sub1->close();
    sub2->close();
  }

  void aClosedScreenTakesItsStatusTextAlong() {
    auto* screen = new QWidget;
    screen->resize(300, 200);
    showScreen(screen);
    main_.statusBar()->showMessage("Type in the name of the category");
    screen->close();
    QTRY_COMPARE(main_.statusBar()->currentMessage(), QString());
  }

  void noticesAboveTheStatusBar() {
    setStatusTimeScale(1);
    showStatus("Category Added", 2);
    QWidget* w = statusWindow();
    QVERIFY(w);
    QTRY_VERIFY(w->isVisible());
    auto* label = w->findChild<QLabel*>();
    QVERIFY(!label->wordWrap());
    const int statusTop = main_.statusBar()->mapToGlobal(QPoint(0, 0)).y();
    QVERIFY(w->frameGeometry().bottom() <= statusTop);
    QVERIFY(w->frameGeometry().top() > main_.frameGeometry().center().y());
    QVERIFY(std::abs(w->frameGeometry().center().x() - main_.frameGeometry().center().x()) <= 2);
    dismissStatus();
    showStatus(QString("A very long notice ").repeated(12), 2);
    QTRY_VERIFY(statusWindow() && statusWindow()->isVisible());
    QVERIFY(statusWindow()->findChild<QLabel*>()->wordWrap());
    QVERIFY(statusWindow()->width() <= main_.width());
    dismissStatus();
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  LookTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "platform_look_test.moc"
