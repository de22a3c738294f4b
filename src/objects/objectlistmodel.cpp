#include "objects/objectlistmodel.h"

#include <QBrush>

#include "data/sparserows.h"
#include "objects/objecttables.h"
#include "xbase/cursor.h"

namespace lumivel::objects {

namespace {

constexpr int kMaxCachedRows = 4000;

}  // namespace

ObjectListModel::ObjectListModel(NumberColumn number, QString typeHeader, QObject* parent)
    : QAbstractTableModel(parent), number_(number), typeHeader_(std::move(typeHeader)), rows_(kMaxCachedRows) {
  reload();
}

int ObjectListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count_;
}

int ObjectListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ObjectListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 0) return QStringLiteral("ID");
  return typeHeader_;
}

QVariant ObjectListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role != Qt::DisplayRole && role != Qt::BackgroundRole && role != Qt::TextAlignmentRole)
    return {};
  if (role == Qt::TextAlignmentRole)
    return index.column() == 0 && number_ == NumberColumn::Automatic
               ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
               : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
  const Row* r = row(index.row());
  if (!r) return {};
  if (role == Qt::BackgroundRole)
    return QBrush(r->recno % 2 == 1 ? QColor(Qt::white) : evenRowColour());
  return index.column() == 0 ? r->number : r->type;
}

std::uint32_t ObjectListModel::recnoAt(int r) const {
  const Row* row = this->row(r);
  return row ? row->recno : 0;
}

int ObjectListModel::rowOf(std::uint32_t recno) const {
  if (recno == 0 || count_ == 0) return -1;
  if (const int known = positions_.rowOf(recno); known >= 0) return known;
  if (recnoAt(count_ - 1) == recno) return count_ - 1;
  xbase::Cursor* c = cursor_.get();
  if (!c) return -1;
  int found = -1;
  int r = 0;
  // A walk cut short by damage leaves the object unmarked; the form's
  // moves report the damage.
  for (xbase::Status s = c->goTop(); s.ok() && !c->eof() && found < 0; s = c->skip(1), ++r)
    if (c->recno() == recno) found = r;
  if (found >= 0) positions_.remember(found, recno);
  return found;
}

void ObjectListModel::reload() {
  beginResetModel();
  rows_.reset();
  cursor_.reset();  // the collection or the form's table may have changed
  xbase::Cursor* c = cursor_.get();
  count_ = c ? int(c->liveCount()) : 0;
  positions_.reset(count_);
  endResetModel();
}

void ObjectListModel::invalidate() {
  rows_.clear();
  if (count_ > 0) emit dataChanged(index(0, 0), index(count_ - 1, 1));
}

void ObjectListModel::reorder() {
  positions_.reset(count_);
  invalidate();
}

const ObjectListModel::Row* ObjectListModel::row(int r) const {
  if (r < 0 || r >= count_) return nullptr;
  if (const Row* known = rows_.find(r)) return known;
  xbase::Cursor* c = cursor_.get();
  if (!c) return nullptr;
  return rows_.read(r, [&](Row* row) {
    if (!positions_.go(c, r)) return false;
    row->recno = c->recno();
    if (number_ == NumberColumn::Automatic)
      row->number = QString::number(qint64(c->getNumber("id")));
    else
      row->number = data::fieldText(c, "id_own");
    QString type;
    // A memo that cannot be read shows as such, never as an empty type.
    if (!data::memoText(c, "type", &type).ok()) type = QStringLiteral("(damaged memo)");
    row->type = type.left(25);
    return true;
  });
}

}  // namespace lumivel::objects
