// FolderItem: the error-code mapping, path notations and navigation on
// names that need not exist, and the file actions in a temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "errors/exception_classes.h"
#include "files/folderitem.h"
#include "object_test_support.h"
#include "unit_support.h"
#include "strings/string_records.h"

using namespace vexa;
using namespace vexa_test;

namespace {

using Item = ObjectRef;

// Builds the path string from the bytes and their count, so a path holding a NUL byte reaches the
// runtime whole. The string lives only for the call. The item returned is the caller's to release:
// the tests wrap it in Item or unlock it.
VexaObject *Get(const std::string &path, int32_t mode = 0) {
    StringRef p(StringCreate(path.data(), uint32_t(path.size()), VEXA_ENC_UTF8));
    return RuntimeGetFolderItem(p.get(), mode);
}

std::string NameOf(VexaObject *o) { return Take(fileNameGetter(o)); }
std::string PathOf(VexaObject *o) { return Take(fileAbsolutePathGetter(o)); }

// Several Win32 codes fold into each of the runtime's codes 101 to 105, and 0 stays 0. Codes
// outside those groups, such as 80, 145 and 183 here, come back unchanged.
TEST(FolderItemErrors, Win32CodesMapToLastErrorCodes) {
    const struct {
        uint32_t win32;
        int32_t code;
    } cases[] = {
        {0, 0},     {2, 101},   {3, 101},   {15, 101},  {5, 102},   {16, 102},   {19, 102},
        {29, 102},  {30, 102},  {65, 102},  {108, 102}, {148, 102}, {266, 102},  {8, 103},
        {14, 103},  {39, 103},  {26, 104},  {32, 104},  {33, 104},  {123, 105},  {161, 105},
        {267, 105}, {1006, 105}, {80, 80},  {145, 145}, {183, 183},
    };
    for (const auto &c : cases) EXPECT_EQ(MapFileError(c.win32), c.code) << c.win32;
}

// --- paths and names of items that need not exist ------------------------------

TEST(FolderItemPaths, NotationsNamesAndParents) {
    // Mode 0 takes a plain path, mode 1 an absolute shell path, and mode 2 a file URL whose scheme
    // may be in any letter case.
    const struct {
        const char *path;
        int32_t mode;
        const char *absolute, *name, *parent, *url;  // parent null: no parent
    } cases[] = {
        {"C:\\nowhere\\file.txt", 0, "C:\\nowhere\\file.txt", "file.txt", "C:\\nowhere",
         "file:///C:/nowhere/file.txt"},
        {"C:\\nowhere\\sub\\\\", 0, "C:\\nowhere\\sub", "sub", "C:\\nowhere", "file:///C:/nowhere/sub"},
        {"C:\\nowhere\\a b%.txt", 0, "C:\\nowhere\\a b%.txt", "a b%.txt", "C:\\nowhere",
         "file:///C:/nowhere/a%20b%25.txt"},
        {"C:\\nowhere\\\xC3\xA9t\xC3\xA9", 0, "C:\\nowhere\\\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "C:\\nowhere",
         "file:///C:/nowhere/%C3%A9t%C3%A9"},
        {"\\\\server\\share\\x", 0, "\\\\server\\share\\x", "x", "\\\\server\\share", "file://server/share/x"},
        {"\\\\server\\share", 0, "\\\\server\\share", "\\\\server\\share", nullptr, "file://server/share"},
        {"Q:\\nowhere", 1, "Q:\\nowhere", "nowhere", "Q:", "file:///Q:/nowhere"},
        {"file:///C:/nowhere/a%20b", 2, "C:\\nowhere\\a b", "a b", "C:\\nowhere", "file:///C:/nowhere/a%20b"},
        {"FILE://server/share/y", 2, "\\\\server\\share\\y", "y", "\\\\server\\share", "file://server/share/y"},
        {"plain", 0, "plain", "plain", nullptr, "file:///plain"},
    };
    // Doubled trailing backslashes are dropped ("sub\\\\" gives "sub"). The URL form
    // percent-encodes the space, '%' and each UTF-8 byte. A UNC path keeps its server as the URL
    // host. A bare share, or a name with no folder, has no parent.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        Item f(Get(c.path, c.mode));
        ASSERT_FALSE(f.IsNil());
        EXPECT_EQ(PathOf(f), c.absolute);
        EXPECT_EQ(NameOf(f), c.name);
        EXPECT_EQ(Take(FileURLGetter(f)), c.url);
        // None of these paths is expected to exist on the machine, so each reports absence and a
        // size of 0.
        EXPECT_FALSE(FolderItemExists(f));
        EXPECT_EQ(fileSizeGetter(f), 0u);
        Item parent(folderParentGetter(f));
        if (c.parent) {
            ASSERT_FALSE(parent.IsNil());
            EXPECT_EQ(PathOf(parent), c.parent);
        } else {
            EXPECT_TRUE(parent.IsNil());
        }
    }
}

