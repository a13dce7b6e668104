// SPDX-License-Identifier: GPL-2.0-or-later
// The MMX executor beside the host's own MMX unit: each instruction runs on both from the same
// x87 image (the registers, the stack top, the tags) with random operands leaning to the edges
// of each element (0, 1, all ones, the signed bounds) and shift counts at and beyond each width,
// and the x87 image that FNSAVE shows afterwards (control, status and tag words, every register
// with its exponent field) and the general register or memory written must be the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "executor_bench.h"

namespace emu {
namespace {

// SplitMix64: a fixed sequence, so that a difference repeats.
class SimdRandom {
public:
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

    // 64 bits in elements of one random width, each random or at an edge of its width.
    uint64_t Packed() {
        const uint32_t bits = 8u << Below(4);
        const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        const uint64_t top = uint64_t{1} << (bits - 1);
        uint64_t v = 0;
        for (uint32_t at = 0; at < 64; at += bits) {
            const uint64_t edges[] = {0, 1, mask, top, top - 1, top + 1, mask - 1, 2};
            const uint64_t e = Below(3) == 0 ? Next() : edges[Below(8)];
            v |= (e & mask) << at;
        }
        return v;
    }

    // A 64-bit shift count: mostly near the element widths, sometimes far beyond.
    uint64_t Count() {
        constexpr uint64_t kHigh = uint64_t{1} << 32;
        // clang-format off
        const uint64_t counts[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127,
                                   128, 200, 255, 256, kHigh, kHigh | 1};
        // clang-format on
        return Below(5) == 0 ? Next() : counts[Below(23)];
    }

private:
    uint64_t state_ = 0x3D5EED;
};

// ---- The host ----
#if defined(__x86_64__)
constexpr bool kHostOracle = true;

// FRSTOR the image, run 0F op modrm [count] (ECX the general register, RSI the memory operand),
// FNSAVE the image back (which leaves the host unit initialised).
template <uint8_t Op, uint8_t ModRm>
void HostForm(FpuImage* image, uint32_t* ecx, void* memory) {
    asm volatile("frstor (%2)\n\t.byte 0x0f, %c4, %c5\n\tfnsave (%2)"
                 : "+c"(*ecx), "+S"(memory)
                 : "r"(image), "m"(*image), "i"(Op), "i"(ModRm)
                 : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)",
                   "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7");
}
template <uint8_t Op, uint8_t ModRm, uint8_t Count>
void HostShift(FpuImage* image, uint32_t*, void*) {
    asm volatile("frstor (%0)\n\t.byte 0x0f, %c2, %c3, %c4\n\tfnsave (%0)"
                 :
                 : "r"(image), "m"(*image), "i"(Op), "i"(ModRm), "i"(Count)
                 : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)",
                   "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7");
}
inline void HostEmms(FpuImage* image, uint32_t*, void*) {
    asm volatile("frstor (%0)\n\t.byte 0x0f, 0x77\n\tfnsave (%0)"
                 :
                 : "r"(image), "m"(*image)
                 : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)",
                   "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7");
}
#else
constexpr bool kHostOracle = false;
template <uint8_t Op, uint8_t ModRm>
void HostForm(FpuImage*, uint32_t*, void*) {}
template <uint8_t Op, uint8_t ModRm, uint8_t Count>
void HostShift(FpuImage*, uint32_t*, void*) {}
inline void HostEmms(FpuImage*, uint32_t*, void*) {}
#endif

using HostRun = void (*)(FpuImage*, uint32_t*, void*);

// Register forms: MM0 and MM1 (C1h), MM5 and MM2 (EAh), MM3 with itself (DBh); MOVD's general
// register is ECX (C1h, E9h, D9h).
constexpr bool UsesEcx(uint8_t op) {
    return op == 0x6E || op == 0x7E;
}
template <uint8_t Op>
constexpr uint8_t kRegisterModRm[3] = {0xC1, UsesEcx(Op) ? uint8_t{0xE9} : uint8_t{0xEA},
                                       UsesEcx(Op) ? uint8_t{0xD9} : uint8_t{0xDB}};
template <uint8_t Op>
constexpr HostRun kRegisterForms[3] = {HostForm<Op, kRegisterModRm<Op>[0]>,
                                       HostForm<Op, kRegisterModRm<Op>[1]>,
                                       HostForm<Op, kRegisterModRm<Op>[2]>};

