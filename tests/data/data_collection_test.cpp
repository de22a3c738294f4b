// Opening a collection (use, usemulti), the fallback to Sample and the
// reopen step, on a seeded data folder.
#include <tuple>

#include "data/collection.h"
#include "data/objectimport.h"
#include "data/tables.h"
#include "data/schema.h"
#include "data/seeding.h"
#include "data_support.h"
#include "errors/errorlog.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "../status_check.h"

using namespace lumivel;
using datatest::DataFolder;

namespace {

// A seeded data folder with the collection COINS (a copy of the template).
struct Seeded : DataFolder {
  Seeded() {
    data::copydata();
    QDir().mkpath(path("COINS"));
    data::copydata3("COINS");
  }
};

void setCompany(const QString& dataFolder, bool multi) {
  auto t = datatest::open(dataFolder + "/sharedfiles/company.dbf", xbase::OpenMode::Exclusive);
  MUST(t->goTop());
  QVERIFY(t->replace("multi", multi).ok());
  QVERIFY(t->flush().ok());
}

}  // namespace

class DataCollectionTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() {
    data::closeAll();
    setInteraction(nullptr);
  }

  // use() opens the eleven tables under their names, exclusively, with the
  // list orders, and leaves the first object of the collection current.
  void useOpensTheElevenTables() {
    Seeded d;
    globals().global = "Sample";
    data::use();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    auto& ws = data::workspace();
    QCOMPARE(globals().workspace, &ws);
    std::vector<std::string> aliases = ws.aliases();
    for (auto& a : aliases) a = QString::fromStdString(a).toLower().toStdString();
    std::sort(aliases.begin(), aliases.end());
    std::vector<std::string> want = data::openCollectionTables();
    std::sort(want.begin(), want.end());
    QVERIFY(aliases == want);
    for (const auto& a : want) QCOMPARE(int(ws.area(a)->mode()), int(xbase::OpenMode::Exclusive));
    QCOMPARE(QString::fromStdString(ws.currentAlias()).toLower(), QString("object"));
    QCOMPARE(QString::fromStdString(ws.area("object")->order()).toLower(), QString("id"));
    QCOMPARE(ws.area("object")->getNumber("id"), 1.0);
    QCOMPARE(QString::fromStdString(ws.area("category")->order()).toLower(), QString("category"));
    QCOMPARE(QString::fromStdString(ws.area("location")->order()).toLower(), QString("location"));
    // Name order: the first category is the alphabetically first one.
    QCOMPARE(QString::fromStdString(ws.area("category")->trimmed("category")), QString("Books and Documents"));
    QVERIFY(ws.area("company")->order().empty());
    QVERIFY(QFileInfo(QString::fromStdString(ws.area("object")->path())).path().endsWith("/sample"));
  }

  // Opening a collection takes away the objects of an import whose process
  // died (its journal is still there) and gives their numbers back.
  void openingUndoesAnInterruptedImport() {
    Seeded d;
    globals().global = "COINS";
    data::use();
    xbase::Table* object = data::area("object");
    xbase::Table* prefs = data::area("preferences");
    MUST(prefs->goTop());
    const double serial = prefs->getNumber("nextserial"), objno = prefs->getNumber("nextobjno");
    const std::uint32_t live = object->liveCount(), count = object->recordCount();
    // What an import leaves when it is killed after two objects.
    for (double n : {serial, serial + 1}) {
      MUST(object->appendBlank());
      MUST(object->replace("serialno", n));
    }
    MUST(prefs->replace("nextserial", serial + 2));
    MUST(prefs->replace("nextobjno", objno + 2));
    MUST(data::workspace().sync());
    const QString journal = data::importJournalPath(object->path());
    QFile f(journal);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("lumivel object import\nserial %1\nobjno %2\ncount 2\nafter %3\n")
                .arg(qint64(serial))
                .arg(qint64(objno))
                .arg(count)
                .toLatin1());
    f.close();
    data::closeAll();
    data::use();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QVERIFY(!QFile::exists(journal));
    QCOMPARE(data::area("object")->liveCount(), live);
    MUST(data::area("preferences")->goTop());
    QCOMPARE(data::area("preferences")->getNumber("nextserial"), serial);
    QCOMPARE(data::area("preferences")->getNumber("nextobjno"), objno);
  }

  // Own numbering orders the objects by id_own; an empty collection is at its end.
  void objectOrderFollowsThePreferences() {
    Seeded d;
    {
      auto prefs = datatest::open(d.path("sample/preferences.dbf"), xbase::OpenMode::Exclusive);
      MUST(prefs->goTop());
      QVERIFY(prefs->replace("use_number", true).ok());
    }
    globals().global = "sample";
    data::use();
    QCOMPARE(QString::fromStdString(data::area("object")->order()).toLower(), QString("id_own"));
    QCOMPARE(QString::fromStdString(data::area("object")->trimmed("id_own")), QString("CN-2001"));

    globals().global = "COINS";
    data::use();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QVERIFY(data::area("object")->eof());
    QVERIFY(QString::fromStdString(data::area("object")->path()).contains("/COINS/"));
  }

  // A vanished collection is reported and Sample opens, named "sample".
  void vanishedCollectionFallsBackToSample() {
    Seeded d;
    auto* s = testing::installScript();
    s->answerMessage(MsgAnswer::Ok);
    globals().global = "STAMPS";
    data::use();
    QCOMPARE(s->asked().size(), 1);
    const Question q = s->asked().first();
    QCOMPARE(q.title, QString("Cannot find STAMPS collection"));
    QCOMPARE(q.text, QString("Oops, cannot find the last collection you opened\nLoading sample collection."));
    QCOMPARE(q.icon, MsgIcon::Information);
    QCOMPARE(globals().global, QString("sample"));
    QVERIFY(data::area("object"));
    QVERIFY(QString::fromStdString(data::area("object")->path()).contains("/sample/"));
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
  }

  // A folder whose object.dbf is another program's table: one message,
  // nothing in that folder opened or written, the Sample collection instead.
  void anotherProgramsObjectTableIsNoCollection() {
    Seeded d;
    QDir().mkpath(d.path("SHOP"));
    const QString theirs = d.path("SHOP/object.dbf");
    QVERIFY(xbase::Table::create(theirs.toStdString(), {{"SERIALNO", xbase::FieldType::Numeric, 10},
                                                         {"CUSTNO", xbase::FieldType::Character, 10},
                                                         {"CATEGORY", xbase::FieldType::Memo, 4}})
                .ok());
    auto snapshot = [&] {
      QStringList files;
      for (const QFileInfo& f : QDir(d.path("SHOP")).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile in(f.filePath());
        if (!in.open(QIODevice::ReadOnly)) return QStringList{"unreadable"};
        files << f.fileName() + ":" + QString::fromLatin1(in.readAll().toHex());
      }
      return files;
    };
    const QStringList before = snapshot();
    auto* s = testing::installScript();
    s->answerMessage(MsgAnswer::Ok);
    globals().global = "SHOP";
    data::use();
    QCOMPARE(s->asked().size(), 1);
    const Question q = s->asked().first();
    QCOMPARE(q.title, QString("SHOP is not a collection"));
    QCOMPARE(q.icon, MsgIcon::Exclamation);
    QCOMPARE(q.text, "The folder " + QDir::toNativeSeparators(d.path("SHOP")) +
                         " holds a table object.dbf that is not a collection's object table (it lacks 34 of "
                         "the fields a collection's object table has, among them id, app_id, subcat, location; "
                         "the field category is of another kind). Nothing in that folder was opened or "
                         "changed.\nLoading sample collection.");
    QCOMPARE(globals().global, QString("sample"));
    QVERIFY(data::area("object"));
    QVERIFY(QString::fromStdString(data::area("object")->path()).contains("/sample/"));
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    data::closeAll();
    QCOMPARE(snapshot(), before);
    QVERIFY(data::foreignObjectTable(d.path("COINS")).isEmpty());
  }

  // When Sample itself is gone at the fallback, it is seeded again.
  void missingSampleAtTheFallbackIsSeeded() {
    Seeded d;
    QVERIFY(QDir(d.path("sample")).removeRecursively());
    auto* s = testing::installScript();
    s->answerMessage(MsgAnswer::Ok);
    globals().global = "STAMPS";
    data::use();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QVERIFY(data::area("object"));
    QVERIFY(data::area("object")->liveCount() >= 12);
  }

  // Collection names match folders without regard to case.
  void collectionNamesIgnoreCase() {
    Seeded d;
    QVERIFY(data::collectionExists("SAMPLE"));
    QVERIFY(data::collectionExists("coins"));
    QVERIFY(!data::collectionExists("stamps"));
    QVERIFY(!data::collectionExists(""));
    // A name from a shared table never leads out of the data folder, even
    // where a collection lies there.
    QVERIFY(QFileInfo::exists(d.path("sample/object.dbf")));
    for (const char* outside : {"../lumivel/sample", "sample/", "..", ".", "/tmp"})
      QVERIFY2(!data::collectionExists(outside), outside);
    // The template and the program's own folders are no collections, though
    // the template holds the same tables.
    QVERIFY(QFileInfo::exists(d.path("default/object.dbf")));
    QDir().mkpath(d.path("transfer"));
    QFile::copy(d.path("default/object.dbf"), d.path("transfer/object.dbf"));
    QFile::copy(d.path("default/object.dbf"), d.path("sharedfiles/object.dbf"));
    for (const char* reserved : {"default", "Default", "sharedfiles", "TRANSFER"})
      QVERIFY2(!data::collectionExists(reserved), reserved);
    globals().global = "Coins";
    data::use();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QVERIFY(QString::fromStdString(data::area("object")->path()).contains("/COINS/"));
  }

  // A table the store repaired on opening (a writer was killed in the middle
  // of a change) is named in one error log line and a notice; it opens.
  void repairedTableIsLoggedAndShown() {
    Seeded d;
    const QString object = d.path("sample/object.dbf");
    {
      QFile mark(object + ".writer999999999_1");  // nobody runs under that number
      QVERIFY(mark.open(QIODevice::WriteOnly));
      mark.write("1");
    }
    clearStatusLog();
    globals().global = "sample";
    data::use();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QVERIFY(data::area("object"));
    QStringList notices;
    for (const StatusNotice& n : statusLog()) notices << n.text;
    QCOMPARE(notices, QStringList{"object.dbf was repaired after an interrupted change"});
    QVERIFY(ErrorLog::instance().open().ok());
    xbase::Table* log = ErrorLog::instance().table();
    QCOMPARE(log->recordCount(), 1u);
    QVERIFY(log->go(1).ok());
    QVERIFY(QString::fromStdString(log->getMemo("message"))
                .startsWith("object.dbf was repaired after an interrupted change (the index was rebuilt"));
    ErrorLog::instance().close();
    data::closeAll();
    clearStatusLog();
    data::use();  // repaired once
    QVERIFY(statusLog().isEmpty());
  }

  // The reopen step chooses shared opening from company.multi.
  void reopenFollowsTheMultiFlag() {
    Seeded d;
    data::reopen("COINS");
    QCOMPARE(globals().global, QString("COINS"));
    QCOMPARE(int(data::area("object")->mode()), int(xbase::OpenMode::Exclusive));
    data::closeAll();
    setCompany(d.data(), true);
    data::reopen("Sample");
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    for (const auto& a : data::openCollectionTables())
      QCOMPARE(int(data::area(a)->mode()), int(xbase::OpenMode::Shared));
    // While the collection is open, multi is read from the open owner table.
    QVERIFY(data::readMulti());
  }

  // A damaged table is reported and left as it was; the rest still opens.
  void damagedTableIsReportedAndKept() {
    Seeded d;
    QFile f(d.path("sharedfiles/expcat.dbf"));
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.seek(8);
    f.write("\xff\xff\xff\x7f", 4);  // header length far past the end
    f.close();
    const QByteArray before = datatest::digest(f.fileName());
    globals().global = "Sample";
    data::use();
    QCOMPARE(d.errors.size(), 1);
    QVERIFY(d.errors.first().codeLine.contains("expcat.dbf"));
    QCOMPARE(d.errors.first().program, QString("use"));
    QVERIFY(!data::area("expcat"));
    QVERIFY(data::area("object"));
    QVERIFY(data::area("location"));
    QCOMPARE(datatest::digest(f.fileName()), before);
  }

  // A table another program holds exclusively cannot be opened by use():
  // the failure goes to the handler; usemulti() shares it.
  void tableHeldElsewhere() {
    Seeded d;
    auto held = datatest::open(d.path("sharedfiles/exptype.dbf"), xbase::OpenMode::Exclusive);
    QVERIFY(held);
    globals().global = "Sample";
    data::use();
    QCOMPARE(d.errors.size(), 1);
    QVERIFY(d.errors.first().codeLine.contains("exptype.dbf"));
    QVERIFY(!data::area("exptype"));
    held.reset();
    d.errors.clear();
    auto shared = datatest::open(d.path("sharedfiles/exptype.dbf"), xbase::OpenMode::Shared);
    data::usemulti();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QVERIFY(data::area("exptype"));
  }

  // A collection that lost preferences or labels gets them from the
  // template; the restored counters go past the highest numbers of the
  // collection's objects (a deleted one included), and the user is told.
  void missingPreferencesComeFromTheTemplate() {
    Seeded d;
    {
      auto object = datatest::open(d.path("COINS/object.dbf"), xbase::OpenMode::Exclusive);
      for (const auto& [serial, id, deleted] : {std::tuple{40.0, 16.0, false}, {41.0, 12.0, false}, {12.0, 17.0, true}}) {
        MUST(object->appendBlank());
        MUST(object->replace("serialno", serial));
        MUST(object->replace("id", id));
        if (deleted) MUST(object->markDeleted());
      }
      MUST(object->flush());
    }
    QVERIFY(QFile::remove(d.path("COINS/preferences.dbf")));
    QVERIFY(QFile::remove(d.path("COINS/labels.dbf")));
    ScriptedInteraction* script = testing::installScript();
    script->answerMessage(MsgAnswer::Ok);
    globals().global = "COINS";
    data::use();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QVERIFY(data::area("preferences"));
    QCOMPARE(data::area("preferences")->getNumber("nextserial"), 42.0);
    QCOMPARE(data::area("preferences")->getNumber("nextobjno"), 18.0);
    QCOMPARE(script->asked().size(), 1);
    QCOMPARE(script->asked()[0].title, QString("Preferences reset"));
    QVERIFY2(script->asked()[0].text.contains("serial number 42 and object number 18"),
             qPrintable(script->asked()[0].text));
    QVERIFY(data::area("labels"));
    QCOMPARE(data::area("labels")->liveCount(), 1u);
    data::Counters c;
    QVERIFY(data::takeCounters(&c).ok());
    QCOMPARE(c.serialno, 42.0);
  }
};

QTEST_MAIN(DataCollectionTest)
#include "data_collection_test.moc"
