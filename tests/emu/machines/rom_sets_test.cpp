// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM sets of the real-firmware models, loaded from stand-in images the tests write into
// the configuration folders: which names each sub-model looks for and in which order, where the
// images land, the size limits, the alternative-name branches, the character generator and the
// log lines of every failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/machines/rom_sets.h"
#include "emu/video/cga_card.h"
#include "tests/emu/machines/machine_test_support.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu {
namespace {

using test::StandIn;

constexpr size_t k2K = 0x800;
constexpr size_t k8K = 0x2000;
constexpr size_t k32K = 0x8000;

// A model with its ROM folders; started with a sub-model code.
template <typename Model>
class RomSet : public test::RomBoard<Model> {
public:
    // The loader's lines: errors and the files loaded.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const std::string& line : this->model.TakeLines()) {
            if (line.rfind("[ERROR]", 0) == 0 || line.rfind("   \"", 0) == 0 ||
                line.find("oaded") != std::string::npos) {
                out.push_back(line);
            }
        }
        return out;
    }
};

TEST(RomSetsTest, QorXtStartsWithoutAnyRomFile) {
    RomSet<QorXtMachine> set;
    EXPECT_TRUE(set.Start(0));
    EXPECT_EQ(set.Lines(), std::vector<std::string>{});
}

TEST(RomSetsTest, Pc5150FindsTheSecondNameAndStopsAtTheMissingBasic) {
    RomSet<Pc5150Machine> set;
    const auto bios = StandIn(k8K, 1);
    set.folders.Write("BIOS_5150_27OCT82_U33.bin", bios);
    EXPECT_FALSE(set.Start(0x12));
    EXPECT_EQ(set.Memory(0xFE000, k8K), bios);
    const std::vector<std::string> expected = {
        "[INIT] File \"BIOS_5150_27OCT82_U33.bin\" loaded to memory at position FE000h (Main "
        "BIOS)",
        "[ERROR] File \"5000019.u29\" (ROM BASIC 1/4) not found!",
    };
    EXPECT_EQ(set.Lines(), expected);

    // With the four BASIC chips the set loads them below the BIOS, then looks for the character
    // generator, whose absence is no failure.
    for (int i = 0; i < 4; ++i) {
        const char* names[] = {"5000019.u29", "5000021.u30", "5000022.u31", "5000023.u32"};
        set.folders.Write(names[i], StandIn(k8K, static_cast<uint8_t>(0x40 + i)));
    }
    set.model.machine.Stop();
    EXPECT_TRUE(set.Start(0x12));
    EXPECT_EQ(set.Memory(0xF6000, k8K), StandIn(k8K, 0x40));
    EXPECT_EQ(set.Memory(0xFC000, k8K), StandIn(k8K, 0x43));
    const std::vector<std::string> lines = set.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[ERROR] File \"5788005.u33\" (Video Charset) not found!");
}

TEST(RomSetsTest, MissingMainBiosListsEveryName) {
    RomSet<Pc5150Machine> set;
    EXPECT_FALSE(set.Start(0x10));
    const std::vector<std::string> expected = {
        "[ERROR] No one of files found (Main BIOS): ",
        "   \"5700051.u33\" or ",
        "   \"BIOS_5150_24APR81_U33.bin\"",
    };
    EXPECT_EQ(set.Lines(), expected);
}

