// The file-system and shell calls behind FolderItem's dates, shortcuts,
// owners, registered types, special folders and the recycle bin.  Paths are
// UTF-16; every call that can fail returns the Win32 error code (0 for
// success).
#pragma once
#include <cstdint>
#include <string>

namespace vexa::platform {

// --- dates: file-time ticks (100 ns since 1601-01-01) ---------------------------
// Creation and modification times in UTC; a null pointer is not read or
// not changed.
uint32_t ItemTimes(const std::u16string &path, uint64_t *created, uint64_t *modified);
uint32_t SetItemTimes(const std::u16string &path, const uint64_t *created, const uint64_t *modified);
// Between UTC and local time by the time-zone rule in force on that day.
bool UtcToLocalTicks(uint64_t utc, uint64_t *local);
bool LocalToUtcTicks(uint64_t local, uint64_t *utc);

// --- shortcuts ---------------------------------------------------------------------
// The path a shell link (.lnk) points at, without asking the user or
// searching for a moved target.
uint32_t ResolveShortcut(const std::u16string &link, std::u16string *target);

// --- access -------------------------------------------------------------------------
// Whether the item can be opened now for reading or for writing (shared
// with everyone); 0 when it can.
uint32_t TryOpen(const std::u16string &path, bool forWriting);
// The account that owns the item, or its primary group, as "DOMAIN\name"
// (the name alone when there is no domain).
uint32_t ItemAccount(const std::u16string &path, bool group, std::u16string *account);
uint32_t SetItemAccount(const std::u16string &path, bool group, const std::u16string &account);

// --- registered types ------------------------------------------------------------------
// The description of the type registered for an extension (".txt"), the
// user's registration before the machine's; empty when none.
std::u16string RegisteredTypeName(const std::u16string &extension);

// --- special folders -----------------------------------------------------------------------
enum class ShellFolder {
    kDesktop, kCommonDesktop, kDocuments, kAppData, kCommonAppData, kLocalAppData, kProgramFiles,
    kStartMenu, kStartup, kFonts, kFavorites, kRecent, kPictures, kMusic, kVideos, kSystem, kWindows,
    kCurrent,
};
// Without a trailing backslash except for a drive root; empty when unknown.
std::u16string ShellFolderPath(ShellFolder which);

// --- the recycle bin ---------------------------------------------------------------------------
// The name the shell shows for the recycle bin.
std::u16string RecycleBinName();
// Hands the item to the shell to be moved into the recycle bin, silently.
uint32_t MoveToRecycleBin(const std::u16string &path);

// --- Explorer -------------------------------------------------------------------------------------
// The parameters that make Explorer open the item's folder with the item
// selected, and the call itself.
std::u16string RevealParameters(const std::u16string &path);
uint32_t RevealItem(const std::u16string &path);

}  // namespace vexa::platform
