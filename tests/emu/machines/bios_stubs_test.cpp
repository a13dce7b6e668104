// SPDX-License-Identifier: GPL-2.0-or-later
// The BIOS's host calls: stub bytes, hook declarations, planting into a running machine and at
// the first INT 19h, and the F1 nn dispatcher.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bios_test_support.h"
#include "emu/core/fake_cpu.h"
#include "emu/core/param_set.h"

namespace emu::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Guest memory of its own for the emitters.
class SmallMemory : public MemoryMap {
public:
    explicit SmallMemory(uint32_t size) { Allocate(size, 0, 0); }
};

TEST(BiosStubs, EmittedBytes) {
    struct Case {
        const char* name;
        BiosX86::StubEmitter emit;
        uint8_t vector;
        Bytes bytes;
    };
    const Case cases[] = {
        {"retf2", &BiosX86::EmitEmuIntRetf2Stub, 0x1A, {0xF1, 0x1A, 0xFB, 0xCA, 0x02, 0x00}},
        {"iret", &BiosX86::EmitEmuIntIretStub, 0x11, {0xF1, 0x11, 0xCF}},
        {"carry iret", &BiosX86::EmitEmuIntCarryIretStub, 0x1A, {0xF1, 0x1A, 0x55, 0x8B, 0xEC,
                                                                  0x72, 0x06, 0x80, 0x66, 0x06,
                                                                  0xFE, 0xEB, 0x04, 0x80, 0x4E,
                                                                  0x06, 0x01, 0x5D, 0xCF}},
        {"bare iret", &BiosX86::EmitIretStub, 0x05, {0xCF}},
        {"bare retf2", &BiosX86::EmitRetf2Stub, 0x17, {0xFB, 0xCA, 0x02, 0x00}},
        {"eoi", &BiosX86::EmitEoiStub, 0x0C, {0x50, 0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF}},
        {"timer", &BiosX86::EmitTimerStub, 0x08, {0xF1, 0x08, 0x50, 0x51, 0x52, 0x53, 0x55,
                                                  0x56, 0x57, 0x06, 0x1E, 0xCD, 0x1C, 0xB0,
                                                  0x20, 0xE6, 0x20, 0x1F, 0x07, 0x5F, 0x5E,
                                                  0x5D, 0x5B, 0x5A, 0x59, 0x58, 0xCF}},
        {"keyboard", &BiosX86::EmitKeyboardStub, 0x09, {0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x57,
                                                        0x1E, 0x06, 0xF9, 0xB4, 0x4F, 0xE4, 0x60,
                                                        0x73, 0x02, 0xF1, 0x09, 0xB0, 0x20, 0xE6,
                                                        0x20, 0x07, 0x1F, 0x5F, 0x5E, 0x5D, 0x5B,
                                                        0x5A, 0x59, 0x58, 0xCF,
                                                        // the pause
                                                        0xB0, 0x20, 0xE6, 0x20, 0xFB, 0xB8,
                                                        0x40, 0x00, 0x8E, 0xD8, 0xF6, 0x06,
                                                        0x18, 0x00, 0x08, 0x75, 0xF9, 0xEB,
                                                        0xE3}},
        // The disk stub always calls the INT 13h service.
        {"disk", &BiosX86::EmitDiskStub, 0x40, {0xF1, 0x13, 0xFB, 0xCA, 0x02, 0x00}},
        {"key wait", &BiosX86::EmitKeyWaitStub, 0x16, {0xF6, 0xC4, 0xEF, 0x75, 0x16, 0xFB,
                                                       0x50, 0x1E, 0xB8, 0x40, 0x00, 0x8E,
                                                       0xD8, 0xA1, 0x1A, 0x00, 0x3B, 0x06,
                                                       0x1C, 0x00, 0x74, 0xF7, 0x1F, 0x58,
                                                       0xF1, 0x16, 0xCF,
                                                       // the key checks, through RETF 2
                                                       0x50, 0x80, 0xE4, 0xEF, 0x80, 0xFC,
                                                       0x01, 0x58, 0x75, 0xF3, 0xF1, 0x16,
                                                       0xFB, 0xCA, 0x02, 0x00}},
        {"rtc",
         &BiosX86::EmitRtcStub,
         0x70,
         {0x50, 0xB0, 0x0C, 0xE6, 0x70, 0xE4, 0x71, 0xB0, 0x20, 0xE6, 0xA0, 0xE6, 0x20, 0x58,
          0xCF}},
        {"none", &BiosX86::EmitNoStub, 0x21, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallMemory memory(0x1000);
        uint32_t address = 0x100;
        c.emit(c.vector, &address, &memory);
        EXPECT_EQ(address, 0x100 + c.bytes.size());
        EXPECT_EQ(Bytes(memory.RamBase() + 0x100, memory.RamBase() + 0x100 + c.bytes.size()),
                  c.bytes);
        EXPECT_EQ(memory.RamBase()[0x100 + c.bytes.size()], 0x00);

        // A stub that would end past the memory is not written.
        uint32_t last = 0x1000 - static_cast<uint32_t>(c.bytes.size()) + 1;
        c.emit(c.vector, &last, &memory);
        if (!c.bytes.empty()) {
            EXPECT_EQ(last, 0x1000 - c.bytes.size() + 1);
            EXPECT_EQ(memory.RamBase()[last], 0x00);
        }
    }
}

TEST(BiosStubs, EmsStubPointsItsVectorAndLeavesTheDeviceName) {
    SmallMemory memory(0x100000);
    memory.RamBase()[0xFEC96] = 0x77;
    uint32_t address = 0xFEC90;
    BiosX86::EmitEmsStub(0x67, &address, &memory);
    EXPECT_EQ(address, 0xFECA3u);
    const uint8_t* ram = memory.RamBase();
    EXPECT_EQ(Bytes(ram + 0x19C, ram + 0x1A0), (Bytes{0x00, 0x00, 0xC9, 0xFE}));
    EXPECT_EQ(Bytes(ram + 0xFEC90, ram + 0xFEC96), (Bytes{0xF1, 0x67, 0xFB, 0xCA, 0x02, 0x00}));
    EXPECT_EQ(ram[0xFEC96], 0x77);  // bytes 6-9 stay
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram + 0xFEC9A), 8), "EMMXXXX0");
    EXPECT_EQ(ram[0xFECA2], 0x00);

    uint32_t tooHigh = 0x100000 - 0x13;
    BiosX86::EmitEmsStub(0x67, &tooHigh, &memory);
    EXPECT_EQ(tooHigh, 0x100000u - 0x13);
    EXPECT_EQ(ram[0x100000 - 0x13], 0x00);
}

