// What the end-to-end socket cases cannot reach: the byte queue at its
// chunk boundaries, the debugger's socket entries found by name, the
// standard streams' conversion to a socket, when a reply written in an
// event leaves, and which sockets a pass polls once many are connected.
#include <gtest/gtest.h>

#include <io.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

#include "comms/byte_queue.h"
#include "app/console_app.h"
#include "comms/socket_classes.h"
#include "comms/socket_core.h"
#include "platform/platform_sockets.h"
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

// A queue holding a little holds a little memory: 3,000 queues of one
// kilobyte each (a server's connections, two queues apiece) fit easily in
// a 32-bit process, where 3,000 full chunks would not.  The first chunk
// grows as small appends fill it, bytes in order throughout.
TEST(ByteQueue, SmallQueuesStaySmallAndGrowInOrder) {
    std::vector<ByteQueue> queues(3000);
    std::vector<uint8_t> kilobyte = Pattern(1024);
    for (ByteQueue &q : queues) q.Append(kilobyte.data(), kilobyte.size());
    std::vector<uint8_t> out(1024);
    EXPECT_EQ(queues.back().Take(out.data(), out.size()), 1024u);
    EXPECT_EQ(out, kilobyte);

    ByteQueue q;
    std::vector<uint8_t> in = Pattern(ByteQueue::kChunkSize + 5000);
    for (size_t at = 0, piece = 1; at < in.size(); at += piece, piece = piece % 97 + 1)
        q.Append(in.data() + at, std::min(piece, in.size() - at));
    ASSERT_EQ(q.Size(), in.size());
    size_t run = 0;
    q.FirstRun(run);
    EXPECT_EQ(run, ByteQueue::kChunkSize) << "the first chunk grew to full size before a second came";
    std::vector<uint8_t> all(in.size());
    EXPECT_EQ(q.Take(all.data(), all.size()), in.size());
    EXPECT_EQ(all, in);
}

// A lent block is read in place ahead of what is appended after it, and
// given back exactly once: when drained, cleared or destroyed.
TEST(ByteQueue, LentBlockComesFirstAndIsGivenBackOnce) {
    struct Case {
        const char *how;
        void (*finish)(ByteQueue &q, size_t size);
        int givenBackBeforeDestruction;
    };
    const Case cases[] = {
        {"drained", [](ByteQueue &q, size_t size) { q.Discard(size); }, 1},
        {"cleared", [](ByteQueue &q, size_t) { q.Clear(); }, 1},
        {"destroyed", [](ByteQueue &, size_t) {}, 0},
    };
    std::vector<uint8_t> lent = Pattern(ByteQueue::kChunkSize + 300), after = Pattern(5000, 7);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        int givenBack = 0;
        auto release = [](void *token) { ++*static_cast<int *>(token); };
        {
            ByteQueue q;
            ASSERT_TRUE(q.AppendLent(lent.data(), lent.size(), release, &givenBack));
            EXPECT_FALSE(q.AppendLent(after.data(), after.size(), release, &givenBack)) << "only an empty queue borrows";
            q.Append(after.data(), after.size());
            ASSERT_EQ(q.Size(), lent.size() + after.size());
            size_t run = 0;
            EXPECT_EQ(q.FirstRun(run), lent.data()) << "read in place";
            EXPECT_EQ(run, lent.size());
            q.Discard(100);
            std::vector<uint8_t> out(lent.size());  // across the end of the lent block
            ASSERT_EQ(q.Peek(out.data(), out.size()), out.size());
            EXPECT_TRUE(std::equal(lent.begin() + 100, lent.end(), out.begin()));
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + 100, out.end() - 100));
            EXPECT_EQ(givenBack, 0);
            c.finish(q, lent.size() - 100);
            EXPECT_EQ(givenBack, c.givenBackBeforeDestruction);
        }
        EXPECT_EQ(givenBack, 1);
    }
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

