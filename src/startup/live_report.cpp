// What a program leaves alive at exit, reported on standard error when the
// environment variable VEXA_LIVE_REPORT is set: the objects, arrays and
// string records made while the image ran that are still alive, objects by
// class.  What lived before the image's entry routine was called belongs to
// start-up; what the runtime keeps for the life of the process is listed
// once, in kKeepers below, and is not counted either, nor is anything those
// hold.
#include "startup/live_report.h"

#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/console_app.h"
#include "object/objects.h"
#include "object/registry.h"
#include "platform/platform_system.h"
#include "process/state.h"
#include "startup/loader.h"
#include "strings/string_records.h"
#include "values/arrays.h"
#include "values/encoding_classes.h"

namespace vexa {

namespace {

std::unordered_set<VexaObject *> *gObjectsBefore;

struct Kept {
    std::unordered_set<VexaObject *> objects;
    std::unordered_set<VexaString *> strings;
};

// What the runtime keeps for the process's life.
struct Keeper {
    const char *what;
    void (*collect)(Kept &kept);
};
const Keeper kKeepers[] = {
    {"the application object", [](Kept &k) { k.objects.insert(gProcess.application); }},
    {"class definitions, descriptors and the registry's maps",
     [](Kept &k) { CollectRegistryStrings(k.strings); }},
    {"the static classes of arrays and delegates",
     [](Kept &k) { k.strings.insert({ArrayClass()->name, DelegateClass()->name}); }},
    {"the image's symbol names, once a call stack has asked", [](Kept &k) { CollectSymbolNames(k.strings); }},
    {"the standard input, output and error streams, made on first request",
     [](Kept &k) {
         for (VexaObject *o : StandardStreamObjects()) k.objects.insert(o);
     }},
    {"the shared UTF-8, UTF-16 and ASCII TextEncoding objects, made on first use",
     [](Kept &k) {
         for (VexaObject *o : SharedTextEncodings()) k.objects.insert(o);
     }},
};

std::string ClassNameOf(VexaObject *object) {
    auto *defn = static_cast<ClassDefinition *>(object->classDefinition);
    if (!defn || !defn->name) return "?";
    return std::string(StringBytes(defn->name), StringLength(defn->name));
}

// Whatever a kept object holds is kept too: its words, and an array's
// elements, are read as possible references to live objects and strings.
void KeepWhatObjectsHold(Kept &kept, const std::unordered_set<VexaObject *> &live) {
    std::vector<VexaObject *> work(kept.objects.begin(), kept.objects.end());
    auto keepWords = [&](void *const *words, uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            void *w = words[i];
            if (gTrackedStringRecords && gTrackedStringRecords->count(static_cast<VexaString *>(w)))
                kept.strings.insert(static_cast<VexaString *>(w));
            auto *held = static_cast<VexaObject *>(w);
            if (live.count(held) && kept.objects.insert(held).second) work.push_back(held);
        }
    };
    while (!work.empty()) {
        VexaObject *o = work.back();
        work.pop_back();
        if (!o || !live.count(o)) continue;
        if (IsArray(o)) {
            ArrayParts parts;
            if (IsCastWrapper(o)) {
                keepWords(reinterpret_cast<void *const *>(&reinterpret_cast<CastWrapperObject *>(o)->wrapped), 0, 1);
            } else {
                if (IsStructureArray(o))
                    keepWords(reinterpret_cast<void *const *>(&reinterpret_cast<StructureArrayObject *>(o)->structureName),
                              0, 1);
                if (GetArrayParts(o, parts) && *parts.buffer && parts.shape->bufferLength > 0)
                    keepWords(static_cast<void *const *>(*parts.buffer), 0,
                              uint32_t(parts.shape->bufferLength) / sizeof(void *));
            }
            continue;
        }
        auto *defn = static_cast<ClassDefinition *>(o->classDefinition);
        uint32_t size = defn ? defn->objectSize : sizeof(VexaObject);
        // From past the header: its live-list links would keep every object.
        keepWords(reinterpret_cast<void *const *>(o), sizeof(VexaObject) / sizeof(void *), size / sizeof(void *));
    }
}

}  // namespace

bool LiveReportWanted() { return !platform::EnvironmentValue(u"VEXA_LIVE_REPORT").empty(); }

void BeginLiveReport() {
    gObjectsBefore = new std::unordered_set<VexaObject *>;
    for (VexaObject *o = LiveObjects(); o; o = o->nextLive) gObjectsBefore->insert(o);
    gTrackedStringRecords = new std::unordered_set<VexaString *>;
}

void ReportLiveAtExit() {
    if (!gObjectsBefore) return;
    std::unordered_set<VexaObject *> live;
    for (VexaObject *o = LiveObjects(); o; o = o->nextLive) live.insert(o);
    Kept kept;
    for (const Keeper &keeper : kKeepers) keeper.collect(kept);
    KeepWhatObjectsHold(kept, live);

    std::map<std::string, int> byClass;
    int objects = 0, arrays = 0, strings = 0;
    for (VexaObject *o = LiveObjects(); o; o = o->nextLive) {
        if (gObjectsBefore->count(o) || kept.objects.count(o)) continue;
        if (IsArray(o)) {
            ++arrays;
            continue;
        }
        ++objects;
        ++byClass[ClassNameOf(o)];
    }
    for (VexaString *s : *gTrackedStringRecords)
        if (!kept.strings.count(s)) ++strings;
    std::fprintf(stderr, "live at exit: %d objects, %d arrays, %d strings\n", objects, arrays, strings);
    for (const auto &[name, count] : byClass) std::fprintf(stderr, "live object: %s %d\n", name.c_str(), count);
    // The first few strings, to tell whose they are.
    int shown = 0;
    for (VexaString *s : *gTrackedStringRecords) {
        if (kept.strings.count(s)) continue;
        if (++shown > 10) break;
        uint32_t n = StringLength(s) < 60 ? StringLength(s) : 60;
        std::string text(StringBytes(s), n);
        for (char &c : text)
            if (static_cast<unsigned char>(c) < 0x20) c = '.';
        std::fprintf(stderr, "live string: %p (%d references, %u bytes) %s\n", (void *)s, int(s->refCount), unsigned(StringLength(s)),
                     text.c_str());
    }
    std::fflush(stderr);
}

void EndLiveReport() {
    delete gObjectsBefore;
    gObjectsBefore = nullptr;
    delete gTrackedStringRecords;
    gTrackedStringRecords = nullptr;
}

}  // namespace vexa
