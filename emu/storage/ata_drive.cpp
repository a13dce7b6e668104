// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/ata_drive.h"

#include <cstring>
#include <vector>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine_interface.h"
#include "emu/cpu/cpu_interface.h"
#include "emu/storage/ata_controller.h"
#include "emu/storage/disk_image.h"

namespace emu {

namespace {

constexpr const char* kCommandEventName = "CMDEvent";
constexpr const char* kIrqEventName = "IRQEvent";
constexpr const char* kCommandTimerName = "CMDEventCPU";

common::NarrowString Tag(const char* text) {
    return common::NarrowString(text);
}

// A text as identify words: two characters a word, the first in the high byte, 0 past its end.
void PutText(uint16_t* words, size_t count, const common::NarrowString& text) {
    const char* chars = text.CStr();
    const size_t length = std::strlen(chars);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t first = 2 * i < length ? static_cast<uint8_t>(chars[2 * i]) : 0;
        const uint8_t second = 2 * i + 1 < length ? static_cast<uint8_t>(chars[2 * i + 1]) : 0;
        words[i] = static_cast<uint16_t>((first << 8) | second);
    }
}

int Bit(uint8_t value, int bit) {
    return (value >> bit) & 1 ? '1' : '0';
}

void PadTo(common::NarrowString& text, size_t length) {
    while (std::strlen(text.CStr()) < length) {
        text.Append(" ");
    }
}

constexpr const char* kCommandTexts[AtaDrive::kCommandCount] = {
    "10h - Recalibrate",
    "20h - Read Sectors",
    "30h - Write Sectors",
    "3Ch - Write And Verify Sectors",
    "40h - Read And Verify Sectors",
    "70h - Seek",
    "90h - Drives Diagnostic",
    "91h - Initialize Parameters",
    "DAh - Get Media Status",
    "E5h - Check Power Mode",
    "E7h - Flush Cache",
    "ECh - Identify Drive",
    "EFh - Set Features",
    "08h - Reset Packet Drive (ATAPI)",
    "A0h - Start Packet Command (ATAPI)",
    "A1h - Identify Packet Drive (ATAPI)",
    "??h - (unknown)",
};

}  // namespace

AtaDrive::AtaDrive(DiskImage* image, AtaController* controller, int index)
    : DiskDrive(image, controller, index), ata(controller) {
    name.Assign("HDD ATA", -1);
    id.Assign("HDD", -1);
    dataBuffer.Create(0, 4096);
}

AtaDrive::~AtaDrive() = default;

const char* AtaDrive::CommandText(int index) {
    return index >= 0 && index < kCommandCount ? kCommandTexts[index]
                                               : kCommandTexts[kUnknownCommand];
}

bool AtaDrive::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr && !enabledOnly) {
        node->BindBoolArray(Tag("TraceATAPICmd"), traceAtapiCmd, kAtapiCommandCount);
        node->BindBoolArray(Tag("BreakATAPICmd"), breakAtapiCmd, kAtapiCommandCount);
        node->BindBoolArray(Tag("TraceATACmd"), traceAtaCmd, kCommandCount);
        node->BindBoolArray(Tag("BreakATACmd"), breakAtaCmd, kCommandCount);
    }
    return DiskDrive::BindSettings(node, enabledOnly);
}

void AtaDrive::FormatTexts() {
    firmwareText.Assign("12-08-13", -1);
    modelText.Format("QOR_DISK_IMAGE_%ldMB", static_cast<uint32_t>(ImageSize() >> 20));
    PadTo(modelText, kModelLength);
    serialText.Format("%ld", static_cast<uint32_t>(ImageSize() & 0x0FFFFFFF));
    PadTo(serialText, kSerialLength);
}

bool AtaDrive::Init(int32_t* rate) {
    if (!DiskDrive::Init(rate)) {
        return false;
    }
    if (*rate < 2000) {
        *rate = 2000;
    }
    ClearBuffer();
    FormatTexts();
    irqGeneration = 0;
    cmdGeneration = 0;
    clearBusyOnIrq = atapiReadActive = packetPhase = transferActive = diagnosing = false;
    busy = lbaMode = false;
    head = driveBit = sectorIndex = sectorCount = error = dataLatch = irqDisabled = 0;
    sectorsToGo = 0;
    cylinder = 0;
    senseKey = senseCode = 0;
    status = kBusy;
    driveHeadValue = 0xA0;
    auto* eventBus = dynamic_cast<EventBus*>(bus);
    if (bus == nullptr) {
        return false;
    }
    if (eventBus != nullptr && eventBus->NameRegistration() &&
        (!eventBus->RegisterNamedCallback(kCommandEventName, &AtaDrive::OnCommandEvent, this) ||
         !eventBus->RegisterNamedCallback(kIrqEventName, &AtaDrive::OnIrqEvent, this) ||
         !eventBus->RegisterNamedCpuTimer(kCommandTimerName, &AtaDrive::OnCommandTimer, this))) {
        return false;
    }
    return true;
}

void AtaDrive::Done() {
    DiskDrive::Done();
    ClearBuffer();
}

// ---- Identify -------------------------------------------------------------------------------

