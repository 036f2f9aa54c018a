// The stream classes over each storage: byte orders and typed values over
// strings and memory blocks, short reads, errors and closed streams, and
// files made through FolderItem, read back byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/streams.h"
#include "object_test_support.h"
#include "process/state.h"
#include "strings/string_records.h"
#include "unit_support.h"

using namespace vexa;
using namespace vexa_test;

namespace {

using Obj = ObjectRef;

// The string and its encoding tag.
std::pair<std::string, uint32_t> Tagged(VexaString *owned) {
    // The reference wraps the string passed in, so the pair below is built from it while it is
    // still held; a null string gets the tag 0.
    StringRef s(owned);
    return {std::string(StringBytes(s.get()), StringLength(s.get())), s.get() ? s.get()->encoding : 0};
}

// Strings made here are tagged unknown unless a caller names an encoding, and the byte count is
// narrowed to uint32_t.
VexaString *Make(const std::string &bytes, uint32_t encoding = VEXA_ENC_UNKNOWN) {
    return StringCreate(bytes.data(), uint32_t(bytes.size()), encoding);
}

// Builds a bare runtime object of the class found by name, with no constructor run; the stream
// helpers below call the storage constructors themselves.
VexaObject *NewOf(const char *className) { return RuntimeNewObject(ClassNamed(className)); }

// The helper drops its own reference to the text when it returns, and the stream keeps reading it,
// as StringIsReferencedUntilClose checks.
VexaObject *StringStream(const std::string &bytes) {
    VexaObject *s = NewOf("BinaryStream");
    StringRef text(Make(bytes));
    BinaryStringStringCtor(s, text.get());
    return s;
}

// The stream starts with the block's byte order and size, as
// MemoryBlockByteOrderAndLengthStartFromTheBlock checks.
VexaObject *BlockStream(VexaObject *block) {
    VexaObject *s = NewOf("BinaryStream");
    BinaryStringMemoryBlockCtor(s, block);
    return s;
}

// Copies exactly size bytes from the block's data; a block with no data yields an empty string.
std::string BlockBytes(VexaObject *block) {
    auto *b = reinterpret_cast<VexaMemoryBlock *>(block);
    return b->data ? std::string(reinterpret_cast<const char *>(b->data), size_t(b->size)) : std::string();
}

// Formats each byte as two uppercase hex digits with single spaces between them, so "\x01\xAB"
// becomes "01 AB" and an empty input gives "".
std::string Hex(const std::string &bytes) {
    std::string out;
    // Two digits and the terminating null need three chars; four leaves room to spare.
    char two[4];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02X", c);
        if (!out.empty()) out += ' ';
        out += two;
    }
    return out;
}

// What the stream wrote into a new empty block, in the given byte order.
std::string Written(void (*write)(VexaObject *), bool littleEndian) {
    // The block starts at size 0, so once close cuts it to the stream's length it holds just the
    // written bytes.
    Obj block(newMemoryBlock(0));
    Obj s(BlockStream(block));
    // The order is set before the write, because each writer reads the flag when it lays out its
    // bytes.
    AsBinaryStream(s)->littleEndian = littleEndian;
    write(s);
    // Closing first matters: while open the block has grown by at least 32 bytes, and only close
    // cuts it back to the written length.
    BinaryStreamClose(s);
    return BlockBytes(block);
}

// --- binary values ------------------------------------------------------------------

TEST(BinaryStreamValues, WritersInBothByteOrders) {
    // Each writer runs against a fresh block in both byte orders; narrow writers keep only their
    // low bits, so 0x12345 as Int16 gives 23 45 and 0x1FF as Byte gives FF, and Boolean writes any
    // nonzero value as 01.
    const struct {
        const char *what;
        void (*write)(VexaObject *);
        const char *bigEndian, *littleEndian;
    } cases[] = {
        {"Int32 1", [](VexaObject *s) { BinaryStreamWriteInt32(s, 1); }, "00 00 00 01", "01 00 00 00"},
        {"Long -2", [](VexaObject *s) { BinaryStreamWriteLong(s, -2); }, "FF FF FF FE", "FE FF FF FF"},
        {"UInt32", [](VexaObject *s) { BinaryStreamWriteUInt32(s, 0x80000001u); }, "80 00 00 01", "01 00 00 80"},
        {"Short 0x1234", [](VexaObject *s) { BinaryStreamWriteShort(s, 0x1234); }, "12 34", "34 12"},
        {"Int16 keeps 16 bits", [](VexaObject *s) { BinaryStreamWriteInt16(s, 0x12345); }, "23 45", "45 23"},
        {"UInt16", [](VexaObject *s) { BinaryStreamWriteUInt16(s, 0xFFFE); }, "FF FE", "FE FF"},
        {"Byte keeps 8 bits", [](VexaObject *s) { BinaryStreamWriteByte(s, 0x1FF); }, "FF", "FF"},
        {"Int8 -1", [](VexaObject *s) { BinaryStreamWriteInt8(s, -1); }, "FF", "FF"},
        {"UInt8", [](VexaObject *s) { BinaryStreamWriteUInt8(s, 0x7F); }, "7F", "7F"},
        {"Int64", [](VexaObject *s) { BinaryStreamWriteInt64(s, 0x0102030405060708LL); },
         "01 02 03 04 05 06 07 08", "08 07 06 05 04 03 02 01"},
        {"UInt64", [](VexaObject *s) { BinaryStreamWriteUInt64(s, 0xFF00000000000001ULL); },
         "FF 00 00 00 00 00 00 01", "01 00 00 00 00 00 00 FF"},
        {"Currency 1.0", [](VexaObject *s) { BinaryStreamWriteCurrency(s, 10000); },
         "00 00 00 00 00 00 27 10", "10 27 00 00 00 00 00 00"},
        {"Single 1.0", [](VexaObject *s) { BinaryStreamWriteSingle(s, 1.0f); }, "3F 80 00 00", "00 00 80 3F"},
        {"Double -2.0", [](VexaObject *s) { BinaryStreamWriteDouble(s, -2.0); },
         "C0 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 C0"},
        {"Boolean 5", [](VexaObject *s) { BinaryStreamWriteBoolean(s, 5); }, "01", "01"},
        {"Boolean 0", [](VexaObject *s) { BinaryStreamWriteBoolean(s, 0); }, "00", "00"},
    };
    // Each case runs twice, each time through Written with its own new block, so the big-endian
    // run leaves nothing behind for the little-endian one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(Written(c.write, false)), c.bigEndian);
        EXPECT_EQ(Hex(Written(c.write, true)), c.littleEndian);
    }
}

