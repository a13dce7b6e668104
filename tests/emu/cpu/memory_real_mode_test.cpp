// SPDX-License-Identifier: GPL-2.0-or-later
// Real-mode guest memory through the processor's segments: the A20 mask, the 8086 offset wrap of
// every access family, device pages, ROM pages, page crossings and the cached code page.
#include <gtest/gtest.h>

#include <functional>

#include "emu/cpu/memory_test_support.h"

namespace emu::test {
namespace {

using RealMode = ProcessorMemoryTest;

TEST_F(RealMode, SegmentsReachPhysicalMemoryUnderTheA20Mask) {
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x1234, true));
    EXPECT_EQ(cpu.DS.base, 0x12340u);
    ASSERT_TRUE(cpu.WriteWord(&cpu.DS, 0x10, 0xBEEF));
    EXPECT_EQ(PeekWord(0x12350), 0xBEEF);

    // FFFF:0010 is linear 100000h, which the 20-bit mask folds onto physical 0.
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, 0xFFFF, true));
    PokeByte(0, 0x5A);
    uint8_t b = 0;
    ASSERT_TRUE(cpu.ReadByte(&cpu.ES, 0x10, &b));
    EXPECT_EQ(b, 0x5A);
    ASSERT_TRUE(cpu.StoreByte(&cpu.ES, 0x11, 0xA5));
    EXPECT_EQ(PeekByte(1), 0xA5);
    // A word that straddles the fold takes a byte from each end of memory.
    PokeByte(0xFFFFF, 0x11);
    PokeByte(0, 0x22);
    uint16_t w = 0;
    ASSERT_TRUE(cpu.ReadWord(&cpu.ES, 0x0F, &w));
    EXPECT_EQ(w, 0x2211);

    // With the gate open the same address lies past the end of RAM (open bus).
    cpu.SetAddressMask(0x1FFFFF);
    ASSERT_TRUE(cpu.ReadByte(&cpu.ES, 0x10, &b));
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(Pending().first, -1);
}

// Every access family at offset FFFFh of the 8086 class continues at offset 0 of the same
// segment, as the 8088 and 8086 address it: no #GP or #SS.
struct WrapCase {
    const char* name;
    std::function<bool(X86CpuBase&)> access;
    // Bytes expected at segment offsets FFFFh, 0, 1, 2 afterwards.
    std::vector<uint8_t> after;
};