void AtaDrive::FinishIdentify(const uint16_t* words, size_t count) {
    uint8_t bytes[kSectorSize] = {};
    for (size_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(words[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    if (dataBuffer.Push(bytes, sizeof(bytes)) != sizeof(bytes)) {
        status |= kError;
        error = kCommandAbort;
        ClearBuffer();
        RaiseIrqEvent(0);
        return;
    }
    status |= kDataRequest;
    RaiseIrqEvent(0);
}

void AtaDrive::BuildIdentify() {
    status &= static_cast<uint8_t>(~kBusy);
    busy = false;
    uint16_t w[81] = {};
    const auto c = static_cast<uint16_t>(Cylinders());
    const auto h = static_cast<uint16_t>(Heads());
    const auto s = static_cast<uint16_t>(SectorsPerTrack());
    const auto b = static_cast<uint16_t>(BytesPerSector());
    const auto capacity = static_cast<uint32_t>(Cylinders() * Heads() * SectorsPerTrack());
    w[0] = 0x0442;
    w[1] = c;
    w[3] = h;
    w[4] = static_cast<uint16_t>(b * s);
    w[5] = b;
    w[6] = s;
    PutText(&w[10], 10, serialText);
    w[20] = 1;
    w[21] = 1;
    PutText(&w[23], 4, firmwareText);
    PutText(&w[27], 20, modelText);
    w[48] = 1;
    w[49] = 0x0200;
    w[51] = 0x0200;
    w[53] = 1;
    w[54] = c;
    w[55] = h;
    w[56] = s;
    w[57] = w[60] = static_cast<uint16_t>(capacity);
    w[58] = w[61] = static_cast<uint16_t>(capacity >> 16);
    w[80] = 0x001E;
    FinishIdentify(w, 81);
}

void AtaDrive::BuildIdentifyPacket() {
    status &= static_cast<uint8_t>(~kBusy);
    busy = false;
    uint16_t w[81] = {};
    w[0] = 0x8580;
    PutText(&w[23], 4, firmwareText);
    PutText(&w[27], 20, modelText);
    w[49] = 0x0200;
    w[51] = 0x0200;
    w[64] = 1;
    w[65] = w[66] = w[67] = w[68] = 5;
    w[80] = 0x001E;
    FinishIdentify(w, 81);
}

// ---- State ----------------------------------------------------------------------------------

bool AtaDrive::SaveState(common::StateBlock& block) {
    if (!DiskDrive::SaveState(block)) {
        return false;
    }
    uint8_t version = 0;
    const int32_t size = static_cast<int32_t>(dataBuffer.Size());
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    dataBuffer.Peek(bytes.data(), bytes.size(), false);
    uint8_t cycles[8];
    for (int i = 0; i < 8; ++i) {
        cycles[i] = static_cast<uint8_t>(lastCommandCycle >> (8 * i));
    }
    // A packet read never reaches past 4 GiB (AtapiRead refuses it), so these fit.
    const auto readPos = static_cast<uint32_t>(atapiReadPos);
    const auto readLeft = static_cast<uint32_t>(atapiReadLeft);
    return block.WriteU8(&version, Tag("VER")) && block.WriteText(modelText, Tag("STMN")) &&
           block.WriteText(serialText, Tag("STSN")) && block.WriteS32(&size, Tag("BUFS")) &&
           (size == 0 || block.WriteBlob(bytes.data(), bytes.size(), Tag("BUFD"))) &&
           block.WriteU8(&dataLatch, Tag("RDAT")) && block.WriteU8(&error, Tag("RERR")) &&
           block.WriteU8(&sectorCount, Tag("RSCN")) && block.WriteU8(&sectorIndex, Tag("RSCI")) &&
           block.WriteU32(&sectorsToGo, Tag("RSCD")) && block.WriteU16(&cylinder, Tag("RCLI")) &&
           block.WriteU8(&driveBit, Tag("RDRI")) && block.WriteU8(&head, Tag("RHDI")) &&
           block.WriteBool(&lbaMode, Tag("MLBA")) && block.WriteU8(&status, Tag("RSTS")) &&
           block.WriteU8(&irqDisabled, Tag("DIRQ")) && block.WriteBool(&busy, Tag("BUSY")) &&
           block.WriteS64(&irqGeneration, Tag("IRQT")) &&
           block.WriteS64(&cmdGeneration, Tag("CMDT")) && block.WriteU8(&command, Tag("CMDI")) &&
           block.WriteBool(&clearBusyOnIrq, Tag("IRUB")) &&
           block.WriteBool(&diagnosing, Tag("DIGA")) && block.WriteBool(&verifyOnly, Tag("VEFO")) &&
           block.WriteBool(&transferActive, Tag("RWSA")) &&
           block.WriteBool(&packetPhase, Tag("PKSA")) &&
           block.WriteU8(&driveHeadValue, Tag("DHVL")) &&
           block.WriteU32(&atapiByteCount, Tag("ATAPBS")) &&
           block.WriteU32(&readPos, Tag("ATAPRP")) && block.WriteU32(&readLeft, Tag("ATAPRS")) &&
           block.WriteBool(&atapiReadActive, Tag("ATAPRA")) &&
           block.WriteU8(&senseKey, Tag("ATAPLE")) && block.WriteU8(&senseCode, Tag("ATAPAE")) &&
           block.WriteBlob(cycles, sizeof(cycles), Tag("LCMDST"));
}

bool AtaDrive::LoadState(common::StateBlock& block, common::NarrowString& context) {
    return DiskDrive::LoadState(block, context) && LoadFields(block);
}

bool AtaDrive::LoadFields(common::StateBlock& block) {
    uint8_t version = 0;
    common::NarrowString model;
    common::NarrowString serial;
    int32_t size = 0;
    if (!block.ReadU8(&version, Tag("VER")) || !block.ReadText(model, Tag("STMN")) ||
        !block.ReadText(serial, Tag("STSN")) || !block.ReadS32(&size, Tag("BUFS"))) {
        return false;
    }
    if (version != 0 || std::strlen(model.CStr()) > kModelLength ||
        std::strlen(serial.CStr()) > kSerialLength) {
        Log("[%s ERROR] Saved drive version or identify texts are not valid!", TracePrefix());
        return false;
    }
    // The buffer never holds more than one ATAPI chunk.
    if (size < 0 || size > kMaxBufferBytes) {
        Log("[%s ERROR] Saved data buffer size %ld lies outside 0..%ld!", TracePrefix(), size,
            kMaxBufferBytes);
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !block.ReadBlob(bytes.data(), bytes.size(), Tag("BUFD"))) {
        return false;
    }
    uint8_t dat, err, scn, sci, drv, hd, sts, dirq, cmd, dhv, key, code;
    uint32_t togo, bytecount, pos, left;
    uint16_t cyl;
    bool lba, bsy, irub, diga, vefo, rwsa, pksa, active;
    int64_t irqt, cmdt;
    uint8_t cycles[8];
    if (!block.ReadU8(&dat, Tag("RDAT")) || !block.ReadU8(&err, Tag("RERR")) ||
        !block.ReadU8(&scn, Tag("RSCN")) || !block.ReadU8(&sci, Tag("RSCI")) ||
        !block.ReadU32(&togo, Tag("RSCD")) || !block.ReadU16(&cyl, Tag("RCLI")) ||
        !block.ReadU8(&drv, Tag("RDRI")) || !block.ReadU8(&hd, Tag("RHDI")) ||
        !block.ReadBool(&lba, Tag("MLBA")) || !block.ReadU8(&sts, Tag("RSTS")) ||
        !block.ReadU8(&dirq, Tag("DIRQ")) || !block.ReadBool(&bsy, Tag("BUSY")) ||
        !block.ReadS64(&irqt, Tag("IRQT")) || !block.ReadS64(&cmdt, Tag("CMDT")) ||
        !block.ReadU8(&cmd, Tag("CMDI")) || !block.ReadBool(&irub, Tag("IRUB")) ||
        !block.ReadBool(&diga, Tag("DIGA")) || !block.ReadBool(&vefo, Tag("VEFO")) ||
        !block.ReadBool(&rwsa, Tag("RWSA")) || !block.ReadBool(&pksa, Tag("PKSA")) ||
        !block.ReadU8(&dhv, Tag("DHVL")) || !block.ReadU32(&bytecount, Tag("ATAPBS")) ||
        !block.ReadU32(&pos, Tag("ATAPRP")) || !block.ReadU32(&left, Tag("ATAPRS")) ||
        !block.ReadBool(&active, Tag("ATAPRA")) || !block.ReadU8(&key, Tag("ATAPLE")) ||
        !block.ReadU8(&code, Tag("ATAPAE")) ||
        !block.ReadBlob(cycles, sizeof(cycles), Tag("LCMDST"))) {
        return false;
    }
    // A command counts at most 256 sectors; a packet read's chunk is at most FFFEh bytes.
    if (drv > 1 || hd > 15 || togo > 256 || dirq > 1 || bytecount > 0xFFFE ||
        (active && left != 0 && bytecount == 0)) {
        Log("[%s ERROR] Saved drive registers lie outside their ranges!", TracePrefix());
        return false;
    }
    modelText = model;
    serialText = serial;
    ClearBuffer();
    if (size > 0 && dataBuffer.Push(bytes.data(), bytes.size()) != bytes.size()) {
        return false;
    }
    dataLatch = dat, error = err, sectorCount = scn, sectorIndex = sci, sectorsToGo = togo;
    cylinder = cyl, driveBit = drv, head = hd, lbaMode = lba, status = sts, irqDisabled = dirq;
    busy = bsy, irqGeneration = irqt, cmdGeneration = cmdt, command = cmd, clearBusyOnIrq = irub;
    diagnosing = diga, verifyOnly = vefo, transferActive = rwsa, packetPhase = pksa;
    driveHeadValue = dhv, atapiByteCount = bytecount, atapiReadPos = pos, atapiReadLeft = left;
    atapiReadActive = active, senseKey = key, senseCode = code;
    lastCommandCycle = 0;
    for (int i = 7; i >= 0; --i) {
        lastCommandCycle = (lastCommandCycle << 8) | cycles[i];
    }
    return true;
}

// ---- Helpers --------------------------------------------------------------------------------

bool AtaDrive::IsPresent() const {
    return enabled && IsSupported() && Image() != nullptr && Image()->latched;
}

bool AtaDrive::IsSelected() const {
    return ata != nullptr && ata->selectedIndex == Index();
}

bool AtaDrive::DrivesLine() const {
    return ata != nullptr && ata->irqEnabled && ata->irqLine >= 0 && IsSelected();
}

void AtaDrive::SetLine(uint8_t level) {
    if (interrupts != nullptr && DrivesLine()) {
        interrupts->SetIrqLine(static_cast<uint32_t>(ata->irqLine), level);
    }
}

bool& AtaDrive::RegTrace(bool write, int reg) const {
    const int n = Index() & 1;
    return write ? ata->traceWrite[n][reg] : ata->traceRead[n][reg];
}

bool& AtaDrive::RegBreak(bool write, int reg) const {
    const int n = Index() & 1;
    return write ? ata->breakWrite[n][reg] : ata->breakRead[n][reg];
}

uint64_t AtaDrive::CycleCount() const {
    CpuInterface* cpu = machine != nullptr ? machine->GetMainCpu() : nullptr;
    return cpu != nullptr ? cpu->GetCycleCount() : 0;
}

bool AtaDrive::SpacingElapsed() const {
    CpuInterface* cpu = machine != nullptr ? machine->GetMainCpu() : nullptr;
    return cpu == nullptr || cpu->GetCycleCount() - lastCommandCycle >= kSectorSpacing;
}

void AtaDrive::SetActivity() {
    if (Image() != nullptr) {
        Image()->activity = true;
    }
}

// ---- Register writes ------------------------------------------------------------------------

void AtaDrive::WriteSectorCount(uint8_t value, bool* traced) {
    if (busy) {
        if (!*traced) {
            *traced = !TraceAccessCheckBreak(RegTrace(true, 2), RegBreak(true, 2), false,
                                             "=>SECTOR_COUNT = %.2lXh (busy, no write)", value);
        }
        return;
    }
    if (!*traced) {
        if (TraceAccessCheckBreak(RegTrace(true, 2), RegBreak(true, 2), false,
                                  "=>SECTOR_COUNT = %.2lXh (process %ld sectors)", value,
                                  value == 0 ? 256 : value)) {
            return;
        }
        *traced = true;
    }
    sectorCount = value;
    sectorsToGo = value == 0 ? 256 : value;
}

void AtaDrive::WriteSectorIndex(uint8_t value, bool* traced) {
    if (busy) {
        if (!*traced) {
            *traced = !TraceAccessCheckBreak(RegTrace(true, 3), RegBreak(true, 3), false,
                                             "=>SECTOR_INDEX = %.2lXh (busy, no write)", value);
        }
        return;
    }
    if (!*traced) {
        if (TraceAccessCheckBreak(RegTrace(true, 3), RegBreak(true, 3), false,
                                  "=>SECTOR_INDEX = %.2lXh (start from %ld sector)", value,
                                  value)) {
            return;
        }
        *traced = true;
    }
    sectorIndex = value;
}

void AtaDrive::WriteCylinderLow(uint8_t value, bool* traced) {
    if (busy) {
        if (!*traced) {
            *traced = !TraceAccessCheckBreak(RegTrace(true, 4), RegBreak(true, 4), false,
                                             "=>CYLINDER_LOW = %.2lXh (busy, no write)", value);
        }
        return;
    }
    const uint16_t next = static_cast<uint16_t>((cylinder & 0xFF00) | value);
    if (!*traced) {
        if (TraceAccessCheckBreak(RegTrace(true, 4), RegBreak(true, 4), false,
                                  "=>CYLINDER_LOW = %.2lXh (cylinder=%ld)", value, next)) {
            return;
        }
        *traced = true;
    }
    cylinder = next;
}

void AtaDrive::WriteCylinderHigh(uint8_t value, bool* traced) {
    if (busy) {
        if (!*traced) {
            *traced = !TraceAccessCheckBreak(RegTrace(true, 5), RegBreak(true, 5), false,
                                             "=>CYLINDER_HIGH = %.2lXh (busy, no write)", value);
        }
        return;
    }
    const uint16_t next = static_cast<uint16_t>((cylinder & 0x00FF) | (value << 8));
    if (!*traced) {
        if (TraceAccessCheckBreak(RegTrace(true, 5), RegBreak(true, 5), false,
                                  "=>CYLINDER_HIGH = %.2lXh (cylinder=%ld)", value, next)) {
            return;
        }
        *traced = true;
    }
    cylinder = next;
}

void AtaDrive::WriteData(uint32_t value, int size) {
    if ((status & kDataRequest) == 0) {
        return;
    }
    SetActivity();
    if (busy) {
        TraceAccessCheckBreak(RegTrace(true, 0), RegBreak(true, 0), false,
                              size == 1   ? "=>DATA = %.2lXh (busy, no write)"
                              : size == 2 ? "=>DATA = %.4lXh (busy, no write)"
                                          : "=>DATA = %.8lXh (busy, no write)",
                              value);
        return;
    }
    const int64_t block = packetPhase ? 12 : kSectorSize;
    const int64_t after = dataBuffer.Size() + size;
    if (TraceAccessCheckBreak(RegTrace(true, 0), RegBreak(true, 0), false,
                              size == 1   ? "=>DATA = %.2lXh (count+1=%ld%s)"
                              : size == 2 ? "=>DATA = %.4lXh (count+2=%ld%s)"
                                          : "=>DATA = %.8lXh (count+4=%ld%s)",
                              value, static_cast<int32_t>(after),
                              after >= block ? ", clear DREQ" : "")) {
        return;
    }
    uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof(bytes));
    dataBuffer.Push(bytes, static_cast<uint64_t>(size));
    if (dataBuffer.Size() < block) {
        return;
    }
    status &= static_cast<uint8_t>(~kDataRequest);
    lastCommandCycle = CycleCount();
    if (packetPhase) {
        status |= kBusy;
        busy = true;
        ExecutePacket();
        return;
    }
    if (transferActive && sectorsToGo != 0) {
        status |= kBusy;
        busy = true;
        if (ata != nullptr && ata->writeThrough) {
            ProcessCommand();
            CpuInterface* cpu = machine != nullptr ? machine->GetMainCpu() : nullptr;
            if (cpu != nullptr) {
                cpu->DelayInterrupts(1);
            }
        }
        return;
    }
    ++cmdGeneration;
}

// ---- Register reads -------------------------------------------------------------------------

bool AtaDrive::ReadData(int size, bool peek, uint32_t* value) {
    if (!peek) {
        SetActivity();
    }
    if (busy || dataBuffer.Size() == 0) {
        TraceAccessCheckBreak(RegTrace(false, 0), RegBreak(false, 0), peek,
                              "<=DATA = %.2lXh (%s, <status)", status, busy ? "busy" : "empty");
        *value = (*value & ~0xFFu) | status;
        return true;
    }
    uint8_t bytes[4] = {};
    const int64_t left = dataBuffer.Size() - size < 0 ? 0 : dataBuffer.Size() - size;
    dataBuffer.Peek(bytes, static_cast<uint64_t>(size), false);
    uint32_t v = 0;
    std::memcpy(&v, bytes, sizeof(v));
    if (size < 4) {
        v &= (1u << (8 * size)) - 1;
    }
    if (TraceAccessCheckBreak(RegTrace(false, 0), RegBreak(false, 0), peek,
                              size == 1   ? "<=DATA = %.2lXh (count-1=%ld%s)"
                              : size == 2 ? "<=DATA = %.4lXh (count-2=%ld%s)"
                                          : "<=DATA = %.8lXh (count-4=%ld%s)",
                              v, static_cast<int32_t>(left), left == 0 ? ", clear DREQ" : "")) {
        return false;
    }
    *value = v;
    if (peek) {
        return true;
    }
    dataBuffer.Peek(bytes, static_cast<uint64_t>(size), true);
    if (dataBuffer.Size() != 0) {
        return true;
    }
    status &= static_cast<uint8_t>(~kDataRequest);
    lastCommandCycle = CycleCount();
    if (atapi && atapiReadActive) {
        if (atapiReadLeft == 0) {
            atapiReadActive = false;
            sectorCount = 0x03;
            RaiseIrqEvent(0);
        } else if (AtapiLoadChunk()) {
            cylinder = static_cast<uint16_t>(dataBuffer.Size());
            TraceQuiet(traceAtapiCmd[7], false, false, "<=NEXT ATAPI CHUNK (todo count=%ld)",
                       static_cast<uint32_t>(atapiReadLeft));
            status |= kDataRequest;
            RaiseIrqEvent(0);
        } else {
            ClearBuffer();
            atapiReadActive = false;
            status |= kError;
        }
        return true;
    }
    if (!transferActive || sectorsToGo == 0) {
        if (atapi) {
            sectorCount = 0x03;
            RaiseIrqEvent(0);
        }
        ++cmdGeneration;
    } else {
        status |= kBusy;
        busy = true;
    }
    return true;
}

// While busy every task-file register answers the status.
bool AtaDrive::ReadBusy(int reg, const char* format, bool peek, uint8_t* value) {
    if (TraceAccessCheckBreak(RegTrace(false, reg), RegBreak(false, reg), peek, format, status)) {
        return false;
    }
    *value = status;
    return true;
}

bool AtaDrive::ReadError(bool peek, uint8_t* value) {
    if (busy) {
        return ReadBusy(1, "<=ERROR = %.2lXh (busy, <status)", peek, value);
    }
    if (TraceAccessCheckBreak(
            RegTrace(false, 1), RegBreak(false, 1), peek, "<=ERROR = %.2lXh (%s%s%s%s%s%s%s)",
            error, (error & 0xD7) == 0 ? "no error" : "", (error & 0x01) != 0 ? "MarkErr " : "",
            (error & 0x02) != 0 ? "Trk0Err " : "", (error & 0x04) != 0 ? "CmdAbort " : "",
            (error & 0x10) != 0 ? "SectNotFound " : "", (error & 0x40) != 0 ? "DataErr " : "",
            (error & 0x80) != 0 ? "BadBlock " : "")) {
        return false;
    }
    *value = error;
    return true;
}

bool AtaDrive::ReadSectorCount(bool peek, uint8_t* value) {
    if (busy) {
        return ReadBusy(2, "<=SECTOR_COUNT = %.2lXh (busy, <status)", peek, value);
    }
    if (TraceAccessCheckBreak(RegTrace(false, 2), RegBreak(false, 2), peek,
                              "<=SECTOR_COUNT = %.2lXh (process %ld sectors)", sectorCount,
                              sectorCount == 0 ? 256 : sectorCount)) {
        return false;
    }
    *value = sectorCount;
    return true;
}

bool AtaDrive::ReadSectorIndex(bool peek, uint8_t* value) {
    if (busy) {
        return ReadBusy(3, "<=SECTOR_INDEX = %.2lXh (busy, <status)", peek, value);
    }
    if (TraceAccessCheckBreak(RegTrace(false, 3), RegBreak(false, 3), peek,
                              "<=SECTOR_INDEX = %.2lXh (start from %ld sectors)", sectorIndex,
                              sectorIndex)) {
        return false;
    }
    *value = sectorIndex;
    return true;
}

bool AtaDrive::ReadCylinderLow(bool peek, uint8_t* value) {
    if (busy) {
        return ReadBusy(4, "<=CYLINDER_LOW = %.2lXh (busy, <status)", peek, value);
    }
    const uint8_t v = static_cast<uint8_t>(cylinder);
    if (TraceAccessCheckBreak(RegTrace(false, 4), RegBreak(false, 4), peek,
                              "<=CYLINDER_LOW = %.2lXh (cylinder=%ld)", v, cylinder)) {
        return false;
    }
    *value = v;
    return true;
}

bool AtaDrive::ReadCylinderHigh(bool peek, uint8_t* value) {
    if (busy) {
        return ReadBusy(5, "<=CYLINDER_HIGH = %.2lXh (busy, <status)", peek, value);
    }
    const uint8_t v = static_cast<uint8_t>(cylinder >> 8);
    if (TraceAccessCheckBreak(RegTrace(false, 5), RegBreak(false, 5), peek,
                              "<=CYLINDER_HIGH = %.2lXh (cylinder=%ld)", v, cylinder)) {
        return false;
    }
    *value = v;
    return true;
}

bool AtaDrive::ReadDriveHead(bool peek, uint8_t* value) {
    if (busy) {
        return ReadBusy(6, "<=DRIVE_HEAD = %.2lXh (busy, <status)", peek, value);
    }
    if (TraceAccessCheckBreak(RegTrace(false, 6), RegBreak(false, 6), peek,
                              "<=DRIVE_HEAD = %.2lXh (drive=%ld, head=%ld, %s)", driveHeadValue,
                              driveBit, head, lbaMode ? "LBA" : "CHS")) {
        return false;
    }
    *value = driveHeadValue;
    return true;
}

bool AtaDrive::ReadStatus(bool acknowledge, bool peek, uint8_t* value) {
    const int reg = acknowledge ? 7 : 8;
    if (TraceAccessCheckBreak(
            RegTrace(false, reg), RegBreak(false, reg), peek,
            "<=%sSTATUS = %.2lXh (%s:%c,%s:%c,%s:%c,%s:%c,%s:%c,%s:%c,%s:%c,%s:%c)",
            acknowledge ? "" : "ALT_", status, "Error", Bit(status, 0), "RotIdx", Bit(status, 1),
            "RdCorr", Bit(status, 2), "Data", Bit(status, 3), "SeekRdy", Bit(status, 4), "WrFault",
            Bit(status, 5), "Ready", Bit(status, 6), "Busy", Bit(status, 7))) {
        return false;
    }
    *value = status;
    if (acknowledge && !peek) {
        ++irqGeneration;
        SetLine(0);
    }
    return true;
}

// ---- Commands -------------------------------------------------------------------------------

void AtaDrive::SetAtaSignature(uint16_t cylinderValue) {
    sectorIndex = 1;
    sectorCount = 1;
    sectorsToGo = 1;
    cylinder = cylinderValue;
}

void AtaDrive::Abort(int32_t frequency) {
    error |= kCommandAbort;
    status = static_cast<uint8_t>((status & 0x7E) | kError);
    RaiseIrqEvent(frequency);
}

bool AtaDrive::AddCommandEvent(int32_t frequency) {
    return bus != nullptr &&
           bus->AddPeriodic(frequency, &AtaDrive::OnCommandEvent, this, kCommandEventName,
                            static_cast<uint64_t>(cmdGeneration), false);
}

void AtaDrive::ExecuteCommand(uint8_t c) {
    if (busy || (status & kReady) == 0) {
        TraceAccessCheckBreak(RegTrace(true, 7), RegBreak(true, 7), false,
                              "=>COMMAND = %.2lXh (%s, no write)", c, busy ? "busy" : "unready");
        return;
    }
    SetActivity();
    ++cmdGeneration;
    lastCommandCycle = CycleCount();

    int index = kUnknownCommand;
    const char* format = "=>CMDReg = %.2lXh (unknown command)";
    const char* extra = "";
    uint8_t normalised = c;
    if ((c & 0xF0) == 0x10) {
        index = 0, format = "=>COMMAND = %.2lXh (recalibrate)", normalised = 0x10;
    } else if ((c & 0xF0) == 0x70) {
        index = 5, format = "=>COMMAND = %.2lXh (seek)", normalised = 0x70;
    } else {
        switch (c) {
            case 0x08:
                index = 13, format = "=>COMMAND = %.2lXh (reset packet drive)";
                break;
            case 0x20:
                index = 1, format = "=>COMMAND = %.2lXh (read sectors)";
                break;
            case 0x30:
                index = 2, format = "=>COMMAND = %.2lXh (write %ssectors)";
                break;
            case 0x3C:
                index = 3, format = "=>COMMAND = %.2lXh (write %ssectors)", extra = "and verify ";
                break;
            case 0x40:
                index = 4, format = "=>COMMAND = %.2lXh (read verify sectors)";
                break;
            case 0x90:
                index = 6, format = "=>COMMAND = %.2lXh (drives diagnostic)";
                break;
            case 0x91:
                index = 7, format = "=>COMMAND = %.2lXh (init drive params)";
                break;
            case 0x98:
            case 0xE5:
                index = 9, format = "=>COMMAND = %.2lXh (check power mode)";
                break;
            case 0xA0:
                index = 14, format = "=>COMMAND = %.2lXh (start packet command)";
                break;
            case 0xA1:
                index = 15, format = "=>COMMAND = %.2lXh (identify packet drive)";
                break;
            case 0xDA:
                index = 8, format = "=>COMMAND = %.2lXh (get media status)";
                break;
            case 0xE7:
                index = 10, format = "=>COMMAND = %.2lXh (flush cache)";
                break;
            case 0xEC:
                index = 11, format = "=>COMMAND = %.2lXh (identify drive)";
                break;
            case 0xEF:
                index = 12, format = "=>COMMAND = %.2lXh (set features)";
                break;
            default:
                break;
        }
    }
    const bool traceOn = RegTrace(true, 7) || traceAtaCmd[index];
    const bool breakOn = index != 6 && (RegBreak(true, 7) || breakAtaCmd[index]);
    if (TraceAccessCheckBreak(traceOn, breakOn, false, format, c, extra) && index != 6) {
        return;
    }

    const uint8_t atWrite = status;
    const uint8_t busyStatus = static_cast<uint8_t>((atWrite & 0xFE) | kBusy);
    const uint8_t request = static_cast<uint8_t>((atWrite & 0x7E) | kDataRequest);
    bool failed = false;  // an event could not be added
    auto timed = [&](int32_t frequency) {
        status = busyStatus;
        failed = !AddCommandEvent(frequency);
    };
    auto transfer = [&](bool verify, bool write) {
        status = write ? request : busyStatus;
        verifyOnly = verify;
        // Two completions drive a transfer: the bus event and a processor timer at about
        // 44.1 kHz of processor time, each retrying until the next sector may move.
        const bool onBus = AddCommandEvent(-1);
        CpuInterface* cpu = machine != nullptr ? machine->GetMainCpu() : nullptr;
        bool onCpu = false;
        if (cpu != nullptr) {
            const int32_t period = cpu->GetTimerClockRate() / kTimerStepRate;
            onCpu = cpu->AddTimer(period > 0 ? period : 1, &AtaDrive::OnCommandTimer,
                                  static_cast<EmuObject*>(this), kCommandTimerName,
                                  static_cast<uint64_t>(cmdGeneration));
        }
        failed = !onBus && !onCpu;
    };
    switch (normalised) {
        case 0x08:
            if (!atapi) {
                Abort(1000);
            } else {
                Reset(true);
                Reset(false);
                status = static_cast<uint8_t>(atWrite & 0x7E);
                RaiseIrqEvent(1000);
            }
            break;
        case 0x10:
            timed(10);
            break;
        case 0x20:
        case 0x30:
        case 0x3C:
        case 0x40:
            if (atapi) {
                Abort(2000);
                SetAtaSignature(0xEB14);
            } else {
                transfer(normalised == 0x40, normalised == 0x30 || normalised == 0x3C);
            }
            break;
        case 0x70:
            timed(1000);
            break;
        case 0x90:
            timed(10);
            if (failed) {
                diagnosing = false;
            }
            break;
        case 0x91:
            timed(50);
            break;
        case 0x98:
        case 0xE5:
        case 0xDA:
        case 0xE7:
        case 0xEF:
            timed(100);
            break;
        case 0xA0:
            if (!atapi) {
                Abort(1000);
                sectorCount = 0x03;
            } else {
                verifyOnly = false;
                sectorCount = 0x01;
                atapiByteCount = cylinder == 0xFFFF ? 0xFFFE : cylinder;
                status = request;
            }
            break;
        case 0xA1:
            if (!atapi) {
                Abort(1000);
                SetAtaSignature(0);
            } else {
                timed(1000);
            }
            break;
        case 0xEC:
            if (atapi) {
                Abort(1000);
                SetAtaSignature(0xEB14);
            } else {
                timed(1000);
            }
            break;
        default:
            Abort(1000);
            break;
    }
    if (failed) {
        // No completion can come: the command ends aborted, without an interrupt.
        error |= kCommandAbort;
        status = static_cast<uint8_t>((status & 0x7E) | kError);
    }
    if ((status & kError) != 0) {
        status &= static_cast<uint8_t>(~kBusy);
    }
    busy = (status & kBusy) != 0;
    const bool isTransfer = !atapi && (normalised == 0x20 || normalised == 0x30 ||
                                       normalised == 0x3C || normalised == 0x40);
    transferActive = isTransfer && !failed;
    packetPhase = atapi && normalised == 0xA0;
    command = normalised;
    ClearBuffer();
}

bool AtaDrive::OnCommandEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* self = static_cast<AtaDrive*>(owner);
    if (*data != static_cast<uint64_t>(self->cmdGeneration)) {
        return false;
    }
    return self->ProcessCommand();
}

bool AtaDrive::OnCommandTimer(void* context, int32_t* /*period*/, uint64_t* data,
                              CpuInterface* /*cpu*/) {
    auto* self = static_cast<AtaDrive*>(static_cast<EmuObject*>(context));
    if (*data != static_cast<uint64_t>(self->cmdGeneration)) {
        return false;
    }
    switch (self->command) {
        case 0x20:
        case 0x40:
            return self->ReadSectorStep();
        case 0x30:
        case 0x3C:
            return self->WriteSectorStep();
        default:
            return false;
    }
}

bool AtaDrive::ProcessCommand() {
    switch (command) {
        case 0x10:
        case 0x70:
        case 0x91:
        case 0xDA:
        case 0xE7:
        case 0xEF:
        case 0x98:
        case 0xE5:
            status &= static_cast<uint8_t>(~kBusy);
            busy = false;
            if (command == 0x98 || command == 0xE5) {
                sectorCount = 0xFF;
                sectorsToGo = 255;
            }
            RaiseIrqEvent(0);
            return false;
        case 0x20:
        case 0x40:
            return ReadSectorStep();
        case 0x30:
        case 0x3C:
            return WriteSectorStep();
        case 0xEC:
            BuildIdentify();
            return false;
        case 0xA1:
            BuildIdentifyPacket();
            return false;
        case 0x90:
            diagnosing = false;
            error = 0x01;
            SetAtaSignature(0);
            head = 0;
            driveBit = 0;
            dataLatch = 0;
            lbaMode = false;
            status = 0xD0;
            busy = true;
            ClearBuffer();
            return false;
        default:
            return false;
    }
}

// ---- Sector transfers -----------------------------------------------------------------------

bool AtaDrive::Locate(bool* zeroHeads) {
    *zeroHeads = false;
    uint64_t c = cylinder, h = head, s = sectorIndex;
    if (lbaMode) {
        const uint64_t lba = (uint64_t{head} << 24) | (uint64_t{cylinder} << 8) | sectorIndex;
        const uint64_t perCylinder = Heads() * SectorsPerTrack();
        if (perCylinder == 0) {
            *zeroHeads = true;
            return false;
        }
        c = lba / perCylinder;
        h = (lba % perCylinder) / SectorsPerTrack();
        s = (lba % perCylinder) % SectorsPerTrack() + 1;
    }
    if (c >= Cylinders() || h >= Heads() || s < 1 || s > SectorsPerTrack()) {
        return false;
    }
    return SeekTo(c, h, s - 1);
}

void AtaDrive::Advance() {
    if (lbaMode) {
        const uint32_t lba = ((uint32_t{head} << 24) | (uint32_t{cylinder} << 8) | sectorIndex) + 1;
        sectorIndex = static_cast<uint8_t>(lba);
        cylinder = static_cast<uint16_t>(lba >> 8);
        head = static_cast<uint8_t>((lba >> 24) & 0x0F);
        return;
    }
    if (++sectorIndex > SectorsPerTrack()) {
        sectorIndex = 1;
        if (++head >= Heads()) {
            head = 0;
            ++cylinder;
        }
    }
}

bool AtaDrive::FailSector(bool interrupt) {
    status |= kError;
    error |= kSectorNotFound;
    transferActive = false;
    if (interrupt) {
        RaiseIrqEvent(0);
    }
    ++cmdGeneration;
    return false;
}

bool AtaDrive::ReadSectorStep() {
    if (dataBuffer.Size() != 0 || !SpacingElapsed()) {
        return true;
    }
    lastCommandCycle = CycleCount();
    status &= static_cast<uint8_t>(~kBusy);
    busy = false;
    bool zeroHeads = false;
    if (!Locate(&zeroHeads)) {
        return FailSector(!zeroHeads);
    }
    bool readFailed = false;
    if (!verifyOnly) {
        std::vector<uint8_t> sector(BytesPerSector(), 0);
        const int32_t size = static_cast<int32_t>(sector.size());
        if (ReadBuffer(sector.data(), size, 0) != size) {
            // The guest gets zeros and a data error, never stale bytes.
            std::fill(sector.begin(), sector.end(), 0);
            readFailed = true;
        }
        dataBuffer.Push(sector.data(), sector.size());
        transferActive = true;
    }
    if (sectorsToGo != 0) {
        --sectorsToGo;
        --sectorCount;
    }
    if (sectorsToGo == 0 || readFailed) {
        transferActive = false;
    } else {
        Advance();
    }
    if (readFailed) {
        status |= kError;
        error |= kDataError;
    }
    if (!verifyOnly) {
        status |= kDataRequest;
    }
    RaiseIrqEvent(0);
    if (readFailed) {
        return false;
    }
    return sectorsToGo != 0;
}

bool AtaDrive::WriteSectorStep() {
    if (dataBuffer.Size() < kSectorSize) {
        return true;
    }
    if (ata == nullptr || !ata->writeThrough) {
        if (!SpacingElapsed()) {
            return true;
        }
        lastCommandCycle = CycleCount();
    }
    status &= static_cast<uint8_t>(~kBusy);
    busy = false;
    bool zeroHeads = false;
    if (!Locate(&zeroHeads)) {
        return FailSector(!zeroHeads);
    }
    uint8_t sector[kSectorSize];
    dataBuffer.Peek(sector, kSectorSize, true);
    if (WriteBuffer(sector, kSectorSize, 0) != kSectorSize) {
        // A read-only or failing image: the host learns that the sector was not stored.
        status = static_cast<uint8_t>((status & ~kDataRequest) | kWriteFault | kError);
        error |= kCommandAbort;
        transferActive = false;
        ClearBuffer();
        RaiseIrqEvent(0);
        ++cmdGeneration;
        return false;
    }
    transferActive = true;
    if (sectorsToGo != 0) {
        --sectorsToGo;
        --sectorCount;
    }
    if (sectorsToGo != 0) {
        Advance();
        status |= kDataRequest;
    } else {
        transferActive = false;
    }
    RaiseIrqEvent(0);
    return sectorsToGo != 0;
}

// ---- Interrupt and reset --------------------------------------------------------------------

void AtaDrive::RaiseIrqEvent(int32_t frequency) {
    ++irqGeneration;
    const bool drives = DrivesLine() && interrupts != nullptr;
    if (drives) {
        SetLine(0);
    }
    if (frequency == 0 && irqDisabled == 0 && drives &&
        interrupts->SetIrqLine(static_cast<uint32_t>(ata->irqLine), 1)) {
        return;
    }
    clearBusyOnIrq = false;
    if (bus != nullptr) {
        bus->AddPeriodic(frequency, &AtaDrive::OnIrqEvent, this, kIrqEventName,
                         static_cast<uint64_t>(irqGeneration), false);
    }
}

bool AtaDrive::OnIrqEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* self = static_cast<AtaDrive*>(owner);
    if (*data != static_cast<uint64_t>(self->irqGeneration)) {
        return false;
    }
    if (self->DrivesLine() && self->interrupts != nullptr) {
        if (self->irqDisabled != 0 ||
            !self->interrupts->SetIrqLine(static_cast<uint32_t>(self->ata->irqLine), 1)) {
            return true;
        }
    }
    if (self->clearBusyOnIrq) {
        self->status &= static_cast<uint8_t>(~kBusy);
        self->busy = false;
    }
    return false;
}

