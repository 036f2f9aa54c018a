// The FolderItem class: the static tables and the entry points, which check
// the item and hand the work to its implementation.
#include "files/folderitem.h"
#include "files/streams.h"
#include "files/folderitem_virtual.h"

#include <iterator>
#include <memory>

#include "object/raise.h"
#include "process/report.h"
#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "platform/platform_files.h"
#include "platform/platform_shell.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// The FolderItem class once it is built. kFolderItemTables hands out this variable's address as
// keepDefinition, and NewFolderItem builds the descriptor first whenever this is still null.
ClassDefinition *gFolderItemClass;
// Declared ahead of its definition so the parameter rows, method results and property types below
// can point at it before kFolderItemTables exists.
extern ObjectDefinition gFolderItemDescriptor;

// --- static tables -----------------------------------------------------------

const IntrinsicParamEntry kPathParams[] = {
    {"Path", &types::kString, 0, {0}, 0, {}},
    {"pathMode", &types::kInteger, kParamHasDefault, {0}, 0, {}},
};
// The copy constructor's Source and the Destination of CopyFileTo and MoveFileTo are both typed by
// the FolderItem descriptor itself.
const IntrinsicParamEntry kSourceParam[] = {{"Source", &gFolderItemDescriptor, 0, {0}, 0, {}}};
const IntrinsicParamEntry kDestinationParam[] = {{"Destination", &gFolderItemDescriptor, 0, {0}, 0, {}}};
const IntrinsicParamEntry kIndexParam[] = {{"Index", &types::kInteger, 0, {0}, 0, {}}};
const IntrinsicParamEntry kNameParam[] = {{"Name", &types::kString, 0, {0}, 0, {}}};
// Activate and ReadWrite carry kParamHasDefault, so a call may leave them out; the braced value
// beside the flag is 1 for Activate, as in the two-argument Launch row, and 0 for ReadWrite.
const IntrinsicParamEntry kActivateParam[] = {{"Activate", &types::kBoolean, kParamHasDefault, {1}, 0, {}}};
const IntrinsicParamEntry kReadWriteParam[] = {{"ReadWrite", &types::kBoolean, kParamHasDefault, {0}, 0, {}}};
const IntrinsicParamEntry kTypeParam[] = {{"Type", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kLaunchParams[] = {
    {"Parameters", &types::kString, 0, {0}, 0, {}},
    {"Activate", &types::kBoolean, kParamHasDefault, {1}, 0, {}},
};
// Date lives on the same floor: named, not referenced.
constexpr NamedClassTypeRef kDateType{"Date"};
// Rows for GetSaveInfo: RelativeTo may be nil, and FolderItemGetSaveInfo then writes only the
// absolute part; Mode may be left out.
const IntrinsicParamEntry kSaveInfoParams[] = {
    {"RelativeTo", &gFolderItemDescriptor, 0, {0}, 0, {}},
    {"Mode", &types::kInteger, kParamHasDefault, {0}, 0, {}},
};
// GetRelative's single argument: the text that GetSaveInfo produced, decoded again by
// ImpFromSavedReference.
const IntrinsicParamEntry kSaveInfoParam[] = {{"SaveInfo", &types::kString, 0, {0}, 0, {}}};

// Builds one method row. #routine turns the function's own name into entryName, so the name and
// the code pointer stay in step; every row gets flags 4, just as every property row below starts
// with 4.
#define VEXA_METHOD(text, type, rows, n, routine) \
    {.name = text, .result = type, .params = rows, .paramCount = n, .function = Code(routine), .entryName = #routine, .flags = 4}

// Overloads share a name and are told apart by their rows: three Constructors take 0, 2 and 1
// parameters, and two Launch entries take 1 and 2. Each paramCount must equal the length of its
// row array, e.g. 2 for kPathParams.
const IntrinsicMethodEntry kFolderItemMethods[] = {
    VEXA_METHOD("Constructor", nullptr, nullptr, 0, FolderItemPathCtorNoParams),
    VEXA_METHOD("Constructor", nullptr, kPathParams, 2, FolderItemPathCtor),
    VEXA_METHOD("Constructor", nullptr, kSourceParam, 1, FolderItemCopyCtor),
    VEXA_METHOD("Item", &gFolderItemDescriptor, kIndexParam, 1, FolderItemItem),
    VEXA_METHOD("TrueItem", &gFolderItemDescriptor, kIndexParam, 1, FolderItemTrueItem),
    VEXA_METHOD("Child", &gFolderItemDescriptor, kNameParam, 1, FolderChild),
    VEXA_METHOD("TrueChild", &gFolderItemDescriptor, kNameParam, 1, FolderTrueChild),
    VEXA_METHOD("Delete", nullptr, nullptr, 0, FolderItemDelete),
    VEXA_METHOD("CreateAsFolder", nullptr, nullptr, 0, FolderItemCreateAsFolder),
    VEXA_METHOD("CopyFileTo", nullptr, kDestinationParam, 1, FolderItemCopyFileTo),
    VEXA_METHOD("MoveFileTo", nullptr, kDestinationParam, 1, FolderItemMoveFileTo),
    VEXA_METHOD("Launch", nullptr, kActivateParam, 1, FolderItemLaunch),
    VEXA_METHOD("Launch", nullptr, kLaunchParams, 2, FolderItemLaunchWithParameters),
    VEXA_METHOD("_MakeFileExecutable", nullptr, nullptr, 0, FolderItemMakeFileExecutable),
    // saved references and Explorer
    VEXA_METHOD("GetSaveInfo", &types::kString, kSaveInfoParams, 2, FolderItemGetSaveInfo),
    VEXA_METHOD("GetRelative", &gFolderItemDescriptor, kSaveInfoParam, 1, FolderItemGetRelative),
    VEXA_METHOD("Reveal", nullptr, nullptr, 0, FolderItemReveal),
    // Files as streams.
    VEXA_METHOD("OpenAsBinaryFile", &gBinaryStreamDescriptor, kReadWriteParam, 1, FolderItemOpenAsBinaryFile),
    VEXA_METHOD("CreateBinaryFile", &gBinaryStreamDescriptor, kTypeParam, 1, FolderItemCreateBinaryFile),
    VEXA_METHOD("OpenAsTextFile", &gTextInputStreamDescriptor, nullptr, 0, FolderItemOpenAsTextFile),
    VEXA_METHOD("AppendToTextFile", &gTextOutputStreamDescriptor, nullptr, 0, FolderItemAppendToTextFile),
    VEXA_METHOD("CreateTextFile", &gTextOutputStreamDescriptor, nullptr, 0, FolderItemCreateTextFile),
    // Virtual volumes: the volume's root folder.
    VEXA_METHOD("CreateVirtualVolume", &gFolderItemDescriptor, nullptr, 0, FolderItemCreateVirtualVolume),
    VEXA_METHOD("OpenAsVirtualVolume", &gFolderItemDescriptor, nullptr, 0, FolderItemOpenAsVirtualVolume),
};
#undef VEXA_METHOD

// A read-only property: its setter code and setter name are null.
#define VEXA_READ(text, type, getter) {4, text, type, Code(getter), #getter, nullptr, nullptr, 0, 0}
#define VEXA_READ_WRITE(text, type, getter, setter) \
    {4, text, type, Code(getter), #getter, Code(setter), #setter, 0, 0}

// Several rows read the same data: Name and DisplayName both return imp->Name(), and the Mac rows
// give fixed empty values.
const IntrinsicPropertyEntry kFolderItemProperties[] = {
    VEXA_READ("AbsolutePath", &types::kString, fileAbsolutePathGetter),
    VEXA_READ("ShellPath", &types::kString, FileShellPathGetter),
    VEXA_READ("URLPath", &types::kString, FileURLGetter),
    VEXA_READ_WRITE("Name", &types::kString, fileNameGetter, fileNameSetter),
    VEXA_READ("DisplayName", &types::kString, FileDisplayNameGetter),
    VEXA_READ_WRITE("ExtensionVisible", &types::kBoolean, FileExtensionVisibleGetter, FileExtensionVisibleSetter),
    VEXA_READ("Exists", &types::kBoolean, FolderItemExists),
    VEXA_READ("Directory", &types::kBoolean, FolderItemDirectory),
    VEXA_READ("Alias", &types::kBoolean, FolderItemAlias),
    VEXA_READ("IsReadable", &types::kBoolean, FolderItemIsReadable),
    VEXA_READ("IsWriteable", &types::kBoolean, FolderItemIsWriteable),
    VEXA_READ_WRITE("Visible", &types::kBoolean, FolderItemVisibleGetter, FolderItemVisibleSetter),
    VEXA_READ_WRITE("Locked", &types::kBoolean, FolderItemLockedGetter, FolderItemLockedSetter),
    VEXA_READ("Length", &types::kUInt64, fileSizeGetter),
    VEXA_READ("ResourceForkLength", &types::kInteger, FolderItemResourceForkLength),
    VEXA_READ_WRITE("MacType", &types::kString, FolderItemMacTypeGetter, FolderItemMacTypeSetter),
    VEXA_READ_WRITE("MacCreator", &types::kString, FolderItemMacCreatorGetter, FolderItemMacCreatorSetter),
    VEXA_READ("MacVRefNum", &types::kInteger, FolderItemMacVRefNum),
    VEXA_READ("MacDirID", &types::kInteger, FolderItemMacDirID),
    VEXA_READ_WRITE("LastErrorCode", &types::kInteger, FolderItemGetLastError, FolderItemSetLastError),
    VEXA_READ("Parent", &gFolderItemDescriptor, folderParentGetter),
    VEXA_READ("Count", &types::kInteger, fileCountGetter),
    VEXA_READ("VirtualVolume", &gFolderItemDescriptor, folderVirtVolGetter),
    // dates, type and access
    VEXA_READ_WRITE("CreationDate", &kDateType, folderGetCreation, folderSetCreation),
    VEXA_READ_WRITE("ModificationDate", &kDateType, folderGetModified, folderSetModified),
    VEXA_READ("Type", &types::kString, FolderItemTypeGetter),
    VEXA_READ_WRITE("Owner", &types::kString, FolderItemOwnerGetter, FolderItemOwnerSetter),
    VEXA_READ_WRITE("Group", &types::kString, FolderItemGroupGetter, FolderItemGroupSetter),
    VEXA_READ_WRITE("Permissions", &types::kInteger, FolderItemPermissionsGetter, FolderItemPermissionsSetter),
};
#undef VEXA_READ
#undef VEXA_READ_WRITE

// objectSize reserves room for a FolderItemObject, whose imp each instance owns. The finalizer
// deletes that imp through TakeOver, and keepDefinition points at gFolderItemClass.
const IntrinsicClassTables kFolderItemTables = {
    .className = "FolderItem",
    .super = nullptr,
    .objectSize = sizeof(FolderItemObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {},
    .finalizer = {Code(FolderItemDestructor), "FolderItemDestructor"},
    .methods = kFolderItemMethods,
    .properties = kFolderItemProperties,
    .events = {},
    .interfaces = {},
    .hookInstances = {},
    .keepDefinition = &gFolderItemClass,
};
// The descriptor the rows above point at; FolderItemDescriptor passes it to
// BuildIntrinsicDescriptor on first use.
ObjectDefinition gFolderItemDescriptor{&kFolderItemTables};

// --- helpers -----------------------------------------------------------------

constexpr const char *kSource = "Common/runFolderItem";
// The pathMode values that ImpFromPath understands. Any other value makes it return null without
// raising, and the path constructor then raises the invalid-path exception.
constexpr int32_t kNativePath = 0, kShellPath = 1, kURLPath = 2;

// The item's implementation, or null after reporting why there is none.
FolderItemImp *ImpOf(VexaObject *item, int line) {
    // A nil item raises NilObjectException, and the null return makes the IMP_OR caller return its
    // failure value at once.
    if (!item) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    FolderItemImp *imp = AsFolderItem(item)->imp;
    // An item with no implementation, as after FolderItemDestructor has run, is reported as a
    // failed assertion at the caller's line. If that call returns, the null result still stops the
    // caller.
    if (!imp) FailedAssertion(kSource, line, "entry->mImp");
    return imp;
}
// Expands inside the entry point, so __LINE__ is the caller's line and `imp` is declared in the
// caller's scope. `failed` is left empty in void functions, as in IMP_OR(item, ).
#define IMP_OR(item, failed)                          \
    FolderItemImp *imp = ImpOf(item, __LINE__);       \
    if (!imp) return failed

std::u16string Wide(VexaString *s) {
    // The UTF-16 conversion is held by StringRef only long enough to copy its units into the
    // returned std::u16string.
    StringRef units(StringToUTF16(s));
    const uint16_t *text = StringUTF16Text(units.get());
    return std::u16string(reinterpret_cast<const char16_t *>(text), StringUnitCount(units.get()));
}

VexaString *Text(const std::u16string &s) {
    // An empty text is returned as null rather than as a built string.
    if (s.empty()) return nullptr;
    // Goes through a wide string record to reach UTF-8; the StringRef holds that intermediate only
    // for the conversion.
    StringRef units(StringCreateWide(reinterpret_cast<const uint16_t *>(s.data()), uint32_t(s.size())));
    return StringToUTF8(units.get());
}

bool IsDriveStart(const std::u16string &p) {
    // Requires a letter followed by a colon: "C:\data" and "c:" pass, while "1:" and the one-unit
    // "C" do not.
    bool letter = p.size() >= 2 && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
    return letter && p[1] == u':';
}

// Null-safe, so the saved-reference lookup can test parts it never built.
bool Exists(FolderItemImp *imp) { return imp && imp->Exists(); }

// The item a saved reference names: its relative part taken from `base`
// when that item exists, else its absolute part when that one exists,
// else the first part it has.  Null when the text is no saved reference.
FolderItemImp *ImpFromSavedReference(VexaString *info, const std::u16string &base) {
    // Example: when both parts are present, a missing relative target and an existing absolute one
    // give the absolute item. When neither exists, the relative item is returned if it was built.
    // The unique_ptrs delete whichever part is not returned.
    SavedReference ref;
    if (!DecodeSavedReference(std::string(StringBytes(info), StringLength(info)), &ref)) return nullptr;
    std::unique_ptr<FolderItemImp> relative, absolute;
    // An empty base skips the relative part even when the reference has one.
    if (ref.hasRelative && !base.empty()) relative.reset(ImpFromNativePath(JoinRelative(base, ref.relative)));
    if (ref.hasAbsolute) absolute.reset(ImpFromNativePath(ref.absolute));
    if (Exists(relative.get())) return relative.release();
    if (Exists(absolute.get())) return absolute.release();
    // Null when neither part was built.
    return relative ? relative.release() : absolute.release();
}

// The implementation for `path` in `mode`; null (maybe after raising) when
// there is none.
FolderItemImp *ImpFromPath(VexaString *path, int32_t mode) {
    // Saved-reference text is recognized only in native mode, and its relative part is then taken
    // from the current folder.
    if (mode == kNativePath && IsSavedReference(StringBytes(path), StringLength(path)))
        return ImpFromSavedReference(path, platform::CurrentFolder());
    std::u16string p = Wide(path);
    if (mode == kShellPath) {
        // rfind at position 0 tests only for a leading double backslash, so a shell path must
        // start with a drive letter or a UNC prefix: C:\x and \\server\share pass, while docs\x
        // raises.
        if (!IsDriveStart(p) && p.rfind(u"\\\\", 0) != 0) {
            RaiseNamedException("UnsupportedFormatException",
                                StringFromCString("Passing non-absolute shell paths is not currently supported"));
            return nullptr;
        }
        return WindowsFileImp::FromPath(std::move(p));
    }
    if (mode == kNativePath) return ImpFromNativePath(std::move(p));
    if (mode == kURLPath) return WindowsFileImp::FromURL(p);
    // An unknown mode yields null without raising.
    return nullptr;
}

// Raised by the path constructor whenever ImpFromPath gives no implementation outside shell mode.
void RaiseInvalidPath() {
    RaiseNamedException("UnsupportedFormatException",
                        StringFromCString("The path passed into new FolderItem was invalid"));
}

// 'temp' -> 0x74656D70.
constexpr uint32_t FourCC(const char (&c)[5]) {
    // Each char goes through uint8_t first, so a byte above 0x7F, like the \xB5 entry below, is
    // not sign-extended into the higher bytes.
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}
// The special folders by code: a shell folder, the temporary folder, the
// recycle bin or the root of the drive Windows is on.
enum class Special { kShell, kTemporary, kRecycleBin, kSystemRoot };
// shell matters only when kind is Special::kShell; the other rows leave it value-initialized.
struct SpecialFolder {
    uint32_t code;
    Special kind;
    platform::ShellFolder shell;
};
using platform::ShellFolder;
// Searched front to back by folderFindFolder. Some folders answer to more than one code, such as
// trsh and empt, temp and vtmp, or pref and asup.
const SpecialFolder kSpecialFolders[] = {
    {FourCC("desk"), Special::kShell, ShellFolder::kDesktop},
    {FourCC("sdsk"), Special::kShell, ShellFolder::kCommonDesktop},
    {FourCC("trsh"), Special::kRecycleBin, {}},
    {FourCC("empt"), Special::kRecycleBin, {}},
    {FourCC("temp"), Special::kTemporary, {}},
    {FourCC("vtmp"), Special::kTemporary, {}},
    {FourCC("docs"), Special::kShell, ShellFolder::kDocuments},
    {FourCC("pref"), Special::kShell, ShellFolder::kAppData},
    {FourCC("asup"), Special::kShell, ShellFolder::kAppData},
    {FourCC("sdat"), Special::kShell, ShellFolder::kCommonAppData},
    {FourCC("cach"), Special::kShell, ShellFolder::kLocalAppData},
    {FourCC("apps"), Special::kShell, ShellFolder::kProgramFiles},
    {FourCC("amnu"), Special::kShell, ShellFolder::kStartMenu},
    {FourCC("strt"), Special::kShell, ShellFolder::kStartup},
    {FourCC("font"), Special::kShell, ShellFolder::kFonts},
    {FourCC("favs"), Special::kShell, ShellFolder::kFavorites},
    {FourCC("rdoc"), Special::kShell, ShellFolder::kRecent},
    {FourCC("pdoc"), Special::kShell, ShellFolder::kPictures},
    {FourCC("\xB5" "doc"), Special::kShell, ShellFolder::kMusic},  // MacRoman micro sign
    {FourCC("mdoc"), Special::kShell, ShellFolder::kVideos},
    {FourCC("macs"), Special::kShell, ShellFolder::kWindows},
    {FourCC("extn"), Special::kShell, ShellFolder::kSystem},
    {FourCC("root"), Special::kSystemRoot, {}},
    {FourCC("curd"), Special::kShell, ShellFolder::kCurrent},
};

FolderItemImp *SpecialFolderImp(const SpecialFolder &f) {
    std::u16string path;
    switch (f.kind) {
    // The recycle bin has no path of its own and gets a dedicated implementation.
    case Special::kRecycleBin: return new RecycleBinImp();
    case Special::kTemporary: path = platform::TemporaryFolder(); break;
    case Special::kShell: path = platform::ShellFolderPath(f.shell); break;
    // The drive prefix of the Windows folder: C:\Windows gives C:, and an empty Windows path gives
    // an empty prefix.
    case Special::kSystemRoot: path = platform::ShellFolderPath(ShellFolder::kWindows).substr(0, 2); break;
    }
    // A platform call that yields no path leaves the result null, so folderFindFolder answers nil.
    return path.empty() ? nullptr : WindowsFileImp::FromPath(std::move(path));
}

// The target of a shortcut in place of the shortcut itself; the item as it
// is when it is none or cannot be resolved.
FolderItemImp *Resolved(FolderItemImp *imp) {
    // Takes ownership of imp: when a target comes back, imp is deleted, and the caller must not
    // use it afterwards.
    if (!imp) return nullptr;
    FolderItemImp *target = imp->ResolveAlias();
    if (!target) return imp;
    delete imp;
    return target;
}

}  // namespace

// Builds the class from the static tables; NewFolderItem calls this before its first object if the
// class does not exist yet.
ObjectDefinition *FolderItemDescriptor() { return BuildIntrinsicDescriptor(gFolderItemDescriptor); }

VexaObject *NewFolderItem(FolderItemImp *imp) {
    // Takes ownership of imp: a null imp gives nil, and a failed object creation deletes imp so it
    // does not outlive the call.
    if (!imp) return nullptr;
    if (!gFolderItemClass) FolderItemDescriptor();
    VexaObject *o = RuntimeNewObject(gFolderItemClass);
    if (!o) {
        delete imp;
        return nullptr;
    }
    AsFolderItem(o)->imp = imp;
    return o;
}

}  // namespace vexa

using namespace vexa;

// Registers the class built by FolderItemDescriptor with the runtime.
void RegisterFolderItemClass() { RegisterIntrinsicClass(FolderItemDescriptor()); }

// Hands back the raw implementation pointer without the assertion that ImpOf makes; null for a nil
// item.
void *FolderItemGetImp(VexaObject *item) { return item ? AsFolderItem(item)->imp : nullptr; }

// --- life cycle -----------------------------------------------------------------

static void TakeOver(VexaObject *item, FolderItemImp *imp) {
    // Deletes the old implementation before storing the new one. A constructor run on an item that
    // already has an implementation therefore drops the former one, and a null imp leaves the item
    // with none.
    FolderItemObject *f = AsFolderItem(item);
    delete f->imp;
    f->imp = imp;
}

void FolderItemPathCtorNoParams(VexaObject *item) {
    if (!item) return RaiseNamedException("NilObjectException");
    // With no path given, the implementation is built from an empty path.
    TakeOver(item, WindowsFileImp::FromPath(std::u16string()));
}

void FolderItemPathCtor(VexaObject *item, VexaString *path, int32_t pathMode) {
    if (!item) return RaiseNamedException("NilObjectException");
    // In native mode a saved reference is accepted here as well as a plain path.
    FolderItemImp *imp = ImpFromPath(path, pathMode);
    if (!imp) {
        // A refused shell path has raised already.
        if (pathMode != kShellPath) RaiseInvalidPath();
        return;
    }
    TakeOver(item, imp);
}

void FolderItemCopyCtor(VexaObject *item, VexaObject *source) {
    // Both objects are checked for nil before the source is checked for an implementation.
    if (!item || !source) return RaiseNamedException("NilObjectException");
    IMP_OR(source, );
    // Clone gives the new item its own implementation, so the two items never share one that
    // either could delete.
    TakeOver(item, imp->Clone());
}

void FolderItemDestructor(VexaObject *item) {
    // Deletes the implementation and leaves imp null; any later IMP_OR entry point on this object
    // reaches ImpOf's assertion.
    if (item) TakeOver(item, nullptr);
}

VexaObject *RuntimeGetFolderItem(VexaString *path, int32_t pathMode) {
    // Follows a shortcut to its target, whereas RuntimeGetTrueFolderItem below keeps the shortcut
    // itself.
    return NewFolderItem(Resolved(ImpFromPath(path, pathMode)));
}

VexaObject *RuntimeGetTrueFolderItem(VexaString *path, int32_t pathMode) {
    return NewFolderItem(ImpFromPath(path, pathMode));
}

// --- paths ------------------------------------------------------------------------

VexaString *fileAbsolutePathGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    // Text gives null for an empty path, and the other string getters behave the same way.
    return Text(imp->AbsolutePath());
}
VexaString *FileShellPathGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    return Text(imp->ShellPath());
}
VexaString *FileURLGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    return Text(imp->URLPath());
}
VexaString *fileNameGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    return Text(imp->Name());
}
void fileNameSetter(VexaObject *item, uint32_t, VexaString *name) {
    IMP_OR(item, );
    imp->SetName(Wide(name));
}
// The name as the file system has it; extensions are not hidden.
VexaString *FileDisplayNameGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    return Text(imp->Name());
}
int32_t FileExtensionVisibleGetter(VexaObject *item) {
    IMP_OR(item, 0);
    // Reads the platform's setting, which is the same for every item; the item is only checked.
    return platform::ExtensionsVisible();
}
// Explorer's setting belongs to the user, not to one program: left alone.
void FileExtensionVisibleSetter(VexaObject *item, uint32_t, int32_t) {
    IMP_OR(item, );
}

