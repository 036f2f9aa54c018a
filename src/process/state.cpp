/*
 * Holds the process-wide state record and unhandled-exception hook, and creates the string and
 * file locks lazily behind ready flags. Two small tables map language ids to script codes and
 * script codes to charsets. Cleanup holders form a singly linked list: each links itself at the
 * head when built and unlinks itself when destroyed, so DestroyCleanupHolders deletes them newest
 * first.
 */
#include "process/state.h"


namespace vexa {

ProcessState gProcess;
UnhandledExceptionHook gUnhandledExceptionHook;

namespace {
platform::Lock gStringLock;
bool gStringLockReady;
platform::Lock gFileLock;
bool gFileLockReady;
// Head of the holder list; the newest holder is first.
CleanupHolder *gCleanupHolders;

void EnsureStringLock() {
    if (!gStringLockReady) {
        platform::InitLock(gStringLock);
        gStringLockReady = true;
    }
}
}  // namespace

void InitProcessLocks() {
    EnsureStringLock();
    if (!gFileLockReady) {
        platform::InitLock(gFileLock);
        gFileLockReady = true;
    }
}

void EnterStringLock() {
    EnsureStringLock();
    platform::EnterLock(gStringLock);
}
void LeaveStringLock() { platform::LeaveLock(gStringLock); }

void EnterFileLock() {
    // Goes through InitProcessLocks, which also readies the string lock.
    if (!gFileLockReady) InitProcessLocks();
    platform::EnterLock(gFileLock);
}
void LeaveFileLock() { platform::LeaveLock(gFileLock); }

namespace {
struct LanguageScript {
    uint16_t langId;
    int32_t script;
};
constexpr LanguageScript kLanguageScripts[] = {
    {0x0411, 13},  // Japanese
    {0x0804, 20},  // Chinese, PRC
    {0x1004, 20},  // Chinese, Singapore
    {0x0404, 21},  // Chinese, Taiwan
    {0x0C04, 21},  // Chinese, Hong Kong
};

struct ScriptCharset {
    int32_t script;
    int32_t charset;
};
constexpr ScriptCharset kScriptCharsets[] = {
    {13, 128}, {21, 136}, {20, 134}, {12, 177}, {14, 178},
    {16, 161}, {19, 162}, {24, 222}, {34, 204},
};
}  // namespace

int32_t ScriptCodeForLanguage(uint16_t langId) {
    for (const auto &e : kLanguageScripts)
        if (e.langId == langId) return e.script;
    // Languages not in the table map to script 0.
    return 0;
}

int32_t Win32CharsetForScript(int32_t scriptCode) {
    for (const auto &e : kScriptCharsets)
        if (e.script == scriptCode) return e.charset;
    // Scripts without an entry, including 0, map to charset 1.
    return 1;
}

CleanupHolder::CleanupHolder() : next_(gCleanupHolders) { gCleanupHolders = this; }

CleanupHolder::~CleanupHolder() {
    // Walks the links by address, so unlinking the head and unlinking a later node use the same
    // assignment.
    for (CleanupHolder **link = &gCleanupHolders; *link; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
}

// Each delete runs the destructor, which unlinks the head, so the loop ends once the list is
// empty; every holder must therefore have been made with new.
void DestroyCleanupHolders() {
    while (gCleanupHolders) delete gCleanupHolders;
}

}  // namespace vexa
