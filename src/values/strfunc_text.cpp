#include "values/strfunc_text.h"

#include <cstring>
#include <string_view>

#include "process/report.h"
#include "strings/string_blocks.h"
#include "strings/string_case_table.h"

namespace vexa {

namespace {
inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

inline uint32_t FoldUpper(uint32_t cp) { return cp < 0x10000 ? UnicodeUpper(uint16_t(cp)) : cp; }
}  // namespace

TextView ViewOf(VexaString *s) {
    TextView v{reinterpret_cast<const unsigned char *>(StringBytes(s)), StringLength(s), StringEncoding(s),
               TextKind::Bytes, nullptr};
    if (v.encoding == VEXA_ENC_UTF8) {
        v.kind = TextKind::UTF8;
    } else if (IsUTF16Family(v.encoding)) {
        v.kind = TextKind::UTF16;
    } else {
        v.table = &CharTableFor(v.encoding);
        if (v.table->hasLeadBytes) v.kind = TextKind::DoubleByte;
    }
    return v;
}

uint32_t DecodeUTF8(const unsigned char *t, uint32_t &pos, uint32_t end, bool *wellFormed) {
    unsigned char lead = t[pos++];
    uint32_t cp;
    int more;
    uint32_t min;
    bool ok = true;
    if (lead < 0x80) {
        cp = lead;
        more = 0;
        min = 0;
    } else if ((lead & 0xE0) == 0xC0) {
        cp = lead & 0x1F;
        more = 1;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        cp = lead & 0x0F;
        more = 2;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        cp = lead & 0x07;
        more = 3;
        min = 0x10000;
    } else {
        cp = lead;  // a stray continuation byte or an invalid lead
        more = 0;
        min = 0;
        ok = false;
    }
    for (; more > 0 && pos < end && IsContinuation(t[pos]); --more) cp = (cp << 6) | (t[pos++] & 0x3F);
    if (more > 0 || cp < min || cp > 0x10FFFF) ok = false;
    // A character is its lead byte and every continuation byte after it.
    while (pos < end && IsContinuation(t[pos])) {
        ++pos;
        ok = false;
    }
    if (wellFormed) *wellFormed = ok;
    return cp;
}

uint32_t NextCharPos(const TextView &v, uint32_t pos) {
    switch (v.kind) {
        case TextKind::UTF8:
            // Continuation bytes with no lead before them are no character
            // (as CharCount counts): they go with the character after them.
            while (pos < v.n && IsContinuation(v.p[pos])) ++pos;
            if (pos < v.n) ++pos;
            while (pos < v.n && IsContinuation(v.p[pos])) ++pos;
            return pos;
        case TextKind::UTF16: return pos + 2 <= v.n ? pos + 2 : v.n;
        case TextKind::DoubleByte: return pos + CharLengthAt(*v.table, v.p, pos, v.n);
        case TextKind::Bytes: break;
    }
    return pos + 1;
}

namespace {
// The memo of the last position found in this text, if it is of this text.
TextPositionMemo *MemoOf(const TextView &v) {
    TextPositionMemo &memo = LastTextPosition();
    if (memo.p != v.p || memo.n != v.n || memo.encoding != v.encoding || !v.p) return nullptr;
    return &memo;
}
TextPositionMemo &NewMemo(const TextView &v) {
    TextPositionMemo &memo = LastTextPosition();
    memo = {v.p, v.n, v.encoding, 0, 0, -1};
    return memo;
}
// Characters in bytes [from, to) of a UTF-8 or double-byte text, walked.
uint32_t WalkCharCount(const TextView &v, uint32_t from, uint32_t to) {
    uint32_t count = 0;
    if (v.kind == TextKind::UTF8) {
        for (uint32_t i = from; i < to; ++i) count += !IsContinuation(v.p[i]);
        return count;
    }
    for (uint32_t pos = from; pos < to; pos = NextCharPos(v, pos)) ++count;
    return count;
}
}  // namespace

bool OneBytePerChar(const TextView &v) {
    if (v.kind == TextKind::Bytes) return true;
    if (v.kind != TextKind::UTF8 || !v.p) return false;
    TextPositionMemo *memo = MemoOf(v);
    if (!memo && v.n <= kCountedOnFirstUse) {
        // A short text is counted at once, so that a loop cutting it (one
        // character at a time, say) finds its characters by index.
        memo = &NewMemo(v);
        memo->count = WalkCharCount(v, 0, v.n);
    }
    // UTF-8 with as many characters as bytes has no continuation byte.
    return memo && memo->count == int64_t(v.n);
}

uint32_t ByteOffsetOfChar(const TextView &v, int64_t index) {
    if (index <= 0) return 0;
    if (OneBytePerChar(v)) return index < v.n ? uint32_t(index) : v.n;
    // Compared in units before doubling: "to the end" counts are huge.  A
    // last odd byte counts as a unit of its own.
    if (v.kind == TextKind::UTF16) return index < (int64_t(v.n) + 1) / 2 ? uint32_t(index) * 2 : v.n;
    // Character by character, from the last position found in this text
    // when it lies at or before the one asked for.
    TextPositionMemo *memo = MemoOf(v);
    uint32_t pos = 0;
    int64_t at = 0;
    if (memo && memo->index <= index) {
        pos = memo->position;
        at = memo->index;
    }
    for (; at < index && pos < v.n; ++at) pos = NextCharPos(v, pos);
    if (pos < v.n) {
        if (!memo) memo = &NewMemo(v);
        memo->index = at;
        memo->position = pos;
    }
    return pos;
}

uint32_t CharCount(const TextView &v, uint32_t from, uint32_t to) {
    if (v.kind == TextKind::Bytes) return to - from;
    if (v.kind == TextKind::UTF16) return (to - from + 1) / 2;
    if (from == 0 && to == v.n) {
        // The whole text (Len): counted once while the memo holds it.
        if (TextPositionMemo *memo = MemoOf(v); memo && memo->count >= 0) return uint32_t(memo->count);
    }
    uint32_t count = WalkCharCount(v, from, to);
    if (from == 0 && to == v.n && v.p) {
        TextPositionMemo *memo = MemoOf(v);
        if (!memo) memo = &NewMemo(v);
        memo->count = count;
    }
    return count;
}


std::string UpperDoubleByte(const TextView &v) {
    std::string out(reinterpret_cast<const char *>(v.p), v.n);
    for (uint32_t pos = 0; pos < v.n;) {
        uint32_t next = NextCharPos(v, pos);
        if (next == pos + 1) out[pos] = char(v.table->upper[v.p[pos]]);
        pos = next;
    }
    return out;
}

TextFinder::TextFinder(VexaString *source, VexaString *find, bool ignoreCase)
    : src_(ViewOf(source)), find_(ViewOf(find)), ignoreCase_(ignoreCase) {
    if (!ignoreCase_) return;
    if (src_.kind == TextKind::DoubleByte) {
        upperSrc_ = UpperDoubleByte(src_);
        // find is in the source's encoding: walk it with the source's table.
        TextView f = src_;
        f.p = find_.p;
        f.n = find_.n;
        upperFind_ = UpperDoubleByte(f);
    } else if (src_.kind == TextKind::UTF8) {
        for (uint32_t pos = 0; pos < find_.n;) foldedFind_ += char32_t(FoldUpper(DecodeUTF8(find_.p, pos, find_.n)));
        // A match starts at an ASCII byte that folds to find's first
        // character, or at any lead byte (a non-ASCII character may fold to
        // an ASCII one); never at a continuation byte.
        for (int b = 0; b < 0x80; ++b) candidate_[b] = FoldUpper(uint32_t(b)) == foldedFind_[0];
        for (int b = 0xC0; b < 0x100; ++b) candidate_[b] = true;
    } else if (src_.kind == TextKind::UTF16) {
        for (uint32_t i = 0; i + 1 < find_.n; i += 2) {
            uint16_t u;
            std::memcpy(&u, find_.p + i, 2);
            foldedFind_ += char32_t(UnicodeUpper(u));
        }
    }
}

int64_t TextFinder::FindFrom(uint32_t from, uint32_t &end) const {
    int64_t at = Search(from, end);
    // An empty match would hold every scan over matches where it stands.
    return at >= 0 && end > uint32_t(at) ? at : -1;
}

int64_t TextFinder::Search(uint32_t from, uint32_t &end) const {
    if (find_.n == 0 || from >= src_.n) return -1;
    if (!ignoreCase_) {
        std::string_view hay(reinterpret_cast<const char *>(src_.p), src_.n);
        size_t at = hay.find(std::string_view(reinterpret_cast<const char *>(find_.p), find_.n), from);
        if (at == std::string_view::npos) return -1;
        end = uint32_t(at) + find_.n;
        return int64_t(at);
    }
    switch (src_.kind) {
        case TextKind::UTF8: {
            const unsigned char *t = src_.p;
            for (uint32_t pos = from; pos < src_.n; ++pos) {
                if (!candidate_[t[pos]]) continue;
                uint32_t q = pos;
                size_t k = 0;
                for (; k < foldedFind_.size() && q < src_.n; ++k)
                    if (FoldUpper(DecodeUTF8(t, q, src_.n)) != foldedFind_[k]) break;
                if (k == foldedFind_.size()) {
                    end = q;
                    return pos;
                }
            }
            return -1;
        }
        case TextKind::UTF16: {
            uint32_t units = src_.n / 2, count = uint32_t(foldedFind_.size());
            // A find of one byte (Chr(200), LeftB of UTF-16 text) holds no
            // whole code unit and so matches nothing.
            if (count == 0) return -1;
            for (uint32_t i = from / 2; i + count <= units; ++i) {
                uint32_t k = 0;
                for (; k < count; ++k) {
                    uint16_t u;
                    std::memcpy(&u, src_.p + 2 * (i + k), 2);
                    if (UnicodeUpper(u) != foldedFind_[k]) break;
                }
                if (k == count) {
                    end = 2 * (i + count);
                    return 2 * i;
                }
            }
            return -1;
        }
        case TextKind::DoubleByte: {
            uint32_t len = uint32_t(upperFind_.size());
            for (uint32_t pos = from; pos + len <= src_.n; pos = NextCharPos(src_, pos)) {
                if (std::memcmp(upperSrc_.data() + pos, upperFind_.data(), len) == 0) {
                    end = pos + len;
                    return pos;
                }
            }
            return -1;
        }
        case TextKind::Bytes: break;
    }
    const uint8_t *up = src_.table->upper;
    const unsigned char *t = src_.p, *f = find_.p;
    uint32_t len = find_.n;
    const uint8_t first = up[f[0]];
    for (uint32_t pos = from; pos + len <= src_.n; ++pos) {
        if (up[t[pos]] != first) continue;
        uint32_t k = 1;
        while (k < len && up[t[pos + k]] == up[f[k]]) ++k;
        if (k == len) {
            end = pos + len;
            return pos;
        }
    }
    return -1;
}

namespace {
// Leading/trailing white space of a view, in bytes.
bool SpaceAtStart(const TextView &v, uint32_t pos, uint32_t &next) {
    if (v.kind == TextKind::UTF8) {
        next = pos;
        return IsUnicodeSpace(DecodeUTF8(v.p, next, v.n));
    }
    if (v.kind == TextKind::UTF16) {
        uint16_t u;
        std::memcpy(&u, v.p + pos, 2);
        next = pos + 2;
        return IsUnicodeSpace(u);
    }
    next = pos + 1;
    return v.p[pos] == 32 || (v.p[pos] >= 9 && v.p[pos] <= 13);
}

// Start of the character that ends at `end`.
uint32_t PreviousCharPos(const TextView &v, uint32_t end) {
    if (v.kind == TextKind::UTF16) return end - 2;
    uint32_t pos = end - 1;
    if (v.kind == TextKind::UTF8)
        while (pos > 0 && IsContinuation(v.p[pos])) --pos;
    return pos;
}
}  // namespace

VexaString *TrimText(VexaString *s, bool leading, bool trailing) {
    uint32_t enc = StringEncoding(s);
    if (s && enc != VEXA_ENC_UTF8 && enc != VEXA_ENC_UTF16 && enc != VEXA_ENC_ASCII) {
        FailedAssertion("Common/basicstr", 0,
                        "theStr.Encoding() == kEncodingUTF8 or theStr.Encoding() == kEncodingUTF16 or "
                        "theStr.Encoding() == kEncodingASCII");
        return RuntimeLockString(s);
    }
    TextView v = ViewOf(s);
    if (v.kind == TextKind::UTF16) v.n &= ~1u;
    uint32_t begin = 0, end = v.n, next;
    if (leading)
        while (begin < end && SpaceAtStart(v, begin, next)) begin = next;
    if (trailing) {
        while (end > begin) {
            uint32_t pos = PreviousCharPos(v, end);
            if (pos < begin || !SpaceAtStart(v, pos, next) || next != end) break;
            end = pos;
        }
    }
    if (begin == 0 && end == StringLength(s)) return RuntimeLockString(s);
    return StringMiddle(s, int32_t(begin), int32_t(end - begin));
}

}  // namespace vexa