// All three spellings normalise to "<letter>:\\". substr(1) skips the drive letter, so its case is
// not checked.
TEST(FolderItemPaths, DriveRootHasNoParentAndEndsInBackslash) {
    for (const char *root : {"C:", "C:\\", "c:\\\\"}) {
        Item f(Get(root));
        Item parent(folderParentGetter(f));
        EXPECT_TRUE(parent.IsNil()) << root;
        EXPECT_EQ(PathOf(f).substr(1), ":\\") << root;
    }
}

TEST(FolderItemPaths, RefusedPaths) {
    // The length constructor is needed: built from the literal alone, the string would stop at the
    // NUL and become "C:\\a".
    const std::string withZero("C:\\a\0b", 6);
    const struct {
        std::string path;
        int32_t mode;
        const char *raised;  // what GetFolderItem raises ("" nothing, nil result)
        const char *ctorRaised;
    } cases[] = {
        {withZero, 0, "", "UnsupportedFormatException raised\n"},
        {"C:\\x", 3, "", "UnsupportedFormatException raised\n"},
        {"http://host/x", 2, "", "UnsupportedFormatException raised\n"},
        {"relative\\x", 1, "UnsupportedFormatException raised\n", "UnsupportedFormatException raised\n"},
    };
    // GetFolderItem answers nil for every case but raises only for the relative shell path. The
    // constructor raises for all four and leaves the item without an implementation.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        VexaObject *got = nullptr;
        EXPECT_EQ(CapturedStderr([&] { got = Get(c.path, c.mode); }), c.raised);
        EXPECT_EQ(got, nullptr);
        // A bare FolderItem, with no constructor run yet, so that FolderItemPathCtor is the only
        // thing that can give it an implementation.
        Item made(RuntimeNewObject(static_cast<VexaClassDefinition *>(ClassNamed("FolderItem"))));
        StringRef p(StringCreate(c.path.data(), uint32_t(c.path.size()), VEXA_ENC_UTF8));
        EXPECT_EQ(CapturedStderr([&] { FolderItemPathCtor(made, p.get(), c.mode); }), c.ctorRaised);
        EXPECT_EQ(FolderItemGetImp(made), nullptr);
    }
}

// The message that travels with a raise and is not handled.
std::string RaisedMessage(void (*action)()) {
    // Static because the hook must be a captureless lambda to convert to a function pointer, so it
    // can only reach state with static storage.
    static std::string seen;
    seen.clear();
    // The previous hook is put back after the action, so later tests see the reporting they had
    // before.
    UnhandledExceptionHook saved = gUnhandledExceptionHook;
    gUnhandledExceptionHook = [](VexaObject *e) {
        VexaString *m = reinterpret_cast<ExceptionObject *>(e)->message;
        seen.assign(StringBytes(m), StringLength(m));
    };
    action();
    gUnhandledExceptionHook = saved;
    return seen;
}

// The two refusals carry different messages. GetFolderItem with mode 1 and a relative path
// complains of a non-absolute shell path. The constructor with an unknown mode, 7, reports an
// invalid path.
TEST(FolderItemPaths, RefusalMessages) {
    EXPECT_EQ(RaisedMessage([] { RuntimeUnlockObject(Get("relative", 1)); }),
              "Passing non-absolute shell paths is not currently supported");
    EXPECT_EQ(RaisedMessage([] {
                  VexaObject *made = RuntimeNewObject(ClassNamed("FolderItem"));
                  StringRef p(StringFromCString("C:\\x"));
                  FolderItemPathCtor(made, p.get(), 7);
                  RuntimeUnlockObject(made);
              }),
              "The path passed into new FolderItem was invalid");
}

