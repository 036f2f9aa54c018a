/*
 * Answers the debugging tool's questions about the stopped program: its stack frames, its
 * variables by scope and path, their values as text, and stores into them. DebuggerRegisterInfo
 * keeps the compiled debug information and builds a table of routines sorted by code offset.
 * DebuggerFrame records, the first time a routine runs, where each of its variables sits relative
 * to the frame. WalkFrames follows the chain of saved frame pointers and maps each return address
 * to a routine through that table. The *Answer functions parse a scope, resolve a path to a Place,
 * and format a VALFRAME, VALVARC or VALVAR line, or "ERR" with the reason.
 */
#include "debugger/debugger_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "debugger/debugger_commands.h"
#include "debugger/debugger_values.h"
#include "object/code_symbols.h"
#include "object/objects.h"
#include "process/state.h"
#include "strings/string_records.h"
#include "values/arrays.h"

namespace vexa::debugger {

namespace {

// The information DebuggerRegisterInfo accepted. It stays null until then, and every lookup below
// treats null as "no debug information".
VxDebugInfo *gInfo;
// (code offset, routine) ascending, made when the information arrives.
std::vector<std::pair<uint32_t, const VxDebugRoutine *>> gByOffset;

// Case-insensitive comparison of ASCII letters only; bytes of 0x80 and above must match exactly.
// For example, "Calc.Total" equals "calc.total".
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Returns the image's symbol name at the address, or an empty string when the lookup fails. The
// bytes are copied into `out` before the looked-up string is passed to RuntimeUnlockString.
std::string SymbolAt(const uint8_t *address) {
    VexaString *name = nullptr;
    int32_t delta = 0;
    std::string out;
    if (LookupCodeSymbol(address, &name, &delta) && name) out.assign(StringBytes(name), StringLength(name));
    RuntimeUnlockString(name);
    return out;
}

// "Routine (file:LINE)" -> LINE; 0 when the symbol carries no line.
int32_t LineOfSymbol(const std::string &symbol) {
    // Needs at least four characters and a closing ')'. The digits between the last ':' and the
    // ')' make the line: "Main (app.vx:42)" gives 42, while "Main (app.vx:4a)" gives 0.
    size_t close = symbol.size();
    if (close < 4 || symbol[close - 1] != ')') return 0;
    size_t colon = symbol.rfind(':');
    if (colon == std::string::npos) return 0;
    int32_t line = 0;
    for (size_t i = colon + 1; i + 1 < close; ++i) {
        if (symbol[i] < '0' || symbol[i] > '9') return 0;
        line = line * 10 + (symbol[i] - '0');
    }
    return line;
}

// The routine whose code holds `offset`: the one starting nearest below it,
// when the image's symbol there is that routine's (not a helper's).
const VxDebugRoutine *RoutineAt(uint32_t offset, const std::string &symbol) {
    // upper_bound finds the first routine that starts after `offset`, so the entry before it is
    // the last one starting at or below it. The symbol must then be the routine's own symbol,
    // either exactly or followed by " (". "Calc.Add (calc.vx:12)" matches Calc.Add, but
    // "Calc.AddAll" does not, and an offset inside code that follows a routine under another
    // symbol gives null.
    auto it = std::upper_bound(gByOffset.begin(), gByOffset.end(), offset,
                               [](uint32_t o, const auto &entry) { return o < entry.first; });
    if (it == gByOffset.begin()) return nullptr;
    const VxDebugRoutine *r = std::prev(it)->second;
    std::string_view own = r->symbol ? r->symbol : "";
    if (symbol.compare(0, own.size(), own) != 0) return nullptr;
    if (symbol.size() != own.size() && symbol.compare(own.size(), 2, " (") != 0) return nullptr;
    return r;
}

// --- values --------------------------------------------------------------

// Where a value lives and how to read it.
struct Place {
    // `kind` is a VX_DK_* value with flag bits already removed; `elemKind` is the element kind of
    // an array. A `width` of 0 means the kind's natural width.
    uintptr_t address = 0;
    int32_t kind = VX_DK_INTEGER;
    int32_t elemKind = 0;
    int32_t width = 0;         // array elements: the array's element width
    std::string name, type;
};

// The default of 4 covers Integer, UInt32, Single, Boolean, Color and the reference kinds.
int32_t NaturalWidth(int32_t kind) {
    switch (kind) {
    case VX_DK_INT8: case VX_DK_UINT8: return 1;
    case VX_DK_INT16: case VX_DK_UINT16: return 2;
    case VX_DK_INT64: case VX_DK_UINT64: case VX_DK_DOUBLE: case VX_DK_CURRENCY: return 8;
    default: return 4;
    }
}

int32_t WidthOf(const Place &p) { return p.width ? p.width : NaturalWidth(p.kind); }

// The readability check comes first, so a stale or wild address gives false instead of a fault.
bool ReadBytes(uintptr_t address, void *out, int32_t width) {
    if (!platform::MemoryReadable(reinterpret_cast<const void *>(address), size_t(width))) return false;
    std::memcpy(out, reinterpret_cast<const void *>(address), size_t(width));
    return true;
}

// Indexed by the VX_DK_* value, so the table's order must follow the kinds' order. The word
// becomes the first field of ValueText's answer.
const char *KindWord(int32_t kind) {
    static const char *const words[VX_DK_COUNT] = {"int", "int", "int", "int", "uint", "uint", "uint", "uint",
                                                   "float", "float", "currency", "bool", "color", "string",
                                                   "variant", "object", "array"};
    return kind >= 0 && kind < VX_DK_COUNT ? words[kind] : "?";
}

// Array elements have no declared type text, so this name stands in as their type.
const char *TypeOfArrayElement(int32_t kind) {
    static const char *const names[VX_DK_COUNT] = {"Integer", "Int8", "Int16", "Int64", "UInt8", "UInt16",
                                                   "UInt32", "UInt64", "Single", "Double", "Currency",
                                                   "Boolean", "Color", "String", "Variant", "Object", "Array"};
    return kind >= 0 && kind < VX_DK_COUNT ? names[kind] : "?";
}

// Linear, case-insensitive search; the first class with the name wins.
const VxDebugClass *DebugClassNamed(std::string_view name) {
    if (!gInfo) return nullptr;
    for (int32_t i = 0; i < gInfo->classCount; ++i)
        if (gInfo->classes[i].name && SameName(gInfo->classes[i].name, name)) return &gInfo->classes[i];
    return nullptr;
}

// The fields of an object's class and its declared superclasses, the
// superclass's first.
std::vector<const VxDebugField *> FieldsOf(const VexaObject *object) {
    std::vector<const VxDebugField *> out;
    // The first loop climbs the runtime class chain until some class has a debug description. The
    // second loop then follows the declared superclass names, capped at 64 steps so a cycle cannot
    // loop forever.
    const auto *cls = static_cast<const VexaClassDefinition *>(object->classDefinition);
    const VxDebugClass *dc = nullptr;
    for (; cls && !dc; cls = cls->super)
        if (cls->name) dc = DebugClassNamed(std::string_view(StringBytes(cls->name), StringLength(cls->name)));
    std::vector<const VxDebugClass *> chain;
    for (int guard = 0; dc && guard < 64; ++guard) {
        chain.push_back(dc);
        dc = dc->super ? DebugClassNamed(dc->super) : nullptr;
    }
    // The chain is walked in reverse so superclass fields come first. If B extends A, A declares x
    // and B declares y, the list is [x, y]. ChildPlace and ChildCount depend on this same order
    // for their indexes.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (int32_t i = 0; i < (*it)->fieldCount; ++i) out.push_back(&(*it)->fields[i]);
    return out;
}

// The live object a reference slot holds (null: Nil or not live).
bool ObjectIn(const Place &p, VexaObject *&object) {
    // Returns true with null for Nil, and true with the object only when FindLiveObject knows it.
    // An unreadable slot or a pointer to no live object gives false.
    object = nullptr;
    if (!ReadAt(p.address, object)) return false;
    return !object || FindLiveObject(reinterpret_cast<uintptr_t>(object));
}

bool ArrayIn(const Place &p, VexaObject *&array, ArrayParts &parts) {
    if (!ObjectIn(p, array)) return false;
    // A live object that is not an array, or whose parts cannot be read, fails just like an
    // unreadable slot.
    return !array || (IsArray(array) && GetArrayParts(array, parts));
}

// How many children a value shows: an object's fields, a one-dimensional
// array's elements.
int32_t ChildCount(const Place &p) {
    if (p.kind == VX_DK_OBJECT) {
        VexaObject *object;
        return ObjectIn(p, object) && object ? int32_t(FieldsOf(object).size()) : 0;
    }
    if (p.kind == VX_DK_ARRAY) {
        VexaObject *array;
        ArrayParts parts{};
        if (!ArrayIn(p, array, parts) || !array || parts.shape->dimensions != 1) return 0;
        // bounds()[0] is the highest index, so an array whose bound is 9 shows 10 children, (0) to
        // (9). Arrays of more than one dimension show none.
        return parts.shape->bounds()[0] + 1;
    }
    return 0;
}

// "<kind> <children> <value>" of a place, or false when it cannot be read.
bool ValueText(const Place &p, std::string &out) {
    // `raw` is zeroed and holds up to 8 bytes, the widest scalar kind.
    uint8_t raw[8] = {};
    int32_t width = WidthOf(p);
    std::string value;
    switch (p.kind) {
    case VX_DK_INTEGER: case VX_DK_INT8: case VX_DK_INT16: case VX_DK_INT64: {
        if (!ReadBytes(p.address, raw, width)) return false;
        // Widths 1 and 2 are sign-extended from their bytes, and 4 and 8 are copied whole. For
        // width 2, bytes FE FF give -2.
        int64_t v = width == 1 ? int8_t(raw[0]) : width == 2 ? int16_t(raw[0] | raw[1] << 8) : 0;
        if (width == 4) { int32_t x; std::memcpy(&x, raw, 4); v = x; }
        if (width == 8) std::memcpy(&v, raw, 8);
        value = std::to_string(v);
        break;
    }
    case VX_DK_UINT8: case VX_DK_UINT16: case VX_DK_UINT32: case VX_DK_UINT64: {
        if (!ReadBytes(p.address, raw, width)) return false;
        uint64_t v = 0;
        // Only `width` bytes are copied into the zeroed 64-bit value, so the upper bytes stay
        // zero.
        std::memcpy(&v, raw, size_t(width));
        value = std::to_string(v);
        break;
    }
    case VX_DK_SINGLE: {
        float f;
        if (!ReadAt(p.address, f)) return false;
        value = DoubleText(double(f));
        break;
    }
    case VX_DK_DOUBLE: {
        double d;
        if (!ReadAt(p.address, d)) return false;
        value = DoubleText(d);
        break;
    }
    case VX_DK_CURRENCY: {
        int64_t c;
        if (!ReadAt(p.address, c)) return false;
        // Currency is a count of ten-thousandths. Taking the magnitude with unsigned arithmetic
        // also works for the most negative value. For example, c = -12345 gives "-1.2345".
        uint64_t magnitude = c < 0 ? uint64_t(0) - uint64_t(c) : uint64_t(c);
        char text[40];
        std::snprintf(text, sizeof text, "%s%llu.%04llu", c < 0 ? "-" : "", (unsigned long long)(magnitude / 10000),
                      (unsigned long long)(magnitude % 10000));
        value = text;
        break;
    }
    case VX_DK_BOOLEAN: {
        if (!ReadBytes(p.address, raw, width)) return false;
        bool on = false;
        // Any nonzero byte in the slot's width reads as True.
        for (int32_t i = 0; i < width; ++i) on = on || raw[i];
        value = on ? "True" : "False";
        break;
    }
    case VX_DK_COLOR: {
        uint32_t c;
        if (!ReadAt(p.address, c)) return false;
        char text[16];
        // Only the low 24 bits are shown, as six hex digits: 0x00FF8000 gives "&hFF8000".
        std::snprintf(text, sizeof text, "&h%06X", unsigned(c & 0xFFFFFF));
        value = text;
        break;
    }
    case VX_DK_STRING: {
        VexaString *s;
        // A slot for which HoldsObject is true is refused, as is one whose text cannot be read.
        if (!ReadAt(p.address, s) || HoldsObject(s) || !StringText(s, value)) return false;
        break;
    }
    case VX_DK_VARIANT: {
        VexaObject *v;
        if (!ReadAt(p.address, v) || !VariantText(v, value)) return false;
        break;
    }
    case VX_DK_OBJECT: {
        VexaObject *object;
        if (!ObjectIn(p, object)) return false;
        value = object ? ObjectText(object) : "nil";
        break;
    }
    case VX_DK_ARRAY: {
        VexaObject *array;
        ArrayParts parts{};
        if (!ArrayIn(p, array, parts)) return false;
        if (!array) {
            value = "nil";
            break;
        }
        // The value reads as "<id> <reference count> <dimensions> <bounds>"; for example, a
        // 2-dimensional array with bounds 3 and 4 ends "2 3,4". At most 64 bounds are listed.
        value = Hex32(DebugObjectId(array)) + " " + std::to_string(array->refCount) + " " +
                std::to_string(parts.shape->dimensions) + " ";
        for (int32_t d = 0; d < parts.shape->dimensions && d < 64; ++d)
            value += (d ? "," : "") + std::to_string(parts.shape->bounds()[d]);
        break;
    }
    default: return false;
    }
    // An Integer holding 5 gives "int 0 5". An object gives "object", then its field count, then
    // the text ObjectText returns.
    out = std::string(KindWord(p.kind)) + " " + std::to_string(ChildCount(p)) + " " + value;
    return true;
}

// For example, "VALVAR count Integer int 0 5". Name and type go through EscapeWord, so each stays
// a single word.
std::string VariableLine(const Place &p) {
    std::string value;
    if (!ValueText(p, value)) return "ERR cannot read " + p.name;
    return "VALVAR " + EscapeWord(p.name) + " " + EscapeWord(p.type) + " " + value;
}

// --- names ---------------------------------------------------------------

struct Scope {
    // A Scope is built only by ParseScope, and its frame points into the caller's `frames` vector.
    const Frame *frame = nullptr;  // null: the module variables
};

bool ParseScope(const std::vector<Frame> &frames, std::string_view text, Scope &scope, std::string &why) {
    // Stopped outside the program's routines (the entry break): frame 0
    // sees what every routine sees, the module variables.
    if (text == "module" || (frames.empty() && text == "0")) return true;
    uint64_t n;
    if (!ParseNumber(text, n) || n >= frames.size()) {
        why = frames.empty() ? "no frames (not stopped in compiled code)" : "no such frame";
        return false;
    }
    scope.frame = &frames[size_t(n)];
    return true;
}

Place VarPlace(const VxDebugVar &v, uintptr_t address) {
    Place p;
    p.address = address;
    // The low byte is the kind; the higher bits carry flags such as VX_DK_BYREF, which FrameVar
    // checks on the unmasked value. The width is left at 0, so the natural width applies.
    p.kind = v.kind & 0xFF;
    p.elemKind = v.elemKind;
    p.name = v.name ? v.name : "?";
    p.type = v.type ? v.type : "?";
    return p;
}

// The place of a frame's variable i (Me, parameters, locals).
bool FrameVar(const Frame &f, int32_t i, Place &p) {
    const VxDebugRoutine *r = f.routine;
    // `place` holds meaningful offsets only after DebuggerFrame has run for the routine, which
    // sets placesKnown.
    if (!r || i < 0 || i >= r->varCount || !r->placesKnown) return false;
    const VxDebugVar &v = r->vars[i];
    // `place` is a signed offset from the frame base, as DebuggerFrame recorded it. A slot at
    // base-8, for example, has a place of -8.
    uintptr_t address = f.base + uintptr_t(intptr_t(v.place));
    // A ByRef slot holds the address of the caller's variable, so that pointer is followed once.
    if (v.kind & VX_DK_BYREF) {
        uintptr_t target;
        if (!ReadAt(address, target)) return false;
        address = target;
    }
    p = VarPlace(v, address);
    return true;
}

bool FieldPlace(VexaObject *object, const VxDebugField &f, Place &p) {
    const auto *cls = static_cast<const VexaClassDefinition *>(object->classDefinition);
    // The field must lie inside the object's size at its natural width. A Double at offset 12 of a
    // 16-byte object ends at 20 and is refused.
    if (!cls || f.offset < 0 || uint32_t(f.offset) + uint32_t(NaturalWidth(f.kind)) > cls->objectSize) return false;
    p = Place();
    p.address = reinterpret_cast<uintptr_t>(object) + uint32_t(f.offset);
    p.kind = f.kind;
    p.elemKind = f.elemKind;
    p.name = f.name ? f.name : "?";
    p.type = f.type ? f.type : "?";
    return true;
}

// Child i of a place: a field of the object, an element of the array.
bool ChildPlace(const Place &parent, int32_t i, Place &p, std::string &why) {
    if (parent.kind == VX_DK_OBJECT) {
        VexaObject *object;
        if (!ObjectIn(parent, object) || !object) return why = parent.name + " is Nil", false;
        auto fields = FieldsOf(object);
        if (i < 0 || size_t(i) >= fields.size()) return why = "no such field", false;
        if (!FieldPlace(object, *fields[size_t(i)], p)) return why = "the field lies outside the object", false;
        return true;
    }
    if (parent.kind == VX_DK_ARRAY) {
        VexaObject *array;
        ArrayParts parts{};
        if (!ArrayIn(parent, array, parts) || !array) return why = parent.name + " is Nil", false;
        if (parts.shape->dimensions != 1) return why = "only one-dimensional arrays show their elements", false;
        if (i < 0 || i > parts.shape->bounds()[0]) return why = "index outside the bounds", false;
        void *buffer;
        // parts.buffer is read as the address of a pointer to the element storage. Elements then
        // follow at steps of the array's element width: with width 4, element 3 lies 12 bytes in.
        if (!ReadAt(reinterpret_cast<uintptr_t>(parts.buffer), buffer)) return why = "cannot read the array", false;
        p = Place();
        p.address = reinterpret_cast<uintptr_t>(buffer) + uintptr_t(i) * uint32_t(parts.width);
        p.kind = parent.elemKind;
        p.width = parts.width;
        // The element's name is written as its index, such as "(3)", which ResolvePath appends to
        // the parent's name.
        p.name = "(" + std::to_string(i) + ")";
        p.type = TypeOfArrayElement(parent.elemKind);
        return true;
    }
    why = parent.name + " has no members";
    return false;
}

bool ChildNamed(const Place &parent, std::string_view name, Place &p, std::string &why) {
    if (parent.kind != VX_DK_OBJECT) return why = parent.name + " has no members", false;
    VexaObject *object;
    if (!ObjectIn(parent, object) || !object) return why = parent.name + " is Nil", false;
    // The first field whose name matches wins. Because FieldsOf puts superclass fields first, a
    // superclass field is found before a subclass field of the same name.
    for (const VxDebugField *f : FieldsOf(object))
        if (f->name && SameName(f->name, name)) {
            if (!FieldPlace(object, *f, p)) return why = "the field lies outside the object", false;
            return true;
        }
    why = "no field " + std::string(name);
    return false;
}

// A path: a name, then ".Name" and "(index)" steps.
struct Step {
    // Either an index step "(at)" or a name step.
    bool index = false;
    std::string name;
    int32_t at = 0;
};

bool IsNameChar(char c) {
    // Bytes of 0x80 and above count as name characters, so names in UTF-8 pass through.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (unsigned char)c >= 0x80;
}

// "a.b(2).c" gives the steps a, b, (2), c. A '.' or '(' cannot start a path, an empty name after a
// '.' fails ("a..b", "a."), and any other character fails too, spaces included.
bool ParsePath(std::string_view text, std::vector<Step> &steps) {
    size_t i = 0;
    bool first = true;
    while (i < text.size()) {
        Step s;
        if (!first && text[i] == '.') {
            ++i;
        } else if (!first && text[i] == '(') {
            size_t close = text.find(')', i);
            if (close == std::string_view::npos) return false;
            uint64_t n;
            // An index above INT32_MAX is refused, so it fits Step::at.
            if (!ParseNumber(text.substr(i + 1, close - i - 1), n) || n > uint64_t(INT32_MAX)) return false;
            s.index = true;
            s.at = int32_t(n);
            steps.push_back(s);
            i = close + 1;
            continue;
        } else if (!first) {
            return false;
        }
        size_t start = i;
        while (i < text.size() && IsNameChar(text[i])) ++i;
        if (i == start) return false;
        s.name = std::string(text.substr(start, i - start));
        steps.push_back(s);
        first = false;
    }
    return !steps.empty();
}

// The first name(s) of a path: a variable of the frame, a field of Me, or
// a module or shared variable ("counter", "Calc.total").  `used` says how
// many steps the name took.
bool RootPlace(const Scope &scope, const std::vector<Step> &steps, Place &p, size_t &used, std::string &why) {
    // The lookup order is: the frame's variables, then fields of Me, then the owner's own module
    // variables, then all module variables. An earlier match hides a later one.
    used = 1;
    const std::string &name = steps[0].name;
    if (scope.frame) {
        const Frame &f = *scope.frame;
        const VxDebugRoutine *r = f.routine;
        // A routine with no variables is never placed: its frame still
        // sees the module variables.
        if (r && r->varCount > 0 && !r->placesKnown) return why = "the routine's variables are not placed yet", false;
        // "Self" is accepted as a name for the variable declared as "Me".
        for (int32_t i = 0; r && r->placesKnown && i < r->varCount; ++i)
            if (r->vars[i].name && (SameName(r->vars[i].name, name) ||
                                    (SameName(r->vars[i].name, "Me") && SameName(name, "Self"))))
                return FrameVar(f, i, p) ? true : (why = "cannot read " + name, false);
        // A field reached through Me keeps its own name, so "total" inside a method resolves to
        // Me's field total.
        if (r && r->placesKnown && r->varCount > 0 && r->vars[0].name && SameName(r->vars[0].name, "Me")) {
            Place me;
            std::string ignored;
            if (FrameVar(f, 0, me) && ChildNamed(me, name, p, ignored)) return true;
        }
    }
    // Inside a module or class, its own module and shared variables go by
    // their short names too (calls for Calc.calls in Calc's routines).
    std::string owner;
    if (scope.frame && scope.frame->routine && scope.frame->routine->name) {
        std::string_view written = scope.frame->routine->name;
        size_t dot = written.find('.');
        // The owner is the routine's name up to and including the first dot: within "Calc.Add",
        // "calls" is looked up as "Calc.calls".
        if (dot != std::string_view::npos) owner = std::string(written.substr(0, dot + 1));
    }
    for (int32_t i = 0; gInfo && !owner.empty() && i < gInfo->globalCount; ++i) {
        const VxDebugVar &v = gInfo->globals[i];
        if (v.name && SameName(v.name, owner + name)) {
            p = VarPlace(v, reinterpret_cast<uintptr_t>(v.address));
            return true;
        }
    }
    for (int32_t i = 0; gInfo && i < gInfo->globalCount; ++i) {
        const VxDebugVar &v = gInfo->globals[i];
        if (!v.name) continue;
        // "Calc.total" arrives as two steps, Calc and total. Each module variable is tried against
        // the joined two-step name before the single name. On a match, `used` = 2, so ResolvePath
        // skips the second step.
        if (steps.size() > 1 && !steps[1].index && SameName(v.name, name + "." + steps[1].name)) {
            used = 2;
            p = VarPlace(v, reinterpret_cast<uintptr_t>(v.address));
            return true;
        }
        if (SameName(v.name, name)) {
            p = VarPlace(v, reinterpret_cast<uintptr_t>(v.address));
            return true;
        }
    }
    why = "no variable " + name;
    return false;
}

bool ResolvePath(const Scope &scope, std::string_view text, Place &p, std::string &why) {
    std::vector<Step> steps;
    // A path must start with a name, never an index.
    if (!ParsePath(text, steps) || steps[0].index) return why = "not a variable name", false;
    size_t used;
    if (!RootPlace(scope, steps, p, used, why)) return false;
    // The rebuilt name uses the declared spelling of each part. "calc.total(2)" comes back as
    // "Calc.total(2)", and SetVariableAnswer compares this text.
    std::string written = p.name;
    for (size_t i = used; i < steps.size(); ++i) {
        Place next;
        if (steps[i].index ? !ChildPlace(p, steps[i].at, next, why) : !ChildNamed(p, steps[i].name, next, why))
            return false;
        written += steps[i].index ? next.name : "." + next.name;
        p = next;
    }
    p.name = written;
    return true;
}

int32_t ScopeCount(const Scope &scope) {
    // The module scope counts every module variable. A frame counts its variables only once they
    // are placed; before that it shows none.
    if (!scope.frame) return gInfo ? gInfo->globalCount : 0;
    const VxDebugRoutine *r = scope.frame->routine;
    return r && r->placesKnown ? r->varCount : 0;
}

// Uses the same indexing as ScopeCount, so index i here is the i-th variable counted there.
bool ScopeVar(const Scope &scope, int32_t i, Place &p) {
    if (!scope.frame) {
        if (!gInfo || i < 0 || i >= gInfo->globalCount) return false;
        p = VarPlace(gInfo->globals[i], reinterpret_cast<uintptr_t>(gInfo->globals[i].address));
        return true;
    }
    return FrameVar(*scope.frame, i, p);
}

// --- setting -------------------------------------------------------------

// The text of a String value: "..." with "" for a quote inside, and the
// protocol's escapes.
bool ParseQuoted(std::string_view text, std::string &out) {
    // For example, "say ""hi""" gives: say "hi". A lone quote inside the value is refused.
    // UnescapeText runs after the doubled quotes are removed.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    std::string inner;
    text = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            if (i + 1 >= text.size() || text[i + 1] != '"') return false;
            ++i;
        }
        inner.push_back(text[i]);
    }
    out = UnescapeText(inner);
    return true;
}

