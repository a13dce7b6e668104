// SPDX-License-Identifier: GPL-2.0-or-later
// The disassembler's instruction-byte fetch: limits, the 8086 offset wrap, the peek TLB, device
// pages and the hex dump.
#include <gtest/gtest.h>

#include "emu/cpu/disasm/disasm_test_support.h"

namespace emu::test {
namespace {

// Fixture for calling the fetch methods directly, without decoding a whole instruction. The
// strings and flags given to the disassembler's constructor are members, so they outlive each
// decoder a test builds.
class FetchTest : public DisasmTest {
protected:
    // The hex dump belongs to the CPU, not to the decoder, so it is cleared here. Otherwise the
    // second case in ImmediateFetchers would start with the digits of the first.
    X86Disassembler Decoder() {
        cpu.dasmHex.Clear();
        return X86Disassembler(cpu, mnemonic, effect, flags);
    }
    std::string Hex() const { return cpu.dasmHex.CStr(); }

    common::NarrowString mnemonic;
    common::NarrowString effect;
    int32_t flags = 0;
};

TEST_F(FetchTest, LastByteAtTheLimit) {
    PlaceReal(0x1000, 0x0100, {0xAB, 0xCD});
    // The bound is inclusive: the byte at 0100h can still be fetched, while CDh at 0101h lies
    // beyond it.
    cpu.CS.highBound = 0x0100;
    X86Disassembler d = Decoder();
    uint8_t b = 0;
    EXPECT_TRUE(d.DasmFetchByte(&b));
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(cpu.EIP, 0x0101u);
    // Back at 0100h, the low byte of the word is within the limit and only the high byte is
    // outside. The fetch still fails as a whole and leaves EIP where it was.
    cpu.EIP = 0x0100;
    uint16_t w = 0;
    EXPECT_FALSE(d.DasmFetchWord(&w));
    EXPECT_EQ(Hex(), "AB????");
    EXPECT_EQ(cpu.EIP, 0x0100u);
    uint32_t dw = 0;
    EXPECT_FALSE(d.DasmFetchDword(&dw));
    EXPECT_EQ(Hex(), "AB????????????");
}

TEST_F(FetchTest, EightySixOffsetWrapsAtTheSegmentEnd) {
    PlaceReal(0x1000, 0xFFFF, {0x90});
    X86Disassembler d = Decoder();
    uint8_t b = 0;
    EXPECT_TRUE(d.DasmFetchByte(&b));
    EXPECT_EQ(b, 0x90);
    // FFFFh + 1 is cut to 16 bits, so EIP becomes 0 and not 10000h.
    EXPECT_EQ(cpu.EIP, 0u);
}

// The 8088 fetches an operand that runs past offset FFFFh on from offset 0 of the segment.
TEST_F(FetchTest, EightySixOperandWrapsAtTheSegmentEnd) {
    PlaceReal(0x1000, 0xFFFD, {0x11, 0x22, 0x33});
    // Segment 1000h starts at physical 10000h, so these bytes sit at offsets 0 to 2, where a
    // wrapped fetch has to continue.
    Write(0x10000, {0x44, 0x55, 0x66});
    X86Disassembler d = Decoder();
    uint16_t w = 0;
    // Offset FFFFh holds 33h and offset 0 holds 44h, which gives 4433h in little-endian order.
    cpu.EIP = 0xFFFF;
    EXPECT_TRUE(d.DasmFetchWord(&w));
    EXPECT_EQ(w, 0x4433);
    EXPECT_EQ(cpu.EIP, 1u);
    uint32_t dw = 0;
    // Two bytes come from each side of the wrap: 22h and 33h at FFFEh and FFFFh, then 44h and 55h
    // at 0 and 1.
    cpu.EIP = 0xFFFE;
    EXPECT_TRUE(d.DasmFetchDword(&dw));
    EXPECT_EQ(dw, 0x55443322u);
    EXPECT_EQ(cpu.EIP, 2u);
    EXPECT_EQ(Hex(), "334422334455");
}

TEST_F(FetchTest, EightySixInstructionAcrossTheSegmentEnd) {
    PlaceReal(0x1000, 0xFFFE, {0xE8, 0x34});
    Write(0x10000, {0x12});
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.bytes, "E83412");
    EXPECT_EQ(line.mnemonic, "CALLN +1234h");
    // The target is relative to the wrapped address of the next instruction: FFFEh + 3 gives
    // 0001h, and adding 1234h gives 1235h.
    EXPECT_EQ(line.effect, "*call(+1234h)=1235h (near)");
    EXPECT_EQ(line.result, 3);
}

TEST_F(FetchTest, WordAcrossIntoANotPresentPageShowsNoByte) {
    PlaceFlat(0x1FFF, {0x34, 0x12});
    EnablePaging();
    // The word straddles two pages, with 34h at 1FFFh and 12h at 2000h. Only the second page is
    // missing, yet the dump must not show the 34h that was readable.
    Pte(0x2000) = 0;
    X86Disassembler d = Decoder();
    uint16_t w = 0;
    EXPECT_FALSE(d.DasmFetchWord(&w));
    EXPECT_EQ(Hex(), "????");
    // A peek that fails reports it through its return value and must not raise a page fault in the
    // emulated CPU.
    EXPECT_EQ(cpu.exceptionCount, 0u);
}

TEST_F(FetchTest, UserCodeCannotPeekASupervisorPage) {
    PlaceFlat(0x3000, {0x90});
    EnablePaging(false);
    cpu.SetCpl(3);
    X86Disassembler d = Decoder();
    uint8_t b = 0;
    EXPECT_FALSE(d.DasmFetchByte(&b));
    EXPECT_EQ(Hex(), "??");
    // The same decoder retries the same page at level 0, so neither the earlier refusal nor the
    // old privilege level may stick.
    cpu.SetCpl(0);
    EXPECT_TRUE(d.DasmFetchByte(&b));
    EXPECT_EQ(cpu.exceptionCount, 0u);
}

TEST_F(FetchTest, PeekTlbServesTheSecondFetchAndSetsNoAccessedBit) {
    PlaceFlat(0x3000, {0x11, 0x22});
    Write(0x5000, {0x55, 0x66});
    EnablePaging();
    X86Disassembler d = Decoder();
    uint8_t b = 0;
    ASSERT_TRUE(d.DasmFetchByte(&b));
    EXPECT_EQ(b, 0x11);
    // Bit 5 (20h) of an x86 page table entry is the accessed bit. Disassembling must not change
    // what the guest sees in its page tables.
    EXPECT_EQ(Pte(0x3000) & 0x20, 0u) << "a peek sets no accessed bit";
    // Remapped behind the TLB's back: the filled entry still answers.
    Pte(0x3000) = 0x5000 | 0x07;
    // EIP is now 3001h. The old frame gives 22h, whereas a new page walk would read 66h from
    // 5001h.
    ASSERT_TRUE(d.DasmFetchByte(&b));
    EXPECT_EQ(b, 0x22);
    // After the flush the next fetch has to walk the tables again, so it finds the new frame at
    // 5000h.
    cpu.FlushTlbs();
    cpu.EIP = 0x3000;
    ASSERT_TRUE(d.DasmFetchByte(&b));
    EXPECT_EQ(b, 0x55);
}

TEST_F(FetchTest, DeviceThatDeclinesLeavesTheRamByte) {
    RecordingDevice device;
    device.declined = 1u << 1;
    // C000:0010 is physical C0010h, so the fetch below falls into the device's range and asks the
    // device first.
    InstallDevice(device, 0xC0000);
    PlaceReal(0xC000, 0x0010, {0x5A});
    X86Disassembler d = Decoder();
    uint8_t b = 0;
    EXPECT_TRUE(d.DasmFetchByte(&b));
    EXPECT_EQ(b, 0x5A);
    // The device was asked exactly once, and its refusal made the fetch use the RAM byte instead
    // of failing.
    EXPECT_EQ(device.calls.size(), 1u);
}

TEST_F(FetchTest, ImmediateFetchers) {
    struct Case {
        const char* name;
        X86Disassembler::ImmediateFetcher fetcher;
        std::vector<uint8_t> bytes;
        // Limits the comparison to the bits that the fetcher's width covers; anything above them
        // in immediateValue goes unchecked.
        uint32_t mask;
        uint32_t value;
        const char* hex;
    };
    // The byte 80h is negative when signed, so the im8s forms widen it to FF80h and FFFFFF80h,
    // while plain im8 keeps 80h.
    const Case cases[] = {
        {"im8s16", &X86Disassembler::DasmFetchIm8s16, {0x80}, 0xFFFF, 0xFF80, "80"},
        {"im8s32", &X86Disassembler::DasmFetchIm8s32, {0x80}, 0xFFFFFFFF, 0xFFFFFF80, "80"},
        {"im8", &X86Disassembler::DasmFetchIm8, {0x80}, 0xFF, 0x80, "80"},
        {"im16", &X86Disassembler::DasmFetchIm16, {0x34, 0x12}, 0xFFFF, 0x1234, "3412"},
        {"im32",
         &X86Disassembler::DasmFetchIm32,
         {0x78, 0x56, 0x34, 0x12},
         0xFFFFFFFF,
         0x12345678,
         "78563412"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceReal(0x1000, 0x0100, c.bytes);
        X86Disassembler d = Decoder();
        ASSERT_TRUE((d.*c.fetcher)());
        EXPECT_EQ(d.immediateValue & c.mask, c.value);
        // The value pointer refers to the decoder's own immediate field, so it is only good as
        // long as this decoder exists.
        EXPECT_EQ(d.registerValue, &d.immediateValue);
        EXPECT_EQ(Hex(), c.hex);
        // EIP moves by the bytes read, not by the widened size: im8s32 yields 32 bits but advances
        // by one.
        EXPECT_EQ(cpu.EIP, 0x0100u + c.bytes.size());
    }
}

}  // namespace
}  // namespace emu::test
