// SPDX-License-Identifier: GPL-2.0-or-later
// The power-on self test of the own model, the video option ROM, the built-in character set,
// the console text routines, and the guest's road from the reset address to INT 19h.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bios_test_support.h"
#include "common/image_test_support.h"
#include "emu/core/port_map.h"
#include "emu/devices/dma_channel.h"
#include "emu/devices/dma_controller.h"
#include "emu/machines/bios_font_8x8.h"
#include "emu/machines/ems_state.h"
#include "emu/storage/ata_controller.h"
#include "emu/storage/disk_drive.h"
#include "tests/emu/machines/qor_board.h"

namespace emu::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs a program at 0000:0600 that ends in a jump to FFFF:0000 on a board halted at 0000:7C00
// (nothing to boot from); whether the self test and INT 19h brought it back to that halt.
bool RestartedThrough(QorBoard& board, const Bytes& program) {
    board.Put(0x600, program);
    JumpTo(board.Cpu(), 0, 0x600);
    board.RunMilliseconds(300);
    return board.Cpu().CS.base + board.Cpu().IP() == 0x7C01u;
}

uint8_t Sum(const BiosBoard& board, uint32_t start, uint32_t length) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + board.Byte(start + i));
    }
    return sum;
}

TEST(BiosPost, RomIdentificationAndChecksums) {
    BiosBoard board;
    ASSERT_TRUE(board.BootOwnModel());
    EXPECT_EQ(board.Bytes(0xFFFF0, 5), (Bytes{0xEA, 0x5B, 0xE0, 0x00, 0xF0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(board.Ram() + 0xFFFF5), 8), "15/12/13");
    EXPECT_EQ(board.Byte(0xFFFFE), 0xFB);
    EXPECT_EQ(Sum(board, 0xF0000, 0x10000), 0);
    EXPECT_EQ(board.Bytes(0xFE05B, 9),
              (Bytes{0xF1, 0x19, 0x9A, 0x03, 0x00, 0x00, 0xC0, 0xCD, 0x19}));
    EXPECT_EQ(board.Bytes(0xFE2C3, 2), (Bytes{0xCD, 0x19}));
    // Diskette parameters behind INT 1Eh, the video parameters behind INT 1Dh.
    EXPECT_EQ(board.VectorEntry(0x1E), 0xF000EFC7u);
    EXPECT_EQ(board.Bytes(0xFEFC7, 11),
              (Bytes{0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0x00, 0x6C, 0xF6, 0x0F, 0x08}));
    EXPECT_EQ(board.VectorEntry(0x1D), 0xF000F0A4u);
    EXPECT_EQ(board.Bytes(0xFF0B4, 16), (Bytes{0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02,
                                               0x07, 0x06, 0x07, 0, 0, 0, 0}));
    EXPECT_EQ(board.Bytes(0xFF0D4, 4), (Bytes{0x61, 0x50, 0x52, 0x0F}));
    // The first half of the character set for the graphics modes.
    EXPECT_EQ(board.Bytes(0xFFA6E, 1024), Bytes(BiosFont8x8, BiosFont8x8 + 1024));
    EXPECT_EQ(board.Byte(0xFFE6E), 0x00);
}

TEST(BiosPost, DataArea) {
    BiosBoard board;
    // Leftovers that the self test must clear.
    ASSERT_TRUE(board.PowerOn());
    board.Put(0x41E, Bytes(0x20, 0xAA));
    board.Put(0x46C, Bytes(4, 0xAA));
    board.Put(0x442, {0x5A});
    board.bios->SetVectorEmulated(0x10, true);
    board.bios->Post();
    struct Field {
        uint32_t offset;
        uint16_t value;
    };
    const Field words[] = {
        {0x00, 0x03F8}, {0x02, 0x02F8}, {0x10, 0x0463}, {0x13, 0x0280},
        {0x1A, 0x001E}, {0x1C, 0x001E}, {0x4A, 0x0050}, {0x4C, 0x4000},
        {0x60, 0x0607}, {0x63, 0x03D4}, {0x67, 0xFFF0}, {0x69, 0xF000},
        {0x6C, 0x0000}, {0x80, 0x001E}, {0x82, 0x003E}, {0x85, 0x0008},
    };
    for (const Field& f : words) {
        EXPECT_EQ(board.Word(0x400 + f.offset), f.value) << std::hex << f.offset;
    }
    EXPECT_EQ(board.Byte(0x449), 0x03);
    EXPECT_EQ(board.Byte(0x475), 0x00);  // no hard disk attached
    EXPECT_EQ(board.Byte(0x484), 0x18);
    EXPECT_EQ(board.Byte(0x489), 0x81);
    EXPECT_EQ(board.Byte(0x48A), 0x02);
    EXPECT_EQ(board.Bytes(0x41E, 0x20), Bytes(0x20, 0x00));
    EXPECT_EQ(board.Byte(0x442), 0x5A);  // not the self test's
}

// A guest restart (a jump to F000:FFF0) redoes the self test before the reset code's INT 19h:
// the vectors and the data area are the BIOS's again, whatever the system before left there.
TEST(BiosPost, AGuestRestartRedoesTheSelfTest) {
    BiosBoard board;
    ASSERT_TRUE(board.BootOwnModel());
    ASSERT_TRUE(board.RunUntil(0xFE6F2, 50));  // the INT 19h stub, the stubs planted
    // The vector table up to the stack of the reset code, which starts at 0000:03FD.
    const std::vector<uint8_t> table = board.Bytes(0, 0x3F0);
    EXPECT_EQ(board.VectorEntry(0x67) & 0xFFFF, 0u);  // the expanded-memory stub's paragraph
    board.SetVector(0x08, 0x0070, 0x000F);
    board.SetVector(0x19, 0x00D8, 0x11CF);
    board.SetVector(0x1E, 0x0070, 0x0522);
    board.Put(0x41A, {0x24, 0x00, 0x28, 0x00});
    board.Put(0x46C, {0x34, 0x12, 0x00, 0x00});
    // The old system holds expanded memory: 4 pages under a handle.
    auto emsPages = [&board](uint16_t ax, uint16_t bx) {
        board.cpu->EAX = ax;
        board.cpu->EBX = bx;
        EXPECT_TRUE(board.bios->HandleInt67(0x67, board.cpu));
        EXPECT_EQ(board.cpu->AH(), 0x00);
        return board.cpu->BX();
    };
    const uint16_t freePages = emsPages(0x4200, 0);
    emsPages(0x4300, 4);
    ASSERT_EQ(emsPages(0x4200, 0), freePages - 4);
    board.cpu->LoadSegment(&board.cpu->SS, 0x9000);
    board.cpu->ESP = 0xFFF0;
    board.Jump(0xFFFF, 0x0000);
    ASSERT_TRUE(board.RunUntil(0xFE062, 100));  // the reset code's INT 19h
    EXPECT_EQ(board.cpu->SS.base, 0u);
    EXPECT_EQ(board.cpu->SP(), 0x03FD);
    ASSERT_TRUE(board.RunUntil(0xFE6F2, 50));
    EXPECT_EQ(board.Bytes(0, 0x3F0), table);
    EXPECT_EQ(board.Word(0x41A), 0x001E);
    EXPECT_EQ(board.Word(0x41C), 0x001E);
    EXPECT_EQ(board.Word(0x46C), 0x0000);
    EXPECT_EQ(emsPages(0x4200, 0), freePages);
}

// Ctrl-Alt-Del through the keyboard leaves a keyboard that works: keys typed before the restart
// was done (still waiting in the keyboard) and a ROM image saved by a build whose reset code had no
// self test both end with the next key reaching the ring.
TEST(BiosPost, KeysWorkAfterCtrlAltDel) {
    struct Case {
        const char* name;
        bool oldResetCode;   // the reset code of a machine saved by an earlier build
        bool releaseAtOnce;  // the keys released before the guest saw Del pressed
    };
    const Case cases[] = {
        {"keys typed one by one", false, false},
        {"keys released at once", false, true},
        {"saved reset code without the self test", true, false},
    };
    constexpr uint8_t kCtrl = 0xE2;
    constexpr uint8_t kAlt = 0xE4;
    constexpr uint8_t kDel = 0x2E;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QorBoard board;
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(200);  // booted: nothing to boot from, halted at 0000:7C00
        if (c.oldResetCode) {
            board.Put(0xFE05B, {0x9A, 0x03, 0x00, 0x00, 0xC0, 0xCD, 0x19, 0x00, 0x00});
        }
        auto idleAt0600 = [&] {
            board.Put(0x600, {0xFB, 0xEB, 0xFE});  // STI; JMP $
            JumpTo(board.Cpu(), 0, 0x600);
        };
        idleAt0600();
        board.machine.ForwardKey(kCtrl, true);
        board.RunMilliseconds(30);
        board.machine.ForwardKey(kAlt, true);
        board.RunMilliseconds(30);
        board.machine.ForwardKey(kDel, true);
        auto release = [&] {
            board.machine.ForwardKey(kDel, false);
            board.machine.ForwardKey(kAlt, false);
            board.machine.ForwardKey(kCtrl, false);
        };
        if (c.releaseAtOnce) {
            release();
        }
        board.RunMilliseconds(200);
        EXPECT_EQ(board.Ram16(0x472), 0x1234);
        if (!c.releaseAtOnce) {
            release();
        }
        idleAt0600();
        board.RunMilliseconds(100);
        // The key is seen as it goes down, not one key later.
        board.machine.ForwardKey('A', true);
        board.RunMilliseconds(30);
        const uint16_t head = board.Ram16(0x41A);
        EXPECT_NE(head, board.Ram16(0x41C));
        EXPECT_EQ(board.Ram16(0x400 + head), 0x1E61);
    }
}

