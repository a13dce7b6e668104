// SPDX-License-Identifier: GPL-2.0-or-later
// The saved state of the Trident, Tseng ET4000AX and ET4000/W32, Cirrus and OAK chips: the first
// byte chooses the chip (the card of that kind is started), the rest is the chip's object block.
// Whatever the load accepts must leave the chip safe to run: every extended register of every
// group written and read, the extension ports and the OAK's and W32's indexed registers, the
// banks those writes move used by planar and VBE accesses over the whole window, a frame with
// the chip's display geometry, and a second save.
#include <filesystem>

#include "common/files.h"
#include "common/state_block.h"
#include "emu/core/memory_map.h"
#include "emu/video/vga/svga_chip.h"
#include "emu/video/vga/svga_oak.h"
#include "emu/video/vga/svga_trident.h"
#include "emu/video/vga/svga_tseng.h"
#include "emu/video/vga/vga_card.h"
#include "fuzz_support.h"
#include "video_fuzz_machine.h"

namespace {

constexpr int32_t kKinds[] = {emu::VgaCard::kKindTrident, emu::VgaCard::kKindEt4000,
                              emu::VgaCard::kKindW32, emu::VgaCard::kKindCirrus,
                              emu::VgaCard::kKindOak};

// The chips start only with their VGA BIOS image: made-up ones beside a program of this process
// (a program outside /usr and /opt keeps its data files in its own folder).
void InstallImages() {
    static const bool installed = [] {
        const std::filesystem::path program = fuzz::TempFolder() / "app";
        common::Folders::OverrideHostPaths((program / "qde").string().c_str(),
                                           (fuzz::TempFolder() / "appdata").string().c_str());
        common::Folders::Init();
        const uint8_t image[] = {0x55, 0xAA, 0x40};
        for (const char* name :
             {"tvga_c43.bin", "et4000.bin", "et4000_2.bin", "cl5422.bin", "vgabios.bin"}) {
            fuzz::WriteFile(program / name, image, sizeof(image));
        }
        return true;
    }();
    (void)installed;
}

// Installs the images before the machine's subsystems exist (the first base is built first).
struct ImagesInstalled {
    ImagesInstalled() { InstallImages(); }
};

class ChipMachine : private ImagesInstalled, public video_fuzz::VideoMachine {
public:
    explicit ChipMachine(int32_t kind) {
        card = new emu::VgaCard;
        selector->AddChild(card, "VGA Video", "VGA");
        card->SetPageWindow(0, 0x280, 0x80, true, true);
        card->ConnectPorts();
        card->VideoKind = kind;
        UseRenderer();
    }
    emu::SvgaChip& Chip() { return *card->ChipOfKind(card->ActiveKind); }

    void Indexed(uint32_t port, uint8_t index, uint8_t value) {
        Out(port, index);
        Out(port + 1, value);
        In(port + 1);
    }

    // Every register and port the chips answer, with values from v.
    void Registers(const uint8_t* v) {
        for (uint32_t i = 0x19; i < 0x100; ++i) {
            Indexed(0x3D4, static_cast<uint8_t>(i), static_cast<uint8_t>(v[0] + i));
        }
        for (uint32_t i = 0x05; i < 0x100; ++i) {
            Indexed(0x3C4, static_cast<uint8_t>(i), static_cast<uint8_t>(v[1] ^ i));
        }
        for (uint32_t i = 0x09; i < 0x10; ++i) {
            Indexed(0x3CE, static_cast<uint8_t>(i), static_cast<uint8_t>(v[2] + i));
        }
        for (uint32_t i = 0x15; i < 0x20; ++i) {
            In(0x3DA);
            Out(0x3C0, static_cast<uint8_t>(i));
            Out(0x3C0, v[3]);
            In(0x3C1);
        }
        for (uint32_t port : {0x3BFu, 0x3CBu, 0x3CDu, 0x3D8u, 0x3D9u, 0x3DEu, 0x3DFu}) {
            Out(port, static_cast<uint8_t>(v[4] + port));
            In(port);
        }
        if (auto* oak = dynamic_cast<emu::SvgaOakOti077*>(&Chip())) {
            for (uint32_t i = 0; i < 0x20; ++i) {
                Indexed(0x3DE, static_cast<uint8_t>(i), static_cast<uint8_t>(v[5] + i));
            }
            oak->ReadDataPort(true);
        }
        if (auto* w32 = dynamic_cast<emu::SvgaTsengEt4000W32*>(&Chip())) {
            for (uint32_t i = 0xDF; i < 0xFA; ++i) {
                w32->IndexedDataIndex = i;
                w32->WriteIndexedData(v[5]);
                w32->ReadIndexedData(false);
            }
            w32->IndexedDataIndex = 0;
        }
    }

    // Guest accesses over the whole window in a planar mode, then in a VBE mode.
    void Memory() {
        Indexed(0x3C4, 0x04, 0x06);
        Indexed(0x3CE, 0x05, 0x00);
        Indexed(0x3CE, 0x06, 0x05);
        for (uint32_t address = 0xA0000; address < 0xB0000; address += 257) {
            memory->WriteWord(address, static_cast<uint16_t>(address));
            memory->ReadByte(address, 0);
        }
        card->RenderFrame();
        if (card->Vbe.SetMode(0x101)) {
            for (uint32_t address = 0xA0000; address < 0xB0000; address += 263) {
                memory->WriteDword(address, address);
                memory->ReadByte(address, 0);
            }
            card->RenderFrame();
            card->Vbe.SetMode(-1);
        }
    }

    emu::VgaCard* card = nullptr;
};

fuzz::Bytes Saved(size_t chip, uint8_t seed) {
    ChipMachine machine(kKinds[chip]);
    fuzz::Check(machine.StartAt22050());  // the target's own machine must start
    const uint8_t values[6] = {
        seed, static_cast<uint8_t>(seed * 3),    static_cast<uint8_t>(seed + 7),
        seed, static_cast<uint8_t>(seed ^ 0x5A), 0x11};
    machine.Registers(values);
    return fuzz::SaveObject(machine.Chip(), {static_cast<uint8_t>(chip)});
}

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    for (size_t chip = 0; chip < std::size(kKinds); ++chip) {
        seeds.push_back(Saved(chip, 0x00));
        seeds.push_back(Saved(chip, 0xA3));
    }
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    if (size < 1) {
        return;
    }
    ChipMachine machine(kKinds[data[0] % std::size(kKinds)]);
    fuzz::Check(machine.StartAt22050());  // the target's own machine must start
    if (!fuzz::LoadObject(machine.Chip(), data + 1, size - 1)) {
        return;
    }
    const auto values = fuzz::Tail<6>(data + 1, size - 1);
    machine.Memory();
    machine.Registers(values.data());
    machine.Memory();
    fuzz::SaveObject(machine.Chip());
}

}  // namespace

QDE_FUZZ_TARGET(svga_chip_state, Seeds, Run);
