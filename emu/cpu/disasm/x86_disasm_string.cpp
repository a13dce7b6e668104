// SPDX-License-Identifier: GPL-2.0-or-later
// String and port instructions. The string forms show one text, built from the repeat prefix,
// the segment and the index registers, in both columns; the port forms show the port and the
// value OUT would write. Nothing is read from memory or a port.
#include "emu/cpu/disasm/x86_disasm.h"

namespace emu {

// Builds the text of string and port instructions from the opcode bits, the prefixes already
// recorded and the current registers. StringInstruction composes one line and copies it to the
// effect column, while PortInstruction formats the two columns separately because its effect adds
// register values. In both, opcode bit 0 clear means a byte operand, and otherwise the row chooses
// between word and dword. Prefix state such as repeatPrefixSeen and segmentName must be set before
// the call.
bool X86Disassembler::StringInstruction(uint32_t row) {
    const uint32_t opcode = row & 0xFF;
    const bool wide32 = row >= kOperandSize32Offset;
    const bool byteForm = (opcode & 1) == 0;
    const char suffix = byteForm ? 'B' : wide32 ? 'D' : 'W';
    const char* acc = byteForm ? "AL" : wide32 ? "EAX" : "AX";
    const bool address32 = cpu.addressSize32 != 0;
    const char* si = address32 ? "ESI" : "SI";
    const char* di = address32 ? "EDI" : "DI";
    const char* rep = repeatPrefixSeen ? "REP " : "";
    // CMPS and SCAS also stop on the zero flag, so their prefix has two names; the other string
    // forms use the plain REP text.
    const char* repCompare = !repeatPrefixSeen ? "" : repeatKind > 0 ? "REPNE " : "REPE ";
    // STOS and INS name only ES, which no prefix overrides.
    const bool usesSource = opcode != 0xAA && opcode != 0xAB && opcode != 0x6C && opcode != 0x6D;
    // A segment already named by a prefix is kept. The default is stored in the member itself, and
    // seg must be taken after this or it would refer to the empty text.
    if (usesSource && segmentName.IsEmpty()) {
        segmentName.Assign("DS", -1);
    }
    const char* seg = segmentName.CStr();
    switch (opcode) {
        case 0xA4:
        case 0xA5:
            StringFormat(&mnemonic, "%sMOVS%c ES:%s,%s:%s", rep, suffix, di, seg, si);
            break;
        case 0xA6:
        case 0xA7:
            StringFormat(&mnemonic, "%sCMPS%c %s:%s,ES:%s", repCompare, suffix, seg, si, di);
            break;
        case 0xAA:
        case 0xAB:
            StringFormat(&mnemonic, "%sSTOS%c ES:%s,%s", rep, suffix, di, acc);
            break;
        case 0xAC:
        case 0xAD:
            StringFormat(&mnemonic, "%sLODS%c %s:%s->%s", rep, suffix, seg, si, acc);
            break;
        case 0xAE:
        case 0xAF:
            StringFormat(&mnemonic, "%sSCAS%c %s:%s,ES:%s", repCompare, suffix, seg, acc, di);
            break;
        case 0x6C:
        case 0x6D:
            StringFormat(&mnemonic, "%sINS%c [DX]->ES:%s", rep, suffix, di);
            break;
        default:
            StringFormat(&mnemonic, "%sOUTS%c %s:%s->[DX]", rep, suffix, seg, si);
            break;
    }
    // Opcodes below 70h here are INS and OUTS, which the 8086 class lacks. The test follows the
    // switch so that the full operand text is still shown before the mark.
    if (opcode < 0x70 && cpu.Is8086Class()) {
        mnemonic.Append(" (286+)");
        effect.Assign("#UD (286+)", -1);
        return false;
    }
    effect.Assign(mnemonic.CStr(), -1);
    return true;
}

// Bit 1 of the opcode gives the direction: E6h has bit 1 set and bit 0 clear, so it is OUT im8,AL,
// while EDh is IN from DX to AX or EAX.
bool X86Disassembler::PortInstruction(uint32_t row) {
    const uint32_t opcode = row & 0xFF;
    const bool wide32 = row >= kOperandSize32Offset;
    const bool byteForm = (opcode & 1) == 0;
    const bool out = (opcode & 2) != 0;
    const char* acc = byteForm ? "AL" : wide32 ? "EAX" : "AX";
    const uint32_t value = byteForm ? cpu.EAX & 0xFF : wide32 ? cpu.EAX : cpu.EAX & 0xFFFF;
    // The precision is a minimum, so four digits serve both wide forms: AX=5 prints 0005h and
    // EAX=12345678h prints in full.
    const char* valueFormat = byteForm ? "%.2Xh" : "%.4Xh";
    // Opcodes below E8h carry the port number in an immediate byte; the rest take it from DX and
    // fetch nothing more.
    if (opcode < 0xE8) {
        uint8_t port = 0;
        if (!DasmFetchByte(&port)) {
            // Both formats take the accumulator name as their single argument, and the port stays
            // a pattern because its byte could not be fetched.
            StringFormat(&mnemonic, out ? "OUT im8,%s" : "IN %s,im8", acc);
            return false;
        }
        if (out) {
            StringFormat(&mnemonic, "OUT %.2Xh,%s", uint32_t{port}, acc);
            StringFormat(&effect, "out %.2Xh,%s=", uint32_t{port}, acc);
            effect.AppendFormat(valueFormat, value);
        } else {
            StringFormat(&mnemonic, "IN %s,%.2Xh", acc, uint32_t{port});
            StringFormat(&effect, "in %s,%.2Xh", acc, uint32_t{port});
        }
        return true;
    }
    // Port numbers have 16 bits, so the upper half of EDX is dropped.
    const uint32_t dx = cpu.EDX & 0xFFFF;
    if (out) {
        StringFormat(&mnemonic, "OUT DX,%s", acc);
        StringFormat(&effect, "out %.4Xh,%s=", dx, acc);
        effect.AppendFormat(valueFormat, value);
        effect.Append(" (DX)");
    } else {
        StringFormat(&mnemonic, "IN %s,DX", acc);
        StringFormat(&effect, "in %s,%.4Xh (DX)", acc, dx);
    }
    return true;
}

}  // namespace emu
