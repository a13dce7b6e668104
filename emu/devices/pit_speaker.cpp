// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker side of the timer's speaker channel. The audio stream, the per-tick waveform
// records and their rendering into 8-bit blocks are not built yet: the speaker channel counts
// and drives its OUT line, and its run-length fields are saved, but it produces no sound.
#include "emu/devices/pit_channel.h"

namespace emu {

bool PitChannel::StartSound() {
    return true;
}

void PitChannel::RecordSoundTick() {}

void PitChannel::ReleaseSound() {}

}  // namespace emu
