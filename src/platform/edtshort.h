// The edit shortcut menu `edtshort` that text fields show on a right click.
#pragma once

#include <QString>

class QMenu;
class QWidget;

namespace lumivel {

// The platform's standard editing actions on a text control.
enum class EditOp { Undo, Redo, Cut, Copy, Paste, Clear, SelectAll };

// Applies `op` to `control` when it is a QLineEdit, QTextEdit, QPlainTextEdit
// or an editable QComboBox; does nothing for anything else. "Clear" removes
// the selection without placing it on the clipboard.
void editAction(QWidget* control, EditOp op);

// The pop-up menu edtshort shows, built for `control` (which may be nullptr:
// then "Font..." does nothing). The caller owns the menu.
QMenu* buildEditShortcutMenu(QWidget* control, QWidget* parent = nullptr);

// Shows the edit shortcut menu for `control` at the mouse position and waits
// until it closes.
void edtshort(QWidget* control);

// Applies a font chooser answer ("name,size,style") to `control` as "Font..."
// does. An empty answer changes nothing. Returns true when the font changed.
bool applyFontAnswer(QWidget* control, const QString& answer);

// "Font...": asks the font chooser (through the interaction service) and
// applies the answer.
void chooseControlFont(QWidget* control);

}  // namespace lumivel
