// Each subsystem names its screens and procedures in the registry from one
// function; the program calls them here, one line a subsystem.
#include "app/menu/menu_register.h"
#include "app/startup.h"
#include "collections/collections_register.h"
#include "errors/errorlog.h"
#include "expenses/expenses_register.h"
#include "media/imagelinks.h"
#include "media/gallery.h"
#include "media/imagemanager.h"
#include "media/mci_play.h"
#include "misc/misc_register.h"
#include "objects/images/object_images.h"
#include "objects/images/record_tools.h"
#include "objects/insurance_report.h"
#include "objects/objects_register.h"
#include "objects/valuation_report.h"
#include "platform/registry.h"
#include "reports/charts/charts.h"
#include "reports/commands.h"
#include "reports/objectreports.h"
#include "search/search_register.h"
#include "setup/setup_register.h"
#include "spell/spellfields.h"
#include "data/upgrades.h"

namespace lumivel::app {

void registerSubsystems() {
  registerErrorsScreens();
  registerMenuScreens();
  registerObjectsScreens();
  objects::registerValuationProcedures();
  objects::registerInsuranceProcedures();
  registerObjectImagesProcedures();
  registerRecordTools();
  registerMediaScreens();
  media::registerMediaPlayer();
  media::registerImageManager();
  media::registerGallery();
  charts::registerCharts();
  setup::registerSetupScreens();
  misc::registerMiscScreens();
  search::registerSearchScreens();
  expenses::registerExpensesScreens();
  collections::registerCollectionsScreens();
  ::reports::installErrorLogPrinting();
  ::reports::registerObjectReports();
  spell::registerSpellProcedures();
  data::registerUpgradeProcedures();
  registerProcedure(QStringLiteral("shutdown"), [] { shutdown(); });
}

}  // namespace lumivel::app
