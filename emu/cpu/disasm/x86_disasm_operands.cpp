// SPDX-License-Identifier: GPL-2.0-or-later
// Operand texts: a ModRM byte (with its SIB byte and displacement) becomes a register name or an
// address expression such as "DS:[BX+SI+4h]", and the operand state holds the effective address,
// the segment and pointers to the current values, as the interpreter's ModRM decoders leave them.
#include <cstring>

#include "emu/cpu/disasm/x86_disasm.h"
#include "emu/cpu/disasm/x86_disasm_values.h"

namespace emu {

namespace {

using dasm::kByteNames;
using dasm::kDwordNames;
using dasm::kWordNames;

// Indexed by segment number. 6 and 7 stand for no segment register, so their names are empty.
constexpr const char* kSegmentRegisterNames[8] = {"ES", "CS", "SS", "DS", "FS", "GS", "", ""};
// The default segment of a 32-bit base register.
constexpr const char* kBaseSegmentNames[8] = {"DS", "DS", "DS", "DS", "SS", "SS", "DS", "DS"};

uint32_t Reg(uint8_t modrm) {
    return (modrm >> 3) & 7;
}

// "+4h", "-2h", "+0h": the sign, then the magnitude (80000000h keeps its own bit pattern).
void FormatDisplacement(common::NarrowString& text, int32_t value) {
    // Negating in unsigned arithmetic avoids the signed overflow that the lowest value would
    // cause. For -2 it is 0 - FFFFFFFEh = 2.
    const uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    StringFormat(&text, "%c%Xh", value < 0 ? '-' : '+', magnitude);
}

}  // namespace

// Like its word and dword counterparts, it leaves in registerValue a pointer from the register
// table, not a number, so the caller must read it with the same width. All eight register numbers
// have a name, so this cannot fail.
bool X86Disassembler::DasmRegByte(common::NarrowString& text, uint8_t modrm) {
    registerValue = cpu.reg8[Reg(modrm)];
    text.Assign(kByteNames[Reg(modrm)], -1);
    return true;
}

bool X86Disassembler::DasmRegWord(common::NarrowString& text, uint8_t modrm) {
    registerValue = cpu.reg16[Reg(modrm)];
    text.Assign(kWordNames[Reg(modrm)], -1);
    return true;
}

bool X86Disassembler::DasmRegDword(common::NarrowString& text, uint8_t modrm) {
    registerValue = cpu.reg32[Reg(modrm)];
    text.Assign(kDwordNames[Reg(modrm)], -1);
    return true;
}

bool X86Disassembler::DasmSegmentRegister(common::NarrowString& text, uint8_t modrm) {
    // The 286 class has no FS and GS: their numbers are as invalid there as 6 and 7. The 8086
    // class reads the low two bits of the number: 4-7 are ES, CS, SS and DS again.
    const uint32_t number = cpu.Is8086Class() ? Reg(modrm) & 3 : Reg(modrm);
    SegmentCache* segment = number > 3 && cpu.Is286Class() ? nullptr : cpu.segmentByCode[number];
    // Stored before the null test, so after a failure registerValue is null instead of an earlier
    // operand's pointer. The text is left untouched then, and callers take an empty text as the
    // sign to print their pattern.
    registerValue = segment;
    if (segment == nullptr) {
        // Silent during a disassembly: the raisers act only while exceptions are unmasked.
        cpu.RaiseUd();
        return false;
    }
    text.Assign(kSegmentRegisterNames[number], -1);
    return true;
}

// This and the next four methods only fix the width for ModRm, which does the work.
bool X86Disassembler::DasmModRmByte(common::NarrowString& text, uint8_t modrm, bool read) {
    return ModRm(text, modrm, read, Width::kByte);
}
bool X86Disassembler::DasmModRmWord(common::NarrowString& text, uint8_t modrm, bool read) {
    return ModRm(text, modrm, read, Width::kWord);
}
bool X86Disassembler::DasmModRmDword(common::NarrowString& text, uint8_t modrm, bool read) {
    return ModRm(text, modrm, read, Width::kDword);
}
bool X86Disassembler::DasmModRmFword(common::NarrowString& text, uint8_t modrm, bool read) {
    return ModRm(text, modrm, read, Width::kFword);
}
bool X86Disassembler::DasmModRmQword(common::NarrowString& text, uint8_t modrm, bool read) {
    return ModRm(text, modrm, read, Width::kQword);
}

// Mod 3 names a register; the other forms are memory, decoded by address size. In both cases
// operandPtr ends up at the bytes of the operand, and memoryOperand tells the callers which kind
// it was.
bool X86Disassembler::ModRm(common::NarrowString& text, uint8_t modrm, bool read, Width width) {
    const uint32_t rm = modrm & 7;
    if ((modrm & 0xC0) == 0xC0) {
        cpu.memoryOperand = 0;
        switch (width) {
            case Width::kByte:
                cpu.operandPtr = cpu.reg8[rm];
                text.Assign(kByteNames[rm], -1);
                break;
            case Width::kWord:
                cpu.operandPtr = cpu.reg16[rm];
                text.Assign(kWordNames[rm], -1);
                break;
            // The six- and eight-byte widths also land here and get a dword register. A caller
            // that needs memory for them must test memoryOperand itself.
            default:
                cpu.operandPtr = cpu.reg32[rm];
                text.Assign(kDwordNames[rm], -1);
                break;
        }
        return true;
    }
    const bool formed = cpu.addressSize32 != 0 ? ModRm32(text, modrm) : ModRm16(text, modrm);
    if (!formed) {
        return false;
    }
    // Set even if nothing is read. The scratch bytes hold this operand's value only when read was
    // true and the result is true.
    cpu.operandPtr = cpu.operandScratch.data();
    return !read || ReadOperand(width);
}

// Copies the memory operand into the scratch buffer at the address just formed, so ModRm16 or
// ModRm32 must have succeeded first. For the widths above a byte, a failed inspection leaves the
// buffer as it was.
bool X86Disassembler::ReadOperand(Width width) {
    SegmentCache* segment = cpu.operandSegment;
    const uint32_t offset = cpu.effectiveAddress;
    uint8_t* scratch = cpu.operandScratch.data();
    switch (width) {
        case Width::kByte:
            return InspectByte(segment, offset, scratch);
        case Width::kWord: {
            uint16_t v = 0;
            if (!InspectWord(segment, offset, &v)) {
                return false;
            }
            StoreU16(scratch, v);
            return true;
        }
        case Width::kDword: {
            uint32_t v = 0;
            if (!InspectDword(segment, offset, &v)) {
                return false;
            }
            StoreU32(scratch, v);
            return true;
        }
        case Width::kFword: {
            uint8_t v[8] = {};
            if (!InspectFword(segment, offset, v)) {
                return false;
            }
            // A far pointer is six bytes; the rest of the local buffer is padding and is not
            // copied.
            std::memcpy(scratch, v, 6);
            return true;
        }
        case Width::kQword: {
            uint64_t v = 0;
            if (!InspectQword(segment, offset, &v)) {
                return false;
            }
            StoreU64(scratch, v);
            return true;
        }
    }
    // Reached only by a value outside the enumeration, as each width above returns by itself.
    return false;
}

bool X86Disassembler::FetchDisplacement(uint32_t mod, bool dword, common::NarrowString& text,
                                        uint32_t& address) {
    int32_t value = 0;
    if (mod == 1) {
        uint8_t d = 0;
        if (!DasmFetchByte(&d)) {
            return false;
        }
        // Sign extension: FEh becomes -2, stored in address as FFFFFFFEh. Adding a register then
        // wraps round to two below it.
        value = static_cast<int8_t>(d);
    } else if (mod == 2 && dword) {
        uint32_t d = 0;
        if (!DasmFetchDword(&d)) {
            return false;
        }
        value = static_cast<int32_t>(d);
    } else if (mod == 2) {
        uint16_t d = 0;
        if (!DasmFetchWord(&d)) {
            return false;
        }
        value = static_cast<int16_t>(d);
    } else {
        // Mod 0 has no displacement here. Text and address keep what the caller gave them, which
        // must therefore be an empty string and zero.
        return true;
    }
    address = static_cast<uint32_t>(value);
    FormatDisplacement(text, value);
    return true;
}

bool X86Disassembler::ModRm16(common::NarrowString& text, uint8_t modrm) {
    struct Form {
        const char* pattern;
        // Registers added: BX, SI, DI, BP by bit.
        uint8_t registers;
        bool stack;
    };
    enum : uint8_t { kBx = 1, kSi = 2, kDi = 4, kBp = 8 };
    // Ordered by the r/m number. Each pattern takes exactly two strings, the segment name and then
    // the displacement, because one call below formats them all.
    static constexpr Form kForms[8] = {
        {"%s:[BX+SI%s]", kBx | kSi, false}, {"%s:[BX+DI%s]", kBx | kDi, false},
        {"%s:[BP+SI%s]", kBp | kSi, true},  {"%s:[BP+DI%s]", kBp | kDi, true},
        {"%s:[SI%s]", kSi, false},          {"%s:[DI%s]", kDi, false},
        {"%s:[BP%s]", kBp, true},           {"%s:[BX%s]", kBx, false},
    };
    const uint32_t mod = modrm >> 6;
    const uint32_t rm = modrm & 7;
    common::NarrowString displacement;
    uint32_t address = 0;
    if (!FetchDisplacement(mod, /*dword=*/false, displacement, address)) {
        return false;
    }
    cpu.memoryOperand = 1;
    cpu.effectiveAddress = address;
    // With mod 0 the [BP] form is replaced by a plain 16-bit address. FetchDisplacement has
    // consumed nothing in this mode, so the word is fetched here.
    if (mod == 0 && rm == 6) {
        uint16_t direct = 0;
        if (!DasmFetchWord(&direct)) {
            return false;
        }
        // The text treats the word as signed while the address does not: FFF0h is shown as "-10h",
        // but effectiveAddress is FFF0h.
        const auto value = static_cast<int16_t>(direct);
        cpu.effectiveAddress = static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFFF;
        cpu.operandSegment = cpu.dataSegmentInEffect;
        if (segmentName.IsEmpty()) {
            segmentName.Assign("DS", -1);
        }
        const uint32_t magnitude =
            value < 0 ? static_cast<uint32_t>(-int32_t{value}) : static_cast<uint32_t>(value);
        StringFormat(&displacement, "%s%Xh", value < 0 ? "-" : "", magnitude);
        StringFormat(&text, "%s:[%s]", segmentName.CStr(), displacement.CStr());
        return true;
    }
    const Form& form = kForms[rm];
    if ((form.registers & kBx) != 0) {
        address += cpu.BX();
    }
    if ((form.registers & kSi) != 0) {
        address += cpu.SI();
    }
    if ((form.registers & kDi) != 0) {
        address += cpu.DI();
    }
    if ((form.registers & kBp) != 0) {
        address += cpu.BP();
    }
    // 16-bit addresses wrap within 64 KB: BX = FFFFh with +2h gives 10001h, which becomes 1.
    cpu.effectiveAddress = address & 0xFFFF;
    cpu.operandSegment = form.stack ? cpu.stackSegmentInEffect : cpu.dataSegmentInEffect;
    if (segmentName.IsEmpty()) {
        segmentName.Assign(form.stack ? "SS" : "DS", -1);
    }
    StringFormat(&text, form.pattern, segmentName.CStr(), displacement.CStr());
    return true;
}

bool X86Disassembler::ModRm32(common::NarrowString& text, uint8_t modrm) {
    const uint32_t mod = modrm >> 6;
    const uint32_t rm = modrm & 7;
    uint8_t sib = 0;
    // The SIB byte stands between the ModRM byte and the displacement, so it has to be fetched
    // before FetchDisplacement runs.
    if (rm == 4 && !DasmFetchByte(&sib)) {
        return false;
    }
    common::NarrowString displacement;
    uint32_t address = 0;
    if (!FetchDisplacement(mod, /*dword=*/true, displacement, address)) {
        return false;
    }
    cpu.memoryOperand = 1;
    cpu.effectiveAddress = address;
    // A direct address or a SIB form without base: the dword that follows, in DS.
    auto direct = [&](const char* positive) {
        uint32_t d = 0;
        if (!DasmFetchDword(&d)) {
            return false;
        }
        address = d;
        cpu.effectiveAddress = d;
        cpu.operandSegment = cpu.dataSegmentInEffect;
        if (segmentName.IsEmpty()) {
            segmentName.Assign("DS", -1);
        }
        const auto value = static_cast<int32_t>(d);
        // The caller chooses the sign text for a positive value: none when the number stands
        // alone, "+" when it follows a scaled index.
        StringFormat(&displacement, "%s%Xh", value < 0 ? "-" : positive, value < 0 ? 0u - d : d);
        return true;
    };
    auto useBase = [&](uint32_t base) {
        // The table entry points to a segment pointer, and following it here picks the segment
        // that applies at the time of decoding.
        cpu.operandSegment = *cpu.baseSegment[base];
        // Adds to the displacement already held in address; unsigned arithmetic wraps at 32 bits.
        address += cpu.Reg32(base);
        if (segmentName.IsEmpty()) {
            segmentName.Assign(kBaseSegmentNames[base], -1);
        }
    };
    if (rm == 5 && mod == 0) {
        if (!direct("")) {
            return false;
        }
        StringFormat(&text, "%s:[%s]", segmentName.CStr(), displacement.CStr());
        return true;
    }
    if (rm != 4) {
        useBase(rm);
        cpu.effectiveAddress = address;
        StringFormat(&text, "%s:[%s%s]", segmentName.CStr(), kDwordNames[rm], displacement.CStr());
        return true;
    }
    const uint32_t scale = sib >> 6;
    const uint32_t index = (sib >> 3) & 7;
    const uint32_t base = sib & 7;
    // Base 5 means EBP except with mod 0, where a dword address takes the place of the base.
    const bool hasBase = !(base == 5 && mod == 0);
    if (hasBase) {
        useBase(base);
    } else if (!direct("+")) {
        return false;
    }
    const char* baseName = hasBase ? kDwordNames[base] : "";
    // Index 4 means no index, so ESP cannot be scaled and the scale bits are ignored.
    if (index == 4) {
        cpu.effectiveAddress = address;
        StringFormat(&text, "%s:[%s%s]", segmentName.CStr(), baseName, displacement.CStr());
        return true;
    }
    // The scale is a shift count: 2 multiplies by 4. With EBX = 1000h, ECX = 10h and displacement
    // 8 the address is 1000h + 8h + 40h = 1048h, shown as "DS:[EBX+ECX*4+8h]".
    address += cpu.Reg32(index) << scale;
    cpu.effectiveAddress = address;
    StringFormat(&text, "%s:[%s%s%s*%d%s]", segmentName.CStr(), baseName, hasBase ? "+" : "",
                 kDwordNames[index], 1 << scale, displacement.CStr());
    return true;
}

}  // namespace emu
