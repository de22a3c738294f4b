#include "collections/createtransferset.h"

#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <zip.h>

#include <memory>

#include "collections/backupcollection.h"
#include "collections/collectionlist.h"
#include "data/collection.h"
#include "data/schema.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/screenhost.h"
#include "platform/shell.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel::collections {

namespace {
const char* kProgram = "createtransferset";
constexpr int kHelpContext = 6500;

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Formats whose data is compressed already: deflating them again costs time
// and gains nothing, so they are stored.
bool storedAsIs(const QString& file) {
  static const QStringList packed{"jpg", "jpeg", "jpe", "jfif", "png", "gif", "zip", "exif"};
  return packed.contains(QFileInfo(file).suffix().toLower());
}

xbase::DateTime tableDateTime(const QDateTime& at) {
  const QDate d = at.date();
  const QTime t = at.time();
  return {int32_t(xbase::Date::fromYmd(d.year(), d.month(), d.day()).julian), t.msecsSinceStartOfDay()};
}

// Deletes the files of `folder` matching `pattern` (names without case).
void removeMatching(Procedure& p, const QString& folder, const QString& pattern) {
  QDir dir(folder);
  dir.setNameFilters({pattern});
  dir.setFilter(QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
  dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& f : dir.entryList()) {
    const QString path = dir.filePath(f);
    STEP(p, "DELETE FILE " + native(path)) { return QFile::remove(path); };
  }
}

void copyStep(Procedure& p, const QString& from, const QString& to) {
  STEP(p, "COPY FILE " + native(from) + " TO " + native(to)) {
    return copyFileQuickly(from, to);
  };
}

// The trimmed description of `global`'s row in the open collection list.
QString listDescription(const QString& global) {
  xbase::Table* list = data::area("database");
  QString out;
  if (!list) return out;
  const data::Position at(list);
  (void)data::forEachRecord(list, [&](xbase::Table& t) {  // an unreadable list gives no description
    if (sameName(data::fieldText(&t, "database"), global)) {
      out = data::fieldText(&t, "descript");
      return false;
    }
    return true;
  });
  (void)at.restore(list);  // the list is closed right after this
  return out;
}

struct ZipProgress {
  const std::function<void(double)>* report;
};

void zipProgress(zip_t*, double done, void* ud) {
  auto* p = static_cast<ZipProgress*>(ud);
  if (p->report && *p->report) (*p->report)(done);
}
}  // namespace

QString transferSetName(const QString& folder, const QString& global, const QDateTime& at) {
  const QDate d = at.date();
  const QTime t = at.time();
  const QString name = QStringLiteral("%1-Appraisal-Transfer-Set-%2-%3-%4-%5-%6-%7.zip")
                           .arg(global)
                           .arg(d.month())
                           .arg(d.day())
                           .arg(d.year(), 4, 10, QChar('0'))
                           .arg(t.hour(), 2, 10, QChar('0'))
                           .arg(t.minute(), 2, 10, QChar('0'))
                           .arg(t.second(), 2, 10, QChar('0'));
  return QDir(folder).filePath(name);
}

QString transferFolder() { return QDir(globals()._datafolder).filePath(QStringLiteral("transfer")); }

const QStringList& transferPictureExtensions() {
  static const QStringList list{"bmp", "dib", "exif", "gif", "gfa", "jpg", "jpeg",
                                "jpe", "jfif", "ico", "png", "tif", "tiff", "emf"};
  return list;
}

