// Helpers shared by the object tests: hand-built class records and a way to
// see which exceptions a piece of code raised.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "object/objects_api.h"
#include "process/state.h"
#include "strings/string_records.h"

namespace vexa_test {

// Owns one reference to an object (nil allowed).
class ObjectRef {
public:
    explicit ObjectRef(VexaObject *owned = nullptr) : o_(owned) {}
    ObjectRef(const ObjectRef &) = delete;
    ObjectRef &operator=(const ObjectRef &) = delete;
    ~ObjectRef() { RuntimeUnlockObject(o_); }
    operator VexaObject *() const { return o_; }
    bool IsNil() const { return o_ == nullptr; }
    int32_t refs() const { return o_->refCount; }
    void Reset(VexaObject *owned = nullptr) {
        RuntimeUnlockObject(o_);
        o_ = owned;
    }

private:
    VexaObject *o_;
};

// Takes over `s` and answers its bytes.
inline std::string Take(VexaString *s) {
    vexa::StringRef owned(s);
    return std::string(vexa::StringBytes(s), vexa::StringLength(s));
}

struct ClassDeleter {
    void operator()(VexaClassDefinition *c) const {
        RuntimeUnlockString(c->name);
        std::free(c);
    }
};
using ClassPtr = std::unique_ptr<VexaClassDefinition, ClassDeleter>;

// Runs `action` and returns what it wrote to stderr.  A raise with no
// handler ends at the unhandled-exception hook, which here names the
// exception's class on stderr while the capture runs.
template <class Action>
std::string CapturedStderr(Action action) {
    vexa::UnhandledExceptionHook saved = vexa::gUnhandledExceptionHook;
    vexa::gUnhandledExceptionHook = [](VexaObject *e) {
        std::fprintf(stderr, "%s raised\n", e ? vexa::StringBytes(RuntimeClassOf(e)->name) : "(null)");
    };
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    action();
    std::fflush(stderr);
    vexa::gUnhandledExceptionHook = saved;
    return testing::internal::GetCapturedStderr();
}

// A built-in class by name, the registry filled first.
inline VexaClassDefinition *ClassNamed(const char *name) {
    RuntimeInitExternalClasses();
    VexaString *s = StringFromCString(name);
    VexaClassDefinition *cls = RuntimeLookupClass(s);
    RuntimeUnlockString(s);
    return cls;
}

}  // namespace vexa_test
