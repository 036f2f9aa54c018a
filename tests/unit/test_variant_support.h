// Helpers for the variant tests: owned variants, the text of a variant, the
// exceptions an action raised, and hand-built classes (a Date with its
// TotalSeconds, an application class with its own conversions).
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "object_test_support.h"
#include "test_numtext_support.h"
#include "unit_support.h"
#include "values/arrays.h"
#include "values/variant_boxes.h"
#include "strings/string_records.h"

namespace vexa_test {

// Owns one reference to a variant.
class Var {
public:
    Var() = default;
    explicit Var(VexaObject *owned) : v_(owned) {}
    ~Var() { RuntimeUnlockObject(v_); }
    Var(Var &&other) noexcept : v_(std::exchange(other.v_, nullptr)) {}
    Var &operator=(Var &&other) noexcept {
        std::swap(v_, other.v_);
        return *this;
    }
    VexaObject *get() const { return v_; }
    operator VexaObject *() const { return v_; }

private:
    VexaObject *v_ = nullptr;
};

inline Var Str(const std::string &text, uint32_t encoding = VEXA_ENC_UTF8) {
    vexa::StringRef s(Text(text, encoding));
    return Var(StringToVariant(s.get()));
}

// The variant's text (VariantToString).
inline std::string TextOf(VexaObject *v) { return Take(VariantToString(v)); }

// Names of the exceptions `action` raised, one line each ("" for none).
template <class Action>
std::string Raised(Action action) {
    return CapturedStderr(action);
}
inline std::string RaisedLine(const char *className) { return std::string(className) + " raised\n"; }

// A class record made and destroyed the way compiled code does it (off the
// class list again when it goes, entries and all).
struct ClassDestroyer {
    void operator()(VexaClassDefinition *c) const { RuntimeDestroyClass(c); }
};
using OwnedClass = std::unique_ptr<VexaClassDefinition, ClassDestroyer>;

inline OwnedClass NewClass(const char *name, uint32_t objectSize, int32_t methods, int32_t properties) {
    OwnedClass cls(RuntimeNewClass(nullptr, methods, 0, 0, 0, properties));
    cls->name = Text(name, VEXA_ENC_ASCII);
    cls->objectSize = objectSize;
    return cls;
}

// A "Date" as the variants see one: TotalSeconds (a Double field) and
// SQLDateTime (a String field) read through the class's properties.
struct DateObject {
    VexaObject header;
    double totalSeconds;
    VexaString *sqlDateTime;
};

class DateClass {
public:
    DateClass() : cls_(NewClass("Date", sizeof(DateObject), 0, 2)) {
        cls_->properties[0] = {Text("TotalSeconds", VEXA_ENC_ASCII), Text("f8", VEXA_ENC_ASCII),
                               offsetof(DateObject, totalSeconds), reinterpret_cast<void *>(&doubleGetter),
                               nullptr, 0, 0};
        cls_->properties[1] = {Text("SQLDateTime", VEXA_ENC_ASCII), Text("s", VEXA_ENC_ASCII),
                               offsetof(DateObject, sqlDateTime), reinterpret_cast<void *>(&stringGetter),
                               nullptr, 0, 0};
        cls_->finalizer = [](VexaObject *o) {
            auto *d = reinterpret_cast<DateObject *>(o);
            RuntimeUnlockString(d->sqlDateTime);
            d->sqlDateTime = nullptr;
        };
    }

    Var Make(double seconds, const char *text = "1904-01-01 00:00:00") {
        auto *d = reinterpret_cast<DateObject *>(RuntimeNewObject(cls_.get()));
        d->totalSeconds = seconds;
        d->sqlDateTime = Text(text, VEXA_ENC_ASCII);
        return Var(&d->header);
    }

private:
    OwnedClass cls_;
};

}  // namespace vexa_test