xbase::Status zipFolder(const QString& folder, const QString& zipPath,
                        const std::function<void(double)>& progress) {
  int code = 0;
  zip_t* za = zip_open(data::storePath(zipPath).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString why = "The archive " + native(zipPath) + " cannot be started: " + QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return failure(xbase::Err::WriteError, why);
  }
  auto fail = [&](const QString& why) {
    const xbase::Status s = failure(xbase::Err::WriteError, why + ": " + QString::fromLocal8Bit(zip_strerror(za)));
    zip_discard(za);  // nothing is written; the temporary goes too
    return s;
  };
  QStringList entries;
  QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (!it.fileInfo().isSymLink()) entries << it.filePath();
  }
  entries.sort();
  const QDir base(folder);
  for (const QString& path : entries) {
    // Names relative to the working folder, '/'-separated, in UTF-8.
    const QByteArray name = base.relativeFilePath(path).toUtf8();
    if (QFileInfo(path).isDir()) {
      if (zip_dir_add(za, name.constData(), ZIP_FL_ENC_UTF_8) < 0) return fail("Cannot add " + native(path));
      continue;
    }
    zip_source_t* src = zip_source_file(za, data::storePath(path).c_str(), 0, -1);
    if (!src) return fail("Cannot read " + native(path));
    const zip_int64_t index = zip_file_add(za, name.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      return fail("Cannot add " + native(path));
    }
    const bool store = storedAsIs(path);
    if (zip_set_file_compression(za, zip_uint64_t(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, store ? 0 : 1) < 0)
      return fail("Cannot add " + native(path));
  }
  ZipProgress state{&progress};
  zip_register_progress_callback_with_state(za, 0.01, zipProgress, nullptr, &state);
  if (zip_close(za) < 0) return fail("The archive " + native(zipPath) + " cannot be written");
  return {};
}

bool ziptransferset(const QString& zipFolder, const QString& global, const QDateTime& at,
                    const std::function<void(double)>& progress) {
  const QString name = transferSetName(zipFolder, global, at);
  // An archive of the same name is replaced only once the new one is whole.
  if (const xbase::Status s = lumivel::collections::zipFolder(transferFolder(), name, progress); !s.ok()) {
    interaction().messageBox(messageOf(s), MsgIcon::Stop, MsgButtons::Ok, QStringLiteral("Transfer Set Zip File"));
    return false;
  }
  interaction().messageBox(QStringLiteral("Transfer Set Zip Created!"), MsgIcon::None, MsgButtons::Ok,
                           QStringLiteral("Transfer Set Zip File Created"));
  return true;
}

CreateTransferSetDialog::CreateTransferSetDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("createtransferset"));
  setWindowTitle(QStringLiteral("Create a file to send to an Appraiser"));
  setModal(true);
  setHelpContext(this, kHelpContext);
  auto* v = new QVBoxLayout(this);
  v->setSpacing(8);
  auto label = [&](const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setWordWrap(true);
    v->addWidget(l);
    return l;
  };
  label("This program may be used to create a file of your collection to send to an appraiser that uses Vantora "
        "Brevant Edition software to perform appraisal reports.");
  label("Click the Quistory logo below to find and appraiser that uses Vantora Software. Finding a qualified "
        "appraiser is completely free.");
  logo_ = new QLabel(this);
  logo_->setObjectName(QStringLiteral("logo"));
  const QPixmap art(installationFile(QStringLiteral("splash_quistory.png")));
  if (!art.isNull()) logo_->setPixmap(art.scaledToHeight(110, Qt::SmoothTransformation));
  else logo_->setText(QStringLiteral("Quistory"));
  logo_->setCursor(Qt::PointingHandCursor);
  logo_->setToolTip(appraiserWebSite());
  logo_->installEventFilter(this);
  v->addWidget(logo_, 0, Qt::AlignHCenter);
  label("Select a location on your computer to store the file");
  box_ = new QLineEdit(this);
  box_->setObjectName(QStringLiteral("zipFolder"));
  box_->setReadOnly(true);
  box_->setToolTip(QStringLiteral("This is the folder you have selected"));
  box_->installEventFilter(this);
  select_ = new QPushButton(QStringLiteral("Select Location"), this);
  select_->setToolTip(QStringLiteral("Click here to select the folder to save the transfer set files to"));
  auto* row = new QHBoxLayout;
  row->addWidget(box_, 1);
  row->addWidget(select_);
  v->addLayout(row);
  running_ = new QLabel(QStringLiteral("Creating the file...."), this);
  QFont bold = running_->font();
  bold.setBold(true);
  running_->setFont(bold);
  running_->setVisible(false);
  v->addWidget(running_);
  v->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  create_ = new QPushButton(QStringLiteral("Create"), this);
  create_->setToolTip(QStringLiteral("Click here to create the transfer set files"));
  create_->setEnabled(false);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setToolTip(QStringLiteral("Click here to close this screen"));
  for (QPushButton* b : {select_, create_, close_}) b->setAutoDefault(false);
  buttons->addWidget(create_);
  buttons->addWidget(close_);
  v->addLayout(buttons);
  connect(select_, &QPushButton::clicked, this, &CreateTransferSetDialog::selectLocation);
  connect(create_, &QPushButton::clicked, this, &CreateTransferSetDialog::create);
  connect(close_, &QPushButton::clicked, this, [this] { QDialog::reject(); });
  setMinimumWidth(560);

  QDir().mkpath(transferFolder());
  if (xbase::Table* prefs = data::area("preferences"); data::goFirstRecord(prefs)) {
    Procedure p(QString::fromLatin1(kProgram));
    STEP(p, QStringLiteral("_pictloc = ALLTRIM(preferences.img_loc)")) {
      xbase::Status s = data::memoText(prefs, "img_loc", &pictloc_);
      pictloc_ = pictloc_.trimmed();
      return s;
    };
  }
}

