// SPDX-License-Identifier: GPL-2.0-or-later
// Opcodes 00h-7Fh and the groups 80h-83h, D0h-D3h on the processor bench: the rules that the
// hardware suite cannot show (LOCK, pending exceptions, failed accesses, model gates), and a
// few forms of each family.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emu/cpu/x86_ops.h"
#include "processor_bench.h"

namespace emu {
namespace {

class OpsTest : public test::ProcessorBench {
protected:
    void SetUp() override {
        ProcessorBench::SetUp();
        SetVector(Vector::kUD, kHandler, 0x0006);
        SetVector(Vector::kGP, kHandler, 0x000D);
        SetVector(Vector::kSS, kHandler, 0x000C);
    }
    // The instruction raised the exception whose handler the vector table names.
    bool Raised(int32_t vector) const {
        return cpu.CS.selector == kHandler && cpu.EIP == static_cast<uint32_t>(vector);
    }
    // A 386-class model code in real mode: LOCK raises #UD before an instruction that cannot be
    // locked only from that class on (the 8086 class ignores it, x86_ops_high_test.cpp).
    void As386() {
        cpu.modelCode = 0x3000;
        cpu.PowerOnRegisters();
        LoadSegment(cpu.DS, 0x3000);
        LoadSegment(cpu.ES, 0x4000);
    }
    static constexpr uint16_t kHandler = 0x0060;
};

// PUSH SP (54h, and FFh /6 with SP) pushes SP after the decrement on the 8086 class, the value
// from before the instruction from the 286 class on; POP SP loads SP without a further increase.
TEST_F(OpsTest, PushSpByModelAndPopSpDoesNotIncrement) {
    struct Case {
        uint32_t model;
        std::vector<uint8_t> push;
        uint16_t pushed;
    };
    const Case cases[] = {
        {0x0000, {0x54}, 0x00FE},
        {0x0000, {0xFF, 0xF4}, 0x00FE},
        {0x2000, {0x54}, 0x0100},
        {0x2000, {0xFF, 0xF4}, 0x0100},
    };
    for (const Case& c : cases) {
        cpu.modelCode = c.model;
        std::vector<uint8_t> code = c.push;
        code.push_back(0x5C);  // POP SP
        LoadCode(code);
        cpu.ESP = 0x0100;
        Step();
        EXPECT_EQ(PeekWord(cpu.SS.base + 0x00FE), c.pushed) << std::hex << c.model;
        EXPECT_EQ(cpu.ESP, 0x00FEu);
        PokeWord(cpu.SS.base + 0x00FE, 0x1234);
        Step();
        EXPECT_EQ(cpu.ESP, 0x1234u);
    }
}

// MOV to segment numbers 4 and 5 loads FS and GS from the 386 class on; the 286 class has no FS
// and GS: #UD, as for 6 and 7 from that class on. The 8086 class reads the number's low two bits:
// 4-7 load ES, CS, SS and DS.
TEST_F(OpsTest, MoveToSegmentNumbersFourToSevenByModel) {
    struct Case {
        uint32_t model;
        uint8_t modrm;
        SegmentCache X86CpuBase::*loaded;  // null: #UD
    };
    const Case cases[] = {
        {0x0000, 0xE0, &X86CpuBase::ES}, {0x0000, 0xE8, &X86CpuBase::CS},
        {0x0000, 0xF0, &X86CpuBase::SS}, {0x0000, 0xF8, &X86CpuBase::DS},
        {0x2000, 0xE0, nullptr},         {0x2000, 0xE8, nullptr},
        {0x2000, 0xF8, nullptr},         {0x3000, 0xE0, &X86CpuBase::FS},
        {0x3000, 0xE8, &X86CpuBase::GS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "model " << c.model << " modrm " << int{c.modrm});
        cpu.modelCode = c.model;
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        LoadCode({0x8E, c.modrm});  // MOV Sreg 4-7,AX
        cpu.EAX = 0x1234;
        Step();
        if (c.loaded != nullptr) {
            EXPECT_EQ((cpu.*c.loaded).selector, 0x1234);
            EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
        } else {
            EXPECT_TRUE(Raised(Vector::kUD));
            EXPECT_EQ(StackWord(0), kCodeOffset);
        }
    }
}

TEST_F(OpsTest, SixteenBitStackWrapsAndKeepsTheUpperHalf) {
    LoadCode({0x50, 0x5B});  // PUSH AX; POP BX
    cpu.EAX = 0xBEEF;
    cpu.ESP = 0x55550000u;
    Step();
    EXPECT_EQ(PeekWord(cpu.SS.base + 0xFFFE), 0xBEEF);
    EXPECT_EQ(cpu.ESP, 0x5555FFFEu);
    Step();
    EXPECT_EQ(cpu.BX(), 0xBEEF);
    EXPECT_EQ(cpu.ESP, 0x55550000u);
}

TEST_F(OpsTest, SegmentPushesAndPops) {
    // PUSH CS; POP ES; PUSH DS; POP DS
    LoadCode({0x0E, 0x07, 0x1E, 0x1F});
    for (int i = 0; i < 4; ++i) {
        Step();
    }
    EXPECT_EQ(cpu.ES.selector, kCodeSegment);
    EXPECT_EQ(cpu.ES.base, uint32_t{kCodeSegment} << 4);
    EXPECT_EQ(cpu.DS.selector, 0x3000);
    EXPECT_EQ(cpu.SP(), 0);
}

TEST_F(OpsTest, LockRules) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool refused;
    };
    const Case cases[] = {
        {{0xF0, 0x53}, false},              // LOCK PUSH BX executes
        {{0xF0, 0x54}, true},               // LOCK PUSH SP
        {{0xF0, 0x58}, true},               // LOCK POP AX
        {{0xF0, 0x40}, true},               // LOCK INC AX
        {{0xF0, 0x03, 0x07}, true},         // LOCK ADD AX,[BX]
        {{0xF0, 0x80, 0x07, 0x01}, false},  // LOCK ADD byte [BX],1
        {{0xF0, 0x80, 0xC0, 0x01}, true},   // LOCK ADD AL,1
        {{0xF0, 0x80, 0x3F, 0x01}, true},   // LOCK CMP byte [BX],1
        {{0xF0, 0xD0, 0x27}, true},         // LOCK SHL byte [BX],1
        {{0xF0, 0xD1, 0xE0}, true},         // LOCK SHL AX,1
        {{0xF0, 0xFE, 0x07}, false},        // LOCK INC byte [BX]
        {{0xF0, 0xFF, 0xC0}, true},         // LOCK INC AX
        {{0xF0, 0xFF, 0x0F}, false},        // LOCK DEC word [BX]
        {{0xF0, 0xF7, 0x1F}, false},        // LOCK NEG word [BX]
        {{0xF0, 0xF6, 0xD0}, true},         // LOCK NOT AL
        {{0xF0, 0xF7, 0xE3}, true},         // LOCK MUL BX
        {{0xF0, 0xF6, 0x07, 0x01}, true},   // LOCK TEST byte [BX],1
        {{0xF0, 0x83, 0x07, 0x01}, false},  // LOCK ADD word [BX],1
        {{0xF0, 0x83, 0xF8, 0x01}, true},   // LOCK CMP AX,1
        {{0xF0, 0xE2, 0xFE}, true},         // LOCK LOOP
        {{0xF0, 0x27}, true},               // LOCK DAA
        {{0xF0, 0x74, 0x00}, true},         // LOCK JZ
    };
    As386();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int{c.bytes[1]});
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0x0100;
        LoadCode(c.bytes);
        Step();
        EXPECT_EQ(Raised(Vector::kUD), c.refused);
    }
}

