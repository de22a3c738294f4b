#include "collections/copytonewcollection.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <memory>

#include "collections/collectionlist.h"
#include "collections/collectionparts.h"
#include "data/collection.h"
#include "data/schema.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"
#include "xbase/tablecopy.h"

namespace lumivel::collections {

namespace {
const char* kProgram = "copytonewcollection";


}  // namespace

// Compares whole names without case: OBJECT.DBF matches, objects.dbf does not. copy() leaves these
// files out because prepareClone() copies that table itself.
bool isObjectTableFile(const QString& fileName) {
  for (const char* f : {"object.dbf", "object.fpt", "object.cdx"})
    if (fileName.compare(QLatin1String(f), Qt::CaseInsensitive) == 0) return true;
  return false;
}

xbase::Status prepareClone(const QString& source, const QString& staged, const QString& name, Durability durability) {
  // The object table is copied with the new app_id written into every
  // record on the way, and its app_id tag built from the copy.
  if (!data::storable(name)) return spelledOut({xbase::Err::InvalidArgument, "The name cannot be stored"});
  xbase::CopyOptions copying;
  copying.startWriteback = durability == Durability::Synced;
  xbase::Status s = xbase::copyTableSettingField(data::storePath(resolvePath(source, QStringLiteral("object.dbf"))),
                                                 data::storePath(QDir(staged).filePath(QStringLiteral("object.dbf"))), "app_id",
                                                 xbase::Value(data::toTableText(name)), copying);
  if (!s.ok()) return spelledOut(s);
  const QString prefsDbf = resolvePath(staged, QStringLiteral("preferences.dbf"));
  if (QFileInfo::exists(prefsDbf)) {
    std::unique_ptr<xbase::Table> t;
    s = data::openTable(prefsDbf, xbase::OpenMode::Exclusive, &t);
    if (!s.ok()) return spelledOut(s);
    if (data::goFirstRecord(t.get())) {
      for (const char* field : {"show_prof", "p_newpage"})
        if (t->hasField(field) && !(s = data::setField(t.get(), field, false)).ok()) return spelledOut(s);
      if (!(s = t->flush()).ok()) return spelledOut(s);
    }
  }
  return {};
}

CopyToNewCollectionDialog::CopyToNewCollectionDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmCopyToNewCollection"));
  setWindowTitle(QStringLiteral("Copy this collection to a new collection"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  auto* intro = new QLabel(
      QStringLiteral("This screen allows you to make a new collection from the current open collection.  This "
                     "may be useful if you wish to duplicate this collection for various reasons."),
      this);
  intro->setWordWrap(true);
  v->addWidget(intro);
  const NameFields fields = addNameFields(this, v, QStringLiteral("Short Name:"),
                                          QStringLiteral("Up to30 alpha characters-no spaces"),
                                          QStringLiteral("Description:"));
  name_ = fields.name;
  desc_ = fields.description;
  name_->installEventFilter(this);
  desc_->setToolTip(QStringLiteral("Enter a description for this collection"));
  connect(desc_, &QLineEdit::editingFinished, this, &CopyToNewCollectionDialog::writeRow);
  const ButtonRow buttons =
      addButtonRow(this, v, QStringLiteral("Copy to New Collection"), QStringLiteral("Cancel"));
  connect(buttons.action, &QPushButton::clicked, this, &CopyToNewCollectionDialog::copy);
  connect(buttons.close, &QPushButton::clicked, this, &CopyToNewCollectionDialog::cancel);
  setMinimumWidth(540);

  // Kept because copy() and cancel() need the collection that was open when the screen started, to
  // copy it or to open it again.
  source_ = globals().global;
  Procedure p(QString::fromLatin1(kProgram));
  listOpen_ = beginNewListRow(p, &listed_);
}

bool CopyToNewCollectionDialog::eventFilter(QObject* watched, QEvent* event) {
  // Once the screen has done its work, leaving the box (as the screen
  // closes) must not check the name against the collection just made.
  if (watched == name_ && event->type() == QEvent::FocusOut && !finished_) checkName();
  return QDialog::eventFilter(watched, event);
}

void CopyToNewCollectionDialog::checkName() {
  const QString typed = name_->text().trimmed();
  const QString refusal = refusalOfNewName(
      typed, listed_, QStringLiteral("Collection name Sample is reserved for the sample collection"));
  if (!refusal.isEmpty()) {
    showStatus(refusal, 2);
    name_->clear();
    // Together with writeRow() below this takes back a name accepted earlier: after Maps, then
    // Sample, the row is rewritten with an empty name.
    accepted_.clear();
  } else {
    accepted_ = typed;
  }
  writeRow();
}

void CopyToNewCollectionDialog::writeRow() {
  xbase::Table* list = data::area("database");
  if (!listOpen_ || !list || finished_) return;
  const QStringList row{accepted_, desc_->text().trimmed()};
  if (row == written_) return;  // the row already holds them
  // Cleared before the try, so a failed write is tried again by the next call: an empty list never
  // equals the two-entry row, even one with two empty texts.
  written_.clear();
  Procedure p(QString::fromLatin1(kProgram));
  STEP(p, QStringLiteral("REPLACE database.database, database.descript")) {
    bool written = false;
    const xbase::Status s = writeNewListRow(list, row[0], row[1], &written);
    if (written) written_ = row;
    return s;
  };
}

void CopyToNewCollectionDialog::copy() {
  if (name_->text().trimmed() != accepted_) checkName();
  if (accepted_.isEmpty()) {
    showStatus(QStringLiteral("Collection must have a name, try again..."), 2);
    name_->setFocus();
    return;
  }
  Procedure p(QString::fromLatin1(kProgram));
  const QString na = accepted_;
  auto giveUp = [&](const QString& why) {
    finished_ = true;
    data::closeAll();
    if (QFileInfo::exists(savedListPath())) restoreList(p);
    data::reopen(source_);
    interaction().messageBox(why, MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
    QDialog::reject();
  };
  if (!listOpen_) {
    giveUp(QStringLiteral("The collection list could not be opened for this program alone, so the collection "
                          "cannot be copied now. Nothing was changed."));
    return;
  }
  writeRow();
  finished_ = true;
  data::closeAll();
  const QString from = existingFolder(source_);
  // The source's tables stay open for this program alone until the copy
  // is made, so no other workstation changes them half way.
  std::vector<std::unique_ptr<xbase::Table>> held;
  const QStringList busy = tablesInUse(from, &held);
  if (!busy.isEmpty()) {
    held.clear();
    giveUp(QStringLiteral("Collection %1 is open on another workstation (%2), so it cannot be copied now. "
                          "Nothing was changed.").arg(source_, busy.join(", ")));
    return;
  }
  // Plain files only, and no pictures: sub-folders and links stay behind,
  // and the clone's objects point at the same picture files. The object
  // table is copied by prepareClone.
  QStringList files;
  const QList<QByteArray> pictures = QImageReader::supportedImageFormats();
  if (!from.isEmpty())
    for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
      if (!fi.isSymLink() && !pictures.contains(fi.suffix().toLower().toLatin1()) && !isObjectTableFile(fi.fileName()) &&
          fi.fileName() != QLatin1String(kStagingMark))
        files << fi.filePath();
  const QString folder = buildCollectionFolder(
      p, na, files,
      [&](const QString& staged) {
        if (from.isEmpty())
          return failure(xbase::Err::FileNotFound, QStringLiteral("The folder of collection %1 is not found").arg(source_));
        return prepareClone(from, staged, na, durability_);
      },
      durability_);
  held.clear();
  if (folder.isEmpty()) {
    giveUp(QStringLiteral("Collection %1 was not created; nothing was changed.").arg(na));
    return;
  }
  dropSavedList();
  data::reopen(na);
  setLastDb(p, na, false);
  setCollectionCaption();
  globals().setValue(QStringLiteral("na"), na);
  showStatus(QStringLiteral("Collection copied, please wait..."), 2);
  showStatus(expandPlaceholders(QStringLiteral("Opening &na collection, please wait....")), 2);
  accept();
}

void CopyToNewCollectionDialog::cancel() {
  Procedure p(QString::fromLatin1(kProgram));
  if (xbase::Table* list = data::area("database"); list && listOpen_) {
    STEP(p, QStringLiteral("DELETE")) { return deleteNewListRow(list); };
  }
  finished_ = true;
  showStatus(QStringLiteral("Collection not created, please wait..."), 2);
  data::reopen(source_);
  QDialog::reject();
}

// The screens go first, since the dialog's constructor closes the tables. The outcome of the
// dialog is not asked for: the screens come back after a copy, a failure or a cancel.
void copytonewcollection() {
  closeScreens();
  openScreen(QStringLiteral("copytonewcollection"));
  restartScreens();
}

}  // namespace lumivel::collections
