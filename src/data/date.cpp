/*
 * Backs the built-in Date class with a heap DateRecord of civil fields (year down to milliseconds,
 * plus day of week and GMT offset) and initialised, dirty and normalising flags. Setters write
 * fields raw and mark the record dirty. Every getter goes through Ready, which fills an untouched
 * record with the local time and then normalises it: the fields become milliseconds since
 * 1970-01-01 and are split back, so out-of-range values carry. TotalSeconds counts from 1904-01-01
 * in the record's own fields, and GMTOffset shifts those fields to show the same instant in
 * another zone. parseDate reads text in the locale's field order into a new Date.
 */
#include "data/date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/raise.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "platform/platform_time.h"
#include "process/report.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// Source name passed to FailedAssertion when a property index falls outside the known fields.
constexpr const char *kDateSource = "Common/DateCommon";

constexpr int64_t kSecondsPerDay = 86400;
// One tick is 100 nanoseconds, so 10,000 ticks make a millisecond.
constexpr int64_t kTicksPerSecond = 10000000;  // file-time units
// The count starts at 1904-01-01 00:00:00; 1904-01-01 was a Friday.
const int64_t kEpochDays = DaysFromCivil(1904, 1, 1);

// What normalisation yields is kept between year -32768 January 1 and
// year 32767 December 31, the range of the fields compiled code reads.
const int64_t kFirstDay = DaysFromCivil(-32768, 1, 1);
const int64_t kLastDay = DaysFromCivil(32767, 12, 31);

// Index carried by each integer property into dateFieldGetter and dateFieldSetter; only kYear to
// kSecond can be set, and in this order.
enum FieldIndex { kYear, kMonth, kDay, kHour, kMinute, kSecond, kDayOfWeek, kDayOfYear, kWeekOfYear };

// Set through keepDefinition in kDateTables when the descriptor is built; DateClass and parseDate
// build the descriptor on demand.
ClassDefinition *gDateClass;
extern ObjectDefinition gDateDescriptor;

// Rounds toward negative infinity: FloorDiv(-1, 7) is -1 where -1 / 7 is 0, so days before 1970
// still map to the right weekday and year.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// 0 = Sunday; 1970-01-01 was a Thursday.
int64_t DayOfWeekFromSunday(int64_t days) { return days + 4 - FloorDiv(days + 4, 7) * 7; }

// --- static tables -----------------------------------------------------------

const IntrinsicParamEntry kDateParam[] = {{"someDate", &gDateDescriptor, 0, {0}, 0, {}}};

// AutoInitDate serves as both constructor and initializer, so it can run twice on one object.
const IntrinsicMethodEntry kDateMethods[] = {
    {.name = "Constructor", .function = Code(AutoInitDate), .entryName = "AutoInitDate", .flags = 4},
    {.name = "Operator_Compare", .result = &types::kInteger, .params = kDateParam, .paramCount = 1,
     .function = Code(DateCompare), .entryName = "DateCompare", .flags = 4},
};

// A null setter leaves the property read-only; the index picks the field inside the shared getter
// and setter.
#define VEXA_FIELD(name, index, setter)                                                                  \
    {4, name, &types::kInteger, Code(dateFieldGetter), "dateFieldGetter", setter,                          \
     setter ? "dateFieldSetter" : nullptr, index, 0}
