// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/crtc6845.h"

namespace emu {

Crtc6845::Crtc6845() {
    name.Assign("CRTC 6845", -1);
    id.Assign("CRTC", -1);
}

Crtc6845::~Crtc6845() = default;

}  // namespace emu
