// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/xt_keyboard.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/key_state.h"
#include "emu/devices/irq_param.h"
#include "emu/devices/switch_menu.h"

namespace emu {

namespace {

// Version 1 added the clear state and the time the clock line went low.
constexpr uint8_t kVersion = 1;
constexpr int32_t kIrqRate = 50;
constexpr int32_t kDelayRate = 2;
constexpr int32_t kRepeatRate = 20;
constexpr int32_t kEntrySize = 4;
constexpr int32_t kReportedLimit = 16;

constexpr int kTextClickRus = 104;
constexpr int kTextClickLat = 105;
constexpr uint32_t kKeyF11 = 0x7A;
constexpr uint32_t kKeyF12 = 0x7B;
constexpr uint32_t kKeyPause = 0x13;
constexpr uint32_t kKeyNumLock = 0x90;
constexpr uint32_t kKeyScrollLock = 0x91;
constexpr uint32_t kKeyLeftCtrl = 0xE2;
constexpr uint32_t kKeyRightCtrl = 0xE3;
// Stands for the E0h prefix that the Break key's codes carry; no host key gives it.
constexpr uint32_t kPrefixKey = 0x1E0;
constexpr uint8_t kPrefixCode = 0xE0;

// One key code and its XT make code; the break code adds 80h.
struct ScanCode {
    uint8_t key;
    uint8_t make;
};

// Cursor-block keys give the code of the keypad key with the same function; both Enter keys,
// both Ctrl keys and both Alt keys share a code.
constexpr ScanCode kScanCodes[] = {
    {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x13, 0x54}, {0x14, 0x3A}, {0x1B, 0x01},
    {0x20, 0x39}, {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4F}, {0x24, 0x47}, {0x25, 0x4B},
    {0x26, 0x48}, {0x27, 0x4D}, {0x28, 0x50}, {0x2C, 0x37}, {0x2D, 0x52}, {0x2E, 0x53},
    {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06},
    {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x41, 0x1E}, {0x42, 0x30},
    {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23},
    {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31},
    {0x4F, 0x18}, {0x50, 0x19}, {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14},
    {0x55, 0x16}, {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D}, {0x59, 0x15}, {0x5A, 0x2C},
    {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C},
    {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E},
    {0x6C, 0x1C}, {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0x35}, {0x70, 0x3B}, {0x71, 0x3C},
    {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41}, {0x77, 0x42},
    {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x5B}, {0x7B, 0x57}, {0x90, 0x45}, {0x91, 0x46},
    {0xE0, 0x2A}, {0xE1, 0x36}, {0xE2, 0x1D}, {0xE3, 0x1D}, {0xE4, 0x38}, {0xE5, 0x38},
    {0xE6, 0x0C}, {0xE7, 0x0D}, {0xE8, 0x1A}, {0xE9, 0x1B}, {0xEA, 0x27}, {0xEB, 0x33},
    {0xEC, 0x34}, {0xEE, 0x2B}, {0xEF, 0x35}, {0xF0, 0x28}, {0xF1, 0x29},
};

// Per key code: the make code, or 0 for a key without one.
const std::array<uint8_t, 256>& ScanTable() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (const ScanCode& entry : kScanCodes) {
            t[entry.key] = entry.make;
        }
        return t;
    }();
    return table;
}

// Shift, Ctrl and Alt start no repeat of their own.
bool IsModifier(uint32_t key) {
    return key >= 0xE0 && key <= 0xE5;
}

const char* PressText(bool pressed) {
    return pressed ? "pressed" : "released";
}

}  // namespace

XtKeyboard::XtKeyboard() {
    name.Assign("KBC i8048", -1);
    id.Assign("KBC", -1);
    keyRing.Create(0, -1);
    ScanTable();
}

XtKeyboard::~XtKeyboard() = default;

bool XtKeyboard::ConnectIrq(int32_t line, bool enabled, bool standalone) {
    return DeclareIrqParam(*params, line, enabled, standalone, &irqConnected, &irqLine);
}

