/* Images of bench_plugins.  Built as START (the entry routine fills the
 * class registry, as applications do, and returns) and as CALLS (times the
 * plugin's method bound through its composed name against the same
 * routine bound directly as a routine of the DLL, which the image names by
 * path so that both calls reach one module). */
#include "vexa.h"

#ifdef CALLS
int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);
__attribute__((stdcall)) int QueryPerformanceCounter(int64_t *count);
__attribute__((stdcall)) int QueryPerformanceFrequency(int64_t *frequency);
VEXA_LIBRARY("kernel32.dll", QueryPerformanceCounter);
VEXA_LIBRARY("kernel32.dll", QueryPerformanceFrequency);

int32_t PluginMix(VexaObject *self, int32_t x) __asm__("BenchCalls.Mix");

int32_t BenchMix(VexaObject *self, int32_t x);
VEXA_LIBRARY("bench_plugin.dll", BenchMix);

#define CALLS_PER_ROUND 10000000

static double Seconds(int64_t from, int64_t to, int64_t frequency) { return (double)(to - from) / (double)frequency; }
#endif

VEXA_MAIN {
    RuntimeInitExternalClasses();
#ifdef CALLS
    int64_t f, t0, t1, t2;
    int32_t acc = 0, i, round;
    double plugin = 1e9, local = 1e9;
    QueryPerformanceFrequency(&f);
    /* Alternating rounds; the best of each. */
    for (round = 0; round < 5; ++round) {
        QueryPerformanceCounter(&t0);
        for (i = 0; i < CALLS_PER_ROUND; ++i) acc += PluginMix(0, i);
        QueryPerformanceCounter(&t1);
        for (i = 0; i < CALLS_PER_ROUND; ++i) acc += BenchMix(0, i);
        QueryPerformanceCounter(&t2);
        if (Seconds(t0, t1, f) < plugin) plugin = Seconds(t0, t1, f);
        if (Seconds(t1, t2, f) < local) local = Seconds(t1, t2, f);
    }
    printf("plugin method through the entry table:   %.2f ns per call\n", plugin * 1e9 / CALLS_PER_ROUND);
    printf("the same routine bound as a DLL routine: %.2f ns per call\n", local * 1e9 / CALLS_PER_ROUND);
    printf("ratio entry table / direct: %.3f (target within 1.1)  [checksum %d]\n", plugin / local, acc);
#endif
}
