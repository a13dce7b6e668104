// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pit_channel.h"

#include <algorithm>
#include <cmath>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine_interface.h"
#include "emu/core/port_map.h"
#include "emu/devices/switch_menu.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 0;
constexpr uint8_t kMaxWriteState = PitChannel::kWriteHighDue;
// Read states: 0-3 by access mode, plus the status bit.
constexpr uint8_t kMaxReadState = 7;
// Whole periods beyond this are not told apart (2^53: every integer below is exact).
constexpr double kMaxPeriods = 9007199254740992.0;

const char* const kModeNames[8] = {"terminal counting",
                                   "waiting multivibrator",
                                   "impulse frequency generator",
                                   "square wave generator",
                                   "software strobe",
                                   "hardware strobe",
                                   "unknown",
                                   "unknown"};

// x truncated toward zero into [low, high]; NaN gives low. A plain conversion of a value out
// of range would be undefined.
int64_t ClampToInt(double x, int64_t low, int64_t high) {
    if (!(x >= static_cast<double>(low))) {
        return low;
    }
    if (x >= static_cast<double>(high)) {
        return high;
    }
    return static_cast<int64_t>(x);
}

// Four BCD digits as a count; a digit above 9 counts as (digit + 6) AND 0Fh.
uint16_t FromBcd(uint16_t value) {
    uint32_t result = 0;
    uint32_t scale = 1;
    for (int i = 0; i < 4; ++i) {
        uint32_t digit = (value >> (4 * i)) & 0x0F;
        if (digit > 9) {
            digit = (digit + 6) & 0x0F;
        }
        result += digit * scale;
        scale *= 10;
    }
    return static_cast<uint16_t>(result);
}

}  // namespace

PitChannel::PitChannel() = default;

PitChannel::~PitChannel() {
    ReleaseSound();
}

// ---- Resources ----

void PitChannel::ConnectDataPort(int32_t port) {
    if (!params->Remove("DATA") || port < 0) {
        return;
    }
    params->AddPortRangeFixed("DATA", true, true, static_cast<uint64_t>(port), 1,
                              &PitChannel::ReadDataPort, &PitChannel::WriteDataPort);
}

bool PitChannel::ConnectIrq(int32_t line) {
    if (!params->Remove("IRQ")) {
        return false;
    }
    if (line < 0) {
        connectedIrq = -1;
        return true;
    }
    irqLine = static_cast<uint64_t>(line);
    irqEnable = true;
    if (!params->AddIrq("IRQ", true, &irqEnable, &irqLine)) {
        return false;
    }
    connectedIrq = line;
    return true;
}

void PitChannel::ConnectDma(int32_t channel) {
    if (!params->Remove("DMA") || channel < 0) {
        return;
    }
    dmaEnable = true;
    dmaChannel = static_cast<uint64_t>(channel);
    params->AddDma("DMA", true, &dmaEnable, &dmaChannel, nullptr);
}

// ---- Time base ----

void PitChannel::ReadClock(double* clock, uint32_t* frequency) const {
    int64_t hz = 0;
    uint64_t cycles = 0;
    if (machine != nullptr) {
        machine->GetCpuFrequency(&hz);
        machine->GetCpuClock(&cycles);
    }
    *frequency = static_cast<uint32_t>(ClampToInt(static_cast<double>(hz), 0, UINT32_MAX));
    *clock = static_cast<double>(cycles);
}

double PitChannel::PeriodOf(uint32_t count) const {
    if (inputClock == 0 || count == 0) {
        return 0.0;
    }
    return c_.cpuFrequency / (static_cast<double>(inputClock) / count);
}

void PitChannel::Rebase(double clock, uint32_t frequency) {
    c_.rsta |= kNullCount;
    c_.cru = 0;
    c_.cpuFrequency = frequency;
    c_.startTime = clock - c_.period;
    c_.out = false;  // no edge
}

uint32_t PitChannel::WrittenCount() const {
    return c_.countZero ? 0x10000u : c_.cr;
}

uint32_t PitChannel::CountInUse() const {
    // Every reset of the count in use writes 0 to CRU, which ends the full count with it.
    return c_.fullCountInUse && c_.cru == 0xFFFF ? 0x10000u : c_.cru;
}

void PitChannel::TakeIntoUse(double clock, uint32_t extra) {
    c_.startTime = clock;
    c_.cru = c_.cr;
    c_.fullCountInUse = c_.countZero;
    c_.rsta &= static_cast<uint8_t>(~kNullCount);
    c_.period = PeriodOf(WrittenCount() + extra);
    // A one-shot count taken into use has not wrapped yet.
    c_.periodsCounted = 0;
}

void PitChannel::SetSteady(bool level) {
    Waveform& w = c_.wave;
    if (level) {
        w.highRun = -1.0;
        w.highRepeat = -1.0;
    } else {
        w.lowRun = -1.0;
        w.lowRepeat = -1.0;
    }
    w.startLevel = level;
    w.changed = true;
}

void PitChannel::HoldWaveform() {
    Waveform& w = c_.wave;
    w.highRun = w.lowRun = w.highRepeat = w.lowRepeat = -1.0;
    w.startLevel = c_.out;
    w.changed = true;
}

