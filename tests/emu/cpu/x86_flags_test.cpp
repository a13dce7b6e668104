// SPDX-License-Identifier: GPL-2.0-or-later
// The flag helpers as tables: operands and old flags in, result and new flags out, with no
// processor involved.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "emu/cpu/x86_flags.h"

namespace emu::x86 {
namespace {

constexpr uint32_t CF = Flag::kCF;
constexpr uint32_t PF = Flag::kPF;
constexpr uint32_t AF = Flag::kAF;
constexpr uint32_t ZF = Flag::kZF;
constexpr uint32_t SF = Flag::kSF;
constexpr uint32_t OF = Flag::kOF;
constexpr uint32_t kStatus = CF | PF | AF | ZF | SF | OF;
// Bits outside the status flags that every helper keeps (TF, IF, DF, the reserved 1, the upper
// word).
constexpr uint32_t kOther = 0x00030702u;

TEST(FlagTablesTest, ParityAndOverflow) {
    EXPECT_EQ(ParityTable[0x00], PF);
    EXPECT_EQ(ParityTable[0x01], 0);
    EXPECT_EQ(ParityTable[0x03], PF);
    EXPECT_EQ(ParityTable[0xFE], 0);
    EXPECT_EQ(ParityTable[0xFF], PF);
    EXPECT_EQ(OverflowTable[0], 0);
    EXPECT_EQ(OverflowTable[1], OF);
    EXPECT_EQ(OverflowTable[2], OF);
    EXPECT_EQ(OverflowTable[3], 0);
}

// A byte helper's row: operands and status flags in, result and status flags out (for the shifts
// and rotates, b is the count).
struct ByteCase {
    const char* name;
    Result<uint8_t> (*op)(uint8_t, uint8_t, uint32_t);
    uint8_t a;
    uint8_t b;
    uint32_t flagsIn;  // status flags before
    uint8_t result;
    uint32_t flagsOut;  // status flags after
};

// Every row's result and status flags; the bits outside the status flags come back unchanged.
void ExpectRows(std::span<const ByteCase> cases) {
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<uint8_t> r = c.op(c.a, c.b, kOther | c.flagsIn);
        EXPECT_EQ(r.value, c.result);
        EXPECT_EQ(r.flags & kStatus, c.flagsOut) << std::hex << r.flags;
        EXPECT_EQ(r.flags & ~kStatus, kOther);
    }
}

const ByteCase kByteCases[] = {
    {"ADD 7F+1", Compute<Alu::kAdd, uint8_t>, 0x7F, 0x01, 0, 0x80, OF | SF | AF},
    {"ADD FF+1", Compute<Alu::kAdd, uint8_t>, 0xFF, 0x01, 0, 0x00, CF | ZF | AF | PF},
    {"ADD keeps nothing", Compute<Alu::kAdd, uint8_t>, 0x01, 0x01, kStatus, 0x02, 0},
    {"ADC with carry", Compute<Alu::kAdc, uint8_t>, 0xFF, 0x00, CF, 0x00, CF | ZF | AF | PF},
    {"ADC 7F+0+1", Compute<Alu::kAdc, uint8_t>, 0x7F, 0x00, CF, 0x80, OF | SF | AF},
    {"SUB 80-1", Compute<Alu::kSub, uint8_t>, 0x80, 0x01, 0, 0x7F, OF | AF},
    {"SUB 0-1", Compute<Alu::kSub, uint8_t>, 0x00, 0x01, 0, 0xFF, CF | SF | AF | PF},
    {"SUB equal", Compute<Alu::kSub, uint8_t>, 0x42, 0x42, CF, 0x00, ZF | PF},
    {"SBB 0-0-1", Compute<Alu::kSbb, uint8_t>, 0x00, 0x00, CF, 0xFF, CF | SF | AF | PF},
    {"SBB 80-0-1", Compute<Alu::kSbb, uint8_t>, 0x80, 0x00, CF, 0x7F, OF | AF},
    {"OR keeps AF", Compute<Alu::kOr, uint8_t>, 0x80, 0x01, AF | CF | OF, 0x81, AF | SF | PF},
    {"AND clears CF OF", Compute<Alu::kAnd, uint8_t>, 0xF0, 0x0F, CF | OF, 0x00, ZF | PF},
    {"XOR keeps AF", Compute<Alu::kXor, uint8_t>, 0xFF, 0x0F, AF, 0xF0, AF | SF | PF},
};

TEST(AluFlagsTest, ByteTable) {
    ExpectRows(kByteCases);
}

TEST(AluFlagsTest, WordAndDoublewordCarriesAndOverflows) {
    EXPECT_EQ(Add<uint16_t>(0xFFFF, 0x0001, 0).flags & kStatus, CF | ZF | AF | PF);
    EXPECT_EQ(Add<uint16_t>(0x7FFF, 0x0001, 0).flags & kStatus, OF | SF | AF | PF);
    EXPECT_EQ(Add<uint32_t>(0xFFFFFFFF, 1, 0).flags & kStatus, CF | ZF | AF | PF);
    EXPECT_EQ(Add<uint32_t>(0x7FFFFFFF, 1, 0).flags & kStatus, OF | SF | AF | PF);
    const Result<uint32_t> adc = Adc<uint32_t>(0xFFFFFFFF, 0xFFFFFFFF, CF);
    EXPECT_EQ(adc.value, 0xFFFFFFFFu);
    EXPECT_EQ(adc.flags & kStatus, CF | SF | AF | PF);
    EXPECT_EQ(Sub<uint16_t>(0x8000, 1, 0).flags & kStatus, OF | AF | PF);
    EXPECT_EQ(Sub<uint32_t>(0, 1, 0).flags & kStatus, CF | SF | AF | PF);
    // PF comes from the low byte only.
    EXPECT_EQ(Or<uint16_t>(0x0100, 0, 0).flags & kStatus, PF);
    EXPECT_EQ(Or<uint16_t>(0x0001, 0, 0).flags & kStatus, 0u);
}

TEST(IncDecFlagsTest, CarryIsKept) {
    EXPECT_EQ(Inc<uint8_t>(0xFF, CF).flags & kStatus, CF | ZF | AF | PF);
    EXPECT_EQ(Inc<uint8_t>(0xFF, 0).flags & kStatus, ZF | AF | PF);
    EXPECT_EQ(Inc<uint16_t>(0x7FFF, 0).flags & kStatus, OF | SF | AF | PF);
    EXPECT_EQ(Dec<uint16_t>(0x0000, 0).flags & kStatus, SF | AF | PF);
    EXPECT_EQ(Dec<uint16_t>(0x8000, CF).flags & kStatus, CF | OF | AF | PF);
    EXPECT_EQ(Dec<uint32_t>(1, CF | kOther).flags, CF | ZF | PF | kOther);
}

const ByteCase kShiftCases[] = {
    // Rotates change only CF and OF.
    {"ROL by 8 changes nothing", Rol<uint8_t>, 0x81, 8, OF | SF, 0x81, OF | SF},
    {"ROL by 9 is by 1", Rol<uint8_t>, 0x81, 9, ZF, 0x03, ZF | CF | OF},
    {"ROL 40 by 1", Rol<uint8_t>, 0x40, 1, CF, 0x80, OF},
    {"ROR 01 by 1", Ror<uint8_t>, 0x01, 1, 0, 0x80, CF | OF},
    {"ROR C0 by 1", Ror<uint8_t>, 0x03, 1, 0, 0x81, CF | OF},
    {"RCL by 9 changes nothing", Rcl<uint8_t>, 0x55, 9, CF | AF, 0x55, CF | AF},
    {"RCL by 32 is by 5", Rcl<uint8_t>, 0x01, 32, CF, 0x30, 0},
    {"RCL 80 by 1", Rcl<uint8_t>, 0x80, 1, 0, 0x00, CF | OF},
    {"RCR 01 by 1 with CF", Rcr<uint8_t>, 0x01, 1, CF, 0x80, CF | OF},
    {"RCR by 2: OF from old CF and msb", Rcr<uint8_t>, 0x80, 2, CF, 0x60, 0},
    // Shifts set CF, OF, SF, ZF, PF and keep AF.
    {"SHL by 8", Shl<uint8_t>, 0x01, 8, 0, 0x00, CF | OF | ZF | PF},
    {"SHL by 9 to 31", Shl<uint8_t>, 0xFF, 20, AF | CF | OF | SF, 0x00, AF | ZF | PF},
    {"SHL by 32 changes nothing", Shl<uint8_t>, 0xFF, 32, SF, 0xFF, SF},
    {"SHR 81 by 1", Shr<uint8_t>, 0x81, 1, 0, 0x40, CF | OF},
    {"SHR by 2: OF is the old msb", Shr<uint8_t>, 0x80, 2, 0, 0x20, OF},
    {"SAR 80 by 31", Sar<uint8_t>, 0x80, 31, 0, 0xFF, CF | SF | PF},
    {"SAR 7F by 1", Sar<uint8_t>, 0x7F, 1, OF, 0x3F, CF | PF},
    // The 8086 class: whole counts, the flags of the last one-bit step.
    {"8086 ROL by 8 sets CF", Rol8086<uint8_t>, 0x81, 8, OF | SF, 0x81, CF | SF},
    {"8086 ROR by 16 sets CF and OF", Ror8086<uint8_t>, 0x80, 16, 0, 0x80, CF | OF},
    {"8086 RCL by 9 keeps CF, sets OF", Rcl8086<uint8_t>, 0x55, 9, CF | AF, 0x55, CF | AF | OF},
    {"8086 RCL by 32 is by 5", Rcl8086<uint8_t>, 0x01, 32, CF, 0x30, 0},
    {"8086 RCR by 2: OF from the result", Rcr8086<uint8_t>, 0x80, 2, CF, 0x60, OF},
    {"8086 SHL by 33", Shl8086<uint8_t>, 0xFF, 33, AF | CF | OF | SF, 0x00, ZF | PF},
    {"8086 SHL 08 by 1: AF from bit 3", Shl8086<uint8_t>, 0x08, 1, 0, 0x10, AF},
    {"8086 SHR by 2 clears OF and AF", Shr8086<uint8_t>, 0x80, 2, AF, 0x20, 0},
    {"8086 SAR by 255", Sar8086<uint8_t>, 0x80, 255, 0, 0xFF, CF | SF | PF},
    {"8086 SETMO", SetMinusOne8086<uint8_t>, 0x12, 1, ZF | CF | OF | AF, 0xFF, SF | PF},
    {"8086 SETMOC by 0 changes nothing", SetMinusOne8086<uint8_t>, 0x12, 0, ZF, 0x12, ZF},
    {"286 RCL by 41 is by 9", Rcl286<uint8_t>, 0x55, 41, CF, 0x55, CF},
};

TEST(ShiftFlagsTest, ByteTable) {
    ExpectRows(kShiftCases);
}

TEST(ShiftFlagsTest, WordAndDoublewordCounts) {
    // ROL AX by 16 and ROL EAX by 32 change nothing; RCR AX by 17 changes nothing.
    EXPECT_EQ(Rol<uint16_t>(0x8001, 16, OF).flags, OF);
    EXPECT_EQ(Rol<uint32_t>(0x80000001, 32, 0).value, 0x80000001u);
    EXPECT_EQ(Rcr<uint16_t>(0x1234, 17, CF).value, 0x1234);
    // A doubleword RCL by 31 and RCR by 1 cross the carry.
    EXPECT_EQ(Rcl<uint32_t>(0x00000001, 31, CF).value, 0xC0000000u);
    EXPECT_EQ(Rcr<uint32_t>(0x00000001, 1, CF).value, 0x80000000u);
    EXPECT_EQ(Shl<uint16_t>(0x0001, 16, 0).flags & kStatus, CF | OF | ZF | PF);
    EXPECT_EQ(Shr<uint32_t>(0x80000000, 31, 0).value, 1u);
    EXPECT_EQ(Sar<uint32_t>(0x80000000, 31, 0).value, 0xFFFFFFFFu);
    // The 8086 class: ROL AX by 16 sets CF from bit 0; SHL AX by 16 leaves CF the old bit 0.
    EXPECT_EQ(Rol8086<uint16_t>(0x8001, 16, OF).flags, CF);
    EXPECT_EQ(Shl8086<uint16_t>(0x0001, 16, 0).flags & kStatus, CF | OF | ZF | PF);
    EXPECT_EQ(Shl8086<uint16_t>(0x0001, 17, 0).flags & kStatus, ZF | PF);
    // From the 286 class RCL AX by 3Fh rotates by 31 mod 17 = 14.
    EXPECT_EQ(Rcl286<uint16_t>(0x8001, 0x3F, 0).value, Rcl<uint16_t>(0x8001, 14, 0).value);
}

TEST(DecimalAdjustTest, Table) {
    // DAA 0Ah -> 10h with AF; 9Ah -> 00h with CF and ZF.
    Result<uint8_t> r = Daa(0x0A, 0, false);
    EXPECT_EQ(r.value, 0x10);
    EXPECT_EQ(r.flags & (AF | CF), AF);
    r = Daa(0x9A, 0, false);
    EXPECT_EQ(r.value, 0x00);
    EXPECT_EQ(r.flags & (CF | ZF), CF | ZF);
    // The 8086 class compares with 9Fh when AF was set: 9Ah with AF gives A0h, no carry.
    r = Daa(0x9A, AF, true);
    EXPECT_EQ(r.value, 0xA0);
    EXPECT_EQ(r.flags & CF, 0u);
    r = Daa(0x9A, AF, false);
    EXPECT_EQ(r.value, 0x00);
    // DAS: the later classes take the borrow of the low step into CF, the 8086 class does not.
    EXPECT_EQ(Das(0x00, AF, false).flags & CF, CF);
    EXPECT_EQ(Das(0x00, AF, true).flags & CF, 0u);
    EXPECT_EQ(Das(0x00, AF, true).value, 0xFA);
    EXPECT_EQ(Das(0x9E, AF, true).value, 0x98);
    EXPECT_EQ(Das(0x9E, AF, false).value, 0x38);
    // OF is kept.
    EXPECT_EQ(Daa(0x00, OF, true).flags & OF, OF);
    // AAA with AX = 00FFh: the carry of AL + 6 reaches AH.
    const Result<uint16_t> aaa = Aaa(0x00FF, 0);
    EXPECT_EQ(aaa.value, 0x0205);
    EXPECT_EQ(aaa.flags & (AF | CF), AF | CF);
    EXPECT_EQ(Aaa(0x0105, ZF | SF).flags, ZF | SF);
    const Result<uint16_t> aas = Aas(0x0200, AF);
    EXPECT_EQ(aas.value, 0x000A);
    EXPECT_EQ(aas.flags & (AF | CF), AF | CF);
    // The 8086 class adjusts AL and AH apart; OF, SF, ZF and PF come from AL + 6 or AL - 6.
    const Result<uint16_t> aaa8086 = Aaa8086(0x00FF, 0);
    EXPECT_EQ(aaa8086.value, 0x0105);
    EXPECT_EQ(aaa8086.flags, PF | AF | CF);
    const Result<uint16_t> aas8086 = Aas8086(0x0200, AF);
    EXPECT_EQ(aas8086.value, 0x010A);
    EXPECT_EQ(aas8086.flags, SF | PF | AF | CF);
    EXPECT_EQ(Aaa8086(0x0105, OF | CF).flags, PF);
}

// ---- The host path against the portable reference ----

// Constant evaluation takes the portable path.
static_assert(Add<uint8_t>(0xFF, 0x01, 0).flags == (CF | ZF | AF | PF));
static_assert(Sbb<uint16_t>(0x0000, 0x0000, CF).value == 0xFFFF);
static_assert(Dec<uint32_t>(0, CF).flags == (CF | SF | AF | PF));

template <AluOp op, typename T>
struct AluPaths {
    static Result<T> Fast(T a, T b, uint32_t flags) { return Evaluate<op, T>(a, b, flags); }
    static Result<T> Reference(T a, T b, uint32_t flags) {
        return portable::Evaluate<op, T>(a, b, flags);
    }
};

template <typename T>
struct PathPair {
    const char* name;
    Result<T> (*fast)(T, T, uint32_t);
    Result<T> (*reference)(T, T, uint32_t);
};

template <typename T>
std::vector<PathPair<T>> AllOperations() {
    return {
        {"ADD", AluPaths<AluOp::kAdd, T>::Fast, AluPaths<AluOp::kAdd, T>::Reference},
        {"ADC", AluPaths<AluOp::kAdc, T>::Fast, AluPaths<AluOp::kAdc, T>::Reference},
        {"SUB", AluPaths<AluOp::kSub, T>::Fast, AluPaths<AluOp::kSub, T>::Reference},
        {"SBB", AluPaths<AluOp::kSbb, T>::Fast, AluPaths<AluOp::kSbb, T>::Reference},
        {"AND", AluPaths<AluOp::kAnd, T>::Fast, AluPaths<AluOp::kAnd, T>::Reference},
        {"OR", AluPaths<AluOp::kOr, T>::Fast, AluPaths<AluOp::kOr, T>::Reference},
        {"XOR", AluPaths<AluOp::kXor, T>::Fast, AluPaths<AluOp::kXor, T>::Reference},
        {"INC", AluPaths<AluOp::kInc, T>::Fast, AluPaths<AluOp::kInc, T>::Reference},
        {"DEC", AluPaths<AluOp::kDec, T>::Fast, AluPaths<AluOp::kDec, T>::Reference},
    };
}

// EFLAGS going in: every status flag clear or set, with CF (the carry in, and what INC and DEC
// keep) crossed with the rest, beside TF, IF, DF, the reserved 1 and upper-word bits.
constexpr uint32_t kFlagsIn[] = {kOther, kOther | CF, kOther | (kStatus & ~CF), kOther | kStatus};

// Compares one case; reports it and returns false on the first difference.
template <typename T>
bool SamePaths(const PathPair<T>& op, T a, T b, uint32_t flags) {
    const Result<T> fast = op.fast(a, b, flags);
    const Result<T> reference = op.reference(a, b, flags);
    if (fast.value == reference.value && fast.flags == reference.flags) {
        return true;
    }
    ADD_FAILURE() << op.name << " " << kBits<T> << "-bit " << std::hex << uint32_t{a} << ", "
                  << uint32_t{b} << " flags " << flags << ": value " << uint32_t{fast.value}
                  << " flags " << fast.flags << ", reference value " << uint32_t{reference.value}
                  << " flags " << reference.flags;
    return false;
}

TEST(AluHostPathTest, EveryByteOperandAndCarryMatchesTheReference) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "no host path on this architecture";
#endif
    for (const PathPair<uint8_t>& op : AllOperations<uint8_t>()) {
        for (const uint32_t flags : kFlagsIn) {
            for (uint32_t a = 0; a < 256; ++a) {
                for (uint32_t b = 0; b < 256; ++b) {
                    if (!SamePaths<uint8_t>(op, static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                            flags)) {
                        return;
                    }
                }
            }
        }
    }
}

