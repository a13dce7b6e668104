// SPDX-License-Identifier: GPL-2.0-or-later
// The sample SVGA chip: a chip that recognises none of the registers beyond the standard VGA
// set. Every access handed to it is traced as "(unknown)"; a write has no effect, a read answers
// FFh. It reports 4096 KB in 64 banks and loads "sample.rom".
//
// The sample's trace and break switches (one entry for each register group's unknown indexes,
// three for the extension ports) get settings keys and a debug menu only in the chips derived
// from it: the sample itself binds and builds nothing.
#pragma once

#include "emu/video/vga/svga_chip.h"

namespace emu {

class SvgaSample : public SvgaChip {
public:
    explicit SvgaSample(VgaCard* owner);
    ~SvgaSample() override;

    // Outside the sample: the 28 switch keys ("TraceReadREG_3D4[0]" ... "BreakWriteREG[2]"),
    // not in the enabled-only pass.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // Outside the sample: the debug menu's trace and break submenus of the five groups.
    void BuildMenu(EmuObjectNode* menu, int kind) override;

protected:
    // For the chips that derive from the sample: their own image, memory and banks.
    SvgaSample(VgaCard* owner, const char* biosImage, uint32_t memoryKb, uint16_t bankCount);

private:
    // The sample itself: its display name.
    bool IsPlainSample() const;
};

}  // namespace emu