bool ClassAccepts(const VexaObject *object, const std::string &type) {
    // "Object" accepts any object. Otherwise, the object's class or any of its superclasses must
    // carry the type's name, compared without regard to case.
    if (SameName(type, "Object")) return true;
    for (const auto *cls = static_cast<const VexaClassDefinition *>(object->classDefinition); cls; cls = cls->super)
        if (cls->name && SameName(std::string_view(StringBytes(cls->name), StringLength(cls->name)), type))
            return true;
    return false;
}

// Stores `text` into the place as its kind requires; the reason when not.
bool StoreValue(const Place &p, std::string_view text, std::string &why) {
    int32_t width = WidthOf(p);
    switch (p.kind) {
    case VX_DK_INTEGER: case VX_DK_INT8: case VX_DK_INT16: case VX_DK_INT64:
    case VX_DK_UINT8: case VX_DK_UINT16: case VX_DK_UINT32: case VX_DK_UINT64: {
        uint64_t v;
        // This relies on the signed kinds coming before the unsigned ones in the VX_DK_* order,
        // which KindWord's table also shows.
        bool isSigned = p.kind <= VX_DK_INT64;
        if (!ParseStoredValue(text, width, v)) return why = "not a whole number that fits " + p.type, false;
        bool negative = !text.empty() && text[0] == '-';
        if (!isSigned && negative) return why = p.type + " holds no negative number", false;
        // A positive value must stay below 2^(8·width-1): for Int8, 127 is accepted and 128 is
        // refused. For width 8, a value above INT64_MAX reads as negative when cast, which is what
        // the next check tests.
        if (isSigned && !negative && width < 8 && v >= (uint64_t(1) << (8 * width - 1)))
            return why = "not a whole number that fits " + p.type, false;
        if (isSigned && !negative && width == 8 && int64_t(v) < 0)
            return why = "not a whole number that fits " + p.type, false;
        if (!platform::MemoryWritable(reinterpret_cast<void *>(p.address), size_t(width)))
            return why = "cannot write " + p.name, false;
        // Only the first `width` bytes of `v` are written.
        std::memcpy(reinterpret_cast<void *>(p.address), &v, size_t(width));
        return true;
    }
    case VX_DK_SINGLE: case VX_DK_DOUBLE: case VX_DK_CURRENCY: {
        double d;
        // Infinities and NaN are refused, so no non-finite value reaches the slot.
        if (!ParseDouble(text, d) || !std::isfinite(d)) return why = "not a number", false;
        bool ok;
        if (p.kind == VX_DK_SINGLE) ok = WriteAt(p.address, float(d));
        else if (p.kind == VX_DK_DOUBLE) ok = WriteAt(p.address, d);
        else {
            // Written as !(x < limit), so NaN would fail here too. The number is stored in
            // ten-thousandths: 1.23456 is stored as 12346 and read back as 1.2346.
            if (!(std::fabs(d) < 9.2e14)) return why = "outside the Currency range", false;
            ok = WriteAt(p.address, int64_t(std::llround(d * 10000.0)));
        }
        return ok ? true : (why = "cannot write " + p.name, false);
    }
    case VX_DK_BOOLEAN: {
        int32_t on;
        if (SameName(text, "True")) on = 1;
        else if (SameName(text, "False")) on = 0;
        else return why = "a Boolean is True or False", false;
        // Writes 1 or 0 in the first byte and zero in the rest, at most 4 bytes whatever the
        // width.
        uint8_t bytes[4] = {uint8_t(on), 0, 0, 0};
        if (!platform::MemoryWritable(reinterpret_cast<void *>(p.address), size_t(width)))
            return why = "cannot write " + p.name, false;
        std::memcpy(reinterpret_cast<void *>(p.address), bytes, size_t(width < 4 ? width : 4));
        return true;
    }
    case VX_DK_COLOR: {
        uint64_t v;
        // Values above 0xFFFFFFFF are refused, since the slot holds 32 bits.
        if (!ParseNumber(text, v) || v > 0xFFFFFFFFu) return why = "a Color is a number such as &hFF8000", false;
        return WriteAt(p.address, uint32_t(v)) ? true : (why = "cannot write " + p.name, false);
    }
    case VX_DK_STRING: {
        std::string bytes;
        if (!ParseQuoted(text, bytes)) return why = "a String value is written in quotes", false;
        VexaString *old;
        if (!ReadAt(p.address, old) || HoldsObject(old) ||
            !platform::MemoryWritable(reinterpret_cast<void *>(p.address), sizeof old))
            return why = "the slot holds no string", false;
        // The new string is written before the old one is released, so the slot never holds a
        // released string.
        VexaString *made = StringCreate(bytes.data(), uint32_t(bytes.size()), VEXA_ENC_UTF8);
        WriteAt(p.address, made);
        RuntimeUnlockString(old);
        return true;
    }
    case VX_DK_VARIANT: case VX_DK_OBJECT: case VX_DK_ARRAY: {
        VexaObject *object = nullptr;
        if (!SameName(text, "Nil")) {
            uint64_t id;
            // Only an Object slot takes an object id; Variant and Array slots can only be set to
            // Nil.
            if (p.kind != VX_DK_OBJECT || !ParseNumber(text, id) || id > UINT32_MAX)
                return why = p.kind == VX_DK_OBJECT ? "an object value is Nil or an object id" : "only Nil can be set here", false;
            object = FindById(uint32_t(id));
            if (!object) return why = "no such object", false;
            if (!ClassAccepts(object, p.type)) return why = "the object is not a " + p.type, false;
        }
        VexaObject *old;
        if (!ReadAt(p.address, old) || !platform::MemoryWritable(reinterpret_cast<void *>(p.address), sizeof old))
            return why = "cannot write " + p.name, false;
        // A slot whose old pointer is no live object is refused, so RuntimeUnlockObject is only
        // given a live object or null.
        if (old && !FindLiveObject(reinterpret_cast<uintptr_t>(old))) return why = "the slot holds no object", false;
        // The new object is locked before it is stored and the old one is unlocked after, so the
        // swap keeps both reference counts balanced.
        RuntimeLockObject(object);
        WriteAt(p.address, object);
        RuntimeUnlockObject(old);
        return true;
    }
    default: why = "cannot set this kind of value"; return false;
    }
}

}  // namespace

