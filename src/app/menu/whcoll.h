// The current-collection window `wh_coll` (F2).
#pragma once

#include <QDialog>

class QLineEdit;

namespace lumivel {

class CurrentCollectionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CurrentCollectionDialog(QWidget* parent = nullptr);
  QLineEdit* nameBox() const { return name_; }

 private:
  QLineEdit* name_;
};

}  // namespace lumivel
