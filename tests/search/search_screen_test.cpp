// The search screen over a small collection, headless: the field lists,
// the row rules, searching, paging through results and the hand-back.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "objects/images/picture_box.h"
#include "objects/objectform.h"
#include "objects/objects_register.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "search/objectsearch.h"
#include "search/search_register.h"
#include "search_fixture.h"
#include "../status_check.h"

using namespace lumivel;
using namespace lumivel::search;
using searchfixture::Collection;
using searchfixture::screenshot;
using searchfixture::Obj;

namespace {

QStringList items(QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}

void choose(QComboBox* c, const QString& text) {
  const int i = c->findText(text);
  QVERIFY2(i >= 0, qPrintable(text + " not in " + items(c).join(", ")));
  c->setCurrentIndex(i);
  emit c->activated(i);
}

QStringList statusTexts() {
  QStringList out;
  for (const auto& n : statusLog()) out << n.text;
  return out;
}

// Five silver objects worth more than 100 among others, entered out of id order.
void fillSample(Collection& c) {
  const struct {
    double id;
    const char* category;
    const char* material;
    double value;
  } rows[] = {{7, "Silverware", "Sterling silver", 250},  {2, "Coins", "Silver", 120},
              {9, "Coins", "Gold", 900},                   {4, "Art", "Silver leaf", 100},
              {5, "Silverware", "silver plate", 101},      {1, "Art", "Oil on canvas", 500},
              {3, "Coins", "SILVER", 1000},                {8, "Silverware", "silver", 150}};
  for (const auto& r : rows) {
    Obj o;
    o.text = {{"category", r.category}, {"material", r.material}, {"descriptio", "A fine piece"}};
    o.number = {{"value", r.value}};
    const std::uint32_t rec = c.add(o);
    xbase::Table* t = c.object();
    searchfixture::check(t->go(rec));
    searchfixture::check(t->replace("id", r.id));
    searchfixture::check(t->replace("serialno", 100 + r.id));
    searchfixture::check(t->flush());
  }
  searchfixture::check(c.object()->goTop());
}

// Material contains `typed` AND Value > 100, searched until the run ends.
void searchSilverOver100(ObjectSearchDialog& d, const QString& typed) {
  choose(d.fieldList(1), "Material");
  d.textValue(1)->setText(typed);
  d.ignoreBox(2)->setChecked(false);
  choose(d.fieldList(2), "Value");
  choose(d.operatorList(2), ">");
  d.amountValue(2)->setValue(100);
  QVERIFY(testing::clickButton(&d, "Search"));
  QTRY_VERIFY(!d.searching());
}

}  // namespace

class SearchScreenTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    script_ = testing::installScript();
    clearStatusLog();
    setStatusTimeScale(0.001);
    globals()._sn = 0;
  }

  void fieldListSortedByCaption() {
    Collection c;
    auto entries = createfieldcursor();
    QCOMPARE(int(entries.size()), 27);
    QCOMPARE(entries.front().caption, QString("All Text Fields"));
    QVERIFY(!entries.front().show);
    for (std::size_t i = 1; i < entries.size(); ++i)
      QVERIFY2(entries[i - 1].caption.compare(entries[i].caption, Qt::CaseInsensitive) <= 0,
               qPrintable(entries[i].caption));
    // A label that sorts first moves its field to the top, and row 1 starts on it.
    c.setLabel("flex3", "  Age of piece ");
    c.setLabel("desc", "Zzz");
    ObjectSearchDialog d;
    QCOMPARE(d.fieldList(1)->currentText(), QString("Age of piece"));
    QCOMPARE(d.fieldList(1)->currentData().toString(), QString("flex3"));
    QCOMPARE(d.fieldList(1)->count(), 27);
    QCOMPARE(items(d.fieldList(1)).last(), QString("Zzz"));
    QVERIFY(items(d.fieldList(1)).contains("Flex Field 1"));
    QVERIFY(items(d.fieldList(1)).contains("SubCategory"));
    QCOMPARE(d.windowTitle(), QString("Search for Objects"));
    QCOMPARE(d.objectName(), QString("frmSearchObject"));
  }

  void rowRules() {
    Collection c;
    ObjectSearchDialog d;
    d.show();
    // Opening: row 1 on "All Text Fields", rows 2-4 ignored, only row 2's box enabled... but
    // not while row 1 is on "All Text Fields".
    QCOMPARE(d.fieldList(1)->currentText(), QString("All Text Fields"));
    for (int r = 2; r <= 4; ++r) QVERIFY(d.ignoreBox(r)->isChecked());
    QVERIFY(!d.ignoreBox(2)->isEnabled());
    choose(d.fieldList(1), "Material");
    QVERIFY(d.ignoreBox(2)->isEnabled());
    QVERIFY(!d.ignoreBox(3)->isEnabled());
    // Taking row 2 into use: AND, first entry, "All Text Fields" gone from every list.
    d.ignoreBox(2)->setChecked(false);
    QVERIFY(d.rowInUse(2));
    QCOMPARE(d.joinList(2)->currentText(), QString("AND"));
    QCOMPARE(d.fieldList(2)->currentText(), QString("Category"));
    QVERIFY(d.ignoreBox(3)->isEnabled() && d.ignoreBox(3)->isChecked());
    for (int r = 1; r <= 4; ++r) QVERIFY(!items(d.fieldList(r)).contains("All Text Fields"));
    QCOMPARE(d.fieldList(1)->currentText(), QString("Material"));
    // Rows 3 and 4 in use, then ticking row 3 takes row 4 out too.
    choose(d.joinList(2), "OR");
    d.ignoreBox(3)->setChecked(false);
    choose(d.joinList(3), "OR");
    d.ignoreBox(4)->setChecked(false);
    QCOMPARE(int(d.query().rows.size()), 4);
    d.ignoreBox(3)->setChecked(true);
    QVERIFY(!d.rowInUse(3) && !d.rowInUse(4));
    QVERIFY(d.ignoreBox(4)->isChecked() && !d.ignoreBox(4)->isEnabled());
    QVERIFY(!d.fieldList(3)->isEnabled() && !d.joinList(4)->isEnabled());
    QCOMPARE(d.fieldList(4)->currentIndex(), -1);
    QCOMPARE(int(d.query().rows.size()), 2);
    QCOMPARE(d.query().joins, QStringList{"OR"});
    // Row 3 keeps the join last chosen for it; row 2 always starts on AND.
    d.ignoreBox(3)->setChecked(false);
    QCOMPARE(d.joinList(3)->currentText(), QString("OR"));
    d.ignoreBox(2)->setChecked(true);
    d.ignoreBox(2)->setChecked(false);
    QCOMPARE(d.joinList(2)->currentText(), QString("AND"));
    // Back to one row: "All Text Fields" is offered again.
    d.ignoreBox(2)->setChecked(true);
    QVERIFY(items(d.fieldList(1)).contains("All Text Fields"));
  }

  void amountAndTextFields() {
    Collection c;
    ObjectSearchDialog d;
    d.show();
    d.ignoreBox(2)->setEnabled(true);
    choose(d.fieldList(1), "Title");
    d.ignoreBox(2)->setChecked(false);
    for (int r : {1, 2}) {
      for (const char* amountField : {"Cost", "Value"}) {
        d.textValue(r)->setText("left over");
        choose(d.fieldList(r), amountField);
        QCOMPARE(items(d.operatorList(r)), (QStringList{"=", "<>", ">", "<"}));
        QCOMPARE(d.operatorList(r)->currentText(), QString("="));
        QCOMPARE(d.valueBox(r), static_cast<QWidget*>(d.amountValue(r)));
        QCOMPARE(d.amountValue(r)->value(), 0);
        d.amountValue(r)->setValue(1234567);
        QCOMPARE(d.amountValue(r)->text(), QString("$1,234,567"));
        choose(d.fieldList(r), "Maker");
        QCOMPARE(items(d.operatorList(r)), QStringList{"Contains"});
        QCOMPARE(d.valueBox(r), static_cast<QWidget*>(d.textValue(r)));
        QVERIFY(d.textValue(r)->text().isEmpty());
      }
    }
    QCOMPARE(d.textValue(1)->maxLength(), 50);
  }

  void searchPagesAndHandsBack() {
    Collection c;
    fillSample(c);
    ObjectSearchDialog d;
    d.show();
    searchSilverOver100(d, "  silver ");
    QVERIFY(d.inResultsStage());
    QCOMPARE(d.windowTitle(), QString("Search Results"));
    QTableView* list = d.resultsList();
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QString("Category"));
    QCOMPARE(list->model()->headerData(1, Qt::Horizontal).toString(), QString("ID"));
    QCOMPARE(list->model()->data(list->model()->index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    // Record order (every app_id is empty): ids 7, 2, 5, 3, 8; not 4 (exactly 100) nor 9 (gold).
    QStringList ids;
    for (int r = 0; r < list->model()->rowCount(); ++r) ids << list->model()->index(r, 1).data().toString();
    QCOMPARE(ids, (QStringList{"7", "2", "5", "3", "8"}));
    QCOMPARE(d.currentResult(), 0);
    QCOMPARE(static_cast<QLineEdit*>(d.detail("id"))->text(), QString("7"));
    QCOMPARE(static_cast<QLineEdit*>(d.detail("value"))->text(), QString("$250.00"));
    QCOMPARE(static_cast<QPlainTextEdit*>(d.detail("material"))->toPlainText(), QString("Sterling silver"));
    QCOMPARE(static_cast<QLineEdit*>(d.detail("category"))->text(), QString("Silverware"));
    QCOMPARE(d.idCaption()->text(), QString("Object ID:"));
    screenshot(&d, "search_results");
    // The ends of the list.
    d.stepUp();
    QCOMPARE(d.currentResult(), 0);
    QCOMPARE(statusTexts(), QStringList{"You are on the first object"});
    for (int i = 0; i < 6; ++i) d.stepDown();
    QCOMPARE(d.currentResult(), 4);
    QCOMPARE(statusTexts().last(), QString("You are on the last object..."));
    QCOMPARE(statusLog().last().seconds, 2.0);
    // Close on the fifth result: its serial number is handed back.
    QVERIFY(testing::clickButton(&d, "Close"));
    QCOMPARE(globals()._sn, 108);
    QVERIFY(!d.results());
  }

  // The found objects in the search's order (by app_id, record order
  // among equals) in the list, the detail panel, the CSV file of the found
  // set and the hand-back alike; a long description is saved whole.
  void foundSetInSearchOrderEverywhere() {
    Collection c;
    fillSample(c);
    xbase::Table* t = c.object();
    MUST(t->setOrder(""));
    const std::string longText = "Engraved " + std::string(300, 'x') + " end";
    const struct {
      std::uint32_t rec;
      const char* appId;
    } ids[] = {{1, "C"}, {2, "B"}, {5, "A"}, {8, "B"}};  // ids 7, 2, 5, 8; record 7 (id 3) keeps none
    for (const auto& r : ids) {
      MUST(t->go(r.rec));
      MUST(t->replace("app_id", std::string(r.appId)));
    }
    MUST(t->go(8));
    MUST(t->replace("descriptio", longText));
    MUST(t->flush());
    MUST(t->setOrder("id"));
    ObjectSearchDialog d;
    d.show();
    searchSilverOver100(d, "silver");
    QVERIFY(d.inResultsStage());
    const QStringList expected{"3", "5", "2", "8", "7"};
    QStringList listed;
    QAbstractItemModel* list = d.resultsList()->model();
    for (int r = 0; r < list->rowCount(); ++r) listed << list->index(r, 1).data().toString();
    QCOMPARE(listed, expected);
    d.setCurrentResult(3);
    QCOMPARE(static_cast<QLineEdit*>(d.detail("id"))->text(), QString("8"));
    QCOMPARE(static_cast<QPlainTextEdit*>(d.detail("descriptio"))->toPlainText(), QString::fromStdString(longText));

    QTemporaryDir dir;
    const QString path = dir.path() + "/found.csv";
    script_->answerFile(path);
    QVERIFY(testing::clickButton(&d, "Save as CSV..."));
    const QList<QStringList> rows = searchfixture::readCsvWithPython(path);
    QCOMPARE(rows.size(), 1 + expected.size());
    for (int r = 0; r < expected.size(); ++r) {
      QCOMPARE(rows[r + 1][1], expected[r]);  // Object ID
      QCOMPARE(rows[r + 1][0], QString(r == 0 ? "" : r == 1 ? "A" : r < 4 ? "B" : "C"));
    }
    QCOMPARE(rows[4][8], QString::fromStdString(longText));  // Description, whole
    // The table's pointer and order were not moved by any of it.
    QCOMPARE(c.object()->order(), std::string("ID"));
    QVERIFY(testing::clickButton(&d, "Close"));
    QCOMPARE(globals()._sn, 108);
  }

  void noResultsResets() {
    Collection c;
    fillSample(c);
    ObjectSearchDialog d;
    d.show();
    choose(d.fieldList(1), "Material");
    d.textValue(1)->setText("   ");  // an empty term matches nothing
    d.ignoreBox(2)->setChecked(false);
    script_->answerMessage(MsgAnswer::Ok);
    QVERIFY(testing::clickButton(&d, "Search"));
    QTRY_VERIFY(!d.searching());
    QCOMPARE(script_->asked().size(), 1);
    const auto& q = script_->asked().first();
    QCOMPARE(q.text, QString("No results match the search, please try again"));
    QCOMPARE(q.title, QString("No Search Results"));
    QCOMPARE(q.icon, MsgIcon::Exclamation);
    QCOMPARE(q.timeoutMs, 3000);
    QVERIFY(!d.inResultsStage());
    QVERIFY(!d.rowInUse(2));
    QCOMPARE(d.fieldList(1)->currentText(), QString("All Text Fields"));
    // Closing without a result hands over 0 and leaves object on its first record.
    MUST(c.object()->goBottom());
    d.closeScreen();
    QCOMPARE(globals()._sn, 0);
    QCOMPARE(int(c.object()->getNumber("id")), 1);
  }

  void hostileValueFromTheScreen() {
    Collection c;
    c.add({{{"title", "A \"quoted\" AND (bracketed) title"}}, {}});
    c.add({{{"title", "plain"}}, {}});
    ObjectSearchDialog d;
    d.show();
    choose(d.fieldList(1), "Title");
    d.textValue(1)->setText("\"quoted\" AND (");
    QVERIFY(testing::clickButton(&d, "Search"));
    QTRY_VERIFY(d.inResultsStage());
    QCOMPARE(d.resultsList()->model()->rowCount(), 1);
  }

  void previewAndLargerView() {
    Collection c;
    QTemporaryDir dir;
    const QString picture = dir.path() + "/cup.png";
    QImage img(80, 60, QImage::Format_RGB32);
    img.fill(Qt::red);
    QVERIFY(img.save(picture));
    c.add({{{"material", "silver"}, {"image1", " " + picture.toStdString() + " "}}, {}});
    c.add({{{"material", "silver"}}, {}});
    c.add({{{"material", "silver"}, {"image1", "/no/such/picture.png"}}, {}});
    ObjectSearchDialog d;
    d.show();
    choose(d.fieldList(1), "Material");
    d.textValue(1)->setText("silver");
    QVERIFY(testing::clickButton(&d, "Search"));
    QTRY_VERIFY(d.inResultsStage());
    QCOMPARE(d.preview()->picture(), picture);
    d.previewClicked();
    auto views = d.findChildren<ShowPictureWindow*>();
    QCOMPARE(views.size(), 1);
    QCOMPARE(views[0]->windowTitle(), QString("Show Picture-Click anywhere to close"));
    QCOMPARE(views[0]->minimumSize(), QSize(500, 350));
    QVERIFY(views[0]->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(views[0]->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(views[0]->isVisible());
    screenshot(views[0], "search_larger_view");
    QPointer<ShowPictureWindow> view = views[0];
    QTest::mouseClick(view->findChild<QLabel*>(), Qt::LeftButton);
    QTRY_VERIFY(!view);
    // Second result: no picture.
    d.stepDown();
    QVERIFY(d.preview()->picture().isEmpty());
    script_->answerMessage(MsgAnswer::Ok);
    d.previewClicked();
    QCOMPARE(script_->asked().last().text, QString("Sorry there is no image to preview.  Add an image first."));
    QCOMPARE(script_->asked().last().title, QString("No image to view"));
    // Third: a missing file shows blank.
    d.stepDown();
    QVERIFY(d.preview()->picture().isEmpty());
  }

  void itemCaptionFollowsPreference() {
    Collection c;
    c.setPreference("p_itm_obj", true);
    ObjectSearchDialog d;
    QCOMPARE(d.idCaption()->text(), QString("Item #:"));
  }

  // From the object form's "Search" button to the chosen object made current.
  void handBackToTheObjectForm() {
    Collection c;
    fillSample(c);
    registerObjectsScreens();
    registerSearchScreens();
    objects::ObjectForm form;
    form.show();
    QPushButton* button = form.pageButton("Search");
    QVERIFY(button && button->isEnabled());
    script_->answerModal([this](QDialog* dlg) {
      auto* d = qobject_cast<ObjectSearchDialog*>(dlg);
      QVERIFY(d);
      screenshot(d, "search_conditions");
      choose(d->fieldList(1), "Category");
      d->textValue(1)->setText("coins");
      QVERIFY(testing::clickButton(d, "Search"));
      QTRY_VERIFY(d->inResultsStage());
      d->stepDown();  // ids 2, 9, 3 in record order: the second is 9
      QVERIFY(testing::clickButton(d, "Close"));
    });
    button->click();
    QCOMPARE(int(c.object()->getNumber("serialno")), 109);
    QCOMPARE(globals()._sn, 0);
  }

 private:
  ScriptedInteraction* script_ = nullptr;
};

QTEST_MAIN(SearchScreenTest)
#include "search_screen_test.moc"
