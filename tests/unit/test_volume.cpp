// Virtual volumes: the container's exact bytes, chains of blocks, reuse of
// freed blocks, the saved block map and its rebuilding, old versions,
// damaged volumes; and the folders and files kept above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/volume_tree.h"

using namespace vexa::volume;

namespace {

// A store over a copy of some bytes, and a way to see what it holds.
std::unique_ptr<MemoryStore> StoreOf(const std::vector<uint8_t> &bytes) {
    auto s = std::make_unique<MemoryStore>();
    s->bytes = bytes;
    return s;
}

std::vector<uint8_t> BytesOf(Volume &v) { return static_cast<MemoryStore &>(v.store()).bytes; }

uint32_t Big(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

double DoubleAt(const std::vector<uint8_t> &b, size_t at, bool bigEndian) {
    uint8_t d[8];
    for (int i = 0; i < 8; ++i) d[i] = b[at + (bigEndian ? 7 - i : i)];
    double v;
    std::memcpy(&v, d, 8);
    return v;
}

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(i * 7 + 1);
    return p;
}

// A version-1 volume made by hand: doubles little-endian.
std::vector<uint8_t> VersionOneVolume() {
    std::vector<uint8_t> b = {'V', 'F', 'S', 'v', 0, 0, 0, 1, 'B', 'l', 'k', 'S', 0, 0, 0, 1, 0, 0, 0, 0};
    double length = 40, next = 0;
    b.insert(b.end(), reinterpret_cast<uint8_t *>(&length), reinterpret_cast<uint8_t *>(&length) + 8);
    b.insert(b.end(), reinterpret_cast<uint8_t *>(&next), reinterpret_cast<uint8_t *>(&next) + 8);
    const uint8_t rest[] = {0, 0, 0, 2, 0, 0, 0, 0, 'B', 'l', 'k', 'E'};
    b.insert(b.end(), rest, rest + sizeof rest);
    return b;
}

}  // namespace

TEST(VolumeContainer, NewVolumeIsExactly48Bytes) {
    auto v = Volume::Create(std::make_unique<MemoryStore>());
    ASSERT_TRUE(v);
    const uint8_t expected[48] = {
        'V', 'F', 'S', 'v', 0, 0, 0, 3,                 // magic, version 3
        'B', 'l', 'k', 'S', 0, 0, 0, 1, 0, 0, 0, 0,     // file 1, block 0
        0x40, 0x44, 0, 0, 0, 0, 0, 0,                   // length 40.0, big-endian
        0, 0, 0, 0, 0, 0, 0, 0,                         // no next block
        0, 0, 0, 2, 0, 0, 0, 0,                         // next file id 2, no saved map
        'B', 'l', 'k', 'E'};
    EXPECT_EQ(BytesOf(*v), std::vector<uint8_t>(expected, expected + 48));
}

TEST(VolumeContainer, VersionsAndDamagedHeadersOnOpen) {
    std::vector<uint8_t> good = BytesOf(*Volume::Create(std::make_unique<MemoryStore>()));
    struct Case {
        const char *what;
        size_t at;
        uint8_t value;
        bool opens;
    } cases[] = {
        {"as made", 0, 'V', true},
        {"version 4", 7, 4, false},
        {"version 0", 7, 0, false},
        {"version 2", 7, 2, true},
        {"bad magic", 0, 'W', false},
        {"bad first block magic", 8, 'X', false},
        {"first block of another file", 15, 2, false},
        {"first block longer than the file", 21, 0x45, false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        b[c.at] = c.value;
        EXPECT_EQ(Volume::Open(StoreOf(b)) != nullptr, c.opens) << c.what;
    }
    for (size_t cut : {0u, 4u, 8u, 30u, 47u}) {
        std::vector<uint8_t> b(good.begin(), good.begin() + cut);
        EXPECT_EQ(Volume::Open(StoreOf(b)), nullptr) << "cut to " << cut;
    }
}

TEST(VolumeContainer, VersionOneReadsAndWritesLittleEndianDoubles) {
    auto v = Volume::Open(StoreOf(VersionOneVolume()));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->version(), 1);
    EXPECT_FALSE(v->valuesBigEndian());
    uint32_t id = v->CreateFile();
    EXPECT_EQ(id, 2u);
    int h = v->OpenFile(id);
    std::vector<uint8_t> data = Pattern(1500);
    ASSERT_TRUE(v->Write(h, data.data(), uint32_t(data.size())));
    std::vector<uint8_t> b = BytesOf(*v);
    EXPECT_EQ(DoubleAt(b, 48 + 12, false), 1024.0);
    EXPECT_EQ(DoubleAt(b, 48 + 20, false), 1072.0) << "next block, little-endian";
    ASSERT_TRUE(v->Seek(h, 0));
    std::vector<uint8_t> back(1500);
    EXPECT_EQ(v->Read(h, back.data(), 1500), 1500u);
    EXPECT_EQ(back, data);
}

