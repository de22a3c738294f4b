// Windows: a console control handler. A program without a console hears
// log-off and shut-down as WM_QUERYENDSESSION and WM_ENDSESSION, which Qt's
// session management carries (commitDataRequest, aboutToQuit); this covers
// a program started from a console: Ctrl+C, Ctrl+Break, the console closed,
// the user logging off, the machine shutting down.
#include <windows.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include "platform/systemend.h"

namespace lumivel {

namespace {
std::function<void()> g_onEnd;
std::atomic<bool> g_installed{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      QMetaObject::invokeMethod(app, [] { g_onEnd(); }, Qt::QueuedConnection);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as the handler returns (or
      // after its time-out): the handler waits while the main thread
      // closes down and ends the process itself.
      QMetaObject::invokeMethod(app, [] { g_onEnd(); }, Qt::QueuedConnection);
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

void onSystemEnd(std::function<void()> onEnd) {
  if (!qApp || g_installed.exchange(true)) return;
  g_onEnd = std::move(onEnd);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace lumivel
