/*
 * Gathers the registration of the setup screens into one call that delegates to each screen's own
 * function.
 */
#include "setup/setup_register.h"

#include "setup/company.h"
#include "setup/labels.h"
#include "setup/picklists.h"
#include "setup/preferences.h"

namespace lumivel::setup {

void registerSetupScreens() {
  registerPickListScreens();
  registerPreferencesScreen();
  registerLabelsScreen();
  registerOwnerScreens();
}

}  // namespace lumivel::setup
