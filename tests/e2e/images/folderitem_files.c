/* FolderItem in a compiled program: a scratch folder under the temporary
 * folder, files and folders made, listed, copied, renamed, moved and
 * deleted, the error codes of failures, and the exceptions raised for a
 * bad index and a relative shell path.  Only names are printed. */
#include "vexa.h"

#include "taken_text.h"

/* fopen, fputs and fclose let WriteFile put text into a file at a FolderItem's absolute path. */
int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);
void *fopen(const char *path, const char *mode);
VEXA_LIBRARY("msvcrt.dll", fopen);
int fputs(const char *text, void *file);
VEXA_LIBRARY("msvcrt.dll", fputs);
int fclose(void *file);
VEXA_LIBRARY("msvcrt.dll", fclose);

/* Everything is created inside this one folder under the temporary folder, and main deletes it at
   the end. */
VEXA_STRING(scratchName, "vexa_e2e_folderitem");
VEXA_STRING(docsName, "docs");
VEXA_STRING(noteName, "note.txt");
VEXA_STRING(memoName, "memo.txt");
VEXA_STRING(missingName, "missing");
/* relative has no drive or leading backslash; main passes it as a shell path and expects an
   exception. */
VEXA_STRING(relative, "relative\\path");
/* The space and the ampersand show how FileURLGetter writes such characters in the URL. */
VEXA_STRING(urlSample, "C:\\My Files\\a&b.txt");

static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* Nil when the parent is (a child of a missing folder is nil). */
static VexaObject *ChildOf(VexaObject *parent, VexaString *name) { return parent ? FolderChild(parent, name) : 0; }

/* Only the name and flags are printed, never a path, so the output does not depend on where the
   temporary folder lies. */
static void Show(const char *label, VexaObject *item) {
    printf("%s: name=%s exists=%d directory=%d length=%d error=%d\n", label, Taken(fileNameGetter(item)),
           FolderItemExists(item), FolderItemDirectory(item), (int)fileSizeGetter(item),
           FolderItemGetLastError(item));
}

/* "wb" writes the text without line-end translation and replaces any earlier contents; if the open
   fails, nothing is written. */
static void WriteFile(VexaObject *item, const char *text) {
    void *f = fopen(Taken(fileAbsolutePathGetter(item)), "wb");
    if (f) {
        fputs(text, f);
        fclose(f);
    }
}

/* Clears what an interrupted earlier run may have left (errors ignored). */
static void ClearLeftovers(VexaObject *root) {
    /* ChildOf passes nil along, so if docs is missing its children are nil too, and the delete
       loop skips them. */
    VexaObject *docs = ChildOf(root, VEXA_STR(docsName));
    VexaObject *a = ChildOf(docs, VEXA_STR(noteName));
    VexaObject *b = ChildOf(docs, VEXA_STR(memoName));
    VexaObject *c = ChildOf(root, VEXA_STR(noteName));
    VexaObject *d = ChildOf(root, VEXA_STR(memoName));
    /* Children come before the folders that hold them, and root comes last, the same order main's
       cleanup uses. */
    VexaObject *all[6] = {a, b, c, d, docs, root};
    int i;
    for (i = 0; i < 6; ++i)
        if (all[i]) FolderItemDelete(all[i]);
    /* Resetting root's last error keeps failures ignored here out of the first Show; root itself
       is not released because main keeps it. */
    FolderItemSetLastError(root, 0, 0);
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);
    RuntimeUnlockObject(c);
    RuntimeUnlockObject(d);
    RuntimeUnlockObject(docs);
}

static VexaObject *target;

static void ItemZero(void *arg) {
    (void)arg;
    /* Item is indexed from 1 in main's listing, so index 0 is expected to raise. */
    FolderItemItem(target, 0);
}
static void RelativeShellPath(void *arg) {
    (void)arg;
    RuntimeGetFolderItem(VEXA_STR(relative), 1);
}

