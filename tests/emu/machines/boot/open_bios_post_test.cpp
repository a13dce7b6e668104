// SPDX-License-Identifier: GPL-2.0-or-later
// What the emulated BIOS's self test leaves in the chips against a real XT BIOS, the open XT BIOS
// of the shared material, on the same board: each board is started up to its boot sector (JMP $)
// and the interrupt controller's mask, the timer's refresh and clock channels, the DMA
// controller's channels and the 8255's mode are compared; so are the BIOS data area's fields that
// the machine decides and the vectors whose places IBM's layout fixes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/devices/dma_channel.h"
#include "emu/devices/dma_controller.h"
#include "emu/devices/pic8259.h"
#include "emu/devices/pit_channel.h"
#include "emu/devices/pit_chip.h"
#include "emu/devices/ppi8255.h"
#include "support/shared_material.h"
#include "tests/emu/machines/boot/boot_to_loop.h"
#include "tests/emu/machines/qor_board.h"

namespace emu {
namespace {

struct ChipValue {
    std::string name;
    uint32_t value;
};

// The chip registers a program can find as the BIOS left them.
template <typename Model>
std::vector<ChipValue> ChipState(test::XtBoard<Model>& board) {
    Model& m = board.machine;
    std::vector<ChipValue> state = {
        {"interrupt mask", m.pic->Regs().imr & 0xFF},
        {"8255 mode", m.ppi->ReadControl(true)},
        {"DMA controller off", m.dma->disabled ? 1u : 0u},
        {"DMA channel 0 base count", m.dma->GetChannel(0)->baseCount},
    };
    for (int32_t i = 0; i < 2; ++i) {
        const PitChannel::Counter& timer = m.pit->GetChannel(i)->State();
        state.push_back({"timer " + std::to_string(i) + " control word", timer.cwr});
        state.push_back({"timer " + std::to_string(i) + " count", timer.cr});
    }
    for (int32_t i = 0; i < DmaController::kChannelCount; ++i) {
        const DmaChannel& channel = *m.dma->GetChannel(i);
        const std::string name = "DMA channel " + std::to_string(i);
        state.push_back({name + " transfer type", channel.transferType});
        state.push_back({name + " work mode", channel.workMode});
        state.push_back({name + " auto-initialise", channel.autoInit ? 1u : 0u});
        state.push_back({name + " masked", channel.masked ? 1u : 0u});
    }
    return state;
}

// As the IBM PC/XT BIOS leaves them: the interrupt controller with only the timer, keyboard and
// diskette lines open (mask BCh); the memory refresh running on DMA channel 0 (mode 58h, count
// FFFFh, unmasked) with channels 1-3 in single verify mode (41h-43h) and masked; timer 0 the
// 18.2 Hz clock, timer 1 the refresh requests every 18 ticks; the 8255 in mode 99h.
TEST(OpenBiosPostTest, TheSelfTestLeavesTheChipsAsARealXtBiosDoes) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    QDE_SHARED_PATH(floppy, test_support::kFreeDos360);
    test::OwnAndOpenBoards boards;
    ASSERT_TRUE(boards.Boot(bios, floppy, "post"));
    test::QorBoard& own = boards.own;
    test::XtBoard<Pc5160Machine>& real = boards.real;
    const std::vector<ChipValue> ours = ChipState(own);
    const std::vector<ChipValue> theirs = ChipState(real);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].value, theirs[i].value) << ours[i].name;
    }
    EXPECT_EQ(ours[0].value, 0xBCu);
}

// The BIOS data area's fields that follow from the machine (ports, equipment, memory size, the
// keyboard buffer, the video state after the boot messages, the reset flag) and the vectors that
// the IBM PC/XT BIOS places at fixed entry points, which programs find there by address.
TEST(OpenBiosPostTest, TheDataAreaAndTheFixedVectorsAreWhatARealXtBiosLeaves) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    QDE_SHARED_PATH(floppy, test_support::kFreeDos360);
    test::OwnAndOpenBoards boards;
    ASSERT_TRUE(boards.Boot(bios, floppy, "data_area"));
    struct Field {
        const char* name;
        uint32_t offset;
        uint32_t length;
    };
    const Field fields[] = {
        {"serial and parallel port addresses", 0x00, 16},
        {"equipment word", 0x10, 2},
        {"memory size", 0x13, 2},
        {"keyboard flags", 0x17, 2},
        {"keyboard buffer head and tail", 0x1A, 4},
        {"keyboard buffer start and end", 0x80, 4},
        {"video mode, columns, page size and start", 0x49, 7},
        {"cursor type, page, controller port, mode and palette", 0x60, 7},
        {"midnight and break flags, reset flag", 0x70, 4},
    };
    for (const Field& field : fields) {
        for (uint32_t i = 0; i < field.length; ++i) {
            const uint32_t address = 0x400 + field.offset + i;
            EXPECT_EQ(boards.own.Ram8(address), boards.real.Ram8(address))
                << field.name << " at 0040:" << std::hex << field.offset + i;
        }
    }
    const uint8_t vectors[] = {0x05, 0x08, 0x09, 0x0E, 0x10, 0x11, 0x12, 0x13,
                               0x15, 0x16, 0x17, 0x19, 0x1A, 0x1D, 0x1E};
    for (const uint8_t v : vectors) {
        EXPECT_EQ(boards.own.Ram32(v * 4u), boards.real.Ram32(v * 4u))
            << "vector " << std::hex << unsigned{v};
    }
}

}  // namespace
}  // namespace emu
