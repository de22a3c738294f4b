// The object form over a collection opened by the data layer (use / usemulti).
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "data/collection.h"
#include "data/tables.h"
#include "data/schema.h"
#include "objects/objectform.h"
#include "objects/objects_register.h"
#include "platform/globals.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "xbase/table.h"
#include "../status_check.h"

using namespace lumivel;

namespace {

// QVERIFY2 returns only from the function it stands in, so a failed status is recorded and ends
// check(), but the caller carries on with its next statement.
void check(const xbase::Status& s) { QVERIFY2(s.ok(), s.toString().c_str()); }

}  // namespace

// Saves a new object through the form, once over tables opened for one user and once over shared
// ones, then reads the result back from disk. init() builds the collection for each row in dir_,
// which lives as long as the test object, so both rows use the same folder.
class ObjectsDataTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    testing::installScript();
    setStatusTimeScale(0.001);
    registerObjectsScreens();
    QVERIFY(dir_.isValid());
    const QString shared = dir_.path() + "/sharedfiles";
    const QString coll = dir_.path() + "/Testing";
    QDir().mkpath(shared);
    QDir().mkpath(coll);
    // The schema decides the folder: tables whose home is Shared go to sharedfiles, the others to
    // the collection's own folder.
    for (const std::string& t : data::openCollectionTables()) {
      const data::TableSchema* s = data::schema(t);
      QVERIFY(s);
      const QString folder = s->home == data::Home::Shared ? shared : coll;
      check(data::createTable(t, folder.toStdString()));
    }
    // The table is opened exclusively and closed again when t goes out of scope, so that it is
    // free when the test opens the collection. The values f writes land in the blank record just
    // appended.
    auto fill = [](const QString& path, const std::function<void(xbase::Table&)>& f) {
      std::unique_ptr<xbase::Table> t;
      check(xbase::Table::open(path.toStdString(), xbase::OpenMode::Exclusive, &t));
      check(t->appendBlank());
      f(*t);
    };
    fill(coll + "/preferences.dbf", [](xbase::Table& t) {
      check(t.replace("nextserial", 500.0));
      check(t.replace("nextobjno", 20.0));
    });
    fill(coll + "/labels.dbf", [](xbase::Table&) {});
    fill(shared + "/company.dbf", [](xbase::Table& t) { check(t.replace("multi", false)); });
    fill(shared + "/category.dbf", [](xbase::Table& t) { check(t.replace("category", std::string("Silver"))); });
    fill(shared + "/location.dbf", [](xbase::Table& t) { check(t.replace("location", std::string("Hall"))); });
    // These two name the folder of the collection, the same parent and name that make up coll, and
    // must be set before the test opens it.
    globals()._datafolder = dir_.path();
    globals().global = "Testing";
  }
  // Runs after a failed row as well, so no table stays open for the next init(). On a passing row
  // it is the second closeAll().
  void cleanup() { data::closeAll(); }

  void addNewAndSave_data() {
    QTest::addColumn<bool>("shared");
    QTest::newRow("use") << false;
    QTest::newRow("usemulti") << true;
  }
  void addNewAndSave() {
    QFETCH(bool, shared);
    if (shared) data::usemulti();
    else data::use();
    xbase::Table* obj = data::area("object");
    QVERIFY(obj);
    QCOMPARE(obj->mode(), shared ? xbase::OpenMode::Shared : xbase::OpenMode::Exclusive);

    objects::ObjectForm form;
    form.show();
    QCOMPARE(form.windowTitle(), QString("Object Information for collection Testing"));
    form.commandButton("Add New")->click();
    QCOMPARE(obj->getNumber("serialno"), 500.0);
    QCOMPARE(obj->getNumber("id"), 20.0);
    QCOMPARE(QString::fromStdString(obj->trimmed("category")), QString("Silver"));
    QCOMPARE(QString::fromStdString(obj->trimmed("subcat")), QString());  // empty list
    QCOMPARE(QString::fromStdString(obj->trimmed("location")), QString("Hall"));
    // Only the shared row holds a record lock between Add New and Save; a table opened exclusively
    // has none.
    QCOMPARE(obj->isLocked(obj->recno()), shared);
    form.commandButton("Save")->click();
    QVERIFY(!obj->isLocked(obj->recno()));

    // What was saved is on disk for another reader.
    data::closeAll();
    std::unique_ptr<xbase::Table> again;
    check(xbase::Table::open((dir_.path() + "/Testing/object.dbf").toStdString(), xbase::OpenMode::ReadOnly, &again));
    QCOMPARE(again->liveCount(), 1u);
    std::unique_ptr<xbase::Table> prefs;
    check(xbase::Table::open((dir_.path() + "/Testing/preferences.dbf").toStdString(), xbase::OpenMode::ReadOnly, &prefs));
    MUST(prefs->goTop());
    // Add New took 500 and 20, so each counter on disk stands one higher.
    QCOMPARE(prefs->getNumber("nextserial"), 501.0);
    QCOMPARE(prefs->getNumber("nextobjno"), 21.0);
  }

 private:
  QTemporaryDir dir_;
};

QTEST_MAIN(ObjectsDataTest)
#include "objects_data_test.moc"
