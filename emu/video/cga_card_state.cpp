// SPDX-License-Identifier: GPL-2.0-or-later
// CGA card: settings keys, the video and debug menu entries, and the state records.
#include "emu/video/cga_card.h"

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/host/video_renderer.h"
#include "emu/video/crtc6845.h"

namespace emu {

namespace {

// Version 1 added the blink counter ("BLNK").
constexpr uint8_t kStateVersion = 1;

uint8_t* AsByte(bool* flag) {
    return reinterpret_cast<uint8_t*>(flag);
}

common::NarrowString Key(const char* text) {
    return common::NarrowString(text);
}

}  // namespace

// ---- Settings ---------------------------------------------------------------------------------

bool CgaCard::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr) {
        if (CompositeAvailable) {
            node->BindBool(Key("CompositeExt"), &CompositeExt);
        }
        if (TandyAvailable) {
            node->BindBool(Key("TandyExt"), &TandyExt);
        }
        if (!enabledOnly) {
            const struct {
                const char* key;
                bool* variable;
            } keys[] = {
                {"TraceWriteMODE", &TraceWriteMODE},   {"TraceReadMODE", &TraceReadMODE},
                {"BreakWriteMODE", &BreakWriteMODE},   {"BreakReadMODE", &BreakReadMODE},
                {"TraceWriteCOLOR", &TraceWriteCOLOR}, {"TraceReadCOLOR", &TraceReadCOLOR},
                {"BreakWriteCOLOR", &BreakWriteCOLOR}, {"BreakReadCOLOR", &BreakReadCOLOR},
                {"TraceReadSTATUS", &TraceReadSTATUS}, {"BreakReadSTATUS", &BreakReadSTATUS},
                {"HalftoneColors", &HalftoneColors},   {"DarkColors", &DarkColors},
            };
            for (const auto& entry : keys) {
                node->BindBool(Key(entry.key), entry.variable);
            }
        }
    }
    return DisplayAdapter::BindSettings(node, enabledOnly);
}

bool CgaCard::CheckSettings(bool enabledOnly) {
    bool ok = DisplayAdapter::CheckSettings(enabledOnly);
    if (CompositeExt && !CompositeAvailable) {
        CompositeExt = false;
        ok = false;
    }
    if (TandyExt && !TandyAvailable) {
        TandyExt = false;
        ok = false;
    }
    return ok;
}

// ---- Menus ------------------------------------------------------------------------------------

void CgaCard::BuildMenu(EmuObjectNode* menu, int kind) {
    DisplayAdapter::BuildMenu(menu, kind);
    if (kind == kMenuVideo) {
        if (common::ObjectNode* item =
                menu->AddByteOptionById(kTextHalftone, AsByte(&HalftoneColors), 1, nullptr, 0)) {
            item->AddSetByteAction(AsByte(&RedrawRequested), 1);
        }
        // Checked while the bright palettes are in use, that is while DarkColors is clear.
        if (common::ObjectNode* item =
                menu->AddByteOptionById(kTextLightColors, AsByte(&DarkColors), 0, nullptr, 0)) {
            item->AddSetByteAction(AsByte(&RedrawRequested), 1);
        }
        if (!CompositeAvailable && !TandyAvailable) {
            return;
        }
        menu->AddSeparator();
        common::ObjectNode* submenu = menu->AddItemById(kTextExtensions);
        if (submenu == nullptr) {
            return;
        }
        if (CompositeAvailable) {
            common::ObjectNode* item = submenu->AddByteOptionById(
                kTextComposite, AsByte(&CompositeExt), 1, AsByte(&running), 0);
            if (item != nullptr) {
                submenu->AddCheckNode(item, 1);
            }
        }
        if (TandyAvailable) {
            common::ObjectNode* item =
                submenu->AddByteOptionById(kTextTandy, AsByte(&TandyExt), 1, AsByte(&running), 0);
            if (item != nullptr) {
                submenu->AddCheckNode(item, 1);
            }
        }
        return;
    }
    if (kind == kMenuDebug && Crtc != nullptr) {
        menu->AddSeparator();
        if (common::ObjectNode* select = menu->AddItem(Key("Select All"))) {
            if (Crtc->traceAllItem != nullptr) {
                select->AddActivateNode(Crtc->traceAllItem);
            }
            if (Crtc->breakAllItem != nullptr) {
                select->AddActivateNode(Crtc->breakAllItem);
            }
        }
        if (common::ObjectNode* clear = menu->AddItem(Key("Clear All"))) {
            if (Crtc->clearAllItem != nullptr) {
                clear->AddActivateNode(Crtc->clearAllItem);
            }
        }
    }
}

