/*
 * Wraps a Windows COM port opened for overlapped I/O, with one OVERLAPPED record per direction.
 * Native holds the handle, each record's manual-reset event and the buffers the system reads into
 * or writes from, so they stay valid while an operation is pending. A Start call either finishes
 * at once (kDone), leaves the operation pending and sets reading_ or writing_, or fails. The
 * matching Finish call then polls or waits through the shared Finish helper and clears the flag
 * once the operation has ended. Close cancels pending operations and waits for them before the
 * events and buffers are released.
 */
#include "platform/platform_serial.h"

#include <windows.h>

#include <vector>

namespace vexa::platform {

// Kept behind a pointer so the header needs no Windows types; Close may swap in a fresh record
// when a cancelled operation did not end in time.
struct SerialDevice::Native {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED readOverlapped{}, writeOverlapped{};
    std::vector<uint8_t> writeBuffer;
    // A completed read's bytes stay here, exposed through ReadBuffer, until the next StartRead
    // overwrites them.
    uint8_t readBuffer[kReadChunk];
};

namespace {

// A manual-reset event for one overlapped record.
bool MakeEvent(OVERLAPPED &o) {
    o = OVERLAPPED{};
    // Manual reset and initially clear: once signalled, the event stays set until ResetEvent, so
    // Finish or Settle still sees a completion that happened before they were called.
    o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return o.hEvent != nullptr;
}

void DropEvent(OVERLAPPED &o) {
    if (o.hEvent) CloseHandle(o.hEvent);
    o.hEvent = nullptr;
}

// Waits for an operation cancelled at close; false when it did not end,
// in which case its record and buffer must stay where they are.
bool Settle(HANDLE handle, OVERLAPPED &o) {
    // Waits at most 2000 ms; a timeout or a failed wait returns false so that Close keeps the
    // record alive.
    if (WaitForSingleObject(o.hEvent, 2000) != WAIT_OBJECT_0) return false;
    DWORD ignored;
    // Collects the result only to end the operation; after a cancel, neither the count nor the
    // outcome matters.
    GetOverlappedResult(handle, &o, &ignored, FALSE);
    return true;
}

SerialIo Finish(HANDLE handle, OVERLAPPED &o, uint32_t waitMs, uint32_t &count, uint32_t &error) {
    count = 0;
    // A waitMs of 0 skips the wait and only checks; an unfinished operation then reaches
    // ERROR_IO_INCOMPLETE below and reports kPending.
    if (waitMs > 0 && WaitForSingleObject(o.hEvent, waitMs) == WAIT_TIMEOUT) return SerialIo::kPending;
    DWORD n = 0;
    if (GetOverlappedResult(handle, &o, &n, FALSE)) {
        count = n;
        // Clearing the manual-reset event readies the record for the next operation on it.
        ResetEvent(o.hEvent);
        return SerialIo::kDone;
    }
    DWORD e = GetLastError();
    // Still running: the event is left as it is and count stays 0.
    if (e == ERROR_IO_INCOMPLETE || e == ERROR_IO_PENDING) return SerialIo::kPending;
    ResetEvent(o.hEvent);
    error = e;
    return SerialIo::kFailed;
}

}  // namespace

SerialDevice::SerialDevice() : native_(new Native) {}

SerialDevice::~SerialDevice() {
    Close();
    delete native_;
}

bool SerialDevice::Open(const std::string &name, uint32_t &error) {
    // Reopening first closes any previous port, which cancels its pending I/O.
    Close();
    Native &n = *native_;
    if (!MakeEvent(n.readOverlapped) || !MakeEvent(n.writeOverlapped)) {
        error = GetLastError();
        DropEvent(n.readOverlapped);
        DropEvent(n.writeOverlapped);
        return false;
    }
    // The device prefix also opens names past COM9; for example "COM3" becomes \\.\COM3.
    std::string path = "\\\\.\\" + name;
    n.handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (n.handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        DropEvent(n.readOverlapped);
        DropEvent(n.writeOverlapped);
        return false;
    }
    return true;
}

bool SerialDevice::IsOpen() const { return native_->handle != INVALID_HANDLE_VALUE; }

void SerialDevice::Close() {
    Native &n = *native_;
    // Also returns early after a failed Open, which has already dropped both events.
    if (n.handle == INVALID_HANDLE_VALUE) return;
    bool settled = true;
    if (reading_ || writing_) {
        // CancelIo cancels this thread's I/O on the handle; Settle then waits for each cancelled
        // operation to signal its event.
        CancelIo(n.handle);
        if (reading_) settled = Settle(n.handle, n.readOverlapped) && settled;
        if (writing_) settled = Settle(n.handle, n.writeOverlapped) && settled;
    }
    CloseHandle(n.handle);
    n.handle = INVALID_HANDLE_VALUE;
    reading_ = writing_ = false;
    // Whether or not the old record is kept, the handle is already closed and the flags are
    // cleared, so Open can be called again.
    if (!settled) {
        // The system may still write into the old record: leave it to it.
        native_ = new Native;
        return;
    }
    DropEvent(n.readOverlapped);
    DropEvent(n.writeOverlapped);
    n.writeBuffer.clear();
    // Gives up the last write's copy instead of keeping its capacity.
    n.writeBuffer.shrink_to_fit();
}

bool SerialDevice::ReadState(uint32_t &error) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(native_->handle, &dcb)) return true;
    error = GetLastError();
    return false;
}

