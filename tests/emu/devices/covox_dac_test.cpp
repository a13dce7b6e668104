// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/covox_dac.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/chip_test_support.h"
#include "emu/devices/chipset_test_support.h"
#include "emu/host/capturing_sound_output.h"
#include "emu/host/sound_output.h"

namespace emu {
namespace {

using test::ChipMachine;
using test::RunList;
using test::SampleRuns;

constexpr int32_t kBlock = 960;  // a 20 ms block at 48000 Hz

// The DAC on a running machine whose processor clock the test sets; the test plays the stream's
// part and hands the fill callback blocks of its own.
class CovoxDacTest : public ::testing::Test {
protected:
    CovoxDacTest() {
        dac = new CovoxDac;
        machine.AddDevice(dac, nullptr, nullptr);
        EXPECT_TRUE(machine.Run());
        dac->Normalize = false;
    }

    // Hands over a new block at the cycle count now; answers the previous one as rendered.
    std::vector<int32_t> Fill(uint64_t now) {
        machine.cpu->cycleCount = now;
        std::vector<int32_t>& next = blocks[current ^ 1];
        next.assign(kBlock, SoundOutput::kNoSample);
        uint64_t data = 0;
        EXPECT_TRUE(CovoxDac::OnSoundEvent(dac, next.data(), kBlock, 0, 255, 50, &data));
        std::vector<int32_t> rendered = blocks[current];
        current ^= 1;
        return rendered;
    }
    void Record(uint64_t cycle, uint8_t value) {
        machine.cpu->cycleCount = cycle;
        dac->RecordValue(value);
    }

    ChipMachine machine;
    CovoxDac* dac = nullptr;
    std::vector<int32_t> blocks[2];
    int current = 0;
};

TEST_F(CovoxDacTest, AChangeFallsInProportionToTheCyclesOfTheBlock) {
    struct Case {
        uint64_t stamp;
        int32_t before;  // samples of the old value
    };
    const Case cases[] = {{48000, 480}, {47999, 479}, {0, 1}, {95999, 959}};
    uint64_t start = 0;
    for (const Case& c : cases) {
        Record(start, 0x00);  // back to 00h within the previous block
        Fill(start);
        Record(start + c.stamp, 0x80);
        const std::vector<int32_t> block = Fill(start + 96000);
        EXPECT_EQ(SampleRuns(block), (RunList{{0x00, c.before}, {0x80, kBlock - c.before}}))
            << c.stamp;
        start += 96000;
    }
}

TEST_F(CovoxDacTest, EveryChangeLastsAtLeastOneSample) {
    Fill(0);
    // Two changes at one stamp: the first value plays for exactly one sample.
    Record(48000, 0x20);
    Record(48000, 0x80);
    EXPECT_EQ(SampleRuns(Fill(96000)), (RunList{{0x00, 480}, {0x20, 1}, {0x80, 479}}));
    // A block without changes goes on at the value the previous one ended with.
    EXPECT_EQ(SampleRuns(Fill(192000)), (RunList{{0x80, kBlock}}));
}

TEST_F(CovoxDacTest, AChangeStampedBeforeTheBlockGetsOneSample) {
    Fill(10000);
    // The processor's count went back (its frequency was set) after the block began.
    Record(500, 0x80);
    EXPECT_EQ(SampleRuns(Fill(20000)), (RunList{{0x00, 1}, {0x80, kBlock - 1}}));
    // A count below the block's start restarts the block there.
    Fill(30000);
    Record(30500, 0x40);
    EXPECT_EQ(SampleRuns(Fill(100)), (RunList{{0x40, kBlock}}));
}

TEST_F(CovoxDacTest, SoundOffOrIdlePlaysTheSilentLevel) {
    dac->Normalize = true;
    for (int which = 0; which < 2; ++which) {
        dac->EnableSound = which != 0;
        dac->idle = which == 0 ? false : true;
        const uint64_t start = static_cast<uint64_t>(which) * 200000;
        Fill(start);
        Record(start + 10000, 0x40);
        Record(start + 50000, 0x80);
        EXPECT_EQ(SampleRuns(Fill(start + 96000)), (RunList{{0, kBlock}})) << which;
    }
}

TEST_F(CovoxDacTest, NormalizeStretchesALoudBlockAndLeavesAQuietOne) {
    dac->Normalize = true;
    Record(0, 0x40);
    Fill(0);
    Record(32000, 0x60);
    Record(64000, 0x80);
    // trunc((s - 40h) x 255 / 64 + 0.4): 40h gives 0, 60h 127, 80h 255.
    EXPECT_EQ(SampleRuns(Fill(96000)), (RunList{{0, 320}, {127, 320}, {255, 320}}));
    Record(100000, 0x70);
    // A swing of 16 stays as it is.
    EXPECT_EQ(SampleRuns(Fill(192000)), (RunList{{0x80, 40}, {0x70, 920}}));
}

TEST_F(CovoxDacTest, SoundFreqChoosesTheStreamRate) {
    struct Case {
        int32_t choice;
        int32_t rate;
    };
    for (const Case& c : {Case{0, 48000}, Case{1, 44100}, Case{2, 22050}, Case{3, 16000},
                          Case{7, 48000}, Case{-1, 48000}}) {
        auto capture = std::make_shared<test::SoundCapture>();
        test::CapturingSoundOutput output(capture);
        ChipMachine board;
        board.SetSoundOutput(&output);
        auto* device = new CovoxDac;
        board.AddDevice(device, nullptr, nullptr);
        device->SoundFreq = c.choice;
        device->CheckSettings(false);
        EXPECT_EQ(device->SoundFreq, c.rate == 48000 ? 0 : c.choice);
        ASSERT_TRUE(board.Run());
        ASSERT_EQ(capture->opens.size(), 1u);
        EXPECT_EQ(capture->opens[0].rate, c.rate) << c.choice;
        EXPECT_EQ(capture->opens[0].bits, 8);
    }
}

TEST_F(CovoxDacTest, SettingsAndTheSoundMenu) {
    common::SettingsNode node;
    ASSERT_TRUE(dac->BindSettings(&node, true));
    for (const char* key : {"Normalize", "EnableSound", "SoundFreq"}) {
        EXPECT_EQ(node.Values().count(common::NarrowString(key)), 1u) << key;
    }

    EmuObjectNode menu;
    dac->BuildMenu(&menu, kMenuDebug);
    EXPECT_EQ(menu.ChildCount(), 0);
    dac->BuildMenu(&menu, CovoxDac::kMenuSound);
    ASSERT_EQ(menu.ChildCount(), 1);
    common::ObjectNode* sound = menu.Child(0);
    EXPECT_STREQ(sound->Caption().CStr(), "DAC Covox");
    ASSERT_EQ(sound->ChildCount(), 8);
    const int ids[8] = {66, -1, 81, 82, 83, 84, -1, 94};
    for (int i = 0; i < 8; ++i) {
        if (ids[i] < 0) {
            EXPECT_TRUE(sound->Child(i)->IsSeparator()) << i;
        } else {
            EXPECT_EQ(sound->Child(i)->TextId(), ids[i]) << i;
        }
    }
    // The submenu's mark follows "Enable Sound".
    dac->EnableSound = true;
    EXPECT_TRUE(sound->IsChecked());
    sound->Child(0)->Activate();
    EXPECT_FALSE(dac->EnableSound);
    EXPECT_FALSE(sound->IsChecked());
    // The rate is taken at Init: no choice while running.
    EXPECT_TRUE(sound->Child(2)->IsRadio());
    EXPECT_TRUE(sound->Child(2)->IsChecked());
    EXPECT_FALSE(sound->Child(4)->IsEnabled());
    machine.Stop();
    EXPECT_TRUE(sound->Child(4)->IsEnabled());
    sound->Child(4)->Activate();
    EXPECT_EQ(dac->SoundFreq, 2);
    sound->Child(7)->Activate();
    EXPECT_TRUE(dac->Normalize);
}

TEST_F(CovoxDacTest, StateRoundTripsAndALoadStartsANewBlock) {
    Fill(0);
    Record(1000, 0x80);
    Fill(96000);
    Record(100000, 0x90);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*dac);
    ASSERT_FALSE(saved.empty());
    for (const char* field : {"SNDA", "SCYC", "SNDS"}) {
        EXPECT_NE(test::FieldValueAt(saved, field), 0u) << field;
    }
    EXPECT_EQ(saved[test::FieldValueAt(saved, "SNDA")], 0x90);
    EXPECT_EQ(saved[test::FieldValueAt(saved, "SNDS")], 0x80);

