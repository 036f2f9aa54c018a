/* vexa_folderitem.h - the FolderItem class.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 *
 * Operations that can fail return normally (false, nil, 0) and leave the
 * reason in LastErrorCode: 100 missing destination, 101 not found, 102
 * access denied, 103 out of memory or disk space, 104 in use, 105 invalid
 * name; any other Win32 error code as it is.  An item without an
 * implementation reports a failed assertion from every accessor. */
#ifndef VEXA_SDK_FOLDERITEM_H
#define VEXA_SDK_FOLDERITEM_H

/* Life cycle.  pathMode: 0 native path, 1 shell path, 2 file:// URL. */
void FolderItemPathCtorNoParams(VexaObject *item);  /* the current folder */
void FolderItemPathCtor(VexaObject *item, VexaString *path, int32_t pathMode);
void FolderItemCopyCtor(VexaObject *item, VexaObject *source);
void FolderItemDestructor(VexaObject *item);
VexaObject *RuntimeGetFolderItem(VexaString *path, int32_t pathMode);
VexaObject *RuntimeGetTrueFolderItem(VexaString *path, int32_t pathMode);

/* Paths. */
VexaString *fileAbsolutePathGetter(VexaObject *item);  /* folders end in "\" */
VexaString *FileShellPathGetter(VexaObject *item);
VexaString *FileURLGetter(VexaObject *item);
VexaString *fileNameGetter(VexaObject *item);
void fileNameSetter(VexaObject *item, uint32_t unused, VexaString *name);  /* renames */
VexaString *FileDisplayNameGetter(VexaObject *item);
int32_t FileExtensionVisibleGetter(VexaObject *item);
void FileExtensionVisibleSetter(VexaObject *item, uint32_t unused, int32_t visible);

/* State; every query asks the file system. */
int32_t FolderItemExists(VexaObject *item);
int32_t FolderItemDirectory(VexaObject *item);
int32_t FolderItemAlias(VexaObject *item);
int32_t FolderItemIsReadable(VexaObject *item);
int32_t FolderItemIsWriteable(VexaObject *item);
int32_t FolderItemVisibleGetter(VexaObject *item);
void FolderItemVisibleSetter(VexaObject *item, uint32_t unused, int32_t visible);
int32_t FolderItemLockedGetter(VexaObject *item);
void FolderItemLockedSetter(VexaObject *item, uint32_t unused, int32_t locked);
uint64_t fileSizeGetter(VexaObject *item);
int32_t FolderItemResourceForkLength(VexaObject *item);  /* always 0 here */
int32_t FolderItemGetLastError(VexaObject *item);
void FolderItemSetLastError(VexaObject *item, uint32_t unused, int32_t code);
/* Without meaning on Windows: read empty or 0, writes are ignored. */
VexaString *FolderItemMacTypeGetter(VexaObject *item);
void FolderItemMacTypeSetter(VexaObject *item, uint32_t unused, VexaString *value);
VexaString *FolderItemMacCreatorGetter(VexaObject *item);
void FolderItemMacCreatorSetter(VexaObject *item, uint32_t unused, VexaString *value);
int32_t FolderItemMacVRefNum(VexaObject *item);
int32_t FolderItemMacDirID(VexaObject *item);

/* Navigation.  Item counts from 1 (below 1 raises OutOfBoundsException). */
VexaObject *folderParentGetter(VexaObject *item);
int32_t fileCountGetter(VexaObject *item);
VexaObject *FolderItemItem(VexaObject *item, int32_t index);
VexaObject *FolderItemTrueItem(VexaObject *item, int32_t index);
VexaObject *FolderChild(VexaObject *item, VexaString *name);
VexaObject *FolderTrueChild(VexaObject *item, VexaString *name);
/* A special folder by its four-character code, packed first character
 * highest ('temp' = 0x74656D70); nil for codes not available. */
VexaObject *folderFindFolder(uint32_t code);

/* Actions. */
void FolderItemDelete(VexaObject *item);
void FolderItemCreateAsFolder(VexaObject *item);
void FolderItemCopyFileTo(VexaObject *item, VexaObject *destination);
void FolderItemMoveFileTo(VexaObject *item, VexaObject *destination);
void FolderItemLaunch(VexaObject *item, int32_t activate);
void FolderItemLaunchWithParameters(VexaObject *item, VexaString *parameters, int32_t activate);
void FolderItemMakeFileExecutable(VexaObject *item);  /* nothing to do on Windows */

#endif
