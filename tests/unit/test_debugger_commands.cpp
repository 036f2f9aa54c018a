// The remote debugger's command dispatcher, fed lines in process: what it
// answers to malformed lines, guarded reads and writes of memory, values
// and objects, and where hooks stop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debugger/debugger_commands.h"
#include "object/objects.h"
#include "object_test_support.h"
#include "process/state.h"
#include "strings/string_records.h"

namespace {

using vexa::debugger::Commands;
using vexa::debugger::EscapeText;
using vexa::debugger::Position;
using vexa::debugger::Stepping;
using vexa::debugger::UnescapeText;
using vexa_test::ClassNamed;
using vexa_test::ObjectRef;

// Formats an address in the eight-digit hex form that these tests give address arguments in.
std::string Hex(const void *p) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// Commands name objects by DebugObjectId rather than by address, in the same eight-digit form.
std::string Id(VexaObject *o) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(vexa::DebugObjectId(o)));
    return text;
}

class DebuggerCommands : public testing::Test {
protected:
    // The one answer to `line` (every command but QUIT answers exactly once).
    std::string Ask(const std::string &line) {
        // The outbox is cleared before and after, so text left from an earlier line is never
        // counted. The first CR must be the last character, which proves there was exactly one
        // answer; it is returned without the CR.
        c.Outbox().clear();
        c.HandleLine(line);
        std::string out = c.Outbox();
        c.Outbox().clear();
        EXPECT_FALSE(out.empty()) << line;
        EXPECT_EQ(out.find('\r'), out.size() - 1) << "one CR-ended answer to " << line;
        return out.empty() ? out : out.substr(0, out.size() - 1);
    }
    Commands c;
};

struct Refusal {
    const char *line, *answer;
};

TEST_F(DebuggerCommands, MalformedLinesGetAnErrorAnswer) {
    // Argument counts are checked before any number is parsed, then malformed numbers, then
    // guarded reads and writes, which name the unreadable address in eight hex digits. An unknown
    // command name is echoed with its control and non-UTF-8 bytes escaped.
    const Refusal cases[] = {
        {"", "ERR empty line"},
        {"DB", "ERR wants 1 argument"},
        {"DB 1 2", "ERR wants 1 argument"},
        {"DB zz", "ERR bad address"},
        {"DB 0x", "ERR bad address"},
        {"DB -4", "ERR bad address"},
        {"DW 99999999999999999999999", "ERR bad address"},
        {"DB 0", "ERR cannot read 0x00000000"},
        {"DL 0xFFFFFFFC", "ERR cannot read 0xFFFFFFFC"},
        {"SB 0", "ERR wants 2 arguments"},
        {"SW 0 x", "ERR bad value"},
        {"SF 0 1.5e", "ERR bad value"},
        {"SS", "ERR bad address"},
        {"SS 0 text", "ERR cannot write 0x00000000"},
        {"SLW 0 0x12345", "ERR no such object"},
        {"DS 0x10", "ERR cannot read 0x00000010"},
        {"DCFS 0", "ERR cannot read 0x00000000"},
        {"DV 0", "ERR cannot read 0x00000000"},
        {"DO 0", "ERR no such object"},
        {"DO 0x100000000", "ERR bad object id"},
        {"DPVI 0 0", "ERR no such object"},
        {"DABB 0 0", "ERR no such dictionary"},
        {"OWLR 2147483647", "ERR no object at that index"},
        {"OWLR -1", "ERR no object at that index"},
        {"AWLS printer", "ERR kinds are thread, socket and serial"},
        {"AWLS serial 1", "ERR wants 1 argument"},
        {"BR", "ERR wants a code offset or symbol, and 0 or 1"},
        {"BR 0 2", "ERR the flag is 0 or 1"},
        {"BR NoSuchRoutine", "ERR no such symbol"},
        {"BRLA 65536", "ERR line index outside the table"},
        {"BRLA -1", "ERR line index outside the table"},
        {"BRLA 1 yes", "ERR the flag is 0 or 1"},
        {"TRAP 2", "ERR the flag is 0, 1 or all"},
        {"STEP", "ERR not in a break"},
        {"STEPOVER", "ERR not in a break"},
        {"DMVI 2147483647", "ERR offset outside the data"},
        {"run", "ERR unknown command run"},
        {"\x01\xFF\\ 1", "ERR unknown command \\x01\\xFF\\\\"},
    };
    for (const Refusal &r : cases) EXPECT_EQ(Ask(r.line), r.answer) << "line: " << r.line;
}

