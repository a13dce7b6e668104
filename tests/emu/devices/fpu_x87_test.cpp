// SPDX-License-Identifier: GPL-2.0-or-later
// The x87 device: the extended-real, packed-BCD and integer conversions by tables of patterns
// (the special values and the inputs that have no integer or BCD form included), the FSAVE
// image moves, the unit after Init, and its state record.
#include "emu/devices/fpu_x87.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "emu/devices/chip_test_support.h"
#include "emu/devices/chipset_test_support.h"

namespace emu {
namespace {

using Extended = std::array<uint8_t, 10>;
using Bcd = std::array<uint8_t, 10>;

Extended MakeExtended(uint16_t word, uint64_t significand) {
    Extended e{};
    std::memcpy(e.data(), &significand, 8);
    std::memcpy(e.data() + 8, &word, 2);
    return e;
}

uint16_t WordOf(const Extended& e) {
    uint16_t w;
    std::memcpy(&w, e.data() + 8, 2);
    return w;
}

uint64_t SignificandOf(const Extended& e) {
    uint64_t s;
    std::memcpy(&s, e.data(), 8);
    return s;
}

uint64_t Bits(double d) {
    return std::bit_cast<uint64_t>(d);
}

constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

TEST(FpuX87Conversions, ExtendedToDouble) {
    struct Case {
        uint16_t word;
        uint64_t significand;
        uint64_t expected;  // the double's pattern
    };
    const Case cases[] = {
        {0x3FFF, 0x8000000000000000ull, Bits(1.0)},
        {0x4000, 0xC000000000000000ull, Bits(3.0)},
        {0xBFFF, 0x8000000000000000ull, Bits(-1.0)},
        {0x0000, 0, Bits(0.0)},
        {0x8000, 0, Bits(-0.0)},
        // The unit's infinities (the integer bit alone), and the pseudo-infinities without it.
        {0x7FFF, 0x8000000000000000ull, FpuX87::kPlusInfinity},
        {0xFFFF, 0x8000000000000000ull, FpuX87::kMinusInfinity},
        {0x7FFF, 0, FpuX87::kPlusInfinity},
        {0xFFFF, 0, FpuX87::kMinusInfinity},
        // Quiet with the integer bit and the top fraction bit; signaling otherwise, and a NaN
        // without the integer bit too.
        {0x7FFF, 0xC000000000000000ull, FpuX87::kQuietNan},
        {0xFFFF, 0xC000000000000001ull, FpuX87::kQuietNan},  // sign and payload dropped
        {0x7FFF, 0x8000000000000001ull, FpuX87::kSignalingNan},
        {0x7FFF, 0xA000000000000000ull, FpuX87::kSignalingNan},
        {0x7FFF, 0x4000000000000000ull, FpuX87::kSignalingNan},
        // A zero significand under a huge exponent is a zero of its sign, not NaN.
        {0x7FFE, 0, Bits(0.0)},
        {0xFFFE, 0, Bits(-0.0)},
        // Beyond the double's range: infinity of the sign; below it: subnormal or zero.
        {0x7FFE, 0x8000000000000000ull, FpuX87::kPlusInfinity},
        {0xFFFE, 0x8000000000000000ull, FpuX87::kMinusInfinity},
        {0x3FFF - 1074, 0x8000000000000000ull, Bits(kSmallestSubnormal)},
        {0x0001, 0x8000000000000000ull, Bits(0.0)},
        // The significand is rounded to 53 bits: 1 + 2^-63 reads as 1.0.
        {0x3FFF, 0x8000000000000001ull, Bits(1.0)},
        // Below the normal range the value is rounded once, to the subnormal's fewer bits:
        // just above half the smallest subnormal reads as it (not as the tie that 1 + 2^-63
        // rounded first would make), and just below a tie rounds down, not to the even side.
        {0x3FFF - 1075, 0x8000000000000001ull, Bits(kSmallestSubnormal)},
        {0xBFFF - 1075, 0x8000000000000001ull, Bits(-kSmallestSubnormal)},
        {0x3FFF - 1023, 0x80000000000017FFull, Bits(0x0.8000000000001p-1022)},
        // An exact tie between two subnormals goes to the even one: half the smallest to zero,
        // one and a half and two and a half of it to two.
        {0x3FFF - 1075, 0x8000000000000000ull, Bits(0.0)},
        {0x3FFF - 1074, 0xC000000000000000ull, Bits(2 * kSmallestSubnormal)},
        {0x3FFF - 1073, 0xA000000000000000ull, Bits(2 * kSmallestSubnormal)},
    };
    for (const Case& c : cases) {
        const Extended e = MakeExtended(c.word, c.significand);
        double out = 1234.5;
        FpuX87::DoubleFromExtended(e.data(), &out);
        EXPECT_EQ(Bits(out), c.expected) << std::hex << c.word << "/" << c.significand;
        EXPECT_EQ(Bits(FpuX87::DoubleFromExtended(e.data())), c.expected);
    }
}

TEST(FpuX87Conversions, DoubleToExtended) {
    struct Case {
        uint64_t value;  // the double's pattern
        uint16_t word;
        uint64_t significand;
    };
    const Case cases[] = {
        {Bits(1.0), 0x3FFF, 0x8000000000000000ull},
        {Bits(-2.0), 0xC000, 0x8000000000000000ull},
        {Bits(0.0), 0x0000, 0},
        {Bits(-0.0), 0x8000, 0},
        // Infinities and NaNs as the unit stores them: the integer bit set.
        {FpuX87::kPlusInfinity, 0x7FFF, 0x8000000000000000ull},
        {FpuX87::kMinusInfinity, 0xFFFF, 0x8000000000000000ull},
        {FpuX87::kQuietNan, 0x7FFF, 0xC000000000000000ull},
        {FpuX87::kSignalingNan, 0x7FFF, 0xA000000000000000ull},
        // A subnormal takes its exact value: 2^-1074 and 3 x 2^-1074.
        {Bits(kSmallestSubnormal), 0x3FFF - 1074, 0x8000000000000000ull},
        {Bits(-3 * kSmallestSubnormal), 0x8000 | (0x3FFF - 1073), 0xC000000000000000ull},
        // Any other NaN stays a NaN, with its sign.
        {0xFFF8000000000000ull, 0xFFFF, 0xC000000000000000ull},
        {0x7FF0000000000001ull, 0x7FFF, 0x8000000000000800ull},
    };
    for (const Case& c : cases) {
        const auto value = std::bit_cast<double>(c.value);
        Extended e{};
        FpuX87::DoubleToExtended(&value, e.data());
        EXPECT_EQ(WordOf(e), c.word) << std::hex << c.value;
        EXPECT_EQ(SignificandOf(e), c.significand) << std::hex << c.value;
    }
}

// Normal and subnormal doubles, both zeros, both infinities and the two NaN constants come back
// unchanged; any other NaN comes back a NaN.
TEST(FpuX87Conversions, DoublesSurviveTheTripThroughAnExtendedReal) {
    const uint64_t values[] = {Bits(1.0),
                               Bits(-2.5e-300),
                               Bits(std::numeric_limits<double>::max()),
                               Bits(std::numeric_limits<double>::min()),
                               Bits(kSmallestSubnormal),
                               Bits(-0x1.234p-1050),
                               Bits(0.0),
                               Bits(-0.0),
                               Bits(3.14159),
                               FpuX87::kPlusInfinity,
                               FpuX87::kMinusInfinity,
                               FpuX87::kQuietNan,
                               FpuX87::kSignalingNan};
    for (const uint64_t bits : values) {
        const auto value = std::bit_cast<double>(bits);
        Extended e{};
        FpuX87::DoubleToExtended(&value, e.data());
        EXPECT_EQ(Bits(FpuX87::DoubleFromExtended(e.data())), bits) << std::hex << bits;
    }
    const double otherNan = std::bit_cast<double>(0xFFF0000000001234ull);
    Extended e{};
    FpuX87::DoubleToExtended(&otherNan, e.data());
    EXPECT_TRUE(std::isnan(FpuX87::DoubleFromExtended(e.data())));
}

// The special values as the host's x87 unit stores them in an extended real (an FSAVE image
// holds the same ten bytes): each reads back as the same value and is written the same way.
TEST(FpuX87Conversions, SpecialValuesTakeTheEncodingsOfTheUnit) {
    static_assert(std::numeric_limits<long double>::digits == 64, "an x87 extended real");
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    for (const long double value : {inf, -inf, nan, -nan, 1.0L, -0.0L}) {
        Extended unit{};
        std::memcpy(unit.data(), &value, unit.size());
        const double read = FpuX87::DoubleFromExtended(unit.data());
        const auto expected = static_cast<double>(value);
        if (std::isnan(expected)) {
            EXPECT_EQ(Bits(read), FpuX87::kQuietNan) << value;
        } else {
            EXPECT_EQ(Bits(read), Bits(expected)) << value;
        }
        Extended written{};
        FpuX87::DoubleToExtended(&expected, written.data());
        EXPECT_EQ(written, unit) << value;
    }
}

TEST(FpuX87Conversions, PackedBcdToDouble) {
    struct Case {
        Bcd bcd;
        double expected;
    };
    const Case cases[] = {
        {{0x45, 0x23, 0x01}, 12345.0},
        {{0x45, 0x23, 0x01, 0, 0, 0, 0, 0, 0, 0x80}, -12345.0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, 1e18},
        {{0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x09}, 9999999999999999999.0},
        {{0x0F}, 15.0},                             // a nibble above 9 counts at face value
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0}, -0.0},  // bits 4-6 of byte 9 ignored
        // Nineteen digits are the nearest double to the whole integer, rounded once.
        {{0x89, 0x80, 0x96, 0x66, 0x75, 0x89, 0x28, 0x61, 0x37, 0x04}, 4376128897566968089.0},
    };
    for (const Case& c : cases) {
        const double out = FpuX87::DoubleFromPackedBcd(c.bcd.data());
        EXPECT_EQ(Bits(out), Bits(c.expected)) << c.expected;
    }
}

