/* FolderItem in a compiled program, beyond paths and file actions: dates
 * as Date objects both ways, special folders, a shortcut made through the
 * shell and resolved, saved references that follow a renamed folder,
 * permissions, and an item moved into the recycle bin.  It works in a
 * scratch folder under the current folder (the test's own folder); only
 * names and codes are printed. */
#include "vexa.h"

#include "taken_text.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);
void *fopen(const char *path, const char *mode);
VEXA_LIBRARY("msvcrt.dll", fopen);
int fputs(const char *text, void *file);
VEXA_LIBRARY("msvcrt.dll", fputs);
int fclose(void *file);
VEXA_LIBRARY("msvcrt.dll", fclose);

/* The shell link object, through its COM interfaces. */
typedef struct Guid {
    uint32_t a;
    uint16_t b, c;
    uint8_t d[8];
} Guid;
/* A COM interface pointer points at a block whose first word is the method table; the calls below
   index that table and pass the object itself as the first argument. */
typedef struct ComObject {
    void **vtable;
} ComObject;
long __attribute__((stdcall)) CoInitialize(void *reserved);
VEXA_LIBRARY("ole32.dll", CoInitialize);
long __attribute__((stdcall)) CoCreateInstance(const Guid *clsid, void *outer, uint32_t context, const Guid *iid,
                                               void **object);
VEXA_LIBRARY("ole32.dll", CoCreateInstance);
typedef long(__attribute__((stdcall)) * QueryInterfaceFn)(ComObject *self, const Guid *iid, void **object);
typedef uint32_t(__attribute__((stdcall)) * ReleaseFn)(ComObject *self);
typedef long(__attribute__((stdcall)) * SetPathFn)(ComObject *self, const char *path);
typedef long(__attribute__((stdcall)) * SaveFn)(ComObject *self, const uint16_t *path, int remember);
/* Slot indices in the method tables. Every interface begins with the three IUnknown methods, so
   QueryInterface is 0 and Release is 2, and each interface's own methods follow them. */
enum { kQueryInterface = 0, kRelease = 2, kShellLinkSetPath = 20, kPersistFileSave = 6 };

/* Item names used under the current folder: scratch is created there, moved is the name scratch is
   given later, and the rest are children of scratch. */
VEXA_STRING(scratchName, "scratch");
VEXA_STRING(movedName, "moved");
VEXA_STRING(datedName, "dated.txt");
VEXA_STRING(programName, "tool.exe");
VEXA_STRING(linkName, "link.lnk");
VEXA_STRING(binnedName, "binned.txt");
VEXA_STRING(subName, "sub");
VEXA_STRING(dateName, "Date");
VEXA_STRING(binPath, "::{645FF040-5081-101B-9F08-08002B30309D}");

/* Maps a null string to empty text so printf never receives a null for %s. */
static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* Creates or truncates the item's file in binary mode and writes the text; if fopen fails, nothing
   is written and no error is reported. */
static void WriteFile(VexaObject *item, const char *text) {
    void *f = fopen(Taken(fileAbsolutePathGetter(item)), "wb");
    if (f) {
        fputs(text, f);
        fclose(f);
    }
}

/* Builds an object of the runtime's Date class and sets its six fields by index, year at 0 through
   second at 5, in the order the arguments come. */
static VexaObject *NewDate(int y, int mo, int d, int h, int mi, int s) {
    VexaObject *date = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(dateName)));
    dateFieldSetter(date, 0, y);
    dateFieldSetter(date, 1, mo);
    dateFieldSetter(date, 2, d);
    dateFieldSetter(date, 3, h);
    dateFieldSetter(date, 4, mi);
    dateFieldSetter(date, 5, s);
    return date;
}

/* Packs four characters into one number, with the first character in the highest byte; each goes
   through uint8_t so bytes above 0x7F are not sign-extended. For example, "abcd" gives 0x61626364. */
static uint32_t Code(const char *c) {
    return (uint32_t)(uint8_t)c[0] << 24 | (uint32_t)(uint8_t)c[1] << 16 | (uint32_t)(uint8_t)c[2] << 8 |
           (uint32_t)(uint8_t)c[3];
}

/* Looks a folder up by its four-character code and prints whether it was found; Exists and
   Directory are asked only of a found item and print 0 otherwise. */
