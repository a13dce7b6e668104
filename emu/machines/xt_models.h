// SPDX-License-Identifier: GPL-2.0-or-later
// The nine models of the PC/XT family. Each one fixes its row of the model table at construction
// (model id, display name, kind, default sub-model, processor model and clock, RAM maximum and
// minimum bus rate); four of them also change an operation of the family.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "emu/machines/pc_xt_machine.h"

namespace emu {

// One row of the model table.
struct XtModelRow {
    int32_t kind;
    const char* modelId;
    const char* displayName;
    int32_t defaultSubModel;
    int32_t cpuModel;
    int32_t cpuClockHz;
    int32_t maxRamKb;
    int32_t minSyncRate;
};

// The row of kind, or null for a kind outside 0..8.
const XtModelRow* FindXtModelRow(int32_t kind);

class QorXtMachine : public PcXtMachine {
public:
    QorXtMachine();
    PcMachine* Clone() override;
};

class XtCloneMachine : public PcXtMachine {
public:
    XtCloneMachine();
    PcMachine* Clone() override;
    // The four BIOS variants; *separatorBefore is set for all but the first.
    const char* GetSubmodelName(int index, bool* separatorBefore) override;
    // index < 0 answers the current variant; 0..15 select codes 20h-2Fh; others answer -1.
    int SetSubmodel(int index) override;
};

class Pc5150Machine : public PcXtMachine {
public:
    Pc5150Machine();
    PcMachine* Clone() override;
};

class Pc5160Machine : public PcXtMachine {
public:
    Pc5160Machine();
    PcMachine* Clone() override;
};

class Es184xMachine : public PcXtMachine {
public:
    Es184xMachine();
    PcMachine* Clone() override;
    // The family's tree, and the keyboard offers the RUS/LAT keys.
    bool CreateSubsystems() override;
};

class Iskra103xMachine : public PcXtMachine {
public:
    Iskra103xMachine();
    PcMachine* Clone() override;
};

class Mk88Machine : public PcXtMachine {
public:
    Mk88Machine();
    PcMachine* Clone() override;
};

class Poisk1Machine : public PcXtMachine {
public:
    Poisk1Machine();
    PcMachine* Clone() override;
    // Resets the latches (68h = 80h, 6Ah = 00h), then the family's power-on.
    bool Start(int32_t* rate) override;
    // The family's state, then "VER" 0, "P6A" and "P68".
    bool VisitState(common::StateVisitor& s) override;

    uint8_t latch6A = 0x00;
    uint8_t latch68 = 0x80;

protected:
    uint8_t* VideoLatch(uint16_t port) override;
};

class CMachine_Poisk2 : public PcXtMachine {
public:
    CMachine_Poisk2();
    PcMachine* Clone() override;
};

// One template of each model in catalogue order (kind 0, 3, 1, 2, 4, 5, 6, 7, 8).
std::vector<std::unique_ptr<PcXtMachine>> CreateXtModelTemplates();

}  // namespace emu
