// SPDX-License-Identifier: GPL-2.0-or-later
// Display adapter: settings, the video menu entries and the state block "_VIDD".
#include "emu/video/display_adapter.h"

#include <cstring>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "common/typed_value.h"
#include "emu/core/emu_object_node.h"
#include "emu/video/video_menu.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 1;
// Presence bits of the mode fields in "VPAR", in record order.
constexpr int32_t kModeFieldCount = 9;
constexpr int32_t kModeFieldMask = (1 << kModeFieldCount) - 1;
const char* const kModeFieldNames[kModeFieldCount] = {"VMOD", "COLC", "ROWC", "COLS", "ROWS",
                                                      "CHRW", "CHRH", "PIXS", "LINS"};
// The display aspects a loaded state may hold: far beyond any screen's, well inside single
// precision.
constexpr double kMinAspect = 1.0 / 16;
constexpr double kMaxAspect = 16.0;

common::NarrowString Field(const char* text) {
    return common::NarrowString(text);
}

}  // namespace

// ---- Video menu entries shared with the selector ----------------------------------------------

void VideoMenu::BindSetting(common::SettingsNode* node, const char* key, int32_t* variable) {
    if (common::ValueRef* value = node->AddValue(common::NarrowString(key))) {
        value->Bind(variable);
    }
}

void VideoMenu::AddRenderModeEntries(EmuObjectNode* menu, int32_t* renderMode, bool* running) {
    auto* variable = reinterpret_cast<uint32_t*>(renderMode);
    auto* lock = reinterpret_cast<uint8_t*>(running);
    menu->AddU32OptionById(kTextFrameRendering, variable, 0, lock, 0);
    menu->AddU32OptionById(kTextScanlineRendering, variable, 1, lock, 0);
}

void VideoMenu::AddAspectEntries(EmuObjectNode* menu, int32_t* aspectIndex, bool* running) {
    static const char* const kRatios[] = {"4.0/3", "4.3/3", "4.5/3", "4.7/3", "4.9/3"};
    auto* variable = reinterpret_cast<uint32_t*>(aspectIndex);
    auto* lock = reinterpret_cast<uint8_t*>(running);
    menu->AddSeparator();
    common::ObjectNode* submenu = menu->AddItemById(kTextAspectRatio);
    if (submenu == nullptr) {
        return;
    }
    submenu->AddU32OptionById(kTextAspectDefault, variable, 0, lock, 0);
    submenu->AddSeparator();
    for (uint32_t i = 0; i < 5; ++i) {
        common::ObjectNode* item =
            submenu->AddU32Option(common::NarrowString(kRatios[i]), variable, i + 1, lock, 0);
        // The submenu carries a check mark while a fixed ratio is chosen.
        if (item != nullptr) {
            submenu->AddCheckNode(item, 1);
        }
    }
}

// ---- Settings and menu ------------------------------------------------------------------------

bool DisplayAdapter::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr && !enabledOnly) {
        if (RenderModeRef == &RenderMode) {
            VideoMenu::BindSetting(node, "RenderMode", &RenderMode);
        }
        if (AspectIndexRef == &AspectIndex) {
            VideoMenu::BindSetting(node, "AspectIndex", &AspectIndex);
        }
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

bool DisplayAdapter::CheckSettings(bool enabledOnly) {
    bool ok = CompositeObject::CheckSettings(enabledOnly);
    if (!VideoMenu::CheckRenderMode(&RenderMode)) {
        ok = false;
    }
    if (!VideoMenu::CheckAspectIndex(&AspectIndex)) {
        ok = false;
    }
    return ok;
}

void DisplayAdapter::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind != kMenuVideo) {
        return;
    }
    if (RenderModeRef == &RenderMode) {
        VideoMenu::AddRenderModeEntries(menu, &RenderMode, &running);
    }
    if (AspectIndexRef == &AspectIndex) {
        VideoMenu::AddAspectEntries(menu, &AspectIndex, &running);
    }
}

// ---- "_VIDD" ----------------------------------------------------------------------------------

