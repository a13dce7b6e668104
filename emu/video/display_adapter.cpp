// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/display_adapter.h"

namespace emu {

DisplayAdapter::DisplayAdapter() = default;

DisplayAdapter::~DisplayAdapter() = default;

}  // namespace emu
