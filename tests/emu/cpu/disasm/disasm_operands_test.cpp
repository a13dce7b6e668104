// SPDX-License-Identifier: GPL-2.0-or-later
// Operand texts and the operand state they leave: register forms, the 16-bit and 32-bit memory
// forms with their displacements and default segments, reads and segment registers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "emu/cpu/disasm/disasm_test_support.h"

namespace emu::test {
namespace {

// Calls the disassembler's operand decoders directly, without a whole instruction around them, and
// checks the text, the operand state left in the processor and the bytes consumed. A test first
// places code and sets registers, then obtains a disassembler from Decoder(), and passes the ModRM
// byte as an argument, so EIP starts at the byte after it. Decoder() resets the segments in
// effect, so an override has to be applied after that call. One table covers the memory forms, and
// another compares the inspecting read with the processor's own read under limits, alignment
// checks and paging.
class OperandTest : public DisasmTest {
protected:
    // A decoder with the setup of a disassembly: exceptions suspended, default segments.
    X86Disassembler Decoder() {
        // Tests look at dasmHex afterwards to see which bytes were fetched, so it must start
        // empty.
        cpu.dasmHex.Clear();
        cpu.dataSegmentInEffect = &cpu.DS;
        cpu.stackSegmentInEffect = &cpu.SS;
        return X86Disassembler(cpu, mnemonic, effect, flags);
    }

