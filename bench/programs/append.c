/*
 * Builds a string of n two-byte pieces (an x and the last digit of the counter) in a heap buffer
 * that doubles when full, then prints its length and two slices; n = 1000 gives length 2000.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    size_t len = 0, cap = 16;
    char *s = malloc(cap), piece[16];
    for (int i = 1; i <= n; i++) {
        int m = snprintf(piece, sizeof piece, "x%d", i % 10);
        /* The +1 keeps a byte free for the terminating zero stored after the loop. */
        if (len + m + 1 > cap) {
            while (len + m + 1 > cap) cap *= 2;
            s = realloc(s, cap);
        }
        memcpy(s + len, piece, m);
        len += m;
    }
    s[len] = 0;
    printf("%d %.6s %s\n", (int)len, s + len / 2 - 1, s + len - 6);
    free(s);
    return 0;
}
