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

}  // namespace lumivel
