// SPDX-License-Identifier: GPL-2.0-or-later
// The processor against the hardware-captured single-step suite (../shared/ext/singlestep-8086:
// one instruction per test, captured from a real 80C86A). Each test loads its registers and the
// few RAM bytes it lists into an X86Cpu8086 on 1 MB of flat RAM (every IN answers FFh), runs
// one instruction, and compares the registers, the flags under the opcode's mask of undefined
// flags (metadata.json) and the listed RAM bytes; bus cycles and the queue are ignored. Only the
// bytes a test touches are set and cleared again.
//
// One test case per opcode file and model. The forms where this design deliberately differs
// from the silicon are listed once, in kDifferences below; a mismatch elsewhere is a fault.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/cpu/x86_ops.h"
#include "suite_reader.h"
#include "support/shared_material.h"

namespace emu {
namespace {

using suite::MooTest;
using suite::Reg;

constexpr const char* kSuiteFolder = "ext/singlestep-8086";
const std::string kSuiteDir = (test_support::SharedDir() / kSuiteFolder).string();

// ---- The deliberate differences ----

// The instruction bytes without the prefixes, and whether a REP prefix was among them.
struct Decoded {
    std::vector<uint8_t> body;
    bool rep = false;
    int segment = -1;  // 0 ES, 1 CS, 2 SS, 3 DS
};

Decoded Decode(const MooTest& t) {
    Decoded d;
    size_t i = 0;
    for (; i < t.bytes.size(); ++i) {
        const uint8_t b = t.bytes[i];
        if (b == 0xF2 || b == 0xF3) {
            d.rep = true;
        } else if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E) {
            d.segment = (b >> 3) & 3;
        } else if (b != 0xF0) {
            break;
        }
    }
    d.body.assign(t.bytes.begin() + static_cast<std::ptrdiff_t>(i), t.bytes.end());
    return d;
}

uint8_t ModRmReg(const MooTest& t) {
    const Decoded d = Decode(t);
    return d.body.size() > 1 ? (d.body[1] >> 3) & 7 : 0;
}

// The value of the r/m operand (byte or word) in the initial state; false when a memory byte
// is not among the listed ones.
bool RmOperand(const MooTest& t, bool word, int32_t* out) {
    const Decoded d = Decode(t);
    if (d.body.size() < 2) {
        return false;
    }
    const uint8_t modrm = d.body[1];
    const uint32_t mod = modrm >> 6;
    const uint32_t rm = modrm & 7;
    auto reg = [&](Reg r) { return t.Initial(r); };
    if (mod == 3) {
        static const Reg words[8] = {Reg::kAx, Reg::kCx, Reg::kDx, Reg::kBx,
                                     Reg::kSp, Reg::kBp, Reg::kSi, Reg::kDi};
        if (word) {
            *out = static_cast<int16_t>(reg(words[rm]));
        } else {
            const uint16_t v = reg(words[rm & 3]);
            *out = static_cast<int8_t>(rm < 4 ? v & 0xFF : v >> 8);
        }
        return true;
    }
    uint32_t ea = 0;
    bool stack = false;
    switch (rm) {
        case 0:
            ea = reg(Reg::kBx) + reg(Reg::kSi);
            break;
        case 1:
            ea = reg(Reg::kBx) + reg(Reg::kDi);
            break;
        case 2:
            ea = reg(Reg::kBp) + reg(Reg::kSi);
            stack = true;
            break;
        case 3:
            ea = reg(Reg::kBp) + reg(Reg::kDi);
            stack = true;
            break;
        case 4:
            ea = reg(Reg::kSi);
            break;
        case 5:
            ea = reg(Reg::kDi);
            break;
        case 6:
            ea = mod == 0 ? 0 : reg(Reg::kBp);
            stack = mod != 0;
            break;
        default:
            ea = reg(Reg::kBx);
            break;
    }
    if (mod == 0 && rm == 6) {
        ea = d.body.size() > 3 ? d.body[2] | (d.body[3] << 8) : 0;
    } else if (mod == 1 && d.body.size() > 2) {
        ea += static_cast<uint32_t>(static_cast<int8_t>(d.body[2]));
    } else if (mod == 2 && d.body.size() > 3) {
        ea += d.body[2] | (d.body[3] << 8);
    }
    static const Reg segments[4] = {Reg::kEs, Reg::kCs, Reg::kSs, Reg::kDs};
    const Reg segment = d.segment >= 0 ? segments[d.segment] : stack ? Reg::kSs : Reg::kDs;
    const uint32_t base = uint32_t{reg(segment)} << 4;
    int32_t value = 0;
    for (uint32_t i = 0; i < (word ? 2u : 1u); ++i) {
        uint8_t byte = 0;
        if (!t.InitialByte((base + ((ea + i) & 0xFFFF)) & 0xFFFFF, &byte)) {
            return false;
        }
        value |= byte << (8 * i);
    }
    *out = word ? static_cast<int16_t>(value) : static_cast<int8_t>(value);
    return true;
}

// The silicon entered the divide-error handler (vector 0 at 0000:0400 in every test).
bool SiliconDivideError(const MooTest& t) {
    return t.Final(Reg::kCs) == 0 && t.Final(Reg::kIp) == 0x0400;
}

// IDIV whose true quotient is the most negative value: the silicon refuses it, this design
// accepts it.
bool IdivMostNegative(const MooTest& t, bool word) {
    int32_t divisor = 0;
    if (!RmOperand(t, word, &divisor) || divisor == 0) {
        return false;
    }
    const int64_t dividend =
        word ? static_cast<int32_t>((uint32_t{t.Initial(Reg::kDx)} << 16) | t.Initial(Reg::kAx))
             : static_cast<int16_t>(t.Initial(Reg::kAx));
    const int64_t quotient = dividend / divisor;
    return quotient == (word ? -32768 : -128);
}

uint8_t InitialCl(const MooTest& t) {
    return static_cast<uint8_t>(t.Initial(Reg::kCx));
}

struct Difference {
    // Opcode file ("D2.0") or a range of one-byte files ("60".."6F" as first..last).
    const char* first;
    const char* last;
    // The tests the row covers; null: every test of the file.
    bool (*applies)(const MooTest&);
    const char* reason;
};

const Difference kDifferences[] = {
    {"60", "6F", nullptr, "#UD: the 186 opcodes are refused on the 8086 class, not aliased to Jcc"},
    {"C0", "C1", nullptr, "#UD: shifts by an immediate are refused on the 8086 class"},
    {"C8", "C9", nullptr, "#UD: ENTER and LEAVE are refused on the 8086 class, not aliased"},
    {"8E", "8E", [](const MooTest& t) { return ModRmReg(t) == 1 || ModRmReg(t) >= 4; },
     "#UD for MOV CS and the segment numbers 4-7 (the silicon aliases them)"},
    {"8C", "8C", [](const MooTest& t) { return ModRmReg(t) >= 4; },
     "segment numbers 4-7: FS and GS, then #UD (the silicon aliases them to ES-DS)"},
    {"FF.7", "FF.7", nullptr, "#UD for FFh /7 (the silicon runs it as PUSH)"},
    {"54", "54", nullptr, "PUSH SP pushes the value before the push (the silicon pushes SP - 2)"},
    {"FF.6", "FF.6",
     [](const MooTest& t) {
         const Decoded d = Decode(t);
         return d.body.size() > 1 && d.body[1] >= 0xC0 && (d.body[1] & 7) == 4;
     },
     "PUSH SP through FFh /6 pushes the value before the push (the silicon pushes SP - 2)"},
    {"D2.0", "D2.7", [](const MooTest& t) { return InitialCl(t) >= 32; },
     "shift and rotate counts are masked to 5 bits"},
    {"D3.0", "D3.7", [](const MooTest& t) { return InitialCl(t) >= 32; },
     "shift and rotate counts are masked to 5 bits"},
    {"D2.0", "D2.1", [](const MooTest& t) { return (InitialCl(t) & 7) == 0; },
     "ROL/ROR by a multiple of the width change nothing, CF included"},
    {"D3.0", "D3.1", [](const MooTest& t) { return (InitialCl(t) & 15) == 0; },
     "ROL/ROR by a multiple of the width change nothing, CF included"},
    {"D0.6", "D0.6", nullptr, "D0h-D3h /6 run as SHL (the silicon's SETMO)"},
    {"D1.6", "D1.6", nullptr, "D0h-D3h /6 run as SHL (the silicon's SETMO)"},
    {"D2.6", "D2.6", nullptr, "D0h-D3h /6 run as SHL (the silicon's SETMOC)"},
    {"D3.6", "D3.6", nullptr, "D0h-D3h /6 run as SHL (the silicon's SETMOC)"},
    {"37", "37",
     [](const MooTest& t) {
         const uint16_t ax = t.Initial(Reg::kAx);
         return ((ax & 0x0F) > 9 || (t.Initial(Reg::kFlags) & 0x10) != 0) && (ax & 0xFF) >= 0xFA;
     },
     "AAA adds 106h to AX as a whole (the carry out of AL reaches AH)"},
    {"3F", "3F",
     [](const MooTest& t) {
         const uint16_t ax = t.Initial(Reg::kAx);
         return ((ax & 0x0F) > 9 || (t.Initial(Reg::kFlags) & 0x10) != 0) && (ax & 0xFF) < 6;
     },
     "AAS subtracts 106h from AX as a whole (the borrow of AL reaches AH)"},
    {"F6.7", "F6.7", [](const MooTest& t) { return IdivMostNegative(t, false); },
     "IDIV accepts a quotient of -128"},
    {"F7.7", "F7.7", [](const MooTest& t) { return IdivMostNegative(t, true); },
     "IDIV accepts a quotient of -32768"},
    {"F6.7", "F6.7", [](const MooTest& t) { return Decode(t).rep; },
     "a REP prefix does not negate the IDIV quotient"},
    {"F7.7", "F7.7", [](const MooTest& t) { return Decode(t).rep; },
     "a REP prefix does not negate the IDIV quotient"},
    {"F6.6", "F6.7", SiliconDivideError,
     "#DE returns to the faulting instruction; the pushed FLAGS hold undefined flags"},
    {"F7.6", "F7.7", SiliconDivideError,
     "#DE returns to the faulting instruction; the pushed FLAGS hold undefined flags"},
    {"D4", "D4", SiliconDivideError, "#DE (AAM 0) returns to the faulting instruction"},
    {"D8", "DF", nullptr, "the x87 escapes execute on the coprocessor model"},
};

// The opcode part of a file name: "D2.0" -> "D2".
std::string OpcodeOf(const std::string& file) {
    return file.substr(0, 2);
}

bool InRange(const std::string& file, const Difference& d) {
    const std::string first = d.first;
    const std::string last = d.last;
    if (first.size() == 2) {
        const std::string op = OpcodeOf(file);
        return file.size() == 2 && op >= first && op <= last;
    }
    return file.size() == 4 && OpcodeOf(file) == OpcodeOf(first) && file >= first && file <= last;
}

const Difference* FindDifference(const std::string& file, const MooTest& t) {
    for (const Difference& d : kDifferences) {
        if (InRange(file, d) && (d.applies == nullptr || d.applies(t))) {
            return &d;
        }
    }
    return nullptr;
}

// Whether a whole file is a listed difference.
bool WholeFileDifference(const std::string& file) {
    for (const Difference& d : kDifferences) {
        if (InRange(file, d) && d.applies == nullptr) {
            return true;
        }
    }
    return false;
}

// The opcode (or group case) of a file still refuses itself as not built: the file waits for
// its instructions. Files that are listed differences as a whole always run.
bool NotBuiltYet(const std::string& file) {
    const uint32_t op = static_cast<uint32_t>(std::stoul(OpcodeOf(file), nullptr, 16));
    const x86::OpTables& tables = x86::Tables();
    if (file.size() == 2) {
        return tables.dispatch[op] == &x86::UnbuiltOpcode;
    }
    static const std::map<uint32_t, uint32_t> kGroupBases = {
        {0x80, 0x00}, {0x81, 0x08}, {0x82, 0x10}, {0x83, 0x18}, {0xD0, 0x20},
        {0xD1, 0x28}, {0xD2, 0xA0}, {0xD3, 0xA8}, {0xC0, 0xB0}, {0xC1, 0xB8},
        {0xF6, 0x30}, {0xF7, 0x38}, {0xFE, 0x50}, {0xFF, 0x48}};
    const auto base = kGroupBases.find(op);
    return base == kGroupBases.end() ||
           tables.group[base->second + static_cast<uint32_t>(file[3] - '0')] == nullptr;
}

// ---- The machine around the processor ----

class SuiteMachine : public test::FakeMachine {
public:
    CpuInterface* GetMainCpu() override { return cpu; }
    CpuInterface* cpu = nullptr;
};

struct Runner {
    explicit Runner(int32_t model) {
        EXPECT_TRUE(map.Allocate(0x100000, 0, 0));
        machine.console = &console;
        machine.stepCount = &steps;
        machine.cpu = &cpu;
        interrupts.SetMachine(&machine);
        cpu.AttachSubsystems(&machine, nullptr, &map, &ports, &interrupts, nullptr, nullptr,
                             nullptr, nullptr);
        EXPECT_TRUE(cpu.SetModel(model));
        cpu.frequencyPreset = 1;
        int32_t rate = 0;
        EXPECT_TRUE(cpu.Init(&rate));
        map.SetMachine(&machine);
    }
    ~Runner() { cpu.Done(); }