// The prefix handler runs an instruction after LOCK through a table of its own (from the 386
// class on): every ALU and data-movement form refuses it there (as the fault of the LOCK byte,
// before the instruction changes anything), except ALU r/m,reg with a memory destination (not CMP)
// and XCHG r/m,reg, which lock their memory operand. The plain forms never see LOCK.
TEST_F(OpsTest, LockIsRefusedByEveryAluAndDataFormButALockableMemoryDestination) {
    struct Case {
        uint8_t op;
        uint8_t modrm;
        bool refused;
    };
    std::vector<Case> cases;
    for (uint8_t alu = 0; alu < 8; ++alu) {
        const uint8_t base = static_cast<uint8_t>(alu * 8);
        const bool compare = alu == 7;
        for (uint8_t form = 0; form < 6; ++form) {
            const bool lockable = form < 2 && !compare;
            cases.push_back({static_cast<uint8_t>(base + form), 0x07, !lockable});  // [BX]
            cases.push_back({static_cast<uint8_t>(base + form), 0xC0, true});       // AL/AX
        }
    }
    for (uint8_t op = 0x40; op <= 0x4F; ++op) {
        cases.push_back({op, 0x07, true});  // INC/DEC reg
    }
    for (uint8_t op : {0x84, 0x85, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0xA0, 0xA1, 0xA2,
                       0xA3, 0xC4, 0xC5, 0xC6, 0xC7}) {
        cases.push_back({op, 0x07, true});
    }
    for (uint8_t op : {0x90, 0x93, 0x97, 0x98, 0x99, 0x9C, 0x9D, 0x9E, 0x9F, 0xA8, 0xA9, 0xB0,
                       0xB7, 0xB8, 0xBF, 0xD4, 0xD5, 0xD6, 0xD7, 0xF5, 0xF8, 0xF9, 0xFC, 0xFD}) {
        cases.push_back({op, 0x07, true});
    }
    cases.push_back({0x86, 0x07, false});  // XCHG [BX],AL
    cases.push_back({0x87, 0x07, false});  // XCHG [BX],AX
    cases.push_back({0x87, 0xC3, true});   // XCHG BX,AX
    As386();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "opcode " << std::hex << int{c.op} << " modrm " << int{c.modrm});
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0x0100;
        cpu.EAX = 0x1111;
        cpu.EBX = 0x0020;
        cpu.EFLAGS = 0xF202;
        PokeWord(cpu.DS.base + 0x0020, 0x2222);
        LoadCode({0xF0, c.op, c.modrm, 0x01, 0x00, 0x00});
        Step();
        EXPECT_EQ(Raised(Vector::kUD), c.refused);
        if (c.refused) {
            EXPECT_EQ(StackWord(0), kCodeOffset);  // the LOCK byte
            EXPECT_EQ(cpu.EAX, 0x1111u);
            EXPECT_EQ(cpu.EBX, 0x0020u);
            EXPECT_EQ(PeekWord(cpu.DS.base + 0x0020), 0x2222);
        } else {
            EXPECT_EQ(cpu.CS.selector, kCodeSegment);
        }
    }
}

