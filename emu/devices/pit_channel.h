// SPDX-License-Identifier: GPL-2.0-or-later
// One counter of the 8253 interval timer: count register, counting element, the six counting
// modes (control-word modes 6 and 7 act as 2 and 3), LSB/MSB/LSB-then-MSB access, binary and
// BCD counts, the counter latch, the 8254 read-back command, GATE and OUT.
//
// The counter is not stepped per input clock: every evaluation (each bus tick and each guest
// access) derives the counting element and OUT from the processor's clock count, the time the
// count was taken into use and the period of the count. Rising edges of OUT raise the channel's
// IRQ line. The speaker channel also turns its OUT waveform into audio (pit_speaker.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/device.h"
#include "emu/devices/pit_speaker.h"
#include "emu/devices/switch_menu.h"

namespace emu {

class PitChannel : public Device {
public:
    static constexpr uint32_t kDefaultInputClock = 2000000;
    static constexpr int32_t kMinBusRate = 2000;
    static constexpr int kModeSwitches = 6;
    // Read status bit 6: a count was written that is not in use yet.
    static constexpr uint8_t kNullCount = 0x40;
    // Write state while the high byte of an LSB-then-MSB count is due.
    static constexpr uint8_t kWriteHighDue = 4;
    // Read state bit: the latched status is read first.
    static constexpr uint8_t kReadStatus = 4;

    // How OUT looks from now on, in fractions of the period, for the speaker: the first stretch
    // has startLevel and lasts high (or low) run; later stretches last the repeated runs; a
    // negative fraction never ends.
    struct Waveform {
        double highRun = -1.0;
        double lowRun = -1.0;
        double highRepeat = -1.0;
        double lowRepeat = -1.0;
        bool startLevel = false;
        // Rewritten since the speaker last read it.
        bool changed = true;
        // Mode 3 counting: the speaker splits each period into two halves of whole samples.
        bool squareWave = false;
    };

    // The speaker's run-length state (in samples) saved with the channel.
    using SoundRuns = SpeakerRuns;

    // Everything that counts: a quiet read evaluates on a copy and puts it back.
    struct Counter {
        uint16_t cr = 0;   // count register; a written binary 0 is FFFFh with countZero set
        uint8_t crt = 0;   // low byte of an LSB-then-MSB count
        uint16_t ce = 0;   // counting element
        uint16_t ol = 0;   // output latch
        uint8_t rsta = 0;  // read status (null count)
        uint8_t lsta = 0;  // latched status
        uint8_t cwr = 0;   // control word
        bool latch = false;
        bool gate = true;
        bool outputEnable = true;
        bool out = false;
        uint8_t dwrs = 0;  // write state
        uint8_t drds = 0;  // read state
        uint16_t cru = 0;  // count in use
        // CR holds a written binary 0, the largest count: 65536 input clocks.
        bool countZero = false;
        // The count in use (CRU FFFFh) is such a 0. Not saved: a load takes countZero.
        bool fullCountInUse = false;
        bool modeNotLoaded = true;
        bool lastGate = false;
        uint32_t pendingEdges = 0;
        // Modes 2 and 3: the whole periods since the count was taken into use; the one-shot
        // modes: 1 once the shot has run out and the counter wrapped past 0.
        int64_t periodsCounted = 0;
        double startTime = 0.0;  // processor cycles
        double period = 0.0;     // processor cycles; 0 = not counting
        uint32_t cpuFrequency = 0;
        int64_t lastCpuFrequency = 0;
        bool outputChanged = false;
        Waveform wave;
    };

    // (channel, clock, counting element in and out, edges out) -> OUT level.
    using EvalFunction = bool (*)(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges);
    // Told of the rising edges of OUT as each evaluation finds them: one per completed period of
    // modes 2 and 3, whatever the evaluations' spacing.
    using RisingEdgeListener = void (*)(void* context, uint32_t edges);

