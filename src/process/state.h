// Process-wide facts, locks, flags and hooks that start-up owns and the rest
// of the runtime reads.  Zero-initialised before main runs.
#pragma once
#include <cstdint>

#include "platform/platform.h"

struct VexaObject;

namespace vexa {

struct ProcessState {
    int32_t scriptCode;
    platform::ModuleHandle module;
    int argc;
    char **argv;
    VexaObject *application;  // registered console or service application
    int32_t exitCode;         // filled in by the application object
    // The loaded image's code segment, published by the loader: where the
    // handler search looks for compiled code's handler blocks.
    const uint8_t *imageCode;
    uint32_t imageCodeLength;
    // Its data segment, for the remote debugger's module variables.
    const uint8_t *imageData;
    uint32_t imageDataLength;

    bool runtimeInitialised;
    bool runCalled;
    bool runInProgress;
    bool quitting;
    bool exitCodeFixed;
    bool reportSuppressed;
    bool inUnhandledHandler;
    bool debugRuntime;
    bool socketLibraryBound;
};
extern ProcessState gProcess;

// Called by GuardedCall when an exception escapes; null until installed.
using UnhandledExceptionHook = void (*)(VexaObject *exception);
extern UnhandledExceptionHook gUnhandledExceptionHook;

// --- the two process-wide locks ---------------------------------------
// Users of the string lock create it themselves when main has not yet done
// so: static initialisers may run first.
void InitProcessLocks();
void EnterStringLock();
void LeaveStringLock();
void EnterFileLock();
void LeaveFileLock();

struct StringLockGuard {
    StringLockGuard() { EnterStringLock(); }
    ~StringLockGuard() { LeaveStringLock(); }
    StringLockGuard(const StringLockGuard &) = delete;
    StringLockGuard &operator=(const StringLockGuard &) = delete;
};

// --- script code -------------------------------------------------------
int32_t ScriptCodeForLanguage(uint16_t langId);
int32_t Win32CharsetForScript(int32_t scriptCode);

// --- cleanup holders ---------------------------------------------------
// Objects destroyed when the image's entry routine has returned, newest
// first.  Deleting a holder unlinks it.
class CleanupHolder {
public:
    CleanupHolder();
    virtual ~CleanupHolder();
    CleanupHolder(const CleanupHolder &) = delete;
    CleanupHolder &operator=(const CleanupHolder &) = delete;

private:
    friend void DestroyCleanupHolders();
    CleanupHolder *next_;
};
void DestroyCleanupHolders();

}  // namespace vexa