void AtaDrive::Reset(bool begin) {
    if (begin) {
        ++cmdGeneration;
        ++irqGeneration;
        status = kBusy;
        busy = true;
        SetLine(0);
        ClearBuffer();
        atapiReadActive = false;
        atapiReadPos = 0;
        atapiReadLeft = 0;
        packetPhase = false;
        transferActive = false;
        diagnosing = false;
        return;
    }
    error = 0x01;
    head = 0;
    driveBit = 0;
    dataLatch = 0;
    SetAtaSignature(atapi ? 0xEB14 : 0);
    status = 0x50;
    driveHeadValue = 0xA0;
    busy = false;
    lbaMode = false;
}

// ---- ATAPI packet commands ------------------------------------------------------------------

namespace {

constexpr const char* kAtapiTexts[AtaDrive::kAtapiCommandCount] = {
    "00h - Test Unit Ready (check if ready)",
    "01h - Rezero Unit (seek to zero)",
    "03h - Request Sense",
    "12h - Inquiry Drive Configuration",
    "1Bh - Start/Stop Unit",
    "1Eh - Prevent/Allow Media Removal",
    "25h - Read Drive Capacity",
    "28h - Read Data",
    "2Bh - Seek (to sector)",
    "42h - Read Sub-Channel",
    "43h - Read TOC (table of contents)",
    "46h - Get Configuration",
    "4Ah - Get Event/Status Notification",
    "1A/5Ah - Mode Sense (get parameters)",
    "BEh - Read CD (universal)",
    "??h - (unknown)",
};

constexpr uint32_t kCdSector = 2048;
// The largest chunk of a packet read, and the chunk when the host asks for none.
constexpr uint32_t kMaxChunk = 16384;
constexpr uint32_t kDefaultChunk = 1024;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

void PutMsf(std::vector<uint8_t>& out, uint64_t v) {
    out.push_back(static_cast<uint8_t>((v + 150) / 4500));
    out.push_back(static_cast<uint8_t>(((v + 150) / 75) % 60));
    out.push_back(static_cast<uint8_t>((v + 150) % 75));
}

}  // namespace

