// The About box and the tutorial over a data folder with the shared tables
// company and prof.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <memory>

#include "data/collection.h"
#include "data/schema.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "misc/about.h"
#include "misc/misc_register.h"
#include "misc/tutorial.h"
#include "platform/dbftext.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/testing.h"
#include "../screenshot.h"

using namespace lumivel;
using namespace lumivel::misc;

namespace {

void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name, {.show = true}); }

// A data folder whose sharedfiles hold company (owner details given) and
// prof (slide n reads "Slide n ..."); company is open, prof is not.
class SharedTables {
 public:
  SharedTables(const QString& first, const QString& last, const QString& org, bool showProf, bool multi = false) {
    globals()._datafolder = dir_.path();
    const QString shared = dir_.filePath("sharedfiles");
    QDir().mkpath(shared);
    check(data::createTable("company", shared.toStdString()));
    check(data::createTable("prof", shared.toStdString()));
    {
      std::unique_ptr<xbase::Table> p;
      check(xbase::Table::open((shared + "/prof.dbf").toStdString(), xbase::OpenMode::Exclusive, &p));
      check(p->appendBlank());
      for (int i = 1; i <= 8; ++i)
        check(p->replace("s" + std::to_string(i), toDbf(QStringLiteral("Slide %1 of the tour").arg(i))));
    }
    ws_.reset(new xbase::Workspace);
    globals().workspace = ws_.get();
    check(ws_->use((shared + "/company.dbf").toStdString(), xbase::OpenMode::Shared, "company"));
    xbase::Table* c = ws_->area("company");
    data::RecordEdit e = data::RecordEdit::append(c);
    check(e.status());
    check(e.setText("firstname", first));
    check(e.setText("lastname", last));
    check(e.setText("orgname", org));
    check(e.set("show_prof", showProf));
    check(e.set("multi", multi));
    check(e.commit());
  }
  ~SharedTables() {
    globals().workspace = nullptr;
    ws_.reset();
  }
  QString companyPath() const { return dir_.filePath("sharedfiles/company.dbf"); }
  static void check(const xbase::Status& s) {
    if (!s.ok()) throw std::runtime_error("fixture: " + s.toString());
  }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<xbase::Workspace> ws_;
};

}  // namespace

class MiscTest : public QObject {
  Q_OBJECT
  QList<ErrorInfo> errors_;

 private slots:
  void init() {
    errors_.clear();
    setErrorHandler([this](const ErrorInfo& e) { errors_ << e; });
  }
  void cleanup() { setErrorHandler({}); }

  void aboutShowsVersionOwnerAndLinks() {
    auto* s = testing::installScript();
    SharedTables t(QString::fromUtf8("José"), QString::fromUtf8("Müller"), "Müller Antiques", false, true);
    AboutDialog d;
    QCOMPARE(d.versionLabel()->text(), QString("Version " LUMIVEL_VERSION));
    QCOMPARE(d.registeredLabel()->text(), QString::fromUtf8("Registered to: José Müller"));
    QCOMPARE(d.organisationLabel()->text(), QString::fromUtf8("Müller Antiques"));
    QCOMPARE(d.installationLabel()->text(), QString("Multi-user installation"));
    keepShot(&d, "about");
    // Every picture opens its page through the shell.
    QStringList expected{makerWebSite(), appraiserWebSite()};
    for (const SocialPage& p : makerSocialPages()) expected << p.address;
    QCOMPARE(d.linkButtons().size(), 5);
    for (QPushButton* b : d.linkButtons()) {
      QVERIFY(!b->icon().isNull());
      b->click();
    }
    QStringList opened;
    for (const Question& q : s->asked(QuestionKind::OpenUrl)) opened << q.text;
    QCOMPARE(opened, expected);
    // Close is the cancel button.
    d.show();
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(!d.isVisible());
    QVERIFY(errors_.isEmpty());
  }

  void aboutOfAnUnregisteredInstallation() {
    testing::installScript();
    SharedTables t("", "", "", false);
    AboutDialog d;
    QCOMPARE(d.registeredLabel()->text(), QString("Registered to: "));
    QVERIFY(d.organisationLabel()->isHidden());
    QCOMPARE(d.installationLabel()->text(), QString("Single-user installation"));
  }

