// What the end-to-end socket cases cannot reach: the byte queue at its
// chunk boundaries, and the debugger's socket entries found by name.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "comms/byte_queue.h"
#include "comms/socket_classes.h"
#include "object/registry.h"
#include "process/exports.h"
#include "strings/string_records.h"
#include "vexa.h"

using vexa::comms::ByteQueue;

namespace {

std::vector<uint8_t> Pattern(size_t n, size_t from = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((from + i) * 31 + (from + i) / 251);
    return v;
}

TEST(ByteQueue, BytesComeOutInOrderAcrossChunkBoundaries) {
    constexpr size_t kChunk = ByteQueue::kChunkSize;
    struct Case {
        size_t appended, discardFirst, peek;
    };
    // Sizes straddling one and two chunk boundaries, and reads that start
    // or end exactly on one.
    const Case cases[] = {
        {kChunk + 10, 0, kChunk + 10},
        {kChunk + 10, kChunk - 5, 15},
        {2 * kChunk + 1, kChunk, kChunk + 1},
        {2 * kChunk, 1, 2 * kChunk - 1},
        {3, 1, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "appended " << c.appended << ", discard " << c.discardFirst);
        ByteQueue q;
        std::vector<uint8_t> in = Pattern(c.appended);
        // In uneven pieces, so appends also cross the boundaries.
        for (size_t at = 0; at < in.size();) {
            size_t n = std::min<size_t>(in.size() - at, 300000);
            q.Append(in.data() + at, n);
            at += n;
        }
        ASSERT_EQ(q.Size(), c.appended);
        q.Discard(c.discardFirst);
        size_t left = c.appended - c.discardFirst;
        size_t run = 0;
        const uint8_t *first = q.FirstRun(run);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first[0], in[c.discardFirst]);
        // The first run never crosses into the next chunk.
        EXPECT_EQ(run, std::min(left, kChunk - c.discardFirst % kChunk));
        std::vector<uint8_t> out(c.peek);
        size_t got = q.Peek(out.data(), out.size());
        ASSERT_EQ(got, std::min(c.peek, left));
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(got), in.begin() + std::ptrdiff_t(c.discardFirst)));
        EXPECT_EQ(q.Size(), left) << "Peek takes nothing";
        EXPECT_EQ(q.Take(out.data(), out.size()), got);
        EXPECT_EQ(q.Size(), left - got);
    }
}

TEST(ByteQueue, DrainedChunksAreReusedAndClearEmpties) {
    ByteQueue q;
    std::vector<uint8_t> in = Pattern(ByteQueue::kChunkSize + 1);
    q.Append(in.data(), in.size());
    q.Discard(in.size());
    EXPECT_EQ(q.Size(), 0u);
    size_t run = 1;
    EXPECT_EQ(q.FirstRun(run), nullptr);
    EXPECT_EQ(run, 0u);
    EXPECT_GE(q.SpareChunks(), 1u);
    q.Append(in.data(), 5);
    q.Clear();
    EXPECT_TRUE(q.Empty());
    std::vector<uint8_t> tail = Pattern(7, 100);
    q.Append(tail.data(), tail.size());
    std::vector<uint8_t> out(7);
    EXPECT_EQ(q.Take(out.data(), 7), 7u);
    EXPECT_EQ(out, tail);
}

class DebuggerSocketEntries : public testing::Test {
protected:
    void SetUp() override { RuntimeInitExternalClasses(); }
    template <class F>
    F Entry(const char *name) {
        const vexa::ExportEntry *e = vexa::FindExportLinear(name);
        return e ? reinterpret_cast<F>(e->routine) : nullptr;
    }
};

TEST_F(DebuggerSocketEntries, CountAndLookUpThePolledSocketsThatHaveAnOwner) {
    auto count = Entry<int32_t (*)()>("DebuggerSocketCount");
    auto lookup = Entry<VexaObject *(*)(int32_t)>("DebuggerSocketLookup");
    ASSERT_NE(count, nullptr);
    ASSERT_NE(lookup, nullptr);
    int32_t before = count();

    VexaString *name = StringFromCString("TCPSocket");
    VexaObject *idle = RuntimeNewObject(RuntimeLookupClass(name));
    VexaObject *listening = RuntimeNewObject(RuntimeLookupClass(name));
    RuntimeUnlockString(name);
    SocketPortSetter(listening, 0, 0);
    SocketListen(listening);  // port 0 on every address: polled from now on
    ASSERT_EQ(socketLastErrorCode(listening), 0);
    EXPECT_EQ(count(), before + 1) << "an idle socket is not in the socket list";

    int32_t refs = listening->refCount;
    VexaObject *found = lookup(before);
    EXPECT_EQ(found, listening);
    EXPECT_EQ(listening->refCount, refs + 1) << "the lookup hands out a reference";
    RuntimeUnlockObject(found);
    EXPECT_EQ(lookup(before + 1), nullptr);

    socketClose(listening);
    EXPECT_EQ(count(), before);
    RuntimeUnlockObject(listening);
    RuntimeUnlockObject(idle);
}

}  // namespace
