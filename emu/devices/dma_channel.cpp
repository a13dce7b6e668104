// SPDX-License-Identifier: GPL-2.0-or-later
// Not emulated: transfers to memory (type 1 moves the counters only) and memory-to-memory
// transfers; memory is read only into an attached transfer buffer.
#include "emu/devices/dma_channel.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/core/memory_map.h"
#include "emu/devices/switch_menu.h"

namespace emu {

namespace {

// Version 1 added the request edges not served yet ("DRQE").
constexpr uint8_t kVersion = 1;

// Indexed by the top two bits of the MODE value, which are also the stored workMode.
const char* const kWorkModeNames[4] = {"on demand", "single", "block", "cascading"};
// Indexed by bits 2-3 of the MODE value, the stored transferType.
const char* const kTransferNames[4] = {"verify", "to mem", "from mem", "invalid"};
// There is no row for cascading: TransferVerify returns for that mode before it uses workMode as
// an index here.
const char* const kVerifyFormats[3] = {
    "Transfer Verify Event (on demand, [%lXh+%lXh]:=%ld values, need %ld more)",
    "Transfer Verify Event (single, [%lXh+%lXh]:=%ld values, need %ld more)",
    "Transfer Verify Event (block, [%lXh+%lXh]:=%ld values, need %ld more)",
};

// One row per register, by register index: its debug-menu entry and its trace lines (MODE is
// write-only).
struct RegisterRow {
    // The entry is the menu text of the register's switch in all four register submenus, trace and
    // break, except that a row without a readLine is left out of the read ones.
    const char* entry;
    const char* writeLine;
    const char* readLine;
};
// TraceRegister passes its arguments straight to these lines, so the conversions of a row must
// match in number and order what the register's write and read methods hand over. Row order must
// follow the kReg constants.
constexpr RegisterRow kRegisterRows[DmaChannel::kRegisterCount] = {
    {"MODE (Trans/Work Mode, AddrInc, Autoinit)",
     "=>MODE = %.2lXh ( workMode=%s, autoInit=%s, addrStep=%c1, transMode=%s)", nullptr},
    {"OFFSET (Offset from page address)",
     "=>OFFSET[%s] = %.2lXh (baseOffset=%.4lXh, currOffset=%.4lXh)",
     "<=OFFSET[%s] = %.2lXh (currOffset=%.4lXh)"},
    {"COUNT (Count of values to transfer)",
     "=>COUNT[%s] = %.2lXh (baseCounter=%.4lXh, currCounter=%.4lXh)",
     "<=COUNT[%s] = %.2lXh (currCounter=%.4lXh)"},
    {"PAGE (Starting memory page address)", "=>PAGE = %.2lXh (pageAddr=%lXh)",
     "<=PAGE = %.2lXh (pageAddr=%lXh)"},
};
// The registers in the order of the debug menu.
constexpr int kMenuOrder[] = {DmaChannel::kRegMode, DmaChannel::kRegPage, DmaChannel::kRegOffset,
                              DmaChannel::kRegCount};

// The trailing space pads both words to five characters, which keeps the trace columns aligned.
const char* Flag(bool on) {
    return on ? "True " : "False";
}

// Reads little-endian byte by byte, so the index kept inside the transfer buffer has one layout on
// every host and needs no alignment. Widening before the shift keeps a set top bit out of signed
// arithmetic.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// Out-of-range values (a rate loaded from a state) saturate.
int32_t CeilToInt(double value) {
    // Converting a double outside the int32_t range is undefined in C++, so both ends are tested
    // first. The negated comparison also catches NaN, which ends up as INT32_MIN.
    const double up = std::ceil(value);
    if (!(up > -2147483648.0)) {
        return INT32_MIN;
    }
    return up < 2147483647.0 ? static_cast<int32_t>(up) : INT32_MAX;
}

// The counters of a timed transfer loaded from a state may be anywhere in their range.
int32_t Saturate(int64_t value) {
    return value < INT32_MIN   ? INT32_MIN
           : value > INT32_MAX ? INT32_MAX
                               : static_cast<int32_t>(value);
}

}  // namespace

// The priority starts equal to the channel number, so channel 0 has value 0. Init restores this.
DmaChannel::DmaChannel(int32_t channelIndex)
    : index(static_cast<uint8_t>(channelIndex)), priority(static_cast<uint8_t>(channelIndex)) {}

DmaChannel::~DmaChannel() = default;

// A null argument is replaced by a member of the channel itself, so the register code can
// dereference the three pointers without a test. The pointers are kept, so the controller's flags
// must outlive their use here. Init leaves the links alone.
void DmaChannel::LinkController(bool* flipFlop, bool* modeTrace, bool* modeBreak) {
    flipFlop_ = flipFlop != nullptr ? flipFlop : &noFlipFlop_;
    modeTrace_ = modeTrace != nullptr ? modeTrace : &noSwitch_;
    modeBreak_ = modeBreak != nullptr ? modeBreak : &noSwitch_;
}

bool DmaChannel::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (!enabledOnly && node != nullptr) {
        node->BindBoolArray(common::NarrowString("TraceReadREG"), TraceReadREG, kRegisterCount);
        node->BindBoolArray(common::NarrowString("TraceWriteREG"), TraceWriteREG, kRegisterCount);
        node->BindBoolArray(common::NarrowString("BreakReadREG"), BreakReadREG, kRegisterCount);
        node->BindBoolArray(common::NarrowString("BreakWriteREG"), BreakWriteREG, kRegisterCount);
        node->BindBoolArray(common::NarrowString("TraceEVENT"), TraceEVENT, 1);
        node->BindBoolArray(common::NarrowString("BreakEVENT"), BreakEVENT, 1);
    }
    return Device::BindSettings(node, enabledOnly);
}

