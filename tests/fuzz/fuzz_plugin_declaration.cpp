// Plugin method declarations through ParsePluginDeclaration: declarations
// built from the grammar (Sub or Function, ByRef / Assigns / ParamArray,
// array parameters, every type name in any case, a known class, Super.Name)
// with spaces and tabs between tokens, then often broken: cut short, stray
// punctuation, unknown types, names of many kilobytes, bytes that are not
// ASCII.  Each text parses or gives one of the four messages; a text left
// whole parses to the parameters and result it was built from.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz.h"
#include "plugins/plugin_declaration.h"

namespace fuzz {

namespace {

using vexa::ParsedDeclaration;
using vexa::ParsedParameter;

const char *const kTypes[] = {
    "Integer", "Boolean", "Color", "String", "Double", "Single", "Object", "Currency", "Int64", "Int16",
    "Int8",    "UInt16",  "UInt32", "UInt64", "UInt8", "CString", "PString", "Int32", "OSType", "Widget",
};

// Stands for a class the runtime knows.
bool KnownWidget(const std::string &name, std::string &spelling) {
    if (name.size() != 6) return false;
    for (size_t i = 0; i < 6; ++i)
        if ((name[i] | 0x20) != "widget"[i]) return false;
    spelling = "Widget";
    return true;
}

// A spelling of `word` with its letters' case changed now and then.
std::string AnyCase(Rng &rng, const char *word) {
    std::string s = word;
    if (rng.OneIn(3))
        for (char &c : s)
            if (rng.OneIn(2) && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) c ^= 0x20;
    return s;
}

bool IsKeyword(const std::string &s) {
    static const char *const kKeywords[] = {"sub", "function", "super", "byref", "assigns", "paramarray", "as"};
    std::string lower;
    for (char c : s) lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const char *k : kKeywords)
        if (lower == k) return true;
    return false;
}

std::string Identifier(Rng &rng) {
    static const char kFirst[] = "abcxyzABCXYZ_";
    static const char kRest[] = "abcdefXYZ0123456789_";
    std::string s;
    do {
        s.assign(1, kFirst[rng.Below(sizeof kFirst - 1)]);
        int n = rng.OneIn(50) ? rng.Range(200, 5000) : rng.Below(10);
        for (int i = 0; i < n; ++i) s += kRest[rng.Below(sizeof kRest - 1)];
    } while (IsKeyword(s));
    return s;
}

std::string Space(Rng &rng, bool needed) {
    if (!needed && rng.OneIn(2)) return "";
    std::string s(1, rng.OneIn(6) ? '\t' : ' ');
    while (rng.OneIn(5)) s += rng.OneIn(3) ? '\t' : ' ';
    return s;
}

// A well-formed declaration and what it must parse to.
std::string Build(Rng &rng, ParsedDeclaration &want) {
    want = ParsedDeclaration{};
    std::string s = Space(rng, false);
    int kind = rng.Below(3);  // 0: no keyword, 1: Sub, 2: Function
    if (kind) s += AnyCase(rng, kind == 1 ? "Sub" : "Function") + Space(rng, true);
    want.super = rng.OneIn(6);
    if (want.super) s += AnyCase(rng, "Super") + Space(rng, false) + "." + Space(rng, false);
    want.name = Identifier(rng);
    s += want.name;
    bool parens = rng.OneIn(4) ? false : true;
    if (parens) {
        s += Space(rng, false) + "(";
        int n = rng.OneIn(4) ? 0 : rng.Range(1, rng.OneIn(20) ? 60 : 5);
        for (int i = 0; i < n; ++i) {
            ParsedParameter p;
            s += Space(rng, false);
            if (i) s += "," + Space(rng, false);
            // Prefixes in any order, a keyword now and then twice.
            int prefixes = rng.OneIn(2) ? 0 : rng.Range(1, 3);
            for (int k = 0; k < prefixes; ++k) {
                switch (rng.Below(3)) {
                case 0: s += AnyCase(rng, "ByRef"), p.byRef = true; break;
                case 1: s += AnyCase(rng, "Assigns"), p.assigns = true; break;
                default: s += AnyCase(rng, "ParamArray"), p.paramArray = true; break;
                }
                s += Space(rng, true);
            }
            p.name = Identifier(rng);
            s += p.name;
            if (rng.OneIn(4)) {
                p.array = true;
                s += Space(rng, false) + "(" + Space(rng, false) + ")";
            }
            const char *type = rng.Pick(kTypes);
            p.type = type;
            s += Space(rng, true) + AnyCase(rng, "As") + Space(rng, true) + AnyCase(rng, type);
            want.params.push_back(p);
        }
        s += Space(rng, false) + ")";
    }
    if (kind != 1 && rng.OneIn(2)) {
        const char *type = rng.Pick(kTypes);
        want.result = type;
        s += Space(rng, parens ? false : true);
        if (!parens && s.back() != ' ' && s.back() != '\t') s += ' ';
        s += AnyCase(rng, "As") + Space(rng, true) + AnyCase(rng, type);
    }
    s += Space(rng, false);
    return s;
}

const char *const kStray[] = {"(", ")", ",", ".", "()", "As", " As ", "=", "&", "\"", "'", "ByRef ", "Super",
                              "Sub ", "Function ", "[", "]", "\t", "  ", "Gizmo", " As Gizmo", ";", "-", "\r\n"};

void Break(Rng &rng, std::string &s) {
    int rounds = rng.Range(1, 3);
    for (int r = 0; r < rounds; ++r) {
        uint32_t at = rng.Below(uint32_t(s.size()) + 1);
        switch (rng.Below(7)) {
        case 0: s.resize(at); break;  // cut short
        case 1: s.insert(at, rng.Pick(kStray)); break;
        case 2:
            if (at < s.size()) s.erase(at, rng.Range(1, 6));
            break;
        case 3: s.insert(at, 1, char(0x80 + rng.Below(0x80))); break;  // not ASCII
        case 4: s.insert(at, std::string(rng.Range(1, 1 << 16), "aZ_9("[rng.Below(5)])); break;
        case 5: {  // an unknown type in place of a known one
            for (const char *t : kTypes) {
                size_t found = s.find(t);
                if (found != std::string::npos) {
                    s.replace(found, std::strlen(t), rng.OneIn(2) ? "Gizmo" : "Ptr");
                    break;
                }
            }
            break;
        }
        default: s.insert(at, 1, char(rng.Byte())); break;
        }
    }
}

bool KnownMessage(const std::string &m) {
    return m == "Invalid plugin method format" || m == "Invalid return type" ||
           m == "Specified a super, but the next token was not a '.'" || m.compare(0, 14, "Unknown type \"") == 0;
}

std::string Describe(const ParsedDeclaration &d) {
    std::string out = (d.super ? "Super." : "") + d.name + "(";
    for (const auto &p : d.params)
        out += std::string(p.byRef ? "ByRef " : "") + (p.assigns ? "Assigns " : "") +
               (p.paramArray ? "ParamArray " : "") + p.name + (p.array ? "()" : "") + " As " + p.type + ", ";
    return out + ") As " + d.result;
}

void Run(Rng &rng) {
    ParsedDeclaration want;
    std::string text = Build(rng, want);
    const bool whole = rng.OneIn(3);
    if (!whole) Break(rng, text);
    SetCurrentInput(text);

    ParsedDeclaration got;
    std::string message;
    bool ok = vexa::ParsePluginDeclaration(text.c_str(), KnownWidget, got, message);
    if (whole) {
        FUZZ_CHECK(ok, "a well-formed declaration parses: " + message);
        FUZZ_CHECK(Describe(got) == Describe(want), "parsed as " + Describe(got) + ", built as " + Describe(want));
    } else if (!ok) {
        FUZZ_CHECK(KnownMessage(message), "one of the messages: " + message);
        if (message.compare(0, 14, "Unknown type \"") == 0)
            FUZZ_CHECK(message.size() > 14 && vexa::PrimitiveTypeSpelling(message.substr(14)) == nullptr,
                       "an unknown type is named and unknown: " + message);
    } else {
        FUZZ_CHECK(!got.name.empty(), "a parsed declaration has a name");
        for (const auto &p : got.params)
            FUZZ_CHECK(!p.name.empty() && !p.type.empty(), "every parameter has a name and a type");
    }

    // The event form of the same text: a name or a refusal, nothing else.
    std::string name, params, result;
    if (vexa::SplitEventDeclaration(text.c_str(), name, params, result))
        FUZZ_CHECK(!name.empty() && name.size() <= text.size(), "an event has a name from the text");
}

}  // namespace

const Target kPluginDeclarationTarget{"plugin_declaration", Run};

}  // namespace fuzz