TEST(RomSetsTest, Pc5160Release0ChoosesItsBasicByTheBiosName) {
    {
        RomSet<Pc5160Machine> set;
        set.folders.Write("pc081682.bin", StandIn(k8K, 1));
        const char* basic[] = {"basicc11.f6", "basicc11.f8", "basicc11.fa", "basicc11.fc"};
        for (int i = 0; i < 4; ++i) {
            set.folders.Write(basic[i], StandIn(k8K, static_cast<uint8_t>(0x20 + i)));
        }
        ASSERT_TRUE(set.Start(0x14));
        EXPECT_EQ(set.Memory(0xF6000, k8K), StandIn(k8K, 0x20));
        EXPECT_EQ(set.Memory(0xFA000, k8K), StandIn(k8K, 0x22));
        EXPECT_EQ(set.Memory(0xFE000, k8K), StandIn(k8K, 1));
    }
    {
        RomSet<Pc5160Machine> set;
        set.folders.Write("5000026.u18", StandIn(k8K, 1));
        set.folders.Write("5000027.u19", StandIn(k32K, 9));
        // The basicc11 chips are never looked for: without them the set still loads.
        ASSERT_TRUE(set.Start(0x14));
        EXPECT_EQ(set.Memory(0xF0000, k32K), StandIn(k32K, 9));
        for (const std::string& line : set.Lines()) {
            EXPECT_EQ(line.find("basicc11"), std::string::npos) << line;
        }
    }
}

TEST(RomSetsTest, Pc5160Release1DumpWithItsSeparateF600Chip) {
    RomSet<Pc5160Machine> set;
    set.folders.Write("1501512.u18", StandIn(k32K, 1));
    set.folders.Write("BIOS_5160_08NOV82_U19_5000027_27256_F000.bin", StandIn(k32K, 2));
    set.folders.Write("BIOS_5160_08NOV82_U19_5000027_F600.bin", StandIn(k8K, 3));
    ASSERT_TRUE(set.Start(0x15));
    // The third image overwrites F6000h-F7FFFh of the one at F0000h.
    const auto basic = StandIn(k32K, 2);
    EXPECT_EQ(set.Memory(0xF0000, 0x6000),
              std::vector<uint8_t>(basic.begin(), basic.begin() + 0x6000));
    EXPECT_EQ(set.Memory(0xF6000, k8K), StandIn(k8K, 3));
    EXPECT_EQ(set.Memory(0xF8000, k32K), StandIn(k32K, 1));
}

TEST(RomSetsTest, Pc5160Release3CombinedDumpLoadsAsAnInterleavedPair) {
    RomSet<Pc5160Machine> set;
    // "XT050986.0" is both the BIOS image (second name) and the even half of the pair.
    const auto even = StandIn(k32K, 5);
    const auto odd = StandIn(k32K, 6);
    set.folders.Write("XT050986.0", even);
    set.folders.Write("XT050986.1", odd);
    ASSERT_TRUE(set.Start(0x17));
    const auto memory = set.Memory(0xF0000, 0x10000);
    for (size_t i = 0; i < k32K; i += 0x777) {
        EXPECT_EQ(memory[2 * i], even[i]) << i;
        EXPECT_EQ(memory[2 * i + 1], odd[i]) << i;
    }
    const std::vector<std::string> lines = set.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[INIT] Files \"XT050986.0\" and \"XT050986.1\" loaded to memory at "
                        "position F0000h (Main BIOS w/ Basic)"),
              lines.end());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("ROM BASIC"), std::string::npos) << line;
    }
}

TEST(RomSetsTest, DiagnosticRomSizes) {
    struct Case {
        size_t size;
        const char* name;
        bool starts;
        uint32_t address;
        const char* error;
    };
    const Case cases[] = {
        {k8K, "5150 or 5160 _ 2764 _ 8KB.bin", true, 0xFE000, nullptr},
        {0x10000, "5150 or 5160 _ 27512 _ 64KB.bin", true, 0xF0000, nullptr},
        {0x1000, "5150 or 5160 _ 2764 _ 8KB.bin", false, 0,
         "[ERROR] File \"5150 or 5160 _ 2764 _ 8KB.bin\" is too small to be loaded (<8192)!"},
        {0x20000, "5150 or 5160 _ 27128 _ 16KB.bin", false, 0,
         "[ERROR] File \"5150 or 5160 _ 27128 _ 16KB.bin\" is too big to be loaded (>65536)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        RomSet<Pc5160Machine> set;
        set.folders.Write(c.name, StandIn(c.size, 7));
        EXPECT_EQ(set.Start(0x18), c.starts);
        const std::vector<std::string> lines = set.Lines();
        if (c.starts) {
            EXPECT_EQ(set.Memory(c.address, c.size), StandIn(c.size, 7));
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.error);
        }
    }
}

