// Program-wide hot keys. F1 belongs to the Help entry of the main menu (an
// application-wide shortcut); F2 opens the current-collection window.
// F3/F5 (while the object form exists) and F4/F7 (inside its descriptive
// fields) are the object form's own.
#pragma once

class QWidget;

namespace lumivel {

// Makes F2 open `wh_coll` in every screen of the program, modal ones
// included, for as long as `window` exists (later calls for the same window
// do nothing).
void installHotKeys(QWidget* window);

}  // namespace lumivel
