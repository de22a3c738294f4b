/*
 * Supplies table views with records read on demand: a row source turns a row number into a record,
 * and the model turns that record into texts. Display goes through row(), which keeps a row's
 * formatted cells in cache_, while edit and CSV values are read afresh through the source's reader
 * cursor. Only a cell edit moves the table itself; after the commit the cached row is dropped and
 * the change is signalled. reload() is needed when rows were added, removed or reordered, and
 * invalidate() is enough when only values changed.
 */
#include "search/gridmodel.h"

#include "data/sparserows.h"

#include <QBrush>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTableView>
#include <algorithm>

#include "data/captions.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/statusmessages.h"
#include "search/csv.h"
#include "search/objectsearch.h"
#include "xbase/cursor.h"

namespace lumivel::search {

namespace {

constexpr int kMaxCachedRows = 2000;
constexpr int kCellChars = 250;  // a long text is cut to this in its cell

bool isMemo(const xbase::Cursor* t, const QString& field) {
  const int i = t->fieldIndex(field.toStdString());
  return i >= 0 && t->fields()[i].type == xbase::FieldType::Memo;
}

// The field's type in the table decides how it is read, so a column of Kind::Text may name a
// character or a memo field. Nothing is shortened here; cellText does that for the screen.
QString wholeText(const xbase::Cursor* t, const QString& field) {
  const std::string f = field.toStdString();
  if (isMemo(t, field)) {
    QString text;
    (void)data::memoText(t, f, &text);  // a damaged memo shows empty; verification reports it
    return text;
  }
  return data::fieldText(t, f);
}

}  // namespace

// ---- Row sources -------------------------------------------------------------------

OrderedRows::OrderedRows(xbase::Table* t) : t_(t) { reset(); }

// The count comes from reader(), so after a change to the table the old cursor has to be dropped
// first, as GridModel::reload does. Without a cursor the source has no rows.
void OrderedRows::reset() {
  xbase::Cursor* c = reader();
  rows_.reset(c ? int(c->liveCount()) : 0);
}

int OrderedRows::rowOf(std::uint32_t recno) const { return rows_.rowOf(recno); }

bool OrderedRows::go(int r) { return rows_.go(t_, r); }

bool OrderedRows::read(int r) { return rows_.go(reader(), r); }

// A listed record that has been deleted since makes this return false, but the table has already
// moved to it by then.
bool RecnoRows::go(int row) {
  return t_ && row >= 0 && row < count() && t_->go(recnos_[std::size_t(row)]).ok() && !t_->deleted();
}

bool RecnoRows::read(int row) {
  xbase::Cursor* c = reader();
  return c && row >= 0 && row < count() && c->go(recnos_[std::size_t(row)]).ok() && !c->deleted();
}

// Walks the list from its start, so the time grows with its length, and the first of several equal
// numbers wins.
int RecnoRows::rowOf(std::uint32_t recno) const {
  for (std::size_t i = 0; i < recnos_.size(); ++i)
    if (recnos_[i] == recno) return int(i);
  return -1;
}

// Record number 0 means that there is no such row in the result.
bool ResultRows::go(int row) {
  xbase::Table* t = table();
  const std::uint32_t n = result_ ? result_->recno(row) : 0;
  return t && n && t->go(n).ok();
}

bool ResultRows::read(int row) {
  xbase::Cursor* c = reader();
  const std::uint32_t n = result_ ? result_->recno(row) : 0;
  return c && n && c->go(n).ok();
}

int ResultRows::rowOf(std::uint32_t recno) const {
  if (!result_) return -1;
  const auto& r = result_->recnos();
  const auto it = std::find(r.begin(), r.end(), recno);
  return it == r.end() ? -1 : int(it - r.begin());
}

// ---- The model ---------------------------------------------------------------------

GridModel::GridModel(std::vector<Column> columns, std::unique_ptr<RowSource> rows, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), rows_(std::move(rows)), cache_(kMaxCachedRows) {}

GridModel::~GridModel() = default;

int GridModel::rowCount(const QModelIndex& p) const { return p.isValid() ? 0 : rows_->count(); }

int GridModel::columnCount(const QModelIndex& p) const { return p.isValid() ? 0 : int(columns_.size()); }

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || section < 0 || section >= int(columns_.size())) return {};
  if (role == Qt::DisplayRole) return columns_[std::size_t(section)].heading;
  // The CSV heading follows the field's caption even where setColumnHeading changed the text on
  // screen. A column without a field falls back to its heading.
  if (role == kCsvHeadingRole) {
    const Column& c = columns_[std::size_t(section)];
    return c.field.isEmpty() ? c.heading : data::objectFieldCaption(c.field.toStdString());
  }
  if (role == Qt::ForegroundRole && headingColours_.contains(section)) return QBrush(headingColours_.value(section));
  return {};
}

