/* Virtual volumes in a compiled program: a volume file made in the run's
 * folder (the current folder), folders and files made inside it, text
 * and binary streams written, the volume closed by releasing everything,
 * reopened in the same run and read back; the file's first bytes on disk,
 * copies out of the volume and the refusals' error codes.  Paths are
 * printed after the run's folder, which changes from run to run. */
#include "vexa.h"

#include "taken_text.h"

/* Exercises a virtual volume stored as one host file. main takes the run's folder as here, records
   the length of its absolute path so Inside can print paths relative to it, and creates store.vfs
   there. Write fills the new volume; releasing the root closes it, and DiskHead then reads the raw
   file through the C library. The volume is reopened for ReadBack and Actions, then once more so
   AfterActions sees what the copy, move, rename and deletes left. Each phase releases the items it
   took before main releases the root, so the root is always the last reference to go. */
int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);
/* These C stdio calls read host files directly, outside the volume layer; strlen measures path
   prefixes. */
void *fopen(const char *path, const char *mode);
VEXA_LIBRARY("msvcrt.dll", fopen);
int fgetc(void *file);
VEXA_LIBRARY("msvcrt.dll", fgetc);
int fclose(void *file);
VEXA_LIBRARY("msvcrt.dll", fclose);
unsigned strlen(const char *s);
VEXA_LIBRARY("msvcrt.dll", strlen);

/* main passes the empty path to RuntimeGetFolderItem to get the run's folder. */
VEXA_STRING(emptyPath, "");
VEXA_STRING(volumeName, "store.vfs");
VEXA_STRING(notesName, "notes");
VEXA_STRING(deepName, "deep");
VEXA_STRING(readmeName, "readme.txt");
VEXA_STRING(dataName, "data.bin");
VEXA_STRING(missingName, "missing");
VEXA_STRING(renamedName, "values.bin");
VEXA_STRING(lineOne, "first line");
VEXA_STRING(lineTwo, "second line, longer than the first");
VEXA_STRING(lineThree, "third");
/* Written as a PString into data.bin and read back in ReadBack. */
VEXA_STRING(label, "vexa volume");
/* A plain text file made next to the volume, so opening it as a volume shows the refusal. */
VEXA_STRING(notAVolume, "plain.txt");


/* Length of the run's folder's absolute path; main sets it once, before any call to Inside. */
static unsigned gHereLength;

/* The path after the run's folder. */
static const char *Inside(VexaObject *item) {
    /* Skips the first gHereLength characters: with a 20-character folder path, a 31-character item
       path prints as its last 11. A path shorter than the folder's prints whole. */
    const char *p = Taken(fileAbsolutePathGetter(item));
    return strlen(p) >= gHereLength ? p + gHereLength : p;
}

static void Show(const char *what, VexaObject *item) {
    /* One line per item: whether it exists, the directory flag, its size cast to int, its child
       count and its last error code. */
    printf("%s: %s exists=%d directory=%d length=%d count=%d error=%d\n", what, Inside(item),
           FolderItemExists(item), FolderItemDirectory(item), (int)fileSizeGetter(item), fileCountGetter(item),
           FolderItemGetLastError(item));
}

/* The first bytes of a file on disk and its size. */
static void DiskHead(const char *what, VexaObject *item) {
    /* Reading through fopen sees the bytes the host holds at the item's path, outside the volume
       layer. */
    void *f = fopen(Taken(fileAbsolutePathGetter(item)), "rb");
    int c, n = 0;
    printf("%s:", what);
    if (!f) {
        printf(" (missing)\n");
        return;
    }
    /* Every byte is counted but only the first 8 are printed in hex, so n ends as the file's size.
       fgetc returns a negative value at the end of the file. */
    while ((c = fgetc(f)) >= 0)
        if (n++ < 8) printf(" %02X", c);
    fclose(f);
    printf(" ... %d bytes\n", n);
}

/* Gives up one reference to an item, a stream or the root. */
static void Release(VexaObject *o) { RuntimeUnlockObject(o); }

