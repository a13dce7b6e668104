// SPDX-License-Identifier: GPL-2.0-or-later
// The processor's state records: exact bytes, round trips through a fresh processor that then
// runs on identically, timed events reconnected by name, and refused records that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "common/text_console.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "processor_bench.h"

namespace emu::test {
namespace {

// An object that owns one named timed event and records the cycle of every firing.
class TickSource : public EmuObject {
public:
    TickSource() { name.Assign("TMR", -1); }
    static bool Fire(void* context, int32_t*, uint64_t* data, CpuInterface* cpu) {
        auto* self = static_cast<TickSource*>(static_cast<EmuObject*>(context));
        self->firings.push_back(cpu->GetCycleCount());
        ++*data;
        return true;
    }
    std::vector<uint64_t> firings;
};

// An 8088 on 1 MB of RAM with an event bus whose registry knows the tick source's event.
struct Rig {
    Rig() {
        EXPECT_TRUE(map.Allocate(0x100000, 0, 0));
        machine.console = &console;
        machine.cpu = &cpu;
        interrupts.SetMachine(&machine);
        EXPECT_TRUE(interrupts.AddController(&controller, &ScriptedController::Acknowledge,
                                             &ScriptedController::SetLine,
                                             &ScriptedController::Pending));
        cpu.AttachSubsystems(&machine, &bus, &map, &ports, &interrupts, nullptr, nullptr, nullptr,
                             nullptr);
        cpu.name.Assign("CPU", -1);
        EXPECT_TRUE(cpu.SetModel(X86Cpu8086::kModelI8088));
        cpu.frequencyPreset = 1;
        int32_t rate = 0;
        EXPECT_TRUE(cpu.Init(&rate));
        map.SetMachine(&machine);
        bus.SetNameRegistration(true);
        EXPECT_TRUE(bus.RegisterNamedCpuTimer("Tick", &TickSource::Fire, &ticks));
        bus.SetNameRegistration(false);
    }
    ~Rig() { cpu.Done(); }

    std::vector<uint8_t> Save() {
        common::MemoryStream stream;
        stream.Create(0, 4096);
        common::StateBlock block(&stream);
        EXPECT_TRUE(cpu.SaveState(block));
        return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size());
    }
    bool Load(const std::vector<uint8_t>& bytes) {
        common::MemoryStream stream;
        stream.Create(static_cast<int64_t>(bytes.size()), 1024);
        stream.Write(bytes.data(), bytes.size());
        stream.Seek(0);
        common::StateBlock block(&stream);
        common::NarrowString context;
        return cpu.LoadState(block, context);
    }
    void Run(int slices) {
        for (int i = 0; i < slices; ++i) {
            cpu.Execute(97);
            cpu.RunDueEvents();
        }
    }
    std::vector<uint32_t> Registers() const {
        return {cpu.EIP, cpu.EFLAGS, cpu.EAX, cpu.EBX, cpu.ECX,         cpu.EDX,
                cpu.ESI, cpu.EDI,    cpu.ESP, cpu.EBP, cpu.CS.selector, cpu.DS.selector};
    }
    std::string Console() {
        std::string out;
        for (int i = 0; i < console.pendingLines.Count(); ++i) {
            out += console.pendingLines.EntryAt(i)->name->CStr();
        }
        return out;
    }

    MemoryMap map;
    PortMap ports;
    InterruptSystem interrupts;
    ScriptedController controller;
    BenchMachine machine;
    common::TextConsole console;
    EventBus bus;
    TickSource ticks;
    X86Cpu8086 cpu;
};

// inc ax; add bx, ax; mov [si], bx; add si, 2; and si, 3FEh; jmp back to the start.
const std::vector<uint8_t> kLoop = {0x40, 0x01, 0xC3, 0x89, 0x1C, 0x83, 0xC6,
                                    0x02, 0x81, 0xE6, 0xFE, 0x03, 0xEB, 0xF2};

void StartLoop(Rig& rig) {
    std::memcpy(rig.map.RamBase() + 0x10100, kLoop.data(), kLoop.size());
    ASSERT_TRUE(rig.cpu.LoadSegment(&rig.cpu.CS, 0x1000));
    ASSERT_TRUE(rig.cpu.LoadDataSegment(&rig.cpu.DS, 0x3000, true));
    rig.cpu.EIP = 0x100;
    ASSERT_TRUE(rig.cpu.AddTimer(1000, &TickSource::Fire, &rig.ticks, "Tick", 0));
    rig.cpu.StartEvents();
}

size_t Find(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& needle) {
    for (size_t i = 0; i + needle.size() <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, needle.data(), needle.size()) == 0) {
            return i;
        }
    }
    return std::string::npos;
}

