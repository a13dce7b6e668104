// SPDX-License-Identifier: GPL-2.0-or-later
// The two-byte instructions that the disassembler names but does not decode, on the 386 model:
// each one's mnemonic and effect with a 16-bit operand size and with 66h before it. Where the
// instruction has a 32-bit form of its own the texts say so; otherwise 66h changes nothing.
#include <gtest/gtest.h>

#include "emu/cpu/disasm/disasm_test_support.h"

namespace emu::test {
namespace {

// Runs one parameterised test over a table of two-byte-opcode encodings and compares the
// disassembler's mnemonic and effect with fixed strings. Each row's bytes go to 1000:0100 in real
// mode on the 386 model, Disassemble() produces the line, and ExpectTexts() compares it.
// Disassemble() also verifies that the kept processor fields are unchanged, so a row can fail even
// when its texts match. The table has no column for the result, because the test body expects -1
// for every row.
constexpr uint32_t k386 = 0x3000;

// The name column becomes the suffix of the test's name through RowName, so it must be unique in
// the table and hold only letters, digits or underscores. The code column includes any 66h prefix.
struct NamedOnlyCase {
    const char* name;
    std::vector<uint8_t> code;
    const char* mnemonic;
    const char* effect;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// must stay in the same namespace as the struct. Without it a failing row would be shown as a raw
// byte dump.
std::ostream& operator<<(std::ostream& out, const NamedOnlyCase& c) {
    return out << c.name;
}

// GoogleTest builds a new fixture object for each row, so code written to memory or a model chosen
// by one row does not reach the next.
class NamedOnlyCases : public DisasmTest, public ::testing::WithParamInterface<NamedOnlyCase> {};

TEST_P(NamedOnlyCases, Texts) {
    const NamedOnlyCase& c = GetParam();
    PlaceRealCase(k386, c.code);
    // The bytes argument is left at its null default, so the hex column is not compared here. A
    // result of -1 marks a line whose length the disassembler does not report.
    ExpectTexts(Disassemble(), c.mnemonic, c.effect, -1);
}

// PlaceReal() clears the code segment's big flag, so the default operand size is 16 bits and 66h
// selects 32. Thus 0F AF C0 gives IMUL r16,r/m16 and 66 0F AF C0 gives IMUL r32,r/m32, while 0F B7
// says r32 either way. The texts keep placeholders such as r/m16 although the ModRM byte C0 names
// a register. CMPXCHG8B uses ModRM 08h instead: its reg field is 1, the row of the group that
// holds the instruction, and its mod field is 0, a memory operand.
const NamedOnlyCase kNamedOnlyCases[] = {
    // IMUL r,r/m, CMPXCHG, XADD r/m8,r8 and CMPXCHG8B.
    {"Imul", {0x0F, 0xAF, 0xC0}, "IMUL r16,r/m16", "imul r16,r/m16 (todo)"},
    {"ImulWide", {0x66, 0x0F, 0xAF, 0xC0}, "IMUL r32,r/m32", "imul r32,r/m32 (todo)"},
    {"CmpxchgByte", {0x0F, 0xB0, 0xC0}, "CMPXCHG r/m8,r8", "cmpxchg r/m8,r8 (todo)"},
    {"CmpxchgByteWide", {0x66, 0x0F, 0xB0, 0xC0}, "CMPXCHG r/m8,r8", "cmpxchg r/m8,r8 (todo)"},
    {"Cmpxchg", {0x0F, 0xB1, 0xC0}, "CMPXCHG r/m16,r16", "cmpxchg r/m16,r16 (todo)"},
    {"CmpxchgWide", {0x66, 0x0F, 0xB1, 0xC0}, "CMPXCHG r/m32,r32", "cmpxchg r/m32,r32 (todo)"},
    {"XaddByte", {0x0F, 0xC0, 0xC0}, "XADD r/m8,r8", "xadd r/m8,r8 (todo)"},
    {"XaddByteWide", {0x66, 0x0F, 0xC0, 0xC0}, "XADD r/m8,r8", "xadd r/m8,r8 (todo)"},
    {"XaddWide", {0x66, 0x0F, 0xC1, 0xC0}, "XADD r/m32,r32", "xadd r/m32,r32 (todo)"},
    {"Cmpxchg8b", {0x0F, 0xC7, 0x08}, "CMPXCHG8B r/m64", "cmpxchg8b r/m64 (todo)"},
    {"Cmpxchg8bWide", {0x66, 0x0F, 0xC7, 0x08}, "CMPXCHG8B r/m64", "cmpxchg8b r/m64 (todo)"},
    // MOVZX, MOVSX and MOVD.
    {"MovzxByte", {0x0F, 0xB6, 0xC0}, "MOVZX r16,r/m8", "movzx r16,r/m8 (todo)"},
    {"MovzxByteWide", {0x66, 0x0F, 0xB6, 0xC0}, "MOVZX r32,r/m8", "movzx r32,r/m8 (todo)"},
    {"MovzxWord", {0x0F, 0xB7, 0xC0}, "MOVZX r32,r/m16", "movzx r32,r/m16 (todo)"},
    {"MovzxWordWide", {0x66, 0x0F, 0xB7, 0xC0}, "MOVZX r32,r/m16", "movzx r32,r/m16 (todo)"},
    {"MovsxByte", {0x0F, 0xBE, 0xC0}, "MOVSX r16,r/m8", "movsx r16,r/m8 (todo)"},
    {"MovsxByteWide", {0x66, 0x0F, 0xBE, 0xC0}, "MOVSX r32,r/m8", "movsx r32,r/m8 (todo)"},
    {"MovsxWord", {0x0F, 0xBF, 0xC0}, "MOVSX r32,r/m16", "movsx r32,r/m16 (todo)"},
    {"MovsxWordWide", {0x66, 0x0F, 0xBF, 0xC0}, "MOVSX r32,r/m16", "movsx r32,r/m16 (todo)"},
    {"Movd", {0x0F, 0x6E, 0xC0}, "MOVD mm,r/m32", "(MMX todo)"},
    {"MovdWide", {0x66, 0x0F, 0x6E, 0xC0}, "MOVD mm,r/m32", "(MMX todo)"},
    // LAR, LSL, LOADALL, CLTS, INVD, WBINVD, the debug and control register reads, the MSR and
    // time-stamp instructions, SYSENTER and SYSEXIT.
    {"Lar", {0x0F, 0x02, 0xC0}, "LAR r16,r/m16", "lar r16,r/m16 (todo)"},
    {"LarWide", {0x66, 0x0F, 0x02, 0xC0}, "LAR r32,r32/m16", "lar r32,r32/m16 (todo)"},
    {"Lsl", {0x0F, 0x03, 0xC0}, "LSL r16,r/m16", "lsl r16,r/m16 (todo)"},
    {"LslWide", {0x66, 0x0F, 0x03, 0xC0}, "LSL r32,r32/m16", "lsl r32,r32/m16 (todo)"},
    {"Loadall286", {0x0F, 0x05}, "LOADALL_286", "loadall_286 (todo)"},
    {"Loadall286Wide", {0x66, 0x0F, 0x05}, "LOADALL_286", "loadall_286 (todo)"},
    {"Clts", {0x0F, 0x06}, "CLTS", "clts (todo)"},
    {"CltsWide", {0x66, 0x0F, 0x06}, "CLTS", "clts (todo)"},
    {"Loadall386", {0x0F, 0x07}, "LOADALL_386", "loadall_386 (todo)"},
    {"Loadall386Wide", {0x66, 0x0F, 0x07}, "LOADALL_386", "loadall_386 (todo)"},
    {"Invd", {0x0F, 0x08}, "INVD", "invd (todo)"},
    {"InvdWide", {0x66, 0x0F, 0x08}, "INVD", "invd (todo)"},
    {"Wbinvd", {0x0F, 0x09}, "WBINVD", "wbinvd (todo)"},
    {"WbinvdWide", {0x66, 0x0F, 0x09}, "WBINVD", "wbinvd (todo)"},
    {"MovFromControl", {0x0F, 0x20, 0xC0}, "MOV r32,CRn", "mov r32,CRn (todo)"},
    {"MovFromControlWide", {0x66, 0x0F, 0x20, 0xC0}, "MOV r32,CRn", "mov r32,CRn (todo)"},
    {"MovFromDebug", {0x0F, 0x21, 0xC0}, "MOV r32,DRn", "mov r32,DRn (todo)"},
    {"MovFromDebugWide", {0x66, 0x0F, 0x21, 0xC0}, "MOV r32,DRn", "mov r32,DRn (todo)"},
    {"MovToDebug", {0x0F, 0x23, 0xC0}, "MOV DRn,r32", "mov DRn,r32 (todo)"},
    {"MovToDebugWide", {0x66, 0x0F, 0x23, 0xC0}, "MOV DRn,r32", "mov DRn,r32 (todo)"},
    {"Wrmsr", {0x0F, 0x30}, "WRMSR", "wrmsr (todo)"},
    {"WrmsrWide", {0x66, 0x0F, 0x30}, "WRMSR", "wrmsr (todo)"},
    {"Rdtsc", {0x0F, 0x31}, "RDTSC", "rdtsc (todo)"},
    {"RdtscWide", {0x66, 0x0F, 0x31}, "RDTSC", "rdtsc (todo)"},
    {"Rdmsr", {0x0F, 0x32}, "RDMSR", "rdmsr (todo)"},
    {"RdmsrWide", {0x66, 0x0F, 0x32}, "RDMSR", "rdmsr (todo)"},
    {"Rdpmc", {0x0F, 0x33}, "RDPMC", "rdpmc (todo)"},
    {"RdpmcWide", {0x66, 0x0F, 0x33}, "RDPMC", "rdpmc (todo)"},
    {"Sysenter", {0x0F, 0x34}, "SYSENTER", "fast syscall (todo)"},
    {"SysenterWide", {0x66, 0x0F, 0x34}, "SYSENTER", "fast syscall (todo)"},
    {"Sysexit", {0x0F, 0x35}, "SYSEXIT", "fast sysret (todo)"},
    {"SysexitWide", {0x66, 0x0F, 0x35}, "SYSEXIT", "fast sysret (todo)"},
};

// The suite yields names such as Disasm/NamedOnlyCases.Texts/Imul, which a test filter can select.
INSTANTIATE_TEST_SUITE_P(Disasm, NamedOnlyCases, ::testing::ValuesIn(kNamedOnlyCases), RowName());

}  // namespace
}  // namespace emu::test
