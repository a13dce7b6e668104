// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/crtc6845.h"

namespace emu {

namespace {

// The high bytes of the 14-bit addresses hold six bits.
constexpr uint32_t kAddressHighMask = 0x3F;

}  // namespace

Crtc6845::Crtc6845() {
    name.Assign("CRTC 6845", -1);
    id.Assign("CRTC", -1);
}

Crtc6845::~Crtc6845() = default;

bool Crtc6845::WriteDataTraced(uint32_t value, bool skipIfSame) {
    const int32_t i = SelectedIndex();
    if (i == kLightPenHigh || i == kLightPenLow) {
        // Read-only: the write is traced (and may break) but reaches no register.
        DataWriteBreaks(value);
        return false;
    }
    return IndexedRegisterFile::WriteDataTraced(value, skipIfSame);
}

uint8_t Crtc6845::ReadDataTraced(bool quiet) {
    const int32_t i = SelectedIndex();
    if (i >= RegisterCount()) {
        return IndexedRegisterFile::ReadDataTraced(quiet);
    }
    auto byte = static_cast<uint8_t>(Value(i));
    if (i < kCursorHigh) {
        byte = 0;
    } else if (i == kCursorHigh || i == kLightPenHigh) {
        byte &= kAddressHighMask;
    }
    TraceDataRead(byte, quiet);
    return byte;
}

void Crtc6845::LatchLightPen(uint32_t address) {
    SetRegister(kLightPenHigh, (address >> 8) & kAddressHighMask);
    SetRegister(kLightPenLow, address & 0xFF);
}

}  // namespace emu