TEST_F(RealMode, EightySixClassWrapsEveryAccessFamilyAtOffsetFFFF) {
    const std::vector<WrapCase> cases = {
        {"word write",
         [](X86CpuBase& c) { return c.WriteWord(&c.DS, 0xFFFF, 0x2211); },
         {0x11, 0x22, 0xC2, 0xC3}},
        {"dword write",
         [](X86CpuBase& c) { return c.WriteDword(&c.DS, 0xFFFE, 0x44332211); },
         {0x22, 0x33, 0x44, 0xC3}},
        {"push at SP 1",
         [](X86CpuBase& c) { return c.WriteWord(&c.SS, (1u - 2) & 0xFFFF, 0x2211); },
         {0x11, 0x22, 0xC2, 0xC3}},
        {"word read",
         [](X86CpuBase& c) {
             uint16_t v = 0;
             return c.ReadWord(&c.DS, 0xFFFF, &v) && v == 0xC1C0;
         },
         {0xC0, 0xC1, 0xC2, 0xC3}},
        {"pop at SP FFFF",
         [](X86CpuBase& c) {
             uint16_t v = 0;
             return c.ReadWord(&c.SS, 0xFFFF, &v) && v == 0xC1C0;
         },
         {0xC0, 0xC1, 0xC2, 0xC3}},
        {"dword read",
         [](X86CpuBase& c) {
             uint32_t v = 0;
             return c.ReadDword(&c.DS, 0xFFFD, &v) && v == 0xC1C0BEBD;
         },
         {0xC0, 0xC1, 0xC2, 0xC3}},
        {"word read-modify-write",
         [](X86CpuBase& c) {
             uint16_t v = 0;
             return c.ReadForModifyWord(&c.DS, 0xFFFF, &v) && v == 0xC1C0 &&
                    c.CommitWord(&c.DS, 0xFFFF, static_cast<uint16_t>(v + 0x0101));
         },
         {0xC1, 0xC2, 0xC2, 0xC3}},
    };
    for (const WrapCase& t : cases) {
        SCOPED_TRACE(t.name);
        cpu.ResetPendingExceptions();
        for (SegmentCache* s : {&cpu.DS, &cpu.SS}) {
            ASSERT_TRUE(cpu.LoadDataSegment(s, 0x2000, true));
        }
        PokeByte(0x2FFFD, 0xBD);
        PokeByte(0x2FFFE, 0xBE);
        PokeByte(0x2FFFF, 0xC0);
        PokeByte(0x20000, 0xC1);
        PokeByte(0x20001, 0xC2);
        PokeByte(0x20002, 0xC3);
        PokeByte(0x30000, 0xEE);
        ASSERT_TRUE(t.access(cpu));
        EXPECT_EQ(Pending().first, -1);
        const uint32_t offsets[] = {0x2FFFF, 0x20000, 0x20001, 0x20002};
        for (size_t i = 0; i < t.after.size(); ++i) {
            EXPECT_EQ(PeekByte(offsets[i]), t.after[i]) << "byte " << i;
        }
        // Nothing spills into the next 64 KB.
        EXPECT_EQ(PeekByte(0x30000), 0xEE);
    }
}

TEST_F(RealMode, EightySixClassFetchWrapsImmediatesAtOffsetFFFF) {
    ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, 0x3000));
    PokeByte(0x3FFFF, 0x34);
    PokeByte(0x30000, 0x12);
    PokeByte(0x30001, 0x56);
    PokeByte(0x30002, 0x78);
    cpu.EIP = 0xFFFF;
    uint16_t w = 0;
    ASSERT_TRUE(cpu.FetchWord(&w));
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(cpu.EIP, 1u);
    cpu.EIP = 0xFFFF;
    uint32_t d = 0;
    ASSERT_TRUE(cpu.FetchDword(&d));
    EXPECT_EQ(d, 0x78561234u);
    EXPECT_EQ(cpu.EIP, 3u);
    cpu.EIP = 0xFFFF;
    uint8_t b = 0;
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0x34);
    EXPECT_EQ(cpu.EIP, 0u);
    EXPECT_EQ(Pending().first, -1);
}

TEST_F(RealMode, TwoEightySixKeepsTheFaultAtOffsetFFFF) {
    UseModel(0x2000);
    BeginInstruction(0x100);
    cpu.EIP = 0x103;
    uint16_t w = 0;
    EXPECT_FALSE(cpu.ReadWord(&cpu.DS, 0xFFFF, &w));
    EXPECT_EQ(Pending(), std::make_pair(13, -1));
    EXPECT_EQ(cpu.EIP, 0x100u);
    EXPECT_TRUE(cpu.instructionFault);
    cpu.ResetPendingExceptions();
    EXPECT_FALSE(cpu.WriteWord(&cpu.SS, 0xFFFF, 1));
    EXPECT_EQ(Pending(), std::make_pair(12, -1));
}