// A refused block leaves the adapter's values as they were; a block that loads selects its page
// and has the frame drawn again.
bool DisplayAdapter::VisitState(common::StateVisitor& s) {
    const common::NarrowString blockName("_VIDD");
    auto page = static_cast<uint8_t>(CurrentPage);
    const auto pageExists = [this](uint8_t saved) {
        if (saved > 1 || Pages[saved] == nullptr) {
            Log("[ERROR] %s: saved state shows video page %ld, which this adapter lacks",
                name.CStr(), static_cast<int32_t>(saved));
            return false;
        }
        return true;
    };
    // The renderer's table has one entry per line; the frame is allocated from the size.
    const auto screenFits = [this] {
        if (ScreenHeight > kMaxScreenHeight || ScreenWidth > kMaxScreenWidth) {
            Log("[ERROR] %s: saved screen of %ldx%ld is larger than a frame can be", name.CStr(),
                ScreenWidth, ScreenHeight);
            return false;
        }
        return true;
    };
    double aspect = Aspect;
    // The renderer scales the picture by the ratio in single precision: the range is checked on
    // the stored value, before a tiny one becomes 0 (or a huge one infinite) in the conversion.
    // Also refuses a NaN.
    const auto aspectValid = [this, &aspect] {
        if (!(aspect >= kMinAspect && aspect <= kMaxAspect)) {
            Log("[ERROR] %s: saved display aspect is not a ratio", name.CStr());
            return false;
        }
        return true;
    };
    int32_t* modeFields[kModeFieldCount] = {&VideoMode,  &TextColumns,  &TextRows,
                                            &ColumnSize, &RowSize,      &CharWidth,
                                            &CharHeight, &BitsPerPixel, &LineSize};
    int32_t present = 0;
    for (int32_t i = 0; i < kModeFieldCount; ++i) {
        if (*modeFields[i] >= 0) {
            present |= 1 << i;
        }
    }
    const auto linesFit = [this](int32_t lines) {
        if (lines > kMaxFrameLines) {
            Log("[ERROR] %s: saved frame of %ld scan lines is longer than a display can be",
                name.CStr(), lines);
            return false;
        }
        return lines >= 0;
    };
    auto fontSize = static_cast<int32_t>(FontData.Size());
    const auto fontFits = [this, &s](int32_t size) {
        if (size <= 0) {
            return size == 0;
        }
        if (!FontSizeAllowed(size)) {
            Log("[ERROR] %s: saved font of %ld bytes does not fit this adapter", name.CStr(), size);
            return false;
        }
        // A stream that cannot hold the font is not asked to allocate it.
        if (!s.Holds(size)) {
            Log("[ERROR] %s: saved font of %ld bytes is cut short", name.CStr(), size);
            return false;
        }
        return true;
    };
    const auto notNegative = common::AtLeast(int32_t{0});
    if (!VideoMemoryDevice::VisitState(s) || !s.Atomic(*this, [&] {
            if (!s.Open(blockName) || !s.Expect(kStateVersion, "VER") ||
                !s(page, "PID", pageExists) || !s(ScreenWidth, "SCSW", notNegative) ||
                !s(ScreenHeight, "SCSH", notNegative) || !s(CurrentLine, "SCLN", notNegative) ||
                !(s.Saving() || screenFits()) || !s.As<int64_t>(RenderEventId, "RNDT") ||
                !s.Raw(aspect, "APCT") || !(s.Saving() || aspectValid()) ||
                !s(DisplayEnabled, "ENBL") || !s(GraphicsMode, "GMOD") ||
                !s(present, "VPAR", [](int32_t bits) { return (bits & ~kModeFieldMask) == 0; })) {
                return false;
            }
            if (s.Loading() && *AspectIndexRef == 0) {
                s.Assign(Aspect, static_cast<float>(aspect));
            }
            for (int32_t i = 0; i < kModeFieldCount; ++i) {
                if ((present & (1 << i)) == 0) {
                    s.Assign(*modeFields[i], -1);
                } else if (!s(*modeFields[i], Field(kModeFieldNames[i]), notNegative)) {
                    return false;
                }
            }
            if (!s(RenderEventState, "TMOD") ||
                (RenderEventState == 0 &&
                 (!s(FrameLines, "T0SC", linesFit) || !s(FrameRate, "T0FR", notNegative))) ||
                !s(fontSize, "FSIZ", fontFits)) {
                return false;
            }
            if (fontSize > 0 &&
                ((s.Loading() && !FontData.SetSize(fontSize)) ||
                 !s.Blob(FontData.Data(), static_cast<uint64_t>(fontSize), "FDAT"))) {
                return false;
            }
            return s.Close(blockName);
        })) {
        return false;
    }
    if (s.Loading()) {
        // The event in force is the one the state brought; its kind is not recorded.
        RenderEventMode = -1;
        CurrentPage = page;
        CurrentPageMemory = Pages[page]->Memory;
        Pages[page]->RedrawOnWrite = true;
        InvalidateFrame();
    }
    return true;
}

}  // namespace emu
