// The main menu, the tool bar, the hot keys, edtshort and wh_coll.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolButton>

#include "platform/edtshort.h"
#include "app/menu/mainmenu.h"
#include "app/menu/menu_register.h"
#include "app/menu/toolbar.h"
#include "app/menu/whcoll.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/shell.h"
#include "platform/testing.h"

using namespace lumivel;

namespace {

QMenu* pad(QMenuBar* bar, const QString& text) {
  for (QAction* a : bar->actions())
    if (a->text() == text) return a->menu();
  return nullptr;
}

QAction* entry(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (QString(a->text()).remove('&') == text) return a;
  return nullptr;
}

QStringList entryTexts(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << (a->isSeparator() ? QString("-") : a->text());
  return out;
}

}  // namespace

class MenuTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { script_ = testing::installScript(); }

  void padsWithKeysAndMessages_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("File") << "File" << "Opens the File Menu";
    QTest::newRow("Edit") << "&Edit" << "Opens the Edit Menu";
    QTest::newRow("Reports") << "&Reports" << "Opens the Reports Menu";
    QTest::newRow("Collections") << "&Collections" << "Opens the Collections Menu";
    QTest::newRow("Setup") << "&Setup" << "Opens the Setup Menu";
    QTest::newRow("Utilities") << "&Utilities" << "";
    QTest::newRow("View") << "&View" << "Opens the View Menu";
    QTest::newRow("Help") << "&Help" << "Opens the Help Menu";
  }
  void padsWithKeysAndMessages() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    QMainWindow w;
    QMenuBar* bar = mainmenu(&w);
    QCOMPARE(bar->actions().size(), 8);
    QMenu* m = pad(bar, text);
    QVERIFY(m);
    QCOMPARE(m->menuAction()->statusTip(), message);
  }

  void entriesInOrder_data() {
    QTest::addColumn<QString>("padText");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("File") << "File"
                          << QStringList{"Object Information", "Object Image Manager",
                                         "Browse Objects by Category", "Expense Entry", "-",
                                         "Import Objects from CSV\u2026", "Export Objects to CSV\u2026", "-",
                                         "Backup Current Collection", "Restore Collection from Backup\u2026", "-",
                                         "Exit Vantora"};
    QTest::newRow("Edit") << "&Edit"
                          << QStringList{"&Undo", "&Redo", "-", "Cu&t", "&Copy", "&Paste", "&Select All"};
    QTest::newRow("Reports")
        << "&Reports"
        << QStringList{"Detail Report", "Detail Report with Images",
                       "Detail Report for a Single Category",
                       "Detail Report for a Single Category with Images",
                       "Detail Report for a Single Location",
                       "Detail Report for a Single Location with Images", "Object Summary Report", "-",
                       "Expense Report", "Category List", "Subcategory List", "Location list", "-",
                       "Valuation History", "Insurance Inventory"};
    QTest::newRow("Collections") << "&Collections"
                                 << QStringList{"Create New Collection", "Open Existing Collection", "-",
                                                "Delete Existing Collection"};
    QTest::newRow("Setup") << "&Setup"
                           << QStringList{"Setup Your Information", "Setup Preferences", "-",
                                          "Setup Object Categories", "Setup Object Subcategories",
                                          "Setup Locations", "Change Field Labels", "-",
                                          "Setup Expense Categories", "Setup Expense Types", "-",
                                          "Printer Setup"};
    QTest::newRow("Utilities") << "&Utilities"
                               << QStringList{"Renumber Objects", "Change Collection Description",
                                              "Verify Collection",
                                              "Clone Open Collection to New Collection", "-",
                                              "Change Images Location",
                                              "Remove Word from Spell Check Dictionary",
                                              "Reindex Data Files", "Open Command Window"};
    QTest::newRow("View") << "&View" << QStringList{"Picture Gallery", "Collection Charts"};
    QTest::newRow("Help") << "&Help"
                          << QStringList{"Help", "Visit Vantora Web Site", "View Error Log",
                                         "Repair Collection List", "About Vantora"};
  }
  void entriesInOrder() {
    QFETCH(QString, padText);
    QFETCH(QStringList, entries);
    QMainWindow w;
    QMenu* m = pad(mainmenu(&w), padText);
    QVERIFY(m);
    QCOMPARE(entryTexts(m), entries);
  }

  void entryKeys_data() {
    QTest::addColumn<QString>("padText");
    QTest::addColumn<QString>("entryText");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Object Information") << "File" << "Object Information" << QKeySequence("Ctrl+O");
    QTest::newRow("Undo") << "&Edit" << "Undo" << QKeySequence("Ctrl+Z");
    QTest::newRow("Redo") << "&Edit" << "Redo" << QKeySequence("Ctrl+R");
    QTest::newRow("Cut") << "&Edit" << "Cut" << QKeySequence("Ctrl+X");
    QTest::newRow("Copy") << "&Edit" << "Copy" << QKeySequence("Ctrl+C");
    QTest::newRow("Paste") << "&Edit" << "Paste" << QKeySequence("Ctrl+V");
    QTest::newRow("Select All") << "&Edit" << "Select All" << QKeySequence("Ctrl+A");
    QTest::newRow("Help") << "&Help" << "Help" << QKeySequence("F1");
    QTest::newRow("no key") << "File" << "Expense Entry" << QKeySequence();
  }
  void entryKeys() {
    QFETCH(QString, padText);
    QFETCH(QString, entryText);
    QFETCH(QKeySequence, key);
    QMainWindow w;
    QAction* a = entry(pad(mainmenu(&w), padText), entryText);
    QVERIFY(a);
    QCOMPARE(a->shortcut(), key);
  }

  void entriesReachOnlyRegisteredTargets() {
    QMainWindow w;
    QMenuBar* bar = mainmenu(&w);
    QMenu* file = pad(bar, "File");
    QMenu* reports = pad(bar, "&Reports");
    QAction* manager = entry(file, "Object Image Manager");
    QAction* detail = entry(reports, "Detail Report");
    QVERIFY(!manager->isEnabled());
    QVERIFY(!detail->isEnabled());
    QVERIFY(entry(file, "Exit Vantora")->isEnabled());
    QVERIFY(entry(pad(bar, "&Setup"), "Printer Setup")->isEnabled());

    int opened = 0, ran = 0;
    registerScreen("imagemanager", [&] {
      ++opened;
      return nullptr;
    });
    registerProcedure("detail3", [&] { ++ran; });
    updateMenuStates(bar);  // what opening a pad does
    QVERIFY(manager->isEnabled());
    QVERIFY(detail->isEnabled());
    manager->trigger();
    manager->trigger();  // a second choice opens a second copy
    detail->trigger();
    QCOMPARE(opened, 2);
    QCOMPARE(ran, 1);
  }

  void editEntriesActOnTheFocusedControl() {
    QMainWindow w;
    QMenuBar* bar = mainmenu(&w);
    auto* line = new QLineEdit("hello world", &w);
    w.setCentralWidget(line);
    w.show();
    QApplication::setActiveWindow(&w);
    line->setFocus();
    QCOMPARE(QApplication::focusWidget(), line);
    QMenu* edit = pad(bar, "&Edit");
    entry(edit, "Select All")->trigger();
    QCOMPARE(line->selectedText(), QString("hello world"));
    entry(edit, "Cut")->trigger();
    QCOMPARE(line->text(), QString());
    entry(edit, "Undo")->trigger();
    QCOMPARE(line->text(), QString("hello world"));
  }

  void hotKeysF2AndCtrlF() {
    QMainWindow w;
    mainmenu(&w);
    registerMenuScreens();
    w.show();
    QApplication::setActiveWindow(&w);
    globals().global = "sample";
    script_->answerModal([](QDialog* d) {
      auto* wh = qobject_cast<CurrentCollectionDialog*>(d);
      QVERIFY(wh);
      QCOMPARE(wh->windowTitle(), QString("Current Active Collection"));
      QCOMPARE(wh->nameBox()->text(), QString("sample"));
      QVERIFY(wh->nameBox()->isReadOnly());
      // F2 inside the window opens no second one.
      QTest::keyClick(wh->nameBox(), Qt::Key_F2);
      QVERIFY(testing::clickButton(d, "Close"));
    });
    QTest::keyClick(&w, Qt::Key_F2);
    QCOMPARE(script_->asked(QuestionKind::Modal).size(), 1);

    // "Always": also while a modal screen is open.
    {
      QDialog modal(&w);
      modal.setModal(true);
      auto* field = new QLineEdit(&modal);
      modal.show();
      QApplication::setActiveWindow(&modal);
      field->setFocus();
      globals().global = "Coins";
      script_->answerModal([](QDialog* d) {
        auto* wh = qobject_cast<CurrentCollectionDialog*>(d);
        QVERIFY(wh);
        QCOMPARE(wh->nameBox()->text(), QString("Coins"));
        d->reject();
      });
      QTest::keyClick(field, Qt::Key_F2);
      QCOMPARE(script_->asked(QuestionKind::Modal).size(), 2);
    }

    QShortcut* ctrlF = w.findChild<QShortcut*>("padkey_File");
    QVERIFY(ctrlF);
    QCOMPARE(ctrlF->key(), QKeySequence("Ctrl+F"));
    // Opened by its key, the pad shows its message as a hover would.
    w.statusBar();
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QMenu* file = pad(w.menuBar(), "File");
    QTRY_VERIFY(file->isVisible());
    QCOMPARE(w.statusBar()->currentMessage(), QString("Opens the File Menu"));
    // The control the mouse leaves when the pop-up opens clears its own tip;
    // the pad's message stays while the pad is open.
    QStatusTipEvent leave{QString()};
    QCoreApplication::sendEvent(&w, &leave);
    QCOMPARE(w.statusBar()->currentMessage(), QString("Opens the File Menu"));
    file->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendEvent(&w, &leave);
    QCOMPARE(w.statusBar()->currentMessage(), QString());

    // Built a second time, the menu still has one Ctrl+F and one File pad.
    mainmenu(&w);
    QCOMPARE(w.findChildren<QShortcut*>("padkey_File").size(), 1);
    QCOMPARE(w.menuBar()->findChildren<QMenu*>(QRegularExpression("^pad_"), Qt::FindDirectChildrenOnly).size(), 8);
    QCOMPARE(w.menuBar()->actions().size(), 8);
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    file = pad(w.menuBar(), "File");
    QTRY_VERIFY(file->isVisible());
    file->close();
  }

  void visitWebSiteOpensTheMakersAddress() {
    QMainWindow w;
    QMenuBar* bar = mainmenu(&w);
    entry(pad(bar, "&Help"), "Visit Vantora Web Site")->trigger();
    const auto asked = script_->asked(QuestionKind::OpenUrl);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(QUrl(asked[0].text), QUrl(makerWebSite()));
  }

  void toolbarButtons() {
    ToolbarScreen t;
    QCOMPARE(t.windowTitle(), QString("Toolbar"));
    const QList<QPair<QString, QString>> expected{
        {"Add/Edit Objects", "Click here to add or edit objects"},
        {"Object Image Manager", "Click here to maintain the object images"},
        {"Open Collection", "Click here to select the collection to open"},
        {"Setup Preferences", "Click here to set report preferences"},
        {"Send to Appraiser", ""},
        {"Open Online Help", "Click here to open online help"},
        {"Close Vantora", "Click here to close Vantora"}};
    QCOMPARE(t.buttons().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
      QCOMPARE(t.buttons()[i]->text(), expected[i].first);
      QCOMPARE(t.buttons()[i]->toolTip(), expected[i].second);
      // The program's own pictures are drawn, not blank placeholders.
      const QImage picture = t.buttons()[i]->icon().pixmap(QSize(32, 32)).toImage();
      QVERIFY2(!picture.isNull(), qPrintable(expected[i].first));
      int painted = 0;
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) painted += qAlpha(picture.pixel(x, y)) > 128;
      QVERIFY2(painted > 200, qPrintable(expected[i].first));
    }
    QVERIFY(!t.button("Send to Appraiser")->isEnabled());  // not registered
    int objects = 0;
    registerScreen("object", [&] {
      ++objects;
      return nullptr;
    });
    t.updateStates();
    QVERIFY(t.button("Add/Edit Objects")->isEnabled());
    t.button("Add/Edit Objects")->click();
    QCOMPARE(objects, 1);
  }

  void editShortcutMenu() {
    QLineEdit line("abc def");
    QMenu* m = buildEditShortcutMenu(&line);
    QCOMPARE(entryTexts(m), (QStringList{"Undo", "Redo", "Font...", "-", "Cut", "Copy", "Paste",
                                         "Clear", "Select All"}));
    QCOMPARE(entry(m, "Cut")->statusTip(), QString("Removes the selection and places it onto the Clipboard"));
    QCOMPARE(entry(m, "Clear")->statusTip(),
             QString("Removes the selection and does not place it onto the Clipboard"));
    QCOMPARE(entry(m, "Redo")->shortcut(), QKeySequence("Ctrl+R"));

    // The menu is a window of its own: the messages of hovered entries
    // still reach the main window's status bar.
    QMainWindow w;
    setScreenHost(&w, nullptr);
    w.statusBar();
    entry(m, "Cut")->hover();
    QCOMPARE(w.statusBar()->currentMessage(), QString("Removes the selection and places it onto the Clipboard"));
    entry(m, "Paste")->hover();
    QCOMPARE(w.statusBar()->currentMessage(), QString("Pastes the contents of the Clipboard"));
    entry(m, "Select All")->hover();
    QCOMPARE(w.statusBar()->currentMessage(), QString());
    setScreenHost(nullptr, nullptr);

    QApplication::clipboard()->setText("keep");
    line.setSelection(0, 3);
    entry(m, "Clear")->trigger();
    QCOMPARE(line.text(), QString(" def"));
    QCOMPARE(QApplication::clipboard()->text(), QString("keep"));
    delete m;
  }

  void fontAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::newRow("bold italic") << "Serif,14,BI" << "Serif" << 14.0 << true << true;
    QTest::newRow("lower case") << "Serif,9,i" << "Serif" << 9.0 << false << true;
    QTest::newRow("normal") << "Sans,11,N" << "Sans" << 11.0 << false << false;
  }
  void fontAnswers() {
    QFETCH(QString, answer);
    QFETCH(QString, family);
    QFETCH(double, size);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QPlainTextEdit edit;
    QFont f = edit.font();
    f.setBold(!bold);
    edit.setFont(f);
    script_->answerFont(answer);
    QMenu* m = buildEditShortcutMenu(&edit);
    entry(m, "Font...")->trigger();
    delete m;
    QCOMPARE(edit.font().family(), family);
    QCOMPARE(edit.font().pointSizeF(), size);
    QCOMPARE(edit.font().bold(), bold);
    QCOMPARE(edit.font().italic(), italic);
  }

  void cancelledFontChangesNothing() {
    QLineEdit line;
    const QFont before = line.font();
    script_->answerFont("");
    chooseControlFont(&line);
    QCOMPARE(line.font(), before);
    QCOMPARE(script_->asked(QuestionKind::Font).size(), 1);
  }

 private:
  ScriptedInteraction* script_ = nullptr;
};

QTEST_MAIN(MenuTest)
#include "menu_test.moc"
