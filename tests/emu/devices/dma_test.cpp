// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/event_bus.h"
#include "emu/core/port_map.h"
#include "emu/devices/chipset_test_support.h"
#include "emu/devices/dma_controller.h"
#include "support/console_lines.h"

namespace emu {
namespace {

using test_support::TakeConsoleLines;

// A started controller on a 22050 Hz bus, its ports in a port map.
class DmaTest : public ::testing::Test {
protected:
    DmaTest() {
        machine.console = &console;
        bus.SetRate(22050, nullptr);
        int32_t rate = 0;
        EXPECT_TRUE(Start(dma, 0, &rate));
        EXPECT_EQ(rate, 2000);
        for (uint32_t port : {0x00u, 0x80u}) {
            for (uint32_t p = port; p < port + 16; ++p) {
                ports.SetReadHandler(p, &dma, &DmaController::ReadPort);
                ports.SetWriteHandler(p, &dma, &DmaController::WritePort);
            }
        }
    }

    void Attach(DmaController& device) {
        device.AttachSubsystems(&machine, &bus, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
        for (int i = 0; i < 4; ++i) {
            device.GetChannel(i)->AttachSubsystems(&machine, &bus, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Attaches device, declares the ports of configuration and starts it.
    bool Start(DmaController& device, int32_t configuration, int32_t* rate) {
        Attach(device);
        return device.ConnectPorts(configuration) && device.Init(rate);
    }

    void Out(uint32_t port, uint8_t value) { ports.WriteByte(port, value); }
    uint8_t In(uint32_t port, uint8_t quiet = 0) { return ports.ReadByte(port, quiet, &retry); }
    void Event() {
        uint64_t calls = 0;
        uint64_t data = 0;
        EXPECT_TRUE(DmaController::OnTransferEvent(&dma, &calls, &data));
    }
    // Programs channel 0 as the example does: enabled controller, the mode byte, a
    // count and a software request.
    void ProgramChannel0(uint8_t mode, uint16_t count) {
        Out(0x08, 0x00);
        Out(0x0B, mode);
        Out(0x0C, 0x00);
        Out(0x01, static_cast<uint8_t>(count));
        Out(0x01, static_cast<uint8_t>(count >> 8));
        Out(0x09, 0x04);
    }

    // Programs channel 0 without a request: enabled controller, the mode byte, the address and
    // count, and the channel unmasked.
    void SetUpChannel0(uint8_t mode, uint16_t address, uint16_t count) {
        Out(0x08, 0x00);
        Out(0x0B, mode);
        Out(0x0C, 0x00);
        Out(0x00, static_cast<uint8_t>(address));
        Out(0x00, static_cast<uint8_t>(address >> 8));
        Out(0x01, static_cast<uint8_t>(count));
        Out(0x01, static_cast<uint8_t>(count >> 8));
        Out(0x0A, 0x00);
    }

    common::TextConsole console;
    test::FakeMachine machine;
    EventBus bus;
    PortMap ports;
    DmaController dma;
    uint8_t retry = 0;
};

TEST_F(DmaTest, BlockVerifyTransferSetsTheTerminalCountThatOneStatusReadReports) {
    dma.GetChannel(0)->TraceEVENT[0] = true;
    ProgramChannel0(0x80, 0x0005);  // channel 0, block, verify
    Event();
    DmaChannel* channel = dma.GetChannel(0);
    EXPECT_EQ(channel->currentAddress, 6);
    EXPECT_EQ(channel->currentCount, 0xFFFF);
    EXPECT_TRUE(channel->terminalCount);
    const std::vector<std::string> lines = TakeConsoleLines(console);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[DMA CH 0] Transfer Verify Event (block, [0h+0h]:=6 values, need 65536 more)");

    EXPECT_EQ(In(0x08, 1), 0x01);  // quiet: reported, not cleared, not kept
    EXPECT_EQ(dma.status, 0x00);
    EXPECT_EQ(In(0x08), 0x01);
    EXPECT_EQ(dma.status, 0x01);
    EXPECT_EQ(In(0x08), 0x00);
    EXPECT_FALSE(channel->terminalCount);
    // A channel whose terminal count is set is not served, even with a request.
    channel->softwareRequest = true;
    channel->terminalCount = true;
    Event();
    EXPECT_EQ(channel->currentAddress, 6);
}

// The 8237 clears the channel's request bit at terminal count and, without auto-initialise, sets
// its mask bit: once the guest has read the status, the finished block does not run again.
TEST_F(DmaTest, TerminalCountEndsTheRequestThatStartedTheBlock) {
    struct Case {
        uint8_t mode;
        bool hardware;  // an unmasked hardware request in place of the software one
        uint16_t address;
        uint16_t count;
        bool masked;
    };
    const Case cases[] = {
        {0x80, false, 0x0006, 0xFFFF, true},   // block, verify
        {0x90, false, 0x0000, 0x0005, false},  // auto-initialise: reloaded, left unmasked
        {0x40, false, 0x0006, 0xFFFF, true},   // single
        {0x80, true, 0x0006, 0xFFFF, true},    // the mask holds the hardware request back
    };
    DmaChannel* channel = dma.GetChannel(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << int{c.mode} << (c.hardware ? " DREQ" : ""));
        In(0x08);  // no terminal count left from the case before
        SetUpChannel0(c.mode, 0x0000, 0x0005);
        if (c.hardware) {
            channel->SetHardwareRequest(true);
        } else {
            Out(0x09, 0x04);
        }
        Event();
        EXPECT_FALSE(channel->softwareRequest);
        EXPECT_EQ(channel->masked, c.masked);
        EXPECT_EQ(In(0x08) & 0x01, 0x01);  // the guest sees the terminal count, which clears it
        Event();
        EXPECT_EQ(channel->currentAddress, c.address);
        EXPECT_EQ(channel->currentCount, c.count);
        EXPECT_EQ(In(0x08) & 0x01, 0x00) << "a second terminal count the guest never asked for";
        channel->SetHardwareRequest(false);
    }
}

TEST_F(DmaTest, NothingIsServedUntilTheCommandEnablesTheController) {
    Out(0x08, 0x04);
    Out(0x0B, 0x80);
    Out(0x01, 0x05);
    Out(0x01, 0x00);
    Out(0x09, 0x04);
    Event();
    EXPECT_EQ(dma.GetChannel(0)->currentCount, 5);
    Out(0x08, 0x00);
    Out(0x0D, 0x00);  // a master clear drops the request
    Out(0x08, 0x00);
    Event();
    EXPECT_EQ(dma.GetChannel(0)->currentCount, 5);
    Out(0x09, 0x04);
    Event();
    EXPECT_EQ(dma.GetChannel(0)->currentCount, 0xFFFF);
}

// A master clear clears the status register as a reset does: a terminal count reached before
// it is not reported after it.
TEST_F(DmaTest, MasterClearClearsTheTerminalCountsOfTheStatus) {
    ProgramChannel0(0x80, 0x0005);
    Event();
    ASSERT_TRUE(dma.GetChannel(0)->terminalCount);
    Out(0x0D, 0x00);
    EXPECT_EQ(In(0x08), 0x00);
    EXPECT_FALSE(dma.GetChannel(0)->terminalCount);
}

// The 8237 comes out of a reset, and out of a master clear (which has the same effect), with its
// command register clear, and bit 2 clear means enabled: a channel programmed then runs without
// another command byte, and the memory refresh of channel 0 counts once the guest unmasks it.
TEST_F(DmaTest, ResetAndMasterClearLeaveTheControllerEnabled) {
    struct Case {
        const char* name;
        int command;  // written before the master clear; -1: the controller as Init left it
    };
    const Case cases[] = {
        {"after Init", -1},
        {"master clear of an enabled controller", 0x00},
        {"master clear of a disabled controller", 0x04},
    };
    DmaChannel* channel = dma.GetChannel(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.command >= 0) {
            Out(0x08, static_cast<uint8_t>(c.command));
            Out(0x0D, 0x00);
        }
        EXPECT_FALSE(dma.disabled);
        Out(0x0B, 0x80);  // channel 0, block, verify
        Out(0x01, 0x05);
        Out(0x01, 0x00);
        Out(0x09, 0x04);
        Event();
        EXPECT_EQ(channel->currentCount, 0xFFFF);
        EXPECT_EQ(In(0x08) & 0x01, 0x01);
        Out(0x0B, 0x58);  // refresh: single, auto-initialise
        Out(0x01, 0x03);
        Out(0x01, 0x00);
        Out(0x0A, 0x00);
        DmaChannel::OnRequestEdges(channel, 2);
        EXPECT_EQ(In(0x01), 0x01);  // the low byte of the count, two refresh cycles on
        In(0x01);
    }
}

TEST_F(DmaTest, SingleModeMovesAtMost256BytesPerEvent) {
    ProgramChannel0(0x40, 0x03FF);
    DmaChannel* channel = dma.GetChannel(0);
    const uint16_t expected[4] = {0x02FF, 0x01FF, 0x00FF, 0xFFFF};
    for (uint16_t count : expected) {
        EXPECT_FALSE(channel->terminalCount);
        Event();
        EXPECT_EQ(channel->currentCount, count);
    }
    EXPECT_TRUE(channel->terminalCount);
    EXPECT_EQ(channel->currentAddress, 0x0400);
}

TEST_F(DmaTest, AutoInitialiseReloadsAndDecrementWrapsInsideThePage) {
    Out(0x81, 0x03);  // channel 2's page
    Out(0x08, 0x00);
    Out(0x0B, 0xB2);  // channel 2, block, auto-initialise, decrement, verify
    Out(0x04, 0x00);
    Out(0x04, 0x00);
    Out(0x05, 0x01);
    Out(0x05, 0x00);
    Out(0x09, 0x06);
    Event();
    DmaChannel* channel = dma.GetChannel(2);
    EXPECT_TRUE(channel->terminalCount);
    EXPECT_EQ(channel->currentAddress, 0x0000);  // reloaded from the base
    EXPECT_EQ(channel->currentCount, 0x0001);
    EXPECT_EQ(channel->pageAddress, 0x30000u);
    // Without the reload the address steps down from 0000h to FFFEh in the same page.
    channel->autoInit = false;
    Out(0x09, 0x06);  // the terminal count ended the request: the guest asks again
    Event();
    EXPECT_EQ(channel->currentAddress, 0xFFFE);
    EXPECT_EQ(channel->pageAddress, 0x30000u);
}

TEST_F(DmaTest, MasksHoldHardwareRequestsButNotSoftwareOnes) {
    Out(0x08, 0x00);
    Out(0x0F, 0x05);  // masks 0 and 2, unmasks 1 and 3
    const bool masks[4] = {true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dma.GetChannel(i)->masked, masks[i]) << i;
    }
    DmaChannel* channel = dma.GetChannel(2);
    channel->SetHardwareRequest(true);
    EXPECT_FALSE(channel->IsRequesting());
    EXPECT_EQ(In(0x08), 0x40);  // the hardware request shows in bit 6
    Out(0x09, 0x06);
    EXPECT_TRUE(channel->IsRequesting());
    Out(0x0E, 0x00);
    EXPECT_FALSE(dma.GetChannel(0)->masked);
}

// A request line's edges (the XT's refresh requests on channel 0) wait until the controller is
// next accessed: each is one transfer of single and demand mode, a whole count of block mode.
TEST_F(DmaTest, RequestEdgesAreServedAtTheNextAccess) {
    struct Case {
        uint8_t mode;
        uint64_t edges;
        uint16_t address;
        uint16_t count;
        bool terminal;
        bool masked;
    };
    const Case cases[] = {
        {0x58, 2, 0x1002, 0x0001, false, false},  // single, auto-initialise, increment
        {0x58, 4, 0x1000, 0x0003, true, false},   // the count ran out and reloaded
        {0x58, 9, 0x1001, 0x0002, true, false},   // and went on into the next count
        {0x18, 2, 0x1002, 0x0001, false, false},  // demand: one transfer per request too
        {0x78, 2, 0x0FFE, 0x0001, false, false},  // decrement
        {0x48, 9, 0x1004, 0xFFFF, true, true},    // no auto-initialise: masked at the end
        {0x98, 2, 0x1000, 0x0003, true, false},   // block: every request runs the count
        {0xD8, 2, 0x1000, 0x0003, false, false},  // cascade: nothing
    };
    int updates = 0;
    dma.SetRequestUpdater([](void* context) { ++*static_cast<int*>(context); }, &updates);
    DmaChannel* channel = dma.GetChannel(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int{c.mode} << " " << c.edges);
        In(0x08);  // no terminal count left from the case before
        SetUpChannel0(c.mode, 0x1000, 0x0003);
        DmaChannel::OnRequestEdges(channel, static_cast<uint32_t>(c.edges));
        EXPECT_EQ(channel->requestEdges, c.edges);
        EXPECT_EQ(channel->currentCount, 0x0003);  // nothing until the guest looks
        const int before = updates;
        EXPECT_EQ(In(0x08) & 0x01, c.terminal ? 0x01 : 0x00);
        EXPECT_EQ(updates, before + 1);
        EXPECT_EQ(channel->currentAddress, c.address);
        EXPECT_EQ(channel->currentCount, c.count);
        EXPECT_EQ(channel->masked, c.masked);
    }
    // A masked channel and a disabled controller let the edges go by; the debugger's quiet read
    // leaves them waiting.
    Out(0x0B, 0x58);
    Out(0x0A, 0x04);
    DmaChannel::OnRequestEdges(channel, 5);
    EXPECT_EQ(In(0x08, 1), 0x00);
    EXPECT_EQ(channel->requestEdges, 5u);
    Out(0x0A, 0x00);
    EXPECT_EQ(channel->currentCount, 0x0003);
    Out(0x08, 0x04);
    DmaChannel::OnRequestEdges(channel, 5);
    Out(0x08, 0x00);
    EXPECT_EQ(channel->currentCount, 0x0003);
}

TEST_F(DmaTest, FixedAndRotatingPriority) {
    Out(0x08, 0x10);  // rotating priority
    Out(0x0B, 0x80);
    Out(0x0B, 0x81);
    for (uint32_t countPort : {0x01u, 0x03u}) {
        Out(countPort, 0x00);
        Out(countPort, 0x00);
    }
    Out(0x09, 0x04);
    Out(0x09, 0x05);
    int32_t priority = -1;
    EXPECT_EQ(dma.PickRequestingChannel(&priority), 0);
    EXPECT_EQ(priority, 0);
    Event();
    EXPECT_TRUE(dma.GetChannel(0)->terminalCount);
    EXPECT_FALSE(dma.GetChannel(1)->terminalCount);
    const uint8_t rotated[4] = {3, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dma.GetChannel(i)->priority, rotated[i]) << i;
    }
    Event();
    EXPECT_TRUE(dma.GetChannel(1)->terminalCount);
}

// The register patterns of an XT BIOS POST: the flip-flop, the page registers and their decode.
TEST_F(DmaTest, FlipFlopIsSharedByEveryChannel) {
    Out(0x0C, 0x00);
    Out(0x00, 0x34);  // channel 0 address low byte
    Out(0x02, 0x12);  // the next access is a high byte, here of channel 1
    EXPECT_EQ(dma.GetChannel(0)->baseAddress, 0x0034);
    EXPECT_EQ(dma.GetChannel(1)->baseAddress, 0x1200);
    Out(0x00, 0x56);  // low byte again
    Out(0x00, 0x78);
    EXPECT_EQ(dma.GetChannel(0)->currentAddress, 0x7856);
    EXPECT_EQ(In(0x00), 0x56);
    Out(0x0C, 0x00);  // the next access is a low byte whatever came before
    EXPECT_EQ(In(0x00), 0x56);
    EXPECT_EQ(In(0x02), 0x12);  // channel 1's high byte
    Out(0x0D, 0x00);
    EXPECT_EQ(In(0x00), 0x56);
    // The POST's walking pattern: write FFh, FFh to every address and count register and read
    // them back, then 00h, 00h.
    for (uint8_t pattern : {0xFF, 0x00, 0x55, 0xAA}) {
        for (uint32_t port = 0; port < 8; ++port) {
            Out(port, pattern);
            Out(port, pattern);
            EXPECT_EQ(In(port), pattern) << port;
            EXPECT_EQ(In(port), pattern) << port;
        }
    }
}

TEST_F(DmaTest, PageRegistersAndTheirDecodeTable) {
    struct Case {
        uint32_t port;
        int channel;     // channel whose page a write sets, -1 for the extra register
        bool readsPage;  // a read returns that channel's page
    };
    const Case cases[] = {
        {0x80, 0, false}, {0x81, 2, true}, {0x82, 3, true}, {0x83, 1, true}, {0x84, -1, false},
        {0x87, -1, true}, {0x89, 2, true}, {0x8A, 3, true}, {0x8B, 1, true}, {0x8F, -1, false},
    };
    for (const Case& c : cases) {
        DmaController fresh;
        int32_t rate = 0;
        ASSERT_TRUE(Start(fresh, 0, &rate));
        uint8_t value = 0xFF;
        ASSERT_TRUE(DmaController::WritePort(&fresh, c.port, 1, &value));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(fresh.GetChannel(i)->pageAddress, i == c.channel ? 0xF0000u : 0u)
                << std::hex << c.port << " channel " << i;
        }
        EXPECT_EQ(fresh.extra[c.port], 0xFF) << std::hex << c.port;
        value = 0x00;
        ASSERT_TRUE(DmaController::ReadPort(&fresh, c.port, 1, &value, 0));
        // A page reads 0Fh after the write when it was written; the extra registers read FFh
        // from Init; 87h reads channel 0's page (0, since its writes went elsewhere).
        const uint8_t expected = c.port == 0x87 ? 0x00 : (c.readsPage ? 0x0F : 0xFF);
        EXPECT_EQ(value, expected) << std::hex << c.port;
    }
    // Port 80h reads the extra register although its writes set channel 0's page.
    Out(0x80, 0x0A);
    EXPECT_EQ(In(0x80), 0xFF);
    EXPECT_EQ(In(0x87), 0x0A);
}

