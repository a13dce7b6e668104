// SPDX-License-Identifier: GPL-2.0-or-later
// Every state record of every model of the family: a model whose chips and processor were set
// going is saved, loaded into a freshly started machine of the same model and saved there again,
// and each object's record comes back byte for byte; both machines then run on to the same
// records, and loaded back over the original after it ran on, the state brings every record back
// as well. The real-firmware models start on stand-in ROM images and run a program in RAM
// instead of their BIOS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/text_console.h"
#include "emu/core/event_bus.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/cpu_device.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/host/sound_output.h"
#include "emu/machines/bios_x86.h"
#include "emu/machines/xt_models.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "tests/emu/core/record_round_trip.h"
#include "tests/emu/machines/guest_cpu.h"
#include "tests/emu/machines/machine_test_support.h"
#include "tests/emu/machines/rom_test_support.h"
#include "tests/support/machine_start.h"
#include "tests/support/run_cycles.h"

namespace emu {
namespace {

using Bytes = std::vector<uint8_t>;
using MediaClass = DriveManagerInterface::MediaClass;

struct RomFile {
    const char* name;
    size_t size;
};

// A sub-model of each model and the ROM files it loads (stand-ins of the right sizes).
struct ModelCase {
    const char* modelId;
    int32_t subModel;
    std::vector<RomFile> roms;
};

const ModelCase kModels[] = {
    {"qor_xt", 0x00, {}},
    {"pcxt_etc", 0x20, {{"pcxt.rom", 0x2000}}},
    {"pc_5150", 0x13, {{"5150 or 5160 _ 2764 _ 8KB.bin", 0x2000}}},
    {"pc_5160", 0x18, {{"5150 or 5160 _ 2764 _ 8KB.bin", 0x2000}}},
    {"es_184x",
     0x30,
     {{"000-04-971b.bin", 0x800},
      {"002-04-9e17.bin", 0x800},
      {"001-04-92b7.bin", 0x800},
      {"003-04-3ccb.bin", 0x800}}},
    {"isk_103x", 0x35, {{"iskra-1030m_0.rom", 0x2000}, {"iskra-1030m_1.rom", 0x2000}}},
    {"mk88", 0x38, {{"mk88m.bin", 0x2000}, {"mk88b.bin", 0x2000}}},
    {"poisk_1", 0x3B, {{"biosp1s.rf4", 0x2000}}},
    {"poisk_2", 0x45, {{"b_p2_24l.rf4", 0x2000}, {"b_p2_24h.rf4", 0x2000}}},
};

// Port writes that leave every chip of the family away from its power-on state, chip by chip; a
// port that a model lacks is open bus.
struct ChipWrites {
    const char* what;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
};

const ChipWrites kFirstWrites[] = {
    {"PIC: ICW1-ICW4, the mask", {{0x20, 0x13}, {0x21, 0x08}, {0x21, 0x09}, {0x21, 0xBC}}},
    {"timer 0: mode 2, count 1234h", {{0x43, 0x34}, {0x40, 0x34}, {0x40, 0x12}}},
    {"timer 1: the refresh", {{0x43, 0x54}, {0x41, 0x12}}},
    {"timer 2: the speaker's tone", {{0x43, 0xB6}, {0x42, 0x33}, {0x42, 0x05}}},
    {"speaker gate and data on", {{0x61, 0x4B}}},
    {"DMA 0: the refresh", {{0x08, 0x00}, {0x0B, 0x58}, {0x01, 0xFF}, {0x01, 0xFF}, {0x0A, 0x00}}},
    {"DMA 2: address and count",
     {{0x0C, 0x00}, {0x04, 0x00}, {0x04, 0x7C}, {0x05, 0xFF}, {0x05, 0x01}}},
    {"DMA 2: mode and page", {{0x0B, 0x46}, {0x81, 0x02}}},
    {"UART: 9600 baud, 8E1", {{0x2FB, 0x83}, {0x2F8, 0x0C}, {0x2F9, 0x00}, {0x2FB, 0x1B}}},
    {"UART: interrupts, two bytes out",
     {{0x2F9, 0x0F}, {0x2FC, 0x0B}, {0x2F8, 0x41}, {0x2F8, 0x42}}},
    {"the mouse powered: it sends \"M\"", {{0x3FC, 0x00}, {0x3FC, 0x03}}},
    {"CGA: cursor shape and place", {{0x3D4, 0x0A}, {0x3D5, 0x06}, {0x3D4, 0x0E}, {0x3D5, 0x01}}},
    {"CGA: palette, 80x25 text", {{0x3D9, 0x35}, {0x3D8, 0x29}}},
    {"FDC: motor A, SPECIFY", {{0x3F2, 0x1C}, {0x3F5, 0x03}, {0x3F5, 0xDF}, {0x3F5, 0x02}}},
    {"WD179x: force interrupt", {{0xC0, 0xD0}}},
    {"CMOS: the periodic rate, a byte", {{0x70, 0x0A}, {0x71, 0x26}, {0x70, 0x0E}, {0x71, 0x5A}}},
    {"POISK-1 latches", {{0x68, 0x84}, {0x6A, 0x20}}},
};

// Other values for the same registers, written after the save.
const ChipWrites kLaterWrites[] = {
    {"PIC: the mask", {{0x21, 0x00}}},
    {"timers 0 and 2", {{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}, {0x43, 0xB0}, {0x42, 0x77}}},
    {"speaker off", {{0x61, 0x48}}},
    {"DMA 2", {{0x04, 0x10}, {0x0A, 0x06}}},
    {"UART", {{0x2FB, 0x03}, {0x2F9, 0x00}, {0x2FC, 0x00}}},
    {"CGA", {{0x3D4, 0x0E}, {0x3D5, 0x07}, {0x3D9, 0x10}, {0x3D8, 0x09}}},
    {"FDC: motor off", {{0x3F2, 0x0C}}},
    {"CMOS", {{0x70, 0x0E}, {0x71, 0xA5}}},
    {"POISK-1 latches", {{0x68, 0x80}, {0x6A, 0x00}}},
};

// A loop in RAM that reads timer 0 and counts, with values in every register it touches.
const Bytes kProgram = {
    0xFA,              // CLI
    0xB8, 0x34, 0x12,  // MOV AX,1234h
    0xBB, 0x78, 0x56,  // MOV BX,5678h
    0xB9, 0x00, 0x02,  // MOV CX,0200h
    0xBC, 0x00, 0x7C,  // MOV SP,7C00h
    0x50,              // PUSH AX
    0xF9,              // STC
    0xE4, 0x40,        // again: IN AL,40h
    0x43,              // INC BX
    0xE2, 0xFB,        // LOOP again
    0xF4,              // HLT
};
constexpr uint32_t kProgramAddress = 0x7C00;

// A model built from its template's clone and started as the emulation control starts it: the
// bus registers its events by name (so that a load reconnects them) and is then ticked by the
// processor.
class StartedModel {
public:
    StartedModel(PcXtMachine& prototype, int32_t subModel)
        : machine(static_cast<PcXtMachine*>(prototype.Clone())) {
        machine->SetSoundOutput(&silence);
        machine->SetLogConsole(&console);
        if (!machine->CreateSubsystems()) {
            return;
        }
        machine->subModel = subModel;
        int32_t rate = 22050;
        started = test_support::StartNamed(*machine, &rate);
        if (started) {
            machine->SetSoundRate(rate, machine->GetMainCpu());
        }
    }
    ~StartedModel() {
        if (machine->running) {
            machine->Stop();
        }
    }
    StartedModel(const StartedModel&) = delete;
    StartedModel& operator=(const StartedModel&) = delete;

