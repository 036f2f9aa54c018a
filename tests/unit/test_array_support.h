// Helpers of the array tests: calling table entries with their real
// signatures and watching what gets raised.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/exceptions.h"
#include "process/state.h"
#include "values/arrays.h"
#include "strings/string_records.h"

namespace array_test {

using vexa::ArrayObject;
using vexa::OperationsOf;

// Calls table entry `op` of `array` as R(array, args...).
template <class R = void, class... A>
R Call(VexaObject *array, int op, A... args) {
    return reinterpret_cast<R (*)(VexaObject *, A...)>(OperationsOf(array)[op])(array, args...);
}

inline ArrayObject *Plain(VexaObject *a) { return reinterpret_cast<ArrayObject *>(a); }
inline int32_t Bound(VexaObject *a, int d = 0) { return Plain(a)->shape.bounds()[d]; }

// Records the class name of every exception raised while it lives; the
// escape to the unhandled hook is silenced (no compiled handler exists in
// these tests).
class RaiseLog {
public:
    RaiseLog() {
        gLog = &names_;
        savedRaised_ = vexa::gExceptionRaisedHook;
        savedUnhandled_ = vexa::gUnhandledExceptionHook;
        vexa::gExceptionRaisedHook = [](VexaObject *e) {
            VexaString *name = RuntimeClassOf(e)->name;
            gLog->emplace_back(vexa::StringBytes(name), vexa::StringLength(name));
        };
        vexa::gUnhandledExceptionHook = [](VexaObject *) {};
    }
    ~RaiseLog() {
        vexa::gExceptionRaisedHook = savedRaised_;
        vexa::gUnhandledExceptionHook = savedUnhandled_;
        gLog = nullptr;
    }
    // The names raised since the last call, then forgets them.
    std::vector<std::string> Take() { return std::exchange(names_, {}); }

private:
    static inline std::vector<std::string> *gLog;
    std::vector<std::string> names_;
    vexa::ExceptionRaisedHook savedRaised_;
    vexa::UnhandledExceptionHook savedUnhandled_;
};

using Raised = std::vector<std::string>;

}  // namespace array_test
