// The larger view of one picture ("Show Picture").
//
// Modal, without a window menu; resizable down to 500 x 350, the picture
// following the window's size above the "Close" button. Only the viewer of
// slot 1 offers to be maximised.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

namespace lumivel {

class PictureBox;

class PictureViewer : public QDialog {
  Q_OBJECT

 public:
  PictureViewer(int slot, const QString& path, QWidget* parent = nullptr);
  PictureBox* pictureBox() const { return box_; }
  int slot() const { return slot_; }

  static constexpr int kMinWidth = 500;
  static constexpr int kMinHeight = 350;

 private:
  int slot_;
  PictureBox* box_;
  QPushButton* close_;
};

// Runs the viewer of `path` for `slot` through the interaction service.
void runPictureViewer(int slot, const QString& path);

}  // namespace lumivel