// Index 0 to 4 picks the locale format in dateStringGetter.
#define VEXA_TEXT(name, index) {4, name, &types::kString, Code(dateStringGetter), "dateStringGetter", nullptr, nullptr, index, 0}
const IntrinsicPropertyEntry kDateProperties[] = {
    VEXA_FIELD("Year", kYear, Code(dateFieldSetter)),
    VEXA_FIELD("Month", kMonth, Code(dateFieldSetter)),
    VEXA_FIELD("Day", kDay, Code(dateFieldSetter)),
    VEXA_FIELD("Hour", kHour, Code(dateFieldSetter)),
    VEXA_FIELD("Minute", kMinute, Code(dateFieldSetter)),
    VEXA_FIELD("Second", kSecond, Code(dateFieldSetter)),
    VEXA_FIELD("DayOfWeek", kDayOfWeek, nullptr),
    VEXA_FIELD("DayOfYear", kDayOfYear, nullptr),
    VEXA_FIELD("WeekOfYear", kWeekOfYear, nullptr),
    VEXA_TEXT("ShortDate", 0),
    VEXA_TEXT("LongDate", 1),
    VEXA_TEXT("AbbreviatedDate", 2),
    VEXA_TEXT("ShortTime", 3),
    VEXA_TEXT("LongTime", 4),
    {4, "TotalSeconds", &types::kDouble, Code(dateTotalSecondsGetter), "dateTotalSecondsGetter",
     Code(dateTotalSecondsSetter), "dateTotalSecondsSetter", 0, 0},
    {4, "SQLDate", &types::kString, Code(dateSQLDateGetter), "dateSQLDateGetter", Code(dateSQLDateSetter),
     "dateSQLDateSetter", 0, 0},
    {4, "SQLDateTime", &types::kString, Code(dateSQLDateTimeGetter), "dateSQLDateTimeGetter",
     Code(dateSQLDateTimeSetter), "dateSQLDateTimeSetter", 0, 0},
    {4, "GMTOffset", &types::kDouble, Code(dateGMTOffsetGetter), "dateGMTOffsetGetter", Code(dateGMTOffsetSetter),
     "dateGMTOffsetSetter", 0, 0},
};
#undef VEXA_FIELD
#undef VEXA_TEXT

const IntrinsicClassTables kDateTables = {
    .className = "Date",
    .super = nullptr,
    .objectSize = sizeof(DateObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(AutoInitDate), "AutoInitDate"},
    .finalizer = {Code(DateFinalizer), "DateFinalizer"},
    .methods = kDateMethods,
    .properties = kDateProperties,
    .keepDefinition = &gDateClass,
};
ObjectDefinition gDateDescriptor{&kDateTables};

// --- the record ----------------------------------------------------------------

double DefaultGMTOffset() {
    // Falls back to 0 hours when the platform cannot report a zone offset.
    double hours = 0;
    if (!platform::TimeZoneOffsetHours(hours)) return 0;
    return hours;
}

// dayOfWeek runs from 1 for Sunday to 7 for Saturday; for example 1970-01-01 gives 4 + 1 = 5.
// Clearing dirty marks the fields as already normal.
void SetFromCivil(DateRecord &r, const platform::CivilTime &t) {
    r.year = t.year;
    r.month = t.month;
    r.day = t.day;
    r.hour = t.hour;
    r.minute = t.minute;
    r.second = t.second;
    r.milliseconds = t.milliseconds;
    r.dayOfWeek = int32_t(DayOfWeekFromSunday(DaysFromCivil(t.year, t.month, t.day))) + 1;
    r.initialised = true;
    r.dirty = false;
}

// Fields from a count of milliseconds since 1970-01-01 00:00:00.
void SetFromMilliseconds(DateRecord &r, int64_t ms) {
    // FloorDiv puts negative counts on the day before: ms = -1 gives days = -1 and inDay =
    // 86,399,999, which is 23:59:59.999.
    int64_t days = FloorDiv(ms, kSecondsPerDay * 1000);
    // Counts outside the range become the first millisecond of kFirstDay or the last millisecond
    // of kLastDay.
    if (days < kFirstDay) {
        days = kFirstDay;
        ms = days * kSecondsPerDay * 1000;
    } else if (days > kLastDay) {
        days = kLastDay;
        ms = (days + 1) * kSecondsPerDay * 1000 - 1;
    }
    int64_t inDay = ms - days * kSecondsPerDay * 1000;
    int64_t year;
    int32_t month, day;
    CivilFromDays(days, year, month, day);
    // For example, inDay = 3,723,004 splits into hour 1, minute 2, second 3 and 4 milliseconds.
    platform::CivilTime t{int32_t(year), month, day, int32_t(inDay / 3600000), int32_t(inDay / 60000 % 60),
                          int32_t(inDay / 1000 % 60), int32_t(inDay % 1000)};
    SetFromCivil(r, t);
}

// Hour, minute and second are added without bounds, so minute 75 at 10:00 becomes 11:15 once the
// count is split back.
int64_t RecordMilliseconds(const DateRecord &r) {
    // Far beyond the fields' range either way; bounded so the count fits.
    int64_t year = std::clamp<int64_t>(r.year, -100000000, 100000000);
    int64_t month = std::clamp<int64_t>(r.month, -1200000000, 1200000000);
    int64_t days = DaysFromCivil(year, month, r.day);
    return ((days * 24 + r.hour) * 3600 + int64_t(r.minute) * 60 + r.second) * 1000 + r.milliseconds;
}

