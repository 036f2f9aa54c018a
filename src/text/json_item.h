// The JSONItem class: one JSON object or array, read and built member by
// member, parsed from and written to text.  Items reached through another
// item share its tree: a change through either shows in both.
#pragma once
#include <cstdint>

#include "object/descriptor.h"
#include "vexa_text.h"
#include "text/json_doc.h"

namespace vexa {

// Field order is what compiled code and the debugger see after the header.
struct JsonItemObject {
    VexaObject header;
    json::Node *node;  // counted; never null once initialised
    uint8_t compact;   // ToString without line breaks
    uint8_t reserved[3];
    int32_t indent;    // spaces per level when not compact
    int32_t maxDepth;  // nesting accepted by Load and written by ToString
    int32_t maxSize;   // bytes of text accepted by Load
};

ObjectDefinition *JsonItemDescriptor();

}  // namespace vexa

extern "C" void RegisterJsonItemClass();
