// The built-in Date class: a local calendar date and time of day kept as
// broken-down fields with a GMT offset, counted in seconds since
// 1904-01-01 00:00:00, rendered in the locale's formats and in SQL form.
#pragma once
#include <cstdint>

#include "object/descriptor.h"

namespace vexa {

// The per-object record.  Fields assigned out of range stay as assigned
// (dirty) until the next read normalises them; they are kept in 32 bits so
// that any Integer assigned carries instead of wrapping.
struct DateRecord {
    double gmtOffset;
    bool initialised;
    bool dirty;
    bool normalising;
    int32_t day, month, year, hour, minute, second;
    int32_t dayOfWeek;  // 1 = Sunday ... 7 = Saturday
    int32_t milliseconds;
};

struct DateObject {
    VexaObject header;
    DateRecord *record;
};

inline DateObject *AsDate(VexaObject *o) { return reinterpret_cast<DateObject *>(o); }

ObjectDefinition *DateDescriptor();
ClassDefinition *DateClass();

// --- calendar arithmetic, independent of the system --------------------------
// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar (any
// month and day: they carry).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);
void CivilFromDays(int64_t days, int64_t &year, int32_t &month, int32_t &day);
bool IsValidCivilDate(int64_t year, int64_t month, int64_t day);

// Seconds since 1904-01-01 00:00:00 of the record's fields, and back.
double DateRecordTotalSeconds(DateRecord &r);
void DateRecordSetTotalSeconds(DateRecord &r, double seconds);
void DateRecordNormalise(DateRecord &r);

}  // namespace vexa

extern "C" void RegisterDateClass();
