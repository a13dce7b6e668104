// SPDX-License-Identifier: GPL-2.0-or-later
// System and processor-control instructions: flag texts, the faults HLT, WAIT and the x87
// escapes would raise, BOUND's range check, ARPL's mode check, MOV to a control register and
// the named-only two-byte rows.
#include <gtest/gtest.h>

#include "emu/cpu/disasm/disasm_test_support.h"

namespace emu::test {
namespace {

// Real-mode code at 1000:0100, DS = 1234h with the words 0010h and 0020h at DS:0010h, BX = 10h.
struct SystemCase {
    // Used as the test name's suffix, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    uint32_t model;  // 0: the 8088
    std::vector<uint8_t> code;
    // The tested value for BOUND, the source for MOV from EAX and the number shown by CPUID.
    uint32_t eax;
    // Runs last, just before the disassembly, so it can override anything the test body prepared.
    // Null means no change.
    void (*setup)(X86Cpu& cpu);
    const char* mnemonic;
    const char* effect;
    int32_t result;
    // Null leaves the hex column unchecked.
    const char* bytes = nullptr;
};

std::ostream& operator<<(std::ostream& out, const SystemCase& c) {
    return out << c.name;
}

class SystemCases : public DisasmTest, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(SystemCases, Texts) {
    const SystemCase& c = GetParam();
    PlaceRealCase(c.model, c.code);
    SetRealSegment(cpu.DS, 0x1234);
    // DS:0010h is 12340h + 10h = 12350h. The two little-endian words there are BOUND's lower limit
    // 10h and upper limit 20h, reached through BX.
    Write(0x12350, {0x10, 0x00, 0x20, 0x00});
    cpu.EAX = c.eax;
    cpu.EBX = 0x10;
    if (c.setup != nullptr) {
        c.setup(cpu);
    }
    ExpectTexts(Disassemble(), c.mnemonic, c.effect, c.result, c.bytes);
}

void CarrySet(X86Cpu& cpu) {
    cpu.EFLAGS |= Flag::kCF;
}
// Changes only the privilege level; the processor stays in the real mode set up by the test body.
void Cpl3(X86Cpu& cpu) {
    cpu.cpl = 3;
}
// This alone makes an escape report #NM, but WAIT still reads as a plain wait.
void FpuUnavailable(X86Cpu& cpu) {
    cpu.fpuUnavailable = true;
}
// The code segment ends with the instruction's first byte (at 1000:0100).
void LimitAfterOpcode(X86Cpu& cpu) {
    // The bound is moved along with the limit, as PlaceRealCase() does, so both describe the same
    // last valid offset.
    cpu.CS.limit = 0x100;
    cpu.CS.highBound = 0x100;
}
// Gives the source registers of two MOV to control register rows values that show up in the effect
// text, so reading a wrong register would be noticed.
void SourceRegisters(X86Cpu& cpu) {
    cpu.ESI = 0x9000;
    cpu.ESP = 0xFFF0;
}
// WAIT reports #NM with both conditions set, whereas the row that sets only the first does not
// fault.
void FpuAndWaitTrap(X86Cpu& cpu) {
    cpu.fpuUnavailable = true;
    cpu.fpuWaitTraps = true;
}

// BOUND compares signed and includes both ends: with limits 10h and 20h, 20h passes, 21h is above,
// and FFFFh is -1 and so below. For MOV to a control register, ModRM 1Eh has reg 3 and rm 6, hence
// CR3 and ESI; the two bytes after it are not consumed, so the length is 3. ModRM 94h gives CR2
// and ESP, and the 67h prefix makes the length 4. An escape with ModRM 44h does take its SIB byte
// and 8-bit displacement, which with the prefix makes 5. Rows that report a fault expect -1.
const SystemCase kSystemCases[] = {
    {"Clc", 0, {0xF8}, 0, nullptr, "CLC", "C_FLAG:=0", 1},
    {"Std", 0, {0xFD}, 0, nullptr, "STD", "D_FLAG:=1", 1},
    {"CmcCarryClear", 0, {0xF5}, 0, nullptr, "CMC", "C_FLAG^1:=1", 1},
    {"CmcCarrySet", 0, {0xF5}, 0, CarrySet, "CMC", "C_FLAG^1:=0", 1},
    {"Halt", 0, {0xF4}, 0, nullptr, "HLT", "halt (until h/w interrupt)", 1},
    {"HaltAtCpl3", 0x3000, {0xF4}, 0, Cpl3, "HLT", "#GP(0) (priviledged)", -1},
    {"WaitWithFpuUnavailable", 0, {0x9B}, 0, FpuUnavailable, "WAIT", "(wait FPU)", 1},
    {"EscapeWithFpuUnavailable",
     0,
     {0xD9, 0xC0},
     0,
     FpuUnavailable,
     "* FPU Instructions",
     "#NM (device not avail)",
     -1},
    {"WaitTraps", 0, {0x9B}, 0, FpuAndWaitTrap, "WAIT", "#NM (device not avail)", -1},
    // An escape's length takes in its ModRM byte and address bytes: step-over runs to the
    // instruction after it.
    {"EscapeTakesItsModRm",
     0,
     {0xD9, 0xC0},
     0,
     nullptr,
     "* FPU Instructions",
     "FPU(todo)",
     2,
     "D9C0"},
    {"EscapeTakesItsDisplacement",
     0,
     {0xDD, 0x06, 0x34, 0x12},
     0,
     nullptr,
     "* FPU Instructions",
     "FPU(todo)",
     4,
     "DD063412"},
    {"EscapeTakesItsSibAndDisplacement",
     0x3000,
     {0x67, 0xD9, 0x44, 0x24, 0x08},
     0,
     nullptr,
     "* FPU Instructions",
     "FPU(todo)",
     5,
     "67D9442408"},
    {"EscapeCutByTheSegmentLimit",
     0,
     {0xD9, 0xC0},
     0,
     LimitAfterOpcode,
     "* FPU Instructions",
     "*(todo)",
     -1,
     "D9??"},
    {"BoundInRange",
     0x2000,
     {0x62, 0x07},
     0x20,
     nullptr,
     "BOUND AX,DS:[BX]",
     "bound r16,m16:16 (todo)",
     2},
    {"BoundAbove",
     0x2000,
     {0x62, 0x07},
     0x21,
     nullptr,
     "BOUND AX,DS:[BX]",
     "#BR (bounds violation)",
     -1},
    {"BoundNegative",
     0x2000,
     {0x62, 0x07},
     0xFFFF,
     nullptr,
     "BOUND AX,DS:[BX]",
     "#BR (bounds violation)",
     -1},
    {"BoundRegister", 0x2000, {0x62, 0xC0}, 0, nullptr, "BOUND AX,EAX", "#UD (need reg,mem)", -1},
    // The 8086 class runs 62h as JB.
    {"BoundByteIsJbOn8086", 0, {0x62, 0x07}, 0, nullptr, "JB/JNAE +7h", "jc(+7h)=0109h (C?no)", 2,
     "6207"},
    {"ArplInRealMode",
     0x2000,
     {0x63, 0xC0},
     0,
     nullptr,
     "ARPL r/m16,r16",
     "#UD (need PMode)",
     -1,
     "63"},
    {"MoveToCr1",
     0x3000,
     {0x0F, 0x22, 0xC8},
     0x11,
     nullptr,
     "MOV CR1,EAX",
     "mov CR1:=(EAX=11h) (reserved)",
     3},
    {"MoveToCr0",
     0x3000,
     {0x0F, 0x22, 0xC0},
     0x11,
     nullptr,
     "MOV CR0,EAX",
     "mov CR0:=(EAX=11h) (ctrl flags)",
     3},
    {"MoveToCr5",
     0x3000,
     {0x0F, 0x22, 0xE8},
     0,
     nullptr,
     "MOV CR5,r32",
     "#UD (invalid register CR5)",
     -1},
    // The processor ignores ModRM.mod of MOV to a control register: the source is the register
    // in ModRM.rm, and no SIB byte or displacement belongs to the instruction.
    {"MoveToCrModZero",
     0x3000,
     {0x0F, 0x22, 0x03},
     0,
     nullptr,
     "MOV CR0,EBX",
     "mov CR0:=(EBX=10h) (ctrl flags)",
     3,
     "0F2203"},
    {"MoveToCrModZeroDirectAddress",
     0x3000,
     {0x0F, 0x22, 0x1E, 0x34, 0x12},
     0,
     SourceRegisters,
     "MOV CR3,ESI",
     "mov CR3:=(ESI=9000h) (ptable addr)",
     3,
     "0F221E"},
    {"MoveToCrModOne",
     0x3000,
     {0x0F, 0x22, 0x43, 0x08},
     0,
     nullptr,
     "MOV CR0,EBX",
     "mov CR0:=(EBX=10h) (ctrl flags)",
     3,
     "0F2243"},
    {"MoveToCrModTwoAddressSize32",
     0x3000,
     {0x67, 0x0F, 0x22, 0x94, 0x24, 0x00, 0x10, 0x00, 0x00},
     0x11,
     SourceRegisters,
     "MOV CR2,ESP",
     "mov CR2:=(ESP=FFF0h) (pfault address)",
     4,
     "670F2294"},
    {"MoveToCrAtCpl3",
     0x3000,
     {0x0F, 0x22, 0xC0},
     0,
     Cpl3,
     "MOV CRn,r32",
     "#GP(0) (priviledged)",
     -1},
    {"Cpuid", 0x3000, {0x0F, 0xA2}, 1, nullptr, "CPUID", "cpuid (EAX=1h)", -1},
    {"Sgdt", 0x3000, {0x0F, 0x01, 0x07}, 0, nullptr, "SGDT 16:24", "sgdt 16:24 (todo)", -1},
    {"StrWide",
     0x3000,
     {0x66, 0x0F, 0x00, 0xC8},
     0,
     nullptr,
     "STR r/m16 w/32",
     "str r/m16 w/32 (todo)",
     -1},
    {"Group0F01Row5Empty", 0x3000, {0x0F, 0x01, 0xE8}, 0, nullptr, "", "*(todo)", -1},
    {"Sysenter", 0x3000, {0x0F, 0x34}, 0, nullptr, "SYSENTER", "fast syscall (todo)", -1},
    {"LarWide",
     0x3000,
     {0x66, 0x0F, 0x02, 0xC0},
     0,
     nullptr,
     "LAR r32,r32/m16",
     "lar r32,r32/m16 (todo)",
     -1},
};

INSTANTIATE_TEST_SUITE_P(Disasm, SystemCases, ::testing::ValuesIn(kSystemCases), RowName());

}  // namespace
}  // namespace emu::test
