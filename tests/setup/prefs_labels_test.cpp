// The preferences screen and the field labels screen over a small open
// collection, and what their values change on the object form.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <iostream>

#include "../status_check.h"
#include "../objects/objects_fixture.h"
#include "data/captions.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "objects/fields.h"
#include "objects/images/object_images.h"
#include "objects/objectform.h"
#include "objects/objectlistmodel.h"
#include "platform/dbftext.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/screenhost.h"
#include "platform/testing.h"
#include "setup/labels.h"
#include "setup/preferences.h"
#include "setup/setup_register.h"
#include "../screenshot.h"

using namespace lumivel;
using namespace lumivel::setup;

namespace {

// --hold <dbf>: locks record 1 of the table, says "locked", and keeps the
// lock until its standard input closes (another workstation).
int holdLock(const char* dbf) {
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(dbf, xbase::OpenMode::Shared, &t).ok()) return 2;
  if (!t->lockRecord(1, 5).ok()) return 3;
  std::cout << "locked" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  return 0;
}

void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name); }

template <class W>
void showActive(W* w) {
  w->show();
  w->activateWindow();
  QApplication::setActiveWindow(w);
}

// Types into `e` as the user does, then leaves it.
void typeAndLeave(QLineEdit* e, const QString& text) {
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, text);
  e->clearFocus();
  QCoreApplication::processEvents();
}

QString stored(xbase::Table* t, const char* field) {
  MUST(t->goTop());
  return data::fieldText(t, field);
}

QString memo(xbase::Table* t, const char* field) {
  MUST(t->goTop());
  QString out;
  if (!data::memoText(t, field, &out).ok()) return QStringLiteral("<unreadable>");
  return out;
}

QStringList statusTexts() {
  QStringList out;
  for (const StatusNotice& n : statusLog()) out << n.text;
  return out;
}

}  // namespace

class PrefsLabelsTest : public QObject {
  Q_OBJECT

  QTemporaryDir pictures_;
  QList<ErrorInfo> errors_;

 private slots:
  void initTestCase() {
    data::setLockRetryScale(0.01);
    globals()._picturesfolder = pictures_.path();
  }
  void init() {
    errors_.clear();
    setErrorHandler([this](const ErrorInfo& e) { errors_ << e; });
    testing::installScript();
  }
  void cleanup() { setErrorHandler({}); }

  // ---- Preferences

