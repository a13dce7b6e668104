// SPDX-License-Identifier: GPL-2.0-or-later
// The Intel 8237 DMA controller with its four channels and the page registers that extend the
// channels' 16-bit addresses. Configuration 0 is the PC/XT layout: the 8237 at 00h-0Fh and 4-bit
// page registers at 80h-8Fh. Configuration 1 has 8-bit pages with channel 0's page at 87h, and
// configuration 2 puts the register file at the even ports C0h-DEh without page registers.
//
// Two bus events drive the transfers: a 2000 Hz event serves one requesting channel per call,
// and an event on every bus tick runs the channels that have a transfer buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "emu/core/device.h"
#include "emu/devices/dma_channel.h"

namespace emu {

class DmaController : public Device {
public:
    static constexpr int kChannelCount = 4;
    // Register indexes of the write switches.
    static constexpr int kRegCommand = 0;
    static constexpr int kRegRequest = 1;
    static constexpr int kRegMask = 2;
    static constexpr int kRegFlipFlop = 3;
    static constexpr int kRegReset = 4;
    static constexpr int kRegUnmaskAll = 5;
    static constexpr int kRegMaskAll = 6;
    static constexpr int kRegExtra = 7;
    static constexpr int kRegMode = 8;
    static constexpr int kWriteRegisterCount = 9;
    static constexpr int32_t kTransferRate = 2000;

    DmaController();
    ~DmaController() override;

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool CheckSettings(bool enabledOnly) override;
    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool VisitState(common::StateVisitor& s) override;
    bool AfterLoad(common::NarrowString& context) override;

    // Declares the port ranges of a configuration (0, 1 or 2); refused while running.
    bool ConnectPorts(int32_t configuration);
    // Brings the lines that pulse the channels' requests up to date (the machine passes the
    // timer channel that requests the refresh); called before every guest access.
    using RequestUpdater = void (*)(void* context);
    void SetRequestUpdater(RequestUpdater updater, void* context);
    // A channel, for the device that raises its hardware request or attaches a buffer; null
    // outside 0-3.
    DmaChannel* GetChannel(int32_t channel) const;

    static bool ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet);
    static bool WritePort(void* context, uint32_t port, uint32_t size, const void* value);
    // Their byte accesses, decoded by the configuration.
    uint8_t ReadRegister(uint32_t port, bool quiet);
    void WriteRegister(uint32_t port, uint8_t value);

    void WriteCommand(uint8_t value);
    uint8_t ReadStatus(bool quiet);
    void WriteRequest(uint8_t value);
    void WriteSingleMask(uint8_t value);
    void WriteChannelMode(uint8_t value);
    void ClearFlipFlop(uint8_t value);
    void MasterClear(uint8_t value);
    uint8_t ReadTemp(bool quiet);
    void ClearMasks(uint8_t value);
    void WriteAllMasks(uint8_t value);
    void WriteExtra(uint8_t port, uint8_t value);
    uint8_t ReadExtra(uint8_t port, bool quiet);

    static bool OnTransferEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    static bool OnTransferCallbackEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    // The requesting channel with the smallest priority value (-1 without one).
    int32_t PickRequestingChannel(int32_t* priority) const;
    void RotatePriority(int32_t served);

    bool TraceWriteREG[kWriteRegisterCount] = {};
    bool BreakWriteREG[kWriteRegisterCount] = {};
    bool TraceReadSTS = false;
    bool BreakReadSTS = false;
    bool TraceReadTMP = false;
    bool BreakReadTMP = false;
    bool TraceReadEXTRA = false;
    bool BreakReadEXTRA = false;

    uint8_t status = 0;
    uint8_t temporary = 0;
    uint8_t extra[256] = {};
    int32_t configuration = 0;
    bool flipFlop = false;
    bool memoryToMemory = false;
    bool channel0Hold = false;
    bool disabled = true;
    bool rotatingPriority = false;

private:
    // The trace line and break check of a write to register reg with its switches.
    template <typename... Args>
    bool TraceWrite(int reg, const char* format, Args... args) {
        return TraceAccessCheckBreak(TraceWriteREG[reg], BreakWriteREG[reg], false, format,
                                     args...);
    }
    // The request edges counted since the last access, served before this one.
    void ServeRequestEdges();

    // The controller's own switches of the "Trace All"/"Break On All" family on a menu item.
    void AddAllActions(common::ObjectNode* item, bool traces, bool breaks, bool on);

    DmaChannel* channels_[kChannelCount] = {};
    RequestUpdater requestUpdater_ = nullptr;
    void* requestContext_ = nullptr;
};

}  // namespace emu