TEST_F(RealMode, DevicePageHandlerSplitsDeclinedSizesAndFallsBackToRam) {
    RecordingDevice device;
    InstallDevice(device, 0x8000);
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x0800, true));
    for (uint32_t i = 0; i < 8; ++i) {
        device.bytes[i] = static_cast<uint8_t>(0x10 + i);
    }

    device.declined = 1u << 4;
    uint32_t d = 0;
    ASSERT_TRUE(cpu.ReadDword(&cpu.DS, 0, &d));
    EXPECT_EQ(d, 0x13121110u);
    EXPECT_EQ(device.Sizes(), (std::vector<uint32_t>{4, 2, 2}));
    EXPECT_EQ(device.calls[1].address, 0x8000u);
    EXPECT_EQ(device.calls[2].address, 0x8002u);

    // A declined byte comes from (and goes to) the RAM behind the page.
    device.calls.clear();
    device.declined = (1u << 1) | (1u << 2);
    PokeByte(0x8005, 0x99);
    uint16_t w = 0;
    ASSERT_TRUE(cpu.ReadWord(&cpu.DS, 4, &w));
    EXPECT_EQ(w, 0x9900);
    device.calls.clear();
    ASSERT_TRUE(cpu.StoreByte(&cpu.DS, 6, 0x77));
    EXPECT_EQ(device.Sizes(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(PeekByte(0x8006), 0x77);
    EXPECT_EQ(device.bytes[6], 0x16);

    device.calls.clear();
    device.declined = 1u << 4;
    ASSERT_TRUE(cpu.WriteDword(&cpu.DS, 8, 0xA1B2C3D4));
    EXPECT_EQ(device.Sizes(), (std::vector<uint32_t>{4, 2, 2}));
    EXPECT_EQ(device.bytes[8], 0xD4);
    EXPECT_EQ(device.bytes[11], 0xA1);
}

TEST_F(RealMode, HandlerAbortFailsTheAccess) {
    RecordingDevice device;
    InstallDevice(device, 0x8000);
    device.abortOnAccess = true;
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x0800, true));
    BeginInstruction(0x200);
    uint8_t b = 0;
    EXPECT_FALSE(cpu.ReadByte(&cpu.DS, 0, &b));
    EXPECT_TRUE(cpu.instructionFault);
    EXPECT_EQ(Pending().first, -1);
}

TEST_F(RealMode, WritesToARomPageLeaveItUnchanged) {
    PokeWord(0xF0010, 0x1234);
    map.SetPageAccess(1, 0xF0000 >> 10, 64);
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0xF000, true));
    EXPECT_TRUE(cpu.WriteWord(&cpu.DS, 0x10, 0xFFFF));
    EXPECT_TRUE(cpu.StoreByte(&cpu.DS, 0x10, 0));
    EXPECT_TRUE(cpu.WriteDword(&cpu.DS, 0x10, 0));
    uint16_t w = 0;
    EXPECT_TRUE(cpu.ReadForModifyWord(&cpu.DS, 0x10, &w));
    EXPECT_TRUE(cpu.CommitWord(&cpu.DS, 0x10, 0));
    EXPECT_EQ(PeekWord(0xF0010), 0x1234);
    ASSERT_TRUE(cpu.ReadWord(&cpu.DS, 0x10, &w));
    EXPECT_EQ(w, 0x1234);
}

TEST_F(RealMode, AWordAcrossTwoPagesTakesEachByteFromItsOwnPage) {
    // Pages 0 and 1 served by buffers that are not adjacent on the host.
    std::vector<uint8_t> low(1024, 0), high(1024, 0);
    map.MapBuffer(0, 1, low.data());
    map.MapBuffer(1, 1, high.data());
    low[0x3FF] = 0xCD;
    high[0] = 0xAB;
    uint16_t w = 0;
    ASSERT_TRUE(cpu.ReadWord(&cpu.DS, 0x3FF, &w));
    EXPECT_EQ(w, 0xABCD);
    ASSERT_TRUE(cpu.WriteWord(&cpu.DS, 0x3FF, 0x1122));
    EXPECT_EQ(low[0x3FF], 0x22);
    EXPECT_EQ(high[0], 0x11);
    // A word at 3FEh is one page's business.
    ASSERT_TRUE(cpu.WriteWord(&cpu.DS, 0x3FE, 0x3344));
    EXPECT_EQ(low[0x3FE], 0x44);
    EXPECT_EQ(low[0x3FF], 0x33);
}

