// The handler search: code made of marker blocks (handlers, region starts
// and ends, other markers), plain bytes, jumps and function ends, placed at
// the very end of its page so a scan past the end faults; and frame
// chains laid out by hand at the top of a stack page, with links that go
// backwards, loop, leave the stack or point anywhere, and return addresses
// into the code and elsewhere.  Both walks must end; a handler armed must
// be one the scan finds.
#include <cstring>
#include <vector>

#include "errors/exception_classes.h"
#include "errors/exceptions.h"
#include "fuzz.h"
#include "object/objects_api.h"
#include "platform/platform.h"
#include "process/state.h"

namespace fuzz {

namespace {

constexpr size_t kPage = 4096;

std::vector<uint8_t> Block(uint32_t marker, uint8_t jump) {
    std::vector<uint8_t> b = {jump, 0x0B, 0, 0, 0};
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(marker >> (8 * i)));
    b.insert(b.end(), {0, 0, 0xFC, 0xFF});
    return b;
}

std::vector<uint8_t> Code(Rng &rng) {
    static const uint32_t kMarkers[] = {0x411, 0x411, 0x412, 0x413, 0x414, 0x410};
    std::vector<uint8_t> code;
    int pieces = rng.Below(14);
    for (int i = 0; i < pieces; ++i) {
        std::vector<uint8_t> p;
        switch (rng.Below(6)) {
        case 0:
        case 1: p = Block(rng.Pick(kMarkers), rng.OneIn(4) ? 0xE9 : 0xEB); break;
        case 2: p = rng.OneIn(2) ? std::vector<uint8_t>{0xC9, 0xC3} : std::vector<uint8_t>{0x5D, 0xC3}; break;
        case 3: p = {0xEB, rng.Byte()}; break;
        case 4: p = {0xE9, rng.Byte(), rng.Byte(), 0, 0}; break;
        default: p.assign(rng.Range(1, 6), 0x90); break;
        }
        if (rng.OneIn(10)) p.resize(rng.Below(uint32_t(p.size())));  // cut by the end
        code.insert(code.end(), p.begin(), p.end());
    }
    if (code.size() > kPage) code.resize(kPage);
    return code;
}

struct Pages {
    uint8_t *code = static_cast<uint8_t *>(vexa::platform::AllocateExecutable(kPage));
    uint8_t *stack = static_cast<uint8_t *>(vexa::platform::AllocateExecutable(kPage));
};

void Run(Rng &rng) {
    static Pages pages;
    std::vector<uint8_t> code = Code(rng);
    SetCurrentInput(code);
    uint8_t *start = pages.code + kPage - code.size();
    std::memcpy(start, code.data(), code.size());
    const uint8_t *end = pages.code + kPage;

    // The scan from any point of the code.
    const uint8_t *from = start + rng.Below(uint32_t(code.size() + 1));
    const uint8_t *hit = vexa::FindHandlerBlock(from, end);
    if (hit) {
        uint32_t marker;
        std::memcpy(&marker, hit + 5, 4);
        FUZZ_CHECK(hit >= from && hit + 13 <= end && marker == vexa::kMarkerHandler,
                   "the scan answers a whole handler block inside the code");
    }

    // Frames at the top of the stack page: each a saved frame pointer and
    // a return address.
    uint8_t *top = pages.stack + kPage;
    std::memset(pages.stack, 0, kPage);
    const int frames = rng.Range(1, 6);
    std::vector<void **> at;
    for (int i = 0; i < frames; ++i) at.push_back(reinterpret_cast<void **>(top - 8 * (frames - i) - 8 * rng.Below(4)));
    for (int i = 0; i < frames; ++i) {
        void *link;
        switch (rng.Below(6)) {
        case 0: link = nullptr; break;
        case 1: link = at[rng.Below(uint32_t(frames))]; break;      // backwards or itself
        case 2: link = top - rng.Below(12); break;                   // straddling the top
        case 3: link = reinterpret_cast<void *>(uintptr_t(rng.Next())); break;
        default: link = i + 1 < frames ? at[i + 1] : nullptr; break;
        }
        const void *ret = rng.OneIn(5) ? reinterpret_cast<void *>(uintptr_t(rng.Next()))
                                       : start + rng.Below(uint32_t(code.size() + 1));
        if (reinterpret_cast<uint8_t *>(at[i]) + 8 <= top) {
            at[i][0] = link;
            at[i][1] = const_cast<void *>(ret);
        }
    }
    vexa::gProcess.imageCode = start;
    vexa::gProcess.imageCodeLength = uint32_t(code.size());
    VexaObject *exception = RuntimeNewObject(vexa::BuiltinExceptionClass("KeyNotFoundException"));
    const int32_t refs = exception->refCount;
    vexa::RecordCallStackFrom(exception, at[0], top);
    std::vector<uint8_t> saved(pages.stack, pages.stack + kPage);
    // Left as it is unless the walk meets a return address already
    // redirected into a handler (the frames here may lead to one): that
    // handler then takes the exception and nothing is redirected again.
    VexaObject *const untouched = reinterpret_cast<VexaObject *>(uintptr_t(1));
    VexaObject *replaced = untouched;
    if (vexa::ArmFirstHandler(exception, at[0], top, &replaced)) {
        // Exactly one return address changed, to a handler's first instruction.
        int changed = 0;
        for (size_t w = 0; w + 4 <= kPage; w += 4) {
            const uint8_t *now = pages.stack + w;
            if (std::memcmp(now, saved.data() + w, 4) == 0) continue;
            const uint8_t *target;
            std::memcpy(&target, now, 4);
            if (target >= start && target <= end) {  // a block may end the code
                ++changed;
                const uint8_t *block = target - vexa::kHandlerEntryOffset;
                uint32_t marker;
                std::memcpy(&marker, block + 5, 4);
                FUZZ_CHECK(block >= start && marker == vexa::kMarkerHandler, "a handler armed is a handler block");
            }
        }
        const int expected = replaced == untouched ? 1 : 0;
        FUZZ_CHECK(changed == expected, "return addresses armed: " + std::to_string(changed) + ", not " +
                                            std::to_string(expected));
        // The handler's local, when it has one in its frame, holds a reference.
        if (exception->refCount == refs + 1) RuntimeUnlockObject(exception);
        FUZZ_CHECK(exception->refCount == refs, "arming takes one reference at most");
    } else {
        FUZZ_CHECK(exception->refCount == refs, "no handler, no reference taken");
    }
    RuntimeUnlockObject(exception);
    vexa::gProcess.imageCode = nullptr;
    vexa::gProcess.imageCodeLength = 0;
}

}  // namespace

const Target kHandlerTarget{"handler", Run};

}  // namespace fuzz
