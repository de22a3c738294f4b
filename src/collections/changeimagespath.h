// Relinking the open collection's pictures to a folder the user moved them
// to: the screen `changeimagespath`.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QLineEdit;
class QPushButton;

namespace lumivel::collections {

// A link that could not be relinked (a row of `folderchange`).
struct RelinkFailure {
  QString id;        // the object's automatic number as digits
  QString loc;       // the slot, "1", "2" or "3"
  QString filename;  // the file name looked for
  QString message;
};

// Points every picture link of the open `object` table, in its current
// order, at the file of the same name in `folder`; a link whose file is not
// there keeps its old text and is listed. `progress` is called after each
// object with the objects done and their total, and returns false to stop
// (the links rewritten so far stay). *stopped tells whether it was stopped.
QList<RelinkFailure> relinkImages(const QString& folder,
                                  const std::function<bool(int done, int total)>& progress = {},
                                  bool* stopped = nullptr);

// "Relink Images".
class ChangeImagesPathDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ChangeImagesPathDialog(QWidget* parent = nullptr);

  QString chosenFolder() const { return folder_; }
  QLineEdit* folderBox() const { return box_; }
  QPushButton* selectButton() const { return select_; }
  QPushButton* goButton() const { return go_; }

  void selectFolder();  // "Select new folder"
  void go();            // "Go"
  void reject() override;

 private:
  QString folder_;
  bool busy_ = false;
  QLineEdit* box_;
  QPushButton* select_;
  QPushButton* go_;
  QPushButton* close_;
};

}  // namespace lumivel::collections
