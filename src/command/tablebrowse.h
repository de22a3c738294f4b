// The grid BROWSE opens from the command window: every record of one open
// table, in record order, inside the main window. It looks its table up by
// alias on every use, so a table closed meanwhile shows an empty grid rather
// than a stale one. Cells are editable when the table is open for writing;
// an edit is one RecordEdit (locked in shared mode, committed at once).
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QWidget>
#include <string>

class QLabel;
class QTableView;

namespace xbase {
class Table;
}

namespace lumivel::command {

class TableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TableModel(const QString& alias, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  xbase::Table* table() const;
  const QString& alias() const { return alias_; }
  // Forgets what was read (after changes made elsewhere).
  void reload();

 private:
  const QStringList& row(int r) const;

  QString alias_;
  xbase::Table* seen_ = nullptr;  // the table the cache was read from
  mutable QHash<int, QStringList> cache_;
  mutable QHash<int, bool> deleted_;
};

class TableBrowse : public QWidget {
  Q_OBJECT
 public:
  explicit TableBrowse(const QString& alias, QWidget* parent = nullptr);
  QTableView* grid() const { return grid_; }
  // Sizes `frame` (the sub-window showScreen made, or this screen) to the
  // grid's columns and rows, within the room the main window (or the
  // screen) leaves, and keeps it inside that room.
  void fitFrame(QWidget* frame);
  TableModel* model() const { return model_; }

 private:
  TableModel* model_;
  QTableView* grid_;
  QLabel* status_;
};

}  // namespace lumivel::command