// From the 386 class on the jumps, calls, returns, loops, stack and string forms refuse LOCK
// through the locked table as the fault of the LOCK byte, before anything changes; a 16-bit PUSH of
// a register other than SP ignores it.
TEST_F(OpsTest, LockIsRefusedByTheTransferStackAndStringFormsButPushOfARegister) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool refused;
    };
    std::vector<Case> cases;
    for (uint8_t op = 0x70; op <= 0x7F; ++op) {
        cases.push_back({{op, 0x10}, true});  // Jcc
    }
    for (uint8_t op : {0xE0, 0xE1, 0xE2, 0xE3, 0xEB}) {
        cases.push_back({{op, 0x10}, true});  // the loops, JMP short
    }
    for (uint8_t op : {0xE8, 0xE9, 0xC2}) {
        cases.push_back({{op, 0x10, 0x00}, true});  // CALL, JMP near, RET imm16
    }
    cases.push_back({{0x9A, 0x00, 0x00, 0x00, 0x20}, true});  // CALL far
    cases.push_back({{0xEA, 0x00, 0x00, 0x00, 0x20}, true});  // JMP far
    for (uint8_t op : {0xC3, 0xCA, 0xCB, 0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x54, 0x58, 0x5B,
                       0x5C, 0x5F, 0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}) {
        cases.push_back({{op}, true});
    }
    cases.push_back({{0xF3, 0xA5}, true});  // REP MOVSW
    for (uint8_t op : {0x50, 0x53, 0x57}) {
        cases.push_back({{op}, false});  // PUSH AX, BX, DI
    }
    As386();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int{c.bytes[0]});
        LoadSegment(cpu.SS, 0x2000);
        LoadSegment(cpu.DS, 0x3000);
        LoadSegment(cpu.ES, 0x4000);
        cpu.ESP = 0x0100;
        cpu.EAX = 0x1111;
        cpu.ECX = 0x0005;
        cpu.EBX = 0x2222;
        cpu.ESI = 0x0020;
        cpu.EDI = 0x0040;
        cpu.EFLAGS = 0xF202;
        PokeWord(0x20100, 0x0150);
        PokeWord(0x40040, 0x3333);
        std::vector<uint8_t> code = {0xF0};
        code.insert(code.end(), c.bytes.begin(), c.bytes.end());
        LoadCode(code);
        Step();
        EXPECT_EQ(Raised(Vector::kUD), c.refused);
        if (c.refused) {
            EXPECT_EQ(StackWord(0), kCodeOffset);  // the LOCK byte
            EXPECT_EQ(cpu.SP(), 0x0100 - 6);
            EXPECT_EQ(cpu.EAX, 0x1111u);
            EXPECT_EQ(cpu.ECX, 0x0005u);
            EXPECT_EQ(cpu.EBX, 0x2222u);
            EXPECT_EQ(cpu.ESI, 0x0020u);
            EXPECT_EQ(cpu.EDI, 0x0040u);
            EXPECT_EQ(cpu.ES.selector, 0x4000);
            EXPECT_EQ(PeekWord(0x40040), 0x3333);
        } else {
            EXPECT_EQ(cpu.SP(), 0x00FE);
            EXPECT_EQ(cpu.IP(), kCodeOffset + 2);
        }
    }
    // PUSH of a 32-bit register refuses it as well.
    LoadSegment(cpu.SS, 0x2000);
    cpu.ESP = 0x0100;
    cpu.EAX = 0x12345678;
    LoadCode({0xF0, 0x66, 0x50});  // LOCK PUSH EAX
    Step();
    EXPECT_TRUE(Raised(Vector::kUD));
    EXPECT_EQ(StackWord(0), kCodeOffset);
    EXPECT_EQ(cpu.SP(), 0x0100 - 6);
}

TEST_F(OpsTest, ImmediateGroupSignExtensionAndAlias) {
    // ADD AX,-128 by 83h; 82h /0 as 80h /0; 81h /7 CMP.
    LoadCode({0x83, 0xC0, 0x80, 0x82, 0xC3, 0x05, 0x81, 0xF9, 0x34, 0x12});
    cpu.EAX = 0x0100;
    cpu.EBX = 0x00FE;
    cpu.ECX = 0x1234;
    Step();
    EXPECT_EQ(cpu.AX(), 0x0080);  // 0100h + FF80h
    Step();
    EXPECT_EQ(cpu.BX(), 0x0003);
    EXPECT_TRUE(cpu.IsFlagSet(Flag::kCF));
    Step();
    EXPECT_TRUE(cpu.IsFlagSet(Flag::kZF));
    EXPECT_EQ(cpu.CX(), 0x1234);
}

TEST_F(OpsTest, GroupCostsOnTheI8088) {
    // ADD word [BX],1234h: 23 + 7; CMP word [BX],1234h: 14 + 7; SHL AX,CL: 20; SHL byte [BX],1:
    // 15 + 7.
    LoadCode({0x81, 0x07, 0x34, 0x12, 0x81, 0x3F, 0x34, 0x12, 0xD3, 0xE0, 0xD0, 0x27});
    EXPECT_EQ(Step(), 30);
    EXPECT_EQ(Step(), 21);
    EXPECT_EQ(Step(), 20);
    EXPECT_EQ(Step(), 22);
}

TEST_F(OpsTest, EveryGroupOpcodeChargesItsCaseInBothForms) {
    // A register and a memory form of each group opcode on the I8088: the cost row of the case
    // (by its group and ModRM.reg, in the register or memory column), the opcode's own row and,
    // for [BX], the effective-address cost.
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t cycles;
    };
    const Case cases[] = {
        {{0x80, 0xC3, 0x01}, 4},   // ADD BL,1
        {{0x80, 0x07, 0x01}, 24},  // ADD byte [BX],1
        {{0x83, 0xE3, 0x3E}, 4},   // AND BX,3Eh
        {{0x83, 0x3F, 0x01}, 21},  // CMP word [BX],1
        {{0xD1, 0xC3}, 2},         // ROL BX,1
        {{0xD0, 0x1F}, 22},        // RCR byte [BX],1
        {{0xD2, 0xE8}, 16},        // SHR AL,CL
        {{0xD3, 0x3F}, 45},        // SAR word [BX],CL
        {{0xF6, 0xC4, 0x80}, 5},   // TEST AH,80h
        {{0xF7, 0xD9}, 3},         // NEG CX
        {{0xF7, 0xE3}, 113},       // MUL BX
        {{0xF6, 0x27}, 89},        // MUL byte [BX]
        {{0xF7, 0xF3}, 157},       // DIV BX
        {{0xFE, 0xC3}, 3},         // INC BL
        {{0xFE, 0x0F}, 22},        // DEC byte [BX]
        {{0xFF, 0x07}, 30},        // INC word [BX]
        {{0xFF, 0xF3}, 15},        // PUSH BX
        {{0xFF, 0x37}, 31},        // PUSH word [BX]
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "opcode " << std::hex << int{c.bytes[0]} << ' ' << int{c.bytes[1]});
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0x0100;
        cpu.EAX = 0x1234;
        cpu.EBX = 0x0007;
        cpu.ECX = 3;
        cpu.EDX = 0;
        LoadCode(c.bytes);
        EXPECT_EQ(Step(), c.cycles);
        EXPECT_EQ(cpu.EIP, kCodeOffset + c.bytes.size());
    }
}