static void Write(VexaObject *root) {
    /* notes is created as a folder before deep, which lives inside it, and before any file placed
       in either. */
    VexaObject *notes = FolderChild(root, VEXA_STR(notesName));
    VexaObject *deep, *readme, *data, *out, *s;
    int i;
    FolderItemCreateAsFolder(notes);
    deep = FolderChild(notes, VEXA_STR(deepName));
    FolderItemCreateAsFolder(deep);
    Show("folder", notes);

    readme = FolderChild(notes, VEXA_STR(readmeName));
    /* Two lines are written and the stream closed; a separate append stream then adds the third,
       so the read-back covers both create and append. */
    out = FolderItemCreateTextFile(readme);
    TextOutputStreamWriteLine(out, VEXA_STR(lineOne));
    TextOutputStreamWriteLine(out, VEXA_STR(lineTwo));
    TextOutputStreamClose(out);
    Release(out);
    out = FolderItemAppendToTextFile(readme);
    TextOutputStreamWriteLine(out, VEXA_STR(lineThree));
    TextOutputStreamClose(out);
    Release(out);
    Show("text file", readme);

    /* Big-endian values, then enough bytes to need a chain of blocks. */
    data = FolderChild(deep, VEXA_STR(dataName));
    s = FolderItemCreateBinaryFile(data, 0);
    /* The Int32 and the Double are read back in the same order in ReadBack, where they print as
       01020304 and -5/2. */
    BinaryStreamWriteInt32(s, 0x01020304);
    BinaryStreamWriteDouble(s, -2.5);
    BinaryStreamWritePString(s, VEXA_STR(label));
    /* The bytes cycle 0, 1, ... 255, 0, so byte i holds i & 0xFF, which is the rule ReadBack
       checks all 1000 against. */
    for (i = 0; i < 1000; ++i) BinaryStreamWriteByte(s, i & 0xFF);
    /* Length and error are read before the close. */
    printf("binary written: length %d, error %d\n", (int)BinaryStreamGetLength(s), BinaryStreamLastErrorGetter(s));
    BinaryStreamClose(s);
    Release(s);
    Show("binary file", data);

    /* Every item taken here is released, so the root held by main stays the volume's last
       reference. */
    Release(data);
    Release(readme);
    Release(deep);
    Release(notes);
}

static void ReadBack(VexaObject *root) {
    VexaObject *notes = FolderChild(root, VEXA_STR(notesName));
    VexaObject *deep = FolderChild(notes, VEXA_STR(deepName));
    VexaObject *readme = FolderChild(notes, VEXA_STR(readmeName));
    VexaObject *data = FolderChild(deep, VEXA_STR(dataName));
    /* Entries 1 and 2 of notes, which holds only the folder deep and readme.txt; their names print
       in the order the volume lists them. */
    VexaObject *first = FolderItemItem(notes, 1), *second = FolderItemItem(notes, 2);
    VexaObject *in, *s;
    VexaString *text;
    int n = 0, sum = 0, i, a, b;
    double d;

    Show("root", root);
    printf("notes holds: %s, %s\n", Taken(fileNameGetter(first)), Taken(fileNameGetter(second)));
    in = FolderItemOpenAsTextFile(readme);
    while (!TextInputStreamEOF(in)) printf("line %d: [%s]\n", ++n, Taken(TextInputStreamReadLine(in, 0)));
    TextInputStreamClose(in);
    Release(in);

    /* One read per statement: the order of a call's arguments is not fixed. */
    s = FolderItemOpenAsBinaryFile(data, 0);
    /* Values are read back in the order they were written: Int32, Double, then the PString. */
    a = BinaryStreamReadInt32(s);
    d = BinaryStreamReadDouble(s);
    text = BinaryStreamReadPString(s, 0);
    /* The double is printed as twice its value over 2, so -2.5 shows as -5/2 without any float
       formatting. */
    printf("values: %08X %d/2 [%s]\n", a, (int)(d * 2), Taken(text));
    for (i = 0; i < 1000; ++i) {
        b = BinaryStreamReadByte(s);
        /* sum reaches 1000 only if each byte of the chain of blocks came back in its place; EOF is
           expected right after the last one. */
        if (b == (i & 0xFF)) ++sum;
    }
    printf("bytes matching: %d, eof %d\n", sum, BinaryStreamEOF(s));
    /* Seeks back to offset 0, so the first Int32 reads again as 01020304. */
    BinaryStreamSetPosition(s, 0, 0);
    printf("first bytes again: %08X\n", BinaryStreamReadInt32(s));
    BinaryStreamClose(s);
    Release(s);

    Release(first);
    Release(second);
    Release(data);
    Release(readme);
    Release(deep);
    Release(notes);
}

/* What the actions left, as a fresh open sees it. */
static void AfterActions(VexaObject *root) {
    VexaObject *notes = FolderChild(root, VEXA_STR(notesName));
    VexaObject *values = FolderChild(notes, VEXA_STR(renamedName));
    /* The moved file is looked up by its new name in notes; if it cannot be opened, s is nil and
       the printed value is 0. */
    VexaObject *s = FolderItemOpenAsBinaryFile(values, 0);
    Show("notes", notes);
    Show("moved file", values);
    printf("its first bytes: %08X\n", s ? BinaryStreamReadInt32(s) : 0);
    BinaryStreamClose(s);
    Release(s);
    Release(values);
    Release(notes);
}

