// Transient status notices ("... for 2 seconds").
//
// showStatus() never blocks: it queues the notice and returns. Notices are
// shown one after another in a small frameless window over the main window
// (see setScreenHost), each for its full time unless a key press or a click
// ends it early. Every notice is also written to a log that tests read.
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace lumivel {

struct StatusNotice {
  QString text;
  double seconds = 0;
  bool waits = false;     // a "Press Any Key" notice
  // Milliseconds since the first notice of the program, when it appeared and
  // went away; -1 while not yet (tests compare them with `seconds`).
  qint64 shownAtMs = -1;
  qint64 endedAtMs = -1;
};

// Queues `text` for `seconds` (0.5 to 5 in the program; any positive value works).
void showStatus(const QString& text, double seconds);

// "Press Any Key to Continue" notices: these do wait, through
// interaction().waitForKey(text), so tests answer them with answerKey().
void showStatusAndWait(const QString& text);

// Every notice queued since the last clearStatusLog(), in order (waiting ones too).
QList<StatusNotice> statusLog();
void clearStatusLog();

// The notice on screen now ("" when none) and how many wait behind it.
QString currentStatus();
int queuedStatusCount();

// Ends the notice on screen now (as a key press would); the next one starts.
void dismissStatus();
// Ends the notice on screen and drops the queued ones: the work they told
// of is over, and its outcome is told next.
void dismissAllStatus();

// Tests only: every time is multiplied by `factor` (e.g. 0.01), so queues
// drain quickly while the order and the share of time stay the same.
void setStatusTimeScale(double factor);

// The notice window itself, for screenshots; nullptr when none is showing.
QWidget* statusWindow();

}  // namespace lumivel
