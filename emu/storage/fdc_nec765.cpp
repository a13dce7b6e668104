// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/fdc_nec765.h"

#include <cstring>

#include "common/state_block.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/port_map.h"
#include "emu/devices/irq_param.h"
#include "emu/storage/disk_drive.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 0;
// RestartPeriodic schedules the reset under this name and Init registers ResetTick under it. The
// two uses must stay equal, or a loaded state finds no callback for its pending reset.
constexpr const char kResetEventName[] = "ResetEvent";

// bit is a masked register value, so anything but zero counts as set. The blank after "No" keeps
// both answers three characters wide in the trace line.
const char* YesNo(int32_t bit) {
    return bit != 0 ? "Yes" : "No ";
}

// Raw images by their exact size, 512-byte sectors. 5A1A3h, AFC00h and B17B4h are images whose
// size differs from their geometry's; the 400000h row uses 4,184,064 of its bytes.
constexpr SizeGeometry kGeometryBySize[] = {
    {0x28000, 40, 1, 8},   {0x2D000, 40, 1, 9},   {0x32000, 40, 1, 10},  {0x50000, 40, 2, 8},
    {0x5A000, 40, 2, 9},   {0x5A1A3, 40, 2, 9},   {0x64000, 40, 2, 10},  {0xA0000, 80, 2, 8},
    {0xAFC00, 80, 2, 10},  {0xB17B4, 80, 2, 10},  {0xB4000, 80, 2, 9},   {0xC8000, 80, 2, 10},
    {0x12C000, 80, 2, 15}, {0x168000, 80, 2, 18}, {0x2D0000, 80, 2, 36}, {0x400000, 227, 2, 18},
};

}  // namespace

FdcNec765::FdcNec765() {
    name.Assign("FDC NEC765", -1);
    id.Assign("FDC", -1);
}

FdcNec765::~FdcNec765() = default;

// ---- Resources ------------------------------------------------------------------------------

bool FdcNec765::ConnectIrq(int32_t line, bool connected, bool flagA) {
    // The helper gets the addresses of both fields: irqConnected is what the interrupt paths test
    // before they call SetIrq, and irqLine is the line SetIrq drives.
    return DeclareIrqParam(*params, line, connected, flagA, &irqConnected, &irqLine);
}

// Each port is taken out before it is declared again, so a repeated call moves it, and a negative
// number leaves it undeclared. The steps run in the order DRV, STS, DAT and stop at the first
// failure without undoing earlier ones: when STS fails, DRV already has its new port and DAT still
// has its old one.
bool FdcNec765::ConnectPorts(int32_t drivePort, int32_t statusPort, int32_t dataPort) {
    if (!params->Remove("DRV") ||
        (drivePort >= 0 &&
         !params->AddWriteOnlyPortRange("DRV", true, true, static_cast<uint64_t>(drivePort), 1,
                                        &FdcNec765::WriteDriveControl))) {
        return false;
    }
    if (!params->Remove("STS") ||
        (statusPort >= 0 &&
         !params->AddPortRangeFixed("STS", true, true, static_cast<uint64_t>(statusPort), 1,
                                    &FdcNec765::ReadMainStatus, nullptr))) {
        return false;
    }
    return params->Remove("DAT") &&
           (dataPort < 0 ||
            params->AddPortRangeFixed("DAT", true, true, static_cast<uint64_t>(dataPort), 1,
                                      &FdcNec765::ReadDataPort, &FdcNec765::WriteDataPort));
}

// Without an interrupt system the call does nothing. irqConnected is not tested here; callers must
// do that first.
void FdcNec765::SetIrq(uint8_t level) {
    if (interrupts != nullptr) {
        interrupts->SetIrqLine(static_cast<uint32_t>(irqLine), level);
    }
}

// ---- Port handlers --------------------------------------------------------------------------

bool FdcNec765::WriteDriveControl(void* context, uint32_t /*port*/, uint32_t size,
                                  const void* value) {
    auto* self = static_cast<FdcNec765*>(context);
    return WriteByteWide(size, value, [self](uint8_t byte) { self->OnDriveControlWrite(byte); });
}

bool FdcNec765::ReadMainStatus(void* context, uint32_t /*port*/, uint32_t size, void* value,
                               uint8_t quiet) {
    auto* self = static_cast<FdcNec765*>(context);
    return ReadByteWide(size, value, [&] { return self->OnMainStatusRead(quiet); });
}

