#include "misc/misc_register.h"

#include "misc/about.h"
#include "misc/tutorial.h"
#include "platform/registry.h"

namespace lumivel::misc {

void registerMiscScreens() {
  registerScreen(QStringLiteral("about"), [] { return new AboutDialog; });
  registerScreen(QStringLiteral("prof_s1"), [] { return new TutorialDialog; });
}

}  // namespace lumivel::misc