std::vector<uint8_t> NameRecord(const std::string& text) {
    const auto size = static_cast<uint8_t>(text.size());
    std::vector<uint8_t> out(4 + text.size());
    out[0] = 0x81;
    out[1] = static_cast<uint8_t>(0x81 ^ size);
    out[2] = size;
    for (size_t i = 0; i < text.size(); ++i) {
        out[4 + i] = static_cast<uint8_t>(text[i]);
    }
    return out;
}

TEST(X86State, FieldAndBlockBytes) {
    Rig rig;
    rig.cpu.EIP = 0xFFF0;
    const std::vector<uint8_t> saved = rig.Save();
    const std::vector<uint8_t> ip = {0xF8, 0x81, 0x83, 0x02, 0x00, 0x49, 0x50, 0xC0,
                                     0x04, 0x00, 0x00, 0x00, 0xF0, 0xFF, 0x00, 0x00};
    EXPECT_NE(Find(saved, ip), std::string::npos);
    std::vector<uint8_t> regsOpen = {0xF0, 0x81, 0x89, 0x08, 0x00};
    for (char c : std::string("_X86REGS")) {
        regsOpen.push_back(static_cast<uint8_t>(c));
    }
    EXPECT_EQ(regsOpen, [] {
        std::vector<uint8_t> v = {0xF0};
        auto n = NameRecord("_X86REGS");
        v.insert(v.end(), n.begin(), n.end());
        return v;
    }());
    const size_t cpuBlock = Find(saved, NameRecord("_CPU"));
    const size_t regs = Find(saved, regsOpen);
    ASSERT_NE(cpuBlock, std::string::npos);
    ASSERT_NE(regs, std::string::npos);
    EXPECT_LT(cpuBlock, regs);

    // Fields in order with their type bytes; "SWICD" twice, "CMOD" as u8 in "_X86" and as i32
    // in the model record.
    size_t at = regs;
    auto expectNext = [&](const std::string& tag, uint8_t type) {
        std::vector<uint8_t> head = {0xF8};
        auto n = NameRecord(tag);
        head.insert(head.end(), n.begin(), n.end());
        head.push_back(type);
        const size_t found = Find(std::vector<uint8_t>(saved.begin() + at, saved.end()), head);
        ASSERT_NE(found, std::string::npos) << tag;
        at += found + head.size();
    };
    for (const char* tag : {"IP", "FL", "A", "B", "C", "D", "SI", "DI", "SP", "BP", "CR0", "CR1",
                            "CR2", "CR3", "CR4", "DR0", "DR7", "TR6", "TR7"}) {
        expectNext(tag, 0xC0);
    }
    expectNext("DESC", 0xC0);
    expectNext("SEL", 0x01);
    expectNext("IDX", 0x01);
    expectNext("CMO", 0x40);
    expectNext("CPG", 0x40);
    expectNext("GDTR", 0xC0);
    expectNext("IDTR", 0xC0);
    expectNext("CMOD", 0x00);
    expectNext("LMOD", 0x43);
    expectNext("CPL", 0x00);
    expectNext("CTAB", 0xC0);
    expectNext("SWICD", 0x43);
    expectNext("SWICD", 0x43);
    expectNext("SWICN", 0x03);
    expectNext("SWID0", 0xC0);
    expectNext("SWID9", 0xC0);
    expectNext("DOSM", 0x40);
    expectNext("VER", 0x00);
    expectNext("CMOD", 0x43);
    expectNext("DMOD", 0x43);
    expectNext("CFRQ", 0x43);
    expectNext("DFRQ", 0x47);
    EXPECT_EQ(at + 8, saved.size());
}

TEST(X86State, RestoredProcessorRunsOnIdentically) {
    Rig original;
    StartLoop(original);
    original.Run(40);
    const std::vector<uint8_t> saved = original.Save();
    const std::vector<uint8_t> memory(original.map.RamBase(), original.map.RamBase() + 0x100000);
    const size_t firedBefore = original.ticks.firings.size();
    ASSERT_GT(firedBefore, 0u);
    original.Run(60);

    Rig restored;
    std::memcpy(restored.map.RamBase(), memory.data(), memory.size());
    ASSERT_TRUE(restored.Load(saved)) << restored.Console();
    EXPECT_EQ(restored.Save(), saved);
    restored.Run(60);

    EXPECT_EQ(restored.Registers(), original.Registers());
    EXPECT_EQ(restored.cpu.GetCycleCount(), original.cpu.GetCycleCount());
    EXPECT_EQ(0, std::memcmp(restored.map.RamBase(), original.map.RamBase(), 0x100000));
    const std::vector<uint64_t> later(original.ticks.firings.begin() + firedBefore,
                                      original.ticks.firings.end());
    EXPECT_FALSE(later.empty());
    EXPECT_EQ(restored.ticks.firings, later);
    ASSERT_NE(restored.cpu.FirstEvent(), nullptr);
    EXPECT_EQ(restored.cpu.FirstEvent()->data, original.cpu.FirstEvent()->data);
}

