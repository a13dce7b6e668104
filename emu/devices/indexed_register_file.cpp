// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/indexed_register_file.h"

#include <algorithm>
#include <vector>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/switch_menu.h"
#include "emu/host/video_renderer.h"

namespace emu {

namespace {

// Gives a guest a block of registers behind two ports: an index write selects a register, and data
// accesses then go to the selected one. Setup must have allocated at least one register before
// Init succeeds. The value, name and switch arrays share one layout, count_ registers followed by
// one extra slot for an index beyond the last. Guest writes are traced first, and a break there
// leaves the index or register as it was; data writes then meet in Store, which checks the range.
// The debug menu and the settings work on the same switch arrays.
const common::NarrowString kBlockName("_RSET");
constexpr uint8_t kVersion = 0;
constexpr const char* kUnknownName = "(unknown)";
constexpr const char* kTooBig = "(too big)";

// The values index TracePORTS, BreakPORTS and kPortRows alike, and BuildMenu loops from the first
// to the last, so they must stay contiguous from 0.
enum PortSwitch { kWriteIndex = 0, kReadIndex = 1, kWriteData = 2, kReadData = 3 };

// One row per port and direction, by PortSwitch: the debug-menu entry and the trace line.
struct PortRow {
    const char* entry;
    // TracePort passes its arguments straight to this format: value and note for the index rows;
    // index, value and name for the data rows.
    const char* line;
};
constexpr PortRow kPortRows[4] = {
    {"Write INDEX (Select register)", "=>INDEX = %.2lXh %s"},
    {"Read INDEX (Selected register)", "<=INDEX = %.2lXh %s"},
    {"Write DATA (Set register value)", "=>REG[%.2lXh] = %.2lXh (%s)"},
    {"Read DATA (Get register value)", "<=REG[%.2lXh] = %.2lXh (%s)"},
};

}  // namespace

// Eighteen register names, 00h to 11h, and a last entry that Setup repeats for every slot without
// a name of its own.
const char* const IndexedRegisterFile::kCrtc6845Names[kCrtc6845NameCount] = {
    "Horiz. Total Chars",   "Horiz. Displayed Chars", "Horiz. Sync Char",
    "Horiz. Sync Width",    "Vert. Total Lines",      "Vert. Adjust Lines",
    "Vert. Displayed Rows", "Vert. Sync Row",         "Mode (interlace and skew)",
    "Max. Line In Row",     "Cursor Start In Row",    "Cursor End In Row",
    "Memory Offset (MSB)",  "Memory Offset (LSB)",    "Cursor Offset (MSB)",
    "Cursor Offset (LSB)",  "Light Pen Offset (MSB)", "Light Pen Offset (LSB)",
    kUnknownName,
};

IndexedRegisterFile::IndexedRegisterFile() = default;

IndexedRegisterFile::~IndexedRegisterFile() = default;

// count_ goes to 0 together with the arrays, so no bound outlives the storage it describes.
// Addresses of switches taken earlier are invalid afterwards.
void IndexedRegisterFile::Release() {
    count_ = 0;
    values_.reset();
    names_.reset();
    TraceWriteREG.reset();
    TraceReadREG.reset();
    BreakWriteREG.reset();
    BreakReadREG.reset();
}

// Refused while running, because it replaces the arrays that guest accesses use. A count of 0 is
// accepted and leaves the object empty, but Init then fails. The names are kept as pointers, so
// the strings must outlive this object; the array that lists them need not.
bool IndexedRegisterFile::Setup(int32_t count, uint32_t outOfRangeValue, uint32_t dataMask,
                                uint32_t indexMask, const char* const* names, int32_t nameCount) {
    if (running || count < 0) {
        return false;
    }
    Release();
    dataMask_ = dataMask;
    indexMask_ = indexMask;
    if (count == 0) {
        return true;
    }
    // One slot more than there are registers, at index count_. make_unique clears the arrays, so
    // every switch starts off and every register starts at 0.
    const size_t slots = static_cast<size_t>(count) + 1;
    TraceWriteREG = std::make_unique<bool[]>(slots);
    TraceReadREG = std::make_unique<bool[]>(slots);
    BreakWriteREG = std::make_unique<bool[]>(slots);
    BreakReadREG = std::make_unique<bool[]>(slots);
    values_ = std::make_unique<uint32_t[]>(slots);
    values_[count] = outOfRangeValue;
    names_ = std::make_unique<const char*[]>(slots);
    const bool haveNames = names != nullptr && nameCount >= 1;
    const int32_t given = haveNames ? std::min(count, nameCount) : 0;
    for (int32_t i = 0; i < given; ++i) {
        names_[i] = names[i];
    }
    // The last given name fills the remaining slots, the extra one included. With the 19 CRTC
    // names and a count of 16, slots 0-15 get their own names and slot 16 gets names[18],
    // "(unknown)"; with a count of 32, slots 19-32 repeat it.
    const char* rest = haveNames ? names[nameCount - 1] : kUnknownName;
    for (int32_t i = given; i <= count; ++i) {
        names_[i] = rest;
    }
    count_ = count;
    return true;
}

// Registers are 8 bits wide here, hence the data mask FFh. A missing or empty name list selects
// the built-in one.
bool IndexedRegisterFile::SetupCrtc6845(int32_t count, uint32_t outOfRangeValue, uint32_t indexMask,
                                        const char* const* names, int32_t nameCount) {
    if (names == nullptr || nameCount < 1) {
        names = kCrtc6845Names;
        nameCount = kCrtc6845NameCount;
    }
    return Setup(count, outOfRangeValue, 0xFF, indexMask, names, nameCount);
}

// An index at or above count_ is clamped to the extra slot and so yields the out-of-range value
// given to Setup; a negative one, or an object without registers, yields 0.
uint32_t IndexedRegisterFile::Value(int32_t i) const {
    if (values_ == nullptr || i < 0) {
        return 0;
    }
    return values_[std::min(i, count_)];
}

const char* IndexedRegisterFile::RegisterName(int32_t i) const {
    if (names_ == nullptr || i < 0) {
        return kUnknownName;
    }
    return names_[std::min(i, count_)];
}

// ---- Guest accessors ------------------------------------------------------------------------

bool IndexedRegisterFile::PortOn(int port, bool breakSide) const {
    const bool* ports = breakSide ? BreakPORTS : TracePORTS;
    if (port == kWriteIndex || port == kReadIndex) {
        return ports[port];
    }
    const bool* registers = port == kWriteData ? (breakSide ? BreakWriteREG : TraceWriteREG).get()
                                               : (breakSide ? BreakReadREG : TraceReadREG).get();
    // A data access counts as switched on by its port or by the selected register. The register
    // array is null before Setup, so callers check values_ before asking about a data port.
    return ports[port] || registers[Slot()];
}

// True means that a break was hit, which the write paths take as an order to drop the write. The
// read paths ignore the result, since the guest needs a value either way.
template <typename... Args>
bool IndexedRegisterFile::TracePort(int port, bool quiet, Args... args) {
    const bool trace = PortOn(port, false);
    const bool breakOn = PortOn(port, true);
    const char* line = kPortRows[port].line;
    if (port == kWriteIndex || port == kWriteData) {
        return TraceAccessCheckBreak(trace, breakOn, false, line, args...);
    }
    // Only reads can be quiet; writes pass a constant false above.
    return TraceQuietCheckBreak2(trace, breakOn, quiet, line, args...);
}

bool IndexedRegisterFile::WriteIndexTraced(uint32_t value) {
    const bool tooBig = value >= static_cast<uint32_t>(count_);
    if (TracePort(kWriteIndex, false, value, tooBig ? kTooBig : "")) {
        return false;
    }
    // The mask bounds the index but not to count_: with a mask of 1Fh and 18 registers, 3Eh
    // selects 1Eh, which Store later refuses.
    index_ = static_cast<int32_t>(value & indexMask_);
    return true;
}

uint32_t IndexedRegisterFile::ReadIndexTraced(bool quiet) {
    const uint32_t s = static_cast<uint32_t>(index_);
    TracePort(kReadIndex, quiet, s, index_ >= count_ ? kTooBig : "");
    return s;
}

// True only if the register was stored. False covers a missing array, a break, an index beyond the
// last register and, with skipIfSame, an unchanged value.
bool IndexedRegisterFile::WriteDataTraced(uint32_t value, bool skipIfSame) {
    if (values_ == nullptr || DataWriteBreaks(value)) {
        return false;
    }
    return Store(value & dataMask_, skipIfSame, redrawNotify);
}

// Traces the write and checks for a break without storing anything. WriteDataTraced calls it
// itself, so calling both traces the write twice.
bool IndexedRegisterFile::DataWriteBreaks(uint32_t value) {
    return values_ != nullptr && TracePort(kWriteData, false, static_cast<uint32_t>(index_),
                                           value & dataMask_, names_[Slot()]);
}

// Only the low byte reaches the guest, even where dataMask_ lets a register hold more: 1234h reads
// as 34h.
uint8_t IndexedRegisterFile::ReadDataTraced(bool quiet) {
    if (values_ == nullptr) {
        return 0xFF;
    }
    const auto byte = static_cast<uint8_t>(values_[Slot()]);
    TraceDataRead(byte, quiet);
    return byte;
}

// The trace half of a data read, for a byte the caller has determined itself; the register's
// stored value is not consulted.
void IndexedRegisterFile::TraceDataRead(uint8_t byte, bool quiet) {
    if (values_ == nullptr) {
        return;
    }
    TracePort(kReadData, quiet, static_cast<uint32_t>(index_), static_cast<uint32_t>(byte),
              names_[Slot()]);
}

// Sets a register directly, with neither trace nor break, and leaves the selected index alone. The
// range check keeps the extra slot's value from being overwritten, and an unchanged value causes
// no redraw.
void IndexedRegisterFile::SetRegister(int32_t i, uint32_t v) {
    if (values_ == nullptr || i < 0 || i >= count_ || values_[i] == (v & dataMask_)) {
        return;
    }
    values_[i] = v & dataMask_;
    if (redrawNotify) {
        MarkRedraw();
    }
}

// The common body of the three Ex variants. The extra format is filled from args, so its
// conversions must match them: the masked value for Ex, a for Ex2, a and b for Ex3.
template <typename... Args>
bool IndexedRegisterFile::WriteDecoded(uint32_t value, const char* extra, bool skipIfSame,
                                       Args... args) {
    if (values_ == nullptr) {
        return false;
    }
    const uint32_t v = value & dataMask_;
    if (TraceAccessCheckBreak2(PortOn(kWriteData, false), PortOn(kWriteData, true), false,
                               "=>REG[%.2lXh] = %.2lXh", extra, static_cast<uint32_t>(index_), v,
                               args...)) {
        return false;
    }
    // Asks for a redraw whatever redrawNotify says, unlike WriteDataTraced.
    return Store(v, skipIfSame, true);
}

bool IndexedRegisterFile::WriteDataTracedEx(uint32_t value, const char* extra, bool skipIfSame) {
    return WriteDecoded(value, extra, skipIfSame, value & dataMask_);
}

bool IndexedRegisterFile::WriteDataTracedEx2(uint32_t value, const char* extra, uint32_t a,
                                             bool skipIfSame) {
    return WriteDecoded(value, extra, skipIfSame, a);
}

bool IndexedRegisterFile::WriteDataTracedEx3(uint32_t value, const char* extra, uint32_t a,
                                             uint32_t b, bool skipIfSame) {
    return WriteDecoded(value, extra, skipIfSame, a, b);
}

// Expects v already masked, and values_ present whenever count_ is above 0.
bool IndexedRegisterFile::Store(uint32_t v, bool skipIfSame, bool redraw) {
    if (index_ >= count_) {
        return false;
    }
    // Without skipIfSame an equal value still counts as a write: it returns true and may mark a
    // redraw.
    if (skipIfSame && values_[index_] == v) {
        return false;
    }
    values_[index_] = v;
    if (redraw) {
        MarkRedraw();
    }
    return true;
}

void IndexedRegisterFile::MarkRedraw() {
    // Cheap when the renderer already waits for the whole picture.
    if (renderer != nullptr) {
        renderer->InvalidateLines();
    }
}

// ---- Life cycle -----------------------------------------------------------------------------

bool IndexedRegisterFile::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (!enabledOnly && node != nullptr) {
        node->BindBoolArray(common::NarrowString("TracePORTS"), TracePORTS, 4);
        node->BindBoolArray(common::NarrowString("BreakPORTS"), BreakPORTS, 4);
        // Includes the extra slot's switch. The count comes from Setup, so per-register switches
        // are bound only if Setup ran first.
        const int slots = count_ + 1;
        if (TraceWriteREG) {
            node->BindBoolArray(common::NarrowString("TraceWriteREG"), TraceWriteREG.get(), slots);
        }
        if (TraceReadREG) {
            node->BindBoolArray(common::NarrowString("TraceReadREG"), TraceReadREG.get(), slots);
        }
        if (BreakWriteREG) {
            node->BindBoolArray(common::NarrowString("BreakWriteREG"), BreakWriteREG.get(), slots);
        }
        if (BreakReadREG) {
            node->BindBoolArray(common::NarrowString("BreakReadREG"), BreakReadREG.get(), slots);
        }
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

bool IndexedRegisterFile::CheckSettings(bool enabledOnly) {
    return CompositeObject::CheckSettings(enabledOnly);
}

bool IndexedRegisterFile::Init(int32_t* rate) {
    if (!Device::Init(rate) || count_ == 0) {
        return false;
    }
    index_ = 0;
    // Stops before slot count_, so the out-of-range value from Setup survives a reset. The
    // switches are not touched either.
    std::fill(values_.get(), values_.get() + count_, 0u);
    return true;
}

void IndexedRegisterFile::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind != kMenuDebug) {
        return;
    }
    using switch_menu::AddSelectClear;
    using switch_menu::AddSetItem;
    using switch_menu::AddSubmenu;
    using switch_menu::AddSwitch;
    using switch_menu::SwitchRun;

