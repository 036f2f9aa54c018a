// Serial devices (COM ports) opened for overlapped I/O.  The device keeps
// the buffers of the read and the write it has in flight itself, so that
// nothing the caller owns is touched by the system after a call returns;
// closing cancels what is still in flight and waits for it before the
// buffers go.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexa::platform {

// The framing and flow control a device is set to.
struct SerialSettings {
    uint32_t bitRate = 9600;
    uint8_t dataBits = 8;   // 5-8
    uint8_t parity = 0;     // 0 none, 1 odd, 2 even (3 mark, 4 space)
    uint8_t stopBits = 0;   // 0 one, 1 one and a half, 2 two
    bool softwareFlow = false;  // XON/XOFF both ways
    bool ctsFlow = false;       // output waits for clear-to-send
    bool dtrHandshake = false;  // else DTR is not driven by the driver
};

// Windows error codes the serial classes tell apart.
inline constexpr uint32_t kSerialFileNotFound = 2, kSerialPathNotFound = 3, kSerialAccessDenied = 5,
                          kSerialInvalidHandle = 6, kSerialInvalidParameter = 87;

// Modem input lines, in the masks the Serial class uses.
inline constexpr uint32_t kLineClearToSend = 0x04, kLineCarrierDetect = 0x08, kLineRing = 0x10,
                          kLineDataSetReady = 0x20;

enum class SerialIo { kDone, kPending, kFailed };

class SerialDevice {
public:
    SerialDevice();
    ~SerialDevice();
    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    // Opens "\\.\" + name for reading and writing, unshared and overlapped.
    bool Open(const std::string &name, uint32_t &error);
    bool IsOpen() const;
    // Cancels and waits for what is in flight, then closes the device.
    void Close();

    bool ReadState(uint32_t &error);  // GetCommState: can the settings be read?
    bool Apply(const SerialSettings &settings, uint32_t &error);
    // Reads return at once with what has arrived.
    bool SetImmediateTimeouts(uint32_t &error);
    bool SetDtr(bool on);
    bool SetRts(bool on);
    bool SetBreak(bool on);
    // The modem input lines as kLine* bits.
    bool ModemStatus(uint32_t &lines, uint32_t &error);

    // --- writes -----------------------------------------------------------
    bool WriteInProgress() const { return writing_; }
    // Starts writing a copy of `bytes`.  kDone: `written` bytes went at once.
    SerialIo StartWrite(const uint8_t *bytes, size_t length, uint32_t &written, uint32_t &error);
    // The write in flight: waits up to waitMs (0: a look only).
    SerialIo FinishWrite(uint32_t waitMs, uint32_t &written, uint32_t &error);

    // --- reads ------------------------------------------------------------
    bool ReadInProgress() const { return reading_; }
    // Starts a read of at most kReadChunk bytes; kDone: `got` bytes are in ReadBuffer().
    SerialIo StartRead(uint32_t &got, uint32_t &error);
    SerialIo FinishRead(uint32_t waitMs, uint32_t &got, uint32_t &error);
    const uint8_t *ReadBuffer() const;

    static constexpr size_t kReadChunk = 1024;

private:
    struct Native;  // the handle, the two overlapped records and their buffers
    Native *native_;
    bool writing_ = false, reading_ = false;
};

}  // namespace vexa::platform
