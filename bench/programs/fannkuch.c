/*
 * Walks every permutation of 0..n-1 in a fixed order, counts the prefix reversals each needs to
 * bring 0 to the front, and prints an alternating-sign checksum and the maximum.
 */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 7;
    int *perm = malloc(n * sizeof *perm), *perm1 = malloc(n * sizeof *perm1), *count = malloc(n * sizeof *count);
    for (int i = 0; i < n; i++) perm1[i] = i;
    int maxFlips = 0, checksum = 0, permIndex = 0, r = n;
    for (;;) {
        /* Resets the rotation counters of the levels below r, count[i] = i + 1. */
        while (r != 1) {
            count[r - 1] = r;
            r--;
        }
        for (int i = 0; i < n; i++) perm[i] = perm1[i];
        int flips = 0, k = perm[0];
        while (k) {
            /* Reverses perm[0..k], which puts the value k at position k. */
            for (int lo = 0, hi = k; lo < hi; lo++, hi--) {
                int t = perm[lo];
                perm[lo] = perm[hi];
                perm[hi] = t;
            }
            flips++;
            k = perm[0];
        }
        if (flips > maxFlips) maxFlips = flips;
        checksum += permIndex % 2 == 0 ? flips : -flips;
        for (;;) {
            if (r == n) {
                printf("%d\nPfannkuchen(%d) = %d\n", checksum, n, maxFlips);
                return 0;
            }
            int first = perm1[0];
            /* Rotates the first r + 1 entries left by one; r reaching n ends the walk. */
            for (int i = 0; i < r; i++) perm1[i] = perm1[i + 1];
            perm1[r] = first;
            if (--count[r] > 0) break;
            r++;
        }
        permIndex++;
    }
}
