#include "misc/misc_register.h"

#include "command/commandwindow.h"
#include "misc/about.h"
#include "misc/tutorial.h"
#include "platform/registry.h"

namespace lumivel::misc {

void registerMiscScreens() {
  registerScreen(QStringLiteral("about"), [] { return new AboutDialog; });
  registerScreen(QStringLiteral("command"), []() -> QWidget* {
    // A top-level window of its own, beside the main window, not one of its screens.
    command::CommandWindow::open();
    return nullptr;
  });
  registerScreen(QStringLiteral("prof_s1"), [] { return new TutorialDialog; });
}

}  // namespace lumivel::misc
