/*
 * Keeps JSON as reference-counted trees: a Value holds a scalar or shares a Node, an array or
 * object whose keys and values are parallel vectors, and objects of 16 or more keys build a hash
 * index on first lookup. Parse runs a recursive-descent Parser that holds the members of every
 * open container in shared deques and moves them into each Node when it closes, merging duplicate
 * keys. The Parser records only the first fault, with its byte offset, line, column and character
 * count. Write walks a Value with a Writer into compact or indented text, and lays out Doubles
 * with AppendDouble. Both directions stop at a depth limit and at a stack-address limit.
 */
#include "text/json_doc.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "strings/utf8_codec.h"

namespace vexa::json {

// --- values and nodes --------------------------------------------------------

void Retain(Node *node) {
    if (node) ++node->refs;
}

// A null node is ignored; at zero references the Node destructor releases the node's children in
// turn.
void Release(Node *node) {
    if (node && --node->refs == 0) delete node;
}

Node *NewNode(bool isArray) {
    Node *n = new Node;
    n->isArray = isArray;
    return n;
}

// The copy shares the node rather than duplicating it, so it adds one reference.
Value::Value(const Value &o)
    : kind(o.kind), boolean(o.boolean), integer(o.integer), number(o.number), text(o.text), node(o.node) {
    Retain(node);
}
// The source is left as kNull without a node, so its destructor releases nothing.
Value::Value(Value &&o) noexcept
    : kind(o.kind), boolean(o.boolean), integer(o.integer), number(o.number), text(std::move(o.text)),
      node(o.node) {
    o.node = nullptr;
    o.kind = Kind::kNull;
}
// The new node is retained before the old one is released: if `o` lives inside the node this Value
// held, releasing first could destroy `o` before it is read.
Value &Value::operator=(const Value &o) {
    if (this != &o) {
        Retain(o.node);
        Node *old = node;
        kind = o.kind, boolean = o.boolean, integer = o.integer, number = o.number, text = o.text, node = o.node;
        Release(old);
    }
    return *this;
}
// The old node is released last, after `o` has been emptied, for the same reason as in the copy
// assignment: `o` may be owned by that node.
Value &Value::operator=(Value &&o) noexcept {
    if (this != &o) {
        Node *old = node;
        kind = o.kind, boolean = o.boolean, integer = o.integer, number = o.number, text = std::move(o.text);
        node = o.node;
        o.node = nullptr;
        o.kind = Kind::kNull;
        Release(old);
    }
    return *this;
}
Value::~Value() { Release(node); }

// Adds a reference for the returned Value; the kind follows the node's isArray flag.
Value Value::Of(Node *n) {
    Value v;
    v.kind = n->isArray ? Kind::kArray : Kind::kObject;
    v.node = n;
    Retain(n);
    return v;
}

namespace {
// Objects smaller than this are searched key by key.
constexpr size_t kIndexFrom = 16;
}  // namespace

// Each child's pointer is cleared after it is handled, so the Values destroyed with the vectors
// release nothing a second time.
Node::~Node() {
    delete index;
    // A long chain of single-child nodes would otherwise be released by
    // recursion as deep as the chain: detach children into a work list.
    std::vector<Node *> pending;
    for (Value &v : values)
        if (v.node) {
            // A count of 1 means this parent holds the last reference, so the child is taken into
            // the work list. A shared child only loses this one reference and stays alive.
            if (v.node->refs == 1) pending.push_back(v.node);
            else Release(v.node);
            v.node = nullptr;
        }
    while (!pending.empty()) {
        Node *n = pending.back();
        pending.pop_back();
        for (Value &v : n->values)
            if (v.node) {
                if (v.node->refs == 1) pending.push_back(v.node);
                else Release(v.node);
                v.node = nullptr;
            }
        // The children are already detached, so clearing and deleting `n` runs its destructor over
        // empty values, one level deep at most.
        n->values.clear();
        delete n;
    }
}

// The index maps keys to positions, so it must go whenever positions shift.
void Node::DropIndex() {
    delete index;
    index = nullptr;
}

// Returns the position of the first member with `key`, or -1. Under 16 keys the search is linear.
// Otherwise the index is built on the first lookup; Set keeps it current and RemoveAt and Clear
// drop it. emplace never overwrites, so the index also holds the first position of a repeated key.
int32_t Node::Find(std::string_view key) {
    if (keys.size() < kIndexFrom) {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return int32_t(i);
        return -1;
    }
    if (!index) {
        index = new std::unordered_map<std::string, uint32_t>;
        index->reserve(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) index->emplace(keys[i], uint32_t(i));
    }
    auto it = index->find(std::string(key));
    return it == index->end() ? -1 : int32_t(it->second);
}

// An existing key has its value replaced in place and keeps its position; a new key is appended at
// the end, and the index, if built, gets its position.
void Node::Set(std::string_view key, Value value) {
    int32_t at = Find(key);
    if (at >= 0) {
        values[size_t(at)] = std::move(value);
        return;
    }
    keys.emplace_back(key);
    values.push_back(std::move(value));
    if (index) index->emplace(keys.back(), uint32_t(keys.size() - 1));
}

// `position` must be below the member count. For objects the key goes too, and the index is
// dropped because every later member moves down one place.
void Node::RemoveAt(size_t position) {
    values.erase(values.begin() + std::ptrdiff_t(position));
    if (!isArray) {
        keys.erase(keys.begin() + std::ptrdiff_t(position));
        DropIndex();
    }
}

// The old members are destroyed on return, after the node is already empty with no keys and no
// index.
void Node::Clear() {
    std::vector<Value> old;
    old.swap(values);
    keys.clear();
    DropIndex();
}

// Walks depth-first over an explicit stack and is true when `inner` is `outer` or is reached from
// it. A node reached by several paths is walked once per path.
bool Contains(Node *outer, Node *inner) {
    if (!outer || !inner) return false;
    std::vector<Node *> work{outer};
    while (!work.empty()) {
        Node *n = work.back();
        work.pop_back();
        if (n == inner) return true;
        for (const Value &v : n->values)
            if (v.node) work.push_back(v.node);
    }
    return false;
}

// --- parser ---------------------------------------------------------------------

namespace {

// Reads one document. p_ is the only cursor; each parse function starts at the first byte of its
// construct and leaves p_ just past it, or at the fault it reports.
class Parser {
public:
    Parser(std::string_view text, const Limits &limits, ParseError &error)
        : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), limits_(limits), error_(error) {}

