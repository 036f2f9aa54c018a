// The CSV engine plugin, registered with LookupEntryPoint as its resolver:
// files as tables, RFC 4180 fields and their types, the conditions it is
// handed, and malformed files reported through Error / ErrorMessage.
#include <gtest/gtest.h>

#include <direct.h>
#include <sys/utime.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "csv_engine.h"
#include "database_test_support.h"

using namespace vexa;
using namespace vexa_test;

namespace {

std::string TempFolder(const char *name) {
    const char *temp = std::getenv("TEMP");
    std::string path = std::string(temp ? temp : ".") + "\\vexa_csv_" + name;
    _mkdir(path.c_str());
    return path;
}

// Writes in binary mode so each "\r\n" and "\n" reaches the file byte for byte, with no newline
// translation. On failure ASSERT_NE returns from this helper only, so the calling test goes on and
// fails later when the file is not there.
void WriteFile(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A CSVDatabase over a folder of the given files.
class CsvDatabase {
public:
    // memoryBudget > 0: tables whose file is larger are read from the file.
    CsvDatabase(const char *name, const std::vector<std::pair<std::string, std::string>> &files,
                int64_t memoryBudget = 0) {
        // Each wrapper registers the CSV engine again, with LookupEntryPoint as the resolver,
        // before any Database is built; 1 means the registration succeeded.
        EXPECT_EQ(CSVRegister(LookupEntryPoint), 1);
        // TempFolder does not check what _mkdir returns, so a folder left by an earlier run is
        // reused. Files written here replace their namesakes, and any other files in it stay.
        folder = TempFolder(name);
        for (const auto &f : files) WriteFile(folder + "\\" + f.first, f.second);
        // A plain Database object is made first and then turned into a CSV one. A positive budget
        // picks the constructor that streams tables larger than the budget from their files.
        db_.Reset(RuntimeNewObject(ClassNamed("Database")));
        if (memoryBudget > 0) CSVDatabaseConstructorWithBudget(db_, memoryBudget);
        else CSVDatabaseConstructor(db_);
        // The folder goes into databaseName; the engine looks for its tables there, so a missing
        // folder gives the "No folder named" error seen below.
        StringRef path(StringFromCString(folder.c_str()));
        stringSetter(db_, offsetof(DatabaseObject, databaseName), path.get());
    }
    // The conversion lets a CsvDatabase go wherever the helpers take a VexaObject *, such as
    // Select and the error getters.
    operator VexaObject *() const { return db_; }
    // Kept public so that tests can rewrite files in it after the database exists.
    std::string folder;

private:
    ObjectRef db_;
};

// The header names five columns. The rows mix "\r\n" and "\n" endings, and include doubled quotes,
// a quoted "\r\n" inside a field (row 3), an empty unquoted field next to a quoted "" (row 2), a
// quoted comma (row 4), a value too big for 32 bits (row 5) and leading zeros (row 5).
const char kPeople[] =
    "id,name,score,city,note\r\n"
    "1,Ann,2.5,Oslo,\"said \"\"hi\"\", then left\"\r\n"
    "2,bob,,\"\",plain\n"
    "3,Cid,-1e2,Rome,\"two\r\nlines\"\r\n"
    "4,dee,7,oslo,\"1,000\"\r\n"
    "5,Eve,3000000000,Rome,007\r\n";

TEST(CsvEngine, FieldsAndTheirTypes) {
    CsvDatabase db("types", {{"people.csv", kPeople}});
    ObjectRef rs(Select(db, "SELECT * FROM people"));
    ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db, 0));
    EXPECT_EQ(Rows(rs), (std::vector<std::string>{"1|Ann|2.5|Oslo|said \"hi\", then left", "2|bob|||plain",
                                                  "3|Cid|-100|Rome|two\r\nlines", "4|dee|7|oslo|1,000",
                                                  "5|Eve|3000000000|Rome|7"}));  // 007 unquoted: a number
    // Rows read the record set to its end, so it is moved back to the first row before the types
    // are checked.
    CursorMoveFirst(rs);
    const struct {
        int column;
        int type;
    } types[] = {{1, VEXA_DB_INTEGER}, {2, VEXA_DB_TEXT}, {3, VEXA_DB_DOUBLE}, {4, VEXA_DB_TEXT}, {5, VEXA_DB_TEXT}};
    for (const auto &t : types) EXPECT_EQ(RecordSetColumnType(rs, t.column), t.type) << t.column;
    cursorMoveNext(rs);
    EXPECT_EQ(RecordSetColumnType(rs, 3), VEXA_DB_NULL);  // empty and unquoted
    EXPECT_EQ(RecordSetColumnType(rs, 4), VEXA_DB_TEXT);  // "" is empty text
    // Jumps to row 5, counting from 1. 3000000000 is past the 32-bit range, so it becomes Int64;
    // 007 loses its zeros and becomes Integer 7.
    scrollableCursorGetRow(rs, 5);
    EXPECT_EQ(RecordSetColumnType(rs, 3), VEXA_DB_INT64);
    EXPECT_EQ(RecordSetColumnType(rs, 5), VEXA_DB_INTEGER);
}

