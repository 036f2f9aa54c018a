// Standard input, output and error: the stream objects, Print and Input,
// the console write rules and the input line rules.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "app/console_app.h"
#include "app/console_buffer.h"
#include "object/intrinsic_classes.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "platform/platform_console.h"
#include "process/exports.h"
#include "strings/string_records.h"

namespace vexa {

// Declared here and defined after the anonymous namespace, so that the interface lists of the two
// stream classes can point at them before their definitions.
extern ObjectDefinition gReadableDescriptor;
extern ObjectDefinition gWriteableDescriptor;

namespace {

// --- Readable and Writeable ----------------------------------------------------

const IntrinsicParamEntry kReadParams[] = {
    {"Count", &types::kInteger, 0, {0}, 0, {}},
    {"encoding", nullptr, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kWriteParams[] = {
    {"text", &types::kString, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kMessageParams[] = {
    {"msg", &types::kString, 0, {0}, 0, {}},
};

// Interface rows carry no function. StandardInputStream supplies Read, EOF and ReadError through
// rows of the same names below, and StandardOutputStream supplies Flush and WriteError.
const IntrinsicMethodEntry kReadableMethods[] = {
    {.name = "Read", .result = &types::kString, .params = kReadParams, .paramCount = 2, .flags = 4},
    {.name = "EOF", .result = &types::kBoolean, .flags = 4},
    {.name = "ReadError", .result = &types::kBoolean, .flags = 4},
};
const IntrinsicClassTables kReadableTables = {
    .className = "Readable",
    .objectSize = sizeof(VexaObject),
    .visibility = {1, 1},
    .isInterface = true,
    .methods = kReadableMethods,
};

const IntrinsicMethodEntry kWriteableMethods[] = {
    {.name = "Write", .params = kWriteParams, .paramCount = 1, .flags = 4},
    {.name = "Flush", .flags = 4},
    {.name = "WriteError", .result = &types::kBoolean, .flags = 4},
};
const IntrinsicClassTables kWriteableTables = {
    .className = "Writeable",
    .objectSize = sizeof(VexaObject),
    .visibility = {1, 1},
    .isInterface = true,
    .methods = kWriteableMethods,
};

// --- StandardInputStream and StandardOutputStream ----------------------------------

// The conversion operators give a TCPSocket, a class of a higher floor:
// named, not referenced.
constexpr NamedClassTypeRef kTCPSocketType{"TCPSocket"};

// The input object has no fields of its own. Every method reads from the one shared input source
// and held-back byte, so all instances behave as a single stream.
const IntrinsicMethodEntry kInputMethods[] = {
    {.name = "ReadLine", .result = &types::kString, .function = Code(RuntimeStdInputReadLine),
     .entryName = "RuntimeStdInputReadLine", .flags = 0x804},
    {.name = "Read", .result = &types::kString, .params = kReadParams, .paramCount = 2,
     .function = Code(RuntimeStdInputRead), .entryName = "RuntimeStdInputRead", .flags = 0x804},
    {.name = "EOF", .result = &types::kBoolean, .function = Code(RuntimeStdInputEof),
     .entryName = "RuntimeStdInputEof", .flags = 4},
    {.name = "ReadError", .result = &types::kBoolean, .function = Code(RuntimeStdInputError),
     .entryName = "RuntimeStdInputError", .flags = 4},
    {.name = "Operator_Convert", .result = &kTCPSocketType, .function = Code(RuntimeStdInputAsSocket),
     .entryName = "RuntimeStdInputAsSocket", .flags = 0},
};
ObjectDefinition *const kInputInterfaces[] = {&gReadableDescriptor};
ClassDefinition *gStandardInputClass;
// RuntimeGetStdIn makes its object from gStandardInputClass, the pointer named here as
// keepDefinition, after ConvertDefinition has been run on the descriptor.
const IntrinsicClassTables kInputTables = {
    .className = "StandardInputStream",
    .objectSize = sizeof(VexaObject),
    .visibility = {1, 1},
    .methods = kInputMethods,
    .interfaces = kInputInterfaces,
    .keepDefinition = &gStandardInputClass,
};

// One class serves both output streams. StreamOf picks stdout when toStandardOutput is nonzero and
// stderr when it is zero.
struct OutputStreamObject {
    VexaObject header;
    int32_t toStandardOutput;
};

const IntrinsicMethodEntry kOutputMethods[] = {
    {.name = "WriteLine", .params = kMessageParams, .paramCount = 1, .function = Code(RuntimeStdOutputStreamWriteLine),
     .entryName = "RuntimeStdOutputStreamWriteLine", .flags = 0x804},
    {.name = "Write", .params = kMessageParams, .paramCount = 1, .function = Code(RuntimeStdOutputStreamWrite),
     .entryName = "RuntimeStdOutputStreamWrite", .flags = 0x804},
    {.name = "Flush", .function = Code(RuntimeStdOutFlush), .entryName = "RuntimeStdOutFlush", .flags = 4},
    {.name = "WriteError", .result = &types::kBoolean, .function = Code(RuntimeStdOutputError),
     .entryName = "RuntimeStdOutputError", .flags = 4},
    {.name = "Operator_Convert", .result = &kTCPSocketType, .function = Code(RuntimeStdOutputAsSocket),
     .entryName = "RuntimeStdOutputAsSocket", .flags = 0},
};
ObjectDefinition *const kOutputInterfaces[] = {&gWriteableDescriptor};
ClassDefinition *gStandardOutputClass;
const IntrinsicClassTables kOutputTables = {
    .className = "StandardOutputStream",
    .objectSize = sizeof(OutputStreamObject),
    .visibility = {1, 1},
    .methods = kOutputMethods,
    .interfaces = kOutputInterfaces,
    .keepDefinition = &gStandardOutputClass,
};

ObjectDefinition gStandardInputDescriptor{&kInputTables};
ObjectDefinition gStandardOutputDescriptor{&kOutputTables};

// Created on first request, never freed.
VexaObject *sStdIn;
// sStdOut and sStdErr are separate instances of StandardOutputStream, told apart only by their
// toStandardOutput field.
VexaObject *sStdOut;
VexaObject *sStdErr;

// The slot is filled only when RuntimeNewObject returns an object, so a failed creation is tried
// again on the next call. The object is locked on every call, whether it was just made or already
// there.
VexaObject *OutputStream(VexaObject **slot, bool toStandardOutput) {
    if (!*slot) {
        ConvertDefinition(StandardOutputStreamDescriptor());
        if (VexaObject *o = RuntimeNewObject(gStandardOutputClass)) {
            reinterpret_cast<OutputStreamObject *>(o)->toStandardOutput = toStandardOutput;
            *slot = o;
        }
    }
    RuntimeLockObject(*slot);
    return *slot;
}

// A null self is treated as standard output.
std::FILE *StreamOf(VexaObject *self) {
    if (!self) return stdout;
    return reinterpret_cast<OutputStreamObject *>(self)->toStandardOutput ? stdout : stderr;
}

// --- console encoding ----------------------------------------------------------------

// Chosen on first use for each stream, then kept.
struct ChosenEncoding {
    bool chosen = false;
    uint32_t encoding = 0;
};
// Indexed by int(platform::StandardStream), one entry each for input, output and error.
ChosenEncoding sStreamEncodings[3];

// 65001 and 1200 map to the UTF-8 and UTF-16 encodings. Any other page becomes page - 0x10000 in
// unsigned arithmetic: 1252 gives 0xFFFF04E4.
uint32_t EncodingOfCodePage(uint32_t page) {
    if (page == 65001) return VEXA_ENC_UTF8;
    if (page == 1200) return VEXA_ENC_UTF16;
    return page - 0x10000u;
}

bool ValidUTF8(const std::string &bytes) {
    size_t i = 0, n = bytes.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(bytes[i]);
        // This is the count of continuation bytes the lead byte announces. 9 marks a byte that
        // cannot start a sequence: a continuation byte 10xxxxxx, or 0xF8 and above.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // A lead below 0xC2 would be an overlong two-byte form, and one above 0xF4 would be out of
        // range. The length test is false for single bytes; for a lead byte it fails when the
        // sequence runs past the end. Example: "\xC3" alone has i=0, extra=1, n=1, and 1 >= 1
        // rejects it.
        if (extra == 9 || (extra && c < 0xC2) || c > 0xF4 || i + extra >= n + (extra ? 0 : 1)) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        // No overlong three-byte forms, no surrogates, nothing past U+10FFFF.
        auto next = extra ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F) || (c == 0xF0 && next < 0x90) ||
            (c == 0xF4 && next > 0x8F))
            return false;
        // Moves to the next sequence: one byte plus its continuation bytes.
        i += extra + 1;
    }
    return true;
}

void WriteBytes(std::FILE *stream, const std::string &bytes) { WriteStandardStream(stream, bytes); }

// --- standard input ------------------------------------------------------------------

// The socket side sits on a higher floor and is reached by name.
VexaObject *SocketOverDescriptor(int descriptor) {
    using Make = VexaObject *(*)(int32_t descriptor);
    // A missing entry point or a negative descriptor both give null instead of a socket.
    auto make = reinterpret_cast<Make>(LookupEntryPoint("TCPSocketFromDescriptor"));
    return make && descriptor >= 0 ? make(descriptor) : nullptr;
}

// A null stream selects the input entry of sStreamEncodings.
uint32_t StandardInputEncoding() { return StreamEncoding(nullptr); }

const InputSource kStandardInput = {ReadStandardInputByte, StandardInputReadyNow, StandardInputEncoding,
                                    TakeStandardInputPlainRun};
// Starts as the real standard input. SetInputSourceForTesting swaps it, and a null argument
// restores this one.
const InputSource *sInput = &kStandardInput;
// A byte read just past a lone CR, given back first to the next ReadInputLine or ReadInputBytes;
// -1 when there is none.
int sHeldBackByte = -1;

}  // namespace

ObjectDefinition gReadableDescriptor{&kReadableTables};
ObjectDefinition gWriteableDescriptor{&kWriteableTables};

ObjectDefinition *ReadableDescriptor() { return BuildIntrinsicDescriptor(gReadableDescriptor); }
ObjectDefinition *WriteableDescriptor() { return BuildIntrinsicDescriptor(gWriteableDescriptor); }
// The interface descriptor is built first because kInputInterfaces points at it.
ObjectDefinition *StandardInputStreamDescriptor() {
    ReadableDescriptor();
    return BuildIntrinsicDescriptor(gStandardInputDescriptor);
}
ObjectDefinition *StandardOutputStreamDescriptor() {
    WriteableDescriptor();
    return BuildIntrinsicDescriptor(gStandardOutputDescriptor);
}

// A console with page 65001 gives UTF-8. A pipe (page 0) gives UTF-8 under a UTF-8 locale;
// otherwise it gives systemEncoding unchanged.
uint32_t ChooseStreamEncoding(uint32_t consoleCodePage, bool utf8Locale, uint32_t systemEncoding) {
    if (consoleCodePage) return EncodingOfCodePage(consoleCodePage);
    return utf8Locale ? VEXA_ENC_UTF8 : systemEncoding;
}

// Any stream that is neither null nor stderr counts as standard output. The platform is asked once
// per stream, and later changes to the console page are not seen.
uint32_t StreamEncoding(std::FILE *stream) {
    platform::StandardStream which = !stream            ? platform::StandardStream::Input
                                     : stream == stderr ? platform::StandardStream::Error
                                                        : platform::StandardStream::Output;
    ChosenEncoding &slot = sStreamEncodings[int(which)];
    if (!slot.chosen) {
        slot.encoding = ChooseStreamEncoding(platform::ConsoleCodePage(which), platform::LocaleIsUTF8(), SystemEncoding());
        slot.chosen = true;
    }
    return slot.encoding;
}

uint32_t InputLineEncoding(const std::string &bytes, uint32_t inputEncoding) {
    // Only UTF-8 input is checked. Any other input encoding is returned as given, whatever the
    // bytes are.
    if (inputEncoding == VEXA_ENC_UTF8 && !ValidUTF8(bytes)) return SystemEncoding();
    return inputEncoding;
}

std::string ConsoleBytes(VexaString *s, uint32_t consoleEncoding) {
    // An empty string yields no bytes, so nothing at all is written.
    if (!StringLength(s)) return {};
    uint32_t encoding = StringEncoding(s);
    // Bytes go out as they are when the string is ASCII, already in the console encoding, or 7-bit
    // in a non-UTF-16 encoding. UTF-16 is never 7-bit here, since its bytes are not text in a byte
    // encoding.
    bool asIs = encoding == VEXA_ENC_ASCII || encoding == consoleEncoding ||
                (!IsUTF16Family(encoding) && StringIs7Bit(s));
    if (!asIs) {
        StringRef converted(ConvertString(s, consoleEncoding));
        // No conversion possible: the bytes go out as they are.
        if (StringLength(converted.get())) return std::string(StringBytes(converted.get()), StringLength(converted.get()));
    }
    return std::string(StringBytes(s), StringLength(s));
}

void ConsoleWrite(std::FILE *stream, VexaString *s) { ConsoleWriteLine(stream, s, ""); }

// The line end leaves in the same write as the text: another process
// writing to the same pipe (a debugger, a parent's log) cannot split a line.
void ConsoleWriteLine(std::FILE *stream, VexaString *s, const char *lineEnd) {
    // An empty string still writes the line end, so WriteLine("") produces an empty line.
    if (!StringLength(s)) {
        if (*lineEnd) WriteBytes(stream, lineEnd);
        return;
    }
    uint32_t encoding = StringEncoding(s);
    // This is the same 7-bit test ConsoleBytes uses, so a string that passes it takes the byte
    // path below.
    bool sevenBit = encoding == VEXA_ENC_ASCII || (!IsUTF16Family(encoding) && StringIs7Bit(s));
    if (!sevenBit) {
        // A console takes the characters themselves: no code page of its
        // own (437 or 850, most often) can lose any of them.
        platform::StandardStream which = stream == stderr ? platform::StandardStream::Error
                                                          : platform::StandardStream::Output;
        // The console path is used only when the stream is a console (a nonzero code page). If the
        // UTF-16 copy is empty or WriteConsoleText fails, control falls through to the byte paths.
        if (platform::ConsoleCodePage(which)) {
            StringRef wide(StringToUTF16(s));
            if (StringLength(wide.get())) {
                // Buffered output goes first, or the lines change places.
                FlushStandardOutput();
                // The C stream is flushed too, since stderr or an unbuffered stdout may hold bytes
                // written through the C library.
                std::fflush(stream);
                if (platform::WriteConsoleText(which, reinterpret_cast<const char16_t *>(StringBytes(wide.get())),
                                               StringLength(wide.get()) / 2)) {
                    // The line end follows as bytes through the buffering layer, after the console
                    // text.
                    if (*lineEnd) WriteBytes(stream, lineEnd);
                    return;
                }
            }
        }
    }
    if (sevenBit || encoding == StreamEncoding(stream)) {
        // The bytes as they are (what ConsoleBytes would answer).
        WriteStandardStream(stream, StringBytes(s), StringLength(s), lineEnd);
        return;
    }
    // This is reached for non-7-bit text in a different encoding, when the stream is not a console
    // or the console write did not happen.
    std::string bytes = ConsoleBytes(s, StreamEncoding(stream));
    bytes += lineEnd;
    if (!bytes.empty()) WriteBytes(stream, bytes);
}

void SetInputSourceForTesting(const InputSource *source) { sInput = source ? source : &kStandardInput; }
void ClearHeldBackByteForTesting() { sHeldBackByte = -1; }

// A line ends at LF, NUL, CR or end of input. 0xFF bytes are dropped. End of input with nothing
// read returns the empty string, as an empty line would. Example "ab\r\ncd": 'a' is read,
// takePlainRun adds 'b', CR is read and the ready LF after it is swallowed, giving "ab".
VexaString *ReadInputLine() {
    std::string line;
    int c = sHeldBackByte;
    sHeldBackByte = -1;
    if (c < 0) c = sInput->readByte();
    for (; c >= 0; c = sInput->readByte()) {
        if (c == '\n' || c == 0) break;
        // After a plain byte, the rest of the run already at hand is taken in one call. The run
        // stops before the next line end, NUL or 0xFF, which the loop then handles byte by byte.
        if (c != '\r' && c != 0xFF && sInput->takePlainRun) {
            line.push_back(char(c));
            sInput->takePlainRun(line);
            continue;
        }
        if (c == '\r') {
            // The byte after CR is read only when it is ready without waiting, so a CR from a
            // console never blocks. A byte other than LF is kept for the next read.
            if (sInput->readyWithoutWaiting()) {
                int next = sInput->readByte();
                if (next >= 0 && next != '\n') sHeldBackByte = next;
            }
            break;
        }
        if (c != 0xFF) line.push_back(char(c));
    }
    // 7-bit text stays ASCII; other text is tagged with the encoding it
    // came in, so Len counts characters and Uppercase knows the letters.
    bool sevenBit = true;
    // Any byte at 0x80 or above makes the line non-7-bit.
    for (char ch : line) sevenBit = sevenBit && static_cast<unsigned char>(ch) < 0x80;
    // The source's encoding callback is optional; when it is absent, the system encoding is used.
    uint32_t encoding = sevenBit ? VEXA_ENC_ASCII : InputLineEncoding(line, sInput->encoding ? sInput->encoding() : SystemEncoding());
    return StringCreate(line.data(), uint32_t(line.size()), encoding);
}

// The bytes are tagged with the given encoding without any check that they are valid in it.
// Reading stops early at end of input.
VexaString *ReadInputBytes(int32_t count, uint32_t encoding) {
    std::string bytes;
    if (sHeldBackByte >= 0) {
        bytes.push_back(char(sHeldBackByte));
        sHeldBackByte = -1;
    }
    // The held-back byte is not counted; Count of 0 or less asks for nothing.
    for (int32_t n = 0; n < count; ++n) {
        int c = sInput->readByte();
        if (c < 0) break;
        bytes.push_back(char(c));
    }
    return StringCreate(bytes.data(), uint32_t(bytes.size()), encoding);
}

// An entry is null for any stream not requested yet.
std::vector<VexaObject *> StandardStreamObjects() { return {sStdIn, sStdOut, sStdErr}; }

}  // namespace vexa

using namespace vexa;

extern "C" {

VexaObject *RuntimeGetStdIn(void) {
    if (!sStdIn) {
        ConvertDefinition(StandardInputStreamDescriptor());
        sStdIn = RuntimeNewObject(gStandardInputClass);
    }
    RuntimeLockObject(sStdIn);
    return sStdIn;
}
VexaObject *RuntimeGetStdOut(void) { return OutputStream(&sStdOut, true); }
VexaObject *RuntimeGetStdErr(void) { return OutputStream(&sStdErr, false); }

// An empty string returns before any write, so no line end goes out either.
void RuntimeConsolePrint(VexaString *s) {
    if (!StringLength(s)) return;
    ConsoleWriteLine(stdout, s, "\r\n");
}

VexaString *RuntimeConsoleInput(void) { return ReadInputLine(); }

// Any nonzero value turns buffering on.
void RuntimeBufferStandardOutput(int32_t on) { SetStandardOutputBuffered(on != 0); }

VexaString *RuntimeStdInputReadLine(VexaObject *) { return ReadInputLine(); }

VexaString *RuntimeStdInputRead(VexaObject *, int32_t count, VexaObject *encoding) {
    // With no encoding object, the bytes are tagged as ASCII.
    return ReadInputBytes(count, encoding ? GetEncodingFromTEObject(encoding) : VEXA_ENC_ASCII);
}

// Reports the C library's flag on stdin. The standard source sets it through getc, while a test
// source leaves it untouched.
int32_t RuntimeStdInputEof(VexaObject *) { return std::feof(stdin) ? 1 : 0; }
int32_t RuntimeStdInputError(VexaObject *) { return std::ferror(stdin) ? 1 : 0; }

void RuntimeStdOutputStreamWrite(VexaObject *self, VexaString *msg) { ConsoleWrite(StreamOf(self), msg); }

// A line on either stream, the empty one too: WriteLine("") is an empty
// line, as Print "" is in the language.
void RuntimeStdOutputStreamWriteLine(VexaObject *self, VexaString *msg) {
    ConsoleWriteLine(StreamOf(self), msg, "\r\n");
}

// The runtime's stdout buffer is flushed even when self is the error stream, so earlier output
// keeps its order.
void RuntimeStdOutFlush(VexaObject *self) {
    FlushStandardOutput();
    std::fflush(StreamOf(self));
}

int32_t RuntimeStdOutputError(VexaObject *self) { return std::ferror(StreamOf(self)) ? 1 : 0; }

// Wraps the descriptor of stdin; the result is null when the socket layer has not provided
// TCPSocketFromDescriptor.
VexaObject *RuntimeStdInputAsSocket(VexaObject *) { return SocketOverDescriptor(_fileno(stdin)); }

VexaObject *RuntimeStdOutputAsSocket(VexaObject *self) {
    std::FILE *stream = StreamOf(self);
    // What the stream wrote so far goes out before anything sent through the socket.
    FlushStandardOutput();
    // Bytes still held by the C stream go out too, before the descriptor is handed to the socket.
    std::fflush(stream);
    return SocketOverDescriptor(_fileno(stream));
}

}  // extern "C"
