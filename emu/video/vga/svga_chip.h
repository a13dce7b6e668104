// SPDX-License-Identifier: GPL-2.0-or-later
// The part that every SVGA chip of the VGA card shares: its extended registers in five groups
// (CRT controller, attribute controller, sequencer, graphics controller and the chip's extension
// ports), each a value array with read and write trace and break switches per entry, the hooks
// through which the card's register groups and port dispatch hand over what lies beyond the
// standard VGA set, and the start-up steps of every chip: bank geometry, register reset and the
// chip's VGA BIOS image at C0000h.
//
// The hooks of this class recognise no register: a write is traced as "(unknown)" and dropped,
// a read is traced and answers FFh. A chip overrides the hooks of the registers it models. The
// last entry of each group stands for every index that the chip does not have.
#pragma once

#include <cstdint>
#include <memory>

#include "emu/video/vga/svga_extension.h"

namespace emu {

class SvgaRegisterGroup {
public:
    explicit SvgaRegisterGroup(int32_t count);

    int32_t Count() const { return count_; }
    int32_t LastSlot() const { return count_ - 1; }
    // Clears the values; the switches stay.
    void ClearValues();

    std::unique_ptr<uint8_t[]> values;
    std::unique_ptr<bool[]> traceRead;
    std::unique_ptr<bool[]> breakRead;
    std::unique_ptr<bool[]> traceWrite;
    std::unique_ptr<bool[]> breakWrite;

private:
    int32_t count_ = 0;
};

class SvgaChip : public SvgaExtension {
public:
    // The groups, in the order of the chips' state records.
    enum Group { kCrtcGroup = 0, kAttrGroup, kSeqGroup, kGfxGroup, kPortGroup, kGroupCount };
    struct GroupSizes {
        int32_t crtc;
        int32_t attr;
        int32_t seq;
        int32_t gfx;
        int32_t ports;
    };

    // biosImage names the chip's VGA BIOS file; memoryKb is what GetVideoMemoryKb answers and
    // bankCount the banks that Init offers (0: memoryKb / 64).
    SvgaChip(VgaCard* owner, const char* biosImage, uint32_t memoryKb, uint16_t bankCount,
             const GroupSizes& sizes);
    ~SvgaChip() override;

    // Raises the rate to 100 Hz, resets the card's bank geometry and the chip's registers and,
    // unless the card skips BIOS images, loads the chip's image; false when it is missing.
    bool Init(int32_t* rate) override;
    uint32_t GetVideoMemoryKb() override;
    // After the device records: "VER" 1, then for each group its length ("S3D4", "S3C0",
    // "S3C4", "S3CE", "SREG") and its values ("R3D4", "R3C0", "R3C4", "R3CE", "RREG"). The
    // switches are settings, not state. A load fails for another version or a group length
    // other than the chip's own.
    bool VisitState(common::StateVisitor& s) override;

    // ---- Hooks of the register groups (indexes beyond the standard VGA set) ----
    // A write answers false when a break refused it; a read answers the register (FFh when the
    // chip has none).
    virtual bool WriteCrtcExt(uint8_t index, uint8_t value);
    virtual uint8_t ReadCrtcExt(uint8_t index, bool peek);
    virtual bool WriteSeqExt(uint8_t index, uint8_t value);
    virtual uint8_t ReadSeqExt(uint8_t index, bool peek);
    virtual bool WriteGfxExt(uint8_t index, uint8_t value);
    virtual uint8_t ReadGfxExt(uint8_t index, bool peek);
    virtual bool WriteAttrExt(uint8_t index, uint8_t value);
    virtual uint8_t ReadAttrExt(uint8_t index, bool peek);
    // ---- Hooks of the card's port dispatch (the ports that the active kind hands over) ----
    virtual bool WriteExtPort(uint16_t port, uint8_t value);
    virtual uint8_t ReadExtPort(uint16_t port, bool peek);

    SvgaRegisterGroup& GroupAt(Group group) { return groups_[group]; }

    // Check item labels of a group's entries, one per entry ("" or null: no item of its own).
    struct SwitchLabels {
        const char* const* group[kGroupCount];
    };

protected:
    // Records of a chip between the graphics group and the port group, and after the port
    // group; none here.
    virtual bool VisitMiddleRecords(common::StateVisitor& s);
    virtual bool VisitTailRecords(common::StateVisitor& s);
    // A group's length record and, when it is not 0, its values; the load fails for another
    // length.
    static bool VisitCounted(common::StateVisitor& s, SvgaRegisterGroup& group,
                             const char* countTag, const char* valuesTag);

    // The switches as settings keys: per group "TraceReadREG_3D4[n]", "TraceWriteREG_3D4[n]",
    // "BreakReadREG_3D4[n]", "BreakWriteREG_3D4[n]" and so on for 3C0, 3C4 and 3CE, then the
    // ports' "TraceReadREG[n]" ... "BreakWriteREG[n]".
    void BindSwitchKeys(common::SettingsNode* node);
    // The debug menu of the switches: trace and break submenus per group and direction with a
    // check item per labelled entry, "Trace All", "Break On All", "Select All", "Clear All".
    void BuildSwitchMenu(EmuObjectNode* menu, const SwitchLabels& labels);

    // The trace check of a write of entry slot: true when the write may take effect (no break).
    template <typename... Args>
    bool WriteAllowed(const SvgaRegisterGroup& group, int32_t slot, const char* format,
                      Args... args) {
        return !TraceAccessCheckBreak(group.traceWrite[slot], group.breakWrite[slot], false, format,
                                      args...);
    }
    // A write of entry slot that only stores the value: traced, and stored unless a break stops
    // it; true when it was stored.
    template <typename... Args>
    bool StoreAllowed(SvgaRegisterGroup& group, int32_t slot, uint8_t value, const char* format,
                      Args... args) {
        if (!WriteAllowed(group, slot, format, args...)) {
            return false;
        }
        group.values[slot] = value;
        return true;
    }
    // The trace of a read of entry slot; the read answers whatever the break decision.
    template <typename... Args>
    void TraceRead(const SvgaRegisterGroup& group, int32_t slot, bool peek, const char* format,
                   Args... args) {
        TraceQuietCheckBreak2(group.traceRead[slot], group.breakRead[slot], peek, format, args...);
    }

    // Step 4 of Init: every value of every group cleared; a chip adds its own registers.
    virtual void ResetRegisters();
    // Step 6 of Init: the image at C0000h, at most 64 KB; true when it was loaded.
    bool LoadBiosImage();
    // The two trace forms of an access that the chip does not model, with the group's line and
    // the switches of slot (below 0: the group's last, shared by every unknown register).
    bool TraceUnknownWrite(Group group, uint32_t index, uint8_t value, int32_t slot = -1);
    uint8_t TraceUnknownRead(Group group, uint32_t index, bool peek);

    const char* biosImage_;
    uint32_t memoryKb_;
    uint16_t bankCount_;
    SvgaRegisterGroup groups_[kGroupCount];
};

}  // namespace emu
