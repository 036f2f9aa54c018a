// The runtime error report and the language/script/charset tables.
#include <gtest/gtest.h>

#include <cstdio>

#include "process/report.h"
#include "process/state.h"
#include "unit_support.h"

using vexa_test::CapturedStdout;
using vexa_test::ExpectedReport;

namespace {

// The capture must see plain printf output, or every report check below
// would pass or fail for the wrong reason.
TEST(StdoutCapture, SeesPrintf) {
    // Plain printf output must be captured exactly, with nothing added.
    EXPECT_EQ(CapturedStdout([] { std::printf("probe %d\n", 7); }), "probe 7\n");
}

struct NamedError {
    int number;
    // Each row pairs an error number with the name RuntimeErrorName should give, or null when the
    // number should have none.
    const char *name;  // null: the number has no name
};

// Numbers 1 to 8 carry names. 0, 9, -1 and 1000 probe both sides of that range and a far value.
const NamedError kErrorNames[] = {
    {1, "Plugin TOC Load Failure"},
    {2, "Invalid Class Definition"},
    {3, "Unknown Class"},
    {4, "Failed Assertion"},
    {5, "Unable to Write to Handle"},
    {6, "CarbonLib 1.1 or Later Required"},
    {7, "Cannot Connect to Debugger"},
    {8, "Unhandled Exception"},
    {0, nullptr},
    {9, nullptr},
    {-1, nullptr},
    {1000, nullptr},
};

// Lets googletest name each parameter by its number instead of dumping its bytes.
void PrintTo(const NamedError &e, std::ostream *os) { *os << "error " << e.number; }

class ErrorReport : public testing::TestWithParam<NamedError> {};

TEST_P(ErrorReport, NameAndPrintedText) {
    const NamedError &e = GetParam();
    // A nameless number must give a null pointer, yet its printed report still carries an empty
    // name.
    if (e.name)
        EXPECT_STREQ(vexa::RuntimeErrorName(e.number), e.name);
    else
        EXPECT_EQ(vexa::RuntimeErrorName(e.number), nullptr);

    std::string out = CapturedStdout(
        [&] { vexa::RuntimeErrorReport(e.number, "Some/source", 123, "cond != 0", "more text"); });
    EXPECT_EQ(out, ExpectedReport(e.number, e.name ? e.name : "", "Some/source", 123, "cond != 0",
                                  "more text"));
}

// One test instance per row of kErrorNames.
INSTANTIATE_TEST_SUITE_P(AllNumbers, ErrorReport, testing::ValuesIn(kErrorNames));

// Written out in full once, so a shared mistake in the helper cannot hide
// a wrong layout.
TEST(ErrorReportText, LiteralLayout) {
    std::string out =
        CapturedStdout([] { vexa::RuntimeErrorReport(4, "Common/loaderX86", 647, "0", "Executable is corrupt!"); });
    EXPECT_EQ(out,
              "Runtime Error 4:Failed Assertion\n"
              "\n"
              "Please report what caused this error\n"
              "along with the information below.\n"
              "\n"
              "Common/loaderX86: 647\n"
              "Failure Condition: 0\n"
              "Executable is corrupt!\n"
              "\n");
}

TEST(ErrorReportText, NullConditionAndExtraPrintEmpty) {
    // Null condition and null extra text print as empty lines, and a negative line number is
    // printed as given.
    std::string out = CapturedStdout([] { vexa::RuntimeErrorReport(8, "Src", -5, nullptr, nullptr); });
    EXPECT_EQ(out, ExpectedReport(8, "Unhandled Exception", "Src", -5, "", ""));
}

TEST(ErrorReportText, FailedAssertionIsErrorFour) {
    // FailedAssertion reports error 4 with empty extra text.
    std::string out = CapturedStdout([] { vexa::FailedAssertion("A/b", 9, "x"); });
    EXPECT_EQ(out, ExpectedReport(4, "Failed Assertion", "A/b", 9, "x", ""));
}

struct LanguageCase {
    uint16_t langId;
    int32_t script;
};

void PrintTo(const LanguageCase &c, std::ostream *os) { *os << "language 0x" << std::hex << c.langId; }

class ScriptCode : public testing::TestWithParam<LanguageCase> {};

TEST_P(ScriptCode, ForLanguage) {
    EXPECT_EQ(vexa::ScriptCodeForLanguage(GetParam().langId), GetParam().script);
}

// Only the listed nonzero pairs map to a script other than 0; every other id, including 0x0000 and
// 0xFFFF, gives 0.
INSTANTIATE_TEST_SUITE_P(Languages, ScriptCode,
                         testing::Values(LanguageCase{0x0411, 13}, LanguageCase{0x0804, 20},
                                         LanguageCase{0x1004, 20}, LanguageCase{0x0404, 21},
                                         LanguageCase{0x0C04, 21}, LanguageCase{0x0409, 0},
                                         // neighbours and other CJK variants stay Roman
                                         LanguageCase{0x0011, 0}, LanguageCase{0x0004, 0},
                                         LanguageCase{0x1404, 0}, LanguageCase{0x0412, 0},
                                         LanguageCase{0x0000, 0}, LanguageCase{0xFFFF, 0}));

struct CharsetCase {
    int32_t script;
    int32_t charset;
};

void PrintTo(const CharsetCase &c, std::ostream *os) { *os << "script " << c.script; }

class Win32Charset : public testing::TestWithParam<CharsetCase> {};

TEST_P(Win32Charset, ForScript) {
    EXPECT_EQ(vexa::Win32CharsetForScript(GetParam().script), GetParam().charset);
}

// Only the nine listed scripts have their own charset; every other value, negative ones included,
// gives 1.
INSTANTIATE_TEST_SUITE_P(Scripts, Win32Charset,
                         testing::Values(CharsetCase{13, 128}, CharsetCase{21, 136}, CharsetCase{20, 134},
                                         CharsetCase{12, 177}, CharsetCase{14, 178}, CharsetCase{16, 161},
                                         CharsetCase{19, 162}, CharsetCase{24, 222}, CharsetCase{34, 204},
                                         // everything else is the default charset
                                         CharsetCase{0, 1}, CharsetCase{1, 1}, CharsetCase{15, 1},
                                         CharsetCase{128, 1}, CharsetCase{-1, 1}));

}  // namespace