bool DmaChannel::CheckSettings(bool enabledOnly) {
    return Device::CheckSettings(enabledOnly);
}

// Besides the registers, this detaches the transfer buffer and the callback, so AttachBuffer and
// SetTransferCallback have to come after it. The page mask and the controller links survive.
bool DmaChannel::Init(int32_t* busRate) {
    if (!Device::Init(busRate)) {
        return false;
    }
    pageAddress = 0;
    baseAddress = baseCount = currentAddress = currentCount = 0;
    transferType = kTypeVerify;
    workMode = kWorkDemand;
    autoInit = false;
    addressStep = 1;
    softwareRequest = hardwareRequest = false;
    // The channel starts masked, so hardware requests have no effect until something unmasks it. A
    // count of 0 already stands for one value.
    masked = true;
    terminalCount = false;
    requestEdges = 0;
    priority = index;
    active = false;
    callback_ = nullptr;
    callbackContext_ = nullptr;
    buffer_ = nullptr;
    return true;
}

// ---- Registers ------------------------------------------------------------------------------

uint8_t DmaChannel::SelectedByte(uint16_t value, bool flipFlopNow) {
    // Takes the flip-flop after it has toggled: true means it was clear before the read, which
    // selects the low byte. For 0x1234, true gives 0x34 and false gives 0x12.
    return flipFlopNow ? static_cast<uint8_t>(value) : static_cast<uint8_t>(value >> 8);
}

const char* DmaChannel::ByteName(bool flipFlopNow) {
    return flipFlopNow ? "7..0" : "15..8";
}

template <typename... Args>
bool DmaChannel::TraceRegister(bool write, int reg, bool quiet, Args... args) {
    // The result is true when the access is to be abandoned. Writers then return before they store
    // anything.
    const RegisterRow& row = kRegisterRows[reg];
    if (!write) {
        return TraceAccessCheckBreak(TraceReadREG[reg], BreakReadREG[reg], quiet, row.readLine,
                                     args...);
    }
    // The controller's MODE switches serve the MODE writes of every channel.
    const bool mode = reg == kRegMode;
    return TraceAccessCheckBreak(TraceWriteREG[reg] || (mode && *modeTrace_),
                                 BreakWriteREG[reg] || (mode && *modeBreak_), quiet, row.writeLine,
                                 args...);
}

// Decodes the mode byte, ignoring bits 0-1 here. For example 0x58 is 01 0 1 10 00: single mode,
// address counting up, auto-initialise on, transfer from memory.
void DmaChannel::WriteMode(uint8_t value) {
    if (TraceRegister(true, kRegMode, false, value, kWorkModeNames[value >> 6],
                      Flag((value & 0x10) != 0), (value & 0x20) != 0 ? '-' : '+',
                      kTransferNames[(value >> 2) & 3])) {
        return;
    }
    transferType = (value >> 2) & 3;
    workMode = value >> 6;
    autoInit = (value & 0x10) != 0;
    addressStep = (value & 0x20) != 0 ? -1 : 1;
}

