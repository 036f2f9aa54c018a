/*
 * Turns a descriptor's type references into the short signature codes stored with properties and
 * methods, and into the names declarations show. A primitive maps through a fixed table of names.
 * An array becomes "a", its dimension count and its element's code, recursively. Object and class
 * types take the class name of their descriptor, which ClassNameOf builds first.
 */
#include "object/type_signature.h"

#include <cstring>

#include "process/report.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

struct SignatureRow {
    const char *typeName;
    const char *signature;
};

// Names without a row (OSType, CFStringRef, WString ...) have no signature.
constexpr SignatureRow kSignatures[] = {
    {"String", "s"},  {"Integer", "i4"}, {"Int32", "i4"},    {"Boolean", "b"},  {"Single", "f4"},
    {"Double", "f8"}, {"Color", "c"},    {"Ptr", "p"},       {"CString", "z"},  {"PString", "l"},
    {"WindowPtr", "w"}, {"Class", "x"},  {"UInt32", "u4"},   {"Int64", "i8"},   {"UInt64", "u8"},
    {"Int16", "i2"},  {"Short", "i2"},   {"UInt16", "u2"},   {"Int8", "i1"},    {"UInt8", "u1"},
    {"Byte", "u1"},   {"Currency", "e"},
};

// Builds the descriptor so that className is filled before it is read.
std::string ClassNameOf(ObjectDefinition *defn) {
    BuildIntrinsicDescriptor(*defn);
    return std::string(StringBytes(defn->className), StringLength(defn->className));
}

}  // namespace

std::string TypeSignature(const TypeRef *type) {
    if (!type) return {};
    switch (type->kind) {
    case kTypePrimitive: {
        // The table lookup uses strcmp, so case must match exactly, unlike the registry's name
        // maps.
        const char *name = static_cast<const PrimitiveTypeRef *>(type)->name;
        if (name)
            for (const SignatureRow &row : kSignatures)
                if (std::strcmp(row.typeName, name) == 0) return row.signature;
        // A null name or a name missing from the table is reported and yields "".
        std::string text = std::string("Unknown type name: ") + (name ? name : "");
        FailedAssertion(kObjectsSource, 0, nullptr, text.c_str());
        return {};
    }
    case kTypeArray: {
        auto *array = static_cast<const ArrayTypeRef *>(type);
        // Built by appending: GCC 12 at -O3 misreads "a" + std::string&&
        // as an overlapping copy (-Wrestrict) and the release builds with -Werror.
        std::string text = "a";
        text += std::to_string(array->dimensions);
        // Appends the element's code after the count, e.g. a 2-dimensional Integer array gives
        // "a2i4"; nested arrays recurse.
        text += TypeSignature(array->element);
        return text;
    }
    case kTypeObject:
    case kTypeClass:
        return "o<" + ClassNameOf(ClassOfType(type)) + ">";
    case kTypeNamedClass:
        // Uses the stored name text directly, with no descriptor lookup.
        return std::string("o<") + static_cast<const NamedClassTypeRef *>(type)->name + ">";
    default:
        return {};
    }
}

VexaString *TypeSignatureString(const TypeRef *type) {
    std::string s = TypeSignature(type);
    // Encoded as ASCII from the std::string's bytes and length.
    return StringCreate(s.data(), uint32_t(s.size()), VEXA_ENC_ASCII);
}

std::string TypeName(const TypeRef *type) {
    // Unlike TypeSignature, a null type here means "Variant" rather than "".
    if (!type) return "Variant";
    switch (type->kind) {
    case kTypePrimitive: {
        const char *name = static_cast<const PrimitiveTypeRef *>(type)->name;
        return name ? name : "";
    }
    case kTypeArray:
        // The dimension count is dropped, so an array of Integer shows the same name as a plain
        // Integer.
        return TypeName(static_cast<const ArrayTypeRef *>(type)->element);
    case kTypeObject:
    case kTypeClass:
        return ClassNameOf(ClassOfType(type));
    case kTypeNamedClass:
        return static_cast<const NamedClassTypeRef *>(type)->name;
    default:
        return {};
    }
}

}  // namespace vexa
