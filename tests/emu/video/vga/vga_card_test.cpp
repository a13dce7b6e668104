// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA card's structure: the chip that each kind chooses with its memory and banks, the VGA
// BIOS images, the bus rate and the PCI configuration header.
#include "emu/video/vga/vga_card.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "emu/core/pc_machine_test_support.h"
#include "emu/video/vga/svga_bochs.h"
#include "emu/video/vga/svga_cirrus.h"
#include "emu/video/vga/svga_oak.h"
#include "emu/video/vga/svga_sample.h"
#include "emu/video/vga/svga_trident.h"
#include "emu/video/vga/svga_tseng.h"
#include "emu/video/vga/vga_dac.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using test::InstalledProgram;
using vga_test::VgaMachine;

// The whole set is written to the data folder at once, so one InstalledProgram serves the start of
// each kind in the table test. A kind whose image is absent fails its start, so a chip that gets a
// new image name needs it here too.
const char* const kImageNames[] = {"VGABios-Release.bin", "tvga_c43.bin", "et4000.bin",
                                   "et4000_2.bin",        "cl5422.bin",   "vgabios.bin",
                                   "sample.rom"};

// A made-up 4 KB image under each chip's name in the data folder.
void WriteAllImages(const InstalledProgram& program) {
    for (const char* name : kImageNames) {
        // The filler has no 55h, AAh signature at its start, and the table test still expects the
        // starts to succeed: what counts there is that the file exists under its name.
        InstalledProgram::WriteFile(program.D() + name, std::vector<uint8_t>(4096, 0x5A));
    }
}

