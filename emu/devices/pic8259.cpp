// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pic8259.h"

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/machine_interface.h"
#include "emu/core/port_map.h"
#include "emu/cpu/cpu_interface.h"
#include "emu/devices/switch_menu.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 0;
// Masking works as a modulo only while kLines is a power of two; the FFh masks on IRR and ISR
// below fix it at 8 lines.
constexpr uint32_t kLineMask = Pic8259::kLines - 1;

// ICW1 bits.
constexpr uint32_t kIcw1Ic4 = 0x01;
constexpr uint32_t kIcw1Single = 0x02;
constexpr uint32_t kIcw1Interval4 = 0x04;
// ICW4 bits.
constexpr uint32_t kIcw4X86 = 0x01;
constexpr uint32_t kIcw4AutoEoi = 0x02;
constexpr uint32_t kIcw4SpecialFullyNested = 0x10;
// OCW3 bits.
constexpr uint32_t kOcw3Poll = 0x04;
constexpr uint32_t kOcw3Esmm = 0x40;
constexpr uint32_t kOcw3Smm = 0x20;

}  // namespace

Pic8259::Pic8259() {
    name.Assign("PIC I8259", -1);
    id.Assign("PIC", -1);
}

Pic8259::~Pic8259() = default;

bool Pic8259::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    // The trace and break switches are bound in a full pass only; the base class gets the call
    // either way.
    if (node != nullptr && !enabledOnly) {
        switch_menu::BindSwitchPairs(node, SwitchRows());
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

bool Pic8259::CheckSettings(bool /*enabledOnly*/) {
    return true;
}

bool Pic8259::Init(int32_t* rate) {
    if (!InterruptController::Init(rate)) {
        return false;
    }
    // Runs only after the base class has accepted the start. cascadeLine_ and watch_ lie outside
    // Registers, so this assignment leaves the wiring alone.
    regs_ = Registers{};
    return true;
}

// Removing the old range first lets a second call move the ports. With a negative base the result
// is simply what the removal reported. The handlers tell the two ports apart by bit 0 of the port
// number.
bool Pic8259::ConnectPorts(int32_t base) {
    const bool removed = params->Remove("Ports");
    if (base < 0) {
        return removed;
    }
    return params->AddPortRangeFixed("Ports", true, true, static_cast<uint64_t>(base), 2,
                                     &Pic8259::ReadPort, &Pic8259::WritePort);
}

// ---- Priority and selection ----

uint32_t Pic8259::PriorityRank(uint32_t line) const {
    return (line - regs_.mpi) & kLineMask;
}

// Scans upwards from line mpi, so the first bit found has the best rank. When nothing is in
// service the result is false and *line stays as it was.
bool Pic8259::FindHighestInService(uint32_t* line) const {
    const uint32_t isr = regs_.isr & 0xFF;
    if (isr == 0) {
        return false;
    }
    for (uint32_t i = 0; i < kLines; ++i) {
        const uint32_t candidate = (regs_.mpi + i) & kLineMask;
        if (isr & (1u << candidate)) {
            *line = candidate;
            return true;
        }
    }
    return false;
}

// Picks the unmasked request of the best rank, then decides whether it may interrupt the line in
// service. *line may be written even when the result is false, so callers have to go by the
// result.
bool Pic8259::ResolveRequest(uint32_t* line, bool forPoll) const {
    // In the special fully nested mode the slave's line in service does not shut out the slave:
    // it raises the line again only for a request above the one in service.
    const uint32_t nested = cascadeLine_ >= 0 && (regs_.icw[3] & kIcw4SpecialFullyNested) != 0
                                ? 1u << (static_cast<uint32_t>(cascadeLine_) & kLineMask)
                                : 0;
    const uint32_t candidates = regs_.irr & ~(regs_.isr & ~nested) & ~regs_.imr & 0xFF;
    // Nothing is selected while initialisation words are outstanding. A pending poll command holds
    // back ordinary interrupts, and only the poll read itself passes forPoll to get by.
    if (candidates == 0 || regs_.icwf != 0 || (!forPoll && (regs_.wmd & kPollPending))) {
        return false;
    }
    uint32_t selected = 0;
    // Ends through the break every time, because candidates has at least one of its low eight bits
    // set.
    for (uint32_t i = 0; i < kLines; ++i) {
        selected = (regs_.mpi + i) & kLineMask;
        if (candidates & (1u << selected)) {
            break;
        }
    }
    *line = selected;
    // In special mask mode a line in service shuts out only itself, which candidates has already
    // done, so the comparison of ranks is skipped and lower priorities get through.
    if (regs_.wmd & kSpecialMask) {
        return true;
    }
    uint32_t inService = 0;
    if (!FindHighestInService(&inService)) {
        return true;
    }
    return PriorityRank(selected) < PriorityRank(inService) ||
           (selected == inService && (nested & (1u << selected)) != 0);
}

uint8_t Pic8259::VectorOf(uint32_t line) const {
    return static_cast<uint8_t>((regs_.icw[3] & kIcw4X86) ? regs_.ivi + line : line);
}

uint32_t Pic8259::AddressOf(uint32_t line) const {
    // A real-mode interrupt table entry takes four bytes, so vector 0Bh lies at 2Ch.
    if (regs_.icw[3] & kIcw4X86) {
        return uint32_t{VectorOf(line)} * 4;
    }
    // 8080 mode: the CALL address, ICW2 as its high byte.
    const uint32_t high = (regs_.icw[1] & 0xFF) << 8;
    if (regs_.icw[0] & kIcw1Interval4) {
        return high | (regs_.icw[0] & 0xE0) | (line << 2);
    }
    return high | (regs_.icw[0] & 0xC0) | (line << 3);
}

// Takes one request off the line, either because it was acknowledged or because the device
// withdrew it.
void Pic8259::TakeRequest(uint32_t line) {
    int32_t& count = regs_.requestCount[line];
    // A loaded count may be out of range; it never goes below 0.
    if (count > 0) {
        --count;
    }
    // The IRR bit falls only with the last request. SetLine never counts beyond 1, but a loaded
    // count of 2 drops to 1 here and the line goes on requesting.
    if (count <= 0) {
        regs_.irr &= ~(1u << line);
    }
}

// The common step of a processor acknowledge and a poll read. The caller must have had the line
// from ResolveRequest.
void Pic8259::AcknowledgeRequest(uint32_t line) {
    TakeRequest(line);
    if (!(regs_.wmd & kAutoEoi)) {
        regs_.isr |= 1u << line;
    } else if (regs_.wmd & kAutoRotate) {
        regs_.mpi = (line + 1) & kLineMask;
    }
}

// Only asks the machine to look again; the request stays latched until Acknowledge or a poll read
// takes it. Without a machine nothing happens.
void Pic8259::RequestCheckIfSelectable() {
    uint32_t line = 0;
    if (machine != nullptr && ResolveRequest(&line)) {
        machine->RequestInterruptChecks();
    }
}

// Called after any step that could alter the output, without comparing old and new; the watcher
// has to find out for itself whether something changed.
void Pic8259::OutputMayHaveChanged() {
    if (watch_ != nullptr) {
        watch_(watchContext_);
    }
}

// ---- The interrupt system's operations ----

bool Pic8259::Acknowledge(uint8_t consume, uint32_t* line, uint8_t* vector, uint32_t* address) {
    uint32_t selected = 0;
    // The three results are written only after a request has been selected, so on false they keep
    // their old contents.
    if ((regs_.irr & 0xFF) == 0 || !ResolveRequest(&selected)) {
        return false;
    }
    *line = selected;
    *vector = VectorOf(selected);
    *address = AddressOf(selected);
    // With consume 0 the caller just looks: line, vector and address are reported, and the request
    // stays pending.
    if (consume == 0) {
        return true;
    }
    AcknowledgeRequest(selected);
    // Traced after the request was taken, so the pending count shown is what remains.
    Trace(TraceProcessIRQ[selected], BreakProcessIRQ[selected],
          "Process IRQ_%ld (vector %.2lXh, address=%.4lXh, pending %ld)", IrqBase + selected,
          uint32_t{*vector}, *address, regs_.requestCount[selected]);
    OutputMayHaveChanged();
    return true;
}

// Returns true only when the call changed the request. The level itself is not stored: once an
// acknowledge has brought the count to 0, another call with a nonzero level makes a new request.
bool Pic8259::SetLine(uint32_t line, uint8_t level) {
    const uint32_t n = line & kLineMask;
    int32_t& count = regs_.requestCount[n];
    if (level != 0) {
        // A line that already has a request latched does not collect a second one.
        if (count > 0) {
            return false;
        }
        count = 1;
        regs_.irr |= 1u << n;
        Trace(TraceRaiseIRQ[n], BreakRaiseIRQ[n], "Raise IRQ_%ld (vector %.2lXh, count %ld)",
              IrqBase + n, uint32_t{VectorOf(n)}, count);
        OutputMayHaveChanged();
        return true;
    }
    // Lowering the line withdraws a request that nobody has acknowledged yet. After the
    // acknowledge there is nothing to take back, and the ISR bit stays until its EOI.
    if (count <= 0) {
        return false;
    }
    TakeRequest(n);
    OutputMayHaveChanged();
    return true;
}

// Looks at the raw IRR, so a masked or outranked request counts as pending too. A negative line
// asks about all eight.
bool Pic8259::IsPending(int32_t line) {
    if (line < 0) {
        return (regs_.irr & 0xFF) != 0;
    }
    return (regs_.irr & (1u << (static_cast<uint32_t>(line) & kLineMask))) != 0;
}

// ---- Ports ----

bool Pic8259::ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet) {
    auto* self = static_cast<Pic8259*>(context);
    return ReadByteWide(size, value, [&] {
        return (port & 1) ? self->ReadImr(quiet != 0) : self->ReadPort0(quiet != 0);
    });
}

