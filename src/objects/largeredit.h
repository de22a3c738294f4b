// The plain, larger editing window of a descriptive field (F4).
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace lumivel::objects {

class LargerEditDialog : public QDialog {
  Q_OBJECT
 public:
  LargerEditDialog(const QString& title, const QString& text, QWidget* parent = nullptr);
  QString text() const;
  QPlainTextEdit* editor() const { return edit_; }

 private:
  QPlainTextEdit* edit_;
};

}  // namespace lumivel::objects