// Spaces become \x20, so each field of an answer stays one word. An empty result becomes "-", the
// same word the *Answer functions read as "no path".
std::string EscapeWord(std::string_view bytes) {
    std::string text = EscapeText(bytes), out;
    for (char c : text) {
        if (c == ' ') out += "\\x20";
        else out.push_back(c);
    }
    return out.empty() ? "-" : out;
}

// Each link holds the previous frame pointer at `e` and the return address at `e`+4. The Frame
// built from a link describes the caller: the return address lies in the caller's code, and `next`
// is the caller's frame pointer, the base its variables are placed from.
std::vector<Frame> WalkFrames(uintptr_t start) {
    std::vector<Frame> frames;
    uintptr_t base = reinterpret_cast<uintptr_t>(gProcess.imageCode);
    uintptr_t e = start;
    // At most 4096 links are followed, and the walk stops at a null link or an unreadable one.
    for (int n = 0; n < 4096 && e; ++n) {
        uintptr_t next, ret;
        if (!ReadAt(e, next) || !ReadAt(e + 4, ret)) break;
        // Only return addresses inside the image's code make frames; runtime and system code are
        // passed over.
        if (base && ret > base && ret - base <= gProcess.imageCodeLength) {
            Frame f;
            f.offset = uint32_t(ret - base);
            f.base = next;
            f.callSite = e + 8;
            // The call instruction before the return address belongs to the
            // statement the frame stands at.
            std::string symbol = SymbolAt(reinterpret_cast<const uint8_t *>(ret - 1));
            f.line = LineOfSymbol(symbol);
            // offset-1 keeps a call that is the last instruction of a routine inside that routine.
            f.routine = RoutineAt(f.offset - 1, symbol);
            if (f.routine) {
                f.name = f.routine->name;
                f.file = f.routine->file;
                if (f.line == 0 && f.routine->lineCount > 0) f.line = f.routine->lines[0];
            } else {
                // Without a known routine, the name is the symbol up to " (": "Calc.Add
                // (calc.vx:12)" gives "Calc.Add".
                f.name = symbol.substr(0, symbol.find(" ("));
                if (f.name.empty()) f.name = "?";
            }
            // With debug information, a frame of no routine is a wrapper the
            // program did not write (an event's or a handler's).
            if (f.routine || !gInfo) frames.push_back(std::move(f));
        }
        // Frame pointers must rise strictly, so a corrupt chain that points back ends the walk
        // instead of looping.
        if (next <= e) break;  // frames only grow towards the stack's base
        e = next;
    }
    return frames;
}

