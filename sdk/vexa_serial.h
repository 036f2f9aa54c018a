/* vexa_serial.h - Serial: a COM device.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 *
 * Open opens "\\.\COM<Port>" (Port 0 or less: the machine's first serial
 * port, else COM1) for overlapped I/O and applies the properties.  Every
 * open port is ticked once per RuntimeDoEvents pass, and by Poll (serialTick),
 * Read and ReadAll: the tick sends what Write queued, reads what arrived
 * and raises the events.  Nothing raises for a device failure except an
 * illegal framing (UnsupportedFormatException, "Illegal combination of
 * properties.  You cannot have 5 bits with 2 stop bits." and the like);
 * failures set LastErrorCode and raise Error:
 *   100  no such device, or the port is not open (Write, Reset)
 *   101  the port's settings could not be read when opening
 *   102  the device refused a setting
 * other codes are the Windows error (5: the port is open elsewhere).  A
 * read or write that fails closes the port; what arrived stays readable.
 *
 * Properties (by name, through the class's rows, or the generic accessors
 * at these fields):
 *   Baud      Integer: 0-15 index the speed table 300, 600, 1200, 1800,
 *             2400, 3600, 4800, 7200, 9600, 14400, 19200, 28800, 38400,
 *             57600, 115200, 230400; 16-49 give 57600; 50 and up are the
 *             bit rate itself.  Default 8 (9600).
 *   Bits      5, 6, 7, anything else 8 (default 8)
 *   Stop      0 one stop bit, 1 one and a half, 2 two
 *   Parity    0 none, 1 odd, 2 even
 *   Port, XON, CTS (XON wins when both are set), DTR (handshake), LastErrorCode
 *   BytesAvailable, BytesLeftToSend (read only)
 *   DataTerminalReady 0x01, RequestToSend 0x02 (read and write),
 *   ClearToSend 0x04, DataCarrierDetect 0x08, RingIndicator 0x10,
 *   DataSetReady 0x20 (read only): LineStateGetter/LineStateSetter with
 *   the mask as the accessor's parameter.
 *
 * Events: DataAvailable(self) when a tick added bytes; Error(self);
 * LineStateChanged(self, VexaObject *changedLines) with an Integer array
 * of the masks of the watched input lines that changed. */
#ifndef VEXA_SDK_SERIAL_H
#define VEXA_SDK_SERIAL_H

typedef struct VexaSerialFields {
    VexaObject header;
    void *native;
    int32_t baud;
    int16_t bits, stop, parity, port;
    int32_t xon, cts, dtr; /* Boolean */
    int32_t lastErrorCode;
} VexaSerialFields;

void RuntimeSerialConstructor(VexaObject *serial);
void RuntimeSerialDestructor(VexaObject *serial);
/* 1 when the port is open; Open on an open port applies the properties again. */
int32_t serialOpen(VexaObject *serial);
/* Closes the device and empties both buffers. */
void serialClose(VexaObject *serial);
void serialWrite(VexaObject *serial, VexaString *bytes);
/* encoding: a TextEncoding object (or null) that tags the bytes, which are
 * not converted. */
VexaString *serialRead(VexaObject *serial, int32_t byteCount, VexaObject *encoding);
VexaString *serialReadAll(VexaObject *serial, VexaObject *encoding);
/* LookAhead: the whole receive buffer, without a tick, nothing taken. */
VexaString *serialLookahead(VexaObject *serial, VexaObject *encoding);
/* Flush: a tick, then XmitWait.  XmitWait: waits until everything written
 * has gone, the port fails or the device takes nothing for 10 s. */
void serialFlush(VexaObject *serial);
void serialXmitWait(VexaObject *serial);
/* Poll */
void serialTick(VexaObject *serial);
/* Applies the properties to the open port. */
void serialReset(VexaObject *serial);
void serialSetBreak(VexaObject *serial);
void serialClearBreak(VexaObject *serial);
/* Does nothing on this platform. */
void serialLeaveDTROnClose(VexaObject *serial);
/* The port is closed and nothing is left to read. */
int32_t SerialEof(VexaObject *serial);
/* ReadError and WriteError: LastErrorCode is not 0. */
int32_t SerialError(VexaObject *serial);
/* LineChangeNotification: lines is an Integer array of masks (ClearToSend,
 * DataCarrierDetect, RingIndicator, DataSetReady); empty or null stops the
 * watch.  A failed read of the modem lines is reported once through Error
 * and ends the watch. */
void SerialWatchLines(VexaObject *serial, VexaObject *lines);
int32_t SerialBytesAvailable(VexaObject *serial, uint32_t offset);
int32_t SerialBytesLeftToSend(VexaObject *serial, uint32_t offset);
int32_t LineStateGetter(VexaObject *serial, uint32_t mask);
void LineStateSetter(VexaObject *serial, uint32_t mask, int32_t value);

/* The debugger's view: the open ports, oldest first; Lookup returns a new
 * reference, or null past the end. */
int32_t DebuggerSerialCount(void);
VexaObject *DebuggerSerialLookup(int32_t index);

#endif
