// The port two IPC sockets meet on is computed from the name alone, so
// programs built apart still meet: the table pins the rule, including
// letter case, bytes above 0x7F and hashes that wrap or turn negative.
// A hash that lands on 0 ... 1024, where nobody can listen, is moved up by
// 64,510 (to 64,510 ... 65,534); every other name keeps its port.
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
        {"\xE9", 1002 + 64510},                    // a byte above 0x7F counts as negative; moved up
        {"app-eadcpr", 0 + 64510},                 // port 0, "any port": moved up
        {"app-saauth", 33 + 64510},
        {"app-oivrtx", 351 + 64510},
        {"app-qohqua", 582 + 64510},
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
