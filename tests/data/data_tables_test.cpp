// The table seam: RecordEdit, the numbering counters, the walk and the text
// conversion, on small tables made for each test.
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>

#include "../status_check.h"
#include "data/tables.h"
#include "platform/globals.h"
#include "xbase/table.h"

using namespace lumivel;

namespace {

// A work area set of our own, installed as the program's.
struct Areas {
  QTemporaryDir dir;
  xbase::Workspace ws;
  Areas() { globals().workspace = &ws; }
  ~Areas() {
    ws.closeAll();
    globals().workspace = nullptr;
  }
  std::string path(const char* name) const { return dir.filePath(name).toStdString(); }

  xbase::Table* items(int records, xbase::OpenMode mode = xbase::OpenMode::Exclusive) {
    MUST(xbase::Table::create(path("items.dbf"),
                              {{"name", xbase::FieldType::Character, 20},
                               {"notes", xbase::FieldType::Memo}},
                              {{"name", "UPPER(name)"}}));
    {
      std::unique_ptr<xbase::Table> t;
      MUST(xbase::Table::open(path("items.dbf"), xbase::OpenMode::Exclusive, &t));
      for (int i = 1; i <= records; ++i) {
        MUST(t->appendBlank());
        MUST(t->replace("name", std::string("Item ") + std::to_string(100000 + i)));
      }
    }
    MUST(ws.use(path("items.dbf"), mode, "items"));
    return ws.area("items");
  }

  xbase::Table* preferences(double nextserial, double nextobjno) {
    MUST(xbase::Table::create(path("preferences.dbf"), {{"nextobjno", xbase::FieldType::Numeric, 9},
                                                        {"nextserial", xbase::FieldType::Numeric, 10}}));
    MUST(ws.use(path("preferences.dbf"), xbase::OpenMode::Exclusive, "preferences"));
    xbase::Table* p = ws.area("preferences");
    MUST(p->appendBlank());
    MUST(p->replace("nextserial", nextserial));
    MUST(p->replace("nextobjno", nextobjno));
    MUST(p->flush());
    return p;
  }

  // The name of record `recno` as a fresh reader of the files sees it.
  std::string onDisk(std::uint32_t recno) {
    ws.close("items");
    std::unique_ptr<xbase::Table> t;
    MUST(xbase::Table::open(path("items.dbf"), xbase::OpenMode::ReadOnly, &t));
    MUST(t->go(recno));
    return t->trimmed("name");
  }
};

}  // namespace

class DataTablesTest : public QObject {
  Q_OBJECT

 private slots:
  void commitWritesTheChange() {
    Areas a;
    xbase::Table* t = a.items(3);
    MUST(t->go(2));
    data::RecordEdit edit(t);
    QVERIFY(edit.status().ok());
    QVERIFY(edit.setText("name", "Münzen").ok());
    QVERIFY(edit.commit().ok());
    QCOMPARE(data::fieldText(t, "name"), QString("Münzen"));
    QCOMPARE(a.onDisk(2), data::toTableText("Münzen"));
  }

  // A change that is not committed never reaches the file: not when the
  // edit ends, not at a later move, not at close.
  void aDiscardedChangeNeverReachesTheFile_data() {
    QTest::addColumn<QString>("after");
    QTest::newRow("destroyed, then moved") << "move";
    QTest::newRow("destroyed, then closed") << "close";
    QTest::newRow("discarded, then flushed") << "flush";
  }
  void aDiscardedChangeNeverReachesTheFile() {
    QFETCH(QString, after);
    Areas a;
    xbase::Table* t = a.items(3);
    MUST(t->go(2));
    {
      data::RecordEdit edit(t);
      QVERIFY(edit.setText("name", "Never written").ok());
      if (after == "flush") edit.discard();
    }
    QCOMPARE(data::fieldText(t, "name"), QString("Item 100002"));
    if (after == "move") MUST(t->go(3));
    if (after == "flush") MUST(t->flush());
    QCOMPARE(a.onDisk(2), std::string("Item 100002"));
  }

