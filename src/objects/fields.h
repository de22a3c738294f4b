// The input controls of the object form.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

#include "objects/descriptivefields.h"

namespace lumivel::objects {

// A multi-line text box bound to a descriptive memo field of `object`.
//
// While it has the focus, F4 opens the larger editing window and F7 the
// field's spell check; outside it neither key does anything. Double click
// opens "Edit Information", right click the edit shortcut menu.
class DescriptiveEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  DescriptiveEdit(const DescriptiveField& field, QWidget* parent = nullptr);

  const DescriptiveField& field() const { return field_; }
  // Shows `text` as the stored value (not an edit).
  void load(const QString& text);
  // True when the user changed the text since load().
  bool edited() const;

  // Whether F4 and F7 are assigned now (only while the field has the focus).
  bool hotKeysAssigned() const { return hotKeys_; }

 signals:
  void left(DescriptiveEdit* self);               // the focus left the field
  void largerEditRequested(DescriptiveEdit* self);  // F4
  void spellCheckRequested(DescriptiveEdit* self);  // F7
  void editInformationRequested(DescriptiveEdit* self);  // double click

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  const DescriptiveField& field_;
  bool hotKeys_ = false;
};

// An amount box with the pattern "$999,999,999.99": shows "$1,234.56",
// accepts digits with optional "$", thousands commas and two decimals up to
// 999,999,999.99, and selects its content on entry.
class AmountEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit AmountEdit(QWidget* parent = nullptr);

  void load(double amount);
  double amount() const;   // the text read as an amount (0 when empty)
  bool edited() const { return edited_; }

  static QString format(double amount);          // "$1,234.56"
  static bool parse(const QString& text, double* amount);
  static constexpr double kMax = 999999999.99;

 signals:
  void left(AmountEdit* self);

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  bool edited_ = false;
};

// A one-line text box (own number) that reports leaving and shows the edit
// shortcut menu on a right click.
class FieldLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit FieldLineEdit(QWidget* parent = nullptr);
  void load(const QString& text);
  bool edited() const { return edited_; }

 signals:
  void left(FieldLineEdit* self);

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  bool edited_ = false;
};

}  // namespace lumivel::objects
