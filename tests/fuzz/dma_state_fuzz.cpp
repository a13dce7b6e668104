// SPDX-License-Identifier: GPL-2.0-or-later
// The DMA controller's object block with its four channels, loaded into a running controller
// whose channel 1 has a transfer buffer attached, then driven through its ports, its transfer
// events and the channels' bus ticks.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/state_block.h"
#include "emu/core/machine.h"
#include "emu/core/port_map.h"
#include "emu/devices/dma_controller.h"
#include "fuzz_support.h"

namespace {

// Board is a machine with one DMA controller, built, started and given a buffer for channel 1 in
// its constructor. Seeds brings three boards into different states and saves the controller of
// each. Run hands the input to a helper with the member to load and a sequence of port reads,
// requests and transfers. Both drive time through Events, which calls the controller's handlers
// directly instead of ticking the bus.
class Board : public emu::Machine {
public:
    Board() : buffer(std::make_unique<uint8_t[]>(emu::DmaChannel::kBufferSize)) {
        CreateSubsystems();
        dma = new emu::DmaController;
        AddDevice(dma, nullptr, nullptr);
        dma->ConnectPorts(0);
        int32_t rate = 22050;
        started = Start(&rate);
        if (started) {
            // The controller gets a raw pointer while Board keeps ownership, so the buffer has to
            // outlive the channel's use of it.
            dma->GetChannel(1)->AttachBuffer(buffer.get(), 22050, -1);
        }
    }
    // The destructor body runs before the members are destroyed, so the machine stops while
    // channel 1's buffer still exists.
    ~Board() override { Stop(); }

    void Events(int count) {
        // Both handlers share these counters, which keep their values from one round to the next
        // and begin at zero again with each call of Events.
        uint64_t calls = 0;
        uint64_t data = 0;
        for (int i = 0; i < count; ++i) {
            emu::DmaController::OnTransferEvent(dma, &calls, &data);
            emu::DmaController::OnTransferCallbackEvent(dma, &calls, &data);
        }
    }
    uint8_t In(uint32_t port, uint8_t quiet) {
        uint8_t retry = 0;
        return ports->ReadByte(port, quiet, &retry);
    }

    std::unique_ptr<uint8_t[]> buffer;
    emu::DmaController* dma = nullptr;
    bool started = false;
};

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    Board fresh;
    seeds.push_back(fuzz::SaveObject(*fresh.dma));

    // A block verify on channel 0, a single-mode transfer half done on channel 2, pages set.
    Board busy;
    // Order matters, because a count goes through one 8-bit port as two writes, low byte first:
    // 0x05 then 0x00 gives 5, and 0xFF then 0x03 gives 0x03FF. Mode and count come before the
    // request on port 0x09 that uses them. The single write to port 0x00 at the end leaves an
    // address half written in the saved state.
    for (auto [port, value] : std::vector<std::pair<uint32_t, uint8_t>>{{0x08, 0x10},
                                                                        {0x0B, 0x80},
                                                                        {0x01, 0x05},
                                                                        {0x01, 0x00},
                                                                        {0x09, 0x04},
                                                                        {0x0B, 0x52},
                                                                        {0x05, 0xFF},
                                                                        {0x05, 0x03},
                                                                        {0x09, 0x06},
                                                                        {0x81, 0x07},
                                                                        {0x83, 0x0F},
                                                                        {0x8F, 0x42},
                                                                        {0x00, 0x12}}) {
        busy.ports->WriteByte(port, value);
    }
    busy.Events(2);
    seeds.push_back(fuzz::SaveObject(*busy.dma));

    // A timed transfer from memory into channel 1's buffer, auto-initialising.
    Board timed;
    emu::DmaChannel* channel = timed.dma->GetChannel(1);
    timed.ports->WriteByte(0x0B, 0x59);
    // Low byte, then high byte: the count becomes 0x0100. It has to be in place before
    // StartTransfer.
    timed.ports->WriteByte(0x03, 0x00);
    timed.ports->WriteByte(0x03, 0x01);
    channel->StartTransfer(1000, 44100, true);
    timed.Events(300);
    seeds.push_back(fuzz::SaveObject(*timed.dma));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    fuzz::RunLoaded(data, size, &Board::dma, [](Board& board) {
        for (uint32_t port = 0; port < 0x10; ++port) {
            board.In(port, 1);
            board.In(0x80 + port, 1);
        }
        board.Events(50);
        board.ports->WriteByte(0x08, 0x10);
        // Bit 2 sets a request and the low two bits pick the channel, so 0x04 to 0x07 raise one on
        // channels 0 to 3.
        for (uint8_t request : {0x04, 0x05, 0x06, 0x07}) {
            board.ports->WriteByte(0x09, request);
        }
        board.Events(100);
        // The same ports were read above with the quiet argument at 1; this pass covers 0.
        for (uint32_t port = 0; port < 0x10; ++port) {
            board.In(port, 0);
        }
        board.dma->GetChannel(1)->StartTransfer(500, 22050, false);
        board.Events(100);
    });
}

}  // namespace

QDE_FUZZ_TARGET(dma_state, Seeds, Run);
