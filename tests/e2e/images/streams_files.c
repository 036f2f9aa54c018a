/* The stream classes in a compiled program: a binary file and a text file
 * written, appended to and read back in a scratch folder under the current
 * folder, their bytes on disk dumped through the C library; a string
 * stream refusing writes and a memory-block stream growing its block. */
#include "vexa.h"

#include "taken_text.h"

/* Exercises the runtime's binary, text, string and memory-block streams and prints what each
   reports. It creates a scratch folder under the current folder, runs the binary-file and
   text-file cases inside it, opens a missing file, then deletes the folder. Each file case writes
   through a stream, closes and unlocks it, then reopens the same folder item. Dump then prints the
   file's raw bytes through fopen and fgetc as hex. Byte order and the line delimiter are switched
   mid-stream by writing fields at fixed offsets, so later writes and reads follow the new setting. */
int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);
void *fopen(const char *path, const char *mode);
VEXA_LIBRARY("msvcrt.dll", fopen);
int fgetc(void *file);
VEXA_LIBRARY("msvcrt.dll", fgetc);
int fclose(void *file);
VEXA_LIBRARY("msvcrt.dll", fclose);

/* Passed to RuntimeGetFolderItem to get the current folder. */
VEXA_STRING(emptyPath, "");
VEXA_STRING(scratchName, "streams");
VEXA_STRING(binName, "values.bin");
VEXA_STRING(textName, "lines.txt");
VEXA_STRING(missingName, "missing.txt");
VEXA_STRING(vexaText, "vexa");
VEXA_STRING(first, "first");
VEXA_STRING(second, "second");
VEXA_STRING(third, "third");
VEXA_STRING(fourth, "fourth");
VEXA_STRING(bar, "|");
VEXA_STRING(streamName, "BinaryStream");
VEXA_STRING(sourceText, "read-only");

/* Field offsets after the 24-byte object header and the storage pointer. */
#define LITTLE_ENDIAN_FIELD 28
/* Same offset as LITTLE_ENDIAN_FIELD, but written on text output streams, where it holds the line
   delimiter string. */
#define DELIMITER_FIELD 28


/* Prints each byte of the item's file as two hex digits until fgetc returns a negative end marker;
   a file that will not open prints "(missing)". */
static void Dump(const char *label, VexaObject *item) {
    void *f = fopen(Taken(fileAbsolutePathGetter(item)), "rb");
    int c;
    printf("%s:", label);
    if (!f) {
        printf(" (missing)\n");
        return;
    }
    while ((c = fgetc(f)) >= 0) printf(" %02X", c);
    fclose(f);
    printf("\n");
}

static void BinaryFile(VexaObject *folder) {
    VexaObject *item = FolderChild(folder, VEXA_STR(binName));
    VexaObject *s = FolderItemCreateBinaryFile(item, 0);
    VexaString *text;
    int a, b;
    BinaryStreamWriteInt32(s, 1);
    BinaryStreamWriteShort(s, -2);
    /* Switching after two big-endian writes puts the value 1 in the file in both byte orders. */
    boolSetter(s, LITTLE_ENDIAN_FIELD, 1);
    BinaryStreamWriteInt32(s, 1);
    BinaryStreamWriteDouble(s, 1.5);
    BinaryStreamWritePString(s, VEXA_STR(vexaText));
    /* Written from 9, not 1, to show what a boolean write stores. */
    BinaryStreamWriteBoolean(s, 9);
    printf("binary written: length %d, eof %d, error %d\n", (int)BinaryStreamGetLength(s), BinaryStreamEOF(s),
           BinaryStreamLastErrorGetter(s));
    BinaryStreamClose(s);
    RuntimeUnlockObject(s);
    Dump("binary on disk", item);

    /* One read per statement: the order of a call's arguments is not fixed. */
    s = FolderItemOpenAsBinaryFile(item, 0);
    a = BinaryStreamReadInt32(s);
    b = BinaryStreamReadShort(s);
    printf("big-endian: %d %d\n", a, b);
    boolSetter(s, LITTLE_ENDIAN_FIELD, 1);
    a = BinaryStreamReadInt32(s);
    /* Doubling the read-back 1.5 gives the integer 3, printed as "3/2" so no double is formatted. */
    b = (int)(BinaryStreamReadDouble(s) * 2);
    printf("little-endian: %d %d/2\n", a, b);
    text = BinaryStreamReadPString(s, 0);
    a = BinaryStreamReadBoolean(s);
    printf("pstring: %s, boolean: %d, eof %d\n", Taken(text), a, BinaryStreamEOF(s));
    /* A read past the end shows what a short read returns and where the position is left. */
    a = BinaryStreamReadInt32(s);
    printf("past the end: %d, position %d\n", a, (int)BinaryStreamGetPosition(s));
    /* The file was opened with 0, for reading, so this write reports through LastError. */
    BinaryStreamWriteByte(s, 1);
    printf("write to a file opened for reading: error %d\n", BinaryStreamLastErrorGetter(s));
    BinaryStreamClose(s);
    RuntimeUnlockObject(s);

    /* Reopened with 1 for writing; SetLength cuts the file to 6 bytes and the short written at
       position 4 overwrites its last two. */
    s = FolderItemOpenAsBinaryFile(item, 1);
    BinaryStreamSetLength(s, 0, 6);
    BinaryStreamSetPosition(s, 0, 4);
    BinaryStreamWriteShort(s, 0x4142);
    BinaryStreamClose(s);
    RuntimeUnlockObject(s);
    Dump("binary cut and patched", item);
    FolderItemDelete(item);
    RuntimeUnlockObject(item);
}