// Returns -1 for an offset below the first routine. Unlike RoutineAt, it does not check the
// symbol, so code after a routine counts as that routine's file.
int32_t FileOfOffset(uint32_t offset) {
    auto it = std::upper_bound(gByOffset.begin(), gByOffset.end(), offset,
                               [](uint32_t o, const auto &entry) { return o < entry.first; });
    return it == gByOffset.begin() ? -1 : std::prev(it)->second->file;
}

// The search runs in code-offset order, and the first routine whose name matches wins.
bool FindRoutineOffset(std::string_view name, uint32_t &offset) {
    for (const auto &[at, r] : gByOffset)
        if (r->name && SameName(r->name, name)) {
            offset = at;
            return true;
        }
    return false;
}

std::string FileName(int32_t fileIndex) {
    if (!gInfo || fileIndex < 0 || fileIndex >= gInfo->fileCount || !gInfo->files[fileIndex]) return "?";
    return gInfo->files[fileIndex];
}

bool ResolveFileLine(std::string_view file, int32_t line, int32_t &fileIndex, int32_t &statementLine,
                     std::string &why) {
    if (!gInfo) return why = "the image has no debug information (build it with vexac --debug)", false;
    // Only the file's base name is compared, so "src/calc.vx" and "calc.vx" match alike. When
    // several files share the name, the last one listed wins.
    size_t slash = file.find_last_of("/\\");
    if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
    fileIndex = -1;
    for (int32_t i = 0; i < gInfo->fileCount; ++i)
        if (gInfo->files[i] && SameName(gInfo->files[i], file)) fileIndex = i;
    if (fileIndex < 0) return why = "no source file " + EscapeText(file), false;
    statementLine = 0;
    for (int32_t i = 0; i < gInfo->routineCount; ++i) {
        const VxDebugRoutine &r = gInfo->routines[i];
        if (r.file != fileIndex) continue;
        for (int32_t k = 0; k < r.lineCount; ++k)
            if (r.lines[k] >= line && (statementLine == 0 || r.lines[k] < statementLine)) statementLine = r.lines[k];
    }
    if (statementLine == 0) return why = "no statement at or after line " + std::to_string(line), false;
    return true;
}