TEST_F(OpsTest, ShiftOfMemoryByZeroCommitsTheUnchangedValue) {
    LoadCode({0xD2, 0x27});  // SHL byte [BX],CL with CL = 0
    PokeByte(cpu.DS.base, 0x81);
    cpu.EFLAGS |= Flag::kCF | Flag::kOF;
    const uint32_t flags = cpu.EFLAGS;
    EXPECT_EQ(Step(), 28 + 7);
    EXPECT_EQ(PeekByte(cpu.DS.base), 0x81);
    EXPECT_EQ(cpu.EFLAGS, flags);
}

// The 8086 class shifts and rotates by the whole count in CL; from the 286 class on the count is
// masked to five bits, for RCL and RCR before their period of 17 or 9 (a count of 3Fh rotates by
// 31 mod 17 = 14), on the 386 class and later too. The 8086 class charges a count of 255 the same
// as any other.
TEST_F(OpsTest, ShiftCountsByModel) {
    struct Case {
        uint32_t model;
        uint8_t modrm;  // D3h /reg with AX
        uint8_t count;
        uint16_t ax;
        uint16_t result;
    };
    const Case cases[] = {
        {0x0000, 0xE0, 33, 0x0041, 0x0000},    // SHL: shifted out
        {0x2000, 0xE0, 33, 0x0041, 0x0082},    // SHL: by 1
        {0x0000, 0xD0, 0x3F, 0x8001, 0x1400},  // RCL: 63 mod 17 = 12
        {0x2000, 0xD0, 0x3F, 0x8001, 0x5000},  // RCL: 31 mod 17 = 14
        {0x3000, 0xD0, 0x3F, 0x8001, 0x5000},  // RCL: 31 mod 17 = 14 on the 386 class too
        {0x0000, 0xC0, 0xFF, 0x1234, 0x091A},  // ROL by 255: by 15
        {0x0000, 0xF8, 0xFF, 0x8000, 0xFFFF},  // SAR by 255: all copies of the sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "model " << c.model << " modrm "
                                        << int{c.modrm} << " count " << int{c.count});
        cpu.modelCode = c.model;
        LoadCode({0xD3, c.modrm});
        cpu.EAX = c.ax;
        cpu.ECX = c.count;
        cpu.EFLAGS = 0xF202;
        const int32_t cycles = Step();
        EXPECT_EQ(cpu.AX(), c.result);
        if (c.model == 0) {
            EXPECT_EQ(cycles, 20);
        }
    }
}

TEST_F(OpsTest, RotatesAndShiftsLeftByOneGiveTheReferenceResultAndFlags) {
    // ROL, ROR, RCL, RCR, SHL and SAL by 1 (D0h, D1h /0-/4, /6) on registers and memory, every
    // byte and a spread of words, each with the status flags clear and set, on the 8086 class
    // (where /6 is SETMO) and the 286 class: the result and EFLAGS of the portable reference of
    // the class (the others kept).
    constexpr uint32_t kStatus =
        Flag::kCF | Flag::kPF | Flag::kAF | Flag::kZF | Flag::kSF | Flag::kOF;
    struct Form {
        uint32_t model;
        uint8_t reg;
    };
    std::vector<Form> forms;
    for (uint32_t model : {0x0000u, 0x2000u}) {
        for (uint8_t reg : {0, 1, 2, 3, 4, 6}) {
            forms.push_back({model, reg});
        }
    }
    for (const Form& form : forms) {
        cpu.modelCode = form.model;
        const uint32_t model = form.model;
        const uint8_t reg = form.reg;
        for (bool word : {false, true}) {
            for (bool memory : {false, true}) {
                const uint8_t op = word ? 0xD1 : 0xD0;
                const uint8_t modrm = static_cast<uint8_t>((memory ? 0x07 : 0xC0) | (reg << 3));
                const uint32_t limit = word ? 0x10000 : 0x100;
                const uint32_t stride = word ? 0x101 : 1;
                for (uint32_t value = 0; value < limit; value += stride) {
                    for (uint32_t status : {0u, kStatus}) {
                        SCOPED_TRACE(testing::Message()
                                     << std::hex << "opcode " << int{op} << " modrm " << int{modrm}
                                     << " value " << value << " flags " << status);
                        LoadCode({op, modrm});
                        cpu.EAX = 0xA5A50000u;
                        cpu.EBX = 0x0020;
                        cpu.EFLAGS = 0xF202 | status;
                        if (memory) {
                            PokeWord(cpu.DS.base + 0x0020, static_cast<uint16_t>(value));
                        } else {
                            cpu.EAX |= value;
                        }
                        Step();
                        const uint32_t result = memory ? PeekWord(cpu.DS.base + 0x0020) : cpu.AX();
                        auto reference = [reg, status, model](auto v) {
                            using T = decltype(v);
                            const uint32_t flags = 0xF202 | status;
                            switch (reg) {
                                case 0:
                                    return x86::Rol<T>(v, 1, flags);
                                case 1:
                                    return x86::Ror<T>(v, 1, flags);
                                case 2:
                                    return x86::Rcl<T>(v, 1, flags);
                                case 3:
                                    return x86::Rcr<T>(v, 1, flags);
                                case 4:
                                    return model == 0 ? x86::Shl8086<T>(v, 1, flags)
                                                      : x86::Shl<T>(v, 1, flags);
                                default:
                                    return model == 0 ? x86::SetMinusOne8086<T>(v, 1, flags)
                                                      : x86::Shl<T>(v, 1, flags);
                            }
                        };
                        if (word) {
                            const auto expected = reference(static_cast<uint16_t>(value));
                            ASSERT_EQ(result, expected.value);
                            ASSERT_EQ(cpu.EFLAGS, expected.flags);
                        } else {
                            const auto expected = reference(static_cast<uint8_t>(value));
                            ASSERT_EQ(result & 0xFF, expected.value);
                            ASSERT_EQ(cpu.EFLAGS, expected.flags);
                        }
                        ASSERT_EQ(cpu.EAX >> 16, 0xA5A5u);
                    }
                }
            }
        }
    }
}