// --- state -------------------------------------------------------------------------

int32_t FolderItemExists(VexaObject *item) {
    IMP_OR(item, 0);
    return imp->Exists();
}
int32_t FolderItemDirectory(VexaObject *item) {
    IMP_OR(item, 0);
    return imp->IsDirectory();
}
int32_t FolderItemAlias(VexaObject *item) {
    IMP_OR(item, 0);
    return imp->IsAlias();
}
int32_t FolderItemIsReadable(VexaObject *item) {
    IMP_OR(item, 0);
    return imp->IsReadable();
}
int32_t FolderItemIsWriteable(VexaObject *item) {
    IMP_OR(item, 0);
    return imp->IsWriteable();
}
int32_t FolderItemVisibleGetter(VexaObject *item) {
    IMP_OR(item, 0);
    return imp->Visible();
}
void FolderItemVisibleSetter(VexaObject *item, uint32_t, int32_t visible) {
    IMP_OR(item, );
    imp->SetVisible(visible != 0);
}
int32_t FolderItemLockedGetter(VexaObject *item) {
    IMP_OR(item, 0);
    return imp->Locked();
}
void FolderItemLockedSetter(VexaObject *item, uint32_t, int32_t locked) {
    IMP_OR(item, );
    imp->SetLocked(locked != 0);
}
uint64_t fileSizeGetter(VexaObject *item) {
    IMP_OR(item, 0);
    return imp->Length();
}
int32_t FolderItemResourceForkLength(VexaObject *item) {
    IMP_OR(item, 0);
    // No resource fork is read: this returns 0 for every item that has an implementation. The Mac
    // type, creator, volume and directory members below likewise answer nil or 0, and their
    // setters only check the item.
    return 0;
}
int32_t FolderItemGetLastError(VexaObject *item) {
    IMP_OR(item, 0);
    // Holds whatever the implementation last stored, or whatever a program or SetItemDate wrote
    // into it.
    return imp->lastError;
}
void FolderItemSetLastError(VexaObject *item, uint32_t, int32_t code) {
    IMP_OR(item, );
    // Stored without any check, so any code a program sets reads back unchanged.
    imp->lastError = code;
}
VexaString *FolderItemMacTypeGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    return nullptr;
}
void FolderItemMacTypeSetter(VexaObject *item, uint32_t, VexaString *) {
    IMP_OR(item, );
}
VexaString *FolderItemMacCreatorGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    return nullptr;
}
void FolderItemMacCreatorSetter(VexaObject *item, uint32_t, VexaString *) {
    IMP_OR(item, );
}
int32_t FolderItemMacVRefNum(VexaObject *item) {
    IMP_OR(item, 0);
    return 0;
}
int32_t FolderItemMacDirID(VexaObject *item) {
    IMP_OR(item, 0);
    return 0;
}