bool PitChannel::RestHigh(uint16_t* ce) {
    *ce = 0;
    SetSteady(true);
    return true;
}

uint16_t PitChannel::WrappedValue(double clock, uint32_t extra) {
    // The clocks of the shot as OneShotValue times them; past its end one per input clock.
    const double clocks = static_cast<double>(CountInUse()) + extra;
    const double left = std::ceil(clocks - clocks * (clock - c_.startTime) / c_.period);
    const int64_t v = ClampToInt(left, -(int64_t{1} << 52), 0);
    const int64_t modulus = (c_.cwr & 1) != 0 ? 10000 : 0x10000;
    c_.periodsCounted = 1;
    return static_cast<uint16_t>(((v % modulus) + modulus) % modulus);
}

int32_t PitChannel::OneShotValue(double clock) const {
    // Multiplied before it is divided, the part of the count done is exact on an input clock
    // edge that falls on a whole processor cycle: 10 x (1 - 0.7) would ceil to 4, not 3.
    const uint32_t count = CountInUse();
    const double done = count * (clock - c_.startTime) / c_.period;
    const double v = std::ceil(count - done);
    return static_cast<int32_t>(ClampToInt(v, -1, std::max<int64_t>(count, 0xFFFF)));
}

void PitChannel::ResumeOneShot(double clock) {
    const uint32_t count = CountInUse();
    if (count == 0 || c_.period == 0.0) {
        return;
    }
    // A counting element of 0 with a full count of 65536 is the count not yet moved, except
    // in mode 4's strobe, the only time OUT is low there.
    uint32_t held = c_.ce;
    if (c_.periodsCounted != 0) {
        // Past the end of the shot the wrapped count goes on: the value held lies one wrap
        // below 0.
        const double clocks = static_cast<double>(count) + (Mode() == 4 ? 1.0 : 0.0);
        const double v = static_cast<double>(held) - ((c_.cwr & 1) != 0 ? 10000.0 : 65536.0);
        c_.startTime = clock - (clocks - v) * c_.period / clocks;
        return;
    }
    // Mode 0 at its terminal count also holds 0, with OUT high.
    if (held == 0 && count == 0x10000 && (Mode() == 0 ? !c_.out : c_.out)) {
        held = count;
    }
    held = std::min(held, count);
    // The start time that gives the held value now, exact as OneShotValue computes it.
    c_.startTime = clock - (count - held) * c_.period / count;
    if (Mode() == 4 && held == count) {
        // Mode 4 loads its count on the clock after the write whatever GATE is: a count that has
        // not moved has had that clock and strobes N clocks from here (the value still reads N).
        c_.startTime = clock - c_.period / (count + 1.0);
    }
    if (Mode() == 0 && !c_.out) {
        // The low GATE held OUT's level as the waveform; mode 0 goes on low for the rest of
        // the count and high for good after it.
        Waveform& w = c_.wave;
        w.lowRun = static_cast<double>(held) / count;
        w.highRun = w.highRepeat = w.lowRepeat = -1.0;
        w.startLevel = false;
        w.changed = true;
    } else if (Mode() == 4 && c_.out) {
        // Mode 4 goes on high up to its strobe, which the speaker hears as from a written count.
        Waveform& w = c_.wave;
        w.highRun = 1.0 - (clock - c_.startTime) / c_.period;
        w.lowRun = 1.0 / (count + 1.0);
        w.lowRepeat = 0.0;
        w.highRepeat = -1.0;
        w.startLevel = true;
        w.changed = true;
    }
}

void PitChannel::StartPeriod(double clock) {
    const uint32_t n = WrittenCount();
    const bool square = (Mode() & 3) == 3;
    Waveform& w = c_.wave;
    if (n != 0 && (n != CountInUse() || !waveformReuse)) {
        if (square) {
            const double high = (n & 1) ? (n + 1.0) / (2.0 * n) : 0.5;
            w.highRun = w.highRepeat = high;
            w.lowRun = w.lowRepeat = 1.0 - high;
        } else {
            w.lowRun = w.lowRepeat = 1.0 / n;
            w.highRun = w.highRepeat = 1.0 - 1.0 / n;
        }
        w.startLevel = true;
        w.changed = true;
    }
    w.squareWave = square;
    TakeIntoUse(clock, 0);
    c_.periodsCounted = 0;
}

double PitChannel::CountedClocks(double clock) const {
    // As a count: exact on an edge that falls on a whole cycle (see OneShotValue), and so are
    // the periods and the clocks into the running one.
    return CountInUse() * (clock - c_.startTime) / c_.period;
}

uint16_t PitChannel::TakeCountAtPeriodEnd(double clock) {
    if ((c_.rsta & kNullCount) == 0) {
        return 0;
    }
    if (c_.period == 0.0 || c_.cru == 0) {
        StartPeriod(clock);
        return 0;
    }
    // The 8253 loads a count written during a period when that period ends, with the usual
    // rising edge of OUT; the periods counted so far are up to date since the write.
    const double next = static_cast<double>(c_.periodsCounted) + 1.0;
    if (!(CountedClocks(clock) / CountInUse() >= next)) {
        return 0;
    }
    StartPeriod(std::min(clock, c_.startTime + next * c_.period));
    return 1;
}

