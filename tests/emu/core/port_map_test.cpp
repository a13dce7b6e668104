// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/port_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bus_test_support.h"
#include "services_fakes.h"

namespace {

using emu::PortMap;

using Call = emu::test::BusCall;

// A device whose ports answer with the low byte of the port number; it takes only bytes unless
// the test says otherwise.
using LoggingDevice = emu::test::LoggingHandlers<1u << 1, 0x00>;

// Drives a port map with logging handlers and checks both the values returned and the exact order
// of handler calls. An access is offered at its full size first; when the handler declines, the
// map splits it into halves, and a byte that nobody answers reads as FFh. A reader may also ask
// for the instruction to be repeated, which reaches the caller through the retry byte. The fixture
// shares one map and one device, and most tests bind that device to ports before making accesses.
class PortMapTest : public ::testing::Test {
protected:
    // Binds the device to ports first to first + count - 1 for both directions. A failed ASSERT
    // leaves only this helper, so the calling test would carry on.
    void InstallRange(uint32_t first, uint32_t count) {
        for (uint32_t port = first; port < first + count; ++port) {
            ASSERT_TRUE(map.SetReadHandler(port, &device, &LoggingDevice::Read));
            ASSERT_TRUE(map.SetWriteHandler(port, &device, &LoggingDevice::Write));
        }
    }

    PortMap map;
    LoggingDevice device;
    // Neither 0 nor 1, so a test can tell a value the map stored from one it never touched.
    uint8_t retry = 0xAA;
};

TEST_F(PortMapTest, UnhandledPortsReadAsOpenBusAndIgnoreWrites) {
    EXPECT_EQ(map.ReadByte(0x3F8, 0, &retry), 0xFF);
    EXPECT_EQ(retry, 0);
    // Marked again before each size, since the previous read has already set it to 0.
    retry = 0xAA;
    EXPECT_EQ(map.ReadWord(0x3F8, 0, &retry), 0xFFFF);
    EXPECT_EQ(retry, 0);
    retry = 0xAA;
    EXPECT_EQ(map.ReadDword(0x3F8, 0, &retry), 0xFFFFFFFFu);
    EXPECT_EQ(retry, 0);
    map.WriteDword(0x3F8, 0x12345678);
    // Reading or writing an unhandled port must not create a block; only installing a handler
    // does.
    EXPECT_FALSE(map.HasWriteBlock(0x3F8));
    EXPECT_FALSE(map.HasReadBlock(0x3F8));
}

// How an access splits when the handler takes only some sizes: the whole access is offered first,
// then its halves, low half first, down to single bytes.
struct SplitCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    int access;  // 1, 2, 4 read; -1, -2, -4 write
    // Bit n set means that accesses of n bytes are taken.
    uint32_t acceptSizes;
    uint32_t port;
    // Includes the offers the handler declined. The third number is the value written, or 0 for a
    // read.
    std::vector<Call> calls;
    // Not compared for writes.
    uint32_t readValue;
};

class PortMapSplitTest : public PortMapTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(PortMapSplitTest, OffersTheWholeAccessThenItsHalves) {
    const SplitCase& c = GetParam();
    // Covers ports 60h to 67h, so a word at 67h reaches one port past the end.
    InstallRange(0x60, 8);
    // Replaces the device's default of taking bytes only.
    device.acceptSizes = c.acceptSizes;
    uint32_t value = 0;
    switch (c.access) {
        case 1:
            value = map.ReadByte(c.port, 0, &retry);
            break;
        case 2:
            value = map.ReadWord(c.port, 0, &retry);
            break;
        case 4:
            value = map.ReadDword(c.port, 0, &retry);
            break;
        case -1:
            map.WriteByte(c.port, 0xAB);
            break;
        case -2:
            map.WriteWord(c.port, 0xBEEF);
            break;
        case -4:
            // All four bytes differ, so a swapped half shows up: the words are BABEh then CAFEh,
            // the bytes BEh, BAh, FEh, CAh.
            map.WriteDword(c.port, 0xCAFEBABE);
            break;
    }
    EXPECT_EQ(device.calls, c.calls);
    if (c.access > 0) {
        EXPECT_EQ(value, c.readValue);
    }
}