TEST(VolumeContainer, TwoThousandBytesTakeThreeBlocks) {
    auto v = Volume::Create(std::make_unique<MemoryStore>());
    uint32_t id = v->CreateFile();
    ASSERT_EQ(id, 2u);
    int h = v->OpenFile(id);
    ASSERT_GE(h, 0);
    std::vector<uint8_t> data = Pattern(2000);
    ASSERT_TRUE(v->Write(h, data.data(), 2000));
    std::vector<uint8_t> b = BytesOf(*v);
    ASSERT_EQ(b.size(), 48u + 3 * 1024);
    const size_t blocks[] = {48, 48 + 1024, 48 + 2048};
    for (size_t i = 0; i < 3; ++i) {
        size_t at = blocks[i];
        EXPECT_EQ(Big(b, at), kBlockStartMagic);
        EXPECT_EQ(Big(b, at + 4), 2u);
        EXPECT_EQ(Big(b, at + 8), uint32_t(i));
        EXPECT_EQ(DoubleAt(b, at + 12, true), 1024.0);
        EXPECT_EQ(DoubleAt(b, at + 20, true), i < 2 ? double(blocks[i + 1]) : 0.0);
        EXPECT_EQ(Big(b, at + 1020), kBlockEndMagic);
    }
    // 992 payload bytes a block; the third holds 16 bytes, then zeros.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 48 + 28, b.begin() + 48 + 28 + 992),
              std::vector<uint8_t>(data.begin(), data.begin() + 992));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 2096 + 28, b.begin() + 2096 + 44),
              std::vector<uint8_t>(data.begin() + 1984, data.end()));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 2096 + 44, b.begin() + 2096 + 1020), std::vector<uint8_t>(976, 0));
    // The next file id moved on.
    EXPECT_EQ(Big(b, 36), 3u);

    // Reads see whole payloads; seeking works both ways over the chain.
    struct Seek {
        uint64_t to;
        uint32_t want, got;
    } seeks[] = {{1990, 10, 10}, {10, 5, 5}, {991, 2, 2}, {2970, 20, 6}, {0, 2000, 2000}};
    for (const Seek &s : seeks) {
        ASSERT_TRUE(v->Seek(h, s.to)) << s.to;
        std::vector<uint8_t> got(s.want);
        EXPECT_EQ(v->Read(h, got.data(), s.want), s.got) << s.to;
        for (uint32_t i = 0; i < s.got && s.to + i < 2000; ++i) ASSERT_EQ(got[i], data[s.to + i]) << s.to + i;
    }
    EXPECT_FALSE(v->Seek(h, 5000)) << "past the chain";
    EXPECT_EQ(v->Tell(h), 2976u) << "stands at the chain's end";
    v->CloseFile(h);
}

TEST(VolumeContainer, DeletedBlocksAreReusedAndTheFileKeepsItsSize) {
    auto v = Volume::Create(std::make_unique<MemoryStore>());
    uint32_t a = v->CreateFile(), b = v->CreateFile();
    int h = v->OpenFile(a);
    std::vector<uint8_t> data = Pattern(1500);
    ASSERT_TRUE(v->Write(h, data.data(), 1500));
    EXPECT_FALSE(v->DeleteFile(a)) << "open files are not deleted";
    v->CloseFile(h);
    size_t size = BytesOf(*v).size();
    ASSERT_TRUE(v->DeleteFile(a));
    EXPECT_EQ(BytesOf(*v).size(), size);
    EXPECT_EQ(v->freeBlocks(), 2u);
    EXPECT_EQ(v->OpenFile(a), -1);
    std::vector<uint8_t> bytes = BytesOf(*v);
    EXPECT_EQ(Big(bytes, 48 + 4), 0u) << "file id cleared on disk";
    EXPECT_EQ(Big(bytes, 48 + 8), 0u);

    uint32_t c = v->CreateFile();
    EXPECT_EQ(c, b + 1);
    EXPECT_EQ(BytesOf(*v).size(), size) << "reused, not appended";
    EXPECT_EQ(v->freeBlocks(), 1u);
    h = v->OpenFile(c);
    std::vector<uint8_t> got(992);
    EXPECT_EQ(v->Read(h, got.data(), 992), 992u);
    EXPECT_EQ(got, std::vector<uint8_t>(992, 0)) << "nothing of the deleted file shows";
    v->CloseFile(h);
    EXPECT_FALSE(v->DeleteFile(1)) << "the bookkeeping file stays";
    EXPECT_FALSE(v->DeleteFile(99));
}