double PitChannel::PeriodicPhase(double clock, uint16_t* ce, uint16_t* edges) {
    const double count = CountInUse();
    double done = CountedClocks(clock);
    if (!(done >= 0.0)) {
        done = 0.0;
    }
    const int64_t n = ClampToInt(done / count, 0, static_cast<int64_t>(kMaxPeriods));
    double into = done - static_cast<double>(n) * count;
    if (!(into >= 0.0 && into < count)) {
        into = 0.0;  // beyond the periods told apart
    }
    const double frac = into / count;
    // 1 to 65536; the counting element of 65536 is 0.
    const int64_t v = ClampToInt(std::ceil(count - into), 0, 0x10000);
    if (n > c_.periodsCounted) {
        // 16 bits, as the edge count of one evaluation; a loaded negative count cannot overflow
        // the subtraction.
        *edges = static_cast<uint16_t>(static_cast<uint64_t>(n) -
                                       static_cast<uint64_t>(c_.periodsCounted));
        c_.periodsCounted = n;
    }
    *ce = static_cast<uint16_t>(v != 0 ? v : 1);
    return frac;
}

// ---- Evaluation functions ----

bool PitChannel::EvalIdle(PitChannel& /*self*/, double /*clock*/, uint16_t* ce, uint16_t* edges) {
    *edges = 0;
    *ce = 0;
    return false;
}

bool PitChannel::EvalMode0(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges) {
    *edges = 0;
    Counter& c = self.c_;
    if (c.modeNotLoaded) {
        *ce = 0;
        self.SetSteady(false);
        return false;
    }
    if (c.dwrs == kWriteHighDue) {
        // The first byte of a new count stops the counter and sets OUT low at once.
        self.SetSteady(false);
        return false;
    }
    if (!c.gate) {
        if (c.rsta & kNullCount) {
            // GATE stops the counting, not the loading: a count written now is loaded, with OUT
            // low, and waits for GATE from its full value (CE as the write set it).
            self.TakeIntoUse(clock, 0);
            self.SetSteady(false);
            return false;
        }
        self.HoldWaveform();
        return c.out;
    }
    if (c.rsta & kNullCount) {
        if (c.cr == 0) {
            self.SetSteady(true);
        } else {
            Waveform& w = c.wave;
            w.lowRun = 1.0;
            w.highRun = w.highRepeat = -1.0;
            w.startLevel = false;
            w.changed = true;
        }
        self.TakeIntoUse(clock, 0);
    }
    if (c.period == 0.0) {
        *ce = 0;
        return true;
    }
    const int32_t v = self.OneShotValue(clock);
    if (v >= 1) {
        *ce = static_cast<uint16_t>(v);
        return false;
    }
    *ce = v == 0 ? 0 : self.WrappedValue(clock, 0);
    return true;
}

bool PitChannel::EvalMode1(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges) {
    *edges = 0;
    Counter& c = self.c_;
    if (c.modeNotLoaded) {
        // Only the count arms the counter: a GATE that rises before it triggers nothing.
        c.lastGate = c.gate;
        return self.RestHigh(ce);
    }
    if (!c.lastGate && c.gate && c.cr != 0) {
        Waveform& w = c.wave;
        w.lowRun = w.lowRepeat = 1.0;
        w.highRun = w.highRepeat = -1.0;
        w.startLevel = false;
        w.changed = true;
        self.TakeIntoUse(clock, 0);
        c.lastGate = true;
    }
    if (c.period == 0.0) {
        return self.RestHigh(ce);
    }
    const int32_t v = self.OneShotValue(clock);
    if (v > 0) {
        *ce = static_cast<uint16_t>(v);
        return false;
    }
    *ce = v == 0 ? 0 : self.WrappedValue(clock, 0);
    return true;
}

bool PitChannel::EvalMode2(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges) {
    *edges = 0;
    Counter& c = self.c_;
    if (c.modeNotLoaded) {
        return self.RestHigh(ce);
    }
    if (!c.gate) {
        self.SetSteady(true);
        return true;
    }
    const uint16_t ended = self.TakeCountAtPeriodEnd(clock);
    if (c.period == 0.0) {
        return self.RestHigh(ce);
    }
    self.PeriodicPhase(clock, ce, edges);
    *edges = static_cast<uint16_t>(*edges + ended);
    // OUT is low during the last input clock of each period.
    return *ce != 1;
}

bool PitChannel::EvalMode3(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges) {
    *edges = 0;
    Counter& c = self.c_;
    if (c.modeNotLoaded) {
        return self.RestHigh(ce);
    }
    if (!c.gate) {
        self.SetSteady(true);
        c.wave.squareWave = false;
        return true;
    }
    const uint16_t ended = self.TakeCountAtPeriodEnd(clock);
    if (c.period == 0.0) {
        *ce = 0;
        self.SetSteady(true);
        c.wave.squareWave = false;
        return true;
    }
    const double frac = self.PeriodicPhase(clock, ce, edges);
    *edges = static_cast<uint16_t>(*edges + ended);
    // An odd count is high for (N+1)/2 and low for (N-1)/2 input clocks. Taken from the count
    // in use, not from the waveform, which a GATE-low stretch rewrites.
    const uint32_t n = self.CountInUse();
    const double high = (n & 1) ? (n + 1.0) / (2.0 * n) : 0.5;
    *ce = SquareWaveValue(n, *ce);
    return frac <= high;
}

