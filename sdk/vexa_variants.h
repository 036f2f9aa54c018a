/* vexa_variants.h - variants and boxed values.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 *
 * A variant is an object reference: Nil, any object (arrays and Date objects
 * included) or a box, an immutable object of one of the classes
 * _VariantInt32 ... _VariantOSType holding one value.  Boxing returns a new
 * reference; unboxing borrows the variant.  Booleans come back as 0 or 1 in
 * the whole register. */
#ifndef VEXA_SDK_VARIANTS_H
#define VEXA_SDK_VARIANTS_H

/* VarType codes. */
#define VEXA_VAR_NIL          0
#define VEXA_VAR_INT32        2
#define VEXA_VAR_INT64        3
#define VEXA_VAR_SINGLE       4
#define VEXA_VAR_DOUBLE       5
#define VEXA_VAR_CURRENCY     6
#define VEXA_VAR_DATE         7
#define VEXA_VAR_STRING       8
#define VEXA_VAR_OBJECT       9
#define VEXA_VAR_BOOLEAN      11
#define VEXA_VAR_COLOR        16
#define VEXA_VAR_CSTRING      18
#define VEXA_VAR_WSTRING      19
#define VEXA_VAR_PSTRING      20
#define VEXA_VAR_CFSTRINGREF  21
#define VEXA_VAR_WINDOWPTR    22
#define VEXA_VAR_OSTYPE       23
#define VEXA_VAR_PTR          26
#define VEXA_VAR_STRUCTURE    36
#define VEXA_VAR_ARRAY        0x1000 /* added to the element's code */

/* A Currency value is a 64-bit count of ten-thousandths. */

/* Boxing: a new variant owned by the caller. */
VexaObject *Int32ToVariant(int32_t value);
VexaObject *intToVariant(int32_t value);
VexaObject *UInt32ToVariant(uint32_t value);
VexaObject *Int64ToVariant(int64_t value);
VexaObject *UInt64ToVariant(uint64_t value);
VexaObject *SingleToVariant(float value);
VexaObject *DoubleToVariant(double value);
VexaObject *doubleToVariant(double value);
VexaObject *BooleanToVariant(int32_t value);   /* any non-zero low byte is true */
VexaObject *booleanToVariant(int32_t value);
VexaObject *ColorToVariant(uint32_t value);
VexaObject *colorToVariant(uint32_t value);
VexaObject *CurrencyToVariant(int64_t value);
VexaObject *StringToVariant(VexaString *value); /* the box takes its own reference */
VexaObject *stringToVariant(VexaString *value);
VexaObject *PtrToVariant(void *value);
/* The text boxes keep the pointer only: the text must outlive the box. */
VexaObject *CStringToVariant(const char *value);
VexaObject *WStringToVariant(const uint16_t *value);
VexaObject *PStringToVariant(const unsigned char *value);
VexaObject *CFStringRefToVariant(void *value);
VexaObject *WindowPtrToVariant(void *value);
VexaObject *OSTypeToVariant(uint32_t value);
/* A copy of `length` bytes of a structure named `name`. */
VexaObject *StructureToVariant(const void *bytes, int32_t length, VexaString *name);
VexaObject *PluginStructureToVariant(const void *bytes, int32_t length, VexaString *name);
/* Objects are their own variants: one more reference to the object. */
VexaObject *ObjectToVariant(VexaObject *object);
VexaObject *DateToVariant(VexaObject *date);
VexaObject *VariantToObject(VexaObject *variant);

/* Unboxing: Nil gives 0, the empty string or Nil; a value without the
 * conversion raises TypeMismatchException.  Strings and the Date object
 * are new references; the CString, PString and WString pointers live as
 * long as the variant (a WString made from a String box is a buffer of
 * StringToWString, released with UnlockWString). */
