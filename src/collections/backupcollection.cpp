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
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "collections/collectionlist.h"
#include "data/collection.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/screenhost.h"
#include "platform/status.h"
#include "xbase/table.h"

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

// `same`: the file is the one it would be copied over (a backup taken into
// the folder it backs up), so there is nothing to copy.
void copyInto(Procedure& p, const QString& from, const QString& folder, const QString& name, bool same = false) {
  const QString to = folder + QLatin1Char('/') + name;
  STEP(p, "COPY FILE " + native(from) + " TO " + native(to)) {
    if (same) return;
    QString error;
    if (!copyFileQuickly(from, to, &error)) Procedure::raise(1104, error);
  };
}

// The pictures the objects link to, by file name: the last one met (higher
// id, later slot) wins a name.
QMap<QString, QString> linkedPictures(Procedure& p, const QString& collectionFolder) {
  QMap<QString, QString> byName;
  std::unique_ptr<xbase::Table> object;
  const bool opened = STEP(p, QStringLiteral("USE object EXCLUSIVE ORDER id")) {
    xbase::Status s = xbase::Table::open(
        QFile::encodeName(QDir(collectionFolder).filePath(QStringLiteral("object.dbf"))).toStdString(),
        xbase::OpenMode::Exclusive, &object);
    return s.ok() ? object->setOrder("id") : s;
  };
  if (!opened) return byName;
  STEP(p, QStringLiteral("SCAN")) {
    return data::forEachRecord(object.get(), [&](xbase::Table& t) {
      for (const char* slot : {"image1", "image2", "image3"}) {
        const QString link = data::fieldText(&t, slot);
        if (link.isEmpty() || !QFileInfo(link).isFile()) continue;
        byName.insert(linkFileName(link), link);
      }
      return true;
    });
  };
  return byName;
}
}  // namespace

bool copyFileQuickly(const QString& from, const QString& to, QString* error) {
  const QByteArray src = QFile::encodeName(from);
  const QFileInfo target(to);
  const QByteArray dst = QFile::encodeName(to);
  const QByteArray tmp = QFile::encodeName(target.path() + "/." + target.fileName() + ".part" +
                                           QString::number(QCoreApplication::applicationPid()));
  auto failed = [&](const QString& what, int code) {
    if (error) *error = what + ": " + QString::fromLocal8Bit(std::strerror(code));
    return false;
  };
  const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failed("File " + native(from) + " cannot be read", errno);
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int code = errno;
    ::close(in);
    return failed("File " + native(from) + " cannot be read", code);
  }
  const int out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, (st.st_mode & 0777) | S_IWUSR | S_IRUSR);
  if (out < 0) {
    const int code = errno;
    ::close(in);
    return failed("File " + native(to) + " cannot be written", code);
  }
  int code = 0;
  off_t done = 0;
  bool plain = false;  // copy_file_range is not offered between these files
  while (done < st.st_size && code == 0) {
    if (!plain) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(st.st_size - done), 0);
      if (n > 0) {
        done += n;
        continue;
      }
      if (n == 0) break;  // the source got shorter meanwhile
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        plain = true;
        continue;
      }
      code = errno;
      break;
    }
    static thread_local std::vector<char> buf(1 << 20);
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      code = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t put = 0; put < n && code == 0;) {
      const ssize_t w = ::write(out, buf.data() + put, std::size_t(n - put));
      if (w < 0) code = errno;
      else put += w;
    }
    done += n;
  }
  ::close(in);
  if (::close(out) != 0 && code == 0) code = errno;
  if (code == 0 && done != st.st_size) code = EIO;
  if (code == 0 && ::rename(tmp.constData(), dst.constData()) != 0) code = errno;
  if (code != 0) {
    ::unlink(tmp.constData());
    return failed("Copying " + native(from) + " to " + native(to) + " failed", code);
  }
  return true;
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

bool backupCollection(const BackupRequest& request, const CopyProgress& progress) {
  Procedure p(QString::fromLatin1(kProgram));
  const QString global = globals().global;
  const QString target = request.target;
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

  const QStringList own = filesIn(from);
  const QStringList shared = request.shared ? filesIn(data::sharedFolder()) : QStringList();
  int total = int(own.size() + shared.size());
  int done = 0;
  auto tick = [&](const QString& step) {
    if (progress) progress(step, done, total);
  };
  const QString pictures = QDir(target).filePath(QStringLiteral("transfer_pictures"));
  if (QFileInfo(pictures).isDir()) {
    STEP(p, "DELETE FILE " + native(pictures) + "/*.* and RD " + native(pictures)) {
      return QDir(pictures).removeRecursively();
    };
  }

  const QString collectionStep = QStringLiteral("Copying collection files to backup folder.......");
  showStatus(collectionStep, 2);
  if (from.isEmpty()) {
    STEP(p, "COPY FILE " + native(data::collectionFolder(global)) + "/*.*") {
      Procedure::raise(1, "The folder of collection " + global + " cannot be found.");
    };
  }
  const QString targetCanonical = QFileInfo(target).canonicalFilePath();
  const bool intoItself = !from.isEmpty() && QFileInfo(from).canonicalFilePath() == targetCanonical;
  for (const QString& f : own) {
    tick(collectionStep);
    copyInto(p, f, target, QFileInfo(f).fileName(), intoItself);
    ++done;
  }

  if (request.images) {
    const QString imageStep = QStringLiteral("Copying item images to backup folder.......");
    showStatus(imageStep, 2);
    tick(imageStep);
    const QMap<QString, QString> linked = from.isEmpty() ? QMap<QString, QString>() : linkedPictures(p, from);
    total += int(linked.size());
    STEP(p, "MD " + native(pictures)) { return QDir().mkpath(pictures); };
    const QString picturesCanonical = QFileInfo(pictures).canonicalFilePath();
    for (auto it = linked.cbegin(); it != linked.cend(); ++it) {
      tick(imageStep);
      const QString source = it.value();
      const bool same = source.startsWith(pictures) && QFileInfo(source).canonicalPath() == picturesCanonical;
      copyInto(p, source, pictures, it.key(), same);
      ++done;
    }
  }

  if (request.shared) {
    const QString sharedStep = QStringLiteral("Now backing up shared files....");
    showStatus(sharedStep, 2);
    const bool sharedIntoItself = QFileInfo(data::sharedFolder()).canonicalFilePath() == targetCanonical;
    for (const QString& f : shared) {
      tick(sharedStep);
      copyInto(p, f, target, QFileInfo(f).fileName(), sharedIntoItself);
      ++done;
    }
  }
  tick(QString());
  interaction().messageBox(QStringLiteral("Backup Complete"), MsgIcon::Information, MsgButtons::Ok,
                           QStringLiteral("Backup Complete for %1 Collection").arg(global), 4000);
  finish();
  return true;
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
