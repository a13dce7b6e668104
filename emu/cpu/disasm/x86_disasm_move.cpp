// SPDX-License-Identifier: GPL-2.0-or-later
// Data transfer: MOV in its one-byte forms, LEA, the far-pointer loads, XCHG, NOP, XLAT, SAHF,
// LAHF and the two-byte MOVZX, MOVSX, BSWAP and MOVD. A segment-register load shows only the
// selector it would load: no descriptor is looked up and no protection check is shown.
#include <cstring>

#include "emu/cpu/disasm/x86_disasm.h"
#include "emu/cpu/disasm/x86_disasm_values.h"

namespace emu {

namespace {

using dasm::kByteNames;
using dasm::kDwordNames;
using dasm::kImmPatterns;
using dasm::kRegPatterns;
using dasm::kRmPatterns;
using dasm::kWordNames;
using dasm::ValueAt;

// Indexed by the size code used throughout these methods: 0 for a byte, 1 for a word, 2 for a
// dword. The pattern tables and NamesOf take the same code.
constexpr const char* kAccumulators[3] = {"AL", "AX", "EAX"};

const char* const* NamesOf(uint32_t size) {
    return size == 0 ? kByteNames : size == 1 ? kWordNames : kDwordNames;
}

}  // namespace

// Turns a size code into the matching ModRM decoder. With read false only the text and the address
// are formed and memory is left alone, which is what a pure destination needs; with read true the
// current value is fetched as well, and a failed fetch makes the result false.
bool X86Disassembler::DasmModRmSizedRead(common::NarrowString& text, uint8_t modrm, uint32_t size,
                                         bool read) {
    switch (size) {
        case 0:
            return DasmModRmByte(text, modrm, read);
        case 1:
            return DasmModRmWord(text, modrm, read);
        default:
            return DasmModRmDword(text, modrm, read);
    }
}

// Fetches an immediate of the operand's size and widens it with zeros, so a byte F0h arrives as
// F0h and not as FFFFFFF0h. A false result means the instruction bytes could not be fetched, and
// callers then show a pattern instead of a number.
bool X86Disassembler::FetchSized(uint32_t size, uint32_t* out) {
    if (size == 0) {
        uint8_t v = 0;
        const bool ok = DasmFetchByte(&v);
        *out = v;
        return ok;
    }
    if (size == 1) {
        uint16_t v = 0;
        const bool ok = DasmFetchWord(&v);
        *out = v;
        return ok;
    }
    return DasmFetchDword(out);
}

// 88h-8Bh: bit 1 of the opcode moves into the register.
bool X86Disassembler::MoveRegister(uint32_t row) {
    // The two low opcode bits decide everything here. 8Bh ends in binary 11: bit 1 makes the
    // register the destination, bit 0 rules out the byte form. 88h ends in 00: a byte store into
    // r/m.
    const bool toRegister = (row & 2) != 0;
    const uint32_t size = RowSize(row, (row & 1) == 0);
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm)) {
        if (toRegister) {
            StringFormat(&mnemonic, "MOV %s,%s", kRegPatterns[size], kRmPatterns[size]);
        } else {
            StringFormat(&mnemonic, "MOV %s,%s", kRmPatterns[size], kRegPatterns[size]);
        }
        return false;
    }
    common::NarrowString t;
    common::NarrowString r;
    // Only a load needs the current value of the r/m operand. For a store, read is false, so a
    // destination that cannot be inspected still gets its full effect text.
    const bool formed = DasmModRmSizedRead(t, modrm, size, toRegister);
    DasmRegSized(r, modrm, size);
    // The text is empty only if the address itself could not be formed. When just the memory read
    // failed, the text is already complete, so the mnemonic shows the real operand even though the
    // method returns false below.
    const char* shownT = t.IsEmpty() ? kRmPatterns[size] : t.CStr();
    if (toRegister) {
        StringFormat(&mnemonic, "MOV %s,%s", r.CStr(), shownT);
    } else {
        StringFormat(&mnemonic, "MOV %s,%s", shownT, r.CStr());
    }
    if (!formed) {
        return false;
    }
    const bool memory = cpu.memoryOperand != 0;
    if (toRegister) {
        StringFormat(&effect, "%s:=(", r.CStr());
        AppendOperand(t, memory);
        // operandPtr leads to the register itself or to the scratch copy of the memory value, so
        // one expression serves both kinds of operand.
        effect.AppendFormat("=%Xh)", ValueAt(cpu.operandPtr, size));
    } else {
        effect.Clear();
        AppendOperand(t, memory);
        effect.AppendFormat(":=(%s=%Xh)", r.CStr(), ValueAt(registerValue, size));
    }
    AppendSegmentTail(memory);
    return true;
}

