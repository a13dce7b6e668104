// SPDX-License-Identifier: GPL-2.0-or-later
// The system ports the machine answers: the 8255's ports A-C with the keyboard, switches, timer
// gate and speaker, the model ports 64h and 3DFh, and the Poisk-1's video latches with their
// translation into CGA register writes and their saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "emu/core/port_map.h"
#include "emu/devices/chipset_test_support.h"
#include "emu/devices/pit_channel.h"
#include "emu/devices/pit_chip.h"
#include "emu/devices/xt_keyboard.h"
#include "emu/machines/xt_models.h"
#include "emu/video/cga_card.h"
#include "machine_test_support.h"
#include "tests/emu/machines/qor_board.h"

namespace emu {
namespace {

template <typename Model>
uint8_t In(test::BuiltModel<Model>& board, uint32_t port, uint8_t quiet = 0) {
    uint8_t retry = 0;
    return board.machine.ports->ReadByte(port, quiet, &retry);
}

template <typename Model>
void Out(test::BuiltModel<Model>& board, uint32_t port, uint8_t value) {
    board.machine.ports->WriteByte(port, value);
}

// Key 'A' pressed and released: make 1Eh, break 9Eh.
template <typename Model>
void TypeA(test::BuiltModel<Model>& board) {
    board.machine.ForwardKey(0x41, true);
    board.machine.ForwardKey(0x41, false);
}

// Port 62h: the switch nibble in bits 0-3; bit 5 is the timer's (see below), the others read 0.
TEST(SystemPortsTest, SwitchesAndTheirNibbles) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(qor.Start());
    Out(qor, 0x61, 0x80);
    EXPECT_EQ(In(qor, 0x60), 0x6F);
    Out(qor, 0x61, 0x08);
    EXPECT_EQ(In(qor, 0x62) & 0xDF, 0x06);
    Out(qor, 0x61, 0x00);
    EXPECT_EQ(In(qor, 0x62) & 0xDF, 0x0F);
    // The Poisk-1 has no NEC765 drives to report.
    test::BuiltModel<Poisk1Machine> poisk;
    poisk.Start();
    Out(poisk, 0x61, 0x88);
    EXPECT_EQ(In(poisk, 0x60), 0x2E);
    EXPECT_EQ(In(poisk, 0x62) & 0xDF, 0x06);
}

// The memory switches follow the RAM the machine is built with. The 5150's planar pair (SW1 3-4,
// port 60h bits 2-3) counts 16 KB banks on the board of ROM releases 1 and 2 and 64 KB banks on
// later boards; its SW2 holds the RAM above 64 KB in 32 KB steps, switches 1-4 on port 62h while
// port 61h bit 2 is set and switch 5 (bit 0) while it is clear (bit 3 there is the cassette
// motor, which the ROM keeps off). The XT's port 62h shows SW1 1-4 (bits 2-3 planar, 64 KB
// banks) with port 61h bit 3 clear and SW1 5-8 with it set. Port 62h bits 4-7 are not switches.
struct MemorySwitchCase {
    const char* name;
    void (*run)(const MemorySwitchCase&);
    int32_t subModel;
    int32_t ramKb;
    int32_t maxRamKb;   // 0: the model's own
    uint8_t port60;     // port 61h bit 7 set
    uint8_t port62[4];  // port 61h written 00h, 04h, 08h, 0Ch
};

template <typename Model>
void CheckMemorySwitches(const MemorySwitchCase& c) {
    test::BuiltModel<Model> board;
    ASSERT_TRUE(board.built);
    board.machine.subModel = c.subModel;
    board.machine.memorySize = c.ramKb;
    if (c.maxRamKb > 0) {
        board.machine.maxRamKb = c.maxRamKb;
    }
    board.Start();  // no ROM here: the ports answer all the same
    Out(board, 0x61, 0x8C);
    EXPECT_EQ(In(board, 0x60), c.port60);
    const uint8_t portB[4] = {0x00, 0x04, 0x08, 0x0C};
    for (int i = 0; i < 4; ++i) {
        Out(board, 0x61, portB[i]);
        EXPECT_EQ(In(board, 0x62, 1) & 0x0F, c.port62[i])
            << "port 61h = " << std::hex << int{portB[i]};
    }
}

TEST(SystemPortsTest, MemorySwitchesFollowTheFittedRam) {
    const auto pc = CheckMemorySwitches<Pc5150Machine>;
    const auto xt = CheckMemorySwitches<Pc5160Machine>;
    const MemorySwitchCase cases[] = {
        {"5150 release 1, 64 KB", pc, 0x10, 64, 0, 0x6F, {0, 0, 0, 0}},
        {"5150 release 1, 32 KB", pc, 0x10, 32, 0, 0x67, {0, 0, 0, 0}},
        {"5150 release 2, 160 KB", pc, 0x11, 160, 0, 0x6F, {0, 3, 0, 3}},
        {"5150 release 3, 256 KB", pc, 0x12, 256, 0, 0x6F, {0, 6, 0, 6}},
        {"5150 release 3, 128 KB", pc, 0x12, 128, 0, 0x67, {0, 2, 0, 2}},
        {"5150 release 3, 640 KB on cards", pc, 0x12, 640, 640, 0x6F, {1, 2, 1, 2}},
        {"5160, 640 KB", xt, 0x17, 640, 0, 0x6F, {0x0F, 0x0F, 0x06, 0x06}},
        {"5160, 128 KB", xt, 0x17, 128, 0, 0x67, {0x07, 0x07, 0x06, 0x06}},
        {"5160, 64 KB", xt, 0x17, 64, 0, 0x63, {0x03, 0x03, 0x06, 0x06}},
        {"clone, 200 KB", CheckMemorySwitches<XtCloneMachine>, 0x20, 200, 0, 0x6B,
         {0x0B, 0x0B, 0x06, 0x06}},
    };
    for (const MemorySwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(c);
    }
}

// Port 62h bit 5 is timer channel 2's OUT, with either switch nibble: a program times a short
// delay by starting a one-shot count with the gate open and polling the bit.
TEST(SystemPortsTest, Port62hBit5IsTimerChannel2Out) {
    test::QorBoard board;
    ASSERT_TRUE(board.PowerOn());
    board.RunMilliseconds(300);  // the self test; no disk: halted
    PortMap& ports = *board.machine.ports;
    uint8_t retry = 0;
    ports.WriteByte(0x61, 0x01);  // gate open, speaker off
    ports.WriteByte(0x43, 0xB0);  // channel 2, LSB then MSB, mode 0
    ports.WriteByte(0x42, 0xE8);
    ports.WriteByte(0x42, 0x03);  // 1000 input clocks
    EXPECT_EQ(ports.ReadByte(0x62, 0, &retry), 0x0F);
    board.RunMilliseconds(2);
    EXPECT_EQ(ports.ReadByte(0x62, 1, &retry), 0x2F);
    EXPECT_EQ(ports.ReadByte(0x62, 0, &retry), 0x2F);
    ports.WriteByte(0x61, 0x09);
    EXPECT_EQ(ports.ReadByte(0x62, 0, &retry), 0x26);
    ports.WriteByte(0x43, 0xB0);  // a new mode 0 sets OUT low
    EXPECT_EQ(ports.ReadByte(0x62, 0, &retry), 0x06);
}

TEST(SystemPortsTest, AcknowledgeRemovesOneKey) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(qor.Start());
    TypeA(qor);
    EXPECT_EQ(In(qor, 0x60), 0x1E);
    EXPECT_EQ(In(qor, 0x60), 0x1E);
    Out(qor, 0x61, 0x80);
    Out(qor, 0x61, 0x00);
    EXPECT_EQ(In(qor, 0x60), 0x9E);
    Out(qor, 0x61, 0x80);
    Out(qor, 0x61, 0x00);
    // The clear left the keyboard's register empty.
    EXPECT_EQ(In(qor, 0x60), 0x00);
}

