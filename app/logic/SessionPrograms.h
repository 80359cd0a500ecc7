#pragma once
// Whether the programs of the user's session can be ended before a backup
// ("Terminate all running programs"), in the words the windows and the run
// log use.
#include <string>

#include "platform/SessionWindows.h"

// Why Windows cannot list the session's windows; empty when it can.
std::string WindowListFaultText(const TSessionWindows& Windows);

// The same for the session this program runs in: connects to the display
// to find out. Empty when the programs can be ended.
std::string TerminateUnavailableText();
