// The CSV engine: tables are name.csv files in the folder DatabaseName
// names; the header row names the columns; fields follow RFC 4180 (commas,
// double quotes with "" inside, CR LF or LF line ends).  An unquoted field
// is an integer, a double or text by its form, and NULL when empty; a
// quoted field is always text.  Scans apply the condition tree they are
// handed (typed values, compared by the rules of src/database/sql_values.h
// that the runtime's own row check applies too); an equality on a column
// is answered from an index built on first use.  A table is held in memory
// in a compact form (about its file's size); a file larger than the memory
// budget is read from the file by every scan instead.  Malformed files and
// failed allocations give an error through the database's Error and
// ErrorMessage, never a crash.
#include "csv_engine.h"
#include "csv_table.h"

#include "vexa_plugin.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// --- what the runtime gives through the resolver -------------------------------

// The database routines are not in the SDK's callback table: they are
// resolved by name beside it.
struct Runtime {
    VEXAcallbacks common;
    void (*registerEngine)(VexaDBEngineDefinition *);
    void (*registerCursor)(VexaDBCursorDefinition *);
    VexaString *(*databaseName)(VexaObject *);
    void (*constructDatabase)(VexaObject *, const VexaDBEngineDefinition *, void *);
};
Runtime rt;
bool gRegistered;

enum ErrorCode : int32_t {
    kNoFolder = 1,   // the folder cannot be read
    kBadFile = 2,    // a table file that is no valid CSV text
    kReadOnly = 3,   // statements other than SELECT
    kNoMemory = 4,   // an allocation failed: the statement ends, the process does not
};

using csv::Holds;
using csv::Reader;
using csv::Table;
using csv::Value;
using Node = csv::Condition;
namespace sqlv = vexa::sqlv;

// Tables whose file is larger than this are read from the file by each
// scan instead of being held (CSVDatabase.MemoryBudget changes it).
constexpr int64_t kDefaultMemoryBudget = int64_t(256) << 20;

// The CSVDatabase object's own data (after Database's instance data).
struct CsvData {
    int32_t maxFieldBytes;  // the longest field a table may have
    int32_t memoryBudget;   // bytes; 0 or less: the default
};

// The engine's last error, shared with its cursors: a scan that fails
// half way (a streamed file turns out malformed) reports through it.
struct Errors {
    int32_t code = 0;
    std::string message;
    void Fail(int32_t c, std::string m) {
        code = c;
        message = std::move(m);
    }
};

// A table: held in memory, or (past the memory budget) only its columns,
// its rows read from the file by each scan.
struct Entry {
    std::shared_ptr<Table> table;
    bool streamed = false;
    std::string path, file;
    size_t limit = 0;
};

struct Engine {
    // The CSVDatabase object's data; null for a Database given the engine
    // by other means (the defaults apply).
    const CsvData *data = nullptr;
    int64_t budget = 0;  // without data: the memory budget (0: the default)
    std::string folder;
    std::map<std::string, Entry> tables;  // by lower-case name
    // Scans open now.  While one is, loaded tables are taken as they are:
    // a join reopens its inner scan for every outer row, and asking the
    // file system each time cost more than the lookup itself.  So a
    // statement sees one version of each file.
    std::shared_ptr<int32_t> openScans = std::make_shared<int32_t>(0);
    std::shared_ptr<Errors> errors = std::make_shared<Errors>();

    void Fail(int32_t code, std::string message) { errors->Fail(code, std::move(message)); }
    size_t Limit() const {
        return data && data->maxFieldBytes > 0 ? size_t(data->maxFieldBytes) : CSV_MAX_FIELD_BYTES;
    }
    int64_t Budget() const {
        if (data) return data->memoryBudget > 0 ? data->memoryBudget : kDefaultMemoryBudget;
        return budget > 0 ? budget : kDefaultMemoryBudget;
    }
};

