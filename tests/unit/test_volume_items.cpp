// FolderItem inside virtual volumes: volumes made and reopened in a
// temporary folder, items' paths, navigation and actions with their error
// codes, copies and moves inside, out of and into a volume, dates, and the
// stream mechanism over a volume's files.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "files/folderitem_virtual.h"
#include "files/streams.h"
#include "object_test_support.h"
#include "strings/string_records.h"
#include "unit_support.h"

using namespace vexa;
using namespace vexa_test;

namespace {

using Obj = ObjectRef;

// Absolute path of an item; the tests expect folders and volume roots to end in a backslash and
// files not to.
std::string PathOf(VexaObject *o) { return Take(fileAbsolutePathGetter(o)); }
std::string NameOf(VexaObject *o) { return Take(fileNameGetter(o)); }

// The name goes in as UTF-8. The item need not exist, so missing items and copy or move targets
// are made this way. It is nil under a file or a missing item, as PathsNamesAndNavigation checks.
VexaObject *Child(VexaObject *parent, const std::string &name) {
    StringRef s(StringCreate(name.data(), uint32_t(name.size()), VEXA_ENC_UTF8));
    return FolderChild(parent, s.get());
}

// The folder is created but its error is not checked here; tests that care read
// FolderItemGetLastError on the result.
VexaObject *Folder(VexaObject *parent, const std::string &name) {
    VexaObject *f = Child(parent, name);
    FolderItemCreateAsFolder(f);
    return f;
}

// Writes `bytes` as the whole of the item's file (made when missing).
void Put(VexaObject *item, const std::string &bytes) {
    // An ASSERT in a void helper returns only from Put, not from the test that called it. Creating
    // a file drops what it held before, as ReadingAtTheEndAndRefusals shows for the storage layer.
    Obj s(FolderItemCreateBinaryFile(item, nullptr));
    ASSERT_FALSE(s.IsNil()) << "error " << FolderItemGetLastError(item);
    StringRef b(StringCreate(bytes.data(), uint32_t(bytes.size()), VEXA_ENC_UNKNOWN));
    // Closing here matters: while a stream stays open the file cannot be deleted (code 104 in
    // ActionsAndTheirErrorCodes).
    BinaryStreamWrite(s, b.get());
    BinaryStreamClose(s);
}

VexaObject *File(VexaObject *parent, const std::string &name, const std::string &bytes) {
    VexaObject *f = Child(parent, name);
    Put(f, bytes);
    return f;
}

// The item's file as read through a stream; "(nil)" when it does not open.
std::string Get(VexaObject *item) {
    // Opened with 0, whereas StreamsKeepTheVolumeOpen opens with 1 the stream it writes through.
    Obj s(FolderItemOpenAsBinaryFile(item, 0));
    if (s.IsNil()) return "(nil)";
    // The whole length is read in one call, so the result is the full contents, e.g. 5 bytes for
    // "hello" and an empty string for an empty file.
    return Take(BinaryStreamRead(s, int32_t(BinaryStreamGetLength(s)), nullptr));
}

// Byte i is i*7+3 cut to 8 bits: 3, 10, 17, …; i=36 gives 255 and i=37 gives 262, which wraps to
// 6. Since 7 is odd the bytes repeat only every 256, so a misplaced block shows up in a
// comparison.
std::string Pattern(size_t n) {
    std::string p(n, '\0');
    for (size_t i = 0; i < n; ++i) p[i] = char(i * 7 + 3);
    return p;
}

// Reads the host file directly, without the volume code, so tests see what really reached the
// disk.
std::string DiskBytes(const std::string &path) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return "(missing)";
    // fgetc returns an int and a negative value only at the end, so a 0xFF byte is not taken for
    // the end.
    for (int c; (c = std::fgetc(f)) >= 0;) out += char(c);
    std::fclose(f);
    return out;
}

