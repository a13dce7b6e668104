// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/ppi8255.h"

#include <algorithm>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/port_map.h"
#include "emu/devices/switch_menu.h"

namespace emu {

namespace {

// Emulates an 8255 by turning port accesses into register reads and writes, with an optional owner
// that supplies or receives the data bytes. ReadPort and WritePort reduce the port to a register
// number through RegisterAt and go on to the method for that register. A data write stores its
// latch and then calls the owner, unless the port is an input or a break stops it; a data read
// asks the owner first and falls back to the latch. Directions and modes are set in Decode alone
// and must agree with ctrl, which holds the last mode word and is what the saved state keeps.
constexpr uint8_t kVersion = 0;
constexpr int32_t kMinBusRate = 50;
constexpr uint64_t kPortCount = 4;

const char* const kModeNames[3] = {"basicIO", "strobedIO", "bidirectBus"};
const char* const kDirectionNames[2] = {"out", "in"};

const char* ModeName(uint32_t mode) {
    // The clamp keeps the index inside the table, so a value above 2 takes the last name.
    return kModeNames[std::min<uint32_t>(mode, 2)];
}

const char* DirectionName(uint32_t input) {
    return kDirectionNames[input != 0 ? 1 : 0];
}

// The trace of a port write: with an owner the switches alone decide; the chip's own latch is
// also traced while the debugger steps.
template <typename... Args>
bool TraceWrite(Ppi8255& ppi, bool trace, bool breakOn, const char* format, Args... args) {
    return ppi.ownerWrite != nullptr
               ? ppi.TraceCheckBreak(trace, breakOn, format, args...)
               : ppi.TraceQuietCheckBreak(trace, breakOn, false, format, args...);
}

}  // namespace

Ppi8255::Ppi8255() {
    name.Assign("PPI I8255", -1);
    id.Assign("PPI", -1);
}

Ppi8255::~Ppi8255() = default;

bool Ppi8255::ConnectPorts(void* newOwner, PortReadHandler read, PortWriteHandler write,
                           int32_t base, bool declare, bool enabledRequest, bool resourceFlag) {
    // When the removal fails, the old owner, handlers and base all stay in force.
    if (!params->Remove("Ports")) {
        return false;
    }
    owner = nullptr;
    ownerRead = nullptr;
    ownerWrite = nullptr;
    // A negative base disconnects the chip. That counts as success only if no owner or handler was
    // passed, since those would have no ports to serve.
    if (base < 0) {
        return newOwner == nullptr && read == nullptr && write == nullptr;
    }
    owner = newOwner;
    ownerRead = read;
    ownerWrite = write;
    basePort = base;
    portCount = kPortCount;
    if (!declare) {
        // Whoever connects the chip routes the ports to its handlers.
        portsEnabled = true;
        return true;
    }
    portsEnabled = enabledRequest;
    // The range takes the addresses of portsEnabled, basePort and portCount, so these have to be
    // members that outlive the call, and they are filled in beforehand.
    return params->AddPortRange("Ports", resourceFlag, &portsEnabled,
                                reinterpret_cast<uint64_t*>(&basePort), &portCount,
                                &Ppi8255::ReadPort, &Ppi8255::WritePort);
}

bool Ppi8255::HasOwnerRead() const {
    // The chip's own handler does not count as an owner: with this chip as its context, ReadLatch
    // would call ReadPort, which leads back to ReadLatch without end.
    return ownerRead != nullptr && ownerRead != &Ppi8255::ReadPort;
}

bool Ppi8255::HasOwnerWrite() const {
    // The same guard for writes, where WritePort would come back here through CallOwnerWrite.
    return ownerWrite != nullptr && ownerWrite != &Ppi8255::WritePort;
}

// ---- Port handlers --------------------------------------------------------------------------

bool Ppi8255::ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet) {
    auto* self = static_cast<Ppi8255*>(context);
    return ReadByteWide(size, value, [&] { return self->ReadRegister(port, quiet != 0); });
}

bool Ppi8255::WritePort(void* context, uint32_t port, uint32_t size, const void* value) {
    auto* self = static_cast<Ppi8255*>(context);
    return WriteByteWide(size, value, [&](uint8_t byte) { self->WriteRegister(port, byte); });
}

