// SPDX-License-Identifier: GPL-2.0-or-later
// Snapshots of a running machine with the real 8088, 8259 and 8253: the stream layout, the file,
// failed saves and loads, and a restored machine running on exactly as the original did.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "emu/control/run_control_support.h"
#include "emu/control/run_timing.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/machines/xt_models.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "tests/support/state_record_list.h"

namespace emu {
namespace {

using Bytes = std::vector<uint8_t>;
using test::BlockMarker;
using test::FindBytes;
using test::WaitFor;

// Where two snapshots first differ: the enclosing blocks and the field.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    if (i == a.size() && i == b.size()) {
        return "equal";
    }
    std::string path;
    for (const test_support::StateRecord& r : test_support::ParseStateRecords(a)) {
        if (r.at <= i && i < r.end) {
            for (const std::string& name : r.blocks) {
                path += name + "/";
            }
            path += r.Name(a);
            break;
        }
    }
    return path + " at " + std::to_string(i);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class SnapshotTest : public test::RunControlFixture {
public:
    Bytes SaveToMemory() { return test::SaveSnapshot(*control); }
    bool LoadFromMemory(const Bytes& bytes) { return test::LoadSnapshot(*control, bytes); }
    // The "_EMUCORE" block of a snapshot.
    Bytes TimingBlock(const Bytes& snapshot) {
        const size_t open = FindBytes(snapshot, BlockMarker(0xF0, "_EMUCORE"));
        const size_t close = FindBytes(snapshot, BlockMarker(0xFF, "_EMUCORE"));
        EXPECT_NE(open, std::string::npos);
        EXPECT_NE(close, std::string::npos);
        return Bytes(snapshot.begin() + static_cast<long>(open),
                     snapshot.begin() + static_cast<long>(close + 13));
    }
    RunTiming ReadTiming(const Bytes& block) {
        common::MemoryStream stream;
        stream.Create(0, 256);
        stream.Write(block.data(), block.size());
        stream.Seek(0);
        common::StateBlock reader(&stream);
        RunTiming timing;
        common::NarrowString error;
        EXPECT_TRUE(RunTimingBlock::Read(reader, RunLoopKind::Synchronized,
                                         board->cpu->GetFrequency() / 50.0, &timing, &error));
        return timing;
    }
    // The value of field name inside a timing block.
    static size_t FieldValue(const Bytes& block, const std::string& name) {
        const Bytes head = BlockMarker(0xF8, name);
        return FindBytes(block, head) + head.size() + 1;
    }
    // Marks of host-side bookkeeping that a load sets differently from a run, and that no guest
    // sees: the speaker channel's "waveform changed" mark, cleared when its sound recorder takes
    // the waveform, which needs a sound block (a loaded machine gets its first at the bus's
    // next 20 ms fill); and the media slots' read marks, which a load sets so that pacing
    // starts as after a disk read.
    static Bytes WithoutHostMarks(Bytes bytes) {
        const size_t channel = FindBytes(bytes, BlockMarker(0xF0, "PIT Channel 2"));
        EXPECT_NE(channel, std::string::npos);
        const Bytes changed = {0xF8, 0x81, 0x82, 0x03, 0x00, 'C', 'E', 'R', 0x40};
        const size_t mark = FindBytes(bytes, changed, channel);
        EXPECT_NE(mark, std::string::npos);
        bytes[mark + changed.size()] = 0;
        const size_t drives = FindBytes(bytes, BlockMarker(0xF0, "_DRIVES"));
        const size_t end = FindBytes(bytes, BlockMarker(0xFF, "_DRIVES"));
        for (size_t i = drives; drives != std::string::npos && i + 12 < end; ++i) {
            // F8h, a name record of 6 characters "..RDD.", type 40h, the value.
            if (bytes[i] == 0xF8 && bytes[i + 1] == 0x81 && bytes[i + 3] == 6 &&
                std::memcmp(&bytes[i + 7], "RDD", 3) == 0 && bytes[i + 11] == 0x40) {
                bytes[i + 12] = 0;
            }
        }
        return bytes;
    }
    std::string StateFile() const { return folders.D() + "states/ctl_board.sav"; }
};

TEST_F(SnapshotTest, AMemorySnapshotHasTheDocumentedLayout) {
    Go();
    Step(500);
    const Bytes bytes = SaveToMemory();
    ASSERT_GT(bytes.size(), 200u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 13), BlockMarker(0xF0, "QORSTATE"));
    // "_MAXCPU_" as a signed byte: the synchronised loop.
    Bytes maxCpu = {0xF8, 0x81, 0x89, 0x08, 0x00, '_', 'M', 'A', 'X', 'C', 'P', 'U', '_', 0x40, 0};
    EXPECT_EQ(Bytes(bytes.begin() + 13, bytes.begin() + 28), maxCpu);
    EXPECT_EQ(FindBytes(bytes, BlockMarker(0xF0, "_EMUINIT")), 28u);
    EXPECT_EQ(Bytes(bytes.end() - 13, bytes.end()), BlockMarker(0xFF, "QORSTATE"));
    const Bytes timing = TimingBlock(bytes);
    EXPECT_EQ(timing.size(), 162u);
    const RunTiming t = ReadTiming(timing);
    EXPECT_EQ(t.slicesPerFrame, 1);
    EXPECT_EQ(t.slicesLeft, 1);
    EXPECT_EQ(t.cyclesPerFrame, board->cpu->GetFrequency() / 50.0);
    EXPECT_TRUE(Printed("State saved to memory"));
    // Nothing runs while paused: a second save gives the same bytes.
    EXPECT_EQ(SaveToMemory(), bytes);
}

