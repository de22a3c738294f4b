// The owner's screen `company` ("Your Information"), the welcome prompt and
// the main window title, over the seeded shared company table.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "data/collection.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/shell.h"
#include "platform/testing.h"
#include "setup/company.h"
#include "xbase/table.h"

using namespace lumivel;
using namespace lumivel::setup;

namespace {

QWidget* window() { return testing::hostWindow(); }

// The field as the company table holds it (open exclusively for the collection).
QString stored(const char* field) {
  xbase::Table* t = data::area("company");
  if (!t || !data::goFirstRecord(t)) return "<not open>";
  return QString::fromStdString(t->getString(field));
}

// Types `text` into `box` and leaves it.
void type(QWidget* box, const QString& text, QWidget* next) {
  box->setFocus();
  if (auto* e = qobject_cast<QLineEdit*>(box)) {
    e->selectAll();
    e->home(false);
  }
  QTest::keyClicks(box, text);
  next->setFocus();
}

}  // namespace

class CompanyTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  QList<ErrorInfo> errors_;
  ScriptedInteraction* script_ = nullptr;

 private slots:
  void init() {
    globals().reset();
    dir_ = std::make_unique<QTemporaryDir>();
    globals()._datafolder = dir_->filePath("data");
    QDir().mkpath(globals()._datafolder);
    errors_.clear();
    setErrorHandler([this](const ErrorInfo& e) { errors_ << e; });
    script_ = testing::installScript();
    data::copydata();
    data::reopen("Sample");
    window()->setWindowTitle({});
  }
  void cleanup() {
    data::closeAll();
    setErrorHandler({});
    setInteraction(nullptr);
  }

  // What is typed is stored when the box is left: texts trimmed, phones
  // with their punctuation (14 characters), the multi-line address whole.
  void fieldsAreStoredWhenLeft() {
    CompanyDialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QWidget* other = d.box("orgname");
    type(d.box("city"), "Springfield", other);
    type(d.box("state"), "ORX", other);  // two characters at most
    type(d.box("workphone"), "5551234567", other);
    type(d.box("fax"), "", other);
    auto* address = static_cast<QPlainTextEdit*>(d.box("address"));
    address->setFocus();
    QTest::keyClicks(address, "1 Main St");
    QTest::keyClick(address, Qt::Key_Return);
    QTest::keyClicks(address, "Apt 2");
    other->setFocus();
    QCOMPARE(stored("city").trimmed(), QString("Springfield"));
    QCOMPARE(stored("state"), QString("OR"));
    QCOMPARE(stored("workphone"), QString("(555) 123-4567"));
    QCOMPARE(stored("fax").trimmed(), QString());
    data::closeAll();
    data::reopen("Sample");
    QCOMPARE(stored("workphone"), QString("(555) 123-4567"));
    QString memo;
    QVERIFY(data::memoText(data::area("company"), "address", &memo).ok());
    QCOMPARE(memo, QString("1 Main St\nApt 2"));
    // The screen shows what is stored when it opens again.
    CompanyDialog again;
    QCOMPARE(static_cast<QLineEdit*>(again.box("workphone"))->displayText(), QString("(555) 123-4567"));
    QCOMPARE(static_cast<QPlainTextEdit*>(again.box("address"))->toPlainText(), QString("1 Main St\nApt 2"));
    if (qEnvironmentVariableIsSet("LUMIVEL_SCREENSHOTS")) {
      again.show();
      QVERIFY(QTest::qWaitForWindowExposed(&again));
      again.grab().save(QDir(qEnvironmentVariable("LUMIVEL_SCREENSHOTS")).filePath("company.png"));
    }
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.value(0).message));
  }

  // Closing computes the owner's name and the title again; empty names give
  // "Welcome" and three blanks in all before " Vantora Software-...".
  void closingUpdatesTheTitle() {
    globals().global = "COINS";
    // The seeded owner has no name yet.
    QCOMPARE(stored("firstname").trimmed() + stored("lastname").trimmed(), QString());
    {
      CompanyDialog d;
      d.saveAndClose();
    }
    QCOMPARE(window()->windowTitle(), QString("Welcome   Vantora Software-The current active collection is COINS"));
    {
      CompanyDialog d;
      d.show();
      QVERIFY(QTest::qWaitForWindowExposed(&d));
      type(d.box("firstname"), "Ada", d.box("orgname"));
      d.box("lastname")->setFocus();
      QTest::keyClicks(d.box("lastname"), "Lovelace");
      d.saveAndClose();  // the box with the focus is written too
    }
    QCOMPARE(globals()._ownername, QString("Ada Lovelace"));
    QCOMPARE(window()->windowTitle(), QString("Welcome Ada Lovelace Vantora Software-The current active collection is COINS"));
  }

  // Last Collection and the data location are shown, never edited; the
  // check boxes are written when clicked; the links open their addresses.
  void readOnlyFieldsChecksAndLinks() {
    CompanyDialog d;
    QVERIFY(d.lastCollection()->isReadOnly());
    QVERIFY(d.dataLocation()->isReadOnly());
    QCOMPARE(d.dataLocation()->text(), QDir::toNativeSeparators(globals()._datafolder));
    QCOMPARE(d.lastCollection()->text(), stored("lastdb").trimmed());
    const bool was = d.check("show_prof")->isChecked();
    d.check("show_prof")->click();
    QCOMPARE(stored("show_prof"), QString(was ? "F" : "T"));
    QCOMPARE(d.followUs().size(), 3);
    for (QToolButton* b : d.followUs()) b->click();
    d.appraiserLogo()->click();
    const auto urls = script_->asked(QuestionKind::OpenUrl);
    QCOMPARE(urls.size(), 4);
    QCOMPARE(urls[0].text, makerSocialPages().value(0).address);
    QCOMPARE(urls[3].text, appraiserWebSite());
    QCOMPARE(d.windowTitle(), QString("Your Information"));
    QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
  }

  // Without a browser the links' failure goes to the error handler, with
  // the platform's reason.
  void linksWithoutABrowserGoToTheErrorHandler() {
    CompanyDialog d;
    script_->failOpenUrl();
    QList<ErrorInfo> errors;
    ScopedErrorHandler h([&](const ErrorInfo& e) { errors << e; });
    d.followUs().value(0)->click();
    d.appraiserLogo()->click();
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors[0].message.contains(makerSocialPages().value(0).address) &&
                 errors[0].message.contains("no method available"),
             qPrintable(errors[0].message));
    QVERIFY(errors[1].message.contains(appraiserWebSite()));
    script_->failOpenUrl(false);
  }

  // The welcome prompt opens the screen on Continue.
  void welcomePrompt() {
    registerOwnerScreens();
    CompanyIntroDialog d;
    if (qEnvironmentVariableIsSet("LUMIVEL_SCREENSHOTS")) {
      d.show();
      QVERIFY(QTest::qWaitForWindowExposed(&d));
      d.grab().save(QDir(qEnvironmentVariable("LUMIVEL_SCREENSHOTS")).filePath("companyintro.png"));
    }
    script_->answerModal([](QDialog* dlg) { QCOMPARE(dlg->windowTitle(), QString("Your Information")); dlg->accept(); });
    QVERIFY(testing::clickButton(&d, "Continue"));
    QCOMPARE(script_->asked(QuestionKind::Modal).size(), 1);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  window();
  CompanyTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "company_test.moc"
