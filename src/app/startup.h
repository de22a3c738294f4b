// Start-up and shutdown of the program.
//
// start() runs the steps in their fixed order; each step is also a function
// of its own so that tests can drive one at a time.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;
class QMdiArea;

namespace lumivel::app {

// ---- Single-instance guard (AppMutex) ------------------------------------

// One copy per user and desktop. The name is the main window's title with
// every space removed (env LUMIVEL_INSTANCE_NAME replaces it, for tests).
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(const QString& windowTitle, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this is the only running copy; it then listens for later copies.
  // False when another copy holds the guard: that copy has been asked to
  // restore and raise its main window.
  bool acquire();
  const QString& name() const { return name_; }

 signals:
  // Another copy asked this one to come to the front.
  void activateRequested();

 private:
  QString name_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

// Restores a minimised window, raises and activates it.
void bringToFront(QWidget* window);

// ---- Known folders ----------------------------------------------------------

QString GetFolderLocation(int csidl, bool create = false);  // "" when unknown
void getcommonappdatafolder();      // _datatop, _datafolder
void getmypicturesfolder();         // _picturesfolder
void getcommonappdatafolder_old();  // _olddatatop, _olddatafolder (earlier versions' data)
void getcommonappdatafolder_new();  // _newdatatop, _newdatafolder (with trailing separator)

// ---- Data folder --------------------------------------------------------------

enum class DataFolder {
  Local,           // <Documents>/Vantora Software Inc/lumivel
  Network,         // the folder the network configuration names
  NetworkEmpty,    // the configuration names no folder: start runs shutdown
  NetworkMissing,  // the folder it names does not exist: start ends at once
};

// Sets _datafolder (and _datatop for local data) from the network
// configuration table or the Documents folder, telling the user what the
// two network failures mean.
DataFolder resolveDataFolder();

// First-run seeding when <data folder>/sample/object.dbf is missing.
void atest();

// ---- Owner table and start collection ---------------------------------------

// Gives company the logical field multi when it has none, then leaves it
// open shared under its own name on its first record.
void prepareCompany();

// Opens the start collection: Sample in multi-user mode, else company.lastdb
// (Sample when empty), falling back to Sample when it has vanished.
void openStartCollection();

// ---- Main window ----------------------------------------------------------------

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow();
  QMdiArea* area() const { return area_; }
  // Puts back2.gif behind the screens, stretched to the window.
  void setBackgroundPicture(const QString& path);
  bool hasBackground() const { return !background_.isNull(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stretchBackground();
  QMdiArea* area_;
  QPixmap background_;
};

// "Welcome &_ownername Vantora Software-The current active collection is " + global.
QString mainCaption();
// The title the window carries before start-up dresses it (names the guard).
QString initialTitle();

// Dresses the window: owner name, caption, icon, background, maximised.
void dressMainWindow(MainWindow* window);

// ---- Splash screens -------------------------------------------------------------

// Shows `picture` centred, frameless and on top for `seconds` or until a key
// press or a click. Skipped when splash screens are switched off.
void showSplash(const QString& picture, double seconds, const QString& overlayText = {});
// Splash screens are off with --no-splash or env LUMIVEL_NO_SPLASH=1.
void setSplashEnabled(bool on);
bool splashEnabled();

// ---- Shutdown ----------------------------------------------------------------------

// The one way out: removes the program's print files and temporary documents
// (paths listed in the global `_tempfiles`), flushes and closes every table,
// closes every screen, and ends the process.
void shutdown();
// SIGTERM ends the program through shutdown(), as closing the window does
// (the focused field's text is written first). start() installs it.
void installTerminationHandler();
// Tests replace how the process ends (default: leave the event loop, or exit).
void setExitFunction(std::function<void(int)> exitFn);

// ---- The whole start -----------------------------------------------------------------

// Runs start-up and the event loop; returns the process exit code. The
// QApplication must exist.
int start(const QStringList& arguments);

// Registers the screens and procedures of every subsystem linked in.
void registerSubsystems();

}  // namespace lumivel::app
