// Backing up, verifying and relinking the open collection.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <cstring>

#include "collections/backupcollection.h"
#include "collections/changeimagespath.h"
#include "collections/collection_delete.h"
#include "collections/restorecollection.h"
#include "collections/verify.h"
#include "check.h"
#include "collections_fixture.h"
#include "data/schema.h"
#include "data/collection.h"
#include "data/tables.h"

using namespace lumivel;
using namespace lumivel::collections;
using colltest::fileHash;
using colltest::Installation;
using colltest::treeHash;

namespace {

// Writes fields of record `recno` of <collection>/<table>.dbf (closed).
void setFields(Installation& inst, const QString& collection, const char* table, std::uint32_t recno,
               const QList<QPair<const char*, xbase::Value>>& values) {
  // The collection is closed first because the table is opened exclusively. It stays closed
  // afterwards, so a caller that needs it open must call data::reopen.
  data::closeAll();
  std::unique_ptr<xbase::Table> t;
  const QString dbf = inst.path(collection + "/" + table + ".dbf");
  QVERIFY(xbase::Table::open(QFile::encodeName(dbf).toStdString(), xbase::OpenMode::Exclusive, &t).ok());
  QVERIFY(t->go(recno).ok());
  // The field name is the failure message, so a rejected value shows which field it was meant for.
  for (const auto& [field, value] : values) QVERIFY2(t->replace(field, value).ok(), field);
  QVERIFY(t->flush().ok());
}

xbase::Value text(const QString& s) { return xbase::Value(s.toStdString()); }

// Creates missing parent folders and replaces an existing file. The file closes on return, so the
// bytes are written out before the next step reads them.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A file that cannot be opened gives a marker text, which keeps it apart from an empty one.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Files only, sorted by name, so a transfer_pictures folder never shows up in the result. Hidden
// files are included, which lets a leftover with a dot name be noticed.
QStringList names(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The image links of the open collection's objects, in record order.
QStringList links() {
  // Each record becomes "image1|image2|image3", so a lone first picture reads "path||". The
  // table's order is switched off for the walk and put back afterwards, leaving the open
  // collection as it was.
  QStringList out;
  xbase::Table* t = data::area("object");
  if (!t) return {"<closed>"};
  const std::string order = t->order();
  (void)t->setOrder("");
  (void)data::forEachRecord(t, [&](xbase::Table& r) {
    out << data::fieldText(&r, "image1") + "|" + data::fieldText(&r, "image2") + "|" + data::fieldText(&r, "image3");
    return true;
  });
  (void)t->setOrder(order);
  return out;
}

// Every field of every record of a table as text, memos included; app_id and
// the picture links left out when asked.
QStringList tableRows(const QString& dbf, bool skipMoved) {
  QStringList out;
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(QFile::encodeName(dbf).toStdString(), xbase::OpenMode::ReadOnly, &t).ok()) return {"<unreadable>"};
  (void)data::forEachRecord(t.get(), [&](xbase::Table& r) {
    QStringList fields;
    for (const xbase::FieldDef& f : r.fields()) {
      const QString name = QString::fromStdString(f.name).toLower();
      if (skipMoved && (name == "app_id" || name.startsWith("image") || name == "img_loc")) continue;
      fields << QString::fromStdString(f.type == xbase::FieldType::Memo ? r.getMemo(f.name) : r.getString(f.name));
    }
    out << fields.join("|");
    return true;
  });
  return out;
}

// Appends expenses (id, collection name) to the closed expense table.
void addExpenses(const QString& dbf, const QList<QPair<double, QString>>& rows) {
  std::unique_ptr<xbase::Table> t;
  QVERIFY(xbase::Table::open(QFile::encodeName(dbf).toStdString(), xbase::OpenMode::Exclusive, &t).ok());
  for (const auto& [id, owner] : rows) {
    QVERIFY(t->appendBlank().ok());
    QVERIFY(t->replace("expenseid", id).ok());
    QVERIFY(t->replace("app_id", text(owner)).ok());
  }
}

// "expenseid|app_id" of each expense.
QStringList expenseOwners(const QString& dbf) {
  QStringList out;
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(QFile::encodeName(dbf).toStdString(), xbase::OpenMode::ReadOnly, &t).ok()) return {"<unreadable>"};
  (void)data::forEachRecord(t.get(), [&](xbase::Table& r) {
    out << QString::number(r.getNumber("expenseid")) + "|" + data::fieldText(&r, "app_id");
    return true;
  });
  return out;
}

// Reads the list from the file at the given path rather than from the open area, so the live list
// and the one in a backup can be compared the same way.
QStringList categoryNames(const QString& dbf) {
  QStringList out;
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(QFile::encodeName(dbf).toStdString(), xbase::OpenMode::ReadOnly, &t).ok()) return {"<unreadable>"};
  (void)data::forEachRecord(t.get(), [&](xbase::Table& r) {
    out << data::fieldText(&r, "category");
    return true;
  });
  return out;
}

}  // namespace

class BackupTest : public QObject {
  Q_OBJECT