TEST_F(DmaTest, OtherConfigurationsDecodeChannel0PageAt87h) {
    DmaController wide;
    int32_t rate = 0;
    ASSERT_TRUE(Start(wide, 1, &rate));
    uint8_t value = 0xAB;
    DmaController::WritePort(&wide, 0x87, 1, &value);
    EXPECT_EQ(wide.GetChannel(0)->pageAddress, 0xAB0000u);
    DmaController::WritePort(&wide, 0x80, 1, &value);
    EXPECT_EQ(wide.extra[0x80], 0xAB);
    // Configuration 2: even ports from C0h, status at D0h, temporary at DAh.
    DmaController at = DmaController();
    ASSERT_TRUE(Start(at, 2, &rate));
    EXPECT_NE(at.params->Lookup("PORTS_C0"), nullptr);
    EXPECT_EQ(at.params->Lookup("PORTS_00"), nullptr);
    value = 0x12;
    DmaController::WritePort(&at, 0xC4, 1, &value);
    EXPECT_EQ(at.GetChannel(1)->baseAddress, 0x12);
    DmaController::ReadPort(&at, 0xDE, 1, &value, 0);
    EXPECT_EQ(value, 0xFF);
    DmaController::ReadPort(&at, 0xDA, 1, &value, 0);
    EXPECT_EQ(value, 0x00);
    EXPECT_FALSE(at.ConnectPorts(3));
    EXPECT_EQ(at.GetChannel(0)->pageMask, 0xFFu);
}