static void ShowSpecial(const char *code) {
    VexaObject *f = folderFindFolder(Code(code));
    printf("%s: found=%d exists=%d directory=%d\n", code, f != 0, f ? FolderItemExists(f) : 0,
           f ? FolderItemDirectory(f) : 0);
    RuntimeUnlockObject(f);
}

/* Fills a GUID from its first two fields: the third is zero, and the eight trailing bytes are zero
   except the first, 0xC0, and the last, 0x46. */
static void SetGuid(Guid *g, uint32_t a, uint16_t b) {
    int i;
    g->a = a;
    g->b = b;
    g->c = 0;
    for (i = 0; i < 8; i++) g->d[i] = 0;
    g->d[0] = 0xC0;
    g->d[7] = 0x46;
}

/* A shell link at `link` to `target`; 1 when it was saved. */
static int MakeShortcut(VexaObject *link, VexaObject *target) {
    Guid shellLinkClass, shellLinkA, persistFile;
    ComObject *shellLink = 0, *file = 0;
    /* Save takes a UTF-16 path, so the link path is widened into this buffer, which holds at most
       519 units plus the terminator. */
    uint16_t wide[520];
    const char *path;
    int i, ok = 0;
    SetGuid(&shellLinkClass, 0x00021401, 0);
    SetGuid(&shellLinkA, 0x000214EE, 0);
    SetGuid(&persistFile, 0x0000010B, 0);
    /* COM must be initialised on this thread before CoCreateInstance; the result is ignored, so a
       thread that is already initialised carries on. */
    CoInitialize(0);
    /* On failure no object exists, so it returns 0 without calling Release. */
    if (CoCreateInstance(&shellLinkClass, 0, 1, &shellLinkA, (void **)&shellLink) != 0) return 0;
    path = Taken(fileAbsolutePathGetter(target));
    /* The && keeps QueryInterface from running when SetPath failed, and the second interface is
       released only inside this branch, where it was obtained. */
    if (((SetPathFn)shellLink->vtable[kShellLinkSetPath])(shellLink, path) == 0 &&
        ((QueryInterfaceFn)shellLink->vtable[kQueryInterface])(shellLink, &persistFile, (void **)&file) == 0) {
        path = Taken(fileAbsolutePathGetter(link));
        /* Each byte becomes one 16-bit unit of the same value. The copy stops at the end of the
           text or at 519 units, so a 600-byte path keeps its first 519 bytes and wide[519] takes
           the terminator. */
        for (i = 0; path[i] && i < 519; i++) wide[i] = (uint8_t)path[i];
        wide[i] = 0;
        /* ok is 1 only when Save returns zero; the remember argument of 1 is passed along with the
           wide path. */
        ok = ((SaveFn)file->vtable[kPersistFileSave])(file, wide, 1) == 0;
        ((ReleaseFn)file->vtable[kRelease])(file);
    }
    ((ReleaseFn)shellLink->vtable[kRelease])(shellLink);
    return ok;
}

/* Prints the label, then each byte of the string as two hex digits, skipping the leading byte; a
   null string prints the label alone. */
static void ShowBytes(const char *label, VexaString *s) {
    uint32_t i;
    printf("%s:", label);
    for (i = 0; s && i < s->length; i++) printf(" %02X", s->text[i + 1]); /* text[0] is a length byte */
    printf("\n");
}

/* Every later item is a child of scratch, so scratch is created first. The save info is taken
   before scratch is renamed, so FolderItemGetRelative and RuntimeGetFolderItem look up dated.txt
   after its parent has a new name. Locked is set back to 0 on dated before the shortcut is made to
   it. */
