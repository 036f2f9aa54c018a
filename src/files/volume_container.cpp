#include "files/volume_container.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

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

// --- values ---------------------------------------------------------------------

bool Volume::ReadWord(uint64_t at, uint32_t &value) {
    uint8_t b[4];
    if (!store_->ReadAt(at, b, 4)) return false;
    value = GetBig(b);
    return true;
}

bool Volume::WriteWord(uint64_t at, uint32_t value) {
    uint8_t b[4];
    PutBig(b, value);
    return store_->WriteAt(at, b, 4);
}

// Doubles of the container are big-endian except in version-1 volumes.
bool Volume::ReadDouble(uint64_t at, double &value) {
    uint8_t b[8];
    if (!store_->ReadAt(at, b, 8)) return false;
    if (version_ >= 2) std::reverse(b, b + 8);
    std::memcpy(&value, b, 8);
    return true;
}

bool Volume::WriteDouble(uint64_t at, double value) {
    uint8_t b[8];
    std::memcpy(b, &value, 8);
    if (version_ >= 2) std::reverse(b, b + 8);
    return store_->WriteAt(at, b, 8);
}

// A header is valid when its magic is right and the whole block, end
// marker included, lies inside the volume file.
bool Volume::ReadHeader(uint64_t at, BlockHeader &h) {
    if (!ReadWord(at, h.magic) || h.magic != kBlockStartMagic) return false;
    if (!ReadWord(at + 4, h.fileId) || !ReadWord(at + 8, h.blockIndex)) return false;
    if (!ReadDouble(at + 12, h.blockLength) || !ReadDouble(at + 20, h.next)) return false;
    double room = double(store_->Length()) - double(at);
    if (!IsWhole(h.blockLength, room) || h.blockLength < kMinBlockLength) return false;
    return IsWhole(h.next, double(kMaxVolumeLength));
}

bool Volume::WriteHeader(uint64_t at, const BlockHeader &h) {
    return WriteWord(at, kBlockStartMagic) && WriteWord(at + 4, h.fileId) && WriteWord(at + 8, h.blockIndex) &&
           WriteDouble(at + 12, h.blockLength) && WriteDouble(at + 20, h.next);
}

// --- the block map ------------------------------------------------------------------

MapEntry *Volume::EntryAt(uint32_t position) {
    for (MapEntry &e : map_)
        if (e.position == position) return &e;
    return nullptr;
}

void Volume::SetEntry(uint32_t position, uint32_t fileId, uint32_t blockIndex) {
    MapEntry *e = EntryAt(position);
    if (!e) {
        map_.push_back({position, 0, 0});
        ++freeCount_;
        e = &map_.back();
    }
    if (e->fileId == 0 && fileId != 0) --freeCount_;
    if (e->fileId != 0 && fileId == 0) ++freeCount_;
    e->fileId = fileId;
    e->blockIndex = blockIndex;
    ++mapChanges_;
}

void Volume::RebuildMap() {
    map_.clear();
    freeCount_ = 0;
    BlockHeader h;
    for (uint64_t at = kFirstBlockPosition; at <= kMaxVolumeLength && ReadHeader(at, h);
         at += uint64_t(h.blockLength)) {
        map_.push_back({uint32_t(at), h.fileId, h.blockIndex});
        if (h.fileId == 0) ++freeCount_;
    }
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
    if (ok && length >= 8 && length <= store_->Length()) {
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
    uint32_t free = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *p = bytes.data() + 8 + 12 * i;
        MapEntry e{GetBig(p), GetBig(p + 4), GetBig(p + 8)};
        BlockHeader h;
        if (!ReadHeader(e.position, h) || h.fileId != e.fileId) return false;
        if (e.fileId == 0) ++free;
        entries.push_back(e);
    }
    map_ = std::move(entries);
    freeCount_ = free;
    return true;
}

bool Volume::SaveBlockMap() {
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
    for (const MapEntry &e : map_) {
        if (e.fileId == fileId && e.blockIndex == 0) {
            position = e.position;
            return true;
        }
    }
    return false;
}

bool Volume::AllocateBlock(uint64_t &position, BlockHeader &header) {
    for (const MapEntry &e : map_) {
        if (e.fileId != 0) continue;
        BlockHeader h;
        if (!ReadHeader(e.position, h) || h.fileId != 0) continue;
        if (h.blockLength < kReuseMin || h.blockLength > kReuseMax) continue;
        // A reused block starts empty, as a new one does: nothing of the
        // deleted file shows through the new one's payload.
        std::vector<uint8_t> zeros(size_t(h.blockLength) - kBlockHeaderSize - 4, 0);
        if (!store_->WriteAt(e.position + kBlockHeaderSize, zeros.data(), uint32_t(zeros.size()))) return false;
        position = e.position;
        header = h;
        return true;
    }
    uint64_t at = store_->Length();
    if (at + kNewBlockLength > kMaxVolumeLength) return false;
    BlockHeader h{kBlockStartMagic, 0, 0, double(kNewBlockLength), 0};
    std::vector<uint8_t> block(kNewBlockLength, 0);
    PutBig(block.data() + kNewBlockLength - 4, kBlockEndMagic);
    if (!store_->WriteAt(at, block.data(), kNewBlockLength) || !WriteHeader(at, h)) return false;
    SetEntry(uint32_t(at), 0, 0);
    position = at;
    header = h;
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
    if (!s.SetLength(0) || !s.WriteAt(0, bytes, sizeof bytes)) return nullptr;
    if (!v->WriteHeader(kFirstBlockPosition, {kBlockStartMagic, kBookkeepingFile, 0, 40, 0})) return nullptr;
    v->map_.push_back({uint32_t(kFirstBlockPosition), kBookkeepingFile, 0});
    s.Flush();
    return v;
}

