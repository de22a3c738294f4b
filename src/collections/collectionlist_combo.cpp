/*
 * Offers the rows of an open list table as a two-column drop-down and hands the picked short name
 * back as trimmed text. load() copies the field texts into the box's own model, so the popup does
 * not read the table afterwards, and a later change in the table shows after the next load().
 * choose() searches those copied rows.
 */
#include "collections/collectionlist_combo.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

#include "data/tables.h"
#include "xbase/table.h"

namespace lumivel::collections {

CollectionCombo::CollectionCombo(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  auto* model = new QStandardItemModel(0, 2, this);
  model->setHorizontalHeaderLabels({QStringLiteral("Collection"), QStringLiteral("Description")});
  setModel(model);
  auto* view = new QTableView(this);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setStretchLastSection(true);
  view->setShowGrid(false);
  view->setMinimumWidth(460);
  setView(view);
  setModelColumn(0);
  setMinimumContentsLength(30);
}

void CollectionCombo::load(xbase::Table* list) {
  auto* model = static_cast<QStandardItemModel*>(this->model());
  model->removeRows(0, model->rowCount());
  if (list) {
    const std::uint32_t here = list->recno();
    // A list cut short by a damaged row still offers the rows before it.
    (void)data::forEachRecord(list, [&](xbase::Table& t) {
      model->appendRow({new QStandardItem(data::fieldText(&t, "database")),
                        new QStandardItem(data::fieldText(&t, "descript"))});
      return true;
    });
    // The walk moves the table's current record, so the number noted before it is put back. With 5
    // records, a number of 6 fails the test and no go() is tried.
    if (here <= list->recordCount()) (void)list->go(here);  // back where it was; eof is fine too
  }
  if (auto* view = qobject_cast<QTableView*>(this->view())) view->resizeColumnToContents(0);
  setCurrentIndex(-1);
}

QString CollectionCombo::chosenName() const {
  return currentIndex() < 0 ? QString() : itemText(currentIndex()).trimmed();
}

bool CollectionCombo::choose(const QString& name) {
  for (int i = 0; i < count(); ++i)
    if (itemText(i).trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
      setCurrentIndex(i);
      // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so
      // slots tied to that signal would not run without this.
      emit activated(i);
      return true;
    }
  return false;
}

}  // namespace lumivel::collections