// A value-initialised record has initialised set to false, so its first use takes the local time
// instead of zeroed fields.
void EnsureInitialised(DateRecord &r) {
    if (!r.initialised) SetFromCivil(r, platform::LocalNow());
}

// Returns null for a nil object or one without a record; callers then return 0 or nil.
DateRecord *Ready(VexaObject *date) {
    if (!date) return nullptr;
    DateRecord *r = AsDate(date)->record;
    if (!r) return nullptr;
    EnsureInitialised(*r);
    DateRecordNormalise(*r);
    return r;
}

VexaString *Ascii(const char *text) { return StringCreate(text, uint32_t(std::strlen(text)), VEXA_ENC_ASCII); }

VexaString *SqlDate(const DateRecord &r) {
    char text[32];
    // Fields are zero-padded, so year 5, month 3, day 7 gives 0005-03-07.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", r.year, r.month, r.day);
    return Ascii(text);
}

// Reads exactly `count` unsigned decimal numbers of 1-9 digits, separated
// by the given separators ("--" for a date, "-- ::" with a time), and
// nothing else.
bool ReadNumbers(VexaString *text, const char *separators, int32_t *out, int count) {
    StringRef utf8(StringToUTF8(text));
    std::string s(StringBytes(utf8.get()), StringLength(utf8.get()));
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (at >= s.size() || s[at] != separators[i - 1]) return false;
            ++at;
        }
        size_t start = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        // At most nine digits keep strtol's result within int32, since 999,999,999 is below 2^31.
        if (at == start || at - start > 9) return false;
        out[i] = int32_t(std::strtol(s.c_str() + start, nullptr, 10));
    }
    // Any trailing text, including a space, makes the whole text refused.
    return at == s.size();
}

void RefuseFormat(const char *what) {
    std::string message = std::string("The text is not a ") + what;
    RaiseNamedException("UnsupportedFormatException", StringCreate(message.data(), uint32_t(message.size()),
                                                                   VEXA_ENC_ASCII));
}

// --- ParseDate ------------------------------------------------------------------

struct ParsedTokens {
    std::string numbers[3];
    int numberCount = 0;
    std::string monthName;  // first three letters, or empty
    int tokenCount = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Collects up to three tokens: runs of digits, and the first run of three or more letters, cut to
// its first three letters. Shorter words, later words and punctuation are skipped, so 12 March
// 2020 yields the numbers 12 and 2020 and the month name Mar.
ParsedTokens Tokenise(const std::string &s) {
    ParsedTokens t;
    size_t i = 0;
    while (i < s.size() && t.tokenCount < 3) {
        size_t start = i;
        if (IsDigit(s[i])) {
            while (i < s.size() && IsDigit(s[i])) ++i;
            t.numbers[t.numberCount++] = s.substr(start, i - start);
            ++t.tokenCount;
        } else if (IsLetter(s[i])) {
            while (i < s.size() && IsLetter(s[i])) ++i;
            if (i - start >= 3 && t.monthName.empty()) {
                t.monthName = s.substr(start, 3);
                ++t.tokenCount;
            }
        } else {
            ++i;
        }
    }
    return t;
}

// Changes ASCII letters only; other bytes pass through unchanged.
std::string Upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// Positions 0-2 of month, day and year in the short-date pattern; a
// letter missing from it takes the next free position.
void FieldOrder(const std::string &pattern, int &monthAt, int &dayAt, int &yearAt) {
    struct Item {
        char letter;
        size_t at;
        int *slot;
    } items[3] = {{'M', pattern.find('M'), &monthAt}, {'d', pattern.find('d'), &dayAt}, {'y', pattern.find('y'), &yearAt}};
    bool taken[3] = {};
    int rank = 0;
    // Present letters take positions by where they stand.
    for (int pass = 0; pass < 3; ++pass) {
        Item *next = nullptr;
        for (Item &it : items)
            if (it.at != std::string::npos && *it.slot < 0 && (!next || it.at < next->at)) next = &it;
        if (!next) break;
        *next->slot = rank;
        taken[rank++] = true;
    }
    for (Item &it : items) {
        if (*it.slot >= 0) continue;
        int free = 0;
        while (taken[free]) ++free;
        *it.slot = free;
        taken[free] = true;
    }
}

// One or two digits count within the current UTC century: in any year from 2000 to 2099, 7 reads
// as 2007. More than six digits gives 1,000,000, which IsValidCivilDate refuses.
int32_t ReadYear(const std::string &token) {
    long value = std::strtol(token.c_str(), nullptr, 10);
    if (token.size() <= 2) return int32_t(platform::UtcYear() / 100 * 100 + value);
    return token.size() > 6 ? 1000000 : int32_t(value);  // too long for any calendar date
}

}  // namespace

