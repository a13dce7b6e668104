// SPDX-License-Identifier: GPL-2.0-or-later
// The unary group and the bit tests: TEST's letters, NOT and NEG results, the named-only
// multiply and divide texts, BTx's doubled blank, and the two-byte rows that are not decoded.
#include <gtest/gtest.h>

#include "emu/cpu/disasm/disasm_case_table.h"

namespace emu::test {
namespace {

// A subclass of its own gives these rows a separate suite, while the setup and comparison stay in
// the shared Check().
class UnaryCases : public OperandCases {};

TEST_P(UnaryCases, Texts) {
    Check();
}

// Upper case marks a flag that TEST would set: 81h & 80h = 80h is negative, nonzero and has one
// set bit, hence Szp; a zero result gives sZP. Memory rows get their data from the shared fixture,
// where DS:[BX] is 1234:10 and holds 81h, so NOT yields 7Eh. The ModRM bytes C0h and C8h differ in
// the group field, yet both decode as TEST. Bit numbers print in decimal, 1Fh as 31. Named-only
// rows return -1, and the dump 0FA3 shows that the ModRM byte was not fetched.
const OperandCase kUnaryCases[] = {
    {"Test", 0, {0xF6, 0xC0, 0x80}, 0x81, 0, 0, "TEST AL,80h", "test (AL=81h) & 80h ? Szp", 3},
    {"TestZero",
     0,
     {0xF7, 0xC0, 0x00, 0x00},
     0x1234,
     0,
     0,
     "TEST AX,0h",
     "test (AX=1234h) & 0h ? sZP",
     4},
    {"TestMemory",
     0,
     {0xF6, 0x07, 0x80},
     0,
     0,
     0,
     "TEST DS:[BX],80h",
     "test ([1234:10]=81h) & 80h ? Szp (DS)",
     3},
    {"TestReg1", 0, {0xF6, 0xC8, 0x80}, 0x81, 0, 0, "TEST AL,80h", "test (AL=81h) & 80h ? Szp", 3},
    {"ByteDespitePrefix",
     0x3000,
     {0x66, 0xF6, 0xC0, 0x80},
     0x81,
     0,
     0,
     "TEST AL,80h",
     "test (AL=81h) & 80h ? Szp",
     4},
    {"TestImmediateMissing", 0, {0xF7, 0xC0, 0x00}, 0, 0, 0, "TEST AX,im16", "*(todo)", -1, 0x102},
    {"NegZero", 0, {0xF6, 0xD8}, 0, 0, 0, "NEG AL", "neg(AL=0h):=0h", 2},
    {"Neg", 0, {0xF6, 0xD8}, 1, 0, 0, "NEG AL", "neg(AL=1h):=FFh", 2},
    {"Not", 0, {0xF7, 0xD0}, 0x0F0F, 0, 0, "NOT AX", "not(AX=F0Fh):=F0F0h", 2},
    {"NotDword", 0x3000, {0x66, 0xF7, 0xD0}, 0, 0, 0, "NOT EAX", "not(EAX=0h):=FFFFFFFFh", 3},
    {"NotMemory", 0, {0xF6, 0x17}, 0, 0, 0, "NOT DS:[BX]", "not([1234:10]=81h):=7Eh (DS)", 2},
    {"Mul", 0, {0xF6, 0xE1}, 0, 0, 0, "MUL AX,CL", "mul AX,CL (todo)", 2},
    {"IdivMemory", 0, {0xF7, 0x3F}, 0, 0, 0, "IDIV DX_AX,DS:[BX]", "idiv DX_AX,DS:[BX] (todo)", 2},
    {"ImulDword",
     0x3000,
     {0x66, 0xF7, 0xE9},
     0,
     0,
     0,
     "IMUL EDX_EAX,ECX",
     "imul EDX_EAX,ECX (todo)",
     3},
    {"MulDisplacementMissing", 0, {0xF7, 0x26}, 0, 0, 0, "MUL DX_AX,r/m16", "*(todo)", -1, 0x101},
    {"BitTestSet",
     0x3000,
     {0x66, 0x0F, 0xBA, 0xE8, 0x1F},
     0,
     0,
     0,
     "BTS EAX,31",
     "bts  EAX,31 (todo)",
     5},
    {"BitTest", 0x3000, {0x0F, 0xBA, 0xE0, 0x05}, 0, 0, 0, "BT AX,5", "bt  AX,5 (todo)", 4},
    {"BitTestGroupRow2", 0x3000, {0x0F, 0xBA, 0xD0, 0x05}, 0, 0, 0, "", "*(todo)", -1},
    {"BitTestRegisterNamedOnly",
     0x3000,
     {0x0F, 0xA3, 0xC0},
     0,
     0,
     0,
     "BT r/m16,r16",
     "bt r/m16,r16 (todo)",
     -1,
     0,
     "0FA3"},
    {"BitScanNamedOnly",
     0x3000,
     {0x66, 0x0F, 0xBD, 0xC0},
     0,
     0,
     0,
     "BSR r32,r/m32",
     "bsr r32,r/m32 (todo)",
     -1},
};

// The first field of each row becomes part of the test name, so a new row needs a name not yet
// used in this table.
INSTANTIATE_TEST_SUITE_P(Disasm, UnaryCases, ::testing::ValuesIn(kUnaryCases), RowName());

}  // namespace
}  // namespace emu::test
