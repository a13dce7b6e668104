// SPDX-License-Identifier: GPL-2.0-or-later
// A Microsoft serial mouse plugged into an 8250 UART. The mouse fills the UART's receive queue
// itself: with the identification byte "M" when the guest raises DTR and RTS, and with 3-byte
// packets built from the host mouse events of the machine's mouse service. Everything else
// (registers, events, interrupt, state) is the UART's.
#pragma once

#include <cstdint>

#include "emu/devices/uart8250.h"

namespace emu {

struct MouseEvent;

class SerialMouse : public Uart8250 {
public:
    // The first byte of every packet has bit 6 set.
    static constexpr uint8_t kHeader = 0x40;
    static constexpr uint8_t kLeftButton = 0x20;
    static constexpr uint8_t kRightButton = 0x10;
    // The identification byte "M".
    static constexpr uint8_t kIdentification = 0x4D;

    SerialMouse();
    ~SerialMouse() override;

    bool Init(int32_t* rate) override;
    // The UART's state; a load drops a packet that was being built.
    bool VisitState(common::StateVisitor& s) override;
    void ReceiveHook() override;
    void WriteModemControl(uint8_t value) override;

    // The listener registered with the machine's mouse service.
    static void OnMouseEvent(void* context, const MouseEvent* event);
    void HandleMouseEvent(const MouseEvent& event);
    // Queues the pending packet; movement beyond its 127 counts stays pending.
    void FlushPacket();

    // Header of the packet being collected (0: none pending) and its movement in mouse counts,
    // positive right and down, at most 2032 counts each way; a packet takes at most 127 and
    // leaves the rest pending for the next.
    uint8_t pendingHeader = 0;
    int32_t pendingDx = 0;
    int32_t pendingDy = 0;
    // Header of the packet queued last: the buttons that the guest is told of once it has read
    // what waits (40h after power-up). A pending packet with other buttons carries a change.
    // Not saved: a load takes the next packet as a change.
    uint8_t queuedHeader = kHeader;
    // The fraction of a count of the moves so far, 0 up to below 1 each way, which the next
    // moves complete. Not saved: a load starts without one.
    double fractionDx = 0.0;
    double fractionDy = 0.0;
    // The mouse takes its power from DTR and RTS. It sends from the start, until the guest
    // writes MCR with either of them low or sets loopback, which holds both inactive; then it
    // is silent until both are raised again out of loopback, when it answers "M". Not saved: a
    // load takes it from MCR.
    bool powered = true;
};

}  // namespace emu