// Shows a store of a segment selector. The r/m operand is a destination, hence read is false. Both
// halves of the mnemonic are written before either result is tested, so a bad segment number still
// leaves a readable line with "segr16" in its place.
bool X86Disassembler::MoveFromSegment(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm, wide32 ? "MOV r/m32,segr16" : "MOV r/m16,segr16")) {
        return false;
    }
    common::NarrowString t;
    common::NarrowString s;
    const bool formed = wide32 ? DasmModRmDword(t, modrm, false) : DasmModRmWord(t, modrm, false);
    StringFormat(&mnemonic, "MOV %s,", t.IsEmpty() ? (wide32 ? "r/m32" : "r/m16") : t.CStr());
    const bool segmentKnown = DasmSegmentRegister(s, modrm);
    mnemonic.Append(segmentKnown ? s.CStr() : "segr16");
    if (!formed || !segmentKnown) {
        return false;
    }
    const bool memory = cpu.memoryOperand != 0;
    // DasmSegmentRegister left a SegmentCache pointer in registerValue. The cast holds only while
    // no general-register decoder runs in between, and the segmentKnown test above has already
    // excluded null.
    const auto* segment = static_cast<const SegmentCache*>(registerValue);
    effect.Clear();
    AppendOperand(t, memory);
    effect.AppendFormat(":=(%s=%Xh)", s.CStr(), uint32_t{segment->selector});
    AppendSegmentTail(memory);
    return true;
}

bool X86Disassembler::MoveToSegment(uint32_t /*row*/) {
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm, "MOV segr16,r/m16")) {
        return false;
    }
    common::NarrowString t;
    common::NarrowString s;
    // The source is a word whatever the operand size, and it is read because the effect shows the
    // selector to be loaded. An operand that cannot be read returns before the segment number is
    // judged, so no #UD text appears then.
    const bool formed = DasmModRmWord(t, modrm, true);
    const bool segmentKnown = DasmSegmentRegister(s, modrm);
    StringFormat(&mnemonic, "MOV %s,%s", s.IsEmpty() ? "segr16" : s.CStr(),
                 t.IsEmpty() ? "r/m16" : t.CStr());
    if (!formed) {
        return false;
    }
    // CS is no destination from the 286 class on: the processor refuses it as it refuses the
    // numbers above GS, so step-over must not run on to the next instruction. The 8086 class
    // loads CS, and the next instruction comes from the new code segment.
    const bool codeSegment = registerValue == &cpu.CS;
    if (!segmentKnown || (codeSegment && !cpu.Is8086Class())) {
        effect.Assign("#UD (invalid segreg index)", -1);
        return false;
    }
    // Only the 8086 class gets here with CS. ModRM E8h has 5 in its register field; that class
    // keeps the low two bits, 5 & 3 = 1, so the text reads MOV CS,AX and the fall-through is ruled
    // out.
    if (codeSegment) {
        flags |= DasmFlag::kNoFallThrough;
    }
    const bool memory = cpu.memoryOperand != 0;
    StringFormat(&effect, "%s:=(", s.CStr());
    AppendOperand(t, memory);
    effect.AppendFormat("=%Xh)", ValueAt(cpu.operandPtr, 1));
    AppendSegmentTail(memory);
    return true;
}

