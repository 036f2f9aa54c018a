// Typed SQL values and the one set of rules both SELECT paths apply to
// them: the number reader, the order of values, the comparison of a
// condition and LIKE.  The runtime's row check (sql_exec.cpp), its sorter
// and the CSV engine plugin (plugins/csv) all link this file; it uses the
// C++ library and the SDK's type codes only, no runtime object.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "vexa.h"

namespace vexa::sqlv {

// A value as an engine hands it out.  Numbers and moments are held here;
// text and blob bytes are borrowed from whoever owns them.
struct Value {
    uint8_t type = VEXA_DB_NULL;  // a VEXA_DB_* type byte
    int64_t i = 0;   // BOOLEAN 0/1, INTEGER, INT64, CURRENCY (1/10,000), moments (yyyymmddhhmmss)
    double d = 0;    // DOUBLE
    const char *bytes = nullptr;  // TEXT, BLOB
    size_t length = 0;

    bool IsNull() const { return type == VEXA_DB_NULL; }
    bool IsNumber() const;
};

// A value from a cursor's type byte and bytes (the column value routine's
// form).  Bytes too short for their type give NULL.
Value FromBytes(uint8_t type, const void *data, size_t length);
Value Int(int64_t x);
Value Real(double x);
Value Text(const char *bytes, size_t length);

// The one number reader: [+-]digits[.digits][(e|E)[+-]digits], or
// [+-].digits...  A whole number that fits in 64 bits is an INT64 value,
// any other a DOUBLE.  False for everything else ("nan", "inf", " 1",
// "0x10", "1,5", ""), so no text reads as a NaN.
bool ParseNumber(const char *text, size_t length, Value *out);

// One total order over all values: NULL, then numbers by their exact
// value (an Int64 and a Double compared as SQLite does, never by turning
// the Int64 into a Double), then dates and times, then text by its bytes,
// then blobs by theirs.  -1, 0 or 1.
int Compare(const Value &a, const Value &b);

// Whether a column's value meets a comparison with a value (the
// VEXA_DB_OP_* codes 0-9, and the modifier of upper()/lower()).  NULL
// meets nothing but IS NULL.  A text that reads as a number (ParseNumber)
// is that number, on either side, as in a column of numeric affinity; then
// a moment and a text compare by the moment's text, anything else by
// Compare.  LIKE sees a number as SQLite writes it (12, 1.5, 100.0,
// 1.0e+20).
bool Holds(uint32_t op, uint32_t modifier, const Value &column, const Value &value);

// LIKE: % any run of characters, _ one UTF-8 character, ASCII letters
// without regard to case.  At most text length times pattern length steps.
bool Like(const char *text, size_t textLength, const char *pattern, size_t patternLength);

// The text LIKE and upper()/lower() see for a value.
std::string TextOf(const Value &v);

}  // namespace vexa::sqlv
