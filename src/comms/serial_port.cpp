/*
 * Implements the Serial class: its method, property and event tables, and a SerialPortRecord per
 * object that holds the device and its receive and send ByteQueues. A successful Open adds the
 * object to a process-wide list of open ports. TickAllSerialPorts walks a copy of that list on
 * each pass, and Tick on one port runs WritePump, then ReadPump, then raises DataAvailable, then
 * checks the watched modem lines for LineStateChanged. Write only appends to the send buffer and
 * pumps what the device takes at once, while Read and ReadAll tick first and then take bytes from
 * the receive buffer. A failure sets LastErrorCode and raises Error, and a pump failure also
 * closes the device and takes the port off the list.
 */
#include "comms/serial_port.h"

#include <algorithm>
#include <vector>

#include "app/console_app.h"
#include "comms/socket_classes.h"
#include "errors/exceptions.h"
#include "comms/read_params.h"
#include "object/definitions_api.h"
#include "object/event_raise.h"
#include "object/intrinsic_classes.h"
#include "object/objects_api.h"
#include "object/raise.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "platform/platform.h"
#include "platform/platform_system.h"
#include "process/report.h"
#include "strings/string_records.h"
#include "values/arrays.h"

namespace vexa::comms {

// SerialObject and the SDK's VexaSerialFields must agree on their size and on where lastErrorCode
// sits. If a field is added or reordered here without the same change there, the build fails
// instead of the program reading the wrong memory.
static_assert(sizeof(SerialObject) == sizeof(VexaSerialFields) &&
                  offsetof(SerialObject, lastErrorCode) == offsetof(VexaSerialFields, lastErrorCode),
              "the SDK's view of the fields");

namespace {

// SerialBitRate uses this table for Baud values 0 through 15, so the constructor's default Baud of
// 8 selects 9600.
constexpr uint32_t kSpeedTable[16] = {300,   600,   1200,  1800,  2400,  3600,  4800,   7200,
                                      9600,  14400, 19200, 28800, 38400, 57600, 115200, 230400};

// A new read left pending waits this long; one still pending at the next
// tick is only looked at, so a device that ignores the immediate timeouts
// costs a pass no more than once per read.
constexpr uint32_t kReadWaitMs = 500;
// Reads per tick while each fills the whole chunk: enough to drain a fast
// line without holding up the pass.
constexpr int kReadRounds = 64;
// Each write round either finishes an outstanding write or starts one over the send buffer's first
// contiguous run, so a single tick sends at most this many runs.
constexpr int kWriteRounds = 16;
// XmitWait gives up when the device takes no byte for this long (a peer
// that never reads, flow control held off).
constexpr uint32_t kXmitStallMs = 10000;

// --- tables ---------------------------------------------------------------------

IntrinsicEventEntry kSerialEvents[] = {
    {0, "DataAvailable", "", nullptr, nullptr, 0},
    {0, "Error", "", nullptr, nullptr, 0},
    {0, "LineStateChanged", "changedLines() as Integer", nullptr, nullptr, 0},
};
// These values index kSerialEvents and also select the row handed to RaiseSerialEvent, so their
// order must match the table's rows.
enum { kEventDataAvailable, kEventError, kEventLineStateChanged };

using comms_params::kEncodingParam;
using comms_params::kReadParams;
// Write's single parameter is a String, and serialWrite queues its bytes as they are.
const IntrinsicParamEntry kWriteParams[] = {
    {"str", &types::kString, 0, {0}, 0, {}},
};
// This is a one-dimensional Integer array type, used by the array form of LineChangeNotification.
constexpr ArrayTypeRef kIntegerArray{&types::kInteger, 1};
// This is the list form of the LineChangeNotification argument. Both forms reach SerialWatchLines,
// which reads the argument as an Integer array either way.
const IntrinsicParamEntry kWatchListParams[] = {
    {"linesToWatch", &types::kInteger, 0, {0}, 1, {}},
};
const IntrinsicParamEntry kWatchArrayParams[] = {
    {"linesToWatch", &kIntegerArray, 0, {0}, 0, {}},
};

// The routine's own identifier becomes entryName through the stringizing operator, so a row's
// entry name always names the function it binds.
#define SERIAL_METHOD(NAME, RESULT, PARAMS, COUNT, ROUTINE)                                              \
    {.name = NAME, .result = RESULT, .params = PARAMS, .paramCount = COUNT, .function = Code(ROUTINE), \
     .entryName = #ROUTINE, .flags = 4}

// ReadError and WriteError share SerialError, so both answer the same LastErrorCode test. Poll is
// bound to serialTick. LineChangeNotification has one row for each parameter form.
const IntrinsicMethodEntry kSerialMethods[] = {
    SERIAL_METHOD("Open", &types::kBoolean, nullptr, 0, serialOpen),
    SERIAL_METHOD("Close", nullptr, nullptr, 0, serialClose),
    SERIAL_METHOD("Write", nullptr, kWriteParams, 1, serialWrite),
    SERIAL_METHOD("Read", &types::kString, kReadParams, 2, serialRead),
    SERIAL_METHOD("ReadAll", &types::kString, kEncodingParam, 1, serialReadAll),
    SERIAL_METHOD("LookAhead", &types::kString, kEncodingParam, 1, serialLookahead),
    SERIAL_METHOD("Flush", nullptr, nullptr, 0, serialFlush),
    SERIAL_METHOD("XmitWait", nullptr, nullptr, 0, serialXmitWait),
    SERIAL_METHOD("Poll", nullptr, nullptr, 0, serialTick),
    SERIAL_METHOD("Reset", nullptr, nullptr, 0, serialReset),
    SERIAL_METHOD("SetBreak", nullptr, nullptr, 0, serialSetBreak),
    SERIAL_METHOD("ClearBreak", nullptr, nullptr, 0, serialClearBreak),
    SERIAL_METHOD("LeaveDTROnClose", nullptr, nullptr, 0, serialLeaveDTROnClose),
    SERIAL_METHOD("EOF", &types::kBoolean, nullptr, 0, SerialEof),
    SERIAL_METHOD("ReadError", &types::kBoolean, nullptr, 0, SerialError),
    SERIAL_METHOD("WriteError", &types::kBoolean, nullptr, 0, SerialError),
    SERIAL_METHOD("LineChangeNotification", nullptr, kWatchListParams, 1, SerialWatchLines),
    SERIAL_METHOD("LineChangeNotification", nullptr, kWatchArrayParams, 1, SerialWatchLines),
};

// Each property row carries the offsetof of its SerialObject field, and its getter and setter
// reach the field through that offset. FramingOf reads these framing fields when Open or Reset
// applies them.
#define SERIAL_FIELD(NAME, TYPE, GET, SET, FIELD) \
    {4, NAME, &types::TYPE, Code(GET), #GET, Code(SET), #SET, offsetof(SerialObject, FIELD), 0}
// The line mask goes where a field offset would go, so LineStateGetter and LineStateSetter receive
// it as their uint32_t argument and tell the lines apart by it. The input lines are given no
// setter.
#define SERIAL_LINE(NAME, MASK, SET, SETNAME) \
    {4, NAME, &types::kBoolean, Code(LineStateGetter), "LineStateGetter", SET, SETNAME, MASK, 0}

// Port, Bits, Stop and Parity are int16_t fields and so use the short accessors. XON, CTS and DTR
// are int32_t Booleans. BytesAvailable and BytesLeftToSend are computed and cannot be set.
const IntrinsicPropertyEntry kSerialProperties[] = {
    SERIAL_FIELD("Baud", kInteger, intGetter, intSetter, baud),
    SERIAL_FIELD("Bits", kInteger, shortGetter, shortSetter, bits),
    SERIAL_FIELD("Stop", kInteger, shortGetter, shortSetter, stop),
    SERIAL_FIELD("Parity", kInteger, shortGetter, shortSetter, parity),
    SERIAL_FIELD("Port", kInteger, shortGetter, shortSetter, port),
    SERIAL_FIELD("XON", kBoolean, boolGetter, boolSetter, xon),
    SERIAL_FIELD("CTS", kBoolean, boolGetter, boolSetter, cts),
    SERIAL_FIELD("DTR", kBoolean, boolGetter, boolSetter, dtr),
    SERIAL_FIELD("LastErrorCode", kInteger, intGetter, intSetter, lastErrorCode),
    {4, "BytesAvailable", &types::kInteger, Code(SerialBytesAvailable), "SerialBytesAvailable", nullptr, nullptr, 0,
     0},
    {4, "BytesLeftToSend", &types::kInteger, Code(SerialBytesLeftToSend), "SerialBytesLeftToSend", nullptr, nullptr,
     0, 0},
    SERIAL_LINE("DataTerminalReady", kLineDTR, Code(LineStateSetter), "LineStateSetter"),
    SERIAL_LINE("RequestToSend", kLineRTS, Code(LineStateSetter), "LineStateSetter"),
    SERIAL_LINE("ClearToSend", kLineCTS, nullptr, nullptr),
    SERIAL_LINE("DataCarrierDetect", kLineDCD, nullptr, nullptr),
    SERIAL_LINE("RingIndicator", kLineRI, nullptr, nullptr),
    SERIAL_LINE("DataSetReady", kLineDSR, nullptr, nullptr),
};

// Serial has no superclass. The constructor creates the SerialPortRecord, and the finalizer
// deletes it.
const IntrinsicClassTables kSerialTables = {
    .className = "Serial",
    .super = nullptr,
    .objectSize = sizeof(SerialObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(RuntimeSerialConstructor), "RuntimeSerialConstructor"},
    .finalizer = {Code(RuntimeSerialDestructor), "RuntimeSerialDestructor"},
    .methods = kSerialMethods,
    .properties = kSerialProperties,
    .events = kSerialEvents,
};
// SerialDescriptor passes this object to BuildIntrinsicDescriptor.
ObjectDefinition gSerialDescriptor{&kSerialTables};

// --- helpers -------------------------------------------------------------------------

inline SerialObject *AsSerial(VexaObject *o) { return reinterpret_cast<SerialObject *>(o); }
// Returns null for a null object and for one whose destructor has run, since the destructor clears
// native. Every entry point checks this before it touches the device.
SerialPortRecord *RecordOf(VexaObject *o) { return o ? AsSerial(o)->native : nullptr; }

// The open ports, in the order opened.  Not counted: the destructor
// closes a port, which takes it out.
std::vector<VexaObject *> &OpenPorts() {
    // The vector is allocated on the heap and never deleted, so it is not destroyed at exit and
    // stays usable by calls made late in shutdown.
    static auto *list = new std::vector<VexaObject *>;
    return *list;
}

// This is a linear search. TickAllSerialPorts uses it to skip ports that an event handler closed
// earlier in the same pass.
bool IsListed(VexaObject *o) {
    auto &list = OpenPorts();
    return std::find(list.begin(), list.end(), o) != list.end();
}

// The erase-remove step drops every occurrence and leaves the list unchanged for a port that is
// not in it. That is why Close, the destructor and Fail can each call it in any order.
void Unlist(VexaObject *o) {
    auto &list = OpenPorts();
    list.erase(std::remove(list.begin(), list.end(), o), list.end());
}

// Events go the sockets' way (comms_event.h): the port is held, the
// handler runs guarded, and a Close inside it is seen afterwards.
bool RaiseSerialEvent(VexaObject *target, int event, VexaObject *lines = nullptr,
                      void (*ends)(EventSource &) = nullptr) {
    // With no lines, the call keeps its default shape and no argument. LineStateChanged passes the
    // changed-lines array as an object argument.
    EventCall call;
    if (lines) {
        call.shape = EventShape::kObject;
        call.argument = lines;
    }
    // A port whose record is gone raises nothing, and the function returns false.
    SerialPortRecord *record = RecordOf(target);
    return record && RaiseCommsEvent(target, *record, &kSerialEvents[event], call, ends);
}

void Report(VexaObject *o, int32_t code, void (*ends)(EventSource &) = nullptr) {
    // The code is stored before Error is raised, so the handler reads the new LastErrorCode. When
    // `ends` is given, it is passed on to RaiseCommsEvent.
    AsSerial(o)->lastErrorCode = code;
    RaiseSerialEvent(o, kEventError, nullptr, ends);
}

// A pump failure: the device is left, what arrived stays readable and the
// unsent bytes go, so that a dead device reports once instead of on
// every pass.  Done before the Error handler runs, so that an Open in it
// stands.
void LeaveDevice(EventSource &source) {
    // This cast holds because RaiseSerialEvent always passes the port's own SerialPortRecord as
    // the event source.
    auto &r = static_cast<SerialPortRecord &>(source);
    ++r.resets;
    r.device.Close();
    r.sendBuffer.Clear();
}

void Fail(VexaObject *o, uint32_t windowsError) {
    // The port is taken off the list before the event. An Open inside the Error handler then puts
    // it back exactly once instead of adding a duplicate entry.
    Unlist(o);
    Report(o, MapSerialError(windowsError), LeaveDevice);
}

SerialFraming FramingOf(VexaObject *o) {
    SerialObject *s = AsSerial(o);
    SerialFraming f;
    f.baud = s->baud;
    f.bits = s->bits;
    f.stop = s->stop;
    f.parity = s->parity;
    // Only the low byte of each int32_t Boolean field counts. For example, a stored 0x100 gives
    // false.
    f.xon = s->xon & 0xFF;
    f.cts = s->cts & 0xFF;
    f.dtr = s->dtr & 0xFF;
    return f;
}

// Reset's algorithm; false when the framing was refused (the exception
// is raised) or the device would not take the settings (Error raised).
bool ApplyProperties(VexaObject *o) {
    platform::SerialSettings settings;
    std::string message;
    // The framing is checked first, so a refused combination raises UnsupportedFormatException
    // whether or not the device is open, and nothing reaches the device.
    if (!SerialSettingsFor(FramingOf(o), settings, message)) {
        RaiseNamedException("UnsupportedFormatException",
                            StringCreate(message.data(), uint32_t(message.size()), VEXA_ENC_UTF8));
        return false;
    }
    SerialPortRecord *r = RecordOf(o);
    // Calling Reset on a closed port reports kSerialBadHandle through Error rather than raising an
    // exception.
    if (!r->device.IsOpen()) {
        Report(o, kSerialBadHandle);
        return false;
    }
    uint32_t error = 0;
    if (!r->device.Apply(settings, error)) {
        Report(o, MapSerialError(error));
        return false;
    }
    // The driver owns DTR in handshake mode; a device without the lines
    // (a pseudo-terminal) refuses them, which changes nothing to send.
    if (!settings.dtrHandshake) r->device.SetDtr(r->dtrLevel);
    // RTS is always reapplied from rtsLevel, so a change of framing keeps the level the program
    // last set.
    r->device.SetRts(r->rtsLevel);
    return true;
}

// Each round finishes an outstanding write without waiting, or starts one over the first run of
// the send buffer. A pending result leaves the write for the next tick, and a failure goes through
// Fail. A done result discards the bytes written. The loop stops early when the buffer is empty or
// the device took nothing.
void WritePump(VexaObject *o) {
    SerialPortRecord *r = RecordOf(o);
    for (int round = 0; round < kWriteRounds && r->device.IsOpen(); ++round) {
        uint32_t written = 0, error = 0;
        platform::SerialIo result;
        if (r->device.WriteInProgress()) {
            result = r->device.FinishWrite(0, written, error);
        } else {
            size_t length = 0;
            const uint8_t *run = r->sendBuffer.FirstRun(length);
            if (!run) return;
            result = r->device.StartWrite(run, length, written, error);
        }
        if (result == platform::SerialIo::kPending) return;
        if (result == platform::SerialIo::kFailed) {
            Fail(o, error);
            return;
        }
        // The discard is clamped to the buffer's size, so a written count larger than the buffer
        // cannot remove more than it holds.
        r->sendBuffer.Discard(std::min<size_t>(written, r->sendBuffer.Size()));
        if (written == 0 && !r->device.WriteInProgress()) return;  // the device takes nothing now
    }
}

// Bytes added to the receive buffer.
size_t ReadPump(VexaObject *o) {
    // Each round finishes an outstanding read or starts a new one. A round that returns fewer
    // bytes than kReadChunk ends the pass, because the device has nothing more at hand. Full
    // chunks keep the loop going, up to kReadRounds of them. The function returns the total number
    // of bytes appended.
    SerialPortRecord *r = RecordOf(o);
    size_t added = 0;
    for (int round = 0; round < kReadRounds && r->device.IsOpen(); ++round) {
        uint32_t got = 0, error = 0;
        platform::SerialIo result;
        if (r->device.ReadInProgress()) {
            result = r->device.FinishRead(0, got, error);
        } else {
            result = r->device.StartRead(got, error);
            if (result == platform::SerialIo::kPending) result = r->device.FinishRead(kReadWaitMs, got, error);
        }
        if (result == platform::SerialIo::kPending) break;
        if (result == platform::SerialIo::kFailed) {
            Fail(o, error);
            break;
        }
        // The bytes of the finished read are copied from the device's read buffer to the end of
        // the receive queue.
        r->receiveBuffer.Append(r->device.ReadBuffer(), got);
        added += got;
        if (got < platform::SerialDevice::kReadChunk) break;
    }
    return added;
}

// Walks the bits from kLineCTS (0x04) up to kLineDSR (0x20) and puts one element per changed line,
// holding that line's mask. For example, changed = 0x24 gives masks {4, 32}, an upper bound of 1,
// and a two-element array.
VexaObject *LineArray(uint32_t changed) {
    std::vector<int32_t> masks;
    for (uint32_t bit = kLineCTS; bit <= kLineDSR; bit <<= 1)
        if (changed & bit) masks.push_back(int32_t(bit));
    int32_t upper = int32_t(masks.size()) - 1;
    VexaObject *array = NewArray(kArrayInteger, 1, &upper);
    ArrayParts parts;
    if (array && GetArrayParts(array, parts))
        std::copy(masks.begin(), masks.end(), static_cast<int32_t *>(*parts.buffer));
    return array;
}

// The current modem status is compared with lastLines and limited to the watched input lines. For
// example, with lastLines 0x04, a status of 0x0C and watchedLines 0x08, changed is 0x08 and the
// event gets {8}. lastLines takes the status even when nothing watched changed.
void WatchLines(VexaObject *o) {
    SerialPortRecord *r = RecordOf(o);
    if (!r->watchedLines || !r->device.IsOpen()) return;
    uint32_t lines = 0, error = 0;
    if (!r->device.ModemStatus(lines, error)) {
        // Reported once: the watch ends rather than failing every pass.
        r->watchedLines = 0;
        Report(o, MapSerialError(error));
        return;
    }
    uint32_t changed = (lines ^ r->lastLines) & r->watchedLines & kInputLines;
    r->lastLines = lines;
    if (!changed) return;
    VexaObject *array = LineArray(changed);
    RaiseSerialEvent(o, kEventLineStateChanged, array);
    // Drops this function's reference to the array after the event has been raised.
    RuntimeUnlockObject(array);
}

// A null record or a closed device makes the tick do nothing, so ticking a closed port is harmless
// to repeat.
void Tick(VexaObject *o) {
    SerialPortRecord *r = RecordOf(o);
    if (!r || !r->device.IsOpen()) return;
    RuntimeLockObject(o);  // a handler may drop the program's last reference
    WritePump(o);
    // WritePump may have failed and closed the device, and then reading is skipped.
    size_t added = r->device.IsOpen() ? ReadPump(o) : 0;
    // DataAvailable is raised only when bytes arrived in this tick, the run is not ending, and a
    // handler is attached to the event.
    if (added && !RunEnding() && EventHandlerOf(o, EventSlotOf(kSerialEvents[kEventDataAvailable].hookItem)))
        RaiseSerialEvent(o, kEventDataAvailable);
    if (!RunEnding()) WatchLines(o);
    RuntimeUnlockObject(o);
}

// Waits until the send buffer is empty, the port fails or closes, or the
// device has taken nothing for kXmitStallMs.
void XmitWait(VexaObject *o) {
    // Each loop finishes an outstanding write with a 100 ms wait and then pumps. Progress means a
    // change in the send buffer's size, and each change resets the stall timer. Because now -
    // lastProgress is unsigned, the test stays correct when the tick count wraps.
    SerialPortRecord *r = RecordOf(o);
    if (!r) return;
    uint32_t lastProgress = platform::TickCount();
    while (r->device.IsOpen() && (r->device.WriteInProgress() || !r->sendBuffer.Empty())) {
        size_t before = r->sendBuffer.Size();
        if (r->device.WriteInProgress()) {
            uint32_t written = 0, error = 0;
            platform::SerialIo result = r->device.FinishWrite(100, written, error);
            if (result == platform::SerialIo::kFailed) {
                Fail(o, error);
                return;
            }
            if (result == platform::SerialIo::kDone)
                r->sendBuffer.Discard(std::min<size_t>(written, r->sendBuffer.Size()));
        }
        WritePump(o);
        uint32_t now = platform::TickCount();
        if (r->sendBuffer.Size() != before) {
            lastProgress = now;
        } else if (now - lastProgress > kXmitStallMs) {
            return;
        } else if (!r->device.WriteInProgress()) {
            // This short sleep keeps the loop from spinning while the device takes nothing and no
            // write is in flight.
            platform::SleepMilliseconds(10);  // the device took nothing: try again shortly
        }
    }
}

VexaString *Bytes(SerialPortRecord *r, size_t count, VexaObject *encoding, bool take) {
    // take is true for Read and ReadAll and false for LookAhead. SocketEncodingCode turns the
    // encoding object into a code, and a null encoding becomes VEXA_ENC_UNKNOWN.
    return TakeBytes(r->receiveBuffer, count, SocketEncodingCode(encoding), take);
}

}  // namespace

// --- the pure parts -----------------------------------------------------------------

uint32_t SerialBitRate(int32_t baud) {
    // For example, a Baud of 9600 gives 9600, 20 gives 57600, 8 gives kSpeedTable[8] = 9600, and
    // -3 gives kSpeedTable[0] = 300.
    if (baud >= 50) return uint32_t(baud);
    if (baud >= 16) return 57600;
    return kSpeedTable[baud < 0 ? 0 : baud];
}

bool SerialSettingsFor(const SerialFraming &f, platform::SerialSettings &s, std::string &message) {
    s = {};
    s.bitRate = SerialBitRate(f.baud);
    // Any Bits value other than 5, 6 or 7 becomes 8. A stop value of 1 or 2 passes through, and
    // anything else becomes 0; per the message, a setting of 1 is shown as 1.5 stop bits. For
    // example, 8 bits with Stop 1 is refused, while 5 bits with Stop 1 is accepted.
    s.dataBits = f.bits == 5 || f.bits == 6 || f.bits == 7 ? uint8_t(f.bits) : 8;
    s.parity = uint8_t(f.parity);
    s.stopBits = f.stop == 1 ? 1 : f.stop == 2 ? 2 : 0;
    if ((s.dataBits == 5 && s.stopBits == 2) || (s.dataBits != 5 && s.stopBits == 1)) {
        message = "Illegal combination of properties.  You cannot have " + std::to_string(s.dataBits) +
                  " bits with " + (s.stopBits == 2 ? "2" : "1.5") + " stop bits.";
        return false;
    }
    s.softwareFlow = f.xon;
    // XON takes precedence: with both XON and CTS set, only software flow control is enabled.
    s.ctsFlow = !f.xon && f.cts;
    s.dtrHandshake = f.dtr;
    return true;
}

int32_t MapSerialError(uint32_t e) {
    // The three not-found or bad-handle errors all become kSerialBadHandle (100), and an invalid
    // parameter becomes kSerialBadParameter (102). Any other code is returned unchanged.
    switch (e) {
    case platform::kSerialFileNotFound:
    case platform::kSerialPathNotFound:
    case platform::kSerialInvalidHandle:
        return kSerialBadHandle;
    case platform::kSerialInvalidParameter:
        return kSerialBadParameter;
    default:
        return int32_t(e);
    }
}

std::string SerialPortName(int32_t port) {
    // For example, Port 3 gives "COM3". Port 0 or a negative Port gives the first name the
    // platform lists, with each non-ASCII character replaced by '?'.
    if (port >= 1) return "COM" + std::to_string(port);
    std::vector<std::u16string> names = platform::SerialPortNames();
    if (names.empty()) return "COM1";
    std::string name;
    for (char16_t c : names.front()) name += c < 0x80 ? char(c) : '?';
    return name;
}

ObjectDefinition *SerialDescriptor() { return BuildIntrinsicDescriptor(gSerialDescriptor); }

void TickAllSerialPorts() {
    // The pass runs over a copy, because a handler may Open or Close ports and change the list
    // while the loop runs. A port opened during the pass is first ticked on the next one.
    std::vector<VexaObject *> pass(OpenPorts());
    for (VexaObject *o : pass) {
        if (RunEnding()) return;
        if (IsListed(o)) Tick(o);  // a handler may have closed another port
    }
}

int32_t OpenSerialPortCount() { return int32_t(OpenPorts().size()); }

VexaObject *OpenSerialPortAt(int32_t index) {
    // Returns null when the index is out of range. The port is returned without an added
    // reference.
    return index >= 0 && index < OpenSerialPortCount() ? OpenPorts()[size_t(index)] : nullptr;
}

}  // namespace vexa::comms

using namespace vexa;
using namespace vexa::comms;

extern "C" {

void RegisterSerialClass() {
    // Also installs TickAllSerialPorts as the routine that ticks the open ports.
    RegisterIntrinsicClass(SerialDescriptor());
    SetSerialTickRoutine(&TickAllSerialPorts);
}

void RuntimeSerialConstructor(VexaObject *object) {
    if (!object) return;
    SerialObject *s = AsSerial(object);
    s->native = new SerialPortRecord;
    // Baud is an index here, not a rate; SerialBitRate maps index 8 to 9600.
    s->baud = 8;  // 9600 bit/s
    s->bits = 8;
}

void RuntimeSerialDestructor(VexaObject *object) {
    if (!object) return;
    // The port is taken off the list before its record goes, so TickAllSerialPorts never reaches a
    // destroyed port. Clearing native makes RecordOf return null for any later call.
    Unlist(object);
    delete AsSerial(object)->native;  // closes the device
    AsSerial(object)->native = nullptr;
}

// On a closed port the steps are Open, ReadState, ApplyProperties, immediate timeouts, a baseline
// of the watched lines, and then listing. Every failure after the device opens closes it again.
// The result is 1 on success and 0 on failure.
int32_t serialOpen(VexaObject *object) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return 0;
    }
    SerialPortRecord *r = RecordOf(object);
    if (!r) return 0;
    // Clearing the code first means LastErrorCode reflects only this attempt.
    AsSerial(object)->lastErrorCode = 0;
    // Open again on an open port: the properties are applied anew and
    // what the buffers hold is kept.
    if (r->device.IsOpen()) return ApplyProperties(object) ? 1 : 0;
    uint32_t error = 0;
    if (!r->device.Open(SerialPortName(AsSerial(object)->port), error)) {
        Report(object, MapSerialError(error));
        return 0;
    }
    if (!r->device.ReadState(error)) {
        r->device.Close();
        Report(object, kSerialNoSettings);
        return 0;
    }
    // A refused framing or setting leaves the port closed, not half set.
    if (!ApplyProperties(object)) {
        r->device.Close();
        return 0;
    }
    if (!r->device.SetImmediateTimeouts(error)) {
        r->device.Close();
        Report(object, MapSerialError(error));
        return 0;
    }
    uint32_t lines = 0;
    // This baseline keeps the first tick from reporting lines that were already set at open as
    // changes.
    if (r->watchedLines && r->device.ModemStatus(lines, error)) r->lastLines = lines;
    // The port is listed only after every step succeeded, and the reopen path returns earlier, so
    // the list never holds a failed or duplicate port.
    OpenPorts().push_back(object);
    return 1;
}

// Unlike a pump failure, Close also clears the receive buffer, so unread bytes are lost and EOF
// becomes true.
void serialClose(VexaObject *object) {
    SerialPortRecord *r = RecordOf(object);
    if (!r) return;
    Unlist(object);
    ++r->resets;
    r->device.Close();
    r->receiveBuffer.Clear();
    r->sendBuffer.Clear();
}

// The whole string is queued and one WritePump is run. Bytes the device does not take now go out
// on later ticks, XmitWait or Flush.
void serialWrite(VexaObject *object, VexaString *text) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return;
    }
    SerialPortRecord *r = RecordOf(object);
    if (!r) {
        FailedAssertion("runSerial.cpp", 0, "serialControl", "Have no serial control, so cannot write");
        return;
    }
    if (!r->device.IsOpen()) {
        Report(object, kSerialBadHandle);
        return;
    }
    r->sendBuffer.Append(StringBytes(text), StringLength(text));
    // The lock is taken because WritePump may raise Error, and its handler may drop the program's
    // last reference to the port.
    RuntimeLockObject(object);
    WritePump(object);
    RuntimeUnlockObject(object);
}

