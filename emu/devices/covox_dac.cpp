// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/covox_dac.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/cpu/cpu_interface.h"
#include "emu/devices/switch_menu.h"

namespace emu {

namespace {

// Turns a stream of byte values into timed mono samples. Each recorded value goes into a byte
// queue with the processor's cycle count. The stream callback first renders the buffer it was
// given one call earlier, spreading the queued changes over it by their cycle stamps, then holds
// the new buffer for the next call. One lock covers the queue, the present value and the held
// buffer, so recording, rendering and state loading can't interleave. Init must open the queue
// before the stream is added, and Done drops the held buffer before the base class shuts down.
constexpr uint8_t kStateVersion = 0;
// Bounds both the settings check and the menu loop, so kTextRates needs an entry for each choice
// below it.
constexpr int32_t kChoiceCount = 4;

}  // namespace

CovoxDac::CovoxDac() {
    name.Assign("DAC Covox", -1);
    id.Assign("COVOX", -1);
}

CovoxDac::~CovoxDac() = default;

int32_t CovoxDac::SampleRateOf(int32_t choice) {
    switch (choice) {
        case 1:
            return 44100;
        case 2:
            return 22050;
        case 3:
            return 16000;
        default:
            return 48000;
    }
}

bool CovoxDac::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr) {
        node->BindBool(common::NarrowString("Normalize"), &Normalize);
        node->BindBool(common::NarrowString("EnableSound"), &EnableSound);
        if (common::ValueRef* value = node->AddValue(common::NarrowString("SoundFreq"))) {
            value->Bind(&SoundFreq);
        }
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

bool CovoxDac::CheckSettings(bool enabledOnly) {
    // The unsigned cast turns a negative choice into a huge number, so one comparison rejects both
    // ends: -1 becomes 4294967295 and falls back to 0.
    if (static_cast<uint32_t>(SoundFreq) >= kChoiceCount) {
        SoundFreq = 0;
    }
    return CompositeObject::CheckSettings(enabledOnly);
}

bool CovoxDac::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    if (rate != nullptr && *rate < kMinimumBusRate) {
        *rate = kMinimumBusRate;
    }
    {
        common::LockGuard guard(&lock_);
        if (!valueQueue_.IsOpen()) {
            valueQueue_.Create(0, -1);
        }
        valueQueue_.Skip(-1);
        block_ = nullptr;
        blockLength_ = 0;
        value_ = 0;
        blockStartValue_ = 0;
        blockStartCycle_ = 0;
        // A zeroed table matches the cached range 0..0, so UpdateLevels may return early for that
        // range and still leave the right levels.
        std::fill(std::begin(levelTable_), std::end(levelTable_), 0);
        levelLow_ = 0;
        levelHigh_ = 0;
    }
    return bus != nullptr && bus->AddStream(SampleRateOf(SoundFreq), kBitsPerSample,
                                            &CovoxDac::OnSoundEvent, this, "SoundEvent", 0);
}

void CovoxDac::Done() {
    {
        common::LockGuard guard(&lock_);
        valueQueue_.Skip(-1);
        valueQueue_.Close();
        // The bus destroys the stream that owns the held buffer.
        block_ = nullptr;
        blockLength_ = 0;
    }
    Device::Done();
}

void CovoxDac::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind != kMenuSound || menu == nullptr) {
        return;
    }
    common::ObjectNode* submenu = menu->AddItem(name);
    if (submenu == nullptr) {
        return;
    }
    using switch_menu::AsByte;
    common::ObjectNode* enable =
        submenu->AddByteOptionById(kTextEnableSound, AsByte(&EnableSound), 1, nullptr, 0);
    if (enable != nullptr) {
        submenu->AddCheckNode(enable, 1);
    }
    submenu->AddSeparator();
    // The rate is taken at Init: it cannot change while the device runs.
    auto* choice = reinterpret_cast<uint32_t*>(&SoundFreq);
    for (int32_t i = 0; i < kChoiceCount; ++i) {
        submenu->AddU32OptionById(kTextRates[i], choice, static_cast<uint32_t>(i), AsByte(&running),
                                  0);
    }
    submenu->AddSeparator();
    submenu->AddByteOptionById(kTextNormalize, AsByte(&Normalize), 1, nullptr, 0);
}

