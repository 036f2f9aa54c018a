// FolderItem inside a virtual volume, the volume's bytes over a storage
// mechanism, streams over the volume's files, and copies between items of
// any kinds.
#include "files/folderitem_virtual.h"

#include <algorithm>
#include <vector>

#include "platform/platform_shell.h"
#include "platform/platform_time.h"

namespace vexa {

namespace {

// Win32 codes; item methods map them through MapFileError in Fail, while VolumeItemStorage keeps
// the raw code in its lastError.
constexpr uint32_t kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kInvalidHandle = 6;
constexpr uint32_t kSharingViolation = 32, kNotSupported = 50, kFileExists = 80, kInvalidParameter = 87;
constexpr uint32_t kInvalidName = 123, kNotEmpty = 145, kAlreadyExists = 183;

using volume::ItemInfo;
using volume::Tree;

// Uppercases ASCII letters only; used as the OpenVolumes key so paths differing only in ASCII case
// find the same volume.
std::u16string Folded(std::u16string s) {
    for (char16_t &c : s)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return s;
}

// Open volumes by their files' folded paths.  Never destroyed: a program
// may keep items (and so volumes) until the process ends.
std::vector<std::pair<std::u16string, std::weak_ptr<SharedVolume>>> &OpenVolumes() {
    // Entries hold weak pointers, so the list never keeps a volume alive; expired entries stay
    // until ForgetClosedVolumes runs.
    static auto *open = new std::vector<std::pair<std::u16string, std::weak_ptr<SharedVolume>>>;
    return *open;
}

void ForgetClosedVolumes() {
    auto &open = OpenVolumes();
    // Drops entries whose volume is gone; runs on each registration and from each volume's
    // destructor.
    open.erase(std::remove_if(open.begin(), open.end(), [](const auto &e) { return e.second.expired(); }),
               open.end());
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March so a leap day falls at a year's end. Trace for 1970-01-01: y
    // becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
constexpr int64_t kDays1904To1970 = 24107;

// A volume's local seconds as UTC file-time ticks, and back.
bool SecondsToUtcTicks(double seconds, uint64_t *utc) {
    // Seconds since 1904 plus kTicksAt1904 give local ticks, so 0 seconds gives exactly
    // kTicksAt1904; the platform then turns local time into UTC.
    double local = double(kTicksAt1904) + seconds * kTicksPerSecond;
    // Written as a negated test so NaN fails as well as negative or oversized values, before the
    // cast to uint64_t.
    if (!(local >= 0 && local < 9.2e18)) return false;
    return platform::LocalToUtcTicks(uint64_t(local), utc);
}
bool UtcTicksToSeconds(uint64_t utc, double *seconds) {
    uint64_t local;
    if (!platform::UtcToLocalTicks(utc, &local)) return false;
    *seconds = (double(local) - double(kTicksAt1904)) / kTicksPerSecond;
    return true;
}

}  // namespace

// --- the volume file's bytes ----------------------------------------------------------

bool StorageByteStore::ReadAt(uint64_t position, void *buffer, uint32_t count) {
    // Seeks only when the cached position is unknown or differs, so reads that follow one another
    // skip SetPosition.
    if (!positionKnown_ || position_ != position) storage_->SetPosition(position);
    uint32_t n = 0;
    bool ok = storage_->Read(buffer, count, &n) && n == count;
    // A failed or short read leaves the position unknown, forcing a seek on the next call.
    positionKnown_ = ok;
    position_ = position + count;
    return ok;
}

bool StorageByteStore::WriteAt(uint64_t position, const void *bytes, uint32_t count) {
    // Growing first leaves no gap whose bytes the storage does not define.
    if (position > Length() && !SetLength(position)) return false;
    if (!positionKnown_ || position_ != position) storage_->SetPosition(position);
    bool ok = storage_->Write(bytes, count);
    positionKnown_ = ok;
    position_ = position + count;
    // The cached length only grows on success; a failed write clears lengthKnown_, so the next
    // Length() asks the storage again.
    if (ok) length_ = std::max(length_, position_);
    lengthKnown_ = lengthKnown_ && ok;
    return ok;
}

uint64_t StorageByteStore::Length() {
    // The storage is asked once; later calls return the cache until a failed write or SetLength
    // clears it.
    if (!lengthKnown_) {
        length_ = storage_->GetLength();
        lengthKnown_ = true;
    }
    return length_;
}

bool StorageByteStore::SetLength(uint64_t length) {
    bool ok = storage_->SetLength(length);
    // Both caches are dropped, so the next read or write seeks and the next Length() queries the
    // storage.
    lengthKnown_ = positionKnown_ = false;
    return ok;
}

// --- shared volumes -----------------------------------------------------------------------

class SharedVolume::ExitSave final : public CleanupHolder {
public:
    // A cleanup holder whose destructor saves the volume, unless Forget was called first.
    explicit ExitSave(SharedVolume *volume) : volume_(volume) {}
    ~ExitSave() override {
        if (!volume_) return;
        // The volume's pointer is cleared before saving, so the volume's own destructor will not
        // delete this holder again.
        volume_->exitSave_ = nullptr;
        volume_->Save();
    }
    // Called by ~SharedVolume so that deleting the holder does not save through a volume being
    // destroyed.
    void Forget() { volume_ = nullptr; }

private:
    SharedVolume *volume_;
};

SharedVolume::SharedVolume(std::unique_ptr<volume::Tree> tree, std::u16string path)
    : tree_(std::move(tree)), path_(std::move(path)), exitSave_(new ExitSave(this)) {}

SharedVolume::~SharedVolume() {
    if (exitSave_) {
        // With the holder forgotten, its destructor does nothing; the tree's reset below does the
        // last save.
        exitSave_->Forget();
        delete exitSave_;
    }
    tree_.reset();  // saves the block map and closes the file
    // By now this volume's weak pointer has expired, so its own entry is removed here.
    ForgetClosedVolumes();
}

bool SharedVolume::Save() {
    // The volume's bytes are flushed even when the tree's flush fails; only the tree's result is
    // returned.
    bool ok = tree_->Flush();
    tree_->volume().Flush();
    return ok;
}

// Only a live volume is returned; an expired entry with the same key is passed over.
std::shared_ptr<SharedVolume> SharedVolume::Find(const std::u16string &path) {
    std::u16string key = Folded(path);
    for (auto &e : OpenVolumes())
        if (e.first == key)
            if (auto v = e.second.lock()) return v;
    return nullptr;
}

void SharedVolume::Register(const std::shared_ptr<SharedVolume> &volume) {
    ForgetClosedVolumes();
    OpenVolumes().emplace_back(Folded(volume->path()), volume);
}

double VolumeNow() {
    platform::CivilTime t = platform::LocalNow();
    // Days since 1904 of today's local date; times 86400 plus the time of day give seconds, with
    // milliseconds as the fraction.
    int64_t days = DaysFromCivil(t.year, t.month, t.day) + kDays1904To1970;
    return double(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second) + t.milliseconds / 1000.0;
}

// --- making and opening volumes ---------------------------------------------------------

FolderItemImp *CreateVirtualVolume(FolderItemImp *file) {
    // Cleared so a success leaves 0; a failing CreateDataFile or OpenDataFile sets the file's own
    // code.
    file->lastError = 0;
    std::u16string path = file->Path();
    // Truncating the file of an open volume would pull it from under its items.
    if (SharedVolume::Find(path)) {
        file->lastError = MapFileError(kSharingViolation);
        return nullptr;
    }
    StreamStorage *storage = file->CreateDataFile();
    if (!storage) return nullptr;
    // Tree::Create failing is reported as a damaged volume rather than as a file error.
    std::unique_ptr<Tree> tree = Tree::Create(std::make_unique<StorageByteStore>(storage), VolumeNow());
    if (!tree) {
        file->lastError = MapFileError(kVolumeDamaged);
        return nullptr;
    }
    auto v = std::make_shared<SharedVolume>(std::move(tree), path);
    // Registered so a later OpenVirtualVolume of the same path, in any ASCII case, shares this
    // volume.
    SharedVolume::Register(v);
    return VirtualItemImp::Root(std::move(v));
}

FolderItemImp *OpenVirtualVolume(FolderItemImp *file) {
    file->lastError = 0;
    std::u16string path = file->Path();
    // A second open of the same file shares the first: two block maps of
    // one file would overwrite each other.
    if (auto open = SharedVolume::Find(path)) return VirtualItemImp::Root(std::move(open));
    // Opened for writing because the tree writes its block map back to the file.
    StreamStorage *storage = file->OpenDataFile(true);
    if (!storage) return nullptr;
    std::unique_ptr<Tree> tree = Tree::Open(std::make_unique<StorageByteStore>(storage));
    if (!tree) {
        file->lastError = MapFileError(kVolumeDamaged);
        return nullptr;
    }
    auto v = std::make_shared<SharedVolume>(std::move(tree), path);
    SharedVolume::Register(v);
    return VirtualItemImp::Root(std::move(v));
}

// --- items ----------------------------------------------------------------------------------

bool VirtualItemImp::Fail(uint32_t win32Error) {
    // A zero code leaves lastError alone; the result is true only for zero, so `return Fail(code)`
    // returns false for any real code.
    if (win32Error) lastError = MapFileError(win32Error);
    return win32Error == 0;
}

bool VirtualItemImp::Refuse() {
    lastError = 0;
    return Fail(kNotSupported);
}

// The save runs even when the operation failed; a failed save makes the result false either way.
bool VirtualItemImp::Saved(bool ok) {
    if (!volume_->Save()) return false;
    return ok;
}

// The id is looked up by folder and name on every call, so an item follows whatever now has its
// name, and 0 means nothing does.
uint32_t VirtualItemImp::Id() const {
    if (IsRoot()) return volume::kRootDirectoryFile;
    return volume_->tree().FindChild(folder_, name_);
}

bool VirtualItemImp::IsDirectory() {
    ItemInfo info;
    uint32_t id = Id();
    // A zero id or unreadable info counts as not a folder.
    return id && volume_->tree().Info(id, info) && info.folder;
}

std::u16string VirtualItemImp::Name() const {
    if (IsRoot()) {
        const std::u16string &p = volume_->path();
        // The root's name is the last component of the volume file's path.
        size_t slash = p.rfind(u'\\');
        return slash == std::u16string::npos ? p : p.substr(slash + 1);
    }
    // The name as the volume keeps it, which may differ in letter case.
    ItemInfo info;
    uint32_t id = Id();
    if (id && volume_->tree().Info(id, info)) return FromUtf8(info.name);
    return FromUtf8(name_);
}

bool VirtualItemImp::SetName(const std::u16string &name) {
    lastError = 0;
    // Renaming the root would mean renaming the volume file, which this item does not own.
    if (IsRoot()) return Fail(kAccessDenied);
    std::string n = ToUtf8(name);
    if (!Tree::UsableName(n)) return Fail(kInvalidName);
    uint32_t id = Id();
    if (!id) return Fail(kFileNotFound);
    uint32_t other = volume_->tree().FindChild(folder_, n);
    // Another item with the name blocks the rename; the same item, e.g. a change of case only,
    // passes.
    if (other && other != id) return Fail(kAlreadyExists);
    // name_ changes only after both the rename and the save succeed.
    if (!Saved(volume_->tree().Rename(id, n))) return Fail(kVolumeDamaged);
    name_ = n;
    return true;
}

const std::u16string &VirtualItemImp::Path() const {
    // The volume file's path, then the names from the root down.  In a
    // damaged volume whose folders loop, or whose chain of folders breaks,
    // the path holds the folders up to where the walk had to stop.
    std::vector<std::string> names;
    if (!IsRoot()) {
        names.push_back(name_);
        Tree &tree = volume_->tree();
        std::vector<uint32_t> seen;
        ItemInfo info;
        // Walks parent links up toward the root; `seen` stops both a loop and a chain deeper than
        // MaxDepth.
        for (uint32_t up = folder_; up != volume::kRootDirectoryFile && up != 0; up = info.parent) {
            if (seen.size() >= tree.MaxDepth() || std::find(seen.begin(), seen.end(), up) != seen.end() ||
                !tree.Info(up, info))
                break;
            seen.push_back(up);
            names.push_back(info.name);
        }
    }
    // path_ is rebuilt on every call, so a reference returned earlier changes with the next call.
    path_ = volume_->path();
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path_.push_back(u'\\');
        path_.append(FromUtf8(*it));
    }
    return path_;
}

std::u16string VirtualItemImp::AbsolutePath() {
    std::u16string p = Path();
    return IsDirectory() ? p + u"\\" : p;
}

uint64_t VirtualItemImp::Length() {
    ItemInfo info;
    uint32_t id = Id();
    return id && volume_->tree().Info(id, info) ? info.length : 0;
}

FolderItemImp *VirtualItemImp::Parent() {
    if (IsRoot()) return nullptr;
    // A top-level item's parent is the volume's root.
    if (folder_ == volume::kRootDirectoryFile) return Root(volume_);
    ItemInfo info;
    if (!volume_->tree().Info(folder_, info)) return nullptr;
    // The parent is named the way every item is: by its own folder and its name.
    return new VirtualItemImp(volume_, info.parent, info.name);
}

int32_t VirtualItemImp::Count() {
    std::vector<uint32_t> ids;
    uint32_t id = Id();
    // Gives 0 for a file, a missing item or a listing that fails.
    return id && volume_->tree().Children(id, ids) ? int32_t(ids.size()) : 0;
}

FolderItemImp *VirtualItemImp::Item(int32_t index) {
    std::vector<uint32_t> ids;
    uint32_t id = Id();
    ItemInfo info;
    // Indexes start at 1, so index 1 is ids[0]; anything out of range gives null.
    if (index < 1 || !id || !volume_->tree().Children(id, ids) || size_t(index) > ids.size() ||
        !volume_->tree().Info(ids[index - 1], info))
        return nullptr;
    // The child is named by this folder's id and the name the volume stores.
    return new VirtualItemImp(volume_, id, info.name);
}

FolderItemImp *VirtualItemImp::Child(const std::u16string &name) {
    if (!IsDirectory()) return nullptr;
    // The child need not exist: it names a place that CreateAsFolder or CreateDataFile can then
    // fill.
    return new VirtualItemImp(volume_, Id(), ToUtf8(name));
}

bool VirtualItemImp::CreateAsFolder() {
    lastError = 0;
    if (Exists()) return Fail(kAlreadyExists);
    if (!Tree::UsableName(name_)) return Fail(kInvalidName);
    ItemInfo folder;
    if (!volume_->tree().Info(folder_, folder) || !folder.folder) return Fail(kPathNotFound);
    // CreateItem gives the new id, 0 on failure; the save must succeed as well.
    if (!Saved(volume_->tree().CreateItem(folder_, name_, true, VolumeNow()) != 0)) return Fail(kVolumeDamaged);
    return true;
}

bool VirtualItemImp::Delete() {
    lastError = 0;
    uint32_t id = Id();
    if (!id) return Fail(kFileNotFound);
    if (IsRoot()) return Fail(kAccessDenied);
    // `streams` counts open streams per id, so a file with one open cannot be deleted.
    if (volume_->streams.count(id)) return Fail(kSharingViolation);
    std::vector<uint32_t> ids;
    // Only an empty folder is deleted; a listing that fails, as for a file, falls through to the
    // delete.
    if (volume_->tree().Children(id, ids) && !ids.empty()) return Fail(kNotEmpty);
    if (!Saved(volume_->tree().DeleteItem(id))) return Fail(kVolumeDamaged);
    return true;
}

bool VirtualItemImp::OutsideOf(uint32_t id, uint32_t folder) {
    std::vector<uint32_t> up;
    // True only when `folder` is neither `id` nor below it; a failed ancestor walk counts as
    // inside, so moving folder 5 into its child 9 gives false.
    return folder != id && volume_->tree().Ancestors(folder, up) && std::find(up.begin(), up.end(), id) == up.end();
}

FolderItemImp *VirtualItemImp::TargetIn(FolderItemImp *destination) {
    // Nothing is copied into the recycle bin; the null becomes kNotSupported in CopyTo.
    if (destination->IsRecycleBin()) return nullptr;
    // Into a folder, the copy keeps this item's name; otherwise `destination` names the copy
    // itself.
    if (destination->IsDirectory()) return destination->Child(Name());
    return destination->Clone();
}

bool VirtualItemImp::CopyTo(FolderItemImp *destination) {
    lastError = 0;
    if (!destination) {
        lastError = kMissingDestination;
        return false;
    }
    uint32_t id = Id();
    if (!id) return Fail(kFileNotFound);
    std::unique_ptr<FolderItemImp> target(TargetIn(destination));
    if (!target) return Fail(kNotSupported);
    if (target->Exists()) return Fail(kFileExists);
    // A folder copied into itself would copy its own copy without end.
    auto *inside = dynamic_cast<VirtualItemImp *>(target.get());
    // Only a folder copied within its own volume can land inside itself; other cases skip this
    // check.
    if (inside && inside->volume_ == volume_ && IsDirectory() && !OutsideOf(id, inside->folder_))
        return Fail(kInvalidParameter);
    bool ok = CopyItemAcross(this, target.get());
    // CopyItemAcross may leave the code on either side; when both are still 0, the volume is
    // reported damaged.
    if (!ok && !lastError) lastError = target->lastError ? target->lastError : MapFileError(kVolumeDamaged);
    // Saved even after a failed copy, so whatever was already written is flushed.
    volume_->Save();
    return ok;
}

// Only inside the same volume: elsewhere a move is a copy and a delete,
// which a program can do itself and decide what a half-done one means.
bool VirtualItemImp::MoveTo(FolderItemImp *destination) {
    lastError = 0;
    if (!destination) {
        lastError = kMissingDestination;
        return false;
    }
    auto *d = dynamic_cast<VirtualItemImp *>(destination);
    if (!d || d->volume_ != volume_) return Fail(kNotSupported);
    uint32_t id = Id();
    if (!id) return Fail(kFileNotFound);
    if (IsRoot()) return Fail(kAccessDenied);
    Tree &tree = volume_->tree();
    uint32_t folder = d->folder_;
    std::string name = d->name_;
    // Into a folder, the item keeps its name under it; otherwise d's own folder and name become
    // the new place.
    if (d->IsDirectory()) {
        folder = d->Id();
        name = ToUtf8(Name());
    }
    std::vector<uint32_t> ids;
    // A destination folder that cannot be listed fails before any change.
    if (!tree.Children(folder, ids)) return Fail(kPathNotFound);
    uint32_t other = tree.FindChild(folder, name);
    if (other && other != id) return Fail(kAlreadyExists);
    // Stops a folder from moving into itself or into a folder below it.
    if (!OutsideOf(id, folder)) return Fail(kInvalidParameter);
    if (!Saved(tree.Move(id, folder, name))) return Fail(kVolumeDamaged);
    // Updated only after success, because Id() finds the item by folder_ and name_.
    folder_ = folder;
    name_ = name;
    return true;
}

bool VirtualItemImp::Times(uint64_t *created, uint64_t *modified) {
    lastError = 0;
    ItemInfo info;
    uint32_t id = Id();
    if (!id || !volume_->tree().Info(id, info)) return Fail(kFileNotFound);
    // A null pointer is skipped; a stored date out of range fails with kInvalidParameter.
    if (created && !SecondsToUtcTicks(info.created, created)) return Fail(kInvalidParameter);
    if (modified && !SecondsToUtcTicks(info.modified, modified)) return Fail(kInvalidParameter);
    return true;
}

bool VirtualItemImp::SetTimes(const uint64_t *created, const uint64_t *modified) {
    lastError = 0;
    ItemInfo info;
    uint32_t id = Id();
    if (!id || !volume_->tree().Info(id, info)) return Fail(kFileNotFound);
    // A date not given keeps its stored value, because info was read first.
    if (created && !UtcTicksToSeconds(*created, &info.created)) return Fail(kInvalidParameter);
    if (modified && !UtcTicksToSeconds(*modified, &info.modified)) return Fail(kInvalidParameter);
    if (!Saved(volume_->tree().SetDates(id, info.created, info.modified))) return Fail(kVolumeDamaged);
    return true;
}

// Everything may read and write an item that exists; folders "execute".
int32_t VirtualItemImp::Permissions() {
    lastError = 0;
    if (!Exists()) return Fail(kFileNotFound), 0;
    // e.g. 0666 for a file and 0777 for a folder.
    return 0666 | (IsDirectory() ? 0111 : 0);
}

bool VirtualItemImp::MakeExecutable() {
    lastError = 0;
    // Volumes keep no execute bit, so success only means the item exists.
    return Exists() || Fail(kFileNotFound);
}

StreamStorage *VirtualItemImp::OpenDataFile(bool readWrite) {
    lastError = 0;
    uint32_t id = Id();
    if (!id) return Fail(kFileNotFound), nullptr;
    if (IsDirectory()) return Fail(kAccessDenied), nullptr;
    // readWrite becomes the stream's writable flag; a folder has no data and is refused.
    return new VolumeItemStorage(volume_, id, readWrite);
}

StreamStorage *VirtualItemImp::CreateDataFile() {
    lastError = 0;
    Tree &tree = volume_->tree();
    uint32_t id = Id();
    if (id) {
        if (IsDirectory()) return Fail(kAccessDenied), nullptr;
        // An existing file is cut to zero length, with the current time passed to the tree.
        if (!tree.SetLength(id, 0, VolumeNow())) return Fail(kVolumeDamaged), nullptr;
    } else {
        if (!Tree::UsableName(name_)) return Fail(kInvalidName), nullptr;
        ItemInfo folder;
        if (!tree.Info(folder_, folder) || !folder.folder) return Fail(kPathNotFound), nullptr;
        id = tree.CreateItem(folder_, name_, false, VolumeNow());
        if (!id) return Fail(kVolumeDamaged), nullptr;
    }
    volume_->Save();
    // A created data file is always writable, whatever the caller later does with it.
    return new VolumeItemStorage(volume_, id, true);
}

// --- streams over a volume's files -------------------------------------------------------

VolumeItemStorage::VolumeItemStorage(std::shared_ptr<SharedVolume> volume, uint32_t id, bool writable)
    : volume_(std::move(volume)), id_(id), writable_(writable) {
    // The per-id count is what Delete checks; VolumeNow is passed as a function, and Close
    // releases what Hold takes.
    ++volume_->streams[id_];
    held_ = volume_->tree().Hold(id_, VolumeNow);
}

bool VolumeItemStorage::Fail(uint32_t win32Error) {
    // Keeps the raw Win32 code, unlike the items' Fail; CopyData maps it through MapFileError.
    lastError = int32_t(win32Error);
    return false;
}

void VolumeItemStorage::Close() {
    // A second Close does nothing.
    if (!volume_) return;
    auto open = volume_->streams.find(id_);
    // The entry is erased when the count reaches zero, so Delete works again after the last stream
    // closes.
    if (open != volume_->streams.end() && --open->second == 0) volume_->streams.erase(open);
    if (held_ && !volume_->tree().Release(id_)) lastError = int32_t(kVolumeDamaged);
    held_ = false;
    if (!volume_->Save()) lastError = int32_t(kVolumeDamaged);
    // Dropping the volume makes later calls fail with kInvalidHandle, and may end the volume if
    // this held its last reference.
    volume_.reset();
    position_ = 0;
}

bool VolumeItemStorage::Read(void *buffer, uint32_t count, uint32_t *bytesRead) {
    if (bytesRead) *bytesRead = 0;
    if (!volume_) return Fail(kInvalidHandle);
    // A zero count succeeds without touching the tree.
    if (count == 0) return true;
    uint32_t n = volume_->tree().ReadData(id_, position_, buffer, count);
    position_ += n;
    if (bytesRead) *bytesRead = n;
    if (n == count) return true;
    // Short only at the end of the data; anything else is a damaged chain.
    // Nothing past the damage can be read, so the stream is at its end
    // then: a loop reading until EOF ends, and the error stays.
    ItemInfo info;
    if (!volume_->tree().Info(id_, info)) return Fail(kInvalidHandle);
    // A short read at the end of the data is the normal end: true with fewer bytes.
    if (position_ >= info.length) return true;
    position_ = info.length;
    return Fail(kVolumeDamaged);
}

bool VolumeItemStorage::Write(const void *buffer, uint32_t count) {
    if (!volume_) return Fail(kInvalidHandle);
    if (!writable_) return Fail(kAccessDenied);
    if (count == 0) return true;
    // position_ advances only when the write succeeded.
    if (!volume_->tree().WriteData(id_, position_, buffer, count, VolumeNow())) return Fail(kVolumeDamaged);
    position_ += count;
    return true;
}

uint64_t VolumeItemStorage::GetLength() {
    ItemInfo info;
    return volume_ && volume_->tree().Info(id_, info) ? info.length : 0;
}

bool VolumeItemStorage::SetLength(uint64_t length) {
    if (!volume_) return Fail(kInvalidHandle);
    if (!writable_) return Fail(kAccessDenied);
    // `|| Fail(...)` returns false while recording kVolumeDamaged.
    return volume_->tree().SetLength(id_, length, VolumeNow()) || Fail(kVolumeDamaged);
}

void VolumeItemStorage::Flush() {
    if (volume_ && !volume_->Save()) lastError = int32_t(kVolumeDamaged);
}

// --- copies across kinds --------------------------------------------------------------------

namespace {

bool CopyData(FolderItemImp *source, FolderItemImp *target) {
    StreamStorage *in = source->OpenDataFile(false);
    if (!in) return false;
    StreamStorage *out = target->CreateDataFile();
    if (!out) {
        in->Destroy();
        return false;
    }
    // Copies in 64 KiB blocks until a read gives 0 bytes.
    std::vector<uint8_t> buffer(65536);
    bool ok = true;
    for (;;) {
        uint32_t n = 0;
        if (!in->Read(buffer.data(), uint32_t(buffer.size()), &n)) {
            // Each side's error goes to its own item, mapped from its stream's raw code.
            source->lastError = MapFileError(uint32_t(in->lastError));
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!out->Write(buffer.data(), n)) {
            target->lastError = MapFileError(uint32_t(out->lastError));
            ok = false;
            break;
        }
    }
    // Both streams are destroyed before the date is copied, so no write through them changes the
    // date afterward.
    in->Destroy();
    out->Destroy();
    // Like a file copied by the system, the copy keeps its source's
    // modification date.
    uint64_t modified;
    // A date that cannot be read or set does not fail the copy.
    if (ok && source->Times(nullptr, &modified)) target->SetTimes(nullptr, &modified);
    return ok;
}

// The folders of a volume being copied, from the top of the copy down.  A
// damaged volume's folder may list itself or a folder above it: met again
// on the way down, it would be copied into its own copy without end.
using CopyPath = std::vector<std::pair<const SharedVolume *, uint32_t>>;

bool CopyTree(FolderItemImp *source, FolderItemImp *target, CopyPath &above) {
    // Files copy through their data streams; folders recurse below.
    if (!source->IsDirectory()) return CopyData(source, target);
    auto *inVolume = dynamic_cast<VirtualItemImp *>(source);
    if (inVolume) {
        // The pair of volume and id tells folders apart across volumes.
        std::pair<const SharedVolume *, uint32_t> here(inVolume->volume().get(), inVolume->Id());
        if (std::find(above.begin(), above.end(), here) != above.end()) {
            source->lastError = MapFileError(kVolumeDamaged);
            return false;
        }
        above.push_back(here);
    }
    // The target must not exist yet, so an existing folder there makes the copy fail.
    if (!target->CreateAsFolder()) return false;
    int32_t count = source->Count();
    for (int32_t i = 1; i <= count; ++i) {
        std::unique_ptr<FolderItemImp> child(source->Item(i));
        // Each child goes to a place of the same name under the target; a child that cannot be
        // read stops the copy.
        std::unique_ptr<FolderItemImp> into(child ? target->Child(child->Name()) : nullptr);
        if (!into) {
            target->lastError = MapFileError(kPathNotFound);
            return false;
        }
        if (!CopyTree(child.get(), into.get(), above)) {
            // Codes move up one level at a time, so the top items end with the deepest failure's
            // codes.
            source->lastError = child->lastError;
            target->lastError = into->lastError;
            return false;
        }
    }
    // Popped only on success; after a failure `above` is abandoned with the whole copy.
    if (inVolume) above.pop_back();
    return true;
}

}  // namespace

bool CopyItemAcross(FolderItemImp *source, FolderItemImp *target) {
    // Each top-level copy starts with an empty path of folders.
    CopyPath above;
    return CopyTree(source, target, above);
}

}  // namespace vexa