// An integer keeps its digits as long as Int64 holds it; past that it is a
// Double.
TEST(CsvEngine, IntegersAtTheEdgesOfInt64) {
    // Int64's largest and smallest values, one past each, and 42 behind many leading zeros.
    CsvDatabase db("edges", {{"n.csv", "n\n9223372036854775807\n-9223372036854775808\n9223372036854775808\n"
                                       "-9223372036854775809\n0000000000000000042\n"}});
    ObjectRef rs(Select(db, "SELECT n FROM n"));
    ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db, 0));
    std::vector<std::string> rows = Rows(rs);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "9223372036854775807");
    EXPECT_EQ(rows[1], "-9223372036854775808");
    CursorMoveFirst(rs);
    // The values one past Int64's range become Double. The zero-padded 42 fits 32 bits, so it is
    // Integer.
    const int types[] = {VEXA_DB_INT64, VEXA_DB_INT64, VEXA_DB_DOUBLE, VEXA_DB_DOUBLE, VEXA_DB_INTEGER};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RecordSetColumnType(rs, 1), types[i]);
        cursorMoveNext(rs);
    }
    // -9223372036854775809 as a Double rounds to -2^63. It is printed with 17 significant digits,
    // so it reads -9.2233720368547758e+18 and not as the exact integer in row 2.
    ObjectRef low(Select(db, "SELECT n FROM n WHERE n < 0"));
    EXPECT_EQ(Rows(low), (std::vector<std::string>{"-9223372036854775808", "-9.2233720368547758e+18"}));
}

// Expected ids are listed in file order. The cases show the rules for comparing: NULL satisfies
// neither = nor <>, so row 2 is missing from "score <> 7". Text = and < compare case by case, so
// 'oslo' is not below 'Rome'. LIKE ignores case, so 'e%' finds Eve. '007' still matches the field
// typed as Integer 7.
TEST(CsvEngine, ConditionsItIsHanded) {
    CsvDatabase db("conditions", {{"people.csv", kPeople}});
    const struct {
        const char *where;
        std::vector<std::string> ids;
    } cases[] = {
        {"score = 2.5", {"1"}},
        {"score < 3", {"1", "3"}},
        {"score > 3", {"4", "5"}},
        {"score <= 7", {"1", "3", "4"}},
        {"score >= 7", {"4", "5"}},
        {"score <> 7", {"1", "3", "5"}},
        {"score IS NULL", {"2"}},
        {"score IS NOT NULL AND id > 3", {"4", "5"}},
        {"city = 'Oslo'", {"1"}},
        {"city = ''", {"2"}},
        {"city < 'Rome'", {"1", "2"}},
        {"upper(city) = 'OSLO'", {"1", "4"}},
        {"lower(name) = 'cid'", {"3"}},
        {"name LIKE 'e%'", {"5"}},
        {"name LIKE '%E'", {"4", "5"}},
        {"name LIKE '_o_'", {"2"}},
        {"name NOT LIKE '%e%'", {"1", "2", "3"}},
        {"note LIKE '%hi%'", {"1"}},
        {"note = '007'", {"5"}},
        {"id = 2 OR id = 4", {"2", "4"}},
        // Right-chained: id = 1 AND (city = 'Oslo' OR id = 5).
        {"id = 1 AND city = 'Oslo' OR id = 5", {"1"}},
        {"id = 5 OR id = 1 AND city = 'Oslo'", {"1", "5"}},
    };
    // An ASSERT inside the loop ends the whole test at the first case that gives no record set.
    // The SCOPED_TRACE names the WHERE text that failed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        ObjectRef rs(Select(db, std::string("SELECT id FROM people WHERE ") + c.where));
        ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db, 0));
        EXPECT_EQ(Rows(rs), c.ids);
    }
}

