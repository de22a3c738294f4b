// The caption editors `editcaption1` .. `editcaption3`: a modal window over
// the caption field of one picture slot of the current object.
#pragma once

#include <QDialog>

class QPushButton;

namespace lumivel {

class BoundTextEdit;

class CaptionEditor : public QDialog {
  Q_OBJECT

 public:
  explicit CaptionEditor(int slot, QWidget* parent = nullptr);
  BoundTextEdit* editor() const { return edit_; }
  QPushButton* spellButton() const { return spell_; }

  // "Save & Close": writes the caption, flushes the object table, closes.
  void saveAndClose();
  // "Spell Check Caption N": runs the registered `spellcaptionN` on the
  // caption, then shows the caption as it is now.
  void spellCheck();

  // Esc means "Save & Close" here.
  void reject() override { saveAndClose(); }

 private:
  int slot_;
  BoundTextEdit* edit_;
  QPushButton* save_;
  QPushButton* spell_;
};

// Flushes the object table (the "Save & Close" buttons of the small editors).
void flushObjectTable();

}  // namespace lumivel
