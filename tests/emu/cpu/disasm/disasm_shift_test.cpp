// SPDX-License-Identifier: GPL-2.0-or-later
// Shifts and rotates: the count reductions of each operation and width, the carry rotates, the
// three count forms, the model gate of C0/C1 and SHLD/SHRD's fixed texts.
#include <gtest/gtest.h>

#include "emu/cpu/disasm/disasm_case_table.h"

namespace emu::test {
namespace {

// Feeds rows of shift and rotate encodings to the Check() of the shared operand fixture. A row
// gives the model, the code bytes, the starting EAX, the count for CL and the starting flags,
// followed by the expected texts and result. The effect text contains the computed value, so the
// rows test the arithmetic as well as the decoding.
constexpr uint32_t CF = Flag::kCF;

// A subclass of its own gives this table its own suite, so its rows do not run under another
// table's tests.
class ShiftCases : public OperandCases {};

TEST_P(ShiftCases, Texts) {
    Check();
}

// RCL and RCR on a byte turn a ring of nine bits, the byte and the carry: 33 mod 9 is 6, so 1h
// becomes 40h, and a count of 9 returns 5Ah. A plain dword rotate by 33 turns by 1, giving 3h from
// 80000001h. In the rows that set 101h, this is the last valid code offset: the two bytes at 100h
// and 101h fit, and the immediate or displacement after them does not.
const OperandCase kShiftCases[] = {
    {"RolByOne", 0, {0xD0, 0xC0}, 0x81, 0, 0, "ROL AL,1", "rol (AL=81h)<<1:=3h", 2},
    {"RolMemory", 0, {0xD0, 0x07}, 0, 0, 0, "ROL DS:[BX],1", "rol ([1234:10]=81h)<<1:=3h (DS)", 2},
    {"SarByOne", 0, {0xD0, 0xF8}, 0x80, 0, 0, "SAR AL,1", "sar (AL=80h)>>1:=C0h", 2},
    {"RclCountModNine", 0, {0xD2, 0xD0}, 0x01, 33, 0, "RCL AL,CL", "rcl (AL=1h)<<(CL=33):=40h", 2},
    {"RcrByNine", 0, {0xD2, 0xD8}, 0x5A, 9, CF, "RCR AL,CL", "rcr (AL=5Ah)>>(CL=9):=5Ah", 2},
    {"RcrByZero", 0, {0xD2, 0xD8}, 0x5A, 0, CF, "RCR AL,CL", "rcr (AL=5Ah)>>(CL=0):=5Ah", 2},
    {"RcrByEight", 0, {0xD2, 0xD8}, 0x80, 8, 0, "RCR AL,CL", "rcr (AL=80h)>>(CL=8):=0h", 2},
    {"RcrCarryIn", 0, {0xD0, 0xD8}, 0x00, 0, CF, "RCR AL,1", "rcr (AL=0h)>>1:=80h", 2},
    {"RclDword",
     0x3000,
     {0x66, 0xD1, 0xD0},
     0x80000000u,
     0,
     CF,
     "RCL EAX,1",
     "rcl (EAX=80000000h)<<1:=1h",
     3},
    {"ShrByteByEight", 0, {0xD2, 0xE8}, 0xFF, 8, 0, "SHR AL,CL", "shr (AL=FFh)>>(CL=8):=0h", 2},
    {"ShlWordByThirtyTwo",
     0,
     {0xD3, 0xE0},
     0x1234,
     32,
     0,
     "SHL AX,CL",
     "shl (AX=1234h)<<(CL=32):=1234h",
     2},
    {"RolWordBySixteen",
     0,
     {0xD3, 0xC0},
     0x1234,
     16,
     0,
     "ROL AX,CL",
     "rol (AX=1234h)<<(CL=16):=1234h",
     2},
    {"RolDwordByThirtyThree",
     0x3000,
     {0x66, 0xD3, 0xC0},
     0x80000001u,
     33,
     0,
     "ROL EAX,CL",
     "rol (EAX=80000001h)<<(CL=33):=3h",
     3},
    {"SarByteByTwenty", 0, {0xD2, 0xF8}, 0x80, 20, 0, "SAR AL,CL", "sar (AL=80h)>>(CL=20):=FFh", 2},
    {"SalImmediate",
     0x2000,
     {0xC1, 0xF0, 0x03},
     0x0101,
     0,
     0,
     "SAL AX,3",
     "sal (AX=101h)<<3:=808h",
     3},
    {"ByteOperandDespitePrefix",
     0x3000,
     {0x66, 0xD0, 0xE0},
     0x81,
     0,
     0,
     "SHL AL,1",
     "shl (AL=81h)<<1:=2h",
     3},
    {"ImmediateOn8086",
     0,
     {0xC0, 0xC0, 0x01},
     0,
     0,
     0,
     "Shift r/m8,im8 (286+)",
     "#UD (286+)",
     -1,
     0,
     "C0"},
    {"ImmediateOn286",
     0x2000,
     {0xC0, 0xC0, 0x05},
     0x81,
     0,
     0,
     "ROL AL,5",
     "rol (AL=81h)<<5:=30h",
     3},
    {"ImmediateMissing", 0x2000, {0xC0, 0xC0}, 0, 0, 0, "ROL AL,im8", "*(todo)", -1, 0x101},
    {"DisplacementMissing", 0, {0xD2, 0x06}, 0, 0, 0, "ROL r/m8,CL", "*(todo)", -1, 0x101},
    {"ShldNamedOnly",
     0x3000,
     {0x0F, 0xA5, 0xC0},
     0,
     0,
     0,
     "SHLD r/m16,r16,CL",
     "shld r/m16,r16,CL (todo)",
     -1,
     0,
     "0FA5"},
};

INSTANTIATE_TEST_SUITE_P(Disasm, ShiftCases, ::testing::ValuesIn(kShiftCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emu::test
