// SPDX-License-Identifier: GPL-2.0-or-later
// Not emulated: baud rates (one byte moves per event call whatever the divisor says), parity and
// stop bits (a looped byte keeps only LCR's word length), the FIFO of later chips (FCR is stored
// only) and modem status lines (nothing drives them: leaving loopback turns the inputs
// inactive, and out of loopback MSR changes only by the guest's writes; reading MSR clears its
// delta bits).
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
            return ReadIir(quiet);
        case kLcr:
            return LCR;
        case kMcr:
            return MCR;
        case kLsr:
            return ReadLsr(quiet);
        case kMsr:
            return ReadMsr(quiet);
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
    thrEmptyPending = false;
    UpdateInterrupt();
}

uint8_t Uart8250::ReadRbr(bool quiet) {
    if (!quiet) {
        LSR &= static_cast<uint8_t>(~kDataReady);
        UpdateInterrupt();
    }
    return RBR;
}

void Uart8250::WriteIer(uint8_t value) {
    const uint8_t enabling = static_cast<uint8_t>(value & ~IER);
    IER = value & 0x0F;
    // The 8250 interrupts at once when the THR-empty interrupt is enabled while THR is empty.
    if ((enabling & kThrEmptyEnable) != 0 && (LSR & kThrEmpty) != 0) {
        thrEmptyPending = true;
    }
    UpdateInterrupt();
}

uint8_t Uart8250::ReadIir(bool quiet) {
    const uint8_t value = IIR;
    if (!quiet && value == kThrEmptyInterrupt) {
        thrEmptyPending = false;
        UpdateInterrupt();
    }
    return value;
}

void Uart8250::WriteLcr(uint8_t value) {
    LCR = value;
    if ((value & kDlab) != 0) {
        ResetEvents();
    }
}

void Uart8250::WriteLsr(uint8_t value) {
    LSR = value;
    UpdateInterrupt();
}

uint8_t Uart8250::ReadLsr(bool quiet) {
    const uint8_t value = LSR;
    if (!quiet) {
        LSR &= static_cast<uint8_t>(~kLineErrors);  // the error bits clear on read
        UpdateInterrupt();
    }
    return value;
}

void Uart8250::WriteMsr(uint8_t value) {
    // In loopback the upper half follows the modem control outputs.
    MSR = LBCK ? static_cast<uint8_t>((value & 0x0F) | (MSR & 0xF0)) : value;
    UpdateInterrupt();
}

uint8_t Uart8250::ReadMsr(bool quiet) {
    const uint8_t value = MSR;
    if (!quiet) {
        MSR &= static_cast<uint8_t>(~kModemDeltas);  // the 8250 clears the deltas on read
        UpdateInterrupt();
    }
    return value;
}

void Uart8250::LoopModemStatus(uint8_t mcr) {
    const auto inputs = static_cast<uint8_t>(((mcr & 0x02) << 3) | ((mcr & 0x01) << 5) |
                                             ((mcr & 0x04) << 4) | ((mcr & 0x08) << 4));
    FollowModemInputs(inputs);
}

void Uart8250::FollowModemInputs(uint8_t inputs) {
    // The inputs set the delta bits as the modem lines do: CTS, DSR and DCD on any change, RI
    // on its trailing edge only.
    const auto changed = static_cast<uint8_t>((MSR ^ inputs) >> 4);
    uint8_t deltas = changed & 0x0B;
    if ((MSR & 0x40) != 0 && (inputs & 0x40) == 0) {
        deltas |= 0x04;
    }
    MSR = static_cast<uint8_t>((MSR & kModemDeltas) | deltas | inputs);
    UpdateInterrupt();
}

void Uart8250::SetModemControl(uint8_t value) {
    const bool wasOpen = InterruptGateOpen();
    const bool wasLooped = LBCK;
    MCR = value & 0x1F;
    LBCK = (value & kLoopback) != 0;
    if (!wasOpen && InterruptGateOpen() && IIR != kNoInterrupt) {
        PulseLine();
    }
    if (wasLooped && !LBCK) {
        // The inputs are the lines again, and nothing drives them on this machine: they fall to
        // inactive from the looped outputs.
        FollowModemInputs(0);
    }
}

void Uart8250::WriteModemControl(uint8_t value) {
    SetModemControl(value);
    if (LBCK) {
        LoopModemStatus(value);
    }
}

// ---- Events ---------------------------------------------------------------------------------

