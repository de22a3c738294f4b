// The expense report: the date-range screens `selectexpensereport` (Reports
// menu) and `select31` (older, by name only), the selection of the period's
// entries into the cursor `qury031d`, and the report `expense` over it.
#pragma once

#include <QDate>
#include <QDialog>
#include <map>
#include <memory>

#include "expenses/ledger.h"
#include "reports/rowsource.h"

class QLineEdit;

namespace lumivel::expenses {

// Selects the entries purchased from `from` to `to` (both included) into
// `qury031d`, which stays open until the next selection or until the tables
// are closed. With no entry: "No Items Meet the Selection Criteria" for 3
// seconds; otherwise the report `expense` in the preview. Returns whether
// the report was shown.
bool printExpenseReport(const QDate& from, const QDate& to);

// The rows handed to the report: the cursor's fields, plus the exact
// amounts and totals as text (spent, advance, cattotal, catadvance,
// catcount, grandtotal, grandadvance, grandcount), the purchase date as the
// screens show it (purchased) and the category's description (catdesc) from
// `expcat`.
class ExpenseReportRows : public reports::RowSource {
 public:
  // REQUIRES: `cursor` outlives this source.
  ExpenseReportRows(xbase::Table& cursor, LedgerTotals totals, std::map<QString, QString> categoryNames);

  QString alias() const override { return QStringLiteral("qury031d"); }
  QStringList fieldNames() const override { return fields_; }
  bool next() override { return rows_.next(); }
  QVariant value(int field) const override;
  bool rewind() override { return rows_.rewind(); }

 private:
  xbase::Table& cursor_;
  reports::TableRowSource rows_;
  LedgerTotals totals_;
  std::map<QString, QString> names_;
  QStringList fields_;
  int own_ = 0;  // fields of the cursor; the computed ones follow
  int category_ = -1;
};

// Both date-range screens; `select31` is the older layout of the same work.
class ExpenseRangeDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Layout { Current, Older };
  explicit ExpenseRangeDialog(Layout layout, QWidget* parent = nullptr);

  QLineEdit* startEdit() const { return start_; }
  QLineEdit* endEdit() const { return end_; }
  // "Continue": the report over the range, then the screen closes. A date
  // that cannot be read is refused (told, the field gets the focus) and the
  // screen stays.
  void continueReport();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool readDate(QLineEdit* e, QDate* out);
  Layout layout_;
  QLineEdit* start_ = nullptr;
  QLineEdit* end_ = nullptr;
};

}  // namespace lumivel::expenses
