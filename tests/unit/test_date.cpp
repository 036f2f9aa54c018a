// Date: the calendar arithmetic, normalisation on the next read, fields,
// total seconds, the GMT offset, SQL forms, comparison, ParseDate, and
// Dates read as variants.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "data/date.h"
#include "object_test_support.h"
#include "platform/platform_time.h"
#include "strings/string_records.h"
#include "unit_support.h"

using namespace vexa;
using namespace vexa_test;

namespace {

// Indices as dateFieldGetter and dateFieldSetter take them. 0 to 5 are the calendar and clock
// fields that can be set. 6 to 8 are derived and can only be read. Index 9 or above is refused by
// the getter, as the bad-index test shows.
enum { kYear, kMonth, kDay, kHour, kMinute, kSecond, kDayOfWeek, kDayOfYear, kWeekOfYear };

// Takes ownership of a returned string: the StringRef releases it once the bytes are copied, so a
// getter's result can be passed straight in without unlocking it.
std::string Text(VexaString *owned) {
    StringRef s(owned);
    return std::string(StringBytes(s.get()), StringLength(s.get()));
}

// Owns one new Date object.
class DateRef {
public:
    // A new object comes with one reference, which the destructor gives back; copying is deleted
    // so that reference is released exactly once.
    DateRef() : o_(RuntimeNewObject(ClassNamed("Date"))) {}
    // Delegates to the default constructor, so the object first holds the current local time and
    // then every settable field is overwritten by Set.
    DateRef(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) : DateRef() { Set(y, mo, d, h, mi, s); }
    DateRef(const DateRef &) = delete;
    ~DateRef() { RuntimeUnlockObject(o_); }
    operator VexaObject *() const { return o_; }
    // Gives parseDate the place of the held pointer. A successful parse swaps in another object,
    // and the destructor unlocks whichever object the slot holds at that time.
    VexaObject **slot() { return &o_; }

    // Fields are set in index order, year to second; values out of range are kept as they are
    // until the next read normalises them together.
    void Set(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        const int values[] = {y, mo, d, h, mi, s};
        for (int i = 0; i < 6; ++i) dateFieldSetter(o_, i, values[i]);
    }
    int operator[](int index) const { return dateFieldGetter(o_, index); }
    // The date-and-time SQL form, used throughout the tests as the readable proof of the fields
    // after normalisation.
    std::string Sql() const { return Text(dateSQLDateTimeGetter(o_, 0)); }

private:
    VexaObject *o_;
};

// A new UTF-8 string of the C text's bytes, owned by the caller; the tests hand it to a StringRef.
VexaString *Str(const char *text) { return StringCreate(text, uint32_t(std::strlen(text)), VEXA_ENC_UTF8); }

// Compares the first 'M', 'd' and 'y' of the locale's short date pattern. "M/d/yyyy" gives
// positions 0 < 2 < 4 and passes, while "dd.MM.yyyy" fails because its 'M' comes after its 'd'.
bool LocaleIsMonthDayYear() {
    std::string p = platform::LocaleShortDatePattern();
    size_t m = p.find('M'), d = p.find('d'), y = p.find('y');
    return m != std::string::npos && d != std::string::npos && y != std::string::npos && m < d && d < y;
}

}  // namespace

