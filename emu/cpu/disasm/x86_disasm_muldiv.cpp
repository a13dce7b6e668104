// SPDX-License-Identifier: GPL-2.0-or-later
// The unary group (TEST with an immediate, NOT, NEG, MUL, IMUL, DIV, IDIV), the bit tests with
// an immediate, and the two-byte bit instructions, which are named but not decoded. MUL and DIV
// name their operands without working out the result.
#include <cstring>

#include "emu/cpu/disasm/x86_disasm.h"
#include "emu/cpu/disasm/x86_disasm_values.h"

namespace emu {

namespace {

using dasm::EvenParity;
using dasm::kImmPatterns;
using dasm::kRmPatterns;
using dasm::Letter;
using dasm::Mask;

// The implied operand of MUL and DIV by size code. A byte operation works on AX as a whole; the
// wider ones split the double-width value over two registers, high half first.
constexpr const char* kAccumulators[3] = {"AX", "DX_AX", "EDX_EAX"};
constexpr const char* kMulWords[4] = {"MUL", "IMUL", "DIV", "IDIV"};
constexpr const char* kMulLower[4] = {"mul", "imul", "div", "idiv"};

}  // namespace

// The register field of the ModRM byte picks the member: 0 and 1 are both TEST, 2 is NOT, 3 is
// NEG, 4-7 are the multiplications and divisions. Only TEST calls fetcher, since only it has an
// immediate.
bool X86Disassembler::UnaryMember(uint8_t modrm, ImmediateFetcher fetcher, uint32_t size) {
    const uint32_t reg = (modrm >> 3) & 7;
    common::NarrowString t;
    const bool formed = DasmModRmSized(t, modrm, size);
    const char* shownT = t.IsEmpty() ? kRmPatterns[size] : t.CStr();
    const bool memory = formed && cpu.memoryOperand != 0;
    uint32_t v = 0;
    if (formed) {
        // Copies 1, 2 or 4 bytes for size codes 0, 1 and 2. Since v starts at zero, the bytes not
        // copied stay clear.
        std::memcpy(&v, cpu.operandPtr, 1u << size);
    }
    if (reg <= 1) {
        StringFormat(&mnemonic, "TEST %s,", shownT);
        // The immediate is fetched even when the operand was not formed, so that the mnemonic can
        // show it. A null fetcher counts like a failed fetch; a successful one leaves its result
        // in immediateValue.
        if (fetcher == nullptr || !(this->*fetcher)()) {
            mnemonic.Append(kImmPatterns[size]);
            return false;
        }
        const uint32_t i = immediateValue & Mask(size);
        mnemonic.AppendFormat("%Xh", i);
        if (!formed) {
            return false;
        }
        const uint32_t r = v & i;
        effect.Assign("test (", -1);
        AppendOperand(t, memory);
        // The sign is the top bit for the size: bit 7, 15 or 31. For bytes, F0h & 81h = 80h: sign
        // set, not zero, and one set bit, so parity is odd.
        effect.AppendFormat("=%Xh) & %Xh ? %c%c%c", v, i,
                            Letter('S', (r >> ((8u << size) - 1)) & 1), Letter('Z', r == 0),
                            Letter('P', EvenParity(r)));
        AppendSegmentTail(memory);
        return true;
    }
    if (reg <= 3) {
        const bool neg = reg == 3;
        StringFormat(&mnemonic, neg ? "NEG %s" : "NOT %s", shownT);
        if (!formed) {
            return false;
        }
        // The arithmetic runs in 32 bits, so the mask must cut it to size: for the byte 01h, NEG
        // gives FFh and NOT gives FEh.
        const uint32_t r = (neg ? 0u - v : ~v) & Mask(size);
        effect.Assign(neg ? "neg(" : "not(", -1);
        AppendOperand(t, memory);
        effect.AppendFormat("=%Xh):=%Xh", v, r);
        AppendSegmentTail(memory);
        return true;
    }
    // Only 4-7 are left here, so reg - 4 stays within both word tables: 6 gives index 2, DIV.
    StringFormat(&mnemonic, "%s %s,%s", kMulWords[reg - 4], kAccumulators[size], shownT);
    if (!formed) {
        return false;
    }
    StringFormat(&effect, "%s %s,%s (todo)", kMulLower[reg - 4], kAccumulators[size], t.CStr());
    return true;
}

bool X86Disassembler::UnaryByte(uint8_t modrm, ImmediateFetcher fetcher) {
    return UnaryMember(modrm, fetcher, 0);
}

bool X86Disassembler::UnaryWide(uint8_t modrm, ImmediateFetcher fetcher) {
    return UnaryMember(modrm, fetcher, operandSizeOffset != 0 ? 2 : 1);
}

bool X86Disassembler::BitTestImmediate(uint8_t modrm, ImmediateFetcher fetcher) {
    static constexpr const char* kWords[4] = {"BT", "BTS", "BTR", "BTC"};
    static constexpr const char* kLower[4] = {"bt", "bts", "btr", "btc"};
    // The caller must pass a register field of 4-7, which maps to 0-3: 5 becomes 1, BTS. The
    // tables have no entries for the lower members.
    const uint32_t member = ((modrm >> 3) & 7) - 4;
    const uint32_t size = operandSizeOffset != 0 ? 2 : 1;
    common::NarrowString t;
    const bool formed = DasmModRmSized(t, modrm, size);
    StringFormat(&mnemonic, "%s %s,", kWords[member], t.IsEmpty() ? kRmPatterns[size] : t.CStr());
    if (fetcher == nullptr || !(this->*fetcher)()) {
        mnemonic.Append("im8");
        return false;
    }
    // The bit number is shown in decimal, unlike the other immediates: 1Fh appears as 31.
    mnemonic.AppendFormat("%d", static_cast<int32_t>(immediateValue & 0xFF));
    if (!formed) {
        return false;
    }
    // The mnemonic without its word, from the blank on: the effect keeps that blank too.
    const char* rest = mnemonic.CStr() + std::strlen(kWords[member]);
    StringFormat(&effect, "%s %s (todo)", kLower[member], rest);
    return true;
}

// Picks the words by opcode and the operand pattern by operand size, without fetching the ModRM
// byte. The result is false in each case, because the operand bytes after the opcode have not been
// consumed.
bool X86Disassembler::BitNamedOnly(uint8_t second) {
    const bool wide32 = operandSizeOffset != 0;
    const char* word = nullptr;
    const char* lower = nullptr;
    bool scan = false;
    switch (second) {
        case 0xA3:
            word = "BT";
            lower = "bt";
            break;
        case 0xAB:
            word = "BTS";
            lower = "bts";
            break;
        case 0xB3:
            word = "BTR";
            lower = "btr";
            break;
        case 0xBB:
            word = "BTC";
            lower = "btc";
            break;
        case 0xBC:
            word = "BSF";
            lower = "bsf";
            scan = true;
            break;
        default:
            word = "BSR";
            lower = "bsr";
            scan = true;
            break;
    }
    // The scans write their result to a register, so it comes first; the bit tests name the tested
    // operand first.
    const char* operands =
        scan ? (wide32 ? "r32,r/m32" : "r16,r/m16") : (wide32 ? "r/m32,r32" : "r/m16,r16");
    StringFormat(&mnemonic, "%s %s", word, operands);
    StringFormat(&effect, "%s %s (todo)", lower, operands);
    return false;
}

}  // namespace emu