bool XtKeyboard::RaiseIrq() {
    const auto line = static_cast<uint32_t>(irqLine);
    if (interrupts == nullptr || !interrupts->SetIrqLine(line, 1)) {
        return false;
    }
    Trace(TraceRaiseIRQ, BreakRaiseIRQ, "Raised IRQ%ld (new key in buffer)", line);
    return true;
}

bool XtKeyboard::Takes(uint32_t key) const {
    return keyRing.Size() < kRingLimit && (clockLine || key == kResetKey);
}

bool XtKeyboard::CodeStillHeld(uint32_t key) const {
    const uint8_t make = key < 256 ? ScanTable()[key] : 0;
    if (make == 0 || keyState == nullptr) {
        return false;
    }
    const std::array<uint8_t, 256>& table = ScanTable();
    for (uint32_t other = 0; other < table.size(); ++other) {
        // A keypad key that drives the numpad mouse holds no key of the guest.
        if (other != key && table[other] == make && !MovesNumpadMouse(other) &&
            keyState->IsKeyDown(static_cast<uint8_t>(other))) {
            return true;
        }
    }
    return false;
}

void XtKeyboard::KeyEvent(uint32_t key, bool pressed) {
    if (key == kKeyPause) {
        PauseKey(pressed);
        return;
    }
    // Two host keys can stand for one key here (both Ctrl keys, a cursor key and its keypad
    // key): the key goes up when the last of them does.
    if (!pressed && CodeStillHeld(key)) {
        return;
    }
    // With the line low a press is refused as before. A release waits with the waiting keys
    // for the line to be high again, as a key the guest got, or will get, pressed must go up
    // too; a reset of the keyboard drops it with them.
    const bool refusedWhileLow = !clockLine && (pressed || key == kPrefixKey);
    if (waitingKeys.empty() && (Takes(key) || refusedWhileLow)) {
        SendKey(key, pressed);
        return;
    }
    const size_t limit = pressed ? kWaitingLimit : kWaitingLimit + kWaitingReleases;
    if (refusedWhileLow || waitingKeys.size() >= limit) {
        typematicKey = kNoKey;
        const uint8_t make = key < 256 ? ScanTable()[key] : 0;
        if (make != 0) {
            Trace(TraceAddKey, false, "Ignored %s key %.2lXh (buffer size %ld/%ld)",
                  PressText(pressed), pressed ? make : make | 0x80u, QueuedCount(), kReportedLimit);
        }
        return;
    }
    waitingKeys.push_back({key, pressed});
}

void XtKeyboard::PauseKey(bool pressed) {
    // The key has no code of its own on this keyboard: it goes down as the keys of the XT's pause,
    // Ctrl with Num Lock, or with Ctrl held as Break, Ctrl with Scroll Lock, all sent at once,
    // as an enhanced keyboard in XT mode does. Its release and its repeat send nothing. Break's
    // codes carry the E0h prefix, which an XT BIOS passes over and a BIOS for the enhanced
    // keyboard needs to tell Break from Scroll Lock.
    if (!pressed) {
        return;
    }
    const bool ctrl = keyState != nullptr &&
                      (keyState->IsKeyDown(kKeyLeftCtrl) || keyState->IsKeyDown(kKeyRightCtrl));
    if (ctrl) {
        KeyEvent(kPrefixKey, false);
        KeyEvent(kKeyScrollLock, true);
        KeyEvent(kPrefixKey, false);
        KeyEvent(kKeyScrollLock, false);
        return;
    }
    KeyEvent(kKeyLeftCtrl, true);
    KeyEvent(kKeyNumLock, true);
    KeyEvent(kKeyLeftCtrl, false);
    KeyEvent(kKeyNumLock, false);
}

void XtKeyboard::SendWaiting() {
    while (!waitingKeys.empty() && Takes(waitingKeys.front().key)) {
        const WaitingKey next = waitingKeys.front();
        waitingKeys.pop_front();
        SendKey(next.key, next.pressed);
    }
}

