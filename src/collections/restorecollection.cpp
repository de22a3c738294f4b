#include "collections/restorecollection.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QVBoxLayout>
#include <memory>

#include "check.h"
#include "collections/backupcollection.h"
#include "collections/collectionlist.h"
#include "collections/screenparts.h"
#include "data/collection.h"
#include "data/schema.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/status.h"
#include "xbase/table.h"

namespace lumivel::collections {

namespace {
const char* kProgram = "restorecollection";

QString native(const QString& path) { return QDir::toNativeSeparators(path); }
std::string std8(const QString& s) { return QFile::encodeName(s).toStdString(); }

QString picturesFolderFor(const QString& name) {
  return QDir(globals()._datafolder).filePath(name + QStringLiteral("_pictures"));
}

// The tables a backup folder holds for its collection (its shared lists sit
// beside them).
bool collectionFile(const QFileInfo& fi) {
  const QString base = fi.completeBaseName().toLower();
  for (const std::string& t : data::collectionTables())
    if (base == QString::fromStdString(t)) return true;
  return base == QLatin1String("transfer");
}

QString keyOf(const xbase::Table& t, const std::vector<const char*>& fields) {
  QStringList parts;
  for (const char* f : fields) parts << QString::fromStdString(t.trimmed(f)).trimmed().toUpper();
  return parts.join(QChar(0));
}

struct MergeSpec {
  const char* table;
  std::vector<const char*> key;
};

// Adds the rows of the backup's `spec.table` whose key the live table lacks.
void mergeTable(Procedure& p, const QString& backup, const MergeSpec& spec, const QString& oldName,
                const QString& newName) {
  const QString from = resolvePath(backup, QString::fromLatin1(spec.table) + ".dbf");
  if (!QFileInfo::exists(from)) return;
  const QString to = data::sharedTablePath(QString::fromLatin1(spec.table));
  STEP(p, QStringLiteral("APPEND FROM %1 (missing entries)").arg(native(from))) {
    std::unique_ptr<xbase::Table> src;
    std::unique_ptr<xbase::Table> dst;
    xbase::Status s = xbase::Table::open(std8(from), xbase::OpenMode::ReadOnly, &src);
    if (s.ok()) s = xbase::Table::open(std8(to), xbase::OpenMode::Shared, &dst);
    if (!s.ok()) return s;
    QSet<QString> present;
    s = data::forEachRecord(dst.get(), [&](xbase::Table& t) {
      present.insert(keyOf(t, spec.key));
      return true;
    });
    if (!s.ok()) return s;
    xbase::Status added;
    s = data::forEachRecord(src.get(), [&](xbase::Table& t) {
      const QString k = keyOf(t, spec.key);
      if (present.contains(k)) return true;
      data::RecordEdit edit = data::RecordEdit::append(dst.get());
      added = edit.status();
      for (const xbase::FieldDef& f : dst->fields()) {
        if (!added.ok() || !t.hasField(f.name)) continue;
        xbase::Value v = t.get(f.name);
        if (f.type == xbase::FieldType::Memo) {
          std::string memo;
          added = t.readMemo(f.name, &memo);
          v = memo;
        }
        if (added.ok()) added = edit.set(f.name, v);
      }
      // The restored collection's own expenses follow it to its new name.
      if (added.ok() && dst->hasField("app_id") && sameName(QString::fromStdString(t.trimmed("app_id")), oldName))
        added = edit.setText("app_id", newName);
      if (added.ok()) added = edit.commit();
      present.insert(k);
      return added.ok();
    });
    return added.ok() ? s : added;
  };
}

// Gives every object of the staged collection the new name.
bool renameObjects(const QString& staged, const QString& name, QString* error) {
  std::unique_ptr<xbase::Table> t;
  xbase::Status s = xbase::Table::open(std8(resolvePath(staged, QStringLiteral("object.dbf"))),
                                       xbase::OpenMode::Exclusive, &t);
  xbase::Status written;
  if (s.ok()) s = t->setOrder("");
  if (s.ok())
    s = data::forEachRecord(t.get(), [&](xbase::Table& r) {
      written = r.replace("app_id", xbase::Value(data::toTableText(name)));
      return written.ok();
    });
  if (s.ok()) s = written;
  if (s.ok()) s = t->flush();
  if (!s.ok() && error) *error = QString::fromStdString(s.toString());
  return s.ok();
}
}  // namespace

BackupCheck checkBackup(const QString& folder) {
  BackupCheck out;
  auto refuse = [&](const QString& file, const QString& why) {
    out.problem = native(file) + ": " + why;
    return out;
  };
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return refuse(folder, QStringLiteral("the folder cannot be read."));
  for (const std::string& table : data::collectionTables()) {
    const QString dbf = resolvePath(folder, QString::fromStdString(table) + ".dbf");
    if (!QFileInfo(dbf).isFile())
      return refuse(QDir(folder).filePath(QString::fromStdString(table) + ".dbf"),
                    QStringLiteral("the file is missing, so the folder holds no whole collection."));
    dbfcheck::Report report;
    xbase::Status s = dbfcheck::check(std8(dbf), &report);
    if (!s.ok()) return refuse(dbf, QString::fromStdString(s.toString()));
    if (!report.findings.empty()) return refuse(dbf, QString::fromStdString(report.findings.front()));
    std::unique_ptr<xbase::Table> t;
    s = xbase::Table::open(std8(dbf), xbase::OpenMode::ReadOnly, &t);
    if (!s.ok()) return refuse(dbf, QString::fromStdString(s.toString()));
    if (table == "object") {
      out.objects = int(t->recordCount());
      if (data::goFirstRecord(t.get())) {
        const QString own = data::fieldText(t.get(), "app_id");
        // A name from the backup is only taken when it can name a folder
        // directly under the data folder.
        if (isShortName(own)) out.ownName = own;
      }
    }
  }
  out.sharedFiles = QFileInfo::exists(resolvePath(folder, QStringLiteral("category.dbf")));
  out.pictures = int(QDir(QDir(folder).filePath(QStringLiteral("transfer_pictures"))).entryList(QDir::Files).size());
  out.ok = true;
  return out;
}

QString restoreCollection(const QString& folder, const QString& name, const QString& description, bool mergeShared) {
  Procedure p(QString::fromLatin1(kProgram));
  const BackupCheck check = checkBackup(folder);
  bool fine = STEP(p, "CHECK BACKUP " + native(folder)) {
    if (!check.ok) Procedure::raise(1, check.problem);
    if (!isShortName(name)) Procedure::raise(1, "\"" + name + "\" cannot name a collection.");
    if (folderHoldsCollection(name) || !existingFolder(name).isEmpty())
      Procedure::raise(1, "Collection " + name + " already exists; a restore never replaces one.");
    for (const QString& listed : listNames(listPath()))
      if (sameName(listed, name)) Procedure::raise(1, "Collection " + name + " already exists in the collection list.");
    if (QFileInfo::exists(picturesFolderFor(name)))
      Procedure::raise(1, "The folder " + native(picturesFolderFor(name)) + " already exists.");
  };
  if (!fine) return {};
  data::closeAll();

  // The pictures first, into a hidden folder that gets its name last.
  const QString pictures = picturesFolderFor(name);
  const QString stagedPictures = QDir(globals()._datafolder).filePath("." + name + "_pictures.partial");
  const QFileInfoList files = QDir(QDir(folder).filePath(QStringLiteral("transfer_pictures")))
                                  .entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
  if (!files.isEmpty()) {
    removeTree(stagedPictures);
    fine = STEP(p, "MD " + native(stagedPictures)) { return QDir().mkpath(stagedPictures); };
    ProgressWindow window(QStringLiteral("Restore Collection from Backup"), false);
    for (qsizetype i = 0; fine && i < files.size(); ++i) {
      window.update(QStringLiteral("Copying pictures....."), int(i), int(files.size()));
      const QString to = QDir(stagedPictures).filePath(files[i].fileName());
      fine = STEP(p, "COPY FILE " + native(files[i].filePath()) + " TO " + native(to)) {
        QString error;
        if (!copyFileQuickly(files[i].filePath(), to, &error)) Procedure::raise(1104, error);
      };
    }
    if (!fine) {
      removeTree(stagedPictures);
      return {};
    }
  }

  QStringList tables;
  for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
    if (!fi.isSymLink() && collectionFile(fi)) tables << fi.filePath();
  const QString made = buildCollectionFolder(p, name, tables, [&](const QString& staged, QString* error) {
    if (!renameObjects(staged, name, error)) return false;
    return files.isEmpty() || data::rewritePicturePaths(resolvePath(staged, QStringLiteral("object.dbf")), pictures);
  });
  if (made.isEmpty()) {
    removeTree(stagedPictures);
    return {};
  }
  if (!files.isEmpty()) {
    STEP(p, "RENAME " + native(stagedPictures) + " TO " + native(pictures)) {
      return QDir().rename(stagedPictures, pictures);
    };
  }

  if (xbase::Table* list = openListExclusive(p)) {
    STEP(p, QStringLiteral("INSERT INTO database")) {
      data::RecordEdit edit = data::RecordEdit::append(list);
      xbase::Status s = edit.status();
      if (s.ok()) s = edit.setText("database", name);
      if (s.ok()) s = edit.setText("descript", description.trimmed().left(40));
      return s.ok() ? edit.commit() : s;
    };
  }
  data::closeAll();
  if (mergeShared) {
    static const std::vector<MergeSpec> lists{{"category", {"category"}},   {"scategory", {"category"}},
                                              {"expcat", {"categoryid"}},   {"exptype", {"expenstype"}},
                                              {"expense", {"expenseid"}}};
    for (const MergeSpec& spec : lists) mergeTable(p, folder, spec, check.ownName, name);
  }
  return made;
}

RestoreCollectionDialog::RestoreCollectionDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("restorecollection"));
  setWindowTitle(QStringLiteral("Restore Collection from Backup"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  v->setSpacing(8);
  auto* intro = new QLabel(QStringLiteral("Makes a new collection from a backup made with Backup Current Collection. "
                                          "The backup is checked first; an existing collection is never replaced."),
                           this);
  intro->setWordWrap(true);
  v->addWidget(intro);
  folder_ = new QLineEdit(this);
  folder_->setObjectName(QStringLiteral("backupFolder"));
  folder_->setReadOnly(true);
  folder_->setPlaceholderText(QStringLiteral("Click Select Backup Folder to choose the backup"));
  auto* select = new QPushButton(QStringLiteral("Select Backup Folder"), this);
  auto* row = new QHBoxLayout;
  row->addWidget(folder_, 1);
  row->addWidget(select);
  v->addLayout(row);
  findings_ = new QLabel(this);
  findings_->setWordWrap(true);
  v->addWidget(findings_);
  const NameFields fields = addNameFields(this, v, QStringLiteral("New Short Name:"),
                                          QStringLiteral("Up to30 alpha characters-no spaces"),
                                          QStringLiteral("Description:"));
  name_ = fields.name;
  desc_ = fields.description;
  shared_ = new QCheckBox(QStringLiteral("Also restore categories, subcategories and expenses"), this);
  v->addWidget(shared_);
  v->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  restore_ = new QPushButton(QStringLiteral("Restore"), this);
  restore_->setEnabled(false);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  for (QPushButton* b : {select, restore_, close}) b->setAutoDefault(false);
  buttons->addWidget(restore_);
  buttons->addWidget(close);
  v->addLayout(buttons);
  connect(select, &QPushButton::clicked, this, &RestoreCollectionDialog::selectBackup);
  connect(restore_, &QPushButton::clicked, this, &RestoreCollectionDialog::restore);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(560);
  listed_ = listNames(listPath());
}

void RestoreCollectionDialog::selectBackup() {
  const QString chosen = interaction().chooseFolder(QStringLiteral("Select the backup folder"), QString());
  if (chosen.isEmpty()) return;
  backup_.clear();
  restore_->setEnabled(false);
  folder_->setText(native(chosen));
  const BackupCheck check = checkBackup(chosen);
  if (!check.ok) {
    findings_->clear();
    interaction().messageBox(QStringLiteral("This folder cannot be restored:\n\n") + check.problem,
                             MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
    return;
  }
  backup_ = chosen;
  findings_->setText(QStringLiteral("Backup of %1: %2 objects, %3 pictures%4.")
                         .arg(check.ownName.isEmpty() ? QStringLiteral("a collection") : check.ownName)
                         .arg(check.objects)
                         .arg(check.pictures)
                         .arg(check.sharedFiles ? QStringLiteral(", with the shared lists") : QString()));
  shared_->setEnabled(check.sharedFiles);
  if (!check.sharedFiles) shared_->setChecked(false);
  const QString reserved = QStringLiteral("Collection name Sample is reserved for the sample collection");
  if (name_->text().isEmpty() && !check.ownName.isEmpty() && refusalOfNewName(check.ownName, listed_, reserved).isEmpty())
    name_->setText(check.ownName);
  restore_->setEnabled(true);
  name_->setFocus();
}

void RestoreCollectionDialog::restore() {
  if (backup_.isEmpty()) return;
  const QString name = name_->text().trimmed();
  const QString refusal = name.isEmpty()
                              ? QStringLiteral("Collection must have a name, try again...")
                              : refusalOfNewName(name, listed_,
                                                 QStringLiteral("Collection name Sample is reserved for the sample collection"));
  if (!refusal.isEmpty()) {
    showStatus(refusal, 2);
    name_->setFocus();
    return;
  }
  const QString previous = globals().global;
  restore_->setEnabled(false);
  const QString made = restoreCollection(backup_, name, desc_->text(), shared_->isChecked());
  if (made.isEmpty()) {
    data::reopen(previous);
    interaction().messageBox(QStringLiteral("Collection %1 was not restored; nothing was created.").arg(name),
                             MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
    restore_->setEnabled(true);
    return;
  }
  restored_ = name;
  data::reopen(name);
  Procedure p(QString::fromLatin1(kProgram));
  setLastDb(p, name, false);
  setCollectionCaption();
  interaction().messageBox(QStringLiteral("Collection %1 restored from the backup.").arg(name), MsgIcon::Information,
                           MsgButtons::Ok, windowTitle(), 4000);
  accept();
}

void restorecollection() {
  closeScreens();
  openScreen(QStringLiteral("restorecollection"));
  restartScreens();
}

}  // namespace lumivel::collections
