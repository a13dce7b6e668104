// SPDX-License-Identifier: GPL-2.0-or-later
// A guest program (tests/emu/cpu/guest/two_byte_ops.asm) that runs the two-byte instructions in
// real mode with operand-size and address-size prefixes on the 386 and P6 models, and the
// results it stores.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

class TwoByteGuestTest : public AtBench {
protected:
    // Loads the program, sets its p6 byte (1000:0102), runs it to HLT and answers the linear
    // address of its results (its last 100 bytes).
    uint32_t RunProgram(uint32_t model) {
        Reset(model);
        const std::vector<uint8_t> program = GuestProgram("two_byte_ops");
        EXPECT_GT(program.size(), 100u);
        LoadCode(program);
        const uint32_t start = cpu.CS.base + kCodeOffset;
        map.RamBase()[start + 2] = model >= 0x6000 ? 1 : 0;
        for (int i = 0; i < 200 && map.RamBase()[cpu.CS.base + cpu.EIP] != 0xF4; ++i) {
            cpu.Execute(1);
        }
        EXPECT_EQ(map.RamBase()[cpu.CS.base + cpu.EIP], 0xF4);
        return start + static_cast<uint32_t>(program.size()) - 100;
    }
};

TEST_F(TwoByteGuestTest, ResultsOnThe386AndTheP6) {
    const struct {
        const char* name;
        uint32_t slot;
        uint32_t value;
        bool p6Only;
    } cases[] = {
        {"MOVZX EAX,byte", 0, 0x00000080, false},
        {"MOVSX ECX,byte", 4, 0xFFFFFF80, false},
        {"MOVSX DX,byte", 8, 0x0000FF80, false},
        {"[EBX+ECX*4+4]", 12, 4, false},
        {"SHLD EAX,EDX,8", 16, 0x3456789A, false},
        {"SHRD EAX,EDX,CL", 20, 0xEF034567, false},
        {"BT word,-1", 24, 1, false},
        {"BTS dword,33", 28, 0x00008002, false},
        {"BSF", 32, 20, false},
        {"BSR of 0: ZF", 36, 1, false},
        {"IMUL ECX,[m]", 40, 0xFFFFFFFA, false},
        {"JZ/JNZ near", 44, 0x600D, false},
        {"PUSH FS/POP GS", 48, 0x4321, false},
        {"LFS ESI offset", 52, 0x89ABCDEF, false},
        {"LFS selector", 56, 0x5000, false},
        {"CPUID EBX", 60, 0x756E6547, true},
        {"CPUID EDX", 64, 0x49656E69, true},
        {"CPUID ECX", 68, 0x6C65746E, true},
        {"CMOVE", 72, 5, true},
        {"CMPXCHG", 76, 0x99, true},
        {"BSWAP", 80, 0x04030201, true},
        {"XADD register", 84, 1, true},
        {"XADD memory", 88, 6, true},
        {"CMPXCHG8B", 92, 0xBBBB, true},
    };
    for (const uint32_t model : {0x3000u, 0x6000u}) {
        const uint32_t results = RunProgram(model);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << std::hex << model);
            const bool runs = !c.p6Only || model >= 0x6000;
            EXPECT_EQ(PeekDword(results + c.slot), runs ? c.value : 0u);
        }
        // Two RDTSC in a row differ.
        EXPECT_EQ(PeekDword(results + 96) != 0, model >= 0x6000);
    }
}

}  // namespace
}  // namespace emu::test
