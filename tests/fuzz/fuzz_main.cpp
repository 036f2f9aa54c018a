// The fuzz driver's loop: fuzz_driver TARGET COUNT [SEED] [--at INDEX]
// [--out DIR] [--hang SECONDS].  Input i of a run is generated from
// (SEED, i) alone, so `--at i` runs that one input again.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <unistd.h>

#include "fuzz.h"

namespace fuzz {

namespace {

const Target *const kTargets[] = {
#ifndef VEXA_FUZZ_NATIVE
    &kImageTarget, &kHandlerTarget, &kMassPropertyTarget, &kNumberTarget, &kDateTarget, &kStringTarget,
    &kDebuggerTarget, &kSqlTarget, &kRegExTarget,
#endif
    &kVolumeTarget, &kPluginDeclarationTarget, &kCsvTarget, &kJsonTarget,
};

const char *gTargetName = "";
FILE *gOut = stderr;
uint64_t gSeed = 0;
std::atomic<uint64_t> gIndex{0};
std::atomic<uint64_t> gProgress{0};
std::string gInput;
std::string gOutDir = ".";
// Named by target and process: the fuzz tests run side by side in one
// folder, and a shared capture file mixed one run's reports into another's.
std::string gStdoutFile = "fuzz-stdout.tmp";
long gReportMark = 0;

uint64_t InputSeed(uint64_t seed, uint64_t index) {
    Rng mix(seed ^ (index * 0xD1B54A32D192ED03ull));
    return mix.Next();
}

// Writes the failing input and the line that runs it again; async-signal
// use is accepted here since the process ends right after.
[[noreturn]] void Stop(const char *kind, const std::string &what, int code) {
    char file[512];
    std::snprintf(file, sizeof file, "%s/fuzz-failure-%s-%llu-%llu.bin", gOutDir.c_str(), gTargetName,
                  (unsigned long long)gSeed, (unsigned long long)gIndex.load());
    if (FILE *f = std::fopen(file, "wb")) {
        std::fwrite(gInput.data(), 1, gInput.size(), f);
        std::fclose(f);
    }
    std::fprintf(gOut,
                 "fuzz %s: %s at input %llu (seed %llu): %s\n  input written to %s\n"
                 "  reproduce: scripts/fuzz.sh %s 1 %llu --at %llu\n",
                 gTargetName, kind, (unsigned long long)gIndex.load(), (unsigned long long)gSeed, what.c_str(),
                 file, gTargetName, (unsigned long long)gSeed, (unsigned long long)gIndex.load());
    std::fflush(gOut);
    std::_Exit(code);
}

void OnSignal(int sig) {
    const char *name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGILL ? "SIGILL" : sig == SIGFPE ? "SIGFPE" : "SIGABRT";
    Stop("CRASH", name, 3);
}

void Watchdog(int hangSeconds) {
    uint64_t seen = gProgress.load();
    int still = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        uint64_t now = gProgress.load();
        if (now != seen) {
            seen = now;
            still = 0;
        } else if (++still >= hangSeconds) {
            Stop("HANG", "no progress for " + std::to_string(hangSeconds) + " s", 4);
        }
    }
}

}  // namespace

void SetCurrentInput(const std::string &bytes) { gInput = bytes; }

void Fail(const std::string &what) { Stop("FAILURE", what, 1); }

std::string TakeReport() {
    std::fflush(stdout);
    long end = std::ftell(stdout);
    if (end <= gReportMark) return {};
    std::string text(size_t(end - gReportMark), '\0');
    std::fseek(stdout, gReportMark, SEEK_SET);
    size_t got = std::fread(text.data(), 1, text.size(), stdout);
    text.resize(got);
    std::fseek(stdout, end, SEEK_SET);
    gReportMark = end;
    if (end > (1 << 20)) {  // keep the capture file small
        std::freopen(gStdoutFile.c_str(), "w+", stdout);
        gReportMark = 0;
    }
    return text;
}

}  // namespace fuzz

int main(int argc, char **argv) {
    using namespace fuzz;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TARGET COUNT [SEED] [--at INDEX] [--out DIR] [--hang SECONDS]\ntargets:",
                     argv[0]);
        for (const Target *t : kTargets) std::fprintf(stderr, " %s", t->name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const Target *target = nullptr;
    for (const Target *t : kTargets)
        if (std::strcmp(t->name, argv[1]) == 0) target = t;
    if (!target) {
        std::fprintf(stderr, "unknown target %s\n", argv[1]);
        return 2;
    }
    uint64_t count = std::strtoull(argv[2], nullptr, 10);
    uint64_t first = 0;
    int hangSeconds = 20;
    gSeed = 1;
    int arg = 3;
    if (arg < argc && argv[arg][0] != '-') gSeed = std::strtoull(argv[arg++], nullptr, 10);
    for (; arg + 1 < argc; arg += 2) {
        if (!std::strcmp(argv[arg], "--at")) first = std::strtoull(argv[arg + 1], nullptr, 10);
        else if (!std::strcmp(argv[arg], "--out")) gOutDir = argv[arg + 1];
        else if (!std::strcmp(argv[arg], "--hang")) hangSeconds = std::atoi(argv[arg + 1]);
    }
    gTargetName = target->name;
    gStdoutFile = std::string("fuzz-stdout-") + target->name + "-" + std::to_string(getpid()) + ".tmp";

    // The runtime's report goes to standard output: capture it to see it.
    if (!std::freopen(gStdoutFile.c_str(), "w+", stdout)) {
        std::fprintf(stderr, "cannot capture standard output\n");
        return 2;
    }
    // The runtime's own messages on standard error (a refused image's
    // reason, say) would drown the driver's: the driver keeps its own copy.
    gOut = fdopen(dup(fileno(stderr)), "w");
#ifdef VEXA_FUZZ_NATIVE
    std::freopen("/dev/null", "w", stderr);
#else
    std::freopen("NUL", "w", stderr);
#endif
    std::signal(SIGSEGV, OnSignal);
    std::signal(SIGILL, OnSignal);
    std::signal(SIGFPE, OnSignal);
    std::signal(SIGABRT, OnSignal);
    std::set_terminate([] {
        std::string what = "uncaught C++ exception";
        try {
            if (auto e = std::current_exception()) std::rethrow_exception(e);
        } catch (const std::exception &e) {
            what += std::string(": ") + e.what();
        } catch (...) {
        }
        Stop("CRASH", what, 3);
    });
    std::thread(Watchdog, hangSeconds).detach();

    auto start = std::chrono::steady_clock::now();
    for (uint64_t i = first; i < first + count; ++i) {
        gIndex = i;
        gInput.clear();
        Rng rng(InputSeed(gSeed, i));
        target->run(rng);
        std::string report = TakeReport();
        if (!report.empty()) Fail("unexpected output on stdout:\n" + report);
        ++gProgress;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(gOut, "fuzz %s: %llu inputs from %llu, seed %llu, %.1f s: no failure\n", target->name,
                 (unsigned long long)count, (unsigned long long)first, (unsigned long long)gSeed, seconds);
    std::fflush(gOut);
    std::fclose(stdout);
    std::remove(gStdoutFile.c_str());
    return 0;
}
