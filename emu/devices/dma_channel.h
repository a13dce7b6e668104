// SPDX-License-Identifier: GPL-2.0-or-later
// One channel of the 8237 DMA controller: base and current address and count, mode, mask,
// requests, terminal count and priority, plus the page register that supplies address bits 16
// and up. The controller owns four of them and calls their register operations from its port
// handlers; the flip-flop that selects the low or high byte is the controller's and is shared.
//
// Transfers that a guest starts by a software request only advance the counters ("verify"
// whatever the mode says): no memory is written by DMA, and memory is read only into a transfer
// buffer that a device attaches. A device can also run a timed transfer paced in bytes per
// second on the bus ticks and be told of its progress through a callback.
//
// A line that pulses the channel's request (on the XT, timer channel 1 requests the memory
// refresh of channel 0 on every rising edge of its output) is counted as its edges come and
// served when the controller is next accessed: each edge is one transfer (a block in block
// mode), counters only, as the refresh cycle touches no data.
#pragma once

#include <cstdint>

#include "emu/core/device.h"

namespace common {
class ObjectNode;
}

namespace emu {

class DmaChannel : public Device {
public:
    // Register indexes of the channel's switches.
    static constexpr int kRegMode = 0;
    static constexpr int kRegOffset = 1;
    static constexpr int kRegCount = 2;
    static constexpr int kRegPage = 3;
    static constexpr int kRegisterCount = 4;

    // Transfer types (mode bits 3-2) and work modes (mode bits 7-6).
    static constexpr uint8_t kTypeVerify = 0;
    static constexpr uint8_t kTypeToMemory = 1;
    static constexpr uint8_t kTypeFromMemory = 2;
    static constexpr uint8_t kTypeInvalid = 3;
    static constexpr uint8_t kWorkDemand = 0;
    static constexpr uint8_t kWorkSingle = 1;
    static constexpr uint8_t kWorkBlock = 2;
    static constexpr uint8_t kWorkCascade = 3;

    // The transfer buffer: 96000 entries of 4 bytes (valid flag, data byte, low 16 bits of the
    // timed transfer's rate), then the entry index as an i32, then 4 unused bytes.
    static constexpr int32_t kBufferEntries = 96000;
    static constexpr uint32_t kBufferIndexOffset = kBufferEntries * 4;
    static constexpr uint32_t kBufferSize = kBufferIndexOffset + 8;
    // The most bytes a timed transfer moves per bus tick.
    static constexpr double kMaxBytesPerTick = 65536.0;

    // Told of a timed transfer's progress: bytes done in the current second, bytes moved by this
    // tick, whether the second elapsed, whether the transfer finished, and 0. False stops the
    // transfer; true after it finished starts it again.
    using TransferCallback = bool (*)(void* context, int32_t doneThisSecond, int32_t moved,
                                      bool secondElapsed, bool finished, int32_t reserved);

    explicit DmaChannel(int32_t index);
    ~DmaChannel() override;

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool CheckSettings(bool enabledOnly) override;
    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool VisitState(common::StateVisitor& s) override;

    // Links to the controller's shared flip-flop and its MODE switches.
    void LinkController(bool* flipFlop, bool* modeTrace, bool* modeBreak);

    // Register operations of the port handlers.
    void WriteMode(uint8_t value);
    void WriteAddress(uint8_t value);
    uint8_t ReadAddress(bool quiet);
    void WriteCount(uint8_t value);
    uint8_t ReadCount(bool quiet);
    void WritePage(uint8_t value);
    uint8_t ReadPage(bool quiet);

    // A channel requests while its terminal count is clear and it has a software request, or
    // an unmasked hardware request.
    bool IsRequesting() const;
    // The serve step of the controller's transfer event.
    bool ServeRequest();
    // Counter-only transfer of count bytes (below 1: all that is left); answers whether the
    // channel still requests.
    bool TransferVerify(int32_t count);
    // Moves count bytes from guest memory into the transfer buffer.
    bool TransferToBuffer(int32_t count);
    // A timed transfer of count bytes (below 1: no limit) at rate bytes per second.
    bool StartTransfer(int32_t count, int32_t rate, bool repeat);
    // One bus tick of a channel with a transfer buffer.
    void TickTransfer();

