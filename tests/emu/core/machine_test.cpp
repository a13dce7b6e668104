// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bus_test_support.h"
#include "common/settings_node.h"
#include "common/text_console.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/key_state.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/devices/mouse.h"
#include "emu/host/capturing_sound_output.h"
#include "emu/host/video_renderer.h"
#include "emu/storage/drive_manager.h"
#include "emu_test_support.h"
#include "support/machine_start.h"

namespace emu {
namespace {

using test::CapturingSoundOutput;
using test::SoundCapture;

using EventLog = std::vector<std::string>;

// The retry flag is thrown away, so a caller gets just the byte. Logging::Init compares that byte
// with FFh, which it expects from a port that no device answers yet.
uint8_t InByte(PortMap& ports, uint32_t port) {
    uint8_t retry = 0;
    return ports.ReadByte(port, 0, &retry);
}

// Upper case, no prefix and no leading zeros, so 0x8E becomes "8E" and 0x140 becomes "140". The
// expected log entries are spelled the same way. Eight digits and the terminator fit easily in the
// buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%X", value);
    return text;
}

// A device that logs its life cycle and notifications, and what it finds of the machine when it
// starts and stops.
template <typename Base>
class Logging : public Base {
public:
    // The log is borrowed and must outlive the calls that write to it. The devices of one machine
    // share one log, which is what makes their order relative to each other visible.
    explicit Logging(EventLog* eventLog) : log(eventLog) {}

    // Each check that fails adds a suffix to the entry, so a plain "CPU.init" in an expected log
    // proves that the device was attached, the services had started and the resources were not
    // applied yet.
    bool Init(int32_t* rate) override {
        std::string line = std::string(this->name.CStr()) + ".init";
        auto* m = static_cast<Machine*>(this->machine);
        // The other branch goes through the machine's services, so it may run only when the device
        // is attached.
        if (m == nullptr || this->bus == nullptr || this->memory == nullptr ||
            this->drives == nullptr || this->mouse == nullptr || this->keyState == nullptr) {
            line += " unattached";
        } else {
            // The bus registers its processor timer in its own Init.
            if (m->bus->FindCpuTimerEvent(common::NarrowString("_BUS"),
                                          common::NarrowString("_BusFreqEvent")) == nullptr) {
                line += " bus-not-started";
            }
            // The memory map clears RAM in its own Init.
            if (m->memory->ReadByte(0, 1) != 0) {
                // Reached when the 77h that TestMachine::Start wrote to address 0 is still there.
                line += " memory-not-started";
            }
            // Port 60h belongs to PortDevice, which would answer 5Ah. FFh shows that its range has
            // not been handed to the port map yet.
            if (InByte(*m->ports, 0x60) != 0xFF) {
                line += " ports-applied";
            }
        }
        log->push_back(line);
        // A device may raise the proposed rate but does not lower it: 4900 with a wanted rate of
        // 15720 becomes 15720, while the default of 0 leaves 4900 as it is.
        if (*rate < wantedRate) {
            *rate = wantedRate;
        }
        // The base class starts first, so with initResult false the device fails after its base
        // part was set up, and its log entry is already written.
        return Base::Init(rate) && initResult;
    }
    // The entry is written before the base class stops. It looks at the RAM pointer at that
    // moment, so " memory-gone" would appear if the memory map had freed its memory ahead of the
    // devices.
    void Done() override {
        auto* m = static_cast<Machine*>(this->machine);
        log->push_back(std::string(this->name.CStr()) + ".done" +
                       (m->memory->RamBase() == nullptr ? " memory-gone" : ""));
        Base::Done();
    }
    // Logged before the result is known, so a device told to refuse a notice still shows that it
    // received it.
    bool Notify(uint32_t flags) override {
        log->push_back(std::string(this->name.CStr()) + ".notify " + Hex(flags));
        return Base::Notify(flags) && notifyResult;
    }

