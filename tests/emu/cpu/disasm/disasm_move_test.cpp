// SPDX-License-Identifier: GPL-2.0-or-later
// Data transfer: MOV in every direction, the segment-register forms, direct offsets, LEA, the
// far-pointer loads, XCHG and the fixed texts, with their failed fetches and reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "emu/cpu/disasm/disasm_test_support.h"

namespace emu::test {
namespace {

// Real-mode code at 1000:0100 with DS = 0800h and ES = 2000h.
struct MoveCase {
    const char* name;
    // Every row that uses a 66h or 67h prefix or a 0Fh opcode sets 3000h here.
    uint32_t model;  // 0: the 8088
    std::vector<uint8_t> code;
    // Register contents before disassembly. EBX often serves as the address, so 10h there makes
    // [BX] point to DS:0010.
    uint32_t eax, ebx, esi;
    // Bytes placed at the physical address.
    uint32_t memoryAt;
    // Left empty, with address 0, in rows whose expected text shows no value read from memory.
    std::vector<uint8_t> memory;
    const char* mnemonic;
    const char* effect;
    // Instruction length, or -1 if the instruction is invalid, cut off, not fully decoded or has
    // an operand that cannot be read.
    int32_t result;
    // Highest valid code offset; 0 keeps the 64 KB segment.
    uint32_t limit = 0;
    // Highest valid DS offset; 0 keeps the 64 KB segment.
    uint32_t dataLimit = 0;
    // Expected hex dump, given only where -1 would hide how far the decoder read: for MOVZX it
    // stops after the two opcode bytes and leaves the ModRM byte alone.
    const char* bytes = nullptr;
};

// GoogleTest prints the parameter of a failing test. Without this operator it would dump the raw
// bytes of the struct instead of the row's name.
std::ostream& operator<<(std::ostream& out, const MoveCase& c) {
    return out << c.name;
}

class MoveCases : public DisasmTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveCases, Texts) {
    const MoveCase& c = GetParam();
    PlaceRealCase(c.model, c.code, c.limit);
    // DS starts at physical 8000h, so a row that places bytes at 8010h fills DS:0010. ES has
    // another base, which lets the override row prove that the prefix changed the segment.
    SetRealSegment(cpu.DS, 0x0800, c.dataLimit);
    SetRealSegment(cpu.ES, 0x2000);
    cpu.EAX = c.eax;
    cpu.EBX = c.ebx;
    cpu.ESI = c.esi;
    Write(c.memoryAt, c.memory);
    // Taken after the setup and just before disassembly, because the disassembler may only
    // describe an instruction, never carry it out.
    const uint32_t before[3] = {cpu.EAX, cpu.EBX, cpu.ESI};
    const uint16_t selectors[3] = {cpu.DS.selector, cpu.ES.selector, cpu.SS.selector};
    ExpectTexts(Disassemble(), c.mnemonic, c.effect, c.result, c.bytes);
    const uint32_t after[3] = {cpu.EAX, cpu.EBX, cpu.ESI};
    // Many rows describe a write to AX or BX, so a decoder that executed the move would be caught
    // here.
    EXPECT_TRUE(std::equal(before, before + 3, after)) << "registers changed";
    // DS, ES and SS are compared for the same reason: the "MOV DS,AX" row would leave 1234h in DS
    // if it took effect, and the far-pointer loads would replace DS, ES or SS.
    EXPECT_EQ(cpu.DS.selector, selectors[0]);
    EXPECT_EQ(cpu.ES.selector, selectors[1]);
    EXPECT_EQ(cpu.SS.selector, selectors[2]);
}

// A code limit of 101h leaves two readable bytes, so a later operand byte cannot be fetched and
// its placeholder stays in the mnemonic. A data limit of 0Fh makes a load from DS:0010 fail, but
// the store to DS:0100 still gets its text, because a store shows the destination without reading
// it. LEA reads no memory either: 1230h + 0 + 4 = 1234h. Far pointers hold the offset first: 34 12
// 00 F0 is F000:1234h, and with a 32-bit operand size the selector follows four offset bytes.
const MoveCase kMoveCases[] = {
    {"RegisterToRegister", 0, {0x88, 0xC3}, 0x12, 0, 0, 0, {}, "MOV BL,AL", "BL:=(AL=12h)", 2},
    {"RegisterFromRegister",
     0,
     {0x8B, 0xC3},
     0,
     0x1234,
     0,
     0,
     {},
     "MOV AX,BX",
     "AX:=(BX=1234h)",
     2},
    {"RegisterToMemory",
     0,
     {0x89, 0x07},
     5,
     0x10,
     0,
     0,
     {},
     "MOV DS:[BX],AX",
     "[800:10]:=(AX=5h) (DS)",
     2},
    {"RegisterToMemoryOverride",
     0,
     {0x26, 0x89, 0x07},
     5,
     0x10,
     0,
     0,
     {},
     "MOV ES:[BX],AX",
     "[2000:10]:=(AX=5h) (ES)",
     3},
    {"MemoryToRegister",
     0,
     {0x8A, 0x07},
     0,
     0x10,
     0,
     0x8010,
     {0x34},
     "MOV AL,DS:[BX]",
     "AL:=([800:10]=34h) (DS)",
     2},
    {"MemoryUnreadable",
     0,
     {0x8B, 0x07},
     0,
     0x10,
     0,
     0,
     {},
     "MOV AX,DS:[BX]",
     "*(todo)",
     -1,
     0,
     0x0F},
    {"DisplacementCutOff", 0, {0x89, 0x06}, 0, 0, 0, 0, {}, "MOV r/m16,AX", "*(todo)", -1, 0x101},
    {"FromSegment", 0, {0x8C, 0xD8}, 0, 0, 0, 0, {}, "MOV AX,DS", "AX:=(DS=800h)", 2},
    {"FromSegment32",
     0x3000,
     {0x66, 0x8C, 0xC0},
     0,
     0,
     0,
     0,
     {},
     "MOV EAX,ES",
     "EAX:=(ES=2000h)",
     3},
    {"FromInvalidSegment", 0, {0x8C, 0xF0}, 0, 0, 0, 0, {}, "MOV AX,segr16", "*(todo)", -1},
    {"ToSegment", 0, {0x8E, 0xD8}, 0x1234, 0, 0, 0, {}, "MOV DS,AX", "DS:=(AX=1234h)", 2},
    {"ToCodeSegment", 0, {0x8E, 0xC8}, 0x1234, 0, 0, 0, {}, "MOV CS,AX", "CS:=(AX=1234h)", 2},
    {"ToInvalidSegment",
     0,
     {0x8E, 0xF0},
     0,
     0,
     0,
     0,
     {},
     "MOV segr16,AX",
     "#UD (invalid segreg index)",
     -1},
    {"AccumulatorFromOffset",
     0,
     {0xA0, 0x34, 0x12},
     0,
     0,
     0,
     0x9234,
     {0x56},
     "MOV AL,DS:[1234h]",
     "AL:=([800:1234]=56h) (DS)",
     3},
    {"AccumulatorFromOffset32",
     0x3000,
     {0x67, 0xA0, 0x34, 0x12, 0x00, 0x00},
     0,
     0,
     0,
     0x9234,
     {0x56},
     "MOV AL,DS:[1234h]",
     "AL:=([800:1234]=56h) (DS)",
     6},
    {"OffsetCutOff", 0, {0xA0, 0x34}, 0, 0, 0, 0, {}, "MOV AL,m16", "*(todo)", -1, 0x101},
    {"AccumulatorToOffset",
     0,
     {0xA3, 0x00, 0x01},
     0x0ABC,
     0,
     0,
     0,
     {},
     "MOV DS:[100h],AX",
     "[800:100]:=(AX=ABCh) (DS)",
     3,
     0,
     0x0F},
    {"RegisterImmediate", 0, {0xB8, 0x34, 0x12}, 0, 0, 0, 0, {}, "MOV AX,1234h", "AX:=1234h", 3},
    {"HighByteImmediate", 0, {0xB4, 0x00}, 0, 0, 0, 0, {}, "MOV AH,0h", "AH:=0h", 2},
    {"MemoryImmediate",
     0,
     {0xC6, 0x07, 0x12},
     0,
     0x10,
     0,
     0,
     {},
     "MOV DS:[BX],12h",
     "[800:10]:=12h (DS)",
     3},
    {"RegisterImmediateRm", 0, {0xC6, 0xC0, 0x12}, 0, 0, 0, 0, {}, "MOV AL,12h", "AL:=12h", 3},
    {"ImmediateCutOff",
     0,
     {0xC6, 0x07},
     0,
     0x10,
     0,
     0,
     {},
     "MOV DS:[BX],im8",
     "*(todo)",
     -1,
     0x101},
    {"Lea",
     0,
     {0x8D, 0x40, 0x04},
     0,
     0x1230,
     0,
     0,
     {},
     "LEA AX,DS:[BX+SI+4h]",
     "lea AX:=BX+SI+4h=1234h",
     3},
    {"LeaRegister", 0, {0x8D, 0xC3}, 0, 0, 0, 0, {}, "LEA AX,BX", "#UD (need reg,mem)", -1},
    {"LeaDirect",
     0,
     {0x8D, 0x06, 0xFE, 0xFF},
     0,
     0,
     0,
     0,
     {},
     "LEA AX,DS:[-2h]",
     "lea AX:=-2h=FFFEh",
     4},
    {"Les",
     0,
     {0xC4, 0x07},
     0,
     0x10,
     0,
     0x8010,
     {0x34, 0x12, 0x00, 0xF0},
     "LES AX,DS:[BX]",
     "les (ES:AX):=(F000:1234h) [800:10]",
     2},
    {"LesRegister", 0, {0xC4, 0xC0}, 0, 0, 0, 0, {}, "LES AX,EAX", "#UD (need reg,mem)", -1},
    {"Lds32",
     0x3000,
     {0x66, 0xC5, 0x07},
     0,
     0x10,
     0,
     0x8010,
     {0x78, 0x56, 0x34, 0x12, 0x00, 0xF0},
     "LDS EAX,DS:[BX]",
     "lds (DS:EAX):=(F000:12345678h) [800:10]",
     3},
    {"Lss",
     0x3000,
     {0x0F, 0xB2, 0x07},
     0,
     0x10,
     0,
     0x8010,
     {0x34, 0x12, 0x00, 0xF0},
     "LSS AX,DS:[BX]",
     "lss (SS:AX):=(F000:1234h) [800:10]",
     3},
    {"ExchangeBytes", 0, {0x86, 0xD8}, 0, 0, 0, 0, {}, "XCHG BL,AL", "xchg r8,r/m8 (todo)", 2},
    {"ExchangeAccumulator", 0, {0x93}, 0, 0, 0, 0, {}, "XCHG AX,BX", "xchg AX,BX (todo)", 1},
    {"ExchangeAccumulator32",
     0x3000,
     {0x66, 0x93},
     0,
     0,
     0,
     0,
     {},
     "XCHG EAX,EBX",
     "xchg EAX,EBX (todo)",
     2},
    {"Nop", 0, {0x90}, 0, 0, 0, 0, {}, "NOP", "nop (skip)", 1},
    {"Nop32", 0x3000, {0x66, 0x90}, 0, 0, 0, 0, {}, "NOP", "nop (skip)", 2},
    {"Xlat", 0, {0xD7}, 0, 0, 0, 0, {}, "XLAT", "xlat (todo)", 1},
    {"MovzxNamedOnly",
     0x3000,
     {0x0F, 0xB6, 0xC3},
     0,
     0,
     0,
     0,
     {},
     "MOVZX r16,r/m8",
     "movzx r16,r/m8 (todo)",
     -1,
     0,
     0,
     "0FB6"},
    {"ByteSwap16", 0x3000, {0x0F, 0xC8}, 0, 0, 0, 0, {}, "BSWAP AX", "bswap AX (todo)", 2},
    {"ByteSwap32", 0x3000, {0x66, 0x0F, 0xC8}, 0, 0, 0, 0, {}, "BSWAP EAX", "bswap EAX (todo)", 3},
};

// Turns the row name into the test name, so names must be unique and contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Disasm, MoveCases, ::testing::ValuesIn(kMoveCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emu::test