VexaString *serialRead(VexaObject *object, int32_t byteCount, VexaObject *encoding) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    // Ticking first puts bytes that arrived since the last pass into the buffer; the tick may
    // raise events before anything is read. A byteCount of zero or less returns null.
    Tick(object);
    SerialPortRecord *r = RecordOf(object);
    if (!r || byteCount <= 0) return nullptr;
    return Bytes(r, size_t(byteCount), encoding, true);
}

VexaString *serialReadAll(VexaObject *object, VexaObject *encoding) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    Tick(object);
    SerialPortRecord *r = RecordOf(object);
    // Takes everything the receive buffer holds after the tick.
    return r ? Bytes(r, r->receiveBuffer.Size(), encoding, true) : nullptr;
}

VexaString *serialLookahead(VexaObject *object, VexaObject *encoding) {
    // Does not tick, unlike Read and ReadAll, so it shows only what earlier ticks buffered. It
    // also raises nothing for a null object.
    SerialPortRecord *r = RecordOf(object);
    return r ? Bytes(r, r->receiveBuffer.Size(), encoding, false) : nullptr;
}

void serialFlush(VexaObject *object) {
    // The object is held across both the tick and the wait, since either may raise events whose
    // handlers could release it.
    if (!RecordOf(object)) return;
    RuntimeLockObject(object);
    Tick(object);
    XmitWait(object);
    RuntimeUnlockObject(object);
}