TEST_F(SnapshotTest, AFileSaveWritesTheMemoryBytesToTheStatesFolder) {
    Go();
    Step(200);
    const Bytes memory = SaveToMemory();
    control->console.Clear();
    common::PathString folder;
    ASSERT_TRUE(control->SaveStateToFile(folder, false));
    EXPECT_EQ(std::string(folder.CStr()), folders.D() + "states/");
    EXPECT_EQ(ReadFile(StateFile()), memory);
    EXPECT_FALSE(std::filesystem::exists(StateFile() + ".tmp"));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"State saved to memory",
                                                 "State saved to file \"ctl_board.sav\""}));
}

// A save that fails part-way must not cost the user the snapshot saved before.
TEST_F(SnapshotTest, AFailedFileSaveKeepsThePreviousSnapshot) {
    Go();
    common::PathString folder;
    ASSERT_TRUE(control->SaveStateToFile(folder, false));
    const Bytes previous = ReadFile(StateFile());
    ASSERT_FALSE(previous.empty());
    Step(10);
    board->port->failSave = true;
    control->console.Clear();
    EXPECT_FALSE(control->SaveStateToFile(folder, false));
    EXPECT_EQ(ReadFile(StateFile()), previous);
    EXPECT_FALSE(std::filesystem::exists(StateFile() + ".tmp"));
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "[ERROR] Error while saving state to memory",
                           "[ERROR] Error while saving state to file \"ctl_board.sav\""}));
    // The machine runs on.
    EXPECT_TRUE(control->running);
}