  // In shared mode the edit takes the record lock and gives it back; one
  // held before is kept.
  void sharedEditTakesAndReleasesTheLock() {
    Areas a;
    xbase::Table* t = a.items(2, xbase::OpenMode::Shared);
    MUST(t->go(1));
    {
      data::RecordEdit edit(t);
      QVERIFY(t->isLocked(1));
      QVERIFY(edit.setText("name", "Changed").ok());
      QVERIFY(edit.commit().ok());
    }
    QVERIFY(!t->isLocked(1));
    MUST(t->lockRecord(1));
    QVERIFY(data::writeText(t, "name", "Again").ok());
    QVERIFY(t->isLocked(1));
    QCOMPARE(a.onDisk(1), std::string("Again"));
  }

  // A change under the table lock: committed it is on the file, dropped it
  // never gets there, and a table closed under it fails the step.
  void tableEditUnderTheTableLock() {
    Areas a;
    a.items(2, xbase::OpenMode::Shared);
    {
      data::TableEdit edit("items");
      QVERIFY(edit.status().ok());
      QVERIFY(edit.append().ok());
      QVERIFY(edit.setText("name", "Added").ok());
      QCOMPARE(edit.setText("name", QStringLiteral("\u4e2d")).code(), xbase::Err::InvalidArgument);
      QVERIFY(edit.commit().ok());
      QCOMPARE(edit.set("name", std::string("Late")).code(), xbase::Err::InvalidArgument);
    }
    {
      data::TableEdit edit("items");
      QVERIFY(edit.append().ok());
      QVERIFY(edit.setText("name", "Dropped").ok());
    }
    xbase::Table* t = a.ws.area("items");
    QCOMPARE(t->recordCount(), 4u);
    MUST(t->lockRecord(1));  // every lock of the edits went
    MUST(t->unlockAll());
    QCOMPARE(a.onDisk(3), std::string("Added"));
    QCOMPARE(a.onDisk(4), std::string());  // the blank record stays for the next one
    MUST(a.ws.use(a.path("items.dbf"), xbase::OpenMode::Shared, "items"));
    data::TableEdit edit("items");
    QVERIFY(edit.append().ok());
    a.ws.close("items");
    QCOMPARE(edit.commit().code(), xbase::Err::AliasNotFound);
    QCOMPARE(data::TableEdit("nosuch").status().code(), xbase::Err::AliasNotFound);
  }

  // A subsystem's own table comes from its layout, empty and ours alone;
  // one still open elsewhere is not replaced.
  void ownTableIsMadeAfreshFromItsLayout() {
    Areas a;
    const std::string folder = a.dir.path().toStdString();
    std::unique_ptr<xbase::Table> t;
    QVERIFY(data::createOwnTable("dirtemp", folder, &t).ok());
    QCOMPARE(t->mode(), xbase::OpenMode::Exclusive);
    QVERIFY(t->hasField("filename") && t->hasField("attrib"));
    MUST(data::appendRecord(t.get(), {{"filename", std::string("COINS")}, {"size", 12.0}}));
    // A field that is not there stops the record at it.
    QCOMPARE(data::appendRecord(t.get(), {{"filename", std::string("STAMPS")}, {"nosuch", 1.0}}).ok(), false);
    std::unique_ptr<xbase::Table> again;
    QCOMPARE(data::createOwnTable("dirtemp", folder, &again).code(), xbase::Err::FileInUse);
    QVERIFY(!again);
    t.reset();
    {  // what was added is there once the table is closed
      std::unique_ptr<xbase::Table> read;
      MUST(data::openTable(QString::fromStdString(folder + "/dirtemp.dbf"), xbase::OpenMode::ReadOnly, &read));
      QCOMPARE(read->recordCount(), 2u);
      MUST(read->go(1));
      QCOMPARE(data::fieldText(read.get(), "filename"), QString("COINS"));
      QCOMPARE(read->getNumber("size"), 12.0);
    }
    QVERIFY(data::createOwnTable("dirtemp", folder, &again).ok());
    QCOMPARE(again->recordCount(), 0u);
    QCOMPARE(data::createOwnTable("nosuch", folder, &t).code(), xbase::Err::InvalidArgument);
  }