int AtaDrive::AtapiCommandIndex(uint8_t opcode) {
    switch (opcode) {
        case 0x00:
            return 0;
        case 0x01:
            return 1;
        case 0x03:
            return 2;
        case 0x12:
            return 3;
        case 0x1B:
            return 4;
        case 0x1E:
            return 5;
        case 0x25:
            return 6;
        case 0x28:
        case 0xA8:
            return 7;
        case 0x2B:
            return 8;
        case 0x42:
            return 9;
        case 0x43:
            return 10;
        case 0x46:
            return 11;
        case 0x4A:
            return 12;
        case 0x1A:
        case 0x5A:
            return 13;
        case 0xBE:
            return 14;
        default:
            return 15;
    }
}

const char* AtaDrive::AtapiCommandText(int index) {
    return index >= 0 && index < kAtapiCommandCount ? kAtapiTexts[index] : kAtapiTexts[15];
}

bool AtaDrive::PacketBytes(size_t count) {
    return packetLength_ >= count;
}

uint32_t AtaDrive::PacketField(size_t at, size_t width) const {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        v = (v << 8) | packet_[at + i];
    }
    return v;
}

void AtaDrive::Reply(const uint8_t* bytes, size_t count, size_t limit) {
    dataBuffer.Push(bytes, count < limit ? count : limit);
}

