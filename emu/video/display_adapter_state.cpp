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

bool DisplayAdapter::SaveState(common::StateBlock& block) {
    if (!VideoMemoryDevice::SaveState(block)) {
        return false;
    }
    const common::NarrowString blockName("_VIDD");
    const uint8_t version = kStateVersion;
    const auto page = static_cast<uint8_t>(CurrentPage);
    const auto rendered = static_cast<int64_t>(RenderEventId);
    const double aspect = Aspect;
    uint8_t aspectBytes[8];
    std::memcpy(aspectBytes, &aspect, sizeof(aspectBytes));
    const int32_t* modeFields[kModeFieldCount] = {&VideoMode,  &TextColumns,  &TextRows,
                                                  &ColumnSize, &RowSize,      &CharWidth,
                                                  &CharHeight, &BitsPerPixel, &LineSize};
    int32_t present = 0;
    for (int32_t i = 0; i < kModeFieldCount; ++i) {
        if (*modeFields[i] >= 0) {
            present |= 1 << i;
        }
    }
    const auto fontSize = static_cast<int32_t>(FontData.Size());
    bool ok =
        block.WriteMarker(common::StateBlock::kBlockOpen, blockName) &&
        block.WriteU8(&version, Field("VER")) && block.WriteU8(&page, Field("PID")) &&
        block.WriteS32(&ScreenWidth, Field("SCSW")) &&
        block.WriteS32(&ScreenHeight, Field("SCSH")) &&
        block.WriteS32(&CurrentLine, Field("SCLN")) && block.WriteS64(&rendered, Field("RNDT")) &&
        block.WriteBlob(aspectBytes, sizeof(aspectBytes), Field("APCT")) &&
        block.WriteBool(&DisplayEnabled, Field("ENBL")) &&
        block.WriteBool(&GraphicsMode, Field("GMOD")) && block.WriteS32(&present, Field("VPAR"));
    for (int32_t i = 0; ok && i < kModeFieldCount; ++i) {
        if ((present & (1 << i)) != 0) {
            ok = block.WriteS32(modeFields[i], Field(kModeFieldNames[i]));
        }
    }
    ok = ok && block.WriteS32(&RenderEventState, Field("TMOD"));
    if (ok && RenderEventState == 0) {
        ok =
            block.WriteS32(&FrameLines, Field("T0SC")) && block.WriteS32(&FrameRate, Field("T0FR"));
    }
    ok = ok && block.WriteS32(&fontSize, Field("FSIZ"));
    if (ok && fontSize > 0) {
        ok = block.WriteBlob(FontData.Data(), static_cast<uint64_t>(fontSize), Field("FDAT"));
    }
    return ok && block.WriteMarker(common::StateBlock::kBlockClose, blockName);
}

