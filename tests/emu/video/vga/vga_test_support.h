// SPDX-License-Identifier: GPL-2.0-or-later
// A board for the VGA card, which no machine of the catalogue builds: 1 MB of RAM, a processor
// whose clock the test sets, a video selector holding the card with its 128 KB window at A0000h
// and its ports, an off-screen renderer and a console. The test drives the card through the port
// and memory maps as a guest program would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/event_bus.h"
#include "emu/core/fake_cpu.h"
#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/core/pc_machine_test_support.h"
#include "emu/core/port_map.h"
#include "emu/host/video_renderer.h"
#include "emu/video/vga/svga_chip.h"
#include "emu/video/vga/svga_oak.h"
#include "emu/video/vga/svga_trident.h"
#include "emu/video/vga/svga_tseng.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/video_selector.h"
#include "support/console_lines.h"
#include "tests/emu/video/card_machine.h"
#include "tests/emu/video/vga/vga_card_slot.h"

namespace emu::vga_test {

// One VGA register row of a BIOS mode: misc output, CRTC 00h-18h, sequencer 0-4, graphics 0-8,
// attribute 00h-14h.
struct ModeRegisters {
    uint8_t misc;
    uint8_t crtc[25];
    uint8_t sequencer[5];
    uint8_t graphics[9];
    uint8_t attribute[21];
};

// The BIOS register rows of modes 03h, 04h, 06h, 12h and 13h.
inline constexpr ModeRegisters kMode03 = {
    0x63,
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xDB, 0x1C, 0x00, 0x07, 0x06, 0x07, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0xC7, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x01, 0x01, 0x03, 0x00, 0x02},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0E, 0x07, 0x10, 0x11, 0x12,
     0x13, 0x14, 0x15, 0x16, 0x17, 0x08, 0x00, 0x0F, 0x08, 0x00},
};
// 320x200 in four colours and 640x200 in two, at B8000h in the CGA's layout.
inline constexpr ModeRegisters kMode04 = {
    0x63,
    {0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC1, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xA2, 0xFF},
    {0x03, 0x09, 0x03, 0x00, 0x02},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x0F, 0x00, 0xFF},
    {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07, 0x10, 0x11, 0x12,
     0x13, 0x14, 0x15, 0x16, 0x17, 0x01, 0x00, 0x03, 0x00, 0x00},
};
inline constexpr ModeRegisters kMode06 = {
    0x63,
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0xC1, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9, 0xC2, 0xFF},
    {0x03, 0x01, 0x01, 0x00, 0x06},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x00, 0xFF},
    {0x00, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17,
     0x17, 0x17, 0x17, 0x17, 0x17, 0x01, 0x00, 0x01, 0x00, 0x00},
};
inline constexpr ModeRegisters kMode12 = {
    0xE3,
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
    {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x01, 0x00, 0x0F, 0x00, 0x00},
};
inline constexpr ModeRegisters kMode13 = {
    0x63,
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x01, 0x01, 0x0F, 0x00, 0x0E},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

class VgaMachine : public video_test::CardMachine<> {
public:
    VgaMachine() {
        name.Assign("VGAPC", -1);
        CreateSubsystems();
        cpu = new test::FakeCpuBase;
        AddDevice(cpu, "CPU", nullptr);
        card = AddVgaCard(*this, selector);
        SetRenderer(&renderer);
        SetLogConsole(&console);
    }
    // The debugger's read.
    uint8_t Peek(uint32_t port) {
        uint8_t retry = 0;
        return ports->ReadByte(port, 1, &retry);
    }
    void Crtc(uint8_t index, uint8_t value) {
        Out(0x3D4, index);
        Out(0x3D5, value);
    }
    void Seq(uint8_t index, uint8_t value) {
        Out(0x3C4, index);
        Out(0x3C5, value);
    }
    void Gfx(uint8_t index, uint8_t value) {
        Out(0x3CE, index);
        Out(0x3CF, value);
    }
    // An attribute register through the flip-flop, reset first by a status read.
    void Attr(uint8_t index, uint8_t value) {
        In(0x3DA);
        Out(0x3C0, index);
        Out(0x3C0, value);
    }
    // Programs a BIOS register row as the emulated BIOS's mode set does, display on at the end.
    void SetMode(const ModeRegisters& mode) {
        Out(0x3C2, mode.misc);
        Crtc(0x11, 0x00);
        for (uint8_t i = 0; i < 25; ++i) {
            Crtc(i, mode.crtc[i]);
        }
        for (uint8_t i = 0; i < 5; ++i) {
            Seq(i, mode.sequencer[i]);
        }
        for (uint8_t i = 0; i < 9; ++i) {
            Gfx(i, mode.graphics[i]);
        }
        for (uint8_t i = 0; i < 21; ++i) {
            Attr(i, mode.attribute[i]);
        }
        Out(0x3C0, 0x20);
    }