std::string FrameAnswer(const std::vector<Frame> &frames, std::string_view index) {
    uint64_t n;
    if (!ParseNumber(index, n) || n >= frames.size()) return "ERR no such frame";
    const Frame &f = frames[size_t(n)];
    // For example: "VALFRAME 0 <offset in hex> 12 calc.vx Calc.Add".
    return "VALFRAME " + std::to_string(n) + " " + Hex32(f.offset) + " " + std::to_string(f.line) + " " +
           EscapeWord(f.file >= 0 ? FileName(f.file) : std::string("?")) + " " + EscapeWord(f.name);
}

std::string VariableCountAnswer(const std::vector<Frame> &frames, std::string_view scopeText, std::string_view path) {
    Scope scope;
    std::string why;
    if (!ParseScope(frames, scopeText, scope, why)) return "ERR " + why;
    // An empty path or "-" counts the scope's own variables; otherwise it counts the children of
    // the resolved value.
    if (path.empty() || path == "-") return "VALVARC " + std::to_string(ScopeCount(scope));
    Place p;
    if (!ResolvePath(scope, path, p, why)) return "ERR " + why;
    return "VALVARC " + std::to_string(ChildCount(p));
}

std::string VariableAtAnswer(const std::vector<Frame> &frames, std::string_view scopeText, std::string_view path,
                             std::string_view index) {
    Scope scope;
    std::string why;
    if (!ParseScope(frames, scopeText, scope, why)) return "ERR " + why;
    uint64_t n;
    // The index must fit int32, the type ChildPlace and ScopeVar take.
    if (!ParseNumber(index, n) || n > uint64_t(INT32_MAX)) return "ERR bad index";
    Place p;
    if (path.empty() || path == "-") {
        if (!ScopeVar(scope, int32_t(n), p)) return "ERR no variable at that index";
        return VariableLine(p);
    }
    Place parent;
    if (!ResolvePath(scope, path, parent, why) || !ChildPlace(parent, int32_t(n), p, why)) return "ERR " + why;
    return VariableLine(p);
}

