// SPDX-License-Identifier: GPL-2.0-or-later
// Not emulated: baud rates and word formats (one byte moves per event call whatever the divisor
// and LCR say), the FIFO of later chips (FCR is stored only), line-status and modem-status
// interrupts (IER bits 2 and 3 are stored only) and interrupt priorities (IIR holds the
// identification of the last signal).
#include "emu/devices/uart8250.h"

#include <vector>

#include "common/state_block.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/port_map.h"
#include "emu/devices/irq_param.h"

namespace emu {

namespace {

constexpr uint8_t kVersion = 0;
constexpr int64_t kQueueGrowth = 256;

// A load refills the queue at once.
bool VisitQueue(common::StateVisitor& s, common::RingBufferStream& queue, const char* sizeName,
                const char* dataName) {
    std::vector<uint8_t> bytes;
    if (!s.Queue(queue, bytes, sizeName, dataName)) {
        return false;
    }
    if (s.Saving()) {
        return true;
    }
    if (!queue.IsOpen() && !queue.Create(0, kQueueGrowth)) {
        return false;
    }
    queue.Skip(-1);
    return bytes.empty() || queue.Push(bytes.data(), bytes.size()) == bytes.size();
}

}  // namespace

Uart8250::Uart8250() {
    name.Assign("UART I8250", -1);
}

Uart8250::~Uart8250() {
    receiveQueue.Close();
    transmitQueue.Close();
}

bool Uart8250::ConnectIrq(int32_t line) {
    return DeclareIrqParam(*params, line, true, true, &irqEnabled, &irqLine);
}

bool Uart8250::ConnectPorts(int32_t base) {
    if (!params->Remove("PORT")) {
        return false;
    }
    if (base < 0) {
        return true;
    }
    basePort = base;
    return params->AddPortRangeFixed("PORT", true, true, static_cast<uint64_t>(base), 8, &ReadPort,
                                     &WritePort);
}

// ---- Registers ------------------------------------------------------------------------------

bool Uart8250::ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet) {
    auto* self = static_cast<Uart8250*>(context);
    return ReadByteWide(size, value, [&] { return self->ReadRegister(port, quiet != 0); });
}

bool Uart8250::WritePort(void* context, uint32_t port, uint32_t size, const void* value) {
    auto* self = static_cast<Uart8250*>(context);
    return WriteByteWide(size, value, [&](uint8_t byte) { self->WriteRegister(port, byte); });
}

uint8_t Uart8250::ReadRegister(uint32_t port, bool quiet) {
    const int64_t offset = static_cast<int64_t>(port) - basePort;
    const bool dlab = (LCR & kDlab) != 0;
    switch (offset) {
        case kRbrThr:
            return dlab ? DLL : ReadRbr(quiet);
        case kIer:
            return dlab ? DLM : IER;
        case kIirFcr:
            return IIR;
        case kLcr:
            return LCR;
        case kMcr:
            return MCR;
        case kLsr:
            return ReadLsr(quiet);
        case kMsr:
            return MSR;  // the delta bits are not cleared
        case kScr:
            return SCR;
        default:
            return 0xFF;
    }
}

void Uart8250::WriteRegister(uint32_t port, uint8_t value) {
    const int64_t offset = static_cast<int64_t>(port) - basePort;
    const bool dlab = (LCR & kDlab) != 0;
    switch (offset) {
        case kRbrThr:
            dlab ? WriteDll(value) : WriteThr(value);
            break;
        case kIer:
            dlab ? WriteDlm(value) : WriteIer(value);
            break;
        case kIirFcr:
            WriteFcr(value);
            break;
        case kLcr:
            WriteLcr(value);
            break;
        case kMcr:
            WriteModemControl(value);
            break;
        case kLsr:
            WriteLsr(value);
            break;
        case kMsr:
            WriteMsr(value);
            break;
        case kScr:
            WriteScr(value);
            break;
        default:
            break;
    }
}

void Uart8250::WriteThr(uint8_t value) {
    // A byte written while THR is still full is lost.
    if ((LSR & kThrEmpty) != 0) {
        THR = value;
        LSR &= static_cast<uint8_t>(~(kThrEmpty | kTransmitterEmpty));
    }
    IIR = kNoInterrupt;
}

uint8_t Uart8250::ReadRbr(bool quiet) {
    if (!quiet) {
        LSR &= static_cast<uint8_t>(~kDataReady);
        IIR = kNoInterrupt;
    }
    return RBR;
}

void Uart8250::WriteIer(uint8_t value) {
    IER = value & 0x0F;
    IIR = value & 0x0F;
}

void Uart8250::WriteLcr(uint8_t value) {
    LCR = value;
    if ((value & kDlab) != 0) {
        ResetEvents();
    }
}

uint8_t Uart8250::ReadLsr(bool quiet) {
    const uint8_t value = LSR;
    if (!quiet) {
        LSR &= 0xE1;  // the error bits clear on read
    }
    return value;
}

void Uart8250::WriteMsr(uint8_t value) {
    // In loopback the upper half follows the modem control outputs.
    MSR = LBCK ? static_cast<uint8_t>((value & 0x0F) | (MSR & 0xF0)) : value;
}