bool Pic8259::WritePort(void* context, uint32_t port, uint32_t size, const void* value) {
    auto* self = static_cast<Pic8259*>(context);
    return WriteByteWide(size, value, [&](uint8_t byte) {
        if (port & 1) {
            self->WritePort1(byte);
        } else {
            self->WritePort0(byte);
        }
    });
}

void Pic8259::WritePort0(uint8_t value) {
    // Bits 4 and 3 tell the commands apart: 20h is OCW2, 0Bh is OCW3 and 11h is ICW1. Bit 4 alone
    // makes an ICW1, so a new initialisation can start at any moment, even in the middle of
    // another.
    switch (value & 0x18) {
        case 0x00:
            WriteOcw2(value);
            break;
        case 0x08:
            WriteOcw3(value);
            break;
        default:
            WriteIcw1(value);
            break;
    }
    OutputMayHaveChanged();
}

void Pic8259::WritePort1(uint8_t value) {
    // The order of these tests is the order in which the words arrive, and each writer clears its
    // own flag. After ICW1 = 11h come ICW2, ICW3 and ICW4; after 13h ICW3 is skipped. With no flag
    // left, the byte is the interrupt mask.
    if (regs_.icwf & kExpectIcw2) {
        WriteIcw2(value);
    } else if (regs_.icwf & kExpectIcw3) {
        WriteIcw3(value);
    } else if (regs_.icwf & kExpectIcw4) {
        WriteIcw4(value);
    } else {
        WriteOcw1(value);
    }
    OutputMayHaveChanged();
}

