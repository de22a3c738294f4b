// The expense subsystem's screens in the registry.
#pragma once

namespace lumivel::expenses {

// Registers the screens "expcat", "exptype", "expense1", "expgrid",
// "selectexpensereport" and "select31".
void registerExpensesScreens();

}  // namespace lumivel::expenses
