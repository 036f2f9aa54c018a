// Replacing, counting and cutting fields, splitting and joining.  The plain
// forms match as InStr does (letter case ignored, in characters), the B
// forms byte for byte; find and separator are first brought to the
// source's encoding.
#include <cstring>
#include <string>
#include <vector>

#include "process/state.h"
#include "values/arrays.h"
#include "values/arrays_support.h"
#include "values/strfunc_text.h"

namespace vexa {
namespace {

// `pattern` in the encoding of `source` when both name a known encoding
// and they differ; the same record otherwise.  Null when the pattern has
// no form in the source's encoding: a lossy conversion would put the
// system's default character ("?") in place of what it could not convert,
// and that would match the source's own.
StringRef InSourceEncoding(VexaString *pattern, VexaString *source) {
    uint32_t pe = StringEncoding(pattern), se = StringEncoding(source);
    if (!pattern || !source || pe == se || pe == VEXA_ENC_UNKNOWN || se == VEXA_ENC_UNKNOWN ||
        JoinEncodings(se, pe) == se)
        return StringRef::Borrow(pattern);
    StringRef converted(ConvertString(pattern, se));
    StringRef back(ConvertString(converted.get(), pe));
    if (StringLength(back.get()) != StringLength(pattern) ||
        std::memcmp(StringBytes(back.get()), StringBytes(pattern), StringLength(pattern)) != 0)
        return StringRef();
    return converted;
}

// Byte ranges of the fields of `source` split at `separator` (neither empty).
struct Span {
    uint32_t begin, end;
};
// Appends the fields' spans to `spans`.
void AddFieldSpans(std::vector<Span> &spans, VexaString *source, VexaString *separator, bool ignoreCase,
                   int32_t limit = -1) {
    TextFinder finder(source, separator, ignoreCase);
    uint32_t from = 0, n = StringLength(source), end;
    for (;;) {
        if (limit >= 0 && int32_t(spans.size()) >= limit) return;
        int64_t at = finder.FindFrom(from, end);
        if (at < 0 || end <= from) break;  // a match that does not move on ends the scan
        spans.push_back({from, uint32_t(at)});
        from = end;
    }
    spans.push_back({from, n});
}

std::vector<Span> FieldSpans(VexaString *source, VexaString *separator, bool ignoreCase, int32_t limit = -1) {
    std::vector<Span> spans;
    AddFieldSpans(spans, source, separator, ignoreCase, limit);
    return spans;
}

VexaString *Replace(VexaString *source, VexaString *find, VexaString *replacement, bool ignoreCase, bool all) {
    if (!source) return nullptr;
    if (!find) return RuntimeLockString(source);
    // Matches are looked for in the source as it stands, as InStr does:
    // converting it first could turn ill-formed text into replacement
    // characters that a find converted the same way would then match.
    StringRef pattern = InSourceEncoding(find, source);
    if (!pattern.get()) return RuntimeLockString(source);
    std::vector<Span> gaps;  // the source's text around the matches
    {
        TextFinder finder(source, pattern.get(), ignoreCase);
        uint32_t from = 0, end;
        for (;;) {
            int64_t at = finder.FindFrom(from, end);
            if (at < 0 || end <= from) break;  // a match that does not move on ends the scan
            gaps.push_back({from, uint32_t(at)});
            from = end;
            if (!all) break;
        }
        if (gaps.empty()) return RuntimeLockString(source);
        gaps.push_back({from, StringLength(source)});
    }
    // Text that cannot be joined as it stands goes to the common encoding,
    // as concatenation would take it; the kept pieces are converted one by
    // one.
    StringRef src = StringRef::Borrow(source), rep = StringRef::Borrow(replacement);
    uint32_t se = StringEncoding(source), re = StringEncoding(replacement);
    if (replacement && se != re && se != VEXA_ENC_UNKNOWN && re != VEXA_ENC_UNKNOWN &&
        JoinEncodings(se, re) == VEXA_ENC_UNKNOWN)
        CommonEncoding(src.slot(), rep.slot());
    if (!src.get()) return RuntimeLockString(source);
    uint32_t target = StringEncoding(src.get());
    uint32_t resultEncoding = rep.get() ? JoinEncodings(target, StringEncoding(rep.get())) : target;
    const char *text = StringBytes(source);
    std::string out;
    for (size_t i = 0; i < gaps.size(); ++i) {
        if (i > 0 && rep.get()) out.append(StringBytes(rep.get()), StringLength(rep.get()));
        const Span &g = gaps[i];
        if (g.end == g.begin) continue;
        if (target == se) {
            out.append(text + g.begin, g.end - g.begin);
            continue;
        }
        StringRef piece(StringMiddle(source, int32_t(g.begin), int32_t(g.end - g.begin)));
        StringRef converted(ConvertString(piece.get(), target));
        out.append(StringBytes(converted.get()), StringLength(converted.get()));
    }
    return StringCreate(out.data(), uint32_t(out.size()), resultEncoding);
}

int32_t CountFields(VexaString *source, VexaString *separator, bool ignoreCase) {
    if (!source) return 0;
    StringRef sep = InSourceEncoding(separator, source);
    if (!sep.get()) return 1;
    TextFinder finder(source, sep.get(), ignoreCase);
    int32_t count = 1;
    uint32_t from = 0, end;
    // A match that does not move on ends the count.
    while (finder.FindFrom(from, end) >= 0 && end > from) {
        ++count;
        from = end;
    }
    return count;
}

VexaString *NthField(VexaString *source, VexaString *separator, int32_t n, bool ignoreCase) {
    if (!source || n < 1) return nullptr;
    StringRef sep = InSourceEncoding(separator, source);
    if (!sep.get()) return n == 1 ? RuntimeLockString(source) : nullptr;
    std::vector<Span> spans = FieldSpans(source, sep.get(), ignoreCase, n);
    if (int32_t(spans.size()) < n) return nullptr;
    const Span &s = spans[n - 1];
    return StringMiddle(source, int32_t(s.begin), int32_t(s.end - s.begin));
}

VexaObject *Split(VexaString *source, VexaString *separator, bool ignoreCase) {
    // The spans go to a buffer kept from call to call: a loop splitting
    // line after line would otherwise grow a fresh vector every time.
    // Nothing below can call Split again before the spans are used.
    thread_local std::vector<Span> spans;
    spans.clear();
    if (source) {
        StringRef sep = InSourceEncoding(separator, source);
        if (sep.get())
            AddFieldSpans(spans, source, sep.get(), ignoreCase);
        else
            spans.push_back({0, StringLength(source)});
    }
    int32_t upper = int32_t(spans.size()) - 1;
    VexaObject *array = NewArray(kArrayString, 1, &upper);
    ArrayParts parts;
    if (!array || !GetArrayParts(array, parts)) return array;
    auto *items = static_cast<VexaString **>(*parts.buffer);
    {
        // Held once for all the pieces: each record made then re-enters the
        // lock this thread owns instead of taking it.
        StringLockGuard guard;
        for (size_t i = 0; i < spans.size(); ++i)
            items[i] = StringMiddle(source, int32_t(spans[i].begin), int32_t(spans[i].end - spans[i].begin));
    }
    if (spans.capacity() > 4096) std::vector<Span>().swap(spans);  // a huge split keeps nothing
    return array;
}

// Copies the text of `s` to `out` and answers the byte after it.
unsigned char *CopyOut(unsigned char *out, VexaString *s) {
    std::memcpy(out, StringBytes(s), StringLength(s));
    return out + StringLength(s);
}

bool IsOneDimStringArray(VexaObject *array) {
    ArrayParts parts;
    if (!array || !IsArray(array) || !GetArrayParts(array, parts) || parts.shape->dimensions != 1) return false;
    auto type = reinterpret_cast<int32_t (*)(VexaObject *)>(OperationsOf(array)[kOpElementTypeGetter]);
    return type && type(array) == kArrayString;
}

}  // namespace
}  // namespace vexa