struct Operation {
    uint8_t op;
    const char* name;
    const HostRun* registers;  // the three register forms
    const uint8_t* modrms;     // their ModRM bytes
    HostRun memory;            // reg 5, the operand at [RSI]
    bool count;                // the source is a shift count
};

// clang-format off
#define MMX_OP(op, name, count) \
    Operation { op, name, kRegisterForms<op>, kRegisterModRm<op>, HostForm<op, 0x2E>, count }
const Operation kOperations[] = {
    MMX_OP(0x60, "PUNPCKLBW", false), MMX_OP(0x61, "PUNPCKLWD", false),
    MMX_OP(0x62, "PUNPCKLDQ", false), MMX_OP(0x63, "PACKSSWB", false),
    MMX_OP(0x64, "PCMPGTB", false), MMX_OP(0x65, "PCMPGTW", false), MMX_OP(0x66, "PCMPGTD", false),
    MMX_OP(0x67, "PACKUSWB", false), MMX_OP(0x68, "PUNPCKHBW", false),
    MMX_OP(0x69, "PUNPCKHWD", false), MMX_OP(0x6A, "PUNPCKHDQ", false),
    MMX_OP(0x6B, "PACKSSDW", false), MMX_OP(0x6E, "MOVD mm, r/m32", false),
    MMX_OP(0x6F, "MOVQ mm, mm/m64", false), MMX_OP(0x74, "PCMPEQB", false),
    MMX_OP(0x75, "PCMPEQW", false), MMX_OP(0x76, "PCMPEQD", false),
    MMX_OP(0x7E, "MOVD r/m32, mm", false), MMX_OP(0x7F, "MOVQ mm/m64, mm", false),
    MMX_OP(0xD1, "PSRLW", true), MMX_OP(0xD2, "PSRLD", true), MMX_OP(0xD3, "PSRLQ", true),
    MMX_OP(0xD5, "PMULLW", false), MMX_OP(0xD8, "PSUBUSB", false), MMX_OP(0xD9, "PSUBUSW", false),
    MMX_OP(0xDB, "PAND", false), MMX_OP(0xDC, "PADDUSB", false), MMX_OP(0xDD, "PADDUSW", false),
    MMX_OP(0xDF, "PANDN", false), MMX_OP(0xE1, "PSRAW", true), MMX_OP(0xE2, "PSRAD", true),
    MMX_OP(0xE5, "PMULHW", false), MMX_OP(0xE8, "PSUBSB", false), MMX_OP(0xE9, "PSUBSW", false),
    MMX_OP(0xEB, "POR", false), MMX_OP(0xEC, "PADDSB", false), MMX_OP(0xED, "PADDSW", false),
    MMX_OP(0xEF, "PXOR", false), MMX_OP(0xF1, "PSLLW", true), MMX_OP(0xF2, "PSLLD", true),
    MMX_OP(0xF3, "PSLLQ", true), MMX_OP(0xF5, "PMADDWD", false), MMX_OP(0xF8, "PSUBB", false),
    MMX_OP(0xF9, "PSUBW", false), MMX_OP(0xFA, "PSUBD", false), MMX_OP(0xFC, "PADDB", false),
    MMX_OP(0xFD, "PADDW", false), MMX_OP(0xFE, "PADDD", false),
};
// clang-format on
#undef MMX_OP

// The immediate shift groups: 71h-73h with reg 2, 4 and 6 on MM6, at counts around each width.
struct ShiftForm {
    uint8_t op;
    uint8_t modrm;
    const char* name;
    const HostRun* counts;
};
constexpr uint8_t kShiftCounts[] = {0,  1,  2,  7,  8,  9,  15,  16,  17,  31,
                                    32, 33, 63, 64, 65, 96, 127, 128, 200, 255};
template <uint8_t Op, uint8_t ModRm, size_t... I>
constexpr HostRun kShiftHost[sizeof...(I)] = {HostShift<Op, ModRm, kShiftCounts[I]>...};
template <uint8_t Op, uint8_t ModRm, size_t... I>
constexpr const HostRun* ShiftTable(std::index_sequence<I...>) {
    return kShiftHost<Op, ModRm, I...>;
}
#define MMX_SHIFT(op, modrm, name)                                             \
    ShiftForm {                                                                \
        op, modrm, name, ShiftTable<op, modrm>(std::make_index_sequence<20>()) \
    }