uint16_t PitChannel::SquareWaveValue(uint32_t count, uint16_t toGo) {
    // The counter goes through the count once in each half of the period, by two per input
    // clock, and is loaded with the count again at the start of each half. An odd count goes
    // N, N-1, N-3 ... 2 while OUT is high, then N, N-3, N-5 ... 2 while it is low.
    const uint32_t left = toGo == 0 ? 0x10000u : toGo;
    if (count < 2 || left > count) {
        return toGo;
    }
    const uint32_t done = count - left;  // whole input clocks into the period
    const uint32_t highClocks = (count + 1) / 2;
    const bool odd = (count & 1) != 0;
    uint32_t value = 0;
    if (done < highClocks) {
        value = odd && done != 0 ? count + 1 - 2 * done : count - 2 * done;
    } else {
        const uint32_t into = done - highClocks;
        value = odd && into != 0 ? count - 1 - 2 * into : count - 2 * into;
    }
    return static_cast<uint16_t>(value);
}

bool PitChannel::EvalMode4(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges) {
    *edges = 0;
    Counter& c = self.c_;
    if (c.modeNotLoaded) {
        // Mode 5 as mode 1: a GATE that rises before the count triggers nothing.
        c.lastGate = c.gate;
        return self.RestHigh(ce);
    }
    const bool mode5 = self.Mode() == 5;
    if (!mode5 && !c.gate) {
        if (c.rsta & kNullCount) {
            // GATE stops the counting, not the loading: a count written now is loaded (CE as the
            // write set it, OUT as it was) and waits for GATE.
            self.TakeIntoUse(clock, 1);
        }
        self.HoldWaveform();
        return c.out;
    }
    const bool start = mode5 ? (!c.lastGate && c.gate) : (c.rsta & kNullCount) != 0;
    if (start) {
        Waveform& w = c.wave;
        const double n1 = self.WrittenCount() + 1.0;
        w.highRun = 1.0 - 1.0 / n1;
        w.lowRun = 1.0 / n1;
        w.lowRepeat = 0.0;
        w.highRepeat = -1.0;
        w.startLevel = true;
        w.changed = true;
        self.TakeIntoUse(clock, 1);
        if (mode5) {
            c.lastGate = true;
        }
    }
    // Without a count in use (mode 5 after a change of the processor frequency dropped its
    // shot) the counter rests as after the end of a shot, OUT high until the next trigger.
    if (c.period == 0.0 || self.CountInUse() == 0) {
        return self.RestHigh(ce);
    }
    const int32_t v = self.OneShotValue(clock);
    if (v >= 0) {
        *ce = static_cast<uint16_t>(v);
        return v != 0;
    }
    if (c.periodsCounted == 0 && c.out) {
        // The whole strobe fell between two evaluations: OUT went low (the one edge told here)
        // and rises again with the level returned, one rising edge as for a strobe seen.
        *edges = 1;
    }
    *ce = self.WrappedValue(clock, 1);
    return true;
}

bool PitChannel::EvalMode5(PitChannel& self, double clock, uint16_t* ce, uint16_t* edges) {
    return EvalMode4(self, clock, ce, edges);
}

PitChannel::EvalFunction PitChannel::EvalForMode(uint8_t mode) {
    switch (mode & 7) {
        case 1:
            return &PitChannel::EvalMode1;
        case 2:
        case 6:
            return &PitChannel::EvalMode2;
        case 3:
        case 7:
            return &PitChannel::EvalMode3;
        case 4:
            return &PitChannel::EvalMode4;
        case 5:
            return &PitChannel::EvalMode5;
        default:
            return &PitChannel::EvalMode0;
    }
}

void PitChannel::Update() {
    double clock = 0.0;
    uint32_t frequency = 0;
    ReadClock(&clock, &frequency);
    if (int64_t{frequency} != c_.lastCpuFrequency) {
        c_.lastCpuFrequency = frequency;
        Rebase(clock, frequency);
    }
    uint16_t ce = c_.ce;
    uint16_t edges = 0;
    const bool level = eval_(*this, clock, &ce, &edges);
    c_.ce = ce;
    uint32_t rising = 0;
    // Every completed period of modes 2 and 3 ends with a rising edge; the IRQ count below may
    // merge some when several periods passed since the last evaluation, the listener's may not.
    uint32_t exactRises = edges;
    if (edges != 0) {
        // Each completed period toggles OUT once.
        rising = c_.out ? edges / 2u : (edges + 1u) / 2u;
        c_.out = (edges & 1) ? !c_.out : c_.out;
        c_.outputChanged = true;
    }
    if (level != c_.out) {
        rising += level ? 1 : 0;
        if (level && edges == 0) {
            exactRises = 1;
        }
        c_.out = level;
        c_.outputChanged = true;
    }
    if (rising != 0) {
        AddRisingEdges(rising);
    }
    if (exactRises != 0) {
        ReportRises(exactRises);
    }
}

