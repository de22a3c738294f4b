// Focus colours: every editable control shows globals()._bcget while it has
// the focus and globals()._bclost otherwise.
//
// One application-wide event filter does it for QLineEdit, QTextEdit,
// QPlainTextEdit, editable QComboBox and every QAbstractSpinBox (QSpinBox,
// QDoubleSpinBox, QDateEdit, QDateTimeEdit...). Read-only and disabled
// controls keep their colours. Screens do nothing themselves.
#pragma once

class QWidget;

namespace lumivel {

// Installs the filter on qApp (once; later calls do nothing).
void installFocusColours();
void removeFocusColours();

// True when the filter treats `w` as an editable control.
bool isEditableControl(const QWidget* w);

// Tells the control that has the focus in each window that it lost it, so
// that a control that writes its text when it is left (every bound field)
// writes it now. Used before the program ends or its data is saved for the
// session manager: nothing still being typed is lost.
void commitFocusedEditors();

}  // namespace lumivel
