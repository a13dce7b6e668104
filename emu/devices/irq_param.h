// SPDX-License-Identifier: GPL-2.0-or-later
// The "IRQ" resource of a chip that keeps its interrupt switch and line in members of its own
// rather than in the ones Device::SetIrqParam binds.
#pragma once

#include <cstdint>

#include "emu/core/param_set.h"

namespace emu {

// Replaces the "IRQ" resource of params by one on line whose variables are enabledVar and
// lineVar, set here to enabled and line; a negative line leaves it removed. False when the old
// resource does not go or the new one is refused.
inline bool DeclareIrqParam(ParamSet& params, int32_t line, bool enabled, bool standalone,
                            bool* enabledVar, int64_t* lineVar) {
    if (!params.Remove("IRQ")) {
        return false;
    }
    if (line < 0) {
        return true;
    }
    *enabledVar = enabled;
    *lineVar = line;
    return params.AddIrq("IRQ", standalone, enabledVar, reinterpret_cast<uint64_t*>(lineVar));
}

}  // namespace emu