// A temporary folder holding the volume file "v.vfs" (not made yet).
class VolumeItems : public testing::Test {
protected:
    // The process id in the folder name keeps runs in different processes from sharing a folder.
    // file_ is only named here; each test creates or opens the volume itself.
    void SetUp() override {
        Obj temp(folderFindFolder(0x74656D70));  // 'temp'
        ASSERT_FALSE(temp.IsNil());
        folder_.Reset(Child(temp, "vexa_vol_" + std::to_string(GetCurrentProcessId())));
        FolderItemCreateAsFolder(folder_);
        ASSERT_EQ(FolderItemGetLastError(folder_), 0);
        file_.Reset(Child(folder_, "v.vfs"));
    }
    // Deletes each file directly in the folder, then the folder itself. This is not recursive, so
    // a test that makes a subfolder on disk removes it itself. The "." and ".." entries are listed
    // too; deleting them simply fails.
    void TearDown() override {
        std::string dir = PathOf(folder_);
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA((dir + "*").c_str(), &d);
        if (h != INVALID_HANDLE_VALUE) {
            do DeleteFileA((dir + d.cFileName).c_str());
            while (FindNextFileA(h, &d));
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }
    // EXPECT rather than ASSERT because a function that returns a value cannot use ASSERT; callers
    // assert on nil where they need to.
    VexaObject *NewVolume() {
        VexaObject *root = FolderItemCreateVirtualVolume(file_);
        EXPECT_NE(root, nullptr) << "error " << FolderItemGetLastError(file_);
        return root;
    }
    Obj folder_, file_;
};

}  // namespace