    Value Run() {
        // The size is checked before anything is read, and the fault is reported at offset 0.
        if (uint64_t(end_ - begin_) > limits_.maxSize) {
            Fail("The text is larger than the size limit (" + std::to_string(limits_.maxSize) + " bytes)");
            p_ = begin_;
            return {};
        }
        // A UTF-8 byte-order mark at the start is skipped.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
        SkipBlanks();
        Value v;
        if (!ParseValue(v, 0)) return {};
        SkipBlanks();
        if (p_ != end_) {
            Fail("Unexpected text after the end of the document");
            return {};
        }
        return v;
    }

private:
    const char *p_;
    // Members being parsed, of every open container, innermost last: a
    // container's members move into it at its end, into a vector of the
    // right size at once.  Deques, so that a member being parsed stays
    // where it is while the members inside it are added behind it.
    std::deque<Value> pending_;
    std::deque<std::string> pendingKeys_;
    const char *begin_;
    const char *end_;
    const Limits &limits_;
    ParseError &error_;

    bool Fail(std::string message) {
        if (!error_.message.empty()) return false;
        error_.message = std::move(message);
        error_.offset = uint64_t(p_ - begin_);
        // Line and column of the fault, in characters (UTF-8 lead bytes).
        uint32_t line = 1, column = 1;
        uint64_t chars = 0;
        for (const char *q = begin_; q < p_; ++q) {
            unsigned char c = static_cast<unsigned char>(*q);
            if ((c & 0xC0) == 0x80) continue;
            ++chars;
            if (c == '\n') ++line, column = 1;
            else ++column;
        }
        error_.line = line;
        error_.column = column;
        error_.character = chars;
        return false;
    }