// Every reader's result is widened to double so one table covers all widths; 4294967295 and
// 4294967296 are exact in a double, and the Single bytes 3F C0 00 00 decode to 1.5 under IEEE 754.
TEST(BinaryStreamValues, ReadersInBothByteOrders) {
    const struct {
        const char *what;
        std::string bytes;
        bool littleEndian;
        double (*read)(VexaObject *);
        double expected;
    } cases[] = {
        {"UInt16 big", "\x12\x34", false, [](VexaObject *s) { return double(BinaryStreamReadUInt16(s)); }, 0x1234},
        {"UInt16 little", "\x12\x34", true, [](VexaObject *s) { return double(BinaryStreamReadUInt16(s)); }, 0x3412},
        {"UInt16 zero-extends", "\xFF\xFE", false, [](VexaObject *s) { return double(BinaryStreamReadUInt16(s)); },
         65534},
        {"Int16 sign-extends", "\xFF\xFE", false, [](VexaObject *s) { return double(BinaryStreamReadInt16(s)); }, -2},
        {"Short sign-extends", "\xFE\xFF", true, [](VexaObject *s) { return double(BinaryStreamReadShort(s)); }, -2},
        {"Byte", "\x80", false, [](VexaObject *s) { return double(BinaryStreamReadByte(s)); }, 128},
        {"UInt8", "\xFF", false, [](VexaObject *s) { return double(BinaryStreamReadUInt8(s)); }, 255},
        {"Int8", "\x80", false, [](VexaObject *s) { return double(BinaryStreamReadInt8(s)); }, -128},
        {"Boolean 2", "\x02", false, [](VexaObject *s) { return double(BinaryStreamReadBoolean(s)); }, 1},
        {"Boolean 0", std::string(1, '\0'), false, [](VexaObject *s) { return double(BinaryStreamReadBoolean(s)); },
         0},
        {"Long", "\xFF\xFF\xFF\xFE", false, [](VexaObject *s) { return double(BinaryStreamReadLong(s)); }, -2},
        {"Int32 little", std::string("\x01\x00\x00\x00", 4), true,
         [](VexaObject *s) { return double(BinaryStreamReadInt32(s)); }, 1},
        {"UInt32", "\xFF\xFF\xFF\xFF", false, [](VexaObject *s) { return double(BinaryStreamReadUInt32(s)); },
         4294967295.0},
        {"Int64", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFD", 8), false,
         [](VexaObject *s) { return double(BinaryStreamReadInt64(s)); }, -3},
        {"UInt64", std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8), false,
         [](VexaObject *s) { return double(BinaryStreamReadUInt64(s)); }, 4294967296.0},
        {"Currency", std::string("\x10\x27\x00\x00\x00\x00\x00\x00", 8), true,
         [](VexaObject *s) { return double(BinaryStreamReadCurrency(s)); }, 10000},
        {"Single", std::string("\x3F\xC0\x00\x00", 4), false,
         [](VexaObject *s) { return double(BinaryStreamReadSingle(s)); }, 1.5},
        {"Double", std::string("\x00\x00\x00\x00\x00\x00\x04\x40", 8), true,
         [](VexaObject *s) { return BinaryStreamReadDouble(s); }, 2.5},
    };
    // Each case gets its own string stream with the order set before the read.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Obj s(StringStream(c.bytes));
        AsBinaryStream(s)->littleEndian = c.littleEndian;
        EXPECT_EQ(c.read(s), c.expected);
        // A full read consumes exactly its width, so the position ends at the input's size, for
        // example 8 after an Int64.
        EXPECT_EQ(BinaryStreamGetPosition(s), c.bytes.size());
    }
}

// A value read that finds fewer bytes than its width returns 0 but still moves the position past
// the bytes it did get.
TEST(BinaryStreamValues, ShortReadsGiveZeroAndConsumeWhatArrived) {
    Obj s(StringStream("abcdefg"));
    // Position 4 in "abcdefg" leaves three bytes, one short of an Int32.
    BinaryStreamSetPosition(s, 0, 4);
    EXPECT_EQ(BinaryStreamReadInt32(s), 0);  // three bytes left
    EXPECT_EQ(BinaryStreamGetPosition(s), 7u);
    EXPECT_TRUE(BinaryStreamEOF(s));
    EXPECT_EQ(BinaryStreamReadBoolean(s), 0);
    EXPECT_EQ(BinaryStreamReadDouble(s), 0.0);
    // The error stays 0 after all three short reads.
    EXPECT_EQ(BinaryStreamLastErrorGetter(s), 0);  // a short read is not an error

    // From position 3 a request for 10 bytes returns the four that remain.
    BinaryStreamSetPosition(s, 0, 3);
    EXPECT_EQ(Take(BinaryStreamRead(s, 10, nullptr)), "defg");  // 4 before the end
    BinaryStreamSetPosition(s, 0, 1);
    EXPECT_EQ(Take(BinaryStreamRead(s, 2, nullptr)), "bc");
    // Zero and negative counts return an empty string and leave the position where "bc" left it,
    // at 3.
    for (int32_t count : {0, -1, -100}) EXPECT_EQ(Take(BinaryStreamRead(s, count, nullptr)), "") << count;
    EXPECT_EQ(BinaryStreamGetPosition(s), 3u);
}

