// Copy Object, Find object by ID and Edit Information on a small collection.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "images_fixture.h"
#include "objects/images/bound_text_edit.h"
#include "objects/images/object_images.h"
#include "objects/images/object_record.h"
#include "objects/images/record_tools.h"
#include "objects/images/slot_view.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "../status_check.h"

using namespace lumivel;
using namespace lumivel::testing;

class RecordToolsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    script_ = installScript();
    clearStatusLog();
  }
  void cleanup() { QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n'))); }

  void threeCopiesGetConsecutiveNumbers() {
    ImagesCollection c;
    const QString pic = c.picture("coin.jpg");
    c.addObject("AB-7", pic);
    c.addObject("ZZ-1");
    MUST(c.object()->goTop());
    QCOMPARE(c.object()->getNumber("id"), 1.0);

    script_->answerModal([](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Copy Object"));
      auto* count = d->findChild<QLineEdit*>("copies");
      QCOMPARE(count->text(), QString("1"));
      count->setText("3");
      QVERIFY(clickButton(d, "Copy"));
    });
    cloneobject();

    // The timed box reports the number entered.
    auto boxes = script_->asked(QuestionKind::Message);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QString("Copy Finished"));
    QCOMPARE(boxes[0].text, QString("         3 copies made........"));
    QCOMPARE(boxes[0].timeoutMs, 3000);
    QCOMPARE(boxes[0].icon, MsgIcon::None);
    QCOMPARE(statusLog().value(0).text, QString("Beginning copy of object information..."));
    QCOMPARE(statusLog().value(0).seconds, 2.0);

    // The last copy is current; copies 3..5 follow the two originals.
    xbase::Table* o = c.object();
    QCOMPARE(o->getNumber("serialno"), 5.0);
    QCOMPARE(o->getNumber("id"), 5.0);
    QCOMPARE(o->liveCount(), 5u);
    QCOMPARE(c.preferences()->getNumber("nextserial"), 6.0);
    QCOMPARE(c.preferences()->getNumber("nextobjno"), 6.0);
    MUST(o->setOrder("serialno"));
    QVERIFY(o->seek(xbase::Value(3.0)));
    for (double n = 3; n <= 5; ++n, o->skip(1)) {
      QCOMPARE(o->getNumber("serialno"), n);
      QCOMPARE(o->getNumber("id"), n);
      QCOMPARE(c.field("id_own"), QString("AB-7"));
      QCOMPARE(c.field("image1"), pic);
      QCOMPARE(c.field("image1c"), QString("Caption 1 of 1"));
      QCOMPARE(c.field("descriptio"), QString("An object"));
    }
  }

  void zeroCopiesMakesNone() {
    ImagesCollection c;
    c.addObject("A");
    script_->answerModal([](QDialog* d) {
      d->findChild<QLineEdit*>("copies")->setText("0");
      QVERIFY(clickButton(d, "Copy"));
    });
    cloneobject();
    QCOMPARE(script_->asked(QuestionKind::Message).value(0).text, QString("         0 copies made........"));
    QCOMPARE(c.object()->liveCount(), 1u);
    QCOMPARE(c.preferences()->getNumber("nextserial"), 2.0);
  }

  // Nothing to copy from (an empty collection): the box does not claim copies.
  void copyWithoutAnObjectReportsNone() {
    ImagesCollection c;
    script_->answerModal([](QDialog* d) {
      d->findChild<QLineEdit*>("copies")->setText("3");
      QVERIFY(clickButton(d, "Copy"));
    });
    cloneobject();
    QCOMPARE(script_->asked(QuestionKind::Message).value(0).text, QString("         0 copies made........"));
    QCOMPARE(c.object()->liveCount(), 0u);
    QCOMPARE(c.preferences()->getNumber("nextserial"), 1.0);
  }

  void closeCopiesNothing() {
    ImagesCollection c;
    c.addObject("A");
    script_->answerModal([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    cloneobject();
    QCOMPARE(c.object()->liveCount(), 1u);
    QVERIFY(script_->asked(QuestionKind::Message).isEmpty());
  }

  void findByNumber_data() {
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<double>("foundId");  // 0 = not found
    QTest::newRow("auto: number") << false << "3" << 3.0;
    QTest::newRow("auto: blanks around") << false << "  2 " << 2.0;
    QTest::newRow("auto: not a number") << false << "abc" << 0.0;
    QTest::newRow("auto: number then letters") << false << "3x" << 0.0;
    QTest::newRow("auto: no such number") << false << "99" << 0.0;
    QTest::newRow("auto: exponent form") << false << "3e0" << 0.0;
    QTest::newRow("auto: decimals of a whole number") << false << "3.0" << 3.0;
    QTest::newRow("auto: own number typed") << false << "CN-200" << 0.0;
    QTest::newRow("own: small letters find capitals") << true << "cn-200" << 3.0;
    QTest::newRow("own: exact") << true << "B12" << 2.0;
    QTest::newRow("own: prefix finds nothing") << true << "CN-2" << 0.0;
    QTest::newRow("own: automatic number typed") << true << "1" << 0.0;
    QTest::newRow("own: empty") << true << "" << 0.0;
  }
  void findByNumber() {
    QFETCH(bool, own);
    QFETCH(QString, entry);
    QFETCH(double, foundId);
    ImagesCollection c;
    c.addObject("A1");
    c.addObject("b12");
    c.addObject("CN-200");
    c.addObject("CN-2000");
    c.setOwnNumbering(own);
    MUST(c.object()->goBottom());  // stand on id 4
    QCOMPARE(findObjectById(entry), foundId != 0);
    QCOMPARE(c.object()->getNumber("id"), foundId != 0 ? foundId : 4.0);
    QCOMPARE(QString::fromStdString(c.object()->order()).toLower(), QString("id"));
  }

  void failedFindShowsNoticeAndGoesToFirst() {
    ImagesCollection c;
    for (int i = 0; i < 4; ++i) c.addObject();
    QCOMPARE(c.object()->getNumber("id"), 4.0);
    script_->answerModal([&](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Find object by ID"));
      auto* entry = d->findChild<QLineEdit*>("entry");
      QCOMPARE(entry->maxLength(), 25);
      QTest::keyClicks(entry, "x7");
      QTest::keyClick(entry, Qt::Key_Return);  // Find is the default button
      QVERIFY(d->isVisible());
      QCOMPARE(entry->text(), QString());
      QCOMPARE(c.object()->getNumber("id"), 1.0);
      QVERIFY(clickButton(d, "Close"));
    });
    find1();
    QCOMPARE(statusLog().value(0).text, QString("Object not found with an ID of x7 try again..."));
    QCOMPARE(statusLog().value(0).seconds, 2.0);
    QCOMPARE(c.object()->getNumber("id"), 1.0);

    script_->answerModal([](QDialog* d) {
      d->findChild<QLineEdit*>("entry")->setText(" 3");
      QVERIFY(clickButton(d, "Find"));
      QVERIFY(!d->isVisible());
    });
    find1();
    QCOMPARE(c.object()->getNumber("id"), 3.0);
  }

  // Multi-user mode: a write outside Add New / Edit takes the record lock for
  // the moment of the write and leaves the change on disk; a lock the form
  // holds stays held.
  void sharedModeWritesUnderTheRecordLock() {
    ImagesCollection c(xbase::OpenMode::Shared);
    const QString a = c.picture("a.png");
    c.addObject("S-1", a);
    c.addObject("S-2");
    MUST(c.object()->goTop());
    const std::uint32_t first = c.object()->recno();
    std::unique_ptr<xbase::Table> other;
    QVERIFY(xbase::Table::open(c.path("object.dbf"), xbase::OpenMode::Shared, &other).ok());

    QVERIFY(swapPictures(1));
    QVERIFY(!c.object()->isLocked(first));
    QVERIFY(other->go(first).ok());
    QCOMPARE(lumivel::data::fromTableText(other->trimmed("image2")), a);
    QCOMPARE(lumivel::data::fromTableText(other->trimmed("image1")), QString());

    QVERIFY(c.object()->lockCurrent(0).ok());  // as Edit does
    QVERIFY(deletePicture(2));
    QVERIFY(c.object()->isLocked(first));
    MUST(c.object()->unlockAll());

    QCOMPARE(copyCurrentObject(2), 2);
    QCOMPARE(c.object()->getNumber("serialno"), 4.0);
    QVERIFY(!c.object()->isLocked(c.object()->recno()));
    QVERIFY(!c.preferences()->isLocked(1));
    std::unique_ptr<xbase::Table> prefs;
    QVERIFY(xbase::Table::open(c.path("preferences.dbf"), xbase::OpenMode::Shared, &prefs).ok());
    QVERIFY(prefs->goTop().ok());
    QCOMPARE(prefs->getNumber("nextserial"), 5.0);
    QVERIFY(other->refresh().ok());
    QCOMPARE(other->liveCount(), 4u);
  }

  void editInformationBindsFieldAndShowsPictures() {
    ImagesCollection c;
    const QString pic = c.picture("p.png");
    c.addObject({}, pic, c.file("missing.png"));
    QCOMPARE(fieldOfReference("Object.descriptio"), std::string("descriptio"));
    QCOMPARE(fieldOfReference("OBJECT.Flex3"), std::string("flex3"));

    globals()._p1.clear();
    script_->answerModal([&](QDialog* d) {
      auto* dlg = qobject_cast<EditObjectFieldDialog*>(d);
      QVERIFY(dlg);
      QCOMPARE(d->windowTitle(), QString("Edit Information"));
      QVERIFY(d->windowFlags() & Qt::WindowCloseButtonHint);
      QCOMPARE(globals()._p1, pic);  // reloaded on opening
      QCOMPARE(dlg->editor()->toPlainText(), QString("An object"));
      QCOMPARE(dlg->slotView(1)->state(), SlotState::Linked);
      QCOMPARE(dlg->slotView(1)->pictureBox()->toolTip(), QString("Caption 1 of 1"));
      QCOMPARE(dlg->slotView(2)->state(), SlotState::Missing);
      QVERIFY(dlg->slotView(2)->showsNotice());
      QCOMPARE(dlg->slotView(2)->notice()->text(), QString(kMissingNoticeAddPicture));
      QCOMPARE(dlg->slotView(2)->notice()->toolTip(), QString("Click on image to view in larger screen"));
      QCOMPARE(dlg->slotView(3)->state(), SlotState::Empty);
      dlg->editor()->setPlainText("A silver coin, 1921");
      QVERIFY(clickButton(d, "Save & Close"));
    });
    editobjectfield("Object.descriptio");
    QCOMPARE(c.field("descriptio"), QString("A silver coin, 1921"));

    // Through the registry, as the object form's double click reaches it.
    registerRecordTools();
    globals().setValue("_editfield", "Object.image3c");
    script_->answerModal([](QDialog* d) {
      auto* dlg = qobject_cast<EditObjectFieldDialog*>(d);
      dlg->editor()->setPlainText("third");
      QTest::keyClick(d, Qt::Key_Escape);
    });
    QVERIFY(runProcedure("editobjectfield"));
    QCOMPARE(c.field("image3c"), QString("third"));
  }

 private:
  ScriptedInteraction* script_ = nullptr;
};

QTEST_MAIN(RecordToolsTest)
#include "images_record_tools_test.moc"