TEST_F(DmaTest, WideAccessesAreSplitIntoBytes) {
    uint16_t word = 0x1234;
    EXPECT_FALSE(DmaController::WritePort(&dma, 0x00, 2, &word));
    ports.WriteWord(0x00, 0x1234);  // address low byte, then count low byte of channel 0
    EXPECT_EQ(dma.GetChannel(0)->baseAddress, 0x0034);
    EXPECT_EQ(dma.GetChannel(0)->baseCount, 0x1200);
    EXPECT_EQ(In(0x0F), 0x00);  // temporary register
}

TEST_F(DmaTest, ABreakingReadLeavesTheFlipFlop) {
    dma.GetChannel(0)->BreakReadREG[DmaChannel::kRegOffset] = true;
    machine.hook = [](bool* request, bool* print) {
        *request = true;
        *print = true;
        return true;
    };
    Out(0x00, 0x11);
    Out(0x00, 0x22);
    EXPECT_EQ(In(0x00), 0x11);
    EXPECT_EQ(In(0x00), 0x11);
    EXPECT_FALSE(dma.flipFlop);
    // A breaking write changes nothing.
    dma.BreakWriteREG[DmaController::kRegCommand] = true;
    Out(0x08, 0x04);
    EXPECT_FALSE(dma.disabled);
}

