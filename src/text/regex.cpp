/*
 * Implements the RegEx and RegExMatch classes with PCRE2 in 8-bit UTF mode. A RegEx keeps its
 * Pattern and option flags as fields and compiles lazily. Compiled rebuilds the code and its match
 * data whenever the pattern text or the options differ from the last compile, and resets the match
 * context's limits when MatchLimit changes. Search makes the subject well-formed UTF-8, runs the
 * match and wraps the result in a RegExMatch that holds the subject, a copy of the offsets and a
 * lock on its RegEx. Positions given to callers are 1-based characters, counted from byte offsets
 * when first asked for; Next resumes at the end of the previous match.
 */
#include "text/regex.h"

#include <cstdlib>
#include <cstring>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#define PCRE2_STATIC
#include <pcre2.h>

#include "object/raise.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "process/exports.h"
#include "strings/string_records.h"
#include "text/utf8_text.h"

namespace vexa {

namespace {

// Ten million steps is about a second: a pattern that backtracks without
// end stops there instead of running for hours.
constexpr int32_t kDefaultMatchLimit = 10000000;
// PCRE2 takes the heap limit in KiB, so 65536 KiB gives 64 MiB of memory per match.
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

constexpr NamedClassTypeRef kRegExMatchType{"RegExMatch"};

const IntrinsicParamEntry kPatternParam[] = {{"pattern", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kTextParam[] = {{"text", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kTextStartParams[] = {
    {"text", &types::kString, 0, {0}, 0, {}},
    {"start", &types::kInteger, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kReplaceParams[] = {
    {"text", &types::kString, 0, {0}, 0, {}},
    {"replacement", &types::kString, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kIndexParam[] = {{"index", &types::kInteger, 0, {0}, 0, {}}};
const IntrinsicParamEntry kNameParam[] = {{"name", &types::kString, 0, {0}, 0, {}}};

#define RX_METHOD(NAME, RESULT, PARAMS, COUNT, ENTRY)                                                       \
    {.name = NAME, .result = RESULT, .params = PARAMS, .paramCount = COUNT, .function = Code(ENTRY),        \
     .entryName = #ENTRY, .flags = 4}

// Search has two overloads; the second also takes a 1-based character start.
const IntrinsicMethodEntry kRegExMethods[] = {
    RX_METHOD("Constructor", nullptr, nullptr, 0, RegExConstructor),
    RX_METHOD("Constructor", nullptr, kPatternParam, 1, RegExConstructorPattern),
    RX_METHOD("Search", &kRegExMatchType, kTextParam, 1, RegExSearch),
    RX_METHOD("Search", &kRegExMatchType, kTextStartParams, 2, RegExSearchFrom),
    RX_METHOD("IsMatch", &types::kBoolean, kTextParam, 1, RegExIsMatch),
    RX_METHOD("Replace", &types::kString, kReplaceParams, 2, RegExReplace),
    RX_METHOD("ReplaceFirst", &types::kString, kReplaceParams, 2, RegExReplaceFirst),
};

// Pattern and the option flags are plain fields whose setters do not compile. A bad pattern set
// through Pattern raises at the next call that needs the compiled code.
const IntrinsicPropertyEntry kRegExProperties[] = {
    {4, "Pattern", &types::kString, Code(stringGetter), "stringGetter", Code(stringSetter), "stringSetter",
     offsetof(RegExObject, pattern), 0},
    {4, "IgnoreCase", &types::kBoolean, Code(boolGetter), "boolGetter", Code(boolSetter), "boolSetter",
     offsetof(RegExObject, ignoreCase), 0},
    {4, "Multiline", &types::kBoolean, Code(boolGetter), "boolGetter", Code(boolSetter), "boolSetter",
     offsetof(RegExObject, multiline), 0},
    {4, "DotAll", &types::kBoolean, Code(boolGetter), "boolGetter", Code(boolSetter), "boolSetter",
     offsetof(RegExObject, dotAll), 0},
    {4, "Greedy", &types::kBoolean, Code(boolGetter), "boolGetter", Code(boolSetter), "boolSetter",
     offsetof(RegExObject, greedy), 0},
    {4, "MatchLimit", &types::kInteger, Code(intGetter), "intGetter", Code(intSetter), "intSetter",
     offsetof(RegExObject, matchLimit), 0},
    {4, "GroupCount", &types::kInteger, Code(RegExGroupCount), "RegExGroupCount", nullptr, nullptr, 0, 0},
};

const IntrinsicMethodEntry kRegExMatchMethods[] = {
    RX_METHOD("Group", &types::kString, kIndexParam, 1, RegExMatchGroup),
    RX_METHOD("GroupStart", &types::kInteger, kIndexParam, 1, RegExMatchGroupStart),
    RX_METHOD("NamedGroup", &types::kString, kNameParam, 1, RegExMatchNamedGroup),
    RX_METHOD("Next", &kRegExMatchType, nullptr, 0, RegExMatchNext),
};
#undef RX_METHOD

// GroupCount is read straight from the field that NewMatch sets; Value, Start and Length are
// computed from the offsets.
const IntrinsicPropertyEntry kRegExMatchProperties[] = {
    {4, "Value", &types::kString, Code(RegExMatchValue), "RegExMatchValue", nullptr, nullptr, 0, 0},
    {4, "Start", &types::kInteger, Code(RegExMatchStart), "RegExMatchStart", nullptr, nullptr, 0, 0},
    {4, "Length", &types::kInteger, Code(RegExMatchLength), "RegExMatchLength", nullptr, nullptr, 0, 0},
    {4, "GroupCount", &types::kInteger, Code(intGetter), "intGetter", nullptr, nullptr,
     offsetof(RegExMatchObject, groupCount), 0},
};

ClassDefinition *gRegExClass;
ClassDefinition *gRegExMatchClass;

const IntrinsicClassTables kRegExTables = {
    .className = "RegEx",
    .super = nullptr,
    .objectSize = sizeof(RegExObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(RegExInitializer), "RegExInitializer"},
    .finalizer = {Code(RegExFinalizer), "RegExFinalizer"},
    .methods = kRegExMethods,
    .properties = kRegExProperties,
    .events = {},
    .interfaces = {},
    .hookInstances = {},
    .keepDefinition = &gRegExClass,
};

const IntrinsicClassTables kRegExMatchTables = {
    .className = "RegExMatch",
    .super = nullptr,
    .objectSize = sizeof(RegExMatchObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {},
    .finalizer = {Code(RegExMatchFinalizer), "RegExMatchFinalizer"},
    .methods = kRegExMatchMethods,
    .properties = kRegExMatchProperties,
    .events = {},
    .interfaces = {},
    .hookInstances = {},
    .keepDefinition = &gRegExMatchClass,
};

inline RegExObject *AsRegEx(VexaObject *o) { return reinterpret_cast<RegExObject *>(o); }
inline RegExMatchObject *AsMatch(VexaObject *o) { return reinterpret_cast<RegExMatchObject *>(o); }

// Every RegEx fault raises RegExException; `number` carries a character position for pattern
// errors and 0 otherwise.
void Raise(const std::string &message, int32_t number = 0) {
    RaiseNamedException("RegExException", StringCreate(message.data(), uint32_t(message.size()), VEXA_ENC_UTF8),
                        number);
}

// Characters (UTF-8 lead bytes) in bytes [from, to).
int32_t CharsBetween(const char *bytes, size_t from, size_t to) {
    // Counts the bytes that are not continuation bytes (10xxxxxx): "aé" (61 C3 A9) over [0,3)
    // gives 2.
    int32_t n = 0;
    for (size_t i = from; i < to; ++i) n += (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80;
    return n;
}

// The byte where character `index` (from 0) starts; the length for an
// index at or past the end.
size_t ByteOfChar(const char *bytes, size_t length, int64_t index) {
    // In "aéb" (61 C3 A9 62), character 2 starts at byte 3, and index 3 gives the length, 4.
    size_t i = 0;
    for (int64_t seen = 0; i < length; ++i) {
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) continue;
        if (seen++ == index) return i;
    }
    return length;
}

void DropCode(RegExObject *r) {
    // PCRE2's free functions do nothing when given null, so this also serves when nothing has been
    // compiled yet.
    pcre2_match_data_free(r->matchData);
    r->matchData = nullptr;
    pcre2_code_free(r->code);
    r->code = nullptr;
    // compiledPattern holds its own lock on the pattern text that the code was built from.
    RuntimeUnlockString(r->compiledPattern);
    r->compiledPattern = nullptr;
}

uint32_t OptionsOf(const RegExObject *r) {
    // UTF and UCP are always set: the subject is UTF-8, and classes such as \w and \d follow
    // Unicode properties.
    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (r->ignoreCase) options |= PCRE2_CASELESS;
    // ^ also matches after a line end that ends the text, as Python's and
    // JavaScript's do: a text ending in a line end has an empty last line.
    if (r->multiline) options |= PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX;
    if (r->dotAll) options |= PCRE2_DOTALL;
    // With Greedy false, every quantifier in the pattern becomes lazy by default.
    if (!r->greedy) options |= PCRE2_UNGREEDY;
    return options;
}

bool SameText(VexaString *a, VexaString *b) {
    // The encoding is compared too, so the same bytes in another encoding count as a change and
    // are compiled again.
    return StringLength(a) == StringLength(b) && std::memcmp(StringBytes(a), StringBytes(b), StringLength(a)) == 0 &&
           StringEncoding(a) == StringEncoding(b);
}

// The compiled pattern for the current pattern and options (compiled
// again after a change), or null after raising.
pcre2_code *Compiled(VexaObject *self) {
    if (!self) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    RegExObject *r = AsRegEx(self);
    uint32_t options = OptionsOf(r);
    // The pattern is compiled again when nothing is compiled yet, when the options have changed,
    // or when the pattern text no longer equals the copy locked at the last compile.
    if (!r->code || options != r->compiledOptions || !SameText(r->pattern, r->compiledPattern)) {
        DropCode(r);
        StringRef utf8(WellFormedUtf8(r->pattern));
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(StringBytes(utf8.get())),
                                         StringLength(utf8.get()), options, &error, &offset, nullptr);
        if (!code) {
            PCRE2_UCHAR buffer[256];
            pcre2_get_error_message(error, buffer, sizeof buffer);
            // PCRE2 reports a byte offset into the UTF-8 pattern, which is turned into a 1-based
            // character. An offset of 3 in "é(" counts 2 characters, so the message says character
            // 3.
            int32_t at = CharsBetween(StringBytes(utf8.get()), 0, offset) + 1;
            Raise("The pattern is not valid: " + std::string(reinterpret_cast<char *>(buffer)) + " (at character " +
                      std::to_string(at) + " of the pattern)",
                  at);
            return nullptr;
        }
        // Match data sized from the pattern's own capture count is kept and reused by every match
        // of this RegEx.
        r->matchData = pcre2_match_data_create_from_pattern(code, nullptr);
        if (!r->matchData) {
            pcre2_code_free(code);
            RaiseNamedException("OutOfMemoryException");
            return nullptr;
        }
        r->code = code;
        r->compiledOptions = options;
        r->compiledPattern = RuntimeLockString(r->pattern);
    }
    // The context is made once; its limits are set again only when MatchLimit has changed since
    // they were last set.
    if (!r->matchContext || r->compiledLimit != r->matchLimit) {
        if (!r->matchContext) r->matchContext = pcre2_match_context_create(nullptr);
        auto *context = static_cast<pcre2_match_context *>(r->matchContext);
        if (!context) {
            RaiseNamedException("OutOfMemoryException");
            return nullptr;
        }
        // A MatchLimit of 0 or below becomes 1, and the same number caps both the steps and the
        // depth.
        uint32_t limit = r->matchLimit > 0 ? uint32_t(r->matchLimit) : 1;
        pcre2_set_match_limit(context, limit);
        pcre2_set_depth_limit(context, limit);
        pcre2_set_heap_limit(context, kHeapLimitKiB);
        r->compiledLimit = r->matchLimit;
    }
    return r->code;
}

// Runs the compiled pattern; the number of pairs set, 0 for no match, -1
// after raising.
int RunMatch(RegExObject *r, const char *bytes, size_t length, size_t start, uint32_t options) {
    // The subject was made well-formed once: no check of the whole text at
    // every match of a loop.
    int rc = pcre2_match(r->code, reinterpret_cast<PCRE2_SPTR>(bytes), length, start, options | PCRE2_NO_UTF_CHECK,
                         r->matchData,
                         static_cast<pcre2_match_context *>(r->matchContext));
    // A partial result is counted as no match, just like NOMATCH.
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return 0;
    // All three limits are reported alike, with the MatchLimit value in the message.
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT) {
        Raise("The search gave up: the pattern backtracked past the match limit (MatchLimit " +
              std::to_string(r->matchLimit) + ")");
        return -1;
    }
    if (rc < 0) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(rc, buffer, sizeof buffer);
        Raise("The search failed: " + std::string(reinterpret_cast<char *>(buffer)));
        return -1;
    }
    return rc;
}

// A RegExMatch for the match just found in `subject` (taken over);
// `anchorByte`/`anchorChar` is a known position at or before it.
VexaObject *NewMatch(VexaObject *regex, VexaString *subject, size_t anchorByte, int32_t anchorChar) {
    RegExObject *r = AsRegEx(regex);
    RegExMatchDescriptor();
    // The number of pairs is held at groups + 1: the whole match plus one pair for each group.
    uint32_t pairs = pcre2_get_ovector_count(r->matchData);
    uint32_t groups = 0;
    pcre2_pattern_info(r->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    if (groups + 1 < pairs) pairs = groups + 1;
    // The offsets are copied out because the RegEx's shared match data is overwritten by its next
    // match.
    auto *offsets = static_cast<size_t *>(std::malloc(sizeof(size_t) * 2 * pairs));
    VexaObject *o = offsets ? RuntimeNewObject(gRegExMatchClass) : nullptr;
    if (!o) {
        std::free(offsets);
        RuntimeUnlockString(subject);
        // Only a failed malloc raises here; when RuntimeNewObject returns null, this returns null
        // without raising.
        if (!offsets) RaiseNamedException("OutOfMemoryException");
        return nullptr;
    }
    std::memcpy(offsets, pcre2_get_ovector_pointer(r->matchData), sizeof(size_t) * 2 * pairs);
    RegExMatchObject *m = AsMatch(o);
    m->regex = regex;
    // The RegEx is locked so that the match can still reach its code for NamedGroup and Next.
    RuntimeLockObject(regex);
    m->subject = subject;
    m->groupCount = int32_t(pairs) - 1;
    m->offsets = offsets;
    // Character positions are counted when first asked for, from the
    // nearest position known before the match.
    bool before = anchorByte <= offsets[0];
    // An anchor after the match start cannot be counted from, so counting falls back to byte 0.
    m->anchorByte = before ? anchorByte : 0;
    m->anchorChar = before ? anchorChar : 0;
    return o;
}

// Character position (from 0) of byte `b` of a match's subject.  The
// match's own start, once counted, is the known position its Next counts on.
int32_t CharOf(RegExMatchObject *m, size_t b) {
    // Bytes before the anchor are counted from the start of the text, later ones from the anchor.
    // With the anchor at byte 10 as character 8, and two 2-byte characters in bytes 10 to 13, byte
    // 14 is character 10.
    if (b < m->anchorByte) return CharsBetween(StringBytes(m->subject), 0, b);
    int32_t chars = m->anchorChar + CharsBetween(StringBytes(m->subject), m->anchorByte, b);
    // The anchor moves forward only up to the match start, so it stays a valid starting point for
    // later groups and for Next, whose search begins at the match end.
    if (b <= m->offsets[0]) {
        m->anchorByte = b;
        m->anchorChar = chars;
    }
    return chars;
}

RegExMatchObject *MatchSelf(VexaObject *o) {
    if (!o) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    return AsMatch(o);
}

bool GroupSet(RegExMatchObject *m, int32_t index) {
    // A group counts as set when its start is not PCRE2_UNSET and its end is not before its start.
    return m->offsets && m->offsets[2 * index] != PCRE2_UNSET && m->offsets[2 * index + 1] >= m->offsets[2 * index];
}

// The group's index after checking it, or -1 after raising.
int32_t CheckedGroup(RegExMatchObject *m, int32_t index) {
    // Valid indexes run from 0, the whole match, to groupCount.
    if (!m->offsets || index < 0 || index > m->groupCount) {
        RaiseNamedException("OutOfBoundsException");
        return -1;
    }
    return index;
}

VexaString *GroupText(RegExMatchObject *m, int32_t index) {
    if (!GroupSet(m, index)) return nullptr;
    size_t from = m->offsets[2 * index], to = m->offsets[2 * index + 1];
    // The offsets are bytes into the well-formed UTF-8 subject, so the slice is UTF-8 as well.
    return StringCreate(StringBytes(m->subject) + from, uint32_t(to - from), VEXA_ENC_UTF8);
}

// startChar is 0-based here. The subject comes back locked from WellFormedUtf8; it is handed over
// to NewMatch, or unlocked on every other path.
VexaObject *SearchFrom(VexaObject *self, VexaString *text, int64_t startChar) {
    if (!Compiled(self)) return nullptr;
    RegExObject *r = AsRegEx(self);
    VexaString *subject = WellFormedUtf8(text);
    const char *bytes = StringBytes(subject);
    size_t length = StringLength(subject);
    size_t start = startChar <= 0 ? 0 : ByteOfChar(bytes, length, startChar);
    // A start past the last character finds nothing, but a start exactly at the end is allowed so
    // that an empty match there can be found. For "ab", startChar 2 searches at byte 2, while 3
    // returns Nil.
    if (startChar > 0 && start == length && CharsBetween(bytes, 0, length) < startChar) {
        RuntimeUnlockString(subject);
        return nullptr;
    }
    int rc = RunMatch(r, bytes, length, start, 0);
    if (rc <= 0) {
        RuntimeUnlockString(subject);
        return nullptr;
    }
    // The start is a known byte and character pair at or before the match, so later positions are
    // counted from there.
    return NewMatch(self, subject, start, int32_t(startChar > 0 ? startChar : 0));
}

VexaString *Substitute(VexaObject *self, VexaString *text, VexaString *replacement, bool all) {
    if (!Compiled(self)) return nullptr;
    RegExObject *r = AsRegEx(self);
    StringRef subject(WellFormedUtf8(text));
    StringRef with(WellFormedUtf8(replacement));
    // OVERFLOW_LENGTH makes a buffer that is too small report the length needed. UNSET_EMPTY lets
    // a reference to a group that did not take part insert nothing. Both texts are already
    // well-formed, so the UTF check is skipped.
    uint32_t options = PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_NO_UTF_CHECK;
    if (all) options |= PCRE2_SUBSTITUTE_GLOBAL;
    size_t length = StringLength(subject.get());
    // The first guess adds a quarter plus 64, so a 100-byte text gets 189 bytes. If that is short,
    // the second pass uses the length PCRE2 reported.
    size_t size = length + length / 4 + 64;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto *out = static_cast<PCRE2_UCHAR *>(std::malloc(size + 1));
        if (!out) {
            RaiseNamedException("OutOfMemoryException");
            return nullptr;
        }
        PCRE2_SIZE outLength = size;
        int rc = pcre2_substitute(r->code, reinterpret_cast<PCRE2_SPTR>(StringBytes(subject.get())), length, 0,
                                  options, r->matchData, static_cast<pcre2_match_context *>(r->matchContext),
                                  reinterpret_cast<PCRE2_SPTR>(StringBytes(with.get())), StringLength(with.get()),
                                  out, &outLength);
        if (rc == PCRE2_ERROR_NOMEMORY && attempt == 0) {
            std::free(out);
            size = outLength;
            continue;
        }
        if (rc < 0) {
            std::free(out);
            if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT) {
                Raise("The search gave up: the pattern backtracked past the match limit (MatchLimit " +
                      std::to_string(r->matchLimit) + ")");
                return nullptr;
            }
            PCRE2_UCHAR buffer[256];
            pcre2_get_error_message(rc, buffer, sizeof buffer);
            Raise("The replacement failed: " + std::string(reinterpret_cast<char *>(buffer)));
            return nullptr;
        }
        // rc counts the replacements made; with none, the original text is returned with a new
        // lock.
        VexaString *result =
            rc == 0 ? RuntimeLockString(text) : StringCreate(out, uint32_t(outLength), VEXA_ENC_UTF8);
        std::free(out);
        return result;
    }
    // Reached only when the second buffer was still too small.
    RaiseNamedException("OutOfMemoryException");
    return nullptr;
}

}  // namespace

ObjectDefinition gRegExDescriptor{&kRegExTables};
ObjectDefinition gRegExMatchDescriptor{&kRegExMatchTables};
ObjectDefinition *RegExDescriptor() { return BuildIntrinsicDescriptor(gRegExDescriptor); }
ObjectDefinition *RegExMatchDescriptor() { return BuildIntrinsicDescriptor(gRegExMatchDescriptor); }

}  // namespace vexa

using namespace vexa;

extern "C" void RegisterRegExClasses() {
    RegisterIntrinsicClass(RegExDescriptor());
    RegisterIntrinsicClass(RegExMatchDescriptor());
}

extern "C" {

void RegExInitializer(VexaObject *self) {
    if (!self) return;
    RegExObject *r = AsRegEx(self);
    // Greedy is on by default, and the limit starts at ten million steps.
    r->greedy = 1;
    r->matchLimit = kDefaultMatchLimit;
}

void RegExFinalizer(VexaObject *self) {
    if (!self) return;
    RegExObject *r = AsRegEx(self);
    DropCode(r);
    // The match context is kept across recompiles, so only the finalizer frees it.
    pcre2_match_context_free(static_cast<pcre2_match_context *>(r->matchContext));
    r->matchContext = nullptr;
    VexaString *pattern = r->pattern;
    r->pattern = nullptr;
    RuntimeUnlockString(pattern);
}

void RegExConstructor(VexaObject *) {}

void RegExConstructorPattern(VexaObject *self, VexaString *pattern) {
    if (!self) return;
    StringAssign(&AsRegEx(self)->pattern, pattern);
    // A faulty pattern is reported where it is given.
    Compiled(self);
}

int32_t RegExGroupCount(VexaObject *self, uint32_t) {
    pcre2_code *code = Compiled(self);
    if (!code) return 0;
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    return int32_t(groups);
}

VexaObject *RegExSearch(VexaObject *self, VexaString *text) { return SearchFrom(self, text, 0); }

VexaObject *RegExSearchFrom(VexaObject *self, VexaString *text, int32_t start) {
    // The start is 1-based: 1 searches from the first character, and 0 or below also searches from
    // the start.
    return SearchFrom(self, text, int64_t(start) - 1);
}

int32_t RegExIsMatch(VexaObject *self, VexaString *text) {
    if (!Compiled(self)) return 0;
    StringRef subject(WellFormedUtf8(text));
    // No RegExMatch is built; the subject's lock ends with the StringRef.
    return RunMatch(AsRegEx(self), StringBytes(subject.get()), StringLength(subject.get()), 0, 0) > 0 ? 1 : 0;
}

VexaString *RegExReplace(VexaObject *self, VexaString *text, VexaString *replacement) {
    return Substitute(self, text, replacement, true);
}

VexaString *RegExReplaceFirst(VexaObject *self, VexaString *text, VexaString *replacement) {
    return Substitute(self, text, replacement, false);
}

void RegExMatchFinalizer(VexaObject *self) {
    if (!self) return;
    RegExMatchObject *m = AsMatch(self);
    // Releases what NewMatch took: the copy of the offsets, the subject's lock and the lock on the
    // RegEx.
    std::free(m->offsets);
    m->offsets = nullptr;
    VexaString *subject = m->subject;
    m->subject = nullptr;
    RuntimeUnlockString(subject);
    VexaObject *regex = m->regex;
    m->regex = nullptr;
    RuntimeUnlockObject(regex);
}

VexaString *RegExMatchValue(VexaObject *self, uint32_t) {
    RegExMatchObject *m = MatchSelf(self);
    return m ? GroupText(m, 0) : nullptr;
}

// Start and GroupStart give 1-based characters, and 0 for a group that did not take part.
int32_t RegExMatchStart(VexaObject *self, uint32_t) { return RegExMatchGroupStart(self, 0); }

int32_t RegExMatchLength(VexaObject *self, uint32_t) {
    RegExMatchObject *m = MatchSelf(self);
    if (!m || !GroupSet(m, 0)) return 0;
    // The length is counted in characters, not bytes.
    return CharsBetween(StringBytes(m->subject), m->offsets[0], m->offsets[1]);
}

VexaString *RegExMatchGroup(VexaObject *self, int32_t index) {
    RegExMatchObject *m = MatchSelf(self);
    if (!m || CheckedGroup(m, index) < 0) return nullptr;
    return GroupText(m, index);
}

int32_t RegExMatchGroupStart(VexaObject *self, int32_t index) {
    RegExMatchObject *m = MatchSelf(self);
    if (!m || CheckedGroup(m, index) < 0) return 0;
    if (!GroupSet(m, index)) return 0;
    return CharOf(m, m->offsets[2 * index]) + 1;
}

VexaString *RegExMatchNamedGroup(VexaObject *self, VexaString *name) {
    RegExMatchObject *m = MatchSelf(self);
    if (!m || !m->regex) return nullptr;
    RegExObject *r = AsRegEx(m->regex);
    StringRef utf8(Utf8Form(name));
    // A name the pattern does not hold gives a negative number and raises KeyNotFoundException
    // below.
    int number = r->code ? pcre2_substring_number_from_name(
                               r->code, reinterpret_cast<PCRE2_SPTR>(StringBytes(utf8.get())))
                         : PCRE2_ERROR_NOSUBSTRING;
    if (number == PCRE2_ERROR_NOUNIQUESUBSTRING) {
        // Several groups share the name: the first that took part answers.
        PCRE2_SPTR first, last;
        // Each name table entry starts with its group number in two big-endian bytes. `size` is
        // the entry length, used to step from first to last.
        int size = pcre2_substring_nametable_scan(r->code, reinterpret_cast<PCRE2_SPTR>(StringBytes(utf8.get())),
                                                  &first, &last);
        for (PCRE2_SPTR entry = first; size > 0 && entry <= last; entry += size) {
            int n = (entry[0] << 8) | entry[1];
            if (n <= m->groupCount && GroupSet(m, n)) return GroupText(m, n);
        }
        return nullptr;
    }
    if (number < 0 || number > m->groupCount) {
        std::string message = "The pattern has no group named \"" +
                               std::string(StringBytes(utf8.get()), StringLength(utf8.get())) + "\"";
        RaiseNamedException("KeyNotFoundException",
                            StringCreate(message.data(), uint32_t(message.size()), VEXA_ENC_UTF8));
        return nullptr;
    }
    return GroupText(m, number);
}

VexaObject *RegExMatchNext(VexaObject *self) {
    RegExMatchObject *m = MatchSelf(self);
    if (!m || !m->regex || !m->offsets) return nullptr;
    if (!Compiled(m->regex)) return nullptr;
    RegExObject *r = AsRegEx(m->regex);
    const char *bytes = StringBytes(m->subject);
    size_t length = StringLength(m->subject);
    // The next search starts at the end of this match.
    size_t start = m->offsets[1];
    // After an empty match the next one may start at the same place but
    // must not be empty there, or the loop would stand still.
    uint32_t options = m->offsets[0] == m->offsets[1] ? PCRE2_NOTEMPTY_ATSTART : 0;
    if (start > length) return nullptr;
    int rc = RunMatch(r, bytes, length, start, options);
    if (rc <= 0) return nullptr;
    // The subject gets one more lock for the new match, and this match's anchor, possibly moved
    // forward by CharOf, is passed on.
    return NewMatch(m->regex, RuntimeLockString(m->subject), m->anchorByte, m->anchorChar);
}

}  // extern "C"