// ---- Value changes and rendering ----

uint64_t CovoxDac::CycleCount() {
    // With no machine or processor the count stays 0. RenderBlock then sees no elapsed cycles and
    // plays the present value through the whole block.
    CpuInterface* cpu = machine != nullptr ? machine->GetMainCpu() : nullptr;
    return cpu != nullptr ? cpu->GetCycleCount() : 0;
}

void CovoxDac::RecordValue(uint8_t value) {
    common::LockGuard guard(&lock_);
    value_ = value;
    // The stamp is taken under the lock, so a render can't fall between reading the count and
    // queueing the record.
    const uint64_t cycle = CycleCount();
    uint8_t record[kChangeSize];
    for (uint64_t i = 0; i < 8; ++i) {
        record[i] = static_cast<uint8_t>(cycle >> (8 * i));
    }
    record[8] = value;
    // A change that cannot be queued whole loses the block's changes; the value stays.
    if (valueQueue_.Push(record, kChangeSize) < kChangeSize) {
        valueQueue_.Skip(-1);
    }
}

int64_t CovoxDac::PendingChanges() {
    common::LockGuard guard(&lock_);
    return valueQueue_.Size() / static_cast<int64_t>(kChangeSize);
}

bool CovoxDac::OnSoundEvent(EmuObject* owner, int32_t* samples, int32_t count, int32_t low,
                            int32_t high, int32_t /*callFrequency*/, uint64_t* /*data*/) {
    auto* self = static_cast<CovoxDac*>(owner);
    common::LockGuard guard(&self->lock_);
    // Rendering comes before the fields are replaced because it still needs the previous buffer,
    // length and output range. The buffer kept here is written only at the next call, so it must
    // stay valid until then.
    self->RenderBlock();
    self->block_ = samples;
    self->blockLength_ = samples != nullptr ? std::max(count, 0) : 0;
    self->sampleLow_ = low;
    self->sampleHigh_ = high;
    return true;
}

void CovoxDac::RenderBlock() {
    const uint64_t now = CycleCount();
    if (block_ == nullptr) {
        blockStartValue_ = value_;
        blockStartCycle_ = now;
        valueQueue_.Skip(-1);
        return;
    }
    // The processor's count restarts when its frequency is set.
    if (now < blockStartCycle_) {
        blockStartCycle_ = now;
    }
    const uint64_t start = blockStartCycle_;
    // A zero mask sends each lookup to entry 0, the silent level, while the recorded values go on
    // being tracked.
    const uint8_t mask = EnableSound && !idle ? 0xFF : 0x00;
    // The table follows the output's range before any sample is written, so that a block
    // without changes plays the held value's level too.
    UpdateLevels(sampleLow_, sampleHigh_);
    uint8_t level = blockStartValue_;
    int64_t pos = 0;
    // Equal counts would divide by zero in the scale.
    if (now != start && valueQueue_.Size() > 0) {
        // Samples per cycle: 960 samples over 96000 cycles give 0.01, so a change stamped 24000
        // cycles after the start lands on sample 240.
        const double scale = static_cast<double>(blockLength_) / static_cast<double>(now - start);
        uint8_t record[kChangeSize];
        while (valueQueue_.Size() >= static_cast<int64_t>(kChangeSize) &&
               valueQueue_.Peek(record, kChangeSize, true) == kChangeSize) {
            uint64_t stamp = 0;
            for (uint64_t i = 0; i < 8; ++i) {
                stamp |= uint64_t{record[i]} << (8 * i);
            }
            // A change stamped before the block's start lies before pos: one sample.
            int64_t target = -1;
            if (stamp >= start) {
                const double at = static_cast<double>(stamp - start) * scale;
                target = at >= static_cast<double>(std::numeric_limits<int32_t>::max())
                             ? std::numeric_limits<int32_t>::max()
                             : static_cast<int64_t>(at);
            }
            // The old level fills up to the change. Two changes both aimed at sample 240 still get
            // one sample for the value between them; once the block is full the count is 0 and
            // only the level advances.
            const int64_t n = std::min(std::max<int64_t>(target - pos, 1), blockLength_ - pos);
            std::fill_n(block_ + pos, n, levelTable_[level & mask]);
            pos += n;
            level = record[8];
        }
    }
    blockStartValue_ = value_;
    blockStartCycle_ = now;
    valueQueue_.Skip(-1);
    // The rest takes the present value, not the last record's, so it is right even when queued
    // changes were lost.
    std::fill(block_ + pos, block_ + blockLength_, levelTable_[blockStartValue_ & mask]);
    NormalizeBlock();
}

