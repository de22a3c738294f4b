// The read-only object list of the object form: one row per object of the
// open `object` table, in the table's current order.
//
// The model never reads the whole table. It asks the table for its count,
// and reads a row only when a view asks for it, by skipping from the
// nearest row whose record it already knows (the top, the bottom, or a row
// read before). It reads through a read-only cursor of its own on the
// object table (xbase/cursor.h), in the table's order: the form's record
// pointer and its unsaved change are never touched, and the list shows
// that change as the form does. reload() opens the cursor again.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <cstdint>
#include <map>

#include "data/readrows.h"
#include "data/sparserows.h"
#include "data/tables.h"

namespace lumivel::objects {

class ObjectListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum class NumberColumn { Automatic, Own };

  // `typeHeader`: the header of the second column (caption rule, no colon).
  ObjectListModel(NumberColumn number, QString typeHeader, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

  // Record number of the object in `row` (0 when there is none).
  std::uint32_t recnoAt(int row) const;
  // The row of the object in record `recno`, or -1 when it is not listed.
  // Rows read before and the last row are tried first; then the table is
  // walked in its order.
  int rowOf(std::uint32_t recno) const;

  // The table's count or order changed (add, delete, another screen).
  void reload();
  // Field values may have changed; the count and order did not.
  void invalidate();
  // An edited number may have moved objects within the order.
  void reorder();

  // Row backgrounds: odd record numbers white, even ones this colour.
  static QColor evenRowColour() { return QColor(198, 231, 255); }

  // How many records the model has read since the last reload (for tests).
  int rowsRead() const { return rows_.rowsRead(); }

 private:
  struct Row {
    std::uint32_t recno = 0;
    QString number;
    QString type;
  };
  const Row* row(int r) const;

  NumberColumn number_;
  QString typeHeader_;
  int count_ = 0;
  mutable data::ReadRows<Row> rows_;
  mutable data::SparseRows positions_;  // row -> recno, kept across invalidate()
  mutable data::TableCursor cursor_{"object"};  // the rows are read through it
};

}  // namespace lumivel::objects