TEST(X86State, OverdueEventFiresAfterLoad) {
    Rig original;
    StartLoop(original);
    original.Run(5);
    // Due long ago: the remaining time is stored as 0, not as a wrapped huge number.
    original.cpu.FirstEvent()->dueCycle = 1;
    const std::vector<uint8_t> saved = original.Save();

    Rig restored;
    ASSERT_TRUE(restored.Load(saved));
    ASSERT_NE(restored.cpu.FirstEvent(), nullptr);
    EXPECT_EQ(restored.cpu.FirstEvent()->dueCycle, restored.cpu.GetCycleCount());
    std::memcpy(restored.map.RamBase(), original.map.RamBase(), 0x100000);
    restored.Run(2);
    EXPECT_FALSE(restored.ticks.firings.empty());
}

TEST(X86State, EventsScaleInMaxSpeedMode) {
    Rig original;
    StartLoop(original);
    original.cpu.FirstEvent()->dueCycle = original.cpu.GetCycleCount() + 1000;
    const std::vector<uint8_t> saved = original.Save();
    Rig restored;
    restored.cpu.maxSpeedMode = true;
    // The saved ratio is 1.0: the remaining 1000 clock units are 1000 cycles either way.
    ASSERT_TRUE(restored.Load(saved));
    EXPECT_EQ(restored.cpu.FirstEvent()->dueCycle, restored.cpu.GetCycleCount() + 1000);
}

// Replaces the value bytes of the first field tag (after from) in bytes.
std::vector<uint8_t> Patch(std::vector<uint8_t> bytes, const std::string& tag,
                           const std::vector<uint8_t>& value, size_t valueOffset = 0) {
    std::vector<uint8_t> head = {0xF8};
    auto n = NameRecord(tag);
    head.insert(head.end(), n.begin(), n.end());
    const size_t at = Find(bytes, head);
    EXPECT_NE(at, std::string::npos) << tag;
    std::copy(value.begin(), value.end(), bytes.begin() + at + head.size() + 1 + valueOffset);
    return bytes;
}

TEST(X86State, RefusedRecordsChangeNothing) {
    Rig source;
    StartLoop(source);
    source.Run(10);
    source.cpu.EAX = 0x1234;
    const std::vector<uint8_t> good = source.Save();

    std::vector<uint8_t> zeroTable = good;
    {
        std::vector<uint8_t> head = {0xF8};
        auto n = NameRecord("CTAB");
        head.insert(head.end(), n.begin(), n.end());
        const size_t at = Find(zeroTable, head) + head.size() + 5;
        std::memset(zeroTable.data() + at, 0, 4096);
    }
    // A few free instructions are enough to make a loop of them never end its slice.
    std::vector<uint8_t> freeInstructions = good;
    {
        std::vector<uint8_t> head = {0xF8};
        auto n = NameRecord("CTAB");
        head.insert(head.end(), n.begin(), n.end());
        const size_t at = Find(freeInstructions, head) + head.size() + 5;
        std::memset(freeInstructions.data() + at, 0, 4);
    }
    std::vector<uint8_t> unknownEvent = good;
    {
        const size_t at = Find(unknownEvent, {'T', 'i', 'c', 'k', 0});
        ASSERT_NE(at, std::string::npos);
        unknownEvent[at] = 'X';
    }
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"exception count 11", Patch(good, "SWICN", {11, 0, 0, 0})},
        {"privilege level 4", Patch(good, "CPL", {4})},
        {"segment number 7", Patch(good, "IDX", {7, 0})},
        {"mode 3", Patch(good, "CMOD", {3})},
        {"version 1", Patch(good, "VER", {1})},
        {"zero cycle table", zeroTable},
        {"cycle table with free instructions", freeInstructions},
        {"event count beyond the stream", Patch(good, "CNEVT", {0xFF, 0xFF, 0xFF, 0x7F})},
        {"unregistered event", unknownEvent},
        {"negative clock ratio", Patch(good, "CFREQ", {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, 4)},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig target;
        target.cpu.EAX = 0x5555;
        target.cpu.cycleCount = 777;
        const std::vector<uint8_t> before = target.Save();
        EXPECT_FALSE(target.Load(c.bytes));
        EXPECT_EQ(target.Save(), before);
    }
    Rig target;
    EXPECT_TRUE(target.Load(good));
    EXPECT_EQ(target.cpu.EAX, 0x1234u);
}

