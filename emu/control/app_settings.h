// SPDX-License-Identifier: GPL-2.0-or-later
// The application-wide settings and the catalogue of what the user can choose. One instance
// lives in the main window; the emulation controllers keep a pointer to it and never own it.
// Everything here runs on the GUI thread.
//
// Settings file (app_settings.cpp): "<program name>.ini", one settings stream with the header
// "QORINI" holding the eleven values below under their own names. It is read from the program's
// data folder, or from beside the program when the data folder holds none, and always written to
// the data folder, through a temporary file of this process that replaces the old one only once
// it is complete.
//
// Catalogue (machine_catalogue.cpp): prototypes of the machine models (null entries separate
// the menu's groups), sound outputs and renderers. A prototype never runs; every controller gets
// fresh instances made by the prototypes' Clone. The catalogue is fixed once the window has
// added its host outputs, so an index stays valid for the whole run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/strings.h"

namespace common {
class SettingsNode;
}

namespace emu {

class EmulationControl;
class PcMachine;
class SoundOutput;
class VideoRenderer;

class AppSettings {
public:
    // The settings stream's header.
    static constexpr char kFileHeader[] = "QORINI";

    // Builds the catalogue and sets every value to its default.
    AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;
    // Shuts down and deletes every listed controller, then the prototypes.
    virtual ~AppSettings();

    // ---- Settings file (app_settings.cpp) ----
    // A new node with the eleven keys bound to their members.
    std::unique_ptr<common::SettingsNode> BindSettings();
    // Reads the settings file once; later calls answer true and change nothing. True only when
    // the stream was read to its end. Values read before a fault stay; the values are then
    // settled (ranges, the sound output and renderer chosen by name). A file that is there but
    // cannot be opened, that is damaged, or that holds a number out of range, leaves its console
    // errors in loadFailures.
    bool Load();
    // Writes the settings file to the data folder; false when it could not be written whole
    // (an existing file is then left as it was), with the file in savedFile and the reason in
    // saveFailure.
    bool Save();
    // The settings file to read: the data folder's, else the one beside the program.
    static common::PathString FileToRead();
    // The settings file to write, in the data folder (created when missing).
    static common::PathString FileToWrite();

    // ---- Catalogue (machine_catalogue.cpp) ----
    // The prototype at index; null for a separator or outside the list.
    PcMachine* GetMachine(int index) const;
    SoundOutput* GetSoundOutput(int index) const;
    VideoRenderer* GetRenderer(int index) const;
    int MachineCount() const { return static_cast<int>(machines.size()); }
    int SoundOutputCount() const { return static_cast<int>(soundOutputs.size()); }
    int RendererCount() const { return static_cast<int>(renderers.size()); }
    // A new instance of the prototype at index (the caller's), or null outside the list.
    std::unique_ptr<SoundOutput> NewSoundOutput(int index) const;
    std::unique_ptr<VideoRenderer> NewRenderer(int index) const;
    // Records the entry's model id or name as the default; a separator or an index outside the
    // list clears the name (and keeps the current index).
    void SetDefaultMachine(int index);
    void SetDefaultSoundOutput(int index);
    void SetDefaultRenderer(int index);

    // A new controller for the machine at machineIndex (negative: the default machine, by
    // "EmuDefaultConfig"), its thread started and idle; owned here. Null when nothing could be
    // made or the thread did not start.
    EmulationControl* CreateCore(int machineIndex);
    // Makes *core run a new instance of the machine at machineIndex (stopping a run first), or
    // creates the controller when *core is null.
    bool SelectMachine(EmulationControl** core, int machineIndex);
    // Shuts the controller down and deletes it, listed or not.
    void RemoveCore(EmulationControl* core);

    // Appends a prototype (it passes here); null appends a separator. A prototype that cannot
    // make an instance is deleted and not listed.
    void AddMachine(PcMachine* prototype);
    // Appends a sound output prototype (skipped when null).
    void AddSoundOutput(std::unique_ptr<SoundOutput> prototype);
    // Appends a renderer prototype when the host can use it; otherwise it is deleted.
    void AddRenderer(std::unique_ptr<VideoRenderer> prototype);

    // ---- Values, in the order of the file's keys' areas ----
    bool guiMaximizeOnStartup = true;
    bool guiAutoStartEmulation = false;
    bool guiShowToolbar = true;
    // UI string table: 0 English, 1 Russian. (The key is spelled so in the file.)
    int32_t guiLanguadge = 0;
    // Pacing starts only when the guest first reads a disk or gets a key; copied into every
    // controller at its creation.
    bool EmuFastInit = false;
    bool EmuCaptureMouseOnDblClick = true;
    // The debugger console drops a line equal to the line before it.
    bool dbgIgnoreConsoleDupStr = false;
    // Bus rate of the next run: 0..4 select 4900, 11050, 14700, 22050 and 44100 Hz; any other
    // value counts as 0. The menu changes it only while no run is prepared.
    int32_t EmuSyncFreq = 0;
    // The main window's title format "QOR%s Emulator" takes it; not stored.
    common::NarrowString titleSuffix;
    // Model id of the machine to create at start.
    common::NarrowString EmuDefaultConfig;
    common::NarrowString EmuDefaultScreen;
    int32_t rendererIndex = 0;
    common::NarrowString EmuDefaultSound;
    int32_t soundOutputIndex = 0;

    // Controllers made by CreateCore and not yet removed.
    std::vector<EmulationControl*> cores;
    // Null entries are separators.
    std::vector<PcMachine*> machines;
    std::vector<SoundOutput*> soundOutputs;
    std::vector<VideoRenderer*> renderers;
    bool loaded = false;
    // The file that the last Save wrote, and why it failed (the system's reason; empty when it
    // did not fail).
    common::PathString savedFile;
    common::NarrowString saveFailure;
    // The console errors of the settings file that Load read: it could not be opened or read
    // whole, or a number was out of range; none when there is nothing to tell (also when there
    // was no file). The first controller prints them and clears the list.
    std::vector<common::NarrowString> loadFailures;

private:
    // The catalogue's default sound output: the second when there are two or more.
    int DefaultSoundOutputIndex() const { return soundOutputs.size() >= 2 ? 1 : 0; }
    // Ranges and names after a read (step of Load that runs whenever the file was opened).
    void SettleValues();
};

}  // namespace emu