// --- navigation --------------------------------------------------------------------

VexaObject *folderParentGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    // A null parent becomes nil through NewFolderItem.
    return NewFolderItem(imp->Parent());
}
int32_t fileCountGetter(VexaObject *item) {
    IMP_OR(item, 0);
    return imp->Count();
}
VexaObject *FolderItemTrueItem(VexaObject *item, int32_t index) {
    IMP_OR(item, nullptr);
    // Indexes start at 1, so 0 or a negative index raises OutOfBoundsException. The upper bound is
    // left to imp->Item, whose null result becomes nil.
    if (index < 1) {
        RaiseNamedException("OutOfBoundsException");
        return nullptr;
    }
    return NewFolderItem(imp->Item(index));
}
VexaObject *FolderItemItem(VexaObject *item, int32_t index) {
    IMP_OR(item, nullptr);
    if (index < 1) {
        RaiseNamedException("OutOfBoundsException");
        return nullptr;
    }
    // Works like TrueItem, except that a shortcut at the index is replaced by its target.
    return NewFolderItem(Resolved(imp->Item(index)));
}
VexaObject *FolderTrueChild(VexaObject *item, VexaString *name) {
    IMP_OR(item, nullptr);
    // Returns the named child whether or not it is a shortcut; FolderChild below resolves a
    // shortcut to its target.
    return NewFolderItem(imp->Child(Wide(name)));
}
VexaObject *FolderChild(VexaObject *item, VexaString *name) {
    IMP_OR(item, nullptr);
    return NewFolderItem(Resolved(imp->Child(Wide(name))));
}

