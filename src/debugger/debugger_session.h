// The remote debugger's connection and holding the program in a break.
// The entry points compiled debug code calls are declared in vexa_debug.h.
#pragma once
#include <string>

#include "debugger/debugger_commands.h"

namespace vexa::debugger {

// Connects to the tool (at most five seconds, else the report and exit
// code 1), installs the hooks and the background tick's link.
bool StartSession();
bool SessionConnected();
// "host" or "host:port"; empty: 127.0.0.1.
void SetDebuggerAddress(const std::string &address);
// Reads and runs what the tool sent, then sends the answers.
void PollConnection();
// Holds the program in a break at `at` until RUN, a step or the tool leaves.
void Hold(const char *reason, const Position &at);
Commands &SessionCommands();

}  // namespace vexa::debugger
