// SPDX-License-Identifier: GPL-2.0-or-later
// The debug-menu models, the exchange of the controller's machine, the drive queries of the main
// window and the one-line disassembly of the current instruction.
#include <cstdint>

#include "common/stream.h"
#include "emu/control/app_settings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine.h"
#include "emu/cpu/cpu_device.h"
#include "emu/storage/disk_controller.h"
#include "emu/storage/disk_drive.h"
#include "emu/storage/drive_manager.h"

namespace emu {

namespace {

// UI texts of the controller's own items.
constexpr int kSyncMenuText = 33;
// Text of the first rate. The loop in RegisterMenus adds the rate's value 0 to 4 to it, so the
// five texts 34 to 38 must stay consecutive.
constexpr int kFirstSyncRateText = 34;
constexpr int kIgnoreDuplicatesText = 39;

// The sync-rate choices are greyed while a run is prepared.
uint8_t RunPrepared(void* context) {
    return static_cast<EmulationControl*>(context)->running ? 1 : 0;
}

// The ignore-equal-strings item also stores the new value in the application settings.
uint8_t StoreIgnoreDuplicates(void* context) {
    auto* self = static_cast<EmulationControl*>(context);
    // The menu item is bound to the console's own flag. RegisterMenus copies the setting back into
    // that flag at each rebuild, so a choice not stored here would be lost at the next exchange of
    // machines.
    if (self->settings != nullptr) {
        self->settings->dbgIgnoreConsoleDupStr = self->console.ignoreDuplicates;
    }
    return 1;
}

uint8_t* AsByte(bool* flag) {
    return reinterpret_cast<uint8_t*>(flag);
}

// The drive of the device tree below object that is bound to the slot, or null.
DiskDrive* DriveOfSlot(EmuObject* object, const DiskImage* slot) {
    // Depth first, the object itself before its children. A null object fails both casts and gives
    // null.
    if (auto* drive = dynamic_cast<DiskDrive*>(object);
        drive != nullptr && drive->Image() == slot) {
        return drive;
    }
    if (auto* composite = dynamic_cast<CompositeObject*>(object)) {
        for (const auto& child : composite->children) {
            if (DiskDrive* found = DriveOfSlot(child.get(), slot)) {
                return found;
            }
        }
    }
    return nullptr;
}

}  // namespace

void EmulationControl::RegisterMenus() {
    // Emptying the models first lets this run again after each exchange without doubling items;
    // with no machine they simply stay empty. Only menus[0] is tested below, so when it is set the
    // other six must be set too.
    for (EmuObjectNode* menu : menus) {
        if (menu != nullptr) {
            menu->DeleteChildren();
        }
    }
    if (!machine || menus[0] == nullptr) {
        return;
    }
    // Seven models serve nine kinds: kind 2 follows kind 1 in the first model, kinds 6 and 9
    // follow kind 7 in the sixth.
    machine->BuildMenu(menus[0], 1);
    machine->BuildMenu(menus[6], 11);
    machine->BuildMenu(menus[1], 5);
    machine->BuildMenu(menus[2], 3);
    machine->BuildMenu(menus[3], 4);
    machine->BuildMenu(menus[4], 10);
    machine->BuildMenu(menus[5], 7);
    menus[5]->AddSeparator();
    machine->BuildMenu(menus[5], 6);
    menus[5]->AddSeparator();
    machine->BuildMenu(menus[5], 9);

    // Without this test the model would open with a separator when the machine adds nothing of
    // kind 10.
    if (menus[4]->ChildCount() > 0) {
        menus[4]->AddSeparator();
    }
    if (settings != nullptr) {
        console.ignoreDuplicates = settings->dbgIgnoreConsoleDupStr;
    }
    common::ObjectNode* ignore = menus[4]->AddByteOptionById(
        kIgnoreDuplicatesText, AsByte(&console.ignoreDuplicates), 1, nullptr, 0);
    if (ignore != nullptr) {
        ignore->AddCallAction(&StoreIgnoreDuplicates, this);
    }

    if (machine->UsesSyncFrequency() && settings != nullptr) {
        if (menus[0]->ChildCount() > 0) {
            menus[0]->AddSeparator();
        }
        common::ObjectNode* sync = menus[0]->AddItemById(kSyncMenuText);
        if (sync != nullptr) {
            // Signed and unsigned forms of one integer type may alias.
            auto* rate = reinterpret_cast<uint32_t*>(&settings->EmuSyncFreq);
            // The index is both the stored value and the text's offset: i = 2 shows text 36 and
            // writes 2 to EmuSyncFreq, which selects 14700 Hz.
            for (uint32_t i = 0; i < 5; ++i) {
                common::ObjectNode* item = sync->AddU32OptionById(
                    kFirstSyncRateText + static_cast<int>(i), rate, i, nullptr, 0);
                if (item != nullptr) {
                    item->AddEnableCall(&RunPrepared, this, 0);
                }
            }
        }
    }
    // Kind 2 is built last so that the sync-rate item stands between the entries of kinds 1 and 2.
    machine->BuildMenu(menus[0], 2);
}

// The cases must match the models filled in RegisterMenus. Kinds 2, 6 and 9 give null because
// their entries live in the models of kinds 1 and 7.
EmuObjectNode* EmulationControl::GetMenu(int kind) {
    switch (kind) {
        case 1:
            return menus[0];
        case 5:
            return menus[1];
        case 3:
            return menus[2];
        case 4:
            return menus[3];
        case 10:
            return menus[4];
        case 7:
            return menus[5];
        case 11:
            return menus[6];
        default:
            return nullptr;
    }
}

void EmulationControl::SaveMachineSettings() {
    machine->SaveSettings();
    // Copied into the controller because SetMachine deletes the machine right after saving, and
    // the outcome must outlast it.
    settingsFile = machine->settingsSaveFile;
    settingsFailure = machine->settingsSaveFailure;
}

bool EmulationControl::SetMachine(PcMachine* newMachine) {
    // Without this early return the same object would be deleted by the reset below and then
    // adopted again as a dangling pointer.
    if (newMachine == machine.get()) {
        return true;
    }
    common::LockGuard api(&apiLock);
    // On this refusal the new machine has not been taken over and still belongs to the caller. On
    // the paths below the controller owns it.
    if (running) {
        return false;
    }
    if (machine) {
        machine->breakHook = nullptr;
        machine->stepCount = nullptr;
        // The old machine's settings are saved only when another machine replaces it; passing null
        // drops it without saving here.
        if (newMachine != nullptr) {
            SaveMachineSettings();
        }
        DetachMachine();
        machine.reset();
    }
    machine.reset(newMachine);
    if (!machine) {
        RegisterMenus();
        return true;
    }
    AttachMachine();
    console.Clear();
    if (!console.IsCentred()) {
        console.SetCentred(true);
    }
    // A failure here does not fail the exchange: the machine is released but stays installed, its
    // settings and menus are still handled, and the result is true.
    if (!machine->CreateSubsystems()) {
        machine->Release();
    }
    machine->LoadSettings();
    PrintBanner(false);
    RegisterMenus();
    return true;
}

int EmulationControl::GetDriveCounts(int* floppy, int* hardDisk, int* cartridge, int* cd) {
    common::LockGuard api(&apiLock);
    // The outputs are left untouched on this path, so a caller that reads them must have set them
    // beforehand. With a live thread but no machine they are written as 0.
    if (!threadLive) {
        return 0;
    }
    int* outputs[4] = {floppy, hardDisk, cartridge, cd};
    const DriveManagerInterface::MediaClass classes[4] = {
        DriveManagerInterface::MediaClass::kFloppy, DriveManagerInterface::MediaClass::kHardDisk,
        DriveManagerInterface::MediaClass::kCart, DriveManagerInterface::MediaClass::kCd};
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        const int count =
            machine && machine->drives != nullptr ? machine->drives->UsableCount(classes[i]) : 0;
        if (outputs[i] != nullptr) {
            *outputs[i] = count;
        }
        // A class whose output pointer is null still counts in the total: 2 floppy, 1 hard disk
        // and 1 CD drive give 4 even if only the floppy count was asked for.
        total += count;
    }
    return total;
}