TEST(BiosHooks, OwnModelDeclaresEveryOwnVectorButTheAtOnes) {
    BiosBoard board;
    board.DeclareOwnModelHooks();
    const uint32_t declared[] = {0x05, 0x08, 0x09, 0x0B, 0x0C, 0x0E, 0x10, 0x11, 0x12, 0x13,
                                 0x14, 0x16, 0x17, 0x19, 0x1A, 0x21, 0x2F, 0x40, 0x67};
    for (uint32_t v : declared) {
        common::NarrowString hookName;
        hookName.AppendFormat("EmuInt%lX", static_cast<unsigned long>(v));
        const Param* param = board.bios->params->Lookup(hookName.CStr());
        ASSERT_NE(param, nullptr) << hookName.CStr();
        EXPECT_EQ(param->type, Param::kVectorHook);
        EXPECT_EQ(param->requestedValue, v);
        EXPECT_TRUE(board.bios->emulated[v]);
    }
    EXPECT_EQ(board.bios->params->Lookup("EmuInt5")->requestedValue, 5u);
    EXPECT_EQ(board.bios->params->Lookup("EmuInt15"), nullptr);
    EXPECT_EQ(board.bios->params->Lookup("EmuInt70"), nullptr);
    EXPECT_FALSE(board.bios->emulated[0x15]);
    EXPECT_FALSE(board.bios->emulated[0x70]);
    EXPECT_FALSE(board.bios->RegisterEmuInt(0x20, false));  // not own
    EXPECT_FALSE(board.bios->RegisterEmuInt(0x100, false));

    ASSERT_TRUE(board.PowerOn());
    // The AT vectors point at the lone IRET; declaring while running is refused.
    EXPECT_EQ(board.VectorEntry(0x15), 0xF000FF53u);
    EXPECT_EQ(board.VectorEntry(0x70), 0xF000FF53u);
    EXPECT_FALSE(board.bios->RegisterEmuInts());
}

