// The grids of search and browse: object rows shown through a list of
// columns, read only for the rows a view asks for.
//
// A RowSource says how many rows there are and puts a read-only cursor of
// its own on a row (so the collection's current object, and a change not
// saved yet, stay as they are under the screens); the model reads the
// columns of that record and keeps the texts of rows it has read. Editable
// columns move the table itself to the row and write through
// data::RecordEdit when a cell is left.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QString>
#include <QVector>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "data/readrows.h"
#include "data/sparserows.h"
#include "data/tables.h"
#include "search/query.h"

class QTableView;

namespace xbase {
class Table;
}

namespace lumivel::search {

struct Column {
  enum class Kind {
    Text,    // character or memo text as stored (memo on one line in the cell)
    Number,  // numeric field as a whole number
    Money,   // "$1,234.50"; plain "1234.50" in the CSV file
  };
  QString heading;
  QString field;
  Kind kind = Kind::Text;
  int prefix = 0;         // > 0: only the first `prefix` characters are shown
  bool editable = false;
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual xbase::Table* table() const = 0;
  virtual int count() const = 0;
  // Moves the table to `row` (to change it); false when that row is no
  // longer there.
  virtual bool go(int row) = 0;
  // Moves reader() to `row`, for reading it; false when it is not there.
  virtual bool read(int row) = 0;
  // The source's own cursor on table(), in the table's order.
  xbase::Cursor* reader() { return reader_.get(); }
  // The next reader() opens a new cursor (the rows changed).
  void resetReader() { reader_.reset(); }
  // The row of record `recno`, or -1 when it is not known without a search.
  virtual int rowOf(std::uint32_t recno) const { (void)recno; return -1; }
  // The rows changed (count, order); forgets what was learnt about them.
  virtual void reset() {}

 private:
  data::TableCursor reader_{[this] { return table(); }};
};

// The live records of a table in its current order: a row is reached by
// skipping from the nearest row whose record is known (top, bottom, or a
// row read before), never by reading the whole table.
class OrderedRows : public RowSource {
 public:
  explicit OrderedRows(xbase::Table* t);
  xbase::Table* table() const override { return t_; }
  int count() const override { return rows_.count(); }
  bool go(int row) override;
  bool read(int row) override;
  int rowOf(std::uint32_t recno) const override;
  void reset() override;

 private:
  xbase::Table* t_;
  data::SparseRows rows_;
};

// A fixed list of record numbers.
class RecnoRows : public RowSource {
 public:
  RecnoRows(xbase::Table* t, std::vector<std::uint32_t> recnos) : t_(t), recnos_(std::move(recnos)) {}
  xbase::Table* table() const override { return t_; }
  int count() const override { return int(recnos_.size()); }
  bool go(int row) override;
  bool read(int row) override;
  int rowOf(std::uint32_t recno) const override;
  const std::vector<std::uint32_t>& recnos() const { return recnos_; }
  void setRecnos(std::vector<std::uint32_t> r) { recnos_ = std::move(r); }

 private:
  xbase::Table* t_;
  std::vector<std::uint32_t> recnos_;
};

// The rows of a search result, in its order. A row found by the search
// stays readable when its record has been marked deleted since.
class ResultRows : public RowSource {
 public:
  explicit ResultRows(SearchResult* result) : result_(result) {}
  xbase::Table* table() const override { return result_ ? result_->table() : nullptr; }
  int count() const override { return result_ ? result_->count() : 0; }
  bool go(int row) override;
  bool read(int row) override;
  int rowOf(std::uint32_t recno) const override;

 private:
  SearchResult* result_;
};

class GridModel;

// Makes each amount and number column of `view` wide enough for the largest
// value its field holds and for its heading, so nothing is cut off; text
// columns keep their width.
void fitValueColumns(QTableView* view, const GridModel& model);

class GridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  GridModel(std::vector<Column> columns, std::unique_ptr<RowSource> rows, QObject* parent = nullptr);
  ~GridModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  const std::vector<Column>& columns() const { return columns_; }
  RowSource* rows() const { return rows_.get(); }
  void setColumnHeading(int column, const QString& heading);
  void setHeadingColour(int column, const QColor& colour) { headingColours_[column] = colour; }

  // The widest text a cell of `column` can show: for an amount or a number
  // the largest value its field holds, formatted as the cell shows it;
  // empty for a text column.
  QString widestValue(int column) const;

  // Record number of `row` (0 when it cannot be reached).
  std::uint32_t recnoAt(int row) const;
  // The rows changed: count and order read again.
  void reload();
  // Some values changed; count and order did not.
  void invalidate();
  // Rows `first` .. `last` are being added at the end of the source.
  void beginAppend(int first, int last) { beginInsertRows({}, first, last); }
  void endAppend() { endInsertRows(); }

  // How many rows were read from the table since the last reload (tests).
  int rowsRead() const { return cache_.rowsRead(); }

 signals:
  // A cell edit was written (or refused): the record of `recno` changed.
  void recordWritten(std::uint32_t recno);

 private:
  struct RowCache {
    std::uint32_t recno = 0;
    QVector<QString> cells;
  };
  const RowCache* row(int r) const;
  QString cellText(int column) const;   // from the record under the reader
  QString csvText(int column) const;

  std::vector<Column> columns_;
  std::unique_ptr<RowSource> rows_;
  mutable data::ReadRows<RowCache> cache_;
  QHash<int, QColor> headingColours_;
};

}  // namespace lumivel::search