bool FdcNec765::ReadDataPort(void* context, uint32_t /*port*/, uint32_t size, void* value,
                             uint8_t quiet) {
    auto* self = static_cast<FdcNec765*>(context);
    return ReadByteWide(size, value, [&] { return self->OnDataRead(quiet); });
}

bool FdcNec765::WriteDataPort(void* context, uint32_t /*port*/, uint32_t size, const void* value) {
    auto* self = static_cast<FdcNec765*>(context);
    return WriteByteWide(size, value, [self](uint8_t byte) { self->OnDataWrite(byte); });
}

// ---- Registers ------------------------------------------------------------------------------

bool FdcNec765::OnDriveControlWrite(uint8_t value) {
    // The check comes before any register changes, so a write abandoned at a break leaves the
    // controller as it was and can be made again.
    if (TraceAccessCheckBreak(TraceWriteDRV, BreakWriteDRV, false,
                              "=>DRIVE = %.2lXh ( Drive=%ld, IRQ/DMA=%s, Motors[0-3]=%X%s )", value,
                              value & 3, (value & 0x08) != 0 ? "Enable" : "Disable", value >> 4,
                              (value & 0x04) == 0 ? ", RESET FDC" : "")) {
        return false;
    }
    // Bit 3 switches interrupts and DMA together. For example, 1Ch allows both, keeps the
    // controller enabled (bit 2), selects drive 0 (bits 0-1) and turns on motor 0 (bit 4).
    interruptsAllowed = dmaEnabled = (value & 0x08) != 0;
    phase = 0;
    const bool enable = (value & 0x04) != 0;
    // The first write after Init starts a reset even when it keeps bit 2 clear.
    if (enable != controllerEnabled || (!enable && resetCount == 0)) {
        // The count is stepped on both edges of bit 2, so a tick scheduled for an earlier reset no
        // longer matches in ResetTick.
        controllerEnabled = enable;
        resetCount = Saturated(resetCount);
        if (!enable) {
            // Ready goes away with the other status bits and comes back in EndReset. Without a bus
            // no tick is scheduled, and the reset then lasts until the guest sets bit 2.
            mainStatus &= kStatusNonDma;
            resetPending = true;
            if (bus != nullptr) {
                // The reset replaced ends unseen: its entry leaves the bus, so that one entry
                // stays however often the guest resets the controller.
                bus->RestartPeriodic(kResetFrequency, &FdcNec765::ResetTick, this, kResetEventName,
                                     static_cast<uint64_t>(resetCount), false);
            }
            // The write that starts a reset ends here, so its drive number and motor bits are not
            // taken. A further write that keeps bit 2 clear starts no new reset and does reach
            // them.
            return true;
        }
        // The guest set bit 2 before the tick came, so the reset completes at once. If the tick
        // was first, resetPending is already false and no second interrupt is raised.
        if (resetPending) {
            EndReset();
        }
    }
    const int index = value & 3;
    DiskDrive* drive = GetDrive(index);
    // A number without a drive keeps the present selection, and selecting the same drive again
    // does not move its head.
    if (drive != nullptr && drive != selected) {
        selected = drive;
        // A dirty sector of the drive is written back.
        drive->SeekTo(0, 0, 0);
    }
    for (int i = 0; i < 4; ++i) {
        motors[i] = (value & (0x10 << i)) != 0;
    }
    phase = 0;
    return true;
}

uint8_t FdcNec765::OnMainStatusRead(uint8_t quiet) {
    // The direction bit alternates on every read the guest makes; a quiet read changes nothing.
    if (quiet == 0) {
        mainStatus ^= kStatusToCpu;
    }
    // The byte is copied before a break can turn the direction bit back, so trace and return value
    // show the same state.
    const uint8_t value = static_cast<uint8_t>(mainStatus);
    const bool abandon = TraceQuietCheckBreak2(
        TraceReadSTS, BreakReadSTS, quiet != 0,
        "<=STSReg = %.2Xh ( BusyRW=%s, BusySeek[0-3]=%X, NonDMAExec=%s, Target=%s, AllowRW=%s )",
        mainStatus & 0xFF, YesNo(mainStatus & kStatusBusy), mainStatus & 0x0F,
        YesNo(mainStatus & kStatusNonDma), (mainStatus & kStatusToCpu) != 0 ? "CPU" : "FDC",
        YesNo(mainStatus & kStatusReady));
    if (abandon) {
        // The instruction runs again: its read is the one that alternates the bit.
        mainStatus ^= kStatusToCpu;
    }
    return value;
}