// Replaces one half and keeps the other: 0x1234 with high byte 0xAB becomes 0xAB34, with low byte
// 0xAB it becomes 0x12AB.
uint16_t DmaChannel::WithByte(uint16_t word, bool high, uint8_t value) {
    return high ? static_cast<uint16_t>((word & 0x00FF) | value << 8)
                : static_cast<uint16_t>((word & 0xFF00) | value);
}

// One byte goes into both the base and the current word, so programming a channel also sets its
// reload values. The new words are computed first because the trace shows them; on an abandoned
// write the words and the flip-flop stay as they were.
void DmaChannel::WriteWordRegister(uint16_t* base, uint16_t* current, int reg, uint8_t value) {
    // The flip-flop is clear for the low byte.
    const bool high = *flipFlop_;
    const uint16_t newBase = WithByte(*base, high, value);
    const uint16_t newCurrent = WithByte(*current, high, value);
    if (TraceRegister(true, reg, false, ByteName(!high), value, newBase, newCurrent)) {
        return;
    }
    *base = newBase;
    *current = newCurrent;
    *flipFlop_ = !high;
}

void DmaChannel::WriteAddress(uint8_t value) {
    WriteWordRegister(&baseAddress, &currentAddress, kRegOffset, value);
}

void DmaChannel::WriteCount(uint8_t value) {
    WriteWordRegister(&baseCount, &currentCount, kRegCount, value);
}

// Toggles the flip-flop first and picks the byte by its new state, so two reads in a row give the
// low and then the high byte. The base word cannot be read back this way.
uint8_t DmaChannel::ReadWordByte(const uint16_t* current, int reg, bool quiet) {
    *flipFlop_ = !*flipFlop_;
    const bool now = *flipFlop_;
    const uint8_t value = SelectedByte(*current, now);
    const bool abandon = TraceRegister(false, reg, quiet, ByteName(now), value, *current);
    // A quiet read must leave no trace in the machine: without this step a debugger's look at the
    // port would swap the bytes of the guest's next access. An abandoned read is undone in the
    // same way.
    if (quiet || abandon) {
        *flipFlop_ = !now;
    }
    return value;
}

uint8_t DmaChannel::ReadAddress(bool quiet) {
    return ReadWordByte(&currentAddress, kRegOffset, quiet);
}

uint8_t DmaChannel::ReadCount(bool quiet) {
    return ReadWordByte(&currentCount, kRegCount, quiet);
}

void DmaChannel::WritePage(uint8_t value) {
    // The page supplies the address bits from 16 up, and the mask drops those the channel does not
    // have. With a mask of 0x0F, writing 0x8A gives 0x0A0000.
    const uint32_t address = (value & pageMask) << 16;
    if (TraceRegister(true, kRegPage, false, value, address)) {
        return;
    }
    pageAddress = address;
}

uint8_t DmaChannel::ReadPage(bool quiet) {
    const auto value = static_cast<uint8_t>((pageAddress >> 16) & pageMask);
    // The result can be ignored, since reading the page changes nothing that would have to be
    // undone.
    TraceRegister(false, kRegPage, quiet, value, pageAddress);
    return value;
}

// ---- Transfers ------------------------------------------------------------------------------

bool DmaChannel::IsRequesting() const {
    // The mask holds back hardware requests only; a software request gets through on a masked
    // channel. After a terminal count neither counts until ServeRequest clears the flag.
    return !terminalCount && (softwareRequest || (hardwareRequest && !masked));
}

bool DmaChannel::ServeRequest() {
    // With a buffer attached, the data is moved by TickTransfer at its own pace, and a cascading
    // channel moves none itself.
    if (buffer_ != nullptr || workMode == kWorkCascade) {
        return false;
    }
    // Cleared before the transfer, because TransferVerify may reach the end of the count and set
    // it again.
    terminalCount = false;
    if (transferType == kTypeInvalid) {
        return false;
    }
    // Zero asks for everything that is left of the count.
    return TransferVerify(0);
}

