// SPDX-License-Identifier: GPL-2.0-or-later
// Arithmetic and logic: the eight two-operand operations in their r/m, accumulator and immediate
// group forms, TEST, INC and DEC, the decimal and ASCII adjustments, SALC, the sign extensions,
// the three-operand IMUL and the two-byte IMUL, CMPXCHG and XADD. Results are computed for
// display only; status flags are shown for CMP and TEST alone.
#include <cstring>

#include "emu/cpu/disasm/x86_disasm.h"
#include "emu/cpu/disasm/x86_disasm_values.h"

namespace emu {

namespace {

using dasm::Bits;
using dasm::EvenParity;
using dasm::kDwordNames;
using dasm::kImmPatterns;
using dasm::kRegPatterns;
using dasm::kRmPatterns;
using dasm::kWordNames;
using dasm::Letter;
using dasm::Mask;
using dasm::ValueAt;

// One of ADD OR ADC SBB AND SUB XOR CMP, by its place in the opcode map (the ModRM.reg of the
// immediate group).
struct Operation {
    // Starts the mnemonic text; the lower-case form below starts the effect text.
    const char* word;
    const char* lower;
    // The operator between the operands; the carry operations repeat it before CF.
    const char* op;
    // When set, the effect text shows CF as a further operand. A carry operation has no
    // sameRegister text, because its result on equal operands still depends on CF.
    bool carry;
    // The texts of an operation on a register with itself, or null.
    const char* sameRegister;
};

// The order is fixed by the instruction encoding: bits 3-5 of the opcode, or ModRM.reg in the
// immediate group, index this table directly, and the case numbers in Compute follow the same
// order. Opcode 2Dh, for example, gives 2Dh >> 3 = 5, which is SUB.
constexpr Operation kOperations[8] = {
    {"ADD", "add", "+", false, nullptr},    {"OR", "or", "|", false, "(test)"},
    {"ADC", "adc", "+", true, nullptr},     {"SBB", "sbc", "-", true, nullptr},
    {"AND", "and", " & ", false, "(test)"}, {"SUB", "sub", "-", false, "(clear)"},
    {"XOR", "xor", "^", false, "(clear)"},  {"CMP", "cmp", "-", false, nullptr},
};
// Callers test for this index before they reach Compute, since a compare shows flag letters
// instead of a stored result.
constexpr uint32_t kCmp = 7;

// Indexed by operand size: 0 for 8 bits, 1 for 16, 2 for 32.
constexpr const char* kAccumulators[3] = {"AL", "AX", "EAX"};

// Works in 32-bit unsigned arithmetic, where overflow and borrow wrap, and cuts the result to the
// operand width at the end. A byte ADD of F0h and 20h gives 110h and returns 10h. The cf argument
// must be 0 or 1 and matters to ADC and SBB alone.
uint32_t Compute(uint32_t operation, uint32_t d, uint32_t s, uint32_t cf, uint32_t size) {
    uint32_t r = 0;
    switch (operation) {
        case 0:
            r = d + s;
            break;
        case 1:
            r = d | s;
            break;
        case 2:
            r = d + s + cf;
            break;
        case 3:
            r = d - s - cf;
            break;
        case 4:
            r = d & s;
            break;
        case 6:
            r = d ^ s;
            break;
        // SUB lands here; CMP would too, but its callers return before computing a result.
        default:
            r = d - s;
            break;
    }
    return r & Mask(size);
}

// "OSZAPC" of d - s at the given width, capitals for a set flag.
void AppendCompareLetters(common::NarrowString& text, uint32_t d, uint32_t s, uint32_t size) {
    const uint32_t n = Bits(size);
    const uint32_t x = (d - s) & Mask(size);
    // Bit k of b is the borrow that bit k of the subtraction takes from bit k+1. This recovers CF,
    // AF and OF from the operands and the difference without a wider type, so the same formula
    // serves 32-bit operands.
    const uint32_t b = ((~d & s) | ((~d | s) & x)) & Mask(size);
    const bool cf = (b >> (n - 1)) & 1;
    const bool af = (b >> 3) & 1;
    // Signed overflow is a disagreement between the borrow out of the top bit and the borrow into
    // it. For the bytes 80h - 01h, x is 7Fh and b is 7Fh: bit 7 is clear and bit 6 set, so OF is
    // set and CF clear, while bit 3 sets AF.
    const bool of = ((b >> (n - 1)) ^ (b >> (n - 2))) & 1;
    const bool sf = (x >> (n - 1)) & 1;
    text.AppendFormat("%c%c%c%c%c%c", Letter('O', of), Letter('S', sf), Letter('Z', x == 0),
                      Letter('A', af), Letter('P', EvenParity(x)), Letter('C', cf));
}

// Shows just the flags that depend on the operands: TEST clears OF and CF and leaves AF undefined.
// For the bytes 80h and 80h, x is 80h, so S is set while Z and P are clear.
void AppendTestLetters(common::NarrowString& text, uint32_t d, uint32_t s, uint32_t size) {
    const uint32_t x = d & s & Mask(size);
    text.AppendFormat("%c%c%c", Letter('S', (x >> (Bits(size) - 1)) & 1), Letter('Z', x == 0),
                      Letter('P', EvenParity(x)));
}

}  // namespace

// A byte form ignores the operand-size half, so rows 00h and 100h both give 0; for the wider forms
// row 01h gives 1 and row 101h gives 2.
uint32_t X86Disassembler::RowSize(uint32_t row, bool byteForm) const {
    return byteForm ? 0 : row >= kOperandSize32Offset ? 2 : 1;
}

bool X86Disassembler::DasmModRmSized(common::NarrowString& text, uint8_t modrm, uint32_t size) {
    switch (size) {
        case 0:
            return DasmModRmByte(text, modrm, true);
        case 1:
            return DasmModRmWord(text, modrm, true);
        default:
            return DasmModRmDword(text, modrm, true);
    }
}

// Besides writing the name, the register decoders point registerValue at the register, which
// callers then read with ValueAt. A later immediate fetch redirects that pointer, so the value has
// to be taken first.
void X86Disassembler::DasmRegSized(common::NarrowString& text, uint8_t modrm, uint32_t size) {
    switch (size) {
        case 0:
            DasmRegByte(text, modrm);
            break;
        case 1:
            DasmRegWord(text, modrm);
            break;
        default:
            DasmRegDword(text, modrm);
            break;
    }
}

// Appends to effect, so the caller must have started the text. For memory it prints the segment
// and address left in the processor's operand state by the latest r/m decode; no other r/m operand
// may be decoded in between.
void X86Disassembler::AppendOperand(const common::NarrowString& name, bool memory) {
    if (memory) {
        effect.AppendFormat("[%X:%X]", uint32_t{cpu.operandSegment->selector},
                            cpu.effectiveAddress);
    } else {
        effect.Append(name.CStr());
    }
}

// Names the segment at the end of the line, since AppendOperand shows its selector as a number.
void X86Disassembler::AppendSegmentTail(bool memory) {
    if (memory) {
        effect.AppendFormat(" (%s)", segmentName.CStr());
    }
}

// Opcodes 00h-3Dh in blocks of eight, and TEST 84h, 85h, A8h, A9h (operation 8).
bool X86Disassembler::TwoOperandForm(uint32_t row, uint32_t operation, uint32_t form) {
    // Operation 8 lies outside kOperations, so this must be checked before the table is indexed.
    // In form, bit 0 selects the wide operand, bit 1 makes the register the destination, and bit 2
    // selects the accumulator with an immediate.
    const bool test = operation == 8;
    const char* word = test ? "TEST" : kOperations[operation].word;
    const uint32_t size = RowSize(row, (form & 1) == 0);
    if (form >= 4) {
        // The accumulator with an immediate.
        uint32_t i = 0;
        // The immediate has the operand's own width here and is zero-extended into i; these forms
        // have no sign-extended short immediate.
        bool fetched = false;
        if (size == 0) {
            uint8_t v = 0;
            fetched = DasmFetchByte(&v);
            i = v;
        } else if (size == 1) {
            uint16_t v = 0;
            fetched = DasmFetchWord(&v);
            i = v;
        } else {
            fetched = DasmFetchDword(&i);
        }
        const char* acc = kAccumulators[size];
        if (!fetched) {
            StringFormat(&mnemonic, "%s %s,%s", word, acc, kImmPatterns[size]);
            return false;
        }
        StringFormat(&mnemonic, "%s %s,%Xh", word, acc, i);
        // The mask picks AL, AX or EAX out of the full register, matching the printed name.
        const uint32_t a = cpu.EAX & Mask(size);
        if (test) {
            StringFormat(&effect, "test (%s=%Xh) & %Xh ? ", acc, a, i);
            AppendTestLetters(effect, a, i, size);
            return true;
        }
        const Operation& o = kOperations[operation];
        // CF is bit 0 of EFLAGS, so the masked value is already 0 or 1 and can be added,
        // subtracted and printed as it is.
        const uint32_t cf = cpu.EFLAGS & Flag::kCF;
        if (operation == kCmp) {
            StringFormat(&effect, "cmp (%s=%Xh)-%Xh ? ", acc, a, i);
            AppendCompareLetters(effect, a, i, size);
        } else if (o.carry) {
            // With AL = 20h, CF set and an immediate of 10h, ADC prints "adc AL+10h+1:=31h" and
            // SBB prints "sbc AL-10h-1:=Fh".
            StringFormat(&effect, "%s %s%s%Xh%s%d:=%Xh", o.lower, acc, o.op, i, o.op,
                         static_cast<int32_t>(cf), Compute(operation, a, i, cf, size));
        } else {
            StringFormat(&effect, "%s (%s=%Xh)%s%Xh:=%Xh", o.lower, acc, a, o.op, i,
                         Compute(operation, a, i, cf, size));
        }
        return true;
    }
    const bool toRegister = (form & 2) != 0;
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm)) {
        // Without the ModRM byte neither operand is known, so the mnemonic shows the general
        // operand patterns, in the order the direction bit gives.
        if (toRegister) {
            StringFormat(&mnemonic, "%s %s,%s", word, kRegPatterns[size], kRmPatterns[size]);
        } else {
            StringFormat(&mnemonic, "%s %s,%s", word, kRmPatterns[size], kRegPatterns[size]);
        }
        return false;
    }
    common::NarrowString t;
    common::NarrowString r;
    // The r/m operand comes first because it may fetch further instruction bytes, whereas the
    // register name needs nothing beyond ModRM. The result is kept rather than tested at once, so
    // that the mnemonic is written even when the operand fails.
    const bool formed = DasmModRmSized(t, modrm, size);
    DasmRegSized(r, modrm, size);
    // An empty text means the r/m operand failed before it got a name; the pattern takes its
    // place.
    const char* shownT = t.IsEmpty() ? kRmPatterns[size] : t.CStr();
    if (toRegister) {
        StringFormat(&mnemonic, "%s %s,%s", word, r.CStr(), shownT);
    } else {
        StringFormat(&mnemonic, "%s %s,%s", word, shownT, r.CStr());
    }
    if (!formed) {
        return false;
    }
    const bool memory = cpu.memoryOperand != 0;
    const uint32_t rmValue = ValueAt(cpu.operandPtr, size);
    const uint32_t regValue = ValueAt(registerValue, size);
    // Destination and source: r/m then register, or register then r/m.
    const uint32_t d = toRegister ? regValue : rmValue;
    const uint32_t s = toRegister ? rmValue : regValue;
    const common::NarrowString& dName = toRegister ? r : t;
    const common::NarrowString& sName = toRegister ? t : r;
    const bool dMemory = memory && !toRegister;
    const bool sMemory = memory && toRegister;
    if (test) {
        effect.Assign("test (", -1);
        AppendOperand(dName, dMemory);
        // The source needs no memory form: TestForm never sets the direction bit, so the second
        // operand of this form is a register.
        effect.AppendFormat("=%Xh) & (%s=%Xh) ? ", d, sName.CStr(), s);
        AppendTestLetters(effect, d, s, size);
        AppendSegmentTail(memory);
        return true;
    }
    const Operation& o = kOperations[operation];
    if (operation == kCmp) {
        effect.Assign("cmp (", -1);
        AppendOperand(dName, dMemory);
        effect.AppendFormat("=%Xh)-(", d);
        AppendOperand(sName, sMemory);
        effect.AppendFormat("=%Xh) ? ", s);
        AppendCompareLetters(effect, d, s, size);
        AppendSegmentTail(memory);
        return true;
    }
    const uint32_t cf = cpu.EFLAGS & Flag::kCF;
    const uint32_t result = Compute(operation, d, s, cf, size);
    // Both names come from the same size, so equal text means the same register. AND and OR then
    // leave the value unchanged and serve to set flags, while SUB and XOR give zero. XOR EAX,EAX
    // prints "xor EAX^EAX:=0h (clear)".
    if (!memory && o.sameRegister != nullptr && std::strcmp(t.CStr(), r.CStr()) == 0) {
        StringFormat(&effect, "%s %s%s%s:=%Xh %s", o.lower, dName.CStr(), o.op, sName.CStr(),
                     result, o.sameRegister);
        return true;
    }
    // Shows the source with its value and the destination by name alone. With AX = 3 and a word 5
    // at 30:10 in DS, ADD prints "add AX+([30:10]=5h):=8h (DS)".
    StringFormat(&effect, "%s ", o.lower);
    AppendOperand(dName, dMemory);
    effect.AppendFormat("%s(", o.op);
    AppendOperand(sName, sMemory);
    effect.AppendFormat("=%Xh)", s);
    if (o.carry) {
        effect.AppendFormat("%s%d", o.op, static_cast<int32_t>(cf));
    }
    effect.AppendFormat(":=%Xh", result);
    AppendSegmentTail(memory);
    return true;
}