// A0h-A3h: bit 1 of the opcode stores the accumulator.
bool X86Disassembler::MoveAccumulatorOffset(uint32_t row) {
    // A1h has bit 1 clear and bit 0 set: a load of AX or EAX. A2h has them the other way round: a
    // store of AL.
    const bool store = (row & 2) != 0;
    const uint32_t size = RowSize(row, (row & 1) == 0);
    const char* acc = kAccumulators[size];
    // A segment name that is already set stays; only an empty one becomes DS. This must precede
    // the texts below, which print the name.
    if (segmentName.IsEmpty()) {
        segmentName.Assign("DS", -1);
    }
    // The width of the offset in the instruction follows the address size, while the accumulator
    // follows the operand size. The two are independent, so a 32-bit offset can go with AL or AX.
    const bool address32 = cpu.addressSize32 != 0;
    uint32_t offset = 0;
    bool fetched = false;
    if (address32) {
        fetched = DasmFetchDword(&offset);
    } else {
        uint16_t v = 0;
        fetched = DasmFetchWord(&v);
        offset = v;
    }
    if (!fetched) {
        const char* m = address32 ? "m32" : "m16";
        if (store) {
            StringFormat(&mnemonic, "MOV %s,%s", m, acc);
        } else {
            StringFormat(&mnemonic, "MOV %s,%s", acc, m);
        }
        return false;
    }
    SegmentCache* segment = cpu.dataSegmentInEffect;
    if (store) {
        StringFormat(&mnemonic, "MOV %s:[%Xh],%s", segmentName.CStr(), offset, acc);
        // There is no ModRM byte, so no decoder has set the operand state. The segment and offset
        // are stored here by hand, before the operand is appended as memory.
        cpu.operandSegment = segment;
        cpu.effectiveAddress = offset;
        effect.Clear();
        AppendOperand(segmentName, true);
        // Cuts EAX to the part that is stored: with EAX = 12345678h the text shows 78h for AL,
        // 5678h for AX and the whole value for EAX.
        effect.AppendFormat(":=(%s=%Xh)", acc,
                            cpu.EAX & (size == 0   ? 0xFFu
                                       : size == 1 ? 0xFFFFu
                                                   : 0xFFFFFFFFu));
        AppendSegmentTail(true);
        return true;
    }
    StringFormat(&mnemonic, "MOV %s,%s:[%Xh]", acc, segmentName.CStr(), offset);
    // A load shows the value found in memory, so it must be inspected first. If that fails, the
    // mnemonic is already complete, and the operand state has not been touched.
    uint32_t value = 0;
    bool read = false;
    if (size == 0) {
        uint8_t v = 0;
        read = InspectByte(segment, offset, &v);
        value = v;
    } else if (size == 1) {
        uint16_t v = 0;
        read = InspectWord(segment, offset, &v);
        value = v;
    } else {
        read = InspectDword(segment, offset, &value);
    }
    if (!read) {
        return false;
    }
    cpu.operandSegment = segment;
    cpu.effectiveAddress = offset;
    StringFormat(&effect, "%s:=(", acc);
    AppendOperand(segmentName, true);
    effect.AppendFormat("=%Xh)", value);
    AppendSegmentTail(true);
    return true;
}

bool X86Disassembler::MoveRegisterImmediate(uint32_t row) {
    const uint32_t size = RowSize(row, (row & 0xFF) < 0xB8);
    // The low byte of row is the opcode: B0h-B7h take a byte, B8h-BFh a word or dword. The low
    // three bits pick the register, so B9h gives 1, which is CX or ECX.
    uint32_t i = 0;
    if (!FetchSized(size, &i)) {
        StringFormat(&mnemonic, "MOV %s,%s", kRegPatterns[size], kImmPatterns[size]);
        return false;
    }
    const char* name = NamesOf(size)[row & 7];
    StringFormat(&mnemonic, "MOV %s,%Xh", name, i);
    StringFormat(&effect, "%s:=%Xh", name, i);
    return true;
}

bool X86Disassembler::MoveRmImmediate(uint32_t row) {
    const uint32_t size = RowSize(row, (row & 0xFF) == 0xC6);
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm)) {
        StringFormat(&mnemonic, "MOV %s,%s", kRmPatterns[size], kImmPatterns[size]);
        return false;
    }
    common::NarrowString t;
    const bool formed = DasmModRmSizedRead(t, modrm, size, false);
    StringFormat(&mnemonic, "MOV %s,", t.IsEmpty() ? kRmPatterns[size] : t.CStr());
    uint32_t i = 0;
    // The immediate comes after the SIB byte and displacement in the instruction, so the operand
    // has to be decoded first. If those bytes ran out, the position of the immediate is unknown;
    // the short circuit skips the fetch and the pattern takes its place.
    if (!formed || !FetchSized(size, &i)) {
        mnemonic.Append(kImmPatterns[size]);
        return false;
    }
    mnemonic.AppendFormat("%Xh", i);
    const bool memory = cpu.memoryOperand != 0;
    effect.Clear();
    AppendOperand(t, memory);
    effect.AppendFormat(":=%Xh", i);
    AppendSegmentTail(memory);
    return true;
}

