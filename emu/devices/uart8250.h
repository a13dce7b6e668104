// SPDX-License-Identifier: GPL-2.0-or-later
// The 8250 UART: eight byte registers at eight consecutive ports, one IRQ line, a receive and a
// transmit queue. Bytes move through the chip one per call of two periodic bus events; the
// divisor latch and the word format are stored and read back but do not change the timing.
//
// There is no host-side serial connection: a transmitted byte is discarded, or in loopback mode
// received again. A derived device (the serial mouse) fills the receive queue itself.
#pragma once

#include <cstdint>

#include "common/ring_buffer_stream.h"
#include "emu/core/device.h"

namespace emu {

class Uart8250 : public Device {
public:
    // Register offsets.
    static constexpr uint32_t kRbrThr = 0;  // DLL with DLAB
    static constexpr uint32_t kIer = 1;     // DLM with DLAB
    static constexpr uint32_t kIirFcr = 2;
    static constexpr uint32_t kLcr = 3;
    static constexpr uint32_t kMcr = 4;
    static constexpr uint32_t kLsr = 5;
    static constexpr uint32_t kMsr = 6;
    static constexpr uint32_t kScr = 7;

    // LSR bits.
    static constexpr uint8_t kDataReady = 0x01;
    static constexpr uint8_t kOverrun = 0x02;
    // Overrun, parity, framing error and break: the line-status interrupt.
    static constexpr uint8_t kLineErrors = 0x1E;
    static constexpr uint8_t kThrEmpty = 0x20;
    static constexpr uint8_t kTransmitterEmpty = 0x40;
    // IIR identifications.
    static constexpr uint8_t kNoInterrupt = 0x01;
    static constexpr uint8_t kModemStatusInterrupt = 0x00;
    static constexpr uint8_t kThrEmptyInterrupt = 0x02;
    static constexpr uint8_t kReceivedInterrupt = 0x04;
    static constexpr uint8_t kLineStatusInterrupt = 0x06;
    // IER bits.
    static constexpr uint8_t kReceivedEnable = 0x01;
    static constexpr uint8_t kThrEmptyEnable = 0x02;
    static constexpr uint8_t kLineStatusEnable = 0x04;
    static constexpr uint8_t kModemStatusEnable = 0x08;
    // MSR bits 0-3: the modem-status interrupt.
    static constexpr uint8_t kModemDeltas = 0x0F;
    // LCR bits 0-1: 5 to 8 data bits.
    static constexpr uint8_t kWordLength = 0x03;
    // LCR bit 7.
    static constexpr uint8_t kDlab = 0x80;
    // MCR bit 3: on the PC the port's interrupt output reaches its IRQ line only while it is set.
    static constexpr uint8_t kOut2 = 0x08;
    // MCR bit 4.
    static constexpr uint8_t kLoopback = 0x10;

    Uart8250();
    ~Uart8250() override;

    bool Init(int32_t* rate) override;
    void Done() override;
    bool VisitState(common::StateVisitor& s) override;

    // Called each time a byte has moved from the receive queue into RBR, before the interrupt.
    virtual void ReceiveHook();
    // The guest's MCR write.
    virtual void WriteModemControl(uint8_t value);

    // Set-up before Init; a negative argument declares nothing.
    bool ConnectIrq(int32_t line);
    bool ConnectPorts(int32_t base);

    // A quiet read (the debugger's) changes no state.
    static bool ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet);
    static bool WritePort(void* context, uint32_t port, uint32_t size, const void* value);

    // Register accessors; they name the register directly, whatever DLAB says.
    void WriteThr(uint8_t value);
    uint8_t ReadRbr(bool quiet = false);
    void WriteIer(uint8_t value);
    uint8_t ReadIer() const { return IER; }
    void WriteFcr(uint8_t value) { FCR = value; }
    // Reading IIR while it shows THR empty ends that interrupt.
    uint8_t ReadIir(bool quiet = false);
    void WriteLcr(uint8_t value);
    uint8_t ReadLcr() const { return LCR; }
    uint8_t ReadMcr() const { return MCR; }
    void WriteLsr(uint8_t value);
    uint8_t ReadLsr(bool quiet = false);
    void WriteMsr(uint8_t value);
    // Reading MSR clears its delta bits and so ends the modem-status interrupt.
    uint8_t ReadMsr(bool quiet = false);
    void WriteScr(uint8_t value) { SCR = value; }
    uint8_t ReadScr() const { return SCR; }
    void WriteDll(uint8_t value) { DLL = value; }
    uint8_t ReadDll() const { return DLL; }
    void WriteDlm(uint8_t value) { DLM = value; }
    uint8_t ReadDlm() const { return DLM; }
    // Decode the offset and DLAB as the port handlers do (FFh outside the eight ports).
    void WriteRegister(uint32_t port, uint8_t value);
    uint8_t ReadRegister(uint32_t port, bool quiet = false);

    // The bodies of the two events without their generation check.
    void ReceiveStep();
    void TransmitStep();
    static bool ReceiveEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    static bool TransmitEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    // New generations, empty queues, RBR FFh, LSR 60h, and a fresh pair of events; IIR shows
    // what is still active, a THR-empty interrupt owed among it, and the line gets a new edge
    // only when an interrupt shows where none did.
    void ResetEvents();
    // New generations and empty queues: both running events drop themselves.
    void CancelEvents();

    bool irqEnabled = false;
    int64_t irqLine = 0;
    int64_t basePort = 0;
    // Most bytes that may wait in either queue.
    int32_t queueCapacity = 1024;
    // Calls per second of both events, and the least bus rate that Init asks for.
    int32_t eventFrequency = 2000;
    common::RingBufferStream receiveQueue;
    common::RingBufferStream transmitQueue;
    bool LBCK = false;
    // A received byte replaces an unread RBR (and sets overrun) instead of waiting.
    bool ADLS = true;
    uint8_t THR = 0;
    uint8_t RBR = 0;
    uint8_t IER = 0;
    uint8_t FCR = 0;
    uint8_t IIR = 0;
    uint8_t LCR = 0;
    uint8_t MCR = 0;
    uint8_t LSR = 0;
    uint8_t MSR = 0;
    uint8_t SCR = 0;
    uint8_t DLL = 0;
    uint8_t DLM = 0;
    uint64_t REVI = 0;
    uint64_t TEVI = 0;
    // THR has emptied (or the interrupt was enabled while it was empty) and neither an IIR read
    // that showed it nor a THR write has ended that interrupt yet. Not saved: a load takes it
    // from IIR.
    bool thrEmptyPending = false;

protected:
    // The identification of the highest-priority enabled condition that is active.
    uint8_t ActiveInterrupt() const;
    // IIR from the active conditions. When an interrupt appears where there was none, lowers
    // and raises the line, so that it is a new edge, if OUT2 lets it through.
    void UpdateInterrupt();
    // Whether the interrupt output reaches the IRQ line: OUT2 set, or loopback.
    bool InterruptGateOpen() const { return LBCK || (MCR & kOut2) != 0; }
    // Sets MCR and the loopback flag from a guest's write; an interrupt already pending when
    // the gate opens reaches the line as a new edge, and leaving loopback gives the modem
    // status inputs back to the idle lines.
    void SetModemControl(uint8_t value);
    // Lowers and raises the IRQ line.
    void PulseLine();
    // The loopback outputs as modem status inputs, with their delta bits and interrupt.
    void LoopModemStatus(uint8_t mcr);
    // MSR bits 4-7 become inputs; their changes set the delta bits, which may interrupt.
    void FollowModemInputs(uint8_t inputs);
};

}  // namespace emu
