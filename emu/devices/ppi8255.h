// SPDX-License-Identifier: GPL-2.0-or-later
// The Intel 8255 programmable peripheral interface: ports A, B and C and a control register at
// four consecutive I/O ports. The chip keeps a latch per port and the directions and group modes
// of the last mode-set word; an owner (the machine) decides what the pins are wired to through
// a read and a write callback. In the PC/XT port A carries the keyboard byte or the switches,
// port B the system control bits (timer gate, speaker, keyboard acknowledge) and port C the
// switch nibble.
//
// Not emulated: the strobed and bidirectional modes are decoded, stored and traced, but every
// port behaves as in the basic mode (no strobes, no handshake bits in port C, no interrupts).
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/device.h"
#include "emu/core/param_set.h"
#include "emu/devices/switch_menu.h"

namespace emu {

class Ppi8255 : public Device {
public:
    enum Register : uint32_t { kPortA = 0, kPortB = 1, kPortC = 2, kControl = 3 };

    Ppi8255();
    ~Ppi8255() override;

    // With enabledOnly false the sixteen switches; then the children.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool CheckSettings(bool enabledOnly) override;
    // Every port an output, both groups basic, latches and control word 0.
    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    // The device state, then "VER", "CTRL", "A", "B", "C".
    bool VisitState(common::StateVisitor& s) override;

    // Connects the owner callbacks and declares the four ports at base as "Ports" (declare),
    // requested with enabled. A negative base disconnects; it answers true only when the three
    // pointers are null.
    bool ConnectPorts(void* newOwner, PortReadHandler read, PortWriteHandler write, int32_t base,
                      bool declare, bool enabledRequest, bool resourceFlag);

    // The port-map handlers; byte accesses only. context is the PPI.
    static bool ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet);
    static bool WritePort(void* context, uint32_t port, uint32_t size, const void* value);
    // Their byte accesses: the register (Register) at port's offset from the base.
    uint32_t RegisterAt(uint32_t port) const;
    uint8_t ReadRegister(uint32_t port, bool quiet);
    void WriteRegister(uint32_t port, uint8_t value);

    void WriteA(uint32_t value);
    void WriteB(uint32_t value);
    void WriteC(uint32_t value);
    void WriteControl(uint32_t value);
    uint8_t ReadA(bool quiet);
    uint8_t ReadB(bool quiet);
    uint8_t ReadC(bool quiet);
    uint8_t ReadControl(bool quiet);

    bool TraceReadCTRL = false;
    bool BreakReadCTRL = false;
    bool TraceWriteCTRL = false;
    bool BreakWriteCTRL = false;
    bool TraceReadA = false;
    bool BreakReadA = false;
    bool TraceWriteA = false;
    bool BreakWriteA = false;
    bool TraceReadB = false;
    bool BreakReadB = false;
    bool TraceWriteB = false;
    bool BreakWriteB = false;
    bool TraceReadC = false;
    bool BreakReadC = false;
    bool TraceWriteC = false;
    bool BreakWriteC = false;

    // The "Ports" resource's variables.
    bool portsEnabled = false;
    int64_t basePort = 0;
    uint64_t portCount = 0;
    // The owner and its callbacks; the PPI's own handlers stand for none.
    PortReadHandler ownerRead = &Ppi8255::ReadPort;
    PortWriteHandler ownerWrite = &Ppi8255::WritePort;
    void* owner = this;

    // The last mode-set word and the port latches (8-bit values).
    uint32_t ctrl = 0;
    uint32_t regA = 0;
    uint32_t regB = 0;
    uint32_t regC = 0;
    // The decoding of ctrl: directions (1 input) and group modes.
    uint32_t inputA = 0;
    uint32_t inputB = 0;
    uint32_t inputCHigh = 0;
    uint32_t inputCLow = 0;
    uint32_t modeGroupA = 0;
    uint32_t modeGroupB = 0;

private:
    // One row per register and direction: its switches, setting names and debug-menu entry.
    std::vector<switch_menu::SwitchPair> SwitchRows();
    // Sets the six decoded fields from a mode-set word.
    void Decode(uint32_t word);
    bool HasOwnerRead() const;
    bool HasOwnerWrite() const;
    // The write of port A or B: its direction, latch, switches and port offset.
    void WriteLatch(Register reg, uint32_t value, uint32_t input, uint32_t* latch, bool trace,
                    bool breakOn);
    // The read of port A, B or C.
    uint8_t ReadLatch(Register reg, bool quiet, uint32_t latch, const char* mark, bool trace,
                      bool breakOn);
    void CallOwnerWrite(Register reg, uint8_t byte);
};

}  // namespace emu