// LEA computes an address and touches no memory, so the operand is decoded with read false and the
// result comes from effectiveAddress. An address in an unreadable page is therefore shown like any
// other.
bool X86Disassembler::LoadEffectiveAddress(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm, wide32 ? "LEA r32,m32" : "LEA r16,m16")) {
        return false;
    }
    common::NarrowString t;
    common::NarrowString r;
    const bool formed = wide32 ? DasmModRmDword(t, modrm, false) : DasmModRmWord(t, modrm, false);
    DasmRegSized(r, modrm, wide32 ? 2 : 1);
    StringFormat(&mnemonic, "LEA %s,%s", r.CStr(),
                 t.IsEmpty() ? (wide32 ? "m32" : "m16") : t.CStr());
    if (!formed) {
        return false;
    }
    // The register form has no address to load. The mnemonic still names the register operand, but
    // the effect becomes #UD and the result false.
    if (cpu.memoryOperand == 0) {
        effect.Assign("#UD (need reg,mem)", -1);
        return false;
    }
    // The address expression without "DS:[" and "]".
    const std::string text = t.CStr();
    // Relies on a two-letter segment name. "DS:[BX+4h]" has 10 characters: skipping 4 and keeping
    // 10 - 5 = 5 leaves "BX+4h". A text of 5 characters or fewer would have nothing between the
    // brackets.
    const std::string expression =
        text.size() > 5 ? text.substr(4, text.size() - 5) : std::string();
    // A 16-bit destination receives the low half only: an effective address of 12345h is shown as
    // 2345h.
    const uint32_t address = wide32 ? cpu.effectiveAddress : cpu.effectiveAddress & 0xFFFF;
    StringFormat(&effect, "lea %s:=%s=%Xh", r.CStr(), expression.c_str(), address);
    return true;
}

// Shared by the five far-pointer loads; word must be in capitals, and segment names the register
// that the opcode implies. The ModRM decoder forms only the address, and the pointer is then
// inspected here so that it can be split into offset and selector.
bool X86Disassembler::FarPointerLoad(const char* word, const char* segment) {
    const bool wide32 = operandSizeOffset != 0;
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm)) {
        StringFormat(&mnemonic, wide32 ? "%s r32,mem48" : "%s r16,mem32", word);
        return false;
    }
    common::NarrowString t;
    common::NarrowString r;
    const bool formed = wide32 ? DasmModRmFword(t, modrm, false) : DasmModRmDword(t, modrm, false);
    DasmRegSized(r, modrm, wide32 ? 2 : 1);
    StringFormat(&mnemonic, "%s %s,%s", word, r.CStr(),
                 t.IsEmpty() ? (wide32 ? "mem48" : "mem32") : t.CStr());
    if (!formed) {
        return false;
    }
    // This test has to come before the inspection: a register operand sets neither operandSegment
    // nor effectiveAddress, so those could still belong to something else.
    if (cpu.memoryOperand == 0) {
        effect.Assign("#UD (need reg,mem)", -1);
        return false;
    }
    uint32_t offset = 0;
    uint32_t selector = 0;
    if (wide32) {
        uint8_t bytes[6] = {};
        if (!InspectFword(cpu.operandSegment, cpu.effectiveAddress, bytes)) {
            return false;
        }
        std::memcpy(&offset, bytes, 4);
        // The selector follows the four offset bytes, low byte first: 08h then 00h gives 0008h.
        selector = uint32_t{bytes[4]} | (uint32_t{bytes[5]} << 8);
    } else {
        uint32_t pointer = 0;
        if (!InspectDword(cpu.operandSegment, cpu.effectiveAddress, &pointer)) {
            return false;
        }
        // The offset lies in the low word: a pointer of 12345678h loads offset 5678h and selector
        // 1234h.
        offset = pointer & 0xFFFF;
        selector = pointer >> 16;
    }
    common::NarrowString lower;
    for (const char* p = word; *p != 0; ++p) {
        // Adding the distance from 'A' to 'a' is right for capital letters only, which is why word
        // may hold nothing else: "LES" becomes "les".
        lower.AppendFormat("%c", static_cast<char>(*p + ('a' - 'A')));
    }
    StringFormat(&effect, "%s (%s:%s):=(%X:%Xh) ", lower.CStr(), segment, r.CStr(), selector,
                 offset);
    AppendOperand(t, true);
    return true;
}

