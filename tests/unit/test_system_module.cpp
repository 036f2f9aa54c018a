// The System and Network modules: Log's source registration (in a registry
// key of the test's own, read back with reg.exe) and the entry it hands to
// the event log, the environment, and the members with fixed answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "object_test_support.h"
#include "strings/string_records.h"
#include "object/registry.h"
#include "system/system_module.h"

using namespace vexa;
using namespace vexa_test;

namespace {

// Checks the system module against the live registry and environment. The fixture points the
// event-log root at a scratch key under HKEY_CURRENT_USER that holds a model Userenv source, so
// Log's source registration can be read back with reg and deleted afterwards. Each Log call is
// checked through LastLogEntry, which holds the event type, identifier, UTF-16 text, source and
// delivery flag of the last entry. The other tests call the environment getter and setter, the
// function lookup, the members with fixed answers, the network interface list and the module
// registry directly.
const std::string kRoot = "HKEY_CURRENT_USER\\Software\\VexaTests\\EventLog";

// Runs reg through the shell with stderr merged into stdout and returns reg's exit status, or -1
// if the pipe cannot be opened. The pipe is read to its end even when output is null. When output
// is given, the text is appended with carriage returns dropped, so callers can compare against
// plain newlines.
int Reg(const std::string &arguments, std::string *output = nullptr) {
    FILE *pipe = _popen(("reg " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        if (output)
            for (size_t i = 0; i < n; ++i)
                if (buffer[i] != '\r') *output += buffer[i];
    return _pclose(pipe);
}

// Returns the value line of a reg query, starting at the value's name, or an empty string when the
// query fails. reg indents value lines with four spaces, so the text after the first such run up
// to its newline is kept. For example, "    TypesSupported    REG_DWORD    0x7\n" gives
// "TypesSupported    REG_DWORD    0x7".
std::string Query(const std::string &key, const std::string &name) {
    std::string out;
    if (Reg("query \"" + key + "\" /v " + name, &out) != 0) return "";
    size_t at = out.find("    ");
    return at == std::string::npos ? "" : out.substr(at + 4, out.find('\n', at) - at - 4);
}

// Widens each byte to one UTF-16 unit, so the result is only right for ASCII text such as the
// registry paths here.
std::u16string U(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

StringRef S(const std::string &text) { return StringRef(StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_UTF8)); }

// Copies a returned string by its byte length rather than up to a NUL, then lets the wrapper
// release it.
std::string Take(VexaString *owned) {
    StringRef s(owned);
    return std::string(StringBytes(s.get()), StringLength(s.get()));
}

// Log's registration pointed at kRoot, which holds a model "Userenv" source.
class SystemLog : public testing::Test {
protected:
    // Rebuilds the scratch root each time. The first delete may fail when the key is absent, so
    // its status is ignored. Both adds must succeed, so the model source exists before Log is
    // pointed at the root.
    void SetUp() override {
        Reg("delete \"" + kRoot + "\" /f");
        ASSERT_EQ(Reg("add \"" + kRoot + "\\Userenv\" /v EventMessageFile /t REG_EXPAND_SZ /d "
                      "\"C:\\windows\\system32\\userenv.dll\" /f"), 0);
        ASSERT_EQ(Reg("add \"" + kRoot + "\\Userenv\" /v TypesSupported /t REG_DWORD /d 7 /f"), 0);
        system::SetEventLogRoot(U(kRoot));
    }
    // The real root is restored before the scratch key is deleted, together with every source Log
    // copied below it.
    void TearDown() override {
        system::SetEventLogRoot(system::kEventLogRoot);
        Reg("delete \"" + kRoot + "\" /f");
    }
    static void Log(int32_t level, const std::string &msg) {
        StringRef m = S(msg);
        SystemLogger(getSystemObject(), level, m.get());
    }
};

// The message carries a two-byte UTF-8 é, which must reach the entry as the single unit U+00E9.
// Levels outside the table's named range, 999 and 1009, both read as Unknown Level and are logged
// with type 4.
TEST_F(SystemLog, LevelsPickTheEventTypeAndEveryEntryCarriesTheFixedIdentifier) {
    const struct {
        int32_t level;
        uint16_t eventType;
        const char *name;
    } cases[] = {
        {1000, 1, "Emergency"}, {1003, 1, "Error"},   {1004, 2, "Warning"},       {1005, 4, "Notice"},
        {1007, 4, "Debug"},     {1008, 0, "Success"}, {999, 4, "Unknown Level"}, {1009, 4, "Unknown Level"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        Log(c.level, "x \xC3\xA9");
        const system::LogEntry &e = system::LastLogEntry();
        EXPECT_EQ(e.eventType, c.eventType);
        EXPECT_STREQ(system::LogLevelOf(c.level).name, c.name);
        // The identifier is the same for every level.
        EXPECT_EQ(e.eventId, 0xC00003E8u);
        EXPECT_EQ(e.text, u"x \u00e9");
        EXPECT_TRUE(e.delivered);
    }
}

// The first Log creates a source key named after the test executable and copies both values from
// the model Userenv key. A value is then changed by hand, and the second Log must leave it as 1.
TEST_F(SystemLog, RegistersTheExecutableOnceByCopyingTheModelSource) {
    const std::string source = kRoot + "\\vexa_unit_tests";
    Log(1006, "first");
    EXPECT_EQ(system::LastLogEntry().source, u"vexa_unit_tests");
    EXPECT_EQ(Query(source, "EventMessageFile"),
              "EventMessageFile    REG_EXPAND_SZ    C:\\windows\\system32\\userenv.dll");
    EXPECT_EQ(Query(source, "TypesSupported"), "TypesSupported    REG_DWORD    0x7");
    // Registered now: a second call copies nothing over a changed value.
    ASSERT_EQ(Reg("add \"" + source + "\" /v TypesSupported /t REG_DWORD /d 1 /f"), 0);
    Log(1006, "second");
    EXPECT_EQ(system::LastLogEntry().source, u"vexa_unit_tests");
    EXPECT_EQ(Query(source, "TypesSupported"), "TypesSupported    REG_DWORD    0x1");
}

// Registration fails in two ways here, and in both the entry still goes out under Userenv. First
// the root is absent, and Log must not create it: reg query exits with 1. Then the root exists but
// has no model source to copy.
TEST_F(SystemLog, FallsBackToUserenvWhenTheSourceCannotBeRegistered) {
    // No root to register below, then a root without the model source.
    system::SetEventLogRoot(U(kRoot + "\\missing"));
    Log(1003, "x");
    EXPECT_EQ(system::LastLogEntry().source, u"Userenv");
    EXPECT_EQ(Reg("query \"" + kRoot + "\\missing\""), 1);
    ASSERT_EQ(Reg("delete \"" + kRoot + "\\Userenv\" /f"), 0);
    system::SetEventLogRoot(U(kRoot));
    Log(1003, "x");
    EXPECT_EQ(system::LastLogEntry().source, u"Userenv");
    EXPECT_TRUE(system::LastLogEntry().delivered);
}

// Drops the directory at either kind of slash and cuts only at the last dot of the file name. A
// dot in a directory name is ignored, and a name without a dot is kept whole.
TEST(SystemLogSource, TheExecutableNameUpToItsLastDot) {
    const struct {
        const char16_t *path, *source;
    } cases[] = {
        {u"C:\\tools\\MyTool.exe", u"MyTool"},
        {u"C:\\tools\\a.b.exe", u"a.b"},
        {u"C:\\dotted.dir\\plain", u"plain"},
        {u"Z:/unix/style.exe", u"style"},
    };
    for (const auto &c : cases) EXPECT_EQ(system::SourceNameFor(c.path), c.source);
}

// The first call sets a known last entry. The call with a null system object must leave that entry
// untouched.
TEST(SystemLogSource, NothingHappensWithoutTheSystemObject) {
    StringRef m = S("never");
    SystemLogger(getSystemObject(), 1006, m.get());
    StringRef other = S("dropped");
    SystemLogger(nullptr, 1004, other.get());
    EXPECT_EQ(system::LastLogEntry().text, u"never");
}

// A variable that was never set reads back as an empty string. A set value comes back byte for
// byte, including multi-byte UTF-8.
TEST(SystemEnvironment, MissingEmptySetLongAndNonAsciiValues) {
    VexaObject *sys = getSystemObject();
    // The long value does not fit the getter's usual buffer: it comes back whole.
    const std::string longValue(3000, 'v');
    const struct {
        const char *name;
        bool set;
        std::string value;
    } cases[] = {
        {"VEXA_TEST_MISSING", false, ""},
        {"VEXA_TEST_X", true, "1"},
        {"VEXA_TEST_LONG", true, longValue},
        {"VEXA_TEST_TEXT", true, "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StringRef n = S(c.name);
        if (c.set) {
            StringRef v = S(c.value);
            SystemSetEnvVariable(sys, n.get(), v.get());
        }
        EXPECT_EQ(Take(SystemGetEnvVariable(sys, n.get())), c.value);
    }
    // A null name gives a null result, not an empty string.
    EXPECT_EQ(SystemGetEnvVariable(sys, nullptr), nullptr);
}

// A library is found with or without the .dll suffix. An unknown routine, or an unknown library,
// gives 0.
TEST(SystemMembers, FunctionAvailabilityAndFixedAnswers) {
    VexaObject *sys = getSystemObject();
    const struct {
        const char *function, *library;
        int32_t available;
    } cases[] = {
        {"GetTickCount", "kernel32", 1},
        {"RegCreateKeyExW", "advapi32.dll", 1},
        {"NoSuchRoutine", "kernel32", 0},
        {"GetTickCount", "no_such_library", 0},
    };
    for (const auto &c : cases) {
        StringRef f = S(c.function), l = S(c.library);
        EXPECT_EQ(SystemIsFunctionAvailable(sys, f.get(), l.get()), c.available) << c.function;
    }
    // Starts at 5 so the test can see Gestalt overwrite it with 0.
    int32_t result = 5;
    StringRef selector = S("sysv");
    EXPECT_EQ(SystemGestalt(sys, selector.get(), &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(SystemPixel(sys, 1, 1), 0u);
    // The three pen answers are ORed, so the check holds only if each one is 0.
    EXPECT_EQ(SystemPenType(sys, 0) | SystemPenPressure(sys, 0) | SystemPenButtonPushed(sys, 0), 0);
}

// Every index below the reported count must give an adapter whose field 1 has three dots. Each
// adapter is unlocked after use. The index equal to the count must raise OutOfBoundsException,
// which is reported on stderr.
TEST(SystemMembers, NetworkInterfacesEndAtTheirCount) {
    VexaObject *sys = getSystemObject();
    int32_t count = SystemGetNetworkInterfaceCount(sys, 0);
    for (int32_t i = 0; i < count; ++i) {
        VexaObject *adapter = GetNetworkInterfaceObject(sys, i);
        ASSERT_NE(adapter, nullptr);
        std::string ip = Take(NetworkInterfaceFieldGetter(adapter, 1));
        EXPECT_EQ(std::count(ip.begin(), ip.end(), '.'), 3) << ip;
        RuntimeUnlockObject(adapter);
    }
    EXPECT_EQ(CapturedStderr([&] { RuntimeUnlockObject(GetNetworkInterfaceObject(sys, count)); }),
              "OutOfBoundsException raised\n");
}

TEST(SystemModules, RegisteredUnderTheirClassNames) {
    // Run first, so the intrinsic modules and the NetworkInterface and RegistryItem classes are
    // registered before they are looked up by name.
    RuntimeInitExternalClasses();
    for (const char *name : {"_SystemClass", "_NetworkClass"}) {
        StringRef n = S(name);
        EXPECT_NE(FindIntrinsicModule(n.get()), nullptr) << name;
    }
    EXPECT_NE(ClassNamed("NetworkInterface"), nullptr);
    EXPECT_NE(ClassNamed("RegistryItem"), nullptr);
}

}  // namespace