void Pic8259::WriteIcw1(uint8_t value) {
    // A true result abandons the write before any register has changed. The other command writers
    // do the same, so their trace call must stay ahead of the first assignment.
    if (TraceRegister(kIcw1, false, "=>Port0 = ICW1 = %.2lXh (start init, reset)",
                      uint32_t{value})) {
        return;
    }
    // SetLine and TakeRequest keep a positive count together with a set IRR bit, so an empty IRR
    // leaves no counts to clear.
    if (regs_.irr != 0) {
        for (int32_t& count : regs_.requestCount) {
            count = 0;
        }
    }
    regs_.icw[0] = value;
    regs_.irr = 0;
    regs_.isr = 0;
    regs_.imr = 0;
    regs_.ivi = 0;
    // Drops a pending poll, special mask mode, automatic EOI and automatic rotation in one go.
    regs_.wmd = 0;
    regs_.prm = kReadIrr;
    regs_.mpi = 0;
    regs_.icw[1] = 0;
    // Assigned, not added, so that restarting in mid-sequence forgets the words still owed. While
    // any flag is set, ResolveRequest selects nothing.
    regs_.icwf = kExpectIcw2;
    // A single controller has no cascade to describe, so it expects no ICW3.
    if (!(value & kIcw1Single)) {
        regs_.icwf |= kExpectIcw3;
        regs_.icw[2] = 0;
    }
    // Without IC4 the ICW4 of the previous initialisation stays in force.
    if (value & kIcw1Ic4) {
        regs_.icwf |= kExpectIcw4;
        regs_.icw[3] = 0;
    }
}

