// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pic_at_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emu/core/interrupt_system.h"
#include "emu/core/memory_map.h"
#include "emu/devices/chip_test_support.h"
#include "emu/devices/chipset_test_support.h"
#include "emu/devices/guest_board.h"

namespace emu {
namespace {

using test::ChipMachine;

// The AT's layout: master at 20h with vectors 08h-0Fh, slave at A0h with vectors 70h-77h.
class PicAtPairTest : public ::testing::Test {
protected:
    PicAtPairTest() {
        pair = new PicAtPair;
        machine.AddDevice(pair, nullptr, nullptr);
        EXPECT_TRUE(pair->Master().ConnectPorts(0x20));
        EXPECT_TRUE(pair->Slave().ConnectPorts(0xA0));
        EXPECT_TRUE(machine.Run());
        InitAt();
        machine.TakeLines();
    }

    void InitAt() {
        for (uint8_t word : {0x11, 0x08, 0x04, 0x01, 0x00}) {
            machine.Out(word == 0x11 ? 0x20 : 0x21, word);
        }
        for (uint8_t word : {0x11, 0x70, 0x02, 0x01, 0x00}) {
            machine.Out(word == 0x11 ? 0xA0 : 0xA1, word);
        }
    }
    bool Raise(uint32_t line) { return machine.interrupts->SetIrqLine(line, 1); }
    bool Lower(uint32_t line) { return machine.interrupts->SetIrqLine(line, 0); }
    uint32_t MasterIrr() { return pair->Master().Regs().irr; }
    uint32_t SlaveIrr() { return pair->Slave().Regs().irr; }
    uint32_t MasterIsr() { return pair->Master().Regs().isr; }
    uint32_t SlaveIsr() { return pair->Slave().Regs().isr; }

    ChipMachine machine;
    PicAtPair* pair = nullptr;
};

TEST_F(PicAtPairTest, TwoNamedControllersReachedOnlyThroughThePair) {
    EXPECT_STREQ(pair->GetName(), "PIC I8259AT");
    ASSERT_EQ(pair->children.size(), 2u);
    EXPECT_STREQ(pair->children[0]->GetName(), "PIC_A");
    EXPECT_STREQ(pair->children[1]->GetName(), "PIC_B");
    EXPECT_EQ(pair->Master().IrqBase, 0u);
    EXPECT_EQ(pair->Slave().IrqBase, 8u);
    auto* system = dynamic_cast<InterruptSystem*>(machine.interrupts);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->ControllerCount(), 1u);
}

TEST_F(PicAtPairTest, SlaveLineGoesThroughTheCascadeWithTheSlavesVector) {
    pair->Slave().TraceRaiseIRQ[2] = true;
    pair->Slave().TraceProcessIRQ[2] = true;
    EXPECT_TRUE(Raise(10));
    EXPECT_EQ(SlaveIrr(), 0x04u);
    EXPECT_EQ(MasterIrr(), 0x04u);
    EXPECT_TRUE(pair->IsPending(10));
    EXPECT_FALSE(pair->IsPending(11));
    EXPECT_EQ(machine.PeekVector(), 0x72);
    EXPECT_EQ(machine.TakeVector(), 0x72);
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{"[PIC_B] Raise IRQ_10 (vector 72h, count 1)",
                                        "[PIC_B] Process IRQ_10 (vector 72h, address=01C8h, "
                                        "pending 0)"}));
    // Both lines stay in service until each controller's own end of interrupt.
    EXPECT_EQ(MasterIsr(), 0x04u);
    EXPECT_EQ(SlaveIsr(), 0x04u);
    machine.Out(0xA0, 0x20);
    EXPECT_EQ(SlaveIsr(), 0x00u);
    EXPECT_EQ(MasterIsr(), 0x04u);
    machine.Out(0x20, 0x20);
    EXPECT_EQ(MasterIsr(), 0x00u);
    EXPECT_EQ(machine.PeekVector(), -1);
}

TEST_F(PicAtPairTest, MasterLinesKeepTheirOwnVectors) {
    EXPECT_TRUE(Raise(0));
    EXPECT_TRUE(Raise(14));
    EXPECT_EQ(machine.TakeVector(), 0x08);
    machine.Out(0x20, 0x20);
    EXPECT_EQ(machine.TakeVector(), 0x76);
    EXPECT_EQ(SlaveIrr(), 0x00u);
}