VexaObject *folderFindFolder(uint32_t code) {
    // A linear search for the packed code, e.g. FourCC("docs"). The first matching row wins, and
    // an unknown code returns nil without raising.
    for (const SpecialFolder &f : kSpecialFolders)
        if (f.code == code) return NewFolderItem(SpecialFolderImp(f));
    return nullptr;
}

// --- actions -----------------------------------------------------------------------

void FolderItemDelete(VexaObject *item) {
    IMP_OR(item, );
    imp->Delete();
}
void FolderItemCreateAsFolder(VexaObject *item) {
    IMP_OR(item, );
    imp->CreateAsFolder();
}

// The destination's implementation; null for nil, which the copy reports
// as a missing destination.
static FolderItemImp *DestinationOf(VexaObject *destination) {
    // A nil destination passes null on without raising, while a destination object with no
    // implementation still goes through ImpOf's checks.
    return destination ? ImpOf(destination, __LINE__) : nullptr;
}

void FolderItemCopyFileTo(VexaObject *item, VexaObject *destination) {
    IMP_OR(item, );
    imp->CopyTo(DestinationOf(destination));
}
void FolderItemMoveFileTo(VexaObject *item, VexaObject *destination) {
    IMP_OR(item, );
    imp->MoveTo(DestinationOf(destination));
}
void FolderItemLaunch(VexaObject *item, int32_t activate) {
    IMP_OR(item, );
    imp->Launch(nullptr, activate != 0);
}
void FolderItemLaunchWithParameters(VexaObject *item, VexaString *parameters, int32_t activate) {
    IMP_OR(item, );
    std::u16string p = Wide(parameters);
    // An empty parameter text is passed as null, just as the one-argument Launch passes it.
    imp->Launch(p.empty() ? nullptr : &p, activate != 0);
}
void FolderItemMakeFileExecutable(VexaObject *item) {
    IMP_OR(item, );
    imp->MakeExecutable();
}