    void Load(const MooTest& t) {
        cpu.ClearPendingExceptions();
        cpu.interruptShadow = 0;
        cpu.interruptDelay = 0;
        cpu.interruptCheckRequest = false;
        for (const auto& [address, value] : t.initialRam) {
            map.RamBase()[address] = value;
        }
        cpu.EAX = t.Initial(Reg::kAx);
        cpu.EBX = t.Initial(Reg::kBx);
        cpu.ECX = t.Initial(Reg::kCx);
        cpu.EDX = t.Initial(Reg::kDx);
        cpu.ESP = t.Initial(Reg::kSp);
        cpu.EBP = t.Initial(Reg::kBp);
        cpu.ESI = t.Initial(Reg::kSi);
        cpu.EDI = t.Initial(Reg::kDi);
        cpu.LoadSegment(&cpu.CS, t.Initial(Reg::kCs));
        cpu.LoadStackSegment(&cpu.SS, t.Initial(Reg::kSs), true);
        cpu.LoadDataSegment(&cpu.DS, t.Initial(Reg::kDs), true);
        cpu.LoadDataSegment(&cpu.ES, t.Initial(Reg::kEs), true);
        cpu.EIP = t.Initial(Reg::kIp);
        cpu.EFLAGS = t.Initial(Reg::kFlags);
        cpu.interruptShadow = 0;
    }