void XtKeyboard::SendKey(uint32_t key, bool pressed) {
    const uint32_t previous = typematicKey;
    // The repeating key is the last one pressed: the release of another held key (a Shift let
    // go while a letter repeats) does not stop it, but the release of another host key with the
    // repeating code does, as it lets the guest's key go.
    const bool keepsRepeat =
        !pressed && key != kResetKey && previous != kNoKey && key != previous &&
        (key >= 256 || previous >= 256 || ScanTable()[key] != ScanTable()[previous]);
    typematicKey = kNoKey;
    uint32_t code = 0;
    if (key == kResetKey) {
        // The keyboard's reset flushes what it still held, and the keys that waited for it.
        keyRing.Skip(-1);
        waitingKeys.clear();
        pendingIrqs = 0;
        code = kResetAnswer;
    } else if (key == kPrefixKey) {
        code = kPrefixCode;
    } else {
        const uint8_t make = key < 256 ? ScanTable()[key] : 0;
        if (make == 0) {
            return;
        }
        code = pressed ? make : make | 0x80u;
    }
    if (!Takes(key)) {
        Trace(TraceAddKey, false, "Ignored %s key %.2lXh (buffer size %ld/%ld)", PressText(pressed),
              code, QueuedCount(), kReportedLimit);
        // Only this repeat is lost: the key is still held and goes on repeating.
        if (pressed && key == previous) {
            typematicKey = previous;
        }
        return;
    }
    if (keepsRepeat) {
        typematicKey = previous;
    }
    if (pressed) {
        typematicKey = key;
        if (key != previous && !IsModifier(key)) {
            ++repeatGeneration;
            ++delayGeneration;
            if (bus != nullptr) {
                bus->AddPeriodic(kDelayRate, &XtKeyboard::OnDelayEvent, this, "DelayEvent",
                                 delayGeneration, false);
            }
            int64_t now = 0;
            nextRepeatMs = HostTimeMs(&now) ? now + kRepeatDelayMs + kRepeatPeriodMs : 0;
        }
    }
    if (keyRing.Push(&code, kEntrySize) < kEntrySize) {
        keyRing.Skip(-1);
        pendingIrqs = 0;
        return;
    }
    cleared = false;
    Trace(TraceAddKey, false, "Add %s key %.2lXh to buffer (size %ld/%ld)", PressText(pressed),
          code, QueuedCount(), kReportedLimit);
    if (!irqConnected) {
        return;
    }
    // The reset answer's interrupt waits for the next tick.
    if (key == kResetKey || !RaiseIrq()) {
        ++pendingIrqs;
    }
}

uint32_t XtKeyboard::ReadKey(bool quiet) {
    uint32_t value = 0;
    bool empty = false;
    if (keyRing.Peek(&value, kEntrySize, false) != kEntrySize) {
        // A quiet read changes nothing, not even a ring cut short.
        if (!quiet) {
            keyRing.Skip(-1);
        }
        // A cleared shift register reads 00h; before the first clear nothing was shifted in.
        value = cleared ? kClearedRead : kNothingRead;
        empty = true;
    }
    Trace(TraceReadKey && !quiet, BreakReadKey && !quiet,
          "Read %skey %.2lXh from buffer (size %ld/%ld)", empty ? "no-" : "", value, QueuedCount(),
          kReportedLimit);
    return value;
}

bool XtKeyboard::ProcessKey() {
    uint32_t value = 0;
    if (keyRing.Peek(&value, kEntrySize, true) == kEntrySize) {
        // The code is gone already: a break must not abandon the port write, or the
        // instruction would run again and remove a second code.
        Trace(TraceProcessKey, BreakProcessKey, "Process key %.2lXh from buffer (size %ld/%ld)",
              value, QueuedCount(), kReportedLimit);
    } else {
        keyRing.Skip(-1);
    }
    cleared = true;
    resetPending = false;
    // The next code goes out at once: the interrupt it is owed (the controller took the last
    // one's request already), and a waiting key into the room.
    if (pendingIrqs > 0 && keyRing.Size() > 0 && irqConnected && RaiseIrq()) {
        --pendingIrqs;
    }
    SendWaiting();
    return true;
}