bool CreateTransferSetDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && !busy_) {
    if (watched == logo_) {
      interaction().openUrl(QUrl(appraiserWebSite()));
      return true;
    }
    if (watched == box_) {
      selectLocation();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CreateTransferSetDialog::setFolder(const QString& folder) {
  zipFolder_ = folder;
  box_->setText(native(folder));
  create_->setEnabled(!folder.isEmpty());
}

void CreateTransferSetDialog::selectLocation() {
  const QString chosen = interaction().chooseFolder(QStringLiteral("Select folder"), QString());
  if (chosen.isEmpty()) {
    interaction().messageBox(QStringLiteral("Select the disk and folder to store the transfer set"), MsgIcon::Stop,
                             MsgButtons::Ok, QStringLiteral("Select location"));
    setFolder(QString());
    return;
  }
  if (freeBytes(chosen) < 1) {
    interaction().messageBox(QStringLiteral("Not enough space on this disk for a zip file.  Try another disk"),
                             MsgIcon::None, MsgButtons::Ok, QStringLiteral("Not enough space"));
    setFolder(QString());
    box_->setText(QStringLiteral("Select the folder to store the transfer set sip file in"));
    return;
  }
  setFolder(chosen);
}

void CreateTransferSetDialog::create() {
  if (zipFolder_.isEmpty()) return;
  busy_ = true;
  running_->setVisible(true);
  for (QPushButton* b : {close_, select_, create_}) b->setEnabled(false);
  Procedure p(QString::fromLatin1(kProgram));
  const QString global = globals().global;
  const QDateTime at = QDateTime::currentDateTime();
  xbase::Table* object = data::area("object");
  const std::uint32_t count = object ? object->recordCount() : 0;
  const QString desc = listDescription(global);
  const QString from = existingFolder(global);
  const QString work = transferFolder();
  data::closeAll();

  ProgressWindow window(windowTitle(), false);
  int done = 0;
  const int steps = 5;  // table, clearing, copies, pictures, archive
  auto stage = [&](const QString& text, double seconds) {
    showStatus(text, seconds);
    window.update(text, done, steps * 100);
  };

  stage(QStringLiteral("Creating files to hold collection information......."), 1);
  STEP(p, QStringLiteral("CREATE TABLE transfer")) {
    std::unique_ptr<xbase::Table> t;
    xbase::Status s = data::createOwnTable("transfer", data::storePath(from), &t);
    data::FieldValues fields = {{"date", tableDateTime(at)}};
    // The field holds at most 9999; a larger count is left blank rather
    // than written wrong (the object table itself travels with the set).
    if (count <= 9999) fields.push_back({"objects", double(count)});
    fields.push_back({"appraisal", xbase::Value(data::toTableText(global))});
    fields.push_back({"desc", xbase::Value(data::toTableText(desc))});
    fields.push_back({"pict", xbase::Value(data::toTableText(pictloc_))});
    if (s.ok()) s = data::appendRecord(t.get(), fields);
    if (s.ok()) s = t->flush();
    return s;
  };
  done += 100;

  stage(QStringLiteral("Deleting any previous files in the temporary folder....."), 1);
  removeMatching(p, work, QStringLiteral("tr*"));
  if (QFileInfo::exists(QDir(work).filePath("category.dbf"))) removeMatching(p, work, QStringLiteral("category.*"));
  if (QFileInfo::exists(QDir(work).filePath("scategory.dbf"))) removeMatching(p, work, QStringLiteral("scategory.*"));
  const QString pictures = QDir(work).filePath(QStringLiteral("transfer_pictures"));
  if (QFileInfo::exists(pictures) || QFileInfo(pictures).isSymLink()) {
    // A link there is removed as a link: what it points at is not ours.
    STEP(p, "RD " + native(pictures)) {
      return removeTree(pictures);
    };
  }
  showStatus(QStringLiteral("Finished deleting any files the temporary folder....."), 1);
  done += 100;

  stage(expandPlaceholders(QStringLiteral("Copying &global collection files to temporary folder.......")), 1);
  for (const char* ext : {"dbf", "cdx", "fpt"})
    copyStep(p, QDir(from).filePath(QStringLiteral("object.") + ext), QDir(work).filePath(QStringLiteral("tr_object.") + ext));
  for (const char* ext : {"dbf", "fpt"})
    copyStep(p, QDir(from).filePath(QStringLiteral("transfer.") + ext), QDir(work).filePath(QStringLiteral("transfer.") + ext));
  showStatus(expandPlaceholders(QStringLiteral("Finished copying &global collectio files to the temporary folder.....")), 1);
  done += 100;

  stage(QStringLiteral("Now checking for picture files to add to the file....."), 1);
  if (pictloc_.isEmpty()) {
    showStatus(QStringLiteral("No folder specified for images in Report Preferences, cannot copy images...."), 1);
  } else {
    STEP(p, "MD " + native(pictures)) { return QDir().mkpath(pictures); };
    if (QFileInfo(pictloc_).isDir()) {
      const QFileInfoList files = QDir(pictloc_).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
      if (files.isEmpty()) {
        interaction().messageBox(
            QStringLiteral("No picture files found in the %1 folder.  Check the Appraisal Setup tab\n"
                           "to make sure you have selected the folder where the pictures for this appraisal are "
                           "stored.\nThen create the transfer set again.").arg(native(pictloc_)),
            MsgIcon::None, MsgButtons::Ok, QStringLiteral("No picture files found"));
      } else {
        showStatus(QStringLiteral("Copying pictures to file, this may take a few minutes......."), 1);
        QStringList copied;
        for (const QString& ext : transferPictureExtensions())
          for (const QFileInfo& fi : files)
            if (!fi.isSymLink() && fi.suffix().compare(ext, Qt::CaseInsensitive) == 0) copied << fi.filePath();
        for (qsizetype i = 0; i < copied.size(); ++i) {
          copyStep(p, copied[i], QDir(pictures).filePath(QFileInfo(copied[i]).fileName()));
          window.update(QString(), done + int(100 * (i + 1) / copied.size()), steps * 100);
        }
        showStatus(QStringLiteral("Picture copying complete......."), 1);
      }
    }
  }
  done += 100;

  showStatus(expandPlaceholders(
                 QStringLiteral("Finished creating file for a Vantora Software appraiser for the &global collection....")),
             1);
  stage(QStringLiteral("Now compressing file, please wait..."), 1);
  if (ziptransferset(zipFolder_, global, at, [&](double share) {
        window.update(QString(), done + int(100 * share), steps * 100);
      }))
    archive_ = transferSetName(zipFolder_, global, at);
  window.update(QString(), steps * 100, steps * 100);

  data::reopen(global);
  busy_ = false;
  running_->setVisible(false);
  accept();
}

void CreateTransferSetDialog::reject() {
  if (!busy_) QDialog::reject();
}

}  // namespace lumivel::collections
