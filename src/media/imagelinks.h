// "Image Links": the three stored picture paths of the current object, each
// with a status button, and the repair of a broken link through the picture
// dialog.
//
// Status button per slot: hidden when the slot is empty; "File OK" in black
// when the file exists; "File Not Found" in red when it does not. Clicking a
// "File Not Found" button opens the picture dialog for that slot; the button
// then shows the state of whatever link the slot holds afterwards.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace lumivel {

class ImageLinksDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ImageLinksDialog(QWidget* parent = nullptr);

  QLineEdit* pathBox(int slot) const { return paths_[slot - 1]; }
  QPushButton* statusButton(int slot) const { return status_[slot - 1]; }

  // Shows the stored paths and sets each status button from its slot.
  void refresh();
  // The status button of `slot` was pressed.
  void repair(int slot);

  static constexpr int kHelpContext = 5900;

 private:
  void refreshSlot(int slot);

  QLineEdit* paths_[3];
  QPushButton* status_[3];
};

// Opens the screen modally on the current object.
void imagelinks();

// Registers the screen "imagelinks" (and the procedure of the same name).
void registerMediaScreens();

}  // namespace lumivel
