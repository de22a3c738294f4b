// One picture slot as the screens show it: the picture box, or in its place
// the notice that the linked file cannot be found.
//
//   empty   -> picture box shown (blank), notice hidden
//   linked  -> picture box shown, notice hidden
//   missing -> picture box hidden, notice shown
#pragma once

#include <QWidget>

#include "objects/images/object_images.h"

class QLabel;
class QStackedLayout;

namespace lumivel {

class SlotView : public QWidget {
  Q_OBJECT

 public:
  SlotView(int slot, const QString& notice, QWidget* parent = nullptr);

  // Reloads the slot from the current object and shows box or notice.
  void refresh();

  int slot() const { return box_->slot(); }
  SlotState state() const { return state_; }
  ObjectPictureBox* pictureBox() const { return box_; }
  QLabel* notice() const { return notice_; }
  bool showsNotice() const;

 signals:
  void linkChanged(int slot);

 private:
  ObjectPictureBox* box_;
  QLabel* notice_;
  QStackedLayout* stack_;
  SlotState state_ = SlotState::Empty;
};

}  // namespace lumivel