TEST_F(SnapshotTest, SavingWithoutARunFailsSilently) {
    common::MemoryStream stream;
    stream.Create(0, 1024);
    control->console.Clear();
    EXPECT_FALSE(control->SaveStateToStream(stream, false));
    common::PathString folder;
    EXPECT_FALSE(control->SaveStateToFile(folder, false));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(SnapshotTest, ABadHeaderFailsAndStopsTheRun) {
    Go();
    const Bytes good = SaveToMemory();
    for (size_t at : {size_t{0}, size_t{5}}) {  // the marker byte, the first character of the name
        if (!control->running) {
            Go();
        }
        Bytes bad = good;
        bad[at] ^= 0x20;
        control->console.Clear();
        EXPECT_FALSE(LoadFromMemory(bad)) << at;
        EXPECT_TRUE(
            Printed("[ERROR] Error while loading state from memory "
                    "(incorrect version or format)"))
            << at;
        EXPECT_FALSE(control->running) << at;
        EXPECT_TRUE(control->stateLoaded) << at;
    }
}

// A damaged timing block fails with nothing between the parentheses; values that would divide
// by zero, convert an infinite double or stop the statistics are damage too.
TEST_F(SnapshotTest, ADamagedTimingBlockFailsWithAnEmptyReason) {
    struct Case {
        const char* field;
        int32_t value;
        int width;
    };
    const Case cases[] = {{"VERR", 2, 1}, {"IPF", 0, 4}, {"PI", 0, 4}, {"FI", 50, 4}};
    for (const Case& c : cases) {
        if (!control->running) {
            Go();
        }
        Bytes bytes = SaveToMemory();
        const size_t open = FindBytes(bytes, BlockMarker(0xF0, "_EMUCORE"));
        const Bytes timing = TimingBlock(bytes);
        std::memcpy(&bytes[open + FieldValue(timing, c.field)], &c.value,
                    static_cast<size_t>(c.width));
        control->console.Clear();
        EXPECT_FALSE(LoadFromMemory(bytes)) << c.field;
        EXPECT_TRUE(Printed("[ERROR] Error while loading state from memory ()")) << c.field;
        EXPECT_FALSE(control->running) << c.field;
    }
    // An infinite frame remainder.
    Go();
    Bytes bytes = SaveToMemory();
    const size_t open = FindBytes(bytes, BlockMarker(0xF0, "_EMUCORE"));
    const double inf = std::numeric_limits<double>::infinity();
    std::memcpy(&bytes[open + FieldValue(TimingBlock(bytes), "PFC") + 4], &inf, 8);
    EXPECT_FALSE(LoadFromMemory(bytes));
    EXPECT_FALSE(control->running);
}

// The processor's frequency is a setting that its menu offers while the machine is stopped, and a
// state brings the frequency that it ran at in the processor's record, after the loop's timing.
// Loaded into a machine set to another frequency, the state runs on exactly as it would have
// from the moment of the save: frames of its own length, the timer at its own rate.
//
// The save falls wherever the free run is paused, so it is taken only once the speaker has
// rendered its first block (the second 20 ms fill; the guest's timer ticks at 1193 Hz, 60 of its
// ticks are 50 ms). Before that render the speaker's run lengths still change at the next fill,
// and a loaded machine renders nothing at its first fill after the load (its audio starts a block
// later): run on across that fill, the loaded machine's run lengths would lag the original's by
// the one render, whatever the frequency.
TEST_F(SnapshotTest, AStateRunsOnAtItsOwnFrequencyWhateverTheProcessorIsSetTo) {
    struct Case {
        const char* what;
        int32_t savedPreset;
        int32_t savedCustom;
        int32_t presetNow;
    };
    const Case cases[] = {
        {"4.77 MHz into 8 MHz", 1, 4770000, 5},
        {"8 MHz into 4.77 MHz", 5, 4770000, 1},
        {"4772727 Hz, a frame of no whole cycles, into 4.77 MHz", 0, 4772727, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control->Stop();
        board->cpu->frequencyPreset = c.savedPreset;
        board->cpu->customFrequency = c.savedCustom;
        ASSERT_TRUE(control->Start(false, false));
        RunPasses(300);
        ASSERT_TRUE(WaitFor([&] {
            control->HoldAtSafePoint(true);
            const uint16_t ticks = board->Word(test::kTickCounter);
            control->HoldAtSafePoint(false);
            return ticks >= 60;
        }));
        control->Pause(false);
        ASSERT_TRUE(WaitFor([&] { return control->atSafePoint.load(); }));
        const Bytes snapshot = SaveToMemory();
        Step(2500);
        const Bytes ranOn = SaveToMemory();

        control->Stop();
        board->cpu->frequencyPreset = c.presetNow;
        Go();
        control->console.Clear();
        ASSERT_TRUE(LoadFromMemory(snapshot));
        EXPECT_EQ(Lines(), std::vector<std::string>{"State loaded from file memory"});
        EXPECT_EQ(FirstDifference(SaveToMemory(), snapshot), "equal");
        Step(2500);
        EXPECT_EQ(FirstDifference(WithoutHostMarks(SaveToMemory()), WithoutHostMarks(ranOn)),
                  "equal");
    }
    // Stopped, as the user leaves the machine to change the setting: the load starts it.
    control->Stop();
    board->cpu->frequencyPreset = 1;
    Go();
    Step(300);
    const Bytes snapshot = SaveToMemory();
    control->Stop();
    board->cpu->frequencyPreset = 5;
    ASSERT_TRUE(LoadFromMemory(snapshot));
    EXPECT_TRUE(control->running);
    control->Pause(false);
    ASSERT_TRUE(WaitFor([&] { return control->atSafePoint.load(); }));
    EXPECT_EQ(ReadTiming(TimingBlock(SaveToMemory())).cyclesPerFrame, 4770000 / 50.0);
}

// The frame length in the timing block belongs to the processor that the state brings: any
// other, that of the frequency set now included, is damage, refused with nothing between the
// parentheses, and the machine keeps the frequency the user set.
TEST_F(SnapshotTest, AFrameLengthOfAnotherProcessorIsRefused) {
    Go();
    Step(300);
    const Bytes good = SaveToMemory();
    const size_t cpf =
        FindBytes(good, BlockMarker(0xF0, "_EMUCORE")) + FieldValue(TimingBlock(good), "CPF") + 4;
    for (double cyclesPerFrame : {8000000 / 50.0, 5000000 / 50.0, 95400.01, 0.0, -95400.0, 1e300,
                                  std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(cyclesPerFrame);
        control->Stop();
        board->cpu->frequencyPreset = 5;
        Go();
        Bytes bad = good;
        std::memcpy(&bad[cpf], &cyclesPerFrame, 8);
        control->console.Clear();
        EXPECT_FALSE(LoadFromMemory(bad));
        EXPECT_TRUE(Printed("[ERROR] Error while loading state from memory ()"));
        EXPECT_FALSE(control->running);
        EXPECT_EQ(board->cpu->frequencyPreset, 5);
    }
}

// Stopped by a break, the loop holds a parked budget of 134217727 cycles; the snapshot keeps the
// slice that the machine continues with instead.
TEST_F(SnapshotTest, ASnapshotTakenAtABreakHoldsTheSliceToContinue) {
    ASSERT_TRUE(control->Start(false, false));
    ArmBreak();
    ASSERT_TRUE(WaitFor([&] { return control->paused && control->atSafePoint; }));
    ASSERT_TRUE(control->savedSliceValid);
    const RunTiming t = ReadTiming(TimingBlock(SaveToMemory()));
    EXPECT_EQ(t.budget, control->savedSlice);
    EXPECT_LE(t.budget, board->cpu->GetFrequency() / 50);
}

// Loaded into a machine that is stopped at a break, the snapshot's budget is the one to run on,
// not the budget that the break had saved.
TEST_F(SnapshotTest, ALoadAtABreakRunsOnWithTheLoadedBudget) {
    Go();
    Step(300);
    const Bytes snapshot = SaveToMemory();
    ArmBreak();
    control->Resume();
    ASSERT_TRUE(WaitFor([&] { return control->paused && control->atSafePoint; }));
    ASSERT_TRUE(control->savedSliceValid);
    ASSERT_TRUE(LoadFromMemory(snapshot));
    EXPECT_TRUE(control->paused);
    EXPECT_FALSE(control->savedSliceValid);
    EXPECT_EQ(SaveToMemory(), snapshot);
}

// A load replaces the whole machine: a step-over under way toward an address of the machine it
// replaced does not go on in the loaded one, which it would stop there.
TEST_F(SnapshotTest, ALoadEndsAStepOverUnderWay) {
    Go();
    Step(300);
    // The saved guest passes its OUT in every pass of its loop; the running one never does.
    control->HoldAtSafePoint(true);
    board->Ram()[test::kOutSwitch] = 1;
    control->HoldAtSafePoint(false);
    const Bytes snapshot = SaveToMemory();
    control->HoldAtSafePoint(true);
    board->Ram()[test::kOutSwitch] = 0;
    control->HoldAtSafePoint(false);
    // A step-over that runs until the OUT, as the debugger's STEPOVEROVER sets it.
    control->CancelStep();
    control->stepMode = 1;
    control->stepTarget = test::kOutAddress;
    control->SetStepCount(-1);
    control->wake = true;
    control->Resume();
    RunPasses(50);
    ASSERT_FALSE(control->paused);
    ASSERT_EQ(control->StepCount(), -1);

    ASSERT_TRUE(LoadFromMemory(snapshot));
    ASSERT_TRUE(WaitFor([&] { return board->port->writes > 10 || control->paused; }));
    EXPECT_FALSE(control->paused);
    EXPECT_EQ(control->StepCount(), 0);
}

// The snapshot, loaded and run on for the same steps, gives the same machine as running on
// from the moment it was taken: registers, memory, devices and the loop's timing.
TEST_F(SnapshotTest, SaveLoadAndRunGivesTheStateOfRunningOn) {
    ASSERT_TRUE(control->Start(false, false));
    RunPasses(3000);
    control->Pause(false);
    ASSERT_TRUE(WaitFor([&] { return control->atSafePoint.load(); }));
    const Bytes snapshot = SaveToMemory();
    Step(2500);
    const Bytes ranOn = SaveToMemory();
    const uint16_t ticks = board->Word(test::kTickCounter);
    ASSERT_NE(ranOn, snapshot);

    ASSERT_TRUE(LoadFromMemory(snapshot));
    EXPECT_TRUE(control->paused);  // same settings: a paused machine stays paused
    EXPECT_EQ(SaveToMemory(), snapshot);
    Step(2500);
    EXPECT_EQ(board->Word(test::kTickCounter), ticks);
    EXPECT_EQ(WithoutHostMarks(SaveToMemory()), WithoutHostMarks(ranOn));
    EXPECT_GT(ticks, 0);
}

TEST_F(SnapshotTest, ALoadIntoAStoppedMachineLeavesItRunning) {
    Go();
    Step(300);
    const Bytes snapshot = SaveToMemory();
    control->Stop();
    ASSERT_FALSE(control->running);
    ASSERT_TRUE(LoadFromMemory(snapshot));
    EXPECT_TRUE(control->running);
    EXPECT_FALSE(control->paused);
    EXPECT_TRUE(Printed("State loaded from file memory"));
    RunPasses(10);
}

TEST_F(SnapshotTest, AFileLoadFindsTheSavedFile) {
    Go();
    Step(100);
    common::PathString folder;
    ASSERT_TRUE(control->SaveStateToFile(folder, false));
    const Bytes saved = SaveToMemory();
    Step(100);
    common::PathString empty;
    ASSERT_TRUE(control->LoadStateFromFile(empty, false));
    EXPECT_TRUE(Printed("State loaded from file \"ctl_board.sav\""));
    EXPECT_EQ(SaveToMemory(), saved);
}

TEST_F(SnapshotTest, AMissingFileIsReportedAndNotAFailure) {
    common::PathString folder;
    EXPECT_TRUE(control->LoadStateFromFile(folder, false));
    EXPECT_TRUE(
        Printed("State not loaded, because file \"ctl_board.sav\" did not exists "
                "(no state was saved?)"));
    EXPECT_FALSE(control->console.IsCentred());
    EXPECT_FALSE(control->running);
}

// Something other than a file where the snapshot should be is named for what it is, on the
// console and in the failure the window tells; nothing was read, so the paused machine stays as
// it was.
TEST_F(SnapshotTest, AFolderOrFifoWhereTheFileShouldBeIsNamed) {
    struct Case {
        const char* what;
        bool (*make)(const std::string& path);
        std::string reason;
    };
    const Case cases[] = {
        {"folder",
         [](const std::string& path) { return std::filesystem::create_directories(path); },
         "a folder, not a file"},
        {"FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; },
         "not a regular file"},
    };
    Go();
    Step(100);
    const Bytes before = SaveToMemory();
    std::filesystem::create_directories(folders.D() + "states");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make(StateFile()));
        control->console.Clear();
        common::PathString folder;
        EXPECT_FALSE(control->LoadStateFromFile(folder, false));
        EXPECT_EQ(Lines(), std::vector<std::string>{
                               "[ERROR] Error while loading state from file \"ctl_board.sav\" (" +
                               c.reason + ")"});
        EXPECT_EQ(std::string(control->snapshotFailure.CStr()), c.reason);
        EXPECT_TRUE(control->running);
        EXPECT_TRUE(control->paused);
        EXPECT_EQ(SaveToMemory(), before);
        std::filesystem::remove(StateFile());
    }
}

// A snapshot without the named block.
Bytes WithoutBlock(Bytes bytes, const std::string& name) {
    const size_t open = FindBytes(bytes, BlockMarker(0xF0, name));
    const size_t close = FindBytes(bytes, BlockMarker(0xFF, name));
    EXPECT_NE(open, std::string::npos);
    EXPECT_NE(close, std::string::npos);
    bytes.erase(bytes.begin() + static_cast<long>(open),
                bytes.begin() + static_cast<long>(close + BlockMarker(0xFF, name).size()));
    return bytes;
}

constexpr char kMouse[] = "MS Serial Mouse";

// The whole "Qor PC/XT" (8088, chipset, CGA, floppy controller and the emulated BIOS) under the
// controller's thread, on the test clock, with the program installed in a folder of its own.
class WholeMachineSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        control.hostClock = &clock;
        ASSERT_TRUE(control.RunThread());
    }
    // Starts the machine and pauses it once the test clock has passed `time` microseconds.
    void RunUntil(int64_t time) {
        ASSERT_TRUE(control.Start(false, false));
        ASSERT_TRUE(test::WaitFor([&] { return clock.now.load() > time; }));
        control.Pause(false);
    }

    test::InstalledProgram folders;
    AppSettings settings;
    test::TestClock clock;
    EmulationControl control{&settings, new QorXtMachine, nullptr, new SoundOutput, nullptr};
};

