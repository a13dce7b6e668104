// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/isa_pnp_bus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/chip_test_support.h"
#include "emu/devices/chipset_test_support.h"

namespace emu {
namespace {

using Lines = std::vector<std::string>;

// Puts one bus on a machine, runs the machine once so the device is initialised, and empties the
// line log. Each test then compares the lines of its own accesses. The bus is handed over as a raw
// pointer, and nothing in the fixture deletes it.
class IsaPnpBusTest : public ::testing::Test {
protected:
    IsaPnpBusTest() {
        pnp = new IsaPnpBus;
        machine.AddDevice(pnp, nullptr, nullptr);
        EXPECT_TRUE(machine.Run());
        machine.TakeLines();
    }
    // Called after the constructor's run, so the hook first fires on the test's own accesses.
    // Setting *print asks for the log line, and returning true makes the access stop as a break.
    void BreakAlways() {
        machine.breakHook = [](void*, bool*, bool* print, int) {
            *print = true;
            return true;
        };
    }

    test::ChipMachine machine;
    IsaPnpBus* pnp = nullptr;
};

TEST_F(IsaPnpBusTest, ReadsAnswerAllOnesAndTraceOnlyAtTheReadDataPort) {
    EXPECT_STREQ(pnp->GetName(), "ISA BUS");
    pnp->TraceReadDATA = true;
    // Register 00h is still zero after the run: 00h x 4 + 3 = 0003h.
    EXPECT_EQ(pnp->ReadDataPort(), 0x0003u);
    EXPECT_EQ(pnp->ReadData(0x0003, false), 0xFFFFFFFFu);
    EXPECT_EQ(pnp->ReadData(0x0203, false), 0xFFFFFFFFu);
    EXPECT_EQ(pnp->ReadData(0x0003, true), 0xFFFFFFFFu);
    // Three reads leave one line: 0203h is not the current port, and the last read passes true as
    // its second argument, which keeps it out of the log.
    EXPECT_EQ(machine.TakeLines(), (Lines{"[ISA] <=DATA = FFh"}));

    // Register 00h places the port: 80h x 4 + 3.
    pnp->WriteIndex(0x00);
    pnp->WriteData(0x80);
    EXPECT_EQ(pnp->ReadDataPort(), 0x0203u);
    EXPECT_EQ(pnp->ReadData(0x0203, false), 0xFFFFFFFFu);
    // The former port still answers all ones but has lost its trace line, so the single line below
    // belongs to 0203h.
    EXPECT_EQ(pnp->ReadData(0x0003, false), 0xFFFFFFFFu);
    EXPECT_EQ(machine.TakeLines(), (Lines{"[ISA] <=DATA = FFh"}));
}

TEST_F(IsaPnpBusTest, IndexAndDataKeepTheLowByte) {
    pnp->TraceWriteINDEX = true;
    pnp->TraceWriteDATA = true;
    // 1FFh is cut to FFh, and 1234h below to 34h. The trace shows the values after the cut.
    pnp->WriteIndex(0x1FF);
    EXPECT_EQ(pnp->Index(), 0xFF);
    pnp->WriteData(0x1234);
    EXPECT_EQ(pnp->Register(0xFF), 0x34);
    EXPECT_EQ(machine.TakeLines(), (Lines{"[ISA] =>INDEX = FFh", "[ISA] =>DATA = 34h"}));
}

TEST_F(IsaPnpBusTest, ABreakLeavesTheIndexAndTheRegister) {
    // Written before the hook is installed, so 05h is a known index that the dropped write of 06h
    // must leave in place.
    pnp->WriteIndex(0x05);
    BreakAlways();
    pnp->BreakWriteINDEX = true;
    pnp->BreakWriteDATA = true;
    pnp->BreakReadDATA = true;
    pnp->WriteIndex(0x06);
    // The index is still 05h here, so register 05h is the one that would show 77h if the write got
    // through.
    pnp->WriteData(0x77);
    EXPECT_EQ(pnp->ReadData(0x0003, false), 0xFFFFFFFFu);
    EXPECT_EQ(pnp->Index(), 0x05);
    EXPECT_EQ(pnp->Register(0x05), 0x00);
    EXPECT_EQ(machine.TakeLines(), (Lines{"[ISA BREAK] =>INDEX = 06h", "[ISA BREAK] =>DATA = 77h",
                                          "[ISA BREAK] <=DATA = FFh"}));
}

TEST_F(IsaPnpBusTest, InitClearsTheRegisters) {
    pnp->WriteIndex(0x00);
    pnp->WriteData(0x20);
    // Leaves the index nonzero as well, so the restart has both the index and a register to clear.
    pnp->WriteIndex(0x31);
    machine.Stop();
    ASSERT_TRUE(machine.Run());
    EXPECT_EQ(pnp->Index(), 0x00);
    EXPECT_EQ(pnp->Register(0x00), 0x00);
    EXPECT_EQ(pnp->ReadDataPort(), 0x0003u);
}

TEST_F(IsaPnpBusTest, SettingsAndDebugMenu) {
    common::SettingsNode node;
    ASSERT_TRUE(pnp->BindSettings(&node, false));
    for (const char* key : {"TraceWriteINDEX", "BreakWriteINDEX", "TraceReadDATA", "BreakReadDATA",
                            "TraceWriteDATA", "BreakWriteDATA"}) {
        EXPECT_EQ(node.Values().count(common::NarrowString(key)), 1u) << key;
    }

    EmuObjectNode menu;
    pnp->BuildMenu(&menu, kMenuDebug);
    std::vector<std::string> captions;
    for (int i = 0; i < menu.ChildCount(); ++i) {
        // Separators become "-", which makes the comparison check their positions too. The child
        // numbers used below rely on this order.
        captions.push_back(menu.Child(i)->IsSeparator() ? "-" : menu.Child(i)->Caption().CStr());
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"Trace Plug'n'Play", "Trace All", "-",
                                                  "Break On Plug'n'Play", "Break On All", "-",
                                                  "Select All", "Clear All"}));
    common::ObjectNode* trace = menu.Child(0);
    ASSERT_EQ(trace->ChildCount(), 6);
    EXPECT_STREQ(trace->Child(1)->Caption().CStr(), "Write DATA (write register)");
    trace->Child(1)->Activate();
    EXPECT_TRUE(pnp->TraceWriteDATA);
    // Activating one entry also checks the submenu that holds it and the menu above that.
    EXPECT_TRUE(trace->IsChecked());
    EXPECT_TRUE(menu.IsChecked());
    menu.Child(4)->Activate();  // Break On All
    EXPECT_TRUE(pnp->BreakWriteINDEX && pnp->BreakWriteDATA && pnp->BreakReadDATA);
    // Break On All leaves the trace flags as they were. Write DATA was set by its own entry, and
    // Read DATA stays off.
    EXPECT_FALSE(pnp->TraceReadDATA);
    EXPECT_EQ(menu.Child(7)->TextId(), 79);
    menu.Child(7)->Activate();
    EXPECT_FALSE(pnp->TraceWriteDATA || pnp->BreakWriteINDEX || pnp->BreakReadDATA);
    menu.Child(6)->Activate();
    EXPECT_TRUE(pnp->TraceWriteINDEX && pnp->TraceReadDATA && pnp->BreakWriteDATA);
}

