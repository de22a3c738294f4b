#include "objects/valuation_page.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include "data/tables.h"
#include "errors/errhand.h"
#include "objects/valuation_report.h"
#include "platform/interaction.h"
#include "xbase/table.h"

namespace lumivel::objects {

namespace {

const QString kTitle = QStringLiteral("Value History");
const QString kProgram = QStringLiteral("valuation");

QDate toQDate(const xbase::Date& d) {
  if (d.empty()) return {};
  int y, m, day;
  d.toYmd(&y, &m, &day);
  return QDate(y, m, day);
}

xbase::Date fromQDate(const QDate& d) { return d.isValid() ? xbase::Date::fromYmd(d.year(), d.month(), d.day()) : xbase::Date{}; }

// The system's short date with the year written out.
QString dateFormat() {
  QString f = QLocale::system().dateFormat(QLocale::ShortFormat);
  if (!f.contains(QLatin1String("yyyy"))) f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return f;
}

}  // namespace

bool parseAmount(const QString& text, std::int64_t* scaled, QString* why) {
  QString t = text.trimmed();
  t.remove(u'$');
  t.remove(u',');
  t.remove(u' ');
  static const QRegularExpression re(QStringLiteral("^(\\d{1,9})(?:\\.(\\d{0,4}))?$"));
  const QRegularExpressionMatch m = re.match(t);
  if (!m.hasMatch()) {
    if (why) {
      // Say what is wrong with it, where that can be told.
      static const QRegularExpression number(QStringLiteral("^([-+]?)(\\d*)(?:\\.(\\d*))?$"));
      const QRegularExpressionMatch n = number.match(t);
      if (t.isEmpty())
        *why = QStringLiteral("Please enter the amount, such as 4,500.00");
      else if (!n.hasMatch() || (n.captured(2).isEmpty() && n.captured(3).isEmpty()))
        *why = QStringLiteral("Please enter the amount as a number, such as 4,500.00");
      else if (n.captured(1) == QLatin1String("-"))
        *why = QStringLiteral("The amount cannot be negative: a valuation is what the object is worth, 0 or more");
      else if (n.captured(2).size() > 9)
        *why = QStringLiteral("The amount is too large: it can be at most 999,999,999.9999");
      else if (n.captured(3).size() > 4)
        *why = QStringLiteral("The amount can have at most four decimals, such as 12.3456");
      else
        *why = QStringLiteral("Please enter the amount as a number, such as 4,500.00");
    }
    return false;
  }
  const std::int64_t whole = m.captured(1).toLongLong();
  const QString frac = m.captured(2).leftJustified(4, u'0');
  *scaled = whole * 10000 + frac.toLongLong();
  return true;
}

QString dateText(const xbase::Date& d) { return d.empty() ? QString() : toQDate(d).toString(dateFormat()); }

// ---- ValuationDialog ------------------------------------------------------------

ValuationDialog::ValuationDialog(const Valuation& v, QWidget* parent) : QDialog(parent), v_(v) {
  setWindowTitle(v.recno ? QStringLiteral("Edit Valuation") : QStringLiteral("Add Valuation"));
  setObjectName(QStringLiteral("frmValuation"));
  setModal(true);
  date_ = new QDateEdit(this);
  date_->setObjectName(QStringLiteral("vdate"));
  date_->setDisplayFormat(dateFormat());
  date_->setCalendarPopup(true);
  date_->setDate(v.date.empty() ? QDate::currentDate() : toQDate(v.date));
  amount_ = new QLineEdit(this);
  amount_->setObjectName(QStringLiteral("amount"));
  amount_->setPlaceholderText(QStringLiteral("0.00"));
  if (v.recno) amount_->setText(moneyText(v.amount).mid(1));
  kind_ = new QComboBox(this);
  kind_->setObjectName(QStringLiteral("kind"));
  kind_->addItems(valuationKinds());
  kind_->setCurrentIndex(std::max<int>(0, int(valuationKinds().indexOf(v.kind.isEmpty() ? QStringLiteral("appraisal") : v.kind))));
  source_ = new QLineEdit(v.source, this);
  source_->setObjectName(QStringLiteral("source"));
  source_->setMaxLength(40);
  note_ = new QPlainTextEdit(v.note, this);
  note_->setObjectName(QStringLiteral("note"));
  note_->setFixedHeight(note_->fontMetrics().lineSpacing() * 4 + 12);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Date:"), date_);
  form->addRow(QStringLiteral("&Amount:"), amount_);
  form->addRow(QStringLiteral("&Kind:"), kind_);
  form->addRow(QStringLiteral("&Source or appraiser:"), source_);
  form->addRow(QStringLiteral("&Note:"), note_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    Valuation out;
    if (take(&out)) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* v2 = new QVBoxLayout(this);
  v2->addLayout(form);
  v2->addWidget(buttons);
  setMinimumWidth(420);
}

bool ValuationDialog::take(Valuation* out) {
  std::int64_t scaled = 0;
  QString why;
  if (!parseAmount(amount_->text(), &scaled, &why)) {
    interaction().messageBox(why, MsgIcon::Exclamation, MsgButtons::Ok, kTitle);
    amount_->setFocus();
    return false;
  }
  for (const QString& text : {source_->text(), note_->toPlainText()})
    if (!data::storable(text)) {
      interaction().messageBox(
          QStringLiteral("These characters cannot be stored: %1").arg(data::unstorableCharacters(text)),
          MsgIcon::Exclamation, MsgButtons::Ok, kTitle);
      return false;
    }
  *out = v_;
  out->date = fromQDate(date_->date());
  out->amount = scaled;
  out->kind = kind_->currentText();
  out->source = source_->text().trimmed();
  out->note = note_->toPlainText();
  return true;
}

// ---- ValuationPage ---------------------------------------------------------------

ValuationPage::ValuationPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page4"));
  heading_ = new QLabel(QStringLiteral("Value History"), this);
  QFont f = heading_->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  heading_->setFont(f);
  current_ = new QLabel(this);
  current_->setObjectName(QStringLiteral("currentValue"));
  list_ = new QTableWidget(0, 5, this);
  list_->setObjectName(QStringLiteral("valuations"));
  list_->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Kind"), QStringLiteral("Amount"),
                                    QStringLiteral("Source or appraiser"), QStringLiteral("Note")});
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setAlternatingRowColors(true);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setColumnWidth(0, 100);
  list_->setColumnWidth(1, 90);
  list_->setColumnWidth(2, 120);
  list_->setColumnWidth(3, 200);
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this] { editValuation(); });

  auto makeButton = [this](const QString& text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
  };
  add_ = makeButton(QStringLiteral("Add Valuation"), "addValuation");
  change_ = makeButton(QStringLiteral("Edit Valuation"), "editValuation");
  remove_ = makeButton(QStringLiteral("Delete Valuation"), "deleteValuation");
  print_ = makeButton(QStringLiteral("Print History"), "printHistory");
  connect(add_, &QPushButton::clicked, this, &ValuationPage::addValuation);
  connect(change_, &QPushButton::clicked, this, &ValuationPage::editValuation);
  connect(remove_, &QPushButton::clicked, this, &ValuationPage::deleteValuation);
  connect(print_, &QPushButton::clicked, this, &ValuationPage::printHistory);

  auto* top = new QHBoxLayout;
  top->addWidget(heading_);
  top->addStretch(1);
  top->addWidget(current_);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {add_, change_, remove_}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(print_);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addWidget(list_, 1);
  v->addLayout(buttons);
  refresh();
}

