/* vexa_numtext.h - numbers to text and text to numbers.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_NUMTEXT_H
#define VEXA_SDK_NUMTEXT_H

/* Str: decimal text tagged ASCII.  Doubles and Singles get 7 significant
 * digits (fixed form, or "1.234567e+6" outside 0.00001 .. 1000000). */
VexaString *StringStrDouble(double value);
VexaString *StringStrSingle(float value);
VexaString *StringStrInt8(int8_t value);
VexaString *StringStrUInt8(uint8_t value);
VexaString *StringStrInt16(int16_t value);
VexaString *StringStrUInt16(uint16_t value);
VexaString *StringStrInt32(int32_t value);
VexaString *StringStrUInt32(uint32_t value);
VexaString *StringStrInt64(int64_t value);
VexaString *StringStrUInt64(uint64_t value);
/* A Currency is a 64-bit count of ten-thousandths: 125000 reads "12.5". */
VexaString *StringStrCurrency(int64_t value);

/* Format(value, format): "#", "0", ".", ",", "%", "E", "+", "-", "\x",
 * up to three ";"-separated sections; the locale's separators. */
VexaString *StringFormat(double value, VexaString *format);

/* Text to numbers; never fail: non-numbers give 0 or their leading part. */
double StringVal(VexaString *s);
double runCDbl(VexaString *s);   /* Val after removing the locale's separators */
int64_t runCLong(VexaString *s);

/* Hexadecimal, octal and binary digits of the value's bit pattern at its own
 * width, upper case, no leading zeros.  The Single and Double forms first
 * truncate to a 32-bit integer. */
VexaString *RuntimeHex(int32_t value);
VexaString *RuntimeHexInt8(int8_t value);
VexaString *RuntimeHexUInt8(uint8_t value);
VexaString *RuntimeHexInt16(int16_t value);
VexaString *RuntimeHexUInt16(uint16_t value);
VexaString *RuntimeHexUInt32(uint32_t value);
VexaString *RuntimeHexInt64(int64_t value);
VexaString *RuntimeHexUInt64(uint64_t value);
VexaString *RuntimeHexSingle(float value);
VexaString *RuntimeHexDouble(double value);

VexaString *RuntimeOct(int32_t value);
VexaString *RuntimeOctInt8(int8_t value);
VexaString *RuntimeOctUInt8(uint8_t value);
VexaString *RuntimeOctInt16(int16_t value);
VexaString *RuntimeOctUInt16(uint16_t value);
VexaString *RuntimeOctUInt32(uint32_t value);
VexaString *RuntimeOctInt64(int64_t value);
VexaString *RuntimeOctUInt64(uint64_t value);
VexaString *RuntimeOctSingle(float value);
VexaString *RuntimeOctDouble(double value);

VexaString *RuntimeBin(int32_t value);
VexaString *RuntimeBinInt8(int8_t value);
VexaString *RuntimeBinUInt8(uint8_t value);
VexaString *RuntimeBinInt16(int16_t value);
VexaString *RuntimeBinUInt16(uint16_t value);
VexaString *RuntimeBinUInt32(uint32_t value);
VexaString *RuntimeBinInt64(int64_t value);
VexaString *RuntimeBinUInt64(uint64_t value);
VexaString *RuntimeBinSingle(float value);
VexaString *RuntimeBinDouble(double value);

#endif
