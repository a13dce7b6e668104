// SPDX-License-Identifier: GPL-2.0-or-later
// Stack instructions: a push shows what is pushed, its value and the offset it would be stored
// at; a pop shows the value it would load, read from SS now, and the offset it is read from.
// Stack reads always use SS itself: a segment-override prefix does not move them.
#include "emu/cpu/disasm/x86_disasm.h"
#include "emu/cpu/disasm/x86_disasm_values.h"

namespace emu {

using dasm::kDwordNames;
using dasm::kWordNames;

// Fills the mnemonic and effect columns for pushes, pops, ENTER and LEAVE without moving anything
// on the stack. The simple forms name the instruction, then give a value to PushText or a
// destination to PopText, which add the offset from PushOffset or StackPointer; PUSHA, POPA and
// the immediate pushes format their own effect. Operand width comes from the row or
// operandSizeOffset, stack width from cpu.stackSize32, and the two vary independently. A false
// return means that an operand or the stack could not be read, or that the CPU model lacks the
// instruction. PopRm changes cpu.ESP for a moment and puts it back.
bool X86Disassembler::StackIs32() const {
    return cpu.stackSize32 != 0;
}

// With a 16-bit stack the upper half of ESP takes no part: ESP=12340100h gives 0100h.
uint32_t X86Disassembler::StackPointer() const {
    return StackIs32() ? cpu.ESP : cpu.ESP & 0xFFFF;
}

// The unsigned subtraction is cut to the stack width, so it wraps as the pointer does: on a 16-bit
// stack with SP=0000h, a two-byte push lands at FFFEh.
uint32_t X86Disassembler::PushOffset(uint32_t bytes) const {
    const uint32_t p = StackPointer() - bytes;
    return StackIs32() ? p : p & 0xFFFF;
}

// A 4-byte push can go through SP and a 2-byte push through ESP, so both widths choose the text.
// The general flag matters only for a 4-byte push on a 32-bit stack.
void X86Disassembler::PushText(const char* name, uint32_t value, bool wide32, bool general) {
    const bool stack32 = StackIs32();
    const char* format = nullptr;
    if (wide32) {
        format = !stack32  ? "push %s=%Xh =>([SP-4]=[%.4Xh])"
                 : general ? "push %s=%X h=>([ESP-4]=[%.4Xh])"
                           : "push %s=%Xh =>([ESP-4]=[%.4Xh])";
    } else {
        format = stack32 ? "push %s=%Xh =>([ESP-2]=[%.4Xh])" : "push %s=%Xh =>([SP-2]=[%.4Xh])";
    }
    // Every format consumes the name, the value and the offset in this order; a new one must do
    // the same.
    StringFormat(&effect, format, name, value, PushOffset(wide32 ? 4 : 2));
}

// Reads at the current pointer, before any increment. If the read fails, no effect text is
// formatted here, so callers set their mnemonic first.
bool X86Disassembler::PopText(const char* name, bool wide32, bool intoStackPointer) {
    const uint32_t o = StackPointer();
    uint32_t value = 0;
    if (wide32) {
        if (!InspectDword(&cpu.SS, o, &value)) {
            return false;
        }
    } else {
        uint16_t v = 0;
        if (!InspectWord(&cpu.SS, o, &v)) {
            return false;
        }
        value = v;
    }
    const char* pointer = StackIs32() ? "ESP" : "SP";
    if (intoStackPointer) {
        // The stack pointer receives the value read: no increment follows.
        StringFormat(&effect, "pop %s:=%Xh <=([%s]=[%.4Xh])", name, value, pointer, o);
    } else {
        StringFormat(&effect, "pop %s:=%Xh <=([%s]=[%.4Xh])+%d", name, value, pointer, o,
                     wide32 ? 4 : 2);
    }
    return true;
}

// On the 8086 class this writes both columns itself, so the caller must return false at once or it
// would overwrite the #UD text. On later models it touches neither column.
bool X86Disassembler::ModelAtLeast286(const char* text) {
    if (!cpu.Is8086Class()) {
        return true;
    }
    mnemonic.Assign(text, -1);
    mnemonic.Append(" (286+)");
    effect.Assign("#UD (286+)", -1);
    return false;
}

// Returns a reference to the segment held in cpu, not a copy. Any code above 4 yields GS.
SegmentCache& X86Disassembler::SegmentOfCode(uint32_t code) {
    switch (code) {
        case 0:
            return cpu.ES;
        case 1:
            return cpu.CS;
        case 2:
            return cpu.SS;
        case 3:
            return cpu.DS;
        case 4:
            return cpu.FS;
        default:
            return cpu.GS;
    }
}

// The code indexes the name table unchecked, so it must be 0 to 5. With a 32-bit operand size the
// push takes four bytes, although a selector has only 16 bits.
bool X86Disassembler::PushSegmentCode(uint32_t code) {
    static constexpr const char* kNames[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};
    StringFormat(&mnemonic, "PUSH %s", kNames[code]);
    PushText(kNames[code], SegmentOfCode(code).selector, operandSizeOffset != 0, false);
    return true;
}

bool X86Disassembler::PopSegmentCode(uint32_t code) {
    static constexpr const char* kNames[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};
    StringFormat(&mnemonic, "POP %s", kNames[code]);
    // Even POP SS leaves the pointer to be raised as usual, so the increment is shown for every
    // segment.
    return PopText(kNames[code], operandSizeOffset != 0, false);
}

// Bits 3 and 4 of the opcode hold the segment code: 0Eh gives 1 (CS) and 1Eh gives 3 (DS). FS and
// GS lie beyond this mask and come through PushSegmentSecondary.
bool X86Disassembler::PushSegment(uint32_t row) {
    return PushSegmentCode((row >> 3) & 3);
}

bool X86Disassembler::PopSegment(uint32_t row) {
    return PopSegmentCode((row >> 3) & 3);
}

// Only A0h is tested for; any other second byte is taken as GS.
bool X86Disassembler::PushSegmentSecondary(uint8_t second) {
    return PushSegmentCode(second == 0xA0 ? 4 : 5);
}

bool X86Disassembler::PopSegmentSecondary(uint8_t second) {
    return PopSegmentCode(second == 0xA1 ? 4 : 5);
}

bool X86Disassembler::PushRegister(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    const uint32_t r = row & 7;
    const char* name = wide32 ? kDwordNames[r] : kWordNames[r];
    StringFormat(&mnemonic, "PUSH %s", name);
    uint32_t value = wide32 ? cpu.Reg32(r) : cpu.Reg32(r) & 0xFFFF;
    // Register code 4 is SP. With SP=0100h the 8086 class shows 00FEh stored at 00FEh, while later
    // models show 0100h stored there.
    if (r == 4 && cpu.Is8086Class()) {
        // The 8086 class decrements SP first and pushes the new value.
        value = (value - 2) & 0xFFFF;
    }
    PushText(name, value, wide32, true);
    return true;
}

bool X86Disassembler::PopRegister(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    const uint32_t r = row & 7;
    const char* name = wide32 ? kDwordNames[r] : kWordNames[r];
    StringFormat(&mnemonic, "POP %s", name);
    // For code 4 the loaded value replaces the pointer, so PopText leaves out the increment.
    return PopText(name, wide32, r == 4);
}

bool X86Disassembler::PushAll(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    mnemonic.Assign(wide32 ? "PUSHAD" : "PUSHA", -1);
    // Only the 16-bit form needs the model check, as 32-bit operands do not exist before the 386.
    if (!wide32 && !ModelAtLeast286("PUSHA")) {
        return false;
    }
    // Eight registers of four or two bytes. The offset shown is the lowest one of the block: PUSHA
    // with SP=0100h gives 00F0h.
    const uint32_t bytes = wide32 ? 32 : 16;
    StringFormat(
        &effect, StackIs32() ? "push %s =>([ESP-%d]=[%.4Xh])" : "push %s =>([SP-%d]=[%.4Xh])",
        wide32 ? "REGS32[8]" : "REGS16[8]", static_cast<int32_t>(bytes), PushOffset(bytes));
    return true;
}

bool X86Disassembler::PopAll(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    mnemonic.Assign(wide32 ? "POPAD" : "POPA", -1);
    if (!wide32 && !ModelAtLeast286("POPA")) {
        return false;
    }
    // Unlike PopText, this shows only where the block starts; the eight values are not read.
    StringFormat(&effect,
                 StackIs32() ? "pop %s <=([ESP]=[%.4Xh])+%d" : "pop %s <=([SP]=[%.4Xh])+%d",
                 wide32 ? "REGS32[8]" : "REGS16[8]", StackPointer(), wide32 ? 32 : 16);
    return true;
}

bool X86Disassembler::PushImmediate(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    const bool shortForm = (row & 0xFF) == 0x6A;
    // The check precedes the fetch, so on the 8086 class the immediate stays unread and the text
    // shows its pattern instead of a number.
    if (!wide32 && !ModelAtLeast286(shortForm ? "PUSH im8s16" : "PUSH im16")) {
        return false;
    }
    uint32_t shown = 0;
    uint32_t value = 0;
    if (shortForm) {
        uint8_t b = 0;
        if (!DasmFetchByte(&b, wide32 ? "PUSH im8s32" : "PUSH im8s16")) {
            return false;
        }
        // The byte is sign-extended to 32 bits, then the pushed value is cut to the operand width:
        // 80h pushes FF80h or FFFFFF80h.
        shown = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b)));
        value = wide32 ? shown : shown & 0xFFFF;
    } else if (wide32) {
        if (!DasmFetchDword(&value, "PUSH im32")) {
            return false;
        }
        shown = value;
    } else {
        uint16_t w = 0;
        if (!DasmFetchWord(&w, "PUSH im16")) {
            return false;
        }
        shown = value = w;
    }
    StringFormat(&mnemonic, wide32 ? "PUSH %.8Xh" : "PUSH %.4Xh", shown);
    const char* format =
        wide32 ? (StackIs32() ? "push %Xh =>([ESP-4]=[%.4Xh])" : "push %Xh =>([SP-4]=[%.4Xh])")
               : (StackIs32() ? "push %Xh =>([ESP-2]=[%.4Xh])" : "push %Xh =>([SP-2]=[%.4Xh])");
    StringFormat(&effect, format, value, PushOffset(wide32 ? 4 : 2));
    return true;
}