// Expects an opcode up to 3Dh whose low three bits are 0 to 5; a higher opcode would give an
// operation number past CMP. Row 103h splits into operation 0 and form 3, ADD r32,r/m32, with the
// size taken from the row.
bool X86Disassembler::ArithmeticLogic(uint32_t row) {
    const uint32_t opcode = row & 0xFF;
    return TwoOperandForm(row, opcode >> 3, opcode & 7);
}

bool X86Disassembler::TestForm(uint32_t row) {
    const uint32_t opcode = row & 0xFF;
    // 84h, 85h: r/m,reg; A8h, A9h: the accumulator.
    const uint32_t form = (opcode & 1) | (opcode >= 0xA8 ? 4 : 0);
    // The row is passed on whole because its operand-size half still decides between 16 and 32
    // bits. A9h gives form 5, the wide accumulator; 84h gives form 0.
    return TwoOperandForm(row, 8, form);
}

// Needs a fetcher that is not null, as it is called without a check. The r/m operand must be
// decoded first, since its displacement bytes precede the immediate in the instruction.
bool X86Disassembler::ImmediateGroupMember(uint8_t modrm, ImmediateFetcher fetcher, uint32_t size) {
    const uint32_t operation = (modrm >> 3) & 7;
    const Operation& o = kOperations[operation];
    common::NarrowString t;
    const bool formed = DasmModRmSized(t, modrm, size);
    StringFormat(&mnemonic, "%s %s,", o.word, t.IsEmpty() ? kRmPatterns[size] : t.CStr());
    // Runs even when the r/m operand failed, so that the mnemonic and the hex dump still include
    // the immediate; the failure is reported afterwards.
    if (!(this->*fetcher)()) {
        mnemonic.Append(kImmPatterns[size]);
        return false;
    }
    // The fetcher has pointed registerValue at immediateValue, so this reads the immediate, cut to
    // the operand size.
    const uint32_t i = ValueAt(registerValue, size);
    mnemonic.AppendFormat("%Xh", i);
    if (!formed) {
        return false;
    }
    const bool memory = cpu.memoryOperand != 0;
    const uint32_t d = ValueAt(cpu.operandPtr, size);
    if (operation == kCmp) {
        effect.Assign("cmp (", -1);
        AppendOperand(t, memory);
        effect.AppendFormat("=%Xh)-%Xh ? ", d, i);
        AppendCompareLetters(effect, d, i, size);
        AppendSegmentTail(memory);
        return true;
    }
    const uint32_t cf = cpu.EFLAGS & Flag::kCF;
    StringFormat(&effect, "%s ", o.lower);
    AppendOperand(t, memory);
    effect.AppendFormat("%s%Xh", o.op, i);
    if (o.carry) {
        effect.AppendFormat("%s%d", o.op, static_cast<int32_t>(cf));
    }
    effect.AppendFormat(":=%Xh", Compute(operation, d, i, cf, size));
    AppendSegmentTail(memory);
    return true;
}

