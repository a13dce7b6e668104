// SPDX-License-Identifier: GPL-2.0-or-later
// Descriptors and protected-mode segment loads: decoding, the table lookup, LLDT, LTR, VERR, VERW,
// LAR and LSL, and the data, stack and code loaders with their faults, the accessed bit and the
// fast-access numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

// The GDT of these tests, by selector.
constexpr uint16_t kFlat = 0x08;         // data, 4 GB, DPL 0
constexpr uint16_t kLdt = 0x10;          // LDT at 9000h, two entries
constexpr uint16_t kTss = 0x18;          // available 386 TSS
constexpr uint16_t kBusyTss = 0x20;      // busy 386 TSS
constexpr uint16_t kConforming = 0x28;   // readable conforming code, DPL 0
constexpr uint16_t kExecuteOnly = 0x30;  // code, not readable, DPL 3
constexpr uint16_t kCallGate = 0x38;     // 386 call gate, DPL 3
constexpr uint16_t kInterruptGate = 0x40;
constexpr uint16_t kReadOnly = 0x48;      // data, read-only
constexpr uint16_t kAbsent = 0x50;        // data, writable, not present
constexpr uint16_t kFresh = 0x58;         // data at 20000h, accessed bit clear
constexpr uint16_t kReadableCode = 0x60;  // readable code, DPL 0, not conforming
constexpr uint16_t kStack32 = 0x68;       // writable data, B set, DPL 0
constexpr uint16_t kUserData = 0x70;      // writable data, DPL 3
constexpr uint32_t kLdtBase = 0x9000;
constexpr uint32_t kTssBase = 0xA000;

class ProtectedSegmentsTest : public AtBench {
protected:
    void SetUp() override {
        AtBench::SetUp();
        SetGdt({
            Segment(0, 0xFFFFF, Access::kData, kGranular | kBig),
            Segment(kLdtBase, 0x17, Access::kLdt),
            Segment(kTssBase, 0x67, Access::kTss32),
            Segment(kTssBase, 0x67, 0x8B),
            Segment(0x50000, 0xFFFF, 0x9F),
            Segment(0x50000, 0xFFFF, 0xF9),
            Gate(kConforming, 0x1234, 0xEC, 2),
            Gate(kConforming, 0x1234, 0x8E),
            Segment(0x60000, 0xFFFF, Access::kReadOnlyData),
            Segment(0x60000, 0xFFFF, 0x13),
            Segment(0x20000, 0xFFFF, 0x92),
            Segment(0x50000, 0xFFFF, 0x9B),
            Segment(0x70000, 0xFFFF, Access::kData, kBig),
            Segment(0x70000, 0xFFFF, 0xF3),
        });
        PokeQword(kLdtBase + 8, Segment(0x80000, 0xFFFF, Access::kData));
        EnterProtected();
    }

    // Decodes a raw descriptor into a fresh cache.
    static SegmentCache Decoded(uint64_t raw) {
        SegmentCache s;
        StoreU64(s.descriptor.data(), raw);
        X86CpuBase::DecodeDescriptor(&s);
        return s;
    }

    bool Zf() const { return (cpu.EFLAGS & Flag::kZF) != 0; }

    // Paging with an identity map, the GDT's page read once into the TLB and then marked not
    // present: descriptors still read from the stale entry, and a write back faults.
    void MakeGdtPageUnwritable() {
        cpu.CR3 = 0x100000;
        PokeDword(0x100000, 0x101000 | 7);
        for (uint32_t page = 0; page < 512; ++page) {
            PokeDword(0x101000 + page * 4, (page << 12) | 7);
        }
        ASSERT_TRUE(cpu.WriteCr0(cpu.CR0 | Cr0::kPG));
        uint64_t raw = 0;
        ASSERT_TRUE(cpu.ReadLinearQword(kGdtBase, &raw, true));
        PokeDword(0x101000 + (kGdtBase >> 12) * 4, 0);
    }
};

