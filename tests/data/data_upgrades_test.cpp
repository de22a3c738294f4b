// The upgrades on data folders of older versions made here: tables that lack
// the columns the current version added. Each upgrade adds what is missing
// and, run a second time, leaves every file byte for byte as it was.
#include <QDirIterator>
#include <QMap>

#include "data/schema.h"
#include "data/upgrades.h"
#include "data_support.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "platform/scripted_interaction.h"
#include "platform/statusmessages.h"
#include "../status_check.h"

using namespace lumivel;
using datatest::DataFolder;

namespace {

// Creates `table` in `folder` as the current layout has it, less `without`,
// with `rows` blank records.
void makeOld(const QString& folder, const char* table, const QStringList& without, int rows = 1) {
  QDir().mkpath(folder);
  const data::TableSchema* s = data::schema(table);
  QVERIFY(s);
  std::vector<xbase::FieldDef> fields;
  for (const auto& f : s->fields)
    if (!without.contains(QString::fromStdString(f.name), Qt::CaseInsensitive)) fields.push_back(f);
  std::vector<xbase::TagDef> tags;
  for (const auto& t : s->tags)
    if (!without.contains(QString::fromStdString(t.name), Qt::CaseInsensitive)) tags.push_back(t);
  const std::string path = (folder + "/" + table + ".dbf").toStdString();
  MUST(xbase::Table::create(path, fields, tags));
  std::unique_ptr<xbase::Table> t;
  MUST(xbase::Table::open(path, xbase::OpenMode::Exclusive, &t));
  for (int i = 0; i < rows; ++i) MUST(t->appendBlank());
  MUST(t->flush());
}

void listCollections(const QString& shared, const QStringList& names) {
  makeOld(shared, "database", {}, 0);
  std::unique_ptr<xbase::Table> t;
  MUST(xbase::Table::open((shared + "/database.dbf").toStdString(), xbase::OpenMode::Exclusive, &t));
  for (const QString& n : names) {
    MUST(t->appendBlank());
    MUST(t->replace("database", n.toStdString()));
  }
  MUST(t->flush());
}

// Every file under `root` with its hash.
QMap<QString, QByteArray> hashes(const QString& root) {
  QMap<QString, QByteArray> m;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    m.insert(QDir(root).relativeFilePath(f), datatest::digest(f));
  }
  return m;
}

QStringList fieldNames(const QString& path) {
  auto t = datatest::open(path);
  QStringList l;
  if (t)
    for (const auto& f : t->fields()) l << QString::fromStdString(f.name).toLower();
  return l;
}

// Runs `procedure` by name twice: the first run must change files, the
// second none, and neither may report an error.
void runTwice(DataFolder& d, const char* procedure) {
  const auto before = hashes(d.data());
  QVERIFY(runProcedure(procedure));
  QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
  const auto once = hashes(d.data());
  QVERIFY(once != before);
  QVERIFY(runProcedure(procedure));
  QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
  QCOMPARE(hashes(d.data()), once);
}

}  // namespace

class DataUpgradesTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    data::registerUpgradeProcedures();
    setStatusTimeScale(0.01);
  }
  void init() { clearStatusLog(); }

  // Preferences of every listed collection gain img_loc; labels lacking
  // `type` gain the thirteen label columns in their order; a listed
  // collection without a folder is skipped without a message.
  void upto200AddsImageFolderAndLabelColumns() {
    DataFolder d;
    listCollections(d.path("sharedfiles"), {"COINS", "GONE"});
    makeOld(d.path("COINS"), "preferences", {"img_loc"});
    const QStringList labelCols{"type", "material", "date", "origin", "maker", "inscript", "title",
                                "subject", "desc", "features", "provenance", "condition", "measure"};
    makeOld(d.path("COINS"), "labels", labelCols);
    runTwice(d, "upto200");
    QVERIFY(fieldNames(d.path("COINS/preferences.dbf")).contains("img_loc"));
    const QStringList labels = fieldNames(d.path("COINS/labels.dbf"));
    QCOMPARE(labels.mid(labels.size() - labelCols.size()), labelCols);
    QCOMPARE(statusLog().last().text, QString("Upgrade Part 2 Finished...."));
    QCOMPARE(statusLog().last().seconds, 3.0);
  }

  // labels that have `type` but lack others are left as they are; labels
  // lacking `type` but holding another of the columns fail at that one and
  // still get the rest.
  void upto200PartialLabels() {
    DataFolder d;
    listCollections(d.path("sharedfiles"), {"A", "B"});
    makeOld(d.path("A"), "labels", {"material", "maker"});
    makeOld(d.path("B"), "labels", {"type", "material", "date", "origin", "inscript", "title",
                                   "subject", "desc", "features", "provenance", "condition",
                                   "measure"});  // keeps maker
    const QByteArray a = datatest::digest(d.path("A/labels.dbf"));
    runProcedure("upto200");
    QCOMPARE(datatest::digest(d.path("A/labels.dbf")), a);
    QCOMPARE(d.errors.size(), 1);
    QVERIFY2(d.errors[0].codeLine.contains("maker"), qPrintable(d.errorText()));
    const QStringList b = fieldNames(d.path("B/labels.dbf"));
    for (const char* f : {"type", "measure", "condition"}) QVERIFY2(b.contains(f), f);
    QCOMPARE(b.count("maker"), 1);
  }

  // The template and every listed collection: draft true and use_number false
  // in every row, id_own with its upper-case tag.
  void upto204AddsDraftNumberingAndOwnNumber() {
    DataFolder d;
    listCollections(d.path("sharedfiles"), {"COINS"});
    for (const char* folder : {"default", "COINS"}) {
      makeOld(d.path(folder), "preferences", {"draft", "use_number"}, 2);
      makeOld(d.path(folder), "object", {"id_own"}, 3);
    }
    runTwice(d, "upto204");
    for (const char* folder : {"default", "COINS"}) {
      auto prefs = datatest::open(d.path(QString(folder) + "/preferences.dbf"));
      QVERIFY(prefs);
      for (std::uint32_t r = 1; r <= 2; ++r) {
        MUST(prefs->go(r));
        QCOMPARE(prefs->getBool("draft"), true);
        QCOMPARE(prefs->getString("use_number"), std::string("F"));
      }
      auto object = datatest::open(d.path(QString(folder) + "/object.dbf"), xbase::OpenMode::Exclusive);
      QVERIFY(object && object->hasField("id_own"));
      MUST(object->go(2));
      MUST(object->replace("id_own", std::string("abc")));
      MUST(object->flush());
      MUST(object->setOrder("id_own"));
      QVERIFY(object->seek(std::string("ABC")));
      QCOMPARE(object->recno(), 2u);
    }
    QCOMPARE(statusLog().last().text, QString("Upgrade to version 2.0.4 finished...."));
  }

  // prof.update and company.multi, in the template and in sharedfiles; a
  // missing table is skipped.
  void upto207And301() {
    DataFolder d;
    makeOld(d.path("default"), "prof", {"update"});
    makeOld(d.path("sharedfiles"), "prof", {"update"});
    makeOld(d.path("sharedfiles"), "company", {"multi"});
    runTwice(d, "upto207");
    QVERIFY(fieldNames(d.path("default/prof.dbf")).contains("update"));
    QVERIFY(fieldNames(d.path("sharedfiles/prof.dbf")).contains("update"));
    QCOMPARE(statusLog().last().text, QString("Upgrade to version 2.0.7 finished...."));
    runTwice(d, "upto301");
    QVERIFY(fieldNames(d.path("sharedfiles/company.dbf")).contains("multi"));
    QCOMPARE(statusLog().last().text, QString("Upgrade to version 3.0.1 finished...."));
  }

  // A table held by someone else is reported and the next table is still upgraded.
  void upgradeGoesOnAfterAFailingTable() {
    DataFolder d;
    makeOld(d.path("default"), "prof", {"update"});
    makeOld(d.path("sharedfiles"), "prof", {"update"});
    auto held = datatest::open(d.path("default/prof.dbf"), xbase::OpenMode::Shared);
    QVERIFY(held);
    runProcedure("upto207");
    QCOMPARE(d.errors.size(), 1);
    QVERIFY(!fieldNames(d.path("default/prof.dbf")).contains("update"));
    QVERIFY(fieldNames(d.path("sharedfiles/prof.dbf")).contains("update"));
  }

  // The old location is copied collection by collection (one already there is
  // skipped), sharedfiles and default are copied, the old folder is moved aside.
  void upto206MovesTheOldDataFolder() {
    DataFolder d;
    QTemporaryDir common;
    const QString old = common.filePath("Vantora Software Group/lumivel");
    globals().setValue("_olddatafolder", old);
    globals().setValue("_olddatatop", common.path());
    listCollections(old + "/sharedfiles", {"COINS", "STAMPS"});
    makeOld(old + "/COINS", "object", {});
    makeOld(old + "/STAMPS", "object", {});
    makeOld(old + "/default", "preferences", {});
    QDir().mkpath(d.path("STAMPS"));  // copied before: left alone
    auto scripted = std::make_unique<ScriptedInteraction>();
    ScriptedInteraction* answers = scripted.get();
    answers->answerMessage(MsgAnswer::Ok);
    setInteraction(std::move(scripted));
    runProcedure("upto206");
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QVERIFY(QFileInfo::exists(d.path("COINS/object.dbf")));
    QVERIFY(QFileInfo::exists(d.path("COINS/object.cdx")));
    QVERIFY(!QFileInfo::exists(d.path("STAMPS/object.dbf")));
    QVERIFY(QFileInfo::exists(d.path("sharedfiles/database.dbf")));
    QVERIFY(QFileInfo::exists(d.path("default/preferences.dbf")));
    QVERIFY(QFileInfo(globals()._datatop + "/Vantora Software Inc/appraiser").isDir());
    QVERIFY(!QFileInfo::exists(old));
    QVERIFY(QFileInfo::exists(common.filePath("Vantora Software Group/lumivelold/COINS/object.dbf")));
    QCOMPARE(statusLog().first().text, QString("Updating COINS Collection........"));
    QCOMPARE(answers->asked(QuestionKind::Message).size(), 1);
    QCOMPARE(answers->asked(QuestionKind::Message)[0].title, QString("Upgrade to 2.0.6 Complete"));
    // A second run has no old folder left: the steps that need it are reported.
    answers->answerMessage(MsgAnswer::Ok);
    runProcedure("upto206");
    QVERIFY(!d.errors.isEmpty());
    QVERIFY(QFileInfo::exists(d.path("COINS/object.dbf")));
    setInteraction(nullptr);
  }
};

QTEST_MAIN(DataUpgradesTest)
#include "data_upgrades_test.moc"
