// SPDX-License-Identifier: GPL-2.0-or-later
// The player of the desktop-audio output on Qt Multimedia: a QAudioSink in pull mode that reads
// the output's ring in a loop. The sinks of all outputs live on one thread of their own with a
// Qt event loop, which runs until the application ends; the output's calls reach it as queued
// calls (Start and Stop wait for them). The play cursor is the sink's processed time in bytes,
// the write cursor the bytes it pulled.
#pragma once

#include <memory>

#include "app/desktop_audio_output.h"

namespace app {

std::unique_ptr<RingPlayer> MakeQtRingPlayer();

}  // namespace app