TEST_F(ProtectedSegmentsTest, DecodingGivesKindBoundsAndGateFields) {
    const struct {
        const char* name;
        uint64_t raw;
        uint32_t flags;
        uint32_t limit;
        uint32_t lowBound;
        uint32_t highBound;
    } cases[] = {
        {"4 GB data", Segment(0x12345678, 0xFFFFF, 0x93, kGranular | kBig), 0x1C027, 0xFFFFFFFF, 0,
         0xFFFFFFFF},
        {"expand-down 16-bit", Segment(0, 0x0FFF, 0x97), 0x4037, 0x0FFF, 0x1000, 0xFFFF},
        {"expand-down 32-bit", Segment(0, 0x0FFF, 0x97, kBig), 0xC037, 0x0FFF, 0x1000, 0xFFFFFFFF},
        {"expand-down at the top", Segment(0, 0xFFFF, 0x97), 0x4037, 0xFFFF, 0xFFFFFFFF, 0},
        {"expand-down, 4 GB", Segment(0, 0xFFFFF, 0x97, kGranular | kBig), 0x1C037, 0xFFFFFFFF,
         0xFFFFFFFF, 0},
        {"conforming code", Segment(0, 0xFFFF, 0x9E), 0x404C, 0xFFFF, 0, 0xFFFF},
        {"busy 386 TSS", Segment(0, 0x67, 0x8B), 0x2C285, 0x67, 0, 0x67},
        {"LDT", Segment(0, 0x17, 0x82), 0x4185, 0x17, 0, 0x17},
        {"reserved type", Segment(0, 0x17, 0x88), 0x4085, 0x17, 0, 0x17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentCache s = Decoded(c.raw);
        EXPECT_EQ(s.flags, c.flags);
        EXPECT_EQ(s.limit, c.limit);
        EXPECT_EQ(s.lowBound, c.lowBound);
        EXPECT_EQ(s.highBound, c.highBound);
    }
    EXPECT_EQ(Decoded(Segment(0x12345678, 0, 0x93)).base, 0x12345678u);
    EXPECT_EQ(Decoded(Segment(0, 0, 0xF3)).dpl, 3);

    const SegmentCache gate386 = Decoded(Gate(0x0028, 0x12345678, 0xEC, 3));
    EXPECT_EQ(gate386.flags, 0xC885u);
    EXPECT_EQ(gate386.gateParamBytes, 12);
    EXPECT_EQ(gate386.lowBound, 0x12345678u);
    EXPECT_EQ(gate386.gateSelector, 0x0028);
    const SegmentCache gate286 = Decoded(Gate(0x0028, 0x12345678, 0xE4, 3));
    EXPECT_EQ(gate286.flags, 0x4885u);
    EXPECT_EQ(gate286.gateParamBytes, 6);
    EXPECT_EQ(gate286.lowBound, 0x5678u);
    EXPECT_EQ(Decoded(Gate(0x0028, 0x1234, 0x8E)).flags, 0xE085u);
    EXPECT_EQ(Decoded(Gate(0x0028, 0x1234, 0x85)).flags, 0x4485u);
}

// A descriptor ending exactly at the table's limit lies inside it; one byte less and the load
// faults with the selector.
TEST_F(ProtectedSegmentsTest, TheTableLimitCoversTheDescriptorsLastByte) {
    cpu.gdtrLimit = kFlat + 7;
    EXPECT_TRUE(cpu.LoadDataSegment(&cpu.ES, kFlat, true));
    cpu.gdtrLimit = kFlat + 6;
    EXPECT_FALSE(cpu.LoadDataSegment(&cpu.ES, kFlat | 3, true));
    EXPECT_EQ(Pending(), Gp(kFlat));
}

// With paging off the table address goes through the address mask: a GDT placed just above 1 MB
// is read from just above 0 while A20 is masked.
TEST_F(ProtectedSegmentsTest, TheAddressMaskAppliesToTheTableAddress) {
    cpu.SetAddressMask(0xFFEFFFFF);
    cpu.gdtrBase = 0x100000 + kGdtBase;
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, kFlat, true));
    EXPECT_EQ(cpu.ES.limit, 0xFFFFFFFFu);
}

