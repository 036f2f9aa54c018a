/* vexa_streams.h - the stream classes BinaryStream, TextInputStream and
 * TextOutputStream, and the FolderItem members that open files as streams.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 *
 * A stream holds a storage: a file, the bytes of a string (read-only) or a
 * MemoryBlock (grown when writing past its end).  Failures are never
 * raised: LastErrorCode holds the Win32 error code, or 100 when the storage
 * cannot do the operation; short reads give 0, false or a shorter string.
 * After Close every call does nothing and LastErrorCode keeps the error
 * seen at closing.  A nil stream is a failed-assertion report.
 *
 * Handle types: 1 Win32 file handle, 2 C runtime FILE*, 3 C runtime file
 * descriptor.  A handle constructor raises UnsupportedFormatException when
 * the handle cannot be attached.  Encoding arguments may be nil: strings
 * read are then tagged VEXA_ENC_UNKNOWN (or, for text input, with the
 * stream's Encoding). */
#ifndef VEXA_SDK_STREAMS_H
#define VEXA_SDK_STREAMS_H

/* BinaryStream: values stored big-endian unless LittleEndian (a Boolean
 * field after the storage pointer, false for a new stream; a stream over a
 * MemoryBlock starts with the block's). */
void BinaryStringStringCtor(VexaObject *stream, VexaString *s);
void BinaryStringMemoryBlockCtor(VexaObject *stream, VexaObject *block);
void BinaryStreamHandleCtor(VexaObject *stream, int32_t handle, int32_t type);
int32_t BinaryStreamHandleGetter(VexaObject *stream, int32_t type);  /* -1 when none */
void BinaryStreamDestructor(VexaObject *stream);
void BinaryStreamClose(VexaObject *stream);
void BinaryStreamFlush(VexaObject *stream);
int32_t BinaryStreamEOF(VexaObject *stream);
int32_t BinaryStreamLastErrorGetter(VexaObject *stream);  /* also ReadError, WriteError */
uint64_t BinaryStreamGetLength(VexaObject *stream);
void BinaryStreamSetLength(VexaObject *stream, uint32_t unused, uint64_t length);
uint64_t BinaryStreamGetPosition(VexaObject *stream);
void BinaryStreamSetPosition(VexaObject *stream, uint32_t unused, uint64_t position);

int32_t BinaryStreamReadByte(VexaObject *stream);   /* 0..255 */
int32_t BinaryStreamReadUInt8(VexaObject *stream);
int32_t BinaryStreamReadInt8(VexaObject *stream);   /* -128..127 */
int32_t BinaryStreamReadShort(VexaObject *stream);  /* sign-extended */
int32_t BinaryStreamReadInt16(VexaObject *stream);
int32_t BinaryStreamReadUInt16(VexaObject *stream);
int32_t BinaryStreamReadLong(VexaObject *stream);
int32_t BinaryStreamReadInt32(VexaObject *stream);
uint32_t BinaryStreamReadUInt32(VexaObject *stream);
int64_t BinaryStreamReadInt64(VexaObject *stream);
uint64_t BinaryStreamReadUInt64(VexaObject *stream);
int64_t BinaryStreamReadCurrency(VexaObject *stream);
float BinaryStreamReadSingle(VexaObject *stream);
double BinaryStreamReadDouble(VexaObject *stream);
int32_t BinaryStreamReadBoolean(VexaObject *stream);
/* A length byte, then that many bytes. */
VexaString *BinaryStreamReadPString(VexaObject *stream, VexaObject *encoding);
/* At most the bytes left before the end. */
VexaString *BinaryStreamRead(VexaObject *stream, int32_t byteCount, VexaObject *encoding);

void BinaryStreamWriteByte(VexaObject *stream, int32_t value);
void BinaryStreamWriteUInt8(VexaObject *stream, int32_t value);
void BinaryStreamWriteInt8(VexaObject *stream, int32_t value);
void BinaryStreamWriteShort(VexaObject *stream, int32_t value);
void BinaryStreamWriteInt16(VexaObject *stream, int32_t value);
void BinaryStreamWriteUInt16(VexaObject *stream, int32_t value);
void BinaryStreamWriteLong(VexaObject *stream, int32_t value);
void BinaryStreamWriteInt32(VexaObject *stream, int32_t value);
void BinaryStreamWriteUInt32(VexaObject *stream, uint32_t value);
void BinaryStreamWriteInt64(VexaObject *stream, int64_t value);
void BinaryStreamWriteUInt64(VexaObject *stream, uint64_t value);
void BinaryStreamWriteCurrency(VexaObject *stream, int64_t value);
void BinaryStreamWriteSingle(VexaObject *stream, float value);
void BinaryStreamWriteDouble(VexaObject *stream, double value);
void BinaryStreamWriteBoolean(VexaObject *stream, int32_t value);  /* one byte, 1 or 0 */
void BinaryStreamWritePString(VexaObject *stream, VexaString *s);  /* cut at 255 bytes */
void BinaryStreamWrite(VexaObject *stream, VexaString *s);         /* the bytes as they are */

/* TextInputStream: Encoding is an object field after the storage pointer. */
void TextInputStreamHandleCtor(VexaObject *stream, int32_t handle, int32_t type);
int32_t TextInputStreamHandleGetter(VexaObject *stream, int32_t type);
/* Lines end at CR, LF or CR LF (16-bit units for UTF-16); the end is dropped. */
VexaString *TextInputStreamReadLine(VexaObject *stream, VexaObject *encoding);
VexaString *TextInputStreamRead(VexaObject *stream, int32_t count, VexaObject *encoding);
VexaString *TextInputStreamReadAll(VexaObject *stream, VexaObject *encoding);
void TextInputStreamClose(VexaObject *stream);
void TextInputStreamDestructor(VexaObject *stream);
int32_t TextInputStreamEOF(VexaObject *stream);
int32_t TextInputStreamReadError(VexaObject *stream);
int32_t TextInputStreamLastErrorGetter(VexaObject *stream);
uint64_t TextInputStreamGetPosition(VexaObject *stream);  /* PositionB */
void TextInputStreamSetPosition(VexaObject *stream, uint32_t unused, uint64_t position);

/* TextOutputStream: Delimiter is a String field after the storage pointer;
 * empty means CR LF.  The delimiter is converted to the line's encoding. */
void TextOutputStreamHandleCtor(VexaObject *stream, int32_t handle, int32_t type);
int32_t TextOutputStreamHandleGetter(VexaObject *stream, int32_t type);
void TextOutputStreamWrite(VexaObject *stream, VexaString *line);
void TextOutputStreamWriteLine(VexaObject *stream, VexaString *line);
void TextOutputStreamClose(VexaObject *stream);
void TextOutputStreamDestructor(VexaObject *stream);
void TextOutputStreamFlush(VexaObject *stream);
int32_t TextOutputStreamWriteError(VexaObject *stream);
int32_t TextOutputStreamLastErrorGetter(VexaObject *stream);

/* FolderItem's files as streams: nil, with the item's LastErrorCode set,
 * when the file cannot be opened.  Create truncates; append creates a
 * missing file and starts at its end. */
VexaObject *FolderItemOpenAsBinaryFile(VexaObject *item, int32_t readWrite);
VexaObject *FolderItemCreateBinaryFile(VexaObject *item, VexaString *type);
VexaObject *FolderItemOpenAsTextFile(VexaObject *item);
VexaObject *FolderItemCreateTextFile(VexaObject *item);
VexaObject *FolderItemAppendToTextFile(VexaObject *item);

#endif