// A diagnostic that checks the system ROM adds up F0000h-FFFFFh. The sum is 0 on the machine as
// it runs, from the first boot on, with the stubs that boot plants, and again after a restart.
TEST(BiosPost, TheSystemRomSumsToZeroOnceBooted) {
    QorBoard board;
    ASSERT_TRUE(board.PowerOn());
    auto romSum = [&board] {
        uint8_t sum = 0;
        for (uint32_t address = 0xF0000; address <= 0xFFFFF; ++address) {
            sum = static_cast<uint8_t>(sum + board.Ram8(address));
        }
        return sum;
    };
    EXPECT_EQ(romSum(), 0);
    for (const char* boot : {"power-on", "restart"}) {
        SCOPED_TRACE(boot);
        board.RunMilliseconds(200);  // nothing to boot from: halted at 0000:7C00
        ASSERT_EQ(board.Cpu().CS.base + board.Cpu().IP(), 0x7C01u);
        ASSERT_EQ(board.Ram16(0xFFEA5), 0x08F1);  // the timer's stub planted
        EXPECT_EQ(romSum(), 0);
        JumpTo(board.Cpu(), 0xFFFF, 0x0000);
    }
}

TEST(BiosPost, VideoFieldsOnlyWithTheVideoService) {
    BiosBoard board;
    ASSERT_TRUE(board.PowerOn());
    board.Put(0x449, {0x77});
    board.bios->Post();
    EXPECT_EQ(board.Byte(0x449), 0x77);
    EXPECT_EQ(board.Byte(0x484), 0x00);
    // Without the video ROM nothing answers at C000:0003.
    EXPECT_EQ(board.Bytes(0xC0000, 4), (Bytes{0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(board.Word(0x410), 0x0463);
}

TEST(BiosPost, MemorySizeCountsReadWritePagesFromZero) {
    struct Case {
        uint32_t ramKb;
        uint32_t holeAtKb;
        uint16_t expected;
    };
    const Case cases[] = {{640, 0, 0x0280}, {512, 0, 0x0200}, {640, 256, 0x0100}, {64, 0, 0x0040}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ramKb);
        BiosBoard board;
        board.DeclareOwnModelHooks();
        ASSERT_TRUE(board.PowerOn(c.ramKb));
        if (c.holeAtKb != 0) {
            board.memory->SetPageAccess(1, c.holeAtKb, 1);
        }
        board.bios->Post();
        EXPECT_EQ(board.Word(0x413), c.expected);
    }
}

TEST(BiosPost, EquipmentWordFollowsTheFloppiesAndTheVideoType) {
    struct Case {
        int32_t floppies;
        int32_t videoType;
        uint16_t expected;
    };
    const Case cases[] = {
        {2, BiosX86::kVideoCga, 0x0463},
        {1, BiosX86::kVideoCga, 0x0423},
        {0, BiosX86::kVideoCga, 0x0422},
        {2, BiosX86::kVideoVga, 0x0443},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.floppies * 10 + c.videoType);
        BiosBoard board;
        board.drives->SetFloppyCount(c.floppies);
        board.bios->videoType = c.videoType;
        ASSERT_TRUE(board.PowerOn());
        board.bios->Post();
        EXPECT_EQ(board.Word(0x410), c.expected);
    }
}

TEST(BiosPost, HardDiskTablesWithoutReadyDrivesAreZero) {
    BiosBoard board;
    ASSERT_TRUE(board.PowerOn());
    board.Put(0xFE401, Bytes(32, 0xAA));
    board.bios->Post();
    EXPECT_EQ(board.VectorEntry(0x41), 0xF000E401u);
    EXPECT_EQ(board.VectorEntry(0x46), 0xF000E411u);
    EXPECT_EQ(board.Bytes(0xFE401, 32), Bytes(32, 0x00));
    EXPECT_EQ(board.Byte(0x475), 0x00);
}

// A program that set the 8255 so that port B is an input, with the speaker sounding, and then
// rebooted through FFFF:0000: the self test sets the 8255's mode again before it writes 61h, as
// the IBM BIOS does first of all, so the speaker falls silent and the keyboard gets its
// acknowledge and its clock line back.
TEST(BiosPost, AGuestRestartSetsThe8255ModeAgain) {
    struct Case {
        const char* name;
        uint8_t mode;  // the control word the program leaves in 63h
    };
    const Case cases[] = {
        {"port B an input", 0x82},
        {"every port an input", 0x9B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QorBoard board;
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(200);  // booted: nothing to boot from, halted at 0000:7C00
        ASSERT_TRUE(RestartedThrough(
            board, {
                       0xB0, 0x03, 0xE6, 0x61,        // MOV AL,03h; OUT 61h,AL: speaker on
                       0xB0, c.mode, 0xE6, 0x63,      // MOV AL,mode; OUT 63h,AL
                       0xEA, 0x00, 0x00, 0xFF, 0xFF,  // JMP FFFF:0000
                   }));
        const PitChannel& speaker = *board.machine.pit->GetChannel(2);
        EXPECT_FALSE(speaker.State().gate);
        EXPECT_FALSE(speaker.State().outputEnable);
        board.Put(0x600, {0xFB, 0xEB, 0xFE});  // STI; JMP $
        JumpTo(board.Cpu(), 0, 0x600);
        board.RunMilliseconds(100);
        board.machine.ForwardKey('A', true);
        board.RunMilliseconds(30);
        board.machine.ForwardKey('A', false);
        board.RunMilliseconds(30);
        board.machine.ForwardKey('B', true);
        board.RunMilliseconds(30);
        // Both keys reach the ring, which the self test emptied: the first one's acknowledge let
        // the second one through.
        EXPECT_EQ(board.Ram16(0x41A), 0x001E);
        EXPECT_EQ(board.Ram16(0x41C), 0x0022);
        EXPECT_EQ(board.Ram16(0x41E), 0x1E61);
        EXPECT_EQ(board.Ram16(0x420), 0x3062);
    }
}

// A program that sets a serial port's interrupt going before it hooks the vector and opens the
// line at the interrupt controller (here the THR-empty interrupt that an interrupt-driven sender
// waits for to start) gets that interrupt once it opens the line, as on an IBM PC/XT, whose
// self test leaves only the timer, keyboard and diskette lines open. The same after a restart
// by a program that left every line open.
TEST(BiosPost, ASerialInterruptRaisedBeforeItsHandlerWaitsForTheLineToOpen) {
    constexpr uint32_t kTaken = 0x500;
    const std::vector<uint8_t> program = {
        0xFB,                                // STI
        0xBA, 0xFC, 0x02, 0xB0, 0x08, 0xEE,  // MOV DX,2FCh; MOV AL,08h; OUT DX,AL: OUT2
        0xBA, 0xF9, 0x02, 0xB0, 0x02, 0xEE,  // MOV DX,2F9h; MOV AL,02h; OUT DX,AL: THRE
        0x90, 0x90, 0x90, 0x90,              // NOP x4: the interrupt comes here
        0xFA,                                // CLI
        0xC7, 0x06, 0x2C, 0x00, 0x00, 0x07,  // MOV WORD [002Ch],0700h: vector 0Bh
        0xC7, 0x06, 0x2E, 0x00, 0x00, 0x00,  // MOV WORD [002Eh],0000h
        0xE4, 0x21, 0x24, 0xF7, 0xE6, 0x21,  // IN AL,21h; AND AL,F7h; OUT 21h,AL: IRQ 3
        0xFB, 0xEB, 0xFE,                    // STI; JMP $
    };
    const std::vector<uint8_t> handler = {
        0x50, 0x52,              // PUSH AX; PUSH DX
        0xBA, 0xFA, 0x02, 0xEC,  // MOV DX,2FAh; IN AL,DX: IIR
        0xFE, 0x06, 0x00, 0x05,  // INC BYTE [0500h]
        0xB0, 0x20, 0xE6, 0x20,  // MOV AL,20h; OUT 20h,AL
        0x5A, 0x58, 0xCF,        // POP DX; POP AX; IRET
    };
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "after power-on");
        QorBoard board;
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(200);  // booted: nothing to boot from, halted at 0000:7C00
        if (restarted) {
            ASSERT_TRUE(
                RestartedThrough(board, {
                                            0x30, 0xC0, 0xE6, 0x21,        // XOR AL,AL; OUT 21h,AL
                                            0xEA, 0x00, 0x00, 0xFF, 0xFF,  // JMP FFFF:0000
                                        }));
        }
        board.Put(0x700, handler);
        board.Put(0x600, program);
        board.Put(kTaken, {0x00});
        JumpTo(board.Cpu(), 0, 0x600);
        board.RunMilliseconds(20);
        EXPECT_EQ(board.Ram8(kTaken), 1);
    }
}

