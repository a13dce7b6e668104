// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pci_device.h"

#include "common/state_block.h"
#include "common/strings.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 0;

}  // namespace

bool PciDevice::VisitState(common::StateVisitor& s) {
    return s.Atomic(*this, [&] {
        if (!s.Expect(kStateVersion, "VER")) {
            return false;
        }
        for (int32_t n = 0; n < kFunctionCount; ++n) {
            auto size = headerValid[n] ? uint16_t{kConfigSize} : uint16_t{0};
            if (!s(size, common::NarrowString::Formatted("FSIZ%.2lX", n)) ||
                !s.Check(size == 0 || size == kConfigSize) ||
                (size != 0 && !s.Blob(functionConfig[n].data(), kConfigSize,
                                      common::NarrowString::Formatted("FDAT%.2lX", n)))) {
                return false;
            }
            // 0 leaves the buffer as it is; the bus fills it at the function's next access.
            s.Assign(headerValid[n], size != 0);
        }
        return true;
    });
}

}  // namespace emu
