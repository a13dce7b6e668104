// SPDX-License-Identifier: GPL-2.0-or-later
// The NEC765's command layer: the five commands it executes from the command bytes, the result
// bytes of the data queue and the interrupt acknowledgement. The data register does not feed the
// command bytes, so nothing calls these yet.
#include "emu/storage/fdc_nec765.h"

#include "emu/core/interrupt_system.h"
#include "emu/storage/disk_drive.h"

namespace emu {

// Appends one entry to the ring and marks the status ready with data for the CPU. A full queue
// refuses the value and leaves the status as it was. The write index wraps from 1023 to 0, so only
// queueCount tells a full ring from an empty one.
bool FdcNec765::PushResult(int32_t value) {
    if (queueCount >= kQueueSize) {
        return false;
    }
    queue[queueWrite] = value;
    queueWrite = (queueWrite + 1) % kQueueSize;
    ++queueCount;
    queuePushed = Saturated(queuePushed);
    mainStatus |= kStatusToCpu | kStatusReady;
    return true;
}

// Takes the oldest entry, or with peek copies it and changes neither queue nor status. An empty
// queue answers false and leaves *out untouched.
bool FdcNec765::PopData(uint32_t* out, bool peek) {
    if (queueCount <= 0) {
        return false;
    }
    *out = static_cast<uint32_t>(queue[queueRead]);
    if (peek) {
        return true;
    }
    --queueCount;
    queueRead = (queueRead + 1) % kQueueSize;
    if (queueCount == 0) {
        if (phase == 1) {
            // The execution goes on: busy, not ready.
            mainStatus = (mainStatus & ~kStatusReady) | kStatusBusy;
        } else {
            // The last result byte ends the command: a status of D0h becomes 80h, ready for the
            // next one.
            mainStatus = (mainStatus & ~(kStatusBusy | kStatusToCpu)) | kStatusReady;
        }
    } else {
        mainStatus |= kStatusBusy;
        if (phase == 1) {
            // During execution each byte taken raises another interrupt while more are queued, so
            // the reader is called once per remaining byte.
            RaiseInterrupt(-1, 0xC0);
            mainStatus |= kStatusReady;
        }
    }
    return true;
}

// Old entries stay in the array but are out of reach once the count is 0. The busy bit is not
// touched.
void FdcNec765::ClearFifo() {
    queueWrite = queueRead = queueCount = queuePushed = 0;
    mainStatus = (mainStatus & ~kStatusToCpu) | kStatusReady;
}

// Lowers the line and moves the oldest waiting ST0 into st[0] for the next sense command. Without
// a connected line nothing changes.
void FdcNec765::ClearInterrupt() {
    if (!irqConnected) {
        return;
    }
    SetIrq(0);
    if (!pendingSt0.empty()) {
        st[0] = pendingSt0.front();
        pendingSt0.pop_front();
    }
    if (pendingIrqs > 0) {
        --pendingIrqs;
    }
}

void FdcNec765::SenseInterruptStatus() {
    if (selected == nullptr) {
        TraceIf(TraceWriteDAT, " Result 1 ST0=%.2Xh (%s)", 0x80, "invalid command");
        PushResult(0x80);
        mainStatus |= kStatusToCpu | kStatusReady;
        return;
    }
    // Copied first, because ClearInterrupt below may replace st[0] with the next waiting one.
    const int32_t st0 = st[0];
    // Bits 0 to 3 mark units with a seek under way; unit 1 clears 02h, after which StartUnitSeek
    // accepts it again.
    mainStatus &= ~(1 << (selected->Index() & 3));
    selected->CancelSeek();
    const int32_t result = st0 & 0xFB;  // the head bit is not reported
    const uint64_t cylinder = selected->Cylinder();
    if (PushResult(result)) {
        mainStatus |= kStatusToCpu | kStatusReady;
    }
    PushResult(static_cast<int32_t>(static_cast<uint32_t>(cylinder)));
    ClearInterrupt();
    const char* text = (st0 & 0x20) == 0   ? "polling"
                       : (st0 & 0x40) != 0 ? "seek/calibrate error"
                                           : "seek/calibrate ok";
    TraceIf(TraceWriteDAT, " Result 2 ST0=%.2Xh (%s), PCH=%.2Xh (cylinder=%d), clear IRQ%d", result,
            text, static_cast<int32_t>(cylinder), static_cast<int32_t>(cylinder),
            static_cast<int32_t>(irqLine));
}

void FdcNec765::Specify() {
    // Bit 0 of the second parameter selects non-DMA: 02h gives DMA mode, 03h does not.
    dmaMode = (commandBytes[2] & 1) == 0;
    TraceIf(TraceWriteDAT, " Result 0 %s", dmaMode ? "DMA Mode Selected" : "Non-DMA Mode Selected");
}

bool FdcNec765::StartUnitSeek(int unit, int32_t track) {
    DiskDrive* drive = GetDrive(unit);
    if (drive == nullptr || (mainStatus & (1 << unit)) != 0) {
        TraceIf(TraceWriteDAT, " Result 0 Invalid command");
        RaiseInterrupt(unit, 0x80);
        return false;
    }
    // Marked before the drive starts, so a completion arriving during StartSeek already finds the
    // unit busy.
    mainStatus |= 1 << unit;
    drive->StartSeek(static_cast<uint64_t>(track));
    return true;
}

void FdcNec765::Recalibrate() {
    const int unit = commandBytes[1] & 3;
    if (StartUnitSeek(unit, 0)) {
        TraceIf(TraceWriteDAT, " Result 0 Move drive %d head to zero track", unit);
    }
}

void FdcNec765::Seek() {
    const int unit = commandBytes[1] & 3;
    const int32_t target = commandBytes[2] & 0xFF;
    if (StartUnitSeek(unit, target)) {
        TraceIf(TraceWriteDAT, " Result 0 Move drive %d to track %d", unit, target);
    }
}

void FdcNec765::ReadData() {
    const int unit = commandBytes[1] & 3;
    const int32_t c = commandBytes[2] & 0xFF;
    const int32_t h = commandBytes[3] & 0xFF;
    const int32_t r = commandBytes[4] & 0xFF;
    const int32_t n = commandBytes[5] & 0xFF;
    const int32_t eot = commandBytes[6] & 0xFF;
    // Used by the trace line only; the length comes from r, eot and n.
    const int32_t dtl = commandBytes[8] & 0xFF;
    const int32_t sectorSize = 128 << (n & 7);
    // Both ends count: r=1, eot=9, n=2 gives 9 * 512 = 4608 bytes. An eot below r gives zero or
    // less, which is refused below.
    const int64_t count = static_cast<int64_t>(eot - r + 1) * sectorSize;
    DiskDrive* drive = GetDrive(unit);
    // The order matters: a missing or busy drive or a different sector size is refused before the
    // head moves, and r > 0 keeps r - 1 from wrapping.
    const bool valid = drive != nullptr && (mainStatus & (1 << unit)) == 0 &&
                       drive->BytesPerSector() == static_cast<uint64_t>(sectorSize) && r > 0 &&
                       drive->SeekTo(static_cast<uint64_t>(c), static_cast<uint64_t>(h),
                                     static_cast<uint64_t>(r - 1)) &&
                       count > 0 && drive->StartRead(static_cast<uint64_t>(count));
    if (!valid) {
        TraceIf(TraceWriteDAT, " Result 0 Invalid command");
        RaiseInterrupt(unit, 0x80);
        return;
    }
    phase = 1;
    TraceIf(TraceWriteDAT,
            " Params : Drive=%d, CHS=(%d,%d,%d), BPS=%d, LastSector=%d, DataSize=%d (%d bytes to "
            "read)",
            unit, c, h, r, sectorSize, eot, dtl, static_cast<int32_t>(count));
}

}  // namespace emu
