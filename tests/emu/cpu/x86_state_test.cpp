// SPDX-License-Identifier: GPL-2.0-or-later
// The processor's state records: exact bytes, round trips through a fresh processor that then
// runs on identically, timed events reconnected by name, and refused records that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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
struct Rig : BenchBoard {
    Rig() {
        EXPECT_TRUE(Wire(cpu, 0x100000, &bus));
        cpu.name.Assign("CPU", -1);
        cpu.SetLogConsole(&console);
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

    std::vector<uint8_t> Save() { return SaveProcessorRecord(cpu); }
    bool Load(const std::vector<uint8_t>& bytes) { return LoadProcessorRecord(cpu, bytes); }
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

// Replaces the value bytes of the first field tag (after from) in bytes.
std::vector<uint8_t> Patch(std::vector<uint8_t> bytes, const std::string& tag,
                           const std::vector<uint8_t>& value, size_t valueOffset = 0,
                           bool lastOccurrence = false) {
    std::vector<uint8_t> head = {0xF8};
    auto n = NameRecord(tag);
    head.insert(head.end(), n.begin(), n.end());
    size_t at = Find(bytes, head);
    EXPECT_NE(at, std::string::npos) << tag;
    while (lastOccurrence) {
        const size_t next = Find(std::vector<uint8_t>(bytes.begin() + at + 1, bytes.end()), head);
        if (next == std::string::npos) {
            break;
        }
        at += 1 + next;
    }
    std::copy(value.begin(), value.end(), bytes.begin() + at + head.size() + 1 + valueOffset);
    return bytes;
}

template <typename T>
std::vector<uint8_t> Bytes(T value) {
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

// The remaining time is stored in clock units; in max-speed mode it is divided by the saved
// ratio and rounded, otherwise taken as cycles.
TEST(X86State, EventsScaleInMaxSpeedMode) {
    Rig original;
    StartLoop(original);
    original.cpu.FirstEvent()->dueCycle = original.cpu.GetCycleCount() + 1000;
    const std::vector<uint8_t> saved = original.Save();
    struct Case {
        bool maxSpeed;
        double ratio;
        uint64_t remaining;
        uint64_t cycles;
    };
    for (const Case& c :
         {Case{false, 1.0, 1000, 1000}, Case{true, 1.0, 1000, 1000}, Case{true, 200.0, 1000, 5},
          Case{true, 200.0, 899, 4}, Case{false, 200.0, 1000, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.maxSpeed << " " << c.ratio << " " << c.remaining);
        // "CFREQ" holds a u32 length, then the double; the record's remaining time is at 8.
        const std::vector<uint8_t> bytes =
            Patch(Patch(saved, "CFREQ", Bytes(c.ratio), 4), "DTEVT0", Bytes(c.remaining), 4 + 8);
        Rig restored;
        restored.cpu.maxSpeedMode = c.maxSpeed;
        ASSERT_TRUE(restored.Load(bytes));
        EXPECT_EQ(restored.cpu.FirstEvent()->dueCycle, restored.cpu.GetCycleCount() + c.cycles);
    }
    // Saved with ratio 1.0 the remaining cycles are the clock units.
    EXPECT_EQ(Patch(saved, "DTEVT0", Bytes(uint64_t{1000}), 4 + 8), saved);
}

// Values the processor's own model or the next initialisation decides are loaded as stored.
TEST(X86State, ModelFieldsLoadAsStored) {
    Rig source;
    const std::vector<uint8_t> saved = source.Save();
    std::vector<uint8_t> bytes = Patch(saved, "CRID", Bytes(uint32_t{0x3000}));
    bytes = Patch(bytes, "CMOD", Bytes(int32_t{7}), 0, true);
    bytes = Patch(bytes, "DFRQ", Bytes(int64_t{0x100000000} + 8000000));
    Rig target;
    ASSERT_TRUE(target.Load(bytes));
    EXPECT_EQ(target.cpu.modelCode, ModelClass::kI8088);
    EXPECT_EQ(target.cpu.modelIndex, 7);
    EXPECT_EQ(target.cpu.customFrequency, 8000000);
    EXPECT_EQ(target.cpu.lastModelIndex, X86Cpu8086::kModelI8088);
}

// A state's frequency choice is loaded as stored too, and the next initialisation decides what
// runs: a preset out of range runs the custom frequency (as the settings check repairs one), and
// a custom frequency that is not positive gives way to the first preset. Either way the processor
// can be initialised again: a machine restarted after such a load has a frequency to run at.
TEST(X86State, AFrequencyChoiceThatCannotRunFallsBackAtTheNextInit) {
    Rig source;
    source.cpu.customFrequency = 6000000;
    const std::vector<uint8_t> saved = source.Save();
    const struct {
        int32_t preset;
        int64_t custom;
        int32_t presetRun;
        int32_t frequency;
    } cases[] = {
        {9, 6000000, 0, 6000000}, {-1, 6000000, 0, 6000000}, {9, 0, 1, 4770000},
        {0, -5, 1, 4770000},      {3, 0, 3, 6000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preset << " " << c.custom);
        Rig target;
        ASSERT_TRUE(
            target.Load(Patch(Patch(saved, "CFRQ", Bytes(c.preset)), "DFRQ", Bytes(c.custom))));
        EXPECT_EQ(target.cpu.frequencyPreset, c.preset);
        target.cpu.Done();
        int32_t rate = 0;
        ASSERT_TRUE(target.cpu.Init(&rate));
        EXPECT_EQ(target.cpu.frequencyPreset, c.presetRun);
        EXPECT_EQ(target.cpu.GetFrequency(), c.frequency);
        EXPECT_EQ(target.cpu.frequency, c.frequency);
    }
}

// A later model's record carries its cycle table, and the loaded table decides what an
// instruction costs: the rows of a table of costs, or at least one cycle with the empty table
// that the later models run.
TEST(X86State, LoadedCycleTableDecidesTheCharge) {
    CycleTables costly;
    costly.cycleTable[0x40 * 2] = 7;  // INC AX, register form
    for (const bool storedEmpty : {true, false}) {
        SCOPED_TRACE(storedEmpty ? "empty table stored" : "table of costs stored");
        Rig source;
        source.cpu.modelCode = 0x3000;
        source.cpu.SetCycleTables(storedEmpty ? CycleTables{} : costly);
        ASSERT_TRUE(source.cpu.LoadSegment(&source.cpu.CS, 0x1000));
        source.cpu.EIP = 0x100;
        const std::vector<uint8_t> saved = source.Save();
        Rig target;
        target.cpu.modelCode = 0x3000;
        target.cpu.SetCycleTables(storedEmpty ? costly : CycleTables{});
        ASSERT_TRUE(target.Load(saved));
        std::memcpy(target.map.RamBase() + 0x10100, kLoop.data(), kLoop.size());
        EXPECT_EQ(target.cpu.Execute(1), storedEmpty ? 1 : 7);
        EXPECT_EQ(target.cpu.EIP, 0x101u);
    }
}

// The event list counts due cycles within 31 bits of the cycle count; a remaining time beyond
// that must neither fire at once nor fire once per period missed, over and over.
TEST(X86State, FarEventsStayWithinThePeriodRange) {
    Rig original;
    StartLoop(original);
    const std::vector<uint8_t> saved = original.Save();
    for (uint64_t remaining :
         {uint64_t{0x80000000}, uint64_t{0x100000000}, uint64_t{0xFFFFFFFFFFFFFFFF}}) {
        for (bool maxSpeed : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << remaining << " " << maxSpeed);
            std::vector<uint8_t> value(8);
            std::memcpy(value.data(), &remaining, 8);
            Rig restored;
            restored.cpu.maxSpeedMode = maxSpeed;
            // The record's value: a u32 length, then the remaining time at offset 8.
            ASSERT_TRUE(restored.Load(Patch(saved, "DTEVT0", value, 4 + 8)));
            const TimedEvent* event = restored.cpu.FirstEvent();
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->dueCycle - restored.cpu.GetCycleCount(), 0x7FFFFFFFu);
            std::memcpy(restored.map.RamBase(), original.map.RamBase(), 0x100000);
            restored.Run(3);
            EXPECT_TRUE(restored.ticks.firings.empty());
        }
    }
}

// The run loop runs the events when the countdown to the next one runs out: a saved countdown
// beyond the nearest event (a damaged record) must not hold that event back.
TEST(X86State, TheCountdownToTheNextEventIsNoLaterThanTheNearestEvent) {
    Rig original;
    StartLoop(original);
    original.Run(3);
    const std::vector<uint8_t> saved = original.Save();
    const int32_t nearest = original.cpu.cyclesToNextEvent;
    ASSERT_GT(nearest, 0);
    for (const int32_t stored : {nearest, nearest + 1, 0x10000000, 0x7FFFFFFF}) {
        SCOPED_TRACE(stored);
        Rig restored;
        ASSERT_TRUE(restored.Load(Patch(saved, "CBEVT", Bytes(stored))));
        EXPECT_EQ(restored.cpu.cyclesToNextEvent, nearest);
    }
    // A countdown nearer than the events is kept: the loop only looks early.
    Rig restored;
    ASSERT_TRUE(restored.Load(Patch(saved, "CBEVT", Bytes(int32_t{5}))));
    EXPECT_EQ(restored.cpu.cyclesToNextEvent, 5);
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
    // An event name of two megabytes (the text's count is the four bytes before it).
    std::vector<uint8_t> hugeEvent = good;
    {
        const size_t at = Find(hugeEvent, {'T', 'i', 'c', 'k', 0});
        ASSERT_NE(at, std::string::npos);
        const std::string name(size_t{2} << 20, 'T');
        const auto count = static_cast<uint32_t>(name.size() + 1);
        for (int i = 0; i < 4; ++i) {
            hugeEvent[at - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
        }
        hugeEvent.insert(hugeEvent.begin() + static_cast<std::ptrdiff_t>(at), name.begin(),
                         name.end() - 4);
    }
    std::vector<uint8_t> retyped = good;
    {
        std::vector<uint8_t> head = {0xF8};
        auto n = NameRecord("SEL");
        head.insert(head.end(), n.begin(), n.end());
        retyped[Find(retyped, head) + head.size()] = 0x41;
    }
    // The second "SWICD" dropped: the reader finds "SWICN" where it expects it.
    std::vector<uint8_t> singleCode = good;
    {
        std::vector<uint8_t> head = {0xF8};
        auto n = NameRecord("SWICD");
        head.insert(head.end(), n.begin(), n.end());
        size_t second = Find(singleCode, head);
        second +=
            1 + Find(std::vector<uint8_t>(singleCode.begin() + second + 1, singleCode.end()), head);
        // F8h, the name record, type 43h and the 4-byte value.
        singleCode.erase(singleCode.begin() + second,
                         singleCode.begin() + second + head.size() + 1 + 4);
    }
    // A 32-bit code segment: bit 15 of the kind flags in the first "DESC" (CS), which holds a
    // u32 length and then the descriptor image with the flags at byte 8.
    std::vector<uint8_t> bigCode = good;
    {
        std::vector<uint8_t> head = {0xF8};
        auto n = NameRecord("DESC");
        head.insert(head.end(), n.begin(), n.end());
        bigCode[Find(bigCode, head) + head.size() + 1 + 4 + 9] |= 0x80;
    }
    // A damaged value says which on the console; a malformed record is reported by the caller.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"exception count 11", Patch(good, "SWICN", {11, 0, 0, 0}), "pending-exception count"},
        {"privilege level 4", Patch(good, "CPL", {4}), "privilege level"},
        {"segment number 7", Patch(good, "IDX", {7, 0}), "segment cache number"},
        {"segment number of another register", Patch(good, "IDX", {6, 0}), "segment cache number"},
        {"pending vector without an entry", Patch(good, "SWIDX", {13, 0, 0, 0}),
         "pending exception"},
        {"mode 3", Patch(good, "CMOD", {3}), "processor mode"},
        // Modes and paging that the 8088 does not have.
        {"protected mode on the 8088", Patch(good, "CMOD", {1}), "processor mode"},
        {"virtual-8086 mode on the 8088", Patch(good, "CMOD", {2}), "processor mode"},
        {"paging on the 8088", Patch(good, "PGNM", {1}), "processor mode"},
        {"32-bit code segment on the 8088", bigCode, "processor mode"},
        // The 8088's 20 address lines and 64 KB offsets: FFFF:0010 is address 0.
        {"address mask of 32 bits on the 8088", Patch(good, "AMSK", Bytes(uint64_t{0xFFFFFFFF})),
         "offset mask"},
        {"offset mask of 32 bits on the 8088", Patch(good, "SEGM", {0xFF, 0xFF, 0xFF, 0xFF}, 4),
         "offset mask"},
        {"version 1", Patch(good, "VER", {1}), nullptr},
        {"zero cycle table", zeroTable, "cycle table"},
        {"cycle table with free instructions", freeInstructions, "cycle table"},
        {"event count beyond the stream", Patch(good, "CNEVT", {0xFF, 0xFF, 0xFF, 0x7F}),
         "timed-event count"},
        {"unregistered event", unknownEvent, "is not registered"},
        {"event name of two megabytes", hugeEvent, "is not registered"},
        {"negative clock ratio", Patch(good, "CFREQ", {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, 4),
         "clock ratio"},
        {"cycles used in a slice", Patch(good, "ECYCL", {0, 0, 0, 0x26}), "time slice"},
        {"exception nesting 0", Patch(good, "SWIEN", {0, 0, 0, 0}), "exception nesting level"},
        {"exception nesting 2", Patch(good, "SWIEN", {2, 0, 0, 0}), "exception nesting level"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 3), nullptr},
        {"descriptor of 35 bytes", Patch(good, "DESC", {35, 0, 0, 0}), nullptr},
        {"selector with type 41h", retyped, nullptr},
        {"a single SWICD", singleCode, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig target;
        target.cpu.EAX = 0x5555;
        target.cpu.cycleCount = 777;
        const std::vector<uint8_t> before = target.Save();
        bool loaded = true;
        EXPECT_NO_THROW(loaded = target.Load(c.bytes));
        EXPECT_FALSE(loaded);
        EXPECT_EQ(target.Save(), before);
        const std::string console = target.Console();
        if (c.message != nullptr) {
            EXPECT_NE(console.find("ERROR"), std::string::npos) << console;
            EXPECT_NE(console.find(c.message), std::string::npos) << console;
        } else {
            EXPECT_EQ(console, "");
        }
    }
    Rig target;
    EXPECT_TRUE(target.Load(good));
    EXPECT_EQ(target.cpu.EAX, 0x1234u);
}

// The decode state (operand, address and stack sizes) follows CS and SS, which a load replaces
// between slices: the next slice must not run on the state of the replaced ones.
TEST(X86State, ALoadLeavesTheDecodeStateToBeResetByTheNextSlice) {
    Rig original;
    StartLoop(original);
    const std::vector<uint8_t> saved = original.Save();
    Rig target;
    StartLoop(target);
    target.Run(2);
    ASSERT_FALSE(target.cpu.decodeDirty);
    ASSERT_TRUE(target.Load(saved));
    EXPECT_TRUE(target.cpu.decodeDirty);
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

TEST(X86RegisterView, RealModeLines) {
    Rig rig;
    // As the PC/XT machine names it; the full view's headings show the short id.
    rig.cpu.name.Assign("CPU 8086/88", -1);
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

TEST(X86RegisterView, ProtectedModeLines) {
    Rig rig;
    rig.cpu.modelCode = 0x3000;
    rig.cpu.EFLAGS = 0x4202 | Flag::kRF;
    rig.cpu.EAX = 0x12345678;
    rig.cpu.EIP = 0x00401000;
    rig.cpu.operatingMode = kModeProtected;
    rig.cpu.cpl = 7;  // shown as its two low bits
    rig.cpu.pagingEnabled = true;
    rig.cpu.CS.selector = 0x08;
    rig.cpu.CS.flags = SegmentFlag::kCode | SegmentFlag::kBig;
    rig.cpu.CS.base = 0;
    rig.cpu.CS.limit = 0xFFFFFFFF;
    rig.cpu.SS.selector = 0x10;
    rig.cpu.SS.flags = SegmentFlag::kData | SegmentFlag::kExpandDown;
    rig.cpu.SS.base = 0x20000;
    rig.cpu.SS.limit = 0xFFF;
    common::NarrowString full;
    ASSERT_TRUE(rig.cpu.DescribeState(full, true, 0));
    const std::string text = full.CStr();
    EXPECT_EQ(text.rfind("~CPU Registers\nEAX=12345678  ESP=00000000\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nCS:EIP = 0008:00401000\nEFLAGS = 00014202   CPL=3\n"
                        "N--I------  PROT32, PAGING\n~CPU Segments\n"
                        "CS=0008 (CODE32)\n   00000000:FFFFFFFF\n"
                        "SS=0010 (STACK16)\n   00020000:00000FFF\n"),
              std::string::npos)
        << text;

    // A 16-bit code segment shows the 16-bit protected mode; the compact form of a 286-class
    // model prints every EFLAGS digit.
    rig.cpu.CS.flags = SegmentFlag::kCode;
    rig.cpu.pagingEnabled = false;
    full.Clear();
    ASSERT_TRUE(rig.cpu.DescribeState(full, true, 0));
    EXPECT_NE(std::string(full.CStr()).find("\nN--I------  PROT16\n"), std::string::npos);
    rig.cpu.modelCode = 0x2000;
    rig.cpu.EFLAGS = Flag::kVM | Flag::kNT | Flag::kCF;
    common::NarrowString compact;
    ASSERT_TRUE(rig.cpu.DescribeState(compact, false, 0));
    EXPECT_NE(std::string(compact.CStr()).find("    IP=1000h, FLAGS=24001h N--------C\n"),
              std::string::npos)
        << compact.CStr();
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
