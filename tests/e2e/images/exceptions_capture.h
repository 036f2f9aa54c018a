/* Captures what the runtime writes to standard error while `action` runs
 * (file descriptor 2 of the C library both share, pointed at a file for the
 * time), then prints it with its line ends made visible. */
#ifndef EXCEPTIONS_CAPTURE_H
#define EXCEPTIONS_CAPTURE_H

int printf(const char *format, ...);
int _open(const char *path, int flags, ...);
int _dup(int fd);
int _dup2(int from, int to);
long _lseek(int fd, long offset, int origin);
int _read(int fd, void *buffer, unsigned count);
int _close(int fd);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", _open);
VEXA_LIBRARY("msvcrt.dll", _dup);
VEXA_LIBRARY("msvcrt.dll", _dup2);
VEXA_LIBRARY("msvcrt.dll", _lseek);
VEXA_LIBRARY("msvcrt.dll", _read);
VEXA_LIBRARY("msvcrt.dll", _close);

static void PrintCapturedStderr(const char *what, void (*action)(void)) {
    char buffer[1024];
    int file = _open("stderr.txt", 0x8000 | 0x0200 | 0x0100 | 0x0002, 0x0180);
    int saved = _dup(2);
    _dup2(file, 2);
    action();
    _dup2(saved, 2);
    _close(saved);
    _lseek(file, 0, 0);
    int n = _read(file, buffer, sizeof buffer - 1);
    _close(file);
    buffer[n > 0 ? n : 0] = 0;
    printf("%s: standard error [", what);
    for (char *p = buffer; *p; ++p) {
        if (*p == '\r')
            printf("\\r");
        else if (*p == '\n')
            printf("\\n");
        else
            printf("%c", *p);
    }
    printf("]\n");
}

#endif