    const bool haveRegisters = count_ > 0 && TraceWriteREG != nullptr;
    const int slots = count_ + 1;
    // Reads names_ and flags for each slot, so it may run only when haveRegisters holds. Entries
    // look like "0A - Cursor Start In Row".
    auto registerMenu = [&](const char* caption, bool* flags) {
        common::ObjectNode* submenu = AddSubmenu(menu, caption);
        for (int32_t i = 0; i < count_; ++i) {
            common::NarrowString text;
            text.Format("%.2lX - %s", static_cast<uint32_t>(i), names_[i]);
            AddSwitch(submenu, text, &flags[i]);
        }
        // The extra slot's switch, listed without a number because it stands for no single
        // register.
        AddSwitch(submenu, names_[count_], &flags[count_]);
        submenu->AddSeparator();
        AddSelectClear(submenu, {{flags, slots}});
    };
    auto portMenu = [&](const char* caption, bool* flags) {
        common::ObjectNode* submenu = AddSubmenu(menu, caption);
        for (int port = kWriteIndex; port <= kReadData; ++port) {
            AddSwitch(submenu, kPortRows[port].entry, &flags[port]);
        }
        submenu->AddSeparator();
        AddSelectClear(submenu, {{flags, 4}});
    };

    if (haveRegisters) {
        registerMenu("Trace Write REG", TraceWriteREG.get());
        registerMenu("Trace Read REG", TraceReadREG.get());
    }
    portMenu("Trace Ports", TracePORTS);
    // Without registers the pointer is null, and the length of 0 keeps the run empty.
    const SwitchRun traceWrite{TraceWriteREG.get(), haveRegisters ? slots : 0};
    const SwitchRun traceRead{TraceReadREG.get(), haveRegisters ? slots : 0};
    const SwitchRun breakWrite{BreakWriteREG.get(), haveRegisters ? slots : 0};
    const SwitchRun breakRead{BreakReadREG.get(), haveRegisters ? slots : 0};
    traceAllItem = AddSetItem(menu, "Trace All", {{TracePORTS, 4}, traceWrite, traceRead}, true);
    menu->AddSeparator();
    if (haveRegisters) {
        registerMenu("Break On Write REG", BreakWriteREG.get());
        registerMenu("Break On Read REG", BreakReadREG.get());
    }
    portMenu("Break On Ports", BreakPORTS);
    breakAllItem = AddSetItem(menu, "Break On All", {{BreakPORTS, 4}, breakWrite, breakRead}, true);
    menu->AddSeparator();
    AddSelectClear(menu,
                   {{TracePORTS, 4}, traceWrite, traceRead, {BreakPORTS, 4}, breakWrite, breakRead},
                   nullptr, &clearAllItem);
}