    PitChannel();
    ~PitChannel() override;

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool CheckSettings(bool enabledOnly) override;
    bool Init(int32_t* rate) override;
    void Done() override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool VisitState(common::StateVisitor& s) override;

    // Resources, declared before Init.
    void ConnectDataPort(int32_t port);
    bool ConnectIrq(int32_t line);
    void ConnectDma(int32_t channel);

    static bool ReadDataPort(void* context, uint32_t port, uint32_t size, void* value,
                             uint8_t quiet);
    static bool WriteDataPort(void* context, uint32_t port, uint32_t size, const void* value);

    // A control word for this channel, or a read-back command that selects it. True after a
    // mode set.
    bool WriteControl(uint8_t value);
    uint16_t ReadData(bool quiet);
    void WriteData(uint8_t value);

    void SetGate(bool level);
    void SetSpeakerEnable(bool on, bool isWrite, bool quiet);

    // Brings CE, OUT and the pending rising edges up to the processor's clock.
    void Update();
    // Update with the channel as context, for a device that must see OUT up to date.
    static void UpdateChannel(void* channel);
    static bool OnUpdateEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    // The device that OUT drives besides the IRQ line (the XT's channel 1 requests the memory
    // refresh of DMA channel 0); set by the machine, not saved.
    void SetRisingEdgeListener(RisingEdgeListener listener, void* context);

    static bool EvalIdle(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges);
    static bool EvalMode0(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges);
    static bool EvalMode1(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges);
    static bool EvalMode2(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges);
    static bool EvalMode3(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges);
    static bool EvalMode4(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges);
    static bool EvalMode5(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges);

    // Status byte: OUT, null count, control word bits 5-0.
    uint8_t BuildStatus() const;
    // The value as the guest reads it: packed BCD in BCD mode.
    uint16_t ToReadFormat(uint16_t value) const;
    // The period of count clocks of the input clock, in processor cycles.
    double PeriodOf(uint32_t count) const;

    const Counter& State() const { return c_; }
    uint8_t Mode() const { return static_cast<uint8_t>((c_.cwr >> 1) & 7); }
    uint8_t AccessMode() const { return static_cast<uint8_t>((c_.cwr >> 4) & 3); }
    // The switches that the channel's own debug menu shows (chip-wide "Trace All" and kin).
    std::vector<bool*> MenuSwitches(bool trace, bool breaks);

    // The channel's pairs of trace and break switches in the order of its settings and debug
    // menu, in three groups: ports, modes, and the lines (the speaker channel's sound switches,
    // the raise switch of a channel with an IRQ line).
    std::vector<switch_menu::SwitchPair> SwitchRows();

    // Set by the chip.
    int32_t index = -1;
    uint32_t inputClock = 0;
    // Set by the machine before Init on the speaker channel.
    bool speakerChannel = false;
    // In modes 2 and 3 a reload with an unchanged count keeps the waveform descriptor.
    bool waveformReuse = false;
    // The "IRQ" parameter's variables and the line after a successful ConnectIrq.
    uint64_t irqLine = 0;
    bool irqEnable = false;
    int32_t connectedIrq = -1;
    uint64_t dmaChannel = 0;
    bool dmaEnable = false;
    SoundRuns sound;

