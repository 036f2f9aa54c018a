/* The remote debugger: what an image built for debugging calls.  A release
 * image calls none of these.  docs/debugger-protocol.md describes the
 * connection and the protocol the development tool speaks. */
#ifndef VEXA_SDK_DEBUG_H
#define VEXA_SDK_DEBUG_H

/* Records the tool's address: "host" or "host:port" (default 127.0.0.1,
 * port 13897); null keeps the default. */
void RemoteDebuggerStartup(VexaString *address);
/* Connects to the tool (or ends the program with the runtime error report
 * and exit code 1 when none answers within five seconds) and holds the
 * program in a first break, in which the tool sets its breakpoints. */
void RuntimeDebuggerEntry(void);
/* A break statement: connects as above when not connected, then holds. */
void RuntimeDebuggerBreak(void);
/* Called before each statement with its line index, and with 0 at each
 * routine's entry: where breakpoints and steps stop. */
void DebuggerHook(int32_t line);
/* Says goodbye to the tool and closes the connection; the program runs on. */
void RuntimeDebuggerShutdown(void);

#endif