// Day counts worked out from the calendar by hand (and the FILETIME epoch).
TEST(DateCalendar, DaysFromCivilAndBack) {
    // Each case gives a civil date and its day count from 1970-01-01. Out-of-range parts show the
    // carry: month 13 of 1970 is 1971-01-01, 365 days on, and day 0 of January is 1969-12-31.
    struct Case {
        int64_t y, m, d, days;
    } cases[] = {
        {1970, 1, 1, 0},       {1904, 1, 1, -24107}, {2000, 3, 1, 11017}, {1601, 1, 1, -134774},
        {2000, 2, 29, 11016},  {1969, 12, 31, -1},   {1970, 13, 1, 365},  {1970, 1, 0, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DaysFromCivil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        int64_t y;
        int32_t m, d;
        // CivilFromDays gives back a normalised date, so the round trip is compared only for cases
        // whose month and day were already in range.
        CivilFromDays(c.days, y, m, d);
        if (c.m >= 1 && c.m <= 12 && c.d >= 1) EXPECT_EQ((std::tuple{y, int64_t(m), int64_t(d)}), (std::tuple{c.y, c.m, c.d}));
    }
    struct Valid {
        int64_t y, m, d;
        bool ok;
    } valid[] = {{2008, 2, 29, true}, {1900, 2, 29, false}, {2000, 2, 29, true}, {2008, 2, 30, false},
                 {2008, 4, 31, false}, {2008, 0, 1, false}, {2008, 13, 1, false}, {1600, 12, 31, false},
                 {1601, 1, 1, true},  {30827, 12, 31, true}, {30828, 1, 1, false}};
    // Valid dates run from 1601-01-01 to 30827-12-31, and February 29 is valid only in leap years:
    // 2000 passes as a multiple of 400, while 1900 fails as a plain century.
    for (const Valid &v : valid) EXPECT_EQ(IsValidCivilDate(v.y, v.m, v.d), v.ok) << v.y << "-" << v.m << "-" << v.d;
}

TEST(DateFields, NewDateIsNowAndCountsFrom1904) {
    platform::CivilTime before = platform::LocalNow();
    DateRef d;
    // A new Date holds the local time at its creation, so its year is at least the year read just
    // before it.
    EXPECT_GE(d[kYear], before.year);
    EXPECT_GE(d[kMonth], 1);
    EXPECT_LE(d[kMonth], 12);
    // Its seconds agree with its own fields.
    double s = dateTotalSecondsGetter(d, 0);
    // Rebuilds the total seconds from the fields. Adding 24107 moves the day count's origin from
    // 1970-01-01 to 1904-01-01, since the table above gives DaysFromCivil(1904, 1, 1) = -24107;
    // any fraction of a second stays below one.
    double whole = (DaysFromCivil(d[kYear], d[kMonth], d[kDay]) + 24107) * 86400.0 + d[kHour] * 3600.0 +
                   d[kMinute] * 60.0 + d[kSecond];
    EXPECT_GE(s, whole);
    EXPECT_LT(s, whole + 1);
}

// Fields assigned out of range are normalised at the next read.
TEST(DateFields, NormalisationOnTheNextRead) {
    // Each case starts from 2008-05-07 09:03:00, changes one field, and reads the SQL form, and
    // that read does the normalisation.
    struct Case {
        const char *what;
        int field, value;
        const char *expected;
    } cases[] = {
        {"month 13 is January next year", kMonth, 13, "2009-01-07 09:03:00"},
        {"month 0 is December last year", kMonth, 0, "2007-12-07 09:03:00"},
        {"month -13 carries two years", kMonth, -13, "2006-11-07 09:03:00"},
        {"day 0 is the last day of the previous month", kDay, 0, "2008-04-30 09:03:00"},
        {"day 32 of May is June 1", kDay, 32, "2008-06-01 09:03:00"},
        {"hour -1 is 23:00 the day before", kHour, -1, "2008-05-06 23:03:00"},
        {"minute 60 is the next hour", kMinute, 60, "2008-05-07 10:00:00"},
        {"second 86400 is the next day", kSecond, 86400, "2008-05-08 09:03:00"},
        {"a large Integer carries, it does not wrap", kSecond, 100000, "2008-05-08 12:49:40"},
        {"year 2009", kYear, 2009, "2009-05-07 09:03:00"},
    };
    // Worked example: second 100000 is 1 day, 3 h, 46 min and 40 s, so 09:03:00 on May 7 becomes
    // 12:49:40 on May 8. Month -12 is December 2006, so month -13 is November 2006.
    for (const Case &c : cases) {
        DateRef d(2008, 5, 7, 9, 3, 0);
        dateFieldSetter(d, c.field, c.value);
        EXPECT_EQ(d.Sql(), c.expected) << c.what;
    }
    // Fields set one after another are normalised together: day 31 of
    // January, then month 2 and day 15, is February 15.
    DateRef d(2008, 1, 31);
    // Read at this point, February 31 would carry into March 2. Nothing is carried before the
    // read, so day 15 replaces day 31 first.
    dateFieldSetter(d, kMonth, 2);
    dateFieldSetter(d, kDay, 15);
    EXPECT_EQ(d.Sql(), "2008-02-15 00:00:00");
}

TEST(DateFields, DayOfWeekYearAndWeek) {
    // Day of week counts 1 for Sunday to 7 for Saturday. Weeks start on Sunday, and the week
    // holding January 1 is week 1: 2006-01-07, a Saturday, is still week 1, and Sunday the 8th
    // starts week 2.
    struct Case {
        int y, m, d;
        int dayOfWeek, dayOfYear, weekOfYear;
    } cases[] = {
        {1904, 1, 1, 6, 1, 1},     // a Friday
        {2006, 1, 1, 1, 1, 1},     // 2006 starts on a Sunday
        {2006, 1, 7, 7, 7, 1},     {2006, 1, 8, 1, 8, 2},
        {2008, 12, 31, 4, 366, 53},  // leap year; 2008-01-01 was a Tuesday
        {2008, 5, 7, 4, 128, 19},
    };
    for (const Case &c : cases) {
        DateRef d(c.y, c.m, c.d, 12);
        EXPECT_EQ(d[kDayOfWeek], c.dayOfWeek) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(d[kDayOfYear], c.dayOfYear) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(d[kWeekOfYear], c.weekOfYear) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(DateFields, BadIndicesAreReportedAndChangeNothing) {
    DateRef d(2008, 5, 7);
    int got = -1;
    // CapturedStdout runs the lambda and returns what it printed; the getter reports the bad index
    // there and yields 0.
    std::string out = CapturedStdout([&] { got = dateFieldGetter(d, 9); });
    EXPECT_EQ(got, 0);
    EXPECT_NE(out.find("You are trying to get a field on a date that does not exist."), std::string::npos) << out;
    // Index 6 is the day of week, which can be read but not set.
    out = CapturedStdout([&] { dateFieldSetter(d, 6, 3); });
    EXPECT_NE(out.find("Trying to set a non-existant long field on a date."), std::string::npos) << out;
    // Even for a bad index the string getter returns a string the caller owns, so it is released
    // at once.
    out = CapturedStdout([&] { RuntimeUnlockString(dateStringGetter(d, 5)); });
    EXPECT_NE(out.find("You are trying to get a non-existant date string."), std::string::npos) << out;
    // None of the three bad calls changed a field.
    EXPECT_EQ(d.Sql(), "2008-05-07 00:00:00");
}

TEST(DateSeconds, TotalSecondsBothWays) {
    struct Case {
        double seconds;
        const char *sql;
        int dayOfWeek;
    } cases[] = {
        {0, "1904-01-01 00:00:00", 6},
        {3292995780.0, "2008-05-07 09:03:00", 4},  // from an independent calendar
        {-1, "1903-12-31 23:59:59", 5},
        {86399.99999999, "1904-01-02 00:00:00", 7},  // whole ticks: rounds up to the next day
        {86399.9999, "1904-01-01 23:59:59", 6},      // milliseconds are not shown
    };
    // Total seconds count from 1904-01-01 00:00:00 in both directions; -1 is the last second of
    // 1903, a Thursday (5). 86399.99999999 rounds to a whole 86400 and shows the next midnight.
    // 86399.9999 keeps its fraction, which the SQL form does not show.
    for (const Case &c : cases) {
        DateRef d;
        dateTotalSecondsSetter(d, 0, c.seconds);
        EXPECT_EQ(d.Sql(), c.sql) << c.seconds;
        EXPECT_EQ(d[kDayOfWeek], c.dayOfWeek) << c.seconds;
    }
    DateRef d(2008, 5, 7, 9, 3, 0);
    // 3292995780 = (14006 days from 1970 + 24107) × 86400 + 9 × 3600 + 3 × 60. The table above
    // reaches the same date from these seconds.
    EXPECT_DOUBLE_EQ(dateTotalSecondsGetter(d, 0), 3292995780.0);
    // Milliseconds count and survive a round trip.
    dateTotalSecondsSetter(d, 0, 3292995780.25);
    EXPECT_DOUBLE_EQ(dateTotalSecondsGetter(d, 0), 3292995780.25);
    // Setting Second clears them.
    dateFieldSetter(d, kSecond, 1);
    EXPECT_DOUBLE_EQ(dateTotalSecondsGetter(d, 0), 3292995781.0);
    // NaN and huge counts stay inside the fields' range.
    dateTotalSecondsSetter(d, 0, 1e300);
    EXPECT_EQ(d[kYear], 32767);
    dateTotalSecondsSetter(d, 0, -1e300);
    EXPECT_EQ(d[kYear], -32768);
}

TEST(DateSeconds, GMTOffsetShowsTheSameInstantInTheNewZone) {
    // Raising the offset by 2 hours keeps the instant and shows it two hours later in the local
    // fields. Total seconds are counted over those fields, so they grow by 7200. Going to 5.5
    // below the original takes off 19800.
    DateRef d(2008, 5, 7, 9, 3, 0);
    double before = dateGMTOffsetGetter(d, 0);
    double seconds = dateTotalSecondsGetter(d, 0);
    dateGMTOffsetSetter(d, 0, before + 2);
    EXPECT_DOUBLE_EQ(dateGMTOffsetGetter(d, 0), before + 2);
    EXPECT_DOUBLE_EQ(dateTotalSecondsGetter(d, 0), seconds + 7200);
    dateGMTOffsetSetter(d, 0, before - 5.5);
    EXPECT_DOUBLE_EQ(dateTotalSecondsGetter(d, 0), seconds - 5.5 * 3600);
}

TEST(DateText, SqlFormsBothWays) {
    // A year below 1000 is padded to four digits, so 812 is written "0812".
    DateRef d(2008, 5, 7, 9, 3, 0);
    EXPECT_EQ(Text(dateSQLDateGetter(d, 0)), "2008-05-07");
    EXPECT_EQ(d.Sql(), "2008-05-07 09:03:00");
    DateRef early(812, 1, 2, 3, 4, 5);
    EXPECT_EQ(early.Sql(), "0812-01-02 03:04:05");

    struct Case {
        bool dateTime;
        const char *text;
        const char *expected;  // null: refused, date unchanged
    } cases[] = {
        {false, "1999-12-31", "1999-12-31 09:03:00"},
        {false, "2009-13-01", "2010-01-01 09:03:00"},  // carried at the next read, as fields are
        {true, "1999-12-31 23:59:58", "1999-12-31 23:59:58"},
        {false, "1999-12", nullptr},
        {false, "1999/12/31", nullptr},
        {false, "1999-12-31x", nullptr},
        {false, "", nullptr},
        {true, "1999-12-31", nullptr},
        {true, "1999-12-31T23:59:58", nullptr},
        {true, "1999-12-31 23:59", nullptr},
        {false, "-1999-12-31", nullptr},
    };
    for (const Case &c : cases) {
        DateRef e(2008, 5, 7, 9, 3, 0);
        StringRef text(Str(c.text));
        // CapturedStderr collects the report of a raise. The ternary picks one of the two setters,
        // which share a signature.
        std::string raised = CapturedStderr([&] {
            (c.dateTime ? dateSQLDateTimeSetter : dateSQLDateSetter)(e, 0, text.get());
        });
        // SQLDate takes only a date and keeps the time 09:03:00. SQLDateTime needs both parts,
        // joined by one space and including seconds. A refusal prints one
        // UnsupportedFormatException line and leaves all six fields.
        if (c.expected) {
            EXPECT_EQ(raised, "") << c.text;
            EXPECT_EQ(e.Sql(), c.expected) << c.text;
        } else {
            EXPECT_EQ(raised, "UnsupportedFormatException raised\n") << c.text;
            EXPECT_EQ(e.Sql(), "2008-05-07 09:03:00") << c.text;
        }
    }
}

TEST(DateText, LocaleStringsAreFilled) {
    DateRef d(2008, 5, 7, 9, 3, 4);
    // Indices 0 to 2 are the locale's date strings, and each is expected to show the year 2008.
    for (int i = 0; i < 3; ++i) {
        std::string text = Text(dateStringGetter(d, i));
        EXPECT_NE(text.find("2008"), std::string::npos) << i << ": " << text;
    }
    std::string shortTime = Text(dateStringGetter(d, 3)), longTime = Text(dateStringGetter(d, 4));
    // With minute 3 and second 4, the short time is expected to show "03" but not "04", and the
    // long time to show "04".
    EXPECT_NE(shortTime.find("03"), std::string::npos) << shortTime;
    EXPECT_EQ(shortTime.find("04"), std::string::npos) << "no seconds: " << shortTime;
    EXPECT_NE(longTime.find("04"), std::string::npos) << longTime;
    VexaString *s = dateStringGetter(d, 0);
    // Locale strings come in the system encoding rather than UTF-8.
    EXPECT_EQ(StringEncoding(s), SystemEncoding());
    RuntimeUnlockString(s);
}

TEST(DateNil, NilDatesGiveNothingAndTakeNothing) {
    // A nil Date reads as 0 or a nil string. Each setter, AutoInitDate and DateFinalizer is called
    // with nil only to show that it returns.
    EXPECT_EQ(dateFieldGetter(nullptr, kYear), 0);
    EXPECT_EQ(dateStringGetter(nullptr, 0), nullptr);
    EXPECT_EQ(dateTotalSecondsGetter(nullptr, 0), 0);
    EXPECT_EQ(dateGMTOffsetGetter(nullptr, 0), 0);
    EXPECT_EQ(dateSQLDateGetter(nullptr, 0), nullptr);
    EXPECT_EQ(dateSQLDateTimeGetter(nullptr, 0), nullptr);
    dateFieldSetter(nullptr, kYear, 1);
    dateTotalSecondsSetter(nullptr, 0, 1);
    dateGMTOffsetSetter(nullptr, 0, 1);
    dateSQLDateSetter(nullptr, 0, nullptr);
    dateSQLDateTimeSetter(nullptr, 0, nullptr);
    AutoInitDate(nullptr);
    DateFinalizer(nullptr);
}

TEST(DateCompare, OrderByTotalSecondsNilFirst) {
    DateRef a(2008, 5, 7, 9, 3, 0), b(2008, 5, 7, 9, 3, 1);
    // Ordering follows total seconds, here one second apart, and the result is -1, 0 or 1. A nil
    // Date orders before any Date and equal to another nil.
    EXPECT_EQ(DateCompare(a, b), -1);
    EXPECT_EQ(DateCompare(b, a), 1);
    EXPECT_EQ(DateCompare(a, a), 0);
    EXPECT_EQ(DateCompare(nullptr, nullptr), 0);
    EXPECT_EQ(DateCompare(nullptr, a), -1);
    EXPECT_EQ(DateCompare(a, nullptr), 1);
}

TEST(DateParse, LocaleOrderNumbersAndNames) {
    // The cases are written month first, so the test is skipped under any other locale order.
    if (!LocaleIsMonthDayYear()) GTEST_SKIP() << "the locale's short date is not month-day-year";
    // Two-digit years take the current UTC century: in 2024, 2024 / 100 × 100 is 2000, so "08" is
    // 2008 and "99" is 2099.
    int century = platform::UtcYear() / 100 * 100;
    struct Case {
        const char *text;
        bool ok;
        int y, m, d;
    } cases[] = {
        {"5/7/08", true, century + 8, 5, 7},
        {"5/7/2008", true, 2008, 5, 7},
        {"5/7/2008 10:30", true, 2008, 5, 7},  // anything after three tokens is ignored
        {"  05-07-2008", true, 2008, 5, 7},
        {"May 7, 2008", true, 2008, 5, 7},
        {"7 december 1999", true, 1999, 12, 7},
        {"Dec 7 99", true, century + 99, 12, 7},
        {"hello", false, 0, 0, 0},
        {"5/7", false, 0, 0, 0},
        {"2/30/2008", false, 0, 0, 0},
        {"13/1/2008", false, 0, 0, 0},
        {"Foo 7 2008", false, 0, 0, 0},  // a word that names no month
        {"1/1/1600", false, 0, 0, 0},
        {"1/1/99999999999999", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Each case starts from a distinct date, so a refused parse shows both in the unchanged
        // fields and in the same object still in the slot.
        DateRef keep(2001, 2, 3, 4, 5, 6);
        VexaObject *before = keep;
        StringRef text(Str(c.text));
        // On success parseDate returns 1 and puts a new object holding the date at midnight into
        // the slot; on failure it returns 0 and leaves the slot alone. Only three tokens are read,
        // so "10:30" is ignored and "5/7" is too short. Month names match regardless of case.
        EXPECT_EQ(parseDate(text.get(), keep.slot()), c.ok ? 1 : 0) << c.text;
        if (c.ok) {
            EXPECT_NE(static_cast<VexaObject *>(keep), before) << c.text;
            char expected[32];
            std::snprintf(expected, sizeof expected, "%04d-%02d-%02d 00:00:00", c.y, c.m, c.d);
            EXPECT_EQ(keep.Sql(), expected) << c.text;
        } else {
            EXPECT_EQ(static_cast<VexaObject *>(keep), before) << c.text;
            EXPECT_EQ(keep.Sql(), "2001-02-03 04:05:06") << c.text;
        }
    }
    // Today's date also gets 00:00:00.
    platform::CivilTime now = platform::LocalNow();
    char today[32];
    // Today's date in month/day/year order, to show that the current day also gets 00:00:00.
    std::snprintf(today, sizeof today, "%d/%d/%d", now.month, now.day, now.year);
    DateRef d;
    StringRef text(Str(today));
    ASSERT_EQ(parseDate(text.get(), d.slot()), 1);
    EXPECT_EQ(d[kHour] + d[kMinute] + d[kSecond], 0);
}

TEST(DateVariants, ReadThroughTheRealClass) {
    DateRef d(2008, 5, 7, 9, 3, 0);
    VexaObject *v = ObjectToVariant(d);
    EXPECT_EQ(VarType(v, 0), 7);
    // A Date variant converts to its SQL date-time text and to its total seconds, the same
    // 3292995780 as in the TotalSeconds test.
    EXPECT_EQ(Text(VariantToString(v)), "2008-05-07 09:03:00");
    EXPECT_DOUBLE_EQ(VariantToDouble(v), 3292995780.0);
    // The variant from ObjectToVariant is released here, while d releases its own reference.
    RuntimeUnlockObject(v);
}
