// SPDX-License-Identifier: GPL-2.0-or-later
// The base of the video adapters. The adapter reads its render mode and aspect index through
// two references that its video selector points at the selector's own settings, so that all
// adapters of one selector share one pair of settings.
#pragma once

#include <cstdint>

#include "emu/core/device.h"

namespace emu {

class DisplayAdapter : public Device {
public:
    DisplayAdapter();
    ~DisplayAdapter() override;

    // Read when the adapter draws; null until a video selector takes the adapter.
    int32_t* renderMode = nullptr;
    int32_t* aspectIndex = nullptr;
};

}  // namespace emu
