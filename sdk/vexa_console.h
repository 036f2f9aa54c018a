/* vexa_console.h - console and service applications, the event loop, standard streams.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_CONSOLE_H
#define VEXA_SDK_CONSOLE_H

/* The application object.  A ConsoleApplication (or ServiceApplication)
 * instance: the object header, then the exit code.  Its events, by slot:
 * 0 Run(self, args) -> exit code, 1 UnhandledException(self, exception);
 * a ServiceApplication adds 2 Stop(self, shuttingDown), 3 Pause(self),
 * 4 Resume(self), 5 DontDaemonize(self) -> Boolean.  Creating an instance
 * registers it as the application object. */
void ConsoleApplicationInitializer(VexaObject *app);
/* app null: a new ConsoleApplication (isService 0) or ServiceApplication is
 * made.  For a service the service dispatcher runs the program and its
 * result comes back (0 when the program was not started as a service). */
int32_t RuntimeRegisterConsoleAppObject(VexaObject *app, int32_t isService);
/* Calls Run with the command-line arguments, then quits with its result:
 * EndException unwinds whatever compiled code called it. */
void RuntimeRun(void);
/* The quit operation; Quit(code) is VX_ApplicationQuit.  With endRunning
 * it raises EndException (leave the calling routine at once). */
void ApplicationQuit(int32_t exitCode, int32_t endRunning);
void VX_ApplicationQuit(int32_t exitCode);

/* The event loop: one pass (pollable objects newest first, timers,
 * background tasks, a yield), then a sleep of `milliseconds` (none when
 * negative; the language's default is 10). */
void RuntimeDoEvents(VexaObject *app, int32_t milliseconds);
/* item implements the interface _Pollable (method _Poll()). */
void ApplicationAddPollableObject(VexaObject *app, VexaObject *item);
void ApplicationRemovePollableObject(VexaObject *app, VexaObject *item);
int32_t DaemonizeApp(VexaObject *app);
/* Version resource properties; getters take (app, selector). */
int32_t AppIntegerVersionStuffGetter(VexaObject *app, uint32_t selector);
VexaString *AppStringVersionStuffGetter(VexaObject *app, uint32_t selector);
/* ExecutableFile: a FolderItem for the running executable (selector unused). */
VexaObject *AppFolderItemGetter(VexaObject *app, uint32_t selector);

/* Standard streams.  Print writes s and CR LF (nothing for the empty
 * string); Input reads one line, its end (LF, CR, CR LF or a zero byte)
 * left out, tagged ASCII. */
VexaObject *RuntimeGetStdIn(void);
VexaObject *RuntimeGetStdOut(void);
VexaObject *RuntimeGetStdErr(void);
void RuntimeConsolePrint(VexaString *s);
VexaString *RuntimeConsoleInput(void);
/* on = 1: standard output is buffered from now on (flushed at line ends
 * on a console only, before reading standard input or writing standard
 * error, by Flush, DoEvents and at the end); 0: every write goes out at
 * once again, as it does by default (images that also printf keep their
 * order).  Compiled programs turn it on at start-up. */
void RuntimeBufferStandardOutput(int32_t on);
VexaString *RuntimeStdInputReadLine(VexaObject *stream);
/* encoding: a TextEncoding object or null (ASCII) */
VexaString *RuntimeStdInputRead(VexaObject *stream, int32_t count, VexaObject *encoding);
int32_t RuntimeStdInputEof(VexaObject *stream);
int32_t RuntimeStdInputError(VexaObject *stream);
void RuntimeStdOutputStreamWrite(VexaObject *stream, VexaString *msg);
void RuntimeStdOutputStreamWriteLine(VexaObject *stream, VexaString *msg);
void RuntimeStdOutFlush(VexaObject *stream);
int32_t RuntimeStdOutputError(VexaObject *stream);
/* The streams' conversion to a socket: a new TCPSocket whose Handle is the
 * stream's C runtime descriptor (0 input, 1 output, 2 error), marked
 * connected (null when the socket classes are missing).  Under Wine a
 * descriptor is no Winsock socket: a Poll or Flush of it reports Error
 * with LastErrorCode 38 (not a socket), and the stream stays open. */
VexaObject *RuntimeStdInputAsSocket(VexaObject *stream);
VexaObject *RuntimeStdOutputAsSocket(VexaObject *stream);

/* Sixtieths of a second since the system started; microseconds of the
 * performance counter; a beep; a line appended to "trace.log". */
int32_t RuntimeTicks(void);
double RuntimeMicroseconds(void);
void RuntimeBeep(void);
void lineTrace(VexaString *s);

#endif