uint64_t XtKeyboard::CpuClock() const {
    uint64_t clock = 0;
    if (machine != nullptr) {
        machine->GetCpuClock(&clock);
    }
    return clock;
}

bool XtKeyboard::HeldLowForReset() const {
    int64_t frequency = 0;
    if (machine != nullptr) {
        machine->GetCpuFrequency(&frequency);
    }
    if (frequency <= 0) {
        return true;
    }
    const uint64_t now = CpuClock();
    const auto needed = static_cast<uint64_t>(frequency / 1000 * kResetLowMs);
    return now >= clockLowSince && now - clockLowSince >= needed;
}

bool XtKeyboard::SetClockLine(bool high, bool answer, bool isWrite) {
    if (high == clockLine && (!resetPending || !answer)) {
        return true;
    }
    if (TraceAccess(TraceClockLine, BreakClockLine, isWrite, false, "Clock line set %s%s",
                    high ? "High" : "Low", resetPending ? " (return 0xAA as reset answer)" : "")) {
        return false;
    }
    if (!high) {
        if (clockLine) {
            clockLowSince = CpuClock();
        }
        clockLine = false;
        return true;
    }
    // A short pulse is no reset.
    if (!clockLine && HeldLowForReset()) {
        resetPending = true;
    }
    if (resetPending && answer) {
        resetPending = false;
        SendKey(kResetKey, false);
    }
    clockLine = true;
    SendWaiting();
    return true;
}

// ---- Bus events -----------------------------------------------------------------------------

bool XtKeyboard::OnIrqEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* /*data*/) {
    auto* self = static_cast<XtKeyboard*>(owner);
    if (self->pendingIrqs == 0) {
        return true;
    }
    if (self->keyRing.Size() == 0) {
        self->pendingIrqs = 0;
        return true;
    }
    if (!self->irqConnected || self->RaiseIrq()) {
        --self->pendingIrqs;
    }
    return true;
}

bool XtKeyboard::OnDelayEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* self = static_cast<XtKeyboard*>(owner);
    if (*data != self->delayGeneration) {
        return false;
    }
    ++self->repeatGeneration;
    const bool added = self->bus != nullptr &&
                       self->bus->AddPeriodic(kRepeatRate, &XtKeyboard::OnRepeatEvent, self,
                                              "RepeatEvent", self->repeatGeneration, false);
    // Without the repeat the delay tries again half a second later.
    return !added;
}

bool XtKeyboard::OnRepeatEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* self = static_cast<XtKeyboard*>(owner);
    if (*data != self->repeatGeneration || self->typematicKey == kNoKey) {
        return false;
    }
    // Host keys that still wait are newer than the held key's state.
    if (!self->waitingKeys.empty()) {
        return true;
    }
    int64_t now = 0;
    if (self->HostTimeMs(&now)) {
        if (now < self->nextRepeatMs) {
            return true;
        }
        self->nextRepeatMs = now + kRepeatPeriodMs;
    }
    self->SendKey(self->typematicKey, true);
    return true;
}

void XtKeyboard::ClickKey(uint32_t key) {
    KeyEvent(key, true);
    KeyEvent(key, false);
}

uint8_t XtKeyboard::OnClickRus(void* device) {
    static_cast<XtKeyboard*>(device)->ClickKey(kKeyF11);
    return 1;
}

uint8_t XtKeyboard::OnClickLat(void* device) {
    static_cast<XtKeyboard*>(device)->ClickKey(kKeyF12);
    return 1;
}

// ---- Life cycle -----------------------------------------------------------------------------

std::vector<switch_menu::SwitchPair> XtKeyboard::SwitchRows() {
    return {
        {0, "AddKey", "Add key to buffer", &TraceAddKey, nullptr},
        {0, "ReadKey", "Read (only) key from buffer", &TraceReadKey, &BreakReadKey},
        {0, "ProcessKey", "Process (remove) key from buffer", &TraceProcessKey, &BreakProcessKey},
        {0, "RaiseIRQ", "Raise IRQ (on key available)", &TraceRaiseIRQ, &BreakRaiseIRQ},
        {0, "ClockLine", "Change clock line state", &TraceClockLine, &BreakClockLine},
    };
}

