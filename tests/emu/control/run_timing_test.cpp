// SPDX-License-Identifier: GPL-2.0-or-later
// The run loop's timing block "_EMUCORE": its byte layouts and what a load accepts.
#include "emu/control/run_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"

namespace emu {
namespace {

// Pins the bytes that RunTimingBlock writes for the two kinds of run loop, and the values its
// readers take or refuse. SyncTiming and MaxTiming supply valid timings; a test may damage one
// before Written serialises it to memory, or patch a byte afterwards at the place ValueOffset
// finds, and ReadBack then loads the result. Many limits rest on this constant: 4770000 / 50 =
// 95400 cycles in a frame. A block can also be read before the processor's frequency is known, and
// FitsProcessor then makes the comparison that had to be left out.
constexpr double kCyclesPerFrame = 4770000 / 50.0;

// A valid timing of the synchronised loop. It has one slice per frame, so slicesLeft can only be
// 1, and its cycle figures lie well inside a frame of 95400. Tests change one aspect of it and
// expect that change alone to decide the outcome.
RunTiming SyncTiming() {
    RunTiming t;
    t.budget = 1200;
    t.carried = 300;
    t.slicesLeft = 1;
    t.frameRemainder = -12.0;
    t.cyclesPerFrame = kCyclesPerFrame;
    t.slicesPerFrame = 1;
    t.windowFrames = 17;
    return t;
}

// A valid timing of the max-speed loop, part-way through a frame with 400 of 441 slices left.
// windowFrames is 49, the highest value a load takes, as 50 is refused below. The frame doubles
// keep their defaults because this layout does not store them. It differs from SyncTiming, so it
// also serves as the "before" value that a failed load must leave alone.
RunTiming MaxTiming() {
    RunTiming t;
    t.budget = 108;
    t.carried = 0;
    t.slicesLeft = 400;
    t.slicesPerFrame = 441;
    t.windowFrames = 49;
    return t;
}

// Serialises t and returns the whole stream. Write is expected to succeed for implausible timings
// too: the damage tests depend on bad values reaching the bytes, so that the reader is what
// refuses them.
std::vector<uint8_t> Written(RunLoopKind loop, bool maxSpeedCpu, const RunTiming& t) {
    common::MemoryStream stream;
    stream.Create(0, 256);
    common::StateBlock block(&stream);
    EXPECT_TRUE(RunTimingBlock::Write(block, loop, maxSpeedCpu, t));
    return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size());
}

// The outcome of one load: whether it was taken, the timing afterwards (still the starting one if
// the load changed nothing) and the error text.
struct ReadResult {
    bool ok = false;
    RunTiming timing;
    std::string error;
};

// Reads bytes into a timing that starts as `before`, for a processor of kCyclesPerFrame or, when
// the processor is not known yet, as a snapshot's block is read.
ReadResult ReadBack(const std::vector<uint8_t>& bytes, RunLoopKind loop,
                    const RunTiming& before = RunTiming{}, bool processorKnown = true) {
    common::MemoryStream stream;
    stream.Create(0, 256);
    stream.Write(bytes.data(), bytes.size());
    // Writing left the position at the end; reading has to begin at the block's opening marker.
    stream.Seek(0);
    common::StateBlock block(&stream);
    ReadResult r;
    r.timing = before;
    // Starts non-empty so that an empty text afterwards proves that the reader cleared it, not
    // that it never touched it.
    common::NarrowString error("stale");
    r.ok = processorKnown
               ? RunTimingBlock::Read(block, loop, kCyclesPerFrame, &r.timing, &error)
               : RunTimingBlock::ReadBeforeProcessor(block, loop, &r.timing, &error);
    r.error = error.CStr();
    return r;
}

// Offset of the value of the first field named name; 0 when there is none.
size_t FindValue(const std::vector<uint8_t>& bytes, const std::string& name) {
    // A field starts with F8h, 81h, a check byte, the name's length in two bytes, then the name.
    // The check byte is 81h xor the length: 82h for "VER". Because the length is part of the
    // match, looking for "VER" cannot stop at "VERR".
    const std::vector<uint8_t> head = {0xF8, 0x81, static_cast<uint8_t>(0x81 ^ name.size()),
                                       static_cast<uint8_t>(name.size()), 0x00};
    // The strict bound keeps the type byte after the name inside the buffer. A match returns at
    // least 6 plus the name's length, so 0 is free to mean "none".
    for (size_t i = 0; i + head.size() + name.size() < bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], head.data(), head.size()) == 0 &&
            std::memcmp(&bytes[i + head.size()], name.data(), name.size()) == 0) {
            return i + head.size() + name.size() + 1;  // past the type byte
        }
    }
    return 0;
}

