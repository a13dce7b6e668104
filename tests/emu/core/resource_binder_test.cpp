// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/resource_binder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "emu/core/device.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/memory_map.h"
#include "emu/core/param_set.h"
#include "emu/core/port_map.h"

namespace {

using emu::Param;

// A device that declares its resources the way the chip models do and answers through handlers
// that identify it by the context they receive.
class TestDevice : public emu::Device {
public:
    // The binder is given an emu::Device pointer, and that is the address stored as the void
    // context. The cast must therefore go back through emu::Device first, because a void pointer
    // may only be turned back into the type it was made from, and then down to TestDevice.
    static TestDevice* From(void* context) {
        return static_cast<TestDevice*>(static_cast<emu::Device*>(context));
    }
    // Fills all size bytes with the tag, so a byte read gives 5Ah and a word read 5A5Ah however
    // the access is split.
    static bool PortRead(void* context, uint32_t, uint32_t size, void* value, uint8_t) {
        std::memset(value, From(context)->tag, size);
        return true;
    }
    // Answers like PortRead but also sets *retry to 1, which lets a test tell which of the two
    // kinds of reader was called.
    static bool PortReadEx(void* context, uint32_t, uint32_t size, void* value, uint8_t,
                           uint8_t* retry) {
        std::memset(value, From(context)->tag, size);
        *retry = 1;
        return true;
    }
    // Keeps the first byte of the data, whatever the size, so the tests check byte writes through
    // it.
    static bool PortWrite(void* context, uint32_t, uint32_t, const void* value) {
        From(context)->written = *static_cast<const uint8_t*>(value);
        return true;
    }
    static bool MemRead(void* context, uint32_t, uint32_t size, void* value, uint8_t) {
        std::memset(value, From(context)->tag, size);
        return true;
    }
    static bool MemWrite(void* context, uint32_t, uint32_t, const void* value) {
        From(context)->written = *static_cast<const uint8_t*>(value);
        return true;
    }
    // Records the vector it was called for. The true it returns lets a test tell a call that
    // reached the hook from one that found none.
    static bool Hook(void* context, uint32_t vector, uint32_t, uint32_t, emu::CpuInterface*,
                     uint64_t*) {
        From(context)->hooked = vector;
        return true;
    }

    // Differs from FFh, the value the tests expect from a port without a reader, so a single read
    // shows whether the handler is installed.
    uint8_t tag = 0x5A;
    // Zero means that no write has arrived, so the tests write nonzero values.
    uint8_t written = 0;
    uint32_t hooked = 0;

    // Device variables of the declarations; true in the enabled variable asks for exact values.
    bool enabled = true;
    // The request is taken from value and size when the parameter is declared. Both must be set
    // before the Add call, and changing them later does not move the range.
    uint64_t value = 0;
    uint64_t size = 0;
};

// GoogleTest builds a new fixture for each test, so every test starts with empty maps and an
// undeclared device.
class ResourceBinderTest : public ::testing::Test {
protected:
    // Memory windows are counted in pages of 1 KB, so this 1 MB is pages 0 to 1023.
    ResourceBinderTest() { memory.Allocate(1024 * 1024, 0, 0); }

    // The device's port range "PORTS", count ports from first, with its byte handlers; null when
    // the declaration fails.
    Param* DeclarePorts(uint64_t first, uint64_t count) {
        device.value = first;
        device.size = count;
        if (!device.params->AddPortRange("PORTS", true, &device.enabled, &device.value,
                                         &device.size, &TestDevice::PortRead,
                                         &TestDevice::PortWrite)) {
            return nullptr;
        }
        return device.params->Lookup("PORTS");
    }