void serialXmitWait(VexaObject *object) {
    // Waits without a tick first, so nothing is read and no DataAvailable is raised.
    if (!RecordOf(object)) return;
    RuntimeLockObject(object);
    XmitWait(object);
    RuntimeUnlockObject(object);
}

void serialTick(VexaObject *object) { Tick(object); }

void serialReset(VexaObject *object) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return;
    }
    // The boolean result is dropped here. A failure reaches the program only through the exception
    // or the Error event raised inside ApplyProperties.
    if (RecordOf(object)) ApplyProperties(object);
}

void serialSetBreak(VexaObject *object) {
    // Setting break on a closed port is ignored without any report.
    if (SerialPortRecord *r = RecordOf(object); r && r->device.IsOpen()) r->device.SetBreak(true);
}

void serialClearBreak(VexaObject *object) {
    if (SerialPortRecord *r = RecordOf(object); r && r->device.IsOpen()) r->device.SetBreak(false);
}

// The lines are left as the system leaves them on this platform.
void serialLeaveDTROnClose(VexaObject *) {}

int32_t SerialEof(VexaObject *object) {
    // True when there is no record, or when the device is closed and the buffer is empty. An open
    // port with an empty buffer is not at EOF.
    SerialPortRecord *r = RecordOf(object);
    return !r || (!r->device.IsOpen() && r->receiveBuffer.Empty()) ? 1 : 0;
}

