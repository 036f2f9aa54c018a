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
const IntrinsicClassTables kInputTables = {
    .className = "StandardInputStream",
    .objectSize = sizeof(VexaObject),
    .visibility = {1, 1},
    .methods = kInputMethods,
    .interfaces = kInputInterfaces,
    .keepDefinition = &gStandardInputClass,
};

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
VexaObject *sStdOut;
VexaObject *sStdErr;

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

std::FILE *StreamOf(VexaObject *self) {
    if (!self) return stdout;
    return reinterpret_cast<OutputStreamObject *>(self)->toStandardOutput ? stdout : stderr;
}

// --- console encoding ----------------------------------------------------------------

bool sConsoleEncodingChosen;
uint32_t sConsoleEncoding;

uint32_t ConsoleEncoding() {
    if (!sConsoleEncodingChosen) {
        sConsoleEncoding = SystemEncoding();
        sConsoleEncodingChosen = true;
    }
    return sConsoleEncoding;
}

void WriteBytes(std::FILE *stream, const std::string &bytes) { WriteStandardStream(stream, bytes); }

// --- standard input ------------------------------------------------------------------

// The socket side sits on a higher floor and is reached by name.
VexaObject *SocketOverDescriptor(int descriptor) {
    using Make = VexaObject *(*)(int32_t descriptor);
    auto make = reinterpret_cast<Make>(LookupEntryPoint("TCPSocketFromDescriptor"));
    return make && descriptor >= 0 ? make(descriptor) : nullptr;
}

const InputSource kStandardInput = {ReadStandardInputByte, StandardInputReadyNow};
const InputSource *sInput = &kStandardInput;
int sHeldBackByte = -1;

}  // namespace

ObjectDefinition gReadableDescriptor{&kReadableTables};
ObjectDefinition gWriteableDescriptor{&kWriteableTables};

ObjectDefinition *ReadableDescriptor() { return BuildIntrinsicDescriptor(gReadableDescriptor); }
ObjectDefinition *WriteableDescriptor() { return BuildIntrinsicDescriptor(gWriteableDescriptor); }
ObjectDefinition *StandardInputStreamDescriptor() {
    ReadableDescriptor();
    return BuildIntrinsicDescriptor(gStandardInputDescriptor);
}
ObjectDefinition *StandardOutputStreamDescriptor() {
    WriteableDescriptor();
    return BuildIntrinsicDescriptor(gStandardOutputDescriptor);
}

std::string ConsoleBytes(VexaString *s) {
    if (!StringLength(s)) return {};
    uint32_t encoding = StringEncoding(s);
    bool asIs = encoding == VEXA_ENC_ASCII || (!IsUTF16Family(encoding) && StringIs7Bit(s));
    if (!asIs) {
        StringRef converted(ConvertString(s, ConsoleEncoding()));
        // No conversion possible: the bytes go out as they are.
        if (StringLength(converted.get())) return std::string(StringBytes(converted.get()), StringLength(converted.get()));
    }
    return std::string(StringBytes(s), StringLength(s));
}

void ConsoleWrite(std::FILE *stream, VexaString *s) {
    std::string bytes = ConsoleBytes(s);
    if (!bytes.empty()) WriteBytes(stream, bytes);
}

void SetInputSourceForTesting(const InputSource *source) { sInput = source ? source : &kStandardInput; }
void ClearHeldBackByteForTesting() { sHeldBackByte = -1; }

VexaString *ReadInputLine() {
    std::string line;
    int c = sHeldBackByte;
    sHeldBackByte = -1;
    if (c < 0) c = sInput->readByte();
    for (; c >= 0; c = sInput->readByte()) {
        if (c == '\n' || c == 0) break;
        if (c == '\r') {
            if (sInput->readyWithoutWaiting()) {
                int next = sInput->readByte();
                if (next >= 0 && next != '\n') sHeldBackByte = next;
            }
            break;
        }
        if (c != 0xFF) line.push_back(char(c));
    }
    return StringCreate(line.data(), uint32_t(line.size()), VEXA_ENC_ASCII);
}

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

void RuntimeConsolePrint(VexaString *s) {
    if (!StringLength(s)) return;
    ConsoleWrite(stdout, s);
    WriteBytes(stdout, "\r\n");
}

VexaString *RuntimeConsoleInput(void) { return ReadInputLine(); }

void RuntimeBufferStandardOutput(int32_t on) { SetStandardOutputBuffered(on != 0); }

VexaString *RuntimeStdInputReadLine(VexaObject *) { return ReadInputLine(); }

VexaString *RuntimeStdInputRead(VexaObject *, int32_t count, VexaObject *encoding) {
    return ReadInputBytes(count, encoding ? GetEncodingFromTEObject(encoding) : VEXA_ENC_ASCII);
}

int32_t RuntimeStdInputEof(VexaObject *) { return std::feof(stdin) ? 1 : 0; }
int32_t RuntimeStdInputError(VexaObject *) { return std::ferror(stdin) ? 1 : 0; }

void RuntimeStdOutputStreamWrite(VexaObject *self, VexaString *msg) { ConsoleWrite(StreamOf(self), msg); }

// A line on either stream, the empty one too: WriteLine("") is an empty
// line, as Print "" is in the language.
void RuntimeStdOutputStreamWriteLine(VexaObject *self, VexaString *msg) {
    std::FILE *stream = StreamOf(self);
    ConsoleWrite(stream, msg);
    WriteBytes(stream, "\r\n");
}

void RuntimeStdOutFlush(VexaObject *self) {
    FlushStandardOutput();
    std::fflush(StreamOf(self));
}

int32_t RuntimeStdOutputError(VexaObject *self) { return std::ferror(StreamOf(self)) ? 1 : 0; }

VexaObject *RuntimeStdInputAsSocket(VexaObject *) { return SocketOverDescriptor(_fileno(stdin)); }

VexaObject *RuntimeStdOutputAsSocket(VexaObject *self) {
    std::FILE *stream = StreamOf(self);
    // What the stream wrote so far goes out before anything sent through the socket.
    FlushStandardOutput();
    std::fflush(stream);
    return SocketOverDescriptor(_fileno(stream));
}

}  // extern "C"