// The memory refresh runs once the self test is done, as on an IBM PC/XT: DMA channel 0 counts
// down from FFFFh on every request of timer channel 1, which a program sees in the channel's
// count and its terminal count. The same after a restart by a program that stopped the
// controller (master clear) with the channel's count left at 0.
TEST(BiosPost, TheSelfTestStartsTheMemoryRefresh) {
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "after power-on");
        QorBoard board;
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(200);  // booted: nothing to boot from, halted at 0000:7C00
        if (restarted) {
            ASSERT_TRUE(
                RestartedThrough(board, {
                                            0xE6, 0x0D,              // OUT 0Dh,AL: master clear
                                            0x30, 0xC0, 0xE6, 0x01,  // XOR AL,AL; OUT 01h,AL
                                            0xE6, 0x01,              // OUT 01h,AL
                                            0xEA, 0x00, 0x00, 0xFF, 0xFF,  // JMP FFFF:0000
                                        }));
        }
        uint8_t retry = 0;
        auto count = [&] {
            board.machine.ports->WriteByte(0x0C, 0x00);
            const uint8_t low = board.machine.ports->ReadByte(0x01, 0, &retry);
            return static_cast<uint16_t>(low | board.machine.ports->ReadByte(0x01, 0, &retry) << 8);
        };
        const DmaChannel& refresh = *board.machine.dma->GetChannel(0);
        EXPECT_FALSE(refresh.masked);
        EXPECT_TRUE(refresh.autoInit);
        EXPECT_EQ(refresh.baseCount, 0xFFFF);
        const uint16_t before = count();
        board.RunMilliseconds(1);
        // About 66 refresh cycles a millisecond (every 18 ticks of 1.19 MHz).
        const uint16_t after = count();
        EXPECT_GE(static_cast<uint16_t>(before - after), 60);
        EXPECT_LE(static_cast<uint16_t>(before - after), 72);
    }
}

