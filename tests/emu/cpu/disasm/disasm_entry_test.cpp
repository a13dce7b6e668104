// SPDX-License-Identifier: GPL-2.0-or-later
// The disassembler's entry: output columns, widths, mode text, prefixes, endings, and what the
// processor looks like after a call on every way out.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "emu/cpu/disasm/disasm_test_support.h"

namespace emu::test {
namespace {

using EntryTest = DisasmTest;

TEST_F(EntryTest, ResetVectorOfAPc) {
    PlaceReal(0xF000, 0xFFF0, {0xEA, 0x5B, 0xE0, 0x00, 0xF0});
    cpu.EFLAGS = 0x0002;
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.address, "F000:FFF0");
    EXPECT_EQ(line.bytes, "EA5BE000F0");
    EXPECT_EQ(line.mnemonic, "JMPF F000h:E05Bh");
    EXPECT_EQ(line.flagsText, "----------");
    EXPECT_EQ(line.effect, "*jmpf F000h:E05Bh (far)");
    EXPECT_EQ(line.mode, "R16:16");
    EXPECT_EQ(line.spare, "");
    EXPECT_EQ(line.widths, (std::vector<int32_t>{9, 15, 30, 10, 80, 7, 0}));
    EXPECT_EQ(line.flags, 3);
    EXPECT_EQ(line.result, 5);
}

// The columns of the entry's edge cases, one row each.
struct EntryCase {
    const char* name;
    uint32_t model;  // 0: the 8088 in real mode; else flat protected mode on this class
    bool big;
    bool paging;
    uint32_t eflags;
    std::vector<uint8_t> code;
    const char* address;
    const char* bytes;
    const char* mnemonic;
    const char* flagsText;
    const char* effect;
    const char* mode;
    int32_t flags;
    int32_t result;
};

class EntryCases : public DisasmTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryCases, Columns) {
    const EntryCase& c = GetParam();
    if (c.model == 0) {
        PlaceReal(0x1000, 0x0100, c.code);
    } else {
        PlaceFlat(0x81234, c.code, c.big);
        cpu.modelCode = c.model;
        if (c.paging) {
            // Identity paging of the first 4 MB.
            EnablePaging();
        }
    }
    cpu.EFLAGS = c.eflags;
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.address, c.address);
    EXPECT_EQ(line.bytes, c.bytes);
    EXPECT_EQ(line.mnemonic, c.mnemonic);
    EXPECT_EQ(line.flagsText, c.flagsText);
    EXPECT_EQ(line.effect, c.effect);
    EXPECT_EQ(line.mode, c.mode);
    EXPECT_EQ(line.flags, c.flags);
    EXPECT_EQ(line.result, c.result);
    if (c.model != 0 && c.big) {
        EXPECT_EQ(line.widths[0], 13);
        EXPECT_EQ(line.widths[1], 20);
    } else {
        EXPECT_EQ(line.widths[0], 9);
        EXPECT_EQ(line.widths[1], 15);
    }
}