void AtaDrive::SetSense(uint8_t key, uint8_t code) {
    senseKey = key;
    senseCode = code;
}

void AtaDrive::ExecutePacket() {
    status &= static_cast<uint8_t>(~kBusy);
    packetPhase = false;
    busy = false;
    packetLength_ = static_cast<size_t>(
        dataBuffer.Peek(packet_, sizeof(packet_) < 12 ? sizeof(packet_) : 12, false));
    ClearBuffer();
    bool ok = packetLength_ > 0;
    cylinder = 0;
    sectorCount = 1;
    sectorsToGo = 1;
    if (ok) {
        const uint8_t opcode = packet_[0];
        const int index = AtapiCommandIndex(opcode);
        switch (opcode) {
            case 0x00:
                TraceQuiet(traceAtapiCmd[0], breakAtapiCmd[0], false,
                           "ATAPI_CMD = 00h (TEST UNIT READY - check if ready)");
                break;
            case 0x01:
                ok = AtapiRezeroUnit();
                break;
            case 0x03:
                ok = AtapiRequestSense();
                break;
            case 0x12:
                ok = AtapiInquiry();
                break;
            case 0x1A:
            case 0x5A:
                ok = AtapiModeSense(opcode);
                break;
            case 0x1B:
                ok = AtapiStartStopUnit();
                break;
            case 0x1E:
                ok = AtapiPreventAllow();
                break;
            case 0x25:
                ok = AtapiReadCapacity();
                break;
            case 0x28:
            case 0xA8:
            case 0xBE:
                ok = AtapiRead(opcode);
                break;
            case 0x2B:
                ok = AtapiSeek();
                break;
            case 0x42:
                ok = AtapiReadSubChannel();
                break;
            case 0x43:
                ok = AtapiReadToc();
                break;
            case 0x46:
                ok = AtapiGetConfiguration();
                break;
            case 0x4A:
                ok = AtapiGetEventStatus();
                break;
            default:
                TraceQuiet(traceAtapiCmd[index], breakAtapiCmd[index], false,
                           "ATAPI_CMD = %.2lXh (unknown command, aborted)", opcode);
                ok = false;
                break;
        }
    }
    if (ok) {
        SetSense(0, 0);
        if (dataBuffer.Size() == 0) {
            sectorCount = 3;
        } else {
            sectorCount = 2;
            if (cylinder == 0) {
                cylinder = static_cast<uint16_t>(dataBuffer.Size());
            }
            status |= kDataRequest;
        }
        RaiseIrqEvent(0);
        error = 0;
        return;
    }
    status |= kError;
    SetSense(0x05, 0x20);
    error = 0x04;
    sectorCount = 3;
    atapiReadActive = false;
    ClearBuffer();
    RaiseIrqEvent(0);
}

