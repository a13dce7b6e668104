// SPDX-License-Identifier: GPL-2.0-or-later
// The tracing disassembler: describes the instruction at CS:EIP without side effects. One
// X86Disassembler lives for one call of X86Cpu::Disassemble and holds that call's decode state;
// it reads the processor's registers and tables directly and writes only the operand state that
// the interpreter rewrites for every instruction. Guest memory and ports are never written.
//
// Members are grouped under the file that implements them. A handler answers true when it decoded
// its instruction (every byte fetched, texts final) and false for the failed-decode ending; a
// transfer of control also ORs kNoFallThrough into the instruction flags.
#pragma once

#include <array>
#include <cstdint>

#include "common/strings.h"
#include "emu/cpu/x86_cpu.h"

namespace emu {

// Bits of the instruction flags the debugger's step-over commands read.
namespace DasmFlag {
// Set for every decoding of a running processor.
inline constexpr int32_t kDecoded = 1;
// Execution need not continue with the next instruction, or the decoding failed.
inline constexpr int32_t kNoFallThrough = 2;
}  // namespace DasmFlag

class X86Disassembler {
public:
    // The 32-bit operand-size half of the main, group and secondary tables.
    static constexpr uint32_t kOperandSize32Offset = 0x100;
    static constexpr uint32_t kMainRows = 0x200;
    static constexpr uint32_t kGroupRows = 0x1C0;
    static constexpr uint32_t kSecondaryRows = 0x1D0;
    // The longest x86 instruction; a longer run of prefixes ends the decoding as failed.
    static constexpr uint32_t kMaxInstructionBytes = 15;

    using ImmediateFetcher = bool (X86Disassembler::*)();
    // A one-byte opcode's handler, given its row (the opcode plus the operand-size offset).
    using MainHandler = bool (X86Disassembler::*)(uint32_t row);
    // A group member, given the fetched ModRM byte and the group's immediate fetcher (or null).
    using GroupMember = bool (X86Disassembler::*)(uint8_t modrm, ImmediateFetcher fetcher);
    // A two-byte opcode's member, given the second opcode byte.
    using SecondaryMember = bool (X86Disassembler::*)(uint8_t second);

    X86Disassembler(X86Cpu& cpu, common::NarrowString& mnemonic, common::NarrowString& effect,
                    int32_t& flags);

    // ---- Prefix loop and main dispatch (x86_disasm.cpp) ----
    // Decodes the prefixes and one instruction; false for the failed-decode ending.
    bool DecodeInstruction();

    // ---- Instruction-byte fetch (x86_disasm_fetch.cpp) ----
    // Each reads the next bytes at CS:EIP without faults, advances EIP and appends the bytes
    // (or "??" per byte on failure) to the processor's hex dump.
    bool DasmFetchByte(uint8_t* out);
    bool DasmFetchWord(uint16_t* out);
    bool DasmFetchDword(uint32_t* out);
    // The same, and on failure the mnemonic becomes failedName (the instruction's form).
    bool DasmFetchByte(uint8_t* out, const char* failedName);
    bool DasmFetchWord(uint16_t* out, const char* failedName);
    bool DasmFetchDword(uint32_t* out, const char* failedName);
    bool NamedOnFailure(bool fetched, const char* failedName);
    // The immediate fetchers: into immediateValue, registerValue pointing at it.
    bool DasmFetchIm8();
    bool DasmFetchIm16();
    bool DasmFetchIm32();
    bool DasmFetchIm8s16();
    bool DasmFetchIm8s32();

    // ---- Operand texts (x86_disasm_operands.cpp) ----
    bool DasmRegByte(common::NarrowString& text, uint8_t modrm);
    bool DasmRegWord(common::NarrowString& text, uint8_t modrm);
    bool DasmRegDword(common::NarrowString& text, uint8_t modrm);
    bool DasmSegmentRegister(common::NarrowString& text, uint8_t modrm);
    // The r/m operand: register name or address expression; read fetches a memory operand's
    // value into the operand scratch through the inspection reads below.
    bool DasmModRmByte(common::NarrowString& text, uint8_t modrm, bool read);
    bool DasmModRmWord(common::NarrowString& text, uint8_t modrm, bool read);
    bool DasmModRmDword(common::NarrowString& text, uint8_t modrm, bool read);
    bool DasmModRmFword(common::NarrowString& text, uint8_t modrm, bool read);
    bool DasmModRmQword(common::NarrowString& text, uint8_t modrm, bool read);