void Pic8259::WriteIcw2(uint8_t value) {
    // The processor is looked up just to word the trace message; the registers are set the same
    // way for either architecture.
    CpuInterface* cpu = machine != nullptr ? machine->GetMainCpu() : nullptr;
    if (TraceRegister(kIcw1 + 1, false, "=>Port1 = ICW2 = %.2lXh (%s)", uint32_t{value},
                      cpu != nullptr && cpu->GetArchitecture() == 1 ? "IRQ base index"
                                                                    : "interrupt table MSB")) {
        return;
    }
    regs_.icw[1] = value;
    // The line number takes the place of the low three bits in x86 mode. The full byte is kept in
    // icw[1], because 8080 mode needs it as the high address byte.
    regs_.ivi = value & 0xF8u;
    regs_.icwf &= ~kExpectIcw2;
    // ICW2 is the last word when ICW1 asked for neither ICW3 nor ICW4, as 12h does. Lines raised
    // during the initialisation were latched but not selectable, so they have to be looked at now.
    if (regs_.icwf == 0) {
        RequestCheckIfSelectable();
    }
}

void Pic8259::WriteIcw3(uint8_t value) {
    if (TraceRegister(kIcw1 + 2, false, "=>Port1 = ICW3 = %.2lXh (cascading)", uint32_t{value})) {
        return;
    }
    // Kept for the saved state; the selection of requests goes by cascadeLine_, not by this byte.
    regs_.icw[2] = value;
    regs_.icwf &= ~kExpectIcw3;
    if (regs_.icwf == 0) {
        RequestCheckIfSelectable();
    }
}

void Pic8259::WriteIcw4(uint8_t value) {
    if (TraceRegister(kIcw1 + 3, false, "=>Port1 = ICW4 = %.2lXh (%s,%s etc.)", uint32_t{value},
                      (value & kIcw4X86) ? "x86" : "i8080",
                      (value & kIcw4AutoEoi) ? "enable AutoEOI" : "disable AutoEOI")) {
        return;
    }
    regs_.icw[3] = value;
    regs_.icwf &= ~kExpectIcw4;
    // The bit is copied in place, so kAutoEoi must have the same value as kIcw4AutoEoi; otherwise
    // AcknowledgeRequest would miss the mode.
    regs_.wmd = (regs_.wmd & ~kAutoEoi) | (value & kIcw4AutoEoi);
    // Needs no test of icwf: WritePort1 comes here only when ICW2 and ICW3 are no longer awaited.
    RequestCheckIfSelectable();
}

void Pic8259::WriteOcw1(uint8_t value) {
    if (TraceRegister(kOcw1, false, "=>Port1 = OCW1 = %.2lXh (IMR interrupt mask)",
                      uint32_t{value})) {
        return;
    }
    // Masking leaves the IRR alone, so a request on a masked line stays latched until the mask is
    // lifted.
    regs_.imr = value;
    regs_.ocw[0] = value;
    // A request that arrived while masked would otherwise wait for the next unrelated raise.
    RequestCheckIfSelectable();
}

bool Pic8259::EndHighestInService(bool rotate) {
    // In special mask mode a masked line in service is left to a specific EOI: the handler that
    // masked itself lets lower priorities in, and their ordinary EOIs must end their own lines.
    const uint32_t eligible = regs_.isr & ~((regs_.wmd & kSpecialMask) ? regs_.imr : 0) & 0xFF;
    for (uint32_t i = 0; i < kLines; ++i) {
        const uint32_t line = (regs_.mpi + i) & kLineMask;
        if (eligible & (1u << line)) {
            regs_.isr &= ~(1u << line);
            if (rotate) {
                regs_.mpi = (line + 1) & kLineMask;
            }
            return true;
        }
    }
    return false;
}