    template <size_t N>
    void Write(const ChipWrites (&table)[N]) {
        for (const ChipWrites& chip : table) {
            for (const auto& [port, value] : chip.writes) {
                machine->ports->WriteByte(port, value);
            }
        }
    }
    // Starts kProgram with CX = count loops and runs steps instructions of it.
    void RunProgram(uint16_t count, int steps) {
        Bytes program = kProgram;
        program[8] = static_cast<uint8_t>(count);
        program[9] = static_cast<uint8_t>(count >> 8);
        std::copy(program.begin(), program.end(), machine->memory->RamBase() + kProgramAddress);
        test::JumpTo(*machine->cpu, 0, kProgramAddress);
        Run(steps);
    }
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            machine->cpu->Execute(1);
        }
    }

    common::TextConsole console;
    SoundOutput silence;
    std::unique_ptr<PcXtMachine> machine;
    bool started = false;
};

TEST(StateRecordsTest, EveryRecordOfEveryModelLoadsIntoAFreshMachineAndSavesTheSameBytes) {
    for (const auto& prototype : CreateXtModelTemplates()) {
        const std::string id = prototype->GetModelId();
        SCOPED_TRACE(id);
        const auto row = std::find_if(std::begin(kModels), std::end(kModels),
                                      [&](const ModelCase& c) { return id == c.modelId; });
        ASSERT_NE(row, std::end(kModels));
        test::RomFolders folders;
        for (uint8_t i = 0; i < row->roms.size(); ++i) {
            folders.Write(row->roms[i].name, test::StandIn(row->roms[i].size, i));
        }

        StartedModel original(*prototype, row->subModel);
        ASSERT_TRUE(original.started);
        PcXtMachine& m = *original.machine;
        // The own model's emulated BIOS runs its power-on to the first INT 19h.
        if (m.kind == kKindQorXt) {
            const uint32_t int19 = m.bios->stubSegment[0x19] * 16 + m.bios->stubOffset[0x19];
            for (int i = 0; i < 400 && m.cpu->CS.base + m.cpu->IP() != int19; ++i) {
                m.cpu->Execute(1);
            }
            ASSERT_EQ(m.cpu->CS.base + m.cpu->IP(), int19);
        }
        original.Write(kFirstWrites);
        m.ForwardKey(0x41, true);
        m.ForwardKey(0x42, true);
        m.memory->WriteByte(0x1234, 0xA5);
        // Saved in the middle of the loop.
        original.RunProgram(0x200, 700);
        // A restored slot counts as read, whatever its record says.
        for (const auto media : {MediaClass::kFloppy, MediaClass::kHardDisk}) {
            for (int32_t i = 0; i < 2; ++i) {
                if (DiskImage* image = m.drives->GetImage(media, i)) {
                    image->read = true;
                }
            }
        }
        const Bytes saved = test::SaveWholeMachine(m);
        ASSERT_FALSE(saved.empty());
        const test::ObjectRecords records = test::RecordsOf(m);

        StartedModel copy(*prototype, row->subModel);
        ASSERT_TRUE(copy.started);
        ASSERT_TRUE(test::LoadWholeMachine(*copy.machine, saved));
        EXPECT_EQ(test::DifferingRecords(records, test::RecordsOf(*copy.machine)), "");
        EXPECT_EQ(test::FirstDifference(test::SaveWholeMachine(*copy.machine), saved), "");
        // Both run on to the same registers, memory, chips and timed events.
        original.Run(1000);
        copy.Run(1000);
        EXPECT_EQ(test::DifferingRecords(test::RecordsOf(m), test::RecordsOf(*copy.machine)), "");

        original.Write(kLaterWrites);
        m.ForwardKey(0x43, true);
        m.memory->WriteByte(0x1234, 0x5A);
        original.RunProgram(0x120, 400);
        ASSERT_TRUE(test::LoadWholeMachine(m, saved));
        EXPECT_EQ(test::DifferingRecords(records, test::RecordsOf(m)), "");
    }
}

