// SPDX-License-Identifier: GPL-2.0-or-later
// The menu node that emulated objects fill when they contribute entries to a menu. A device
// creates it with new and hands it to a parent node, which owns it from then on.
#pragma once

#include "common/object_node.h"

namespace emu {

class EmuObjectNode : public common::ObjectNode {
public:
    EmuObjectNode() = default;
    ~EmuObjectNode() override = default;
};

}  // namespace emu
