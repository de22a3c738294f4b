// The object form's page "Value History": the current object's valuations,
// newest first, with Add, Edit and Delete; and the dialog that edits one.
#pragma once

#include <QDialog>
#include <QWidget>
#include <vector>

#include "objects/valuations.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace lumivel::objects {

// Amount text ("4,500", "$1,850.5", "12.345") as the amount x 10,000,
// exactly; false for anything else or a negative amount, with `why` (when
// given) saying what is wrong: empty, not a number, negative, too large,
// too many decimals.
bool parseAmount(const QString& text, std::int64_t* scaled, QString* why = nullptr);
// The date as the system writes it, with a four-digit year.
QString dateText(const xbase::Date& d);

class ValuationDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ValuationDialog(const Valuation& v, QWidget* parent = nullptr);
  // The edited valuation; false (with a message) when the amount is not one.
  bool take(Valuation* out);

  QDateEdit* dateEdit() const { return date_; }
  QLineEdit* amountEdit() const { return amount_; }
  QComboBox* kindBox() const { return kind_; }
  QLineEdit* sourceEdit() const { return source_; }
  QPlainTextEdit* noteEdit() const { return note_; }

 private:
  Valuation v_;
  QDateEdit* date_;
  QLineEdit* amount_;
  QComboBox* kind_;
  QLineEdit* source_;
  QPlainTextEdit* note_;
};

class ValuationPage : public QWidget {
  Q_OBJECT
 public:
  explicit ValuationPage(QWidget* parent = nullptr);

  // Reloads the list for the current object.
  void refresh();
  QTableWidget* list() const { return list_; }
  const std::vector<Valuation>& shown() const { return shown_; }

  void addValuation();
  void editValuation();
  void deleteValuation();
  void printHistory();

 signals:
  // The object's value was changed from here.
  void valueChanged();

 private:
  // Runs the dialog over `v` and stores it; offers the value when it is the newest.
  void edit(Valuation v);
  double currentSerial() const;

  QLabel* heading_;
  QLabel* current_;
  QTableWidget* list_;
  QPushButton* add_;
  QPushButton* change_;
  QPushButton* remove_;
  QPushButton* print_;
  std::vector<Valuation> shown_;
};

}  // namespace lumivel::objects