TEST_F(DmaTest, TraceLinesOfModeAndControllerRegisters) {
    dma.TraceWriteREG[DmaController::kRegMode] = true;
    dma.TraceWriteREG[DmaController::kRegMaskAll] = true;
    dma.TraceWriteREG[DmaController::kRegReset] = true;
    dma.TraceReadSTS = true;
    Out(0x0B, 0x58);
    Out(0x0F, 0x05);
    Out(0x0D, 0x00);
    In(0x08);
    EXPECT_EQ(TakeConsoleLines(console),
              (std::vector<std::string>{
                  "[DMA CH 0] =>MODE = 58h ( workMode=single, autoInit=True , addrStep=+1, "
                  "transMode=from mem)",
                  "[DMA] =>MASK_ALL = 05h ( ch[3..0].Masked=0101 )",
                  "[DMA] =>RESET = 00h (\"Master\" clear cmd,sts,dreq,mask regs and idle)",
                  "[DMA] <=STATUS = 00h ( chTerminalCountReached[3..0]=0000, "
                  "chTransferRequest[7..4]=0000 )"}));
    EXPECT_EQ(dma.GetChannel(0)->transferType, DmaChannel::kTypeFromMemory);
    EXPECT_TRUE(dma.GetChannel(0)->autoInit);
}

