// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-machine boots on "Qor PC/XT" with the emulated BIOS, headless and flat out: the FreeDOS
// floppies reach the A:\> prompt, run commands typed on the keyboard and a .COM program put on
// the disk; a boot sector of our own checks the BIOS services from the guest side; with no disk
// the BIOS asks for one and halts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "common/stream.h"
#include "emu/host/video_renderer.h"
#include "support/shared_material.h"
#include "tests/emu/machines/boot/writable_copy.h"
#include "tests/emu/machines/machine_test_support.h"
#include "tests/emu/machines/qor_board.h"

namespace emu {
namespace {

using test_support::kFreeDos360;
using test_support::kFreeDos144;

using test::QorBoard;

// Emulated time within which FreeDOS must reach its prompt.
constexpr uint32_t kBootLimitMs = 20000;
constexpr const char* kBanner = "QOR x86 BIOS v.0.10 (15/12/2013)";

std::string GuestBinary(const std::string& name) {
    return std::string(QDE_MACHINES_GUEST_DIR) + "/" + name;
}

class FreeDosBootTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FreeDosBootTest, ReachesThePromptAndListsTheDiskTypedOnTheKeyboard) {
    QDE_SHARED_PATH(image, GetParam());
    QorBoard board;
    ASSERT_TRUE(board.MountFloppy(image.string()));
    ASSERT_TRUE(board.PowerOn());
    ASSERT_TRUE(board.RunUntilPrompt(kBootLimitMs)) << board.ScreenText();
    const uint32_t ticks = board.Ram32(0x46C);
    board.Type("DIR\r");
    ASSERT_TRUE(board.RunUntilScreenShows("bytes free", 5000)) << board.ScreenText();
    const std::string screen = board.ScreenText();
    EXPECT_NE(screen.find("KERNEL   SYS"), std::string::npos) << screen;
    EXPECT_NE(screen.find("COMMAND  COM"), std::string::npos) << screen;
    // The timer tick reached the guest's clock all along.
    EXPECT_GT(board.Ram32(0x46C), ticks + 5);
}

INSTANTIATE_TEST_SUITE_P(Floppies, FreeDosBootTest, ::testing::Values(kFreeDos360, kFreeDos144));

// The boards mount the shared floppies read-only and a copy of one read-write.
TEST(FreeDosMountTest, SharedImagesAreMountedReadOnly) {
    QDE_SHARED_PATH(image, kFreeDos360);
    test_support::TempFolder folder;
    const auto copy = test::WritableCopy(image, folder / "freedos.img");
    QorBoard board;
    ASSERT_TRUE(board.MountFloppy(image.string()));
    ASSERT_TRUE(board.Mount(DriveManagerInterface::MediaClass::kFloppy, 1, copy.string()));
    EXPECT_TRUE(board.machine.drives->GetImage(DriveManagerInterface::MediaClass::kFloppy, 0)
                    ->IsReadOnly());
    EXPECT_FALSE(board.machine.drives->GetImage(DriveManagerInterface::MediaClass::kFloppy, 1)
                     ->IsReadOnly());
}

TEST(FreeDosProgramTest, ComProgramCopiedWithMtoolsRunsAndPrints) {
    QDE_SHARED_PATH(image, kFreeDos360);
    test_support::TempFolder folder;
    const auto copy = test::WritableCopy(image, folder / "freedos.img");
    bool ok = false;
    const std::string output = test_support::RunCommand(
        "mcopy -i " + copy.string() + " " + GuestBinary("marker.bin") + " ::MARKER.COM 2>&1", &ok);
    ASSERT_TRUE(ok) << "mcopy (Debian package mtools) failed: " << output;

    QorBoard board;
    ASSERT_TRUE(board.MountFloppy(copy.string()));
    ASSERT_TRUE(board.PowerOn());
    ASSERT_TRUE(board.RunUntilPrompt(kBootLimitMs)) << board.ScreenText();
    board.Type("MARKER\r");
    EXPECT_TRUE(board.RunUntilScreenShows("QDE-MARKER-7361", 5000)) << board.ScreenText();
}

// A program that reboots jumps to FFFF:0000; the self test runs again, so the new DOS starts with
// the BIOS's vectors. It once kept the old DOS's timer and keyboard vectors and hung at the start.
TEST(FreeDosRebootTest, AJumpToTheResetAddressStartsDosAgain) {
    QDE_SHARED_PATH(image, kFreeDos360);
    QorBoard board;
    ASSERT_TRUE(board.MountFloppy(image.string()));
    ASSERT_TRUE(board.PowerOn());
    ASSERT_TRUE(board.RunUntilPrompt(kBootLimitMs)) << board.ScreenText();
    test::JumpTo(board.Cpu(), 0xFFFF, 0x0000);
    board.RunMilliseconds(50);
    ASSERT_TRUE(board.RunUntilPrompt(kBootLimitMs)) << board.ScreenText();
    board.Type("DIR\r");
    EXPECT_TRUE(board.RunUntilScreenShows("bytes free", 5000)) << board.ScreenText();
}

// DOS at its prompt, saved and loaded into a fresh machine, goes on where it was: the services
// keep nothing of their own outside guest memory and the devices.
TEST(FreeDosStateTest, PromptSavedAndLoadedRunsACommand) {
    QDE_SHARED_PATH(image, kFreeDos360);
    std::vector<uint8_t> saved;
    {
        QorBoard board;
        ASSERT_TRUE(board.MountFloppy(image.string()));
        ASSERT_TRUE(board.PowerOn());
        ASSERT_TRUE(board.RunUntilPrompt(kBootLimitMs)) << board.ScreenText();
        saved = test::SaveObjectBytes(board.machine);
        ASSERT_FALSE(saved.empty());
    }
    QorBoard copy;
    ASSERT_TRUE(copy.MountFloppy(image.string()));
    ASSERT_TRUE(copy.PowerOn());
    ASSERT_TRUE(test::LoadObjectBytes(copy.machine, saved));
    EXPECT_EQ(copy.ScreenText().rfind("A:\\>\n", 0), 0u) << copy.ScreenText();
    copy.Type("DIR\r");
    ASSERT_TRUE(copy.RunUntilScreenShows("bytes free", 5000)) << copy.ScreenText();
    EXPECT_NE(copy.ScreenText().find("KERNEL   SYS"), std::string::npos) << copy.ScreenText();
}

TEST(FreeDosScreenshotTest, SavesThePromptScreenAsBmp) {
    QDE_SHARED_PATH(image, kFreeDos360);
    QorBoard board;
    OffscreenRenderer renderer;
    board.machine.SetRenderer(&renderer);
    ASSERT_TRUE(board.MountFloppy(image.string()));
    ASSERT_TRUE(board.PowerOn());
    ASSERT_TRUE(board.RunUntilPrompt(kBootLimitMs)) << board.ScreenText();
    board.Type("VER\r");
    EXPECT_TRUE(board.RunUntilScreenShows("FreeCom version", 5000)) << board.ScreenText();
    board.RunMilliseconds(1000);
    // A whole new picture from what video memory holds now.
    renderer.InvalidateLines();
    board.machine.cga->RenderFrame();
    common::MemoryStream stream;
    ASSERT_TRUE(stream.Create(0, -1));
    ASSERT_TRUE(renderer.SaveBmp(stream));
    const auto file = std::filesystem::path(QDE_TEST_OUTPUT_DIR) / "freedos_prompt.bmp";
    test_support::WriteFileBytes(
        file, std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size()));
    std::printf("Screenshot of the FreeDOS prompt: %s\n", file.string().c_str());
    board.machine.Stop();
    board.machine.SetRenderer(nullptr);
    EXPECT_GT(std::filesystem::file_size(file), 54u);
}