static void TextFile(VexaObject *folder) {
    VexaObject *item = FolderChild(folder, VEXA_STR(textName));
    VexaObject *out = FolderItemCreateTextFile(item);
    VexaObject *in;
    VexaString *block;
    int n = 0;
    TextOutputStreamWriteLine(out, VEXA_STR(first));
    /* From here the delimiter is "|", so "second" ends with it, and "third" has none because Write
       adds no delimiter. */
    stringSetter(out, DELIMITER_FIELD, VEXA_STR(bar));
    TextOutputStreamWriteLine(out, VEXA_STR(second));
    TextOutputStreamWrite(out, VEXA_STR(third));
    TextOutputStreamClose(out);
    RuntimeUnlockObject(out);
    out = FolderItemAppendToTextFile(item);
    /* A null string passes through WriteLine with no text. */
    TextOutputStreamWriteLine(out, 0);
    TextOutputStreamWriteLine(out, VEXA_STR(fourth));
    TextOutputStreamClose(out);
    RuntimeUnlockObject(out);
    Dump("text on disk", item);

    in = FolderItemOpenAsTextFile(item);
    while (!TextInputStreamEOF(in)) printf("line %d: [%s]\n", ++n, Taken(TextInputStreamReadLine(in, 0)));
    /* Seeks to 7 after the end-of-file loop, then a 7-character Read and a ReadLine show how both
       continue from the same position. */
    TextInputStreamSetPosition(in, 0, 7);
    block = TextInputStreamRead(in, 7, 0);
    printf("from 7: [%s], ", Taken(block));
    printf("then [%s]\n", Taken(TextInputStreamReadLine(in, 0)));
    printf("position %d\n", (int)TextInputStreamGetPosition(in));
    TextInputStreamClose(in);
    RuntimeUnlockObject(in);
    FolderItemDelete(item);
    RuntimeUnlockObject(item);
}

static void StringAndBlockStreams(void) {
    VexaObject *s = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(streamName)));
    VexaObject *block = newMemoryBlock(0);
    /* The same object is built over a string here and over a memory block below. */
    BinaryStringStringCtor(s, VEXA_STR(sourceText));
    BinaryStreamWriteByte(s, 1);
    printf("string stream: write error %d, read [%s]\n", BinaryStreamLastErrorGetter(s),
           Taken(BinaryStreamRead(s, 100, 0)));
    BinaryStringMemoryBlockCtor(s, block);
    BinaryStreamWriteInt32(s, 0x01020304); /* the block is little-endian */
    /* Size is printed while open and again after close to show when the write reaches the block. */
    printf("block while open: size %d\n", memoryBlockGetSize(block));
    BinaryStreamClose(s);
    printf("block after close: size %d, first byte %d\n", memoryBlockGetSize(block), memoryGetByte(block, 0));
    RuntimeUnlockObject(block);
    RuntimeUnlockObject(s);
}

/* Creates the scratch folder and prints its error, runs both file cases in it, opens a missing
   file to show nil and its error, runs the in-memory streams, then deletes the folder, which the
   file cases have emptied. */
VEXA_MAIN {
    VexaObject *here, *scratch, *missing, *none;

    RuntimeInitExternalClasses();
    here = RuntimeGetFolderItem(VEXA_STR(emptyPath), 0);
    scratch = FolderChild(here, VEXA_STR(scratchName));
    FolderItemCreateAsFolder(scratch);
    printf("scratch: %d\n", FolderItemGetLastError(scratch));

    BinaryFile(scratch);
    TextFile(scratch);

    missing = FolderChild(scratch, VEXA_STR(missingName));
    none = FolderItemOpenAsTextFile(missing);
    printf("missing: %s, error %d\n", none ? "stream" : "nil", FolderItemGetLastError(missing));
    StringAndBlockStreams();

    FolderItemDelete(scratch);
    printf("cleanup: %d\n", FolderItemGetLastError(scratch));
    RuntimeUnlockObject(missing);
    RuntimeUnlockObject(scratch);
    RuntimeUnlockObject(here);
}