TEST_F(ProtectedSegmentsTest, LldtChecksTheTableBeforeTheNullSelector) {
    EXPECT_FALSE(cpu.LoadLdtr(0x0004));
    EXPECT_EQ(Pending(), Gp(4));
    ASSERT_TRUE(cpu.LoadLdtr(kLdt));
    EXPECT_EQ(cpu.LDTR.base, kLdtBase);
    EXPECT_EQ(cpu.LDTR.limit, 0x17u);
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, 0x000C, true));  // LDT entry 1
    EXPECT_EQ(cpu.ES.base, 0x80000u);
    EXPECT_FALSE(cpu.LoadLdtr(kFlat));
    EXPECT_EQ(Pending(), Gp(kFlat));
    // LLDT 0 empties LDTR, and every LDT selector then lies outside it.
    cpu.ResetPendingExceptions();
    ASSERT_TRUE(cpu.LoadLdtr(0));
    EXPECT_EQ(cpu.LDTR.selector, 0);
    EXPECT_EQ(cpu.LDTR.limit, 0u);
    EXPECT_EQ(cpu.LDTR.flags, 0u);
    EXPECT_FALSE(cpu.LoadDataSegment(&cpu.ES, 0x000C, true));
    EXPECT_EQ(Pending(), Gp(0x000C));
}

TEST_F(ProtectedSegmentsTest, LtrMarksTheTssBusy) {
    EXPECT_FALSE(cpu.LoadTaskRegister(kBusyTss | 3));
    EXPECT_EQ(Pending(), Gp(kBusyTss));
    cpu.ResetPendingExceptions();
    EXPECT_FALSE(cpu.LoadTaskRegister(0));
    EXPECT_EQ(Pending(), Gp(0));
    cpu.ResetPendingExceptions();
    ASSERT_TRUE(cpu.LoadTaskRegister(kTss));
    EXPECT_EQ((GdtEntry(kTss) >> 40) & 0xFF, 0x8Bu);
    EXPECT_EQ(cpu.TR.flags, 0x2C285u);
    EXPECT_EQ(cpu.TR.dpl, 3);
    EXPECT_EQ(cpu.TR.base, kTssBase);
    EXPECT_EQ(cpu.TR.selector, kTss);
    // Through the instruction: LTR AX.
    PokeQword(kGdtBase + kTss, Segment(kTssBase, 0x67, Access::kTss32));
    cpu.EAX = kTss;
    EXPECT_TRUE(RunCode({0x0F, 0x00, 0xD8}));
    EXPECT_FALSE(RunCode({0x0F, 0x00, 0xD8}));  // now busy
    EXPECT_EQ(Pending(), Gp(kTss));
}

TEST_F(ProtectedSegmentsTest, VerifyAnswersInZfOnly) {
    const struct {
        uint16_t selector;
        uint8_t cpl;
        bool readable;
        bool writable;
    } cases[] = {
        {kFlat, 0, true, true},          {kFlat | 3, 0, false, false},  // RPL above DPL
        {kFlat, 3, false, false},                                       // DPL below CPL
        {kReadOnly, 0, true, false},     {kConforming | 3, 3, true, false},
        {kExecuteOnly, 3, false, false}, {kReadableCode, 0, true, false},
        {kTss, 0, false, false},         {kUserData | 3, 3, true, true},
        {0x0003, 0, false, false},       {0x1000, 0, false, false},  // outside the GDT
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "selector " << std::hex << c.selector << " CPL " << int{c.cpl});
        cpu.cpl = c.cpl;
        cpu.EFLAGS = 0x0202 | Flag::kCF | (c.readable ? 0 : Flag::kZF);
        ASSERT_TRUE(cpu.VerifySegment(c.selector, 0));
        EXPECT_EQ(Zf(), c.readable);
        cpu.EFLAGS ^= Flag::kZF;
        ASSERT_TRUE(cpu.VerifySegment(c.selector, 1));
        EXPECT_EQ(Zf(), c.writable);
        EXPECT_EQ(cpu.EFLAGS & ~Flag::kZF, 0x0202 | Flag::kCF);
    }
}

