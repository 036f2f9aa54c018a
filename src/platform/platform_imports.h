// System functions bound on their first call.  Every module the runtime
// imports statically is loaded (with everything it imports in turn) before
// main runs, whether the program ever needs it or not: under Wine, user32,
// shell32 and ole32 alone bring in some fifteen modules and the desktop
// process.  So only kernel32 and the C library are imported; the functions
// of the other system modules are declared here, in the platform files that
// call them:
//
//     VEXA_LAZY_IMPORT(Advapi32, RegOpenKeyExW)
//     ...
//     lazy::RegOpenKeyExW(root, name, 0, KEY_READ, &key);
//
// The first call loads the module and looks the function up; later calls
// go through the stored address.  Any thread or fiber may make the first
// call: two that race both find the same address.  A module or function the
// system lacks ends the process with a report naming it (exit code 1) rather
// than jumping through a null address.
#pragma once
#include <atomic>

namespace vexa::platform::imports {

// The system modules bound on first use; names in platform_imports.cpp.
enum class Module : unsigned char { Advapi32, Iphlpapi, Ole32, Sensapi, Shell32, Shlwapi, User32, Version, Count };

struct Import {
    Module module;
    const char *name;
};

// The slow path of the first call: loads the module (once per module),
// finds the function, stores its address in `slot` and returns it.  Does
// not return when either is missing.
void *Bind(const Import &import, std::atomic<void *> &slot);

// True when the module and function can be bound: for callers that offer
// something else on a system without them.  Loads the module.
bool Available(const Import &import);

// What runs before the process ends over a missing function: the
// application layer flushes what the program wrote.  Null by default.
using BeforeFatalExit = void (*)();
void SetBeforeFatalExit(BeforeFatalExit hook);

template <typename Function, const Import &Entry>
struct Thunk;  // only the system's calling convention is bound

template <typename R, typename... P, const Import &Entry>
struct Thunk<R(__stdcall *)(P...), Entry> {
    static inline constinit std::atomic<void *> slot{nullptr};
    static R Call(P... p) {
        void *address = slot.load(std::memory_order_acquire);
        if (!address) address = Bind(Entry, slot);
        return reinterpret_cast<R(__stdcall *)(P...)>(address)(p...);
    }
};

}  // namespace vexa::platform::imports

// Declares lazy::FUNCTION, with the signature of the system's FUNCTION
// (declared by the Windows headers included before), bound from MODULE.
#define VEXA_LAZY_IMPORT(MODULE, FUNCTION)                                                                 \
    namespace lazy {                                                                                       \
    inline constexpr ::vexa::platform::imports::Import k##FUNCTION{                                        \
        ::vexa::platform::imports::Module::MODULE, #FUNCTION};                                             \
    inline constexpr auto &FUNCTION = ::vexa::platform::imports::Thunk<decltype(&::FUNCTION), k##FUNCTION>::Call; \
    }
