// The CSV engine: tables are name.csv files in the folder DatabaseName
// names; the header row names the columns; fields follow RFC 4180 (commas,
// double quotes with "" inside, CR LF or LF line ends).  An unquoted field
// is an integer, a double or text by its form, and NULL when empty; a
// quoted field is always text.  Scans apply the condition tree they are
// handed; an equality on a column is answered from an index built on
// first use.  Malformed files give an error through the database's Error
// and ErrorMessage, never a crash.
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
};

using csv::Cell;
using csv::CellNumber;
using csv::Holds;
using csv::ParseCsv;
using csv::ParseNumber;
using csv::Table;
using Node = csv::Condition;

struct Engine {
    // MaxFieldBytes in the CSVDatabase object's plugin data; null for a
    // Database given the engine by other means (the default applies).
    const int32_t *maxFieldBytes = nullptr;
    std::string folder;
    std::map<std::string, std::shared_ptr<Table>> tables;  // by lower-case name
    // Scans open now.  While one is, loaded tables are taken as they are:
    // a join reopens its inner scan for every outer row, and asking the
    // file system each time cost more than the lookup itself.  So a
    // statement sees one version of each file.
    std::shared_ptr<int32_t> openScans = std::make_shared<int32_t>(0);
    int32_t errorCode = 0;
    std::string errorMessage;

    void Fail(int32_t code, std::string message) {
        errorCode = code;
        errorMessage = std::move(message);
    }
};

struct Cursor {
    std::shared_ptr<int32_t> openScans;  // the engine's count, this one in it
    std::shared_ptr<Table> table;
    std::vector<uint32_t> rows;  // candidate rows (an index lookup), or all
    bool all = true;
    size_t next = 0;     // position in rows / the table
    size_t current = 0;  // the current row
    std::unique_ptr<Node> condition;

