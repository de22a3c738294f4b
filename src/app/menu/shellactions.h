// Menu and tool-bar actions that are not screens: the maker's web site,
// the printer settings and leaving the program.
#pragma once

namespace lumivel {

// `colweb`: the maker's web site in the user's browser.
void colweb();

// "Printer Setup": the operating system's printer settings, not waited for.
void printerSetup();

// "Exit Vantora" / "Close Vantora": the registered procedure `shutdown`,
// else the error layer's shutdown handler.
void runShutdownEntry();

}  // namespace lumivel
