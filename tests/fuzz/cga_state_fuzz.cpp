// SPDX-License-Identifier: GPL-2.0-or-later
// The CGA card's saved state (its device blocks, "_VIDP", "_VIDD" and its own registers) loaded
// into the card of a started machine, whose 6845 then takes start and cursor values from the
// input too. Whatever the load accepts must leave the card safe to run: frames in every mode the
// registers decode to, the cursor, the blink event, the status register and guest accesses over
// the whole window stay inside the video memory, the font and the frame.

#include "common/state_block.h"
#include "emu/core/memory_map.h"
#include "emu/video/cga_card.h"
#include "fuzz_support.h"
#include "video_fuzz_machine.h"

namespace {

class CgaMachine : public video_fuzz::VideoMachine {
public:
    CgaMachine() {
        card = new emu::CgaCard;
        selector->AddChild(card, "CGA Video", "CGA");
        card->SetPageWindow(0, 0x2E0, 0x20, true, true);
        card->ConnectPorts(0x3D0);
        card->EnableExtensions(true, true);
        UseRenderer();
    }

    // What a machine does with a loaded card, with the 6845's cursor and start registers taken
    // from crtc (6 bytes: R10 to R15).
    void Exercise(const uint8_t* crtc) {
        card->RedrawFrame(true);
        for (int32_t i = 0; i < 6; ++i) {
            Out(0x3D4, static_cast<uint8_t>(10 + i));
            Out(0x3D5, crtc[i]);
        }
        for (int i = 0; i < 400; ++i) {
            TickEventBus();
        }
        emu::CgaCard::OnBlinkEvent(card, nullptr, nullptr);
        card->RenderFrame();
        for (uint32_t port = 0x3D0; port < 0x3E0; ++port) {
            In(port);
        }
        for (uint32_t address = 0xB8000; address < 0xC0000; address += 251) {
            memory->WriteByte(address, static_cast<uint8_t>(address));
            memory->ReadByte(address, 1);
            card->WriteVideoByte(address, 0x20);
            card->ReadVideoByte(address, 0);
        }
        // Another mode from the same registers, drawn at once.
        Out(0x3D8, static_cast<uint8_t>(card->ModeRegister ^ 0x3F));
        card->RenderFrame();
    }

    emu::CgaCard* card = nullptr;
};

fuzz::Bytes Saved(uint8_t color, uint8_t mode, bool fontRam) {
    CgaMachine machine;
    if (!machine.StartAt22050()) {
        return {};
    }
    machine.Out(0x3D9, color);
    machine.Out(0x3D8, mode);
    for (uint32_t i = 0; i < 0x8000; i += 3) {
        machine.memory->WriteByte(0xB8000 + i, static_cast<uint8_t>(i * 13));
    }
    machine.In(0x3DA);
    for (int i = 0; i < 300; ++i) {
        machine.TickEventBus();
    }
    machine.card->SetFontRamWindow(fontRam);
    return fuzz::SaveState(*machine.card);
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(0x00, 0x29, false), Saved(0x21, 0x0A, false), Saved(0x80, 0x9E, false),
            Saved(0x00, 0x1A, true), Saved(0x80, 0x8E, false)};
}

void Run(const uint8_t* data, size_t size) {
    CgaMachine machine;
    fuzz::Check(machine.StartAt22050());  // the target's own machine must start
    if (fuzz::LoadState(*machine.card, data, size)) {
        machine.Exercise(fuzz::Tail<6>(data, size).data());
        fuzz::SaveState(*machine.card);
    }
}

}  // namespace

QDE_FUZZ_TARGET(cga_state, Seeds, Run);