TEST_F(PicAtPairTest, LineTwoRaisesTheCascadeAndSlaveLineOne) {
    EXPECT_TRUE(Raise(2));
    EXPECT_EQ(MasterIrr(), 0x04u);
    EXPECT_EQ(SlaveIrr(), 0x02u);
    EXPECT_TRUE(Lower(2));
    EXPECT_EQ(MasterIrr(), 0x00u);
    EXPECT_EQ(SlaveIrr(), 0x00u);
    EXPECT_TRUE(Raise(2));
    EXPECT_EQ(machine.TakeVector(), 0x71);
}

TEST_F(PicAtPairTest, ConsumingOneSlaveRequestRaisesTheCascadeAgainOnceTheSlaveCanDeliverTheNext) {
    Raise(10);
    Raise(13);
    EXPECT_EQ(machine.TakeVector(), 0x72);
    // Line 13 is below line 10 in service at the slave: its output stays low.
    EXPECT_EQ(MasterIrr(), 0x00u);
    EXPECT_EQ(SlaveIrr(), 0x20u);
    machine.Out(0xA0, 0x20);
    EXPECT_EQ(MasterIrr(), 0x04u);
    // Line 13 waits behind the cascade line in service until the master's EOI.
    EXPECT_EQ(machine.PeekVector(), -1);
    machine.Out(0x20, 0x20);
    EXPECT_EQ(machine.TakeVector(), 0x75);
    EXPECT_EQ(MasterIrr(), 0x00u);
}

TEST_F(PicAtPairTest, LoweringOneSlaveLineKeepsTheCascadeForTheOther) {
    Raise(10);
    Raise(13);
    EXPECT_TRUE(Lower(10));
    EXPECT_EQ(SlaveIrr(), 0x20u);
    EXPECT_EQ(MasterIrr(), 0x04u);
    EXPECT_EQ(machine.TakeVector(), 0x75);
    // The last slave request lowered takes the cascade line with it.
    Raise(12);
    EXPECT_TRUE(Lower(12));
    EXPECT_EQ(MasterIrr(), 0x00u);
    // So does line 2 once the slave holds nothing else.
    Raise(11);
    Raise(2);
    Lower(2);
    EXPECT_EQ(MasterIrr(), 0x04u);
    Lower(11);
    EXPECT_EQ(MasterIrr(), 0x00u);
}

TEST_F(PicAtPairTest, AMaskedSlaveRequestRaisesTheCascadeOnlyWhenUnmasked) {
    machine.Out(0xA1, 0x04);  // mask the slave's line 2
    Raise(10);
    EXPECT_EQ(MasterIrr(), 0x00u);
    EXPECT_EQ(machine.PeekVector(), -1);
    EXPECT_TRUE(pair->IsPending(-1));
    machine.Out(0xA1, 0x00);
    EXPECT_EQ(MasterIrr(), 0x04u);
    EXPECT_EQ(machine.TakeVector(), 0x72);
}

// A request the slave holds back does not reach the master, whose lines below the cascade are
// then served: the floppy's IRQ 6 behind a masked clock interrupt, or IRQ 5 while the handler
// of IRQ 8 has ended the master's line 2 but not yet the slave's line 0.
TEST_F(PicAtPairTest, ASlaveRequestHeldBackLeavesTheMasterLinesBelowTheCascadeFree) {
    Raise(8);
    EXPECT_EQ(machine.TakeVector(), 0x70);
    machine.Out(0x20, 0x20);
    Raise(9);
    Raise(5);
    EXPECT_EQ(MasterIrr(), 0x20u);
    EXPECT_EQ(machine.TakeVector(), 0x0D);
    machine.Out(0x20, 0x20);
    machine.Out(0xA0, 0x20);
    EXPECT_EQ(machine.TakeVector(), 0x71);

    machine.Out(0xA0, 0x20);
    machine.Out(0x20, 0x20);
    machine.Out(0xA1, 0x01);  // mask the clock's line 8
    Raise(8);
    Raise(6);
    EXPECT_EQ(machine.TakeVector(), 0x0E);
}

// Line 2 is wired to the slave's line 1: a device on it that raises again only while its request
// is not latched (a pulse that checks first) must not take a request of another slave line,
// which raises the master's cascade line, for its own.
TEST_F(PicAtPairTest, LineTwoIsPendingOnlyWhileItsOwnRequestIs) {
    Raise(14);
    EXPECT_TRUE(pair->IsPending(14));
    EXPECT_FALSE(pair->IsPending(2));
    EXPECT_FALSE(machine.interrupts->IsIrqPending(2));
    EXPECT_TRUE(machine.interrupts->PulseIrq(2, 1));
    EXPECT_EQ(SlaveIrr(), 0x42u);
    EXPECT_TRUE(pair->IsPending(2));
    EXPECT_EQ(machine.TakeVector(), 0x71);
    EXPECT_FALSE(pair->IsPending(2));
    EXPECT_TRUE(pair->IsPending(14));
    // The master's own lines answer for themselves.
    Raise(3);
    EXPECT_TRUE(pair->IsPending(3));
    EXPECT_FALSE(pair->IsPending(4));
}

