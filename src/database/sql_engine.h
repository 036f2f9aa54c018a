// The runtime's SELECT engine for database engines that can only open a
// filtered scan of one table (grammar and errors: sql_grammar.md).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/sql_values.h"

namespace vexa {

// A value held by the runtime, seen by the value rules.
inline sqlv::Value ValueOf(const DbValue &v) { return sqlv::FromBytes(v.type, v.bytes.data(), v.bytes.size()); }

struct SqlError {
    int32_t code = 0;
    std::string message;
};

// --- the parsed statement ----------------------------------------------------

struct SqlColumnRef {
    std::string table;  // empty: unqualified
    std::string name;   // "*" for table.*
    int32_t tableIndex = -1;  // bound: position in the FROM list
    int32_t column = -1;      // bound: from 0 in that table
};

enum SqlAggregate { kAggNone, kAggCount, kAggMin, kAggMax, kAggSum, kAggAvg };

struct SqlCondition {
    uint32_t op = 0;  // VEXA_DB_OP_*
    uint32_t modifier = 0;
    std::unique_ptr<SqlCondition> left, right;  // AND / OR
    SqlColumnRef column;                        // comparisons
    bool rightIsColumn = false;
    SqlColumnRef rightColumn;
    DbValue value;          // the literal, typed: TEXT when quoted, else a number
    std::string valueText;  // as written, without quotes
};

struct SqlOrderItem {
    SqlColumnRef column;
    bool byIndex = false;  // ORDER BY n
    int32_t index = 0;     // n: from 1 into the output columns
    bool descending = false;
};

struct SqlStatement {
    bool selectAll = false;
    std::vector<SqlColumnRef> columns;
    SqlAggregate aggregate = kAggNone;
    SqlColumnRef aggregateColumn;  // unused for count(*)
    std::string aggregateName;     // "count(*)", "sum(x)"...
    std::vector<std::string> tables;
    std::unique_ptr<SqlCondition> where;
    std::vector<SqlOrderItem> order;
    bool grouped = false;
    SqlColumnRef group;
};

// Reads the statement (trailing ";" already removed); false with the
// error's code and message.
bool ParseSelect(const std::string &sql, SqlStatement *out, SqlError *error);

// Removes white space and every ";" from the end.
std::string WithoutTrailingSemicolons(const std::string &sql);

// --- running it --------------------------------------------------------------

// Parses, binds and starts the statement over the database's engine: a
// cursor handle of SqlCursorDefinition(), or null with *error set.
void *RunRuntimeSelect(VexaObject *db, const std::string &sql, SqlError *error);
const VexaDBCursorDefinition *SqlCursorDefinition();

// Values: the one total order of sql_values.h, used by sorting, grouping,
// MIN and MAX (NULL first, numbers by exact value, then dates, text,
// bytes).
int CompareDbValues(const DbValue &a, const DbValue &b);
// Numeric value of a numeric type; false for others.
bool DbValueNumber(const DbValue &v, double *out);

// --- sorting ---------------------------------------------------------------

// Rows sorted by keys, buffered in runs of at most kSortRunBytes of column
// data; runs past the memory budget go to temporary files, and the runs
// are merged as they are read.
inline constexpr size_t kSortRunBytes = 640000;
extern size_t gSortMemoryRuns;  // runs kept in memory before spilling (tests lower it)

struct SortKey {
    int32_t column;  // in the sorted row
    bool descending;
};

class RowSorter {
public:
    explicit RowSorter(std::vector<SortKey> keys);
    ~RowSorter();
    RowSorter(const RowSorter &) = delete;
    RowSorter &operator=(const RowSorter &) = delete;
    // False when a temporary file could not be written.
    bool Add(std::vector<DbValue> row);
    bool Finish();
    // The next row in order; false at the end.
    bool Next(std::vector<DbValue> *row);
    size_t SpilledRuns() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vexa
