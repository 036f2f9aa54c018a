// The runtime's only window onto Win32: everything else in the runtime is
// plain C++ over these calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexa::platform {

using ModuleHandle = void *;
using FileHandle = void *;

// --- process and modules ---------------------------------------------
ModuleHandle ExecutableModule();
std::wstring ModuleFileName(ModuleHandle module);
uint16_t UserDefaultLanguage();
uint32_t TickCount();  // milliseconds since the system started
ModuleHandle LoadDll(const char *name);
void *GetProcedure(ModuleHandle module, const char *name);
void FreeDll(ModuleHandle module);

// A resource of `module` with an integer name and a string type; null data
// when there is none.
struct ResourceBytes {
    const uint8_t *data = nullptr;
    uint32_t size = 0;
};
ResourceBytes FindModuleResource(ModuleHandle module, const char *type, int id);

// --- memory ------------------------------------------------------------
void *AllocateExecutable(size_t size);
void FreeExecutable(void *block);  // a block from AllocateExecutable; null does nothing
// End of the committed executable region holding `address`, or null when
// the address is not in executable code.
const void *ExecutableRegionEnd(const void *address);

// --- files ---------------------------------------------------------------
FileHandle OpenForReading(const std::wstring &path);  // null on failure
FileHandle OpenForReading(const char *path);          // null on failure
void CloseFile(FileHandle file);
bool SeekFile(FileHandle file, int64_t offset, int whence);  // 0 begin, 1 current, 2 end
int64_t FilePosition(FileHandle file);
int64_t FileSize(FileHandle file);
// Reads up to `size` bytes; returns how many arrived (0 on failure).
size_t ReadFile(FileHandle file, void *buffer, size_t size);

// --- locks ---------------------------------------------------------------
// A recursive process-wide lock with the semantics of a critical section
// (the owning thread may enter again).  The uncontended path is one atomic
// exchange to enter and a store to leave: the string lock is taken at every
// string creation and release.
struct Lock {
    volatile long owner;  // thread id of the holder, 0 when free
    long depth;
};
void InitLock(Lock &lock);
void EnterLock(Lock &lock);
void LeaveLock(Lock &lock);

// --- windows and COM -----------------------------------------------------
using WindowHandle = void *;
using WindowProcedure = intptr_t(__stdcall *)(WindowHandle, unsigned, uintptr_t, intptr_t);
bool RegisterWindowClass(const char *name, WindowProcedure proc, ModuleHandle instance);
WindowHandle CreateHiddenWindow(const char *className, ModuleHandle instance);
intptr_t DefaultWindowProcedure(WindowHandle, unsigned, uintptr_t, intptr_t);
void InitializeOle();
// True when COM's modules (ole32, combase or oleaut32) are in the process:
// something bound them, so something may call COM.  Loads nothing.
bool ComModulesLoaded();

// --- text conversion -----------------------------------------------------
// Code pages are Windows code page numbers (65001 UTF-8, 20127 ASCII,
// 10000 Mac Roman ...); UTF-16 is in machine byte order.
uint32_t AnsiCodePage();
// False when the system cannot convert (unknown code page, bad input);
// empty input converts to empty output.
bool BytesToUtf16(uint32_t codePage, const void *bytes, size_t length, std::u16string &out);
bool Utf16ToBytes(uint32_t codePage, const char16_t *units, size_t count, std::string &out);

// Comparison of UTF-16 texts in the user's default locale, letter case
// ignored.
enum class TextOrder { Failed, Less, Equal, Greater };
TextOrder CompareTextIgnoringCase(const char16_t *a, size_t countA, const char16_t *b,
                                  size_t countB);

// --- text encodings --------------------------------------------------------
// Whether the system can convert with the code page.
bool CodePageIsValid(uint32_t codePage);

// --- fibers and time -------------------------------------------------------
// The fiber calls are looked up in kernel32 by name on first use; each
// reports whether it could be found before it is first relied upon.
using FiberHandle = void *;
using FiberProcedure = void(__stdcall *)(void *parameter);
bool HaveConvertThreadToFiber();
bool HaveCreateFiber();
bool HaveSwitchToFiber();
bool HaveDeleteFiber();
FiberHandle ConvertThreadToFiber(void *parameter);
FiberHandle CreateFiber(size_t stackSize, FiberProcedure procedure, void *parameter);
void SwitchToFiber(FiberHandle fiber);
void DeleteFiber(FiberHandle fiber);
void SleepMilliseconds(uint32_t milliseconds);
// Starts a thread of its own that sets *flag to 1 every `intervalMilliseconds`
// until the process exits; false when no thread could be made.  The exit
// waits for the thread to end first: Wine can crash a process that exits
// while a thread it has just made is still starting.
bool StartFlagTicker(volatile int32_t *flag, uint32_t intervalMilliseconds);
// Lock files that stand for a mutex held across processes: the holder keeps
// the file open for writing, others may only read it meanwhile.
std::wstring TemporaryFolderPath();  // with a trailing separator; empty when none
std::wstring NewTemporaryFilePath(const std::wstring &folder);  // empty on failure
bool CreateLockFile(const std::wstring &path);  // true when the file exists afterwards
FileHandle OpenLockFileForWriting(const std::wstring &path);  // null while held elsewhere
bool DeleteFilePath(const std::wstring &path);

// --- timers ----------------------------------------------------------------
inline constexpr unsigned kTimerMessage = 0x0113;  // WM_TIMER
// Starts a Windows timer on `window`; the handle to kill it with, 0 on failure.
uintptr_t StartWindowTimer(WindowHandle window, uintptr_t id, uint32_t intervalMilliseconds);
void StopWindowTimer(WindowHandle window, uintptr_t handle);
// Whether the key with this virtual-key code is down now.
bool KeyIsDown(int virtualKey);

}  // namespace vexa::platform