bool PitChannel::CountRisingEdges(uint32_t rising) {
    if (!c_.outputEnable) {
        return false;
    }
    c_.pendingEdges = c_.pendingEdges > UINT32_MAX - rising ? UINT32_MAX : c_.pendingEdges + rising;
    return true;
}

void PitChannel::RaiseRequests() {
    // The request rises with OUT, not at the next bus tick: a guest that has seen the counter
    // reloaded (or OUT rise otherwise) finds the request in the interrupt controller.
    if (irqEnable && interrupts != nullptr && !quietEvaluation_) {
        RaisePendingEdges();
    }
}

void PitChannel::AddRisingEdges(uint32_t rising) {
    if (CountRisingEdges(rising)) {
        RaiseRequests();
    }
}

void PitChannel::RaisePendingEdges() {
    int32_t raised = 0;
    while (c_.pendingEdges > 0) {
        if (!interrupts->SetIrqLine(static_cast<uint32_t>(irqLine), 1)) {
            // The controller still holds the last raise: a backlog is halved, one edge waits.
            if (c_.pendingEdges > 1) {
                c_.pendingEdges /= 2;
            }
            break;
        }
        --c_.pendingEdges;
        ++raised;
    }
    if (raised > 0) {
        Trace(TraceRaiseIRQ, BreakRaiseIRQ, "Raised IRQ%ld (%ld times)",
              static_cast<int32_t>(irqLine), raised);
    }
}

void PitChannel::UpdateChannel(void* channel) {
    static_cast<PitChannel*>(channel)->Update();
}

void PitChannel::SetRisingEdgeListener(RisingEdgeListener listener, void* context) {
    risingListener_ = listener;
    risingContext_ = context;
}

void PitChannel::ReportRises(uint32_t edges) const {
    if (risingListener_ != nullptr && !quietEvaluation_) {
        risingListener_(risingContext_, edges);
    }
}

bool PitChannel::OnUpdateEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* /*data*/) {
    auto* self = static_cast<PitChannel*>(owner);
    self->Update();
    if (!self->irqEnable || self->interrupts == nullptr) {
        self->c_.pendingEdges = 0;
    } else {
        self->RaisePendingEdges();
    }
    if (self->speakerChannel) {
        self->RecordSoundTick();
    }
    return true;
}

// ---- Guest access ----

uint8_t PitChannel::BuildStatus() const {
    return static_cast<uint8_t>((c_.out ? 0x80 : 0) | (c_.rsta & kNullCount) | (c_.cwr & 0x3F));
}

uint16_t PitChannel::ToReadFormat(uint16_t value) const {
    if (!(c_.cwr & 1)) {
        return value;
    }
    uint32_t rest = value % 10000u;
    uint16_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        packed |= static_cast<uint16_t>((rest % 10) << (4 * i));
        rest /= 10;
    }
    return packed;
}

bool PitChannel::CountLatched() const {
    return c_.latch && (c_.drds & 3) != 0;
}

bool PitChannel::StatusLatched() const {
    return c_.latch && (c_.drds & kReadStatus) != 0;
}

void PitChannel::LatchCount() {
    // A status latched and not read yet stays first to be read.
    const uint8_t status = StatusLatched() ? kReadStatus : 0;
    c_.ol = c_.ce;
    c_.latch = true;
    c_.drds = static_cast<uint8_t>(AccessMode() | status);
}

bool PitChannel::WriteControl(uint8_t value) {
    Update();
    if ((value & 0xC0) == 0xC0) {  // read-back: bit 5 clear latches the count, bit 4 the status
        // The count and the status latch each on their own: a second latch of either before it
        // is read is ignored, whatever the other holds.
        if (!c_.latch) {
            c_.drds = 0;
        }
        if (!(value & 0x20) && !CountLatched()) {
            LatchCount();
        }
        if (!(value & 0x10) && !StatusLatched()) {
            c_.lsta = BuildStatus();
            c_.drds |= kReadStatus;
            c_.latch = true;
        }
        Trace(TraceWriteMODE, BreakWriteMODE, "=>MODE[%ld] = %.2lXh (latch counter or state)",
              index, uint32_t{value});
        return false;
    }
    if ((value & 0x30) == 0) {  // counter latch; a second one before the read is ignored
        if (!CountLatched()) {
            LatchCount();
        }
        Trace(TraceWriteMODE, BreakWriteMODE, "=>MODE[%ld] = %.2lXh (latch counter)", index,
              uint32_t{value});
        return false;
    }
    double clock = 0.0;
    uint32_t frequency = 0;
    ReadClock(&clock, &frequency);
    c_.cwr = value;
    c_.cru = 0;
    c_.ce = 0;
    c_.cr = 0;
    c_.rsta |= kNullCount;
    c_.countZero = false;
    c_.latch = false;
    c_.dwrs = 0;
    c_.drds = 0;
    c_.startTime = clock;
    c_.lastGate = c_.gate;
    c_.period = 0.0;
    c_.periodsCounted = 0;
    c_.modeNotLoaded = true;
    c_.wave.squareWave = false;
    const uint8_t mode = Mode();
    eval_ = EvalForMode(mode);
    bool rose = false;
    if (mode == 0) {
        c_.out = false;
    } else if (mode != 3 && mode != 7 && !c_.out) {
        c_.out = true;
        rose = CountRisingEdges(1);
        ReportRises(1);
    }
    const bool modeTrace = mode < kModeSwitches && TraceModes[mode];
    const bool modeBreak = mode < kModeSwitches && BreakModes[mode];
    Trace(TraceWriteMODE || modeTrace, BreakWriteMODE || modeBreak,
          "=>MODE[%ld] = %.2lXh (set mode %ld \"%s\")", index, uint32_t{value}, int32_t{mode},
          kModeNames[mode]);
    Update();
    if (rose) {
        RaiseRequests();
    }
    c_.outputChanged = false;
    return true;
}

