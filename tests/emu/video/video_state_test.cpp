// SPDX-License-Identifier: GPL-2.0-or-later
// The state blocks "_VIDP" and "_VIDD": round trips and the refusal of sizes that a machine
// cannot take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "emu/core/emu_test_support.h"
#include "emu/video/cga_font.h"
#include "video_test_support.h"

namespace emu {
namespace {

using test::FieldValue;
using test::FindField;
using test::LoadStateBytes;
using test::StateBuffer;
using video_test::VideoMachine;

// A started machine whose adapter shows a graphics mode with some video memory written.
class VideoStateTest : public ::testing::Test {
protected:
    // Writes i + 1 at offset i * 97, so offset 97 holds 2 and the last byte lands at 63 * 97 =
    // 6111, inside the 16 KB block. The mode fields not set here stay at -1, which gives the saved
    // state both present and absent ones.
    void SetUp() override {
        ASSERT_TRUE(original.StartAt());
        video_test::StubAdapter& a = *original.adapter;
        ASSERT_TRUE(a.LoadFontData(CgaFont8x8, kCgaFontBytes));
        for (uint32_t i = 0; i < 64; ++i) {
            original.memory->WriteByte(0xB8000 + i * 97, static_cast<uint8_t>(i + 1));
        }
        a.GraphicsMode = true;
        a.VideoMode = 4;
        a.TextColumns = 40;
        a.TextRows = 25;
        a.BitsPerPixel = 2;
        a.LineSize = 80;
        a.Aspect = 1.25f;
        original.Ticks(100);
        ASSERT_TRUE(a.SaveState(saved.block));
        bytes = saved.Bytes();
    }

    // Loads bytes into the adapter of a fresh started machine.
    bool LoadInto(VideoMachine& fresh, const std::vector<uint8_t>& state) {
        // The machine starts first because the stub sizes its memory in Init, and a load is
        // checked against that size. A failed start also returns false, so tests that expect a
        // refusal look at the printed errors as well.
        return fresh.StartAt() && LoadStateBytes(*fresh.adapter, state);
    }

    // Overwrites the four value bytes in place, so the state keeps its length and layout. The
    // assertion leaves just this helper: if the field is missing, the calling test goes on with an
    // unpatched state and a recorded failure.
    static void PatchS32(std::vector<uint8_t>& state, const std::string& field, int32_t value) {
        const long at = FieldValue(state, field);
        ASSERT_GE(at, 0) << field;
        std::memcpy(state.data() + at, &value, sizeof(value));
    }