DiskImage* EmulationControl::GetDrive(int index) {
    // ExecuteCommand already holds this lock when MOUNT calls here, so the lock must allow the
    // same thread to take it again. The returned slot is borrowed from the machine.
    common::LockGuard api(&apiLock);
    if (!threadLive || !machine || machine->drives == nullptr || index < 0) {
        return nullptr;
    }
    const auto& slots = machine->drives->allSlots;
    return static_cast<size_t>(index) < slots.size() ? slots[static_cast<size_t>(index)] : nullptr;
}

bool EmulationControl::CheckImageFile(const DiskImage* slot, const common::PathString& file,
                                      common::FileRefusal* refusal, uint64_t* size) {
    *refusal = common::FileRefusal::kNone;
    *size = 0;
    // Opened as the slot opens it: read-write when allowed, else read-only.
    common::FileStream stream;
    // False has two meanings that MOUNT tells apart by the refusal: kNone means the drive cannot
    // take the file, anything else that it did not open. The fallback to kFailed keeps a failed
    // open from passing as kNone.
    if (!stream.Open(file, false)) {
        *refusal = stream.Refusal() != common::FileRefusal::kNone ? stream.Refusal()
                                                                  : common::FileRefusal::kFailed;
        return false;
    }
    *size = static_cast<uint64_t>(stream.Size());
    const bool writable = stream.CanWrite();
    // Closed before the lock is taken, so the file is not held open while waiting for another
    // thread.
    stream.Close();
    common::LockGuard api(&apiLock);
    DiskDrive* drive = machine && slot != nullptr ? DriveOfSlot(machine.get(), slot) : nullptr;
    if (drive == nullptr) {
        // No drive examines the slot.
        return true;
    }
    DiskController* controller = drive->Controller();
    return controller != nullptr && controller->FitsRawImage(drive->Index(), *size, writable);
}

