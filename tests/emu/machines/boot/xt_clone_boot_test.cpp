// SPDX-License-Identifier: GPL-2.0-or-later
// Machines running real firmware: the openly licensed XT BIOS of the shared material. On a
// "PC/XT Clones" machine, put where the Olivetti M24 set looks for its image, it finds an 8088 and
// an 8087, passes its power-on self test and boots FreeDOS through the host disk services that the
// first INT 19h plants, its serial service finds COM2 silent after a loopback self-test, and a
// Disney Sound Source at 378h is the printer port it lists as LPT1.
// Every other model whose ROM set can hold the 16 KB image (whole, as two 8 KB halves or as
// interleaved even and odd bytes) boots FreeDOS with it, writes a file, and the file reads back
// in a fresh machine loaded from a saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "emu/core/port_map.h"
#include "emu/devices/covox_dss.h"
#include "support/shared_material.h"
#include "tests/emu/machines/boot/writable_copy.h"
#include "tests/emu/machines/guest_cpu.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu {
namespace {

using test::Cut;
using test::RomFile;
using test_support::kOpenBios;
using test_support::kFreeDos360;
using test_support::kFreeDos144;

constexpr uint32_t kPostPort = 0x80;
// The BIOS's last POST code: the operating system is booted.
constexpr uint8_t kBootCode = 0x00;
constexpr uint32_t kBootLimitMs = 30000;

// The POST codes the guest writes to port 80h (on this machine a spare DMA page register).
struct PostCodes {
    static bool Write(void* context, uint32_t /*port*/, uint32_t size, const void* value) {
        if (size != 1) {
            return false;
        }
        static_cast<PostCodes*>(context)->codes.push_back(*static_cast<const uint8_t*>(value));
        return true;
    }
    std::vector<uint8_t> codes;
};

TEST(XtCloneBootTest, OpenXtBiosPassesItsSelfTestAndBootsFreeDos) {
    QDE_SHARED_PATH(bios, kOpenBios);
    QDE_SHARED_PATH(floppy, kFreeDos144);
    test::RomFolders folders;
    folders.Write("olivetti-m24-1.43.rom", test_support::ReadFileBytes(bios));

    test::XtBoard<XtCloneMachine> board;
    board.machine.subModel = 0x23;
    ASSERT_TRUE(board.MountFloppy(floppy.string()));
    ASSERT_TRUE(board.PowerOn());
    PostCodes post;
    ASSERT_TRUE(board.machine.ports->SetWriteHandler(kPostPort, &post, &PostCodes::Write));
    // The host disk services are switched on, but not planted until the first INT 19h.
    ASSERT_TRUE(board.Bios().emulated[0x13]);
    EXPECT_FALSE(board.Ram8(0xFEC59) == 0xF1 && board.Ram8(0xFEC5A) == 0x13);

    ASSERT_TRUE(board.RunUntilScreenShows("XT 8088 BIOS", 5000)) << board.ScreenText();
    // The processor and the coprocessor as the BIOS's own detection sees them: an 8088 that holds
    // interrupts off after a segment load (not the 1978 silicon), and an 8087.
    ASSERT_TRUE(board.RunUntilScreenShows("Floppy disk drives", 5000)) << board.ScreenText();
    const std::string banner = board.ScreenText();
    EXPECT_NE(banner.find("Main Processor:             Intel 8088"), std::string::npos) << banner;
    EXPECT_EQ(banner.find("'78"), std::string::npos) << banner;
    EXPECT_EQ(banner.find("does not disable interrupts"), std::string::npos) << banner;
    EXPECT_NE(banner.find("Mathematics Co-processor:   Intel 8087"), std::string::npos) << banner;
    ASSERT_TRUE(board.RunUntilPrompt(kBootLimitMs)) << board.ScreenText();
    ASSERT_FALSE(post.codes.empty());
    EXPECT_EQ(post.codes.back(), kBootCode);
    // The self test went through its steps in order, the chipset before the interrupt table.
    const auto step = [&](uint8_t code) {
        return std::find(post.codes.begin(), post.codes.end(), code) - post.codes.begin();
    };
    EXPECT_LT(step(0x02), step(0x05));
    EXPECT_LT(step(0x05), static_cast<long>(post.codes.size()));

    // The boot went through the host's disk service, which marks the image on every call.
    DiskImage* image =
        board.machine.drives->GetImage(DriveManagerInterface::MediaClass::kFloppy, 0);
    EXPECT_TRUE(image->activity.exchange(false));
    board.Type("DIR\r");
    ASSERT_TRUE(board.RunUntilScreenShows("bytes free", 5000)) << board.ScreenText();
    EXPECT_TRUE(image->activity.load());
    EXPECT_NE(board.ScreenText().find("KERNEL   SYS"), std::string::npos) << board.ScreenText();
}

// The BIOS's serial service on COM2, the plain port with nothing attached, after a self-test
// in loopback: INT 14h AH=01h raises DTR and RTS, waits for DSR and CTS, which no line drives,
// and answers a time-out (AH bit 7) instead of sending.
TEST(XtCloneBootTest, OpenXtBiosSendTimesOutOnAPortLeftFromLoopback) {
    QDE_SHARED_PATH(bios, kOpenBios);
    test::RomFolders folders;
    folders.Write("olivetti-m24-1.43.rom", test_support::ReadFileBytes(bios));
    test::XtBoard<XtCloneMachine> board;
    board.machine.subModel = 0x23;
    ASSERT_TRUE(board.PowerOn());
    ASSERT_TRUE(board.RunUntilScreenShows("Floppy disk drives", 5000)) << board.ScreenText();
    ASSERT_EQ(board.Ram16(0x402), 0x02F8);
    constexpr uint32_t kProgram = 0x7000;
    constexpr uint32_t kResult = 0x0500;
    board.Put(kProgram, {
        0xFB,                    // STI
        0x31, 0xC0, 0x8E, 0xD8,  // XOR AX,AX; MOV DS,AX
        0xBA, 0x01, 0x00,        // MOV DX,1: COM2
        0xB8, 0xE3, 0x00,        // MOV AX,00E3h: 9600 baud, 8 data bits, no parity, 1 stop bit
        0xCD, 0x14,              // INT 14h
        0xBA, 0xFC, 0x02,        // MOV DX,2FCh: MCR
        0xB0, 0x1B, 0xEE,        // MOV AL,1Bh; OUT DX,AL: loopback with DTR, RTS and OUT2
        0xB0, 0x0B, 0xEE,        // MOV AL,0Bh; OUT DX,AL: back to the line
        0xBA, 0x01, 0x00,        // MOV DX,1
        0xB8, 0x41, 0x01,        // MOV AX,0141h: send "A"
        0xCD, 0x14,              // INT 14h
        0xA3, 0x00, 0x05,        // MOV [0500h],AX
        0xEB, 0xFE,              // JMP $
    });
    board.Put(kResult, {0x00, 0x00});
    test::JumpTo(board.Cpu(), 0, kProgram);
    ASSERT_TRUE(board.RunUntilAt(kProgram + 0x21, 2000000));
    EXPECT_EQ(board.Ram8(kResult), 0x41);
    EXPECT_EQ(board.Ram8(kResult + 1) & 0x80, 0x80) << std::hex << board.Ram16(kResult);
}

// A Disney Sound Source plugged in at 378h is a printer port to the BIOS, which finds a port by
// writing AAh to its data latch and reading it back: LPT1 is 378h and the equipment word counts
// one printer.
TEST(XtCloneBootTest, OpenXtBiosFindsTheSoundSourceAsLpt1) {
    QDE_SHARED_PATH(bios, kOpenBios);
    test::RomFolders folders;
    folders.Write("olivetti-m24-1.43.rom", test_support::ReadFileBytes(bios));
    test::XtBoard<XtCloneMachine> board;
    board.machine.subModel = 0x23;
    auto* dss = new CovoxDss;
    ASSERT_TRUE(board.machine.AddDevice(dss, nullptr, nullptr));
    ASSERT_TRUE(dss->ConnectPorts(0x378));
    ASSERT_TRUE(board.PowerOn());
    ASSERT_TRUE(board.RunUntilScreenShows("Parallel Ports", 5000)) << board.ScreenText();
    board.RunMilliseconds(200);
    EXPECT_EQ(board.Ram16(0x408), 0x0378) << board.ScreenText();
    EXPECT_EQ(board.Ram16(0x40A), 0x0000);
    EXPECT_EQ(board.Ram16(0x410) & 0xC000, 0x4000) << std::hex << board.Ram16(0x410);
}

struct OpenBiosModel {
    const char* name;
    int32_t code;
    std::vector<RomFile> files;
    const char* floppy;
    // Runs the case on a board of the model.
    std::function<void(const OpenBiosModel&)> run;
};

void PrintTo(const OpenBiosModel& model, std::ostream* out) {
    *out << model.name;
}

// F6 types the ^Z that ends the console input of COPY CON.
constexpr uint8_t kKeyF6 = 0x75;
constexpr uint32_t kCommandMs = 5000;

template <typename Model>
void BootWriteAndReload(const OpenBiosModel& model) {
    QDE_SHARED_PATH(bios, kOpenBios);
    QDE_SHARED_PATH(floppy, model.floppy);
    test::RomFolders folders;
    folders.WriteSet(test_support::ReadFileBytes(bios), model.files);
    // The guest writes to its diskette: a copy of its own.
    const auto disk = test::WritableCopy(floppy, std::filesystem::current_path() / "dos.img");
    std::vector<uint8_t> state;
    {
        test::XtBoard<Model> board;
        board.machine.subModel = model.code;
        ASSERT_TRUE(board.MountFloppy(disk.string()));
        ASSERT_TRUE(board.PowerOn());
        ASSERT_TRUE(board.RunUntilPrompt(kBootLimitMs)) << board.ScreenText();
        board.Type("COPY CON NOTE\r");
        board.RunMilliseconds(kCommandMs);
        board.Type("WRITTEN ON THE FLOPPY\r");
        board.Chord({kKeyF6});
        board.Type("\r");
        // The prompt comes back once the file is closed.
        ASSERT_TRUE(board.RunUntilScreenShows("^Z\n\nA:\\>", kCommandMs)) << board.ScreenText();
        state = test::SaveObjectBytes(board.machine);
        ASSERT_FALSE(state.empty());
        // Stopping the machine writes the sector its drive still buffers to the file.
    }
    test::XtBoard<Model> board;
    board.machine.subModel = model.code;
    ASSERT_TRUE(board.MountFloppy(disk.string()));
    ASSERT_TRUE(board.PowerOn());
    ASSERT_TRUE(test::LoadObjectBytes(board.machine, state));
    board.Type("CLS\r");
    board.RunMilliseconds(1000);
    board.Type("TYPE NOTE\r");
    EXPECT_TRUE(board.RunUntilScreenShows("\nwritten on the floppy\n", kCommandMs))
        << board.ScreenText();
}

class OpenBiosBootTest : public ::testing::TestWithParam<OpenBiosModel> {};

TEST_P(OpenBiosBootTest, BootsFreeDosAndAFileItWroteReadsBackAfterAStateLoad) {
    GetParam().run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Models, OpenBiosBootTest,
    ::testing::Values(OpenBiosModel{"Pc5150Diagnostic",
                                    0x13,
                                    {{"5150 or 5160 _ 27128 _ 16KB.bin", Cut::kWhole}},
                                    kFreeDos360,
                                    BootWriteAndReload<Pc5150Machine>},
                      OpenBiosModel{"Pc5160Diagnostic",
                                    0x18,
                                    {{"5150 or 5160 _ 27128 _ 16KB.bin", Cut::kWhole}},
                                    kFreeDos144,
                                    BootWriteAndReload<Pc5160Machine>},
                      OpenBiosModel{"Iskra1030M",
                                    0x35,
                                    {{"iskra-1030m_0.rom", Cut::kEvenBytes},
                                     {"iskra-1030m_1.rom", Cut::kOddBytes}},
                                    kFreeDos360,
                                    BootWriteAndReload<Iskra103xMachine>},
                      OpenBiosModel{"Mk88",
                                    0x39,
                                    {{"mkm.bin", Cut::kLowHalf}, {"mkb.bin", Cut::kHighHalf}},
                                    kFreeDos144,
                                    BootWriteAndReload<Mk88Machine>},
                      OpenBiosModel{
                          "Poisk2",
                          0x40,
                          {{"b_p2_20l.rf4", Cut::kEvenBytes}, {"b_p2_20h.rf4", Cut::kOddBytes}},
                          kFreeDos360,
                          BootWriteAndReload<CMachine_Poisk2>}),
    [](const ::testing::TestParamInfo<OpenBiosModel>& info) { return info.param.name; });

}  // namespace
}  // namespace emu