    // At the end of the text the message says the text ends inside `what`. Otherwise printable
    // ASCII is quoted and any other byte is shown in hex.
    [[gnu::noinline]] bool FailHere(const char *what) {
        if (p_ >= end_) return Fail(std::string("The text ends inside ") + what);
        unsigned char c = static_cast<unsigned char>(*p_);
        std::string shown;
        if (c >= 0x20 && c < 0x7F) shown = std::string("'") + char(c) + "'";
        else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
            shown = buf;
        }
        return Fail("Unexpected " + shown + " in " + what);
    }

    void SkipBlanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // The whole word must match. Otherwise the fault points at the word's first byte, so "nul"
    // reports the text ending inside a value.
    [[gnu::noinline]] bool Literal(const char *word, size_t length) {
        if (size_t(end_ - p_) >= length && std::memcmp(p_, word, length) == 0) {
            p_ += length;
            return true;
        }
        return FailHere("a value");
    }

    // The recursion runs through ParseValue and ParseContainer only; their
    // frames are kept small (no strings of their own, faults reported by
    // functions that are not inlined) so that nesting costs little stack.
    bool ParseValue(Value &v, uint32_t depth) {
        // Only containers add to the depth, so scalars never reach the depth or stack checks.
        if (p_ >= end_) return FailEnd();
        switch (*p_) {
        case '{':
        case '[': return ParseContainer(v, depth + 1);
        case '"':
            v.kind = Kind::kString;
            return ParseString(v.text);
        case 't':
            v.kind = Kind::kBoolean;
            v.boolean = true;
            return Literal("true", 4);
        case 'f':
            v.kind = Kind::kBoolean;
            return Literal("false", 5);
        // `v` keeps its kind as constructed.
        case 'n': return Literal("null", 4);
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return ParseNumber(v);
            return FailHere("a value");
        }
    }

    [[gnu::noinline]] bool FailEnd() { return Fail("The text ends where a value was expected"); }
    [[gnu::noinline]] bool FailDepth() {
        return Fail("The document is nested deeper than the depth limit (" + std::to_string(limits_.maxDepth) + ")");
    }
    [[gnu::noinline]] bool FailStack() { return Fail("The document is nested too deeply for the stack of this thread"); }

