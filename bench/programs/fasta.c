/*
 * Prints three sequences as 60-character lines: the alu text repeated cyclically for 2n
 * characters, then 3n and 5n characters drawn from weighted alphabets by a fixed-seed generator,
 * so every run prints the same output.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WIDTH 60

static const char alu[] =
    "GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGG"
    "GAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGA"
    "CCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAAT"
    "ACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCA"
    "GCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGG"
    "AGGCGGAGGTTGCAGTGAGCCGAGATCGCGCCACTGCACTCC"
    "AGCCTGGGCGACAGAGCGAGACTCCGTCTCAAAAA";

static int seed = 42;

static double random_fraction(void) {
    /* A linear congruential step; seed stays within 0..139967, so the result lies in [0, 1). */
    seed = (seed * 3877 + 29573) % 139968;
    return seed / 139968.0;
}

static void repeat(const char *title, int n) {
    int len = (int)strlen(alu), pos = 0;
    char line[WIDTH + 1];
    puts(title);
    while (n > 0) {
        /* The last line holds the remainder: 2n = 2000 gives 33 full lines and one of 20. */
        int m = n < WIDTH ? n : WIDTH;
        for (int i = 0; i < m; i++) {
            line[i] = alu[pos];
            pos = (pos + 1) % len;
        }
        line[m] = 0;
        puts(line);
        n -= m;
    }
}

static void random_lines(const char *title, const char *codes, const double *p, int count, int n) {
    double cumulative[16], total = 0;
    char line[WIDTH + 1];
    /* Running sums turn the weights into cumulative bounds; count may not exceed 16. */
    for (int i = 0; i < count; i++) cumulative[i] = total += p[i];
    puts(title);
    while (n > 0) {
        int m = n < WIDTH ? n : WIDTH;
        for (int i = 0; i < m; i++) {
            double r = random_fraction();
            int k = 0;
            while (k < count - 1 && r >= cumulative[k]) k++;
            line[i] = codes[k];
        }
        line[m] = 0;
        puts(line);
        n -= m;
    }
}

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    static const double iub[] = {0.27, 0.12, 0.12, 0.27, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02};
    static const double homo[] = {0.3029549426680, 0.1979883004921, 0.1975473066391, 0.3015094502008};
    repeat(">ONE Homo sapiens alu", 2 * n);
    random_lines(">TWO IUB ambiguity codes", "acgtBDHKMNRSVWY", iub, 15, 3 * n);
    random_lines(">THREE Homo sapiens frequency", "acgt", homo, 4, 5 * n);
    return 0;
}
