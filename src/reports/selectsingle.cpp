#include "selectsingle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "data/tables.h"
#include "platform/screenhost.h"
#include "reports/objectreports.h"
#include "xbase/table.h"

namespace reports {

namespace ldata = lumivel::data;

SelectSingleDialog::SelectSingleDialog(Kind kind, bool withImages, QWidget* parent)
    : QDialog(parent ? parent : lumivel::dialogParent()), kind_(kind), withImages_(withImages) {
  const bool cat = kind == Category;
  setObjectName(cat ? QStringLiteral("frmSelectSingleCategory") : QStringLiteral("frmSelectSingleLocation"));
  setWindowTitle(cat ? QStringLiteral("Report for a Single Category") : QStringLiteral("Report for a Single Location"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 14);
  layout->setSpacing(10);
  auto* prompt = new QLabel(cat ? QStringLiteral("Select Category for Report") : QStringLiteral("Select Location for Report"), this);
  QFont f = prompt->font();
  f.setBold(true);
  prompt->setFont(f);
  layout->addWidget(prompt);

  // Name and description side by side; the box shows the name.
  list_ = new QComboBox(this);
  list_->setObjectName(QStringLiteral("list"));
  list_->setEditable(false);
  auto* model = new QStandardItemModel(0, 2, list_);
  if (xbase::Table* t = ldata::area(cat ? "category" : "location")) {
    const char* nameField = cat ? "category" : "location";
    const char* descField = cat ? "cat_desc" : "loc_desc";
    const ldata::Position here(t);
    // A walk that fails part-way shows the entries read so far; the failure
    // leaves nothing to repair, so it is not reported twice.
    (void)ldata::forEachRecord(t, [&](xbase::Table& r) {
      model->appendRow({new QStandardItem(ldata::fieldText(&r, nameField)),
                        new QStandardItem(ldata::fieldText(&r, descField))});
      return true;
    });
    (void)here.restore(t);  // a failed move leaves eof, the safe place
  }
  auto* view = new QTreeView(list_);
  view->setRootIsDecorated(false);
  view->setHeaderHidden(true);
  view->setItemsExpandable(false);
  view->setAllColumnsShowFocus(true);
  list_->setModel(model);
  list_->setView(view);
  view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  view->header()->setStretchLastSection(true);
  view->setMinimumWidth(460);
  list_->setModelColumn(0);
  list_->setMinimumWidth(320);
  list_->setMaxVisibleItems(15);
  if (model->rowCount() > 0) list_->setCurrentIndex(0);
  layout->addWidget(list_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* go = new QPushButton(QStringLiteral("Continue"), this);
  go->setObjectName(QStringLiteral("continue"));
  go->setDefault(true);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("close"));
  buttons->addWidget(go);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(go, &QPushButton::clicked, this, &SelectSingleDialog::proceed);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void SelectSingleDialog::proceed() {
  if (list_->currentIndex() >= 0) {
    const QString name = list_->currentText();
    if (kind_ == Category) printSingleCategory(name, withImages_);
    else printSingleLocation(name, withImages_);
  }
  accept();
}

void SelectSingleDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  lumivel::centreOnScreen(this, parentWidget() ? parentWidget()->screen() : screen());
}

void SelectSingleDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace reports
