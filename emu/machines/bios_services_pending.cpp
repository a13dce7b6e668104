// SPDX-License-Identifier: GPL-2.0-or-later
// The host services that are not served yet. Each answers "not handled", so the stub's F1 nn does
// nothing and the stub returns to the caller with its registers unchanged. A service leaves this
// file when its own file defines it.
#include "emu/machines/bios_x86.h"

namespace emu {

bool BiosX86::HandleInt67(uint32_t /*vector*/, X86CpuBase* /*cpu*/) {
    return false;
}

}  // namespace emu