/* outside names readme.txt in the run's folder on disk, where the copy out of the volume lands;
   missing is never created. */
static void Actions(VexaObject *here, VexaObject *root) {
    VexaObject *notes = FolderChild(root, VEXA_STR(notesName));
    VexaObject *deep = FolderChild(notes, VEXA_STR(deepName));
    VexaObject *data = FolderChild(deep, VEXA_STR(dataName));
    VexaObject *readme = FolderChild(notes, VEXA_STR(readmeName));
    VexaObject *missing = FolderChild(root, VEXA_STR(missingName));
    VexaObject *outside = FolderChild(here, VEXA_STR(readmeName));
    /* The volume an item belongs to, printed relative to the run's folder and released at the end. */
    VexaObject *volume = folderVirtVolGetter(data);

    printf("volume of an item: %s\n", Inside(volume));
    /* Copies readme.txt out of the volume; DiskHead then reads the copy through the host path of
       outside. */
    FolderItemCopyFileTo(readme, here);
    printf("copy out: error %d\n", FolderItemGetLastError(readme));
    DiskHead("copied on disk", outside);

    /* data.bin moves from deep up to notes and is renamed values.bin. That leaves deep empty for
       its delete below, and values.bin is the file AfterActions opens. */
    FolderItemMoveFileTo(data, notes);
    printf("move up: error %d\n", FolderItemGetLastError(data));
    fileNameSetter(data, 0, VEXA_STR(renamedName));
    printf("renamed: %s, error %d\n", Inside(data), FolderItemGetLastError(data));
    Show("deep now", deep);

    /* Each call's error code is printed right after it: notes still holds files, readme.txt is
       moved outside the volume, missing was never made, and deep is deleted last because the move
       above emptied it. */
    FolderItemDelete(notes);
    printf("delete a folder that is not empty: %d\n", FolderItemGetLastError(notes));
    FolderItemMoveFileTo(readme, here);
    printf("move out of the volume: %d\n", FolderItemGetLastError(readme));
    FolderItemDelete(missing);
    printf("delete a missing item: %d\n", FolderItemGetLastError(missing));
    FolderItemDelete(deep);
    printf("delete an empty folder: %d\n", FolderItemGetLastError(deep));
    Show("notes now", notes);

    /* Removes the copy made on disk, so only the two files main deletes remain. */
    FolderItemDelete(outside);
    Release(volume);
    Release(outside);
    Release(missing);
    Release(readme);
    Release(data);
    Release(deep);
    Release(notes);
}

/* RuntimeInitExternalClasses runs before any folder item is made. The volume is reopened twice,
   each time after the previous root was released. The plain file opened as a volume prints its nil
   and error code; plain.txt and store.vfs are deleted at the end. */
VEXA_MAIN {
    VexaObject *here, *file, *root, *plain, *none;
    VexaObject *out;

    RuntimeInitExternalClasses();
    here = RuntimeGetFolderItem(VEXA_STR(emptyPath), 0);
    gHereLength = strlen(Taken(fileAbsolutePathGetter(here)));
    file = FolderChild(here, VEXA_STR(volumeName));

    root = FolderItemCreateVirtualVolume(file);
    printf("created: %s, error %d\n", root ? "root" : "nil", FolderItemGetLastError(file));
    Show("new root", root);
    Write(root);
    Release(root); /* the last item: the volume closes */
    DiskHead("volume on disk", file);

    root = FolderItemOpenAsVirtualVolume(file);
    printf("reopened: %s, error %d\n", root ? "root" : "nil", FolderItemGetLastError(file));
    ReadBack(root);
    Actions(here, root);
    Release(root);

    root = FolderItemOpenAsVirtualVolume(file);
    printf("reopened again: %s\n", root ? "root" : "nil");
    AfterActions(root);
    Release(root);

    plain = FolderChild(here, VEXA_STR(notAVolume));
    out = FolderItemCreateTextFile(plain);
    TextOutputStreamWriteLine(out, VEXA_STR(lineOne));
    TextOutputStreamClose(out);
    Release(out);
    none = FolderItemOpenAsVirtualVolume(plain);
    printf("a text file as a volume: %s, error %d\n", none ? "root" : "nil", FolderItemGetLastError(plain));

    FolderItemDelete(plain);
    FolderItemDelete(file);
    printf("cleanup: %d\n", FolderItemGetLastError(file));
    Release(plain);
    Release(file);
    Release(here);
}
