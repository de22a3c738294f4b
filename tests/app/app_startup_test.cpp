// Start-up steps: data-folder lookup, the owner table upgrade, the start
// collection, the main window, splash screens, the single-instance guard
// and shutdown.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocalServer>
#include <QMdiArea>
#include <QProcess>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <csignal>

#include "app/startup.h"
#include "data/collection.h"
#include "data/tables.h"
#include "setup/picklists.h"
#include "data/schema.h"
#include "data/seeding.h"
#include "data_support.h"
#include "errors/errhand.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "../status_check.h"

using namespace lumivel;
using datatest::DataFolder;

namespace {

// A network configuration table at `path` whose first record holds `location`.
void writeNetworkConfig(const QString& path, const QString& location) {
  QDir().mkpath(QFileInfo(path).path());
  QVERIFY(data::createTable("network", QFileInfo(path).path().toStdString()).ok());
  auto t = datatest::open(path, xbase::OpenMode::Exclusive);
  QVERIFY(t->appendBlank().ok());
  QVERIFY(t->replace("location", data::toTableText(location)).ok());
}

void setCompany(const QString& dataFolder, bool multi, const QString& lastdb,
                const QString& first = {}, const QString& last = {}) {
  auto t = datatest::open(dataFolder + "/sharedfiles/company.dbf", xbase::OpenMode::Exclusive);
  MUST(t->goTop());
  QVERIFY(t->replace("multi", multi).ok());
  // Table text, as the program's own screens write it.
  QVERIFY(t->replace("lastdb", data::toTableText(lastdb)).ok());
  QVERIFY(t->replace("firstname", data::toTableText(first)).ok());
  QVERIFY(t->replace("lastname", data::toTableText(last)).ok());
  QVERIFY(t->flush().ok());
}

struct Seeded : DataFolder {
  Seeded() {
    data::copydata();
    QDir().mkpath(path("COINS"));
    data::copydata3("COINS");
  }
};

}  // namespace

class AppStartupTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    app::setSplashEnabled(false);
    setStatusTimeScale(0.01);
    clearStatusLog();
  }
  void cleanup() {
    data::closeAll();
    setInteraction(nullptr);
    setNetworkConfigPath({});
    setFolderOverride(KnownFolder::Documents, {});
    app::setExitFunction({});
  }

  // The three outcomes of a network configuration, and local data without one.
  void dataFolderLookup_data() {
    QTest::addColumn<QString>("location");  // "-": no configuration table
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("dataFolder");  // "<docs>" / "<net>" stand for the folders
    QTest::addColumn<QString>("message");     // title of the message box, or the status text
    QTest::newRow("no configuration") << "-" << int(app::DataFolder::Local)
                                      << "<docs>/Vantora Software Inc/lumivel" << "";
    QTest::newRow("existing server folder") << "<net>" << int(app::DataFolder::Network) << "<net>" << "";
    QTest::newRow("server folder with accents") << "<net>/Données" << int(app::DataFolder::Network)
                                                << "<net>/Données" << "";
    QTest::newRow("trailing separator") << "<net>/" << int(app::DataFolder::Network) << "<net>" << "";
    QTest::newRow("names nothing") << "   " << int(app::DataFolder::NetworkEmpty) << ""
                                   << "No network location specified for appraisals.... Use Set Network Location to setup...";
    QTest::newRow("missing folder") << "<net>/gone" << int(app::DataFolder::NetworkMissing)
                                    << "<net>/gone" << "Cannot find data files";
    QTest::newRow("missing folder as typed") << " <net>/gone/ " << int(app::DataFolder::NetworkMissing)
                                             << "<net>/gone/" << "Cannot find data files";
  }
  void dataFolderLookup() {
    QFETCH(QString, location);
    QFETCH(int, outcome);
    QFETCH(QString, dataFolder);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString docs = dir.filePath("docs"), net = dir.filePath("server/data");
    QDir().mkpath(docs);
    QDir().mkpath(net + "/Données");
    globals().reset();
    setFolderOverride(KnownFolder::Documents, docs);
    const QString config = dir.filePath("Vantora Configuration/network.dbf");
    setNetworkConfigPath(config);
    if (location != "-") writeNetworkConfig(config, QString(location).replace("<net>", net));
    auto* s = testing::installScript();  // the stop message closes itself after its time

    QCOMPARE(int(app::resolveDataFolder()), outcome);
    QCOMPARE(globals()._datafolder, QString(dataFolder).replace("<docs>", docs).replace("<net>", net));
    // Documents is looked up only without a network configuration.
    QCOMPARE(globals()._datatop, location == "-" ? docs : QString());
    if (outcome == int(app::DataFolder::NetworkMissing)) {
      QCOMPARE(s->asked().size(), 1);
      const Question q = s->asked().first();
      QCOMPARE(q.title, message);
      QCOMPARE(q.icon, MsgIcon::Stop);
      QCOMPARE(q.timeoutMs, 10000);
      QCOMPARE(q.text, "Vantora cannot find the data files on the server. Be sure your " +
                           QString(location).replace("<net>", net).trimmed() +
                           " is mapped correctly to the server. Vantora will close now.");
    } else {
      QVERIFY(s->asked().isEmpty());
    }
    if (outcome == int(app::DataFolder::NetworkEmpty)) {
      QCOMPARE(statusLog().size(), 1);
      QCOMPARE(statusLog().first().text, message);
      QCOMPARE(statusLog().first().seconds, 5.0);
    }
    // The configuration is closed again: it can be opened for ourselves.
    if (location != "-") QVERIFY(datatest::open(config, xbase::OpenMode::Exclusive));
  }

  // An owner table of an earlier version gains multi at the first start,
  // keeping its record; later starts leave the file as it is.
  void multiIsAddedOnce() {
    DataFolder d;
    QDir().mkpath(d.path("sharedfiles"));
    std::vector<xbase::FieldDef> old;
    for (const auto& f : data::schema("company")->fields)
      if (f.name != "multi") old.push_back(f);
    QVERIFY(xbase::Table::create(d.path("sharedfiles/company.dbf").toStdString(), old,
                                 data::schema("company")->tags).ok());
    {
      auto t = datatest::open(d.path("sharedfiles/company.dbf"), xbase::OpenMode::Exclusive);
      QVERIFY(t->appendBlank().ok());
      QVERIFY(t->replace("firstname", std::string("Olivia")).ok());
      QVERIFY(t->replace("lastdb", std::string("COINS")).ok());
    }
    app::prepareCompany();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    xbase::Table* company = data::area("company");
    QVERIFY(company);
    QCOMPARE(int(company->mode()), int(xbase::OpenMode::Shared));
    QVERIFY(company->hasField("multi"));
    QCOMPARE(company->getBool("multi"), false);
    QCOMPARE(QString::fromStdString(company->trimmed("firstname")), QString("Olivia"));
    QCOMPARE(QString::fromStdString(company->trimmed("lastdb")), QString("COINS"));
    data::closeAll();

    const QByteArray before = datatest::digest(d.path("sharedfiles/company.dbf"));
    app::prepareCompany();
    data::closeAll();
    QCOMPARE(datatest::digest(d.path("sharedfiles/company.dbf")), before);
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
  }

  // Another workstation keeping company open shared does not stop a start.
  void companySharedElsewhereStillOpens() {
    Seeded d;
    auto other = datatest::open(d.path("sharedfiles/company.dbf"), xbase::OpenMode::Shared);
    QVERIFY(other);
    app::prepareCompany();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QVERIFY(data::area("company"));
  }

  // The start collection rules.
  void startCollection_data() {
    QTest::addColumn<bool>("multi");
    QTest::addColumn<QString>("lastdb");
    QTest::addColumn<QString>("global");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("fallback");
    const int ex = int(xbase::OpenMode::Exclusive), sh = int(xbase::OpenMode::Shared);
    QTest::newRow("empty lastdb") << false << "" << "Sample" << ex << false;
    QTest::newRow("last collection") << false << "COINS" << "COINS" << ex << false;
    QTest::newRow("multi opens Sample") << true << "COINS" << "Sample" << sh << false;
    QTest::newRow("vanished collection") << false << "STAMPS" << "sample" << ex << true;
    QTest::newRow("name with accents") << false << "Münzen" << "Münzen" << ex << false;
  }
  void startCollection() {
    QFETCH(bool, multi);
    QFETCH(QString, lastdb);
    QFETCH(QString, global);
    QFETCH(int, mode);
    QFETCH(bool, fallback);
    Seeded d;
    if (lastdb == "Münzen") {
      QDir().mkpath(d.path(lastdb));
      data::copydata3(lastdb);
    }
    setCompany(d.data(), multi, lastdb, "José", "Müller");
    auto* s = testing::installScript();
    if (fallback) s->answerMessage(MsgAnswer::Ok);
    app::prepareCompany();
    app::openStartCollection();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QCOMPARE(globals().global, global);
    QCOMPARE(s->asked().size(), fallback ? 1 : 0);
    if (fallback) QCOMPARE(s->asked().first().title, QString("Cannot find STAMPS collection"));
    for (const auto& a : data::openCollectionTables())
      QCOMPARE(int(data::area(a)->mode()), mode);
    QVERIFY(QString::fromStdString(data::area("object")->path()).contains("/" + global + "/", Qt::CaseInsensitive));

    app::MainWindow w;
    app::dressMainWindow(&w);
    QCOMPARE(globals()._ownername, QString("José Müller"));
    QCOMPARE(w.windowTitle(),
             "Welcome José Müller Vantora Software-The current active collection is " + global);
    // The fallback leaves lastdb as it was: the vanished name is reported at every start.
    QCOMPARE(data::fieldText(data::area("company"), "lastdb"), lastdb);
  }

  // The window: its icon, and the background stretched over the screen area, added once.
  void mainWindowIsDressed() {
    Seeded d;
    app::prepareCompany();
    app::openStartCollection();
    app::MainWindow w;
    app::dressMainWindow(&w);
    QVERIFY(!w.windowIcon().isNull());
    QVERIFY(w.hasBackground());
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QSize viewport = w.area()->viewport()->size();
    QCOMPARE(w.area()->background().texture().size(), viewport);
    w.resize(700, 500);
    QTRY_COMPARE(w.area()->background().texture().size(), w.area()->viewport()->size());
    const qint64 key = w.area()->background().texture().cacheKey();
    w.setBackgroundPicture(installationFile("vantora.png"));  // a second picture is not added
    QCOMPARE(w.area()->background().texture().cacheKey(), key);
  }

  // A splash pause ends early on a key press or a click.
  void splashEndsEarly_data() {
    QTest::addColumn<bool>("click");
    QTest::newRow("key") << false;
    QTest::newRow("click") << true;
  }
  void splashEndsEarly() {
    QFETCH(bool, click);
    app::setSplashEnabled(true);
    bool seen = false;
    QTimer::singleShot(200, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !(w->windowFlags() & Qt::SplashScreen)) continue;
        seen = true;
        if (click) QTest::mouseClick(w, Qt::LeftButton);
        else QTest::keyClick(w, Qt::Key_Space);
      }
    });
    QElapsedTimer t;
    t.start();
    // A pause far longer than the test waits for: only the key or the click
    // can end it in time, however slow the machine.
    app::showSplash(installationFile("splash_vantora.png"), 60, "Version 1");
    QVERIFY(seen);
    QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
  }

  // A second copy asks the first to come forward and quits without
  // touching any table (here: without even making its data folder).
  void secondInstanceQuits() {
    const QString name = "lumiveltest" + QString::number(QCoreApplication::applicationPid());
    qputenv("LUMIVEL_INSTANCE_NAME", name.toUtf8());
    app::SingleInstance first("ignored title");
    QVERIFY(first.acquire());
    QSignalSpy activated(&first, &app::SingleInstance::activateRequested);

    QTemporaryDir dir;
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMIVEL_INSTANCE_NAME", name);
    env.insert("LUMIVEL_DOCUMENTS", dir.filePath("docs"));
    env.insert("LUMIVEL_NETWORK_CONFIG", dir.filePath("none/network.dbf"));
    env.insert("LUMIVEL_NO_SPLASH", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(LUMIVEL_APP_PATH, {});
    QVERIFY(second.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, 15000);
    QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(dir.filePath("docs")));

    // A copy that was told to come forward restores a minimised window.
    QWidget w;
    w.showMinimized();
    app::bringToFront(&w);
    QVERIFY(!w.isMinimized());
    QVERIFY(w.isVisible());
    qunsetenv("LUMIVEL_INSTANCE_NAME");
  }

  // --help and --version answer without a window system; anything else
  // unknown is refused with the usage line, before any folder is made.
  void commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the start of standard output
    QTest::addColumn<QString>("err");  // standard error
    const QString usage = "Usage: lumivel [--no-splash] [--help] [--version]\n";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "lumivel " LUMIVEL_VERSION "\n" << "";
    QTest::newRow("-v") << QStringList{"-v"} << 0 << "lumivel " LUMIVEL_VERSION "\n" << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("-h after another") << QStringList{"--no-splash", "-h"} << 0 << usage << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                    << "lumivel: unknown option '--bogus'\n" + usage;
    QTest::newRow("stray argument") << QStringList{"--no-splash", "coins.dbf"} << 2 << ""
                                    << "lumivel: unexpected argument 'coins.dbf'\n" + usage;
  }
  void commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMIVEL_DOCUMENTS", dir.filePath("docs"));
    env.insert("LUMIVEL_NETWORK_CONFIG", dir.filePath("none/network.dbf"));
    env.insert("LUMIVEL_INSTANCE_NAME", "lumiveltest-options" + QString::number(QCoreApplication::applicationPid()));
    if (exitCode == 0) {
      env.remove("QT_QPA_PLATFORM");
      env.remove("DISPLAY");
      env.remove("WAYLAND_DISPLAY");
    }
    p.setProcessEnvironment(env);
    p.start(LUMIVEL_APP_PATH, arguments);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
    // Qt's own start-up remarks (XDG_RUNTIME_DIR) may come first.
    QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.endsWith(err), qPrintable(stdErr));
    QVERIFY(!QFileInfo::exists(dir.filePath("docs")));
  }

  // The guard of a copy that ended is free again.
  void guardIsReleased() {
    const QString name = "lumiveltest-release" + QString::number(QCoreApplication::applicationPid());
    qputenv("LUMIVEL_INSTANCE_NAME", name.toUtf8());
    {
      app::SingleInstance a("x");
      QVERIFY(a.acquire());
      app::SingleInstance b("x");
      QVERIFY(!b.acquire());
    }
    app::SingleInstance c("x");
    QVERIFY(c.acquire());
    qunsetenv("LUMIVEL_INSTANCE_NAME");
  }

  // The guard is named after the window title without spaces.
  void guardNameComesFromTheTitle() {
    qunsetenv("LUMIVEL_INSTANCE_NAME");
    app::SingleInstance g(app::initialTitle());
    QCOMPARE(g.name(), QString("VantoraLumivelEdition"));
  }

  // The whole start on a first run: seeding, the Sample collection, the
  // dressed window with the screens of the subsystems, and the way out
  // through the window's close request.
  void firstStartRunsToTheEventLoop() {
    QTemporaryDir dir;
    globals().reset();
    setFolderOverride(KnownFolder::Documents, dir.filePath("docs"));
    setNetworkConfigPath(dir.filePath("none/network.dbf"));
    qputenv("LUMIVEL_INSTANCE_NAME", ("lumiveltest-start" + QString::number(QCoreApplication::applicationPid())).toUtf8());
    QList<ErrorInfo> errors;
    auto* s = testing::installScript();
    // A fresh installation asks for the tutorial at start: it comes up once
    // the event loop runs, and closes when its last slide has been reached.
    QString tutorialCaption;
    bool tutorialOverWindow = false;
    s->answerModal([&](QDialog* d) {
      tutorialOverWindow = QThread::currentThread()->loopLevel() == 1 && mainWindow() && mainWindow()->isVisible();
      for (int i = 0; i < 7; ++i) QVERIFY(testing::clickButton(d, "Next"));
      tutorialCaption = d->windowTitle();
      QVERIFY(testing::clickButton(d, "Close"));
    });
    QString caption;
    int screens = -1;
    // Looked at from the event loop itself once the window is shown (timers
    // also fire while start-up processes events).
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* w = mainWindow();
      if (QThread::currentThread()->loopLevel() != 1 || !w || !w->isVisible()) return;
      poll.stop();
      setErrorHandler([&](const ErrorInfo& e) { errors << e; });
      caption = w->windowTitle();
      screens = openScreens().size();
      w->close();  // the quit request
    });
    poll.start(50);
    const int rc = app::start({"lumivel", "--no-splash"});
    setErrorHandler({});
    qunsetenv("LUMIVEL_INSTANCE_NAME");
    QCOMPARE(rc, 0);
    QVERIFY(s->failures().isEmpty());
    QVERIFY(errors.isEmpty());
    QCOMPARE(s->asked(QuestionKind::Modal).size(), 1);
    QCOMPARE(tutorialCaption, QString("Tutorix Collector 8 of 8"));
    QVERIFY(tutorialOverWindow);
    const QString data = dir.filePath("docs/Vantora Software Inc/lumivel");
    QCOMPARE(globals()._datafolder, data);
    QVERIFY(QFileInfo::exists(data + "/sample/object.dbf"));
    QCOMPARE(caption, QString("Welcome   Vantora Software-The current active collection is Sample"));
    // The tool bar and the object form open when their subsystems are linked in.
    QCOMPARE(screens, int(hasScreen("toolbar")) + int(hasScreen("object")));
    QVERIFY(data::workspace().aliases().empty());  // shutdown closed every table
  }

  // SIGTERM while the program is still starting (seeding its data folder,
  // opening its collection) ends it as closing it does: exit status 0, and
  // the tables it seeded are whole.
  void terminationDuringStartEndsCleanly() {
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMIVEL_DOCUMENTS", dir.filePath("docs"));
    env.insert("LUMIVEL_NETWORK_CONFIG", dir.filePath("none/network.dbf"));
    env.insert("LUMIVEL_INSTANCE_NAME", "lumiveltest-term" + QString::number(QCoreApplication::applicationPid()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(LUMIVEL_APP_PATH, {});
    QVERIFY(p.waitForStarted());
    const QString data = dir.filePath("docs/Vantora Software Inc/lumivel");
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(data) && p.state() == QProcess::Running && t.elapsed() < 30000) QThread::usleep(200);
    QVERIFY(QFileInfo::exists(data));
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    for (const char* sub : {"sharedfiles", "sample"}) {
      for (const QFileInfo& f : QDir(data + "/" + sub).entryInfoList({"*.dbf"}, QDir::Files)) {
        std::unique_ptr<xbase::Table> opened;
        QVERIFY2(xbase::Table::open(f.filePath().toStdString(), xbase::OpenMode::ReadOnly, &opened).ok(),
                 qPrintable(f.filePath()));
      }
    }
  }

  // A configuration that names no folder ends the start after its notice,
  // before any data folder is made.
  void startEndsWhenTheNetworkNamesNothing() {
    QTemporaryDir dir;
    globals().reset();
    setFolderOverride(KnownFolder::Documents, dir.filePath("docs"));
    setNetworkConfigPath(dir.filePath("cfg/network.dbf"));
    writeNetworkConfig(dir.filePath("cfg/network.dbf"), "");
    qputenv("LUMIVEL_INSTANCE_NAME", ("lumiveltest-net" + QString::number(QCoreApplication::applicationPid())).toUtf8());
    testing::installScript();
    QCOMPARE(app::start({"lumivel", "--no-splash"}), 0);
    qunsetenv("LUMIVEL_INSTANCE_NAME");
    QCOMPARE(statusLog().size(), 1);
    QVERIFY(!QFileInfo::exists(dir.filePath("docs")));
    QVERIFY(data::workspace().aliases().empty());
  }

  // "Close Vantora Completely" on an error screen of the start-up ends the
  // program there: the note is logged and no later start-up step runs (the
  // start never reaches its event loop). "Close and continue" lets the start
  // run on to the main window.
  void errorScreenDuringStart_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("reachesLoop");
    QTest::newRow("close completely") << "Close Vantora Completely" << false;
    QTest::newRow("continue") << "Close and continue what I was doing" << true;
  }
  void errorScreenDuringStart() {
    QFETCH(QString, button);
    QFETCH(bool, reachesLoop);
    QTemporaryDir dir;
    {
      // A seeded data folder whose category table is damaged.
      DataFolder d;
      globals()._datatop = dir.filePath("docs");
      globals()._datafolder = dir.filePath("docs/Vantora Software Inc/lumivel");
      data::copydata();
      QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
      QFile f(globals()._datafolder + "/sharedfiles/category.dbf");
      QVERIFY(f.open(QIODevice::ReadWrite));
      f.seek(8);
      f.write(QByteArray("\xff\xff", 2));  // header length past the end
    }
    const QString data = dir.filePath("docs/Vantora Software Inc/lumivel");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMIVEL_INSTANCE_NAME", "lumiveltest-errstart" + QString::number(QCoreApplication::applicationPid()));
    env.insert("LUMIVEL_DOCUMENTS", dir.filePath("docs"));
    env.insert("LUMIVEL_NETWORK_CONFIG", dir.filePath("none/network.dbf"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(LUMIVEL_START_HELPER, {button, "starting the program"});
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(out.contains("pressed " + button + " on Oops, an error has occurred"), qPrintable(out));
    QCOMPARE(out.contains("start returned"), reachesLoop);
    // Only the category table failed: one error screen, one logged row with the note.
    QCOMPARE(out.count("pressed "), 1);
    auto log = datatest::open(data + "/sharedfiles/errorlog.dbf");
    QVERIFY(log);
    QCOMPARE(log->liveCount(), 1u);
    MUST(log->goTop());
    QCOMPARE(QString::fromStdString(log->getMemo("what")), QString("starting the program"));
    QCOMPARE(QString::fromStdString(log->trimmed("program")), QString("use"));
    // The program left nothing held: its tables open exclusively again.
    QVERIFY(datatest::open(data + "/sharedfiles/company.dbf", xbase::OpenMode::Exclusive));
  }

  // SIGTERM ends the program as closing its window does: the text still in
  // the focused field is written before the tables are closed.
  void terminationWritesTheFocusedField() {
    Seeded d;
    app::prepareCompany();
    app::openStartCollection();
    int code = -1;
    app::setExitFunction([&](int c) { code = c; });
    app::installTerminationHandler();
    auto* screen = new setup::PickListScreen(setup::locationList());
    screen->show();
    QApplication::setActiveWindow(screen);
    screen->nameEdit()->setFocus();
    screen->nameEdit()->selectAll();
    QTest::keyClicks(screen->nameEdit(), "Typed before the end");
    QVERIFY(screen->nameEdit()->isModified());
    ::raise(SIGTERM);
    QTRY_COMPARE(code, 0);
    QVERIFY(!data::area("location"));  // every table closed
    auto t = datatest::open(d.path("sharedfiles/location.dbf"));
    QVERIFY(t);
    QStringList names;
    MUST(data::forEachRecord(t.get(), [&](xbase::Table& r) {
      names << data::fieldText(&r, "location");
      return true;
    }));
    QVERIFY2(names.contains("Typed before the end"), qPrintable(names.join(", ")));
  }

  // Shutdown removes only the program's own print files and documents,
  // flushes and closes every table and every screen, then ends.
  void shutdownCleansUp() {
    Seeded d;
    app::prepareCompany();
    app::openStartCollection();
    QTemporaryDir work;
    auto touch = [&](const QString& n) {
      QFile f(work.filePath(n));
      f.open(QIODevice::WriteOnly);
      return f.fileName();
    };
    const QString ours = touch("report.prn"), doc = touch("letter.doc"), foreign = touch("other.prn"),
                  notPrint = touch("keep.txt");
    globals().setValue("_tempfiles", QStringList{ours, doc, notPrint});
    QWidget* screen = new QWidget;
    showScreen(screen);
    QPointer<QWidget> watch(screen);
    int code = -1;
    app::setExitFunction([&](int c) { code = c; });

    MUST(data::area("object")->lockCurrent());
    MUST(data::area("object")->replace("maker", std::string("Changed before shutdown")));
    app::shutdown();
    QCOMPARE(code, 0);
    QVERIFY(!QFileInfo::exists(ours));
    QVERIFY(!QFileInfo::exists(doc));
    QVERIFY(QFileInfo::exists(foreign));
    QVERIFY(QFileInfo::exists(notPrint));
    QVERIFY(data::workspace().aliases().empty());
    QTRY_VERIFY(watch.isNull());
    auto object = datatest::open(d.path("sample/object.dbf"));
    MUST(object->setOrder("id"));
    MUST(object->goTop());
    QCOMPARE(QString::fromStdString(object->getMemo("maker")), QString("Changed before shutdown"));
  }
};

QTEST_MAIN(AppStartupTest)
#include "app_startup_test.moc"