TEST(SystemPortsTest, PortBDrivesTheSpeakerAndReadsBackWithoutBitSeven) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(qor.Start());
    const PitChannel& speaker = *qor.machine.pit->GetChannel(2);
    Out(qor, 0x61, 0x03);
    EXPECT_TRUE(speaker.State().gate);
    EXPECT_TRUE(speaker.State().outputEnable);
    EXPECT_EQ(In(qor, 0x61), 0x03);
    Out(qor, 0x61, 0x83);
    EXPECT_EQ(In(qor, 0x61), 0x03);
    Out(qor, 0x61, 0x00);
    EXPECT_FALSE(speaker.State().gate);
    EXPECT_FALSE(speaker.State().outputEnable);
}

// Port 61h bit 6 is the keyboard's clock line. Held low for the reset time and released, with
// the register no longer held clear (bit 7), it makes the keyboard flush what it held and answer
// AAh, whose IRQ 1 follows at the keyboard's next tick; a short pulse is no reset.
TEST(SystemPortsTest, ClockLineHeldLowResetsTheKeyboard) {
    test::QorBoard board;
    ASSERT_TRUE(board.PowerOn());
    board.RunMilliseconds(300);  // the self test; no disk: halted
    PortMap& ports = *board.machine.ports;
    XtKeyboard& keyboard = *board.machine.keyboard;
    uint8_t retry = 0;
    const auto quietRead = [&] { return ports.ReadByte(0x60, 1, &retry); };

    board.machine.ForwardKey(0x41, true);
    ASSERT_EQ(keyboard.QueuedCount(), 1);
    ports.WriteByte(0x61, 0x08);
    board.RunMilliseconds(4);  // shorter than the reset time
    ports.WriteByte(0x61, 0xC8);
    ports.WriteByte(0x61, 0x48);
    EXPECT_EQ(quietRead(), 0x00);  // the clear took the key; no answer

    ports.WriteByte(0x61, 0x08);
    board.machine.ForwardKey(0x42, true);  // nothing is sent while the line is low
    board.RunMilliseconds(20);
    EXPECT_EQ(keyboard.QueuedCount(), 0);
    ports.WriteByte(0x61, 0xC8);  // released, but held clear: no answer yet
    EXPECT_EQ(keyboard.QueuedCount(), 0);
    ports.WriteByte(0x61, 0x48);
    EXPECT_EQ(quietRead(), 0xAA);
    EXPECT_EQ(keyboard.pendingIrqs, 1);
    // The clear that follows leaves 00h to read.
    ports.WriteByte(0x61, 0xC8);
    ports.WriteByte(0x61, 0x48);
    EXPECT_EQ(quietRead(), 0x00);
}