// The self test leaves the master controller's lines closed but for the timer, the keyboard and
// the diskette, as the IBM PC/XT BIOS does. On a later processor it also starts the AT's second
// controller, whose lines reach the processor only through the master's line 2: that line stays
// open, as the IBM AT BIOS leaves it, so a request of the clock (line 8) that a program hooks and
// opens at the second controller alone reaches its handler.
TEST(BiosPost, TheMastersMaskLeavesTheSecondControllersCascadeOpenOnAnAt) {
    struct Case {
        const char* name;
        BiosBoard::Pics pics;
        bool later;
        uint8_t mask;
    };
    const Case cases[] = {
        {"XT", BiosBoard::Pics::kXt, false, 0xBC},
        {"AT", BiosBoard::Pics::kAtPair, true, 0xB8},
    };
    constexpr uint32_t kTaken = 0x500;
    const Bytes handler = {
        0xFE, 0x06, 0x00, 0x05,  // INC BYTE [0500h]
        0x50, 0xB0, 0x20,        // PUSH AX; MOV AL,20h
        0xE6, 0xA0, 0xE6, 0x20,  // OUT A0h,AL; OUT 20h,AL
        0x58, 0xCF,              // POP AX; IRET
    };
    const Bytes program = {
        0xE4, 0xA1, 0x24, 0xFE, 0xE6, 0xA1,  // IN AL,A1h; AND AL,FEh; OUT A1h,AL: line 8
        0xFB, 0xEB, 0xFE,                    // STI; JMP $
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BiosBoard board(c.pics);
        board.DeclareOwnModelHooks();
        ASSERT_TRUE(board.PowerOn());
        if (c.later) {
            board.cpu->modelCode = 0x2000;  // the start set the model's own code
        }
        board.bios->Post();
        EXPECT_EQ(board.pic->Regs().imr & 0xFF, c.mask);
        if (board.picPair == nullptr) {
            continue;
        }
        board.SetVector(0x70, 0x0000, 0x0700);
        board.Put(0x700, handler);
        board.Put(0x600, program);
        board.Put(kTaken, {0x00});
        board.Jump(0x0000, 0x0600);
        ASSERT_TRUE(board.RunUntil(0x607));  // the line opened, interrupts on
        board.interrupts->SetIrqLine(8, 1);
        board.RunUntil(0x70D, 200);  // the handler's IRET
        EXPECT_EQ(board.Byte(kTaken), 1);
    }
}

