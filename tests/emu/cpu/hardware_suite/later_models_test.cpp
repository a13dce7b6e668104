// SPDX-License-Identifier: GPL-2.0-or-later
// The hardware-captured 8086 suite (../shared/ext/singlestep-8086) on the 286, 386 and 486
// models in real mode, with the address mask at FFFFFh. The later silicon runs 8086 code as the
// 8086 does except where Intel documents a change; those changes are the rows below, and each
// either leaves a form out or states what the later processor leaves instead of the 8086's
// result. Any other difference is a fault of the later model.
//
// Left out: the opcodes that mean something else from the 286 on (60h-6Fh, C0h, C1h, C8h, C9h,
// the SETMO forms D0h-D3h /6, FF /7) and the coprocessor escapes; MOV to or from segment
// register numbers 4-7 (and MOV CS); shift and rotate counts of 32 or more (masked to five bits);
// REP before IDIV (the 8086 negates the quotient).
//
// Compared differently: FLAGS bits 12-15 read 0 in real mode; PUSH SP pushes the SP from before
// the push; a divide error pushes the address of the divide itself and leaves the flags (and
// AAM's AX) as they were; IDIV takes a quotient of -128; AAA and AAS adjust AX as a whole (AX
// +/- 106h); DAA and DAS compare the AL they started from with 99h and keep a carry out of the
// low adjust; SHL and SHR by the operand width or more leave CF undefined; a word (or an
// instruction) that wraps at offset FFFFh raises #SS or #GP instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_at.h"
#include "suite_differences.h"
#include "suite_reader.h"
#include "suite_runner.h"
#include "support/shared_material.h"

namespace emu {
namespace {

using suite::MooTest;
using suite::Reg;

constexpr const char* kLaterSuiteFolder = "ext/singlestep-8086";
constexpr uint32_t kLaterRamSize = 0x100000;
// FLAGS bits that exist in real mode on every model (bit 1 always reads 1).
constexpr uint16_t kRealModeFlags = 0x0FD5;
constexpr int kLaterFailuresShown = 8;

// A later processor with one model in its list.
class LaterModelCpu : public X86CpuAt {
public:
    bool QueryModel(int32_t index, ModelInfo* info) override {
        if (index != 0) {
            return false;
        }
        *info = {1000000, "Test model", "Test model"};
        return true;
    }
};

// The processor of one model code on 1 MB of RAM. #UD, #NM, #SS and #GP are taken by hooks
// (recorded, nothing pushed), so that a test that raises them leaves its state for the report.
class LaterRunner {
public:
    explicit LaterRunner(uint32_t modelCode) {
        map_.Allocate(kLaterRamSize, 0, 0);
        machine_.console = &console_;
        machine_.stepCount = &steps_;
        machine_.cpu = &cpu_;
        interrupts_.SetMachine(&machine_);
        for (const int32_t vector : {Vector::kUD, Vector::kNM, Vector::kSS, Vector::kGP}) {
            interrupts_.SetVectorHook2(static_cast<uint32_t>(vector), this, &TakeFault);
        }
        cpu_.AttachSubsystems(&machine_, nullptr, &map_, &ports_, &interrupts_, nullptr, nullptr,
                              nullptr, nullptr);
        cpu_.name.Assign("CPU", -1);
        cpu_.modelCode = modelCode;
        int32_t rate = 0;
        cpu_.Init(&rate);
        map_.SetMachine(&machine_);
    }
    ~LaterRunner() { cpu_.Done(); }
    LaterRunner(const LaterRunner&) = delete;
    LaterRunner& operator=(const LaterRunner&) = delete;

