// SPDX-License-Identifier: GPL-2.0-or-later
// Intel 8259A programmable interrupt controller: eight request lines, the request, in-service
// and mask registers, initialisation words ICW1-ICW4, operation words OCW1-OCW3, fixed and
// rotating priority, automatic end of interrupt, special mask mode and the poll command.
//
// Not emulated: cascading (ICW3 is stored only), level-triggered sensing (LTIM is stored only)
// and buffered mode (ICW4 bits 2-3 are stored only). A request is latched from the source's raise
// until the source lowers it or the processor takes it. The special fully nested mode (ICW4
// bit 4) acts only on the line that a cascade pair wires to its slave (SetCascadeLine).
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/interrupt_system.h"
#include "emu/devices/switch_menu.h"

namespace emu {

class Pic8259 : public InterruptController {
public:
    static constexpr int kLines = 8;

    // Bits of the mode flags (WMD).
    static constexpr uint32_t kAutoRotate = 0x01;
    static constexpr uint32_t kAutoEoi = 0x02;
    static constexpr uint32_t kSpecialMask = 0x04;
    static constexpr uint32_t kPollPending = 0x08;

    // Bits of the expected initialisation words (ICWF).
    static constexpr uint32_t kExpectIcw2 = 0x01;
    static constexpr uint32_t kExpectIcw3 = 0x02;
    static constexpr uint32_t kExpectIcw4 = 0x04;

    // Port 0 read modes (PRM).
    static constexpr uint32_t kReadIrr = 2;
    static constexpr uint32_t kReadIsr = 3;

    // The registers as the guest and the state records see them; each is held in 32 bits of
    // which the guest sees the low byte.
    struct Registers {
        uint32_t irr = 0;
        uint32_t isr = 0;
        uint32_t imr = 0;
        // Per line: 1 while its request is latched.
        int32_t requestCount[kLines] = {};
        uint32_t icw[4] = {};
        uint32_t icwf = 0;
        uint32_t ocw[3] = {};
        // The line with the highest priority; priority falls from it upward, modulo 8.
        uint32_t mpi = 0;
        // ICW2 with bits 2-0 cleared.
        uint32_t ivi = 0;
        uint32_t prm = kReadIrr;
        uint32_t wmd = 0;
    };

    Pic8259();
    ~Pic8259() override;

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool CheckSettings(bool enabledOnly) override;
    // Registers with the interrupt system, then resets every register.
    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool VisitState(common::StateVisitor& s) override;

    // consume 0 peeks at the request the processor may take now; 1 takes it.
    bool Acknowledge(uint8_t consume, uint32_t* line, uint8_t* vector, uint32_t* address) override;
    // Raises (level 1) or lowers request line (line AND 7); true when the change was taken.
    bool SetLine(uint32_t line, uint8_t level) override;
    // Whether the request bit of the line (any line for a negative one) is set.
    bool IsPending(int32_t line) override;

    // Declares the two ports at base (base: port 0, base + 1: port 1); a negative base only
    // removes an earlier declaration.
    bool ConnectPorts(int32_t base);

    static bool ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet);
    static bool WritePort(void* context, uint32_t port, uint32_t size, const void* value);

    // Register operations of the ports.
    void WritePort0(uint8_t value);
    void WritePort1(uint8_t value);
    uint8_t ReadPort0(bool quiet);
    uint8_t ReadImr(bool quiet);

    // Rank of line in the present priority order: 0 for the highest.
    uint32_t PriorityRank(uint32_t line) const;
    // The highest-priority line in service; false when none is.
    bool FindHighestInService(uint32_t* line) const;
    // The request that may interrupt the processor now; false when there is none. A poll
    // read selects as if no poll command were pending.
    bool ResolveRequest(uint32_t* line, bool forPoll = false) const;

    const Registers& Regs() const { return regs_; }

    // Told after every change that may move the INT output, that is the request the controller
    // would deliver now: a raise or lower, an acknowledge, a port access. A cascade drives its
    // master's line from a slave's output through it. Not saved.
    using OutputWatch = void (*)(void* context);
    void WatchOutput(OutputWatch watch, void* context) {
        watch_ = watch;
        watchContext_ = context;
    }

