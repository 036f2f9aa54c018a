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
/* GetFolderItem, FolderItemItem and FolderChild give a shortcut's (.lnk)
 * target in its place; the True forms give the shortcut itself. */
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
 * highest ('temp' = 0x74656D70); nil for codes not available:
 *   desk desktop              sdsk all users' desktop
 *   trsh, empt recycle bin    temp, vtmp temporary folder
 *   docs documents            pref, asup application data
 *   sdat all users' app data  cach local application data
 *   apps program files        amnu start menu       strt startup
 *   font fonts                favs favorites        rdoc recent items
 *   pdoc pictures             0xB5 'doc' music      mdoc videos
 *   macs Windows folder       extn system folder    root Windows' drive
 *   curd current folder
 * The recycle bin exists, lists nothing, and takes items moved into it
 * (FolderItemMoveFileTo); its path is the shell's name for it. */
VexaObject *folderFindFolder(uint32_t code);

/* Actions. */
void FolderItemDelete(VexaObject *item);
void FolderItemCreateAsFolder(VexaObject *item);
void FolderItemCopyFileTo(VexaObject *item, VexaObject *destination);
void FolderItemMoveFileTo(VexaObject *item, VexaObject *destination);
void FolderItemLaunch(VexaObject *item, int32_t activate);
void FolderItemLaunchWithParameters(VexaObject *item, VexaString *parameters, int32_t activate);
void FolderItemMakeFileExecutable(VexaObject *item);  /* only checks that the item exists */

/* Dates: new Date objects in local time (nil and LastErrorCode set when the
 * item is missing); setting a nil Date changes nothing. */
VexaObject *folderGetCreation(VexaObject *item);
void folderSetCreation(VexaObject *item, uint32_t unused, VexaObject *date);
VexaObject *folderGetModified(VexaObject *item);
void folderSetModified(VexaObject *item, uint32_t unused, VexaObject *date);
/* Type: the description registered for the extension ("" when none). */
VexaString *FolderItemTypeGetter(VexaObject *item);
/* Owner and Group: account names ("DOMAIN\name"); setting one needs the
 * right to, else LastErrorCode says why. */
VexaString *FolderItemOwnerGetter(VexaObject *item);
void FolderItemOwnerSetter(VexaObject *item, uint32_t unused, VexaString *account);
VexaString *FolderItemGroupGetter(VexaObject *item);
void FolderItemGroupSetter(VexaObject *item, uint32_t unused, VexaString *account);
/* Permissions: Unix-style bits (&o444 read, &o222 write unless locked,
 * &o111 for folders and programs); setting follows the owner's write bit
 * (&o200) into Locked. */
int32_t FolderItemPermissionsGetter(VexaObject *item);
void FolderItemPermissionsSetter(VexaObject *item, uint32_t unused, int32_t permissions);

/* Saved references.  GetSaveInfo mode: 0 both a path relative to
 * relativeTo and the absolute path, 1 the relative path (the absolute one
 * when the two are on different drives or relativeTo is nil), 2 the
 * absolute path.  The text: bytes 00 F1 D1 73, version 01, flags (1
 * relative, 2 absolute), then each part present, relative first, as a
 * 32-bit little-endian byte count and UTF-8 ("..\" to go up).
 * GetRelative(item, info) finds the relative part from item's path when
 * it exists, else the absolute part when it exists, else the first part
 * present; nil for text that is no saved reference.  RuntimeGetFolderItem
 * and the path constructor (mode 0) read one relative to the current
 * folder. */
VexaString *FolderItemGetSaveInfo(VexaObject *item, VexaObject *relativeTo, int32_t mode);
VexaObject *FolderItemGetRelative(VexaObject *item, VexaString *saveInfo);
/* Opens an Explorer window on the item's folder with the item selected. */
void FolderItemReveal(VexaObject *item);

/* Virtual volumes: a whole file system kept in one file.  Create makes
 * (or empties) the item's file as a new volume, Open opens the volume in
 * it; both give the volume's root folder, or nil with LastErrorCode set
 * (1392 for a file that holds no valid volume, 104 when creating over a
 * volume that is open).  Opening a file whose volume is open already
 * shares it.  Items inside answer as folders and files do, within the
 * volume: paths are the volume file's path, "\" and the names inside;
 * copies may leave or enter the volume, moves stay inside it (50
 * otherwise).  VirtualVolume is the root of the item's volume, nil outside
 * one.  The volume stays open while any of its items or streams lives. */
VexaObject *FolderItemCreateVirtualVolume(VexaObject *item);
VexaObject *FolderItemOpenAsVirtualVolume(VexaObject *item);
VexaObject *folderVirtVolGetter(VexaObject *item);

#endif