    ChipMachine other;
    auto* copy = new CovoxDac;
    other.AddDevice(copy, nullptr, nullptr);
    ASSERT_TRUE(other.Run());
    copy->Normalize = false;
    ASSERT_TRUE(test::LoadObjectBytes(*copy, saved));
    EXPECT_EQ(test::SaveObjectBytes(*copy), saved);

    // A block held when the state was loaded is left as it is.
    std::vector<int32_t> held(kBlock, SoundOutput::kNoSample);
    std::vector<int32_t> next(kBlock, SoundOutput::kNoSample);
    uint64_t data = 0;
    other.cpu->cycleCount = 0;
    EXPECT_TRUE(CovoxDac::OnSoundEvent(copy, held.data(), kBlock, 0, 255, 50, &data));
    ASSERT_TRUE(test::LoadObjectBytes(*copy, saved));
    other.cpu->cycleCount = 96000;
    EXPECT_TRUE(CovoxDac::OnSoundEvent(copy, next.data(), kBlock, 0, 255, 50, &data));
    EXPECT_EQ(SampleRuns(held), (RunList{{SoundOutput::kNoSample, kBlock}}));
    // The next block plays the loaded value.
    other.cpu->cycleCount = 192000;
    EXPECT_TRUE(CovoxDac::OnSoundEvent(copy, held.data(), kBlock, 0, 255, 50, &data));
    EXPECT_EQ(SampleRuns(next), (RunList{{0x90, kBlock}}));

    // The DAC's "VER" is the record just before "SNDA".
    std::vector<uint8_t> bad = saved;
    const size_t ver = test::FieldValueAt(bad, "VER", test::FieldValueAt(bad, "SNDA") - 20);
    ASSERT_EQ(ver + 1 + 10, test::FieldValueAt(bad, "SNDA"));
    bad[ver] = 1;
    EXPECT_FALSE(test::LoadObjectBytes(*copy, bad));
}

}  // namespace
}  // namespace emu
