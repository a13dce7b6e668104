// SPDX-License-Identifier: GPL-2.0-or-later
// The patches and planted host services of the ROM sets, on stand-in images that carry the
// expected bytes at the checked places (or other bytes there): what is written, what is left
// alone, which stubs are planted at once, which vectors the host serves and the extra ports.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/machines/bios_x86.h"
#include "tests/emu/machines/machine_test_support.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu {
namespace {

using test::PutAt;
using test::StandIn;

constexpr size_t k8K = 0x2000;
constexpr size_t k32K = 0x8000;
// Each base is 100000h less the image size, so the image ends at the top of the first megabyte:
// 100000h - 2000h = FE000h, 100000h - 8000h = F8000h.
constexpr uint32_t kBase8K = 0xFE000;
constexpr uint32_t kBase32K = 0xF8000;
// The second byte is the vector number, 13h here and 40h in the second stub of the MK88 test. The
// tail FB CA 02 00 is STI and RETF 2, which drops the flags pushed by INT, so the caller sees
// those the service left.
const std::vector<uint8_t> kDiskStub = {0xF1, 0x13, 0xFB, 0xCA, 0x02, 0x00};

template <typename Model>
struct Board : test::RomBoard<Model> {
    BiosX86& Bios() { return *this->model.machine.bios; }
};

// The IBM releases: a row per code, with the checked bytes in place or not.
TEST(RomPatchesTest, IbmReleasesPatchOnlyTheExpectedImages) {
    // A write expected only when the checked bytes match; address is linear, not an offset into
    // the image.
    struct Write {
        uint32_t address;
        std::vector<uint8_t> bytes;
    };
    struct Case {
        int32_t code;
        bool xt;  // 5160 set (32 KB BIOS and BASIC) or 5150 set (8 KB BIOS, four BASIC chips)
        uint32_t check;
        // The two bytes that must stand at check before anything is patched. 75h is the opcode of
        // JNZ, so the NOPs that replace it let execution fall through.
        std::vector<uint8_t> expected;
        std::vector<Write> writes;  // besides the NOPs at the checked place
        // When false, the filler at FEC59h must survive, although vector 13h is host-served in
        // these rows too.
        bool plantsDisk;
    };
    // Code 16h, for example: 75 D4 at FE0D5h becomes 90 90, FE516h becomes EBh and FECB3h gets two
    // NOPs. EBh is the opcode of a short JMP; as a one-byte write it leaves the displacement after
    // it as loaded.
    const Case cases[] = {
        {0x10, false, 0xFE0D8, {0x75, 0xD5}, {}, true},
        {0x11, false, 0xFE0D8, {0x75, 0xD5}, {}, true},
        {0x12, false, 0xFE0D1, {0x75, 0xDA}, {}, true},
        {0x14, true, 0xFE0D7, {0x75, 0xD4}, {{0xFE4E3, {0xEB}}}, false},
        {0x15, true, 0xFE0D7, {0x75, 0xD4}, {{0xFE4E3, {0xEB}}}, false},
        {0x16, true, 0xFE0D5, {0x75, 0xD4}, {{0xFE516, {0xEB}}, {0xFECB3, {0x90, 0x90}}}, false},
        {0x17, true, 0xFE0D5, {0x75, 0xD4}, {{0xFE509, {0xEB}}, {0xFECB6, {0x90, 0x90}}}, false},
    };
    const char* bios5150[] = {"5700051.u33", "5700671.u33", "1501476.u33"};
    const char* bios5160[] = {"5000026.u18", "1501512.u18", "62x0851.u18", "62x0890.u18"};
    // Row 0 serves codes 10h and 11h, row 1 only 12h; the comparison with 12h below is the index.
    const char* basic5150[2][4] = {{"5700019.u29", "5700027.u30", "5700035.u31", "5700043.u32"},
                                   {"5000019.u29", "5000021.u30", "5000022.u31", "5000023.u32"}};
    // Indexed by code - 14h like the BIOS names; 14h and 15h share one BASIC image, hence the
    // repeated name.
    const char* basic5160[] = {"5000027.u19", "5000027.u19", "62x0854.u19", "68x4370.u19"};
    for (const Case& c : cases) {
        for (const bool matching : {true, false}) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.code << " matching " << matching);
            const uint32_t base = c.xt ? kBase32K : kBase8K;
            auto image = StandIn(c.xt ? k32K : k8K, static_cast<uint8_t>(c.code));
            // The mismatch keeps the first byte and changes only the second, so a check of the
            // opcode alone would patch the image and fail the test.
            PutAt(image, base, c.check,
                  matching ? c.expected : std::vector<uint8_t>{c.expected[0], 0x00});
            // The stub's place holds something else before.
            PutAt(image, base, 0xFEC59, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
            // Generic because the two board types differ. A failed ASSERT or the early return
            // leaves only this lambda, and the loop goes on with the next case.
            auto run = [&](auto& board) {
                if (c.xt) {
                    board.folders.Write(bios5160[c.code - 0x14], image);
                    board.folders.Write(basic5160[c.code - 0x14], StandIn(k32K, 1));
                } else {
                    board.folders.Write(bios5150[c.code - 0x10], image);
                    for (int i = 0; i < 4; ++i) {
                        board.folders.Write(basic5150[c.code == 0x12][i], StandIn(k8K, 1));
                    }
                }
                ASSERT_TRUE(board.Start(c.code));
                if (!matching) {
                    // One mismatch at the checked place holds back everything: the NOPs, the
                    // further writes and the stub, whose place lies inside the compared range.
                    EXPECT_EQ(board.Memory(base, image.size()), image);
                    return;
                }
                // The expected image is the loaded one plus the listed changes, compared whole, so
                // a stray write anywhere in the BIOS fails too.
                auto patched = image;
                PutAt(patched, base, c.check, {0x90, 0x90});
                for (const Write& w : c.writes) {
                    PutAt(patched, base, w.address, w.bytes);
                }
                if (c.plantsDisk) {
                    PutAt(patched, base, 0xFEC59, kDiskStub);
                }
                EXPECT_EQ(board.Memory(base, image.size()), patched);
                EXPECT_TRUE(board.Bios().emulated[0x13]);
            };
            // The board is created anew for each run, so no memory or ROM file of an earlier case
            // can satisfy a later one.
            if (c.xt) {
                Board<Pc5160Machine> board;
                run(board);
            } else {
                Board<Pc5150Machine> board;
                run(board);
            }
        }
    }
}

