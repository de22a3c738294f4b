#include "collections/collection_open.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "collections/collectionlist.h"
#include "collections/collectionlist_combo.h"
#include "data/collection.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/status.h"
#include "xbase/table.h"

namespace lumivel::collections {

CollectionOpenDialog::CollectionOpenDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmCollectionOpen"));
  setWindowTitle(QStringLiteral("Select collection to open"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Select collection to open"), this);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  v->addWidget(label);
  list_ = new CollectionCombo(this);
  list_->setObjectName(QStringLiteral("collections"));
  list_->setPlaceholderText(QStringLiteral("Sample"));
  connect(list_, &QComboBox::activated, this, [this](int) {
    if (!list_->chosenName().isEmpty()) pending_ = list_->chosenName();
  });
  v->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cont = new QPushButton(QStringLiteral("Continue"), this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  cont->setAutoDefault(false);
  close->setAutoDefault(false);
  connect(cont, &QPushButton::clicked, this, &CollectionOpenDialog::continueOpen);
  connect(close, &QPushButton::clicked, this, &CollectionOpenDialog::closeScreen);
  buttons->addWidget(cont);
  buttons->addWidget(close);
  v->addLayout(buttons);
  setMinimumWidth(420);

  // Loading: the list for this program alone, without rows that name nothing.
  Procedure p(QStringLiteral("collection_open"));
  data::closeAll();
  if (xbase::Table* list = openListExclusive(p)) {
    STEP(p, QStringLiteral("DELETE FOR EMPTY(database)")) {
      return data::forEachRecord(list, [&](xbase::Table& t) {
        if (!data::fieldText(&t, "database").isEmpty()) return true;
        data::RecordEdit edit(&t);
        xbase::Status s = edit.status();
        if (s.ok()) s = edit.markDeleted();
        if (s.ok()) s = edit.commit();
        return s.ok();
      });
    };
    // Deleted rows of earlier screens go too.
    STEP(p, QStringLiteral("PACK")) { return list->pack(); };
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
  setLastDb(p, globals().global);
  setCollectionCaption();
}

void CollectionOpenDialog::closeScreen() {
  data::reopen(globals().global);
  QDialog::reject();
}

void dbselect() {
  closeScreens();
  openScreen(QStringLiteral("collection_open"));
  restartScreens();
}

}  // namespace lumivel::collections
