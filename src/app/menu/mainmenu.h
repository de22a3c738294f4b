// The main menu `mainmenu`: seven pads with their entries, keys and
// status-bar messages.
//
// Entries reach their screens and procedures only through the registry
// (platform/registry.h); an entry whose screen or procedure is not registered
// is shown disabled. The states are re-read every time a pad opens, so
// subsystems may register after the menu was built.
#pragma once

#include <QKeySequence>
#include <QString>
#include <vector>

class QMainWindow;
class QMenu;
class QMenuBar;

namespace lumivel {

struct MenuEntryDef {
  enum Kind { Separator, Screen, Procedure, Builtin };
  Kind kind = Separator;
  QString text;       // with "&" before an access letter
  QKeySequence key;   // empty when the entry has no key
  QString target;     // screen or procedure name; for Builtin one of the built-in actions
  QString status;     // status-bar message
};

struct MenuPadDef {
  QString text;       // with "&" when Alt+letter opens it
  QKeySequence key;   // a key other than the Alt+letter (File: Ctrl+F), else empty
  QString status;     // status-bar text while the pad is highlighted
  std::vector<MenuEntryDef> entries;
};

// The menu as data, in display order.
const std::vector<MenuPadDef>& menuDefinition();

// Builds the menu on `window`'s menu bar, replacing whatever it held, and adds
// the pads' extra keys (Ctrl+F) and the program-wide hot keys F1 and F2 to
// the window. Returns the menu bar.
QMenuBar* mainmenu(QMainWindow* window);

// Re-evaluates which entries are enabled (registered) in every pad of `bar`.
void updateMenuStates(QMenuBar* bar);

// Whether the entry's target exists now.
bool entryAvailable(const MenuEntryDef& entry);
// Runs the entry as choosing it does.
void runMenuEntry(const MenuEntryDef& entry);

}  // namespace lumivel
