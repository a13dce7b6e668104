// SPDX-License-Identifier: GPL-2.0-or-later
// Snapshots: the complete state of a running machine as one "QORSTATE" block of state records,
// in a stream (the controller's memory snapshot) or in the file "<state id>.sav" of the folder
// "states". The GUI thread writes and reads them while the run loop is held at its safe point;
// the loop handles its own timing block "_EMUCORE".
//
//   F0h "QORSTATE"            opens the snapshot
//   "_MAXCPU_" i8             the run loop that ran: 0 synchronised, 1 maximum speed
//   block "_EMUINIT"          the machine's settings tree
//   block "_EMUCORE"          the run loop's position in its frame
//   the machine's state       the services, then the device tree in tree order
//   FFh "QORSTATE"            closes it; a reader ignores what follows
//
// A file is written as "<state id>.sav.tmp" and renamed over the old snapshot only once it was
// written completely, so a failed save keeps the previous snapshot.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/files.h"
#include "common/settings_node.h"
#include "common/state_block.h"
#include "common/system.h"
#include "emu/control/emulation_control.h"
#include "emu/control/snapshot.h"
#include "emu/core/data_folder.h"
#include "emu/core/pc_machine.h"
#include "emu/cpu/cpu_device.h"
#include "emu/storage/drive_manager.h"

namespace emu {

namespace {

using common::NarrowString;
using common::PathString;
using common::StateBlock;
using common::StateVisitor;

constexpr const char kBlockName[] = "QORSTATE";
constexpr const char kLoopKindName[] = "_MAXCPU_";
constexpr const char kStatesFolder[] = "states";
constexpr const char kExtension[] = "sav";
constexpr const char kTemporarySuffix[] = ".tmp";
constexpr const char kBadFormat[] = "incorrect version or format";

// The controller's API lock, unless the caller holds it already; it can be let go around a
// stop and taken again.
class ApiLockScope {
public:
    ApiLockScope(common::RecursiveLock& lock, bool held) : lock_(lock), owner_(!held) { Enter(); }
    ~ApiLockScope() { Leave(); }
    ApiLockScope(const ApiLockScope&) = delete;
    ApiLockScope& operator=(const ApiLockScope&) = delete;

