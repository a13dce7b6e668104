// SPDX-License-Identifier: GPL-2.0-or-later
// The state records of the chips that only the test boards build (the family's own are checked
// with the models): the AT pair of interrupt controllers, both Covox devices, the x87 unit and
// the ISA Plug and Play and PCI buses with a card, set going on one board. Saved, loaded into a
// fresh board and saved again, every object's record comes back byte for byte; loaded back over
// the board after it ran on, so does the state.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/port_map.h"
#include "emu/devices/chip_test_support.h"
#include "emu/devices/covox_dac.h"
#include "emu/devices/covox_dss.h"
#include "emu/devices/fpu_x87.h"
#include "emu/devices/isa_pnp_bus.h"
#include "emu/devices/pci_bus.h"
#include "emu/devices/pci_test_card.h"
#include "emu/devices/pic_at_pair.h"
#include "tests/emu/core/record_round_trip.h"

namespace emu {
namespace {

constexpr uint32_t kDssData = 0x378;
constexpr uint32_t kDssControl = 0x37A;

using Card = test::PciTestCard;

class Board : public test::ChipMachine {
public:
    Board() {
        pair = Add(new PicAtPair);
        dac = Add(new CovoxDac);
        dss = Add(new CovoxDss);
        fpu = Add(new FpuX87);
        pnp = Add(new IsaPnpBus);
        pci = Add(new PciBus);
        auto* card = Add(new Card);
        pair->Master().ConnectPorts(0x20);
        pair->Slave().ConnectPorts(0xA0);
        dss->ConnectPorts(kDssData);
        pci->AddDevice(card);
        pci->ConnectPorts(0xCF8);
        // The bus names its events, as the emulation control has it, so that a load finds them.
        bus->SetNameRegistration(true);
        started = Run();
        bus->SetNameRegistration(false);
    }

    template <typename T>
    T* Add(T* device) {
        AddDevice(device, nullptr, nullptr);
        return device;
    }
    // Ticks of the bus, the processor's clock advancing with them.
    void Tick(int32_t ticks) {
        for (int32_t i = 0; i < ticks; ++i) {
            cpu->cycleCount += 216;
            TickEventBus();
        }
    }
    void Strobe(uint8_t value) {
        Out(kDssData, value);
        Out(kDssControl, CovoxDss::kStrobe);
        Out(kDssControl, 0x00);
    }
    void PciWrite(uint32_t address, uint32_t value) {
        ports->WriteDword(0xCF8, address);
        ports->WriteDword(0xCFC, value);
    }

    PicAtPair* pair = nullptr;
    CovoxDac* dac = nullptr;
    CovoxDss* dss = nullptr;
    FpuX87* fpu = nullptr;
    IsaPnpBus* pnp = nullptr;
    PciBus* pci = nullptr;
    bool started = false;
};

// Sets every chip of the board going; seed gives each round values of its own.
void SetGoing(Board& board, uint8_t seed) {
    for (uint8_t word : {0x11, 0x08, 0x04, 0x01}) {
        board.Out(word == 0x11 ? 0x20 : 0x21, word);
    }
    for (uint8_t word : {0x11, 0x70, 0x02, 0x01}) {
        board.Out(word == 0x11 ? 0xA0 : 0xA1, word);
    }
    for (uint32_t line : {1u, 10u, 13u}) {
        board.interrupts->SetIrqLine(line, 1);
    }
    board.TakeVector();
    board.Out(0xA1, seed);
    for (int i = 0; i < 5; ++i) {
        board.Strobe(static_cast<uint8_t>(seed + i * 15));
    }
    board.Tick(100);
    board.dac->RecordValue(seed);
    FpuImage image;
    image.controlWord = static_cast<uint16_t>(0x1300 | seed);
    image.statusWord = 0x2841;
    image.tagWord = 0x003F;
    for (uint32_t i = 0; i < 8; ++i) {
        const double value = seed + i * 0.5;
        FpuX87::DoubleToExtended(&value, image.registers.data() + i * 10);
    }
    board.fpu->LoadImage(image);
    for (uint32_t i = 0; i < 256; i += 17) {
        board.pnp->WriteIndex(i);
        board.pnp->WriteData(seed ^ i);
    }
    board.PciWrite(0x80000010, 0xF0000000u + (uint32_t{seed} << 24));
    board.PciWrite(0x80000004, 0x0007);
    board.Tick(300);
}

TEST(StateRecordsTest, EveryRecordOfTheBoardLoadsIntoAFreshBoardAndSavesTheSameBytes) {
    Board board;
    ASSERT_TRUE(board.started);
    SetGoing(board, 0x40);
    const std::vector<uint8_t> saved = test::SaveWholeMachine(board);
    ASSERT_FALSE(saved.empty());
    const test::ObjectRecords records = test::RecordsOf(board);

    Board fresh;
    ASSERT_TRUE(fresh.started);
    ASSERT_TRUE(test::LoadWholeMachine(fresh, saved));
    EXPECT_EQ(test::DifferingRecords(records, test::RecordsOf(fresh)), "");
    EXPECT_TRUE(test::SaveWholeMachine(fresh) == saved);

    SetGoing(board, 0x05);
    ASSERT_TRUE(test::LoadWholeMachine(board, saved));
    EXPECT_EQ(test::DifferingRecords(records, test::RecordsOf(board)), "");
}

}  // namespace
}  // namespace emu
