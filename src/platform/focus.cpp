/*
 * Colours editable controls by focus through one event filter on the application, and makes
 * controls that are being edited write their text. The filter looks at focus and polish events,
 * finds the control to colour with controlFor, and takes the colours from globals() at that
 * moment; a changed colour therefore shows at a control's next such event. The filter pointer
 * tells whether one is installed.
 */
#include "platform/focus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QSet>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "platform/globals.h"

namespace lumivel {

namespace {

// The control whose background shows the focus: the spin box or combo box
// around an inner line edit, else the widget itself.
QWidget* controlFor(QWidget* w) {
  if (!w) return nullptr;
  if (qobject_cast<QLineEdit*>(w)) {
    QWidget* p = w->parentWidget();
    if (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p)) w = p;
  }
  return isEditableControl(w) ? w : nullptr;
}

void paint(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  // Setting a palette causes a change event and a repaint, so an unchanged colour stops here.
  if (pal.color(QPalette::Base) == c) return;
  pal.setColor(QPalette::Base, c);
  w->setPalette(pal);
}

class FocusColours : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      // Polish comes before a widget is first shown, so a control that has not yet had a focus
      // event gets its colour too.
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::Polish:
        if (o->isWidgetType()) {
          if (QWidget* c = controlFor(static_cast<QWidget*>(o))) {
            const bool focused = e->type() == QEvent::FocusIn ||
                                 (e->type() == QEvent::Polish && c->hasFocus());
            paint(c, focused ? globals()._bcget : globals()._bclost);
          }
        }
        break;
      default:
        break;
    }
    // Returning false passes the event on; the filter watches and does not consume.
    return false;
  }
};

FocusColours* filter = nullptr;

}  // namespace

bool isEditableControl(const QWidget* w) {
  if (!w || !w->isEnabled()) return false;
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable();
  if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return !s->isReadOnly();
  return false;
}

void installFocusColours() {
  if (filter || !qApp) return;
  filter = new FocusColours;
  filter->setParent(qApp);
  qApp->installEventFilter(filter);
}

void removeFocusColours() {
  if (!filter) return;
  qApp->removeEventFilter(filter);
  delete filter;
  filter = nullptr;
}

// The widget with the focus can also turn up as its window's focus widget, so `done` keeps it from
// being told twice. The list holds QPointers because a handler run by one event may destroy a
// widget further on; such an entry reads as null and is skipped. The focus itself does not move.
void commitFocusedEditors() {
  QSet<QWidget*> done;
  QList<QPointer<QWidget>> focused;
  if (QWidget* f = QApplication::focusWidget()) focused << f;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible())
      if (QWidget* f = top->focusWidget()) focused << f;
  for (const QPointer<QWidget>& f : focused) {
    if (!f || done.contains(f)) continue;
    done.insert(f);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(f, &out);
  }
}

}  // namespace lumivel
