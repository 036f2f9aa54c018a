/*
 * Reads the system clocks and the time zone, and formats dates and times in the user locale,
 * converting between CivilTime and SYSTEMTIME. Each formatter first passes its CivilTime through
 * ToSystemTime, which round-trips it through FILETIME so that the system refuses impossible dates
 * and fills in the weekday before GetDateFormatA or GetTimeFormatA sees it. Locale strings come
 * from LocaleItem in the ANSI code page, with the terminating zero counted by the API dropped.
 */
#include "platform/platform_time.h"

#include <windows.h>

namespace vexa::platform {

namespace {

CivilTime FromSystemTime(const SYSTEMTIME &st) {
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

bool ToSystemTime(const CivilTime &t, SYSTEMTIME &st) {
    // Only year, month and day are range-checked here; a date such as February 30 or an hour of 25
    // passes and is left to SystemTimeToFileTime to refuse.
    if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return false;
    st = {};
    st.wYear = WORD(t.year);
    st.wMonth = WORD(t.month);
    st.wDay = WORD(t.day);
    st.wHour = WORD(t.hour);
    st.wMinute = WORD(t.minute);
    st.wSecond = WORD(t.second);
    st.wMilliseconds = WORD(t.milliseconds);
    // The system fills in the day of the week and refuses impossible dates.
    FILETIME ft;
    return SystemTimeToFileTime(&st, &ft) && FileTimeToSystemTime(&ft, &st);
}

std::string LocaleItem(LCTYPE item) {
    char buffer[256];
    int count = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer, sizeof buffer);
    // count includes the terminating zero, so count - 1 characters are kept; 0 (failure) or 1
    // (empty item) gives an empty string.
    return count > 1 ? std::string(buffer, size_t(count - 1)) : std::string();
}

void ReplaceAll(std::string &text, const std::string &from, const std::string &to) {
    // The search resumes after the inserted text, so a replacement containing from is not scanned
    // again: replacing "dddd" with "ddd" in "dddd, MMMM" gives "ddd, MMMM" and resumes at index 3.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Windows' own typedef of the dynamic zone record differs between SDKs;
// only the biases and the return code are read.
using GetZoneInfo = DWORD(WINAPI *)(DYNAMIC_TIME_ZONE_INFORMATION *);

}  // namespace

CivilTime LocalNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return FromSystemTime(st);
}

int32_t UtcYear() {
    SYSTEMTIME st;
    GetSystemTime(&st);
    return st.wYear;
}

bool TimeZoneOffsetHours(double &hours) {
    // Looked up by name: older systems lack it.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto get = kernel ? reinterpret_cast<GetZoneInfo>(
                            reinterpret_cast<void *>(GetProcAddress(kernel, "GetDynamicTimeZoneInformation")))
                      : nullptr;
    if (!get) return false;
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    DWORD state = get(&zone);
    switch (state) {
    // Bias is the minutes added to local time to get UTC, so its negation is the offset east: a
    // Bias of -60 with a StandardBias of 0 gives +1 hour.
    case TIME_ZONE_ID_STANDARD: hours = -double(zone.Bias + zone.StandardBias) / 60; break;
    case TIME_ZONE_ID_DAYLIGHT: hours = -double(zone.Bias + zone.DaylightBias) / 60; break;
    case TIME_ZONE_ID_INVALID: return false;
    // TIME_ZONE_ID_UNKNOWN, a zone without daylight rules, uses the base bias alone.
    default: hours = -double(zone.Bias) / 60; break;
    }
    return true;
}

std::string FormatLocaleDate(const CivilTime &time, DateText kind) {
    SYSTEMTIME st;
    if (!ToSystemTime(time, st)) return {};
    char buffer[256];
    int count = 0;
    if (kind == DateText::kAbbreviated) {
        // The abbreviated form is built from the long pattern by shortening full day and month
        // names, so "dddd, MMMM d, yyyy" becomes "ddd, MMM d, yyyy".
        std::string pattern = LocaleItem(LOCALE_SLONGDATE);
        ReplaceAll(pattern, "dddd", "ddd");
        ReplaceAll(pattern, "MMMM", "MMM");
        count = GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, pattern.c_str(), buffer, sizeof buffer);
    } else {
        DWORD flags = kind == DateText::kShort ? DATE_SHORTDATE : DATE_LONGDATE;
        count = GetDateFormatA(LOCALE_USER_DEFAULT, flags, &st, nullptr, buffer, sizeof buffer);
    }
    return count > 1 ? std::string(buffer, size_t(count - 1)) : std::string();
}

std::string FormatLocaleTime(const CivilTime &time, bool withSeconds) {
    SYSTEMTIME st;
    if (!ToSystemTime(time, st)) return {};
    char buffer[256];
    int count = GetTimeFormatA(LOCALE_USER_DEFAULT, withSeconds ? 0 : TIME_NOSECONDS, &st, nullptr, buffer,
                               sizeof buffer);
    return count > 1 ? std::string(buffer, size_t(count - 1)) : std::string();
}

std::string LocaleShortDatePattern() { return LocaleItem(LOCALE_SSHORTDATE); }

std::string LocaleMonthName(int month) {
    if (month < 1 || month > 12) return {};
    // The month-name constants are consecutive, so month 3 reads LOCALE_SMONTHNAME1 + 2.
    return LocaleItem(LCTYPE(LOCALE_SMONTHNAME1 + month - 1));
}

}  // namespace vexa::platform