TEST_F(RealMode, CachedCodePageFollowsMemoryAndPageChanges) {
    ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, 0x0900));
    PokeByte(0x9000, 0x90);
    cpu.EIP = 0;
    uint8_t b = 0;
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0x90);
    // Code that changes itself is seen at once.
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x0900, true));
    ASSERT_TRUE(cpu.StoreByte(&cpu.DS, 1, 0xCC));
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0xCC);

    // A device installed on the page while running takes over the next fetch.
    RecordingDevice device;
    device.bytes[2] = 0xF4;
    InstallDevice(device, 0x9000);
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0xF4);
    EXPECT_FALSE(device.calls.empty());

    // A buffer mapped over the page replaces the old one.
    std::vector<uint8_t> other(1024, 0x41);
    map.MapBuffer(0x9000 >> 10, 1, other.data());
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0x41);

    // The A20 gate moves the code of FFFF:0010.
    ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, 0xFFFF));
    PokeByte(0x0, 0x3C);
    cpu.EIP = 0x10;
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0x3C);
    cpu.SetAddressMask(0x1FFFFF);
    cpu.EIP = 0x10;
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0xFF);
}

TEST_F(RealMode, SegmentLoadsKeepTheLimitsAndRenumberTheFastAccessSlot) {
    // A 4 GB limit left by protected mode stays usable in real mode.
    cpu.DS.limit = 0xFFFFFFFFu;
    cpu.DS.highBound = 0xFFFFFFFFu;
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x1234, true));
    EXPECT_EQ(cpu.DS.highBound, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.DS.selector, 0x1234);
    EXPECT_EQ(cpu.DS.descriptor[2], 0x40);
    EXPECT_EQ(cpu.DS.descriptor[3], 0x23);
    EXPECT_EQ(cpu.DS.descriptor[4], 0x01);
    // Base 12340h is not a multiple of 1 KB: the segment takes no part in the fast-access cache.
    EXPECT_EQ(cpu.DS.segmentNumber, 0);

    // A segment with a 1 KB-aligned base gets its slot back, and a reload to another base
    // invalidates what the old base left in it.
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x1000, true));
    EXPECT_EQ(cpu.DS.segmentNumber, SegmentNumber::kDs);
    PokeByte(0x10000, 1);
    PokeByte(0x20000, 2);
    uint8_t b = 0;
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, 0, &b));
    EXPECT_EQ(b, 1);
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x2000, true));
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, 0, &b));
    EXPECT_EQ(b, 2);

    ASSERT_TRUE(cpu.LoadStackSegment(&cpu.SS, 0x3000, true));
    EXPECT_EQ(cpu.SS.segmentNumber, SegmentNumber::kSs);
    EXPECT_EQ(cpu.interruptShadow, 1);
    ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, 0x3001));
    EXPECT_EQ(cpu.CS.segmentNumber, 0);
    EXPECT_EQ(cpu.CS.base, 0x30010u);
}

TEST_F(RealMode, VirtualEightySixLoadsDropTheBigBitAndKeepTheLimitBytesInRange) {
    UseModel(0x3000);
    cpu.operatingMode = kModeVirtual86;
    cpu.DS.flags |= SegmentFlag::kBig;
    cpu.DS.limit = 0x12345678;
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0xB800, true));
    EXPECT_EQ(cpu.DS.base, 0xB8000u);
    EXPECT_EQ(cpu.DS.flags & SegmentFlag::kBig, 0u);
    EXPECT_EQ(cpu.DS.limit, 0x12345678u);
    EXPECT_EQ(cpu.DS.descriptor[0], 0xFF);
    EXPECT_EQ(cpu.DS.descriptor[1], 0xFF);
    EXPECT_EQ(cpu.DS.descriptor[6], 0x0F);
    EXPECT_EQ(cpu.DS.descriptor[4], 0x0B);
}

}  // namespace
}  // namespace emu::test