TEST_F(ProtectedSegmentsTest, LarAndLslOfAcceptedVisibleDescriptors) {
    cpu.cpl = 3;
    cpu.EBX = kCallGate | 3;
    cpu.EAX = 0xFFFFFFFF;
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0x02, 0xC3}));  // LAR EAX, BX
    EXPECT_TRUE(Zf());
    EXPECT_EQ(cpu.EAX, 0x0000EC00u);
    cpu.EBX = kInterruptGate;
    cpu.cpl = 0;
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0x02, 0xC3}));
    EXPECT_FALSE(Zf());
    EXPECT_EQ(cpu.EAX, 0x0000EC00u);  // kept
    cpu.EBX = kFlat;
    ASSERT_TRUE(RunCode({0x0F, 0x02, 0xC3}));  // LAR AX, BX: the low word only
    EXPECT_EQ(cpu.EAX, 0x00009300u);
    cpu.EBX = 0x0003;  // a null selector
    ASSERT_TRUE(RunCode({0x0F, 0x02, 0xC3}));
    EXPECT_FALSE(Zf());
    EXPECT_EQ(cpu.EAX, 0x00009300u);

    uint32_t limit = 0;
    ASSERT_TRUE(cpu.LoadSegmentLimit(kFlat, &limit));
    EXPECT_EQ(limit, 0xFFFFFFFFu);
    PokeQword(kGdtBase + kFresh, Segment(0, 0x12345, 0x93));
    ASSERT_TRUE(cpu.LoadSegmentLimit(kFresh, &limit));
    EXPECT_EQ(limit, 0x12345u);
    ASSERT_TRUE(cpu.LoadSegmentLimit(kTss, &limit));
    EXPECT_EQ(limit, 0x67u);
    // A gate has no limit; a conforming segment is visible whatever the RPL.
    limit = 7;
    ASSERT_TRUE(cpu.LoadSegmentLimit(kCallGate, &limit));
    EXPECT_FALSE(Zf());
    EXPECT_EQ(limit, 7u);
    cpu.cpl = 3;
    ASSERT_TRUE(cpu.LoadSegmentLimit(kConforming | 3, &limit));
    EXPECT_TRUE(Zf());
    ASSERT_TRUE(cpu.LoadSegmentLimit(kFlat | 3, &limit));
    EXPECT_FALSE(Zf());
}

TEST_F(ProtectedSegmentsTest, ReadableSelectorPredicate) {
    const struct {
        uint16_t selector;
        uint8_t cpl;
        bool checked;
        bool unchecked;
    } cases[] = {
        {kFlat, 0, true, true},
        {kFlat | 3, 0, false, true},
        {kExecuteOnly | 3, 3, false, false},
        {kTss, 0, false, false},
        {kConforming | 3, 3, true, true},
        {0x0003, 0, true, true},
        {0x1000, 0, false, false},
        {kAbsent, 0, true, true},  // presence is not tested
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << std::hex << c.selector);
        cpu.cpl = c.cpl;
        EXPECT_EQ(cpu.IsReadableSelector(c.selector, true), c.checked);
        EXPECT_EQ(cpu.IsReadableSelector(c.selector, false), c.unchecked);
    }
    cpu.cpl = 0;
    ASSERT_TRUE(cpu.WriteCr0(cpu.CR0 & ~Cr0::kPE));
    EXPECT_TRUE(cpu.IsReadableSelector(kTss, true));
}

TEST_F(ProtectedSegmentsTest, NullDataSelectorGivesAnUnusableRegister) {
    cpu.EAX = 0x0003;
    ASSERT_TRUE(RunCode({0x8E, 0xD8}));  // MOV DS, AX
    EXPECT_EQ(cpu.DS.selector, 0);
    EXPECT_EQ(cpu.DS.flags, 0u);
    EXPECT_EQ(cpu.DS.base, 0x30000u);           // kept
    EXPECT_FALSE(RunCode({0xA0, 0x00, 0x00}));  // MOV AL, [0]
    EXPECT_EQ(Pending(), Gp(0));
}

