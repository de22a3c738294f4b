// The expense classification lists: `expcat` ("Expense Category Setup") and
// `exptype` ("Expense Type Maintanance"), each a code and a description kept
// in the shared table of the same name, in the table's code order.
#pragma once

#include "expenses/recordscreen.h"

class QLineEdit;
class QPlainTextEdit;

namespace lumivel::expenses {

struct ExpenseList {
  const char* alias;      // table and screen name
  const char* codeField;
  const char* descField;
  QString caption;        // window caption and inside title
  QString codeLabel;
  QString descLabel;
};

const ExpenseList& expenseCategories();
const ExpenseList& expenseTypes();

class ExpenseListScreen : public RecordScreen {
  Q_OBJECT
 public:
  explicit ExpenseListScreen(const ExpenseList& list, QWidget* parent = nullptr);

  const ExpenseList& list() const { return list_; }
  QLineEdit* codeEdit() const { return code_; }
  QPlainTextEdit* descriptionEdit() const { return desc_; }

 protected:
  void load() override;
  bool store(QWidget* control) override;
  QWidget* firstField() const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const ExpenseList& list_;
  QLineEdit* code_ = nullptr;
  QPlainTextEdit* desc_ = nullptr;
  int descWidth_ = 0;
};

}  // namespace lumivel::expenses