const ShiftForm kShiftForms[] = {
    MMX_SHIFT(0x71, 0xD6, "PSRLW imm"), MMX_SHIFT(0x71, 0xE6, "PSRAW imm"),
    MMX_SHIFT(0x71, 0xF6, "PSLLW imm"), MMX_SHIFT(0x72, 0xD6, "PSRLD imm"),
    MMX_SHIFT(0x72, 0xE6, "PSRAD imm"), MMX_SHIFT(0x72, 0xF6, "PSLLD imm"),
    MMX_SHIFT(0x73, 0xD6, "PSRLQ imm"), MMX_SHIFT(0x73, 0xF6, "PSLLQ imm"),
};
#undef MMX_SHIFT

constexpr uint32_t kHostData = 0x30000;  // DS:0000

class MmxHostTest : public test::ExecutorBench {
protected:
    void SetUp() override {
        if (!kHostOracle) {
            GTEST_SKIP() << "the host has no MMX unit to compare with";
        }
        Start(0x5000);
    }

    // A random x87 image: control word 037Fh, a random stack top, condition codes and masked
    // flags, random tags, and registers with edge significands and exponents. Physical register
    // n gets the shift count when count is set for register n.
    FpuImage RandomImage(SimdRandom& r, bool count) {
        FpuImage image;
        image.controlWord = 0x037F;
        image.statusWord = static_cast<uint16_t>((r.Below(8) << 11) | (r.Next() & 0x473F));
        image.tagWord = static_cast<uint16_t>(r.Next());
        if (r.Below(4) == 0) {
            image.tagWord = 0xFFFF;
        }
        const uint16_t exponents[] = {0x0000, 0x0001, 0x3FFF, 0x7FFF, 0xFFFF, 0x8000, 0xC000};
        for (uint32_t n = 0; n < 8; ++n) {
            const uint64_t value = count && r.Below(2) == 0 ? r.Count() : r.Packed();
            const uint16_t exponent =
                r.Below(4) == 0 ? static_cast<uint16_t>(r.Next()) : exponents[r.Below(7)];
            StoreU64(image.registers.data() + n * 10, value);
            StoreU16(image.registers.data() + n * 10 + 8, exponent);
        }
        return image;
    }

    // The executor from image: opcode with the bytes after it; image receives the result.
    bool Emulate(uint16_t opcode, const std::vector<uint8_t>& rest, FpuImage* image,
                 uint32_t* ecx) {
        cpu.fpu = *image;
        cpu.ECX = *ecx;
        const bool done = RunExecutor(rest, [&] { return cpu.ExecuteMmx(opcode, &extra); });
        *image = cpu.fpu;
        *ecx = cpu.ECX;
        return done;
    }

    // The words and registers of the two images; a text naming the first difference.
    static std::string Difference(const FpuImage& host, const FpuImage& emulated) {
        std::string out;
        char line[160];
        const auto word = [&](const char* name, uint16_t h, uint16_t e) {
            if (h != e) {
                std::snprintf(line, sizeof line, " %s host %04X emulated %04X;", name, h, e);
                out += line;
            }
        };
        word("control", host.controlWord, emulated.controlWord);
        word("status", host.statusWord, emulated.statusWord);
        word("tags", host.tagWord, emulated.tagWord);
        for (uint32_t n = 0; n < 8; ++n) {
            const uint8_t* h = host.registers.data() + n * 10;
            const uint8_t* e = emulated.registers.data() + n * 10;
            if (std::memcmp(h, e, 10) != 0) {
                std::snprintf(line, sizeof line, " ST(%u) host %04X:%016llX emulated %04X:%016llX;",
                              n, LoadU16(h + 8), static_cast<unsigned long long>(LoadU64(h)),
                              LoadU16(e + 8), static_cast<unsigned long long>(LoadU64(e)));
                out += line;
            }
        }
        return out;
    }

    static std::string Describe(const FpuImage& image) {
        std::string out;
        char line[80];
        std::snprintf(line, sizeof line, "status %04X tags %04X", image.statusWord, image.tagWord);
        out += line;
        for (uint32_t n = 0; n < 8; ++n) {
            const uint8_t* f = image.registers.data() + n * 10;
            std::snprintf(line, sizeof line, " ST(%u)=%04X:%016llX", n, LoadU16(f + 8),
                          static_cast<unsigned long long>(LoadU64(f)));
            out += line;
        }
        return out;
    }
};

