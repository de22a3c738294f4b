#include "expenses/grid.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "data/tables.h"
#include "errors/errhand.h"
#include "expenses/expensedates.h"
#include "expenses/money.h"
#include "platform/statusmessages.h"

namespace lumivel::expenses {

namespace {

enum class Kind { Number, Text, Memo, Amount, Date };

struct Column {
  const char* field;
  const char* header;
  Kind kind;
};

const Column kColumns[] = {
    {"expenseid", "Expense ID", Kind::Number},   {"employeeid", "Employee ID", Kind::Text},
    {"app_id", "Collection Name", Kind::Text},   {"categoryid", "Category", Kind::Text},
    {"expenstype", "Expense Type", Kind::Text},  {"purposeexp", "Purpose", Kind::Memo},
    {"amtspent", "Amount", Kind::Amount},        {"descexpens", "Description", Kind::Memo},
    {"datepurch", "Date", Kind::Date},           {"datesubmit", "Date Submitted", Kind::Date},
    {"advamount", "Advance Amt", Kind::Amount},  {"pymtmethod", "Payment Method", Kind::Text},
};
constexpr int kColumnCount = int(std::size(kColumns));

bool report(const xbase::Status& s, const QString& step) { return reportIfFailed(s, step, QStringLiteral("expgrid"), 0); }

QString cellText(const xbase::Table* t, const Column& c) {
  switch (c.kind) {
    case Kind::Number:
      return QString::fromStdString(t->trimmed(c.field));
    case Kind::Text:
      return data::fieldText(t, c.field);
    case Kind::Memo: {
      QString text;
      report(data::memoText(t, c.field, &text), QStringLiteral("read %1").arg(QLatin1String(c.field)));
      return text;
    }
    case Kind::Amount: {
      Cents v = 0;
      return storedAmount(*t, c.field, &v) ? formatAmount(v) : QString::fromStdString(t->trimmed(c.field));
    }
    case Kind::Date: {
      const xbase::Value v = t->get(c.field);
      const xbase::Date* d = std::get_if<xbase::Date>(&v);
      return d ? dateText(toQDate(*d)) : QString();
    }
  }
  return {};
}

}  // namespace

QString ExpenseGridModel::fieldAt(int column) {
  return column >= 0 && column < kColumnCount ? QString::fromLatin1(kColumns[column].field) : QString();
}

ExpenseGridModel::ExpenseGridModel(xbase::Table* expense, QObject* parent)
    : QAbstractTableModel(parent), table_(expense) {
  if (!table_) return;
  const data::Position here(table_);
  report(data::forEachRecord(table_, [this](xbase::Table& t) {
           recnos_ << t.recno();
           QStringList row;
           for (const Column& c : kColumns) row << cellText(&t, c);
           rows_ << row;
           return true;
         }),
         QStringLiteral("scan expense"));
  report(here.restore(table_), QStringLiteral("go"));
}

int ExpenseGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int ExpenseGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ExpenseGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const Column& c = kColumns[index.column()];
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    QString s = rows_[index.row()].value(index.column());
    // A memo shows its first line in the cell; the editor gets all of it.
    if (role == Qt::DisplayRole && c.kind == Kind::Memo) s = s.section(QLatin1Char('\n'), 0, 0);
    return s;
  }
  if (role == Qt::TextAlignmentRole && (c.kind == Kind::Amount || c.kind == Kind::Number))
    return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole && c.kind == Kind::Memo) return rows_[index.row()].value(index.column());
  return {};
}

QVariant ExpenseGridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
  if (o == Qt::Horizontal) return section < kColumnCount ? QString::fromLatin1(kColumns[section].header) : QVariant();
  return QString();  // the record marker column carries no numbers
}

Qt::ItemFlags ExpenseGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // The expense number orders the ledger and names an entry on the entry
  // screen, where it is read-only too.
  if (index.isValid() && kColumns[index.column()].kind != Kind::Number) f |= Qt::ItemIsEditable;
  return f;
}

QStringList ExpenseGridModel::readRow(std::uint32_t recno) {
  QStringList row;
  if (!report(table_->go(recno), QStringLiteral("go"))) return rows_.value(recnos_.indexOf(recno));
  for (const Column& c : kColumns) row << cellText(table_, c);
  return row;
}

