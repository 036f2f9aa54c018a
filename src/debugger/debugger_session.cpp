// The remote debugger's connection: connecting to the development tool,
// reading its CR-ended lines, holding the program in a break, and the
// entry points compiled debug code calls.
#include "debugger/debugger_session.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/background_task.h"
#include "app/console_app.h"
#include "app/scheduler.h"
#include "app/timer.h"
#include "debugger/debugger_commands.h"
#include "debugger/debugger_source.h"
#include "debugger/debugger_values.h"
#include "errors/exceptions.h"
#include "object/code_symbols.h"
#include "object/objects.h"
#include "platform/platform.h"
#include "platform/platform_debug.h"
#include "platform/platform_sockets.h"
#include "process/report.h"
#include "process/state.h"
#include "strings/string_records.h"

namespace vexa::debugger {

namespace {

// Compiled code and the runtime's hooks call in here: no C++ exception (a
// std::bad_alloc from the session's strings) may travel back out.  The
// step that ran out of memory is dropped; the session goes on.
template <class Step>
void Contained(Step step) {
    try {
        step();
    } catch (...) {
    }
}

constexpr const char *kDefaultAddress = "127.0.0.1";
// 300 sixtieths of a second: the five seconds the tool has to answer.
constexpr int32_t kConnectLimit = 300;

std::string gAddress = kDefaultAddress;
winsock::Handle gSocket = winsock::kNoHandle;
bool gConnected;
// Bytes of the line being received; past kMaxLineLength the rest of the
// line is dropped and the line answered with an error.
std::string gReceived;
bool gLineTooLong;
// Set while the debugger itself runs: a hook reached from inside a command
// (a destructor run by SLW, an exception raised by an entry point it
// calls) must not start a nested break.
bool gBusy;
int32_t gLastHookPoll;

Commands &TheCommands() {
    static Commands *commands = new Commands;
    return *commands;
}

ObjectFreedHook gPreviousFreedHook;
ExceptionRaisedHook gPreviousRaisedHook;

void CloseConnection() {
    if (gSocket != winsock::kNoHandle) winsock::Close(gSocket);
    gSocket = winsock::kNoHandle;
    gConnected = false;
    gReceived.clear();
    gLineTooLong = false;
    gDebuggerHoldsBreak = false;
    SetRemoteDebuggerLink(nullptr);
    SetObjectFreedHook(gPreviousFreedHook);
    gExceptionRaisedHook = gPreviousRaisedHook;
    Commands &c = TheCommands();
    c.held = false;
}

// Sends what the outbox holds.  `patient`: waits (up to a second) for room
// instead of keeping the rest for the next poll.
void Flush(bool patient) {
    std::string &out = TheCommands().Outbox();
    uint32_t start = platform::TickCount();
    while (gConnected && !out.empty()) {
        int sent = winsock::Send(gSocket, out.data(), int(out.size() < 65536 ? out.size() : 65536));
        if (sent > 0) {
            out.erase(0, size_t(sent));
            continue;
        }
        if (sent < 0 && winsock::LastError() != 10035) {  // WSAEWOULDBLOCK: no room yet
            CloseConnection();
            break;
        }
        if (!patient || platform::TickCount() - start > 1000) break;
        platform::SleepMilliseconds(1);
    }
    if (gConnected && out.empty()) TheCommands().SendLostNotice();
    if (!gConnected) out.clear();
}

void Quit() {
    Flush(true);
    if (gSocket != winsock::kNoHandle) CloseConnection();
    std::fflush(stdout);
    platform::ExitThroughMsvcrt(1);
    std::exit(1);
}

void HandleReceived(const char *bytes, size_t count) {
    Commands &c = TheCommands();
    for (size_t i = 0; i < count && gConnected; ++i) {
        char ch = bytes[i];
        if (ch != '\r') {
            if (gLineTooLong) continue;
            if (gReceived.size() >= kMaxLineLength) {
                gLineTooLong = true;
                gReceived.clear();
                continue;
            }
            gReceived.push_back(ch);
            continue;
        }
        if (gLineTooLong) c.Send("ERR line too long");
        else c.HandleLine(gReceived);
        gReceived.clear();
        gLineTooLong = false;
        if (c.quitRequested) Quit();
    }
}

}  // namespace

void PollConnection() {
    if (!gConnected || gBusy) return;
    struct BusyMark {
        BusyMark() { gBusy = true; }
        ~BusyMark() { gBusy = false; }
    } busy;
    char buffer[8192];
    // Bounded, so a tool that floods the line cannot keep the program here.
    for (int round = 0; round < 64 && gConnected; ++round) {
        winsock::Readiness ready;
        if (winsock::SelectNow(gSocket, true, false, ready) <= 0 || !(ready.readable || ready.exception)) break;
        int got = winsock::Receive(gSocket, buffer, int(sizeof buffer));
        if (got <= 0) {
            if (got < 0 && winsock::LastError() == 10035) break;
            CloseConnection();  // the tool went away: the program runs on
            break;
        }
        HandleReceived(buffer, size_t(got));
    }
    Flush(false);
}

void Hold(const char *reason, const Position &at) {
    // A break reached while a command runs (a destructor that SLW runs, an
    // exception raised inside an entry point a command calls) is not taken:
    // the connection is busy with that command, so nothing could end it.
    if (!gConnected || gBusy) return;
    Commands &c = TheCommands();
    c.held = true;
    c.stepping = Stepping::kNone;
    c.breakRequested = false;
    c.frames = WalkFrames(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    Position where = at;
    if (!where.known && !c.frames.empty()) {
        // A break outside a hook (a raise, the background tick) stands
        // where the innermost compiled routine called out.
        const Frame &top = c.frames.front();
        where.known = true;
        where.offset = top.offset;
        where.line = top.line;
        where.frame = top.callSite;
        where.thread = CurrentThreadContext();
    } else if (where.known && !c.frames.empty() && c.frames.front().offset == where.offset) {
        if (where.line > 0) c.frames.front().line = where.line;
    }
    c.stoppedAt = where;
    // Cleared on every way out, so timers and threads never stay stopped.
    struct BreakFlag {
        BreakFlag() { gDebuggerHoldsBreak = true; }
        ~BreakFlag() { gDebuggerHoldsBreak = false; }
    } flag;
    // Built by appending only: prepending to a temporary string (" " + s)
    // is a move-and-insert that GCC's -O3 flags as an overlapping copy.
    std::string message = "STOP ";
    message += reason;
    if (where.known) {
        char head[48];
        std::snprintf(head, sizeof head, " 0x%08X %d ", unsigned(where.offset), int(where.line));
        message += head;
        VexaString *name = nullptr;
        int32_t delta = 0;
        // The byte before the return address is the call, which belongs to
        // the stopped statement even when that statement has no code of its
        // own and the next one's record starts right after the call.
        LookupCodeSymbol(gProcess.imageCode + where.offset - 1, &name, &delta);
        message += name ? EscapeText(std::string_view(StringBytes(name), StringLength(name))) : std::string("?");
        RuntimeUnlockString(name);
    } else {
        message += " - 0 ?";
    }
    c.Send(message);
    while (gConnected && c.held) {
        PollConnection();
        if (gConnected && c.held) platform::SleepMilliseconds(2);
    }
}

namespace {

void PollSocketsForTick() {
    if (SocketPollRoutine poll = GetSocketPollRoutine(); poll && gProcess.socketLibraryBound) poll();
}

void PollForTick() {
    Contained([] {
        PollConnection();
        Commands &c = TheCommands();
        if (gConnected && !gBusy && c.breakRequested && !c.held) Hold("break", Position());
    });
}

void RequestBreak() { TheCommands().breakRequested = true; }

const RemoteDebuggerLink kLink = {&PollSocketsForTick, &PollForTick, &RequestBreak};

void ObjectFreed(VexaObject *object) {
    if (gPreviousFreedHook) gPreviousFreedHook(object);
    uint32_t id = DebugObjectId(object);
    Contained([id] {
        if (gConnected && TheCommands().TakeWatched(id)) {
            char text[32];
            std::snprintf(text, sizeof text, "FREED 0x%08X", unsigned(id));
            TheCommands().Send(text);
        }
    });
}

void ExceptionRaised(VexaObject *exception) {
    if (gPreviousRaisedHook) gPreviousRaisedHook(exception);
    if (!gConnected || !exception) return;
    auto *e = reinterpret_cast<VexaException *>(exception);
    auto *cls = static_cast<const VexaClassDefinition *>(exception->classDefinition);
    VexaString *text = StringToUTF8(e->message);
    Contained([&] {
        std::string message = "EXC ";
        message += cls && cls->name ? EscapeText(std::string_view(StringBytes(cls->name), StringLength(cls->name))) : "?";
        char number[24];
        std::snprintf(number, sizeof number, " %d ", int(e->errorNumber));
        message += number;
        message += EscapeText(std::string_view(StringBytes(text), StringLength(text)));
        TheCommands().Send(message);
    });
    RuntimeUnlockString(text);
    // EndException is how every program ends: a stop there only on request.
    Commands &c = TheCommands();
    bool trap = c.trapExceptions && (c.trapEnd || !IsInstanceOfNamed(exception, "EndException"));
    if (trap && !gBusy) Contained([] { Hold("exception", Position()); });
    else if (!gBusy) Contained(&PollConnection);
}

// "host" or "host:port"; false when the text is not one.
bool ParseAddress(const std::string &text, uint32_t &address, uint16_t &port) {
    std::string host = text;
    port = kDefaultPort;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        std::string digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5) return false;
        uint32_t value = 0;
        for (char ch : digits) {
            if (ch < '0' || ch > '9') return false;
            value = value * 10 + uint32_t(ch - '0');
        }
        if (value == 0 || value > 65535) return false;
        port = uint16_t(value);
    }
    if (host.empty()) return false;
    return winsock::ParseDotted(host.c_str(), address) || winsock::LookupHost(host.c_str(), address);
}

[[noreturn]] void CannotConnect() {
    // The report's text is fixed; where it looked goes to standard error.
    std::fprintf(stderr, "vexa: no debugging tool answered at %s%s within 5 seconds\n", gAddress.c_str(),
                 gAddress.find(':') == std::string::npos ? ":13897" : "");
    std::fflush(stderr);
    RuntimeErrorReport(kErrorCannotConnectToDebugger, "DebuggerSupport", 0,
                       "Could not locate the target IDE for debugging.",
                       "Since we could not locate the target IDE to start a debug session, this "
                       "application will now exit.");
    std::fflush(stdout);
    platform::ExitThroughMsvcrt(1);
    std::exit(1);
}

// One connection attempt's socket, polled until it connects or fails.
bool TryConnect(uint32_t address, uint16_t port, int32_t start) {
    winsock::Handle fd = winsock::NewStreamSocket();
    if (fd == winsock::kNoHandle) return false;
    winsock::SetNonBlocking(fd);
    winsock::Connect(fd, address, port);  // in progress, or refused at once
    while (Tick60Elapsed(Tick60Clock(), start) <= kConnectLimit) {
        winsock::Readiness ready;
        int n = winsock::SelectNow(fd, false, true, ready);
        if (n < 0 || ready.exception) break;
        uint32_t peer;
        uint16_t peerPort;
        if (ready.writable && winsock::PeerName(fd, peer, peerPort)) {
            gSocket = fd;
            return true;
        }
        if (ready.writable) break;  // writable without a peer: the attempt failed
        platform::SleepMilliseconds(5);
    }
    winsock::Close(fd);
    return false;
}

}  // namespace

