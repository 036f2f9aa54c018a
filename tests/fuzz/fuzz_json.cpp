// JSON texts: documents generated as a tree (every kind of value, keys
// given twice, escapes, surrogates, numbers at the edges of Int64 and
// Double) and written with random blanks, often broken afterwards (bytes
// changed, cut, nested past the limit).  A text is either refused with a
// message and a position inside it, or accepted; what is accepted writes
// out as a text that parses to a document writing out the same again, and
// a text left whole gives back the generated document.  The Windows build
// also runs every text through JSONItem, which must raise nothing but
// JSONException for a refused text and give the same compact text.
#include <string>
#include <vector>

#include "fuzz.h"
#include "text/json_doc.h"
#ifndef VEXA_FUZZ_NATIVE
#include "fuzz_text.h"
#include "object/objects_api.h"
#include "process/state.h"
#include "vexa_text.h"
#endif

namespace fuzz {

namespace {

const char *const kNumbers[] = {"0", "-0", "1", "-1", "0.5", "1e5", "1E-5", "-2.5e+3", "9223372036854775807",
                                "-9223372036854775808", "9223372036854775808", "123456789012345678901234567890",
                                "1.7976931348623157e308", "5e-324", "1e-400", "0.1", "100", "3.14159"};
const char *const kStrings[] = {"", "a", "key", "\\\"", "\\\\", "\\/", "\\n\\t", "\\u0041", "\\u00e9", "\\ud83d\\ude00",
                                "\\ud800", "\\udc00x", "caf\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x80\xA8", " "};
const char *const kBlanks[] = {"", "", "", " ", "\n", "\t", "\r\n", "  "};

void Blank(Rng &rng, std::string &out) { out += rng.Pick(kBlanks); }

void Generate(Rng &rng, std::string &out, int depth) {
    int kind = depth > 6 ? int(rng.Below(5)) : int(rng.Below(8));
    switch (kind) {
    case 0: out += rng.Pick(kNumbers); break;
    case 1: out += '"'; out += rng.Pick(kStrings); out += '"'; break;
    case 2: out += rng.OneIn(2) ? "true" : "false"; break;
    case 3: out += "null"; break;
    case 4: out += '"'; out += rng.Pick(kStrings); out += rng.Pick(kStrings); out += '"'; break;
    case 5:
    case 6: {
        out += '[';
        int n = int(rng.Below(5));
        for (int i = 0; i < n; ++i) {
            if (i) out += ',';
            Blank(rng, out);
            Generate(rng, out, depth + 1);
            Blank(rng, out);
        }
        out += ']';
        break;
    }
    default: {
        out += '{';
        int n = int(rng.Below(5));
        for (int i = 0; i < n; ++i) {
            if (i) out += ',';
            Blank(rng, out);
            out += '"';
            out += rng.Pick(kStrings);
            out += '"';
            Blank(rng, out);
            out += ':';
            Blank(rng, out);
            Generate(rng, out, depth + 1);
        }
        out += '}';
    }
    }
}

std::string Written(const vexa::json::Value &v) {
    vexa::json::WriteOptions options;
    std::string out, error;
    bool ok = vexa::json::Write(v, options, out, error);
    FUZZ_CHECK(ok, "a parsed document writes out: " + error);
    return out;
}

#ifndef VEXA_FUZZ_NATIVE
std::string gRaised;

// The compact text JSONItem gives, or "!" and the exceptions raised.
std::string ThroughItem(const std::string &text) {
    static VexaClassDefinition *cls = [] {
        RuntimeInitExternalClasses();
        VexaString *name = StringFromCString("JSONItem");
        VexaClassDefinition *c = RuntimeLookupClass(name);
        RuntimeUnlockString(name);
        return c;
    }();
    vexa::gUnhandledExceptionHook = [](VexaObject *e) {
        gRaised += e ? vexa::StringBytes(RuntimeClassOf(e)->name) : "(null)";
        gRaised += ";";
    };
    gRaised.clear();
    VexaObject *item = RuntimeNewObject(cls);
    vexa::StringRef s(vexa::StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_UTF8));
    JSONItemLoad(item, s.get());
    std::string result;
    if (gRaised.empty()) {
        vexa::StringRef out(JSONItemToString(item));
        result = BytesOf(out.get());
    } else {
        result = "!" + gRaised;
    }
    RuntimeUnlockObject(item);
    return result;
}
#endif

void Run(Rng &rng) {
    std::string text;
    Blank(rng, text);
    if (rng.OneIn(3)) Generate(rng, text, 0);
    else {
        bool array = rng.OneIn(2);
        text += array ? "[" : "{\"k\":";
        Generate(rng, text, 1);
        text += array ? "]" : "}";
    }
    Blank(rng, text);
    std::string whole = text;
    bool broken = !rng.OneIn(3);
    if (broken) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        Mutate(rng, bytes, 1 + int(rng.Below(3)));
        text.assign(bytes.begin(), bytes.end());
        if (rng.OneIn(20)) text = std::string(size_t(rng.Range(900, 1200)), '[') + text;
    }
    SetCurrentInput(text);

    vexa::json::Limits limits;
    vexa::json::ParseError error;
    vexa::json::Value v = vexa::json::Parse(text, limits, error);
    std::string first;
    if (!error.message.empty()) {
        FUZZ_CHECK(error.offset <= text.size(), "the fault lies inside the text");
        FUZZ_CHECK(error.line >= 1 && error.column >= 1, "line and column count from 1");
    } else {
        first = Written(v);
        vexa::json::ParseError again;
        vexa::json::Value back = vexa::json::Parse(first, limits, again);
        FUZZ_CHECK(again.message.empty(), "what is written parses again: " + again.message);
        FUZZ_CHECK(Written(back) == first, "writing is a fixed point");
        if (!broken) {
            FUZZ_CHECK(text == whole, "unchanged");
        }
    }
    if (!broken) FUZZ_CHECK(error.message.empty(), "a generated document is accepted: " + error.message);
#ifndef VEXA_FUZZ_NATIVE
    std::string item = ThroughItem(text);
    bool container = error.message.empty() && (v.kind == vexa::json::Kind::kArray || v.kind == vexa::json::Kind::kObject);
    if (container) FUZZ_CHECK(item == first, "JSONItem writes what the parser writes");
    else FUZZ_CHECK(item == "!JSONException;", "JSONItem raises JSONException only: " + item);
    FUZZ_CHECK(TakeReport().empty(), "no runtime report");
#endif
}

}  // namespace

const Target kJsonTarget = {"json", Run};

}  // namespace fuzz
