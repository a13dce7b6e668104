// SPDX-License-Identifier: GPL-2.0-or-later
// The bit tests BT, BTS, BTR and BTC: which bit a register or immediate bit number names, in a
// register and in memory (a register number moves the address), the flags, LOCK, and what a
// failed write leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

class SecondaryBitsTest : public AtBench {
protected:
    // m = DS:0100h, at 30100h.
    static constexpr uint32_t kM = 0x30100;

    // CF after running code with only the given bit of the area m-8 .. m+8 set, and with every
    // bit but that one set: true when the instruction tested exactly that bit.
    bool TestsBit(const std::vector<uint8_t>& code, uint32_t address, uint32_t bit) {
        bool found = true;
        for (const bool alone : {true, false}) {
            std::memset(map.RamBase() + kM - 8, alone ? 0x00 : 0xFF, 16);
            map.RamBase()[address + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            cpu.EFLAGS = 0x0202 | (alone ? 0 : Flag::kCF);
            if (!RunCode(code)) {
                return false;
            }
            found = found && ((cpu.EFLAGS & Flag::kCF) != 0) == alone;
        }
        return found;
    }
};

TEST_F(SecondaryBitsTest, RegisterBitNumbersMoveTheMemoryOperand) {
    const struct {
        std::vector<uint8_t> code;
        uint32_t ecx;
        uint32_t address;
        uint32_t bit;
    } cases[] = {
        {{0x0F, 0xA3, 0x0E, 0x00, 0x01}, 17, kM + 2, 1},        // BT [100h], CX
        {{0x0F, 0xA3, 0x0E, 0x00, 0x01}, 0xFFFF, kM - 2, 15},   // CX = -1
        {{0x0F, 0xA3, 0x0E, 0x00, 0x01}, 0xFFF0, kM - 2, 0},    // CX = -16
        {{0x0F, 0xA3, 0x0E, 0x00, 0x01}, 0xFFEF, kM - 4, 15},   // CX = -17
        {{0x0F, 0xA3, 0x0E, 0x00, 0x01}, 0x0003FFFF, kM - 2, 15},  // only CX counts
        {{0x66, 0x0F, 0xA3, 0x0E, 0x00, 0x01}, 0xFFFFFFFF, kM - 4, 31},  // BT DWORD, ECX = -1
        {{0x66, 0x0F, 0xA3, 0x0E, 0x00, 0x01}, 33, kM + 4, 1},
        {{0x0F, 0xBA, 0x26, 0x00, 0x01, 17}, 0, kM, 1},  // BT [100h], 17: the address stays
        {{0x66, 0x0F, 0xBA, 0x26, 0x00, 0x01, 63}, 0, kM, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "ECX " << c.ecx << " size " << c.code.size());
        cpu.ECX = c.ecx;
        EXPECT_TRUE(TestsBit(c.code, c.address, c.bit));
    }
}

TEST_F(SecondaryBitsTest, RegisterOperandsTakeTheBitNumberModuloTheWidth) {
    const struct {
        std::vector<uint8_t> code;
        uint32_t ecx;
        uint32_t eax;
        bool carry;
    } cases[] = {
        {{0x0F, 0xA3, 0xC8}, 17, 0x00000002, true},           // BT AX, CX: bit 1
        {{0x66, 0x0F, 0xA3, 0xC8}, 33, 0x00000002, true},     // BT EAX, ECX: bit 1
        {{0x0F, 0xAB, 0xC8}, 4, 0xFFFF0010, true},            // BTS AX, CX: already set
        {{0x0F, 0xB3, 0xC8}, 20, 0xFFFF0000, false},          // BTR AX, CX: bit 4
        {{0x66, 0x0F, 0xBB, 0xC8}, 31, 0x7FFFFFFF, false},    // BTC EAX, ECX
        {{0x0F, 0xBA, 0xF8, 0x13}, 0, 0x00000008, true},      // BTC AX, 19: bit 3
        {{0x66, 0x0F, 0xBA, 0xE8, 0x3F}, 0, 0x80000000, true},  // BTS EAX, 63: bit 31
    };
    const uint32_t results[] = {0x00000002, 0x00000002, 0xFFFF0010, 0xFFFF0000,
                                0xFFFFFFFF, 0x00000000, 0x80000000};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        cpu.ECX = c.ecx;
        cpu.EAX = c.eax;
        // Every other status flag set: only CF may change.
        const uint32_t others = Flag::kOF | Flag::kSF | Flag::kZF | Flag::kAF | Flag::kPF;
        cpu.EFLAGS = 0x0202 | others | (c.carry ? 0 : Flag::kCF);
        ASSERT_TRUE(RunCode(c.code));
        EXPECT_EQ(cpu.EFLAGS, 0x0202 | others | (c.carry ? Flag::kCF : 0));
        EXPECT_EQ(cpu.EAX, results[i]);
    }
}

