// ParseDate and the Date SQL setters on date-like text.  ParseDate either
// answers 1 with a new valid date at midnight or 0 with the date left as
// it was; a setter either takes the text quietly or raises only
// UnsupportedFormatException and leaves the date alone, and what a getter
// gives a setter takes back unchanged.
#include <cstdio>
#include <cstring>
#include <string>

#include "data/date.h"
#include "fuzz_text.h"
#include "object/objects_api.h"
#include "process/state.h"

namespace fuzz {

namespace {

const char *const kPieces[] = {"1", "5", "7", "12", "13", "29", "30", "31", "00", "08", "99", "1999", "2008", "1600",
                               "9999", "10000", "99999999999", "-", "/", ".", ":", " ", ",", "May", "december",
                               "Dec", "Foo", "T", "-1", "+", "\xC3\xA9", "\xE5\xB9\xB4", "0x10", "\t", "2008-05-07",
                               "23:59:58", "24:00:00", "2009-13-01", " 09:03:00"};

std::string gRaised;

std::string Sql(VexaObject *d) {
    VexaString *s = dateSQLDateTimeGetter(d, 0);
    std::string t = BytesOf(s);
    RuntimeUnlockString(s);
    return t;
}

VexaObject *NewDate() {
    static VexaClassDefinition *cls = [] {
        RuntimeInitExternalClasses();
        VexaString *name = StringFromCString("Date");
        VexaClassDefinition *c = RuntimeLookupClass(name);
        RuntimeUnlockString(name);
        return c;
    }();
    VexaObject *d = RuntimeNewObject(cls);
    const int fields[] = {2001, 2, 3, 4, 5, 6};
    for (int i = 0; i < 6; ++i) dateFieldSetter(d, i, fields[i]);
    return d;
}

bool LooksLikeSqlDateTime(const std::string &t) {
    int y, mo, d, h, mi, s;
    char tail;
    // The year may lie past what the system's calendar takes (the fields
    // are kept as assigned); month, day and time must be in range.
    return std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6 && mo >= 1 &&
           mo <= 12 && d >= 1 && d <= 31 && h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60;
}

void Run(Rng &rng) {
    vexa::gUnhandledExceptionHook = [](VexaObject *e) {
        gRaised += e ? vexa::StringBytes(RuntimeClassOf(e)->name) : "(null)";
        gRaised += ";";
    };
    std::string text = Compose(rng, kPieces, 7);
    SetCurrentInput(text);
    vexa::StringRef s(AsEncoding(text, rng.OneIn(4) ? VEXA_ENC_UTF16 : VEXA_ENC_UTF8));
    VexaObject *date = NewDate();
    const std::string before = Sql(date);
    gRaised.clear();

    if (rng.OneIn(2)) {
        VexaObject *kept = date;
        int32_t ok = parseDate(s.get(), &date);
        FUZZ_CHECK(ok == 0 || ok == 1, "ParseDate answers 0 or 1");
        if (ok) {
            FUZZ_CHECK(date != nullptr && date != kept, "a parsed date is a new one");
            std::string t = Sql(date);
            FUZZ_CHECK(LooksLikeSqlDateTime(t) && t.ends_with(" 00:00:00"),
                       "a parsed date is valid, at midnight: " + t);
        } else {
            FUZZ_CHECK(date == kept && Sql(date) == before, "a refused text leaves the date alone");
        }
        FUZZ_CHECK(gRaised.empty(), "ParseDate raises nothing: " + gRaised);
    } else {
        bool withTime = rng.OneIn(2);
        (withTime ? dateSQLDateTimeSetter : dateSQLDateSetter)(date, 0, s.get());
        std::string after = Sql(date);
        if (gRaised.empty()) {
            FUZZ_CHECK(LooksLikeSqlDateTime(after), "a date set from SQL text reads as one: " + after);
            // What the getter gives, the setter takes back as it is.
            vexa::StringRef again(withTime ? dateSQLDateTimeGetter(date, 0) : dateSQLDateGetter(date, 0));
            (withTime ? dateSQLDateTimeSetter : dateSQLDateSetter)(date, 0, again.get());
            FUZZ_CHECK(gRaised.empty() && Sql(date) == after, "a getter's text sets the same date");
        } else {
            FUZZ_CHECK(gRaised == "UnsupportedFormatException;", "only UnsupportedFormatException: " + gRaised);
            FUZZ_CHECK(after == before, "a refused text leaves the date alone");
        }
    }
    RuntimeUnlockObject(date);
}

}  // namespace

const Target kDateTarget{"date", Run};

}  // namespace fuzz
