// A copy of the program whose every modal screen is answered by a script,
// so that a test can watch a whole start in a process of its own.
//
//   app_start_helper <button text> [note]
//
// Every error screen gets `note` typed and `button` pressed. The folders come
// from the environment as for the program (LUMIVEL_DOCUMENTS, ...). Prints
// "start returned <code>" when start() comes back.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "app/startup.h"
#include "platform/scripted_interaction.h"
#include "platform/screenhost.h"

using namespace lumivel;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  const QString button = args.value(1);
  const QString note = args.value(2);
  auto* script = new ScriptedInteraction;
  for (int i = 0; i < 20; ++i)
    script->answerModal([button, note](QDialog* d) {
      if (auto* box = d->findChild<QLineEdit*>(QStringLiteral("errordesc"))) box->setText(note);
      for (auto* b : d->findChildren<QAbstractButton*>())
        if (b->text() == button) {
          std::printf("pressed %s on %s\n", qPrintable(button), qPrintable(d->windowTitle()));
          std::fflush(stdout);
          b->click();
          return;
        }
      d->reject();
    });
  setInteraction(std::unique_ptr<Interaction>(script));
  // A start that reaches its event loop ends itself there. Timers also fire
  // while start-up still runs (a scripted screen processes events), so the
  // window is closed only from the event loop itself, once it is shown.
  auto* poll = new QTimer(&app);
  QObject::connect(poll, &QTimer::timeout, [poll] {
    QWidget* w = mainWindow();
    if (QThread::currentThread()->loopLevel() != 1 || !w || !w->isVisible()) return;
    poll->stop();
    w->close();
  });
  poll->start(100);
  const int rc = app::start({QStringLiteral("lumivel"), QStringLiteral("--no-splash")});
  std::printf("start returned %d\n", rc);
  return rc;
}
