// Unboxing: conversions found through the variant's class (a box's own
// routines or an application class's Operator_Convert), cached per class,
// and the Date objects that convert through their total seconds.
#include <cmath>
#include <cstring>

#include "object/raise.h"
#include "values/variant_boxes.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// Result signatures an application's Operator_Convert declares, by target.
constexpr const char *kTargetSignatures[kTargetCount] = {
    "i4", "u4", "i8", "u8", "f4", "f8", "b", "c", "e", "s", "z", "WString", "l", "CFStringRef", "p", "w",
    "OSType", "o<Date>",
};

// A per-class record in a 1024-bucket hash keyed by (class × 13) mod 1024.
// The class's name is held so that a class freed and another made at the
// same address with another name cannot inherit the entry.
template <class Value>
class PerClassCache {
public:
    // A hit needs the same class address, the same name record (compared by pointer, kept alive by
    // the entry's own reference) and the same method count. Otherwise it returns null and the
    // caller builds a new entry.
    Value *Find(ClassDefinition *cls) {
        for (Entry *e = buckets_[Bucket(cls)]; e; e = e->next)
            if (e->cls == cls && e->name == cls->name && e->methodCount == cls->methodCount) return &e->value;
        return nullptr;
    }
    // The new entry goes at the head of its bucket. A stale entry for an earlier class at the same
    // address stays in the chain behind it. No entry is ever freed.
    Value *Insert(ClassDefinition *cls, const Value &value) {
        unsigned b = Bucket(cls);
        buckets_[b] = new Entry{cls, RuntimeLockString(cls->name), cls->methodCount, value, buckets_[b]};
        return &buckets_[b]->value;
    }

private:
    // The product wraps in 32 bits before the modulo. For example, a class at 0x1008 gives 4104 ×
    // 13 = 53352, and 53352 mod 1024 = 104.
    static unsigned Bucket(ClassDefinition *cls) {
        return unsigned((uint32_t(reinterpret_cast<uintptr_t>(cls)) * 13u) % 1024u);
    }
    struct Entry {
        ClassDefinition *cls;
        VexaString *name;
        int32_t methodCount;
        Value value;
        Entry *next;
    };
    // Zero-initialised, so every chain starts empty.
    Entry *buckets_[1024] = {};
};

// One slot per ConversionTarget, filled all at once on a class's first lookup; null where the
// class has no conversion.
struct Conversions {
    void *routine[kTargetCount];
};
struct HashOperator {
    void *routine;
};

// Process-wide, never freed.
PerClassCache<Conversions> &ConversionCache() {
    // Made on the first call and never deleted, so it is not destroyed at exit.
    static auto *cache = new PerClassCache<Conversions>;
    return *cache;
}
PerClassCache<HashOperator> &HashCache() {
    static auto *cache = new PerClassCache<HashOperator>;
    return *cache;
}

// The result part of a method signature: after the last ")", or all of it.
VexaString *ResultSignature(VexaString *signature, StringRef &holder) {
    const char *bytes = StringBytes(signature);
    uint32_t n = StringLength(signature);
    for (uint32_t i = n; i > 0; --i) {
        if (bytes[i - 1] == ')') {
            // The holder keeps the new substring alive until the caller has compared it. With no
            // ')' the signature itself comes back and the holder stays empty.
            holder = StringRef(StringMiddle(signature, int32_t(i)));
            return holder.get();
        }
    }
    return signature;
}

// Method entries hold the superclass's entries first; a later entry of the
// same name overrides, so the last match wins.
void *FindMethod(ClassDefinition *cls, const char *name, const char *resultSignature) {
    // With a null result signature, any signature matches. Entries without an implementation are
    // skipped, so a later one of the same name with no implementation does not hide an earlier
    // one.
    void *found = nullptr;
    for (int32_t i = 0; i < cls->methodCount; ++i) {
        const MethodEntry &m = cls->methods[i];
        if (!m.implementation || !StringEqualsNoCase(m.name, name)) continue;
        if (resultSignature) {
            StringRef holder;
            if (!StringEqualsNoCase(ResultSignature(m.signature, holder), resultSignature)) continue;
        }
        found = m.implementation;
    }
    return found;
}

// A box class takes its box kind's routines. Any other class takes the Operator_Convert whose
// result signature matches each target. The filled record is cached even when every slot is null,
// so a class without conversions is scanned only once.
Conversions &ConversionsOf(ClassDefinition *cls) {
    if (Conversions *c = ConversionCache().Find(cls)) return *c;
    Conversions c{};
    BoxKind kind = kNotABox;
    // Stops at the first kind whose class matches. BoxClass makes each class on demand, so this
    // works before registration too.
    for (int k = 0; k < kBoxKindCount && kind == kNotABox; ++k)
        if (BoxClass(BoxKind(k)) == cls) kind = BoxKind(k);
    for (int t = 0; t < kTargetCount; ++t)
        c.routine[t] = kind != kNotABox ? BoxConversion(kind, ConversionTarget(t))
                                        : FindMethod(cls, "Operator_Convert", kTargetSignatures[t]);
    return *ConversionCache().Insert(cls, c);
}

