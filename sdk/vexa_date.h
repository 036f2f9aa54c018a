/* vexa_date.h - the Date class and ParseDate.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 * A Date is a local date and time; TotalSeconds counts from 1904-01-01
 * 00:00:00 local time.  Every entry point accepts a Nil date (0, "" or
 * nothing). */
#ifndef VEXA_SDK_DATE_H
#define VEXA_SDK_DATE_H

/* Constructor and initializer: the current local date and time. */
void AutoInitDate(VexaObject *date);
void DateFinalizer(VexaObject *date);
/* index: 0 Year, 1 Month, 2 Day, 3 Hour, 4 Minute, 5 Second (settable),
 * 6 DayOfWeek (1 = Sunday), 7 DayOfYear, 8 WeekOfYear. */
int32_t dateFieldGetter(VexaObject *date, int32_t index);
void dateFieldSetter(VexaObject *date, int32_t index, int32_t value);
/* index: 0 ShortDate, 1 LongDate, 2 AbbreviatedDate, 3 ShortTime, 4 LongTime. */
VexaString *dateStringGetter(VexaObject *date, int32_t index);
/* Property accessors: the second argument is the property's parameter,
 * unused here. */
double dateTotalSecondsGetter(VexaObject *date, uint32_t unused);
void dateTotalSecondsSetter(VexaObject *date, uint32_t unused, double seconds);
double dateGMTOffsetGetter(VexaObject *date, uint32_t unused);
void dateGMTOffsetSetter(VexaObject *date, uint32_t unused, double hours);
/* "2008-05-07" and "2008-05-07 09:03:00"; a setter given any other shape
 * raises UnsupportedFormatException and leaves the date alone. */
VexaString *dateSQLDateGetter(VexaObject *date, uint32_t unused);
void dateSQLDateSetter(VexaObject *date, uint32_t unused, VexaString *text);
VexaString *dateSQLDateTimeGetter(VexaObject *date, uint32_t unused);
void dateSQLDateTimeSetter(VexaObject *date, uint32_t unused, VexaString *text);
/* -1, 0 or 1 by TotalSeconds; Nil sorts first. */
int32_t DateCompare(VexaObject *a, VexaObject *b);
/* ParseDate: on success *date is replaced by a new Date (the old
 * reference released) at 00:00:00 and the result is 1. */
int32_t parseDate(VexaString *text, VexaObject **date);
#endif
