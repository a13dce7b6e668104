// SPDX-License-Identifier: GPL-2.0-or-later
// The x87 executor on the processor bench: results against the host's long double and known
// constants, round trips through guest memory, the masked responses, the FSAVE image, the model
// gates and costs, the flag-using forms, faults before a store changes the FPU, and images that
// unmask every exception (from the guest and from a saved state) run without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "emu/cpu/x87/x87_host.h"
#include "processor_bench.h"

namespace emu {
namespace {

constexpr uint16_t kHandler = 0x0060;
constexpr uint32_t kData = 0x30000;  // DS:0000

// Status-word bits.
constexpr uint16_t kIE = 0x0001;
constexpr uint16_t kZE = 0x0004;
constexpr uint16_t kES = 0x0080;
constexpr uint16_t kC3 = 0x4000;
constexpr uint16_t kTopMask = 0x3800;
// A control word of 0000h as the unit keeps it: every mask set, and bit 6, which always reads 1.
constexpr uint16_t kMasksAndReservedBit = 0x007F;

// The ten bytes of an extended real.
std::vector<uint8_t> Bytes(long double value) {
    std::vector<uint8_t> out(10);
    std::memcpy(out.data(), &value, 10);
    return out;
}

class X87Test : public test::ProcessorBench {
protected:
    void SetUp() override {
        ProcessorBench::SetUp();
        SetVector(static_cast<uint8_t>(Vector::kNM), kHandler, 0x0007);
        SetVector(static_cast<uint8_t>(Vector::kGP), kHandler, 0x000D);
    }

    // Runs the code until it ends (or loops on itself); the cycles of the last instruction.
    int32_t Run(const std::vector<uint8_t>& code) {
        LoadCode(code);
        int32_t cycles = 0;
        for (int i = 0;
             i < 200 && cpu.CS.selector == kCodeSegment && cpu.EIP < kCodeOffset + code.size();
             ++i) {
            const uint32_t before = cpu.EIP;
            cycles = Step();
            if (cpu.EIP == before) {
                break;
            }
        }
        return cycles;
    }
    // The processor of modelCode powered on again, with the bench's segments and flags.
    void PowerOn(uint32_t modelCode) {
        cpu.modelCode = modelCode;
        cpu.PowerOnRegisters();
        SetKnownState();
    }
    bool RaisedNm() const { return cpu.CS.selector == kHandler && cpu.EIP == 0x0007; }