TEST(X86State, SegmentCachesSettleOnLoad) {
    Rig rig;
    rig.cpu.ES.cacheMode = 2;
    rig.cpu.ES.cacheFlag = 5;
    rig.cpu.FS.cacheMode = 0;
    rig.cpu.FS.cacheFlag = 1;
    rig.cpu.GS.cacheMode = -1;
    rig.cpu.GS.cacheFlag = 3;
    rig.cpu.modeReload = 9;
    rig.cpu.tlbKeyBits = 0x40;
    rig.cpu.dosmFlag = true;
    const std::vector<uint8_t> saved = rig.Save();
    Rig other;
    ASSERT_TRUE(other.Load(saved));
    EXPECT_EQ(other.cpu.ES.cacheMode, 1);
    EXPECT_EQ(other.cpu.ES.cacheFlag, 1);
    EXPECT_EQ(other.cpu.FS.cacheFlag, 0);
    EXPECT_EQ(other.cpu.GS.cacheMode, -1);
    EXPECT_EQ(other.cpu.GS.cacheFlag, 3);
    EXPECT_EQ(other.cpu.modeReload, 9);
    EXPECT_EQ(other.cpu.tlbKeyBits, 0x40u);
    EXPECT_TRUE(other.cpu.dosmFlag);
}

}  // namespace
}  // namespace emu::test

namespace emu::test {
namespace {

TEST(X86RegisterView, RealModeLines) {
    Rig rig;
    rig.cpu.EFLAGS = 0xF202;
    rig.cpu.EAX = 0x12345678;
    rig.cpu.EDX = 0;
    rig.cpu.EIP = 0x0100;
    ASSERT_TRUE(rig.cpu.LoadSegment(&rig.cpu.CS, 0x1000));
    rig.cpu.ESP = 0xFFFE;
    common::NarrowString compact;
    ASSERT_TRUE(rig.cpu.DescribeState(compact, false, 0));
    const std::string text = compact.CStr();
    EXPECT_NE(text.find("    IP=0100h, FLAGS=F202h ---I------\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    AX=5678h, BX=0000h, CX=0000h, DX=0000h\n"), std::string::npos);
    EXPECT_NE(text.find("    SP=FFFEh, BP=0000h, SI=0000h, DI=0000h\n"), std::string::npos);
    EXPECT_EQ(text.rfind(std::string(rig.cpu.GetName()) + ", Frequency=4770000\n", 0), 0u);

    common::NarrowString full;
    ASSERT_TRUE(rig.cpu.DescribeState(full, true, 0));
    EXPECT_EQ(std::string(full.CStr()),
              "~CPU Registers\nAX=5678  SP=FFFE\nBX=0000  BP=0000\nCX=0000  SI=0000\n"
              "DX=0000  DI=0000\nCS:IP = 1000:0100\nFLAGS = F202\n---I------\n~CPU Segments\n"
              "CS=1000 (IP=0100)\nSS=0000 (SP=FFFE)\nDS=0000 (SI=0000)\nES=0000 (DI=0000)\n");
}

TEST(X86RegisterView, SegmentKinds) {
    struct Case {
        uint32_t flags;
        const char* kind;
        bool gate;
        int32_t bits;
    } cases[] = {
        {SegmentFlag::kData | SegmentFlag::kExpandDown, "STACK", false, 16},
        {SegmentFlag::kCode | SegmentFlag::kBig, "CODE", false, 32},
        {SegmentFlag::kTss, "TSS", false, 16},
        {SegmentFlag::kTaskGate, "TaskGate", true, 16},
        {SegmentFlag::kCallGate | SegmentFlag::kBig, "CallGate", true, 32},
        {0, "UNKN", false, 16},
    };
    for (const Case& c : cases) {
        SegmentCache s;
        s.flags = c.flags;
        s.base = 0x1000;
        s.limit = 0xFFFF;
        s.gateSelector = 0x28;
        s.lowBound = 0x1234;
        uint32_t base = 0;
        uint16_t selector = 0;
        uint32_t limit = 0;
        const char* kind = nullptr;
        bool gate = false;
        int32_t bits = 0;
        EXPECT_EQ(X86Cpu::DescribeSegmentKind(s, &base, &selector, &limit, &kind, &gate, &bits),
                  c.flags != 0);
        EXPECT_STREQ(kind, c.kind);
        EXPECT_EQ(gate, c.gate);
        EXPECT_EQ(bits, c.bits);
        if (c.gate) {
            EXPECT_EQ(selector, 0x28);
            EXPECT_EQ(base, 0u);
            EXPECT_EQ(limit, c.flags & SegmentFlag::kTaskGate ? 0u : 0x1234u);
        }
    }
}

}  // namespace
}  // namespace emu::test