uint8_t Uart8250::ActiveInterrupt() const {
    // The 8250's priorities: line status, received data, THR empty, modem status.
    if ((IER & kLineStatusEnable) != 0 && (LSR & kLineErrors) != 0) {
        return kLineStatusInterrupt;
    }
    if ((IER & kReceivedEnable) != 0 && (LSR & kDataReady) != 0) {
        return kReceivedInterrupt;
    }
    if ((IER & kThrEmptyEnable) != 0 && thrEmptyPending) {
        return kThrEmptyInterrupt;
    }
    if ((IER & kModemStatusEnable) != 0 && (MSR & kModemDeltas) != 0) {
        return kModemStatusInterrupt;
    }
    return kNoInterrupt;
}

void Uart8250::UpdateInterrupt() {
    const uint8_t identification = ActiveInterrupt();
    // The line stays raised while one interrupt follows another, as the chip's INTRPT output
    // does; only an interrupt after none is a new edge.
    const bool appears = IIR == kNoInterrupt && identification != kNoInterrupt;
    IIR = identification;
    if (appears && InterruptGateOpen()) {
        PulseLine();
    }
}

void Uart8250::PulseLine() {
    if (!irqEnabled || interrupts == nullptr) {
        return;
    }
    const auto line = static_cast<uint32_t>(irqLine);
    interrupts->SetIrqLine(line, 0);
    interrupts->SetIrqLine(line, 1);
}

void Uart8250::ResetEvents() {
    ++REVI;
    ++TEVI;
    receiveQueue.Skip(-1);
    transmitQueue.Skip(-1);
    // The rate change leaves the interrupt logic alone: a THR-empty interrupt still owed stays
    // owed, and emptying THR of a byte not yet sent owes one, as sending it would have.
    const bool thrWasFull = (LSR & kThrEmpty) == 0;
    RBR = 0xFF;
    LSR = kThrEmpty | kTransmitterEmpty;
    thrEmptyPending = (thrEmptyPending || thrWasFull) && (IER & kThrEmptyEnable) != 0;
    // IIR goes from what it showed to what is still active: an interrupt that showed and still
    // does, or gives way to another, keeps the line up with no new edge, as the chip's output
    // stays high; only one that shows where none did is a new edge.
    UpdateInterrupt();
    if (bus == nullptr) {
        return;
    }
    // The events of earlier generations leave the bus now: a guest sets the divisor latch bit as
    // often as it likes, and each set would otherwise leave two entries behind until their next
    // call.
    bus->RestartPeriodic(eventFrequency, &ReceiveEvent, this, "ReceiveEvent", REVI, false);
    bus->RestartPeriodic(eventFrequency, &TransmitEvent, this, "TransmitEvent", TEVI, false);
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
    UpdateInterrupt();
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
        // The line carries LCR's word length, 5 to 8 data bits; the receiver fills the bits above
        // them with 0.
        byte &= static_cast<uint8_t>(0xFF >> (3 - (LCR & kWordLength)));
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
        thrEmptyPending = true;
        UpdateInterrupt();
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
    thrEmptyPending = false;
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
    const bool ok = Device::VisitState(s) && s.Expect(kVersion, "VER") && s(LBCK, "LBCK") &&
                    s(ADLS, "ADLS") && s(THR, "THR") && s(RBR, "RBR") && s(IER, "IER") &&
                    s(FCR, "FCR") && s(IIR, "IIR") && s(LCR, "LCR") && s(MCR, "MCR") &&
                    s(LSR, "LSR") && s(MSR, "MSR") && s(SCR, "SCR") && s(DLL, "DLL") &&
                    s(DLM, "DLM") && s.As<int64_t>(REVI, "REVI") &&
                    VisitQueue(s, receiveQueue, "RBSZ", "RBDT") && s.As<int64_t>(TEVI, "TEVI") &&
                    VisitQueue(s, transmitQueue, "TBSZ", "TBDT");
    if (ok && s.Loading()) {
        // A THR-empty interrupt still owed shows in IIR, or hides behind a higher one; in that
        // case it is kept, as the guest's handler sends nothing when it has nothing to send.
        const bool higher = IIR == kLineStatusInterrupt || IIR == kReceivedInterrupt;
        thrEmptyPending = IIR == kThrEmptyInterrupt ||
                          (higher && (IER & kThrEmptyEnable) != 0 && (LSR & kThrEmpty) != 0);
        // The line keeps the level that the interrupt controller's state gives it.
        IIR = ActiveInterrupt();
    }
    return ok;
}

}  // namespace emu
