// Registers the screens and procedures of the menu library by name:
// screens "toolbar" and "wh_coll", procedures "colweb" and "mainmenu"
// (the latter builds the menu on the registered main window).
#pragma once

namespace lumivel {
void registerMenuScreens();
}
