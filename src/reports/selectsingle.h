// "Report for a Single Category" / "Report for a Single Location": a list of
// the entries (name and description side by side, name order), "Continue"
// and "Close".
#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;

namespace reports {

class SelectSingleDialog : public QDialog {
  Q_OBJECT
 public:
  enum Kind { Category, Location };
  SelectSingleDialog(Kind kind, bool withImages, QWidget* parent = nullptr);

  QComboBox* list() const { return list_; }
  // Prints the chosen entry's report and closes (also when there was no data).
  void proceed();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Kind kind_;
  bool withImages_;
  QComboBox* list_ = nullptr;
};

}  // namespace reports