// After a load the machine runs on exactly as it would have from the moment of the save.
TEST_F(WholeMachineSnapshotTest, AQorXtRunsOnFromASnapshotAsItWould) {
    // Half a second of the test clock: the power-on self test and the boot attempt.
    ASSERT_NO_FATAL_FAILURE(RunUntil(500 * 1000));
    auto save = [&] { return test::SaveSnapshot(control); };
    const Bytes snapshot = save();
    test::StepInstructions(control, 20000);
    const Bytes ranOn = save();
    ASSERT_NE(ranOn, snapshot);

    ASSERT_TRUE(test::LoadSnapshot(control, snapshot));
    EXPECT_EQ(FirstDifference(SnapshotTest::WithoutHostMarks(save()),
                              SnapshotTest::WithoutHostMarks(snapshot)),
              "equal");
    test::StepInstructions(control, 20000);
    // The host input replayed at frame ends differs by design: a load replaces the queued input
    // by a release of every key and a reset of the mouse, which the serial mouse answers.
    EXPECT_EQ(FirstDifference(WithoutBlock(SnapshotTest::WithoutHostMarks(save()), kMouse),
                              WithoutBlock(SnapshotTest::WithoutHostMarks(ranOn), kMouse)),
              "equal");
    control.Shutdown();
}

