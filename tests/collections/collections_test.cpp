// Creating, opening, deleting, cloning and re-indexing collections and
// repairing their list, on a seeded data folder with real tables.
#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTest>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>
#include <cstring>

#include "collections/collection_add.h"
#include "collections/collection_delete.h"
#include "collections/collection_open.h"
#include "collections/collectionlist.h"
#include "collections/collectionlist_combo.h"
#include "collections/collections_register.h"
#include "collections/copytonewcollection.h"
#include "collections/fixdatabase.h"
#include "xbase/table.h"
#include "collections/reindx1.h"
#include "collections_fixture.h"
#include "objects/objectform.h"
#include "objects/objects_register.h"
#include "platform/registry.h"
#include "platform/screenhost.h"

using namespace lumivel;
using namespace lumivel::collections;
using colltest::Installation;

namespace {

QWidget* window() { return testing::hostWindow(); }

// Types `text` into the name box and leaves it, as a user would.
void typeName(QLineEdit* box, const QString& text) {
  box->setFocus();
  box->clear();
  for (const QChar c : text) {
    if (c.unicode() < 128) {
      QTest::keyClick(box, c.toLatin1());
      continue;
    }
    // A letter no key of the test keyboard has, as a keyboard layout gives it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(box, &press);
  }
}

}  // namespace

class CollectionsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    window();
    collections::registerCollectionsScreens();
  }

  // What the short-name box of the Create screen accepts: letters, shown in
  // upper case; refused are Sample, names of the list in any case, and
  // folders that hold a collection without a row (they would be overwritten).
  void createNameBox_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("notice");
    const QString exists = "Collection already exists, try another name...";
    QTest::newRow("sample") << "sample" << "SAMPLE" << "" << "Collection name SAMPLE is reserved for the sample collection";
    QTest::newRow("same, other case") << "cOiNs" << "COINS" << "" << exists;
    QTest::newRow("beginning of one") << "coin" << "COIN" << "COIN" << "";
    QTest::newRow("begins with one") << "coins2" << "COINS" << "" << exists;  // digits cannot be typed
    QTest::newRow("longer") << "coinsx" << "COINSX" << "COINSX" << "";
    QTest::newRow("folder without row") << "orphan" << "ORPHAN" << "" << exists;
    QTest::newRow("template folder") << "default" << "DEFAULT" << "" << exists;
    QTest::newRow("separators and dots") << "../st/amps" << "STAMPS" << "STAMPS" << "";
    QTest::newRow("31 letters") << QString(31, 'a') << QString(30, 'A') << QString(30, 'A') << "";
    QTest::newRow("an accented letter is said") << QString::fromUtf8("café") << "CAF" << "CAF"
                                                << QString::fromUtf8("The letter é cannot be used: a short name takes "
                                                                     "the letters A to Z only, without accents");
  }
  void createNameBox() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, accepted);
    QFETCH(QString, notice);
    Installation inst;
    inst.addCollection("COINS");
    inst.plantFolder("ORPHAN");
    clearStatusLog();
    CollectionAddDialog d;
    typeName(d.nameBox(), typed);
    QCOMPARE(d.nameBox()->text(), shown);
    d.checkName();
    QCOMPARE(d.acceptedName(), accepted);
    QCOMPARE(d.nameBox()->text(), accepted.isEmpty() ? QString() : shown);
    QCOMPARE(inst.statusTexts(), notice.isEmpty() ? QStringList() : QStringList{notice});
    d.cancel();
  }

  // The Clone screen keeps the case typed and refuses sample in small letters.
  void cloneNameBox() {
    Installation inst;
    inst.addCollection("COINS");
    CopyToNewCollectionDialog d;
    typeName(d.nameBox(), "Stamps");
    d.checkName();
    QCOMPARE(d.acceptedName(), QString("Stamps"));
    typeName(d.nameBox(), "sample");
    d.checkName();
    QCOMPARE(d.acceptedName(), QString());
    typeName(d.nameBox(), "coins");
    d.checkName();
    QCOMPARE(d.acceptedName(), QString());
    QCOMPARE(inst.statusTexts(), (QStringList{"Collection name Sample is reserved for the sample collection",
                                              "Collection already exists, try another name..."}));
    d.cancel();
  }

  // Create: the template's tables in a new folder, the row kept with its
  // description, the new collection open, lastdb and caption following.
  void createOpensTheNewCollection() {
    Installation inst;
    const QStringList before = inst.listRows();
    const QByteArray listHash = colltest::fileHash(inst.path("sharedfiles/database.dbf"));
    inst.script->answerModal([&](QDialog* dlg) {
      auto* d = static_cast<CollectionAddDialog*>(dlg);
      // While the screen is open the list as it was is kept beside it.
      QCOMPARE(colltest::fileHash(inst.path("sharedfiles/temp.dbf")), listHash);
      QVERIFY(QFile::exists(inst.path("sharedfiles/temp.cdx")));
      d->descriptionBox()->setFocus();
      QTest::keyClicks(d->descriptionBox(), "Old coins");
      d->ownNumbering()->setChecked(true);
      // The focus stays in the name box: Create checks it, and leaving it
      // as the screen closes must not refuse the name just created.
      typeName(d->nameBox(), "coins");
      colltest::keepShot(d, "collection_add");
      QVERIFY(testing::clickButton(d, "Create"));
    });
    inst.script->answerMessage(MsgAnswer::Ok);
    dbadd();
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QVERIFY2(inst.script->failures().isEmpty(), qPrintable(inst.script->failures().join('\n')));
    for (const char* f : {"object.dbf", "object.cdx", "object.fpt", "labels.dbf", "preferences.dbf", "preferences.fpt"})
      QVERIFY2(QFile::exists(inst.path(QString("COINS/") + f)), f);
    QCOMPARE(inst.listRows(), before + QStringList{"COINS|Old coins"});
    QVERIFY(!QFile::exists(inst.path("sharedfiles/temp.dbf")));
    QVERIFY(!QFile::exists(inst.path("sharedfiles/temp.cdx")));
    QCOMPARE(globals().global, QString("COINS"));
    QVERIFY(data::preference("use_number"));
    QCOMPARE(inst.lastdb(), QString("COINS"));
    QCOMPARE(window()->windowTitle(), QString("Vantora Lumivel Edition-The current active collection is COINS"));
    QCOMPARE(inst.statusTexts(), (QStringList{"New collection COINS created, please wait...",
                                              "Opening COINS collection, please wait...."}));
    const auto msgs = inst.script->asked(QuestionKind::Message);
    QCOMPARE(msgs.size(), 1);
    QCOMPARE(msgs[0].title, QString("Set Preferences"));
    QCOMPARE(msgs[0].text, QString("Next you can set the preferences for this collection"));
    // No hidden staging folder stays behind.
    QCOMPARE(inst.entries().filter(QRegularExpression("^\\.")), QStringList());
  }

  // A description with a character the tables cannot hold: a status text,
  // the description typed before it is kept, and Create goes on.
  void createWithAnUnstorableDescription() {
    Installation inst;
    const QStringList before = inst.listRows();
    inst.script->answerModal([&](QDialog* dlg) {
      auto* d = static_cast<CollectionAddDialog*>(dlg);
      // Focus moves (and the check when it leaves a box) only in the active
      // window: under a window manager the dialog may not be yet.
      d->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(d));
      typeName(d->nameBox(), "coins");
      d->descriptionBox()->setFocus();
      QTest::keyClicks(d->descriptionBox(), "Old coins");
      d->nameBox()->setFocus();
      d->descriptionBox()->setFocus();
      typeName(d->descriptionBox(), QString::fromUtf8("Złoty coins"));
      d->nameBox()->setFocus();
      QCOMPARE(d->descriptionBox()->text(), QString("Old coins"));
      QVERIFY(testing::clickButton(d, "Create"));
    });
    inst.script->answerMessage(MsgAnswer::Ok);
    dbadd();
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QCOMPARE(inst.listRows(), before + QStringList{"COINS|Old coins"});
    QVERIFY(inst.statusTexts().contains(QString::fromUtf8("These characters cannot be stored: ł")));
  }

  // Cancel, and Create without a name: the list exactly as it was, no folder.
  void cancelAndNamelessCreateChangeNothing() {
    Installation inst;
    inst.addCollection("COINS", "Coins");
    const QByteArray dbf = colltest::fileHash(inst.path("sharedfiles/database.dbf"));
    const QByteArray cdx = colltest::fileHash(inst.path("sharedfiles/database.cdx"));
    const QStringList folders = inst.entries();
    {
      CollectionAddDialog d;
      d.create();  // nothing accepted yet
      QCOMPARE(inst.statusTexts(), QStringList{"Collection must have a name, try again..."});
      typeName(d.nameBox(), "STAMPS");
      d.checkName();
      d.cancel();
    }
    QCOMPARE(colltest::fileHash(inst.path("sharedfiles/database.dbf")), dbf);
    QCOMPARE(colltest::fileHash(inst.path("sharedfiles/database.cdx")), cdx);
    QCOMPARE(inst.entries(), folders);
    QCOMPARE(globals().global, QString("Sample"));
    QVERIFY(data::area("object"));
    QVERIFY(inst.statusTexts().contains("Collection not created, please wait..."));
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
  }

  // A Create that fails on the way (full disk, unwritable data folder)
  // leaves the list as it was and no folder; a later Create of the name works.
  void failedCreateLeavesNothing_data() {
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("full disk") << true;
    QTest::newRow("unwritable data folder") << false;
  }
  void failedCreateLeavesNothing() {
    QFETCH(bool, fullDisk);
    Installation inst;
    inst.addCollection("COINS", "Coins");
    const QByteArray dbf = colltest::fileHash(inst.path("sharedfiles/database.dbf"));
    const QByteArray cdx = colltest::fileHash(inst.path("sharedfiles/database.cdx"));
    const QStringList folders = inst.entries();
    inst.script->answerMessage(MsgAnswer::Ok);  // "was not created"
    {
      CollectionAddDialog d;
      typeName(d.nameBox(), "STAMPS");
      d.checkName();
      if (fullDisk) {
        colltest::FileSizeLimit limit(1024);
        d.create();
      } else {
        colltest::Unwritable ro(inst.data());
        if (!ro.ok()) QSKIP("cannot make a folder unwritable here");
        d.create();
      }
    }
    QVERIFY(!inst.errors.isEmpty());
    QCOMPARE(colltest::fileHash(inst.path("sharedfiles/database.dbf")), dbf);
    QCOMPARE(colltest::fileHash(inst.path("sharedfiles/database.cdx")), cdx);
    QCOMPARE(inst.entries(), folders);
    QCOMPARE(globals().global, QString("Sample"));
    QCOMPARE(inst.script->asked(QuestionKind::Message).size(), 1);

    inst.errors.clear();
    inst.script->answerMessage(MsgAnswer::Ok);  // "Set Preferences"
    CollectionAddDialog again;
    typeName(again.nameBox(), "STAMPS");
    again.checkName();
    again.create();
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QVERIFY(data::collectionExists("STAMPS"));
    QCOMPARE(globals().global, QString("STAMPS"));
  }

  // The Open screen: rows without a name go for good; Continue without a
  // choice opens Sample; a chosen collection opens with lastdb and caption;
  // one whose folder went ends with Sample and lastdb "sample".
  void openScreen() {
    Installation inst;
    const QString sampleRow = inst.listRows().value(0);
    inst.addCollection("COINS", "Coins");
    inst.addCollection("", "nameless", false);
    inst.addCollection("STAMPS", "Stamps");
    QVERIFY(QDir(inst.path("STAMPS")).removeRecursively());
    {
      CollectionOpenDialog d;
      QCOMPARE(d.list()->count(), 3);
      QCOMPARE(d.list()->currentIndex(), -1);
      QCOMPARE(d.pendingChoice(), QString("Sample"));
      colltest::keepShot(&d, "collection_open");
      d.list()->showPopup();
      colltest::keepShot(d.list()->view()->window(), "collection_open_list");
      d.list()->hidePopup();
      d.closeScreen();
    }
    QCOMPARE(inst.listRows(), (QStringList{sampleRow, "COINS|Coins", "STAMPS|Stamps"}));
    QCOMPARE(globals().global, QString("Sample"));
    {
      CollectionOpenDialog d;
      QVERIFY(d.list()->choose("coins"));
      d.continueOpen();
    }
    QCOMPARE(globals().global, QString("COINS"));
    QCOMPARE(inst.lastdb(), QString("COINS"));
    QCOMPARE(window()->windowTitle(), QString("Vantora Lumivel Edition-The current active collection is COINS"));
    {
      CollectionOpenDialog d;
      d.continueOpen();  // nothing chosen
    }
    QCOMPARE(globals().global, QString("Sample"));
    QCOMPARE(inst.lastdb(), QString("Sample"));
    inst.script->answerMessage(MsgAnswer::Ok);  // "Cannot find STAMPS collection"
    {
      CollectionOpenDialog d;
      QVERIFY(d.list()->choose("STAMPS"));
      d.continueOpen();
    }
    QCOMPARE(globals().global, QString("sample"));
    QCOMPARE(inst.lastdb(), QString("sample"));
    QCOMPARE(inst.statusTexts(), (QStringList{"Opening COINS collection, please wait...",
                                              "Opening Sample collection, please wait...",
                                              "Opening STAMPS collection, please wait..."}));
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
  }

  // Deleting the open collection: its tables closed first, its files and
  // row gone, Sample open. A link planted inside is removed, never followed.
  void deleteTheOpenCollection() {
    Installation inst;
    const QString sampleRow = inst.listRows().value(0);
    inst.addCollection("COINS", "Coins");
    inst.addCollection("COINSTWO", "More");
    QTemporaryDir outside;
    QFile keep(outside.filePath("keep.txt"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("not yours");
    keep.close();
    QVERIFY(QFile::link(outside.filePath("keep.txt"), inst.path("COINS/link.txt")));
    QVERIFY(QFile::link(outside.path(), inst.path("COINS/linkdir")));
    const QByteArray outsideBefore = colltest::treeHash(outside.path());
    const QByteArray otherBefore = colltest::treeHash(inst.path("COINSTWO"));
    data::reopen("COINS");
    QVERIFY(data::area("object"));
    {
      CollectionDeleteDialog d;
      QVERIFY(d.list()->choose("coins"));
      colltest::keepShot(&d, "collection_delete");
      d.deleteCollection();
    }
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QVERIFY(!QFileInfo::exists(inst.path("COINS")));
    QCOMPARE(colltest::treeHash(outside.path()), outsideBefore);
    QCOMPARE(colltest::treeHash(inst.path("COINSTWO")), otherBefore);
    QCOMPARE(inst.listRows(), (QStringList{sampleRow, "COINSTWO|More"}));
    QCOMPARE(globals().global, QString("Sample"));
    QCOMPARE(inst.lastdb(), QString("Sample"));
    QCOMPARE(inst.statusTexts(), (QStringList{"Collection COINS deleted, please wait...", "Opening the Sample collection..."}));
  }

  // Sample cannot be deleted, a row naming a path deletes no folder, and a
  // sub-folder keeps the folder (reported) while the row goes.
  void deleteRefusalsAndLeftovers() {
    Installation inst;
    const QString sampleRow = inst.listRows().value(0);
    inst.addCollection("COINS", "Coins");
    // A row naming a folder beside the data folder, which holds a table.
    QVERIFY(QDir().mkpath(inst.path("../outside")));
    QVERIFY(QFile::copy(inst.path("sharedfiles/company.dbf"), inst.path("../outside/object.dbf")));
    inst.addCollection("../outside", "evil", false);
    inst.addCollection("DEFAULT", "template", false);
    QDir().mkpath(inst.path("COINS/scans"));
    data::reopen("COINS");
    const QByteArray sample = colltest::treeHash(inst.path("sample"));
    const QByteArray shared = colltest::treeHash(inst.path("default"));
    {
      CollectionDeleteDialog d;
      QVERIFY(d.list()->choose("Sample"));
      d.deleteCollection();
    }
    QCOMPARE(colltest::treeHash(inst.path("sample")), sample);
    QCOMPARE(globals().global, QString("Sample"));
    QCOMPARE(inst.statusTexts().first(), QString("Cannot delete SAMPLE collection, please wait..."));
    for (const char* name : {"../outside", "DEFAULT"}) {
      CollectionDeleteDialog d;
      QVERIFY(d.list()->choose(name));
      d.deleteCollection();
    }
    QCOMPARE(colltest::treeHash(inst.path("default")), shared);
    QVERIFY(QFile::exists(inst.path("sharedfiles/company.dbf")));
    QVERIFY(QFile::exists(inst.path("../outside/object.dbf")));
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    {
      CollectionDeleteDialog d;
      QVERIFY(d.list()->choose("COINS"));
      d.deleteCollection();
    }
    QCOMPARE(inst.errors.size(), 1);  // the folder that holds a folder stays
    QVERIFY(QFileInfo(inst.path("COINS/scans")).isDir());
    QVERIFY(!QFile::exists(inst.path("COINS/object.dbf")));
    QCOMPARE(inst.listRows(), QStringList{sampleRow});
  }

  // Delete, Clone and Re-index refuse while another workstation has the
  // collection open; nothing is deleted or half done.
  void refusedWhileAnotherWorkstationHasIt() {
    Installation inst;
    inst.addCollection("COINS", "Coins");
    inst.addObjects("COINS", 3);
    data::closeAll();
    {  // multi-user mode: this workstation opens the tables shared too
      std::unique_ptr<xbase::Table> c;
      QVERIFY(xbase::Table::open(inst.path("sharedfiles/company.dbf").toStdString(), xbase::OpenMode::Exclusive, &c).ok());
      QVERIFY(c->goTop().ok());
      QVERIFY(c->replace("multi", true).ok());
    }
    const QByteArray before = colltest::treeHash(inst.data());
    const QStringList rows = inst.listRows();
    colltest::OtherWorkstation other(inst.path("COINS/object.dbf"));
    QVERIFY(other.holding());
    data::reopen("COINS");
    inst.script->answerMessage(MsgAnswer::Ok);
    {
      CollectionDeleteDialog d;
      QVERIFY(d.list()->choose("COINS"));
      d.deleteCollection();
    }
    inst.script->answerMessage(MsgAnswer::Ok);
    {
      CopyToNewCollectionDialog d;
      typeName(d.nameBox(), "COPY");
      d.checkName();
      d.copy();
    }
    inst.script->answerMessage(MsgAnswer::Ok);
    QVERIFY(!reindexTables());
    data::closeAll();
    const auto msgs = inst.script->asked(QuestionKind::Message);
    QCOMPARE(msgs.size(), 3);
    for (const auto& m : msgs) QVERIFY2(m.text.contains("another workstation"), qPrintable(m.text));
    QCOMPARE(inst.listRows(), rows);
    QVERIFY(!QFileInfo::exists(inst.path("COPY")));
    QVERIFY(QFile::exists(inst.path("COINS/object.dbf")));
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    // The refused clone left its saved list; everything else is as before.
    QFile::remove(inst.path("sharedfiles/temp.dbf"));
    QFile::remove(inst.path("sharedfiles/temp.cdx"));
    QCOMPARE(colltest::treeHash(inst.data()), before);
  }

  // Clone: the new collection is open, holds the same objects with app_id
  // set to its name, links the same pictures, and has show_prof/p_newpage
  // off; the source is untouched.
  void cloneCopiesTheOpenCollection() {
    Installation inst;
    inst.addCollection("COINS", "Coins");
    inst.addObjects("COINS", 3, "/pictures/coin.jpg");
    {
      std::unique_ptr<xbase::Table> p;
      QVERIFY(xbase::Table::open(inst.path("COINS/preferences.dbf").toStdString(), xbase::OpenMode::Exclusive, &p).ok());
      QVERIFY(p->goTop().ok());
      QVERIFY(p->replace("show_prof", true).ok());
      QVERIFY(p->replace("p_newpage", true).ok());
    }
    QFile pic(inst.path("COINS/coin.jpg"));  // a picture in the folder is not copied
    QVERIFY(pic.open(QIODevice::WriteOnly));
    pic.close();
    data::reopen("COINS");
    const QByteArray source = colltest::treeHash(inst.path("COINS"));
    {
      CopyToNewCollectionDialog d;
      d.show();
      QVERIFY(QTest::qWaitForWindowExposed(&d));
      typeName(d.nameBox(), "CoinsCopy");
      d.descriptionBox()->setText("Copy of coins");
      colltest::keepShot(&d, "copytonewcollection");
      d.checkName();
      d.copy();
    }
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QCOMPARE(globals().global, QString("CoinsCopy"));
    QCOMPARE(inst.listRows().last(), QString("CoinsCopy|Copy of coins"));
    QVERIFY(!QFile::exists(inst.path("sharedfiles/temp.dbf")));
    QVERIFY(!QFile::exists(inst.path("CoinsCopy/coin.jpg")));
    xbase::Table* object = data::area("object");
    QVERIFY(object);
    QCOMPARE(int(object->liveCount()), 3);
    int seen = 0;
    QVERIFY(data::forEachRecord(object, [&](xbase::Table& t) {
      ++seen;
      return data::fieldText(&t, "app_id") == "CoinsCopy" && data::fieldText(&t, "image1") == "/pictures/coin.jpg";
    }).ok());
    QCOMPARE(seen, 3);
    QVERIFY(object->setOrder("app_id").ok());
    QVERIFY(object->seek(xbase::Value(std::string("CoinsCopy"))));
    QVERIFY(!data::preference("show_prof"));
    QVERIFY(!data::preference("p_newpage"));
    QCOMPARE(inst.lastdb().section(',', 0, 0), QString("CoinsCopy"));
    QCOMPARE(window()->windowTitle(), QString("Vantora Lumivel Edition-The current active collection is CoinsCopy"));
    QCOMPARE(inst.statusTexts(), (QStringList{"Collection copied, please wait...",
                                              "Opening CoinsCopy collection, please wait...."}));
    data::closeAll();
    QCOMPARE(colltest::treeHash(inst.path("COINS")), source);
  }

  // A clone cut short by a full disk leaves the list and the folders as they were.
  void failedCloneLeavesNothing() {
    Installation inst;
    inst.addCollection("COINS", "Coins");
    inst.addObjects("COINS", 40);
    data::reopen("COINS");
    const QByteArray dbf = colltest::fileHash(inst.path("sharedfiles/database.dbf"));
    const QStringList folders = inst.entries();
    inst.script->answerMessage(MsgAnswer::Ok);
    {
      CopyToNewCollectionDialog d;
      typeName(d.nameBox(), "COPY");
      d.checkName();
      colltest::FileSizeLimit limit(4096);
      d.copy();
    }
    QVERIFY(!inst.errors.isEmpty());
    QCOMPARE(colltest::fileHash(inst.path("sharedfiles/database.dbf")), dbf);
    QCOMPARE(inst.entries(), folders);
    QCOMPARE(globals().global, QString("COINS"));
  }

  // The disk fills while Create or Clone saves the collection list: the
  // list's table is copied aside, its index is not. Giving up then leaves
  // the list exactly as it was, index included, and no saved copy behind.
  void listIndexThatCannotBeSavedIsKept_data() {
    QTest::addColumn<bool>("clone");
    QTest::newRow("create") << false;
    QTest::newRow("clone") << true;
  }
  void listIndexThatCannotBeSavedIsKept() {
    QFETCH(bool, clone);
    Installation inst;
    inst.addCollection("COINS", "Coins");
    data::reopen("COINS");
    const QString dbfPath = inst.path("sharedfiles/database.dbf"), cdxPath = inst.path("sharedfiles/database.cdx");
    const qint64 dbfSize = QFileInfo(dbfPath).size(), cdxSize = QFileInfo(cdxPath).size();
    QVERIFY2(dbfSize < cdxSize, "the list's table must fit where its index does not");
    const QByteArray dbf = colltest::fileHash(dbfPath), cdx = colltest::fileHash(cdxPath);
    const QStringList rows = inst.listRows();
    inst.script->answerMessage(MsgAnswer::Ok);  // "could not be opened ..."
    if (clone) {
      std::unique_ptr<CopyToNewCollectionDialog> d;
      {
        colltest::FileSizeLimit limit((dbfSize + cdxSize) / 2);
        d = std::make_unique<CopyToNewCollectionDialog>();
      }
      typeName(d->nameBox(), "COPY");
      d->checkName();
      d->copy();
    } else {
      std::unique_ptr<CollectionAddDialog> d;
      {
        colltest::FileSizeLimit limit((dbfSize + cdxSize) / 2);
        d = std::make_unique<CollectionAddDialog>();
      }
      typeName(d->nameBox(), "COPY");
      d->checkName();
      d->create();
    }
    data::closeAll();
    QVERIFY(!inst.errors.isEmpty());
    QCOMPARE(colltest::fileHash(dbfPath), dbf);
    QCOMPARE(colltest::fileHash(cdxPath), cdx);
    QVERIFY(!QFileInfo::exists(inst.path("sharedfiles/temp.dbf")));
    QVERIFY(!QFileInfo::exists(inst.path("sharedfiles/temp.cdx")));
    QCOMPARE(inst.listRows(), rows);
    std::unique_ptr<xbase::Table> list;
    QVERIFY(xbase::Table::open(dbfPath.toStdString(), xbase::OpenMode::Exclusive, &list).ok());
    QCOMPARE(list->mode(), xbase::OpenMode::Exclusive);  // the index is there: not fallen back to read-only
    QVERIFY(list->setOrder("database").ok());
  }

  // A table's files are replaced whole or not at all: with the staged
  // index missing nothing moves and nothing set aside is deleted; with
  // both staged both are replaced and nothing is left aside.
  void replaceTableFilesNeverDropsAFileWithoutItsReplacement() {
    QTemporaryDir dir;
    auto put = [&](const QString& name, const QByteArray& data) {
      QFile f(dir.filePath(name));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(data);
    };
    put("database.dbf", "old table");
    put("database.cdx", "old index");
    put("temp.dbf", "new table");
    xbase::Status s = replaceTableFiles(dir.path(), "temp", "database", {"dbf", "cdx"});
    QVERIFY(!s.ok());
    QVERIFY2(messageOf(s).contains("temp.cdx is missing"), s.message().c_str());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"database.cdx", "database.dbf", "temp.dbf"}));
    QFile cdx(dir.filePath("database.cdx"));
    QVERIFY(cdx.open(QIODevice::ReadOnly));
    QCOMPARE(cdx.readAll(), QByteArray("old index"));
    cdx.close();

    put("temp.cdx", "new index");
    s = replaceTableFiles(dir.path(), "temp", "database", {"dbf", "cdx"});
    QVERIFY2(s.ok(), s.message().c_str());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"database.cdx", "database.dbf"}));
    QVERIFY(cdx.open(QIODevice::ReadOnly));
    QCOMPARE(cdx.readAll(), QByteArray("new index"));
  }

  // The clone's object table as other programs see it: app_id set in every
  // record (deleted ones too), the app_id tag leading to every object, the
  // store's index check clean, and Debian's dbfread and dbf modules reading
  // the file. Staging folders a crash left behind go; one still being built
  // (its mark locked) and one just made stay.
  void clonedObjectTableReadsEverywhere() {
    Installation inst;
    inst.addCollection("COINS", "Coins");
    inst.addObjects("COINS", 300);
    {
      std::unique_ptr<xbase::Table> t;
      QVERIFY(xbase::Table::open(inst.path("COINS/object.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
      for (std::uint32_t r = 7; r <= t->recordCount(); r += 7) {
        QVERIFY(t->go(r).ok());
        QVERIFY(t->replace("app_id", xbase::Value(std::string("ELSEWHERE"))).ok());
        if (r % 2) QVERIFY(t->markDeleted().ok());
      }
    }
    auto plant = [&](const QString& folder, bool mark) {
      QVERIFY(QDir().mkpath(inst.path(folder)));
      QFile f(inst.path(folder + "/object.dbf"));
      QVERIFY(f.open(QIODevice::WriteOnly));
      if (mark) {
        QFile m(inst.path(folder + "/" + kStagingMark));
        QVERIFY(m.open(QIODevice::WriteOnly));
      }
    };
    plant(".COINSCOPY-a1b2c3", true);  // its builder is gone
    plant(".STAMPS-d4e5f6", true);     // being built: the mark is locked
    plant(".GLASS-g7h8i9", false);     // just made, no mark yet
    const int busy = ::open(QFile::encodeName(inst.path(QString(".STAMPS-d4e5f6/") + kStagingMark)).constData(), O_RDWR);
    QVERIFY(busy >= 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_len = 1;
    QVERIFY(::fcntl(busy, F_OFD_SETLK, &fl) == 0);
    data::reopen("COINS");
    {
      CopyToNewCollectionDialog d;
      typeName(d.nameBox(), "CoinsCopy");
      d.checkName();
      d.copy();
    }
    ::close(busy);
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QVERIFY(!QFileInfo::exists(inst.path(".COINSCOPY-a1b2c3")));
    QVERIFY(QFileInfo::exists(inst.path(".STAMPS-d4e5f6/object.dbf")));
    QVERIFY(QFileInfo::exists(inst.path(".GLASS-g7h8i9/object.dbf")));
    QVERIFY(!QFileInfo::exists(inst.path(QString("CoinsCopy/") + kStagingMark)));
    data::closeAll();

    const QString dbf = inst.path("CoinsCopy/object.dbf");
    std::unique_ptr<xbase::Table> t;
    QVERIFY(xbase::Table::open(dbf.toStdString(), xbase::OpenMode::ReadOnly, &t).ok());
    const std::uint32_t records = t->recordCount();
    QCOMPARE(int(records), 300);
    for (std::uint32_t r = 1; r <= records; ++r) {
      QVERIFY(t->go(r).ok());
      QCOMPARE(QString::fromStdString(t->trimmed("app_id")), QString("CoinsCopy"));
      QCOMPARE(t->getNumber("id"), double(r));
    }
    QVERIFY(t->setOrder("app_id").ok());
    QVERIFY(t->seek(xbase::Value(std::string("CoinsCopy"))));
    std::uint32_t found = 0, last = 0;
    while (!t->eof()) {
      QVERIFY(t->recno() > last);  // equal keys in record order
      last = t->recno();
      ++found;
      QVERIFY(t->skip().ok());
    }
    QCOMPARE(found, t->liveCount());
    QCOMPARE(int(found), 300 - 21);  // records 7, 21, 35, ... 287 are deleted
    t.reset();

    QProcess verify;
    verify.start(QStringLiteral(LUMIVEL_BINARY_DIR "/tools/dbftool/dbftool"), {"verify", dbf});
    QVERIFY(verify.waitForFinished(30000));
    QVERIFY2(verify.exitCode() == 0, verify.readAll().constData());

    QProcess py;
    py.start("/usr/bin/python3", {"-c", R"(
import sys, dbf, dbfread
path = sys.argv[1]
a = [r["APP_ID"].strip() for r in dbfread.DBF(path, load=True, ignore_missing_memofile=False).records]
a += [r["APP_ID"].strip() for r in dbfread.DBF(path, load=True).deleted]
t = dbf.Table(path)
t.open(dbf.READ_ONLY)
b = [r.app_id.strip() for r in t]
t.close()
print(len(a), len(b), ",".join(sorted(set(a + b))))
)", dbf});
    QVERIFY(py.waitForFinished(30000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), QString("300 300 CoinsCopy"));
  }

  // Repair: the rows come from the folders that hold object.dbf, without
  // the program's own folders, hidden, read-only or linked ones.
  void repairListsTheCollectionFolders() {
    Installation inst;
    inst.addCollection("COINS", "Coins");
    for (const char* name : {"TRANSFER", "TRANSFERS", ".hidden", "readonly", "Viewer", "archive"}) inst.plantFolder(name);
    // A Create cut short by a crash: its staging folder, its mark unlocked;
    // and an older one from before the mark was written.
    QString stale, unmarked;
    QVERIFY(makeStagingFolder("STAMPS", &stale).ok());
    QVERIFY2(isStagingName(QFileInfo(stale).fileName()), qPrintable(stale));
    QFile staleMark(QDir(stale).filePath(kStagingMark));
    QVERIFY(staleMark.open(QIODevice::WriteOnly));
    staleMark.close();
    QVERIFY(makeStagingFolder("GLASS", &unmarked).ok());
    const struct timeval hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    QVERIFY(::utimes(QFile::encodeName(unmarked).constData(), hourAgo) == 0);
    QDir().mkpath(inst.path("STAMPS"));
    QFile::remove(inst.path("TRANSFERS/labels.dbf"));  // object.dbf is all it takes
    QTemporaryDir outside;
    QDir().mkpath(outside.filePath("elsewhere"));
    QFile::copy(inst.path("COINS/object.dbf"), outside.filePath("elsewhere/object.dbf"));
    QVERIFY(QFile::link(outside.filePath("elsewhere"), inst.path("LINKED")));
    // Another program's object table is no collection.
    QDir().mkpath(inst.path("ORDERS"));
    QVERIFY(xbase::Table::create(inst.path("ORDERS/object.dbf").toStdString(),
                                 {{"CUSTNO", xbase::FieldType::Character, 10}}).ok());
    QFile::setPermissions(inst.path("readonly"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    inst.script->answerMessage(MsgAnswer::Yes);
    inst.script->answerMessage(MsgAnswer::Ok);
    fixdatabase();
    QFile::setPermissions(inst.path("readonly"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QStringList rows = inst.listRows();
    rows.sort();
    QCOMPARE(rows, (QStringList{"COINS|", "SAMPLE|", "TRANSFERS|"}));
    QVERIFY(!QFile::exists(inst.path("sharedfiles/dirtemp.dbf")));
    const auto msgs = inst.script->asked(QuestionKind::Message);
    QCOMPARE(msgs.size(), 2);
    QCOMPARE(msgs[0].title, QString("Fix Open Existing collection File"));
    QCOMPARE(int(msgs[0].buttons), int(MsgButtons::YesNo));
    QCOMPARE(msgs[1].text, QString("All done, click OK to continue!"));
    QCOMPARE(msgs[1].title, QString("Collection List Updated"));
    QVERIFY(data::area("object"));  // Sample open again
    QVERIFY(data::collectionExists("SAMPLE"));
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(!QFileInfo::exists(unmarked));
    QVERIFY(QFileInfo::exists(inst.path(".hidden/object.dbf")));  // not a staging folder
  }

  // The attribute text of the directory table.
  void repairAttributes() {
    QTemporaryDir d;
    QDir().mkpath(d.filePath("plain"));
    QDir().mkpath(d.filePath(".hidden"));
    QDir().mkpath(d.filePath("locked"));
    QFile f(d.filePath("file.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QFile::setPermissions(d.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
    QCOMPARE(attributeText(QFileInfo(d.filePath("plain"))), QString("....D"));
    QCOMPARE(attributeText(QFileInfo(d.filePath(".hidden"))), QString(".H..D"));
    QCOMPARE(attributeText(QFileInfo(d.filePath("locked"))), QString("R...D"));
    QCOMPARE(attributeText(QFileInfo(d.filePath("file.txt"))), QString("...A."));
    QFile::setPermissions(d.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // No on the question changes nothing; a repair cut short by a full disk
  // leaves the list as it was.
  void repairRefusedOrFailedKeepsTheList() {
    Installation inst;
    inst.addCollection("COINS", "Coins");
    for (int i = 0; i < 30; ++i) {
      const QString name = "C" + QString(QChar('A' + i % 26)) + QString(QChar('A' + i / 26));
      QDir().mkpath(inst.path(name));
      data::copydata3(name);
    }
    const QByteArray dbf = colltest::fileHash(inst.path("sharedfiles/database.dbf"));
    const QByteArray cdx = colltest::fileHash(inst.path("sharedfiles/database.cdx"));
    inst.script->answerMessage(MsgAnswer::No);
    fixdatabase();
    QCOMPARE(colltest::fileHash(inst.path("sharedfiles/database.dbf")), dbf);
    inst.script->answerMessage(MsgAnswer::Yes);
    {
      colltest::FileSizeLimit limit(1536);
      fixdatabase();
    }
    QVERIFY(!inst.errors.isEmpty());
    QCOMPARE(colltest::fileHash(inst.path("sharedfiles/database.dbf")), dbf);
    QCOMPARE(colltest::fileHash(inst.path("sharedfiles/database.cdx")), cdx);
    QVERIFY(!QFile::exists(inst.path("sharedfiles/dirtemp.dbf")));
    QCOMPARE(inst.script->asked(QuestionKind::Message).size(), 2);  // no "All done"
  }

  // An index whose header is damaged, or that is gone, is no dead end:
  // Re-index builds it anew from the records with the tags the layout
  // defines, and the list repair does so for the list before it starts.
  void lostIndexesAreBuiltAgainFromTheRecords() {
    Installation inst;
    inst.addCollection("COINS", "Coins");
    inst.addObjects("COINS", 5);
    data::closeAll();
    auto zeroHeader = [&](const QString& file) {
      QFile f(inst.path(file));
      QVERIFY(f.open(QIODevice::ReadWrite));
      QVERIFY(f.write(QByteArray(512, '\0')) == 512);
    };
    zeroHeader("COINS/object.cdx");
    QVERIFY(QFile::remove(inst.path("sharedfiles/category.cdx")));
    {  // another program's index beside a table keeps it read-only
      QFile idx(inst.path("sharedfiles/EXPCAT.IDX"));
      QVERIFY(idx.open(QIODevice::WriteOnly));
      QVERIFY(idx.write(QByteArray(1024, '\0')) == 1024);
    }
    std::unique_ptr<xbase::Table> t;
    QVERIFY(xbase::Table::open(inst.path("COINS/object.dbf").toStdString(), xbase::OpenMode::Exclusive, &t)
                .is(xbase::Err::IndexDamaged));
    globals().global = "COINS";
    QStringList steps;
    QVERIFY(reindexTables([&](const QString& step, int, int) { steps << step; }));
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QVERIFY(steps.contains("Rebuilding the index of object from its records..."));
    QVERIFY(steps.contains("Rebuilding the index of category from its records..."));
    QVERIFY(steps.contains("Rebuilding the index of expcat from its records..."));
    QVERIFY(!QFile::exists(inst.path("sharedfiles/EXPCAT.IDX")));
    QVERIFY(QFile::exists(inst.path("sharedfiles/EXPCAT.IDX.old")));  // set aside, not removed
    QVERIFY(xbase::Table::open(inst.path("sharedfiles/expcat.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
    QCOMPARE(t->mode(), xbase::OpenMode::Exclusive);
    QVERIFY(t->setOrder("categoryid").ok());
    QVERIFY(xbase::Table::open(inst.path("COINS/object.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
    QCOMPARE(t->mode(), xbase::OpenMode::Exclusive);
    QStringList tags;
    for (const auto& tag : t->tags()) tags << QString::fromStdString(tag.name).toLower();
    tags.sort();
    QCOMPARE(tags, (QStringList{"app_id", "category", "catsub", "id", "id_own", "serialno", "value"}));
    QCOMPARE(t->recordCount(), 5u);
    QVERIFY(t->setOrder("id").ok());
    QVERIFY(t->seek(xbase::Value(5.0)));
    QVERIFY(xbase::Table::open(inst.path("sharedfiles/category.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
    QCOMPARE(t->mode(), xbase::OpenMode::Exclusive);
    QVERIFY(t->setOrder("category").ok());
    t.reset();

    zeroHeader("sharedfiles/database.cdx");
    inst.script->answerMessage(MsgAnswer::Yes);
    inst.script->answerMessage(MsgAnswer::Ok);
    fixdatabase();
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QVERIFY(inst.listRows().contains("COINS|"));
    data::closeAll();
    QVERIFY(xbase::Table::open(inst.path("sharedfiles/database.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
    QVERIFY(t->setOrder("database").ok());
    t.reset();
    data::reopen("COINS");
  }

  // A stray replacement journal beside a collection's table cannot make
  // opening it delete the table: the open is refused with a message that
  // says why, and the files stay as they are.
  void strayJournalIsRefusedAndShown() {
    Installation inst;
    inst.addCollection("COINS", "Coins");
    inst.addObjects("COINS", 3);
    data::closeAll();
    const QString dbf = inst.path("COINS/object.dbf");
    const QByteArray before = colltest::treeHash(inst.path("COINS"));
    QFile j(dbf + ".replacing");
    QVERIFY(j.open(QIODevice::WriteOnly));
    j.write("\tobject.dbf\n");
    j.close();
    const QByteArray withJournal = colltest::treeHash(inst.path("COINS"));
    data::reopen("COINS");
    QVERIFY(!data::area("object"));
    QVERIFY2(inst.errorText().contains("was not carried out: it would remove the table object.dbf"),
             qPrintable(inst.errorText()));
    data::closeAll();
    QCOMPARE(colltest::treeHash(inst.path("COINS")), withJournal);
    QVERIFY(QFile::remove(dbf + ".replacing"));
    QCOMPARE(colltest::treeHash(inst.path("COINS")), before);
    inst.errors.clear();
    data::reopen("COINS");
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QCOMPARE(data::area("object")->recordCount(), 3u);
  }

  // Re-index: deleted records gone for good, the tags built again, progress
  // told table by table; the object form comes back on the same object.
  void reindexPacksAndRebuilds() {
    Installation inst;
    inst.addCollection("COINS", "Coins");
    inst.addObjects("COINS", 5);
    registerObjectsScreens();
    data::reopen("COINS");
    xbase::Table* object = data::area("object");
    QVERIFY(object->go(2).ok());
    {
      data::RecordEdit edit(object);
      QVERIFY(edit.markDeleted().ok());
      QVERIFY(edit.commit().ok());
    }
    // Tags gone astray: one missing, one defined otherwise, one extra.
    QVERIFY(object->deleteTag("value").ok());
    QVERIFY(object->deleteTag("catsub").ok());
    QVERIFY(object->addTag({"catsub", "category", {}, false}).ok());
    QVERIFY(object->addTag({"extra", "id_own", {}, false}).ok());
    QVERIFY(object->go(4).ok());
    // The form shows object 4 when the re-index starts.
    QVERIFY(lumivel::openScreen("object"));
    QVERIFY(object->go(4).ok());
    QCOMPARE(object->getNumber("serialno"), 4.0);

    QStringList steps;
    reindx1();
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    object = data::area("object");
    QVERIFY(object);
    QCOMPARE(object->recordCount(), 4u);
    QCOMPARE(object->getNumber("serialno"), 4.0);
    QStringList tags;
    for (const auto& t : object->tags()) tags << QString::fromStdString(t.name).toLower();
    tags.sort();
    QCOMPARE(tags, (QStringList{"app_id", "category", "catsub", "id", "id_own", "serialno", "value"}));
    for (const auto& t : object->tags())
      if (t.name == "catsub" || t.name == "CATSUB") QCOMPARE(QString::fromStdString(t.expression).toLower(), QString("category+subcat"));
    QVERIFY(object->setOrder("id").ok());
    QVERIFY(object->seek(xbase::Value(5.0)));
    const auto forms = objects::ObjectForm::openForms();
    QCOMPARE(forms.size(), 1);
    QVERIFY(inst.statusTexts().contains("Reindex Finished................"));
    closeAllScreens();

    data::closeAll();
    int lastDone = -1, total = 0;
    QVERIFY(reindexTables([&](const QString& step, int done, int all) {
      QVERIFY(done >= lastDone);
      lastDone = done;
      total = all;
      steps << step;
    }));
    QCOMPARE(lastDone, total);
    QCOMPARE(steps.filter(QRegularExpression("^Building tag .* of object")).size(), 7);
    // Records are counted within the object table, for the copy and each tag.
    QVERIFY(steps.contains("Packing object: record 4 of 4..."));
    QVERIFY(steps.contains("Indexing object (tag 1): record 4 of 4..."));
    for (const char* t : {"company", "category", "scategory", "database", "expense", "exptype", "expcat"})
      QVERIFY2(!steps.filter(QString("Packing %1 ").arg(t)).isEmpty(), t);
    data::reopen("COINS");
  }
};

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return colltest::holdTable(argv[2]);
  QApplication app(argc, argv);
  CollectionsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "collections_test.moc"