    EventLog* log;
    // Must be set before the machine starts, as it is read in Init.
    int32_t wantedRate = 0;
    bool initResult = true;
    bool notifyResult = true;
};

using LoggingDevice = Logging<Device>;

// The processor: kind 1, its timed events in a list.
class FakeCpuDevice : public Logging<test::FakeCpuBase> {
public:
    using Logging::Logging;
};

// Ports 60h-63h: reads answer 5Ah plus the offset, writes are kept.
class PortDevice : public LoggingDevice {
public:
    explicit PortDevice(EventLog* eventLog) : LoggingDevice(eventLog) {
        params->AddPortRangeFixed("IO", false, true, 0x60, 4, &Read, &Write);
    }
    // The port number arrives as the absolute port, so the base is taken off: port 61h answers 5Ah
    // + 61h - 60h = 5Bh.
    static bool Read(void* context, uint32_t port, uint32_t, void* value, uint8_t) {
        *static_cast<uint8_t*>(value) = static_cast<uint8_t>(0x5A + port - 0x60);
        (void)context;
        return true;
    }
    // The context is a void pointer made from a Device pointer. It has to be turned back into
    // exactly that type before the step down to PortDevice, as a direct cast is valid only if both
    // addresses happen to be equal.
    static bool Write(void* context, uint32_t, uint32_t, const void* value) {
        static_cast<PortDevice*>(static_cast<Device*>(context))->written =
            *static_cast<const uint8_t*>(value);
        return true;
    }
    uint8_t written = 0;
};

// Video memory: a window of pages 60h-63h that answers its own reads.
class VideoMemoryDevice : public LoggingDevice {
public:
    // The parameter gets the addresses of the three fields, so the machine can change them:
    // windowEnabled is true while the machine runs and false after Stop.
    explicit VideoMemoryDevice(EventLog* eventLog) : LoggingDevice(eventLog) {
        params->AddMemoryWindow("VRAM", false, &windowEnabled, &page, &pages, &Read, nullptr);
    }
    // The value is worked out from the address of each byte, so a wide read gives the same bytes
    // as single ones. Address 18005h answers C0h | 5 = C5h.
    static bool Read(void*, uint32_t address, uint32_t size, void* value, uint8_t) {
        auto* bytes = static_cast<uint8_t*>(value);
        for (uint32_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<uint8_t>(0xC0 | ((address + i) & 0x0F));
        }
        return true;
    }
    bool windowEnabled = true;
    // Pages are 1 KB here, so 60h to 63h cover 18000h to 18FFFh. That lies inside the 128 KB of
    // RAM, which ends at 1FFFFh; a read that returns C5h therefore shows that the window goes
    // before the RAM under it.
    uint64_t page = 0x60;
    uint64_t pages = 4;
};

// The BIOS: a host hook on vector 10h, and a bus event of its own.
class BiosDevice : public LoggingDevice {
public:
    explicit BiosDevice(EventLog* eventLog) : LoggingDevice(eventLog) {
        params->AddVectorHookFixed("EmuInt", false, 0x10, 1, &Hook);
    }
    // Keeps the vector and reports a cost of 7 cycles, two values the start test looks for to know
    // that the call came through with the right device.
    static bool Hook(void* context, uint32_t vector, uint32_t, uint32_t, CpuInterface*,
                     uint64_t* cycles) {
        static_cast<BiosDevice*>(static_cast<Device*>(context))->hooked = vector;
        *cycles = 7;
        return true;
    }
    static bool Tick(EmuObject* owner, uint64_t*, uint64_t*) {
        ++static_cast<BiosDevice*>(owner)->ticks;
        return true;
    }
    // A constant sample of 100 can be told from silence when the captured blocks are examined.
    static bool Fill(EmuObject*, int32_t* buffer, int32_t count, int32_t, int32_t, int32_t,
                     uint64_t*) {
        for (int32_t i = 0; i < count; ++i) {
            buffer[i] = 100;
        }
        return true;
    }
    // The bus entries are added at each start because stopping the machine empties the bus. The
    // logging base runs first, so the start is logged and the rate raised before an entry can
    // fail.
    bool Init(int32_t* rate) override {
        if (!LoggingDevice::Init(rate)) {
            return false;
        }
        if (!bus->AddPeriodic(1000, &Tick, this, "TickEvent", 0, false)) {
            return false;
        }
        // Without a stream the start succeeds with the periodic event alone. withStream has to be
        // set before Start, since nothing looks at it later.
        return !withStream || bus->AddStream(22050, 8, &Fill, this, "SoundEvent", 0);
    }
    uint32_t hooked = 0;
    int ticks = 0;
    bool withStream = false;
};

// CPU, PORTS, MEMORY and BIOS under the machine, 128 KB of RAM allocated at each start.
class TestMachine : public Machine {
public:
    TestMachine() { name.Assign("TESTPC", -1); }

    // The services come first, then the devices. The order of the AddDevice calls is the order in
    // which the logs expect starts and notices, and the reverse of the one for stops.
    bool CreateSubsystems() override {
        if (!Machine::CreateSubsystems()) {
            return false;
        }
        cpu = new FakeCpuDevice(&log);
        portDevice = new PortDevice(&log);
        video = new VideoMemoryDevice(&log);
        bios = new BiosDevice(&log);
        return AddDevice(cpu, "CPU", nullptr) && AddDevice(portDevice, "PORTS", nullptr) &&
               AddDevice(video, "MEMORY", nullptr) && AddDevice(bios, "BIOS", nullptr);
    }
    // Stop frees the RAM, so it is allocated here for each start and not once in the constructor.
    // It has to be there before Machine::Start, whose services and devices already read it.
    bool Start(int32_t* rate) override {
        if (!memory->Allocate(128 * 1024, 0, 0)) {
            return false;
        }
        // Left for the memory map's Init to clear.
        memory->WriteByte(0, 0x77);
        return Machine::Start(rate);
    }

