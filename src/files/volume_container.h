// The container layer of a virtual volume: a whole file system kept in
// one ordinary file as chains of blocks, with a block map.  The byte
// layout is fixed (see volume_format.md); every operation reports failure
// by its result, never by raising.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace vexa::volume {

// The bytes of the volume file.  Positions are absolute; a read that
// cannot be satisfied in full fails.
class ByteStore {
public:
    virtual ~ByteStore() = default;
    virtual bool ReadAt(uint64_t position, void *buffer, uint32_t count) = 0;
    virtual bool WriteAt(uint64_t position, const void *bytes, uint32_t count) = 0;
    virtual uint64_t Length() = 0;
    virtual bool SetLength(uint64_t length) = 0;
    virtual void Flush() {}
};

// A store in memory, for volumes built in a buffer and for tests.
class MemoryStore : public ByteStore {
public:
    bool ReadAt(uint64_t position, void *buffer, uint32_t count) override;
    bool WriteAt(uint64_t position, const void *bytes, uint32_t count) override;
    uint64_t Length() override { return bytes.size(); }
    bool SetLength(uint64_t length) override;
    std::vector<uint8_t> bytes;
};

inline constexpr uint32_t kVolumeMagic = 0x56465376;    // "VFSv"
inline constexpr uint32_t kBlockStartMagic = 0x426C6B53;  // "BlkS"
inline constexpr uint32_t kBlockEndMagic = 0x426C6B45;    // "BlkE"
inline constexpr uint32_t kMapMagic = 0x424D6170;         // "BMap"
inline constexpr uint32_t kBlockHeaderSize = 28;
inline constexpr uint32_t kMinBlockLength = 36;
inline constexpr uint32_t kNewBlockLength = 1024;
inline constexpr uint32_t kReuseMin = 256;
inline constexpr uint32_t kReuseMax = 16384;
inline constexpr uint32_t kBookkeepingFile = 1;
inline constexpr uint32_t kRootDirectoryFile = 2;
inline constexpr int kMaxOpenFiles = 32767;

struct BlockHeader {
    uint32_t magic = 0;
    uint32_t fileId = 0;
    uint32_t blockIndex = 0;
    double blockLength = 0;
    double next = 0;
};

struct MapEntry {
    uint32_t position;
    uint32_t fileId;
    uint32_t blockIndex;
};

class Volume {
public:
    // A new volume in `store` (truncated first), or null on failure.
    static std::unique_ptr<Volume> Create(std::unique_ptr<ByteStore> store);
    // The volume in `store`, or null when it is not a valid volume.
    static std::unique_ptr<Volume> Open(std::unique_ptr<ByteStore> store);

    int version() const { return version_; }
    // Values written by the hierarchical layer are big-endian only in
    // version-3 volumes.
    bool valuesBigEndian() const { return version_ >= 3; }

    uint32_t CreateFile();                 // new file id, or 0
    int OpenFile(uint32_t fileId);         // handle, or -1
    void CloseFile(int handle);
    bool Seek(int handle, uint64_t position);  // payload bytes over the chain
    uint64_t Tell(int handle) const;
    uint32_t Read(int handle, void *buffer, uint32_t count);  // bytes read
    bool Write(int handle, const void *bytes, uint32_t count);
    bool DeleteFile(uint32_t fileId);      // refused while the file is open
    bool SaveBlockMap();
    void Flush() { store_->Flush(); }

    const std::vector<MapEntry> &map() const { return map_; }
    uint32_t freeBlocks() const { return freeCount_; }
    ByteStore &store() { return *store_; }

private:
    struct OpenFileRecord {
        bool used = false;
        uint32_t fileId = 0;
        BlockHeader header;       // of the current block
        double position = 0;      // within the file
        double blockStart = 0;    // the current block's position
        double posWithinBlock = 0;
        double firstBlock = 0;
    };

    explicit Volume(std::unique_ptr<ByteStore> store) : store_(std::move(store)) {}

    // The store's bytes through a small write-through cache of pages: every
    // write still reaches the store at once and in the same order, so what
    // a killed process leaves is what it would leave without the cache.
    bool StoreRead(uint64_t at, void *buffer, uint32_t count);
    bool StoreWrite(uint64_t at, const void *bytes, uint32_t count);
    uint64_t StoreLength() const { return length_; }

    bool ReadWord(uint64_t at, uint32_t &value);
    bool WriteWord(uint64_t at, uint32_t value);
    bool ReadHeader(uint64_t at, BlockHeader &header);
    bool ParseHeader(uint64_t at, const uint8_t *bytes, BlockHeader &header) const;
    void FormatHeader(uint8_t *bytes, const BlockHeader &header) const;
    bool WriteHeader(uint64_t at, const BlockHeader &header, bool linking = false);

    bool FirstBlock(uint32_t fileId, uint64_t &position);
    bool AllocateBlock(uint64_t &position, BlockHeader &header);
    bool HasReusableBlock();
    bool AppendBlocks(OpenFileRecord &f, const uint8_t *bytes, uint32_t count, uint32_t &written);
    MapEntry *EntryAt(uint32_t position);
    void SetEntry(uint32_t position, uint32_t fileId, uint32_t blockIndex);
    void AddEntry(const MapEntry &entry);
    void IndexMap();  // the lookups below, from map_
    bool LoadSavedMap();
    void RebuildMap();
    static bool Follows(const OpenFileRecord &f, const BlockHeader &h);
    bool Advance(OpenFileRecord &f);  // to the next block of the chain
    bool CheckPosition(const OpenFileRecord &f);
    void Remember(const OpenFileRecord &f);
    OpenFileRecord *Record(int handle);
    const OpenFileRecord *Record(int handle) const;

    std::unique_ptr<ByteStore> store_;
    uint64_t length_ = 0;  // the store's, kept as it is written
    // The store's length when it was opened.  A block that is not in the
    // map and ran past this end was cut short: blocks appended since then
    // fill its claimed room, and must not be read (or written) as its bytes.
    uint64_t openedLength_ = 0;
    int version_ = 3;
    std::vector<MapEntry> map_;
    uint32_t freeCount_ = 0;
    uint32_t mapChanges_ = 0;
    uint32_t savedChanges_ = UINT32_MAX;  // mapChanges_ when the map on disk was last right
    std::vector<OpenFileRecord> open_;

    // Lookups over map_ so that no block costs a walk of the whole map:
    // the map index of each position (its first entry), the map indices of
    // each file's first blocks, and the free entries in map order not yet
    // found unfit for reuse.
    std::unordered_map<uint32_t, size_t> entryOf_;
    std::unordered_map<uint32_t, std::set<size_t>> firstOf_;
    std::set<size_t> reusable_;

    // Where each file's chain was last stood in, and the furthest it was
    // stood in (where appending goes on): a walk to a later position starts
    // at the nearer of them instead of at the first block.  Dropped
    // whenever a chain may have changed other than by growing at its end.
    struct ChainMark {
        double blockStart = 0;
        double payloadStart = -1;  // file position of the block's first payload byte; -1 for none
    };
    struct ChainMarks {
        ChainMark recent, furthest;
    };
    std::unordered_map<uint32_t, ChainMarks> marks_;

    static constexpr uint32_t kPageSize = 4096;
    static constexpr size_t kMaxPages = 256;
    struct Page {
        uint32_t valid = 0;  // bytes of the page that the store holds
        std::unique_ptr<uint8_t[]> bytes;
    };
    std::unordered_map<uint64_t, Page> pages_;
};

}  // namespace vexa::volume
