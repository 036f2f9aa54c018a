/* Shared by the images that start a copy of themselves: the Win32 process
 * records and calls they need, bound from kernel32. */
#ifndef PROCESS_SUPPORT_H
#define PROCESS_SUPPORT_H

/* Layout of the Win32 STARTUPINFOA record that CreateProcessA reads; callers zero the whole record
   and set cb to its size before the call. */
typedef struct {
    uint32_t cb;
    char *reserved, *desktop, *title;
    uint32_t x, y, xSize, ySize, xChars, yChars, fill, flags;
    uint16_t showWindow, reserved2Size;
    void *reserved2;
    void *stdInput, *stdOutput, *stdError;
} StartupInfo;

/* CreateProcessA fills this with the new process's and thread's handles and ids; the caller owns
   both handles and must close them with CloseHandle. */
typedef struct {
    void *process, *thread;
    uint32_t processId, threadId;
} ProcessInformation;

int __stdcall CreateProcessA(const char *application, char *commandLine, void *processAttributes,
                             void *threadAttributes, int inheritHandles, uint32_t flags, void *environment,
                             const char *folder, StartupInfo *startup, ProcessInformation *info);
uint32_t __stdcall GetModuleFileNameA(void *module, char *path, uint32_t size);
uint32_t __stdcall WaitForSingleObject(void *handle, uint32_t milliseconds);
int __stdcall GetExitCodeProcess(void *process, uint32_t *code);
int __stdcall CloseHandle(void *handle);
uint32_t __stdcall GetCurrentProcessId(void);
/* Binds each prototype to its kernel32 export; the header uses uint32_t and VEXA_LIBRARY, so it
   must be included after vexa.h. */
VEXA_LIBRARY("kernel32.dll", CreateProcessA);
VEXA_LIBRARY("kernel32.dll", GetModuleFileNameA);
VEXA_LIBRARY("kernel32.dll", WaitForSingleObject);
VEXA_LIBRARY("kernel32.dll", GetExitCodeProcess);
VEXA_LIBRARY("kernel32.dll", CloseHandle);
VEXA_LIBRARY("kernel32.dll", GetCurrentProcessId);

#endif