// A Pascal string is one length byte and then the text, so a write keeps at most 255 bytes.
TEST(BinaryStreamValues, PascalStrings) {
    std::string longText;
    // 300 letters cycling through the alphabet, longer than one length byte can count.
    for (int i = 0; i < 300; ++i) longText += char('a' + i % 26);
    Obj block(newMemoryBlock(0));
    Obj s(BlockStream(block));
    StringRef text(Make(longText)), empty, shortText(Make("hi"));
    BinaryStreamWritePString(s, text.get());
    BinaryStreamWritePString(s, empty.get());
    BinaryStreamWritePString(s, shortText.get());
    // 1 + 255 for the cut long text, 1 for the empty string's bare length byte and 1 + 2 for "hi"
    // gives 260.
    EXPECT_EQ(BinaryStreamGetPosition(s), 1u + 255 + 1 + 3);
    BinaryStreamSetPosition(s, 0, 0);
    // The first byte is the length, 255, not 300.
    EXPECT_EQ(BinaryStreamReadByte(s), 255);
    BinaryStreamSetPosition(s, 0, 0);
    EXPECT_EQ(Take(BinaryStreamReadPString(s, nullptr)), longText.substr(0, 255));
    EXPECT_EQ(Take(BinaryStreamReadPString(s, nullptr)), "");
    // With an encoding object the read tags its result with that encoding, expected here to be
    // UTF-8; with nullptr the tag stays unknown.
    Obj utf8(getTextEncoding(0x0100, 0, 2));
    EXPECT_EQ(Tagged(BinaryStreamReadPString(s, utf8)), std::make_pair(std::string("hi"), uint32_t(VEXA_ENC_UTF8)));
    EXPECT_EQ(Take(BinaryStreamReadPString(s, nullptr)), "");  // nothing left

    // A length byte promising more than there is.
    Obj cut(StringStream("\x05xy"));
    // The length byte asks for 5 but only "xy" follows, so the read returns the two bytes it
    // found.
    EXPECT_EQ(Tagged(BinaryStreamReadPString(cut, nullptr)), std::make_pair(std::string("xy"), uint32_t(VEXA_ENC_UNKNOWN)));
}

// Write copies a string's stored bytes without converting them: UTF-16 "ab" lands as a, 0, b, 0,
// and a null string adds nothing.
TEST(BinaryStreamValues, WriteTakesTheBytesAsTheyAre) {
    Obj block(newMemoryBlock(0));
    Obj s(BlockStream(block));
    StringRef wide(StringToUTF16(StringRef(Make("ab", VEXA_ENC_UTF8)).get()));
    BinaryStreamWrite(s, wide.get());
    BinaryStreamWrite(s, nullptr);
    BinaryStreamClose(s);
    EXPECT_EQ(BlockBytes(block), std::string("a\0b\0", 4));
}

// --- the string storage ----------------------------------------------------------------

TEST(BinaryStreamStorage, StringIsReadOnly) {
    // A stream over a string reports the string's size as its length and refuses every change to
    // it.
    Obj s(StringStream("abc"));
    EXPECT_EQ(BinaryStreamGetLength(s), 3u);
    BinaryStreamWriteByte(s, 1);
    // The refused write sets error 100 and does not move the position.
    EXPECT_EQ(BinaryStreamLastErrorGetter(s), 100);
    EXPECT_EQ(BinaryStreamGetPosition(s), 0u);
    BinaryStreamSetLength(s, 0, 1);
    EXPECT_EQ(BinaryStreamGetLength(s), 3u);
    // Seeking to 99 in a 3-byte string stops at 3, which is then the end.
    BinaryStreamSetPosition(s, 0, 99);
    EXPECT_EQ(BinaryStreamGetPosition(s), 3u);  // clamped to the size
    EXPECT_TRUE(BinaryStreamEOF(s));
    // No OS handle lies behind a string, so the handle getter gives -1.
    EXPECT_EQ(BinaryStreamHandleGetter(s, kWin32Handle), -1);
    BinaryStreamClose(s);
    // Close keeps the last error instead of clearing it.
    EXPECT_EQ(BinaryStreamLastErrorGetter(s), 100);  // kept at closing
}

// The stream is constructed a second time over a new string.
TEST(BinaryStreamStorage, StringIsReferencedUntilClose) {
    VexaString *text = Make("kept");
    Obj s(StringStream(""));
    BinaryStringStringCtor(s, text);
    // The stream holds its own reference to the text, so the bytes survive the test giving up its
    // reference.
    RuntimeUnlockString(text);  // the stream's reference keeps the bytes
    EXPECT_EQ(Take(BinaryStreamRead(s, 4, nullptr)), "kept");
}

// --- the memory-block storage -------------------------------------------------------------

TEST(BinaryStreamStorage, MemoryBlockByteOrderAndLengthStartFromTheBlock) {
    // Both orders are tried, so the stream's flag is shown to be copied from the block and not
    // left at a default.
    for (bool little : {true, false}) {
        Obj block(newMemoryBlock(6));
        // The cast reaches the block's own byte-order field.
        reinterpret_cast<VexaMemoryBlock *>(block.operator VexaObject *())->littleEndian = little;
        Obj s(BlockStream(block));
        EXPECT_EQ(AsBinaryStream(s)->littleEndian, little);
        EXPECT_EQ(BinaryStreamGetLength(s), 6u);
        EXPECT_FALSE(BinaryStreamEOF(s));
    }
    Obj fresh(NewOf("BinaryStream"));
    // A stream with no storage constructor run starts big-endian, with the flag at 0.
    EXPECT_EQ(AsBinaryStream(fresh)->littleEndian, 0);
}

// Writing past the block's size grows it; as the cases show, growth is at least 32 bytes or the
// block's own size if larger (40 grows to 80), and when that still falls short of the write's end
// the count is added as well (2 + 32 + 100).
TEST(BinaryStreamStorage, MemoryBlockGrowsAndIsCutToTheLengthAtClose) {
    const struct {
        int32_t size;
        uint32_t position;
        std::string written;
        int32_t sizeWhileOpen;  // after the write
        std::string finalBytes;
    } cases[] = {
        {0, 0, "hello", 32, "hello"},                       // grows by the 32-byte minimum
        {4, 2, "abcdef", 36, std::string("\0\0abcdef", 8)},  // 4 + 32 covers the end
        {40, 38, "xy", 80, std::string(38, '\0') + "xy"},   // reaching the size grows too
        {10, 0, "abc", 10, std::string("abc") + std::string(7, '\0')},
        {2, 0, std::string(100, 'z'), 2 + 32 + 100, std::string(100, 'z')},  // growth plus the count
    };
    // Each case gets a new block and stream; the trace is the final size, since the cases carry no
    // names.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.finalBytes.size());
        Obj block(newMemoryBlock(c.size));
        Obj s(BlockStream(block));
        BinaryStreamSetPosition(s, 0, c.position);
        StringRef text(Make(c.written));
        BinaryStreamWrite(s, text.get());
        EXPECT_EQ(memoryBlockGetSize(block), c.sizeWhileOpen);
        EXPECT_EQ(BinaryStreamGetLength(s), c.finalBytes.size());
        BinaryStreamClose(s);
        EXPECT_EQ(BlockBytes(block), c.finalBytes);
    }
}

