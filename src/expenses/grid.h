// "Browse Expenses" (`expgrid`): every entry of `expense` in the table's
// current order, in a grid whose cells write straight into the entries. The
// grid neither adds nor deletes entries.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QVector>
#include <vector>

#include "data/tables.h"

class QSplitter;
class QTableView;

namespace lumivel::expenses {

class ExpenseGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Reads the rows of `expense` (the pointer is where it was afterwards).
  explicit ExpenseGridModel(xbase::Table* expense, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Writes the cell into its entry (under the entry's record lock). A value
  // the field cannot hold is refused with a notice and nothing is written.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  std::uint32_t recnoAt(int row) const { return recnos_.value(row); }
  static QString fieldAt(int column);

 private:
  QStringList readRow(std::uint32_t recno);
  xbase::Table* table_;
  QVector<std::uint32_t> recnos_;
  QVector<QStringList> rows_;
};

class ExpenseGridDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ExpenseGridDialog(QWidget* parent = nullptr);
  ~ExpenseGridDialog() override;

  QTableView* grid() const { return right_; }
  QTableView* leftPane() const { return left_; }
  QSplitter* splitter() const { return split_; }
  ExpenseGridModel* model() const { return model_; }

 private:
  ExpenseGridModel* model_ = nullptr;
  QSplitter* split_ = nullptr;
  QTableView* left_ = nullptr;
  QTableView* right_ = nullptr;
  data::Position start_{nullptr};  // the entry the screen showed
};

}  // namespace lumivel::expenses