// Both ReadError and WriteError use this, so either is true after any failure.
int32_t SerialError(VexaObject *object) { return object && AsSerial(object)->lastErrorCode != 0 ? 1 : 0; }

void SerialWatchLines(VexaObject *object, VexaObject *lines) {
    SerialPortRecord *r = RecordOf(object);
    if (!r) return;
    uint32_t mask = 0;
    ArrayParts parts;
    // Only a one-dimensional array of 4-byte elements is read, and its elements are ORed together.
    // Anything else, including null, gives a mask of 0 and ends the watch.
    if (lines && GetArrayParts(lines, parts) && parts.shape->dimensions == 1 && parts.width == 4) {
        const int32_t *values = static_cast<const int32_t *>(*parts.buffer);
        for (int32_t i = 0; i <= parts.shape->bounds()[0]; ++i) mask |= uint32_t(values[i]);
    }
    // DTR and RTS are not input lines, so they are dropped. For example, {4, 1} gives 5 and then
    // 4.
    r->watchedLines = mask & kInputLines;
    uint32_t now = 0, error = 0;
    // The baseline is reset, so lines already set when the watch starts are not reported as
    // changes.
    if (r->watchedLines && r->device.IsOpen() && r->device.ModemStatus(now, error)) r->lastLines = now;
}