bool EmulationControl::FormatCurrentInstruction(common::NarrowString& out) {
    CpuDevice* cpu = machine && running ? machine->GetCpu(0) : nullptr;
    if (cpu == nullptr) {
        return false;
    }
    out.Clear();
    common::NarrowString columns[7];
    int32_t values[8] = {};
    DisasmTexts texts{};
    DisasmValues numbers{};
    for (int i = 0; i < 7; ++i) {
        texts[static_cast<size_t>(i)] = &columns[i];
    }
    for (int i = 0; i < 8; ++i) {
        numbers[static_cast<size_t>(i)] = &values[i];
    }
    // The returned length is not needed here; StepOver uses it to find the next address.
    cpu->Disassemble(texts, numbers);
    // values[0] holds the instruction flags, values[1 + i] the width of column i.
    int32_t* widths = values + 1;
    // The processor may leave the address column empty. A linear address of 7C00 then prints as
    // 7C00 under a mask of up to FFFF, else as 00007C00. A width of 0 must be raised too, or the
    // column would be cut to two dots.
    if (columns[0].IsEmpty()) {
        if (cpu->GetAddressMask() <= 0xFFFF) {
            columns[0].Format("%.4lX", cpu->GetLinearPc());
            if (widths[0] <= 0) {
                widths[0] = 4;
            }
        } else {
            columns[0].Format("%.8lX", cpu->GetLinearPc());
            if (widths[0] <= 0) {
                widths[0] = 8;
            }
        }
    }
    static const char* const kFits[7] = {"[%%-%d.%ds]", " %%-%d.%ds", "  %%-%d.%ds", " %%-%d.%ds",
                                         "  %%-%d.%ds", " %%-%d.%ds", " %%-%d.%ds"};
    static const char* const kCut[7] = {"[%%-%d.%ds..]", " %%-%d.%ds..",  "  %%-%d.%ds..",
                                        " %%-%d.%ds..",  "  %%-%d.%ds..", " %%-%d.%ds..",
                                        " %%-%d.%ds.."};
    for (int i = 0; i < 7; ++i) {
        const int32_t width = widths[i];
        const bool fits = columns[i].Length() <= width;
        // The cut form leaves room for its two dots: nine characters in a width of 6 give n = 4,
        // so four characters and the dots. Below a width of 2 only the dots remain.
        const int32_t n = fits ? width : (width < 2 ? 0 : width - 2);
        common::NarrowString pattern;
        // First of two formatting passes: with n = 8 the first pattern becomes [%-8.8s], which the
        // next line applies to the column's text.
        pattern.Format(fits ? kFits[i] : kCut[i], n, n);
        out.AppendFormat(pattern.CStr(), columns[i].CStr());
    }
    return true;
}

}  // namespace emu
