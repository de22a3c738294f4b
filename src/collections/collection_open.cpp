/*
 * Lets the user choose a collection and opens it, tidying the collection list on the way. The
 * constructor closes every table and takes the list exclusively to drop and pack rows, so both
 * ways out must reopen a collection: continueOpen the one in pending_, closeScreen the one in
 * globals().global.
 */
#include "collections/collection_open.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "collections/collectionlist.h"
#include "collections/collectionlist_combo.h"
#include "collections/collectionparts.h"
#include "data/collection.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel::collections {

CollectionOpenDialog::CollectionOpenDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmCollectionOpen"));
  setWindowTitle(QStringLiteral("Select collection to open"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  list_ = addCollectionChooser(this, v, QStringLiteral("Select collection to open"));
  list_->setPlaceholderText(QStringLiteral("Sample"));
  // activated fires only for a choice by the user, so pending_ stays Sample, as the placeholder
  // shows, until a named row is picked.
  connect(list_, &QComboBox::activated, this, [this](int) {
    if (!list_->chosenName().isEmpty()) pending_ = list_->chosenName();
  });
  const ButtonRow buttons = addButtonRow(this, v, QStringLiteral("Continue"), QStringLiteral("Close"));
  connect(buttons.action, &QPushButton::clicked, this, &CollectionOpenDialog::continueOpen);
  connect(buttons.close, &QPushButton::clicked, this, &CollectionOpenDialog::closeScreen);
  setMinimumWidth(420);

  // Loading: the list for this program alone, without rows that name nothing.
  Procedure p(QStringLiteral("collection_open"));
  data::closeAll();
  // Null when the list cannot be opened exclusively; the chooser is then not loaded and Continue
  // opens Sample.
  if (xbase::Table* list = openListExclusive(p)) {
    STEP(p, QStringLiteral("DELETE FOR EMPTY(database)")) {
      return deleteListRows(list, [](const QString& row) { return row.isEmpty(); });
    };
    // Deleted rows of earlier screens go too.
    STEP(p, QStringLiteral("PACK")) { return data::pack(list); };
    STEP(p, QStringLiteral("SET ORDER TO TAG database")) {
      xbase::Status s = list->setOrder("database");
      return s.ok() ? list->goTop() : s;
    };
    list_->load(list);
  }
}

void CollectionOpenDialog::continueOpen() {
  data::reopen(pending_);
  if (isSample(pending_))
    showStatus(QStringLiteral("Opening Sample collection, please wait..."), 3);
  else
    showStatus(QStringLiteral("Opening %1 collection, please wait...").arg(pending_), 3);
  accept();
  Procedure p(QStringLiteral("collection_open"));
  // Records the name held in globals().global after the reopen rather than pending_, the same
  // value the caption shows.
  setLastDb(p, globals().global);
  setCollectionCaption();
}

void CollectionOpenDialog::closeScreen() {
  data::reopen(globals().global);
  // Names the base class because reject() is overridden to call closeScreen; a plain call would
  // recurse without end.
  QDialog::reject();
}

void dbselect() {
  closeScreens();
  openScreen(QStringLiteral("collection_open"));
  restartScreens();
}

}  // namespace lumivel::collections