bool SerialDevice::Apply(const SerialSettings &s, uint32_t &error) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(native_->handle, &dcb)) {
        error = GetLastError();
        return false;
    }
    dcb.BaudRate = s.bitRate;
    dcb.fBinary = TRUE;
    dcb.fParity = TRUE;
    dcb.Parity = s.parity;
    // 1 selects one and a half stop bits, 2 selects two, and any other value, including 0, selects
    // one.
    dcb.StopBits = s.stopBits == 1 ? ONE5STOPBITS : s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.ByteSize = s.dataBits;
    // XON/XOFF applies both to what is sent and to what is received.
    dcb.fOutX = dcb.fInX = s.softwareFlow ? TRUE : FALSE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = dcb.XoffLim = 2048;
    // Software flow control turns CTS flow off even when ctsFlow is set.
    dcb.fOutxCtsFlow = !s.softwareFlow && s.ctsFlow ? TRUE : FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = s.dtrHandshake ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (SetCommState(native_->handle, &dcb)) return true;
    error = GetLastError();
    return false;
}

bool SerialDevice::SetImmediateTimeouts(uint32_t &error) {
    COMMTIMEOUTS t{};
    // A MAXDWORD interval with zero totals makes a read return at once with whatever is buffered,
    // even nothing.
    t.ReadIntervalTimeout = MAXDWORD;
    if (SetCommTimeouts(native_->handle, &t)) return true;
    error = GetLastError();
    return false;
}

bool SerialDevice::SetDtr(bool on) { return EscapeCommFunction(native_->handle, on ? SETDTR : CLRDTR) != 0; }
bool SerialDevice::SetRts(bool on) { return EscapeCommFunction(native_->handle, on ? SETRTS : CLRRTS) != 0; }

bool SerialDevice::SetBreak(bool on) {
    return (on ? SetCommBreak(native_->handle) : ClearCommBreak(native_->handle)) != 0;
}

bool SerialDevice::ModemStatus(uint32_t &lines, uint32_t &error) {
    DWORD status = 0;
    if (!GetCommModemStatus(native_->handle, &status)) {
        error = GetLastError();
        return false;
    }
    lines = (status & MS_CTS_ON ? kLineClearToSend : 0) | (status & MS_RLSD_ON ? kLineCarrierDetect : 0) |
            (status & MS_RING_ON ? kLineRing : 0) | (status & MS_DSR_ON ? kLineDataSetReady : 0);
    return true;
}

SerialIo SerialDevice::StartWrite(const uint8_t *bytes, size_t length, uint32_t &written, uint32_t &error) {
    Native &n = *native_;
    written = 0;
    // Copied so the caller's buffer may go as soon as this returns; the copy lives until the next
    // StartWrite or Close.
    n.writeBuffer.assign(bytes, bytes + length);
    ResetEvent(n.writeOverlapped.hEvent);
    DWORD count = 0;
    // On an overlapped handle, TRUE means the write finished synchronously.
    if (WriteFile(n.handle, n.writeBuffer.data(), DWORD(n.writeBuffer.size()), &count, &n.writeOverlapped)) {
        // Completed at once; the event is set all the same.
        ResetEvent(n.writeOverlapped.hEvent);
        written = count;
        return SerialIo::kDone;
    }
    DWORD e = GetLastError();
    if (e == ERROR_IO_PENDING) {
        writing_ = true;
        return SerialIo::kPending;
    }
    error = e;
    return SerialIo::kFailed;
}

SerialIo SerialDevice::FinishWrite(uint32_t waitMs, uint32_t &written, uint32_t &error) {
    // Nothing in flight, for example after a StartWrite that finished at once: reports kDone with
    // 0 bytes.
    if (!writing_) {
        written = 0;
        return SerialIo::kDone;
    }
    SerialIo r = Finish(native_->handle, native_->writeOverlapped, waitMs, written, error);
    // kDone and kFailed both end the operation, so the record may be used again.
    if (r != SerialIo::kPending) writing_ = false;
    return r;
}

// Meant to be called with no read pending, because it reuses readOverlapped and readBuffer.
SerialIo SerialDevice::StartRead(uint32_t &got, uint32_t &error) {
    Native &n = *native_;
    got = 0;
    ResetEvent(n.readOverlapped.hEvent);
    DWORD count = 0;
    if (ReadFile(n.handle, n.readBuffer, DWORD(kReadChunk), &count, &n.readOverlapped)) {
        ResetEvent(n.readOverlapped.hEvent);
        got = count;
        return SerialIo::kDone;
    }
    DWORD e = GetLastError();
    if (e == ERROR_IO_PENDING) {
        reading_ = true;
        return SerialIo::kPending;
    }
    error = e;
    return SerialIo::kFailed;
}

SerialIo SerialDevice::FinishRead(uint32_t waitMs, uint32_t &got, uint32_t &error) {
    if (!reading_) {
        got = 0;
        return SerialIo::kDone;
    }
    SerialIo r = Finish(native_->handle, native_->readOverlapped, waitMs, got, error);
    if (r != SerialIo::kPending) reading_ = false;
    return r;
}

const uint8_t *SerialDevice::ReadBuffer() const { return native_->readBuffer; }

}  // namespace vexa::platform