    // Checks the depth and the stack before anything else. `base` and `keyBase` mark where this
    // container's members start in the shared deques. For `{"a":[1,2]}`, the outer object pushes
    // the key "a" and an empty value slot. The inner array pushes 1 and 2 behind that slot, moves
    // them into its own node at "]" and shrinks the deque back. The outer object then takes only
    // its one member.
    [[gnu::noinline]] bool ParseContainer(Value &v, uint32_t depth) {
        if (depth > limits_.maxDepth) return FailDepth();
        // Assumes a stack that grows toward lower addresses; a stackLimit of 0 turns the check
        // off.
        if (uintptr_t(__builtin_frame_address(0)) < limits_.stackLimit) return FailStack();
        bool isArray = *p_ == '[';
        ++p_;
        Node *node = NewNode(isArray);
        v.kind = isArray ? Kind::kArray : Kind::kObject;
        v.node = node;
        SkipBlanks();
        char close = isArray ? ']' : '}';
        // An empty container closes here without touching the deques.
        if (p_ < end_ && *p_ == close) {
            ++p_;
            return true;
        }
        const char *what = isArray ? "an array" : "an object";
        size_t base = pending_.size(), keyBase = pendingKeys_.size();
        for (;;) {
            if (!isArray) {
                if (p_ >= end_ || *p_ != '"') return FailHere(what);
                pendingKeys_.emplace_back();
                if (!ParseString(pendingKeys_.back())) return false;
                SkipBlanks();
                if (p_ >= end_ || *p_ != ':') return FailHere(what);
                ++p_;
                SkipBlanks();
            }
            pending_.emplace_back();
            if (!ParseValue(pending_.back(), depth)) return false;
            SkipBlanks();
            // After a comma the loop requires another member, so a trailing comma fails. In
            // `[1,]`, ParseValue meets ']' and reports an unexpected ']' in a value.
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                SkipBlanks();
                continue;
            }
            if (p_ < end_ && *p_ == close) {
                ++p_;
                break;
            }
            return FailHere(what);
        }
        TakeMembers(node, base, keyBase);
        // Only objects with two or more keys can hold a repeated key.
        if (!isArray && node->keys.size() > 1) MergeDuplicates(node);
        return true;
    }

    // Moves this container's members, from `base` to the end, into the node. It then shrinks the
    // deques back to `base`, so the enclosing container sees only its own members.
    [[gnu::noinline]] void TakeMembers(Node *node, size_t base, size_t keyBase) {
        node->values.reserve(pending_.size() - base);
        for (size_t i = base; i < pending_.size(); ++i) node->values.push_back(std::move(pending_[i]));
        pending_.resize(base);
        node->keys.reserve(pendingKeys_.size() - keyBase);
        for (size_t i = keyBase; i < pendingKeys_.size(); ++i) node->keys.push_back(std::move(pendingKeys_[i]));
        pendingKeys_.resize(keyBase);
    }

    // A key given twice keeps its first place and its last value.
    [[gnu::noinline]] static void MergeDuplicates(Node *node) {
        size_t n = node->keys.size();
        bool any = false;
        if (n < kIndexFrom) {
            for (size_t i = 1; i < n && !any; ++i)
                for (size_t j = 0; j < i; ++j)
                    if (node->keys[i] == node->keys[j]) {
                        any = true;
                        break;
                    }
        } else {
            std::unordered_map<std::string, uint32_t> seen;
            seen.reserve(n);
            for (size_t i = 0; i < n && !any; ++i) any = !seen.emplace(node->keys[i], uint32_t(i)).second;
        }
        if (!any) return;
        std::vector<std::string> keys;
        std::vector<Value> values;
        keys.swap(node->keys);
        values.swap(node->values);
        node->DropIndex();
        for (size_t i = 0; i < n; ++i) node->Set(keys[i], std::move(values[i]));
    }

    // The value of one hex digit, or -1 for anything else.
    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool Hex4(uint32_t &unit) {
        if (end_ - p_ < 4) {
            p_ = end_;
            return FailHere("a \\u escape");
        }
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            int h = Hex(p_[i]);
            if (h < 0) {
                p_ += i;
                return FailHere("a \\u escape");
            }
            unit = unit * 16 + uint32_t(h);
        }
        p_ += 4;
        return true;
    }

    // Length of the well-formed UTF-8 sequence at p_, or 0.
    size_t UTF8Length() const {
        return Utf8SequenceLength(reinterpret_cast<const unsigned char *>(p_), size_t(end_ - p_));
    }

    // p_ starts on the opening quote. Plain ASCII goes into `out` a run at a time; each non-ASCII
    // sequence must be well-formed UTF-8 and is copied unchanged.
    [[gnu::noinline]] bool ParseString(std::string &out) {
        ++p_;  // the opening quote
        for (;;) {
            // The plain run up to the next quote, backslash, control or non-ASCII byte.
            const char *run = p_;
            while (p_ < end_) {
                unsigned char c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            out.append(run, size_t(p_ - run));
            if (p_ >= end_) return Fail("The text ends inside a string");
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return FailHere("a string (control characters must be escaped)");
            if (c >= 0x80) {
                size_t n = UTF8Length();
                if (!n) return Fail("Invalid UTF-8 in a string");
                out.append(p_, n);
                p_ += n;
                continue;
            }
            // A backslash escape.
            ++p_;
            if (p_ >= end_) return Fail("The text ends inside a string");
            char e = *p_++;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t unit;
                if (!Hex4(unit)) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                    const char *back = p_;
                    p_ += 2;
                    uint32_t low;
                    if (!Hex4(low)) return false;
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        EncodeUTF8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
                        break;
                    }
                    p_ = back;  // the second escape is read again on its own
                }
                // A surrogate without its partner has no UTF-8 form.
                if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
                EncodeUTF8(unit, out);
                break;
            }
            default:
                // Steps back so that the fault names the escape letter.
                --p_;
                return FailHere("a string escape");
            }
        }
    }

    // Checks the JSON number form before converting it. A leading "0" ends the integer part, so in
    // "01" the "1" is reported as unexpected by the caller. A '.' or an exponent marker needs at
    // least one digit after it.
    [[gnu::noinline]] bool ParseNumber(Value &v) {
        const char *start = p_;
        bool integral = true;
        if (*p_ == '-') ++p_;
        if (p_ >= end_) return FailHere("a number");
        if (*p_ == '0') ++p_;
        else if (*p_ >= '1' && *p_ <= '9')
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        else return FailHere("a number");
        if (p_ < end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') return FailHere("a number");
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') return FailHere("a number");
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        // Without a fraction or exponent the number is tried as int64. "9223372036854775808" fails
        // that and becomes the Double 9.223372036854776e18.
        if (integral) {
            int64_t i;
            auto r = std::from_chars(start, p_, i);
            if (r.ec == std::errc() && r.ptr == p_) {
                v.kind = Kind::kInteger;
                v.integer = i;
                return true;
            }
            // Beyond 64 bits: a Double, as near as it gets.
        }
        double d;
        auto r = std::from_chars(start, p_, d);
        // from_chars reports out-of-range without a value, so strtod supplies one. "1e400" is
        // infinite there and fails; "1e-400" goes on as a Double.
        if (r.ec == std::errc::result_out_of_range) {
            // Underflow reads as zero; overflow has no JSON value to give back.
            std::string copy(start, p_);
            d = std::strtod(copy.c_str(), nullptr);
            if (std::isinf(d)) {
                p_ = start;
                return Fail("A number is too large for a Double");
            }
        } else if (r.ec != std::errc() || r.ptr != p_) {
            // The fault points at the number's first byte.
            p_ = start;
            return FailHere("a number");
        }
        v.kind = Kind::kDouble;
        v.number = d;
        return true;
    }
};

}  // namespace