// "nan" is no number to compare with: it compares as text, so numbers
// neither equal it nor differ from it all at once.
TEST(CsvEngine, NanInAConditionComparesAsText) {
    // Column v holds 1, nan and 2.5 in that order.
    CsvDatabase db("nan", {{"v.csv", "v\n1\nnan\n2.5\n"}});
    const struct {
        const char *where;
        std::vector<std::string> rows;
    } cases[] = {
        {"v = 'nan'", {"nan"}},
        {"v >= 'nan' AND v <= 'nan'", {"nan"}},
        {"v <> 'nan'", {"1", "2.5"}},
        {"v < 'nan'", {"1", "2.5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        ObjectRef rs(Select(db, std::string("SELECT v FROM v WHERE ") + c.where));
        ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db, 0));
        EXPECT_EQ(Rows(rs), c.rows);
    }
}

TEST(CsvEngine, JoinsAnswerEqualitiesFromAnIndex) {
    // The left keys are 0..299, read as integers. The right keys are i % 100 written as "N.0",
    // read as Doubles, so each key 0..99 occurs three times and an integer must match its Double
    // equal.
    std::string left = "k,v\n", right = "k,w\n";
    for (int i = 0; i < 300; ++i) {
        left += std::to_string(i) + ",L" + std::to_string(i) + "\n";
        right += std::to_string(i % 100) + ".0,R" + std::to_string(i) + "\n";
    }
    CsvDatabase db("join", {{"l.csv", left}, {"r.csv", right}});
    ObjectRef rs(Select(db, "SELECT v, w FROM l, r WHERE l.k = r.k AND l.k < 2 ORDER BY w"));
    ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db, 0));
    // Left keys 0 and 1 each meet right rows i, i+100 and i+200, giving 6 rows. ORDER BY w sorts
    // text, so R100 comes before R200.
    EXPECT_EQ(Rows(rs), (std::vector<std::string>{"L0|R0", "L1|R1", "L0|R100", "L1|R101", "L0|R200", "L1|R201"}));
    ObjectRef count(Select(db, "SELECT count(*) FROM l, r WHERE l.k = r.k"));
    // Each left key 0..99 matches 3 right rows and keys 100..299 match none, so 100 × 3 = 300.
    EXPECT_EQ(Rows(count), std::vector<std::string>{"300"});
}

