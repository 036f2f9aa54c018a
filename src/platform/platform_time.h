// Local and UTC clock readings, the time zone's offset, and the user
// locale's date and time texts.  Calendar arithmetic itself is plain C++
// (data/date_calendar.h); only what needs the system is here.
#pragma once
#include <cstdint>
#include <string>

namespace vexa::platform {

// Broken-down time in the shape the system reports it.
struct CivilTime {
    int32_t year, month, day, hour, minute, second, milliseconds;
};

CivilTime LocalNow();
int32_t UtcYear();

// Hours east of UTC for the current rule of the time zone (standard or
// daylight time in effect).  False when the system does not offer the
// zone information.
bool TimeZoneOffsetHours(double &hours);

// Texts in the user default locale, in the ANSI code page.  `time` must
// be a valid calendar date (years 1601-30827); otherwise empty.
enum class DateText { kShort, kLong, kAbbreviated };
std::string FormatLocaleDate(const CivilTime &time, DateText kind);
std::string FormatLocaleTime(const CivilTime &time, bool withSeconds);

// Locale items in the ANSI code page: the short-date pattern ("M/d/yyyy")
// and the month names (1-12); empty when unreadable.
std::string LocaleShortDatePattern();
std::string LocaleMonthName(int month);

}  // namespace vexa::platform