    EventLog log;
    // The device pointers stay null until CreateSubsystems has run.
    FakeCpuDevice* cpu = nullptr;
    PortDevice* portDevice = nullptr;
    VideoMemoryDevice* video = nullptr;
    BiosDevice* bios = nullptr;
};

class MachineTest : public ::testing::Test {
protected:
    // A constructor cannot use the ASSERT macros, as they return from the function, so a failure
    // here is recorded and the test goes on.
    MachineTest() { EXPECT_TRUE(machine.CreateSubsystems()); }

    TestMachine machine;
};

TEST_F(MachineTest, ServicesAreCreatedInTheirFixedOrder) {
    std::vector<std::string> names;
    for (const auto& child : machine.root.children) {
        names.emplace_back(child->name.CStr());
        EXPECT_EQ(child->parent, &machine.root);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"_BUS", "_MEM", "_PORT", "_INTR", "_KEYB", "_MOUSE", ""}));
    // The pointers kept by the machine must be the objects in the tree, not further instances: the
    // bus is at index 0 and the drive manager at index 6.
    EXPECT_EQ(machine.root.children[0].get(), machine.bus);
    EXPECT_EQ(machine.root.children[6].get(), machine.drives);
    EXPECT_EQ(machine.drives->mediaContext, &machine);

    // A second creation replaces the first set.
    ASSERT_TRUE(machine.Machine::CreateSubsystems());
    // The qualified call goes past the override in TestMachine, so no second set of fake devices
    // is added. Seven children, not fourteen, show that the old services were dropped, and the bus
    // pointer must follow the new set.
    EXPECT_EQ(machine.root.children.size(), 7u);
    EXPECT_EQ(machine.root.children[0].get(), machine.bus);
}

TEST(BareMachineTest, WithoutServicesNothingStartsAndHostCallsAreIgnored) {
    Machine bare;
    EXPECT_EQ(bare.machine, &bare);
    EXPECT_TRUE(bare.StretchScreen);
    int32_t rate = 0;
    EXPECT_FALSE(bare.Start(&rate));
    EXPECT_EQ(bare.SetSoundRate(22050, nullptr), 0);
    // These calls return nothing that could be compared. The check is that they come back although
    // there is no bus, key state or mouse to act on.
    bare.TickEventBus();
    bare.ForwardKey(0x41, true);
    MouseEvent event;
    bare.ForwardMouse(&event);
    EXPECT_EQ(bare.GetMainCpu(), nullptr);
}

// The whole log is compared, so an extra, missing or misplaced call fails as well as a wrong one.
TEST_F(MachineTest, StartsInOrderAndStopsInReverse) {
    int32_t rate = 4900;
    // BIOS is the last device to start, so its rate must get back to the caller through the whole
    // chain of Init calls.
    machine.bios->wantedRate = 15720;
    ASSERT_TRUE(machine.Start(&rate));
    EXPECT_EQ(rate, 15720);
    EXPECT_TRUE(machine.running);
    // Services started, every device attached, no resource applied before the devices start,
    // then the resources (8Eh) and the start-up notice (140h).
    EXPECT_EQ(machine.log,
              (EventLog{"CPU.init", "PORTS.init", "MEMORY.init", "BIOS.init", "CPU.notify 8E",
                        "PORTS.notify 8E", "MEMORY.notify 8E", "BIOS.notify 8E", "CPU.notify 140",
                        "PORTS.notify 140", "MEMORY.notify 140", "BIOS.notify 140"}));
    EXPECT_EQ(machine.memory->GetMachine(), &machine);

    // The resources reach the services with the device as context.
    EXPECT_EQ(InByte(*machine.ports, 0x61), 0x5B);
    machine.ports->WriteByte(0x63, 0x42);
    EXPECT_EQ(machine.portDevice->written, 0x42);
    // The address is 60h * 400h + 5 = 18005h, in the first page of the video window.
    EXPECT_EQ(machine.memory->ReadByte(0x60 * 1024 + 5, 0), 0xC5);
    EXPECT_TRUE(machine.video->windowEnabled);
    uint64_t cycles = 0;
    EXPECT_TRUE(machine.interrupts->CallVectorHook(0x10, 0, 0, &cycles));
    EXPECT_EQ(machine.bios->hooked, 0x10u);
    EXPECT_EQ(cycles, 7u);

    // Cleared so that the next comparison holds the stop sequence alone.
    machine.log.clear();
    machine.Stop();
    EXPECT_FALSE(machine.running);
    // Devices stop while the services still run; the memory map then frees its memory and
    // tells the devices.
    EXPECT_EQ(machine.log,
              (EventLog{"BIOS.done", "MEMORY.done", "PORTS.done", "CPU.done", "CPU.notify 2",
                        "PORTS.notify 2", "MEMORY.notify 2", "BIOS.notify 2"}));
    EXPECT_EQ(machine.memory->RamBase(), nullptr);
    // The periodic event that BIOS added is gone too, so a later start can add it again without
    // leaving two.
    EXPECT_EQ(machine.bus->EntryCount(), 0);
    // Parameters are back at their requests.
    EXPECT_FALSE(machine.video->windowEnabled);
}