// A state naming another file (here one that now has the wrong size) is refused, and the slot
// holds again what it held: the same file, read-only and unlatched as before. Otherwise the
// named file would stay mounted writable, and the next start would boot from it. The machine's
// settings, which the state carries and a load sets before the devices' records, are put back
// too: the user's own RAM size stays, and the shutdown stores it.
TEST_F(WholeMachineSnapshotTest, ARefusedSnapshotLeavesTheDrivesAndSettingsAsTheyWere) {
    const std::vector<uint8_t> blank(368640);
    for (const char* name : {"named.img", "kept.img"}) {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(blank.data()),
                   static_cast<std::streamsize>(blank.size()));
    }
    DiskImage* a = control.machine->drives->GetImage(DriveManager::MediaClass::kFloppy, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->Open(common::PathString("named.img")));
    auto* xt = static_cast<QorXtMachine*>(control.machine.get());
    xt->memorySize = 128;
    ASSERT_NO_FATAL_FAILURE(RunUntil(100 * 1000));
    common::MemoryStream stream;
    stream.Create(0, 1 << 16);
    ASSERT_TRUE(control.SaveStateToStream(stream, false));
    control.Stop();
    xt->memorySize = 256;

    std::filesystem::resize_file("named.img", 1000);
    control.HoldAtSafePoint(true);
    a->Close();
    ASSERT_TRUE(a->Open(common::PathString("kept.img"), true));
    a->SetLatch(false);
    control.HoldAtSafePoint(false);
    control.console.Clear();
    EXPECT_FALSE(control.LoadStateFromStream(stream, false));
    EXPECT_FALSE(control.running);
    EXPECT_STREQ(a->path.CStr(), "kept.img");
    EXPECT_TRUE(a->IsReadOnly());
    EXPECT_FALSE(a->latched);
    EXPECT_EQ(xt->memorySize, 256);
    const std::vector<std::string> lines = test::ConsoleTexts(control.console);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[FDD_0 ERROR] Incorrect file \"named.img\" size (need 368640)!"),
              lines.end());

    // The machine starts again from what the drives hold.
    ASSERT_TRUE(control.Start(false, false));
    const int64_t now = clock.now.load();
    EXPECT_TRUE(test::WaitFor([&] { return clock.now.load() > now + 100 * 1000; }));
    control.Shutdown();
    QorXtMachine stored;
    stored.CreateSubsystems();
    stored.LoadSettings();
    EXPECT_EQ(stored.memorySize, 256);
}