TEST(VolumeContainer, SavedMapReopensAndADamagedOneIsRebuilt) {
    auto v = Volume::Create(std::make_unique<MemoryStore>());
    for (int i = 0; i < 40; ++i) v->CreateFile();  // enough that the map outgrows file 1's block
    v->DeleteFile(10);
    ASSERT_TRUE(v->SaveBlockMap());
    std::vector<uint8_t> bytes = BytesOf(*v);
    auto map = v->map();
    uint32_t free = v->freeBlocks();

    auto same = Volume::Open(StoreOf(bytes));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->map().size(), map.size());
    EXPECT_EQ(same->freeBlocks(), free);

    // A damaged map (magic, or an entry naming the wrong file) is rebuilt.
    for (size_t offset : {36u + 8u, 36u + 8u + 8u + 4u}) {
        std::vector<uint8_t> b = bytes;
        b[offset] ^= 0xFF;
        auto rebuilt = Volume::Open(StoreOf(b));
        ASSERT_TRUE(rebuilt) << offset;
        EXPECT_EQ(rebuilt->map().size(), map.size()) << offset;
        EXPECT_EQ(rebuilt->freeBlocks(), free) << offset;
        int h = rebuilt->OpenFile(41);
        EXPECT_GE(h, 0) << offset;
        rebuilt->CloseFile(h);
    }
}

TEST(VolumeContainer, DamagedChainsEndOperations) {
    auto v = Volume::Create(std::make_unique<MemoryStore>());
    uint32_t a = v->CreateFile(), b = v->CreateFile();
    int h = v->OpenFile(a);
    std::vector<uint8_t> data = Pattern(1500);
    ASSERT_TRUE(v->Write(h, data.data(), 1500));
    v->CloseFile(h);
    std::vector<uint8_t> bytes = BytesOf(*v);
    // a's second block is at 48 + 2 * 1024 (b took the block after a's first).
    ASSERT_EQ(DoubleAt(bytes, 48 + 20, true), 2096.0);

    // The chain points at b's block: the read stops there.
    std::vector<uint8_t> wrong = bytes;
    double bBlock = 1072;
    uint8_t d[8];
    std::memcpy(d, &bBlock, 8);
    for (int i = 0; i < 8; ++i) wrong[48 + 20 + i] = d[7 - i];
    auto w = Volume::Open(StoreOf(wrong));
    ASSERT_TRUE(w);
    h = w->OpenFile(a);
    std::vector<uint8_t> got(1500);
    EXPECT_EQ(w->Read(h, got.data(), 1500), 992u);
    w->CloseFile(h);

    // A chain that comes back to a block it passed is damage: each block
    // header carries its index in the chain.  Reading and seeking stop
    // where the chain turns back; deleting frees only the blocks before.
    struct Loop {
        const char *what;
        size_t block;  // whose next pointer is bent
        double to;
    } loops[] = {
        {"onto itself", 2096, 2096},
        {"back to the first block", 2096, 48},
    };
    for (const Loop &c : loops) {
        std::vector<uint8_t> loop = bytes;
        std::memcpy(d, &c.to, 8);
        for (int i = 0; i < 8; ++i) loop[c.block + 20 + i] = d[7 - i];
        auto l = Volume::Open(StoreOf(loop));
        ASSERT_TRUE(l) << c.what;
        h = l->OpenFile(a);
        std::vector<uint8_t> more(5000);
        EXPECT_EQ(l->Read(h, more.data(), 5000), 1984u) << c.what << ": two blocks, then the loop";
        EXPECT_FALSE(l->Seek(h, 4000)) << c.what;
        EXPECT_EQ(l->Tell(h), 1984u) << c.what;
        l->CloseFile(h);
        EXPECT_TRUE(l->DeleteFile(a)) << c.what;
        EXPECT_EQ(l->freeBlocks(), 2u) << c.what;
        EXPECT_GE(l->OpenFile(b), 0) << c.what;
    }
}