// The sets that take a range of sizes load any size in it; one that no ROM chip has (a byte
// short of or past a chip's size) is a cut or padded dump, and the user is told so.
TEST(RomSetsTest, ImageOfNoChipSizeWithinTheRangeIsLoadedWithAWarning) {
    struct Case {
        int32_t code;
        size_t size;
        const char* name;
        bool warned;
    };
    const Case cases[] = {
        {0x18, 0x4000, "5150 or 5160 _ 27128 _ 16KB.bin", false},
        {0x18, 0x4001, "5150 or 5160 _ 27128 _ 16KB.bin", true},
        {0x18, 0x7FFF, "5150 or 5160 _ 27256 _ 32KB.bin", true},
        {0x13, 0x2001, "5150 or 5160 _ 2764 _ 8KB.bin", true},
        {0x17, 0x2001, "62x0890.u18", true},
        {0x14, 0x2000, "pc081682.bin", false},
        {0x14, 0x3000, "pc081682.bin", true},
    };
    const auto check = [](auto& set, const Case& c) {
        set.folders.Write(c.name, StandIn(c.size, 7));
        set.Start(c.code);
        EXPECT_EQ(set.Memory(static_cast<uint32_t>(0x100000 - c.size), c.size), StandIn(c.size, 7));
        const std::vector<std::string> lines = set.model.TakeLines();
        const std::string warning = std::string("[WARNING] File \"") + c.name + "\" is " +
                                    std::to_string(c.size) +
                                    " bytes long, not the size of a ROM chip: a cut or padded "
                                    "image?";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), c.warned ? 1 : 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.size);
        if (c.code == 0x13) {
            RomSet<Pc5150Machine> set;
            check(set, c);
        } else {
            RomSet<Pc5160Machine> set;
            check(set, c);
        }
    }
}

TEST(RomSetsTest, ImageLargerThanTheAddressSpaceIsReported) {
    RomSet<XtCloneMachine> set;
    set.folders.Write("pcxt.rom", StandIn(0x100001, 1));
    EXPECT_FALSE(set.Start(0x20));
    const std::vector<std::string> expected = {
        "[ERROR] File \"pcxt.rom\" is too big to be loaded (>8192)!"};
    EXPECT_EQ(set.Lines(), expected);
}

TEST(RomSetsTest, SearchUsesTheModelFolderTheDataFolderAndAnyLetterCase) {
    RomSet<XtCloneMachine> set;
    // The data folder's model folder, in upper case; the program folder has nothing.
    set.folders.Write(set.folders.Data() + "configs/pcxt_etc/AWARD-2.05.ROM", StandIn(k8K, 4));
    ASSERT_TRUE(set.Start(0x21));
    EXPECT_EQ(set.Memory(0xFE000, k8K), StandIn(k8K, 4));
    // A file in the program folder itself comes first.
    set.model.machine.Stop();
    set.folders.Write(set.folders.Program() + "award-2.05.rom", StandIn(k8K, 8));
    ASSERT_TRUE(set.Start(0x21));
    EXPECT_EQ(set.Memory(0xFE000, k8K), StandIn(k8K, 8));
}

// Where the README tells users to put a model's files: configs/pc_xt/<model id>/ under the
// program folder. That folder comes before the family's own.
TEST(RomSetsTest, ModelFolderInsideTheFamilyFolderAsTheReadmeSays) {
    RomSet<Pc5160Machine> set;
    set.folders.Write(set.folders.Family() + "pc_5160/62x0851.u18", StandIn(k32K, 3));
    set.folders.Write(set.folders.Family() + "pc_5160/62x0854.u19", StandIn(k32K, 5));
    set.folders.Write("62x0851.u18", StandIn(k32K, 7));
    ASSERT_TRUE(set.Start(0x16));
    EXPECT_EQ(set.Memory(0xF8000, k32K), StandIn(k32K, 3));
    EXPECT_EQ(set.Memory(0xF0000, k32K), StandIn(k32K, 5));
}

