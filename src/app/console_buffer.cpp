#include "app/console_buffer.h"

#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform_console.h"

namespace vexa {

namespace {

constexpr size_t kOutputBufferBytes = 32 * 1024;

bool sBuffered;
std::string sPending;  // standard output not yet written
int sStdoutIsConsole = -1;

bool StdoutIsConsole() {
    if (sStdoutIsConsole < 0) sStdoutIsConsole = _isatty(_fileno(stdout)) ? 1 : 0;
    return sStdoutIsConsole == 1;
}

// The runtime decides every byte of its console output, line ends
// included: the stream is switched to binary mode for the write so the C
// library adds no carriage returns, then put back for printf's users.
void WriteNow(std::FILE *stream, const char *bytes, size_t count) {
    std::fflush(stream);
    int fd = _fileno(stream);
    int previous = fd >= 0 ? _setmode(fd, _O_BINARY) : -1;
    std::fwrite(bytes, 1, count, stream);
    std::fflush(stream);
    if (previous >= 0 && previous != _O_BINARY) _setmode(fd, previous);
}

}  // namespace

void FlushStandardOutput() {
    if (sPending.empty()) return;
    std::string bytes;
    bytes.swap(sPending);
    WriteNow(stdout, bytes.data(), bytes.size());
}

void SetStandardOutputBuffered(bool on) {
    static bool atExit;
    if (on && !atExit) {
        // Also when the process ends through exit() rather than main.
        std::atexit(FlushStandardOutput);
        atExit = true;
    }
    if (!on) FlushStandardOutput();
    sBuffered = on;
}

void WriteStandardStream(std::FILE *stream, const std::string &bytes) {
    if (stream == stdout && sBuffered) {
        sPending += bytes;
        bool lineEnd = StdoutIsConsole() && bytes.find('\n') != std::string::npos;
        if (lineEnd || sPending.size() >= kOutputBufferBytes) FlushStandardOutput();
        return;
    }
    // What standard output holds comes first: the two streams often end
    // up in one place.
    FlushStandardOutput();
    WriteNow(stream, bytes.data(), bytes.size());
}

void WriteStandardStream(std::FILE *stream, const char *bytes, size_t count, const char *tail) {
    size_t tailCount = std::strlen(tail);
    if (stream == stdout && sBuffered) {
        // Straight into the buffer: Print's lines make no string of their own.
        sPending.append(bytes, count);
        sPending.append(tail, tailCount);
        bool lineEnd = StdoutIsConsole() && (std::memchr(bytes, '\n', count) || std::memchr(tail, '\n', tailCount));
        if (lineEnd || sPending.size() >= kOutputBufferBytes) FlushStandardOutput();
        return;
    }
    std::string joined;
    joined.reserve(count + tailCount);
    joined.append(bytes, count);
    joined.append(tail, tailCount);
    WriteStandardStream(stream, joined);
}

// --- standard input ------------------------------------------------------------------

static bool sInputPrepared;

static void PrepareStandardInput() {
    if (!sInputPrepared) {
        // Untranslated bytes.  A console is read without a buffer of the C
        // library's (it hands over a line at a time anyway, and what the
        // user typed ahead stays with the console); a file or a pipe is
        // read a block at a time.
        _setmode(_fileno(stdin), _O_BINARY);
        if (_isatty(_fileno(stdin))) std::setvbuf(stdin, nullptr, _IONBF, 0);
        else std::setvbuf(stdin, nullptr, _IOFBF, 64 * 1024);
        sInputPrepared = true;
    }
}

int ReadStandardInputByte() {
    PrepareStandardInput();
    // A prompt written without a line end must show before the program
    // waits for the answer.
    FlushStandardOutput();
    // A byte the C library already holds, taken without its per-call lock:
    // only this reader takes from standard input, and lines are read a
    // byte at a time.
    if (stdin->_cnt > 0) {
        --stdin->_cnt;
        return static_cast<unsigned char>(*stdin->_ptr++);
    }
    int c = std::getc(stdin);
    return c == EOF ? -1 : (c & 0xFF);
}

void TakeStandardInputPlainRun(std::string &line) {
    PrepareStandardInput();
    std::FILE *in = stdin;
    int held = in->_cnt;
    if (held <= 0) return;
    const char *from = in->_ptr;
    int n = 0;
    while (n < held) {
        unsigned char c = static_cast<unsigned char>(from[n]);
        if (c == '\n' || c == '\r' || c == 0 || c == 0xFF) break;
        ++n;
    }
    line.append(from, size_t(n));
    in->_ptr += n;
    in->_cnt -= n;
}

bool StandardInputReadyNow() {
    // Bytes the C library read ahead count as ready.
    if (stdin->_cnt > 0) return true;
    return platform::StandardInputReadyWithoutWaiting();
}

}  // namespace vexa