// Called once the count has passed zero to 0xFFFF. With auto-initialise the channel is reloaded
// and stays unmasked; otherwise it masks itself and the count stays at 0xFFFF until it is written
// again.
void DmaChannel::EndOfCount() {
    if (autoInit) {
        currentAddress = baseAddress;
        currentCount = baseCount;
    } else {
        masked = true;
    }
    terminalCount = true;
    // The 8237 clears the request bit at TC, so a finished block does not start again.
    softwareRequest = false;
}

// Moves the counters without touching memory. The result is true while values remain and a request
// is still raised; block mode and a finished count give false.
bool DmaChannel::TransferVerify(int32_t count) {
    if (workMode == kWorkCascade) {
        return false;
    }
    // The register holds one less than the number of values, so 0 means one value and 0xFFFF means
    // 65536.
    if (count < 1) {
        count = currentCount + 1;
    }
    // Single mode takes at most 256 values per call. With a count of 0x03FF and no explicit
    // number, 1024 are wanted, 256 move, the register drops to 0x02FF and 768 are still needed.
    const int32_t moved = workMode == kWorkSingle && count > 256 ? 256 : count;
    const uint16_t startAddress = currentAddress;
    if (autoInit && moved > int32_t{currentCount} + 1) {
        // The count runs out inside this transfer: it reloads at the terminal count and the
        // rest runs on from the base registers.
        TraceAccessCheckBreak(TraceEVENT[0], BreakEVENT[0], false, kVerifyFormats[workMode],
                              pageAddress, startAddress, moved, 65536);
        // With 4 values left, a base count of 15 and 10 to move, the first 4 finish the old count
        // and 6 run from the base, leaving the count at 9.
        AdvanceTransfers(static_cast<uint64_t>(moved));
        return false;
    }
    // Taking exactly the remaining values wraps the register to 0xFFFF, which marks the end of the
    // count below.
    currentCount = static_cast<uint16_t>(currentCount - moved);
    const int32_t stillNeeded = currentCount == 0xFFFF ? 65536 : currentCount + 1;
    // The counters advance whatever this returns; a break on the event does not cancel the
    // transfer.
    TraceAccessCheckBreak(TraceEVENT[0], BreakEVENT[0], false, kVerifyFormats[workMode],
                          pageAddress, startAddress, moved, stillNeeded);
    // The address wraps inside its 64 KB page.
    currentAddress = static_cast<uint16_t>(currentAddress + moved * addressStep);
    if (currentCount != 0xFFFF) {
        if (workMode == kWorkBlock) {
            return false;
        }
        return softwareRequest ? true : hardwareRequest;
    }
    // Has to follow the address update: a reload by auto-initialise would otherwise be moved off
    // the base address again.
    EndOfCount();
    return false;
}

// The index is stored in the attached buffer itself. It needs a buffer, and callers check the
// range because the value may be anything the buffer's memory holds.
int32_t DmaChannel::BufferIndex() const {
    return static_cast<int32_t>(GetU32(buffer_ + kBufferIndexOffset));
}

void DmaChannel::SetBufferIndex(int32_t value) {
    PutU32(buffer_ + kBufferIndexOffset, static_cast<uint32_t>(value));
}

// Reads up to count bytes from memory into the ring of four-byte entries: a flag of 1, the byte,
// then the low 16 bits of the rate, low byte first. It starts at the stored index and stores the
// new one at the end.
bool DmaChannel::TransferToBuffer(int32_t count) {
    if (buffer_ == nullptr || count < 1) {
        return false;
    }
    if (workMode == kWorkCascade) {
        return false;
    }
    int32_t at = BufferIndex();
    if (at < 0 || at >= kBufferEntries) {
        at = 0;
    }
    auto* memoryMap = memory;
    const uint32_t mask = memoryMap != nullptr ? memoryMap->AddressMask() : 0xFFFFFFFF;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t address = (currentAddress + pageAddress) & mask;
        // Without a memory map the bytes read as 0xFF. The address is recomputed for each byte
        // because currentAddress wraps at 64 KB while the page stays put.
        const uint8_t byte = memoryMap != nullptr ? memoryMap->ReadByte(address, 0) : 0xFF;
        uint8_t* entry = buffer_ + static_cast<size_t>(at) * 4;
        entry[0] = 1;
        entry[1] = byte;
        entry[2] = static_cast<uint8_t>(rate);
        entry[3] = static_cast<uint8_t>(rate >> 8);
        at = at + 1 == kBufferEntries ? 0 : at + 1;
        currentCount = static_cast<uint16_t>(currentCount - 1);
        currentAddress = static_cast<uint16_t>(currentAddress + addressStep);
        if (currentCount == 0xFFFF) {
            EndOfCount();
            // With auto-initialise EndOfCount has just reloaded the registers, so the loop carries
            // on from the base. Otherwise the rest of the request is dropped.
            if (!autoInit) {
                break;
            }
        }
    }
    SetBufferIndex(at);
    return !terminalCount && (softwareRequest || hardwareRequest);
}

