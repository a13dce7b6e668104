// SPDX-License-Identifier: GPL-2.0-or-later
// A display adapter's saved state (its device blocks, "_VIDP" and "_VIDD") loaded into the adapter
// of a started machine. Whatever the load accepts must leave the adapter safe to run: the redraw,
// the frame events and the window stay inside the video memory, the font and the frame.

#include "common/state_block.h"
#include "fuzz_support.h"
#include "video_fuzz_machine.h"

namespace {

// The state of an adapter after some guest writes and frames; graphics sets a mode description,
// noEvent saves it as not scheduled, noFont with an empty font.
fuzz::Bytes Saved(bool graphics, bool noEvent, bool noFont) {
    video_fuzz::FuzzMachine machine;
    if (!machine.StartAt22050()) {
        return {};
    }
    for (uint32_t i = 0; i < 4000; i += 2) {
        machine.memory->WriteByte(0xB8000 + i, static_cast<uint8_t>('A' + i % 26));
    }
    machine.TickEventBus();
    video_fuzz::TextAdapter& adapter = *machine.adapter;
    if (graphics) {
        adapter.GraphicsMode = true;
        adapter.VideoMode = 6;
        adapter.BitsPerPixel = 1;
        adapter.LineSize = 80;
    } else {
        adapter.VideoMode = 3;
        adapter.TextColumns = 80;
        adapter.TextRows = 25;
    }
    if (noEvent) {
        adapter.RenderEventState = -1;
    }
    if (noFont) {
        adapter.FontData.SetSize(0);
    }
    for (int i = 0; i < 300; ++i) {
        machine.TickEventBus();
    }
    return fuzz::SaveState(adapter);
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(false, false, false), Saved(true, false, false), Saved(false, true, true)};
}

void Run(const uint8_t* data, size_t size) {
    video_fuzz::FuzzMachine machine;
    fuzz::Check(machine.StartAt22050());  // the target's own machine must start
    if (fuzz::LoadState(*machine.adapter, data, size)) {
        machine.Exercise();
        fuzz::SaveState(*machine.adapter);
    }
}

}  // namespace

QDE_FUZZ_TARGET(video_state, Seeds, Run);
