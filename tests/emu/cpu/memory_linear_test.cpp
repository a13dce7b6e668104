// SPDX-License-Identifier: GPL-2.0-or-later
// Linear accesses, the fetch test of the page descriptor, wide fetches from device pages, the
// abort flag on the split route, and the fault-free segment translations with paging off.
#include <gtest/gtest.h>

#include <vector>

#include "emu/cpu/memory_test_support.h"

namespace emu::test {
namespace {

using LinearAccess = ProcessorMemoryTest;

TEST_F(LinearAccess, SplitAcrossPagesAndFoldedByTheAddressMask) {
    std::vector<uint8_t> low(1024, 0), high(1024, 0);
    map.MapBuffer(4, 1, low.data());
    map.MapBuffer(5, 1, high.data());
    low[0x3FE] = 0x11;
    low[0x3FF] = 0x22;
    high[0] = 0x33;
    high[1] = 0x44;
    uint32_t d = 0;
    ASSERT_TRUE(cpu.ReadLinearDword(0x13FE, &d, true));
    EXPECT_EQ(d, 0x44332211u);
    ASSERT_TRUE(cpu.WriteLinearQword(0x13FC, 0x8877665544332211ull, true));
    EXPECT_EQ(low[0x3FC], 0x11);
    EXPECT_EQ(high[3], 0x88);

    // Paging off: the address mask folds the linear address like any other access.
    ASSERT_TRUE(cpu.WriteLinearWord(0x100010, 0xA55A, false));
    EXPECT_EQ(PeekWord(0x10), 0xA55A);
    uint8_t b = 0;
    ASSERT_TRUE(cpu.ReadLinearByte(0x100011, &b, false));
    EXPECT_EQ(b, 0xA5);
}

TEST_F(LinearAccess, DevicePagesGoToTheirHandler) {
    RecordingDevice device;
    InstallDevice(device, 0xC000);
    ASSERT_TRUE(cpu.WriteLinearDword(0xC010, 0x01020304, true));
    EXPECT_EQ(device.bytes[0x10], 0x04);
    uint64_t q = 0;
    ASSERT_TRUE(cpu.ReadLinearQword(0xC010, &q, true));
    EXPECT_EQ(q & 0xFFFFFFFF, 0x01020304u);
    EXPECT_EQ(device.Sizes(), (std::vector<uint32_t>{4, 8}));
}

TEST_F(LinearAccess, AnAbortOnTheSplitRouteKeepsTheBytesAlreadyWritten) {
    RecordingDevice device;
    InstallDevice(device, 0x1400);
    device.abortOnAccess = true;
    BeginInstruction(0x10);
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0, true));
    EXPECT_FALSE(cpu.WriteWord(&cpu.DS, 0x13FF, 0xBBAA));
    EXPECT_EQ(PeekByte(0x13FF), 0xAA);
    EXPECT_EQ(device.bytes[0], 0xBB);
    EXPECT_TRUE(cpu.instructionFault);
    EXPECT_EQ(Pending().first, -1);
}

TEST_F(LinearAccess, FetchesStayOffPagesMarkedForTheMemoryMap) {
    ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, 0x0700));
    PokeByte(0x7000, 0xEB);
    map.PageTable()[0x7000 >> 10].flags |= 0x40;
    cpu.EIP = 0;
    uint8_t b = 0;
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0xEB);
    EXPECT_EQ(cpu.codeWindowSize, 0u);
    // Data reads of the same page still take the direct route.
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x0700, true));
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, 0, &b));
    EXPECT_EQ(b, 0xEB);
    EXPECT_EQ(cpu.fastAccess[3].key, 0u);
}

TEST_F(LinearAccess, WideFetchesFromADevicePage) {
    RecordingDevice device;
    for (uint32_t i = 0; i < 8; ++i) {
        device.bytes[i] = static_cast<uint8_t>(i + 1);
    }
    InstallDevice(device, 0xD000);
    ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, 0x0D00));
    cpu.EIP = 0;
    uint32_t d = 0;
    ASSERT_TRUE(cpu.FetchDword(&d));
    EXPECT_EQ(d, 0x04030201u);
    EXPECT_EQ(device.Sizes(), (std::vector<uint32_t>{4}));
    // The quadword fetch takes only plain RAM directly: eight single bytes through the map.
    device.calls.clear();
    cpu.EIP = 0;
    uint64_t q = 0;
    ASSERT_TRUE(cpu.FetchQword(&q));
    EXPECT_EQ(q, 0x0807060504030201ull);
    EXPECT_EQ(device.Sizes(), (std::vector<uint32_t>(8, 1)));
    EXPECT_EQ(cpu.EIP, 8u);
}

TEST_F(LinearAccess, FaultFreeSegmentTranslations) {
    UseModel(0x3000);
    SetSegment(cpu.DS, 0x20000, 0xFFFF, 0x4027);
    uint32_t address = 0;
    // The high bound is not checked; the low bound and the rights are.
    EXPECT_TRUE(cpu.LinearForRead(&cpu.DS, 0x12345, &address));
    EXPECT_EQ(address, 0x32345u);
    cpu.DS.lowBound = 0x1000;
    EXPECT_FALSE(cpu.LinearForRead(&cpu.DS, 0x10, &address));
    EXPECT_EQ(address, 0x20010u);
    EXPECT_EQ(Pending().first, -1);

    // Code peeks read without touching the accessors' state.
    ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, 0x0700));
    PokeDword(0x7000, 0x44332211);
    cpu.EIP = 0;
    uint16_t w = 0;
    ASSERT_TRUE(cpu.PeekCodeWord(&w));
    EXPECT_EQ(w, 0x2211);
    uint32_t d = 0;
    ASSERT_TRUE(cpu.PeekCodeDword(&d));
    EXPECT_EQ(cpu.EIP, 6u);
    EXPECT_EQ(cpu.codeWindowSize, 0u);
}

}  // namespace
}  // namespace emu::test
