/*
 * Asks for a date range, selects the expenses in it into the cursor qury031d and previews a report
 * over them. The dialog reads both dates and hands them to printExpenseReport(), which selects,
 * sums and then wraps the cursor in ExpenseReportRows. That row source passes the cursor's own
 * fields through and appends computed ones, so the report finds formatted amounts, totals and
 * descriptions as if they were columns. The totals must be summed before the rows are built,
 * because the grand totals are available from the first row on.
 */
#include "expenses/expensereport.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "data/collection.h"
#include "errors/errhand.h"
#include "expenses/expensedates.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "reports/context.h"
#include "reports/report.h"
#include "reports/route.h"

namespace lumivel::expenses {

namespace {

// The position in this array is the case number in ExpenseReportRows::value(): spent is 0 and
// purchased is 9. Names and cases must be changed together.
const char* const kComputed[] = {"spent",      "advance",      "cattotal",   "catadvance", "catcount",
                                 "grandtotal", "grandadvance", "grandcount", "catdesc",    "purchased"};

// True when the step succeeded, so callers stop on a false result after the failure has been
// reported.
bool report(const xbase::Status& s, const QString& step) {
  return reportIfFailed(s, step, QStringLiteral("selectexpensereport"), 0);
}

}  // namespace

// ---- The rows ---------------------------------------------------------------------

ExpenseReportRows::ExpenseReportRows(xbase::Table& cursor, LedgerTotals totals,
                                     std::map<QString, QString> categoryNames)
    : cursor_(cursor), rows_(cursor, reports::TableRowSource::Scope::All, QStringLiteral("qury031d")),
      totals_(std::move(totals)), names_(std::move(categoryNames)) {
  fields_ = rows_.fieldNames();
  // Taken before the computed names are appended. With 12 cursor fields, own_ is 12, spent is
  // field 12 and purchased is field 21.
  own_ = int(fields_.size());
  category_ = rows_.fieldIndex(QStringLiteral("categoryid"));
  for (const char* f : kComputed) fields_ << QString::fromLatin1(f);
}

// Indexes below own_ go straight to the cursor; the rest are worked out for the row the cursor
// stands on.
QVariant ExpenseReportRows::value(int field) const {
  if (field < own_) return rows_.value(field);
  // Trimmed because the code is the lookup key for both the category totals and the description,
  // and padding would make the match fail.
  const QString code = category_ >= 0 ? rows_.value(category_).toString().trimmed() : QString();
  const auto it = totals_.byCategory.find(code);
  // A category without totals gets a default Totals instead of stopping the report.
  const Totals cat = it == totals_.byCategory.end() ? Totals{} : it->second;
  Cents c = 0;
  switch (field - own_) {
    // An amount that cannot be read prints as empty text, not as zero.
    case 0: return storedAmount(cursor_, "amtspent", &c) ? formatAmount(c) : QString();
    case 1: return storedAmount(cursor_, "advamount", &c) ? formatAmount(c) : QString();
    case 2: return formatAmount(cat.spent);
    case 3: return formatAmount(cat.advance);
    case 4: return double(cat.entries);
    case 5: return formatAmount(totals_.all.spent);
    case 6: return formatAmount(totals_.all.advance);
    case 7: return double(totals_.all.entries);
    case 8: {
      const auto n = names_.find(code);
      return n == names_.end() ? QString() : n->second;
    }
    case 9: {
      const xbase::Value v = cursor_.get("datepurch");
      const xbase::Date* d = std::get_if<xbase::Date>(&v);
      return d ? dateText(toQDate(*d)) : QString();
    }
  }
  return {};
}

// ---- Selection and report ------------------------------------------------------------

bool printExpenseReport(const QDate& from, const QDate& to) {
  xbase::Table* expense = data::area("expense");
  if (!expense) {
    report({xbase::Err::AliasNotFound, "Alias is not found: expense"}, QStringLiteral("select * from expense"));
    return false;
  }
  std::unique_ptr<xbase::Table> result;
  // The selection goes into a separate table first, so a failure here leaves the previous cursor
  // in place.
  if (!report(selectExpenses(*expense, from, to, &result), QStringLiteral("select * from expense into cursor qury031d")))
    return false;
  // The cursor replaces the previous one and stays open; the work area that
  // was current stays current.
  data::adoptBeside("qury031d", std::move(result));
  // Fetched again by alias, since `result` gave up its table in the move above.
  xbase::Table* cursor = data::area("qury031d");
  // The empty cursor stays open; only the report is skipped.
  if (!cursor || cursor->liveCount() == 0) {
    showStatus(QStringLiteral("No Items Meet the Selection Criteria"), 3);
    return false;
  }
  LedgerTotals totals;
  if (!report(sumExpenses(*cursor, &totals), QStringLiteral("sum qury031d"))) return false;
  std::map<QString, QString> names;
  // emplace() keeps the first description if a code occurs twice.
  for (const CodeEntry& c : listCodes("expcat", "categoryid", "desc")) names.emplace(c.code, c.description);
  // The rows hold a reference to the cursor, so the work area must stay open until the preview
  // call returns.
  ExpenseReportRows rows(*cursor, std::move(totals), std::move(names));
  reports::ReportContext context = reports::programContext();
  // Dates print as the screens show them.
  context.variables.insert(QStringLiteral("_startdate"), dateText(from));
  context.variables.insert(QStringLiteral("_enddate"), dateText(to));
  context.variables.insert(QStringLiteral("_printed"), dateText(QDate::currentDate()));
  reports::routeIfFailed(reports::previewReport(QStringLiteral("expense"), rows, context, dialogParent()),
                         QStringLiteral("selectexpensereport"));
  return true;
}

// ---- The date-range screens --------------------------------------------------------------

ExpenseRangeDialog::ExpenseRangeDialog(Layout layout, QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      layout_(layout) {
  // Both layouts share the edits, buttons and handlers. The current one starts with today's date
  // in both fields; the older one starts blank and has status tips instead.
  const bool older = layout == Layout::Older;
  setObjectName(older ? QStringLiteral("select31") : QStringLiteral("selectexpensereport"));
  setWindowTitle(older ? QStringLiteral("Expense Report") : QStringLiteral("Expense Report-Enter Date Range"));
  setModal(true);

  const int cw = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  start_ = new QLineEdit(this);
  start_->setObjectName(QStringLiteral("startDate"));
  end_ = new QLineEdit(this);
  end_->setObjectName(QStringLiteral("endDate"));
  for (QLineEdit* e : {start_, end_}) {
    e->setPlaceholderText(datePattern());
    e->setMaxLength(10);
    e->setFixedWidth(cw * 14);
    e->installEventFilter(this);
  }
  auto* go = new QPushButton(older ? QStringLiteral("&Continue") : QStringLiteral("Continue"), this);
  go->setObjectName(QStringLiteral("continue"));
  auto* close = new QPushButton(older ? QStringLiteral("C&lose") : QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("close"));
  for (QPushButton* b : {go, close}) {
    // With autoDefault off, focusing Close does not make it the default button, so Enter in a
    // field keeps pressing Continue.
    b->setAutoDefault(false);
    b->setMinimumWidth(cw * 12);
  }
  connect(go, &QPushButton::clicked, this, &ExpenseRangeDialog::continueReport);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);  // the cancel button: Escape

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(22, 18, 22, 16);
  v->setSpacing(14);
  if (older) {
    auto* prompt = new QLabel(QStringLiteral("Enter Date Range for Report"), this);
    prompt->setObjectName(QStringLiteral("prompt"));
    QFont f = prompt->font();
    f.setBold(true);
    prompt->setFont(f);
    prompt->setAlignment(Qt::AlignCenter);
    v->addWidget(prompt);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(start_);
    row->addWidget(new QLabel(QStringLiteral("through"), this));
    row->addWidget(end_);
    row->addStretch(1);
    v->addLayout(row);
    // eventFilter() shows these on the main window's status bar when the field gets the focus. The
    // other layout sets none, so nothing is shown there.
    start_->setStatusTip(QStringLiteral("Input the beginning date for the report"));
    end_->setStatusTip(QStringLiteral("Input the ending date for the report"));
  } else {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    auto* sl = new QLabel(QStringLiteral("Start Date"), this);
    sl->setBuddy(start_);
    auto* el = new QLabel(QStringLiteral("End Date"), this);
    el->setBuddy(end_);
    grid->setVerticalSpacing(10);
    grid->addWidget(sl, 0, 1, Qt::AlignRight);
    grid->addWidget(start_, 0, 2);
    grid->addWidget(el, 1, 1, Qt::AlignRight);
    grid->addWidget(end_, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(3, 1);
    v->addLayout(grid);
    const QString today = dateText(QDate::currentDate());
    // setText() leaves the field unmodified, so the check on leaving it runs only after the user
    // has typed.
    start_->setText(today);
    end_->setText(today);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(go);
  buttons->addWidget(close);
  buttons->addStretch(1);
  v->addLayout(buttons);
  go->setDefault(true);
  // Wide enough for the caption on the title bar.
  setFixedSize(std::max(sizeHint().width(), fontMetrics().horizontalAdvance(windowTitle()) + 160),
               sizeHint().height());
}

void ExpenseRangeDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  centreOnScreen(this, screen());
  start_->setFocus();
  start_->selectAll();
}

// Shows the field's tip on entry and puts an edited date into standard form on leaving.
bool ExpenseRangeDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* e = qobject_cast<QLineEdit*>(watched);
  if (e && (e == start_ || e == end_)) {
    if (event->type() == QEvent::FocusIn && !e->statusTip().isEmpty()) {
      if (auto* w = qobject_cast<QMainWindow*>(mainWindow())) w->statusBar()->showMessage(e->statusTip());
    } else if (event->type() == QEvent::FocusOut && e->isModified()) {
      QDate d;
      // On a refused date the modified flag stays set, so leaving the field again repeats the
      // check.
      if (readDate(e, &d)) {
        e->setText(dateText(d));
        e->setModified(false);
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Blank text counts as readable and gives an invalid date. Otherwise a failure shows the reason
// for 3 seconds and brings the user back to the field.
bool ExpenseRangeDialog::readDate(QLineEdit* e, QDate* out) {
  QString why;
  if (parseDate(e->text(), out, &why)) return true;
  showStatus(why, 3);
  // Deferred because this can run inside the field's own FocusOut event, while the focus is still
  // moving to another widget; taking it back at once could be undone by that move.
  QTimer::singleShot(0, e, [e] {
    e->setFocus();
    e->selectAll();
  });
  return false;
}

void ExpenseRangeDialog::continueReport() {
  QDate from, to;
  // Evaluation stops at the first unreadable date, so one message appears and one field claims the
  // focus.
  if (!readDate(start_, &from) || !readDate(end_, &to)) return;
  printExpenseReport(from, to);
  // The dialog closes whatever the report call returns, so an empty period also ends it, with the
  // message left on the status display.
  accept();
}

}  // namespace lumivel::expenses