void PitChannel::WriteData(uint8_t value) {
    Update();
    if (c_.dwrs == 0) {
        c_.dwrs = AccessMode();
    }
    const char* text = "unknown";
    switch (c_.dwrs) {
        case 1:
            c_.cr = value;
            text = "counter value=LSB, MSB=0";
            break;
        case 2:
            c_.cr = static_cast<uint16_t>(value << 8);
            text = "counter value=MSB, LSB=0";
            break;
        case 3:
            c_.crt = value;
            c_.dwrs = kWriteHighDue;
            Trace(TraceWriteDATA, BreakWriteDATA, "=>DATA[%ld] = %.2lXh (%s)", index,
                  uint32_t{value}, "counter value LSB, need MSB");
            Update();
            return;
        case kWriteHighDue:
            c_.cr = static_cast<uint16_t>(c_.crt | (value << 8));
            text = "counter value=MSB and previous LSB";
            break;
        default:  // access mode 0: no mode set yet
            break;
    }
    const bool counted = c_.dwrs != 0;
    if (counted) {
        c_.countZero = c_.cr == 0;
        if (c_.countZero) {
            c_.cr = 0xFFFF;
        }
        c_.rsta |= kNullCount;
        c_.modeNotLoaded = false;
    }
    c_.dwrs = 0;
    if (counted && (c_.cwr & 1)) {
        // BCD: a written 0 is the largest count, 10000, which reads 0000 until it moves.
        c_.cr = c_.countZero ? 10000 : FromBcd(c_.cr);
        c_.countZero = false;
    }
    // A binary 0 is 65536 in a 16-bit counting element: 0, then FFFFh on the next clock. In
    // modes 2 and 3 a low GATE holds the running count, and the new one waits for the rise.
    const bool heldByGate = (Mode() & 2) != 0 && !c_.gate && c_.period != 0.0;
    if (!heldByGate) {
        c_.ce = c_.countZero ? 0 : c_.cr;
    }
    Trace(TraceWriteDATA, BreakWriteDATA, "=>DATA[%ld] = %.2lXh (%s, CR=CE=%ld)", index,
          uint32_t{value}, text, int32_t{c_.cr});
    Update();
}

uint16_t PitChannel::ReadData(bool quiet) {
    // A quiet read evaluates like a guest read and then puts every field back; the edges it
    // finds are the next evaluation's to tell and to raise, so it neither tells the listener nor
    // raises a request.
    const Counter saved = c_;
    quietEvaluation_ = quiet;
    Update();
    quietEvaluation_ = false;
    // The byte, what the read state and the latch become, and the line's text; only reads of
    // the latch and unknown states stop for a break.
    uint8_t byte = 0;
    uint8_t nextState = 0;
    bool nextLatch = false;
    bool mayBreak = true;
    const char* text = "unknown";
    if (!c_.latch) {
        const uint16_t v = ToReadFormat(c_.ce);
        const uint8_t access = AccessMode();
        const uint8_t state = c_.drds;
        mayBreak = false;
        if (state == 1 || (state == 0 && access == 1)) {
            byte = static_cast<uint8_t>(v);
            text = "counter value LSB";
        } else if (state == 2 || (state == 0 && access == 2)) {
            byte = static_cast<uint8_t>(v >> 8);
            text = "counter value MSB";
        } else if (state == 0 && access == 3) {
            byte = static_cast<uint8_t>(v);
            nextState = 2;
            text = "counter value LSB, need MSB";
        } else {
            mayBreak = true;
        }
    } else {
        const uint16_t v = ToReadFormat(c_.ol);
        const uint8_t state = c_.drds;
        if (state == 1 || state == 2) {
            byte = static_cast<uint8_t>(state == 1 ? v : v >> 8);
            text = state == 1 ? "latched data LSB, stop latch" : "latched data MSB, stop latch";
        } else if (state == 3) {
            byte = static_cast<uint8_t>(v);
            nextState = 2;
            nextLatch = true;
            text = "latched data LSB, need MSB";
        } else if (state >= 4 && state <= kMaxReadState) {
            byte = c_.lsta;
            nextState = static_cast<uint8_t>(state & ~kReadStatus);
            nextLatch = nextState != 0;
            text = nextLatch ? "latch state, continue latch" : "latch state, stop latch";
        } else {
            text = "unknown, stop latch";
        }
    }
    bool abandon = false;
    if (mayBreak) {
        abandon = TraceQuietCheckBreak(TraceReadDATA, BreakReadDATA, quiet,
                                       "<=DATA[%ld] = %ld (%s)", index, int32_t{byte}, text);
    } else {
        TraceQuiet(TraceReadDATA, BreakReadDATA, quiet, "<=DATA[%ld] = %ld (%s)", index,
                   int32_t{byte}, text);
    }
    if (!abandon) {
        c_.drds = nextState;
        c_.latch = nextLatch;
    }
    if (quiet) {
        c_ = saved;
    } else if (abandon) {
        // The instruction runs again: the read state and the latch stay as they were.
        c_.drds = saved.drds;
        c_.latch = saved.latch;
    }
    return byte;
}

