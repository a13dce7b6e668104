// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pci_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/port_map.h"
#include "emu/devices/chip_test_support.h"
#include "emu/devices/chipset_test_support.h"
#include "emu/devices/pci_test_card.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_test_support.h"

namespace emu {
namespace {

using Lines = std::vector<std::string>;

// Configuration space is reached in two steps: a dword written to CF8h selects bus, device,
// function and register, and the four ports from CFCh then read or write that register. The
// selection stays until it is written again, so several accesses can share one address.
constexpr uint32_t kAddr = 0xCF8;
constexpr uint32_t kData = 0xCFC;

// CONFIG_ADDR of an enabled access to bus 0.
constexpr uint32_t Address(uint32_t device, uint32_t function, uint32_t offset) {
    // Bit 31 enables the access, the device starts at bit 11 and the function at bit 8. Address(1,
    // 1, 0x08) is 80000000h + 800h + 100h + 08h = 80000908h. The offset is not masked and must
    // stay below 100h.
    return 0x80000000u | (device << 11) | (function << 8) | offset;
}

using TestCard = test::PciTestCard;

// The constructor adds the bus and connects its ports but doesn't run the machine, so a test can
// still add cards before it calls Start. ReadDword and WriteDword select a register and access it.
// InWord and InDword read a port with whatever address was selected last.
class PciBusTest : public ::testing::Test {
protected:
    PciBusTest() {
        pci = new PciBus;
        machine.AddDevice(pci, nullptr, nullptr);
        EXPECT_TRUE(pci->ConnectPorts(0xCF8));
    }
    void Start(int32_t kind = 1) {
        // Set before the run, because the start builds the chipset's headers from it.
        pci->chipsetKind = kind;
        ASSERT_TRUE(machine.Run());
        machine.TakeLines();
    }
    uint32_t ReadDword(uint32_t address) {
        // The address stays selected after the call, and several tests go on to access the data
        // port directly.
        machine.ports->WriteDword(kAddr, address);
        uint8_t retry = 0;
        return machine.ports->ReadDword(kData, 0, &retry);
    }
    void WriteDword(uint32_t address, uint32_t value) {
        machine.ports->WriteDword(kAddr, address);
        machine.ports->WriteDword(kData, value);
    }
    uint16_t InWord(uint32_t port) {
        uint8_t retry = 0;
        return machine.ports->ReadWord(port, 0, &retry);
    }
    uint32_t InDword(uint32_t port) {
        uint8_t retry = 0;
        return machine.ports->ReadDword(port, 0, &retry);
    }