// A store that keeps every write it is given, so that a process killed
// after any one of them can be played back.
struct LoggingStore : MemoryStore {
    bool WriteAt(uint64_t position, const void *bytes, uint32_t count) override {
        auto *p = static_cast<const uint8_t *>(bytes);
        writes.push_back({position, std::vector<uint8_t>(p, p + count)});
        return MemoryStore::WriteAt(position, bytes, count);
    }
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;
};

// Writing in pieces of any size lays out the same bytes: one big write
// chains its new blocks at once, a small one fills the last block first.
TEST(VolumeContainer, AnyPieceSizeLaysOutTheSameBlocks) {
    const size_t total = 300000;  // past one batch of new blocks
    std::vector<uint8_t> data = Pattern(total);
    std::vector<uint8_t> expected;
    for (uint32_t piece : {1u, 31u, 992u, 993u, 65536u, uint32_t(total)}) {
        auto v = Volume::Create(std::make_unique<MemoryStore>());
        uint32_t a = v->CreateFile(), b = v->CreateFile();
        int h = v->OpenFile(a);
        for (size_t at = 0; at < total; at += piece)
            ASSERT_TRUE(v->Write(h, data.data() + at, uint32_t(std::min<size_t>(piece, total - at)))) << piece;
        v->CloseFile(h);
        std::vector<uint8_t> bytes = BytesOf(*v);
        if (expected.empty()) {
            expected = bytes;
            // a's first block, b's, then a's chain on to the end.
            size_t blocks = (total + 991) / 992;
            ASSERT_EQ(bytes.size(), 48 + 1024 * (blocks + 1));
            for (size_t i = 1; i < blocks; ++i) {
                size_t at = 48 + 1024 * (i + 1);
                ASSERT_EQ(Big(bytes, at), kBlockStartMagic) << i;
                ASSERT_EQ(Big(bytes, at + 4), a) << i;
                ASSERT_EQ(Big(bytes, at + 8), uint32_t(i)) << i;
                ASSERT_EQ(DoubleAt(bytes, at + 20, true), i + 1 < blocks ? double(at + 1024) : 0.0) << i;
                ASSERT_EQ(Big(bytes, at + 1020), kBlockEndMagic) << i;
            }
            EXPECT_EQ(DoubleAt(bytes, 48 + 20, true), 48.0 + 2048) << "a's first block links past b's";
        }
        EXPECT_EQ(bytes, expected) << piece;
        EXPECT_EQ(v->map().size(), 2 + (total + 991) / 992) << piece;
        EXPECT_EQ(v->freeBlocks(), 0u) << piece;

        // Read back whole, in pieces, and from positions sought both ways.
        h = v->OpenFile(a);
        std::vector<uint8_t> got(total);
        for (size_t at = 0; at < total; at += piece)
            ASSERT_EQ(v->Read(h, got.data() + at, uint32_t(std::min<size_t>(piece, total - at))),
                      uint32_t(std::min<size_t>(piece, total - at)));
        EXPECT_EQ(got, data) << piece;
        for (uint64_t to : {299999u, 5u, 150000u, 992u, 991u, 200000u, 0u}) {
            ASSERT_TRUE(v->Seek(h, to));
            uint8_t byte = 0;
            ASSERT_EQ(v->Read(h, &byte, 1), 1u);
            EXPECT_EQ(byte, data[to]) << piece << " at " << to;
        }
        v->CloseFile(h);
        EXPECT_GE(v->OpenFile(b), 0);
    }
}

