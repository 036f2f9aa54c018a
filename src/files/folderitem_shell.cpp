// FolderItem through the shell: the recycle bin, and saved references to
// items (an absolute path, a path relative to a base folder, or both).
#include <cstring>
#include <string>
#include <vector>

#include "files/folderitem.h"
#include "platform/platform_files.h"
#include "platform/platform_shell.h"

namespace vexa {

namespace {

// The Win32 code for "not supported"; Refuse passes it through MapFileError before it reaches
// lastError.
constexpr uint32_t kNotSupported = 50;
// Every saved reference starts with these four bytes, and IsSavedReference checks nothing else.
constexpr unsigned char kMarker[4] = {0x00, 0xF1, 0xD1, 0x73};
constexpr unsigned char kVersion = 1;
// Bits of the flags byte, the sixth byte; a decoded reference must have at least one of them and
// no other bit.
constexpr unsigned char kHasRelative = 1, kHasAbsolute = 2;

// Folds only ASCII A to Z, so letters outside ASCII match only when their code units are equal.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool SameText(const std::u16string &a, const std::u16string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Splits the text after index `from` at backslashes and drops empty pieces, so "a\\b\" gives {"a",
// "b"}.
std::vector<std::u16string> Components(const std::u16string &path, size_t from) {
    std::vector<std::u16string> parts;
    while (from < path.size()) {
        size_t slash = path.find(u'\\', from);
        if (slash == std::u16string::npos) slash = path.size();
        if (slash > from) parts.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    return parts;
}

// The length of the root: "X:" or "\\server\share"; 0 for none.
size_t RootLength(const std::u16string &p) {
    // The drive form is any ASCII letter followed by a colon, so "C:\x" gives 2 whatever follows.
    if (p.size() >= 2 && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) && p[1] == u':')
        return 2;
    // A share root needs at least two leading backslashes, a server name, a backslash and a share
    // name, which is five units or more.
    if (p.size() < 5 || p[0] != u'\\' || p[1] != u'\\') return 0;
    size_t server = p.find(u'\\', 2);
    // server == 2 means an empty server name, and server + 1 >= size means nothing follows it, so
    // no share.
    if (server == std::u16string::npos || server == 2 || server + 1 >= p.size()) return 0;
    size_t share = p.find(u'\\', server + 1);
    // Example: for "\\srv\sh\dir" the server's backslash is at 5 and the next one at 8, giving 8;
    // "\\srv\sh" has no later backslash and gives its whole length, 8.
    return share == std::u16string::npos ? p.size() : share;
}

void PutPart(std::string &out, const std::u16string &path) {
    std::string bytes = ToUtf8(path);
    // The count is written low byte first: 300 bytes of UTF-8 give 2C 01 00 00.
    uint32_t n = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i) out += char((n >> (8 * i)) & 0xFF);
    out += bytes;
}

bool TakePart(const std::string &in, size_t &at, std::u16string *path) {
    // `at` never passes in.size() here, so the subtraction cannot wrap; fewer than four bytes left
    // means the count is cut off.
    if (in.size() - at < 4) return false;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    at += 4;
    // Checking against the bytes left, not at + n, keeps a huge count from wrapping past the end.
    if (in.size() - at < n) return false;
    std::string bytes = in.substr(at, n);
    at += n;
    // A NUL byte inside a part makes the whole reference undecodable.
    if (bytes.find('\0') != std::string::npos) return false;
    *path = FromUtf8(bytes);
    return true;
}

}  // namespace

// --- the recycle bin ----------------------------------------------------------------

const std::u16string RecycleBinImp::kPath = u"::{645FF040-5081-101B-9F08-08002B30309D}";

// Letter case is ignored only for ASCII letters, through SameText.
bool RecycleBinImp::IsItsPath(const std::u16string &path) { return SameText(path, kPath); }

std::u16string RecycleBinImp::Name() const { return platform::RecycleBinName(); }

bool RecycleBinImp::Refuse() {
    // Every refused operation sets lastError, so a caller of any of the bin's stub methods sees a
    // code.
    lastError = MapFileError(kNotSupported);
    return false;
}

bool RecycleBinImp::CopyTo(FolderItemImp *destination) {
    if (!destination) {
        // kMissingDestination is stored as it is, not mapped like a Win32 code.
        lastError = kMissingDestination;
        return false;
    }
    // A real destination is refused as well: the bin itself cannot be copied.
    return Refuse();
}

// A move runs the same checks as CopyTo and so fails the same way.
bool RecycleBinImp::MoveTo(FolderItemImp *destination) { return CopyTo(destination); }