// FindValue for a field that must exist: a missing one is reported by name as a test failure.
// Tests that expect a field to be absent call FindValue directly.
size_t ValueOffset(const std::vector<uint8_t>& bytes, const std::string& name) {
    const size_t at = FindValue(bytes, name);
    EXPECT_NE(at, 0u) << "no field " << name;
    return at;
}

TEST(RunTimingTest, SynchronisedLayoutIsTheDocumentedBytes) {
    const std::vector<uint8_t> bytes = Written(RunLoopKind::Synchronized, false, SyncTiming());
    // The total adds up from the parts: 13 + 13 for the markers, 10 for VER, 11 each for VERR and
    // MAXS, 12 each for PC, PI and FI, 13 each for PCR and IPF, and 21 each for the two blobs, PFC
    // and CPF. That makes 162.
    ASSERT_EQ(bytes.size(), 162u);
    const std::vector<uint8_t> open = {0xF0, 0x81, 0x89, 0x08, 0x00, '_', 'E',
                                       'M',  'U',  'C',  'O',  'R',  'E'};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13), open);
    const std::vector<uint8_t> ver = {0xF8, 0x81, 0x82, 0x03, 0x00, 'V', 'E', 'R', 0x00, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.begin() + 23), ver);
    // The closing marker repeats the name record of the opening one; only the first byte differs.
    std::vector<uint8_t> close = open;
    close[0] = 0xFF;
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 13, bytes.end()), close);
    // Fields in order, with their type bytes.
    size_t last = 0;
    const std::vector<std::pair<std::string, uint8_t>> fields = {
        {"VERR", 0x00}, {"MAXS", 0x00}, {"PC", 0x43},  {"PCR", 0x43}, {"PI", 0x43},
        {"PFC", 0xC0},  {"CPF", 0xC0},  {"IPF", 0x43}, {"FI", 0x43}};
    for (const auto& [name, type] : fields) {
        const size_t at = ValueOffset(bytes, name);
        // Strictly rising offsets prove the order of the fields. VER is not in the list because
        // its bytes were compared whole above.
        EXPECT_GT(at, last) << name;
        EXPECT_EQ(bytes[at - 1], type) << name;
        last = at;
    }
    int32_t pc = 0;
    std::memcpy(&pc, &bytes[ValueOffset(bytes, "PC")], 4);
    EXPECT_EQ(pc, 1200);
    // A blob: u32 length 8, then the double.
    const size_t pfc = ValueOffset(bytes, "PFC");
    EXPECT_EQ(bytes[pfc], 8);
    double remainder = 0;
    std::memcpy(&remainder, &bytes[pfc + 4], 8);
    // Exact comparison is right here: the double is stored as its eight bytes and never goes
    // through text or arithmetic.
    EXPECT_EQ(remainder, -12.0);
    EXPECT_EQ(bytes[ValueOffset(bytes, "MAXS")], 0);
}

TEST(RunTimingTest, MaxSpeedLayoutHasNoFrameDoubles) {
    const std::vector<uint8_t> bytes = Written(RunLoopKind::MaxSpeed, true, MaxTiming());
    // The synchronised size less the two blobs of 21 bytes: 162 - 42 = 120.
    ASSERT_EQ(bytes.size(), 120u);
    EXPECT_EQ(bytes[ValueOffset(bytes, "MAXS")], 1);
    EXPECT_EQ(FindValue(bytes, "PFC"), 0u);
    EXPECT_EQ(FindValue(bytes, "CPF"), 0u);
    EXPECT_LT(ValueOffset(bytes, "PI"), ValueOffset(bytes, "IPF"));
}