VEXA_MAIN {
    VexaObject *current, *scratch, *dated, *program, *sub, *link, *resolved, *asLink, *bin, *binned, *found, *parent;
    VexaObject *date, *back, *created;
    VexaString *info, *relativeInfo;

    RuntimeInitExternalClasses();
    current = folderFindFolder(Code("curd"));
    scratch = FolderChild(current, VEXA_STR(scratchName));
    FolderItemCreateAsFolder(scratch);
    printf("scratch: %d exists=%d\n", FolderItemGetLastError(scratch), FolderItemExists(scratch));

    /* Dates. */
    dated = FolderChild(scratch, VEXA_STR(datedName));
    WriteFile(dated, "dated");
    date = NewDate(2003, 4, 5, 6, 7, 8);
    folderSetModified(dated, 0, date);
    back = folderGetModified(dated);
    printf("modified: %s error=%d class=%s\n", Taken(dateSQLDateTimeGetter(back, 0)), FolderItemGetLastError(dated),
           Text(RuntimeClassOf(back)->name));
    created = folderGetCreation(dated);
    printf("created is a date: %d\n", created != 0 && DateCompare(created, back) >= 0);
    RuntimeUnlockObject(created);
    RuntimeUnlockObject(back);
    RuntimeUnlockObject(date);

    /* Special folders. */
    ShowSpecial("desk");
    ShowSpecial("temp");
    ShowSpecial("docs");
    ShowSpecial("pref");
    ShowSpecial("macs");
    ShowSpecial("extn");
    ShowSpecial("root");
    ShowSpecial("curd");
    ShowSpecial("zzzz");

    /* Permissions and type. */
    program = FolderChild(scratch, VEXA_STR(programName));
    WriteFile(program, "MZ");
    sub = FolderChild(scratch, VEXA_STR(subName));
    FolderItemCreateAsFolder(sub);
    printf("permissions: file %o program %o folder %o\n", FolderItemPermissionsGetter(dated),
           FolderItemPermissionsGetter(program), FolderItemPermissionsGetter(sub));
    FolderItemPermissionsSetter(dated, 0, 0444);
    printf("after 444: locked=%d writeable=%d permissions %o\n", FolderItemLockedGetter(dated),
           FolderItemIsWriteable(dated), FolderItemPermissionsGetter(dated));
    FolderItemLockedSetter(dated, 0, 0);

    /* A shortcut. */
    link = FolderChild(scratch, VEXA_STR(linkName));
    printf("shortcut made: %d\n", MakeShortcut(link, dated));
    resolved = FolderChild(scratch, VEXA_STR(linkName));
    asLink = FolderTrueChild(scratch, VEXA_STR(linkName));
    printf("Child: %s alias=%d; TrueChild: %s alias=%d\n", Taken(fileNameGetter(resolved)),
           FolderItemAlias(resolved), Taken(fileNameGetter(asLink)), FolderItemAlias(asLink));
    RuntimeUnlockObject(resolved);

    /* Saved references: relative to the scratch folder, which is then renamed. */
    info = FolderItemGetSaveInfo(dated, scratch, 0);
    relativeInfo = FolderItemGetSaveInfo(dated, scratch, 1);
    ShowBytes("relative info", relativeInfo);
    fileNameSetter(scratch, 0, VEXA_STR(movedName));
    printf("renamed scratch: %d\n", FolderItemGetLastError(scratch));
    found = FolderItemGetRelative(scratch, info);
    parent = folderParentGetter(found);
    printf("found again: %s exists=%d in %s\n", Taken(fileNameGetter(found)), FolderItemExists(found),
           Taken(fileNameGetter(parent)));
    RuntimeUnlockObject(parent);
    RuntimeUnlockObject(found);
    found = RuntimeGetFolderItem(info, 0);
    printf("from the current folder: %s exists=%d\n", Taken(fileNameGetter(found)), FolderItemExists(found));
    RuntimeUnlockObject(found);
    RuntimeUnlockString(info);
    RuntimeUnlockString(relativeInfo);

    /* The recycle bin. */
    bin = folderFindFolder(Code("trsh"));
    printf("bin: exists=%d directory=%d count=%d path=%s\n", FolderItemExists(bin), FolderItemDirectory(bin),
           fileCountGetter(bin), Taken(fileAbsolutePathGetter(bin)));
    found = RuntimeGetFolderItem(VEXA_STR(binPath), 0);
    printf("bin by path: count=%d directory=%d\n", fileCountGetter(found), FolderItemDirectory(found));
    RuntimeUnlockObject(found);
    binned = FolderChild(scratch, VEXA_STR(binnedName));
    WriteFile(binned, "gone");
    FolderItemMoveFileTo(binned, bin);
    printf("moved to the bin: %d exists=%d\n", FolderItemGetLastError(binned), FolderItemExists(binned));
    FolderItemDelete(bin);
    printf("delete the bin: %d\n", FolderItemGetLastError(bin));

    RuntimeUnlockObject(binned);
    RuntimeUnlockObject(bin);
    RuntimeUnlockObject(asLink);
    RuntimeUnlockObject(link);
    RuntimeUnlockObject(sub);
    RuntimeUnlockObject(program);
    RuntimeUnlockObject(dated);
    RuntimeUnlockObject(scratch);
    RuntimeUnlockObject(current);
}
