// Pieces the setup screens build alike.
#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace lumivel::setup {

// The foot of a screen, added to `v`: the help link at the left and
// "Save && Close" at the right. The caller connects the button and chooses
// whether Enter presses it.
QPushButton* addHelpAndClose(QWidget* screen, QBoxLayout* v, QLabel* help);

}  // namespace lumivel::setup
