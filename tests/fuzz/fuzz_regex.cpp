// Regular expressions through the RegEx class: patterns put together from
// pieces (classes, groups, named groups, quantifiers, anchors, look-around,
// back-references, characters beyond one byte), often broken; texts of the
// pattern's own pieces with stray bytes, in several encodings.  A pattern
// either compiles or raises RegExException alone; a search raises nothing
// but RegExException (the match limit, kept low here); every match of a
// Next loop lies inside the text, after the one before, and its Value is
// the text's characters at Start and Length; Replace never raises anything
// else.  Windows build only (the class needs the runtime).
#ifndef VEXA_FUZZ_NATIVE
#include <cstddef>
#include <string>

#include "fuzz.h"
#include "fuzz_text.h"
#include "object/objects_api.h"
#include "process/state.h"
#include "text/regex.h"
#include "text/utf8_text.h"
#include "vexa_text.h"

namespace fuzz {

namespace {

const char *const kPieces[] = {"a", "b", "\xC3\xA9", "\xF0\x9F\x98\x80", ".", "\\d", "\\w", "\\s", "\\b", "[a-z]",
                               "[^b]", "*", "+", "?", "*?", "{2}", "{1,3}", "(", ")", "(?:", "(?<n>", "(?=", "(?!",
                               "(?<=a)", "|", "^", "$", "\\1", "\\k<n>", "[", "]", "\\", "x", " ", "\n", "(a+)+"};
const char *const kText[] = {"a", "b", "ab", "aaa", "\xC3\xA9", "\xF0\x9F\x98\x80", " ", "\n", "1", "x", "ba"};

std::string gRaised;

VexaClassDefinition *RegExClass() {
    static VexaClassDefinition *cls = [] {
        RuntimeInitExternalClasses();
        VexaString *name = StringFromCString("RegEx");
        VexaClassDefinition *c = RuntimeLookupClass(name);
        RuntimeUnlockString(name);
        return c;
    }();
    return cls;
}

bool OnlyRegExException() { return gRaised.empty() || gRaised == "RegExException;"; }

void Run(Rng &rng) {
    vexa::gUnhandledExceptionHook = [](VexaObject *e) {
        gRaised += e ? vexa::StringBytes(RuntimeClassOf(e)->name) : "(null)";
        gRaised += ";";
    };
    std::string pattern = Compose(rng, kPieces, 8);
    std::string text = Compose(rng, kText, 12);
    SetCurrentInput(pattern + '\0' + text);
    gRaised.clear();
    VexaObject *re = RuntimeNewObject(RegExClass());
    vexa::StringRef p(AsEncoding(pattern, VEXA_ENC_UTF8));
    RegExConstructorPattern(re, p.get());
    FUZZ_CHECK(OnlyRegExException(), "a pattern compiles or raises RegExException: " + gRaised);
    if (gRaised.empty()) {
        // A low limit: the pieces include nested quantifiers.
        intSetter(re, offsetof(vexa::RegExObject, matchLimit), 20000);
        uint32_t encoding = rng.Pick(kEncodings);
        vexa::StringRef subject(AsEncoding(text, encoding));
        vexa::StringRef wellFormed(vexa::WellFormedUtf8(subject.get()));
        std::string utf8 = BytesOf(wellFormed.get());
        int32_t chars = 0;
        for (unsigned char c : utf8) chars += (c & 0xC0) != 0x80;
        VexaObject *m = RegExSearch(re, subject.get());
        int32_t last = 0, count = 0;
        while (m && gRaised.empty() && count < 200) {
            int32_t start = RegExMatchStart(m, 0), length = RegExMatchLength(m, 0);
            FUZZ_CHECK(start >= 1 && start >= last && start + length - 1 <= chars, "a match lies inside the text");
            vexa::StringRef value(RegExMatchValue(m, 0));
            // Positions count the characters of the text's UTF-8 form, where
            // bytes that are not UTF-8 are U+FFFD.
            vexa::StringRef searched(vexa::StringCreate(utf8.data(), uint32_t(utf8.size()), VEXA_ENC_UTF8));
            vexa::StringRef cut(StringDBCSMid3(searched.get(), start, length));
            FUZZ_CHECK(Utf8Of(cut.get()) == BytesOf(value.get()), "Value is the text at Start and Length");
            last = start;
            VexaObject *next = RegExMatchNext(m);
            RuntimeUnlockObject(m);
            m = next;
            ++count;
        }
        RuntimeUnlockObject(m);
        FUZZ_CHECK(OnlyRegExException(), "a search raises RegExException only: " + gRaised);
        gRaised.clear();
        vexa::StringRef with(StringFromCString(rng.OneIn(2) ? "<$0>" : "$1${n}$$"));
        vexa::StringRef replaced(RegExReplace(re, subject.get(), with.get()));
        FUZZ_CHECK(OnlyRegExException(), "Replace raises RegExException only: " + gRaised);
    }
    RuntimeUnlockObject(re);
    FUZZ_CHECK(TakeReport().empty(), "no runtime report");
}

}  // namespace

const Target kRegExTarget = {"regex", Run};

}  // namespace fuzz
#endif