TEST(CsvEngine, MalformedFilesGiveAnErrorNotACrash) {
    // 10 << 20 is 10485760 bytes, ten times the 1048576-byte limit named in the messages. One
    // field is quoted and one is plain, so both ways of reading a field meet the limit.
    std::string bigField = "a\n\"" + std::string(10 << 20, 'x') + "\"\n";
    std::string bigPlain = "a\n" + std::string(10 << 20, 'y') + "\n";
    const struct {
        const char *file;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"ragged.csv", "a,b\n1,2\n3\n", "Line 3 of ragged.csv has 1 fields; the header has 2"},
        {"long.csv", "a,b\n1,2,3\n", "Line 2 of long.csv has 3 fields; the header has 2"},
        {"open.csv", "a,b\n1,\"never closed\n2,3\n", "A quote left open in open.csv, line 2"},
        {"after.csv", "a\n\"x\"y\n", "Text after a closing quote in after.csv, line 2"},
        {"big.csv", bigField, "A field longer than 1048576 bytes in big.csv, line 2"},
        {"bigplain.csv", bigPlain, "A field longer than 1048576 bytes in bigplain.csv, line 2"},
        {"binary.csv", std::string("a\nx\0y\n", 6), "binary.csv is not UTF-8 text (byte 4)"},
        {"latin.csv", "a\nna\xEFve\n", "latin.csv is not UTF-8 text (byte 5)"},
        {"empty.csv", "", "empty.csv has no header row"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Every case reuses the folder "bad", so the files of earlier cases stay there. Each query
        // names only its own table, so they do not interfere.
        CsvDatabase db("bad", {{c.file, c.bytes}});
        // The table name is the file name without its four-character ".csv".
        std::string table(c.file, std::strlen(c.file) - 4);
        ObjectRef rs(Select(db, "SELECT * FROM " + table));
        EXPECT_TRUE(rs.IsNil());
        EXPECT_TRUE(databaseErrorGetter(db, 0));
        // Each malformed file sets the error flag, error code 2 and the exact message.
        EXPECT_EQ(databaseErrorCodeGetter(db, 0), 2);
        EXPECT_EQ(Take(databaseErrorStringGetter(db, 0)), c.message);
    }
}

TEST(CsvEngine, FoldersTablesAndStatements) {
    // The file opens with the UTF-8 byte order mark before header x, and it has an empty line
    // between rows 1 and 2.
    CsvDatabase db("misc", {{"t.csv", "\xEF\xBB\xBFx\n1\n\n2\n"}});
    ObjectRef rs(Select(db, "SELECT x FROM t"));
    EXPECT_EQ(Rows(rs), (std::vector<std::string>{"1", "2"}));  // BOM and blank line skipped

    ObjectRef missing(Select(db, "SELECT x FROM nothere"));
    EXPECT_TRUE(missing.IsNil());
    EXPECT_EQ(Take(databaseErrorStringGetter(db, 0)), "Invalid table nothere");
    // A bracketed name that climbs out of the folder with "..\" gives no record set.
    ObjectRef outside(Select(db, "SELECT x FROM [..\\t]"));
    EXPECT_TRUE(outside.IsNil());

    StringRef sql(StringFromCString("delete from t"));
    databaseSQLExecute(db, sql.get());
    EXPECT_EQ(Take(databaseErrorStringGetter(db, 0)), "CSV databases are read only");

    // A changed file is read again.
    WriteFile(db.folder + "\\t.csv", "x\n1\n2\n3\n");
    // The file is read again: the count goes from two rows to three.
    ObjectRef again(Select(db, "SELECT count(*) FROM t"));
    EXPECT_EQ(Rows(again), std::vector<std::string>{"3"});

    // A second Database, built without the wrapper, points at a folder that does not exist. The
    // Select fails and the message quotes the path.
    ObjectRef nowhere(RuntimeNewObject(ClassNamed("Database")));
    CSVDatabaseConstructor(nowhere);
    StringRef path(StringFromCString("C:\\no\\such\\folder"));
    stringSetter(nowhere, offsetof(DatabaseObject, databaseName), path.get());
    ObjectRef none(Select(nowhere, "SELECT x FROM t"));
    EXPECT_TRUE(none.IsNil());
    EXPECT_EQ(Take(databaseErrorStringGetter(nowhere, 0)), "No folder named \"C:\\no\\such\\folder\"");
}