// The master in the special fully nested mode (ICW4 bit 4) takes a slave request above the one in
// service although its cascade line is in service; in the plain fully nested mode the request
// waits for the master's EOI. The master's lines above the cascade in service still hold it back.
TEST_F(PicAtPairTest, SpecialFullyNestedModeLetsAHigherSlaveRequestThrough) {
    for (const bool special : {false, true}) {
        SCOPED_TRACE(special ? "special fully nested" : "fully nested");
        for (uint32_t port : {0x20u, 0xA0u}) {
            const bool master = port == 0x20;
            machine.Out(port, 0x11);
            machine.Out(port + 1, master ? 0x08 : 0x70);
            machine.Out(port + 1, master ? 0x04 : 0x02);
            machine.Out(port + 1, master && special ? 0x11 : 0x01);
            machine.Out(port + 1, 0x00);
        }
        Raise(12);
        EXPECT_EQ(machine.TakeVector(), 0x74);
        Raise(8);
        if (special) {
            EXPECT_EQ(machine.TakeVector(), 0x70);
            EXPECT_EQ(MasterIsr(), 0x04u);
            EXPECT_EQ(SlaveIsr(), 0x11u);
            // The handler of line 8 ends it at the slave; the slave still serves line 12.
            machine.Out(0xA0, 0x20);
        }
        EXPECT_EQ(machine.PeekVector(), -1);
        machine.Out(0xA0, 0x20);
        machine.Out(0x20, 0x20);
        if (!special) {
            EXPECT_EQ(machine.TakeVector(), 0x70);
            machine.Out(0xA0, 0x20);
            machine.Out(0x20, 0x20);
        }
        EXPECT_EQ(MasterIsr() | SlaveIsr() | MasterIrr() | SlaveIrr(), 0u);
    }
    // A master line above the cascade in service holds the slave back in either mode.
    Raise(1);
    EXPECT_EQ(machine.TakeVector(), 0x09);
    Raise(8);
    EXPECT_EQ(machine.PeekVector(), -1);
}

TEST_F(PicAtPairTest, LinesAboveFifteenDoNotExist) {
    EXPECT_FALSE(pair->SetLine(16, 1));
    EXPECT_FALSE(pair->SetLine(0xFFFFFFFFu, 1));
    EXPECT_FALSE(pair->IsPending(16));
    EXPECT_EQ(MasterIrr() | SlaveIrr(), 0u);
    EXPECT_FALSE(pair->IsPending(-1));
}

TEST_F(PicAtPairTest, StateRoundTripsWithBothControllers) {
    Raise(1);
    Raise(10);
    Raise(13);
    EXPECT_EQ(machine.TakeVector(), 0x09);
    machine.Out(0xA1, 0x40);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*pair);
    ASSERT_FALSE(saved.empty());

    ChipMachine other;
    auto* copy = new PicAtPair;
    other.AddDevice(copy, nullptr, nullptr);
    ASSERT_TRUE(other.Run());
    ASSERT_TRUE(test::LoadObjectBytes(*copy, saved));
    EXPECT_EQ(test::SaveObjectBytes(*copy), saved);
    EXPECT_EQ(copy->Slave().Regs().irr, 0x24u);
    EXPECT_EQ(copy->Slave().Regs().imr, 0x40u);
    EXPECT_EQ(copy->Master().Regs().isr, 0x02u);

    // The pair's own record is the "VER" of its "_INTRD" block.
    std::vector<uint8_t> bad = saved;
    const char* tag = "_INTRD";
    const auto block = std::search(bad.begin(), bad.end(), tag, tag + std::strlen(tag));
    const size_t ver = test::FieldValueAt(bad, "VER", static_cast<size_t>(block - bad.begin()));
    ASSERT_NE(ver, 0u);
    bad[ver] = 1;
    EXPECT_FALSE(test::LoadObjectBytes(*copy, bad));
}