// Starts a timed transfer that TickTransfer then drives. The checks come before any assignment, so
// a refused call leaves a running transfer as it was. A count of 0 or less sets no limit of its
// own.
bool DmaChannel::StartTransfer(int32_t count, int32_t bytesPerSecond, bool repeatFlag) {
    if (bytesPerSecond < 1) {
        return false;
    }
    const int32_t busRate = bus != nullptr ? bus->GetRate() : 0;
    // The pace is a fraction of a byte per bus tick: 11025 bytes a second on a 44100 Hz bus gives
    // 0.25. Without a bus rate it is 0 and nothing moves.
    const double pace = busRate > 0 ? static_cast<double>(bytesPerSecond) / busRate : 0.0;
    // Far beyond any ISA channel: more than a whole 64 KB count per bus tick.
    if (pace > kMaxBytesPerTick) {
        return false;
    }
    startCount = bytesLeft = count;
    rate = bytesPerSecond;
    bytesDone = 0;
    tickInSecond = 0;
    ticksPerSecond = busRate;
    bytesPerTick = pace;
    accumulated = 0.0;
    repeat = repeatFlag;
    paused = false;
    active = true;
    return true;
}

// Runs once per bus tick and does nothing without a buffer. It first moves the bytes due for the
// timed transfer, then advances the buffer clock, which keeps going while the transfer is paused
// or finished.
void DmaChannel::TickTransfer() {
    if (buffer_ == nullptr) {
        return;
    }
    // A negative value asks for the period to be worked out on the first tick, when the bus rate
    // can be read. An entry rate of 22050 on a 44100 Hz bus gives 2.
    if (ticksPerEntry < 0) {
        const int32_t busRate = bus != nullptr ? bus->GetRate() : 0;
        ticksPerEntry = entryRate > 0 ? busRate / entryRate : 0;
    }
    if (active && !paused) {
        accumulated += bytesPerTick;
        // Rounding up the running total sends the first byte on the first tick. At 0.25 per tick
        // the totals 0.25, 0.5, 0.75, 1.0 and 1.25 round to 1, 1, 1, 1 and 2, so bytes go on ticks
        // 1 and 5.
        int32_t n = Saturate(static_cast<int64_t>(CeilToInt(accumulated)) - bytesDone);
        bool secondElapsed = false;
        tickInSecond = Saturate(static_cast<int64_t>(tickInSecond) + 1);
        if (tickInSecond >= ticksPerSecond) {
            tickInSecond = 0;
            secondElapsed = true;
        }
        // Without auto-initialise the channel's own count ends the transfer: with currentCount at
        // 2 and 5 bytes due, 3 are moved.
        if (!autoInit && n > currentCount) {
            n = currentCount + 1;
            active = false;
        }
        // A tick with nothing due must not reach TransferVerify, which takes 0 as the whole
        // remaining count.
        bool move = n != 0;
        // The second limit is the length given to StartTransfer. It can end the transfer before
        // the channel's count does.
        if (bytesLeft > 0 && n >= bytesLeft) {
            n = bytesLeft;
            active = false;
            move = true;
        }
        if (move) {
            if (transferType == kTypeFromMemory) {
                TransferToBuffer(n);
            } else {
                TransferVerify(n);
            }
        }
        bytesDone = Saturate(static_cast<int64_t>(bytesDone) + n);
        bytesLeft = Saturate(static_cast<int64_t>(bytesLeft) - n);
        if (callback_ != nullptr) {
            // The callback runs on every active tick, even when no byte moved. False stops the
            // transfer; true on the last call starts it again with the original length. Without a
            // callback a finished transfer stays finished.
            if (!callback_(callbackContext_, bytesDone, n, secondElapsed, !active, 0)) {
                active = false;
            } else if (!active) {
                active = true;
                bytesLeft = startCount;
            }
        }
        // Starting over each second keeps rounding errors from building up in the sum. It comes
        // after the callback, which still sees the full total for the second.
        if (secondElapsed) {
            bytesDone = 0;
            accumulated = 0.0;
        }
    }
    // The buffer clock passes one entry per period, transfer or not.
    entryTick = Saturate(static_cast<int64_t>(entryTick) + 1);
    if (entryTick >= ticksPerEntry) {
        entryTick = 0;
        int32_t at = BufferIndex();
        if (at < 0 || at >= kBufferEntries) {
            at = 0;
        }
        // A flag of 0 marks an entry without a byte. The index is the one TransferToBuffer
        // advances, so bytes moved in this tick lie ahead of the empty entry.
        buffer_[static_cast<size_t>(at) * 4] = 0;
        SetBufferIndex(at + 1 == kBufferEntries ? 0 : at + 1);
    }
}

