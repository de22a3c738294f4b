// The description screen `collectionmaint` over the open collection list.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "collections/collectionmaint.h"
#include "collections_fixture.h"

using namespace lumivel;
using namespace lumivel::collections;
using colltest::Installation;

class CollectionsMaintTest : public QObject {
  Q_OBJECT

  // List in name order (the tag keeps case): COINS, STAMPS, Sample.
  void fill(Installation& inst) {
    inst.addCollection("STAMPS", "Stamps");
    inst.addCollection("COINS", "Coins");
    data::reopen("Sample");
  }

 private slots:
  // Next on the last row shows the first, Prev on the first the last; the
  // description box is off on Sample's row, on elsewhere.
  void nextAndPrevWrap() {
    Installation inst;
    fill(inst);
    CollectionMaintDialog d;
    QCOMPARE(d.nameBox()->text(), QString("COINS"));
    QVERIFY(!d.nameBox()->isEnabled());
    QVERIFY(d.descriptionBox()->isEnabled());
    const QStringList want{"STAMPS", "Sample", "COINS", "Sample", "STAMPS", "COINS"};
    QStringList seen;
    QList<bool> enabled;
    for (int i = 0; i < 3; ++i) {
      d.next();
      seen << d.nameBox()->text();
      enabled << d.descriptionBox()->isEnabled();
    }
    for (int i = 0; i < 3; ++i) {
      d.previous();
      seen << d.nameBox()->text();
      enabled << d.descriptionBox()->isEnabled();
    }
    QCOMPARE(seen, want);
    QCOMPARE(enabled, (QList<bool>{true, false, true, false, true, true}));
    // Moving in the grid refreshes the boxes but leaves the box's state.
    d.grid()->setCurrentIndex(d.grid()->model()->index(2, 0));
    QCOMPARE(d.nameBox()->text(), QString("Sample"));
    QVERIFY(d.descriptionBox()->isEnabled());
  }

  // Edit and Save switch the buttons; typing in the box and in the grid
  // writes the list at once.
  void editingWritesTheList() {
    Installation inst;
    fill(inst);
    CollectionMaintDialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(!d.button("Save")->isEnabled());
    d.edit();
    for (const char* b : {"Next", "Prev", "Edit", "Save & Close"}) QVERIFY2(!d.button(b)->isEnabled(), b);
    QVERIFY(d.button("Save")->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.descriptionBox()));
    d.descriptionBox()->selectAll();
    QTest::keyClicks(d.descriptionBox(), "Gold and silver");
    QVERIFY2(inst.listRows().contains("COINS|Gold and silver"), qPrintable(inst.listRows().join(";") + " box=" + d.descriptionBox()->text() + " " + inst.errorText()));
    QCOMPARE(d.grid()->model()->index(0, 1).data().toString(), QString("Gold and silver"));
    d.reject();  // Escape does nothing while editing
    QVERIFY(d.isVisible());
    d.save();
    for (const char* b : {"Next", "Prev", "Edit", "Save & Close"}) QVERIFY2(d.button(b)->isEnabled(), b);
    // In place in the grid, on any row, cut to the field's 40 characters.
    QVERIFY(d.grid()->model()->setData(d.grid()->model()->index(1, 1), QString(45, 'x')));
    QVERIFY(!d.grid()->model()->setData(d.grid()->model()->index(1, 0), "RENAMED"));
    QVERIFY(inst.listRows().contains("STAMPS|" + QString(40, 'x')));
    QVERIFY(!(d.grid()->model()->flags(d.grid()->model()->index(0, 0)) & Qt::ItemIsEditable));
    colltest::keepShot(&d, "collectionmaint");
    d.reject();  // Escape is Save & Close
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
  }

  // A character the tables cannot hold is refused as the preferences
  // refuse it: a status text, the description as it was, no error screen.
  void unstorableDescriptionKeepsTheOldOne() {
    Installation inst;
    fill(inst);
    CollectionMaintDialog d;
    d.show();
    d.edit();
    d.descriptionBox()->setCursorPosition(d.descriptionBox()->text().size());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("Ł"));
    QCoreApplication::sendEvent(d.descriptionBox(), &press);
    QCOMPARE(d.descriptionBox()->text(), QString("Coins"));
    QVERIFY(inst.listRows().contains("COINS|Coins"));
    QCOMPARE(inst.statusTexts(), QStringList{QString::fromUtf8("These characters cannot be stored: Ł")});
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    d.save();
    d.reject();
  }
};

QTEST_MAIN(CollectionsMaintTest)
#include "collections_maint_test.moc"
