// The delete confirmation `delconfirm` ("Delete Object Confirmation").
#pragma once

#include <QDialog>

namespace lumivel::objects {

class DeleteObjectDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DeleteObjectDialog(QWidget* parent = nullptr);
};

}  // namespace lumivel::objects