constexpr uint32_t kBytes = 1u << 1;
constexpr uint32_t kWords = 1u << 2;
constexpr uint32_t kDwords = 1u << 4;

// The device answers with the low byte of each port number, so the result shows where each part
// landed. For WordAsBytes the word at 60h is declined, then 60h fills the low byte and 61h the
// high byte, giving 6160h. For DwordAsBytes the upper word at 62h is offered only after both bytes
// of the lower word are done.
INSTANTIATE_TEST_SUITE_P(
    Accesses, PortMapSplitTest,
    ::testing::Values(
        SplitCase{"WordWhole", 2, kWords, 0x60, {{0x60, 2, 0}}, 0x6160},
        SplitCase{
            "WordAsBytes", 2, kBytes, 0x60, {{0x60, 2, 0}, {0x60, 1, 0}, {0x61, 1, 0}}, 0x6160},
        // The high byte lies past the device's range: nobody answers it.
        SplitCase{"WordHighByteUnhandled", 2, kBytes, 0x67, {{0x67, 2, 0}, {0x67, 1, 0}}, 0xFF67},
        SplitCase{"DwordAsWords",
                  4,
                  kWords,
                  0x60,
                  {{0x60, 4, 0}, {0x60, 2, 0}, {0x62, 2, 0}},
                  0x63626160},
        SplitCase{"DwordAsBytes",
                  4,
                  kBytes,
                  0x60,
                  {{0x60, 4, 0},
                   {0x60, 2, 0},
                   {0x60, 1, 0},
                   {0x61, 1, 0},
                   {0x62, 2, 0},
                   {0x62, 1, 0},
                   {0x63, 1, 0}},
                  0x63626160},
        SplitCase{"WriteByte", -1, kBytes, 0x60, {{0x60, 1, 0xAB}}, 0},
        SplitCase{"WriteWordAsBytes",
                  -2,
                  kBytes,
                  0x60,
                  {{0x60, 2, 0xBEEF}, {0x60, 1, 0xEF}, {0x61, 1, 0xBE}},
                  0},
        SplitCase{"WriteDwordAsWords",
                  -4,
                  kWords,
                  0x60,
                  {{0x60, 4, 0xCAFEBABE}, {0x60, 2, 0xBABE}, {0x62, 2, 0xCAFE}},
                  0},
        SplitCase{"WriteDwordAsBytes",
                  -4,
                  kBytes,
                  0x64,
                  {{0x64, 4, 0xCAFEBABE},
                   {0x64, 2, 0xBABE},
                   {0x64, 1, 0xBE},
                   {0x65, 1, 0xBA},
                   {0x66, 2, 0xCAFE},
                   {0x66, 1, 0xFE},
                   {0x67, 1, 0xCA}},
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortMapTest, WordAtTheLastPortWrapsIntoPortZeroWithPortNumber10000h) {
    // Two devices, so that the calls reaching each end of the port range can be told apart.
    LoggingDevice low;
    LoggingDevice high;
    ASSERT_TRUE(map.SetWriteHandler(0xFFFF, &low, &LoggingDevice::Write));
    ASSERT_TRUE(map.SetWriteHandler(0x0000, &high, &LoggingDevice::Write));
    ASSERT_TRUE(map.SetReadHandler(0x0000, &high, &LoggingDevice::Read));

    map.WriteWord(0xFFFF, 0x1234);
    EXPECT_EQ(low.calls, (std::vector<Call>{{0xFFFF, 2, 0x1234}, {0xFFFF, 1, 0x34}}));
    // The high byte 12h goes to the handler of port 0, but the port number passed on is not
    // wrapped.
    EXPECT_EQ(high.calls, (std::vector<Call>{{0x10000, 1, 0x12}}));

    high.calls.clear();
    // Port FFFFh has no reader: its byte is FFh; the high byte comes from port 0's reader, which
    // answers with the low byte of the port number it was given.
    EXPECT_EQ(map.ReadWord(0xFFFF, 0, &retry), 0x00FF);
    // Only a byte read arrives: the whole word belongs to the starting port, which has no reader
    // to offer it to.
    EXPECT_EQ(high.calls, (std::vector<Call>{{0x10000, 1, 0}}));
}

TEST_F(PortMapTest, ExtendedReaderMaySetRetryAndPlainInstallReplacesIt) {
    // Stores a value and a retry request before deciding, so a declined call shows which of the
    // two survives.
    struct Retrying {
        static bool Read(void*, uint32_t, uint32_t size, void* value, uint8_t flag,
                         uint8_t* retry) {
            std::memset(value, 0x5A, size);
            *retry = 1;
            return flag == 0x33;  // the flag is passed through
        }
    };
    // A null device is fine here, because this handler ignores its first argument.
    ASSERT_TRUE(map.SetReadHandlerEx(0x1F0, nullptr, &Retrying::Read));
    EXPECT_EQ(map.ReadByte(0x1F0, 0x33, &retry), 0x5A);
    EXPECT_EQ(retry, 1);
    // Declined: the open-bus value, but the retry request stays.
    EXPECT_EQ(map.ReadByte(0x1F0, 0, &retry), 0xFF);
    EXPECT_EQ(retry, 1);

    ASSERT_TRUE(map.SetReadHandler(0x1F0, &device, &LoggingDevice::Read));
    EXPECT_EQ(map.ReadByte(0x1F0, 0, &retry), 0xF0);
    // The byte still held 1 from the reads above, so 0 shows that the map clears it before a plain
    // reader runs.
    EXPECT_EQ(retry, 0);

    ASSERT_TRUE(map.SetReadHandlerEx(0x1F0, nullptr, &Retrying::Read));
    EXPECT_EQ(map.ReadByte(0x1F0, 0x33, &retry), 0x5A);
    // Still the single call made by the plain read, so the extended reader has fully replaced the
    // device.
    EXPECT_EQ(device.calls.size(), 1u);
}

// A word or dword read split into bytes keeps a byte's request to repeat the IN (a data register
// with no data yet); the bytes after it are left for the repeated instruction.
TEST_F(PortMapTest, RetryOfAByteEndsASplitReadAndReachesTheCaller) {
    struct ByteRetrying {
        static bool Read(void*, uint32_t, uint32_t size, void* value, uint8_t, uint8_t* retry) {
            // Declining words and dwords forces the split, so the retry request can come only from
            // a byte read.
            if (size != 1) {
                return false;
            }
            *static_cast<uint8_t*>(value) = 0x5A;
            *retry = 1;
            return true;
        }
    };
    struct Case {
        int access;
        uint32_t retryingPort;
        std::vector<Call> calls;  // the byte reads the plain ports see, in order
    };
    const Case cases[] = {
        {2, 0x1F0, {}},
        {2, 0x1F1, {{0x1F0, 1, 0}}},
        {4, 0x1F0, {}},
        {4, 0x1F1, {{0x1F0, 1, 0}}},
        {4, 0x1F2, {{0x1F0, 1, 0}, {0x1F1, 1, 0}}},
        {4, 0x1F3, {{0x1F0, 1, 0}, {0x1F1, 1, 0}, {0x1F2, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.access << " bytes, retry at " << std::hex << c.retryingPort);
        // Also puts the plain handler back on the port that the previous case had made retrying.
        InstallRange(0x1F0, 4);
        ASSERT_TRUE(map.SetReadHandlerEx(c.retryingPort, nullptr, &ByteRetrying::Read));
        device.calls.clear();
        // Starts at 0, so a 1 afterwards must come from this read.
        retry = 0;
        if (c.access == 2) {
            map.ReadWord(0x1F0, 0, &retry);
        } else {
            map.ReadDword(0x1F0, 0, &retry);
        }
        EXPECT_EQ(retry, 1);
        // The log also holds the declined word and dword offers, which are filtered out. With a
        // dword and the retry at 1F2h, bytes 1F0h and 1F1h remain, and 1F3h is never read.
        std::vector<Call> byteReads;
        std::copy_if(device.calls.begin(), device.calls.end(), std::back_inserter(byteReads),
                     [](const Call& call) { return call.size == 1; });
        EXPECT_EQ(byteReads, c.calls);
    }
}

TEST_F(PortMapTest, InstallRulesAndBlocksMadeOnFirstUse) {
    // Installing past port FFFFh is refused, unlike an access that runs over the end and wraps.
    EXPECT_FALSE(map.SetReadHandler(0x10000, &device, &LoggingDevice::Read));
    // The port is checked before the handler: a null handler returns false here but true for a
    // port in range.
    EXPECT_FALSE(map.SetReadHandlerEx(0x10000, &device, nullptr));
    EXPECT_FALSE(map.SetWriteHandler(0xFFFFFFFF, &device, &LoggingDevice::Write));
    // The refused port 10000h must not have landed in the block of port 0.
    EXPECT_FALSE(map.HasReadBlock(0x0000));

    // A null handler creates nothing.
    EXPECT_TRUE(map.SetReadHandler(0x3F8, &device, nullptr));
    EXPECT_FALSE(map.HasReadBlock(0x3F8));

    ASSERT_TRUE(map.SetReadHandler(0x3F8, &device, &LoggingDevice::Read));
    // One install at 3F8h creates the block for the 256 ports 300h to 3FFh, and neither neighbour.
    EXPECT_TRUE(map.HasReadBlock(0x300));
    EXPECT_TRUE(map.HasReadBlock(0x3FF));
    EXPECT_FALSE(map.HasReadBlock(0x2F8));
    EXPECT_FALSE(map.HasReadBlock(0x400));
    // Read and write blocks are separate, so installing a reader creates no write block.
    EXPECT_FALSE(map.HasWriteBlock(0x3F8));
    // Another port of the block is still unhandled.
    EXPECT_EQ(map.ReadByte(0x3F9, 0, &retry), 0xFF);

    // A null install leaves the handler working.
    EXPECT_TRUE(map.SetReadHandler(0x3F8, nullptr, nullptr));
    EXPECT_TRUE(map.SetReadHandlerEx(0x3F8, nullptr, nullptr));
    EXPECT_EQ(map.ReadByte(0x3F8, 0, &retry), 0xF8);
}

TEST_F(PortMapTest, InitDoneAndClearRemoveEveryHandler) {
    using Reset = void (*)(PortMap&);
    // Three ways of emptying the map, which must all leave the same state. The lambdas capture
    // nothing, so they convert to plain function pointers.
    const Reset resets[] = {
        [](PortMap& m) { m.ClearHandlers(); },
        [](PortMap& m) {
            int32_t rate = 0;
            EXPECT_TRUE(m.Init(&rate));
        },
        [](PortMap& m) { m.Done(); },
    };
    for (Reset reset : resets) {
        // Installed anew in each round, because the previous reset removed everything.
        InstallRange(0x40, 4);
        // Proves that the handler answers before the reset, so that FFh afterwards means it was
        // removed.
        ASSERT_EQ(map.ReadByte(0x41, 0, &retry), 0x41);
        reset(map);
        EXPECT_EQ(map.ReadByte(0x41, 0, &retry), 0xFF);
        // The blocks themselves go too, not just the handlers in them.
        EXPECT_FALSE(map.HasReadBlock(0x41));
        EXPECT_FALSE(map.HasWriteBlock(0x41));
    }
}

TEST(PortMapState, RoundTripAndRefusals) {
    PortMap map;
    // The device's own name lacks the final S of the record name below, so the two are not
    // interchangeable.
    EXPECT_EQ(map.name.CompareC("_PORT"), 0);
    // F0h "_PORTS", "VER" u8 0, FFh "_PORTS".
    services_test::ExpectVersionOnlyRecord(
        map, {0xF0, 0x81, 0x87, 0x06, 0x00, '_', 'P', 'O', 'R',  'T',  'S',  //
              0xF8, 0x81, 0x82, 0x03, 0x00, 'V', 'E', 'R', 0x00, 0x00,       //
              0xFF, 0x81, 0x87, 0x06, 0x00, '_', 'P', 'O', 'R',  'T',  'S'});
}

}  // namespace