TEST_F(OpsTest, PushWhileAnExceptionIsPendingDoesNothing) {
    LoadCode({0x50});
    cpu.ESP = 0x0100;
    // PUSH AX run by its handler, as the loop dispatches it, with a #GP already queued: it ends
    // without pushing. (A slice takes an exception pending as it starts before any instruction.)
    cpu.ResetDecodeState();
    cpu.RearmFetchWindow();
    cpu.executing = true;
    cpu.instructionStart = cpu.EIP;
    ASSERT_TRUE(cpu.QueueException(Vector::kGP, 0, false));
    uint8_t op = 0;
    ASSERT_TRUE(cpu.FetchByte(&op));
    cpu.opcode = op;
    EXPECT_FALSE(cpu.dispatchRow[op](cpu));
    cpu.executing = false;
    cpu.ParkFetchWindow();
    EXPECT_EQ(cpu.SP(), 0x0100);
    // The pending #GP is delivered at the next boundary: the delivery's frame is the only thing
    // on the stack. (Nothing rewound the instruction: the frame holds the address after its
    // opcode.)
    Step();
    EXPECT_TRUE(Raised(Vector::kGP));
    EXPECT_EQ(cpu.SP(), 0x0100 - 6);
    EXPECT_EQ(StackWord(0), kCodeOffset + 1);
}

TEST_F(OpsTest, StackAccessesThroughTheWindowMatchTheCheckedPath) {
    // Each case runs once with the stack segment's RAM window closed (the checked path) and once
    // with it open over the whole segment: both leave the same registers, flags, cycles and RAM.
    // The stack tops at FFFFh, the limit faults and the pending exception take the checked path
    // in both runs.
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t sp;
        // The code segment's limit (a target above it raises #GP).
        uint16_t codeLimit = 0xFFFF;
        bool pending = false;
    };
    const Case cases[] = {
        {"PUSH AX", {0x50}, 0x0100},
        {"PUSH AX at SP 0", {0x50}, 0x0000},
        {"PUSH AX at SP 1", {0x50}, 0x0001},
        {"PUSH AX at SP 2", {0x50}, 0x0002},
        {"PUSH AX with an exception pending", {0x50}, 0x0100, 0xFFFF, true},
        {"POP BX", {0x5B}, 0x0100},
        {"POP BX at SP FFFEh", {0x5B}, 0xFFFE},
        {"POP BX at SP FFFFh", {0x5B}, 0xFFFF},
        {"POP BX with an exception pending", {0x5B}, 0x0100, 0xFFFF, true},
        {"PUSH SP", {0x54}, 0x0100},
        {"POP SP", {0x5C}, 0x0100},
        {"CALL", {0xE8, 0x10, 0x00}, 0x0100},
        {"CALL at SP 1", {0xE8, 0x10, 0x00}, 0x0001},
        {"CALL beyond the limit", {0xE8, 0x00, 0x10}, 0x0100, 0x0200},
        {"RET", {0xC3}, 0x0100},
        {"RET at SP FFFFh", {0xC3}, 0xFFFF},
        {"RET beyond the limit", {0xC3}, 0x0100, 0x0200},
        {"RET 4 at SP FFFEh", {0xC2, 0x04, 0x00}, 0xFFFE},
        {"RET 4 beyond the limit", {0xC2, 0x04, 0x00}, 0x0100, 0x0200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcomes[2];
        for (int windowed = 0; windowed < 2; ++windowed) {
            for (uint32_t i = 0; i < 0x10000; ++i) {
                PokeByte(0x20000 + i, static_cast<uint8_t>(i * 7 + 3));
            }
            PokeWord(0x20100, 0x0150);  // a return address inside any limit
            LoadSegment(cpu.SS, 0x2000);
            LoadCode(c.code);
            cpu.CS.highBound = c.codeLimit;
            cpu.EAX = 0x12345678;
            cpu.EBX = 0x9ABCDEF0;
            cpu.ESP = 0xA5A50000u | c.sp;
            cpu.EFLAGS = 0xF202;
            if (windowed != 0) {
                OpenWindow(cpu.SS);
            }
            ASSERT_EQ(WindowOpen(cpu.SS), windowed != 0);
            if (c.pending) {
                cpu.executing = true;
                cpu.instructionStart = cpu.EIP;
                ASSERT_TRUE(cpu.QueueException(Vector::kGP, 0, false));
                cpu.executing = false;
            }
            const int32_t cycles = Step();
            outcomes[windowed] = TakeOutcome(cycles);
        }
        EXPECT_TRUE(outcomes[0] == outcomes[1]);
    }
}

TEST_F(OpsTest, ABigStackSegmentInRealModeMovesAllOfEsp) {
    // A later model in real mode with SS left big (B set, 4 GB limit) by protected mode, its RAM
    // window open past 64 KB: PUSH, POP, CALL and RET move all of ESP, as the stack accesses do
    // without a window.
    cpu.modelCode = 0x3000;
    cpu.PowerOnRegisters();
    cpu.SS.flags |= SegmentFlag::kBig;
    cpu.SS.limit = 0xFFFFFFFFu;
    cpu.SS.highBound = 0xFFFFFFFFu;
    LoadSegment(cpu.SS, 0x2000);
    for (uint32_t offset = 0; offset < 0x10800; offset += 0x400) {
        uint8_t b = 0;
        ASSERT_TRUE(cpu.ReadByte(&cpu.SS, offset, &b));
    }
    ASSERT_GE(cpu.fastAccess.windows[cpu.SS.segmentNumber].span, 0x10800u);
    LoadCode({0x50, 0x5B, 0xE8, 0x00, 0x00, 0xC3});  // PUSH AX; POP BX; CALL $+3; RET
    cpu.EAX = 0x12345678;
    cpu.ESP = 0x00010100;
    Step();
    EXPECT_EQ(cpu.ESP, 0x000100FEu);
    EXPECT_EQ(PeekWord(0x20000 + 0x100FE), 0x5678);
    Step();
    EXPECT_EQ(cpu.ESP, 0x00010100u);
    EXPECT_EQ(cpu.BX(), 0x5678);
    Step();
    EXPECT_EQ(cpu.ESP, 0x000100FEu);
    EXPECT_EQ(PeekWord(0x20000 + 0x100FE), kCodeOffset + 5);
    EXPECT_EQ(cpu.IP(), kCodeOffset + 5);
    Step();
    EXPECT_EQ(cpu.ESP, 0x00010100u);
    EXPECT_EQ(cpu.IP(), kCodeOffset + 5);
}