// Only counts the edges, stopping at the maximum instead of wrapping to 0; ServeRequestEdges acts
// on them later.
void DmaChannel::OnRequestEdges(void* channel, uint32_t edges) {
    auto* self = static_cast<DmaChannel*>(channel);
    self->requestEdges =
        self->requestEdges > UINT64_MAX - edges ? UINT64_MAX : self->requestEdges + edges;
}

void DmaChannel::ServeRequestEdges(bool controllerDisabled) {
    const uint64_t edges = requestEdges;
    // Taken and cleared before the tests, so edges that arrive while the controller is disabled or
    // the channel is masked are dropped, not saved up for later.
    requestEdges = 0;
    if (edges == 0 || controllerDisabled || masked || workMode == kWorkCascade) {
        return;
    }
    // In demand and single mode each edge moves one value.
    if (workMode != kWorkBlock) {
        AdvanceTransfers(edges);
        return;
    }
    // Each request of block mode runs to the end of the count; with auto-initialise every later
    // one runs the whole reloaded count.
    const uint64_t first = uint64_t{currentCount} + 1;
    // With both counts at 9 and three edges, 10 + 2 * 10 = 30 values move. Without auto-initialise
    // the first request masks the channel, so later ones add nothing.
    const uint64_t later = autoInit ? (edges - 1) * (uint64_t{baseCount} + 1) : 0;
    AdvanceTransfers(first + later);
}

// Gives the result of count single steps without looping, so a large number of edges costs no more
// than one. No trace line is printed here.
void DmaChannel::AdvanceTransfers(uint64_t count) {
    // The address moves by n steps, modulo its 64 KB.
    const auto offset = [this](uint64_t n) {
        // For a falling address, 0 - n wraps, and its low 16 bits are -n modulo 65536: one step
        // gives 0xFFFF, which added to the address lowers it by 1.
        return static_cast<uint16_t>(addressStep < 0 ? 0 - n : n);
    };
    const uint64_t left = uint64_t{currentCount} + 1;
    if (count < left) {
        currentCount = static_cast<uint16_t>(currentCount - count);
        currentAddress = static_cast<uint16_t>(currentAddress + offset(count));
        return;
    }
    currentAddress = static_cast<uint16_t>(currentAddress + offset(left));
    // Same end state as EndOfCount leaves without auto-initialise; with it, the lines below
    // overwrite the count and the address.
    currentCount = 0xFFFF;
    terminalCount = true;
    softwareRequest = false;
    if (!autoInit) {
        masked = true;
        return;
    }
    // Whole reloaded counts end where they began.
    const uint64_t rest = (count - left) % (uint64_t{baseCount} + 1);
    // With a base count of 9, 4 values left and 25 to move, 21 remain after the first end. Two
    // whole rounds of 10 cancel out and 1 is left, so the address is base plus one step and the
    // count is 8.
    currentAddress = static_cast<uint16_t>(baseAddress + offset(rest));
    currentCount = static_cast<uint16_t>(baseCount - rest);
}

// The pointer is kept, not copied: the buffer must hold kBufferSize bytes and stay alive until it
// is replaced or Init runs. Null detaches it, and negative ticks leave the period to TickTransfer.
bool DmaChannel::AttachBuffer(uint8_t* buffer, int32_t entriesPerSecond, int32_t ticks) {
    // The ticks per entry are the bus rate divided by the entry rate.
    if (buffer != nullptr && entriesPerSecond <= 0) {
        return false;
    }
    buffer_ = buffer;
    entryRate = entriesPerSecond;
    ticksPerEntry = ticks;
    entryTick = 0;
    return true;
}