    VideoMachine original;
    StateBuffer saved;
    std::vector<uint8_t> bytes;
};

// Comparing the second save byte for byte also covers fields that are not checked one by one here.
TEST_F(VideoStateTest, SaveLoadSaveGivesTheSameBytes) {
    ASSERT_GE(FindField(bytes, "MEM"), 0);
    ASSERT_GE(FindField(bytes, "FDAT"), 0);
    VideoMachine fresh;
    ASSERT_TRUE(LoadInto(fresh, bytes));
    video_test::StubAdapter& b = *fresh.adapter;
    EXPECT_EQ(b.VideoMode, 4);
    EXPECT_EQ(b.ColumnSize, -1);
    EXPECT_TRUE(b.GraphicsMode);
    EXPECT_FLOAT_EQ(b.Aspect, 1.25f);
    EXPECT_EQ(b.Memory[97], 2);
    EXPECT_EQ(b.CurrentPage, 0);
    // A pointer cannot come from the state, so the load must aim it at the loading adapter's own
    // block.
    EXPECT_EQ(b.CurrentPageMemory, b.Memory);
    EXPECT_EQ(fresh.memory->ReadByte(0xB8000 + 97, 0), 2);
    StateBuffer again;
    ASSERT_TRUE(b.SaveState(again.block));
    EXPECT_EQ(again.Bytes(), bytes);
}

TEST_F(VideoStateTest, AbsentModeFieldsAreLeftOutAndRestoredAsUnset) {
    // VideoMode -1 and the other eight set: mask 1FEh, no "VMOD".
    VideoMachine machine;
    ASSERT_TRUE(machine.StartAt());
    video_test::StubAdapter& a = *machine.adapter;
    a.TextColumns = 80;
    a.TextRows = 25;
    a.ColumnSize = 2;
    a.RowSize = 160;
    a.CharWidth = 8;
    a.CharHeight = 8;
    a.BitsPerPixel = 4;
    // Zero counts as a set value and still gets its mask bit; -1 is what marks a field as absent.
    a.LineSize = 0;
    StateBuffer out;
    ASSERT_TRUE(a.SaveState(out.block));
    const std::vector<uint8_t> state = out.Bytes();
    int32_t mask = 0;
    std::memcpy(&mask, state.data() + FieldValue(state, "VPAR"), sizeof(mask));
    // Nine fields take bits 0 to 8, which is 1FFh when all are set. VideoMode owns bit 0, and
    // clearing it leaves 1FEh.
    EXPECT_EQ(mask, 0x1FE);
    EXPECT_LT(FindField(state, "VMOD"), 0);
    VideoMachine fresh;
    ASSERT_TRUE(fresh.StartAt());
    // Starts from a real mode, so that -1 after the load proves the absent field was reset and not
    // merely skipped.
    fresh.adapter->VideoMode = 3;
    ASSERT_TRUE(LoadStateBytes(*fresh.adapter, state));
    EXPECT_EQ(fresh.adapter->VideoMode, -1);
    EXPECT_EQ(fresh.adapter->RowSize, 160);
}

// A state saved without a render event and without a font keeps the frame timing and the font of
// the adapter that loads it.
TEST_F(VideoStateTest, AbsentEventAndFontKeepWhatTheAdapterHas) {
    VideoMachine machine;
    ASSERT_TRUE(machine.StartAt());
    machine.adapter->RenderEventState = -1;
    ASSERT_TRUE(machine.adapter->FontData.SetSize(0));
    StateBuffer out;
    ASSERT_TRUE(machine.adapter->SaveState(out.block));
    const std::vector<uint8_t> state = out.Bytes();
    EXPECT_LT(FindField(state, "T0SC"), 0);
    EXPECT_LT(FindField(state, "FDAT"), 0);

    VideoMachine fresh;
    ASSERT_TRUE(fresh.StartAt());
    ASSERT_TRUE(fresh.adapter->LoadFontData(CgaFont8x8, kCgaFontBytes));
    ASSERT_TRUE(LoadStateBytes(*fresh.adapter, state));
    // The missing event itself is restored as -1; only the 262 lines and 60 frames that the fresh
    // adapter set up in its own Init stay.
    EXPECT_EQ(fresh.adapter->RenderEventState, -1);
    EXPECT_EQ(fresh.adapter->FrameLines, 262);
    EXPECT_EQ(fresh.adapter->FrameRate, 60);
    ASSERT_EQ(fresh.adapter->FontData.Size(), kCgaFontBytes);
    // A glyph takes eight bytes, so this is the top row of 'A', at offset 8 * 65 = 520.
    EXPECT_EQ(fresh.adapter->FontData.Data()[8 * 'A'], CgaFont8x8[8 * 'A']);
}

TEST_F(VideoStateTest, FixedAspectKeepsItsRatio) {
    VideoMachine fresh;
    // The state carries 1.25, but index 3 is the fixed ratio 4.5/3 = 1.5, and the user's choice
    // wins over the saved value. At index 0 the saved ratio is taken.
    fresh.selector->AspectIndex = 3;
    ASSERT_TRUE(LoadInto(fresh, bytes));
    EXPECT_FLOAT_EQ(fresh.adapter->Aspect, 1.5f);
}

// Sizes that the machine cannot take fail the load with a console error, and the adapter keeps
// memory it can address.
TEST_F(VideoStateTest, BadSizesFailTheLoadCleanly) {
    struct Case {
        const char* field;
        int32_t value;
        const char* error;
    };
    // Memory size is refused when smaller as well as when larger. Mask 7FFFh would address 32768
    // bytes, twice what is there. A width of 8388608 by 200 lines still fits 31 bits as a pixel
    // count, but not as a byte count at four bytes a pixel. The stub sets both font limits to
    // 2048, so a font of 1024 bytes is too short.
    const Case cases[] = {
        {"MSZ", 32 * 1024, "saved video memory of 32768 bytes, this machine has 16384"},
        {"MSZ", 1024, "saved video memory of 1024 bytes"},
        {"MSZ", -1, "saved video memory of -1 bytes"},
        {"MSK", 0x7FFF, "saved video address mask 00007FFFh reaches past 16384 bytes"},
        {"MSK", -1, "saved video address mask FFFFFFFFh"},
        {"SCSH", 4096, "saved screen of 640x4096"},
        {"SCSW", 0x7FFFFFFF, "saved screen of 2147483647x200"},
        {"SCSW", 0x00800000, "saved screen of 8388608x200"},
        {"SCSW", 4097, "saved screen of 4097x200"},
        {"FSIZ", 1024, "saved font of 1024 bytes"},
        {"FSIZ", 0x7FFFFFFF, "saved font of 2147483647 bytes"},
        {"T0SC", 100000, "saved frame of 100000 scan lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " = " << c.value);
        // Each case patches its own copy, so exactly one field is wrong and the single error must
        // be about that field.
        std::vector<uint8_t> state = bytes;
        PatchS32(state, c.field, c.value);
        VideoMachine fresh;
        EXPECT_FALSE(LoadInto(fresh, state));
        const std::vector<std::string> errors = fresh.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        video_test::StubAdapter& b = *fresh.adapter;
        EXPECT_EQ(b.MemorySize, 16 * 1024);
        // The mask may end up narrower than before, but never wider than the 16 KB block.
        EXPECT_LE(b.AddressMask, 0x3FFFu);
        EXPECT_EQ(b.FontData.Size(), 0);
        // The window still reaches only the adapter's own memory.
        fresh.memory->WriteByte(0xBFFFF, 0x77);
        // BFFFFh is offset 7FFFh in the window, which the mask folds to 3FFFh, the last byte of
        // the block.
        EXPECT_EQ(b.Memory[0x3FFF], 0x77);
        // Runs the machine on after the refusal, so that a bad screen or frame size left behind
        // would show up in drawing.
        fresh.Ticks(400);
    }
}

// Without size limits the font is still not allocated beyond what the state holds.
TEST_F(VideoStateTest, FontLongerThanTheStateIsNotAllocated) {
    std::vector<uint8_t> state = bytes;
    PatchS32(state, "FSIZ", 0x7FFFFFF0);
    VideoMachine fresh;
    // -1 switches the limits off, leaving the bytes remaining in the state as the only bound on
    // the font size. The length has to be compared with them before any memory is requested.
    fresh.adapter->FontMinSize = -1;
    fresh.adapter->FontMaxSize = -1;
    EXPECT_FALSE(LoadInto(fresh, state));
    EXPECT_EQ(fresh.adapter->FontData.Size(), 0);
    ASSERT_EQ(fresh.Errors().size(), 1u);
    EXPECT_NE(fresh.Errors()[0].find("saved font of 2147483632 bytes is cut short"),
              std::string::npos);
}

TEST_F(VideoStateTest, AspectThatIsNoRatioFailsTheLoad) {
    // 9.9e-155 is a positive double that single precision holds only as 0.
    for (const double aspect : {0.0, -1.5, 1e300, std::nan(""), 9.9e-155, 1e-40, 1e38}) {
        SCOPED_TRACE(aspect);
        std::vector<uint8_t> state = bytes;
        const long at = FieldValue(state, "APCT");
        ASSERT_GE(at, 0);
        // After the blob's 32-bit length.
        std::memcpy(state.data() + at + 4, &aspect, sizeof(aspect));
        VideoMachine fresh;
        EXPECT_FALSE(LoadInto(fresh, state));
        ASSERT_EQ(fresh.Errors().size(), 1u);
        EXPECT_NE(fresh.Errors()[0].find("saved display aspect is not a ratio"), std::string::npos);
    }
}

TEST_F(VideoStateTest, MissingPageFailsTheLoad) {
    std::vector<uint8_t> state = bytes;
    const long at = FieldValue(state, "PID");
    ASSERT_GE(at, 0);
    // The saved page is 0. The stub here has no page 1, so the load has nothing to make current.
    state[static_cast<size_t>(at)] = 1;
    VideoMachine fresh;
    EXPECT_FALSE(LoadInto(fresh, state));
    ASSERT_EQ(fresh.Errors().size(), 1u);
}

TEST_F(VideoStateTest, EveryTruncationFails) {
    // One machine takes every attempt: a refused load must not depend on what an earlier refused
    // load left behind.
    VideoMachine fresh;
    ASSERT_TRUE(fresh.StartAt());
    // Starts with an empty state. A step of 7 shares no factor with 4 or 8, so the cuts fall at
    // varying places inside the fields and not just on their boundaries.
    for (size_t size = 0; size < bytes.size(); size += 7) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        EXPECT_FALSE(LoadStateBytes(*fresh.adapter, cut));
    }
    // The full state must still load on the same machine, which also shows that the refusals came
    // from the cuts.
    EXPECT_TRUE(LoadStateBytes(*fresh.adapter, bytes));
}

// The size record is written even without memory, and its value alone tells the loading device
// that no memory record follows. Neither device is part of a machine.
TEST(VideoMemoryStateTest, DeviceWithoutMemoryWritesNoMemoryRecord) {
    VideoMemoryDevice device;
    StateBuffer out;
    ASSERT_TRUE(device.SaveState(out.block));
    const std::vector<uint8_t> state = out.Bytes();
    EXPECT_GE(FindField(state, "MSZ"), 0);
    EXPECT_LT(FindField(state, "MEM"), 0);
    VideoMemoryDevice other;
    EXPECT_TRUE(LoadStateBytes(other, state));
    EXPECT_EQ(other.Memory, nullptr);
}

}  // namespace
}  // namespace emu