    emu::ResourceBinder binder;
    emu::MemoryMap memory;
    emu::PortMap ports;
    emu::InterruptSystem interrupts;
    // The maps hold this object's address as the handler context, so it must outlive every access
    // made through them.
    TestDevice device;
    uint8_t retry = 0;
};

TEST_F(ResourceBinderTest, MemoryWindowInstallsPagesWithTheDeviceAsContext) {
    // Page 2E0h is address B8000h (2E0h * 400h), and 20h pages are 32 KB, so the window ends at
    // BFFFFh.
    device.value = 0x2E0;
    device.size = 0x20;
    ASSERT_TRUE(device.params->AddMemoryWindow("MEMORY", true, &device.enabled, &device.value,
                                               &device.size, &TestDevice::MemRead,
                                               &TestDevice::MemWrite));
    // Declaring the parameter clears the enabled variable, which started as true. It becomes true
    // again when the resource is applied.
    EXPECT_FALSE(device.enabled);
    Param* param = device.params->Lookup("MEMORY");
    ASSERT_TRUE(binder.ApplyMemory(&memory, param, &device));
    EXPECT_TRUE(device.enabled);
    EXPECT_TRUE(param->applied);
    EXPECT_EQ(param->appliedValue, 0x2E0u);
    EXPECT_EQ(param->appliedSize, 0x20u);
    // The loop takes one page more on each side, 2DFh and 300h, to show that the window does not
    // spill over its ends.
    for (uint32_t page = 0x2DF; page <= 0x300; ++page) {
        const bool inside = page >= 0x2E0 && page < 0x300;
        const emu::PageDescriptor& d = memory.PageTable()[page];
        EXPECT_EQ(d.read.context == static_cast<emu::Device*>(&device), inside) << page;
        EXPECT_EQ(d.write.context == static_cast<emu::Device*>(&device), inside) << page;
        EXPECT_EQ((d.flags & emu::PageFlag::kReadKeepAddress) != 0, false) << page;
    }
    EXPECT_EQ(memory.ReadWord(0xB8000, 0), 0x5A5A);
    // The last byte of the window, in page 2FFh.
    memory.WriteByte(0xBFFFF, 0x33);
    EXPECT_EQ(device.written, 0x33);
}

TEST_F(ResourceBinderTest, MemoryWindowPastTheMapFails) {
    // With no device variables given, the request is written straight into the parameter below.
    ASSERT_TRUE(device.params->AddMemoryWindow("MEMORY", true, nullptr, nullptr, nullptr,
                                               &TestDevice::MemRead, nullptr));
    Param* param = device.params->Lookup("MEMORY");
    // Asks for pages 1020 to 1029, which start inside the 1 MB and run past its last page, 1023.
    param->requestedValue = 1020;
    param->requestedSize = 10;
    EXPECT_FALSE(binder.ApplyMemory(&memory, param, &device));
    EXPECT_FALSE(param->applied);
    // The pages that exist keep the handler.
    EXPECT_EQ(memory.PageTable()[1025].read.context, static_cast<emu::Device*>(&device));

    // A write-only window cannot fail: the map answers true for any range.
    TestDevice writer;
    ASSERT_TRUE(writer.params->AddMemoryWindow("MEMORY", true, nullptr, nullptr, nullptr, nullptr,
                                               &TestDevice::MemWrite));
    Param* writeOnly = writer.params->Lookup("MEMORY");
    writeOnly->requestedValue = 1020;
    writeOnly->requestedSize = 10;
    EXPECT_TRUE(binder.ApplyMemory(&memory, writeOnly, &writer));
}

TEST_F(ResourceBinderTest, PortRangePastTheLastPortFailsAfterInstallingWhatFits) {
    // FFFCh + 8 is 10004h: ports FFFCh to FFFFh exist and the other four do not.
    Param* param = DeclarePorts(0xFFFC, 8);
    ASSERT_NE(param, nullptr);
    EXPECT_FALSE(binder.ApplyPorts(&ports, param, &device));
    EXPECT_FALSE(device.enabled);
    EXPECT_FALSE(param->applied);
    EXPECT_EQ(device.value, 0xFFFCu);
    EXPECT_EQ(ports.ReadByte(0xFFFC, 0, &retry), 0x5A);
    EXPECT_EQ(ports.ReadByte(0xFFFF, 0, &retry), 0x5A);
    // The range does not wrap round to port 0.
    EXPECT_EQ(ports.ReadByte(0x0000, 0, &retry), 0xFF);
    // The read side failed first: no write handler was installed.
    ports.WriteByte(0xFFFC, 0x77);
    EXPECT_EQ(device.written, 0);
}

TEST_F(ResourceBinderTest, PortRangeInstallsReadersAndWriters) {
    Param* param = DeclarePorts(0x3F8, 8);
    ASSERT_NE(param, nullptr);
    ASSERT_TRUE(binder.ApplyPorts(&ports, param, &device));
    EXPECT_TRUE(device.enabled);
    // Ports 3F7h and 400h are the neighbours of the range 3F8h to 3FFh and must stay unclaimed.
    EXPECT_EQ(ports.ReadByte(0x3F7, 0, &retry), 0xFF);
    EXPECT_EQ(ports.ReadWord(0x3F8, 0, &retry), 0x5A5A);
    EXPECT_EQ(ports.ReadByte(0x3FF, 0, &retry), 0x5A);
    EXPECT_EQ(ports.ReadByte(0x400, 0, &retry), 0xFF);
    ports.WriteByte(0x3FF, 0x44);
    EXPECT_EQ(device.written, 0x44);

    // Extended readers and write-only ranges.
    TestDevice other;
    other.tag = 0x6B;
    // The fixed forms take the values themselves instead of pointers to device variables.
    ASSERT_TRUE(other.params->AddPortRangeFixedEx("PORTS", true, true, 0x1F0, 2,
                                                  &TestDevice::PortReadEx, nullptr));
    ASSERT_TRUE(
        other.params->AddWriteOnlyPortRange("CTRL", true, true, 0x3F6, 1, &TestDevice::PortWrite));
    ASSERT_TRUE(binder.ApplyPorts(&ports, other.params->Lookup("PORTS"), &other));
    ASSERT_TRUE(binder.ApplyPorts(&ports, other.params->Lookup("CTRL"), &other));
    EXPECT_EQ(ports.ReadByte(0x1F1, 0, &retry), 0x6B);
    EXPECT_EQ(retry, 1);

    // A parameter that carries both readers installs only the plain one.
    Param* both = device.params->Lookup("PORTS");
    both->handler2 = reinterpret_cast<emu::ParamHandler>(&TestDevice::PortReadEx);
    ASSERT_TRUE(binder.ApplyPorts(&ports, both, &device));
    EXPECT_EQ(ports.ReadByte(0x3F8, 0, &retry), 0x5A);
    // The extended read above left 1 here, so 0 shows both that the plain reader answered and that
    // the read cleared the old value.
    EXPECT_EQ(retry, 0);
    // A write-only range leaves reads unclaimed, while the write below still reaches its handler.
    EXPECT_EQ(ports.ReadByte(0x3F6, 0, &retry), 0xFF);
    ports.WriteByte(0x3F6, 0x99);
    EXPECT_EQ(other.written, 0x99);
}

TEST_F(ResourceBinderTest, VectorHooksGoToTheirTables) {
    ASSERT_TRUE(device.params->AddVectorHookFixed("EmuInt10", true, 0x10, 1, &TestDevice::Hook));
    ASSERT_TRUE(device.params->AddVectorHook2Fixed("TRACE", true, 0xFE, 2, &TestDevice::Hook));
    ASSERT_TRUE(binder.ApplyVectorHook(&interrupts, device.params->Lookup("EmuInt10"), &device));
    uint64_t cycles = 0;
    EXPECT_TRUE(interrupts.CallVectorHook(0x10, 0, 0, &cycles));
    EXPECT_EQ(device.hooked, 0x10u);
    // The two hook tables are separate: vector 10h is set in the first and stays empty in the
    // second.
    EXPECT_FALSE(interrupts.CallVectorHook2(0x10, 0, 0, &cycles));

    // Vectors FEh and FFh fit; a range running past FFh is refused after the ones that fit.
    Param* trace = device.params->Lookup("TRACE");
    ASSERT_TRUE(binder.ApplyVectorHook2(&interrupts, trace, &device));
    EXPECT_TRUE(interrupts.CallVectorHook2(0xFF, 0, 0, &cycles));
    // Vectors FFh, 100h and 101h are requested, and just the first exists.
    trace->requestedValue = 0xFF;
    trace->requestedSize = 3;
    // Empties the entry left by the successful call above. The hook found at FFh afterwards must
    // then come from the refused one, which installs what fits before it fails.
    interrupts.SetVectorHook2(0xFF, nullptr, nullptr);
    EXPECT_FALSE(binder.ApplyVectorHook2(&interrupts, trace, &device));
    EXPECT_FALSE(trace->applied);
    EXPECT_TRUE(interrupts.CallVectorHook2(0xFF, 0, 0, &cycles));

    // A count that is negative as a signed 32-bit number.
    trace->requestedValue = 0;
    // Read as a signed number this is -1, so the range is refused before even vector 0 gets a
    // hook.
    trace->requestedSize = 0xFFFFFFFF;
    EXPECT_FALSE(binder.ApplyVectorHook2(&interrupts, trace, &device));
    EXPECT_FALSE(interrupts.CallVectorHook2(0x00, 0, 0, &cycles));
}

TEST_F(ResourceBinderTest, IrqAndDmaAreOnlyRecorded) {
    uint64_t line = 5;
    bool irqOn = true;
    ASSERT_TRUE(device.params->AddIrq("IRQ", true, &irqOn, &line));
    uint64_t channel = 2;
    uint64_t channels = 1;
    bool dmaOn = false;
    ASSERT_TRUE(device.params->AddDma("DMA", true, &dmaOn, &channel, &channels));
    Param* irq = device.params->Lookup("IRQ");
    Param* dma = device.params->Lookup("DMA");
    // The call receives no interrupt system and no device, just the parameter, so its visible
    // effect is on the parameter and the variables bound to it.
    EXPECT_TRUE(binder.ApplyIrq(irq));
    EXPECT_TRUE(irqOn);
    EXPECT_EQ(line, 5u);
    EXPECT_TRUE(binder.ApplyDma(dma));
    // The variable started as false, so applying the parameter is what sets it.
    EXPECT_TRUE(dmaOn);
    EXPECT_EQ(dma->appliedValue, 2u);
}

TEST_F(ResourceBinderTest, RefusesWrongTypesAndMissingArguments) {
    ASSERT_TRUE(device.params->AddPortRangeFixed("PORTS", true, true, 0x60, 1,
                                                 &TestDevice::PortRead, nullptr));
    uint64_t channel = 1;
    ASSERT_TRUE(device.params->AddDma("DMA", true, nullptr, &channel, nullptr));
    // Named apart from the fixture's port map, ports, which is passed along with it below.
    Param* ports8 = device.params->Lookup("PORTS");
    Param* dma = device.params->Lookup("DMA");

    EXPECT_FALSE(binder.ApplyIrq(dma));
    EXPECT_FALSE(binder.ApplyIrq(nullptr));
    EXPECT_FALSE(binder.ApplyDma(ports8));
    EXPECT_FALSE(binder.ApplyMemory(&memory, ports8, &device));
    EXPECT_FALSE(binder.ApplyPorts(nullptr, ports8, &device));
    EXPECT_FALSE(binder.ApplyPorts(&ports, nullptr, &device));
    EXPECT_FALSE(binder.ApplyVectorHook(&interrupts, ports8, &device));
    EXPECT_FALSE(binder.ApplyVectorHook2(nullptr, ports8, &device));
    // None of the refused calls above installed the reader of port 60h.
    EXPECT_EQ(ports.ReadByte(0x60, 0, &retry), 0xFF);

    // A port count whose low 32 bits are 0.
    ports8->requestedSize = uint64_t{1} << 32;
    EXPECT_FALSE(binder.ApplyPorts(&ports, ports8, &device));
}

TEST_F(ResourceBinderTest, InactiveParameterIsResetAndInstallsNothing) {
    Param* param = DeclarePorts(0x60, 4);
    ASSERT_NE(param, nullptr);
    ASSERT_TRUE(binder.ApplyPorts(&ports, param, &device));
    ASSERT_TRUE(device.enabled);
    // Deactivating clears the device's enabled variable at once, without waiting for the next
    // apply.
    ASSERT_TRUE(device.params->Deactivate("PORTS"));
    EXPECT_FALSE(device.enabled);

    device.value = 0x1234;  // the reset puts the request back
    device.enabled = true;
    // An inactive parameter counts as success although nothing is installed, so a true result
    // alone does not mean that the resource is in use. The applied field tells the two apart.
    EXPECT_TRUE(binder.ApplyPorts(&ports, param, &device));
    EXPECT_FALSE(param->applied);
    EXPECT_FALSE(device.enabled);
    EXPECT_EQ(device.value, 0x60u);
    // Port 1234h would answer with the tag if the changed variable had been used as the request.
    EXPECT_EQ(ports.ReadByte(0x1234, 0, &retry), 0xFF);
}

TEST_F(ResourceBinderTest, RemovingAParameterLeavesItsHandlersInstalled) {
    ASSERT_TRUE(device.params->AddPortRangeFixed("PORTS", true, true, 0x60, 1,
                                                 &TestDevice::PortRead, nullptr));
    ASSERT_TRUE(binder.ApplyPorts(&ports, device.params->Lookup("PORTS"), &device));
    // The port map goes on answering without the parameter, so the device itself must stay alive
    // as long as its ports can be read.
    ASSERT_TRUE(device.params->Remove("PORTS"));
    EXPECT_EQ(ports.ReadByte(0x60, 0, &retry), 0x5A);
}

}  // namespace