uint8_t FdcNec765::OnDataRead(uint8_t quiet) {
    // The read changes no controller state, so a break leaves nothing to undo and its result is
    // not needed.
    TraceQuietCheckBreak2(TraceReadDAT, BreakReadDAT, quiet != 0, "<=DATA = %.2lXh", 0);
    return 0;
}

bool FdcNec765::OnDataWrite(uint8_t value) {
    if (TraceAccessCheckBreak(TraceWriteDAT, BreakWriteDAT, false, "=>DATA = %.2Xh", value)) {
        return false;
    }
    if (irqConnected && interruptsAllowed) {
        SetIrq(1);
    }
    return true;
}

// data holds the value resetCount had when this reset was scheduled. If the guest has switched bit
// 2 since then, the counts differ and the tick does nothing, as EndReset already ran from the
// write or a newer reset is under way.
bool FdcNec765::ResetTick(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* self = static_cast<FdcNec765*>(owner);
    if (*data == static_cast<uint64_t>(self->resetCount)) {
        self->EndReset();
    }
    return false;
}

// Reached from the tick or from the write that sets bit 2, whichever is first. A half-entered
// command is dropped, and of mainStatus only the ready bit changes. ST0 and the count of pending
// interrupts stay as they are.
void FdcNec765::EndReset() {
    resetPending = false;
    inputCount1 = 0;
    inputCount2 = 0;
    commandIndex = -1;
    commandSize = 0;
    mainStatus = readyAfterReset ? (mainStatus | kStatusReady) : (mainStatus & ~kStatusReady);
    if (irqConnected && interruptsAllowed) {
        SetIrq(1);
    }
}

// Builds ST0 from the drive number and the top three bits of bits, then raises the line. A
// negative driveIndex means the selected drive; an index with no drive behind it is used as it
// stands. Example: a good seek of drive 1 passes 20h; with 0Ch in st[0], head bit 04h stays and
// 08h goes, which gives 04h + 01h + 20h = 25h.
void FdcNec765::RaiseInterrupt(int driveIndex, uint8_t bits) {
    int unit = driveIndex;
    if (driveIndex < 0) {
        if (selected != nullptr) {
            unit = selected->Index();
        }
    } else if (const DiskDrive* drive = GetDrive(driveIndex)) {
        unit = drive->Index();
    }
    // Head (bit 2) and equipment check (bit 4) stay; not ready (bit 3) is cleared.
    const int32_t st0 = (st[0] & 0x14) | (unit & 3) | (bits & 0xE0);
    // In DMA mode the bit is cleared every time. Otherwise it is set in phase 1 and keeps its
    // value in phase 0.
    if (!dmaMode) {
        if (phase == 1) {
            mainStatus |= kStatusNonDma;
        }
    } else {
        mainStatus &= ~kStatusNonDma;
    }
    // While an earlier interrupt is pending, st[0] still belongs to it, so the new status waits in
    // pendingSt0. When that list is full the status is dropped, but the line is still raised and
    // the interrupt counted.
    if (pendingIrqs > 0) {
        if (static_cast<int32_t>(pendingSt0.size()) < kMaxPendingSt0) {
            pendingSt0.push_back(static_cast<uint8_t>(st0));
        }
    } else {
        st[0] = st0;
    }
    // Counted only after the choice above, or the first interrupt would queue its status instead
    // of putting it into st[0]. With no line connected nothing is counted here.
    if (irqConnected) {
        SetIrq(1);
        pendingIrqs = Saturated(pendingIrqs);
    }
}

// ---- Drive callbacks ------------------------------------------------------------------------

void FdcNec765::OnSeekDone(int driveIndex, bool ok) {
    // Bits 0-3 are the seek-busy marks of the drives: drive 2 clears 04h. This happens before the
    // interrupt, so the status already shows the seek as over when the line rises.
    mainStatus &= ~(1 << (driveIndex & 3));
    RaiseInterrupt(driveIndex, ok ? 0x20 : 0x60);
}