    test::ChipMachine machine;
    PciBus* pci = nullptr;
};

TEST_F(PciBusTest, DisabledAccessesReadAllOnesAndWriteNothing) {
    Start();
    // Bit 31 is clear, so the data port has no register behind it at any width.
    machine.ports->WriteDword(kAddr, 0x00000000);
    EXPECT_EQ(InDword(kData), 0xFFFFFFFFu);
    EXPECT_EQ(InWord(kData + 2), 0xFFFFu);
    EXPECT_EQ(machine.In(kData + 1), 0xFF);
    machine.ports->WriteDword(kData, 0x12345678);
    // The first dword has the vendor ID, 8086h, in its low word and the device ID, 122Dh, in its
    // high word.
    EXPECT_EQ(ReadDword(Address(0, 0, 0)), 0x122D8086u);
}

TEST_F(PciBusTest, ChipsetKind1AnswersAsDevicesZeroAndOne) {
    Start(1);
    struct Case {
        uint32_t address;
        uint32_t value;
    };
    // Covers the three functions that exist, then a missing function on each device, a missing
    // device and, through bit 16, bus 1. The dwords at 08h hold the class code above the revision
    // byte. Bit 23 at 0Ch marks device 1 as multifunction.
    const Case cases[] = {
        {Address(0, 0, 0x00), 0x122D8086u},
        {Address(1, 0, 0x00), 0x122E8086u},
        {Address(1, 1, 0x00), 0x12308086u},
        {Address(1, 2, 0x00), 0xFFFFFFFFu},
        {Address(0, 1, 0x00), 0xFFFFFFFFu},
        {Address(2, 0, 0x00), 0xFFFFFFFFu},
        {Address(0, 0, 0x00) | (1u << 16), 0xFFFFFFFFu},
        {Address(0, 0, 0x08), 0x06000000u},
        {Address(1, 0, 0x08), 0x06010000u},
        {Address(1, 1, 0x08), 0x01018000u},
        {Address(1, 0, 0x0C), 0x00800000u},
        {Address(0, 0, 0x04), 0x02000006u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadDword(c.address), c.value) << std::hex << c.address;
    }
}

TEST_F(PciBusTest, ChipsetKind2Tables) {
    Start(2);
    EXPECT_EQ(ReadDword(Address(0, 0, 0x00)), 0x12378086u);
    EXPECT_EQ(ReadDword(Address(1, 0, 0x00)), 0x70008086u);
    EXPECT_EQ(ReadDword(Address(1, 1, 0x00)), 0x70108086u);
    EXPECT_EQ(ReadDword(Address(0, 0, 0x08)), 0x06000002u);
    // Status 0200h in the high word, command 0001h in the low one.
    EXPECT_EQ(ReadDword(Address(1, 1, 0x04)), 0x02000001u);
    // The host bridge reads status 0000h until the guest first writes to it.
    EXPECT_EQ(ReadDword(Address(0, 0, 0x04)), 0x00000000u);
    // The write goes to 40h, not to the status register, and still switches the status to 0200h.
    WriteDword(Address(0, 0, 0x40), 0x11223344);
    EXPECT_EQ(ReadDword(Address(0, 0, 0x04)), 0x02000000u);
    EXPECT_EQ(ReadDword(Address(0, 0, 0x40)), 0x11223344u);
    // The interrupt line of every function reads back 00h.
    for (uint32_t function = 0; function < 3; ++function) {
        // Function numbers 0, 1 and 2 of the loop stand for 0:0, 1:0 and 1:1 as device:function.
        const uint32_t address =
            function == 0 ? Address(0, 0, 0x3C) : Address(1, function - 1, 0x3C);
        // Writes 0Bh to the interrupt line and 01h to the pin byte next to it. Both read back 0.
        WriteDword(address, 0x0000010B);
        EXPECT_EQ(ReadDword(address), 0u) << function;
        // All ones is how a guest sizes a base address. Reading back 0 tells it that there is
        // none.
        WriteDword(function == 0 ? Address(0, 0, 0x10) : Address(1, function - 1, 0x10),
                   0xFFFFFFFF);
        EXPECT_EQ(ReadDword(function == 0 ? Address(0, 0, 0x10) : Address(1, function - 1, 0x10)),
                  0u);
    }
}

TEST_F(PciBusTest, RegisterOffsetsOfNarrowAccesses) {
    Start();
    machine.ports->WriteDword(kAddr, Address(1, 0, 0x0C));
    EXPECT_EQ(InDword(kData + 0), 0x00800000u);
    // The register's bytes are 00h 00h 80h 00h in port order, so CFEh gives 80h, and a word there
    // gives 0080h.
    EXPECT_EQ(machine.In(kData + 2), 0x80);
    EXPECT_EQ(InWord(kData + 2), 0x0080u);
    machine.ports->WriteDword(kAddr, Address(0, 0, 0x00));
    EXPECT_EQ(InWord(kData + 0), 0x8086u);
    EXPECT_EQ(InWord(kData + 2), 0x122Du);
    // Bits 1-0 of CONFIG_ADDR do not move the register.
    machine.ports->WriteDword(kAddr, Address(0, 0, 0x03));
    EXPECT_EQ(InDword(kData), 0x122D8086u);
    // The low bits don't select anything but are kept, and CONFIG_ADDR reads back as written.
    EXPECT_EQ(InDword(kAddr), Address(0, 0, 0x03));
}

// A word or dword at an odd port reaches the bytes of its lanes; what runs past the end of the
// 32-bit register is a bus cycle of its own at the next port, as the processor splits it.
TEST_F(PciBusTest, MisalignedAccessesReachTheBytesOfTheirLanes) {
    Start();
    machine.ports->WriteDword(kAddr, Address(0, 0, 0x00));  // 86h 80h 2Dh 12h
    // Bytes 1 and 2 are 80h and 2Dh, with the lower port in the low half of the word.
    EXPECT_EQ(InWord(kData + 1), 0x2D80u);
    EXPECT_EQ(InWord(kData + 3), 0xFF12u);  // D00h answers nothing
    EXPECT_EQ(InDword(kData + 1), 0xFF122D80u);
    machine.ports->WriteDword(kAddr, Address(0, 0, 0x40));
    // AAh lands in byte 1 and BBh in byte 2. Bytes 0 and 3 are untouched.
    machine.ports->WriteWord(kData + 1, 0xBBAA);
    EXPECT_EQ(ReadDword(Address(0, 0, 0x40)), 0x00BBAA00u);
    // The ReadDword above left 40h selected, so this clears the same register before the next
    // case.
    machine.ports->WriteDword(kData, 0);
    machine.ports->WriteDword(kData + 2, 0xDDCCBBAA);  // CFEh-CFFh, then D00h-D01h
    EXPECT_EQ(ReadDword(Address(0, 0, 0x40)), 0xBBAA0000u);
    // A word at CFBh writes bits 31-24 of CONFIG_ADDR and the first byte of the register.
    machine.ports->WriteWord(kAddr + 3, 0x5580);
    EXPECT_EQ(pci->ConfigAddress(), Address(0, 0, 0x40));
    EXPECT_EQ(ReadDword(Address(0, 0, 0x40)), 0xBBAA0055u);
}

TEST_F(PciBusTest, ConfigAddrBytesAndTheResetControlRegister) {
    Start();
    int polls = 0;
    machine.breakHookContext = &polls;
    // Counts the calls with a negative code, which is how the request to end the pass shows up
    // here. Returning false keeps the hook from breaking anything.
    machine.breakHook = [](void* context, bool*, bool* print, int code) {
        *static_cast<int*>(context) += code < 0 ? 1 : 0;
        *print = false;
        return false;
    };
    machine.ports->WriteDword(kAddr, 0x12345678);
    machine.Out(kAddr + 0, 0xAA);
    machine.Out(kAddr + 2, 0xBB);
    machine.Out(kAddr + 3, 0xCC);
    // Bytes 0, 2 and 3 are replaced and byte 1 keeps 56h from the dword 12345678h.
    EXPECT_EQ(InDword(kAddr), 0xCCBB56AAu);
    machine.ports->WriteWord(kAddr + 2, 0x8000);
    EXPECT_EQ(InDword(kAddr), 0x800056AAu);
    // A byte at offset 1 is the CF9h register; bit 2 rising asks the emulation to end its pass.
    machine.Out(kAddr + 1, 0x04);
    EXPECT_EQ(polls, 1);
    // Bit 2 is already set, so there is no rising edge and no second request.
    machine.Out(kAddr + 1, 0x04);
    EXPECT_EQ(polls, 1);
    // Clearing the bit makes the next write of 06h a new rising edge.
    machine.Out(kAddr + 1, 0x00);
    machine.Out(kAddr + 1, 0x06);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(machine.In(kAddr + 1), 0x06);
    // Byte 1 of the dword is still 56h: the byte port at CF9h and bits 15-8 of CONFIG_ADDR are
    // stored apart.
    EXPECT_EQ(InDword(kAddr), 0x800056AAu);
    EXPECT_EQ(pci->ResetControl(), 0x06);
}

TEST_F(PciBusTest, ChipsetKind1PutsBackTheIdeFields) {
    Start(1);
    // The offset bits are zero, so registers can be added to this base.
    const uint32_t ide = Address(1, 1, 0);
    WriteDword(ide + 0x10, 0xFFFFFFFF);
    EXPECT_EQ(ReadDword(ide + 0x10), 0u);
    WriteDword(ide + 0x04, 0x00000007);
    // Of the three command bits written, only bit 0 stays set.
    EXPECT_EQ(ReadDword(ide + 0x04) & 0xFFFF, 0x0001u);
    // The bridges keep their other registers as written; ones written to the status bits
    // clear them, and the chipset has no error to show there.
    WriteDword(Address(0, 0, 0x04), 0xF9000007);
    // The command keeps 0007h, while F900h written to the status half leaves it at 0200h.
    EXPECT_EQ(ReadDword(Address(0, 0, 0x04)), 0x02000007u);
    WriteDword(Address(1, 0, 0x4C), 0x12345678);
    EXPECT_EQ(ReadDword(Address(1, 0, 0x4C)), 0x12345678u);
}

// Every chipset function keeps its identification whatever the guest writes, and none has a
// base address to size: all ones written to a BAR or the ROM base read back 0.
TEST_F(PciBusTest, ChipsetIdentityIsReadOnlyAndNoBarCanBeSized) {
    struct Case {
        uint32_t address;
        uint32_t value;
    };
    const Case kind1[] = {{Address(0, 0, 0x00), 0x122D8086u}, {Address(1, 0, 0x00), 0x122E8086u},
                          {Address(1, 1, 0x00), 0x12308086u}, {Address(0, 0, 0x08), 0x06000000u},
                          {Address(1, 0, 0x08), 0x06010000u}, {Address(1, 1, 0x08), 0x01018000u},
                          {Address(1, 0, 0x0C), 0x00800000u}};
    const Case kind2[] = {{Address(0, 0, 0x00), 0x12378086u},
                          {Address(1, 0, 0x00), 0x70008086u},
                          {Address(0, 0, 0x08), 0x06000002u},
                          {Address(1, 0, 0x0C), 0x00800000u}};
    for (int32_t kind : {1, 2}) {
        Start(kind);
        // The two arrays differ in length, so both are copied into vectors to give the conditional
        // a single type.
        for (const Case& c : kind == 1 ? std::vector<Case>(std::begin(kind1), std::end(kind1))
                                       : std::vector<Case>(std::begin(kind2), std::end(kind2))) {
            // No expected value in the tables is 0, so a write that was stored would show.
            WriteDword(c.address, 0x00000000);
            EXPECT_EQ(ReadDword(c.address), c.value) << kind << " " << std::hex << c.address;
        }
        machine.ports->WriteDword(kAddr, Address(0, 0, 0x00));
        machine.ports->WriteWord(kData, 0x1234);
        EXPECT_EQ(ReadDword(Address(0, 0, 0x00)) & 0xFFFF, 0x8086u) << kind;
        for (uint32_t device : {Address(0, 0, 0), Address(1, 0, 0), Address(1, 1, 0)}) {
            // 10h to 24h are the base addresses and 30h is the ROM base.
            for (uint32_t bar = 0x10; bar <= 0x30; bar += 4) {
                if (bar == 0x28 || bar == 0x2C) {
                    continue;  // CardBus CIS pointer and subsystem IDs
                }
                WriteDword(device + bar, 0xFFFFFFFF);
                EXPECT_EQ(ReadDword(device + bar), 0u) << kind << " " << std::hex << device + bar;
            }
        }
        // The next Start runs the same machine with the other kind, so this run has to end first.
        machine.Stop();
    }
}

TEST_F(PciBusTest, WithoutAChipsetOnlyByteReadsAnswer) {
    Start(PciBus::kNoChipset);
    machine.ports->WriteDword(kAddr, Address(0, 0, 0));
    EXPECT_EQ(InDword(kAddr), 0xFFFFFFFFu);  // split into byte reads
    EXPECT_EQ(InDword(kData), 0xFFFFFFFFu);
    // Without a chipset the write to CF8h is not taken either.
    EXPECT_EQ(pci->ConfigAddress(), 0u);
    uint8_t value[4] = {1, 2, 3, 4};
    // Called directly, the handler returns false and leaves the caller's buffer as it was, so
    // value[0] keeps its 1.
    EXPECT_FALSE(PciBus::ReadConfigPort(pci, kData, 4, value, 0));
    EXPECT_EQ(value[0], 1);
}

TEST_F(PciBusTest, AddedDevicesAreDevicesTwoOnward) {
    auto* card = new TestCard;
    machine.AddDevice(card, nullptr, nullptr);
    EXPECT_TRUE(pci->AddDevice(card));
    // A null pointer and a device that is no PCI card, here the CPU, are both refused and take no
    // slot.
    EXPECT_FALSE(pci->AddDevice(nullptr));
    EXPECT_FALSE(pci->AddDevice(machine.cpu));
    Start();
    // Two chipset devices and the card.
    EXPECT_EQ(pci->Slots().size(), 3u);
    EXPECT_EQ(ReadDword(Address(2, 0, 0x00)), 0x56781234u);
    EXPECT_EQ(ReadDword(Address(2, 0, 0x08)), 0x03000000u);
    EXPECT_EQ(ReadDword(Address(2, 1, 0x00)), 0xFFFFFFFFu);
    EXPECT_EQ(ReadDword(Address(3, 0, 0x00)), 0xFFFFFFFFu);
    // Sizing the BAR: the card puts back its alignment.
    WriteDword(Address(2, 0, 0x10), 0xFFFFFFFF);
    // The card holds the low 24 bits at zero, which a guest reads as a size of 1000000h bytes, or
    // 16 MB.
    EXPECT_EQ(ReadDword(Address(2, 0, 0x10)), 0xFF000000u);
    // A declined function is asked again at every access; a filled one only once.
    const int asked = card->asked;
    ReadDword(Address(2, 1, 0x00));
    ReadDword(Address(2, 1, 0x00));
    EXPECT_EQ(card->asked, asked + 2);
    ReadDword(Address(2, 0, 0x04));
    // Function 0 was filled by the earlier reads, so this read doesn't ask the card again.
    EXPECT_EQ(card->asked, asked + 2);
    // A start fills every header afresh.
    machine.Stop();
    ASSERT_TRUE(machine.Run());
    EXPECT_EQ(pci->ConfigAddress(), 0u);
    // The restart has dropped the FF000000h left by the sizing above.
    EXPECT_EQ(ReadDword(Address(2, 0, 0x10)), 0u);
}

TEST_F(PciBusTest, TraceLines) {
    Start();
    // Elements 0 and 1 of both arrays turn on tracing, and elements 2 and 3 turn on breaks.
    pci->DebugConfigAddr[0] = true;
    pci->DebugConfigAddr[1] = true;
    pci->DebugConfigData[0] = true;
    pci->DebugConfigData[1] = true;
    // 1000h >> 11 = 2 selects device 2, which this board doesn't have, so the data read further
    // down is logged as empty.
    machine.ports->WriteDword(kAddr, 0x80001000);
    // The line shows the byte as written, 00h, but decodes the whole address after the write. The
    // same holds for the word 1008h, which gives reg=2 because reg counts dwords.
    machine.Out(kAddr + 2, 0x00);
    machine.ports->WriteWord(kAddr, 0x1008);
    InWord(kAddr + 2);
    // Byte 1 of the address is 10h here. The logged 00h comes from the reset control register.
    machine.In(kAddr + 1);
    InDword(kData);
    machine.ports->WriteDword(kAddr, 0x80000008);
    // Register 08h plus lane 3 is offset 0Bh, the base class code 06h of the host bridge.
    machine.In(kData + 3);
    machine.ports->WriteWord(kData + 2, 0x1234);
    machine.ports->WriteDword(kAddr, 0x00000000);
    InDword(kData);
    machine.Out(kData + 1, 0x55);
    // Adds no line, so the list below ends with the write of 55h.
    machine.Peek(kData);
    EXPECT_EQ(machine.TakeLines(),
              (Lines{"[PCI] =>CONFIG_ADDR = 80001000h (enabled, bus=0, dev=2, func=0, reg=0)",
                     "[PCI] =>CONFIG_ADDR = 00h (enabled, bus=0, dev=2, func=0, reg=0)",
                     "[PCI] =>CONFIG_ADDR = 1008h (enabled, bus=0, dev=2, func=0, reg=2)",
                     "[PCI] <=CONFIG_ADDR[2] = 8000h", "[PCI] <=CONFIG_ADDR[1] = 00h",
                     "[PCI] <=CONFIG_DATA = 0xFF.. (empty)",
                     "[PCI] =>CONFIG_ADDR = 80000008h (enabled, bus=0, dev=0, func=0, reg=2)",
                     "[PCI] <=CONFIG_DATA[0Bh] = 06h", "[PCI] =>CONFIG_DATA[0Ah] = 1234h",
                     "[PCI] =>CONFIG_ADDR = 00000000h (disabled, bus=0, dev=0, func=0, reg=0)",
                     "[PCI] <=CONFIG_DATA = 0xFF.. (not enabled)",
                     "[PCI] =>CONFIG_DATA[05h] = ...55h (not enabled)"}));
}

TEST_F(PciBusTest, ABreakDropsTheWrite) {
    Start();
    // Selected before the break flags are set, because a break would drop this write too.
    machine.ports->WriteDword(kAddr, Address(0, 0, 0x40));
    pci->DebugConfigAddr[2] = true;
    pci->DebugConfigData[2] = true;
    machine.breakHook = [](void*, bool*, bool* print, int) {
        *print = true;
        return true;
    };
    machine.ports->WriteDword(kData, 0x11111111);
    // The line decodes the address this write would have made, 80000044h, where 44h / 4 = 17.
    // ConfigAddress still returns 80000040h afterwards.
    machine.Out(kAddr, 0x44);
    EXPECT_EQ(pci->ConfigAddress(), Address(0, 0, 0x40));
    // ReadDword has to write CONFIG_ADDR, and with the hook in place that write would be dropped.
    // Without it the flag still logs a line, but with the plain [PCI] prefix.
    machine.breakHook = nullptr;
    EXPECT_EQ(ReadDword(Address(0, 0, 0x40)), 0u);
    EXPECT_EQ(machine.TakeLines(),
              (Lines{"[PCI BREAK] =>CONFIG_DATA[40h] = 11111111h",
                     "[PCI BREAK] =>CONFIG_ADDR = 44h (enabled, bus=0, dev=0, func=0, reg=17)",
                     "[PCI] =>CONFIG_ADDR = 80000040h (enabled, bus=0, dev=0, func=0, reg=16)"}));
}

TEST_F(PciBusTest, SettingsAndDebugMenu) {
    common::SettingsNode node;
    ASSERT_TRUE(pci->BindSettings(&node, false));
    for (const char* key :
         {"DebugConfigAddr[0]", "DebugConfigAddr[3]", "DebugConfigData[0]", "DebugConfigData[3]"}) {
        EXPECT_EQ(node.Values().count(common::NarrowString(key)), 1u) << key;
    }
    EmuObjectNode menu;
    pci->BuildMenu(&menu, kMenuDebug);
    std::vector<std::string> captions;
    for (int i = 0; i < menu.ChildCount(); ++i) {
        captions.push_back(menu.Child(i)->IsSeparator() ? "-" : menu.Child(i)->Caption().CStr());
    }
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Trace PCI Ports", "Trace All", "-", "Break On PCI Ports",
                                        "Break On All", "-", "Select All", "Clear All"}));
    common::ObjectNode* breaks = menu.Child(3);
    ASSERT_EQ(breaks->ChildCount(), 7);
    breaks->Child(3)->Activate();  // Read CONFIG_DATA
    // Element 3 is the break on reads. ABreakDropsTheWrite uses element 2 for writes.
    EXPECT_TRUE(pci->DebugConfigData[3]);
    EXPECT_TRUE(menu.IsChecked());
    menu.Child(1)->Activate();  // Trace All
    EXPECT_TRUE(pci->DebugConfigAddr[0] && pci->DebugConfigAddr[1] && pci->DebugConfigData[0] &&
                pci->DebugConfigData[1]);
    // Trace All leaves the break flags alone.
    EXPECT_FALSE(pci->DebugConfigAddr[2]);
    menu.Child(7)->Activate();  // Clear All
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(pci->DebugConfigAddr[i] || pci->DebugConfigData[i]) << i;
    }
}

