#include "expenses/lists.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

namespace lumivel::expenses {

namespace {

int fieldWidth(const xbase::Table* t, const char* field) {
  const int i = t ? t->fieldIndex(field) : -1;
  return i < 0 ? 0 : t->fields()[size_t(i)].length;
}

}  // namespace

const ExpenseList& expenseCategories() {
  static const ExpenseList l{"expcat", "categoryid", "desc", QStringLiteral("Expense Category Setup"),
                             QStringLiteral("Category ID"), QStringLiteral("Description")};
  return l;
}

const ExpenseList& expenseTypes() {
  static const ExpenseList l{"exptype", "expenstype", "desc", QStringLiteral("Expense Type Maintanance"),
                             QStringLiteral("Expense Type:"), QStringLiteral("Description:")};
  return l;
}

ExpenseListScreen::ExpenseListScreen(const ExpenseList& list, QWidget* parent)
    : RecordScreen(QString::fromLatin1(list.alias), list.caption, parent), list_(list) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  code_ = new QLineEdit(this);
  code_->setObjectName(QStringLiteral("code"));
  code_->setMaxLength(fieldWidth(table(), list.codeField) > 0 ? fieldWidth(table(), list.codeField)
                                                               : list.codeField == QByteArray("categoryid") ? 15 : 20);
  code_->setMinimumWidth(code_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 14);
  desc_ = new QPlainTextEdit(this);
  desc_->setObjectName(QStringLiteral("description"));
  desc_->setTabChangesFocus(true);
  desc_->setFixedHeight(desc_->fontMetrics().lineSpacing() * 4 + 12);
  auto* codeLabel = new QLabel(list.codeLabel, this);
  codeLabel->setBuddy(code_);
  auto* descLabel = new QLabel(list.descLabel, this);
  descLabel->setBuddy(desc_);
  grid->addWidget(codeLabel, 0, 0, Qt::AlignRight);
  grid->addWidget(code_, 0, 1, Qt::AlignLeft);
  grid->addWidget(descLabel, 1, 0, Qt::AlignRight | Qt::AlignTop);
  grid->addWidget(desc_, 1, 1);
  grid->setColumnStretch(1, 1);
  body()->addLayout(grid);

  // The description is a one-line character field shown on several lines:
  // typing stops at its width, and Enter starts no new line it could not hold.
  descWidth_ = fieldWidth(table(), list.descField);
  if (descWidth_ > 0) {
    connect(desc_, &QPlainTextEdit::textChanged, this, [this] {
      const QString text = desc_->toPlainText();
      if (text.size() <= descWidth_) return;
      QTextCursor c = desc_->textCursor();
      const int pos = std::min(c.position(), descWidth_);
      desc_->setPlainText(text.left(descWidth_));
      c = desc_->textCursor();
      c.setPosition(pos);
      desc_->setTextCursor(c);
    });
  }
  desc_->installEventFilter(this);
  bind(code_);
  bind(desc_);
  finishLayout();
  resize(560, sizeHint().height());
}

bool ExpenseListScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == desc_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return RecordScreen::eventFilter(watched, event);
}

void ExpenseListScreen::load() {
  const xbase::Table* t = table();
  code_->setText(data::fieldText(t, list_.codeField));
  desc_->setPlainText(data::fieldText(t, list_.descField));
}

bool ExpenseListScreen::store(QWidget* control) {
  const char* field = control == code_ ? list_.codeField : list_.descField;
  QString text = control == code_ ? code_->text() : desc_->toPlainText();
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));  // pasted line breaks
  if (!data::storable(text)) {
    refuse(control, QStringLiteral("These characters cannot be stored: %1").arg(data::unstorableCharacters(text)));
    return false;
  }
  return report(data::writeText(table(), field, text), QStringLiteral("replace %1").arg(QLatin1String(field)));
}

QWidget* ExpenseListScreen::firstField() const { return code_; }

}  // namespace lumivel::expenses
