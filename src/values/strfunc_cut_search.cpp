// Cutting, measuring and searching: the byte forms over the record
// primitives, the character forms over the text walker.
#include <climits>
#include <cstring>

#include "values/strfunc_text.h"

namespace vexa {
namespace {

// The character counted `code`'s way: ASCII below 128 (by the byte it is).
VexaString *OneByte(int32_t code) {
    unsigned char b = uint8_t(code);
    if (VexaString *shared = SharedOneByteString(b, VEXA_ENC_ASCII)) return shared;
    return StringCreate(&b, 1, VEXA_ENC_UNKNOWN);
}

// Whether `s`'s characters are its bytes, so that cuts are byte cuts:
// ASCII-tagged text, and UTF-8 text counted to hold no multi-byte
// character (seen without the table lookup of a general view).
bool ByteIndexed(VexaString *s) {
    if (s->encoding == VEXA_ENC_ASCII) return true;
    if (s->encoding == VEXA_ENC_UTF8)
        return OneBytePerChar(TextView{s->text + 1, s->length, VEXA_ENC_UTF8, TextKind::UTF8, nullptr});
    return OneBytePerChar(ViewOf(s));
}

// Whole characters [first, first + count) of `s` (0-based, both clamped).
VexaString *CharRange(VexaString *s, int64_t first, int64_t count) {
    if (!s || count < 1) return nullptr;
    if (first < 0) first = 0;
    if (ByteIndexed(s)) {
        // A byte cut: loops cut this way a character at a time, often one
        // 7-bit character, which is a shared record.
        if (first >= int64_t(s->length)) return nullptr;
        uint32_t begin = uint32_t(first);
        uint32_t end = count < int64_t(s->length - begin) ? begin + uint32_t(count) : s->length;
        if (end - begin == 1)
            if (VexaString *shared = SharedOneByteString(s->text[1 + begin], s->encoding)) return shared;
        return StringMiddle(s, int32_t(begin), int32_t(end - begin));
    }
    TextView v = ViewOf(s);
    uint32_t begin = ByteOffsetOfChar(v, first);
    if (begin >= v.n) return nullptr;
    uint32_t end = begin;
    if (v.kind == TextKind::Bytes || v.kind == TextKind::UTF16) {
        // "To the end" is the largest count: saturate rather than overflow.
        end = ByteOffsetOfChar(v, count > INT64_MAX - first ? INT64_MAX : first + count);
    } else {
        for (; count > 0 && end < v.n; --count) end = NextCharPos(v, end);
    }
    return StringMiddle(s, int32_t(begin), int32_t(end - begin));
}

// Both strings in their common encoding (the slots own references).
struct SearchPair {
    StringRef source, find;
    SearchPair(VexaString *s, VexaString *f) : source(StringRef::Borrow(s)), find(StringRef::Borrow(f)) {
        if (StringEncoding(s) != StringEncoding(f)) CommonEncoding(source.slot(), find.slot());
    }
};

// Shared body of the case-insensitive searches.  `countBytes` gives the
// double-byte code page's start and result in bytes (InStr), else in
// characters (DBCSInStr).
int32_t InStrNoCase(int32_t start, VexaString *source, VexaString *find, bool countBytes) {
    if (!source) return 0;
    if (!find) return start;
    SearchPair pair(source, find);
    // Text that would not convert to the common encoding matches nothing.
    if (!pair.source.get() || !pair.find.get()) return 0;
    TextFinder finder(pair.source.get(), pair.find.get(), true);
    const TextView &v = finder.Source();
    int64_t first = start < 1 ? 0 : int64_t(start) - 1;
    bool bytes = countBytes && v.kind == TextKind::DoubleByte;
    uint32_t from = 0;
    if (bytes) {
        // Begin on the character boundary at or after the byte asked for.
        while (from < v.n && from < first) from = NextCharPos(v, from);
    } else {
        from = ByteOffsetOfChar(v, first);
    }
    if (from >= v.n) return 0;
    uint32_t end;
    int64_t at = finder.FindFrom(from, end);
    if (at < 0) return 0;
    if (bytes) return int32_t(at + 1);
    return int32_t(CharCount(v, 0, uint32_t(at)) + 1);
}

}  // namespace
}  // namespace vexa

using namespace vexa;

