// The exit report of what a program left alive: what was made after the
// start counts, what start-up made and what the runtime keeps does not.
#include <gtest/gtest.h>

#include <string>

#include "object/definitions_api.h"
#include "object/descriptor.h"
#include "object/type_signature.h"
#include "object_test_support.h"
#include "process/state.h"
#include "startup/live_report.h"
#include "strings/string_records.h"
#include "values/arrays.h"

using namespace vexa_test;

namespace {

// An object that holds a string, an object and an array.
struct Holder {
    VexaObject header;
    VexaString *text;
    VexaObject *held;
    VexaObject *list;
};

class LiveReport : public testing::Test {
protected:
    void SetUp() override {
        cls_ = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
        cls_->name = StringFromCString("Holder");
        cls_->objectSize = sizeof(Holder);
        savedApplication_ = vexa::gProcess.application;
    }
    void TearDown() override {
        vexa::gProcess.application = savedApplication_;
        vexa::EndLiveReport();
        RuntimeDestroyClass(cls_);
    }
    Holder *NewHolder() { return reinterpret_cast<Holder *>(RuntimeNewObject(cls_)); }
    static void Release(Holder *h) {
        RuntimeUnlockString(h->text);
        RuntimeUnlockObject(h->held);
        RuntimeUnlockObject(h->list);
        RuntimeUnlockObject(&h->header);
    }
    static std::string Report() {
        return CapturedStderr([] { vexa::ReportLiveAtExit(); });
    }

    VexaClassDefinition *cls_ = nullptr;
    VexaObject *savedApplication_ = nullptr;
};

TEST_F(LiveReport, CountsWhatWasMadeAfterTheStartButNotWhatTheApplicationHolds) {
    Holder *before = NewHolder();
    before->text = StringFromCString("made before the start");
    vexa::BeginLiveReport();

    Holder *app = NewHolder();
    app->text = StringFromCString("kept text");
    app->held = &NewHolder()->header;  // kept through the application object
    // An array's elements sit in its buffer, not in its object.
    app->list = RuntimeArrayCreateSingleDimBoundedArray(vexa::kArrayString, 0);
    static_cast<VexaString **>(reinterpret_cast<vexa::ArrayObject *>(app->list)->buffer)[0] =
        StringFromCString("kept in an array");
    vexa::gProcess.application = &app->header;
    Holder *stray = NewHolder();
    stray->text = StringFromCString("stray text");

    std::string report = Report();
    EXPECT_NE(report.find("live at exit: 1 objects, 0 arrays, 1 strings\n"), std::string::npos) << report;
    EXPECT_NE(report.find("live object: Holder 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("stray text"), std::string::npos) << report;
    EXPECT_EQ(report.find("kept text"), std::string::npos) << report;
    EXPECT_EQ(report.find("kept in an array"), std::string::npos) << report;
    EXPECT_EQ(report.find("before the start"), std::string::npos) << report;

    Release(stray);
    std::string after = Report();
    EXPECT_NE(after.find("live at exit: 0 objects, 0 arrays, 0 strings\n"), std::string::npos) << after;
    Release(app);
    Release(before);
}

// A descriptor is built on first use, maybe long after the start and for
// a class in no registry map (a superclass, a parameter's class): its
// strings live as long as the process.
const vexa::IntrinsicParamEntry kLateParams[] = {{"text", &vexa::types::kString, 0, {0}, 0, {}}};
const vexa::IntrinsicMethodEntry kLateMethods[] = {
    {.name = "Convert", .result = &vexa::types::kInteger, .params = kLateParams, .paramCount = 1},
};
const vexa::IntrinsicPropertyEntry kLateProperties[] = {
    {4, "Size", &vexa::types::kInteger, nullptr, nullptr, nullptr, nullptr, 0, 0},
};
const vexa::IntrinsicClassTables kLateTables = {
    .className = "LateBuilt", .objectSize = sizeof(VexaObject), .methods = kLateMethods,
    .properties = kLateProperties};
vexa::ObjectDefinition gLateDescriptor{&kLateTables};

TEST_F(LiveReport, DescriptorsBuiltAfterTheStartAreKept) {
    vexa::BeginLiveReport();
    vexa::BuildIntrinsicDescriptor(gLateDescriptor);
    std::string report = Report();
    EXPECT_NE(report.find("live at exit: 0 objects, 0 arrays, 0 strings\n"), std::string::npos) << report;
}

}  // namespace