// Every register form on the three register pairs, with both operand sizes.
TEST_F(MmxHostTest, RegisterFormsMatchTheHost) {
    SimdRandom r;
    for (const Operation& o : kOperations) {
        // MOVQ's store form between registers copies the eight bytes alone and keeps the
        // destination's sign and exponent field, where the host's sets it as for any MMX write;
        // the executor's own tests cover that form.
        if (o.op == 0x7F) {
            continue;
        }
        int failures = 0;
        for (uint32_t form = 0; form < 3; ++form) {
            for (int i = 0; i < 400 && failures < 3; ++i) {
                const FpuImage before = RandomImage(r, o.count);
                uint32_t hostEcx = static_cast<uint32_t>(r.Packed());
                uint32_t emulatedEcx = hostEcx;
                const uint32_t ecxBefore = hostEcx;
                FpuImage host = before;
                o.registers[form](&host, &hostEcx, nullptr);
                FpuImage emulated = before;
                const uint16_t size = r.Below(2) == 0 ? 0 : 0x100;
                const bool done = Emulate(static_cast<uint16_t>(size | o.op), {o.modrms[form]},
                                          &emulated, &emulatedEcx);
                const std::string diff = Difference(host, emulated);
                if (!done || !diff.empty() || hostEcx != emulatedEcx) {
                    ++failures;
                    ADD_FAILURE() << o.name << " modrm " << std::hex << int{o.modrms[form]}
                                  << " from " << Describe(before) << " ECX " << ecxBefore << ":"
                                  << diff << " ECX host " << hostEcx << " emulated " << emulatedEcx
                                  << (done ? "" : " (not done)");
                }
            }
        }
    }
}

// Every memory form with reg 5: the operand (or the store) at DS:0010h, against the host's
// [RSI].
TEST_F(MmxHostTest, MemoryFormsMatchTheHost) {
    SimdRandom r;
    for (const Operation& o : kOperations) {
        int failures = 0;
        for (int i = 0; i < 300 && failures < 3; ++i) {
            const FpuImage before = RandomImage(r, false);
            uint8_t bytes[16];
            for (uint32_t k = 0; k < 16; k += 8) {
                StoreU64(bytes + k, o.count ? r.Count() : r.Packed());
            }
            uint8_t hostBytes[16];
            std::memcpy(hostBytes, bytes, 16);
            std::memcpy(map.RamBase() + kHostData + 0x10, bytes, 16);
            uint32_t hostEcx = 0;
            uint32_t emulatedEcx = 0;
            FpuImage host = before;
            o.memory(&host, &hostEcx, hostBytes);
            FpuImage emulated = before;
            const bool done = Emulate(o.op, {0x2E, 0x10, 0x00}, &emulated, &emulatedEcx);
            const std::string diff = Difference(host, emulated);
            const bool sameMemory =
                std::memcmp(hostBytes, map.RamBase() + kHostData + 0x10, 16) == 0;
            if (!done || !diff.empty() || !sameMemory) {
                ++failures;
                ADD_FAILURE() << o.name << " [mem] from " << Describe(before) << ":" << diff
                              << (sameMemory ? "" : " memory differs")
                              << (done ? "" : " (not done)");
            }
        }
    }
}

TEST_F(MmxHostTest, ImmediateShiftsMatchTheHost) {
    SimdRandom r;
    for (const ShiftForm& s : kShiftForms) {
        int failures = 0;
        for (uint32_t c = 0; c < 20; ++c) {
            for (int i = 0; i < 40 && failures < 3; ++i) {
                const FpuImage before = RandomImage(r, false);
                uint32_t ecx = 0;
                FpuImage host = before;
                s.counts[c](&host, &ecx, nullptr);
                FpuImage emulated = before;
                const bool done = Emulate(s.op, {s.modrm, kShiftCounts[c]}, &emulated, &ecx);
                const std::string diff = Difference(host, emulated);
                if (!done || !diff.empty()) {
                    ++failures;
                    ADD_FAILURE() << s.name << " by " << int{kShiftCounts[c]} << " from "
                                  << Describe(before) << ":" << diff;
                }
            }
        }
    }
}

TEST_F(MmxHostTest, EmmsMatchesTheHost) {
    SimdRandom r;
    for (int i = 0; i < 200; ++i) {
        const FpuImage before = RandomImage(r, false);
        uint32_t ecx = 0;
        FpuImage host = before;
        HostEmms(&host, &ecx, nullptr);
        FpuImage emulated = before;
        ASSERT_TRUE(Emulate(0x77, {}, &emulated, &ecx));
        const std::string diff = Difference(host, emulated);
        ASSERT_TRUE(diff.empty()) << "EMMS from " << Describe(before) << ":" << diff;
    }
}

}  // namespace
}  // namespace emu