TEST_F(DebuggerCommands, ValuesOfEachWidthAreWrittenAndReadBack) {
    // Aligned to 8, so 16-, 32- and 64-bit accesses land on natural boundaries; all sixteen bytes
    // start at zero.
    alignas(8) unsigned char buffer[16] = {};
    const std::string at = Hex(buffer);
    // Each set answers with the value read back, unsigned: -1 written as 32 bits reads 4294967295.
    EXPECT_EQ(Ask("SW " + at + " -1"), "VAL32 4294967295");
    EXPECT_EQ(Ask("DB " + at), "VAL8 255");
    // SH writes only two bytes, so on a little-endian host the word reads 0xFFFF1234 = 4294901760
    // + 4660 = 4294906420.
    EXPECT_EQ(Ask("SH " + at + " 0x1234"), "VAL16 4660");
    EXPECT_EQ(Ask("DW " + at), "VAL32 4294906420");
    // Byte values run from -128 to 255: -128 is stored as 0x80 and read back as 128, while 256 and
    // -129 are refused, as is 65536 for a half word.
    EXPECT_EQ(Ask("SB " + at + " -128"), "VAL8 128");
    EXPECT_EQ(Ask("SB " + at + " 256"), "ERR bad value");
    EXPECT_EQ(Ask("SB " + at + " -129"), "ERR bad value");
    EXPECT_EQ(Ask("SH " + at + " 65536"), "ERR bad value");
    EXPECT_EQ(Ask("SL " + at + " -1"), "VAL64 18446744073709551615");
    EXPECT_EQ(Ask("SF " + at + " 1.5"), "VALDS 1.5");
    // 1.5 as a double has the bits 0x3FF8000000000000, which is 4609434218613702656 read as a
    // 64-bit integer.
    EXPECT_EQ(Ask("DL " + at), "VAL64 4609434218613702656");  // the bits of 1.5
    // SC scales by 10000, so 1.25 is stored as the integer 12500; 1e300 does not fit and is
    // refused.
    EXPECT_EQ(Ask("SC " + at + " 1.25"), "VAL64 12500");
    EXPECT_EQ(Ask("SC " + at + " 1e300"), "ERR bad value");
    // "&h" is accepted as a hex prefix in place of "0x".
    EXPECT_EQ(Ask("SW &h" + at.substr(2) + " 7"), "VAL32 7");
    // Text the program cannot change is refused, not written.
    static const char constant[] = "read only";
    // 114 is 'r', the first byte; the write is refused and the answer names the address.
    EXPECT_EQ(Ask("DB " + Hex(constant)), "VAL8 114");
    EXPECT_EQ(Ask("SB " + Hex(constant) + " 1"), "ERR cannot write " + Hex(constant));
}

TEST_F(DebuggerCommands, StringsOfEachKind) {
    VexaString *slot = nullptr;
    // A nil string slot answers with length 0 and empty text.
    EXPECT_EQ(Ask("DS " + Hex(&slot)), "VALS 0 0x08000100 ");
    const uint16_t units[] = {'h', 0xE9, 0xD83D, 0xDE00};
    slot = vexa::StringCreateWide(units, 4);
    // Four UTF-16 units (h, é and a surrogate pair) come back as their UTF-8 bytes, with a count
    // of 8.
    EXPECT_EQ(Ask("DS " + Hex(&slot)), "VALS 8 0x00000100 h\xC3\xA9\xF0\x9F\x98\x80");
    VexaString *before = slot;
    // The extra lock keeps the old string alive after SS drops the slot's reference, so its count
    // can still be read.
    RuntimeLockString(before);
    // The argument is unescaped before writing: "two", CR, "lines", space, backslash, space and
    // "A" make 13 bytes. The answer escapes the CR again as \x0D and the backslash as \\.
    EXPECT_EQ(Ask("SS " + Hex(&slot) + " two\\rlines \\\\ \\x41"), "VALSS 13 0x08000100 two\\x0Dlines \\\\ A");
    EXPECT_EQ(before->refCount, 1) << "the slot's reference to the old string is released";
    RuntimeUnlockString(before);
    // Releases the new string that SS stored in the slot.
    RuntimeUnlockString(slot);
    const char text[] = "C text\n";
    // A C string is read up to its zero byte, with the newline escaped.
    EXPECT_EQ(Ask("DCFS " + Hex(text)), "VALCFS C text\\x0A");
}

