// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/ata_controller.h"

#include <cstring>

#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/core/param_set.h"
#include "emu/devices/irq_param.h"
#include "emu/devices/switch_menu.h"
#include "emu/storage/ata_drive.h"
#include "emu/storage/disk_image.h"

namespace emu {

namespace {

// Emulates an ATA controller with two drives as a guest sees it through its ports. The port
// callbacks turn an access into a register number for ReadRegister or WriteRegister, which pass
// the work to the selected AtaDrive or answer for an absent one. The task-file values live in the
// drives, while the controller keeps the selection, the soft-reset flag and two generation
// counters. Resets and diagnostics are finished by periodic bus events that carry a counter value
// and drop out once a newer operation has raised it. Init clears this state and begins the first
// reset.
constexpr const char* kResetEventName = "ResetDrives";
constexpr const char* kDiagnoseEventName = "DiagnoseDrives";

// The hard-disk images the controller knows by size; all of them have 512-byte sectors.
constexpr SizeGeometry kGeometries[] = {
    {0xA29000, 306, 4, 17},     {0x1452000, 306, 8, 17},  {0x146B800, 615, 4, 17},
    {0x1E6C200, 733, 5, 17},    {0x1EA1400, 615, 6, 17},  {0x1EAE000, 462, 8, 17},
    {0x1FFE000, 65, 16, 63},    {0x237C600, 855, 5, 17},  {0x2ED1000, 940, 6, 17},
    {0x31AE200, 855, 7, 17},    {0x3D5C000, 924, 8, 17},  {0x3E6C000, 940, 8, 17},
    {0x3FFC000, 130, 16, 63},   {0x6138000, 732, 16, 17}, {0x63EA000, 203, 16, 63},
    {0x700F800, 900, 15, 17},   {0xFFF0000, 520, 16, 63}, {0x12BBE000, 609, 16, 63},
    {0x1F800000, 1024, 16, 63},
};
// Larger images of whole 16-head, 63-sector cylinders.
constexpr uint64_t kLargeCylinder = 16 * 63 * 512;
// One less than the last size in the table, so the cylinder rule applies from 1F800000h, or 1024
// cylinders, upwards.
constexpr uint64_t kLargeThreshold = 0x1F7FFFFF;

// Copies just size bytes into a zeroed word, so a byte or word access leaves the upper bits 0 on a
// little-endian host. memcpy also avoids any alignment demand on value. The size must not exceed
// 4, which the port callbacks check first.
uint32_t Value(const void* value, uint32_t size) {
    uint32_t out = 0;
    std::memcpy(&out, value, size);
    return out;
}

// The counterpart of Value: bytes of the caller's buffer beyond size stay untouched.
void Store(void* value, uint32_t size, uint32_t v) {
    std::memcpy(value, &v, size);
}

constexpr const char* kStatusLine =
    "<=%s = %.2lXh (%s:%c,%s:%c,%s:%c,%s:%c,%s:%c,%s:%c,%s:%c,%s:%c)";

}  // namespace

// Indexed by register number, so the order must follow the register constants. The first eight
// rows are the offsets 0 to 7 from portBase, the last two the offsets 0 and 1 from
// controlPortBase. DRIVE_ADDRESS has no write texts because WriteControlPort ignores offset 1.
const AtaController::RegisterRow AtaController::kRows[kRegisterCount] = {
    {"DATA", "DATA", "<=%s = %.*lXh (count-%ld=%ld%s)", "=>%s = %.*lXh (count+%ld=%ld%s)"},
    {"ERROR", "PRECOMP", "<=%s = %.2lXh (%s%s%s%s%s%s%s)", "=>%s = %.*lXh (features to set)"},
    {"SECTOR_COUNT", "SECTOR_COUNT", "<=%s = %.2lXh (process %ld sectors)",
     "=>%s = %.2lXh (process %ld sectors)"},
    {"SECTOR_INDEX", "SECTOR_INDEX", "<=%s = %.2lXh (start from %ld sectors)",
     "=>%s = %.2lXh (start from %ld sector)"},
    {"CYLINDER_LOW", "CYLINDER_LOW", "<=%s = %.2lXh (cylinder=%ld)",
     "=>%s = %.2lXh (cylinder=%ld)"},
    {"CYLINDER_HIGH", "CYLINDER_HIGH", "<=%s = %.2lXh (cylinder=%ld)",
     "=>%s = %.2lXh (cylinder=%ld)"},
    {"DRIVE_HEAD", "DRIVE_HEAD", "<=%s = %.2lXh (drive=%ld, head=%ld, %s)",
     "=>%s = %.2lXh (drive=%ld, head=%ld, %s)"},
    {"STATUS", "COMMAND", kStatusLine, "=>%s = %.2lXh (%s)"},
    {"ALT_STATUS", "CONTROL", kStatusLine, "=>%s = %.2lXh (soft reset:%ld, disable irq:%ld)"},
    {"DRIVE_ADDRESS", nullptr, "<=%s = %.2lXh (TODO)", nullptr},
};

AtaController::AtaController() {
    name.Assign("HDC ATA", -1);
    id.Assign("HDC", -1);
}

AtaController::~AtaController() = default;

// ---- Resources ------------------------------------------------------------------------------

bool AtaController::ConnectIrq(int32_t line, bool enabled, uint8_t flags) {
    return DeclareIrqParam(*params, line, enabled, flags != 0, &irqEnabled, &irqLine);
}

bool AtaController::ConnectPorts(int32_t base) {
    // The old range goes first, and if that fails nothing is changed. A negative base stops here,
    // which leaves the ports disconnected and still answers true.
    const bool removed = params->Remove("PORTS");
    if (!removed || base < 0) {
        return removed;
    }
    // Stored before the range is added, since the callbacks subtract portBase to find the
    // register.
    portBase = static_cast<uint64_t>(base);
    return params->AddPortRangeFixed("PORTS", true, true, portBase, 8, &AtaController::ReadPort,
                                     &AtaController::WritePort);
}

bool AtaController::ConnectPortsEx(int32_t base) {
    const bool removed = params->Remove("PORTSEX");
    if (!removed || base < 0) {
        return removed;
    }
    controlPortBase = static_cast<uint64_t>(base);
    // Two ports: offset 0 is the alternate status or control register, offset 1 the drive address.
    return params->AddPortRangeFixed("PORTSEX", true, true, controlPortBase, 2,
                                     &AtaController::ReadControlPort,
                                     &AtaController::WriteControlPort);
}

// ---- Drives ---------------------------------------------------------------------------------

void AtaController::OnMediaChanged(int /*driveIndex*/) {}

bool AtaController::GetGeometry(int driveIndex, bool imageGeometry, uint64_t* cylinders,
                                uint64_t* heads, uint64_t* sectorsPerTrack,
                                uint64_t* bytesPerSector) {
    const AtaDrive* drive = Ata(driveIndex);
    // The geometry here comes from the image size alone, so a request with imageGeometry set is
    // declined.
    if (drive == nullptr || imageGeometry) {
        return false;
    }
    return GeometryOfSize(driveIndex, drive->ImageSize(), cylinders, heads, sectorsPerTrack,
                          bytesPerSector);
}

bool AtaController::GeometryOfSize(int driveIndex, uint64_t size, uint64_t* cylinders,
                                   uint64_t* heads, uint64_t* sectorsPerTrack,
                                   uint64_t* bytesPerSector) {
    const AtaDrive* drive = Ata(driveIndex);
    if (drive == nullptr) {
        return false;
    }
    if (drive->atapi) {
        // An empty CD drive stays present; only its sector reads fail.
        if (size != 0) {
            *cylinders = *heads = *sectorsPerTrack = *bytesPerSector = 1;
        }
        // With size 0 the four outputs keep what the caller had in them, although the answer is
        // true.
        return true;
    }
    if (GeometryFromTable(kGeometries, size, cylinders, heads, sectorsPerTrack, bytesPerSector)) {
        return true;
    }
    // Whole cylinders only, because a remainder would be sectors the guest could not address. For
    // example, 3F000000h bytes divided by 516096 give 2048 cylinders.
    if (size > kLargeThreshold && size % kLargeCylinder == 0) {
        *cylinders = size / kLargeCylinder;
        *heads = 16;
        *sectorsPerTrack = 63;
        *bytesPerSector = 512;
        return true;
    }
    // Any other size, 0 included, has no geometry the guest could use: the drive is absent
    // rather than a disk of zero cylinders.
    return false;
}

DiskDrive* AtaController::CreateDrive(DiskImage* image, int index) {
    auto* drive = new AtaDrive(image, this, index);
    // The flag is copied when the drive is made, so atapiDrives has to be set before that.
    drive->atapi = atapiDrives;
    return drive;
}

// Null for an empty slot and also for a drive of another type, as the cast fails on both.
AtaDrive* AtaController::Ata(int index) const {
    return dynamic_cast<AtaDrive*>(GetDrive(index));
}

// Stricter than Ata: the drive object must also report itself present. Register access and the
// diagnostic go by this, whereas resets and menus take any drive object.
AtaDrive* AtaController::Present(int index) const {
    AtaDrive* drive = Ata(index);
    return drive != nullptr && drive->IsPresent() ? drive : nullptr;
}

// Looks the drive up from selectedIndex on first use and caches it. Presence is tested on each
// call and not cached, so a drive that stops being present reads as none while the selection
// itself is kept.
AtaDrive* AtaController::Selected() {
    if (selectedDrive == nullptr) {
        selectedDrive = Ata(selectedIndex);
    }
    return selectedDrive != nullptr && selectedDrive->IsPresent() ? selectedDrive : nullptr;
}

// ---- Lifecycle ------------------------------------------------------------------------------

bool AtaController::Init(int32_t* rate) {
    if (!DiskController::Init(rate)) {
        return false;
    }
    // Applied after the base class, which may have changed the rate; values of 2000 and above pass
    // unchanged.
    if (*rate < 2000) {
        *rate = 2000;
    }
    // ResetDrives below raises both counters, so the first reset event carries generation 1.
    resetGeneration = 0;
    diagnoseGeneration = 0;
    selectedDrive = nullptr;
    selectedIndex = 0;
    softReset = false;
    // Drive 0 with bits 7 and 5 set, the same two bits that WriteRegister adds when it selects an
    // absent drive.
    driveHeadReg = 0xA0;
    // The names are offered only to an EventBus that asks for registration; with any other bus the
    // step is skipped and Init goes on. The pairs of name and callback must match those given to
    // RestartPeriodic.
    auto* eventBus = dynamic_cast<EventBus*>(bus);
    if (eventBus != nullptr && eventBus->NameRegistration() &&
        (!eventBus->RegisterNamedCallback(kResetEventName, &AtaController::OnResetEvent, this) ||
         !eventBus->RegisterNamedCallback(kDiagnoseEventName, &AtaController::OnDiagnoseEvent,
                                          this))) {
        return false;
    }
    // Only begins the reset; with a bus, OnResetEvent ends it later.
    ResetDrives(true, true);
    return true;
}

void AtaController::BuildMenu(EmuObjectNode* menu, int kind) {
    DiskController::BuildMenu(menu, kind);
    if (kind != kMenuDebug || menu == nullptr) {
        return;
    }
    using namespace switch_menu;
    constexpr int kAta = AtaDrive::kCommandCount;
    constexpr int kAtapi = AtaDrive::kAtapiCommandCount;
    // One block of submenus and an "all" item per switch kind (trace, then break).
    auto block = [&](bool trace) {
        for (int i = 0; i < 2; ++i) {
            AtaDrive* d = Ata(i);
            if (d == nullptr) {
                continue;
            }
            // The items get the addresses of flags inside the drive, so the menu relies on that
            // drive staying in place.
            bool* flags = trace ? d->traceAtaCmd : d->breakAtaCmd;
            common::NarrowString caption;
            caption.Format(trace ? "Trace ATA/IDE Drive %ld" : "Break On ATA/IDE Drive %ld", i);
            common::ObjectNode* submenu = AddSubmenu(menu, caption.CStr());
            for (int c = 0; c < kAta; ++c) {
                AddSwitch(submenu, AtaDrive::CommandText(c), &flags[c]);
            }
            submenu->AddSeparator();
            AddSelectClear(submenu, {{flags, kAta}});
        }
        // An ATAPI drive gets a second submenu, as its packet commands have their own flag arrays.
        for (int i = 0; i < 2; ++i) {
            AtaDrive* d = Ata(i);
            if (d == nullptr || !d->atapi) {
                continue;
            }
            bool* flags = trace ? d->traceAtapiCmd : d->breakAtapiCmd;
            common::NarrowString caption;
            caption.Format(trace ? "Trace ATAPI Drive %ld" : "Break On ATAPI Drive %ld", i);
            common::ObjectNode* submenu = AddSubmenu(menu, caption.CStr());
            for (int c = 0; c < kAtapi; ++c) {
                AddSwitch(submenu, AtaDrive::AtapiCommandText(c), &flags[c]);
            }
            submenu->AddSeparator();
            AddSelectClear(submenu, {{flags, kAtapi}});
        }
        // One item gathers the actions for both drives and both command sets, and it can only
        // switch flags on.
        common::ObjectNode* all =
            menu->AddItem(common::NarrowString(trace ? "Trace All" : "Break On All"));
        for (int i = 0; i < 2; ++i) {
            if (AtaDrive* d = Ata(i)) {
                AddSetActions(all, {{trace ? d->traceAtaCmd : d->breakAtaCmd, kAta}}, true);
                if (d->atapi) {
                    AddSetActions(all, {{trace ? d->traceAtapiCmd : d->breakAtapiCmd, kAtapi}},
                                  true);
                }
            }
        }
        menu->AddSeparator();
    };
    block(true);
    block(false);
    // Unlike the "all" items, these two cover the trace and the break flags together.
    common::ObjectNode* select = menu->AddItemById(kTextSelectAll);
    common::ObjectNode* clear = menu->AddItemById(kTextClearAll);
    for (int i = 0; i < 2; ++i) {
        AtaDrive* d = Ata(i);
        if (d == nullptr) {
            continue;
        }
        for (bool value : {true, false}) {
            common::ObjectNode* item = value ? select : clear;
            AddSetActions(item, {{d->traceAtaCmd, kAta}, {d->breakAtaCmd, kAta}}, value);
            if (d->atapi) {
                AddSetActions(item, {{d->traceAtapiCmd, kAtapi}, {d->breakAtapiCmd, kAtapi}},
                              value);
            }
        }
    }
}

bool AtaController::VisitState(common::StateVisitor& s) {
    // A pointer cannot be saved, so the drive is written as its slot plus one, with 0 for no
    // cached drive: drive 1 becomes 2.
    uint8_t didx = 0;
    for (int i = 0; i < DriveCount(); ++i) {
        if (selectedDrive != nullptr && GetDrive(i) == selectedDrive) {
            didx = static_cast<uint8_t>(i + 1);
        }
    }
    // Guards the lookup after loading: a number past the last slot, or one whose slot holds no
    // AtaDrive, is refused.
    const auto driveValid = [this](uint8_t index) {
        return index <= DriveCount() && (index == 0 || Ata(index - 1) != nullptr);
    };
    return Device::VisitState(s) && s.Atomic(*this, [&] {
        if (!s.Expect(uint8_t{0}, "VER") || !s(resetGeneration, "RSTT") ||
            !s(diagnoseGeneration, "DGNT") || !s(softReset, "SWRS") || !s(writeThrough, "BOWH") ||
            !s(driveHeadReg, "DRHD") || !s(selectedIndex, "DRID", common::AtMost(uint8_t{1})) ||
            !s(didx, "DIDX", driveValid)) {
            return false;
        }
        // Reached only when each item before it was accepted. A null result is harmless to the
        // selection, since Selected then looks the drive up again from selectedIndex.
        s.Assign(selectedDrive, didx == 0 ? nullptr : Ata(didx - 1));
        return true;
    });
}

// ---- Ports ----------------------------------------------------------------------------------

bool AtaController::ReadPort(void* context, uint32_t port, uint32_t size, void* value,
                             uint8_t quiet) {
    auto* self = static_cast<AtaController*>(context);
    // The offset is narrowed to eight bits, so it cannot be negative, and ReadBlock refuses 8 and
    // above.
    return self->ReadBlock(static_cast<uint8_t>(port - self->portBase), 8, 0, size, value, quiet);
}

bool AtaController::ReadControlPort(void* context, uint32_t port, uint32_t size, void* value,
                                    uint8_t quiet) {
    auto* self = static_cast<AtaController*>(context);
    // Adding the offset to kAltStatusControl makes offset 1 the register after it, the drive
    // address.
    return self->ReadBlock(static_cast<uint8_t>(port - self->controlPortBase), 2, kAltStatusControl,
                           size, value, quiet);
}

bool AtaController::ReadBlock(int reg, int count, int first, uint32_t size, void* value,
                              uint8_t quiet) {
    if ((size != 1 && size != 2 && size != 4) || reg >= count) {
        return false;
    }
    // Starts from the caller's own bytes and stores only on a true answer, so a read that a trace
    // stops leaves the buffer as it was. The port access still counts as handled.
    uint32_t v = Value(value, size);
    if (ReadRegister(first + reg, static_cast<int>(size), quiet != 0, &v)) {
        Store(value, size, v);
    }
    return true;
}

bool AtaController::WritePort(void* context, uint32_t port, uint32_t size, const void* value) {
    auto* self = static_cast<AtaController*>(context);
    const int reg = static_cast<uint8_t>(port - self->portBase);
    if (size != 1 && size != 2 && size != 4) {
        return false;
    }
    // A false answer is given for a bad size only; an offset above 7 is accepted without effect.
    if (reg <= 7) {
        self->WriteRegister(reg, static_cast<int>(size), Value(value, size));
    }
    return true;
}

bool AtaController::WriteControlPort(void* context, uint32_t port, uint32_t size,
                                     const void* value) {
    auto* self = static_cast<AtaController*>(context);
    const int reg = static_cast<uint8_t>(port - self->controlPortBase);
    if (size != 1 && size != 2 && size != 4) {
        return false;
    }
    // Offset 1 is the read-only drive address, so a write there is accepted and dropped.
    if (reg == 0) {
        self->WriteRegister(kAltStatusControl, static_cast<int>(size), Value(value, size));
    }
    return true;
}

bool AtaController::ReadRegister(int reg, int size, bool peek, uint32_t* value) {
    const int n = selectedIndex & 1;
    AtaDrive* drive = Selected();
    if (drive == nullptr) {
        // With no drive, registers read 0 except DRIVE_HEAD, which returns the value kept by the
        // controller so that the guest can read back its selection.
        const uint32_t answer = reg == kDriveHead ? driveHeadReg : 0;
        // A true answer from TraceRegister means that a break was decided, so the access ends
        // before anything is stored.
        if (TraceRegister(*this, n, false, reg, peek, "<=%s = %.2lXh (no drive %ld)", answer, n)) {
            return false;
        }
        *value = answer;
        return true;
    }
    // A peek must not look like disk activity, so it leaves the flag alone.
    if (!peek && drive->Image() != nullptr) {
        drive->Image()->activity = true;
    }
    // The data register is the only one that uses the access size; the others deliver one byte.
    if (reg == kData) {
        return drive->ReadData(size, peek, value);
    }
    uint8_t byte = 0;
    bool stored = false;
    // The task-file reads from ERROR to DRIVE_HEAD, then the status and the drive address.
    switch (reg) {
        case kErrorPrecomp:
            stored = drive->ReadError(peek, &byte);
            break;
        case kSectorCount:
            stored = drive->ReadSectorCount(peek, &byte);
            break;
        case kSectorIndex:
            stored = drive->ReadSectorIndex(peek, &byte);
            break;
        case kCylinderLow:
            stored = drive->ReadCylinderLow(peek, &byte);
            break;
        case kCylinderHigh:
            stored = drive->ReadCylinderHigh(peek, &byte);
            break;
        case kDriveHead:
            stored = drive->ReadDriveHead(peek, &byte);
            break;
        default:
            if (reg != kDriveAddress) {
                // The first argument is true for STATUS and false for ALT_STATUS. ATA tells the
                // two apart because only a read of STATUS acknowledges the interrupt.
                stored = drive->ReadStatus(reg == kStatusCommand, peek, &byte);
            } else {
                // The byte stays 0, so the drive address reads as 0 unless the trace stops the
                // access.
                stored = !TraceRegister(*this, n, false, reg, peek, kRows[reg].readLine, 0u);
            }
            break;
    }
    // The byte is widened with zeros, so a wider read of such a register has 0 in its upper part.
    if (stored) {
        *value = byte;
    }
    return stored;
}

// Each path answers true, whether or not the write took effect, and the port callbacks ignore the
// result. DATA receives the full value; the registers that keep or act on a value use its low
// byte.
bool AtaController::WriteRegister(int reg, int size, uint32_t value) {
    const int n = selectedIndex & 1;
    const uint8_t v = static_cast<uint8_t>(value);
    AtaDrive* drive = Selected();
    if (drive != nullptr && drive->Image() != nullptr) {
        drive->Image()->activity = true;
    }
    auto noDrive = [&](int position) {
        return TraceRegister(*this, position, true, reg, false, "=>%s = %.2lXh (no drive %ld)", v,
                             position);
    };
    switch (reg) {
        case kData:
            if (drive != nullptr) {
                drive->WriteData(value, size);
            } else {
                noDrive(n);
            }
            return true;
        case kErrorPrecomp:
            if (drive != nullptr) {
                // The width argument is two hex digits per byte: 2 for a byte access, 4 for a
                // word.
                TraceRegister(*this, n, true, reg, false, kRows[reg].writeLine, 2 * size, value);
            } else {
                noDrive(n);
            }
            return true;
        case kSectorCount:
        case kSectorIndex:
        case kCylinderLow:
        case kCylinderHigh: {
            // The shared task-file registers go into both drives with one trace line.
            static constexpr void (AtaDrive::*kWrites[])(uint8_t, bool*) = {
                &AtaDrive::WriteSectorCount,
                &AtaDrive::WriteSectorIndex,
                &AtaDrive::WriteCylinderLow,
                &AtaDrive::WriteCylinderHigh,
            };
            // The table must list the four setters in register order, beginning with SECTOR_COUNT,
            // for this index to hold.
            const auto write = kWrites[reg - kSectorCount];
            // Passed as false, it asks the drive for a trace line. If it is still false
            // afterwards, the access was stopped and the other drive must not get the value
            // either.
            bool traced = false;
            if (drive != nullptr) {
                (drive->*write)(v, &traced);
                if (!traced) {
                    return true;  // the trace decided a break
                }
            } else if (noDrive(n)) {
                return true;
            }
            // The other drive takes the value even when the selected one is absent; n ^ 1 turns 0
            // into 1 and 1 into 0. Passing true suppresses a second trace line.
            AtaDrive* other = Present(n ^ 1);
            if (other != nullptr) {
                bool quiet = true;
                (other->*write)(v, &quiet);
            }
            return true;
        }
        case kDriveHead: {
            // Bit 4 picks the drive: A0h gives position 0 and B0h gives position 1.
            const int position = (v >> 4) & 1;
            AtaDrive* target = Present(position);
            if (target == nullptr) {
                if (noDrive(position)) {
                    return true;
                }
                // With no drive to hold the register, the controller remembers it: a write of 10h
                // reads back as B0h. The null pointer makes Selected look the slot up again, so a
                // drive that appears there later is found.
                selectedDrive = nullptr;
                selectedIndex = static_cast<uint8_t>(position);
                driveHeadReg = v | 0xA0;
                return true;
            }
            // A busy drive keeps its head, mode and status, but the selection below still moves to
            // it. When idle, E3h for instance means drive 0, LBA and head 3.
            if (!target->busy) {
                if (TraceRegister(*this, position, true, reg, false, kRows[reg].writeLine, v,
                                  position, v & 0x0F, (v & 0x40) != 0 ? "LBA" : "CHS")) {
                    return true;
                }
                target->head = v & 0x0F;
                target->driveBit = static_cast<uint8_t>(position);
                target->lbaMode = (v & 0x40) != 0;
                target->driveHeadValue = v;
                target->status &= static_cast<uint8_t>(~AtaDrive::kError);
            } else if (TraceRegister(*this, position, true, reg, false, kDroppedWrite, 2, v,
                                     "busy")) {
                return true;
            }
            selectedIndex = static_cast<uint8_t>(position);
            selectedDrive = target;
            return true;
        }
        case kStatusCommand:
            // The diagnostic addresses both drives, so it is tested before the selection matters
            // and runs even if the selected drive is absent.
            if (v == 0x90) {
                StartDiagnostic();
            } else if (drive != nullptr) {
                drive->ExecuteCommand(v);
            } else {
                noDrive(n);
            }
            return true;
        case kAltStatusControl: {
            // The control register is common to both drives. The other one stands in when the
            // selected drive is absent, and the trace line then names its position.
            AtaDrive* addressed = drive != nullptr ? drive : Present(n ^ 1);
            if (addressed != nullptr) {
                const int at = addressed == drive ? n : n ^ 1;
                if (TraceRegister(*this, at, true, reg, false, kRows[reg].writeLine, v,
                                  (v >> 2) & 1, (v >> 1) & 1)) {
                    return true;
                }
                addressed->irqDisabled = (v >> 1) & 1;
            } else if (noDrive(n)) {
                return true;
            }
            for (int i = 0; i < 2; ++i) {
                AtaDrive* d = Ata(i);
                // With the selected drive present, the drive in the other slot takes the same
                // interrupt flag, present or not.
                if (d != nullptr && d != addressed && d != selectedDrive) {
                    d->irqDisabled = (v >> 1) & 1;
                }
            }
            const bool srst = (v & 0x04) != 0;
            // Only a change of bit 2 acts: 04h begins a reset, a second 04h does nothing, and 00h
            // ends it. If the bus event has already ended the reset, softReset is clear, so 00h
            // has no effect and a new 04h begins another.
            if (srst != softReset) {
                softReset = srst;
                ResetDrives(srst, false);
            }
            return true;
        }
        default:
            return true;
    }
}

// ---- Reset and diagnostic -------------------------------------------------------------------

void AtaController::ResetDrives(bool begin, bool quiet) {
    // Raising both counters makes pending reset and diagnostic events stale, whether this call
    // begins or ends a reset.
    ++resetGeneration;
    ++diagnoseGeneration;
    for (int i = 0; i < 2; ++i) {
        if (AtaDrive* d = Ata(i)) {
            d->Reset(begin);
        }
    }
    if (begin) {
        if (bus != nullptr) {
            // The reset replaced has no end to wait for: its entry leaves the bus, so that one
            // entry stays however often the guest sets SRST.
            bus->RestartPeriodic(kResetFrequency, &AtaController::OnResetEvent, this,
                                 kResetEventName, static_cast<uint64_t>(resetGeneration), false);
        }
        TraceQuiet(traceResetStart, breakResetStart, quiet, "START RESET DRIVES");
        return;
    }
    EndReset();
}

void AtaController::EndReset() {
    softReset = false;
    // A reset leaves drive 0 selected. If the index is 0 already, the cached pointer stays, as
    // Selected fills it when it is null.
    if (selectedIndex != 0) {
        selectedIndex = 0;
        selectedDrive = Ata(0);
    }
    Trace(traceResetStop, breakResetStop, "STOP RESET DRIVES");
}

bool AtaController::OnResetEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data) {
    auto* self = static_cast<AtaController*>(owner);
    // If the reset was begun with generation 5 and the guest ended it by clearing the bit, the
    // counter is 6 and this entry drops out without ending it twice.
    if (*data != static_cast<uint64_t>(self->resetGeneration)) {
        return false;
    }
    // At count 0 the entry only stays on the bus, so the reset is not ended by that call.
    if (*callCount == 0) {
        return true;
    }
    self->ResetDrives(false, false);
    return false;
}