TEST(RomSetsTest, Es1841PairsFallBackToTheirSecondNames) {
    RomSet<Es184xMachine> set;
    for (int i = 0; i < 8; ++i) {
        set.folders.Write("1841011" + std::to_string(2 + i) + ".bin",
                          StandIn(k2K, static_cast<uint8_t>(0x10 * i)));
    }
    ASSERT_TRUE(set.Start(0x31));
    const auto memory = set.Memory(0xFC000, 0x4000);
    for (int pair = 0; pair < 4; ++pair) {
        const auto even = StandIn(k2K, static_cast<uint8_t>(0x10 * (2 * pair)));
        const auto odd = StandIn(k2K, static_cast<uint8_t>(0x10 * (2 * pair + 1)));
        for (size_t i = 0; i < k2K; i += 0x101) {
            EXPECT_EQ(memory[pair * 0x1000 + 2 * i], even[i]);
            EXPECT_EQ(memory[pair * 0x1000 + 2 * i + 1], odd[i]);
        }
    }
    // The pair loader names the first names in its lines whichever were found.
    const std::vector<std::string> lines = set.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[INIT] Files \"012-01-3107.bin\" and \"013-01-203f.bin\" loaded to "
                        "memory at position FC000h (BIOS 1/4)"),
              lines.end());
}

TEST(RomSetsTest, PairOfUnequalSizesFails) {
    RomSet<Es184xMachine> set;
    set.folders.Write("000-04-971b.bin", StandIn(k2K, 1));
    set.folders.Write("002-04-9e17.bin", StandIn(0x400, 2));
    EXPECT_FALSE(set.Start(0x30));
    const std::vector<std::string> expected = {
        "[ERROR] Files \"000-04-971b.bin\" and \"002-04-9e17.bin\" should have equal sizes!"};
    EXPECT_EQ(set.Lines(), expected);
}