bool PitChannel::ReadDataPort(void* context, uint32_t /*port*/, uint32_t size, void* value,
                              uint8_t quiet) {
    auto* self = static_cast<PitChannel*>(context);
    return ReadByteWide(size, value, [&] { return self->ReadData(quiet != 0); });
}

bool PitChannel::WriteDataPort(void* context, uint32_t /*port*/, uint32_t size, const void* value) {
    auto* self = static_cast<PitChannel*>(context);
    return WriteByteWide(size, value, [self](uint8_t byte) { self->WriteData(byte); });
}

// ---- Inputs from the machine ----

void PitChannel::SetGate(bool level) {
    Update();
    if (c_.gate == level) {
        return;
    }
    c_.lastGate = c_.gate;
    c_.gate = level;
    const uint8_t mode = Mode();
    const bool periodic = (mode & 2) != 0;  // modes 2, 3, 6 and 7
    if (!level && (mode == 2 || mode == 6)) {
        c_.cru = 0;
        if (!c_.out) {
            c_.out = true;
            AddRisingEdges(1);
            ReportRises(1);
        }
    }
    if (!level || c_.modeNotLoaded) {
        return;
    }
    double clock = 0.0;
    uint32_t frequency = 0;
    ReadClock(&clock, &frequency);
    // A rising GATE restarts a periodic count from the count register, as the 8253 does.
    if (periodic) {
        c_.cru = 0;  // the waveform is rewritten whatever the reuse flag says
        StartPeriod(clock);
        return;
    }
    // In modes 0 and 4 a low GATE only stops the counting: the count goes on where it stood (a
    // count written meanwhile was loaded and goes on from its full value). In mode 0 a high byte
    // due starts afresh at the evaluation below; in mode 4 the first byte of a count does not
    // touch the counting.
    const bool stoppedByFirstByte = mode == 0 && c_.dwrs == kWriteHighDue;
    if ((mode == 0 || mode == 4) && (c_.rsta & kNullCount) == 0 && !stoppedByFirstByte) {
        ResumeOneShot(clock);
    }
    // Evaluated now, so that a count waiting for GATE and the trigger of modes 1 and 5 start at
    // the rise, not at whatever evaluation comes next: a GATE that falls again before any bus
    // tick would otherwise start the count only then.
    Update();
}

void PitChannel::SetSpeakerEnable(bool on, bool isWrite, bool quiet) {
    if (on == c_.outputEnable) {
        Update();
        return;
    }
    if (TraceAccess(on ? TraceEnableSOUND : TraceDisableSOUND,
                    on ? BreakEnableSOUND : BreakDisableSOUND, isWrite, quiet, "=>SOUND[%ld] = %s",
                    index, on ? "Enabled" : "Disabled")) {
        return;
    }
    // Edges up to now are counted with the old enable.
    Update();
    c_.outputEnable = on;
}

// ---- Life cycle ----

bool PitChannel::CheckSettings(bool /*enabledOnly*/) {
    return true;
}

bool PitChannel::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    if (*rate < kMinBusRate) {
        *rate = kMinBusRate;
    }
    ReleaseSound();
    eval_ = &PitChannel::EvalIdle;
    c_ = Counter{};
    c_.outputEnable = !speakerChannel;  // the speaker starts disabled
    c_.gate = true;
    c_.modeNotLoaded = true;
    sound = SoundRuns{};
    if (inputClock == 0) {
        inputClock = kDefaultInputClock;
    }
    c_.wave.changed = true;
    Update();
    double clock = 0.0;
    uint32_t frequency = 0;
    ReadClock(&clock, &frequency);
    c_.rsta |= kNullCount;
    c_.cru = 0;
    c_.cpuFrequency = frequency;
    c_.wave.highRun = c_.wave.lowRun = c_.wave.highRepeat = c_.wave.lowRepeat = -1.0;
    c_.crt = 0;
    c_.ol = 0;
    c_.lsta = 0;
    c_.wave.startLevel = false;
    c_.lastGate = false;
    c_.periodsCounted = 0;
    c_.startTime = clock;
    c_.outputChanged = false;
    if (speakerChannel && !StartSound()) {
        return false;
    }
    return bus != nullptr &&
           bus->AddPeriodic(-1, &PitChannel::OnUpdateEvent, this, "UpdateEvent", 0, true);
}