// The slot still holds the file that the state names, but another program changed that file on
// the host since the mount: made it longer or shorter, deleted it, or put another file in its
// place. The load takes the file as the host has it now, as a load into a program just started
// would: one of another size, or none, refuses the state with the slot's line, so that the guest
// cannot write its 360 KB layout into a file that is no longer that disk; a file of the same size
// put in place is the one the guest then reads and writes, not the old one that no name leads to
// any more (whose writes would go nowhere).
TEST_F(WholeMachineSnapshotTest, ALoadTakesTheNamedFileAsTheHostHasItNow) {
    struct Case {
        const char* what;
        std::function<void()> change;
        bool loads;
        const char* line;
    };
    const auto write = [](const char* name, size_t size, uint8_t fill) {
        const std::vector<uint8_t> bytes(size, fill);
        std::ofstream(name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    const Case cases[] = {
        {"grown in place", [&] { write("a.img", 737280, 0xF6); }, false,
         "[FDD_0 ERROR] Incorrect file \"a.img\" size (need 368640)!"},
        {"cut short in place", [&] { write("a.img", 163840, 0xF6); }, false,
         "[FDD_0 ERROR] Incorrect file \"a.img\" size (need 368640)!"},
        {"deleted", [] { std::filesystem::remove("a.img"); }, false,
         "[FDD_0 ERROR] Can not load file \"a.img\"!"},
        {"another file of its size renamed over it",
         [&] {
             write("b.img", 368640, 0xF6);
             std::filesystem::rename("b.img", "a.img");
         },
         true, "State loaded from file memory"},
    };
    DiskImage* a = control.machine->drives->GetImage(DriveManager::MediaClass::kFloppy, 0);
    ASSERT_NE(a, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control.Stop();
        control.HoldAtSafePoint(true);
        a->Close();
        write("a.img", 368640, 0x00);
        ASSERT_TRUE(a->Open(common::PathString("a.img")));
        control.HoldAtSafePoint(false);
        ASSERT_NO_FATAL_FAILURE(RunUntil(clock.now.load() + 100 * 1000));
        const Bytes snapshot = test::SaveSnapshot(control);
        control.Stop();

        c.change();
        control.console.Clear();
        EXPECT_EQ(test::LoadSnapshot(control, snapshot), c.loads);
        EXPECT_EQ(control.running, c.loads);
        const std::vector<std::string> lines = test::ConsoleTexts(control.console);
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), c.line) != lines.end()) << c.line;
        if (c.loads) {
            control.HoldAtSafePoint(true);
            uint8_t first = 0;
            EXPECT_EQ(a->stream.ReadAt(&first, 0, 1), 1U);
            EXPECT_EQ(first, 0xF6);
            EXPECT_EQ(a->stream.WriteAt(&first, 1, 1), 1U);
            control.HoldAtSafePoint(false);
            EXPECT_EQ(test::InstalledProgram::ReadFile("a.img").at(1), 0xF6);
        }
    }
    control.Shutdown();
}

