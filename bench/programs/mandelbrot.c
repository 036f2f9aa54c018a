/*
 * Tests each point of an n by n grid over [-1.5, 0.5) by [-1, 1) for escape within 50 iterations,
 * folds the results, eight per byte, into a checksum modulo 1000000007 and counts points that
 * never escaped.
 */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 200;
    int inside = 0;
    long long checksum = 0;
    for (int y = 0; y < n; y++) {
        double ci = 2.0 * y / n - 1.0;
        int bits = 0, bitCount = 0;
        for (int x = 0; x < n; x++) {
            double cr = 2.0 * x / n - 1.5;
            double zr = 0, zi = 0, tr = 0, ti = 0;
            int escaped = 0;
            for (int i = 0; i < 50; i++) {
                /* tr and ti carry zr² and zi² from the step before, so each iteration squares
                   once. */
                zi = 2.0 * zr * zi + ci;
                zr = tr - ti + cr;
                tr = zr * zr;
                ti = zi * zi;
                if (tr + ti > 4.0) {
                    escaped = 1;
                    break;
                }
            }
            bits *= 2;
            if (!escaped) {
                bits++;
                inside++;
            }
            bitCount++;
            if (bitCount == 8 || x == n - 1) {
                /* A short last byte of a row is shifted so its bits sit at the top, as in a full
                   byte; n = 200 gives 25 full bytes per row. */
                if (bitCount < 8) bits <<= 8 - bitCount;
                checksum = (checksum * 31 + bits) % 1000000007;
                bits = bitCount = 0;
            }
        }
    }
    printf("P4 %d %d\n", n, n);
    printf("%d points inside, checksum %lld\n", inside, checksum);
    return 0;
}
