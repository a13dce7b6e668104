// SPDX-License-Identifier: GPL-2.0-or-later
// Not emulated: memory-to-memory transfers (the command bits are kept and traced only) and the
// timing bits of the command register.
#include "emu/devices/dma_controller.h"

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/core/port_map.h"
#include "emu/devices/switch_menu.h"

namespace emu {

namespace {

// Written ahead of the controller's own fields in the saved state and expected there again, so a
// change to the field list in VisitState has to be matched by this number.
constexpr uint8_t kVersion = 0;
// Init fills the extra registers with this, so one that the guest has not written since reads back
// as FFh.
constexpr uint8_t kExtraAfterInit = 0xFF;

// The blank after "True" makes both words five characters long, which keeps the trace columns
// aligned.
const char* Flag(bool on) {
    return on ? "True " : "False";
}

// Four bits as "0000" to "1111", bit 3 first.
struct BitString {
    // Bits above bit 3 are ignored. For 5 the shifts of 3, 2, 1 and 0 give 0, 1, 0 and 1, so the
    // text is "0101" and the highest channel stands at the left.
    explicit BitString(uint32_t bits) {
        for (int i = 0; i < 4; ++i) {
            text[i] = (bits >> (3 - i)) & 1 ? '1' : '0';
        }
    }
    // The fifth character stays zero from the initialiser and ends the string for the %s of the
    // trace formats.
    char text[5] = {};
};

// What a port of the declared ranges reaches.
enum class Target {
    kAddress,  // channel address register
    kCount,    // channel count register
    kControl,  // 8237 control register by local index 8-15
    kPage,     // page register of a channel
    kExtra,
};

// The defaults describe an extra register, so returning an empty Decoded means that no 8237 or
// page register answers at the port.
struct Decoded {
    Target target = Target::kExtra;
    int32_t channel = 0;
    int32_t local = 0;
};

// Indexed by port minus 80h, with -1 where no channel's page lives. Port 81h gives channel 2 and
// 8Bh gives channel 1; 87h is the entry of channel 0, which Decode overrides for some writes.
constexpr int32_t kPageChannel[16] = {-1, 2, 3, 1, -1, -1, -1, 0, -1, 2, 3, 1, -1, -1, -1, -1};

// Brings both port layouts to one local index from 0 to 15 before choosing the register. Page
// ports are answered on the way, and whatever is left without an index becomes an extra register.
// The direction matters only for the page ports 80h and 87h.
Decoded Decode(uint32_t port, int32_t configuration, bool write) {
    int32_t local = -1;
    if (port <= 0x0F) {
        local = static_cast<int32_t>(port);
    } else if (port >= 0xC0 && port <= 0xDF && (port & 1) == 0) {
        // Registers lie two ports apart in this layout: C6h gives local index 3 and DAh gives 13.
        // Odd ports fail the test above and end as extra registers.
        local = static_cast<int32_t>((port - 0xC0) / 2);
    } else if (port >= 0x80 && port <= 0x8F) {
        int32_t channel = kPageChannel[port - 0x80];
        // In configuration 0 a write to the page of channel 0 goes through 80h, and a write to 87h
        // lands in the extra registers. Reads keep to the table, so 87h still reads that page and
        // 80h reads an extra register.
        if (port == 0x87 && write && configuration == 0) {
            channel = -1;
        } else if (port == 0x80 && write && configuration == 0) {
            channel = 0;
        }
        if (channel >= 0) {
            return {Target::kPage, channel, 0};
        }
        return {};
    }
    if (local < 0) {
        return {};
    }
    if (local < 8) {
        // Address and count registers alternate, two per channel. Local index 5 is odd and 5 >> 1
        // is 2, which selects the count of channel 2.
        return {(local & 1) != 0 ? Target::kCount : Target::kAddress, local >> 1, local};
    }
    return {Target::kControl, 0, local};
}

}  // namespace

// Builds the channels as child devices and also keeps plain pointers to them in channels_, in
// channel order. The rest of the class relies on that order, because register bits and decoded
// channel numbers index the array directly.
DmaController::DmaController() {
    name.Assign("DMA I8237", -1);
    id.Assign("DMA", -1);
    for (int32_t i = 0; i < kChannelCount; ++i) {
        auto* channel = new DmaChannel(i);
        common::NarrowString channelName;
        common::NarrowString channelId;
        channelName.Format("DMA Channel %ld", i);
        channelId.Format("DMA CH %ld", i);
        AddChild(channel, channelName.CStr(), channelId.CStr());
        // The channels get pointers to members of this controller. They all toggle the same
        // flip-flop, so a byte access to one channel decides which byte the next access to another
        // one reaches. The MODE switches are lent because WriteChannelMode leaves the tracing of a
        // mode write to the channel.
        channel->LinkController(&flipFlop, &TraceWriteREG[kRegMode], &BreakWriteREG[kRegMode]);
        channel->pageMask = 0x0F;
        channels_[i] = channel;
    }
}

DmaController::~DmaController() = default;

DmaChannel* DmaController::GetChannel(int32_t channel) const {
    // An index out of range gives null, which callers have to check.
    return channel >= 0 && channel < kChannelCount ? channels_[channel] : nullptr;
}

// Selects the port layout: 0 and 1 use 00h-0Fh with the page ports 80h-8Fh, 2 uses C0h-DFh. It
// refuses while the device runs. The ranges of an earlier call are removed first, so it can be
// called again with another layout; an unknown number returns false with those ranges already
// gone.
bool DmaController::ConnectPorts(int32_t config) {
    if (running) {
        return false;
    }
    configuration = config;
    for (const char* param : {"PORTS_00", "PORTS_80", "PORTS_C0", "PORTS_D0"}) {
        params->Remove(param);
    }
    for (DmaChannel* channel : channels_) {
        // Sets how many page bits count: four reach address bit 19, eight reach bit 23.
        channel->pageMask = config == 0 ? 0x0F : 0xFF;
    }
    switch (config) {
        case 0:
        case 1:
            return params->AddPortRangeFixed("PORTS_00", true, true, 0x00, 0x10, &ReadPort,
                                             &WritePort) &&
                   params->AddPortRangeFixed("PORTS_80", true, true, 0x80, 0x10, &ReadPort,
                                             &WritePort);
        case 2:
            return params->AddPortRangeFixed("PORTS_C0", true, true, 0xC0, 0x10, &ReadPort,
                                             &WritePort) &&
                   params->AddPortRangeFixed("PORTS_D0", true, true, 0xD0, 0x10, &ReadPort,
                                             &WritePort);
        default:
            return false;
    }
}

void DmaController::SetRequestUpdater(RequestUpdater updater, void* context) {
    requestUpdater_ = updater;
    requestContext_ = context;
}

// Brings the counters up to date with the request line. The updater runs before the channels so
// that edges it reports to them are still served in this pass; with no updater set, only the edges
// already counted are served.
void DmaController::ServeRequestEdges() {
    if (requestUpdater_ != nullptr) {
        requestUpdater_(requestContext_);
    }
    for (DmaChannel* channel : channels_) {
        channel->ServeRequestEdges(disabled);
    }
}

// ---- Port handlers --------------------------------------------------------------------------

bool DmaController::ReadPort(void* context, uint32_t port, uint32_t size, void* value,
                             uint8_t quiet) {
    auto* self = static_cast<DmaController*>(context);
    return ReadByteWide(size, value, [&] { return self->ReadRegister(port, quiet != 0); });
}

bool DmaController::WritePort(void* context, uint32_t port, uint32_t size, const void* value) {
    auto* self = static_cast<DmaController*>(context);
    return WriteByteWide(size, value, [&](uint8_t byte) { self->WriteRegister(port, byte); });
}

uint8_t DmaController::ReadRegister(uint32_t port, bool quiet) {
    // The debugger's read shows the registers as the last access left them.
    if (!quiet) {
        // Without this a guest polling a count or the status would see the values of its previous
        // access, since request edges are only counted as they arrive.
        ServeRequestEdges();
    }
    const Decoded at = Decode(port, configuration, false);
    const auto low = static_cast<uint8_t>(port);
    switch (at.target) {
        case Target::kAddress:
            return channels_[at.channel]->ReadAddress(quiet);
        case Target::kCount:
            return channels_[at.channel]->ReadCount(quiet);
        case Target::kPage:
            return channels_[at.channel]->ReadPage(quiet);
        case Target::kControl:
            if (at.local == 0x08) {
                return ReadStatus(quiet);
            }
            // Index 0Fh reads as the temporary register only at port 0Fh itself. DEh decodes to
            // the same index but reads an extra register.
            if (at.local == 0x0D || (at.local == 0x0F && port == 0x0F)) {
                return ReadTemp(quiet);
            }
            // The remaining control registers take writes only. A read gives the extra entry of
            // the port, and WriteRegister stores nothing there because its control cases catch
            // those ports first.
            return ReadExtra(low, quiet);
        case Target::kExtra:
            return ReadExtra(low, quiet);
    }
    // Each target returns above; this gives the function a defined result for a value outside the
    // enumeration.
    return 0xFF;
}

void DmaController::WriteRegister(uint32_t port, uint8_t value) {
    // Pending edges are served under the settings that were in force when they arrived. Done after
    // the write, a new mask or disable bit would wrongly swallow them, and a new count would be
    // reduced by old transfers.
    ServeRequestEdges();
    const Decoded at = Decode(port, configuration, true);
    switch (at.target) {
        case Target::kAddress:
            channels_[at.channel]->WriteAddress(value);
            break;
        case Target::kCount:
            channels_[at.channel]->WriteCount(value);
            break;
        case Target::kPage:
            channels_[at.channel]->WritePage(value);
            break;
        case Target::kControl:
            switch (at.local) {
                case 0x08:
                    WriteCommand(value);
                    break;
                case 0x09:
                    WriteRequest(value);
                    break;
                case 0x0A:
                    WriteSingleMask(value);
                    break;
                case 0x0B:
                    WriteChannelMode(value);
                    break;
                case 0x0C:
                    ClearFlipFlop(value);
                    break;
                case 0x0D:
                    MasterClear(value);
                    break;
                case 0x0E:
                    ClearMasks(value);
                    break;
                // Control indexes run from 8 to 15, so only 0Fh is left here.
                default:
                    WriteAllMasks(value);
                    break;
            }
            break;
        case Target::kExtra:
            WriteExtra(static_cast<uint8_t>(port), value);
            break;
    }
}

// ---- Registers ------------------------------------------------------------------------------

bool DmaController::CheckSettings(bool enabledOnly) {
    return Device::CheckSettings(enabledOnly);
}

void DmaController::WriteCommand(uint8_t value) {
    const bool bit0 = (value & 0x01) != 0;
    // The fixed address of channel 0 is kept only together with the memory-to-memory bit. A value
    // of 02h therefore leaves channel0Hold false, although the trace line shows the raw bit as
    // True.
    const bool hold = bit0 && (value & 0x02) != 0;
    const bool off = (value & 0x04) != 0;
    const bool rotate = (value & 0x10) != 0;
    // A true answer abandons the access. The write functions that follow use the same order, trace
    // first and change state afterwards, so that an abandoned write leaves the registers as they
    // were.
    if (TraceWrite(
            kRegCommand,
            "=>COMMAND = %.2lXh ( mem2Mem=%s, ch0FixAddr=%s, dmaDisabled=%s, rotatePrior=%s )",
            value, Flag(bit0), Flag((value & 0x02) != 0), Flag(off), Flag(rotate))) {
        return;
    }
    memoryToMemory = bit0;
    channel0Hold = hold;
    disabled = off;
    rotatingPriority = rotate;
}

// Builds the status from the channels at each read: terminal counts in bits 0-3, hardware requests
// in bits 4-7. Channel 1 at its terminal count and channel 2 requesting give 02h + 40h = 42h.
// Software requests do not show.
uint8_t DmaController::ReadStatus(bool quiet) {
    uint8_t value = 0;
    for (int32_t i = 0; i < kChannelCount; ++i) {
        if (channels_[i]->terminalCount) {
            value |= static_cast<uint8_t>(1u << i);
        }
        if (channels_[i]->hardwareRequest) {
            value |= static_cast<uint8_t>(0x10u << i);
        }
    }
    const BitString reached(value & 0x0F);
    const BitString requests(value >> 4);
    const bool abandon = TraceAccessCheckBreak(
        TraceReadSTS, BreakReadSTS, quiet,
        "<=STATUS = %.2lXh ( chTerminalCountReached[3..0]=%s, chTransferRequest[7..4]=%s )", value,
        reached.text, requests.text);
    // The debugger's quiet read leaves every field as it was, the kept status byte included.
    if (!quiet) {
        // This copy serves the saved state; the next read composes its value afresh and does not
        // look at it.
        status = value;
    }
    // Reading the status clears the terminal-count bits.
    if (!quiet && !abandon && (value & 0x0F) != 0) {
        for (DmaChannel* channel : channels_) {
            channel->terminalCount = false;
        }
    }
    return value;
}

void DmaController::WriteRequest(uint8_t value) {
    const int32_t channel = value & 3;
    const bool on = (value & 0x04) != 0;
    if (TraceWrite(kRegRequest, "=>DREQ = %.2lXh ( ch[%ld].swDREQ=%s )", value, channel,
                   Flag(on))) {
        return;
    }
    DmaChannel* target = channels_[channel];
    // A new software request has to clear the terminal count, or IsRequesting would keep ignoring
    // the channel. Repeating a request that is still pending leaves the terminal count alone. For
    // example, 06h requests on channel 2 and 02h withdraws it.
    if (on && !target->softwareRequest) {
        target->terminalCount = false;
    }
    target->softwareRequest = on;
}

void DmaController::WriteSingleMask(uint8_t value) {
    const int32_t channel = value & 3;
    // Bit 2 is the new mask state: 05h masks channel 1 and 01h unmasks it.
    const bool on = (value & 0x04) != 0;
    if (TraceWrite(kRegMask, "=>MASK = %.2lXh ( ch[%ld].Masked=%s )", value, channel, Flag(on))) {
        return;
    }
    channels_[channel]->masked = on;
}

void DmaController::WriteChannelMode(uint8_t value) {
    // The low two bits name the channel; the whole byte is passed on for the channel to decode and
    // trace.
    channels_[value & 3]->WriteMode(value);
}

void DmaController::ClearFlipFlop(uint8_t value) {
    if (TraceWrite(kRegFlipFlop, "=>FLIPFLOP = %.2lXh ( flipFlop reset, LSB access )", value)) {
        return;
    }
    // The value written does not matter. A word access toggles the flip-flop first and takes the
    // low byte when it is then set, so clearing it here makes the next access a low byte.
    flipFlop = false;
}

void DmaController::MasterClear(uint8_t value) {
    if (TraceWrite(kRegReset, "=>RESET = %.2lXh (\"Master\" clear cmd,sts,dreq,mask regs and idle)",
                   value)) {
        return;
    }
    // As a reset: the command register is cleared, and its bit 2 clear enables the controller.
    memoryToMemory = channel0Hold = rotatingPriority = false;
    disabled = false;
    status = 0;
    temporary = 0;
    flipFlop = false;
    // The status register is cleared with its terminal counts; modes, addresses, counts and
    // pages survive a master clear.
    for (DmaChannel* channel : channels_) {
        // Restores the fixed order, with channel 0 first, and undoes any rotation.
        channel->priority = channel->index;
        channel->softwareRequest = false;
        // A device that still wants service has to raise its request again after a master clear.
        channel->hardwareRequest = false;
        channel->masked = true;
        channel->terminalCount = false;
    }
}

uint8_t DmaController::ReadTemp(bool quiet) {
    // The answer can be ignored because this read changes nothing that an abandoned access would
    // have to preserve.
    TraceAccessCheckBreak(TraceReadTMP, BreakReadTMP, quiet,
                          "<=TEMP = %.2lXh (mem2mem buffer value)", temporary);
    return temporary;
}

void DmaController::ClearMasks(uint8_t value) {
    if (TraceWrite(kRegUnmaskAll, "=>UNMASK_ALL = %.2lXh ( unmask all channels )", value)) {
        return;
    }
    for (DmaChannel* channel : channels_) {
        channel->masked = false;
    }
}

void DmaController::WriteAllMasks(uint8_t value) {
    const BitString masks(value & 0x0F);
    if (TraceWrite(kRegMaskAll, "=>MASK_ALL = %.2lXh ( ch[3..0].Masked=%s )", value, masks.text)) {
        return;
    }
    for (int32_t i = 0; i < kChannelCount; ++i) {
        // Bit i is the mask of channel i and the upper four bits are ignored. 0Eh unmasks channel
        // 0 and masks the other three.
        channels_[i]->masked = ((value >> i) & 1) != 0;
    }
}

void DmaController::WriteExtra(uint8_t port, uint8_t value) {
    if (TraceWrite(kRegExtra, ">=EXTRAReg[%.2lXh] = %.2lXh", port, value)) {
        return;
    }
    extra[port] = value;
}

uint8_t DmaController::ReadExtra(uint8_t port, bool quiet) {
    TraceAccessCheckBreak(TraceReadEXTRA, BreakReadEXTRA, quiet, "<=EXTRAReg[%.2lXh] = %.2lXh",
                          port, extra[port]);
    return extra[port];
}

// ---- Transfer events ------------------------------------------------------------------------

int32_t DmaController::PickRequestingChannel(int32_t* chosenPriority) const {
    int32_t chosen = -1;
    int32_t best = 0;
    for (int32_t i = 0; i < kChannelCount; ++i) {
        const DmaChannel* channel = channels_[i];
        if (!channel->IsRequesting()) {
            continue;
        }
        // Channel 0 takes part only with a priority below 255.
        if (i == 0 && channel->priority >= 255) {
            continue;
        }
        // The strict comparison lets the lower channel number win a tie.
        if (chosen < 0 || channel->priority < best) {
            chosen = i;
            best = channel->priority;
        }
    }
    if (chosenPriority != nullptr) {
        *chosenPriority = best;
    }
    return chosen;
}

// Takes the priority number that was served, not the channel number. The served channel moves to
// last place and those behind it move up by one. With priorities 0, 1, 2, 3 and 1 served, the
// result is 0, 3, 1, 2. The numbers 0 to 3 stay distinct, so the next pick has no ties.
void DmaController::RotatePriority(int32_t served) {
    for (DmaChannel* channel : channels_) {
        if (channel->priority == served) {
            channel->priority = 3;
        } else if (channel->priority > served) {
            --channel->priority;
        }
    }
}

// Serves at most one channel per event, so several requesting channels share the events in order
// of priority. Request edges do not pass through here; the port accesses serve them.
bool DmaController::OnTransferEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* /*data*/) {
    auto* self = static_cast<DmaController*>(owner);
    if (self->disabled) {
        return true;
    }
    int32_t priority = 0;
    const int32_t chosen = self->PickRequestingChannel(&priority);
    if (chosen < 0) {
        return true;
    }
    self->channels_[chosen]->ServeRequest();
    if (self->rotatingPriority) {
        // The priority was taken before the transfer, and rotation happens only after a channel
        // was really served, so idle events leave the order unchanged.
        self->RotatePriority(priority);
    }
    return true;
}