// --- Date objects ------------------------------------------------------------

bool ClassIsDate(ClassDefinition *cls) {
    // Walks the superclass chain, so a class derived from one named "Date" (in any letter case)
    // also counts.
    for (; cls; cls = cls->super)
        if (StringEqualsNoCase(cls->name, "Date")) return true;
    return false;
}

const PropertyEntry *FindProperty(ClassDefinition *cls, const char *name) {
    // Searches from the last property backward and ignores properties that have no getter.
    for (int32_t i = cls->propertyCount - 1; i >= 0; --i)
        if (cls->properties[i].getter && StringEqualsNoCase(cls->properties[i].name, name)) return &cls->properties[i];
    return nullptr;
}

VexaString *DateText(VexaObject *date) {
    // Null when the class has no readable SQLDateTime property. The getter is given the property's
    // field offset.
    const PropertyEntry *p = FindProperty(static_cast<ClassDefinition *>(date->classDefinition), "SQLDateTime");
    if (!p) return nullptr;
    using Getter = VexaString *(*)(VexaObject *, uint32_t);
    return reinterpret_cast<Getter>(p->getter)(date, p->fieldOffset);
}

ClassDefinition *ClassOf(VexaObject *v) { return static_cast<ClassDefinition *>(v->classDefinition); }

// `ok` is set before the exception is raised.
void Mismatch(bool &ok) {
    ok = false;
    RaiseNamedException("TypeMismatchException");
}

template <class R>
R Call(void *routine, VexaObject *v) {
    return reinterpret_cast<R (*)(VexaObject *)>(routine)(v);
}

// The common path: the class's conversion, else the Date's seconds, else
// a type mismatch.
template <class R, class FromSeconds>
R Read(VexaObject *v, ConversionTarget target, bool &ok, FromSeconds fromSeconds) {
    // The class's own conversion always wins. Only when there is none is a Date's TotalSeconds
    // used. A Date without a TotalSeconds property ends in a mismatch that returns R{}.
    if (void *routine = ClassConversion(ClassOf(v), target)) return Call<R>(routine, v);
    double seconds;
    if (IsDateObject(v) && DateTotalSeconds(v, seconds)) return fromSeconds(seconds);
    Mismatch(ok);
    return R{};
}

// Integer targets take the seconds rounded.
int64_t RoundedSeconds(double s) { return DoubleToInt64(std::round(s)); }

}  // namespace

void *ClassConversion(ClassDefinition *cls, ConversionTarget target) {
    return cls ? ConversionsOf(cls).routine[target] : nullptr;
}

// Box classes use their kind's hash; other classes use an Operator_Hash of any signature. A null
// result is cached too.
void *ClassHashOperator(ClassDefinition *cls) {
    if (!cls) return nullptr;
    if (HashOperator *h = HashCache().Find(cls)) return h->routine;
    void *routine = nullptr;
    for (int k = 0; k < kBoxKindCount && !routine; ++k)
        if (BoxClass(BoxKind(k)) == cls) routine = BoxHash(BoxKind(k));
    if (!routine) routine = FindMethod(cls, "Operator_Hash", nullptr);
    return HashCache().Insert(cls, HashOperator{routine})->routine;
}

bool IsDateObject(VexaObject *object) { return object && ClassIsDate(ClassOf(object)); }

bool DateTotalSeconds(VexaObject *date, double &seconds) {
    const PropertyEntry *p = FindProperty(ClassOf(date), "TotalSeconds");
    if (!p) return false;
    using Getter = double (*)(VexaObject *, uint32_t);
    seconds = reinterpret_cast<Getter>(p->getter)(date, p->fieldOffset);
    return true;
}

int32_t ReadInt32(VexaObject *v, bool &ok) {
    // Seconds are rounded to 64 bits and only the low word is kept. For example, 4294967296.4
    // rounds to 4294967296 and reads as 0.
    return Read<int32_t>(v, kToInt32, ok, [](double s) { return int32_t(uint32_t(uint64_t(RoundedSeconds(s)))); });
}
uint32_t ReadUInt32(VexaObject *v, bool &ok) {
    return Read<uint32_t>(v, kToUInt32, ok, [](double s) { return uint32_t(uint64_t(RoundedSeconds(s))); });
}
int64_t ReadInt64(VexaObject *v, bool &ok) { return Read<int64_t>(v, kToInt64, ok, RoundedSeconds); }
float ReadSingle(VexaObject *v, bool &ok) {
    return Read<float>(v, kToSingle, ok, [](double s) { return float(s); });
}
double ReadDouble(VexaObject *v, bool &ok) {
    return Read<double>(v, kToDouble, ok, [](double s) { return s; });
}
// The seconds go straight to DoubleToCurrency, so fractions of a second survive to four decimals
// rather than being rounded to whole seconds.
int64_t ReadCurrency(VexaObject *v, bool &ok) { return Read<int64_t>(v, kToCurrency, ok, DoubleToCurrency); }
bool ReadBoolean(VexaObject *v, bool &ok) {
    // Only the low byte of the routine's 32-bit result counts, so 0x100 reads as false. Booleans
    // have no Date path.
    if (void *routine = ClassConversion(ClassOf(v), kToBoolean)) return (Call<int32_t>(routine, v) & 0xFF) != 0;
    Mismatch(ok);
    return false;
}
VexaString *ReadString(VexaObject *v, bool &ok) {
    if (void *routine = ClassConversion(ClassOf(v), kToString)) return Call<VexaString *>(routine, v);
    if (IsDateObject(v))
        if (VexaString *text = DateText(v)) return text;
    Mismatch(ok);
    return nullptr;
}

}  // namespace vexa