// --- calendar arithmetic -----------------------------------------------------------

int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Month and day carry: month 13 is January of the next year.
    year += FloorDiv(month - 1, 12);
    // Month 0 becomes December of the year before. The day is added as an offset, so day 0 is the
    // last day of the previous month.
    month = month - 1 - FloorDiv(month - 1, 12) * 12 + 1;
    // January and February count with the previous year, so the year runs from March and any leap
    // day falls at its end.
    year -= month <= 2;
    int64_t era = FloorDiv(year, 400);
    int64_t yoe = year - era * 400;
    // mp runs from 0 for March to 11 for February, and doy is the number of days from March 1 to
    // the first day of the month.
    int64_t mp = (month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The 719,468 offset makes 1970-01-01 day 0; 146,097 days make one 400-year era.
    return era * 146097 + doe - 719468 + (day - 1);
}

void CivilFromDays(int64_t days, int64_t &year, int32_t &month, int32_t &day) {
    days += 719468;
    int64_t era = FloorDiv(days, 146097);
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = int32_t(doy - (153 * mp + 2) / 5 + 1);
    month = int32_t(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2);
}

bool IsValidCivilDate(int64_t year, int64_t month, int64_t day) {
    // The range the system's calendar functions accept.
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1) return false;
    int64_t y;
    int32_t m, d;
    // The round trip rejects days past the end of the month: April 31 comes back as May 1 and
    // fails the comparison.
    CivilFromDays(DaysFromCivil(year, month, day), y, m, d);
    return y == year && m == month && d == day;
}

// Only a dirty record is reworked; the normalising flag stops a nested call while one is already
// under way.
void DateRecordNormalise(DateRecord &r) {
    if (!r.dirty || r.normalising) return;
    r.normalising = true;
    int64_t ms = RecordMilliseconds(r);
    SetFromMilliseconds(r, ms);
    r.normalising = false;
}

// Seconds since 1904-01-01 00:00:00, taken from the record's own fields; the GMT offset is not
// applied.
double DateRecordTotalSeconds(DateRecord &r) {
    EnsureInitialised(r);
    DateRecordNormalise(r);
    int64_t ms = RecordMilliseconds(r) - kEpochDays * kSecondsPerDay * 1000;
    // Integer division truncates toward zero, so -1,500 ms gives -1 + -0.5 = -1.5 seconds.
    return double(ms / 1000) + double(ms % 1000) / 1000.0;
}

void DateRecordSetTotalSeconds(DateRecord &r, double seconds) {
    // Whole file-time ticks, as the system counts, then whole milliseconds;
    // NaN counts as 0 and far counts stop at the ends of the fields' range.
    double ticks = seconds == seconds ? std::round(seconds * double(kTicksPerSecond)) : 0;
    // For 1.0005 seconds: 10,005,000 ticks, then 1,000.5 ms, floored to 1,000. The clamp lies
    // beyond the fields' range, which keeps the int64 sums in bounds before SetFromMilliseconds
    // clamps again.
    double ms = std::clamp(std::floor(ticks / double(kTicksPerSecond / 1000)), -1.5e15, 1.5e15);
    SetFromMilliseconds(r, int64_t(ms) + kEpochDays * kSecondsPerDay * 1000);
}

