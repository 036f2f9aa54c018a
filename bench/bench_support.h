// Timing and reporting shared by the benchmark programs: each figure is the
// best of several rounds, so the ratios compare code, not machine noise.
#pragma once
#include <chrono>
#include <cstdio>

namespace bench {

// `prepare` runs untimed before each round.
template <typename P, typename F>
double Seconds(P &&prepare, F &&work) {
    using Clock = std::chrono::steady_clock;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        prepare();
        auto start = Clock::now();
        work();
        double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (t < best) best = t;
    }
    return best;
}

template <typename F>
double Seconds(F &&work) {
    return Seconds([] {}, work);
}

inline void Row(const char *what, double runtime, double baseline, double target) {
    std::printf("%-44s runtime %8.4f s  baseline %8.4f s  ratio %5.2f (target %.1f)\n", what, runtime,
                baseline, runtime / baseline, target);
}

}  // namespace bench
