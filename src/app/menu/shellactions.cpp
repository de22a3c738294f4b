#include "app/menu/shellactions.h"

#include <QCoreApplication>

#include "platform/registry.h"
#include "platform/shell.h"

namespace lumivel {

void colweb() { openWebAddress(makerWebSite()); }

void printerSetup() { controlPrinters(); }

void runShutdownEntry() {
  if (runProcedure(QStringLiteral("shutdown"))) return;
  // Before the application has registered its shutdown there is nothing to
  // save; ending the event loop is the clean way out.
  QCoreApplication::quit();
}

}  // namespace lumivel
