// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_sample.h"

#include <cstring>

#include "emu/core/emu_object_node.h"

namespace emu {

namespace {

// Supplies a bare chip that adds no registers of its own and can serve as a base for others. The
// display name decides what is offered: BindSettings and BuildMenu both ask IsPlainSample, and
// only a differently named chip gets switch keys and a debug menu.
constexpr uint32_t kSampleMemoryKb = 4096;
// One entry per register group (the "(unknown)" entry) and three for the ports.
constexpr SvgaChip::GroupSizes kSampleGroups{1, 1, 1, 1, 3};
constexpr const char* kSampleName = "SVGA Sample";

// Check item labels: each group's "(unknown)" entry; of the ports only entry 2.
constexpr const char* kCrtcLabels[] = {"3D4[?] - (unknown)"};
constexpr const char* kAttrLabels[] = {"3C0[?] - (unknown)"};
constexpr const char* kSeqLabels[] = {"3C4[?] - (unknown)"};
constexpr const char* kGfxLabels[] = {"3CE[?] - (unknown)"};
constexpr const char* kPortLabels[] = {"", "", "(unknown)"};
constexpr SvgaChip::SwitchLabels kLabels{
    {kCrtcLabels, kAttrLabels, kSeqLabels, kGfxLabels, kPortLabels}};

}  // namespace

SvgaSample::SvgaSample(VgaCard* owner) : SvgaSample(owner, "sample.rom", kSampleMemoryKb, 0) {}

SvgaSample::SvgaSample(VgaCard* owner, const char* biosImage, uint32_t memoryKb, uint16_t bankCount)
    : SvgaChip(owner, biosImage, memoryKb, bankCount, kSampleGroups) {}

SvgaSample::~SvgaSample() = default;

// Compares the display name, not the class, so a derived object named "SVGA Sample" also counts as
// plain.
bool SvgaSample::IsPlainSample() const {
    return std::strcmp(name.CStr(), kSampleName) == 0;
}

bool SvgaSample::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    // A null node or the enabled-only pass skips the switch keys, but the base binding below still
    // runs.
    if (node != nullptr && !enabledOnly && !IsPlainSample()) {
        BindSwitchKeys(node);
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

void SvgaSample::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind == kMenuDebug && !IsPlainSample()) {
        BuildSwitchMenu(menu, kLabels);
    }
}

}  // namespace emu