    // One instruction; a repeated string instruction that puts EIP back runs on to its end.
    void Run(const MooTest& t) {
        const bool rep = Decode(t).rep;
        const uint16_t cs = t.Initial(Reg::kCs);
        const uint16_t ip = t.Initial(Reg::kIp);
        cpu.Execute(0);
        for (int i = 0; rep && i < 100000 && cpu.CS.selector == cs && cpu.IP() == ip; ++i) {
            cpu.Execute(0);
        }
    }

    uint16_t Value(Reg r) const {
        switch (r) {
            case Reg::kAx:
                return cpu.AX();
            case Reg::kBx:
                return cpu.BX();
            case Reg::kCx:
                return cpu.CX();
            case Reg::kDx:
                return cpu.DX();
            case Reg::kCs:
                return cpu.CS.selector;
            case Reg::kSs:
                return cpu.SS.selector;
            case Reg::kDs:
                return cpu.DS.selector;
            case Reg::kEs:
                return cpu.ES.selector;
            case Reg::kSp:
                return cpu.SP();
            case Reg::kBp:
                return cpu.BP();
            case Reg::kSi:
                return cpu.SI();
            case Reg::kDi:
                return cpu.DI();
            case Reg::kIp:
                return cpu.IP();
            default:
                return static_cast<uint16_t>(cpu.EFLAGS);
        }
    }

