// The screens that share the current object with the object form, on the
// Sample collection: the image manager, the gallery and the command window
// (its commands and its grid) move or change the object, and the form
// shows what is current, whole (number, texts, picture, list marker); the
// record being edited on the form is not changed behind its back.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "command/commandwindow.h"
#include "command/tablebrowse.h"
#include "data/collection.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "media/gallery.h"
#include "reports/charts/charts.h"
#include "media/imagemanager.h"
#include "misc/misc_register.h"
#include "objects/objectform.h"
#include "objects/objects_register.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/testing.h"
#include "../sample_collection.h"
#include "../screenshot.h"

using namespace lumivel;

namespace {

void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name, {.waitMs = 500, .screen = true}); }

QString trimmedField(const char* name) {
  xbase::Table* t = data::area("object");
  return t ? data::fieldText(t, name) : QString();
}

}  // namespace

class SharedCurrentTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QWidget main_;
  QMdiArea* mdi_ = nullptr;
  ScriptedInteraction* script_ = nullptr;
  objects::ObjectForm* form_ = nullptr;

  // What the form shows, against the current record.
  void formShowsTheCurrentObject() {
    xbase::Table* t = data::area("object");
    QVERIFY(t && data::onRecord(t));
    QCOMPARE(form_->findChild<QLineEdit*>("txtId")->text(), QString::number(qint64(t->getNumber("id"))));
    QString description;
    QVERIFY(data::memoText(t, "descriptio", &description).ok());
    QCOMPARE(form_->findChild<QPlainTextEdit*>("edt_descriptio")->toPlainText(), description);
    QCOMPARE(globals()._p1, trimmedField("image1"));
    auto* list = form_->findChild<QTableView*>("grdObjects");
    QVERIFY(list->selectionModel()->hasSelection());
    QCOMPARE(list->model()->data(list->model()->index(list->currentIndex().row(), 0)).toString(),
             QString::number(qint64(t->getNumber("id"))));
    QVERIFY(form_->findChild<QPushButton*>("cmdEdit")->isEnabled());
  }

 private slots:
  void initTestCase() {
    registerObjectsScreens();
    misc::registerMiscScreens();
    media::registerImageManager();
    media::registerGallery();
    data::setLockRetryScale(0.01);
    openSampleCollection(dir_);
    mdi_ = new QMdiArea(&main_);
    main_.resize(1500, 950);
    mdi_->resize(1500, 950);
    setScreenHost(&main_, mdi_);
    main_.show();
  }
  void init() {
    script_ = testing::installScript();
    openScreen("object");
    QCOMPARE(objects::ObjectForm::openForms().size(), 1);
    form_ = objects::ObjectForm::openForms()[0];
  }
  void cleanup() {
    QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n')));
    if (form_->editState()) form_->save();
    closeAllScreens();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void cleanupTestCase() {
    setScreenHost(nullptr, nullptr);
    data::closeAll();
  }

  // The gallery and the charts open in the main window large enough to
  // show their content (a row of thumbnails with their captions; the bars
  // with their category names), and again where they were left.
  void galleryAndChartsOpenAtAUsefulSize() {
    for (const char* name : {"gallery", "charts"}) {
      QWidget* screen = name == QByteArray("gallery") ? static_cast<QWidget*>(new media::GalleryScreen)
                                                      : static_cast<QWidget*>(new charts::ChartsScreen);
      QWidget* frame = showScreen(screen);
      QVERIFY2(screen->width() >= 900 && screen->height() >= 600,
               qPrintable(QString("%1 %2x%3").arg(name).arg(screen->width()).arg(screen->height())));
      QVERIFY(mdi_->viewport()->rect().contains(frame->geometry()));
      if (auto* charts = qobject_cast<charts::ChartsScreen*>(screen)) {
        QTRY_VERIFY_WITH_TIMEOUT(charts->ready(), 10000);
        charts->tabs()->setCurrentIndex(charts::ChartsScreen::ByCategory);
      }
      keepShot(&main_, QString::fromLatin1(name));
      frame->setGeometry(20, 40, 1000, 700);
      screen->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QWidget* again = showScreen(name == QByteArray("gallery") ? static_cast<QWidget*>(new media::GalleryScreen)
                                                                : static_cast<QWidget*>(new charts::ChartsScreen));
      QCOMPARE(again->geometry(), QRect(20, 40, 1000, 700));
      closeAllScreens();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      openScreen("object");
      form_ = objects::ObjectForm::openForms()[0];
    }
  }

  void imageManagerRowsMoveTheForm() {
    auto* manager = new media::ImageManager;
    showScreen(manager);
    manager->goToRow(4);
    formShowsTheCurrentObject();
    QCOMPARE(trimmedField("id"), QString("5"));
  }

  void galleryOpensOnTheForm() {
    auto* gallery = new media::GalleryScreen;
    showScreen(gallery);
    QVERIFY(gallery->model()->rowCount() > 6);
    gallery->openObject(6);
    formShowsTheCurrentObject();
  }

  // GO, REPLACE and PACK in the command window, and rows of its grid.
  void commandWindowMovesAndChangesTheForm() {
    auto* w = new command::CommandWindow(&main_);
    w->show();
    w->runcommand("GO 7");
    formShowsTheCurrentObject();
    w->runcommand("REPLACE descriptio WITH \"Changed from the command window\", image1 WITH \"\"");
    formShowsTheCurrentObject();
    QCOMPARE(form_->findChild<QPlainTextEdit*>("edt_descriptio")->toPlainText(),
             QString("Changed from the command window"));
    const int before = form_->findChild<QTableView*>("grdObjects")->model()->rowCount();
    w->runcommand("DELETE RECORD 3");
    w->runcommand("PACK");
    QCOMPARE(form_->findChild<QTableView*>("grdObjects")->model()->rowCount(), before - 1);
    formShowsTheCurrentObject();
    w->runcommand("BROWSE");
    auto* grid = mdi_->findChild<command::TableBrowse*>();
    QVERIFY(grid);
    grid->grid()->setCurrentIndex(grid->model()->index(8, 0));
    formShowsTheCurrentObject();
    QCOMPARE(data::area("object")->recno(), 9u);
    QVERIFY(script_->asked().isEmpty());
    w->close();
  }

  // While the form edits an object, the command window and its grid leave
  // that record (and whole-table rewrites) alone and say why; other records
  // change as usual, and after Save the edited one does too.
  void theEditedRecordIsRefused() {
    auto* w = new command::CommandWindow(&main_);
    w->show();
    w->runcommand("GO 2");
    form_->edit();
    QVERIFY(form_->editState());
    const QString typed = trimmedField("descriptio");
    script_->answerMessage(MsgAnswer::Ok);
    w->runcommand("REPLACE descriptio WITH \"Overwritten\"");
    QCOMPARE(script_->asked().size(), 1);
    QVERIFY2(script_->asked()[0].text.contains("Record 2 is being edited on the object form"),
             qPrintable(script_->asked()[0].text));
    script_->answerMessage(MsgAnswer::Ok);
    w->runcommand("PACK");
    QCOMPARE(script_->asked().size(), 2);
    QVERIFY(script_->asked()[1].text.contains("being edited on the object form"));
    QVERIFY(!script_->failures().size());
    w->runcommand("REPLACE descriptio WITH \"Another one\" RECORD 4");
    QCOMPARE(script_->asked().size(), 2);
    script_->answerMessage(MsgAnswer::Ok);
    w->runcommand("BROWSE");
    auto* grid = mdi_->findChild<command::TableBrowse*>();
    QVERIFY(grid);
    const int column = grid->model()->table()->fieldIndex("descriptio");
    QVERIFY(!grid->model()->setData(grid->model()->index(1, column), "From the grid", Qt::EditRole));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(script_->asked().size(), 3);
    QVERIFY(data::area("object")->go(2).ok());
    QCOMPARE(trimmedField("descriptio"), typed);
    form_->save();
    w->runcommand("REPLACE descriptio WITH \"After Save\" RECORD 2");
    QCOMPARE(script_->asked().size(), 3);
    QCOMPARE(trimmedField("descriptio"), QString("After Save"));
    w->close();
  }
};

QTEST_MAIN(SharedCurrentTest)
#include "objects_shared_current_test.moc"
