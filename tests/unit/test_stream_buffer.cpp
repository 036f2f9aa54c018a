// The data file's read buffer must not show: each interleaving of reads,
// writes, seeks, length changes and uses of the handle the stream gave out
// runs against a real file and against a plain model (the file's bytes and
// a position, as an unbuffered file behaves), comparing every read, the
// position, the length and EOF after each step and the file at the end.
// Lines read through a TextInputStream are checked the same way.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/streams.h"
#include "strings/string_records.h"

using namespace vexa;

namespace {

constexpr int64_t kFirst = DataFile::kFirstRefillSize;
constexpr int64_t kWhole = DataFile::kReadBufferSize;
constexpr int64_t kFileSize = 3 * kWhole + 123;

// Bytes with no short period, so a read from the wrong place shows.
std::string Pattern(int64_t n) {
    std::string bytes(size_t(n), '\0');
    for (int64_t i = 0; i < n; ++i) bytes[size_t(i)] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class DataFileBuffer : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"vexa_stream_buffer_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
    }
    void TearDown() override {
        for (const std::wstring &p : made_) DeleteFileW(p.c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    std::wstring Put(const char *name, const std::string &bytes) {
        std::wstring path = folder_ + L"\\" + std::wstring(name, name + std::strlen(name));
        made_.push_back(path);
        std::FILE *f = _wfopen(path.c_str(), L"wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    static std::string Disk(const std::wstring &path) {
        std::FILE *f = _wfopen(path.c_str(), L"rb");
        if (!f) return "(missing)";
        std::string bytes;
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
        std::fclose(f);
        return bytes;
    }
    static DataFile *Opened(const std::wstring &path, uint32_t mode) {
        auto *file = new DataFile;
        if (!file->Open(std::u16string(path.begin(), path.end()), mode)) {
            file->Destroy();
            return nullptr;
        }
        return file;
    }

    std::wstring folder_;
    std::vector<std::wstring> made_;
};

// --- binary interleavings ---------------------------------------------------------

enum class Op {
    kRead,         // a bytes
    kWrite,        // the text
    kSeek,         // to a
    kSetLength,    // to a
    kFlush,
    kHandleTruncate,  // the handle given out ends the file at a
    kHandleWrite,     // the handle given out writes the text at its position
};

struct Step {
    Op op;
    int64_t a = 0;
    std::string text = {};
};

// The file as an unbuffered handle shows it.
struct Model {
    std::string bytes;
    int64_t position = 0;

    std::string Read(int64_t n) {
        int64_t size = int64_t(bytes.size());
        if (position >= size) return {};
        std::string got = bytes.substr(size_t(position), size_t(std::min(n, size - position)));
        position += int64_t(got.size());
        return got;
    }
    void Write(const std::string &text) {
        if (int64_t(bytes.size()) < position + int64_t(text.size()))
            bytes.resize(size_t(position) + text.size(), '\0');  // a gap reads as zeros
        bytes.replace(size_t(position), text.size(), text);
        position += int64_t(text.size());
    }
};

std::string Describe(const Step &s) {
    const char *names[] = {"read", "write", "seek", "set length", "flush", "handle truncates", "handle writes"};
    return std::string(names[int(s.op)]) + " " + (s.text.empty() ? std::to_string(s.a) : s.text);
}

// Moves the raw handle's own position (the stream's, once it is given out).
void HandleTruncate(HANDLE h, int64_t length) {
    LARGE_INTEGER zero{}, at{}, here{};
    at.QuadPart = length;
    ASSERT_TRUE(SetFilePointerEx(h, zero, &here, FILE_CURRENT));
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    ASSERT_TRUE(SetFilePointerEx(h, here, nullptr, FILE_BEGIN));
}

struct Interleaving {
    const char *what;
    std::vector<Step> steps;
};

const Interleaving kInterleavings[] = {
    {"reads across each refill's end and past the file's",
     {{Op::kRead, 1}, {Op::kRead, kFirst - 2}, {Op::kRead, 3}, {Op::kRead, 2 * kFirst}, {Op::kRead, kWhole},
      {Op::kRead, kWhole + 7}, {Op::kRead, 5}, {Op::kRead, kFileSize}, {Op::kRead, 4}}},
    {"write at the read position, then read on and back",
     {{Op::kRead, 10}, {Op::kWrite, 0, "WXYZ"}, {Op::kRead, 6}, {Op::kSeek, 8}, {Op::kRead, 10}}},
    {"write, then read beyond what was buffered",
     {{Op::kRead, 100}, {Op::kWrite, 0, "abc"}, {Op::kRead, 2 * kFirst}, {Op::kSeek, 0}, {Op::kRead, 200}}},
    {"write where a refill ends",
     {{Op::kRead, kFirst - 1}, {Op::kWrite, 0, "ab"}, {Op::kRead, 3}, {Op::kSeek, kFirst - 2}, {Op::kRead, 5}}},
    {"seek back into the buffer and forward past it",
     {{Op::kRead, 1000}, {Op::kSeek, 500}, {Op::kRead, 10}, {Op::kSeek, 2 * kWhole}, {Op::kRead, 5},
      {Op::kSeek, 0}, {Op::kRead, 3}}},
    {"seek past the end: nothing to read, a write leaves a gap",
     {{Op::kRead, 3}, {Op::kSeek, kFileSize + 10}, {Op::kRead, 4}, {Op::kWrite, 0, "e"}, {Op::kSeek, kFileSize - 2},
      {Op::kRead, 20}}},
    {"length cut below the position",
     {{Op::kRead, 50}, {Op::kSetLength, 20}, {Op::kRead, 10}, {Op::kSeek, 0}, {Op::kRead, 100}}},
    {"length cut inside the buffered bytes",
     {{Op::kRead, 50}, {Op::kSetLength, 60}, {Op::kRead, 100}, {Op::kWrite, 0, "t"}, {Op::kRead, 1}}},
    {"length grown at the end",
     {{Op::kRead, kFileSize - 5}, {Op::kSetLength, kFileSize + 10}, {Op::kRead, 30}}},
    {"the handle cuts the file behind buffered bytes",
     {{Op::kRead, 50}, {Op::kHandleTruncate, 55}, {Op::kRead, 10}, {Op::kSeek, 0}, {Op::kRead, 60}}},
    {"the handle writes at the stream's position",
     {{Op::kRead, 50}, {Op::kHandleWrite, 0, "hw"}, {Op::kRead, 4}, {Op::kWrite, 0, "s"}, {Op::kRead, 2 * kFirst}}},
    {"once given out, the handle and the stream share one position",
     {{Op::kRead, 50}, {Op::kHandleWrite, 0, "h1"}, {Op::kRead, 4}, {Op::kHandleWrite, 0, "h2"}, {Op::kRead, 4},
      {Op::kHandleTruncate, 70}, {Op::kRead, 20}}},
    {"flush keeps the position",
     {{Op::kRead, 50}, {Op::kFlush}, {Op::kRead, 4}}},
    {"the last bytes, then EOF",
     {{Op::kSeek, kFileSize - 3}, {Op::kRead, 2}, {Op::kRead, 1}, {Op::kRead, 1}}},
};

TEST_F(DataFileBuffer, InterleavingsMatchAnUnbufferedFile) {
    const std::string original = Pattern(kFileSize);
    for (const Interleaving &c : kInterleavings) {
        SCOPED_TRACE(c.what);
        std::wstring path = Put("data.bin", original);
        StreamStorage *file = Opened(path, 0);
        ASSERT_NE(file, nullptr);
        Model model{original};
        HANDLE handle = nullptr;
        for (const Step &s : c.steps) {
            SCOPED_TRACE(Describe(s));
            switch (s.op) {
            case Op::kRead: {
                std::string got(size_t(s.a), '\0');
                uint32_t n = 0;
                file->Read(got.data(), uint32_t(s.a), &n);
                got.resize(n);
                std::string expected = model.Read(s.a);
                ASSERT_EQ(got.size(), expected.size());
                EXPECT_TRUE(got == expected) << "the bytes read differ";
                break;
            }
            case Op::kWrite:
                EXPECT_TRUE(file->Write(s.text.data(), uint32_t(s.text.size())));
                model.Write(s.text);
                break;
            case Op::kSeek:
                file->SetPosition(uint64_t(s.a));
                model.position = s.a;
                break;
            case Op::kSetLength:
                EXPECT_TRUE(file->SetLength(uint64_t(s.a)));
                model.bytes.resize(size_t(s.a), '\0');
                break;
            case Op::kFlush: file->Flush(); break;
            case Op::kHandleTruncate:
            case Op::kHandleWrite:
                if (!handle) handle = reinterpret_cast<HANDLE>(intptr_t(file->GetHandle(kWin32Handle)));
                if (s.op == Op::kHandleTruncate) {
                    HandleTruncate(handle, s.a);
                    model.bytes.resize(size_t(s.a), '\0');
                } else {
                    DWORD written = 0;
                    ASSERT_TRUE(WriteFile(handle, s.text.data(), DWORD(s.text.size()), &written, nullptr));
                    model.Write(s.text);
                }
                break;
            }
            EXPECT_EQ(file->GetPosition(), uint64_t(model.position));
            EXPECT_EQ(file->GetLength(), model.bytes.size());
            EXPECT_EQ(file->AtEnd(), model.position >= int64_t(model.bytes.size()));
        }
        EXPECT_EQ(file->lastError, 0);
        file->Destroy();
        EXPECT_TRUE(Disk(path) == model.bytes) << "the file differs at the end";
    }
}

// Typed values through a BinaryStream cross refill ends like any read.
TEST_F(DataFileBuffer, ValuesReadOneAtATimeAcrossRefills) {
    std::string bytes;
    for (uint32_t i = 0; i < uint32_t(kFileSize / 4); ++i) {
        uint32_t v = i * 2654435761u;
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char(v >> shift);  // big-endian
    }
    bytes += "xy";  // a short last value
    VexaObject *s = NewBinaryStream(Opened(Put("values.bin", bytes), 1));
    ASSERT_NE(s, nullptr);
    uint32_t wrong = 0, count = 0;
    while (!BinaryStreamEOF(s) && count < uint32_t(kFileSize / 4)) {
        if (uint32_t(BinaryStreamReadInt32(s)) != count * 2654435761u) ++wrong;
        ++count;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(count, uint32_t(kFileSize / 4));
    EXPECT_FALSE(BinaryStreamEOF(s));
    EXPECT_EQ(BinaryStreamReadInt32(s), 0);  // two bytes arrive: no value, both consumed
    EXPECT_TRUE(BinaryStreamEOF(s));
    EXPECT_EQ(BinaryStreamGetPosition(s), bytes.size());
    RuntimeUnlockObject(s);
}

// --- lines -----------------------------------------------------------------------

struct Line {
    std::string text;
    uint64_t after;  // the position once it is read
};

// Lines end at CR, LF or CR LF; an end at the very end starts no new line.
std::vector<Line> PlainLines(const std::string &bytes) {
    std::vector<Line> lines;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", i);
        if (end == std::string::npos) {
            lines.push_back({bytes.substr(i), bytes.size()});
            break;
        }
        size_t next = end + 1 + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n');
        lines.push_back({bytes.substr(i, end - i), next});
        i = next;
    }
    return lines;
}

TEST_F(DataFileBuffer, LinesAndPositionsAcrossRefills) {
    // Lines of many lengths and all three ends, with a CR LF split where
    // the first refill ends and lines longer than the text buffer.
    std::string text;
    const char *ends[] = {"\n", "\r\n", "\r"};
    int i = 0;
    auto linesUpTo = [&](int64_t size) {
        for (; int64_t(text.size()) < size; ++i)
            text += std::string(size_t(i * 37 % 1500), char('a' + i % 26)) + ends[i % 3];
    };
    linesUpTo(kFirst - 1600);
    text += std::string(size_t(kFirst - 1 - int64_t(text.size())), 'c') + "\r\n";
    linesUpTo(kWhole + 3 * kFirst);
    text += "no end";
    const std::vector<Line> lines = PlainLines(text);
    ASSERT_EQ(text.substr(size_t(kFirst - 1), 2), "\r\n");

    VexaObject *in = NewTextInputStream(Opened(Put("lines.txt", text), 1));
    ASSERT_NE(in, nullptr);
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        ASSERT_FALSE(TextInputStreamEOF(in));
        StringRef line(TextInputStreamReadLine(in, nullptr));
        ASSERT_EQ(std::string(StringBytes(line.get()), StringLength(line.get())), lines[i].text);
        ASSERT_EQ(TextInputStreamGetPosition(in), lines[i].after);
    }
    EXPECT_TRUE(TextInputStreamEOF(in));

    // Back to a line in the middle: the rest reads whole.
    const Line &middle = lines[lines.size() / 2];
    TextInputStreamSetPosition(in, 0, middle.after);
    StringRef rest(TextInputStreamReadAll(in, nullptr));
    EXPECT_TRUE(std::string(StringBytes(rest.get()), StringLength(rest.get())) == text.substr(size_t(middle.after)));
    EXPECT_TRUE(TextInputStreamEOF(in));
    RuntimeUnlockObject(in);
}

}  // namespace