bool AtaDrive::AtapiRezeroUnit() {
    TraceQuiet(traceAtapiCmd[1], breakAtapiCmd[1], false,
               "ATAPI_CMD = 01h (REZERO UNIT - seek to zero)");
    return true;
}

bool AtaDrive::AtapiStartStopUnit() {
    TraceQuiet(traceAtapiCmd[4], breakAtapiCmd[4], false,
               "ATAPI_CMD = 1Bh (START/STOP UNIT - start/stop/eject/load)");
    return true;
}

bool AtaDrive::AtapiPreventAllow() {
    TraceQuiet(traceAtapiCmd[5], breakAtapiCmd[5], false,
               "ATAPI_CMD = 1Eh (PREVENT/ALLOW MEDIA REMOVAL)");
    return true;
}

bool AtaDrive::AtapiSeek() {
    if (!PacketBytes(6)) {
        return false;
    }
    TraceQuiet(traceAtapiCmd[8], breakAtapiCmd[8], false, "ATAPI_CMD = 2Bh (SEEK to sector %ld)",
               PacketField(2, 4));
    return true;
}

bool AtaDrive::AtapiRequestSense() {
    TraceQuiet(traceAtapiCmd[2], breakAtapiCmd[2], false,
               "ATAPI_CMD = 03h (REQUEST SENSE, last error code=%.2lXh)", senseKey);
    uint8_t reply[18] = {};
    reply[0] = senseKey != 0 ? 0x70 : 0x00;
    reply[2] = senseKey;
    reply[12] = senseCode;
    Reply(reply, sizeof(reply), sizeof(reply));
    return true;
}

