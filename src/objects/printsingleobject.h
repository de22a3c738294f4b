// "Print Single Object" `printsingleobject`: the current object alone through
// the report preview, without or with its pictures.
#pragma once

#include <QWidget>

namespace lumivel::objects {

class PrintSingleObjectScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PrintSingleObjectScreen(QWidget* parent = nullptr);

  void printWithoutImages();
  void printWithImages();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void finish();
};

}  // namespace lumivel::objects
