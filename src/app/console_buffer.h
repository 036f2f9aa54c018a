// The buffering layer under the standard streams (console_buffer.cpp).
#pragma once
#include <cstdio>
#include <string>

namespace vexa {

// Writes bytes, exactly as given, to stdout or stderr.  Standard output
// is held in a buffer while buffering is on (see SetStandardOutputBuffered):
// it goes out when the buffer fills, at a line end when standard output is
// a console, before anything is written to standard error or read from
// standard input, and at FlushStandardOutput (Flush, the end of the run,
// an unhandled exception's report).  Otherwise every write goes out at once.
void WriteStandardStream(std::FILE *stream, const std::string &bytes);
// The same for `count` bytes and the zero-terminated `tail` after them, in
// one piece (a line and its end).
void WriteStandardStream(std::FILE *stream, const char *bytes, size_t count, const char *tail);
void FlushStandardOutput();
// Compiled programs turn buffering on at start-up; C images, which may mix
// the runtime's writes with their own printf on the same stream, keep
// every write going out at once unless they ask for it too.
void SetStandardOutputBuffered(bool on);

// Standard input, read ahead in blocks when it is a file or a pipe (one
// system call a block, not a byte); a byte 0-255 or -1 at the end.
int ReadStandardInputByte();
// The bytes the C library already holds, up to the first line end, 0 or
// 0xFF, appended to `line` (see InputSource::takePlainRun).
void TakeStandardInputPlainRun(std::string &line);
// Whether a next byte of standard input can be had without waiting.
bool StandardInputReadyNow();

}  // namespace vexa