void DmaChannel::SetTransferCallback(TransferCallback callback, void* context) {
    callback_ = callback;
    callbackContext_ = context;
}

// ---- Menu -----------------------------------------------------------------------------------

void DmaChannel::AddAllActions(common::ObjectNode* item, bool traces, bool breaks, bool on) {
    using switch_menu::AddSetActions;
    // The read switch of index 0 is never consulted: only clearing covers it.
    const int firstRead = on ? 1 : 0;
    if (traces) {
        AddSetActions(item,
                      {{TraceWriteREG, kRegisterCount},
                       {&TraceReadREG[firstRead], kRegisterCount - firstRead},
                       {TraceEVENT, 1}},
                      on);
    }
    if (breaks) {
        AddSetActions(item,
                      {{BreakWriteREG, kRegisterCount},
                       {&BreakReadREG[firstRead], kRegisterCount - firstRead},
                       {BreakEVENT, 1}},
                      on);
    }
}

void DmaChannel::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    // The switches belong to the debug menu only; other kinds get just the entries of the base
    // class.
    if (kind != kMenuDebug || menu == nullptr) {
        return;
    }
    using namespace switch_menu;
    auto registers = [](common::ObjectNode* sub, bool* switches, bool readMenu) {
        if (sub == nullptr) {
            return;
        }
        for (int reg : kMenuOrder) {
            // A row without a read line gets no switch in the read menus, which leaves MODE out.
            if (!readMenu || kRegisterRows[reg].readLine != nullptr) {
                AddSwitch(sub, kRegisterRows[reg].entry, &switches[reg]);
            }
        }
        sub->AddSeparator();
        common::ObjectNode* clear = nullptr;
        const int first = readMenu ? 1 : 0;
        AddSelectClear(sub, {{&switches[first], kRegisterCount - first}}, nullptr, &clear);
        if (readMenu) {
            // Select and clear start at index 1 in a read menu, so the hidden MODE switch is added
            // to the clear action alone. It can still be set through the settings, and this turns
            // it off.
            AddSetActions(clear, {{switches, 1}}, false);
        }
    };
    auto events = [](common::ObjectNode* sub, bool* flag) {
        if (sub == nullptr) {
            return;
        }
        AddSwitch(sub, "Transfer Data", flag);
        sub->AddSeparator();
        AddSelectClear(sub, {{flag, 1}});
    };
    registers(AddSubmenu(menu, "Trace Write Registers"), TraceWriteREG, false);
    registers(AddSubmenu(menu, "Trace Read Registers"), TraceReadREG, true);
    events(AddSubmenu(menu, "Trace Events"), TraceEVENT);
    AddAllActions(menu->AddItem(common::NarrowString("Trace All")), true, false, true);
    menu->AddSeparator();
    registers(AddSubmenu(menu, "Break On Write Registers"), BreakWriteREG, false);
    registers(AddSubmenu(menu, "Break On Read Registers"), BreakReadREG, true);
    events(AddSubmenu(menu, "Break On Events"), BreakEVENT);
    AddAllActions(menu->AddItem(common::NarrowString("Break On All")), false, true, true);
    menu->AddSeparator();
    AddAllActions(menu->AddItemById(kTextSelectAll), true, true, true);
    AddAllActions(menu->AddItemById(kTextClearAll), true, true, false);
}

// ---- State ----------------------------------------------------------------------------------