void AtaController::StartDiagnostic() {
    // A diagnostic also makes a pending reset event stale, not just an earlier diagnostic.
    ++resetGeneration;
    ++diagnoseGeneration;
    bool any = false;
    for (int i = 0; i < 2; ++i) {
        if (AtaDrive* d = Present(i)) {
            any = true;
            d->diagnosing = true;
            // The drive's command counter shows whether it took the command: if the value is the
            // same after the call, it was refused.
            const int64_t generation = d->cmdGeneration;
            d->ExecuteCommand(0x90);
            if (d->cmdGeneration == generation) {
                // A busy drive refuses the command; the diagnostic must not wait for it.
                d->diagnosing = false;
            }
        }
    }
    // With no drive there is nothing to wait for, and without a bus no event could run, so neither
    // case schedules one.
    if (!any || bus == nullptr) {
        return;
    }
    // Likewise for the diagnostic replaced: the guest may write the command over and over.
    bus->RestartPeriodic(kDiagnoseFrequency, &AtaController::OnDiagnoseEvent, this,
                         kDiagnoseEventName, static_cast<uint64_t>(diagnoseGeneration), false);
    Trace(traceDiagStart, breakDiagStart, "START DIAGNOSE DRIVES");
}

bool AtaController::OnDiagnoseEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* self = static_cast<AtaController*>(owner);
    if (*data != static_cast<uint64_t>(self->diagnoseGeneration)) {
        return false;
    }
    AtaDrive* d0 = self->Present(0);
    AtaDrive* d1 = self->Present(1);
    // True keeps the event on the bus, so this polls until no present drive is still diagnosing.
    if ((d0 != nullptr && d0->diagnosing) || (d1 != nullptr && d1->diagnosing)) {
        return true;
    }
    // Busy is cleared for both drives together, after the slower one has finished.
    for (AtaDrive* d : {d0, d1}) {
        if (d != nullptr) {
            d->SetBusy(false);
        }
    }
    // If the selected slot holds no drive, the selection moves to one that can answer: drive 0 if
    // present, otherwise position 1.
    if (self->selectedDrive == nullptr && self->Ata(self->selectedIndex) == nullptr) {
        self->selectedIndex = d0 != nullptr ? 0 : 1;
    }
    // A lone drive 0 becomes the selected drive and raises the interrupt itself. The value 01h in
    // the error register is the ATA code for a passed diagnostic.
    if (d0 != nullptr && d1 == nullptr) {
        self->selectedDrive = d0;
        d0->error = 0x01;
        d0->RaiseIrqEvent(0);
    } else {
        if (d0 != nullptr) {
            d0->error = 0x01;
        }
        if (d1 != nullptr) {
            d1->error = 0x01;
        }
        // Both drives report the code, but only the selected one raises an interrupt, so the guest
        // gets one for the whole command. If the selected drive is not present, none is raised.
        if (AtaDrive* s = self->Selected()) {
            s->RaiseIrqEvent(0);
        }
    }
    self->Trace(self->traceDiagStop, self->breakDiagStop, "STOP DIAGNOSE DRIVES");
    return false;
}

}  // namespace emu
