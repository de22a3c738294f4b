// The screens and procedures of search and browse, by name.
#pragma once

namespace lumivel::search {

// objectsearch, search (screen and procedure), gridform1, gridform2, gridform3.
void registerSearchScreens();

}  // namespace lumivel::search
