// SPDX-License-Identifier: GPL-2.0-or-later
// A saved state's bytes loaded into a card, an adapter, a chip or a device, as a fresh machine
// reads a state file.
#pragma once

#include <cstdint>
#include <vector>

#include "common/strings.h"
#include "emu/core/bus_test_support.h"

namespace emu::video_test {

// Loads bytes into object (anything with LoadState); answers its result.
template <typename Object>
bool LoadStateBytes(Object& object, const std::vector<uint8_t>& bytes) {
    test::StateBuffer in(bytes);
    common::NarrowString context;
    return object.LoadState(in.block, context);
}

}  // namespace emu::video_test
