// SPDX-License-Identifier: GPL-2.0-or-later
// The base of every x86 PC machine model: its identity (model, family, settings and state ids),
// the texts shown about it (console title, status-line speed text), the start and stop lines,
// the "_MCH" state block, the sub-model hooks of the main menu, and the machine's settings
// files and the settings part of saved states.
//
// Settings file "settings/<settings id>.ini" in the data folder (read from beside the program
// when the data folder has none): "QORINI", then a settings stream whose root holds one group
// named by the settings id with the device tree's settings. The family's drive list
// "<family id>.drv" lies beside it. A saved state carries the enabled devices' settings in its
// "_EMUINIT" block (SIZE u64, DATA blob of that settings stream without header).
#pragma once

#include <cstdint>

#include "common/lists.h"
#include "common/strings.h"
#include "emu/core/machine.h"

namespace common {
class MemoryStream;
class SettingsNode;
class StateBlock;
class StateVisitor;
class Stream;
}  // namespace common

namespace emu {

class PcMachine : public Machine {
public:
    PcMachine();
    ~PcMachine() override;

    // Prints "[INIT] Started emulation of <name>", also when the start then fails.
    bool Start(int32_t* rate) override;
    // Prints "[DONE] Emulation stopped!" after the machine stopped.
    void Stop() override;
    // The device part's state followed by the "_MCH" block.
    bool VisitState(common::StateVisitor& s) override;

    // A new machine of the model's own class with its defaults; null for the base.
    virtual PcMachine* Clone();
    // The next prototype the catalogue adds after this one; null ends the chain.
    virtual PcMachine* GetNextVariant();
    // Null counts as the empty text for every id.
    virtual const char* GetModelId();
    // The base answers the model id.
    virtual const char* GetFamilyId();
    // Names the settings file and the machine's group; the base answers the family id.
    virtual const char* GetSettingsId();
    // Names the saved-state files; the base answers the model id.
    virtual const char* GetStateId();
    // The name of sub-model index (null past the last, and for models without any);
    // *separatorBefore asks for a menu separator before the entry.
    virtual const char* GetSubmodelName(int index, bool* separatorBefore);
    // index < 0 asks for the current choice; otherwise selects it. The base answers 0.
    virtual int SetSubmodel(int index);
    // "<cpu name>=<MHz> MHz" of the first processor: the cycle rate in effect while running,
    // else the nominal frequency ("=@" while it runs unpaced). out is left alone without a
    // processor.
    virtual void GetSpeedText(common::StringBase& out, int unused);
    // Appends "Computer \"<name>\"".
    virtual void GetTitle(common::StringList& lines);
    // The emulation control paces by the application's sync frequency.
    virtual bool UsesSyncFrequency();
    virtual int ReturnZero();
    // The display name in 16-bit text.
    virtual common::WideString GetWideText();
    // Snapshots may be kept in memory.
    virtual bool CanSaveToMemory();

    // Writes the family's drive list and the settings file; true when the settings file was
    // written completely (it replaces the old one only then). The first of the two files that
    // could not be written is kept in settingsSaveFile with the reason in settingsSaveFailure
    // (both empty when both were written).
    bool SaveSettings();
    // Reads the drive list and the settings file into the existing device tree; true when the
    // settings file was read to its end.
    bool LoadSettings();
    // Appends the "_EMUINIT" block.
    bool SaveInitSettings(common::StateBlock& block);
    // Reads the "_EMUINIT" block into the enabled devices' settings; *changed tells whether any
    // stored value differed (or the stored settings could not be parsed).
    bool LoadInitSettings(common::StateBlock& block, bool* changed);
    // The "_EMUINIT" block's fields: the size and bytes of the settings stream in payload (read
    // into it by a load).
    bool VisitInitSettings(common::StateVisitor& s, common::MemoryStream& payload);

    // Group readers of the settings stream's root, with the machine as context: the group named
    // by the settings id is read into the device tree (all devices, or the enabled ones with
    // change tracking); other groups are skipped.
    static bool ReadSettingsGroup(void* context, common::Stream* stream,
                                  const common::NarrowString* name, bool* changed);
    static bool ReadInitSettingsGroup(void* context, common::Stream* stream,
                                      const common::NarrowString* name, bool* changed);

    // The file that the last SaveSettings could not write, and the system's reason.
    common::PathString settingsSaveFile;
    common::NarrowString settingsSaveFailure;
};

// The settings walks over a device tree. A device's node holds what its BindSettings binds
// (its own keys and its subtree's, the first binding of a name winning); each device child
// with anything to store gets a child node named by its display name. Reading never creates
// devices: stored groups are matched to the existing children by name.
class SettingsTree {
public:
    // Fills node; false for a null node or two device children of the same name that both
    // have settings (the children added before stay).
    static bool BuildSettingsTree(Device& device, common::SettingsNode* node, bool enabledOnly);
    // Reads one settings group (the part after its 80h and name) into device and its device
    // children. With enabledOnly, *changed is set when a stored value differs from its setting.
    static bool ReadSettings(Device& device, common::Stream& stream, bool enabledOnly,
                             bool* changed);

    // Read-child callbacks (context: the device): the direct child named by the group reads it.
    static bool ReadChildByName(void* context, common::Stream* stream,
                                const common::NarrowString* name, bool* changed);
    static bool ReadEnabledChildByName(void* context, common::Stream* stream,
                                       const common::NarrowString* name, bool* changed);
    // Child-notify callbacks: once the device's own values are in, its CheckSettings. For the
    // settings file a failed check names the values it brought into range on the console and the
    // group is read on; for a saved state's settings it ends the group's read.
    static bool OnValuesRead(void* context, const common::NarrowString* name);
    static bool OnEnabledValuesRead(void* context, const common::NarrowString* name);
    // Read-child callbacks that read a group named like the device itself into it.
    static bool ReadSelfByName(void* context, common::Stream* stream,
                               const common::NarrowString* name, bool* changed);
    static bool ReadEnabledSelfByName(void* context, common::Stream* stream,
                                      const common::NarrowString* name, bool* changed);
};

}  // namespace emu
