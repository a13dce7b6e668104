// SPDX-License-Identifier: GPL-2.0-or-later
// The MOVS element steps and runs on the memory path's own fixture: the order of checks and
// translations (nothing read before both segments passed, nothing written before the
// destination translated), the 8086 offset wrap, page-crossing elements through the memory map,
// runs into device pages and an abort inside a run; the REP loops' charge before their first
// element, the refund after a device abort, and descending runs into device and ROM pages.
#include <gtest/gtest.h>

#include <cstring>

#include "emu/cpu/memory_test_support.h"

namespace emu::test {
namespace {

using StringSteps = ProcessorMemoryTest;

constexpr uint32_t kSource = 0x20000;
constexpr uint32_t kDestination = 0x30000;

TEST_F(StringSteps, UnwritableDestinationFaultsBeforeTheSourceIsRead) {
    RecordingDevice device;
    InstallDevice(device, kSource);
    SetSegment(cpu.DS, kSource, 0xFFFF, cpu.DS.flags);
    SetSegment(cpu.ES, kDestination, 0xFFFF, cpu.ES.flags & ~SegmentFlag::kWritable);
    EXPECT_FALSE(cpu.MovsByte(&cpu.DS, 0x10, &cpu.ES, 0x10));
    EXPECT_EQ(Pending().first, Vector::kGP);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(StringSteps, WordAtTheSegmentEnd) {
    // The 8086 class wraps the second byte to offset 0 of the segment.
    SetSegment(cpu.DS, kSource, 0xFFFF, cpu.DS.flags);
    SetSegment(cpu.ES, kDestination, 0xFFFF, cpu.ES.flags);
    PokeByte(kSource + 0xFFFF, 0x34);
    PokeByte(kSource, 0x12);
    EXPECT_TRUE(cpu.MovsWord(&cpu.DS, 0xFFFF, &cpu.ES, 0x40));
    EXPECT_EQ(PeekWord(kDestination + 0x40), 0x1234);
    // Later classes fault: #GP, or #SS when the source is the stack segment.
    UseModel(0x3000);
    for (SegmentCache* s : {&cpu.DS, &cpu.SS}) {
        SetSegment(*s, kSource, 0xFFFF, cpu.DS.flags);
        cpu.ClearPendingExceptions();
        EXPECT_FALSE(cpu.MovsWord(s, 0xFFFF, &cpu.ES, 0x40));
        EXPECT_EQ(Pending().first, s == &cpu.SS ? Vector::kSS : Vector::kGP);
    }
}

TEST_F(StringSteps, WordCrossingAPageGoesByteByByteThroughTheMap) {
    RecordingDevice device;
    InstallDevice(device, kSource + 0x400);
    device.bytes[0] = 0x99;
    SetSegment(cpu.DS, kSource, 0xFFFF, cpu.DS.flags);
    SetSegment(cpu.ES, kDestination, 0xFFFF, cpu.ES.flags);
    PokeByte(kSource + 0x3FF, 0x11);
    EXPECT_TRUE(cpu.MovsWord(&cpu.DS, 0x3FF, &cpu.ES, 0));
    EXPECT_EQ(PeekWord(kDestination), 0x9911);
    EXPECT_EQ(device.Sizes(), std::vector<uint32_t>({1}));
}

TEST_F(StringSteps, RunsIntoADevicePageWriteEveryElementThroughItsHandler) {
    RecordingDevice device;
    InstallDevice(device, kDestination);
    SetSegment(cpu.DS, kSource, 0xFFFF, cpu.DS.flags);
    SetSegment(cpu.ES, kDestination, 0xFFFF, cpu.ES.flags);
    for (uint32_t i = 0; i < 16; ++i) {
        PokeByte(kSource + i, static_cast<uint8_t>(0xA0 + i));
    }
    EXPECT_EQ(cpu.MovsWordBlock(&cpu.DS, &cpu.ES, 0, 0, 0xFFFF, 5), 5u);
    EXPECT_EQ(device.Sizes(), std::vector<uint32_t>(5, 2));
    EXPECT_EQ(device.bytes[9], 0xA9);
    // A device that abandons the instruction ends the run after that access.
    device.calls.clear();
    device.abortOnAccess = true;
    BeginInstruction(0);
    EXPECT_EQ(cpu.MovsByteBlock(&cpu.DS, &cpu.ES, 0, 0, 0xFFFF, 8), 0u);
    EXPECT_TRUE(cpu.instructionFault);
    EXPECT_EQ(device.calls.size(), 1u);
}

TEST_F(StringSteps, RunRoutesFollowTheFirstElement) {
    // A run into a write-disabled page leaves it unchanged; one from a device page reads every
    // element from it.
    RecordingDevice device;
    InstallDevice(device, kSource);
    std::memset(device.bytes, 0x77, sizeof(device.bytes));
    ASSERT_TRUE(map.SetPageAccess(1, kDestination >> 10, 1));
    SetSegment(cpu.DS, kSource, 0xFFFF, cpu.DS.flags);
    SetSegment(cpu.ES, kDestination, 0xFFFF, cpu.ES.flags);
    EXPECT_EQ(cpu.MovsByteBlock(&cpu.DS, &cpu.ES, 0x3F0, 0x3F0, 0xFFFF, 100), 16u);
    EXPECT_EQ(device.Sizes(), std::vector<uint32_t>(16, 1));
    for (uint32_t i = 0x3F0; i < 0x400; ++i) {
        EXPECT_EQ(PeekByte(kDestination + i), 0) << i;
    }
}

TEST_F(StringSteps, StoreAndQwordBlocks) {
    SetSegment(cpu.ES, kDestination, 0xFFFF, cpu.ES.flags);
    EXPECT_EQ(cpu.StosByteBlock(&cpu.ES, 0, 0xFFFF, 0xAA, 0), 0);
    EXPECT_EQ(cpu.StosWordBlock(&cpu.ES, 0, 0xFFFF, 0xAAAA, -3), -3);
    EXPECT_EQ(PeekByte(kDestination), 0);
    EXPECT_EQ(cpu.StosQwordBlock(&cpu.ES, 0x10, 0xFFFF, 0x44332211, 0x88776655, 2), 2);
    EXPECT_EQ(PeekDword(kDestination + 0x1C), 0x88776655u);
    EXPECT_EQ(cpu.StosDwordBlock(&cpu.ES, 0x3FE, 0xFFFF, 0xDDCCBBAA, 1), 1);
    EXPECT_EQ(PeekDword(kDestination + 0x3FE), 0xDDCCBBAAu);
    SetSegment(cpu.DS, kSource, 0xFFFF, cpu.DS.flags);
    PokeDword(kSource + 8, 0x01020304);
    EXPECT_EQ(cpu.MovsQwordBlock(&cpu.DS, &cpu.ES, 0, 0x100, 0xFFFF, 2), 2);
    EXPECT_EQ(PeekDword(kDestination + 0x108), 0x01020304u);
    // A fault ends a block with the elements stored before it.
    SetSegment(cpu.ES, kDestination, 0x0013, cpu.ES.flags);
    EXPECT_EQ(cpu.StosWordBlock(&cpu.ES, 0x10, 0xFFFF, 0x5555, 5), 2);
    EXPECT_EQ(Pending().first, Vector::kGP);
}

TEST_F(StringSteps, WordStoreBlockChecksAlignment) {
    UseModel(0x4000);
    SetSegment(cpu.ES, kDestination, 0xFFFF, cpu.ES.flags);
    cpu.alignmentCheckActive = true;
    EXPECT_EQ(cpu.StosWordBlock(&cpu.ES, 0x11, 0xFFFF, 0x5555, 4), 0);
    EXPECT_EQ(Pending().first, Vector::kAC);
    cpu.ClearPendingExceptions();
    // MOVS never checks alignment.
    EXPECT_TRUE(cpu.MovsWord(&cpu.ES, 0x21, &cpu.ES, 0x31));
    // The REP loops alike: REP STOSW faults at its first element with nothing charged.
    cpu.dataSegmentInEffect = &cpu.ES;
    BeginInstruction(0);
    cpu.sliceRemaining = 1000;
    cpu.ECX = 4;
    cpu.EDI = 0x11;
    EXPECT_FALSE(cpu.RepStosWord16());
    EXPECT_EQ(Pending().first, Vector::kAC);
    EXPECT_EQ(cpu.CX(), 4);
    EXPECT_EQ(cpu.DI(), 0x11);
    EXPECT_EQ(cpu.sliceRemaining, 1000);
    cpu.ClearPendingExceptions();
    BeginInstruction(0);
    cpu.ESI = 0x21;
    EXPECT_TRUE(cpu.RepMovsWord16());
    EXPECT_EQ(cpu.CX(), 0);
}

TEST_F(StringSteps, RepLoopsOverADevicePageReachItForEveryElement) {
    RecordingDevice device;
    InstallDevice(device, kSource);
    for (uint32_t i = 0; i < 8; ++i) {
        device.bytes[i] = static_cast<uint8_t>(0x10 + i);
    }
    SetSegment(cpu.DS, kSource, 0xFFFF, cpu.DS.flags);
    SetSegment(cpu.ES, kSource, 0xFFFF, cpu.ES.flags);
    cpu.dataSegmentInEffect = &cpu.DS;
    cpu.sliceRemaining = 1000;
    cpu.ECX = 4;
    cpu.ESI = 0;
    EXPECT_TRUE(cpu.RepLodsByte16());
    EXPECT_EQ(cpu.AL(), 0x13);
    EXPECT_EQ(cpu.SI(), 4);
    EXPECT_EQ(device.Sizes(), std::vector<uint32_t>(4, 1));
    device.calls.clear();
    cpu.ECX = 3;
    cpu.EDI = 0x20;
    cpu.EAX = 0xBEEF;
    EXPECT_TRUE(cpu.RepStosWord16());
    EXPECT_EQ(device.Sizes(), std::vector<uint32_t>(3, 2));
    EXPECT_EQ(device.bytes[0x24], 0xEF);
    EXPECT_EQ(cpu.DI(), 0x26);
}

// A device page that notes the cycle budget left at each access.
struct BudgetWitness {
    static bool Read(void* context, uint32_t, uint32_t size, void* value, uint8_t) {
        auto* self = static_cast<BudgetWitness*>(context);
        self->seen.push_back(self->cpu->sliceRemaining);
        std::memset(value, 0x11, size);
        return true;
    }
    static bool Write(void* context, uint32_t, uint32_t, const void*) {
        auto* self = static_cast<BudgetWitness*>(context);
        self->seen.push_back(self->cpu->sliceRemaining);
        return true;
    }
    X86CpuBase* cpu = nullptr;
    std::vector<int32_t> seen;
};

TEST_F(StringSteps, RepBatchIsChargedBeforeItsFirstElement) {
    BudgetWitness witness;
    witness.cpu = &cpu;
    map.SetReadHandler(kSource >> 10, 1, &witness, &BudgetWitness::Read, false);
    map.SetWriteHandler(kSource >> 10, 1, &witness, &BudgetWitness::Write, false);
    SetSegment(cpu.DS, kSource, 0xFFFF, cpu.DS.flags);
    SetSegment(cpu.ES, kSource, 0xFFFF, cpu.ES.flags);
    cpu.dataSegmentInEffect = &cpu.DS;
    struct Case {
        const char* name;
        bool (X86CpuBase::*loop)();
        uint32_t costRow;
    };
    const Case cases[] = {{"REP LODSB", &X86CpuBase::RepLodsByte16, 0xAC},
                          {"REP STOSW", &X86CpuBase::RepStosWord16, 0xAB},
                          {"REP MOVSB", &X86CpuBase::RepMovsByte16, 0xA4}};
    for (const Case& c : cases) {
        witness.seen.clear();
        cpu.sliceRemaining = 1000;
        cpu.ECX = 4;
        cpu.ESI = 0;
        cpu.EDI = 0x10;
        EXPECT_TRUE((cpu.*c.loop)()) << c.name;
        const int32_t charged = 1000 - 4 * cpu.cycleTable[c.costRow * 2];
        ASSERT_FALSE(witness.seen.empty()) << c.name;
        EXPECT_EQ(witness.seen.front(), charged) << c.name;
        EXPECT_EQ(cpu.sliceRemaining, charged) << c.name;
    }
}

TEST_F(StringSteps, DeviceAbortInsideARepBatchRefundsTheElementsNotDone) {
    // REP STOSW from the end of a RAM page into a device page that abandons the instruction at
    // its first access: the eight RAM elements stay done and paid, the rest goes back.
    RecordingDevice device;
    InstallDevice(device, kDestination + 0x400);
    device.abortOnAccess = true;
    SetSegment(cpu.ES, kDestination, 0xFFFF, cpu.ES.flags);
    BeginInstruction(0);
    cpu.sliceRemaining = 1000;
    cpu.ECX = 0x300;
    cpu.EDI = 0x3F0;
    cpu.EAX = 0x1234;
    const int32_t cost = cpu.cycleTable[0xAB * 2];
    EXPECT_FALSE(cpu.RepStosWord16());
    EXPECT_TRUE(cpu.instructionFault);
    EXPECT_EQ(cpu.DI(), 0x400);
    EXPECT_EQ(cpu.CX(), 0x300 - 8);
    EXPECT_EQ(cpu.sliceRemaining, 1000 - 8 * cost);
    EXPECT_EQ(PeekWord(kDestination + 0x3FE), 0x1234);
    EXPECT_EQ(device.calls.size(), 1u);
}

TEST_F(StringSteps, DescendingRepRunsIntoDeviceAndRomPagesGoElementByElement) {
    RecordingDevice device;
    InstallDevice(device, kDestination);
    ASSERT_TRUE(map.SetPageAccess(1, (kDestination + 0x400) >> 10, 1));
    SetSegment(cpu.DS, kSource, 0xFFFF, cpu.DS.flags);
    SetSegment(cpu.ES, kDestination, 0xFFFF, cpu.ES.flags);
    cpu.dataSegmentInEffect = &cpu.DS;
    for (uint32_t i = 0; i < 0x800; ++i) {
        PokeByte(kSource + i, static_cast<uint8_t>(0xA0 + i));
    }
    cpu.EFLAGS |= Flag::kDF;
    cpu.sliceRemaining = 100000;
    // Into the device page: one word write per element, in descending order.
    cpu.ECX = 6;
    cpu.ESI = 0x10;
    cpu.EDI = 0x10;
    EXPECT_TRUE(cpu.RepMovsWord16());
    EXPECT_EQ(device.Sizes(), std::vector<uint32_t>(6, 2));
    EXPECT_EQ(device.calls.front().address, kDestination + 0x10);
    EXPECT_EQ(device.bytes[0x06], 0xA6);
    EXPECT_EQ(cpu.DI(), 0x10 - 12);
    // Into the write-disabled page: MOVS and STOS leave it unchanged.
    cpu.ECX = 0x100;
    cpu.ESI = 0x7FE;
    cpu.EDI = 0x7FE;
    EXPECT_TRUE(cpu.RepMovsWord16());
    cpu.ECX = 0x100;
    cpu.EDI = 0x7FE;
    cpu.EAX = 0x5A5A;
    EXPECT_TRUE(cpu.RepStosWord16());
    EXPECT_EQ(cpu.DI(), 0x5FE);
    for (uint32_t i = 0x600; i < 0x800; ++i) {
        ASSERT_EQ(PeekByte(kDestination + i), 0) << i;
    }
}

class StringStepsPaging : public ProcessorMemoryTest {
protected:
    void SetUp() override {
        ProcessorMemoryTest::SetUp();
        EnterFlatProtected(0);
        EnablePaging();
        InstallDevice(device, kSource);
        BeginInstruction(0);
    }
    RecordingDevice device;
};

TEST_F(StringStepsPaging, NotPresentDestinationFaultsBeforeTheSourceIsRead) {
    Pte(kDestination) &= ~1u;
    EXPECT_FALSE(cpu.MovsDword(&cpu.DS, kSource, &cpu.ES, kDestination + 0x10));
    EXPECT_EQ(Pending().first, Vector::kPF);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(StringStepsPaging, DestinationCrossingIntoANotPresentPageWritesNothing) {
    Pte(kDestination + 0x1000) &= ~1u;
    PokeDword(kDestination + 0xFFC, 0x55555555);
    EXPECT_FALSE(cpu.MovsDword(&cpu.DS, kSource, &cpu.ES, kDestination + 0xFFE));
    EXPECT_EQ(Pending().first, Vector::kPF);
    EXPECT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(PeekDword(kDestination + 0xFFC), 0x55555555u);
}

}  // namespace
}  // namespace emu::test
