// Virtual volumes: a volume made by the tree with a few folders and files,
// damaged (or not), opened, then worked on with creates, writes, reads,
// renames, deletes and length changes.  Nothing may crash, hang or raise;
// on an undamaged volume what was written reads back and names are found.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/volume_tree.h"
#include "fuzz.h"

namespace fuzz {

namespace {

using vexa::volume::ItemInfo;
using vexa::volume::MemoryStore;
using vexa::volume::Tree;

// Names come from a fixed list that includes an empty name, one with a slash, one with bytes above
// 0x7F, and pairs that differ only in case. A quarter of them get a digit appended, so the same
// base name can turn up both with and without a suffix.
std::string Name(Rng &rng) {
    static const char *const kNames[] = {"a", "B", "docs", "Docs", "x.txt", "\xC3\xA9t\xC3\xA9", "a/b", "", "long"};
    std::string n = rng.Pick(kNames);
    // "long" is only a marker and never used as a name: it becomes a run of 'n' whose length Range
    // draws between 200 and 240.
    if (n == "long") n.assign(rng.Range(200, 240), 'n');
    if (rng.OneIn(4)) n += char('0' + rng.Below(10));
    return n;
}

// Random bytes of a random length bounded by `most`; a zero length is among the lengths drawn.
std::vector<uint8_t> Payload(Rng &rng, uint32_t most) {
    std::vector<uint8_t> p(rng.Below(most + 1));
    for (auto &b : p) b = rng.Byte();
    return p;
}

// A volume with some items, as its bytes.
std::vector<uint8_t> MadeVolume(Rng &rng) {
    auto tree = Tree::Create(std::make_unique<MemoryStore>(), 3.0e9);
    FUZZ_CHECK(tree != nullptr, "a new volume can be made");
    // The root is always present, so a parent can always be picked. Each folder made is appended,
    // so later items can nest inside it.
    std::vector<uint32_t> folders{vexa::volume::kRootDirectoryFile};
    int items = rng.Below(6);
    for (int i = 0; i < items; ++i) {
        bool folder = rng.OneIn(3);
        uint32_t id = tree->CreateItem(folders[rng.Below(uint32_t(folders.size()))], Name(rng), folder, 3.0e9);
        // A zero id means the item was not made, for example when the name is refused. Such a slot
        // is skipped, not retried.
        if (!id) continue;
        if (folder) folders.push_back(id);
        else {
            std::vector<uint8_t> p = Payload(rng, rng.OneIn(4) ? 5000 : 300);
            // The write starts at an offset below 64, so a file can begin with a gap. Its result
            // is not checked while the volume is being built.
            tree->WriteData(id, rng.Below(64), p.data(), uint32_t(p.size()), 3.0e9);
        }
    }
    if (rng.OneIn(4)) tree->Flush();  // with and without a saved block map
    // The cast holds because Create was handed a MemoryStore. The bytes are returned by value.
    return static_cast<MemoryStore &>(tree->volume().store()).bytes;
}

void Run(Rng &rng) {
    std::vector<uint8_t> bytes = MadeVolume(rng);
    // Only undamaged runs, about one in eight, check that results are right. Damaged runs check
    // only that nothing fails hard.
    const bool damaged = !rng.OneIn(8);
    if (damaged) Mutate(rng, bytes, rng.Range(1, 6));
    SetCurrentInput(bytes);

    auto store = std::make_unique<MemoryStore>();
    store->bytes = bytes;
    std::unique_ptr<Tree> tree = Tree::Open(std::move(store));
    // A failed open is allowed only when the bytes were mutated.
    if (!tree) {
        FUZZ_CHECK(damaged, "an undamaged volume opens");
        return;
    }

    // `known` is the pool ids are drawn from: the root and its children at first, then grown by
    // creates and by Children listings.
    std::vector<uint32_t> known{vexa::volume::kRootDirectoryFile};
    std::vector<uint32_t> ids;
    if (tree->Children(vexa::volume::kRootDirectoryFile, ids))
        known.insert(known.end(), ids.begin(), ids.end());
    // One draw in eight is a raw number below 40 that may name nothing, or a file where a folder
    // is expected. Known ids can also be stale after a delete.
    auto anyId = [&] { return rng.OneIn(8) ? rng.Below(40) : known[rng.Below(uint32_t(known.size()))]; };

    const int ops = rng.Range(1, 24);
    for (int op = 0; op < ops; ++op) {
        switch (rng.Below(9)) {
        case 0: {
            uint32_t folder = anyId();
            std::string name = Name(rng);
            uint32_t id = tree->CreateItem(folder, name, rng.OneIn(3), 3.1e9);
            if (id) {
                known.push_back(id);
                // The name lookup is required only on an undamaged volume.
                if (!damaged) FUZZ_CHECK(tree->FindChild(folder, name) == id, "a new item is found by its name");
            }
            break;
        }
        case 1: {
            uint32_t id = anyId();
            // Offsets are mostly below 600. One in six goes up to 100000, to write far past the
            // current end.
            uint64_t at = rng.OneIn(6) ? rng.Below(100000) : rng.Below(600);
            std::vector<uint8_t> p = Payload(rng, rng.OneIn(5) ? 3000 : 200);
            ItemInfo before;
            // The length before the write gives the expected length after it. For example, a
            // length of 100 with 200 bytes written at 500 gives 700, while 50 bytes at 0 leaves
            // 100.
            bool had = tree->Info(id, before);
            // The read-back checks run only if the write reported success on an undamaged volume.
            if (tree->WriteData(id, at, p.data(), uint32_t(p.size()), 3.1e9) && !damaged) {
                std::vector<uint8_t> back(p.size());
                FUZZ_CHECK(tree->ReadData(id, at, back.data(), uint32_t(back.size())) == p.size(),
                           "what was written reads back in full");
                FUZZ_CHECK(back == p, "what was written reads back the same");
                ItemInfo after;
                FUZZ_CHECK(had && tree->Info(id, after) && after.length == std::max(before.length, at + p.size()),
                           "a write extends the length to its end");
            }
            break;
        }
        case 2: {
            // The buffer may be empty, and the offset may lie past the end. Only the size of the
            // result is bounded here.
            std::vector<uint8_t> buffer(rng.Below(4000));
            uint32_t got = tree->ReadData(anyId(), rng.Below(6000), buffer.data(), uint32_t(buffer.size()));
            FUZZ_CHECK(got <= buffer.size(), "a read never gives more than asked");
            break;
        }
        // Delete, rename and length changes take any id, and their results are not checked.
        case 3: tree->DeleteItem(anyId()); break;
        case 4: tree->Rename(anyId(), Name(rng)); break;
        case 5: tree->SetLength(anyId(), rng.OneIn(4) ? rng.Below(9000) : rng.Below(300), 3.1e9); break;
        case 6: {
            ItemInfo info;
            if (tree->Info(anyId(), info))
                FUZZ_CHECK(info.name.size() <= vexa::volume::kMaxNameBytes, "a name read fits the header");
            std::vector<uint32_t> children;
            if (tree->Children(anyId(), children))
                for (uint32_t c : children) known.push_back(c);
            // Each listing can add duplicates, so the tail is cut to keep the pool at no more than
            // 256 ids.
            if (known.size() > 256) known.resize(256);
            break;
        }
        case 7: tree->Flush(); break;
        // This branch goes past the Tree to the Volume's own handles, reading a file by id at an
        // arbitrary position.
        default: {  // the container underneath, file by file
            vexa::volume::Volume &v = tree->volume();
            int h = v.OpenFile(anyId());
            // A negative handle means the open failed, so no read or close is made.
            if (h >= 0) {
                uint8_t buffer[512];
                v.Seek(h, rng.Below(2000));
                // The count asked for is always below 512, and the result must stay within the
                // buffer.
                FUZZ_CHECK(v.Read(h, buffer, rng.Below(sizeof buffer)) <= sizeof buffer, "read within the buffer");
                v.CloseFile(h);
            }
            break;
        }
        }
    }
    // Reopening what the work left must not fail on an undamaged volume.
    if (!damaged && tree->Flush()) {
        auto again = std::make_unique<MemoryStore>();
        // The flushed bytes are copied into a fresh store, so the reopened tree shares no store
        // with the live one.
        again->bytes = static_cast<MemoryStore &>(tree->volume().store()).bytes;
        FUZZ_CHECK(Tree::Open(std::move(again)) != nullptr, "a flushed volume opens again");
    }
}

}  // namespace

// Registers Run as the target named "volume".
const Target kVolumeTarget{"volume", Run};

}  // namespace fuzz