    // The differences, empty when the test passes.
    std::string Compare(const MooTest& t, uint16_t flagsMask) const {
        std::ostringstream out;
        out << std::hex << std::uppercase;
        for (int i = 0; i < suite::kRegCount; ++i) {
            const Reg r = static_cast<Reg>(i);
            const uint16_t mask = r == Reg::kFlags ? flagsMask : 0xFFFF;
            const uint16_t expected = t.Final(r);
            const uint16_t actual = Value(r);
            if (((expected ^ actual) & mask) != 0) {
                out << " " << suite::RegName(r) << "=" << actual << " (expected " << expected
                    << ")";
            }
        }
        for (const auto& [address, value] : t.finalRam) {
            const uint8_t actual = map.RamBase()[address];
            if (actual != value) {
                out << " [" << address << "]=" << int{actual} << " (expected " << int{value} << ")";
            }
        }
        return out.str();
    }

    void Clear(const MooTest& t) {
        for (const auto& entry : t.initialRam) {
            map.RamBase()[entry.first] = 0;
        }
        for (const auto& entry : t.finalRam) {
            map.RamBase()[entry.first] = 0;
        }
    }

    MemoryMap map;
    PortMap ports;
    InterruptSystem interrupts;
    SuiteMachine machine;
    common::TextConsole console;
    X86Cpu8086 cpu;
    int32_t steps = 0;
};

// ---- The cases ----

struct SuiteCase {
    std::string file;  // "00", "D2.0"; empty when the material is absent
    int32_t model = X86Cpu8086::kModelI8088;
};

std::vector<SuiteCase> ListCases() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kSuiteDir + "/v1_binary", error)) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = ".MOO.gz";
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            files.push_back(name.substr(0, name.size() - suffix.size()));
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<SuiteCase> cases;
    if (files.empty()) {
        cases.push_back({"", X86Cpu8086::kModelI8088});
        return cases;
    }
    for (int32_t model : {X86Cpu8086::kModelI8088, X86Cpu8086::kModelI8086}) {
        for (const std::string& file : files) {
            cases.push_back({file, model});
        }
    }
    return cases;
}