TEST_F(DmaTest, TraceLinesOfChannelRegisters) {
    DmaChannel& channel = *dma.GetChannel(1);
    for (int reg = 0; reg < DmaChannel::kRegisterCount; ++reg) {
        channel.TraceWriteREG[reg] = channel.TraceReadREG[reg] = true;
    }
    channel.WriteMode(0x65);
    channel.WritePage(0x0A);
    channel.WriteAddress(0x34);
    channel.WriteAddress(0x12);
    channel.WriteCount(0xFF);
    channel.WriteCount(0x00);
    EXPECT_EQ(channel.ReadPage(false), 0x0A);
    EXPECT_EQ(channel.ReadAddress(false), 0x34);
    EXPECT_EQ(channel.ReadAddress(false), 0x12);
    EXPECT_EQ(channel.ReadCount(false), 0xFF);
    EXPECT_EQ(TakeConsoleLines(console),
              (std::vector<std::string>{
                  "[DMA CH 1] =>MODE = 65h ( workMode=single, autoInit=False, addrStep=-1, "
                  "transMode=to mem)",
                  "[DMA CH 1] =>PAGE = 0Ah (pageAddr=A0000h)",
                  "[DMA CH 1] =>OFFSET[7..0] = 34h (baseOffset=0034h, currOffset=0034h)",
                  "[DMA CH 1] =>OFFSET[15..8] = 12h (baseOffset=1234h, currOffset=1234h)",
                  "[DMA CH 1] =>COUNT[7..0] = FFh (baseCounter=00FFh, currCounter=00FFh)",
                  "[DMA CH 1] =>COUNT[15..8] = 00h (baseCounter=00FFh, currCounter=00FFh)",
                  "[DMA CH 1] <=PAGE = 0Ah (pageAddr=A0000h)",
                  "[DMA CH 1] <=OFFSET[7..0] = 34h (currOffset=1234h)",
                  "[DMA CH 1] <=OFFSET[15..8] = 12h (currOffset=1234h)",
                  "[DMA CH 1] <=COUNT[7..0] = FFh (currCounter=00FFh)"}));
}

