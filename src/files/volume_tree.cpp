/*
 * Maps folders and files onto the container files of a Volume. Each item's file starts with a
 * fixed-size header holding its length or folder mark, type code, parent id, two dates and name. A
 * folder's file continues with a count and then its children's ids. All byte access goes through
 * ReadAt and WriteAt, which borrow a held item's handle or open the file just for one call, and
 * every number is stored in the volume's byte order by the Put/Get helpers. A held item's header
 * lives in held_, where ReadHeader returns it and WriteData updates it, until Release, Flush or
 * the destructor writes it out.
 */
#include "files/volume_tree.h"

#include <algorithm>
#include <cstring>

namespace vexa::volume {

namespace {

constexpr double kFolderMark = 4.0;  // offset 0 of every folder's header
// The largest file this layer keeps: positions in the map are 32-bit.
constexpr uint64_t kMaxDataLength = 0xF0000000ull;

// Compares byte by byte, folding only ASCII a-z to upper case, so "Read Me" matches "READ ME"
// while bytes of other UTF-8 characters must match exactly; a difference in length returns false
// at once.
bool SameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// An item's container file for one operation: the one kept open while the
// item is held, else one opened here and closed however the operation leaves.
struct OpenHandle {
    Volume &v;
    int h;
    bool own;
    // A held handle (>= 0) is borrowed; otherwise the file is opened here and `own` makes the
    // destructor close it on every return path.
    OpenHandle(Volume &volume, int held, uint32_t id)
        : v(volume), h(held >= 0 ? held : volume.OpenFile(id)), own(held < 0) {}
    ~OpenHandle() {
        if (own) v.CloseFile(h);
    }
    OpenHandle(const OpenHandle &) = delete;
    OpenHandle &operator=(const OpenHandle &) = delete;
};

// The type code of a folder.  Older volumes keep their values
// little-endian, but a four-character code may have been written as its
// four characters there too: "fold" is taken in either order.
bool IsFolderType(uint32_t code) { return code == kFolderType || code == 0x646C6F66; }

}  // namespace

// A tree never marked ready, after a failed Create or Open, writes nothing back. Otherwise dirty
// held headers and the block map are flushed before the held handles close, since WriteHeld writes
// through those handles.
Tree::~Tree() {
    if (!ready_) return;
    Flush();
    for (auto &[id, held] : held_) volume_->CloseFile(held.handle);
}

int Tree::HeldHandle(uint32_t id) const {
    auto it = held_.find(id);
    return it == held_.end() ? -1 : it->second.handle;
}

// --- values in the volume's order -----------------------------------------------------

void Tree::PutValue(uint8_t *p, uint32_t v) const {
    // Byte i of the value goes to p[i], or to p[3 - i] on a big-endian volume: 0x01020304 is
    // stored as 01 02 03 04 there and as 04 03 02 01 otherwise.
    for (int i = 0; i < 4; ++i) p[volume_->valuesBigEndian() ? 3 - i : i] = uint8_t(v >> (8 * i));
}
uint32_t Tree::GetValue(const uint8_t *p) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(p[volume_->valuesBigEndian() ? 3 - i : i]) << (8 * i);
    return v;
}
// The double is copied in host order and reversed whole for a big-endian volume; GetDouble undoes
// this on a copy, leaving the source bytes unchanged.
void Tree::PutDouble(uint8_t *p, double v) const {
    std::memcpy(p, &v, 8);
    if (volume_->valuesBigEndian()) std::reverse(p, p + 8);
}
double Tree::GetDouble(const uint8_t *p) const {
    uint8_t b[8];
    std::memcpy(b, p, 8);
    if (volume_->valuesBigEndian()) std::reverse(b, b + 8);
    double v;
    std::memcpy(&v, b, 8);
    return v;
}

// --- raw access to an item's container file ----------------------------------------------

bool Tree::ReadAt(uint32_t id, uint64_t at, void *buffer, uint32_t count) {
    OpenHandle f(*volume_, HeldHandle(id), id);
    // Succeeds only when the whole count arrives, so a short read at the end of the chain counts
    // as failure.
    return f.h >= 0 && volume_->Seek(f.h, at) && volume_->Read(f.h, buffer, count) == count;
}