uint32_t Ppi8255::RegisterAt(uint32_t port) const {
    // Only the low bytes are compared, and the difference is taken modulo 4, so the base need not
    // be a multiple of four and may sit just below a 256-port boundary: base FEh and port 101h
    // give 01h - FEh, whose low two bits are 3, the control register.
    return ((port & 0xFF) - static_cast<uint32_t>(basePort & 0xFF)) & 3;
}

uint8_t Ppi8255::ReadRegister(uint32_t port, bool quiet) {
    switch (RegisterAt(port)) {
        case kPortA:
            return ReadA(quiet);
        case kPortB:
            return ReadB(quiet);
        case kPortC:
            return ReadC(quiet);
        default:  // control register
            return ReadControl(quiet);
    }
}

void Ppi8255::WriteRegister(uint32_t port, uint8_t value) {
    switch (RegisterAt(port)) {
        case kPortA:
            WriteA(value);
            break;
        case kPortB:
            WriteB(value);
            break;
        case kPortC:
            WriteC(value);
            break;
        default:  // control register
            WriteControl(value);
            break;
    }
}

// ---- Writes ---------------------------------------------------------------------------------

void Ppi8255::CallOwnerWrite(Register reg, uint8_t byte) {
    // The port is rebuilt from the base and the register, so the owner sees one of the four base
    // ports even if the access came in at an address that RegisterAt folded.
    if (HasOwnerWrite()) {
        ownerWrite(owner, static_cast<uint32_t>(basePort) + reg, 1, &byte);
    }
}

void Ppi8255::WriteLatch(Register reg, uint32_t value, uint32_t input, uint32_t* latch, bool trace,
                         bool breakOn) {
    // Serves ports A and B, which have one direction each; port C is split in halves and is
    // handled in WriteC.
    const char letter = reg == kPortA ? 'A' : 'B';
    if (input != 0) {
        // An input port keeps its latch whatever the break decision.
        if (reg == kPortA) {
            TraceQuietCheckBreak(trace, breakOn, false, ">RegA = %.2lXh (*)", value);
        } else {
            TraceQuietCheckBreak(trace, breakOn, false, "=>RegB = %.2lXh (*)", value);
        }
        return;
    }
    // The break is decided before anything changes, so an abandoned write leaves both the latch
    // and the owner untouched.
    if (TraceWrite(*this, trace, breakOn, "=>Reg%c = %.2lXh", letter, value)) {
        return;
    }
    *latch = value;
    CallOwnerWrite(reg, static_cast<uint8_t>(value));
}

void Ppi8255::WriteA(uint32_t value) {
    WriteLatch(kPortA, value, inputA, &regA, TraceWriteA, BreakWriteA);
}

void Ppi8255::WriteB(uint32_t value) {
    WriteLatch(kPortB, value, inputB, &regB, TraceWriteB, BreakWriteB);
}

void Ppi8255::WriteC(uint32_t value) {
    // With both halves as inputs the value is only traced: regC stays and the owner is not called.
    if (inputCHigh != 0 && inputCLow != 0) {
        TraceQuietCheckBreak(TraceWriteC, BreakWriteC, false, "=>RegC = %.2lXh (*)", value);
        return;
    }
    // Where only one half is an output, the line names it: 'l' for the lower, 'h' for the upper.
    const bool half = inputCHigh != 0 || inputCLow != 0;
    if (half ? TraceWrite(*this, TraceWriteC, BreakWriteC, "=>RegC%c = %.2lXh",
                          inputCHigh != 0 ? 'l' : 'h', value)
             : TraceWrite(*this, TraceWriteC, BreakWriteC, "=>RegC = %.2lXh", value)) {
        return;
    }
    // Each half is merged only if it is an output. With the upper half an input, regC at A5h and
    // 3Ch written, the upper digit stays and the result is ACh.
    if (inputCHigh == 0) {
        regC = (value & 0xF0) | (regC & 0x0F);
    }
    if (inputCLow == 0) {
        regC = (value & 0x0F) | (regC & 0xF0);
    }
    // The owner gets the merged latch, not the written value, so an input half shows its old bits.
    CallOwnerWrite(kPortC, static_cast<uint8_t>(regC));
}

