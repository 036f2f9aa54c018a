#include "files/volume_container.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "process/report.h"

namespace vexa::volume {

namespace {

constexpr const char *kVolumeSource = "Universal/VirtualVolumes";
constexpr uint64_t kFirstBlockPosition = 8;
constexpr uint64_t kNextFileIdPosition = kFirstBlockPosition + kBlockHeaderSize;  // 36
constexpr int kMapSaveAttempts = 100;
// Positions in the map are 32-bit: the volume file stays below 4 GiB.
constexpr uint64_t kMaxVolumeLength = 0xFFFFFFFFull;

void PutBig(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint32_t GetBig(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A length or position read from disk that can serve as one.
bool IsWhole(double v, double limit) { return v >= 0 && v <= limit && std::floor(v) == v; }

}  // namespace

// --- MemoryStore ------------------------------------------------------------------

bool MemoryStore::ReadAt(uint64_t position, void *buffer, uint32_t count) {
    if (position > bytes.size() || bytes.size() - position < count) return false;
    if (count) std::memcpy(buffer, bytes.data() + position, count);
    return true;
}

bool MemoryStore::WriteAt(uint64_t position, const void *data, uint32_t count) {
    if (position > kMaxVolumeLength || count > kMaxVolumeLength - position) return false;
    if (position + count > bytes.size()) bytes.resize(size_t(position + count));
    if (count) std::memcpy(bytes.data() + position, data, count);
    return true;
}

bool MemoryStore::SetLength(uint64_t length) {
    if (length > kMaxVolumeLength) return false;
    bytes.resize(size_t(length));
    return true;
}

// --- the store through its page cache ------------------------------------------------

bool Volume::StoreRead(uint64_t at, void *buffer, uint32_t count) {
    if (at > length_ || length_ - at < count) return false;
    auto *out = static_cast<uint8_t *>(buffer);
    // Long reads go to the store: the cache is for headers and small values.
    if (count > kPageSize) return store_->ReadAt(at, out, count);
    while (count) {
        uint64_t index = at / kPageSize;
        uint32_t offset = uint32_t(at % kPageSize), n = std::min<uint32_t>(count, kPageSize - offset);
        auto it = pages_.find(index);
        if (it == pages_.end() || it->second.valid < offset + n) {
            if (pages_.size() >= kMaxPages) pages_.clear();
            Page page;
            page.valid = uint32_t(std::min<uint64_t>(kPageSize, length_ - index * kPageSize));
            page.bytes.reset(new (std::nothrow) uint8_t[kPageSize]);
            if (!page.bytes) return store_->ReadAt(at, out, count);
            if (!store_->ReadAt(index * kPageSize, page.bytes.get(), page.valid)) return false;
            it = pages_.insert_or_assign(index, std::move(page)).first;
        }
        std::memcpy(out, it->second.bytes.get() + offset, n);
        out += n;
        at += n;
        count -= n;
    }
    return true;
}

bool Volume::StoreWrite(uint64_t at, const void *bytes, uint32_t count) {
    auto *in = static_cast<const uint8_t *>(bytes);
    bool ok = store_->WriteAt(at, in, count);
    length_ = ok ? std::max(length_, at + count) : store_->Length();
    // Cached pages follow what was written; after a failure nothing is
    // known of those it touched.
    for (uint64_t index = at / kPageSize; count && index <= (at + count - 1) / kPageSize; ++index) {
        auto it = pages_.find(index);
        if (it == pages_.end()) continue;
        uint64_t pageStart = index * kPageSize;
        uint64_t from = std::max(at, pageStart), to = std::min(at + count, pageStart + kPageSize);
        Page &page = it->second;
        if (!ok || from - pageStart > page.valid) {
            pages_.erase(it);
            continue;
        }
        std::memcpy(page.bytes.get() + (from - pageStart), in + (from - at), size_t(to - from));
        page.valid = std::max(page.valid, uint32_t(to - pageStart));
    }
    return ok;
}

// --- values ---------------------------------------------------------------------

bool Volume::ReadWord(uint64_t at, uint32_t &value) {
    uint8_t b[4];
    if (!StoreRead(at, b, 4)) return false;
    value = GetBig(b);
    return true;
}

bool Volume::WriteWord(uint64_t at, uint32_t value) {
    uint8_t b[4];
    PutBig(b, value);
    return StoreWrite(at, b, 4);
}

namespace {
// Doubles of the container are big-endian except in version-1 volumes.
double GetDouble(const uint8_t *p, int version) {
    uint8_t b[8];
    std::memcpy(b, p, 8);
    if (version >= 2) std::reverse(b, b + 8);
    double value;
    std::memcpy(&value, b, 8);
    return value;
}
void PutDouble(uint8_t *p, double value, int version) {
    std::memcpy(p, &value, 8);
    if (version >= 2) std::reverse(p, p + 8);
}
}  // namespace

// A header is valid when its magic is right and the whole block, end
// marker included, lies inside the volume file.
bool Volume::ParseHeader(uint64_t at, const uint8_t *b, BlockHeader &h) const {
    h.magic = GetBig(b);
    if (h.magic != kBlockStartMagic) return false;
    h.fileId = GetBig(b + 4);
    h.blockIndex = GetBig(b + 8);
    h.blockLength = GetDouble(b + 12, version_);
    h.next = GetDouble(b + 20, version_);
    double room = double(length_) - double(at);
    if (!IsWhole(h.blockLength, room) || h.blockLength < kMinBlockLength) return false;
    if (at < openedLength_ && double(at) + h.blockLength > double(openedLength_) && !entryOf_.count(uint32_t(at)))
        return false;
    return IsWhole(h.next, double(kMaxVolumeLength));
}

bool Volume::ReadHeader(uint64_t at, BlockHeader &h) {
    uint8_t b[kBlockHeaderSize];
    return StoreRead(at, b, kBlockHeaderSize) && ParseHeader(at, b, h);
}

void Volume::FormatHeader(uint8_t *b, const BlockHeader &h) const {
    PutBig(b, kBlockStartMagic);
    PutBig(b + 4, h.fileId);
    PutBig(b + 8, h.blockIndex);
    PutDouble(b + 12, h.blockLength, version_);
    PutDouble(b + 20, h.next, version_);
}

// One write for the whole header.  Any header written may change a walk
// along a chain, so the chain marks go, except where a chain's last block
// is linked to a new one (`linking`): a walk that reached it stays right.
bool Volume::WriteHeader(uint64_t at, const BlockHeader &h, bool linking) {
    if (!linking) marks_.clear();
    uint8_t b[kBlockHeaderSize];
    FormatHeader(b, h);
    return StoreWrite(at, b, kBlockHeaderSize);
}

// --- the block map ------------------------------------------------------------------

MapEntry *Volume::EntryAt(uint32_t position) {
    auto it = entryOf_.find(position);
    return it == entryOf_.end() ? nullptr : &map_[it->second];
}

void Volume::AddEntry(const MapEntry &e) {
    size_t i = map_.size();
    map_.push_back(e);
    entryOf_.emplace(e.position, i);
    if (e.fileId == 0) {
        ++freeCount_;
        reusable_.insert(i);
    } else if (e.blockIndex == 0) {
        firstOf_[e.fileId].insert(i);
    }
    ++mapChanges_;
}

void Volume::SetEntry(uint32_t position, uint32_t fileId, uint32_t blockIndex) {
    MapEntry *e = EntryAt(position);
    if (!e) {
        AddEntry({position, 0, 0});
        e = &map_.back();
    }
    size_t i = size_t(e - map_.data());
    if (e->fileId != 0 && e->blockIndex == 0) {
        auto first = firstOf_.find(e->fileId);
        if (first != firstOf_.end()) {
            first->second.erase(i);
            if (first->second.empty()) firstOf_.erase(first);
        }
    }
    if (e->fileId == 0 && fileId != 0) {
        --freeCount_;
        reusable_.erase(i);
    }
    if (e->fileId != 0 && fileId == 0) {
        ++freeCount_;
        reusable_.insert(i);
    }
    e->fileId = fileId;
    e->blockIndex = blockIndex;
    if (fileId != 0 && blockIndex == 0) firstOf_[fileId].insert(i);
    ++mapChanges_;
}

void Volume::IndexMap() {
    entryOf_.clear();
    firstOf_.clear();
    reusable_.clear();
    marks_.clear();
    freeCount_ = 0;
    for (size_t i = 0; i < map_.size(); ++i) {
        const MapEntry &e = map_[i];
        entryOf_.emplace(e.position, i);
        if (e.fileId == 0) {
            ++freeCount_;
            reusable_.insert(i);
        } else if (e.blockIndex == 0) {
            firstOf_[e.fileId].insert(i);
        }
    }
}

void Volume::RebuildMap() {
    map_.clear();
    BlockHeader h;
    for (uint64_t at = kFirstBlockPosition; at <= kMaxVolumeLength && ReadHeader(at, h);
         at += uint64_t(h.blockLength))
        map_.push_back({uint32_t(at), h.fileId, h.blockIndex});
    IndexMap();
    ++mapChanges_;
}

// The saved map is used only when every entry names a block that really
// starts there; anything else is rebuilt by scanning.
bool Volume::LoadSavedMap() {
    int file = OpenFile(kBookkeepingFile);
    if (file < 0) return false;
    uint8_t word[4];
    bool ok = Seek(file, 4) && Read(file, word, 4) == 4;
    uint32_t length = ok ? GetBig(word) : 0;
    std::vector<uint8_t> bytes;
    if (ok && length >= 8 && length <= StoreLength()) {
        bytes.resize(length);
        ok = Read(file, bytes.data(), length) == length;
    } else {
        ok = false;
    }
    CloseFile(file);
    if (!ok || GetBig(bytes.data()) != kMapMagic) return false;
    uint32_t count = GetBig(bytes.data() + 4);
    if (count > (length - 8) / 12) return false;
    std::vector<MapEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *p = bytes.data() + 8 + 12 * i;
        MapEntry e{GetBig(p), GetBig(p + 4), GetBig(p + 8)};
        BlockHeader h;
        if (!ReadHeader(e.position, h) || h.fileId != e.fileId) return false;
        entries.push_back(e);
    }
    map_ = std::move(entries);
    IndexMap();
    savedChanges_ = mapChanges_;
    return true;
}

bool Volume::SaveBlockMap() {
    // A map that has not changed since it was loaded or saved is on disk
    // already: a volume only read is not written to.
    if (mapChanges_ == savedChanges_) {
        store_->Flush();
        return true;
    }
    int file = OpenFile(kBookkeepingFile);
    if (file < 0) return false;
    bool ok = false;
    // Writing the map can allocate blocks for file 1 and so change the map:
    // write again until it stands still.
    for (int attempt = 0; attempt < kMapSaveAttempts; ++attempt) {
        uint32_t changes = mapChanges_;
        std::vector<uint8_t> bytes(8 + 12 * map_.size() + 4);
        PutBig(bytes.data(), uint32_t(bytes.size() - 4));  // the map's length, before it
        PutBig(bytes.data() + 4, kMapMagic);
        PutBig(bytes.data() + 8, uint32_t(map_.size()));
        for (size_t i = 0; i < map_.size(); ++i) {
            uint8_t *p = bytes.data() + 12 + 12 * i;
            PutBig(p, map_[i].position);
            PutBig(p + 4, map_[i].fileId);
            PutBig(p + 8, map_[i].blockIndex);
        }
        ok = Seek(file, 4) && Write(file, bytes.data(), uint32_t(bytes.size()));
        if (ok && changes == mapChanges_) savedChanges_ = changes;
        if (!ok || changes == mapChanges_) break;
    }
    CloseFile(file);
    store_->Flush();
    return ok;
}

bool Volume::FirstBlock(uint32_t fileId, uint64_t &position) {
    if (fileId == 0) return false;
    if (fileId == kBookkeepingFile) {
        BlockHeader h;
        for (uint64_t at = kFirstBlockPosition; at <= kMaxVolumeLength && ReadHeader(at, h);
             at += uint64_t(h.blockLength)) {
            if (h.fileId == kBookkeepingFile && h.blockIndex == 0) {
                position = at;
                return true;
            }
        }
        return false;
    }
    auto it = firstOf_.find(fileId);
    if (it == firstOf_.end() || it->second.empty()) return false;
    position = map_[*it->second.begin()].position;
    return true;
}

// Drops, in map order, the free entries that cannot be reused (a block of
// the wrong size, or whose header says otherwise): a block's length never
// changes, and an entry freed again is listed again.
bool Volume::HasReusableBlock() {
    while (!reusable_.empty()) {
        const MapEntry &e = map_[*reusable_.begin()];
        BlockHeader h;
        if (e.fileId == 0 && ReadHeader(e.position, h) && h.fileId == 0 && h.blockLength >= kReuseMin &&
            h.blockLength <= kReuseMax)
            return true;
        reusable_.erase(reusable_.begin());
    }
    return false;
}

bool Volume::AllocateBlock(uint64_t &position, BlockHeader &header) {
    if (HasReusableBlock()) {
        const MapEntry &e = map_[*reusable_.begin()];
        BlockHeader h;
        if (!ReadHeader(e.position, h)) return false;
        // A reused block starts empty, as a new one does: nothing of the
        // deleted file shows through the new one's payload.
        marks_.clear();
        std::vector<uint8_t> zeros(size_t(h.blockLength) - kBlockHeaderSize - 4, 0);
        if (!StoreWrite(e.position + kBlockHeaderSize, zeros.data(), uint32_t(zeros.size()))) return false;
        position = e.position;
        header = h;
        return true;
    }
    uint64_t at = StoreLength();
    if (at + kNewBlockLength > kMaxVolumeLength) return false;
    BlockHeader h{kBlockStartMagic, 0, 0, double(kNewBlockLength), 0};
    std::vector<uint8_t> block(kNewBlockLength, 0);
    FormatHeader(block.data(), h);
    PutBig(block.data() + kNewBlockLength - 4, kBlockEndMagic);
    if (!StoreWrite(at, block.data(), kNewBlockLength)) return false;
    SetEntry(uint32_t(at), 0, 0);
    position = at;
    header = h;
    return true;
}

// Chains new blocks after the file's full last block, as many as the
// bytes need (a bounded number per call), each laid out whole in memory
// and all written at once.  The last block is linked to them only after
// they are written: a process killed in between leaves blocks that no
// chain reaches, never a chain that runs into unwritten bytes.
bool Volume::AppendBlocks(OpenFileRecord &f, const uint8_t *bytes, uint32_t count, uint32_t &written) {
    constexpr uint32_t kPayload = kNewBlockLength - kBlockHeaderSize - 4;
    constexpr uint32_t kMaxBatch = 256;
    uint64_t at = StoreLength();
    uint32_t blocks = std::min<uint32_t>((count + kPayload - 1) / kPayload, kMaxBatch);
    if (at > kMaxVolumeLength) return false;
    blocks = uint32_t(std::min<uint64_t>(blocks, (kMaxVolumeLength - at) / kNewBlockLength));
    if (blocks == 0) return false;
    std::vector<uint8_t> run(size_t(blocks) * kNewBlockLength, 0);
    BlockHeader h;
    written = 0;
    for (uint32_t i = 0; i < blocks; ++i) {
        uint8_t *b = run.data() + size_t(i) * kNewBlockLength;
        h = {kBlockStartMagic, f.fileId, f.header.blockIndex + 1 + i, double(kNewBlockLength),
             i + 1 < blocks ? double(at + uint64_t(i + 1) * kNewBlockLength) : 0};
        FormatHeader(b, h);
        uint32_t n = std::min(kPayload, count - written);
        std::memcpy(b + kBlockHeaderSize, bytes + written, n);
        written += n;
        PutBig(b + kNewBlockLength - 4, kBlockEndMagic);
    }
    if (!StoreWrite(at, run.data(), uint32_t(run.size()))) return false;
    for (uint32_t i = 0; i < blocks; ++i)
        AddEntry({uint32_t(at + uint64_t(i) * kNewBlockLength), f.fileId, f.header.blockIndex + 1 + i});
    f.header.next = double(at);
    if (!WriteHeader(uint64_t(f.blockStart), f.header, true)) return false;
    uint32_t last = written - (blocks - 1) * kPayload;
    f.position += written;
    f.blockStart = double(at + uint64_t(blocks - 1) * kNewBlockLength);
    f.header = h;
    f.posWithinBlock = double(kBlockHeaderSize + last);
    return true;
}

// --- volumes --------------------------------------------------------------------------

std::unique_ptr<Volume> Volume::Create(std::unique_ptr<ByteStore> store) {
    if (!store) return nullptr;
    std::unique_ptr<Volume> v(new Volume(std::move(store)));
    ByteStore &s = *v->store_;
    uint8_t bytes[48] = {};
    PutBig(bytes, kVolumeMagic);
    PutBig(bytes + 4, 3);
    PutBig(bytes + kNextFileIdPosition, kRootDirectoryFile);  // the next file id
    PutBig(bytes + 44, kBlockEndMagic);
    v->FormatHeader(bytes + kFirstBlockPosition, {kBlockStartMagic, kBookkeepingFile, 0, 40, 0});
    if (!s.SetLength(0) || !v->StoreWrite(0, bytes, sizeof bytes)) return nullptr;
    v->map_.push_back({uint32_t(kFirstBlockPosition), kBookkeepingFile, 0});
    v->IndexMap();
    s.Flush();
    return v;
}

std::unique_ptr<Volume> Volume::Open(std::unique_ptr<ByteStore> store) {
    if (!store) return nullptr;
    std::unique_ptr<Volume> v(new Volume(std::move(store)));
    v->length_ = v->store_->Length();
    uint32_t magic, version;
    if (!v->ReadWord(0, magic) || magic != kVolumeMagic) return nullptr;
    if (!v->ReadWord(4, version) || version < 1 || version > 3) return nullptr;
    v->version_ = int(version);
    BlockHeader first;
    if (!v->ReadHeader(kFirstBlockPosition, first) || first.fileId != kBookkeepingFile) return nullptr;
    if (!v->LoadSavedMap()) v->RebuildMap();
    v->openedLength_ = v->length_;
    return v;
}

// --- files ------------------------------------------------------------------------------

Volume::OpenFileRecord *Volume::Record(int handle) {
    if (handle < 0 || size_t(handle) >= open_.size() || !open_[size_t(handle)].used) return nullptr;
    return &open_[size_t(handle)];
}
const Volume::OpenFileRecord *Volume::Record(int handle) const {
    return const_cast<Volume *>(this)->Record(handle);
}

uint32_t Volume::CreateFile() {
    uint32_t id;
    if (!ReadWord(kNextFileIdPosition, id) || id < kRootDirectoryFile || id == UINT32_MAX) return 0;
    uint64_t at;
    BlockHeader h;
    if (!AllocateBlock(at, h)) return 0;
    if (!WriteWord(kNextFileIdPosition, id + 1)) return 0;
    h.fileId = id;
    h.blockIndex = 0;
    h.next = 0;
    if (!WriteHeader(at, h)) return 0;
    SetEntry(uint32_t(at), id, 0);
    return id;
}

int Volume::OpenFile(uint32_t fileId) {
    uint64_t at;
    BlockHeader h;
    if (!FirstBlock(fileId, at) || !ReadHeader(at, h) || h.fileId != fileId) return -1;
    int handle = -1;
    for (size_t i = 0; i < open_.size(); ++i)
        if (!open_[i].used) {
            handle = int(i);
            break;
        }
    if (handle < 0) {
        if (open_.size() >= size_t(kMaxOpenFiles)) return -1;
        open_.emplace_back();
        handle = int(open_.size() - 1);
    }
    OpenFileRecord &f = open_[size_t(handle)];
    f = {true, fileId, h, 0, double(at), double(kBlockHeaderSize), double(at)};
    return handle;
}

void Volume::CloseFile(int handle) {
    if (OpenFileRecord *f = Record(handle)) *f = OpenFileRecord{};
}

bool Volume::CheckPosition(const OpenFileRecord &f) {
    if (f.posWithinBlock >= kBlockHeaderSize && f.posWithinBlock <= f.header.blockLength - 4) return true;
    FailedAssertion(kVolumeSource, 0,
                    "finfo->mPosWithinBlock >= kBlockHeaderSize and finfo->mPosWithinBlock < "
                    "finfo->mBlockStart + finfo->mBlockHeader.mBlockLength - 4");
    return false;
}

// Whether `h`, found at the current block's next position, continues the
// chain: the same file, and the index after the current block's.  Indices
// only grow along a chain, so a chain that comes back to a block it passed
// (a loop) fails here, and no walk takes more steps than the volume has
// blocks.
bool Volume::Follows(const OpenFileRecord &f, const BlockHeader &h) {
    return h.fileId == f.fileId && f.header.blockIndex != UINT32_MAX && h.blockIndex == f.header.blockIndex + 1;
}

// Moves to the next block of the chain.
bool Volume::Advance(OpenFileRecord &f) {
    if (f.header.next == 0) return false;
    BlockHeader h;
    if (!ReadHeader(uint64_t(f.header.next), h) || !Follows(f, h)) return false;
    f.blockStart = f.header.next;
    f.header = h;
    f.posWithinBlock = kBlockHeaderSize;
    return true;
}

void Volume::Remember(const OpenFileRecord &f) {
    double payloadStart = f.position - (f.posWithinBlock - kBlockHeaderSize);
    // The first block needs no mark: a walk can always start there.
    if (payloadStart <= 0) return;
    if (marks_.size() >= size_t(kMaxOpenFiles)) marks_.clear();
    ChainMarks &m = marks_[f.fileId];
    m.recent = {f.blockStart, payloadStart};
    if (m.recent.payloadStart >= m.furthest.payloadStart) m.furthest = m.recent;
}

uint32_t Volume::Read(int handle, void *buffer, uint32_t count) {
    OpenFileRecord *f = Record(handle);
    if (!f || !CheckPosition(*f)) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    uint32_t done = 0;
    std::vector<uint8_t> span;
    while (done < count) {
        double available = f->header.blockLength - f->posWithinBlock - 4;
        if (available <= 0) {
            if (!Advance(*f)) break;
            continue;
        }
        uint32_t n = uint32_t(std::min<double>(available, count - done));
        uint64_t at = uint64_t(f->blockStart + f->posWithinBlock);
        uint32_t rest = count - done;
        if (n < rest && f->header.next == f->blockStart + f->header.blockLength) {
            // The chain goes on right after this block: read on through the
            // blocks that follow at once, their headers with them, and take
            // the headers from what was read.
            uint64_t want = std::min<uint64_t>({uint64_t(rest) + rest / 16 + 4096, 1u << 20, length_ - at});
            span.resize(size_t(want));
            if (StoreRead(at, span.data(), uint32_t(want))) {
                uint64_t spanEnd = at + want;
                for (;;) {
                    uint64_t here = uint64_t(f->blockStart + f->posWithinBlock);
                    n = uint32_t(std::min<double>(f->header.blockLength - f->posWithinBlock - 4, count - done));
                    if (here + n > spanEnd) break;
                    std::memcpy(out + done, span.data() + (here - at), n);
                    done += n;
                    f->posWithinBlock += n;
                    f->position += n;
                    uint64_t next = uint64_t(f->header.next);
                    if (done == count || next != uint64_t(f->blockStart + f->header.blockLength) ||
                        next + kBlockHeaderSize > spanEnd)
                        break;
                    BlockHeader h;
                    if (!ParseHeader(next, span.data() + (next - at), h) || !Follows(*f, h)) break;
                    f->blockStart = double(next);
                    f->header = h;
                    f->posWithinBlock = kBlockHeaderSize;
                }
                continue;
            }
        }
        if (!StoreRead(at, out + done, n)) break;
        done += n;
        f->posWithinBlock += n;
        f->position += n;
    }
    Remember(*f);
    return done;
}

bool Volume::Write(int handle, const void *bytes, uint32_t count) {
    OpenFileRecord *f = Record(handle);
    if (!f || !CheckPosition(*f)) return false;
    auto *in = static_cast<const uint8_t *>(bytes);
    uint32_t done = 0;
    bool ok = true;
    while (ok && done < count) {
        double available = f->header.blockLength - f->posWithinBlock - 4;
        if (available <= 0) {
            if (f->header.next != 0) {
                ok = Advance(*f);
                continue;
            }
            // The file's last block is full: chain new ones, at the end of
            // the volume unless a free block is there to reuse.
            if (!HasReusableBlock()) {
                uint32_t written = 0;
                ok = AppendBlocks(*f, in + done, count - done, written);
                done += written;
                continue;
            }
            uint64_t at;
            BlockHeader h;
            if (!AllocateBlock(at, h)) {
                ok = false;
                break;
            }
            h.fileId = f->fileId;
            h.blockIndex = f->header.blockIndex + 1;
            h.next = 0;
            if (!WriteHeader(at, h)) {
                ok = false;
                break;
            }
            SetEntry(uint32_t(at), h.fileId, h.blockIndex);
            f->header.next = double(at);
            if (!WriteHeader(uint64_t(f->blockStart), f->header, true)) {
                ok = false;
                break;
            }
            f->blockStart = double(at);
            f->header = h;
            f->posWithinBlock = kBlockHeaderSize;
            continue;
        }
        uint32_t n = uint32_t(std::min<double>(available, count - done));
        if (!StoreWrite(uint64_t(f->blockStart + f->posWithinBlock), in + done, n)) {
            ok = false;
            break;
        }
        done += n;
        f->posWithinBlock += n;
        f->position += n;
    }
    Remember(*f);
    return ok;
}

bool Volume::Seek(int handle, uint64_t position) {
    OpenFileRecord *f = Record(handle);
    if (!f) return false;
    double target = double(position);
    // Forwards from the current block, from where the chain was last stood
    // in when that is nearer, else from the first block.
    double blockPayloadStart = f->position - (f->posWithinBlock - kBlockHeaderSize);
    bool placed = target >= blockPayloadStart;
    auto marks = marks_.find(f->fileId);
    if (marks != marks_.end()) {
        for (const ChainMark *mark : {&marks->second.furthest, &marks->second.recent}) {
            if (mark->payloadStart < 0 || mark->payloadStart > target) continue;
            if (placed && mark->payloadStart <= blockPayloadStart) continue;
            BlockHeader h;
            if (!ReadHeader(uint64_t(mark->blockStart), h) || h.fileId != f->fileId) continue;
            f->header = h;
            f->blockStart = mark->blockStart;
            blockPayloadStart = mark->payloadStart;
            placed = true;
            break;
        }
    }
    if (!placed) {
        BlockHeader h;
        if (!ReadHeader(uint64_t(f->firstBlock), h) || h.fileId != f->fileId) return false;
        f->header = h;
        f->blockStart = f->firstBlock;
        blockPayloadStart = 0;
    }
    for (;;) {
        double payload = f->header.blockLength - kBlockHeaderSize - 4;
        if (target <= blockPayloadStart + payload) {
            f->posWithinBlock = kBlockHeaderSize + (target - blockPayloadStart);
            f->position = target;
            Remember(*f);
            return CheckPosition(*f);
        }
        if (!Advance(*f)) {
            // The chain ends first: stand at its end.
            f->posWithinBlock = f->header.blockLength - 4;
            f->position = blockPayloadStart + payload;
            Remember(*f);
            return false;
        }
        blockPayloadStart += payload;
    }
}

uint64_t Volume::Tell(int handle) const {
    const OpenFileRecord *f = Record(handle);
    return f ? uint64_t(f->position) : 0;
}

bool Volume::DeleteFile(uint32_t fileId) {
    if (fileId <= kBookkeepingFile) return false;
    for (const OpenFileRecord &f : open_)
        if (f.used && f.fileId == fileId) return false;
    uint64_t at;
    if (!FirstBlock(fileId, at)) return false;
    marks_.clear();
    // Only the blocks that follow in order are the file's: a damaged chain
    // that runs into another file's block, or back into its own, ends there.
    BlockHeader h;
    for (uint32_t index = 0; ReadHeader(at, h) && h.fileId == fileId && h.blockIndex == index; ++index) {
        if (!WriteWord(at + 4, 0)) return false;
        SetEntry(uint32_t(at), 0, 0);
        if (h.next == 0 || index == UINT32_MAX) break;
        at = uint64_t(h.next);
    }
    return true;
}

}  // namespace vexa::volume
