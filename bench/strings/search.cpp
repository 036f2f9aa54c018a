// Searching, replacing and splitting 1 MB of text through the string
// functions, against the same work done with std::string_view::find.
#include <string>
#include <string_view>
#include <vector>

#include "../bench_support.h"
#include "values/arrays_support.h"
#include "strings/string_records.h"

namespace {

using vexa::StringRef;

// About 1 MB of words, commas and line ends; the needle sits at the end.
const std::string &Text() {
    // Function-local static: the text is built once, on first use, and shared by every section.
    static const std::string text = [] {
        const char *words[] = {"quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog", "and", "every"};
        std::string t;
        unsigned seed = 12345;
        // Words are added until the text reaches 1 << 20 = 1,048,576 bytes. None of the words
        // holds "needle", so the appended one is the only match.
        while (t.size() < (1u << 20)) {
            // A linear congruential step with a fixed seed gives the same text on every run.
            seed = seed * 1103515245u + 12345u;
            t += words[(seed >> 16) % 10];
            // A line end follows about one word in seven, whenever (seed >> 8) % 7 is 0.
            t += (seed >> 8) % 7 == 0 ? ",\n" : ",";
        }
        t += "needle";
        return t;
    }();
    return text;
}

StringRef Make(std::string_view s) {
    // The length is narrowed to uint32_t, and the text is created as UTF-8.
    return StringRef(vexa::StringCreate(s.data(), uint32_t(s.size()), VEXA_ENC_UTF8));
}

volatile int64_t gSink;

void Search() {
    StringRef text = Make(Text()), needle = Make("needle"), upper = Make("NEEDLE"), frequent = Make("eedle");
    std::string_view view(Text());
    // Each timing repeats the search 20 times, and every row compares equal round counts.
    const int rounds = 20;
    double base = bench::Seconds([&] {
        for (int i = 0; i < rounds; ++i) gSink = int64_t(view.find("needle"));
    });
    double b = bench::Seconds([&] {
        // Because the only match is at the end, each call scans the whole megabyte.
        for (int i = 0; i < rounds; ++i) gSink = StringInStrB(1, text.get(), needle.get());
    });
    bench::Row("InStrB, rare first byte (1 MB)", b, base, 1.5);

    // "eedle": its first byte is frequent, so candidates are checked often.
    double base3 = bench::Seconds([&] {
        // "eedle" starts with 'e', which appears in "the", "over" and "every". Candidates come up
        // constantly, and the sum keeps both results live.
        for (int i = 0; i < rounds; ++i) gSink = int64_t(view.find("eedle") + view.find("needle"));
    });
    double b3 = bench::Seconds([&] {
        for (int i = 0; i < rounds; ++i)
            gSink = StringInStrB(1, text.get(), frequent.get()) + StringInStrB(1, text.get(), needle.get());
    });
    bench::Row("InStrB, frequent first byte + rare (1 MB)", b3, base3, 1.5);

    double ci = bench::Seconds([&] {
        // This is a case-insensitive search for "NEEDLE". It is compared with the case-sensitive
        // find baseline.
        for (int i = 0; i < rounds; ++i) gSink = StringInStr(1, text.get(), upper.get());
    });
    bench::Row("InStr, no case, UTF-8 characters (1 MB)", ci, base, 0);
}

void ReplaceAll() {
    StringRef text = Make(Text()), fox = Make("fox"), cat = Make("cat");
    std::string_view view(Text());
    double base = bench::Seconds([&] {
        std::string out;
        size_t from = 0;
        // After each match, the search restarts 3 bytes on, the length of "fox", so matches never
        // overlap.
        for (size_t at; (at = view.find("fox", from)) != std::string_view::npos; from = at + 3) {
            out.append(view.substr(from, at - from));
            out += "cat";
        }
        // The text after the last match, or all of it when nothing matched, is appended.
        out.append(view.substr(from));
        gSink = int64_t(out.size());
    });
    double exact = bench::Seconds([&] {
        // The result is released when r leaves the lambda, so freeing it counts in the timing.
        StringRef r(StringReplaceAllB(text.get(), fox.get(), cat.get()));
        gSink = StringLen(r.get());
    });
    bench::Row("ReplaceAllB (1 MB)", exact, base, 1.5);
    double nocase = bench::Seconds([&] {
        StringRef r(StringReplaceAll(text.get(), fox.get(), cat.get()));
        gSink = StringLen(r.get());
    });
    bench::Row("ReplaceAll, no case (1 MB)", nocase, base, 0);
}

void Split() {
    StringRef text = Make(Text()), comma = Make(",");
    std::string_view view(Text());
    double base = bench::Seconds([&] {
        std::vector<std::string> fields;
        size_t from = 0;
        // Each comma closes one field.
        for (size_t at; (at = view.find(',', from)) != std::string_view::npos; from = at + 1)
            fields.emplace_back(view.substr(from, at - from));
        // The segment after the last comma is the final field, here ending in "needle".
        fields.emplace_back(view.substr(from));
        gSink = int64_t(fields.size());
    });
    double exact = bench::Seconds([&] {
        VexaObject *a = StringSplitB(text.get(), comma.get());
        // Reading the upper bound keeps the array's result live before it is released inside the
        // timing.
        gSink = vexa::StringArrayUpperBound(a);
        RuntimeUnlockObject(a);
    });
    // The words average 4 bytes, plus the comma and an occasional line end, so about 5.1 bytes per
    // field. 1 MB / 5.1 gives roughly 205,000 fields.
    bench::Row("SplitB into ~200,000 fields (1 MB)", exact, base, 1.5);
    double nocase = bench::Seconds([&] {
        VexaObject *a = StringSplit(text.get(), comma.get());
        gSink = vexa::StringArrayUpperBound(a);
        RuntimeUnlockObject(a);
    });
    bench::Row("Split, no case (1 MB)", nocase, base, 0);
}

// Each static Section adds its function to the shared run in main.
bench::Section s1("string search: InStr / InStrB", Search);
bench::Section s2("string replace: ReplaceAll", ReplaceAll);
bench::Section s3("string split: Split", Split);

}  // namespace
