// The miscellaneous screens by name: "about", "prof_s1".
#pragma once

namespace lumivel::misc {

void registerMiscScreens();

}  // namespace lumivel::misc