bool DmaController::OnTransferCallbackEvent(EmuObject* owner, uint64_t* /*callCount*/,
                                            uint64_t* /*data*/) {
    auto* self = static_cast<DmaController*>(owner);
    // Timed transfers advance here, apart from the requests and priorities of OnTransferEvent. A
    // channel without an attached buffer has nothing to pace.
    for (DmaChannel* channel : self->channels_) {
        if (channel->HasBuffer()) {
            channel->TickTransfer();
        }
    }
    return true;
}

// ---- Life cycle -----------------------------------------------------------------------------

bool DmaController::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    // The switches are bound only in the full pass; the pass for the enabled state goes straight
    // to the base class.
    if (!enabledOnly && node != nullptr) {
        node->BindBoolArray(common::NarrowString("TraceWriteREG"), TraceWriteREG,
                            kWriteRegisterCount);
        node->BindBoolArray(common::NarrowString("BreakWriteREG"), BreakWriteREG,
                            kWriteRegisterCount);
        node->BindBool(common::NarrowString("TraceReadSTS"), &TraceReadSTS);
        node->BindBool(common::NarrowString("BreakReadSTS"), &BreakReadSTS);
        node->BindBool(common::NarrowString("TraceReadTMP"), &TraceReadTMP);
        node->BindBool(common::NarrowString("BreakReadTMP"), &BreakReadTMP);
        node->BindBool(common::NarrowString("TraceReadEXTRA"), &TraceReadEXTRA);
        node->BindBool(common::NarrowString("BreakReadEXTRA"), &BreakReadEXTRA);
    }
    return Device::BindSettings(node, enabledOnly);
}