// Taking the lines empties the console, so lines without the prefix are lost as well and a second
// call sees only what was logged since. A test that needs two prefixes must take the lines once
// and filter them itself.
std::vector<std::string> LinesStartingWith(VgaMachine& machine, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : machine.TakeLines()) {
        // rfind with position 0 can match only at the start of the line, which makes this a prefix
        // test without a search through the rest.
        if (line.rfind(prefix, 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

// One start of the card: videoKind is the setting put in, the other fields are what the card must
// show afterwards.
struct KindRow {
    int32_t videoKind;
    int32_t activeKind;
    uint32_t memoryKb;
    uint16_t banks;
    const char* name;
};

TEST(VgaCardInit, EachKindChoosesItsChipMemoryAndBanks) {
    // The bank count does not follow from the memory size. Kind 1 has 256 banks of 64 KB, which is
    // its whole 16384 KB, while kind 4 has 16 banks, 1024 KB of its 4096 KB. Kind 0 is the
    // automatic choice and ends as kind 1 when all the images are present.
    const KindRow rows[] = {
        {0, 1, 16384, 256, "SVGA"},   {1, 1, 16384, 256, "SVGA"},
        {2, 2, 256, 0, "VGA 256Kb"},  {3, 3, 4096, 16, "SVGA Trident 1Mb"},
        {4, 4, 4096, 16, "SVGA"},     {5, 5, 4096, 16, "SVGA"},
        {6, 6, 8192, 128, "SVGA"},    {7, 7, 4096, 16, "SVGA"},
        {255, 255, 4096, 64, "SVGA"},
    };
    InstalledProgram program;
    WriteAllImages(program);
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.videoKind);
        VgaMachine machine;
        VgaCard& card = *machine.card;
        // With the images skipped the card would take DefaultKind and ignore VideoKind, so the
        // table would test nothing.
        card.SkipBiosImage = false;
        // The default is read from a newly constructed card, so a default that the test board has
        // set plays no part in the rows.
        card.DefaultKind = VgaCard().DefaultKind;
        card.VideoKind = row.videoKind;
        ASSERT_TRUE(machine.StartAt());
        EXPECT_EQ(card.ActiveKind, row.activeKind);
        EXPECT_EQ(card.ActiveChip, card.ChipOfKind(row.activeKind));
        EXPECT_EQ(card.VideoMemoryBytes, row.memoryKb * 1024);
        EXPECT_EQ(card.MemorySize, static_cast<int32_t>(row.memoryKb * 1024));
        EXPECT_EQ(card.BankCount, row.banks);
        EXPECT_EQ(card.BankGranularityKb, 64);
        EXPECT_EQ(card.MapMask, 0xFFFFFFFFu);
        EXPECT_STREQ(card.GetName(), row.name);
        // Only the chosen chip is enabled.
        for (int32_t kind : {1, 3, 4, 5, 6, 7, 255}) {
            // Kinds 1 and 2 are two configurations of the same Bochs chip, so an active kind of 2
            // must leave the chip of kind 1 enabled.
            const int32_t chipKind = row.activeKind == 2 ? 1 : row.activeKind;
            EXPECT_EQ(card.ChipOfKind(kind)->enabled, kind == chipKind) << kind;
        }
    }
}

TEST(VgaCardInit, SkippedImagesTakeTheDefaultKind) {
    for (int32_t defaultKind : {0, 1, 2, 3}) {
        SCOPED_TRACE(defaultKind);
        VgaMachine machine;
        VgaCard& card = *machine.card;
        card.DefaultKind = defaultKind;
        // A decoy: kind 4 would need et4000.bin, and it must have no effect while images are
        // skipped.
        card.VideoKind = 4;
        ASSERT_TRUE(machine.StartAt());
        EXPECT_EQ(card.ActiveKind, defaultKind);
        // Only kinds 1 and 2 bring their chip along here. A default of 3 stays in ActiveKind, yet
        // the card runs on the plain VGA with 256 KB, just as with 0.
        const bool bochs = defaultKind == 1 || defaultKind == 2;
        EXPECT_EQ(card.ActiveChip,
                  bochs ? static_cast<SvgaExtension*>(card.BochsChip) : card.PlainVga.get());
        EXPECT_EQ(card.VideoMemoryBytes, (defaultKind == 1 ? 16384u : 256u) * 1024);
        EXPECT_TRUE(LinesStartingWith(machine, "[INIT] File").empty());
    }
}

TEST(VgaCardInit, TheSettingsCheckRepairsKindsOutsideTheMenu) {
    VgaCard card;
    for (int32_t kind : {0, 3, 7}) {
        card.VideoKind = kind;
        EXPECT_TRUE(card.CheckSettings(false));
        EXPECT_EQ(card.VideoKind, kind);
    }
    // 255 is refused here although the card can start with it, as the table test shows: it is a
    // valid kind but not a valid setting.
    for (int32_t kind : {8, 255, -1, -200}) {
        card.VideoKind = kind;
        EXPECT_FALSE(card.CheckSettings(false)) << kind;
        EXPECT_EQ(card.VideoKind, 0);
    }
}

TEST(VgaCardInit, TheBusRateIsRaisedToAHundred) {
    VgaMachine slow;
    ASSERT_TRUE(slow.StartAt(60));
    EXPECT_EQ(slow.startRate, 100);
    VgaMachine fast;
    ASSERT_TRUE(fast.StartAt(22050));
    EXPECT_EQ(fast.startRate, 22050);
}

// DefaultKind 0 with skipped images makes PlainVga the active chip, so replacing that object
// before the start is enough to have the card meet a DAC type of 2.
TEST(VgaCardInit, AChipDeclaringAnUnknownDacFailsTheStart) {
    class OddDac : public SvgaExtension {
    public:
        using SvgaExtension::SvgaExtension;
        int32_t GetDacType() override { return 2; }
    };
    VgaMachine machine;
    machine.card->DefaultKind = 0;
    machine.card->PlainVga = std::make_unique<OddDac>(machine.card);
    EXPECT_FALSE(machine.StartAt());
}

// The write and read paths derived from the graphics registers start from the registers'
// power-on values again when the machine starts anew, as on a fresh card.
TEST(VgaCardInit, ARestartForgetsTheLastWriteAndReadPaths) {
    // Gathers the derived values into one vector so that two cards can be compared in a single
    // step. A new derived field has to be added here to be covered.
    auto paths = [](const VgaCard& c) {
        return std::vector<uint32_t>{c.WriteMode,       c.ReadMode,       c.LogicalOp,
                                     c.RotateCount,     c.SetResetX4,     c.EnableSetResetX4,
                                     c.SetResetEnabled, c.ColorCompare,   c.ColorDontCare,
                                     c.ReadPlaneShift,  c.Latches,        c.BitMaskX4,
                                     c.DataMasked,      c.SetResetMasked, c.LatchMasked};
    };
    VgaMachine fresh;
    ASSERT_TRUE(fresh.StartAt());
    VgaMachine machine;
    ASSERT_TRUE(machine.StartAt());
    machine.Seq(0x02, 0x0F);
    machine.Seq(0x04, 0x0E);  // chain 4: linear byte writes
    machine.Gfx(0x00, 0x05);
    machine.Gfx(0x01, 0x0F);
    machine.Gfx(0x02, 0x0A);
    machine.Gfx(0x03, 0x1B);  // XOR, rotate by 3
    machine.Gfx(0x04, 0x02);
    machine.Gfx(0x05, 0x0B);  // write mode 3, read mode 1
    machine.Gfx(0x07, 0x03);
    machine.memory->ReadByte(0xA0000, 0);
    // Guards the final comparison: if the register writes had changed nothing, it would pass even
    // when a restart resets nothing.
    ASSERT_NE(paths(*machine.card), paths(*fresh.card));
    // The card object survives the stop, so its fields keep their old values unless the second
    // start sets them again.
    machine.Stop();
    ASSERT_TRUE(machine.StartAt());
    EXPECT_EQ(paths(*machine.card), paths(*fresh.card));
}

TEST(VgaCardImages, AMissingImageFailsTheStart) {
    InstalledProgram program;
    program.MakeDataFolder();
    VgaMachine machine;
    machine.card->SkipBiosImage = false;
    machine.card->VideoKind = 4;
    EXPECT_FALSE(machine.StartAt());
    EXPECT_EQ(LinesStartingWith(machine, "[ERROR]"),
              std::vector<std::string>{"[ERROR] File \"et4000.bin\" (VGA BIOS) not found!"});
}

TEST(VgaCardImages, AnImageIsLoadedAtC0000h) {
    InstalledProgram program;
    InstalledProgram::WriteFile(program.D() + "et4000.bin", {0x55, 0xAA, 0x10, 0x77});
    VgaMachine machine;
    machine.card->SkipBiosImage = false;
    machine.card->VideoKind = 4;
    ASSERT_TRUE(machine.StartAt());
    EXPECT_EQ(LinesStartingWith(machine, "[INIT] File"),
              std::vector<std::string>{
                  "[INIT] File \"et4000.bin\" loaded to memory at position C0000h (VGA BIOS)"});
    EXPECT_EQ(machine.memory->ReadByte(0xC0003, 0), 0x77);
    // The Bochs chip tries its three names in order.
    InstalledProgram::WriteFile(program.D() + "VGABIOS-lgpl-latest.bin", {0x55, 0xAA, 0x22});
    // The byte at offset 2 tells the files apart. With both present the name without extension
    // wins, so 11h is expected and not 22h.
    InstalledProgram::WriteFile(program.D() + "VGABIOS-lgpl-latest", {0x55, 0xAA, 0x11});
    VgaMachine bochs;
    bochs.card->SkipBiosImage = false;
    bochs.card->VideoKind = 2;
    ASSERT_TRUE(bochs.StartAt());
    EXPECT_EQ(bochs.memory->ReadByte(0xC0002, 0), 0x11);
}

TEST(VgaCardImages, ASplitTridentImageIsInterleaved) {
    InstalledProgram program;
    std::vector<uint8_t> split(0x8000);
    // The first half holds the even bytes of the image and the second half the odd ones: byte i
    // goes to 2i, byte 4000h + i to 2i + 1. The different factors let a swapped half show up, for
    // example offset 3 must read split[4001h] = 1 x 5 + 1 = 6.
    for (size_t i = 0; i < 0x4000; ++i) {
        split[i] = static_cast<uint8_t>(i * 3);
        split[0x4000 + i] = static_cast<uint8_t>(i * 5 + 1);
    }
    // The signature 55h, AAh appears only once the halves are interleaved; the file itself begins
    // 55h, 00h, which marks it as split.
    split[0] = 0x55;
    split[1] = 0x00;
    split[0x4000] = 0xAA;
    InstalledProgram::WriteFile(program.D() + "tvga_c43.bin", split);
    VgaMachine machine;
    machine.card->SkipBiosImage = false;
    machine.card->VideoKind = 3;
    ASSERT_TRUE(machine.StartAt());
    EXPECT_EQ(machine.memory->ReadByte(0xC0000, 0), 0x55);
    EXPECT_EQ(machine.memory->ReadByte(0xC0001, 0), 0xAA);
    EXPECT_EQ(machine.memory->ReadByte(0xC0002, 0), 0x00);
    EXPECT_EQ(machine.memory->ReadByte(0xC0003, 0), split[0x4001]);
    EXPECT_EQ(machine.memory->ReadByte(0xC7FFE, 0), split[0x3FFF]);
    EXPECT_EQ(machine.memory->ReadByte(0xC7FFF, 0), split[0x7FFF]);

    // An image that begins 55h, AAh is a whole one.
    split[1] = 0xAA;
    InstalledProgram::WriteFile(program.D() + "tvga_c43.bin", split);
    VgaMachine whole;
    whole.card->SkipBiosImage = false;
    whole.card->VideoKind = 3;
    ASSERT_TRUE(whole.StartAt());
    // Offset 2 must be split[2] = 6; interleaving would have put split[1] = AAh there.
    EXPECT_EQ(whole.memory->ReadByte(0xC0002, 0), split[2]);
    EXPECT_EQ(whole.memory->ReadByte(0xC4000, 0), 0xAA);
}

TEST(VgaCardPci, FunctionZeroIsADisplayController) {
    VgaCard card;
    std::array<uint8_t, 256> header{};
    // The filler shows which bytes the call leaves alone: offsets 08h, 09h and 0Eh still read EEh
    // afterwards.
    header.fill(0xEE);
    ASSERT_TRUE(card.ReadConfigHeader(0, header.data(), nullptr));
    const std::vector<uint8_t> start(header.begin(), header.begin() + 12);
    // Fields are little-endian: vendor 1023h, device 8900h, command 0003h, status 0200h, and the
    // base class 03h at offset 0Bh, a display controller.
    EXPECT_EQ(start, (std::vector<uint8_t>{0x23, 0x10, 0x00, 0x89, 0x03, 0x00, 0x00, 0x02, 0xEE,
                                           0xEE, 0x00, 0x03}));
    // The six base address registers are zero, so the card asks for no address range through PCI.
    for (size_t i = 0x10; i < 0x28; ++i) {
        EXPECT_EQ(header[i], 0) << i;
    }
    EXPECT_EQ(header[0x30], 0);
    EXPECT_EQ(header[0x33], 0);
    EXPECT_EQ(header[0x3C], 0);
    EXPECT_EQ(header[0x3D], 0);
    EXPECT_EQ(header[0x0E], 0xEE);

    // After a guest write the fixed fields and the identification come back; the rest stays as
    // written.
    std::array<uint8_t, 256> live{};
    live.fill(0xFF);
    card.ReadConfigHeader(0, nullptr, live.data());
    EXPECT_EQ(live[0x04], 0x03);
    EXPECT_EQ(live[0x07], 0x02);
    EXPECT_EQ(live[0x10], 0x00);
    const std::vector<uint8_t> identity(live.begin(), live.begin() + 16);
    // Unlike the first call, this one also sets offsets 08h, 09h and 0Eh to zero, while 0Ch, 0Dh
    // and 0Fh keep what the guest wrote.
    EXPECT_EQ(identity, (std::vector<uint8_t>{0x23, 0x10, 0x00, 0x89, 0x03, 0x00, 0x00, 0x02, 0x00,
                                              0x00, 0x00, 0x03, 0xFF, 0xFF, 0x00, 0xFF}));
    EXPECT_EQ(live[0x3E], 0xFF);

    std::array<uint8_t, 256> untouched{};
    untouched.fill(0x11);
    // Only function 0 exists; for others the answer is false and neither kind of buffer may be
    // touched.
    EXPECT_FALSE(card.ReadConfigHeader(1, untouched.data(), nullptr));
    EXPECT_FALSE(card.ReadConfigHeader(2, nullptr, untouched.data()));
    for (uint8_t b : untouched) {
        EXPECT_EQ(b, 0x11);
    }
    // Both buffers may be null, which leaves a plain question whether the function exists.
    EXPECT_TRUE(card.ReadConfigHeader(0, nullptr, nullptr));
}

}  // namespace
}  // namespace emu