void FdcNec765::OnMediaChanged(int driveIndex) {
    const DiskDrive* drive = GetDrive(driveIndex);
    // An existing drive matters only while it is selected. An index without a drive passes only
    // when nothing is selected.
    if (drive != nullptr ? drive != selected : selected != nullptr) {
        return;
    }
    phase = 0;
    // Bytes still queued come from the old medium. Indexes and counts are cleared together,
    // because the ring is consistent only as a set.
    queueWrite = queueRead = queueCount = queuePushed = 0;
    mainStatus = (mainStatus & ~kStatusToCpu) | kStatusReady;
    RaiseInterrupt(driveIndex, 0x60);
}

// Moves bytes into the result queue until PushResult refuses one, and returns how many it took: if
// 16 of 512 fit, the result is 16. Null data marks the end of the transfer and only resets the
// phase.
int32_t FdcNec765::OnReadData(int /*driveIndex*/, const uint8_t* data, int32_t count,
                              uint64_t /*total*/, uint64_t done) {
    if (data == nullptr) {
        phase = 0;
        return 0;
    }
    int32_t taken = 0;
    while (taken < count && PushResult(data[taken])) {
        ++taken;
    }
    // One interrupt announces the transfer, with the first bytes accepted. If nothing fitted, a
    // later call with done still 0 raises it.
    if (taken > 0 && done == 0) {
        RaiseInterrupt(-1, 0xC0);
    }
    return taken;
}

// The flag changes the role of the pointers. With imageGeometry they are inputs that must be set,
// compared with 80 x 2 x 18 x 512 = 1,474,560 bytes, and nothing is written. Without it they
// receive the geometry found from the size of the drive's image.
bool FdcNec765::GetGeometry(int driveIndex, bool imageGeometry, uint64_t* cylinders,
                            uint64_t* heads, uint64_t* sectorsPerTrack, uint64_t* bytesPerSector) {
    const DiskDrive* drive = GetDrive(driveIndex);
    if (drive == nullptr) {
        return false;
    }
    if (imageGeometry) {
        return *cylinders == 80 && *heads == 2 && *sectorsPerTrack == 18 && *bytesPerSector == 512;
    }
    return GeometryOfSize(driveIndex, drive->ImageSize(), cylinders, heads, sectorsPerTrack,
                          bytesPerSector);
}

// The size alone decides, not the drive: B4000h (737,280 bytes) gives 80 cylinders, 2 heads and 9
// sectors of 512 bytes.
bool FdcNec765::GeometryOfSize(int /*driveIndex*/, uint64_t size, uint64_t* cylinders,
                               uint64_t* heads, uint64_t* sectorsPerTrack,
                               uint64_t* bytesPerSector) {
    return GeometryFromTable(kGeometryBySize, size, cylinders, heads, sectorsPerTrack,
                             bytesPerSector);
}

// ---- Life cycle and state -------------------------------------------------------------------

bool FdcNec765::Init(int32_t* rate) {
    // Dropped ahead of the base class's Init, so that no drive selected in an earlier run is still
    // in use while that runs.
    selected = nullptr;
    if (!DiskController::Init(rate)) {
        return false;
    }
    resetCount = 0;
    readyAfterReset = true;
    std::memset(st, 0, sizeof(st));
    commandReg = 0;
    dmaMode = interruptsAllowed = dmaEnabled = controllerEnabled = false;
    std::memset(motors, 0, sizeof(motors));
    inputCount1 = inputCount2 = 0;
    commandIndex = -1;
    commandSize = 0;
    // While this is false, EndReset, OnDataWrite and RaiseInterrupt leave the interrupt line
    // alone.
    irqConnected = false;
    resetPending = false;
    pendingIrqs = 0;
    queueWrite = queueRead = queueCount = queuePushed = 0;
    mainStatus = kStatusReady;
    pendingSt0.clear();
    phase = 0;
    // A state saved while a reset is pending can reconnect its event only through this name.
    if (auto* eventBus = dynamic_cast<EventBus*>(bus)) {
        eventBus->RegisterNamedCallback(kResetEventName, &FdcNec765::ResetTick, this);
    }
    return true;
}

