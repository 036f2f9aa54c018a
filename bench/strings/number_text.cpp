// Number text: Str and Format of a Double, each making and dropping its
// string record, against snprintf into a stack buffer (the C++ library's,
// and the system C library's _snprintf).
#include <cstdio>
#include <cstring>
#include <vector>

#include "../bench_support.h"
#include "values/number_text.h"
#include "strings/string_records.h"



namespace {

using bench::Row;

// Each timing makes this many calls and cycles through the value list, so each of the 1000 values
// is used 200 times.
constexpr int kCalls = 200'000;

// Values across both of Str's forms: small, fixed, large and tiny.
std::vector<double> Values() {
    std::vector<double> values;
    // Starts at 1.23e-7 and grows by 4.7% per step, so after 1000 steps the magnitude is about
    // 1.23e-7 * e^(1000 * 0.0459), roughly 1e13.
    double v = 0.000000123;
    for (int i = 0; i < 1000; ++i) {
        // Odd indices keep the positive value and even ones take the negative, so the signs
        // alternate.
        values.push_back(i % 2 ? v : -v);
        v *= 1.047;
    }
    return values;
}

template <typename F>
double Over(const std::vector<double> &values, F &&call) {
    return bench::Seconds([&] {
        // size_t(i) % values.size() wraps the index, so call 1000 uses values[0] again.
        for (int i = 0; i < kCalls; ++i) call(values[size_t(i) % values.size()]);
    });
}

// The volatile sink makes each result a store that the timed loops cannot drop as unused.
volatile size_t gSink;

double RuntimeCall(const std::vector<double> &values, VexaString *(*make)(double, VexaString *),
                   VexaString *picture) {
    return Over(values, [&](double v) {
        // The picture is passed with every value; Str's lambda ignores it.
        VexaString *s = make(v, picture);
        gSink = gSink + vexa::StringLength(s);
        // Releasing each string inside the timed loop puts both making and dropping the record in
        // the figure.
        RuntimeUnlockString(s);
    });
}

double Printf(const std::vector<double> &values, const char *format) {
    return Over(values, [&](double v) {
        char buffer[64];
        // snprintf truncates at the 64-byte buffer but returns the full length the output would
        // have needed, and that count is what gets summed.
        gSink = gSink + size_t(std::snprintf(buffer, sizeof buffer, format, v));
    });
}

double SystemPrintf(const std::vector<double> &values, const char *format) {
    return Over(values, [&](double v) {
        char buffer[64];
        // This is the same loop as Printf, but it goes through the system C library's _snprintf.
        gSink = gSink + size_t(_snprintf(buffer, sizeof buffer, format, v));
    });
}

void StrRows() {
    std::vector<double> values = Values();
    // A captureless lambda converts to the plain function pointer that RuntimeCall expects.
    auto str = [](double v, VexaString *) { return StringStrDouble(v); };
    // The Str time is measured once and reported against both printf flavours.
    double runtime = RuntimeCall(values, str, nullptr);
    Row("StringStrDouble vs snprintf %.7g", runtime, Printf(values, "%.7g"), 2.0);
    Row("StringStrDouble vs _snprintf %.7g", runtime, SystemPrintf(values, "%.7g"), 2.0);
}

void FormatRows() {
    std::vector<double> values = Values();
    // Scaled values run from about 1.2e-4 up to about 1e16.
    for (double &v : values) v *= 1000;  // mostly in the grouping range
    struct {
        const char *label, *picture, *printf;
    } rows[] = {
        {"StringFormat \"0.00\" vs snprintf %.2f", "0.00", "%.2f"},
        {"StringFormat \"#,##0.00\" vs snprintf %.2f", "#,##0.00", "%.2f"},
        {"StringFormat \"-0.000E+0\" vs snprintf %.3e", "-0.000E+0", "%.3e"},
    };
    for (const auto &row : rows) {
        // The picture string is made outside the timed code, so only Format's own work is
        // measured.
        vexa::StringRef picture(vexa::StringCreate(row.picture, uint32_t(std::strlen(row.picture)), VEXA_ENC_ASCII));
        double runtime = RuntimeCall(values, &StringFormat, picture.get());
        Row(row.label, runtime, Printf(values, row.printf), 2.0);
    }
}

// Static Section objects register at startup, and main prints them in a single run.
bench::Section gStr("Str of a Double", &StrRows);
bench::Section gFormat("Format of a Double (the locale's separators read on every call that writes one)",
                       &FormatRows);

}  // namespace
