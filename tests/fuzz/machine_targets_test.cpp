// SPDX-License-Identifier: GPL-2.0-or-later
// The whole-machine fuzz targets start their guest code where a boot sector starts, after the
// BIOS has run: the code's INT 10h and INT 13h reach the BIOS's services and come back with
// their results.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emu/video/cga_card.h"
#include "fuzz_support.h"
#include "xt_fuzz_machine.h"

namespace {

const fuzz::Target* FindTarget(const std::string& name) {
    for (const fuzz::Target& target : fuzz::Targets()) {
        if (name == target.name) {
            return &target;
        }
    }
    return nullptr;
}

// Runs the target over input and hands its board, once the guest ran, to look.
void RunAndLook(const char* name, const fuzz::Bytes& input,
                const std::function<void(fuzz::XtFuzzBoard&)>& look) {
    const fuzz::Target* target = FindTarget(name);
    ASSERT_NE(target, nullptr) << name;
    int looks = 0;
    fuzz::RunObserver() = [&](fuzz::XtFuzzBoard& board) {
        ++looks;
        look(board);
    };
    target->run(input.data(), input.size());
    fuzz::RunObserver() = nullptr;
    EXPECT_EQ(looks, 1);
}

// The head of a machine_guest_code input: the register file (AX BX CX DX SI DI BP SP SS ES DS
// FLAGS) with SS:SP 0000:7C00 and interrupts on, and no events.
fuzz::Bytes QuietStart() {
    const uint16_t words[] = {0, 0, 0, 0, 0, 0, 0, 0x7C00, 0, 0, 0, 0x0202};
    fuzz::Bytes input;
    for (uint16_t w : words) {
        input.push_back(static_cast<uint8_t>(w));
        input.push_back(static_cast<uint8_t>(w >> 8));
    }
    input.push_back(0);
    return input;
}

uint16_t Word(fuzz::XtFuzzBoard& board, uint32_t address) {
    const uint8_t* ram = board.machine.memory->RamBase();
    return static_cast<uint16_t>(ram[address] | ram[address + 1] << 8);
}

TEST(MachineTargetTest, GuestCodeReachesTheVideoAndDiskServices) {
    // INT 10h AX=0E51h prints 'Q'; INT 13h AX=0201h reads sector 1 of C: to 0000:8000; AX and the
    // flags it returns are stored at 0000:7E00; hlt; jmp $.
    fuzz::Bytes input = QuietStart();
    const fuzz::Bytes code = {0xB8, 0x51, 0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10, 0x31, 0xC0,
                              0x8E, 0xC0, 0xBB, 0x00, 0x80, 0xB8, 0x01, 0x02, 0xB9, 0x01,
                              0x00, 0xBA, 0x80, 0x00, 0xCD, 0x13, 0xA3, 0x00, 0x7E, 0x9C,
                              0x8F, 0x06, 0x02, 0x7E, 0xF4, 0xEB, 0xFE};
    input.insert(input.end(), code.begin(), code.end());
    RunAndLook("machine_guest_code", input, [](fuzz::XtFuzzBoard& board) {
        // The teletype wrote the character left of the cursor it moved on.
        const uint16_t cursor = Word(board, 0x450);
        ASSERT_GT(cursor & 0xFF, 0);
        const uint32_t cell = ((cursor >> 8) * 80u + (cursor & 0xFF) - 1) * 2;
        EXPECT_EQ(board.machine.cga->ReadVideoByte(0xB8000 + cell, 0), uint32_t{'Q'});
        // One sector read: AH=00h, AL=01h, carry clear.
        EXPECT_EQ(Word(board, 0x7E00), 0x0001);
        EXPECT_EQ(Word(board, 0x7E02) & 0x0001, 0);
    });
}

TEST(MachineTargetTest, TheDiskScanReachesTheDiskServices) {
    // A: (slot 0) with a 360 KB image (size index 7), scanned (odd third byte).
    const fuzz::Bytes input = {0, 7, 1};
    RunAndLook("machine_disk_image", input, [](fuzz::XtFuzzBoard& board) {
        // The scan keeps the drive and what INT 13h AH=08h said of it: 9 sectors per track,
        // heads 0-1, cylinders 0-39.
        const uint8_t* ram = board.machine.memory->RamBase();
        EXPECT_EQ(ram[0x7CC2], 0x00);
        EXPECT_EQ(ram[0x7CC3], 9);
        EXPECT_EQ(ram[0x7CC4], 1);
        EXPECT_EQ(Word(board, 0x7CC5), 39);
    });
}

}  // namespace