// A guest that reprograms the clock chip's periodic rate over and over, between 2 and 4 calls a
// second, on a 22050 Hz bus. Each rate starts a periodic processor event; the event of the rate
// replaced must leave the processor's list, not wait there for its next call up to half a second
// away: the list grew by one at every slice end (13,000 events here), every pass over it slowed,
// and the machine saved a state that no load accepts (at most 4096 timed events).
TEST(StateRecordsTest, AGuestThatKeepsChangingTheClockRateSavesAStateThatLoads) {
    const auto templates = CreateXtModelTemplates();
    const auto prototype = std::find_if(templates.begin(), templates.end(), [](const auto& m) {
        return std::string(m->GetModelId()) == "poisk_2";
    });
    ASSERT_NE(prototype, templates.end());
    const auto row = std::find_if(std::begin(kModels), std::end(kModels), [](const ModelCase& c) {
        return std::string(c.modelId) == "poisk_2";
    });
    test::RomFolders folders;
    for (uint8_t i = 0; i < row->roms.size(); ++i) {
        folders.Write(row->roms[i].name, test::StandIn(row->roms[i].size, i));
    }
    StartedModel original(**prototype, row->subModel);
    ASSERT_TRUE(original.started);
    PcXtMachine& m = *original.machine;
    const Bytes program = {
        0xFA,        // CLI
        0xB0, 0x0A,  // again: MOV AL,0Ah
        0xE6, 0x70,  // OUT 70h,AL
        0xB0, 0x2F,  // MOV AL,2Fh (2 a second)
        0xE6, 0x71,  // OUT 71h,AL
        0xB0, 0x0A,  // MOV AL,0Ah
        0xE6, 0x70,  // OUT 70h,AL
        0xB0, 0x2E,  // MOV AL,2Eh (4 a second)
        0xE6, 0x71,  // OUT 71h,AL
        0xEB, 0xEE,  // JMP again
    };
    std::copy(program.begin(), program.end(), m.memory->RamBase() + kProgramAddress);
    test::JumpTo(*m.cpu, 0, kProgramAddress);
    // The events start as the run loop starts them.
    m.cpu->StartEvents();
    // Six tenths of a second, longer than the slowest rate's period.
    test_support::RunCycles(*m.cpu, static_cast<uint64_t>(m.cpu->GetFrequency()) * 6 / 10);
    int periodic = 0;
    for (const TimedEvent* e = m.cpu->FirstEvent(); e != nullptr; e = e->next) {
        periodic += std::string(e->name) == "PERIODEvent" ? 1 : 0;
    }
    EXPECT_EQ(periodic, 1);

    const Bytes saved = test::SaveWholeMachine(m);
    ASSERT_FALSE(saved.empty());
    StartedModel copy(**prototype, row->subModel);
    ASSERT_TRUE(copy.started);
    EXPECT_TRUE(test::LoadWholeMachine(*copy.machine, saved));
}