bool AtaDrive::AtapiInquiry() {
    if (!PacketBytes(5)) {
        return false;
    }
    TraceQuiet(traceAtapiCmd[3], breakAtapiCmd[3], false,
               "ATAPI_CMD = 12h (INQUIRY drive configuration)");
    static const char kText[] = "DorvA   QOR/AT CD-DRIVE 1.00";
    std::vector<uint8_t> reply = {0x05, 0x80, 0x00, 0x21, 0x1F, 0x00, 0x00, 0x00};
    reply.insert(reply.end(), kText, kText + 28);
    Reply(reply.data(), reply.size(), packet_[4]);
    return true;
}

bool AtaDrive::AtapiBuildModePage(uint8_t page) {
    std::vector<uint8_t> body;
    switch (page) {
        case 0x00:
            body = {0x00, 0x05, 'D', 'o', 'r', 'v', 'A'};
            break;
        case 0x01:
            body = {0x01, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
            break;
        case 0x0D:
            body = {0x0D, 0x06, 0x00, 0x01, 0x00, 60, 0x00, 75};
            break;
        case 0x0E:
            body = {0x0E, 0x0E, 0x04, 0x00, 0x00, 0x00, 0x00, 0x4B,
                    0x01, 0xFF, 0x02, 0xFF, 0x00, 0x00, 0x00, 0x00};
            break;
        case 0x2A:
            body = {0x2A, 0x12, 0x3B, 0x00, 0x30, 0x00, 0x00, 0x00, 0x0B, 0x08,
                    0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x08, 0x00, 0x00};
            break;
        default:
            return false;
    }
    std::vector<uint8_t> out;
    Put16(out, static_cast<uint32_t>(body.size() + 6));
    out.insert(out.end(), {0x11, 0x00, 0x00, 0x00, 0x00, 0x00});
    out.insert(out.end(), body.begin(), body.end());
    dataBuffer.Push(out.data(), out.size());
    return true;
}

bool AtaDrive::AtapiModeSense(uint8_t opcode) {
    const bool six = opcode == 0x1A;
    if (!PacketBytes(six ? 5 : 9)) {
        return false;
    }
    const uint8_t control = packet_[2] >> 6;
    const uint8_t page = packet_[2] & 0x3F;
    const uint32_t limit = six ? packet_[4] : PacketField(7, 2);
    static const char* const kControls[] = {"current", "changable", "default", "saved"};
    const char* pageName = page == 0x00   ? "Vendor-specific"
                           : page == 0x01 ? "Read error recovery"
                           : page == 0x0D ? "CD-ROM"
                           : page == 0x0E ? "CD-ROM audio control"
                           : page == 0x2A ? "CD-ROM capabilities"
                           : page == 0x3F ? "ALL"
                                          : "Reserved";
    TraceQuiet(traceAtapiCmd[13], breakAtapiCmd[13], false,
               "ATAPI_CMD = 5Ah (MODE SENSE - get %s values from %s page size=%ld)",
               kControls[control], pageName, limit);
    if (page == 0x3F) {
        for (uint8_t p : {0x01, 0x0D, 0x0E, 0x2A, 0x00}) {
            AtapiBuildModePage(p);
        }
    } else if (!AtapiBuildModePage(page)) {
        return false;
    }
    if (dataBuffer.Size() > static_cast<int64_t>(limit)) {
        dataBuffer.SetSize(limit);
    }
    return true;
}

bool AtaDrive::AtapiReadCapacity() {
    const uint64_t sectors = ImageSize() / kCdSector;
    TraceQuiet(traceAtapiCmd[6], breakAtapiCmd[6], false,
               "ATAPI_CMD = 25h (READ drive CAPACITY, sect.count=%ld, sect.size=%ld)",
               static_cast<uint32_t>(sectors), kCdSector);
    std::vector<uint8_t> reply;
    Put32(reply, static_cast<uint32_t>(sectors - 1));
    Put32(reply, kCdSector);
    dataBuffer.Push(reply.data(), reply.size());
    return true;
}

bool AtaDrive::AtapiLoadChunk() {
    const uint64_t chunk = atapiReadLeft < atapiByteCount ? atapiReadLeft : atapiByteCount;
    atapiByteCount = static_cast<uint32_t>(chunk);
    std::vector<uint8_t> bytes(chunk);
    const uint64_t got =
        Image()->stream.ReadAt(bytes.data(), static_cast<int64_t>(atapiReadPos), chunk);
    if (got > 0) {
        Image()->read = true;
    }
    if (got != chunk) {
        return false;
    }
    ClearBuffer();
    dataBuffer.Push(bytes.data(), bytes.size());
    atapiReadPos += chunk;
    atapiReadLeft -= chunk;
    if (atapiReadLeft < atapiByteCount) {
        atapiByteCount = static_cast<uint32_t>(atapiReadLeft);
    }
    return true;
}

bool AtaDrive::AtapiRead(uint8_t opcode) {
    const bool twelve = opcode == 0xA8;
    if (!PacketBytes(twelve ? 10 : 9)) {
        return false;
    }
    const uint64_t lba = PacketField(2, 4);
    const uint64_t count = twelve ? PacketField(6, 4) : PacketField(7, 2);
    const int index = opcode == 0xBE ? 14 : 7;
    // READ(12) prints the READ(10) line.
    TraceQuiet(traceAtapiCmd[index], breakAtapiCmd[index], false,
               opcode == 0xBE ? "ATAPI_CMD = BEh (READ CD, sect.index=%ld, sect.count=%ld)"
                              : "ATAPI_CMD = 28h (READ DATA, sect.index=%ld, sect.count=%ld)",
               static_cast<uint32_t>(lba), static_cast<uint32_t>(count));
    if (count == 0) {
        return true;
    }
    if (Image() == nullptr || !Image()->IsMounted()) {
        return false;
    }
    if (atapiByteCount == 0) {
        atapiByteCount = kDefaultChunk;
    } else if (atapiByteCount > kMaxChunk) {
        atapiByteCount = kMaxChunk;
    }
    // Byte positions in 64 bits: a large block address or count must not wrap onto the
    // image's start. The read must also stay within 4 GiB, the reach of the saved positions.
    atapiReadLeft = count * kCdSector;
    atapiReadPos = lba * kCdSector;
    const uint64_t end = atapiReadPos + atapiReadLeft;
    const auto size = static_cast<uint64_t>(Image()->stream.Size());
    if (end > size || end > 0xFFFFFFFFull) {
        atapiReadLeft = 0;
        return false;
    }
    if (!AtapiLoadChunk()) {
        return false;
    }
    cylinder = static_cast<uint16_t>(dataBuffer.Size());
    atapiReadActive = true;
    return true;
}

bool AtaDrive::AtapiReadSubChannel() {
    if (!PacketBytes(9)) {
        return false;
    }
    const uint8_t format = packet_[3];
    const char* name = format == 1   ? "CD-ROM cur.position"
                       : format == 2 ? "Media catalog number"
                       : format == 3 ? "Track recording code"
                                     : "Reserved";
    TraceQuiet(traceAtapiCmd[9], breakAtapiCmd[9], false,
               "ATAPI_CMD = 42h (READ SUB-CHANNEL, %s data)", name);
    const uint8_t reply[4] = {0x00, 0x15, 0x00, 0x00};
    Reply(reply, sizeof(reply), PacketField(7, 2));
    return true;
}

bool AtaDrive::AtapiReadToc() {
    if (!PacketBytes(10)) {
        return false;
    }
    const bool msf = (packet_[1] & 0x02) != 0;
    const uint8_t track = packet_[6];
    const uint32_t limit = PacketField(7, 2);
    const uint8_t format = packet_[9] >> 6;
    TraceQuiet(traceAtapiCmd[10], breakAtapiCmd[10], false,
               "ATAPI_CMD = 43h (READ TOC, format=%ld)", uint32_t{format});
    if (track > 99 && track != 0xAA) {
        return false;
    }
    const uint64_t sectors = ImageSize() / kCdSector;
    std::vector<uint8_t> out;
    auto descriptor = [&](uint8_t number, uint64_t address) {
        out.insert(out.end(), {0x00, 0x14, number, 0x00});
        if (msf) {
            out.push_back(0x00);
            PutMsf(out, address);
        } else {
            Put32(out, static_cast<uint32_t>(address));
        }
    };
    switch (format) {
        case 0:
            if (track == 0xAA) {
                Put16(out, 10);
                out.insert(out.end(), {1, 1});
            } else {
                Put16(out, 18);
                out.insert(out.end(), {1, 1});
                if (track <= 1) {
                    descriptor(1, 0);
                } else {
                    descriptor(track, track == 65 ? sectors : (track - 1) * (sectors / 64));
                }
            }
            descriptor(0xAA, sectors);
            break;
        case 1:
            Put16(out, 10);
            out.insert(out.end(), {1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
            break;
        case 2: {
            Put16(out, 46);
            out.insert(out.end(), {1, 1});
            for (uint8_t point : {0xA0, 0xA1, 0xA2, 0x01}) {
                out.insert(out.end(), {0x01, 0x14, 0x00, point, 0, 0, 0, 0});
                if (point == 0xA2) {
                    if (msf) {
                        PutMsf(out, sectors);
                    } else {
                        // The lead-out as a u32 over the last four bytes.
                        out.pop_back();
                        Put32(out, static_cast<uint32_t>(sectors));
                    }
                } else {
                    out.insert(out.end(), {0, 0, 0});
                }
            }
            break;
        }
        default:
            Put16(out, 2);
            out.insert(out.end(), {1, 1});
            break;
    }
    Reply(out.data(), out.size(), limit);
    return true;
}

bool AtaDrive::AtapiGetConfiguration() {
    if (!PacketBytes(9)) {
        return false;
    }
    const uint32_t feature = PacketField(2, 2);
    TraceQuiet(traceAtapiCmd[11], breakAtapiCmd[11], false,
               "ATAPI_CMD = 46h (GET CONFIGURATION, feature=%ld)", feature);
    if (feature != 0) {
        return false;
    }
    const uint8_t reply[12] = {0, 0, 0, 8, 0, 0, 0x00, 0x10, 0x00, 0x00, 0x03, 0x00};
    Reply(reply, sizeof(reply), PacketField(7, 2));
    return true;
}

bool AtaDrive::AtapiGetEventStatus() {
    TraceQuiet(traceAtapiCmd[12], breakAtapiCmd[12], false,
               "ATAPI_CMD = 4Ah (GET EVENT/STATUS Notification)");
    const uint8_t reply[8] = {0x00, 0x06, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00};
    Reply(reply, sizeof(reply), sizeof(reply));
    return true;
}

}  // namespace emu
