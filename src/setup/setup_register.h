// The setup screens by name: the pick lists, preferences and field labels.
#pragma once

namespace lumivel::setup {

void registerSetupScreens();

}  // namespace lumivel::setup
