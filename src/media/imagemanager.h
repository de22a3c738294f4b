// The image manager `imagemanager`: the pictures of every object of the open
// collection in one place. A grid of the objects (its first three columns
// stay put when it scrolls sideways), the three picture slots of the current
// object with their buttons, the swaps, Image Links and the help links.
// Every action changes the object table at once.
#pragma once

#include <QTableView>
#include <QWidget>

class QLabel;
class QPushButton;

namespace lumivel {
class SlotView;
}

namespace lumivel::media {

class ObjectGridModel;

// A table view whose first `frozen` columns stay in place when it scrolls
// sideways (a second view over the same model lies on top of them).
class FrozenColumnsView : public QTableView {
  Q_OBJECT
 public:
  FrozenColumnsView(int frozen, QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;
  QTableView* frozenView() const { return frozen_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 private:
  void updateFrozenGeometry();
  void syncColumns();

  int count_;
  QTableView* frozen_;
};

class ImageManager : public QWidget {
  Q_OBJECT
 public:
  explicit ImageManager(QWidget* parent = nullptr);

  FrozenColumnsView* grid() const { return grid_; }
  ObjectGridModel* model() const { return model_; }
  SlotView* slotView(int slot) const { return slots_[slot - 1]; }
  QPushButton* button(const QString& caption) const;

  // The grid moved to `row`: it becomes the current object.
  void goToRow(int row);
  void addPicture(int slot);
  void deletePicture(int slot);
  void editCaption(int slot);
  void swap(int first);  // 1: slots 1 and 2; 2: slots 2 and 3
  void viewLinks();
  // Reloads the three slots from the current object.
  void refreshSlots();

  static constexpr int kHelpContext = 6000;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void objectChanged();

  FrozenColumnsView* grid_;
  ObjectGridModel* model_;
  SlotView* slots_[3];
  QLabel* helpImages_;
  QLabel* helpTrouble_;
};

void registerImageManager();

}  // namespace lumivel::media
