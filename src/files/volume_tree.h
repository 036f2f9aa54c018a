// The hierarchical layer of a virtual volume: folders and files, each one
// container file that begins with a 256-byte item header (see
// volume_format.md).  Item ids are container file ids; the root folder is
// file 2.  Failures are results, never exceptions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/volume_container.h"

namespace vexa::volume {

inline constexpr uint32_t kItemHeaderSize = 256;
inline constexpr uint32_t kMaxNameBytes = 223;
inline constexpr uint32_t kFolderType = 0x666F6C64;  // "fold"

struct ItemInfo {
    uint32_t id = 0;
    bool folder = false;
    uint32_t parent = 0;  // 0 for the root
    uint32_t typeCode = 0;
    double created = 0, modified = 0;  // seconds since 1904, local
    uint64_t length = 0;              // data bytes of a file; 0 for a folder
    std::string name;                 // UTF-8
};

class Tree {
public:
    // A new volume with its root folder, or null.  `now` stamps the root.
    static std::unique_ptr<Tree> Create(std::unique_ptr<ByteStore> store, double now);
    static std::unique_ptr<Tree> Open(std::unique_ptr<ByteStore> store);
    ~Tree();

    bool Info(uint32_t id, ItemInfo &info);
    // Children in the order they were added; false when `folder` is none.
    bool Children(uint32_t folder, std::vector<uint32_t> &ids);
    // The child of that name (ASCII letters without regard to case), or 0.
    uint32_t FindChild(uint32_t folder, const std::string &name);
    // A new empty file or folder; 0 when the name is empty, too long,
    // holds a path separator or is taken.
    uint32_t CreateItem(uint32_t folder, const std::string &name, bool isFolder, double now);
    // Removes the item from its folder and frees it; a folder must be empty.
    bool DeleteItem(uint32_t id);
    bool Rename(uint32_t id, const std::string &name);
    // Moves the item into `folder` under `name`; refused for the root, a
    // name taken there, and a folder into itself or one of its own.
    bool Move(uint32_t id, uint32_t folder, const std::string &name);
    // Whether `name` may name an item (it need not be free).
    static bool UsableName(const std::string &name);
    bool SetDates(uint32_t id, double created, double modified);
    bool SetTypeCode(uint32_t id, uint32_t typeCode);

    // File data, at byte positions after the header.  Reads stop at the
    // file's length; writes extend it.
    uint32_t ReadData(uint32_t id, uint64_t offset, void *buffer, uint32_t count);
    bool WriteData(uint32_t id, uint64_t offset, const void *bytes, uint32_t count, double now);
    bool SetLength(uint32_t id, uint64_t length, double now);

    // Keeps a file's header in memory and its container file open until
    // the matching Release, so that writing a few bytes at a time does not
    // reread and rewrite the header each time.  Meanwhile WriteData changes
    // only the held header; Release and Flush write it out, its
    // modification date taken from `clock` then.  Other changes (SetLength,
    // renames, dates) still reach the volume at once.  A held item cannot
    // be deleted.
    bool Hold(uint32_t id, double (*clock)());
    bool Release(uint32_t id);  // false when the header could not be written

    // Every walk up a chain of parent folders takes at most this many steps:
    // a volume holds no more items than blocks, so a longer walk is a loop.
    size_t MaxDepth() const { return volume_->map().size() + 1; }
    // The folders from `id`'s parent up to the root, nearest first; false
    // when an item on the way cannot be read or the chain loops.
    bool Ancestors(uint32_t id, std::vector<uint32_t> &up);

    // Writes the held headers that changed, saves the block map and
    // flushes the store.
    bool Flush();
    Volume &volume() { return *volume_; }

private:
    struct Held {
        int users = 0;
        int handle = -1;  // the item's container file, open while held
        ItemInfo info;
        bool dirty = false;  // info changed since it was written
        double (*clock)() = nullptr;
    };

    explicit Tree(std::unique_ptr<Volume> v) : volume_(std::move(v)) {}
    bool WriteHeld(Held &held);
    int HeldHandle(uint32_t id) const;  // -1 when the item is not held
    bool ReadHeader(uint32_t id, ItemInfo &info);
    bool WriteHeader(const ItemInfo &info);
    bool ReadEntries(uint32_t folder, std::vector<uint32_t> &ids);
    bool WriteEntries(uint32_t folder, const std::vector<uint32_t> &ids);
    bool ReadAt(uint32_t id, uint64_t at, void *buffer, uint32_t count);
    bool WriteAt(uint32_t id, uint64_t at, const void *bytes, uint32_t count);
    void PutValue(uint8_t *p, uint32_t v) const;
    uint32_t GetValue(const uint8_t *p) const;
    void PutDouble(uint8_t *p, double v) const;
    double GetDouble(const uint8_t *p) const;

    std::unique_ptr<Volume> volume_;
    std::unordered_map<uint32_t, Held> held_;
    // Set once the volume has opened as a tree: a volume refused on opening
    // is left as it was, not even its block map saved.
    bool ready_ = false;
};

}  // namespace vexa::volume
