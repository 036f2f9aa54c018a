/* vexa_folderitem.h - the FolderItem class.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_FOLDERITEM_H
#define VEXA_SDK_FOLDERITEM_H

#endif