TEST(BiosBootTest, EmptySlotsAskForADiskAndHalt) {
    QorBoard board;
    ASSERT_TRUE(board.PowerOn());
    board.RunMilliseconds(200);
    const std::string screen = board.ScreenText();
    const size_t banner = screen.find(kBanner);
    const size_t insert = screen.find("Insert bootable floppy/hard disk to drive A/C and reset...");
    ASSERT_NE(banner, std::string::npos) << screen;
    ASSERT_NE(insert, std::string::npos) << screen;
    EXPECT_LT(banner, insert);
    EXPECT_EQ(screen.find("Loading OS"), std::string::npos) << screen;
    EXPECT_EQ(board.Ram16(0x7C00), 0xF4FA);
    // Halted on the HLT at 0000:7C01.
    EXPECT_EQ(board.Cpu().CS.selector, 0x0000);
    EXPECT_EQ(board.Cpu().IP(), 0x7C01);
}

// A 360 KB image whose boot sector is the guest binary boot and whose other sectors start with
// their cylinder, head, sector number and 5Ah.
std::vector<uint8_t> CheckImage(const std::string& boot = "bios_check.bin") {
    std::vector<uint8_t> disk(40 * 2 * 9 * 512);
    for (uint32_t lba = 0; lba < 40 * 2 * 9; ++lba) {
        uint8_t* sector = disk.data() + lba * 512;
        sector[0] = static_cast<uint8_t>(lba / 18);
        sector[1] = static_cast<uint8_t>(lba / 9 % 2);
        sector[2] = static_cast<uint8_t>(lba % 9 + 1);
        sector[3] = 0x5A;
    }
    const std::vector<uint8_t> sector = test_support::ReadFileBytes(GuestBinary(boot));
    if (sector.size() == 512) {
        std::copy(sector.begin(), sector.end(), disk.begin());
    }
    return disk;
}