TEST(BiosHooks, LaterProcessorAlsoDeclaresTheAtVectors) {
    BiosBoard board;
    board.cpu->modelCode = 0x2000;
    EXPECT_TRUE(board.bios->RegisterEmuInts());
    EXPECT_NE(board.bios->params->Lookup("EmuInt15"), nullptr);
    EXPECT_NE(board.bios->params->Lookup("EmuInt70"), nullptr);
}

TEST(BiosHooks, RegisteringWhileRunningPlantsTheStub) {
    BiosBoard board;
    ASSERT_TRUE(board.PowerOn());
    board.bios->replantPending = false;
    // A loaded ROM image lies under the stub.
    board.Put(0xFEC59, Bytes(8, 0x90));
    EXPECT_TRUE(board.bios->RegisterEmuInt(0x13, true));
    EXPECT_EQ(board.Bytes(0xFEC59, 8), (Bytes{0xF1, 0x13, 0xFB, 0xCA, 0x02, 0x00, 0x90, 0x90}));
    EXPECT_TRUE(board.bios->emulated[0x13]);
    EXPECT_TRUE(board.bios->replantPending);
    // No hook is declared on this path.
    EXPECT_EQ(board.bios->params->Lookup("EmuInt13"), nullptr);

    board.bios->replantPending = false;
    EXPECT_FALSE(board.bios->RegisterEmuInt(0x21, true));  // no stub
    EXPECT_TRUE(board.bios->replantPending);
    board.bios->replantPending = false;
    EXPECT_FALSE(board.bios->RegisterEmuInt(0x19, false));
    EXPECT_FALSE(board.bios->replantPending);
    EXPECT_FALSE(board.bios->emulated[0x19]);
}

// Calls the F1 nn hook as the processor does.
bool HostCall(BiosBoard& board, uint32_t vector, uint64_t* cycles) {
    return board.interrupts->CallVectorHook(vector, 0, 0, cycles);
}

TEST(BiosDispatch, MinorServicesAnswerInHostCode) {
    BiosBoard board;
    ASSERT_TRUE(board.BootOwnModel());
    X86CpuBase& cpu = *board.cpu;
    uint64_t cycles = 0;

    // INT 11h: the equipment word, upper half of EAX cleared.
    cpu.EAX = 0xDEADBEEF;
    EXPECT_TRUE(HostCall(board, 0x11, &cycles));
    EXPECT_EQ(cpu.EAX, 0x00000463u);
    EXPECT_EQ(cycles, 100u);

    // INT 12h: the memory size, upper half kept.
    cpu.EAX = 0xDEADBEEF;
    EXPECT_TRUE(HostCall(board, 0x12, &cycles));
    EXPECT_EQ(cpu.EAX, 0xDEAD0280u);

    // INT 14h: AH = FFh, nothing else.
    cpu.EAX = 0x12345678;
    cpu.EDX = 0x1111;
    const uint32_t flags = cpu.EFLAGS;
    EXPECT_TRUE(HostCall(board, 0x14, &cycles));
    EXPECT_EQ(cpu.EAX, 0x1234FF78u);
    EXPECT_EQ(cpu.EDX, 0x1111u);
    EXPECT_EQ(cpu.EFLAGS, flags);

    for (uint32_t v : {0x05u, 0x0Bu, 0x0Cu, 0x0Eu, 0x17u}) {
        EXPECT_TRUE(HostCall(board, v, &cycles)) << v;
    }
}

