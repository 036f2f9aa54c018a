/* Runs `action` with standard output or standard error (file descriptor
 * 1 or 2 of the C library the runtime shares) pointed at a file, then prints
 * what arrived with carriage returns and line feeds made visible. */
#ifndef CAPTURE_H
#define CAPTURE_H

int printf(const char *format, ...);
int fflush(void *stream);
int _open(const char *path, int flags, ...);
int _dup(int fd);
int _dup2(int from, int to);
long _lseek(int fd, long offset, int origin);
int _read(int fd, void *buffer, unsigned count);
int _close(int fd);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", fflush);
VEXA_LIBRARY("msvcrt.dll", _open);
VEXA_LIBRARY("msvcrt.dll", _dup);
VEXA_LIBRARY("msvcrt.dll", _dup2);
VEXA_LIBRARY("msvcrt.dll", _lseek);
VEXA_LIBRARY("msvcrt.dll", _read);
VEXA_LIBRARY("msvcrt.dll", _close);

static inline void ShowBytes(const char *buffer) {
    for (const char *p = buffer; *p; ++p) {
        if (*p == '\r')
            printf("\\r");
        else if (*p == '\n')
            printf("\\n");
        else
            printf("%c", *p);
    }
}

/* Runs `action` with file descriptor `fd` pointed at a file; answers what
 * arrived, in `buffer`. */
static inline char *Capture(int fd, void (*action)(void), char *buffer, int size) {
    int file = _open("captured.txt", 0x8000 | 0x0200 | 0x0100 | 0x0002, 0x0180);
    fflush(0);
    int saved = _dup(fd);
    _dup2(file, fd);
    action();
    fflush(0);
    _dup2(saved, fd);
    _close(saved);
    _lseek(file, 0, 0);
    int n = _read(file, buffer, size - 1);
    _close(file);
    buffer[n > 0 ? n : 0] = 0;
    return buffer;
}

static inline void PrintCaptured(const char *what, int fd, void (*action)(void)) {
    char buffer[1024];
    printf("%s: [", what);
    ShowBytes(Capture(fd, action, buffer, sizeof buffer));
    printf("]\n");
}

static inline void PrintCapturedStderr(const char *what, void (*action)(void)) {
    char buffer[1024];
    printf("%s: standard error [", what);
    ShowBytes(Capture(2, action, buffer, sizeof buffer));
    printf("]\n");
}

#endif