TEST(BiosPost, ProgramsTheInterruptControllerTheTimerAndTheStack) {
    BiosBoard board;
    ASSERT_TRUE(board.BootOwnModel());
    // Master controller: vectors 08h-0Fh.
    EXPECT_EQ(board.pic->Regs().ivi, 0x08u);
    EXPECT_EQ(board.pic->Regs().icw[0] & 0xFF, 0x13u);
    // Timer: counter 0 mode 3 with 65536, counter 1 refresh, counter 2 the speaker's 0133h.
    EXPECT_EQ(board.pit->GetChannel(0)->State().cwr, 0x36);
    EXPECT_EQ(board.pit->GetChannel(1)->State().cwr, 0x54);
    EXPECT_EQ(board.pit->GetChannel(1)->State().cr, 0x0012);
    EXPECT_EQ(board.pit->GetChannel(2)->State().cwr, 0xB6);
    EXPECT_EQ(board.pit->GetChannel(2)->State().cr, 0x0133);
    EXPECT_EQ(board.cpu->SS.selector, 0x0000);
    EXPECT_EQ(board.cpu->SS.base, 0u);
    EXPECT_EQ(board.cpu->ESP, 0x3FDu);
    EXPECT_FALSE(board.cpu->IsFlagSet(Flag::kIF));
    EXPECT_EQ(board.breakSuspendCount, 0);
}