TEST(BiosDispatch, RefusedCallsChangeNothingAndCostNothing) {
    BiosBoard board;
    ASSERT_TRUE(board.BootOwnModel());
    X86CpuBase& cpu = *board.cpu;
    uint64_t cycles = 0;

    // Switched off: the hook is there but the call is refused.
    board.bios->SetVectorEmulated(0x11, false);
    cpu.EAX = 0xDEADBEEF;
    EXPECT_FALSE(HostCall(board, 0x11, &cycles));
    EXPECT_EQ(cpu.EAX, 0xDEADBEEFu);
    EXPECT_EQ(cycles, 0u);

    // INT 70h is the stub's own business on the 8086 class.
    board.bios->SetVectorEmulated(0x70, true);
    EXPECT_FALSE(
        BiosX86::OnEmuInt(static_cast<Device*>(board.bios), 0x70, 0, 0, board.cpu, &cycles));
    board.cpu->modelCode = 0x2000;
    cycles = 100;
    EXPECT_TRUE(
        BiosX86::OnEmuInt(static_cast<Device*>(board.bios), 0x70, 0, 0, board.cpu, &cycles));
    EXPECT_EQ(cycles, 100u);

    // A processor of another architecture, and no processor at all.
    FakeCpuBase other;  // architecture 0
    EXPECT_FALSE(BiosX86::OnEmuInt(static_cast<Device*>(board.bios), 0x12, 0, 0, &other, &cycles));
    EXPECT_FALSE(BiosX86::OnEmuInt(static_cast<Device*>(board.bios), 0x12, 0, 0, nullptr, &cycles));
    EXPECT_FALSE(
        BiosX86::OnEmuInt(static_cast<Device*>(board.bios), 0x100, 0, 0, board.cpu, &cycles));
    // Breaks are suspended only while a service runs.
    EXPECT_EQ(board.breakSuspendCount, 0);
}

// A BIOS whose disk service records the vectors it is called for.
class RecordingBios : public BiosX86 {
public:
    RecordingBios() {
        const auto record = static_cast<ServiceHandler>(&RecordingBios::RecordDiskCall);
        serviceHandler[0x13] = record;
        serviceHandler[0x40] = record;
    }
    bool RecordDiskCall(uint32_t vector, X86CpuBase* processor) {
        calls.push_back(vector);
        return processor != nullptr;
    }
    std::vector<uint32_t> calls;
};

TEST(BiosDispatch, BothDiskVectorsReachTheDiskServiceWithTheirOwnNumber) {
    RecordingBios bios;
    X86Cpu8086 cpu;
    uint64_t cycles = 100;
    bios.SetVectorEmulated(0x13, true);
    EXPECT_FALSE(BiosX86::OnEmuInt(static_cast<Device*>(&bios), 0x40, 0, 0, &cpu, &cycles));
    EXPECT_EQ(cycles, 0u);
    bios.SetVectorEmulated(0x40, true);
    cycles = 100;
    EXPECT_TRUE(BiosX86::OnEmuInt(static_cast<Device*>(&bios), 0x40, 0, 0, &cpu, &cycles));
    EXPECT_TRUE(BiosX86::OnEmuInt(static_cast<Device*>(&bios), 0x13, 0, 0, &cpu, &cycles));
    EXPECT_EQ(bios.calls, (std::vector<uint32_t>{0x40, 0x13}));
    EXPECT_EQ(cycles, 100u);
}

// A describer that answers as the test tells it and records what it was handed.
struct DescriberLog {
    static bool Describe(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory, bool* trace,
                         bool* brk, bool* known, uint32_t vector) {
        DescriberLog& log = *current;
        log.calls.push_back({bios, cpu, memory, trace, brk, vector});
        *known = log.known;
        return log.answer;
    }
    struct Call {
        BiosX86* bios;
        X86CpuBase* cpu;
        MemoryInterface* memory;
        bool* trace;
        bool* brk;
        uint32_t vector;
    };
    static inline DescriberLog* current = nullptr;
    bool known = true;
    bool answer = false;
    std::vector<Call> calls;
};

