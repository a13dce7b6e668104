// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated BIOS's video mode set against a real XT BIOS, the open XT BIOS of the shared
// material, on the same CGA: each board is started up to its boot sector (JMP $), the same
// INT 10h call runs on both from guest code, and the 6845's registers, the card's mode and colour
// registers and the data area's video fields come out the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "emu/video/crtc6845.h"
#include "support/shared_material.h"
#include "tests/emu/machines/boot/boot_to_loop.h"
#include "tests/emu/machines/guest_cpu.h"
#include "tests/emu/machines/qor_board.h"

namespace emu {
namespace {

constexpr uint32_t kCallCode = 0x0600;
constexpr uint32_t kVideoFieldsStart = 0x449;
constexpr uint32_t kVideoFieldsEnd = 0x467;

// INT 10h with AX from guest code (STI; MOV AX,ax; INT 10h; JMP $), as a program calls it.
template <typename Model>
bool GuestInt10(test::XtBoard<Model>& board, uint16_t ax) {
    board.Put(kCallCode, {0xFB, 0xB8, static_cast<uint8_t>(ax), static_cast<uint8_t>(ax >> 8), 0xCD,
                          0x10, 0xEB, 0xFE});
    test::JumpTo(board.Cpu(), 0, kCallCode);
    return board.RunUntilAt(kCallCode + 6, 400000);
}

// What a mode set leaves: CRTC registers 0-15, the mode and colour registers, then the data
// area's bytes 0040:0049-0040:0066.
template <typename Model>
std::vector<uint32_t> DisplayState(test::XtBoard<Model>& board) {
    std::vector<uint32_t> state;
    for (int32_t i = 0; i < 16; ++i) {
        state.push_back(board.machine.cga->Crtc->Value(i));
    }
    state.push_back(board.machine.cga->ModeRegister);
    state.push_back(board.machine.cga->ColorRegister);
    for (uint32_t a = kVideoFieldsStart; a < kVideoFieldsEnd; ++a) {
        state.push_back(board.Ram8(a));
    }
    return state;
}

// The name of DisplayState's entry i.
std::string StateName(size_t i) {
    if (i < 16) {
        return "CRTC R" + std::to_string(i);
    }
    if (i < 18) {
        return i == 16 ? "mode register" : "colour register";
    }
    char name[24];
    std::snprintf(name, sizeof name, "0040:%04zX", kVideoFieldsStart - 0x400 + (i - 18));
    return name;
}

// The modes of the IBM CGA BIOS: the 6845 gets the register set of the INT 1Dh table (80x25
// text with its vertical sync at row 28, 1Ch, as in 40x25), the card the IBM mode and colour
// values, the data area the mode's columns, page size, cursor and colour fields.
TEST(OpenBiosVideoTest, EveryCgaModeSetProgramsTheCardAsARealXtBiosDoes) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    QDE_SHARED_PATH(floppy, test_support::kFreeDos360);
    test::OwnAndOpenBoards boards;
    ASSERT_TRUE(boards.Boot(bios, floppy, "video"));
    test::QorBoard& own = boards.own;
    test::XtBoard<Pc5160Machine>& real = boards.real;
    for (const uint16_t mode : {0, 1, 2, 3, 4, 5, 6, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ASSERT_TRUE(GuestInt10(own, mode));
        ASSERT_TRUE(GuestInt10(real, mode));
        const std::vector<uint32_t> ours = DisplayState(own);
        const std::vector<uint32_t> theirs = DisplayState(real);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i], theirs[i]) << StateName(i);
        }
    }
}

}  // namespace
}  // namespace emu