void Pic8259::WriteOcw2(uint8_t value) {
    const char* format = "=>Port0 = OCW2 = %.2lXh";
    switch (value & 0xE0) {
        case 0x00:
            format = "=>Port0 = OCW2 = %.2lXh (disable autorotate priority mode)";
            break;
        case 0x20:
            format = "=>Port0 = OCW2 = %.2lXh (finish hi-priority interrupt and set priority)";
            break;
        case 0x60:
            format = "=>Port0 = OCW2 = %.2lXh (finish specified interrupt)";
            break;
        case 0x80:
            format = "=>Port0 = OCW2 = %.2lXh (enable autorotate priority mode)";
            break;
        case 0xA0:
            format = "=>Port0 = OCW2 = %.2lXh (finish hi-priority interrupt and rotate priority)";
            break;
        case 0xC0:
            format = "=>Port0 = OCW2 = %.2lXh (set priority)";
            break;
        case 0xE0:
            format = "=>Port0 = OCW2 = %.2lXh (finish specified interrupt and set priority)";
            break;
        default:
            break;
    }
    if (TraceRegister(kOcw1 + 1, false, format, uint32_t{value})) {
        return;
    }
    regs_.ocw[1] = value;
    // Bits 2-0 name a line only in the commands 60h, C0h and E0h; the others ignore them.
    const uint32_t level = value & kLineMask;
    // The rotation of OCW2 80h acts on automatic ends only; an EOI command rotates when its own
    // R bit (bit 7) says so.
    switch (value & 0xE0) {
        case 0x00:
            regs_.wmd &= ~kAutoRotate;
            break;
        case 0x20:  // non-specific end of interrupt
            // A non-specific EOI also cancels an outstanding poll command, which would otherwise
            // go on holding back ordinary interrupts.
            regs_.wmd &= ~kPollPending;
            EndHighestInService(false);
            break;
        case 0x60:  // specific end of interrupt
            // Ends exactly the named line, whatever its rank or mask; naming a line that is not in
            // service changes nothing.
            regs_.isr &= ~(1u << level);
            break;
        case 0x80:
            regs_.wmd |= kAutoRotate;
            break;
        case 0xA0:  // the line that ends gets the lowest priority
            regs_.wmd &= ~kPollPending;
            if (!EndHighestInService(true)) {
                // No line ended: the priority still moves on by one step.
                regs_.mpi = (regs_.mpi + 1) & kLineMask;
            }
            break;
        case 0xC0:
            regs_.mpi = (level + 1) & kLineMask;
            break;
        case 0xE0:
            regs_.mpi = (level + 1) & kLineMask;
            regs_.isr &= ~(1u << level);
            break;
        default:
            break;
    }
    // An EOI, a new priority order or a cancelled poll can free a request that was held back, and
    // no device will raise it again for that.
    RequestCheckIfSelectable();
}

void Pic8259::WriteOcw3(uint8_t value) {
    const char* format = "=>Port0 = OCW3 = %.2lXh";
    if (value & kOcw3Poll) {
        format = "=>Port0 = OCW3 = %.2lXh (enable polling mode)";
    } else if (value & 0x02) {
        format = "=>Port0 = OCW3 = %.2lXh (set port0 read mode)";
    }
    if (TraceRegister(kOcw1 + 2, false, format, uint32_t{value})) {
        return;
    }
    regs_.ocw[2] = value;
    // Poll wins over the read selection: 0Eh arms the poll and leaves the read mode as it was.
    if (value & kOcw3Poll) {
        regs_.wmd |= kPollPending;
    } else if (value & 0x02) {
        // The poll bit is clear on this path, so 0Ah stores 2 and 0Bh stores 3. The choice lasts
        // for later reads until another OCW3 or an ICW1 changes it.
        regs_.prm = value & 0x07u;
    }
    // The set/clear bit counts only together with its enable bit: 68h turns special mask mode on,
    // 48h turns it off and 08h leaves it alone.
    if (value & kOcw3Esmm) {
        regs_.wmd = (value & kOcw3Smm) ? (regs_.wmd | kSpecialMask) : (regs_.wmd & ~kSpecialMask);
    }
    RequestCheckIfSelectable();
}