    // IRQ number of line 0 in trace lines (8 for the second controller of a pair); not saved.
    uint32_t IrqBase = 0;

    // The line that a slave drives (the master of a cascade pair; none by default). In the
    // special fully nested mode its request is taken while it is in service, for a slave
    // request above the one it serves. Wiring, not saved.
    void SetCascadeLine(int32_t line) { cascadeLine_ = line; }

    // Debug switches, bound as settings.
    bool TraceRaiseIRQ[kLines] = {};
    bool TraceProcessIRQ[kLines] = {};
    bool BreakRaiseIRQ[kLines] = {};
    bool BreakProcessIRQ[kLines] = {};
    bool TraceReadPorts0 = false;
    bool TraceReadPorts1 = false;
    bool TraceWritePorts0 = false;
    bool TraceWritePorts1 = false;
    bool BreakReadPorts0 = false;
    bool BreakReadPorts1 = false;
    bool BreakWritePorts0 = false;
    bool BreakWritePorts1 = false;
    bool TraceWriteICW[4] = {};
    bool BreakWriteICW[4] = {};
    bool TraceWriteOCW[3] = {};
    bool BreakWriteOCW[3] = {};
    bool TraceReadIRR = false;
    bool BreakReadIRR = false;
    bool TraceReadISR = false;
    bool BreakReadISR = false;
    bool TraceReadIMR = false;
    bool BreakReadIMR = false;

private:
    void WriteIcw1(uint8_t value);
    void WriteIcw2(uint8_t value);
    void WriteIcw3(uint8_t value);
    void WriteIcw4(uint8_t value);
    void WriteOcw1(uint8_t value);
    void WriteOcw2(uint8_t value);
    void WriteOcw3(uint8_t value);
    // Clears the in-service bit of the highest-priority line in service (rotating after it
    // when rotate), skipping masked lines in special mask mode; false when no line ended.
    bool EndHighestInService(bool rotate);
    // Takes one latched request of line out of the request register.
    void TakeRequest(uint32_t line);
    // What an interrupt acknowledge does to line: takes its request and puts it in service, or
    // with automatic EOI ends it at once (rotating after it with automatic rotation).
    void AcknowledgeRequest(uint32_t line);
    // The vector and the address that line would be delivered with.
    uint8_t VectorOf(uint32_t line) const;
    uint32_t AddressOf(uint32_t line) const;
    // After a write that may let a waiting request through: asks the processor to look.
    void RequestCheckIfSelectable();
    // Tells the output watch, if any.
    void OutputMayHaveChanged();
    // The registers in the order of their switches: ICW1 .. ICW4, OCW1 .. OCW3, then the IRR,
    // ISR and IMR reads.
    enum Register : int { kIcw1 = 0, kOcw1 = 4, kIrr = 7, kIsr = 8, kImr = 9, kRegisters = 10 };
    // The trace or break switch of a register, and that of the port it is reached through.
    bool* RegisterSwitch(bool trace, int reg);
    bool* PortSwitch(bool trace, int reg);
    // The trace line and break check of an access to reg, with its own switches and its port's.
    template <typename... Args>
    bool TraceRegister(int reg, bool quiet, const char* format, Args... args) {
        const bool trace = *PortSwitch(true, reg) || *RegisterSwitch(true, reg);
        const bool breakOn = *PortSwitch(false, reg) || *RegisterSwitch(false, reg);
        return reg < kIrr ? TraceAccessCheckBreak(trace, breakOn, false, format, args...)
                          : TraceQuietCheckBreak2(trace, breakOn, quiet, format, args...);
    }
    // The pairs of trace and break switches in the order of the settings and the debug menu:
    // registers, ports, raise and process per line.
    std::vector<switch_menu::SwitchPair> SwitchRows();

    Registers regs_;
    int32_t cascadeLine_ = -1;
    OutputWatch watch_ = nullptr;
    void* watchContext_ = nullptr;
};

}  // namespace emu
