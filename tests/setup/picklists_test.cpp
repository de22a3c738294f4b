// The pick-list screens `category`, `scategory`, `location`, their delete
// dialogs and printed lists, over real tables in a data folder of their own.

#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QPointer>
#include <QTableView>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QTest>

#include "data/collection.h"
#include "data/tables.h"
#include "data/schema.h"
#include "errors/errhand.h"
#include "platform/dbftext.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "setup/picklists.h"
#include "xbase/table.h"
#include "../status_check.h"
#include "../screenshot.h"

using namespace lumivel;
using namespace lumivel::setup;

namespace {

QStringList names(xbase::Table* t, const char* field) {
  QStringList out;
  const std::uint32_t here = t->recno();
  for (auto s = t->goTop(); s.ok() && !t->eof(); s = t->skip(1)) out << fromDbf(t->trimmed(field));
  MUST(t->go(here));
  return out;
}

// With LUMIVEL_SCREENSHOTS set, keeps a picture of `w` there for looking at.
void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name, {.show = true}); }

QStringList statusTexts() {
  QStringList out;
  for (const StatusNotice& n : statusLog()) out << QStringLiteral("%1 (%2 s)").arg(n.text).arg(n.seconds);
  return out;
}

}  // namespace

class PickListsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  ScriptedInteraction* script_ = nullptr;

  xbase::Table* table(const char* alias) { return data::area(alias); }

  // Fresh lists: category Ceramics, Glass, Glassware, Silver (name order).
  void fill(const char* alias, const char* nameField, const char* descField, const QStringList& entries) {
    const QString shared = dir_.filePath("sharedfiles");
    data::workspace().close(alias);
    QVERIFY(data::createTable(alias, shared.toStdString()).ok());
    QVERIFY(data::workspace().use((shared + "/" + alias + ".dbf").toStdString(), xbase::OpenMode::Exclusive, alias).ok());
    xbase::Table* t = table(alias);
    for (const QString& e : entries) {
      QVERIFY(t->appendBlank().ok());
      QVERIFY(t->replace(nameField, xbase::Value(toDbf(e))).ok());
      QVERIFY(t->replace(descField, xbase::Value(toDbf("About " + e))).ok());
    }
    const char* tag = QByteArray(alias) == "location" ? "location" : "category";
    QVERIFY(t->setOrder(tag).ok());
    QVERIFY(t->goTop().ok());
  }

 private slots:
  void initTestCase() {
    QDir(dir_.path()).mkpath("sharedfiles");
    globals().reset();
    globals()._datafolder = dir_.path();
    qputenv("LUMIVEL_REPORTS_DIR", LUMIVEL_SOURCE_DIR "/installation/reports");
    setStatusTimeScale(0.001);
  }

  void init() {
    script_ = testing::installScript();
    clearStatusLog();
    fill("category", "category", "cat_desc", {"Silver", "Glass", "Ceramics", "Glassware"});
    fill("scategory", "category", "cat_desc", {"Plates", "Cups"});
    fill("location", "location", "loc_desc", {"Shelf", "Attic"});
  }

  void cleanup() {
    QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n')));
    setInteraction(nullptr);
  }

  void texts_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("help");
    QTest::newRow("category") << "category" << "Setup Categories" << "Setup Categories" << "What are categories?";
    QTest::newRow("scategory") << "scategory" << "Setup Subcategories" << "Setup Subcategories" << "What are subcategories?";
    QTest::newRow("location") << "location" << "Setup Loations" << "Setup Locations" << "What are locations?";
  }

  void texts() {
    QFETCH(QString, screen);
    QFETCH(QString, caption);
    QFETCH(QString, title);
    QFETCH(QString, help);
    const PickList& l = screen == "category" ? categoryList() : screen == "scategory" ? subcategoryList() : locationList();
    PickListScreen s(l);
    QCOMPARE(s.windowTitle(), caption);
    QCOMPARE(s.findChild<QLabel*>("title")->text(), title);
    QCOMPARE(s.findChild<QLabel*>("helpLink")->text(), help);
    QCOMPARE(s.findChild<QLabel*>("helpLink")->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!(s.windowFlags() & Qt::WindowCloseButtonHint));
    QStringList buttons;
    for (auto* b : s.findChildren<QPushButton*>()) buttons << b->text();
    QCOMPARE(buttons, (QStringList{"Top", "Bottom", "Next", "Previous", "Add New", "Save", "Edit", "Delete",
                                   "Browse", "Close"}));
    QVERIFY(!s.button("Save")->isEnabled());
    QCOMPARE(s.nameEdit()->maxLength(), 40);
    keepShot(&s, screen);
    s.addNew();
    keepShot(&s, screen + "_add");
  }

  // The link opens the help at the screen's context; Escape presses
  // "Close" only while "Close" is enabled (never in the add state).
  void helpLinkAndEscape() {
    qputenv("LUMIVEL_INSTALL_DIR", LUMIVEL_SOURCE_DIR "/installation");
    QPointer<PickListScreen> s = new PickListScreen(subcategoryList());
    QTest::mouseClick(s->findChild<QLabel*>("helpLink"), Qt::LeftButton);
    QVERIFY(helpWindow());
    QVERIFY2(helpWindow()->source().toString().endsWith("subcategories.html"),
             qPrintable(helpWindow()->source().toString()));
    helpWindow()->window()->close();
    s->show();
    s->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s));
    s->addNew();
    QTest::keyClick(s->nameEdit(), Qt::Key_Escape);
    QVERIFY(s && s->isVisible() && s->adding());
    QTest::keyClicks(s->nameEdit(), "Saucers");
    s->save();
    QTest::keyClick(s->button("Add New"), Qt::Key_Escape);
    QTRY_VERIFY(!s);  // closed (and gone: the screen deletes itself)
    QCOMPARE(names(table("scategory"), "category"), (QStringList{"Cups", "Plates", "Saucers"}));
  }

  void navigationWraps() {
    PickListScreen s(categoryList());
    QCOMPARE(s.nameEdit()->text(), QString("Ceramics"));
    QCOMPARE(s.descriptionEdit()->toPlainText(), QString("About Ceramics"));
    s.previous();
    QCOMPARE(s.nameEdit()->text(), QString("Silver"));  // from the first to the last
    s.next();
    QCOMPARE(s.nameEdit()->text(), QString("Ceramics"));  // and back round
    s.bottom();
    s.previous();
    QCOMPARE(s.nameEdit()->text(), QString("Glassware"));
    s.top();
    s.next();
    QCOMPARE(s.nameEdit()->text(), QString("Glass"));
  }

  void addNew_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("new") << "Textiles" << "Category Added......... (1 s)";
    QTest::newRow("beginning of an existing one") << "Glas" << "Category Added......... (1 s)";
    QTest::newRow("longer than an existing one") << "Silverware" << "Category Added......... (1 s)";
    QTest::newRow("other case") << "gLASS" << "Category Already Exists!.... Try Again... (1 s)";
    QTest::newRow("blanks around") << "  Silver  " << "Category Already Exists!.... Try Again... (1 s)";
    QTest::newRow("empty") << "" << "Category Field is Empty!  Try Again... (2 s)";
    QTest::newRow("blanks only") << "    " << "Category Field is Empty!  Try Again... (2 s)";
    // What the tables' code page cannot hold is refused, never stored as "??".
    QTest::newRow("not in the code page") << "日本" << "These characters cannot be stored: 日本 (3 s)";
    QTest::newRow("partly in the code page") << "Vases 中国" << "These characters cannot be stored: 中国 (3 s)";
    QTest::newRow("accents of the code page") << "Porcelaine dorée" << "Category Added......... (1 s)";
  }

  void addNew() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    PickListScreen s(categoryList());
    s.addNew();
    QVERIFY(s.adding());
    for (auto* b : s.findChildren<QPushButton*>()) QCOMPARE(b->isEnabled(), b->text() == "Save");
    QVERIFY(s.nameEdit()->text().isEmpty());
    s.nameEdit()->insert(name);  // as typed (keyClicks knows ASCII only)
    s.descriptionEdit()->setPlainText("typed description");
    s.save();
    QCOMPARE(statusTexts(), QStringList{message});
    const bool added = message.contains("Added");
    QCOMPARE(s.adding(), !added);
    QStringList expected = {"Ceramics", "Glass", "Glassware", "Silver"};
    if (added) {
      expected << name;
      expected.sort();
      QCOMPARE(s.nameEdit()->text(), name);  // the new entry is current
      QCOMPARE(fromDbf(table("category")->trimmed("cat_desc")), QString("typed description"));
      QVERIFY(!s.button("Save")->isEnabled() && s.button("Close")->isEnabled());
    } else {
      QVERIFY(!s.button("Close")->isEnabled());  // no way out but a good Save
      QCOMPARE(s.nameEdit()->text(), name);      // kept for correcting
    }
    QCOMPARE(names(table("category"), "category"), expected);
  }

  // A table that refuses the new entry: the handler hears of it, and the
  // screen neither claims the entry was added nor keeps the user in the add
  // state.
  void failedAppendIsNotReportedAsAdded() {
    const QString dbf = dir_.filePath("sharedfiles/category.dbf");
    data::workspace().close("category");
    QVERIFY(data::workspace().use(dbf.toStdString(), xbase::OpenMode::ReadOnly, "category").ok());
    QVERIFY(table("category")->setOrder("category").ok());
    QVERIFY(table("category")->goTop().ok());
    QList<ErrorInfo> reported;
    ScopedErrorHandler handler([&](const ErrorInfo& e) { reported << e; });
    PickListScreen s(categoryList());
    s.addNew();
    QTest::keyClicks(s.nameEdit(), "Textiles");
    s.save();
    QVERIFY(!reported.isEmpty());
    QVERIFY(statusLog().isEmpty());
    QVERIFY(!s.adding() && s.button("Close")->isEnabled());
    QCOMPARE(names(table("category"), "category"), (QStringList{"Ceramics", "Glass", "Glassware", "Silver"}));
  }

  // A damaged list definition reaches the error handler with its file and
  // line, and no preview opens on an empty page.
  void damagedListDefinitionGoesToTheHandler() {
    QTemporaryDir defs;
    QFile f(defs.filePath("location.rpt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("report title=\"Location List\"\nband detail height=6\n  field x=0 y=0 w=50 h=5 = locaton\n");
    f.close();
    qputenv("LUMIVEL_REPORTS_DIR", defs.path().toUtf8());
    QList<ErrorInfo> reported;
    {
      ScopedErrorHandler handler([&](const ErrorInfo& e) { reported << e; });
      locationlist();
    }
    qputenv("LUMIVEL_REPORTS_DIR", LUMIVEL_SOURCE_DIR "/installation/reports");
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported[0].lineNo, 3);
    QCOMPARE(reported[0].program, QString("locationlist"));
    QVERIFY2(reported[0].message.contains(f.fileName()) && reported[0].message.contains("locaton"),
             qPrintable(reported[0].message));
    QVERIFY(script_->asked().isEmpty());
  }

  void descriptionStopsAtItsFieldWidth() {
    PickListScreen s(categoryList());
    s.descriptionEdit()->setPlainText(QString(80, 'x'));
    QCOMPARE(s.descriptionEdit()->toPlainText().size(), 60);  // cat_desc is C(60)
  }

  void subcategoryAddedMessageStaysTwoSeconds() {
    PickListScreen s(subcategoryList());
    s.addNew();
    QTest::keyClicks(s.nameEdit(), "Saucers");
    s.save();
    QCOMPARE(statusTexts(), QStringList{"SubCategory Added......... (2 s)"});
  }

  // Two screens on one list (F3 twice): each writes the entry it shows,
  // wherever the other one left the table's pointer.
  void twoScreensOnOneListEachWriteTheirOwnEntry() {
    QPointer<PickListScreen> first = new PickListScreen(categoryList());
    QPointer<PickListScreen> second = new PickListScreen(categoryList());
    QCOMPARE(second->nameEdit()->text(), QString("Ceramics"));
    first->next();
    QCOMPARE(first->nameEdit()->text(), QString("Glass"));
    second->nameEdit()->selectAll();
    QTest::keyClicks(second->nameEdit(), "Pottery");
    second->closeScreen();
    QCOMPARE(names(table("category"), "category"), (QStringList{"Glass", "Glassware", "Pottery", "Silver"}));
    first->next();  // from the entry it shows: Glassware
    QCOMPARE(first->nameEdit()->text(), QString("Glassware"));
    first->nameEdit()->selectAll();
    QTest::keyClicks(first->nameEdit(), "Crystal");
    first->closeScreen();
    QCOMPARE(names(table("category"), "category"), (QStringList{"Crystal", "Glass", "Pottery", "Silver"}));
    QTRY_VERIFY(!first && !second);
  }

  void editingWritesWhenFieldIsLeft() {
    PickListScreen s(categoryList());
    s.show();
    s.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s));
    s.next();  // Glass
    s.edit();
    QVERIFY(s.nameEdit()->hasFocus());
    s.nameEdit()->selectAll();
    QTest::keyClicks(s.nameEdit(), "Silver");  // a duplicate, but edits are not checked
    s.descriptionEdit()->setFocus();           // leaving the field writes it
    QCOMPARE(names(table("category"), "category"), (QStringList{"Ceramics", "Glassware", "Silver", "Silver"}));
    QVERIFY(statusLog().isEmpty());
  }

  void deleteKeepsANeighbourCurrent() {
    PickListScreen s(categoryList());
    s.next();  // Glass
    script_->answerModal([](QDialog* d) {
      QCOMPARE(d->objectName(), QString("delconfirm4"));
      QCOMPARE(d->windowTitle(), QString("Delete Category Confirmation"));
      keepShot(d, "delconfirm4");
      QVERIFY(testing::clickButton(d, "No"));
    });
    s.deleteEntry();
    QCOMPARE(names(table("category"), "category").size(), 4);
    script_->answerModal([](QDialog* d) { QVERIFY(testing::clickButton(d, "Yes-Delete It")); });
    s.deleteEntry();
    QCOMPARE(names(table("category"), "category"), (QStringList{"Ceramics", "Glassware", "Silver"}));
    QCOMPARE(s.nameEdit()->text(), QString("Glassware"));  // the following entry
    QCOMPARE(statusTexts(), QStringList{"Category Deleted....... (1 s)"});
    s.bottom();
    script_->answerModal([](QDialog* d) { QVERIFY(testing::clickButton(d, "Yes-Delete It")); });
    s.deleteEntry();
    QCOMPARE(s.nameEdit()->text(), QString("Glassware"));  // the new last entry

    // A deleted name can be added again.
    s.addNew();
    QTest::keyClicks(s.nameEdit(), "glass");
    s.save();
    QVERIFY(!s.adding());
    QCOMPARE(names(table("category"), "category"), (QStringList{"Ceramics", "Glassware", "glass"}));
  }

  void deletingTheOnlyEntryLeavesEmptyFields() {
    fill("location", "location", "loc_desc", {"Attic"});
    PickListScreen s(locationList());
    script_->answerModal([](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Delete Location Confirmation"));
      QVERIFY(testing::clickButton(d, "Yes-Delete It"));
    });
    s.deleteEntry();
    QVERIFY(s.nameEdit()->text().isEmpty() && s.descriptionEdit()->toPlainText().isEmpty());
    s.deleteEntry();  // nothing to delete: no dialog (the script has no answer queued)
    s.next();
    s.previous();
    QVERIFY(s.nameEdit()->text().isEmpty());
  }

  void browseShowsTheListReadOnly() {
    PickListScreen s(categoryList());
    s.next();
    script_->answerModal([](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Press ESC to close"));
      auto* view = d->findChild<QTableView*>();
      QVERIFY(view);
      QCOMPARE(view->model()->rowCount(), 4);
      QCOMPARE(view->model()->index(3, 0).data().toString(), QString("Silver"));
      QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
      // Readable headings, a Close button, the cursor on the entry the screen shows.
      QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QString("Category"));
      QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QString("Description"));
      QVERIFY(d->findChild<QPushButton*>("browseClose"));
      QCOMPARE(view->currentIndex().row(), 1);
      QCOMPARE(view->currentIndex().data().toString(), QString("Glass"));
      keepShot(d, "browse");
      QTest::keyClick(d, Qt::Key_Escape);
    });
    s.browse();
    QCOMPARE(s.nameEdit()->text(), QString("Glass"));
  }

  void printedListIsInNameOrderAndKeepsTheCurrentEntry() {
    MUST(table("category")->go(1));  // Silver
    MUST(table("category")->markDeleted());
    MUST(table("category")->go(4));  // Glassware stays current
    const QString pdf = dir_.filePath("categories.pdf");
    script_->answerModal([](QDialog* preview) {
      QCOMPARE(preview->windowTitle(), QString("Category List"));
      QVERIFY(testing::clickButton(preview, "Save as PDF..."));
      preview->reject();
    });
    script_->answerFile(pdf);
    categorylist();
    QCOMPARE(fromDbf(table("category")->trimmed("category")), QString("Glassware"));
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished(30000));
    QStringList lines;
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
      if (!l.simplified().isEmpty()) lines << l.simplified();
    const int first = lines.indexOf("Ceramics About Ceramics");
    QVERIFY2(first > 0, qPrintable(lines.join('|')));
    QCOMPARE(lines.mid(first, 4), (QStringList{"Ceramics About Ceramics", "Glass About Glass",
                                               "Glassware About Glassware", "3 categories"}));
  }
};

QTEST_MAIN(PickListsTest)
#include "picklists_test.moc"