using namespace vexa;

namespace {

// The pointer-sized targets have no Date reading.
template <class R>
R ReadDirect(VexaObject *v, ConversionTarget target) {
    // A null variant gives zero or null without raising. A variant with no conversion raises and
    // also gives zero.
    if (!v) return R{};
    if (void *routine = ClassConversion(static_cast<ClassDefinition *>(v->classDefinition), target))
        return Call<R>(routine, v);
    RaiseNamedException("TypeMismatchException");
    return R{};
}

}  // namespace

extern "C" {

// A null variant gives 0 without raising. `ok` is discarded, so after a raised mismatch the caller
// sees only the zero the reader returns.
#define VEXA_UNBOX(Name, Type, reader)   \
    Type Name(VexaObject *v) {           \
        if (!v) return 0;                \
        bool ok = true;                  \
        return reader(v, ok);            \
    }
VEXA_UNBOX(VariantToInt32, int32_t, ReadInt32)
VEXA_UNBOX(VariantToUInt32, uint32_t, ReadUInt32)
VEXA_UNBOX(VariantToInt64, int64_t, ReadInt64)
VEXA_UNBOX(VariantToSingle, float, ReadSingle)
VEXA_UNBOX(VariantToDouble, double, ReadDouble)
VEXA_UNBOX(VariantToCurrency, int64_t, ReadCurrency)
VEXA_UNBOX(VariantToString, VexaString *, ReadString)
#undef VEXA_UNBOX

uint64_t VariantToUInt64(VexaObject *v) {
    if (!v) return 0;
    bool ok = true;
    // Read through Read<uint64_t> directly, because there is no unsigned 64-bit reader. Date
    // seconds are rounded and then converted by DoubleToUInt64.
    return Read<uint64_t>(v, kToUInt64, ok, [](double s) { return DoubleToUInt64(std::round(s)); });
}

int32_t VariantToBoolean(VexaObject *v) {
    if (!v) return 0;
    bool ok = true;
    // Normalises the reader's result to exactly 1 or 0.
    return ReadBoolean(v, ok) ? 1 : 0;
}

uint32_t VariantToColor(VexaObject *v) {
    if (!v) return 0;
    bool ok = true;
    // A Date used as a Color becomes the low word of its rounded seconds, the same as an unsigned
    // 32-bit read.
    return Read<uint32_t>(v, kToColor, ok, [](double s) { return uint32_t(uint64_t(RoundedSeconds(s))); });
}

// The same result as VariantToString, including zero for null.
VexaString *StringStrVariant(VexaObject *v) { return VariantToString(v); }

VexaObject *VariantToDate(VexaObject *v) {
    if (!v) return nullptr;
    // A Date is returned as itself after RuntimeLockObject, without a kToDate lookup. Other
    // variants must have a kToDate conversion or raise a mismatch.
    if (IsDateObject(v)) {
        RuntimeLockObject(v);
        return v;
    }
    return ReadDirect<VexaObject *>(v, kToDate);
}

// These targets have no Date fallback. Each returns the class's routine result as given.
void *VariantToPtr(VexaObject *v) { return ReadDirect<void *>(v, kToPtr); }
const char *VariantToCString(VexaObject *v) { return ReadDirect<const char *>(v, kToCString); }
const uint16_t *VariantToWString(VexaObject *v) { return ReadDirect<const uint16_t *>(v, kToWString); }
const unsigned char *VariantToPString(VexaObject *v) { return ReadDirect<const unsigned char *>(v, kToPString); }
void *VariantToCFStringRef(VexaObject *v) { return ReadDirect<void *>(v, kToCFStringRef); }
void *VariantToWindowPtr(VexaObject *v) { return ReadDirect<void *>(v, kToWindowPtr); }
uint32_t VariantToOSType(VexaObject *v) { return ReadDirect<uint32_t>(v, kToOSType); }

// Copies the smaller of `length` and the structure's length and returns that count. For example, a
// 20-byte structure into an 8-byte destination copies 8. The result is 0 for a null variant, a
// non-structure (which also raises), a count of zero or less, or a null destination.
int32_t PluginStructureFromVariant(VexaObject *v, void *destination, int32_t length) {
    if (!v) return 0;
    if (BoxKindOf(v) != kBoxStructure) {
        RaiseNamedException("TypeMismatchException");
        return 0;
    }
    auto *s = reinterpret_cast<StructureBox *>(v);
    int32_t n = length < s->length ? length : s->length;
    if (n <= 0 || !destination) return 0;
    std::memcpy(destination, s->bytes, size_t(n));
    return n;
}

}  // extern "C"