// No path names the current folder.
TEST(FolderItemPaths, NoPathIsTheCurrentFolder) {
    // The parameterless constructor and an empty path both name the current folder, with a
    // trailing backslash.
    Item made(RuntimeNewObject(ClassNamed("FolderItem")));
    FolderItemPathCtorNoParams(made);
    Item empty(Get(""));
    wchar_t cwd[MAX_PATH];
    // n is the length without the terminator, so it serves directly as the character count of the
    // wide string.
    DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    ASSERT_GT(n, 0u);
    StringRef expected(StringCreateWide(reinterpret_cast<const uint16_t *>(cwd), n));
    StringRef expected8(StringToUTF8(expected.get()));
    std::string want(StringBytes(expected8.get()), StringLength(expected8.get()));
    // A drive root already ends in a backslash, so one is added only when missing, never doubled.
    if (want.back() != '\\') want += '\\';
    EXPECT_EQ(PathOf(made), want);
    EXPECT_EQ(PathOf(empty), want);
    EXPECT_TRUE(FolderItemExists(made));
}

// An item built without any constructor has no implementation. Each accessor then prints an
// assertion report to stdout, naming the failed check and its source, and answers false or nil.
TEST(FolderItemPaths, ItemWithoutImplementationReportsAndAnswersNothing) {
    Item empty(RuntimeNewObject(static_cast<VexaClassDefinition *>(ClassNamed("FolderItem"))));
    std::string report = CapturedStdout([&] {
        EXPECT_FALSE(FolderItemExists(empty));
        EXPECT_EQ(fileNameGetter(empty), nullptr);
        EXPECT_EQ(folderParentGetter(empty), nullptr);
    });
    EXPECT_NE(report.find("entry->mImp"), std::string::npos) << report;
    EXPECT_NE(report.find("Common/runFolderItem"), std::string::npos) << report;
}

TEST(FolderItemPaths, CopyConstructorCopiesThePath) {
    Item source(Get("C:\\nowhere\\copied"));
    Item copy(RuntimeNewObject(static_cast<VexaClassDefinition *>(ClassNamed("FolderItem"))));
    FolderItemCopyCtor(copy, source);
    EXPECT_EQ(PathOf(copy), "C:\\nowhere\\copied");
    // The copy gets an implementation of its own rather than sharing the source's.
    EXPECT_NE(FolderItemGetImp(copy), FolderItemGetImp(source));
}

// --- actions in a temporary folder -------------------------------------------------

class FolderItemFiles : public testing::Test {
protected:
    // The folder name carries the process id, so two test processes running at once work in
    // different folders.
    void SetUp() override {
        Item temp(folderFindFolder(0x74656D70));  // 'temp'
        ASSERT_FALSE(temp.IsNil());
        VexaString *name = StringFromCString(("vexa_fi_" + std::to_string(GetCurrentProcessId())).c_str());
        root_ = FolderChild(temp, name);
        RuntimeUnlockString(name);
        ASSERT_NE(root_, nullptr);
        FolderItemCreateAsFolder(root_);
        // A last error of 0 confirms that the folder was really made before any test relies on it.
        ASSERT_EQ(FolderItemGetLastError(root_), 0);
    }
    void TearDown() override {
        // The root's path ends in a backslash, which RemoveAll needs in order to append "*" and
        // child names directly.
        RemoveAll(PathOf(root_));
        RuntimeUnlockObject(root_);
    }
    // Expects folder to end in a backslash. It empties the folder depth first, then removes it.
    static void RemoveAll(const std::string &folder) {
        std::string pattern = folder + "*";
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA(pattern.c_str(), &d);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string n = d.cFileName;
                // In a do-while, continue jumps to the condition, so FindNextFileA still advances
                // past "." and "..".
                if (n == "." || n == "..") continue;
                // Resetting attributes first clears read-only and hidden, since DeleteFileA
                // refuses read-only files.
                SetFileAttributesA((folder + n).c_str(), FILE_ATTRIBUTE_NORMAL);
                if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveAll(folder + n + "\\");
                else
                    DeleteFileA((folder + n).c_str());
            } while (FindNextFileA(h, &d));
            FindClose(h);
        }
        RemoveDirectoryA(folder.c_str());
    }
    // The caller owns the returned item; the name string is released at once. Under a file, the
    // child is nil.
    VexaObject *Child(VexaObject *parent, const char *name) {
        VexaString *s = StringFromCString(name);
        VexaObject *c = FolderChild(parent, s);
        RuntimeUnlockString(s);
        return c;
    }
    // Written in binary mode, so the file size equals the number of bytes given, e.g. 5 for
    // "12345".
    VexaObject *Write(VexaObject *parent, const char *name, const std::string &bytes) {
        VexaObject *c = Child(parent, name);
        std::string path = PathOf(c);
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return c;
    }
    VexaObject *root_ = nullptr;
};

