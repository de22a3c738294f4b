// The quick text search and saving its grid as CSV (read back by Python's
// csv module).
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "platform/dbftext.h"
#include "platform/help.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "search/gridmodel.h"
#include "search/quicksearch.h"
#include "search/search_register.h"
#include "search_fixture.h"

using namespace lumivel;
using namespace lumivel::search;
using searchfixture::Collection;
using searchfixture::screenshot;
using searchfixture::Obj;

namespace {

// Drives QuickSearchDialog over small collections that each test builds for itself, and checks the
// objects found, the grid, the serialno handed over in globals()._sn and the saved CSV. The helper
// runSearch types a text, presses Search and waits for the end of the search; serialsShown then
// turns the grid rows into serial numbers through the results table. The scripted interaction
// answers choosers, messages and modal dialogs, so an answer has to be queued before the call that
// opens one.
std::vector<int> serialsShown(QuickSearchDialog& d) {
  std::vector<int> out;
  // Without a model there are no rows, so a search that found nothing compares equal to an empty
  // list.
  if (!d.model()) return out;
  for (int r = 0; r < d.model()->rowCount(); ++r) {
    xbase::Table* t = d.results()->table();
    // getNumber reads the current record, so the table has to move to the row's record first. The
    // numbers come out in grid order.
    searchfixture::check(t->go(d.model()->recnoAt(r)));
    out.push_back(int(t->getNumber("serialno")));
  }
  return out;
}

void runSearch(QuickSearchDialog& d, const QString& typed) {
  d.textBox()->setText(typed);
  testing::clickButton(&d, "Search");
  // The search may still be running when the click returns. QTRY_VERIFY keeps processing events
  // until it ends, so callers can read the model straight away.
  QTRY_VERIFY(!d.searching());
}

}  // namespace

class SearchQuickTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this before each test function and each data row, so log entries, queued answers
  // and _sn do not carry over.
  void init() {
    script_ = testing::installScript();
    clearStatusLog();
    // Shortens only the real waiting time: the log still holds the nominal seconds, which
    // whatIsFound compares with 3.0.
    setStatusTimeScale(0.001);
    globals()._sn = 0;
  }

  void whatIsFound_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::vector<int>>("expected");
    QTest::newRow("anywhere, any case") << "ink" << std::vector<int>{1};
    QTest::newRow("flex fields too") << "ZEBRA" << std::vector<int>{2};
    QTest::newRow("not category") << "Coins" << std::vector<int>{};
    QTest::newRow("not subcategory") << "Sterling" << std::vector<int>{};
    QTest::newRow("not location") << "Vault" << std::vector<int>{};
    QTest::newRow("empty") << "" << std::vector<int>{};
    QTest::newRow("blanks") << "    " << std::vector<int>{};
    // Only object 3 holds this text literally. Evaluated as an expression, .T. would be true for
    // objects 1 and 2 as well.
    QTest::newRow("quotes and operators") << "\" OR .T. OR \"" << std::vector<int>{3};
    QTest::newRow("shared word, not deleted") << "common" << std::vector<int>{1, 2, 3};
  }
  void whatIsFound() {
    QFETCH(QString, typed);
    QFETCH(std::vector<int>, expected);
    Collection c;
    c.add({{{"inscript", "Signed in Ink"}, {"category", "Coins"}, {"descriptio", "common"}}, {}});
    c.add({{{"flex8", "a zebra"}, {"subcat", "Sterling"}, {"type", "common"}}, {}});
    c.add({{{"title", "say \" OR .T. OR \" here"}, {"location", "Vault"}, {"origin", "common"}}, {}});
    // Deleted, yet it holds "common", "ink" and "zebra", so three of the data rows would list a 4
    // if deleted records were searched.
    c.add({{{"descriptio", "common ink zebra"}}, {}, true});
    QuickSearchDialog d;
    // isVisible is false for a child of a window that is not shown, so the heading check below
    // needs this.
    d.show();
    runSearch(d, typed);
    QCOMPARE(serialsShown(d), expected);
    QCOMPARE(d.resultsShown(), !expected.empty());
    QCOMPARE(d.heading(1)->isVisible(), !expected.empty());
    if (expected.empty()) {
      // Empty and all-blank input give the same single message as a text that matches nothing.
      QCOMPARE(statusLog().size(), 1);
      QCOMPARE(statusLog().first().text, QString("No Objects Found that Match........"));
      QCOMPARE(statusLog().first().seconds, 3.0);
      QCOMPARE(d.textBox()->text(), typed);  // kept for correction
    }
  }

  void gridAndHandOver() {
    Collection c;
    // The description is 7 + 60 = 67 characters long, so the grid has something to cut to 50.
    // Object 1 is worth 1234.5, shown as $1,234.50.
    for (int i = 1; i <= 4; ++i)
      c.add({{{"descriptio", "silver " + std::string(60, 'd')}, {"app_id", "Main"}, {"id_own", "OWN" + std::to_string(i)}},
             {{"value", 1234.5 * i}}});
    QuickSearchDialog d;
    d.show();
    QCOMPARE(d.windowTitle(), QString("Search"));
    QCOMPARE(d.property("helpContext").toInt(), 4700);
    runSearch(d, "SILVER");
    GridModel* m = d.model();
    QStringList headings;
    for (int col = 0; col < 10; ++col) headings << m->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(headings, (QStringList{"Collection ID", "Object ID", "Own Object ID", "value", "cost", "Category",
                                    "Subcategory", "Location", "Description (first 50 charcters)",
                                    "Type (first 50 charcters)"}));
    QCOMPARE(m->columnCount(), int(c.object()->fields().size()));
    QCOMPARE(m->index(0, 3).data().toString(), QString("$1,234.50"));
    QCOMPARE(m->index(0, 8).data().toString().size(), 50);
    QCOMPARE(d.grid()->currentIndex().row(), 0);
    // The first three columns stay in view when the grid scrolls sideways.
    for (int col = 0; col < m->columnCount(); ++col) QCOMPARE(d.frozenColumns()->isColumnHidden(col), col >= 3);
    // One selection model serves both views, so a row chosen in either is chosen in the other.
    QCOMPARE(d.frozenColumns()->selectionModel(), d.grid()->selectionModel());
    screenshot(&d, "quick_search");
    // Row 2 counts from 0 and is the third object added, hence the 3 expected in _sn after Close.
    d.grid()->setCurrentIndex(m->index(2, 0));
    QVERIFY(testing::clickButton(&d, "Close"));
    QCOMPARE(globals()._sn, 3);
  }

  void closeWithoutResultHandsOverZero() {
    Collection c;
    c.add({{{"descriptio", "silver"}}, {}});
    {
      QuickSearchDialog d;
      // A leftover value other than 0 shows that closing really writes the 0, here with no search
      // made at all.
      globals()._sn = 7;
      d.closeScreen();
      QCOMPARE(globals()._sn, 0);
    }
    QuickSearchDialog d;
    runSearch(d, "gold");
    // Set after the search without a match, so only closeScreen can account for the 0.
    globals()._sn = 7;
    d.closeScreen();
    QCOMPARE(globals()._sn, 0);
  }

  // Started by name: the chosen object becomes the current object.
  void procedureMakesTheChoiceCurrent() {
    Collection c;
    // Even i gives silver: serial numbers 1, 3 and 5. Grid row 1 is therefore object 3.
    for (int i = 0; i < 5; ++i) c.add({{{"material", i % 2 ? "brass" : "silver"}}, {}});
    registerSearchScreens();
    QVERIFY(hasProcedure("search"));
    // Queued first because runProcedure returns only once the modal dialog is closed, which the
    // lambda does itself.
    script_->answerModal([](QDialog* dlg) {
      auto* d = qobject_cast<QuickSearchDialog*>(dlg);
      QVERIFY(d);
      runSearch(*d, "silver");
      d->grid()->setCurrentIndex(d->model()->index(1, 0));  // serialno 3
      d->closeScreen();
    });
    QVERIFY(runProcedure("search"));
    QCOMPARE(int(c.object()->getNumber("serialno")), 3);
    // The dialog passes its choice through _sn. Afterwards the object table's position holds the
    // choice and _sn is back at 0.
    QCOMPARE(globals()._sn, 0);
  }

  // What a spreadsheet reads back: headings, commas, quotes, line breaks,
  // accents, whole long texts and plain amounts.
  void csvRoundTrip() {
    Collection c;
    const QString tricky = QString::fromUtf8("Café, \"the best\"\r\nsecond line; 5€ — ok");
    const QString longText = QString(300, 'x') + "END";
    // Replaces the caption of the category field, so the file must say "Kind" where the grid test
    // expects "Category".
    c.setLabel("cat", "Kind");
    c.add({{{"descriptio", toDbf(tricky)}, {"type", toDbf(longText)}, {"category", "Coins"}}, {{"value", 1234567.89}}});
    c.add({{{"descriptio", "plain piece"}, {"maker", toDbf(QString::fromUtf8("Zoë"))}}, {{"cost", 0.5}}});
    QuickSearchDialog d;
    // Both objects have an "e" in their description, so both reach the file.
    runSearch(d, "e");
    QCOMPARE(d.model()->rowCount(), 2);
    QTemporaryDir dir;
    const QString path = dir.path() + "/grid.csv";
    script_->answerFile(path);
    QVERIFY(testing::clickButton(&d, "Save as CSV..."));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding.
    QVERIFY(f.read(3) == QByteArray("\xEF\xBB\xBF"));
    const QList<QStringList> rows = searchfixture::readCsvWithPython(path);
    // Headings plus two objects. The line break inside the first description must stay within its
    // quoted cell and not start a fourth row.
    QCOMPARE(rows.size(), 3);
    const QStringList& head = rows[0];
    QCOMPARE(head.size(), d.model()->columnCount());
    // Headings are the field captions, the one the collection set included;
    // texts the grid cuts to 50 characters are saved whole.
    QCOMPARE(head.mid(0, 10), (QStringList{"Collection ID", "Object ID", "Own Object ID", "Value", "Cost", "Kind",
                                           "Subcategory", "Location", "Description", "Type"}));
    QVERIFY(head.contains("Maker") && head.contains("Picture 1") && head.contains("Flex Field 8"));
    // Finds the column by its heading; row 0 holds the headings, so objects start at 1. An unknown
    // heading gives index -1 and an empty text, which fails the comparisons below.
    auto cell = [&](int row, const QString& heading) { return rows[row].value(head.indexOf(heading)); };
    QCOMPARE(cell(1, "Description"), tricky);
    QCOMPARE(cell(1, "Type"), longText);
    QCOMPARE(cell(1, "Value"), QString("1234567.89"));
    QCOMPARE(cell(1, "Kind"), QString("Coins"));
    QCOMPARE(cell(2, "Maker"), QString::fromUtf8("Zoë"));
    QCOMPARE(cell(2, "Cost"), QString("0.50"));
    QCOMPARE(cell(2, "Object ID"), QString("2"));
    // A cancelled chooser writes nothing.
    script_->answerFile("");
    QVERIFY(testing::clickButton(&d, "Save as CSV..."));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"grid.csv"});
  }

  void csvUnwritableFolder() {
    Collection c;
    c.add({{{"descriptio", "silver"}}, {}});
    QuickSearchDialog d;
    runSearch(d, "silver");
    // The folder does not exist, so the file cannot be created. The click needs two answers, first
    // the chooser's path and then Ok for the error message.
    script_->answerFile("/no/such/folder/grid.csv");
    script_->answerMessage(MsgAnswer::Ok);
    QVERIFY(testing::clickButton(&d, "Save as CSV..."));
    QCOMPARE(script_->asked().last().title, QString("Save as CSV"));
    QVERIFY(script_->asked().last().text.contains("/no/such/folder/grid.csv"));
  }

 private:
  // Set again by init before each test; this class does not delete it.
  ScriptedInteraction* script_ = nullptr;
};

QTEST_MAIN(SearchQuickTest)
#include "search_quick_test.moc"
