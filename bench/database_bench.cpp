// The runtime's SELECT engine over the CSV engine: a filtered scan with
// ORDER BY over 100,000 rows, an equality join of 10,000 x 10,000 rows,
// COUNT / SUM / AVG with GROUP BY over 100,000 rows, and ORDER BY over
// 1,000,000 rows with the peak working set it takes above the working set
// with the table loaded.  The first three are also run by SQLite (the
// SQLite engine plugin) over the same rows, and the ratio printed: the
// target is the runtime's engine within 3x of SQLite.  Memory: a loaded
// table costs at most 3x its file; and first of all, while the process is
// fresh, COUNT(*) and a filtered scan of a 1 GB CSV file (generated in a
// temporary folder and deleted; VEXA_BENCH_HUGE_MB changes the size),
// larger than the engine's memory budget and so read from the file, with a
// peak working set below 300 MB.
#include <direct.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "csv_engine.h"
#include "sqlite_engine.h"
#include "database/database.h"
#include "object/objects_api.h"
#include "platform/platform_system.h"
#include "process/exports.h"
#include "strings/string_records.h"

#include "bench_support.h"

namespace {

using namespace vexa;

std::string gFolder;
// The same rows for SQLite: one script, run in one transaction.
std::string gSqliteScript = "BEGIN;";

void WriteTable(const char *name, int rows, std::string (*row)(int), bool alsoSqlite = true) {
    std::string path = gFolder + "\\" + name + ".csv";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::printf("cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::string chunk = row(-1);
    if (alsoSqlite) {
        std::string header = chunk;
        header.pop_back();
        gSqliteScript += std::string("CREATE TABLE ") + name + " (" + header + ");";
    }
    for (int i = 0; i < rows; ++i) {
        std::string line = row(i);
        chunk += line;
        if (alsoSqlite) {
            // Text fields are the ones that start with a letter.
            std::string values;
            size_t start = 0;
            line.pop_back();
            while (start <= line.size()) {
                size_t comma = line.find(',', start);
                if (comma == std::string::npos) comma = line.size();
                std::string field = line.substr(start, comma - start);
                bool text = !field.empty() && !(field[0] >= '0' && field[0] <= '9') && field[0] != '-';
                values += (values.empty() ? "" : ",") + (text ? "'" + field + "'" : field);
                start = comma + 1;
            }
            gSqliteScript += std::string("INSERT INTO ") + name + " VALUES (" + values + ");";
        }
        if (chunk.size() > (1 << 20)) {
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            chunk.clear();
        }
    }
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
}

// Every row read, every column as text; the count of rows.
long Drain(VexaObject *rs) {
    long rows = 0;
    if (!rs) return -1;
    int32_t n = cursorFieldCount(rs, 0);
    while (!cursorEOFGetter(rs, 0)) {
        for (int32_t c = 1; c <= n; ++c) {
            VexaObject *f = cursorGetFieldByIndex(rs, c);
            RuntimeUnlockString(CursorFieldConvertToString(f));
            RuntimeUnlockObject(f);
        }
        ++rows;
        cursorMoveNext(rs);
    }
    return rows;
}

long Query(VexaObject *db, const char *sql) {
    StringRef text(StringFromCString(sql));
    VexaObject *rs = databaseSQLSelect(db, text.get());
    if (!rs) {
        StringRef m(databaseErrorStringGetter(db, 0));
        std::printf("%s: %.*s\n", sql, int(StringLength(m.get())), StringBytes(m.get()));
        return -1;
    }
    long rows = Drain(rs);
    RuntimeUnlockObject(rs);
    return rows;
}

void Timed(VexaObject *db, const char *what, const char *sql, VexaObject *sqlite = nullptr,
           const char *sqliteSql = nullptr) {
    long rows = 0;
    auto start = std::chrono::steady_clock::now();
    rows = Query(db, sql);
    double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double best = bench::Seconds([&] { rows = Query(db, sql); });
    std::printf("%-52s %8.3f s (first run, parsing the file: %.3f s), %ld rows\n", what, best, first, rows);
    if (!sqlite) return;
    long theirs = 0;
    double other = bench::Seconds([&] { theirs = Query(sqlite, sqliteSql ? sqliteSql : sql); });
    std::printf("%-52s %8.3f s, %ld rows: runtime engine / SQLite = %.2f (target at most 3)%s\n", "  SQLite, same query",
                other, theirs, other > 0 ? best / other : 0.0, theirs == rows ? "" : "  ROW COUNTS DIFFER");
}

double Mb(uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

VexaObject *CsvDatabaseOver(const std::string &folder) {
    StringRef className(StringFromCString("Database"));
    VexaObject *db = RuntimeNewObject(RuntimeLookupClass(className.get()));
    CSVDatabaseConstructor(db);
    StringRef path(StringFromCString(folder.c_str()));
    stringSetter(db, offsetof(DatabaseObject, databaseName), path.get());
    return db;
}

// COUNT(*) and a filtered scan of a CSV file of about `megabytes` MB.
void HugeFile(const std::string &root, long megabytes) {
    std::string folder = root + "\\huge";
    _mkdir(folder.c_str());
    std::string path = folder + "\\huge.csv";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::printf("cannot write %s\n", path.c_str());
        return;
    }
    std::string chunk = "id,name,score,grp\n";
    uint64_t written = 0, target = uint64_t(megabytes) << 20;
    long rows = 0;
    while (written + chunk.size() < target) {
        for (int k = 0; k < 20000; ++k, ++rows)
            chunk += std::to_string(rows) + ",\"item " + std::to_string((rows * 7919) % 100000) + "\"," +
                     std::to_string((rows * 31) % 1000) + "," + std::to_string(rows % 100) + "\n";
        std::fwrite(chunk.data(), 1, chunk.size(), f);
        written += chunk.size();
        chunk.clear();
    }
    std::fclose(f);
    VexaObject *db = CsvDatabaseOver(folder);
    auto start = std::chrono::steady_clock::now();
    long count = -1;
    {
        StringRef text(StringFromCString("SELECT count(*) FROM huge"));
        VexaObject *rs = databaseSQLSelect(db, text.get());
        if (rs) {
            VexaObject *field = cursorGetFieldByIndex(rs, 1);
            count = CursorFieldConvertToInteger(field);
            RuntimeUnlockObject(field);
            RuntimeUnlockObject(rs);
        }
    }
    double countTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    long matched = Query(db, "SELECT id, name FROM huge WHERE score = 7 AND grp > 50");
    double scanTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t now = 0, peak = 0;
    platform::ProcessWorkingSet(&now, &peak);
    std::printf("%.0f MB CSV file (%ld rows, past the memory budget: read from the file)\n", Mb(written), rows);
    std::printf("%-52s %8.3f s, count %ld%s\n", "  COUNT(*)", countTime, count, count == rows ? "" : "  WRONG COUNT");
    std::printf("%-52s %8.3f s, %ld rows\n", "  filtered scan", scanTime, matched);
    std::printf("  peak working set %.1f MB (target below 300 MB)%s\n", Mb(peak), Mb(peak) < 300 ? "" : "  MISSED");
    RuntimeUnlockObject(db);
    std::remove(path.c_str());
    _rmdir(folder.c_str());
}

}  // namespace

int main() {
    RuntimeInitExternalClasses();
    CSVRegister(LookupEntryPoint);
    const char *temp = std::getenv("TEMP");
    gFolder = std::string(temp ? temp : ".") + "\\vexa_bench_database";
    _mkdir(gFolder.c_str());
    const char *hugeMb = std::getenv("VEXA_BENCH_HUGE_MB");
    HugeFile(gFolder, hugeMb ? std::atol(hugeMb) : 1024);
    WriteTable("items", 100000, [](int i) {
        if (i < 0) return std::string("id,name,score,grp\n");
        return std::to_string(i) + ",item" + std::to_string((i * 7919) % 100000) + "," +
               std::to_string((i * 31) % 1000) + "," + std::to_string(i % 100) + "\n";
    });
    WriteTable("a", 10000, [](int i) { return i < 0 ? std::string("k,x\n") : std::to_string(i) + ",a\n"; });
    WriteTable("b", 10000, [](int i) {
        return i < 0 ? std::string("k,y\n") : std::to_string((i * 7) % 10000) + ",b\n";
    });
    WriteTable("million", 1000000, [](int i) {
        if (i < 0) return std::string("k,v\n");
        return std::to_string((i * 7919) % 1000003) + ",v" + std::to_string(i % 1000) + "\n";
    }, false);
    gSqliteScript += "COMMIT;";

    VexaObject *db = CsvDatabaseOver(gFolder);
    StringRef className(StringFromCString("Database"));

    SQLiteRegister(LookupEntryPoint);
    VexaObject *sqlite = RuntimeNewObject(RuntimeLookupClass(className.get()));
    SQLiteDatabaseConstructor(sqlite);
    std::string file = gFolder + "\\bench.sqlite";
    std::remove(file.c_str());
    StringRef sqlitePath(StringFromCString(file.c_str()));
    stringSetter(sqlite, offsetof(DatabaseObject, databaseName), sqlitePath.get());
    StringRef script(StringFromCString(gSqliteScript.c_str()));
    gSqliteScript.clear();
    databaseSQLExecute(sqlite, script.get());
    if (databaseErrorGetter(sqlite, 0)) {
        StringRef m(databaseErrorStringGetter(sqlite, 0));
        std::printf("loading SQLite: %.*s\n", int(StringLength(m.get())), StringBytes(m.get()));
        return 1;
    }

    // SQLite has no index on either table, as the CSV engine starts with none.
    Timed(db, "filtered scan + ORDER BY, 100,000 rows",
          "SELECT id, name FROM items WHERE score > 500 ORDER BY name", sqlite);
    Timed(db, "equality join 10,000 x 10,000", "SELECT count(*) FROM a, b WHERE a.k = b.k", sqlite);
    // The runtime's GROUP BY gives the group value and the aggregate, in
    // the group's order: SQLite is asked for the same.
    Timed(db, "COUNT(*) GROUP BY, 100,000 rows", "SELECT count(*) FROM items GROUP BY grp", sqlite,
          "SELECT grp, count(*) FROM items GROUP BY grp ORDER BY grp");
    Timed(db, "SUM GROUP BY, 100,000 rows", "SELECT sum(score) FROM items GROUP BY grp", sqlite,
          "SELECT grp, sum(score) FROM items GROUP BY grp ORDER BY grp");
    Timed(db, "AVG GROUP BY, 100,000 rows", "SELECT avg(score) FROM items GROUP BY grp", sqlite,
          "SELECT grp, avg(score) FROM items GROUP BY grp ORDER BY grp");
    RuntimeUnlockObject(sqlite);

    // The million-row table loaded (parsed and kept by the engine) first:
    // what holding it costs against its file.
    uint64_t before = 0, loaded = 0, peakBefore = 0, now = 0, peakAfter = 0;
    platform::ProcessWorkingSet(&before, &peakBefore);
    Query(db, "SELECT count(*) FROM million");
    platform::ProcessWorkingSet(&loaded, &peakBefore);
    struct _stat64 st {};
    _stat64((gFolder + "\\million.csv").c_str(), &st);
    double held = Mb(loaded > before ? loaded - before : 0);
    std::printf("%-52s %.1f MB file, %.1f MB held: %.2f x the file (target at most 3)\n", "loaded table, 1,000,000 rows",
                Mb(uint64_t(st.st_size)), held, held / Mb(uint64_t(st.st_size)));
    auto start = std::chrono::steady_clock::now();
    long rows = Query(db, "SELECT k, v FROM million ORDER BY k DESC");
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    platform::ProcessWorkingSet(&now, &peakAfter);
    std::printf("%-52s %8.3f s, %ld rows\n", "ORDER BY, 1,000,000 rows", t, rows);
    std::printf("working set with the table loaded %.1f MB; peak during ORDER BY %.1f MB: %.1f MB above "
                "(target below 64 MB; peak before it %.1f MB)\n",
                Mb(loaded), Mb(peakAfter), Mb(peakAfter > loaded ? peakAfter - loaded : 0), Mb(peakBefore));
    RuntimeUnlockObject(db);
    return 0;
}