TEST(RunTimingTest, EachLoopReadsBackWhatItWrote) {
    // Compares whole timings, so a field that was written but not restored, or restored into the
    // wrong member, shows up as a difference.
    ReadResult sync = ReadBack(Written(RunLoopKind::Synchronized, false, SyncTiming()),
                               RunLoopKind::Synchronized);
    EXPECT_TRUE(sync.ok);
    EXPECT_EQ(sync.timing, SyncTiming());
    EXPECT_EQ(sync.error, "");

    ReadResult max =
        ReadBack(Written(RunLoopKind::MaxSpeed, true, MaxTiming()), RunLoopKind::MaxSpeed);
    EXPECT_TRUE(max.ok);
    EXPECT_EQ(max.timing, MaxTiming());
}

TEST(RunTimingTest, ABlockOfTheOtherLoopNamesTheSwitch) {
    ReadResult intoSync =
        ReadBack(Written(RunLoopKind::MaxSpeed, true, MaxTiming()), RunLoopKind::Synchronized);
    EXPECT_FALSE(intoSync.ok);
    EXPECT_EQ(intoSync.error, "Enable \"Max CPU Speed\"!");
    // ReadBack started from a default timing, so equality means that nothing of the refused block
    // was kept.
    EXPECT_EQ(intoSync.timing, RunTiming{});

    ReadResult intoMax =
        ReadBack(Written(RunLoopKind::Synchronized, false, SyncTiming()), RunLoopKind::MaxSpeed);
    EXPECT_FALSE(intoMax.ok);
    EXPECT_EQ(intoMax.error, "Disable \"Max CPU Speed\"!");
}

TEST(RunTimingTest, DamagedHeaderFieldsFailWithoutText) {
    struct Case {
        const char* field;
        uint8_t value;
    };
    // The values are patched into the finished bytes, since Written has no argument for them. MAXS
    // 2 names neither loop, so unlike a block of the other loop it must not produce the advice to
    // change the setting.
    for (const Case& c : {Case{"VER", 0}, Case{"VERR", 0}, Case{"VERR", 2}, Case{"MAXS", 2}}) {
        std::vector<uint8_t> bytes = Written(RunLoopKind::Synchronized, false, SyncTiming());
        bytes[ValueOffset(bytes, c.field)] = c.value;
        ReadResult r = ReadBack(bytes, RunLoopKind::Synchronized);
        EXPECT_FALSE(r.ok) << c.field << "=" << int{c.value};
        EXPECT_EQ(r.error, "") << c.field;
    }
    // A later version of the block is read as long as its revision is 1.
    std::vector<uint8_t> bytes = Written(RunLoopKind::Synchronized, false, SyncTiming());
    bytes[ValueOffset(bytes, "VER")] = 3;
    EXPECT_TRUE(ReadBack(bytes, RunLoopKind::Synchronized).ok);
}

TEST(RunTimingTest, EveryTruncationFails) {
    const std::vector<uint8_t> bytes = Written(RunLoopKind::Synchronized, false, SyncTiming());
    // Covers each length from 0 to 161, so the cut falls inside markers, names, type bytes and
    // values alike. The full 162 bytes are left out because they are valid.
    for (size_t n = 0; n < bytes.size(); ++n) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        ReadResult r = ReadBack(cut, RunLoopKind::Synchronized, MaxTiming());
        EXPECT_FALSE(r.ok) << n;
        // Even when the cut lies in the closing marker, with the fields already readable, the
        // target must be unchanged: the values may be handed over only after the whole block has
        // been read.
        EXPECT_EQ(r.timing, MaxTiming()) << n;
    }
}

