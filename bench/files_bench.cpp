// Reading files through the stream classes against the C and C++ libraries,
// side by side in one run: TextInputStream.ReadLine over 20 MB of 80-byte
// lines against a std::getline loop, and BinaryStream.ReadInt32 one value at
// a time over 4 MB against fread of one int32_t at a time.  Files inside a
// virtual volume against plain files, in large pieces and a byte at a time.  Each round opens
// and closes the file on both sides; the sums read are compared so that
// neither side can skip work.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/unhandled_exception.h"
#include "files/streams.h"
#include "object/objects_api.h"
#include "process/state.h"
#include "strings/string_records.h"

#include "bench_support.h"

namespace {

using namespace vexa;

constexpr int kLineBytes = 80;  // 79 characters and LF
constexpr int kLines = 20 * 1024 * 1024 / kLineBytes;
constexpr int kValues = 4 * 1024 * 1024 / 4;

std::wstring TempPath(const wchar_t *name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

bool Save(const std::wstring &path, const std::string &bytes) {
    std::FILE *f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A stream over the file opened for reading, as FolderItem opens it.
VexaObject *Open(const std::wstring &path, VexaObject *(*make)(StreamStorage *)) {
    auto *file = new DataFile;
    if (!file->Open(std::u16string(path.begin(), path.end()), 1)) {
        file->Destroy();
        return nullptr;
    }
    return make(file);
}

void Lines() {
    std::wstring path = TempPath(L"vexa_bench_lines.txt");
    std::string text;
    text.reserve(size_t(kLines) * kLineBytes);
    for (int i = 0; i < kLines; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%08d ", i);
        text += number;
        text.append(kLineBytes - 1 - 9, char('a' + i % 26));
        text += '\n';
    }
    if (!Save(path, text)) {
        std::printf("cannot write %ls\n", path.c_str());
        return;
    }

    uint64_t streamBytes = 0, getlineBytes = 0;
    int streamLines = 0, getlineLines = 0;
    double stream = bench::Seconds([&] {
        VexaObject *in = Open(path, NewTextInputStream);
        streamBytes = 0, streamLines = 0;
        while (!TextInputStreamEOF(in)) {
            VexaString *line = TextInputStreamReadLine(in, nullptr);
            streamBytes += StringLength(line);
            ++streamLines;
            RuntimeUnlockString(line);
        }
        RuntimeUnlockObject(in);
    });
    double getline = bench::Seconds([&] {
        std::ifstream in(std::filesystem::path(path), std::ios::binary);
        std::string line;
        getlineBytes = 0, getlineLines = 0;
        while (std::getline(in, line)) {
            getlineBytes += line.size();
            ++getlineLines;
        }
    });
    bench::Row("ReadLine, 20 MB of 80-byte lines", stream, getline, 1.5);
    std::printf("    per line: ReadLine %.0f ns, getline %.0f ns (%d and %d lines%s)\n", stream / kLines * 1e9,
                getline / kLines * 1e9, streamLines, getlineLines,
                streamBytes == getlineBytes && streamLines == getlineLines ? "" : ", MISMATCH");
    DeleteFileW(path.c_str());
}

void Values() {
    std::wstring path = TempPath(L"vexa_bench_values.bin");
    std::string bytes(size_t(kValues) * 4, '\0');
    for (int i = 0; i < kValues; ++i) {
        int32_t v = int32_t(uint32_t(i) * 2654435761u);
        std::memcpy(&bytes[size_t(i) * 4], &v, 4);
    }
    if (!Save(path, bytes)) {
        std::printf("cannot write %ls\n", path.c_str());
        return;
    }

    // Little-endian on both sides, so the sums can be compared.
    auto readAll = [&](bool checkEOF, int64_t &sum) {
        VexaObject *s = Open(path, NewBinaryStream);
        AsBinaryStream(s)->littleEndian = 1;
        sum = 0;
        if (checkEOF) {
            while (!BinaryStreamEOF(s)) sum += BinaryStreamReadInt32(s);
        } else {
            for (int i = 0; i < kValues; ++i) sum += BinaryStreamReadInt32(s);
        }
        RuntimeUnlockObject(s);
    };
    int64_t streamSum = 0, eofSum = 0, freadSum = 0;
    double stream = bench::Seconds([&] { readAll(false, streamSum); });
    double withEOF = bench::Seconds([&] { readAll(true, eofSum); });
    double fread = bench::Seconds([&] {
        std::FILE *f = _wfopen(path.c_str(), L"rb");
        int32_t v;
        freadSum = 0;
        while (std::fread(&v, sizeof v, 1, f) == 1) freadSum += v;
        std::fclose(f);
    });
    bench::Row("ReadInt32 one at a time, 4 MB", stream, fread, 3.0);
    bench::Row("ReadInt32 with EOF before each, 4 MB", withEOF, fread, 0);
    std::printf("    per value: ReadInt32 %.1f ns, with EOF %.1f ns, fread %.1f ns%s\n", stream / kValues * 1e9,
                withEOF / kValues * 1e9, fread / kValues * 1e9,
                streamSum == freadSum && eofSum == freadSum ? "" : " (sums MISMATCH)");
    DeleteFileW(path.c_str());
}

// 16 MB written in 64 KB pieces into a file inside a virtual volume and
// read back, against the same through a BinaryStream on a plain file; and
// 1 MB written and read back a byte at a time, both ways.
constexpr int32_t kVolumeTotal = 16 * 1024 * 1024;
constexpr int32_t kVolumePiece = 65536;
constexpr int32_t kBytewise = 1024 * 1024;

VexaObject *ItemAt(const std::wstring &path) {
    std::u16string wide(path.begin(), path.end());
    VexaString *text = StringCreateWide(reinterpret_cast<const uint16_t *>(wide.data()), uint32_t(wide.size()));
    VexaObject *item = RuntimeGetTrueFolderItem(text, 0);
    RuntimeUnlockString(text);
    return item;
}

// Writes and reads back through a new file `target`; false on a mismatch.
bool WriteReadBack(VexaObject *target, VexaString *piece, bool bytewise) {
    VexaObject *out = FolderItemCreateBinaryFile(target, nullptr);
    if (!out) return false;
    if (bytewise) {
        for (int32_t i = 0; i < kBytewise; ++i) BinaryStreamWriteByte(out, i & 0xFF);
    } else {
        for (int32_t at = 0; at < kVolumeTotal; at += kVolumePiece) BinaryStreamWrite(out, piece);
    }
    BinaryStreamClose(out);
    RuntimeUnlockObject(out);
    VexaObject *in = FolderItemOpenAsBinaryFile(target, 0);
    if (!in) return false;
    bool same = true;
    if (bytewise) {
        for (int32_t i = 0; i < kBytewise && same; ++i) same = BinaryStreamReadByte(in) == (i & 0xFF);
    } else {
        for (int32_t at = 0; at < kVolumeTotal && same; at += kVolumePiece) {
            VexaString *got = BinaryStreamRead(in, kVolumePiece, nullptr);
            same = StringLength(got) == StringLength(piece) &&
                   std::memcmp(StringBytes(got), StringBytes(piece), StringLength(piece)) == 0;
            RuntimeUnlockString(got);
        }
    }
    BinaryStreamClose(in);
    RuntimeUnlockObject(in);
    return same;
}

void Volume() {
    std::wstring volumePath = TempPath(L"vexa_bench_volume.vol"), plainPath = TempPath(L"vexa_bench_plain.bin");
    std::string bytes(size_t(kVolumePiece), '\0');
    for (int32_t i = 0; i < kVolumePiece; ++i) bytes[size_t(i)] = char(i * 7 + i / 256);
    VexaString *piece = StringCreate(bytes.data(), uint32_t(bytes.size()));
    VexaString *name = StringFromCString("data.bin");
    bool ok = true;
    auto run = [&](bool inVolume, bool bytewise) {
        return bench::Seconds([&] {
            DeleteFileW(volumePath.c_str());
            DeleteFileW(plainPath.c_str());
            if (!inVolume) {
                VexaObject *plain = ItemAt(plainPath);
                ok = WriteReadBack(plain, piece, bytewise) && ok;
                RuntimeUnlockObject(plain);
                return;
            }
            VexaObject *file = ItemAt(volumePath);
            VexaObject *volume = FolderItemCreateVirtualVolume(file);
            VexaObject *target = volume ? FolderChild(volume, name) : nullptr;  // the volume's root
            ok = target && WriteReadBack(target, piece, bytewise) && ok;
            RuntimeUnlockObject(target);
            RuntimeUnlockObject(volume);
            RuntimeUnlockObject(file);
        });
    };
    double volume = run(true, false), plain = run(false, false);
    bench::Row("16 MB written and read back in a volume", volume, plain, 3.0);
    double volumeBytes = run(true, true), plainBytes = run(false, true);
    bench::Row("1 MB a byte at a time in a volume", volumeBytes, plainBytes, 2.0);
    if (!ok) std::printf("    bytes read back differ\n");
    RuntimeUnlockString(name);
    RuntimeUnlockString(piece);
    DeleteFileW(volumePath.c_str());
    DeleteFileW(plainPath.c_str());
}

}  // namespace

int main() {
    gUnhandledExceptionHook = HandleUnhandledException;
    RuntimeInitExternalClasses();
    Lines();
    Values();
    Volume();
    return 0;
}
