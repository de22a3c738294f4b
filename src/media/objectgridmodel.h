// The read-only grid of every object of the open `object` table, one row per
// object in the table's current order, with the columns of the image
// manager.
//
// Like the object list it never reads the whole table: it asks for the count
// and reads a row only when a view shows it, skipping from the nearest row
// whose record it knows. It reads through a cursor of its own
// (data::TableCursor), so the current object does not move.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <cstdint>
#include <map>

#include "data/readrows.h"
#include "data/sparserows.h"
#include "data/tables.h"

namespace lumivel::media {

class ObjectGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Column {
    const char* header;
    const char* field;
  };
  // The columns, in their order.
  static const std::vector<Column>& columns();

  explicit ObjectGridModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

  std::uint32_t recnoAt(int row) const;
  // The row of record `recno` among the rows read so far, else -1.
  int rowOf(std::uint32_t recno) const;
  // The row the vertical header marks (the current object).
  void setCurrentRow(int row);
  int currentRow() const { return current_; }

  void reload();             // count or order changed
  void refreshRow(int row);  // that object's fields changed
  int rowsRead() const { return rows_.rowsRead(); }

 private:
  struct Row {
    std::uint32_t recno = 0;
    QStringList values;
  };
  const Row* row(int r) const;

  int count_ = 0;
  int current_ = -1;
  mutable data::ReadRows<Row> rows_;
  mutable data::SparseRows positions_;
  mutable data::TableCursor cursor_{"object"};
};

}  // namespace lumivel::media