using namespace vexa;

extern "C" {

VexaString *StringReplace(VexaString *source, VexaString *find, VexaString *replacement) {
    return Replace(source, find, replacement, true, false);
}
VexaString *StringReplaceAll(VexaString *source, VexaString *find, VexaString *replacement) {
    return Replace(source, find, replacement, true, true);
}
VexaString *StringReplaceB(VexaString *source, VexaString *find, VexaString *replacement) {
    return Replace(source, find, replacement, false, false);
}
VexaString *StringReplaceAllB(VexaString *source, VexaString *find, VexaString *replacement) {
    return Replace(source, find, replacement, false, true);
}

int32_t StringCountFields(VexaString *source, VexaString *separator) { return CountFields(source, separator, true); }
int32_t StringCountFieldsB(VexaString *source, VexaString *separator) {
    return CountFields(source, separator, false);
}
VexaString *StringNthField(VexaString *source, VexaString *separator, int32_t n) {
    return NthField(source, separator, n, true);
}
VexaString *StringNthFieldB(VexaString *source, VexaString *separator, int32_t n) {
    return NthField(source, separator, n, false);
}
VexaObject *StringSplit(VexaString *source, VexaString *separator) { return Split(source, separator, true); }
VexaObject *StringSplitB(VexaString *source, VexaString *separator) { return Split(source, separator, false); }

VexaString *StringJoin(VexaObject *array, VexaString *separator) {
    // Anything but a one-dimensional String array has no strings to join.
    if (!IsOneDimStringArray(array)) return nullptr;
    int32_t upper = StringArrayUpperBound(array);
    if (upper < 0) return nullptr;
    bool any = false;
    uint32_t target = VEXA_ENC_UNKNOWN;
    for (int32_t i = 0; i <= upper; ++i) {
        VexaString *item = StringArrayItem(array, i);
        if (!item) continue;
        target = any ? JoinTargetEncodings(target, item->encoding) : item->encoding;
        any = true;
    }
    if (!any) {
        if (!separator || upper == 0) return nullptr;
        target = separator->encoding;
    }
    // A piece joins as it stands when the target already covers it.
    auto piece = [target](VexaString *s) {
        if (!s || s->encoding == target || JoinEncodings(target, s->encoding) == target)
            return StringRef::Borrow(s);
        return StringRef(ConvertString(s, target));
    };
    StringRef sep = piece(separator);
    uint32_t sepLength = StringLength(sep.get());
    // Elements may share one long record, so the lengths are added up
    // first: a join too long for a record fails before anything is copied,
    // as one that finds no memory does.
    uint64_t total = uint64_t(sepLength) * uint32_t(upper);
    if (total > kMaxStringLength) return nullptr;
    std::vector<StringRef> pieces;
    pieces.reserve(size_t(upper) + 1);
    for (int32_t i = 0; i <= upper; ++i) {
        pieces.push_back(piece(StringArrayItem(array, i)));
        total += StringLength(pieces.back().get());
        if (total > kMaxStringLength) return nullptr;
    }
    VexaString *joined = StringCreate(nullptr, uint32_t(total), target);
    if (!joined) return nullptr;
    unsigned char *out = joined->text + 1;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out = CopyOut(out, sep.get());
        out = CopyOut(out, pieces[i].get());
    }
    return joined;
}

}  // extern "C"