void Uart8250::LoopModemStatus(uint8_t mcr) {
    MSR = static_cast<uint8_t>((MSR & 0x0F) | ((mcr & 0x02) << 3) | ((mcr & 0x01) << 5) |
                               ((mcr & 0x04) << 4) | ((mcr & 0x08) << 4));
}

void Uart8250::WriteModemControl(uint8_t value) {
    MCR = value & 0x1F;
    LBCK = (value & kLoopback) != 0;
    if (LBCK) {
        LoopModemStatus(value);
    }
}

// ---- Events ---------------------------------------------------------------------------------

void Uart8250::SignalInterrupt(uint8_t ierBit, uint8_t identification) {
    if ((IER & ierBit) == 0 || !irqEnabled || interrupts == nullptr) {
        return;
    }
    const auto line = static_cast<uint32_t>(irqLine);
    interrupts->SetIrqLine(line, 0);
    IIR = static_cast<uint8_t>((IIR & 0xF8) | identification);
    interrupts->SetIrqLine(line, 1);
}

void Uart8250::ResetEvents() {
    ++REVI;
    ++TEVI;
    receiveQueue.Skip(-1);
    transmitQueue.Skip(-1);
    RBR = 0xFF;
    LSR = kThrEmpty | kTransmitterEmpty;
    IIR = kNoInterrupt;
    if (bus == nullptr) {
        return;
    }
    // The events of earlier generations drop themselves at their next call.
    bus->AddPeriodic(eventFrequency, &ReceiveEvent, this, "ReceiveEvent", REVI, false);
    bus->AddPeriodic(eventFrequency, &TransmitEvent, this, "TransmitEvent", TEVI, false);
}

void Uart8250::CancelEvents() {
    ++REVI;
    ++TEVI;
    receiveQueue.Skip(-1);
    transmitQueue.Skip(-1);
}

bool Uart8250::ReceiveEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* self = static_cast<Uart8250*>(owner);
    if (*data != self->REVI) {
        return false;
    }
    self->ReceiveStep();
    return true;
}

void Uart8250::ReceiveStep() {
    if (receiveQueue.Size() == 0) {
        return;
    }
    if ((LSR & kDataReady) == 0) {
        LSR |= kDataReady;
    } else if (!ADLS) {
        return;  // the byte waits until RBR has been read
    } else {
        LSR |= kOverrun;
    }
    receiveQueue.Peek(&RBR, 1, true);
    ReceiveHook();
    SignalInterrupt(0x01, kReceivedInterrupt);
}

bool Uart8250::TransmitEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* self = static_cast<Uart8250*>(owner);
    if (*data != self->TEVI) {
        return false;
    }
    self->TransmitStep();
    return true;
}

void Uart8250::TransmitStep() {
    if (transmitQueue.Size() != 0) {
        uint8_t byte = 0;
        transmitQueue.Peek(&byte, 1, true);
        if (LBCK && receiveQueue.Size() < queueCapacity) {
            receiveQueue.Push(&byte, 1);
        }
    }
    if ((LSR & kThrEmpty) == 0) {
        // The guest wrote THR since the last call; a full queue loses the byte.
        if (transmitQueue.Size() < queueCapacity) {
            transmitQueue.Push(&THR, 1);
        }
        LSR |= kThrEmpty;
        SignalInterrupt(0x02, kThrEmptyInterrupt);
    }
    if (transmitQueue.Size() == 0) {
        LSR |= kThrEmpty | kTransmitterEmpty;
    }
}

void Uart8250::ReceiveHook() {}

// ---- Life cycle -----------------------------------------------------------------------------

bool Uart8250::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    if (rate != nullptr && *rate < eventFrequency) {
        *rate = eventFrequency;
    }
    LBCK = false;
    ADLS = true;
    THR = RBR = IER = FCR = IIR = LCR = MCR = LSR = MSR = SCR = DLL = DLM = 0;
    REVI = TEVI = 0;
    irqEnabled = false;
    for (common::RingBufferStream* queue : {&receiveQueue, &transmitQueue}) {
        if (!queue->IsOpen()) {
            queue->Create(0, kQueueGrowth);
        }
        queue->Skip(-1);
    }
    ResetEvents();
    return true;
}

void Uart8250::Done() {
    receiveQueue.Skip(-1);
    transmitQueue.Skip(-1);
    receiveQueue.Close();
    transmitQueue.Close();
    Device::Done();
}

bool Uart8250::VisitState(common::StateVisitor& s) {
    return Device::VisitState(s) && s.Expect(kVersion, "VER") && s(LBCK, "LBCK") &&
           s(ADLS, "ADLS") && s(THR, "THR") && s(RBR, "RBR") && s(IER, "IER") && s(FCR, "FCR") &&
           s(IIR, "IIR") && s(LCR, "LCR") && s(MCR, "MCR") && s(LSR, "LSR") && s(MSR, "MSR") &&
           s(SCR, "SCR") && s(DLL, "DLL") && s(DLM, "DLM") && s.As<int64_t>(REVI, "REVI") &&
           VisitQueue(s, receiveQueue, "RBSZ", "RBDT") && s.As<int64_t>(TEVI, "TEVI") &&
           VisitQueue(s, transmitQueue, "TBSZ", "TBDT");
}

}  // namespace emu