// Operands for the wider widths: half uniformly random, half near the values where carries,
// overflows, zero and sign change (0, 1, the sign boundary, all ones, and single bits), each
// with a small random offset.
class OperandSource {
public:
    template <typename T>
    T Next() {
        const uint64_t r = Random();
        if ((r & 1) != 0) {
            return static_cast<T>(r >> 8);
        }
        constexpr uint64_t kTop = uint64_t{1} << (kBits<T> - 1);
        const uint64_t bases[] = {0, kTop, kTop - 1, ~uint64_t{0},
                                  uint64_t{1} << ((r >> 1) % kBits<T>)};
        const uint64_t base = bases[(r >> 8) % 5];
        const int64_t offset = static_cast<int64_t>((r >> 16) % 5) - 2;
        return static_cast<T>(base + static_cast<uint64_t>(offset));
    }

    uint32_t Flags() { return kFlagsIn[Random() % 4]; }

private:
    // SplitMix64: a fixed sequence, so that a failure repeats.
    uint64_t Random() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    uint64_t state_ = 0x5EED;
};

template <typename T>
void CompareRandomCases(int cases) {
    OperandSource source;
    for (const PathPair<T>& op : AllOperations<T>()) {
        for (int i = 0; i < cases; ++i) {
            const T a = source.Next<T>();
            const T b = source.Next<T>();
            if (!SamePaths<T>(op, a, b, source.Flags())) {
                return;
            }
        }
    }
}

TEST(AluHostPathTest, WordAndDoublewordCasesMatchTheReference) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "no host path on this architecture";
#endif
    CompareRandomCases<uint16_t>(200000);
    CompareRandomCases<uint32_t>(200000);
}

}  // namespace
}  // namespace emu::x86
