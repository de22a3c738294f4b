#include "objects/fields.h"

#include <QResizeEvent>
#include <QTextDocument>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QTimer>

#include "platform/edtshort.h"

namespace lumivel::objects {

// ---- DescriptiveEdit

DescriptiveEdit::DescriptiveEdit(const DescriptiveField& field, QWidget* parent)
    : QPlainTextEdit(parent), field_(field) {
  setObjectName(QStringLiteral("edt_") + QString::fromUtf8(field.field));
  setStatusTip(QStringLiteral("Press F7 to spell check"));
  setToolTip(QStringLiteral("Double click or press F4 to edit in larger window"));
  setTabChangesFocus(true);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void DescriptiveEdit::resizeEvent(QResizeEvent* e) {
  QPlainTextEdit::resizeEvent(e);
  // The box shows whole lines: the height a line does not fill is given to
  // an empty margin below the text instead of half a line. A plain text box
  // keeps the document margin above the first line only; below the last one
  // the next line would show through it.
  const int line = fontMetrics().lineSpacing();
  const int text = contentsRect().height() - int(document()->documentMargin());
  const int spare = line > 0 && text > line ? text % line : 0;
  if (spare != viewportMargins().bottom()) setViewportMargins(0, 0, 0, spare);
}

void DescriptiveEdit::load(const QString& text) {
  if (toPlainText() != text) setPlainText(text);
  document()->setModified(false);
}

bool DescriptiveEdit::edited() const { return document()->isModified(); }

void DescriptiveEdit::focusInEvent(QFocusEvent* e) {
  hotKeys_ = true;
  QPlainTextEdit::focusInEvent(e);
}

void DescriptiveEdit::focusOutEvent(QFocusEvent* e) {
  hotKeys_ = false;
  QPlainTextEdit::focusOutEvent(e);
  // A right click's pop-up menu takes the focus for a moment; the field is
  // not left then.
  if (e->reason() != Qt::PopupFocusReason) emit left(this);
}

void DescriptiveEdit::keyPressEvent(QKeyEvent* e) {
  // A key press reaches the field only while it has the focus.
  if (e->modifiers() == Qt::NoModifier) {
    if (e->key() == Qt::Key_F4) {
      emit largerEditRequested(this);
      return;
    }
    if (e->key() == Qt::Key_F7) {
      emit spellCheckRequested(this);
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(e);
}

void DescriptiveEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseDoubleClickEvent(e);
  emit editInformationRequested(this);
}

void DescriptiveEdit::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  edtshort(this);
}

// ---- AmountEdit

AmountEdit::AmountEdit(QWidget* parent) : QLineEdit(parent) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setMaxLength(15);  // "$999,999,999.99"
  setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral(R"(\$?[0-9,]{0,11}(\.[0-9]{0,2})?)")), this));
  setPlaceholderText(QStringLiteral("$0.00"));
  connect(this, &QLineEdit::textEdited, this, [this] { edited_ = true; });
}

QString AmountEdit::format(double amount) {
  return QLatin1Char('$') + QLocale(QLocale::English, QLocale::UnitedStates).toString(amount, 'f', 2);
}

bool AmountEdit::parse(const QString& text, double* amount) {
  QString t = text.trimmed();
  t.remove(QLatin1Char('$')).remove(QLatin1Char(','));
  if (t.isEmpty() || t == QLatin1String(".")) {
    *amount = 0;
    return true;
  }
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok || v < 0 || v > kMax) return false;
  *amount = v;
  return true;
}

void AmountEdit::load(double amount) {
  setText(format(amount));
  edited_ = false;
}

double AmountEdit::amount() const {
  double v = 0;
  return parse(text(), &v) ? v : 0;
}

void AmountEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  // After a mouse click Qt places the cursor once this event is done;
  // selecting afterwards keeps the whole content selected.
  QTimer::singleShot(0, this, [this] {
    if (hasFocus()) selectAll();
  });
}

void AmountEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (e->reason() == Qt::PopupFocusReason) return;
  emit left(this);
}

void AmountEdit::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  edtshort(this);
}

// ---- FieldLineEdit

FieldLineEdit::FieldLineEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, [this] { edited_ = true; });
}

void FieldLineEdit::load(const QString& text) {
  setText(text);
  edited_ = false;
}

void FieldLineEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (e->reason() == Qt::PopupFocusReason) return;
  emit left(this);
}

void FieldLineEdit::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  edtshort(this);
}

}  // namespace lumivel::objects