// The conversion of each standard stream, taken through the
// Operator_Convert its class declares (the app floor reaches the socket
// class by name): a connected TCPSocket over the stream's C runtime
// descriptor, which the socket never closes.
TEST_F(DebuggerSocketEntries, StandardStreamsConvertToConnectedSocketsOverTheirDescriptors) {
    using Convert = VexaObject *(*)(VexaObject *);
    struct Case {
        const char *name;
        VexaObject *(*get)();
        vexa::ObjectDefinition *(*descriptor)();
        Convert expected;
        int32_t fd;
    };
    const Case cases[] = {
        {"input", RuntimeGetStdIn, vexa::StandardInputStreamDescriptor, RuntimeStdInputAsSocket, 0},
        {"output", RuntimeGetStdOut, vexa::StandardOutputStreamDescriptor, RuntimeStdOutputAsSocket, 1},
        {"error", RuntimeGetStdErr, vexa::StandardOutputStreamDescriptor, RuntimeStdOutputAsSocket, 2},
    };
    VexaString *name = StringFromCString("SocketCore");
    vexa::ClassDefinition *core = RuntimeLookupClass(name);
    RuntimeUnlockString(name);
    name = StringFromCString("TCPSocket");
    vexa::ClassDefinition *tcp = RuntimeLookupClass(name);
    RuntimeUnlockString(name);
    ASSERT_NE(core, nullptr);
    ASSERT_NE(tcp, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Convert convert = nullptr;
        for (vexa::MethodItem *m = c.descriptor()->methods; m; m = m->next)
            if (vexa::StringEqualsNoCase(m->name, "Operator_Convert") &&
                vexa::StringEqualsNoCase(m->resultSignature, "o<TCPSocket>"))
                convert = reinterpret_cast<Convert>(m->entry.function);
        ASSERT_EQ(convert, c.expected) << "the class's conversion operator to a TCPSocket";
        VexaObject *stream = c.get();

        int32_t objects = RuntimeDebugObjectCount();
        VexaObject *socket = convert(stream);
        ASSERT_NE(socket, nullptr);
        EXPECT_TRUE(RuntimeObjectIsa(socket, tcp));
        EXPECT_TRUE(RuntimeObjectIsa(socket, core));
        EXPECT_EQ(SocketIsConnected(socket, 0), 1);
        EXPECT_EQ(SocketGetHandle(socket, 0), c.fd);
        EXPECT_EQ(TCPSocketEof(socket), 0) << "connected";
        VexaObject *second = convert(stream);
        EXPECT_NE(second, socket) << "a new socket each time";
        RuntimeUnlockObject(second);
        RuntimeUnlockObject(socket);
        EXPECT_EQ(RuntimeDebugObjectCount(), objects) << "the sockets went with their last reference";
        RuntimeUnlockObject(stream);
    }
    // A descriptor is no Winsock socket: sending through one fails as an
    // error of the socket, and the stream is still there afterwards.
    VexaObject *out = RuntimeGetStdOut();
    VexaObject *socket = RuntimeStdOutputAsSocket(out);
    VexaString *text = StringFromCString("through the socket\n");
    SocketWrite(socket, text);
    TCPSocketFlush(socket);
    EXPECT_EQ(socketLastErrorCode(socket), 38) << "WSAENOTSOCK";
    EXPECT_EQ(SocketIsConnected(socket, 0), 0);
    EXPECT_EQ(SocketGetHandle(socket, 0), -1);
    RuntimeUnlockString(text);
    RuntimeUnlockObject(socket);
    RuntimeUnlockObject(out);
    // The descriptors outlived their sockets.
    EXPECT_NE(_get_osfhandle(1), -1);
    EXPECT_NE(_get_osfhandle(2), -1);
}

// A pair of TCPSockets connected over 127.0.0.1, polled one at a time;
// the server answers each request from its DataAvailable handler.
class SocketReplies : public testing::Test {
protected:
    static SocketReplies *current;
    VexaObject *server = nullptr, *client = nullptr;
    int32_t replySize = 0;
    bool answered = false;
    std::vector<int32_t> sent, left;
    int completes = 0, abortedCompletes = 0;

    static VexaObject *NewSocket() {
        VexaString *name = StringFromCString("TCPSocket");
        VexaObject *s = RuntimeNewObject(RuntimeLookupClass(name));
        RuntimeUnlockString(name);
        return s;
    }
    static void On(VexaObject *s, const char *event, void *handler) {
        VexaString *name = StringFromCString(event);
        RuntimeInstallInstanceEventHandler(s, name, handler);
        RuntimeUnlockString(name);
    }
    static void Answer(VexaObject *self) {
        VexaString *request = SocketReadAll(self, nullptr);
        RuntimeUnlockString(request);
        std::vector<uint8_t> bytes = Pattern(size_t(current->replySize));
        VexaString *reply = vexa::StringCreate(reinterpret_cast<const char *>(bytes.data()), current->replySize);
        SocketWrite(self, reply);
        RuntimeUnlockString(reply);
        current->answered = true;
    }
    static int32_t Progress(VexaObject *, int32_t bytesSent, int32_t bytesLeft) {
        current->sent.push_back(bytesSent);
        current->left.push_back(bytesLeft);
        return 0;
    }
    static void Complete(VexaObject *, int32_t userAborted) {
        ++current->completes;
        current->abortedCompletes += userAborted != 0;
    }

