// Expense entry (`expense1`, "Expense Entry"): one entry of the shared
// ledger `expense` at a time, in expense-number order, with every field bound
// to it, and "Browse" to the grid of all entries (`expgrid`).
#pragma once

#include <QHash>

#include "expenses/recordscreen.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumivel::expenses {

class ExpenseEntryScreen : public RecordScreen {
  Q_OBJECT
 public:
  explicit ExpenseEntryScreen(QWidget* parent = nullptr);

  // The control bound to `field` (expenseid, employeeid, categoryid, ...).
  QWidget* control(const QString& field) const;
  QComboBox* categoryList() const { return category_; }
  QComboBox* typeList() const { return type_; }
  QPushButton* browseButton() const { return browse_; }

  // "Browse": the expense grid, modal; the screen shows the entry again after.
  void browse();
  // Reads the code lists again (after they were changed on their screens).
  void reloadLists();

 protected:
  void load() override;
  bool store(QWidget* control) override;
  QWidget* firstField() const override;
  xbase::Status appendEntry(std::optional<data::RecordEdit>* session) override;
  void buttonsUpdated() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* addLine(const char* field, const QString& tip, int width);
  QComboBox* addList(const char* field, const QString& tip);
  QPlainTextEdit* addMemo(const char* field, const QString& tip);
  void storeList(QComboBox* list);
  void showCode(QComboBox* list, const QString& code);

  QHash<QString, QWidget*> controls_;
  QLineEdit* id_ = nullptr;
  QComboBox* category_ = nullptr;
  QComboBox* type_ = nullptr;
  QPushButton* browse_ = nullptr;
  QLabel* help_ = nullptr;
  bool loading_ = false;
};

}  // namespace lumivel::expenses
