// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the disassembler: code placed at CS:IP, one call that returns every column,
// and the check that the processor fields a disassembly must not change are the same after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/cpu/disasm/x86_disasm.h"
#include "emu/cpu/memory_test_support.h"

namespace emu::test {

// Every column of one disassembled line.
struct DasmLine {
    std::string address;
    std::string bytes;
    std::string mnemonic;
    std::string flagsText;
    std::string effect;
    std::string mode;
    std::string spare;
    int32_t flags = 0;
    std::vector<int32_t> widths;
    int32_t result = 0;
};

// The processor fields a disassembly leaves as it found them.
struct KeptFields {
    uint32_t eip, esp, operandSize32, addressSize32, stackSize32;
    int32_t vector, code, nesting;
    uint32_t count;
    SegmentCache* data;
    SegmentCache* stack;
    bool operator==(const KeptFields&) const = default;
};

class DisasmTest : public ProcessorMemoryTest {
protected:
    // Real mode, CS = cs with its 64 KB limit, IP = ip.
    void PlaceReal(uint16_t cs, uint16_t ip, const std::vector<uint8_t>& code) {
        SetSegment(cpu.CS, uint32_t{cs} << 4, 0xFFFF, cpu.CS.flags & ~SegmentFlag::kBig);
        cpu.CS.selector = cs;
        cpu.EIP = ip;
        Write((uint32_t{cs} << 4) + ip, code);
    }
    // A 386 in flat protected mode with a 32-bit (or 16-bit) code segment, selector 8.
    void PlaceFlat(uint32_t eip, const std::vector<uint8_t>& code, bool big = true) {
        EnterFlatProtected(0);
        cpu.CS.selector = 8;
        if (!big) {
            cpu.CS.flags &= ~SegmentFlag::kBig;
            cpu.SS.flags &= ~SegmentFlag::kBig;
        }
        cpu.EIP = eip;
        Write(eip, code);
    }
    // The table rows' code: real mode at 1000:0100 on model (0 keeps the 8088), limit the
    // highest valid code offset (0 keeps the 64 KB segment).
    void PlaceRealCase(uint32_t model, const std::vector<uint8_t>& code, uint32_t limit = 0) {
        if (model != 0) {
            UseModel(model);
        }
        PlaceReal(0x1000, 0x100, code);
        if (limit != 0) {
            cpu.CS.limit = limit;
            cpu.CS.highBound = limit;
        }
    }
    // A real-mode segment register holding selector, limit its highest valid offset (0 keeps
    // 64 KB).
    void SetRealSegment(SegmentCache& segment, uint16_t selector, uint32_t limit = 0) {
        SetSegment(segment, uint32_t{selector} << 4, limit != 0 ? limit : 0xFFFF, segment.flags);
        segment.selector = selector;
    }
    void Write(uint32_t physical, const std::vector<uint8_t>& code) {
        for (size_t i = 0; i < code.size(); ++i) {
            PokeByte(static_cast<uint32_t>(physical + i), code[i]);
        }
    }

    KeptFields Kept() const {
        return {cpu.EIP,
                cpu.ESP,
                cpu.operandSize32,
                cpu.addressSize32,
                cpu.stackSize32,
                cpu.exceptionVector,
                cpu.exceptionCode,
                cpu.exceptionNesting,
                cpu.exceptionCount,
                cpu.dataSegmentInEffect,
                cpu.stackSegmentInEffect};
    }

    // One disassembly; the kept fields must come back unchanged and busy clear.
    DasmLine Disassemble() {
        cpu.dataSegmentInEffect = &cpu.DS;
        cpu.stackSegmentInEffect = &cpu.SS;
        const KeptFields before = Kept();
        common::NarrowString texts[7];
        int32_t values[8] = {};
        DisasmTexts t;
        DisasmValues v;
        for (size_t i = 0; i < 7; ++i) {
            t[i] = &texts[i];
        }
        for (size_t i = 0; i < 8; ++i) {
            v[i] = &values[i];
        }
        DasmLine line;
        line.result = cpu.Disassemble(t, v);
        EXPECT_EQ(Kept(), before) << "fields changed by the disassembly";
        EXPECT_FALSE(cpu.busy);
        line.address = texts[0].CStr();
        line.bytes = texts[1].CStr();
        line.mnemonic = texts[2].CStr();
        line.flagsText = texts[3].CStr();
        line.effect = texts[4].CStr();
        line.mode = texts[5].CStr();
        line.spare = texts[6].CStr();
        line.flags = values[0];
        line.widths.assign(values + 1, values + 8);
        return line;
    }
};

// The columns a table row names: the mnemonic, the effect and the result, and the bytes where
// the row gives them.
inline void ExpectTexts(const DasmLine& line, const char* mnemonic, const char* effect,
                        int32_t result, const char* bytes = nullptr) {
    EXPECT_EQ(line.mnemonic, mnemonic);
    EXPECT_EQ(line.effect, effect);
    EXPECT_EQ(line.result, result);
    if (bytes != nullptr) {
        EXPECT_EQ(line.bytes, bytes);
    }
}

// The test names of a table: each row's name column.
struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return info.param.name;
    }
};

inline std::ostream& operator<<(std::ostream& out, const KeptFields& k) {
    return out << std::hex << "EIP " << k.eip << " ESP " << k.esp << " sizes " << k.operandSize32
               << "/" << k.addressSize32 << "/" << k.stackSize32 << " exception " << k.vector << ","
               << k.code << " nesting " << k.nesting;
}

}  // namespace emu::test