// Seeking on a block stream is clamped to the block's size, and setting the length resizes the
// block.
TEST(BinaryStreamStorage, MemoryBlockPositionAndLength) {
    Obj block(newMemoryBlock(4));
    Obj s(BlockStream(block));
    BinaryStreamSetPosition(s, 0, 9);
    EXPECT_EQ(BinaryStreamGetPosition(s), 4u);  // clamped to the block's size
    // At the end of the 4-byte block a read of 2 finds nothing.
    EXPECT_EQ(Take(BinaryStreamRead(s, 2, nullptr)), "");
    // 0x80000000 is one past the largest int32 size, and the block stays at 4 bytes.
    BinaryStreamSetLength(s, 0, 0x80000000ull);
    EXPECT_EQ(memoryBlockGetSize(block), 4);
    // Shrinking to 2 cuts the block itself, not just the stream's length.
    BinaryStreamSetLength(s, 0, 2);
    EXPECT_EQ(memoryBlockGetSize(block), 2);
    EXPECT_EQ(BinaryStreamGetLength(s), 2u);
    EXPECT_TRUE(BinaryStreamEOF(s));
}

// A block made over a plain pointer has size -1, and the stream reads that size as 4294967295 and
// never clamps to it.
TEST(BinaryStreamStorage, MemoryBlockOverForeignMemoryIsNotClamped) {
    // The array is declared before block and stream, so it outlives both.
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Obj block(PtrToMemoryBlock(bytes));
    Obj s(BlockStream(block));
    EXPECT_EQ(BinaryStreamGetLength(s), 4294967295u);
    EXPECT_FALSE(BinaryStreamEOF(s));
    BinaryStreamSetPosition(s, 0, 6);
    // The byte order is forced big-endian so that bytes 7 and 8 read as 0x0708.
    AsBinaryStream(s)->littleEndian = 0;
    EXPECT_EQ(BinaryStreamReadUInt16(s), 0x0708);
    BinaryStreamSetPosition(s, 0, 0);
    // The write goes straight into the caller's array.
    BinaryStreamWriteInt16(s, 0x0A0B);
    BinaryStreamClose(s);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0x0B);
    // Close does not cut or resize a block whose size is unknown.
    EXPECT_EQ(memoryBlockGetSize(block), -1);  // close leaves foreign memory alone
}

// --- closed and missing streams ------------------------------------------------------------

TEST(StreamLifecycle, ClosedStreamsDoNothing) {
    // Once closed, a stream reads zero and empty, reports length and position 0 and EOF false, and
    // ignores writes and a second close without setting an error.
    Obj s(StringStream("abcd"));
    BinaryStreamClose(s);
    EXPECT_EQ(BinaryStreamReadInt32(s), 0);
    EXPECT_EQ(Take(BinaryStreamRead(s, 4, nullptr)), "");
    EXPECT_EQ(BinaryStreamGetLength(s), 0u);
    EXPECT_EQ(BinaryStreamGetPosition(s), 0u);
    EXPECT_FALSE(BinaryStreamEOF(s));
    EXPECT_EQ(BinaryStreamHandleGetter(s, kWin32Handle), -1);
    BinaryStreamWriteInt32(s, 1);
    BinaryStreamClose(s);
    EXPECT_EQ(BinaryStreamLastErrorGetter(s), 0);

    // Text streams that were never opened give empty reads, EOF false and no write error.
    Obj in(NewOf("TextInputStream")), out(NewOf("TextOutputStream"));  // never opened
    EXPECT_EQ(Take(TextInputStreamReadLine(in, nullptr)), "");
    EXPECT_EQ(Take(TextInputStreamReadAll(in, nullptr)), "");
    EXPECT_FALSE(TextInputStreamEOF(in));
    StringRef line(Make("x"));
    TextOutputStreamWriteLine(out, line.get());
    EXPECT_EQ(TextOutputStreamWriteError(out), 0);
}