void Ppi8255::Decode(uint32_t word) {
    // A set direction bit means input. 99h, for example, makes port A and both halves of C inputs
    // and port B an output, with both groups in mode 0. Bit 7 is not looked at, so callers must
    // sort out bit commands first.
    inputCLow = word & 0x01;
    inputB = (word >> 1) & 1;
    modeGroupB = (word >> 2) & 1;
    inputCHigh = (word >> 3) & 1;
    inputA = (word >> 4) & 1;
    // Bit 6 selects the bidirectional mode whatever bit 5 says.
    modeGroupA = (word & 0x40) != 0 ? 2 : (word >> 5) & 1;
}

void Ppi8255::WriteControl(uint32_t value) {
    // Bit 7 tells the two commands of this register apart: set for a mode word, clear for a change
    // to a single bit of port C.
    if ((value & 0x80) != 0) {
        // Worked out here as well as in Decode because the trace line comes before the fields may
        // change. The two expressions have to stay the same.
        const uint32_t groupA = (value & 0x40) != 0 ? 2 : (value >> 5) & 1;
        if (TraceQuietCheckBreak(
                TraceWriteCTRL, BreakWriteCTRL, false,
                "=>CTRL = %.2lXh (ModeACh=%s, RegA=%s, RegCh=%s, ModeBCl=%s, RegB=%s, RegCl=%s)",
                value, ModeName(groupA), DirectionName(value & 0x10), DirectionName(value & 0x08),
                ModeName((value >> 2) & 1), DirectionName(value & 0x02),
                DirectionName(value & 0x01))) {
            return;
        }
        Decode(value);
        // Only mode words are kept. A bit command stored here would make a later load decode wrong
        // directions.
        ctrl = value;
        return;
    }
    // Bit set/reset of port C: bits 1-3 the bit, bit 0 its value; bits 4-6 are ignored.
    const uint32_t bit = (value >> 1) & 7;
    const uint32_t level = value & 1;
    if (TraceQuietCheckBreak(TraceWriteCTRL, BreakWriteCTRL, false,
                             "=>CTRL = %.2lXh (RegC[%ld]=%ld)", value, bit, level)) {
        return;
    }
    // Going through WriteC applies the direction check, the port C trace and break, and the owner
    // call to bit commands too. With regC at 00h, 07h selects bit 3 with level 1 and writes 08h;
    // 06h clears it again. A bit in an input half does not change.
    WriteC((regC & ~(1u << bit)) | (level << bit));
}

// ---- Reads ----------------------------------------------------------------------------------

uint8_t Ppi8255::ReadLatch(Register reg, bool quiet, uint32_t latch, const char* mark, bool trace,
                           bool breakOn) {
    const char letter = static_cast<char>('A' + reg);
    // Preset to the latch, so an owner that returns true without storing a byte yields the latch
    // value.
    uint8_t buffer = static_cast<uint8_t>(latch);
    const uint32_t port = static_cast<uint32_t>(basePort) + reg;
    // The last argument asks for a quiet read. With the break switch on, even a guest's read
    // starts quietly, because the value is needed for the trace line before it is known whether
    // the read goes ahead. Without an owner, or when it returns false, the latch is used below.
    if (HasOwnerRead() && ownerRead(owner, port, 1, &buffer, breakOn ? 1 : (quiet ? 1 : 0))) {
        // A quiet read turns off both switches here, so it can neither trace nor break.
        const bool abandon =
            TraceCheckBreak(trace && !quiet, breakOn && !quiet, "<=Reg%c = %.2lXh %s", letter,
                            static_cast<uint32_t>(buffer), mark);
        if (breakOn && !quiet && !abandon) {
            // The owner only looked while the break was decided; the break let the read through
            // (the debugger passes the instruction it stopped), so the guest's read happens now,
            // with what it changes (a key taken, the timer's output brought up to date).
            buffer = static_cast<uint8_t>(latch);
            if (!ownerRead(owner, port, 1, &buffer, 0)) {
                return static_cast<uint8_t>(latch);
            }
        }
        return buffer;
    }
    // The result can be ignored: reading the latch changes nothing, so a break has nothing to hold
    // back.
    TraceQuietCheckBreak(trace, breakOn, quiet, "<=Reg%c = %.2lXh %s", letter, latch & 0xFF, mark);
    return static_cast<uint8_t>(latch);
}