std::string VariableAnswer(const std::vector<Frame> &frames, std::string_view scopeText, std::string_view path) {
    Scope scope;
    std::string why;
    Place p;
    if (!ParseScope(frames, scopeText, scope, why) || !ResolvePath(scope, path, p, why)) return "ERR " + why;
    return VariableLine(p);
}

std::string SetVariableAnswer(const std::vector<Frame> &frames, std::string_view scopeText, std::string_view path,
                              std::string_view value) {
    Scope scope;
    std::string why;
    Place p;
    if (!ParseScope(frames, scopeText, scope, why) || !ResolvePath(scope, path, p, why)) return "ERR " + why;
    // "Self" also resolves to the declared name Me and is refused. A field such as "Me.total" has
    // a longer name and can be set.
    if (SameName(p.name, "Me")) return "ERR Me cannot be set";
    if (!StoreValue(p, value, why)) return "ERR " + why;
    // The slot is read again after the store, so the answer shows the value as it was stored. A
    // rounded Currency, for example, comes back rounded.
    return VariableLine(p);
}

}  // namespace vexa::debugger

using namespace vexa;
using namespace vexa::debugger;

extern "C" {

void DebuggerRegisterInfo(VxDebugInfo *info) {
    // Only version 1 of the layout is read; anything else leaves the previous state unchanged.
    if (!info || info->version != 1) return;
    // Compiled code called in: no exception may go back out.  Without
    // memory for the table the names are simply not known.
    try {
        gByOffset.clear();
        uintptr_t base = reinterpret_cast<uintptr_t>(gProcess.imageCode);
        for (int32_t i = 0; i < info->routineCount; ++i) {
            uintptr_t at = reinterpret_cast<uintptr_t>(info->routines[i].code);
            // Routines whose code lies outside the image's code are left out, so every offset in
            // the table is relative to imageCode.
            if (base && at >= base && at - base < gProcess.imageCodeLength)
                gByOffset.emplace_back(uint32_t(at - base), &info->routines[i]);
        }
        // Sorting the pairs orders them by code offset, which the upper_bound searches need.
        std::sort(gByOffset.begin(), gByOffset.end());
        // gInfo is assigned only after the table is complete. If building throws, the table is
        // emptied and gInfo is not assigned.
        gInfo = info;
    } catch (...) {
        gByOffset.clear();
    }
}

void DebuggerFrame(VxDebugRoutine *routine, void *frame, void *const *slots) {
    // Runs only once per routine: after the first call, placesKnown is set and later calls return
    // at once.
    if (!routine || !slots || routine->placesKnown) return;
    for (int32_t i = 0; i < routine->varCount; ++i)
        routine->vars[i].place = int32_t(static_cast<char *>(slots[i]) - static_cast<char *>(frame));
    routine->placesKnown = 1;
}

}  // extern "C"
