// The transfer set for an appraiser: the archive's name, what goes in it,
// and a folder the archive cannot be written to.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>

#include "collections/backupcollection.h"
#include "collections/createtransferset.h"
#include "collections_fixture.h"
#include "data/collection.h"
#include "data/tables.h"

using namespace lumivel;
using namespace lumivel::collections;
using colltest::fileHash;
using colltest::Installation;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Entries of a zip as Python's zipfile reads them: name -> [stored, utf8 flag].
QJsonObject zipEntries(const QString& zip) {
  QProcess p;
  p.start("python3", {"-c",
                      "import json,sys,zipfile\n"
                      "z=zipfile.ZipFile(sys.argv[1])\n"
                      "assert z.testzip() is None\n"
                      "print(json.dumps({i.filename:[i.compress_type==0,bool(i.flag_bits&0x800)] for i in z.infolist()}))",
                      zip});
  p.waitForFinished();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

}  // namespace

class TransferSetTest : public QObject {
  Q_OBJECT

  QTemporaryDir scratch_;

  // COINS with two objects, its description, and a picture folder.
  void coins(Installation& inst, const QString& pictures) {
    inst.addCollection("COINS", "Gold coins");
    inst.addObjects("COINS", 2);
    data::closeAll();
    {
      std::unique_ptr<xbase::Table> t;
      QVERIFY(xbase::Table::open(inst.path("COINS/preferences.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
      QVERIFY(t->go(1).ok());
      QVERIFY(t->replace("img_loc", xbase::Value(pictures.toStdString())).ok());
    }
    data::reopen("COINS");
  }

 private slots:
  void init() { setStatusTimeScale(0.01); }

  void archiveName_data() {
    QTest::addColumn<QString>("global");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("want");
    QTest::newRow("one-digit month and day") << "COINS" << QDateTime(QDate(2024, 7, 3), QTime(14, 5, 9))
                                             << "COINS-Appraisal-Transfer-Set-7-3-2024-14-05-09.zip";
    QTest::newRow("two digits, morning") << "Stamps" << QDateTime(QDate(2025, 12, 25), QTime(9, 0, 0))
                                         << "Stamps-Appraisal-Transfer-Set-12-25-2025-09-00-00.zip";
  }
  void archiveName() {
    QFETCH(QString, global);
    QFETCH(QDateTime, at);
    QFETCH(QString, want);
    QCOMPARE(transferSetName("/media/usb", global, at), "/media/usb/" + want);
  }

  // "Create" builds the working folder, the description table and the
  // archive: relative UTF-8 names, pictures by extension from the picture
  // folder only (no sub-folders), pictures stored, the rest deflated.
  void createWritesTheSet() {
    Installation inst;
    const QString pictures = scratch_.filePath("pics");
    writeFile(pictures + "/a.jpg", QByteArray(2000, 'a'));
    writeFile(pictures + "/B.PNG", "png");
    writeFile(pictures + "/m\u00fcnze.jpg", "umlaut");
    writeFile(pictures + "/notes.txt", "not a picture");
    writeFile(pictures + "/sub/deep.jpg", "deeper");
    coins(inst, pictures);
    const QString folder = inst.path("COINS");
    writeFile(inst.path("transfer/tr_old.dbf"), "left from an earlier set");
    writeFile(inst.path("transfer/transfer_pictures/old.jpg"), "old");
    writeFile(inst.path("transfer/readme.txt"), "someone else's");
    const QByteArray objectBefore = fileHash(folder + "/object.dbf");
    const QString target = scratch_.filePath("out");
    QDir().mkpath(target);

    CreateTransferSetDialog d;
    QVERIFY(!d.createButton()->isEnabled());
    inst.script->answerFolder("");
    inst.script->answerMessage(MsgAnswer::Ok);
    d.selectLocation();
    QCOMPARE(inst.script->asked().last().text, QString("Select the disk and folder to store the transfer set"));
    QVERIFY(!d.createButton()->isEnabled());
    inst.script->answerFolder(target);
    d.selectLocation();
    QVERIFY(d.createButton()->isEnabled());
    colltest::keepShot(&d, "createtransferset");
    inst.script->answerMessage(MsgAnswer::Ok);
    d.create();
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QCOMPARE(inst.script->asked().last().text, QString("Transfer Set Zip Created!"));
    QVERIFY(!d.archive().isEmpty());
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(d.archive()).fileName()});
    QVERIFY(QFileInfo(d.archive()).fileName().startsWith("COINS-Appraisal-Transfer-Set-"));
    QCOMPARE(QProcess::execute("unzip", {"-tq", d.archive()}), 0);

    const QJsonObject entries = zipEntries(d.archive());
    QStringList names = entries.keys();
    QCOMPARE(names, (QStringList{"readme.txt", "tr_object.cdx", "tr_object.dbf", "tr_object.fpt", "transfer.dbf",
                                 "transfer.fpt", "transfer_pictures/", "transfer_pictures/B.PNG",
                                 "transfer_pictures/a.jpg", QString("transfer_pictures/m\u00fcnze.jpg")}));
    QCOMPARE(entries["transfer_pictures/a.jpg"].toArray().at(0).toBool(), true);   // stored
    QCOMPARE(entries["tr_object.dbf"].toArray().at(0).toBool(), false);            // deflated
    QCOMPARE(entries[QString("transfer_pictures/m\u00fcnze.jpg")].toArray().at(1).toBool(), true);  // UTF-8 flag
    QCOMPARE(fileHash(inst.path("transfer/tr_object.dbf")), objectBefore);
    QCOMPARE(fileHash(folder + "/object.dbf"), objectBefore);

    // The description table: its fields in order and its one row.
    data::closeAll();
    std::unique_ptr<xbase::Table> t;
    QVERIFY(xbase::Table::open(QFile::encodeName(folder + "/transfer.dbf").toStdString(), xbase::OpenMode::ReadOnly, &t).ok());
    QStringList fields;
    for (const xbase::FieldDef& f : t->fields()) fields << QString::fromStdString(f.name).toLower();
    QCOMPARE(fields, (QStringList{"date", "objects", "appraisal", "desc", "pict", "ver", "artist", "inc_pict", "inc_apict"}));
    QCOMPARE(int(t->recordCount()), 1);
    QVERIFY(t->go(1).ok());
    QCOMPARE(t->getNumber("objects"), 2.0);
    QCOMPARE(data::fieldText(t.get(), "appraisal"), QString("COINS"));
    QCOMPARE(data::fieldText(t.get(), "desc"), QString("Gold coins"));
    QString pict;
    QVERIFY(data::memoText(t.get(), "pict", &pict).ok());
    QCOMPARE(pict, pictures);
    t.reset();
    // An outside reader sees the same table in the archive's copy.
    if (QProcess::execute("/usr/bin/python3", {"-c", "import dbfread"}) == 0) {
      QProcess py;
      py.start("/usr/bin/python3", {"-c",
                                    "import sys,dbfread\n"
                                    "t=dbfread.DBF(sys.argv[1],char_decode_errors='strict')\n"
                                    "r=list(t)[0]\n"
                                    "print(','.join(t.field_names).lower())\n"
                                    "print(int(r['OBJECTS']),r['APPRAISAL'],r['DESC'],r['PICT'],r['DATE'] is not None)",
                                    inst.path("transfer/transfer.dbf")});
      QVERIFY(py.waitForFinished());
      QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).trimmed(),
               "date,objects,appraisal,desc,pict,ver,artist,inc_pict,inc_apict\n2 COINS Gold coins " + pictures + " True");
    }
    data::reopen("COINS");
    QVERIFY(data::area("object"));