    // t's instruction from t's initial state (a repeated string instruction to its end); the
    // listed bytes are cleared again afterwards.
    suite::Observed Run(const MooTest& t) {
        X86CpuAt& cpu = cpu_;
        cpu.PowerOnRegisters();
        cpu.SetAddressMask(0xFFFFF);
        cpu.ClearPendingExceptions();
        cpu.interruptShadow = 0;
        cpu.interruptCheckRequest = false;
        uint8_t* ram = map_.RamBase();
        for (const auto& [address, value] : t.initialRam) {
            ram[address] = value;
        }
        suite::LoadInitialRegisters(cpu, t);
        cpu.EFLAGS = (t.Initial(Reg::kFlags) & kRealModeFlags) | 2;
        fault_ = -1;
        const suite::Decoded d = suite::Decode(t);
        cpu.Execute(0);
        for (int i = 0; d.rep && fault_ < 0 && i < 100000 &&
                        cpu.CS.selector == t.Initial(Reg::kCs) && cpu.EIP == t.Initial(Reg::kIp);
             ++i) {
            cpu.Execute(0);
        }
        suite::Observed o;
        const uint32_t values[suite::kRegCount] = {
            cpu.EAX,         cpu.EBX,         cpu.ECX,         cpu.EDX,   cpu.CS.selector,
            cpu.SS.selector, cpu.DS.selector, cpu.ES.selector, cpu.ESP,   cpu.EBP,
            cpu.ESI,         cpu.EDI,         cpu.EIP,         cpu.EFLAGS};
        for (int i = 0; i < suite::kRegCount; ++i) {
            o.registers[i] = static_cast<uint16_t>(values[i]);
        }
        o.fault = fault_;
        for (const auto& entry : suite::ExpectedRam(t, false)) {
            o.listed.emplace_back(entry.first, ram[entry.first]);
            ram[entry.first] = 0;
        }
        return o;
    }

    // The bytes of RAM written where no test listed them (cleared).
    int TakeStrayBytes() {
        uint8_t* ram = map_.RamBase();
        int count = 0;
        for (uint32_t i = 0; i < kLaterRamSize; ++i) {
            count += ram[i] != 0 ? 1 : 0;
            ram[i] = 0;
        }
        return count;
    }

private:
    // A fault (EIP still at the instruction): recorded and taken.
    static bool TakeFault(void* context, uint32_t vector, uint32_t, uint32_t, CpuInterface*,
                          uint64_t* cycles) {
        auto* runner = static_cast<LaterRunner*>(context);
        if (runner->cpu_.EIP != runner->cpu_.instructionStart) {
            return false;
        }
        runner->fault_ = static_cast<int32_t>(vector);
        *cycles = 0;
        return true;
    }