struct Cursor {
    std::shared_ptr<int32_t> openScans;  // the engine's count, this one in it
    std::shared_ptr<Errors> errors;
    std::shared_ptr<Table> table;        // the rows, or only the columns of a streamed table
    // A streamed table: the file and its reader.
    FILE *file = nullptr;
    std::unique_ptr<Reader> reader;
    std::string record;
    std::vector<uint32_t> rows;  // candidate rows (an index lookup), or all
    bool all = true;
    size_t next = 0;     // position in rows / the table
    size_t current = 0;  // the current row of a held table
    bool onRow = false;
    // The current row's values, decoded when a condition or a column
    // value needs them (COUNT(*) needs none).
    bool decoded = false;
    std::vector<Value> values;
    std::unique_ptr<Node> condition;
    union {
        int32_t i32;
        int64_t i64;
        double d;
    } scratch;

    ~Cursor() {
        if (openScans) --*openScans;
        if (file) std::fclose(file);
    }
};

std::string Bytes(VexaString *s) {
    return s && s->text ? std::string(reinterpret_cast<const char *>(s->text) + 1, s->length) : std::string();
}

VexaString *BuildString(const char *bytes, uint32_t length, uint32_t encoding) {
    return reinterpret_cast<VexaString *>(rt.common.VEXABuildStringWithEncoding(bytes, length, encoding));
}

std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

std::wstring Wide(const std::string &utf8) {
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        uint32_t cp = c, extra = 0;
        if (c >= 0xF0) cp = c & 7, extra = 3;
        else if (c >= 0xE0) cp = c & 15, extra = 2;
        else if (c >= 0xC0) cp = c & 31, extra = 1;
        ++i;
        for (uint32_t k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (utf8[i] & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += wchar_t(0xD800 + (cp >> 10));
            out += wchar_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += wchar_t(cp);
        }
    }
    return out;
}

bool FileFacts(const std::string &path, int64_t *modified, int64_t *size) {
    struct _stat64 st;
    if (_wstat64(Wide(path).c_str(), &st) != 0 || (st.st_mode & _S_IFDIR)) return false;
    *modified = st.st_mtime;
    *size = st.st_size;
    return true;
}

FILE *OpenFile(const std::string &path) { return _wfopen(Wide(path).c_str(), L"rb"); }

// A reader over an open file; `contents` (when given) takes an FNV-1a
// hash of every byte read.
std::unique_ptr<Reader> FileReader(FILE *f, const std::string &file, size_t limit, uint64_t *contents) {
    return std::make_unique<Reader>(
        [f, contents](char *out, size_t n) -> long {
            size_t got = std::fread(out, 1, n, f);
            if (got == 0 && std::ferror(f)) return -1;
            if (contents)
                for (size_t i = 0; i < got; ++i) *contents = (*contents ^ static_cast<unsigned char>(out[i])) * 0x100000001B3ull;
            return long(got);
        },
        file, limit);
}

constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;

// The hash of a file's bytes, read in pieces; false when it cannot be read.
bool HashFile(const std::string &path, uint64_t *out) {
    FILE *f = OpenFile(path);
    if (!f) return false;
    std::vector<char> buf(1 << 16);
    uint64_t h = kFnvStart;
    size_t got;
    while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0)
        for (size_t i = 0; i < got; ++i) h = (h ^ static_cast<unsigned char>(buf[i])) * 0x100000001B3ull;
    bool ok = !std::ferror(f);
    std::fclose(f);
    *out = h;
    return ok;
}

// A table name must stay inside the folder.
bool PlainName(const std::string &name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == 0) return false;
    return true;
}

