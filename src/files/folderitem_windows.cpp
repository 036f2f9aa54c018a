// FolderItem on the Windows file system: the path rules and the file
// operations, each asking the file system afresh.
#include <iterator>
#include <memory>
#include <vector>

#include "files/folderitem.h"
#include "files/stream_storage.h"
#include "platform/platform.h"
#include "platform/platform_files.h"
#include "platform/platform_shell.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// Rows are at most nine codes long; aggregate initialisation zero-fills the rest, and MapFileError
// skips those zeros.
struct ErrorGroup {
    int32_t code;
    uint32_t win32[9];  // 0 ends a short row
};
// No Win32 code appears in two rows, so the order of rows does not matter. A code in no row is
// recorded unchanged.
const ErrorGroup kErrorGroups[] = {
    {101, {2, 3, 15}},
    {102, {5, 16, 19, 29, 30, 65, 108, 148, 266}},
    {103, {8, 14, 39}},
    {104, {26, 32, 33}},
    {105, {123, 161, 267, 1006}},
};
// A mapped group code, not a Win32 code: Delete compares it with lastError after Fail has already
// mapped the error.
constexpr int32_t kInUse = 104;
// These Win32 codes go through Fail, which maps them: kFileNotFound becomes 101 and kInvalidName
// becomes 105, while 50, 87 and 80 are in no row and stay as they are.
constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kFileExists = 80;

// Unix-style permission bits: read, write and execute for owner, group and others.
constexpr int32_t kReadBits = 0444, kWriteBits = 0222, kExecuteBits = 0111, kOwnerWrite = 0200;

// Extensions Windows runs as programs.
bool IsProgramExtension(const std::u16string &name) {
    static const char16_t *const kPrograms[] = {u".exe", u".com", u".bat", u".cmd"};
    // Only the text from the last dot counts, so "a.tar.exe" gives ".exe", and a name ending in
    // "." gives "." and matches nothing.
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) return false;
    std::u16string ext = name.substr(dot);
    for (char16_t &c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    for (const char16_t *p : kPrograms)
        if (ext == p) return true;
    return false;
}

// ASCII letters only; other scripts' letters are never drive letters here.
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// "X:" or "\\server\share".
bool IsRootPath(const std::u16string &p) {
    // A bare drive is exactly two units, such as "C:".
    if (p.size() == 2 && IsLetter(p[0]) && p[1] == u':') return true;
    // "\\a\b" is the shortest share root: five units.
    if (p.size() < 5 || p[0] != u'\\' || p[1] != u'\\') return false;
    // Needs a non-empty server (slash > 2), a non-empty share and no further backslash, so
    // "\\srv\share" is a root while "\\srv" and "\\srv\share\x" are not.
    size_t slash = p.find(u'\\', 2);
    return slash != std::u16string::npos && slash > 2 && slash + 1 < p.size() &&
           p.find(u'\\', slash + 1) == std::u16string::npos;
}

// '/' and ':' stay literal so a drive such as "C:" and the separators survive URLPath unescaped.
bool IsUnreserved(unsigned char c) {
    return (c >= '0' && c <= '9') || IsLetter(char16_t(c)) || c == '-' || c == '.' || c == '_' || c == '~' ||
           c == '/' || c == ':';
}

// -1 for a non-hex digit, so FromURL copies a '%' without two hex digits after it literally.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Copies a folder and everything in it; the first failure stops the copy.
uint32_t CopyTree(const std::u16string &from, const std::u16string &to) {
    // Listing comes first, so a missing source fails before any target folder is created. A
    // failure deeper down leaves the part already copied in place.
    std::vector<std::u16string> names;
    if (uint32_t e = platform::ListFolder(from, &names)) return e;
    if (uint32_t e = platform::CreateFolder(to)) return e;
    for (const std::u16string &n : names) {
        std::u16string source = from + u"\\" + n, target = to + u"\\" + n;
        uint32_t a = platform::FileAttributes(source);
        uint32_t e = a != platform::kNoAttributes && (a & platform::kAttrDirectory)
                         ? CopyTree(source, target)
                         : platform::CopyItem(source, target);
        if (e) return e;
    }
    return 0;
}

// Whether `inner` lies inside the folder `outer` (letter case ignored).
bool IsInside(const std::u16string &inner, const std::u16string &outer) {
    // The unit after the prefix must be a backslash, so "C:\ab" is not inside "C:\a". An equal
    // path is not inside either.
    if (inner.size() <= outer.size() || inner[outer.size()] != u'\\') return false;
    for (size_t i = 0; i < outer.size(); ++i) {
        char16_t a = inner[i], b = outer[i];
        if (a >= u'A' && a <= u'Z') a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z') b = char16_t(b + 32);
        if (a != b) return false;
    }
    return true;
}

}  // namespace