// A file whose chain runs through reused blocks between other files'
// reads back right whichever block it stands in, and new handles sought
// into it see the chain as it is now, after blocks were freed and taken
// by another file.
TEST(VolumeContainer, ChainsThroughReusedBlocksReadAndSeekRight) {
    auto v = Volume::Create(std::make_unique<MemoryStore>());
    std::vector<uint32_t> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back(v->CreateFile());
        int h = v->OpenFile(ids.back());
        std::vector<uint8_t> filler(3000, uint8_t(0xA0 + i));
        ASSERT_TRUE(v->Write(h, filler.data(), 3000));
        v->CloseFile(h);
    }
    ASSERT_TRUE(v->DeleteFile(ids[1]));
    ASSERT_TRUE(v->DeleteFile(ids[3]));
    uint32_t c = v->CreateFile();
    std::vector<uint8_t> data = Pattern(20000);
    int h = v->OpenFile(c);
    ASSERT_TRUE(v->Write(h, data.data(), 7000));  // the six freed blocks, then new ones
    v->CloseFile(h);
    EXPECT_EQ(v->freeBlocks(), 0u);
    h = v->OpenFile(c);
    ASSERT_TRUE(v->Seek(h, 7000));
    ASSERT_TRUE(v->Write(h, data.data() + 7000, 13000));
    v->CloseFile(h);
    for (uint64_t to : {0u, 12345u, 2500u, 19999u, 6000u}) {
        h = v->OpenFile(c);
        ASSERT_TRUE(v->Seek(h, to)) << to;
        std::vector<uint8_t> got(20000 - to);
        EXPECT_EQ(v->Read(h, got.data(), uint32_t(got.size())), got.size()) << to;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + to)) << to;
        v->CloseFile(h);
    }
    // c's chain is freed and its blocks go to d: a handle on d sought far
    // in must not start from where c's chain was last stood in.
    ASSERT_TRUE(v->DeleteFile(c));
    uint32_t d = v->CreateFile();
    std::vector<uint8_t> other(20000, 0x5A);
    h = v->OpenFile(d);
    ASSERT_TRUE(v->Write(h, other.data(), 20000));
    v->CloseFile(h);
    h = v->OpenFile(d);
    ASSERT_TRUE(v->Seek(h, 15000));
    std::vector<uint8_t> got(5000);
    EXPECT_EQ(v->Read(h, got.data(), 5000), 5000u);
    EXPECT_EQ(got, std::vector<uint8_t>(5000, 0x5A));
    v->CloseFile(h);
    for (size_t i : {0u, 2u, 4u, 5u}) {
        h = v->OpenFile(ids[i]);
        std::vector<uint8_t> back(3000);
        EXPECT_EQ(v->Read(h, back.data(), 3000), 3000u) << i;
        EXPECT_EQ(back, std::vector<uint8_t>(3000, uint8_t(0xA0 + i))) << i;
        v->CloseFile(h);
    }
}

// A process killed after any write of a long append leaves a volume that
// opens, whose other files read back whole and whose growing file reads
// back what it held before, at least.
TEST(VolumeContainer, AKilledAppendLeavesAVolumeThatOpens) {
    std::vector<uint8_t> before;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;
    std::vector<uint8_t> data = Pattern(200000);
    uint32_t a, b;
    {
        auto v = Volume::Create(std::make_unique<MemoryStore>());
        a = v->CreateFile();
        b = v->CreateFile();
        int h = v->OpenFile(a);
        ASSERT_TRUE(v->Write(h, data.data(), 500));
        v->CloseFile(h);
        h = v->OpenFile(b);
        ASSERT_TRUE(v->Write(h, data.data(), 3000));
        v->CloseFile(h);
        ASSERT_TRUE(v->SaveBlockMap());
        before = BytesOf(*v);
    }
    {
        auto logged = std::make_unique<LoggingStore>();
        logged->bytes = before;
        LoggingStore *log = logged.get();
        auto v = Volume::Open(std::move(logged));
        ASSERT_TRUE(v);
        int h = v->OpenFile(a);
        ASSERT_TRUE(v->Seek(h, 500));
        ASSERT_TRUE(v->Write(h, data.data() + 500, 200000 - 500));
        v->CloseFile(h);
        writes = log->writes;
    }
    ASSERT_FALSE(writes.empty());
    for (size_t kept = 0; kept <= writes.size(); ++kept) {
        auto store = std::make_unique<MemoryStore>();
        store->bytes = before;
        for (size_t i = 0; i < kept; ++i)
            store->WriteAt(writes[i].first, writes[i].second.data(), uint32_t(writes[i].second.size()));
        auto v = Volume::Open(std::move(store));
        ASSERT_TRUE(v) << kept;
        int h = v->OpenFile(b);
        std::vector<uint8_t> got(3000);
        EXPECT_EQ(v->Read(h, got.data(), 3000), 3000u) << kept;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << kept;
        v->CloseFile(h);
        h = v->OpenFile(a);
        std::vector<uint8_t> grown(200000);
        uint32_t n = v->Read(h, grown.data(), 200000);
        // One block, or the whole chain once the new blocks are linked.
        EXPECT_TRUE(n == 992 || n == 200000) << kept << ": " << n;
        EXPECT_TRUE(std::equal(grown.begin(), grown.begin() + (n == 200000 ? n : 500), data.begin())) << kept;
        v->CloseFile(h);
    }
}