TEST(BiosBootTest, BannerThenBootSectorChecksTheServices) {
    test_support::TempFolder folder;
    const auto file = folder / "check.img";
    test_support::WriteFileBytes(file, CheckImage());
    QorBoard board;
    ASSERT_TRUE(board.MountFloppy(file.string()));
    ASSERT_TRUE(board.PowerOn());
    X86Cpu8086& cpu = board.Cpu();
    board.RunUntilAt(0x7C00, 100000);
    ASSERT_EQ(cpu.IP(), 0x7C00);
    const std::string screen = board.ScreenText();
    const size_t banner = screen.find(kBanner);
    const size_t loading = screen.find("Loading OS from FLOPPY disk... Ok!");
    ASSERT_NE(banner, std::string::npos) << screen;
    ASSERT_NE(loading, std::string::npos) << screen;
    EXPECT_LT(banner, loading);
    EXPECT_EQ(cpu.DX(), 0x0000);

    board.RunMilliseconds(1000);
    EXPECT_EQ(board.Ram8(0x500), 0xAA) << "check " << int{board.Ram8(0x501)} << " failed";
}

// Four detection routines of the DOS era, run from a boot sector: PUSH SP, SHL by CL = 33, the
// FLAGS bits 12-15 after POPF of 0 and the control word after FNINIT all find an 8088 with an
// 8087.
TEST(BiosBootTest, DetectionRoutinesFindAn8088WithAn8087) {
    test_support::TempFolder folder;
    const auto file = folder / "detect.img";
    test_support::WriteFileBytes(file, CheckImage("cpu_detect.bin"));
    QorBoard board;
    ASSERT_TRUE(board.MountFloppy(file.string()));
    ASSERT_TRUE(board.PowerOn());
    board.RunMilliseconds(1000);
    ASSERT_EQ(board.Ram8(0x504), 0xAA) << board.ScreenText();
    EXPECT_EQ(board.Ram8(0x500), 0x88) << "PUSH SP";
    EXPECT_EQ(board.Ram8(0x501), 0x88) << "SHL by 33";
    EXPECT_EQ(board.Ram8(0x502), 0x88) << "FLAGS after POPF";
    EXPECT_EQ(board.Ram8(0x503), 0x87) << "FNINIT control word " << std::hex << board.Ram16(0x506);
}

