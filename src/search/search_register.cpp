#include "search/search_register.h"

#include "platform/registry.h"
#include "search/objectsearch.h"

namespace lumivel::search {

void registerSearchScreens() {
  registerScreen(QStringLiteral("objectsearch"), [] { return new ObjectSearchDialog; });
}

}  // namespace lumivel::search
