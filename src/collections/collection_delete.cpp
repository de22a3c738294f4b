/*
 * Deletes a collection's folder and its row in the collection list, then opens Sample. The dialog
 * only picks the name and decides what is open afterwards; deleteCollectionFiles does the work and
 * can be called without it. That function closes every table, so its caller has to reopen a
 * collection whether it succeeds or not. It makes its refusals before the first file is removed.
 */
#include "collections/collection_delete.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "collections/collectionlist.h"
#include "collections/collectionlist_combo.h"
#include "collections/restorecollection.h"
#include "collections/collectionparts.h"
#include "data/collection.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel::collections {

namespace {
const char* kProgram = "collection_delete";
}

CollectionDeleteDialog::CollectionDeleteDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmCollectionDelete"));
  setWindowTitle(QStringLiteral("Delete Collection"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  list_ = addCollectionChooser(this, v, QStringLiteral("Select collection to delete"));
  // Without an open list the chooser is not loaded, and deleteCollection then asks for a choice
  // and does nothing more.
  if (xbase::Table* list = data::area("database")) {
    Procedure p(QString::fromLatin1(kProgram));
    STEP(p, QStringLiteral("SET ORDER TO TAG database")) { return list->setOrder("database"); };
    list_->load(list);
  }
  auto* warning = new QLabel(
      QStringLiteral("Warning-Once you delete a collection, it is removed from the system and can only be "
                     "retrieved from a backup disk, tape or other media."),
      this);
  warning->setObjectName(QStringLiteral("warning"));
  warning->setWordWrap(true);
  warning->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
  v->addWidget(warning);
  const ButtonRow buttons = addButtonRow(this, v, QStringLiteral("Delete"), QStringLiteral("Close"));
  connect(buttons.action, &QPushButton::clicked, this, &CollectionDeleteDialog::deleteCollection);
  connect(buttons.close, &QPushButton::clicked, this, &CollectionDeleteDialog::reject);
  setMinimumWidth(460);
}

bool deleteCollectionFiles(const QString& name) {
  Procedure p(QString::fromLatin1(kProgram));
  // Needed before the test below, which opens each table exclusively: tables this program still
  // had open could be taken for another workstation's.
  data::closeAll();
  // Finds the folder by exact spelling, or by a single match that differs only in case: COINS
  // finds Coins, but finds nothing when both Coins and coins exist. A linked folder also counts as
  // none.
  const QString folder = existingFolder(name);
  // Names that are not one folder of the data folder (a list row edited
  // elsewhere) lose their row only; the template and the shared folder are
  // never deleted.
  const bool hasFolder = !folder.isEmpty() && !isReservedFolder(name);
  if (hasFolder) {
    // Each table is opened exclusively and let go again at once, since the files have to be closed
    // before they are removed.
    const QStringList busy = tablesInUse(folder);
    if (!busy.isEmpty()) {
      interaction().messageBox(
          QStringLiteral("Collection %1 is open on another workstation (%2), so it cannot be deleted now. "
                         "Nothing was deleted.").arg(name, busy.join(", ")),
          MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Delete Collection"));
      return false;
    }
  }
  // The list first: when another workstation holds it, nothing is deleted.
  std::unique_ptr<xbase::Table> list;
  const QString path = listPath();
  // The list stays open exclusively until the function returns, so no other workstation can change
  // it between the removal of the files and the pack.
  const bool listOpen = STEP(p, "USE " + QDir::toNativeSeparators(path) + " EXCLUSIVE") {
        return data::openTable(path, xbase::OpenMode::Exclusive, &list);
      };
  if (!listOpen) return false;
  if (hasFolder) {
    // The picture folder a restore made for the collection goes with it.
    const QString pictures = restoredPicturesFolder(folder);
    // Only files directly in the folder are removed. If it holds sub-folders they are kept, the
    // folder stays and the step ends with an I/O error.
    STEP(p, QStringLiteral("DELETE FILE %1 / RD %1").arg(QDir::toNativeSeparators(folder))) {
      return removeFolderFiles(folder);
    };
    if (!pictures.isEmpty()) {
      STEP(p, QStringLiteral("DELETE FILE %1 / RD %1").arg(QDir::toNativeSeparators(pictures))) {
        return removeFolderFiles(pictures);
      };
    }
  }
  showStatus(QStringLiteral("Collection %1 deleted, please wait...").arg(name), 2);
  showStatus(QStringLiteral("Opening the Sample collection..."), 2);
  // sameName ignores case and outer blanks, so COINS also drops a row spelled Coins, and every
  // duplicate row with it. The rows are only marked here; the pack below takes them out.
  STEP(p, QStringLiteral("DELETE FOR database = \"%1\"").arg(name)) {
    return deleteListRows(list.get(), [&](const QString& row) { return sameName(row, name); });
  };
  STEP(p, QStringLiteral("PACK")) { return data::pack(list.get()); };
  return true;
}

void CollectionDeleteDialog::deleteCollection() {
  const QString name = list_->chosenName().toUpper();
  if (name.isEmpty()) {
    showStatus(QStringLiteral("Choose the collection to delete first..."), 2);
    return;
  }
  // Sample is what the program falls back on after a deletion, so it is refused here, before any
  // table is closed. The dialog still ends with Sample open.
  if (isSample(name)) {
    showStatus(QStringLiteral("Cannot delete SAMPLE collection, please wait..."), 3);
    endWithSample();
    return;
  }
  // Read before the call, which closes every table even when it refuses.
  const QString previous = globals().global;
  if (!deleteCollectionFiles(name)) {
    // Refused: the collection that was open stays open.
    data::reopen(previous);
    QDialog::reject();
    return;
  }
  endWithSample();
}

// The reopen comes first: setLastDb writes to the company table and does nothing while that is
// closed, and the caption is built from globals().global.
void CollectionDeleteDialog::endWithSample() {
  data::reopen(QStringLiteral("Sample"));
  Procedure p(QString::fromLatin1(kProgram));
  setLastDb(p, QStringLiteral("Sample"));
  setCollectionCaption();
  accept();
}

void dbdel() {
  closeScreens();
  openScreen(QStringLiteral("collection_delete"));
  restartScreens();
}

}  // namespace lumivel::collections