// A start can fail at two points: when a device refuses the resource notice after the devices have
// started, and when a device fails in Init with others already running. Both must take the machine
// pointer back from the memory map.
TEST_F(MachineTest, FailingStartLeavesTheMemoryMapWithoutItsMachine) {
    machine.portDevice->notifyResult = false;
    int32_t rate = 0;
    EXPECT_FALSE(machine.Start(&rate));
    EXPECT_EQ(machine.memory->GetMachine(), nullptr);

    TestMachine other;
    ASSERT_TRUE(other.CreateSubsystems());
    // CPU and PORTS have started by the time MEMORY fails.
    other.video->initResult = false;
    EXPECT_FALSE(other.Start(&rate));
    EXPECT_EQ(other.memory->GetMachine(), nullptr);
}

TEST_F(MachineTest, ProcessorsAreTheDirectChildrenOfKindOne) {
    ASSERT_EQ(machine.GetCpuCount(), 1);
    EXPECT_EQ(machine.GetCpu(0), machine.cpu);
    EXPECT_EQ(machine.GetMainCpu(), static_cast<CpuInterface*>(machine.cpu));
    EXPECT_EQ(machine.GetCpu(1), nullptr);
    EXPECT_EQ(machine.GetCpu(-1), nullptr);

    // A processor below BIOS is of the right kind but not a direct child of the machine, so the
    // count stays at 1.
    auto* nested = new FakeCpuDevice(&machine.log);
    ASSERT_TRUE(machine.bios->AddChild(nested, "CPU2", nullptr));
    EXPECT_EQ(machine.GetCpuCount(), 1);

    machine.cpu->frequency = 8000000;
    machine.cpu->clock = 12345;
    int64_t frequency = 0;
    uint64_t clock = 0;
    machine.GetCpuFrequency(&frequency);
    machine.GetCpuClock(&clock);
    EXPECT_EQ(frequency, 8000000);
    EXPECT_EQ(clock, 12345u);

    // A raised IRQ line reaches the processor through the interrupt system.
    machine.interrupts->SetIrqLine(3, 1);
    EXPECT_EQ(machine.cpu->interruptChecks, 1);

    // Releasing the devices must also clear the main processor; otherwise the machine would go on
    // using a device that is no longer in its tree.
    machine.Release();
    EXPECT_EQ(machine.GetCpuCount(), 0);
    EXPECT_TRUE(machine.children.empty());
    EXPECT_EQ(machine.GetMainCpu(), nullptr);
    // The variable still holds 8000000 from above, so the 0 proves that the call writes a result
    // even without a processor.
    machine.GetCpuFrequency(&frequency);
    EXPECT_EQ(frequency, 0);
}

TEST_F(MachineTest, ResourceWalkFailsOnTypesNothingApplies) {
    // This device carries one parameter of a type that no service takes. Type 0 asks the walk for
    // all types and so runs into it; a walk for ports alone does not.
    auto* odd = new LoggingDevice(&machine.log);
    auto param = std::make_unique<Param>("PAIR", true, true, 0, 1);
    ASSERT_TRUE(param->SetType40([](void*) {}, [](void*) {}));
    ASSERT_TRUE(odd->params->Insert(param.release(), "PAIR"));
    ASSERT_TRUE(machine.portDevice->AddChild(odd, "ODD", nullptr));
    // The walk reaches the child of a device, and a walk of another type passes it by.
    EXPECT_FALSE(machine.ApplyResources(machine.portDevice, 0));
    EXPECT_TRUE(machine.ApplyResources(machine.portDevice, Param::kPorts));
    // Disabling the device is enough for the full walk to succeed, as its parameters are then left
    // out.
    odd->enabled = false;
    EXPECT_TRUE(machine.ApplyResources(machine.portDevice, 0));
    EXPECT_FALSE(machine.ApplyResources(nullptr, 0));
}