// ARPL reads its memory operand as a read and writes it only when the RPL changes: in a read-only
// segment an unchanged selector passes, a changed one faults on the write and stays as it was.
TEST_F(ProtectedSegmentsTest, ArplWritesItsMemoryOperandOnlyWhenTheRplChanges) {
    cpu.EAX = kReadOnly;
    ASSERT_TRUE(RunCode({0x8E, 0xD8}));  // MOV DS, AX
    const std::vector<uint8_t> arpl = {0x63, 0x0E, 0x10, 0x00};  // ARPL [0010h], CX
    const uint32_t at = cpu.DS.base + 0x10;
    PokeWord(at, 0x0013);
    cpu.ECX = 0x0001;
    cpu.EFLAGS |= Flag::kZF;
    ASSERT_TRUE(RunCode(arpl));
    EXPECT_EQ(cpu.EFLAGS & Flag::kZF, 0u);
    EXPECT_EQ(PeekWord(at), 0x0013);
    PokeWord(at, 0x0010);
    cpu.ECX = 0x0002;
    EXPECT_FALSE(RunCode(arpl));
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_EQ(PeekWord(at), 0x0010);
    cpu.EAX = kFlat;
    ASSERT_TRUE(RunCode({0x8E, 0xD8}));
    PokeWord(0x10, 0x0010);
    ASSERT_TRUE(RunCode(arpl));
    EXPECT_NE(cpu.EFLAGS & Flag::kZF, 0u);
    EXPECT_EQ(PeekWord(0x10), 0x0012);
}

TEST_F(ProtectedSegmentsTest, StackLoadsAcceptOnlyAPresentWritableSegmentAtCpl) {
    const struct {
        uint16_t selector;
        Fault fault;
    } cases[] = {
        {0x0000, Gp(0)},
        {kReadOnly, Gp(kReadOnly)},
        {kConforming, Gp(kConforming)},
        {kAbsent, {Vector::kSS, kAbsent}},
        {kFlat | 3, Gp(kFlat)},  // RPL differs from DPL
        {0x2000, Gp(0x2000)},    // outside the GDT
    };
    const SegmentCache before = cpu.SS;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << std::hex << c.selector);
        cpu.EAX = c.selector;
        EXPECT_FALSE(RunCode({0x8E, 0xD0}));  // MOV SS, AX
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(cpu.SS.selector, before.selector);
        EXPECT_EQ(cpu.SS.base, before.base);
    }
    cpu.EAX = kStack32;
    ASSERT_TRUE(RunCode({0x8E, 0xD0}));
    EXPECT_EQ(cpu.stackSize32, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.interruptShadow, 1);
    cpu.cpl = 3;
    EXPECT_FALSE(cpu.LoadStackSegment(&cpu.SS, kFlat, true));  // DPL differs from CPL
    EXPECT_EQ(Pending(), Gp(kFlat));
    cpu.ResetPendingExceptions();
    EXPECT_TRUE(cpu.LoadStackSegment(&cpu.SS, kUserData | 3, true));
}

TEST_F(ProtectedSegmentsTest, DataLoadsCheckKindPrivilegeAndPresence) {
    const struct {
        uint16_t selector;
        uint8_t cpl;
        Fault fault;
    } cases[] = {
        {kConforming | 3, 3, {}},  // readable conforming code below CPL
        {kReadableCode, 3, Gp(kReadableCode)},
        {kExecuteOnly | 3, 3, Gp(kExecuteOnly)},
        {kTss, 0, Gp(kTss)},
        {kFlat | 3, 0, Gp(kFlat)},
        {kAbsent, 0, {Vector::kNP, kAbsent}},
        {kUserData | 3, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << std::hex << c.selector);
        cpu.ResetPendingExceptions();
        cpu.cpl = c.cpl;
        const uint32_t base = cpu.ES.base;
        EXPECT_EQ(cpu.LoadDataSegment(&cpu.ES, c.selector, true), c.fault == Fault{});
        EXPECT_EQ(Pending(), c.fault);
        if (c.fault != Fault{}) {
            EXPECT_EQ(cpu.ES.base, base);
        }
    }
    // The task switch loads without the privilege checks.
    cpu.ResetPendingExceptions();
    cpu.cpl = 3;
    EXPECT_TRUE(cpu.LoadDataSegment(&cpu.ES, kFlat, false));
}