int32_t VariantToInt32(VexaObject *v);
uint32_t VariantToUInt32(VexaObject *v);
int64_t VariantToInt64(VexaObject *v);
uint64_t VariantToUInt64(VexaObject *v);
float VariantToSingle(VexaObject *v);
double VariantToDouble(VexaObject *v);
int32_t VariantToBoolean(VexaObject *v);
uint32_t VariantToColor(VexaObject *v);
int64_t VariantToCurrency(VexaObject *v);
VexaString *VariantToString(VexaObject *v);
VexaString *StringStrVariant(VexaObject *v);
VexaObject *VariantToDate(VexaObject *v);
void *VariantToPtr(VexaObject *v);
const char *VariantToCString(VexaObject *v);
const uint16_t *VariantToWString(VexaObject *v);
const unsigned char *VariantToPString(VexaObject *v);
void *VariantToCFStringRef(VexaObject *v);
void *VariantToWindowPtr(VexaObject *v);
uint32_t VariantToOSType(VexaObject *v);
/* Copies the structure's bytes (at most `length`) to `destination`; the
 * number of bytes copied, 0 and TypeMismatchException for a variant that
 * holds no structure. */
int32_t PluginStructureFromVariant(VexaObject *v, void *destination, int32_t length);

/* CStr, and the hexadecimal, octal and binary text of a variant's value. */
VexaString *runCStr(VexaObject *v);
VexaString *RuntimeHexVariant(VexaObject *v);
VexaString *RuntimeOctVariant(VexaObject *v);
VexaString *RuntimeBinVariant(VexaObject *v);

/* Tests and operators.  Binary operators raise NilObjectException for a
 * Nil operand; incompatible operands raise TypeMismatchException; integer
 * division and modulo by zero raise RuntimeException ("Division by
 * zero").  Each operator returns a new variant (Nil after a raise). */
int32_t IsNull(VexaObject *v);
int32_t VarType(VexaObject *v, int32_t defaultCode);
int32_t VariantIsArray(VexaObject *v);
int32_t VariantGetArrayElementType(VexaObject *v);
int32_t RuntimeIsNumeric(VexaObject *v);
int32_t VariantEqual(VexaObject *a, VexaObject *b);
int32_t VariantCompare(VexaObject *a, VexaObject *b);
int32_t VariantHash(VexaObject *v);
VexaObject *VariantAdd(VexaObject *a, VexaObject *b);
VexaObject *VariantSubtract(VexaObject *a, VexaObject *b);
VexaObject *VariantMultiply(VexaObject *a, VexaObject *b);
VexaObject *VariantDivide(VexaObject *a, VexaObject *b);
VexaObject *VariantIntegerDivide(VexaObject *a, VexaObject *b);
VexaObject *VariantModulo(VexaObject *a, VexaObject *b);
VexaObject *VariantPower(VexaObject *a, VexaObject *b);
/* (self, left): the variant stands on the right of the operator. */
VexaObject *VariantAddRight(VexaObject *self, VexaObject *left);
VexaObject *VariantSubtractRight(VexaObject *self, VexaObject *left);
VexaObject *VariantDivideRight(VexaObject *self, VexaObject *left);
VexaObject *VariantIntegerDivideRight(VexaObject *self, VexaObject *left);
VexaObject *VariantModuloRight(VexaObject *self, VexaObject *left);
VexaObject *VariantPowerRight(VexaObject *self, VexaObject *left);
VexaObject *VariantNegate(VexaObject *a);
/* And and Or leave the right operand unread when the left decides. */
VexaObject *VariantAnd(VexaObject *a, VexaObject *b);
VexaObject *VariantOr(VexaObject *a, VexaObject *b);
VexaObject *VariantNot(VexaObject *a);
/* Checked assignments: the array with one more reference, or Nil and
 * TypeMismatchException.  elementType is an array element type code. */
VexaObject *VariantArrayAssignmentWithTypeCheck(int32_t elementType, VexaObject *v);
VexaObject *VariantStructureArrayAssignmentWithTypeCheck(VexaString *name, VexaObject *v);
void VariantStructureTypeCheck(VexaObject *v, VexaString *name);