const EntryCase kEntryCases[] = {
    {"Protected32Paged",
     0x3000,
     true,
     true,
     0x0002,
     {0xCC},
     "0008:00081234",
     "CC",
     "INT3",
     "----------",
     "*int 03h (breakpoint)",
     "P32:32p",
     1,
     1},
    // 66h selects the 16-bit half; the mode text keeps the code segment's sizes.
    {"OperandPrefixIn32BitCode",
     0x3000,
     true,
     true,
     0x0002,
     {0x66, 0xCF},
     "0008:00081234",
     "66CF",
     "IRET",
     "----------",
     "*iret (from interrupt, ESP=0h)",
     "P32:32p",
     3,
     2},
    {"NtShownFrom286",
     0x3000,
     true,
     false,
     0x4000 | 0x0002 | 0x0001,
     {0xCC},
     "0008:00081234",
     "CC",
     "INT3",
     "N--------C",
     "*int 03h (breakpoint)",
     "P32:32",
     1,
     1},
    {"NtHiddenOn8086",
     0,
     false,
     false,
     0x4000 | 0x0FD5,
     {0xCC},
     "1000:0100",
     "CC",
     "INT3",
     "-ODITSZAPC",
     "*int 03h (breakpoint)",
     "R16:16",
     1,
     1},
    {"Protected16BitCode",
     0x3000,
     false,
     false,
     0x0002,
     {0xCC},
     "0008:1234",
     "CC",
     "INT3",
     "----------",
     "*int 03h (breakpoint)",
     "P16:16",
     1,
     1},
    // LOCK shows only in the bytes and the length.
    {"LockPrefix",
     0,
     false,
     false,
     0x0002,
     {0xF0, 0xCD, 0x21},
     "1000:0100",
     "F0CD21",
     "INT 21h",
     "----------",
     "*int 21h (service) ESP=0h",
     "R16:16",
     1,
     3},
    {"SegmentPrefixKept",
     0,
     false,
     false,
     0x0002,
     {0x26, 0xFF, 0x17},
     "1000:0100",
     "26FF17",
     "CALLN [ES:[BX]]",
     "----------",
     "*call [ES:[BX]] (near) (todo)",
     "R16:16",
     1,
     3},
    // 64h-67h are no prefixes before the 386.
    {"FsOn286",
     0x2000,
     false,
     false,
     0x0002,
     {0x64, 0xCC},
     "0008:1234",
     "64",
     "FS: (386+)",
     "----------",
     "#UD (386+)",
     "P16:16",
     3,
     -1},
    // The 8086 class has none of the 386 prefixes: it runs 64h-67h as JZ, JNZ, JBE and JA.
    {"OpsizeByteIsJbeOn8086",
     0,
     false,
     false,
     0x0002,
     {0x66, 0xCC},
     "1000:0100",
     "66CC",
     "JBE/JNA -34h",
     "----------",
     "jcz(-34h)=00CEh (C|Z?no)",
     "R16:16",
     3,
     2},
    {"AddrmodeByteIsJaOn8086",
     0,
     false,
     false,
     0x0002,
     {0x67, 0xCC},
     "1000:0100",
     "67CC",
     "JNBE/JA -34h",
     "----------",
     "-jncz(-34h)=00CEh (c&z?YES)",
     "R16:16",
     3,
     2},
    {"GsByteIsJnzOn8086",
     0,
     false,
     false,
     0x0002,
     {0x65, 0xCC},
     "1000:0100",
     "65CC",
     "JNE/JNZ -34h",
     "----------",
     "-jnz(-34h)=00CEh (z?YES)",
     "R16:16",
     3,
     2},
    {"GsOn286",
     0x2000,
     false,
     false,
     0x0002,
     {0x65, 0xCC},
     "0008:1234",
     "65",
     "GS: (386+)",
     "----------",
     "#UD (386+)",
     "P16:16",
     3,
     -1},
    {"UnknownD6In32BitCode",
     0x3000,
     true,
     false,
     0x0002,
     {0xD6},
     "0008:00081234",
     "D6",
     "",
     "----------",
     "!!!(unknown)!!!",
     "P32:32",
     3,
     -1},
    // A group row with no instruction on any model.
    {"EmptyRowFails",
     0,
     false,
     false,
     0x0002,
     {0xFE, 0xF8},
     "1000:0100",
     "FEF8",
     "",
     "----------",
     "*(todo)",
     "R16:16",
     3,
     -1},
};

INSTANTIATE_TEST_SUITE_P(Entry, EntryCases, ::testing::ValuesIn(kEntryCases), RowName());

TEST_F(EntryTest, SecondOperandPrefixChangesNothing) {
    PlaceFlat(0x1000, {0x66, 0x66, 0xE8, 0x10, 0x00}, true);
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.mnemonic, "CALLN +10h");
    EXPECT_EQ(line.result, 5);
}