bool DmaController::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    // Raises the caller's rate to what the transfer event needs and never lowers it, so a higher
    // demand from another device stands.
    if (rate != nullptr && *rate < kTransferRate) {
        *rate = kTransferRate;
    }
    status = temporary = 0;
    // The 8237 leaves its reset with the command register clear, that is enabled; the masks keep
    // every hardware request out until the guest programs a channel.
    flipFlop = memoryToMemory = channel0Hold = rotatingPriority = false;
    disabled = false;
    for (uint8_t& byte : extra) {
        byte = kExtraAfterInit;
    }
    // Without a bus there is nothing to drive the transfers, so Init fails.
    if (bus == nullptr ||
        !bus->AddPeriodic(kTransferRate, &OnTransferEvent, this, "TransferEvent", 0, false)) {
        return false;
    }
    // TickTransfer expects one call per bus tick, so this event is registered with -1 in place of
    // a rate of its own.
    return bus->AddPeriodic(-1, &OnTransferCallbackEvent, this, "TransferCallbackEvent", 0, false);
}

// Nothing is derived from the loaded fields here; they are used as they stand.
bool DmaController::AfterLoad(common::NarrowString& /*context*/) {
    return true;
}

// Visits the fields in a fixed order and stops at the first failure. The limit of 2 on the
// configuration matches the layouts that ConnectPorts knows.
bool DmaController::VisitState(common::StateVisitor& s) {
    // Only the decoding of 80h and 87h writes follows a loaded configuration; the declared
    // ranges stay.
    return Device::VisitState(s) && s.Expect(kVersion, "VER") && s(status, "STSR") &&
           s(temporary, "TMPR") && s.Raw(extra, "EXTR") &&
           s.As<uint8_t>(configuration, "MODE", common::AtMost(uint8_t{2})) &&
           s(flipFlop, "FLFP") && s(memoryToMemory, "CM2M") && s(channel0Hold, "CH0F") &&
           s(disabled, "DSBL") && s(rotatingPriority, "RPRI");
}

