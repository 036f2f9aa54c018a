// The Serial class: a COM device opened for overlapped I/O, its receive
// and send buffers, and the tick that moves bytes and raises DataAvailable,
// Error and LineStateChanged.  Every open port is ticked once per
// event-loop pass (after the timers, before the sockets) and by Poll.
#pragma once
#include <cstdint>
#include <string>

#include "comms/byte_queue.h"
#include "comms/comms_event.h"
#include "object/descriptor.h"
#include "platform/platform_serial.h"
#include "vexa.h"

namespace vexa::comms {

// LastErrorCode values of the serial layer's own; a Windows error with no
// code here is reported as it is.
inline constexpr int32_t kSerialBadHandle = 100;     // no such device, or the handle is not valid
inline constexpr int32_t kSerialNoSettings = 101;    // the settings could not be read when opening
inline constexpr int32_t kSerialBadParameter = 102;  // the device refused a setting

// Line masks of the line-state properties, LineChangeNotification and
// LineStateChanged.
inline constexpr uint32_t kLineDTR = 0x01, kLineRTS = 0x02, kLineCTS = 0x04, kLineDCD = 0x08, kLineRI = 0x10,
                          kLineDSR = 0x20;
inline constexpr uint32_t kInputLines = kLineCTS | kLineDCD | kLineRI | kLineDSR;

// The bit rate of a Baud value: an index 0-15 into the speed table, 57600
// for 16-49, the value itself from 50 on.  Negative values take index 0.
uint32_t SerialBitRate(int32_t baud);

// What the properties ask for.
struct SerialFraming {
    int32_t baud = 8;
    int32_t bits = 8, stop = 0, parity = 0;
    bool xon = false, cts = false, dtr = false;
};
// The device settings for `framing`; false, with the message of the
// UnsupportedFormatException, for a combination a device cannot carry
// (5 data bits with 2 stop bits, 6-8 data bits with 1.5).
bool SerialSettingsFor(const SerialFraming &framing, platform::SerialSettings &settings, std::string &message);

// LastErrorCode for a Windows error.
int32_t MapSerialError(uint32_t windowsError);
// The device name for Port: "COM<n>" for n >= 1, else the machine's first
// serial port (COM1 when it lists none).
std::string SerialPortName(int32_t port);

struct SerialPortRecord : EventSource {
    platform::SerialDevice device;
    ByteQueue receiveBuffer, sendBuffer;
    bool dtrLevel = true, rtsLevel = true;  // the output levels to keep
    uint32_t watchedLines = 0;
    uint32_t lastLines = 0;
};

// Field order is what compiled code sees after the object header.
struct SerialObject {
    VexaObject header;
    SerialPortRecord *native;
    int32_t baud;
    int16_t bits, stop, parity, port;
    int32_t xon, cts, dtr;  // Boolean
    int32_t lastErrorCode;
};

ObjectDefinition *SerialDescriptor();

// The event-loop step: one tick of every open port, newest last.
void TickAllSerialPorts();
int32_t OpenSerialPortCount();
VexaObject *OpenSerialPortAt(int32_t index);  // borrowed

}  // namespace vexa::comms

extern "C" void RegisterSerialClass();
