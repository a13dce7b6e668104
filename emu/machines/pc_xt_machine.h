// SPDX-License-Identifier: GPL-2.0-or-later
// The PC/XT machine family: every PC/XT-class computer of the catalogue is a PcXtMachine whose
// model class (xt_models.h) only fixes a handful of values at construction. The family builds
// the device tree (pc_xt_machine_build.cpp), powers the machine on with its memory map
// (pc_xt_machine_start.cpp), answers the system ports of the 8255 and the model latches
// (system_ports.cpp), keeps the settings "MemorySize" and "ModelKind" and writes the status text
// (pc_xt_machine_settings.cpp), and applies the sub-model defaults (submodels.cpp).
#pragma once

#include <cstdint>

#include "emu/core/pc_machine.h"

namespace emu {

class AtaController;
class BiosX86;
class CgaCard;
class DmaController;
class FdcNec765;
class FdcWd179x;
class Pic8259;
class PitChip;
class Ppi8255;
class RtcCmos;
class SerialMouse;
class Uart8250;
class VideoSelector;
class X86Cpu8086;
class XtKeyboard;

// Model kinds: the numbers every model-dependent step compares against.
enum XtKind : int32_t {
    kKindQorXt = 0,
    kKindPc5150 = 1,
    kKindPc5160 = 2,
    kKindXtClone = 3,
    kKindEs184x = 4,
    kKindIskra103x = 5,
    kKindMk88 = 6,
    kKindPoisk1 = 7,
    kKindPoisk2 = 8,
};

class PcXtMachine : public PcMachine {
public:
    // The processor models of the "CPUModel" setting.
    static constexpr int32_t kCpuI8088 = 0;
    static constexpr int32_t kCpuI8086 = 1;
    static constexpr int32_t kCpuClockHz = 4770000;
    static constexpr int32_t kPoisk1CpuClockHz = 5000000;
    static constexpr int32_t kFamilyMaxRamKb = 640;
    // RAM sizes below this get the power-on warning.
    static constexpr int32_t kLowRamKb = 256;
    static constexpr int32_t kMinRamKb = 16;
    static constexpr int32_t kNoPort = -1;

    PcXtMachine();
    ~PcXtMachine() override;

    // ---- Machine and device slots (pc_xt_machine_build.cpp, pc_xt_machine_start.cpp) ----
    // The device tree of the model; false at the first step that fails.
    bool CreateSubsystems() override;
    // The power-on sequence; rate is raised to the model's minimum.
    bool Start(int32_t* rate) override;
    PcMachine* Clone() override;
    const char* GetModelId() override;
    // "pc_xt" for every model.
    const char* GetFamilyId() override;
    // The model id.
    const char* GetSettingsId() override;

    // ---- Settings and status text (pc_xt_machine_settings.cpp) ----
    // "MemorySize" and "ModelKind", then the machine's own flag and the device tree.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // Clamps "MemorySize" to 0..maxRamKb and applies the sub-model defaults; false when
    // something had to be changed or a child refused its settings.
    bool CheckSettings(bool enabledOnly) override;
    // "<cpu>=<MHz> MHz, RAM=<KB> Kb, <video>" and, while running, the video mode.
    void GetSpeedText(common::StringBase& out, int flag) override;
    // Seen as a device, the machine is named after its sub-model.
    const char* GetName() override;
    // The name of the current sub-model (the machine's display name where it has none of its own).
    const char* CurrentSubModelName() const { return subModelName; }

    // ---- Configuration menu (machine_menu.cpp) ----
    // In the configuration menu the sub-model choice before the devices' entries and the RAM
    // size after them; every other menu gets the devices' entries only.
    void BuildMenu(EmuObjectNode* menu, int kind) override;

    // ---- Sub-models (submodels.cpp) ----
    // defaultRamKb and subModelName from subModel.
    void ApplyModelDefaults();

    // ---- ROM sets ----
    // The model's ROM images; the own model needs none. The extra system ports it chooses go to
    // extraPorts.
    bool LoadRoms();
    // The set's character generator file into the CGA card; a missing file keeps the card's
    // font, one the card refuses fails.
    bool LoadCharset(const char* fileName);