TEST(RomPatchesTest, Es1841WritesItsNopsAndTheMappedRamSize) {
    struct Case {
        int32_t memorySize;
        // The RAM size in KB that the ROM finds at 0040:0013: 0280h is 640, 0200h is 512 and 0010h
        // is 16.
        uint16_t word;
    };
    // 0 is the default (640 KB); sizes below the family's 16 KB minimum are mapped as 16 KB and
    // the ROM is told so.
    for (const Case c : {Case{0, 0x0280}, Case{512, 0x0200}, Case{8, 0x0010}}) {
        SCOPED_TRACE(c.memorySize);
        Board<Es184xMachine> board;
        const char* even[] = {"012-01-3107.bin", "014-01-fa40.bin", "016-01-65f7.bin",
                              "018-01-7090.bin"};
        const char* odd[] = {"013-01-203f.bin", "015-01-bf1d.bin", "017-01-5be1.bin",
                             "019-01-0492.bin"};
        for (int i = 0; i < 4; ++i) {
            board.folders.Write(even[i], StandIn(0x800, 1));
            board.folders.Write(odd[i], StandIn(0x800, 2));
        }
        // Set before Start, since the power-on maps the RAM and stores its size from this setting.
        board.model.machine.memorySize = c.memorySize;
        ASSERT_TRUE(board.Start(0x31));
        EXPECT_EQ(board.Memory(0xFE159, 3), (std::vector<uint8_t>{0x90, 0x90, 0x90}));
        // The word lies low byte first: 0280h reads back as 80 02.
        EXPECT_EQ(board.Memory(0x413, 2),
                  (std::vector<uint8_t>{static_cast<uint8_t>(c.word),
                                        static_cast<uint8_t>(c.word >> 8)}));
        EXPECT_EQ(board.model.machine.extraPorts[0], 0x3DF);
    }
}

TEST(RomPatchesTest, Es1845PatchesAndSwitchesTheBootServiceOn) {
    Board<Es184xMachine> board;
    for (int i = 0; i < 8; ++i) {
        board.folders.Write("18450" + std::to_string(i) + ".bin",
                            StandIn(0x800, static_cast<uint8_t>(i)));
    }
    ASSERT_TRUE(board.Start(0x34));
    EXPECT_EQ(board.Memory(0xFE182, 1), std::vector<uint8_t>{0xEB});
    EXPECT_EQ(board.Memory(0xFE14D, 2), (std::vector<uint8_t>{0x74, 0x0B}));
    EXPECT_EQ(board.Memory(0xFE390, 1), std::vector<uint8_t>{0xEB});
    // The ES1840 test below expects this vector off, so it depends on the sub-model and not on the
    // machine class.
    EXPECT_TRUE(board.Bios().emulated[0x19]);
}

