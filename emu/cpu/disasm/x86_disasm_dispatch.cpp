// SPDX-License-Identifier: GPL-2.0-or-later
// The dispatch tables of the disassembler and the two decoders between the main dispatch and the
// instruction families: the group opcodes (operation in ModRM.reg) and the two-byte 0Fh opcodes.
// Rows keep the 32-bit operand-size forms 100h rows after the 16-bit forms; a null row is empty
// and ends the decoding as failed.
#include "emu/cpu/disasm/x86_disasm.h"

namespace emu {

namespace {

using D = X86Disassembler;

// A one-byte group opcode: its first group row and immediate per operand size.
struct GroupOpcode {
    // The opcode byte without the operand-size offset. MainGroup cuts its row down to eight bits
    // before it searches for this value.
    uint8_t opcode;
    // Row of member /0 in the 16-bit half of the group table. Members /1 to /7 follow it directly,
    // so the bases lie at least eight rows apart.
    uint32_t base;
    // Null where the group has no immediate. The fetcher is handed on to the member and not called
    // on the way, because displacement bytes may stand between ModRM and the immediate.
    D::ImmediateFetcher fetcher16;
    D::ImmediateFetcher fetcher32;
};

// The bases tie this table to the group rows that BuildTables fills, so a changed base needs the
// same change there. 83h differs from 81h in its fetcher: it reads one byte and sign-extends it to
// the operand size, so FEh becomes FFFEh or FFFFFFFEh. F6h and F7h carry a fetcher for the whole
// group although just the TEST members have an immediate.
constexpr GroupOpcode kGroupOpcodes[] = {
    {0x80, 0x00, &D::DasmFetchIm8, &D::DasmFetchIm8},
    {0x81, 0x08, &D::DasmFetchIm16, &D::DasmFetchIm32},
    {0x82, 0x10, &D::DasmFetchIm8, &D::DasmFetchIm8},
    {0x83, 0x18, &D::DasmFetchIm8s16, &D::DasmFetchIm8s32},
    {0xC0, 0xB0, &D::DasmFetchIm8, &D::DasmFetchIm8},
    {0xC1, 0xB8, &D::DasmFetchIm8, &D::DasmFetchIm8},
    {0xD0, 0x20, nullptr, nullptr},
    {0xD1, 0x28, nullptr, nullptr},
    {0xD2, 0xA0, nullptr, nullptr},
    {0xD3, 0xA8, nullptr, nullptr},
    {0xF6, 0x30, &D::DasmFetchIm8, &D::DasmFetchIm8},
    {0xF7, 0x38, &D::DasmFetchIm16, &D::DasmFetchIm32},
    {0xFE, 0x50, nullptr, nullptr},
    {0xFF, 0x48, nullptr, nullptr},
};

// A two-byte instruction named but not decoded: its texts with a 16-bit operand size, and with a
// 32-bit one where they differ.
struct NamedOnlyRow {
    // The byte after 0Fh, and the key by which SecondaryNamedOnly finds the row.
    uint8_t second;
    const char* mnemonic;
    const char* effect;
    // Null means that the first pair of texts serves both operand sizes.
    const char* mnemonic32 = nullptr;
    // Has to be set whenever mnemonic32 is, since SecondaryNamedOnly tests mnemonic32 alone before
    // it uses both.
    const char* effect32 = nullptr;
};

// BuildTables registers a handler for both operand sizes of each row here, and a later assignment
// may replace it. That happens to C1h, whose 16-bit form gets its own decoder, so the text of that
// row appears with a 32-bit operand size alone.
constexpr NamedOnlyRow kNamedOnlyRows[] = {
    // IMUL r,r/m, CMPXCHG, XADD (XADD r/m16,r16 has a decoder of its own) and CMPXCHG8B.
    {0xAF, "IMUL r16,r/m16", "imul r16,r/m16 (todo)", "IMUL r32,r/m32", "imul r32,r/m32 (todo)"},
    {0xB0, "CMPXCHG r/m8,r8", "cmpxchg r/m8,r8 (todo)"},
    {0xB1, "CMPXCHG r/m16,r16", "cmpxchg r/m16,r16 (todo)", "CMPXCHG r/m32,r32",
     "cmpxchg r/m32,r32 (todo)"},
    {0xC0, "XADD r/m8,r8", "xadd r/m8,r8 (todo)"},
    {0xC1, "XADD r/m32,r32", "xadd r/m32,r32 (todo)"},
    {0xC7, "CMPXCHG8B r/m64", "cmpxchg8b r/m64 (todo)"},
    // MOVZX, MOVSX and MOVD.
    {0xB6, "MOVZX r16,r/m8", "movzx r16,r/m8 (todo)", "MOVZX r32,r/m8", "movzx r32,r/m8 (todo)"},
    {0xB7, "MOVZX r32,r/m16", "movzx r32,r/m16 (todo)"},
    {0xBE, "MOVSX r16,r/m8", "movsx r16,r/m8 (todo)", "MOVSX r32,r/m8", "movsx r32,r/m8 (todo)"},
    {0xBF, "MOVSX r32,r/m16", "movsx r32,r/m16 (todo)"},
    {0x6E, "MOVD mm,r/m32", "(MMX todo)"},
    // LAR, LSL, LOADALL, CLTS, INVD, WBINVD, the debug and control register reads, the MSR and
    // time-stamp instructions, SYSENTER and SYSEXIT.
    {0x02, "LAR r16,r/m16", "lar r16,r/m16 (todo)", "LAR r32,r32/m16", "lar r32,r32/m16 (todo)"},
    {0x03, "LSL r16,r/m16", "lsl r16,r/m16 (todo)", "LSL r32,r32/m16", "lsl r32,r32/m16 (todo)"},
    {0x05, "LOADALL_286", "loadall_286 (todo)"},
    {0x06, "CLTS", "clts (todo)"},
    {0x07, "LOADALL_386", "loadall_386 (todo)"},
    {0x08, "INVD", "invd (todo)"},
    {0x09, "WBINVD", "wbinvd (todo)"},
    {0x20, "MOV r32,CRn", "mov r32,CRn (todo)"},
    {0x21, "MOV r32,DRn", "mov r32,DRn (todo)"},
    {0x23, "MOV DRn,r32", "mov DRn,r32 (todo)"},
    {0x30, "WRMSR", "wrmsr (todo)"},
    {0x31, "RDTSC", "rdtsc (todo)"},
    {0x32, "RDMSR", "rdmsr (todo)"},
    {0x33, "RDPMC", "rdpmc (todo)"},
    {0x34, "SYSENTER", "fast syscall (todo)"},
    {0x35, "SYSEXIT", "fast sysret (todo)"},
};

// The two-byte groups: 0Fh 00h, 0Fh 01h and 0Fh BAh.
constexpr uint32_t kGroup0F00 = 0x68;
constexpr uint32_t kGroup0F01 = 0x78;
constexpr uint32_t kGroup0FBA = 0x80;
// The FF group's members that transfer control.
constexpr uint32_t kGroupFF = 0x48;
// This value and kGroupFF repeat the bases of FEh and FFh in kGroupOpcodes and must stay equal to
// them. Otherwise the members would be registered in rows that MainGroup does not reach.
constexpr uint32_t kGroupFE = 0x50;

// Returns a pointer into the constant table, valid for the whole run, or null for a byte that is
// not a group opcode.
const GroupOpcode* FindGroupOpcode(uint8_t opcode) {
    for (const GroupOpcode& g : kGroupOpcodes) {
        if (g.opcode == opcode) {
            return &g;
        }
    }
    return nullptr;
}

// Registers one handler for both operand sizes: row 0Fh also fills row 10Fh. It is a template
// because the main, group and secondary tables hold member pointers of different types.
template <typename Table, typename Member>
void SetBoth(Table& table, uint32_t row, Member member) {
    table[row] = member;
    table[row + D::kOperandSize32Offset] = member;
}

// Assignments run in order and the last one to a row wins, so a specific handler has to come after
// the general one it replaces. A row left alone has to be null, since DasmGroup and DasmSecondary
// recognize an empty row by that.
DisasmTables BuildTables() {
    DisasmTables t;
    // Prefix bytes that a model before the 386 class does not know.
    for (uint32_t op = 0x64; op <= 0x67; ++op) {
        SetBoth(t.main, op, &D::MainPrefix386);
    }
    SetBoth(t.main, 0x0F, &D::MainSecondary);
    for (const GroupOpcode& g : kGroupOpcodes) {
        SetBoth(t.main, g.opcode, &D::MainGroup);
    }
    // D6h with a 32-bit operand size has no handler of its own.
    t.main[0x1D6] = &D::MainUnknown;
    // Two-byte instructions named but not decoded.
    for (const NamedOnlyRow& row : kNamedOnlyRows) {
        // This has to run before C1h gets ExchangeAddWord below, or the general handler would
        // overwrite it.
        SetBoth(t.secondary, row.second, &D::SecondaryNamedOnly);
    }

    // Conditional jumps and conditional set.
    for (uint32_t code = 0; code < 16; ++code) {
        // The low four bits of the opcode are the condition in all three families. Code 5, not
        // zero, gives 75h for the short jump, 0Fh 85h for the near jump and 0Fh 95h for the
        // conditional set.
        SetBoth(t.main, 0x70 + code, &D::ShortConditionalJump);
        SetBoth(t.secondary, 0x80 + code, &D::NearConditionalJump);
        SetBoth(t.secondary, 0x90 + code, &D::ConditionalSet);
    }

    // Calls, jumps, returns, loops and interrupts.
    SetBoth(t.main, 0x9A, &D::FarPointerTransfer);
    SetBoth(t.main, 0xEA, &D::FarPointerTransfer);
    SetBoth(t.main, 0xC2, &D::ReturnNear);
    SetBoth(t.main, 0xC3, &D::ReturnNear);
    SetBoth(t.main, 0xCA, &D::ReturnFar);
    SetBoth(t.main, 0xCB, &D::ReturnFar);
    for (uint32_t op : {0xCCu, 0xCDu, 0xCEu, 0xF1u}) {
        SetBoth(t.main, op, &D::Interrupt);
    }
    SetBoth(t.main, 0xCF, &D::InterruptReturn);
    SetBoth(t.main, 0xE0, &D::LoopOrJcxz);
    SetBoth(t.main, 0xE1, &D::LoopOrJcxz);
    // E2h tests the counter alone, while E0h and E1h also test the zero flag.
    SetBoth(t.main, 0xE2, &D::Loop);
    SetBoth(t.main, 0xE3, &D::LoopOrJcxz);
    SetBoth(t.main, 0xE8, &D::NearCall);
    SetBoth(t.main, 0xE9, &D::NearJump);
    SetBoth(t.main, 0xEB, &D::NearJump);
    // Members /2 to /5 are near call, far call, near jump and far jump through r/m, in rows 4Ah to
    // 4Dh.
    for (uint32_t reg = 2; reg <= 5; ++reg) {
        SetBoth(t.group, kGroupFF + reg, &D::IndirectTransfer);
    }

    // Arithmetic and logic.
    for (uint32_t base = 0x00; base <= 0x38; base += 8) {
        // Each operation owns eight opcodes, but the arithmetic forms take just the first six.
        // Base 20h fills 20h to 25h. The last two of a block are other instructions, such as 27h,
        // which goes to DecimalAdjust below.
        for (uint32_t form = 0; form < 6; ++form) {
            SetBoth(t.main, base + form, &D::ArithmeticLogic);
        }
    }
    for (uint32_t op : {0x84u, 0x85u, 0xA8u, 0xA9u}) {
        SetBoth(t.main, op, &D::TestForm);
    }
    for (uint32_t op = 0x40; op <= 0x4F; ++op) {
        SetBoth(t.main, op, &D::IncDecRegister);
    }
    for (uint32_t op : {0x27u, 0x2Fu, 0x37u, 0x3Fu, 0xD4u, 0xD5u}) {
        SetBoth(t.main, op, &D::DecimalAdjust);
    }
    // Written without SetBoth on purpose of the row split: row 1D6h already holds MainUnknown and
    // would be overwritten.
    t.main[0xD6] = &D::SetAlFromCarry;
    SetBoth(t.main, 0x98, &D::SignExtension);
    SetBoth(t.main, 0x99, &D::SignExtension);
    SetBoth(t.main, 0x69, &D::ImulImmediate);
    SetBoth(t.main, 0x6B, &D::ImulImmediate);
    // The four blocks belong to 80h, 81h, 82h and 83h. 81h and 83h can share a handler because the
    // fetcher has already settled how the immediate is read and extended.
    for (uint32_t reg = 0; reg < 8; ++reg) {
        SetBoth(t.group, 0x00 + reg, &D::ImmediateGroupByte);
        SetBoth(t.group, 0x08 + reg, &D::ImmediateGroupWide);
        SetBoth(t.group, 0x10 + reg, &D::ImmediateGroupByte);
        SetBoth(t.group, 0x18 + reg, &D::ImmediateGroupWide);
    }
    // Just /0 and /1 of FEh are registered, so its other members end the decoding as failed.
    SetBoth(t.group, kGroupFE + 0, &D::IncDecByte);
    SetBoth(t.group, kGroupFE + 1, &D::IncDecByte);
    SetBoth(t.group, kGroupFF + 0, &D::IncDecWide);
    SetBoth(t.group, kGroupFF + 1, &D::IncDecWide);
    // Replaces the 16-bit row alone. Row 1C1h keeps SecondaryNamedOnly from the loop above.
    t.secondary[0xC1] = &D::ExchangeAddWord;

    // Data transfer.
    for (uint32_t op = 0x88; op <= 0x8B; ++op) {
        SetBoth(t.main, op, &D::MoveRegister);
    }
    SetBoth(t.main, 0x8C, &D::MoveFromSegment);
    SetBoth(t.main, 0x8E, &D::MoveToSegment);
    for (uint32_t op = 0xA0; op <= 0xA3; ++op) {
        SetBoth(t.main, op, &D::MoveAccumulatorOffset);
    }
    for (uint32_t op = 0xB0; op <= 0xBF; ++op) {
        SetBoth(t.main, op, &D::MoveRegisterImmediate);
    }
    SetBoth(t.main, 0xC6, &D::MoveRmImmediate);
    SetBoth(t.main, 0xC7, &D::MoveRmImmediate);
    SetBoth(t.main, 0x8D, &D::LoadEffectiveAddress);
    SetBoth(t.main, 0xC4, &D::FarPointerLoadMain);
    SetBoth(t.main, 0xC5, &D::FarPointerLoadMain);
    for (uint32_t second : {0xB2u, 0xB4u, 0xB5u}) {
        SetBoth(t.secondary, second, &D::FarPointerLoadSecondary);
    }
    SetBoth(t.main, 0x86, &D::ExchangeRegister);
    SetBoth(t.main, 0x87, &D::ExchangeRegister);
    // Starts at 91h because 90h, the exchange of the accumulator with itself, is NOP and goes to
    // FixedTransfer.
    for (uint32_t op = 0x91; op <= 0x97; ++op) {
        SetBoth(t.main, op, &D::ExchangeAccumulator);
    }
    for (uint32_t op : {0x90u, 0x9Eu, 0x9Fu, 0xD7u}) {
        SetBoth(t.main, op, &D::FixedTransfer);
    }
    for (uint32_t second = 0xC8; second <= 0xCF; ++second) {
        SetBoth(t.secondary, second, &D::ByteSwap);
    }

    // Stack instructions.
    for (uint32_t op : {0x06u, 0x0Eu, 0x16u, 0x1Eu}) {
        SetBoth(t.main, op, &D::PushSegment);
    }
    // 0Fh is absent although it is POP CS on the 8086 class: its row belongs to MainSecondary,
    // which makes that distinction at decoding time.
    for (uint32_t op : {0x07u, 0x17u, 0x1Fu}) {
        SetBoth(t.main, op, &D::PopSegment);
    }
    SetBoth(t.secondary, 0xA0, &D::PushSegmentSecondary);
    SetBoth(t.secondary, 0xA8, &D::PushSegmentSecondary);
    SetBoth(t.secondary, 0xA1, &D::PopSegmentSecondary);
    SetBoth(t.secondary, 0xA9, &D::PopSegmentSecondary);
    for (uint32_t r = 0; r < 8; ++r) {
        SetBoth(t.main, 0x50 + r, &D::PushRegister);
        SetBoth(t.main, 0x58 + r, &D::PopRegister);
    }
    SetBoth(t.main, 0x60, &D::PushAll);
    SetBoth(t.main, 0x61, &D::PopAll);
    SetBoth(t.main, 0x68, &D::PushImmediate);
    SetBoth(t.main, 0x6A, &D::PushImmediate);
    SetBoth(t.main, 0x8F, &D::PopRm);
    // Row 4Eh also serves FFh /7 on the 8086 class, where DasmGroup redirects row 4Fh to it.
    SetBoth(t.group, kGroupFF + 6, &D::PushRm);
    SetBoth(t.main, 0x9C, &D::PushFlags);
    SetBoth(t.main, 0x9D, &D::PopFlags);
    SetBoth(t.main, 0xC8, &D::Enter);
    SetBoth(t.main, 0xC9, &D::Leave);

    // Shifts and rotates.
    for (uint32_t reg = 0; reg < 8; ++reg) {
        SetBoth(t.group, 0x20 + reg, &D::ShiftByOneByte);
        SetBoth(t.group, 0x28 + reg, &D::ShiftByOneWide);
        SetBoth(t.group, 0xA0 + reg, &D::ShiftByClByte);
        SetBoth(t.group, 0xA8 + reg, &D::ShiftByClWide);
        SetBoth(t.group, 0xB0 + reg, &D::ShiftByImmediateByte);
        SetBoth(t.group, 0xB8 + reg, &D::ShiftByImmediateWide);
    }
    for (uint32_t second : {0xA4u, 0xA5u, 0xACu, 0xADu}) {
        SetBoth(t.secondary, second, &D::DoubleShiftNamedOnly);
    }

    // Multiply, divide, negate and bit tests.
    for (uint32_t reg = 0; reg < 8; ++reg) {
        SetBoth(t.group, 0x30 + reg, &D::UnaryByte);
        SetBoth(t.group, 0x38 + reg, &D::UnaryWide);
    }
    // The operations BT, BTS, BTR and BTC are /4 to /7. Rows /0 to /3 stay empty and fail.
    for (uint32_t reg = 4; reg < 8; ++reg) {
        SetBoth(t.group, kGroup0FBA + reg, &D::BitTestImmediate);
    }
    for (uint32_t second : {0xA3u, 0xABu, 0xB3u, 0xBBu, 0xBCu, 0xBDu}) {
        SetBoth(t.secondary, second, &D::BitNamedOnly);
    }

    // String and port instructions.
    for (uint32_t op : {0x6Cu, 0x6Du, 0x6Eu, 0x6Fu, 0xA4u, 0xA5u, 0xA6u, 0xA7u, 0xAAu, 0xABu, 0xACu,
                        0xADu, 0xAEu, 0xAFu}) {
        SetBoth(t.main, op, &D::StringInstruction);
    }
    for (uint32_t op : {0xE4u, 0xE5u, 0xE6u, 0xE7u, 0xECu, 0xEDu, 0xEEu, 0xEFu}) {
        SetBoth(t.main, op, &D::PortInstruction);
    }

    // System and processor-control instructions.
    for (uint32_t op = 0xF8; op <= 0xFD; ++op) {
        SetBoth(t.main, op, &D::FlagInstruction);
    }
    SetBoth(t.main, 0xF5, &D::ComplementCarry);
    SetBoth(t.main, 0xF4, &D::Halt);
    SetBoth(t.main, 0x9B, &D::Wait);
    for (uint32_t op = 0xD8; op <= 0xDF; ++op) {
        SetBoth(t.main, op, &D::FpuEscape);
    }
    SetBoth(t.main, 0x62, &D::Bound);
    SetBoth(t.main, 0x63, &D::AdjustRpl);
    for (uint32_t reg = 0; reg < 8; ++reg) {
        // 0Fh 00h has members /0 to /5, in rows 68h to 6Dh. The shared loop runs to 7 for 0Fh 01h,
        // which leaves out /5.
        if (reg < 6) {
            SetBoth(t.group, kGroup0F00 + reg, &D::Group0F00Member);
        }
        if (reg != 5) {
            SetBoth(t.group, kGroup0F01 + reg, &D::Group0F01Member);
        }
    }
    SetBoth(t.secondary, 0xA2, &D::CpuIdentification);
    SetBoth(t.secondary, 0x22, &D::MoveToControlRegister);
    return t;
}

}  // namespace

// The tables are built on the first call and then shared unchanged by all callers. The language
// makes the initialization of a local static run once, even with concurrent first calls.
const DisasmTables& DisasmTables::Get() {
    static const DisasmTables tables = BuildTables();
    return tables;
}

// The row carries the operand size as well as the opcode. Row 183h is cut to opcode 83h, whose
// base 18h becomes 118h, and the 32-bit fetcher DasmFetchIm8s32 is chosen. The row and the fetcher
// have to come from the same size.
bool X86Disassembler::MainGroup(uint32_t row) {
    const auto opcode = static_cast<uint8_t>(row);
    const GroupOpcode* g = FindGroupOpcode(opcode);
    if (g == nullptr) {
        return false;
    }
    const bool wide = row >= kOperandSize32Offset;
    return DasmGroup(g->base + (wide ? kOperandSize32Offset : 0),
                     wide ? g->fetcher32 : g->fetcher16);
}

bool X86Disassembler::MainSecondary(uint32_t /*row*/) {
    if (cpu.Is8086Class()) {
        // The 8086 class has no two-byte opcodes: 0Fh is POP CS, and the next instruction comes
        // from the new code segment.
        flags |= DasmFlag::kNoFallThrough;
        return PopSegmentCode(1);
    }
    // Returning from the 8086 branch first matters, because this call consumes another instruction
    // byte, which there belongs to the next instruction.
    return DasmSecondary(operandSizeOffset);
}

bool X86Disassembler::DasmGroup(uint32_t groupBase, ImmediateFetcher fetcher) {
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm, "???")) {
        return false;
    }
    uint32_t row = groupBase + ((modrm >> 3) & 7);
    // This has to precede the lookup, since row 4Fh has no handler of its own.
    if (row == kGroupFF + 7 && cpu.Is8086Class()) {
        row = kGroupFF + 6;  // the silicon runs FFh /7 as PUSH r/m
    }
    if (row >= kGroupRows) {
        return false;
    }
    const GroupMember member = DisasmTables::Get().group[row];
    if (member == nullptr) {
        return false;
    }
    // The member receives ModRM already consumed and the fetcher still uncalled. It has to decode
    // the r/m operand before calling the fetcher, or displacement bytes would be taken for the
    // immediate.
    return (this->*member)(modrm, fetcher);
}