// Every entry point given a nil stream prints a failed-assertion report to stdout naming the
// failed condition: "stream" on the binary side and "obj" on the text side.
TEST(StreamLifecycle, NilStreamIsAFailedAssertion) {
    const struct {
        const char *what;
        void (*call)();
        const char *condition;
    } cases[] = {
        {"binary read", [] { BinaryStreamReadInt32(nullptr); }, "stream"},
        {"binary close", [] { BinaryStreamClose(nullptr); }, "stream"},
        {"binary error", [] { BinaryStreamLastErrorGetter(nullptr); }, "stream"},
        {"binary ctor", [] { BinaryStringStringCtor(nullptr, nullptr); }, "stream"},
        {"text read line", [] { TextInputStreamReadLine(nullptr, nullptr); }, "obj"},
        {"text eof", [] { TextInputStreamEOF(nullptr); }, "obj"},
        {"text write", [] { TextOutputStreamWrite(nullptr, nullptr); }, "obj"},
        {"text error", [] { TextOutputStreamWriteError(nullptr); }, "obj"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // CapturedStdout runs the call and returns what it printed, so the report can be searched
        // piece by piece.
        std::string report = CapturedStdout(c.call);
        EXPECT_NE(report.find("Runtime Error 4:Failed Assertion"), std::string::npos) << report;
        EXPECT_NE(report.find("Common/runFileAccess: "), std::string::npos) << report;
        EXPECT_NE(report.find(std::string("Failure Condition: ") + c.condition + "\n"), std::string::npos) << report;
    }
}

// A nil block passed to the memory-block constructor raises NilObjectException, reported on
// stderr, instead of failing an assertion.
TEST(StreamLifecycle, NilMemoryBlockRaises) {
    Obj s(NewOf("BinaryStream"));
    EXPECT_EQ(CapturedStderr([&] { BinaryStringMemoryBlockCtor(s, nullptr); }), "NilObjectException raised\n");
}

// --- files through FolderItem ---------------------------------------------------------------

class StreamFiles : public testing::Test {
protected:
    // Each process gets its own folder under the temp path, named by its process id, so concurrent
    // runs do not collide; an already existing folder is simply reused.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"vexa_streams_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
    }
    // Each recorded path has its attributes reset, since a read-only file would refuse deletion;
    // the folder removal succeeds only once every file in it is gone.
    void TearDown() override {
        for (const std::wstring &p : made_) {
            SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(p.c_str());
        }
        RemoveDirectoryW(folder_.c_str());
    }
    // The name is widened char by char, which keeps ASCII names as they are; every path is
    // recorded for TearDown, so repeated names just add entries whose second deletion fails
    // harmlessly.
    std::wstring PathOf(const char *name) {
        std::wstring p = folder_ + L"\\" + std::wstring(name, name + std::strlen(name));
        made_.push_back(p);
        return p;
    }
    // The wide path goes in as UTF-16 units, since wchar_t is 16 bits on Windows; the caller owns
    // the returned item.
    VexaObject *Item(const char *name) {
        std::wstring p = PathOf(name);
        StringRef wide(StringCreateWide(reinterpret_cast<const uint16_t *>(p.data()), uint32_t(p.size())));
        return RuntimeGetFolderItem(wide.get(), 0);
    }
    // "(missing)" cannot come from a real read, so a missing file is not confused with an empty
    // one.
    std::string Disk(const char *name) {
        std::FILE *f = _wfopen(PathOf(name).c_str(), L"rb");
        if (!f) return "(missing)";
        std::string bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
        return bytes;
    }
    // Binary mode keeps CR and LF bytes as given, since the text readers are tested on exact line
    // ends.
    void Put(const char *name, const std::string &bytes) {
        std::FILE *f = _wfopen(PathOf(name).c_str(), L"wb");
        // A failed assertion here returns from Put only; the calling test carries on.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    // The item is released on return, and the stream it opened is handed to the caller.
    VexaObject *TextInput(const char *name) {
        Obj item(Item(name));
        return FolderItemOpenAsTextFile(item);
    }

    std::wstring folder_;
    std::vector<std::wstring> made_;
};

// Two Int32 1s in opposite orders and a Pascal "abc" add up to 4 + 4 + 4 = 12 bytes.
TEST_F(StreamFiles, BinaryFileWrittenAndReadBack) {
    Obj item(Item("data.bin"));
    {
        Obj s(FolderItemCreateBinaryFile(item, nullptr));
        ASSERT_NE(s.operator VexaObject *(), nullptr);
        BinaryStreamWriteInt32(s, 1);
        // Switching order mid-stream affects only later writes: the first Int32 stays big-endian.
        AsBinaryStream(s)->littleEndian = 1;
        BinaryStreamWriteInt32(s, 1);
        StringRef p(Make("abc"));
        BinaryStreamWritePString(s, p.get());
        EXPECT_EQ(BinaryStreamGetLength(s), 12u);
        EXPECT_TRUE(BinaryStreamEOF(s));
        BinaryStreamClose(s);
        EXPECT_EQ(BinaryStreamLastErrorGetter(s), 0);
    }
    EXPECT_EQ(Hex(Disk("data.bin")), "00 00 00 01 01 00 00 00 03 61 62 63");

    // The second argument 0 opens for reading only, and the new stream starts big-endian, so the
    // first value reads back as 1.
    Obj s(FolderItemOpenAsBinaryFile(item, 0));
    ASSERT_NE(s.operator VexaObject *(), nullptr);
    EXPECT_EQ(BinaryStreamReadInt32(s), 1);
    BinaryStreamSetPosition(s, 0, 8);
    EXPECT_EQ(Take(BinaryStreamReadPString(s, nullptr)), "abc");
    BinaryStreamWriteByte(s, 7);  // opened for reading only
    // The file stream's error is the Windows error code, here ERROR_ACCESS_DENIED, and the file
    // stays 12 bytes.
    EXPECT_EQ(BinaryStreamLastErrorGetter(s), int32_t(ERROR_ACCESS_DENIED));
    BinaryStreamClose(s);
    EXPECT_EQ(BinaryStreamLastErrorGetter(s), int32_t(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Disk("data.bin").size(), 12u);
}

TEST_F(StreamFiles, ReadWriteFileLengthAndPosition) {
    // With the second argument 1 the file is opened for reading and writing.
    Put("rw.bin", "0123456789");
    Obj item(Item("rw.bin"));
    Obj s(FolderItemOpenAsBinaryFile(item, 1));
    ASSERT_NE(s.operator VexaObject *(), nullptr);
    BinaryStreamSetPosition(s, 0, 8);
    // The file is cut to "0123" while the position stays at 8, past the new end.
    BinaryStreamSetLength(s, 0, 4);  // the position stays where it was
    EXPECT_EQ(BinaryStreamGetLength(s), 4u);
    EXPECT_EQ(BinaryStreamGetPosition(s), 8u);
    BinaryStreamSetPosition(s, 0, 1);
    // Writing 'x' at 1 gives "0x23", and the position moves to 2, short of the end 4.
    BinaryStreamWriteByte(s, 'x');
    EXPECT_FALSE(BinaryStreamEOF(s));
    BinaryStreamSetPosition(s, 0, 4);
    EXPECT_TRUE(BinaryStreamEOF(s));
    BinaryStreamClose(s);
    EXPECT_EQ(Disk("rw.bin"), "0x23");
}

// Every opener returns null for a file that is not there and sets the item's error to 101.
TEST_F(StreamFiles, OpeningFailuresSetTheItemsCode) {
    Obj missing(Item("missing.txt"));
    const struct {
        const char *what;
        VexaObject *(*open)(VexaObject *);
    } cases[] = {
        {"binary read", [](VexaObject *i) { return FolderItemOpenAsBinaryFile(i, 0); }},
        {"binary read-write", [](VexaObject *i) { return FolderItemOpenAsBinaryFile(i, 1); }},
        {"text", [](VexaObject *i) { return FolderItemOpenAsTextFile(i); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting the error before each call ensures the 101 comes from that call, not the one
        // before.
        FolderItemSetLastError(missing, 0, 0);
        EXPECT_EQ(c.open(missing), nullptr);
        EXPECT_EQ(FolderItemGetLastError(missing), 101);
    }
    // No opener creates the file, the read-write one included.
    EXPECT_FALSE(Exists(folder_ + L"\\missing.txt"));

    // Creating in a folder that does not exist fails with 101 as well, and appending there returns
    // null too.
    Obj nowhere(Item("no_such_folder\\file.txt"));
    EXPECT_EQ(FolderItemCreateTextFile(nowhere), nullptr);
    EXPECT_EQ(FolderItemGetLastError(nowhere), 101);
    EXPECT_EQ(FolderItemAppendToTextFile(nowhere), nullptr);

    // A file being written can be opened neither for writing nor for
    // reading: an opener shares reading only.
    Obj item(Item("busy.txt"));
    // The writer stays open for the rest of the test, so both later opens meet the held file and
    // fail with 104.
    Obj writer(FolderItemCreateTextFile(item));
    EXPECT_EQ(FolderItemOpenAsBinaryFile(item, 1), nullptr);
    EXPECT_EQ(FolderItemGetLastError(item), 104);
    Obj reader(FolderItemOpenAsTextFile(item));
    EXPECT_EQ(reader.operator VexaObject *(), nullptr);
    EXPECT_EQ(FolderItemGetLastError(item), 104);
}

// WriteLine adds the stream's delimiter, CR LF by default, while Write adds none.
TEST_F(StreamFiles, TextOutputLinesDelimitersAndAppending) {
    Obj item(Item("out.txt"));
    {
        Obj out(FolderItemCreateTextFile(item));
        ASSERT_NE(out.operator VexaObject *(), nullptr);
        StringRef x(Make("x", VEXA_ENC_UTF8)), y(Make("y", VEXA_ENC_UTF8));
        TextOutputStreamWriteLine(out, x.get());
        // A null line writes only the delimiter, which gives the empty second line.
        TextOutputStreamWriteLine(out, nullptr);
        StringRef bar(Make("|", VEXA_ENC_UTF8));
        // The delimiter is set through the field's offset in the stream object, and each later
        // WriteLine on this stream uses "|".
        stringSetter(out, offsetof(TextOutputStreamObject, delimiter), bar.get());
        TextOutputStreamWriteLine(out, x.get());
        TextOutputStreamWrite(out, y.get());
        // The stream is flushed and its write error checked while it is still open.
        TextOutputStreamFlush(out);
        EXPECT_EQ(TextOutputStreamWriteError(out), 0);
    }
    EXPECT_EQ(Disk("out.txt"), "x\r\n\r\nx|y");
    {
        // A new append stream starts again with CR LF, so "z" ends with CR LF even though the
        // earlier stream used "|".
        Obj out(FolderItemAppendToTextFile(item));
        StringRef z(Make("z"));
        TextOutputStreamWriteLine(out, z.get());
    }
    EXPECT_EQ(Disk("out.txt"), "x\r\n\r\nx|yz\r\n");
    {
        Obj fresh(Item("fresh.txt"));
        // Appending to a file that does not exist creates it.
        Obj out(FolderItemAppendToTextFile(fresh));
        ASSERT_NE(out.operator VexaObject *(), nullptr);
        StringRef a(Make("a"));
        TextOutputStreamWrite(out, a.get());
    }
    EXPECT_EQ(Disk("fresh.txt"), "a");
    {
        // Opening with create and writing nothing leaves the file empty.
        Obj out(FolderItemCreateTextFile(item));  // truncates
    }
    EXPECT_EQ(Disk("out.txt"), "");
}

// WriteLine converts the delimiter into the line's encoding before writing it, as each case's
// expected bytes show.
TEST_F(StreamFiles, TextOutputDelimiterFollowsTheLinesEncoding) {
    const struct {
        const char *what;
        std::string line;
        uint32_t lineEncoding;
        // An empty delimiter string makes the stream write its default, which in the first case
        // becomes CR LF as UTF-16 units.
        std::string delimiter;  // empty: the default
        uint32_t delimiterEncoding;
        std::string expected;
    } cases[] = {
        {"UTF-16 line, default end", std::string("x\0", 2), VEXA_ENC_UTF16, "", 0,
         std::string("x\0\r\0\n\0", 6)},
        {"UTF-16 line, UTF-8 delimiter", std::string("x\0", 2), VEXA_ENC_UTF16, ";", VEXA_ENC_UTF8,
         std::string("x\0;\0", 4)},
        {"delimiter of unknown encoding", std::string("x\0", 2), VEXA_ENC_UTF16, ";", VEXA_ENC_UNKNOWN,
         std::string("x\0;", 3)},
        {"UTF-8 line, UTF-16 delimiter", "\xC3\xA9", VEXA_ENC_UTF8, std::string("\xE9\0", 2), VEXA_ENC_UTF16,
         "\xC3\xA9\xC3\xA9"},
        {"empty line: ASCII", "", 0, std::string(";\0", 2), VEXA_ENC_UTF16, ";"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case reuses enc.txt; creating it anew truncates it, and the inner scope closes the
        // stream before the file is read.
        Obj item(Item("enc.txt"));
        {
            Obj out(FolderItemCreateTextFile(item));
            StringRef line(Make(c.line, c.lineEncoding));
            StringRef delimiter(Make(c.delimiter, c.delimiterEncoding));
            stringSetter(out, offsetof(TextOutputStreamObject, delimiter), delimiter.get());
            TextOutputStreamWriteLine(out, line.get());
        }
        EXPECT_EQ(Hex(Disk("enc.txt")), Hex(c.expected));
    }
}

// CR, LF and CR LF each end one line; CR CR and LF CR end two, and a last line with no end is
// still returned.
TEST_F(StreamFiles, TextInputLineEnds) {
    const struct {
        const char *what;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR, LF and CR LF", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"empty lines", "\n\r\n\r", {"", "", ""}},
        {"CR CR is two ends", "a\r\rb", {"a", "", "b"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"no end at all", "abc", {"abc"}},
        {"CR LF across two buffers", std::string(1023, 'x') + "\r\ny", {std::string(1023, 'x'), "y"}},
        {"line longer than a buffer", std::string(2500, 'q') + "\nz", {std::string(2500, 'q'), "z"}},
        {"other low and high bytes end nothing", "\t\x01\x0B\x0C\x0E\x8A\x8D\xFF\x0D\x0A" "ab\x8D\t\x0A" "c",
         {"\t\x01\x0B\x0C\x0E\x8A\x8D\xFF", "ab\x8D\t", "c"}},
        {"the same one byte further", "-\t\x01\x0B\x0C\x0E\x8A\x8D\xFF\x0D\x0A" "ab\x8D\t\x0A" "c",
         {"-\t\x01\x0B\x0C\x0E\x8A\x8D\xFF", "ab\x8D\t", "c"}},
    };
    // The stream is destroyed at the end of each pass, before Put rewrites in.txt for the next
    // case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Put("in.txt", c.bytes);
        Obj in(TextInput("in.txt"));
        ASSERT_NE(in.operator VexaObject *(), nullptr);
        for (const std::string &expected : c.lines) {
            EXPECT_FALSE(TextInputStreamEOF(in));
            EXPECT_EQ(Take(TextInputStreamReadLine(in, nullptr)), expected);
        }
        EXPECT_TRUE(TextInputStreamEOF(in));
        // Past the end a further ReadLine gives an empty string.
        EXPECT_EQ(Take(TextInputStreamReadLine(in, nullptr)), "");
    }
}

// With a UTF-16 encoding lines are split on 2-byte little-endian units, so the bytes 0D 0A at an
// odd unit boundary read as one character.
TEST_F(StreamFiles, TextInputUtf16LinesWorkOnUnits) {
    // The unit 0A0D is a character, not a line end; lines end at 000D / 000A.
    Put("wide.txt", std::string("a\0\r\0\n\0\x0D\x0A\n\0b\0", 12));
    Obj in(TextInput("wide.txt"));
    // The reads below are expected to tag their lines UTF-16.
    Obj utf16(getTextEncoding(0x0100, 0, 0));
    EXPECT_EQ(Tagged(TextInputStreamReadLine(in, utf16)), std::make_pair(std::string("a\0", 2), uint32_t(VEXA_ENC_UTF16)));
    EXPECT_EQ(Hex(Take(TextInputStreamReadLine(in, utf16))), "0D 0A");
    EXPECT_EQ(Take(TextInputStreamReadLine(in, utf16)), std::string("b\0", 2));
    EXPECT_TRUE(TextInputStreamEOF(in));

    // A CR unit that ends the buffer pairs with the LF unit that starts the next.
    std::string text;
    // 511 units fill 1022 bytes, so the CR unit takes the last two bytes of a 1024-byte buffer.
    for (int i = 0; i < 511; ++i) text += std::string("w\0", 2);
    Put("wide2.txt", text + std::string("\r\0\n\0v\0", 6));
    Obj in2(TextInput("wide2.txt"));
    // The first line is the 1022 bytes of "w" units, and "v" follows with no empty line between.
    EXPECT_EQ(Take(TextInputStreamReadLine(in2, utf16)).size(), 1022u);
    EXPECT_EQ(Take(TextInputStreamReadLine(in2, utf16)), std::string("v\0", 2));
}

// Line reads, counted reads and ReadAll share one buffered position on the same stream.
TEST_F(StreamFiles, TextInputBlocksPositionAndEncoding) {
    Put("mix.txt", "ab\ncdef");
    Obj in(TextInput("mix.txt"));
    EXPECT_EQ(Take(TextInputStreamReadLine(in, nullptr)), "ab");
    // The position after ReadLine is past the LF: "ab\n" is 3 bytes.
    EXPECT_EQ(TextInputStreamGetPosition(in), 3u);
    EXPECT_EQ(Take(TextInputStreamRead(in, 2, nullptr)), "cd");
    EXPECT_EQ(TextInputStreamGetPosition(in), 5u);
    // Zero and negative counts return empty and leave the position at 5.
    EXPECT_EQ(Take(TextInputStreamRead(in, 0, nullptr)), "");
    EXPECT_EQ(Take(TextInputStreamRead(in, -5, nullptr)), "");
    EXPECT_EQ(Take(TextInputStreamReadAll(in, nullptr)), "ef");
    EXPECT_TRUE(TextInputStreamEOF(in));
    EXPECT_EQ(Take(TextInputStreamRead(in, 3, nullptr)), "");

    // Seeking back to 1 and asking for 100 bytes returns the six that remain: the buffered bytes,
    // then nothing more from the file.
    TextInputStreamSetPosition(in, 0, 1);
    EXPECT_EQ(TextInputStreamGetPosition(in), 1u);
    EXPECT_EQ(Take(TextInputStreamRead(in, 100, nullptr)), "b\ncdef");  // buffer, then nothing more

    // Tags: the argument, else the stream's Encoding, else unknown.
    Obj utf8(getTextEncoding(0x0100, 0, 2)), ascii(getTextEncoding(0x0600, 0, 0));
    TextInputStreamSetPosition(in, 0, 0);
    // With no argument and no Encoding set, the tag is unknown.
    EXPECT_EQ(Tagged(TextInputStreamReadLine(in, nullptr)).second, uint32_t(VEXA_ENC_UNKNOWN));
    objSetter(in, offsetof(TextInputStreamObject, encoding), utf8);
    EXPECT_EQ(Tagged(TextInputStreamRead(in, 2, nullptr)).second, uint32_t(VEXA_ENC_UTF8));
    // An explicit argument wins over the stream's Encoding: ReadAll is tagged ASCII although the
    // stream now carries UTF-8.
    EXPECT_EQ(Tagged(TextInputStreamReadAll(in, ascii)), std::make_pair(std::string("ef"), uint32_t(VEXA_ENC_ASCII)));

    // Reads past the buffer go to the file directly.
    std::string big(3000, 'k');
    // The last byte differs from the rest so a read that stopped early or ran late would not
    // match.
    big[2999] = 'e';
    Put("big.txt", "a\n" + big);
    Obj in2(TextInput("big.txt"));
    EXPECT_EQ(Take(TextInputStreamReadLine(in2, nullptr)), "a");
    // After the 2-byte first line, a request for 5000 returns exactly the 3000 bytes left.
    EXPECT_EQ(Take(TextInputStreamRead(in2, 5000, nullptr)), big);
    EXPECT_TRUE(TextInputStreamEOF(in2));
}

// Streams can be built over an existing Win32 handle, C descriptor or FILE*, and the handle getter
// returns the handle of the kind asked for.
TEST_F(StreamFiles, HandleConstructorsAndHandles) {
    std::wstring path = PathOf("handle.bin");
    // Sharing is read only, and the file is opened for reading again only once the stream has
    // closed its handle.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    {
        Obj out(NewOf("TextOutputStream"));
        TextOutputStreamHandleCtor(out, int32_t(intptr_t(h)), kWin32Handle);
        EXPECT_EQ(TextOutputStreamHandleGetter(out, kWin32Handle), int32_t(intptr_t(h)));
        // A type the getter does not know, here 9, gives -1.
        EXPECT_EQ(TextOutputStreamHandleGetter(out, 9), -1);
        StringRef line(Make("one"));
        TextOutputStreamWriteLine(out, line.get());
        TextOutputStreamClose(out);  // closes the handle
    }
    // The output stream wrote "one" with the default CR LF end.
    EXPECT_EQ(Disk("handle.bin"), "one\r\n");

    int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    {
        Obj in(NewOf("TextInputStream"));
        TextInputStreamHandleCtor(in, fd, kCDescriptor);
        EXPECT_EQ(Take(TextInputStreamReadLine(in, nullptr)), "one");
        TextInputStreamClose(in);
    }
    std::FILE *f = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(f, nullptr);
    {
        Obj s(NewOf("BinaryStream"));
        BinaryStreamHandleCtor(s, int32_t(intptr_t(f)), kCFile);
        EXPECT_EQ(Take(BinaryStreamRead(s, 3, nullptr)), "one");
        // The length is the whole file, "one" plus CR LF, 5 bytes, not the 3 read so far.
        EXPECT_EQ(BinaryStreamGetLength(s), 5u);
        int32_t descriptor = BinaryStreamHandleGetter(s, kCDescriptor);
        EXPECT_GE(descriptor, 0);
        // The descriptor and the Win32 handle reported by the stream both lead to the same OS
        // handle.
        EXPECT_EQ(intptr_t(_get_osfhandle(descriptor)), intptr_t(BinaryStreamHandleGetter(s, kWin32Handle)));
    }

    // A descriptor that is not open, a nil FILE* or an unknown type is refused by all three stream
    // kinds.
    const struct {
        const char *what;
        int32_t handle, type;
    } refused[] = {
        {"descriptor not open", 4000, kCDescriptor},
        {"nil FILE*", 0, kCFile},
        {"unknown type", 1, 7},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        Obj s(NewOf("BinaryStream")), in(NewOf("TextInputStream")), out(NewOf("TextOutputStream"));
        EXPECT_EQ(CapturedStderr([&] { BinaryStreamHandleCtor(s, c.handle, c.type); }),
                  "UnsupportedFormatException raised\n");
        EXPECT_EQ(CapturedStderr([&] { TextInputStreamHandleCtor(in, c.handle, c.type); }),
                  "UnsupportedFormatException raised\n");
        EXPECT_EQ(CapturedStderr([&] { TextOutputStreamHandleCtor(out, c.handle, c.type); }),
                  "UnsupportedFormatException raised\n");
        // A refused constructor leaves the stream unopened, so it has no handle.
        EXPECT_EQ(BinaryStreamHandleGetter(s, kWin32Handle), -1);
    }
}

// Temporary files, named or not, are closed at cleanup, and a named one is deleted along with it.
TEST_F(StreamFiles, TemporaryFilesGoAwayWhenTheEntryRoutineEnds) {
    std::wstring path = PathOf("scratch.tmp");
    auto *file = new DataFile;
    ASSERT_TRUE(file->OpenTemporary(std::u16string(path.begin(), path.end())));
    // The stream is built over the open temporary file, which stays on disk while it is open.
    Obj named(NewBinaryStream(file));
    BinaryStreamWriteInt32(named, 7);
    EXPECT_TRUE(Exists(path));

    Obj unnamed(NewTemporaryBinaryStream());
    ASSERT_NE(unnamed.operator VexaObject *(), nullptr);
    BinaryStreamWriteInt64(unnamed, 1);
    // The unnamed temporary stream has a real Win32 handle.
    EXPECT_NE(BinaryStreamHandleGetter(unnamed, kWin32Handle), -1);

    DestroyCleanupHolders();  // what the loader does when the entry routine returns
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(BinaryStreamHandleGetter(named, kWin32Handle), -1);
    EXPECT_EQ(BinaryStreamHandleGetter(unnamed, kWin32Handle), -1);
    // After cleanup the named stream's write fails and sets a nonzero error.
    BinaryStreamWriteInt32(named, 1);  // on a closed file: an error, nothing more
    EXPECT_NE(BinaryStreamLastErrorGetter(named), 0);
}

// The test never deletes the DataFile; closing the stream ends it, deletes the file and drops its
// cleanup entry.
TEST_F(StreamFiles, ClosingATemporaryFileEarlyDropsItsHolder) {
    std::wstring path = PathOf("early.tmp");
    auto *file = new DataFile;
    ASSERT_TRUE(file->OpenTemporary(std::u16string(path.begin(), path.end())));
    {
        Obj s(NewBinaryStream(file));
        BinaryStreamClose(s);
    }
    EXPECT_FALSE(Exists(path));
    // Cleanup runs after the early close, so it must find no entry left for the file.
    DestroyCleanupHolders();  // must not reach the destroyed file
}

}  // namespace