    // The console's lines since the last call, oldest first.
    std::vector<std::string> TakeLines() { return test_support::TakeConsoleLines(console); }
    // The colour of the last line printed.
    uint32_t LastColour() {
        for (const auto* list : {&console.pendingLines, &console.lines}) {
            if (list->Count() > 0) {
                return static_cast<uint32_t>(list->EntryAt(list->Count() - 1)->value);
            }
        }
        return 0;
    }

    test::FakeCpuBase* cpu = nullptr;
    VideoSelector* selector = nullptr;
    VgaCard* card = nullptr;
};

// The VGA BIOS image file of a chip kind (1-7).
inline const char* ChipImageName(int32_t kind) {
    switch (kind) {
        case VgaCard::kKindBochs:
        case VgaCard::kKindBochsVga:
            return "VGABios-Release.bin";
        case VgaCard::kKindTrident:
            return "tvga_c43.bin";
        case VgaCard::kKindEt4000:
            return "et4000.bin";
        case VgaCard::kKindW32:
            return "et4000_2.bin";
        case VgaCard::kKindCirrus:
            return "cl5422.bin";
        default:
            return "vgabios.bin";
    }
}

// A board whose card runs the chip of kind (1-7): a made-up image of the chip's VGA BIOS in the
// data folder, since the chips start only with their image.
class ChipBoard {
public:
    explicit ChipBoard(int32_t kind) {
        test::InstalledProgram::WriteFile(program.D() + ChipImageName(kind), {0x55, 0xAA, 0x40});
        machine.card->SkipBiosImage = false;
        machine.card->VideoKind = kind;
        started = machine.StartAt();
    }

    test::InstalledProgram program;
    VgaMachine machine;
    bool started = false;
};

// Fills every register of the chip, its own records included, with a pattern of its own (or
// zeros).
inline void FillChipRegisters(SvgaChip& chip, bool pattern) {
    uint8_t v = 0x11;
    auto fill = [&](SvgaRegisterGroup& g) {
        for (int32_t i = 0; i < g.Count(); ++i) {
            g.values[i] = pattern ? v : 0;
            v = static_cast<uint8_t>(v + 0x0B);
        }
    };
    for (int32_t g = 0; g < SvgaChip::kGroupCount; ++g) {
        fill(chip.GroupAt(static_cast<SvgaChip::Group>(g)));
    }
    if (auto* trident = dynamic_cast<SvgaTrident8900*>(&chip)) {
        trident->OldMode = pattern;
        trident->OldModeControl1 = pattern ? 0x21 : 0;
        trident->NewModeControl1 = pattern ? 0x22 : 0;
        trident->OldModeControl2 = pattern ? 0x23 : 0;
        trident->NewModeControl2 = pattern ? 0x24 : 0;
        trident->BankMask = pattern ? 0x07 : 0;
    }
    if (auto* tseng = dynamic_cast<SvgaTsengEt4000*>(&chip)) {
        tseng->Unlocked = pattern;
        tseng->SpareFlag = pattern;
    }
    if (auto* w32 = dynamic_cast<SvgaTsengEt4000W32*>(&chip)) {
        fill(w32->IndexedRegs);
    }
    if (auto* oak = dynamic_cast<SvgaOakOti077*>(&chip)) {
        fill(oak->OakRegs);
        oak->oakIndex = pattern ? 0x0D : 0;
    }
}

// Turns on the read and write trace switches of every register group of chip.
inline void TraceAllRegisters(SvgaChip& chip) {
    for (int32_t g = 0; g < SvgaChip::kGroupCount; ++g) {
        SvgaRegisterGroup& group = chip.GroupAt(static_cast<SvgaChip::Group>(g));
        for (int32_t i = 0; i < group.Count(); ++i) {
            group.traceRead[i] = group.traceWrite[i] = true;
        }
    }
}

// A break hook that always breaks and prints nothing more.
inline bool AlwaysBreak(void* /*context*/, bool* /*request*/, bool* print, int /*code*/) {
    *print = false;
    return true;
}

}  // namespace emu::vga_test
