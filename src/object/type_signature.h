// Primitive type records for the static tables, type names and the type
// signature codes stored in property entries and method items.
#pragma once
#include <string>

#include "object/descriptor.h"

namespace vexa {

// One record per primitive type name; tables point at these.
namespace types {
inline constexpr PrimitiveTypeRef kInteger{"Integer"};
inline constexpr PrimitiveTypeRef kString{"String"};
inline constexpr PrimitiveTypeRef kBoolean{"Boolean"};
inline constexpr PrimitiveTypeRef kDouble{"Double"};
inline constexpr PrimitiveTypeRef kInt64{"Int64"};
inline constexpr PrimitiveTypeRef kCurrency{"Currency"};
inline constexpr PrimitiveTypeRef kUInt64{"UInt64"};
inline constexpr PrimitiveTypeRef kInt8{"Int8"};
inline constexpr PrimitiveTypeRef kInt16{"Int16"};
inline constexpr PrimitiveTypeRef kUInt8{"UInt8"};
inline constexpr PrimitiveTypeRef kUInt16{"UInt16"};
inline constexpr PrimitiveTypeRef kUInt32{"UInt32"};
inline constexpr PrimitiveTypeRef kSingle{"Single"};
inline constexpr PrimitiveTypeRef kPtr{"Ptr"};
inline constexpr PrimitiveTypeRef kColor{"Color"};
inline constexpr PrimitiveTypeRef kWindowPtr{"WindowPtr"};
inline constexpr PrimitiveTypeRef kOSType{"OSType"};
inline constexpr PrimitiveTypeRef kCString{"CString"};
inline constexpr PrimitiveTypeRef kPString{"PString"};
inline constexpr PrimitiveTypeRef kCFStringRef{"CFStringRef"};
inline constexpr PrimitiveTypeRef kWString{"WString"};
inline constexpr PrimitiveTypeRef kInt32{"Int32"};
inline constexpr PrimitiveTypeRef kByte{"Byte"};
inline constexpr PrimitiveTypeRef kShort{"Short"};
}  // namespace types

// The type's signature: "i4", "a1s", "o<Dictionary>" ...  An unknown
// primitive name is reported (failed assertion) and gives "".  Null: "".
std::string TypeSignature(const TypeRef *type);
// The same as a string record (ASCII); null for "".
VexaString *TypeSignatureString(const TypeRef *type);

// The name a declaration shows: the primitive name, the element's name for
// an array, the class name for a class; "Variant" for null.
std::string TypeName(const TypeRef *type);

}  // namespace vexa