extern "C" {

VexaString *StringLeft(VexaString *s, int32_t n) { return StringPrefix(s, n); }
VexaString *StringRight(VexaString *s, int32_t n) { return StringSuffix(s, n); }
VexaString *StringMid2(VexaString *s, int32_t start) { return StringMiddle(s, start < 1 ? 0 : start - 1); }

VexaString *StringMid3(VexaString *s, int32_t start, int32_t count) {
    int64_t first = int64_t(start) - 1;
    if (first < 0) {
        // The start below 1 shortens the count, as the record primitive does.
        int64_t shortened = int64_t(count) + first;
        if (shortened <= 0) return nullptr;
        return StringMiddle(s, 0, int32_t(shortened));
    }
    return StringMiddle(s, int32_t(first), count);
}

int32_t StringLen(VexaString *s) { return int32_t(StringLength(s)); }
int32_t StringAsc(VexaString *s) { return s ? s->text[1] : 0; }
VexaString *StringChr(int32_t code) { return OneByte(code); }

VexaString *StringDBCSLeft(VexaString *s, int32_t n) { return CharRange(s, 0, n); }

VexaString *StringDBCSRight(VexaString *s, int32_t n) {
    if (!s || n < 1) return nullptr;
    TextView v = ViewOf(s);
    int64_t total = CharCount(v, 0, v.n);
    return CharRange(s, total > n ? total - n : 0, n);
}

VexaString *StringDBCSMid2(VexaString *s, int32_t start) {
    return CharRange(s, start < 1 ? 0 : int64_t(start) - 1, INT64_MAX);
}

VexaString *StringDBCSMid3(VexaString *s, int32_t start, int32_t count) {
    int64_t first = int64_t(start) - 1, n = count;
    if (first < 0) {
        n += first;
        first = 0;
    }
    return CharRange(s, first, n);
}

// *slot = Mid(s, start, count), written over the record the slot holds
// when nothing else holds it and the cut is as long as it is, for text of
// one byte a character: a loop cutting keys of one length into a variable
// then makes and frees no record.  1 when so done; 0, nothing changed,
// when the caller must cut and assign as usual.  Never raises.
int32_t StringDBCSMid3Over(VexaString **slot, VexaString *s, int32_t start, int32_t count) {
    VexaString *old = *slot;
    if (!old || !s || old == s) return 0;
    if (count == 1 && IsSharedOneByteString(old)) {
        // A loop cutting single characters holds the runtime's shared
        // one-character records: the next is the shared record of the next
        // character, as the cut would give.
        if (start < 1 || uint32_t(start) > s->length) return 0;
        if (s->encoding != VEXA_ENC_ASCII && !ByteIndexed(s)) return 0;
        return MoveToSharedOneByteString(slot, s->text[start], s->encoding) ? 1 : 0;
    }
    if (old->refCount != 1) return 0;
    int64_t first = int64_t(start) - 1, n = count;
    if (first < 0) {
        n += first;
        first = 0;
    }
    if (n != int64_t(old->length) || first + n > int64_t(s->length)) return 0;
    if (!ByteIndexed(s)) return 0;
    return StringOverwrite(old, StringBytes(s) + first, uint32_t(n), s->encoding) ? 1 : 0;
}

// *slot = *slot + Mid(s, start, count) without the cut's own record, when
// the slot's text (if any) has s's encoding and s has one byte a
// character: 1, the bytes appended (in place when the slot alone holds its
// record, else as any append grows or copies it).  An answer of 1 also
// tells the caller that s was seen to have one byte a character.
// Otherwise 0, nothing changed, and the caller cuts and appends as usual.
// Never raises.
int32_t StringAppendDBCSMid3(VexaString **slot, VexaString *s, int32_t start, int32_t count) {
    VexaString *left = *slot;
    if (!s || left == s || start < 1 || count < 1 || (left && left->encoding != s->encoding)) return 0;
    uint32_t first = uint32_t(start) - 1;
    if (first >= s->length) return 0;
    uint32_t n = uint32_t(count) < s->length - first ? uint32_t(count) : s->length - first;
    if (!ByteIndexed(s)) return 0;
    if (left && left->refCount == 1 && records::AppendInPlace(left, StringBytes(s) + first, n)) return 1;
    // An empty slot is a builder starting: its record has room for a line.
    StringAppendBytes(slot, StringBytes(s) + first, n, s->encoding, kBuilderRoom);
    return 1;
}

int32_t StringDBCSLen(VexaString *s) {
    TextView v = ViewOf(s);
    return int32_t(CharCount(v, 0, v.n));
}

int32_t StringDBCSAsc(VexaString *s) {
    if (!s) return 0;
    TextView v = ViewOf(s);
    switch (v.kind) {
        case TextKind::UTF8: {
            uint32_t pos = 0;
            bool ok;
            uint32_t cp = DecodeUTF8(v.p, pos, v.n, &ok);
            return ok ? int32_t(cp) : v.p[0];  // a malformed character gives its first byte
        }
        case TextKind::UTF16: {
            if (v.n < 2) return v.p[0];
            uint16_t u;
            std::memcpy(&u, v.p, 2);
            return u;
        }
        case TextKind::DoubleByte:
            if (CharLengthAt(*v.table, v.p, 0, v.n) == 2) return v.p[0] * 256 + v.p[1];
            break;
        case TextKind::Bytes: break;
    }
    return v.p[0];
}

VexaString *StringDBCSChr(int32_t code) {
    if (code < 256) return OneByte(code);
    unsigned char b[2] = {uint8_t(code / 256), uint8_t(code % 256)};
    return StringCreate(b, 2, VEXA_ENC_UNKNOWN);
}

int32_t StringInStr(int32_t start, VexaString *source, VexaString *find) {
    return InStrNoCase(start, source, find, true);
}

int32_t StringExtendsInStr(VexaString *source, int32_t start, VexaString *find) {
    return InStrNoCase(start, source, find, true);
}

int32_t StringDBCSInStr(int32_t start, VexaString *source, VexaString *find) {
    return InStrNoCase(start, source, find, false);
}

int32_t StringInStrB(int32_t start, VexaString *source, VexaString *find) {
    if (!source) return 0;
    if (!find) return start;
    uint32_t from = start < 1 ? 0 : uint32_t(start) - 1;
    uint32_t n = source->length, len = find->length;
    if (from >= n || len > n - from) return 0;
    const unsigned char *hay = source->text + 1, *needle = find->text + 1;
    const unsigned char first = needle[0];
    // memchr finds candidates for the first byte; memcmp checks the rest.
    const unsigned char *p = hay + from, *last = hay + (n - len);
    while (p <= last) {
        p = static_cast<const unsigned char *>(std::memchr(p, first, size_t(last - p) + 1));
        if (!p) return 0;
        if (std::memcmp(p + 1, needle + 1, len - 1) == 0) return int32_t(p - hay) + 1;
        ++p;
    }
    return 0;
}

int32_t StringExtendsInStrB(VexaString *source, int32_t start, VexaString *find) {
    return StringInStrB(start, source, find);
}

}  // extern "C"