// Each pair fills its place in the ROM to the byte: a short pair would leave the reset vector
// blank, a long one run over the next pair or past the end of memory. Either is refused with the
// size line, whichever name of the pair was found.
TEST(RomSetsTest, PairOfTheWrongSizeFails) {
    const struct {
        size_t size;
        const char* line;
    } cases[] = {
        {0x1000, "[ERROR] File \"iskra-1030m_0.rom\" is too small to be loaded (<8192)!"},
        {0x4000, "[ERROR] File \"iskra-1030m_0.rom\" is too big to be loaded (>8192)!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        RomSet<Iskra103xMachine> set;
        set.folders.Write("iskra-1030m_0.rom", StandIn(c.size, 1));
        set.folders.Write("iskra-1030m_1.rom", StandIn(c.size, 2));
        EXPECT_FALSE(set.Start(0x35));
        EXPECT_EQ(set.Lines(), std::vector<std::string>{c.line});
    }
    RomSet<Es184xMachine> set;
    for (int i = 0; i < 8; ++i) {
        set.folders.Write("1841011" + std::to_string(2 + i) + ".bin", StandIn(0x1000, 1));
    }
    EXPECT_FALSE(set.Start(0x31));
    const std::vector<std::string> expected = {
        "[ERROR] File \"18410112.bin\" is too big to be loaded (>2048)!"};
    EXPECT_EQ(set.Lines(), expected);
}

TEST(RomSetsTest, IskraCharacterGenerator) {
    struct Case {
        size_t size;  // 0: no file
        bool starts;
    };
    for (const Case c : {Case{0, true}, Case{0x400, false}, Case{0x1000, true}}) {
        SCOPED_TRACE(c.size);
        RomSet<Iskra103xMachine> set;
        set.folders.Write("iskra-1030m_0.rom", StandIn(k8K, 1));
        set.folders.Write("iskra-1030m_1.rom", StandIn(k8K, 2));
        if (c.size != 0) {
            set.folders.Write("iskra-1030m.chr", StandIn(c.size, 3));
        }
        EXPECT_EQ(set.Start(0x35), c.starts);
        const std::vector<std::string> lines = set.Lines();
        ASSERT_FALSE(lines.empty());
        common::MemoryStream& data = set.model.machine.cga->FontData;
        ASSERT_EQ(data.Size(), 2048);
        const std::vector<uint8_t> font(data.Data(), data.Data() + 2048);
        if (c.size == 0) {
            EXPECT_EQ(lines.back(), "[ERROR] File \"iskra-1030m.chr\" (Video Charset) not found!");
            EXPECT_TRUE(std::equal(font.begin(), font.end(), BuiltInCharset()));
        } else if (!c.starts) {
            EXPECT_EQ(lines.back(), "[ERROR] Incorrect charset file size!");
        } else {
            EXPECT_EQ(lines.back(), "[INIT] Loaded file \"iskra-1030m.chr\" (Video Charset)");
            const auto file = StandIn(c.size, 3);
            EXPECT_TRUE(std::equal(font.begin(), font.end(), file.begin()));
        }
    }
}

// IBM's character generator 5788005 is one 8 KB chip shared with the monochrome adapter: the
// monochrome font fills 0000h-0FFFh, the colour adapter's two 8x8 fonts 1000h-1FFFh, and the
// colour adapter shows the one at 1800h unless a jumper picks the other. A dump of the whole
// chip gives the card that block; a file of just the 2 KB font gives the card all of it. The files
// are found whatever the case of their names, and a dump named in capitals is the same chip.
struct IbmCharsetCase {
    const char* name;
    const char* file;  // the name on disk
    size_t fileSize;
    size_t fontAt;
};

template <typename Model>
void CheckIbmCharset(int32_t code, const std::vector<std::pair<const char*, size_t>>& images) {
    for (const IbmCharsetCase& c : {IbmCharsetCase{"whole chip", "5788005.u33", k8K, 0x1800},
                                    IbmCharsetCase{"whole chip", "5788005.U33", k8K, 0x1800},
                                    IbmCharsetCase{"font alone", "5788005.u33", k2K, 0}}) {
        SCOPED_TRACE(std::string(c.name) + " " + c.file);
        RomSet<Model> set;
        uint8_t seed = 1;
        for (const auto& [file, size] : images) {
            set.folders.Write(file, StandIn(size, seed++));
        }
        const auto chip = StandIn(c.fileSize, 0x33);
        set.folders.Write(c.file, chip);
        ASSERT_TRUE(set.Start(code));
        EXPECT_EQ(set.Lines().back(), "[INIT] Loaded file \"5788005.u33\" (Video Charset)");
        common::MemoryStream& data = set.model.machine.cga->FontData;
        ASSERT_EQ(data.Size(), 2048);
        EXPECT_TRUE(std::equal(data.Data(), data.Data() + 2048, chip.begin() + c.fontAt));
    }
}

TEST(RomSetsTest, IbmCharacterGeneratorGivesTheColourCardItsFont) {
    {
        SCOPED_TRACE("IBM PC 5150 release 3");
        CheckIbmCharset<Pc5150Machine>(0x12, {{"1501476.u33", k8K},
                                              {"5000019.u29", k8K},
                                              {"5000021.u30", k8K},
                                              {"5000022.u31", k8K},
                                              {"5000023.u32", k8K}});
    }
    {
        SCOPED_TRACE("IBM PC/XT 5160 release 3");
        CheckIbmCharset<Pc5160Machine>(0x17, {{"62x0890.u18", k8K}, {"68x4370.u19", k32K}});
    }
}

TEST(RomSetsTest, BuiltInCharsetLayout) {
    const uint8_t* set = BuiltInCharset();
    const std::vector<std::pair<int, std::vector<uint8_t>>> rows = {
        {0x01, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
        {0x41, {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}},
        {0x80, {0x18, 0x18, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00}},
        {0xB0, {0x1E, 0x26, 0x66, 0x7E, 0x66, 0x66, 0x66, 0x00}},
        {0xF0, {0x28, 0x7E, 0x62, 0x78, 0x60, 0x62, 0x7E, 0x00}},
        {0x00, std::vector<uint8_t>(8, 0)},
        {0x20, std::vector<uint8_t>(8, 0)},
        {0xFF, std::vector<uint8_t>(8, 0)},
    };
    for (const auto& [glyph, bytes] : rows) {
        EXPECT_EQ(std::vector<uint8_t>(set + glyph * 8, set + glyph * 8 + 8), bytes) << glyph;
    }
    // The shading block of code page 866 (B0h there) opens the box-drawing range here.
    EXPECT_NE(std::vector<uint8_t>(set + 0x81 * 8, set + 0x82 * 8), std::vector<uint8_t>(8, 0));
}

TEST(RomSetsTest, Poisk1FloppyBiosOnlyWithTheFloppyModelAndItsPortsAfterTheSet) {
    {
        RomSet<Poisk1Machine> set;
        set.folders.Write("biosp1s.rf4", StandIn(k8K, 1));
        EXPECT_FALSE(set.Start(0x3C));
        EXPECT_EQ(set.Lines().back(), "[ERROR] File \"b_ngmd_n.rf2\" (FDD BIOS) not found!");
        EXPECT_EQ(set.model.machine.extraPorts[0], PcXtMachine::kNoPort);
        set.model.machine.Stop();
        ASSERT_TRUE(set.Start(0x3B));
        EXPECT_EQ(set.model.machine.extraPorts[0], 0x68);
        EXPECT_EQ(set.model.machine.extraPorts[1], 0x6A);
    }
    {
        RomSet<Poisk1Machine> set;
        set.folders.Write("biosp1s.rf4", StandIn(k8K, 1));
        set.folders.Write("b_ngmd_n.rf2", StandIn(k2K, 2));
        ASSERT_TRUE(set.Start(0x3C));
        EXPECT_EQ(set.Memory(0xC0000, k2K), StandIn(k2K, 2));
    }
}

TEST(RomSetsTest, CodeOfAnotherModelDoesNotStart) {
    RomSet<Pc5160Machine> set;
    set.folders.Write("5700051.u33", StandIn(k8K, 1));
    EXPECT_FALSE(set.Start(0x10));
    for (const std::string& line : set.Lines()) {
        EXPECT_EQ(line.find("5700051"), std::string::npos) << line;
    }
}

TEST(RomSetsTest, Mk88TwoImagesAndPoisk2Pair) {
    {
        RomSet<Mk88Machine> set;
        set.folders.Write("mkm.bin", StandIn(k8K, 1));
        set.folders.Write("mkb.bin", StandIn(k8K, 2));
        ASSERT_TRUE(set.Start(0x39));
        EXPECT_EQ(set.Memory(0xFC000, k8K), StandIn(k8K, 1));
        EXPECT_EQ(set.Memory(0xFE000, k8K), StandIn(k8K, 2));
        EXPECT_EQ(set.model.machine.extraPorts[0], PcXtMachine::kNoPort);
    }
    {
        RomSet<CMachine_Poisk2> set;
        set.folders.Write("opp2_2l.rf4", StandIn(k8K, 1));
        set.folders.Write("opp2_2h.rf4", StandIn(k8K, 2));
        ASSERT_TRUE(set.Start(0x43));
        EXPECT_EQ(set.Memory(0xFC000, 2),
                  (std::vector<uint8_t>{StandIn(k8K, 1)[0], StandIn(k8K, 2)[0]}));
        EXPECT_EQ(set.Lines().back(), "[ERROR] File \"p2_ecga.rf4\" (Video Charset) not found!");
    }
}

}  // namespace
}  // namespace emu
