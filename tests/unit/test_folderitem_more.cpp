// FolderItem beyond paths and file actions: saved references, dates as Date
// objects, permissions, registered types and owners, shortcuts, special
// folders and the recycle bin.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "files/folderitem.h"
#include "object_test_support.h"
#include "platform/platform_shell.h"
#include "strings/string_records.h"
#include "unit_support.h"

using namespace vexa;
using namespace vexa_test;

namespace {

using Item = ObjectRef;

// Builds a runtime string from the UTF-8 bytes of s; the byte count is passed explicitly, so
// embedded zero bytes, as in saved references, survive.
VexaString *Text(const std::string &s) { return StringCreate(s.data(), uint32_t(s.size()), VEXA_ENC_UTF8); }

// With resolve true, shortcuts are followed to their targets; with false, the item at the path
// itself is returned (see ShortcutsResolveUnlessAskedForTrueItems).
VexaObject *Get(const std::string &path, bool resolve = true) {
    StringRef p(Text(path));
    return resolve ? RuntimeGetFolderItem(p.get(), 0) : RuntimeGetTrueFolderItem(p.get(), 0);
}

// Absolute path of an item as a std::string; for folders it ends in a backslash, which the tests
// rely on when they append child names.
std::string PathOf(VexaObject *o) { return Take(fileAbsolutePathGetter(o)); }
std::string NameOf(VexaObject *o) { return Take(fileNameGetter(o)); }

// Widens each char to one UTF-16 code unit, so only ASCII text converts as written.
std::u16string U(const char *s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }
// Narrows each UTF-16 unit to one char by truncation, which is only meaningful for ASCII results.
std::string A(const std::u16string &s) { return std::string(s.begin(), s.end()); }

// 'temp' -> 0x74656D70.
uint32_t FourCC(const char *c) {
    // The first character lands in the highest byte; the argument must have at least four
    // characters.
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// Lowers ASCII capitals only, by adding the 32 between 'A' and 'a'; other bytes pass through
// untouched.
std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

// --- saved references: the pure parts -------------------------------------------

TEST(FolderItemSavedReference, RelativePaths) {
    // Each case pairs a base folder with a target; a null relative means RelativePath must report
    // failure.
    const struct {
        const char *base, *target;
        const char *relative;  // null: none possible
    } cases[] = {
        {"C:\\a\\b", "C:\\a\\b\\c\\d.txt", "c\\d.txt"},
        {"C:\\a\\b", "C:\\a\\x", "..\\x"},
        {"C:\\a\\b\\c", "C:\\x\\y", "..\\..\\..\\x\\y"},
        {"C:\\a\\b", "C:\\a\\b", ""},
        {"c:\\A\\B", "C:\\a\\b\\File", "File"},
        {"C:", "C:\\x", "x"},
        {"\\\\srv\\share\\x", "\\\\SRV\\share\\y\\z", "..\\y\\z"},
        {"C:\\a", "D:\\a", nullptr},
        {"\\\\srv\\one\\x", "\\\\srv\\two\\x", nullptr},
        {"plain", "plain\\x", nullptr},
    };
    // Cases cover a descendant, siblings, several levels up, the same folder, case-insensitive
    // matching, a bare drive, UNC shares, and refusals across drives, across shares and for paths
    // without a root.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
        // Seeded with a non-empty value so that the equal-paths case really proves the output is
        // set to the empty string.
        std::u16string relative = u"?";
        // RelativePath's return value must be true exactly when the case expects a relative form.
        EXPECT_EQ(RelativePath(U(c.base), U(c.target), &relative), c.relative != nullptr);
        if (c.relative) {
            EXPECT_EQ(A(relative), c.relative);
            // And back again (the base's letter case kept).
            EXPECT_EQ(Lower(A(JoinRelative(U(c.base), relative))), Lower(c.target));
        }
    }
}

// JoinRelative resolves '.' and '..' segments against the base, clamping at the root: from C:\a,
// three '..' steps still give C:\x.
TEST(FolderItemSavedReference, JoiningRelativePaths) {
    const struct {
        const char *base, *relative, *joined;
    } cases[] = {
        {"C:\\a\\b", "..\\x", "C:\\a\\x"},
        {"C:\\a", "..\\..\\..\\x", "C:\\x"},  // never above the root
        {"C:\\a", "", "C:\\a"},
        {"C:\\a", ".\\b\\.\\c", "C:\\a\\b\\c"},
        {"C:\\a", "..", "C:"},
        {"\\\\srv\\share\\x", "..\\y", "\\\\srv\\share\\y"},
    };
    for (const auto &c : cases) EXPECT_EQ(A(JoinRelative(U(c.base), U(c.relative))), c.joined) << c.relative;
}

// Pins the exact byte form of a saved reference; going by the malformed cases below, it holds a
// four-byte marker, a version byte, a byte of flags naming the parts present, then each part as a
// byte count followed by its text.
TEST(FolderItemSavedReference, TheFormInBytes) {
    SavedReference ref;
    ref.hasRelative = ref.hasAbsolute = true;
    ref.relative = u"x";
    ref.absolute = u"C:\\\u00e9";
    // The length is passed explicitly because the bytes begin with a zero and contain more zeros,
    // which a C string would stop at.
    const std::string expected("\x00\xF1\xD1\x73\x01\x03"
                               "\x01\x00\x00\x00x"
                               "\x05\x00\x00\x00"
                               "C:\\\xC3\xA9",
                               20);
    // Encoding and decoding are tested in both directions against the same bytes, so the two stay
    // mirror images.
    EXPECT_EQ(EncodeSavedReference(ref), expected);

    SavedReference back;
    ASSERT_TRUE(DecodeSavedReference(expected, &back));
    EXPECT_TRUE(back.hasRelative && back.hasAbsolute);
    EXPECT_EQ(back.relative, u"x");
    EXPECT_EQ(back.absolute, u"C:\\\u00e9");

    SavedReference onlyAbsolute;
    onlyAbsolute.hasAbsolute = true;
    onlyAbsolute.absolute = u"D:\\y";
    // With only the absolute part, the flag byte differs from the both-parts form and no relative
    // part is written at all.
    EXPECT_EQ(EncodeSavedReference(onlyAbsolute), std::string("\x00\xF1\xD1\x73\x01\x02\x04\x00\x00\x00" "D:\\y", 14));
}

// Each case breaks one rule of the form, and the decoder must reject all of them rather than
// return a partial reference.
TEST(FolderItemSavedReference, MalformedTextsAreRefused) {
    // Built with an explicit length since it starts with a zero byte.
    const std::string marker("\x00\xF1\xD1\x73", 4);
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"marker only", marker},
        {"another marker", std::string("\x00\xF1\xD1\x74\x01\x02\x01\x00\x00\x00x", 11)},
        {"another version", marker + std::string("\x02\x02\x01\x00\x00\x00x", 7)},
        {"no part", marker + std::string("\x01\x00", 2)},
        {"unknown flag", marker + std::string("\x01\x06\x01\x00\x00\x00x", 7)},
        {"count past the end", marker + std::string("\x01\x02\x09\x00\x00\x00x", 7)},
        {"bytes after the parts", marker + std::string("\x01\x02\x01\x00\x00\x00xy", 8)},
        {"empty absolute part", marker + std::string("\x01\x02\x00\x00\x00\x00", 6)},
        {"zero byte in a path", marker + std::string("\x01\x02\x02\x00\x00\x00x\x00", 8)},
    };
    // A fresh SavedReference per case keeps one case's decoded fields from leaking into the next.
    for (const auto &c : cases) {
        SavedReference ref;
        EXPECT_FALSE(DecodeSavedReference(c.bytes, &ref)) << c.what;
    }
}

