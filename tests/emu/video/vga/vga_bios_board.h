// SPDX-License-Identifier: GPL-2.0-or-later
// A board with the VGA card and the emulated BIOS attached with the VGA video type, which no
// machine of the catalogue builds: an 8086-class processor at 4.77 MHz, the timer and the
// interrupt controller of the own virtual XT, the card in a video selector with its 128 KB window
// at A0000h (the 256 KB VGA of kind 2), and the BIOS, powered on through its power-on self test.
// Guest programs run from 1000:0000 and report through port E9h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "common/stream.h"
#include "common/text_console.h"
#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/devices/pc_board_chips.h"
#include "emu/devices/pic8259.h"
#include "emu/devices/pit_chip.h"
#include "emu/host/video_renderer.h"
#include "emu/machines/bios_x86.h"
#include "emu/storage/drive_manager.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/video_selector.h"
#include "support/console_lines.h"
#include "tests/emu/machines/guest_cpu.h"
#include "tests/emu/video/vga/vga_card_slot.h"

namespace emu::vga_test {

class VgaBiosBoard : public Machine {
public:
    static constexpr uint32_t kReportPort = 0xE9;
    static constexpr uint16_t kProgramSegment = 0x1000;
    // The last byte of a program's report.
    static constexpr uint8_t kDone = 0xFF;

    VgaBiosBoard() {
        name.Assign("VGABIOS", -1);
        CreateSubsystems();
        SetLogConsole(&console);
        cpu = test::AddPc8086(*this);
        pit = test::AddPcTimer(*this);
        pic = test::AddPcPic(*this);
        card = AddVgaCard(*this, selector);
        bios = new BiosX86;
        AddDevice(bios, nullptr, nullptr);
        bios->Attach(cpu, card, BiosX86::kVideoVga, nullptr);
        drives->SetFloppyCount(2);
        SetRenderer(&renderer);
    }
    ~VgaBiosBoard() override {
        Stop();
        SetRenderer(nullptr);
    }

    // The own model's hooks, 1 MB of address space with 640 KB of RAM and the video window
    // writable, the devices started, the power-on self test and the services' stubs. With
    // extraAreaBytes the memory map has a visible extra area of that size, which the card takes
    // as its memory.
    bool PowerOn(uint32_t extraAreaBytes = 0) {
        EXPECT_TRUE(bios->RegisterEmuInts());
        if (!memory->Allocate(0x100000, 0, extraAreaBytes)) {
            return false;
        }
        int32_t rate = 22050;
        if (!Start(&rate) || !memory->SetPageAccess(1, 0, 1024) ||
            !memory->SetPageAccess(3, 0, 640) || !memory->SetPageAccess(3, 0x280, 0x80)) {
            return false;
        }
        // The start hides the extra area; the machine shows it afterwards.
        if (extraAreaBytes != 0) {
            memory->SetExtraAreaEnabled(true);
        }
        ports->SetWriteHandler(kReportPort, this, &OnReport);
        bios->Post();
        // The stubs that the BIOS plants at its first bootstrap.
        bios->ReplantStubs();
        return true;
    }

    // Loads the flat binary at path to 1000:0000 and runs it until it reports kDone (or the
    // budget runs out); true when it did.
    bool RunGuest(const std::string& path, int32_t maxSlices = 4000) {
        const std::vector<uint8_t> program = test_support::ReadFileBytes(path);
        if (program.empty()) {
            ADD_FAILURE() << "no guest program " << path;
            return false;
        }
        std::memcpy(memory->RamBase() + kProgramSegment * 16u, program.data(), program.size());
        test::JumpTo(*cpu, kProgramSegment, 0);
        report.clear();
        for (int32_t i = 0; i < maxSlices; ++i) {
            if (!report.empty() && report.back() == kDone) {
                return true;
            }
            cpu->Execute(4000);
        }
        return !report.empty() && report.back() == kDone;
    }

    static bool OnReport(void* context, uint32_t /*port*/, uint32_t size, const void* value) {
        auto* board = static_cast<VgaBiosBoard*>(context);
        const auto* bytes = static_cast<const uint8_t*>(value);
        board->report.insert(board->report.end(), bytes, bytes + size);
        return true;
    }

    // The next frame, drawn at once.
    void Frame() { card->RenderFrame(); }
    uint32_t Pixel(int32_t x, int32_t y) const { return renderer.Pixel(x, y); }
    // Writes the frame as <name>.bmp under the build's test output folder ("vga_frames").
    void SaveFrame(const std::string& frameName) {
        common::MemoryStream bmp;
        bmp.Create(0, 1024);
        ASSERT_TRUE(renderer.SaveBmp(bmp));
        const std::filesystem::path folder =
            std::filesystem::path(QDE_TEST_OUTPUT_DIR) / "vga_frames";
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / (frameName + ".bmp");
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bmp.Data()),
                  static_cast<std::streamsize>(bmp.Size()));
        ASSERT_TRUE(out.good());
        std::cout << "frame: " << file.string() << "\n";
    }

    // The console's lines since the last call, oldest first.
    std::vector<std::string> TakeLines() { return test_support::TakeConsoleLines(console); }

    uint8_t Ram8(uint32_t address) const { return memory->RamBase()[address]; }
    uint16_t Ram16(uint32_t address) const {
        return static_cast<uint16_t>(Ram8(address) | Ram8(address + 1) << 8);
    }

    common::TextConsole console;
    OffscreenRenderer renderer;
    X86Cpu8086* cpu = nullptr;
    PitChip* pit = nullptr;
    Pic8259* pic = nullptr;
    VideoSelector* selector = nullptr;
    VgaCard* card = nullptr;
    BiosX86* bios = nullptr;
    // The bytes the running program wrote to port E9h.
    std::vector<uint8_t> report;
};

}  // namespace emu::vga_test