TEST_F(OpsTest, LoopsCountCxOrEcxByTheAddressSize) {
    // A later model: the loops count CX (ECX's upper half kept) or, after 67h, all of ECX; JCXZ
    // and JECXZ test the same register and leave it.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t ecx;
        bool zf;
        uint32_t ecxAfter;
        bool taken;
    };
    const Case cases[] = {
        {"LOOP to CX 0", {0xE2, 0x10}, 0x12340001, false, 0x12340000, false},
        {"LOOP from CX 0", {0xE2, 0x10}, 0x12340000, false, 0x1234FFFF, true},
        {"LOOP by ECX", {0x67, 0xE2, 0x10}, 0x00010000, false, 0x0000FFFF, true},
        {"LOOP by ECX to 0", {0x67, 0xE2, 0x10}, 0x00000001, false, 0x00000000, false},
        {"LOOPE with ZF", {0xE1, 0x10}, 0x00000003, true, 0x00000002, true},
        {"LOOPE without ZF", {0xE1, 0x10}, 0x00000003, false, 0x00000002, false},
        {"LOOPNE with ZF", {0xE0, 0x10}, 0x00000003, true, 0x00000002, false},
        {"LOOPNE without ZF", {0xE0, 0x10}, 0x00000003, false, 0x00000002, true},
        {"JCXZ with CX 0", {0xE3, 0x10}, 0x00010000, false, 0x00010000, true},
        {"JECXZ with ECX not 0", {0x67, 0xE3, 0x10}, 0x00010000, false, 0x00010000, false},
    };
    cpu.modelCode = 0x3000;
    cpu.PowerOnRegisters();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadCode(c.bytes);
        cpu.ECX = c.ecx;
        cpu.EFLAGS = 0xF202 | (c.zf ? Flag::kZF : 0u);
        Step();
        const uint32_t next = kCodeOffset + static_cast<uint32_t>(c.bytes.size());
        EXPECT_EQ(cpu.ECX, c.ecxAfter);
        EXPECT_EQ(cpu.EIP, c.taken ? next + 0x10 : next);
    }
}

TEST_F(OpsTest, JumpBeyondTheCodeLimitRaisesGp) {
    LoadCode({0x74, 0x10});
    cpu.CS.highBound = 0x0105;
    cpu.EFLAGS |= Flag::kZF;
    Step();
    EXPECT_TRUE(Raised(Vector::kGP));
    EXPECT_EQ(StackWord(0), kCodeOffset);
}

TEST_F(OpsTest, OperandBytesPastTheCodeLimitRaiseGp) {
    // The last byte of each instruction lies one past the code segment's limit: #GP(0) with the
    // instruction's own address on the stack, nothing else changed.
    const std::vector<std::vector<uint8_t>> cases = {
        {0xB8, 0x34, 0x12},        // MOV AX,1234h: the immediate word's high byte
        {0xB0, 0x34},              // MOV AL,34h: the immediate byte
        {0x01},                    // ADD r/m,reg: the ModRM byte
        {0x83, 0xC0, 0x01},        // ADD AX,1: the sign-extended immediate
        {0xD1},                    // group D1h: the ModRM byte
        {0xF6, 0xC4, 0x80},        // TEST AH,80h: the immediate
        {0xE8, 0x00, 0x00},        // CALL rel16: the displacement's high byte
        {0x74, 0x00},              // JZ: the displacement
        {0xE2, 0xFE},              // LOOP: the displacement
        {0x81, 0x06, 0x00, 0x02},  // ADD word [0200h],imm16: the displacement's high byte
        {0x89},                    // MOV r/m,reg: the ModRM byte
        {0x8B},                    // MOV reg,r/m: the ModRM byte
    };
    for (const std::vector<uint8_t>& bytes : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int{bytes[0]});
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0x0100;
        LoadCode(bytes);
        cpu.CS.highBound = kCodeOffset + bytes.size() - 2;
        cpu.EAX = 0x5555;
        cpu.ECX = 0x0003;
        Step();
        EXPECT_TRUE(Raised(Vector::kGP));
        EXPECT_EQ(StackWord(0), kCodeOffset);
        EXPECT_EQ(cpu.EAX, 0x5555u);
        EXPECT_EQ(cpu.ECX, 0x0003u);
        EXPECT_EQ(cpu.SP(), 0x0100 - 6);
    }
}

TEST_F(OpsTest, OperandByteOnTheNextPageIsFetchedThere) {
    // The opcode is the last byte of a 1 KB page, its ModRM byte or displacement the first of the
    // next: the byte comes from the fetch outside the armed range, and the instruction completes.
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t ax;
        uint16_t ip;
    };
    const Case cases[] = {
        {{0x01, 0xD8}, 0x1237, 0x0401},  // ADD AX,BX
        {{0x89, 0xD8}, 0x0003, 0x0401},  // MOV AX,BX
        {{0x8B, 0xC3}, 0x0003, 0x0401},  // MOV AX,BX
        {{0xD1, 0xE0}, 0x2468, 0x0401},  // SHL AX,1
        {{0x74, 0x10}, 0x1234, 0x0401},  // JZ (not taken)
        {{0xE2, 0x10}, 0x1234, 0x0411},  // LOOP (taken)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int{c.bytes[0]});
        LoadCode(c.bytes, kCodeSegment, 0x03FF);
        cpu.EAX = 0x1234;
        cpu.EBX = 0x0003;
        cpu.ECX = 0x0003;
        cpu.EFLAGS &= ~Flag::kZF;
        Step();
        EXPECT_EQ(cpu.AX(), c.ax);
        EXPECT_EQ(cpu.IP(), c.ip);
        EXPECT_EQ(cpu.exceptionVector, -1);
    }
}