// --- dates, type and access -----------------------------------------------------------

// A new Date for UTC file-time ticks, shown in local time; nil when the
// time cannot be shown.
static VexaObject *DateFromTicks(uint64_t utc) {
    uint64_t local;
    // Converts to local ticks first; a failed conversion gives nil without looking up Date.
    if (!platform::UtcToLocalTicks(utc, &local)) return nullptr;
    StringRef name(StringFromCString("Date"));
    // The Date class is looked up by name on each call; when it is not found, the result is nil.
    ClassDefinition *dateClass = RuntimeLookupClass(name.get());
    VexaObject *date = dateClass ? RuntimeNewObject(dateClass) : nullptr;
    // Seconds since the 1904 origin are the local ticks minus kTicksAt1904, divided by
    // kTicksPerSecond. For example, local = kTicksAt1904 + 3 * kTicksPerSecond sets TotalSeconds
    // to 3.
    if (date) dateTotalSecondsSetter(date, 0, (double(local) - double(kTicksAt1904)) / kTicksPerSecond);
    return date;
}

// UTC file-time ticks of a Date; false for a date before 1601.
static bool TicksFromDate(VexaObject *date, uint64_t *utc) {
    // The inverse of DateFromTicks: TotalSeconds 3 gives kTicksAt1904 + 3 * kTicksPerSecond local
    // ticks.
    double local = double(kTicksAt1904) + dateTotalSecondsGetter(date, 0) * kTicksPerSecond;
    // Written as a negated range test, so a NaN, which fails both comparisons, is refused as well.
    // The upper bound 9.2e18 lies just under 2^63.
    if (!(local >= 0 && local < 9.2e18)) return false;
    return platform::LocalToUtcTicks(uint64_t(local), utc);
}