  QTemporaryDir scratch_;

  // COINS with three objects; objects 1 and 3 link a picture named a.jpg from
  // two folders, object 2 links b.png and a missing file.
  void coins(Installation& inst) {
    inst.addCollection("COINS", "Coins");
    inst.addObjects("COINS", 3);
    // The two a.jpg files differ in content, so a test can tell which one ended up in the backup.
    writeFile(scratch_.filePath("old1/a.jpg"), "first a");
    writeFile(scratch_.filePath("old2/a.jpg"), "second a");
    writeFile(scratch_.filePath("old1/b.png"), "b");
    setFields(inst, "COINS", "object", 1, {{"image1", text(scratch_.filePath("old1/a.jpg"))}});
    // gone.jpg is never written. Its link stands for a picture that was lost before the backup.
    setFields(inst, "COINS", "object", 2,
              {{"image1", text(scratch_.filePath("old1/b.png"))}, {"image3", text(scratch_.filePath("gone.jpg"))}});
    setFields(inst, "COINS", "object", 3, {{"image2", text(scratch_.filePath("old2/a.jpg"))}});
    // setFields leaves the collection closed, so it is opened again here and the tests start with
    // COINS as the current one.
    data::reopen("COINS");
    QCOMPARE(globals().global, QString("COINS"));
  }

 private slots:
  void init() { setStatusTimeScale(0.01); }
  // The probe outlives the test that sets it. Without this reset a later backup would still be
  // told that the disk has no space.
  void cleanup() { setFreeSpaceProbe({}); }

  // "Backup" waits for a folder; a cancelled picker or a full disk puts the
  // prompt back and disables it again.
  void backupScreenStates() {
    Installation inst;
    BackupCollectionDialog d;
    QCOMPARE(d.folderBox()->text(), BackupCollectionDialog::promptText());
    QVERIFY(!d.backupButton()->isEnabled());
    QVERIFY(!d.sharedBox()->isChecked() && !d.imagesBox()->isChecked());
    QVERIFY(!d.runningText()->isVisibleTo(&d));
    inst.script->answerFolder(scratch_.path());
    d.changeLocation();
    QVERIFY(d.backupButton()->isEnabled());
    QCOMPARE(d.backupFolder(), scratch_.path());
    inst.script->answerFolder("");
    d.changeLocation();
    QVERIFY(!d.backupButton()->isEnabled());
    QCOMPARE(d.folderBox()->text(), BackupCollectionDialog::promptText());
    setFreeSpaceProbe([](const QString&) { return qint64(0); });
    inst.script->answerFolder(scratch_.path());
    inst.script->answerMessage(MsgAnswer::Ok);
    d.changeLocation();
    QVERIFY(!d.backupButton()->isEnabled());
    QCOMPARE(inst.script->asked().last().text,
             QString("Not enough space on this disk for a backup.  Try another disk"));
    QCOMPARE(inst.script->asked().last().title, QString("Not enough space"));
    colltest::keepShot(&d, "backupcollection");
    // "Creating backup...." has its line kept: showing it moves nothing.
    d.show();
    d.adjustSize();
    QCoreApplication::processEvents();
    const QRect images = d.imagesBox()->geometry(), button = d.backupButton()->geometry();
    d.runningText()->show();
    QCoreApplication::processEvents();
    QCOMPARE(d.imagesBox()->geometry(), images);
    QCOMPARE(d.backupButton()->geometry(), button);
    colltest::keepShot(&d, "backupcollection_running");
  }

  // Everything asked for: the collection's and the shared files side by side,
  // one copy per picture name (the one met last), the collection reopened.
  void backupWithImagesAndSharedFiles() {
    Installation inst;
    coins(inst);
    const QString target = scratch_.filePath("usb");
    QDir().mkpath(target);
    writeFile(target + "/transfer_pictures/stale.jpg", "old backup");
    BackupCollectionDialog d;
    inst.script->answerFolder(target);
    d.changeLocation();
    d.sharedBox()->setChecked(true);
    d.imagesBox()->setChecked(true);
    d.backup();
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QStringList want = names(inst.path("COINS")) + names(inst.path("sharedfiles"));
    want.sort();
    want.removeDuplicates();
    QCOMPARE(names(target), want);
    for (const QString& f : names(inst.path("COINS")))
      QCOMPARE(fileHash(target + "/" + f), fileHash(inst.path("COINS/" + f)));
    QCOMPARE(names(target + "/transfer_pictures"), (QStringList{"a.jpg", "b.png"}));
    QCOMPARE(readFile(target + "/transfer_pictures/a.jpg"), QByteArray("second a"));
    QCOMPARE(inst.statusTexts().filter("Copying").size(), 2);
    QVERIFY(inst.statusTexts().contains("Now backing up shared files...."));
    QCOMPARE(inst.script->asked().last().title, QString("Backup Complete for COINS Collection"));
    // The copying notices are over before "Backup Complete" is said.
    for (const StatusNotice& n : statusLog())
      if (n.text.startsWith("Copying") || n.text.startsWith("Now backing up")) QVERIFY2(n.endedAtMs >= 0, qPrintable(n.text));
    QVERIFY(data::area("object") && data::area("category"));
    QCOMPARE(globals().global, QString("COINS"));
  }

