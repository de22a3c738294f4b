#include "search/search_register.h"

#include "platform/globals.h"
#include "platform/registry.h"
#include "search/browse.h"
#include "search/csvimport.h"
#include "search/objectsearch.h"
#include "search/quicksearch.h"

namespace lumivel::search {

void registerSearchScreens() {
  registerScreen(QStringLiteral("objectsearch"), [] { return new ObjectSearchDialog; });
  registerScreen(QStringLiteral("search"), [] { return new QuickSearchDialog; });
  registerScreen(QStringLiteral("gridform1"), [] { return new BrowseObjectsScreen(false); });
  registerScreen(QStringLiteral("gridform2"), [] { return new BrowseObjectsScreen(true); });
  registerScreen(QStringLiteral("gridform3"), [] { return new BrowseByCategoryDialog; });
  registerScreen(QStringLiteral("importobjects"), [] { return new ImportObjectsDialog; });
  registerProcedure(QStringLiteral("exportobjects"), [] { exportObjects(); });
  // The quick text search by name (the command window): the object picked
  // becomes the current object of the open screens.
  registerProcedure(QStringLiteral("search"), [] {
    globals()._sn = 0;
    openScreen(QStringLiteral("search"));
    if (globals()._sn != 0) {
      goSerial(globals()._sn);
      runProcedure(QStringLiteral("objectrefreshpages"));
    }
    globals()._sn = 0;
  });
}

}  // namespace lumivel::search
