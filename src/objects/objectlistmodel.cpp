#include "objects/objectlistmodel.h"

#include <QBrush>

#include "objects/tables.h"

namespace lumivel::objects {

namespace {

constexpr int kMaxCachedRows = 4000;

// Puts the record pointer back where the form had it.
class PointerGuard {
 public:
  explicit PointerGuard(xbase::Table* t) : t_(t), back_(t) {}
  // A view's paint cannot stop for the error screen: a pointer that cannot
  // be put back is left at an end by the store, and the form's next move
  // reports the damage.
  ~PointerGuard() { (void)back_.restore(t_); }

 private:
  xbase::Table* t_;
  data::Position back_;
};

}  // namespace

ObjectListModel::ObjectListModel(NumberColumn number, QString typeHeader, QObject* parent)
    : QAbstractTableModel(parent), number_(number), typeHeader_(std::move(typeHeader)) {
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
  for (const auto& [r, rec] : known_)
    if (rec == recno) return r;
  if (recnoAt(count_ - 1) == recno) return count_ - 1;
  xbase::Table* t = objectTable();
  if (!t) return -1;
  int found = -1;
  {
    PointerGuard guard(t);
    int r = 0;
    // A walk cut short by damage leaves the object unmarked; the form's
    // moves report the damage.
    (void)data::forEachRecord(t, [&](xbase::Table& x) {
      if (x.recno() == recno) found = r;
      ++r;
      return found < 0;
    });
  }
  if (found >= 0) known_[found] = recno;
  return found;
}

void ObjectListModel::reload() {
  beginResetModel();
  rows_.clear();
  known_.clear();
  rowsRead_ = 0;
  xbase::Table* t = objectTable();
  count_ = t ? int(t->liveCount()) : 0;
  endResetModel();
}

void ObjectListModel::invalidate() {
  rows_.clear();
  if (count_ > 0) emit dataChanged(index(0, 0), index(count_ - 1, 1));
}

void ObjectListModel::reorder() {
  known_.clear();
  invalidate();
}

bool ObjectListModel::locate(int r) const {
  xbase::Table* t = objectTable();
  // Start from whichever known place is nearest: the top, the bottom, or
  // a row read before.
  int from = 0;
  std::uint32_t fromRec = 0;  // 0 = the top
  long best = r;
  if (count_ - 1 - r < best) {
    best = count_ - 1 - r;
    from = count_ - 1;
    fromRec = UINT32_MAX;  // the bottom
  }
  auto it = known_.lower_bound(r);
  if (it != known_.end() && it->first - r < best) {
    best = it->first - r;
    from = it->first;
    fromRec = it->second;
  }
  if (it != known_.begin()) {
    auto before = std::prev(it);
    if (r - before->first < best) {
      best = r - before->first;
      from = before->first;
      fromRec = before->second;
    }
  }
  xbase::Status s;
  if (fromRec == 0) s = t->goTop();
  else if (fromRec == UINT32_MAX) s = t->goBottom();
  else s = t->go(fromRec);
  if (!s.ok()) return false;
  if (r != from && !t->skip(r - from).ok()) return false;
  return !t->eof() && !t->bof();
}

const ObjectListModel::Row* ObjectListModel::row(int r) const {
  if (r < 0 || r >= count_) return nullptr;
  if (auto it = rows_.find(r); it != rows_.end()) return &it.value();
  xbase::Table* t = objectTable();
  if (!t) return nullptr;
  if (rows_.size() > kMaxCachedRows) rows_.clear();
  Row row;
  {
    PointerGuard guard(t);
    if (!locate(r)) return nullptr;
    row.recno = t->recno();
    if (number_ == NumberColumn::Automatic)
      row.number = QString::number(qint64(t->getNumber("id")));
    else
      row.number = fieldText(t, "id_own");
    QString type;
    // A memo that cannot be read shows as such, never as an empty type.
    if (!data::memoText(t, "type", &type).ok()) type = QStringLiteral("(damaged memo)");
    row.type = type.left(25);
  }
  ++rowsRead_;
  known_[r] = row.recno;
  return &*rows_.insert(r, row);
}

}  // namespace lumivel::objects
