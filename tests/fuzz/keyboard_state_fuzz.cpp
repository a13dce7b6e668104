// SPDX-License-Identifier: GPL-2.0-or-later
// The XT keyboard's state (the device blocks, "_KEYBD", the clock line, the owed interrupts, the
// repeat generations and the key queue), loaded into the keyboard of a started machine, which
// then serves the guest's reads, takes keys, runs its bus events and saves again.
#include <memory>

#include "common/state_block.h"
#include "emu/core/event_bus.h"
#include "emu/core/machine.h"
#include "emu/devices/xt_keyboard.h"
#include "fuzz_support.h"
#include "tests/support/machine_start.h"

namespace {

// A machine with the keyboard on IRQ 1 and no interrupt controller: every raise is owed.
struct Board {
    Board() {
        machine.CreateSubsystems();
        keyboard = new emu::XtKeyboard;
        machine.AddDevice(keyboard, nullptr, nullptr);
        keyboard->ConnectIrq(1, true, true);
        keyboard->EnableNumpadMouse(true);
        int32_t rate = 22050;
        started = fuzz::StartNamed(machine, &rate);
        machine.SetSoundRate(22050, nullptr);
    }
    ~Board() { machine.Stop(); }

    void Ticks(int count) { test_support::TickBus(machine, count); }

    emu::Machine machine;
    emu::XtKeyboard* keyboard = nullptr;
    bool started = false;
};

fuzz::Bytes Saved(int keys, bool lowLine) {
    Board board;
    for (int i = 0; i < keys; ++i) {
        board.machine.ForwardKey(static_cast<uint8_t>(0x41 + i), true);
    }
    board.Ticks(300);
    if (lowLine) {
        board.keyboard->SetClockLine(false, false, false);
        board.keyboard->SetClockLine(true, false, false);
    }
    return fuzz::SaveState(*board.keyboard);
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(0, false), Saved(3, true), Saved(6, false)};
}

void Run(const uint8_t* data, size_t size) {
    Board board;
    fuzz::Check(board.started);  // the target's own machine must start
    if (!fuzz::LoadState(*board.keyboard, data, size)) {
        return;
    }
    board.keyboard->ReadKey(true);
    board.keyboard->ReadKey(false);
    board.keyboard->ProcessKey();
    board.keyboard->KeyEvent(0x41, true);
    board.keyboard->SetClockLine(true, true, false);
    board.Ticks(500);
    fuzz::SaveState(*board.keyboard);
}

}  // namespace

QDE_FUZZ_TARGET(keyboard_state, Seeds, Run);
