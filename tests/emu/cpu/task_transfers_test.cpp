// SPDX-License-Identifier: GPL-2.0-or-later
// The ways into a task switch as the instructions and the interrupt delivery take them: far JMP
// and CALL to a TSS or through a task gate and IRET of the nested task, the refusals of each path
// with their error codes, the error code pushed by a task gate in the IDT, and the faults met
// after the switch, which belong to the new task.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "protected_transfer_bench.h"

namespace emu::test {
namespace {

using Fault = AtRig::Fault;

constexpr uint16_t kNewTss = 0x68;    // available 386 TSS
constexpr uint16_t kNewTss16 = 0x70;  // available 286 TSS
constexpr uint16_t kLdtSel = 0x78;    // LDT
constexpr uint16_t kGate = 0x80;      // task gate, DPL 3, to kNewTss
constexpr uint16_t kGate16 = 0x88;    // task gate, DPL 3, to kNewTss16
constexpr uint16_t kLdtGate = 0x90;   // task gate, DPL 3, to kLdtTss
constexpr uint16_t kLdtTss = 0x6F;    // available 386 TSS in the LDT, at kNewTss's index, RPL 3
constexpr uint8_t kTaskGateDpl3 = 0xE5;
constexpr uint8_t kTss32Dpl3 = 0xE9;
constexpr uint8_t kTss16Dpl3 = 0xE1;

class TaskTransfersTest : public ProtectedTransferBench {
protected:
    static constexpr uint32_t kNewTssBase = 0x41000;
    static constexpr uint32_t kNewTss16Base = 0x42000;
    static constexpr uint32_t kLdtBase = 0x43000;
    static constexpr uint32_t kLdtTssBase = 0x44000;
    // Where the new tasks start, on the ring-0 code and stack of the bench.
    static constexpr uint32_t kTaskEip = 0x700;
    static constexpr uint32_t kTaskEsp = 0x900;
    // A far JMP or CALL is 5 bytes in the bench's 16-bit code.
    static constexpr uint32_t kAfterTransfer = kCodeOffset + 5;

    void SetUp() override {
        ProtectedTransferBench::SetUp();
        Prepare();
    }

    // At CPL 0 in the task of the bench's TSS, the new tasks' TSSs available.
    void Prepare() {
        cpu.SetCpl(0);
        cpu.EFLAGS = 0x0202;
        PokeQword(kGdtBase + Sel::kTss, Segment(kTssBase, 0x67, Access::kTss32));
        ASSERT_TRUE(cpu.LoadTaskRegister(Sel::kTss));
        PokeQword(kGdtBase + kNewTss, Segment(kNewTssBase, 0x67, kTss32Dpl3));
        PokeQword(kGdtBase + kNewTss16, Segment(kNewTss16Base, 0x2B, kTss16Dpl3));
        PokeQword(kGdtBase + kLdtSel, Segment(kLdtBase, 0x7F, Access::kLdt));
        PokeQword(kGdtBase + kGate, Gate(kNewTss, 0, kTaskGateDpl3));
        PokeQword(kGdtBase + kGate16, Gate(kNewTss16, 0, kTaskGateDpl3));
        PokeQword(kGdtBase + kLdtGate, Gate(kLdtTss, 0, kTaskGateDpl3));
        cpu.SetGdtr(kGdtBase, kLdtGate + 7);
        PokeQword(kLdtBase + (kLdtTss & ~7u), Segment(kLdtTssBase, 0x67, kTss32Dpl3));
        ASSERT_TRUE(cpu.LoadLdtr(kLdtSel));
        StoreImage32(kNewTssBase, kTaskEip, Sel::kCode0);
        StoreImage32(kLdtTssBase, kTaskEip, Sel::kCode0);
        Tss16 image{};
        image.ip = kTaskEip;
        image.flags = 0x0002;
        image.sp = kTaskEsp;
        image.cs = Sel::kCode0;
        image.ss = image.ds = image.es = Sel::kData0;
        std::memcpy(map.RamBase() + kNewTss16Base, &image, sizeof(image));
        // The back links of the new TSSs before any switch, and the new stack above its top.
        PokeDword(kNewTssBase, 0xBEEF);
        PokeWord(kNewTss16Base, 0xBEEF);
        PokeDword(kStack0Base + kTaskEsp - 4, 0xCCCCCCCC);
        Place(0, Sel::kCode0, Sel::kData0, 0x800);
    }

    // A 386 task on the bench's ring-0 stack.
    void StoreImage32(uint32_t base, uint32_t eip, uint16_t code) {
        Tss32 image{};
        image.eip = eip;
        image.eflags = 0x0002;
        image.esp = kTaskEsp;
        image.cs = code;
        image.ss = image.ds = image.es = Sel::kData0;
        std::memcpy(map.RamBase() + base, &image, sizeof(image));
    }