    void PokeBytes(uint32_t address, const std::vector<uint8_t>& bytes) {
        std::memcpy(map.RamBase() + address, bytes.data(), bytes.size());
    }
    std::vector<uint8_t> PeekBytes(uint32_t address, size_t size) const {
        return std::vector<uint8_t>(map.RamBase() + address, map.RamBase() + address + size);
    }
    void PokeQword(uint32_t address, double v) { test::PokeRam(map, address, v); }
    double PeekDouble(uint32_t address) const { return test::PeekRam<double>(map, address); }
    uint64_t PeekQword(uint32_t address) const { return test::PeekRam<uint64_t>(map, address); }
    uint16_t Top() const { return (cpu.fpu.statusWord & kTopMask) >> 11; }
};

// The 8087 of the 8086 class powers on with its interrupt-enable mask set (03FFh); the later
// units as the host's FNINIT leaves it.
TEST_F(X87Test, PowerOnImageIsTheHostsInitialisedState) {
    EXPECT_EQ(cpu.fpu.controlWord, 0x03FF);
    EXPECT_EQ(cpu.fpu.statusWord, 0);
    EXPECT_EQ(cpu.fpu.tagWord, 0xFFFF);
    EXPECT_EQ(cpu.fpu.instructionOffset, 0u);
    EXPECT_EQ(cpu.fpu.operandOffset, 0u);
    PowerOn(0x2000);
    EXPECT_EQ(cpu.fpu.controlWord, 0x037F);
}

// The 8087's control word keeps its interrupt-enable mask (bit 7) through every instruction:
// FNINIT, FNSAVE and FDISI set it, FENI clears it, FLDCW loads it, FNSTCW and FNSTENV show it.
// The 287 and later units reserve the bit and read it as 0, and FENI and FDISI do nothing there.
TEST_F(X87Test, InterruptEnableMaskOfThe8087) {
    struct Case {
        uint32_t model;
        std::vector<uint8_t> code;
        uint16_t controlWord;  // as FNSTCW [30h] and FNSTENV [100h] store it at the end
    };
    const std::vector<uint8_t> store = {0xD9, 0x3E, 0x30, 0x00, 0xD9, 0x36, 0x00, 0x01};
    const Case cases[] = {
        {0x0000, {0xDB, 0xE3}, 0x03FF},                          // FNINIT
        {0x0000, {0xD9, 0x2E, 0x20, 0x00, 0xD9, 0xE8}, 0x0C7F},  // FLDCW 0C7Fh; FLD1
        {0x0000, {0xD9, 0x2E, 0x22, 0x00, 0xD9, 0xE8}, 0x03FF},  // FLDCW 0380h; FLD1
        {0x0000, {0xDD, 0x36, 0x00, 0x02}, 0x03FF},              // FNSAVE
        {0x0000, {0xDB, 0xE1}, 0x0CFF},                          // FDISI
        {0x0000, {0xDB, 0xE3, 0xDB, 0xE0}, 0x037F},              // FNINIT; FENI
        {0x0000, {0xDB, 0xE0, 0xDB, 0xE1}, 0x0CFF},              // FENI; FDISI
        {0x2000, {0xDB, 0xE3}, 0x037F},
        {0x2000, {0xD9, 0x2E, 0x22, 0x00, 0xD9, 0xE8}, 0x037F},
        {0x2000, {0xDB, 0xE1}, 0x0C7F},              // FDISI
        {0x2000, {0xDB, 0xE3, 0xDB, 0xE0}, 0x037F},  // FNINIT; FENI
    };
    for (const Case& c : cases) {
        PowerOn(c.model);
        PokeWord(kData + 0x20, 0x0C7F);
        PokeWord(kData + 0x22, 0x0380);
        cpu.fpu.controlWord = 0x0C7F;
        std::vector<uint8_t> code = c.code;
        code.insert(code.end(), store.begin(), store.end());
        Run(code);
        EXPECT_EQ(PeekWord(kData + 0x30), c.controlWord)
            << std::hex << c.model << " " << int{c.code[1]};
        EXPECT_EQ(PeekWord(kData + 0x100), c.controlWord) << std::hex << c.model;
    }
}

TEST_F(X87Test, ResultsMatchTheHostsLongDoubleAndKnownConstants) {
    const std::vector<uint8_t> program = GuestProgram("x87_constants");
    ASSERT_FALSE(program.empty()) << "guest program x87_constants not built";
    PokeQword(kData + 0x60, 2.0);
    PokeQword(kData + 0x68, 3.0);
    const int32_t square = 1000003;
    std::memcpy(map.RamBase() + kData + 0x80, &square, 4);
    Run(program);
    ASSERT_EQ(cpu.EIP, kCodeOffset + program.size() - 2) << "stopped early";

    constexpr long double kPi = 3.14159265358979323846264338327950288L;
    const double sum = static_cast<double>(1.0L + kPi);
    EXPECT_EQ(PeekQword(kData), std::bit_cast<uint64_t>(sum));
    EXPECT_EQ(PeekQword(kData), 0x401090FDAA22168Cull);  // 4.14159265358979...
    EXPECT_EQ(PeekBytes(kData + 0x10, 10), Bytes(kPi));
    EXPECT_EQ(PeekBytes(kData + 0x20, 10), Bytes(3.32192809488736234787031942948939018L));
    EXPECT_EQ(PeekBytes(kData + 0x30, 10), Bytes(1.44269504088896340735992468100189214L));
    EXPECT_EQ(PeekBytes(kData + 0x40, 10), Bytes(0.301029995663981195213738894724493027L));
    EXPECT_EQ(PeekBytes(kData + 0x50, 10), Bytes(0.693147180559945309417232121458176568L));
    // Extended precision throughout: not the double quotient.
    EXPECT_EQ(PeekBytes(kData + 0x70, 10), Bytes(2.0L / 3.0L));
    EXPECT_EQ(PeekBytes(kData + 0x90, 10), Bytes(std::sqrt(static_cast<long double>(square))));
    // Every value was popped: the stack is empty again.
    EXPECT_EQ(Top(), 0);
    EXPECT_EQ(cpu.fpu.tagWord, 0xFFFF);
}

struct RoundTrip {
    const char* name;
    std::vector<uint8_t> code;  // load [0010h], store [0020h]
    std::vector<uint8_t> value;
};

TEST_F(X87Test, LoadsAndStoresRoundTripThroughGuestMemory) {
    const std::vector<RoundTrip> cases = {
        {"FILD/FISTP m16", {0xDF, 0x06, 0x10, 0x00, 0xDF, 0x1E, 0x20, 0x00}, {0x00, 0x80}},
        {"FILD/FISTP m32",
         {0xDB, 0x06, 0x10, 0x00, 0xDB, 0x1E, 0x20, 0x00},
         {0xFF, 0xFF, 0xFF, 0x7F}},
        {"FILD/FISTP m64",
         {0xDF, 0x2E, 0x10, 0x00, 0xDF, 0x3E, 0x20, 0x00},
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
        {"FBLD/FBSTP",
         {0xDF, 0x26, 0x10, 0x00, 0xDF, 0x36, 0x20, 0x00},
         {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x80}},
        {"FLD/FSTP m80 with a NaN payload",
         {0xDB, 0x2E, 0x10, 0x00, 0xDB, 0x3E, 0x20, 0x00},
         {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0xC0, 0xFF, 0x7F}},
        {"FLD/FSTP m80 of a denormal",
         {0xDB, 0x2E, 0x10, 0x00, 0xDB, 0x3E, 0x20, 0x00},
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"FLD/FSTP m64",
         {0xDD, 0x06, 0x10, 0x00, 0xDD, 0x1E, 0x20, 0x00},
         {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0xC0}},
        {"FLD/FSTP m32",
         {0xD9, 0x06, 0x10, 0x00, 0xD9, 0x1E, 0x20, 0x00},
         {0xDB, 0x0F, 0x49, 0x40}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        PowerOn(0);
        PokeBytes(kData + 0x10, c.value);
        PokeBytes(kData + 0x20, std::vector<uint8_t>(c.value.size(), 0xEE));
        Run(c.code);
        EXPECT_EQ(PeekBytes(kData + 0x20, c.value.size()), c.value);
        EXPECT_EQ(cpu.fpu.tagWord, 0xFFFF);
    }
}

TEST_F(X87Test, IntegerStoresRoundToTheControlWordsRoundingMode) {
    // FLD m64 2.5; FISTP m16 [20h] under round-to-nearest, then under truncation.
    PokeQword(kData + 0x10, 2.5);
    PokeWord(kData + 0x30, 0x0F7F);  // round toward zero
    Run({0xDD, 0x06, 0x10, 0x00, 0xDF, 0x1E, 0x20, 0x00, 0xD9, 0x2E,
         0x30, 0x00, 0xDD, 0x06, 0x10, 0x00, 0xDF, 0x1E, 0x22, 0x00});
    EXPECT_EQ(PeekWord(kData + 0x20), static_cast<uint16_t>(std::nearbyint(2.5)));
    EXPECT_EQ(PeekWord(kData + 0x20), 2);
    EXPECT_EQ(PeekWord(kData + 0x22), 2);
    EXPECT_EQ(cpu.fpu.controlWord, 0x0F7F);
}

TEST_F(X87Test, ControlWordWithMasksClearReadsBackWithMasksSetAndNothingTraps) {
    // FLDCW [30h] (0000h: every exception unmasked); FLD1; FLDZ; FDIVP; FNSTCW [32h];
    // FNSTSW [34h]; FSTP m64 [40h].
    PokeWord(kData + 0x30, 0x0000);
    Run({0xD9, 0x2E, 0x30, 0x00, 0xD9, 0xE8, 0xD9, 0xEE, 0xDE, 0xF9, 0xD9,
         0x3E, 0x32, 0x00, 0xDD, 0x3E, 0x34, 0x00, 0xDD, 0x1E, 0x40, 0x00});
    EXPECT_EQ(PeekWord(kData + 0x32), kMasksAndReservedBit);
    EXPECT_EQ(PeekWord(kData + 0x34) & kZE, kZE);
    EXPECT_TRUE(std::isinf(PeekDouble(kData + 0x40)));
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
}

TEST_F(X87Test, DivisionByZeroGivesInfinityWithZeAndContinues) {
    // FLD1; FCHS; FLDZ; FDIVP ST(1),ST; FSTP m64 [40h]; INC AX
    Run({0xD9, 0xE8, 0xD9, 0xE0, 0xD9, 0xEE, 0xDE, 0xF9, 0xDD, 0x1E, 0x40, 0x00, 0x40});
    EXPECT_EQ(PeekDouble(kData + 0x40), -HUGE_VAL);
    EXPECT_EQ(cpu.fpu.statusWord & (kZE | kIE), kZE);
    EXPECT_EQ(cpu.AX(), 1);  // the instruction after the stores ran
}

TEST_F(X87Test, SquareRootOfMinusOneGivesTheDefaultNanWithIe) {
    // FLD1; FCHS; FSQRT; FSTP m64 [40h]
    Run({0xD9, 0xE8, 0xD9, 0xE0, 0xD9, 0xFA, 0xDD, 0x1E, 0x40, 0x00});
    EXPECT_EQ(PeekQword(kData + 0x40), 0xFFF8000000000000ull);
    EXPECT_EQ(cpu.fpu.statusWord & kIE, kIE);
}

TEST_F(X87Test, SaveStoresTheImageAndReinitialises) {
    // FLD1; FLDPI; FNSAVE [100h] (16-bit format: seven words, then ST(0) at 0Eh).
    PokeWord(kData + 0x30, 0x0C7F);
    Run({0xD9, 0x2E, 0x30, 0x00, 0xD9, 0xE8, 0xD9, 0xEB, 0xDD, 0x36, 0x00, 0x01});
    const uint32_t image = kData + 0x100;
    EXPECT_EQ(PeekWord(image + 0), 0x0C7F);
    EXPECT_EQ(PeekWord(image + 2) & kTopMask, 6 << 11);
    EXPECT_EQ(PeekWord(image + 4), 0x0FFF);  // registers 6 and 7 valid, the rest empty
    for (uint32_t pointer = 6; pointer < 14; pointer += 2) {
        EXPECT_EQ(PeekWord(image + pointer), 0) << pointer;
    }
    // FLDPI under round toward zero: pi truncated.
    std::vector<uint8_t> pi = Bytes(3.14159265358979323846264338327950288L);
    pi[0] = 0x34;
    EXPECT_EQ(PeekBytes(image + 14, 10), pi);
    EXPECT_EQ(PeekBytes(image + 24, 10), Bytes(1.0L));
    // The unit is initialised (an 8087: its interrupt-enable mask set).
    EXPECT_EQ(cpu.fpu.controlWord, 0x03FF);
    EXPECT_EQ(cpu.fpu.statusWord, 0);
    EXPECT_EQ(cpu.fpu.tagWord, 0xFFFF);
}

TEST_F(X87Test, RestoreTakesTheEnvironmentAndTheRegistersInStackOrder) {
    // A 16-bit image: control word with masks clear, TOP 7, ST(0) = 2.5 at offset 14.
    const uint32_t image = kData + 0x100;
    PokeWord(image + 0, 0x0000);
    PokeWord(image + 2, 7 << 11);
    PokeWord(image + 4, 0x3FFF);
    PokeBytes(image + 14, Bytes(2.5L));
    // FRSTOR [100h]; FNSTCW [30h]; FSTP m64 [40h]
    Run({0xDD, 0x26, 0x00, 0x01, 0xD9, 0x3E, 0x30, 0x00, 0xDD, 0x1E, 0x40, 0x00});
    EXPECT_EQ(PeekWord(kData + 0x30), kMasksAndReservedBit);
    EXPECT_EQ(PeekDouble(kData + 0x40), 2.5);
    EXPECT_EQ(Top(), 0);
}

// FLDENV loads only the environment: the physical registers keep their contents, so with a TOP
// other than the current one ST(i) is the physical register TOP + i of the new TOP (and the tag
// word, which is by physical register, matches it again).
TEST_F(X87Test, LoadEnvironmentKeepsThePhysicalRegistersWhenTopMoves) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // leaves ST(0) = 1.0 on the hardware; FSTP m64 [40h] follows
    };
    const std::vector<Case> cases = {
        // FLD1; FNSTENV [100h]; FNINIT; FLDENV [100h]
        {"FNINIT between FNSTENV and FLDENV",
         {0xD9, 0xE8, 0xD9, 0x36, 0x00, 0x01, 0xDB, 0xE3, 0xD9, 0x26, 0x00, 0x01}},
        // FLD1; FNSTENV [100h]; FLDZ; FLDENV [100h]
        {"a push between FNSTENV and FLDENV",
         {0xD9, 0xE8, 0xD9, 0x36, 0x00, 0x01, 0xD9, 0xEE, 0xD9, 0x26, 0x00, 0x01}},
        // FLDZ; FLD1; FNSTENV [100h]; FSTP ST(0); FSTP ST(0); FLDENV [100h]
        {"two pops between FNSTENV and FLDENV",
         {0xD9, 0xEE, 0xD9, 0xE8, 0xD9, 0x36, 0x00, 0x01, 0xDD, 0xD8, 0xDD, 0xD8, 0xD9, 0x26, 0x00,
          0x01}},
        // FLD1; FLDZ; FDECSTP; o32 FNSTENV [100h]; FINCSTP; FINCSTP; o32 FLDENV [100h];
        // FINCSTP; FINCSTP
        {"FINCSTP between 32-bit FNSTENV and FLDENV",
         {0xD9, 0xE8, 0xD9, 0xEE, 0xD9, 0xF6, 0x66, 0xD9, 0x36, 0x00, 0x01, 0xD9,
          0xF7, 0xD9, 0xF7, 0x66, 0xD9, 0x26, 0x00, 0x01, 0xD9, 0xF7, 0xD9, 0xF7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerOn(0x3000);
        std::vector<uint8_t> code = c.code;
        code.insert(code.end(), {0xDD, 0x1E, 0x40, 0x00});  // FSTP m64 [40h]
        PokeQword(kData + 0x40, -5.0);
        Run(code);
        EXPECT_EQ(PeekDouble(kData + 0x40), 1.0);
        EXPECT_EQ(cpu.fpu.statusWord & kIE, 0) << "ST(0) read as empty";
    }
}

// From the 387 on FLDENV and FRSTOR take a loaded tag only as empty or in use, and the unit
// tags a register in use by its contents (valid 00, zero 01, special 10: a NaN, an infinity, a
// denormal, a pseudo-denormal or an unnormal), so FNSTENV and FNSAVE straight after them store
// the tags of the contents. The 8087 and the 287 keep the tag word as loaded.
TEST_F(X87Test, TagsLoadedByTheEnvironmentFollowTheRegistersFromThe387On) {
    // ST(0) to ST(7) of the image: zero, valid, infinity, denormal, pseudo-denormal, unnormal,
    // quiet NaN, and a valid value under an empty tag.
    const std::vector<std::vector<uint8_t>> registers = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00},    {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F},
        {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, {1, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00},
        {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x80}, {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F},
        {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}};
    struct Case {
        const char* name;
        uint32_t model;
        uint16_t top;
        uint16_t loadedTags;  // every register in use but the one ST(7) is
        std::vector<uint8_t> code;
        uint16_t storedTags;  // as the store to [200h] finds them
    };
    // FRSTOR [100h]; FNSTENV [200h]
    const std::vector<uint8_t> restore = {0xDD, 0x26, 0x00, 0x01, 0xD9, 0x36, 0x00, 0x02};
    // o32 FRSTOR [100h]; o32 FNSAVE [200h]
    const std::vector<uint8_t> save32 = {0x66, 0xDD, 0x26, 0x00, 0x01,
                                         0x66, 0xDD, 0x36, 0x00, 0x02};
    // FRSTOR [100h] with every tag empty, then FLDENV [100h] with the case's tags; FNSTENV [200h]
    const std::vector<uint8_t> environment = {0xDD, 0x26, 0x00, 0x04, 0xD9, 0x26,
                                              0x00, 0x01, 0xD9, 0x36, 0x00, 0x02};
    const Case cases[] = {
        // Physical register TOP + i holds ST(i); its tag is bits 2(TOP + i) and 2(TOP + i) + 1.
        {"386 FRSTOR, TOP 0", 0x3000, 0, 0xC000, restore, 0xEAA1},
        {"386 FRSTOR, TOP 5", 0x3000, 5, 0x0300, restore, 0x87AA},
        {"486 32-bit FRSTOR and FNSAVE, TOP 0", 0x4000, 0, 0xC000, save32, 0xEAA1},
        {"386 FLDENV over empty registers, TOP 5", 0x3000, 5, 0x0300, environment, 0x87AA},
        {"286 FRSTOR keeps the tags", 0x2000, 5, 0x0300, restore, 0x0300},
        {"8088 FRSTOR keeps the tags", 0x0000, 0, 0xC000, restore, 0xC000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerOn(c.model);
        const bool wide = c.code[0] == 0x66;
        const uint32_t step = wide ? 4 : 2;
        const uint32_t image = kData + 0x100;
        PokeBytes(image, std::vector<uint8_t>(108, 0));
        PokeWord(image, 0x037F);
        PokeWord(image + step, static_cast<uint16_t>(c.top << 11));
        PokeWord(image + 2 * step, c.loadedTags);
        for (uint32_t i = 0; i < 8; ++i) {
            PokeBytes(image + 7 * step + 10 * i, registers[i]);
        }
        // The image of the same registers with every tag empty, for the FLDENV case.
        PokeBytes(kData + 0x400, PeekBytes(image, 108));
        PokeWord(kData + 0x404, 0xFFFF);
        PokeBytes(kData + 0x200, std::vector<uint8_t>(28, 0xEE));
        Run(c.code);
        EXPECT_EQ(PeekWord(kData + 0x200 + 2 * step), c.storedTags)
            << std::hex << PeekWord(kData + 0x200 + 2 * step);
        EXPECT_EQ(PeekWord(kData + 0x200 + step) & kTopMask, c.top << 11);
    }
}

TEST_F(X87Test, ThirtyTwoBitEnvironmentFormsUseTheFsaveLayout) {
    cpu.modelCode = 0x3000;
    const uint32_t image = kData + 0x100;
    PokeWord(image + 0, 0x027F);
    PokeWord(image + 4, 7 << 11);
    PokeWord(image + 8, 0x3FFF);
    PokeBytes(image + 28, Bytes(-7.25L));
    // o32 FRSTOR [100h]; FLD ST(0); FMULP; o32 FNSTENV [200h]; FSTP m64 [40h]
    Run({0x66, 0xDD, 0x26, 0x00, 0x01, 0xD9, 0xC0, 0xDE, 0xC9, 0x66, 0xD9, 0x36, 0x00, 0x02, 0xDD,
         0x1E, 0x40, 0x00});
    EXPECT_EQ(PeekDouble(kData + 0x40), 52.5625);
    EXPECT_EQ(PeekWord(kData + 0x200), 0x027F);  // precision control kept
    EXPECT_EQ(PeekWord(kData + 0x204) & kTopMask, 7 << 11);
    EXPECT_EQ(PeekWord(kData + 0x208), 0x3FFF);
    for (uint32_t pointer = 12; pointer < 28; pointer += 4) {
        EXPECT_EQ(PeekWord(kData + 0x200 + pointer), 0) << pointer;
    }
}

// An environment loaded by FLDENV or FRSTOR reads back as the unit keeps its words, whether the
// next instruction runs on the unit (FNSTCW, FNSTSW m16) or only stores them (FNSTENV, FNSAVE,
// FNSTSW AX): in the control word bit 6 reads 1 and bits 13-15 read 0 (bit 7 too, but for the
// 8087's interrupt-enable mask); in the status word the error summary and busy bits (7 and 15)
// are clear, since every exception is masked, and the flags and condition codes stay.
TEST_F(X87Test, LoadedEnvironmentWordsReadBackAsTheUnitKeepsThem) {
    struct Case {
        uint32_t model;
        bool restore;                      // FRSTOR and FNSAVE in place of FLDENV and FNSTENV
        uint16_t controlWord, statusWord;  // loaded
        uint16_t storedControl, storedStatus;
    };
    const Case cases[] = {
        {0x3000, false, 0x0000, 0x8080 | 0x4701, 0x007F, 0x4701},
        {0x3000, false, 0xFFFF, 0x7FFF, 0x1F7F, 0x7F7F},
        {0x3000, true, 0xE0C0, 0xFFFF, 0x007F, 0x7F7F},
        {0x2000, false, 0xFFFF, 0x8080, 0x1F7F, 0x0000},
        {0x0000, false, 0xFFFF, 0x8080, 0x1FFF, 0x0000},
        {0x0000, true, 0x0C00, 0x8001, 0x0C7F, 0x0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << " " << c.controlWord << " "
                                        << c.statusWord << (c.restore ? " FRSTOR" : " FLDENV"));
        PowerOn(c.model);
        const uint32_t image = kData + 0x100;
        PokeBytes(image, std::vector<uint8_t>(94, 0));
        PokeWord(image, c.controlWord);
        PokeWord(image + 2, c.statusWord);
        PokeWord(image + 4, 0xFFFF);
        cpu.EAX = 0;
        const uint8_t load = c.restore ? 0xDD : 0xD9;  // /4: FLDENV, FRSTOR; /6: FNSTENV, FNSAVE
        // load [100h]; FNSTSW AX; store [200h]; FNSTCW [30h]; FNSTSW [32h]
        Run({load, 0x26, 0x00, 0x01, 0xDF, 0xE0, load, 0x36, 0x00, 0x02, 0xD9, 0x3E, 0x30, 0x00,
             0xDD, 0x3E, 0x32, 0x00});
        EXPECT_EQ(PeekWord(kData + 0x200), c.storedControl);
        EXPECT_EQ(PeekWord(kData + 0x202), c.storedStatus);
        if (c.model >= 0x2000) {
            EXPECT_EQ(cpu.AX(), c.storedStatus);
        }
        if (!c.restore) {  // FNSAVE has initialised the unit
            EXPECT_EQ(PeekWord(kData + 0x30), c.storedControl);
            EXPECT_EQ(PeekWord(kData + 0x32), c.storedStatus);
        }
    }
}

// FNSTSW AX came with the 287: the 8087 ignores it, and the 8086 class has no exception 7.
TEST_F(X87Test, StoreStatusToAxIsIgnoredOnThe8086Class) {
    const std::vector<uint8_t> code = {0xD9, 0xE8, 0xDF, 0xE0};  // FLD1; FNSTSW AX
    Run(code);
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    EXPECT_EQ(cpu.EIP, kCodeOffset + code.size());
    EXPECT_EQ(cpu.AX(), 0);

    PowerOn(0x2000);
    Run(code);
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    EXPECT_EQ(cpu.AX(), 7 << 11);
}

struct GateCase {
    const char* name;
    uint32_t modelCode;
    std::vector<uint8_t> code;
    bool raisesNm;
};

// The 8088 has no exception 7: there a later form goes on to the next instruction.
TEST_F(X87Test, LaterFormsRaiseNmOnTheModelsAfterThe8086ClassThatLackThem) {
    // FLD1; FLD1; then the form under test.
    const std::vector<GateCase> cases = {
        {"FUCOM on the 8088", 0x0000, {0xDD, 0xE1}, false},
        {"FUCOM on a 286", 0x2000, {0xDD, 0xE1}, true},
        {"FUCOM on a 386", 0x3000, {0xDD, 0xE1}, false},
        {"FSIN on a 286", 0x2000, {0xD9, 0xFE}, true},
        {"FSIN on a 386", 0x3000, {0xD9, 0xFE}, false},
        {"DD C8 on a 286", 0x2000, {0xDD, 0xC8}, true},
        {"FCOMI on a P5", 0x5000, {0xDB, 0xF1}, true},
        {"FCOMI on a P6", 0x6000, {0xDB, 0xF1}, false},
        {"FNOP alias DB E4 on a P6", 0x6000, {0xDB, 0xE4}, false},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        PowerOn(c.modelCode);
        std::vector<uint8_t> code = {0xD9, 0xE8, 0xD9, 0xE8};
        code.insert(code.end(), c.code.begin(), c.code.end());
        Run(code);
        EXPECT_EQ(RaisedNm(), c.raisesNm);
        if (!c.raisesNm) {
            EXPECT_EQ(cpu.EIP, kCodeOffset + code.size());
        }
    }
}

TEST_F(X87Test, FucomComparesOnA386) {
    cpu.modelCode = 0x3000;
    Run({0xD9, 0xE8, 0xD9, 0xE8, 0xDD, 0xE1});  // FLD1; FLD1; FUCOM ST(1)
    EXPECT_EQ(cpu.fpu.statusWord & kC3, kC3);
}

// From the 286 on the MSW can take the unit away: with EM or TS set every escape raises #NM
// before it reads, writes or changes anything, and WAIT does with MP and TS set.
TEST_F(X87Test, EscapesRaiseNmWhileTheMachineStatusWordTakesTheUnitAway) {
    struct Case {
        uint32_t model;
        uint16_t msw;  // MP, EM and TS
        std::vector<uint8_t> code;
        bool raisesNm;
    };
    const std::vector<uint8_t> fld1 = {0xD9, 0xE8};
    const std::vector<uint8_t> fnsave = {0xDD, 0x36, 0x00, 0x01};  // FNSAVE [100h]
    const std::vector<uint8_t> fldMissing = {0xD9, 0x06, 0xFE, 0xFF};  // FLD m32 beyond DS
    const std::vector<uint8_t> fninit = {0xDB, 0xE3};
    const std::vector<uint8_t> wait = {0x9B};
    const uint16_t mp = Cr0::kMP, em = Cr0::kEM, ts = Cr0::kTS;
    const Case cases[] = {
        {0x3000, ts, fld1, true},
        {0x3000, em, fld1, true},
        {0x3000, ts, fnsave, true},
        {0x3000, ts, fldMissing, true},  // #NM comes before the operand's #GP
        {0x3000, ts, fninit, true},
        {0x3000, mp, fld1, false},
        {0x3000, ts, wait, false},
        {0x3000, em, wait, false},
        {0x3000, mp | ts, wait, true},
        {0x2000, ts, fld1, true},
        {0x2000, mp | ts, wait, true},
        {0x6000, em, fnsave, true},
        {0x6000, 0, fld1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << " MSW " << c.msw << " opcode "
                                        << int{c.code[0]});
        PowerOn(c.model);
        cpu.DS.limit = cpu.DS.highBound = 0xFFF0;
        cpu.fastAccess.InvalidateAll();
        Run({0xD9, 0xEB});  // FLDPI while the unit is there
        ASSERT_TRUE(cpu.WriteMsw(c.msw));
        const FpuImage before = cpu.fpu;
        PokeWord(kData + 0x100, 0x5555);
        LoadCode(c.code);
        Step();
        EXPECT_EQ(RaisedNm(), c.raisesNm);
        if (c.raisesNm) {
            EXPECT_EQ(StackWord(0), kCodeOffset);  // the handler returns to the instruction
            EXPECT_EQ(std::memcmp(&cpu.fpu, &before, sizeof(before)), 0);
            EXPECT_EQ(PeekWord(kData + 0x100), 0x5555);
        } else {
            EXPECT_EQ(cpu.EIP, kCodeOffset + c.code.size());
        }
    }
}

// Lazy switching of the unit between tasks: a task switch sets TS, the task's first x87
// instruction raises #NM, the handler clears TS (and would load the task's x87 state) and
// returns to the instruction, which runs.
TEST_F(X87Test, AnNmHandlerThatClearsTsLetsTheInstructionRun) {
    PowerOn(0x3000);
    SetVector(static_cast<uint8_t>(Vector::kNM), kHandler, 0x0200);
    // INC BX; CLTS; IRET
    const uint32_t handler = test::ProcessorBench::Linear(kHandler, 0x0200);
    PokeByte(handler, 0x43);
    PokeByte(handler + 1, 0x0F);
    PokeByte(handler + 2, 0x06);
    PokeByte(handler + 3, 0xCF);
    ASSERT_TRUE(cpu.WriteMsw(Cr0::kMP | Cr0::kTS));
    // FLD1; FSTP m64 [40h]; WAIT; HLT
    LoadCode({0xD9, 0xE8, 0xDD, 0x1E, 0x40, 0x00, 0x9B, 0xF4});
    cpu.EBX = 0;
    PokeQword(kData + 0x40, -5.0);
    for (int i = 0; i < 20; ++i) {
        Step();
    }
    EXPECT_EQ(cpu.BX(), 1);
    EXPECT_EQ(PeekDouble(kData + 0x40), 1.0);
    EXPECT_EQ(cpu.CR0 & Cr0::kTS, 0u);
}

TEST_F(X87Test, UndecodedFormsCostTheWaitEntryOnThe8086Class) {
    // 8088 table: the escape's memory column plus the x87 entry (303h: 13 cycles), plus the
    // effective-address cost for a memory form (direct address: 7). The forms of the 287 and 387
    // (FNSTSW AX, FPREM1, FSINCOS, FSIN, FCOS, FUCOM, FUCOMP, FUCOMPP) are unknown to the 8087.
    const uint32_t before = cpu.fpu.statusWord;
    const int32_t escape = cpu.cycleTable[0xDD * 2 + 1];
    const std::vector<std::vector<uint8_t>> forms = {
        {0xDD, 0xC8}, {0xD9, 0xD8}, {0xDF, 0xC0}, {0xDB, 0xE5}, {0xDA, 0xC0},
        {0xDF, 0xE0}, {0xD9, 0xF5}, {0xD9, 0xFB}, {0xD9, 0xFE}, {0xD9, 0xFF},
        {0xDD, 0xE1}, {0xDD, 0xE9}, {0xDA, 0xE9}};
    for (const std::vector<uint8_t>& code : forms) {
        SCOPED_TRACE(code[1]);
        LoadCode(code);
        EXPECT_EQ(Step(), cpu.cycleTable[code[0] * 2 + 1] + 13);
        EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
    }
    LoadCode({0xDD, 0x0E, 0x00, 0x01});  // DD /1 [100h]
    EXPECT_EQ(Step(), escape + 13 + 7);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 4u);
    LoadCode({0x9B});  // WAIT
    EXPECT_EQ(Step(), cpu.cycleTable[0x9B * 2 + 1] + 13);
    EXPECT_EQ(cpu.fpu.statusWord, before);
    EXPECT_EQ(cpu.fpu.tagWord, 0xFFFF);
}

// With the PC BIOS's vectors (an IRET for every unused one) a form the 8087 does not know must
// not bring the guest back to itself: it runs on to the next instruction.
TEST_F(X87Test, LaterFormsOnThe8088RunOnToTheNextInstruction) {
    for (const std::vector<uint8_t>& form :
         std::vector<std::vector<uint8_t>>{{0xDF, 0xE0}, {0xD9, 0xFE}, {0xDD, 0xE1}}) {
        SCOPED_TRACE(int{form[1]});
        PowerOn(0);
        SetVector(static_cast<uint8_t>(Vector::kNM), kHandler, 0x0200);
        PokeByte(test::ProcessorBench::Linear(kHandler, 0x0200), 0xCF);  // IRET
        std::vector<uint8_t> code = {0xD9, 0xE8};                        // FLD1
        code.insert(code.end(), form.begin(), form.end());
        code.push_back(0x43);  // INC BX
        code.push_back(0xF4);  // HLT
        LoadCode(code);
        cpu.EBX = 0;
        for (int i = 0; i < 1000; ++i) {
            Step();
        }
        EXPECT_EQ(cpu.BX(), 1);
    }
}

TEST_F(X87Test, IntegerAdditionCostsItsOperandSizesId) {
    // FIADD m16 [BX] (344h: 120 cycles) and FIADD m32 [BX] (345h: 125 cycles), plus one register
    // of effective address (7).
    LoadCode({0xDE, 0x07});
    EXPECT_EQ(Step(), cpu.cycleTable[0xDE * 2 + 1] + 120 + 7);
    LoadCode({0xDA, 0x07});
    EXPECT_EQ(Step(), cpu.cycleTable[0xDA * 2 + 1] + 125 + 7);
}

TEST_F(X87Test, ComparisonsIntoEflagsAndConditionalMovesUseTheGuestFlags) {
    cpu.modelCode = 0x6000;
    // FLD1; FLDZ; FCOMI ST,ST(1): 0 < 1 sets CF, clears ZF and PF.
    cpu.EFLAGS = 0xF202 | Flag::kZF | Flag::kPF | Flag::kSF | Flag::kAF;
    Run({0xD9, 0xE8, 0xD9, 0xEE, 0xDB, 0xF1});
    EXPECT_EQ(cpu.EFLAGS & 0xFF, Flag::kCF | 0x02u);
    EXPECT_EQ(cpu.EFLAGS & 0xFF00, 0xF200u);

    // FCMOVB ST,ST(1) moves 1 over 0 only while the guest's CF is set.
    struct {
        uint32_t flags;
        double expected;
    } moves[] = {{0xF202, 0.0}, {0xF202 | Flag::kCF, 1.0}};
    for (const auto& m : moves) {
        PowerOn(0x6000);
        cpu.EFLAGS = m.flags;
        // FLD1; FLDZ; FCMOVB ST,ST(1); FSTP m64 [40h]; FSTP ST(0)
        Run({0xD9, 0xE8, 0xD9, 0xEE, 0xDA, 0xC1, 0xDD, 0x1E, 0x40, 0x00, 0xDD, 0xD8});
        EXPECT_EQ(PeekDouble(kData + 0x40), m.expected);
        EXPECT_EQ(cpu.EFLAGS, m.flags);
    }
}

// FCOMI and its three twins write all six status flags, as the silicon does: ZF, PF and CF from
// the comparison, OF, SF and AF cleared. FCMOVcc only reads them.
TEST_F(X87Test, ComparisonsIntoEflagsClearOverflowAndConditionalMovesKeepIt) {
    constexpr uint32_t kSet = Flag::kOF | Flag::kSF | Flag::kAF | Flag::kZF | Flag::kPF;
    const struct {
        const char* name;
        uint8_t opcode, modrm;
        uint32_t flagsIn, flagsOut;
    } cases[] = {
        {"FCOMI", 0xDB, 0xF1, 0xF202 | kSet, 0xF202 | Flag::kCF},
        {"FUCOMI", 0xDB, 0xE9, 0xF202 | kSet, 0xF202 | Flag::kCF},
        {"FCOMIP", 0xDF, 0xF1, 0xF202 | kSet, 0xF202 | Flag::kCF},
        {"FUCOMIP", 0xDF, 0xE9, 0xF202 | kSet, 0xF202 | Flag::kCF},
        {"FCMOVB", 0xDA, 0xC1, 0xF202 | kSet | Flag::kCF, 0xF202 | kSet | Flag::kCF},
    };
    for (const auto& c : cases) {
        PowerOn(0x6000);
        cpu.EFLAGS = c.flagsIn;
        // FLD1; FLDZ; then the form on ST(0) = 0 and ST(1) = 1.
        Run({0xD9, 0xE8, 0xD9, 0xEE, c.opcode, c.modrm});
        EXPECT_EQ(cpu.EFLAGS, c.flagsOut) << c.name;
    }
}

TEST_F(X87Test, AStoreThatFaultsLeavesTheStackAndRepeatsCleanly) {
    // FLDPI; FSTP m32 [40h] with DS read-only: #GP before the pop.
    Run({0xD9, 0xEB});
    const FpuImage loaded = cpu.fpu;
    cpu.DS.flags &= ~SegmentFlag::kWritable;
    cpu.fastAccess.InvalidateAll();
    PokeWord(kData + 0x40, 0x5555);
    LoadCode({0xD9, 0x1E, 0x40, 0x00});
    Step();
    EXPECT_EQ(cpu.CS.selector, kHandler);
    EXPECT_EQ(StackWord(0), kCodeOffset);  // the store is where the handler returns
    EXPECT_EQ(std::memcmp(&cpu.fpu, &loaded, sizeof(loaded)), 0);
    EXPECT_EQ(PeekWord(kData + 0x40), 0x5555);

    cpu.DS.flags |= SegmentFlag::kWritable;
    cpu.fastAccess.InvalidateAll();
    LoadCode({0xD9, 0x1E, 0x40, 0x00});
    Step();
    float stored = 0;
    std::memcpy(&stored, map.RamBase() + kData + 0x40, 4);
    EXPECT_EQ(stored, static_cast<float>(3.14159265358979323846264338327950288L));
    EXPECT_EQ(cpu.fpu.tagWord, 0xFFFF);
}

TEST_F(X87Test, EnvironmentTransfersKeepTheElementsBeforeAFault) {
    // A 386-class processor whose DS ends at 3FFh, part-way through a 16-bit image (environment
    // of seven words, then the registers from offset 14).
    struct Case {
        const char* name;
        uint16_t at;
        std::vector<uint8_t> form;
    };
    const std::vector<Case> cases = {
        {"FRSTOR faulting at ST(1)", 0x3E8, {0xDD, 0x26, 0xE8, 0x03}},
        {"FNSAVE faulting at ST(0)", 0x3F2, {0xDD, 0x36, 0xF2, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerOn(0x3000);
        Run({0xD9, 0xE8});  // FLD1
        const FpuImage before = cpu.fpu;
        const uint32_t image = kData + c.at;
        PokeBytes(image, std::vector<uint8_t>(0x18, 0xEE));
        PokeWord(image + 0, 0x0000);
        PokeWord(image + 2, 5 << 11);
        PokeWord(image + 4, 0x0FFF);
        PokeBytes(image + 14, Bytes(2.5L));
        cpu.DS.highBound = 0x3FF;
        cpu.fastAccess.InvalidateAll();
        LoadCode(c.form);
        Step();
        ASSERT_EQ(cpu.CS.selector, kHandler);
        EXPECT_EQ(cpu.EIP, 0x000Du);
        if (c.form[1] == 0x26) {
            // The environment and ST(0) are in; ST(1) to ST(7) are as they were.
            EXPECT_EQ(cpu.fpu.controlWord, kMasksAndReservedBit);
            EXPECT_EQ(cpu.fpu.statusWord, 5 << 11);
            EXPECT_EQ(cpu.fpu.tagWord, 0x0FFF);
            const std::vector<uint8_t> st0(cpu.fpu.registers.begin(),
                                           cpu.fpu.registers.begin() + 10);
            EXPECT_EQ(st0, Bytes(2.5L));
            EXPECT_TRUE(std::equal(cpu.fpu.registers.begin() + 10, cpu.fpu.registers.end(),
                                   before.registers.begin() + 10));
        } else {
            // The environment is written, no register is, and the unit is not reinitialised.
            EXPECT_EQ(PeekWord(image + 0), 0x037F);
            EXPECT_EQ(PeekWord(image + 2) & kTopMask, 7 << 11);
            EXPECT_EQ(PeekWord(image + 4), 0x3FFF);
            EXPECT_EQ(std::memcmp(&cpu.fpu, &before, sizeof(before)), 0);
        }
    }
}

TEST_F(X87Test, ASavedImageThatUnmasksEveryExceptionRunsWithoutHarm) {
    // Every exception unmasked, every flag and the summary bit set, one register in use.
    cpu.fpu.controlWord = 0x0000;
    cpu.fpu.statusWord = 0xB8FF;
    cpu.fpu.tagWord = 0x3FFF;
    const std::vector<uint8_t> one = Bytes(1.0L);
    std::memcpy(cpu.fpu.registers.data(), one.data(), 10);
    common::MemoryStream stream;
    stream.Create(0, 8192);
    {
        common::StateBlock block(&stream);
        ASSERT_TRUE(cpu.SaveState(block));
    }
    cpu.PowerOnRegisters();
    stream.Seek(0);
    {
        common::StateBlock block(&stream);
        common::NarrowString context;
        ASSERT_TRUE(cpu.LoadState(block, context));
    }
    LoadSegment(cpu.DS, 0x3000);
    ASSERT_EQ(cpu.fpu.controlWord, 0x0000);  // loaded as saved
    // FNSTENV [200h]; FLDZ; FDIVP (1/0); FCHS; FSQRT (-inf); WAIT; FNSTCW [30h];
    // FSTP m64 [40h]; FNSTSW [32h]
    Run({0xD9, 0x36, 0x00, 0x02, 0xD9, 0xEE, 0xDE, 0xF9, 0xD9, 0xE0, 0xD9, 0xFA, 0x9B,
         0xD9, 0x3E, 0x30, 0x00, 0xDD, 0x1E, 0x40, 0x00, 0xDD, 0x3E, 0x32, 0x00});
    EXPECT_EQ(cpu.EIP, kCodeOffset + 25u);
    EXPECT_EQ(PeekWord(kData + 0x200), 0x003F);  // stored without the host: only the masks
    EXPECT_EQ(PeekWord(kData + 0x30), kMasksAndReservedBit);
    EXPECT_TRUE(std::isnan(PeekDouble(kData + 0x40)));
    EXPECT_EQ(PeekWord(kData + 0x32) & (kIE | kZE), kIE | kZE);
    EXPECT_EQ(PeekWord(kData + 0x32) & kES, 0);
}

TEST_F(X87Test, TheHostsControlWordIsKeptAcrossGuestInstructions) {
    uint16_t saved = 0;
    asm volatile("fnstcw %0" : "=m"(saved));
    const uint16_t doublePrecision = 0x027F;
    asm volatile("fldcw %0" : : "m"(doublePrecision));
    // The guest runs with round toward zero: FLDCW [30h]; FLDPI; FSTP ST(0)
    PokeWord(kData + 0x30, 0x0C7F);
    Run({0xD9, 0x2E, 0x30, 0x00, 0xD9, 0xEB, 0xDD, 0xD8});
    uint16_t after = 0;
    asm volatile("fnstcw %0" : "=m"(after));
    asm volatile("fldcw %0" : : "m"(saved));
    EXPECT_EQ(after, doublePrecision);
    EXPECT_EQ(cpu.fpu.controlWord, 0x0C7F);
}

}  // namespace
}  // namespace emu
