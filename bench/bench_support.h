// Timing and reporting shared by the benchmark programs: each figure is the
// best of several rounds, so the ratios compare code, not machine noise.
#pragma once
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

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

// A target of 0: a figure for comparison only.
inline void Row(const char *what, double runtime, double baseline, double target) {
    std::printf("%-44s runtime %8.4f s  baseline %8.4f s  ratio %5.2f", what, runtime, baseline,
                runtime / baseline);
    if (target > 0)
        std::printf(" (target %.1f)\n", target);
    else
        std::printf(" (no target)\n");
}

// Programs built from several files: each file registers its sections with
// a static `bench::Section` and the program's main runs them in order of
// registration (RunSections).
using SectionFn = void (*)();
inline std::vector<std::pair<const char *, SectionFn>> &Sections() {
    static std::vector<std::pair<const char *, SectionFn>> list;
    return list;
}
struct Section {
    Section(const char *title, SectionFn fn) { Sections().emplace_back(title, fn); }
};
inline int RunSections() {
    for (auto &[title, fn] : Sections()) {
        std::printf("-- %s\n", title);
        fn();
    }
    return 0;
}

}  // namespace bench
