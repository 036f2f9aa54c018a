// What the serial end-to-end cases cannot reach without a device of every
// kind: the whole speed table, the framing rules, the error codes, and the
// class's rows as compiled code finds them.
#include <gtest/gtest.h>

#include <string>

#include "comms/serial_port.h"
#include "object/registry.h"
#include "object_test_support.h"
#include "process/exports.h"
#include "strings/string_records.h"
#include "vexa.h"

using namespace vexa::comms;

namespace {

// Baud values 0 to 15 index the table and 16 to 49 all give 57600. From 50 up the value is taken
// as a literal rate, and negative values get the first entry.
TEST(SerialSpeed, BaudIndexesTheTableAndLiteralRatesPassThrough) {
    struct Case {
        int32_t baud;
        uint32_t rate;
    };
    const Case cases[] = {
        {0, 300},     {1, 600},     {2, 1200},    {3, 1800},    {4, 2400},    {5, 3600},     {6, 4800},
        {7, 7200},    {8, 9600},    {9, 14400},   {10, 19200},  {11, 28800},  {12, 38400},   {13, 57600},
        {14, 115200}, {15, 230400}, {16, 57600},  {20, 57600},  {49, 57600},  {50, 50},      {31250, 31250},
        {-1, 300},  // below the table: its first entry, never a read before it
    };
    for (const Case &c : cases) EXPECT_EQ(SerialBitRate(c.baud), c.rate) << "Baud " << c.baud;
}

TEST(SerialFraming, CombinationsADeviceCannotCarryAreRefusedWithTheirMessage) {
    struct Case {
        int32_t bits, stop;
        const char *message;  // null: accepted
        uint8_t dataBits, stopBits;
    };
    // Stop 0 is one stop bit, 1 is one and a half, and 2 is two, as the messages show. Five data
    // bits cannot take two stop bits, and six to eight cannot take one and a half.
    const Case cases[] = {
        {5, 2, "Illegal combination of properties.  You cannot have 5 bits with 2 stop bits.", 0, 0},
        {6, 1, "Illegal combination of properties.  You cannot have 6 bits with 1.5 stop bits.", 0, 0},
        {7, 1, "Illegal combination of properties.  You cannot have 7 bits with 1.5 stop bits.", 0, 0},
        {8, 1, "Illegal combination of properties.  You cannot have 8 bits with 1.5 stop bits.", 0, 0},
        // Any other Bits value means 8, and is refused as 8.
        {0, 1, "Illegal combination of properties.  You cannot have 8 bits with 1.5 stop bits.", 0, 0},
        {5, 1, nullptr, 5, 1},
        {5, 0, nullptr, 5, 0},
        {6, 2, nullptr, 6, 2},
        {8, 2, nullptr, 8, 2},
        {9, 0, nullptr, 8, 0},
        {7, 3, nullptr, 7, 0},  // an unknown Stop is one stop bit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, Stop " << c.stop);
        // A fresh SerialFraming per case keeps every other field at its default.
        SerialFraming framing;
        framing.bits = c.bits;
        framing.stop = c.stop;
        vexa::platform::SerialSettings settings;
        std::string message;
        bool accepted = SerialSettingsFor(framing, settings, message);
        if (c.message) {
            EXPECT_FALSE(accepted);
            EXPECT_EQ(message, c.message);
        } else {
            ASSERT_TRUE(accepted) << message;
            EXPECT_EQ(settings.dataBits, c.dataBits);
            EXPECT_EQ(settings.stopBits, c.stopBits);
        }
    }
}

TEST(SerialFraming, XonWinsOverCtsAndDtrSelectsTheHandshake) {
    struct Case {
        bool xon, cts, dtr;
        bool softwareFlow, ctsFlow;
    };
    // Xon turns on software flow and, when set, turns CTS flow off. CTS flow needs Cts with no
    // Xon, and Dtr is copied as the handshake flag.
    const Case cases[] = {
        {true, true, false, true, false},
        {false, true, false, false, true},
        {true, false, true, true, false},
        {false, false, true, false, false},
    };
    for (const Case &c : cases) {
        SerialFraming framing;
        framing.xon = c.xon;
        framing.cts = c.cts;
        framing.dtr = c.dtr;
        // Baud 13 indexes the speed table to 57600, and parity passes through unchanged.
        framing.baud = 13;
        framing.parity = 2;
        vexa::platform::SerialSettings s;
        std::string message;
        ASSERT_TRUE(SerialSettingsFor(framing, s, message));
        EXPECT_EQ(s.softwareFlow, c.softwareFlow) << c.xon << c.cts;
        EXPECT_EQ(s.ctsFlow, c.ctsFlow) << c.xon << c.cts;
        EXPECT_EQ(s.dtrHandshake, c.dtr);
        EXPECT_EQ(s.bitRate, 57600u);
        EXPECT_EQ(s.parity, 2);
    }
}

TEST(SerialErrors, WindowsErrorsMapToTheLayersCodes) {
    struct Case {
        uint32_t windows;
        int32_t code;
    };
    // Windows errors 2, 3 and 6 fold into 100 and 87 becomes 102; 5 and 109 pass through
    // unchanged.
    const Case cases[] = {{2, 100}, {3, 100}, {6, 100}, {87, 102}, {5, 5}, {109, 109}};
    for (const Case &c : cases) EXPECT_EQ(MapSerialError(c.windows), c.code) << c.windows;
}

TEST(SerialPortNames, PortNumbersNameComDevices) {
    EXPECT_EQ(SerialPortName(5), "COM5");
    EXPECT_EQ(SerialPortName(12), "COM12");
    // Port 0 is checked only for the "COM" prefix.
    EXPECT_EQ(SerialPortName(0).rfind("COM", 0), 0u) << SerialPortName(0);
}

// Reads and writes properties through the class's property rows and their field offsets, as
// compiled code does, rather than through direct calls.
class SerialClass : public testing::Test {
protected:
    void SetUp() override {
        // External classes must be registered before "Serial" can be looked up.
        RuntimeInitExternalClasses();
        VexaString *name = StringFromCString("Serial");
        serial.Reset(RuntimeNewObject(RuntimeLookupClass(name)));
        RuntimeUnlockString(name);
        ASSERT_FALSE(serial.IsNil());
    }
    // Names match without regard to case. A missing name gives null, and Get and Set dereference
    // the row without checking, so they need a real name.
    const VexaPropertyEntry *Row(const char *name) {
        VexaClassDefinition *cls = RuntimeClassOf(serial);
        for (int32_t i = 0; i < cls->propertyCount; ++i)
            if (vexa::StringEqualsNoCase(cls->properties[i].name, name)) return &cls->properties[i];
        return nullptr;
    }
    int32_t Get(const char *name) {
        const VexaPropertyEntry *p = Row(name);
        // Every getter is called as (object, field offset) returning int32, so each property read
        // here is handled as a 32-bit integer.
        return reinterpret_cast<int32_t (*)(VexaObject *, uint32_t)>(p->getter)(serial, p->fieldOffset);
    }
    void Set(const char *name, int32_t value) {
        const VexaPropertyEntry *p = Row(name);
        reinterpret_cast<void (*)(VexaObject *, uint32_t, int32_t)>(p->setter)(serial, p->fieldOffset, value);
    }
    vexa_test::ObjectRef serial;
};

TEST_F(SerialClass, PropertiesStartAt9600EightBitsAndBothOutputLinesUp) {
    // Baud 8 is the table's 9600 entry.
    EXPECT_EQ(Get("Baud"), 8);
    EXPECT_EQ(Get("Bits"), 8);
    EXPECT_EQ(Get("Stop"), 0);
    EXPECT_EQ(Get("Parity"), 0);
    EXPECT_EQ(Get("DataTerminalReady"), 1);
    EXPECT_EQ(Get("RequestToSend"), 1);
    EXPECT_EQ(Get("ClearToSend"), 0);
    // Bits, Stop, Parity and Port are 16-bit fields: a write stays in its own.
    Set("Bits", 7);
    Set("Stop", 2);
    Set("Parity", 1);
    Set("Port", 9);
    EXPECT_EQ(Get("Bits"), 7);
    EXPECT_EQ(Get("Stop"), 2);
    EXPECT_EQ(Get("Parity"), 1);
    EXPECT_EQ(Get("Port"), 9);
    Set("RequestToSend", 0);
    EXPECT_EQ(Get("RequestToSend"), 0);
    EXPECT_EQ(Get("DataTerminalReady"), 1);
    // Read-only properties are rows with no setter.
    for (const char *readOnly : {"ClearToSend", "DataCarrierDetect", "RingIndicator", "DataSetReady",
                                 "BytesAvailable", "BytesLeftToSend"})
        EXPECT_EQ(Row(readOnly)->setter, nullptr) << readOnly;
}

TEST_F(SerialClass, ResetRefusesTheFramingBeforeLookingAtTheDevice) {
    // Five data bits with two stop bits is a framing the rules above refuse.
    Set("Bits", 5);
    Set("Stop", 2);
    std::string raised = vexa_test::CapturedStderr([&] { serialReset(serial); });
    EXPECT_EQ(raised, "UnsupportedFormatException raised\n");
    // Reset raises an exception and leaves LastErrorCode at 0.
    EXPECT_EQ(Get("LastErrorCode"), 0) << "the refusal is an exception, not an error code";
    // Once the framing is acceptable, reset goes on to the port and records kSerialBadHandle
    // because no port is open.
    Set("Stop", 0);
    raised = vexa_test::CapturedStderr([&] { serialReset(serial); });
    EXPECT_EQ(raised, "");
    EXPECT_EQ(Get("LastErrorCode"), kSerialBadHandle) << "a port that is not open";
}

TEST(DebuggerSerialEntries, AreExportedByName) {
    // Both entries are found by a linear search of the export table by name and called through
    // their routine pointers cast to the expected signatures.
    const vexa::ExportEntry *count = vexa::FindExportLinear("DebuggerSerialCount");
    const vexa::ExportEntry *lookup = vexa::FindExportLinear("DebuggerSerialLookup");
    ASSERT_NE(count, nullptr);
    ASSERT_NE(lookup, nullptr);
    // With no port open the count is 0, and looking up index 0 gives null.
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(count->routine)(), 0) << "no port is open";
    EXPECT_EQ(reinterpret_cast<VexaObject *(*)(int32_t)>(lookup->routine)(0), nullptr);
}

}  // namespace
