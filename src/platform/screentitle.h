// The title at the top of a screen.
#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

namespace lumivel {

// The large bold title (object name "title") centred at the top of
// `screen`, added to `v`.
QLabel* addScreenTitle(QWidget* screen, QBoxLayout* v, const QString& text);

}  // namespace lumivel