bool Tree::WriteAt(uint32_t id, uint64_t at, const void *bytes, uint32_t count) {
    OpenHandle f(*volume_, HeldHandle(id), id);
    if (f.h < 0) return false;
    if (!volume_->Seek(f.h, at)) {
        // The chain ends before `at`: fill the gap with zeros first.
        static const uint8_t zeros[1024] = {};
        // Zeros go out from Tell's position in chunks of at most 1024 bytes: a 2500-byte gap takes
        // writes of 1024, 1024 and 452 before the data itself.
        for (uint64_t here = volume_->Tell(f.h); here < at;) {
            uint32_t n = uint32_t(std::min<uint64_t>(sizeof zeros, at - here));
            if (!volume_->Write(f.h, zeros, n)) return false;
            here += n;
        }
    }
    return volume_->Write(f.h, bytes, count);
}

// --- item headers and folder entries ---------------------------------------------------------

bool Tree::ReadHeader(uint32_t id, ItemInfo &info) {
    auto held = held_.find(id);
    // A held item's header comes from memory, which may carry a length newer than the copy on
    // disk.
    if (held != held_.end()) {
        info = held->second.info;
        return true;
    }
    uint8_t h[kItemHeaderSize];
    if (!ReadAt(id, 0, h, sizeof h)) return false;
    info = ItemInfo{};
    info.id = id;
    info.typeCode = GetValue(h + 8);
    info.folder = IsFolderType(info.typeCode);
    info.parent = GetValue(h + 12);
    info.created = GetDouble(h + 16);
    info.modified = GetDouble(h + 24);
    // The first eight bytes are a file's data length; for a folder they hold kFolderMark and are
    // not checked.
    double first = GetDouble(h);
    if (!info.folder) {
        // The negated range test also rejects NaN, and a length beyond kMaxDataLength makes the
        // whole header unreadable.
        if (!(first >= 0 && first <= double(kMaxDataLength))) return false;
        info.length = uint64_t(first);
    }
    const char *name = reinterpret_cast<const char *>(h + 32);
    // The name runs from byte 32 for at most kMaxNameBytes bytes and stops at the first zero byte,
    // so even a name that fills the field stays inside the header.
    info.name.assign(name, strnlen(name, kMaxNameBytes));
    return true;
}

bool Tree::WriteHeader(const ItemInfo &info) {
    // The buffer starts zeroed, so a shorter name ends with zero bytes; a name longer than
    // kMaxNameBytes is cut.
    uint8_t h[kItemHeaderSize] = {};
    // A folder always gets kFolderMark and kFolderType, whatever info holds, so its typeCode and
    // length are never stored.
    PutDouble(h, info.folder ? kFolderMark : double(info.length));
    PutValue(h + 8, info.folder ? kFolderType : info.typeCode);
    PutValue(h + 12, info.parent);
    PutDouble(h + 16, info.created);
    PutDouble(h + 24, info.modified);
    std::memcpy(h + 32, info.name.data(), std::min<size_t>(info.name.size(), kMaxNameBytes));
    if (!WriteAt(info.id, 0, h, sizeof h)) return false;
    // Writing a held item's header also refreshes the memory copy and clears dirty, so Release and
    // Flush need not write it again.
    auto held = held_.find(info.id);
    if (held != held_.end()) {
        held->second.info = info;
        held->second.dirty = false;
    }
    return true;
}

bool Tree::ReadEntries(uint32_t folder, std::vector<uint32_t> &ids) {
    uint8_t word[4];
    // The entry list starts right after the header with a four-byte count.
    if (!ReadAt(folder, kItemHeaderSize, word, 4)) return false;
    uint32_t count = GetValue(word);
    // Each entry is four bytes of the folder's own file: a count larger than
    // the volume could hold is damage.
    if (count > volume_->store().Length() / 4) return false;
    // For a count of 3, twelve bytes are read from offset kItemHeaderSize + 4.
    std::vector<uint8_t> bytes(size_t(count) * 4);
    if (count && !ReadAt(folder, kItemHeaderSize + 4, bytes.data(), uint32_t(bytes.size()))) return false;
    ids.clear();
    for (uint32_t i = 0; i < count; ++i) ids.push_back(GetValue(bytes.data() + 4 * i));
    return true;
}