bool X86Disassembler::ImmediateGroupByte(uint8_t modrm, ImmediateFetcher fetcher) {
    return ImmediateGroupMember(modrm, fetcher, 0);
}

bool X86Disassembler::ImmediateGroupWide(uint8_t modrm, ImmediateFetcher fetcher) {
    // Group members receive no row, so the operand size comes from the decode state instead.
    return ImmediateGroupMember(modrm, fetcher, operandSizeOffset != 0 ? 2 : 1);
}

bool X86Disassembler::IncDecRegister(uint32_t row) {
    // The opcode holds everything: bit 3 separates DEC from INC and the low three bits number the
    // register. 4Bh is DEC of register 3, BX or EBX.
    const bool dec = (row & 8) != 0;
    const uint32_t reg = row & 7;
    const bool wide32 = row >= kOperandSize32Offset;
    const char* name = wide32 ? kDwordNames[reg] : kWordNames[reg];
    const uint32_t size = wide32 ? 2 : 1;
    const uint32_t v = ValueAt(wide32 ? cpu.reg32[reg] : cpu.reg16[reg], size);
    StringFormat(&mnemonic, dec ? "DEC %s" : "INC %s", name);
    // The mask makes the shown result wrap as the register would: DEC of a 16-bit zero shows
    // FFFFh.
    StringFormat(&effect, dec ? "dec %s-1:=%Xh" : "inc %s+1:=%Xh", name,
                 (dec ? v - 1 : v + 1) & Mask(size));
    return true;
}

