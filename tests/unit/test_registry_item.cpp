// RegistryItem against the real registry of the Wine prefix.  Keys live
// under HKEY_CURRENT_USER\Software\VexaTests\<case> and are removed
// afterwards; what the runtime wrote is read back with reg.exe, and what
// it reads was put there by reg.exe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include "object_test_support.h"
#include "strings/string_records.h"
#include "system/registry_item.h"
#include "values/variant_boxes.h"

using namespace vexa;
using namespace vexa_test;

namespace {

const std::string kTestRoot = "HKEY_CURRENT_USER\\Software\\VexaTests";

// exitCode stays -1 when the pipe could not be opened, so callers comparing it with 0 see that as
// a failure.
struct RegResult {
    int exitCode;
    std::string output;
};

// reg.exe with the arguments; its output with CR removed.
RegResult Reg(const std::string &arguments) {
    // The "2>&1" folds reg.exe's error text into the captured output, so it does not go straight
    // to the test process's stderr.
    std::string command = "reg " + arguments + " 2>&1";
    RegResult r{-1, ""};
    FILE *pipe = _popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[512];
    // Reads in 512-byte chunks until fread returns 0. Dropping every '\r' lets the output be
    // compared with the "\n"-only literals that ValueLine's callers expect.
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        for (size_t i = 0; i < n; ++i)
            if (buffer[i] != '\r') r.output += buffer[i];
    // _pclose gives the command's exit status. KeyExists and RegAdd treat 0 as success.
    r.exitCode = _pclose(pipe);
    return r;
}

// A query of a key succeeds only if the key is there, so the exit code alone answers the question.
bool KeyExists(const std::string &path) { return Reg("query \"" + path + "\"").exitCode == 0; }

// The "    name    TYPE    data" line reg.exe prints for a value; "" when absent.
std::string ValueLine(const std::string &key, const std::string &name) {
    // An empty name selects /ve, the unnamed value, so ValueLine(key, "") reads what DefaultValue
    // wrote.
    RegResult r = Reg("query \"" + key + "\" " + (name.empty() ? std::string("/ve") : "/v " + name));
    if (r.exitCode != 0) return "";
    // The value line is indented by four spaces, and the key path printed before it holds no such
    // run. The first four-space run therefore marks the value line.
    size_t at = r.output.find("    ");
    if (at == std::string::npos) return "";
    // Keeps the text after the indent up to the newline, e.g. "    int    REG_DWORD    0x7\n"
    // becomes "int    REG_DWORD    0x7".
    return r.output.substr(at + 4, r.output.find('\n', at) - at - 4);
}

// reg.exe prints text in the console code page and no REG_QWORD data
// under Wine: those values are read with the plain Win32 call instead.
std::vector<uint8_t> RawValue(const std::string &key, const std::string &name, DWORD &type) {
    // "HKEY_CURRENT_USER\Software\VexaTests\Write" becomes "Software\VexaTests\Write" and is
    // opened relative to HKEY_CURRENT_USER, so only keys under that root can be read here.
    std::string sub = key.substr(key.find('\\') + 1);
    // Widening one char at a time is only right for ASCII key and value names, which are all that
    // callers pass.
    std::wstring wkey(sub.begin(), sub.end()), wname(name.begin(), name.end());
    DWORD size = 0;
    type = 0;
    // The first call passes no buffer and only asks for the size. A nonzero status, such as a
    // missing value, returns an empty vector with type left at 0.
    if (RegGetValueW(HKEY_CURRENT_USER, wkey.c_str(), wname.c_str(), RRF_RT_ANY, &type, nullptr, &size) != 0)
        return {};
    std::vector<uint8_t> data(size);
    RegGetValueW(HKEY_CURRENT_USER, wkey.c_str(), wname.c_str(), RRF_RT_ANY, &type, data.data(), &size);
    // The size is cut to what the second call actually wrote.
    data.resize(size);
    return data;
}

void RegAdd(const std::string &key, const std::string &name, const std::string &type, const std::string &data) {
    // ASSERT inside a void helper returns only from the helper; the failure is still recorded
    // against the test. The data is quoted so that "hello there" stays one argument, and /f
    // overwrites without a prompt.
    ASSERT_EQ(Reg("add \"" + key + "\" /v " + name + " /t " + type + " /d \"" + data + "\" /f").exitCode, 0)
        << name;
}

// A test's own key below VexaTests: made empty at the start, gone at the end.
class TestKey {
public:
    explicit TestKey(const std::string &name) : path_(kTestRoot + "\\" + name) {
        // Clears any key left by an earlier run that ended early. Its failure when no such key
        // exists is ignored.
        Reg("delete \"" + path_ + "\" /f");
        // reg.exe gives a key it adds an empty unnamed value: removed, so
        // the key starts with no values at all.
        Reg("add \"" + path_ + "\" /f");
        Reg("delete \"" + path_ + "\" /ve /f");
    }
    // /f on the key deletes it together with every subkey the test made below it.
    ~TestKey() { Reg("delete \"" + path_ + "\" /f"); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Owns one reference to a runtime object and unlocks it at scope exit. Copying is deleted so the
// unlock happens once.
class Ref {
public:
    explicit Ref(VexaObject *owned = nullptr) : o_(owned) {}
    Ref(const Ref &) = delete;
    ~Ref() { RuntimeUnlockObject(o_); }
    operator VexaObject *() const { return o_; }

private:
    VexaObject *o_;
};

// Copies by length, so embedded NULs survive, and then lets StringRef release the string the
// caller handed over.
std::string Take(VexaString *owned) {
    StringRef s(owned);
    return std::string(StringBytes(s.get()), StringLength(s.get()));
}

// Builds a UTF-8 runtime string owned by the returned StringRef.
StringRef S(const std::string &text) { return StringRef(StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_UTF8)); }

// A new RegistryItem for the path; what the constructor raised in *raised.
VexaObject *Open(const std::string &path, int32_t create = 1, std::string *raised = nullptr) {
    // The object is created first and its path constructor is run under stderr capture, because
    // runtime exceptions show up there as "... raised" text. The item is returned even when the
    // constructor raised, and the caller owns it.
    VexaObject *item = RuntimeNewObject(ClassNamed("RegistryItem"));
    StringRef p = S(path);
    std::string seen = CapturedStderr([&] { RegistryItemPathCtor(item, p.get(), create); });
    if (raised) *raised = seen;
    return item;
}

// The variant as "kind:text" so one column of a table can say what it is.
std::string Describe(VexaObject *v) {
    if (!v) return "nil";
    // Only the type codes handled below get a label: 2 is read as Int32, 3 as a 64-bit box, 8 as
    // text and 9 as an object. Anything else is "other".
    switch (VarType(v, 9)) {
    case 2:
        return "integer:" + std::to_string(VariantToInt32(v));
    case 3:
        // Both box kinds print the unsigned bits; the kind only picks the label.
        return (BoxKindOf(v) == kBoxUInt64 ? "uint64:" : "int64:") + std::to_string(AsBox(v)->value.u64);
    case 8: {
        std::string s = Take(VariantToString(v));
        // NULs become '|' so that a REG_MULTI_SZ written as "a\0bc" reads as "string:a|bc".
        for (char &c : s)
            if (c == '\0') c = '|';
        return "string:" + s;
    }
    case 9: {
        // Only MemoryBlock objects are dumped; any other object collapses to "object".
        if (RuntimeObjectIsa(v, ClassNamed("MemoryBlock")) == 0) return "object";
        std::string hex;
        char b[3];
        // Two lower-case hex digits per byte, e.g. bytes 00 ff 10 give "00ff10".
        for (int32_t i = 0; i < memoryBlockGetSize(v); ++i) {
            std::snprintf(b, sizeof b, "%02x", unsigned(memoryGetByte(v, i)));
            hex += b;
        }
        return "memoryblock:" + hex;
    }
    default:
        return "other";
    }
}

std::string ValueOf(VexaObject *item, const std::string &name) {
    StringRef n = S(name);
    // Ref releases the variant the getter returns; an absent value arrives as null and Describe
    // shows "nil".
    Ref v(RegistryItemValueGetter(item, n.get()));
    return Describe(v);
}

TEST(RegistryItemOpen, CreatesRefusesAndMatchesRootsWithoutCase) {
    TestKey key("Open");
    RegAdd(key.path(), "marker", "REG_SZ", "here");
    const struct {
        std::string path;
        int32_t create;
        const char *raised;
        bool existsAfter;
    } cases[] = {
        {key.path() + "\\missing", 0, "RegistryAccessErrorException raised\n", false},
        {key.path() + "\\made", 1, "", true},
        {key.path() + "\\made\\deeper", 1, "", true},
        {key.path(), 0, "", true},
        {"hkey_current_user\\Software\\VexaTests\\Open", 0, "", true},
        {"HKEY_NOWHERE\\Software", 1, "RegistryAccessErrorException raised\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string raised;
        Ref item(Open(c.path, c.create, &raised));
        EXPECT_EQ(raised, c.raised);
        // The made-up root is never queried with reg.exe; only paths under a real root have their
        // existence checked.
        if (c.path.rfind("HKEY_NOWHERE", 0) != 0) EXPECT_EQ(KeyExists(c.path), c.existsAfter);
        // Path is compared only when nothing was raised, and it must echo the path as given, even
        // the lower-case root.
        if (!*c.raised) EXPECT_EQ(Take(RegistryItemPathGetter(item, 0)), c.path);
    }
    // The lower-case root reaches the key reg.exe wrote to.
    Ref lower(Open("hkey_current_user\\Software\\VexaTests\\Open", 0));
    EXPECT_EQ(ValueOf(lower, "marker"), "string:here");
}

TEST(RegistryItemValues, EveryKindReadsAsItsVariant) {
    TestKey key("Read");
    {
        StringRef n = S("VEXA_REG_TEST"), v = S("expanded");
        // Set through the runtime so that the REG_EXPAND_SZ read below expands it in this process:
        // "x%VEXA_REG_TEST%y" reads as "xexpandedy".
        SystemSetEnvVariable(getSystemObject(), n.get(), v.get());
    }
    const struct {
        const char *name, *type, *data;
        int32_t kind;
        std::string read;
    } cases[] = {
        {"text", "REG_SZ", "hello there", 0, "string:hello there"},
        {"expand", "REG_EXPAND_SZ", "x%VEXA_REG_TEST%y", 0, "string:xexpandedy"},
        {"dword", "REG_DWORD", "4294967295", 1, "integer:-1"},
        {"binary", "REG_BINARY", "00ff10", 2, "memoryblock:00ff10"},
        {"multi", "REG_MULTI_SZ", "a\\0bc", 3, "string:a|bc"},
        {"qword", "REG_QWORD", "0xFFFFFFFFFFFFFFFF", 5, "uint64:18446744073709551615"},
        {"bigendian", "REG_DWORD_BIG_ENDIAN", "1", -1, "nil"},
        {"none", "REG_NONE", "", -1, "nil"},
    };
    // All eight values are written before the item is opened.
    for (const auto &c : cases) RegAdd(key.path(), c.name, c.type, c.data);
    Ref item(Open(key.path(), 0));
    // KeyCount counts values. TestKey removed the unnamed value, so the count is exactly the
    // table's eight rows.
    ASSERT_EQ(RegistryItemKeyCountGetter(item, 0), int32_t(std::size(cases)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValueOf(item, c.name), c.read);
    }
    // By index: each name, its kind and its value agree with the table.
    for (int32_t i = 0; i < RegistryItemKeyCountGetter(item, 0); ++i) {
        std::string name = Take(RegistryItemNameGetter(item, i));
        SCOPED_TRACE(name);
        bool found = false;
        for (const auto &c : cases)
            if (name == c.name) {
                found = true;
                EXPECT_EQ(RegistryItemKeyTypeGetter(item, i), c.kind);
                Ref v(RegistryItemNumValueGetter(item, i));
                EXPECT_EQ(Describe(v), c.read);
            }
        EXPECT_TRUE(found);
    }
    // A value that is not there reads as nil.
    EXPECT_EQ(ValueOf(item, "absent"), "nil");
}

TEST(RegistryItemValues, EachVariantTypeIsWrittenAsItsRegistryType) {
    TestKey key("Write");
    Ref block(newMemoryBlock(3));
    // Three bytes that the "block" row expects reg.exe to show as DEAD01.
    memorySetByte(block, 0, 0xde);
    memorySetByte(block, 1, 0xad);
    memorySetByte(block, 2, 0x01);
    // UTF-8 text holding one two-byte character, used to check the conversion to the stored UTF-16
    // and back.
    StringRef text = S("w\xC3\xB6rd");
    const struct {
        const char *name;
        VexaObject *value;
        std::string line;  // reg.exe's "name    TYPE    data"; "" for not written
    } cases[] = {
        {"int", Int32ToVariant(7), "int    REG_DWORD    0x7"},
        {"true", BooleanToVariant(1), "true    REG_DWORD    0x1"},
        {"false", BooleanToVariant(0), "false    REG_DWORD    0x0"},
        {"color", ColorToVariant(0x00112233u), "color    REG_DWORD    0x112233"},
        {"int64", Int64ToVariant(0x100000002LL), "int64    REG_QWORD    (null)"},
        {"string", StringToVariant(text.get()), "string    REG_SZ    w\x94rd"},
        {"double", DoubleToVariant(2.5), "double    REG_SZ    2.5"},
        {"block", (RuntimeLockObject(block), static_cast<VexaObject *>(block)), "block    REG_BINARY    DEAD01"},
        {"single", SingleToVariant(1.5f), ""},
        {"currency", CurrencyToVariant(15000), ""},
        {"nil", nullptr, ""},
    };
    Ref item(Open(key.path()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StringRef n = S(c.name);
        // The setter must raise nothing for any row, including the single, currency and nil rows,
        // which write nothing.
        EXPECT_EQ(CapturedStderr([&] { RegistryItemValueSetter(item, n.get(), c.value); }), "");
        EXPECT_EQ(ValueLine(key.path(), c.name), c.line);
        // Gives up each row's variant once it has been written.
        RuntimeUnlockObject(c.value);
    }
    DWORD type = 0;
    // The 64-bit value is stored little-endian: 0x100000002 gives bytes 02 00 00 00 01 00 00 00.
    EXPECT_EQ(RawValue(key.path(), "int64", type), (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(type, DWORD(REG_QWORD));
    // Stored as UTF-16LE with a terminating NUL, so the two-byte UTF-8 character becomes the
    // single unit 0x00F6.
    EXPECT_EQ(RawValue(key.path(), "string", type), (std::vector<uint8_t>{'w', 0, 0xF6, 0, 'r', 0, 'd', 0, 0, 0}));
    EXPECT_EQ(type, DWORD(REG_SZ));
    // Reading it back converts to UTF-8 again, so the text makes the full round trip.
    EXPECT_EQ(ValueOf(item, "string"), "string:w\xC3\xB6rd");

    // The unnamed value, and a value replaced through its index.
    Ref v(Int32ToVariant(9));
    // DefaultValue writes the unnamed value, which reg.exe lists as "(Default)".
    RegistryItemDefaultValueSetter(item, 0, v);
    EXPECT_EQ(ValueLine(key.path(), ""), "(Default)    REG_DWORD    0x9");
    Ref dv(RegistryItemDefaultValueGetter(item, 0));
    EXPECT_EQ(Describe(dv), "integer:9");
    // The index of "int" is found by name, because enumeration order is not fixed, and the value
    // is then replaced through that index.
    for (int32_t i = 0; i < RegistryItemKeyCountGetter(item, 0); ++i)
        if (Take(RegistryItemNameGetter(item, i)) == "int") RegistryItemNumValueSetter(item, i, v);
    EXPECT_EQ(ValueLine(key.path(), "int"), "int    REG_DWORD    0x9");
}

TEST(RegistryItemFolders, ChildrenParentsCountsAndIndexes) {
    TestKey key("Folders");
    // Gives the key one empty subkey, one subkey holding a value and one value of its own.
    // FolderCount must therefore be 2 and KeyCount 1.
    Reg("add \"" + key.path() + "\\a\" /f");
    RegAdd(key.path() + "\\b", "inside", "REG_DWORD", "3");
    RegAdd(key.path(), "v", "REG_SZ", "x");
    Ref item(Open(key.path(), 0));
    EXPECT_EQ(RegistryItemFolderCountGetter(item, 0), 2);
    EXPECT_EQ(RegistryItemKeyCountGetter(item, 0), 1);

    StringRef b = S("b");
    Ref child(RegistryItemChild(item, b.get()));
    EXPECT_EQ(Take(RegistryItemPathGetter(child, 0)), key.path() + "\\b");
    EXPECT_EQ(ValueOf(child, "inside"), "integer:3");
    // The parent is the path with its last component removed.
    Ref parent(RegistryParentGetter(child, 0));
    EXPECT_EQ(Take(RegistryItemPathGetter(parent, 0)), key.path());
    Ref copy(RuntimeNewObject(ClassNamed("RegistryItem")));
    // The copy opens the same path, so it reads the same values as the child.
    RegistryItemCopyCtor(copy, child);
    EXPECT_EQ(ValueOf(copy, "inside"), "integer:3");

    std::vector<std::string> seen;
    for (int32_t i = 0; i < RegistryItemFolderCountGetter(item, 0); ++i) {
        Ref sub(RegistryItemItem(item, i));
        seen.push_back(Take(RegistryItemPathGetter(sub, 0)));
    }
    // Sorted because the order of subkeys by index is not assumed.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{key.path() + "\\a", key.path() + "\\b"}));

    StringRef made = S("new");
    Ref added(RegistryItemAddFolder(item, made.get()));
    EXPECT_TRUE(KeyExists(key.path() + "\\new"));

    // A missing child is an error and is not left behind; indexes end at the counts.
    StringRef missing = S("missing");
    // Unlike Open with create, Child on a missing name raises and leaves no key behind.
    EXPECT_EQ(CapturedStderr([&] { RuntimeUnlockObject(RegistryItemChild(item, missing.get())); }),
              "RegistryAccessErrorException raised\n");
    EXPECT_FALSE(KeyExists(key.path() + "\\missing"));
    // With two subkeys and one value the valid indexes are 0..1 for Item and 0 for the value
    // members, so 3, -1 and 1 each raise OutOfBounds, including the setter.
    const struct {
        const char *what;
        void (*action)(VexaObject *);
    } outOfRange[] = {
        {"Item(3)", [](VexaObject *o) { RuntimeUnlockObject(RegistryItemItem(o, 3)); }},
        {"Item(-1)", [](VexaObject *o) { RuntimeUnlockObject(RegistryItemItem(o, -1)); }},
        {"Name(1)", [](VexaObject *o) { RuntimeUnlockString(RegistryItemNameGetter(o, 1)); }},
        {"KeyType(1)", [](VexaObject *o) { RegistryItemKeyTypeGetter(o, 1); }},
        {"Value(1)", [](VexaObject *o) { RuntimeUnlockObject(RegistryItemNumValueGetter(o, 1)); }},
        {"Value(1) =", [](VexaObject *o) { RegistryItemNumValueSetter(o, 1, nullptr); }},
    };
    for (const auto &c : outOfRange)
        EXPECT_EQ(CapturedStderr([&] { c.action(item); }), "OutOfBoundsException raised\n") << c.what;
    // A root key has no parent, so Parent raises.
    Ref root(Open("HKEY_CURRENT_USER"));
    EXPECT_EQ(CapturedStderr([&] { RuntimeUnlockObject(RegistryParentGetter(root, 0)); }),
              "RegistryAccessErrorException raised\n");
}

TEST(RegistryItemDelete, ValueFirstThenTheWholeTreeAndNeverRaises) {
    TestKey key("Delete");
    RegAdd(key.path(), "both", "REG_SZ", "value");
    // Writing at "both\deeper" also creates "both", so the name "both" is a value and a subkey at
    // once.
    RegAdd(key.path() + "\\both\\deeper", "x", "REG_DWORD", "1");
    Ref item(Open(key.path(), 0));
    StringRef both = S("both"), none = S("nothing");
    // The first Delete removes only the value; the second removes the subkey with everything below
    // it; a name that is neither raises nothing.
    RegistryItemDelete(item, both.get());
    EXPECT_EQ(ValueLine(key.path(), "both"), "");
    EXPECT_TRUE(KeyExists(key.path() + "\\both\\deeper"));
    RegistryItemDelete(item, both.get());
    EXPECT_FALSE(KeyExists(key.path() + "\\both"));
    EXPECT_EQ(CapturedStderr([&] { RegistryItemDelete(item, none.get()); }), "");
}

TEST(RegistryItemNil, EveryMemberOfANullItemRaises) {
    StringRef n = S("x");
    const struct {
        const char *what;
        void (*action)(VexaString *);
    } cases[] = {
        {"AddFolder", [](VexaString *s) { RegistryItemAddFolder(nullptr, s); }},
        {"Delete", [](VexaString *s) { RegistryItemDelete(nullptr, s); }},
        {"Child", [](VexaString *s) { RegistryItemChild(nullptr, s); }},
        {"Item", [](VexaString *) { RegistryItemItem(nullptr, 0); }},
        {"Name", [](VexaString *) { RegistryItemNameGetter(nullptr, 0); }},
        {"KeyType", [](VexaString *) { RegistryItemKeyTypeGetter(nullptr, 0); }},
        {"Value", [](VexaString *s) { RegistryItemValueGetter(nullptr, s); }},
        {"Value =", [](VexaString *s) { RegistryItemValueSetter(nullptr, s, nullptr); }},
        {"DefaultValue", [](VexaString *) { RegistryItemDefaultValueGetter(nullptr, 0); }},
        {"Parent", [](VexaString *) { RegistryParentGetter(nullptr, 0); }},
        {"KeyCount", [](VexaString *) { RegistryItemKeyCountGetter(nullptr, 0); }},
        {"FolderCount", [](VexaString *) { RegistryItemFolderCountGetter(nullptr, 0); }},
        {"Path", [](VexaString *) { RegistryItemPathGetter(nullptr, 0); }},
    };
    // Every member given a null item must raise NilObjectException. Any value a member returns is
    // dropped.
    for (const auto &c : cases)
        EXPECT_EQ(CapturedStderr([&] { c.action(n.get()); }), "NilObjectException raised\n") << c.what;
}

}  // namespace