    // These receive the output of the disassemblers built by Decoder(). The tests pass a separate
    // local string for the operand text they check.
    common::NarrowString mnemonic;
    common::NarrowString effect;
    int32_t flags = 0;
};

// The following column holds what comes after the ModRM byte: an SIB byte, a displacement, both or
// nothing. The stack column says whether SS rather than DS is the expected segment, and an empty
// effectiveAddress skips that comparison.
struct MemoryCase {
    const char* name;
    bool address32;
    uint8_t modrm;
    std::vector<uint8_t> following;
    const char* text;
    std::optional<uint32_t> effectiveAddress;
    bool stack;
};

class MemoryForms : public OperandTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryForms, TextAndState) {
    const MemoryCase& c = GetParam();
    // Only the bytes after ModRM are written, at 2000h. The last argument makes the code segment
    // 32-bit or 16-bit to match the row.
    PlaceFlat(0x2000, c.following, c.address32);
    // The address size is held as a mask, all ones for 32 bits and zero for 16, not as a boolean.
    cpu.addressSize32 = c.address32 ? 0xFFFFFFFFu : 0;
    // With SI = 2, BX = FFFFh makes BX+SI 10001h, which a 16-bit address must cut to 1. The
    // expected addresses in the table depend on all of these register values.
    cpu.EBX = 0xFFFF;
    cpu.ESI = 2;
    cpu.EBP = 0x0100;
    cpu.EAX = 0x10;
    cpu.ECX = 3;
    cpu.ESP = 0x8000;
    X86Disassembler d = Decoder();
    common::NarrowString text;
    ASSERT_TRUE(d.DasmModRmWord(text, c.modrm, false));
    EXPECT_STREQ(text.CStr(), c.text);
    EXPECT_EQ(cpu.memoryOperand, 1);
    // A memory operand is reached through the scratch buffer, unlike a register operand, whose
    // pointer leads to the register itself.
    EXPECT_EQ(cpu.operandPtr, cpu.operandScratch.data());
    EXPECT_EQ(cpu.operandSegment, c.stack ? &cpu.SS : &cpu.DS);
    if (c.effectiveAddress) {
        EXPECT_EQ(cpu.effectiveAddress, *c.effectiveAddress);
    }
    EXPECT_EQ(cpu.EIP, 0x2000u + c.following.size()) << "every byte consumed";
}

// SIB byte 8Ch means scale 4, index ECX and base ESP, so with displacement 8 the address is 8000h
// + 3*4 + 8 = 8014h. Index number 4 means no index, which is why the scale in E4h has no effect.
// With mod 0, base number 5 means a 32-bit displacement and no base: 05h gives 10h*1 + 1000h =
// 1010h in DS. Displacements print as signed, so FEh becomes -2h and BP = 100h gives 00FEh. For
// 80000000h the magnitude does not fit a signed 32-bit integer, so its negation needs care.
const MemoryCase kMemoryCases[] = {
    {"BxSiWraps", false, 0x00, {}, "DS:[BX+SI]", 1, false},
    {"BpZeroDisplacement", false, 0x46, {0x00}, "SS:[BP+0h]", 0x0100, true},
    {"BpNegative", false, 0x46, {0xFE}, "SS:[BP-2h]", 0x00FE, true},
    {"BxSiDisp16", false, 0x80, {0xFE, 0xFF}, "DS:[BX+SI-2h]", std::nullopt, false},
    {"Direct16", false, 0x06, {0x34, 0x12}, "DS:[1234h]", 0x1234, false},
    {"Direct16Negative", false, 0x06, {0xFE, 0xFF}, "DS:[-2h]", 0xFFFE, false},
    {"Eax", true, 0x00, {}, "DS:[EAX]", 0x10, false},
    {"SibEsp", true, 0x04, {0x24}, "SS:[ESP]", 0x8000, true},
    {"SibEspScaleIgnored", true, 0x04, {0xE4}, "SS:[ESP]", 0x8000, true},
    {"SibEspEcx4Disp8", true, 0x44, {0x8C, 0x08}, "SS:[ESP+ECX*4+8h]", 0x8014, true},
    {"SibNoBase", true, 0x04, {0x05, 0x00, 0x10, 0x00, 0x00}, "DS:[EAX*1+1000h]", 0x1010, false},
    {"SibNoBaseNoIndex", true, 0x04, {0x25, 0x00, 0x10, 0x00, 0x00}, "DS:[+1000h]", 0x1000, false},
    {"Direct32", true, 0x05, {0x00, 0x10, 0x00, 0x00}, "DS:[1000h]", 0x1000, false},
    {"Direct32Negative", true, 0x05, {0xF0, 0xFF, 0xFF, 0xFF}, "DS:[-10h]", 0xFFFFFFF0, false},
    {"EbpDisp8", true, 0x45, {0xFC}, "SS:[EBP-4h]", 0x00FC, true},
    {"MostNegativeDisp32",
     true,
     0x80,
     {0x00, 0x00, 0x00, 0x80},
     "DS:[EAX-80000000h]",
     0x80000010,
     false},
};

INSTANTIATE_TEST_SUITE_P(Operands, MemoryForms, ::testing::ValuesIn(kMemoryCases), RowName());

// No code bytes are placed, so a decoder that fetched anything would move EIP or add to dasmHex,
// and the last two checks would fail.
TEST_F(OperandTest, RegisterFormsConsumeNothing) {
    PlaceReal(0x1000, 0x0100, {});
    cpu.EBX = 0x12345678;
    X86Disassembler d = Decoder();
    common::NarrowString text;
    ASSERT_TRUE(d.DasmModRmByte(text, 0xC3, true));
    EXPECT_STREQ(text.CStr(), "BL");
    EXPECT_EQ(cpu.memoryOperand, 0);
    // EBX is 12345678h, so BL reads 78h, and BH, register number 7, reads 56h from the second
    // byte.
    EXPECT_EQ(*cpu.operandPtr, 0x78);
    ASSERT_TRUE(d.DasmModRmByte(text, 0xC7, true));
    EXPECT_STREQ(text.CStr(), "BH");
    EXPECT_EQ(*cpu.operandPtr, 0x56);
    // The three wider decoders give a register operand the same 32-bit name. The list needs them
    // to have one common signature, since a single member pointer type is deduced.
    for (auto member : {&X86Disassembler::DasmModRmDword, &X86Disassembler::DasmModRmFword,
                        &X86Disassembler::DasmModRmQword}) {
        ASSERT_TRUE((d.*member)(text, 0xC3, true));
        EXPECT_STREQ(text.CStr(), "EBX");
    }
    EXPECT_EQ(cpu.EIP, 0x0100u);
    EXPECT_TRUE(cpu.dasmHex.IsEmpty());
}

TEST_F(OperandTest, SegmentOverrideNameStaysAndSecondOperandKeepsTheFirstName) {
    PlaceReal(0x1000, 0x0100, {});
    X86Disassembler d = Decoder();
    // Sets by hand the state of an ES override: the name, and both segments in effect. [BP+SI]
    // would otherwise use SS, so the text and operandSegment show that the override wins over the
    // stack default.
    d.segmentName.Assign("ES", -1);
    cpu.dataSegmentInEffect = &cpu.ES;
    cpu.stackSegmentInEffect = &cpu.ES;
    common::NarrowString text;
    ASSERT_TRUE(d.DasmModRmWord(text, 0x02, false));
    EXPECT_STREQ(text.CStr(), "ES:[BP+SI]");
    EXPECT_EQ(cpu.operandSegment, &cpu.ES);

    // Decoder() points the segments in effect back at DS and SS, so this disassembler starts
    // without the override.
    X86Disassembler plain = Decoder();
    ASSERT_TRUE(plain.DasmModRmWord(text, 0x02, false));
    EXPECT_STREQ(text.CStr(), "SS:[BP+SI]");
    // [BX] alone would be named DS. The same disassembler already named SS for its first operand,
    // and a name once set is kept.
    ASSERT_TRUE(plain.DasmModRmWord(text, 0x07, false));
    EXPECT_STREQ(text.CStr(), "SS:[BX]") << "the first operand settled the name";
}

TEST_F(OperandTest, ReadsTheOperandAndFailsSilentlyBeyondTheLimit) {
    PlaceReal(0x1000, 0x0100, {});
    // The limit 0FFFh makes the word at offset 0010h readable, at linear 20010h, while a word at
    // offset 0FFFh needs the byte at 1000h and runs past the end.
    SetSegment(cpu.DS, 0x20000, 0x0FFF, cpu.DS.flags);
    PokeWord(0x20010, 0xBEEF);
    cpu.EBX = 0x10;
    // Exceptions are held off until ResumeExceptions() below, so the failing read can be seen
    // through its return value while the count stays 0 and the vector -1.
    cpu.SuspendExceptions(false);
    X86Disassembler d = Decoder();
    common::NarrowString text;
    ASSERT_TRUE(d.DasmModRmWord(text, 0x07, true));
    EXPECT_EQ(LoadU16(cpu.operandPtr), 0xBEEF);
    cpu.EBX = 0x0FFF;
    EXPECT_FALSE(d.DasmModRmWord(text, 0x07, true));
    EXPECT_STREQ(text.CStr(), "DS:[BX]") << "the text is complete";
    cpu.ResumeExceptions(false);
    EXPECT_EQ(cpu.exceptionCount, 0u);
    EXPECT_EQ(cpu.exceptionVector, -1);
}

// The disassembler's operand read finds what the processor's data read finds, and fails where
// that read faults, but raises nothing and sets no accessed bit.
TEST_F(OperandTest, InspectionReadsAnswerAsTheProcessorsReads) {
    // The setup function changes the state after the common preparation, and readable is the
    // answer expected from both the inspecting read and the processor's read.
    struct Case {
        const char* name;
        std::function<void()> setup;
        uint32_t offset;
        uint32_t size;
        bool readable;
    };
    const Case cases[] = {
        {"real mode", [] {}, 0x0010, 2, true},
        {"8086 word wraps at the segment end", [] {}, 0xFFFF, 2, true},
        {"past the limit",
         [this] {
             EnterFlatProtected(0);
             // A dword at 0FFEh covers 0FFEh to 1001h, so its last two bytes lie past the limit
             // 0FFFh.
             SetSegment(cpu.DS, 0x20000, 0x0FFF, cpu.DS.flags);
         },
         0x0FFE, 4, false},
        {"below an expand-down segment",
         [this] {
             EnterFlatProtected(0);
             SetSegment(cpu.DS, 0x20000, 0x0FFF, cpu.DS.flags | SegmentFlag::kExpandDown);
             // An expand-down segment is valid above its limit, so the bounds are moved to 1000h
             // through FFFFh, and offset 0FFFh lies just below them.
             cpu.DS.lowBound = 0x1000;
             cpu.DS.highBound = 0xFFFF;
         },
         0x0FFF, 1, false},
        {"not readable",
         [this] {
             EnterFlatProtected(0);
             cpu.DS.flags &= ~SegmentFlag::kReadable;
         },
         0x1000, 1, false},
        {"misaligned under alignment checking",
         [this] {
             EnterFlatProtected(0);
             // The switch is set directly, so the row needs neither CPL 3 nor the alignment flag
             // in EFLAGS.
             cpu.alignmentCheckActive = true;
         },
         0x1002, 4, false},
        {"aligned under alignment checking",
         [this] {
             EnterFlatProtected(0);
             cpu.alignmentCheckActive = true;
         },
         0x1004, 4, true},
        {"paged",
         [this] {
             EnterFlatProtected(0);
             // The dword at 5FFEh ends at 6001h, so the read has to translate two pages and join
             // their bytes.
             EnablePaging();
         },
         0x5FFE, 4, true},
        {"supervisor page at CPL 3",
         [this] {
             EnterFlatProtected(3);
             EnablePaging(false);
         },
         0x5000, 2, false},
        {"page not present",
         [this] {
             EnterFlatProtected(0);
             EnablePaging();
             // Only the second page is removed: the read starts on a present page and must still
             // fail as a whole.
             Pte(0x6000) = 0;
         },
         0x5FFE, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarting keeps the protected mode, paging and alignment settings of one row from
        // reaching the next.
        Start(X86Cpu8086::kModelI8088);
        // The dwords differ from one another (01020304h at offset 0, 050A0F14h at offset 4), so a
        // read from a neighbouring offset gives a different value.
        for (uint32_t i = 0; i < 0x10000; i += 4) {
            PokeDword(0x20000 + i, 0x01020304u * (i + 1));
        }
        for (uint32_t i = 0x4000; i < 0x8000; i += 4) {
            PokeDword(i, 0x05060708u * (i + 1));
        }
        // This must come before setup(), which may replace the segment's limit and flags.
        SetSegment(cpu.DS, 0x20000, 0xFFFF, cpu.DS.flags);
        c.setup();
        X86Disassembler d = Decoder();
        uint8_t seen[4] = {};
        // The argument size - 1 is the mask of offset bits that natural alignment needs clear: 3
        // for a dword, and 1002h & 3 is 2.
        EXPECT_EQ(d.InspectRead(&cpu.DS, c.offset, c.size, c.size - 1, seen), c.readable);
        EXPECT_EQ(cpu.exceptionCount, 0u);
        // This check has to precede the processor's own read, which may set the accessed bit (20h)
        // itself.
        if (cpu.pagingEnabled) {
            EXPECT_EQ(Pte(0x5000) & 0x20, 0u) << "no accessed bit";
        }
        // The processor's own read, exceptions held off.
        uint32_t read = 0;
        cpu.SuspendExceptions(false);
        bool ok = false;
        if (c.size == 1) {
            uint8_t v = 0;
            ok = cpu.ReadByte(&cpu.DS, c.offset, &v);
            read = v;
        } else if (c.size == 2) {
            uint16_t v = 0;
            ok = cpu.ReadWord(&cpu.DS, c.offset, &v);
            read = v;
        } else {
            ok = cpu.ReadDword(&cpu.DS, c.offset, &read);
        }
        cpu.ResumeExceptions(false);
        cpu.instructionFault = false;
        EXPECT_EQ(ok, c.readable);
        uint32_t inspected = 0;
        // Copies only the bytes read into a zeroed dword, so a byte or word compares equal to the
        // widened value in read on a little-endian host.
        std::memcpy(&inspected, seen, c.size);
        if (ok) {
            EXPECT_EQ(inspected, read);
        }
    }
}

TEST_F(OperandTest, DisplacementPastTheLimitLeavesTheTextAlone) {
    // A 386 keeps the 64 KB limit in real mode (the 8088 wraps to offset 0 instead).
    UseModel(0x3000);
    // IP is the last offset of the segment, so the second byte of the 16-bit displacement would be
    // at 10000h, beyond the limit.
    PlaceReal(0x1000, 0xFFFF, {});
    X86Disassembler d = Decoder();
    common::NarrowString text;
    EXPECT_FALSE(d.DasmModRmWord(text, 0x80, false));
    EXPECT_TRUE(text.IsEmpty());
    // Two question marks stand for each byte that could not be fetched, here both bytes of the
    // displacement.
    EXPECT_STREQ(cpu.dasmHex.CStr(), "????");
}

TEST_F(OperandTest, RegisterOperandsAndSegmentRegisters) {
    PlaceReal(0x1000, 0x0100, {});
    cpu.SuspendExceptions(false);
    X86Disassembler d = Decoder();
    common::NarrowString text;
    // The register number is in bits 5 to 3 of the byte: 20h gives 4, AH; 38h gives 7, EDI; 18h
    // gives 3, DS.
    ASSERT_TRUE(d.DasmRegByte(text, 0x20));
    EXPECT_STREQ(text.CStr(), "AH");
    EXPECT_EQ(d.registerValue, cpu.reg8[4]);
    ASSERT_TRUE(d.DasmRegDword(text, 0x38));
    EXPECT_STREQ(text.CStr(), "EDI");
    ASSERT_TRUE(d.DasmSegmentRegister(text, 0x18));
    EXPECT_STREQ(text.CStr(), "DS");
    EXPECT_EQ(d.registerValue, &cpu.DS);
    // The 8088 reads the low two bits of the number (6 is SS); a 386 has no number 6.
    ASSERT_TRUE(d.DasmSegmentRegister(text, 0x30));
    EXPECT_STREQ(text.CStr(), "SS");
    EXPECT_EQ(d.registerValue, &cpu.SS);
    // Only the model code changes, so the same disassembler now answers by the 386 rule: number 6
    // is refused and the text stays empty.
    cpu.modelCode = 0x3000;
    common::NarrowString none;
    EXPECT_FALSE(d.DasmSegmentRegister(none, 0x30));
    EXPECT_TRUE(none.IsEmpty());
    cpu.ResumeExceptions(false);
    EXPECT_EQ(cpu.exceptionCount, 0u);
    EXPECT_TRUE(TakeLines().empty());
}

}  // namespace
}  // namespace emu::test