// ---- State ------------------------------------------------------------------------------------

bool CgaCard::VisitState(common::StateVisitor& s) {
    if (!DisplayAdapter::VisitState(s)) {
        return false;
    }
    uint8_t version = kStateVersion;
    bool fontRam = FontRamMapped;
    // The display block brought the mode the card showed and the window's mask: both must be
    // ones this card can show.
    const uint32_t mask = AddressMask;
    const auto loadedValuesValid = [&] {
        if (BlinkCounter >= kBlinkFrames) {
            Log("[ERROR] %s: saved state holds a blink counter beyond %u", name.CStr(),
                uint32_t{kBlinkFrames} - 1);
            return false;
        }
        // The registers are 8 bits wide.
        if ((ModeRegister | ColorRegister | StatusRegister) > 0xFF) {
            Log("[ERROR] %s: saved state holds a register value beyond 8 bits", name.CStr());
            return false;
        }
        if (!HasVideoMode(VideoMode)) {
            Log("[ERROR] %s: saved video mode %ld is not one of this card's", name.CStr(),
                VideoMode);
            return false;
        }
        if (!WindowMaskAllowed(mask, fontRam)) {
            Log("[ERROR] %s: saved video address mask %.8lXh does not fit video mode %ld",
                name.CStr(), mask, VideoMode);
            return false;
        }
        return true;
    };
    if (!s.Atomic(*this, [&] {
            if (!s(version, "VER") || !s.Check(version <= kStateVersion) ||
                !s.As<int32_t>(ModeRegister, "MODE") || !s.As<int32_t>(ColorRegister, "COLR") ||
                !s.As<int32_t>(StatusRegister, "STAS") || !s(CursorHidden, "CBLN") ||
                !s(StatusReadCount, "HRCN") || !s(fontRam, "FMEM")) {
                return false;
            }
            // Version 0 has no blink counter.
            if (version < 1) {
                s.Assign(BlinkCounter, uint8_t{0});
            } else if (!s(BlinkCounter, "BLNK")) {
                return false;
            }
            return s.Saving() || loadedValuesValid();
        })) {
        return false;
    }
    if (s.Saving()) {
        return true;
    }
    RedrawRequested = false;
    DrawnFrameKnown = false;
    FontRamMapped = !fontRam;
    SetFontRamWindow(fontRam);
    RestoreVideoMode(VideoMode);
    // What the card showed: a text mode keeps the mask that the last graphics mode left.
    AddressMask = mask;
    // The card's own record read alone shows its picture with the 6845 as it is. Within the
    // card's block the 6845's registers (start address, cursor, rows) come after this record, and
    // AfterLoad draws the picture once they are in.
    if (!LoadingWholeCard) {
        RedrawFrame(true);
    }
    return true;
}

bool CgaCard::LoadObject(common::StateBlock& block, common::NarrowString& context) {
    LoadingWholeCard = true;
    const bool loaded = DisplayAdapter::LoadObject(block, context);
    LoadingWholeCard = false;
    return loaded;
}

bool CgaCard::AfterLoad(common::NarrowString& /*context*/) {
    // Every block of the card is in, the 6845's included: the picture that the saving card
    // showed, handed over at once (a paused machine shows it until it runs).
    if (RedrawFrame(true) && renderer != nullptr) {
        renderer->CommitFrame(true, Aspect);
    }
    return true;
}

}  // namespace emu