TEST(BiosInterruptTrace, DescriberDecidesDeliveryAndUnknownFunctionsGetTheGenericLine) {
    BiosBoard board;
    ASSERT_TRUE(board.PowerOn());
    DescriberLog log;
    DescriberLog::current = &log;
    board.bios->describer[0x13] = &DescriberLog::Describe;
    board.bios->describer[0x40] = &DescriberLog::Describe;
    uint64_t cycles = 7;

    // Known and not breaking: delivered normally.
    EXPECT_FALSE(board.interrupts->CallVectorHook2(0x40, 0, 0, &cycles));
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].bios, board.bios);
    EXPECT_EQ(log.calls[0].cpu, board.cpu);
    EXPECT_EQ(log.calls[0].memory, board.memory);
    EXPECT_EQ(log.calls[0].trace, board.bios->traceFunctions13);  // 40h uses 13h's switches
    EXPECT_EQ(log.calls[0].brk, board.bios->breakFunctions13);
    EXPECT_EQ(log.calls[0].vector, 0x40u);

    // The describer keeps the interrupt from the guest handler.
    log.answer = true;
    cycles = 7;
    EXPECT_TRUE(board.interrupts->CallVectorHook2(0x13, 0, 0, &cycles));
    EXPECT_EQ(cycles, 0u);

    // An unknown function: the generic line, only with its own switches on.
    log.answer = false;
    log.known = false;
    board.cpu->EAX = 0x3D00;
    EXPECT_FALSE(board.interrupts->CallVectorHook2(0x13, 0, 0, &cycles));
    EXPECT_TRUE(board.TakeLines().empty());
    board.bios->traceInt[0x13] = true;
    EXPECT_FALSE(board.interrupts->CallVectorHook2(0x13, 0, 0, &cycles));
    EXPECT_EQ(board.TakeLines(), (std::vector<std::string>{"[BIOS] INT 13h AH=3Dh (unknown)"}));

    // Vectors without a describer are never traced.
    board.bios->traceInt[0x1C] = true;
    EXPECT_FALSE(board.interrupts->CallVectorHook2(0x1C, 0, 0, &cycles));
    EXPECT_TRUE(board.TakeLines().empty());
    DescriberLog::current = nullptr;
}

TEST(BiosReplant, FirstInt19PlantsWhereTheVectorsPointOnce) {
    BiosBoard board;
    board.DeclareOwnModelHooks();
    ASSERT_TRUE(board.PowerOn());
    // A real ROM's power-on code moved INT 13h and cleared INT 40h.
    board.SetVector(0x13, 0xF000, 0x1234);
    board.SetVector(0x40, 0x0000, 0x0000);
    uint64_t cycles = 0;
    EXPECT_FALSE(board.interrupts->CallVectorHook2(0x19, 0, 0, &cycles));
    EXPECT_FALSE(board.bios->replantPending);
    EXPECT_EQ(board.Bytes(0xF1234, 6), (Bytes{0xF1, 0x13, 0xFB, 0xCA, 0x02, 0x00}));
    EXPECT_EQ(board.Bytes(0xFFEA5, 4), (Bytes{0xF1, 0x08, 0x50, 0x51}));
    EXPECT_EQ(board.Bytes(0xFE6F2, 3), (Bytes{0xF1, 0x19, 0xCF}));
    EXPECT_EQ(board.Bytes(0xFEF57, 7), (Bytes{0x50, 0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF}));
    // Nothing at 0000:0000 for INT 40h, and none for INT 67h, which follows INT 40h.
    EXPECT_EQ(board.Bytes(0x00000, 4), (Bytes{0x53, 0xFF, 0x00, 0xF0}));
    EXPECT_EQ(board.Bytes(0xFEC90, 2), (Bytes{0x00, 0x00}));
    EXPECT_EQ(board.Bytes(0xFEC6D, 2), (Bytes{0x00, 0x00}));
    // 15h and 70h are not emulated on this processor: nothing planted.
    EXPECT_EQ(board.Bytes(0xFF859, 2), (Bytes{0x00, 0x00}));
    EXPECT_EQ(board.Bytes(0xFFE90, 2), (Bytes{0x00, 0x00}));

    // A second INT 19h plants nothing.
    board.Put(0xFFEA5, {0x90, 0x90});
    EXPECT_FALSE(board.interrupts->CallVectorHook2(0x19, 0, 0, &cycles));
    EXPECT_EQ(board.Bytes(0xFFEA5, 2), (Bytes{0x90, 0x90}));
}

