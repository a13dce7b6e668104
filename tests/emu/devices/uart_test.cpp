// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "emu/core/event_bus.h"
#include "emu/core/port_map.h"
#include "emu/devices/chipset_test_support.h"
#include "emu/devices/uart8250.h"

namespace emu {
namespace {

constexpr uint32_t kBase = 0x2F8;

// A started plain UART at 2F8h with IRQ 3 applied, its ports in a port map.
class UartTest : public ::testing::Test, protected test::UartServices {
protected:
    UartTest() {
        EXPECT_TRUE(uart.ConnectIrq(3));
        EXPECT_TRUE(uart.ConnectPorts(kBase));
        int32_t rate = 0;
        EXPECT_TRUE(Start(uart, &rate));
        EXPECT_EQ(rate, 2000);
        uart.irqEnabled = true;  // what the resource binder does after Init
        for (uint32_t port = kBase; port < kBase + 8; ++port) {
            ports.SetReadHandler(port, &uart, &Uart8250::ReadPort);
            ports.SetWriteHandler(port, &uart, &Uart8250::WritePort);
        }
    }

    void Out(uint32_t offset, uint8_t value) { ports.WriteByte(kBase + offset, value); }
    uint8_t In(uint32_t offset, uint8_t quiet = 0) {
        return ports.ReadByte(kBase + offset, quiet, &retry);
    }
    bool Transmit() {
        uint64_t calls = 0;
        uint64_t data = uart.TEVI;
        return Uart8250::TransmitEvent(&uart, &calls, &data);
    }
    bool Receive() {
        uint64_t calls = 0;
        uint64_t data = uart.REVI;
        return Uart8250::ReceiveEvent(&uart, &calls, &data);
    }