void PitChannel::Done() {
    ReleaseSound();
    Device::Done();
}

std::vector<switch_menu::SwitchPair> PitChannel::SwitchRows() {
    std::vector<switch_menu::SwitchPair> rows = {
        {0, "WriteMODE", "Write MODE", &TraceWriteMODE, &BreakWriteMODE},
        {0, "ReadMODE", "Read MODE", &TraceReadMODE, &BreakReadMODE},
        {0, "WriteDATA", "Write DATA", &TraceWriteDATA, &BreakWriteDATA},
        {0, "ReadDATA", "Read DATA", &TraceReadDATA, &BreakReadDATA},
    };
    for (int32_t i = 0; i < kModeSwitches; ++i) {
        switch_menu::SwitchPair row{1, {}, {}, &TraceModes[i], &BreakModes[i]};
        row.key.Format("Modes%ld", i);
        row.text.Format("%ld - %s", i, kModeNames[i]);
        rows.push_back(row);
    }
    if (speakerChannel) {
        rows.push_back({2, "EnableSOUND", "Enable SOUND", &TraceEnableSOUND, &BreakEnableSOUND});
        rows.push_back(
            {2, "DisableSOUND", "Disable SOUND", &TraceDisableSOUND, &BreakDisableSOUND});
    }
    if (connectedIrq >= 0) {
        rows.push_back({2, "RaiseIRQ", "Raise IRQ", &TraceRaiseIRQ, &BreakRaiseIRQ});
    }
    return rows;
}

bool PitChannel::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr && !enabledOnly) {
        switch_menu::BindSwitchPairs(node, SwitchRows());
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

// ---- Debug menu ----

std::vector<bool*> PitChannel::MenuSwitches(bool trace, bool breaks) {
    const std::vector<switch_menu::SwitchPair> rows = SwitchRows();
    std::vector<bool*> out;
    for (bool t : {true, false}) {
        if (t ? trace : breaks) {
            const std::vector<bool*> flags = switch_menu::PairSwitches(rows, t);
            out.insert(out.end(), flags.begin(), flags.end());
        }
    }
    return out;
}

void PitChannel::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind != kMenuDebug || menu == nullptr) {
        return;
    }
    const bool irq = connectedIrq >= 0;
    switch_menu::AddPairMenu(
        menu, SwitchRows(),
        {"Ports", "Modes", speakerChannel ? (irq ? "Sound/IRQ" : "Sound") : "IRQ"});
}

// ---- State ----

bool PitChannel::VisitState(common::StateVisitor& s) {
    if (!Device::VisitState(s) || !s.Expect(kStateVersion, "VER") ||
        !s.Expect(speakerChannel, "SNDG")) {
        return false;
    }
    if (speakerChannel) {
        if (s.Loading()) {
            ReleaseSound();
        }
        if (!s(sound.high, "SNDH") || !s(sound.low, "SNDL") || !s(sound.remaining, "SNDR") ||
            !s(sound.level, "SNDX")) {
            return false;
        }
    }
    // The changed mark as the state keeps it: also set while a record of the block in progress
    // took the waveform, as the records are not saved and a load forgets them. The runs saved
    // above are still those before the change; without the mark the loaded speaker would go on
    // with them, the old tone or silence, until the guest next reprogrammed the channel.
    bool changed = c_.wave.changed || (speakerChannel && speaker_.ChangeNotRendered());
    const bool ok =
        s(c_.countZero, "ZCR") && s(c_.cr, "CR") && s(c_.crt, "CRT") && s(c_.ce, "CE") &&
        s(c_.ol, "OL") && s(c_.rsta, "RSTA") && s(c_.lsta, "LSTA") && s(c_.cwr, "CWR") &&
        s(c_.latch, "LTCH") && s(c_.gate, "INPT") && s(c_.outputEnable, "OUTP") &&
        s(c_.out, "SGNL") && s(c_.dwrs, "DWRS") && s.Check(c_.dwrs <= kMaxWriteState) &&
        s(c_.drds, "DRDS") && s.Check(c_.drds <= kMaxReadState) && s(c_.cru, "CRU") &&
        s.Raw(c_.wave.highRun, "CEH") && s.Raw(c_.wave.lowRun, "CEL") &&
        s.Raw(c_.wave.highRepeat, "CEHX") && s.Raw(c_.wave.lowRepeat, "CELX") &&
        s(changed, "CER") && s(c_.wave.startLevel, "CES") &&
        s(c_.wave.squareWave, "CECO") && s(c_.lastGate, "LGAT") && s(c_.modeNotLoaded, "MNOD") &&
        s(c_.pendingEdges, "INTC") && s(c_.periodsCounted, "CEFF") && s.Raw(c_.startTime, "STTM") &&
        s.Raw(c_.period, "CETM") && s(c_.cpuFrequency, "BFRQ") &&
        s.As<uint32_t>(c_.lastCpuFrequency, "BFRO") && s(c_.outputChanged, "SWCH");
    if (s.Loading()) {
        c_.wave.changed = changed;
        eval_ = EvalForMode(Mode());
        c_.fullCountInUse = c_.countZero;
    }
    return ok;
}

}  // namespace emu