    void SetUp() override {
        RuntimeInitExternalClasses();
        current = this;
        server = NewSocket();
        client = NewSocket();
        On(server, "DataAvailable", reinterpret_cast<void *>(&Answer));
        On(server, "SendProgress", reinterpret_cast<void *>(&Progress));
        On(server, "SendComplete", reinterpret_cast<void *>(&Complete));
        SocketPortSetter(server, 0, 0);
        SocketListen(server);
        VexaString *address = StringFromCString("127.0.0.1");
        stringSetter(client, offsetof(vexa::comms::TCPSocketObject, address), address);
        RuntimeUnlockString(address);
        SocketPortSetter(client, 0, SocketPortGetter(server, 0));
        SocketConnect(client);
        for (int i = 0; i < 2000 && !(SocketIsConnected(client, 0) && SocketIsConnected(server, 0)); ++i) {
            socketPoll(client);
            socketPoll(server);
        }
        ASSERT_TRUE(SocketIsConnected(client, 0) && SocketIsConnected(server, 0));
    }
    void TearDown() override {
        socketClose(client);
        socketClose(server);
        RuntimeUnlockObject(client);
        RuntimeUnlockObject(server);
        current = nullptr;
    }
};
SocketReplies *SocketReplies::current;

// The poll that raised DataAvailable sends the first piece of what its
// handler wrote, instead of leaving it for the next pass; the rest goes a
// piece per poll, each with its own SendProgress, and one SendComplete.
TEST_F(SocketReplies, AReplyWrittenInDataAvailableLeavesInTheSamePoll) {
    for (int32_t size : {64, 200000}) {
        SCOPED_TRACE(size);
        replySize = size;
        answered = false;
        sent.clear();
        left.clear();
        completes = abortedCompletes = 0;
        VexaString *request = StringFromCString("request");
        SocketWrite(client, request);
        RuntimeUnlockString(request);
        socketPoll(client);
        ASSERT_EQ(TCPSocketBytesLeftToSend(client, 0), 0);
        for (int i = 0; i < 2000 && !answered; ++i) socketPoll(server);
        ASSERT_TRUE(answered);
        EXPECT_EQ(TCPSocketBytesLeftToSend(server, 0), std::max(0, size - 65536))
            << "the first piece went in the poll whose handler wrote it";
        std::vector<uint8_t> got;
        for (int i = 0; i < 20000 && (completes == 0 || int32_t(got.size()) < size); ++i) {
            socketPoll(server);
            socketPoll(client);
            VexaString *part = SocketReadAll(client, nullptr);
            const char *bytes = vexa::StringBytes(part);
            got.insert(got.end(), bytes, bytes + vexa::StringLength(part));
            RuntimeUnlockString(part);
        }
        EXPECT_EQ(got, Pattern(size_t(size)));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(std::accumulate(sent.begin(), sent.end(), 0), size);
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_GT(sent[i], 0);
            EXPECT_LE(sent[i], 65536) << "one piece per SendProgress";
        }
        EXPECT_EQ(left.back(), 0);
        EXPECT_EQ(completes, 1);
        EXPECT_EQ(abortedCompletes, 0);
    }
}

// Connections through one ServerSocket, enough of them that the quiet
// ones are left to readiness notices; the server's ends echo.
class QuietConnections : public testing::Test {
protected:
    static constexpr int kConnections = 48;
    VexaObject *server = nullptr;
    std::vector<VexaObject *> clients;

    static void Echo(VexaObject *self) {
        VexaString *got = SocketReadAll(self, nullptr);
        SocketWrite(self, got);
        RuntimeUnlockString(got);
    }
    static VexaObject *NewSocket() {
        VexaString *name = StringFromCString("TCPSocket");
        VexaObject *s = RuntimeNewObject(RuntimeLookupClass(name));
        RuntimeUnlockString(name);
        return s;
    }
    static VexaObject *AddEcho(VexaObject *) {
        VexaObject *s = NewSocket();
        VexaString *name = StringFromCString("DataAvailable");
        RuntimeInstallInstanceEventHandler(s, name, reinterpret_cast<void *>(&Echo));
        RuntimeUnlockString(name);
        return s;
    }
    static void Passes(int milliseconds) {
        for (double until = RuntimeMicroseconds() + milliseconds * 1000.0; RuntimeMicroseconds() < until;)
            RuntimeDoEvents(nullptr, 1);
    }
    // Writes to `client` and waits (at most `seconds`) for the echo.
    static bool Echoed(VexaObject *client, const char *text, double seconds) {
        VexaString *request = StringFromCString(text);
        SocketWrite(client, request);
        int32_t length = int32_t(vexa::StringLength(request));
        RuntimeUnlockString(request);
        for (double until = RuntimeMicroseconds() + seconds * 1e6;
             SocketBytesAvailable(client, 0) < length && RuntimeMicroseconds() < until;)
            RuntimeDoEvents(nullptr, 1);
        VexaString *got = SocketReadAll(client, nullptr);
        bool same = vexa::StringLength(got) == uint32_t(length) &&
                    std::equal(text, text + length, vexa::StringBytes(got));
        RuntimeUnlockString(got);
        return same;
    }