static VexaObject *ItemDate(VexaObject *item, bool creation) {
    IMP_OR(item, nullptr);
    uint64_t created = 0, modified = 0;
    // When the times cannot be read, the requested date reads as nil.
    if (!imp->Times(&created, &modified)) return nullptr;
    return DateFromTicks(creation ? created : modified);
}

// A nil Date changes nothing.
static void SetItemDate(VexaObject *item, bool creation, VexaObject *date) {
    IMP_OR(item, );
    // lastError is cleared first, so a nil Date, which returns on the next line, leaves it at 0.
    imp->lastError = 0;
    if (!date) return;
    uint64_t ticks;
    if (!TicksFromDate(date, &ticks)) {
        imp->lastError = MapFileError(87);  // not a time the file system can keep
        return;
    }
    // Only the chosen time is passed; the other is passed as null.
    imp->SetTimes(creation ? &ticks : nullptr, creation ? nullptr : &ticks);
}

VexaObject *folderGetCreation(VexaObject *item) { return ItemDate(item, true); }
void folderSetCreation(VexaObject *item, uint32_t, VexaObject *date) { SetItemDate(item, true, date); }
VexaObject *folderGetModified(VexaObject *item) { return ItemDate(item, false); }
void folderSetModified(VexaObject *item, uint32_t, VexaObject *date) { SetItemDate(item, false, date); }