TEST_F(DmaTest, DebugMenuCoversTheChannels) {
    EmuObjectNode menu;
    dma.BuildMenu(&menu, kMenuDebug);
    std::vector<std::string> captions;
    for (int i = 0; i < menu.ChildCount(); ++i) {
        common::NarrowString text;
        text.AssignAny(menu.Child(i)->Caption());
        // The last two are the UI texts "Select All" and "Clear All".
        captions.emplace_back(menu.Child(i)->TextId() >= 0 ? std::to_string(menu.Child(i)->TextId())
                                                           : text.CStr());
    }
    EXPECT_EQ(captions,
              (std::vector<std::string>{"DMA Channel 0", "DMA Channel 1", "DMA Channel 2",
                                        "DMA Channel 3", "", "Trace Registers", "Trace All", "",
                                        "Break On Registers", "Break On All", "", "78", "79"}));
    EXPECT_EQ(menu.Child(5)->ChildCount(), 16);
    menu.Child(6)->Activate();  // Trace All
    EXPECT_TRUE(dma.TraceWriteREG[DmaController::kRegExtra]);
    EXPECT_TRUE(dma.TraceReadTMP);
    EXPECT_TRUE(dma.GetChannel(3)->TraceReadREG[DmaChannel::kRegPage]);
    EXPECT_FALSE(dma.GetChannel(3)->TraceReadREG[DmaChannel::kRegMode]);
    EXPECT_FALSE(dma.BreakReadSTS);
    menu.Child(12)->Activate();  // Clear All
    EXPECT_FALSE(dma.GetChannel(3)->TraceEVENT[0]);
    EXPECT_FALSE(dma.TraceReadTMP);
    // A channel's own menu: four submenus with "Trace All", then the break side.
    EXPECT_EQ(menu.Child(0)->ChildCount(), 12);
    auto entries = [](common::ObjectNode* submenu) {
        std::vector<std::string> out;
        for (int i = 0; i < submenu->ChildCount(); ++i) {
            common::NarrowString text;
            text.AssignAny(submenu->Child(i)->Caption());
            out.emplace_back(submenu->Child(i)->TextId() >= 0
                                 ? std::to_string(submenu->Child(i)->TextId())
                                 : text.CStr());
        }
        return out;
    };
    const std::vector<std::string> reads = {"PAGE (Starting memory page address)",
                                            "OFFSET (Offset from page address)",
                                            "COUNT (Count of values to transfer)",
                                            "",
                                            "78",
                                            "79"};
    std::vector<std::string> writes = reads;
    writes.insert(writes.begin(), "MODE (Trans/Work Mode, AddrInc, Autoinit)");
    common::ObjectNode* channel = menu.Child(2);
    EXPECT_EQ(entries(channel->Child(0)), writes);
    EXPECT_EQ(entries(channel->Child(1)), reads);
    // The read side's "Select All" leaves the MODE slot, which no read consults; its
    // "Clear All" clears it too.
    DmaChannel& two = *dma.GetChannel(2);
    channel->Child(1)->Child(4)->Activate();
    EXPECT_TRUE(two.TraceReadREG[DmaChannel::kRegCount]);
    EXPECT_FALSE(two.TraceReadREG[DmaChannel::kRegMode]);
    two.TraceReadREG[DmaChannel::kRegMode] = true;
    channel->Child(1)->Child(5)->Activate();
    EXPECT_FALSE(two.TraceReadREG[DmaChannel::kRegMode]);
    EXPECT_FALSE(two.TraceReadREG[DmaChannel::kRegPage]);
}