// ---- Menu -----------------------------------------------------------------------------------

void DmaController::AddAllActions(common::ObjectNode* item, bool traces, bool breaks, bool on) {
    using switch_menu::AddSetActions;
    // A switch added to the controller has to be listed here too, or the "All" items would pass it
    // over.
    if (traces) {
        AddSetActions(item,
                      {{TraceWriteREG, kWriteRegisterCount},
                       {&TraceReadSTS, 1},
                       {&TraceReadTMP, 1},
                       {&TraceReadEXTRA, 1}},
                      on);
    }
    if (breaks) {
        AddSetActions(item,
                      {{BreakWriteREG, kWriteRegisterCount},
                       {&BreakReadSTS, 1},
                       {&BreakReadTMP, 1},
                       {&BreakReadEXTRA, 1}},
                      on);
    }
    // The channels add their switches to the same item, so one click covers the controller and its
    // channels together.
    for (DmaChannel* channel : channels_) {
        channel->AddAllActions(item, traces, breaks, on);
    }
}

void DmaController::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind != kMenuDebug || menu == nullptr) {
        return;
    }
    using namespace switch_menu;
    struct WriteItem {
        const char* caption;
        int reg;
    };
    // The order here is the order in the menu. Each entry carries its register index, so lines can
    // be moved without disturbing the switch arrays.
    static const WriteItem kWriteItems[] = {
        {"Write COMMAND (Enable, Priority, Mem2Mem, Timings)", kRegCommand},
        {"Write MODE (Channel Transfer/Increment Modes)", kRegMode},
        {"Write RESET (\"Master clear\" controller)", kRegReset},
        {"Write DREQ (Software request to transfer)", kRegRequest},
        {"Write MASK (Mask/Unmask single channel)", kRegMask},
        {"Write MASK_ALL (Mask/Unmask several channels)", kRegMaskAll},
        {"Write UNMASK_ALL (Unmask all channels)", kRegUnmaskAll},
        {"Write FLIPFLOP (Reset flip-flop flag of LSB/MSB access)", kRegFlipFlop},
        {"Write EXTRA (Write extra controller registers)", kRegExtra},
    };
    // Fills one submenu and is used twice, with the trace switches and then with the break
    // switches. The table above is static, which lets the lambda use it without a capture.
    auto registers = [](common::ObjectNode* sub, bool* writes, bool* readExtra, bool* readStatus,
                        bool* readTemp) {
        if (sub == nullptr) {
            return;
        }
        for (const WriteItem& item : kWriteItems) {
            AddSwitch(sub, item.caption, &writes[item.reg]);
        }
        sub->AddSeparator();
        AddSwitch(sub, "Read EXTRA (Read extra controller registers)", readExtra);
        AddSwitch(sub, "Read STATUS (Terminal Count, Transfer Requests)", readStatus);
        AddSwitch(sub, "Read TEMP (Buffer value of Mem2Mem mode)", readTemp);
        sub->AddSeparator();
        // Select and clear act on the controller switches of this submenu only, unlike "Trace All"
        // and "Break On All", which also reach the channels.
        AddSelectClear(
            sub, {{writes, kWriteRegisterCount}, {readExtra, 1}, {readStatus, 1}, {readTemp, 1}});
    };
    menu->AddSeparator();
    registers(AddSubmenu(menu, "Trace Registers"), TraceWriteREG, &TraceReadEXTRA, &TraceReadSTS,
              &TraceReadTMP);
    AddAllActions(menu->AddItem(common::NarrowString("Trace All")), true, false, true);
    menu->AddSeparator();
    registers(AddSubmenu(menu, "Break On Registers"), BreakWriteREG, &BreakReadEXTRA, &BreakReadSTS,
              &BreakReadTMP);
    AddAllActions(menu->AddItem(common::NarrowString("Break On All")), false, true, true);
    menu->AddSeparator();
    // The last two items act on traces and breaks at once: the first sets them and the second
    // clears them.
    AddAllActions(menu->AddItemById(kTextSelectAll), true, true, true);
    AddAllActions(menu->AddItemById(kTextClearAll), true, true, false);
}

}  // namespace emu