bool DisplayAdapter::LoadState(common::StateBlock& block, common::NarrowString& context) {
    if (!VideoMemoryDevice::LoadState(block, context)) {
        return false;
    }
    const common::NarrowString blockName("_VIDD");
    uint8_t version = 0;
    uint8_t page = 0;
    if (!block.ReadMarker(&blockName, common::StateBlock::kBlockOpen, nullptr) ||
        !block.ReadU8(&version, Field("VER")) || version != kStateVersion ||
        !block.ReadU8(&page, Field("PID"))) {
        return false;
    }
    if (page > 1 || Pages[page] == nullptr) {
        Log("[ERROR] %s: saved state shows video page %ld, which this adapter lacks", name.CStr(),
            static_cast<int32_t>(page));
        return false;
    }
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t line = 0;
    if (!block.ReadS32(&screenWidth, Field("SCSW")) ||
        !block.ReadS32(&screenHeight, Field("SCSH")) || !block.ReadS32(&line, Field("SCLN")) ||
        screenWidth < 0 || screenHeight < 0 || line < 0) {
        return false;
    }
    // The renderer's table has one entry per line; the frame is allocated from the size.
    if (screenHeight > kMaxScreenHeight || screenWidth > kMaxScreenWidth) {
        Log("[ERROR] %s: saved screen of %ldx%ld is larger than a frame can be", name.CStr(),
            screenWidth, screenHeight);
        return false;
    }
    ScreenWidth = screenWidth;
    ScreenHeight = screenHeight;
    CurrentLine = line;
    int64_t rendered = 0;
    if (!block.ReadS64(&rendered, Field("RNDT"))) {
        return false;
    }
    RenderEventId = static_cast<uint64_t>(rendered);
    uint8_t aspectBytes[8];
    if (!block.ReadBlob(aspectBytes, sizeof(aspectBytes), Field("APCT"))) {
        return false;
    }
    double aspect = 0.0;
    std::memcpy(&aspect, aspectBytes, sizeof(aspect));
    // The renderer scales the picture by the ratio in single precision: the range is checked on
    // the stored value, before a tiny one becomes 0 (or a huge one infinite) in the conversion.
    // Also refuses a NaN.
    if (!(aspect >= kMinAspect && aspect <= kMaxAspect)) {
        Log("[ERROR] %s: saved display aspect is not a ratio", name.CStr());
        return false;
    }
    if (*AspectIndexRef == 0) {
        Aspect = static_cast<float>(aspect);
    }
    int32_t present = 0;
    if (!block.ReadBool(&DisplayEnabled, Field("ENBL")) ||
        !block.ReadBool(&GraphicsMode, Field("GMOD")) || !block.ReadS32(&present, Field("VPAR")) ||
        (present & ~kModeFieldMask) != 0) {
        return false;
    }
    int32_t* modeFields[kModeFieldCount] = {&VideoMode,  &TextColumns,  &TextRows,
                                            &ColumnSize, &RowSize,      &CharWidth,
                                            &CharHeight, &BitsPerPixel, &LineSize};
    for (int32_t i = 0; i < kModeFieldCount; ++i) {
        if ((present & (1 << i)) == 0) {
            *modeFields[i] = -1;
            continue;
        }
        int32_t value = 0;
        if (!block.ReadS32(&value, Field(kModeFieldNames[i])) || value < 0) {
            return false;
        }
        *modeFields[i] = value;
    }
    if (!block.ReadS32(&RenderEventState, Field("TMOD"))) {
        return false;
    }
    if (RenderEventState == 0) {
        int32_t lines = 0;
        int32_t rate = 0;
        if (!block.ReadS32(&lines, Field("T0SC")) || !block.ReadS32(&rate, Field("T0FR")) ||
            lines < 0 || rate < 0) {
            return false;
        }
        if (lines > kMaxFrameLines) {
            Log("[ERROR] %s: saved frame of %ld scan lines is longer than a display can be",
                name.CStr(), lines);
            return false;
        }
        FrameLines = lines;
        FrameRate = rate;
    }
    int32_t fontSize = 0;
    if (!block.ReadS32(&fontSize, Field("FSIZ")) || fontSize < 0) {
        return false;
    }
    if (fontSize > 0) {
        if (!FontSizeAllowed(fontSize)) {
            Log("[ERROR] %s: saved font of %ld bytes does not fit this adapter", name.CStr(),
                fontSize);
            return false;
        }
        // A stream that cannot hold the font is not asked to allocate it.
        common::Stream* stream = block.GetStream();
        if (stream != nullptr && stream->Size() - stream->Position() < fontSize) {
            Log("[ERROR] %s: saved font of %ld bytes is cut short", name.CStr(), fontSize);
            return false;
        }
        if (!FontData.SetSize(fontSize) ||
            !block.ReadBlob(FontData.Data(), static_cast<uint64_t>(fontSize), Field("FDAT"))) {
            return false;
        }
    }
    if (!block.ReadMarker(&blockName, common::StateBlock::kBlockClose, nullptr)) {
        return false;
    }
    CurrentPage = page;
    CurrentPageMemory = Pages[page]->Memory;
    Pages[page]->RedrawOnWrite = true;
    InvalidateFrame();
    return true;
}

}  // namespace emu