double ValuationPage::currentSerial() const {
  xbase::Table* t = data::area("object");
  return data::onRecord(t) ? t->getNumber("serialno") : 0;
}

void ValuationPage::refresh() {
  xbase::Table* t = data::area("object");
  const bool onRecord = data::onRecord(t);
  shown_.clear();
  if (onRecord) {
    const xbase::Value value = t->get("value");
    const auto* c = std::get_if<xbase::Currency>(&value);
    current_->setText(QStringLiteral("Current value: ") + moneyText(c ? c->scaled : 0));
    reportIfFailed(valuationsOf(currentSerial(), &shown_), QStringLiteral("valuations of the object"), kProgram,
                   __LINE__);
  } else {
    current_->clear();
  }
  list_->setRowCount(int(shown_.size()));
  for (int r = 0; r < int(shown_.size()); ++r) {
    const Valuation& v = shown_[size_t(r)];
    const QString cells[5] = {dateText(v.date), v.kind, moneyText(v.amount), v.source,
                              QString(v.note).replace(u'\n', u' ')};
    for (int c = 0; c < 5; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c == 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      list_->setItem(r, c, item);
    }
  }
  if (!shown_.empty()) list_->selectRow(0);
  add_->setEnabled(onRecord);
  change_->setEnabled(!shown_.empty());
  remove_->setEnabled(!shown_.empty());
  print_->setEnabled(onRecord);
}

void ValuationPage::addValuation() {
  if (currentSerial() == 0) return;
  Valuation v;
  v.serialno = currentSerial();
  edit(v);
}

void ValuationPage::editValuation() {
  const int row = list_->currentRow();
  if (row < 0 || row >= int(shown_.size())) return;
  edit(shown_[size_t(row)]);
}

void ValuationPage::edit(Valuation v) {
  ValuationDialog dialog(v, this);
  if (interaction().runModal(&dialog) != QDialog::Accepted) return;
  if (!dialog.take(&v)) return;
  const std::vector<Valuation> before = shown_;
  if (!reportIfFailed(saveValuation(&v), QStringLiteral("save valuation"), kProgram, __LINE__)) {
    refresh();
    return;
  }
  if (isNewest(v, before)) {
    const QString amount = moneyText(v.amount);
    if (interaction().messageBox(QStringLiteral("This is the newest valuation of the object. Set the object's value "
                                                "to %1?").arg(amount),
                                 MsgIcon::Question, MsgButtons::YesNo, kTitle) == MsgAnswer::Yes) {
      xbase::Table* t = data::area("object");
      if (reportIfFailed(data::writeField(t, "value", xbase::Value(xbase::Currency{v.amount})),
                         QStringLiteral("REPLACE value WITH ..."), kProgram, __LINE__))
        emit valueChanged();
    }
  }
  refresh();
  for (int r = 0; r < int(shown_.size()); ++r)
    if (shown_[size_t(r)].recno == v.recno) list_->selectRow(r);
}

void ValuationPage::deleteValuation() {
  const int row = list_->currentRow();
  if (row < 0 || row >= int(shown_.size())) return;
  const Valuation& v = shown_[size_t(row)];
  const QString text = QStringLiteral("Delete the %1 of %2 dated %3?").arg(v.kind, moneyText(v.amount), dateText(v.date));
  if (interaction().messageBox(text, MsgIcon::Question, MsgButtons::YesNo, kTitle, 0, 1) != MsgAnswer::Yes) return;
  reportIfFailed(objects::deleteValuation(v.recno), QStringLiteral("DELETE valuation"), kProgram, __LINE__);
  refresh();
}

void ValuationPage::printHistory() {
  if (currentSerial() != 0) printValuationHistory(currentSerial());
}

}  // namespace lumivel::objects