// Bytes of `s` in UTF-8, for URL escaping and saved references.
std::string ToUtf8(const std::u16string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // A high surrogate followed by a low one is joined into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        EncodeUTF8(c, out);
    }
    return out;
}

// Malformed bytes become U+FFFD.
std::u16string FromUtf8(const std::string &s) {
    std::u16string out;
    // Empty input skips the conversion. A failed conversion yields an empty string rather than
    // partial text.
    if (!s.empty() && !platform::BytesToUtf16(65001, s.data(), s.size(), out)) out.clear();
    return out;
}

// Returns the row's group code for a listed Win32 code; 0 falls through and comes back as 0.
int32_t MapFileError(uint32_t win32Error) {
    for (const ErrorGroup &g : kErrorGroups)
        for (uint32_t e : g.win32)
            if (e != 0 && e == win32Error) return g.code;
    return int32_t(win32Error);
}

WindowsFileImp::WindowsFileImp(std::u16string path) : path_(std::move(path)) {
    // Keep "\\" of a share prefix and the lone "\" of the current drive's root.
    while (path_.size() > 1 && path_.back() == u'\\' && path_ != u"\\\\") path_.pop_back();
    // Computed after trimming, so "C:\" and "C:" both count as roots.
    root_ = IsRootPath(path_);
}

WindowsFileImp *WindowsFileImp::FromPath(std::u16string path) {
    // A zero unit would end the path early at the system call, so such paths are refused. An empty
    // path means the current folder.
    if (path.find(u'\0') != std::u16string::npos) return nullptr;
    if (path.empty()) path = platform::CurrentFolder();
    return new WindowsFileImp(std::move(path));
}

WindowsFileImp *WindowsFileImp::FromURL(const std::u16string &url) {
    static const std::u16string kScheme = u"file://";
    if (url.size() < kScheme.size()) return nullptr;
    for (size_t i = 0; i < kScheme.size(); ++i)
        if ((url[i] | 0x20) != kScheme[i] && url[i] != kScheme[i]) return nullptr;
    // Escapes are decoded over the UTF-8 bytes so that a multi-byte character escaped byte by byte
    // is rebuilt before conversion.
    std::string bytes = ToUtf8(url.substr(kScheme.size()));
    std::string decoded;
    for (size_t i = 0; i < bytes.size(); ++i) {
        int hi, lo;
        if (bytes[i] == '%' && i + 2 < bytes.size() && (hi = HexValue(bytes[i + 1])) >= 0 &&
            (lo = HexValue(bytes[i + 2])) >= 0) {
            decoded += char(hi * 16 + lo);
            i += 2;
        } else {
            // Only literal '/' becomes '\'; an escaped "%2F" decodes to a '/' that stays.
            decoded += bytes[i] == '/' ? '\\' : bytes[i];
        }
    }
    std::u16string path = FromUtf8(decoded);
    // "file:///C:/x" has an empty host; "file://server/share" names a share.
    if (path.size() >= 3 && path[0] == u'\\' && IsLetter(path[1]) && path[2] == u':')
        path.erase(0, 1);
    else if (!path.empty() && path[0] != u'\\')
        path = u"\\\\" + path;
    // This also rejects a zero unit decoded from "%00".
    if (path.empty() || path.find(u'\0') != std::u16string::npos) return nullptr;
    return new WindowsFileImp(std::move(path));
}

bool WindowsFileImp::Fail(uint32_t win32Error) {
    // Returns true only for 0, so callers can write `return Fail(call())` and get both the result
    // and lastError.
    lastError = MapFileError(win32Error);
    return win32Error == 0;
}

bool WindowsFileImp::Exists() { return platform::FileAttributes(path_) != platform::kNoAttributes; }

bool WindowsFileImp::IsDirectory() {
    // "C:" alone names the drive's current directory, so a root gets a backslash to query the root
    // folder itself.
    uint32_t a = platform::FileAttributes(path_ + (root_ ? u"\\" : u""));
    return a != platform::kNoAttributes && (a & platform::kAttrDirectory);
}

std::u16string WindowsFileImp::Name() const {
    // A root's name is its whole path, "C:" or "\\srv\share".
    if (root_) return path_;
    size_t slash = path_.rfind(u'\\');
    return slash == std::u16string::npos ? path_ : path_.substr(slash + 1);
}

