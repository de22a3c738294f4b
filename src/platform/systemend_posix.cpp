// POSIX: the SIGTERM handler only writes a byte to a pipe; the event loop
// reads it and does the rest.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/systemend.h"

namespace lumivel {

namespace {
int g_pipe[2] = {-1, -1};

void onTermination(int) {
  const char c = 1;
  (void)!::write(g_pipe[1], &c, 1);
}
}  // namespace

void onSystemEnd(std::function<void()> onEnd) {
  if (g_pipe[0] >= 0 || !qApp) return;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [onEnd = std::move(onEnd)] {
    char c[16];
    while (::read(g_pipe[0], c, sizeof c) > 0) {
    }
    onEnd();
  });
  struct sigaction sa {};
  sa.sa_handler = onTermination;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace lumivel