TEST_F(PciBusTest, StateRoundTripsIntoABusWithTheSameSlots) {
    auto* card = new TestCard;
    machine.AddDevice(card, nullptr, nullptr);
    pci->AddDevice(card);
    Start();
    WriteDword(Address(0, 0, 0x44), 0xCAFEF00D);
    WriteDword(Address(2, 0, 0x10), 0xFFFFFFFF);
    machine.Out(kAddr + 1, 0x02);
    // Comes last because WriteDword moves the address. The value differs from both addresses used
    // above, so its restoration can be told apart.
    machine.ports->WriteDword(kAddr, Address(1, 1, 0x08));
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*pci);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved[test::FieldValueAt(saved, "PCIN")], 3);
    EXPECT_EQ(saved[test::FieldValueAt(saved, "PCON")], 2);
    // 256 is stored as 00h 01h, the size in bytes of one function's registers.
    EXPECT_EQ(saved[test::FieldValueAt(saved, "FSIZ00")], 0x00);  // little-endian 256
    EXPECT_EQ(saved[test::FieldValueAt(saved, "FSIZ00") + 1], 0x01);
    for (const char* block : {"DV00", "DV02"}) {
        EXPECT_NE(std::search(saved.begin(), saved.end(), block, block + 4), saved.end()) << block;
    }

    test::ChipMachine other;
    auto* bus = new PciBus;
    other.AddDevice(bus, nullptr, nullptr);
    auto* otherCard = new TestCard;
    other.AddDevice(otherCard, nullptr, nullptr);
    // The slots have to match those of the saved bus, so the copy gets a card of its own before it
    // runs.
    bus->AddDevice(otherCard);
    bus->ConnectPorts(0xCF8);
    ASSERT_TRUE(other.Run());
    ASSERT_TRUE(test::LoadObjectBytes(*bus, saved));
    EXPECT_EQ(test::SaveObjectBytes(*bus), saved);
    EXPECT_EQ(bus->ConfigAddress(), Address(1, 1, 0x08));
    EXPECT_EQ(bus->ResetControl(), 0x02);
    // Reads through the ports instead of the object, to show that the restored registers answer
    // the guest.
    other.ports->WriteDword(kAddr, Address(0, 0, 0x44));
    uint8_t retry = 0;
    EXPECT_EQ(other.ports->ReadDword(kData, 0, &retry), 0xCAFEF00Du);
    other.ports->WriteDword(kAddr, Address(2, 0, 0x10));
    EXPECT_EQ(other.ports->ReadDword(kData, 0, &retry), 0xFF000000u);

    // A bus without the card has another slot list.
    test::ChipMachine third;
    auto* bare = new PciBus;
    third.AddDevice(bare, nullptr, nullptr);
    ASSERT_TRUE(third.Run());
    third.TakeLines();
    // This bus has just the two chipset slots and refuses a state with three.
    EXPECT_FALSE(test::LoadObjectBytes(*bare, saved));
    EXPECT_EQ(third.TakeLines(), (Lines{"[PCI ERROR] Saved bus has 3 device slots, this bus 2!"}));
    // The saved address is 80000908h, so 0 shows that nothing was taken over before the refusal.
    EXPECT_EQ(bare->ConfigAddress(), 0u);

    struct Case {
        const char* field;
        uint8_t value;
    };
    for (const Case& c : {Case{"VER", 1}, Case{"PCON", 1}, Case{"FSIZ01", 0x02}}) {
        // A fresh copy for each case, so that one damaged field at a time causes the refusal.
        std::vector<uint8_t> bad = saved;
        // The bus's own "VER" is the record before "PCIW".
        const size_t from =
            std::string(c.field) == "VER" ? test::FieldValueAt(bad, "PCIW") - 20 : 0;
        // Finds the first match from the given position, which is why "VER" needs a later start
        // than the other two names.
        const size_t at = test::FieldValueAt(bad, c.field, from);
        ASSERT_NE(at, 0u) << c.field;
        bad[at] = c.value;
        EXPECT_FALSE(test::LoadObjectBytes(*bus, bad)) << c.field;
    }
}

