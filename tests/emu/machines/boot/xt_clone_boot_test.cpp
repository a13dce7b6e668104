// SPDX-License-Identifier: GPL-2.0-or-later
// A "PC/XT Clones" machine running real firmware: the openly licensed XT BIOS of the shared
// material, put where the Olivetti M24 set looks for its image, finds an 8088 and an 8087, passes
// its power-on self test and boots FreeDOS through the host disk services that the first INT 19h
// plants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emu/core/port_map.h"
#include "support/shared_material.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu {
namespace {

constexpr const char* kOpenBios = "ext/bios-8088-kiselev/bios-xt.bin";
constexpr const char* kFreeDos144 = "ext/freedos-bootdisks/freedos.boot.disk.1.4MB.img";
constexpr uint32_t kPostPort = 0x80;
// The BIOS's last POST code: the operating system is booted.
constexpr uint8_t kBootCode = 0x00;
constexpr uint32_t kBootLimitMs = 30000;

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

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
    folders.Write("olivetti-m24-1.43.rom", ReadAll(bios));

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

}  // namespace
}  // namespace emu