    ~Cursor() {
        if (openScans) --*openScans;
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

bool ReadFile(const std::string &path, std::string *out, int64_t *modified, int64_t *size) {
    std::wstring wide = Wide(path);
    struct _stat64 st;
    if (_wstat64(wide.c_str(), &st) != 0 || (st.st_mode & _S_IFDIR)) return false;
    *modified = st.st_mtime;
    *size = st.st_size;
    if (!out) return true;
    FILE *f = _wfopen(wide.c_str(), L"rb");
    if (!f) return false;
    out->clear();
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, got);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// A table name must stay inside the folder.
bool PlainName(const std::string &name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == 0) return false;
    return true;
}

std::shared_ptr<Table> LoadTable(Engine *e, const std::string &name) {
    if (!PlainName(name)) return nullptr;
    if (*e->openScans > 0) {
        auto loaded = e->tables.find(Lower(name));
        if (loaded != e->tables.end() && loaded->second) return loaded->second;
    }
    std::string file = name + ".csv";
    std::string path = e->folder + "\\" + file;
    int64_t modified, size;
    if (!ReadFile(path, nullptr, &modified, &size)) return nullptr;  // no such table
    // A kept table read under another field limit is read again: a lower
    // limit must refuse what it let through.
    size_t limit = e->maxFieldBytes && *e->maxFieldBytes > 0 ? size_t(*e->maxFieldBytes) : CSV_MAX_FIELD_BYTES;
    auto &slot = e->tables[Lower(name)];
    // The time and size tell a file apart only once the file was older
    // than the read by more than the time's step: a write later in the
    // second of the read (or the one before) leaves both as they were.
    if (slot && slot->limit == limit && slot->modified == modified && slot->size == size &&
        modified + 1 < slot->readAt)
        return slot;
    const int64_t readAt = int64_t(std::time(nullptr));
    std::string data;
    if (!ReadFile(path, &data, &modified, &size)) {
        e->Fail(kNoFolder, "Cannot read " + file);
        return nullptr;
    }
    uint64_t contents = 0xCBF29CE484222325ull;  // FNV-1a
    for (unsigned char c : data) contents = (contents ^ c) * 0x100000001B3ull;
    if (slot && slot->limit == limit && slot->size == size && slot->contents == contents) {  // the same bytes: keep the indexes
        slot->modified = modified;
        slot->readAt = readAt;
        return slot;
    }
    auto t = std::make_shared<Table>();
    std::string message;
    if (!ParseCsv(data, file, limit, t.get(), &message)) {
        e->Fail(kBadFile, message);
        slot.reset();
        return nullptr;
    }
    t->modified = modified;
    t->size = size;
    t->limit = limit;
    t->readAt = readAt;
    t->contents = contents;
    slot = t;
    return t;
}

// Depth is bounded by the runtime (a few hundred terms).
std::unique_ptr<Node> Copy(const Table &t, const VexaDBCondition *c) {
    if (!c) return nullptr;
    auto n = std::make_unique<Node>();
    n->op = c->op;
    n->modifier = c->modifier;
    n->column = -1;
    n->hasValue = c->value != nullptr;
    n->value = Bytes(c->value);
    if (c->op == VEXA_DB_OP_AND || c->op == VEXA_DB_OP_OR) {
        n->left = Copy(t, c->left);
        n->right = Copy(t, c->right);
        return n;
    }
    std::string name = Lower(Bytes(c->column));
    for (size_t i = 0; i < t.columns.size(); ++i)
        if (Lower(t.columns[i]) == name) {
            n->column = int32_t(i);
            break;
        }
    return n;
}

// Keys of the equality index: numbers by value, text by its bytes.
std::string NumberKey(double d) {
    if (d == 0) d = 0;  // -0 and 0 meet
    // Built by appending: GCC 12 warns on "#" + a temporary (-Wrestrict).
    std::string key(1, '#');
    key.append(reinterpret_cast<const char *>(&d), sizeof d);
    return key;
}

std::string TextKey(const char *text, size_t length) {
    std::string key(1, '$');
    key.append(text, length);
    return key;
}

const std::unordered_multimap<std::string, uint32_t> &Index(Table &t, size_t col) {
    auto found = t.indexes.find(col);
    if (found != t.indexes.end()) return found->second;
    auto &index = t.indexes[col];
    index.reserve(t.rows);
    for (size_t r = 0; r < t.rows; ++r) {
        const Cell &c = t.At(r, col);
        double d;
        if (c.type == VEXA_DB_NULL) continue;
        index.emplace(CellNumber(c, &d) ? NumberKey(d) : TextKey(t.TextOf(c), c.length), uint32_t(r));
    }
    return index;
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

Engine *E(void *h) { return static_cast<Engine *>(h); }
Cursor *C(void *h) { return static_cast<Cursor *>(h); }

void CursorClose(void *h) { delete C(h); }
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
    if (column < 1 || size_t(column) > c->table->columns.size() || c->next == 0) return;
    const Cell &cell = c->table->At(c->current, size_t(column - 1));
    *type = cell.type;
    switch (cell.type) {
    case VEXA_DB_INTEGER: *data = &cell.i32; *length = 4; break;
    case VEXA_DB_INT64: *data = &cell.i64; *length = 8; break;
    case VEXA_DB_DOUBLE: *data = &cell.d; *length = 8; break;
    case VEXA_DB_TEXT: *data = c->table->TextOf(cell); *length = int32_t(cell.length); break;
    default: break;
    }
}
int32_t CursorNext(void *h) {
    Cursor *c = C(h);
    const Table &t = *c->table;
    for (;;) {
        size_t limit = c->all ? t.rows : c->rows.size();
        if (c->next >= limit) return 0;
        size_t row = c->all ? c->next : c->rows[c->next];
        ++c->next;
        if (Holds(t, row, c->condition.get())) {
            c->current = row;
            return 1;
        }
    }
}
int32_t CursorColumnType(void *h, int32_t column) {
    Cursor *c = C(h);
    if (column < 1 || size_t(column) > c->table->columns.size() || c->next == 0) return VEXA_DB_NULL;
    return c->table->At(c->current, size_t(column - 1)).type;
}
int32_t CursorRecordCount(void *) { return -1; }

VexaDBCursorDefinition gCursorDef = {1, 0, CursorClose, CursorColumnCount, CursorColumnName, CursorColumnValue,
                                     nullptr, CursorNext, nullptr, CursorColumnType, CursorRecordCount, nullptr};

int32_t EngineConnect(void *h, VexaObject *db) {
    Engine *e = E(h);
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
}
void EngineClose(void *h) { E(h)->tables.clear(); }
void EngineDestroy(void *h) { delete E(h); }
void EngineExecute(void *h, VexaString *) { E(h)->Fail(kReadOnly, "CSV databases are read only"); }
void EngineNothing(void *) {}

void *EngineOpenScan(void *h, VexaString *table, VexaDBColumnInfo *info, const VexaDBCondition *condition) {
    Engine *e = E(h);
    std::shared_ptr<Table> t = LoadTable(e, Bytes(table));
    if (!t) return nullptr;
    auto c = new Cursor;
    c->openScans = e->openScans;
    ++*c->openScans;
    c->table = t;
    c->condition = Copy(*t, condition);
    if (const Node *eq = IndexableEquality(c->condition.get())) {
        const auto &index = Index(*t, size_t(eq->column));
        double d;
        c->all = false;
        for (const std::string &key : {ParseNumber(eq->value, &d) ? NumberKey(d) : std::string(), "$" + eq->value}) {
            if (key.empty()) continue;
            auto range = index.equal_range(key);
            for (auto it = range.first; it != range.second; ++it) c->rows.push_back(it->second);
        }
        // Keep the file's order.
        std::sort(c->rows.begin(), c->rows.end());
        c->rows.erase(std::unique(c->rows.begin(), c->rows.end()), c->rows.end());
    }
    info->count = int32_t(t->columns.size());
    info->names = t->names.data();
    info->types = nullptr;
    return c;
}

VexaString *EngineLastError(void *h, int32_t *code) {
    Engine *e = E(h);
    *code = e->errorCode;
    VexaString *message =
        e->errorCode ? BuildString(e->errorMessage.data(), uint32_t(e->errorMessage.size()), VEXA_ENC_UTF8) : nullptr;
    e->errorCode = 0;
    e->errorMessage.clear();
    return message;
}

VexaDBEngineDefinition gEngineDef = {
    1, 0, &gCursorDef, EngineConnect, EngineClose, EngineDestroy, nullptr, EngineExecute, EngineOpenScan,
    EngineNothing, EngineNothing, nullptr, nullptr, nullptr, nullptr, EngineLastError,
};

// CSVDatabase is a Database whose constructor gives the object a CSV
// engine; its own data holds MaxFieldBytes, the longest field a table may
// have (1 MB unless set; 0 or less is the default too).
struct CsvData {
    int32_t maxFieldBytes;
};

void PluginConstructor(VexaObject *self);

VEXAproperty gProperties[] = {
    {0, "MaxFieldBytes", "Integer", 0, VEXA_GENERIC, VEXA_GENERIC, offsetof(CsvData, maxFieldBytes), {}},
};

VEXAclassDefinition gClass = {VEXA_PLUGIN_VERSION, "CSVDatabase", "Database", sizeof(CsvData), 0,
                              reinterpret_cast<VEXAproc>(PluginConstructor), nullptr, gProperties, 1, nullptr, 0,
                              nullptr, 0, nullptr, 0, nullptr, {}, nullptr, 0, nullptr, 0};

// The class's constructor: the runtime has placed the plugin data after
// Database's instance data (gClass.dataOffset).
void PluginConstructor(VexaObject *self) {
    if (!self || !rt.constructDatabase) return;
    CsvData *data = VEXA_CLASS_DATA(&gClass, self, CsvData);
    data->maxFieldBytes = CSV_MAX_FIELD_BYTES;
    auto *engine = new Engine;
    engine->maxFieldBytes = &data->maxFieldBytes;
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
    rt.constructDatabase(self, &gEngineDef, new Engine);
}

}  // extern "C"