bool WindowsFileImp::SetName(const std::u16string &name) {
    lastError = 0;
    // A new name is one component: no separator, no zero unit, not empty.
    if (root_ || name.empty() || name.find_first_of(u"\\/") != std::u16string::npos ||
        name.find(u'\0') != std::u16string::npos)
        return Fail(kInvalidName);
    size_t slash = path_.rfind(u'\\');
    std::u16string target = slash == std::u16string::npos ? name : path_.substr(0, slash + 1) + name;
    // path_ changes only after the move succeeds, so on failure the object still names the old
    // item.
    if (!Fail(platform::MoveItem(path_, target))) return false;
    path_ = target;
    return true;
}

std::u16string WindowsFileImp::AbsolutePath() {
    // Folders gain one trailing backslash ("C:" becomes "C:\"); files are returned unchanged. Each
    // call queries the file system.
    return IsDirectory() && (path_.empty() || path_.back() != u'\\') ? path_ + u"\\" : path_;
}

std::u16string WindowsFileImp::ShellPath() {
    // Falls back to the long path when no short form is returned.
    std::u16string s = platform::ShortPath(path_);
    return s.empty() ? path_ : s;
}

std::u16string WindowsFileImp::URLPath() {
    std::u16string p = AbsolutePath();
    std::string bytes = ToUtf8(p);
    std::string out = "file://";
    size_t start = 0;
    if (bytes.rfind("\\\\", 0) == 0)
        start = 2;  // a share's server is the URL's host
    else
        out += '/';
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = start; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\') {
            out += '/';
        } else if (IsUnreserved(c)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // The result is pure ASCII by now, so this conversion cannot change it.
    return FromUtf8(out);
}

bool WindowsFileImp::ChangeAttribute(uint32_t bit, bool set) {
    lastError = 0;
    uint32_t error = 0;
    // Only one bit changes; the others are written back as read.
    uint32_t a = platform::FileAttributes(path_, &error);
    if (a == platform::kNoAttributes) return Fail(error);
    uint32_t wanted = set ? (a | bit) : (a & ~bit);
    // When the bit already has the wanted value, nothing is written and the call succeeds.
    return wanted == a || Fail(platform::ChangeAttributes(path_, wanted));
}

bool WindowsFileImp::Visible() {
    uint32_t a = platform::FileAttributes(path_);
    // A missing item counts as visible.
    return a == platform::kNoAttributes || !(a & platform::kAttrHidden);
}
void WindowsFileImp::SetVisible(bool visible) { ChangeAttribute(platform::kAttrHidden, !visible); }

bool WindowsFileImp::Locked() {
    uint32_t a = platform::FileAttributes(path_);
    return a != platform::kNoAttributes && (a & platform::kAttrReadOnly);
}
void WindowsFileImp::SetLocked(bool locked) { ChangeAttribute(platform::kAttrReadOnly, locked); }