    void Enter() {
        if (owner_ && !entered_) {
            lock_.Enter();
            entered_ = true;
        }
    }
    void Leave() {
        if (owner_ && entered_) {
            entered_ = false;
            lock_.Leave();
        }
    }

private:
    common::RecursiveLock& lock_;
    bool owner_ = false;
    bool entered_ = false;
};

// Holds the run loop at its safe point for a scope; a paused loop is released to reach it and
// blocks again afterwards.
class LoopHold {
public:
    explicit LoopHold(EmulationControl& control) : c_(control) {
        c_.thread.Resume();
        c_.RequestSafePoint();
    }
    ~LoopHold() {
        c_.ReleaseSafePoint();
        if (c_.paused) {
            c_.thread.RequestPause();
        }
    }
    LoopHold(const LoopHold&) = delete;
    LoopHold& operator=(const LoopHold&) = delete;

private:
    EmulationControl& c_;
};

PathString StatesFolder(const PathString& base) {
    return common::Folders::MakePath(base, PathString(kStatesFolder), PathString(), PathString());
}

PathString SnapshotFile(const PathString& folder, const char* stateId) {
    return common::Folders::MakePath(folder, PathString(),
                                     PathString(stateId != nullptr ? stateId : ""),
                                     PathString(kExtension));
}

// The file-name part of path, for messages.
NarrowString ShownName(const PathString& path) {
    return NarrowString(common::Path::FileName(path).CStr());
}

// The host's reason for the last failed call (errno cleared before it), else otherwise.
NarrowString SystemReason(const char* otherwise) {
    const int error = errno;
    return NarrowString(error != 0 ? std::strerror(error) : otherwise);
}

// Hands block to the parked loop for "_EMUCORE" and waits until it has served the request.
bool HandTimingBlock(EmulationControl& c, StateBlock& block, bool load) {
    c.snapshotFailed = true;
    if (load) {
        c.snapshotError.Clear();
    }
    std::atomic<StateBlock*>& request = load ? c.loadRequest : c.saveRequest;
    request.store(&block, std::memory_order_release);
    while (request.load(std::memory_order_acquire) != nullptr) {
        if (!c.loopActive) {
            // The loop is gone; nobody will serve the request.
            StateBlock* mine = &block;
            request.compare_exchange_strong(mine, nullptr);
            return false;
        }
        common::SleepMs(1);
    }
    return !c.snapshotFailed;
}

}  // namespace

bool EmulationControl::SaveStateToStream(common::Stream& stream, bool lockHeld) {
    ApiLockScope api(apiLock, lockHeld);
    if (!threadLive || !loopActive) {
        return false;
    }
    LoopHold hold(*this);
    StateBlock block(&stream);
    StateVisitor s(block, StateVisitor::Direction::kSave);
    auto kind = static_cast<int8_t>(loopKind.load());
    const bool saved = (stream.Size() == 0 || stream.Seek(0)) && stream.CanWrite() &&
                       VisitSnapshotHead(s, kind) && machine->SaveInitSettings(block) &&
                       HandTimingBlock(*this, block, false) && machine->SaveObject(block) &&
                       VisitSnapshotEnd(s);
    if (saved) {
        machine->Print("State saved to memory");
    } else {
        machine->Print2("[ERROR] Error while saving state to memory");
    }
    return saved;
}

bool EmulationControl::SaveStateToFile(PathString& folder, bool lockHeld) {
    ApiLockScope api(apiLock, lockHeld);
    if (!threadLive || !loopActive) {
        return false;
    }
    if (folder.IsEmpty()) {
        folder = StatesFolder(DataFolder(true));
    }
    common::Path::CreateDirectory(folder);
    const PathString file = SnapshotFile(folder, machine->GetStateId());
    PathString temporary = file;
    temporary.Append(kTemporarySuffix);
    snapshotFile = file;
    snapshotFailure.Clear();
    LoopHold hold(*this);
    common::FileStream stream;
    errno = 0;
    bool saved = stream.Create(temporary, true);
    if (!saved) {
        snapshotFailure = SystemReason(common::FileRefusalText(stream.Refusal()));
    } else {
        errno = 0;
        saved = SaveStateToStream(stream, true);
        // A write that the host refuses may show only when the buffered data is written out;
        // the file is on the disk before it replaces the old one.
        saved = saved && stream.Sync();
        saved = stream.Close() && saved;
        if (!saved) {
            snapshotFailure = SystemReason("the machine's state could not be written");
        } else {
            errno = 0;
            saved = common::File::Replace(temporary, file);
            if (!saved) {
                snapshotFailure = SystemReason("the file could not be replaced");
            }
        }
    }
    if (saved) {
        machine->Print("State saved to file \"%s\"", ShownName(file).CStr());
    } else {
        common::File::Delete(temporary);
        machine->Print2("[ERROR] Error while saving state to file \"%s\"", ShownName(file).CStr());
    }
    return saved;
}

namespace {

// The steps once the head was read: the settings, the run prepared for them and the loop kind
// (a restart when they differ or the machine is stopped), the timing block, the machine's state
// and the timing checked against the processor that the state brought, and the closing marker.
bool LoadSnapshotSteps(PcMachine& machine, StateBlock& block, int8_t storedKind,
                       SnapshotRun& run, NarrowString& reason) {
    bool changed = false;
    if (!machine.LoadInitSettings(block, &changed) || !run.PrepareForLoad(storedKind, changed) ||
        !run.ReadTimingBlock(block, reason) || !machine.LoadObject(block, reason) ||
        !run.CheckTimingBlock(machine, reason)) {
        return false;
    }
    StateVisitor s(block, StateVisitor::Direction::kLoad);
    return VisitSnapshotEnd(s);
}

// The controller's run: a stop and a start on its emulation thread, the timing block through
// the parked loop.
class ControlRun : public SnapshotRun {
public:
    ControlRun(EmulationControl& control, ApiLockScope& api) : c_(control), api_(api) {}