// Values neither writer produces: a load must refuse them and change nothing, since the loop
// would divide by them, convert them to integers or run a frame of them.
TEST(RunTimingTest, ImplausibleValuesFailTheLoad) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the tables capture nothing.
        void (*damage)(RunTiming&);
    };
    // Each row breaks one rule of an otherwise valid timing. NaN has rows of its own because it
    // compares false with any number, so a test of the form "greater than the limit" would let it
    // through.
    const Case syncCases[] = {
        {"IPF 0", [](RunTiming& t) { t.slicesPerFrame = 0; }},
        {"IPF -1", [](RunTiming& t) { t.slicesPerFrame = -1; }},
        {"IPF 2",
         [](RunTiming& t) {
             // Raised along with slicesPerFrame so that slicesLeft is not below or above it in a
             // way that would fail by itself; the refusal must come from the count of 2.
             t.slicesPerFrame = 2;
             t.slicesLeft = 2;
         }},
        {"PI 0", [](RunTiming& t) { t.slicesLeft = 0; }},
        {"PI above IPF", [](RunTiming& t) { t.slicesLeft = 2; }},
        {"FI 50", [](RunTiming& t) { t.windowFrames = 50; }},
        {"FI -1", [](RunTiming& t) { t.windowFrames = -1; }},
        {"PFC NaN",
         [](RunTiming& t) { t.frameRemainder = std::numeric_limits<double>::quiet_NaN(); }},
        {"PFC infinite",
         [](RunTiming& t) { t.frameRemainder = -std::numeric_limits<double>::infinity(); }},
        {"PFC beyond a frame", [](RunTiming& t) { t.frameRemainder = 1e12; }},
        {"CPF NaN",
         [](RunTiming& t) { t.cyclesPerFrame = std::numeric_limits<double>::quiet_NaN(); }},
        {"CPF infinite",
         [](RunTiming& t) { t.cyclesPerFrame = std::numeric_limits<double>::infinity(); }},
        {"CPF of another frequency", [](RunTiming& t) { t.cyclesPerFrame = 5000000 / 50.0; }},
        {"PC of a pending break", [](RunTiming& t) { t.budget = 134217727 - 40; }},
        {"PC below a frame", [](RunTiming& t) { t.budget = -200000; }},
        {"PCR negative", [](RunTiming& t) { t.carried = -1; }},
        {"PCR beyond a frame", [](RunTiming& t) { t.carried = 0x7FFFFFFF; }},
    };
    for (const Case& c : syncCases) {
        // A fresh copy for each row, so that damage never adds up across rows.
        RunTiming damaged = SyncTiming();
        c.damage(damaged);
        ReadResult r = ReadBack(Written(RunLoopKind::Synchronized, false, damaged),
                                RunLoopKind::Synchronized, MaxTiming());
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, "") << c.what;
        EXPECT_EQ(r.timing, MaxTiming()) << c.what;
    }
    // This loop has its own limits: slicesPerFrame must be one of the accepted rates, and the
    // upper bound for budget and carried is kLongestTick instead of a frame. The lower bound for
    // budget is still one frame: -200000 lies below -95400.
    const Case maxCases[] = {
        {"IPF 0", [](RunTiming& t) { t.slicesPerFrame = 0; }},
        {"IPF not a bus rate", [](RunTiming& t) { t.slicesPerFrame = 100; }},
        {"PI 0", [](RunTiming& t) { t.slicesLeft = 0; }},
        {"PI above IPF", [](RunTiming& t) { t.slicesLeft = 442; }},
        {"FI 50", [](RunTiming& t) { t.windowFrames = 50; }},
        {"PC below a frame", [](RunTiming& t) { t.budget = -200000; }},
        {"PC beyond the longest tick", [](RunTiming& t) { t.budget = 0x7FFFFFFF; }},
        {"PCR negative", [](RunTiming& t) { t.carried = -1; }},
        {"PCR beyond the longest tick", [](RunTiming& t) { t.carried = 0x7FFFFFFF; }},
    };
    for (const Case& c : maxCases) {
        RunTiming damaged = MaxTiming();
        c.damage(damaged);
        ReadResult r =
            ReadBack(Written(RunLoopKind::MaxSpeed, true, damaged), RunLoopKind::MaxSpeed);
        EXPECT_FALSE(r.ok) << c.what;
    }
}