// --- in a temporary folder -------------------------------------------------------------

class FolderItemMore : public testing::Test {
protected:
    // Each test gets an empty scratch folder inside the folder the "temp" code names.
    void SetUp() override {
        Item temp(folderFindFolder(FourCC("temp")));
        ASSERT_FALSE(temp.IsNil());
        // The process id in the name keeps separate test processes from sharing one folder.
        root_ = Child(temp, ("vexa_fim_" + std::to_string(GetCurrentProcessId())).c_str());
        // Clears anything an earlier, interrupted run left behind before the folder is created
        // again.
        RemoveAll(PathOf(root_));
        FolderItemCreateAsFolder(root_);
        ASSERT_EQ(FolderItemGetLastError(root_), 0);
    }
    // Removes the scratch tree; root_ is a raw pointer, not an Item, so it is unlocked explicitly.
    void TearDown() override {
        RemoveAll(PathOf(root_));
        RuntimeUnlockObject(root_);
    }
    // Recursive delete: the folder gains a trailing backslash so names can be appended, children
    // go first, and the emptied folder is removed last.
    static void RemoveAll(std::string folder) {
        if (folder.empty() || folder.back() != '\\') folder += '\\';
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA((folder + "*").c_str(), &d);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string n = d.cFileName;
                if (n == "." || n == "..") continue;
                // Attributes are reset before deleting, because tests lock items and a read-only
                // file or folder would otherwise stay behind.
                SetFileAttributesA((folder + n).c_str(), FILE_ATTRIBUTE_NORMAL);
                // Subfolders recurse with their own trailing backslash; files are deleted
                // directly.
                if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveAll(folder + n + "\\");
                else
                    DeleteFileA((folder + n).c_str());
            } while (FindNextFileA(h, &d));
            FindClose(h);
        }
        RemoveDirectoryA(folder.c_str());
    }
    // Defaults to the true child, so shortcuts are not followed unless resolve is asked for.
    static VexaObject *Child(VexaObject *parent, const char *name, bool resolve = false) {
        StringRef s(StringFromCString(name));
        return resolve ? FolderChild(parent, s.get()) : FolderTrueChild(parent, s.get());
    }
    // Creates or overwrites a file with the given bytes and returns its unresolved item; callers
    // own the returned reference.
    static VexaObject *Write(VexaObject *parent, const char *name, const std::string &bytes = "data") {
        VexaObject *c = Child(parent, name);
        FILE *f = std::fopen(PathOf(c).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return c;
    }
    // Creates a subfolder through FolderItem itself rather than the Win32 API, so folder creation
    // is exercised as well.
    static VexaObject *Folder(VexaObject *parent, const char *name) {
        VexaObject *c = Child(parent, name);
        FolderItemCreateAsFolder(c);
        return c;
    }
    VexaObject *root_ = nullptr;
};

