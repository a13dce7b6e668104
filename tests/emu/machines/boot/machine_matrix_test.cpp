// SPDX-License-Identifier: GPL-2.0-or-later
// The machine choices a user can make, walked as a table: model and sub-model (the own model with
// its emulated BIOS, the others with the open XT BIOS of the shared material cut to the files of
// their ROM sets), RAM size, processor model and frequency preset, sync rate, the FreeDOS floppy
// in A: and a hard disk. Each case boots to A:\>, checks that the timer keeps guest time, then
// runs a program of ours that prints what INT 11h, INT 12h and DOS's allocator say: they must
// agree with the data area and with the choice. Most cases then save a state at the prompt, load
// it into a fresh machine of the same choice and run the program again.
//
// Sampled, not walked whole: every sub-model whose ROM set can hold the 16 KB image but one
// (the Poisk-2.2d loads as the 2.1d and 2.3d do); the RAM sizes of the menu spread over the
// models (FreeDOS's boot sector needs more than 128 KB, so below 256 KB only the BIOS's sizing
// is checked); both processors; all five presets and sync rates, each on a few models. Not
// walked: the ES-1841 and ES-1845 sets, which patch their ROM whatever it holds, the ES-1840,
// the clones' first three variants and the Poisk-1, whose sets hold no 16 KB image, and the
// open BIOS below 32 KB, which it needs for its own stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "support/console_lines.h"
#include "support/shared_material.h"
#include "tests/emu/machines/boot/writable_copy.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu {
namespace {

using test::Cut;
using test::RomFile;
using test_support::kOpenBios;
using test_support::kFreeDos360;
using test_support::kFreeDos144;

constexpr uint32_t kBootLimitMs = 30000;
constexpr uint32_t kCommandMs = 5000;
constexpr uint32_t kDataArea = 0x400;
// The paragraphs that FreeDOS keeps above the largest free block.
constexpr long kDosBlocksAtTop = 0x695;
// FreeDOS's boot sector moves itself to 1FE0:7C00; below this the machine has no room for it.
constexpr int32_t kDosMinimumKb = 256;
constexpr uint64_t kHardDiskBytes = 306 * 4 * 17 * 512;

// One choice of the machine menus.
struct Choice {
    const char* name;
    int32_t subModel;
    std::vector<RomFile> roms;
    // "RAM Size": 0 is "Default".
    int32_t memorySize;
    // The size the machine must have.
    int32_t expectedKb;
    const char* floppy;
    // -1 keeps the model's processor.
    int32_t cpuModel;
    int32_t frequencyPreset;
    int32_t syncRate;
    bool roundTrip;
    std::function<void(const Choice&)> run;
    // A blank 10 MB hard disk (306 cylinders, 4 heads, 17 sectors) in the first slot.
    bool hardDisk = false;
};

void PrintTo(const Choice& choice, std::ostream* out) {
    *out << choice.name;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The hexadecimal word after label on the screen's line that holds it; -1 when absent.
long Field(const std::string& screen, const std::string& label) {
    const size_t at = screen.find(label + "=");
    if (at == std::string::npos) {
        return -1;
    }
    return std::stol(screen.substr(at + label.size() + 1, 4), nullptr, 16);
}

// The equipment word of a machine of the family with floppies drives: two serial ports, no
// printer and no game port, the 8087, 80x25 colour.
uint16_t ExpectedEquipment(int floppies) {
    return static_cast<uint16_t>(0x0400 | 0x0020 | 0x0002 |
                                 (floppies > 0 ? 0x0001 | (floppies - 1) << 6 : 0));
}

template <typename Model>
class ChoiceBoard : public test::XtBoard<Model> {
public:
    explicit ChoiceBoard(const Choice& choice) {
        this->machine.subModel = choice.subModel;
        this->machine.memorySize = choice.memorySize;
        if (choice.cpuModel >= 0) {
            this->machine.cpu->modelIndex = choice.cpuModel;
        }
        this->machine.cpu->frequencyPreset = choice.frequencyPreset;
    }
    // Runs the program and answers the screen once it has printed its last field.
    std::string MemView() {
        this->Type("CLS\r");
        this->RunMilliseconds(1000);
        this->Type("MEMVIEW\r");
        // The last field is followed by the line end and the prompt.
        this->RunUntilScreenShows("TOP=", kCommandMs);
        this->RunUntilScreenShows("\nA:\\>\n", kCommandMs);
        return this->ScreenText();
    }
};

void CheckView(const std::string& screen, int32_t kb, uint16_t equipment, uint16_t dataEquipment,
               uint16_t dataKb) {
    ASSERT_NE(Field(screen, "TOP"), -1) << screen;
    EXPECT_EQ(dataKb, kb) << screen;
    EXPECT_EQ(Field(screen, "KB"), kb) << screen;
    EXPECT_EQ(dataEquipment, equipment) << std::hex << dataEquipment;
    EXPECT_EQ(Field(screen, "EQ"), equipment) << screen;
    // The largest free block ends where the program's PSP says memory ends; above it FreeDOS
    // keeps blocks of its own, the same on every machine.
    EXPECT_EQ(Field(screen, "END"), Field(screen, "TOP")) << screen;
    EXPECT_EQ(kb * 64 - Field(screen, "TOP"), kDosBlocksAtTop) << screen;
}

template <typename Model>
void BootAndView(const Choice& choice) {
    QDE_SHARED_PATH(floppy, choice.floppy);
    test::RomFolders folders;
    if (!choice.roms.empty()) {
        QDE_SHARED_PATH(bios, kOpenBios);
        folders.WriteSet(test_support::ReadFileBytes(bios), choice.roms);
    }
    const auto disk = test::WritableCopy(floppy, std::filesystem::current_path() / "dos.img");
    bool ok = false;
    const std::string output = test_support::RunCommand(
        "mcopy -i " + disk.string() + " " + std::string(QDE_MACHINES_GUEST_DIR) +
            "/mem_view.bin ::MEMVIEW.COM 2>&1",
        &ok);
    ASSERT_TRUE(ok) << "mcopy (Debian package mtools) failed: " << output;
    const auto hardDisk = std::filesystem::current_path() / "hdd.img";
    if (choice.hardDisk) {
        std::ofstream(hardDisk, std::ios::binary).close();
        std::filesystem::resize_file(hardDisk, kHardDiskBytes);
    }
    const auto mount = [&](ChoiceBoard<Model>& board) {
        return board.MountFloppy(disk.string()) &&
               (!choice.hardDisk ||
                board.Mount(DriveManagerInterface::MediaClass::kHardDisk, 0, hardDisk.string()));
    };

    std::vector<uint8_t> state;
    std::string view;
    {
        ChoiceBoard<Model> board(choice);
        ASSERT_TRUE(mount(board));
        ASSERT_TRUE(board.PowerOn(choice.syncRate))
            << Joined(test_support::ConsoleLines(board.console));
        if (choice.expectedKb < kDosMinimumKb) {
            // The BIOS has sized memory and set the equipment word once it loads the boot
            // sector. Below 32 KB no RAM holds the sector at 0000:7C00: the own BIOS says so.
            const char* loaded = choice.expectedKb < 32 ? "Loading OS from FLOPPY disk... Error!"
                                                        : "Loading OS from FLOPPY disk... Ok!";
            ASSERT_TRUE(board.RunUntilScreenShows(
                board.machine.kind == kKindQorXt ? loaded : "Booting OS...", kBootLimitMs))
                << board.ScreenText();
            EXPECT_EQ(board.Ram16(kDataArea + 0x13), choice.expectedKb);
            // The 5150's port 62h shows SW2 (the RAM above 64 KB) where the XT has SW1 5-8: the
            // XT ROM standing in for the 5150's own takes its video switches from there, and
            // with nothing above 64 KB they say 00 (no colour card).
            const bool noRamAbove64K = board.machine.kind == kKindPc5150 && choice.expectedKb == 64;
            EXPECT_EQ(board.Ram16(kDataArea + 0x10),
                      ExpectedEquipment(2) & (noRamAbove64K ? ~0x0030 : 0xFFFF));
            return;
        }
        ASSERT_TRUE(board.RunUntilPrompt(kBootLimitMs)) << board.ScreenText();
        // The own BIOS counts the hard disks it serves.
        if (board.machine.kind == kKindQorXt) {
            EXPECT_EQ(board.Ram8(kDataArea + 0x75), choice.hardDisk ? 1 : 0);
        }
        // The timer ticks 18.2 times a second of guest time at every frequency and sync rate.
        const uint32_t ticks = board.Ram32(kDataArea + 0x6C);
        board.RunCycles(uint64_t{2} * static_cast<uint32_t>(board.machine.cpu->GetFrequency()));
        const uint32_t elapsed = board.Ram32(kDataArea + 0x6C) - ticks;
        EXPECT_GE(elapsed, 35u);
        EXPECT_LE(elapsed, 38u);
        view = board.MemView();
        CheckView(view, choice.expectedKb, ExpectedEquipment(2), board.Ram16(kDataArea + 0x10),
                  board.Ram16(kDataArea + 0x13));
        if (!choice.roundTrip) {
            return;
        }
        state = test::SaveObjectBytes(board.machine);
        ASSERT_FALSE(state.empty());
    }
    ChoiceBoard<Model> board(choice);
    ASSERT_TRUE(mount(board));
    ASSERT_TRUE(board.PowerOn(choice.syncRate));
    ASSERT_TRUE(test::LoadObjectBytes(board.machine, state));
    EXPECT_EQ(board.machine.cpu->GetFrequency(),
              board.machine.cpu->GetPresetFrequency(choice.frequencyPreset));
    const std::string again = board.MemView();
    ASSERT_NE(Field(again, "TOP"), -1) << again;
    EXPECT_EQ(again.substr(again.find("EQ=")), view.substr(view.find("EQ="))) << again;
}

class MachineChoiceTest : public ::testing::TestWithParam<Choice> {};

TEST_P(MachineChoiceTest, BootsFreeDosAndReportsItsMemoryAndEquipment) {
    GetParam().run(GetParam());
}

const std::vector<RomFile> kNoRoms;
constexpr int32_t k8088 = 0;
constexpr int32_t k8086 = 1;
constexpr int32_t kKeep = -1;

INSTANTIATE_TEST_SUITE_P(
    Choices, MachineChoiceTest,
    ::testing::Values(
        // The own model and its emulated BIOS: every RAM size below FreeDOS's minimum sized
        // alone, the others booted; both processors, 4.77 to 8 MHz, the five sync rates.
        Choice{"Qor640KDefault", 0x00, kNoRoms, 0, 640, kFreeDos144, kKeep, 1, 22050, true,
               BootAndView<QorXtMachine>},
        Choice{"Qor16K", 0x00, kNoRoms, 16, 16, kFreeDos360, kKeep, 1, 22050, false,
               BootAndView<QorXtMachine>},
        Choice{"Qor64K", 0x00, kNoRoms, 64, 64, kFreeDos360, kKeep, 1, 22050, false,
               BootAndView<QorXtMachine>},
        Choice{"Qor128K", 0x00, kNoRoms, 128, 128, kFreeDos144, kKeep, 1, 22050, false,
               BootAndView<QorXtMachine>},
        Choice{"Qor256K8088At8MHzSync4900", 0x00, kNoRoms, 256, 256, kFreeDos360, k8088, 5,
               4900, true, BootAndView<QorXtMachine>},
        Choice{"Qor384KSync44100WithHardDisk", 0x00, kNoRoms, 384, 384, kFreeDos360, kKeep, 1,
               44100, true, BootAndView<QorXtMachine>, true},
        Choice{"Qor512K8086At7MHzSync14700", 0x00, kNoRoms, 512, 512, kFreeDos360, k8086, 4,
               14700, true, BootAndView<QorXtMachine>},
        // PC/XT Clones: the Olivetti M24 set under both of its names.
        Choice{"CloneM24At512KWithHardDisk", 0x23, {{"olivetti-m24-1.43.rom", Cut::kWhole}}, 512,
               512, kFreeDos144, kKeep, 1, 22050, true, BootAndView<XtCloneMachine>, true},
        Choice{"CloneM24V121At256K8088At8MHzSync44100", 0x23,
               {{"olivetti-m24-1.21.rom", Cut::kWhole}}, 256, 256, kFreeDos360, k8088, 5, 44100,
               true, BootAndView<XtCloneMachine>},
        // IBM PC 5150: BIOS and BASIC chips (the BIOS's lower half as the last BASIC chip), the
        // 64 KB default of the first releases, the diagnostic ROM.
        Choice{"Pc5150Release1Default64K",
               0x10,
               {{"5700051.u33", Cut::kHighHalf},
                {"5700019.u29", Cut::kFiller8K},
                {"5700027.u30", Cut::kFiller8K},
                {"5700035.u31", Cut::kFiller8K},
                {"5700043.u32", Cut::kLowHalf}},
               0, 64, kFreeDos360, kKeep, 1, 22050, false, BootAndView<Pc5150Machine>},
        Choice{"Pc5150Release2At256KAt5MHzSync14700",
               0x11,
               {{"5700671.u33", Cut::kHighHalf},
                {"5700019.u29", Cut::kFiller8K},
                {"5700027.u30", Cut::kFiller8K},
                {"5700035.u31", Cut::kFiller8K},
                {"5700043.u32", Cut::kLowHalf}},
               256, 256, kFreeDos360, kKeep, 2, 14700, true, BootAndView<Pc5150Machine>},
        Choice{"Pc5150Release3Default256K",
               0x12,
               {{"1501476.u33", Cut::kHighHalf},
                {"5000019.u29", Cut::kFiller8K},
                {"5000021.u30", Cut::kFiller8K},
                {"5000022.u31", Cut::kFiller8K},
                {"5000023.u32", Cut::kLowHalf}},
               0, 256, kFreeDos360, kKeep, 1, 22050, true, BootAndView<Pc5150Machine>},
        Choice{"Pc5150DiagnosticAt128K8086", 0x13,
               {{"5150 or 5160 _ 27128 _ 16KB.bin", Cut::kWhole}}, 128, 128, kFreeDos360, k8086,
               1, 22050, false, BootAndView<Pc5150Machine>},
        // IBM PC/XT 5160: a BIOS chip of 16 or 32 KB beside a BASIC filler.
        Choice{"Pc5160Release0At512KAt6MHz", 0x14,
               {{"5000026.u18", Cut::kWhole}, {"5000027.u19", Cut::kFiller32K}}, 512, 512,
               kFreeDos144, kKeep, 3, 22050, true, BootAndView<Pc5160Machine>},
        Choice{"Pc5160Release1At640K8086At7MHz", 0x15,
               {{"1501512.u18", Cut::kPadded32K}, {"5000027.u19", Cut::kFiller32K}}, 640, 640,
               kFreeDos144, k8086, 4, 22050, true, BootAndView<Pc5160Machine>},
        Choice{"Pc5160Release2DefaultAt8MHz", 0x16,
               {{"62x0851.u18", Cut::kPadded32K}, {"62x0854.u19", Cut::kFiller32K}}, 0, 640,
               kFreeDos144, kKeep, 5, 22050, true, BootAndView<Pc5160Machine>},
        Choice{"Pc5160Release3At256KSync11050", 0x17,
               {{"62x0890.u18", Cut::kWhole}, {"68x4370.u19", Cut::kFiller32K}}, 256, 256,
               kFreeDos360, kKeep, 1, 11050, false, BootAndView<Pc5160Machine>},
        Choice{"Pc5160DiagnosticAt32K", 0x18, {{"5150 or 5160 _ 27128 _ 16KB.bin", Cut::kWhole}},
               32, 32, kFreeDos144, kKeep, 1, 22050, false, BootAndView<Pc5160Machine>},
        // ISKRA-1030/31: even and odd bytes.
        Choice{"Iskra1030MDefault", 0x35,
               {{"iskra-1030m_0.rom", Cut::kEvenBytes}, {"iskra-1030m_1.rom", Cut::kOddBytes}}, 0,
               640, kFreeDos144, kKeep, 1, 22050, true, BootAndView<Iskra103xMachine>},
        Choice{"Iskra1031V01At384K", 0x36,
               {{"150-02.bin", Cut::kEvenBytes}, {"150-03.bin", Cut::kOddBytes}}, 384, 384,
               kFreeDos360, kKeep, 1, 22050, true, BootAndView<Iskra103xMachine>},
        Choice{"Iskra1031V02At256KAt8MHzSync44100", 0x37,
               {{"150-06.bin", Cut::kEvenBytes}, {"150-07.bin", Cut::kOddBytes}}, 256, 256,
               kFreeDos144, kKeep, 5, 44100, true, BootAndView<Iskra103xMachine>},
        // MK-88: two 8 KB halves; its bus runs at 44100 Hz whatever the sync rate.
        Choice{"Mk88V290Default8086Sync4900", 0x38,
               {{"mk88m.bin", Cut::kLowHalf}, {"mk88b.bin", Cut::kHighHalf}}, 0, 640, kFreeDos144,
               k8086, 1, 4900, true, BootAndView<Mk88Machine>},
        Choice{"Mk88V391At384KAt6MHz", 0x39,
               {{"mkm.bin", Cut::kLowHalf}, {"mkb.bin", Cut::kHighHalf}}, 384, 384, kFreeDos360,
               kKeep, 3, 22050, true, BootAndView<Mk88Machine>},
        Choice{"Mk88V392At512K", 0x3A, {{"m88.bin", Cut::kLowHalf}, {"b88.bin", Cut::kHighHalf}},
               512, 512, kFreeDos360, kKeep, 1, 22050, true, BootAndView<Mk88Machine>},
        // POISK-2: even and odd bytes, with the machine's clock chip.
        Choice{"Poisk2V20At256K", 0x40,
               {{"b_p2_20l.rf4", Cut::kEvenBytes}, {"b_p2_20h.rf4", Cut::kOddBytes}}, 256, 256,
               kFreeDos360, kKeep, 1, 22050, true, BootAndView<CMachine_Poisk2>},
        Choice{"Poisk2V21At384K8086At8MHz", 0x41,
               {{"b_p2_21l.rf4", Cut::kEvenBytes}, {"b_p2_21h.rf4", Cut::kOddBytes}}, 384, 384,
               kFreeDos360, k8086, 5, 22050, true, BootAndView<CMachine_Poisk2>},
        Choice{"Poisk2V21dDefault", 0x42,
               {{"opp2_1l.rf4", Cut::kEvenBytes}, {"opp2_1h.rf4", Cut::kOddBytes}}, 0, 640,
               kFreeDos144, kKeep, 1, 22050, true, BootAndView<CMachine_Poisk2>},
        Choice{"Poisk2V23dAt640K", 0x44,
               {{"opp2_3l.rf4", Cut::kEvenBytes}, {"opp2_3h.rf4", Cut::kOddBytes}}, 640, 640,
               kFreeDos144, kKeep, 1, 22050, false, BootAndView<CMachine_Poisk2>},
        Choice{"Poisk2V24At512K", 0x45,
               {{"b_p2_24l.rf4", Cut::kEvenBytes}, {"b_p2_24h.rf4", Cut::kOddBytes}}, 512, 512,
               kFreeDos144, kKeep, 1, 22050, true, BootAndView<CMachine_Poisk2>}),
    [](const ::testing::TestParamInfo<Choice>& info) { return info.param.name; });

}  // namespace
}  // namespace emu
