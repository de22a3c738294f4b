#include "expenses/entry.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "expenses/expensedates.h"
#include "expenses/ledger.h"
#include "expenses/money.h"
#include "platform/help.h"
#include "platform/registry.h"

namespace lumivel::expenses {

namespace {

constexpr int kHelpContext = 5100;
constexpr int kStrayRole = Qt::UserRole + 1;  // a stored code the list no longer has

enum class Kind { Text, Memo, Amount, Date, List };

Kind kindOf(const QWidget* w) { return static_cast<Kind>(w->property("kind").toInt()); }
QByteArray fieldOf(const QWidget* w) { return w->property("field").toByteArray(); }

int fieldWidth(const xbase::Table* t, const char* field, int fallback) {
  const int i = t ? t->fieldIndex(field) : -1;
  return i < 0 ? fallback : t->fields()[size_t(i)].length;
}

void fillList(QComboBox* list, const QList<CodeEntry>& codes) {
  auto* model = static_cast<QStandardItemModel*>(list->model());
  model->removeRows(0, model->rowCount());
  for (const CodeEntry& c : codes)
    model->appendRow({new QStandardItem(c.code), new QStandardItem(c.description)});
  auto* view = static_cast<QTableView*>(list->view());
  view->resizeColumnsToContents();
  view->setColumnWidth(0, view->columnWidth(0) + 18);  // room between code and description
  int width = 24;
  for (int c = 0; c < 2; ++c) width += view->columnWidth(c);
  view->setMinimumWidth(std::max(width, list->width()));
}

}  // namespace

ExpenseEntryScreen::ExpenseEntryScreen(QWidget* parent)
    : RecordScreen(QStringLiteral("expense"), QStringLiteral("Expense Entry"), parent) {
  setObjectName(QStringLiteral("frmexpense1"));
  if (xbase::Table* t = table()) {
    if (report(t->setOrder("expenseid"), QStringLiteral("set order to expenseid")))
      report(t->goTop(), QStringLiteral("go top"));
  }

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(7);
  auto label = [this](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setBuddy(buddy);
    return l;
  };
  const int cw = fontMetrics().horizontalAdvance(QLatin1Char('0'));

  id_ = new QLineEdit(this);
  id_->setObjectName(QStringLiteral("expenseid"));
  id_->setReadOnly(true);
  id_->setFocusPolicy(Qt::NoFocus);
  id_->setFixedWidth(cw * 12);
  id_->setStyleSheet(QStringLiteral("background: #eef1f5;"));
  controls_.insert(QStringLiteral("expenseid"), id_);

  QLineEdit* employee = addLine("employeeid", QStringLiteral("Enter the Employee ID if applicable"), 15);
  category_ = addList("categoryid", QStringLiteral("Select the expense catgory from the list"));
  type_ = addList("expenstype", QStringLiteral("Select the expense type from the list"));
  QPlainTextEdit* purpose = addMemo("purposeexp", QStringLiteral("Enter the expense purpose"));
  QLineEdit* amount = addLine("amtspent", QStringLiteral("Enter the amount spent"), 0);
  QPlainTextEdit* description = addMemo("descexpens", QStringLiteral("Enter a description of this expense"));
  QLineEdit* bought = addLine("datepurch", QStringLiteral("Enter the date of this expense"), 0);
  QLineEdit* submitted = addLine("datesubmit", QStringLiteral("Enter the date the expense was submitted for reimbursement"), 0);
  QLineEdit* advance = addLine("advamount", QStringLiteral("Enter any advance amount"), 0);
  QLineEdit* payment = addLine("pymtmethod", QStringLiteral("Enter the payment method (check, cash, credit card, etc.)"), 15);
  for (QLineEdit* e : {amount, advance}) {
    e->setProperty("kind", int(Kind::Amount));
    e->setAlignment(Qt::AlignRight);
    e->setFixedWidth(cw * 22);
    e->setMaxLength(26);
  }
  for (QLineEdit* e : {bought, submitted}) {
    e->setProperty("kind", int(Kind::Date));
    e->setPlaceholderText(datePattern());
    e->setMaxLength(10);
    e->setFixedWidth(cw * 14);
  }
  for (QLineEdit* e : {employee, payment}) e->setFixedWidth(cw * 20);
  for (QComboBox* c : {category_, type_}) c->setMinimumWidth(cw * 30);

  // Left: the entry's classification and money; right: its dates and texts.
  int r = 0;
  grid->addWidget(label(QStringLiteral("Expense Id"), id_), r, 0, Qt::AlignRight);
  grid->addWidget(id_, r++, 1, Qt::AlignLeft);
  grid->addWidget(label(QStringLiteral("Employee Id"), employee), r, 0, Qt::AlignRight);
  grid->addWidget(employee, r++, 1, Qt::AlignLeft);
  grid->addWidget(label(QStringLiteral("Category"), category_), r, 0, Qt::AlignRight);
  grid->addWidget(category_, r++, 1);
  grid->addWidget(label(QStringLiteral("Expense Type"), type_), r, 0, Qt::AlignRight);
  grid->addWidget(type_, r++, 1);
  grid->addWidget(label(QStringLiteral("Amount"), amount), r, 0, Qt::AlignRight);
  grid->addWidget(amount, r++, 1, Qt::AlignLeft);
  grid->addWidget(label(QStringLiteral("Advance Amt"), advance), r, 0, Qt::AlignRight);
  grid->addWidget(advance, r++, 1, Qt::AlignLeft);
  grid->addWidget(label(QStringLiteral("Payment Method"), payment), r, 0, Qt::AlignRight);
  grid->addWidget(payment, r++, 1, Qt::AlignLeft);
  grid->setRowStretch(r, 1);

  int q = 0;
  grid->addWidget(label(QStringLiteral("Date Purchased"), bought), q, 2, Qt::AlignRight);
  grid->addWidget(bought, q++, 3, Qt::AlignLeft);
  grid->addWidget(label(QStringLiteral("Date Submitted"), submitted), q, 2, Qt::AlignRight);
  grid->addWidget(submitted, q++, 3, Qt::AlignLeft);
  grid->addWidget(label(QStringLiteral("Purpose"), purpose), q, 2, Qt::AlignRight | Qt::AlignTop);
  grid->addWidget(purpose, q, 3, 2, 1);
  q += 2;
  grid->addWidget(label(QStringLiteral("Description"), description), q, 2, Qt::AlignRight | Qt::AlignTop);
  grid->addWidget(description, q, 3, 3, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 2);
  grid->setColumnMinimumWidth(3, cw * 36);
  body()->addLayout(grid);

  // The fields in the order the user fills them in.
  QWidget* order[] = {employee, category_, type_, purpose, amount, description, bought, submitted, advance, payment};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  auto* extra = new QWidget(this);
  auto* row = new QHBoxLayout(extra);
  row->setContentsMargins(0, 0, 0, 0);
  help_ = makeHelpLink(QStringLiteral("What is Expense entry?"), extra, this);
  browse_ = new QPushButton(QStringLiteral("Browse"), extra);
  browse_->setObjectName(QStringLiteral("browse"));
  browse_->setAutoDefault(false);
  browse_->setToolTip(QStringLiteral("All expense entries in a grid"));
  connect(browse_, &QPushButton::clicked, this, &ExpenseEntryScreen::browse);
  row->addWidget(help_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(browse_);

  setHelpContext(this, kHelpContext);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  reloadLists();
  finishLayout(extra);
  resize(sizeHint().width() + 40, sizeHint().height());
}

QLineEdit* ExpenseEntryScreen::addLine(const char* field, const QString& tip, int width) {
  auto* e = new QLineEdit(this);
  e->setObjectName(QString::fromLatin1(field));
  e->setProperty("field", QByteArray(field));
  e->setProperty("kind", int(Kind::Text));
  e->setToolTip(tip);
  if (width > 0) e->setMaxLength(fieldWidth(table(), field, width));
  e->installEventFilter(this);
  bind(e);
  controls_.insert(QString::fromLatin1(field), e);
  return e;
}

QComboBox* ExpenseEntryScreen::addList(const char* field, const QString& tip) {
  auto* c = new QComboBox(this);
  c->setObjectName(QString::fromLatin1(field));
  c->setProperty("field", QByteArray(field));
  c->setProperty("kind", int(Kind::List));
  c->setToolTip(tip);
  c->setEditable(false);  // list entries only
  auto* model = new QStandardItemModel(0, 2, c);
  c->setModel(model);
  auto* view = new QTableView(c);
  view->horizontalHeader()->hide();
  view->verticalHeader()->hide();
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setShowGrid(false);
  view->horizontalHeader()->setStretchLastSection(true);
  c->setView(view);
  c->setModelColumn(0);
  connect(c, &QComboBox::activated, this, [this, c] { storeList(c); });
  bind(c);
  controls_.insert(QString::fromLatin1(field), c);
  return c;
}

QPlainTextEdit* ExpenseEntryScreen::addMemo(const char* field, const QString& tip) {
  auto* e = new QPlainTextEdit(this);
  e->setObjectName(QString::fromLatin1(field));
  e->setProperty("field", QByteArray(field));
  e->setProperty("kind", int(Kind::Memo));
  e->setToolTip(tip);
  e->setTabChangesFocus(true);
  e->setMinimumHeight(e->fontMetrics().lineSpacing() * 3 + 12);
  bind(e);
  controls_.insert(QString::fromLatin1(field), e);
  return e;
}

QWidget* ExpenseEntryScreen::control(const QString& field) const { return controls_.value(field.toLower()); }

QWidget* ExpenseEntryScreen::firstField() const { return controls_.value(QStringLiteral("employeeid")); }

void ExpenseEntryScreen::reloadLists() {
  loading_ = true;
  fillList(category_, listCodes("expcat", "categoryid", "desc"));
  fillList(type_, listCodes("exptype", "expenstype", "desc"));
  // The lists start on their first row until an entry is shown.
  category_->setCurrentIndex(category_->count() ? 0 : -1);
  type_->setCurrentIndex(type_->count() ? 0 : -1);
  loading_ = false;
}

void ExpenseEntryScreen::showCode(QComboBox* list, const QString& code) {
  auto* model = static_cast<QStandardItemModel*>(list->model());
  for (int r = model->rowCount() - 1; r >= 0; --r)
    if (model->item(r, 0)->data(kStrayRole).toBool()) model->removeRow(r);
  if (code.isEmpty()) {
    list->setCurrentIndex(-1);
    return;
  }
  for (int r = 0; r < model->rowCount(); ++r) {
    if (model->item(r, 0)->text() == code) {
      list->setCurrentIndex(r);
      return;
    }
  }
  // A code deleted from its list since: the entry keeps it and shows it.
  auto* item = new QStandardItem(code);
  item->setData(true, kStrayRole);
  auto* note = new QStandardItem(QStringLiteral("(no longer in the list)"));
  note->setForeground(QColor(0x80, 0x80, 0x80));
  model->appendRow({item, note});
  list->setCurrentIndex(model->rowCount() - 1);
}

void ExpenseEntryScreen::load() {
  loading_ = true;
  const xbase::Table* t = table();
  const bool on = data::onRecord(t);
  id_->setText(on ? QString::fromStdString(t->trimmed("expenseid")) : QString());
  for (QWidget* w : controls_) {
    if (w == id_) continue;
    const QByteArray field = fieldOf(w);
    switch (kindOf(w)) {
      case Kind::Text:
        static_cast<QLineEdit*>(w)->setText(data::fieldText(t, field.constData()));
        break;
      case Kind::Memo: {
        QString text;
        if (on) report(data::memoText(t, field.constData(), &text), QStringLiteral("read %1").arg(QLatin1String(field)));
        static_cast<QPlainTextEdit*>(w)->setPlainText(text);
        break;
      }
      case Kind::Amount: {
        Cents c = 0;
        const bool ok = on && storedAmount(*t, field.constData(), &c);
        static_cast<QLineEdit*>(w)->setText(on ? (ok ? formatAmount(c) : QString::fromStdString(t->trimmed(field.constData())))
                                               : QString());
        break;
      }
      case Kind::Date: {
        const xbase::Value v = on ? t->get(field.constData()) : xbase::Value();
        const xbase::Date* d = std::get_if<xbase::Date>(&v);
        static_cast<QLineEdit*>(w)->setText(d ? dateText(toQDate(*d)) : QString());
        break;
      }
      case Kind::List:
        if (on) showCode(static_cast<QComboBox*>(w), data::fieldText(t, field.constData()));
        break;
    }
  }
  loading_ = false;
}

bool ExpenseEntryScreen::store(QWidget* w) {
  xbase::Table* t = table();
  const QByteArray field = fieldOf(w);
  const QString step = QStringLiteral("replace %1").arg(QLatin1String(field));
  switch (kindOf(w)) {
    case Kind::Text:
    case Kind::Memo: {
      const QString text = kindOf(w) == Kind::Text ? static_cast<QLineEdit*>(w)->text()
                                                   : static_cast<QPlainTextEdit*>(w)->toPlainText();
      if (!data::storable(text)) {
        refuse(w, QStringLiteral("These characters cannot be stored: %1").arg(data::unstorableCharacters(text)));
        return false;
      }
      return report(data::writeText(t, field.constData(), text), step);
    }
    case Kind::Amount: {
      auto* e = static_cast<QLineEdit*>(w);
      Cents c = 0;
      QString why;
      if (!parseAmount(e->text(), largestAmount(t, field.constData()), &c, &why)) {
        refuse(w, why);
        return false;
      }
      if (!report(data::writeField(t, field.constData(), amountValue(c)), step)) return false;
      e->setText(formatAmount(c));
      return true;
    }
    case Kind::Date: {
      auto* e = static_cast<QLineEdit*>(w);
      QDate d;
      QString why;
      if (!parseDate(e->text(), &d, &why)) {
        refuse(w, why);
        return false;
      }
      if (!report(data::writeField(t, field.constData(), toTableDate(d)), step)) return false;
      e->setText(dateText(d));
      return true;
    }
    case Kind::List:
      return true;  // stored when a row is chosen
  }
  return true;
}

void ExpenseEntryScreen::storeList(QComboBox* list) {
  if (loading_ || !editing() || list->currentIndex() < 0) return;
  const QByteArray field = fieldOf(list);
  report(data::writeText(table(), field.constData(), list->currentText()),
         QStringLiteral("replace %1").arg(QLatin1String(field)));
}

xbase::Status ExpenseEntryScreen::appendEntry(std::optional<data::RecordEdit>* session) {
  return addExpense(table(), session);
}

void ExpenseEntryScreen::buttonsUpdated() {
  if (browse_) browse_->setEnabled(!editing());
}

bool ExpenseEntryScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == help_ && event->type() == QEvent::MouseButtonRelease) {
    openHelp(kHelpContext);
    return true;
  }
  if (event->type() == QEvent::FocusIn) {
    if (auto* e = qobject_cast<QLineEdit*>(watched); e && !e->isReadOnly() && kindOf(e) != Kind::Text)
      QTimer::singleShot(0, e, &QLineEdit::selectAll);
  }
  return RecordScreen::eventFilter(watched, event);
}

void ExpenseEntryScreen::browse() {
  if (editing()) return;
  openScreen(QStringLiteral("expgrid"));
  reloadLists();
  refresh();
}

}  // namespace lumivel::expenses