// --- saved references through the class ------------------------------------------------

TEST_F(FolderItemMore, SavedInfoFindsTheItemAgain) {
    // The same file is saved against several bases and each saved form must lead back to it.
    Item sub(Folder(root_, "sub"));
    Item file(Write(sub, "f.txt"));
    // A path on another drive, which need not exist, used only as a base that can have no relative
    // form.
    Item elsewhere(Get("Q:\\elsewhere"));
    const std::string marker("\x00\xF1\xD1\x73", 4);
    // Mode 0 asks for both parts, 1 for relative only, 2 for absolute only; when no relative form
    // is possible, the absolute part is written instead.
    const struct {
        const char *what;
        VexaObject *relativeTo;
        int32_t mode;
        const char *relative;  // null: no relative part
        bool absolute;
    } cases[] = {
        {"both", root_, 0, "sub\\f.txt", true},
        {"relative", root_, 1, "sub\\f.txt", false},
        {"absolute", root_, 2, nullptr, true},
        {"relative to the file's own folder", sub, 1, "f.txt", false},
        {"relative to nothing", nullptr, 1, nullptr, true},
        {"relative across drives", elsewhere, 1, nullptr, true},
    };
    // For the null-base case the saved info is resolved against root_, since only the absolute
    // part is present then.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every saved form, whatever the mode, starts with the same four-byte marker checked next.
        std::string info = Take(FolderItemGetSaveInfo(file, c.relativeTo, c.mode));
        EXPECT_EQ(info.substr(0, 4), marker);
        SavedReference ref;
        ASSERT_TRUE(DecodeSavedReference(info, &ref));
        EXPECT_EQ(ref.hasRelative, c.relative != nullptr);
        if (c.relative) EXPECT_EQ(A(ref.relative), c.relative);
        EXPECT_EQ(ref.hasAbsolute, c.absolute);
        if (c.absolute) EXPECT_EQ(A(ref.absolute), PathOf(file));

        StringRef text(Text(info));
        // A fresh item for the base is fetched by path, so resolution does not depend on the
        // object that produced the info.
        Item base(c.relativeTo ? Get(PathOf(c.relativeTo)) : Get(PathOf(root_)));
        Item again(FolderItemGetRelative(base, text.get()));
        ASSERT_FALSE(again.IsNil());
        EXPECT_EQ(PathOf(again), PathOf(file));
    }
}

// Renaming the folder holding the file separates the two parts: the relative one still finds the
// file and the absolute one names the old place.
TEST_F(FolderItemMore, SavedInfoFollowsAMovedFolderOrStaysWithTheOldPath) {
    Item tree(Folder(root_, "tree"));
    Item file(Write(tree, "f.txt"));
    // Both forms are taken before the rename, with the folder itself as base.
    std::string both = Take(FolderItemGetSaveInfo(file, tree, 0));
    std::string absolute = Take(FolderItemGetSaveInfo(file, tree, 2));
    std::string oldPath = PathOf(file);

    StringRef newName(StringFromCString("moved"));
    // Renaming tree to "moved" leaves the absolute paths in both saved forms pointing at a folder
    // that is gone.
    fileNameSetter(tree, 0, newName.get());
    ASSERT_EQ(FolderItemGetLastError(tree), 0);

    StringRef bothText(Text(both)), absoluteText(Text(absolute));
    // Since the absolute part no longer exists, the relative part joined to the renamed folder is
    // used.
    Item found(FolderItemGetRelative(tree, bothText.get()));
    // With no relative part to fall back on, the old absolute path comes back even though nothing
    // is there.
    Item stale(FolderItemGetRelative(tree, absoluteText.get()));
    EXPECT_EQ(PathOf(found), PathOf(tree) + "f.txt");
    EXPECT_TRUE(FolderItemExists(found));
    EXPECT_EQ(PathOf(stale), oldPath);
    EXPECT_FALSE(FolderItemExists(stale));

    // Neither part names an existing item: the relative one is kept.
    Item other(Folder(root_, "other"));
    // In "other" neither the relative nor the absolute part exists, and the relative one is
    // preferred.
    Item guessed(FolderItemGetRelative(other, bothText.get()));
    EXPECT_EQ(PathOf(guessed), PathOf(other) + "f.txt");
}

// The saved-info text is also accepted wherever a path is, by the lookup function and by the
// FolderItem path constructor.
TEST_F(FolderItemMore, SavedInfoAsAPath) {
    Item file(Write(root_, "f.txt"));
    std::string info = Take(FolderItemGetSaveInfo(file, nullptr, 0));
    StringRef text(Text(info));
    Item viaGet(RuntimeGetFolderItem(text.get(), 0));
    ASSERT_FALSE(viaGet.IsNil());
    EXPECT_EQ(PathOf(viaGet), PathOf(file));
    Item made(RuntimeNewObject(ClassNamed("FolderItem")));
    FolderItemPathCtor(made, text.get(), 0);
    EXPECT_EQ(PathOf(made), PathOf(file));

    // Broken references name nothing; the constructor says so.
    StringRef broken(Text(info.substr(0, info.size() - 1)));
    // Dropping the last byte makes a part's count run past the end, so decoding fails and the text
    // names no item.
    Item none(RuntimeGetFolderItem(broken.get(), 0));
    EXPECT_TRUE(none.IsNil());
    Item none2(FolderItemGetRelative(root_, broken.get()));
    EXPECT_TRUE(none2.IsNil());
    Item refused(RuntimeNewObject(ClassNamed("FolderItem")));
    // The constructor reports the refusal by raising, which is observed here as the text written
    // to standard error.
    EXPECT_EQ(CapturedStderr([&] { FolderItemPathCtor(refused, broken.get(), 0); }),
              "UnsupportedFormatException raised\n");
}

