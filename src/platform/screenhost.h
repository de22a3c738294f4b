// Where modeless screens live.
//
// The main window registers its QMdiArea; every modeless screen is then a
// sub-window of it without close, minimise or maximise buttons (screens close
// through their own buttons). Without a registered area (tests, tools) a
// screen is shown as a top-level window.
#pragma once

#include <QList>

class QMdiArea;
class QScreen;
class QSize;
class QWidget;

namespace lumivel {

// The main window and its MDI area (either may be nullptr).
void setScreenHost(QWidget* mainWindow, QMdiArea* area);
QWidget* mainWindow();
QMdiArea* screenArea();

// Shows `screen` as a sub-window (returns the QMdiSubWindow) or top-level
// (returns `screen`). The screen is deleted when it closes (WA_DeleteOnClose).
QWidget* showScreen(QWidget* screen);

// Makes `screen` open at `size` (its frame around it) the first time, and
// afterwards where and as large as it was when it closed, in this session;
// always within the room the main window (or the screen) gives. Call before
// showScreen().
void keepPlace(QWidget* screen, const QSize& size);

// The screens shown through showScreen() that are still open.
QList<QWidget*> openScreens();
// Closes every open screen (collection operations do this before reopening).
// Screens listed in `keep` stay.
void closeAllScreens(const QList<QWidget*>& keep = {});

// The widget a dialog should sit over: the window a DialogOwner names while
// it lives, else the modal screen running (a chooser opened from a modal
// screen stays over it), else the main window, else the active window.
QWidget* dialogParent();

// While it lives, dialogs sit over `owner`, a window of its own (the command
// window), instead of the main window; closing them gives `owner` the focus
// back rather than the main window.
class DialogOwner {
 public:
  explicit DialogOwner(QWidget* owner);
  ~DialogOwner();
  DialogOwner(const DialogOwner&) = delete;
  DialogOwner& operator=(const DialogOwner&) = delete;

 private:
  QWidget* previous_;
};

// Moves `window` (its frame included) to the middle of the room `screen`
// leaves for windows; nothing when `screen` is nullptr.
void centreOnScreen(QWidget* window, const QScreen* screen);

}  // namespace lumivel
