// Shared pieces of the string functions: walking text a character at a time
// in its encoding, and the case-insensitive and byte searches that InStr,
// Replace and the field functions share.
#pragma once
#include <cstdint>
#include <string>

#include "strings/encoding_char_tables.h"
#include "strings/string_records.h"

namespace vexa {

// How a string's bytes divide into characters.
enum class TextKind { UTF8, UTF16, Bytes, DoubleByte };

struct TextView {
    const unsigned char *p;
    uint32_t n;  // bytes
    uint32_t encoding;
    TextKind kind;
    const CharTable *table;  // Bytes and DoubleByte only
};
TextView ViewOf(VexaString *s);

// One UTF-8 character at `pos`: its lead byte plus every continuation byte
// after it (never past `end`).  `wellFormed` is false for a stray
// continuation byte, an invalid lead, a short or overlong sequence.
uint32_t DecodeUTF8(const unsigned char *t, uint32_t &pos, uint32_t end, bool *wellFormed = nullptr);

// Byte offset just past the character at `pos`.
uint32_t NextCharPos(const TextView &v, uint32_t pos);
// True when every character of the text is one byte: Bytes text, and UTF-8
// text known (counted) to hold no continuation byte.
bool OneBytePerChar(const TextView &v);
// UTF-8 texts up to this many bytes are counted the first time a character
// position is looked for in them.
inline constexpr uint32_t kCountedOnFirstUse = 1024;
// Byte offset of character `index` (0-based); v.n when the text is shorter.
uint32_t ByteOffsetOfChar(const TextView &v, int64_t index);
// Number of characters in bytes [from, to).
uint32_t CharCount(const TextView &v, uint32_t from, uint32_t to);

// Finds `find` in `source` (both in one encoding already) from a character
// boundary.  The case-insensitive form follows the rules of InStr for the
// encoding; the exact form compares bytes.  A match's byte length may
// differ from find's when case folding pairs characters of different UTF-8
// lengths.
class TextFinder {
public:
    TextFinder(VexaString *source, VexaString *find, bool ignoreCase);
    // Byte offset of the first match at or after `from`, or -1; `end`
    // receives the offset just past the match, which is never empty.
    int64_t FindFrom(uint32_t from, uint32_t &end) const;
    const TextView &Source() const { return src_; }

private:
    int64_t Search(uint32_t from, uint32_t &end) const;

    TextView src_, find_;
    bool ignoreCase_;
    std::string upperSrc_, upperFind_;  // double-byte text upper-cased
    std::u32string foldedFind_;         // UTF-8 and UTF-16 find, folded
    bool candidate_[256] = {};          // UTF-8 bytes that may start a match
};

// Upper-cased copy of double-byte text: single-byte characters through the
// table's map, two-byte characters untouched (trail bytes can look like
// ASCII letters).
std::string UpperDoubleByte(const TextView &v);

// Trims white space of ASCII, UTF-8 or UTF-16 text; any other encoding is
// an internal failure (reported) and comes back unchanged.
VexaString *TrimText(VexaString *s, bool leading, bool trailing);

}  // namespace vexa