bool X86Disassembler::PopRm(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm, wide32 ? "POP r/m32" : "POP r/m16")) {
        return false;
    }
    // The processor forms the destination address after raising the stack pointer.
    const uint32_t saved = cpu.ESP;
    const uint32_t n = wide32 ? 4 : 2;
    // A 16-bit stack wraps within SP and keeps the upper half: ESP=1234FFFEh plus 2 becomes
    // 12340000h.
    cpu.ESP = StackIs32() ? saved + n : (saved & 0xFFFF0000u) | ((saved + n) & 0xFFFF);
    common::NarrowString t;
    const bool formed = wide32 ? DasmModRmDword(t, modrm, false) : DasmModRmWord(t, modrm, false);
    // Restored before any return and before PopText, which must read from the old top. With a
    // 32-bit stack and ESP=1000h, a dword POP to [ESP] names 1004h as destination but reads its
    // value from 1000h.
    cpu.ESP = saved;
    StringFormat(&mnemonic, "POP %s", t.IsEmpty() ? (wide32 ? "r/m32" : "r/m16") : t.CStr());
    if (!formed) {
        return false;
    }
    if (cpu.memoryOperand == 0) {
        // In the register form the r/m field is the register code, so 4 again means that the stack
        // pointer itself is loaded.
        return PopText(t.CStr(), wide32, (modrm & 7) == 4);
    }
    common::NarrowString location;
    StringFormat(&location, "[%X:%X]", uint32_t{cpu.operandSegment->selector},
                 cpu.effectiveAddress);
    return PopText(location.CStr(), wide32, false);
}