// --- dates ----------------------------------------------------------------------------------

VexaObject *NewDate(int year, int month, int day, int hour, int minute, int second) {
    // Fields are set in order: year, month, day, hour, minute, second, using setter indices 0 to
    // 5.
    VexaObject *d = RuntimeNewObject(ClassNamed("Date"));
    const int fields[] = {year, month, day, hour, minute, second};
    for (int i = 0; i < 6; ++i) dateFieldSetter(d, i, fields[i]);
    return d;
}

// Formats a Date as "YYYY-MM-DD hh:mm:ss", the form all the expected strings use.
std::string Sql(VexaObject *date) { return Take(dateSQLDateTimeGetter(date, 0)); }

// The file's time as the system keeps it (UTC), shown in local time.
std::string SystemLocalTime(const std::string &path, bool creation) {
    // Reads the file's times straight from the system, independently of FolderItem, to check what
    // was actually stored.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return "missing";
    SYSTEMTIME utc, local;
    FileTimeToSystemTime(creation ? &data.ftCreationTime : &data.ftLastWriteTime, &utc);
    // A null zone means the current time zone, so this compares with the local-time fields the
    // Date carries.
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute, local.wSecond);
    return text;
}

// Setting a modification date must reach the file system and reading it back must give a new Date
// object with the same time.
TEST_F(FolderItemMore, DatesAreDateObjectsBothWays) {
    Item file(Write(root_, "dated.txt"));
    Item folder(Folder(root_, "dated"));
    // "carried fields" shows overflow is normalised: day 30 of February 2004, a leap year with 29
    // days, becomes March 1.
    const struct {
        const char *what;
        VexaObject *item;
        int fields[6];
        const char *sql;
    } cases[] = {
        {"file", file, {2001, 2, 3, 4, 5, 6}, "2001-02-03 04:05:06"},
        {"folder", folder, {2010, 7, 1, 12, 0, 0}, "2010-07-01 12:00:00"},
        {"carried fields", file, {2004, 2, 30, 0, 0, 0}, "2004-03-01 00:00:00"},
        {"the day the count starts", file, {1904, 1, 1, 0, 0, 0}, "1904-01-01 00:00:00"},
        {"a leap day", file, {2024, 2, 29, 23, 59, 59}, "2024-02-29 23:59:59"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Item date(NewDate(c.fields[0], c.fields[1], c.fields[2], c.fields[3], c.fields[4], c.fields[5]));
        // The Date is passed as the value argument; the 0 in the middle is the setter's index
        // parameter.
        folderSetModified(c.item, 0, date);
        EXPECT_EQ(FolderItemGetLastError(c.item), 0);
        Item back(folderGetModified(c.item));
        ASSERT_FALSE(back.IsNil());
        VexaString *className = RuntimeClassOf(back)->name;  // borrowed
        EXPECT_EQ(std::string(StringBytes(className), StringLength(className)), "Date");
        EXPECT_EQ(Sql(back), c.sql);
        // Compared with the system's own record, so the value cannot just be cached in the object.
        EXPECT_EQ(SystemLocalTime(PathOf(c.item), false), c.sql);
        EXPECT_NE(back, date);  // a new Date each time
    }

    // The creation date is what the system reports; setting it succeeds
    // (a file system without settable creation times keeps its own).
    Item created(NewDate(1999, 12, 31, 23, 59, 58));
    // Done after the loop, whose last case left the modification date at the leap-day value
    // checked below.
    folderSetCreation(file, 0, created);
    EXPECT_EQ(FolderItemGetLastError(file), 0);
    Item creation(folderGetCreation(file));
    ASSERT_FALSE(creation.IsNil());
    // Compared with whatever the system reports, because some file systems ignore the creation
    // time set.
    EXPECT_EQ(Sql(creation), SystemLocalTime(PathOf(file), true));
    // Setting the creation date leaves the modification date alone.
    Item modified(folderGetModified(file));
    EXPECT_EQ(Sql(modified), "2024-02-29 23:59:59");
}

// Missing items give no date and error 101, a date the file system cannot keep gives 87, and a
// null date is accepted with no change.
TEST_F(FolderItemMore, DatesOfMissingItemsAndUnkeepableDates) {
    Item missing(Child(root_, "missing"));
    Item none(folderGetCreation(missing));
    EXPECT_TRUE(none.IsNil());
    // The getter records its failure on the item, so a nil result can be told apart from success.
    EXPECT_EQ(FolderItemGetLastError(missing), 101);
    Item date(NewDate(2001, 1, 1, 0, 0, 0));
    folderSetModified(missing, 0, date);
    EXPECT_EQ(FolderItemGetLastError(missing), 101);

    Item file(Write(root_, "f.txt"));
    Item kept(NewDate(2002, 5, 6, 7, 8, 9));
    folderSetModified(file, 0, kept);
    Item ancient(NewDate(1500, 1, 1, 0, 0, 0));
    // A year this early cannot be stored, so the earlier 2002 date must remain on the file.
    folderSetModified(file, 0, ancient);
    EXPECT_EQ(FolderItemGetLastError(file), 87);
    // A null Date clears the error and leaves the file's date untouched, as the final check shows.
    folderSetModified(file, 0, nullptr);
    EXPECT_EQ(FolderItemGetLastError(file), 0);
    Item now(folderGetModified(file));
    EXPECT_EQ(Sql(now), "2002-05-06 07:08:09");
}

// --- permissions, type, owner ------------------------------------------------------------------

TEST_F(FolderItemMore, PermissionsFollowTheReadOnlyAttributeAndTheKind) {
    // Files are 0666 unless their extension marks them as runnable, folders 0777, and locked items
    // 0444; a missing item gives 0 and error 101.
    Item text(Write(root_, "a.txt"));
    Item program(Write(root_, "run.EXE"));
    Item script(Write(root_, "go.cmd"));
    Item folder(Folder(root_, "sub"));
    Item locked(Write(root_, "locked.txt"));
    // The index argument is 0 and the value 1 locks the file.
    FolderItemLockedSetter(locked, 0, 1);
    Item missing(Child(root_, "missing"));
    const struct {
        const char *what;
        VexaObject *item;
        int32_t permissions, error;
    } cases[] = {
        {"text", text, 0666, 0},       {"program", program, 0777, 0}, {"script", script, 0777, 0},
        {"folder", folder, 0777, 0},   {"locked", locked, 0444, 0},   {"missing", missing, 0, 101},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FolderItemPermissionsGetter(c.item), c.permissions) << c.what;
        EXPECT_EQ(FolderItemGetLastError(c.item), c.error) << c.what;
    }

    const struct {
        int32_t set;
        bool locked;
    } writes[] = {{0444, true}, {0644, false}, {0200, false}, {0077, true}, {0666, false}};
    // Writing permissions only toggles the lock, and the expected results follow the owner's write
    // bit: 0444 and 0077 lack it and lock, 0644, 0200 and 0666 have it and unlock.
    for (const auto &w : writes) {
        FolderItemPermissionsSetter(text, 0, w.set);
        EXPECT_EQ(FolderItemLockedGetter(text) != 0, w.locked) << std::oct << w.set;
    }
    FolderItemPermissionsSetter(missing, 0, 0644);
    EXPECT_EQ(FolderItemGetLastError(missing), 101);
}

