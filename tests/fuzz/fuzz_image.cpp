// Application images through the loader's checks without running them: a
// container of valid segments (benign code, chains, relocations, string
// constants, symbols, resources, options), damaged or not.  Each segment
// is copied to the very end of its own allocation so a read or write past
// it faults; an image the validation passes is then bound, its options
// registered.  The refusal must be quiet
// except for the corrupt-executable report of AcceptImage.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz.h"
#include "platform/platform.h"
#include "startup/loader.h"
#include "strings/string_records.h"

namespace fuzz {

namespace {

using Bytes = std::vector<uint8_t>;

void U8(Bytes &b, uint8_t v) { b.push_back(v); }
void U16(Bytes &b, uint16_t v) { U8(b, uint8_t(v)), U8(b, uint8_t(v >> 8)); }
void U32(Bytes &b, uint32_t v) { U16(b, uint16_t(v)), U16(b, uint16_t(v >> 16)); }
void Raw(Bytes &b, const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }
void Name(Bytes &b, const std::string &s) { U8(b, uint8_t(s.size())), Raw(b, s), U8(b, 0); }
void Put32(Bytes &b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

const char *const kRuntimeNames[] = {"RuntimeLockString", "RuntimeUnlockString", "StringLeft", "runtimelockobject",
                                     "StringInStr", "NoSuchRoutine", ""};
struct LibraryFunction {
    const char *function, *library;
};
const LibraryFunction kLibraryFunctions[] = {
    {"GetTickCount", "kernel32.dll"}, {"strlen", "msvcrt.dll"}, {"NoSuchFunction", "KERNEL32.DLL"}};
const char *const kLibraries[] = {"kernel32.dll", "msvcrt.dll"};

// A valid image; `segments` gets code, data, imports, symbols, resources
// and options in that order.
void ValidImage(Rng &rng, Bytes (&seg)[6]) {
    Bytes &code = seg[0], &data = seg[1], &imports = seg[2];
    uint32_t words = rng.Range(4, 96);
    code.assign(words * 4 + (rng.OneIn(4) ? rng.Below(4) : 0), 0x90);
    data.assign(rng.OneIn(6) ? 0 : rng.Range(20, 200), 0);
    // Sites handed out once each, so chains never share a word.
    std::vector<uint32_t> free;
    for (uint32_t w = 0; w < words; ++w) free.push_back(w * 4);
    auto take = [&]() -> int64_t {
        if (free.empty()) return -1;
        uint32_t i = rng.Below(uint32_t(free.size()));
        uint32_t s = free[i];
        free[i] = free.back();
        free.pop_back();
        return s;
    };
    int records = rng.Below(8);
    for (int r = 0; r < records; ++r) {
        switch (rng.Below(6)) {
        case 0:
        case 1: {  // an import chain of 1..4 sites
            int n = rng.Range(1, 4);
            std::vector<uint32_t> chain;
            for (int i = 0; i < n; ++i)
                if (int64_t s = take(); s >= 0) chain.push_back(uint32_t(s));
            if (chain.empty()) break;
            for (size_t i = 0; i < chain.size(); ++i) Put32(code, chain[i], i + 1 < chain.size() ? chain[i + 1] : 0);
            if (rng.OneIn(2)) {
                U8(imports, 1), U8(imports, uint8_t(rng.Below(2))), U32(imports, chain[0]);
                Name(imports, rng.Pick(kRuntimeNames));
            } else {
                const LibraryFunction &f = rng.Pick(kLibraryFunctions);
                U8(imports, 4), U32(imports, chain[0]), Name(imports, f.function), Name(imports, f.library);
            }
            break;
        }
        case 2: {  // a relocation
            int64_t s = take();
            if (s < 0) break;
            bool codeKind = rng.OneIn(2);
            Put32(code, uint32_t(s), rng.Below(codeKind ? uint32_t(code.size()) : uint32_t(data.size() + 1)));
            U8(imports, codeKind ? 3 : 2), U32(imports, uint32_t(s));
            break;
        }
        case 3: {  // a string constant: 20-byte header, length byte, text, four zeros
            int64_t s = take();
            uint32_t len = rng.Below(8);
            if (s < 0 || data.size() < 25 + len) break;
            uint32_t at = rng.Below(uint32_t(data.size() - 25 - len + 1));
            Put32(code, uint32_t(s), at);
            Put32(data, at + 12, len);
            U8(imports, 5), U32(imports, uint32_t(s));
            break;
        }
        case 4: U8(imports, uint8_t(rng.OneIn(2) ? 0 : rng.Range(6, 255))); break;
        default: break;
        }
    }
    if (!rng.OneIn(4)) {  // symbols: count, (offset, name offset) pairs, name pool
        Bytes &s = seg[3];
        uint32_t n = rng.Below(5);
        std::string pool;
        U32(s, n);
        for (uint32_t i = 0; i < n; ++i) {
            U32(s, rng.Below(uint32_t(code.size()))), U32(s, uint32_t(pool.size()));
            pool += "Routine" + std::to_string(i);
            pool += '\0';
        }
        Raw(s, pool);
    }
    int resources = rng.Below(4);
    for (int i = 0; i < resources; ++i) {  // type, id, four unused bytes, length, data
        std::string d(rng.Below(12), 'r');
        U32(seg[4], rng.Below(3)), U16(seg[4], uint16_t(128 + i)), U32(seg[4], 0), U32(seg[4], uint32_t(d.size()));
        Raw(seg[4], d);
    }
    int options = rng.Below(3);
    for (int i = 0; i < options; ++i) {  // kind 0, length, text, encoding
        std::string t(rng.Below(10), 'o');
        U8(seg[5], 0), U32(seg[5], uint32_t(t.size())), Raw(seg[5], t), U32(seg[5], rng.OneIn(2) ? 0x600 : 0x8000100);
    }
}

// Segment bytes at the end of their own allocation: the next page is not
// mapped, so any touch past the end faults.
struct Guarded {
    uint8_t *block = nullptr;
    uint8_t *at = nullptr;
    explicit Guarded(const uint8_t *bytes, uint32_t length) {
        if (!length) return;
        size_t size = (length + 4095) / 4096 * 4096;
        block = static_cast<uint8_t *>(vexa::platform::AllocateExecutable(size));
        FUZZ_CHECK(block != nullptr, "memory for a segment");
        at = block + size - length;
        std::memcpy(at, bytes, length);
    }
    ~Guarded() { vexa::platform::FreeExecutable(block); }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;
};

// The library names of the import stream, read as binding reads it, so
// that no damaged name makes the system look for a library on disk.
bool LibrariesKnown(const uint8_t *p, uint32_t n) {
    uint32_t i = 0;
    auto name = [&](std::string *out) {
        if (i >= n || n - i < uint32_t(p[i]) + 2) return false;
        if (out) out->assign(reinterpret_cast<const char *>(p + i + 1), p[i]);
        i += p[i] + 2;
        return true;
    };
    while (i < n) {
        uint8_t kind = p[i++];
        if (kind == 1) {
            if (n - i < 5) return true;
            i += 5;
            if (!name(nullptr)) return true;
        } else if (kind == 4) {
            if (n - i < 4) return true;
            i += 4;
            std::string library;
            if (!name(nullptr) || !name(&library)) return true;
            bool known = false;
            for (const char *k : kLibraries) known = known || _stricmp(k, library.c_str()) == 0;
            if (!known) return false;
        } else if (kind == 2 || kind == 3 || kind == 5) {
            i += 4;
        }
    }
    return true;
}

// Each report in `text` must be one binding or option registration may
// give for a name it cannot bind or an option kind it does not know.
void CheckBindingReports(const std::string &text) {
    size_t at = 0;
    while ((at = text.find("Runtime Error", at)) != std::string::npos) {
        size_t next = text.find("Runtime Error", at + 1);
        std::string one = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        bool expected = one.find("Failure Condition: foundFunction") != std::string::npos ||
                        one.find("Failure Condition: functionEntry") != std::string::npos ||
                        one.find("loaderX86: 428\n") != std::string::npos;
        if (!expected) Fail("unexpected report while binding a validated image:\n" + one);
        at = next;
    }
}

void Run(Rng &rng) {
    Bytes seg[6];
    ValidImage(rng, seg);
    Bytes container;
    for (int i = 0; i < 6; ++i) {
        if (i >= 3 && seg[i].empty() && rng.OneIn(3)) {
            U32(container, rng.OneIn(2) ? 0 : 0x80000000u + rng.Below(100));  // absent: zero or negative
            continue;
        }
        U32(container, uint32_t(seg[i].size()));
        container.insert(container.end(), seg[i].begin(), seg[i].end());
    }
    if (!rng.OneIn(8)) Mutate(rng, container, rng.Range(1, 4));
    SetCurrentInput(container);

    vexa::ImageSegments read;
    uint32_t resourceOffset = 0;
    const char *refusal = nullptr;
    if (!vexa::ReadContainer(container.data(), container.size(), read, resourceOffset, &refusal)) {
        FUZZ_CHECK(refusal != nullptr, "a container refused is given its reason");
        return;
    }
    FUZZ_CHECK(resourceOffset <= container.size(), "the resource offset lies in the container");

    Guarded code(read.code, read.codeLength), data(read.data, read.dataLength),
        imports(read.imports, read.importLength), symbols(read.symbols, read.symbolsLength),
        resources(read.resources, read.resourcesLength), options(read.options, read.optionsLength);
    vexa::ImageSegments g = read;
    g.code = code.at, g.data = data.at, g.imports = imports.at;
    g.symbols = symbols.at, g.resources = resources.at, g.options = options.at;

    const char *why = "not set";
    const bool valid = vexa::ValidateImage(g, &why);
    FUZZ_CHECK((why == nullptr) == valid, "a refused image is given its reason, a valid one none");
    FUZZ_CHECK(TakeReport().empty(), "validation is quiet");

    // AcceptImage gives the same verdict, reporting only a refusal.
    vexa::ImageSegments original = read;
    const bool accepted = vexa::AcceptImage(original);
    FUZZ_CHECK(accepted == (valid && read.code != nullptr), "AcceptImage agrees with ValidateImage");
    std::string report = TakeReport();
    if (accepted) {
        FUZZ_CHECK(report.empty(), "an accepted image is not reported");
        vexa::platform::FreeExecutable(original.code);
        std::free(original.data), std::free(original.imports), std::free(original.symbols);
        std::free(original.resources), std::free(original.options);
    } else {
        FUZZ_CHECK(report.find("Executable is corrupt!") != std::string::npos &&
                       report.find("Runtime Error", 1) == std::string::npos,
                   "a refused image gets the one corrupt-executable report:\n" + report);
    }
    if (!valid) return;

    if (LibrariesKnown(g.imports, g.importLength)) vexa::BindImports(g);
    vexa::RegisterOptions(g);
    CheckBindingReports(TakeReport());

}

}  // namespace

const Target kImageTarget{"image", Run};

}  // namespace fuzz