// The ModRM byte arrives already fetched and there is no row, so the width is taken from
// operandSizeOffset.
bool X86Disassembler::PushRm(uint8_t modrm, ImmediateFetcher /*fetcher*/) {
    const bool wide32 = operandSizeOffset != 0;
    common::NarrowString t;
    const bool formed = wide32 ? DasmModRmDword(t, modrm, true) : DasmModRmWord(t, modrm, true);
    StringFormat(&mnemonic, "PUSH %s", t.IsEmpty() ? (wide32 ? "r/m32" : "r/m16") : t.CStr());
    if (!formed) {
        return false;
    }
    StringFormat(&effect, "push %s (todo)", t.CStr());
    return true;
}

// The 32-bit mask also drops bits 24 to 31. For example, EFLAGS=00030202h is shown as 202h.
bool X86Disassembler::PushFlags(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    mnemonic.Assign(wide32 ? "PUSHFD" : "PUSHF", -1);
    // PUSHFD stores the flags with VM and RF cleared.
    PushText(wide32 ? "FLAGS32" : "FLAGS16", cpu.EFLAGS & (wide32 ? 0x00FCFFFFu : 0xFFFFu), wide32,
             true);
    return true;
}

bool X86Disassembler::PopFlags(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    mnemonic.Assign(wide32 ? "POPFD" : "POPF", -1);
    return PopText(wide32 ? "FLAGS32" : "FLAGS16", wide32, false);
}

bool X86Disassembler::Enter(uint32_t /*row*/) {
    if (!ModelAtLeast286("ENTER imm16,imm8")) {
        return false;
    }
    uint16_t frame = 0;
    uint8_t level = 0;
    // The word precedes the byte in the instruction, and a failed first fetch skips the second.
    // Neither call passes a pattern, so the mnemonic is set here on failure.
    if (!DasmFetchWord(&frame) || !DasmFetchByte(&level)) {
        mnemonic.Assign("ENTER imm16,imm8", -1);
        return false;
    }
    StringFormat(&mnemonic, "ENTER %Xh,%Xh", uint32_t{frame}, uint32_t{level});
    effect.Assign("enter imm16,imm8 (todo)", -1);
    return true;
}

bool X86Disassembler::Leave(uint32_t /*row*/) {
    mnemonic.Assign("LEAVE", -1);
    if (!ModelAtLeast286("LEAVE")) {
        return false;
    }
    effect.Assign("leave (todo)", -1);
    return true;
}

}  // namespace emu
