// SPDX-License-Identifier: GPL-2.0-or-later
#include "suite_runner.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace emu::suite {

namespace {

// Exactly the 20-bit address space, matching the mask that ReadRam puts on addresses, so a listed
// address is always a valid index into RAM.
constexpr uint32_t kRamSize = 0x100000;
// Stray writes recorded per test (the count is what fails it; a few show where).
constexpr size_t kStrayShown = 8;
constexpr uint8_t kUndefinedOpcode = 6;
constexpr uint8_t kNoCoprocessor = 7;

}  // namespace

void LoadInitialRegisters(X86CpuBase& cpu, const MooTest& t) {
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
}

std::vector<std::pair<uint32_t, uint8_t>> ExpectedRam(const MooTest& t, bool initial) {
    // The map sorts by address and keeps one entry for each, so the result has the same addresses
    // in the same order for both values of initial. Run builds Observed::listed from it, and the
    // comparisons pair the two lists by index.
    std::map<uint32_t, uint8_t> bytes(t.initialRam.begin(), t.initialRam.end());
    if (!initial) {
        for (const auto& [address, value] : t.finalRam) {
            bytes[address] = value;
        }
    } else {
        for (const auto& entry : t.finalRam) {
            // An address that only the final list names held 0 before the test, as RAM is cleared
            // between tests. emplace leaves an address that already has an initial value alone.
            bytes.emplace(entry.first, 0);
        }
    }
    return {bytes.begin(), bytes.end()};
}

uint32_t RegisterMismatch(const MooTest& t, const Observed& o, bool initial, uint16_t flagsMask) {
    uint32_t mismatch = 0;
    for (int i = 0; i < kRegCount; ++i) {
        const Reg r = static_cast<Reg>(i);
        const uint16_t mask = r == Reg::kFlags ? flagsMask : 0xFFFF;
        const uint16_t expected = initial ? t.Initial(r) : t.Final(r);
        // XOR leaves the differing bits and the mask drops those not compared: F046h against F006h
        // differs in 0040h, which a flags mask of FFBFh hides. Other registers are compared in
        // full.
        if (((expected ^ o.Register(r)) & mask) != 0) {
            mismatch |= RegisterBit(r);
        }
    }
    return mismatch;
}

std::vector<uint32_t> RamMismatch(const MooTest& t, const Observed& o, bool initial) {
    std::vector<uint32_t> addresses;
    const auto expected = ExpectedRam(t, initial);
    for (size_t i = 0; i < expected.size() && i < o.listed.size(); ++i) {
        if (expected[i].second != o.listed[i].second) {
            addresses.push_back(expected[i].first);
        }
    }
    // Stray writes count as mismatches whatever their value, but there are none to add unless Run
    // was called with scan.
    for (const auto& entry : o.stray) {
        addresses.push_back(entry.first);
    }
    return addresses;
}

std::string DescribeMismatch(const MooTest& t, const Observed& o, uint16_t flagsMask) {
    std::ostringstream out;
    out << std::hex << std::uppercase;
    const uint32_t registers = RegisterMismatch(t, o, false, flagsMask);
    for (int i = 0; i < kRegCount; ++i) {
        const Reg r = static_cast<Reg>(i);
        if ((registers & RegisterBit(r)) != 0) {
            out << " " << RegName(r) << "=" << o.Register(r) << " (expected " << t.Final(r) << ")";
        }
    }
    const auto expected = ExpectedRam(t, false);
    for (size_t i = 0; i < expected.size() && i < o.listed.size(); ++i) {
        if (expected[i].second != o.listed[i].second) {
            // The conversion to int makes the stream print the byte as a hex number; a uint8_t
            // would come out as a character.
            out << " [" << expected[i].first << "]=" << int{o.listed[i].second} << " (expected "
                << int{expected[i].second} << ")";
        }
    }
    for (const auto& [address, value] : o.stray) {
        out << " [" << address << "]=" << int{value} << " (a stray write: not listed)";
    }
    if (o.fault >= 0) {
        // Hooks are set for vectors 6 and 7 only, so a recorded fault that is not #UD is #NM.
        out << " (raised " << (o.fault == kUndefinedOpcode ? "#UD" : "#NM") << ")";
    }
    return out.str();
}

// The machine, the hooks and the CPU are handed the addresses of this object's members, so a
// Runner must stay where it was made; its copy operations are deleted.
Runner::Runner(int32_t model) {
    map_.Allocate(kRamSize, 0, 0);
    machine_.console = &console_;
    machine_.stepCount = &steps_;
    machine_.cpu = &cpu_;
    interrupts_.SetMachine(&machine_);
    interrupts_.SetVectorHook2(kUndefinedOpcode, this, &Runner::TakeFault);
    interrupts_.SetVectorHook2(kNoCoprocessor, this, &Runner::TakeFault);
    cpu_.AttachSubsystems(&machine_, nullptr, &map_, &ports_, &interrupts_, nullptr, nullptr,
                          nullptr, nullptr);
    cpu_.SetModel(model);
    cpu_.frequencyPreset = 1;
    int32_t rate = 0;
    cpu_.Init(&rate);
    map_.SetMachine(&machine_);
}