TEST_F(DebuggerCommands, ObjectsTheirFieldsAndReferenceSlots) {
    ObjectRef a(RuntimeNewObject(ClassNamed("Dictionary")));
    ObjectRef b(RuntimeNewObject(ClassNamed("Dictionary")));
    // The object size comes straight from the class definition, to check DO and the bounds of
    // DPVI.
    uint32_t size = static_cast<VexaClassDefinition *>(static_cast<VexaObject *>(a)->classDefinition)->objectSize;
    // DO answers with the id, the reference count, the size and the class name.
    EXPECT_EQ(Ask("DO " + Id(a)), "VALO " + Id(a) + " 1 " + std::to_string(size) + " Dictionary");
    EXPECT_EQ(Ask("DPVI " + Id(a) + " 12"), "VALPVI 1") << "the header's reference count";
    // The last four bytes are readable. A four-byte read starting three bytes from the end would
    // pass the end, so it is refused.
    EXPECT_EQ(Ask("DPVI " + Id(a) + " " + std::to_string(size - 4)).substr(0, 7), "VALPVI ");
    EXPECT_EQ(Ask("DPVI " + Id(a) + " " + std::to_string(size - 3)), "ERR offset outside the object");
    // DPVO reads the field at offset 16 as an object reference and answers with its id, count and
    // class, or nil.
    EXPECT_EQ(Ask("DPVO " + Id(a) + " 16"), "VALPVO " + Id(b) + " 1 Dictionary") << "the newer neighbour";
    EXPECT_EQ(Ask("DPVO " + Id(b) + " 16"), "VALPVO nil") << "the head of the list has no predecessor";
    // A new Dictionary has no entry at index 0.
    EXPECT_EQ(Ask("DABB " + Id(a) + " 0"), "ERR no entry at that index");

    VexaObject *slot = a;
    // The slot takes a reference of its own, so a's count is 2 until SLW replaces it.
    RuntimeLockObject(slot);
    EXPECT_EQ(Ask("DV " + Hex(&slot)).substr(0, 7), "VALV 9 ");
    // SLW stores b with a new reference (count 2) and releases the slot's reference to a, bringing
    // a back to 1. Writing 0 then stores nil and releases b.
    EXPECT_EQ(Ask("SLW " + Hex(&slot) + " " + Id(b)), "VALO " + Id(b) + " 2 Dictionary");
    EXPECT_EQ(a.refs(), 1);
    EXPECT_EQ(Ask("SLW " + Hex(&slot) + " 0"), "VALO nil");
    EXPECT_EQ(b.refs(), 1);
    VexaObject *notAnObject = reinterpret_cast<VexaObject *>(&size);
    // A slot pointing at something that is not a live object is refused before any count changes.
    EXPECT_EQ(Ask("SLW " + Hex(&notAnObject) + " " + Id(a)), "ERR the slot holds no object");
    EXPECT_EQ(a.refs(), 1);
    EXPECT_EQ(Ask("DV " + Hex(&notAnObject)), "ERR the slot holds no live object");

    // A String command on a slot that holds an object is refused, and the
    // object is left as it was.
    VexaObject *objectSlot = a;
    EXPECT_EQ(Ask("DS " + Hex(&objectSlot)), "ERR the slot holds no string");
    EXPECT_EQ(Ask("SS " + Hex(&objectSlot) + " text"), "ERR the slot holds no string");
    // objectSlot holds no reference of its own; the refused commands change neither it nor a's
    // count.
    EXPECT_EQ(objectSlot, static_cast<VexaObject *>(a));
    EXPECT_EQ(a.refs(), 1);
    EXPECT_EQ(Ask("DPVS " + Id(a) + " 16"), "ERR the field holds no string") << "a field that links an object";

    // OWLS gives the number of live objects, and OWLR takes an index from 0, the newest, to that
    // count minus one.
    std::string count = Ask("OWLS");
    ASSERT_EQ(count.substr(0, 6), "VALOC ");
    EXPECT_EQ(Ask("OWLR 0"), "VALO 0 " + Id(b) + " 1 Dictionary") << "the newest object first";
    EXPECT_EQ(Ask("OWLR " + count.substr(6)), "ERR no object at that index");
    // AWLS takes a kind and answers with a count as well.
    EXPECT_EQ(Ask("AWLS serial").substr(0, 6), "VALOC ");
}

