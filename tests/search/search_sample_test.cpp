// The search and browse screens on the program's own Sample collection, as
// a user goes through them from the object form: every silver object worth
// more than 100, one of them opened in the form, a quick text search, the
// objects of one category saved as CSV.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "data/tables.h"
#include "objects/objectform.h"
#include "objects/objects_register.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "search/browse.h"
#include "search/gridmodel.h"
#include "search/objectsearch.h"
#include "search/quicksearch.h"
#include "search/search_register.h"
#include "search_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

using namespace lumivel;
using namespace lumivel::search;
using searchfixture::screenshot;

namespace {

// Runs the search and browse screens on a temporary copy of the installed tables, so the
// installation itself stays unchanged. One workspace is opened in initTestCase and shared by the
// tests, including the object table's order and position; tests that sort by category therefore
// set the order back to "id". Modal screens are worked by a lambda queued in the scripted
// interaction before the call that opens them. Results are checked against an independent reading:
// a walk of the table, its own index order, or Python's csv module.
void choose(QComboBox* c, const QString& text) {
  const int i = c->findText(text);
  QVERIFY2(i >= 0, qPrintable(text));
  c->setCurrentIndex(i);
  // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so it
  // is emitted here for the slots connected to it.
  emit c->activated(i);
}

}  // namespace

class SearchSampleTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    const QString install = QStringLiteral(LUMIVEL_BINARY_DIR) + "/installation/";
    // Tables from two folders end up side by side in one: the collection's own from "sample", the
    // category, subcategory and location lists from "default".
    for (const auto& [folder, tables] :
         {std::pair{"sample", QStringList{"object", "labels", "preferences"}},
          std::pair{"default", QStringList{"category", "scategory", "location"}}}) {
      for (const QString& t : tables)
        for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
          const QString from = install + folder + "/" + t + ext;
          // A table need not have a memo or an index file, so only files that exist are copied.
          // Opening the tables below is checked separately.
          if (QFile::exists(from)) QVERIFY(QFile::copy(from, dir_.path() + "/" + t + ext));
        }
    }
    ws_ = std::make_unique<xbase::Workspace>();
    // The last argument is the alias, the name by which area() finds the table afterwards.
    for (const char* t : {"category", "scategory", "location", "preferences", "labels", "object"})
      searchfixture::check(ws_->use(dir_.path().toStdString() + "/" + t + ".dbf", xbase::OpenMode::Exclusive, t));
    for (const char* t : {"category", "scategory"}) searchfixture::check(ws_->area(t)->setOrder("category"));
    searchfixture::check(ws_->area("location")->setOrder("location"));
    // The order the tests start from, and the one they restore after sorting by category.
    searchfixture::check(ws_->area("object")->setOrder("id"));
    searchfixture::check(ws_->area("object")->goTop());
    globals().workspace = ws_.get();
    registerObjectsScreens();
    registerSearchScreens();
    setStatusTimeScale(0.001);
  }
  void cleanupTestCase() {
    // The global is a plain pointer to the workspace ws_ owns, so it is cleared before the
    // workspace is destroyed.
    globals().workspace = nullptr;
    ws_.reset();
  }
  void init() { script_ = testing::installScript(); }

  void silverWorthMoreThan100() {
    // What the answer must be, from a walk of the table.
    xbase::Table* object = ws_->area("object");
    std::vector<int> expected;
    // Applies both conditions by hand, without the search code, so the two results are
    // independent. Returning true carries the walk on to the next record.
    searchfixture::check(data::forEachRecord(object, [&](xbase::Table& t) {
      if (QString::fromStdString(t.getMemo("material")).contains("silver", Qt::CaseInsensitive) &&
          t.getNumber("value") > 100)
        expected.push_back(int(t.getNumber("serialno")));
      return true;
    }));
    // The search returns its rows in an order of its own, so both lists are sorted and only their
    // contents are compared.
    std::sort(expected.begin(), expected.end());
    // The dialog below takes the second result, so there must be at least two.
    QVERIFY(expected.size() >= 2);
    // Gives the form a known starting record, wherever the walk left the table.
    searchfixture::check(object->goTop());

    objects::ObjectForm form;
    form.show();
    int chosen = 0;
    // Runs while the click on the form's Search button is still waiting for the dialog. The
    // variables captured by reference live until that click has returned.
    script_->answerModal([&](QDialog* dlg) {
      auto* d = qobject_cast<ObjectSearchDialog*>(dlg);
      QVERIFY(d);
      choose(d->fieldList(1), "Material");
      d->textValue(1)->setText("silver");
      // Condition rows count from 1, and row 2 takes part only once its ignore box is cleared. The
      // join is left at its preset, which has to act as AND for the result to equal the walk.
      d->ignoreBox(2)->setChecked(false);
      choose(d->fieldList(2), "Value");
      choose(d->operatorList(2), ">");
      d->amountValue(2)->setValue(100);
      QVERIFY(testing::clickButton(d, "Search"));
      QTRY_VERIFY(d->inResultsStage());
      std::vector<int> got = searchfixture::serials(d->results());
      std::sort(got.begin(), got.end());
      QCOMPARE(got, expected);
      // Moves from the first result to the second. Results count from 0, so that is serialno(1),
      // the object the form must show after Close.
      d->stepDown();
      screenshot(d, "sample_search_results");
      chosen = d->results()->serialno(1);
      QVERIFY(testing::clickButton(d, "Close"));
    });
    form.pageButton("Search")->click();
    QCOMPARE(int(object->getNumber("serialno")), chosen);
    screenshot(&form, "sample_object_form_after_search");
  }

  // The order chosen by a heading of Browse Objects stays for the object
  // form's paging, also across a search.
  void browseOrderOutlivesASearch() {
    xbase::Table* object = ws_->area("object");
    {
      // The block destroys the screen before the order is checked, so the order has to outlast the
      // screen that set it.
      BrowseObjectsScreen grid;
      grid.headingClicked(1);
      grid.closeScreen();
    }
    QCOMPARE(object->order(), std::string("CATEGORY"));
    std::unique_ptr<SearchResult> results;
    // Searches twice, first by calling runSearch directly and then through the dialog, because
    // either could leave the table in another order.
    QVERIFY(runSearch(Query{{{"all", "Contains", "silver", 0}}, {}}, &results).ok());
    QCOMPARE(object->order(), std::string("CATEGORY"));
    ObjectSearchDialog d;
    d.show();
    d.textValue(1)->setText("silver");
    d.search();
    QTRY_VERIFY(d.inResultsStage());
    d.closeScreen();
    QCOMPARE(object->order(), std::string("CATEGORY"));
    searchfixture::check(object->setOrder("id"));
  }

  // Back in the object form after sorting Browse Objects by category, Next
  // follows the category order.
  void formPagesInTheGridsOrder() {
    xbase::Table* object = ws_->area("object");
    objects::ObjectForm form;
    form.show();
    form.activateWindow();
    // Activates the windows explicitly, so that form and grid lose and regain activation as they
    // do when a user moves between them.
    QApplication::setActiveWindow(&form);
    auto* grid = new BrowseObjectsScreen;
    grid->show();
    grid->activateWindow();
    QApplication::setActiveWindow(grid);
    grid->grid()->setFocus();
    QCoreApplication::processEvents();
    grid->headingClicked(1);
    grid->grid()->setCurrentIndex(grid->model()->index(0, 1));
    // Choosing row 0 puts the object table on the first record in category order; its id is the
    // reference for the checks below.
    const int first = int(object->getNumber("id"));
    grid->closeScreen();
    delete grid;
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    form.commandButton("Next")->setFocus();
    QCoreApplication::processEvents();
    QCOMPARE(object->order(), std::string("CATEGORY"));
    // Going to the top must reach the same object again, and it sets the record from which Next
    // starts.
    searchfixture::check(object->goTop());
    QCOMPARE(int(object->getNumber("id")), first);
    form.commandButton("Next")->click();
    // Undoes the step in category order. If Next had followed another order, stepping back would
    // generally not end on the first object.
    searchfixture::check(object->skip(-1));
    QCOMPARE(int(object->getNumber("id")), first);  // Next went one step in category order
    searchfixture::check(object->setOrder("id"));
  }

  void quickSearch() {
    script_->answerModal([](QDialog* dlg) {
      auto* d = qobject_cast<QuickSearchDialog*>(dlg);
      QVERIFY(d);
      d->textBox()->setText("silver");
      QVERIFY(testing::clickButton(d, "Search"));
      QTRY_VERIFY(!d->searching());
      QVERIFY(d->resultsShown());
      QVERIFY(d->model()->rowCount() >= 2);
      screenshot(d, "sample_quick_search");
      d->closeScreen();
    });
    // Returns after the lambda has closed the dialog, so the checks inside it have already run by
    // then.
    QVERIFY(runProcedure("search"));
  }

  void browseByCategoryAndSave() {
    QTemporaryDir out;
    const QString csv = out.path() + "/silver.csv";
    int rows = 0;
    script_->answerModal([&](QDialog* dlg) {
      auto* d = qobject_cast<BrowseByCategoryDialog*>(dlg);
      QVERIFY(d);
      const auto found = d->categories()->findItems("Silver", Qt::MatchExactly);
      QCOMPARE(found.size(), 1);
      d->chooseCategory(d->categories()->row(found[0]));
      // Kept outside the lambda, since the file is compared with it only after the dialog is gone.
      rows = d->model()->rowCount();
      QVERIFY(rows > 0);
      screenshot(d, "sample_browse_by_category");
      // Has to be queued before saveCsv, which asks for the file name.
      script_->answerFile(csv);
      d->saveCsv();
      d->closeScreen();
    });
    openScreen("gridform3");
    QProcess p;
    // Python acts as an independent reader: utf-8-sig drops the byte order mark, and newline=''
    // leaves line breaks inside quoted cells to the csv module. The rows come back as JSON on
    // standard output.
    p.start("python3", {"-c",
                        "import csv, json, sys\n"
                        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                        "    print(json.dumps(list(csv.reader(f))))\n",
                        csv});
    QVERIFY(p.waitForFinished(30000));
    const QJsonArray read = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    // One row more than the grid, for the headings. The loop below therefore starts at 1 and finds
    // the category in column 1.
    QCOMPARE(read.size(), rows + 1);
    QCOMPARE(read[0].toArray().size(), 25);
    for (int r = 1; r < read.size(); ++r) QCOMPARE(read[r].toArray()[1].toString(), QString("Silver"));
    BrowseObjectsScreen grid;
    grid.resize(1100, 500);
    grid.show();
    // Lets the screen lay itself out and paint before the picture is taken.
    QCoreApplication::processEvents();
    screenshot(&grid, "sample_browse_objects");
  }

 private:
  // Declared before the workspace and so destroyed after it: the folder is removed only when no
  // table in it is open.
  QTemporaryDir dir_;
  std::unique_ptr<xbase::Workspace> ws_;
  ScriptedInteraction* script_ = nullptr;
};

QTEST_MAIN(SearchSampleTest)
#include "search_sample_test.moc"
