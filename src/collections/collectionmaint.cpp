/*
 * Pages through the open list `database` and lets its descriptions be changed, in a box or
 * straight in a grid. The model keeps just record numbers and goes to the record for each read and
 * write, so the table, its current record included, is shared by both views. Typing in the box and
 * editing in the grid both end in the model's write(), and the dataChanged signal that follows
 * brings the other view up to date. The flags `moving_` and `typing_` keep those signals from
 * disturbing the place they came from. The list has to be open before the screen is built, else
 * there are no rows.
 */
#include "collections/collectionmaint.h"
#include "collections/collectionparts.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "collections/collectionlist.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/screenhost.h"
#include "xbase/table.h"

namespace lumivel::collections {

namespace {
const char* kProgram = "collectionmaint";
constexpr int kDescriptionMax = 40;
}  // namespace

// The rows of the open list `database`, in its order, by record number.
class CollectionListModel : public QAbstractTableModel {
 public:
  explicit CollectionListModel(QObject* parent) : QAbstractTableModel(parent) { reload(); }

  // Runs once, from the constructor, so rows keep their places while the screen is open. A scan
  // that meets records 7, 2 and 5 makes them rows 0, 1 and 2.
  void reload() {
    beginResetModel();
    recnos_.clear();
    if (xbase::Table* t = list()) {
      const xbase::Status s = data::forEachRecord(t, [&](xbase::Table& r) {
        recnos_.push_back(r.recno());
        return true;
      });
      // A scan that breaks off is reported, and the rows met before that stay in the grid.
      reportIfFailed(s, QStringLiteral("SCAN database"), QString::fromLatin1(kProgram), __LINE__);
    }
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(recnos_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }

  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("Collection Name") : QStringLiteral("Description");
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 1) f |= Qt::ItemIsEditable;
    return f;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return text(index.row(), index.column() == 0 ? "database" : "descript");
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || index.column() != 1) return false;
    if (!write(index.row(), value.toString())) return false;
    emit dataChanged(index, index);
    return true;
  }

  // Moves the table to the record of `row` and leaves it there, so code using the table cannot
  // count on its current record after a repaint. Gives a null string for row -1, a closed table or
  // a record that cannot be reached.
  QString text(int row, const char* field) const {
    xbase::Table* t = list();
    if (!t || row < 0 || row >= int(recnos_.size()) || !t->go(recnos_[size_t(row)]).ok()) return {};
    return data::fieldText(t, field);
  }

  // Each step runs only when the one before it succeeded, so the first failure is the one
  // reported. A closed table or a row out of range gives false without a report. No signal is sent
  // from here: setData() and notifyRow() do that.
  bool write(int row, QString text) {
    xbase::Table* t = list();
    if (!t || row < 0 || row >= int(recnos_.size())) return false;
    // The box stops at this length by itself, but the grid's editor sets no limit: of 45
    // characters typed there, the first 40 are stored.
    text = text.left(kDescriptionMax);
    xbase::Status s = t->go(recnos_[size_t(row)]);
    if (s.ok()) {
      data::RecordEdit edit(t);
      s = edit.status();
      if (s.ok()) s = edit.setText("descript", text);
      if (s.ok()) s = edit.commit();
    }
    return reportIfFailed(s, QStringLiteral("REPLACE database.descript"), QString::fromLatin1(kProgram), __LINE__);
  }

  void notifyRow(int row) { emit dataChanged(index(row, 0), index(row, 1)); }

 private:
  static xbase::Table* list() { return data::area("database"); }
  std::vector<std::uint32_t> recnos_;
};

CollectionMaintDialog::CollectionMaintDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmCollectionMaint"));
  setWindowTitle(QStringLiteral("Collection Maintenance"));
  setModal(true);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  // Must come before the model is built, which takes the record numbers in the order set by then.
  if (xbase::Table* list = data::area("database"))
    reportIfFailed(list->setOrder("database"), QStringLiteral("SET ORDER TO TAG database"),
                   QString::fromLatin1(kProgram), __LINE__);
  model_ = new CollectionListModel(this);

  auto* v = new QVBoxLayout(this);
  auto* intro = new QLabel(
      QStringLiteral("Here you can change the collection description.  The collection name cannot be changed."), this);
  intro->setWordWrap(true);
  v->addWidget(intro);
  auto* form = new QFormLayout;
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("collectionName"));
  name_->setReadOnly(true);
  name_->setEnabled(false);
  name_->setToolTip(QStringLiteral("This is the collection name"));
  desc_ = new QLineEdit(this);
  desc_->setObjectName(QStringLiteral("description"));
  desc_->setMaxLength(kDescriptionMax);
  desc_->setToolTip(QStringLiteral("Enter or change the collection description"));
  desc_->installEventFilter(this);
  // textEdited comes from the user's typing and not from setText(), so filling the box in
  // refreshBoxes() writes nothing to the table.
  connect(desc_, &QLineEdit::textEdited, this, &CollectionMaintDialog::writeDescription);
  form->addRow(QStringLiteral("Collection Name"), name_);
  form->addRow(QStringLiteral("Description"), desc_);
  v->addLayout(form);

  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("grid"));
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->setColumnWidth(0, 220);
  grid_->setMinimumHeight(200);
  // A row picked in the grid arrives here; `moving_` leaves out the change that moveTo() makes
  // itself.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (!moving_ && current.isValid()) moveTo(current.row(), false);
          });
  // Picks up edits made in the grid: with row 3 in the boxes, a change of row 3 refreshes them and
  // one of row 5 does not.
  connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& tl, const QModelIndex& br) {
    if (row_ >= tl.row() && row_ <= br.row()) refreshBoxes();
  });
  v->addWidget(grid_);

  auto* buttons = new QHBoxLayout;
  auto make = [&](const char* text, const char* tip, void (CollectionMaintDialog::*slot)()) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setToolTip(QString::fromLatin1(tip));
    // Push buttons in a dialog are auto-default, so Enter in the description box would otherwise
    // press one.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    buttons->addWidget(b);
    return b;
  };
  next_ = make("Next", "Click here to see the next collection", &CollectionMaintDialog::next);
  prev_ = make("Prev", "Click here to see the previous collection", &CollectionMaintDialog::previous);
  edit_ = make("Edit", "Click here to edit the collection description", &CollectionMaintDialog::edit);
  save_ = make("Save", "Click here to save changes", &CollectionMaintDialog::save);
  saveClose_ = make("Save && Close", "Click here to save and close this screen", &CollectionMaintDialog::saveAndClose);
  save_->setEnabled(false);
  v->addLayout(buttons);
  resize(560, 420);

  // For an empty list, row -1 leaves both boxes blank and the description disabled.
  moveTo(model_->rowCount() > 0 ? 0 : -1, true);
}