TEST(BiosPost, HardDiskTableTakesTheReadyDrivesGeometry) {
    test_support::TempFolder folder;
    // 615 cylinders, 4 heads, 17 sectors: a geometry the drive knows by the size.
    test_support::WriteFileBytes(folder / "c.img", std::vector<uint8_t>(41820 * 512, 0));
    QorBoard board;
    ASSERT_TRUE(
        board.Mount(DriveManagerInterface::MediaClass::kHardDisk, 0, (folder / "c.img").string()));
    ASSERT_TRUE(board.PowerOn());
    const DiskDrive* drive = board.machine.hdc->GetDrive(0);
    ASSERT_NE(drive, nullptr);
    ASSERT_TRUE(drive->IsReady());
    ASSERT_NE(drive->Cylinders(), 0u);
    const uint8_t* ram = board.machine.memory->RamBase();
    Bytes expected(16, 0x00);
    expected[0] = static_cast<uint8_t>(drive->Cylinders());
    expected[1] = static_cast<uint8_t>(drive->Cylinders() >> 8);
    expected[2] = static_cast<uint8_t>(drive->Heads());
    expected[14] = static_cast<uint8_t>(drive->SectorsPerTrack());
    EXPECT_EQ(Bytes(ram + 0xFE401, ram + 0xFE411), expected);
    // The second slot holds no image.
    EXPECT_EQ(Bytes(ram + 0xFE411, ram + 0xFE421), Bytes(16, 0x00));
}