    // ---- Operand reads (x86_disasm_inspect.cpp) ----
    // n bytes (at most 8) at segment:offset as the processor's data read would find them,
    // false where it would fault; nothing is raised, no accessed bit set, no TLB or
    // fast-access entry filled, and a device page sees an inspection read.
    bool InspectRead(SegmentCache* segment, uint32_t offset, uint32_t n, uint32_t alignMask,
                     uint8_t* out);
    bool InspectByte(SegmentCache* segment, uint32_t offset, uint8_t* out);
    bool InspectWord(SegmentCache* segment, uint32_t offset, uint16_t* out);
    bool InspectDword(SegmentCache* segment, uint32_t offset, uint32_t* out);
    bool InspectQword(SegmentCache* segment, uint32_t offset, uint64_t* out);
    // A far pointer: the offset doubleword, then the selector word (6 bytes).
    bool InspectFword(SegmentCache* segment, uint32_t offset, uint8_t* out);
    // ---- Group and two-byte dispatch (x86_disasm_dispatch.cpp) ----
    bool DasmGroup(uint32_t groupBase, ImmediateFetcher fetcher);
    bool DasmSecondary(uint32_t operandSizeOffset);
    // A two-byte instruction named but not decoded: its row's texts, and the decoding fails.
    bool SecondaryNamedOnly(uint8_t second);

    // ---- The decode state of the call ----
    X86Cpu& cpu;
    common::NarrowString& mnemonic;
    common::NarrowString& effect;
    int32_t& flags;
    // The name printed before the brackets of memory operands: the override, else the first
    // memory operand's default.
    common::NarrowString segmentName;
    // 0 or kOperandSize32Offset.
    uint32_t operandSizeOffset = 0;
    bool repeatPrefixSeen = false;
    // +1 after F2h, -1 after F3h, the later one deciding.
    int32_t repeatKind = 0;
    bool operandPrefixSeen = false;
    bool addressPrefixSeen = false;
    // The value of the reg-field operand: a register, a SegmentCache or immediateValue.
    const void* registerValue = nullptr;
    uint32_t immediateValue = 0;

    // ---- Helpers of the fetch and operand files ----
    // One memory form: the r/m member's width and accessor.
    enum class Width : uint8_t { kByte, kWord, kDword, kFword, kQword };
    bool ModRm(common::NarrowString& text, uint8_t modrm, bool read, Width width);
    bool ModRm16(common::NarrowString& text, uint8_t modrm);
    bool ModRm32(common::NarrowString& text, uint8_t modrm);
    // The displacement ModRM.mod announces (a byte for 1; for 2 a word, or a dword with dword),
    // sign-extended into address and written as "+12h" or "-12h" into text; none for mod 0 and 3.
    bool FetchDisplacement(uint32_t mod, bool dword, common::NarrowString& text, uint32_t& address);
    bool ReadOperand(Width width);
    bool FetchBytes(uint32_t n, uint8_t* out);
    bool FetchPhysical(uint32_t physical, uint8_t* out);
    void AppendFailure(uint32_t n);

    // ---- Main-dispatch cases of the entry and the dispatch (x86_disasm.cpp,
    // x86_disasm_dispatch.cpp); the tables reach every handler below ----
    bool MainUnknown(uint32_t row);
    bool MainPrefix386(uint32_t row);
    bool MainSecondary(uint32_t row);
    bool MainGroup(uint32_t row);

    // ---- Conditional jumps and conditional set (x86_disasm_jcc.cpp) ----
    bool ShortConditionalJump(uint32_t row);
    bool NearConditionalJump(uint8_t second);
    bool ConditionalSet(uint8_t second);
    // The shared texts of a short or near jump with displacement d after its fetch.
    void ConditionalJumpTexts(uint32_t code, int32_t d, bool wide32);