std::unique_ptr<Volume> Volume::Open(std::unique_ptr<ByteStore> store) {
    if (!store) return nullptr;
    std::unique_ptr<Volume> v(new Volume(std::move(store)));
    uint32_t magic, version;
    if (!v->ReadWord(0, magic) || magic != kVolumeMagic) return nullptr;
    if (!v->ReadWord(4, version) || version < 1 || version > 3) return nullptr;
    v->version_ = int(version);
    BlockHeader first;
    if (!v->ReadHeader(kFirstBlockPosition, first) || first.fileId != kBookkeepingFile) return nullptr;
    if (!v->LoadSavedMap()) v->RebuildMap();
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

// Moves to the next block of the chain, which must belong to the same file.
bool Volume::Advance(OpenFileRecord &f) {
    if (f.header.next == 0) return false;
    BlockHeader h;
    if (!ReadHeader(uint64_t(f.header.next), h) || h.fileId != f.fileId) return false;
    f.blockStart = f.header.next;
    f.header = h;
    f.posWithinBlock = kBlockHeaderSize;
    return true;
}

uint32_t Volume::Read(int handle, void *buffer, uint32_t count) {
    OpenFileRecord *f = Record(handle);
    if (!f || !CheckPosition(*f)) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    uint32_t done = 0;
    while (done < count) {
        double available = f->header.blockLength - f->posWithinBlock - 4;
        if (available <= 0) {
            if (!Advance(*f)) break;
            continue;
        }
        uint32_t n = uint32_t(std::min<double>(available, count - done));
        if (!store_->ReadAt(uint64_t(f->blockStart + f->posWithinBlock), out + done, n)) break;
        done += n;
        f->posWithinBlock += n;
        f->position += n;
    }
    return done;
}

bool Volume::Write(int handle, const void *bytes, uint32_t count) {
    OpenFileRecord *f = Record(handle);
    if (!f || !CheckPosition(*f)) return false;
    auto *in = static_cast<const uint8_t *>(bytes);
    uint32_t done = 0;
    while (done < count) {
        double available = f->header.blockLength - f->posWithinBlock - 4;
        if (available <= 0) {
            if (f->header.next != 0) {
                if (!Advance(*f)) return false;
                continue;
            }
            // The file's last block is full: chain a new one.
            uint64_t at;
            BlockHeader h;
            if (!AllocateBlock(at, h)) return false;
            h.fileId = f->fileId;
            h.blockIndex = f->header.blockIndex + 1;
            h.next = 0;
            if (!WriteHeader(at, h)) return false;
            SetEntry(uint32_t(at), h.fileId, h.blockIndex);
            f->header.next = double(at);
            if (!WriteHeader(uint64_t(f->blockStart), f->header)) return false;
            f->blockStart = double(at);
            f->header = h;
            f->posWithinBlock = kBlockHeaderSize;
            continue;
        }
        uint32_t n = uint32_t(std::min<double>(available, count - done));
        if (!store_->WriteAt(uint64_t(f->blockStart + f->posWithinBlock), in + done, n)) return false;
        done += n;
        f->posWithinBlock += n;
        f->position += n;
    }
    return true;
}

bool Volume::Seek(int handle, uint64_t position) {
    OpenFileRecord *f = Record(handle);
    if (!f) return false;
    double target = double(position);
    // Forwards from the current block, else from the first.
    double blockPayloadStart = f->position - (f->posWithinBlock - kBlockHeaderSize);
    if (target < blockPayloadStart) {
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
            return CheckPosition(*f);
        }
        if (!Advance(*f)) {
            // The chain ends first: stand at its end.
            f->posWithinBlock = f->header.blockLength - 4;
            f->position = blockPayloadStart + payload;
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
    // A damaged chain may loop: each block is freed once.
    std::unordered_set<uint64_t> seen;
    BlockHeader h;
    while (seen.insert(at).second && ReadHeader(at, h) && h.fileId == fileId) {
        if (!WriteWord(at + 4, 0)) return false;
        SetEntry(uint32_t(at), 0, 0);
        if (h.next == 0) break;
        at = uint64_t(h.next);
    }
    return true;
}

}  // namespace vexa::volume