bool StartSession() {
    if (gConnected) return true;
    platform::AllowAnyProcessForeground();
    int32_t start = Tick60Clock();
    if (!winsock::Available() && !LoadWinsockTable(gWinsock)) CannotConnect();
    uint32_t address = 0;
    uint16_t port = kDefaultPort;
    if (!ParseAddress(gAddress, address, port)) CannotConnect();
    // Nobody listening refuses at once: keep trying until the limit, so a
    // tool started a moment after the program is still found.
    while (!TryConnect(address, port, start)) {
        if (Tick60Elapsed(Tick60Clock(), start) > kConnectLimit) CannotConnect();
        platform::SleepMilliseconds(50);
    }
    gConnected = true;
    TheCommands().Reset();
    gPreviousFreedHook = GetObjectFreedHook();
    SetObjectFreedHook(&ObjectFreed);
    gPreviousRaisedHook = gExceptionRaisedHook;
    gExceptionRaisedHook = &ExceptionRaised;
    SetRemoteDebuggerLink(&kLink);
    TheCommands().Send("READY");
    Flush(true);
    return true;
}

bool SessionConnected() { return gConnected; }

void SetDebuggerAddress(const std::string &address) { gAddress = address.empty() ? kDefaultAddress : address; }

Commands &SessionCommands() { return TheCommands(); }

}  // namespace vexa::debugger