VexaString *FolderItemTypeGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    return Text(imp->Type());
}
VexaString *FolderItemOwnerGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    // Account(false) is the owner and Account(true) the group, and the setters pass the same flag.
    return Text(imp->Account(false));
}
void FolderItemOwnerSetter(VexaObject *item, uint32_t, VexaString *owner) {
    IMP_OR(item, );
    imp->SetAccount(false, Wide(owner));
}
VexaString *FolderItemGroupGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    return Text(imp->Account(true));
}
void FolderItemGroupSetter(VexaObject *item, uint32_t, VexaString *group) {
    IMP_OR(item, );
    imp->SetAccount(true, Wide(group));
}
int32_t FolderItemPermissionsGetter(VexaObject *item) {
    IMP_OR(item, 0);
    return imp->Permissions();
}
void FolderItemPermissionsSetter(VexaObject *item, uint32_t, int32_t permissions) {
    IMP_OR(item, );
    imp->SetPermissions(permissions);
}

// --- saved references and Explorer ---------------------------------------------------------

// Mode: 0 both parts, 1 the relative part, 2 the absolute part.
static constexpr int32_t kSaveRelative = 1, kSaveAbsolute = 2;

VexaString *FolderItemGetSaveInfo(VexaObject *item, VexaObject *relativeTo, int32_t mode) {
    IMP_OR(item, nullptr);
    SavedReference ref;
    // A nil RelativeTo means there is no base, so no relative part is made; a RelativeTo with no
    // implementation goes through ImpOf's checks.
    FolderItemImp *base = relativeTo ? ImpOf(relativeTo, __LINE__) : nullptr;
    // Mode 2 skips the relative part; RelativePath reports whether a way from the base to the item
    // was found.
    if (base && mode != kSaveAbsolute) ref.hasRelative = RelativePath(base->Path(), imp->Path(), &ref.relative);
    // Without a way from the base, the absolute path is kept even when only
    // the relative one was asked for: the reference still names the item.
    ref.hasAbsolute = mode != kSaveRelative || !ref.hasRelative;
    if (ref.hasAbsolute) ref.absolute = imp->Path();
    std::string bytes = EncodeSavedReference(ref);
    return StringCreate(bytes.data(), uint32_t(bytes.size()));
}