TEST(RomPatchesTest, Es1840PlantsOnlyTheDiskStub) {
    Board<Es184xMachine> board;
    // In pair order, not in number order: 000 and 002 are the even and odd halves at FE000h, 001
    // and 003 those at FF000h.
    const char* names[] = {"000-04-971b.bin", "002-04-9e17.bin", "001-04-92b7.bin",
                           "003-04-3ccb.bin"};
    for (int i = 0; i < 4; ++i) {
        // The seeds 0, 40h, 80h and C0h tell the four chips apart, so a swapped half or pair shows
        // in the comparison.
        board.folders.Write(names[i], StandIn(0x800, static_cast<uint8_t>(i * 0x40)));
    }
    ASSERT_TRUE(board.Start(0x30));
    std::vector<uint8_t> expected(0x2000);
    // Byte i of an even chip lands at 2i and of its odd partner at 2i + 1: byte 1 of the first two
    // files goes to FE002h and FE003h.
    for (size_t i = 0; i < 0x800; ++i) {
        expected[2 * i] = StandIn(0x800, 0)[i];
        expected[2 * i + 1] = StandIn(0x800, 0x40)[i];
        expected[0x1000 + 2 * i] = StandIn(0x800, 0x80)[i];
        expected[0x1000 + 2 * i + 1] = StandIn(0x800, 0xC0)[i];
    }
    // The stub goes in after the interleaving because it spans both chips of the first pair:
    // offset C59h is odd, so its first byte replaces one from the odd chip.
    PutAt(expected, 0xFE000, 0xFEC59, kDiskStub);
    EXPECT_EQ(board.Memory(0xFE000, 0x2000), expected);
    EXPECT_FALSE(board.Bios().emulated[0x19]);
}

TEST(RomPatchesTest, Mk88Release392) {
    // The bytes at FE0CEh decide about the jump at FE0D7h: two NOPs there leave it alone, anything
    // else gets it replaced.
    for (const bool alreadyNops : {false, true}) {
        SCOPED_TRACE(alreadyNops);
        Board<Mk88Machine> board;
        auto high = StandIn(k8K, 3);
        // 90 91 differs from two NOPs only in its second byte, so both bytes have to be looked at.
        PutAt(high, kBase8K, 0xFE0CE,
              alreadyNops ? std::vector<uint8_t>{0x90, 0x90} : std::vector<uint8_t>{0x90, 0x91});
        PutAt(high, kBase8K, 0xFE0D7, {0x75, 0x12});
        board.folders.Write("m88.bin", StandIn(k8K, 2));
        board.folders.Write("b88.bin", high);
        ASSERT_TRUE(board.Start(0x3A));
        const std::vector<uint8_t> site =
            alreadyNops ? std::vector<uint8_t>{0x75, 0x12} : std::vector<uint8_t>{0x90, 0x90};
        EXPECT_EQ(board.Memory(0xFE0D7, 2), site);
        EXPECT_EQ(board.Memory(0xFEC59, 6), kDiskStub);
        // A second stub, 14h bytes after the first, for vector 40h; both are planted whether or
        // not the jump was replaced.
        EXPECT_EQ(board.Memory(0xFEC6D, 6),
                  (std::vector<uint8_t>{0xF1, 0x40, 0xFB, 0xCA, 0x02, 0x00}));
        EXPECT_TRUE(board.Bios().emulated[0x19]);
        EXPECT_EQ(board.model.machine.extraPorts[0], 0x3DF);
    }
}

TEST(RomPatchesTest, SetsWithoutPatchesRunAsLoaded) {
    {
        Board<Mk88Machine> board;
        board.folders.Write("mk88m.bin", StandIn(k8K, 1));
        board.folders.Write("mk88b.bin", StandIn(k8K, 2));
        ASSERT_TRUE(board.Start(0x38));
        // The whole 8 KB is compared, including FEC59h, so this set gets no disk stub either.
        EXPECT_EQ(board.Memory(0xFE000, k8K), StandIn(k8K, 2));
        EXPECT_EQ(board.model.machine.extraPorts[0], PcXtMachine::kNoPort);
    }
    {
        Board<XtCloneMachine> board;
        board.folders.Write("olivetti-m24-1.21.rom", StandIn(0x4000, 5));
        ASSERT_TRUE(board.Start(0x23));
        // A 16 KB image ends at the top of the megabyte from FC000h; equality over all of it rules
        // out patches and stubs.
        EXPECT_EQ(board.Memory(0xFC000, 0x4000), StandIn(0x4000, 5));
        // The M24's port 64h answers through the machine's system ports.
        EXPECT_EQ(board.model.machine.extraPorts[0], 0x64);
        uint8_t retry = 0;
        EXPECT_EQ(board.model.machine.ports->ReadByte(0x64, 0, &retry), 0xF0);
    }
}

}  // namespace
}  // namespace emu