void PrintTo(const SuiteCase& c, std::ostream* out) {
    *out << (c.model == X86Cpu8086::kModelI8088 ? "I8088 " : "I8086 ") << c.file;
}

class SingleStep : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(SingleStep, File) {
    const SuiteCase& param = GetParam();
    if (param.file.empty()) {
        const std::string missing =
            test_support::MissingSharedMessage(std::string(kSuiteFolder) + "/v1_binary");
        if (test_support::RunningUnderCi()) {
            FAIL() << missing;
        }
        GTEST_SKIP() << missing;
    }
    if (NotBuiltYet(param.file) && !WholeFileDifference(param.file)) {
        GTEST_SKIP() << "The instructions of " << param.file << " are not built yet";
    }
    std::string error;
    const std::unique_ptr<suite::Metadata> metadata =
        suite::Metadata::Load(kSuiteDir + "/metadata.json", &error);
    ASSERT_TRUE(metadata != nullptr) << error;
    std::vector<MooTest> tests;
    ASSERT_TRUE(
        suite::ReadMooFile(kSuiteDir + "/v1_binary/" + param.file + ".MOO.gz", &tests, &error))
        << error;
    ASSERT_FALSE(tests.empty());
    const uint16_t flagsMask = metadata->FlagsMask(param.file);

    Runner runner(param.model);
    int passed = 0;
    int deliberate = 0;
    int failed = 0;
    std::map<std::string, int> reasons;
    for (size_t index = 0; index < tests.size(); ++index) {
        const MooTest& t = tests[index];
        runner.Load(t);
        runner.Run(t);
        const std::string differences = runner.Compare(t, flagsMask);
        runner.Clear(t);
        if (differences.empty()) {
            ++passed;
            continue;
        }
        if (const Difference* d = FindDifference(param.file, t)) {
            ++deliberate;
            ++reasons[d->reason];
            continue;
        }
        if (++failed <= 10) {
            ADD_FAILURE() << param.file << " #" << index << " \"" << t.name << "\" bytes "
                          << suite::HexBytes(t.bytes) << " from" << suite::InitialRegisters(t)
                          << ":" << differences;
        }
    }
    std::cout << "[suite] " << (param.model == X86Cpu8086::kModelI8088 ? "I8088 " : "I8086 ")
              << param.file << ": " << passed << " passed, " << deliberate
              << " listed differences, " << failed << " failed of " << tests.size() << "\n";
    for (const auto& [reason, count] : reasons) {
        std::cout << "        " << count << " x " << reason << "\n";
    }
    EXPECT_EQ(failed, 0);
}

std::string CaseName(const ::testing::TestParamInfo<SuiteCase>& info) {
    if (info.param.file.empty()) {
        return "Absent";
    }
    std::string name =
        (info.param.model == X86Cpu8086::kModelI8088 ? "I8088_" : "I8086_") + info.param.file;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(HardwareSuite, SingleStep, ::testing::ValuesIn(ListCases()), CaseName);

}  // namespace
}  // namespace emu
