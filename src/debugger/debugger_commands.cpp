/*
 * Answers a line-based debugger protocol. HandleLine splits each line into a command word and
 * space-separated arguments, and a Dispatch bound to the Commands object runs the matching
 * handler, which replies through Answer with "OK", "ERR reason" or a tagged value. Handlers reach
 * the program's memory through ReadAt/WriteAt or after readable/writable checks, find objects by
 * walking the runtime's live-object list, and render strings and variants as escaped text. The
 * breakpoint sets, line table and stepping mode that commands fill are what StopReason consults
 * for each reported position. Send bounds the queued output and reports dropped lines.
 */
#include "debugger/debugger_commands.h"
#include "debugger/debugger_values.h"
#include "debugger/debugger_source.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "object/code_symbols.h"
#include "object/objects.h"
#include "platform/platform_debug.h"
#include "process/exports.h"
#include "process/state.h"
#include "strings/string_records.h"
#include "strings/utf8_codec.h"
#include "vexa.h"

namespace vexa::debugger {

// Helpers shared with the source-level commands (debugger_values.h).

// --- text ------------------------------------------------------------------

std::string Hex32(uint32_t value) {
    // Always eight uppercase hex digits after 0x: 255 gives "0x000000FF".
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

std::string Decimal(int64_t value) { return std::to_string(value); }
std::string Unsigned(uint64_t value) { return std::to_string(value); }

std::string DoubleText(double value) {
    char text[40];
    // %.17g gives enough significant digits for any double to read back unchanged.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// --- arguments ---------------------------------------------------------------

// Decimal, 0x or &h hexadecimal, with an optional minus when `allowMinus`;
// the whole text must be the number and fit in 64 bits.
bool ParseNumber(std::string_view text, uint64_t &out, bool allowMinus) {
    bool negative = false;
    // The minus comes before any base prefix, so "-0x10" reads as -16 when allowed.
    if (allowMinus && !text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    unsigned base = 10;
    // A prefix needs at least one character after it, so "0x" alone stays decimal and fails on the
    // 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 2 && text[0] == '&' && (text[1] == 'h' || text[1] == 'H')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Twenty digits is the longest a 64-bit value can be in decimal. Longer text is refused here,
    // and the loop's own test catches the rest.
    if (text.empty() || text.size() > 20) return false;
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        else return false;
        // Overflow is tested before the step: in decimal, 1844674407370955161 followed by 5 fits
        // UINT64_MAX, but followed by 6 it does not.
        if (value > (UINT64_MAX - digit) / base) return false;
        value = value * base + digit;
    }
    // A negative is the two's complement of the magnitude, so "-1" yields all ones.
    out = negative ? uint64_t(0) - value : value;
    return true;
}

bool ParseAddress(std::string_view text, uintptr_t &out) {
    uint64_t value;
    // The bound matters where pointers are narrower than 64 bits.
    if (!ParseNumber(text, value) || value > UINTPTR_MAX) return false;
    out = uintptr_t(value);
    return true;
}

bool ParseIndex(std::string_view text, int32_t &out) {
    uint64_t value;
    // A minus is not accepted here, so an index runs from 0 to INT32_MAX.
    if (!ParseNumber(text, value) || value > uint64_t(INT32_MAX)) return false;
    out = int32_t(value);
    return true;
}

// A value for a store of `bytes` bytes: fits as signed or as unsigned.
bool ParseStoredValue(std::string_view text, int bytes, uint64_t &out) {
    bool negative = !text.empty() && text[0] == '-';
    if (!ParseNumber(text, out, true)) return false;
    // For eight bytes the test is on the sign. "-0" is 0, and a magnitude past 2^63 negates to a
    // positive pattern and is refused, e.g. "-9223372036854775809".
    if (bytes == 8) return !negative || int64_t(out) < 0 || out == 0;
    uint64_t limit = uint64_t(1) << (8 * bytes);
    // Smaller stores accept the signed and the unsigned range together: one byte takes -128
    // through 255, so "-1" and "255" both store 0xFF once the caller truncates.
    if (negative) return int64_t(out) >= -int64_t(limit / 2) && int64_t(out) <= 0;
    return out < limit;
}

bool ParseDouble(std::string_view text, double &out) {
    if (text.empty() || text.size() > 64) return false;
    // strtod needs a terminated string, so it reads a copy.
    std::string copy(text);
    char *end = nullptr;
    out = std::strtod(copy.c_str(), &end);
    // Any trailing text rejects the value; strtod also reads forms such as "inf" and "nan".
    return end == copy.c_str() + copy.size();
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    // Only the space character separates, so runs of spaces make no empty words and tabs stay
    // inside words. The views point into text, which must outlive them.
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// --- guarded memory ----------------------------------------------------------


// Bytes from `address` up to a terminator of `unit` zero bytes, at most
// kMaxTextAnswer units, each page checked before it is touched.  False when
// the first unit cannot be read.
bool ReadTerminated(uintptr_t address, size_t unit, std::string &out) {
    out.clear();
    for (uint32_t i = 0; i < kMaxTextAnswer; ++i) {
        uintptr_t at = address + i * unit;
        // An address that wraps past the top of memory ends the text.
        if (at < address) break;
        // Each unit is checked before it is read. After the first unit, an unreadable one just
        // ends the text, and the partial answer still counts as success.
        if (!platform::MemoryReadable(reinterpret_cast<const void *>(at), unit)) {
            if (i == 0) return false;
            break;
        }
        const char *p = reinterpret_cast<const char *>(at);
        bool zero = true;
        for (size_t k = 0; k < unit; ++k) zero = zero && p[k] == 0;
        // The terminator is not kept.
        if (zero) break;
        out.append(p, unit);
    }
    return true;
}

std::string Utf16ToUtf8(const std::string &units) {
    std::string out;
    size_t count = units.size() / 2;
    for (size_t i = 0; i < count; ++i) {
        // Units are little-endian, low byte first, and an odd last byte is ignored.
        uint32_t u = uint8_t(units[2 * i]) | uint32_t(uint8_t(units[2 * i + 1])) << 8;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            uint32_t low = uint8_t(units[2 * i + 2]) | uint32_t(uint8_t(units[2 * i + 3])) << 8;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Worked: 0xD83D then 0xDE00 combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A surrogate left unpaired becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        EncodeUTF8(u, out);
    }
    return out;
}

// --- objects -----------------------------------------------------------------

VexaObject *FindLiveObject(uintptr_t pointer) {
    if (!pointer) return nullptr;
    // Compared by address only, so a stale or arbitrary pointer is never dereferenced here. The
    // cost is one step per live object.
    for (VexaObject *o = LiveObjects(); o; o = o->nextLive)
        if (reinterpret_cast<uintptr_t>(o) == pointer) return o;
    return nullptr;
}

VexaObject *FindById(uint32_t id) {
    // A linear walk like FindLiveObject; nullptr when no live object has the id.
    for (VexaObject *o = LiveObjects(); o; o = o->nextLive)
        if (DebugObjectId(o) == id) return o;
    return nullptr;
}

// A String slot never holds a live object: the kind check before a typed
// read or write of a slot.
bool HoldsObject(const void *value) { return value && FindLiveObject(reinterpret_cast<uintptr_t>(value)); }

const VexaClassDefinition *ClassOf(const VexaObject *object) {
    return static_cast<const VexaClassDefinition *>(object->classDefinition);
}

std::string ClassName(const VexaObject *object) {
    const VexaClassDefinition *cls = ClassOf(object);
    // "?" stands for a missing class or an empty class name.
    if (!cls || !cls->name || StringLength(cls->name) == 0) return "?";
    return EscapeText(std::string_view(StringBytes(cls->name), StringLength(cls->name)));
}

bool IsInstanceOfNamed(const VexaObject *object, const char *name) {
    // Walks the class and its superclasses, matching the name without regard to case.
    for (const VexaClassDefinition *cls = ClassOf(object); cls; cls = cls->super)
        if (cls->name && StringEqualsNoCase(cls->name, name)) return true;
    return false;
}

// "<id> <refs> <class>"
std::string ObjectText(const VexaObject *object) {
    return Hex32(DebugObjectId(object)) + " " + Decimal(object->refCount) + " " + ClassName(object);
}

// "<length> <encoding> <text>" of a string record, or false when the record
// or its text cannot be read.
bool StringText(const VexaString *s, std::string &out) {
    if (!s) {
        // A null string is an empty UTF-8 text of length 0 and still succeeds.
        out = "0 " + Hex32(VEXA_ENC_UTF8) + " ";
        return true;
    }
    VexaString record;
    // The record is copied out through ReadAt before any of its fields is used.
    if (!ReadAt(reinterpret_cast<uintptr_t>(s), record)) return false;
    // The shown text is cut at kMaxTextAnswer bytes, but the answer reports the full length, so
    // the reader can tell it was cut.
    uint32_t shown = record.length < kMaxTextAnswer ? record.length : kMaxTextAnswer;
    // The text pointer addresses a length byte; the bytes follow it.
    const unsigned char *text = record.text + 1;
    if (shown && (!record.text || !platform::MemoryReadable(text, shown))) return false;
    std::string bytes(reinterpret_cast<const char *>(text), shown);
    if (record.encoding != VEXA_ENC_UTF8 && !bytes.empty()) {
        // The runtime's own conversion, the one EXC goes through, on a copy
        // of the shown bytes: the record itself is the program's and may be
        // in any state.  A UTF-16 text cut at an odd byte loses the half unit.
        if (IsUTF16Family(record.encoding)) bytes.resize(bytes.size() & ~size_t(1));
        VexaString *copy = StringCreate(bytes.data(), uint32_t(bytes.size()), record.encoding);
        VexaString *utf8 = StringToUTF8(copy);
        // The bytes are taken before utf8 is released, since they belong to it.
        bytes.assign(StringBytes(utf8), StringLength(utf8));
        RuntimeUnlockString(utf8);
        RuntimeUnlockString(copy);
    }
    out = Unsigned(record.length) + " " + Hex32(record.encoding) + " " + EscapeText(bytes);
    return true;
}

// "nil", or "<vartype> <id> <refs> <class> <text>" of a live variant.
bool VariantText(VexaObject *v, std::string &out) {
    if (!v) {
        out = "nil";
        return true;
    }
    if (!FindLiveObject(reinterpret_cast<uintptr_t>(v))) return false;
    // Only the scalar and string kinds below get a text part. Any other kind answers with its
    // type, id, references and class alone.
    int32_t type = VarType(v, VEXA_VAR_OBJECT);
    std::string text;
    switch (type) {
    case VEXA_VAR_INT32: case VEXA_VAR_INT64: case VEXA_VAR_SINGLE: case VEXA_VAR_DOUBLE:
    case VEXA_VAR_CURRENCY: case VEXA_VAR_STRING: case VEXA_VAR_BOOLEAN: case VEXA_VAR_COLOR: {
        VexaString *s = VariantToString(v);
        std::string described;
        // A string that cannot be read leaves text empty, and the answer then has no text part.
        if (StringText(s, described)) text = described;
        RuntimeUnlockString(s);
        break;
    }
    default: break;
    }
    out = Decimal(type) + " " + ObjectText(v) + (text.empty() ? "" : " " + text);
    return true;
}

// The inspection entries of the class library, reached by name: one may be
// missing from this build.
struct Inspection {
    // Both entry names must resolve for a kind to be usable.
    const char *kind, *count, *lookup;
};
const Inspection kInspections[] = {
    {"thread", "DebuggerThreadCount", "DebuggerThreadLookup"},
    {"socket", "DebuggerSocketCount", "DebuggerSocketLookup"},
    {"serial", "DebuggerSerialCount", "DebuggerSerialLookup"},
};

const Inspection *FindInspection(std::string_view kind) {
    for (const Inspection &i : kInspections)
        if (kind == i.kind) return &i;
    return nullptr;
}



// --- the dispatcher -------------------------------------------------------------

struct Dispatch {
    Commands &c;
    // args are views into rest, so rest's text must outlive them.
    std::vector<std::string_view> args;  // after the word
    std::string_view rest;               // the raw text after the word's space

    void Ok() { c.Answer("OK"); }
    void Error(const std::string &why) { c.Answer("ERR " + why); }

    bool Want(size_t count) {
        if (args.size() == count) return true;
        // With count 2, the error reads "wants 2 arguments".
        Error("wants " + std::to_string(count) + " argument" + (count == 1 ? "" : "s"));
        return false;
    }

    // --- running and breakpoints
    void Run() {
        // Clears any stepping and pending break, so the program runs until a breakpoint, a trap or
        // a new BREAK.
        c.held = false;
        c.stepping = Stepping::kNone;
        c.breakRequested = false;
        platform::BringOwnWindowForward();
        Ok();
    }
    void Step(Stepping mode) {
        if (!c.held) return Error("not in a break");
        // Over and Out compare frames with the stop point, so when that point is unknown the step
        // falls back to Into.
        c.stepping = c.stoppedAt.known ? mode : Stepping::kInto;
        // StopReason compares later positions with this frame and thread.
        c.stepFrame_ = c.stoppedAt.frame;
        c.stepThread_ = c.stoppedAt.thread;
        c.held = false;
        Ok();
    }
    // "BR where [0|1]": where is a code offset or a symbol of the image.
    void CodeBreakpoint() {
        if (args.size() != 1 && args.size() != 2) return Error("wants a code offset or symbol, and 0 or 1");
        bool set = true;
        if (args.size() == 2) {
            if (args[1] != "0" && args[1] != "1") return Error("the flag is 0 or 1");
            set = args[1] == "1";
        }
        uint64_t offset;
        // Text that parses as a number is always an offset. Other text is tried as a routine name,
        // then as an image symbol.
        if (!ParseNumber(args[0], offset)) {
            // The name as written (Work, Calc.Add), else an image symbol.
            uint32_t found;
            if (!FindRoutineOffset(args[0], found) && !FindCodeSymbolOffset(std::string(args[0]).c_str(), &found))
                return Error("no such symbol");
            offset = found;
        }
        // The code-length bound applies to offsets and symbols alike.
        if (offset >= gProcess.imageCodeLength) return Error("offset outside the code");
        if (set) c.codeBreakpoints_.insert(uint32_t(offset));
        else c.codeBreakpoints_.erase(uint32_t(offset));
        // The answer echoes the offset actually set, showing where a symbol resolved.
        c.Answer("OK " + Hex32(uint32_t(offset)));
    }
    void LineBreakpoint() {
        if (args.size() != 1 && args.size() != 2) return Error("wants a line index, and 0 or 1");
        int32_t index;
        if (!ParseIndex(args[0], index) || index >= kLineTableSize) return Error("line index outside the table");
        bool set = true;
        if (args.size() == 2) {
            if (args[1] != "0" && args[1] != "1") return Error("the flag is 0 or 1");
            set = args[1] == "1";
        }
        // The table is allocated, all zero, on first use; StopReason skips it while it is empty.
        if (c.lineBreakpoints_.empty()) c.lineBreakpoints_.assign(kLineTableSize, 0);
        c.lineBreakpoints_[size_t(index)] = set ? 1 : 0;
        Ok();
    }
    // "BRL file:line [1|0]": a breakpoint at the first statement at or
    // after that line of that source file.
    void FileLineBreakpoint() {
        if (args.size() != 1 && args.size() != 2) return Error("wants file:line, and 0 or 1");
        bool set = true;
        if (args.size() == 2) {
            if (args[1] != "0" && args[1] != "1") return Error("the flag is 0 or 1");
            set = args[1] == "1";
        }
        // rfind splits at the last colon, so a file name that itself holds a colon stays whole.
        size_t colon = args[0].rfind(':');
        int32_t line, file, statement;
        std::string why;
        if (colon == std::string_view::npos || !ParseIndex(args[0].substr(colon + 1), line) || line == 0)
            return Error("wants file:line");
        // The breakpoint is kept as the resolved file and statement line, which the answer reports
        // instead of the line asked for.
        if (!ResolveFileLine(args[0].substr(0, colon), line, file, statement, why)) return Error(why);
        if (set) c.fileLineBreakpoints_.insert({file, statement});
        else c.fileLineBreakpoints_.erase({file, statement});
        c.Answer("OK " + EscapeWord(FileName(file)) + " " + std::to_string(statement));
    }
    void Trap() {
        if (args.size() > 1 || (args.size() == 1 && args[0] != "0" && args[0] != "1" && args[0] != "all"))
            return Error("the flag is 0, 1 or all");
        // Worked: no argument or "1" turns trapping on with trapEnd off, "all" turns both on, and
        // "0" turns both off.
        c.trapExceptions = args.empty() || args[0] != "0";
        c.trapEnd = !args.empty() && args[0] == "all";
        Ok();
    }
    // Words on the stopped thread's frames and variables.
    void FrameCount() {
        if (!Want(0)) return;
        if (!c.held) return Error("not in a break");
        c.Answer("VALFRAMES " + std::to_string(c.frames.size()));
    }
    void FrameAt() {
        if (!Want(1)) return;
        if (!c.held) return Error("not in a break");
        c.Answer(FrameAnswer(c.frames, args[0]));
    }
    // "VARC scope [path]", "VARI scope path|- index", "VAR scope path",
    // "SETVAR scope path value": a frame number or "module", then a name.
    bool Scoped(size_t least, size_t most) {
        // The comma operator reports the error and still yields false.
        if (args.size() < least || args.size() > most) return Error("wrong number of arguments"), false;
        // The "module" scope can be read while the program runs; a frame number needs a break.
        if (args[0] != "module" && !c.held) return Error("not in a break"), false;
        return true;
    }
    void VariableCount() {
        if (Scoped(1, 2)) c.Answer(VariableCountAnswer(c.frames, args[0], args.size() == 2 ? args[1] : "-"));
    }
    void VariableAt() {
        if (Scoped(3, 3)) c.Answer(VariableAtAnswer(c.frames, args[0], args[1], args[2]));
    }
    void Variable() {
        if (Scoped(2, 2)) c.Answer(VariableAnswer(c.frames, args[0], args[1]));
    }
    void SetVariable() {
        if (args.size() < 3) return Error("wants a scope, a name and a value");
        if (!Scoped(3, args.size())) return;
        // The value is the rest of the line: a String's text may hold spaces.
        std::string_view value = rest;
        // Skips the scope and path words of the raw text. Worked: "SETVAR 0 name hello world"
        // leaves "hello world" with its space.
        for (int skip = 0; skip < 2; ++skip) {
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            size_t space = value.find(' ');
            value = space == std::string_view::npos ? std::string_view() : value.substr(space + 1);
        }
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        c.Answer(SetVariableAnswer(c.frames, args[0], args[1], value));
    }

    // --- memory
    template <class T>
    void Display(const char *tag) {
        uintptr_t address;
        if (!Want(1)) return;
        if (!ParseAddress(args[0], address)) return Error("bad address");
        T value;
        if (!ReadAt(address, value)) return Error("cannot read " + Hex32(uint32_t(address)));
        // The value is widened to 64 bits and shown unsigned.
        c.Answer(std::string(tag) + " " + Unsigned(uint64_t(value)));
    }
    template <class T>
    void Store(const char *tag) {
        uintptr_t address;
        uint64_t value;
        if (!Want(2)) return;
        if (!ParseAddress(args[0], address)) return Error("bad address");
        if (!ParseStoredValue(args[1], int(sizeof(T)), value)) return Error("bad value");
        if (!WriteAt(address, T(value))) return Error("cannot write " + Hex32(uint32_t(address)));
        // The answer reads the store back, so it shows what memory now holds; if that read fails,
        // the written value is shown.
        T now = T(value);
        ReadAt(address, now);
        c.Answer(std::string(tag) + " " + Unsigned(uint64_t(now)));
    }
    void StoreDouble() {
        uintptr_t address;
        double value;
        if (!Want(2)) return;
        if (!ParseAddress(args[0], address)) return Error("bad address");
        if (!ParseDouble(args[1], value)) return Error("bad value");
        if (!WriteAt(address, value)) return Error("cannot write " + Hex32(uint32_t(address)));
        // The answer echoes the parsed value, not a read-back.
        c.Answer("VALDS " + DoubleText(value));
    }
    void StoreCurrency() {
        uintptr_t address;
        double value;
        if (!Want(2)) return;
        if (!ParseAddress(args[0], address)) return Error("bad address");
        // The test is negated so a NaN is refused too. The bound keeps value times 10000 below
        // 2^63 for llround.
        if (!ParseDouble(args[1], value) || !(std::fabs(value) < 9.2e14)) return Error("bad value");
        // Worked: "1.23456" scales to 12345.6 and rounds to 12346 units.
        int64_t scaled = std::llround(value * 10000.0);
        if (!WriteAt(address, scaled)) return Error("cannot write " + Hex32(uint32_t(address)));
        // Shown unsigned, so a negative amount appears as its two's complement: -1.5 is -15000
        // units, shown as 18446744073709536616.
        c.Answer("VAL64 " + Unsigned(uint64_t(scaled)));
    }
    // "SS slot text": a new UTF-8 string in a String slot; the old one released.
    void StoreString() {
        // Parsed from the raw text rather than args, so the new string may hold spaces; it is then
        // unescaped.
        size_t space = rest.find(' ');
        uintptr_t slot;
        if (rest.empty() || !ParseAddress(rest.substr(0, space), slot)) return Error("bad address");
        std::string text = space == std::string_view::npos ? std::string() : UnescapeText(rest.substr(space + 1));
        VexaString *old;
        if (!ReadAt(slot, old) || !platform::MemoryWritable(reinterpret_cast<void *>(slot), sizeof old))
            return Error("cannot write " + Hex32(uint32_t(slot)));
        std::string oldText;
        // The slot must hold nil or a readable string record that is not a live object.
        if (HoldsObject(old) || (old && !StringText(old, oldText))) return Error("the slot holds no string");
        VexaString *made = StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_UTF8);
        // The new string is written before the old one is released, so the slot never refers to a
        // released string; the slot keeps the new reference.
        WriteAt(slot, made);
        RuntimeUnlockString(old);
        std::string now;
        StringText(made, now);
        c.Answer("VALSS " + now);
    }
    // "SLW slot id": an object reference into a slot (0: Nil), counted.
    void StoreObject() {
        uintptr_t slot;
        uint64_t id;
        if (!Want(2)) return;
        if (!ParseAddress(args[0], slot)) return Error("bad address");
        if (!ParseNumber(args[1], id) || id > UINT32_MAX) return Error("bad object id");
        // Id 0 stores Nil.
        VexaObject *object = id ? FindById(uint32_t(id)) : nullptr;
        if (id && !object) return Error("no such object");
        VexaObject *old;
        if (!ReadAt(slot, old) || !platform::MemoryWritable(reinterpret_cast<void *>(slot), sizeof old))
            return Error("cannot write " + Hex32(uint32_t(slot)));
        // The old value must be nil or a live object, so the release below acts on a real object.
        if (old && !FindLiveObject(reinterpret_cast<uintptr_t>(old))) return Error("the slot holds no object");
        // The new object is locked before the old one is released, so when both are the same
        // object its count never drops to zero in between.
        RuntimeLockObject(object);
        WriteAt(slot, object);
        RuntimeUnlockObject(old);
        c.Answer(object ? "VALO " + ObjectText(object) : std::string("VALO nil"));
    }
    void DisplayString() {
        uintptr_t slot;
        VexaString *s;
        std::string text;
        if (!Want(1)) return;
        if (!ParseAddress(args[0], slot)) return Error("bad address");
        if (!ReadAt(slot, s)) return Error("cannot read " + Hex32(uint32_t(slot)));
        if (HoldsObject(s) || !StringText(s, text)) return Error("the slot holds no string");
        c.Answer("VALS " + text);
    }
    void DisplayCString() {
        uintptr_t address;
        std::string bytes;
        if (!Want(1)) return;
        if (!ParseAddress(args[0], address)) return Error("bad address");
        if (!ReadTerminated(address, 1, bytes)) return Error("cannot read " + Hex32(uint32_t(address)));
        c.Answer("VALCFS " + EscapeText(bytes));
    }
    void DisplayVariant() {
        uintptr_t slot;
        VexaObject *v;
        std::string text;
        if (!Want(1)) return;
        if (!ParseAddress(args[0], slot)) return Error("bad address");
        if (!ReadAt(slot, v)) return Error("cannot read " + Hex32(uint32_t(slot)));
        if (!VariantText(v, text)) return Error("the slot holds no live object");
        c.Answer("VALV " + text);
    }
    void DisplayObject() {
        uint64_t id;
        if (!Want(1)) return;
        if (!ParseNumber(args[0], id) || id > UINT32_MAX) return Error("bad object id");
        VexaObject *object = FindById(uint32_t(id));
        if (!object) return Error("no such object");
        const VexaClassDefinition *cls = ClassOf(object);
        // The id stays in watched_ until TakeWatched removes it.
        c.watched_.insert(uint32_t(id));
        c.Answer("VALO " + Hex32(uint32_t(id)) + " " + Decimal(object->refCount) + " " +
                 Unsigned(cls ? cls->objectSize : 0) + " " + ClassName(object));
    }
    void DisplaySegments() {
        if (!Want(0)) return;
        c.Answer("VALAD " + Hex32(uint32_t(reinterpret_cast<uintptr_t>(gProcess.imageCode))) + " " +
                 Unsigned(gProcess.imageCodeLength) + " " +
                 Hex32(uint32_t(reinterpret_cast<uintptr_t>(gProcess.imageData))) + " " +
                 Unsigned(gProcess.imageDataLength));
    }
    void DisplayModuleInteger() {
        int32_t offset;
        if (!Want(1)) return;
        // The sum is taken in 64 bits so offset + 4 cannot overflow, and memcpy allows any
        // alignment.
        if (!ParseIndex(args[0], offset) || !gProcess.imageData || uint64_t(offset) + 4 > gProcess.imageDataLength)
            return Error("offset outside the data");
        int32_t value;
        std::memcpy(&value, gProcess.imageData + offset, 4);
        c.Answer("VALMVI " + Decimal(value));
    }

    // --- object lists
    void ObjectCount() {
        if (!Want(0)) return;
        c.Answer("VALOC " + Decimal(RuntimeDebugObjectCount()));
    }
    void ObjectAt() {
        int32_t index;
        if (!Want(1)) return;
        if (!ParseIndex(args[0], index) || index >= RuntimeDebugObjectCount()) return Error("no object at that index");
        // The list index maps to an id, and the object for it may already be gone, which answers
        // as no object.
        uint32_t id = RuntimeDebugObjectID(index);
        VexaObject *object = FindById(id);
        if (!object) return Error("no object at that index");
        c.Answer("VALO " + Decimal(index) + " " + ObjectText(object));
    }
    void ListCount() {
        if (!Want(1)) return;
        const Inspection *kind = FindInspection(args[0]);
        if (!kind) return Error("kinds are thread, socket and serial");
        auto count = reinterpret_cast<int32_t (*)()>(LookupEntryPoint(kind->count));
        // Missing library entries answer "none" rather than an error.
        if (!count || !LookupEntryPoint(kind->lookup)) return c.Answer("VALOC none");
        c.Answer("VALOC " + Decimal(count()));
    }
    void ListAt() {
        int32_t index;
        if (!Want(2)) return;
        const Inspection *kind = FindInspection(args[0]);
        if (!kind) return Error("kinds are thread, socket and serial");
        auto count = reinterpret_cast<int32_t (*)()>(LookupEntryPoint(kind->count));
        auto lookup = reinterpret_cast<VexaObject *(*)(int32_t)>(LookupEntryPoint(kind->lookup));
        if (!count || !lookup) return c.Answer("VALO none");
        if (!ParseIndex(args[1], index) || index >= count()) return Error("no entry at that index");
        VexaObject *object = lookup(index);  // a new reference
        if (!object) return Error("no entry at that index");
        // The answer is built before the reference from lookup is released.
        c.Answer("VALO " + Decimal(index) + " " + ObjectText(object));
        RuntimeUnlockObject(object);
    }
    void DictionaryValue() {
        uint64_t id;
        int32_t index;
        if (!Want(2)) return;
        if (!ParseNumber(args[0], id) || id > UINT32_MAX) return Error("bad object id");
        VexaObject *dictionary = FindById(uint32_t(id));
        if (!dictionary || !IsInstanceOfNamed(dictionary, "Dictionary")) return Error("no such dictionary");
        auto count = reinterpret_cast<int32_t (*)(VexaObject *, uint32_t)>(LookupEntryPoint("dictionaryCount"));
        auto valueAt = reinterpret_cast<VexaObject *(*)(VexaObject *, int32_t)>(LookupEntryPoint("dictionaryValueByIndex"));
        if (!count || !valueAt) return c.Answer("VALABB none");
        // Checked here: the entry raises for an index out of range, and no
        // exception may start inside the debugger.
        if (!ParseIndex(args[1], index) || index >= count(dictionary, 0)) return Error("no entry at that index");
        VexaObject *value = valueAt(dictionary, index);
        std::string text;
        // A value that is not live leaves text empty, and the answer then carries only its tag.
        VariantText(value, text);
        RuntimeUnlockObject(value);
        c.Answer("VALABB " + text);
    }

    // --- fields of objects: "DPVx id offset"
    bool Field(size_t width, uintptr_t &address) {
        uint64_t id;
        int32_t offset;
        if (!Want(2)) return false;
        if (!ParseNumber(args[0], id) || id > UINT32_MAX) return Error("bad object id"), false;
        VexaObject *object = FindById(uint32_t(id));
        if (!object) return Error("no such object"), false;
        const VexaClassDefinition *cls = ClassOf(object);
        // An object whose class size is unknown or smaller than the header is bounded by the
        // header size instead.
        uint32_t size = cls && cls->objectSize >= sizeof(VexaObject) ? cls->objectSize : sizeof(VexaObject);
        // Worked: with a size of 24, an 8-byte field at offset 16 passes (16 + 8 = 24), and at
        // offset 17 it is refused.
        if (!ParseIndex(args[1], offset) || uint64_t(offset) + width > size)
            return Error("offset outside the object"), false;
        address = reinterpret_cast<uintptr_t>(object) + uint32_t(offset);
        if (!platform::MemoryReadable(reinterpret_cast<const void *>(address), width))
            return Error("cannot read " + Hex32(uint32_t(address))), false;
        return true;
    }
    template <class T>
    void FieldNumber(const char *tag) {
        uintptr_t address;
        if (!Field(sizeof(T), address)) return;
        T value;
        // memcpy reads a field of any alignment.
        std::memcpy(&value, reinterpret_cast<const void *>(address), sizeof value);
        // Floating types are shown with %.17g; integer types are sign-extended to decimal.
        if constexpr (std::is_floating_point_v<T>) c.Answer(std::string(tag) + " " + DoubleText(double(value)));
        else c.Answer(std::string(tag) + " " + Decimal(int64_t(value)));
    }
    void FieldBoolean() {
        uintptr_t address;
        if (!Field(1, address)) return;
        // Any nonzero byte is shown as 1.
        c.Answer(std::string("VALPVB ") + (*reinterpret_cast<const uint8_t *>(address) ? "1" : "0"));
    }
    void FieldObject(bool variant) {
        uintptr_t address;
        if (!Field(sizeof(void *), address)) return;
        VexaObject *object = *reinterpret_cast<VexaObject *const *>(address);
        std::string text;
        if (variant) {
            // A variant field allows nil, shown as "nil", but a non-nil pointer must be a live
            // object.
            if (!VariantText(object, text)) return Error("the field holds no live object");
            return c.Answer("VALPVV " + text);
        }
        if (!object) return c.Answer("VALPVO nil");
        if (!FindLiveObject(reinterpret_cast<uintptr_t>(object))) return Error("the field holds no live object");
        c.Answer("VALPVO " + ObjectText(object));
    }
    void FieldString() {
        uintptr_t address;
        if (!Field(sizeof(void *), address)) return;
        std::string text;
        VexaString *s = *reinterpret_cast<VexaString *const *>(address);
        if (HoldsObject(s) || !StringText(s, text)) return Error("the field holds no string");
        c.Answer("VALPVS " + text);
    }
    // Text the field points at: C bytes, UTF-16 units, or a Pascal string.
    void FieldText(const char *tag, int kind) {
        uintptr_t address;
        if (!Field(sizeof(void *), address)) return;
        uintptr_t text = *reinterpret_cast<const uintptr_t *>(address);
        std::string bytes;
        if (kind == 2) {  // Pascal: a length byte, then the bytes
            uint8_t length;
            // The length byte is read first, then all of the bytes it counts are checked as one
            // block.
            if (!ReadAt(text, length) || !platform::MemoryReadable(reinterpret_cast<const void *>(text + 1), length))
                return Error("cannot read " + Hex32(uint32_t(text)));
            bytes.assign(reinterpret_cast<const char *>(text + 1), length);
        } else if (!ReadTerminated(text, kind == 1 ? 2 : 1, bytes)) {
            return Error("cannot read " + Hex32(uint32_t(text)));
        }
        if (kind == 1) bytes = Utf16ToUtf8(bytes);
        c.Answer(std::string(tag) + " " + EscapeText(bytes));
    }
    // "DPVCS id offset": the C string stored inline in the object.
    void FieldInlineCString() {
        uintptr_t address;
        // Only the first byte is checked here. ReadTerminated checks each further byte, and its
        // result is not needed since the first byte is known readable.
        if (!Field(1, address)) return;
        std::string bytes;
        ReadTerminated(address, 1, bytes);
        c.Answer("VALCS " + EscapeText(bytes));
    }
};

void Commands::HandleLine(std::string_view line) {
    while (!line.empty() && (line.front() == '\n' || line.front() == '\0')) line.remove_prefix(1);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    size_t space = line.find(' ');
    std::string_view word = line.substr(0, space);
    // rest is everything after the first space, and args are its words.
    Dispatch d{*this, {}, space == std::string_view::npos ? std::string_view() : line.substr(space + 1)};
    d.args = Words(d.rest);

    // Command words match exactly, case included.
    if (word == "RUN") return d.Run();
    if (word == "QUIT") {
        quitRequested = true;
        return;
    }
    if (word == "BR") return d.CodeBreakpoint();
    if (word == "BRLA") return d.LineBreakpoint();
    if (word == "STEP") return d.Step(Stepping::kInto);
    if (word == "STEPOVER") return d.Step(Stepping::kOver);
    if (word == "STEPOUT") return d.Step(Stepping::kOut);
    if (word == "BREAK") {
        // BREAK only raises the flag; StopReason reports "break" at the next position and clears
        // it.
        breakRequested = true;
        return d.Ok();
    }
    if (word == "TRAP") return d.Trap();
    if (word == "BRL") return d.FileLineBreakpoint();
    if (word == "FRAMES") return d.FrameCount();
    if (word == "FRAME") return d.FrameAt();
    if (word == "VARC") return d.VariableCount();
    if (word == "VARI") return d.VariableAt();
    if (word == "VAR") return d.Variable();
    if (word == "SETVAR") return d.SetVariable();
    if (word == "DB") return d.Display<uint8_t>("VAL8");
    if (word == "DH") return d.Display<uint16_t>("VAL16");
    if (word == "DW") return d.Display<uint32_t>("VAL32");
    if (word == "DL") return d.Display<uint64_t>("VAL64");
    if (word == "SB") return d.Store<uint8_t>("VAL8");
    if (word == "SH") return d.Store<uint16_t>("VAL16");
    if (word == "SW") return d.Store<uint32_t>("VAL32");
    if (word == "SL") return d.Store<uint64_t>("VAL64");
    if (word == "SF") return d.StoreDouble();
    if (word == "SC") return d.StoreCurrency();
    if (word == "SS") return d.StoreString();
    if (word == "SLW") return d.StoreObject();
    if (word == "DS") return d.DisplayString();
    if (word == "DCFS") return d.DisplayCString();
    if (word == "DV") return d.DisplayVariant();
    if (word == "DO") return d.DisplayObject();
    if (word == "DDSG") return d.DisplaySegments();
    if (word == "DMVI") return d.DisplayModuleInteger();
    if (word == "OWLS") return d.ObjectCount();
    if (word == "OWLR") return d.ObjectAt();
    if (word == "AWLS") return d.ListCount();
    if (word == "AWLR") return d.ListAt();
    if (word == "DABB") return d.DictionaryValue();
    if (word == "DPVB") return d.FieldBoolean();
    if (word == "DPVH") return d.FieldNumber<int16_t>("VALPVH");
    if (word == "DPVI") return d.FieldNumber<int32_t>("VALPVI");
    if (word == "DPVL") return d.FieldNumber<int64_t>("VALPVL");
    if (word == "DPVF") return d.FieldNumber<float>("VALPVF");
    if (word == "DPVD") return d.FieldNumber<double>("VALPVD");
    if (word == "DPVO") return d.FieldObject(false);
    if (word == "DPVV") return d.FieldObject(true);
    if (word == "DPVS") return d.FieldString();
    if (word == "DPVCS") return d.FieldInlineCString();
    if (word == "DPVWS") return d.FieldText("VALWS", 1);
    if (word == "DPVPS") return d.FieldText("VALPS", 2);
    if (word == "DPVCFS") return d.FieldText("VALCFS", 0);
    if (word.empty()) return d.Error("empty line");
    // The unknown word is echoed escaped and cut to 32 bytes.
    d.Error("unknown command " + EscapeText(word.substr(0, 32)));
}

void Commands::Send(std::string_view message) {
    // A tool that stops reading must not make the program's memory grow
    // without end: past the bound, whole lines are dropped and counted, and
    // once the tool has read the outbox down, one LOST line says how many.
    SendLostNotice();
    // While a loss has not yet been reported, every new line is dropped as well, which keeps the
    // lines in order. The +1 is for the carriage return that ends each line.
    if (lost_ || outbox_.size() + message.size() + 1 > kOutboxLimit) {
        ++lost_;
        return;
    }
    outbox_.append(message);
    outbox_.push_back('\r');
}

void Commands::SendLostNotice() {
    // The notice waits until the outbox is below half the bound, so output does not flip between
    // dropping and sending at the edge. Worked: after three dropped lines, the next Send at that
    // level queues "LOST 3".
    if (lost_ && outbox_.size() < kOutboxLimit / 2) {
        outbox_ += "LOST " + std::to_string(lost_) + "\r";
        lost_ = 0;
    }
}

const char *Commands::StopReason(const Position &at) {
    // A requested break wins over everything and is consumed.
    if (breakRequested) {
        breakRequested = false;
        return "break";
    }
    if (at.known) {
        if (!codeBreakpoints_.empty()) {
            // An exact offset hit stops first. Otherwise, at a position with no line, the start of
            // the code symbol holding it is checked, so a breakpoint on a symbol's start stops
            // anywhere within it that has no line.
            if (codeBreakpoints_.count(at.offset)) return "breakpoint";
            int32_t delta = 0;
            if (at.line == 0 && LookupCodeSymbol(gProcess.imageCode + at.offset, nullptr, &delta) &&
                codeBreakpoints_.count(at.offset - uint32_t(delta)))
                return "breakpoint";
        }
        // A line-table flag applies only to a line inside the table.
        if (at.line >= 0 && at.line < kLineTableSize && !lineBreakpoints_.empty() && lineBreakpoints_[size_t(at.line)])
            return "line";
        if (at.line > 0 && !fileLineBreakpoints_.empty() &&
            fileLineBreakpoints_.count({FileOfOffset(at.offset - 1), at.line}))
            return "breakpoint";
    }
    // Stepping is checked after all breakpoints, and also for positions that are not known.
    switch (stepping) {
    case Stepping::kNone: return nullptr;
    case Stepping::kInto: return "step";
    // Over stops on the stepping thread at a frame value at or above the one Step recorded; Out
    // needs a strictly greater one.
    case Stepping::kOver: return at.thread == stepThread_ && at.frame >= stepFrame_ ? "step" : nullptr;
    case Stepping::kOut: return at.thread == stepThread_ && at.frame > stepFrame_ ? "step" : nullptr;
    }
    return nullptr;
}

void Commands::Reset() {
    // Returns every flag, breakpoint set, stepping record and queued line to its initial state,
    // along with the count of lost lines.
    held = quitRequested = breakRequested = trapExceptions = trapEnd = false;
    frames.clear();
    fileLineBreakpoints_.clear();
    stepping = Stepping::kNone;
    stoppedAt = Position();
    outbox_.clear();
    lost_ = 0;
    codeBreakpoints_.clear();
    lineBreakpoints_.clear();
    watched_.clear();
    stepFrame_ = 0;
    stepThread_ = nullptr;
}

// True once for each id DisplayObject recorded, since the id is removed.
bool Commands::TakeWatched(uint32_t id) { return watched_.erase(id) != 0; }

std::string EscapeText(std::string_view bytes) {
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        // A backslash is doubled so UnescapeText can tell it from an escape.
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(char(c));
            ++i;
        } else if (size_t len = c >= 0x80 ? Utf8SequenceLength(p + i, n - i) : 0) {
            out.append(reinterpret_cast<const char *>(p + i), len);
            i += len;
        } else {
            char hex[8];
            // Worked: a newline becomes "\x0A" and a lone 0xFF byte becomes "\xFF".
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            out += hex;
            ++i;
        }
    }
    return out;
}

std::string UnescapeText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash at the very end is kept as itself.
        if (c != '\\' || i + 1 >= text.size()) {
            out.push_back(c);
            continue;
        }
        char e = text[++i];
        auto hexValue = [](char h) {
            return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        };
        if (e == 'r') out.push_back('\r');
        else if (e == 'n') out.push_back('\n');
        else if (e == 't') out.push_back('\t');
        else if (e == 'x' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else out.push_back(e);  // "\\" and anything else: the character itself
    }
    return out;
}

}  // namespace vexa::debugger