// Guest loops that start a device's timed step over and over on an XT: a floppy controller reset
// through 3F2h (a quarter-second step) and a serial port's divisor latch bit through 3FBh. The
// step replaced used to stay on the event bus until its own call, so the bus grew by thousands of
// entries, every tick walked them all and every saved state held them. Half a second of either
// loop now leaves the bus no longer than after the first pass, and the state saved then loads.
TEST(StateRecordsTest, AGuestThatKeepsRestartingADeviceStepLeavesTheBusAsItWas) {
    struct Case {
        const char* name;
        Bytes program;
    };
    const Case cases[] = {
        {"floppy reset",
         {
             0xFA,              // CLI
             0xBA, 0xF2, 0x03,  // MOV DX,3F2h
             0xB0, 0x00,        // again: MOV AL,00h (reset)
             0xEE,              // OUT DX,AL
             0xB0, 0x0C,        // MOV AL,0Ch (running, IRQ and DMA on)
             0xEE,              // OUT DX,AL
             0xEB, 0xF8,        // JMP again
         }},
        {"serial divisor latch",
         {
             0xFA,              // CLI
             0xBA, 0xFB, 0x03,  // MOV DX,3FBh
             0xB0, 0x80,        // again: MOV AL,80h (DLAB)
             0xEE,              // OUT DX,AL
             0xB0, 0x03,        // MOV AL,03h (8N1)
             0xEE,              // OUT DX,AL
             0xEB, 0xF8,        // JMP again
         }},
    };
    const auto templates = CreateXtModelTemplates();
    const auto prototype = std::find_if(templates.begin(), templates.end(), [](const auto& m) {
        return std::string(m->GetModelId()) == "qor_xt";
    });
    ASSERT_NE(prototype, templates.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartedModel original(**prototype, 0x00);
        ASSERT_TRUE(original.started);
        PcXtMachine& m = *original.machine;
        std::copy(c.program.begin(), c.program.end(), m.memory->RamBase() + kProgramAddress);
        test::JumpTo(*m.cpu, 0, kProgramAddress);
        m.cpu->StartEvents();
        // The first pass of the loop starts the step once.
        test_support::RunCycles(*m.cpu, 200);
        const int32_t entries = m.bus->EntryCount();
        test_support::RunCycles(*m.cpu, static_cast<uint64_t>(m.cpu->GetFrequency()) / 2);
        const int32_t after = m.bus->EntryCount();
        EXPECT_LE(after, entries);

        const Bytes saved = test::SaveWholeMachine(m);
        ASSERT_FALSE(saved.empty());
        StartedModel copy(**prototype, 0x00);
        ASSERT_TRUE(copy.started);
        EXPECT_TRUE(test::LoadWholeMachine(*copy.machine, saved));
        EXPECT_EQ(copy.machine->bus->EntryCount(), after);
    }
}

}  // namespace
}  // namespace emu
