// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/pc_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/lists.h"
#include "common/state_block.h"
#include "common/text_console.h"
#include "emu_test_support.h"
#include "pc_machine_test_support.h"

namespace emu {
namespace {

using common::NarrowString;
using common::StateBlock;
using test::ConsoleLine;
using test::ConsoleLines;
using test::kDefaultColour;
using test::Records;
using test::StateStream;

// Exercises the PC machine base through a small model: identifiers, default answers, speed text,
// log lines and saved state. Tests that need a processor or devices call Build() first, because
// constructing the model sets only its name and leaves the device pointers null. The state tests
// write through a StateBlock over a StateStream, compare or search the bytes, and feed them to a
// reader. Identifiers may be null, so they are turned into printable text before they are compared
// as strings.
std::string Text(const char* id) {
    return id == nullptr ? "(null)" : id;
}

// Overrides the model id alone, so the family, settings and state ids show what the base derives
// from it.
class ModelIdOnly : public PcMachine {
public:
    const char* GetModelId() override { return "mk88"; }
};

TEST(PcMachineTest, IdsDeriveFromTheModelId) {
    PcMachine base;
    EXPECT_EQ(base.GetModelId(), nullptr);
    EXPECT_EQ(base.GetFamilyId(), nullptr);
    EXPECT_EQ(base.GetSettingsId(), nullptr);
    EXPECT_EQ(base.GetStateId(), nullptr);
    EXPECT_STREQ(base.id.CStr(), "PC");
    EXPECT_TRUE(base.name.IsEmpty());

    ModelIdOnly model;
    EXPECT_EQ(Text(model.GetFamilyId()), "mk88");
    EXPECT_EQ(Text(model.GetSettingsId()), "mk88");
    EXPECT_EQ(Text(model.GetStateId()), "mk88");

    // The family id differs from the model id here, which shows that the state id, not overridden
    // by the model, does not follow the family.
    test::TestModel xt;
    EXPECT_EQ(Text(xt.GetModelId()), "pc_5160");
    EXPECT_EQ(Text(xt.GetFamilyId()), "pc_xt");
    EXPECT_EQ(Text(xt.GetSettingsId()), "pc_5160");
    EXPECT_EQ(Text(xt.GetStateId()), "pc_5160");
}

TEST(PcMachineTest, BaseAnswersOfTheCatalogueAndMenuQueries) {
    test::TestModel machine;
    EXPECT_EQ(machine.Clone(), nullptr);
    EXPECT_EQ(machine.GetNextVariant(), nullptr);
    bool separator = false;
    EXPECT_EQ(machine.GetSubmodelName(0, &separator), nullptr);
    // The base has no submodels to select, so a negative and a positive index both give 0.
    EXPECT_EQ(machine.SetSubmodel(-1), 0);
    EXPECT_EQ(machine.SetSubmodel(2), 0);
    EXPECT_TRUE(machine.UsesSyncFrequency());
    EXPECT_TRUE(machine.CanSaveToMemory());
    EXPECT_EQ(machine.ReturnZero(), 0);
    EXPECT_EQ(common::WideString(machine.GetWideText()).CompareC("IBM PC/XT 5160"), 0);

    // The title is appended, never replacing what the list holds.
    common::StringList lines;
    machine.GetTitle(lines);
    machine.GetTitle(lines);
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_STREQ(lines.Get(0)->CStr(), "Computer \"IBM PC/XT 5160\"");
    EXPECT_STREQ(lines.Get(1)->CStr(), "Computer \"IBM PC/XT 5160\"");
}

// The processor's cycle rate counts only while the machine runs; a stopped machine shows 4.77 MHz,
// with an @ when maximum speed is selected.
TEST(PcMachineTest, SpeedTextOfTheFirstProcessor) {
    struct Case {
        bool running;
        bool maxSpeed;
        const char* text;
    };
    const Case cases[] = {
        {false, false, "CPU I8088=4.77 MHz"},
        {false, true, "CPU I8088=@4.77 MHz"},
        // While running: the cycle rate in effect, without the mark.
        {true, false, "CPU I8088=9.54 MHz"},
        {true, true, "CPU I8088=9.54 MHz"},
    };
    test::TestModel machine;
    machine.Build();
    // Differs from the 4.77 MHz shown at rest, so the text reveals which rate was used: 9540000 Hz
    // prints as 9.54 MHz.
    machine.cpu->cycleRate = 9540000;
    for (const Case& c : cases) {
        machine.running = c.running;
        machine.cpu->maxSpeed = c.maxSpeed;
        // The old content must vanish, since the text is replaced and not appended.
        NarrowString out("old");
        machine.GetSpeedText(out, 0);
        EXPECT_STREQ(out.CStr(), c.text);
    }
    // The flag was set by hand without Start(), so it is put back before the machine is destroyed.
    machine.running = false;

    // Without Build() there is no processor, and the caller's text must stay untouched.
    test::TestModel noCpu;
    NarrowString out("left alone");
    noCpu.GetSpeedText(out, 0);
    EXPECT_STREQ(out.CStr(), "left alone");
}

TEST(PcMachineTest, StartAndStopLines) {
    common::TextConsole console;
    test::TestModel machine;
    machine.Build();
    machine.SetLogConsole(&console);
    int32_t rate = 0;
    ASSERT_TRUE(machine.Start(&rate));
    machine.Stop();
    std::vector<ConsoleLine> lines = ConsoleLines(console);
    // Two lines at least, so that front and back are different lines; whatever is printed between
    // them is not checked.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(),
              (ConsoleLine{"[INIT] Started emulation of IBM PC/XT 5160", kDefaultColour}));
    EXPECT_EQ(lines.back(), (ConsoleLine{"[DONE] Emulation stopped!", kDefaultColour}));