// A shell link is recognised by its extension; resolving it is not done here.
bool WindowsFileImp::IsAlias() {
    std::u16string n = Name();
    // The length check keeps substr from underflowing. A folder named "x.lnk" is not an alias.
    if (n.size() < 4 || IsDirectory()) return false;
    std::u16string ext = n.substr(n.size() - 4);
    for (char16_t &c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return ext == u".lnk";
}

// Whether the item can be opened now: a file another program holds
// without sharing cannot.  A folder's read-only attribute does not stop
// writing into it.
bool WindowsFileImp::IsReadable() { return IsDirectory() || platform::TryOpen(path_, false) == 0; }
bool WindowsFileImp::IsWriteable() {
    if (IsDirectory()) return true;
    // The read-only attribute is checked before an open is tried.
    return !Locked() && platform::TryOpen(path_, true) == 0;
}

uint64_t WindowsFileImp::Length() {
    uint32_t error = 0;
    uint64_t n = platform::FileLength(path_, &error);
    // Errors give 0, like an empty file, and leave lastError as it was.
    return error ? 0 : n;
}

FolderItemImp *WindowsFileImp::Parent() {
    if (root_) return nullptr;
    size_t slash = path_.rfind(u'\\');
    // slash == 0 covers "\x" on the current drive's root, which gets no parent. A name without any
    // backslash gets none either.
    if (slash == std::u16string::npos || slash == 0) return nullptr;
    // "C:\x" has the drive "C:" for a parent.
    return new WindowsFileImp(path_.substr(0, slash));
}

int32_t WindowsFileImp::Count() {
    lastError = 0;
    // Returns 0 both for a file and for a failed listing; only lastError tells them apart.
    if (!IsDirectory()) return 0;
    std::vector<std::u16string> names;
    if (!Fail(platform::ListFolder(path_, &names))) return 0;
    return int32_t(names.size());
}

FolderItemImp *WindowsFileImp::Item(int32_t index) {
    lastError = 0;
    // Indexes start at 1. The folder is listed again on every call, so an index can name another
    // item once the folder changes.
    if (index < 1 || !IsDirectory()) return nullptr;
    std::vector<std::u16string> names;
    if (!Fail(platform::ListFolder(path_, &names)) || size_t(index) > names.size()) return nullptr;
    return new WindowsFileImp(path_ + u"\\" + names[size_t(index) - 1]);
}

FolderItemImp *WindowsFileImp::Child(const std::u16string &name) {
    // The child need not exist; only a zero unit in the name is refused.
    if (!IsDirectory() || name.find(u'\0') != std::u16string::npos) return nullptr;
    return new WindowsFileImp(path_ + u"\\" + name);
}

bool WindowsFileImp::CreateAsFolder() {
    lastError = 0;
    return Fail(platform::CreateFolder(path_));
}

bool WindowsFileImp::Delete() {
    lastError = 0;
    if (!IsDirectory()) return Fail(platform::RemoveFile(path_));
    // Files go to RemoveFile and folders to RemoveFolder; a folder that is removed at the first
    // try ends here.
    if (Fail(platform::RemoveFolder(path_))) return true;
    // The folder may be the current directory: step out and try once more.
    if (lastError != kInUse) return false;
    lastError = 0;
    // Changes the process's current directory and leaves it changed, whether or not the retry
    // succeeds.
    platform::ChangeDirectoryToParent();
    return Fail(platform::RemoveFolder(path_));
}

std::u16string WindowsFileImp::TargetIn(FolderItemImp *destination) {
    auto *d = dynamic_cast<WindowsFileImp *>(destination);
    // An empty result tells CopyTo and MoveTo that the destination is no Windows item.
    if (!d) return {};  // no file-system path to copy or move to
    // Copying "C:\a\f.txt" to folder "D:\b" gives "D:\b\f.txt". A file destination is replaced by
    // the item itself.
    if (d->IsDirectory()) return d->path_ + u"\\" + Name();
    return d->path_;
}

bool WindowsFileImp::CopyTo(FolderItemImp *destination) {
    lastError = 0;
    if (!destination) {
        lastError = kMissingDestination;
        return false;
    }
    if (destination->IsVirtual()) {
        // Into a virtual volume: through the data files, as the volume's
        // items copy out.
        std::unique_ptr<FolderItemImp> inVolume(destination->IsDirectory() ? destination->Child(Name())
                                                                             : destination->Clone());
        if (!inVolume) return Fail(kNotSupported);
        if (inVolume->Exists()) return Fail(kFileExists);
        if (CopyItemAcross(this, inVolume.get())) return true;
        // This item's own error takes precedence; otherwise the volume item's error is reported.
        if (!lastError) lastError = inVolume->lastError;
        return false;
    }
    std::u16string target = TargetIn(destination);
    if (target.empty()) return Fail(kNotSupported);
    if (IsDirectory()) {
        // A copy inside its own source would copy itself.
        if (IsInside(target, path_)) return Fail(kInvalidParameter);
        return Fail(CopyTree(path_, target));
    }
    return Fail(platform::CopyItem(path_, target));
}

bool WindowsFileImp::MoveTo(FolderItemImp *destination) {
    lastError = 0;
    if (!destination) {
        lastError = kMissingDestination;
        return false;
    }
    // A move to the recycle bin goes through the shell's trash, not through MoveItem.
    if (destination->IsRecycleBin()) return MoveToTrash();
    std::u16string target = TargetIn(destination);
    // A virtual destination is no WindowsFileImp, so a move into a volume ends here.
    if (target.empty()) return Fail(kNotSupported);
    if (!Fail(platform::MoveItem(path_, target))) return false;
    path_ = target;
    // Recomputed because the new path may be a root.
    root_ = IsRootPath(path_);
    return true;
}

bool WindowsFileImp::Launch(const std::u16string *parameters, bool activate) {
    lastError = 0;
    return Fail(platform::LaunchItem(path_, parameters, activate));
}

// --- dates, type, access, shortcuts ---------------------------------------------------

bool WindowsFileImp::Times(uint64_t *created, uint64_t *modified) {
    lastError = 0;
    return Fail(platform::ItemTimes(QueryPath(), created, modified));
}

bool WindowsFileImp::SetTimes(const uint64_t *created, const uint64_t *modified) {
    lastError = 0;
    return Fail(platform::SetItemTimes(QueryPath(), created, modified));
}

// The registered type of the extension; folders and unregistered
// extensions have none.
std::u16string WindowsFileImp::Type() {
    if (IsDirectory()) return {};
    std::u16string n = Name();
    size_t dot = n.rfind(u'.');
    // The extension is passed with its dot, such as ".txt".
    return dot == std::u16string::npos ? std::u16string() : platform::RegisteredTypeName(n.substr(dot));
}

std::u16string WindowsFileImp::Account(bool group) {
    lastError = 0;
    std::u16string account;
    // Returns an empty string on failure, with lastError set.
    if (!Fail(platform::ItemAccount(QueryPath(), group, &account))) return {};
    return account;
}

bool WindowsFileImp::SetAccount(bool group, const std::u16string &account) {
    lastError = 0;
    return Fail(platform::SetItemAccount(QueryPath(), group, account));
}

// Everything may read an item that exists; writing follows the read-only
// attribute and executing belongs to folders and programs.
int32_t WindowsFileImp::Permissions() {
    lastError = 0;
    uint32_t error = 0;
    uint32_t a = platform::FileAttributes(QueryPath(), &error);
    // The comma operator records the error and returns 0.
    if (a == platform::kNoAttributes) return Fail(error), 0;
    bool folder = a & platform::kAttrDirectory;
    // Read-only "run.EXE" gives 0444 | 0111 = 0555; a writable folder gives 0777; a writable
    // "a.txt" gives 0666.
    return kReadBits | ((a & platform::kAttrReadOnly) ? 0 : kWriteBits) |
           (folder || IsProgramExtension(Name()) ? kExecuteBits : 0);
}

// Only the owner's write bit has a Windows counterpart: the read-only attribute.
bool WindowsFileImp::SetPermissions(int32_t permissions) {
    // Only the owner's write bit is read: 0644 clears read-only and 0444 sets it. Group and other
    // bits are ignored.
    return ChangeAttribute(platform::kAttrReadOnly, !(permissions & kOwnerWrite));
}

FolderItemImp *WindowsFileImp::ResolveAlias() {
    lastError = 0;
    if (!IsAlias()) return nullptr;
    std::u16string target;
    if (!Fail(platform::ResolveShortcut(path_, &target))) return nullptr;
    // FromPath turns an empty target into the current folder and refuses one with a zero unit.
    return FromPath(std::move(target));
}

bool WindowsFileImp::Reveal() {
    lastError = 0;
    // The existence check lets a missing item fail with kFileNotFound, which maps to 101.
    if (!Exists()) return Fail(kFileNotFound);
    return Fail(platform::RevealItem(QueryPath()));
}

// Windows runs what its extension says: nothing to change, only to check.
bool WindowsFileImp::MakeExecutable() {
    lastError = 0;
    uint32_t error = 0;
    // Succeeds whenever the item exists; otherwise it records the attribute query's error.
    return platform::FileAttributes(path_, &error) != platform::kNoAttributes || Fail(error);
}

bool WindowsFileImp::MoveToTrash() {
    lastError = 0;
    // The shell's own codes for a missing item vary; ask first.
    uint32_t error = 0;
    if (platform::FileAttributes(path_, &error) == platform::kNoAttributes) return Fail(error);
    // Roots are refused only after the existence check, so a missing drive reports its own error.
    if (root_) return Fail(kInvalidParameter);
    return Fail(platform::MoveToRecycleBin(path_));
}

// --- data files -----------------------------------------------------------------

StreamStorage *WindowsFileImp::OpenDataFile(bool readWrite) {
    lastError = 0;
    // The storage's own error is copied before Destroy releases it, because lastError is not
    // readable after that.
    auto *file = new DataFile;
    // 0 opens for reading and writing; kDataReadOnly limits the file to reading.
    if (file->Open(path_, readWrite ? 0 : platform::kDataReadOnly)) return file;
    Fail(uint32_t(file->lastError));
    file->Destroy();
    return nullptr;
}

StreamStorage *WindowsFileImp::CreateDataFile() {
    lastError = 0;
    auto *file = new DataFile;
    if (file->Create(path_)) {
        // Set only when Create succeeds; a failed create leaves it as it was.
        created_ = true;
        return file;
    }
    Fail(uint32_t(file->lastError));
    file->Destroy();
    return nullptr;
}

}  // namespace vexa
