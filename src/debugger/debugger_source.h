// The debugger on the program's own terms: the debug information vexac
// --debug records (sdk/vexa_debug.h), the call stack of a stop, variables
// and fields by name, breakpoints by file:line and by routine name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexa.h"
#include "vexa_debug_info.h"

namespace vexa::debugger {

// One frame of compiled code on the stopped thread's stack.
struct Frame {
    uint32_t offset = 0;       // code offset of the return address (frame 0: of the hook's call)
    uintptr_t base = 0;        // the routine's frame pointer
    uintptr_t callSite = 0;    // the stack position just above the return address
    int32_t line = 0;
    int32_t file = -1;         // index in the debug information's files
    const VxDebugRoutine *routine = nullptr;
    std::string name;          // as written, or the image symbol
};

// The compiled frames of the running stack from frame pointer `start`,
// innermost first.
std::vector<Frame> WalkFrames(uintptr_t start);

// The file index of the routine holding a code offset (-1: none known).
int32_t FileOfOffset(uint32_t offset);
// A routine's code offset by its name as written ("Work", "Calc.Add").
bool FindRoutineOffset(std::string_view name, uint32_t &offset);
// "calc.vxb", 12 -> the file's index and the first statement line at or
// after 12; false with the reason in `why`.
bool ResolveFileLine(std::string_view file, int32_t line, int32_t &fileIndex, int32_t &statementLine,
                     std::string &why);
std::string FileName(int32_t fileIndex);

// The answers of the commands on names (docs/debugger-protocol.md).
// `scope` is a frame number or "module".
std::string FrameAnswer(const std::vector<Frame> &frames, std::string_view index);
std::string VariableCountAnswer(const std::vector<Frame> &frames, std::string_view scope, std::string_view path);
std::string VariableAtAnswer(const std::vector<Frame> &frames, std::string_view scope, std::string_view path,
                             std::string_view index);
std::string VariableAnswer(const std::vector<Frame> &frames, std::string_view scope, std::string_view path);
std::string SetVariableAnswer(const std::vector<Frame> &frames, std::string_view scope, std::string_view path,
                              std::string_view value);

// An escaped word: EscapeText with the space written \x20 as well.
std::string EscapeWord(std::string_view bytes);

}  // namespace vexa::debugger