using namespace vexa;
using namespace vexa::debugger;

namespace {
Position CallerPosition(void *returnAddress, int32_t line, const void *argument) {
    Position at;
    uintptr_t ret = reinterpret_cast<uintptr_t>(returnAddress);
    uintptr_t base = reinterpret_cast<uintptr_t>(gProcess.imageCode);
    at.known = base && ret >= base && ret - base < gProcess.imageCodeLength;
    at.offset = at.known ? uint32_t(ret - base) : 0;
    at.line = line;
    at.frame = reinterpret_cast<uintptr_t>(argument);
    at.thread = CurrentThreadContext();
    return at;
}
}  // namespace

extern "C" {

void RemoteDebuggerStartup(VexaString *address) {
    if (!address) return;
    VexaString *utf8 = StringToUTF8(address);
    Contained([utf8] { SetDebuggerAddress(std::string(StringBytes(utf8), StringLength(utf8))); });
    RuntimeUnlockString(utf8);
}

void RuntimeDebuggerEntry(void) {
    Position at = CallerPosition(__builtin_return_address(0), 0, static_cast<char *>(__builtin_frame_address(0)) + 8);
    // The tool sets its breakpoints in this first break, then sends RUN.
    Contained([&at] {
        StartSession();
        Hold("entry", at);
    });
}

void RuntimeDebuggerBreak(void) {
    Position at = CallerPosition(__builtin_return_address(0), 0, static_cast<char *>(__builtin_frame_address(0)) + 8);
    Contained([&at] {
        StartSession();
        Hold("break", at);
    });
}

void DebuggerHook(int32_t line) {
    if (!gConnected || gBusy) return;
    // The tool's lines are read here too, not only in the background tick,
    // so BREAK reaches a loop that never calls the tick.
    int32_t now = Tick60Clock();
    if (now != gLastHookPoll) {
        gLastHookPoll = now;
        Contained(&PollConnection);
    }
    Position at = CallerPosition(__builtin_return_address(0), line, &line);
    Contained([&at] {
        if (const char *reason = TheCommands().StopReason(at)) Hold(reason, at);
    });
}

void RuntimeDebuggerShutdown(void) {
    if (!gConnected) return;
    Contained([] { TheCommands().Send("BYE"); });
    Flush(true);
    CloseConnection();
}

}  // extern "C"