// A device's side of a channel: a timed transfer into an attached buffer.
class DmaBufferTest : public DmaTest {
protected:
    DmaBufferTest() : buffer(std::make_unique<uint8_t[]>(DmaChannel::kBufferSize)) {
        std::memset(buffer.get(), 0, DmaChannel::kBufferSize);
        channel = dma.GetChannel(1);
        EXPECT_TRUE(channel->AttachBuffer(buffer.get(), 22050, -1));
    }

    static bool Callback(void* context, int32_t, int32_t moved, bool, bool finished, int32_t) {
        auto* self = static_cast<DmaBufferTest*>(context);
        self->moves.push_back(moved);
        self->finishes.push_back(finished);
        return self->again;
    }

    std::unique_ptr<uint8_t[]> buffer;
    DmaChannel* channel = nullptr;
    std::vector<int32_t> moves;
    std::vector<bool> finishes;
    bool again = true;
};

TEST_F(DmaBufferTest, TimedTransferMovesOneBytePerTickAndRestartsOnRequest) {
    channel->currentCount = 200;
    channel->SetTransferCallback(&Callback, this);
    ASSERT_TRUE(channel->StartTransfer(100, 22050, false));
    for (int i = 0; i < 100; ++i) {
        channel->TickTransfer();
    }
    ASSERT_EQ(moves.size(), 100u);
    EXPECT_EQ(moves.front(), 1);
    EXPECT_EQ(moves.back(), 1);
    EXPECT_FALSE(finishes[98]);
    EXPECT_TRUE(finishes[99]);
    EXPECT_TRUE(channel->active);  // the callback answered true: started again
    EXPECT_EQ(channel->bytesLeft, 100);
    EXPECT_EQ(channel->currentCount, 100);
    again = false;
    for (int i = 0; i < 100; ++i) {
        channel->TickTransfer();
    }
    EXPECT_FALSE(channel->active);
    EXPECT_FALSE(channel->StartTransfer(10, 0, false));
    EXPECT_FALSE(channel->StartTransfer(10, 2000000000, false));  // 90 KB per tick
}