VexaObject *FolderItemGetRelative(VexaObject *item, VexaString *saveInfo) {
    IMP_OR(item, nullptr);
    // The relative part is taken from this item's own path, and text that is no saved reference
    // gives nil.
    return NewFolderItem(ImpFromSavedReference(saveInfo, imp->Path()));
}

void FolderItemReveal(VexaObject *item) {
    IMP_OR(item, );
    imp->Reveal();
}

// --- files as streams ------------------------------------------------------------

VexaObject *FolderItemOpenAsBinaryFile(VexaObject *item, int32_t readWrite) {
    IMP_OR(item, nullptr);
    // The flag goes to OpenDataFile as given; OpenAsTextFile passes false.
    return NewBinaryStream(imp->OpenDataFile(readWrite != 0));
}
// The file type names nothing on Windows.
VexaObject *FolderItemCreateBinaryFile(VexaObject *item, VexaString *) {
    IMP_OR(item, nullptr);
    return NewBinaryStream(imp->CreateDataFile());
}
VexaObject *FolderItemOpenAsTextFile(VexaObject *item) {
    IMP_OR(item, nullptr);
    return NewTextInputStream(imp->OpenDataFile(false));
}
VexaObject *FolderItemCreateTextFile(VexaObject *item) {
    IMP_OR(item, nullptr);
    return NewTextOutputStream(imp->CreateDataFile());
}
VexaObject *FolderItemAppendToTextFile(VexaObject *item) {
    IMP_OR(item, nullptr);
    StreamStorage *file = imp->OpenDataFile(true);
    // An existing file that cannot be opened gives nil; only a missing file is created, so an
    // existing file is not created afresh.
    if (!file && !imp->Exists()) file = imp->CreateDataFile();
    if (!file) return nullptr;
    // Moves to the end, so the text stream's writes follow what the file already holds.
    file->SetPosition(file->GetLength());
    return NewTextOutputStream(file);
}

// --- virtual volumes -----------------------------------------------------------------

VexaObject *FolderItemCreateVirtualVolume(VexaObject *item) {
    IMP_OR(item, nullptr);
    // Returns the new volume's root folder as an item, or nil when CreateVirtualVolume, or
    // OpenVirtualVolume below, gives null.
    return NewFolderItem(CreateVirtualVolume(imp));
}
VexaObject *FolderItemOpenAsVirtualVolume(VexaObject *item) {
    IMP_OR(item, nullptr);
    return NewFolderItem(OpenVirtualVolume(imp));
}
// The root of the volume the item lies in; nil outside volumes.
VexaObject *folderVirtVolGetter(VexaObject *item) {
    IMP_OR(item, nullptr);
    // Only implementations that are a VirtualItemImp lie in a volume; for those, the result is a
    // fresh item for the volume's root.
    auto *inVolume = dynamic_cast<VirtualItemImp *>(imp);
    return inVolume ? NewFolderItem(VirtualItemImp::Root(inVolume->volume())) : nullptr;
}