// The repeat state lives in the decoder, which the string instructions read.
TEST_F(EntryTest, RepeatPrefixesTheLaterDecides) {
    common::NarrowString mnemonic;
    common::NarrowString effect;
    int32_t flags = 0;
    for (const auto& [code, kind] : std::vector<std::pair<std::vector<uint8_t>, int32_t>>{
             {{0xF3, 0xF2, 0xCC}, 1}, {{0xF2, 0xF3, 0xCC}, -1}}) {
        PlaceReal(0x1000, 0x0100, code);
        cpu.dasmHex.Clear();
        X86Disassembler d(cpu, mnemonic, effect, flags);
        EXPECT_TRUE(d.DecodeInstruction());
        EXPECT_TRUE(d.repeatPrefixSeen);
        EXPECT_EQ(d.repeatKind, kind);
        EXPECT_EQ(mnemonic.CStr(), std::string("INT3"));
    }
}

TEST_F(EntryTest, LastSegmentPrefixDecides) {
    PlaceReal(0x1000, 0x0100, {0x26, 0x2E, 0x36, 0xFF, 0x17});
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.mnemonic, "CALLN [SS:[BX]]");
    EXPECT_EQ(cpu.operandSegment, &cpu.SS);
}

TEST_F(EntryTest, InstructionPastTheLimitShowsQuestionMarks) {
    // A 386 keeps the 64 KB limit in real mode (the 8088 wraps to offset 0 instead).
    UseModel(0x3000);
    PlaceReal(0x1000, 0xFFFE, {0xE8, 0x00});
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.bytes, "E8????");
    EXPECT_EQ(line.mnemonic, "CALLN soff16");
    EXPECT_EQ(line.effect, "*(todo)");
    EXPECT_EQ(line.flags, 3);
    EXPECT_EQ(line.result, -1);
}

TEST_F(EntryTest, MemoryOperandFaultLeavesNoPendingException) {
    // JMPN through a word beyond a 16-byte DS limit: the read fails silently.
    PlaceReal(0x1000, 0x0100, {0xFF, 0x26, 0x00, 0x80});
    SetSegment(cpu.DS, 0x20000, 0x000F, cpu.DS.flags);
    const uint32_t pending = cpu.exceptionCount;
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.mnemonic, "JMPN [DS:[-8000h]]");
    EXPECT_EQ(line.effect, "*(todo)");
    EXPECT_EQ(line.result, -1);
    EXPECT_EQ(cpu.exceptionCount, pending);
    EXPECT_TRUE(TakeLines().empty());
}

// A processor that is not running clears the outputs it is given; one already inside a
// disassembly leaves them alone.
TEST_F(EntryTest, NotRunningOrBusyDisassemblesNothing) {
    const struct {
        const char* name;
        bool running;
        bool busy;
        const char* text;
        int32_t value;
    } cases[] = {
        {"not running clears everything", false, false, "", 0},
        {"busy leaves the outputs alone", true, true, "kept", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceReal(0x1000, 0x0100, {0xCC});
        cpu.running = c.running;
        cpu.busy = c.busy;
        common::NarrowString text("kept");
        int32_t value = 7;
        DisasmTexts t{};
        DisasmValues v{};
        t[2] = &text;
        v[0] = &value;
        EXPECT_EQ(cpu.Disassemble(t, v), 0);
        EXPECT_STREQ(text.CStr(), c.text);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(cpu.busy, c.busy);
        cpu.busy = false;
    }
}

// A code segment made only of prefix bytes ends after the longest instruction.
TEST_F(EntryTest, RunOfPrefixesEndsAtFifteenBytes) {
    std::vector<uint8_t> segment(0x10000, 0x26);
    PlaceReal(0x2000, 0x0000, segment);
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.result, -1);
    EXPECT_EQ(line.bytes, "262626262626262626262626262626");
    EXPECT_EQ(line.effect, "*(todo)");
    EXPECT_EQ(line.flags, 3);
}

