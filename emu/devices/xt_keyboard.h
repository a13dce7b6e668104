// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard of the PC/XT as the guest sees it through the machine's system ports: its 8048
// turns key presses and releases into XT scan codes (no E0h prefixes but Break's), queues at
// most four of them, raises IRQ 1 for each code and repeats a held key (after 0.5 s, 20 per
// second). The machine answers port 60h with the oldest code (ReadKey) and removes it on every
// write of port 61h with bit 7 set (ProcessKey); once that clear has emptied the queue, port 60h
// reads 00h until the next code arrives. A refused raise of IRQ 1 is owed and retried on the
// 50 Hz tick.
// The PC/XT machines drive the keyboard clock line with port 61h bit 6 (SetClockLine): held low
// for the reset time and released, it resets the keyboard, which flushes its queue and answers
// AAh with IRQ 1, as an XT BIOS's self test expects. While the line is low no code is sent: a
// key pressed meanwhile is lost, and one let go waits for the line to be high again.
// The host's Pause key, which the XT keyboard lacks, goes down as the XT's pause, Ctrl with Num
// Lock, and with Ctrl held as Break, Scroll Lock behind E0h prefixes.
//
// Host keys never get lost to a full queue: keys that come faster than the guest takes the codes
// (a paste tool, a remote desktop, a press and its release in one frame) wait in order behind
// the queue, and the clear that makes room sends the next one at once, with its interrupt. Only
// the repeat of a held key is refused by a full queue. While the machine runs unpaced the
// repeat's delay and rate count host time (KeyState::HostTime), so that a key repeats only while
// the host still holds it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "common/ring_buffer_stream.h"
#include "emu/devices/keyboard_device.h"
#include "emu/devices/switch_menu.h"

namespace emu {

class XtKeyboard : public KeyboardDevice {
public:
    // The key code that stands for the keyboard's reset answer, and that answer.
    static constexpr uint32_t kResetKey = 0xFE;
    static constexpr uint8_t kResetAnswer = 0xAA;
    // The ring takes a code while it holds fewer bytes than this: four 4-byte entries.
    static constexpr int32_t kRingLimit = 16;
    // The clock line must stay low this long for the keyboard to reset; the IBM PC BIOS holds
    // it for about 11 ms.
    static constexpr int64_t kResetLowMs = 5;
    // Host key changes that wait for room in the queue, at most; releases may wait beyond it by
    // as many as there are key codes, so that a key the guest will see pressed is released too.
    static constexpr size_t kWaitingLimit = 512;
    static constexpr size_t kWaitingReleases = 256;
    // The repeat in host time: the delay, and the period of the repeats that follow it.
    static constexpr int64_t kRepeatDelayMs = 500;
    static constexpr int64_t kRepeatPeriodMs = 50;
    // Port 60h with nothing queued: before the first clear, and after one.
    static constexpr uint32_t kNothingRead = 0xFF;
    static constexpr uint32_t kClearedRead = 0x00;

    XtKeyboard();
    ~XtKeyboard() override;

    // With enabledOnly false the nine switches, then the keyboard base's settings.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool Init(int32_t* rate) override;
    void Done() override;
    // Kind 5: the layout items where rusLatItems is 1; kind 7: the switches.
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    // The keyboard base's state, then "VER" (1), "CLKL", "WRST", "IRQC", "RPTT", "DLYT", "BUFS",
    // when the ring holds bytes "BUFD", then "CLRD" and "CLKT". A state of version 0 ends after
    // "BUFD"; it loads with nothing cleared.
    bool VisitState(common::StateVisitor& s) override;
    // Queues the key's make (pressed) or break code; a host key that finds the queue full, or
    // other keys waiting, waits behind them.
    void KeyEvent(uint32_t key, bool pressed) override;