Runner::~Runner() {
    cpu_.Done();
}

// A fault (EIP still at the instruction) of vector 6 or 7: recorded and taken, nothing pushed.
// INT 6 or INT 7 has moved EIP past itself: it goes through the vector table.
bool Runner::TakeFault(void* context, uint32_t vector, uint32_t, uint32_t, CpuInterface*,
                       uint64_t* cycles) {
    auto* runner = static_cast<Runner*>(context);
    if (runner->cpu_.EIP != runner->cpu_.instructionStart) {
        return false;
    }
    // Execute stops repeating once this is set, and Run copies it into Observed.
    runner->fault_ = static_cast<int32_t>(vector);
    *cycles = 0;
    return true;
}

void Runner::Load(const MooTest& t) {
    X86Cpu8086& cpu = cpu_;
    cpu.ClearPendingExceptions();
    cpu.interruptShadow = 0;
    cpu.interruptDelay = 0;
    cpu.interruptCheckRequest = false;
    for (const auto& [address, value] : t.initialRam) {
        // This has to look before the store below: a byte that is not 0 here was left by an
        // earlier test at an address that test did not list.
        straySeen_ = straySeen_ || map_.RamBase()[address] != 0;
        map_.RamBase()[address] = value;
    }
    LoadInitialRegisters(cpu, t);
    cpu.EFLAGS = t.Initial(Reg::kFlags);
    // Cleared a second time after the segment loads, so that the instruction starts without a
    // shadow whatever those loads did to it.
    cpu.interruptShadow = 0;
    fault_ = -1;
}

// One instruction; a repeated string instruction that puts EIP back runs on to its end.
void Runner::Execute(const MooTest& t) {
    bool rep = false;
    for (uint8_t b : t.bytes) {
        if (b == 0xF2 || b == 0xF3) {
            rep = true;
        } else if (b != 0xF0 && b != 0x26 && b != 0x2E && b != 0x36 && b != 0x3E) {
            break;
        }
    }
    const uint16_t cs = t.Initial(Reg::kCs);
    const uint16_t ip = t.Initial(Reg::kIp);
    cpu_.Execute(0);
    // CS:IP still at the start means that the string instruction has more to do. A fault also
    // leaves EIP there, hence the test of fault_. The limit, above the 65535 that CX can hold,
    // ends a run that would never move on.
    for (int i = 0; rep && fault_ < 0 && i < 100000 && cpu_.CS.selector == cs && cpu_.IP() == ip;
         ++i) {
        cpu_.Execute(0);
    }
}

uint16_t Runner::Value(Reg r) const {
    const X86Cpu8086& cpu = cpu_;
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

namespace {

// The bytes of RAM that are not 0, cleared (at most kStrayShown of them recorded).
void TakeNonZero(uint8_t* ram, std::vector<std::pair<uint32_t, uint8_t>>* found) {
    constexpr uint32_t kBlock = 4096;
    for (uint32_t block = 0; block < kRamSize; block += kBlock) {
        uint64_t any = 0;
        // The block is first ORed together in 8-byte words, and the slower pass over single bytes
        // runs only where something is not 0. This relies on kBlock dividing kRamSize and being a
        // multiple of 8.
        for (uint32_t i = block; i < block + kBlock; i += sizeof(uint64_t)) {
            uint64_t word = 0;
            std::memcpy(&word, ram + i, sizeof(word));
            any |= word;
        }
        for (uint32_t i = block; any != 0 && i < block + kBlock; ++i) {
            if (ram[i] != 0) {
                if (found->size() < kStrayShown) {
                    found->emplace_back(i, ram[i]);
                }
                // Cleared even when the record is full, so that no stray byte is carried into the
                // next test.
                ram[i] = 0;
            }
        }
    }
}

}  // namespace

Observed Runner::Run(const MooTest& t, bool scan) {
    Load(t);
    Execute(t);
    Observed o;
    for (int i = 0; i < kRegCount; ++i) {
        o.registers[i] = Value(static_cast<Reg>(i));
    }
    o.fault = fault_;
    uint8_t* ram = map_.RamBase();
    // Only the addresses are used here. Each byte is read before it is cleared, and all listed
    // bytes are cleared before the scan below, which would otherwise take them for stray writes.
    for (const auto& entry : ExpectedRam(t, false)) {
        o.listed.emplace_back(entry.first, ram[entry.first]);
        ram[entry.first] = 0;
    }
    if (scan) {
        TakeNonZero(ram, &o.stray);
    }
    return o;
}

bool Runner::StraySeen() {
    std::vector<std::pair<uint32_t, uint8_t>> found;
    TakeNonZero(map_.RamBase(), &found);
    // The search clears what it finds, so the answer is kept in straySeen_ and later calls still
    // return true. Strays that Run took with scan are already gone and do not show here.
    straySeen_ = straySeen_ || !found.empty();
    return straySeen_;
}

}  // namespace emu::suite
