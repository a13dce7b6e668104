// SPDX-License-Identifier: GPL-2.0-or-later
// Not emulated: the mouse's own serial timing (bytes enter RBR at the UART's event rate) and the
// third button of later Microsoft-compatible mice.
#include "emu/devices/serial_mouse.h"

#include <cmath>

#include "common/state_block.h"
#include "emu/devices/mouse.h"

namespace emu {

namespace {

constexpr int32_t kMouseEventFrequency = 500;
constexpr int32_t kMouseQueueCapacity = 300;
// The least bus rate of the mouse.
constexpr int32_t kMouseBusRate = 1200;
constexpr int32_t kPacketSize = 3;

// Most counts that one packet carries each way.
constexpr int32_t kPacketLimit = 127;
// Most counts that the mouse holds for the packets to come: a move that the guest could not
// take while it was behind goes on for a few packets, not for minutes.
constexpr int32_t kPendingLimit = 16 * kPacketLimit;

int32_t Clip(int32_t value, int32_t limit) {
    return value < -limit ? -limit : value > limit ? limit : value;
}

// The movement in whole counts; the fraction is dropped toward minus infinity. A movement
// that is not a number moves nothing.
int32_t WholeCounts(double value) {
    const double down = std::floor(value);
    if (std::isnan(down)) {
        return 0;
    }
    if (!(down > -2147483648.0)) {
        return INT32_MIN;
    }
    return down < 2147483647.0 ? static_cast<int32_t>(down) : INT32_MAX;
}

// The whole counts of a move with the fraction left by the moves before, and the fraction that
// it leaves in turn: a host pixel smaller than a count moves the pointer as far each way.
int32_t CountsWithFraction(double move, double* fraction) {
    const double total = *fraction + move;
    if (!std::isfinite(total)) {
        return WholeCounts(move);
    }
    const int32_t counts = WholeCounts(total);
    const double rest = total - std::floor(total);
    *fraction = rest >= 0.0 && rest < 1.0 ? rest : 0.0;
    return counts;
}

// The pending movement after adding counts to it.
int32_t AddPending(int32_t pending, int32_t counts) {
    return Clip(WholeCounts(static_cast<double>(pending) + counts), kPendingLimit);
}

}  // namespace

SerialMouse::SerialMouse() {
    name.Assign("MS Serial Mouse", -1);
    id.Assign("MS MOUSE", -1);
    eventFrequency = kMouseEventFrequency;
    queueCapacity = kMouseQueueCapacity;
}

SerialMouse::~SerialMouse() = default;

bool SerialMouse::Init(int32_t* rate) {
    if (!Uart8250::Init(rate)) {
        return false;
    }
    if (rate != nullptr && *rate < kMouseBusRate) {
        *rate = kMouseBusRate;
    }
    // Every byte waits in the queue until the guest has read RBR.
    ADLS = false;
    pendingHeader = 0;
    queuedHeader = kHeader;
    fractionDx = fractionDy = 0.0;
    powered = true;
    auto* service = dynamic_cast<Mouse*>(mouse);
    return service != nullptr && service->AddListener(this, &OnMouseEvent);
}

bool SerialMouse::VisitState(common::StateVisitor& s) {
    if (!Uart8250::VisitState(s)) {
        return false;
    }
    if (s.Loading()) {
        pendingHeader = 0;
        queuedHeader = 0;
        fractionDx = fractionDy = 0.0;
        // Silent while the guest holds DTR or RTS low, or loopback holds both inactive. A port
        // that no driver has touched, where the mouse sends as after power-on, has every
        // register as it was; MCR 00h alone is also a driver's reset wait, written after the
        // line and the divisor are set up.
        const bool untouched = MCR == 0 && LCR == 0 && IER == 0 && DLL == 0 && DLM == 0;
        powered = (MCR & (kLoopback | 0x03)) == 0x03 || untouched;
    }
    return true;
}

void SerialMouse::FlushPacket() {
    const uint8_t header = pendingHeader;
    pendingHeader = 0;
    if (receiveQueue.Size() >= queueCapacity) {
        // The guest is not reading: the queue is dropped with this packet.
        receiveQueue.Skip(-1);
        return;
    }
    const int32_t clippedDx = Clip(pendingDx, kPacketLimit);
    const int32_t clippedDy = Clip(pendingDy, kPacketLimit);
    // A packet carries at most 127 counts each way; the mouse keeps the rest for the next one.
    pendingDx -= clippedDx;
    pendingDy -= clippedDy;
    if (pendingDx != 0 || pendingDy != 0) {
        pendingHeader = header;
    }
    queuedHeader = header;
    const auto dx = static_cast<uint8_t>(clippedDx);
    const auto dy = static_cast<uint8_t>(clippedDy);
    const uint8_t packet[kPacketSize] = {
        static_cast<uint8_t>(header | (dx & 0xC0) >> 6 | (dy & 0xC0) >> 4),
        static_cast<uint8_t>(dx & 0x3F), static_cast<uint8_t>(dy & 0x3F)};
    receiveQueue.Push(packet, kPacketSize);
}

void SerialMouse::OnMouseEvent(void* context, const MouseEvent* event) {
    if (event != nullptr) {
        static_cast<SerialMouse*>(context)->HandleMouseEvent(*event);
    }
}

void SerialMouse::HandleMouseEvent(const MouseEvent& event) {
    if (LBCK || !powered) {
        // The receiver hears only the transmitter, or the mouse has no power: nothing is sent.
        return;
    }
    const int32_t dx = CountsWithFraction(event.dx, &fractionDx);
    const int32_t dy = CountsWithFraction(event.dy, &fractionDy);
    uint8_t header = kHeader;
    if ((event.buttons & 1) != 0) {
        header |= kLeftButton;
    }
    if ((event.buttons & 2) != 0) {
        header |= kRightButton;
    }
    // A packet reports its movement before its buttons: a pending change of buttons takes no
    // movement made after it.
    const bool changePending = pendingHeader != queuedHeader;
    if (header == pendingHeader && (!changePending || (dx == 0 && dy == 0))) {
        // Same buttons: the movement adds up in the pending packet, which goes out now when
        // the queue has emptied under it (the guest set DLAB, which drops what waits).
        pendingDx = AddPending(pendingDx, dx);
        pendingDy = AddPending(pendingDy, dy);
        ReceiveHook();
        return;
    }
    // A change of buttons pushes the pending packet out whole, in as many packets as its
    // movement takes, so no transition is lost and each lands where the pointer was.
    while (pendingHeader != 0) {
        FlushPacket();
    }
    pendingHeader = header;
    pendingDx = AddPending(0, dx);
    pendingDy = AddPending(0, dy);
    ReceiveHook();
}

void SerialMouse::ReceiveHook() {
    if (pendingHeader != 0 && receiveQueue.Size() < kPacketSize) {
        FlushPacket();
    }
}

void SerialMouse::WriteModemControl(uint8_t value) {
    const uint8_t previous = MCR;
    const bool wasLooped = LBCK;
    SetModemControl(value);
    if (LBCK) {
        if (!wasLooped) {
            // Loopback cuts the mouse off the receiver and holds DTR and RTS inactive, which
            // takes its power: the bytes that it had still to send, and the packet that it was
            // collecting, never arrive, and leaving loopback with both raised powers it up.
            receiveQueue.Skip(-1);
            pendingHeader = 0;
            powered = false;
        }
        LoopModemStatus(value);
        return;
    }
    if ((value & 0x03) != 0x03) {
        if (powered) {
            // DTR or RTS low takes the mouse's power: what it had still to send is lost, and
            // it sends nothing until both are raised.
            receiveQueue.Skip(-1);
            pendingHeader = 0;
            powered = false;
        }
        return;
    }
    // Raising DTR and RTS together powers the mouse up: it answers with its identification,
    // and movement from before has nothing to report.
    if ((previous & 0x03) != 0x03 || !powered) {
        receiveQueue.Skip(-1);
        receiveQueue.Push(&kIdentification, 1);
        pendingHeader = 0;
        queuedHeader = kHeader;
        fractionDx = fractionDy = 0.0;
        powered = true;
    }
}

}  // namespace emu