TEST_F(ProtectedSegmentsTest, TheAccessedBitIsSetInTheTableBeforeTheRegisterChanges) {
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, kFresh, true));
    EXPECT_EQ((GdtEntry(kFresh) >> 40) & 0xFF, 0x93u);
    EXPECT_EQ(cpu.ES.descriptor[5], 0x93);
    EXPECT_EQ(cpu.ES.flags & SegmentFlag::kAccessed, SegmentFlag::kAccessed);
    // Once the GDT's page is gone for writes, a descriptor whose accessed bit is set still loads
    // (nothing is written back); one whose bit is clear faults on the write back and leaves the
    // register as it was.
    PokeQword(kGdtBase + kFresh, Segment(0x20000, 0xFFFF, 0x92));
    MakeGdtPageUnwritable();
    EXPECT_TRUE(cpu.LoadDataSegment(&cpu.ES, kFlat, true));
    const SegmentCache before = cpu.ES;
    EXPECT_FALSE(cpu.LoadDataSegment(&cpu.ES, kFresh, true));
    EXPECT_EQ(Pending().vector, Vector::kPF);
    EXPECT_EQ(cpu.ES.selector, before.selector);
    EXPECT_EQ(cpu.ES.base, before.base);
    EXPECT_EQ(cpu.ES.flags, before.flags);
}

TEST_F(ProtectedSegmentsTest, LtrWhoseBusyBitCannotBeWrittenLeavesTr) {
    MakeGdtPageUnwritable();
    const SegmentCache before = cpu.TR;
    EXPECT_FALSE(cpu.LoadTaskRegister(kTss));
    EXPECT_EQ(Pending().vector, Vector::kPF);
    EXPECT_EQ(cpu.TR.selector, before.selector);
    EXPECT_EQ(cpu.TR.flags, before.flags);
    EXPECT_EQ(cpu.TR.descriptor, before.descriptor);
}

TEST_F(ProtectedSegmentsTest, StackSegmentNumberFollowsItsBase) {
    ASSERT_TRUE(cpu.LoadStackSegment(&cpu.SS, kFresh, true));
    EXPECT_EQ(cpu.SS.base, 0x20000u);
    EXPECT_EQ(cpu.SS.segmentNumber, SegmentNumber::kSs);
    PokeQword(kGdtBase + kFresh, Segment(0x20010, 0xFFFF, 0x93));
    ASSERT_TRUE(cpu.LoadStackSegment(&cpu.SS, kFresh, true));
    EXPECT_EQ(cpu.SS.segmentNumber, SegmentNumber::kNone);
}

TEST_F(ProtectedSegmentsTest, CodeLoadsAcceptAnyPrivilegeAndFaultOnTheRest) {
    cpu.cpl = 3;
    ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, kReadableCode));
    EXPECT_EQ(cpu.CS.base, 0x50000u);
    EXPECT_EQ(cpu.CS.selector, kReadableCode);
    EXPECT_TRUE(cpu.decodeDirty);
    EXPECT_FALSE(cpu.LoadSegment(&cpu.CS, kFlat));
    EXPECT_EQ(Pending(), Gp(kFlat));
    cpu.ResetPendingExceptions();
    EXPECT_FALSE(cpu.LoadSegment(&cpu.CS, 0));
    EXPECT_EQ(Pending(), Gp(0));
    cpu.ResetPendingExceptions();
    PokeQword(kGdtBase + kFresh, Segment(0, 0xFFFF, 0x1B));
    EXPECT_FALSE(cpu.LoadSegment(&cpu.CS, kFresh));
    EXPECT_EQ(Pending(), (Fault{Vector::kNP, kFresh}));
}

}  // namespace
}  // namespace emu::test