  void textsAreStoredOnLeavingWithinTheirLimits_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("limit");
    QTest::newRow("page header title") << "rep_title" << 50;
    QTest::newRow("summary title") << "sum_title" << 50;
    QTest::newRow("footer") << "footer" << 65;
  }
  void textsAreStoredOnLeavingWithinTheirLimits() {
    QFETCH(QString, field);
    QFETCH(int, limit);
    fixture::Collection c({.nextserial = 17, .nextobjno = 12});
    PreferencesDialog d;
    showActive(&d);
    QLineEdit* e = d.textField(qPrintable(field));
    QVERIFY(e);
    // One character past the limit is refused by the field itself.
    const QString typed = QString(limit, QLatin1Char('x')) + QLatin1Char('Y');
    e->setFocus();
    QTest::keyClicks(e, typed);
    QCOMPARE(e->text(), QString(limit, QLatin1Char('x')));
    QCOMPARE(stored(c.table("preferences"), qPrintable(field)), QString());
    e->clearFocus();
    QCoreApplication::processEvents();
    QCOMPARE(stored(c.table("preferences"), qPrintable(field)), QString(limit, QLatin1Char('x')));
    // The counters of the record are not the screen's to write.
    QCOMPARE(c.pref("nextserial"), 17.0);
    QCOMPARE(c.pref("nextobjno"), 12.0);
    QVERIFY(errors_.isEmpty());
  }

  void checkBoxesAreStoredWhenClicked() {
    fixture::Collection c;
    PreferencesDialog d;
    showActive(&d);
    keepShot(&d, "preferences");
    const char* fields[] = {"p_app_id", "p_app_nam", "p_app_comp", "p_app_ph", "p_app_fax", "p_app_mail",
                            "p_app_web", "p_newpage", "use_sub", "draft", "use_number"};
    xbase::Table* p = c.table("preferences");
    for (const char* f : fields) {
      QCheckBox* b = d.checkBox(f);
      QVERIFY2(b, f);
      QVERIFY2(!b->isChecked(), f);
      b->click();
      MUST(p->goTop());
      QVERIFY2(p->getBool(f), f);
    }
    d.checkBox("draft")->click();
    MUST(p->goTop());
    QVERIFY(!p->getBool("draft"));
    QVERIFY(p->getBool("use_sub"));
    // The screen shows what is stored when it opens again.
    PreferencesDialog again;
    QVERIFY(again.checkBox("use_number")->isChecked());
    QVERIFY(!again.checkBox("draft")->isChecked());
    QCOMPARE(again.checkBox("draft")->text(), QString("Do not  automatically renumber objects"));
  }

  void escapeAndEnterKeepWhatWasTyped() {
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
      fixture::Collection c;
      PreferencesDialog d;
      showActive(&d);
      QLineEdit* e = d.textField("footer");
      e->setFocus();
      QTest::keyClicks(e, "Thank you");
      QTest::keyClick(e, Qt::Key(key));
      QVERIFY(!d.isVisible());
      QCOMPARE(stored(c.table("preferences"), "footer"), QString("Thank you"));
    }
  }

  void setFolderStoresTheChoiceAndCancelMeansPictures() {
    fixture::Collection c;
    QTemporaryDir chosen;
    auto* s = testing::installScript();
    PreferencesDialog d;
    s->answerFolder(chosen.path());
    d.setFolderButton()->click();
    QCOMPARE(memo(c.table("preferences"), "img_loc"), chosen.path());
    QCOMPARE(d.imageFolderBox()->toPlainText(), chosen.path());
    QVERIFY(d.imageFolderBox()->isReadOnly());
    // The object form's picture dialog opens there.
    QCOMPARE(pictureDialogFolder(), chosen.path());
    // A collection that had a folder: cancelling replaces it by the user's
    // Pictures folder. The chooser started in the folder that was set.
    s->answerFolder(QString());
    d.setFolderButton()->click();
    QCOMPARE(memo(c.table("preferences"), "img_loc"), pictures_.path());
    QCOMPARE(d.imageFolderBox()->toPlainText(), pictures_.path());
    const QList<Question> asked = s->asked(QuestionKind::Folder);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].title, QString("Select Image Folder"));
    QCOMPARE(asked[1].text, chosen.path());
  }

  // Values another program stored: a folder that is gone, characters the
  // table cannot hold typed in, a footer wider than the screen allows.
  void badValuesAreShownSafely() {
    fixture::Collection c;
    xbase::Table* p = c.table("preferences");
    MUST(p->goTop());
    QVERIFY(p->replace("img_loc", std::string("/no/such/folder")).ok());
    QVERIFY(p->replace("rep_title", std::string("Old title")).ok());
    QVERIFY(p->flush().ok());
    auto* s = testing::installScript();
    clearStatusLog();
    PreferencesDialog d;
    QCOMPARE(d.imageFolderBox()->toPlainText(), QString("/no/such/folder"));
    // The chooser does not start in a folder that is gone.
    s->answerFolder(QString());
    d.setFolderButton()->click();
    QCOMPARE(s->asked(QuestionKind::Folder).value(0).text, pictures_.path());

    showActive(&d);
    QLineEdit* title = d.textField("rep_title");
    title->setFocus();
    title->selectAll();
    title->insert(QString::fromUtf8("Ω collection"));  // as typed (keyClicks knows only ASCII)
    title->clearFocus();
    QCoreApplication::processEvents();
    QCOMPARE(stored(p, "rep_title"), QString("Old title"));
    QCOMPARE(d.textField("rep_title")->text(), QString("Old title"));
    QVERIFY(statusTexts().join('\n').contains(QString::fromUtf8("cannot be stored: Ω")));
    QVERIFY(errors_.isEmpty());
  }

  void wideFooterOfAnotherProgramIsNotCutUnlessEdited() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    {
      std::vector<xbase::FieldDef> f = data::schema("preferences")->fields;
      for (auto& def : f)
        if (def.name == "footer") def.length = 90;
      QVERIFY(xbase::Table::create(folder + "preferences.dbf", f, {}).ok());
      std::unique_ptr<xbase::Table> t;
      QVERIFY(xbase::Table::open(folder + "preferences.dbf", xbase::OpenMode::Exclusive, &t).ok());
      QVERIFY(t->appendBlank().ok());
      QVERIFY(t->replace("footer", std::string(80, 'f')).ok());
    }
    xbase::Workspace ws;
    QVERIFY(ws.use(folder + "preferences.dbf", xbase::OpenMode::Exclusive, "preferences").ok());
    globals().workspace = &ws;
    {
      PreferencesDialog d;
      QCOMPARE(d.textField("footer")->maxLength(), 65);
      QCOMPARE(d.textField("footer")->text(), QString(65, 'f'));
      d.accept();
    }
    QCOMPARE(stored(ws.area("preferences"), "footer"), QString(80, 'f'));
    globals().workspace = nullptr;
  }

  // Another workstation holds the preferences record: the write waits the
  // retry time, fails to the error handler and the field shows what is stored.
  void aRecordLockedElsewhereIsNotWritten() {
    fixture::Collection c({.mode = xbase::OpenMode::Shared});
    QProcess holder;
    holder.setProgram(QCoreApplication::applicationFilePath());
    holder.setArguments({"--hold", QString::fromStdString(c.folder() + "preferences.dbf")});
    holder.start();
    QVERIFY(holder.waitForStarted(10000) && holder.waitForReadyRead(10000));
    QVERIFY(holder.readAllStandardOutput().contains("locked"));
    PreferencesDialog d;
    showActive(&d);
    typeAndLeave(d.textField("sum_title"), "Summary");
    d.checkBox("use_sub")->click();
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(errors_.size(), 2);
    QCOMPARE(stored(c.table("preferences"), "sum_title"), QString());
    QCOMPARE(d.textField("sum_title")->text(), QString());
    QVERIFY(!d.checkBox("use_sub")->isChecked());
    // Once the other workstation lets go, the change goes through.
    typeAndLeave(d.textField("sum_title"), "Summary");
    QCOMPARE(stored(c.table("preferences"), "sum_title"), QString("Summary"));
  }

  // Counters another workstation raised meanwhile survive a preference
  // written from this one: the write re-reads the record under its lock.
  void aWriteKeepsWhatAnotherWorkstationStored() {
    fixture::Collection c({.mode = xbase::OpenMode::Shared});
    PreferencesDialog d;
    showActive(&d);
    {
      std::unique_ptr<xbase::Table> other;
      QVERIFY(xbase::Table::open(c.folder() + "preferences.dbf", xbase::OpenMode::Shared, &other).ok());
      QVERIFY(other->goTop().ok());
      QVERIFY(other->lockRecord(1, 1).ok());
      QVERIFY(other->replace("nextobjno", 40.0).ok());
      QVERIFY(other->replace("footer", std::string("Theirs")).ok());
      QVERIFY(other->flush().ok());
      QVERIFY(other->unlockRecord(1).ok());
    }
    typeAndLeave(d.textField("rep_title"), "Mine");
    std::unique_ptr<xbase::Table> check;
    QVERIFY(xbase::Table::open(c.folder() + "preferences.dbf", xbase::OpenMode::Shared, &check).ok());
    QVERIFY(check->goTop().ok());
    QCOMPARE(check->getNumber("nextobjno"), 40.0);
    QCOMPARE(QString::fromStdString(check->trimmed("footer")), QString("Theirs"));
    QCOMPARE(QString::fromStdString(check->trimmed("rep_title")), QString("Mine"));
  }

  // What use_sub and use_number change on the object form: a form open
  // while they change keeps its layout and order; a form opened afterwards
  // follows them. Stored subcategories stay as they are.
  void numberingAndSubcategoriesReachTheObjectForm() {
    fixture::Collection c({.useSub = true});
    c.addObject(1, 1, "Art", "Gold", "", "C-3");
    c.addObject(2, 2, "Art", "Silver", "", "A-9");
    c.addObject(3, 3, "Coins", "", "", "B-1");
    MUST(c.object()->goTop());
    auto form = std::make_unique<objects::ObjectForm>();
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    showActive(form.get());
    QVERIFY(!form->subcategoryList()->isHidden());
    // Text being typed when the preferences open is kept.
    objects::DescriptiveEdit* desc = form->descriptiveEdit("descriptio");
    desc->setFocus();
    QTest::keyClicks(desc, "Half typed");
    {
      PreferencesDialog d;  // takes the focus from the form, as a modal screen does
      showActive(&d);
      d.checkBox("use_sub")->setFocus();
      QCoreApplication::processEvents();
      d.checkBox("use_sub")->click();
      d.checkBox("use_number")->click();
      d.accept();
    }
    // The numbering choice puts the table in own-number order at once.
    QCOMPARE(QString::fromStdString(c.object()->order()).toLower(), QString("id_own"));
    // The open form gets the focus back and keeps its own layout and order.
    showActive(form.get());
    form->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(!form->subcategoryList()->isHidden());
    QVERIFY(!form->ownNumbering());
    QCOMPARE(QString::fromStdString(c.object()->order()).toLower(), QString("id"));
    QCOMPARE(desc->toPlainText(), QString("Half typed"));
    QCOMPARE(QString::fromStdString(c.object()->getMemo("descriptio")), QString("Half typed"));
    form.reset();

    objects::ObjectForm next;
    QVERIFY(next.subcategoryList()->isHidden());
    QVERIFY(next.ownNumbering());
    QAbstractItemModel* m = next.objectList()->model();
    QCOMPARE(m->rowCount(), 3);
    QStringList numbers;
    for (int r = 0; r < 3; ++r) numbers << m->data(m->index(r, 0)).toString();
    QCOMPARE(numbers, QStringList({"A-9", "B-1", "C-3"}));
    QStringList subcats;
    for (auto s = c.object()->goTop(); s.ok() && !c.object()->eof(); s = c.object()->skip(1))
      subcats << QString::fromStdString(c.object()->trimmed("subcat"));
    QCOMPARE(subcats, QStringList({"Silver", "", "Gold"}));
  }

  // ---- Field labels

  void anEmptyLabelsTableGetsItsRecord() {
    fixture::Collection c;
    xbase::Table* l = c.table("labels");
    QVERIFY(l->goTop().ok());
    QVERIFY(l->markDeleted().ok());
    QVERIFY(l->flush().ok());
    QVERIFY(!data::goFirstRecord(l));
    QCOMPARE(data::fieldCaption("material", data::CaptionForm::BeforeField), QString("Material:"));
    LabelsScreen screen;
    QVERIFY(data::goFirstRecord(l));
    QCOMPARE(screen.entries().size(), 21);
    for (QLineEdit* e : screen.entries()) QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
    QVERIFY(errors_.isEmpty());
  }

  void rowsStandInTheScreensOrder() {
    fixture::Collection c;
    LabelsScreen screen;
    QStringList captions;
    for (QLineEdit* e : screen.entries()) {
      QLabel* original = nullptr;
      for (QLabel* l : screen.findChildren<QLabel*>())
        if (l->buddy() == e) original = l;
      QVERIFY(original);
      captions << original->text();
      QCOMPARE(e->maxLength(), 15);
    }
    QCOMPARE(captions, QStringList({"Flex Field 1:", "Flex Field 2:", "Flex Field 3:", "Flex Field 4:",
                                    "Flex Field 5:", "Flex Field 6:", "Flex Field 7:", "Flex Field 8:",
                                    "Type:", "Material:", "Date:", "Origin:", "Maker:", "Inscription:",
                                    "Title:", "Subject:", "Description:", "Features:", "Provenance:",
                                    "Condition:", "Measurements:"}));
    screen.setAttribute(Qt::WA_DeleteOnClose, false);
    screen.show();
    keepShot(&screen, "labels");
  }

  // Renaming "Material" to "Metal": stored on leaving, shown by the object
  // form opened afterwards; a 15-character label is kept whole; clearing a
  // label brings the default back.
  void labelsReachTheObjectForm() {
    fixture::Collection c;
    auto screen = std::make_unique<LabelsScreen>();
    screen->setAttribute(Qt::WA_DeleteOnClose, false);
    showActive(screen.get());
    typeAndLeave(screen->entry("material"), "Metal");
    typeAndLeave(screen->entry("flex1"), "Mint mark numbX");  // 15 characters, then one more
    QTest::keyClicks(screen->entry("flex1"), "Z");
    screen->entry("flex1")->clearFocus();
    typeAndLeave(screen->entry("desc"), "Story");
    // Emptied and not left: Save & Close stores it all the same.
    screen->entry("desc")->setFocus();
    screen->entry("desc")->selectAll();
    QTest::keyClick(screen->entry("desc"), Qt::Key_Backspace);
    screen->closeButton()->click();
    QVERIFY(!screen->isVisible());
    xbase::Table* l = c.table("labels");
    QCOMPARE(stored(l, "material"), QString("Metal"));
    QCOMPARE(stored(l, "flex1"), QString("Mint mark numbX"));
    QCOMPARE(stored(l, "desc"), QString());

    objects::ObjectForm form;
    QCOMPARE(form.captionLabel("material")->text(), QString("Metal:"));
    QCOMPARE(form.captionLabel("flex1")->text(), QString("Mint mark numbX:"));
    QCOMPARE(form.captionLabel("descriptio")->text(), QString("Description:"));
  }

  void controlCharactersInAStoredLabelAreNotShown() {
    fixture::Collection c;
    c.setLabel("maker", "Mak\ter\r\n");
    c.setLabel("date", "\x01\x02");
    LabelsScreen screen;
    QCOMPARE(screen.entry("maker")->text(), QString("Maker"));
    QCOMPARE(data::fieldCaption("maker", data::CaptionForm::BeforeField), QString("Maker:"));
    QCOMPARE(data::fieldCaption("date", data::CaptionForm::Plain), QString("Date"));
    // Not written back unless the owner edits it.
    screen.saveAndClose();
    MUST(c.table("labels")->goTop());
    QCOMPARE(c.table("labels")->trimmed("maker"), std::string("Mak\ter\r\n"));
  }

  // The Setup menu and the tool bar reach both screens by name.
  void screensOpenByName() {
    fixture::Collection c;
    registerSetupScreens();
    auto* s = testing::installScript();
    s->answerModal([](QDialog* d) { QVERIFY(testing::clickButton(d, "Save & Close")); });
    QCOMPARE(openScreen("preferences"), nullptr);  // modal: run and deleted
    QCOMPARE(s->asked(QuestionKind::Modal).value(0).title, QString("Preferences"));
    QWidget* labels = openScreen("labels");
    QVERIFY(qobject_cast<LabelsScreen*>(labels));
    QCOMPARE(labels->windowTitle(), QString("Set Field Labels"));
    QVERIFY(!(labels->windowFlags() & Qt::WindowCloseButtonHint));
    // Opened again: the same screen comes forward, no second copy.
    QCOMPARE(openScreen("labels"), nullptr);
    QCOMPARE(openScreens().size(), 1);
    labels->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(openScreen("labels"));
    closeAllScreens();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The folder chooser of a Preferences screen that runs over another modal
  // screen (Create) sits over Preferences, not over the main window, so
  // Preferences stays in front when it closes.
  void folderChooserSitsOverPreferences() {
    fixture::Collection c;
    registerSetupScreens();
    auto* s = testing::installScript();
    QDialog create;
    create.setModal(true);
    create.show();
    QWidget* over = nullptr;
    bool overPreferences = false;
    s->answerModal([&](QDialog* d) {
      s->answerFolder(QString());
      QVERIFY(testing::clickButton(d, "Set Folder"));
      over = s->asked(QuestionKind::Folder).value(0).over.data();
      overPreferences = over == d;
      QCOMPARE(d->parentWidget(), static_cast<QWidget*>(&create));
      QVERIFY(testing::clickButton(d, "Save & Close"));
    });
    openScreen("preferences");
    QVERIFY2(overPreferences, over ? qPrintable(over->objectName() + " " + over->windowTitle()) : "no window");
    QVERIFY(s->failures().isEmpty());
    create.close();
  }

  void helpContextsOfBothScreens() {
    fixture::Collection c;
    PreferencesDialog d;
    LabelsScreen screen;
    QCOMPARE(d.property("helpContext").toInt(), 5300);
    QCOMPARE(screen.property("helpContext").toInt(), 4400);
    QLabel* link = screen.findChild<QLabel*>("helpLink");
    QCOMPARE(link->text(), QString("What are field labels?"));
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(d.findChild<QLabel*>("helpLink")->text(), QString("What are preferences?"));
  }
};

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return holdLock(argv[2]);
  QApplication app(argc, argv);
  PrefsLabelsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "prefs_labels_test.moc"