TEST_F(OpsTest, NearTransfersBeyondTheCodeLimitRaiseGpAndStay) {
    // Each target lies above the limit 0105h: #GP(0) with the transfer's own address on the
    // stack, CX and SP as they were.
    const std::vector<std::vector<uint8_t>> cases = {
        {0xEB, 0x10},        // JMP short
        {0xE9, 0x10, 0x00},  // JMP near
        {0xE2, 0x10},        // LOOP (taken)
        {0x75, 0x10},        // JNZ (taken)
    };
    for (const std::vector<uint8_t>& bytes : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int{bytes[0]});
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0x0100;
        LoadCode(bytes);
        cpu.CS.highBound = 0x0105;
        cpu.ECX = 0x0003;
        cpu.EFLAGS &= ~Flag::kZF;
        Step();
        EXPECT_TRUE(Raised(Vector::kGP));
        EXPECT_EQ(StackWord(0), kCodeOffset);
        EXPECT_EQ(cpu.ECX, 0x0003u);
        EXPECT_EQ(cpu.SP(), 0x0100 - 6);
    }
}

TEST_F(OpsTest, FailedCommitLeavesTheFlags) {
    // ADD [BX],AX into a segment whose limit excludes the operand: #GP, flags unchanged.
    LoadCode({0x01, 0x07});
    cpu.DS.highBound = 0;
    cpu.DS.segmentNumber = 0;
    cpu.EBX = 0x10;
    cpu.EFLAGS |= Flag::kCF;
    const uint32_t flags = cpu.EFLAGS;
    EXPECT_EQ(Step(), 1 + 71);
    EXPECT_TRUE(Raised(Vector::kGP));
    EXPECT_EQ(StackWord(2), static_cast<uint16_t>(flags));
}

TEST_F(OpsTest, UndefinedGroupCaseRaisesUd) {
    // FEh /7 has no entry on any model.
    LoadCode({0xFE, 0xF8});
    Step();
    EXPECT_TRUE(Raised(Vector::kUD));
}

class LaterModelOpsTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        cpu.modelCode = 0x2000;  // a 286-class code: the 186 opcodes execute
    }
};

TEST_F(LaterModelOpsTest, PushAllAndPopAll) {
    LoadCode({0x60, 0x61});
    cpu.EAX = 1;
    cpu.ECX = 2;
    cpu.EDX = 3;
    cpu.EBX = 4;
    cpu.EBP = 6;
    cpu.ESI = 7;
    cpu.EDI = 8;
    Step();
    EXPECT_EQ(cpu.SP(), 0xFFF0);
    const uint16_t expected[8] = {8, 7, 6, 0x0000, 4, 3, 2, 1};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(StackWord(i), expected[i]) << i;
    }
    cpu.EAX = cpu.EBX = cpu.EDI = 0;
    Step();
    EXPECT_EQ(cpu.AX(), 1);
    EXPECT_EQ(cpu.BX(), 4);
    EXPECT_EQ(cpu.DI(), 8);
    EXPECT_EQ(cpu.SP(), 0);
}

TEST_F(LaterModelOpsTest, EveryInstructionCostsAtLeastOneCycle) {
    // The 8088 table holds 0 for 68h: one instruction per Execute(0) all the same.
    LoadCode({0x68, 0x34, 0x12, 0x68, 0x78, 0x56});
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(cpu.SP(), 0xFFFE);
}

TEST_F(LaterModelOpsTest, WithoutACycleTableAnInstructionCostsWhatItAddedOrOneCycle) {
    // The later models load no cycle table; what a handler adds (here the effective-address
    // costs) is still charged.
    CycleTables tables;
    tables.eaCostTable = {2, 3, 5};
    cpu.SetCycleTables(tables);
    LoadCode({0x90, 0x8B, 0x40, 0x04, 0x8B, 0x07});  // NOP; MOV AX, [BX+SI+4]; MOV AX, [BX]
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(Step(), 2 + 5);
    EXPECT_EQ(Step(), 3);
}

TEST_F(LaterModelOpsTest, PushImmediates) {
    LoadCode({0x68, 0x34, 0x12, 0x6A, 0xFE});
    Step();
    Step();
    EXPECT_EQ(StackWord(0), 0xFFFE);
    EXPECT_EQ(StackWord(1), 0x1234);
}

TEST_F(LaterModelOpsTest, BoundRaisesBrOutsideTheBounds) {
    SetVector(Vector::kBR, kHandler, 0x0005);
    PokeWord(cpu.DS.base, 0xFFF0);      // lower bound -16
    PokeWord(cpu.DS.base + 2, 0x0010);  // upper bound 16
    for (const uint16_t index : {0xFFF0, 0x0010, 0x0000}) {
        LoadCode({0x62, 0x07});  // BOUND AX,[BX]
        cpu.EAX = index;
        Step();
        EXPECT_EQ(cpu.EIP, kCodeOffset + 2u) << index;
    }
    LoadCode({0x62, 0x07});
    cpu.EAX = 0x0011;
    Step();
    EXPECT_TRUE(Raised(Vector::kBR));
    LoadCode({0x62, 0xC0});  // a register operand
    Step();
    EXPECT_TRUE(Raised(Vector::kUD));
}

TEST_F(LaterModelOpsTest, MultiplyByAnImmediate) {
    // IMUL AX,CX,100h with CX = 0100h: AX = 0, CF and OF, ZF untouched.
    LoadCode({0x69, 0xC1, 0x00, 0x01, 0x6B, 0xD9, 0xFE});
    cpu.ECX = 0x0100;
    cpu.EFLAGS &= ~Flag::kZF;
    Step();
    EXPECT_EQ(cpu.AX(), 0);
    EXPECT_EQ(cpu.EFLAGS & (Flag::kCF | Flag::kOF | Flag::kZF), Flag::kCF | Flag::kOF);
    // IMUL BX,CX,-2: fits.
    Step();
    EXPECT_EQ(cpu.BX(), 0xFE00);
    EXPECT_EQ(cpu.EFLAGS & (Flag::kCF | Flag::kOF), 0u);
}