// The table, read again when its file changed; null (with the engine's
// error set when the file is there but unusable) when there is none.
const Entry *LoadTable(Engine *e, const std::string &name) {
    if (!PlainName(name)) return nullptr;
    auto loaded = e->tables.find(Lower(name));
    if (*e->openScans > 0 && loaded != e->tables.end() && loaded->second.table) return &loaded->second;
    std::string file = name + ".csv";
    std::string path = e->folder + "\\" + file;
    int64_t modified, size;
    if (!FileFacts(path, &modified, &size)) return nullptr;  // no such table
    // A kept table read under another field limit is read again: a lower
    // limit must refuse what it let through.
    size_t limit = e->Limit();
    bool streamed = size > e->Budget();
    Entry &slot = e->tables[Lower(name)];
    Table *t = slot.table.get();
    bool same = t && slot.limit == limit && slot.streamed == streamed && t->size == size;
    // The time and size tell a file apart only once the file was older
    // than the read by more than the time's step: a write later in the
    // second of the read (or the one before) leaves both as they were.
    if (same && t->modified == modified && modified + 1 < t->readAt) return &slot;
    const int64_t readAt = int64_t(std::time(nullptr));
    uint64_t contents = 0;
    if (same && HashFile(path, &contents) && contents == t->contents) {  // the same bytes: keep the indexes
        t->modified = modified;
        t->readAt = readAt;
        return &slot;
    }
    slot = Entry{};  // let go of the old rows before reading the new ones
    FILE *f = OpenFile(path);
    if (!f) {
        e->Fail(kNoFolder, "Cannot read " + file);
        return nullptr;
    }
    contents = kFnvStart;
    auto table = std::make_shared<Table>();
    std::string message;
    bool ok;
    try {
        auto reader = FileReader(f, file, limit, streamed ? nullptr : &contents);
        if (streamed) {
            // Only the header: each scan reads the rows from the file.
            ok = reader->Header(&table->columns);
            if (!ok) message = reader->Message();
            for (const auto &c : table->columns) table->names.push_back(c.c_str());
        } else {
            ok = csv::Load(*reader, table.get(), &message);
        }
    } catch (const std::bad_alloc &) {
        ok = false;
        table.reset();
        message = "Not enough memory to hold " + file + " (" + std::to_string(size) +
                  " bytes): a lower MemoryBudget reads it from the file instead";
    }
    std::fclose(f);
    if (!ok) {
        e->Fail(table ? kBadFile : kNoMemory, message);
        e->tables.erase(Lower(name));
        return nullptr;
    }
    table->modified = modified;
    table->size = size;
    table->limit = limit;
    table->readAt = readAt;
    table->contents = contents;
    slot.table = table;
    slot.streamed = streamed;
    slot.path = path;
    slot.file = file;
    slot.limit = limit;
    return &slot;
}

// The runtime's typed value of a comparison node; a runtime that hands
// only text gets its text read as the literal it was.
Value NodeValue(const VexaDBCondition *c, std::string *text) {
    if (c->valueType != VEXA_DB_NULL || !c->value) return sqlv::FromBytes(uint8_t(c->valueType), c->valueData, size_t(c->valueLength > 0 ? c->valueLength : 0));
    *text = Bytes(c->value);
    Value v;
    if (sqlv::ParseNumber(text->data(), text->size(), &v)) return v;
    return sqlv::Text(text->data(), text->size());
}

// Depth is bounded by the runtime (a few hundred terms).
std::unique_ptr<Node> Copy(const Table &t, const VexaDBCondition *c) {
    if (!c) return nullptr;
    auto n = std::make_unique<Node>();
    n->op = c->op;
    n->modifier = c->modifier;
    n->column = -1;
    if (c->op == VEXA_DB_OP_AND || c->op == VEXA_DB_OP_OR) {
        n->left = Copy(t, c->left);
        n->right = Copy(t, c->right);
        return n;
    }
    if (c->op != VEXA_DB_OP_IS_NULL && c->op != VEXA_DB_OP_IS_NOT_NULL) {
        std::string text;
        n->SetValue(NodeValue(c, &text));
    }
    std::string name = Lower(Bytes(c->column));
    for (size_t i = 0; i < t.columns.size(); ++i)
        if (Lower(t.columns[i]) == name) {
            n->column = int32_t(i);
            break;
        }
    return n;
}

// An equality on a plain column among the AND-ed parts of the tree.
const Node *IndexableEquality(const Node *c) {
    if (!c) return nullptr;
    if (c->op == VEXA_DB_OP_EQ && c->modifier == VEXA_DB_MOD_NONE && c->column >= 0) return c;
    if (c->op != VEXA_DB_OP_AND) return nullptr;
    const Node *l = IndexableEquality(c->left.get());
    return l ? l : IndexableEquality(c->right.get());
}

