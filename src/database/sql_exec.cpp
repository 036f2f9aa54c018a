// Running a SELECT over table scans: binding the names, the nested-loop
// join with conditions pushed to each scan, projection, ORDER BY and
// aggregates, behind a cursor definition of the runtime's own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "database/sql_engine.h"
#include "object/objects_api.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// Compares two names with ASCII letters folded to upper case, so "Name" matches "NAME"; any other
// byte must match exactly, and names of different lengths never match.
bool SameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

// Wraps the bytes as a UTF-8 runtime string. Callers either hold it in a StringRef or store it in
// a condition node, whose arena unlocks it.
VexaString *Utf8(const std::string &s) { return StringCreate(s.data(), uint32_t(s.size()), VEXA_ENC_UTF8); }

// Folds only ASCII letters, in the direction the modifier names: with VEXA_DB_MOD_UPPER "abc1"
// becomes "ABC1". Any other modifier returns the text unchanged.
std::string CaseFolded(std::string s, uint32_t modifier) {
    for (char &c : s) {
        if (modifier == VEXA_DB_MOD_UPPER && c >= 'a' && c <= 'z') c = char(c - 32);
        if (modifier == VEXA_DB_MOD_LOWER && c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return s;
}

// A value as the text handed to a scan in place of an earlier table's
// column: doubles with every digit, so the engine compares the same number.
std::string SubstitutedText(const DbValue &v) {
    // "%.17g" prints enough significant digits for the text to parse back to the same double: 0.1
    // prints as 0.10000000000000001. Other types use DbValueText.
    if (v.type == VEXA_DB_DOUBLE) {
        double d;
        std::memcpy(&d, v.bytes.data(), sizeof d);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", d);
        return buf;
    }
    return DbValueText(v);
}

// Mirrors a comparison when its two sides trade places, so a < b becomes b > a. Any other operator
// is returned unchanged.
uint32_t Reversed(uint32_t op) {
    switch (op) {
    case VEXA_DB_OP_LT: return VEXA_DB_OP_GT;
    case VEXA_DB_OP_GT: return VEXA_DB_OP_LT;
    case VEXA_DB_OP_LE: return VEXA_DB_OP_GE;
    case VEXA_DB_OP_GE: return VEXA_DB_OP_LE;
    default: return op;
    }
}

// A FROM table's column names, as its engine reported them. needed[c] marks the columns that Bind
// or AddAllColumns referenced; FetchRow copies only those out of each row.
struct BoundTable {
    std::string name;
    std::vector<std::string> columns;
    std::vector<bool> needed;  // columns read from each row
};

// --- condition trees for one scan ---------------------------------------------

enum Folded { kHolds, kFails, kTree };

// Owns the nodes and extra values of one scan's condition tree. OpenScan destroys it as soon as
// openTableScan returns, so the engine gets the tree only for the length of that call. unique_ptr
// keeps each address stable while the vectors grow.
struct TreeArena {
    std::vector<std::unique_ptr<VexaDBCondition>> nodes;
    std::vector<std::unique_ptr<DbValue>> values;  // values made for the tree (folded text)
    // Releases the column and value strings that Utf8 made for each node.
    ~TreeArena() {
        for (auto &n : nodes) {
            RuntimeUnlockString(n->column);
            RuntimeUnlockString(n->value);
        }
    }
    // Returns a new value-initialized node, owned by the arena.
    VexaDBCondition *Node() {
        nodes.push_back(std::make_unique<VexaDBCondition>());
        *nodes.back() = VexaDBCondition{};
        return nodes.back().get();
    }
    // Stores a value made only for the tree, such as folded text, so that a node's valueData can
    // point at it.
    const DbValue &Keep(DbValue v) {
        values.push_back(std::make_unique<DbValue>(std::move(v)));
        return *values.back();
    }
};

// A node's value: the text older engines read, and the value typed.
void SetNodeValue(VexaDBCondition *n, const DbValue &v, const std::string &text) {
    // The node points at v's bytes without copying them. v must therefore stay alive until the
    // scan is open: a current row, the statement's literal, or a value kept in the arena.
    n->value = Utf8(text);
    n->valueType = v.type;
    n->valueLength = int32_t(v.bytes.size());
    n->valueData = v.bytes.data();
}

// Binds one statement to its tables and runs the nested-loop join. SqlCursor reads joined rows
// from it and closes it.
class Query {
public:
    // Locked in RunRuntimeSelect and unlocked by the destructor.
    VexaObject *db = nullptr;  // counted
    SqlStatement st;
    std::vector<BoundTable> tables;
    std::vector<SqlColumnRef> output;  // plain selects: the output columns
    std::vector<std::string> names;
    // Set by Latest when some comparison cannot be pushed into a single scan. The whole WHERE is
    // then tested again on each joined row.
    bool finalCheck = false;

    // Per table: the open scan and the current row.
    std::vector<void *> scans;
    // current[t] holds table t's current row; columns that are not needed stay as default
    // DbValues.
    std::vector<std::vector<DbValue>> current;
    // The table whose scan is being advanced. It drops to -1 once the outermost scan is used up.
    int32_t level = 0;
    bool started = false;
    bool ended = false;
    bool scanFailed = false;  // a scan ended on the engine's error (on the database now)

    // Scans close through db's engine, so they are closed before db is released.
    ~Query() {
        CloseScans();
        RuntimeUnlockObject(db);
    }

    // The engine routines and handle of the database this query runs on.
    const VexaDBEngineDefinition *Engine() const { return AsDatabase(db)->routines; }
    void *EngineHandle() const { return AsDatabase(db)->engine; }

    // Calls close only when the engine provides one. The slot is always nulled, and NextJoined
    // reopens any null slot.
    void CloseScan(size_t i) {
        if (scans[i] && Engine()->cursor && Engine()->cursor->close) Engine()->cursor->close(scans[i]);
        scans[i] = nullptr;
    }
    void CloseScans() {
        for (size_t i = 0; i < scans.size(); ++i) CloseScan(i);
    }

    // --- binding ---------------------------------------------------------------

    bool Fail(SqlError *error, int32_t code, std::string message) {
        error->code = code;
        error->message = std::move(message);
        return false;
    }

    // Opens each FROM table with no condition, only to learn its columns, then closes it. A table
    // that fails to open reports the engine's error when lastError gives a nonzero code, else 202.
    // A count below zero or any null name gives 203.
    bool LoadTables(SqlError *error) {
        const VexaDBEngineDefinition *e = Engine();
        for (const std::string &name : st.tables) {
            VexaDBColumnInfo info{};
            StringRef tableName(Utf8(name));
            void *scan = e->openTableScan(EngineHandle(), tableName.get(), &info, nullptr);
            if (!scan) {
                int32_t code = 0;
                StringRef message(e->lastError ? e->lastError(EngineHandle(), &code) : nullptr);
                if (code) return Fail(error, code, std::string(StringBytes(message.get()), StringLength(message.get())));
                return Fail(error, 202, "Invalid table " + name);
            }
            BoundTable t;
            t.name = name;
            bool valid = info.count >= 0 && (info.count == 0 || info.names);
            for (int32_t i = 0; valid && i < info.count; ++i) {
                if (!info.names[i]) valid = false;
                else t.columns.push_back(info.names[i]);
            }
            // The scan is closed before the validity check, so it is closed on both paths.
            if (e->cursor && e->cursor->close) e->cursor->close(scan);
            if (!valid) return Fail(error, 203, "Internal validation error");
            t.needed.assign(t.columns.size(), false);
            tables.push_back(std::move(t));
        }
        return true;
    }

    // A qualified reference finds its table, then its column; "t.*" binds only the table. An
    // unqualified name is searched in every table. In both cases the column found is marked as
    // needed.
    bool Bind(SqlColumnRef *ref, SqlError *error) {
        if (!ref->table.empty()) {
            for (size_t i = 0; i < tables.size(); ++i)
                if (SameName(tables[i].name, ref->table)) {
                    ref->tableIndex = int32_t(i);
                    break;
                }
            if (ref->tableIndex < 0) return Fail(error, 202, "Invalid table " + ref->table);
            if (ref->name == "*") return true;
            auto &cols = tables[ref->tableIndex].columns;
            for (size_t c = 0; c < cols.size(); ++c)
                if (SameName(cols[c], ref->name)) {
                    ref->column = int32_t(c);
                    tables[ref->tableIndex].needed[c] = true;
                    return true;
                }
            return Fail(error, 206, "Unknown column: " + ref->name);
        }
        // Counts the tables that have the name, at most one per table because of the break. With
        // `id` in both a and b, found reaches 2 and the result is 205.
        int found = 0;
        for (size_t i = 0; i < tables.size(); ++i) {
            auto &cols = tables[i].columns;
            for (size_t c = 0; c < cols.size(); ++c)
                if (SameName(cols[c], ref->name)) {
                    if (found++ == 0) {
                        ref->tableIndex = int32_t(i);
                        ref->column = int32_t(c);
                    }
                    break;
                }
        }
        if (found == 0) return Fail(error, 206, "Unknown column: " + ref->name);
        if (found > 1) return Fail(error, 205, "Ambiguous column reference: " + ref->name);
        tables[ref->tableIndex].needed[ref->column] = true;
        return true;
    }

    // The latest table a condition's comparisons reach, as a range over
    // its comparisons; marks the conditions the scans cannot carry exactly.
    std::pair<int32_t, int32_t> Latest(const SqlCondition &c) {
        // Returns (earliest, latest) table index over the comparisons. An OR whose sides reach
        // different tables cannot be split across scans, so finalCheck is set. Example: a.x = 1 OR
        // b.y = 2, with a first and b second, gives (0, 1).
        if (c.op == VEXA_DB_OP_AND || c.op == VEXA_DB_OP_OR) {
            auto l = Latest(*c.left), r = Latest(*c.right);
            std::pair<int32_t, int32_t> both{std::min(l.first, r.first), std::max(l.second, r.second)};
            if (c.op == VEXA_DB_OP_OR && both.first != both.second) finalCheck = true;
            return both;
        }
        int32_t latest = c.column.tableIndex;
        if (c.rightIsColumn) {
            // Build leaves a comparison of two columns of one table to the row check, so
            // finalCheck is needed.
            if (c.rightColumn.tableIndex == c.column.tableIndex) finalCheck = true;
            latest = std::max(latest, c.rightColumn.tableIndex);
        }
        return {latest, latest};
    }

    // Binds every comparison's column, and its right column when it has one, in tree order; it
    // stops at the first failure.
    bool BindCondition(SqlCondition *c, SqlError *error) {
        if (c->op == VEXA_DB_OP_AND || c->op == VEXA_DB_OP_OR)
            return BindCondition(c->left.get(), error) && BindCondition(c->right.get(), error);
        if (!Bind(&c->column, error)) return false;
        return !c->rightIsColumn || Bind(&c->rightColumn, error);
    }

    // Appends all of the table's columns to output in table order and marks each one needed.
    void AddAllColumns(int32_t table) {
        for (size_t c = 0; c < tables[table].columns.size(); ++c) {
            SqlColumnRef r;
            r.table = tables[table].name;
            r.name = tables[table].columns[c];
            r.tableIndex = table;
            r.column = int32_t(c);
            tables[table].needed[c] = true;
            output.push_back(r);
        }
    }

    // LoadTables comes first because every Bind needs the column lists. The select list (for
    // aggregates, the aggregate column; count(*) has none), WHERE, ORDER BY and GROUP BY are bound
    // next; the names come last.
    bool BindAll(SqlError *error) {
        if (!LoadTables(error)) return false;
        if (st.aggregate == kAggNone) {
            if (st.selectAll) {
                for (size_t t = 0; t < tables.size(); ++t) AddAllColumns(int32_t(t));
            } else {
                for (SqlColumnRef &ref : st.columns) {
                    if (!Bind(&ref, error)) return false;
                    if (ref.name == "*") AddAllColumns(ref.tableIndex);
                    else output.push_back(ref);
                }
            }
        } else if (st.aggregate != kAggCount && !Bind(&st.aggregateColumn, error)) {
            return false;
        }
        if (st.where) {
            if (!BindCondition(st.where.get(), error)) return false;
            Latest(*st.where);
        }
        for (SqlOrderItem &item : st.order) {
            if (item.byIndex) {
                // An aggregate result has one output column for ORDER BY n. With SELECT a, b,
                // ORDER BY 3 gives 201.
                size_t count = st.aggregate == kAggNone ? output.size() : 1;
                if (item.index < 1 || size_t(item.index) > count) return Fail(error, 201, "Invalid column index");
            } else if (!Bind(&item.column, error)) {
                return false;
            }
        }
        if (st.grouped && !Bind(&st.group, error)) return false;
        if (st.aggregate != kAggNone) {
            // Names follow the row layout that Prepare builds: the group key, then the aggregate.
            if (st.grouped) names.push_back(st.group.name);
            names.push_back(st.aggregateName);
        } else {
            for (const auto &r : output) names.push_back(tables[r.tableIndex].columns[r.column]);
        }
        // One scan slot and one current row for each table.
        scans.assign(tables.size(), nullptr);
        current.assign(tables.size(), {});
        return true;
    }

    // --- the scans ---------------------------------------------------------------

    Folded Build(const SqlCondition &c, int32_t at, TreeArena &arena, VexaDBCondition **out) {
        // Builds the part of WHERE that the scan of table `at` can test. kHolds means this level
        // adds no restriction, kFails means no row can match, and kTree puts a node in *out. An
        // AND fails if either side fails; an OR fails only when both sides fail, and when one side
        // fails the OR becomes the other side.
        if (c.op == VEXA_DB_OP_AND || c.op == VEXA_DB_OP_OR) {
            VexaDBCondition *l = nullptr, *r = nullptr;
            Folded fl = Build(*c.left, at, arena, &l), fr = Build(*c.right, at, arena, &r);
            bool isAnd = c.op == VEXA_DB_OP_AND;
            if (isAnd && (fl == kFails || fr == kFails)) return kFails;
            if (!isAnd && fl == kFails && fr == kFails) return kFails;
            if (!isAnd && fl == kFails) return *out = r, fr;
            if (!isAnd && fr == kFails) return *out = l, fl;
            if (fl == kHolds && fr == kHolds) return kHolds;
            VexaDBCondition *n = arena.Node();
            n->op = c.op;
            n->left = l;
            n->right = r;
            *out = n;
            return kTree;
        }
        int32_t lt = c.column.tableIndex, rt = c.rightIsColumn ? c.rightColumn.tableIndex : -1;
        // Only comparisons whose latest table is `at` belong here. Earlier ones already filtered
        // outer scans, and later ones wait for inner levels.
        if (std::max(lt, rt) != at || lt == rt) return kHolds;  // another level's, or checked on the row
        VexaDBCondition *n = arena.Node();
        n->op = c.op;
        // A column compared with a literal: the node carries the column name, the modifier and the
        // literal, except for IS NULL and IS NOT NULL, which take no value.
        if (!c.rightIsColumn) {
            n->modifier = c.modifier;
            n->column = Utf8(tables[lt].columns[c.column.column]);
            if (c.op != VEXA_DB_OP_IS_NULL && c.op != VEXA_DB_OP_IS_NOT_NULL) SetNodeValue(n, c.value, c.valueText);
        } else if (lt == at) {
            // The earlier table's value goes in typed, as its engine gave
            // it: a text and a number meet the same way whichever table
            // comes first.
            const DbValue &other = current[rt][c.rightColumn.column];
            if (other.IsNull()) return kFails;  // nothing compares with NULL
            n->modifier = c.modifier;
            n->column = Utf8(tables[lt].columns[c.column.column]);
            SetNodeValue(n, other, SubstitutedText(other));
        } else {
            const DbValue &other = current[lt][c.column.column];
            if (other.IsNull()) return kFails;
            // This scan's column is on the right, so the sides swap: at b's level, a.x < b.y
            // becomes b.y > value.
            n->op = Reversed(c.op);
            n->column = Utf8(tables[rt].columns[c.rightColumn.column]);
            const DbValue *value = &other;
            // The modifier belongs to the earlier column, which is now the value, so the value is
            // folded here rather than by the engine. Only text is folded: with UPPER and "abc" the
            // node gets "ABC".
            if (other.type == VEXA_DB_TEXT && c.modifier != VEXA_DB_MOD_NONE) {
                DbValue folded = other;
                folded.bytes = CaseFolded(other.bytes, c.modifier);
                value = &arena.Keep(std::move(folded));
            }
            // The text given to older engines is folded the same way as the typed value.
            SetNodeValue(n, *value, CaseFolded(SubstitutedText(other), c.modifier));
        }
        *out = n;
        return kTree;
    }

    // False: the scan has no rows (or could not be opened, which ends the
    // whole result).
    bool OpenScan(int32_t at) {
        // When the tree cannot match, no scan is opened and NextJoined backs up a level. With
        // kHolds, tree stays null and the scan is unfiltered. An open that fails moves the
        // engine's error onto db and ends the result.
        TreeArena arena;
        VexaDBCondition *tree = nullptr;
        if (st.where && Build(*st.where, at, arena, &tree) == kFails) return false;
        VexaDBColumnInfo info{};
        StringRef name(Utf8(tables[at].name));
        scans[at] = Engine()->openTableScan(EngineHandle(), name.get(), &info, tree);
        if (!scans[at]) {
            TakeEngineError(db);
            ended = true;
        }
        return scans[at] != nullptr;
    }

    // A false nextRow is either the end of the scan or an error; a nonzero lastError code tells
    // them apart. Columns are asked for from 1, hence c + 1.
    bool FetchRow(int32_t at) {
        const VexaDBCursorDefinition *cd = Engine()->cursor;
        if (!cd->nextRow(scans[at])) {
            // A scan that ends on an error (a file that turns out malformed
            // half way, memory) ends the result with that error.
            int32_t code = 0;
            StringRef message(Engine()->lastError ? Engine()->lastError(EngineHandle(), &code) : nullptr);
            if (code) {
                SetDatabaseError(db, code, std::string(StringBytes(message.get()), StringLength(message.get())));
                scanFailed = ended = true;
            }
            return false;
        }
        auto &row = current[at];
        const auto &needed = tables[at].needed;
        row.assign(needed.size(), DbValue{});
        for (size_t c = 0; c < needed.size(); ++c) {
            if (!needed[c]) continue;
            const void *data = nullptr;
            uint8_t type = VEXA_DB_NULL;
            int32_t length = 0;
            cd->columnValue(scans[at], int32_t(c + 1), &data, &type, &length);
            row[c].type = type;
            // Bytes are copied before releaseValue runs. A null type or an empty value keeps its
            // type with empty bytes.
            if (type != VEXA_DB_NULL && data && length > 0) row[c].bytes.assign(static_cast<const char *>(data), size_t(length));
            if (cd->releaseValue) cd->releaseValue(scans[at]);
        }
        return true;
    }

    // The next joined row: inner scans are reopened for each outer row.
    bool NextJoined() {
        // A depth-first walk. The level rises each time a scan yields a row. When a scan runs out,
        // it is closed and the level drops, so the outer table fetches its next row. The inner
        // scan then reopens with a tree built from that new row.
        if (ended || tables.empty()) return false;
        int32_t last = int32_t(tables.size()) - 1;
        if (!started) {
            started = true;
            level = 0;
        }
        while (level >= 0) {
            if (!scans[level]) {
                if (!OpenScan(level)) {
                    // A failed open ends the result; a scan with no rows only backs up.
                    if (ended) return false;
                    --level;
                    continue;
                }
            }
            if (!FetchRow(level)) {
                CloseScan(level);
                if (ended) return false;
                --level;
                continue;
            }
            if (level < last) {
                ++level;
                continue;
            }
            // A row that fails the full check is skipped: the loop stays at the last level and
            // fetches again.
            if (finalCheck && !Holds(*st.where)) continue;
            return true;
        }
        // The outermost scan is used up, so the result ends.
        ended = true;
        return false;
    }

    // --- the condition checked on a joined row ------------------------------
    //
    // The same test the engines apply to their scans (sql_values.h), so a
    // condition gives the same rows whichever of them decides it.

    bool Holds(const SqlCondition &c) {
        // vexa::ValueOf is named in full because the member ValueOf below hides it.
        if (c.op == VEXA_DB_OP_AND) return Holds(*c.left) && Holds(*c.right);
        if (c.op == VEXA_DB_OP_OR) return Holds(*c.left) || Holds(*c.right);
        const DbValue &v = current[c.column.tableIndex][c.column.column];
        const DbValue &w = c.rightIsColumn ? current[c.rightColumn.tableIndex][c.rightColumn.column] : c.value;
        return sqlv::Holds(c.op, c.modifier, vexa::ValueOf(v), vexa::ValueOf(w));
    }

    // The bound column's value in its table's current row.
    const DbValue &ValueOf(const SqlColumnRef &r) const { return current[r.tableIndex][r.column]; }
};

// --- aggregates -----------------------------------------------------------

struct Aggregate {
    // With count(*), counts rows; otherwise counts non-null values. min and max are set by the
    // first value.
    int64_t count = 0;     // rows (COUNT(*)) or non-null values
    bool wholeOnly = true;  // every summed value a whole number
    int64_t wholeSum = 0;
    double sum = 0;
    DbValue min, max;
};

// count(*) counts every row, NULLs included, and takes no value. Other aggregates skip NULL. A
// value that is not numeric is summed through strtod of its text, so "12abc" adds 12 and "abc"
// adds 0.
void Accumulate(Aggregate &a, SqlAggregate kind, const DbValue *v) {
    if (kind == kAggCount) {
        ++a.count;
        return;
    }
    if (v->IsNull()) return;
    if (a.count == 0 || CompareDbValues(*v, a.min) < 0) a.min = *v;
    if (a.count == 0 || CompareDbValues(*v, a.max) > 0) a.max = *v;
    ++a.count;
    double d = 0;
    if (!DbValueNumber(*v, &d)) d = std::strtod(DbValueText(*v).c_str(), nullptr);
    a.sum += d;
    // Whole types also add exactly into wholeSum. INT64 is read from its own 8 bytes, since a
    // double cannot hold every 64-bit value.
    if (v->type == VEXA_DB_INTEGER || v->type == VEXA_DB_INT64 || v->type == VEXA_DB_BOOLEAN) {
        int64_t w = int64_t(d);
        if (v->type == VEXA_DB_INT64) std::memcpy(&w, v->bytes.data(), 8);
        // A whole sum past 64 bits goes on as a Double.
        if (__builtin_add_overflow(a.wholeSum, w, &a.wholeSum)) a.wholeOnly = false;
    } else {
        a.wholeOnly = false;
    }
}

// SUM is INT64 when every value was whole: 1 + 2 gives INT64 3, while 1 + 2.5 gives DOUBLE 3.5.
// The default case is AVG: values 1 and 2 give 1.5. SUM and AVG over no values give a default
// DbValue.
DbValue Result(const Aggregate &a, SqlAggregate kind) {
    switch (kind) {
    case kAggCount: return DbValue::Of<int32_t>(VEXA_DB_INTEGER, int32_t(a.count));
    case kAggMin: return a.min;
    case kAggMax: return a.max;
    case kAggSum:
        if (a.count == 0) return DbValue{};
        return a.wholeOnly ? DbValue::Of<int64_t>(VEXA_DB_INT64, a.wholeSum) : DbValue::Of<double>(VEXA_DB_DOUBLE, a.sum);
    default:
        if (a.count == 0) return DbValue{};
        return DbValue::Of<double>(VEXA_DB_DOUBLE, a.sum / double(a.count));
    }
}

// Orders the group map by CompareDbValues. Groups come out in key order, and keys that compare
// equal share a group.
struct ValueLess {
    bool operator()(const DbValue &a, const DbValue &b) const { return CompareDbValues(a, b) < 0; }
};

// --- the cursor the runtime hands out ------------------------------------------

struct SqlCursor {
    // kStream reads joined rows on demand, kSorted reads from the sorter, and kRows hands out rows
    // computed in advance.
    std::unique_ptr<Query> query;
    enum { kStream, kSorted, kRows } mode = kStream;
    std::unique_ptr<RowSorter> sorter;
    size_t visible = 0;  // output columns of a sorted row; the rest are keys
    std::vector<std::vector<DbValue>> rows;
    size_t next = 0;
    std::vector<DbValue> row;
    bool atEnd = false;

    // After the end, row is cleared, so SqlColumnValue reports NULL for every column.
    bool Next() {
        if (atEnd) return false;
        bool got = false;
        switch (mode) {
        case kStream:
            if ((got = query->NextJoined())) {
                row.clear();
                for (const auto &r : query->output) row.push_back(query->ValueOf(r));
            }
            break;
        case kSorted:
            // Drops the hidden key columns stored after the visible ones.
            if ((got = sorter->Next(&row))) row.resize(visible);
            break;
        case kRows:
            if ((got = next < rows.size())) row = std::move(rows[next++]);
            break;
        }
        if (!got) {
            atEnd = true;
            row.clear();
        }
        return got;
    }

    // Reads everything an ORDER BY or an aggregate needs before the first row.
    bool Prepare(SqlError *error) {
        // Aggregates and GROUP BY read every joined row here. Without an aggregate, a group keeps
        // the output of its first row. Example: GROUP BY g over g = 2, 1, 2 gives the rows for 1
        // and then 2.
        Query &q = *query;
        if (q.st.aggregate != kAggNone || q.st.grouped) {
            mode = kRows;
            if (q.st.grouped) {
                std::map<DbValue, std::pair<Aggregate, std::vector<DbValue>>, ValueLess> groups;
                while (q.NextJoined()) {
                    auto &g = groups[q.ValueOf(q.st.group)];
                    if (q.st.aggregate != kAggNone) {
                        Accumulate(g.first, q.st.aggregate, q.st.aggregate == kAggCount ? nullptr : &q.ValueOf(q.st.aggregateColumn));
                    } else if (g.second.empty()) {
                        for (const auto &r : q.output) g.second.push_back(q.ValueOf(r));
                    }
                }
                for (auto &[key, g] : groups) {
                    if (q.st.aggregate != kAggNone) rows.push_back({key, Result(g.first, q.st.aggregate)});
                    else rows.push_back(std::move(g.second));
                }
                if (q.st.aggregate == kAggNone) q.names.clear();
                if (q.st.aggregate == kAggNone)
                    for (const auto &r : q.output) q.names.push_back(q.tables[r.tableIndex].columns[r.column]);
            } else {
                // With no GROUP BY there is one result row even when there are no input rows;
                // COUNT then gives 0.
                Aggregate a;
                while (q.NextJoined())
                    Accumulate(a, q.st.aggregate, q.st.aggregate == kAggCount ? nullptr : &q.ValueOf(q.st.aggregateColumn));
                rows.push_back({Result(a, q.st.aggregate)});
            }
            // All rows have been read, so every scan is closed.
            q.CloseScans();
            return true;
        }
        // With no ORDER BY the rows stream straight from the join.
        if (q.st.order.empty()) return true;
        mode = kSorted;
        visible = q.output.size();
        std::vector<SortKey> keys;
        std::vector<SqlColumnRef> extra;
        // ORDER BY n sorts on output column n - 1. A column already in the output is reused; any
        // other column is stored after the visible ones. Example: SELECT a ORDER BY b stores [a,
        // b] with key column 1, and visible is 1.
        for (const SqlOrderItem &item : q.st.order) {
            int32_t at = -1;
            if (item.byIndex) at = item.index - 1;
            for (size_t i = 0; at < 0 && i < q.output.size(); ++i)
                if (q.output[i].tableIndex == item.column.tableIndex && q.output[i].column == item.column.column) at = int32_t(i);
            if (at < 0) {
                at = int32_t(visible + extra.size());
                extra.push_back(item.column);
            }
            keys.push_back({at, item.descending});
        }
        sorter = std::make_unique<RowSorter>(std::move(keys));
        bool ok = true;
        // Reading stops at the first failed Add.
        while (ok && q.NextJoined()) {
            std::vector<DbValue> r;
            r.reserve(visible + extra.size());
            for (const auto &c : q.output) r.push_back(q.ValueOf(c));
            for (const auto &c : extra) r.push_back(q.ValueOf(c));
            ok = sorter->Add(std::move(r));
        }
        q.CloseScans();
        // Error 207 covers both a failed Add and a failed Finish.
        if (!ok || !sorter->Finish()) {
            error->code = 207;
            error->message = "Could not write the sort's temporary file";
            return false;
        }
        return true;
    }
};

// Turns a handle from RunRuntimeSelect back into its cursor.
SqlCursor *C(void *h) { return static_cast<SqlCursor *>(h); }

// Deleting the cursor destroys its Query, which closes the scans and unlocks db.
void SqlClose(void *h) { delete C(h); }
int32_t SqlColumnCount(void *h) { return int32_t(C(h)->query->names.size()); }
// Columns are numbered from 1; a number outside the names gives null.
VexaString *SqlColumnName(void *h, int32_t column) {
    auto &names = C(h)->query->names;
    if (column < 1 || size_t(column) > names.size()) return nullptr;
    return Utf8(names[column - 1]);
}
// data points into the cursor's row and is valid until the next Next or close. An out-of-range
// column reads as NULL.
void SqlColumnValue(void *h, int32_t column, const void **data, uint8_t *type, int32_t *length) {
    auto &row = C(h)->row;
    *data = nullptr;
    *type = VEXA_DB_NULL;
    *length = 0;
    if (column < 1 || size_t(column) > row.size()) return;
    const DbValue &v = row[column - 1];
    *data = v.bytes.data();
    *type = v.type;
    *length = int32_t(v.bytes.size());
}
// Returns 1 when a row was produced and 0 at the end.
int32_t SqlNextRow(void *h) { return C(h)->Next() ? 1 : 0; }
// Reports 1 only after Next has returned false.
int32_t SqlEndOfData(void *h) { return C(h)->atEnd ? 1 : 0; }
int32_t SqlColumnType(void *h, int32_t column) {
    auto &row = C(h)->row;
    return column >= 1 && size_t(column) <= row.size() ? row[column - 1].type : VEXA_DB_NULL;
}
// The row count is known only when rows were computed in advance (kRows); otherwise -1.
int32_t SqlRecordCount(void *h) { return C(h)->mode == SqlCursor::kRows ? int32_t(C(h)->rows.size()) : -1; }
int32_t SqlReadOnly(void *) { return 1; }  // it runs SELECT only

// The cursor routines this runtime hands out; the null slots are routines it does not provide.
const VexaDBCursorDefinition kSqlCursor = {
    2, VEXA_DB_PLATFORM_WIN32, SqlClose, SqlColumnCount, SqlColumnName, SqlColumnValue, nullptr,
    SqlNextRow, SqlEndOfData, SqlColumnType, SqlRecordCount, nullptr, SqlReadOnly,
};

}  // namespace

const VexaDBCursorDefinition *SqlCursorDefinition() { return &kSqlCursor; }

// The order is parse, lock db, bind, prepare. On any failure the unique_ptrs destroy the query,
// and with it the scans and the lock. On success the caller owns the handle and closes it through
// SqlCursorDefinition.
void *RunRuntimeSelect(VexaObject *db, const std::string &sql, SqlError *error) {
    auto query = std::make_unique<Query>();
    if (!ParseSelect(sql, &query->st, error)) return nullptr;
    // The lock is taken before db is stored, so the destructor's unlock balances it on every later
    // failure.
    RuntimeLockObject(db);
    query->db = db;
    if (!query->BindAll(error)) return nullptr;
    auto cursor = std::make_unique<SqlCursor>();
    cursor->query = std::move(query);
    if (!cursor->Prepare(error)) return nullptr;
    // A scan that ended on an error while an ORDER BY or an aggregate read
    // its rows: no result from part of the rows.
    if (cursor->query->scanFailed) {
        // FetchRow left the scan's error on the database; it is copied into *error.
        error->code = AsDatabase(db)->errorCode;
        error->message.assign(StringBytes(AsDatabase(db)->errorMessage), StringLength(AsDatabase(db)->errorMessage));
        return nullptr;
    }
    return cursor.release();
}

}  // namespace vexa