bool X86Disassembler::FarPointerLoadMain(uint32_t row) {
    return (row & 0xFF) == 0xC4 ? FarPointerLoad("LES", "ES") : FarPointerLoad("LDS", "DS");
}

// Everything but B2h and B4h is shown as LGS, so the caller must pass only the three opcodes of
// this family.
bool X86Disassembler::FarPointerLoadSecondary(uint8_t second) {
    switch (second) {
        case 0xB2:
            return FarPointerLoad("LSS", "SS");
        case 0xB4:
            return FarPointerLoad("LFS", "FS");
        default:
            return FarPointerLoad("LGS", "GS");
    }
}

bool X86Disassembler::ExchangeRegister(uint32_t row) {
    const uint32_t size = RowSize(row, (row & 1) == 0);
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm)) {
        StringFormat(&mnemonic, "XCHG %s,%s", kRegPatterns[size], kRmPatterns[size]);
        return false;
    }
    common::NarrowString t;
    common::NarrowString r;
    // Both operands are sources as well as destinations, so the r/m side is read. Memory that
    // cannot be inspected ends the method with a mnemonic but no exchange effect.
    const bool formed = DasmModRmSizedRead(t, modrm, size, true);
    DasmRegSized(r, modrm, size);
    StringFormat(&mnemonic, "XCHG %s,%s", r.CStr(), t.IsEmpty() ? kRmPatterns[size] : t.CStr());
    if (!formed) {
        return false;
    }
    StringFormat(&effect, "xchg %s,%s (todo)", kRegPatterns[size], kRmPatterns[size]);
    return true;
}

bool X86Disassembler::ExchangeAccumulator(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    // The second register is in the low three bits: 93h gives 3, which is BX or EBX.
    const char* name = (wide32 ? kDwordNames : kWordNames)[row & 7];
    const char* acc = wide32 ? "EAX" : "AX";
    StringFormat(&mnemonic, "XCHG %s,%s", acc, name);
    StringFormat(&effect, "xchg %s,%s (todo)", acc, name);
    return true;
}

// These opcodes have no operand bytes, so nothing is fetched and the result is true in each case.
// Whatever is not listed is shown as XLAT.
bool X86Disassembler::FixedTransfer(uint32_t row) {
    switch (row & 0xFF) {
        case 0x90:
            mnemonic.Assign("NOP", -1);
            effect.Assign("nop (skip)", -1);
            break;
        case 0x9E:
            mnemonic.Assign("SAHF", -1);
            effect.Assign("sahf (todo)", -1);
            break;
        case 0x9F:
            mnemonic.Assign("LAHF", -1);
            effect.Assign("lahf (todo)", -1);
            break;
        default:
            mnemonic.Assign("XLAT", -1);
            effect.Assign("xlat (todo)", -1);
            break;
    }
    return true;
}

bool X86Disassembler::ByteSwap(uint8_t second) {
    // Relies on model codes rising with the processor generation. Up to the last 386 the
    // instruction is invalid, so the text shows a register pattern and the result is false.
    if (cpu.modelCode <= ModelClass::kLast386) {
        mnemonic.Assign(operandSizeOffset != 0 ? "BSWAP r32" : "BSWAP r16", -1);
        mnemonic.Append(" (486+)");
        effect.Assign("#UD (486+)", -1);
        return false;
    }
    const char* name = (operandSizeOffset != 0 ? kDwordNames : kWordNames)[second & 7];
    StringFormat(&mnemonic, "BSWAP %s", name);
    StringFormat(&effect, "bswap %s (todo)", name);
    return true;
}

}  // namespace emu