    MemoryMap map_;
    PortMap ports_;
    InterruptSystem interrupts_;
    suite::SuiteMachine machine_;
    common::TextConsole console_;
    LaterModelCpu cpu_;
    int32_t steps_ = 0;
    int32_t fault_ = -1;
};

// ---- The documented changes since the 8086 ----

// Files whose opcode means something else from the 286 on, or runs on the coprocessor.
bool NewMeaning(const std::string& file) {
    const std::string op = file.substr(0, 2);
    static const char* const kFiles[] = {"C0",   "C1",   "C8",   "C9",  "D0.6",
                                         "D1.6", "D2.6", "D3.6", "FF.7"};
    return (op >= "60" && op <= "6F") || (op >= "D8" && op <= "DF") ||
           std::find(std::begin(kFiles), std::end(kFiles), file) != std::end(kFiles);
}

uint16_t ParityFlag(uint8_t value) {
    value ^= value >> 4;
    value ^= value >> 2;
    value ^= value >> 1;
    return (value & 1) == 0 ? Flag::kPF : 0;
}

// AX and FLAGS after AAA, AAS, DAA or DAS as Intel documents them from the 286 on.
void DecimalAdjust(uint8_t op, uint16_t ax, uint16_t flags, uint16_t* axOut, uint16_t* flagsOut) {
    const bool add = op == 0x27 || op == 0x37;
    const bool af = (flags & Flag::kAF) != 0;
    const bool cf = (flags & Flag::kCF) != 0;
    uint16_t out = flags & ~(Flag::kCF | Flag::kAF | Flag::kSF | Flag::kZF | Flag::kPF);
    uint8_t al = static_cast<uint8_t>(ax);
    if (op == 0x37 || op == 0x3F) {
        if ((al & 0x0F) > 9 || af) {
            ax = static_cast<uint16_t>(add ? ax + 0x106 : ax - 0x106);
            out |= Flag::kAF | Flag::kCF;
        }
        *axOut = ax & 0xFF0F;
        *flagsOut = out;
        return;
    }
    bool carry = false;
    if ((al & 0x0F) > 9 || af) {
        carry = cf || (add ? al > 0xF9 : al < 6);
        al = static_cast<uint8_t>(add ? al + 6 : al - 6);
        out |= Flag::kAF;
    }
    if (static_cast<uint8_t>(ax) > 0x99 || cf) {
        al = static_cast<uint8_t>(add ? al + 0x60 : al - 0x60);
        carry = true;
    }
    *axOut = static_cast<uint16_t>((ax & 0xFF00) | al);
    *flagsOut = out | (carry ? Flag::kCF : 0) | ((al & 0x80) != 0 ? Flag::kSF : 0) |
                (al == 0 ? Flag::kZF : 0) | ParityFlag(al);
}

// Both ends of a segment listed: the 8086 wrapped a word (or the instruction) at offset FFFFh.
bool WrapsSegment(const MooTest& t) {
    auto listed = [&](uint32_t address) {
        address &= 0xFFFFF;
        auto at = [&](const std::pair<uint32_t, uint8_t>& e) { return e.first == address; };
        return std::any_of(t.initialRam.begin(), t.initialRam.end(), at) ||
               std::any_of(t.finalRam.begin(), t.finalRam.end(), at);
    };
    static constexpr Reg kSegments[] = {Reg::kCs, Reg::kSs, Reg::kDs, Reg::kEs};
    return std::any_of(std::begin(kSegments), std::end(kSegments), [&](Reg r) {
        const uint32_t base = uint32_t{t.Initial(r)} << 4;
        return listed(base + 0xFFFF) && listed(base);
    });
}

// The expected final state of t on a later model, with the flags compared under *flagsMask;
// false for a form that is left out.
bool LaterExpectation(MooTest* t, uint16_t* flagsMask) {
    const suite::Decoded d = suite::Decode(*t);
    const uint8_t op = d.body[0];
    const uint8_t modrm = d.body.size() > 1 ? d.body[1] : 0;
    const uint8_t reg = (modrm >> 3) & 7;
    const uint8_t count = static_cast<uint8_t>(t->Initial(Reg::kCx));
    const bool shiftByCl = op == 0xD2 || op == 0xD3;
    if (((op == 0x8C || op == 0x8E) && reg >= 4) || (op == 0x8E && reg == 1) ||
        (shiftByCl && count >= 32) || ((op == 0xF6 || op == 0xF7) && reg == 7 && d.rep)) {
        return false;
    }
    const uint16_t sp = t->Initial(Reg::kSp);
    const uint32_t stack = uint32_t{t->Initial(Reg::kSs)} << 4;
    const uint16_t flags = (t->Initial(Reg::kFlags) & kRealModeFlags) | 2;
    auto pushed = [&](uint16_t below, uint16_t value) {
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t address = (stack + ((sp - below + i) & 0xFFFF)) & 0xFFFFF;
            for (auto& [where, byte] : t->finalRam) {
                if (where == address) {
                    byte = static_cast<uint8_t>(value >> (8 * i));
                }
            }
        }
    };
    auto& final = t->final;
    // A divide error (INT 0 ends at the same handler).
    if (suite::SiliconDivideError(*t) && op != 0xCD) {
        pushed(2, flags);
        pushed(6, t->Initial(Reg::kIp));
        final[static_cast<int>(Reg::kFlags)] = flags & ~(Flag::kIF | Flag::kTF);
        if (op == 0xD4) {
            final[static_cast<int>(Reg::kAx)] = t->Initial(Reg::kAx);
        }
        *flagsMask = kRealModeFlags;
    }
    if (op == 0x9C || op == 0xCC || op == 0xCD || op == 0xCE) {
        pushed(2, flags);
    }
    if (op == 0x54 || (op == 0xFF && modrm == 0xF4)) {
        pushed(2, sp);
    }
    if (op == 0x27 || op == 0x2F || op == 0x37 || op == 0x3F) {
        DecimalAdjust(op, t->Initial(Reg::kAx), t->Initial(Reg::kFlags),
                      &final[static_cast<int>(Reg::kAx)], &final[static_cast<int>(Reg::kFlags)]);
    }
    if (shiftByCl && (reg == 4 || reg == 5) && count >= (op == 0xD2 ? 8 : 16)) {
        *flagsMask &= ~Flag::kCF;
    }
    return true;
}

// Whether the observed state is the later model's answer to t (expected as LaterExpectation
// left it): the same state, or #SS/#GP where the 8086 wrapped at FFFFh, or a quotient of -128
// where the 8086 raised the divide error.
bool LaterAnswer(const MooTest& t, const suite::Observed& o, uint16_t flagsMask) {
    if (o.fault < 0 && suite::RegisterMismatch(t, o, false, flagsMask) == 0 &&
        suite::RamMismatch(t, o, false).empty()) {
        return true;
    }
    if ((o.fault == Vector::kSS || o.fault == Vector::kGP) && WrapsSegment(t)) {
        return true;
    }
    const suite::Decoded d = suite::Decode(t);
    const bool byte = d.body[0] == 0xF6;
    const bool idiv = (byte || d.body[0] == 0xF7) && ((d.body[1] >> 3) & 7) == 7;
    const uint16_t quotient = byte ? o.Register(Reg::kAx) & 0xFF : o.Register(Reg::kAx);
    return idiv && o.fault < 0 && suite::SiliconDivideError(t) &&
           quotient == (byte ? 0x80 : 0x8000);
}

// ---- The cases ----

struct LaterModel {
    uint32_t code;
    const char* name;
};

void PrintTo(const LaterModel& m, std::ostream* out) {
    *out << m.name;
}

class LaterModels : public ::testing::TestWithParam<LaterModel> {};

TEST_P(LaterModels, RealModeAgainstThe8086Suite) {
    const std::string dir = (test_support::SharedDir() / kLaterSuiteFolder).string();
    for (const std::string& relative : {std::string(kLaterSuiteFolder) + "/metadata.json",
                                        std::string(kLaterSuiteFolder) + "/v1_binary/00.MOO.gz"}) {
        if (test_support::SharedPath(relative).empty()) {
            const std::string missing = test_support::MissingSharedMessage(relative);
            if (test_support::RunningUnderCi()) {
                FAIL() << missing;
            }
            GTEST_SKIP() << missing;
        }
    }
    std::string error;
    const auto metadata = suite::Metadata::Load(dir + "/metadata.json", &error);
    ASSERT_NE(metadata, nullptr) << error;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/v1_binary")) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 7 && name.ends_with(".MOO.gz")) {
            files.push_back(name.substr(0, name.size() - 7));
        }
    }
    std::sort(files.begin(), files.end());
    LaterRunner runner(GetParam().code);
    int compared = 0;
    int failed = 0;
    for (const std::string& file : files) {
        if (NewMeaning(file)) {
            continue;
        }
        std::vector<MooTest> tests;
        ASSERT_TRUE(suite::ReadMooFile(dir + "/v1_binary/" + file + ".MOO.gz", &tests, &error))
            << error;
        for (MooTest t : tests) {
            uint16_t flagsMask = metadata->FlagsMask(file) & kRealModeFlags;
            if (!LaterExpectation(&t, &flagsMask)) {
                continue;
            }
            ++compared;
            const suite::Observed o = runner.Run(t);
            if (!LaterAnswer(t, o, flagsMask) && ++failed <= kLaterFailuresShown) {
                ADD_FAILURE() << GetParam().name << " " << file << " \"" << t.name << "\" bytes "
                              << suite::HexBytes(t.bytes) << " from" << suite::InitialRegisters(t)
                              << ":" << suite::DescribeMismatch(t, o, flagsMask) << " fault "
                              << o.fault;
            }
        }
        EXPECT_EQ(runner.TakeStrayBytes(), 0)
            << GetParam().name << " " << file << ": bytes written that no test lists";
    }
    std::cout << "[later] " << GetParam().name << ": " << compared - failed << " of " << compared
              << " as documented\n";
    EXPECT_EQ(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(HardwareSuite, LaterModels,
                         ::testing::Values(LaterModel{0x2000, "I80286"},
                                           LaterModel{0x3000, "I80386"},
                                           LaterModel{0x4000, "I80486"}),
                         [](const ::testing::TestParamInfo<LaterModel>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace emu