// A guest that pulses the clock line low for less than the reset time (a speaker routine that
// writes port 61h without keeping bit 6) does not reset the keyboard, and a key let go during
// the pulse is still let go in the guest: a key whose press the guest got, or gets once the line
// is high again (it waited behind a full ring), never stays down or repeats for good.
TEST(SystemPortsTest, AKeyLetGoWhileTheClockLineIsBrieflyLowIsReleased) {
    struct Case {
        const char* name;
        int keysBefore;  // digit keys pressed first: four fill the ring, so A waits behind it
    };
    for (const Case& c : {Case{"A in the ring", 0}, Case{"A waiting behind a full ring", 4}}) {
        SCOPED_TRACE(c.name);
        test::QorBoard board;
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(300);  // the self test; no disk: halted
        PortMap& ports = *board.machine.ports;
        XtKeyboard& keyboard = *board.machine.keyboard;
        uint8_t retry = 0;
        for (int i = 0; i < c.keysBefore; ++i) {
            board.machine.ForwardKey(0x31 + i, true);
        }
        board.machine.ForwardKey(0x41, true);
        ports.WriteByte(0x61, 0x03);  // the clock line low, the speaker on
        board.machine.ForwardKey(0x41, false);
        board.RunMilliseconds(1);
        ports.WriteByte(0x61, 0x40);  // high again, well within the reset time
        const auto drain = [&] {
            std::vector<uint8_t> codes;
            while (keyboard.QueuedCount() > 0) {
                codes.push_back(ports.ReadByte(0x60, 0, &retry));
                ports.WriteByte(0x61, 0xC0);
                ports.WriteByte(0x61, 0x40);
            }
            return codes;
        };
        std::vector<uint8_t> codes = drain();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x1E), 1);
        EXPECT_EQ(codes.empty() ? 0 : codes.back(), 0x9E);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xAA), 0);  // no reset
        // Nothing repeats afterwards.
        board.RunMilliseconds(1000);
        EXPECT_EQ(drain(), std::vector<uint8_t>{});
    }
}

// The Poisk-1 consumes the key on every read; the debugger's quiet read leaves it.
TEST(SystemPortsTest, PoiskReadConsumesTheKeyButAQuietReadDoesNot) {
    test::BuiltModel<Poisk1Machine> poisk;
    poisk.Start();
    TypeA(poisk);
    EXPECT_EQ(In(poisk, 0x60, 1), 0x1E);
    EXPECT_EQ(In(poisk, 0x60, 1), 0x1E);
    EXPECT_EQ(poisk.machine.keyboard->QueuedCount(), 2);
    EXPECT_EQ(In(poisk, 0x60), 0x1E);
    EXPECT_EQ(In(poisk, 0x60), 0x9E);
    EXPECT_EQ(In(poisk, 0x60), 0x00);
}

// The Poisk-1 has no acknowledge line: a keyboard handler written for the IBM PC, which reads
// port 60h and then pulses port 61h bit 7, gets every code once, the release of a quick key too.
TEST(SystemPortsTest, PoiskAcknowledgePulseLosesNoKey) {
    test::BuiltModel<Poisk1Machine> poisk;
    poisk.Start();
    TypeA(poisk);
    for (const uint8_t code : {0x1E, 0x9E}) {
        EXPECT_EQ(In(poisk, 0x60), code);
        Out(poisk, 0x61, 0x80);
        Out(poisk, 0x61, 0x00);
    }
    EXPECT_EQ(poisk.machine.keyboard->QueuedCount(), 0);
}