void CovoxDac::UpdateLevels(int32_t low, int32_t high) {
    if (low == levelLow_ && high == levelHigh_) {
        return;
    }
    levelLow_ = low;
    levelHigh_ = high;
    if (low == high) {
        std::fill(std::begin(levelTable_), std::end(levelTable_), low);
        return;
    }
    // For a non-negative high the levels run from 0 up to high: with -128..127, value 128 gives 64
    // and 255 gives 127. A negative high leaves no span, so all entries equal it.
    const int32_t base = high < 0 ? high : 0;
    const double span = static_cast<double>(high) - base;
    for (int32_t i = 0; i < 256; ++i) {
        levelTable_[i] = base + static_cast<int32_t>(std::floor(span * i / 255.0 + 0.5));
    }
}

void CovoxDac::NormalizeBlock() {
    if (!Normalize || !EnableSound || idle || blockLength_ <= 1) {
        return;
    }
    const auto [lowest, highest] = std::minmax_element(block_, block_ + blockLength_);
    const int64_t min = *lowest;
    const int64_t max = *highest;
    // A flat block would divide by zero below, and a block that already fills the range needs no
    // stretching.
    if (min == max || (min == sampleLow_ && max == sampleHigh_)) {
        return;
    }
    // A quiet block (a swing of an eighth of the range or less) is left as it is.
    if (max - min <= (int64_t{sampleHigh_} - sampleLow_) / 8) {
        return;
    }
    const int64_t bottom = std::min(sampleLow_, sampleHigh_);
    const int64_t top = std::max(sampleLow_, sampleHigh_);
    const double scale = static_cast<double>(top - bottom) / static_cast<double>(max - min);
    for (int32_t i = 0; i < blockLength_; ++i) {
        // The cast truncates toward zero. Stretching 0..64 to -128..127 turns 0 into -127, 32 into
        // 0 and 64 into 127.
        const double stretched =
            static_cast<double>(block_[i] - min) * scale + static_cast<double>(bottom) + 0.4;
        block_[i] = static_cast<int32_t>(stretched);
    }
}

// ---- State ----

bool CovoxDac::VisitState(common::StateVisitor& s) {
    common::LockGuard guard(&lock_);
    if (!Device::VisitState(s) || !s.Atomic(*this, [&] {
            return s.Expect(kStateVersion, "VER") && s(value_, "SNDA") &&
                   s(blockStartCycle_, "SCYC") && s(blockStartValue_, "SNDS");
        })) {
        return false;
    }
    // Queued stamps and the held buffer belong to the time before the load. With no block held,
    // the next stream call also replaces the loaded start cycle and start value with present ones.
    if (s.Loading()) {
        // No block is held: the next stream call renders nothing and starts a new one.
        block_ = nullptr;
        blockLength_ = 0;
        valueQueue_.Skip(-1);
    }
    return true;
}

}  // namespace emu