ObjectDefinition *DateDescriptor() { return BuildIntrinsicDescriptor(gDateDescriptor); }
ClassDefinition *DateClass() {
    if (!gDateClass) DateDescriptor();
    return gDateClass;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

void RegisterDateClass() { RegisterIntrinsicClass(DateDescriptor()); }

// Each call resets the fields to the local time; the GMT offset is set only when the record is
// first made.
void AutoInitDate(VexaObject *date) {
    if (!date) return;
    DateObject *d = AsDate(date);
    // Runs as initializer and again as constructor: one record.
    if (!d->record) {
        d->record = new (std::nothrow) DateRecord{};
        if (!d->record) {
            RaiseNamedException("NilObjectException");
            return;
        }
        d->record->gmtOffset = DefaultGMTOffset();
    }
    SetFromCivil(*d->record, platform::LocalNow());
}

void DateFinalizer(VexaObject *date) {
    if (!date) return;
    delete AsDate(date)->record;
    // The cleared pointer makes later property calls find no record and return early.
    AsDate(date)->record = nullptr;
}

int32_t dateFieldGetter(VexaObject *date, int32_t index) {
    DateRecord *r = Ready(date);
    if (!r) return 0;
    switch (index) {
    case kYear: return r->year;
    case kMonth: return r->month;
    case kDay: return r->day;
    case kHour: return r->hour;
    case kMinute: return r->minute;
    case kSecond: return r->second;
    case kDayOfWeek: return r->dayOfWeek;
    case kDayOfYear:
    // Weeks begin on Sunday, and week 1 holds January 1. If January 1 is a Thursday (w = 4),
    // January 4 (d = 3) falls in week (3 + 4) / 7 + 1 = 2.
    case kWeekOfYear: {
        int64_t jan1 = DaysFromCivil(r->year, 1, 1);
        int64_t d = DaysFromCivil(r->year, r->month, r->day) - jan1;
        int64_t w = DayOfWeekFromSunday(jan1);
        return int32_t(index == kDayOfYear ? d + 1 : (d + w) / 7 + 1);
    }
    default:
        FailedAssertion(kDateSource, 0, "0", "You are trying to get a field on a date that does not exist.");
        return 0;
    }
}

// Writes the field without checking its range and marks the record dirty; the carry happens at the
// next read, so setting Month to 13 and then reading Year gives the following year.
// EnsureInitialised runs first so that the other fields hold the local time rather than zero.
void dateFieldSetter(VexaObject *date, int32_t index, int32_t value) {
    if (!date || !AsDate(date)->record) return;
    DateRecord &r = *AsDate(date)->record;
    if (index < kYear || index > kSecond) {
        FailedAssertion(kDateSource, 0, "0", "Trying to set a non-existant long field on a date.");
        return;
    }
    EnsureInitialised(r);
    int32_t *fields[] = {&r.year, &r.month, &r.day, &r.hour, &r.minute, &r.second};
    *fields[index] = value;
    // Setting Second drops the milliseconds kept from the clock.
    if (index == kSecond) r.milliseconds = 0;
    r.dirty = true;
}

VexaString *dateStringGetter(VexaObject *date, int32_t index) {
    DateRecord *r = Ready(date);
    if (!r) return nullptr;
    platform::CivilTime t{r->year, r->month, r->day, r->hour, r->minute, r->second, r->milliseconds};
    std::string text;
    switch (index) {
    case 0: text = platform::FormatLocaleDate(t, platform::DateText::kShort); break;
    case 1: text = platform::FormatLocaleDate(t, platform::DateText::kLong); break;
    case 2: text = platform::FormatLocaleDate(t, platform::DateText::kAbbreviated); break;
    case 3: text = platform::FormatLocaleTime(t, false); break;
    case 4: text = platform::FormatLocaleTime(t, true); break;
    default:
        FailedAssertion(kDateSource, 0, "0", "You are trying to get a non-existant date string.");
        return nullptr;
    }
    // An empty result from the platform gives nil; otherwise the text is read in the system
    // encoding.
    return text.empty() ? nullptr : StringCreate(text.data(), uint32_t(text.size()), SystemEncoding());
}

double dateTotalSecondsGetter(VexaObject *date, uint32_t) {
    DateRecord *r = Ready(date);
    return r ? DateRecordTotalSeconds(*r) : 0;
}

void dateTotalSecondsSetter(VexaObject *date, uint32_t, double seconds) {
    if (!date || !AsDate(date)->record) return;
    DateRecordSetTotalSeconds(*AsDate(date)->record, seconds);
}

double dateGMTOffsetGetter(VexaObject *date, uint32_t) {
    DateRecord *r = Ready(date);
    return r ? r->gmtOffset : 0;
}

void dateGMTOffsetSetter(VexaObject *date, uint32_t, double hours) {
    DateRecord *r = Ready(date);
    // A NaN offset is ignored. Changing the offset from 1 to 3 moves the fields forward 2 hours.
    if (!r || !(hours == hours)) return;
    // The same instant, shown in the new zone.
    DateRecordSetTotalSeconds(*r, DateRecordTotalSeconds(*r) + (hours - r->gmtOffset) * 3600);
    r->gmtOffset = hours;
}

VexaString *dateSQLDateGetter(VexaObject *date, uint32_t) {
    DateRecord *r = Ready(date);
    return r ? SqlDate(*r) : nullptr;
}

VexaString *dateSQLDateTimeGetter(VexaObject *date, uint32_t) {
    DateRecord *r = Ready(date);
    if (!r) return nullptr;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", r->year, r->month, r->day, r->hour, r->minute,
                  r->second);
    return Ascii(text);
}