bool X86Disassembler::IncDecMember(uint8_t modrm, uint32_t size) {
    // Any ModRM.reg other than 1 is shown as INC, so the group table must send only members 0 and
    // 1 here.
    const bool dec = ((modrm >> 3) & 7) == 1;
    common::NarrowString t;
    const bool formed = DasmModRmSized(t, modrm, size);
    StringFormat(&mnemonic, dec ? "DEC %s" : "INC %s", t.IsEmpty() ? kRmPatterns[size] : t.CStr());
    if (!formed) {
        return false;
    }
    const bool memory = cpu.memoryOperand != 0;
    const uint32_t v = ValueAt(cpu.operandPtr, size);
    effect.Assign(dec ? "dec(" : "inc(", -1);
    AppendOperand(t, memory);
    effect.AppendFormat("=%Xh):=%Xh", v, (dec ? v - 1 : v + 1) & Mask(size));
    AppendSegmentTail(memory);
    return true;
}

bool X86Disassembler::IncDecByte(uint8_t modrm, ImmediateFetcher /*fetcher*/) {
    return IncDecMember(modrm, 0);
}

bool X86Disassembler::IncDecWide(uint8_t modrm, ImmediateFetcher /*fetcher*/) {
    return IncDecMember(modrm, operandSizeOffset != 0 ? 2 : 1);
}