// Files are checked for changes when no scan of the database is open: a
// join's inner scans, reopened for every outer row, and statements run
// while a record set is still being read see the version already loaded.
TEST(CsvEngine, FilesAreCheckedAgainOnlyWhenNoScanIsOpen) {
    CsvDatabase db("snapshot", {{"t.csv", "x\n1\n2\n"}});
    ObjectRef reading(Select(db, "SELECT x FROM t"));  // stands on its first row, its scan open
    ASSERT_FALSE(reading.IsNil());
    // Four rows are written while reading still holds its scan open.
    WriteFile(db.folder + "\\t.csv", "x\n1\n2\n3\n4\n");
    ObjectRef during(Select(db, "SELECT count(*) FROM t"));
    EXPECT_EQ(Rows(during), std::vector<std::string>{"2"});
    EXPECT_EQ(Rows(reading), (std::vector<std::string>{"1", "2"}));  // read to its end: the scan closes
    // Once no scan is open, the next statement notices the change and counts the new four rows.
    ObjectRef after(Select(db, "SELECT count(*) FROM t"));
    EXPECT_EQ(Rows(after), std::vector<std::string>{"4"});
}

// A file rewritten within the second it was read, at the same length,
// has the same time and size as before: it is still read again.
TEST(CsvEngine, AFileRewrittenInTheSameSecondAtTheSameLength) {
    // The folder starts with no files; each pass writes t.csv itself.
    CsvDatabase db("racy", {});
    const std::string path = db.folder + "\\t.csv";
    // Every rewrite gets the same modification time. All three contents are 4 bytes long, so
    // neither the time nor the size tells them apart.
    const __time64_t now = _time64(nullptr);
    struct __utimbuf64 times = {now, now};
    for (const char *content : {"x\n1\n", "x\n2\n", "x\n3\n"}) {
        SCOPED_TRACE(content);
        WriteFile(path, content);
        ASSERT_EQ(_utime64(path.c_str(), &times), 0);
        ObjectRef rs(Select(db, "SELECT x FROM t"));
        ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db, 0));
        // content + 2 skips "x\n", so for "x\n1\n" the single row expected is "1".
        EXPECT_EQ(Rows(rs), std::vector<std::string>{std::string(content + 2, 1)});
    }
}

// 64-bit keys keep every digit in conditions, in the equality index and
// in joins: 9007199254740993 matched 9007199254740992 too, and a join on
// such keys multiplied rows.
TEST(CsvEngine, SixtyFourBitKeysCompareExactly) {
    // 9007199254740992 is 2^53, and 9007199254740993 becomes the same value as a Double. Row e is
    // that key written as a Double, row f is the odd key quoted, and row d is one past Int64 and
    // so a Double.
    const char kLeft[] =
        "k,name\n9007199254740992,a\n9007199254740993,b\n9223372036854775807,c\n9223372036854775808,d\n"
        "9007199254740992.0,e\n\"9007199254740993\",f\n";
    const char kRight[] = "k,w\n9007199254740993,x\n9007199254740992,y\n9223372036854775807,z\n";
    // Budget 0 holds each table in memory. Budget 1 is smaller than any of these files, so every
    // table is read from its file.
    for (int64_t budget : {int64_t(0), int64_t(1)}) {
        SCOPED_TRACE(budget ? "read from the file" : "held");
        CsvDatabase db("bigkeys", {{"l.csv", kLeft}, {"r.csv", kRight}}, budget);
        const struct {
            const char *sql;
            std::vector<std::string> rows;
        } cases[] = {
            {"SELECT name FROM l WHERE k = 9007199254740993", {"b", "f"}},
            {"SELECT name FROM l WHERE k = 9007199254740992", {"a", "e"}},
            {"SELECT name FROM l WHERE k > 9007199254740992", {"b", "c", "d", "f"}},
            {"SELECT name FROM l WHERE k = 9223372036854775807", {"c"}},
            {"SELECT name FROM l WHERE k >= 9223372036854775807 AND k <= 9223372036854775807", {"c"}},
            {"SELECT name FROM l WHERE k = '9223372036854775808'", {"d"}},
            {"SELECT name, w FROM l, r WHERE l.k = r.k ORDER BY w", {"b|x", "f|x", "a|y", "e|y", "c|z"}},
            {"SELECT name, w FROM r, l WHERE r.k = l.k ORDER BY w", {"b|x", "f|x", "a|y", "e|y", "c|z"}},
            {"SELECT count(*) FROM l, r WHERE l.k = r.k", {"5"}},
            {"SELECT count(*) FROM l, r WHERE l.k < r.k", {"6"}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.sql);
            ObjectRef rs(Select(db, c.sql));
            ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db, 0));
            EXPECT_EQ(Rows(rs), c.rows);
        }
    }
}