  // Changes without locks are for tables open for this program alone: a
  // shared table is refused and left as it was.
  void sharedTableIsNotChangedWithoutLocks() {
    Areas a;
    xbase::Table* t = a.items(1, xbase::OpenMode::Shared);
    QCOMPARE(data::appendRecord(t, {{"name", std::string("Extra")}}).code(), xbase::Err::InvalidArgument);
    QCOMPARE(t->recordCount(), 1u);
    MUST(t->goTop());
    QCOMPARE(data::setField(t, "name", std::string("Changed")).code(), xbase::Err::InvalidArgument);
    QCOMPARE(a.onDisk(1), std::string("Item 100001"));
    QCOMPARE(data::appendRecord(nullptr, {}).code(), xbase::Err::AliasNotFound);
  }

  void noRecordNoEdit() {
    Areas a;
    xbase::Table* t = a.items(0);
    data::RecordEdit edit(t);
    QCOMPARE(edit.status().code(), xbase::Err::EndOfFile);
    QVERIFY(!edit.setText("name", "x").ok());
    QCOMPARE(data::writeText(nullptr, "name", "x").code(), xbase::Err::AliasNotFound);
  }

  // What a table cannot hold is refused, naming the characters; the field
  // keeps its value. What it can hold comes back as typed.
  void textTheTablesCannotHoldIsRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("refused");
    QTest::newRow("Latin-1 accents") << "José Müller" << true << "";
    QTest::newRow("1252 extras") << "€ – “quoted” Œ" << true << "";
    QTest::newRow("CJK") << "日本" << false << "日本";
    QTest::newRow("mixed, reported once") << "Café ☕☕ Ω" << false << "☕Ω";
    QTest::newRow("outside the BMP") << "Stamp 🏛" << false << "🏛";
  }
  void textTheTablesCannotHoldIsRefused() {
    QFETCH(QString, text);
    QFETCH(bool, stored);
    QFETCH(QString, refused);
    QCOMPARE(data::storable(text), stored);
    QCOMPARE(data::unstorableCharacters(text), refused);
    Areas a;
    xbase::Table* t = a.items(1);
    MUST(t->goTop());
    const xbase::Status s = data::writeText(t, "name", text);
    QCOMPARE(s.ok(), stored);
    if (!stored) {
      QCOMPARE(s.code(), xbase::Err::InvalidArgument);
      QVERIFY2(QString::fromStdString(s.message()).contains(refused), s.message().c_str());
    }
    QCOMPARE(data::fieldText(t, "name"), stored ? text : QString("Item 100001"));
  }

  // A counter at its field's limit hands out nothing and raises nothing.
  void countersAtTheirLimitChangeNothing_data() {
    QTest::addColumn<double>("serial");
    QTest::addColumn<double>("objno");
    QTest::addColumn<bool>("taken");
    QTest::newRow("room for both") << 41.0 << 7.0 << true;
    QTest::newRow("serial at 10 digits") << 9999999999.0 << 7.0 << false;
    QTest::newRow("object number at 9 digits") << 41.0 << 999999999.0 << false;
  }
  void countersAtTheirLimitChangeNothing() {
    QFETCH(double, serial);
    QFETCH(double, objno);
    QFETCH(bool, taken);
    Areas a;
    xbase::Table* p = a.preferences(serial, objno);
    data::Counters c{-1, -1};
    QCOMPARE(data::takeCounters(&c).ok(), taken);
    MUST(p->goTop());
    if (taken) {
      QCOMPARE(c.serialno, serial);
      QCOMPARE(c.objno, objno);
      QCOMPARE(p->getNumber("nextserial"), serial + 1);
      QCOMPARE(p->getNumber("nextobjno"), objno + 1);
    } else {
      QCOMPARE(c.serialno, -1.0);
      QCOMPARE(p->getNumber("nextserial"), serial);
      QCOMPARE(p->getNumber("nextobjno"), objno);
    }
  }

  void walkVisitsEveryLiveRecordInOrder() {
    Areas a;
    xbase::Table* t = a.items(5);
    MUST(t->go(3));
    MUST(t->markDeleted());
    MUST(t->setOrder("name"));
    QStringList seen;
    QVERIFY(data::forEachRecord(t, [&](xbase::Table& r) {
              seen << data::fieldText(&r, "name");
              return seen.size() < 3;
            }).ok());
    QCOMPARE(seen, (QStringList{"Item 100001", "Item 100002", "Item 100004"}));
  }

  // A damaged index: the walk ends with the error and the table at an end,
  // so neither it nor a plain eof() loop runs for ever.
  void aDamagedIndexEndsTheWalk() {
    Areas a;
    xbase::Table* t = a.items(2000);
    a.ws.close("items");
    const std::string cdx = a.path("items.cdx");
    std::filesystem::resize_file(cdx, std::filesystem::file_size(cdx) / 2);
    MUST(a.ws.use(a.path("items.dbf"), xbase::OpenMode::Exclusive, "items"));
    t = a.ws.area("items");
    MUST(t->setOrder("name"));
    int visited = 0;
    const xbase::Status s = data::forEachRecord(t, [&](xbase::Table&) { return ++visited > 0; });
    QVERIFY(!s.ok());
    QVERIFY(visited < 2000);
    QVERIFY(t->eof());
    int steps = 0;
    for (xbase::Status m = t->goTop(); !t->eof() && steps < 5000; m = t->skip(1)) ++steps;
    QVERIFY2(t->eof() && steps < 2000, qPrintable(QString::number(steps)));
  }

  // A memo that cannot be read is an error, never an empty text.
  void aDamagedMemoIsAnError() {
    Areas a;
    xbase::Table* t = a.items(1);
    MUST(t->goTop());
    QVERIFY(data::writeText(t, "notes", "A long note about the item").ok());
    QString text;
    QVERIFY(data::memoText(t, "notes", &text).ok());
    QCOMPARE(text, QString("A long note about the item"));
    a.ws.close("items");
    const std::string fpt = a.path("items.fpt");
    std::filesystem::resize_file(fpt, 512);  // the header only: the block is gone
    MUST(a.ws.use(a.path("items.dbf"), xbase::OpenMode::Exclusive, "items"));
    t = a.ws.area("items");
    MUST(t->goTop());
    const xbase::Status s = data::memoText(t, "notes", &text);
    QVERIFY(!s.ok());
    QCOMPARE(s.code(), xbase::Err::MemoDamaged);
    QVERIFY(text.isEmpty());
  }

  void positionPutsThePointerBack() {
    Areas a;
    xbase::Table* t = a.items(3);
    MUST(t->go(2));
    const data::Position here(t);
    MUST(t->goBottom());
    QVERIFY(here.restore(t).ok());
    QCOMPARE(t->recno(), 2u);
    MUST(data::goEof(t));
    const data::Position end(t);
    MUST(t->goTop());
    QVERIFY(end.restore(t).ok());
    QVERIFY(t->eof());
    MUST(t->goTop());
    MUST(t->skip(-1));  // before the first: bof, on record 1
    QVERIFY(t->bof());
    const data::Position top(t);
    MUST(t->goBottom());
    QVERIFY(top.restore(t).ok());
    QCOMPARE(t->recno(), 1u);
    QVERIFY(!t->eof());
    {
      const data::KeepPosition keep(t);
      MUST(data::goEof(t));
    }
    QCOMPARE(t->recno(), 1u);
  }
};

QTEST_GUILESS_MAIN(DataTablesTest)
#include "data_tables_test.moc"