// The record holds the count_ registers, 4 bytes each, so 18 registers take 72 bytes. The extra
// slot is left out, as its value comes from Setup.
bool IndexedRegisterFile::VisitState(common::StateVisitor& s) {
    // The selected index is always masked; an owner or subclass may rely on that.
    const auto indexValid = [this](int32_t index) {
        // With a mask of 1Fh, 1Fh passes and 20h is refused. An index at or above count_ is valid
        // here, since a guest can select one too.
        return index >= 0 && (static_cast<uint32_t>(index) & ~indexMask_) == 0;
    };
    // A load takes the registers only once the whole block was read.
    const auto bytes = static_cast<uint64_t>(std::max(count_, 0)) * 4;
    std::vector<uint32_t> loaded(s.Loading() ? static_cast<size_t>(std::max(count_, 0)) : 0);
    uint32_t* values = s.Loading() ? loaded.data() : values_.get();
    // The host stores the 32-bit registers little-endian, as the record wants them.
    if (!Device::VisitState(s) || !s.Atomic(*this, [&] {
            // The register count must match the current Setup, which also guarantees that the blob
            // fits the buffer.
            return s.Open(kBlockName) && s.Expect(kVersion, "VER") && s.Expect(count_, "RCNT") &&
                   s(index_, "RIDX", indexValid) && (bytes == 0 || s.Blob(values, bytes, "RVAL")) &&
                   s.Close(kBlockName);
        })) {
        return false;
    }
    // Empty when saving or without registers, so values_ is written only by a load that succeeded.
    if (!loaded.empty()) {
        std::copy(loaded.begin(), loaded.end(), values_.get());
    }
    return true;
}

}  // namespace emu