TEST(VolumeTree, FoldersFilesAndNames) {
    auto t = Tree::Create(std::make_unique<MemoryStore>(), 100);
    ASSERT_TRUE(t);
    ItemInfo root;
    ASSERT_TRUE(t->Info(kRootDirectoryFile, root));
    EXPECT_TRUE(root.folder);
    EXPECT_EQ(root.parent, 0u);
    EXPECT_EQ(root.created, 100);

    uint32_t docs = t->CreateItem(kRootDirectoryFile, "Docs", true, 200);
    uint32_t note = t->CreateItem(docs, "note.txt", false, 300);
    ASSERT_TRUE(docs && note);
    struct Refused {
        const char *what;
        uint32_t folder;
        std::string name;
    } refused[] = {
        {"taken, whatever the case", kRootDirectoryFile, "DOCS"},
        {"empty", kRootDirectoryFile, ""},
        {"separator", kRootDirectoryFile, "a/b"},
        {"backslash", kRootDirectoryFile, "a\\b"},
        {"too long", kRootDirectoryFile, std::string(224, 'x')},
        {"into a file", note, "inner"},
        {"into nothing", 77, "x"},
    };
    for (const Refused &r : refused) EXPECT_EQ(t->CreateItem(r.folder, r.name, false, 0), 0u) << r.what;
    EXPECT_NE(t->CreateItem(kRootDirectoryFile, std::string(223, 'y'), false, 0), 0u) << "223 bytes fit";

    EXPECT_EQ(t->FindChild(kRootDirectoryFile, "docs"), docs);
    EXPECT_EQ(t->FindChild(docs, "NOTE.TXT"), note);
    EXPECT_EQ(t->FindChild(docs, "other"), 0u);

    ItemInfo info;
    ASSERT_TRUE(t->Info(note, info));
    EXPECT_FALSE(info.folder);
    EXPECT_EQ(info.parent, docs);
    EXPECT_EQ(info.name, "note.txt");
    EXPECT_EQ(info.created, 300);

    EXPECT_FALSE(t->DeleteItem(docs)) << "not empty";
    EXPECT_TRUE(t->Rename(note, "Note.md"));
    EXPECT_EQ(t->FindChild(docs, "note.md"), note);
    EXPECT_FALSE(t->Rename(docs, std::string(223, 'y'))) << "taken";
    EXPECT_TRUE(t->DeleteItem(note));
    EXPECT_TRUE(t->DeleteItem(docs));
    std::vector<uint32_t> ids;
    ASSERT_TRUE(t->Children(kRootDirectoryFile, ids));
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_FALSE(t->DeleteItem(kRootDirectoryFile));
}

TEST(VolumeTree, DataSurvivesReopeningAndHeadersHaveTheFixedLayout) {
    std::vector<uint8_t> data = Pattern(5000);
    std::vector<uint8_t> saved;
    uint32_t file;
    {
        auto t = Tree::Create(std::make_unique<MemoryStore>(), 1.5);
        uint32_t folder = t->CreateItem(kRootDirectoryFile, "a", true, 2.5);
        file = t->CreateItem(folder, "b.bin", false, 3.5);
        ASSERT_TRUE(t->WriteData(file, 0, data.data(), 3000, 4.5));
        ASSERT_TRUE(t->WriteData(file, 3000, data.data() + 3000, 2000, 5.5));
        ASSERT_TRUE(t->Flush());
        saved = BytesOf(t->volume());
    }
    // The root folder's header, in the fixed layout (file 2 is at 48).
    const size_t root = 48 + 28;
    EXPECT_EQ(DoubleAt(saved, root, true), 4.0);
    EXPECT_EQ(Big(saved, root + 8), kFolderType);
    EXPECT_EQ(Big(saved, root + 12), 0u);
    EXPECT_EQ(DoubleAt(saved, root + 16, true), 1.5);
    EXPECT_EQ(Big(saved, root + 256), 1u) << "one entry";

    auto t = Tree::Open(StoreOf(saved));
    ASSERT_TRUE(t);
    ItemInfo info;
    ASSERT_TRUE(t->Info(file, info));
    EXPECT_EQ(info.length, 5000u);
    EXPECT_EQ(info.modified, 5.5);
    std::vector<uint8_t> back(6000);
    EXPECT_EQ(t->ReadData(file, 0, back.data(), 6000), 5000u);
    back.resize(5000);
    EXPECT_EQ(back, data);

    // A write past the end leaves zeros in the gap; cutting clears.
    uint8_t x = 0xAB;
    ASSERT_TRUE(t->WriteData(file, 7000, &x, 1, 6));
    std::vector<uint8_t> gap(2000);
    EXPECT_EQ(t->ReadData(file, 5000, gap.data(), 2000), 2000u);
    EXPECT_EQ(gap, std::vector<uint8_t>(2000, 0));
    ASSERT_TRUE(t->SetLength(file, 10, 7));
    ASSERT_TRUE(t->SetLength(file, 20, 8));
    std::vector<uint8_t> tail(10);
    EXPECT_EQ(t->ReadData(file, 10, tail.data(), 10), 10u);
    EXPECT_EQ(tail, std::vector<uint8_t>(10, 0));
}