// The error is reset first, and any recorded fault gives an empty Value.
Value Parse(std::string_view text, const Limits &limits, ParseError &error) {
    error = ParseError{};
    Parser parser(text, limits, error);
    Value v = parser.Run();
    if (!error.message.empty()) return {};
    return v;
}

// --- writer ------------------------------------------------------------------------

void AppendDouble(double d, std::string &out) {
    // Zero keeps its sign: -0.0 is written as "-0.0".
    if (d == 0) {
        out += std::signbit(d) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits and their exponent, then laid out as
    // Python's repr does: positional from 1e-4 up to 1e16, else exponent.
    char buf[64];
    // For 1234.5, "1.2345e+03" gives the digits "12345" and the exponent 3, which lays out as
    // "1234.5". 100.0 gives "1" and 2, padded to "100.0". 0.001 gives "0.001". 1e20 stays "1e+20",
    // and 1.5e-5 becomes "1.5e-05".
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, size_t(r.ptr - buf));
    bool negative = sci[0] == '-';
    if (negative) sci.remove_prefix(1);
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    if (negative) out += '-';
    int n = int(digits.size());
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            out.append(size_t(-exponent - 1), '0');
            out += digits;
        } else if (exponent + 1 >= n) {
            out += digits;
            out.append(size_t(exponent + 1 - n), '0');
            out += ".0";
        } else {
            out.append(digits, 0, size_t(exponent + 1));
            out += '.';
            out.append(digits, size_t(exponent + 1), std::string::npos);
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits, 1, std::string::npos);
    }
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    out += ebuf;
}