// The VGA card as device 2 of a bus at CF8h.
class PciVgaBoard : public vga_test::VgaMachine {
public:
    PciVgaBoard() {
        pci = new PciBus;
        AddDevice(pci, nullptr, nullptr);
        pci->ConnectPorts(0xCF8);
        // The base class already has the card on the machine. This call just gives it the first
        // slot after the chipset, device 2.
        pci->AddDevice(card);
    }
    uint32_t ReadDword(uint32_t address) {
        ports->WriteDword(kAddr, address);
        uint8_t retry = 0;
        return ports->ReadDword(kData, 0, &retry);
    }

    PciBus* pci = nullptr;
};

TEST(PciVgaTest, TheVgaCardAnswersAsDeviceTwoAndTravelsWithTheBusState) {
    PciVgaBoard board;
    ASSERT_TRUE(board.StartAt());
    // 80001000h is device 2, function 0, register 00h: device ID 8900h above vendor ID 1023h.
    EXPECT_EQ(board.ReadDword(0x80001000), 0x89001023u);
    EXPECT_EQ(board.ReadDword(0x80001008), 0x03000000u);
    EXPECT_EQ(board.ReadDword(0x80001100), 0xFFFFFFFFu);  // a single-function card
    // The card keeps its command, status and base addresses.
    board.ports->WriteDword(kAddr, 0x80001010);
    board.ports->WriteDword(kData, 0xFFFFFFFF);
    EXPECT_EQ(board.ReadDword(0x80001010), 0u);
    // Command 0003h with status 0200h above it.
    EXPECT_EQ(board.ReadDword(0x80001004), 0x02000003u);
    board.ports->WriteDword(kAddr, 0x80001040);
    // An ordinary register that keeps what is written. It serves as the marker to look for in the
    // copy.
    board.ports->WriteDword(kData, 0x5A5AA5A5);

    // Saves the bus alone. The card's register 40h still reaches the copy below, so the bus state
    // carries the card's configuration registers.
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*board.pci);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved[test::FieldValueAt(saved, "PCIN")], 3);
    EXPECT_EQ(saved[test::FieldValueAt(saved, "PCON")], 2);
    for (const char* block : {"DV00", "DV02"}) {
        EXPECT_NE(std::search(saved.begin(), saved.end(), block, block + 4), saved.end()) << block;
    }

    PciVgaBoard copy;
    ASSERT_TRUE(copy.StartAt());
    ASSERT_TRUE(test::LoadObjectBytes(*copy.pci, saved));
    EXPECT_EQ(test::SaveObjectBytes(*copy.pci), saved);
    EXPECT_EQ(copy.ReadDword(0x80001040), 0x5A5AA5A5u);
    EXPECT_EQ(copy.ReadDword(0x80001000), 0x89001023u);
}