/* The boxes' own conversions and hashes (what the unboxing entry points
 * reach).  An application class takes part by declaring a method entry
 * named "Operator_Convert" whose signature ends in the result's type
 * signature ("()i4", "()f8", "()s", "()o<Date>"; "WString", "OSType" and
 * "CFStringRef" for those types), and "Operator_Hash" returning Integer. */
int32_t Int32ObjectToInt32(VexaObject *box);
uint32_t Int32ObjectToUInt32(VexaObject *box);
int64_t Int32ObjectToInt64(VexaObject *box);
uint64_t Int32ObjectToUInt64(VexaObject *box);
float Int32ObjectToSingle(VexaObject *box);
double Int32ObjectToDouble(VexaObject *box);
int64_t Int32ObjectToCurrency(VexaObject *box);
int32_t Int32ObjectToBoolean(VexaObject *box);
uint32_t Int32ObjectToColor(VexaObject *box);
VexaString *Int32ObjectToString(VexaObject *box);
void *Int32ObjectToPtr(VexaObject *box);
int32_t UInt32ObjectToInt32(VexaObject *box);
uint32_t UInt32ObjectToUInt32(VexaObject *box);
int64_t UInt32ObjectToInt64(VexaObject *box);
uint64_t UInt32ObjectToUInt64(VexaObject *box);
float UInt32ObjectToSingle(VexaObject *box);
double UInt32ObjectToDouble(VexaObject *box);
int64_t UInt32ObjectToCurrency(VexaObject *box);
int32_t UInt32ObjectToBoolean(VexaObject *box);
uint32_t UInt32ObjectToColor(VexaObject *box);
VexaString *UInt32ObjectToString(VexaObject *box);
void *UInt32ObjectToPtr(VexaObject *box);
int32_t Int64ObjectToInt32(VexaObject *box);
uint32_t Int64ObjectToUInt32(VexaObject *box);
int64_t Int64ObjectToInt64(VexaObject *box);
uint64_t Int64ObjectToUInt64(VexaObject *box);
float Int64ObjectToSingle(VexaObject *box);
double Int64ObjectToDouble(VexaObject *box);
int64_t Int64ObjectToCurrency(VexaObject *box);
int32_t Int64ObjectToBoolean(VexaObject *box);
uint32_t Int64ObjectToColor(VexaObject *box);
VexaString *Int64ObjectToString(VexaObject *box);
void *Int64ObjectToPtr(VexaObject *box);
int32_t UInt64ObjectToInt32(VexaObject *box);
uint32_t UInt64ObjectToUInt32(VexaObject *box);
int64_t UInt64ObjectToInt64(VexaObject *box);
uint64_t UInt64ObjectToUInt64(VexaObject *box);
float UInt64ObjectToSingle(VexaObject *box);
double UInt64ObjectToDouble(VexaObject *box);
int64_t UInt64ObjectToCurrency(VexaObject *box);
int32_t UInt64ObjectToBoolean(VexaObject *box);
uint32_t UInt64ObjectToColor(VexaObject *box);
VexaString *UInt64ObjectToString(VexaObject *box);
void *UInt64ObjectToPtr(VexaObject *box);
int32_t SingleObjectToInt32(VexaObject *box);
uint32_t SingleObjectToUInt32(VexaObject *box);
int64_t SingleObjectToInt64(VexaObject *box);
uint64_t SingleObjectToUInt64(VexaObject *box);
float SingleObjectToSingle(VexaObject *box);
double SingleObjectToDouble(VexaObject *box);
int64_t SingleObjectToCurrency(VexaObject *box);
int32_t SingleObjectToBoolean(VexaObject *box);
uint32_t SingleObjectToColor(VexaObject *box);
VexaString *SingleObjectToString(VexaObject *box);
void *SingleObjectToPtr(VexaObject *box);
int32_t DoubleObjectToInt32(VexaObject *box);
uint32_t DoubleObjectToUInt32(VexaObject *box);
int64_t DoubleObjectToInt64(VexaObject *box);
uint64_t DoubleObjectToUInt64(VexaObject *box);
float DoubleObjectToSingle(VexaObject *box);
double DoubleObjectToDouble(VexaObject *box);
int64_t DoubleObjectToCurrency(VexaObject *box);
int32_t DoubleObjectToBoolean(VexaObject *box);
uint32_t DoubleObjectToColor(VexaObject *box);
VexaString *DoubleObjectToString(VexaObject *box);
void *DoubleObjectToPtr(VexaObject *box);
int32_t CurrencyObjectToInt32(VexaObject *box);
uint32_t CurrencyObjectToUInt32(VexaObject *box);
int64_t CurrencyObjectToInt64(VexaObject *box);
uint64_t CurrencyObjectToUInt64(VexaObject *box);
float CurrencyObjectToSingle(VexaObject *box);
double CurrencyObjectToDouble(VexaObject *box);
int64_t CurrencyObjectToCurrency(VexaObject *box);
int32_t CurrencyObjectToBoolean(VexaObject *box);
uint32_t CurrencyObjectToColor(VexaObject *box);
VexaString *CurrencyObjectToString(VexaObject *box);
void *CurrencyObjectToPtr(VexaObject *box);
int32_t BooleanObjectToInt32(VexaObject *box);
uint32_t BooleanObjectToUInt32(VexaObject *box);
int64_t BooleanObjectToInt64(VexaObject *box);
uint64_t BooleanObjectToUInt64(VexaObject *box);
float BooleanObjectToSingle(VexaObject *box);
double BooleanObjectToDouble(VexaObject *box);
int64_t BooleanObjectToCurrency(VexaObject *box);
int32_t BooleanObjectToBoolean(VexaObject *box);
VexaString *BooleanObjectToString(VexaObject *box);
int32_t ColorObjectToInt32(VexaObject *box);
uint32_t ColorObjectToUInt32(VexaObject *box);
int64_t ColorObjectToInt64(VexaObject *box);
uint64_t ColorObjectToUInt64(VexaObject *box);
float ColorObjectToSingle(VexaObject *box);
double ColorObjectToDouble(VexaObject *box);
uint32_t ColorObjectToColor(VexaObject *box);
VexaString *ColorObjectToString(VexaObject *box);
int32_t StringObjectToInt32(VexaObject *box);
uint32_t StringObjectToUInt32(VexaObject *box);
int64_t StringObjectToInt64(VexaObject *box);
uint64_t StringObjectToUInt64(VexaObject *box);
float StringObjectToSingle(VexaObject *box);
double StringObjectToDouble(VexaObject *box);
int64_t StringObjectToCurrency(VexaObject *box);
int32_t StringObjectToBoolean(VexaObject *box);
uint32_t StringObjectToColor(VexaObject *box);
VexaString *StringObjectToString(VexaObject *box);
const char *StringObjectToCString(VexaObject *box);
const uint16_t *StringObjectToWString(VexaObject *box);
const unsigned char *StringObjectToPString(VexaObject *box);
uint32_t StringObjectToOSType(VexaObject *box);
int32_t CStringObjectToInt32(VexaObject *box);
uint32_t CStringObjectToUInt32(VexaObject *box);
int64_t CStringObjectToInt64(VexaObject *box);
uint64_t CStringObjectToUInt64(VexaObject *box);
float CStringObjectToSingle(VexaObject *box);
double CStringObjectToDouble(VexaObject *box);
int64_t CStringObjectToCurrency(VexaObject *box);
int32_t CStringObjectToBoolean(VexaObject *box);
VexaString *CStringObjectToString(VexaObject *box);
const char *CStringObjectToCString(VexaObject *box);
void *CStringObjectToPtr(VexaObject *box);
int32_t WStringObjectToInt32(VexaObject *box);
uint32_t WStringObjectToUInt32(VexaObject *box);
int64_t WStringObjectToInt64(VexaObject *box);
uint64_t WStringObjectToUInt64(VexaObject *box);
float WStringObjectToSingle(VexaObject *box);
double WStringObjectToDouble(VexaObject *box);
int64_t WStringObjectToCurrency(VexaObject *box);
int32_t WStringObjectToBoolean(VexaObject *box);
VexaString *WStringObjectToString(VexaObject *box);
const uint16_t *WStringObjectToWString(VexaObject *box);
void *WStringObjectToPtr(VexaObject *box);
int32_t PStringObjectToInt32(VexaObject *box);
uint32_t PStringObjectToUInt32(VexaObject *box);
int64_t PStringObjectToInt64(VexaObject *box);
uint64_t PStringObjectToUInt64(VexaObject *box);
float PStringObjectToSingle(VexaObject *box);
double PStringObjectToDouble(VexaObject *box);
int64_t PStringObjectToCurrency(VexaObject *box);
int32_t PStringObjectToBoolean(VexaObject *box);
VexaString *PStringObjectToString(VexaObject *box);
const unsigned char *PStringObjectToPString(VexaObject *box);
void *PStringObjectToPtr(VexaObject *box);
VexaString *CFStringRefObjectToString(VexaObject *box);
void *CFStringRefObjectToCFStringRef(VexaObject *box);
void *CFStringRefObjectToPtr(VexaObject *box);
int32_t PtrObjectToInt32(VexaObject *box);
uint32_t PtrObjectToUInt32(VexaObject *box);
int64_t PtrObjectToInt64(VexaObject *box);
uint64_t PtrObjectToUInt64(VexaObject *box);
VexaString *PtrObjectToString(VexaObject *box);
void *PtrObjectToPtr(VexaObject *box);
VexaString *WindowPtrObjectToString(VexaObject *box);
void *WindowPtrObjectToWindowPtr(VexaObject *box);
int32_t OSTypeObjectToInt32(VexaObject *box);
uint32_t OSTypeObjectToUInt32(VexaObject *box);
int64_t OSTypeObjectToInt64(VexaObject *box);
uint64_t OSTypeObjectToUInt64(VexaObject *box);
VexaString *OSTypeObjectToString(VexaObject *box);
uint32_t OSTypeObjectToOSType(VexaObject *box);
VexaString *StructureObjectToString(VexaObject *box);
int32_t Int32ObjectHash(VexaObject *box);
int32_t UInt32ObjectHash(VexaObject *box);
int32_t Int64ObjectHash(VexaObject *box);
int32_t UInt64ObjectHash(VexaObject *box);
int32_t SingleObjectHash(VexaObject *box);
int32_t DoubleObjectHash(VexaObject *box);
int32_t BooleanObjectHash(VexaObject *box);
int32_t ColorObjectHash(VexaObject *box);
int32_t CurrencyObjectHash(VexaObject *box);
int32_t StringObjectHash(VexaObject *box);
int32_t StructureObjectHash(VexaObject *box);
int32_t PtrObjectHash(VexaObject *box);
int32_t CStringObjectHash(VexaObject *box);
int32_t WStringObjectHash(VexaObject *box);
int32_t PStringObjectHash(VexaObject *box);
int32_t CFStringRefObjectHash(VexaObject *box);
int32_t WindowPtrObjectHash(VexaObject *box);
int32_t OSTypeObjectHash(VexaObject *box);

/* Numeric helpers compiled code calls for conversions and for 64-bit and
 * Currency arithmetic (Currency: a 64-bit count of ten-thousandths).
 * A Currency from a Double rounds to nearest; out of range or NaN gives the
 * lowest 64-bit value.  Division by zero raises RuntimeException. */
double RuntimeCvtSInt32ToReal64(int32_t value);
int64_t RuntimeCvtReal64ToCurrency(double value);
int64_t RuntimeMulSInt64(int64_t a, int64_t b);
int64_t RuntimeDivCurrency(int64_t a, int64_t b);

#endif