uint8_t Pic8259::ReadPort0(bool quiet) {
    if (regs_.wmd & kPollPending) {
        // A poll command serves one read. A quiet read, which must not disturb the guest, leaves
        // it armed.
        if (!quiet) {
            regs_.wmd &= ~kPollPending;
        }
        uint32_t line = 0;
        // The forPoll argument is needed for quiet reads, where the pending flag is still set and
        // would block the selection.
        if (!ResolveRequest(&line, true)) {
            if (TraceQuietCheckBreak2(TraceReadPorts0, BreakReadPorts0, quiet,
                                      "<=Port0 = %.2lXh (Polling)", uint32_t{0})) {
                // Armed again so that the same read can be repeated with the same meaning.
                regs_.wmd |= kPollPending;
            }
            return 0;
        }
        const uint8_t value = static_cast<uint8_t>(0x80 + line);
        if (TraceQuietCheckBreak2(TraceReadPorts0, BreakReadPorts0, quiet,
                                  "<=Port0 = %.2lXh (Polling, IRR[%d]=off)", uint32_t{value},
                                  static_cast<int>(line))) {
            // Leaves before the acknowledge, so both the poll command and the request are still
            // there for a repeated read.
            regs_.wmd |= kPollPending;
            return value;
        }
        if (quiet) {
            return value;
        }
        // The 8259A takes the poll read as an interrupt acknowledge: the polled request goes in
        // service and the handler ends it with its own EOI; the interrupt it was serving stays.
        AcknowledgeRequest(line);
        OutputMayHaveChanged();
        // The poll no longer holds requests back: one still latched must not wait for an
        // unrelated raise.
        RequestCheckIfSelectable();
        return value;
    }
    uint32_t value = 0;
    // Reading IRR or ISR changes nothing, so there is nothing to undo and the trace results are
    // ignored.
    switch (regs_.prm) {
        case kReadIrr:
            value = regs_.irr & 0xFF;
            TraceRegister(kIrr, quiet, "<=Port0 = IRR = %.2lXh (interrupt request register)",
                          value);
            break;
        case kReadIsr:
            value = regs_.isr & 0xFF;
            TraceRegister(kIsr, quiet, "<=Port0 = ISR = %.2lXh (interrupt service register)",
                          value);
            break;
        default:  // only a loaded state can bring another read mode
            TraceRegister(kIrr, quiet, "<=Port0 = %.2lXh", value);
            break;
    }
    return static_cast<uint8_t>(value);
}

uint8_t Pic8259::ReadImr(bool quiet) {
    const uint32_t value = regs_.imr & 0xFF;
    TraceRegister(kImr, quiet, "<=Port1 = IMR = %.2lXh (interrupt mask register)", value);
    return static_cast<uint8_t>(value);
}

// ---- Debug menu ----

bool* Pic8259::RegisterSwitch(bool trace, int reg) {
    // Register numbers run through the ICWs, then the OCWs, then IRR, ISR and IMR. The OCW and
    // read groups subtract their first number: kOcw1 + 1 selects entry 1 of the OCW arrays.
    if (reg < kOcw1) {
        return trace ? &TraceWriteICW[reg] : &BreakWriteICW[reg];
    }
    if (reg < kIrr) {
        return trace ? &TraceWriteOCW[reg - kOcw1] : &BreakWriteOCW[reg - kOcw1];
    }
    bool* const reads[2][3] = {{&TraceReadIRR, &TraceReadISR, &TraceReadIMR},
                               {&BreakReadIRR, &BreakReadISR, &BreakReadIMR}};
    return reads[trace ? 0 : 1][reg - kIrr];
}

bool* Pic8259::PortSwitch(bool trace, int reg) {
    // ICW1, OCW2, OCW3, IRR and ISR are reached through port 0, the others through port 1.
    const bool port0 =
        reg == kIcw1 || reg == kOcw1 + 1 || reg == kOcw1 + 2 || reg == kIrr || reg == kIsr;
    // Numbers below kIrr stand for registers that the guest writes, the rest for those it reads.
    if (reg < kIrr) {
        return port0 ? (trace ? &TraceWritePorts0 : &BreakWritePorts0)
                     : (trace ? &TraceWritePorts1 : &BreakWritePorts1);
    }
    return port0 ? (trace ? &TraceReadPorts0 : &BreakReadPorts0)
                 : (trace ? &TraceReadPorts1 : &BreakReadPorts1);
}