TEST_F(MachineTest, ReapplyNotifiesByTheChangedType) {
    Param dma("DMA", true, true, 1, 1);
    ASSERT_TRUE(dma.MakeDma());
    // Stopped: nothing happens.
    EXPECT_TRUE(machine.ReapplyResources(&dma));
    EXPECT_TRUE(machine.log.empty());

    int32_t rate = 0;
    ASSERT_TRUE(machine.Start(&rate));
    struct Case {
        uint32_t type;
        std::string notice;
    };
    // Each notice carries 80h, with 2 for memory, 4 for ports and 8 for interrupts and vector
    // hooks; DMA adds nothing. Type 0 stands for all of them: 80h + 2 + 4 + 8 = 8Eh.
    for (const Case& c :
         {Case{Param::kDma, "80"}, Case{Param::kPorts, "84"}, Case{Param::kMemory, "82"},
          Case{Param::kIrq, "88"}, Case{Param::kVectorHook, "88"}, Case{Param::kVectorHook2, "88"},
          Case{0, "8E"}}) {
        Param changed("X", true, true, 0, 1);
        changed.type = c.type;
        machine.log.clear();
        EXPECT_TRUE(machine.ReapplyResources(&changed)) << c.type;
        ASSERT_FALSE(machine.log.empty());
        // CPU is the first device in the tree, so the front entry is enough to tell which flags
        // were sent.
        EXPECT_EQ(machine.log.front(), "CPU.notify " + c.notice) << c.type;
    }
    machine.log.clear();
    EXPECT_TRUE(machine.ReapplyResources(nullptr));
    EXPECT_EQ(machine.log.front(), "CPU.notify 8E");

    // One refusal, here from the last device, makes the whole call fail.
    machine.bios->notifyResult = false;
    EXPECT_FALSE(machine.ReapplyResources(nullptr));
}

// Records what the machine passes in and gives back fixed answers, so both directions of the hook
// can be checked.
struct HookLog {
    static bool Hook(void* context, bool* request, bool* print, int code) {
        auto* self = static_cast<HookLog*>(context);
        self->requests.push_back(*request);
        self->codes.push_back(code);
        *print = self->printAnswer;
        return self->answer;
    }
    std::vector<bool> requests;
    std::vector<int> codes;
    bool answer = true;
    bool printAnswer = false;
};