// Sets the texts and still reports failure. The bytes after the opcode, such as ModRM, are not
// read, so the end of the instruction is unknown.
bool X86Disassembler::SecondaryNamedOnly(uint8_t second) {
    // Only the table's bytes lead here.
    const NamedOnlyRow* row = kNamedOnlyRows;
    // The loop has no end test. A secondary row may point here only if kNamedOnlyRows holds its
    // byte, which BuildTables ensures by registering from that same table.
    while (row->second != second) {
        ++row;
    }
    // With a 32-bit operand size AFh shows "IMUL r32,r/m32", while 31h has no second pair and
    // shows "RDTSC" for both sizes.
    const bool wide32 = operandSizeOffset != 0 && row->mnemonic32 != nullptr;
    mnemonic.Assign(wide32 ? row->mnemonic32 : row->mnemonic, -1);
    effect.Assign(wide32 ? row->effect32 : row->effect, -1);
    return false;
}

bool X86Disassembler::DasmSecondary(uint32_t offset) {
    uint8_t second = 0;
    if (!DasmFetchByte(&second, "???")) {
        return false;
    }
    if (cpu.modelCode <= ModelClass::kLast286 && second != 0x00 && second != 0x01 &&
        second != 0x02 && second != 0x03 && second != 0x06) {
        mnemonic.Assign("Secondary Ops", -1);
        effect.Assign("#UD (386+)", -1);
        return false;
    }
    // The offset picks the operand-size half: A2h with offset 100h gives row 1A2h.
    const uint32_t row = second + offset;
    if (row >= kSecondaryRows) {
        return false;
    }
    // These three bytes keep their operation in ModRM.reg, so they go to the group table and their
    // rows in the secondary table are not consulted. For 0Fh BAh with ModRM E0h, reg is 4 and the
    // row is 84h, or 184h with a 32-bit operand size.
    switch (second) {
        case 0x00:
            return DasmGroup(kGroup0F00 + offset, nullptr);
        case 0x01:
            return DasmGroup(kGroup0F01 + offset, nullptr);
        case 0xBA:
            // The bit number is an immediate byte for both operand sizes, hence a single fetcher.
            return DasmGroup(kGroup0FBA + offset, &X86Disassembler::DasmFetchIm8);
        default:
            break;
    }
    const SecondaryMember member = DisasmTables::Get().secondary[row];
    if (member == nullptr) {
        return false;
    }
    // The member gets the plain second byte, not the row as MainGroup does. A handler that depends
    // on the operand size has to look at operandSizeOffset itself, as SecondaryNamedOnly does.
    return (this->*member)(second);
}

}  // namespace emu