// BindSettings and BuildMenu share these rows, so a setting and its menu entry act on the same
// switch. The rows hold pointers into this object and must not outlive it.
std::vector<switch_menu::SwitchPair> Pic8259::SwitchRows() {
    // The registers' setting names and entries.
    static constexpr const char* kRegisterRows[kRegisters][2] = {
        {"WriteICW0", "Write ICW1 (Start Initialization, Reset State)"},
        {"WriteICW1", "Write ICW2 (x86-IRQ base index, i8080-interrupt table MSB)"},
        {"WriteICW2", "Write ICW3 (Cascading MasterConfig/SlaveId)"},
        {"WriteICW3", "Write ICW4 (x86/i8080, AutoEOI, Full Nesting, M/S Buffering)"},
        {"WriteOCW0", "Write OCW1 (IRM - Interrupt Mask Register)"},
        {"WriteOCW1", "Write OCW2 (EOI, AutoRotate, Priority)"},
        {"WriteOCW2", "Write OCW3 (Polling, ReadMode, SpecialMask)"},
        {"ReadIRR", "Read IRR (Interrupt Request Register)"},
        {"ReadISR", "Read IRR (Interrupt Service Register)"},
        {"ReadIMR", "Read IRM (Interrupt Mask Register)"},
    };
    std::vector<switch_menu::SwitchPair> rows;
    for (int reg = 0; reg < kRegisters; ++reg) {
        // The names are looked up by register number, so kRegisterRows has to keep the order of
        // the numbers. The last field is true for the first OCW and the first read register.
        rows.push_back({0, kRegisterRows[reg][0], kRegisterRows[reg][1], RegisterSwitch(true, reg),
                        RegisterSwitch(false, reg), reg == kOcw1 || reg == kIrr});
    }
    rows.push_back(
        {1, "WritePorts0", "Write Port 0 (ICW1,OCW2,OCW3)", &TraceWritePorts0, &BreakWritePorts0});
    rows.push_back(
        {1, "ReadPorts0", "Read Port 0 (IRR,ISR,Polling)", &TraceReadPorts0, &BreakReadPorts0});
    rows.push_back({1, "WritePorts1", "Write Port 1 (ICW2,ICW3,ICW4,OCW1)", &TraceWritePorts1,
                    &BreakWritePorts1});
    rows.push_back({1, "ReadPorts1", "Read Port 1 (IMR)", &TraceReadPorts1, &BreakReadPorts1});
    // Group 2 holds the raise switches and group 3 the process switches. The lines are numbered
    // 0-7 within this controller, whereas the trace messages add IrqBase.
    for (int group = 2; group < 4; ++group) {
        for (int32_t i = 0; i < kLines; ++i) {
            const bool raise = group == 2;
            switch_menu::SwitchPair row{group,
                                        {},
                                        common::NarrowString::Formatted("IRQ Line %ld", i),
                                        raise ? &TraceRaiseIRQ[i] : &TraceProcessIRQ[i],
                                        raise ? &BreakRaiseIRQ[i] : &BreakProcessIRQ[i]};
            row.key = common::NarrowString::Formatted(raise ? "RaiseIRQ%ld" : "ProcessIRQ%ld", i);
            rows.push_back(row);
        }
    }
    return rows;
}

void Pic8259::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind != kMenuDebug || menu == nullptr) {
        return;
    }
    // The titles are in the order of the group numbers 0-3 that SwitchRows assigns; a new group
    // needs a title at the matching place.
    switch_menu::AddPairMenu(menu, SwitchRows(), {"Registers", "Ports", "Raise IRQ", "Process IRQ"});
}

// ---- State ----

bool Pic8259::VisitState(common::StateVisitor& s) {
    // The chain stops at the first record that fails. Only the base class's state and the
    // registers are visited; the cascade line and the watcher are not.
    if (!InterruptController::VisitState(s) || !s.Expect(kStateVersion, "VER") ||
        !s.As<int32_t>(regs_.irr, "IRR") || !s.As<int32_t>(regs_.isr, "ISR") ||
        !s.As<int32_t>(regs_.imr, "IMR")) {
        return false;
    }
    // The counts are stored apart from the IRR bits, so a loaded state can hold a pair that does
    // not match; TakeRequest copes with that.
    for (int32_t i = 0; i < kLines; ++i) {
        if (!s(regs_.requestCount[i], common::NarrowString::Formatted("IRR%.1ld", i))) {
            return false;
        }
    }
    // MPI is kept as stored; every use masks it to a line number.
    return s.As<int32_t>(regs_.icw[0], "ICW1") && s.As<int32_t>(regs_.icw[1], "ICW2") &&
           s.As<int32_t>(regs_.icw[2], "ICW3") && s.As<int32_t>(regs_.icw[3], "ICW4") &&
           s.As<int32_t>(regs_.icwf, "ICWF") && s.As<int32_t>(regs_.ocw[0], "OCW1") &&
           s.As<int32_t>(regs_.ocw[1], "OCW2") && s.As<int32_t>(regs_.ocw[2], "OCW3") &&
           s.As<int32_t>(regs_.mpi, "MPI") && s.As<int32_t>(regs_.ivi, "IVI") &&
           s.As<int32_t>(regs_.prm, "PRM") && s.As<int32_t>(regs_.wmd, "WMD");
}

}  // namespace emu