bool ExpenseGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!table_ || role != Qt::EditRole || !index.isValid() || index.row() >= recnos_.size()) return false;
  const Column& c = kColumns[index.column()];
  const QString text = value.toString();
  if (text == rows_[index.row()].value(index.column())) return false;
  xbase::Value v;
  QString why;
  switch (c.kind) {
    case Kind::Number:
      return false;
    case Kind::Text:
    case Kind::Memo:
      if (!data::storable(text)) why = QStringLiteral("These characters cannot be stored: %1").arg(data::unstorableCharacters(text));
      else if (c.kind == Kind::Text && text.contains(QLatin1Char('\n'))) why = QStringLiteral("This field holds one line.");
      else {
        const int i = table_->fieldIndex(c.field);
        const int width = i < 0 ? 0 : table_->fields()[size_t(i)].length;
        if (c.kind == Kind::Text && int(data::toTableText(text).size()) > width)
          why = QStringLiteral("%1 holds at most %2 characters.").arg(QLatin1String(c.header)).arg(width);
      }
      break;
    case Kind::Amount: {
      Cents cents = 0;
      if (parseAmount(text, largestAmount(table_, c.field), &cents, &why)) v = amountValue(cents);
      break;
    }
    case Kind::Date: {
      QDate d;
      if (parseDate(text, &d, &why)) v = toTableDate(d);
      break;
    }
  }
  if (!why.isEmpty()) {
    showStatus(why, 3);
    return false;
  }
  const std::uint32_t recno = recnos_[index.row()];
  if (!report(table_->go(recno), QStringLiteral("go"))) return false;
  const QString step = QStringLiteral("replace %1").arg(QLatin1String(c.field));
  const bool ok = (c.kind == Kind::Text || c.kind == Kind::Memo)
                      ? report(data::writeText(table_, c.field, text), step)
                      : report(data::writeField(table_, c.field, v), step);
  // The row as the entry holds it now (another workstation may have changed it too).
  rows_[index.row()] = readRow(recno);
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), kColumnCount - 1));
  return ok;
}

// ---- The window ---------------------------------------------------------------------

ExpenseGridDialog::ExpenseGridDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint) {
  setObjectName(QStringLiteral("expgrid"));
  setWindowTitle(QStringLiteral("Browse Expenses"));
  setModal(true);
  setSizeGripEnabled(true);
  xbase::Table* t = data::area("expense");
  start_ = data::Position(t);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(6, 6, 6, 6);
  v->setSpacing(6);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("close"));
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects too
  v->addWidget(close, 0, Qt::AlignLeft);

  model_ = new ExpenseGridModel(t, this);
  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setObjectName(QStringLiteral("splitBar"));
  split_->setChildrenCollapsible(true);
  split_->setHandleWidth(6);
  for (QTableView** view : {&left_, &right_}) {
    auto* g = new QTableView(split_);
    g->setModel(model_);
    g->setShowGrid(true);
    g->setGridStyle(Qt::SolidLine);
    g->setSelectionBehavior(QAbstractItemView::SelectItems);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g->setWordWrap(false);
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 8);
    g->verticalHeader()->setMinimumWidth(18);  // the record marker column
    g->verticalHeader()->setHighlightSections(true);
    g->horizontalHeader()->setHighlightSections(false);
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    *view = g;
  }
  left_->setSelectionModel(right_->selectionModel());
  // Both panes scroll through the entries together.
  connect(left_->verticalScrollBar(), &QScrollBar::valueChanged, right_->verticalScrollBar(), &QScrollBar::setValue);
  connect(right_->verticalScrollBar(), &QScrollBar::valueChanged, left_->verticalScrollBar(), &QScrollBar::setValue);
  right_->resizeColumnsToContents();
  for (int c = 0; c < model_->columnCount(); ++c) {
    const int w = std::clamp(right_->columnWidth(c), 80, 260);
    right_->setColumnWidth(c, w);
    left_->setColumnWidth(c, w);
  }
  split_->addWidget(left_);
  split_->addWidget(right_);
  split_->setStretchFactor(1, 1);
  split_->setSizes({0, 1});  // the split bar rests at the left edge until dragged
  v->addWidget(split_, 1);
  if (model_->rowCount()) right_->setCurrentIndex(model_->index(0, 0));
  resize(900, 460);
}

ExpenseGridDialog::~ExpenseGridDialog() {
  // The entry screen goes on from the entry it showed.
  xbase::Table* t = data::area("expense");
  if (!t) return;
  if (!start_.atEof() && start_.restore(t).ok() && !t->deleted()) return;
  (void)t->goTop();  // that entry is gone: the first one (or eof) is current
}

}  // namespace lumivel::expenses