// The planting keeps the own ROM summing to 0, on either processor class, whose stubs differ. A
// loaded ROM image keeps its own bytes: only the stubs are written into it, also when the same
// board ran the own model's self test before it was started again with the image.
TEST(BiosReplant, TheOwnRomStillSumsToZeroAndAnImageKeepsItsLastByte) {
    struct Case {
        const char* name;
        bool ownRom;
        uint32_t modelCode;
        bool ownModelBefore;
    };
    const Case cases[] = {
        {"own ROM, 8086", true, 0, false},
        {"own ROM, later processor", true, 0x2000, false},
        {"ROM image", false, 0, false},
        {"ROM image after a start of the own model", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BiosBoard board;
        board.cpu->modelCode = c.modelCode;
        if (c.ownRom) {
            ASSERT_TRUE(board.BootOwnModel());
        } else {
            if (c.ownModelBefore) {
                ASSERT_TRUE(board.BootOwnModel());
                int32_t rate = 22050;
                ASSERT_TRUE(board.bios->Init(&rate));
            } else {
                ASSERT_TRUE(board.bios->RegisterEmuInt(0x13, false));
                ASSERT_TRUE(board.bios->RegisterEmuInt(0x40, false));
                ASSERT_TRUE(board.PowerOn());
            }
            for (uint32_t address = 0xF0000; address <= 0xFFFFF; ++address) {
                board.Ram()[address] = static_cast<uint8_t>(address * 7 + 3);
            }
        }
        const uint8_t last = board.Byte(0xFFFFF);
        uint64_t cycles = 0;
        board.interrupts->CallVectorHook2(0x19, 0, 0, &cycles);
        EXPECT_EQ(board.Bytes(0xFEC59, 2), (Bytes{0xF1, 0x13}));
        uint8_t sum = 0;
        for (uint32_t address = 0xF0000; address <= 0xFFFFF; ++address) {
            sum = static_cast<uint8_t>(sum + board.Byte(address));
        }
        if (c.ownRom) {
            EXPECT_EQ(sum, 0);
        } else {
            EXPECT_EQ(board.Byte(0xFFFFF), last);
        }
    }
}

TEST(BiosReplant, EmsStubFollowsTheSecondDiskEntry) {
    BiosBoard board;
    board.DeclareOwnModelHooks();
    ASSERT_TRUE(board.PowerOn());
    // Both ways give F000:EC90 on the own tables.
    uint64_t cycles = 0;
    board.interrupts->CallVectorHook2(0x19, 0, 0, &cycles);
    EXPECT_EQ(board.Bytes(0xFEC90, 2), (Bytes{0xF1, 0x67}));
    EXPECT_EQ(board.VectorEntry(0x67), 0xFEC90000u);

    // A ROM with its INT 40h elsewhere takes the EMS stub along: ((E123h + 10h) AND ~Fh) + 20h.
    board.bios->replantPending = true;
    board.SetVector(0x40, 0xE000, 0x0123);
    board.interrupts->CallVectorHook2(0x19, 0, 0, &cycles);
    EXPECT_EQ(board.Bytes(0xE0123, 6), (Bytes{0xF1, 0x40, 0xFB, 0xCA, 0x02, 0x00}));
    EXPECT_EQ(board.Bytes(0xE0150, 2), (Bytes{0xF1, 0x67}));
    EXPECT_EQ(board.VectorEntry(0x67), 0xE0150000u);
}

}  // namespace
}  // namespace emu::test