TEST(FpuX87Conversions, DoubleToPackedBcd) {
    struct Case {
        double value;
        Bcd expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {12345.9, {0x45, 0x23, 0x01}},
        {-7.0, {0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {-0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {0.75, {}},
        {1234567890123456.0, {0x56, 0x34, 0x12, 0x90, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00}},
        {1e18, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
        // Above 2^53 every digit of the integer still counts.
        {99999999999999984.0, {0x84, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x09, 0x00}},
        {999999999999999872.0, {0x72, 0x98, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x00}},
        {-9223372036854774784.0, {0x84, 0x47, 0x77, 0x54, 0x68, 0x03, 0x72, 0x33, 0x22, 0x89}},
        // Nothing of these has a decimal integer form in 64 bits: the BCD indefinite.
        {std::nan(""), FpuX87::kBcdIndefinite},
        {inf, FpuX87::kBcdIndefinite},
        {-inf, FpuX87::kBcdIndefinite},
        {1e19, FpuX87::kBcdIndefinite},
        {-1e300, FpuX87::kBcdIndefinite},
    };
    for (const Case& c : cases) {
        Bcd out;
        out.fill(0xAA);
        FpuX87::DoubleToPackedBcd(&c.value, out.data());
        EXPECT_EQ(out, c.expected) << c.value;
    }
}

TEST(FpuX87Conversions, RoundToIntegerFollowsTheRoundingControl) {
    struct Case {
        double value;
        std::array<int64_t, 4> byControl;  // rounding control 0, 1, 2, 3
    };
    const int64_t indefinite = FpuX87::kIntegerIndefinite;
    const std::array<int64_t, 4> allIndefinite = {indefinite, indefinite, indefinite, indefinite};
    const Case cases[] = {
        // To nearest, a half goes to the even neighbour.
        {2.5, {2, 2, 3, 2}},
        {3.5, {4, 3, 4, 3}},
        {-2.5, {-2, -3, -2, -2}},
        {-0.4, {0, -1, 0, 0}},
        {0.49999999999999994, {0, 0, 1, 0}},
        {4503599627370497.0,
         {4503599627370497, 4503599627370497, 4503599627370497, 4503599627370497}},
        {1e18,
         {1000000000000000000, 1000000000000000000, 1000000000000000000, 1000000000000000000}},
        {std::nan(""), allIndefinite},
        {std::numeric_limits<double>::infinity(), allIndefinite},
        {-std::numeric_limits<double>::infinity(), allIndefinite},
        {9223372036854775808.0, allIndefinite},
        {1e300, allIndefinite},
    };
    FpuX87 fpu;
    for (const Case& c : cases) {
        for (uint32_t rc = 0; rc < 4; ++rc) {
            fpu.controlWord = 0xFFFF037Fu | (rc << 10);
            EXPECT_EQ(fpu.RoundToInteger(c.value), c.byControl[rc]) << c.value << " rc " << rc;
        }
    }
    // -2^63 itself is an integer of the range, whatever the rounding.
    fpu.controlWord = 0x037F;
    EXPECT_EQ(fpu.RoundToInteger(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
}

class FpuX87Test : public ::testing::Test {
protected:
    FpuX87Test() {
        fpu = new FpuX87;
        machine.AddDevice(fpu, nullptr, nullptr);
        EXPECT_TRUE(machine.Run());
    }

    // An image: control 1372h, status with TOP 5, tags 3Fh, ST(i) = i + 0.5 (ST(7) -3.0).
    static FpuImage SampleImage() {
        FpuImage image;
        image.controlWord = 0x1372;
        image.reserved0 = 0xFFFF;
        image.statusWord = 0x2800 | 0x0041;
        image.tagWord = 0x003F;
        image.instructionOffset = 0x12345678;
        for (uint32_t i = 0; i < 8; ++i) {
            const double v = i == 7 ? -3.0 : i + 0.5;
            FpuX87::DoubleToExtended(&v, image.registers.data() + i * 10);
        }
        return image;
    }

    test::ChipMachine machine;
    FpuX87* fpu = nullptr;
};

TEST_F(FpuX87Test, InitLeavesTheUnitAsFninitDoes) {
    EXPECT_STREQ(fpu->GetName(), "FPU x87");
    fpu->controlWord = 0;
    fpu->statusWord = 0x3800;
    fpu->top = 7;
    fpu->tagWord = 0;
    fpu->flags[5] = 9;
    fpu->modified = true;
    fpu->stack[3] = 42.0;
    int32_t rate = 0;
    ASSERT_TRUE(fpu->Init(&rate));
    EXPECT_EQ(fpu->controlWord & 0xFFFF, 0x037Fu);
    EXPECT_EQ(fpu->statusWord & 0xFFFF, 0x0000u);
    EXPECT_EQ(fpu->tagWord & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(fpu->top, 0u);
    EXPECT_EQ(fpu->flags[5], 0);
    EXPECT_FALSE(fpu->modified);
    EXPECT_EQ(fpu->stack[3], 42.0);  // the registers keep their contents
}

TEST_F(FpuX87Test, ImageMovesKeepTheWordsAndPlaceTheRegistersByTop) {
    const FpuImage image = SampleImage();
    fpu->modified = true;
    fpu->LoadImage(image);
    EXPECT_FALSE(fpu->modified);
    EXPECT_EQ(fpu->top, 5u);
    EXPECT_EQ(fpu->controlWord, 0xFFFF1372u);
    EXPECT_EQ(fpu->stack[5], 0.5);   // ST(0)
    EXPECT_EQ(fpu->stack[4], -3.0);  // ST(7)

    FpuImage out;
    out.instructionOffset = 0xCAFE;
    fpu->StoreImage(out);
    EXPECT_EQ(out.controlWord, image.controlWord);
    EXPECT_EQ(out.reserved0, image.reserved0);
    EXPECT_EQ(out.statusWord, image.statusWord);
    EXPECT_EQ(out.tagWord, image.tagWord);
    EXPECT_EQ(out.instructionOffset, 0xCAFEu);  // the pointers are left alone
    EXPECT_EQ(out.registers, image.registers);

    // A top that differs from the status word's field: the stored image says where its
    // registers stand.
    fpu->top = 2;
    fpu->StoreImage(out);
    EXPECT_EQ((out.statusWord >> 11) & 7, 2);
    FpuX87 other;
    other.LoadImage(out);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(other.stack[(other.top + i) & 7], fpu->stack[(fpu->top + i) & 7]);
    }
}

TEST_F(FpuX87Test, SyncTopActsOnlyWhileModified) {
    FpuImage image;
    image.statusWord = 0x1800;  // TOP 3
    fpu->top = 6;
    fpu->statusWord = 0;
    fpu->SyncTop(image);
    EXPECT_EQ(fpu->top, 6u);
    EXPECT_EQ(fpu->statusWord, 0u);
    fpu->modified = true;
    fpu->SyncTop(image);
    EXPECT_EQ(fpu->statusWord, 0x3000u);  // TOP 6
    EXPECT_EQ(fpu->top, 3u);
}

TEST_F(FpuX87Test, StateRoundTripsWithItsRecordsAndRefusesABadOne) {
    fpu->LoadImage(SampleImage());
    fpu->stackX[79] = 0x5A;
    fpu->flags[0] = 0x11;
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*fpu);
    ASSERT_FALSE(saved.empty());

    // The records in their order, blobs with their lengths.
    struct Record {
        const char* name;
        uint32_t blobSize;  // 0: not a blob
    };
    const Record records[] = {{"VER", 0},    {"TOP", 0}, {"STACK", 64}, {"STACX", 80},
                              {"FLAGS", 32}, {"SW", 0},  {"CW", 0},     {"TW", 0}};
    size_t at = 0;
    for (const Record& r : records) {
        const size_t value = test::FieldValueAt(saved, r.name, at);
        ASSERT_GT(value, at) << r.name;
        if (r.blobSize != 0) {
            uint32_t length = 0;
            std::memcpy(&length, &saved[value], 4);
            EXPECT_EQ(length, r.blobSize) << r.name;
        }
        at = value;
    }

    test::ChipMachine other;
    auto* copy = new FpuX87;
    other.AddDevice(copy, nullptr, nullptr);
    ASSERT_TRUE(other.Run());
    ASSERT_TRUE(test::LoadObjectBytes(*copy, saved));
    EXPECT_EQ(test::SaveObjectBytes(*copy), saved);
    EXPECT_EQ(copy->top, 5u);
    EXPECT_EQ(copy->stack[5], 0.5);
    EXPECT_EQ(copy->stackX[79], 0x5A);

    // TOP 8, or a version other than 0: refused, and the unit keeps what it had.
    const size_t topAt = test::FieldValueAt(saved, "TOP");
    ASSERT_EQ(saved[topAt], 5);
    for (const auto& [field, value] : {std::pair{"TOP", 8}, std::pair{"VER", 1}}) {
        std::vector<uint8_t> bad = saved;
        bad[test::FieldValueAt(saved, field)] = static_cast<uint8_t>(value);
        test::ChipMachine third;
        auto* fresh = new FpuX87;
        third.AddDevice(fresh, nullptr, nullptr);
        ASSERT_TRUE(third.Run());
        fresh->stack[5] = 7.0;
        EXPECT_FALSE(test::LoadObjectBytes(*fresh, bad)) << field;
        EXPECT_EQ(fresh->top, 0u) << field;
        EXPECT_EQ(fresh->stack[5], 7.0) << field;
    }
}

}  // namespace
}  // namespace emu
