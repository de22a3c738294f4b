// The description screen `collectionmaint` ("Collection Maintenance"): the
// collection list in name order, its descriptions editable in a box and in
// the grid. Every change is written as it is typed.
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

class QLineEdit;
class QPushButton;
class QTableView;

namespace lumivel::collections {

class CollectionListModel;

class CollectionMaintDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CollectionMaintDialog(QWidget* parent = nullptr);

  QLineEdit* nameBox() const { return name_; }
  QLineEdit* descriptionBox() const { return desc_; }
  QTableView* grid() const { return grid_; }
  QPushButton* button(const QString& text) const;
  int currentRow() const { return row_; }

  void next();
  void previous();
  void edit();
  void save();
  void saveAndClose();
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void moveTo(int row, bool fromButtons);
  void refreshBoxes();
  void writeDescription(const QString& text);
  void setEditing(bool editing);

  CollectionListModel* model_;
  QLineEdit* name_;
  QLineEdit* desc_;
  QTableView* grid_;
  QPushButton* next_;
  QPushButton* prev_;
  QPushButton* edit_;
  QPushButton* save_;
  QPushButton* saveClose_;
  int row_ = -1;
  bool moving_ = false;
  bool typing_ = false;
};

}  // namespace lumivel::collections