// FolderItemItem counts from 1. Index 3 of two children answers nil quietly, while index 0 raises.
// Listing order is not fixed, hence the sort.
TEST_F(FolderItemFiles, ChildrenCountAndItems) {
    EXPECT_TRUE(FolderItemDirectory(root_));
    EXPECT_EQ(PathOf(root_).back(), '\\');
    EXPECT_EQ(fileCountGetter(root_), 0);
    Item a(Write(root_, "a.txt", "12345"));
    Item sub(Child(root_, "sub"));
    FolderItemCreateAsFolder(sub);
    EXPECT_EQ(fileCountGetter(root_), 2);

    std::vector<std::string> names;
    for (int32_t i = 1; i <= 2; ++i) {
        Item it(FolderItemItem(root_, i));
        ASSERT_FALSE(it.IsNil());
        names.push_back(NameOf(it));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"}));
    Item beyond(FolderItemItem(root_, 3));
    EXPECT_TRUE(beyond.IsNil());
    EXPECT_EQ(CapturedStderr([&] { EXPECT_EQ(FolderItemItem(root_, 0), nullptr); }),
              "OutOfBoundsException raised\n");

    // A file has no children.
    Item ofFile(Child(a, "x"));
    EXPECT_TRUE(ofFile.IsNil());
    EXPECT_EQ(fileCountGetter(a), 0);
    EXPECT_EQ(fileSizeGetter(a), 5u);
    Item missing(Child(root_, "x"));
    EXPECT_FALSE(FolderItemExists(missing));
    Item up(folderParentGetter(a));
    EXPECT_EQ(PathOf(up), PathOf(root_));
}

// Order matters. The first copy into sub must come before the repeat that meets 80. The non-empty
// delete relies on that copy having put a.txt in sub. Copying onto b never removes a, so a is
// still there for the later cases.
TEST_F(FolderItemFiles, ActionsAndTheirErrorCodes) {
    Item a(Write(root_, "a.txt", "abc"));
    Item b(Write(root_, "b.txt", "xyz"));
    Item sub(Child(root_, "sub"));
    FolderItemCreateAsFolder(sub);
    Item missing(Child(root_, "missing"));

    const struct {
        const char *what;
        void (*act)(VexaObject *self, VexaObject *other);
        VexaObject *self, *other;
        int32_t code;
    } cases[] = {
        {"copy onto an existing file", FolderItemCopyFileTo, a, b, 80},
        {"copy to nil", FolderItemCopyFileTo, a, nullptr, 100},
        {"move to nil", FolderItemMoveFileTo, a, nullptr, 100},
        {"copy a missing file", FolderItemCopyFileTo, missing, sub, 101},
        {"delete a missing file", [](VexaObject *s, VexaObject *) { FolderItemDelete(s); }, missing, nullptr, 101},
        {"create an existing folder", [](VexaObject *s, VexaObject *) { FolderItemCreateAsFolder(s); }, sub,
         nullptr, 183},
        {"copy into a folder", FolderItemCopyFileTo, a, sub, 0},
        {"copy into it again", FolderItemCopyFileTo, a, sub, 80},
        {"delete a folder that is not empty", [](VexaObject *s, VexaObject *) { FolderItemDelete(s); }, sub,
         nullptr, 145},
    };
    for (const auto &c : cases) {
        // Resets the item's last error to 0, so the code read afterwards comes from this action
        // alone.
        FolderItemSetLastError(c.self, 0, -1);
        c.act(c.self, c.other);
        EXPECT_EQ(FolderItemGetLastError(c.self), c.code) << c.what;
    }
    Item copied(Child(sub, "a.txt"));
    EXPECT_EQ(fileSizeGetter(copied), 3u);
    EXPECT_EQ(fileSizeGetter(b), 3u);  // not overwritten
}

// Copying a folder copies its files and subfolders recursively.
TEST_F(FolderItemFiles, FolderCopiesWithItsContents) {
    Item tree(Child(root_, "tree"));
    FolderItemCreateAsFolder(tree);
    Item inner(Child(tree, "inner"));
    FolderItemCreateAsFolder(inner);
    Item leaf(Write(inner, "leaf.txt", "leaf"));
    Item top(Write(tree, "top.txt", "t"));
    Item into(Child(root_, "into"));
    FolderItemCreateAsFolder(into);

    FolderItemCopyFileTo(tree, into);
    EXPECT_EQ(FolderItemGetLastError(tree), 0);
    Item copied(Child(into, "tree"));
    Item copiedInner(Child(copied, "inner"));
    Item copiedLeaf(Child(copiedInner, "leaf.txt"));
    Item copiedTop(Child(copied, "top.txt"));
    EXPECT_EQ(fileSizeGetter(copiedLeaf), 4u);
    EXPECT_EQ(fileSizeGetter(copiedTop), 1u);

    // Copying again meets the folder made the first time.
    FolderItemCopyFileTo(tree, into);
    EXPECT_EQ(FolderItemGetLastError(tree), 183);

    // Not into itself: that copy would never end.
    FolderItemCopyFileTo(tree, inner);
    EXPECT_EQ(FolderItemGetLastError(tree), 87);
    Item nested(Child(inner, "tree"));
    EXPECT_FALSE(FolderItemExists(nested));
}

TEST_F(FolderItemFiles, RenameMoveAndDelete) {
    Item a(Write(root_, "a.txt", "abc"));
    VexaString *newName = StringFromCString("renamed.txt");
    // A successful rename keeps the item pointing at the new name, so NameOf follows it. A name
    // containing a backslash is refused with 105.
    fileNameSetter(a, 0, newName);
    RuntimeUnlockString(newName);
    EXPECT_EQ(FolderItemGetLastError(a), 0);
    EXPECT_EQ(NameOf(a), "renamed.txt");
    Item old(Child(root_, "a.txt"));
    EXPECT_FALSE(FolderItemExists(old));

    VexaString *bad = StringFromCString("x\\y");
    fileNameSetter(a, 0, bad);
    RuntimeUnlockString(bad);
    EXPECT_EQ(FolderItemGetLastError(a), 105);

    Item sub(Child(root_, "sub"));
    FolderItemCreateAsFolder(sub);
    FolderItemMoveFileTo(a, sub);
    EXPECT_EQ(FolderItemGetLastError(a), 0);
    Item moved(Child(sub, "renamed.txt"));
    EXPECT_TRUE(FolderItemExists(moved));
    EXPECT_EQ(PathOf(a), PathOf(moved));  // the item follows its file

    // The moved file is deleted first: sub must be empty for its delete to give 0 rather than the
    // 145 seen for a folder with contents.
    FolderItemDelete(moved);
    EXPECT_EQ(FolderItemGetLastError(moved), 0);
    FolderItemDelete(sub);
    EXPECT_EQ(FolderItemGetLastError(sub), 0);
    EXPECT_FALSE(FolderItemExists(sub));
}

TEST_F(FolderItemFiles, LockedAndVisibleAreFileAttributes) {
    Item a(Write(root_, "a.txt", "abc"));
    EXPECT_TRUE(FolderItemVisibleGetter(a));
    EXPECT_FALSE(FolderItemLockedGetter(a));
    EXPECT_TRUE(FolderItemIsWriteable(a));
    // Locking makes the file unwriteable but still readable. Both attributes are set back
    // afterwards. On a missing file, the setter leaves 101 as its error.
    FolderItemLockedSetter(a, 0, 1);
    FolderItemVisibleSetter(a, 0, 0);
    EXPECT_TRUE(FolderItemLockedGetter(a));
    EXPECT_FALSE(FolderItemVisibleGetter(a));
    EXPECT_FALSE(FolderItemIsWriteable(a));
    EXPECT_TRUE(FolderItemIsReadable(a));
    FolderItemLockedSetter(a, 0, 0);
    FolderItemVisibleSetter(a, 0, 1);
    EXPECT_FALSE(FolderItemLockedGetter(a));
    EXPECT_TRUE(FolderItemVisibleGetter(a));

    Item missing(Child(root_, "missing"));
    FolderItemLockedSetter(missing, 0, 1);
    EXPECT_EQ(FolderItemGetLastError(missing), 101);
}

// Windows will not remove a folder that is a process's current directory. The delete has to step
// out of it to succeed, and the saved directory is restored so later tests run where they started.
TEST_F(FolderItemFiles, DeletingTheCurrentDirectoryStepsOut) {
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    Item sub(Child(root_, "cwd"));
    FolderItemCreateAsFolder(sub);
    ASSERT_TRUE(SetCurrentDirectoryA(PathOf(sub).c_str()));
    FolderItemDelete(sub);
    EXPECT_EQ(FolderItemGetLastError(sub), 0);
    EXPECT_FALSE(FolderItemExists(sub));
    SetCurrentDirectoryW(saved);
}

}  // namespace
