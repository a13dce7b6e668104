// SPDX-License-Identifier: GPL-2.0-or-later
// The Disney Sound Source form of the Covox: the DAC fed through three parallel-port registers
// (data, status, control) and a 16-byte FIFO. The guest puts a byte on the data register and
// strobes it into the FIFO with a falling edge of control bit 3; a bus event, "FetchEvent", takes
// the bytes out at about 7000 per second and hands each to the DAC. Status bit 6 tells the guest
// that the FIFO is full. The event starts with the first strobe after a start delay of about half
// a second and stops about one second after bit 3 was raised and left set; while it is stopped
// the DAC plays the silent level.
//
// The registers are those of the printer port the device plugs into: the data latch reads back
// the byte last written and the control register its five low bits, bits 5-7 reading as ones.
//
// Not emulated: the acknowledge interrupt.
#pragma once

#include <cstdint>

#include "common/ring_buffer_stream.h"
#include "emu/devices/covox_dac.h"

namespace emu {

class CovoxDss : public CovoxDac {
public:
    static constexpr int64_t kFifoSize = 16;
    // Bytes per second that the fetch event aims at.
    static constexpr int32_t kFetchRate = 7000;
    static constexpr uint8_t kStrobe = 0x08;
    static constexpr uint8_t kStatusFull = 0x40;
    // Control bits without a latch on the printer port.
    static constexpr uint8_t kControlUnused = 0xE0;
    // The bytes that one fetch call may take: the bus rate is at least 1000 Hz.
    static constexpr int32_t kMaxFetchCount = kFetchRate / kMinimumBusRate;

    CovoxDss();
    ~CovoxDss() override;

    // Binds the switches TracePORTS[0-3] and BreakPORTS[0-3], then the DAC's settings. The
    // device prints no trace line: the switches exist only as settings.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool Init(int32_t* rate) override;
    void Done() override;
    bool VisitState(common::StateVisitor& s) override;

    // Declares the three ports at base; a negative base only removes an earlier declaration.
    bool ConnectPorts(int32_t base);

    // Byte reads of the three registers.
    static bool ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet);
    // Byte writes of the data and control registers; the status register ignores them.
    static bool WritePort(void* context, uint32_t port, uint32_t size, const void* value);
    // The fetch event: data is the generation it was added with.
    static bool FetchEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);

    void WriteData(uint8_t value) { data_ = value; }
    void WriteControl(uint8_t value);
    uint8_t ReadData() const { return data_; }
    uint8_t ReadControl() const;
    uint8_t ReadStatus() const;

    // The bytes waiting in the FIFO.
    int64_t FifoCount() const { return fifo_.Size(); }
    // 0 stopped; above 1 the start delay in fetch calls still to wait; 1 running; below 0
    // stopping, minus the fetch calls still to run.
    int32_t FetchState() const { return fetchState_; }
    int32_t FetchCount() const { return fetchCount_; }
    int32_t FetchFrequency() const { return fetchFrequency_; }
    uint64_t FetchGeneration() const { return fetchGeneration_; }

    bool TracePORTS[4] = {};
    bool BreakPORTS[4] = {};

private:
    // Adds the fetch event under a new generation with its start delay.
    void StartFetching();
    // The bytes that the fetch call after calls earlier calls takes, so that the FIFO drains at
    // 7000 bytes a second of emulated time whatever rate the bus runs the event at.
    int32_t BytesDue(uint64_t calls) const;

    int64_t basePort_ = 0;
    // Strobed bytes not yet fetched, oldest first.
    common::RingBufferStream fifo_;
    // "DATA": the data register.
    uint8_t data_ = 0;
    // "CTRL": the control register; bit 3 is the strobe.
    uint8_t control_ = 0;
    // "FTCH".
    int32_t fetchState_ = 0;
    // "FCNT": bytes one fetch call takes at the frequency asked; the calls that the bus makes
    // take their share of 7000 a second (BytesDue).
    int32_t fetchCount_ = 0;
    // "FFRQ": calls per second asked for the fetch event.
    int32_t fetchFrequency_ = 0;
    // "FTCT": generation of the fetch event.
    uint64_t fetchGeneration_ = 0;
};

}  // namespace emu
