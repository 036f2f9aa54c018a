// The port two IPC sockets meet on is computed from the name alone, so
// programs built apart still meet: the table pins the rule, including
// letter case, bytes above 0x7F and hashes that wrap or turn negative.
#include <gtest/gtest.h>

#include <string>

#include "comms/ipc_socket.h"

namespace {

TEST(IpcPort, NamesMapToTheirPorts) {
    struct Case {
        std::string name;
        uint16_t port;
    };
    const Case cases[] = {
        {"ABC", 1093},
        {"abc", 1093},                             // ASCII letters count as upper case
        {"", 1025},
        {"a", 1090},
        {"my-service", 21963},
        {"MY-SERVICE", 21963},
        {"\xE9", 1002},                            // a byte above 0x7F counts as negative
        {"Caf\xC3\xA9", 13739},                    // so is each byte of UTF-8 text, not folded
        {"\x80\x80", 62465},                       // a negative remainder wraps into the port range
        {"a much longer rendezvous name", 40940},  // the hash wraps around 32 bits
        {"zzzzzzzzzzzz", 31977},                   // wraps to a negative hash
        {"vexa ipc", 45755},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vexa::comms::IpcPortForName(reinterpret_cast<const uint8_t *>(c.name.data()), c.name.size()),
                  c.port);
    }
}

}  // namespace
