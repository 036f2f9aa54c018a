// The remote debugger's protocol state and its command dispatcher, apart
// from the connection: a received line goes in, answer lines come out in
// the outbox.  docs/debugger-protocol.md describes every word.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "debugger/debugger_source.h"

namespace vexa::debugger {

inline constexpr uint16_t kDefaultPort = 13897;
// A received line longer than this is thrown away up to its CR and answered
// with an error: nothing the tool sends needs more.
inline constexpr size_t kMaxLineLength = 65536;
// Line breakpoints are flags indexed by the line index DebuggerHook gets.
inline constexpr int32_t kLineTableSize = 65536;
// Most bytes the outbox holds for a tool that does not read: lines beyond
// it are dropped and counted (the LOST line).
inline constexpr size_t kOutboxLimit = size_t(1) << 20;
// Longest text a string answer carries (the full length is given beside it).
inline constexpr uint32_t kMaxTextAnswer = 4096;

// Where a DebuggerHook call stands.
struct Position {
    bool known = false;     // false: not a hook in the image's code
    uint32_t offset = 0;    // the hook call's return address, as a code offset
    int32_t line = 0;       // the line index compiled code passed (0: routine entry)
    uintptr_t frame = 0;    // the caller's stack position at the call
    const void *thread = nullptr;  // the language thread the call ran on
};

enum class Stepping { kNone, kInto, kOver, kOut };

class Commands {
public:
    // Runs one received line (without its CR); answers go to the outbox.
    void HandleLine(std::string_view line);
    // Queues one message; the CR is added here.
    void Send(std::string_view message);
    std::string &Outbox() { return outbox_; }
    // After the outbox drained: the LOST line for lines dropped meanwhile.
    void SendLostNotice();

    // Whether a hook at `at` stops, and why ("breakpoint", "line", "step",
    // "break"); null when the program runs on.
    const char *StopReason(const Position &at);

    // Back to a fresh session: no breakpoints, nothing held or requested.
    void Reset();

    // The object-freed hook's question: was this id asked about (DO)?
    bool TakeWatched(uint32_t id);

    bool held = false;             // in a break; RUN and the steps clear it
    bool quitRequested = false;    // QUIT arrived; the connection ends the process
    bool breakRequested = false;   // BREAK or Ctrl+Break: stop at the next chance
    bool trapExceptions = false;   // TRAP 1: stop when an exception is raised
    bool trapEnd = false;          // TRAP all: EndException (the normal end) too
    Stepping stepping = Stepping::kNone;
    Position stoppedAt;            // where the current or last break is
    std::vector<Frame> frames;     // the stopped thread's compiled frames, innermost first

private:
    void Answer(const std::string &text) { Send(text); }
    std::string outbox_;
    uint64_t lost_ = 0;  // lines dropped since the outbox filled
    std::set<uint32_t> codeBreakpoints_;
    std::vector<uint8_t> lineBreakpoints_;
    std::set<std::pair<int32_t, int32_t>> fileLineBreakpoints_;  // (file index, line)
    std::set<uint32_t> watched_;
    uintptr_t stepFrame_ = 0;
    const void *stepThread_ = nullptr;

    friend struct Dispatch;
};

// Text of an answer: printable ASCII and well-formed UTF-8 as they are,
// backslash doubled, every other byte as \xNN (so no CR or LF ever appears).
std::string EscapeText(std::string_view bytes);
// The reverse, for the text arguments the tool sends (\\, \r, \n, \t, \xNN).
std::string UnescapeText(std::string_view text);

}  // namespace vexa::debugger