TEST(SystemPortsTest, ModelPortsAndUnknownPorts) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(qor.Start());
    PcXtMachine& m = qor.machine;
    uint8_t value = 0xAA;
    EXPECT_TRUE(m.ReadSystemPort(0x64, &value, false));
    EXPECT_EQ(value, 0xF0);
    EXPECT_TRUE(m.WriteSystemPort(0x3DF, 0x01));
    EXPECT_TRUE(m.cga->FontRamMapped);
    EXPECT_TRUE(m.ReadSystemPort(0x3DF, &value, false));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(m.WriteSystemPort(0x3DF, 0x00));
    EXPECT_FALSE(m.cga->FontRamMapped);
    // Only the Poisk-1 has the latches; unknown ports read 0 and are not served.
    value = 0xAA;
    EXPECT_FALSE(m.ReadSystemPort(0x68, &value, false));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(m.WriteSystemPort(0x6A, 0x40));
    EXPECT_FALSE(m.WriteSystemPort(0x60, 0x12));
    EXPECT_FALSE(m.WriteSystemPort(0x64, 0x12));
    EXPECT_TRUE(m.WriteSystemPort(0x62, 0x12));
    // Only byte accesses are served.
    uint16_t word = 0x1234;
    EXPECT_FALSE(PcXtMachine::ReadSystemPort(&m, 0x61, 2, &word, 0));
    EXPECT_EQ(word, 0x1234);
    EXPECT_FALSE(PcXtMachine::WriteSystemPortChecked(&m, 0x61, 2, &word));
}

TEST(SystemPortsTest, PoiskLatchesBecomeCgaRegisters) {
    const struct {
        uint8_t port68;
        uint8_t port6A;
        uint8_t mode;
        uint8_t colour;
    } cases[] = {
        {0x80, 0x00, 0x1B, 0x00}, {0x40, 0x00, 0x08, 0x00}, {0x00, 0x40, 0x0E, 0x00},
        {0x47, 0x00, 0x08, 0x07}, {0x41, 0x00, 0x08, 0x04}, {0x50, 0x00, 0x08, 0x20},
        {0x60, 0x00, 0x08, 0x10}, {0xC0, 0x00, 0x19, 0x00}, {0xC0, 0x40, 0x1D, 0x00},
    };
    for (const auto& c : cases) {
        test::BuiltModel<Poisk1Machine> poisk;
        poisk.Start();
        Poisk1Machine& m = poisk.machine;
        EXPECT_EQ(m.latch68, 0x80);
        EXPECT_EQ(m.latch6A, 0x00);
        EXPECT_TRUE(m.WriteSystemPort(0x6A, c.port6A));
        EXPECT_TRUE(m.WriteSystemPort(0x68, c.port68));
        EXPECT_EQ(m.cga->ModeRegister, c.mode) << std::hex << int{c.port68} << " " << int{c.port6A};
        EXPECT_EQ(m.cga->ColorRegister, c.colour) << std::hex << int{c.port68};
        uint8_t value = 0;
        EXPECT_TRUE(m.ReadSystemPort(0x68, &value, false));
        EXPECT_EQ(value, c.port68);
        EXPECT_TRUE(m.ReadSystemPort(0x6A, &value, false));
        EXPECT_EQ(value, c.port6A);
    }
}

TEST(SystemPortsTest, PoiskLatchRecord) {
    test::BuiltModel<Poisk1Machine> poisk;
    poisk.machine.latch68 = 0xC3;
    poisk.machine.latch6A = 0x40;
    std::vector<uint8_t> bytes = test::SaveStateBytes(poisk.machine);
    test::BuiltModel<Poisk1Machine> copy;
    ASSERT_TRUE(test::LoadStateBytes(copy.machine, bytes));
    EXPECT_EQ(copy.machine.latch68, 0xC3);
    EXPECT_EQ(copy.machine.latch6A, 0x40);
    // The record's version must be 0.
    const size_t ver = test::FieldValueAt(bytes, "VER", bytes.size() - 30);
    ASSERT_NE(ver, 0u);
    bytes[ver] = 1;
    test::BuiltModel<Poisk1Machine> refused;
    EXPECT_FALSE(test::LoadStateBytes(refused.machine, bytes));
    EXPECT_EQ(refused.machine.latch68, 0x80);
    // A record cut short is refused too.
    bytes[ver] = 0;
    bytes.resize(bytes.size() - 3);
    EXPECT_FALSE(test::LoadStateBytes(refused.machine, bytes));
    EXPECT_EQ(refused.machine.latch6A, 0x00);
}

}  // namespace
}  // namespace emu