TEST_F(DebuggerCommands, HooksStopAtBreakpointsAndSteps) {
    // The process image is pointed at a 64-byte buffer, so code offsets have a known bound, and is
    // restored at the end; the buffer is static so it outlives every command that reads it.
    static uint8_t code[64];
    const uint8_t *savedCode = vexa::gProcess.imageCode;
    uint32_t savedLength = vexa::gProcess.imageCodeLength;
    vexa::gProcess.imageCode = code;
    vexa::gProcess.imageCodeLength = sizeof code;

    Position at;
    at.known = true;
    at.offset = 0x20;
    at.line = 5;
    at.frame = 1000;
    EXPECT_EQ(c.StopReason(at), nullptr);
    // 0x40 is 64, one past the last offset of the code.
    EXPECT_EQ(Ask("BR 0x40"), "ERR offset outside the code");
    EXPECT_EQ(Ask("BR 0x20"), "OK 0x00000020");
    EXPECT_STREQ(c.StopReason(at), "breakpoint");
    // Decimal 32 is the same offset as 0x20, and flag 0 clears the breakpoint.
    EXPECT_EQ(Ask("BR 32 0"), "OK 0x00000020");
    EXPECT_EQ(c.StopReason(at), nullptr);
    // A line breakpoint by line-table index; flag 0 clears it again.
    EXPECT_EQ(Ask("BRLA 5"), "OK");
    EXPECT_STREQ(c.StopReason(at), "line");
    EXPECT_EQ(Ask("BRLA 5 0"), "OK");
    // BREAK is a one-time request: the next StopReason takes it and clears it.
    EXPECT_EQ(Ask("BREAK"), "OK");
    EXPECT_STREQ(c.StopReason(at), "break");
    EXPECT_EQ(c.StopReason(at), nullptr) << "a break request is taken once";

    // The stack grows down: a deeper call has a lower frame.
    struct StepCase {
        const char *command;
        uintptr_t frame;
        bool stops;
    };
    // Frames compare as stack depth. STEP stops at any frame. STEPOVER stops only at the same or a
    // shallower frame (1000 or 1100). STEPOUT stops only at a shallower one (1100).
    const StepCase steps[] = {
        {"STEP", 900, true},     {"STEP", 1100, true},
        {"STEPOVER", 900, false}, {"STEPOVER", 1000, true}, {"STEPOVER", 1100, true},
        {"STEPOUT", 1000, false}, {"STEPOUT", 1100, true},
    };
    for (const StepCase &s : steps) {
        // held and stoppedAt stand for the program being stopped at `at`; each command answers OK
        // and releases the hold.
        c.held = true;
        c.stoppedAt = at;
        EXPECT_EQ(Ask(s.command), "OK");
        EXPECT_FALSE(c.held);
        Position next = at;
        next.frame = s.frame;
        EXPECT_EQ(c.StopReason(next) != nullptr, s.stops) << s.command << " to frame " << s.frame;
    }
    c.held = true;
    // RUN releases the hold and cancels any pending step.
    EXPECT_EQ(Ask("RUN"), "OK");
    EXPECT_FALSE(c.held);
    EXPECT_EQ(c.StopReason(at), nullptr) << "RUN ends the stepping";

    vexa::gProcess.imageCode = savedCode;
    vexa::gProcess.imageCodeLength = savedLength;
}

TEST(DebuggerText, AnswersCarryOnlyWellFormedUtf8) {
    struct Case {
        std::string bytes, escaped;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {"\r\n\t", "\\x0D\\x0A\\x09"},
        {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"},
        {"\xF7\xAC\x87", "\\xF7\\xAC\\x87"},          // no leading byte above F4
        {"\xC0\xAF", "\\xC0\\xAF"},                   // overlong
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},          // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\xE6\x97", "\\xE6\\x97"},                   // cut short
    };
    for (const Case &k : cases) {
        // EscapeText passes well-formed UTF-8 through and doubles a backslash. Every other byte,
        // control or part of an ill-formed sequence, becomes \xHH, and UnescapeText restores the
        // exact bytes.
        EXPECT_EQ(EscapeText(k.bytes), k.escaped);
        EXPECT_EQ(UnescapeText(EscapeText(k.bytes)), k.bytes);
    }
    // An escape without two hex digits loses its backslash and keeps the rest as text, and a
    // trailing backslash stays.
    EXPECT_EQ(UnescapeText("\\x4"), "x4");
    EXPECT_EQ(UnescapeText("end\\"), "end\\");
}

}  // namespace