// A table read from its file (past the memory budget) gives the rows a
// held table gives, and a file that turns out malformed half way ends the
// result with the error.
TEST(CsvEngine, TablesPastTheBudgetAreReadFromTheFile) {
    // 5000 rows. half is std::to_string(i / 2.0), for example "1250.500000" for n = 2501, and
    // label is quoted non-ASCII text ending in i % 7.
    std::string many = "n,half,label\n";
    for (int i = 0; i < 5000; ++i)
        many += std::to_string(i) + "," + std::to_string(i / 2.0) + ",\"caf\xC3\xA9 " + std::to_string(i % 7) + "\"\n";
    const std::vector<std::pair<std::string, std::string>> files = {{"people.csv", kPeople}, {"many.csv", many}};
    const char *const queries[] = {
        "SELECT * FROM people",
        "SELECT id FROM people WHERE score > 2 AND city LIKE '%o%'",
        "SELECT count(*) FROM many",
        "SELECT n, label FROM many WHERE half = 1250.5 OR label LIKE '%\xC3\xA9 6'",
        "SELECT count(*) FROM many WHERE n > 4000 GROUP BY label",
        "SELECT name, n FROM people, many WHERE people.id = many.n ORDER BY n DESC",
    };
    // The same files are held in memory in one database and streamed in the other, so each query's
    // rows can be compared between them.
    CsvDatabase held("budget_held", files), streamed("budget_streamed", files, 1);
    for (const char *q : queries) {
        SCOPED_TRACE(q);
        ObjectRef a(Select(held, q)), b(Select(streamed, q));
        ASSERT_FALSE(a.IsNil()) << Take(databaseErrorStringGetter(held, 0));
        ASSERT_FALSE(b.IsNil()) << Take(databaseErrorStringGetter(streamed, 0));
        std::vector<std::string> rowsA = Rows(a), rowsB = Rows(b);
        // Requiring rows keeps the equality check from passing on two empty results.
        EXPECT_FALSE(rowsA.empty());
        EXPECT_EQ(rowsA, rowsB);
    }

    WriteFile(streamed.folder + "\\many.csv", many + "1,2\n" + many.substr(many.find('\n') + 1));
    ObjectRef rows(Select(streamed, "SELECT n FROM many"));
    ASSERT_FALSE(rows.IsNil());
    // The Select succeeds with no error because the bad line is only met while the rows are read.
    EXPECT_EQ(databaseErrorCodeGetter(streamed, 0), 0);
    // The 5000 rows before the bad line arrive; reading on from there ends the result and sets
    // code 2.
    EXPECT_EQ(Rows(rows).size(), 5000u);
    EXPECT_EQ(databaseErrorCodeGetter(streamed, 0), 2);
    EXPECT_EQ(Take(databaseErrorStringGetter(streamed, 0)), "Line 5002 of many.csv has 2 fields; the header has 3");
    // count(*) must read the whole file before it can answer, so it fails at once and gives no
    // record set.
    ObjectRef counted(Select(streamed, "SELECT count(*) FROM many"));
    EXPECT_TRUE(counted.IsNil());
    EXPECT_EQ(databaseErrorCodeGetter(streamed, 0), 2);
}

TEST(CsvEngine, RegistrationNeedsTheRoutinesItCalls) {
    // Registration fails with no resolver, and with one that resolves nothing; it succeeds with
    // LookupEntryPoint.
    EXPECT_EQ(CSVRegister(nullptr), 0);
    EXPECT_EQ(CSVRegister([](const char *) -> void * { return nullptr; }), 0);
    EXPECT_EQ(CSVRegister(LookupEntryPoint), 1);
}

}  // namespace