// --- the routines -------------------------------------------------------------------------
//
// No exception leaves the plugin: an allocation that fails in a routine
// becomes the engine's error and the routine's empty answer.

Engine *E(void *h) { return static_cast<Engine *>(h); }
Cursor *C(void *h) { return static_cast<Cursor *>(h); }

template <class R, class F>
R Guarded(Errors &errors, R fallback, F &&body) {
    try {
        return body();
    } catch (const std::exception &) {
        errors.Fail(kNoMemory, "Not enough memory for the CSV engine");
        return fallback;
    }
}

void CursorClose(void *h) { delete C(h); }

// The current row's values, decoded once; false when there is no row.
bool Decoded(Cursor *c) {
    if (!c->onRow) return false;
    if (c->decoded) return true;
    try {
        if (c->file) csv::Decode(c->record, &c->values);  // a table read from its file
        else c->table->RowValues(c->current, &c->values);
        c->decoded = true;
    } catch (const std::exception &) {
        c->errors->Fail(kNoMemory, "Not enough memory for the CSV engine");
        c->values.clear();
        return false;
    }
    return true;
}

int32_t CursorColumnCount(void *h) { return int32_t(C(h)->table->columns.size()); }
VexaString *CursorColumnName(void *h, int32_t column) {
    const auto &cols = C(h)->table->columns;
    if (column < 1 || size_t(column) > cols.size()) return nullptr;
    return BuildString(cols[column - 1].data(), uint32_t(cols[column - 1].size()), VEXA_ENC_UTF8);
}
void CursorColumnValue(void *h, int32_t column, const void **data, uint8_t *type, int32_t *length) {
    Cursor *c = C(h);
    *data = nullptr;
    *type = VEXA_DB_NULL;
    *length = 0;
    if (!Decoded(c) || column < 1 || size_t(column) > c->values.size()) return;
    const Value &v = c->values[size_t(column - 1)];
    *type = v.type;
    switch (v.type) {
    case VEXA_DB_INTEGER: c->scratch.i32 = int32_t(v.i), *data = &c->scratch.i32, *length = 4; break;
    case VEXA_DB_INT64: c->scratch.i64 = v.i, *data = &c->scratch.i64, *length = 8; break;
    case VEXA_DB_DOUBLE: c->scratch.d = v.d, *data = &c->scratch.d, *length = 8; break;
    case VEXA_DB_TEXT: *data = v.bytes, *length = int32_t(v.length); break;
    default: break;
    }
}
int32_t CursorNext(void *h) {
    Cursor *c = C(h);
    c->onRow = Guarded(*c->errors, false, [c] {
        c->decoded = false;
        if (c->reader) {
            while (c->reader->Next(&c->record)) {
                if (!c->condition) return true;
                csv::Decode(c->record, &c->values);
                c->decoded = true;
                if (Holds(c->values, c->condition.get())) return true;
            }
            if (!c->reader->Message().empty()) c->errors->Fail(kBadFile, c->reader->Message());
            c->reader.reset();
            return false;
        }
        const Table &t = *c->table;
        for (;;) {
            size_t limit = c->all ? t.rows.size() : c->rows.size();
            if (c->next >= limit) return false;
            size_t row = c->all ? c->next : c->rows[c->next];
            ++c->next;
            c->current = row;
            if (!c->condition) return true;
            t.RowValues(row, &c->values);
            c->decoded = true;
            if (Holds(c->values, c->condition.get())) return true;
        }
    });
    if (!c->onRow) {
        c->values.clear();
        c->decoded = false;
    }
    return c->onRow ? 1 : 0;
}
int32_t CursorColumnType(void *h, int32_t column) {
    Cursor *c = C(h);
    if (!Decoded(c) || column < 1 || size_t(column) > c->values.size()) return VEXA_DB_NULL;
    return c->values[size_t(column - 1)].type;
}
int32_t CursorRecordCount(void *) { return -1; }
int32_t CursorReadOnly(void *) { return 1; }