// A file type registered for the user only, removed afterwards.
class RegisteredType {
public:
    // Creates three keys under the current user's classes: an extension mapped to a type, that
    // type's description, and a second extension whose type has no description.
    RegisteredType() {
        Set(L"Software\\Classes\\.vexatest", L"VexaTest.Document");
        Set(L"Software\\Classes\\VexaTest.Document", L"Vexa test document");
        Set(L"Software\\Classes\\.vexabare", L"VexaTest.Bare");  // a type without a description
    }
    // Deletes the keys again; they have no subkeys, so a plain key delete is enough.
    ~RegisteredType() {
        for (const wchar_t *k : {L"Software\\Classes\\.vexatest", L"Software\\Classes\\VexaTest.Document",
                                 L"Software\\Classes\\.vexabare"})
            RegDeleteKeyW(HKEY_CURRENT_USER, k);
    }

private:
    // Writes value as the key's default value; if the key cannot be created nothing is written and
    // the test will see no description.
    static void Set(const wchar_t *key, const wchar_t *value) {
        HKEY h;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != 0) return;
        // The byte size includes the terminating zero character, as REG_SZ data expects.
        RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value),
                       DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
    }
};

// The type is the registered description of the extension, matched regardless of letter case.
TEST_F(FolderItemMore, TypeIsTheRegisteredDescription) {
    RegisteredType registered;
    Item doc(Write(root_, "report.VEXATEST"));
    Item bare(Write(root_, "x.vexabare"));
    Item unknown(Write(root_, "x.nosuchextension"));
    Item noExtension(Write(root_, "README"));
    Item folder(Folder(root_, "looks.vexatest"));
    Item missing(Child(root_, "missing.vexatest"));
    // A type without a description, an unknown extension, no extension and a folder all give an
    // empty string; a missing file still gets its type from its name alone.
    const struct {
        VexaObject *item;
        const char *type;
    } cases[] = {
        {doc, "Vexa test document"}, {bare, ""},   {unknown, ""},
        {noExtension, ""},           {folder, ""}, {missing, "Vexa test document"},
    };
    for (const auto &c : cases) EXPECT_EQ(Take(FolderItemTypeGetter(c.item)), c.type) << NameOf(c.item);
}