TEST(VolumeTree, OlderVolumesKeepValuesLittleEndian) {
    auto t = Tree::Open(StoreOf(VersionOneVolume()));
    EXPECT_EQ(t, nullptr) << "a container without a root folder is not a tree";
    auto v = Volume::Open(StoreOf(VersionOneVolume()));
    ASSERT_TRUE(v);
    ASSERT_EQ(v->CreateFile(), kRootDirectoryFile);
    int h = v->OpenFile(kRootDirectoryFile);
    uint8_t header[260] = {};
    double four = 4.0;
    std::memcpy(header, &four, 8);  // little-endian
    const uint8_t fold[4] = {'d', 'l', 'o', 'f'};
    std::memcpy(header + 8, fold, 4);
    ASSERT_TRUE(v->Write(h, header, sizeof header));
    v->CloseFile(h);
    ASSERT_TRUE(v->SaveBlockMap());
    auto old = Tree::Open(StoreOf(BytesOf(*v)));
    ASSERT_TRUE(old);
    uint32_t f = old->CreateItem(kRootDirectoryFile, "x", false, 9);
    ASSERT_NE(f, 0u);
    std::vector<uint8_t> b = BytesOf(old->volume());
    EXPECT_EQ(b[48 + 28 + 256], 1) << "the count, little-endian";
}