VexaDBCursorDefinition gCursorDef = {2,       0,       CursorClose, CursorColumnCount, CursorColumnName,
                                     CursorColumnValue, nullptr, CursorNext,  nullptr,           CursorColumnType,
                                     CursorRecordCount, nullptr, CursorReadOnly};

int32_t EngineConnect(void *h, VexaObject *db) {
    Engine *e = E(h);
    return Guarded(*e->errors, int32_t(0), [&]() -> int32_t {
        VexaString *name = rt.databaseName(db);
        e->folder = Bytes(name);
        rt.common.VEXAUnlockString(reinterpret_cast<VEXAstring>(name));
        while (!e->folder.empty() && (e->folder.back() == '\\' || e->folder.back() == '/')) e->folder.pop_back();
        e->tables.clear();
        struct _stat64 st;
        if (e->folder.empty() || _wstat64(Wide(e->folder).c_str(), &st) != 0 || !(st.st_mode & _S_IFDIR)) {
            e->Fail(kNoFolder, "No folder named \"" + e->folder + "\"");
            return 0;
        }
        return 1;
    });
}
void EngineClose(void *h) { E(h)->tables.clear(); }
void EngineDestroy(void *h) { delete E(h); }
void EngineExecute(void *h, VexaString *) { E(h)->Fail(kReadOnly, "CSV databases are read only"); }
void EngineNothing(void *) {}

Cursor *OpenScan(Engine *e, VexaString *table, VexaDBColumnInfo *info, const VexaDBCondition *condition) {
    const Entry *entry = LoadTable(e, Bytes(table));
    if (!entry) return nullptr;
    auto c = std::make_unique<Cursor>();
    c->errors = e->errors;
    c->table = entry->table;
    Table &t = *entry->table;
    c->condition = Copy(t, condition);
    if (entry->streamed) {
        c->file = OpenFile(entry->path);
        if (!c->file) {
            e->Fail(kNoFolder, "Cannot read " + entry->file);
            return nullptr;
        }
        c->reader = FileReader(c->file, entry->file, entry->limit, nullptr);
        std::vector<std::string> header;
        if (!c->reader->Header(&header)) {
            e->Fail(kBadFile, c->reader->Message());
            return nullptr;
        }
    } else if (const Node *eq = IndexableEquality(c->condition.get())) {
        uint32_t keys[2];
        size_t n = csv::KeyHashes(eq->value, keys);
        if (n) {
            const auto &index = csv::Index(t, size_t(eq->column));
            c->all = false;
            for (size_t k = 0; k < n; ++k) {
                auto range = std::equal_range(index.begin(), index.end(), std::make_pair(keys[k], uint32_t(0)),
                                              [](const auto &a, const auto &b) { return a.first < b.first; });
                for (auto it = range.first; it != range.second; ++it) c->rows.push_back(it->second);
            }
            // Keep the file's order.
            std::sort(c->rows.begin(), c->rows.end());
            c->rows.erase(std::unique(c->rows.begin(), c->rows.end()), c->rows.end());
        }
    }
    c->openScans = e->openScans;
    ++*c->openScans;
    info->count = int32_t(t.columns.size());
    info->names = t.names.data();
    info->types = nullptr;
    return c.release();
}

void *EngineOpenScan(void *h, VexaString *table, VexaDBColumnInfo *info, const VexaDBCondition *condition) {
    Engine *e = E(h);
    return Guarded(*e->errors, static_cast<void *>(nullptr),
                   [&]() -> void * { return OpenScan(e, table, info, condition); });
}

VexaString *EngineLastError(void *h, int32_t *code) {
    Errors &errors = *E(h)->errors;
    *code = errors.code;
    VexaString *message =
        errors.code ? BuildString(errors.message.data(), uint32_t(errors.message.size()), VEXA_ENC_UTF8) : nullptr;
    errors.code = 0;
    errors.message.clear();
    return message;
}

VexaDBEngineDefinition gEngineDef = {
    1, 0, &gCursorDef, EngineConnect, EngineClose, EngineDestroy, nullptr, EngineExecute, EngineOpenScan,
    EngineNothing, EngineNothing, nullptr, nullptr, nullptr, nullptr, EngineLastError, nullptr,
};

