// SPDX-License-Identifier: GPL-2.0-or-later
// The two cascaded 8259A controllers of an AT-class machine as one interrupt controller with
// sixteen lines: the master takes lines 0-7, the slave lines 8-15, and the slave's INT output
// drives the master's line 2. Each controller is a complete Pic8259 with its own ports,
// registers, switches and state; the pair only routes the interrupt system's three operations.
//
// The slave's INT output is high only while it holds a request it could deliver (unmasked and
// above its interrupts in service), so a request the slave holds back leaves the master's lines
// below the cascade free. The cascade is wired, not programmed: the routing ignores what the
// guest writes to ICW3 and SNGL. As on the AT's bus, line 2 is the slave's line 1.
#pragma once

#include <cstdint>

#include "emu/core/interrupt_system.h"
#include "emu/devices/pic8259.h"

namespace emu {

class PicAtPair : public InterruptController {
public:
    static constexpr uint32_t kLines = 16;
    // The master's line that carries the slave's requests.
    static constexpr uint32_t kCascadeLine = 2;
    // The slave's line that line 2 is wired to.
    static constexpr uint32_t kRedirectLine = 1;

    PicAtPair();
    ~PicAtPair() override;

    // Starts both controllers, then registers the pair and takes the two controllers out of
    // the interrupt system's list, which then reaches them only through the pair.
    bool Init(int32_t* rate) override;
    // A stored state gets the cascade line that the slave's stored registers drive.
    bool AfterLoad(common::NarrowString& context) override;

    // The request the processor may take now: the master's, or the slave's when the master
    // selected the cascade line. The outputs then hold the slave's line 0-7.
    bool Acknowledge(uint8_t consume, uint32_t* line, uint8_t* vector, uint32_t* address) override;
    // Lines 0-15; false for any other line.
    bool SetLine(uint32_t line, uint8_t level) override;
    // Lines 0-7 ask the master, 8-15 the slave, and a negative line (any line) both; line 2
    // asks the slave's line 1, to which it is wired.
    bool IsPending(int32_t line) override;

    Pic8259& Master() { return *master_; }
    Pic8259& Slave() { return *slave_; }

private:
    // Raises or lowers the master's line 2 to follow the slave's output.
    void UpdateCascade();
    static void OnSlaveOutput(void* pair);

    // Owned as children.
    Pic8259* master_ = nullptr;
    Pic8259* slave_ = nullptr;
};

}  // namespace emu