TEST_F(SecondaryBitsTest, WritingFormsStoreTheirOperandBackAndTakeLockOnlyWithMemory) {
    PokeWord(kM, 0x0008);
    cpu.ECX = 3;
    ASSERT_TRUE(RunCode({0x0F, 0xAB, 0x0E, 0x00, 0x01}));  // BTS [100h], CX: bit 3 already set
    EXPECT_NE(cpu.EFLAGS & Flag::kCF, 0u);
    EXPECT_EQ(PeekWord(kM), 0x0008);
    ASSERT_TRUE(RunCode({0xF0, 0x0F, 0xBA, 0x2E, 0x00, 0x01, 0x04}));  // LOCK BTS [100h], 4
    EXPECT_EQ(PeekWord(kM), 0x0018);
    ASSERT_TRUE(RunCode({0xF0, 0x0F, 0xBB, 0x0E, 0x00, 0x01}));  // LOCK BTC [100h], CX
    EXPECT_EQ(PeekWord(kM), 0x0010);
    const struct {
        const char* name;
        std::vector<uint8_t> code;
    } refused[] = {
        {"LOCK BT [m],3", {0xF0, 0x0F, 0xBA, 0x26, 0x00, 0x01, 0x03}},
        {"LOCK BT [m],CX", {0xF0, 0x0F, 0xA3, 0x0E, 0x00, 0x01}},
        {"LOCK BTS AX,3", {0xF0, 0x0F, 0xBA, 0xE8, 0x03}},
        {"LOCK BTR AX,CX", {0xF0, 0x0F, 0xB3, 0xC8}},
        {"BA /0", {0x0F, 0xBA, 0xC0, 0x03}},
        {"BA /3", {0x66, 0x0F, 0xBA, 0x1E, 0x00, 0x01, 0x03}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        cpu.EAX = 0;
        EXPECT_FALSE(RunCode(c.code));
        EXPECT_EQ(Pending(), Ud());
        EXPECT_EQ(cpu.EAX, 0u);
        EXPECT_EQ(PeekWord(kM), 0x0010);
    }
}

// A read-only data segment: the read succeeds, the write back faults, and neither CF nor the
// operand changes.
TEST_F(SecondaryBitsTest, AFailedWriteLeavesCarryAndMemory) {
    SetGdt({Segment(0x30000, 0xFFFF, Access::kReadOnlyData)});
    EnterProtected();
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x08, true));
    PokeWord(kM, 0x00FF);
    for (const auto& code : std::vector<std::vector<uint8_t>>{
             {0x0F, 0xB3, 0x0E, 0x00, 0x01},         // BTR [100h], CX
             {0x0F, 0xBA, 0x36, 0x00, 0x01, 0x01}}) {  // BTR [100h], 1
        cpu.ECX = 1;
        cpu.EFLAGS = 0x0202;
        EXPECT_FALSE(RunCode(code));
        EXPECT_EQ(Pending(), Gp(0));
        EXPECT_EQ(cpu.EFLAGS, 0x0202u);
        EXPECT_EQ(PeekWord(kM), 0x00FF);
    }
    cpu.ECX = 1;
    EXPECT_TRUE(RunCode({0x0F, 0xA3, 0x0E, 0x00, 0x01}));  // BT reads only
    EXPECT_NE(cpu.EFLAGS & Flag::kCF, 0u);
}

}  // namespace
}  // namespace emu::test