    // A full disk while packing again under the same name: the archive there
    // keeps its contents and no temporary is left beside it.
    const QByteArray archiveBefore = fileHash(d.archive());
    const QDateTime at = QDateTime::fromString(QFileInfo(d.archive()).completeBaseName().section('-', 4), "M-d-yyyy-HH-mm-ss");
    QVERIFY(at.isValid());
    QCOMPARE(transferSetName(target, "COINS", at), d.archive());
    inst.script->answerMessage(MsgAnswer::Ok);
    {
      colltest::FileSizeLimit full(1500);
      QVERIFY(!ziptransferset(target, "COINS", at));
    }
    QCOMPARE(inst.script->asked().last().icon, MsgIcon::Stop);
    QCOMPARE(fileHash(d.archive()), archiveBefore);
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(d.archive()).fileName()});
  }

  // A transfer_pictures in the working folder that links to a folder
  // elsewhere goes as a link: what it points at stays, and the set gets a
  // folder of its own with the collection's pictures.
  void linkedPicturesFolderIsNotEmptied() {
    Installation inst;
    const QString pictures = scratch_.filePath("linkpics");
    writeFile(pictures + "/a.jpg", "a");
    coins(inst, pictures);
    const QString elsewhere = scratch_.filePath("precious");
    writeFile(elsewhere + "/family.jpg", "keep");
    writeFile(elsewhere + "/letters/1.txt", "keep too");
    const QByteArray kept = colltest::treeHash(elsewhere);
    QDir().mkpath(inst.path("transfer"));
    QVERIFY(QFile::link(elsewhere, inst.path("transfer/transfer_pictures")));
    const QString target = scratch_.filePath("linkout");
    QDir().mkpath(target);
    CreateTransferSetDialog d;
    inst.script->answerFolder(target);
    d.selectLocation();
    inst.script->answerMessage(MsgAnswer::Ok);
    d.create();
    QVERIFY2(inst.errors.isEmpty(), qPrintable(inst.errorText()));
    QCOMPARE(colltest::treeHash(elsewhere), kept);
    QVERIFY(!QFileInfo(inst.path("transfer/transfer_pictures")).isSymLink());
    QCOMPARE(QDir(inst.path("transfer/transfer_pictures")).entryList(QDir::Files), QStringList{"a.jpg"});
  }

  // A folder the archive cannot be written to: the error is shown, no
  // archive or temporary is left there, and the collection is reopened.
  void unwritableTarget() {
    Installation inst;
    coins(inst, QString());
    data::closeAll();
    QStringList objectFiles;
    for (const char* ext : {"dbf", "cdx", "fpt"}) objectFiles << fileHash(inst.path(QString("COINS/object.") + ext));
    data::reopen("COINS");
    const QString target = scratch_.filePath("locked");
    QDir().mkpath(target);
    colltest::Unwritable locked(target);
    if (!locked.ok()) QSKIP("cannot make a folder unwritable here");
    CreateTransferSetDialog d;
    inst.script->answerFolder(target);
    d.selectLocation();
    inst.script->answerMessage(MsgAnswer::Ok);
    d.create();
    QVERIFY(inst.statusTexts().contains("No folder specified for images in Report Preferences, cannot copy images...."));
    QVERIFY2(inst.script->asked().last().text.contains("cannot be"), qPrintable(inst.script->asked().last().text));
    QCOMPARE(inst.script->asked().last().icon, MsgIcon::Stop);
    QVERIFY(d.archive().isEmpty());
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(data::area("object"));
    data::closeAll();
    QStringList after;
    for (const char* ext : {"dbf", "cdx", "fpt"}) after << fileHash(inst.path(QString("COINS/object.") + ext));
    QCOMPARE(after, objectFiles);
  }
};

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return colltest::holdTable(argv[2]);
  QApplication app(argc, argv);
  TransferSetTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "transferset_test.moc"