namespace {

// A store that counts the writes and length changes it is asked for.
struct CountingStore : MemoryStore {
    explicit CountingStore(int &changes) : changes(changes) {}
    bool WriteAt(uint64_t position, const void *bytes, uint32_t count) override {
        ++changes;
        return MemoryStore::WriteAt(position, bytes, count);
    }
    bool SetLength(uint64_t length) override {
        ++changes;
        return MemoryStore::SetLength(length);
    }
    int &changes;
};

std::vector<uint8_t> SmallTree(bool savedMap) {
    auto t = Tree::Create(std::make_unique<MemoryStore>(), 1);
    t->CreateItem(kRootDirectoryFile, "a", false, 2);
    EXPECT_TRUE(t->Flush());
    std::vector<uint8_t> b = BytesOf(t->volume());
    if (!savedMap) std::memset(b.data() + 40, 0, 4);  // file 1's map length
    return b;
}

void PutBigWord(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

// A volume that does not open is left byte for byte as it was: no block
// map is saved into it on the way out.
TEST(VolumeTree, ARefusedVolumeIsNotWritten) {
    const size_t rootHeader = 48 + 28;  // file 2's first block follows file 1's
    struct Case {
        const char *what;
        bool savedMap;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"garbled root, no saved map", false, rootHeader + 8, 0x6A756E6B},
        {"garbled root, saved map", true, rootHeader + 8, 0x6A756E6B},
        {"root's entry count beyond the volume", false, rootHeader + 256, 0x7FFFFFFF},
        {"version 4", true, 4, 4},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b = SmallTree(c.savedMap);
        PutBigWord(b, c.at, c.value);
        int changes = 0;
        auto store = std::make_unique<CountingStore>(changes);
        store->bytes = b;
        EXPECT_EQ(Tree::Open(std::move(store)), nullptr) << c.what;
        EXPECT_EQ(changes, 0) << c.what;
    }
    // What opens and is only read is not written either.
    int changes = 0;
    auto store = std::make_unique<CountingStore>(changes);
    store->bytes = SmallTree(true);
    {
        auto t = Tree::Open(std::move(store));
        ASSERT_TRUE(t);
        EXPECT_NE(t->FindChild(kRootDirectoryFile, "a"), 0u);
    }
    EXPECT_EQ(changes, 0);
}

// While an item is held its header lives in memory: writes of a few
// bytes change only the data, and the header (length, modification date
// from the clock) reaches the volume on release or flush.
TEST(VolumeTree, HeldHeadersAreWrittenOnReleaseAndFlush) {
    auto t = Tree::Create(std::make_unique<MemoryStore>(), 1);
    uint32_t f = t->CreateItem(kRootDirectoryFile, "f", false, 2);
    size_t header = 0;
    for (const MapEntry &e : t->volume().map())
        if (e.fileId == f && e.blockIndex == 0) header = e.position + kBlockHeaderSize;
    ASSERT_NE(header, 0u);
    ASSERT_TRUE(t->Hold(f, [] { return 77.0; }));
    std::vector<uint8_t> data = Pattern(3000);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_TRUE(t->WriteData(f, i, &data[i], 1, 5));
    EXPECT_EQ(DoubleAt(BytesOf(t->volume()), header, true), 0.0) << "not written yet";
    ItemInfo info;
    ASSERT_TRUE(t->Info(f, info));
    EXPECT_EQ(info.length, 3000u) << "the held header";
    EXPECT_FALSE(t->DeleteItem(f)) << "held";
    ASSERT_TRUE(t->Flush());
    EXPECT_EQ(DoubleAt(BytesOf(t->volume()), header, true), 3000.0);
    EXPECT_EQ(DoubleAt(BytesOf(t->volume()), header + 24, true), 77.0);

    ASSERT_TRUE(t->Hold(f, nullptr));  // a second holder
    ASSERT_TRUE(t->WriteData(f, 3000, data.data(), 10, 5));
    ASSERT_TRUE(t->Release(f));
    EXPECT_EQ(DoubleAt(BytesOf(t->volume()), header, true), 3000.0) << "still held once";
    ASSERT_TRUE(t->Release(f));
    EXPECT_EQ(DoubleAt(BytesOf(t->volume()), header, true), 3010.0);
    EXPECT_FALSE(t->Release(f)) << "not held";

    // A size set on purpose is written at once.
    ASSERT_TRUE(t->Hold(f, nullptr));
    ASSERT_TRUE(t->SetLength(f, 20, 9));
    EXPECT_EQ(DoubleAt(BytesOf(t->volume()), header, true), 20.0);
    ASSERT_TRUE(t->Release(f));
    std::vector<uint8_t> back(20);
    EXPECT_EQ(t->ReadData(f, 0, back.data(), 20), 20u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
    EXPECT_TRUE(t->DeleteItem(f));
}

// Folders whose parent links loop (damage: the layer never makes such a
// chain) end every walk up: no move into them, no endless path.
TEST(VolumeTree, LoopingParentsEndEveryWalk) {
    auto t = Tree::Create(std::make_unique<MemoryStore>(), 1);
    uint32_t a = t->CreateItem(kRootDirectoryFile, "a", true, 2);
    uint32_t b = t->CreateItem(a, "b", true, 2);
    uint32_t x = t->CreateItem(kRootDirectoryFile, "x", false, 2);
    std::vector<uint32_t> up;
    ASSERT_TRUE(t->Ancestors(b, up));
    EXPECT_EQ(up, (std::vector<uint32_t>{a, kRootDirectoryFile}));
    EXPECT_FALSE(t->Move(a, b, "a")) << "into its own child";

    // a's parent becomes b.
    int h = t->volume().OpenFile(a);
    uint8_t parent[4] = {0, 0, 0, uint8_t(b)};
    ASSERT_TRUE(t->volume().Seek(h, 12));
    ASSERT_TRUE(t->volume().Write(h, parent, 4));
    t->volume().CloseFile(h);
    EXPECT_FALSE(t->Ancestors(b, up));
    EXPECT_LE(up.size(), t->MaxDepth());
    EXPECT_FALSE(t->Move(x, b, "x"));
    EXPECT_FALSE(t->Move(x, a, "x"));
    EXPECT_NE(t->FindChild(kRootDirectoryFile, "x"), 0u) << "x stays where it was";
}

// A folder's type code written as its four characters in a volume whose
// values are little-endian is still a folder.
TEST(VolumeTree, FolderCodeInEitherByteOrder) {
    for (bool characters : {false, true}) {
        auto v = Volume::Open(StoreOf(VersionOneVolume()));
        ASSERT_EQ(v->CreateFile(), kRootDirectoryFile);
        int h = v->OpenFile(kRootDirectoryFile);
        uint8_t header[260] = {};
        double four = 4.0;
        std::memcpy(header, &four, 8);
        std::memcpy(header + 8, characters ? "fold" : "dlof", 4);
        ASSERT_TRUE(v->Write(h, header, sizeof header));
        v->CloseFile(h);
        ASSERT_TRUE(v->SaveBlockMap());
        auto t = Tree::Open(StoreOf(BytesOf(*v)));
        ASSERT_TRUE(t) << characters;
        EXPECT_NE(t->CreateItem(kRootDirectoryFile, "x", false, 9), 0u) << characters;
    }
}
