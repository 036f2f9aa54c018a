// JSON documents: the tree behind the JSONItem class, its parser and its
// writer.  Plain C++ with no runtime calls, so that the fuzz driver can run
// it on the host as well.  Text is UTF-8 throughout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vexa::json {

enum class Kind : uint8_t { kNull, kBoolean, kInteger, kDouble, kString, kArray, kObject };

struct Node;

// One value.  Arrays and objects live in a counted Node that several
// JSONItem objects (and several parents) may share.
struct Value {
    Kind kind = Kind::kNull;
    bool boolean = false;
    int64_t integer = 0;
    double number = 0;
    std::string text;
    Node *node = nullptr;  // counted, for kArray and kObject

    Value() = default;
    Value(const Value &other);
    Value(Value &&other) noexcept;
    Value &operator=(const Value &other);
    Value &operator=(Value &&other) noexcept;
    ~Value();
    static Value Of(Node *node);  // takes a new reference
};

// An array or an object.  Object members keep their order of arrival;
// a key index is built once an object is large enough to need one.
struct Node {
    int32_t refs = 1;
    bool isArray = false;
    std::vector<Value> values;
    std::vector<std::string> keys;  // objects only, parallel to values
    std::unordered_map<std::string, uint32_t> *index = nullptr;

    ~Node();
    // Position of `key`, or -1.
    int32_t Find(std::string_view key);
    // Sets `key` (appended when new).
    void Set(std::string_view key, Value value);
    void RemoveAt(size_t position);
    void Clear();
    void DropIndex();
};

void Retain(Node *node);
void Release(Node *node);
Node *NewNode(bool isArray);

struct Limits {
    uint32_t maxDepth = 1000;
    uint64_t maxSize = 256u * 1024 * 1024;
    // The lowest stack address nesting may reach (0: no check): a thread
    // with a small stack meets this before the depth limit.
    uintptr_t stackLimit = 0;
};

struct ParseError {
    std::string message;   // empty: no error
    uint64_t offset = 0;   // bytes before the fault
    uint32_t line = 1;     // of the fault, from 1
    uint32_t column = 1;   // characters, from 1
    uint64_t character = 0; // characters before the fault
};

// Parses a whole text (a leading UTF-8 byte order mark is skipped).  On a
// fault `error.message` says what and where, and the result is Null.
Value Parse(std::string_view text, const Limits &limits, ParseError &error);

struct WriteOptions {
    bool compact = true;
    int32_t indent = 2;  // spaces per level when not compact
    uint32_t maxDepth = 1000;
    uintptr_t stackLimit = 0;  // as in Limits
};

// Writes `value` as JSON text.  False (and `error` set) for a number JSON
// cannot hold (NaN, infinities) or nesting beyond the depth limit (which
// a document that contains itself always reaches).
bool Write(const Value &value, const WriteOptions &options, std::string &out, std::string &error);

// The shortest text that reads back as the same double, spelled as
// Python's repr spells it ("1.0", "1e+16", "1.5e-05").
void AppendDouble(double d, std::string &out);

// True when `inner` is `outer` or is reachable from it.
bool Contains(Node *outer, Node *inner);

}  // namespace vexa::json