    // ---- Calls, jumps, returns, loops and interrupts (x86_disasm_transfer.cpp) ----
    bool NearCall(uint32_t row);
    bool NearJump(uint32_t row);
    bool FarPointerTransfer(uint32_t row);
    bool ReturnNear(uint32_t row);
    bool ReturnFar(uint32_t row);
    bool Interrupt(uint32_t row);
    bool InterruptReturn(uint32_t row);
    bool Loop(uint32_t row);
    bool LoopOrJcxz(uint32_t row);
    // Sets kNoFallThrough for a loop instruction's forward displacement.
    void MarkForwardLoop(int32_t displacement);
    bool IndirectTransfer(uint8_t modrm, ImmediateFetcher fetcher);

    // ---- Arithmetic and logic (x86_disasm_arith.cpp) ----
    bool ArithmeticLogic(uint32_t row);
    bool TestForm(uint32_t row);
    bool IncDecRegister(uint32_t row);
    bool DecimalAdjust(uint32_t row);
    bool SetAlFromCarry(uint32_t row);
    bool SignExtension(uint32_t row);
    bool ImulImmediate(uint32_t row);
    bool ImmediateGroupByte(uint8_t modrm, ImmediateFetcher fetcher);
    bool ImmediateGroupWide(uint8_t modrm, ImmediateFetcher fetcher);
    bool IncDecByte(uint8_t modrm, ImmediateFetcher fetcher);
    bool IncDecWide(uint8_t modrm, ImmediateFetcher fetcher);
    bool ExchangeAddWord(uint8_t second);
    // Operation 0-7 (ADD ... CMP) or 8 (TEST); form 0-5 as in the opcode's low three bits.
    bool TwoOperandForm(uint32_t row, uint32_t operation, uint32_t form);
    bool ImmediateGroupMember(uint8_t modrm, ImmediateFetcher fetcher, uint32_t size);
    bool IncDecMember(uint8_t modrm, uint32_t size);
    // Operand sizes 0, 1, 2 for 8, 16, 32 bits.
    uint32_t RowSize(uint32_t row, bool byteForm) const;
    bool DasmModRmSized(common::NarrowString& text, uint8_t modrm, uint32_t size);
    void DasmRegSized(common::NarrowString& text, uint8_t modrm, uint32_t size);
    // The effect text's operand: its name, or "[selector:offset]" for memory.
    void AppendOperand(const common::NarrowString& name, bool memory);
    void AppendSegmentTail(bool memory);

    // ---- Data transfer (x86_disasm_move.cpp) ----
    bool MoveRegister(uint32_t row);
    bool MoveFromSegment(uint32_t row);
    bool MoveToSegment(uint32_t row);
    bool MoveAccumulatorOffset(uint32_t row);
    bool MoveRegisterImmediate(uint32_t row);
    bool MoveRmImmediate(uint32_t row);
    bool LoadEffectiveAddress(uint32_t row);
    bool FarPointerLoadMain(uint32_t row);
    bool FarPointerLoadSecondary(uint8_t second);
    bool ExchangeRegister(uint32_t row);
    bool ExchangeAccumulator(uint32_t row);
    bool FixedTransfer(uint32_t row);
    bool ByteSwap(uint8_t second);
    // LES, LDS, LSS, LFS, LGS by their mnemonic word and segment name.
    bool FarPointerLoad(const char* word, const char* segment);
    bool DasmModRmSizedRead(common::NarrowString& text, uint8_t modrm, uint32_t size, bool read);
    bool FetchSized(uint32_t size, uint32_t* out);

