/*
 * Carries out the editing commands of a text control's context menu and builds that menu. Each
 * entry's triggered signal leads to editAction, which finds the kind of control and hands the
 * command to it; "Font..." goes through the interaction service instead and comes back as a text
 * that applyFontAnswer parses. Hovering sends the entry's hint as a status tip, and hiding the
 * menu clears it.
 */
#include "platform/edtshort.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusTipEvent>
#include <QTextEdit>

#include "platform/interaction.h"
#include "platform/screenhost.h"

namespace lumivel {

namespace {

// QTextEdit and QPlainTextEdit offer the same calls but have no common base class that declares
// them, so a template serves both.
template <class Edit>
void applyToTextEdit(Edit* e, EditOp op) {
  switch (op) {
    case EditOp::Undo: e->undo(); break;
    case EditOp::Redo: e->redo(); break;
    case EditOp::Cut: e->cut(); break;
    case EditOp::Copy: e->copy(); break;
    case EditOp::Paste: e->paste(); break;
    // The widget's own clear() would empty the whole text. textCursor() returns a copy: the
    // removal through it changes the document, and setTextCursor then gives the widget that cursor
    // back.
    case EditOp::Clear: {
      QTextCursor c = e->textCursor();
      c.removeSelectedText();
      e->setTextCursor(c);
      break;
    }
    case EditOp::SelectAll: e->selectAll(); break;
  }
}

void applyToLineEdit(QLineEdit* e, EditOp op) {
  switch (op) {
    case EditOp::Undo: e->undo(); break;
    case EditOp::Redo: e->redo(); break;
    case EditOp::Cut: e->cut(); break;
    case EditOp::Copy: e->copy(); break;
    case EditOp::Paste: e->paste(); break;
    case EditOp::Clear: e->del(); break;  // del() takes only the selection
    case EditOp::SelectAll: e->selectAll(); break;
  }
}

// A pop-up menu is a window of its own, and status-tip events stop at a
// window's edge: hovered entries tell the main window (where the status bar
// is) directly, or the control's window when there is no main window.
void showMenuStatus(QWidget* control, QMenu* menu, const QString& text) {
  QWidget* target = mainWindow();
  if (!target) target = control ? control->window() : menu;
  QStatusTipEvent tip(text);
  QCoreApplication::sendEvent(target, &tip);
}

}  // namespace

// A combo box is handled through its inner line edit, which exists while the box is editable. A
// null control or one of another type falls through without effect.
void editAction(QWidget* control, EditOp op) {
  if (!control) return;
  if (auto* e = qobject_cast<QLineEdit*>(control)) {
    applyToLineEdit(e, op);
  } else if (auto* e = qobject_cast<QPlainTextEdit*>(control)) {
    applyToTextEdit(e, op);
  } else if (auto* e = qobject_cast<QTextEdit*>(control)) {
    applyToTextEdit(e, op);
  } else if (auto* c = qobject_cast<QComboBox*>(control); c && c->isEditable() && c->lineEdit()) {
    applyToLineEdit(c->lineEdit(), op);
  }
}

// "Arial,12,BI" has its commas at 5 and 8, giving family "Arial", size "12" and style ",BI"; the
// comma left in the style does not disturb the search for B and I. A name without a comma changes
// the family and keeps size and style. "Arial,12" has no style part, so bold and italic are
// switched off.
bool applyFontAnswer(QWidget* control, const QString& answer) {
  if (!control || answer.isEmpty()) return false;
  const int first = answer.indexOf(',');
  QFont f = control->font();
  if (first < 0) {
    f.setFamily(answer.trimmed());
    control->setFont(f);
    return true;
  }
  f.setFamily(answer.left(first).trimmed());
  const int second = answer.indexOf(',', first + 1);
  const QString size = second < 0 ? answer.mid(first + 1) : answer.mid(first + 1, second - first - 1);
  bool ok = false;
  const double points = size.trimmed().toDouble(&ok);
  // A size that is not a number, or not above zero, leaves the control's present size, while
  // family and style still apply.
  if (ok && points > 0) f.setPointSizeF(points);
  const QString style = second < 0 ? QString() : answer.mid(second);
  f.setBold(style.contains('B', Qt::CaseInsensitive));
  f.setItalic(style.contains('I', Qt::CaseInsensitive));
  control->setFont(f);
  return true;
}

// When the chooser is cancelled, RealInteraction answers with an empty text, which applyFontAnswer
// turns away, so the control keeps its font.
void chooseControlFont(QWidget* control) {
  if (!control) return;
  applyFontAnswer(control, interaction().chooseFont(control->font(), QStringLiteral("Font")));
}

// The entries hold `control` as a plain pointer, so it must stay alive as long as the menu can be
// used. The connections have the menu as their context and end with it.
QMenu* buildEditShortcutMenu(QWidget* control, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("edtshort"));
  auto add = [&](const QString& text, const QKeySequence& key, const QString& status, EditOp op) {
    QAction* a = menu->addAction(text);
    a->setShortcut(key);
    a->setShortcutVisibleInContextMenu(true);
    a->setStatusTip(status);
    QObject::connect(a, &QAction::hovered, menu,
                     [control, menu, status] { showMenuStatus(control, menu, status); });
    QObject::connect(a, &QAction::triggered, menu, [control, op] { editAction(control, op); });
    return a;
  };
  add(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), {}, EditOp::Undo);
  add(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::Key_R), {}, EditOp::Redo);
  QAction* font = menu->addAction(QStringLiteral("Font..."));
  QObject::connect(font, &QAction::hovered, menu, [control, menu] { showMenuStatus(control, menu, {}); });
  QObject::connect(font, &QAction::triggered, menu, [control] { chooseControlFont(control); });
  menu->addSeparator();
  add(QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X),
      QStringLiteral("Removes the selection and places it onto the Clipboard"), EditOp::Cut);
  add(QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C),
      QStringLiteral("Copies the selection onto the Clipboard"), EditOp::Copy);
  add(QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V),
      QStringLiteral("Pastes the contents of the Clipboard"), EditOp::Paste);
  add(QStringLiteral("Clear"), QKeySequence(),
      QStringLiteral("Removes the selection and does not place it onto the Clipboard"),
      EditOp::Clear);
  add(QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), {}, EditOp::SelectAll);
  // Without the empty tip the text of the last hovered entry would stay in the status bar after
  // the menu closes.
  QObject::connect(menu, &QMenu::aboutToHide, menu, [control, menu] { showMenuStatus(control, menu, {}); });
  return menu;
}

// exec() returns once the menu has closed. The menu is a child of the control, so without the
// delete one more would pile up there at each call.
void edtshort(QWidget* control) {
  QMenu* menu = buildEditShortcutMenu(control, control);
  menu->exec(QCursor::pos());
  delete menu;
}

}  // namespace lumivel