// Owner and group come back as non-empty account names; a missing item gives an empty name and
// error 101.
TEST_F(FolderItemMore, OwnerAndGroupAreAccountNames) {
    Item file(Write(root_, "owned.txt"));
    std::string owner = Take(FolderItemOwnerGetter(file));
    EXPECT_EQ(FolderItemGetLastError(file), 0);
    EXPECT_FALSE(owner.empty());
    std::string group = Take(FolderItemGroupGetter(file));
    EXPECT_EQ(FolderItemGetLastError(file), 0);
    EXPECT_FALSE(group.empty());

    Item missing(Child(root_, "missing"));
    EXPECT_EQ(Take(FolderItemOwnerGetter(missing)), "");
    EXPECT_EQ(FolderItemGetLastError(missing), 101);
    // An account name that should not exist; both setters must fail with the same error.
    StringRef nobody(StringFromCString("no such account 7c1e"));
    FolderItemOwnerSetter(file, 0, nobody.get());
    EXPECT_EQ(FolderItemGetLastError(file), 1332);  // no mapping to an account
    FolderItemGroupSetter(file, 0, nobody.get());
    EXPECT_EQ(FolderItemGetLastError(file), 1332);
}

// --- readable, writeable, make executable ------------------------------------------------------

TEST_F(FolderItemMore, ReadableAndWriteableAskWhetherTheItemOpensNow) {
    // Readable and writeable are answered by whether the item can be opened now, not by its
    // attributes alone.
    Item free(Write(root_, "free.txt"));
    Item held(Write(root_, "held.txt"));
    Item locked(Write(root_, "locked.txt"));
    FolderItemLockedSetter(locked, 0, 1);
    Item folder(Folder(root_, "sub"));
    Item lockedFolder(Folder(root_, "lockedsub"));
    FolderItemLockedSetter(lockedFolder, 0, 1);
    Item missing(Child(root_, "missing"));
    // Opening with share mode 0 denies every other opener, so held.txt can be neither read nor
    // written until the handle is closed.
    HANDLE h = CreateFileA(PathOf(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const struct {
        const char *what;
        VexaObject *item;
        bool readable, writeable;
    } cases[] = {
        {"free", free, true, true},       {"held without sharing", held, false, false},
        {"locked", locked, true, false},  {"folder", folder, true, true},
        {"locked folder", lockedFolder, true, true}, {"missing", missing, false, false},
    };
    // A locked file reads but does not write; a locked folder still counts as both, and a missing
    // item as neither.
    for (const auto &c : cases) {
        EXPECT_EQ(FolderItemIsReadable(c.item) != 0, c.readable) << c.what;
        EXPECT_EQ(FolderItemIsWriteable(c.item) != 0, c.writeable) << c.what;
    }
    // Once the handle is closed, the same item must report both again, showing the answer is not
    // cached.
    CloseHandle(h);
    EXPECT_TRUE(FolderItemIsReadable(held));
    EXPECT_TRUE(FolderItemIsWriteable(held));
    // Unlocks the folder so the scratch tree is left in its usual state.
    FolderItemLockedSetter(lockedFolder, 0, 0);
}

// On Windows there is nothing to make executable, so only the item's existence is checked.
TEST_F(FolderItemMore, MakeExecutableOnlyChecksTheItem) {
    Item file(Write(root_, "tool.sh"));
    Item missing(Child(root_, "missing"));
    // The error is seeded with -1 so the following success must actively reset it to 0.
    FolderItemSetLastError(file, 0, -1);
    FolderItemMakeFileExecutable(file);
    EXPECT_EQ(FolderItemGetLastError(file), 0);
    FolderItemMakeFileExecutable(missing);
    EXPECT_EQ(FolderItemGetLastError(missing), 101);
}

// --- shortcuts -------------------------------------------------------------------------------------

// A shell link at `link` to `target`, made through the shell.
bool MakeShortcut(const std::string &link, const std::string &target) {
    // COM is initialised for this call and released only when initialisation succeeded, which
    // keeps the calls balanced when the thread was already initialised.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkA *shellLink = nullptr;
    IPersistFile *file = nullptr;
    // Each step runs only if the previous one succeeded, and ok records whether all of them did.
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                         reinterpret_cast<void **>(&shellLink))) &&
              SUCCEEDED(shellLink->SetPath(target.c_str())) &&
              SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)));
    if (ok) {
        // Widens byte by byte, so the link path must be ASCII.
        std::wstring wide(link.begin(), link.end());
        ok = SUCCEEDED(file->Save(wide.c_str(), TRUE));
    }
    if (file) file->Release();
    if (shellLink) shellLink->Release();
    // Interfaces are released before COM is uninitialised, in the reverse order of creation.
    if (SUCCEEDED(init)) CoUninitialize();
    return ok;
}