    PortMap ports;
    Uart8250 uart;
    uint8_t retry = 0;
};

TEST_F(UartTest, PowerOnRegisters) {
    EXPECT_EQ(In(5), 0x60);
    EXPECT_EQ(In(2), 0x01);
    EXPECT_EQ(In(0), 0xFF);
    EXPECT_EQ(In(5), 0x60);
    EXPECT_EQ(uart.REVI, 1u);
    EXPECT_EQ(uart.TEVI, 1u);
    EXPECT_EQ(bus.EntryCount(), 2);
    EXPECT_EQ(In(8), 0xFF);  // no handler past the eight ports
}

// ---- Interrupt identification ----

// With nothing received and no error, IER alone makes no interrupt, except that the 8250 reports
// an empty THR as soon as its interrupt is enabled.
TEST_F(UartTest, IerWriteShowsOnlyActiveConditionsInIir) {
    struct Case {
        uint8_t ier;
        uint8_t iir;
    };
    const Case cases[] = {{0x01, 0x01}, {0x04, 0x01}, {0x08, 0x01}, {0x0C, 0x01},
                          {0x0D, 0x01}, {0x02, 0x02}, {0x0E, 0x02}, {0xFF, 0x02}};
    for (const Case& c : cases) {
        Out(1, 0x00);
        Out(1, c.ier);
        EXPECT_EQ(In(1), c.ier & 0x0F) << int(c.ier);
        EXPECT_EQ(In(2), c.iir) << int(c.ier);
    }
}

// THR empty is the one interrupt that a read of IIR ends, when IIR shows it; the debugger's
// read leaves it. Enabling it again while it stays enabled makes no new one.
TEST_F(UartTest, IirReadEndsTheThrEmptyInterrupt) {
    Out(4, 0x08);  // OUT2: the interrupt reaches the line
    Out(1, 0x02);
    EXPECT_EQ(In(2), 0x02);
    EXPECT_EQ(In(2), 0x01);
    Out(1, 0x03);
    EXPECT_EQ(In(2), 0x01);
    Out(0, 0x41);
    interrupts.changes.clear();
    Transmit();
    EXPECT_EQ(interrupts.changes, (std::vector<std::pair<uint32_t, uint8_t>>{{3, 0}, {3, 1}}));
    EXPECT_EQ(In(2, 1), 0x02);
    EXPECT_EQ(In(2), 0x02);
    EXPECT_EQ(In(2), 0x01);  // a handler looping until bit 0 is set leaves its loop
    // Disabling and enabling it again gives it back while THR stays empty.
    Out(1, 0x01);
    Out(1, 0x03);
    EXPECT_EQ(In(2), 0x02);
}

// IIR shows the highest of the pending interrupts (line status, received data, THR empty, modem
// status); serving one uncovers the next, and the line, raised once, stays raised meanwhile.
TEST_F(UartTest, IirShowsThePendingInterruptsByPriority) {
    Out(4, 0x10);
    Out(1, 0x07);
    interrupts.changes.clear();
    Out(0, 0x41);
    Transmit();  // THR empty
    const uint8_t bytes[2] = {0x31, 0x32};
    uart.receiveQueue.Push(bytes, 2);
    Receive();  // data ready
    Receive();  // overrun
    EXPECT_EQ(interrupts.changes, (std::vector<std::pair<uint32_t, uint8_t>>{{3, 0}, {3, 1}}));
    EXPECT_EQ(In(2), 0x06);
    EXPECT_EQ(In(5), 0x23);  // reading LSR ends the line-status interrupt
    EXPECT_EQ(In(2), 0x04);
    Out(0, 0x42);  // writing THR ends the THR-empty interrupt, not the received data
    EXPECT_EQ(In(2), 0x04);
    Transmit();
    EXPECT_EQ(In(0), 0x32);
    EXPECT_EQ(In(2), 0x02);  // reading RBR keeps the THR-empty interrupt owed
    EXPECT_EQ(In(2), 0x01);

    // A modem status change (written by the guest here) interrupts when nothing else does.
    Out(1, 0x0F);
    EXPECT_EQ(In(2), 0x01);
    Out(6, 0x01);
    EXPECT_EQ(In(2), 0x00);
    Out(1, 0x07);
    EXPECT_EQ(In(2), 0x01);
    EXPECT_EQ(interrupts.changes,
              (std::vector<std::pair<uint32_t, uint8_t>>{{3, 0}, {3, 1}, {3, 0}, {3, 1}}));
}

TEST_F(UartTest, LoopbackModemStatusFollowsTheOutputs) {
    Out(4, 0x10);
    EXPECT_EQ(In(6), 0x00);
    Out(6, 0x03);
    Out(4, 0x1F);
    EXPECT_EQ(In(6), 0xFB);  // the written deltas, and those of CTS, DSR and DCD rising
    Out(6, 0xFF);            // only the low half is taken in loopback
    EXPECT_EQ(In(6), 0xFF);
    Out(4, 0x0F);  // out of loopback the inputs are the idle lines again: all four fall
    EXPECT_EQ(In(6), 0x0F);
    EXPECT_EQ(In(4), 0x0F);
    Out(6, 0x12);
    EXPECT_EQ(In(6), 0x12);
}

// In loopback the outputs are the modem inputs, and their changes set the delta bits as the
// lines would: CTS, DSR and DCD on any change, RI only when it falls.
TEST_F(UartTest, LoopbackOutputChangesSetTheModemStatusDeltas) {
    struct Case {
        uint8_t from;
        uint8_t to;
        uint8_t msr;
    };
    const Case cases[] = {
        {0x10, 0x12, 0x11}, {0x12, 0x10, 0x01}, {0x10, 0x11, 0x22}, {0x11, 0x10, 0x02},
        {0x10, 0x14, 0x40}, {0x14, 0x10, 0x04}, {0x10, 0x18, 0x88}, {0x18, 0x10, 0x08},
        {0x13, 0x13, 0x30}, {0x1F, 0x1C, 0xC3},
    };
    for (const Case& c : cases) {
        Out(4, c.from);
        In(6);
        Out(4, c.to);
        EXPECT_EQ(In(6), c.msr) << std::hex << int(c.from) << " -> " << int(c.to);
    }
}

// Leaving loopback connects the modem status inputs to the lines again. Nothing drives them on
// either port, so they read inactive, and the change from the looped outputs sets the deltas (RI
// on its trailing edge) and interrupts as any change of the lines does. A port that still showed
// the looped DSR and CTS would let a sender (INT 14h) go on with no device attached.
TEST_F(UartTest, LeavingLoopbackGivesTheInputsBackToTheIdleLines) {
    struct Case {
        uint8_t looped;
        uint8_t after;
        uint8_t msr;
    };
    const Case cases[] = {
        {0x1B, 0x0B, 0x0B}, {0x1F, 0x0F, 0x0F}, {0x13, 0x03, 0x03},
        {0x14, 0x00, 0x04}, {0x10, 0x0B, 0x00},
    };
    for (const Case& c : cases) {
        Out(4, c.looped);
        In(6);
        Out(4, c.after);
        EXPECT_EQ(In(6), c.msr) << std::hex << int(c.looped) << " -> " << int(c.after);
        EXPECT_EQ(In(6), 0x00) << std::hex << int(c.looped) << " -> " << int(c.after);
    }
    Out(1, 0x08);
    Out(4, 0x1B);
    In(6);
    interrupts.changes.clear();
    Out(4, 0x0B);
    EXPECT_EQ(interrupts.changes, (std::vector<std::pair<uint32_t, uint8_t>>{{3, 0}, {3, 1}}));
    EXPECT_EQ(In(2), 0x00);
    EXPECT_EQ(In(6), 0x0B);
    EXPECT_EQ(In(2), 0x01);
}

// A looped output change is a modem-status interrupt, which an IRQ test can use.
TEST_F(UartTest, LoopbackOutputChangeInterruptsWhenEnabled) {
    Out(4, 0x10);
    Out(1, 0x08);
    interrupts.changes.clear();
    Out(4, 0x12);
    EXPECT_EQ(interrupts.changes, (std::vector<std::pair<uint32_t, uint8_t>>{{3, 0}, {3, 1}}));
    EXPECT_EQ(In(2), 0x00);
    EXPECT_EQ(In(6), 0x11);
    EXPECT_EQ(In(2), 0x01);
}

// Reading MSR clears the delta bits (0-3), which ends the modem-status interrupt, as on the
// 8250; the debugger's read leaves both.
TEST_F(UartTest, MsrReadClearsTheDeltasAndEndsTheModemStatusInterrupt) {
    Out(4, 0x08);
    Out(1, 0x08);
    interrupts.changes.clear();
    Out(6, 0xB5);
    EXPECT_EQ(interrupts.changes, (std::vector<std::pair<uint32_t, uint8_t>>{{3, 0}, {3, 1}}));
    EXPECT_EQ(In(2), 0x00);
    EXPECT_EQ(In(6, 1), 0xB5);
    EXPECT_EQ(In(2), 0x00);
    EXPECT_EQ(In(6), 0xB5);
    EXPECT_EQ(In(2), 0x01);
    EXPECT_EQ(In(6), 0xB0);
    // A new change interrupts again, as a fresh edge.
    Out(6, 0xB1);
    EXPECT_EQ(In(2), 0x00);
    EXPECT_EQ(interrupts.changes,
              (std::vector<std::pair<uint32_t, uint8_t>>{{3, 0}, {3, 1}, {3, 0}, {3, 1}}));
}

// On the PC the UART's interrupt output reaches its IRQ line through a gate that OUT2 (MCR bit 3)
// opens: with OUT2 clear the conditions still show in IIR but the line sees no edge; raising
// OUT2 while one is pending gives the edge then. Loopback keeps the line reachable.
TEST_F(UartTest, OutTwoGatesTheInterruptLine) {
    using Changes = std::vector<std::pair<uint32_t, uint8_t>>;
    interrupts.changes.clear();
    Out(1, 0x03);  // THR empty interrupts at once
    EXPECT_EQ(In(2, 1), 0x02);
    const uint8_t byte = 0x5A;
    uart.receiveQueue.Push(&byte, 1);
    Receive();
    EXPECT_EQ(In(2, 1), 0x04);
    EXPECT_TRUE(interrupts.changes.empty());
    Out(4, 0x0B);
    EXPECT_EQ(interrupts.changes, (Changes{{3, 0}, {3, 1}}));
    EXPECT_EQ(In(0), 0x5A);
    EXPECT_EQ(In(2), 0x02);
    EXPECT_EQ(In(2), 0x01);
    // Dropping OUT2 and raising it again with nothing pending gives no edge.
    Out(4, 0x03);
    Out(4, 0x0B);
    EXPECT_EQ(interrupts.changes.size(), 2u);
    // A byte that arrives while OUT2 is clear waits for it.
    Out(4, 0x03);
    uart.receiveQueue.Push(&byte, 1);
    Receive();
    EXPECT_EQ(interrupts.changes.size(), 2u);
    Out(4, 0x0B);
    EXPECT_EQ(interrupts.changes, (Changes{{3, 0}, {3, 1}, {3, 0}, {3, 1}}));
}

TEST_F(UartTest, LoopedBackByteReachesRbrAndPulsesTheLine) {
    Out(3, 0x03);  // 8 data bits
    Out(4, 0x10);
    Out(1, 0x01);
    Out(0, 0x5A);
    EXPECT_EQ(In(5), 0x00);
    EXPECT_TRUE(Transmit());
    EXPECT_TRUE(Receive());
    EXPECT_EQ(In(5), 0x20);  // in the transmit queue, nothing received yet
    EXPECT_TRUE(Transmit());
    EXPECT_TRUE(interrupts.changes.empty());
    EXPECT_TRUE(Receive());
    EXPECT_EQ(interrupts.changes, (std::vector<std::pair<uint32_t, uint8_t>>{{3, 0}, {3, 1}}));
    EXPECT_EQ(In(5), 0x61);
    EXPECT_EQ(In(2), 0x04);
    // The debugger's read of RBR leaves the byte unread.
    EXPECT_EQ(In(0, 1), 0x5A);
    EXPECT_EQ(In(5, 1), 0x61);
    EXPECT_EQ(In(0), 0x5A);
    EXPECT_EQ(In(5), 0x60);
    EXPECT_EQ(In(2), 0x01);
}

// The transmitter sends as many data bits as LCR's word length gives (5 to 8), and the receiver
// assembles as many, the bits above them 0: what a byte looks like to the other end. Parity and
// stop bits, alike on both sides of the loop, add no error.
TEST_F(UartTest, LoopedBackByteCarriesOnlyTheWordLength) {
    struct Case {
        uint8_t lcr;
        uint8_t sent;
        uint8_t received;
    };
    const Case cases[] = {
        {0x00, 0xFF, 0x1F}, {0x01, 0xFF, 0x3F}, {0x02, 0xFF, 0x7F}, {0x03, 0xFF, 0xFF},
        {0x1C, 0xA5, 0x05}, {0x0A, 0xC1, 0x41}, {0x3B, 0x5A, 0x5A}, {0x04, 0x80, 0x00},
    };
    Out(4, 0x10);
    for (const Case& c : cases) {
        Out(3, c.lcr);
        Out(0, c.sent);
        Transmit();
        Transmit();
        Receive();
        EXPECT_EQ(In(5), 0x61) << std::hex << int(c.lcr) << " " << int(c.sent);
        EXPECT_EQ(In(0), c.received) << std::hex << int(c.lcr) << " " << int(c.sent);
    }
}

TEST_F(UartTest, QuietLsrReadKeepsTheErrorBits) {
    Out(5, 0x7E);
    EXPECT_EQ(In(5, 1), 0x7E);
    EXPECT_EQ(In(5), 0x7E);
    EXPECT_EQ(In(5), 0x60);
}

TEST_F(UartTest, SecondThrWriteBeforeTransmitIsDropped) {
    Out(4, 0x10);
    Out(0, 0x11);
    Out(0, 0x22);
    for (int i = 0; i < 3; ++i) {
        Transmit();
        Receive();
    }
    EXPECT_EQ(In(0), 0x11);
    Receive();
    EXPECT_EQ(In(5) & 0x01, 0);
}

TEST_F(UartTest, DlabWriteResetsTheQueuesAndDivisorChangesNothing) {
    Out(4, 0x10);
    Out(0, 0x11);
    Transmit();
    Out(3, 0x80);
    EXPECT_EQ(uart.transmitQueue.Size(), 0);
    EXPECT_EQ(uart.REVI, 2u);
    Out(0, 0x0C);
    Out(1, 0x00);
    EXPECT_EQ(In(0), 0x0C);
    EXPECT_EQ(In(1), 0x00);
    Out(3, 0x03);
    EXPECT_EQ(In(0), 0xFF);
    EXPECT_EQ(In(5), 0x60);
    EXPECT_EQ(In(2), 0x01);
    // The events of the first generation drop themselves.
    uint64_t calls = 0;
    uint64_t stale = 1;
    EXPECT_FALSE(Uart8250::ReceiveEvent(&uart, &calls, &stale));
    EXPECT_FALSE(Uart8250::TransmitEvent(&uart, &calls, &stale));
}

// Setting the divisor latch bit changes the rate, not the interrupt logic: a THR-empty interrupt
// owed before (not yet taken, or for a byte that the rate change empties out of THR) is still
// there afterwards, so an interrupt-driven sender that changes speed goes on.
TEST_F(UartTest, RateChangeKeepsTheThrEmptyInterruptOwed) {
    const auto setRate = [&] {
        Out(3, 0x83);
        Out(0, 0x0C);
        Out(1, 0x00);
        Out(3, 0x03);
    };
    Out(1, 0x02);  // owed at once, THR being empty
    setRate();
    EXPECT_EQ(In(2), 0x02);
    EXPECT_EQ(In(2), 0x01);

    Out(4, 0x08);
    Out(0, 0x41);  // taken in THR, not yet sent
    interrupts.changes.clear();
    setRate();
    EXPECT_EQ(interrupts.changes, (std::vector<std::pair<uint32_t, uint8_t>>{{3, 0}, {3, 1}}));
    EXPECT_EQ(In(5), 0x60);
    EXPECT_EQ(In(2), 0x02);
    EXPECT_EQ(In(2), 0x01);

    // Without the interrupt enabled nothing is owed, and enabling it later owes it as ever.
    Out(1, 0x00);
    Out(0, 0x42);
    setRate();
    EXPECT_EQ(In(2), 0x01);
    Out(1, 0x02);
    EXPECT_EQ(In(2), 0x02);
}

// The chip's interrupt output stays high across a rate change while something is still owed, so
// an interrupt that already shows (its request made, the handler not yet through) is no new edge
// afterwards: a second edge would run the handler once more for nothing. Only an interrupt that
// appears where none showed, THR emptied of its byte, is one.
TEST_F(UartTest, RateChangeGivesNoSecondEdgeForAnInterruptAlreadyShowing) {
    struct Case {
        const char* name;
        uint8_t ier;
        bool byteInThr;
        bool byteReceived;
        uint8_t msrWrite;
        uint8_t iirBefore;
        uint8_t iirAfter;
        int edges;
    };
    const Case cases[] = {
        {"THR empty owed", 0x02, false, false, 0x00, 0x02, 0x02, 0},
        {"modem status", 0x08, false, false, 0x01, 0x00, 0x00, 0},
        {"received data, THR empty behind", 0x03, false, true, 0x00, 0x04, 0x02, 0},
        {"THR emptied of its byte", 0x02, true, false, 0x00, 0x01, 0x02, 1},
    };
    for (const Case& c : cases) {
        Out(1, 0x00);
        In(6);
        In(2);
        Out(4, 0x08);
        Out(1, c.ier);
        if (c.byteInThr) {
            In(2);  // the owed THR-empty interrupt taken
            Out(0, 0x41);
        }
        if (c.byteReceived) {
            const uint8_t byte = 0x5A;
            uart.receiveQueue.Push(&byte, 1);
            Receive();
        }
        if (c.msrWrite != 0) {
            Out(6, c.msrWrite);
        }
        ASSERT_EQ(In(2, 1), c.iirBefore) << c.name;
        interrupts.changes.clear();
        Out(3, 0x83);
        Out(0, 0x0C);
        Out(1, 0x00);
        Out(3, 0x03);
        EXPECT_EQ(interrupts.Raises(3), c.edges) << c.name;
        EXPECT_EQ(In(2, 1), c.iirAfter) << c.name;
    }
}

// Every write of LCR with the divisor latch bit starts the receive and transmit events anew.
// A guest that writes it over and over (a baud-rate loop, a probe) used to leave two entries
// behind per write until their next call; the bus keeps one of each, and a byte sent after the
// storm still arrives on the events' own pace.
TEST_F(UartTest, DlabWritesInARowKeepOneReceiveAndOneTransmitEvent) {
    ASSERT_EQ(bus.EntryCount(), 2);
    for (int i = 0; i < 3000; ++i) {
        Out(3, 0x80);
        Out(3, 0x03);
        if (i % 100 == 0) {
            bus.Tick();
        }
    }
    EXPECT_EQ(bus.EntryCount(), 2);
    Out(4, 0x10);
    Out(0, 0x5A);
    // 22050 / 2000: a step every 11 ticks, the byte moves in two of each.
    for (int i = 0; i < 4 * 11; ++i) {
        bus.Tick();
    }
    EXPECT_EQ(In(5) & 0x01, 0x01);
    EXPECT_EQ(In(0), 0x5A);
}

TEST_F(UartTest, OverwriteOrWaitWhenRbrIsUnread) {
    Out(4, 0x10);
    const uint8_t bytes[2] = {0x31, 0x32};
    uart.receiveQueue.Push(bytes, 2);
    Receive();
    Receive();
    EXPECT_EQ(In(5), 0x63);  // overrun, and cleared by the read
    EXPECT_EQ(In(5), 0x61);
    EXPECT_EQ(In(0), 0x32);

    uart.ADLS = false;
    uart.receiveQueue.Push(bytes, 2);
    Receive();
    Receive();
    EXPECT_EQ(In(0), 0x31);
    EXPECT_EQ(In(5), 0x60);
    Receive();
    EXPECT_EQ(In(0), 0x32);
}

TEST_F(UartTest, WideAccessesAreSplitIntoBytes) {
    uint16_t word = 0;
    EXPECT_FALSE(Uart8250::ReadPort(&uart, kBase + 5, 2, &word, 0));
    EXPECT_EQ(ports.ReadWord(kBase + 4, 0, &retry), 0x6000);
    ports.WriteWord(kBase + 6, 0x4433);
    EXPECT_EQ(In(6), 0x33);
    EXPECT_EQ(In(7), 0x44);
}

TEST_F(UartTest, StateRoundTripKeepsTheQueues) {
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    uart.receiveQueue.Push(bytes, 5);
    Out(7, 0x99);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(uart);
    const size_t rbsz = test::FieldValueAt(saved, "RBSZ");
    ASSERT_NE(rbsz, 0u);
    EXPECT_EQ(saved[rbsz], 5);
    EXPECT_NE(test::FieldValueAt(saved, "RBDT"), 0u);
    EXPECT_EQ(test::FieldValueAt(saved, "TBDT"), 0u);

    Uart8250 fresh;
    int32_t rate = 0;
    ASSERT_TRUE(Start(fresh, &rate));
    ASSERT_TRUE(test::LoadObjectBytes(fresh, saved));
    EXPECT_EQ(test::SaveObjectBytes(fresh), saved);
    uint8_t first = 0;
    fresh.receiveQueue.Peek(&first, 1, false);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(fresh.SCR, 0x99);

    // A negative or oversized queue length fails the load.
    std::vector<uint8_t> bad = saved;
    bad[rbsz + 3] = 0x80;
    EXPECT_FALSE(test::LoadObjectBytes(fresh, bad));
    bad = saved;
    bad[rbsz + 2] = 0x10;
    EXPECT_FALSE(test::LoadObjectBytes(fresh, bad));
}

}  // namespace
}  // namespace emu
