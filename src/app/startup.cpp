#include "app/startup.h"
#include "setup/company.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLocale>
#include <QMdiArea>
#include <QPainter>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "data/collection.h"
#include "data/schema.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "errors/procedure.h"
#include "misc/tutorial.h"
#include "platform/focus.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "platform/systemend.h"
#include "xbase/table.h"

namespace lumivel::app {
namespace {

constexpr int kCsidlPersonal = 5;
constexpr int kCsidlMyPictures = 39;
constexpr int kCsidlCommonAppData = 35;
constexpr const char* kMakerFolder = "Vantora Software Inc";
constexpr const char* kOldMakerFolder = "Vantora Software Group";
constexpr const char* kActivate = "activate\n";

bool& splashOn() {
  static bool on = qEnvironmentVariable("LUMIVEL_NO_SPLASH") != QLatin1String("1");
  return on;
}

std::function<void(int)>& exitFunction() {
  static std::function<void(int)> fn;
  return fn;
}

// True while start() runs the program's event loop. Before it runs, asking
// the application to leave its loop would be forgotten by the exec() that
// follows.
bool& mainLoopRunning() {
  static bool running = false;
  return running;
}

// Waits, with the event loop running, until every queued status notice has
// had its time (the notice before a shutdown must be read).
void waitForStatusNotices(int maxMs) {
  QElapsedTimer t;
  t.start();
  while ((!currentStatus().isEmpty() || queuedStatusCount() > 0) && t.elapsed() < maxMs) {
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

}  // namespace

// ---- Single-instance guard ---------------------------------------------------

SingleInstance::SingleInstance(const QString& windowTitle, QObject* parent) : QObject(parent) {
  const QString env = qEnvironmentVariable("LUMIVEL_INSTANCE_NAME");
  name_ = env.isEmpty() ? QString(windowTitle).remove(' ') : env;
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

bool SingleInstance::acquire() {
  // The lock file decides (it is released by the system when a copy dies);
  // the local server only carries the request to come to the front.
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
  const QString key = name_ + "-" + (user.isEmpty() ? QStringLiteral("user") : user);
  lock_ = std::make_unique<QLockFile>(QDir::temp().filePath(key + ".lock"));
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    QLocalSocket socket;
    socket.connectToServer(key);
    if (socket.waitForConnected(1000)) {
      socket.write(kActivate);
      socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
    }
    lock_.reset();
    return false;
  }
  server_ = new QLocalServer(this);
  QLocalServer::removeServer(key);  // a socket left by a copy that died
  if (server_->listen(key)) {
    connect(server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
          if (s->readAll().contains("activate")) emit activateRequested();
          s->deleteLater();
        });
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  return true;
}

void bringToFront(QWidget* window) {
  if (!window) return;
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

// ---- Known folders -------------------------------------------------------------

QString GetFolderLocation(int csidl, bool create) {
  KnownFolder which;
  switch (csidl) {
    case kCsidlPersonal: which = KnownFolder::Documents; break;
    case kCsidlMyPictures: which = KnownFolder::Pictures; break;
    case kCsidlCommonAppData: which = KnownFolder::CommonAppData; break;
    default: return {};
  }
  const QString path = knownFolder(which);
  if (create && !path.isEmpty()) QDir().mkpath(path);
  return path;
}

void getcommonappdatafolder() {
  Globals& g = globals();
  g._datatop = GetFolderLocation(kCsidlPersonal);
  // An unknown Documents folder leaves the data at the root, as the lookup's
  // empty answer always did.
  g._datafolder = QDir::cleanPath(g._datatop + "/" + kMakerFolder + "/lumivel");
}

void getmypicturesfolder() { globals()._picturesfolder = GetFolderLocation(kCsidlMyPictures); }

void getcommonappdatafolder_old() {
  const QString top = GetFolderLocation(kCsidlCommonAppData);
  globals().setValue("_olddatatop", top);
  globals().setValue("_olddatafolder", QDir::cleanPath(top + "/" + kOldMakerFolder + "/lumivel"));
}

void getcommonappdatafolder_new() {
  const QString top = GetFolderLocation(kCsidlPersonal);
  globals().setValue("_newdatatop", top);
  globals().setValue("_newdatafolder", QDir::cleanPath(top + "/" + kMakerFolder + "/lumivel") + "/");
}

// ---- Data folder -------------------------------------------------------------------

DataFolder resolveDataFolder() {
  const QString config = resolvePath(networkConfigPath());
  if (!QFileInfo(config).isFile()) {
    getcommonappdatafolder();
    return DataFolder::Local;
  }
  QString location;
  {
    Procedure p(QStringLiteral("start"));
    std::unique_ptr<xbase::Table> t;
    const bool opened = STEP(p, "USE " + QDir::toNativeSeparators(config) + " EXCLUSIVE") {
      return data::openTable(config, xbase::OpenMode::Exclusive, &t);
    };
    if (opened && t->hasField("location") && data::goFirstRecord(t.get()))
      location = data::fieldText(t.get(), "location").trimmed();
  }  // the configuration is closed again here
  if (location.isEmpty()) {
    showStatus(QStringLiteral("No network location specified for appraisals.... Use Set Network Location to setup..."), 5);
    return DataFolder::NetworkEmpty;
  }
  QString folder = QDir::fromNativeSeparators(location);
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  globals()._datafolder = folder;
  if (QFileInfo(resolvePath(folder)).isDir()) {
    globals()._datafolder = resolvePath(folder);
    return DataFolder::Network;
  }
  // The message names the folder as the configuration writes it.
  globals()._datafolder = location;
  interaction().messageBox(
      expandPlaceholders(QStringLiteral(
          "Vantora cannot find the data files on the server. Be sure your &_datafolder is mapped "
          "correctly to the server. Vantora will close now.")),
      MsgIcon::Stop, MsgButtons::Ok, QStringLiteral("Cannot find data files"), 10000);
  return DataFolder::NetworkMissing;
}

void atest() {
  if (!QFileInfo::exists(resolvePath(globals()._datafolder, "sample/object.dbf"))) data::copydata();
}

// ---- Owner table and start collection -----------------------------------------------

void prepareCompany() {
  Procedure p(QStringLiteral("start"));
  const QString path = data::sharedTablePath("company");
  data::closeArea("company");
  // Read the structure without taking the table for ourselves: other
  // workstations keep it open shared, and an exclusive open would fail at
  // every start of a shared installation.
  bool hasMulti = true;
  {
    std::unique_ptr<xbase::Table> t;
    const bool opened = STEP(p, "USE " + QDir::toNativeSeparators(path) + " SHARED") {
      return data::openTable(path, xbase::OpenMode::Shared, &t);
    };
    if (!opened) return;  // reported; neither of the steps below could succeed
    hasMulti = t->hasField("multi");
  }
  if (!hasMulti) {
    std::unique_ptr<xbase::Table> t;
    const bool opened = STEP(p, "USE " + QDir::toNativeSeparators(path) + " EXCLUSIVE") {
      return data::openTable(path, xbase::OpenMode::Exclusive, &t);
    };
    if (opened && !t->hasField("multi")) {
      STEP(p, QStringLiteral("ALTER TABLE company ADD COLUMN multi L")) {
        return data::addField(t.get(), {"multi", xbase::FieldType::Logical, 0, 0, 0});
      };
    }
  }
  STEP(p, "USE " + QDir::toNativeSeparators(path) + " SHARED") {
    xbase::Status s = data::useTable(path, xbase::OpenMode::Shared, "company");
    return s.ok() ? data::selected()->goTop() : s;
  };
}

void openStartCollection() {
  Globals& g = globals();
  QString lastdb;
  bool multi = false;
  if (xbase::Table* company = data::area("company"); data::goFirstRecord(company)) {
    lastdb = data::fieldText(company, "lastdb").trimmed();
    multi = company->hasField("multi") && company->getBool("multi");
  }
  g.global = lastdb.isEmpty() ? QStringLiteral("Sample") : lastdb;
  if (multi) {
    g.global = QStringLiteral("Sample");
    data::closeAll();
    data::usemulti();
  } else if (lastdb.isEmpty()) {
    g.global = QStringLiteral("Sample");
    data::use();
  } else {
    g.global = lastdb;
    data::closeAll();
    data::use();
  }
}

// ---- Main window --------------------------------------------------------------------------

MainWindow::MainWindow() : area_(new QMdiArea(this)) {
  setWindowTitle(initialTitle());
  area_->setObjectName(QStringLiteral("screens"));
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area_->viewport()->installEventFilter(this);
  setCentralWidget(area_);
  statusBar()->showMessage(QStringLiteral(" "));
}

void MainWindow::setBackgroundPicture(const QString& path) {
  if (hasBackground()) return;  // added once
  QPixmap pm(path);
  if (pm.isNull()) return;
  background_ = pm;
  stretchBackground();
}

void MainWindow::stretchBackground() {
  if (background_.isNull()) return;
  const QSize size = area_->viewport()->size();
  if (size.isEmpty()) return;
  area_->setBackground(QBrush(background_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_->viewport() && event->type() == QEvent::Resize) stretchBackground();
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing the window is the platform's quit request: it ends in shutdown.
  event->ignore();
  QTimer::singleShot(0, [] { shutdown(); });
}

QString initialTitle() { return QStringLiteral("Vantora Lumivel Edition"); }

QString mainCaption() { return setup::ownerCaption(); }

void dressMainWindow(MainWindow* window) {
  Globals& g = globals();
  QString first, last;
  if (xbase::Table* company = data::area("company"); data::goFirstRecord(company)) {
    first = data::fieldText(company, "firstname").trimmed();
    last = data::fieldText(company, "lastname").trimmed();
  }
  g._ownername = first + " " + last;
  window->setWindowTitle(mainCaption());
  const QIcon icon(installationFile("vantora.ico"));
  window->setWindowIcon(icon);
  qApp->setWindowIcon(icon);
  window->setBackgroundPicture(installationFile("back2.gif"));
  // Without a window manager (a bare X server) "maximised" means nothing:
  // fill the screen first, so the window has its full size either way.
  if (QScreen* screen = QGuiApplication::primaryScreen()) window->setGeometry(screen->availableGeometry());
  window->showMaximized();
}

// ---- Splash screens -------------------------------------------------------------------------

namespace {

class Splash : public QWidget {
 public:
  Splash(const QPixmap& pm, const QString& overlay) {
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPixmap shown = pm;
    if (!overlay.isEmpty()) {
      QPainter p(&shown);
      p.setPen(QColor(106, 116, 134));
      QFont f = font();
      f.setPointSize(9);
      p.setFont(f);
      p.drawText(shown.rect().adjusted(0, 0, -12, -10), Qt::AlignRight | Qt::AlignBottom, overlay);
    }
    auto* label = new QLabel(this);
    label->setPixmap(shown);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(label);
    setFixedSize(shown.size());
    setFocusPolicy(Qt::StrongFocus);
  }
  QEventLoop loop;

 protected:
  void keyPressEvent(QKeyEvent*) override { loop.quit(); }
  void mousePressEvent(QMouseEvent*) override { loop.quit(); }
};

}  // namespace

void setSplashEnabled(bool on) { splashOn() = on; }
bool splashEnabled() { return splashOn(); }

void showSplash(const QString& picture, double seconds, const QString& overlayText) {
  if (!splashOn()) return;
  const QPixmap pm(picture);
  if (pm.isNull()) return;
  Splash s(pm, overlayText);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    s.move(screen->geometry().center() - QPoint(s.width() / 2, s.height() / 2));
  s.show();
  s.raise();
  s.activateWindow();
  s.setFocus();
  QTimer::singleShot(int(seconds * 1000), &s.loop, &QEventLoop::quit);
  s.loop.exec();
  s.close();
}

// ---- Shutdown --------------------------------------------------------------------------------

void setExitFunction(std::function<void(int)> fn) { exitFunction() = std::move(fn); }

namespace {

// Writes every table's pending change; a table that cannot be written goes
// to the error handler and the others are still written.
void flushAllTables() {
  Procedure p(QStringLiteral("shutdown"));
  for (const std::string& alias : data::aliases())
    if (xbase::Table* t = data::area(alias))
      STEP(p, QStringLiteral("FLUSH IN %1").arg(QString::fromStdString(alias))) { return t->flush(); };
}

// What is typed and what is pending, to disk.
void saveWork() {
  commitFocusedEditors();
  flushAllTables();
}

// Steps 1 to 4 of shutdown: everything but ending the process.
void closeDown() {
  Globals& g = globals();
  // 1. Print files and temporary documents the program wrote itself; other
  // files of those kinds in the folder are not ours to delete.
  for (const QString& f : g.value(QStringLiteral("_tempfiles")).toStringList()) {
    const QString suffix = QFileInfo(f).suffix().toLower();
    if (suffix == "prn" || suffix == "doc") QFile::remove(f);
  }
  g.remove(QStringLiteral("_tempfiles"));
  // 2. Pending changes to disk, the text still in the focused field first.
  saveWork();
  // 3. Every screen.
  closeAllScreens();
  if (QWidget* help = helpWindow()) help->window()->close();
  // 4. Every table.
  data::closeAll();
}

}  // namespace

void installTerminationHandler() {
  onSystemEnd([] { QTimer::singleShot(0, [] { shutdown(); }); });
}

void shutdown() {
  closeDown();
  // 5. The end.
  if (exitFunction()) {
    exitFunction()(0);
    return;
  }
  if (qApp && mainLoopRunning() && QThread::currentThread()->loopLevel() <= 1) {
    qApp->exit(0);
    return;
  }
  // Called from inside a modal screen (the error screen's "Close Vantora
  // Completely"), over the event loop or while start-up still runs: nothing
  // may run after it, the interrupted steps included, and every table is
  // closed. (Leaving a loop that has not started would be forgotten.)
  std::exit(0);
}

// ---- The whole start --------------------------------------------------------------------------

int start(const QStringList& arguments) {
  if (arguments.contains(QStringLiteral("--no-splash"))) setSplashEnabled(false);

  // 1. One copy only. The window exists (not shown) so that the guard is
  // named from its title and a later copy can bring it forward.
  auto* window = new MainWindow;
  SingleInstance guard(window->windowTitle());
  if (!guard.acquire()) {
    delete window;
    return 0;
  }
  QObject::connect(&guard, &SingleInstance::activateRequested, window, [window] { bringToFront(window); });
  // SIGTERM from here on ends the program cleanly, during start-up too.
  installTerminationHandler();

  // 2. The window handle support is Qt's own.
  // 3. Pictures folder.
  getmypicturesfolder();
  // 4. Relative names resolve against the installation folder.
  QDir::setCurrent(installationFolder());
  setScreenHost(window, window->area());
  // Failures from here on are shown and logged by errhand (before the data
  // folder is known they are shown without a log row).
  setErrorHandler({});
  setShutdownHandler([] { shutdown(); });

  // 5-6. Data folder.
  switch (resolveDataFolder()) {
    case DataFolder::NetworkEmpty:
      waitForStatusNotices(6000);
      // shutdown, ending by returning from here.
      closeDown();
      delete window;
      return 0;
    case DataFolder::NetworkMissing:
      delete window;
      return 0;
    case DataFolder::Local:
    case DataFolder::Network:
      break;
  }
  // 7. First run.
  atest();
  if (!QFileInfo(globals()._datafolder).isDir()) {
    // The data folder could not be made (reported by seeding): nothing can open.
    closeDown();
    delete window;
    return 1;
  }
  // 8-9. errhand is installed above; the globals start with their colours.
  installFocusColours();
  globals()._p1.clear();
  globals()._p2.clear();
  globals()._p3.clear();
  // 10-11. Owner table and start collection.
  prepareCompany();
  openStartCollection();
  // 12. The quit request ends in shutdown (MainWindow::closeEvent). When the
  // desktop session ends, the session manager may end the process without
  // closing the window: pending changes are written when it asks first.
  qApp->setQuitOnLastWindowClosed(false);
#ifndef QT_NO_SESSIONMANAGER
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, window, [](QSessionManager&) { saveWork(); });
#endif
  // 13. Splash screens.
  showSplash(installationFile("splash_vantora.png"), 3, QStringLiteral("Version " LUMIVEL_VERSION));
  showSplash(installationFile("splash_quistory.png"), 3);
  // 14-15. Main window.
  dressMainWindow(window);
  // 16. Program-wide settings: regional formats; deleted records are hidden
  // by the table store itself.
  QLocale::setDefault(QLocale::system());
  // 17. Help and the hot keys; 19. menu, tool bar and object form.
  registerSubsystems();
  if (hasProcedure(QStringLiteral("mainmenu")))
    runProcedure(QStringLiteral("mainmenu"));  // also adds F1 and F2
  else
    installHelpShortcut(window);
  if (hasScreen(QStringLiteral("toolbar"))) openScreen(QStringLiteral("toolbar"));
  if (hasScreen(QStringLiteral("object"))) openScreen(QStringLiteral("object"));
  // The hot keys (F3, F5) work from the first moment: the main window is
  // active and the object form has the focus once the event loop runs.
  QTimer::singleShot(0, window, [window] {
    window->activateWindow();
    if (auto* form = window->findChild<QWidget*>(QStringLiteral("frmObject"))) form->setFocus();
  });
  // The owner's choice "Show this window at startup": the tutorial comes up
  // over the main window once the event loop runs.
  if (misc::showTutorialAtStartup() && hasScreen(QStringLiteral("prof_s1")))
    QTimer::singleShot(0, qApp, [] { openScreen(QStringLiteral("prof_s1")); });
  // 20. The event loop, left only through shutdown.
  mainLoopRunning() = true;
  const int rc = qApp->exec();
  mainLoopRunning() = false;
  // However the loop ended, no table stays open behind it.
  data::closeAll();
  setScreenHost(nullptr, nullptr);
  delete window;
  return rc;
}

}  // namespace lumivel::app
