// The browse grids over a small collection: columns, sorting by heading,
// the category filter, cell edits and the current object.
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QTest>

#include "platform/dbftext.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "search/browse.h"
#include "search/csv.h"
#include "search/gridmodel.h"
#include "search_fixture.h"

using namespace lumivel;
using namespace lumivel::search;
using searchfixture::Collection;
using searchfixture::screenshot;
using searchfixture::Obj;

namespace {

QStringList column(GridModel* m, int c) {
  QStringList out;
  for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, c).data().toString();
  return out;
}

QStringList headings(GridModel* m) {
  QStringList out;
  for (int c = 0; c < m->columnCount(); ++c) out << m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  return out;
}

// Objects entered as: id 3 Coins, id 1 Art, id 4 Coins, id 2 Lost (no such category), id 5 Art (deleted), id 6 Art.
void fill(Collection& c) {
  const struct {
    double id;
    const char* category;
    const char* own;
    bool deleted;
  } rows[] = {{3, "Coins", "B-2", false}, {1, "Art", "A-9", false}, {4, "Coins", "a-1", false},
              {2, "Lost", "C-1", false},  {5, "Art", "Z", true},    {6, "Art", "A-10", false}};
  for (const auto& r : rows) {
    Obj o;
    o.text = {{"category", r.category}, {"id_own", r.own}, {"descriptio", std::string("Object ") + r.own}};
    o.number = {{"value", r.id * 100}};
    o.deleted = r.deleted;
    const std::uint32_t rec = c.add(o);
    searchfixture::check(c.object()->go(rec));
    searchfixture::check(c.object()->replace("id", r.id));
    searchfixture::check(c.object()->flush());
  }
  searchfixture::check(c.object()->goTop());
}

}  // namespace

class SearchBrowseTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    script_ = testing::installScript();
    clearStatusLog();
    setStatusTimeScale(0.001);
  }

  void browseObjectsColumnsAndRows() {
    Collection c;
    fill(c);
    c.setLabel("cat", "Kind");  // Browse Objects keeps its fixed headings
    BrowseObjectsScreen s;
    s.show();
    QCOMPARE(s.windowTitle(), QString("Browse Objects"));
    const QStringList h = headings(s.model());
    QCOMPARE(h.size(), 25);
    QCOMPARE(h.mid(0, 10), (QStringList{"Id", "Category", "Subcategory", "Description", "Value", "Type", "Origin",
                                        "Material", "Measurements", "Inscription"}));
    QCOMPARE(h.mid(17), (QStringList{"Flex1", "Flex2", "Flex3", "Flex4", "Flex5", "Flex6", "Flex7", "Flex8"}));
    // In the table's order (id), deleted objects hidden, unknown categories listed.
    QCOMPARE(column(s.model(), 0), (QStringList{"1", "2", "3", "4", "6"}));
    QCOMPARE(column(s.model(), 1), (QStringList{"Art", "Lost", "Coins", "Coins", "Art"}));
    QCOMPARE(s.model()->index(0, 4).data().toString(), QString("$100.00"));
    QCOMPARE(s.model()->index(0, 4).data(kCsvRole).toString(), QString("100.00"));
    // Editable where the grid says so.
    for (int col : {0, 5}) QVERIFY(!(s.model()->flags(s.model()->index(0, col)) & Qt::ItemIsEditable));
    for (int col : {1, 2, 3, 4, 6, 24}) QVERIFY(s.model()->flags(s.model()->index(0, col)) & Qt::ItemIsEditable);
    screenshot(&s, "browse_objects");
  }

  void browseReadsOnlyTheRowsInView() {
    Collection c;
    for (int i = 0; i < 3000; ++i) c.add({{{"category", "Art"}}, {}});
    BrowseObjectsScreen s;
    s.resize(800, 400);
    s.show();
    QCoreApplication::processEvents();
    QCOMPARE(s.model()->rowCount(), 3000);
    QVERIFY2(s.model()->rowsRead() < 100, qPrintable(QString::number(s.model()->rowsRead())));
    s.grid()->scrollToBottom();
    QCoreApplication::processEvents();
    QVERIFY(s.model()->rowsRead() < 200);
    QCOMPARE(s.model()->index(2999, 0).data().toString(), QString("3000"));
  }

  // The grid reads through a cursor of its own: the current object and its
  // change not yet written stay as they are, and the grid shows the change.
  void rowsAreReadBesideAnUnsavedChange() {
    Collection c;
    fill(c);
    searchfixture::check(c.object()->go(4));  // id 2
    searchfixture::check(c.object()->replace("descriptio", std::string("Still being typed")));
    BrowseObjectsScreen s;
    QCOMPARE(column(s.model(), 3),
             (QStringList{"Object A-9", "Still being typed", "Object B-2", "Object a-1", "Object A-10"}));
    QCOMPARE(s.model()->index(1, 3).data(Qt::EditRole).toString(), QString("Still being typed"));
    QCOMPARE(c.object()->recno(), 4u);
    c.object()->discard();  // still only in memory
    QCOMPARE(c.object()->getMemo("descriptio"), std::string("Object C-1"));
  }

  void sortingByHeading() {
    Collection c;
    fill(c);
    BrowseObjectsScreen s;
    s.show();
    // The grid's row is the current object.
    s.grid()->setCurrentIndex(s.model()->index(3, 2));  // id 4
    QCOMPARE(int(c.object()->getNumber("id")), 4);
    s.headingClicked(1);
    QCOMPARE(c.object()->order(), std::string("CATEGORY"));
    QCOMPARE(int(c.object()->getNumber("id")), 4);  // stays current
    QCOMPARE(column(s.model(), 0), (QStringList{"1", "6", "3", "4", "2"}));  // ties in order of entry
    QCOMPARE(s.grid()->currentIndex().row(), 3);
    // Other headings do nothing.
    s.headingClicked(3);
    QCOMPARE(c.object()->order(), std::string("CATEGORY"));
    // The order stays for the object form's paging after closing.
    s.closeScreen();
    QVERIFY(c.object()->skip(1).ok());
    QCOMPARE(int(c.object()->getNumber("id")), 2);
    BrowseObjectsScreen again;
    again.headingClicked(0);
    QCOMPARE(c.object()->order(), std::string("ID"));
    QCOMPARE(int(c.object()->getNumber("id")), 1);  // the first object becomes current
    QCOMPARE(column(again.model(), 0), (QStringList{"1", "2", "3", "4", "6"}));
  }

  void cellEditsWriteTheRecord() {
    Collection c;
    fill(c);
    BrowseObjectsScreen s;
    GridModel* m = s.model();
    QVERIFY(m->setData(m->index(1, 3), QString("Now a long\ndescription"), Qt::EditRole));
    QVERIFY(m->setData(m->index(1, 4), 55.25, Qt::EditRole));
    QCOMPARE(int(c.object()->getNumber("id")), 2);
    QCOMPARE(c.object()->getMemo("descriptio"), std::string("Now a long\ndescription"));
    QCOMPARE(c.object()->getNumber("value"), 55.25);
    QCOMPARE(m->index(1, 3).data().toString(), QString("Now a long description"));  // one line in its cell
    QCOMPARE(m->index(1, 3).data(Qt::EditRole).toString(), QString("Now a long\ndescription"));
    // What the table cannot hold is refused with a notice, the field kept.
    QVERIFY(!m->setData(m->index(1, 7), QString::fromUtf8("\u4e2d"), Qt::EditRole));
    QCOMPARE(c.object()->getMemo("material"), std::string());
    QCOMPARE(statusLog().size(), 1);
    // A category longer than its field is refused too.
    QVERIFY(!m->setData(m->index(1, 1), QString(41, 'x'), Qt::EditRole));
    QCOMPARE(c.object()->trimmed("category"), std::string("Lost"));
  }

  void redHeadingsVariant() {
    Collection c;
    BrowseObjectsScreen s(true);
    QCOMPARE(s.windowTitle(), QString("Browse Objects-Click on Red Column Headings to sort by that column"));
    QCOMPARE(s.model()->headerData(0, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    QVERIFY(!s.model()->headerData(3, Qt::Horizontal, Qt::ForegroundRole).isValid());
  }

  void byCategory() {
    Collection c({"Coins", "Art", "Empty"});
    fill(c);
    c.setLabel("cat", "  Kind ");
    c.setLabel("scat", "Sort");
    BrowseByCategoryDialog d;
    d.show();
    QCOMPARE(d.objectName(), QString("frmBrowseByCategory"));
    QCOMPARE(d.panelHeading()->text(), QString("Kind Click to View"));
    QStringList cats;
    for (int i = 0; i < d.categories()->count(); ++i) cats << d.categories()->item(i)->text();
    QCOMPARE(cats, (QStringList{"Art", "Coins", "Empty"}));
    QCOMPARE(headings(d.model()).mid(0, 4), (QStringList{"Id", "Kind", "Sort", "Description"}));
    QVERIFY(!(d.model()->flags(d.model()->index(0, 3)) & Qt::ItemIsEditable));
    // First category chosen; its objects in order of entry, the deleted one hidden.
    QCOMPARE(d.chosenCategory(), QString("Art"));
    QCOMPARE(column(d.model(), 0), (QStringList{"1", "6"}));
    QCOMPARE(int(c.object()->getNumber("id")), 1);
    screenshot(&d, "browse_by_category");
    d.chooseCategory(2);
    QCOMPARE(d.model()->rowCount(), 0);
    d.chooseCategory(1);
    QCOMPARE(column(d.model(), 0), (QStringList{"3", "4"}));
    // No category of the list shows the object of "Lost".
    // Changing the category in the grid moves the object out.
    d.grid()->setCurrentIndex(d.model()->index(0, 1));
    QVERIFY(d.model()->setData(d.model()->index(0, 1), QString("Art"), Qt::EditRole));
    QCOMPARE(column(d.model(), 0), QStringList{"4"});
    d.chooseCategory(0);
    QCOMPARE(column(d.model(), 0), (QStringList{"3", "1", "6"}));  // in order of entry
    // Closing orders the table by id again.
    QVERIFY(c.object()->setOrder("category").ok());
    d.closeScreen();
    QCOMPARE(c.object()->order(), std::string("ID"));
  }

  void byCategoryWithOwnNumbers() {
    Collection c({"Art", "Coins"}, true);
    fill(c);
    BrowseByCategoryDialog d;
    QCOMPARE(column(d.model(), 0), (QStringList{"A-9", "A-10"}));  // order of entry
    d.headingClicked(0);
    QCOMPARE(column(d.model(), 0), (QStringList{"A-10", "A-9"}));  // by the own number, as text
    QCOMPARE(c.object()->trimmed("id_own"), std::string("A-10"));  // the first becomes current
    d.headingClicked(1);
    QCOMPARE(column(d.model(), 0), (QStringList{"A-9", "A-10"}));
    d.chooseCategory(1);
    d.headingClicked(0);
    QCOMPARE(column(d.model(), 0), (QStringList{"a-1", "B-2"}));  // without regard to case
    d.closeScreen();
    QCOMPARE(c.object()->order(), std::string("ID_OWN"));
    // Browse Objects still shows and sorts by the automatic number.
    BrowseObjectsScreen s;
    s.headingClicked(0);
    QCOMPARE(column(s.model(), 0), (QStringList{"1", "2", "3", "4", "6"}));
  }

  // The amount column shows the largest amounts the field takes whole, on
  // both screens (the view's own measure of the widest cell shown).
  void valueColumnHoldsTheLargestAmount() {
    Collection c;
    c.add({{{"category", "Art"}, {"descriptio", "Largest"}}, {{"value", 999999999.99}}});
    c.add({{{"category", "Art"}, {"descriptio", "Lowest"}}, {{"value", -999999999.99}}});
    BrowseObjectsScreen s;
    s.show();
    QCOMPARE(s.model()->index(0, 4).data().toString(), QString("$999,999,999.99"));
    BrowseByCategoryDialog d;
    d.show();
    QCOMPARE(d.model()->rowCount(), 2);
    for (QTableView* grid : {s.grid(), d.grid()}) {
      QVERIFY2(grid->columnWidth(4) >= static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(4),
               qPrintable(QString("%1 < %2").arg(grid->columnWidth(4)).arg(static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(4))));
      QVERIFY(grid->columnWidth(0) >= grid->fontMetrics().horizontalAdvance("999999999"));
    }
    screenshot(&s, "browse_objects_largest");
  }

  // Browse by Category saves the same columns as it shows, headed by the
  // captions, with the texts it cuts to 25 characters saved whole.
  void byCategoryCsvHasWholeTextsAndCaptions() {
    Collection c;
    const QString longText = QString::fromUtf8("A description much longer than twenty-five characters, naïve");
    c.add({{{"category", "Art"}, {"descriptio", toDbf(longText)}, {"type", toDbf(longText)}}, {{"value", 12.5}}});
    c.setLabel("cat", "Kind");
    c.setLabel("type", "Style");
    BrowseByCategoryDialog d;
    QCOMPARE(d.model()->index(0, 3).data().toString(), longText.left(25));
    QTemporaryDir dir;
    script_->answerFile(dir.path() + "/art.csv");
    d.saveCsv();
    const QList<QStringList> rows = searchfixture::readCsvWithPython(dir.path() + "/art.csv");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].mid(0, 7),
             (QStringList{"Object ID", "Kind", "Subcategory", "Description", "Value", "Style", "Origin"}));
    QCOMPARE(rows[0].size(), 25);
    QCOMPARE(rows[1].mid(0, 6), (QStringList{"1", "Art", "", longText, "12.50", longText}));
  }

  // Texts a spreadsheet would run as formulas get an apostrophe before
  // them; reading them back takes it away again.
  void csvCellsAreNotFormulas() {
    const struct {
      const char* text;
      const char* written;
    } cases[] = {{"=1+1", "'=1+1"},   {"+SUM(A1:A9)", "'+SUM(A1:A9)"}, {"-2+3", "'-2+3"},
                 {"@cmd", "'@cmd"},   {"\tx", "'\tx"},                 {"\rx", "'\rx"},
                 {"'=x", "''=x"},     {"-12.50", "-12.50"},            {"plain = fine", "plain = fine"},
                 {"'quoted'", "'quoted'"}, {"", ""}};
    Collection c;
    for (const auto& k : cases) c.add({{{"category", "Art"}, {"descriptio", k.text}}, {}});
    BrowseObjectsScreen s;
    QTemporaryDir dir;
    script_->answerFile(dir.path() + "/all.csv");
    s.saveCsv();
    const QList<QStringList> rows = searchfixture::readCsvWithPython(dir.path() + "/all.csv");
    QCOMPARE(rows.size(), int(std::size(cases)) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      QCOMPARE(rows[int(i) + 1][3], QString(cases[i].written));
      QCOMPARE(csvUnprotect(rows[int(i) + 1][3]), QString(cases[i].text));
    }
  }

  // Enter in a long-text cell confirms it, as in every other cell; only
  // Shift+Enter starts a new line.
  void enterConfirmsALongTextCell() {
    Collection c;
    fill(c);
    BrowseObjectsScreen s;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    const QModelIndex cell = s.model()->index(0, 3);
    s.grid()->setCurrentIndex(cell);
    s.grid()->edit(cell);
    auto* box = s.grid()->findChild<QPlainTextEdit*>();
    QVERIFY(box && box->isVisible());
    box->selectAll();
    QTest::keyClicks(box, "=1+1");
    QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(box, "two");
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY(!s.grid()->findChild<QPlainTextEdit*>() || !s.grid()->findChild<QPlainTextEdit*>()->isVisible());
    QVERIFY(c.object()->go(2).ok());  // id 1
    QCOMPARE(c.object()->getMemo("descriptio"), std::string("=1+1\ntwo"));
    QTest::keyClick(s.grid(), Qt::Key_Down);
    QCOMPARE(s.grid()->currentIndex().row(), 1);  // the grid has the keys again
  }

  void prefixOfACategoryIsNotIt() {
    Collection c({"Art", "Artwork"});
    c.add({{{"category", "Artwork"}}, {}});
    c.add({{{"category", "Art"}}, {}});
    QCOMPARE(objectsOfCategory(c.object(), "Art"), std::vector<std::uint32_t>{2});
    QCOMPARE(objectsOfCategory(c.object(), "Artwork"), std::vector<std::uint32_t>{1});
  }

 private:
  ScriptedInteraction* script_ = nullptr;
};

QTEST_MAIN(SearchBrowseTest)
#include "search_browse_test.moc"