bool DmaChannel::VisitState(common::StateVisitor& s) {
    // Saving writes the current version; loading replaces it with the stored one, and a newer
    // version than this is refused. The order of the fields below is the format of the state.
    uint8_t version = kVersion;
    if (!Device::VisitState(s) || !s(version, "VER") || !s.Check(version <= kVersion) ||
        !s(pageAddress, "PADR") || !s(pageMask, "PMSK") || !s.As<uint32_t>(baseAddress, "BOFS") ||
        !s.As<uint32_t>(baseCount, "BCNT") || !s.As<uint32_t>(currentAddress, "COFS") ||
        !s.As<uint32_t>(currentCount, "CCNT") ||
        !s(transferType, "TMOD", common::AtMost(uint8_t{3})) ||
        !s(workMode, "WMOD", common::AtMost(uint8_t{3})) || !s(autoInit, "AINI") ||
        !s(addressStep, "ASTP")) {
        return false;
    }
    if (s.Loading()) {
        // The step only ever moves the address by one byte.
        addressStep = addressStep < 0 ? -1 : 1;
    }
    const auto channelIndexValid = [this](uint8_t channelIndex) {
        if (channelIndex > 3) {
            Log("%s: the saved channel index %u is not 0 to 3", name.CStr(), channelIndex);
            return false;
        }
        return true;
    };
    // The size stands for whether a buffer is attached. A state loads only into a channel in the
    // same condition, so the buffer has to be attached before the load; the callback is not saved
    // either.
    const uint32_t attached = buffer_ != nullptr ? kBufferSize : 0;
    const auto bufferMatches = [this, attached](uint32_t size) {
        if (size != attached) {
            Log("%s: the saved transfer buffer does not match the channel's", name.CStr());
            return false;
        }
        return true;
    };
    uint32_t bufferSize = attached;
    if (!s(index, "CIDX", channelIndexValid) || !s(priority, "CPRI") || !s(masked, "CMSK") ||
        !s(softwareRequest, "SWRQ") || !s(hardwareRequest, "HWRQ") || !s(terminalCount, "RETC") ||
        !s(bufferSize, "TBSZ", bufferMatches)) {
        return false;
    }
    // A load checks the buffer whole before any of it replaces the attached one.
    std::vector<uint8_t> loaded(s.Loading() ? bufferSize : 0);
    if (bufferSize != 0) {
        // Loading goes to the temporary copy, saving reads the attached buffer directly.
        uint8_t* bytes = s.Loading() ? loaded.data() : buffer_;
        if (!s.Blob(bytes, bufferSize, "TBDT")) {
            return false;
        }
        const auto at = static_cast<int32_t>(GetU32(bytes + kBufferIndexOffset));
        if (s.Loading() && (at < 0 || at >= kBufferEntries)) {
            Log("%s: the saved transfer buffer index %ld is outside 0 to %ld", name.CStr(), at,
                kBufferEntries - 1);
            return false;
        }
    }
    // The entry rate divides the bus rate while a buffer is attached.
    const auto entryRateValid = [this, bufferSize](int32_t perEntry) {
        // Without a buffer the entry rate is unused and may be 0.
        if (bufferSize != 0 && perEntry <= 0) {
            Log("%s: the saved transfer buffer entry rate %ld is not positive", name.CStr(),
                perEntry);
            return false;
        }
        return true;
    };
    if (!s(entryTick, "TBPI") || !s(ticksPerEntry, "TBPL") ||
        !s(entryRate, "TBPF", entryRateValid)) {
        return false;
    }
    // Reached only after the buffer index and the entry rate were accepted. The copy is empty when
    // saving or when no buffer is attached, so buffer_ is not null here.
    if (!loaded.empty()) {
        std::memcpy(buffer_, loaded.data(), loaded.size());
    }
    if (!s(rate, "TSFR") || !s(bytesLeft, "TSCN") || !s(bytesDone, "TSDN") ||
        !s(startCount, "TSOC") || !s(tickInSecond, "TSCS") || !s(ticksPerSecond, "TSSP") ||
        !s(active, "TSAC") || !s(paused, "TSPA") || !s(repeat, "TSRA") ||
        !s.Raw(bytesPerTick, "TSFS") || !s.Raw(accumulated, "TSFV") ||
        !(s.Saving() || CheckTimedTransfer())) {
        return false;
    }
    // A state of version 0 has no request edges waiting.
    if (version < 1) {
        requestEdges = 0;
        return true;
    }
    // Kept last, so that a version 0 state can simply end before it.
    return s(requestEdges, "DRQE");
}

// Runs on loading only. Each test is written as "not within range" because comparisons with NaN
// are false, so NaN is refused along with negative and oversized values.
bool DmaChannel::CheckTimedTransfer() {
    // A bus tick never moves more than one 64 KB count; the pace is a rate divided by the bus
    // rate, so a negative or non-finite one comes only from a damaged state.
    if (!(bytesPerTick >= 0.0 && bytesPerTick <= kMaxBytesPerTick) ||
        !(accumulated >= 0.0 && accumulated <= static_cast<double>(INT32_MAX))) {
        Log("%s: the saved timed transfer pace is out of range", name.CStr());
        return false;
    }
    return true;
}

}  // namespace emu
