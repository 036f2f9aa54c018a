// The string library on UTF-8, UTF-16, Shift_JIS, code page 1252, ASCII
// and untagged text, well-formed or not, with finds and separators of
// every length.  Results are checked against what each operation promises
// whatever its input: split then join gives the source back, a find that
// is absent replaces nothing, cuts are as long as asked at most, and the
// arguments' reference counts are as they were.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_text.h"
#include "values/arrays_support.h"

namespace fuzz {

namespace {

using vexa::StringRef;

// Pieces that mix separators, letters in both cases, multi-byte sequences, and single bytes that
// do not form a whole sequence on their own.
const char *const kPieces[] = {"a", "b", "A", "B", ",", ", ", "ab", "AB", " ", "\t", "\r\n", "\xC3\xA9", "\xC3\x89",
                               "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xC3\x9F", "\xE2\x80\xA8", "\xEF\xBD\xB1",
                               "\xE3\x81\x82", "\xC3", "\x80", "\xED\xA0\x80", "\xFF", "\\", "x"};

// Text in `encoding`: converted from UTF-8 pieces, or raw bytes that may
// not be well formed in it (odd UTF-16 lengths, lone surrogates, a lead
// byte of Shift_JIS with no trail).
VexaString *Text(Rng &rng, uint32_t encoding, int most) {
    // One text in five is raw bytes tagged with the encoding as they are, without conversion.
    if (rng.OneIn(5)) {
        std::string raw;
        // Up to twice `most` bytes, zero included.
        int n = rng.Below(most * 2 + 1);
        static const unsigned char kRaw[] = {'a', 'A', ',', ' ', 0x81, 0x82, 0x40, 0x9F, 0xE0, 0xFC,
                                             0x00, 0xD8, 0xDC, 0xC3, 0xA9, 0xFF, 0x80, 0x5C};
        for (int i = 0; i < n; ++i) raw += char(rng.Pick(kRaw));
        return vexa::StringCreate(raw.data(), uint32_t(raw.size()), encoding);
    }
    return AsEncoding(Compose(rng, kPieces, most), encoding);
}

// Reads indices 0 through the upper bound; an upper bound of -1 gives an empty vector.
std::vector<std::string> Items(VexaObject *array) {
    std::vector<std::string> out;
    int32_t top = vexa::StringArrayUpperBound(array);
    for (int32_t i = 0; i <= top; ++i) out.push_back(BytesOf(vexa::StringArrayItem(array, i)));
    return out;
}

// If p is longer than s, compare sees a shorter part of s and answers nonzero, so the answer is
// false.
bool IsPrefix(const std::string &p, const std::string &s) { return s.compare(0, p.size(), p) == 0; }
bool IsSuffix(const std::string &p, const std::string &s) {
    // The size test comes first because s.size() - p.size() would wrap around if p were longer.
    return p.size() <= s.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

void Run(Rng &rng) {
    const uint32_t encoding = rng.Pick(kEncodings);
    StringRef s(Text(rng, encoding, 12));
    // The find is mostly of the same encoding, sometimes of another.
    StringRef f(Text(rng, rng.OneIn(4) ? rng.Pick(kEncodings) : encoding, rng.OneIn(2) ? 1 : 4));
    StringRef r(Text(rng, rng.OneIn(4) ? rng.Pick(kEncodings) : encoding, 3));
    const std::string src = BytesOf(s.get()), find = BytesOf(f.get());
    SetCurrentInput("encoding " + std::to_string(vexa::StringEncoding(s.get())) + " source:\n" + src +
                    "\nencoding " + std::to_string(vexa::StringEncoding(f.get())) + " find:\n" + find +
                    "\nreplacement:\n" + BytesOf(r.get()));
    const uint32_t len = uint32_t(src.size());
    // Records the reference counts of the three arguments; the Check at the end compares them
    // again.
    RefWatch watch;
    watch.Add(s.get()), watch.Add(f.get()), watch.Add(r.get());
    // Checks on the bytes themselves hold only when both strings exist and share an encoding.
    const bool sameEncoding = vexa::StringEncoding(s.get()) == vexa::StringEncoding(f.get()) && s.get() && f.get();

    // Counts and starts usually lie near the byte length (-2 to len + 2); one in eight is any
    // 32-bit value, negative or huge, to reach clamping and overflow.
    const int32_t n = rng.OneIn(8) ? int32_t(rng.Next()) : rng.Range(-2, int32_t(len) + 2);
    const int32_t start = rng.OneIn(8) ? int32_t(rng.Next()) : rng.Range(-2, int32_t(len) + 2);

    switch (rng.Below(7)) {
    case 0: {  // byte cuts
        StringRef left(StringLeft(s.get(), n)), right(StringRight(s.get(), n));
        StringRef mid2(StringMid2(s.get(), start)), mid3(StringMid3(s.get(), start, n));
        // The most bytes Left or Right may give: 0 for a negative count, else the count capped at
        // the length, e.g. n = 5, len = 3 gives 3.
        size_t most = n < 0 ? 0 : std::min<size_t>(size_t(n), len);
        FUZZ_CHECK(BytesOf(left.get()).size() <= most && IsPrefix(BytesOf(left.get()), src), "Left is a prefix");
        FUZZ_CHECK(BytesOf(right.get()).size() <= most && IsSuffix(BytesOf(right.get()), src), "Right is a suffix");
        FUZZ_CHECK(src.find(BytesOf(mid2.get())) != std::string::npos, "Mid is a part of the source");
        FUZZ_CHECK(vexa::StringLength(mid3.get()) <= most && src.find(BytesOf(mid3.get())) != std::string::npos,
                   "Mid with a count is a part, no longer than the count");
        break;
    }
    case 1: {  // character cuts
        StringRef left(StringDBCSLeft(s.get(), n)), right(StringDBCSRight(s.get(), n));
        StringRef mid2(StringDBCSMid2(s.get(), start)), mid3(StringDBCSMid3(s.get(), start, n));
        int32_t chars = StringDBCSLen(s.get());
        FUZZ_CHECK(chars >= 0 && uint32_t(chars) <= len, "a text has no more characters than bytes");
        FUZZ_CHECK(IsPrefix(BytesOf(left.get()), src), "DBCS Left is a prefix");
        FUZZ_CHECK(IsSuffix(BytesOf(right.get()), src), "DBCS Right is a suffix");
        FUZZ_CHECK(src.find(BytesOf(mid2.get())) != std::string::npos, "DBCS Mid is a part of the source");
        FUZZ_CHECK(src.find(BytesOf(mid3.get())) != std::string::npos, "DBCS Mid with a count is a part");
        // A negative count allows no characters; a count past the end bounds nothing extra.
        int32_t most = n < 0 ? 0 : n;
        FUZZ_CHECK(StringDBCSLen(left.get()) <= most && StringDBCSLen(mid3.get()) <= most,
                   "DBCS cuts hold at most the characters asked for");
        // The result is not checked; the call only has to run.
        StringDBCSAsc(s.get());
        break;
    }
    case 2: {  // searching
        int32_t at = StringInStr(start, s.get(), f.get());
        int32_t atB = StringInStrB(start, s.get(), f.get());
        int32_t atD = StringDBCSInStr(start, s.get(), f.get());
        // An empty find answers the start as given.
        if (find.empty()) break;
        FUZZ_CHECK(at >= 0 && uint32_t(at) <= len, "InStr answers a position in the text");
        FUZZ_CHECK(atD >= 0 && atD <= StringDBCSLen(s.get()), "DBCS InStr answers a character position");
        FUZZ_CHECK(atB >= 0 && uint32_t(atB) <= len, "InStrB answers a position in the text");
        // InStrB answers a 1-based byte position, hence atB - 1 as the offset into src.
        if (atB > 0 && sameEncoding)
            FUZZ_CHECK(src.compare(size_t(atB - 1), find.size(), find) == 0, "InStrB finds the bytes it answers");
        // These calls are made for their effects alone; their results are not checked.
        StringExtendsInStr(s.get(), start, f.get());
        StringExtendsInStrB(s.get(), start, f.get());
        break;
    }
    case 3: {  // replacing
        StringRef once(StringReplaceB(s.get(), f.get(), r.get())), all(StringReplaceAllB(s.get(), f.get(), r.get()));
        StringRef onceI(StringReplace(s.get(), f.get(), r.get())), allI(StringReplaceAll(s.get(), f.get(), r.get()));
        // Absence is decided by InStrB from position 1, the same byte-level view ReplaceB uses.
        if (sameEncoding && StringInStrB(1, s.get(), f.get()) == 0) {
            FUZZ_CHECK(BytesOf(once.get()) == src && BytesOf(all.get()) == src,
                       "ReplaceB of a find absent from the text gives the text");
        }
        // Replace may change the encoding, so the texts are compared as UTF-8.
        if (StringInStr(1, s.get(), f.get()) == 0)
            FUZZ_CHECK(Utf8Of(onceI.get()) == Utf8Of(s.get()) && Utf8Of(allI.get()) == Utf8Of(s.get()),
                       "Replace of a find absent from the text gives the text, not " + Utf8Of(onceI.get()) + " / " +
                           Utf8Of(allI.get()) + " for " + Utf8Of(s.get()));
        StringRef same(StringReplaceAllB(s.get(), f.get(), f.get()));
        if (sameEncoding) FUZZ_CHECK(BytesOf(same.get()) == src, "replacing a find by itself changes nothing");
        break;
    }
    case 4: {  // fields
        int32_t count = StringCountFields(s.get(), f.get()), countB = StringCountFieldsB(s.get(), f.get());
        // n bytes can hold at most n separators, so at most n + 1 fields.
        FUZZ_CHECK(count >= 0 && uint32_t(count) <= len + 1 && countB >= 0 && uint32_t(countB) <= len + 1,
                   "a text has no more fields than bytes and one");
        VexaObject *parts = StringSplitB(s.get(), f.get());
        std::vector<std::string> items = Items(parts);
        if (sameEncoding && !find.empty()) {
            // An empty source is allowed to split into a different number of fields.
            FUZZ_CHECK(int32_t(items.size()) == countB || src.empty(), "SplitB gives CountFieldsB fields");
            StringRef joined(StringJoin(parts, f.get()));
            FUZZ_CHECK(BytesOf(joined.get()) == src, "SplitB then Join gives the source back");
            // NthFieldB counts from 1 and the Split items from 0; at most the first four fields
            // are compared.
            for (int32_t i = 1; i <= std::min<int32_t>(countB, 4); ++i) {
                StringRef field(StringNthFieldB(s.get(), f.get(), i));
                FUZZ_CHECK(BytesOf(field.get()) == items[i - 1], "NthFieldB is the Split field");
            }
        }
        // Released only after the join, which reads its items.
        RuntimeUnlockObject(parts);
        VexaObject *partsI = StringSplit(s.get(), f.get());
        int32_t top = vexa::StringArrayUpperBound(partsI);
        // An empty source may split into no items at all, giving an upper bound of -1.
        FUZZ_CHECK(top + 1 == count || (src.empty() && top == -1), "Split gives CountFields fields");
        // n may be out of range or negative; the result is not checked.
        StringRef nth(StringNthField(s.get(), f.get(), n));
        RuntimeUnlockObject(partsI);
        break;
    }
    case 5: {  // case
        StringRef up(StringUCase(s.get())), low(StringLCase(s.get())), title(StringTitleCase(s.get()));
        for (VexaString *c : {up.get(), low.get(), title.get()})
            if (c && s.get()) FUZZ_CHECK(vexa::StringEncoding(c) == vexa::StringEncoding(s.get()), "case keeps the encoding");
        if (vexa::StringEncoding(s.get()) == VEXA_ENC_UTF8 && WellFormedUTF8(src))
            for (VexaString *c : {up.get(), low.get(), title.get()})
                FUZZ_CHECK(WellFormedUTF8(BytesOf(c)), "case of well-formed UTF-8 is well-formed");
        // The compare's result is not checked; the mode passed is 0 or 1.
        StringStrCompare(s.get(), f.get(), int32_t(rng.Below(2)));
        break;
    }
    default: {  // trimming: code-page text comes back as UTF-8, so compare as text
        StringRef t(runTrim(s.get())), lt(runLTrim(s.get())), rt(runRTrim(s.get()));
        const std::string text = Utf8Of(s.get());
        FUZZ_CHECK(IsSuffix(Utf8Of(lt.get()), text), "LTrim leaves a suffix");
        FUZZ_CHECK(IsPrefix(Utf8Of(rt.get()), text), "RTrim leaves a prefix");
        FUZZ_CHECK(text.find(Utf8Of(t.get())) != std::string::npos, "Trim leaves a part");
        break;
    }
    }
    // Every case's results were StringRefs released at the end of their block, so the counts seen
    // here show only what the calls did to the arguments.
    watch.Check("the string functions");
}

}  // namespace

const Target kStringTarget{"string", Run};

}  // namespace fuzz