int32_t SerialBytesAvailable(VexaObject *object, uint32_t) {
    SerialPortRecord *r = RecordOf(object);
    // The size is clamped to the largest int32_t, so a larger buffer still reports a positive
    // count.
    return r ? int32_t(std::min<size_t>(r->receiveBuffer.Size(), 0x7FFFFFFF)) : 0;
}

int32_t SerialBytesLeftToSend(VexaObject *object, uint32_t) {
    SerialPortRecord *r = RecordOf(object);
    return r ? int32_t(std::min<size_t>(r->sendBuffer.Size(), 0x7FFFFFFF)) : 0;
}

// DTR and RTS are answered from the levels the program set, not from the device. Input lines come
// from a live modem status read and are 0 when the port is closed or the read fails.
int32_t LineStateGetter(VexaObject *object, uint32_t mask) {
    SerialPortRecord *r = RecordOf(object);
    if (!r) return 0;
    if (mask == kLineDTR) return r->dtrLevel ? 1 : 0;
    if (mask == kLineRTS) return r->rtsLevel ? 1 : 0;
    uint32_t lines = 0, error = 0;
    return r->device.IsOpen() && r->device.ModemStatus(lines, error) && (lines & mask) ? 1 : 0;
}

void LineStateSetter(VexaObject *object, uint32_t mask, int32_t value) {
    SerialPortRecord *r = RecordOf(object);
    if (!r) return;
    // Only the low byte counts; for example, 0x100 turns the line off.
    bool on = (value & 0xFF) != 0;
    if (mask == kLineDTR) {
        r->dtrLevel = on;
        // The level is always kept. It is sent to the device only when DTR handshake is off, and
        // otherwise the next ApplyProperties decides.
        if (r->device.IsOpen() && !(AsSerial(object)->dtr & 0xFF)) r->device.SetDtr(on);
    } else if (mask == kLineRTS) {
        r->rtsLevel = on;
        if (r->device.IsOpen()) r->device.SetRts(on);
    }
}

int32_t DebuggerSerialCount(void) { return OpenSerialPortCount(); }

VexaObject *DebuggerSerialLookup(int32_t index) {
    VexaObject *port = OpenSerialPortAt(index);
    // Unlike OpenSerialPortAt, this gives the caller a reference that it must release.
    RuntimeLockObject(port);
    return port;
}

}  // extern "C"