// Ampersands are ignored on both sides, so "Save & Close" finds the button labelled "Save &&
// Close"; nullptr when no label matches.
QPushButton* CollectionMaintDialog::button(const QString& text) const {
  for (QPushButton* b : {next_, prev_, edit_, save_, saveClose_})
    if (QString(b->text()).remove('&') == QString(text).remove('&')) return b;
  return nullptr;
}

bool CollectionMaintDialog::eventFilter(QObject* watched, QEvent* event) {
  // Selecting waits for the event loop, because a mouse press that gives the focus goes on to
  // place the cursor and would clear the selection again.
  if (watched == desc_ && event->type() == QEvent::FocusIn)
    QTimer::singleShot(0, desc_, [this] { desc_->selectAll(); });
  return QDialog::eventFilter(watched, event);
}

void CollectionMaintDialog::moveTo(int row, bool fromButtons) {
  row_ = row;
  if (row >= 0) {
    moving_ = true;
    // currentRowChanged is emitted inside this call, so the flag has to be set around it.
    grid_->setCurrentIndex(model_->index(row, 0));
    moving_ = false;
  }
  // Has to run before the Sample test below, which reads the name from the box filled here.
  refreshBoxes();
  // The box follows the buttons, not the grid.
  if (fromButtons) desc_->setEnabled(row >= 0 && !isSample(name_->text()));
}

void CollectionMaintDialog::refreshBoxes() {
  name_->setText(model_->text(row_, "database"));
  // While the box itself writes, what it shows is what was typed (a
  // trailing blank included, which the field does not keep).
  const QString d = model_->text(row_, "descript");
  // Equal text is left alone, since setText() moves the cursor to the end and clears the undo
  // history.
  if (!typing_ && desc_->text() != d) desc_->setText(d);
}

void CollectionMaintDialog::writeDescription(const QString& text) {
  if (row_ < 0) return;
  // Checked before anything is written; a refused text is replaced by the stored description.
  if (!keepStorable(desc_, model_->text(row_, "descript"))) return;
  // Covers the write and its signal. Typing "Old maps" passes through "Old ", and putting the
  // stored "Old" back at that point would turn the result into "Oldmaps".
  typing_ = true;
  if (model_->write(row_, text)) model_->notifyRow(row_);
  typing_ = false;
}

void CollectionMaintDialog::next() {
  const int n = model_->rowCount();
  if (n == 0) return;
  // Wraps at the end: of 3 rows, row 2 is followed by row 0.
  moveTo(row_ + 1 >= n ? 0 : row_ + 1, true);
}

void CollectionMaintDialog::previous() {
  const int n = model_->rowCount();
  if (n == 0) return;
  // Wraps at the start: of 3 rows, row 0 is preceded by row 2.
  moveTo(row_ <= 0 ? n - 1 : row_ - 1, true);
}

// Switches buttons only; whether the description box is enabled stays as moveTo() left it.
void CollectionMaintDialog::setEditing(bool editing) {
  for (QPushButton* b : {next_, prev_, edit_, saveClose_}) b->setEnabled(!editing);
  save_->setEnabled(editing);
}

void CollectionMaintDialog::edit() {
  setEditing(true);
  desc_->setFocus();
}

// Writes nothing, as each change went into the table while it was typed; it just ends the editing
// state.
void CollectionMaintDialog::save() { setEditing(false); }

void CollectionMaintDialog::saveAndClose() {
  // A failed flush is reported, and the screen closes all the same.
  if (xbase::Table* t = data::area("database"))
    reportIfFailed(t->flush(), QStringLiteral("FLUSH"), QString::fromLatin1(kProgram), __LINE__);
  accept();
}

// The base reject() is not called, so the dialog ends as accepted or stays open.
void CollectionMaintDialog::reject() {
  // Escape is "Save & Close", and like it does nothing while an edit is on.
  if (saveClose_->isEnabled()) saveAndClose();
}

}  // namespace lumivel::collections