// Records the bytes written to the AT chipset's ports.
struct PortLog {
    static bool Write(void* context, uint32_t port, uint32_t size, const void* value) {
        auto* log = static_cast<PortLog*>(context);
        if (size == 1) {
            log->writes.push_back({port, *static_cast<const uint8_t*>(value)});
        }
        return true;
    }
    std::vector<std::pair<uint32_t, uint8_t>> writes;
};

TEST(BiosPost, LaterProcessorModelByteAndAtChipset) {
    const std::vector<std::pair<uint32_t, uint8_t>> atWrites = {
        {0x64, 0x60}, {0x60, 0x45}, {0x64, 0xD1}, {0x60, 0xDF},
        {0x70, 0x0A}, {0x71, 0x26}, {0x70, 0x0B}, {0x71, 0x02}};
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later);
        BiosBoard board;
        ASSERT_TRUE(board.PowerOn());
        PortLog log;
        for (uint32_t port : {0x60u, 0x64u, 0x70u, 0x71u}) {
            board.ports->SetWriteHandler(port, &log, &PortLog::Write);
        }
        if (later) {
            board.cpu->modelCode = 0x2000;
        }
        board.bios->Post();
        EXPECT_EQ(board.Byte(0xFFFFE), later ? 0xFC : 0xFB);
        EXPECT_EQ(log.writes, later ? atWrites : decltype(atWrites){});
        EXPECT_EQ(Sum(board, 0xF0000, 0x10000), 0);
    }
}

TEST(BiosVideoRom, HeaderFontVectorsAndChecksum) {
    BiosBoard board;
    ASSERT_TRUE(board.BootOwnModel());
    EXPECT_EQ(board.Bytes(0xC0000, 4), (Bytes{0x55, 0xAA, 0x80, 0xCB}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(board.Ram() + 0xC001E), 3), "IBM");
    EXPECT_EQ(board.Bytes(0xC1000, 2048), Bytes(BiosFont8x8, BiosFont8x8 + 2048));
    EXPECT_EQ(board.VectorEntry(0x1F), 0xC1400000u);
    EXPECT_EQ(board.VectorEntry(0x43), 0xC1000000u);
    EXPECT_EQ(Sum(board, 0xC0000, 0x10000), 0);
}

