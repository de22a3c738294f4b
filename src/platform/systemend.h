// The system ending the program without asking it first (POSIX: SIGTERM
// from a session manager, a shutdown or kill; Windows: the console's close,
// log-off and shut-down events): the program ends as closing its window
// does. systemend_posix.cpp and systemend_win.cpp hold the system calls.
#pragma once

#include <functional>

namespace lumivel {

// From now on `onEnd` runs on the main thread, from the event loop, when the
// system asks the program to end. Once per process (later calls change
// nothing); needs a QCoreApplication.
void onSystemEnd(std::function<void()> onEnd);

}  // namespace lumivel
