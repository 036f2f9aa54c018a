/* vexa_registry.h - the RegistryItem class.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 *
 * A RegistryItem is one open registry key, named by a path whose first
 * segment is a root key ("HKEY_CURRENT_USER\\Software\\...", root name in
 * any letter case).  Value indexes and folder indexes start at 0.
 * A null object raises NilObjectException; a key that cannot be opened or
 * a value that cannot be written raises RegistryAccessErrorException; an
 * index past the end raises OutOfBoundsException.
 *
 * Value kinds (KeyType): 0 text (REG_SZ, REG_EXPAND_SZ), 1 REG_DWORD,
 * 2 REG_BINARY (read as a MemoryBlock), 3 REG_MULTI_SZ (one string, the
 * strings separated by zero characters), 5 REG_QWORD (read as UInt64),
 * -1 any other type (read as Nil).  A missing value reads as Nil.
 * Written: Integer, Boolean and Color as REG_DWORD, Int64 as REG_QWORD,
 * String, Double and Date as REG_SZ text, a MemoryBlock as REG_BINARY;
 * any other value is not written. */
#ifndef VEXA_SDK_REGISTRY_H
#define VEXA_SDK_REGISTRY_H

/* create (default 1): make a missing key; 0 makes a missing key an error. */
void RegistryItemPathCtor(VexaObject *item, VexaString *path, int32_t create);
void RegistryItemCopyCtor(VexaObject *item, VexaObject *source);
void RegistryItemDestructor(VexaObject *item);

VexaObject *RegistryItemAddFolder(VexaObject *item, VexaString *name);   /* creates or opens */
void RegistryItemDelete(VexaObject *item, VexaString *name);  /* the value, else the subkey tree; never raises */
VexaObject *RegistryItemChild(VexaObject *item, VexaString *name);       /* an existing subkey */
VexaObject *RegistryItemItem(VexaObject *item, int32_t index);          /* subkey by index */
VexaString *RegistryItemNameGetter(VexaObject *item, int32_t index);    /* value name by index */
int32_t RegistryItemKeyTypeGetter(VexaObject *item, int32_t index);     /* value kind by index */

VexaObject *RegistryItemValueGetter(VexaObject *item, VexaString *name);
void RegistryItemValueSetter(VexaObject *item, VexaString *name, VexaObject *value);
VexaObject *RegistryItemNumValueGetter(VexaObject *item, int32_t index);
void RegistryItemNumValueSetter(VexaObject *item, int32_t index, VexaObject *value);
VexaObject *RegistryItemDefaultValueGetter(VexaObject *item, uint32_t unused);
void RegistryItemDefaultValueSetter(VexaObject *item, uint32_t unused, VexaObject *value);

VexaObject *RegistryParentGetter(VexaObject *item, uint32_t unused);
int32_t RegistryItemKeyCountGetter(VexaObject *item, uint32_t unused);    /* values */
int32_t RegistryItemFolderCountGetter(VexaObject *item, uint32_t unused); /* subkeys */
VexaString *RegistryItemPathGetter(VexaObject *item, uint32_t unused);

#endif
