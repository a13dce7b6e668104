// SPDX-License-Identifier: GPL-2.0-or-later
// The serial ports' object blocks: the first input byte chooses the plain UART or the serial
// mouse, the rest is loaded into a running device that is then driven through its ports, its
// two events and, for the mouse, host mouse events.
#include <cstdint>
#include <vector>

#include "common/state_block.h"
#include "emu/core/machine.h"
#include "emu/core/port_map.h"
#include "emu/devices/mouse.h"
#include "emu/devices/serial_mouse.h"
#include "emu/devices/uart8250.h"
#include "fuzz_support.h"

namespace {

// Loads mutated object blocks into a serial device of a started machine and drives it afterwards.
// Board wires a plain UART at 2F8h and a serial mouse at 3F8h before it starts the machine. Seeds
// saves both devices from boards in different states, and the tag byte given to Save is the one
// whose low bit Run uses to choose the device. A refused load ends the run; an accepted one goes
// through port accesses, steps and mouse events to a second save.
class Board : public emu::Machine {
public:
    Board() {
        CreateSubsystems();
        uart = new emu::Uart8250;
        AddDevice(uart, "COM2", nullptr);
        uart->ConnectIrq(3);
        uart->ConnectPorts(0x2F8);
        serialMouse = new emu::SerialMouse;
        AddDevice(serialMouse, nullptr, nullptr);
        serialMouse->ConnectIrq(4);
        serialMouse->ConnectPorts(0x3F8);
        int32_t rate = 22050;
        started = Start(&rate);
    }
    ~Board() override { Stop(); }

    // Calls the two event handlers directly, so no bus time has to pass between bytes.
    void Steps(emu::Uart8250& device, int count) {
        for (int i = 0; i < count; ++i) {
            device.TransmitStep();
            device.ReceiveStep();
        }
    }

    emu::Uart8250* uart = nullptr;
    emu::SerialMouse* serialMouse = nullptr;
    bool started = false;
};

fuzz::Bytes Save(uint8_t which, emu::Uart8250& device) {
    return fuzz::SaveObject(device, {which});
}

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    Board fresh;
    seeds.push_back(Save(0, *fresh.uart));
    seeds.push_back(Save(1, *fresh.serialMouse));

    Board looped;
    // The order matters: 0x80 opens the divisor latch, so 0x0C is a divisor byte; 0x03 closes it
    // again, so 0x41 is sent as data, with loopback on from 0x1B.
    for (auto [port, value] : std::vector<std::pair<uint32_t, uint8_t>>{{0x2FB, 0x80},
                                                                        {0x2F8, 0x0C},
                                                                        {0x2FB, 0x03},
                                                                        {0x2FC, 0x1B},
                                                                        {0x2F9, 0x03},
                                                                        {0x2F8, 0x41}}) {
        looped.ports->WriteByte(port, value);
    }
    looped.Steps(*looped.uart, 1);
    // Written after the only step, so the state is saved before another TransmitStep can handle
    // this byte.
    looped.ports->WriteByte(0x2F8, 0x42);
    seeds.push_back(Save(0, *looped.uart));

    Board moving;
    moving.ports->WriteByte(0x3F9, 0x01);
    moving.ports->WriteByte(0x3FC, 0x03);
    // Buttons alternate 0, 1, 0, 1 while dx runs 0, 3.5, 7, 10.5; no step follows, so whatever the
    // events leave waiting is saved.
    for (int i = 0; i < 4; ++i) {
        emu::MouseEvent event;
        event.buttons = static_cast<uint32_t>(i & 1);
        event.dx = 3.5 * i;
        event.dy = -2.0 * i;
        moving.mouse->SendEvent(&event);
    }
    seeds.push_back(Save(1, *moving.serialMouse));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    Board board;
    if (!board.started) {
        return;
    }
    emu::Uart8250& device =
        (data[0] & 1) != 0 ? *board.serialMouse : *static_cast<emu::Uart8250*>(board.uart);
    // Must use the same test as the device choice, or the ports driven would belong to the other
    // device.
    const uint32_t base = (data[0] & 1) != 0 ? 0x3F8 : 0x2F8;
    if (!fuzz::LoadObject(device, data + 1, size - 1)) {
        return;
    }
    uint8_t retry = 0;
    for (uint32_t offset = 0; offset < 8; ++offset) {
        board.ports->ReadByte(base + offset, 1, &retry);
    }
    board.Steps(device, 20);
    for (int i = 0; i < 8; ++i) {
        emu::MouseEvent event;
        event.buttons = static_cast<uint32_t>(i % 3);
        // Runs from -4e12 to 3e12, far outside 32-bit integers, and passes through 0 at i = 4.
        event.dx = 1e12 * (i - 4);
        event.dy = -7.25 * i;
        board.mouse->SendEvent(&event);
        board.ports->ReadByte(base, 0, &retry);
        board.ports->ReadByte(base + 5, 0, &retry);
        board.Steps(device, 2);
    }
    // Loopback alone, so the 0x55 can return to the receiver, unless the loaded state left the
    // divisor latch open.
    board.ports->WriteByte(base + 4, 0x10);
    board.ports->WriteByte(base, 0x55);
    board.Steps(device, 3);
    Save(0, device);
}

}  // namespace

QDE_FUZZ_TARGET(uart_state, Seeds, Run);
