// Remote debugger lines fed to the command dispatcher in process: every
// command word with arguments that are well formed or not, addresses that
// are readable or not, ids of live objects or not, and raw bytes.  Each
// line but QUIT must get exactly one answer, one CR-ended line of
// well-formed UTF-8 starting with OK, ERR or a reply tag; writes must land
// only where they were aimed; and nothing may be reported.
#include <cstring>
#include <string>

#include "debugger/debugger_commands.h"
#include "fuzz.h"
#include "object/objects.h"
#include "process/state.h"
#include "strings/string_records.h"
#include "vexa.h"

namespace fuzz {

namespace {

// Words for Line to pick: among them are "run", "DBX", an empty word and the reply tag "VAL32", so
// some lines begin with a word in the wrong case, an unknown word, nothing, or a tag.
const char *const kWords[] = {
    "RUN", "BR", "BRLA", "STEP", "STEPOVER", "STEPOUT", "BREAK", "DB", "DH", "DW", "DL", "DS", "DCFS", "DO", "DV",
    "DDSG", "SB", "SH", "SW", "SL", "SLW", "SF", "SS", "SC", "OWLS", "OWLR", "DABB", "AWLS", "AWLR", "DPVB", "DPVH",
    "DPVI", "DPVL", "DPVF", "DPVD", "DPVO", "DPVV", "DPVS", "DPVCS", "DPVWS", "DPVPS", "DPVCFS", "DMVI", "TRAP",
    "QUIT", "run", "DBX", "", "VAL32"};
// Besides OK and ERR, these are the only first words that KnownStart accepts in an answer.
const char *const kReplyTags[] = {"VAL8", "VAL16", "VAL32", "VAL64", "VALCS", "VALCFS", "VALDS", "VALPS", "VALWS",
                                  "VALAD", "VALS", "VALO", "VALV", "VALOC", "VALABB", "VALSS", "VALPVB", "VALPVH",
                                  "VALMVI", "VALPVI", "VALPVL", "VALPVF", "VALPVD", "VALPVO", "VALPVV", "VALPVS"};
// Some of these arguments sit at or just past 32- and 64-bit limits, some have no digits, and
// others are floats, non-ASCII bytes, two tokens or plain words; Line also appends one as a
// surplus argument.
const char *const kOddNumbers[] = {"0", "-1", "0x", "&h", "&hFFFFFFFF", "0xFFFFFFFFFFFFFFFF", "18446744073709551616",
                                   "4294967296", "2147483648", "-2147483649", "1e308", "nan", "inf", "-0", "0x7fffffff",
                                   "65535", "65536", "\xC3\xA9", "1 2", "  ", "thread", "socket", "serial", "Work"};

// What the commands may read and write.  Writes aim only at `scalars`
// (numbers), `stringSlot` (SS) and `objectSlot` (SLW), so a fuzz input can
// never corrupt the driver; reads go anywhere.
struct Sandbox {
    // This is a canary before scalars, with another after it; Run checks both after every line, so
    // a store that runs past the array is caught.
    uint32_t before = 0xC0FFEE01;
    // Store commands aim inside this array, and Setup also makes it the image data.
    alignas(8) unsigned char scalars[64] = {};
    uint32_t after = 0xC0FFEE02;
    VexaString *stringSlot = nullptr;
    VexaObject *objectSlot = nullptr;
    char text[16] = "sandbox text";
};
Sandbox gBox;
// Setup makes this array the image code, so reads near it stay inside or just past known code.
uint8_t gCode[256];
VexaObject *gDictionary;

// The value is cast to unsigned before printing, so only its low bits are kept; for example,
// 0x1234 gives "0x1234" or "&h1234".
std::string Hex(Rng &rng, uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, rng.OneIn(2) ? "0x%X" : "&h%X", unsigned(value));
    return text;
}

// Four forms are equally likely: an odd string, a decimal below limit, a hex value from
// rng.Next(), or a negative decimal under 1000.
std::string Number(Rng &rng, uint64_t limit) {
    switch (rng.Below(4)) {
    case 0: return rng.Pick(kOddNumbers);
    case 1: return std::to_string(rng.Below(uint32_t(limit)));
    case 2: return "0x" + [&] { char t[24]; std::snprintf(t, sizeof t, "%X", unsigned(rng.Next())); return std::string(t); }();
    default: return "-" + std::to_string(rng.Below(1000));
    }
}

// An address to read: inside the sandbox, the code, the stack, a live
// object, or somewhere no page may be.
std::string ReadAddress(Rng &rng) {
    // These addresses are up to 8 bytes past the sandbox, up to 44 past gCode's 256 bytes, just
    // below this array on the stack, inside the dictionary, below 0x20000, in the last 16 bytes
    // under 0xFFFFFFFF, or anywhere.
    uintptr_t choices[] = {reinterpret_cast<uintptr_t>(&gBox) + rng.Below(sizeof gBox + 8),
                           reinterpret_cast<uintptr_t>(gCode) + rng.Below(300),
                           reinterpret_cast<uintptr_t>(&choices) - rng.Below(64),
                           reinterpret_cast<uintptr_t>(gDictionary) + rng.Below(80),
                           rng.Below(0x20000),
                           0xFFFFFFFFu - rng.Below(16),
                           uintptr_t(rng.Next())};
    return Hex(rng, rng.Pick(choices));
}

// A quarter of the time this is an arbitrary number; otherwise it is the id of one of three
// objects, or 0 when the pointer picked is null.
std::string ObjectId(Rng &rng) {
    if (rng.OneIn(4)) return Number(rng, 0xFFFFFFFFu);
    VexaObject *live[] = {gDictionary, gBox.objectSlot, vexa::LiveObjects()};
    VexaObject *o = rng.Pick(live);
    return Hex(rng, o ? vexa::DebugObjectId(o) : 0);
}

// One line in 16 is up to 39 random bytes with no command word at all.
std::string Line(Rng &rng) {
    if (rng.OneIn(16)) {
        std::string raw;
        for (uint32_t n = rng.Below(40); n; --n) raw.push_back(char(rng.Byte()));
        return raw;
    }
    std::string word = rng.Pick(kWords);
    std::string line = word;
    auto add = [&](const std::string &arg) { line += " " + arg; };
    uintptr_t scalars = reinterpret_cast<uintptr_t>(gBox.scalars);
    if (word == "SB" || word == "SH" || word == "SW" || word == "SL" || word == "SF" || word == "SC") {
        // SF and SC fall through to 8 bytes; the offset keeps the whole store inside scalars, e.g.
        // SW draws Below(61), so its last store ends at byte 64.
        size_t size = word == "SB" ? 1 : word == "SH" ? 2 : word == "SW" ? 4 : 8;
        add(rng.OneIn(8) ? Hex(rng, rng.Below(0x10000)) : Hex(rng, scalars + rng.Below(uint32_t(sizeof gBox.scalars - size + 1))));
        if (word == "SF" || word == "SC")
            add(rng.OneIn(3) ? std::string(rng.Pick(kOddNumbers)) : std::to_string(double(int64_t(rng.Next())) / 1e6));
        else add(Number(rng, 1ull << 32));
    } else if (word == "SS") {
        // The text is appended raw, even when empty; about a quarter of its bytes are backslashes
        // and the rest are 0x20 or above.
        add(Hex(rng, reinterpret_cast<uintptr_t>(&gBox.stringSlot)));
        std::string text;
        for (uint32_t n = rng.Below(20); n; --n) text.push_back(rng.OneIn(4) ? '\\' : char(rng.Range(0x20, 0xFF)));
        line += " " + text;
    } else if (word == "SLW") {
        add(Hex(rng, reinterpret_cast<uintptr_t>(&gBox.objectSlot)));
        // "0" here leaves the slot without the dictionary, which matters for the reference check
        // at the end of Run.
        add(rng.OneIn(3) ? "0" : ObjectId(rng));
    } else if (word.rfind("DPV", 0) == 0 || word == "DO" || word == "DABB") {
        add(ObjectId(rng));
        if (word != "DO") add(Number(rng, 80));
    } else if (word.size() == 2 && word[0] == 'D') {  // DB DH DW DL DS DV
        add(ReadAddress(rng));
    } else if (word == "DCFS") {
        add(ReadAddress(rng));
    } else if (word == "AWLS" || word == "AWLR" || word == "OWLR" || word == "BR" || word == "BRLA" ||
               word == "DMVI" || word == "TRAP") {
        // This adds zero to two numbers below 300.
        for (uint32_t n = rng.Below(3); n; --n) add(Number(rng, 300));
    }
    if (rng.OneIn(10)) add(rng.Pick(kOddNumbers));  // one argument too many, now and then
    return line;
}

// Each lead byte sets the sequence length (C0, C1 and F5 up are refused), and each following byte
// must match 10xxxxxx; for example, "\xC3\xA9" passes as one 2-byte character.
bool WellFormedUtf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = uint8_t(s[i]);
        size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

bool KnownStart(const std::string &answer) {
    // With no space in the answer, the whole answer is the word.
    std::string word = answer.substr(0, answer.find(' '));
    if (word == "OK" || word == "ERR") return true;
    for (const char *tag : kReplyTags)
        if (word == tag) return true;
    return false;
}

void Setup() {
    // This runs once per process, so gDictionary and the image pointers persist across inputs.
    static bool done;
    if (done) return;
    done = true;
    vexa::gProcess.imageCode = gCode;
    vexa::gProcess.imageCodeLength = sizeof gCode;
    vexa::gProcess.imageData = gBox.scalars;
    vexa::gProcess.imageDataLength = sizeof gBox.scalars;
    RuntimeInitExternalClasses();
    VexaString *name = StringFromCString("Dictionary");
    gDictionary = RuntimeNewObject(RuntimeLookupClass(name));
    RuntimeUnlockString(name);
    // The dictionary gets one entry, key 1, with a string variant built from null; both variants
    // are released once the setter has them.
    VexaObject *key = Int32ToVariant(1), *value = StringToVariant(nullptr);
    dictionaryValueSetter(gDictionary, key, value);
    RuntimeUnlockObject(key);
    RuntimeUnlockObject(value);
}

void Run(Rng &rng) {
    Setup();
    vexa::debugger::Commands commands;
    std::string input;
    // These are taken before any line, so that later SLW stores into the slot can be accounted
    // for.
    int32_t dictionaryRefs = gDictionary->refCount;
    bool slotHoldsDictionary = gBox.objectSlot == gDictionary;
    for (uint32_t n = 1 + rng.Below(8); n; --n) {
        std::string line = Line(rng);
        // input gathers every line so far, so a failure reports the whole session that led to it.
        input += line + "\n";
        SetCurrentInput(input);
        // The outbox and quit flag are cleared per line, so each check sees only this line's
        // effect.
        commands.Outbox().clear();
        commands.quitRequested = false;
        commands.held = rng.OneIn(3);
        commands.HandleLine(line);
        const std::string &out = commands.Outbox();
        if (commands.quitRequested) {  // "QUIT" with or without arguments
            FUZZ_CHECK(out.empty() && line.rfind("QUIT", 0) == 0, "only QUIT quits, unanswered");
            continue;
        }
        // Since the first CR is at the last byte, the answer is exactly one CR-ended line.
        FUZZ_CHECK(!out.empty() && out.find('\r') == out.size() - 1, "one CR-ended answer: " + out);
        std::string answer = out.substr(0, out.size() - 1);
        FUZZ_CHECK(answer.find('\n') == std::string::npos, "no line feed inside an answer");
        FUZZ_CHECK(WellFormedUtf8(answer), "answers are UTF-8: " + answer);
        FUZZ_CHECK(KnownStart(answer), "answers start with OK, ERR or a reply tag: " + answer);
        FUZZ_CHECK(gBox.before == 0xC0FFEE01 && gBox.after == 0xC0FFEE02, "writes stay where they were aimed");
    }
    // The dictionary's count moves only with the object slot's reference.
    int32_t expected = dictionaryRefs + (gBox.objectSlot == gDictionary) - slotHoldsDictionary;
    // For example, with 3 references at the start, a slot that was empty then and holds the
    // dictionary now gives 3 + 1 - 0 = 4.
    FUZZ_CHECK(gDictionary->refCount == expected, "references are balanced");
    FUZZ_CHECK(TakeReport().empty(), "the dispatcher reports nothing");
}

}  // namespace

// This registers Run under the name "debugger".
const Target kDebuggerTarget{"debugger", Run};

}  // namespace fuzz
