// The RegEx and RegExMatch classes: regular expressions run by PCRE2 on
// the UTF-8 form of a text, with positions given in characters counted
// from 1 as the string functions count them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "object/descriptor.h"
#include "vexa_text.h"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace vexa {

// Field order is what compiled code and the debugger see after the header.
struct RegExObject {
    VexaObject header;
    VexaString *pattern;  // counted
    uint8_t ignoreCase;
    uint8_t multiline;
    uint8_t dotAll;
    uint8_t greedy;
    int32_t matchLimit;  // steps one search may take before it gives up
    // The compiled pattern and what it was compiled from: a change of the
    // pattern or an option compiles again at the next use.
    pcre2_real_code_8 *code;
    VexaString *compiledPattern;  // counted
    uint32_t compiledOptions;
    int32_t compiledLimit;
    pcre2_real_match_data_8 *matchData;  // sized for the compiled pattern
    void *matchContext;                  // the limits
};

struct RegExMatchObject {
    VexaObject header;
    VexaObject *regex;      // counted: the RegEx that found it, for Next
    VexaString *subject;    // counted, UTF-8
    int32_t groupCount;     // capture groups of the pattern (group 0 not counted)
    size_t *offsets;        // malloc'd: start and end byte of groups 0 .. groupCount
    size_t anchorByte;      // a byte position whose character position is known ...
    int32_t anchorChar;     // ... (counted from 0): positions are counted on from it
};

ObjectDefinition *RegExDescriptor();
ObjectDefinition *RegExMatchDescriptor();

}  // namespace vexa

extern "C" void RegisterRegExClasses();
