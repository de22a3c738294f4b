// Backing the open collection up into a folder: the screen `backupcollection`.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <functional>

#include "xbase/status.h"

class QCheckBox;
class QLabel;
class QProgressDialog;
class QLineEdit;
class QPushButton;

namespace lumivel::collections {

// Free bytes on the file system that holds `folder`. Tests replace the probe
// to play a full disk; an empty function puts the real one back.
using FreeSpaceProbe = std::function<qint64(const QString& folder)>;
qint64 freeBytes(const QString& folder);
void setFreeSpaceProbe(FreeSpaceProbe probe);

// Copies `from` over `to` through a temporary file beside `to` and a rename
// (the kernel copies the data where it can), so a failed copy leaves `to` as
// it was and no temporary behind. A failure (1104) names the file and why.
xbase::Status copyFileQuickly(const QString& from, const QString& to);

// Removes `path` and everything under it without ever following a symbolic
// link: a link (to a folder or a file, in `path` or anywhere under it) is
// removed itself and its target is left alone. Nothing there is no error.
// A failure (1104) names the first thing that stayed; the rest is removed.
xbase::Status removeTree(const QString& path);

// Picture files (the transfer set's extensions) and media files (those the
// media player attaches): what a backup takes along from the image links.
bool isPictureOrMediaFile(const QString& path);

// "" when `folder` may take a backup; else the notice that refuses it (a
// folder inside the data folder: its collections' files would be replaced).
QString backupTargetRefusal(const QString& folder);

// Progress of a long copy: the text of the step, files done and the total.
using CopyProgress = std::function<void(const QString& step, int done, int total)>;

// The file part of a picture link written on any platform
// ("C:\\pics\\a.jpg" and "/home/pics/a.jpg" both give "a.jpg").
QString linkFileName(const QString& link);

// The determinate progress window of the long collection operations. With
// `cancellable` it offers Cancel; the window keeps the program responsive
// (paint and timers run while the work goes on).
class ProgressWindow {
 public:
  ProgressWindow(const QString& title, bool cancellable);
  ~ProgressWindow();
  void update(const QString& step, int done, int total);
  bool cancelled() const;
  QProgressDialog* dialog() const { return dialog_; }

 private:
  QProgressDialog* dialog_;
  QElapsedTimer shown_;
};

struct BackupRequest {
  QString target;         // the chosen folder
  bool shared = false;    // also the files of sharedfiles
  bool images = false;    // also the linked pictures, into transfer_pictures
};

// Backs the open collection up into request.target: closes every table,
// asks before replacing a folder that holds vantora.dbf, copies, and always
// ends with the reopen step. The new backup is written into a hidden folder
// beside the earlier one and takes its place only once every file is copied
// and on the disk: a backup that fails (a full or read-only disk) leaves the
// earlier one whole and says how many files could not be copied. A target
// inside the data folder is refused. True when the backup was made.
bool backupCollection(const BackupRequest& request, const CopyProgress& progress = {});

// "Backup Current Collection".
class BackupCollectionDialog : public QDialog {
  Q_OBJECT
 public:
  static QString promptText();

  explicit BackupCollectionDialog(QWidget* parent = nullptr);

  QString backupFolder() const { return folder_; }
  QLineEdit* folderBox() const { return box_; }
  QCheckBox* sharedBox() const { return shared_; }
  QCheckBox* imagesBox() const { return images_; }
  QPushButton* backupButton() const { return backup_; }
  QLabel* runningText() const { return running_; }

  void changeLocation();  // "Change Location"
  void backup();          // "Backup"
  void reject() override;

 private:
  void setFolder(const QString& folder);
  void setBusy(bool busy);

  QString folder_;
  bool busy_ = false;
  QLineEdit* box_;
  QCheckBox* shared_;
  QCheckBox* images_;
  QPushButton* change_;
  QPushButton* backup_;
  QPushButton* close_;
  QLabel* running_;
};

}  // namespace lumivel::collections