void dateSQLDateSetter(VexaObject *date, uint32_t, VexaString *text) {
    if (!date || !AsDate(date)->record) return;
    int32_t v[3];
    if (!ReadNumbers(text, "--", v, 3)) return RefuseFormat("date of the form YYYY-MM-DD");
    // Fields are set year, month, day, each only marked dirty and not checked, so 2021-02-30
    // carries to March 2 at the next read.
    for (int i = 0; i < 3; ++i) dateFieldSetter(date, kYear + i, v[i]);
}

void dateSQLDateTimeSetter(VexaObject *date, uint32_t, VexaString *text) {
    if (!date || !AsDate(date)->record) return;
    int32_t v[6];
    if (!ReadNumbers(text, "-- ::", v, 6)) return RefuseFormat("date and time of the form YYYY-MM-DD HH:MM:SS");
    for (int i = 0; i < 6; ++i) dateFieldSetter(date, kYear + i, v[i]);
}

// Nil sorts before any Date, and two nils are equal. Dates compare by TotalSeconds, which leaves
// the GMT offset out.
int32_t DateCompare(VexaObject *a, VexaObject *b) {
    if (!a) return b ? -1 : 0;
    if (!b) return 1;
    double x = dateTotalSecondsGetter(a, 0), y = dateTotalSecondsGetter(b, 0);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Returns 1 and stores a new Date in *date, releasing the one it held. Otherwise it returns 0 and
// leaves *date alone. With no out pointer, the new Date is released.
int32_t parseDate(VexaString *text, VexaObject **date) {
    StringRef utf8(StringToUTF8(text));
    ParsedTokens t = Tokenise(std::string(StringBytes(utf8.get()), StringLength(utf8.get())));
    // Three tokens are needed: either three numbers, or a month name and two numbers.
    if (t.tokenCount < 3) return 0;
    int monthAt = -1, dayAt = -1, yearAt = -1;
    FieldOrder(platform::LocaleShortDatePattern(), monthAt, dayAt, yearAt);
    int32_t year, month = 0, day;
    if (!t.monthName.empty()) {
        std::string wanted = Upper(t.monthName);
        for (int m = 1; m <= 12 && !month; ++m) {
            std::string name = Upper(platform::LocaleMonthName(m));
            if (name.size() >= 3 && name.compare(0, 3, wanted) == 0) month = m;
        }
        if (!month) return 0;  // a word that names no month
        // The two numbers are day and year in the pattern's order.
        bool dayFirst = dayAt < yearAt;
        day = int32_t(std::strtol(t.numbers[dayFirst ? 0 : 1].c_str(), nullptr, 10));
        year = ReadYear(t.numbers[dayFirst ? 1 : 0]);
        // A day of more than six digits is refused.
        if (t.numbers[dayFirst ? 0 : 1].size() > 6) return 0;
    } else {
        for (const std::string &n : t.numbers)
            if (n.size() > 9) return 0;
        // Positions come from FieldOrder, so the three numbers are read in the locale's order.
        month = int32_t(std::strtol(t.numbers[monthAt].c_str(), nullptr, 10));
        day = int32_t(std::strtol(t.numbers[dayAt].c_str(), nullptr, 10));
        year = ReadYear(t.numbers[yearAt]);
    }
    // Refuses years outside 1601 to 30827 and days past the end of the month.
    if (!IsValidCivilDate(year, month, day)) return 0;
    if (!gDateClass) DateDescriptor();
    VexaObject *made = RuntimeNewObject(gDateClass);
    // An object that could not be made, or one whose initializer made no record, is released and
    // the parse fails.
    if (!made || !AsDate(made)->record) {
        RuntimeUnlockObject(made);
        return 0;
    }
    // The time is set to midnight.
    SetFromCivil(*AsDate(made)->record, platform::CivilTime{year, month, day, 0, 0, 0, 0});
    if (date) {
        VexaObject *old = *date;
        *date = made;
        RuntimeUnlockObject(old);
    } else {
        RuntimeUnlockObject(made);
    }
    return 1;
}

}  // extern "C"