TEST_F(MachineTest, BreakChecksGoThroughTheHook) {
    bool request = true;
    bool print = false;
    // Without a hook the check refuses the break but sets the print flag, and a poll lets the
    // machine go on.
    EXPECT_FALSE(machine.CheckBreak(&request, &print));
    EXPECT_TRUE(print);
    EXPECT_TRUE(machine.PollBreakHook(0));

    HookLog hook;
    machine.breakHook = &HookLog::Hook;
    machine.breakHookContext = &hook;
    request = true;
    EXPECT_TRUE(machine.CheckBreak(&request, &print));
    machine.SuspendBreaks(true);
    request = true;
    // The result does not matter here. While breaks are suspended the request is cleared before
    // the hook sees it, which gives the false in the middle of the recorded list.
    machine.CheckBreak(&request, &print);
    EXPECT_FALSE(request);
    machine.SuspendBreaks(false);
    // If the count could fall to -1, the next suspend would only bring it back to 0 and breaks
    // would stay active.
    machine.SuspendBreaks(false);  // not below 0
    EXPECT_EQ(machine.breakSuspendCount, 0);
    request = true;
    machine.CheckBreak(&request, &print);
    EXPECT_EQ(hook.requests, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(hook.codes, (std::vector<int>{0, 0, 0}));

    // A poll passes code -1 with cleared flags; asking to print ends the pass.
    EXPECT_TRUE(machine.PollBreakHook(0));
    hook.printAnswer = true;
    EXPECT_FALSE(machine.PollBreakHook(0));
    EXPECT_EQ(hook.codes.back(), -1);
    EXPECT_FALSE(hook.requests.back());
}

TEST_F(MachineTest, HostInputReachesKeyStateAndMouse) {
    machine.ForwardKey(0x41, true);
    machine.ForwardKey(0xE0, true);
    EXPECT_EQ(machine.keyState->PressedCount(), 2);
    machine.ForwardKey(-1, true);  // becomes FFh, which is no key
    EXPECT_EQ(machine.keyState->PressedCount(), 2);
    // Releasing -1 lets go of every held key: the count drops from 2 to 0 with no release for 41h
    // or E0h.
    machine.ForwardKey(-1, false);
    EXPECT_EQ(machine.keyState->PressedCount(), 0);

    struct Seen {
        static void Take(void* context, const MouseEvent* event) {
            static_cast<Seen*>(context)->buttons = event->buttons;
        }
        uint32_t buttons = 0;
    } seen;
    machine.mouse->AddListener(&seen, &Seen::Take);
    MouseEvent event;
    event.buttons = 2;
    machine.ForwardMouse(&event);
    EXPECT_EQ(seen.buttons, 2u);
}

TEST_F(MachineTest, MediaAndRendererChangesNotifyTheDeviceTree) {
    // The machine has not been started. Media notices reach the devices all the same, as 200h for
    // true and 40h for false.
    machine.drives->NotifyMediaChange(nullptr, true);
    machine.drives->NotifyMediaChange(nullptr, false);
    EXPECT_EQ(machine.log, (EventLog{"CPU.notify 200", "PORTS.notify 200", "MEMORY.notify 200",
                                     "BIOS.notify 200", "CPU.notify 40", "PORTS.notify 40",
                                     "MEMORY.notify 40", "BIOS.notify 40"}));
    Machine::OnMediaChanged(nullptr, nullptr, true);  // no context: nothing

    // Makes NotifyResized callable from the test, in place of a real window that changes its size.
    struct Resizing : VideoRenderer {
        bool Resized() { return NotifyResized(); }
    } renderer;
    machine.SetRenderer(&renderer);
    machine.log.clear();
    EXPECT_TRUE(renderer.Resized());
    EXPECT_EQ(machine.log.front(), "CPU.notify 100");
    // The devices' answer travels back through the machine to the renderer, so one refusal makes
    // the resize report false.
    machine.bios->notifyResult = false;
    EXPECT_FALSE(renderer.Resized());
}

TEST_F(MachineTest, NewRendererReachesEveryEnabledDevice) {
    VideoRenderer first;
    VideoRenderer second;
    machine.SetRenderer(&first);
    EXPECT_EQ(machine.video->renderer, &first);
    EXPECT_TRUE(machine.log.empty());  // not running: no notice

    int32_t rate = 0;
    ASSERT_TRUE(machine.Start(&rate));
    machine.log.clear();
    machine.SetRenderer(&first);  // the same renderer: nothing
    EXPECT_TRUE(machine.log.empty());

    // A disabled device is passed over: it keeps the renderer it had and gets no notice, which is
    // why the log below has three entries and not four.
    machine.bios->enabled = false;
    machine.SetRenderer(&second);
    EXPECT_EQ(machine.cpu->renderer, &second);
    EXPECT_EQ(machine.video->renderer, &second);
    EXPECT_EQ(machine.bios->renderer, &first);
    EXPECT_EQ(machine.log, (EventLog{"CPU.notify 100", "PORTS.notify 100", "MEMORY.notify 100"}));
}

// A device that keeps the renderer it finds when it starts.
class RendererProbe : public Device {
public:
    bool Init(int32_t* rate) override {
        // Kept at the moment of the start, since the renderer field itself may be set again
        // afterwards and would not show what Init found.
        seen = renderer;
        return Device::Init(rate);
    }
    VideoRenderer* seen = nullptr;
};

TEST_F(MachineTest, SelectedChildStartsWithTheRendererOfTheMachine) {
    auto* selector = new DeviceSelector;
    auto* first = new RendererProbe;
    auto* second = new RendererProbe;
    ASSERT_TRUE(selector->AddChild(first, "FIRST", nullptr));
    ASSERT_TRUE(selector->AddChild(second, "SECOND", nullptr));
    ASSERT_TRUE(machine.AddDevice(selector, "SEL", nullptr));

    // Held by a smart pointer so that the test can destroy it while the machine is still there.
    auto replaced = std::make_unique<VideoRenderer>();
    machine.SetRenderer(replaced.get());
    int32_t rate = 0;
    ASSERT_TRUE(machine.Start(&rate));  // SECOND is disabled from here on
    machine.Stop();
    VideoRenderer current;
    // SECOND is disabled now, so this change passes it by and it still points to the old renderer.
    machine.SetRenderer(&current);
    replaced.reset();

    // Selecting SECOND enables it at the next start. The machine has to hand it the current
    // renderer before its Init runs, or it would start with the one destroyed above.
    selector->SelectedIndex = 1;
    ASSERT_TRUE(machine.Start(&rate));
    EXPECT_EQ(second->seen, &current);
    EXPECT_EQ(second->renderer, &current);
}

TEST_F(MachineTest, StretchSettingDrivesTheAspectModeAndTheVideoMenu) {
    VideoRenderer renderer;
    // A value that the machine sets in neither case, so the 0 after the start cannot be a
    // leftover.
    renderer.SetAspectMode(7);
    machine.SetRenderer(&renderer);
    int32_t rate = 0;
    ASSERT_TRUE(machine.Start(&rate));
    EXPECT_EQ(renderer.AspectMode(), 0);  // stretched
    machine.Stop();
    machine.StretchScreen = false;
    ASSERT_TRUE(machine.Start(&rate));
    EXPECT_EQ(renderer.AspectMode(), 1);  // keeps the aspect

    EmuObjectNode menu;
    machine.BuildMenu(&menu, kMenuVideo);
    ASSERT_EQ(menu.ChildCount(), 3);
    EXPECT_TRUE(menu.Child(0)->IsSeparator());
    EXPECT_TRUE(menu.Child(1)->IsSeparator());
    common::ObjectNode* item = menu.Child(2);
    EXPECT_FALSE(item->IsChecked());
    // Activating the item flips the setting and reaches the renderer at once; the machine is still
    // running and is not started again.
    item->Activate();
    EXPECT_TRUE(machine.StretchScreen);
    EXPECT_TRUE(item->IsChecked());
    EXPECT_EQ(renderer.AspectMode(), 0);

    EmuObjectNode other;
    // A menu of another kind gets no entry from the machine, not even a separator.
    machine.BuildMenu(&other, 1);
    EXPECT_EQ(other.ChildCount(), 0);
}

TEST_F(MachineTest, StretchIsASettingOfTheFileOnly) {
    common::SettingsNode all;
    ASSERT_TRUE(machine.BindSettings(&all, false));
    EXPECT_EQ(all.Values().count(common::NarrowString("StretchScreen")), 1u);
    common::SettingsNode enabledOnly;
    // The enabled-only form is the one stored in the "_EMUINIT" block, which must not carry a
    // choice that concerns the display alone.
    machine.BindSettings(&enabledOnly, true);
    EXPECT_EQ(enabledOnly.Values().count(common::NarrowString("StretchScreen")), 0u);
}

TEST_F(MachineTest, ConsoleReachesServicesAndDevices) {
    common::TextConsole console;
    machine.SetLogConsole(&console);
    EXPECT_EQ(machine.GetConsole(), &console);
    EXPECT_EQ(machine.bus->console, &console);
    EXPECT_EQ(machine.drives->console, &console);
    EXPECT_EQ(machine.bios->console, &console);
}

TEST_F(MachineTest, BusIsDrivenThroughTheMachine) {
    int32_t rate = 0;
    ASSERT_TRUE(machine.Start(&rate));
    // With a processor given, the bus is driven by a timer on that processor, so exactly one timer
    // appears in its list.
    EXPECT_EQ(machine.SetSoundRate(rate, machine.cpu), 1);
    ASSERT_EQ(machine.cpu->timers.size(), 1u);
    EXPECT_EQ(machine.cpu->timers[0].name, "_BusFreqEvent");
    // Without a processor the timer is taken away and the host has to call TickEventBus. 98 ticks
    // are a fiftieth of a second at 4900 Hz.
    EXPECT_EQ(machine.SetSoundRate(rate, nullptr), 98);
    EXPECT_TRUE(machine.cpu->timers.empty());
    // 4900 / 1000 is 4.9, cut down to 4 ticks per event. Six ticks are enough for one event but
    // too few for the second.
    for (int i = 0; i < 6; ++i) {
        machine.TickEventBus();
    }
    // 1000 Hz at 4900 Hz: every 4 ticks after the first.
    EXPECT_EQ(machine.bios->ticks, 1);
    machine.SetSoundPaused(true);
    EXPECT_TRUE(machine.bus->IsPaused());
}

TEST_F(MachineTest, StreamsCloneTheMachinesSoundOutput) {
    // Streams play on clones of the output, so the blocks are gathered in an object shared by the
    // output and its clones; the test can then read them without reaching the clone.
    auto capture = std::make_shared<SoundCapture>();
    CapturingSoundOutput output(capture);
    machine.SetSoundOutput(&output);
    machine.bios->withStream = true;
    int32_t rate = 22050;
    ASSERT_TRUE(machine.Start(&rate));
    machine.SetSoundRate(rate, nullptr);
    // 441 ticks are a fiftieth of a second at 22050 Hz and fill one block, so twice as many give
    // two.
    for (int i = 0; i < 441 * 2; ++i) {
        machine.TickEventBus();
    }
    ASSERT_EQ(capture->blocks.size(), 2u);
    EXPECT_EQ(capture->blocks[1].size(), 441u);
    EXPECT_EQ(capture->blocks[1][0], 100);
}

// A running machine with RAM contents, held keys, bus entries and a stream.
class MachineStateTest : public MachineTest {
protected:
    MachineStateTest() : capture(std::make_shared<SoundCapture>()), output(capture) {}

    // Both the saved and the loading machine go through these same steps, because a load needs the
    // same devices and memory size. An ASSERT that fails here leaves this function only, not the
    // test that called it.
    void Prepare(TestMachine& m) {
        m.SetSoundOutput(&output);
        int32_t rate = 22050;
        ASSERT_TRUE(m.CreateSubsystems());
        m.bios->withStream = true;
        ASSERT_TRUE(test_support::StartNamed(m, &rate));
        m.SetSoundRate(rate, nullptr);
    }

    // Must stay declared before output, which is built from it: members are initialised in the
    // order of their declaration.
    std::shared_ptr<SoundCapture> capture;
    CapturingSoundOutput output;
};

TEST_F(MachineStateTest, WholeMachineRoundTripsIntoAFreshMachine) {
    TestMachine original;
    Prepare(original);
    // The pattern differs from byte to byte, so shifted contents would be noticed. Offset 3 holds
    // 3 * 7 = 21, the value read back below.
    for (uint32_t a = 0; a < 2048; ++a) {
        original.memory->WriteByte(0x1000 + a, static_cast<uint8_t>(a * 7));
    }
    original.ForwardKey(0x41, true);
    // 500 ticks go past the first sound block of 441, so the state is saved in the middle of the
    // second one.
    for (int i = 0; i < 500; ++i) {
        original.TickEventBus();
    }
    const std::vector<uint8_t> bytes = test::SaveObjectBytes(original);
    ASSERT_FALSE(bytes.empty());
    // Breaks are suspended during a save and must be allowed again once it is over.
    EXPECT_EQ(original.breakSuspendCount, 0);
    EXPECT_GT(test::FindField(bytes, "CRFRQ"), 0);

    TestMachine fresh;
    Prepare(fresh);
    fresh.log.clear();
    ASSERT_TRUE(test::LoadObjectBytes(fresh, bytes));
    EXPECT_FALSE(fresh.IsLoadingState());
    EXPECT_EQ(fresh.breakSuspendCount, 0);
    EXPECT_EQ(fresh.log, (EventLog{"CPU.notify FFFF", "PORTS.notify FFFF", "MEMORY.notify FFFF",
                                   "BIOS.notify FFFF"}));
    EXPECT_EQ(fresh.memory->ReadByte(0x1000 + 3, 0), 21);
    EXPECT_TRUE(fresh.keyState->IsKeyDown(0x41));
    EXPECT_EQ(fresh.bus->GetTickCount(), 500);

    // Saving the loaded machine must give identical bytes. This covers the stored fields that are
    // not compared one by one above.
    EXPECT_EQ(test::SaveObjectBytes(fresh), bytes);
}

TEST_F(MachineStateTest, LoadRefusesAnotherVersionBeforeReadingAnything) {
    TestMachine original;
    Prepare(original);
    std::vector<uint8_t> bytes = test::SaveObjectBytes(original);
    ASSERT_FALSE(bytes.empty());
    // This is the position of the value within the bytes, not the version number itself; it is
    // used as an index below.
    const long version = test::FieldValue(bytes, "VER");
    ASSERT_EQ(test::FindField(bytes, "VER"), 0);  // the machine's own field comes first
    bytes[static_cast<size_t>(version)] = 1;

    TestMachine fresh;
    Prepare(fresh);
    fresh.log.clear();
    // The saved machine holds no key, so this one would be lost if the load got as far as the key
    // state. It is still down afterwards, which shows that the load stopped at the version.
    fresh.ForwardKey(0x20, true);
    EXPECT_FALSE(test::LoadObjectBytes(fresh, bytes));
    EXPECT_TRUE(fresh.log.empty());
    EXPECT_TRUE(fresh.keyState->IsKeyDown(0x20));
}

// The machine bounds the memory a state may declare by the largest memory it may have (1 MB
// for the processors it knows); a state with memory other than the machine's fails as well, as
// its devices placed their pages on the memory the machine has.
TEST_F(MachineStateTest, StoredMemoryOtherThanTheMachinesFailsToLoad) {
    TestMachine original;
    Prepare(original);
    const std::vector<uint8_t> bytes = test::SaveObjectBytes(original);
    ASSERT_FALSE(bytes.empty());
    const long size = test::FieldValue(bytes, "MSZ");
    ASSERT_GT(size, 0);
    EXPECT_EQ(original.GetMemoryLimit(), 1024u * 1024);

    // 512 KB is below the 1 MB limit but differs from the 128 KB of the machine; 2048 KB is above
    // the limit. The two sizes thus cover both reasons to refuse.
    for (const uint64_t stored : {uint64_t{512 * 1024}, uint64_t{2048 * 1024}}) {
        SCOPED_TRACE(stored);
        std::vector<uint8_t> changed = bytes;
        std::memcpy(changed.data() + size, &stored, sizeof(stored));
        TestMachine fresh;
        Prepare(fresh);
        EXPECT_FALSE(test::LoadObjectBytes(fresh, changed));
        // The refused size must leave no trace: the machine keeps its own 128 KB.
        EXPECT_EQ(fresh.memory->MemorySize(), 128u * 1024);
    }
}

TEST_F(MachineStateTest, MachineWithOtherDevicesFailsToLoad) {
    TestMachine original;
    Prepare(original);
    const std::vector<uint8_t> bytes = test::SaveObjectBytes(original);
    ASSERT_FALSE(bytes.empty());

    TestMachine fresh;
    Prepare(fresh);
    // One device disabled is enough to make the two device trees differ.
    fresh.video->enabled = false;
    EXPECT_FALSE(test::LoadObjectBytes(fresh, bytes));
    // A failed load has to undo what it set at its beginning. A suspend count left at 1 would keep
    // breaks off for as long as the machine runs.
    EXPECT_FALSE(fresh.IsLoadingState());
    EXPECT_EQ(fresh.breakSuspendCount, 0);
}

}  // namespace
}  // namespace emu
