#include "media/objectgridmodel.h"

#include <QBrush>
#include <QLocale>

#include "data/tables.h"
#include "data/sparserows.h"
#include "xbase/cursor.h"
#include "xbase/table.h"

namespace lumivel::media {

namespace {

constexpr int kMaxCachedRows = 2000;
// Long texts are cut for the grid; the whole text is one click away.
constexpr int kCellCharacters = 120;

// The cell of `field` of the record under the grid's cursor.
QString cellText(const xbase::Cursor* t, const char* field) {
  const int i = t->fieldIndex(field);
  if (i < 0) return {};
  const xbase::FieldDef& f = t->fields()[size_t(i)];
  if (f.type == xbase::FieldType::Memo) {
    QString text;
    if (!data::memoText(t, field, &text).ok()) return QStringLiteral("(unreadable)");
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return text.size() > kCellCharacters ? text.left(kCellCharacters) + QStringLiteral("…") : text;
  }
  if (f.type == xbase::FieldType::Currency || (f.type == xbase::FieldType::Numeric && f.decimals == 2))
    return QLocale(QLocale::English).toString(t->getNumber(field), 'f', 2);
  if (f.type == xbase::FieldType::Numeric || f.type == xbase::FieldType::Integer)
    return QString::number(qint64(t->getNumber(field)));
  return data::fieldText(t, field);
}

}  // namespace

const std::vector<ObjectGridModel::Column>& ObjectGridModel::columns() {
  static const std::vector<Column> c{
      {"Id", "id"},           {"Value", "value"},       {"Cost", "cost"},           {"Category", "category"},
      {"Subcategory", "subcat"}, {"Location", "location"}, {"Description", "descriptio"}, {"Type", "type"},
      {"Material", "material"}, {"Measure", "measure"},  {"Inscript", "inscript"},   {"Features", "features"},
      {"Title", "title"},     {"Subject", "subject"},   {"Date", "date"},           {"Maker", "maker"},
      {"Condition", "condition"}, {"Provenance", "provenance"}, {"Origin", "origin"}, {"Image1", "image1"},
      {"Image2", "image2"},   {"Image3", "image3"},     {"Flex1", "flex1"},         {"Flex2", "flex2"},
      {"Flex3", "flex3"},     {"Flex4", "flex4"},       {"Flex5", "flex5"},         {"Flex6", "flex6"},
      {"Flex7", "flex7"},     {"Flex8", "flex8"},       {"Serialno", "serialno"},   {"Image1c", "image1c"},
      {"Image2c", "image2c"}, {"Image3c", "image3c"},
  };
  return c;
}

ObjectGridModel::ObjectGridModel(QObject* parent) : QAbstractTableModel(parent), rows_(kMaxCachedRows) { reload(); }

int ObjectGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }
int ObjectGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns().size());
}

QVariant ObjectGridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal) {
    if (role == Qt::DisplayRole && section >= 0 && section < int(columns().size()))
      return QString::fromLatin1(columns()[size_t(section)].header);
    return {};
  }
  // The row marker.
  if (role == Qt::DisplayRole) return section == current_ ? QStringLiteral("▶") : QString();
  return {};
}

QVariant ObjectGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::TextAlignmentRole && index.column() <= 2)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const Row* r = row(index.row());
  if (!r || index.column() >= r->values.size()) return {};
  return r->values.at(index.column());
}

std::uint32_t ObjectGridModel::recnoAt(int r) const {
  const Row* row = this->row(r);
  return row ? row->recno : 0;
}

int ObjectGridModel::rowOf(std::uint32_t recno) const { return positions_.rowOf(recno); }

void ObjectGridModel::setCurrentRow(int r) {
  const int old = current_;
  current_ = r;
  if (old >= 0) emit headerDataChanged(Qt::Vertical, old, old);
  if (r >= 0) emit headerDataChanged(Qt::Vertical, r, r);
}

void ObjectGridModel::reload() {
  beginResetModel();
  rows_.reset();
  cursor_.reset();  // the collection or the table's order may have changed
  xbase::Cursor* c = cursor_.get();
  count_ = c ? int(c->liveCount()) : 0;
  positions_.reset(count_);
  endResetModel();
}

void ObjectGridModel::refreshRow(int r) {
  if (r < 0 || r >= count_) return;
  rows_.remove(r);
  emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

const ObjectGridModel::Row* ObjectGridModel::row(int r) const {
  if (r < 0 || r >= count_) return nullptr;
  if (const Row* known = rows_.find(r)) return known;
  xbase::Cursor* t = cursor_.get();
  if (!t) return nullptr;
  return rows_.read(r, [&](Row* row) {
    if (!positions_.go(t, r)) return false;
    row->recno = t->recno();
    for (const Column& c : columns()) row->values << cellText(t, c.field);
    return true;
  });
}

}  // namespace lumivel::media