TEST(BiosFont, SampleGlyphs) {
    struct Glyph {
        uint8_t code;
        Bytes rows;
    };
    const Glyph glyphs[] = {
        {0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x01, {0x1C, 0x22, 0x55, 0x41, 0x5D, 0x22, 0x1C, 0x00}},
        {0x30, {0x3E, 0x67, 0x6F, 0x7B, 0x73, 0x63, 0x3E, 0x00}},
        {0x41, {0x3E, 0x63, 0x63, 0x7F, 0x63, 0x63, 0x63, 0x00}},
        {0x61, {0x00, 0x00, 0x3E, 0x03, 0x3F, 0x63, 0x3F, 0x00}},
        {0x80, {0x3F, 0x63, 0x63, 0x63, 0x7F, 0x63, 0x63, 0x00}},
        {0xB0, {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}},
        {0xB3, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
        {0xC4, {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
        {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0xFF, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Glyph& g : glyphs) {
        EXPECT_EQ(Bytes(BiosFont8x8 + g.code * 8, BiosFont8x8 + g.code * 8 + 8), g.rows)
            << std::hex << int{g.code};
    }
}

// Records the characters that reach the INT 10h hook.
struct TeletypeLog {
    static bool Hook(void* context, uint32_t, uint32_t, uint32_t, CpuInterface*, uint64_t*) {
        auto* log = static_cast<TeletypeLog*>(context);
        log->calls.push_back(static_cast<uint16_t>(log->cpu->EAX));
        log->pages.push_back(static_cast<uint8_t>(log->cpu->EBX >> 8));
        return true;
    }
    X86CpuBase* cpu = nullptr;
    std::vector<uint16_t> calls;
    std::vector<uint8_t> pages;
};

// The own model booted, its INT 10h calls logged.
class BiosConsoleText : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.BootOwnModel());
        log.cpu = board.cpu;
        board.interrupts->SetVectorHook(0x10, &log, &TeletypeLog::Hook);
    }

    BiosBoard board;
    TeletypeLog log;
};

TEST_F(BiosConsoleText, PrintStringUsesTheTeletypeAndRestoresAxBx) {
    board.cpu->EAX = 0xABCD1234;
    board.cpu->EBX = 0x99997707;
    board.bios->PrintString(nullptr, true);
    EXPECT_EQ(log.calls, (std::vector<uint16_t>{0x0E0D, 0x0E0A}));
    EXPECT_EQ(log.pages, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(board.cpu->EAX, 0xABCD1234u);
    EXPECT_EQ(board.cpu->EBX, 0x99997707u);

    log.calls.clear();
    board.bios->PrintString("Hi", false);
    EXPECT_EQ(log.calls, (std::vector<uint16_t>{0x0E48, 0x0E69}));
}

TEST_F(BiosConsoleText, BannerSetsModeThreeAndNamesTheVideoBios) {
    board.bios->PrintBanner();
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.front(), 0x0003);
    std::string text;
    for (size_t i = 1; i < log.calls.size(); ++i) {
        text.push_back(static_cast<char>(log.calls[i] & 0xFF));
    }
    EXPECT_EQ(text, "QOR x86 BIOS v.0.10 (15/12/2013)\r\n\r\nCGA Video BIOS Emulation\r\n\r\n");
}

TEST(BiosBoot, ResetRunsToInt19WhichPlantsTheStubs) {
    BiosBoard board;
    ASSERT_TRUE(board.BootOwnModel());
    EXPECT_EQ(board.cpu->CS.base + board.cpu->IP(), 0xFFFF0u);
    // Reset jump, the video ROM's far return, then INT 19h into its stub.
    ASSERT_TRUE(board.RunUntil(0xFE6F2, 50));
    EXPECT_FALSE(board.bios->replantPending);
    EXPECT_EQ(board.Bytes(0xFFEA5, 4), (Bytes{0xF1, 0x08, 0x50, 0x51}));
    EXPECT_EQ(board.Bytes(0xFE6F2, 3), (Bytes{0xF1, 0x19, 0xCF}));
    // The far call and INT 19h pushed just below 0000:03FD.
    EXPECT_EQ(board.cpu->ESP, 0x3FDu - 6);
    EXPECT_EQ(board.Word(0x3FD - 6), 0xE064);

    // A guest program asks for the equipment word and the memory size.
    board.Put(0x7C00, {0xCD, 0x11,  // INT 11h
                       0x89, 0xC3,  // MOV BX,AX
                       0xCD, 0x12,  // INT 12h
                       0xCD, 0x14,  // INT 14h: no serial service
                       0xF4});      // HLT
    board.Jump(0x0000, 0x7C00);
    board.cpu->EAX = 0x0100;
    ASSERT_TRUE(board.RunUntil(0x7C08, 200));
    EXPECT_EQ(board.cpu->EBX & 0xFFFF, 0x0463u);
    EXPECT_EQ(board.cpu->EAX & 0xFFFF, 0xFF80u);  // INT 12h gave 0280h, INT 14h AH = FFh
}

TEST(BiosBoot, ServicesNotYetServedReturnWithRegistersUnchanged) {
    BiosBoard board;
    ASSERT_TRUE(board.BootOwnModel());
    ASSERT_TRUE(board.RunUntil(0xFE6F2, 50));
    // INT 67h finds no page store: F1 67 does nothing and the stub returns.
    board.bios->ems->Reset(false);
    board.Put(0x7C00, {0xCD, 0x67, 0xF4});
    board.Jump(0x0000, 0x7C00);
    board.cpu->EAX = 0x4000;
    board.cpu->EBX = 0x1234;
    ASSERT_TRUE(board.RunUntil(0x7C02, 200));
    EXPECT_EQ(board.cpu->EAX, 0x4000u);
    EXPECT_EQ(board.cpu->EBX, 0x1234u);
}

}  // namespace
}  // namespace emu::test
