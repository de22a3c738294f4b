// Registers the object screens and procedures by name: screens "object",
// "delconfirm", "renumber"; procedures "checkrenumber", "renumber",
// "objectrefreshpages" (redraws every open object form).
#pragma once

namespace lumivel {
void registerObjectsScreens();
}