// A timed verify transfer with auto-initialise that moves more in one tick than the count has
// left: the count runs out, reloads from the base registers and the rest runs on from there.
TEST_F(DmaBufferTest, TimedTransferPastTheEndOfAnAutoInitialisedCountRunsOnFromTheReload) {
    struct Case {
        const char* name;
        uint8_t mode;  // channel 1, demand, auto-initialise, verify
        int32_t bytesPerTick;
        uint16_t count;
        uint16_t address;
    };
    const Case cases[] = {
        {"increment, 4 past the end", 0x11, 10, 0x0001, 0x1004},
        {"decrement, 4 past the end", 0x31, 10, 0x0001, 0x0FFC},
        {"increment, two whole counts and 2", 0x11, 14, 0x0003, 0x1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Out(0x0B, c.mode);
        Out(0x0C, 0x00);
        Out(0x02, 0x00);
        Out(0x02, 0x10);
        Out(0x03, 0x05);  // six bytes a count
        Out(0x03, 0x00);
        channel->terminalCount = false;
        ASSERT_TRUE(channel->StartTransfer(0, 22050 * c.bytesPerTick, false));
        channel->TickTransfer();
        EXPECT_TRUE(channel->terminalCount);
        EXPECT_EQ(channel->currentCount, c.count);
        EXPECT_EQ(channel->currentAddress, c.address);
        EXPECT_EQ(channel->baseCount, 0x0005);
    }
}

TEST_F(DmaBufferTest, BufferIndexWrapsAfterTheLastEntry) {
    const uint32_t last = DmaChannel::kBufferEntries - 1;
    buffer[DmaChannel::kBufferIndexOffset] = static_cast<uint8_t>(last);
    buffer[DmaChannel::kBufferIndexOffset + 1] = static_cast<uint8_t>(last >> 8);
    buffer[DmaChannel::kBufferIndexOffset + 2] = static_cast<uint8_t>(last >> 16);
    channel->currentCount = 10;
    EXPECT_TRUE(channel->StartTransfer(0, 1000, false));
    channel->TransferToBuffer(1);
    EXPECT_EQ(buffer[last * 4], 1);         // valid, written by the transfer
    EXPECT_EQ(buffer[last * 4 + 1], 0xFF);  // no memory map: open bus
    EXPECT_EQ(buffer[last * 4 + 2], 1000 & 0xFF);
    EXPECT_EQ(buffer[DmaChannel::kBufferIndexOffset], 0);
    EXPECT_EQ(buffer[DmaChannel::kBufferIndexOffset + 1], 0);
    EXPECT_EQ(channel->currentCount, 9);
    EXPECT_FALSE(channel->AttachBuffer(buffer.get(), 0, -1));
}

// ---- State ----------------------------------------------------------------------------------

// The offset of the value of the first field record named field.
size_t ValueAt(const std::vector<uint8_t>& bytes, const std::string& field, size_t from = 0) {
    for (size_t i = from; i + 5 + field.size() < bytes.size(); ++i) {
        if (bytes[i] == 0xF8 && bytes[i + 3] == field.size() &&
            std::memcmp(&bytes[i + 5], field.data(), field.size()) == 0) {
            return i + 5 + field.size() + 1;
        }
    }
    ADD_FAILURE() << field;
    return 0;
}

TEST_F(DmaTest, StateRoundTripsIntoAFreshController) {
    ProgramChannel0(0x40, 0x03FF);
    Event();
    Out(0x83, 0x07);
    Out(0x8F, 0x42);
    Out(0x00, 0x99);  // leaves the flip-flop set
    const std::vector<uint8_t> saved = test::SaveObjectBytes(dma);
    DmaController fresh;
    Attach(fresh);
    ASSERT_TRUE(test::LoadObjectBytes(fresh, saved));
    EXPECT_EQ(test::SaveObjectBytes(fresh), saved);
    EXPECT_EQ(fresh.GetChannel(0)->currentCount, 0x02FF);
    EXPECT_EQ(fresh.GetChannel(1)->pageAddress, 0x70000u);
    EXPECT_EQ(fresh.extra[0x8F], 0x42);
    EXPECT_TRUE(fresh.flipFlop);
    EXPECT_FALSE(fresh.disabled);
}

TEST_F(DmaTest, OutOfRangeStateValuesFailTheLoad) {
    const std::vector<uint8_t> saved = test::SaveObjectBytes(dma);
    struct Case {
        const char* field;
        uint8_t value;
    };
    const Case cases[] = {{"MODE", 3}, {"TMOD", 4}, {"WMOD", 4}, {"CIDX", 4}, {"VER", 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = saved;
        // The second "VER" is the controller's own.
        const size_t at = std::string(c.field) == "VER"
                              ? ValueAt(bytes, "VER", ValueAt(bytes, "VER", ValueAt(bytes, "VER")))
                              : ValueAt(bytes, c.field);
        bytes[at] = c.value;
        DmaController fresh;
        Attach(fresh);
        EXPECT_FALSE(test::LoadObjectBytes(fresh, bytes)) << c.field;
    }
}

TEST_F(DmaBufferTest, ASavedBufferNeedsAnAttachedOneAndSaneIndexAndRate) {
    channel->currentCount = 10;
    ASSERT_TRUE(channel->StartTransfer(0, 1000, false));
    channel->TransferToBuffer(3);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(dma);

    DmaController withBuffer;
    Attach(withBuffer);
    auto other = std::make_unique<uint8_t[]>(DmaChannel::kBufferSize);
    ASSERT_TRUE(withBuffer.GetChannel(1)->AttachBuffer(other.get(), 22050, -1));
    ASSERT_TRUE(test::LoadObjectBytes(withBuffer, saved));
    EXPECT_EQ(std::memcmp(other.get(), buffer.get(), DmaChannel::kBufferSize), 0);

    DmaController withoutBuffer;
    Attach(withoutBuffer);
    EXPECT_FALSE(test::LoadObjectBytes(withoutBuffer, saved));

    // The index and the entry rate come from the file: an index past the last entry and a rate
    // that would divide by zero are refused, and the attached buffer keeps its bytes.
    const size_t blob = ValueAt(saved, "TBDT") + 4;
    std::vector<uint8_t> badIndex = saved;
    badIndex[blob + DmaChannel::kBufferIndexOffset + 1] = 0xFF;  // index FF03h and more
    badIndex[blob + DmaChannel::kBufferIndexOffset + 2] = 0x01;
    std::memset(other.get(), 0x5A, DmaChannel::kBufferSize);
    EXPECT_FALSE(test::LoadObjectBytes(withBuffer, badIndex));
    EXPECT_EQ(other[0], 0x5A);
    std::vector<uint8_t> badRate = saved;
    const size_t rateAt = ValueAt(saved, "TBPF", blob);
    std::memset(&badRate[rateAt], 0, 4);
    EXPECT_FALSE(test::LoadObjectBytes(withBuffer, badRate));
    EXPECT_EQ(other[0], 0x5A);
    // A pace that no rate gives (negative, or not a number) is refused too.
    for (uint64_t bits : {0xBFF0000000000000ull, 0x7FF8000000000000ull}) {
        std::vector<uint8_t> badPace = saved;
        std::memcpy(&badPace[ValueAt(saved, "TSFS", blob) + 4], &bits, 8);
        EXPECT_FALSE(test::LoadObjectBytes(withBuffer, badPace));
    }
}

}  // namespace
}  // namespace emu