// A snapshot brings its processor's frequency after the block. Read before it, the block takes
// the frame of any whole frequency, and then fits the processor of that frequency only; a frame
// that no frequency gives is damage all the same.
TEST(RunTimingTest, ABlockReadBeforeItsProcessorFitsTheFrequencyItWasWrittenFor) {
    // 4772727 / 50 = 95454.54 shows that the frequency has to be whole, not the cycles per frame.
    for (int32_t hz : {4770000, 8000000, 4772727}) {
        RunTiming t = SyncTiming();
        t.cyclesPerFrame = hz / 50.0;
        ReadResult r = ReadBack(Written(RunLoopKind::Synchronized, false, t),
                                RunLoopKind::Synchronized, RunTiming{}, false);
        EXPECT_TRUE(r.ok) << hz;
        EXPECT_EQ(r.timing, t) << hz;
        EXPECT_TRUE(RunTimingBlock::FitsProcessor(r.timing, RunLoopKind::Synchronized, hz / 50.0))
            << hz;
        // One hertz more moves the frame by only 0.02 cycles and must still be told apart; a
        // generous tolerance in the comparison would break this.
        EXPECT_FALSE(
            RunTimingBlock::FitsProcessor(r.timing, RunLoopKind::Synchronized, (hz + 1) / 50.0))
            << hz;
    }
    // Multiplied by 50, these give no usable frequency: zero, a negative one, 4770000.5 which is
    // not whole, 2147483648 which is one more than an int32_t holds, and values that are huge or
    // not finite.
    for (double cyclesPerFrame : {0.0, -95400.0, 95400.01, 2147483648.0 / 50.0, 1e300,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity()}) {
        RunTiming t = SyncTiming();
        t.cyclesPerFrame = cyclesPerFrame;
        ReadResult r = ReadBack(Written(RunLoopKind::Synchronized, false, t),
                                RunLoopKind::Synchronized, MaxTiming(), false);
        EXPECT_FALSE(r.ok) << cyclesPerFrame;
        EXPECT_EQ(r.error, "") << cyclesPerFrame;
        EXPECT_EQ(r.timing, MaxTiming()) << cyclesPerFrame;
    }
    // The max-speed loop's overrun of an 8 MHz frame, more than a frame at 4.77 MHz.
    RunTiming overrun = MaxTiming();
    // A frame is 160000 cycles at 8 MHz but 95400 at 4.77 MHz, so an overrun of 150000 fits the
    // first and not the second. The early read cannot know which applies and accepts it; the
    // decision falls to FitsProcessor.
    overrun.budget = -150000;
    ReadResult r = ReadBack(Written(RunLoopKind::MaxSpeed, true, overrun), RunLoopKind::MaxSpeed,
                            RunTiming{}, false);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(RunTimingBlock::FitsProcessor(r.timing, RunLoopKind::MaxSpeed, 8000000 / 50.0));
    EXPECT_FALSE(RunTimingBlock::FitsProcessor(r.timing, RunLoopKind::MaxSpeed, 4770000 / 50.0));
    // The early read still has a limit that needs no frequency: one cycle below -kLongestTick is
    // refused.
    overrun.budget = -RunTimingBlock::kLongestTick - 1;
    EXPECT_FALSE(ReadBack(Written(RunLoopKind::MaxSpeed, true, overrun), RunLoopKind::MaxSpeed,
                          RunTiming{}, false)
                     .ok);
}

TEST(RunTimingTest, FrameEdgesAreAccepted) {
    // The limits are inclusive: a whole frame of 95400 is accepted in either direction for budget,
    // as carried cycles, and as a negative remainder.
    for (int32_t budget : {-95400, 0, 95400}) {
        RunTiming t = SyncTiming();
        t.budget = budget;
        t.carried = 95400;
        t.frameRemainder = -95400.0;
        t.windowFrames = 0;
        EXPECT_TRUE(
            ReadBack(Written(RunLoopKind::Synchronized, false, t), RunLoopKind::Synchronized).ok)
            << budget;
    }
    // With slicesLeft equal to slicesPerFrame the frame has not begun yet, which is the upper edge
    // for slicesLeft; 442 of 441 is refused above.
    for (int32_t ticks : {98, 221, 294, 441, 882}) {
        RunTiming t = MaxTiming();
        t.slicesPerFrame = ticks;
        t.slicesLeft = ticks;
        EXPECT_TRUE(ReadBack(Written(RunLoopKind::MaxSpeed, true, t), RunLoopKind::MaxSpeed).ok)
            << ticks;
    }
    // The edges are uneven: an overrun may reach one frame below zero, while budget and carried
    // may go up to kLongestTick itself.
    for (int32_t budget : {-95400, RunTimingBlock::kLongestTick}) {
        RunTiming t = MaxTiming();
        t.budget = budget;
        t.carried = RunTimingBlock::kLongestTick;
        EXPECT_TRUE(ReadBack(Written(RunLoopKind::MaxSpeed, true, t), RunLoopKind::MaxSpeed).ok)
            << budget;
    }
}

}  // namespace
}  // namespace emu