bool X86Disassembler::DecimalAdjust(uint32_t row) {
    // The cast drops the operand-size half of the row, so both halves of the main table decode
    // alike.
    const uint8_t opcode = static_cast<uint8_t>(row);
    const uint32_t al = cpu.AL();
    const uint32_t ax = cpu.AX();
    const bool cf = (cpu.EFLAGS & Flag::kCF) != 0;
    const bool af = (cpu.EFLAGS & Flag::kAF) != 0;
    // The shared condition of DAA, DAS, AAA and AAS: the low digit is not decimal, or the previous
    // operation carried out of it.
    const bool lowCarry = (al & 0x0F) > 9 || af;
    switch (opcode) {
        case 0x27:
        case 0x2F: {
            const bool add = opcode == 0x27;
            uint32_t r = al;
            if (lowCarry) {
                r = add ? r + 6 : r - 6;
            }
            // Tests the original AL, not the adjusted r. DAS of 9Ah with CF and AF clear first
            // gives 94h and then, because 9Ah is above 99h, 34h; a test of 94h would miss the
            // second step.
            if (al > 0x99 || cf) {
                r = add ? r + 0x60 : r - 0x60;
            }
            mnemonic.Assign(add ? "DAA (decimal after add)" : "DAS (decimal after sub)", -1);
            StringFormat(&effect, add ? "daa(AL=%.2Xh):=%.2Xh" : "das(AL=%.2Xh):=%.2Xh", al,
                         r & 0xFF);
            return true;
        }
        case 0x37:
        case 0x3F: {
            const bool add = opcode == 0x37;
            uint32_t r = ax;
            if (lowCarry && cpu.Is8086Class()) {
                // The 8086 class adjusts AL and AH apart: no carry or borrow of AL reaches AH.
                const uint32_t high = ((ax >> 8) + (add ? 1 : 0xFF)) & 0xFF;
                r = high << 8 | ((add ? al + 6 : al - 6) & 0xFF);
            } else if (lowCarry) {
                // Adjusts AX as one number, so a carry or borrow of AL reaches AH. AAA of AX =
                // 00FFh gives 0205h here, against 0105h on the 8086 class.
                r = (add ? r + 0x106 : r - 0x106) & 0xFFFF;
            }
            // Clears the high digit of AL whether or not an adjustment was made, leaving one
            // unpacked digit.
            r &= 0xFF0F;
            mnemonic.Assign(add ? "AAA (ASCII after add)" : "AAS (ASCII after sub)", -1);
            StringFormat(&effect, add ? "aaa(AX=%.4Xh):=%.4Xh" : "aas(AX=%.4Xh):=%.4Xh", ax, r);
            return true;
        }
        default:
            break;
    }
    // Only AAM and AAD may get this far: any opcode other than D4h is treated as AAD. Both carry
    // their number base as an immediate byte.
    const bool aam = opcode == 0xD4;
    uint8_t b = 0;
    if (!DasmFetchByte(&b, aam ? "AAM" : "AAD")) {
        return false;
    }
    if (aam) {
        StringFormat(&mnemonic, "AAM %.2Xh (ASCII after mul)", uint32_t{b});
        // The check keeps the division below from dividing by zero in the emulator itself. The
        // instruction is still fully decoded, so the answer stays true and the effect names the
        // exception.
        if (b == 0) {
            effect.Assign("Divide Error (DE)", -1);
        } else {
            // The quotient goes to AH and the remainder to AL: AL = 35h with base 0Ah gives 5 and
            // 3, shown as 503h.
            StringFormat(&effect, "aam(AX=%.4Xh,%.2Xh):=%.2Xh", ax, uint32_t{b},
                         (al / b) * 0x100 + al % b);
        }
    } else {
        StringFormat(&mnemonic, "AAD %.2Xh (ASCII after div)", uint32_t{b});
        // The reverse of AAM: AX = 0503h with base 0Ah gives 3 + 5 * 0Ah = 35h. The sum is cut to
        // AL, and AH becomes zero.
        StringFormat(&effect, "aad(AX=%.4Xh,%.2Xh):=%.2Xh", ax, uint32_t{b},
                     (al + uint32_t{cpu.AH()} * b) & 0xFF);
    }
    return true;
}