  // Moves from the first slide, and what the window shows after the last:
  // slide, caption and whether Close is enabled.
  void slidesWrapAndCloseWaitsForTheEnd_data() {
    QTest::addColumn<QString>("moves");  // N = Next, P = Previous
    QTest::addColumn<int>("slide");
    QTest::addColumn<bool>("closeEnabled");
    QTest::newRow("opened") << "" << 1 << false;
    QTest::newRow("previous from 1 wraps to 8") << "P" << 8 << false;
    QTest::newRow("next from 8 wraps to 1") << "PN" << 1 << false;
    QTest::newRow("next up to 8") << "NNNNNNN" << 8 << true;
    QTest::newRow("next past 8 keeps Close") << "NNNNNNNNP" << 8 << true;
    QTest::newRow("back and forth short of 8") << "NNNPNNNN" << 7 << false;
    QTest::newRow("8 by previous, then next") << "PPN" << 8 << true;
  }
  void slidesWrapAndCloseWaitsForTheEnd() {
    QFETCH(QString, moves);
    QFETCH(int, slide);
    QFETCH(bool, closeEnabled);
    testing::installScript();
    SharedTables t("Ann", "Lee", "", true);
    TutorialDialog d;
    d.show();
    QCOMPARE(d.windowTitle(), QString("Tutorix Collector"));
    for (QChar m : moves) QVERIFY(testing::clickButton(&d, m == QLatin1Char('N') ? "Next" : "Previous"));
    QCOMPARE(d.slide(), slide);
    QCOMPARE(d.textArea()->toPlainText(), QStringLiteral("Slide %1 of the tour").arg(slide));
    if (!moves.isEmpty()) QCOMPARE(d.windowTitle(), QStringLiteral("Tutorix Collector %1 of 8").arg(slide));
    QCOMPARE(d.closeButton()->isEnabled(), closeEnabled);
    // Escape and the window's close request end it only once Close is enabled.
    QTest::keyClick(&d, Qt::Key_Escape);
    QCOMPARE(d.isVisible(), !closeEnabled);
    if (!closeEnabled) {
      QVERIFY(!d.close());
      QVERIFY(d.isVisible());
    }
    QVERIFY(errors_.isEmpty());
  }

  void startupChoiceIsStoredAtOnce() {
    testing::installScript();
    SharedTables t("Ann", "Lee", "", true);
    TutorialDialog d;
    keepShot(&d, "tutorial");
    QVERIFY(d.startupBox()->isChecked());
    QVERIFY(showTutorialAtStartup());
    d.startupBox()->click();
    // Another reader of the file sees the change without the tutorial closing.
    std::unique_ptr<xbase::Table> c;
    QVERIFY(xbase::Table::open(t.companyPath().toStdString(), xbase::OpenMode::Shared, &c).ok());
    QVERIFY(c->goTop().ok());
    QVERIFY(!c->getBool("show_prof"));
    QVERIFY(!showTutorialAtStartup());
    QVERIFY(errors_.isEmpty());
  }

  void screensAreRegisteredByName() {
    registerMiscScreens();
    QVERIFY(hasScreen("about"));
    QVERIFY(hasScreen("prof_s1"));
    // Opened by name, the tutorial is a modal screen that reads prof itself.
    auto* s = testing::installScript();
    SharedTables t("Ann", "Lee", "", true);
    QString text;
    s->answerModal([&](QDialog* d) {
      text = d->findChild<QTextBrowser*>("slideText")->toPlainText();
      for (int i = 0; i < 7; ++i) testing::clickButton(d, "Next");
      QVERIFY(testing::clickButton(d, "Close"));
    });
    QCOMPARE(openScreen("prof_s1"), nullptr);
    QCOMPARE(text, QString("Slide 1 of the tour"));
    QVERIFY(s->failures().isEmpty());
  }
};

QTEST_MAIN(MiscTest)
#include "misc_about_tutorial_test.moc"