bool Tree::WriteEntries(uint32_t folder, const std::vector<uint32_t> &ids) {
    // Count and ids go out as one write of 4 + 4n bytes; ids left past a shorter list stay in the
    // file, but the count keeps ReadEntries from reading them.
    std::vector<uint8_t> bytes(4 + ids.size() * 4);
    PutValue(bytes.data(), uint32_t(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) PutValue(bytes.data() + 4 + 4 * i, ids[i]);
    return WriteAt(folder, kItemHeaderSize, bytes.data(), uint32_t(bytes.size()));
}

// --- volumes ------------------------------------------------------------------------------------

std::unique_ptr<Tree> Tree::Create(std::unique_ptr<ByteStore> store, double now) {
    std::unique_ptr<Volume> v = Volume::Create(std::move(store));
    if (!v) return nullptr;
    std::unique_ptr<Tree> t(new Tree(std::move(v)));
    uint32_t root = t->volume_->CreateFile();
    // The root must come out as kRootDirectoryFile, the id Open looks up; any other id returns
    // null with ready_ unset, so the destructor saves nothing.
    if (root != kRootDirectoryFile) return nullptr;
    ItemInfo info;
    info.id = root;
    info.folder = true;
    info.created = info.modified = now;
    if (!t->WriteHeader(info) || !t->WriteEntries(root, {}) || !t->Flush()) return nullptr;
    t->ready_ = true;
    return t;
}

std::unique_ptr<Tree> Tree::Open(std::unique_ptr<ByteStore> store) {
    std::unique_ptr<Volume> v = Volume::Open(std::move(store));
    if (!v) return nullptr;
    std::unique_ptr<Tree> t(new Tree(std::move(v)));
    ItemInfo root;
    std::vector<uint32_t> ids;
    // The volume is accepted only if the root reads as a folder with a readable entry list;
    // children are not checked here.
    if (!t->ReadHeader(kRootDirectoryFile, root) || !root.folder || !t->ReadEntries(kRootDirectoryFile, ids))
        return nullptr;
    t->ready_ = true;
    return t;
}

bool Tree::UsableName(const std::string &name) {
    // Refuses empty names, names over kMaxNameBytes, and names holding a backslash, slash or zero
    // byte. The explicit length 3 keeps the zero byte in the set, where a plain C string would end
    // before it.
    return !name.empty() && name.size() <= kMaxNameBytes && name.find_first_of(std::string("\\/\0", 3)) == std::string::npos;
}

bool Tree::Flush() {
    if (!volume_) return false;
    bool ok = true;
    // WriteHeld comes before the &&, so every held header is tried even after one fails.
    for (auto &[id, held] : held_) ok = WriteHeld(held) && ok;
    return volume_->SaveBlockMap() && ok;
}

bool Tree::WriteHeld(Held &held) {
    if (!held.dirty) return true;
    ItemInfo info = held.info;
    // The modification date is read from Hold's clock when the header leaves memory, not at each
    // WriteData.
    if (held.clock) info.modified = held.clock();
    return WriteHeader(info);
}

bool Tree::Hold(uint32_t id, double (*clock)()) {
    auto found = held_.find(id);
    // A second Hold only counts another user; the clock from the first Hold stays.
    if (found != held_.end()) {
        ++found->second.users;
        return true;
    }
    Held held;
    // Folders cannot be held; only files, whose headers WriteData changes.
    if (!Info(id, held.info) || held.info.folder) return false;
    held.handle = volume_->OpenFile(id);
    if (held.handle < 0) return false;
    held.users = 1;
    held.clock = clock;
    held_.emplace(id, std::move(held));
    return true;
}

bool Tree::Release(uint32_t id) {
    auto found = held_.find(id);
    if (found == held_.end()) return false;
    Held &held = found->second;
    // Only the last Release writes the header and closes the handle. The entry is erased even when
    // the write fails, so the result is the only sign that header changes were lost.
    if (--held.users > 0) return true;
    bool ok = WriteHeld(held);
    volume_->CloseFile(held.handle);
    held_.erase(found);
    return ok;
}

bool Tree::Ancestors(uint32_t id, std::vector<uint32_t> &up) {
    up.clear();
    ItemInfo info;
    if (!Info(id, info)) return false;
    // Walks parent links until parent 0, the root's; a child of the root yields {root}. A folder
    // seen twice or more than MaxDepth steps returns false, so a damaged cycle such as 5 to 7 to 5
    // ends.
    for (uint32_t folder = info.parent; folder; folder = info.parent) {
        if (up.size() >= MaxDepth() || std::find(up.begin(), up.end(), folder) != up.end()) return false;
        up.push_back(folder);
        if (!Info(folder, info)) return false;
    }
    return true;
}

// --- items --------------------------------------------------------------------------------------

bool Tree::Info(uint32_t id, ItemInfo &info) { return id >= kRootDirectoryFile && ReadHeader(id, info); }

bool Tree::Children(uint32_t folder, std::vector<uint32_t> &ids) {
    ItemInfo info;
    return Info(folder, info) && info.folder && ReadEntries(folder, ids);
}

uint32_t Tree::FindChild(uint32_t folder, const std::string &name) {
    std::vector<uint32_t> ids;
    // A missing folder gives 0, the same as no match.
    if (!Children(folder, ids)) return 0;
    for (uint32_t id : ids) {
        ItemInfo info;
        // Children whose headers cannot be read are skipped.
        if (ReadHeader(id, info) && SameName(info.name, name)) return id;
    }
    return 0;
}

uint32_t Tree::CreateItem(uint32_t folder, const std::string &name, bool isFolder, double now) {
    std::vector<uint32_t> ids;
    // Children also checks that `folder` exists and is a folder.
    if (!UsableName(name) || !Children(folder, ids) || FindChild(folder, name)) return 0;
    uint32_t id = volume_->CreateFile();
    if (!id) return 0;
    ItemInfo info;
    info.id = id;
    info.folder = isFolder;
    info.parent = folder;
    info.created = info.modified = now;
    info.name = name;
    // A new folder gets its empty list before its parent lists it.
    bool ok = WriteHeader(info) && (!isFolder || WriteEntries(id, {}));
    ids.push_back(id);
    // If the header, the empty list or the parent's list fails to write, the new container file is
    // deleted and 0 returned.
    if (!ok || !WriteEntries(folder, ids)) {
        volume_->DeleteFile(id);
        return 0;
    }
    return id;
}

bool Tree::DeleteItem(uint32_t id) {
    ItemInfo info;
    // The root and held items cannot be deleted.
    if (id == kRootDirectoryFile || held_.count(id) || !Info(id, info)) return false;
    std::vector<uint32_t> ids;
    if (info.folder && (!ReadEntries(id, ids) || !ids.empty())) return false;
    if (!Children(info.parent, ids)) return false;
    auto it = std::find(ids.begin(), ids.end(), id);
    // An item its parent does not list is still freed.
    if (it != ids.end()) {
        ids.erase(it);
        // The listing goes before the file is freed, so the parent never keeps a freed id.
        if (!WriteEntries(info.parent, ids)) return false;
    }
    return volume_->DeleteFile(id);
}

bool Tree::Rename(uint32_t id, const std::string &name) {
    ItemInfo info;
    if (id == kRootDirectoryFile || !UsableName(name) || !Info(id, info)) return false;
    uint32_t other = FindChild(info.parent, name);
    // `other == id` lets an item take another case of its own name, say "notes" to "Notes".
    if (other && other != id) return false;
    info.name = name;
    return WriteHeader(info);
}

bool Tree::Move(uint32_t id, uint32_t folder, const std::string &name) {
    ItemInfo info;
    std::vector<uint32_t> into;
    if (id == kRootDirectoryFile || !UsableName(name) || !Info(id, info) || !Children(folder, into)) return false;
    uint32_t other = FindChild(folder, name);
    if (other && other != id) return false;
    // The destination must not lie inside the item itself (nor anywhere a
    // damaged volume's folders loop).
    std::vector<uint32_t> up;
    // Moving folder 9 into folder 12 is refused when 12's ancestors are {9, 2}, since 9 would then
    // contain itself.
    if (folder == id || !Ancestors(folder, up) || std::find(up.begin(), up.end(), id) != up.end()) return false;
    // Within the same folder only the header changes.
    if (folder != info.parent) {
        // Listed in the new folder before it leaves the old one: an
        // interruption between the two leaves the item reachable.
        std::vector<uint32_t> from;
        into.push_back(id);
        if (!WriteEntries(folder, into) || !Children(info.parent, from)) return false;
        from.erase(std::remove(from.begin(), from.end(), id), from.end());
        if (!WriteEntries(info.parent, from)) return false;
    }
    info.parent = folder;
    info.name = name;
    // The header, with its new parent and name, is written last, after both lists.
    return WriteHeader(info);
}

bool Tree::SetDates(uint32_t id, double created, double modified) {
    ItemInfo info;
    if (!Info(id, info)) return false;
    info.created = created;
    info.modified = modified;
    return WriteHeader(info);
}

bool Tree::SetTypeCode(uint32_t id, uint32_t typeCode) {
    ItemInfo info;
    // A file cannot take a folder type code, since ReadHeader decides whether an item is a folder
    // from its type code alone.
    if (!Info(id, info) || info.folder || IsFolderType(typeCode)) return false;
    info.typeCode = typeCode;
    return WriteHeader(info);
}

uint32_t Tree::ReadData(uint32_t id, uint64_t offset, void *buffer, uint32_t count) {
    auto held = held_.find(id);
    ItemInfo own;
    // A held item's length comes from memory, so reads see data written since Hold.
    const ItemInfo *info = held != held_.end() ? &held->second.info : Info(id, own) ? &own : nullptr;
    if (!info || info->folder || offset >= info->length) return 0;
    // With length 100, offset 90 and count 50, n is 10; an offset at or past the length returns 0.
    uint32_t n = uint32_t(std::min<uint64_t>(count, info->length - offset));
    OpenHandle f(*volume_, HeldHandle(id), id);
    if (f.h < 0 || !volume_->Seek(f.h, kItemHeaderSize + offset)) return 0;
    return volume_->Read(f.h, buffer, n);
}

bool Tree::WriteData(uint32_t id, uint64_t offset, const void *bytes, uint32_t count, double now) {
    auto held = held_.find(id);
    ItemInfo own;
    ItemInfo *info = held != held_.end() ? &held->second.info : Info(id, own) ? &own : nullptr;
    // Testing count against kMaxDataLength - offset avoids the overflow offset + count could
    // cause, and offset is already bounded so the subtraction cannot wrap.
    if (!info || info->folder || offset > kMaxDataLength || count > kMaxDataLength - offset) return false;
    if (count && !WriteAt(id, kItemHeaderSize + offset, bytes, count)) return false;
    // Bytes past the old end that the write skipped are zeros already: new
    // and reused blocks start empty, and a gap is filled with zeros.
    info->length = std::max<uint64_t>(info->length, offset + count);
    // A held item is only marked dirty; its header and date are written on Release or Flush.
    if (held != held_.end()) {
        held->second.dirty = true;
        return true;
    }
    info->modified = now;
    return WriteHeader(*info);
}

bool Tree::SetLength(uint32_t id, uint64_t length, double now) {
    ItemInfo info;
    // For a held item Info returns the memory copy, and the WriteHeader below updates that copy as
    // well.
    if (!Info(id, info) || info.folder || length > kMaxDataLength) return false;
    if (length < info.length) {
        // Bytes beyond the new end are cleared, so that growing again
        // later shows zeros and not what was cut off.
        std::vector<uint8_t> zeros(size_t(std::min<uint64_t>(info.length - length, 1 << 20)), 0);
        for (uint64_t at = length; at < info.length;) {
            uint32_t n = uint32_t(std::min<uint64_t>(zeros.size(), info.length - at));
            if (!WriteAt(id, kItemHeaderSize + at, zeros.data(), n)) return false;
            at += n;
        }
    } else if (length > info.length) {
        uint8_t zero = 0;
        // Growing writes one zero byte at the new last position; WriteAt's gap filling zeros
        // everything before it.
        if (!WriteAt(id, kItemHeaderSize + length - 1, &zero, 1)) return false;
    }
    info.length = length;
    info.modified = now;
    return WriteHeader(info);
}

}  // namespace vexa::volume