void GridModel::setColumnHeading(int column, const QString& heading) {
  columns_[std::size_t(column)].heading = heading;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (columns_[std::size_t(index.column())].editable) f |= Qt::ItemIsEditable;
  return f;
}

// Needs the reader to stand on the wanted record already; row() sees to that before it asks for
// the cells.
QString GridModel::cellText(int c) const {
  const xbase::Cursor* t = rows_->reader();
  const Column& col = columns_[std::size_t(c)];
  const std::string f = col.field.toStdString();
  switch (col.kind) {
    case Column::Kind::Number: return QString::number(qint64(t->getNumber(f)));
    case Column::Kind::Money: return moneyText(t->getNumber(f));
    case Column::Kind::Text: break;
  }
  QString text = wholeText(t, col.field);
  if (col.prefix > 0) text = text.left(col.prefix);
  // A text of 300 characters becomes its first 250 and three dots, 253 in all.
  if (text.size() > kCellChars) text = text.left(kCellChars) + QStringLiteral("...");
  // The pair goes first, so that a Windows line end becomes one space and leaves no carriage
  // return behind.
  text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

QString GridModel::csvText(int c) const {
  const xbase::Cursor* t = rows_->reader();
  const Column& col = columns_[std::size_t(c)];
  const std::string f = col.field.toStdString();
  switch (col.kind) {
    case Column::Kind::Number: return QString::number(qint64(t->getNumber(f)));
    // Written with a decimal point and no grouping: 1234.5 gives 1234.50, where cellText gives
    // $1,234.50.
    case Column::Kind::Money: return QString::number(t->getNumber(f), 'f', 2);
    case Column::Kind::Text: break;
  }
  // Saved whole, also where the cell shows only the first characters.
  return wholeText(t, col.field);
}

// Returns the kept texts or reads the whole row once, all columns together. The result is null
// when there is no cursor or the source cannot reach the row, and callers must test for it.
const GridModel::RowCache* GridModel::row(int r) const {
  if (const RowCache* known = cache_.find(r)) return known;
  xbase::Cursor* t = rows_->reader();
  if (!t) return nullptr;
  return cache_.read(r, [&](RowCache* rc) {
    if (!rows_->read(r)) return false;
    rc->recno = t->recno();
    rc->cells.reserve(int(columns_.size()));
    for (int c = 0; c < int(columns_.size()); ++c) rc->cells << cellText(c);
    return true;
  });
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Column& col = columns_[std::size_t(index.column())];
  switch (role) {
    case Qt::DisplayRole: {
      const RowCache* rc = row(index.row());
      return rc ? rc->cells.value(index.column()) : QVariant();
    }
    case Qt::TextAlignmentRole: return int(col.align);
    case Qt::EditRole:
    case kCsvRole: {
      xbase::Cursor* t = rows_->reader();
      if (!t) return {};
      // Edit and CSV values bypass the cache, because its cells may be shortened and have their
      // line breaks replaced.
      if (!rows_->read(index.row())) return {};
      if (role == kCsvRole) return csvText(index.column());
      if (col.kind == Column::Kind::Money) return t->getNumber(col.field.toStdString());
      // left(-1) returns the whole text, so a column without a prefix is not cut.
      return wholeText(t, col.field).left(col.prefix > 0 ? col.prefix : -1);
    }
    default: return {};
  }
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const Column& col = columns_[std::size_t(index.column())];
  if (!col.editable) return false;
  xbase::Table* t = rows_->table();
  if (!t) return false;
  // The grid's row is the collection's current object: the edit is made on
  // it, and it stays current.
  if (!rows_->go(index.row())) return false;
  const std::uint32_t recno = t->recno();
  xbase::Status s;
  {
    // The edit lives in its own block and is gone before the result is reported and the signals go
    // out. A refused value leaves the block before commit() is reached.
    data::RecordEdit edit(t);
    s = edit.status();
    if (s.ok()) {
      if (col.kind == Column::Kind::Money) {
        bool ok = false;
        QString text = value.toString();
        // Lets the user type an amount as the cell shows it: $1,234.50 becomes 1234.50 before it
        // is converted. A value that arrives as a double skips the text conversion and its check.
        text.remove(QLatin1Char('$')).remove(QLatin1Char(',')).remove(QLatin1Char(' '));
        const double amount = value.typeId() == QMetaType::Double ? value.toDouble() : text.toDouble(&ok);
        if (value.typeId() != QMetaType::Double && !ok) {
          showStatus(QStringLiteral("Not an amount: %1").arg(value.toString()), 3);
          return false;
        }
        s = edit.set(col.field.toStdString(), xbase::Currency::fromDouble(amount));
      } else {
        QString text = value.toString();
        const int i = t->fieldIndex(col.field.toStdString());
        // Only character fields are measured against the field length; text for a memo goes on to
        // setText at any length.
        if (i >= 0 && t->fields()[i].type == xbase::FieldType::Character && text.size() > t->fields()[i].length) {
          showStatus(QStringLiteral("Only %1 characters fit in this column").arg(t->fields()[i].length), 3);
          return false;
        }
        s = edit.setText(col.field.toStdString(), text);
        if (s.is(xbase::Err::InvalidArgument)) {
          // Text the table cannot hold is refused, never changed.
          showStatus(QString::fromStdString(s.message()), 3);
          return false;
        }
      }
    }
    if (s.ok()) s = edit.commit();
  }
  if (!reportIfFailed(s, QStringLiteral("REPLACE %1").arg(col.field), QStringLiteral("browse"), 0)) return false;
  // The kept row has to go before dataChanged, or the view would fetch the old texts again.
  cache_.remove(index.row());
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  emit recordWritten(recno);
  return true;
}

// The negative amount is normally the longer one: $-999,999,999.99 has 16 characters and
// $999,999,999.99 has 15. For a numeric field the field length sets the number of nines, and 10 is
// used when the field is not found or has another type.
QString GridModel::widestValue(int c) const {
  const Column& col = columns_[std::size_t(c)];
  switch (col.kind) {
    case Column::Kind::Money: {
      // What the screens accept, either sign.
      const QString a = moneyText(999999999.99), b = moneyText(-999999999.99);
      return a.size() >= b.size() ? a : b;
    }
    case Column::Kind::Number: {
      int digits = 10;
      if (xbase::Table* t = rows_->table()) {
        const int i = t->fieldIndex(col.field.toStdString());
        if (i >= 0 && t->fields()[std::size_t(i)].type == xbase::FieldType::Numeric)
          digits = t->fields()[std::size_t(i)].length;
      }
      return QString(digits, QLatin1Char('9'));
    }
    case Column::Kind::Text: break;
  }
  return {};
}

void fitValueColumns(QTableView* view, const GridModel& model) {
  const QFontMetrics cell(view->font());
  const QFontMetrics head(view->horizontalHeader()->font());
  // The item delegate's text margins and the header's sort/padding room.
  const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
                      cell.horizontalAdvance(QLatin1Char(' ')) * 2;
  for (int c = 0; c < model.columnCount(); ++c) {
    const QString widest = model.widestValue(c);
    if (widest.isEmpty()) continue;
    // The heading may be wider than any value, so the larger of the two widths is taken.
    const int w = std::max(cell.horizontalAdvance(widest) + margins,
                           head.horizontalAdvance(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) +
                               margins + 8);
    view->setColumnWidth(c, w);
  }
}

std::uint32_t GridModel::recnoAt(int r) const {
  const RowCache* rc = row(r);
  return rc ? rc->recno : 0;
}

void GridModel::reload() {
  beginResetModel();
  cache_.reset();
  // Must come before rows_->reset(), since OrderedRows counts its rows through the reader and
  // would otherwise count with the old cursor.
  rows_->resetReader();  // the table or its order may have changed
  rows_->reset();
  endResetModel();
}

void GridModel::invalidate() {
  cache_.clear();
  // An empty model sends no signal, because there is no first or last cell to name.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

}  // namespace lumivel::search
