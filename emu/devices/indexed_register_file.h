// SPDX-License-Identifier: GPL-2.0-or-later
// An index/data register group: the guest writes a register number to an index port and then
// reads or writes that register through a data port. The group keeps the registers, the index
// and data masks, the register names, per-register trace and break switches, a debug menu and the
// "_RSET" state; it owns no ports. The owner decodes its ports and calls the four traced
// accessors. The 6845 CRT controller of the video adapters is such a group.
//
// An index at or above the register count is accepted: data writes to it are dropped and reads
// answer the out-of-range value.
#pragma once

#include <cstdint>
#include <memory>

#include "emu/core/device.h"

namespace common {
class ObjectNode;
}

namespace emu {

class IndexedRegisterFile : public Device {
public:
    // The 6845's register names, 00h-11h, then the out-of-range slot.
    static constexpr int32_t kCrtc6845NameCount = 19;
    static const char* const kCrtc6845Names[kCrtc6845NameCount];

    IndexedRegisterFile();
    ~IndexedRegisterFile() override;

    // With enabledOnly false: "TracePORTS[i]", "BreakPORTS[i]", then the four register arrays
    // (when set up); then the children.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool CheckSettings(bool enabledOnly) override;
    // Fails for a group that was never set up. Clears the index and the registers.
    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    // The device state, then "_RSET": "VER", "RCNT", "RIDX", "RVAL". A load fails without
    // touching the registers when the saved count differs from this group's.
    bool VisitState(common::StateVisitor& s) override;

    // The guest accessors. The writes answer true when something was stored; a write whose
    // trace takes a break stores nothing (the processor runs the instruction again).
    virtual bool WriteIndexTraced(uint32_t value);
    virtual uint32_t ReadIndexTraced(bool quiet);
    // skipIfSame drops a write of the value the register holds already.
    virtual bool WriteDataTraced(uint32_t value, bool skipIfSame);
    virtual uint8_t ReadDataTraced(bool quiet);

    // WriteDataTraced with the trace line "=>REG[%.2lXh] = %.2lXh" followed by extra, formatted
    // with the index, the value and then the value again (Ex), a (Ex2), or a and b (Ex3). A
    // stored value always asks for a redraw.
    bool WriteDataTracedEx(uint32_t value, const char* extra, bool skipIfSame);
    bool WriteDataTracedEx2(uint32_t value, const char* extra, uint32_t a, bool skipIfSame);
    bool WriteDataTracedEx3(uint32_t value, const char* extra, uint32_t a, uint32_t b,
                            bool skipIfSame);

    // Gives the group count registers. Refused while running and for a negative count. names
    // (not owned, they must outlive the group) label the registers in order; the last name also
    // labels every register after them and the out-of-range slot; without names they are
    // "(unknown)".
    bool Setup(int32_t count, uint32_t outOfRangeValue, uint32_t dataMask, uint32_t indexMask,
               const char* const* names, int32_t nameCount);
    // Setup with the data mask FFh; without names the 6845's own.
    bool SetupCrtc6845(int32_t count, uint32_t outOfRangeValue, uint32_t indexMask,
                       const char* const* names, int32_t nameCount);

    int32_t RegisterCount() const { return count_; }
    int32_t SelectedIndex() const { return index_; }
    // Register i, or the out-of-range value for i at or above the count.
    uint32_t Value(int32_t i) const;
    // The name of slot i (i at or above the count names the out-of-range slot).
    const char* RegisterName(int32_t i) const;

    // The switches: entry i of the register arrays serves register i; entry count serves every
    // index at or above the count. TracePORTS and BreakPORTS: 0 write INDEX, 1 read INDEX,
    // 2 write DATA, 3 read DATA.
    bool TracePORTS[4] = {};
    bool BreakPORTS[4] = {};
    std::unique_ptr<bool[]> TraceWriteREG;
    std::unique_ptr<bool[]> TraceReadREG;
    std::unique_ptr<bool[]> BreakWriteREG;
    std::unique_ptr<bool[]> BreakReadREG;
    // A stored data write makes the renderer draw the whole picture again.
    bool redrawNotify = true;
    // The "Trace All", "Break On All" and "Clear All" entries of the last debug menu built, for
    // an owner to chain its own entries to; not owned.
    common::ObjectNode* traceAllItem = nullptr;
    common::ObjectNode* breakAllItem = nullptr;
    common::ObjectNode* clearAllItem = nullptr;

protected:
    // The switch and name slot of the selected index.
    int32_t Slot() const { return index_ < count_ ? index_ : count_; }
    // Stores v into the selected register: false for an index out of range or, with skipIfSame,
    // an unchanged value.
    bool Store(uint32_t v, bool skipIfSame, bool redraw);
    // The trace line of a DATA write of value to the selected register, without storing it:
    // true when its trace takes a break (the write is to be dropped).
    bool DataWriteBreaks(uint32_t value);
    // The trace line (and break) of a DATA read of the selected register that answers byte.
    void TraceDataRead(uint8_t byte, bool quiet);
    // Register i set by the device itself (a latch, not a guest write): masked, no trace, and a
    // redraw when it changed and the group notifies.
    void SetRegister(int32_t i, uint32_t v);
    void MarkRedraw();

private:
    void Release();
    // The trace (or break) switch of a port access (TracePORTS order): for DATA, the port's or
    // the selected register's.
    bool PortOn(int port, bool breakSide) const;
    // The trace and break of a port access with its switches and the port's line.
    template <typename... Args>
    bool TracePort(int port, bool quiet, Args... args);
    // A DATA write traced as head "=>REG[index] = value" followed by extra with args; false when
    // there are no registers or a break drops the write, else Store's answer with a redraw.
    template <typename... Args>
    bool WriteDecoded(uint32_t value, const char* extra, bool skipIfSame, Args... args);

    int32_t count_ = 0;
    int32_t index_ = 0;
    // count_ + 1 entries; the last is the out-of-range value.
    std::unique_ptr<uint32_t[]> values_;
    uint32_t dataMask_ = 0xFFFFFFFFu;
    uint32_t indexMask_ = 0xFFFFFFFFu;
    std::unique_ptr<const char*[]> names_;
};

}  // namespace emu