uint8_t Ppi8255::ReadA(bool quiet) {
    return ReadLatch(kPortA, quiet, regA, inputA != 0 ? " " : "(*)", TraceReadA, BreakReadA);
}

uint8_t Ppi8255::ReadB(bool quiet) {
    return ReadLatch(kPortB, quiet, regB, inputB != 0 ? " " : "(*)", TraceReadB, BreakReadB);
}

uint8_t Ppi8255::ReadC(bool quiet) {
    // The (*) mark shows that the port is not purely an input; for port C one output half is
    // enough.
    const bool bothInputs = inputCHigh != 0 && inputCLow != 0;
    return ReadLatch(kPortC, quiet, regC, bothInputs ? " " : "(*)", TraceReadC, BreakReadC);
}

uint8_t Ppi8255::ReadControl(bool quiet) {
    TraceQuietCheckBreak(TraceReadCTRL, BreakReadCTRL, quiet, "<=CTRL = %.2lXh", ctrl & 0xFF);
    // Returns the last mode word with bit 7 still set, or the 0 left by Init.
    return static_cast<uint8_t>(ctrl);
}

// ---- Life cycle -----------------------------------------------------------------------------

std::vector<switch_menu::SwitchPair> Ppi8255::SwitchRows() {
    // Settings and menu both take their switches from this table, so a row added here appears in
    // both. The leading number is the group, 0 for writes and 1 for reads, in the order of the
    // titles passed in BuildMenu. The rows point into this object and must not outlive it.
    return {
        {0, "WriteCTRL", "Write CTRL", &TraceWriteCTRL, &BreakWriteCTRL},
        {0, "WriteA", "Write A", &TraceWriteA, &BreakWriteA},
        {0, "WriteB", "Write B", &TraceWriteB, &BreakWriteB},
        {0, "WriteC", "Write C", &TraceWriteC, &BreakWriteC},
        {1, "ReadCTRL", "Read CTRL", &TraceReadCTRL, &BreakReadCTRL},
        {1, "ReadA", "Read A", &TraceReadA, &BreakReadA},
        {1, "ReadB", "Read B", &TraceReadB, &BreakReadB},
        {1, "ReadC", "Read C", &TraceReadC, &BreakReadC},
    };
}

bool Ppi8255::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    // The switches are bound only on a full pass; an enabledOnly pass goes straight to the base
    // class.
    if (!enabledOnly && node != nullptr) {
        switch_menu::BindSwitchPairs(node, SwitchRows());
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

bool Ppi8255::CheckSettings(bool enabledOnly) {
    return CompositeObject::CheckSettings(enabledOnly);
}

bool Ppi8255::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    *rate = std::max(*rate, kMinBusRate);
    ctrl = regA = regB = regC = 0;
    // Keeps the fields in step with the cleared ctrl: all zero is mode 0 with the ports as
    // outputs.
    Decode(0);
    return true;
}

void Ppi8255::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind == kMenuDebug && menu != nullptr) {
        switch_menu::AddPairMenu(menu, SwitchRows(), {"Write Registers", "Read Registers"});
    }
}

bool Ppi8255::VisitState(common::StateVisitor& s) {
    // One chain both saves and loads, so its order is the layout of the stored state and must not
    // be changed under the same version. The first failing step skips the rest.
    const bool ok = Device::VisitState(s) && s.Expect(kVersion, "VER") &&
                    s.As<int32_t>(ctrl, "CTRL") && s.As<int32_t>(regA, "A") &&
                    s.As<int32_t>(regB, "B") && s.As<int32_t>(regC, "C");
    // Directions and modes are not stored but derived from ctrl. This runs even after a failed
    // load, so they still match whatever ctrl then holds.
    if (s.Loading()) {
        Decode(ctrl);
    }
    return ok;
}

}  // namespace emu