namespace {

void AppendString(std::string_view s, std::string &out) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

// Appends to `out_`. On a fault it sets `error_` and stops, leaving the text written so far in
// `out_`.
class Writer {
public:
    Writer(const WriteOptions &options, std::string &out, std::string &error)
        : options_(options), out_(out), error_(error) {}

    bool Put(const Value &v, uint32_t depth) {
        if (v.kind == Kind::kArray || v.kind == Kind::kObject) return PutNode(*v.node, depth + 1);
        // A NaN or infinite Double fails the whole write.
        if (v.kind == Kind::kDouble && !std::isfinite(v.number)) return FailNumber();
        PutScalar(v);
        return true;
    }
    [[gnu::noinline]] bool FailNumber() {
        error_ = "JSON has no form for a number that is not finite";
        return false;
    }

private:
    const WriteOptions &options_;
    std::string &out_;
    std::string &error_;

    // Indents by `depth` times `indent` spaces; a negative indent counts as 0.
    void NewLine(uint32_t depth) {
        out_ += '\n';
        out_.append(size_t(depth) * size_t(options_.indent > 0 ? options_.indent : 0), ' ');
    }

    [[gnu::noinline]] bool FailDepth() {
        error_ = "The document is nested deeper than the depth limit (" + std::to_string(options_.maxDepth) +
                 "), or contains itself";
        return false;
    }
    [[gnu::noinline]] bool FailStack() {
        error_ = "The document is nested too deeply for the stack of this thread";
        return false;
    }
    [[gnu::noinline]] void PutScalar(const Value &v) {
        switch (v.kind) {
        case Kind::kNull: out_ += "null"; break;
        case Kind::kBoolean: out_ += v.boolean ? "true" : "false"; break;
        case Kind::kInteger: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.integer);
            out_.append(buf, r.ptr);
            break;
        }
        case Kind::kDouble: AppendDouble(v.number, out_); break;
        case Kind::kString: AppendString(v.text, out_); break;
        default: break;
        }
    }

    // A node reachable from itself recurses until the depth limit stops it, hence the wording of
    // the depth fault. When not compact, each member goes on its own line and the closing bracket
    // goes one level out, while an empty container stays "[]". With indent 2, {"a":[1]} becomes
    // "{\n  \"a\": [\n    1\n  ]\n}".
    [[gnu::noinline]] bool PutNode(const Node &n, uint32_t depth) {
        if (depth > options_.maxDepth) return FailDepth();
        if (uintptr_t(__builtin_frame_address(0)) < options_.stackLimit) return FailStack();
        out_ += n.isArray ? '[' : '{';
        size_t count = n.values.size();
        for (size_t i = 0; i < count; ++i) {
            if (i) out_ += ',';
            if (!options_.compact) NewLine(depth);
            if (!n.isArray) {
                AppendString(n.keys[i], out_);
                out_ += options_.compact ? ":" : ": ";
            }
            if (!Put(n.values[i], depth)) return false;
        }
        if (!options_.compact && count) NewLine(depth - 1);
        out_ += n.isArray ? ']' : '}';
        return true;
    }
};

}  // namespace

// Appends to `out` without clearing it first, and leaves `error` untouched on success.
bool Write(const Value &value, const WriteOptions &options, std::string &out, std::string &error) {
    Writer w(options, out, error);
    return w.Put(value, 0);
}

}  // namespace vexa::json