// The processor model is a setting that the processor's own record carries as well. A state
// refused after that record (here one cut off before its closing marker) leaves the model the
// user chose, both for the next start and in the settings file that the shutdown writes.
TEST_F(WholeMachineSnapshotTest, ASettingOfADeviceRecordSurvivesARefusedSnapshot) {
    auto* cpu = dynamic_cast<X86Cpu8086*>(control.machine->GetCpu(0));
    ASSERT_NE(cpu, nullptr);
    cpu->modelIndex = X86Cpu8086::kModelI8086;
    ASSERT_NO_FATAL_FAILURE(RunUntil(100 * 1000));
    common::MemoryStream saved;
    saved.Create(0, 1 << 16);
    ASSERT_TRUE(control.SaveStateToStream(saved, false));
    control.Stop();
    cpu->modelIndex = X86Cpu8086::kModelI8088;

    const Bytes whole(saved.Data(), saved.Data() + saved.Size());
    const Bytes cut(whole.begin(),
                    whole.end() - static_cast<long>(BlockMarker(0xFF, "QORSTATE").size()));
    EXPECT_FALSE(test::LoadSnapshot(control, cut));
    EXPECT_FALSE(control.running);
    EXPECT_EQ(cpu->modelIndex, X86Cpu8086::kModelI8088);

    control.Shutdown();
    QorXtMachine stored;
    stored.CreateSubsystems();
    stored.LoadSettings();
    auto* storedCpu = dynamic_cast<X86Cpu8086*>(stored.GetCpu(0));
    ASSERT_NE(storedCpu, nullptr);
    EXPECT_EQ(storedCpu->modelIndex, X86Cpu8086::kModelI8088);
}

}  // namespace
}  // namespace emu
