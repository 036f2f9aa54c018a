// TextInputStream (lines and blocks read through a 1,024-byte buffer) and
// TextOutputStream (text and lines with a delimiter).  Neither converts the
// text itself: bytes go in and out as they are, tagged with an encoding.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "app/console_app.h"
#include "files/stream_support.h"
#include "files/streams.h"
#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"

namespace vexa {

extern ObjectDefinition gReadableDescriptor;
extern ObjectDefinition gWriteableDescriptor;

namespace {

ClassDefinition *gTextInputStreamClass;
ClassDefinition *gTextOutputStreamClass;

// --- static tables -----------------------------------------------------------

const IntrinsicParamEntry kReadParams[] = {
    {"Count", &types::kInteger, 0, {0}, 0, {}},
    {"encoding", nullptr, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kEncodingParam[] = {{"encoding", nullptr, 0, {0}, 0, {}}};
const IntrinsicParamEntry kHandleCtorParams[] = {
    {"handle", &types::kInteger, 0, {0}, 0, {}},
    {"type", &types::kInteger, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kTypeParam[] = {{"type", &types::kInteger, 0, {0}, 0, {}}};
const IntrinsicParamEntry kLineParam[] = {{"Line", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kOptionalLineParam[] = {{"Line", &types::kString, kParamHasDefault, {0}, 0, {}}};

// Each entry names its routine twice, as code and as the routine's own identifier text via
// #routine, so the recorded entry name always matches the function that is called.
#define VEXA_METHOD(text, type, rows, n, routine) \
    {.name = text, .result = type, .params = rows, .paramCount = n, .function = Code(routine), .entryName = #routine, .flags = 4}

// The count passed with each row array must equal that array's length, as kReadParams has two rows
// for Read's 2.
const IntrinsicMethodEntry kTextInputMethods[] = {
    VEXA_METHOD("Constructor", nullptr, kHandleCtorParams, 2, TextInputStreamHandleCtor),
    VEXA_METHOD("Handle", &types::kInteger, kTypeParam, 1, TextInputStreamHandleGetter),
    VEXA_METHOD("Read", &types::kString, kReadParams, 2, TextInputStreamRead),
    VEXA_METHOD("ReadLine", &types::kString, kEncodingParam, 1, TextInputStreamReadLine),
    VEXA_METHOD("ReadAll", &types::kString, kEncodingParam, 1, TextInputStreamReadAll),
    VEXA_METHOD("Close", nullptr, nullptr, 0, TextInputStreamClose),
    VEXA_METHOD("EOF", &types::kBoolean, nullptr, 0, TextInputStreamEOF),
    VEXA_METHOD("ReadError", &types::kBoolean, nullptr, 0, TextInputStreamReadError),
};
// Encoding reads and writes the object's encoding field in place through its offset, while
// PositionB goes through routines that allow for bytes still waiting in the read buffer.
const IntrinsicPropertyEntry kTextInputProperties[] = {
    {4, "Encoding", nullptr, Code(objGetter), "objGetter", Code(objSetter), "objSetter",
     offsetof(TextInputStreamObject, encoding), 0},
    {4, "PositionB", &types::kUInt64, Code(TextInputStreamGetPosition), "TextInputStreamGetPosition",
     Code(TextInputStreamSetPosition), "TextInputStreamSetPosition", 0, 0},
    {4, "LastErrorCode", &types::kInteger, Code(TextInputStreamLastErrorGetter), "TextInputStreamLastErrorGetter",
     nullptr, nullptr, 0, 0},
};
ObjectDefinition *const kTextInputInterfaces[] = {&gReadableDescriptor};
// keepDefinition makes the built class land in gTextInputStreamClass, which NewStream checks
// before making an object.
const IntrinsicClassTables kTextInputTables = {
    .className = "TextInputStream",
    .objectSize = sizeof(TextInputStreamObject),
    .visibility = {1, 1},
    .finalizer = {Code(TextInputStreamDestructor), "TextInputStreamDestructor"},
    .methods = kTextInputMethods,
    .properties = kTextInputProperties,
    .interfaces = kTextInputInterfaces,
    .keepDefinition = &gTextInputStreamClass,
};

const IntrinsicMethodEntry kTextOutputMethods[] = {
    VEXA_METHOD("Constructor", nullptr, kHandleCtorParams, 2, TextOutputStreamHandleCtor),
    VEXA_METHOD("Handle", &types::kInteger, kTypeParam, 1, TextOutputStreamHandleGetter),
    VEXA_METHOD("WriteLine", nullptr, kOptionalLineParam, 1, TextOutputStreamWriteLine),
    VEXA_METHOD("Write", nullptr, kLineParam, 1, TextOutputStreamWrite),
    VEXA_METHOD("Close", nullptr, nullptr, 0, TextOutputStreamClose),
    VEXA_METHOD("Flush", nullptr, nullptr, 0, TextOutputStreamFlush),
    VEXA_METHOD("WriteError", &types::kBoolean, nullptr, 0, TextOutputStreamWriteError),
};
#undef VEXA_METHOD
const IntrinsicPropertyEntry kTextOutputProperties[] = {
    {4, "Delimiter", &types::kString, Code(stringGetter), "stringGetter", Code(stringSetter), "stringSetter",
     offsetof(TextOutputStreamObject, delimiter), 0},
    {4, "LastErrorCode", &types::kInteger, Code(TextOutputStreamLastErrorGetter), "TextOutputStreamLastErrorGetter",
     nullptr, nullptr, 0, 0},
};
ObjectDefinition *const kTextOutputInterfaces[] = {&gWriteableDescriptor};
const IntrinsicClassTables kTextOutputTables = {
    .className = "TextOutputStream",
    .objectSize = sizeof(TextOutputStreamObject),
    .visibility = {1, 1},
    .finalizer = {Code(TextOutputStreamDestructor), "TextOutputStreamDestructor"},
    .methods = kTextOutputMethods,
    .properties = kTextOutputProperties,
    .interfaces = kTextOutputInterfaces,
    .keepDefinition = &gTextOutputStreamClass,
};


constexpr uint32_t kEncodingUTF16 = VEXA_ENC_UTF16;
constexpr uint8_t kCR = 13, kLF = 10;

// --- input helpers ------------------------------------------------------------

TextInputStreamObject *Input(VexaObject *stream, int line) {
    // A null stream is reported as a failed assertion, while a closed stream (storage null) gives
    // null quietly, and callers then return their own failure value.
    if (!stream) {
        FailedStreamAssertion(line, "obj");
        return nullptr;
    }
    TextInputStreamObject *s = AsTextInputStream(stream);
    return s->storage ? s : nullptr;
}
// Declares `in` in the caller's scope, and __LINE__ expands to the caller's line, so the assertion
// names the routine that was called.
#define INPUT_OR(stream, failed)                            \
    TextInputStreamObject *in = Input(stream, __LINE__); \
    if (!in) return failed

// The encoding argument wins, then the stream's Encoding property; with neither, the text is
// tagged unknown.
uint32_t ReadEncoding(TextInputStreamObject *in, VexaObject *encoding) {
    if (encoding) return GetEncodingFromTEObject(encoding);
    if (in->encoding) return GetEncodingFromTEObject(in->encoding);
    return VEXA_ENC_UNKNOWN;
}

// Reads more into the buffer behind what is still unread (kept at the
// front, so a unit split between two reads stays whole).  The bytes read.
uint32_t Refill(TextInputStreamObject *in) {
    // With fillCount 1024 and readIndex 1000, 24 unread bytes move to the front and up to 1000
    // more are read behind them.
    int32_t kept = in->fillCount - in->readIndex;
    if (kept > 0 && in->readIndex > 0) std::memmove(in->buffer, in->buffer + in->readIndex, size_t(kept));
    if (kept < 0) kept = 0;
    in->readIndex = 0;
    in->fillCount = kept;
    uint32_t got = 0;
    // Read's result is not checked: a failed read adds only what `got` reports, and its error
    // stays in the storage's lastError for ReadError and LastErrorCode.
    in->storage->Read(in->buffer + kept, uint32_t(kTextBufferSize - kept), &got);
    in->fillCount += int32_t(got);
    return got;
}

// A line end in units of `width` bytes (1, or 2 for UTF-16 in machine order).
int32_t UnitAt(const TextInputStreamObject *in, int32_t i, int32_t width) {
    // UTF-16 units are taken low byte first, so bytes 0D 00 give 13; the caller must leave a whole
    // unit before `end`.
    return width == 1 ? in->buffer[i] : in->buffer[i] | in->buffer[i + 1] << 8;
}

// The index of the first CR or LF unit in [i, end), or end.
int32_t LineEndAt(const TextInputStreamObject *in, int32_t i, int32_t end, int32_t width) {
    if (width == 1) {
        const uint8_t *b = in->buffer;
        for (;;) {
            // Four bytes at a time while no byte is below 14, as CR and LF
            // are; a word that may hold one (a tab, say) is then looked
            // at byte by byte.
            for (uint32_t w; end - i >= 4; i += 4) {
                std::memcpy(&w, b + i, 4);
                // Flags a word when any byte is below 0x0E: byte 0x0A gives 0xFC with its top bit
                // set and not in ~w; 'a' (0x61) gives 0x53, and 0x90 gives 0x82, which ~w masks
                // off. A flagged word that holds no CR or LF only costs the byte loop below.
                if ((w - 0x0E0E0E0Eu) & ~w & 0x80808080u) break;
            }
            // Checks at most four bytes, the flagged word or the tail shorter than four; if none
            // is CR or LF, the word loop resumes after them.
            for (int32_t stop = std::min(end, i + 4); i < stop; ++i)
                if (b[i] == kCR || b[i] == kLF) return i;
            if (i >= end) return end;
        }
    }
    while (i < end && UnitAt(in, i, width) != kCR && UnitAt(in, i, width) != kLF) i += width;
    return i;
}

VexaString *ReadLine(TextInputStreamObject *in, uint32_t encoding) {
    // Other encodings are scanned a byte at a time.
    const int32_t width = encoding == kEncodingUTF16 ? 2 : 1;
    // Only a line that runs past the buffer is gathered here; most become
    // a string straight from the buffer.
    std::string gathered;
    for (;;) {
        int32_t start = in->readIndex;
        // With fillCount 7, start 0 and width 2, end is 6; the odd byte stays unread until a
        // refill completes its unit.
        int32_t end = in->fillCount - (in->fillCount - start) % width;  // whole units only
        int32_t i = LineEndAt(in, start, end, width);
        // When no line end is found this marks the scanned bytes as taken, since they are appended
        // to `gathered` below and Refill then keeps only what lies past them.
        in->readIndex = i;
        if (i < end) {
            const char *bytes = reinterpret_cast<const char *>(in->buffer + start);
            VexaString *line;
            if (gathered.empty()) {
                line = StringCreate(bytes, uint32_t(i - start), encoding);
            } else {
                gathered.append(bytes, size_t(i - start));
                line = StringCreate(gathered.data(), uint32_t(gathered.size()), encoding);
            }
            // The end is taken after the string: pairing a CR with an LF
            // may refill the buffer under it.
            bool cr = UnitAt(in, i, width) == kCR;
            // Steps past the CR or LF, which is never part of the returned line.
            in->readIndex += width;
            if (cr) {
                // A CR that ends the buffer may pair with an LF that starts the next one.
                if (in->fillCount - in->readIndex < width && !in->storage->AtEnd()) Refill(in);
                if (in->fillCount - in->readIndex >= width && UnitAt(in, in->readIndex, width) == kLF)
                    in->readIndex += width;
            }
            return line;
        }
        gathered.append(reinterpret_cast<const char *>(in->buffer + start), size_t(i - start));
        // Stops when the storage is at its end or a refill brings no bytes; what was gathered is
        // then the last line, empty when nothing was left.
        if (in->storage->AtEnd() || Refill(in) == 0) break;
    }
    // UTF-16 text of odd length ends in a byte that no unit holds.  It
    // becomes U+FFFD, so that the loss shows and the stream reaches its end.
    if (in->readIndex < in->fillCount) {
        gathered.append("\xFD\xFF", 2);
        in->readIndex = in->fillCount;
    }
    return StringCreate(gathered.data(), uint32_t(gathered.size()), encoding);
}

// What is buffered first, then the rest straight from the storage.  Null
// with *outOfMemory set when memory runs out; the buffer is then as it was.
VexaString *ReadCount(TextInputStreamObject *in, int32_t count, uint32_t encoding, bool *outOfMemory) {
    *outOfMemory = false;
    // Nothing is read for a count of 0 or below.
    if (count <= 0) return nullptr;
    // With 100 bytes buffered and count 300, the 100 are the prefix and 200 are asked of the
    // storage; with count 50, all 50 come from the buffer.
    int32_t buffered = in->fillCount - in->readIndex;
    int32_t fromBuffer = std::min(buffered, count);
    VexaString *s = ReadString(in->storage, in->buffer + in->readIndex, uint32_t(fromBuffer),
                               uint32_t(count - fromBuffer), encoding, outOfMemory);
    // readIndex moves only on success, so after OutOfMemoryException the same bytes are read
    // again.
    if (!*outOfMemory) in->readIndex += fromBuffer;
    return s;
}

uint64_t PositionB(TextInputStreamObject *in) {
    // The storage is past the buffered bytes not yet read: storage at 2048, fillCount 1024,
    // readIndex 1000 gives 2024.
    return in->storage->GetPosition() - uint64_t(in->fillCount - in->readIndex);
}

// --- output helpers -------------------------------------------------------------

TextOutputStreamObject *Output(VexaObject *stream, int line) {
    if (!stream) {
        FailedStreamAssertion(line, "obj");
        return nullptr;
    }
    TextOutputStreamObject *s = AsTextOutputStream(stream);
    return s->storage ? s : nullptr;
}
#define OUTPUT_OR(stream, failed)                             \
    TextOutputStreamObject *out = Output(stream, __LINE__); \
    if (!out) return failed

template <class Object>
VexaObject *NewStream(ClassDefinition *&cls, ObjectDefinition *(*descriptor)(), StreamStorage *storage) {
    // Null storage gives nil before any class is built.
    if (!storage) return nullptr;
    // Calling the descriptor getter builds the class, and keepDefinition stores it into `cls`.
    if (!cls) descriptor();
    VexaObject *o = RuntimeNewObject(cls);
    if (!o) {
        // The new stream owns its storage, so it is destroyed when no object can be made.
        storage->Destroy();
        return nullptr;
    }
    reinterpret_cast<Object *>(o)->storage = storage;
    return o;
}

template <class Object>
void ReplaceStorage(Object *s, StreamStorage *storage) {
    // The old storage is closed first, and its error is cleared so the new storage starts with no
    // error.
    if (s->storage) CloseStorage(&s->storage, &s->lastError);
    s->storage = storage;
    s->lastError = 0;
}

}  // namespace

ObjectDefinition gTextInputStreamDescriptor{&kTextInputTables};
ObjectDefinition gTextOutputStreamDescriptor{&kTextOutputTables};

ObjectDefinition *TextInputStreamDescriptor() {
    // The interface descriptor is built before the class that lists it.
    ReadableDescriptor();
    return BuildIntrinsicDescriptor(gTextInputStreamDescriptor);
}
ObjectDefinition *TextOutputStreamDescriptor() {
    WriteableDescriptor();
    return BuildIntrinsicDescriptor(gTextOutputStreamDescriptor);
}

VexaObject *NewTextInputStream(StreamStorage *storage) {
    return NewStream<TextInputStreamObject>(gTextInputStreamClass, TextInputStreamDescriptor, storage);
}
VexaObject *NewTextOutputStream(StreamStorage *storage) {
    return NewStream<TextOutputStreamObject>(gTextOutputStreamClass, TextOutputStreamDescriptor, storage);
}

}  // namespace vexa

using namespace vexa;

void RegisterStreamClasses() {
    RegisterIntrinsicClass(BinaryStreamDescriptor());
    RegisterIntrinsicClass(TextInputStreamDescriptor());
    RegisterIntrinsicClass(TextOutputStreamDescriptor());
}

// --- TextInputStream ---------------------------------------------------------------

void TextInputStreamHandleCtor(VexaObject *stream, int32_t handle, int32_t type) {
    if (!stream) return FailedStreamAssertion(__LINE__, "obj");
    // When attaching fails, an exception has been raised and the stream keeps its earlier storage
    // and buffer.
    if (StreamStorage *file = AttachedDataFile(handle, type)) {
        TextInputStreamObject *in = AsTextInputStream(stream);
        ReplaceStorage(in, file);
        // Empties the buffer so that no bytes from the earlier storage are read as the new one's.
        in->readIndex = in->fillCount = 0;
    }
}

int32_t TextInputStreamHandleGetter(VexaObject *stream, int32_t type) {
    INPUT_OR(stream, -1);
    // A closed stream returns -1, the same as a storage without a handle.
    return in->storage->GetHandle(type);
}

VexaString *TextInputStreamRead(VexaObject *stream, int32_t count, VexaObject *encoding) {
    INPUT_OR(stream, nullptr);
    bool outOfMemory;
    VexaString *s = ReadCount(in, count, ReadEncoding(in, encoding), &outOfMemory);
    // Raised only after ReadCount has finished with its own memory; the result is then null.
    if (outOfMemory) RaiseNamedException("OutOfMemoryException");
    return s;
}

VexaString *TextInputStreamReadLine(VexaObject *stream, VexaObject *encoding) {
    INPUT_OR(stream, nullptr);
    return ReadLine(in, ReadEncoding(in, encoding));
}

VexaString *TextInputStreamReadAll(VexaObject *stream, VexaObject *encoding) {
    INPUT_OR(stream, nullptr);
    uint64_t length = in->storage->GetLength(), position = PositionB(in);
    // Length 10 and position 4 give 6. The rest is capped at INT32_MAX because ReadCount takes an
    // int32_t, and a position past the end gives 0, for which ReadCount returns null.
    int64_t rest = length > position ? int64_t(std::min<uint64_t>(length - position, INT32_MAX)) : 0;
    bool outOfMemory;
    VexaString *s = ReadCount(in, int32_t(rest), ReadEncoding(in, encoding), &outOfMemory);
    if (outOfMemory) RaiseNamedException("OutOfMemoryException");
    return s;
}

void TextInputStreamClose(VexaObject *stream) {
    INPUT_OR(stream, );
    // The storage's last error is kept on the object so that LastErrorCode still reports it after
    // Close.
    CloseStorage(&in->storage, &in->lastError);
    in->readIndex = in->fillCount = 0;
}

void TextInputStreamDestructor(VexaObject *stream) {
    if (!stream) return;
    TextInputStreamObject *in = AsTextInputStream(stream);
    if (in->storage) CloseStorage(&in->storage, &in->lastError);
    // Gives back the one reference the stream holds on its encoding.
    RuntimeUnlockObject(in->encoding);
    in->encoding = nullptr;
}

int32_t TextInputStreamEOF(VexaObject *stream) {
    INPUT_OR(stream, 0);
    // Both the buffer and the storage must be used up: bytes already buffered are still readable
    // after the storage reaches its end.
    return in->readIndex >= in->fillCount && in->storage->AtEnd();
}

int32_t TextInputStreamLastErrorGetter(VexaObject *stream) {
    if (!stream) {
        FailedStreamAssertion(__LINE__, "obj");
        return 0;
    }
    TextInputStreamObject *in = AsTextInputStream(stream);
    // While the stream is open this is the storage's live error; once it is closed, it is the
    // error kept at Close.
    return in->storage ? in->storage->lastError : in->lastError;
}

int32_t TextInputStreamReadError(VexaObject *stream) { return TextInputStreamLastErrorGetter(stream) != 0; }

uint64_t TextInputStreamGetPosition(VexaObject *stream) {
    INPUT_OR(stream, 0);
    return PositionB(in);
}

// The uint32_t argument is unused. Seeking to 500 and refilling 1024 bytes leaves the storage at
// 1524 and fillCount at 1024, so PositionB reports 500 again.
void TextInputStreamSetPosition(VexaObject *stream, uint32_t, uint64_t position) {
    INPUT_OR(stream, );
    in->storage->SetPosition(position);
    in->readIndex = in->fillCount = 0;
    Refill(in);
}

// --- TextOutputStream ------------------------------------------------------------------

void TextOutputStreamHandleCtor(VexaObject *stream, int32_t handle, int32_t type) {
    if (!stream) return FailedStreamAssertion(__LINE__, "obj");
    // An output stream has no buffer to reset when its storage changes.
    if (StreamStorage *file = AttachedDataFile(handle, type)) ReplaceStorage(AsTextOutputStream(stream), file);
}

int32_t TextOutputStreamHandleGetter(VexaObject *stream, int32_t type) {
    OUTPUT_OR(stream, -1);
    return out->storage->GetHandle(type);
}

void TextOutputStreamWrite(VexaObject *stream, VexaString *line) {
    OUTPUT_OR(stream, );
    // The bytes go out unconverted; Write's result is not checked here, and a failure shows
    // through WriteError and LastErrorCode.
    out->storage->Write(StringBytes(line), StringLength(line));
}

void TextOutputStreamWriteLine(VexaObject *stream, VexaString *line) {
    OUTPUT_OR(stream, );
    // An empty Delimiter property means CR LF, created as ASCII.
    StringRef delimiter(StringLength(out->delimiter) ? RuntimeLockString(out->delimiter)
                                                     : StringCreate("\r\n", 2, VEXA_ENC_ASCII));
    // The delimiter follows the line's encoding, so a UTF-16 line ends in
    // UTF-16; a delimiter of unknown encoding goes out as it is.
    uint32_t target = StringLength(line) ? StringEncoding(line) : VEXA_ENC_ASCII;
    uint32_t own = StringEncoding(delimiter.get());
    if (own != target && own != VEXA_ENC_UNKNOWN && target != VEXA_ENC_UNKNOWN)
        delimiter = StringRef(ConvertString(delimiter.get(), target));
    // Line and delimiter are joined so that both reach the storage in a single Write.
    std::string bytes(StringBytes(line), StringLength(line));
    bytes.append(StringBytes(delimiter.get()), StringLength(delimiter.get()));
    out->storage->Write(bytes.data(), uint32_t(bytes.size()));
}

void TextOutputStreamClose(VexaObject *stream) {
    OUTPUT_OR(stream, );
    // The storage's last error is kept on the object for LastErrorCode after Close.
    CloseStorage(&out->storage, &out->lastError);
}

void TextOutputStreamDestructor(VexaObject *stream) {
    if (!stream) return;
    TextOutputStreamObject *out = AsTextOutputStream(stream);
    if (out->storage) CloseStorage(&out->storage, &out->lastError);
    // Gives back the stream's hold on its delimiter string.
    RuntimeUnlockString(out->delimiter);
    out->delimiter = nullptr;
}

void TextOutputStreamFlush(VexaObject *stream) {
    OUTPUT_OR(stream, );
    // Only the data file overrides Flush; on string and MemoryBlock storage it does nothing.
    out->storage->Flush();
}

int32_t TextOutputStreamLastErrorGetter(VexaObject *stream) {
    if (!stream) {
        FailedStreamAssertion(__LINE__, "obj");
        return 0;
    }
    TextOutputStreamObject *out = AsTextOutputStream(stream);
    return out->storage ? out->storage->lastError : out->lastError;
}

// True whenever LastErrorCode is nonzero, including an error kept from a storage that was closed.
int32_t TextOutputStreamWriteError(VexaObject *stream) { return TextOutputStreamLastErrorGetter(stream) != 0; }