// CSVDatabase is a Database whose constructor gives the object a CSV
// engine; its own data holds MaxFieldBytes, the longest field a table may
// have (1 MB unless set; 0 or less is the default too), and MemoryBudget,
// the largest file held in memory (256 MB unless set).
void PluginConstructor(VexaObject *self);

VEXAproperty gProperties[] = {
    {0, "MaxFieldBytes", "Integer", 0, VEXA_GENERIC, VEXA_GENERIC, offsetof(CsvData, maxFieldBytes), {}},
    {0, "MemoryBudget", "Integer", 0, VEXA_GENERIC, VEXA_GENERIC, offsetof(CsvData, memoryBudget), {}},
};

VEXAclassDefinition gClass = {VEXA_PLUGIN_VERSION, "CSVDatabase", "Database", sizeof(CsvData), 0,
                              reinterpret_cast<VEXAproc>(PluginConstructor), nullptr, gProperties, 2, nullptr, 0,
                              nullptr, 0, nullptr, 0, nullptr, {}, nullptr, 0, nullptr, 0};

// The class's constructor: the runtime has placed the plugin data after
// Database's instance data (gClass.dataOffset).
void PluginConstructor(VexaObject *self) {
    if (!self || !rt.constructDatabase) return;
    CsvData *data = VEXA_CLASS_DATA(&gClass, self, CsvData);
    data->maxFieldBytes = CSV_MAX_FIELD_BYTES;
    data->memoryBudget = int32_t(kDefaultMemoryBudget);
    auto *engine = new (std::nothrow) Engine;
    if (!engine) return;
    engine->data = data;
    rt.constructDatabase(self, &gEngineDef, engine);
}

VexaResolver gResolver;
VEXAproc Resolve(const char *name) { return reinterpret_cast<VEXAproc>(gResolver(name)); }

}  // namespace

extern "C" {

int32_t CSVRegister(VexaResolver resolver) {
    if (!resolver) return 0;
    gResolver = resolver;
    Runtime r{};
    VEXAResolveCallbacks(Resolve, &r.common);
    r.registerEngine = reinterpret_cast<decltype(r.registerEngine)>(resolver("PluginRegisterDBEngine"));
    r.registerCursor = reinterpret_cast<decltype(r.registerCursor)>(resolver("PluginRegisterDBCursor"));
    r.databaseName = reinterpret_cast<decltype(r.databaseName)>(resolver("VEXAGetDBDatabaseName"));
    r.constructDatabase = reinterpret_cast<decltype(r.constructDatabase)>(resolver("VEXAConstructDBDatabase"));
    if (!r.registerEngine || !r.registerCursor || !r.databaseName || !r.constructDatabase ||
        !r.common.VEXABuildStringWithEncoding || !r.common.VEXAUnlockString)
        return 0;
    rt = r;
    rt.registerCursor(&gCursorDef);
    rt.registerEngine(&gEngineDef);
    // Outside the plugin loader (the unit tests' static library) there is
    // no plugin to register the class for: the runtime ignores the call.
    if (rt.common.RegisterPluginVersion) rt.common.RegisterPluginVersion(VEXA_PLUGIN_VERSION);
    if (rt.common.PluginRegisterClass && !gRegistered) rt.common.PluginRegisterClass(&gClass);
    gRegistered = true;
    return 1;
}

void CSVDatabaseConstructor(VexaObject *self) {
    if (!self || !rt.constructDatabase) return;
    auto *engine = new (std::nothrow) Engine;
    if (engine) rt.constructDatabase(self, &gEngineDef, engine);
}

void CSVDatabaseConstructorWithBudget(VexaObject *self, int64_t memoryBudget) {
    if (!self || !rt.constructDatabase) return;
    auto *engine = new (std::nothrow) Engine;
    if (!engine) return;
    engine->budget = memoryBudget;
    rt.constructDatabase(self, &gEngineDef, engine);
}

}  // extern "C"