bool RecycleBinImp::Launch(const std::u16string *parameters, bool activate) {
    // LaunchItem's result is taken as a Win32 code; 0 maps to 0 and means success.
    lastError = MapFileError(platform::LaunchItem(kPath, parameters, activate));
    return lastError == 0;
}

FolderItemImp *ImpFromNativePath(std::u16string path) {
    // Checked first so that the shell name never reaches WindowsFileImp::FromPath.
    if (RecycleBinImp::IsItsPath(path)) return new RecycleBinImp();
    return WindowsFileImp::FromPath(std::move(path));
}

// --- saved references -------------------------------------------------------------------

bool IsSavedReference(const char *bytes, size_t length) {
    // Version, flags and part lengths are left to DecodeSavedReference.
    return length >= sizeof kMarker && std::memcmp(bytes, kMarker, sizeof kMarker) == 0;
}

std::string EncodeSavedReference(const SavedReference &ref) {
    std::string out(reinterpret_cast<const char *>(kMarker), sizeof kMarker);
    out += char(kVersion);
    // Both parts give flags 3; a part whose flag is clear is not written, even when its string
    // holds text.
    out += char((ref.hasRelative ? kHasRelative : 0) | (ref.hasAbsolute ? kHasAbsolute : 0));
    if (ref.hasRelative) PutPart(out, ref.relative);
    if (ref.hasAbsolute) PutPart(out, ref.absolute);
    return out;
}

bool DecodeSavedReference(const std::string &bytes, SavedReference *ref) {
    // Six bytes hold the marker, the version and the flags.
    if (!IsSavedReference(bytes.data(), bytes.size()) || bytes.size() < 6) return false;
    if (static_cast<unsigned char>(bytes[4]) != kVersion) return false;
    unsigned char flags = static_cast<unsigned char>(bytes[5]);
    // Zero flags or an unknown bit means the bytes are not a reference.
    if (flags == 0 || (flags & ~(kHasRelative | kHasAbsolute))) return false;
    SavedReference r;
    size_t at = 6;
    r.hasRelative = flags & kHasRelative;
    r.hasAbsolute = flags & kHasAbsolute;
    // Parts are read in the order EncodeSavedReference writes them; an empty relative part is
    // allowed (the base itself), an empty absolute part is not.
    if (r.hasRelative && !TakePart(bytes, at, &r.relative)) return false;
    if (r.hasAbsolute && (!TakePart(bytes, at, &r.absolute) || r.absolute.empty())) return false;
    // Bytes left over after the parts reject the whole reference; *ref is changed only on success.
    if (at != bytes.size()) return false;
    *ref = std::move(r);
    return true;
}

bool RelativePath(const std::u16string &base, const std::u16string &target, std::u16string *relative) {
    size_t baseRoot = RootLength(base), targetRoot = RootLength(target);
    // The roots must have the same length and the same text apart from ASCII case; a base with no
    // root gives false.
    if (!baseRoot || baseRoot != targetRoot || !SameText(base.substr(0, baseRoot), target.substr(0, targetRoot)))
        return false;
    std::vector<std::u16string> from = Components(base, baseRoot), to = Components(target, targetRoot);
    size_t common = 0;
    while (common < from.size() && common < to.size() && SameText(from[common], to[common])) ++common;
    std::u16string way;
    // Example: base "C:\a\b" and target "C:\a\c\d" share one component, so one ".." for "b" is
    // followed by "c" and "d", giving "..\c\d"; equal paths give an empty way.
    for (size_t i = common; i < from.size(); ++i) way += way.empty() ? u".." : u"\\..";
    for (size_t i = common; i < to.size(); ++i) way += (way.empty() ? u"" : u"\\") + to[i];
    *relative = way;
    return true;
}

std::u16string JoinRelative(const std::u16string &base, const std::u16string &relative) {
    size_t root = RootLength(base);
    // Example: base "C:\a\b" with "..\c" goes from {a, b} to {a} to {a, c}, giving "C:\a\c"; a
    // ".." with nothing left to remove is ignored and "." is skipped.
    std::vector<std::u16string> parts = Components(base, root);
    for (const std::u16string &c : Components(relative, 0)) {
        if (c == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (c != u".") {
            parts.push_back(c);
        }
    }
    std::u16string path = base.substr(0, root);
    // Without a root the first component gets no leading backslash; with one, every component
    // follows a backslash.
    for (const std::u16string &c : parts) path += (path.empty() && !root ? u"" : u"\\") + c;
    // When no component is left only the root comes back, e.g. "C:" for base "C:\a" and relative
    // "..".
    return path.empty() ? base.substr(0, root) : path;
}

}  // namespace vexa