// The routines DOS programs run to learn what machine they are on (machine_detect.asm), on the
// own model with each processor, RAM sizes of the menu, frequency presets and sync rates. Each
// answer must be what this machine is: the CGA's 6845 and no monochrome one nor Hercules, two
// 8250-class serial ports with a scratch register and no FIFO, no game port, no extended memory,
// the configured RAM and no more, the expanded memory manager, an Intel part with its 8087, a
// CGA BIOS; and the timing loops must count in step with the configured clock at any sync rate.
TEST(BiosBootTest, DetectionRoutinesFindTheConfiguredMachine) {
    struct Case {
        int32_t cpuModel;
        int32_t preset;
        int32_t kb;
        int32_t rate;
    };
    const Case cases[] = {
        {0, 1, 640, 22050}, {0, 5, 256, 4900},  {0, 3, 64, 44100},
        {1, 1, 512, 11050}, {1, 4, 128, 22050}, {1, 5, 640, 14700},
    };
    test_support::TempFolder folder;
    const auto file = folder / "detect.img";
    test_support::WriteFileBytes(file, CheckImage("machine_detect.bin"));
    // Loop rounds per MHz of the first case of each processor: over one BIOS tick and over 10 ms
    // of timer channel 2.
    double tickRounds[2] = {};
    double timerRounds[2] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cpu " << c.cpuModel << " preset " << c.preset << " "
                                        << c.kb << " KB at " << c.rate);
        QorBoard board;
        board.machine.memorySize = c.kb;
        board.machine.cpu->modelIndex = c.cpuModel;
        board.machine.cpu->frequencyPreset = c.preset;
        ASSERT_TRUE(board.MountFloppy(file.string()));
        ASSERT_TRUE(board.PowerOn(c.rate));
        board.RunUntilAt(0x7C00, 100000);
        ASSERT_EQ(board.Cpu().IP(), 0x7C00);
        for (int step = 0; step < 40 && board.Ram8(0x520) != 0xAA; ++step) {
            board.RunMilliseconds(100);
        }
        ASSERT_EQ(board.Ram8(0x520), 0xAA) << board.ScreenText();
        EXPECT_EQ(board.Ram8(0x500), 0x5A) << "6845 at 3D4h";
        EXPECT_EQ(board.Ram8(0x501), 0xFF) << "6845 at 3B4h";
        EXPECT_EQ(board.Ram8(0x502), 0) << "Hercules retrace bit";
        EXPECT_EQ(board.Ram16(0x503), 0) << "16550 FIFOs";
        EXPECT_EQ(board.Ram16(0x505), 0xA5A5) << "scratch registers";
        EXPECT_EQ(board.Ram8(0x507), 0xFF) << "game port";
        EXPECT_EQ(board.Ram16(0x508), 0xFF86) << "INT 15h AH=88h";
        EXPECT_EQ(board.Ram16(0x50A), 0x0463) << "INT 11h";
        EXPECT_EQ(board.Ram16(0x50C), c.kb) << "INT 12h";
        EXPECT_EQ(board.Ram16(0x50E), c.kb) << "RAM probe";
        EXPECT_EQ(board.Ram16(0x510), 0x0001) << "EMMXXXX0 and INT 67h AH=40h";
        EXPECT_EQ(board.Ram16(0x512), 0xD000) << "INT 67h AH=41h";
        EXPECT_GT(static_cast<int16_t>(board.Ram16(0x514)), 0) << "PIT channel 0 latches";
        EXPECT_LT(static_cast<int16_t>(board.Ram16(0x514)), 64) << "PIT channel 0 latches";
        EXPECT_EQ(board.Ram8(0x51A), 0) << "port 61h bit 4";
        EXPECT_EQ(board.Ram8(0x51B), 0) << "MUL's ZF (NEC V20)";
        EXPECT_EQ(board.Ram16(0x51C), 0) << "FNINIT status word";
        EXPECT_EQ(board.Ram8(0x51E), 0x10) << "INT 10h AH=12h BL=10h";
        EXPECT_NE(board.Ram8(0x51F), 0x1A) << "INT 10h AX=1A00h";
        // Two successive ticks take the same rounds; rounds per MHz are the same at every
        // frequency and sync rate.
        const uint16_t rounds = board.Ram16(0x516);
        EXPECT_NEAR(board.Ram16(0x518), rounds, 2);
        const double mhz = board.machine.cpu->GetFrequency() / 1e6;
        if (tickRounds[c.cpuModel] == 0) {
            tickRounds[c.cpuModel] = rounds / mhz;
            timerRounds[c.cpuModel] = board.Ram16(0x522) / mhz;
        }
        EXPECT_NEAR(rounds / mhz, tickRounds[c.cpuModel], tickRounds[c.cpuModel] / 200);
        EXPECT_NEAR(board.Ram16(0x522) / mhz, timerRounds[c.cpuModel],
                    timerRounds[c.cpuModel] / 100);
    }
}

}  // namespace
}  // namespace emu
