// Mass-property strings: records "name value" for a class with a property
// of each value type (and read-only, unknown-typed and duplicate names),
// damaged or not.  Only the three reports the setter gives for a record it
// cannot apply may appear; string values arrive with one reference.
#include <cstring>
#include <string>

#include "fuzz.h"
#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "strings/string_records.h"

namespace fuzz {

namespace {

// Counts setter calls for one input; Run resets it to zero before RuntimeMassPropertySetter and
// compares it with the data size afterwards.
int gCalls = 0;
void SetInt(VexaObject *, uint32_t, int32_t) { ++gCalls; }
void SetDouble(VexaObject *, uint32_t, double) { ++gCalls; }
void SetSingle(VexaObject *, uint32_t, float) { ++gCalls; }
// A null string is accepted, but any string handed to the setter must hold exactly one reference
// and be UTF-8.
void SetString(VexaObject *, uint32_t, VexaString *s) {
    ++gCalls;
    FUZZ_CHECK(!s || (s->refCount == 1 && s->encoding == VEXA_ENC_UTF8), "a string value comes with one reference");
}

// One property of the test class; size is how many value bytes Run writes after the name and the
// space.
struct Row {
    const char *name, *signature;
    void *setter;
    int size;  // bytes of the value, -1 for a string
};
// "Dup" and "DUP" differ only in case and only the second has a setter; "Odd" and "Empty" carry
// signatures unlike the others, and "Fixed" has a null setter.
const Row kRows[] = {
    {"Flag", "b", reinterpret_cast<void *>(&SetInt), 1},      {"Tint", "c", reinterpret_cast<void *>(&SetInt), 3},
    {"Ratio", "d", reinterpret_cast<void *>(&SetDouble), 8},  {"Scale", "f4", reinterpret_cast<void *>(&SetSingle), 4},
    {"Count", "i4", reinterpret_cast<void *>(&SetInt), 4},    {"Title", "s", reinterpret_cast<void *>(&SetString), -1},
    {"Fixed", "i4", nullptr, 4},                              {"Odd", "u4", reinterpret_cast<void *>(&SetInt), 4},
    {"Dup", "i4", nullptr, 4},                                {"DUP", "i4", reinterpret_cast<void *>(&SetInt), 4},
    {"Empty", "", reinterpret_cast<void *>(&SetInt), 4},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

// The class and object are built once, on the first call, and shared by every input; property k
// gets field offset k.
VexaObject *TheObject() {
    static VexaObject *object = [] {
        VexaClassDefinition *cls = RuntimeNewClass(nullptr, 0, 0, 0, 0, kRowCount);
        cls->name = StringFromCString("FuzzMassTarget");
        cls->objectSize = 24;
        for (int k = 0; k < kRowCount; ++k) {
            VexaPropertyEntry &p = cls->properties[k];
            p.name = StringFromCString(kRows[k].name);
            p.signature = StringFromCString(kRows[k].signature);
            p.fieldOffset = uint32_t(k);
            p.setter = kRows[k].setter;
        }
        return RuntimeNewObject(cls);
    }();
    return object;
}

void Run(Rng &rng) {
    std::vector<uint8_t> data;
    // Between zero and five records, so an empty data string is also tried.
    int records = rng.Below(6);
    for (int i = 0; i < records; ++i) {
        // One name in ten is "Nope", which matches no row, so row stays null and the value size
        // falls back to 4 bytes.
        std::string name = rng.OneIn(10) ? "Nope" : rng.Pick(kRows).name;
        const Row *row = nullptr;
        // The lookup is case-sensitive and runs before the case flip, so "Dup" and "DUP" each find
        // their own row.
        for (const Row &r : kRows)
            if (name == r.name) row = &r;
        // XOR with 0x20 flips the case of an ASCII letter, e.g. 'T' (0x54) becomes 't' (0x74).
        if (rng.OneIn(3)) name[0] ^= 0x20;  // names match without regard to case
        data.insert(data.end(), name.begin(), name.end());
        data.push_back(' ');
        int size = row ? row->size : 4;
        // A string value is a 4-byte big-endian length followed by that many bytes, e.g. n = 5
        // gives 00 00 00 05 and then five random bytes.
        if (size < 0) {
            uint32_t n = rng.Below(12);
            for (int s = 24; s >= 0; s -= 8) data.push_back(uint8_t(n >> s));
            size = int(n);
        }
        for (int b = 0; b < size; ++b) data.push_back(rng.Byte());
    }
    // Three inputs in four are damaged with one to three mutation rounds; the rest are well-formed
    // records.
    if (!rng.OneIn(4)) Mutate(rng, data, rng.Range(1, 3));
    SetCurrentInput(data);

    VexaString *text = vexa::StringCreate(data.data(), uint32_t(data.size()), VEXA_ENC_UNKNOWN);
    gCalls = 0;
    RuntimeMassPropertySetter(TheObject(), text);
    // The setter must leave the caller's reference count as it was.
    FUZZ_CHECK(!text || text->refCount == 1, "the data keeps its reference count");
    // A record needs at least a name byte and a space, so there can be no more than data.size() /
    // 2 records and setter calls.
    FUZZ_CHECK(size_t(gCalls) <= data.size() / 2, "at most one setter call for each record");
    RuntimeUnlockString(text);

    std::string out = TakeReport();
    size_t at = 0;
    int stops = 0;
    // Each report runs from one "Runtime Error" to the next, and each must be one of the setter's
    // three messages.
    while ((at = out.find("Runtime Error", at)) != std::string::npos) {
        size_t next = out.find("Runtime Error", at + 1);
        std::string one = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // A missing property or a read-only assignment counts as a stopping report; the check
        // after the loop allows at most one.
        bool stop = one.find("\nCould not find property ") != std::string::npos ||
                    one.find("\nAssignment to read-only property ") != std::string::npos;
        FUZZ_CHECK(stop || one.find("\nIllegal type in mass property input.") != std::string::npos,
                   "only the setter's own reports:\n" + one);
        stops += stop;
        at = next;
    }
    FUZZ_CHECK(stops <= 1, "a record that stops the setter is the last one reported");
}

}  // namespace

const Target kMassPropertyTarget{"mass_property", Run};

}  // namespace fuzz