    // Replaces the "IRQ" resource; a negative line leaves the keyboard without one.
    bool ConnectIrq(int32_t line, bool enabled, bool standalone);
    // The oldest entry without removing it; with the ring empty, 00h after a clear and FFh
    // before the first one.
    uint32_t ReadKey(bool quiet);
    // Removes the oldest entry (the clear of port 61h bit 7); the next code is sent at once, as
    // a keyboard sends its next byte once the clear releases it: its owed interrupt is raised and
    // a waiting key takes the room. Always true: a break on its trace pauses emulation after the
    // instruction and keeps the port write whole.
    bool ProcessKey();
    // Drives the keyboard clock line; a low-to-high change after the line was low for the reset
    // time arms the reset answer, which answer releases. False when a break abandoned the guest
    // instruction.
    bool SetClockLine(bool high, bool answer, bool isWrite);

    // The number of queued codes, and of host key changes waiting for room.
    int32_t QueuedCount() const { return static_cast<int32_t>(keyRing.Size() / 4); }
    int32_t WaitingCount() const { return static_cast<int32_t>(waitingKeys.size()); }

    static bool OnIrqEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    static bool OnDelayEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    static bool OnRepeatEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    // The layout items: F11 (RUS) or F12 (LAT) pressed and released.
    static uint8_t OnClickRus(void* device);
    static uint8_t OnClickLat(void* device);

    bool TraceReadKey = false;
    bool BreakReadKey = false;
    bool TraceProcessKey = false;
    bool BreakProcessKey = false;
    bool TraceAddKey = false;
    bool TraceRaiseIRQ = false;
    bool BreakRaiseIRQ = false;
    bool TraceClockLine = false;
    bool BreakClockLine = false;
    // The "IRQ" resource's variables: applied, and the line.
    bool irqConnected = false;
    int64_t irqLine = 0;
    // Tags of the current "RepeatEvent" and "DelayEvent"; older entries end themselves.
    uint64_t repeatGeneration = 0;
    uint64_t delayGeneration = 0;
    // Raises of IRQ 1 still owed for queued codes.
    int32_t pendingIrqs = 0;
    // The key that repeats, kNoKey for none.
    uint32_t typematicKey = kNoKey;
    bool clockLine = true;
    bool resetPending = false;
    // The last clear left nothing to read: port 60h reads 00h until a code arrives.
    bool cleared = false;
    // Processor clock at which the clock line went low.
    uint64_t clockLowSince = 0;
    // 4-byte little-endian entries, the scan code in the low byte.
    common::RingBufferStream keyRing;
    // 1 adds the "Click RUS" and "Click LAT" items to the Input menu.
    int32_t rusLatItems = 0;
    // Host time of the next repeat of the held key, while the machine runs unpaced.
    int64_t nextRepeatMs = 0;

private:
    // A host key change that waits for room in the queue. Host input, not the keyboard's state:
    // a state load drops it as the controller drops its queued input.
    struct WaitingKey {
        uint32_t key = kNoKey;
        bool pressed = false;
    };

    // Whether the key's code would be taken now.
    bool Takes(uint32_t key) const;
    // Queues the key's code (the repeat calls it directly).
    void SendKey(uint32_t key, bool pressed);
    // Sends the waiting keys while the queue takes them.
    void SendWaiting();
    // The host's Pause key, sent as the keys that stand for it.
    void PauseKey(bool pressed);
    // Whether another held host key gives the same scan code as this one.
    bool CodeStillHeld(uint32_t key) const;
    // One row per traced event: its switches, setting names and debug-menu entry.
    std::vector<switch_menu::SwitchPair> SwitchRows();
    // Raises the IRQ line; true when the interrupt controller took it.
    bool RaiseIrq();
    uint64_t CpuClock() const;
    // The clock line has been low for the reset time; always so on a machine without a
    // processor clock to measure it by.
    bool HeldLowForReset() const;
    void ClickKey(uint32_t key);

    std::deque<WaitingKey> waitingKeys;
};

}  // namespace emu
