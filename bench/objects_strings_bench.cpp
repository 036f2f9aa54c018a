// Reference counting and short-string joins against their plain C++
// counterparts, measured side by side in one run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "object/class_definition.h"
#include "object/objects_api.h"
#include "process/state.h"
#include "strings/string_records.h"

#include "bench_support.h"

namespace {

using bench::Row;
using bench::Seconds;

}  // namespace

int main() {
    // Lock/unlock pairs against a bare increment and decrement of the same field.
    constexpr long kPairs = 50'000'000;
    static VexaClassDefinition cls{};
    cls.objectSize = sizeof(VexaObject);
    VexaObject *object = RuntimeNewObject(&cls);
    double locked = Seconds([&] {
        for (long i = 0; i < kPairs; ++i) {
            RuntimeLockObject(object);
            RuntimeUnlockObject(object);
        }
    });
    double bare = Seconds([&] {
        for (long i = 0; i < kPairs; ++i) {
            ++object->refCount;
            asm volatile("" ::: "memory");  // keep both steps, as compiled code would
            --object->refCount;
            asm volatile("" ::: "memory");
        }
    });
    RuntimeUnlockObject(object);

    // Joining two short strings and releasing the result.
    constexpr long kJoins = 2'000'000;
    VexaString *left = vexa::StringCreate("Hello, ", 7, VEXA_ENC_UTF8);
    VexaString *right = vexa::StringCreate("world", 5, VEXA_ENC_UTF8);
    size_t keep = 0;
    double joined = Seconds([&] {
        for (long i = 0; i < kJoins; ++i) {
            VexaString *s = RuntimeAddString(left, right);
            keep += s->length;
            RuntimeUnlockString(s);
        }
    });
    std::string a = "Hello, ", b = "world";
    double stdJoined = Seconds([&] {
        for (long i = 0; i < kJoins; ++i) {
            std::string s = a + b;
            keep += s.size();
            asm volatile("" ::: "memory");
        }
    });
    RuntimeUnlockString(left);
    RuntimeUnlockString(right);

    double locking = Seconds([&] {
        for (long i = 0; i < kJoins; ++i) {
            vexa::EnterStringLock();
            vexa::LeaveStringLock();
        }
    });

    std::printf("%ld lock/unlock pairs, %ld joins (checksum %zu)\n", kPairs, kJoins, keep);
    std::printf("(string lock enter+leave alone: %.3f s per %ld)\n", locking, kJoins);
    Row("RuntimeLockObject+RuntimeUnlockObject", locked, bare, 2.0);
    Row("RuntimeAddString+release vs std::string +", joined, stdJoined, 1.5);
    return 0;
}