bool XtKeyboard::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (!enabledOnly && node != nullptr) {
        switch_menu::BindSwitchPairs(node, SwitchRows());
    }
    return KeyboardDevice::BindSettings(node, enabledOnly);
}

bool XtKeyboard::Init(int32_t* rate) {
    if (!KeyboardDevice::Init(rate)) {
        return false;
    }
    *rate = std::max(*rate, kIrqRate);
    // The named callbacks reconnect the repeat entries of a loaded state.
    auto* eventBus = dynamic_cast<EventBus*>(bus);
    if (bus == nullptr ||
        (eventBus != nullptr &&
         (!eventBus->RegisterNamedCallback("RepeatEvent", &XtKeyboard::OnRepeatEvent, this) ||
          !eventBus->RegisterNamedCallback("DelayEvent", &XtKeyboard::OnDelayEvent, this))) ||
        !bus->AddPeriodic(kIrqRate, &XtKeyboard::OnIrqEvent, this, "IRQEvent", 0, false)) {
        return false;
    }
    keyRing.Close();
    keyRing.Create(0, -1);
    waitingKeys.clear();
    typematicKey = kNoKey;
    repeatGeneration = 0;
    delayGeneration = 0;
    clockLine = true;
    resetPending = false;
    cleared = false;
    clockLowSince = 0;
    pendingIrqs = 0;
    return true;
}

void XtKeyboard::Done() {
    waitingKeys.clear();
    keyRing.Skip(-1);
    keyRing.Close();
    Device::Done();
}

void XtKeyboard::BuildMenu(EmuObjectNode* menu, int kind) {
    KeyboardDevice::BuildMenu(menu, kind);
    if (kind == kMenuInput) {
        if (rusLatItems == 1) {
            menu->AddSeparator();
            menu->AddItemById(kTextClickRus)->AddCallAction(&XtKeyboard::OnClickRus, this);
            menu->AddItemById(kTextClickLat)->AddCallAction(&XtKeyboard::OnClickLat, this);
        }
        return;
    }
    if (kind == kMenuDebug && menu != nullptr) {
        // The entries stand in the menu itself.
        switch_menu::AddPairMenu(menu, SwitchRows(), {nullptr});
    }
}

// A refused record leaves the keyboard as it was.
bool XtKeyboard::VisitState(common::StateVisitor& s) {
    uint8_t version = kVersion;
    std::vector<uint8_t> bytes;
    if (!KeyboardDevice::VisitState(s) || !s.Atomic(*this, [&] {
            if (!s(version, "VER") || !s.Check(version <= kVersion) || !s(clockLine, "CLKL") ||
                !s(resetPending, "WRST") ||
                !s(pendingIrqs, "IRQC", [](int32_t owed) { return owed >= 0; }) ||
                !s.As<int64_t>(repeatGeneration, "RPTT") ||
                !s.As<int64_t>(delayGeneration, "DLYT") ||
                !s.Queue(keyRing, bytes, "BUFS", "BUFD") ||
                (version >= 1 && (!s(cleared, "CLRD") || !s(clockLowSince, "CLKT")))) {
                return false;
            }
            if (s.Saving()) {
                return true;
            }
            keyRing.Skip(-1);
            if (!keyRing.IsOpen()) {
                keyRing.Create(0, -1);
            }
            if (!bytes.empty() && keyRing.Push(bytes.data(), bytes.size()) != bytes.size()) {
                keyRing.Skip(-1);
                return false;
            }
            if (version < 1) {
                // A state of version 0 ends after the ring: it loads with nothing cleared.
                cleared = false;
                clockLowSince = 0;
            }
            return true;
        })) {
        return false;
    }
    if (s.Loading()) {
        typematicKey = kNoKey;
        waitingKeys.clear();
    }
    return true;
}

}  // namespace emu