TEST_F(LaterModelOpsTest, ArplOutsideProtectedModeRaisesUd) {
    LoadCode({0x63, 0xC8});
    Step();
    EXPECT_TRUE(Raised(Vector::kUD));
}

TEST_F(LaterModelOpsTest, PortStrings) {
    struct Port {
        static bool Read(void*, uint32_t port, uint32_t, void* value, uint8_t) {
            *static_cast<uint8_t*>(value) = static_cast<uint8_t>(port);
            return true;
        }
    };
    ports.SetReadHandler(0x0042, this, &Port::Read);
    // INSB; STD; OUTSB (to the output port E9h after DX changes).
    LoadCode({0x6C, 0x6E});
    cpu.EDX = 0x0042;
    cpu.EDI = 0x0010;
    Step();
    EXPECT_EQ(PeekByte(cpu.ES.base + 0x10), 0x42);
    EXPECT_EQ(cpu.DI(), 0x0011);
    cpu.EDX = kOutputPort;
    cpu.ESI = 0x0000;
    cpu.EFLAGS |= Flag::kDF;
    PokeByte(cpu.DS.base, 'Q');
    Step();
    EXPECT_EQ(guestOutput, "Q");
    EXPECT_EQ(cpu.SI(), 0xFFFF);
}

TEST_F(LaterModelOpsTest, PopAllFaultingOnTheFifthPopKeepsWhatItLoaded) {
    for (uint16_t i = 0; i < 8; ++i) {
        PokeWord(cpu.SS.base + 0x0100 + 2 * i, static_cast<uint16_t>(0x1110 * (i + 1)));
    }
    LoadCode({0x61});
    cpu.ESP = 0x0100;
    cpu.SS.highBound = 0x0107;
    cpu.SS.segmentNumber = 0;
    cpu.EBX = 0xAAAA;
    EXPECT_EQ(Step(), 1 + 71);
    EXPECT_TRUE(Raised(Vector::kSS));
    EXPECT_EQ(StackWord(0), kCodeOffset);  // the frame lies below the restored SP
    EXPECT_EQ(cpu.SP(), 0x0100 - 6);
    EXPECT_EQ(cpu.DI(), 0x1110);
    EXPECT_EQ(cpu.SI(), 0x2220);
    EXPECT_EQ(cpu.BP(), 0x3330);
    EXPECT_EQ(cpu.BX(), 0xAAAA);
}

TEST_F(OpsTest, DisassemblerFetchNeverFaults) {
    LoadCode({0x12}, kCodeSegment, 0xFFFF);
    cpu.dasmHex.Clear();
    EXPECT_TRUE(cpu.DasmFetchImmByte());
    EXPECT_EQ(*cpu.immediatePtr, 0x12);
    EXPECT_STREQ(cpu.dasmHex.CStr(), "12");
    EXPECT_EQ(cpu.exceptionVector, -1);
    // Beyond the code segment's limit: "??", no exception, EIP unchanged.
    cpu.CS.highBound = 0x00FF;
    cpu.EIP = 0x0100;
    EXPECT_FALSE(cpu.DasmFetchImmByte());
    EXPECT_STREQ(cpu.dasmHex.CStr(), "12??");
    EXPECT_EQ(cpu.EIP, 0x0100u);
    EXPECT_EQ(cpu.exceptionVector, -1);
}

// Each immediate fetcher takes its width from CS:EIP and leaves the value, zero- or
// sign-extended, as a doubleword in the immediate buffer; with its last byte past the segment's
// limit it fails with #GP pending and EIP unchanged.
TEST_F(OpsTest, ImmediateFetchersWidenIntoTheBuffer) {
    const struct {
        const char* name;
        bool (X86CpuBase::*fetch)();
        uint32_t size;
        uint32_t value;
    } cases[] = {
        {"byte", &X86CpuBase::FetchImmByte, 1, 0x000000F4},
        {"word", &X86CpuBase::FetchImmWord, 2, 0x0000A3F4},
        {"doubleword", &X86CpuBase::FetchImmDword, 4, 0x81C2A3F4},
        {"byte sign-extended to a word", &X86CpuBase::FetchImmByteSx16, 1, 0x0000FFF4},
        {"byte sign-extended to a doubleword", &X86CpuBase::FetchImmByteSx32, 1, 0xFFFFFFF4},
    };
    const uint32_t limit = cpu.CS.highBound;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadCode({0xF4, 0xA3, 0xC2, 0x81});
        cpu.CS.highBound = limit;
        cpu.immediateBuffer = {0x55, 0x55, 0x55, 0x55};
        ASSERT_TRUE((cpu.*c.fetch)());
        EXPECT_EQ(cpu.EIP, kCodeOffset + c.size);
        EXPECT_EQ(cpu.immediatePtr, cpu.immediateBuffer.data());
        EXPECT_EQ(LoadU32(cpu.immediateBuffer.data()), c.value);
        EXPECT_EQ(cpu.exceptionVector, -1);

        cpu.CS.highBound = kCodeOffset + c.size - 2;
        cpu.InvalidateCodeWindow();
        cpu.EIP = kCodeOffset;
        EXPECT_FALSE((cpu.*c.fetch)());
        EXPECT_EQ(cpu.exceptionVector, Vector::kGP);
        EXPECT_EQ(cpu.EIP, kCodeOffset);
        cpu.ClearPendingExceptions();
    }
}

TEST(GroupInterpreterTest, LendsTheCallersCounter) {
    // The frame reports the entry's cost into the counter the caller passes.
    const x86::OpTables& t = x86::Tables();
    EXPECT_EQ(t.group[0x10], t.group[0x00]);   // 82h is 80h
    EXPECT_NE(t.group[0x18], t.group[0x08]);   // 83h fetches a sign-extended byte
    EXPECT_EQ(t.group[0x26], t.group[0x24]);   // SAL is SHL
    EXPECT_EQ(t.group[0x120], t.group[0x20]);  // byte groups serve both sizes
    EXPECT_NE(t.group[0x128], t.group[0x28]);  // word and doubleword entries differ
    EXPECT_EQ(t.group[0x57], nullptr);         // FEh /7
}

}  // namespace
}  // namespace emu