  // vantora.dbf makes the backup ask; No leaves the target as it was. With
  // neither box ticked only the collection's files go, and an earlier
  // transfer_pictures goes away.
  void overwriteQuestionAndPlainBackup() {
    Installation inst;
    coins(inst);
    const QString target = scratch_.filePath("marked");
    // The marker is not a real table; its presence alone brings up the question.
    writeFile(target + "/vantora.dbf", "marker");
    writeFile(target + "/transfer_pictures/a.jpg", "kept");
    // Taken before the call, so that any change made despite the No would show, the old pictures
    // included.
    const QByteArray before = treeHash(target);
    inst.script->answerMessage(MsgAnswer::No);
    QVERIFY(!backupCollection({target, false, false}));
    QCOMPARE(treeHash(target), before);
    QCOMPARE(inst.script->asked().at(0).text, QString("A backup exists in this folder, do you want to overwrite?"));
    QCOMPARE(inst.script->asked().last().text, QString("Backup Cancelled"));
    QCOMPARE(inst.script->asked().last().title, QString("Backup of COINS Collection cancelled"));
    QVERIFY(data::area("object"));

    // Clears the recorded questions too, so the checks that follow see only the next run.
    inst.script->clear();
    inst.script->answerMessage(MsgAnswer::Yes);
    QVERIFY(backupCollection({target, false, false}));
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QVERIFY(!QFileInfo::exists(target + "/transfer_pictures"));
    // The marker stays in the target because the collection has no file of that name to replace
    // it.
    QStringList want = names(inst.path("COINS")) << "vantora.dbf";
    want.sort();
    QCOMPARE(names(target), want);
    // Without the marker no question is asked.
    QFile::remove(target + "/vantora.dbf");
    inst.script->clear();
    QVERIFY(backupCollection({target, true, true}));
    QCOMPARE(inst.script->asked().size(), 1);  // only "Backup Complete"
  }