// One path serves saving and loading, so the order of the calls is the format of the block. The
// first refused entry ends the visit, and fields loaded before it keep their new values.
bool FdcNec765::VisitState(common::StateVisitor& s) {
    // The selected drive's number + 1, 0 for none.
    auto drive = static_cast<uint8_t>(SelectedIndex() + 1);
    const auto driveValid = [this](uint8_t number) {
        // A state that names a drive this controller lacks is refused. The range is tested before
        // GetDrive is asked, and 0 passes without a lookup.
        return number <= DriveCount() && (number == 0 || GetDrive(number - 1) != nullptr);
    };
    if (!Device::VisitState(s) || !s.Expect(kStateVersion, "VER") ||
        !s(drive, "DIDX", driveValid)) {
        return false;
    }
    if (s.Loading()) {
        selected = drive > 0 ? GetDrive(drive - 1) : nullptr;
    }
    if (!s(resetCount, "RSTT") || !s(resetPending, "RSTF") || !s(mainStatus, "STSR") ||
        !s(commandReg, "CMDR") || !s(st[0], "ST0R") || !s(st[1], "ST1R") || !s(st[2], "ST2R") ||
        !s(st[3], "ST3R") || !s.As<uint8_t>(phase, "WMOD", common::AtMost(uint8_t{1})) ||
        !s(controllerEnabled, "AFDC") || !s(dmaEnabled, "ADMA") || !s(interruptsAllowed, "AIRQ") ||
        !s(dmaMode, "SDMA")) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        common::NarrowString motorTag;
        motorTag.Format("MTR%.1ld", i);
        if (!s(motors[i], motorTag)) {
            return false;
        }
    }
    // Copied into a vector so that the list can go out as one block of bytes. Its count is a
    // separate, earlier entry, because a load needs it to size the buffer.
    std::vector<uint8_t> st0Bytes(pendingSt0.begin(), pendingSt0.end());
    auto st0Count = static_cast<int32_t>(st0Bytes.size());
    if (!s.Raw(queue, "OUDT") || !s(queueWrite, "OUAI") || !s(queueRead, "OUGI") ||
        !s(queueCount, "OUC1") || !s(queuePushed, "OUC2") || !s(inputCount1, "INC1") ||
        !s(inputCount2, "INC2") || !s(commandIndex, "CIDX") || !s.Raw(commandBytes, "CDAT") ||
        !s(commandSize, "CSIZ") || !s(st0Count, "ST0S")) {
        return false;
    }
    if (s.Loading()) {
        // The ring indexes address the queue and the count sizes a read: a state may not put
        // them outside.
        const bool ringOk = queueWrite >= 0 && queueWrite < kQueueSize && queueRead >= 0 &&
                            queueRead < kQueueSize && queueCount >= 0 && queueCount <= kQueueSize;
        // A count equal to kQueueSize is a full ring and passes, while an index must stay below
        // it.
        if (!ringOk || st0Count < 0 || st0Count > kMaxPendingSt0) {
            Log("[%s ERROR] Saved data queue (write %ld, read %ld, count %ld, ST0 queue %ld) lies "
                "outside the controller's queues!",
                TracePrefix(), queueWrite, queueRead, queueCount, st0Count);
            // The refused values are already in the fields, so they are cleared before the failure
            // is returned.
            queueWrite = queueRead = queueCount = queuePushed = 0;
            return false;
        }
        pendingSt0.clear();
        st0Bytes.assign(static_cast<size_t>(st0Count), 0);
    }
    // An empty list has no "ST0D" entry. Saving and loading both decide this by the count, so they
    // agree on the layout.
    if (st0Count > 0) {
        if (!s.Blob(st0Bytes.data(), st0Bytes.size(), "ST0D")) {
            return false;
        }
        if (s.Loading()) {
            pendingSt0.assign(st0Bytes.begin(), st0Bytes.end());
        }
    }
    // pendingIrqs belongs with the ST0 list above: if it came back as 0 with interrupts pending,
    // the next RaiseInterrupt would overwrite st[0] instead of queueing.
    return s(savedTstp, "TSTP") && s(savedSctd, "SCTD") && s(savedBytd, "BYTD") &&
           s(pendingIrqs, "HIRQ") && s(readyAfterReset, "FLYB");
}

}  // namespace emu