// A guest write never changes what identifies the card: IDs, revision, class and header type,
// whichever lanes and sizes reach them.
TEST(PciVgaTest, TheVgaCardsIdentificationIsReadOnly) {
    PciVgaBoard board;
    ASSERT_TRUE(board.StartAt());
    struct Case {
        uint32_t port;
        uint32_t size;
        uint32_t value;
    };
    // A full dword, a word across bytes 1 and 2, and a single byte in lane 3. On register 00h each
    // would change 89001023h if it were stored.
    const Case writes[] = {{kData, 4, 0xFFFFFFFF}, {kData + 1, 2, 0x5AA5}, {kData + 3, 1, 0x00}};
    for (uint32_t reg : {0x00u, 0x08u, 0x0Cu}) {
        for (const Case& c : writes) {
            // Selected again on every round, because the checks below leave the address at
            // 80001100h.
            board.ports->WriteDword(kAddr, 0x80001000 | reg);
            if (c.size == 4) {
                board.ports->WriteDword(c.port, c.value);
            } else if (c.size == 2) {
                board.ports->WriteWord(c.port, static_cast<uint16_t>(c.value));
            } else {
                board.Out(c.port, static_cast<uint8_t>(c.value));
            }
            EXPECT_EQ(board.ReadDword(0x80001000), 0x89001023u) << reg << " " << c.port;
            EXPECT_EQ(board.ReadDword(0x80001008), 0x03000000u) << reg << " " << c.port;
            // Bits 23-16 are the header type. With bit 23 clear the card has a single function,
            // which fits function 1 reading all ones.
            EXPECT_EQ(board.ReadDword(0x8000100C) & 0x00FF0000u, 0u) << reg << " " << c.port;
            EXPECT_EQ(board.ReadDword(0x80001100), 0xFFFFFFFFu);
        }
    }
    // The cache line size and latency timer beside the header type keep what the guest writes.
    board.ports->WriteDword(kAddr, 0x8000100C);
    // 08h is the cache line size, 40h the latency timer and FFh an attempt on the header type,
    // which reads back 00h.
    board.ports->WriteDword(kData, 0x00FF4008);
    EXPECT_EQ(board.ReadDword(0x8000100C), 0x00004008u);
}

}  // namespace
}  // namespace emu