  // A read-only or full target over an earlier backup: the earlier backup
  // stays whole, the failure is reported once with the number of files that
  // could not be copied, "Backup Complete" is not said, and the collection
  // is unchanged and open again.
  void failingCopies_data() {
    QTest::addColumn<bool>("full");
    QTest::newRow("read-only target") << false;
    QTest::newRow("full target") << true;
  }
  void failingCopies() {
    QFETCH(bool, full);
    Installation inst;
    coins(inst);
    const QString target = scratch_.filePath(full ? "full" : "readonly");
    QDir().mkpath(target);
    QVERIFY(backupCollection({target, true, true}));
    // The collection changes after its first backup.
    setFields(inst, "COINS", "object", 2, {{"descriptio", text(QString(3000, 'n'))}});
    data::closeAll();
    const QByteArray collection = treeHash(inst.path("COINS"));
    const QByteArray pictures = treeHash(scratch_.filePath("old1"));
    const QByteArray earlier = treeHash(target);
    data::reopen("COINS");
    inst.script->clear();
    inst.errors.clear();
    std::unique_ptr<colltest::Unwritable> locked;
    std::unique_ptr<colltest::FileSizeLimit> limit;
    if (full) {
      limit = std::make_unique<colltest::FileSizeLimit>(2000);
    } else {
      locked = std::make_unique<colltest::Unwritable>(target);
      if (!locked->ok()) QSKIP("cannot make a folder unwritable here");
    }
    inst.script->answerMessage(MsgAnswer::Ok);
    QVERIFY(!backupCollection({target, true, true}));
    limit.reset();
    locked.reset();
    QCOMPARE(inst.errors.size(), 1);
    const QString told = inst.script->asked().last().text;
    QVERIFY2(QRegularExpression(full ? "^\\d+ of the \\d+ files could not be copied" : "^None of the \\d+ files")
                 .match(told)
                 .hasMatch(),
             qPrintable(told));
    QCOMPARE(inst.script->asked().last().title, QString("Backup Failed for COINS Collection"));
    for (const auto& q : inst.script->asked()) QVERIFY(q.text != "Backup Complete");
    QVERIFY(data::area("object"));
    data::closeAll();
    QCOMPARE(treeHash(target), earlier);
    QCOMPARE(QDir(target).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"transfer_pictures"});
    QCOMPARE(treeHash(inst.path("COINS")), collection);
    QCOMPARE(treeHash(scratch_.filePath("old1")), pictures);
    // With room again the backup is made and replaces the earlier one.
    data::reopen("COINS");
    QVERIFY(backupCollection({target, true, true}));
    for (const QString& f : names(inst.path("COINS")))
      QCOMPARE(fileHash(target + "/" + f), fileHash(inst.path("COINS/" + f)));
  }

  // Folders inside the data folder never take a backup: the screen refuses
  // them when chosen, and so does the backup itself; nothing there changes.
  void targetInsideTheDataFolderIsRefused_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("another collection") << "STAMPS";
    QTest::newRow("the collection itself") << "COINS";
    QTest::newRow("the data folder") << "";
    QTest::newRow("below the shared files") << "sharedfiles/extra";
  }
  void targetInsideTheDataFolderIsRefused() {
    QFETCH(QString, folder);
    Installation inst;
    coins(inst);
    inst.addCollection("STAMPS", "Stamps");
    data::reopen("COINS");
    const QString target = inst.path(folder);
    QDir().mkpath(target);
    data::closeAll();
    const QByteArray before = treeHash(inst.data());
    data::reopen("COINS");
    inst.script->answerMessage(MsgAnswer::Ok);
    QVERIFY(!backupCollection({target, true, true}));
    QVERIFY2(inst.script->asked().last().text.contains("inside the data folder"), qPrintable(inst.script->asked().last().text));
    BackupCollectionDialog d;
    inst.script->answerFolder(target);
    inst.script->answerMessage(MsgAnswer::Ok);
    d.changeLocation();
    QVERIFY(!d.backupButton()->isEnabled());
    QCOMPARE(d.folderBox()->text(), BackupCollectionDialog::promptText());
    QVERIFY(inst.script->asked().last().text.contains("inside the data folder"));
    if (folder == "STAMPS") colltest::keepShot(&d, "backup-refused");
    data::closeAll();
    QCOMPARE(treeHash(inst.data()), before);
  }

  // A transfer_pictures that is a link to a folder elsewhere: the backup
  // removes the link, never what it points at; the pictures taken are
  // pictures and media files, not any file a link names.
  void linksAreRemovedNotFollowed() {
    Installation inst;
    coins(inst);
    writeFile(scratch_.filePath("notes/secret.txt"), "not a picture");
    writeFile(scratch_.filePath("notes/clip.mp3"), "sound");
    setFields(inst, "COINS", "object", 3,
              {{"image1", text(scratch_.filePath("notes/secret.txt"))}, {"image3", text(scratch_.filePath("notes/clip.mp3"))}});
    const QString elsewhere = scratch_.filePath("elsewhere");
    writeFile(elsewhere + "/keep.jpg", "keep me");
    writeFile(elsewhere + "/inner/keep.txt", "keep me too");
    const QByteArray kept = treeHash(elsewhere);
    for (bool images : {false, true}) {
      const QString target = scratch_.filePath(images ? "linked-images" : "linked-plain");
      QDir().mkpath(target);
      QVERIFY(QFile::link(elsewhere, target + "/transfer_pictures"));
      data::reopen("COINS");
      QVERIFY(backupCollection({target, false, images}));
      QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
      QCOMPARE(treeHash(elsewhere), kept);
      QVERIFY(!QFileInfo(target + "/transfer_pictures").isSymLink());
      QCOMPARE(QFileInfo::exists(target + "/transfer_pictures"), images);
      if (images) QCOMPARE(names(target + "/transfer_pictures"), (QStringList{"a.jpg", "b.png", "clip.mp3"}));
    }
  }

  // Links point at the new folder by file name; a missing file keeps its link
  // and is listed; an empty slot stays empty.
  void relink() {
    Installation inst;
    coins(inst);
    const QString moved = scratch_.filePath("moved");
    writeFile(moved + "/a.jpg", "moved a");
    writeFile(moved + "/b.png", "moved b");
    ChangeImagesPathDialog d;
    QVERIFY(!d.goButton()->isEnabled());
    inst.script->answerFolder(moved);
    d.selectFolder();
    QVERIFY(d.goButton()->isEnabled());
    // The chosen folder is kept with a slash at its end, ready for a file name to be added.
    QCOMPARE(d.chosenFolder(), moved + "/");
    inst.script->answerFolder("");
    d.selectFolder();
    QVERIFY(!d.goButton()->isEnabled());
    inst.script->answerFolder(moved);
    d.selectFolder();
    colltest::keepShot(&d, "changeimagespath");
    inst.script->answerMessage(MsgAnswer::Ok);
    d.go();
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    const QString gone = scratch_.filePath("gone.jpg");
    // Only the file name counts in the match, so objects 1 and 3, once linked to different
    // folders, now share one a.jpg. The link to gone.jpg keeps its old folder because the new one
    // has no such file.
    QCOMPARE(links(), (QStringList{moved + "/a.jpg||", moved + "/b.png||" + gone, "|" + moved + "/a.jpg|"}));
    const auto& shown = inst.script->asked().last();
    // The message gives the object and the slot, which is enough to find the link and repair it by
    // hand.
    QVERIFY2(shown.text.contains("Object 2, image 3: gone.jpg - Object image file not found in new folder"),
             qPrintable(shown.text));
    QVERIFY(inst.statusTexts().contains("Relinking of object images complete....."));
    QCOMPARE(d.result(), int(QDialog::Accepted));

    // Stopping after the first object keeps what was done.
    const QString again = scratch_.filePath("again");
    writeFile(again + "/a.jpg", "a");
    writeFile(again + "/b.png", "b");
    bool stopped = false;
    // The callback gets the number of objects done, and false stops the run. It answers false once
    // that number reaches 1, so object 2 is never tried and its missing picture is not among the
    // failures.
    const QList<RelinkFailure> failed = relinkImages(again, [](int done, int) { return done < 1; }, &stopped);
    QVERIFY(stopped);
    QVERIFY(failed.isEmpty());
    QCOMPARE(links().at(0), again + "/a.jpg||");
    // The second record still points to the folder of the first relink, which shows that a stop
    // neither undoes earlier work nor touches later records.
    QCOMPARE(links().at(1), moved + "/b.png||" + gone);
  }

  // The findings in id order, the list repairs made once and compared without
  // case, and what the boxes switch off.
  void verifyFindings_data() {
    QTest::addColumn<bool>("boxes");
    QTest::addColumn<bool>("useSub");
    QTest::addColumn<QStringList>("want");
    const QString img = "1|Object Image 3 file is not found";
    // Objects 1 and 3 have no subcategory and no value. Object 2 has a value but lacks its
    // picture, and both its names are new. Object 4 yields nothing, because its names were added
    // for object 2 just before.
    QTest::newRow("all boxes, subcategories in use")
        << true << true
        << QStringList{"1|No Subcategory Assigned to this Object", "1|Value is $0.00 for this Object",
                       "2|Object Image 3 file is not found", "2|Category missing-was added",
                       "2|Subcategory missing-was added", "3|No Category Assigned to this Object",
                       "3|No Subcategory Assigned to this Object", "3|Value is $0.00 for this Object"};
    // Without subcategories the two "No Subcategory" findings go, leaving six of the eight. A
    // subcategory that is filled in but not listed is still added.
    QTest::newRow("all boxes, no subcategories")
        << true << false
        << QStringList{"1|Value is $0.00 for this Object", "2|Object Image 3 file is not found",
                       "2|Category missing-was added", "2|Subcategory missing-was added",
                       "3|No Category Assigned to this Object", "3|Value is $0.00 for this Object"};
    // The boxes govern the reports about missing entries, values and pictures. Adding unlisted
    // names to the lists happens regardless.
    QTest::newRow("no boxes") << false << true
                              << QStringList{"2|Category missing-was added", "2|Subcategory missing-was added"};
  }
  void verifyFindings() {
    QFETCH(bool, boxes);
    QFETCH(bool, useSub);
    QFETCH(QStringList, want);
    Installation inst;
    inst.addCollection("COINS");
    inst.addObjects("COINS", 4);
    // Object 1: "coins " is on the list as Coins; 2: a new category and
    // subcategory, a missing picture; 3: nothing; 4: the same new names.
    setFields(inst, "COINS", "object", 1, {{"category", text("  coins")}, {"subcat", text("")}});
    setFields(inst, "COINS", "object", 2,
              {{"category", text("Tokens")}, {"subcat", text("Brass")}, {"value", 5.0},
               {"image3", text(scratch_.filePath("nowhere.jpg"))}});
    setFields(inst, "COINS", "object", 3, {{"category", text("")}});
    // Differs from object 2 only in case and a trailing space, so it must match the entries just
    // added and not create more.
    setFields(inst, "COINS", "object", 4, {{"category", text("TOKENS ")}, {"subcat", text("brass")}, {"value", 1.0}});
    setFields(inst, "COINS", "preferences", 1, {{"use_sub", useSub}});
    data::reopen("COINS");
    // Walk in id order whatever order the table is in.
    QVERIFY(data::area("object")->setOrder("").ok());
    // Counted beforehand to show that one category is added in all: Tokens. Neither "  coins" nor
    // "TOKENS " may add a row.
    const int categories = int(data::area("category")->recordCount());
    QStringList got;
    for (const VerifyFinding& f : verifyObjects({boxes, boxes, boxes}))
      got << QString::number(f.id) + "|" + f.error;
    QCOMPARE(got, want);
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QCOMPARE(int(data::area("category")->recordCount()), categories + 1);
    QStringList listed;
    (void)data::forEachRecord(data::area("scategory"), [&](xbase::Table& t) {
      listed << data::fieldText(&t, "category");
      return true;
    });
    // The list keeps the spelling met first. The filter ignores case, so a second entry "brass"
    // from object 4 would show up here and fail the comparison.
    QCOMPARE(listed.filter("brass", Qt::CaseInsensitive), QStringList{"Brass"});
  }

  // A clean collection shows the waiting status window and no report; one
  // with findings shows the report, whose pages list them.
  void verifyScreen() {
    Installation inst;
    inst.addCollection("COINS");
    inst.addObjects("COINS", 1);
    // A value above zero and subcategories switched off take away the findings that a plain new
    // object would otherwise give.
    setFields(inst, "COINS", "object", 1, {{"value", 3.0}});
    setFields(inst, "COINS", "preferences", 1, {{"use_sub", false}});
    data::reopen("COINS");
    {
      // The dialog lives in its own block, so it is gone before the fields are changed and the
      // collection is opened again.
      VerifyDialog d;
      for (QCheckBox* b : {d.categoryBox(), d.valueBox(), d.imagesBox()}) QVERIFY(b->isChecked());
      colltest::keepShot(&d, "verify");
      inst.script->answerKey();
      d.go();
      // The queued key press was used, so the status window did wait for it. The single recorded
      // question shows that no report followed.
      QCOMPARE(inst.script->pending(), 0);
      QCOMPARE(inst.script->asked().size(), 1);
      QCOMPARE(inst.script->asked().first().text, QString("No errors found....Press Any Key to Continue....."));
    }
    setFields(inst, "COINS", "object", 1, {{"value", 0.0}, {"id_own", text("C-17")}});
    data::reopen("COINS");
    inst.script->clear();
    const QString pdf = scratch_.filePath("verify.pdf");
    // verify() does not return while the preview is open, so the steps to take inside it are
    // queued first. Saving asks for a file name, which the answer below supplies, and reject()
    // then closes the preview.
    inst.script->answerModal([](QDialog* preview) {
      QVERIFY(testing::clickButton(preview, "Save as PDF..."));
      preview->reject();
    });
    inst.script->answerFile(pdf);
    // The default options are enough here: the zero value is reported without any box being set.
    verify({});
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QVERIFY(inst.script->failures().isEmpty());
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished());
    const QString pages = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(pages.contains("C-17") && pages.contains("Value is $0.00 for this Object") &&
                 pages.contains("1 finding"),
             qPrintable(pages));
    if (qEnvironmentVariableIsSet("LUMIVEL_SCREENSHOTS"))
      QFile::copy(pdf, QDir(qEnvironmentVariable("LUMIVEL_SCREENSHOTS")).filePath("verify.pdf"));
  }

  // Backup, then restore under a new name typed in small letters: every
  // table the collection owns equal (its value history included), the name
  // stored in upper case, the pictures in a folder of their own with the
  // links and the picture folder preference pointing there, the shared lists
  // merged (entries present kept, missing ones added, an expense without a
  // collection name left without one). Deleting the restored collection
  // removes its picture folder too, so the same restore can be made again.
  void restoreRoundTrip() {
    Installation inst;
    coins(inst);
    setFields(inst, "COINS", "object", 2, {{"descriptio", text("A long memo\nover two lines")}});
    data::closeAll();
    {
      QVERIFY(data::createTable("valuation", inst.path("COINS").toStdString()).ok());
      std::unique_ptr<xbase::Table> t;
      QVERIFY(xbase::Table::open(inst.path("COINS/valuation.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
      for (double serial : {1.0, 3.0}) {
        QVERIFY(t->appendBlank().ok());
        QVERIFY(t->replace("serialno", serial).ok());
        QVERIFY(t->replace("amount", xbase::Currency::fromDouble(100 * serial)).ok());
        QVERIFY(t->replace("note", text("appraised")).ok());
      }
      t.reset();
      addExpenses(inst.path("sharedfiles/expense.dbf"), {{901, "COINS"}, {902, ""}});
    }
    data::reopen("COINS");
    const QString target = scratch_.filePath("roundtrip");
    QDir().mkpath(target);
    QVERIFY(backupCollection({target, true, true}));
    // Meanwhile the live lists change: one entry goes, one is added; the two
    // expenses go.
    data::closeAll();
    {
      std::unique_ptr<xbase::Table> t;
      QVERIFY(xbase::Table::open(inst.path("sharedfiles/category.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
      QVERIFY(t->go(1).ok());
      QVERIFY(t->markDeleted().ok());
      QVERIFY(t->appendBlank().ok());
      QVERIFY(t->replace("category", text("Only here")).ok());
      QVERIFY(xbase::Table::open(inst.path("sharedfiles/expense.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
      QVERIFY(data::forEachRecord(t.get(), [](xbase::Table& r) { return r.markDeleted().ok(); }).ok());
      QVERIFY(t->pack().ok());
    }
    const QStringList before = categoryNames(inst.path("sharedfiles/category.dbf"));
    const QStringList backedUp = categoryNames(target + "/category.dbf");
    data::reopen("COINS");

    auto restoreAs = [&](const QString& typed) {
      RestoreCollectionDialog d;
      inst.script->answerFolder(target);
      d.selectBackup();
      QVERIFY(d.restoreButton()->isEnabled());
      d.nameBox()->clear();
      QTest::keyClicks(d.nameBox(), typed);
      QCOMPARE(d.nameBox()->text(), typed.toUpper());
      d.descriptionBox()->setText("Restored coins");
      d.sharedBox()->setChecked(true);
      colltest::keepShot(&d, "restorecollection");
      d.restore();
      QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
      QCOMPARE(d.restored(), typed.toUpper());
    };
    {
      // The name of a collection that exists: replaced only after a question.
      RestoreCollectionDialog d;
      inst.script->answerFolder(target);
      d.selectBackup();
      QCOMPARE(d.nameBox()->text(), QString());  // COINS exists: no name proposed
      d.nameBox()->setText("COINS");
      inst.script->answerMessage(MsgAnswer::No);
      d.restore();
      QVERIFY(inst.script->asked().last().text.startsWith("Collection COINS already exists. Do you want to replace it"));
      QCOMPARE(d.restored(), QString());
    }
    restoreAs("coinsTwo");
    QCOMPARE(globals().global, QString("COINSTWO"));
    QVERIFY(inst.listRows().contains("COINSTWO|Restored coins"));
    data::closeAll();
    for (const char* table : {"object", "labels", "preferences", "valuation"})
      QCOMPARE(tableRows(inst.path(QString("COINSTWO/%1.dbf").arg(table)), true),
               tableRows(inst.path(QString("COINS/%1.dbf").arg(table)), true));
    QCOMPARE(tableRows(inst.path("COINSTWO/valuation.dbf"), true).size(), 2);
    const QString pictures = inst.path("COINSTWO_pictures");
    QCOMPARE(names(pictures), (QStringList{".restored", "a.jpg", "b.png"}));
    std::unique_ptr<xbase::Table> t;
    QVERIFY(xbase::Table::open(inst.path("COINSTWO/preferences.dbf").toStdString(), xbase::OpenMode::ReadOnly, &t).ok());
    QVERIFY(t->go(1).ok());
    QCOMPARE(QString::fromStdString(t->getMemo("img_loc")), pictures);
    QVERIFY(xbase::Table::open(inst.path("COINSTWO/object.dbf").toStdString(), xbase::OpenMode::ReadOnly, &t).ok());
    QStringList relinked, owners;
    (void)data::forEachRecord(t.get(), [&](xbase::Table& r) {
      owners << data::fieldText(&r, "app_id");
      for (const char* slot : {"image1", "image2", "image3"})
        if (!data::fieldText(&r, slot).isEmpty()) relinked << QFileInfo(data::fieldText(&r, slot)).filePath();
      return true;
    });
    QCOMPARE(owners, QStringList(3, "COINSTWO"));
    QCOMPARE(relinked, (QStringList{pictures + "/a.jpg", pictures + "/b.png", pictures + "/gone.jpg", pictures + "/a.jpg"}));
    QCOMPARE(readFile(pictures + "/a.jpg"), QByteArray("second a"));
    QStringList merged = before;
    for (const QString& c : backedUp)
      if (!merged.contains(c, Qt::CaseInsensitive)) merged << c;
    QCOMPARE(categoryNames(inst.path("sharedfiles/category.dbf")), merged);
    QVERIFY(merged.size() > before.size());
    t.reset();
    QCOMPARE(expenseOwners(inst.path("sharedfiles/expense.dbf")), (QStringList{"901|COINSTWO", "902|"}));

    QVERIFY(deleteCollectionFiles("COINSTWO"));
    QVERIFY(!QFileInfo::exists(pictures));
    QVERIFY(!QFileInfo::exists(inst.path("COINSTWO")));
    // A folder of that name left by anything else is not taken over, and
    // does not stop the restore either.
    writeFile(pictures + "/stranger.jpg", "not ours");
    data::reopen("COINS");
    restoreAs("COINSTWO");
    QCOMPARE(names(pictures), QStringList{"stranger.jpg"});
    QCOMPARE(names(pictures + "_2"), (QStringList{".restored", "a.jpg", "b.png"}));
    QCOMPARE(QFileInfo(links().at(0).section('|', 0, 0)).path(), pictures + "_2");
  }

  // A backup whose objects name no collection (none at all here): merged
  // expenses keep their collection name, an empty one included.
  void mergedExpensesKeepTheirOwner() {
    Installation inst;
    inst.addCollection("BARE", "No objects");
    data::closeAll();
    addExpenses(inst.path("sharedfiles/expense.dbf"), {{902, ""}, {903, "OTHER"}});
    data::reopen("BARE");
    const QString target = scratch_.filePath("bare");
    QDir().mkpath(target);
    QVERIFY(backupCollection({target, true, false}));
    data::closeAll();
    {
      std::unique_ptr<xbase::Table> t;
      QVERIFY(xbase::Table::open(inst.path("sharedfiles/expense.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
      QVERIFY(t->zap().ok());
    }
    QVERIFY(!restoreCollection(target, "BARETWO", {}, true).isEmpty());
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QCOMPARE(expenseOwners(inst.path("sharedfiles/expense.dbf")), (QStringList{"902|", "903|OTHER"}));
  }

  // Restoring over the collection of the same name: it is set aside until
  // the restore is whole, then replaced; on a full disk it stays as it was.
  void restoreOverAnExistingCollection() {
    Installation inst;
    coins(inst);
    const QString target = scratch_.filePath("over");
    QDir().mkpath(target);
    QVERIFY(backupCollection({target, false, true}));
    data::closeAll();
    inst.addObjects("COINS", 2);
    const QByteArray changed = treeHash(inst.path("COINS"));
    const QStringList entries = inst.entries();
    const QStringList rows = inst.listRows();
    data::reopen("COINS");
    {
      colltest::FileSizeLimit full(2048);
      QVERIFY(restoreCollection(target, "coins", {}, false, true).isEmpty());
    }
    QVERIFY(!inst.errors.isEmpty());
    QCOMPARE(treeHash(inst.path("COINS")), changed);
    QCOMPARE(inst.entries(), entries);
    inst.errors.clear();
    RestoreCollectionDialog d;
    inst.script->answerFolder(target);
    d.selectBackup();
    d.nameBox()->setText("COINS");
    inst.script->answerMessage(MsgAnswer::Yes);
    d.restore();
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QCOMPARE(d.restored(), QString("COINS"));
    QCOMPARE(int(data::area("object")->recordCount()), 3);
    QCOMPARE(inst.listRows(), rows);
    QStringList want = QStringList(entries) << "COINS_pictures";
    want.sort();
    QCOMPARE(inst.entries(), want);
  }

  // A backup whose only damage is the object table's index: it is restored,
  // the index built again from the records (and the owner told so).
  void damagedIndexIsRebuilt() {
    Installation inst;
    coins(inst);
    const QString target = scratch_.filePath("badindex");
    QDir().mkpath(target);
    QVERIFY(backupCollection({target, false, false}));
    {
      QFile cdx(target + "/object.cdx");
      QVERIFY(cdx.open(QIODevice::ReadWrite));
      QVERIFY(cdx.write(QByteArray(512, '\xee')) == 512);
    }
    const BackupCheck check = checkBackup(target);
    QVERIFY2(check.ok, qPrintable(check.problem));
    QCOMPARE(check.rebuilt, QStringList{"object"});
    QCOMPARE(check.objects, 3);
    RestoreCollectionDialog d;
    inst.script->answerFolder(target);
    d.selectBackup();
    QVERIFY(d.findings()->text().contains("will be rebuilt"));
    colltest::keepShot(&d, "restore-index-rebuilt");
    d.nameBox()->setText("MENDED");
    d.restore();
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QVERIFY(inst.script->asked().last().text.contains("The damaged index file object.cdx was rebuilt"));
    data::closeAll();
    dbfcheck::Report report;
    QVERIFY(dbfcheck::check(inst.path("MENDED/object.dbf").toStdString(), &report).ok());
    QVERIFY2(report.findings.empty(), report.findings.empty() ? "" : report.findings.front().c_str());
    std::unique_ptr<xbase::Table> t;
    QVERIFY(xbase::Table::open(inst.path("MENDED/object.dbf").toStdString(), xbase::OpenMode::ReadOnly, &t).ok());
    QCOMPARE(int(t->tags().size()), int(data::schema("object")->tags.size()));
    QVERIFY(t->setOrder("id").ok());
    QVERIFY(t->seek(xbase::Value(2.0)));
    QCOMPARE(t->recno(), 2u);
  }

  // A backup with a damaged or missing table is refused, naming the file;
  // nothing is created.
  void damagedBackupRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("damage");
    QTest::newRow("object table cut short") << "object.dbf" << "truncate";
    QTest::newRow("labels missing") << "labels.dbf" << "remove";
    QTest::newRow("memo file a link") << "object.fpt" << "link";
  }
  void damagedBackupRefused() {
    QFETCH(QString, file);
    QFETCH(QString, damage);
    Installation inst;
    coins(inst);
    const QString target = scratch_.filePath("damaged-" + file);
    QDir().mkpath(target);
    QVERIFY(backupCollection({target, false, true}));
    if (damage == "remove") {
      QVERIFY(QFile::remove(target + "/" + file));
    } else if (damage == "link") {
      // The check reads through a link, the copy would leave it out.
      QVERIFY(QFile::rename(target + "/" + file, scratch_.filePath("moved-" + file)));
      QVERIFY(QFile::link(scratch_.filePath("moved-" + file), target + "/" + file));
    } else {
      QFile f(target + "/" + file);
      QVERIFY(f.open(QIODevice::ReadWrite));
      QVERIFY(f.resize(f.size() - 100));
    }
    const QStringList entries = inst.entries();
    const BackupCheck check = checkBackup(target);
    QVERIFY(!check.ok);
    QVERIFY2(check.problem.contains(file), qPrintable(check.problem));
    RestoreCollectionDialog d;
    inst.script->answerFolder(target);
    inst.script->answerMessage(MsgAnswer::Ok);
    d.selectBackup();
    QVERIFY(!d.restoreButton()->isEnabled());
    QVERIFY(inst.script->asked().last().text.contains(check.problem));
    QVERIFY(restoreCollection(target, "COINSTWO", {}, false).isEmpty());
    QVERIFY(!inst.errors.isEmpty());
    QCOMPARE(inst.entries(), entries);
  }
};

int main(int argc, char** argv) {
  // Started with --hold and a path, the program hands over to holdTable and runs no tests. This
  // comes before QTest::qExec, which would reject the option as unknown.
  if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return colltest::holdTable(argv[2]);
  QApplication app(argc, argv);
  BackupTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "backup_test.moc"