TEST_F(PicAtPairTest, ALoadedStateGetsTheCascadeLineThatTheSlavesRegistersDrive) {
    machine.Out(0xA1, 0x01);
    Raise(8);
    pair->Master().SetLine(PicAtPair::kCascadeLine, 1);  // a cascade line the slave does not drive
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*pair);

    ChipMachine other;
    auto* copy = new PicAtPair;
    other.AddDevice(copy, nullptr, nullptr);
    ASSERT_TRUE(other.Run());
    ASSERT_TRUE(test::LoadObjectBytes(*copy, saved));
    EXPECT_EQ(copy->Master().Regs().irr, 0x00u);
    EXPECT_EQ(copy->Slave().Regs().irr, 0x01u);
    other.interrupts->SetIrqLine(6, 1);
    EXPECT_EQ(other.TakeVector(), 0x0E);
}

// pair.asm (nasm -f bin), loaded at 1000:0100:
//   cli; master: 20h<-11h, 21h<-08h, 04h, 01h; slave: A0h<-11h, A1h<-70h, 02h, 01h
//   A1h<-00h; 21h<-00h; xor bx,bx; xor dx,dx; sti; idle: jmp idle
//   handler72 (2Eh): inc bx; push ax; A0h<-20h; 20h<-20h; pop ax; iret
//   other (38h):     inc dx; the same ends; iret
const std::vector<uint8_t> kProgram = {
    0xfa, 0xb0, 0x11, 0xe6, 0x20, 0xb0, 0x08, 0xe6, 0x21, 0xb0, 0x04, 0xe6, 0x21, 0xb0,
    0x01, 0xe6, 0x21, 0xb0, 0x11, 0xe6, 0xa0, 0xb0, 0x70, 0xe6, 0xa1, 0xb0, 0x02, 0xe6,
    0xa1, 0xb0, 0x01, 0xe6, 0xa1, 0x30, 0xc0, 0xe6, 0xa1, 0xe6, 0x21, 0x31, 0xdb, 0x31,
    0xd2, 0xfb, 0xeb, 0xfe, 0x43, 0x50, 0xb0, 0x20, 0xe6, 0xa0, 0xe6, 0x20, 0x58, 0xcf,
    0x42, 0x50, 0xb0, 0x20, 0xe6, 0xa0, 0xe6, 0x20, 0x58, 0xcf};
constexpr uint16_t kSegment = 0x1000;
constexpr uint16_t kOrigin = 0x0100;
constexpr uint16_t kIdle = 0x2C;
constexpr uint16_t kHandler72 = 0x2E;
constexpr uint16_t kOther = 0x38;

class GuestPairBoard : public test::Guest8088Board {
public:
    GuestPairBoard() {
        pair = new PicAtPair;
        AddDevice(pair, nullptr, nullptr);
        pair->Master().ConnectPorts(0x20);
        pair->Slave().ConnectPorts(0xA0);
    }

    // Runs count instructions.
    void Step(int count) {
        for (int i = 0; i < count; ++i) {
            cpu->Execute(0);
        }
    }

    PicAtPair* pair = nullptr;
};

TEST(GuestPairTest, HandlerRunsOncePerRaiseOfLineTenAndEndsBothControllers) {
    GuestPairBoard board;
    ASSERT_TRUE(board.StartProgram(kProgram, kSegment, kOrigin));
    // Vector 72h reaches the handler; every other vector of both controllers counts in DX.
    for (uint32_t vector = 0; vector < 256; ++vector) {
        board.SetVector(static_cast<uint8_t>(vector), kSegment,
                        static_cast<uint16_t>(kOrigin + (vector == 0x72 ? kHandler72 : kOther)));
    }
    X86Cpu8086& cpu = *board.cpu;
    for (int i = 0; i < 100 && cpu.IP() != kOrigin + kIdle; ++i) {
        board.Step(1);
    }
    ASSERT_EQ(cpu.IP(), kOrigin + kIdle);
    board.Step(10);
    EXPECT_EQ(cpu.BX(), 0);

    for (uint16_t raises = 1; raises <= 3; ++raises) {
        board.interrupts->SetIrqLine(10, 1);
        board.Step(50);
        EXPECT_EQ(cpu.BX(), raises);
        EXPECT_EQ(cpu.IP(), kOrigin + kIdle);
        EXPECT_EQ(board.pair->Master().Regs().isr, 0u) << raises;
        EXPECT_EQ(board.pair->Slave().Regs().isr, 0u) << raises;
    }
    EXPECT_EQ(cpu.DX(), 0);
}

}  // namespace
}  // namespace emu