// Plain lookups follow shell links, while the True forms return the .lnk files themselves; an
// unreadable link resolves to itself.
TEST_F(FolderItemMore, ShortcutsResolveUnlessAskedForTrueItems) {
    Item target(Write(root_, "target.txt", "12345"));
    Item targetFolder(Folder(root_, "targets"));
    Item inFolder(Write(targetFolder, "deep.txt"));
    ASSERT_TRUE(MakeShortcut(PathOf(root_) + "file.lnk", PathOf(target)));
    ASSERT_TRUE(MakeShortcut(PathOf(root_) + "folder.lnk", PathOf(targetFolder)));
    Item broken(Write(root_, "broken.lnk", "not a shell link"));

    // A folder target resolves with a trailing backslash, as folder paths always do here.
    const struct {
        const char *name;
        const char *resolved;  // relative to the scratch folder
    } cases[] = {
        {"file.lnk", "target.txt"},
        {"folder.lnk", "targets\\"},
        {"broken.lnk", "broken.lnk"},  // unreadable: the item itself
        {"target.txt", "target.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = PathOf(root_) + c.name;
        Item viaGet(Get(path));
        Item trueGet(Get(path, false));
        // The child lookups must agree with the path lookups in both the resolving and the true
        // form.
        Item viaChild(Child(root_, c.name, true));
        Item trueChild(Child(root_, c.name, false));
        EXPECT_EQ(PathOf(viaGet), PathOf(root_) + c.resolved);
        EXPECT_EQ(PathOf(viaChild), PathOf(root_) + c.resolved);
        EXPECT_EQ(PathOf(trueGet), path);
        EXPECT_EQ(PathOf(trueChild), path);
        // Only the true item of a .lnk file counts as an alias; a plain file is not one.
        EXPECT_EQ(FolderItemAlias(trueGet) != 0, std::string(c.name).find(".lnk") != std::string::npos);
    }

    // Items by index: the plain form resolves, the True form does not.
    for (int32_t i = 1; i <= fileCountGetter(root_); ++i) {
        // Indices run from 1 to the count; entries are matched by the true item's name because
        // listing order is not assumed.
        Item plain(FolderItemItem(root_, i));
        Item as(FolderItemTrueItem(root_, i));
        if (NameOf(as) == "file.lnk") EXPECT_EQ(NameOf(plain), "target.txt");
        if (NameOf(as) == "folder.lnk") EXPECT_TRUE(FolderItemDirectory(plain));
        if (NameOf(as) == "target.txt") EXPECT_EQ(NameOf(plain), "target.txt");
    }

    // The link stays readable when its target has gone.
    FolderItemDelete(target);
    // The link's stored target path is still returned even though nothing exists there.
    Item dangling(Get(PathOf(root_) + "file.lnk"));
    EXPECT_EQ(PathOf(dangling), PathOf(root_) + "target.txt");
    EXPECT_FALSE(FolderItemExists(dangling));
}

// --- special folders and the recycle bin -----------------------------------------------------------

TEST(FolderItemSpecialFolders, CodesNameExistingFolders) {
    // Each of these codes must name an existing folder whose path ends in a backslash.
    const char *const codes[] = {"desk", "temp", "vtmp", "docs", "pref", "asup", "cach", "sdat",
                                 "apps", "font", "macs", "extn", "root", "curd", "amnu"};
    for (const char *code : codes) {
        uint32_t packed = FourCC(code);
        Item f(folderFindFolder(packed));
        ASSERT_FALSE(f.IsNil()) << code;
        EXPECT_TRUE(FolderItemExists(f)) << code << " " << PathOf(f);
        EXPECT_TRUE(FolderItemDirectory(f)) << code << " " << PathOf(f);
        EXPECT_EQ(PathOf(f).back(), '\\') << code;
    }
    // An unknown code gives nil rather than some default folder.
    Item unknown(folderFindFolder(FourCC("zzzz")));
    EXPECT_TRUE(unknown.IsNil());

    // The current folder and Windows' drive, as the system says.
    char cwd[MAX_PATH], windows[MAX_PATH];
    // The expected values are taken from the system directly, with a trailing backslash added for
    // the current folder.
    GetCurrentDirectoryA(MAX_PATH, cwd);
    GetWindowsDirectoryA(windows, MAX_PATH);
    Item current(folderFindFolder(FourCC("curd")));
    Item drive(folderFindFolder(FourCC("root")));
    std::string want = cwd;
    if (want.back() != '\\') want += '\\';
    EXPECT_EQ(PathOf(current), want);
    // The drive code must equal the first two characters of the Windows folder, such as "C:", plus
    // a backslash.
    EXPECT_EQ(PathOf(drive), std::string(windows, 2) + "\\");
}

// Both codes reach the same shell folder, which lists nothing through FolderItem and refuses file
// actions with error 50.
TEST(FolderItemSpecialFolders, TheRecycleBinIsAListFolderOfTheShell) {
    for (const char *code : {"trsh", "empt"}) {
        SCOPED_TRACE(code);
        Item bin(folderFindFolder(FourCC(code)));
        ASSERT_FALSE(bin.IsNil());
        EXPECT_TRUE(FolderItemExists(bin));
        EXPECT_TRUE(FolderItemDirectory(bin));
        // The bin has no file system path, so its path is the shell's namespace form, shown in
        // capitals.
        EXPECT_EQ(PathOf(bin), "::{645FF040-5081-101B-9F08-08002B30309D}");
        EXPECT_FALSE(NameOf(bin).empty());
        // The bin is treated as empty: its count is 0, and item 1 and any named child are nil.
        EXPECT_EQ(fileCountGetter(bin), 0);
        Item first(FolderItemItem(bin, 1));
        EXPECT_TRUE(first.IsNil());
        StringRef name(StringFromCString("x"));
        Item child(FolderChild(bin, name.get()));
        EXPECT_TRUE(child.IsNil());
        Item parent(folderParentGetter(bin));
        EXPECT_TRUE(parent.IsNil());

        // What a file can do and the bin cannot: "not supported".
        const struct {
            // Captureless lambdas convert to plain function pointers, so wrappers and direct
            // functions share one table.
            const char *what;
            void (*act)(VexaObject *);
        } refused[] = {
            {"delete", FolderItemDelete},
            {"create", FolderItemCreateAsFolder},
            {"lock", [](VexaObject *b) { FolderItemLockedSetter(b, 0, 1); }},
            {"date", [](VexaObject *b) { RuntimeUnlockObject(folderGetModified(b)); }},
            {"copy", [](VexaObject *b) {
                 Item somewhere(Get("C:\\"));
                 FolderItemCopyFileTo(b, somewhere);
             }},
            {"open as a file", [](VexaObject *b) { RuntimeUnlockObject(FolderItemOpenAsBinaryFile(b, 0)); }},
            {"create a file", [](VexaObject *b) { RuntimeUnlockObject(FolderItemCreateTextFile(b)); }},
        };
        // Error 50 must come back for every action; the error is cleared first so a code left by
        // the previous action cannot pass the check.
        for (const auto &r : refused) {
            FolderItemSetLastError(bin, 0, 0);
            r.act(bin);
            EXPECT_EQ(FolderItemGetLastError(bin), 50) << r.what;
        }
    }
    // Its path names it again, in any letter case, and a saved reference too.
    Item byPath(Get("::{645ff040-5081-101b-9f08-08002b30309d}"));
    // The lowercase form is accepted and the path comes back in the capitalised form.
    EXPECT_EQ(PathOf(byPath), "::{645FF040-5081-101B-9F08-08002B30309D}");
    // A saved reference to the bin round-trips through the path lookup like a reference to a file.
    std::string info = Take(FolderItemGetSaveInfo(byPath, nullptr, 0));
    StringRef text(Text(info));
    Item again(RuntimeGetFolderItem(text.get(), 0));
    EXPECT_EQ(PathOf(again), "::{645FF040-5081-101B-9F08-08002B30309D}");
    EXPECT_EQ(fileCountGetter(again), 0);
}

// Moving an item to the bin succeeds for files and for folders with contents; afterwards the item
// no longer exists at its old path.
TEST_F(FolderItemMore, MovingToTheRecycleBinTakesTheItemAway) {
    Item bin(folderFindFolder(FourCC("trsh")));
    Item file(Write(root_, "binned.txt"));
    Item folder(Folder(root_, "binned"));
    Item inner(Write(folder, "inner.txt"));
    Item missing(Child(root_, "missing"));
    const struct {
        const char *what;
        VexaObject *item;
        int32_t error;
    } cases[] = {
        {"file", file, 0},
        {"folder with contents", folder, 0},
        {"missing", missing, 101},
    };
    for (const auto &c : cases) {
        // The error is seeded with -1 so the move must set it, to 0 on success or 101 for the
        // missing item.
        FolderItemSetLastError(c.item, 0, -1);
        FolderItemMoveFileTo(c.item, bin);
        EXPECT_EQ(FolderItemGetLastError(c.item), c.error) << c.what;
        EXPECT_FALSE(FolderItemExists(c.item)) << c.what;
    }
    // Copying into the bin is not what the shell offers.
    Item other(Write(root_, "kept.txt"));
    // Copying into the bin is refused with 50, and the source must still be in place.
    FolderItemCopyFileTo(other, bin);
    EXPECT_EQ(FolderItemGetLastError(other), 50);
    EXPECT_TRUE(FolderItemExists(other));
}

// --- Explorer ---------------------------------------------------------------------------------------

TEST(FolderItemReveal, ExplorerSelectsTheItemInItsFolder) {
    // The Explorer parameters select the item, with the path quoted so spaces survive.
    EXPECT_EQ(A(platform::RevealParameters(u"C:\\a b\\c.txt")), "/select, \"C:\\a b\\c.txt\"");
    // A missing item opens no window.
    Item missing(Get("C:\\vexa no such folder\\x.txt"));
    // The item is checked before anything is started, so a missing one only records error 101.
    FolderItemReveal(missing);
    EXPECT_EQ(FolderItemGetLastError(missing), 101);
}

}  // namespace

// The application's ExecutableFile: the program that runs, reached from the
// application floor through the export table.
TEST(FolderItemExecutable, ExecutableFileIsTheRunningProgram) {
    // Both arguments are empty; the getter needs neither an object nor an index to find the
    // running program.
    Item exe(AppFolderItemGetter(nullptr, 0));
    ASSERT_FALSE(exe.IsNil());
    EXPECT_TRUE(FolderItemExists(exe));
    EXPECT_FALSE(FolderItemDirectory(exe));
    std::string name = NameOf(exe);
    // Lowered through unsigned char so bytes above 127 stay valid for std::tolower.
    for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(name, "vexa_unit_tests.exe");
    // A drive-letter path, shown by a colon and a backslash after the first character.
    EXPECT_EQ(PathOf(exe).substr(1, 2), ":\\");
}
