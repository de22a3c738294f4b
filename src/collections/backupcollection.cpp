#include "collections/backupcollection.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProgressDialog>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "collections/collectionlist.h"
#include "collections/createtransferset.h"
#include "data/collection.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "xbase/files.h"
#include "xbase/table.h"
#include "xbase/tablecopy.h"

namespace lumivel::collections {

namespace {
const char* kProgram = "backupcollection";

FreeSpaceProbe& probe() {
  static FreeSpaceProbe p;
  return p;
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Plain files directly in `folder` (no sub-folders, no symbolic links).
QStringList filesIn(const QString& folder) {
  QStringList out;
  if (folder.isEmpty()) return out;
  for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
    if (!fi.isSymLink()) out << fi.filePath();
  return out;
}

// The pictures the objects link to, by file name: the last one met (higher
// id, later slot) wins a name.
QMap<QString, QString> linkedPictures(Procedure& p, const QString& collectionFolder) {
  QMap<QString, QString> byName;
  std::unique_ptr<xbase::Table> object;
  const bool opened = STEP(p, QStringLiteral("USE object EXCLUSIVE ORDER id")) {
    xbase::Status s =
        data::openTable(QDir(collectionFolder).filePath(QStringLiteral("object.dbf")), xbase::OpenMode::Exclusive, &object);
    return s.ok() ? object->setOrder("id") : s;
  };
  if (!opened) return byName;
  STEP(p, QStringLiteral("SCAN")) {
    return data::forEachRecord(object.get(), [&](xbase::Table& t) {
      for (const char* slot : {"image1", "image2", "image3"}) {
        const QString link = data::fieldText(&t, slot);
        // Pictures and media only: a link may name any file at all.
        if (link.isEmpty() || !QFileInfo(link).isFile() || !isPictureOrMediaFile(link)) continue;
        byName.insert(linkFileName(link), link);
      }
      return true;
    });
  };
  return byName;
}
}  // namespace

xbase::Status copyFileQuickly(const QString& from, const QString& to) {
  xbase::CopyStep step = xbase::CopyStep::Copy;
  const xbase::Status s = xbase::copyFileOver(data::storePath(from), data::storePath(to), &step);
  if (s.ok()) return s;
  const QString reason = messageOf(s);
  switch (step) {
    case xbase::CopyStep::ReadSource: return failure(xbase::Err::IOError, "File " + native(from) + " cannot be read: " + reason);
    case xbase::CopyStep::WriteCopy: return failure(xbase::Err::IOError, "File " + native(to) + " cannot be written: " + reason);
    case xbase::CopyStep::Copy: break;
  }
  return failure(xbase::Err::IOError, "Copying " + native(from) + " to " + native(to) + " failed: " + reason);
}

qint64 freeBytes(const QString& folder) {
  if (probe()) return probe()(folder);
  QStorageInfo info(folder);
  return info.isValid() ? info.bytesAvailable() : -1;
}

void setFreeSpaceProbe(FreeSpaceProbe p) { probe() = std::move(p); }

QString linkFileName(const QString& link) {
  const qsizetype cut = std::max(link.lastIndexOf('/'), link.lastIndexOf('\\'));
  return link.mid(cut + 1);
}

ProgressWindow::ProgressWindow(const QString& title, bool cancellable)
    : dialog_(new QProgressDialog(QString(), cancellable ? QStringLiteral("Cancel") : QString(), 0, 1,
                                  dialogParent())) {
  dialog_->setWindowTitle(title);
  dialog_->setWindowModality(Qt::ApplicationModal);
  dialog_->setMinimumDuration(0);
  dialog_->setMinimumWidth(460);
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setValue(0);
  dialog_->show();
}

ProgressWindow::~ProgressWindow() {
  dialog_->close();
  delete dialog_;
}

void ProgressWindow::update(const QString& step, int done, int total) {
  // Thousands of small files: the window is brought up to date a few dozen
  // times a second, not once a file.
  const bool changed = !step.isEmpty() && step != dialog_->labelText();
  if (!changed && done < total && shown_.isValid() && shown_.elapsed() < 40) return;
  shown_.start();
  dialog_->setMaximum(std::max(total, 1));
  dialog_->setValue(std::min(done, std::max(total, 1)));
  if (!step.isEmpty()) dialog_->setLabelText(step);
  // Cancel is the one click taken in: the rest of the program waits.
  QCoreApplication::processEvents();
}

bool ProgressWindow::cancelled() const { return dialog_->wasCanceled(); }

xbase::Status removeTree(const QString& path) {
  const QFileInfo info(path);
  auto failed = [&] { return failure(xbase::Err::IOError, QStringLiteral("Cannot remove %1").arg(native(path))); };
  // A link goes as a link, whatever it points at (a dangling one too).
  if (info.isSymLink() || (info.exists() && !info.isDir())) return QFile::remove(path) ? xbase::Status() : failed();
  if (!info.exists()) return {};
  xbase::Status first;
  for (const QFileInfo& fi : QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    if (xbase::Status s = removeTree(fi.filePath()); !s.ok() && first.ok()) first = std::move(s);
  if (!QDir().rmdir(path) && first.ok()) return failed();
  return first;
}

bool isPictureOrMediaFile(const QString& path) {
  static const QStringList media{"wmv", "avi", "mov", "wav", "mid", "wma", "mpg", "mp3"};
  const QString ext = QFileInfo(path).suffix();
  return transferPictureExtensions().contains(ext, Qt::CaseInsensitive) || media.contains(ext, Qt::CaseInsensitive);
}

namespace {
QString canonicalOrClean(const QString& path) {
  const QString c = QFileInfo(path).canonicalFilePath();
  return c.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : c;
}

// Hidden folders a backup works in beside the files of the target.
const char* kNewBackup = ".backup-new-";
const char* kOldBackup = ".backup-old-";

// What a backup copies: a file and where it goes, relative to the backup.
struct BackupFile {
  QString from;
  QString name;  // "object.dbf", "transfer_pictures/a.jpg"
};

// Puts the staged backup in place of the target's files of the same names
// (and of an earlier transfer_pictures) by renames; what it replaces is
// moved aside first and comes back when a rename fails.
xbase::Status swapInto(const QString& staged, const QString& target, bool hasPictures) {
  QTemporaryDir aside(QDir(target).filePath(QLatin1String(kOldBackup) + "XXXXXX"));
  if (!aside.isValid())
    return failure(xbase::Err::IOError, QStringLiteral("Cannot make a folder in %1: %2").arg(native(target), aside.errorString()));
  aside.setAutoRemove(false);
  QStringList names = QDir(staged).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  const QString pictures = QStringLiteral("transfer_pictures");
  QStringList movedAside, placed;
  xbase::Status error;
  auto rename = [&](const QString& from, const QString& to) {
    const xbase::Status s = xbase::renameFile(data::storePath(from), data::storePath(to));
    if (s.ok()) return true;
    error = failure(xbase::Err::IOError, QStringLiteral("Cannot rename %1 to %2: %3").arg(native(from), native(to), messageOf(s)));
    return false;
  };
  auto undo = [&] {
    for (const QString& n : placed) (void)rename(QDir(target).filePath(n), QDir(staged).filePath(n));
    for (const QString& n : movedAside) (void)rename(aside.filePath(n), QDir(target).filePath(n));
    return error;
  };
  QStringList replaced = names;
  if (!hasPictures) replaced << pictures;  // an earlier backup's pictures go too
  for (const QString& n : replaced) {
    const QFileInfo old(QDir(target).filePath(n));
    if (!old.exists() && !old.isSymLink()) continue;
    if (!rename(old.filePath(), aside.filePath(n))) return undo();
    movedAside << n;
  }
  for (const QString& n : names) {
    if (!rename(QDir(staged).filePath(n), QDir(target).filePath(n))) return undo();
    placed << n;
  }
  (void)xbase::syncFiles({data::storePath(target)});
  (void)removeTree(aside.path());  // links in it are removed, never followed
  return {};
}
}  // namespace

QString backupTargetRefusal(const QString& folder) {
  const QString data = globals()._datafolder;
  if (folder.isEmpty() || data.isEmpty()) return {};
  const QString t = canonicalOrClean(folder);
  const QString d = canonicalOrClean(data);
  if (t != d && !t.startsWith(d + QLatin1Char('/'))) return {};
  return QStringLiteral("A backup cannot be made in this folder:\n\n%1\n\nIt is inside the data folder (%2), where "
                        "it would replace the files of the collections. Select a folder outside the data folder, "
                        "such as one on a removable disk.")
      .arg(native(folder), native(data));
}

bool backupCollection(const BackupRequest& request, const CopyProgress& progress) {
  Procedure p(QString::fromLatin1(kProgram));
  const QString global = globals().global;
  const QString target = request.target;
  if (const QString refusal = backupTargetRefusal(target); !refusal.isEmpty()) {
    interaction().messageBox(refusal, MsgIcon::Exclamation, MsgButtons::Ok,
                             QStringLiteral("Backup Current Collection"));
    return false;
  }
  const QString from = existingFolder(global);
  data::closeAll();

  auto finish = [&] { data::reopen(global); };
  if (QFileInfo::exists(QDir(target).filePath(QStringLiteral("vantora.dbf")))) {
    const MsgAnswer a = interaction().messageBox(QStringLiteral("A backup exists in this folder, do you want to overwrite?"),
                                                 MsgIcon::None, MsgButtons::YesNo, QStringLiteral("Backup exists"));
    if (a != MsgAnswer::Yes) {
      interaction().messageBox(QStringLiteral("Backup Cancelled"), MsgIcon::Information, MsgButtons::Ok,
                               QStringLiteral("Backup of %1 Collection cancelled").arg(global), 4000);
      finish();
      return false;
    }
  }

  // What a backup that stopped half-way (the program was ended) left.
  for (const QFileInfo& fi : QDir(target).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
    if (fi.fileName().startsWith(QLatin1String(kNewBackup)) || fi.fileName().startsWith(QLatin1String(kOldBackup)))
      (void)removeTree(fi.filePath());

  std::vector<BackupFile> files;
  for (const QString& f : filesIn(from)) files.push_back({f, QFileInfo(f).fileName()});
  const std::size_t ownCount = files.size();
  const QString pictures = QStringLiteral("transfer_pictures");
  if (request.images && !from.isEmpty()) {
    const QMap<QString, QString> linked = linkedPictures(p, from);
    for (auto it = linked.cbegin(); it != linked.cend(); ++it) files.push_back({it.value(), pictures + "/" + it.key()});
  }
  const std::size_t pictureEnd = files.size();
  if (request.shared)
    for (const QString& f : filesIn(data::sharedFolder())) files.push_back({f, QFileInfo(f).fileName()});
  const int total = int(files.size());

  if (from.isEmpty()) {
    STEP(p, "COPY FILE " + native(data::collectionFolder(global)) + "/*.*") {
      Procedure::raise(xbase::Err::FileNotFound, "The folder of collection " + global + " cannot be found.");
    };
  }
  QTemporaryDir staging(QDir(target).filePath(QLatin1String(kNewBackup) + "XXXXXX"));
  const bool started = STEP(p, "MD " + native(staging.path())) {
    if (!staging.isValid())
      Procedure::raise(xbase::Err::IOError, QStringLiteral("Cannot make a folder in %1: %2").arg(native(target), staging.errorString()));
    if (request.images && !QDir().mkpath(QDir(staging.path()).filePath(pictures)))
      Procedure::raise(xbase::Err::IOError, QStringLiteral("Cannot make a folder in %1").arg(native(staging.path())));
  };
  staging.setAutoRemove(false);  // removed below without following links

  int failed = started ? 0 : total;
  QString firstFailure;
  std::vector<std::string> written;
  auto copyRange = [&](std::size_t begin, std::size_t end, const QString& step) {
    showStatus(step, 2);
    for (std::size_t i = begin; started && i < end; ++i) {
      if (progress) progress(step, int(i), total);
      const QString to = QDir(staging.path()).filePath(files[i].name);
      const xbase::Status copied = copyFileQuickly(files[i].from, to);
      if (copied.ok()) {
        written.push_back(data::storePath(to));
        continue;
      }
      // The count and the first reason are told once, at the end.
      if (failed++ == 0) firstFailure = messageOf(copied);
    }
  };
  copyRange(0, ownCount, QStringLiteral("Copying collection files to backup folder......."));
  if (request.images) copyRange(ownCount, pictureEnd, QStringLiteral("Copying item images to backup folder......."));
  if (request.shared) copyRange(pictureEnd, files.size(), QStringLiteral("Now backing up shared files...."));
  if (progress) progress(QString(), total, total);

  bool made = started && failed == 0;
  if (made) {
    made = STEP(p, "write the backup in " + native(target) + " to the disk") {
      written.push_back(data::storePath(staging.path()));
      if (request.images) written.push_back(data::storePath(QDir(staging.path()).filePath(pictures)));
      return xbase::syncFiles(written);
    };
  }
  if (made) {
    made = STEP(p, "RENAME " + native(staging.path()) + " TO " + native(target)) {
      return swapInto(staging.path(), target, request.images);
    };
  }
  if (started && failed > 0) {
    STEP(p, QStringLiteral("COPY FILE ... TO %1 (%2 of %3 failed)").arg(native(target)).arg(failed).arg(total)) {
      Procedure::raise(xbase::Err::IOError, firstFailure);
    };
  }
  (void)removeTree(staging.path());

  dismissAllStatus();  // the copying notices end before the outcome is told
  if (made) {
    interaction().messageBox(QStringLiteral("Backup Complete"), MsgIcon::Information, MsgButtons::Ok,
                             QStringLiteral("Backup Complete for %1 Collection").arg(global), 4000);
  } else {
    const QString what = !started ? QStringLiteral("None of the %1 files could be copied: the folder cannot be written.").arg(total)
                         : failed > 0
                             ? QStringLiteral("%1 of the %2 files could not be copied.").arg(failed).arg(total)
                             : QStringLiteral("The copied files could not be put in place.");
    interaction().messageBox(what + QStringLiteral(" The backup was not made; what the folder held before is "
                                                   "unchanged.\n\nThe disk may be full or write-protected: free "
                                                   "some space or choose another disk, and try again."),
                             MsgIcon::Exclamation, MsgButtons::Ok,
                             QStringLiteral("Backup Failed for %1 Collection").arg(global));
  }
  finish();
  return made;
}

QString BackupCollectionDialog::promptText() {
  return QStringLiteral("Click Change Location below to select a disk for backup");
}

BackupCollectionDialog::BackupCollectionDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("backupcollection"));
  setWindowTitle(QStringLiteral("Backup Current Collection"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  v->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("Backup this Collection"), this);
  QFont tf = title->font();
  tf.setPointSizeF(tf.pointSizeF() * 1.5);
  tf.setBold(true);
  title->setFont(tf);
  v->addWidget(title);
  for (const char* text : {"A backup is a way to copy the entire collection to a removable disk for safe keeping.",
                           "Click the Change Location button to select the removable disk you wish to backup the "
                           "collection to."}) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setWordWrap(true);
    v->addWidget(l);
  }
  box_ = new QLineEdit(this);
  box_->setObjectName(QStringLiteral("backupFolder"));
  box_->setReadOnly(true);
  box_->setToolTip(QStringLiteral("This is the folder you have selected"));
  v->addWidget(box_);
  change_ = new QPushButton(QStringLiteral("Change Location"), this);
  auto* changeRow = new QHBoxLayout;
  changeRow->addWidget(change_);
  changeRow->addStretch();
  v->addLayout(changeRow);
  shared_ = new QCheckBox(QStringLiteral("Include categories, subcategories, and expense entries"), this);
  v->addWidget(shared_);
  auto* sharedNote = new QLabel(QStringLiteral("Including Shared files will also copy the expense and time entries "
                                               "to the backup."), this);
  sharedNote->setWordWrap(true);
  sharedNote->setContentsMargins(22, 0, 0, 0);
  v->addWidget(sharedNote);
  images_ = new QCheckBox(QStringLiteral("Include item images"), this);
  v->addWidget(images_);
  running_ = new QLabel(QStringLiteral("Creating backup...."), this);
  QFont rf = running_->font();
  rf.setBold(true);
  running_->setFont(rf);
  running_->setVisible(false);
  // Its line is kept while hidden, so showing it moves nothing.
  QSizePolicy keep = running_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  running_->setSizePolicy(keep);
  v->addWidget(running_);
  v->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  backup_ = new QPushButton(QStringLiteral("Backup"), this);
  backup_->setToolTip(QStringLiteral("Click here to start the backup"));
  close_ = new QPushButton(QStringLiteral("Close"), this);
  for (QPushButton* b : {change_, backup_, close_}) b->setAutoDefault(false);
  buttons->addWidget(backup_);
  buttons->addWidget(close_);
  v->addLayout(buttons);
  connect(change_, &QPushButton::clicked, this, &BackupCollectionDialog::changeLocation);
  connect(backup_, &QPushButton::clicked, this, &BackupCollectionDialog::backup);
  connect(close_, &QPushButton::clicked, this, [this] { QDialog::reject(); });
  setMinimumWidth(520);
  setFolder(QString());
}

void BackupCollectionDialog::setFolder(const QString& folder) {
  folder_ = folder;
  box_->setText(folder.isEmpty() ? promptText() : QDir::toNativeSeparators(folder));
  backup_->setEnabled(!folder.isEmpty());
}

void BackupCollectionDialog::changeLocation() {
  const QString chosen = interaction().chooseFolder(QStringLiteral("Select disk to backup collection to"),
                                                    QDir::rootPath());
  if (chosen.isEmpty()) {
    setFolder(QString());
    return;
  }
  if (const QString refusal = backupTargetRefusal(chosen); !refusal.isEmpty()) {
    interaction().messageBox(refusal, MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Backup Current Collection"));
    setFolder(QString());
    return;
  }
  if (freeBytes(chosen) < 1) {
    interaction().messageBox(QStringLiteral("Not enough space on this disk for a backup.  Try another disk"),
                             MsgIcon::None, MsgButtons::Ok, QStringLiteral("Not enough space"));
    setFolder(QString());
    return;
  }
  setFolder(chosen);
}

void BackupCollectionDialog::setBusy(bool busy) {
  busy_ = busy;
  running_->setVisible(busy);
  for (QWidget* w : std::initializer_list<QWidget*>{close_, backup_, change_, shared_, images_}) w->setEnabled(!busy);
}

void BackupCollectionDialog::backup() {
  if (folder_.isEmpty()) return;
  setBusy(true);
  {
    ProgressWindow window(windowTitle(), false);
    backupCollection({folder_, shared_->isChecked(), images_->isChecked()},
                     [&](const QString& step, int done, int total) { window.update(step, done, total); });
  }
  setBusy(false);
  backup_->setEnabled(true);
  accept();
}

void BackupCollectionDialog::reject() {
  // No close box: Escape closes the screen only while no backup runs.
  if (!busy_) QDialog::reject();
}

}  // namespace lumivel::collections