/* Runs op under VexaTryCall and prints the handler flag and the exception class, or "(none)". */
static void Raising(const char *label, void (*op)(void *)) {
    VexaObject *e = 0;
    int caught = VexaTryCall(op, 0, &e);
    printf("%s: handler %d, %s\n", label, caught, e ? Text(RuntimeClassOf(e)->name) : "(none)");
    RuntimeUnlockObject(e);
}

/* note is copied into docs twice and then to nil to show the error code of each. It is then
   renamed memo.txt and moved into docs. Cleanup deletes memo and copy before docs, and docs before
   root, then prints each last error and shows root once more. */
VEXA_MAIN {
    VexaObject *temp, *root, *docs, *note, *memo, *copy, *missing, *parent, *first, *sample;
    int32_t i, count;

    RuntimeInitExternalClasses();
    temp = folderFindFolder(0x74656D70); /* 'temp' */
    root = ChildOf(temp, VEXA_STR(scratchName));
    ClearLeftovers(root);
    FolderItemCreateAsFolder(root);
    Show("scratch", root);
    printf("count: %d\n", fileCountGetter(root));

    docs = ChildOf(root, VEXA_STR(docsName));
    FolderItemCreateAsFolder(docs);
    note = ChildOf(root, VEXA_STR(noteName));
    WriteFile(note, "hello");
    Show("docs", docs);
    Show("note", note);
    count = fileCountGetter(root);
    printf("count: %d\n", count);
    for (i = 1; i <= count + 1; i++) {
        /* The loop reaches count + 1, one past the last item, to show what Item returns beyond the
           end. */
        first = FolderItemItem(root, i);
        printf("item %d: %s\n", i, first ? "found" : "nil");
        RuntimeUnlockObject(first);
    }
    target = root;
    Raising("Item(0)", ItemZero);
    Raising("shell path", RelativeShellPath);

    FolderItemCopyFileTo(note, docs);
    printf("copy into docs: %d\n", FolderItemGetLastError(note));
    FolderItemCopyFileTo(note, docs);
    printf("copy again: %d\n", FolderItemGetLastError(note));
    FolderItemCopyFileTo(note, 0);
    printf("copy to nil: %d\n", FolderItemGetLastError(note));
    copy = ChildOf(docs, VEXA_STR(noteName));
    Show("copy", copy);
    parent = folderParentGetter(copy);
    printf("parent of copy: %s\n", Taken(fileNameGetter(parent)));

    FolderItemDelete(docs);
    printf("delete docs while full: %d\n", FolderItemGetLastError(docs));

    missing = ChildOf(root, VEXA_STR(missingName));
    Show("missing", missing);
    FolderItemDelete(missing);
    printf("delete missing: %d\n", FolderItemGetLastError(missing));

    fileNameSetter(note, 0, VEXA_STR(memoName));
    Show("renamed", note);
    FolderItemMoveFileTo(note, docs);
    memo = ChildOf(docs, VEXA_STR(memoName));
    printf("moved: %d, in docs: %d\n", FolderItemGetLastError(note), FolderItemExists(memo));

    FolderItemDelete(memo);
    FolderItemDelete(copy);
    FolderItemDelete(docs);
    FolderItemDelete(root);
    printf("cleanup: %d %d %d %d\n", FolderItemGetLastError(memo), FolderItemGetLastError(copy),
           FolderItemGetLastError(docs), FolderItemGetLastError(root));
    Show("scratch", root);

    sample = RuntimeGetFolderItem(VEXA_STR(urlSample), 0);
    printf("url: %s\n", Taken(FileURLGetter(sample)));

    RuntimeUnlockObject(sample);
    RuntimeUnlockObject(memo);
    RuntimeUnlockObject(missing);
    RuntimeUnlockObject(parent);
    RuntimeUnlockObject(copy);
    RuntimeUnlockObject(note);
    RuntimeUnlockObject(docs);
    RuntimeUnlockObject(root);
    RuntimeUnlockObject(temp);

}