    void SetUp() override {
        RuntimeInitExternalClasses();
        VexaString *name = StringFromCString("ServerSocket");
        server = RuntimeNewObject(RuntimeLookupClass(name));
        RuntimeUnlockString(name);
        name = StringFromCString("AddSocket");
        RuntimeInstallInstanceEventHandler(server, name, reinterpret_cast<void *>(&AddEcho));
        RuntimeUnlockString(name);
        ServerSocketPortSetter(server, 0, 0);
        ServerSocketSetMinSockets(server, 0, kConnections);
        ServerSocketSetMaxSockets(server, 0, kConnections);
        ServerSocketListen(server);
        VexaString *address = StringFromCString("127.0.0.1");
        for (int i = 0; i < kConnections; ++i) {
            VexaObject *c = NewSocket();
            stringSetter(c, offsetof(vexa::comms::TCPSocketObject, address), address);
            SocketPortSetter(c, 0, ServerSocketPortGetter(server, 0));
            SocketConnect(c);
            clients.push_back(c);
        }
        RuntimeUnlockString(address);
        for (double until = RuntimeMicroseconds() + 10e6; RuntimeMicroseconds() < until;) {
            RuntimeDoEvents(nullptr, 1);
            if (std::all_of(clients.begin(), clients.end(), [](VexaObject *c) { return SocketIsConnected(c, 0) != 0; }))
                break;
        }
        ASSERT_TRUE(std::all_of(clients.begin(), clients.end(), [](VexaObject *c) { return SocketIsConnected(c, 0) != 0; }));
        Passes(300);
    }
    void TearDown() override {
        for (VexaObject *c : clients) {
            socketClose(c);
            RuntimeUnlockObject(c);
        }
        ServerSocketClose(server);
        RuntimeUnlockObject(server);
        Passes(100);
    }
};

// Once the connections have nothing to do, a pass polls only the server
// (always awake while it listens); a connection that talks wakes, with its
// peer, and sleeps again afterwards.  Sleeping sockets answer at once.
TEST_F(QuietConnections, APassPollsOnlyTheSocketsWithSomethingToDo) {
    EXPECT_LE(vexa::comms::AwakeSocketCount(), 2) << "of " << 2 * kConnections << " connected sockets";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (size_t i = size_t(round); i < clients.size(); i += 7) EXPECT_TRUE(Echoed(clients[i], "ping", 5));
        Passes(200);
        EXPECT_LE(vexa::comms::AwakeSocketCount(), 2) << "asleep again";
    }
}

// A notice lost on the way (Windows drops posted messages past 10,000 in
// a queue, and Winsock posts no more for a handle until it is read) must
// not leave a connection asleep: the sweep finds the data.
TEST_F(QuietConnections, ASocketWhoseNoticeWasLostStillWakes) {
    std::vector<vexa::winsock::Handle> swallowed;
    for (size_t i : {size_t(0), clients.size() / 2, clients.size() - 1}) {
        SCOPED_TRACE(i);
        VexaString *request = StringFromCString("lost");
        SocketWrite(clients[i], request);
        RuntimeUnlockString(request);
        socketPoll(clients[i]);  // sent now, outside any pass
        ASSERT_EQ(TCPSocketBytesLeftToSend(clients[i], 0), 0);
        // The server's end's notice arrives, and is lost.
        for (double until = RuntimeMicroseconds() + 100e3; RuntimeMicroseconds() < until;)
            vexa::winsock::TakeNotices(swallowed);
        ASSERT_FALSE(swallowed.empty()) << "the notice came";
        swallowed.clear();
        for (double until = RuntimeMicroseconds() + 5e6;
             SocketBytesAvailable(clients[i], 0) < 4 && RuntimeMicroseconds() < until;)
            RuntimeDoEvents(nullptr, 1);
        EXPECT_EQ(SocketBytesAvailable(clients[i], 0), 4) << "echoed although its notice was lost";
        SocketPurge(clients[i]);
    }
}

}  // namespace