    // Debug switches, bound as settings.
    bool TraceWriteMODE = false;
    bool BreakWriteMODE = false;
    bool TraceReadMODE = false;
    bool BreakReadMODE = false;
    bool TraceWriteDATA = false;
    bool BreakWriteDATA = false;
    bool TraceReadDATA = false;
    bool BreakReadDATA = false;
    bool TraceModes[kModeSwitches] = {};
    bool BreakModes[kModeSwitches] = {};
    bool TraceEnableSOUND = false;
    bool BreakEnableSOUND = false;
    bool TraceDisableSOUND = false;
    bool BreakDisableSOUND = false;
    bool TraceRaiseIRQ = false;
    bool BreakRaiseIRQ = false;

private:
    // Null count, count in use 0, the start time one period back and OUT low, after the
    // processor frequency changed.
    void Rebase(double clock, uint32_t frequency);
    // Takes the count register into use at clock with a period of count + extra input clocks.
    void TakeIntoUse(double clock, uint32_t extra);
    // Takes the count register of a periodic mode (2, 3) into use, with its waveform.
    void StartPeriod(double clock);
    // The steady waveform of a counter that is not counting.
    void SetSteady(bool level);
    void HoldWaveform();
    // No count runs: counting element 0 and OUT steady high; returns OUT.
    bool RestHigh(uint16_t* ce);
    // The counting element of a one-shot mode past the end of its shot: the counter does not stop
    // at 0 but wraps to FFFFh (9999 in BCD) and counts on, one per input clock. extra: the clock
    // that mode 4 and 5 take to load. Notes the wrap in the periods counted, so that a GATE held
    // low in modes 0 and 4 goes on with the wrapped count.
    uint16_t WrappedValue(double clock, uint32_t extra);
    // The counts as input clocks: a binary 0 is 65536.
    uint32_t WrittenCount() const;
    uint32_t CountInUse() const;
    // One-shot value ceil(count in use x (1 - e/T)), clamped to [-1, the larger of the count in
    // use and 65535]; a value of 65536 is a counting element of 0.
    int32_t OneShotValue(double clock) const;
    // Modes 0 and 4 after GATE rose again: the count goes on from the value GATE held.
    void ResumeOneShot(double clock);
    // Input clocks counted since the count in use was taken, over all its periods.
    double CountedClocks(double clock) const;
    // Modes 2 and 3: a written count is taken into use at once when no count runs, else at the
    // end of the running period. Returns the rising edges of OUT at that end (0 or 1).
    uint16_t TakeCountAtPeriodEnd(double clock);
    // Mode 3's counting element from the input clocks still to go in the period (1 to count,
    // 0 for 65536), as the counter counts down by two in each half of the period.
    static uint16_t SquareWaveValue(uint32_t count, uint16_t toGo);
    // Periodic evaluation of modes 2 and 3: the counting element and the periods completed.
    double PeriodicPhase(double clock, uint16_t* ce, uint16_t* edges);
    void ReadClock(double* clock, uint32_t* frequency) const;
    void LatchCount();
    // A latched count or status that the guest has not read yet.
    bool CountLatched() const;
    bool StatusLatched() const;
    static EvalFunction EvalForMode(uint8_t mode);

    // Speaker hooks (pit_speaker.cpp).
    bool StartSound();
    void RecordSoundTick();
    void ReleaseSound();
    // The fill callback of the speaker's audio stream "SoundEvent"; false ends the stream of a
    // channel that is not the speaker channel.
    static bool FillSoundBuffer(EmuObject* owner, int32_t* buffer, int32_t count, int32_t low,
                                int32_t high, int32_t callsPerSecond, uint64_t* data);

    SpeakerRenderer speaker_;

    // Tells the listener of rising edges of OUT.
    void ReportRises(uint32_t edges) const;
    // Counts rising edges of OUT while the output is enabled (false when it is not).
    bool CountRisingEdges(uint32_t rising);
    // Raises the requests of the pending rising edges at once when the IRQ is connected.
    void RaiseRequests();
    // Counts rising edges of OUT and raises their requests.
    void AddRisingEdges(uint32_t rising);
    // Raises IRQ for the pending rising edges while the controller takes them.
    void RaisePendingEdges();

    Counter c_;
    EvalFunction eval_ = &PitChannel::EvalIdle;
    RisingEdgeListener risingListener_ = nullptr;
    void* risingContext_ = nullptr;
    // Set while a quiet read evaluates on a counter it puts back: its edges reach neither the
    // listener nor the interrupt controller.
    bool quietEvaluation_ = false;
};

}  // namespace emu