    // ---- Stack instructions (x86_disasm_stack.cpp) ----
    bool PushSegment(uint32_t row);
    bool PopSegment(uint32_t row);
    bool PushSegmentSecondary(uint8_t second);
    bool PopSegmentSecondary(uint8_t second);
    bool PushRegister(uint32_t row);
    bool PopRegister(uint32_t row);
    bool PushAll(uint32_t row);
    bool PopAll(uint32_t row);
    bool PushImmediate(uint32_t row);
    bool PopRm(uint32_t row);
    bool PushRm(uint8_t modrm, ImmediateFetcher fetcher);
    bool PushFlags(uint32_t row);
    bool PopFlags(uint32_t row);
    bool Enter(uint32_t row);
    bool Leave(uint32_t row);
    // Segment codes 0-5: ES CS SS DS FS GS.
    bool PushSegmentCode(uint32_t code);
    bool PopSegmentCode(uint32_t code);
    SegmentCache& SegmentOfCode(uint32_t code);
    bool StackIs32() const;
    // SP, or ESP on a 32-bit stack.
    uint32_t StackPointer() const;
    uint32_t PushOffset(uint32_t bytes) const;
    // The push text of the operand and stack sizes; general selects the register and flags
    // form of a 32-bit push onto a 32-bit stack.
    void PushText(const char* name, uint32_t value, bool wide32, bool general);
    // Reads the item at SS:SP and writes the pop text; false when the read fails.
    bool PopText(const char* name, bool wide32, bool intoStackPointer);
    // False, with the " (286+)" texts, on the 8086 class.
    bool ModelAtLeast286(const char* text);

    // ---- Shifts and rotates (x86_disasm_shift.cpp) ----
    enum class ShiftCount : uint8_t { kOne, kCl, kImmediate };
    bool ShiftByOneByte(uint8_t modrm, ImmediateFetcher fetcher);
    bool ShiftByOneWide(uint8_t modrm, ImmediateFetcher fetcher);
    bool ShiftByClByte(uint8_t modrm, ImmediateFetcher fetcher);
    bool ShiftByClWide(uint8_t modrm, ImmediateFetcher fetcher);
    bool ShiftByImmediateByte(uint8_t modrm, ImmediateFetcher fetcher);
    bool ShiftByImmediateWide(uint8_t modrm, ImmediateFetcher fetcher);
    bool ShiftMember(uint8_t modrm, ImmediateFetcher fetcher, uint32_t size, ShiftCount count);
    // SHLD and SHRD: named, not decoded.
    bool DoubleShiftNamedOnly(uint8_t second);

    // ---- Multiply, divide, negate and bit tests (x86_disasm_muldiv.cpp) ----
    bool UnaryByte(uint8_t modrm, ImmediateFetcher fetcher);
    bool UnaryWide(uint8_t modrm, ImmediateFetcher fetcher);
    bool UnaryMember(uint8_t modrm, ImmediateFetcher fetcher, uint32_t size);
    bool BitTestImmediate(uint8_t modrm, ImmediateFetcher fetcher);
    // BT, BTS, BTR, BTC with a register offset, BSF and BSR: named, not decoded.
    bool BitNamedOnly(uint8_t second);

    // ---- String and port instructions (x86_disasm_string.cpp) ----
    bool StringInstruction(uint32_t row);
    bool PortInstruction(uint32_t row);

    // ---- System and processor-control instructions (x86_disasm_system.cpp) ----
    bool FlagInstruction(uint32_t row);
    bool ComplementCarry(uint32_t row);
    bool Halt(uint32_t row);
    bool Wait(uint32_t row);
    bool FpuEscape(uint32_t row);
    bool Bound(uint32_t row);
    bool AdjustRpl(uint32_t row);
    bool Group0F00Member(uint8_t modrm, ImmediateFetcher fetcher);
    bool Group0F01Member(uint8_t modrm, ImmediateFetcher fetcher);
    bool DescriptorGroupMember(uint8_t modrm, ImmediateFetcher fetcher);
    bool CpuIdentification(uint8_t second);
    bool MoveToControlRegister(uint8_t second);
    // 0 for the 0Fh 00h group, 1 for 0Fh 01h.
    uint32_t descriptorGroup = 0;
};

// The dispatch tables (x86_disasm_dispatch.cpp): the main table by opcode plus the operand-size
// offset, the group table by group base plus ModRM.reg, the secondary table by second byte plus
// the offset. Null rows are empty and end the decoding as failed; a family adds its rows in
// BuildTables.
struct DisasmTables {
    std::array<X86Disassembler::MainHandler, X86Disassembler::kMainRows> main{};
    std::array<X86Disassembler::GroupMember, X86Disassembler::kGroupRows> group{};
    std::array<X86Disassembler::SecondaryMember, X86Disassembler::kSecondaryRows> secondary{};
    static const DisasmTables& Get();
};

}  // namespace emu