// Creates a nested tree in a fresh volume, then reopens the volume file after every item is
// released and checks that the tree survived.
TEST_F(VolumeItems, FoldersAndFilesSurviveClosingAndReopening) {
    const std::string big = Pattern(2500);  // more than two blocks of data
    {
        Obj root(NewVolume());
        ASSERT_FALSE(root.IsNil());
        Obj docs(Folder(root, "docs"));
        Obj deep(Folder(docs, "deep"));
        Obj a(File(docs, "a.bin", big));
        Obj b(File(deep, "b.txt", "hello"));
        Obj empty(File(root, "empty", ""));
    }  // the last item released closes the volume
    // The host file begins with the 8-byte header the volume writes.
    std::string disk = DiskBytes(PathOf(file_));
    ASSERT_GE(disk.size(), 8u);
    EXPECT_EQ(disk.substr(0, 8), std::string("VFSv\0\0\0\3", 8));
    // The file is closed: it can be opened again with any sharing.
    HANDLE h = CreateFileA(PathOf(file_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Share mode 0 succeeds only if no other handle holds the file, so this proves the volume let
    // go of it.
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    Obj root(FolderItemOpenAsVirtualVolume(file_));
    ASSERT_FALSE(root.IsNil()) << "error " << FolderItemGetLastError(file_);
    // Only the two top-level items count; a.bin and b.txt lie deeper.
    EXPECT_EQ(fileCountGetter(root), 2);
    // Indexes start at 1: PathsNamesAndNavigation shows that 0 raises an exception and that an
    // index past the count gives nil.
    Obj first(FolderItemItem(root, 1)), second(FolderItemItem(root, 2));
    EXPECT_EQ(NameOf(first), "docs");
    EXPECT_EQ(NameOf(second), "empty");
    Obj docs(Child(root, "DOCS"));  // names match without regard to case
    Obj a(Child(docs, "a.bin"));
    // 2500 bytes come back exactly, so the data spread over several blocks is joined again in
    // order.
    EXPECT_EQ(fileSizeGetter(a), big.size());
    EXPECT_EQ(Get(a), big);
    Obj deep(Child(docs, "deep"));
    Obj b(Child(deep, "b.txt"));
    EXPECT_EQ(Get(b), "hello");
    Obj empty(Child(root, "empty"));
    // A zero-length file still exists after reopening and reads back as an empty string.
    EXPECT_TRUE(FolderItemExists(empty));
    EXPECT_EQ(Get(empty), "");
}

// An absent file gives 101. An existing file with bad contents gives 1392 and is not rewritten. A
// folder gives 102.
TEST_F(VolumeItems, OpeningWhatIsNoVolume) {
    Obj missing(FolderItemOpenAsVirtualVolume(file_));
    EXPECT_TRUE(missing.IsNil());
    EXPECT_EQ(FolderItemGetLastError(file_), 101);

    // Two refusals: plain text, and a header that differs from a good one only in its last byte (4
    // instead of 3).
    for (const std::string &bytes : {std::string("not a volume at all"), std::string("VFSv\0\0\0\4", 8)}) {
        FILE *f = std::fopen(PathOf(file_).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        Obj root(FolderItemOpenAsVirtualVolume(file_));
        EXPECT_TRUE(root.IsNil());
        EXPECT_EQ(FolderItemGetLastError(file_), 1392);
        EXPECT_EQ(DiskBytes(PathOf(file_)), bytes) << "a refused file is left as it was";
    }
    // A folder holds no volume.
    Obj folderRoot(FolderItemOpenAsVirtualVolume(folder_));
    EXPECT_TRUE(folderRoot.IsNil());
    EXPECT_EQ(FolderItemGetLastError(folder_), 102);
}

// Opening a file whose volume is already open joins the open volume instead of loading a second
// copy. Creating a volume over it is refused with 104, and nothing is lost.
TEST_F(VolumeItems, OneVolumePerFileWhileItIsOpen) {
    Obj root(NewVolume());
    Obj again(FolderItemOpenAsVirtualVolume(file_));
    ASSERT_FALSE(again.IsNil());
    Obj made(Folder(again, "made"));
    Obj seen(Child(root, "made"));
    EXPECT_TRUE(FolderItemDirectory(seen)) << "both roots are one volume";

    Obj over(FolderItemCreateVirtualVolume(file_));
    EXPECT_TRUE(over.IsNil());
    EXPECT_EQ(FolderItemGetLastError(file_), 104);
    EXPECT_TRUE(FolderItemExists(made)) << "the open volume is not emptied";
}

// Checks path, shell path, name, existence, kind, parent and owning volume for the root, a folder,
// a file and a missing item.
TEST_F(VolumeItems, PathsNamesAndNavigation) {
    Obj root(NewVolume());
    Obj docs(Folder(root, "docs"));
    Obj a(File(docs, "a.txt", "abc"));
    Obj missing(Child(docs, "missing"));
    std::string vol = PathOf(file_);

    const struct {
        const char *what;
        VexaObject *item;
        std::string path, name, parentPath;
        bool exists, directory;
    } cases[] = {
        {"root", root, vol + "\\", "v.vfs", "(nil)", true, true},
        {"folder", docs, vol + "\\docs\\", "docs", vol + "\\", true, true},
        {"file", a, vol + "\\docs\\a.txt", "a.txt", vol + "\\docs\\", true, false},
        {"missing", missing, vol + "\\docs\\missing", "missing", vol + "\\docs\\", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PathOf(c.item), c.path);
        EXPECT_EQ(Take(FileShellPathGetter(c.item)), c.path);
        EXPECT_EQ(NameOf(c.item), c.name);
        EXPECT_EQ(FolderItemExists(c.item), c.exists);
        EXPECT_EQ(FolderItemDirectory(c.item), c.directory);
        Obj parent(folderParentGetter(c.item));
        EXPECT_EQ(parent.IsNil() ? "(nil)" : PathOf(parent), c.parentPath);
        // Every item inside reports the root as its volume. An item on disk reports nil, as the
        // check after the loop shows.
        Obj volume(folderVirtVolGetter(c.item));
        EXPECT_EQ(volume.IsNil() ? "(nil)" : PathOf(volume), vol + "\\");
    }
    Obj outside(folderVirtVolGetter(file_));
    EXPECT_TRUE(outside.IsNil());

    EXPECT_EQ(fileSizeGetter(a), 3u);
    EXPECT_EQ(fileCountGetter(docs), 1);
    Obj ofFile(Child(a, "x"));
    EXPECT_TRUE(ofFile.IsNil());
    Obj ofMissing(Child(missing, "x"));
    EXPECT_TRUE(ofMissing.IsNil());
    // Past the count gives nil with no report, but index 0 raises an exception that is printed and
    // returns null.
    Obj beyond(FolderItemItem(docs, 2));
    EXPECT_TRUE(beyond.IsNil());
    EXPECT_EQ(CapturedStderr([&] { EXPECT_EQ(FolderItemItem(docs, 0), nullptr); }),
              "OutOfBoundsException raised\n");
    // An item copied through the copy constructor reaches the same file in the same volume.
    Obj copy(RuntimeNewObject(ClassNamed("FolderItem")));
    FolderItemCopyCtor(copy, a);
    EXPECT_EQ(Get(copy), "abc");
}

// Runs each refused action and checks that the code left on the acting item matches the table.
// Every case must fail: one that succeeded would change the tree for the cases after it and for
// the checks at the end.
TEST_F(VolumeItems, ActionsAndTheirErrorCodes) {
    Obj root(NewVolume());
    Obj docs(Folder(root, "docs"));
    Obj sub(Folder(docs, "sub"));
    Obj a(File(docs, "a.txt", "abc"));
    Obj b(File(docs, "b.txt", "xyz"));
    Obj missing(Child(docs, "missing"));
    Obj open(File(root, "open.txt", "busy"));
    // The stream held open on open.txt is what makes the "open stream" delete refuse with 104.
    Obj stream(FolderItemOpenAsBinaryFile(open, 0));
    ASSERT_FALSE(stream.IsNil());

    using Act = void (*)(VexaObject *self, VexaObject *other);
    const Act del = [](VexaObject *s, VexaObject *) { FolderItemDelete(s); };
    const Act makeFolder = [](VexaObject *s, VexaObject *) { FolderItemCreateAsFolder(s); };
    // Renames s to the current name of o.
    const Act rename = [](VexaObject *s, VexaObject *o) { fileNameSetter(s, 0, fileNameGetter(o)); };
    const Act renameBad = [](VexaObject *s, VexaObject *) {
        StringRef n(StringFromCString("a/b"));
        fileNameSetter(s, 0, n.get());
    };
    // The stream returned, if any, is released at once. Only the error left behind matters.
    const Act openRead = [](VexaObject *s, VexaObject *) { RuntimeUnlockObject(FolderItemOpenAsBinaryFile(s, 0)); };
    const Act create = [](VexaObject *s, VexaObject *) { RuntimeUnlockObject(FolderItemCreateBinaryFile(s, nullptr)); };
    const Act launch = [](VexaObject *s, VexaObject *) { FolderItemLaunch(s, 1); };
    const struct {
        const char *what;
        Act act;
        VexaObject *self, *other;
        int32_t code;
    } cases[] = {
        {"copy onto an existing file", FolderItemCopyFileTo, a, b, 80},
        {"copy to nil", FolderItemCopyFileTo, a, nullptr, 100},
        {"copy of a missing item", FolderItemCopyFileTo, missing, sub, 101},
        {"copy of a folder into itself", FolderItemCopyFileTo, docs, sub, 87},
        {"move to nil", FolderItemMoveFileTo, a, nullptr, 100},
        {"move out of the volume", FolderItemMoveFileTo, a, folder_, 50},
        {"move onto an existing file", FolderItemMoveFileTo, a, b, 183},
        {"move of a folder into itself", FolderItemMoveFileTo, docs, sub, 87},
        {"move of the root", FolderItemMoveFileTo, root, sub, 102},
        {"delete a folder that is not empty", del, docs, nullptr, 145},
        {"delete the root", del, root, nullptr, 102},
        {"delete a missing item", del, missing, nullptr, 101},
        {"delete a file with an open stream", del, open, nullptr, 104},
        {"make a folder that exists", makeFolder, sub, nullptr, 183},
        {"rename to a name taken", rename, a, b, 183},
        {"rename to a name with a slash", renameBad, a, nullptr, 105},
        {"rename the root", rename, root, a, 102},
        {"open a missing file", openRead, missing, nullptr, 101},
        {"open a folder", openRead, sub, nullptr, 102},
        {"create a file over a folder", create, sub, nullptr, 102},
        {"launch", launch, a, nullptr, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.act(c.self, c.other);
        EXPECT_EQ(FolderItemGetLastError(c.self), c.code);
    }
    // Nothing refused changed anything.
    EXPECT_EQ(Get(a), "abc");
    EXPECT_EQ(Get(b), "xyz");
    // sub, a.txt and b.txt are still there.
    EXPECT_EQ(fileCountGetter(docs), 3);
    EXPECT_TRUE(FolderItemExists(open));
    // Once the stream is closed, the same delete that was refused with 104 goes through.
    BinaryStreamClose(stream);
    FolderItemDelete(open);
    EXPECT_EQ(FolderItemGetLastError(open), 0);
    EXPECT_FALSE(FolderItemExists(open));
}

// Renaming, copying a folder tree, and moving files and folders, all inside one volume.
TEST_F(VolumeItems, RenameMoveAndCopyInside) {
    Obj root(NewVolume());
    Obj docs(Folder(root, "docs"));
    Obj inner(Folder(docs, "inner"));
    Obj a(File(docs, "a.txt", "abc"));
    Obj deep(File(inner, "deep.bin", Pattern(1500)));
    Obj archive(Folder(root, "archive"));

    StringRef newName(StringFromCString("renamed.txt"));
    fileNameSetter(a, 0, newName.get());
    EXPECT_EQ(FolderItemGetLastError(a), 0);
    EXPECT_EQ(NameOf(a), "renamed.txt");
    Obj oldName(Child(docs, "a.txt"));
    EXPECT_FALSE(FolderItemExists(oldName));

    // A folder copied with everything in it; the source stays.
    FolderItemCopyFileTo(docs, archive);
    EXPECT_EQ(FolderItemGetLastError(docs), 0);
    Obj copied(Child(archive, "docs"));
    Obj copiedInner(Child(copied, "inner"));
    Obj copiedDeep(Child(copiedInner, "deep.bin"));
    EXPECT_EQ(Get(copiedDeep), Pattern(1500));
    Obj copiedA(Child(copied, "renamed.txt"));
    EXPECT_EQ(Get(copiedA), "abc");
    EXPECT_EQ(Get(deep), Pattern(1500));

    // A file moved to a new name elsewhere; the item follows it.
    Obj target(Child(archive, "moved.txt"));
    // The target does not exist yet, so the file takes the name moved.txt. Item a is updated to
    // the new place.
    FolderItemMoveFileTo(a, target);
    EXPECT_EQ(FolderItemGetLastError(a), 0);
    EXPECT_EQ(PathOf(a), PathOf(file_) + "\\archive\\moved.txt");
    EXPECT_EQ(Get(target), "abc");
    EXPECT_EQ(fileCountGetter(docs), 1);

    // A folder moved into another keeps its contents.
    FolderItemMoveFileTo(inner, archive);
    EXPECT_EQ(FolderItemGetLastError(inner), 0);
    EXPECT_EQ(PathOf(inner), PathOf(file_) + "\\archive\\inner\\");
    // An item is named by its folder and its name: it goes with its folder.
    EXPECT_EQ(PathOf(deep), PathOf(file_) + "\\archive\\inner\\deep.bin");
    EXPECT_EQ(Get(deep), Pattern(1500));
    // docs was emptied by the two moves, so deleting it now succeeds; earlier, with items in it,
    // this gave 145.
    EXPECT_EQ(fileCountGetter(docs), 0);
    FolderItemDelete(docs);
    EXPECT_EQ(FolderItemGetLastError(docs), 0);
}

// Copies between the volume and the host folder in both directions: a file out, a folder out and
// back in, a disk file in, and a refused second copy.
TEST_F(VolumeItems, CopiesLeaveAndEnterTheVolume) {
    Obj root(NewVolume());
    Obj docs(Folder(root, "docs"));
    Obj a(File(docs, "a.txt", "inside"));
    Obj b(File(docs, "b.bin", Pattern(3000)));

    // A folder on disk as the target also receives the file under its own name.
    FolderItemCopyFileTo(a, folder_);
    EXPECT_EQ(FolderItemGetLastError(a), 0);
    EXPECT_EQ(DiskBytes(PathOf(folder_) + "a.txt"), "inside");

    // A whole folder out, then back in under another name.
    Obj outside(Child(folder_, "out"));
    // out does not exist on disk, so the folder is copied as out with both files in it.
    FolderItemCopyFileTo(docs, outside);
    EXPECT_EQ(FolderItemGetLastError(docs), 0);
    EXPECT_EQ(DiskBytes(PathOf(folder_) + "out\\b.bin"), Pattern(3000));
    Obj back(Child(root, "back"));
    FolderItemCopyFileTo(outside, back);
    EXPECT_EQ(FolderItemGetLastError(outside), 0);
    Obj backB(Child(back, "b.bin"));
    EXPECT_EQ(Get(backB), Pattern(3000));

    // The disk file sits in the scratch folder, so TearDown removes it.
    Obj disk(File(folder_, "disk.txt", "from disk"));
    FolderItemCopyFileTo(disk, docs);
    EXPECT_EQ(FolderItemGetLastError(disk), 0);
    Obj in(Child(docs, "disk.txt"));
    EXPECT_EQ(Get(in), "from disk");
    FolderItemCopyFileTo(disk, docs);
    EXPECT_EQ(FolderItemGetLastError(disk), 80) << "an existing item is not overwritten";

    // Cleaning the scratch folder of what left the volume.
    for (const char *p : {"out\\a.txt", "out\\b.bin"}) DeleteFileA((PathOf(folder_) + p).c_str());
    RemoveDirectoryA((PathOf(folder_) + "out").c_str());
}

TEST_F(VolumeItems, DatesAreKeptAndSurviveReopening) {
    const double when = 3786825600.0 + 3723;  // 2024-01-01 01:02:03 in seconds since 1904
    {
        Obj root(NewVolume());
        Obj a(File(root, "a.txt", "x"));
        Obj created(folderGetCreation(a)), modified(folderGetModified(a));
        ASSERT_FALSE(created.IsNil());
        ASSERT_FALSE(modified.IsNil());
        // Stamped with the local time now: after 2020, at most a day out.
        EXPECT_GT(dateTotalSecondsGetter(created, 0), 3660681600.0);
        EXPECT_NEAR(dateTotalSecondsGetter(modified, 0), dateTotalSecondsGetter(created, 0), 86400.0);

        Obj date(RuntimeNewObject(ClassNamed("Date")));
        // Different values for the modification and creation dates, so a swap between them would
        // fail the checks after reopening.
        dateTotalSecondsSetter(date, 0, when);
        folderSetModified(a, 0, date);
        EXPECT_EQ(FolderItemGetLastError(a), 0);
        dateTotalSecondsSetter(date, 0, when - 60);
        folderSetCreation(a, 0, date);
        EXPECT_EQ(FolderItemGetLastError(a), 0);

        // A copy keeps the modification date, as a copy on disk does.
        Obj copy(Child(root, "copy.txt"));
        FolderItemCopyFileTo(a, copy);
        Obj copied(folderGetModified(copy));
        EXPECT_DOUBLE_EQ(dateTotalSecondsGetter(copied, 0), when);
    }
    // The scope above released every item and so closed the volume; the dates are read back from
    // the reopened file.
    Obj root(FolderItemOpenAsVirtualVolume(file_));
    Obj a(Child(root, "a.txt"));
    Obj created(folderGetCreation(a)), modified(folderGetModified(a));
    EXPECT_DOUBLE_EQ(dateTotalSecondsGetter(modified, 0), when);
    EXPECT_DOUBLE_EQ(dateTotalSecondsGetter(created, 0), when - 60);
    Obj missing(Child(root, "missing"));
    // A missing item has no dates: nil, with 101.
    Obj none(folderGetModified(missing));
    EXPECT_TRUE(none.IsNil());
    EXPECT_EQ(FolderItemGetLastError(missing), 101);
}

// A writable stream outlives both the item and the root; the volume has to stay open for it and
// save what it writes.
TEST_F(VolumeItems, StreamsKeepTheVolumeOpen) {
    Obj root(NewVolume());
    Obj a(File(root, "a.txt", "start"));
    Obj s(FolderItemOpenAsBinaryFile(a, 1));
    a.Reset();
    root.Reset();  // no item is left, only the stream
    // Position 5 is the end of "start", so the write appends.
    BinaryStreamSetPosition(s, 0, 5);
    StringRef more(StringFromCString("+more"));
    BinaryStreamWrite(s, more.get());
    BinaryStreamClose(s);
    s.Reset();

    Obj again(FolderItemOpenAsVirtualVolume(file_));
    Obj back(Child(again, "a.txt"));
    EXPECT_EQ(Get(back), "start+more");
}

// The inner volume is stored as a file of the outer one. Paths run through both volumes, and the
// inner file's bytes begin with the same header as a file on disk.
TEST_F(VolumeItems, AVolumeInsideAVolume) {
    Obj outer(NewVolume());
    Obj holder(Child(outer, "inner.vfs"));
    {
        Obj inner(FolderItemCreateVirtualVolume(holder));
        ASSERT_FALSE(inner.IsNil()) << "error " << FolderItemGetLastError(holder);
        Obj f(File(inner, "f.txt", "nested"));
        EXPECT_EQ(PathOf(f), PathOf(file_) + "\\inner.vfs\\f.txt");
    }
    EXPECT_EQ(Get(holder).substr(0, 8), std::string("VFSv\0\0\0\3", 8));
    Obj inner(FolderItemOpenAsVirtualVolume(holder));
    ASSERT_FALSE(inner.IsNil());
    Obj f(Child(inner, "f.txt"));
    EXPECT_EQ(Get(f), "nested");
}

// --- the storage mechanism over a volume's file ----------------------------------------

namespace {

// A volume kept in memory, with no host file. volume is declared before root, so it is built first
// and Root can use it.
struct MemoryVolume {
    std::shared_ptr<SharedVolume> volume = std::make_shared<SharedVolume>(
        volume::Tree::Create(std::make_unique<volume::MemoryStore>(), 0), u"C:\\memory.vfs");
    std::unique_ptr<FolderItemImp> root{VirtualItemImp::Root(volume)};
};

// Rewinds, then reads in 700-byte pieces until Read fails or returns no bytes, which is how the
// end is reported (see ReadingAtTheEndAndRefusals).
std::string ReadAll(StreamStorage *s) {
    std::string out;
    s->SetPosition(0);
    char buffer[700];
    uint32_t n;
    while (s->Read(buffer, sizeof buffer, &n) && n) out.append(buffer, n);
    return out;
}

}  // namespace

// Each case runs on its own new in-memory volume and checks the final position, lengths, contents
// and end state.
TEST(VolumeItemStorage, ReadsWritesSeeksAndLengths) {
    const struct {
        const char *what;
        void (*act)(StreamStorage *s);
        std::string contents;
        uint64_t position;
    } cases[] = {
        {"write", [](StreamStorage *s) { s->Write("hello", 5); }, "hello", 5},
        {"overwrite inside",
         [](StreamStorage *s) {
             s->Write("hello", 5);
             s->SetPosition(1);
             s->Write("EL", 2);
         },
         "hELlo", 3},
        {"write past the end leaves zeros",
         [](StreamStorage *s) {
             s->SetPosition(3);
             s->Write("x", 1);
         },
         std::string("\0\0\0x", 4), 4},
        {"shorter, then longer again shows zeros",
         [](StreamStorage *s) {
             s->Write("abcdef", 6);
             s->SetLength(2);
             // The position stays 6 after the length is cut: writing "abcdef" leaves it at 6, and
             // neither SetLength moves it, though the length ends as 4.
             s->SetLength(4);
         },
         std::string("ab\0\0", 4), 6},
        {"across blocks",
         [](StreamStorage *s) {
             std::string p = Pattern(2100);
             s->Write(p.data(), 2000);
             // Two writes, with the second starting where the first ended and crossing into later
             // data.
             s->Write(p.data() + 2000, 100);
         },
         Pattern(2100), 2100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryVolume m;
        std::unique_ptr<FolderItemImp> item(m.root->Child(u"f"));
        StreamStorage *s = item->CreateDataFile();
        ASSERT_NE(s, nullptr);
        c.act(s);
        EXPECT_EQ(s->lastError, 0);
        EXPECT_EQ(s->GetPosition(), c.position);
        EXPECT_EQ(s->GetLength(), c.contents.size());
        // While the stream is open, the item's length already matches the stream's.
        EXPECT_EQ(item->Length(), c.contents.size());
        EXPECT_EQ(ReadAll(s), c.contents);
        EXPECT_TRUE(s->AtEnd());
        s->Destroy();
    }
}

// A stream opened read-only: a short read at the end, refused writes and length changes (5), and
// reading after Close (6).
TEST(VolumeItemStorage, ReadingAtTheEndAndRefusals) {
    MemoryVolume m;
    std::unique_ptr<FolderItemImp> item(m.root->Child(u"f"));
    StreamStorage *w = item->CreateDataFile();
    w->Write("abc", 3);
    w->Destroy();

    StreamStorage *r = item->OpenDataFile(false);
    ASSERT_NE(r, nullptr);
    char buffer[8];
    uint32_t n = 99;
    // n starts at 99 so the check proves Read set it.
    EXPECT_TRUE(r->Read(buffer, 8, &n));  // short at the end, not a failure
    EXPECT_EQ(n, 3u);
    EXPECT_TRUE(r->Read(buffer, 8, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(r->Write("x", 1));
    EXPECT_EQ(r->lastError, 5);
    EXPECT_FALSE(r->SetLength(0));
    EXPECT_EQ(r->lastError, 5);
    r->Close();
    EXPECT_FALSE(r->Read(buffer, 1, &n));
    EXPECT_EQ(r->lastError, 6);
    r->Destroy();
    // Deleting works once the readers and writers are destroyed.
    EXPECT_TRUE(item->Delete()) << "closed, the file can go";
    EXPECT_EQ(item->lastError, 0);

    // Create truncates what was there.
    std::unique_ptr<FolderItemImp> again(m.root->Child(u"g"));
    StreamStorage *g = again->CreateDataFile();
    g->Write("longer text", 11);
    g->Destroy();
    g = again->CreateDataFile();
    EXPECT_EQ(g->GetLength(), 0u);
    g->Destroy();
}