bool X86Disassembler::SetAlFromCarry(uint32_t /*row*/) {
    mnemonic.Assign(cpu.modelCode <= ModelClass::kLast486 ? "SETALC" : "NOP (reserved)", -1);
    effect.Assign("setalc (todo)", -1);
    return true;
}

bool X86Disassembler::SignExtension(uint32_t row) {
    // Switches on the whole row, not the opcode, because the operand size changes the mnemonic:
    // 198h is opcode 98h in the 32-bit half.
    switch (row) {
        case 0x98:
            mnemonic.Assign("CBW", -1);
            effect.Assign("cbw (todo)", -1);
            break;
        case 0x99:
            mnemonic.Assign("CWD", -1);
            effect.Assign("cwd (todo)", -1);
            break;
        case 0x198:
            mnemonic.Assign("CWDE", -1);
            effect.Assign("cwde (todo)", -1);
            break;
        default:
            mnemonic.Assign("CDQ", -1);
            effect.Assign("cdq (todo)", -1);
            break;
    }
    return true;
}

bool X86Disassembler::ImulImmediate(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    const bool shortImmediate = (row & 0xFF) == 0x6B;
    const char* pattern = shortImmediate ? (wide32 ? "IMUL r32,r/m32,sim8" : "IMUL r16,r/m16,sim8")
                                         : (wide32 ? "IMUL r32,r/m32,im32" : "IMUL r16,r/m16,im16");
    // Rejected before ModRM is fetched, so EIP and the hex dump stop after the opcode. The 32-bit
    // rows need no test, as that operand size does not exist on the 8086 class.
    if (!wide32 && cpu.Is8086Class()) {
        mnemonic.Assign(pattern, -1);
        mnemonic.Append(" (286+)");
        effect.Assign("#UD (286+)", -1);
        return false;
    }
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm, pattern)) {
        return false;
    }
    const uint32_t size = wide32 ? 2 : 1;
    common::NarrowString t;
    common::NarrowString r;
    const bool formed = DasmModRmSized(t, modrm, size);
    DasmRegSized(r, modrm, size);
    StringFormat(&mnemonic, "IMUL %s,%s", r.CStr(), t.IsEmpty() ? kRmPatterns[size] : t.CStr());
    common::NarrowString copy;
    // Prepared in advance for the failure path: the decoded operands followed by the pattern of
    // the immediate that could not be shown.
    StringFormat(&copy, "%s,%s", mnemonic.CStr(),
                 shortImmediate ? "sim8" : (wide32 ? "im32" : "im16"));
    uint32_t i = 0;
    // A failed r/m operand skips the immediate and takes the same failure path as a failed fetch.
    bool fetched = formed;
    if (fetched) {
        if (shortImmediate) {
            uint8_t v = 0;
            fetched = DasmFetchByte(&v);
            // Going through the signed byte type extends the sign: FEh becomes FFFFFFFEh.
            i = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
        } else if (wide32) {
            fetched = DasmFetchDword(&i);
        } else {
            uint16_t v = 0;
            fetched = DasmFetchWord(&v);
            i = v;
        }
    }
    if (!fetched) {
        mnemonic.Assign(copy.CStr(), -1);
        return false;
    }
    mnemonic.AppendFormat(",%Xh", i);
    StringFormat(&effect, "%s (todo)",
                 shortImmediate ? (wide32 ? "imul r32,r/m32,sim8" : "imul r16,r/m16,sim8")
                                : (wide32 ? "imul r32,r/m32,im32" : "imul r16,r/m16,im16"));
    return true;
}

bool X86Disassembler::ExchangeAddWord(uint8_t /*second*/) {
    // The model test comes before any operand byte is fetched, and relies on model codes rising
    // with the processor generation.
    if (cpu.modelCode <= ModelClass::kLast386) {
        mnemonic.Assign("XADD r/m16,r16", -1);
        mnemonic.Append(" (486+)");
        effect.Assign("#UD (486+)", -1);
        return false;
    }
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm, "XADD r/m16,r16")) {
        return false;
    }
    common::NarrowString t;
    common::NarrowString r;
    const bool formed = DasmModRmWord(t, modrm, true);
    DasmRegWord(r, modrm);
    StringFormat(&mnemonic, "XADD %s,%s", t.CStr(), r.CStr());
    if (!formed) {
        return false;
    }
    StringFormat(&effect, "xadd %.4lxh,%.4lxh", ValueAt(cpu.operandPtr, 1),
                 ValueAt(registerValue, 1));
    return true;
}

}  // namespace emu