    // ---- System ports (system_ports.cpp) ----
    // The read callback of the 8255's ports A-C and of the extra ports; context is the machine.
    static bool ReadSystemPort(void* context, uint32_t port, uint32_t size, void* value,
                               uint8_t quiet);
    // The size-checked write callback; passes bytes to WriteSystemPort.
    static bool WriteSystemPortChecked(void* context, uint32_t port, uint32_t size,
                                       const void* value);
    bool ReadSystemPort(uint16_t port, uint8_t* value, bool quiet);
    bool WriteSystemPort(uint16_t port, uint8_t value);

    // The RAM size the next power-on uses, in KB: memorySize or the default, within
    // kMinRamKb..maxRamKb.
    int32_t PowerOnRamKb() const;
    // The byte of the configuration switches that port 60h shows with port 61h bit 7 set.
    uint8_t SwitchByte() const;
    // The switches that port 62h shows in bits 0-3 under port 61h's value control.
    uint8_t SwitchNibble(uint8_t control) const;
    // The planar memory pair of the switch byte (bits 2-3, before their shift).
    uint8_t PlanarMemoryBits() const;
    // The 5150's SW2 switches 1-5 (bits 0-4): the RAM above 64 KB in 32 KB steps.
    uint8_t Sw2MemorySwitches() const;

    // The devices, owned by the device tree (the CGA card by the video selector); null until
    // CreateSubsystems and where the model has none.
    X86Cpu8086* cpu = nullptr;
    VideoSelector* videoSelector = nullptr;
    CgaCard* cga = nullptr;
    XtKeyboard* keyboard = nullptr;
    PitChip* pit = nullptr;
    Pic8259* pic = nullptr;
    Ppi8255* ppi = nullptr;
    DmaController* dma = nullptr;
    // The serial mouse at 3F8h (the machine's mouse service is Machine::mouse).
    SerialMouse* serialMouse = nullptr;
    // The serial port at 2F8h.
    Uart8250* uart = nullptr;
    FdcNec765* fdc = nullptr;
    FdcWd179x* fdcWd = nullptr;
    AtaController* hdc = nullptr;
    RtcCmos* rtc = nullptr;
    BiosX86* bios = nullptr;

    int32_t kind = kKindQorXt;
    // Sub-model code; the setting "ModelKind".
    int32_t subModel = 0;
    // Lowest bus rate the model runs at, 0 for none.
    int32_t minSyncRate = 0;
    // Model-specific system ports chosen by the ROM loader, kNoPort for none.
    int32_t extraPorts[2] = {kNoPort, kNoPort};
    // The setting "MemorySize" in KB; 0 or less means defaultRamKb.
    int32_t memorySize = 0;
    int32_t defaultRamKb = kFamilyMaxRamKb;
    int32_t maxRamKb = kFamilyMaxRamKb;
    int32_t cpuModel = kCpuI8088;
    int32_t cpuClockHz = kCpuClockHz;
    const char* subModelName = "";
    // The model id of the catalogue; "pc_xt" for the family class itself.
    const char* modelId = "pc_xt";

protected:
    // The Poisk-1's video latches of ports 68h and 6Ah; only Poisk1Machine keeps them.
    virtual uint8_t* VideoLatch(uint16_t port);

private:
    // Each step of CreateSubsystems after the services (pc_xt_machine_build.cpp).
    bool AddCpu();
    bool AddVideo();
    void AddTimer();
    bool AddChipset();
    bool AddFloppyController();
    bool AddHardDiskController();
    bool AddClock();
    // The emulated BIOS (pc_xt_machine_bios.cpp): its device and drives, its wiring and vector
    // switches before the devices start, and the own model's self test.
    bool AddBios();
    bool AttachBios();
    void PowerOnSelfTest();
    // Adds device to the tree, or deletes it; false then.
    bool AddOrDelete(Device* device, const char* displayName);
    // A new device of slot's type added to the tree under displayName (nullptr: its own name)
    // and kept in slot; false, with slot as it was, where it could not be added.
    template <typename T>
    bool AddNew(T*& slot, const char* displayName = nullptr) {
        auto* device = new T;
        if (!AddOrDelete(device, displayName)) {
            return false;
        }
        slot = device;
        return true;
    }
    // The memory map of a started machine (pc_xt_machine_start.cpp).
    bool SetPowerOnPages(int32_t ramKb);
    // Port 61h: keyboard clear and clock line, timer gate and speaker.
    bool WriteSystemControl(uint8_t value);
    // Ports 68h and 6Ah: the latches as CGA mode and colour register writes.
    bool WriteVideoLatches();
};

}  // namespace emu
