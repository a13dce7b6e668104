// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA card's saved state: its object block (the adapter's blocks, the card's own records,
// then the blocks of the CRT controller, attribute controller, sequencer, graphics controller,
// DAC and the active chip, here the Bochs chip's plain VGA form) loaded into the card of a
// started machine, also with a VBE mode on. Whatever the load accepts must leave the card safe to
// run: the frame after the load, guest reads and writes over the whole window in every read and
// write mode, the cursor and its blink, the ports, and a second save.

#include "common/state_block.h"
#include "emu/core/memory_map.h"
#include "emu/video/vga/svga_bochs.h"
#include "emu/video/vga/vga_card.h"
#include "fuzz_support.h"
#include "video_fuzz_machine.h"

namespace {

class VgaMachine : public video_fuzz::VideoMachine {
public:
    VgaMachine() {
        card = new emu::VgaCard;
        selector->AddChild(card, "VGA Video", "VGA");
        card->SetPageWindow(0, 0x280, 0x80, true, true);
        card->ConnectPorts();
        card->SkipBiosImage = true;
        card->DefaultKind = emu::VgaCard::kKindBochsVga;
        UseRenderer();
    }

    void Indexed(uint32_t port, uint8_t index, uint8_t value) {
        Out(port, index);
        Out(port + 1, value);
    }
    // A register picture: sequencer memory mode, graphics mode and miscellaneous, attribute
    // mode control, CRTC row height and mode control.
    void Program(uint8_t memoryMode, uint8_t graphicsMode, uint8_t misc, uint8_t attrMode,
                 uint8_t maxScan, uint8_t modeControl) {
        Indexed(0x3D4, 0x11, 0x00);
        Indexed(0x3C4, 0x04, memoryMode);
        Indexed(0x3CE, 0x05, graphicsMode);
        Indexed(0x3CE, 0x06, misc);
        Indexed(0x3D4, 0x09, maxScan);
        Indexed(0x3D4, 0x17, modeControl);
        Indexed(0x3D4, 0x01, 0x4F);
        Indexed(0x3D4, 0x12, 0x8F);
        Indexed(0x3D4, 0x13, 0x28);
        In(0x3DA);
        Out(0x3C0, 0x10);
        Out(0x3C0, attrMode);
        Out(0x3C0, 0x20);
    }

    // What a machine does with a loaded card.
    void Exercise(const uint8_t* extra) {
        card->RenderFrame();
        for (int i = 0; i < 300; ++i) {
            TickEventBus();
        }
        emu::VgaCard::OnBlinkEvent(card, nullptr, nullptr);
        for (uint32_t port = 0x3B0; port < 0x3E0; ++port) {
            In(port);
        }
        for (uint8_t mode = 0; mode < 4; ++mode) {
            Indexed(0x3CE, 0x05, static_cast<uint8_t>(mode | (extra[0] & 0x78)));
            card->PrepareFrame();
            for (uint32_t address = 0xA0000; address < 0xC0000; address += 509) {
                memory->WriteWord(address, static_cast<uint16_t>(address));
                memory->ReadByte(address, 0);
                memory->WriteDword(address + 1, address);
            }
        }
        // The registers as they are, with the start address and line compare from the input.
        Indexed(0x3D4, 0x0C, extra[1]);
        Indexed(0x3D4, 0x0D, extra[2]);
        Indexed(0x3D4, 0x18, extra[3]);
        card->RenderFrame();
        card->Resync(0);
    }

    emu::VgaCard* card = nullptr;
};

fuzz::Bytes Saved(uint8_t memoryMode, uint8_t graphicsMode, uint8_t misc, uint8_t attrMode,
                  uint8_t maxScan, uint8_t modeControl, int32_t vbeMode = -1) {
    VgaMachine machine;
    if (!machine.StartAt22050()) {
        return {};
    }
    machine.Program(memoryMode, graphicsMode, misc, attrMode, maxScan, modeControl);
    machine.card->LoadCharTable8x8(0);
    for (uint32_t i = 0; i < 0x10000; i += 7) {
        machine.memory->WriteByte(0xA0000 + i, static_cast<uint8_t>(i * 13));
    }
    machine.Out(0x3C8, 0x00);
    for (int i = 0; i < 48; ++i) {
        machine.Out(0x3C9, static_cast<uint8_t>(i));
    }
    if (vbeMode >= 0) {
        machine.card->Vbe.SetMode(vbeMode);
        machine.card->BochsChip->DebugLine.Assign("text", -1);
    }
    machine.card->RenderFrame();
    return fuzz::SaveObject(*machine.card);
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(0x02, 0x10, 0x0E, 0x0C, 0x0F, 0xA3),           // text
            Saved(0x06, 0x00, 0x05, 0x01, 0x00, 0xE3),           // 16 colours
            Saved(0x0E, 0x40, 0x05, 0x41, 0x41, 0xA3),           // chain-4
            Saved(0x06, 0x40, 0x05, 0x41, 0x41, 0xE3),           // unchained 256 colours
            Saved(0x02, 0x30, 0x0F, 0x01, 0xC1, 0xA2),           // CGA-compatible
            Saved(0x0E, 0x40, 0x05, 0x41, 0x41, 0xA3, 0xC146),   // VBE 320x200x8, kept memory
            Saved(0x0E, 0x40, 0x05, 0x41, 0x41, 0xA3, 0x410D)};  // VBE 320x200x15, linear
}

void Run(const uint8_t* data, size_t size) {
    VgaMachine machine;
    fuzz::Check(machine.StartAt22050());  // the target's own machine must start
    if (fuzz::LoadObject(*machine.card, data, size)) {
        machine.Exercise(fuzz::Tail<4>(data, size).data());
        fuzz::SaveObject(*machine.card);
    }
}

}  // namespace

QDE_FUZZ_TARGET(vga_state, Seeds, Run);