// A device whose read handler can throw or move ESP, and that records the inspection flag.
struct ProbeDevice {
    static bool Read(void* context, uint32_t address, uint32_t size, void* value, uint8_t flag) {
        auto* d = static_cast<ProbeDevice*>(context);
        d->flagsSeen.push_back(flag);
        if (d->clobber != nullptr) {
            d->clobber->ESP = 0xDEAD;
            d->clobber->operandSize32 = 0xFFFFFFFFu;
            throw std::bad_alloc();
        }
        std::memset(value, 0, size);
        static_cast<uint8_t*>(value)[0] = d->bytes[address & 0x3FF];
        return true;
    }
    static bool Write(void*, uint32_t, uint32_t, const void*) { return true; }
    uint8_t bytes[1024] = {};
    std::vector<uint8_t> flagsSeen;
    X86CpuBase* clobber = nullptr;
};

TEST_F(EntryTest, DeviceCodeIsReadWithTheInspectionFlag) {
    ProbeDevice device;
    // INT 10h through the byte route, CALLN through the word route of the memory map.
    const uint8_t code[] = {0xCD, 0x10, 0xE8, 0x34, 0x12};
    std::memcpy(device.bytes + 0x100, code, sizeof(code));
    map.SetReadHandler(0xC0000 >> 10, 1, &device, &ProbeDevice::Read, false);
    map.SetWriteHandler(0xC0000 >> 10, 1, &device, &ProbeDevice::Write, false);
    PlaceReal(0xC000, 0x0100, {});
    EXPECT_EQ(Disassemble().mnemonic, "INT 10h");
    cpu.EIP = 0x0102;
    EXPECT_EQ(Disassemble().mnemonic, "CALLN +1234h");
    EXPECT_EQ(device.flagsSeen, (std::vector<uint8_t>{1, 1, 1, 1, 1}));
}

// Memory operands and stack items on a device page: what the device answers, through
// inspection reads only.
TEST_F(EntryTest, DeviceOperandsAreReadWithTheInspectionFlag) {
    ProbeDevice device;
    device.bytes[0x10] = 0x7E;
    device.bytes[0x20] = 0x3C;
    map.SetReadHandler(0xC0000 >> 10, 1, &device, &ProbeDevice::Read, false);
    map.SetWriteHandler(0xC0000 >> 10, 1, &device, &ProbeDevice::Write, false);
    // MOV AL,[BX]; POP CX.
    PlaceReal(0x1000, 0x0100, {0x8A, 0x07, 0x59});
    SetSegment(cpu.DS, 0xC0000, 0xFFFF, cpu.DS.flags);
    SetSegment(cpu.SS, 0xC0000, 0xFFFF, cpu.SS.flags);
    cpu.EBX = 0x10;
    cpu.ESP = 0x20;
    EXPECT_EQ(Disassemble().effect, "AL:=([0:10]=7Eh) (DS)");
    cpu.EIP = 0x0102;
    EXPECT_NE(Disassemble().effect.find("=3Ch"), std::string::npos);
    ASSERT_FALSE(device.flagsSeen.empty());
    EXPECT_EQ(device.flagsSeen, std::vector<uint8_t>(device.flagsSeen.size(), 1));
}

TEST_F(EntryTest, ExceptionFromATextOperationRestoresEverything) {
    ProbeDevice device;
    device.clobber = &cpu;
    map.SetReadHandler(0xC0000 >> 10, 1, &device, &ProbeDevice::Read, false);
    map.SetWriteHandler(0xC0000 >> 10, 1, &device, &ProbeDevice::Write, false);
    PlaceReal(0xC000, 0x0100, {});
    cpu.ESP = 0x1234;
    cpu.dataSegmentInEffect = &cpu.DS;
    cpu.stackSegmentInEffect = &cpu.SS;
    const KeptFields before = Kept();
    common::NarrowString texts[7];
    DisasmTexts t{};
    for (size_t i = 0; i < 7; ++i) {
        t[i] = &texts[i];
    }
    EXPECT_THROW(cpu.Disassemble(t, DisasmValues{}), std::bad_alloc);
    EXPECT_EQ(Kept(), before);
    EXPECT_EQ(cpu.ESP, 0x1234u);
    EXPECT_FALSE(cpu.busy);
    EXPECT_FALSE(cpu.instructionFault);
}

}  // namespace
}  // namespace emu::test
