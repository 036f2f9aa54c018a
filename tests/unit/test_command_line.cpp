// The runtime splits the command line itself (shell32 would bring in the
// window modules at every start): it must agree with the shell's
// CommandLineToArgvW, the oracle, on every line here.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/platform_console.h"

namespace {

// Splits a line with the shell's CommandLineToArgvW, the oracle, and copies every argument out. It
// returns an empty vector if the call yields no array. The char16_t/wchar_t casts rely on wchar_t
// being 16-bit on Windows.
std::vector<std::u16string> ShellSplit(const std::u16string &line) {
    std::vector<std::u16string> out;
    int count = 0;
    LPWSTR *args = CommandLineToArgvW(reinterpret_cast<const wchar_t *>(line.c_str()), &count);
    if (!args) return out;
    for (int i = 0; i < count; ++i) out.emplace_back(reinterpret_cast<const char16_t *>(args[i]));
    // CommandLineToArgvW hands back one block that the caller frees with LocalFree, so the
    // arguments are copied into out before it is freed.
    LocalFree(args);
    return out;
}

// Turns a list into bracketed text such as "[prog][two words]" so a failed check reads clearly.
// Every unit at or above 128 prints as '?', so this text alone cannot tell two non-ASCII arguments
// apart.
std::string Show(const std::vector<std::u16string> &args) {
    std::string text;
    for (const std::u16string &a : args) {
        text += '[';
        for (char16_t c : a) text += c < 128 ? char(c) : '?';
        text += ']';
    }
    return text;
}

TEST(CommandLine, SplitsAsTheShellDoes) {
    const char16_t *lines[] = {
        u"prog",
        u"prog a b  c",
        u"prog\ta\t\tb ",
        u"\"C:\\Program Files\\app.exe\" one two",
        u"\"C:\\dir\\\" x",          // a backslash before the closing quote of the name stays
        u"C:\\a\\b.exe \"x\"",
        u"\"unclosed name",
        u"\"name\"glued next",
        u" leading space",
        u"prog \"two words\" three",
        u"prog \"\"",
        u"prog \"\" \"\"",
        u"prog a\"b c\"d",
        u"prog \\\"quoted\\\"",
        u"prog \\\\\"x y\"",
        u"prog \\\\\\\"x",
        u"prog a\\\\b c\\d\\",
        u"prog \"a\\\\\" b",
        u"prog \"a\"\"b\"",
        u"prog \"a\"\"\"b\"",
        u"prog a\"\"\"\"b",
        u"prog \"\"\"\"\"\" x",
        u"prog \"tab\tinside\"",
        u"prog \"unclosed  spaces",
        u"prog caf\u00e9 \u65e5\u672c \"\U0001F600 x\"",
        u"prog trailing\\",
    };
    for (const char16_t *line : lines) {
        std::u16string text(line);
        // The Show comparison gives a readable failure message. The exact comparison on the next
        // line catches differences that Show hides, such as one non-ASCII unit standing in for
        // another. The streamed text names the input line.
        EXPECT_EQ(Show(vexa::platform::SplitCommandLineText(line)), Show(ShellSplit(text))) << Show({text});
        EXPECT_EQ(vexa::platform::SplitCommandLineText(line), ShellSplit(text)) << Show({text});
    }
}

// Given an empty line, CommandLineToArgvW yields the running executable's full path, and the
// runtime's splitter must do the same.
TEST(CommandLine, EmptyLineGivesTheExecutable) {
    std::vector<std::u16string> args = vexa::platform::SplitCommandLineText(u"");
    ASSERT_EQ(args.size(), 1u);
    wchar_t path[MAX_PATH];
    // n counts the characters copied, without the terminator, so the expected string is built from
    // exactly n units.
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    EXPECT_EQ(args[0], std::u16string(reinterpret_cast<const char16_t *>(path), n));
}

}  // namespace
