// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pci_device.h"

#include "common/state_block.h"
#include "common/strings.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 0;

common::NarrowString FieldName(const char* format, int32_t function) {
    common::NarrowString text;
    text.Format(format, function);
    return text;
}

}  // namespace

bool PciDevice::SaveState(common::StateBlock& block) const {
    const uint8_t version = kStateVersion;
    if (!block.WriteU8(&version, common::NarrowString("VER"))) {
        return false;
    }
    for (int32_t n = 0; n < kFunctionCount; ++n) {
        const uint16_t size = headerValid[n] ? uint16_t{kConfigSize} : uint16_t{0};
        if (!block.WriteU16(&size, FieldName("FSIZ%.2lX", n)) ||
            (size != 0 &&
             !block.WriteBlob(functionConfig[n].data(), kConfigSize, FieldName("FDAT%.2lX", n)))) {
            return false;
        }
    }
    return true;
}

bool PciDevice::LoadState(common::StateBlock& block) {
    uint8_t version = 0xFF;
    if (!block.ReadU8(&version, common::NarrowString("VER")) || version != kStateVersion) {
        return false;
    }
    auto config = functionConfig;
    auto valid = headerValid;
    for (int32_t n = 0; n < kFunctionCount; ++n) {
        uint16_t size = 0xFFFF;
        if (!block.ReadU16(&size, FieldName("FSIZ%.2lX", n))) {
            return false;
        }
        // 0 leaves the buffer as it is; the bus fills it at the function's next access.
        if (size == 0) {
            valid[n] = false;
            continue;
        }
        if (size != kConfigSize ||
            !block.ReadBlob(config[n].data(), kConfigSize, FieldName("FDAT%.2lX", n))) {
            return false;
        }
        valid[n] = true;
    }
    functionConfig = config;
    headerValid = valid;
    return true;
}

}  // namespace emu