    bool PrepareForLoad(int8_t storedKind, bool settingsChanged) override {
        const bool changed = settingsChanged || storedKind != c_.loopKind;
        if (changed && c_.running) {
            api_.Leave();
            c_.Stop();
            api_.Enter();
        }
        if (!c_.running) {
            c_.machine->loadingState = true;
            restarted = c_.Start(true, false);
            c_.machine->loadingState = false;
            if (!restarted) {
                return false;
            }
        }
        return c_.loopActive;
    }
    bool ReadTimingBlock(StateBlock& block, NarrowString& reason) override {
        if (HandTimingBlock(c_, block, true)) {
            return true;
        }
        reason = c_.snapshotError;
        return false;
    }
    bool CheckTimingBlock(PcMachine& machine, NarrowString& reason) override {
        CpuDevice* cpu = machine.GetCpu(0);
        const auto loop = static_cast<RunLoopKind>(c_.loopKind.load());
        if (cpu != nullptr &&
            RunTimingBlock::FitsProcessor(c_.restoredTiming, loop, cpu->GetFrequency() / 50.0)) {
            return true;
        }
        // A frame of another processor: damage of the block, which names no reason.
        reason.Clear();
        return false;
    }

    bool restarted = false;

private:
    EmulationControl& c_;
    ApiLockScope& api_;
};

// Both loads of the controller: its renderer and sound output to the machine, then the steps.
bool LoadIntoControl(EmulationControl& c, StateBlock& block, int8_t storedKind, ApiLockScope& api,
                     NarrowString& reason, bool* restarted) {
    c.machine->SetRenderer(c.screenRenderer);
    c.machine->SetSoundOutput(c.soundOutput.get());
    ControlRun run(c, api);
    const bool loaded = LoadSnapshotBody(*c.machine, block, storedKind, run, reason);
    *restarted = run.restarted;
    return loaded;
}

// A state's head and body read from stream into the controller's machine.
bool ReadSnapshot(EmulationControl& c, common::Stream& stream, ApiLockScope& api,
                  NarrowString& reason, bool* restarted) {
    StateBlock block(&stream);
    StateVisitor s(block, StateVisitor::Direction::kLoad);
    int8_t storedKind = 0;
    return VisitSnapshotHead(s, storedKind) &&
           LoadIntoControl(c, block, storedKind, api, reason, restarted);
}

// The steps of both state loads of the controller: under the API lock and with the loop held,
// read reads the state (setting reason where it fails) and report prints the outcome; a failed
// load stops the machine, and a loop that the load started runs on.
template <typename Read, typename Report>
bool LoadState(EmulationControl& c, bool lockHeld, Read read, Report report) {
    ApiLockScope api(c.apiLock, lockHeld);
    if (!c.threadLive) {
        return false;
    }
    NarrowString reason(kBadFormat);
    bool restarted = false;
    bool loaded = false;
    {
        LoopHold hold(c);
        loaded = read(api, reason, &restarted);
        report(loaded, reason);
        if (!loaded) {
            api.Leave();
            c.Stop();
        }
    }
    api.Leave();
    if (loaded && restarted) {
        c.Resume();
    }
    c.stateLoaded = true;
    c.uiRefresh = true;
    return loaded;
}

}  // namespace

bool VisitSnapshotHead(StateVisitor& s, int8_t& loopKind) {
    return s.Open(kBlockName) && s(loopKind, kLoopKindName);
}

bool VisitSnapshotEnd(StateVisitor& s) { return s.Close(kBlockName); }

namespace {

// Every setting of the machine's devices, disabled ones included, as the settings file holds
// them: besides the "_EMUINIT" block, the devices' own records set some of them (the
// processor's model and speed), so a refused state can have changed any.
bool KeepSettings(PcMachine& machine, common::MemoryStream& stream) {
    auto tree = std::make_unique<common::SettingsNode>();
    if (!stream.Create(0, -1) || !SettingsTree::BuildSettingsTree(machine, tree.get(), false)) {
        return false;
    }
    common::SettingsNode root;
    return root.AddChild(NarrowString(machine.GetSettingsId()), tree) &&
           root.Write(stream, nullptr, nullptr);
}

void RestoreSettings(PcMachine& machine, common::MemoryStream& stream) {
    if (!stream.Seek(0)) {
        return;
    }
    common::SettingsNode root;
    root.SetCallbackContext(&machine);
    root.SetReadChildCallback(&PcMachine::ReadSettingsGroup);
    root.Read(stream, nullptr, nullptr);
}

}  // namespace

// A refused state leaves the media slots as they were, so that no file it named stays in a drive
// for the next start, and the machine's settings as they were, so that the next start and the
// settings file keep the user's configuration rather than the state's.
bool LoadSnapshotBody(PcMachine& machine, StateBlock& block, int8_t storedKind, SnapshotRun& run,
                      NarrowString& reason) {
    DriveManager* drives = machine.drives;
    const DriveManager::Mounts mounts =
        drives != nullptr ? drives->RecordMounts() : DriveManager::Mounts{};
    common::MemoryStream settings;
    const bool settingsKept = KeepSettings(machine, settings);
    if (LoadSnapshotSteps(machine, block, storedKind, run, reason)) {
        return true;
    }
    if (settingsKept) {
        RestoreSettings(machine, settings);
    }
    if (drives != nullptr) {
        drives->RestoreMounts(mounts);
    }
    return false;
}

bool EmulationControl::LoadStateFromStream(common::Stream& stream, bool lockHeld) {
    return LoadState(
        *this, lockHeld,
        [&](ApiLockScope& api, NarrowString& reason, bool* restarted) {
            return stream.CanRead() && stream.Seek(0) &&
                   ReadSnapshot(*this, stream, api, reason, restarted);
        },
        [&](bool loaded, const NarrowString& reason) {
            if (loaded) {
                machine->Print("State loaded from file memory");
            } else {
                machine->Print2("[ERROR] Error while loading state from memory (%s)",
                                reason.CStr());
            }
        });
}

bool EmulationControl::LoadStateFromFile(PathString& folder, bool lockHeld) {
    const char* stateId = machine ? machine->GetStateId() : nullptr;
    PathString file;
    if (!folder.IsEmpty()) {
        file = SnapshotFile(folder, stateId);
    } else {
        folder = StatesFolder(DataFolder(false));
        file = SnapshotFile(folder, stateId);
        if (!common::File::Exists(file)) {
            const PathString beside = StatesFolder(common::Folders::ProgramFolder);
            const PathString besideFile = SnapshotFile(beside, stateId);
            if (common::File::Exists(besideFile)) {
                folder = beside;
                file = besideFile;
            }
        }
    }
    snapshotFile = file;
    snapshotFailure.Clear();
    errno = 0;
    if (common::FileRefusal why = common::FileRefusal::kNone; !common::File::Exists(file, &why)) {
        snapshotFailure = SystemReason(common::FileRefusalText(why));
        if (!running) {
            console.Clear();
            if (console.IsCentred()) {
                console.SetCentred(false);
            }
        }
        const bool missing = why == common::FileRefusal::kMissing;
        if (machine && missing) {
            machine->Print(
                "State not loaded, because file \"%s\" did not exists (no state was saved?)",
                ShownName(file).CStr());
        } else if (machine) {
            // A folder (or a FIFO, or a file it may not read) stands there: nothing was read, so
            // the machine runs on, or stays stopped, as it was.
            machine->Print2("[ERROR] Error while loading state from file \"%s\" (%s)",
                            ShownName(file).CStr(), snapshotFailure.CStr());
        }
        return missing;
    }

    return LoadState(
        *this, lockHeld,
        [&](ApiLockScope& api, NarrowString& reason, bool* restarted) {
            common::FileStream stream;
            errno = 0;
            const bool opened = stream.Open(file, false) && stream.CanRead();
            if (!opened) {
                reason = SystemReason(common::FileRefusalText(stream.Refusal()));
            }
            const bool read = opened && ReadSnapshot(*this, stream, api, reason, restarted);
            stream.Close();
            return read;
        },
        [&](bool loaded, const NarrowString& reason) {
            if (loaded) {
                machine->Print("State loaded from file \"%s\"", ShownName(file).CStr());
            } else {
                snapshotFailure = reason;
                machine->Print2("[ERROR] Error while loading state from file \"%s\" (%s)",
                                ShownName(file).CStr(), reason.CStr());
            }
        });
}

}  // namespace emu