    // Rising edges of a request line, with the channel as context; served by
    // ServeRequestEdges.
    static void OnRequestEdges(void* channel, uint32_t edges);
    // The transfers of the edges counted since the last call: none while the controller is
    // disabled, the channel masked or cascaded. At the end of the count without
    // auto-initialise the channel masks itself, as the 8237 does.
    void ServeRequestEdges(bool controllerDisabled);

    // The device side, set after Init. The buffer (kBufferSize bytes) stays the device's; the
    // entry rate must be positive, and ticksPerEntry negative derives it from the bus rate.
    bool AttachBuffer(uint8_t* buffer, int32_t entryRate, int32_t ticksPerEntry);
    void SetTransferCallback(TransferCallback callback, void* context);
    void SetHardwareRequest(bool on) { hardwareRequest = on; }
    bool HasBuffer() const { return buffer_ != nullptr; }

    // Adds to a menu item the actions of the channel's "Trace All" (traces), "Break On All"
    // (breaks) or both, or with on false those of its "Clear All".
    void AddAllActions(common::ObjectNode* item, bool traces, bool breaks, bool on);

    // Switches, by register index.
    bool TraceReadREG[kRegisterCount] = {};
    bool TraceWriteREG[kRegisterCount] = {};
    bool BreakReadREG[kRegisterCount] = {};
    bool BreakWriteREG[kRegisterCount] = {};
    bool TraceEVENT[1] = {};
    bool BreakEVENT[1] = {};

    uint32_t pageAddress = 0;
    uint32_t pageMask = 0x0F;
    uint16_t baseAddress = 0;
    uint16_t baseCount = 0;
    uint16_t currentAddress = 0;
    // Bytes left minus one; FFFFh once the last byte is done.
    uint16_t currentCount = 0;
    uint8_t transferType = kTypeVerify;
    uint8_t workMode = kWorkDemand;
    bool autoInit = false;
    int32_t addressStep = 1;
    uint8_t index = 0;
    uint8_t priority = 0;
    bool masked = true;
    bool softwareRequest = false;
    bool hardwareRequest = false;
    bool terminalCount = false;
    // Request edges not served yet (state "DRQE").
    uint64_t requestEdges = 0;

    // Timed transfer.
    int32_t rate = 0;
    int32_t bytesLeft = 0;
    int32_t bytesDone = 0;
    int32_t startCount = 0;
    int32_t tickInSecond = 0;
    int32_t ticksPerSecond = 0;
    bool active = false;
    bool paused = false;
    bool repeat = false;
    double bytesPerTick = 0.0;
    double accumulated = 0.0;

    // Transfer buffer clock.
    int32_t entryTick = 0;
    int32_t ticksPerEntry = 0;
    int32_t entryRate = 0;

private:
    // The byte selected by the flip-flop after it toggled: the low byte when it is now set.
    static uint8_t SelectedByte(uint16_t value, bool flipFlopNow);
    static const char* ByteName(bool flipFlopNow);
    static uint16_t WithByte(uint16_t word, bool high, uint8_t value);
    // Stores value into the byte that the flip-flop selects and toggles it.
    void WriteWordRegister(uint16_t* base, uint16_t* current, int reg, uint8_t value);
    uint8_t ReadWordByte(const uint16_t* current, int reg, bool quiet);
    // The trace and break of a register access, with the register's switches (and the
    // controller's MODE switches) and its usual line.
    template <typename... Args>
    bool TraceRegister(bool write, int reg, bool quiet, Args... args);
    // The current count ran out: reload with auto-initialise (else mask the channel), set the
    // terminal count and clear the software request.
    void EndOfCount();
    // count single transfers at once, counters only.
    void AdvanceTransfers(uint64_t count);
    int32_t BufferIndex() const;
    // A loaded timed transfer's pace; false (with a console line) when out of range.
    bool CheckTimedTransfer();
    void SetBufferIndex(int32_t value);

    bool noSwitch_ = false;
    bool* flipFlop_ = &noFlipFlop_;
    bool noFlipFlop_ = false;
    bool* modeTrace_ = &noSwitch_;
    bool* modeBreak_ = &noSwitch_;
    uint8_t* buffer_ = nullptr;
    TransferCallback callback_ = nullptr;
    void* callbackContext_ = nullptr;
};

}  // namespace emu
