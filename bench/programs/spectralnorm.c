/*
 * Estimates the spectral norm of an n by n matrix whose entries are computed on the fly, by
 * repeatedly multiplying a vector of ones by A transposed times A.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

/* Entry (i, j): a(0,0) = 1, a(0,1) = 1/2, a(1,0) = 1/3. */
static double a(int i, int j) { return 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1); }

static void multiply_av(int n, const double *v, double *av) {
    for (int i = 0; i < n; i++) {
        double sum = 0;
        for (int j = 0; j < n; j++) sum += a(i, j) * v[j];
        av[i] = sum;
    }
}

static void multiply_atv(int n, const double *v, double *atv) {
    for (int i = 0; i < n; i++) {
        double sum = 0;
        /* a(j, i) makes this the product with the transpose. */
        for (int j = 0; j < n; j++) sum += a(j, i) * v[j];
        atv[i] = sum;
    }
}

static void multiply_atav(int n, const double *v, double *out, double *scratch) {
    multiply_av(n, v, scratch);
    multiply_atv(n, scratch, out);
}

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 100;
    double *u = malloc(n * sizeof *u), *v = malloc(n * sizeof *v), *scratch = malloc(n * sizeof *scratch);
    for (int i = 0; i < n; i++) u[i] = 1.0;
    for (int k = 0; k < 10; k++) {
        multiply_atav(n, u, v, scratch);
        multiply_atav(n, v, u, scratch);
    }
    double vbv = 0, vv = 0;
    for (int i = 0; i < n; i++) {
        vbv += u[i] * v[i];
        vv += v[i] * v[i];
    }
    /* The last step left u = AᵀA v, so u·v / v·v approximates the largest eigenvalue of AᵀA and
       its square root the norm. */
    printf("%.9f\n", sqrt(vbv / vv));
    return 0;
}
