// The help window, opened at numbered contexts.
//
// Pages are HTML files in <installation>/help/. The map from context numbers
// to pages is <installation>/help/contexts.txt, one line per context:
//   <number> <page.html> <title words...>
// Blank lines and lines starting with "#" are ignored.
//
// A screen sets its context with setHelpContext(screen, n) (a property
// "helpContext" on its top-level widget). F1 (installHelpShortcut) opens the
// help at the context of the screen that has the focus: the nearest widget,
// from the focus widget up through its parents, whose helpContext is set.
// A screen that loses the focus so stops supplying its context; clearing the
// property clears it for good.
#pragma once

#include <QMap>
#include <QString>

class QLabel;
class QObject;
class QTextBrowser;
class QWidget;

namespace lumivel {

struct HelpTopic {
  QString page;   // file name under help/
  QString title;
};

// Reads contexts.txt of `helpFolder` (default: <installation>/help).
QMap<int, HelpTopic> loadHelpContexts(const QString& helpFolder = {});

// Opens (or raises) the non-modal help window at `context`; 0 or an unknown
// context opens the first page (index.html when present). Returns the page
// browser; its window() is the help window (Contents, Back, Forward, Close).
QTextBrowser* openHelp(int context = 0);
// The help window if it was opened, else nullptr.
QTextBrowser* helpWindow();

void setHelpContext(QWidget* screen, int context);  // 0 clears
void clearHelpContext(QWidget* screen);
// The context F1 would use now (0 = none).
int activeHelpContext();

// The underlined blue text (object name "helpLink") a screen opens its help
// from; its mouse events go to the event filter of `clickFilter`.
QLabel* makeHelpLink(const QString& text, QWidget* parent, QObject* clickFilter);

// Makes F1 open the help at activeHelpContext() anywhere in the program,
// modal screens included (once; the filter lives as long as `window`).
void installHelpShortcut(QWidget* window);

}  // namespace lumivel
