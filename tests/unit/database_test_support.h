// A small in-memory database engine for the database tests: tables of
// typed values, a table scan that applies the condition tree it is handed
// (a null child holds) and logs it, and an execute routine that records
// the SQL it is given.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/sql_engine.h"
#include "object_test_support.h"
#include "process/exports.h"

namespace vexa_test {

// Stores the integer as its 4 raw bytes in host byte order; D below does the same with the 8 bytes
// of a double, and T stores text bytes as they are.
inline vexa::DbValue I(int32_t x) {
    vexa::DbValue v;
    v.type = VEXA_DB_INTEGER;
    v.bytes.assign(reinterpret_cast<const char *>(&x), 4);
    return v;
}
inline vexa::DbValue D(double x) {
    vexa::DbValue v;
    v.type = VEXA_DB_DOUBLE;
    v.bytes.assign(reinterpret_cast<const char *>(&x), 8);
    return v;
}
inline vexa::DbValue T(const std::string &s) {
    vexa::DbValue v;
    v.type = VEXA_DB_TEXT;
    v.bytes = s;
    return v;
}
// Builds a value of any type code from the raw bytes of `s`, so a test can hand over a type and
// layout the helpers above do not cover.
template <class S>
vexa::DbValue Raw(uint8_t type, const S &s) {
    vexa::DbValue v;
    v.type = type;
    v.bytes.assign(reinterpret_cast<const char *>(&s), sizeof s);
    return v;
}
// A default-constructed value, placed where a row has no entry, as bob's city in the sample
// tables.
inline const vexa::DbValue N{};

struct MemTable {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::vector<vexa::DbValue>> rows;
};

// The engine state each callback reaches through its `void *` argument; the counters and logs let
// tests check what the runtime asked for.
struct MemEngine {
    std::vector<MemTable> tables;
    std::vector<std::string> executed;  // SQL texts given to execute
    std::vector<std::string> scans;     // "table: tree" per opened scan
    int connects = 0;
    // When set, MemConnect still counts the attempt but answers 0.
    bool refuseConnect = false;
    int commits = 0;
};

// `table` and `names` point into a MemTable, so tables must not be added or changed while a cursor
// is open.
struct MemCursor {
    const MemTable *table;
    std::vector<const char *> names;
    std::vector<size_t> rows;  // matching rows
    // Starts at 0, so the first MemNext moves onto matching row 0 and MemColumnValue reads rows[at
    // - 1].
    size_t at = 0;             // 1 past the current row
};

// Renders a condition tree for the scan log: a null tree prints "-", AND/OR recurse, and a leaf
// with an upper modifier on name, LIKE and value A% prints upper(name) LIKE 'A%'.
inline std::string TreeText(const VexaDBCondition *c) {
    if (!c) return "-";
    auto str = [](VexaString *s) { return std::string(vexa::StringBytes(s), vexa::StringLength(s)); };
    if (c->op == VEXA_DB_OP_AND || c->op == VEXA_DB_OP_OR)
        return std::string(c->op == VEXA_DB_OP_AND ? "AND(" : "OR(") + TreeText(c->left) + ", " + TreeText(c->right) + ")";
    static const char *const ops[] = {"=", "<", ">", "<=", ">=", "<>", "LIKE", "NOT LIKE", "IS NULL", "IS NOT NULL"};
    std::string col = str(c->column);
    if (c->modifier == VEXA_DB_MOD_UPPER) col = "upper(" + col + ")";
    if (c->modifier == VEXA_DB_MOD_LOWER) col = "lower(" + col + ")";
    // The op code indexes `ops`; codes from 10 up print "?".
    std::string out = col + " " + (c->op < 10 ? ops[c->op] : "?");
    if (c->op != VEXA_DB_OP_IS_NULL && c->op != VEXA_DB_OP_IS_NOT_NULL) out += " '" + str(c->value) + "'";
    return out;
}

// A null condition holds; a leaf naming a column the table lacks is false, though an OR above it
// can still hold through its other branch.
inline bool MemHolds(const MemTable &t, const std::vector<vexa::DbValue> &row, const VexaDBCondition *c) {
    if (!c) return true;
    if (c->op == VEXA_DB_OP_AND) return MemHolds(t, row, c->left) && MemHolds(t, row, c->right);
    if (c->op == VEXA_DB_OP_OR) return MemHolds(t, row, c->left) || MemHolds(t, row, c->right);
    std::string col(vexa::StringBytes(c->column), vexa::StringLength(c->column));
    size_t i = 0;
    while (i < t.columns.size() && t.columns[i] != col) ++i;
    if (i == t.columns.size()) return false;
    const vexa::DbValue &v = row[i];
    if (c->op == VEXA_DB_OP_IS_NULL) return v.IsNull();
    if (c->op == VEXA_DB_OP_IS_NOT_NULL) return !v.IsNull();
    // The typed value the runtime hands over, tested by the runtime's rules.
    vexa::sqlv::Value value = vexa::sqlv::FromBytes(uint8_t(c->valueType), c->valueData, size_t(c->valueLength));
    return vexa::sqlv::Holds(c->op, c->modifier, vexa::ValueOf(v), value);
}

inline MemEngine *Mem(void *e) { return static_cast<MemEngine *>(e); }
inline MemCursor *MemC(void *c) { return static_cast<MemCursor *>(c); }

inline void MemClose(void *c) { delete MemC(c); }
inline int32_t MemColumnCount(void *c) { return int32_t(MemC(c)->table->columns.size()); }
inline VexaString *MemColumnName(void *c, int32_t col) { return StringFromCString(MemC(c)->names[col - 1]); }
// Column numbers are 1-based; the data pointer points into the table's own bytes and stays valid
// while that table is unchanged.
inline void MemColumnValue(void *c, int32_t col, const void **data, uint8_t *type, int32_t *length) {
    const vexa::DbValue &v = MemC(c)->table->rows[MemC(c)->rows[MemC(c)->at - 1]][col - 1];
    *data = v.bytes.data();
    *type = v.type;
    *length = int32_t(v.bytes.size());
}
// With two matching rows, calls answer 1 (at 0 to 1), 1 (1 to 2), then 0 without moving.
inline int32_t MemNext(void *c) {
    if (MemC(c)->at >= MemC(c)->rows.size()) return 0;
    ++MemC(c)->at;
    return 1;
}

// Version 1 with only close, column count, column name, column value and next filled; the other
// slots are null.
inline VexaDBCursorDefinition gMemCursor = {1, 0, MemClose, MemColumnCount, MemColumnName, MemColumnValue,
                                            nullptr, MemNext, nullptr, nullptr, nullptr, nullptr};

// Takes the first table with the given name, logs the scan as "table: tree", and collects every
// matching row index up front; an unknown table answers nullptr and logs nothing.
inline void *MemScan(void *e, VexaString *table, VexaDBColumnInfo *info, const VexaDBCondition *cond) {
    std::string name(vexa::StringBytes(table), vexa::StringLength(table));
    for (const MemTable &t : Mem(e)->tables) {
        if (t.name != name) continue;
        Mem(e)->scans.push_back(name + ": " + TreeText(cond));
        auto *c = new MemCursor{&t, {}, {}, 0};
        for (const auto &col : t.columns) c->names.push_back(col.c_str());
        for (size_t r = 0; r < t.rows.size(); ++r)
            if (MemHolds(t, t.rows[r], cond)) c->rows.push_back(r);
        info->count = int32_t(t.columns.size());
        // These names live inside the cursor, so they are valid only until MemClose deletes it.
        info->names = c->names.data();
        info->types = nullptr;
        return c;
    }
    return nullptr;
}
inline void MemExecute(void *e, VexaString *sql) {
    // Copies by length, so embedded zero bytes are kept.
    Mem(e)->executed.emplace_back(vexa::StringBytes(sql), vexa::StringLength(sql));
}
inline int32_t MemConnect(void *e, VexaObject *) {
    ++Mem(e)->connects;
    return Mem(e)->refuseConnect ? 0 : 1;
}
inline void MemCommit(void *e) { ++Mem(e)->commits; }

// The scan-only engine; `WithCommit` adds a commit routine.
inline VexaDBEngineDefinition MemEngineDefinition(bool withCommit = false) {
    // Value-initialised, so every routine not set here, and commit unless asked for, stays null.
    VexaDBEngineDefinition d{};
    d.version = 1;
    d.cursor = &gMemCursor;
    d.connect = MemConnect;
    d.execute = MemExecute;
    d.openTableScan = MemScan;
    if (withCommit) d.commit = MemCommit;
    return d;
}

// people, orders and cities.
inline void AddSampleTables(MemEngine &m) {
    // Two people are 25, two live in Oslo, bob is lower-case, and order 13 names pid 9, which no
    // person has.
    m.tables.push_back({"people",
                        {"id", "name", "age", "city"},
                        {{I(1), T("Ann"), I(30), T("Oslo")},
                         {I(2), T("bob"), I(25), N},
                         {I(3), T("Cid"), I(35), T("Rome")},
                         {I(4), T("Dee"), I(25), T("Oslo")}}});
    m.tables.push_back({"orders",
                        {"oid", "pid", "amount"},
                        {{I(10), I(1), D(5.5)}, {I(11), I(1), D(2.0)}, {I(12), I(3), D(7.25)}, {I(13), I(9), D(1.0)}}});
    m.tables.push_back({"cities", {"city", "country"}, {{T("Oslo"), T("NO")}, {T("Rome"), T("IT")}}});
}

// A Database object over a MemEngine (registered as a plugin would).
class MemDatabase {
public:
    // Order matters: the tables exist and the definition is registered through the exported entry
    // point before the Database object is built over `def_` and `engine`, whose addresses the
    // runtime keeps; ObjectRef is neither copyable nor movable, so neither is this class, and
    // those addresses stay fixed.
    explicit MemDatabase(bool withCommit = false) : def_(MemEngineDefinition(withCommit)) {
        AddSampleTables(engine);
        auto reg = reinterpret_cast<void (*)(VexaDBEngineDefinition *)>(vexa::LookupEntryPoint("PluginRegisterDBEngine"));
        reg(&def_);
        db_.Reset(RuntimeNewObject(ClassNamed("Database")));
        VEXAConstructDBDatabase(db_, &def_, &engine);
    }
    operator VexaObject *() const { return db_; }
    VexaDBEngineDefinition &definition() { return def_; }
    MemEngine engine;

private:
    VexaDBEngineDefinition def_;
    ObjectRef db_;
};

// Every row of a record set, columns joined by "|".
inline std::vector<std::string> Rows(VexaObject *rs) {
    std::vector<std::string> out;
    // The field count is read once; fields are 1-based, and walking to EOF leaves the record set
    // at its end.
    int32_t n = cursorFieldCount(rs, 0);
    while (!cursorEOFGetter(rs, 0)) {
        std::string line;
        for (int32_t c = 1; c <= n; ++c) {
            ObjectRef f(cursorGetFieldByIndex(rs, c));
            if (c > 1) line += "|";
            line += Take(CursorFieldConvertToString(f));
        }
        out.push_back(line);
        cursorMoveNext(rs);
    }
    return out;
}

inline VexaObject *Select(VexaObject *db, const std::string &sql) {
    // The SQL string is released when `text` leaves scope, after databaseSQLSelect returns.
    vexa::StringRef text(StringFromCString(sql.c_str()));
    return databaseSQLSelect(db, text.get());
}

}  // namespace vexa_test
