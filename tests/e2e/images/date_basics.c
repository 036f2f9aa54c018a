/* Date in a compiled program: fields and their normalisation, total
 * seconds from 1904, day of week and year, SQL forms both ways (and the
 * refusal of a malformed one), comparison, ParseDate, a Date as a variant. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(dateName, "Date");
VEXA_STRING(sqlText, "1999-12-31 23:59:58");
/* badSqlText uses slashes where sqlText uses dashes; main expects setting it to raise. parseBad
   names February 30, a day that does not exist. */
VEXA_STRING(badSqlText, "1999/12/31");
VEXA_STRING(parseText, "5/7/2008 10:30");
VEXA_STRING(parseBad, "2/30/2008");

static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* Sets fields 0 through 5 in the order year, month, day, hour, minute, second; main later writes
   month 13 and day 0 through the same setter to show how the date normalises. */
static VexaObject *NewDate(int y, int mo, int d, int h, int mi, int s) {
    VexaObject *date = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(dateName)));
    dateFieldSetter(date, 0, y);
    dateFieldSetter(date, 1, mo);
    dateFieldSetter(date, 2, d);
    dateFieldSetter(date, 3, h);
    dateFieldSetter(date, 4, mi);
    dateFieldSetter(date, 5, s);
    return date;
}

/* Prints the SQL date-time text and fields 6, 7 and 8, which the format labels dow, doy and week;
   this code only reads those fields. */
static void Show(const char *label, VexaObject *date) {
    VexaString *s = dateSQLDateTimeGetter(date, 0);
    printf("%s: %s dow %d doy %d week %d\n", label, Text(s), dateFieldGetter(date, 6), dateFieldGetter(date, 7),
           dateFieldGetter(date, 8));
    RuntimeUnlockString(s);
}

/* target carries the date into SetBadSql, because VexaTryCall hands its routine only the void
   pointer, and main passes 0. */
static VexaObject *target;
static void SetBadSql(void *arg) {
    (void)arg;
    /* The malformed text is set inside VexaTryCall, so its exception reaches main's handler; the
       "unchanged" Show afterwards checks that the date kept its previous value. */
    dateSQLDateTimeSetter(target, 0, VEXA_STR(badSqlText));
}

/* After the SQL setter, a should hold 1999-12-31 23:59:58, one second before b, so the three
   compares cover before, after and equal. parseBad is passed the parsed object from the first
   parse, and "kept" shows whether a failed parse leaves it non-nil. */
VEXA_MAIN {
    VexaObject *a, *b, *parsed, *v, *e = 0;
    VexaString *s;
    int caught;

    RuntimeInitExternalClasses();
    a = NewDate(2008, 5, 7, 9, 3, 0);
    Show("set", a);
    printf("seconds: %.0f\n", dateTotalSecondsGetter(a, 0));
    dateFieldSetter(a, 1, 13);
    Show("month 13", a);
    dateFieldSetter(a, 2, 0);
    Show("day 0", a);

    dateTotalSecondsSetter(a, 0, 0);
    Show("zero", a);

    dateSQLDateTimeSetter(a, 0, VEXA_STR(sqlText));
    Show("sql", a);
    s = dateSQLDateGetter(a, 0);
    printf("sql date: %s\n", Text(s));
    RuntimeUnlockString(s);

    target = a;
    caught = VexaTryCall(SetBadSql, 0, &e);
    printf("bad sql: handler %d, %s\n", caught, e ? Text(RuntimeClassOf(e)->name) : "(none)");
    RuntimeUnlockObject(e);
    Show("unchanged", a);

    b = NewDate(1999, 12, 31, 23, 59, 59);
    printf("compare: %d %d %d\n", DateCompare(a, b), DateCompare(b, a), DateCompare(a, a));

    parsed = 0;
    printf("parse: %d\n", parseDate(VEXA_STR(parseText), &parsed));
    Show("parsed", parsed);
    printf("parse bad: %d, kept %s\n", parseDate(VEXA_STR(parseBad), &parsed), parsed ? "yes" : "no");

    v = ObjectToVariant(parsed);
    s = VariantToString(v);
    printf("variant: type %d, %s, %.0f\n", VarType(v, 0), Text(s), VariantToDouble(v));
    RuntimeUnlockString(s);

    RuntimeUnlockObject(v);
    RuntimeUnlockObject(parsed);
    RuntimeUnlockObject(b);
    RuntimeUnlockObject(a);
}
