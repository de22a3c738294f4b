// "Undo Add": removes a word from the owner's spell check dictionary.
#pragma once

#include <QDialog>

class QLineEdit;

namespace lumivel::spell {

class UndoAddDialog : public QDialog {
  Q_OBJECT
 public:
  explicit UndoAddDialog(const QString& word = {}, QWidget* parent = nullptr);

  QLineEdit* wordEdit() const { return word_; }
  void deleteWord();   // "Delete"
  void cancel();       // "Cancel"

 private:
  QLineEdit* word_;
};

// Runs the screen modally, its field starting with `word`.
void runUndoAdd(const QString& word = {});

}  // namespace lumivel::spell