    bool Busy(uint16_t selector) const { return (GdtEntry(selector) >> 41 & 1) != 0; }

    // DeliverInterrupt as the execute loop calls it between the instructions of the old task.
    bool Deliver(uint8_t vector, InterruptKind kind, int32_t code = -1) {
        cpu.ResetPendingExceptions();
        cpu.executing = true;
        cpu.instructionStart = cpu.EIP;
        uint64_t cycles = 0;
        const bool done = cpu.DeliverInterrupt(vector, &cycles, kind, code, false);
        cpu.executing = false;
        return done;
    }

    static std::vector<uint8_t> Far(uint8_t opcode, uint16_t selector) {
        return {opcode, 0, 0, static_cast<uint8_t>(selector), static_cast<uint8_t>(selector >> 8)};
    }
};

constexpr uint8_t kJmp = 0xEA;
constexpr uint8_t kCall = 0x9A;

// JMP leaves the old task; CALL nests the new one under it (back link, NT), and the new task's
// IRET returns to the instruction after the CALL.
TEST_F(TaskTransfersTest, JumpAndCallSwitchTasksAndIretReturnsFromTheNestedOne) {
    const struct {
        const char* name;
        uint8_t opcode;
        uint16_t selector;
        uint16_t tss;
        uint32_t tssBase;
    } cases[] = {
        {"JMP to the TSS", kJmp, kNewTss | 3, kNewTss, kNewTssBase},
        {"CALL to the TSS", kCall, kNewTss, kNewTss, kNewTssBase},
        {"JMP through a task gate", kJmp, kGate | 3, kNewTss, kNewTssBase},
        {"CALL through a task gate to a 286 TSS", kCall, kGate16, kNewTss16, kNewTss16Base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        const bool call = c.opcode == kCall;
        ASSERT_TRUE(RunCode(Far(c.opcode, c.selector)));
        EXPECT_EQ(Pending(), Fault{});
        EXPECT_EQ(cpu.TR.selector & 0xFFFC, c.tss);
        EXPECT_EQ(cpu.EIP, kTaskEip);
        // A 286 TSS fills the upper halves of the general registers with ones.
        EXPECT_EQ(cpu.ESP, c.tss == kNewTss16 ? 0xFFFF0000u | kTaskEsp : kTaskEsp);
        EXPECT_TRUE(Busy(c.tss));
        EXPECT_EQ(Busy(Sel::kTss), call);
        EXPECT_EQ(PeekWord(c.tssBase), call ? Sel::kTss : 0xBEEF);
        EXPECT_EQ((cpu.EFLAGS & Flag::kNT) != 0, call);
        // The old task resumes after the transfer.
        EXPECT_EQ(PeekDword(kTssBase + 0x20), kAfterTransfer);
        if (call) {
            PokeByte(kCodeBase + kTaskEip, 0xCF);
            ASSERT_TRUE(RunCode());
            EXPECT_EQ(Pending(), Fault{});
            EXPECT_EQ(cpu.TR.selector, Sel::kTss);
            EXPECT_EQ(cpu.EIP, kAfterTransfer);
            EXPECT_EQ(cpu.ESP, 0x800u);
            EXPECT_FALSE(Busy(c.tss));
            EXPECT_TRUE(Busy(Sel::kTss));
        }
    }
}

// Refused transfers leave the task, its registers and every busy bit as they were. A TSS named
// from the LDT is refused: its busy bit would land in the GDT entry of the same index.
TEST_F(TaskTransfersTest, RefusedTransfersKeepTheCurrentTask) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t backLink;  // IRET with NT set when not 0
        Fault fault;
    } cases[] = {
        {"JMP to a TSS in the LDT", Far(kJmp, kLdtTss), 0, Fault{13, kLdtTss & 0xFFFC}},
        {"CALL to a TSS in the LDT", Far(kCall, kLdtTss), 0, Fault{13, kLdtTss & 0xFFFC}},
        {"CALL through a task gate to a TSS in the LDT", Far(kCall, kLdtGate), 0,
         Fault{13, kLdtTss & 0xFFFC}},
        {"IRET to a back link naming an available TSS", {0xCF}, kNewTss | 3, Fault{10, kNewTss}},
        {"IRET to a back link in the LDT", {0xCF}, kLdtTss, Fault{10, kLdtTss & 0xFFFC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        if (c.backLink != 0) {
            PokeWord(kTssBase, c.backLink);
            cpu.EFLAGS |= Flag::kNT;
        }
        const uint64_t ldtTss = PeekQword(kLdtBase + (kLdtTss & ~7u));
        EXPECT_FALSE(RunCode(c.code));
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(cpu.TR.selector, Sel::kTss);
        EXPECT_EQ(cpu.EIP, kCodeOffset);
        EXPECT_EQ(cpu.ESP, 0x800u);
        EXPECT_EQ(cpu.CS.selector, Sel::kCode0);
        EXPECT_TRUE(Busy(Sel::kTss));
        EXPECT_FALSE(Busy(kNewTss));
        EXPECT_EQ(PeekQword(kLdtBase + (kLdtTss & ~7u)), ldtTss);
    }
}

// An exception with an error code through a task gate: the code goes onto the new task's stack,
// a dword for a 386 TSS and a word for a 286 TSS.
TEST_F(TaskTransfersTest, ATaskGateInTheIdtPushesTheErrorCodeAsWideAsTheNewTss) {
    const struct {
        const char* name;
        uint16_t tss;
        uint32_t pushed;
    } cases[] = {
        {"386 TSS", kNewTss, 4},
        {"286 TSS", kNewTss16, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        SetIdtGate(0x0D, Gate(c.tss | 3, 0, 0x85));
        ASSERT_TRUE(Deliver(0x0D, InterruptKind::kException, 0x1234ABCD));
        EXPECT_EQ(Pending(), Fault{});
        EXPECT_EQ(cpu.TR.selector, c.tss | 3);
        EXPECT_EQ(cpu.EIP, kTaskEip);
        EXPECT_EQ(cpu.SP(), kTaskEsp - c.pushed);
        EXPECT_NE(cpu.EFLAGS & Flag::kNT, 0u);
        const uint32_t top = kStack0Base + kTaskEsp - 4;
        EXPECT_EQ(PeekDword(top), c.pushed == 4 ? 0x1234ABCDu : 0xABCDCCCCu);
    }
}

// The checks of a task gate in the IDT: error codes carry EXT for hardware interrupts and
// exceptions and name the TSS without its RPL.
TEST_F(TaskTransfersTest, ATaskGateInTheIdtRefusesWhatItCannotSwitchTo) {
    const struct {
        const char* name;
        uint16_t tss;
        InterruptKind kind;
        Fault fault;
    } cases[] = {
        {"the busy TSS of the running task", Sel::kTss | 3, InterruptKind::kHardware,
         Fault{13, Sel::kTss + 1}},
        {"a TSS in the LDT", kLdtTss, InterruptKind::kException, Fault{13, (kLdtTss & 0xFFFC) + 1}},
        {"a TSS in the LDT, from INT n", kLdtTss, InterruptKind::kSoftware,
         Fault{13, kLdtTss & 0xFFFC}},
        {"a null TSS selector", 0x0003, InterruptKind::kHardware, Fault{13, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        SetIdtGate(0x40, Gate(c.tss, 0, kTaskGateDpl3));
        EXPECT_FALSE(Deliver(0x40, c.kind));
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(cpu.TR.selector, Sel::kTss);
        EXPECT_EQ(cpu.EIP, kCodeOffset);
        EXPECT_EQ(cpu.ESP, 0x800u);
        EXPECT_FALSE(Busy(kNewTss));
    }
}

// Once the new task runs, what goes wrong is reported in it: the EIP beyond its CS limit raises
// #GP at the new task's EIP, and a CS that did not load gives only the switch's #TS(new TSS).
TEST_F(TaskTransfersTest, FaultsAfterTheSwitchBelongToTheNewTask) {
    const struct {
        const char* name;
        bool jump;  // else a hardware interrupt through a task gate
        uint32_t eip;
        uint16_t code;
        Fault fault;
    } cases[] = {
        {"JMP, EIP beyond the new CS limit", true, 0x10000, Sel::kCode0, Fault{13, 0}},
        {"interrupt, EIP beyond the new CS limit", false, 0x10000, Sel::kCode0, Fault{13, 1}},
        {"JMP, CS not loaded", true, kTaskEip, Sel::kData0, Fault{10, kNewTss}},
        {"interrupt, CS not loaded", false, kTaskEip, Sel::kData0, Fault{10, kNewTss}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        StoreImage32(kNewTssBase, c.eip, c.code);
        SetIdtGate(0x40, Gate(kNewTss, 0, kTaskGateDpl3));
        const bool done =
            c.jump ? RunCode(Far(kJmp, kNewTss)) : Deliver(0x40, InterruptKind::kHardware);
        EXPECT_EQ(done, c.fault.vector == Vector::kTS);
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(cpu.exceptionCount, 1u);
        EXPECT_EQ(cpu.TR.selector, kNewTss);
        EXPECT_EQ(cpu.EIP, c.eip);
        EXPECT_EQ(cpu.ESP, kTaskEsp);
        EXPECT_EQ(PeekDword(kTssBase + 0x20), c.jump ? kAfterTransfer : kCodeOffset);
    }
}

}  // namespace
}  // namespace emu::test
