// Each subsystem names its screens and procedures in the registry from one
// function; the program calls those of every subsystem it was linked with.
// LUMIVEL_HAVE_<NAME> is defined by the build for each library linked in.
#include "app/startup.h"

#if defined(LUMIVEL_HAVE_ERRORS) && __has_include("errors/errorlog.h")
#include "errors/errorlog.h"
#define REGISTER_ERRORS registerErrorsScreens();
#else
#define REGISTER_ERRORS
#endif
#if defined(LUMIVEL_HAVE_MENU) && __has_include("app/menu/menu_register.h")
#include "app/menu/menu_register.h"
#define REGISTER_MENU registerMenuScreens();
#else
#define REGISTER_MENU
#endif
#if defined(LUMIVEL_HAVE_OBJECTS) && __has_include("objects/objects_register.h")
#include "objects/objects_register.h"
#define REGISTER_OBJECTS registerObjectsScreens();
#else
#define REGISTER_OBJECTS
#endif
#if defined(LUMIVEL_HAVE_OBJECTS) && __has_include("objects/images/object_images.h")
#include "objects/images/object_images.h"
#define REGISTER_OBJECT_IMAGES registerObjectImagesProcedures();
#else
#define REGISTER_OBJECT_IMAGES
#endif
#if defined(LUMIVEL_HAVE_OBJECTS) && __has_include("objects/images/record_tools.h")
#include "objects/images/record_tools.h"
#define REGISTER_RECORD_TOOLS registerRecordTools();
#else
#define REGISTER_RECORD_TOOLS
#endif
#if defined(LUMIVEL_HAVE_MEDIA) && __has_include("media/imagelinks.h")
#include "media/imagelinks.h"
#define REGISTER_MEDIA registerMediaScreens();
#else
#define REGISTER_MEDIA
#endif

#if defined(LUMIVEL_HAVE_SETUP) && __has_include("setup/picklists.h")
#include "setup/picklists.h"
#define REGISTER_PICKLISTS setup::registerPickListScreens();
#else
#define REGISTER_PICKLISTS
#endif

#if defined(LUMIVEL_HAVE_REPORTS) && __has_include("reports/commands.h")
#include "reports/commands.h"
#define REGISTER_REPORTS ::reports::installErrorLogPrinting();
#else
#define REGISTER_REPORTS
#endif

#include "platform/registry.h"

namespace lumivel::app {

void registerSubsystems() {
  REGISTER_ERRORS
  REGISTER_MENU
  REGISTER_OBJECTS
  REGISTER_OBJECT_IMAGES
  REGISTER_RECORD_TOOLS
  REGISTER_MEDIA
  REGISTER_PICKLISTS
  REGISTER_REPORTS
  registerProcedure(QStringLiteral("shutdown"), [] { shutdown(); });
}

}  // namespace lumivel::app
