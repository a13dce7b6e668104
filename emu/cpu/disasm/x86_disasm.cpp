// SPDX-License-Identifier: GPL-2.0-or-later
// The tracing disassembler's entry: the output columns, the per-call setup and restore, the
// prefix loop and the main dispatch.
#include "emu/cpu/disasm/x86_disasm.h"

namespace emu {

namespace {

// The decoding's hold on the processor: everything a decoding changes for its own use comes back
// on every way out, an exception from a text operation included.
class DisasmGuard {
public:
    // Build this only after busy has been claimed, because the destructor releases it. The copies
    // are taken before the caller sets up its own sizes and before any prefix flips them.
    explicit DisasmGuard(X86Cpu& cpu)
        : cpu_(cpu),
          eip_(cpu.EIP),
          esp_(cpu.ESP),
          operandSize32_(cpu.operandSize32),
          addressSize32_(cpu.addressSize32),
          stackSize32_(cpu.stackSize32) {
        // Every raiser stays silent while the nesting is below 1: a faulting operand read only
        // answers false.
        cpu.SuspendExceptions(false);
    }
    // A copy would restore the registers and release busy a second time.
    DisasmGuard(const DisasmGuard&) = delete;
    DisasmGuard& operator=(const DisasmGuard&) = delete;
    ~DisasmGuard() {
        cpu_.EIP = eip_;
        cpu_.ESP = esp_;
        cpu_.ResumeExceptions(false);
        cpu_.operandSize32 = operandSize32_;
        cpu_.addressSize32 = addressSize32_;
        cpu_.stackSize32 = stackSize32_;
        // The segments in effect are not saved but return to their defaults, DS and SS, dropping
        // any override prefix the decoding met.
        cpu_.dataSegmentInEffect = &cpu_.DS;
        cpu_.stackSegmentInEffect = &cpu_.SS;
        // A silenced operand fault may leave this set, and the memory routines would then report
        // failure for later accesses.
        cpu_.instructionFault = false;
        // Released last, so whoever claims busy next sees the registers already restored.
        __atomic_store_n(&cpu_.busy, false, __ATOMIC_RELEASE);
    }

private:
    X86Cpu& cpu_;
    const uint32_t eip_;
    const uint32_t esp_;
    const uint32_t operandSize32_;
    const uint32_t addressSize32_;
    const uint32_t stackSize32_;
};

// For CS this bit gives the default operand and address size, for SS the width of the stack
// pointer.
bool IsBig(const SegmentCache& s) {
    return (s.flags & SegmentFlag::kBig) != 0;
}

// Sizes are kept as masks, all ones for 32 bits and zero for 16, so the top bit alone tells them
// apart.
const char* SizeText(uint32_t mask) {
    return (mask & 0x80000000u) != 0 ? "32" : "16";
}

// The flags column: N O D I T S Z A P C.
void FormatFlags(const X86Cpu& cpu, common::NarrowString& text) {
    struct Letter {
        char letter;
        uint32_t bit;
    };
    static constexpr std::array<Letter, 10> kLetters = {{{'N', Flag::kNT},
                                                         {'O', Flag::kOF},
                                                         {'D', Flag::kDF},
                                                         {'I', Flag::kIF},
                                                         {'T', Flag::kTF},
                                                         {'S', Flag::kSF},
                                                         {'Z', Flag::kZF},
                                                         {'A', Flag::kAF},
                                                         {'P', Flag::kPF},
                                                         {'C', Flag::kCF}}};
    // One element more than the letters, zeroed, ends the string.
    char letters[kLetters.size() + 1] = {};
    for (size_t i = 0; i < kLetters.size(); ++i) {
        // NT is shown as '-' on the 8086 class, which has no such flag. With just ZF, PF and CF
        // set the column reads "------Z-PC".
        const bool shown = (cpu.EFLAGS & kLetters[i].bit) != 0 &&
                           (kLetters[i].bit != Flag::kNT || !cpu.Is8086Class());
        letters[i] = shown ? kLetters[i].letter : '-';
    }
    text.Assign(letters, -1);
}

void Clear(const DisasmTexts& texts, const DisasmValues& values) {
    for (common::NarrowString* text : texts) {
        if (text != nullptr) {
            text->Clear();
        }
    }
    for (int32_t* value : values) {
        if (value != nullptr) {
            *value = 0;
        }
    }
}

}  // namespace

// Answers the instruction's length in bytes, -1 when it could not be decoded, and 0 when the
// processor is busy or not running. Only the busy case leaves the caller's columns untouched.
int32_t X86Cpu::Disassemble(const DisasmTexts& texts, const DisasmValues& values) {
    // The interpreter sets busy for a slice without testing it; the console disassembles only a
    // parked machine, and two disassemblies never overlap.
    if (__atomic_exchange_n(&busy, true, __ATOMIC_ACQ_REL)) {
        return 0;
    }
    Clear(texts, values);
    if (!running) {
        // No guard exists yet, so busy is released by hand.
        __atomic_store_n(&busy, false, __ATOMIC_RELEASE);
        return 0;
    }
    DisasmGuard guard(*this);
    // Texts the caller left out are written into scratch texts.
    common::NarrowString scratch[7];
    // With scratch targets in place of nulls, the code below writes every column without testing.
    common::NarrowString* out[7];
    for (size_t i = 0; i < 7; ++i) {
        out[i] = texts[i] != nullptr ? texts[i] : &scratch[i];
    }
    int32_t scratchValues[8] = {};
    int32_t* value[8];
    for (size_t i = 0; i < 8; ++i) {
        value[i] = values[i] != nullptr ? values[i] : &scratchValues[i];
    }

    // The offset has eight digits only in a big code segment on a model after the 8086 class. The
    // column width in value[1] follows: 4 + 1 + 8 = 13 characters, else 4 + 1 + 4 = 9.
    const bool wideAddress = modelCode > ModelClass::kLast8086 && IsBig(CS);
    if (wideAddress) {
        StringFormat(out[0], "%.4X:%.8X", uint32_t{CS.selector}, EIP);
        *value[1] = 13;
        *value[2] = 20;
    } else {
        StringFormat(out[0], "%.4X:%.4X", uint32_t{CS.selector}, EIP & 0xFFFF);
        *value[1] = 9;
        *value[2] = 15;
    }
    FormatFlags(*this, *out[3]);
    *value[4] = out[3]->Length();
    *value[3] = 30;
    *value[5] = 80;
    // A reference into the value columns, also handed to the decoder, so flags set while decoding
    // reach the caller directly.
    int32_t& instructionFlags = *value[0];
    instructionFlags = DasmFlag::kDecoded;
    dasmHex.Clear();

    memoryOperand = 0;
    // All ones or zero, so that a size prefix can switch the size with a plain complement.
    const uint32_t size = IsBig(CS) ? 0xFFFFFFFFu : 0;
    operandSize32 = size;
    addressSize32 = size;
    stackSize32 = IsBig(SS) ? 0xFFFFFFFFu : 0;
    *value[6] = 7;
    // Address size comes before operand size: paged protected mode with 32-bit code gives
    // "P32:32p". It is written before decoding, so it shows the segment's defaults and not the
    // effect of prefixes.
    StringFormat(out[5], "%s%s:%s%s",
                 operatingMode == kModeReal        ? "R"
                 : operatingMode == kModeProtected ? "P"
                                                   : "V",
                 SizeText(addressSize32), SizeText(operandSize32), pagingEnabled ? "p" : "");
    dataSegmentInEffect = &DS;
    stackSegmentInEffect = &SS;

    X86Disassembler decoder(*this, *out[2], *out[4], instructionFlags);
    // Must agree with operandSize32: the offset picks the handler row, and the 66h prefix flips
    // both together.
    decoder.operandSizeOffset = size != 0 ? X86Disassembler::kOperandSize32Offset : 0;
    const bool decoded = decoder.DecodeInstruction();
    if (decoded) {
        // A decoded instruction that has a mnemonic but no effect text gets a placeholder.
        if (out[4]->IsEmpty() && !out[2]->IsEmpty()) {
            out[4]->Assign("(todo)", -1);
        }
    } else {
        if (out[4]->IsEmpty()) {
            out[4]->Assign("*(todo)", -1);
        }
        // Set so that the debugger does not take the next bytes for the continuation of an
        // undecodable instruction.
        instructionFlags |= DasmFlag::kNoFallThrough;
    }
    out[6]->Clear();
    out[1]->AssignNarrow(dasmHex);
    // Two hex characters stand for one byte, so six characters mean a length of 3. The hex column
    // is filled on failure too.
    return decoded ? out[1]->Length() / 2 : -1;
}

X86Disassembler::X86Disassembler(X86Cpu& cpu, common::NarrowString& mnemonic,
                                 common::NarrowString& effect, int32_t& flags)
    : cpu(cpu), mnemonic(mnemonic), effect(effect), flags(flags) {}

// Each prefix records its effect and continues the loop; the first byte that is no prefix for this
// model selects a handler, whose answer is returned.
bool X86Disassembler::DecodeInstruction() {
    const bool is386 = cpu.modelCode > ModelClass::kLast286;
    for (uint32_t prefixes = 0;; ++prefixes) {
        // Bounds the loop on memory filled with prefix bytes.
        if (prefixes >= kMaxInstructionBytes) {
            mnemonic.Assign("(prefixes only)", -1);
            return false;
        }
        uint8_t opcode = 0;
        if (!DasmFetchByte(&opcode, "???")) {
            return false;
        }
        SegmentCache* segment = nullptr;
        switch (opcode) {
            case 0x26:
                segment = &cpu.ES;
                break;
            case 0x2E:
                segment = &cpu.CS;
                break;
            case 0x36:
                segment = &cpu.SS;
                break;
            case 0x3E:
                segment = &cpu.DS;
                break;
            case 0x64:
                // Before the 386 this is no prefix: the null segment lets the byte fall through to
                // the handler table like any opcode.
                segment = is386 ? &cpu.FS : nullptr;
                break;
            case 0x65:
                segment = is386 ? &cpu.GS : nullptr;
                break;
            case 0x66:
                if (!is386) {
                    break;
                }
                // A repeated prefix counts once; a second flip would bring back the default size.
                if (!operandPrefixSeen) {
                    operandPrefixSeen = true;
                    operandSizeOffset ^= kOperandSize32Offset;
                    cpu.operandSize32 = ~cpu.operandSize32;
                }
                continue;
            case 0x67:
                if (!is386) {
                    break;
                }
                if (!addressPrefixSeen) {
                    addressPrefixSeen = true;
                    cpu.addressSize32 = ~cpu.addressSize32;
                }
                continue;
            case 0xF0:
                continue;
            // Of several repeat prefixes the last one decides repeatKind.
            case 0xF2:
                repeatPrefixSeen = true;
                repeatKind = 1;
                continue;
            case 0xF3:
                repeatPrefixSeen = true;
                repeatKind = -1;
                continue;
            default:
                break;
        }
        if (segment != nullptr) {
            static constexpr const char* kNames[] = {"ES", "CS", "SS", "DS", "FS", "GS"};
            // Bits 3 and 4 of the opcode number the four older segments: 26h gives 0 for ES, 36h
            // gives 2 for SS.
            const uint32_t index = opcode == 0x64 ? 4 : opcode == 0x65 ? 5 : (opcode >> 3) & 3;
            segmentName.Assign(kNames[index], -1);
            cpu.dataSegmentInEffect = segment;
            // The override replaces the stack default as well, so operands that would use SS
            // follow it too.
            cpu.stackSegmentInEffect = segment;
            continue;
        }
        uint32_t row = opcode + operandSizeOffset;
        if (cpu.Is8086Class()) {
            // The 8086 class ignores bit 4 of 60h-6Fh and bit 1 of C0h, C1h, C8h and C9h: it
            // runs them as the short jumps 70h-7Fh, RET imm16 and RET, RETF imm16 and RETF.
            if ((opcode & 0xF0) == 0x60) {
                // For example 65h becomes 75h, and below C8h becomes CAh.
                row += 0x10;
            } else if ((opcode & 0xF6) == 0xC0) {
                row += 2;
            }
        }
        const MainHandler handler = DisasmTables::Get().main[row];
        // An empty row fails without any text; Disassemble then supplies the placeholder.
        if (handler == nullptr) {
            return false;
        }
        return (this->*handler)(row);
    }
}

// ---- Main-dispatch cases of the entry ----

bool X86Disassembler::MainUnknown(uint32_t /*row*/) {
    // Setting the effect text here keeps Disassemble from writing its own placeholder.
    effect.Assign("!!!(unknown)!!!", -1);
    return false;
}

// Fits only the rows of 64h to 67h, as the low byte of the row indexes the names: 66h gives index
// 2, "OPSIZE:". Answering false makes Disassemble return -1.
bool X86Disassembler::MainPrefix386(uint32_t row) {
    static constexpr const char* kNames[] = {"FS:", "GS:", "OPSIZE:", "ADDRMODE:"};
    mnemonic.Assign(kNames[(row & 0xFF) - 0x64], -1);
    mnemonic.Append(" (386+)");
    effect.Assign("#UD (386+)", -1);
    return false;
}

}  // namespace emu
