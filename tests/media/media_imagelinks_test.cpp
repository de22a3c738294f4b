// Image Links: the status buttons and the repair of a broken link.
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QFile>
#include <QTest>

#include "images_fixture.h"
#include "media/imagelinks.h"
#include "objects/images/object_images_page.h"
#include "objects/images/slot_view.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "../screenshot.h"

using namespace lumivel;
using namespace lumivel::testing;

namespace {
void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name, {.waitMs = 300}); }
}  // namespace

class ImageLinksTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { script_ = installScript(); }
  void cleanup() { QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n'))); }

  void statusButtonsFollowTheFiles() {
    ImagesCollection c;
    const QString ok = c.picture("ok.png");
    c.addObject({}, ok, c.file("deleted.png"), {});
    ImageLinksDialog d;
    d.show();
    QCOMPARE(d.windowTitle(), QString("Image Links"));
    QCOMPARE(d.pathBox(1)->text(), ok);
    QCOMPARE(d.pathBox(2)->text(), c.file("deleted.png"));
    QCOMPARE(d.pathBox(3)->text(), QString());
    QVERIFY(d.pathBox(1)->isReadOnly());

    QVERIFY(d.statusButton(1)->isVisible());
    QCOMPARE(d.statusButton(1)->text(), QString("File OK"));
    QCOMPARE(d.statusButton(1)->palette().color(QPalette::ButtonText), QColor(Qt::black));
    QVERIFY(d.statusButton(2)->isVisible());
    QCOMPARE(d.statusButton(2)->text(), QString("File Not Found"));
    QCOMPARE(d.statusButton(2)->palette().color(QPalette::ButtonText), QColor(Qt::red));
    QVERIFY(!d.statusButton(3)->isVisible());

    // "File OK" does nothing.
    d.statusButton(1)->click();
    QVERIFY(script_->asked().isEmpty());
  }

  // A file that is there but is no picture (text named .jpg, an empty file)
  // is not "File OK": it cannot be read, in red, and the button relinks it.
  void unreadablePicturesAreNamed() {
    ImagesCollection c;
    const QString text = c.file("notes.jpg"), empty = c.file("empty.png");
    for (const QString& p : {text, empty}) {
      QFile f(p);
      QVERIFY(f.open(QIODevice::WriteOnly));
      if (p == text) f.write("These are notes, not a picture.\n");
    }
    const QString ok = c.picture("ok.png");
    c.addObject({}, text, empty, ok);
    ImageLinksDialog d;
    d.show();
    for (int slot : {1, 2}) {
      QCOMPARE(d.statusButton(slot)->text(), QString("Cannot Be Read"));
      QCOMPARE(d.statusButton(slot)->palette().color(QPalette::ButtonText), QColor(Qt::red));
    }
    QCOMPARE(d.statusButton(3)->text(), QString("File OK"));
    keepShot(&d, "imagelinks_unreadable");
    script_->answerPicture(ok);
    d.statusButton(1)->click();
    QCOMPARE(d.statusButton(1)->text(), QString("File OK"));
    QCOMPARE(d.pathBox(1)->text(), ok);
  }

  void repairThroughThePictureDialog() {
    ImagesCollection c;
    c.addObject({}, {}, c.file("deleted.png"));
    const QString found = c.picture("moved/deleted.png");
    ImageLinksDialog d;
    d.show();

    // Cancelled: the link and its red status stay.
    script_->answerPicture(QString());
    d.statusButton(2)->click();
    QCOMPARE(c.field("image2"), c.file("deleted.png"));
    QCOMPARE(d.statusButton(2)->text(), QString("File Not Found"));

    script_->answerPicture(found);
    d.statusButton(2)->click();
    QCOMPARE(c.field("image2"), found);
    QCOMPARE(globals()._p2, found);
    QCOMPARE(d.pathBox(2)->text(), found);
    QCOMPARE(d.statusButton(2)->text(), QString("File OK"));
    QCOMPARE(d.statusButton(2)->palette().color(QPalette::ButtonText), QColor(Qt::black));
    QCOMPARE(script_->asked(QuestionKind::Picture).value(1).title, QString("Select Picture to attach:"));
  }

  // "View Links" on the object page opens the screen by name and redraws afterwards.
  void viewLinksFromThePage() {
    ImagesCollection c;
    c.addObject({}, c.file("gone.png"));
    registerMediaScreens();
    ObjectImagesPage page;
    page.show();
    page.refresh();
    QVERIFY(page.slotView(1)->showsNotice());
    const QString found = c.picture("gone.png");
    QSignalSpy refreshed(&page, &ObjectImagesPage::refreshRequested);
    script_->answerModal([](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Image Links"));
      QVERIFY(clickButton(d, "Close"));
    });
    QVERIFY(clickButton(&page, "View Links"));
    QCOMPARE(refreshed.count(), 1);
    QVERIFY(!page.slotView(1)->showsNotice());  // the file is back: evaluated again
  }

 private:
  ScriptedInteraction* script_ = nullptr;
};

QTEST_MAIN(ImageLinksTest)
#include "media_imagelinks_test.moc"
