// The correction dialog "Vantora Spell Checker", shown for one suspect word.
#pragma once

#include <QDialog>
#include <QStringList>

#include "spell/checker.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;

namespace lumivel::spell {

class SpellDialog : public QDialog {
  Q_OBJECT
 public:
  // `text` is the whole text being checked, for the context shown.
  SpellDialog(const Suspect& suspect, const QString& text, const QStringList& suggestions,
              QWidget* parent = nullptr);

  Choice choice() const { return choice_; }
  // What the word is to become ("" removes it, for a repeated word).
  QString replacement() const;

  QPushButton* button(const QString& text) const;

 private:
  void choose(Choice c);
  void undoAdd();

  Suspect suspect_;
  Choice choice_ = Choice::Cancel;
  QLabel* kind_;
  QTextEdit* context_;
  QLineEdit* changeTo_;
  QListWidget* suggestions_;
};

}  // namespace lumivel::spell