    // The start line comes also when the start fails.
    console.Clear();
    // Makes the RAM device's Init() return false, which fails the start of the whole machine.
    machine.ram->initResult = false;
    EXPECT_FALSE(machine.Start(&rate));
    lines = ConsoleLines(console);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              (ConsoleLine{"[INIT] Started emulation of IBM PC/XT 5160", kDefaultColour}));
    machine.Stop();
}

// Builds the expected bytes: the device head, then a named block holding one version byte.
// Changing the version or the name gives the blocks that loading must refuse.
std::vector<uint8_t> MachineBlock(uint8_t version, const char* name = "_MCH") {
    Records records;
    records.DeviceHead();
    records.Open(name).U8("VER", version).Close(name);
    return records.bytes;
}

TEST(PcMachineTest, MachineBlockFollowsTheDeviceBlock) {
    test::TestModel machine;
    StateStream out;
    StateBlock writer(&out);
    ASSERT_TRUE(machine.SaveState(writer));
    EXPECT_EQ(out.Bytes(), MachineBlock(0));

    struct Case {
        std::vector<uint8_t> bytes;
        bool result;
    };
    const std::vector<uint8_t> full = MachineBlock(0);
    // Drops the last byte of the closing record, so the version is still readable but the block
    // never ends properly.
    const std::vector<uint8_t> cut(full.begin(), full.end() - 1);
    const Case cases[] = {
        {MachineBlock(0), true},
        {MachineBlock(1), false},
        {MachineBlock(0, "_mch"), false},
        {cut, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        bytes.push_back(0xAB);  // whatever follows is not consumed
        StateStream in(bytes);
        StateBlock reader(&in);
        NarrowString context;
        EXPECT_EQ(machine.LoadState(reader, context), c.result);
        // The stream position is checked only after a successful load; a refused block promises
        // nothing about where reading stopped.
        if (c.result) {
            EXPECT_EQ(in.Position(), static_cast<int64_t>(c.bytes.size()));
        }
    }
}

TEST(PcMachineTest, WholeMachineStateCarriesTheMachineBlock) {
    test::TestModel saved;
    saved.Build();
    StateStream stream;
    StateBlock writer(&stream);
    ASSERT_TRUE(saved.SaveObject(writer));
    const std::vector<uint8_t> bytes = stream.Bytes();
    // Built without the device head and searched for, because the records of the other devices
    // surround it in the full stream.
    const std::vector<uint8_t> mch = Records().Open("_MCH").U8("VER", 0).Close("_MCH").bytes;
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), mch.begin(), mch.end()), bytes.end());

    test::TestModel loaded;
    // The same devices are built before loading, so the tree matches the one that wrote the
    // stream.
    loaded.Build();
    StateStream in(bytes);
    StateBlock reader(&in);
    NarrowString context;
    EXPECT_TRUE(loaded.LoadObject(reader, context));
    EXPECT_EQ(in.Position(), static_cast<int64_t>(bytes.size()));
}

}  // namespace
}  // namespace emu