TEST_F(IsaPnpBusTest, StateRoundTripsAndRefusesAShortRegisterFile) {
    pnp->WriteIndex(0x00);
    pnp->WriteData(0x80);
    pnp->WriteIndex(0xFE);
    pnp->WriteData(0x5A);
    // Moves the index off the last register written, so the saved index can't be mistaken for FEh.
    pnp->WriteIndex(0x42);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*pnp);
    ASSERT_FALSE(saved.empty());

    test::ChipMachine other;
    auto* copy = new IsaPnpBus;
    other.AddDevice(copy, nullptr, nullptr);
    ASSERT_TRUE(other.Run());
    ASSERT_TRUE(test::LoadObjectBytes(*copy, saved));
    // Saving the copy again must give the same bytes, which catches a field that is written but
    // not restored.
    EXPECT_EQ(test::SaveObjectBytes(*copy), saved);
    EXPECT_EQ(copy->Index(), 0x42);
    EXPECT_EQ(copy->Register(0xFE), 0x5A);
    EXPECT_EQ(copy->ReadDataPort(), 0x0203u);

    // "PNPR" of 255 bytes: the length word and one byte less.
    const size_t blob = test::FieldValueAt(saved, "PNPR");
    // 0 is taken to mean that the field was not found. The cuts below need a real position.
    ASSERT_NE(blob, 0u);
    // Keeps everything up to the four-byte length word and the first 255 register bytes. The
    // insert below resumes after byte 256, so just register FFh is lost.
    std::vector<uint8_t> shortFile(saved.begin(),
                                   saved.begin() + static_cast<long>(blob) + 4 + 255);
    shortFile.insert(shortFile.end(), saved.begin() + static_cast<long>(blob) + 4 + 256,
                     saved.end());
    // 256 is stored as 00h 01h. The two writes below turn it into FFh 00h, which is 255, so length
    // and data agree.
    ASSERT_EQ(shortFile[blob + 1], 0x01);  // 256, little-endian
    shortFile[blob] = 0xFF;
    shortFile[blob + 1] = 0x00;
    test::ChipMachine third;
    auto* fresh = new IsaPnpBus;
    third.AddDevice(fresh, nullptr, nullptr);
    ASSERT_TRUE(third.Run());
    EXPECT_FALSE(test::LoadObjectBytes(*fresh, shortFile));
    // Register FEh is the last byte of the shortened data and holds 5Ah there, so a partial load
    // would show up here.
    EXPECT_EQ(fresh->Register(0xFE), 0x00);

    std::vector<uint8_t> badVersion = saved;
    // The search starts 20 bytes before the value of "PNPI", at the "VER" record just ahead of it,
    // and so passes over any "VER" earlier in the state.
    badVersion[test::FieldValueAt(saved, "VER", test::FieldValueAt(saved, "PNPI") - 20)] = 1;
    EXPECT_FALSE(test::LoadObjectBytes(*fresh, badVersion));
    // The saved index is 42h. Still reading 00h shows that the version is refused before the index
    // is taken over.
    EXPECT_EQ(fresh->Index(), 0x00);
}

}  // namespace
}  // namespace emu
