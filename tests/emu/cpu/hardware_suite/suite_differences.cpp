// SPDX-License-Identifier: GPL-2.0-or-later
#include "suite_differences.h"

#include <algorithm>

namespace emu::suite {

namespace {

// The largest store of the coprocessor into its operand: FNSAVE with a 16-bit environment.
constexpr uint32_t kCoprocessorStoreBytes = 94;

// The r/m operand of t's ModRM byte in the initial state: false for a register operand (its
// register number in *rm), else the segment base and the offset.
bool MemoryOperand(const MooTest& t, uint32_t* base, uint16_t* offset, uint32_t* rm) {
    // Decode strips the prefixes, so body[0] is the opcode, body[1] the ModRM byte and body[2] the
    // start of any displacement.
    const Decoded d = Decode(t);
    if (d.body.size() < 2) {
        return false;
    }
    const uint8_t modrm = d.body[1];
    const uint32_t mod = modrm >> 6;
    *rm = modrm & 7;
    if (mod == 3) {
        return false;
    }
    auto reg = [&](Reg r) { return uint32_t{t.Initial(r)}; };
    static constexpr Reg kFirst[8] = {Reg::kBx, Reg::kBx, Reg::kBp, Reg::kBp,
                                      Reg::kSi, Reg::kDi, Reg::kBp, Reg::kBx};
    uint32_t ea = reg(kFirst[*rm]);
    // r/m 0 to 3 add an index to BX or BP, SI for the even numbers and DI for the odd ones; 4 to 7
    // use one register alone.
    if (*rm < 4) {
        ea += reg((*rm & 1) != 0 ? Reg::kDi : Reg::kSi);
    }
    bool stack = *rm == 2 || *rm == 3 || *rm == 6;
    // Mod 0 with r/m 6 is a plain 16-bit address: the BP sum is dropped and the default segment
    // goes back to DS. Bytes 34 12 give offset 1234h.
    if (mod == 0 && *rm == 6) {
        ea = d.body.size() > 3 ? d.body[2] | (d.body[3] << 8) : 0;
        stack = false;
    } else if (mod == 1 && d.body.size() > 2) {
        // The byte is sign-extended and the sum wraps: with BX = 0010h, FEh (-2) gives 000Eh.
        ea += static_cast<uint32_t>(static_cast<int8_t>(d.body[2]));
    } else if (mod == 2 && d.body.size() > 3) {
        ea += d.body[2] | (d.body[3] << 8);
    }
    static constexpr Reg kSegments[4] = {Reg::kEs, Reg::kCs, Reg::kSs, Reg::kDs};
    const Reg segment = d.segment >= 0 ? kSegments[d.segment] : stack ? Reg::kSs : Reg::kDs;
    *base = reg(segment) << 4;
    *offset = static_cast<uint16_t>(ea);
    return true;
}

// Whether every address lies in the bytes [offset, offset + size) of the segment at base
// (offsets wrap at 64 KB, addresses at 1 MB).
bool WithinOperand(const std::vector<uint32_t>& addresses, uint32_t base, uint16_t offset,
                   uint32_t size) {
    return std::all_of(addresses.begin(), addresses.end(), [&](uint32_t address) {
        for (uint32_t i = 0; i < size; ++i) {
            // The offset is cut to 16 bits before the base is added, so the byte after offset
            // FFFFh is offset 0000h of the same segment.
            if (((base + ((offset + i) & 0xFFFF)) & 0xFFFFF) == address) {
                return true;
            }
        }
        return false;
    });
}

// Nothing changed: the state is the test's initial one.
bool Unchanged(const MooTest& t, const Observed& o) {
    return RegisterMismatch(t, o, true, 0xFFFF) == 0 && RamMismatch(t, o, true).empty();
}

bool Coprocessor(const MooTest& t, const Observed& o, uint16_t flagsMask) {
    // A refused instruction is held to the initial state with every flag bit compared; flagsMask
    // plays no part here.
    if (o.fault == Vector::kNM) {
        return !SiliconDivideError(t) && Unchanged(t, o);
    }
    // Any other fault fails, and so does a register that differs from the silicon's final state:
    // only RAM may differ from here on.
    if (o.fault >= 0 || RegisterMismatch(t, o, false, flagsMask) != 0) {
        return false;
    }
    uint32_t base = 0;
    uint16_t offset = 0;
    uint32_t rm = 0;
    const std::vector<uint32_t> ram = RamMismatch(t, o, false);
    return ram.empty() || (MemoryOperand(t, &base, &offset, &rm) &&
                           WithinOperand(ram, base, offset, kCoprocessorStoreBytes));
}

// The opcode part of a file name: "D2.0" -> "D2".
std::string OpcodeOf(const std::string& file) {
    return file.substr(0, 2);
}

bool InRange(const std::string& file, const Difference& d) {
    const std::string first = d.first;
    const std::string last = d.last;
    // A two-character row takes only two-character files: D8..DF covers "D9" but not "D9.0".
    // Digits sort before capital letters, so string order is numeric order for uppercase hex.
    if (first.size() == 2) {
        const std::string op = OpcodeOf(file);
        return file.size() == 2 && op >= first && op <= last;
    }
    return file.size() == 4 && OpcodeOf(file) == OpcodeOf(first) && file >= first && file <= last;
}

}  // namespace

Decoded Decode(const MooTest& t) {
    Decoded d;
    size_t i = 0;
    for (; i < t.bytes.size(); ++i) {
        const uint8_t b = t.bytes[i];
        if (b == 0xF2 || b == 0xF3) {
            d.rep = true;
        } else if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E) {
            // Bits 3 and 4 hold the segment number: 26h gives 0, 2Eh 1, 36h 2 and 3Eh 3. A later
            // override replaces an earlier one.
            d.segment = (b >> 3) & 3;
        } else if (b != 0xF0) {
            break;
        }
    }
    d.body.assign(t.bytes.begin() + static_cast<std::ptrdiff_t>(i), t.bytes.end());
    return d;
}

bool SiliconDivideError(const MooTest& t) {
    return t.Final(Reg::kCs) == 0 && t.Final(Reg::kIp) == 0x0400;
}

const std::vector<Difference>& Differences() {
    // Built on the first call and kept until the program ends, so the pointers that FindDifference
    // hands out stay valid.
    static const std::vector<Difference> kRows = {
        {"D8", "DF", nullptr, Excuse::kCoprocessor,
         "the x87 escapes run on the coprocessor (the rig has none)"},
    };
    return kRows;
}

const Difference* FindDifference(const std::string& file, const MooTest& t) {
    // The first matching row wins, so a narrow row has to stand before a wider one that covers the
    // same file.
    for (const Difference& d : Differences()) {
        if (InRange(file, d) && (d.applies == nullptr || d.applies(t))) {
            return &d;
        }
    }
    return nullptr;
}

bool Excused(const Difference& d, const MooTest& t, const Observed& o, uint16_t flagsMask) {
    switch (d.excuse) {
        case Excuse::kCoprocessor:
            return Coprocessor(t, o, flagsMask);
    }
    return false;
}

bool WholeFileDifference(const std::string& file) {
    const auto& rows = Differences();
    return std::any_of(rows.begin(), rows.end(), [&](const Difference& d) {
        // Rows with a predicate do not count, even if several of them together would cover the
        // whole file.
        return InRange(file, d) && d.applies == nullptr;
    });
}

}  // namespace emu::suite
