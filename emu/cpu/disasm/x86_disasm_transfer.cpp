// SPDX-License-Identifier: GPL-2.0-or-later
// Calls, jumps, returns, loops and interrupts. Jumps, returns and IRET set kNoFallThrough, so
// that step-over single-steps them; calls, interrupts and backward loops leave it clear, so that
// step-over runs through the routine, the handler or the whole loop. No return address, frame or
// indirect target is read from the stack or shown.
#include "emu/cpu/disasm/x86_disasm.h"

namespace emu {

namespace {

uint32_t Magnitude(int32_t d) {
    return d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
}

char Sign(int32_t d) {
    return d < 0 ? '-' : '+';
}

}  // namespace

bool X86Disassembler::NearCall(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    int32_t d = 0;
    if (wide32) {
        uint32_t v = 0;
        if (!DasmFetchDword(&v, "CALLN soff32")) {
            return false;
        }
        d = static_cast<int32_t>(v);
    } else {
        uint16_t v = 0;
        if (!DasmFetchWord(&v, "CALLN soff16")) {
            return false;
        }
        d = static_cast<int16_t>(v);
    }
    StringFormat(&mnemonic, "CALLN %c%Xh", Sign(d), Magnitude(d));
    uint32_t target = cpu.EIP + static_cast<uint32_t>(d);
    if (!wide32) {
        target &= 0xFFFF;
    }
    const uint32_t limit = cpu.CS.highBound;
    if (target > limit) {
        StringFormat(&effect,
                     wide32 ? "#GP(0) offs(%.8Xh)>limit(%.8Xh)" : "#GP(0) offs(%.4Xh)>limit(%.4Xh)",
                     target, limit);
    } else {
        StringFormat(&effect, "*call(%c%Xh)=%Xh (near)", Sign(d), Magnitude(d), target);
    }
    return true;
}

bool X86Disassembler::NearJump(uint32_t row) {
    const auto opcode = static_cast<uint8_t>(row);
    const bool wide32 = row >= kOperandSize32Offset;
    int32_t d = 0;
    if (opcode == 0xEB) {
        uint8_t v = 0;
        if (!DasmFetchByte(&v, "JMPN soff8")) {
            return false;
        }
        d = static_cast<int8_t>(v);
    } else if (wide32) {
        uint32_t v = 0;
        if (!DasmFetchDword(&v, "JMPN soff32")) {
            return false;
        }
        d = static_cast<int32_t>(v);
    } else {
        uint16_t v = 0;
        if (!DasmFetchWord(&v, "JMPN soff16")) {
            return false;
        }
        d = static_cast<int16_t>(v);
    }
    StringFormat(&mnemonic, "JMPN %c%Xh", Sign(d), Magnitude(d));
    // A jump onto itself stops the program: the short form's displacement is -2; a near form's
    // is minus its own length, prefixes included.
    const int32_t length = cpu.dasmHex.Length() / 2;
    const int32_t selfJump = opcode == 0xEB ? -2 : -length;
    if (d == 0) {
        effect.Assign("(zero jump)", -1);
    } else if (d == selfJump) {
        effect.Assign("back jump (stop)", -1);
    } else {
        StringFormat(&effect, row == 0xEB ? "*jumpn %c%Xh (todo)" : "*jmpn %c%Xh (todo)", Sign(d),
                     Magnitude(d));
    }
    flags |= DasmFlag::kNoFallThrough;
    return true;
}

bool X86Disassembler::FarPointerTransfer(uint32_t row) {
    const bool call = static_cast<uint8_t>(row) == 0x9A;
    const bool wide32 = row >= kOperandSize32Offset;
    uint32_t offset = 0;
    uint16_t selector = 0;
    bool fetched = false;
    if (wide32) {
        fetched = DasmFetchDword(&offset) && DasmFetchWord(&selector);
    } else {
        uint32_t pointer = 0;
        fetched = DasmFetchDword(&pointer);
        offset = pointer & 0xFFFF;
        selector = static_cast<uint16_t>(pointer >> 16);
    }
    if (!fetched) {
        mnemonic.Assign(call ? (wide32 ? "CALLF cs16:ip32" : "CALLF cs16:ip16")
                             : (wide32 ? "JMPF cs16:ip32" : "JMPF cs16:ip16"),
                        -1);
        return false;
    }
    StringFormat(&mnemonic, call ? "CALLF %Xh:%Xh" : "JMPF %Xh:%Xh", uint32_t{selector}, offset);
    StringFormat(&effect, call ? "*callf %Xh:%Xh (far)" : "*jmpf %Xh:%Xh (far)", uint32_t{selector},
                 offset);
    if (!call) {
        flags |= DasmFlag::kNoFallThrough;
    }
    return true;
}

bool X86Disassembler::ReturnNear(uint32_t row) {
    if (static_cast<uint8_t>(row) == 0xC3) {
        mnemonic.Assign("RETN", -1);
        effect.Assign("*retn (todo)", -1);
    } else {
        uint16_t count = 0;
        if (!DasmFetchWord(&count, "RETN im16")) {
            return false;
        }
        StringFormat(&mnemonic, "RETN %Xh", uint32_t{count});
        StringFormat(&effect, "*retn %Xh (todo)", uint32_t{count});
    }
    flags |= DasmFlag::kNoFallThrough;
    return true;
}

bool X86Disassembler::ReturnFar(uint32_t row) {
    if (static_cast<uint8_t>(row) == 0xCB) {
        mnemonic.Assign("RETF", -1);
        effect.Assign("*retf (far)", -1);
    } else {
        uint16_t count = 0;
        if (!DasmFetchWord(&count, "RETF im16")) {
            return false;
        }
        StringFormat(&mnemonic, "RETF %Xh", uint32_t{count});
        // The bytes released are the same on a 16-bit and a 32-bit stack.
        StringFormat(&effect, "*retf and pop(%d) (far)", int32_t{count});
    }
    flags |= DasmFlag::kNoFallThrough;
    return true;
}

bool X86Disassembler::Interrupt(uint32_t row) {
    const auto opcode = static_cast<uint8_t>(row);
    if (opcode == 0xCC) {
        mnemonic.Assign("INT3", -1);
        effect.Assign("*int 03h (breakpoint)", -1);
        return true;
    }
    if (opcode == 0xCE) {
        mnemonic.Assign("INTO", -1);
        effect.Assign(
            cpu.IsFlagSet(Flag::kOF) ? "*int 04h ? (O_FLAG?YES)" : "int 04h ? (O_FLAG?no)", -1);
        return true;
    }
    const bool pseudo = opcode == 0xF1;
    uint8_t vector = 0;
    if (!DasmFetchByte(&vector, pseudo ? "INT pseudo im8" : "INT im8")) {
        return false;
    }
    if (pseudo) {
        // The emulator's own two-byte instruction: F1 nn runs its handler for vector nn.
        StringFormat(&mnemonic, "INT pseudo %.2Xh", uint32_t{vector});
        StringFormat(&effect, "*int %.2Xh (emulator)", uint32_t{vector});
    } else {
        StringFormat(&mnemonic, "INT %.2Xh", uint32_t{vector});
        StringFormat(&effect, "*int %.2Xh (service) ESP=%lXh", uint32_t{vector}, cpu.ESP);
    }
    return true;
}

bool X86Disassembler::InterruptReturn(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    mnemonic.Assign(wide32 ? "IRETD" : "IRET", -1);
    StringFormat(&effect,
                 wide32 ? "*iretd (from interrupt, ESP=%lXh)" : "*iret (from interrupt, ESP=%lXh)",
                 cpu.ESP);
    flags |= DasmFlag::kNoFallThrough;
    return true;
}

// A backward LOOP, LOOPE, LOOPNE or JCXZ closes a loop: step-over runs it until it falls
// through. A forward one skips ahead when taken, past the next instruction, which execution
// then need not reach again: step-over single-steps it, as it does a conditional jump.
void X86Disassembler::MarkForwardLoop(int32_t displacement) {
    if (displacement > 0) {
        flags |= DasmFlag::kNoFallThrough;
    }
}

bool X86Disassembler::Loop(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    uint8_t v = 0;
    if (!DasmFetchByte(&v, "LOOP soff8")) {
        return false;
    }
    const int32_t d = static_cast<int8_t>(v);
    MarkForwardLoop(d);
    StringFormat(&mnemonic, "LOOP %c%.2Xh", Sign(d), Magnitude(d));
    uint32_t target = cpu.EIP + static_cast<uint32_t>(d);
    if (!wide32) {
        target &= 0xFFFF;
    }
    const bool ecx = cpu.addressSize32 != 0;
    const uint32_t count = ecx ? cpu.ECX - 1 : static_cast<uint16_t>(cpu.CX() - 1);
    const char* direction = count == 0 || d == 0 ? "" : d < 0 ? "-" : "+";
    const char* format =
        wide32 ? (ecx ? "%sloop(%c%lXh)=%.8lXh (ECX-1=%lXh)" : "%sloop(%c%lXh)=%.8lXh (CX-1=%lXh)")
               : (ecx ? "%sloop(%c%lXh)=%.4lXh (ECX-1=%lXh)" : "%sloop(%c%lXh)=%.4lXh (CX-1=%lXh)");
    StringFormat(&effect, format, direction, Sign(d), Magnitude(d), target, count);
    return true;
}

bool X86Disassembler::LoopOrJcxz(uint32_t row) {
    const char* name = nullptr;
    const char* text = nullptr;
    switch (row) {
        case 0xE0:
        case 0x1E0:
            name = "LOOPNE/NZ";
            text = "loopne/nz soff8 (todo)";
            break;
        case 0xE1:
        case 0x1E1:
            name = "LOOPE/Z";
            text = "loope/z soff8 (todo)";
            break;
        default: {
            // The address size picks the count register, CX or ECX, and so the name; the
            // operand size only truncates the target.
            const bool ecx = cpu.addressSize32 != 0;
            name = ecx ? "JECXZ" : "JCXZ";
            text = ecx ? "jecxz soff8 (todo)" : "jcxz soff8 (todo)";
            break;
        }
    }
    uint8_t v = 0;
    if (!DasmFetchByte(&v)) {
        StringFormat(&mnemonic, "%s soff8", name);
        return false;
    }
    const int32_t d = static_cast<int8_t>(v);
    MarkForwardLoop(d);
    StringFormat(&mnemonic, "%s %c%.2Xh", name, Sign(d), Magnitude(d));
    effect.Assign(text, -1);
    return true;
}

bool X86Disassembler::IndirectTransfer(uint8_t modrm, ImmediateFetcher /*fetcher*/) {
    struct Member {
        const char* mnemonic;
        const char* effect;
        bool far;
        bool jump;
    };
    static constexpr Member kMembers[4] = {
        {"CALLN [%s]", "*call [%s] (near) (todo)", false, false},
        {"CALLF [%s]", "*callf [%s] (far) (todo)", true, false},
        {"JMPN [%s]", "*jump [%s] (near) (todo)", false, true},
        {"JMPF [%s]", "*jmpf [%s] (far) (todo)", true, true},
    };
    const Member& m = kMembers[((modrm >> 3) & 7) - 2];
    const bool wide32 = operandSizeOffset != 0;
    common::NarrowString operand;
    bool formed = false;
    // A far pointer is 16:16 with a 16-bit operand size and 16:32 with a 32-bit one.
    if (m.far) {
        formed =
            wide32 ? DasmModRmFword(operand, modrm, true) : DasmModRmDword(operand, modrm, true);
    } else {
        formed =
            wide32 ? DasmModRmDword(operand, modrm, true) : DasmModRmWord(operand, modrm, true);
    }
    const char* shown = !operand.IsEmpty() ? operand.CStr() : wide32 ? "r/m32" : "r/m16";
    StringFormat(&mnemonic, m.mnemonic, shown);
    if (!formed) {
        return false;
    }
    // A far pointer lies in memory: the processor refuses the register form.
    if (m.far && cpu.memoryOperand == 0) {
        effect.Assign("#UD (need reg,mem)", -1);
        return false;
    }
    if (m.jump) {
        flags |= DasmFlag::kNoFallThrough;
    }
    StringFormat(&effect, m.effect, operand.CStr());
    return true;
}

}  // namespace emu
