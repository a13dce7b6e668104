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

// Emulates one hard disk or packet drive behind an IDE channel, from register writes through
// sector transfers to interrupts. ExecuteCommand decodes a command byte, sets the status and
// schedules a completion; the bus event or processor timer then runs ProcessCommand or
// TransferStep, which fills or drains dataBuffer and ends in RaiseIrqEvent. WriteData and ReadData
// are the host's end of that buffer, and emptying or filling it lets the next sector move. Two
// counters, cmdGeneration and irqGeneration, travel with the scheduled callbacks: raising one
// makes the older callbacks stale. Init must run first, and the drive refuses commands until
// Reset(false) makes it ready.
constexpr const char* kCommandEventName = "CMDEvent";
constexpr const char* kIrqEventName = "IRQEvent";
constexpr const char* kCommandTimerName = "CMDEventCPU";

common::NarrowString Tag(const char* text) {
    return common::NarrowString(text);
}

// A text as identify words: two characters a word, the first in the high byte, 0 past its end.
void PutText(uint16_t* words, size_t count, const common::NarrowString& text) {
    // The words go out low byte first, so a pair arrives swapped: "QO" becomes the word 0x514F,
    // which FinishIdentify stores as the bytes 4F 51.
    const char* chars = text.CStr();
    const size_t length = std::strlen(chars);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t first = 2 * i < length ? static_cast<uint8_t>(chars[2 * i]) : 0;
        const uint8_t second = 2 * i + 1 < length ? static_cast<uint8_t>(chars[2 * i + 1]) : 0;
        words[i] = static_cast<uint16_t>((first << 8) | second);
    }
}

// Returns the character code of '1' or '0', not the number, for the flag letters of the status
// trace line.
int Bit(uint8_t value, int bit) {
    return (value >> bit) & 1 ? '1' : '0';
}

// Pads with spaces up to length and leaves a longer text alone. Without it PutText would fill the
// rest of the identify field with zero bytes.
void PadTo(common::NarrowString& text, size_t length) {
    while (std::strlen(text.CStr()) < length) {
        text.Append(" ");
    }
}

// The commands in the order of their debug-menu entries and "TraceATACmd" switches: the menu
// text and the meaning in the COMMAND line.
struct CommandRow {
    const char* menu;
    const char* meaning;
};
// The position in this table is the index used by kCommandCodes, by the traceAtaCmd and
// breakAtaCmd switches and by CommandText, so a row may not move alone. The last row serves as the
// unknown command.
constexpr CommandRow kCommands[AtaDrive::kCommandCount] = {
    {"10h - Recalibrate", "recalibrate"},
    {"20h - Read Sectors", "read sectors"},
    {"30h - Write Sectors", "write sectors"},
    {"3Ch - Write And Verify Sectors", "write and verify sectors"},
    {"40h - Read And Verify Sectors", "read verify sectors"},
    {"70h - Seek", "seek"},
    {"90h - Drives Diagnostic", "drives diagnostic"},
    {"91h - Initialize Parameters", "init drive params"},
    {"DAh - Get Media Status", "get media status"},
    {"E5h - Check Power Mode", "check power mode"},
    {"E7h - Flush Cache", "flush cache"},
    {"ECh - Identify Drive", "identify drive"},
    {"EFh - Set Features", "set features"},
    {"08h - Reset Packet Drive (ATAPI)", "reset packet drive"},
    {"A0h - Start Packet Command (ATAPI)", "start packet command"},
    {"A1h - Identify Packet Drive (ATAPI)", "identify packet drive"},
    {"??h - (unknown)", "unknown command"},
};

// The command codes with their row, and the rate of the completion event of the commands that
// only wait for it (0: the command does more); recalibrate and seek ignore the low nibble.
struct CommandCode {
    uint8_t code;
    uint8_t mask;
    uint8_t index;
    int32_t completion;
};
// The first row with (c & mask) == code wins. 0x1F matches the first row because 0x1F & 0xF0 is
// 0x10, while 0x98 does not match 0x90, whose mask is 0xFF. The codes 0x98 and 0xE5 share row 9.
constexpr CommandCode kCommandCodes[] = {
    {0x10, 0xF0, 0, 10},   {0x70, 0xF0, 5, 1000}, {0x08, 0xFF, 13, 0},   {0x20, 0xFF, 1, 0},
    {0x30, 0xFF, 2, 0},    {0x3C, 0xFF, 3, 0},    {0x40, 0xFF, 4, 0},    {0x90, 0xFF, 6, 10},
    {0x91, 0xFF, 7, 50},   {0x98, 0xFF, 9, 100},  {0xE5, 0xFF, 9, 100},  {0xA0, 0xFF, 14, 0},
    {0xA1, 0xFF, 15, 0},   {0xDA, 0xFF, 8, 100},  {0xE7, 0xFF, 10, 100}, {0xEC, 0xFF, 11, 0},
    {0xEF, 0xFF, 12, 100},
};
// The unknown command's row.
constexpr CommandCode kUnknownCode{0, 0, AtaDrive::kUnknownCommand, 0};

}  // namespace

AtaDrive::AtaDrive(DiskImage* image, AtaController* controller, int index)
    : DiskDrive(image, controller, index), ata(controller) {
    name.Assign("HDD ATA", -1);
    id.Assign("HDD", -1);
    dataBuffer.Create(0, 4096);
}

AtaDrive::~AtaDrive() = default;

// An index outside the table gives the unknown command's text instead of reading past the array.
const char* AtaDrive::CommandText(int index) {
    return kCommands[index >= 0 && index < kCommandCount ? index : kUnknownCommand].menu;
}

bool AtaDrive::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    // The trace and break switches are bound only for a full pass; the base class still gets the
    // node and the flag in both cases.
    if (node != nullptr && !enabledOnly) {
        node->BindBoolArray(Tag("TraceATAPICmd"), traceAtapiCmd, kAtapiCommandCount);
        node->BindBoolArray(Tag("BreakATAPICmd"), breakAtapiCmd, kAtapiCommandCount);
        node->BindBoolArray(Tag("TraceATACmd"), traceAtaCmd, kCommandCount);
        node->BindBoolArray(Tag("BreakATACmd"), breakAtaCmd, kCommandCount);
    }
    return DiskDrive::BindSettings(node, enabledOnly);
}

// The texts derive from the image size. An image of 504 MiB (528482304 bytes) gives the model
// "QOR_DISK_IMAGE_504MB" and the serial "260046848", the low 28 bits of the size in decimal.
// VisitState can replace both with saved texts.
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
    // A lower rate is raised to 2000 and a higher one is kept; 2000 is also the highest frequency
    // that ExecuteCommand passes for an event.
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
    // The status shows busy although the busy flag is false. Since the ready bit is missing,
    // ExecuteCommand drops commands as "unready" until Reset(false) sets the status to 0x50.
    status = kBusy;
    driveHeadValue = 0xA0;
    auto* eventBus = dynamic_cast<EventBus*>(bus);
    if (bus == nullptr) {
        return false;
    }
    // Handlers are registered under the same names that AddCommandEvent, RaiseIrqEvent and the
    // processor timer pass later, so name and handler must stay paired. Another kind of bus, or
    // one without name registration, skips this step.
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

void AtaDrive::FinishIdentify(uint16_t* words) {
    // Busy is dropped before the data request is raised, because ReadData answers the status
    // instead of data while the drive is busy.
    SetBusy(false);
    PutText(&words[23], 4, firmwareText);
    PutText(&words[27], 20, modelText);
    words[49] = words[51] = 0x0200;
    words[80] = 0x001E;
    // The block starts as zeros and takes the words low byte first whatever the host's byte order:
    // 0x0442 becomes 42 04.
    uint8_t bytes[kSectorSize] = {};
    for (size_t i = 0; i < kIdentifyWords; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(words[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    // If the buffer cannot take the whole block, the command ends as aborted with an empty buffer.
    // The interrupt is still raised, so that the guest does not wait for a reply that never comes.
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
    uint16_t w[kIdentifyWords] = {};
    const auto c = static_cast<uint16_t>(Cylinders());
    const auto h = static_cast<uint16_t>(Heads());
    const auto s = static_cast<uint16_t>(SectorsPerTrack());
    const auto b = static_cast<uint16_t>(BytesPerSector());
    // The product is cut to 32 bits and stored low word first. With 1023 cylinders, 16 heads and
    // 63 sectors it is 1031184 (0xFBC10), so words 57 and 60 hold 0xBC10 and words 58 and 61 hold
    // 0x000F.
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
    w[48] = 1;
    w[53] = 1;
    w[54] = c;
    w[55] = h;
    w[56] = s;
    w[57] = w[60] = static_cast<uint16_t>(capacity);
    w[58] = w[61] = static_cast<uint16_t>(capacity >> 16);
    FinishIdentify(w);
}

// ---- State ----------------------------------------------------------------------------------

// A refused record leaves the drive's own fields as they were.
bool AtaDrive::VisitState(common::StateVisitor& s) {
    uint8_t version = 0;
    // This check relies on the order of the record: version and texts are visited before the
    // buffer, so they are already loaded when Queue receives it.
    const auto bufferValid = [&](int32_t size) {
        if (version != 0 || std::strlen(modelText.CStr()) > kModelLength ||
            std::strlen(serialText.CStr()) > kSerialLength) {
            Log("[%s ERROR] Saved drive version or identify texts are not valid!", TracePrefix());
            return false;
        }
        // The buffer never holds more than one ATAPI chunk.
        if (size < 0 || size > kMaxBufferBytes) {
            Log("[%s ERROR] Saved data buffer size %ld lies outside 0..%ld!", TracePrefix(), size,
                kMaxBufferBytes);
            return false;
        }
        return true;
    };
    // A command counts at most 256 sectors; a packet read's chunk is at most FFFEh bytes.
    const auto registersValid = [this] {
        // The limits follow from the register writes: a count of 0 stands for 256 sectors, and the
        // byte count 0xFFFF is reduced to 0xFFFE when a packet command starts. An active packet
        // read with bytes left and a chunk size of 0 is refused too.
        if (driveBit > 1 || head > 15 || sectorsToGo > 256 || irqDisabled > 1 ||
            atapiByteCount > 0xFFFE ||
            (atapiReadActive && atapiReadLeft != 0 && atapiByteCount == 0)) {
            Log("[%s ERROR] Saved drive registers lie outside their ranges!", TracePrefix());
            return false;
        }
        return true;
    };
    std::vector<uint8_t> bytes;
    // The base record is visited first, and if it fails the drive's own fields are not visited.
    // The tags and their order make up the saved format, so saving and loading share this one
    // list.
    return DiskDrive::VisitState(s) && s.Atomic(*this, [&] {
        // A packet read never reaches past 4 GiB (AtapiRead refuses it), so its counts fit 32
        // bits.
        if (!s(version, "VER") || !s.Text(modelText, "STMN") || !s.Text(serialText, "STSN") ||
            !s.Queue(dataBuffer, bytes, "BUFS", "BUFD", bufferValid) || !s(dataLatch, "RDAT") ||
            !s(error, "RERR") || !s(sectorCount, "RSCN") || !s(sectorIndex, "RSCI") ||
            !s(sectorsToGo, "RSCD") || !s(cylinder, "RCLI") || !s(driveBit, "RDRI") ||
            !s(head, "RHDI") || !s(lbaMode, "MLBA") || !s(status, "RSTS") ||
            !s(irqDisabled, "DIRQ") || !s(busy, "BUSY") || !s(irqGeneration, "IRQT") ||
            !s(cmdGeneration, "CMDT") || !s(command, "CMDI") || !s(clearBusyOnIrq, "IRUB") ||
            !s(diagnosing, "DIGA") || !s(verifyOnly, "VEFO") || !s(transferActive, "RWSA") ||
            !s(packetPhase, "PKSA") || !s(driveHeadValue, "DHVL") || !s(atapiByteCount, "ATAPBS") ||
            !s.As<uint32_t>(atapiReadPos, "ATAPRP") || !s.As<uint32_t>(atapiReadLeft, "ATAPRS") ||
            !s(atapiReadActive, "ATAPRA") || !s(senseKey, "ATAPLE") || !s(senseCode, "ATAPAE") ||
            !s.Raw(lastCommandCycle, "LCMDST") || (s.Loading() && !registersValid())) {
            return false;
        }
        // Saving must leave the live buffer alone. Loading replaces its content, and a buffer that
        // takes fewer bytes than the record holds makes the load fail.
        if (s.Saving()) {
            return true;
        }
        ClearBuffer();
        return bytes.empty() || dataBuffer.Push(bytes.data(), bytes.size()) == bytes.size();
    });
}

// ---- Helpers --------------------------------------------------------------------------------

bool AtaDrive::IsPresent() const {
    // The null test has to come before the latched flag is read from the image.
    return enabled && IsSupported() && Image() != nullptr && Image()->latched;
}

bool AtaDrive::IsSelected() const {
    return ata != nullptr && ata->selectedIndex == Index();
}

// Both drives of a channel share one IRQ line, so only the selected one may move it. A negative
// line number means that no line is connected.
bool AtaDrive::DrivesLine() const {
    return ata != nullptr && ata->irqEnabled && ata->irqLine >= 0 && IsSelected();
}

// Does nothing for a drive that is not selected, which keeps a reset of one drive from lowering
// the line under the other.
void AtaDrive::SetLine(uint8_t level) {
    if (interrupts != nullptr && DrivesLine()) {
        interrupts->SetIrqLine(static_cast<uint32_t>(ata->irqLine), level);
    }
}

template <typename... Args>
bool AtaDrive::TraceRegister(bool write, int reg, bool peek, const char* format, Args... args) {
    // The mask keeps the position at 0 or 1, the two rows of the controller's switch arrays.
    return ata->TraceRegister(*this, Index() & 1, write, reg, peek, format, args...);
}

uint64_t AtaDrive::CycleCount() const {
    CpuInterface* cpu = machine != nullptr ? machine->GetMainCpu() : nullptr;
    return cpu != nullptr ? cpu->GetCycleCount() : 0;
}

// Tells whether kSectorSpacing cycles have passed since the last command, sector or emptied or
// filled buffer. Without a processor there is no clock to wait for, so the answer is true and
// transfers still advance.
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

bool AtaDrive::AcceptWrite(int reg, uint8_t value, uint32_t meaning, bool* traced) {
    if (busy) {
        if (!*traced) {
            *traced =
                !TraceRegister(true, reg, false, AtaController::kDroppedWrite, 2, value, "busy");
        }
        return false;
    }
    if (!*traced) {
        if (TraceRegister(true, reg, false, AtaController::kRows[reg].writeLine, value, meaning)) {
            return false;
        }
        *traced = true;
    }
    return true;
}

void AtaDrive::WriteSectorCount(uint8_t value, bool* traced) {
    // A written 0 is kept as 0 in sectorCount, which is what the host reads back, while
    // sectorsToGo becomes 256.
    const uint32_t count = value == 0 ? 256 : value;
    if (AcceptWrite(AtaController::kSectorCount, value, count, traced)) {
        sectorCount = value;
        sectorsToGo = count;
    }
}

void AtaDrive::WriteSectorIndex(uint8_t value, bool* traced) {
    if (AcceptWrite(AtaController::kSectorIndex, value, value, traced)) {
        sectorIndex = value;
    }
}

void AtaDrive::WriteCylinderLow(uint8_t value, bool* traced) {
    // Only the low byte changes: with cylinder 0x1234, writing 0x56 gives 0x1256. The trace line
    // receives the whole new cylinder.
    const auto next = static_cast<uint16_t>((cylinder & 0xFF00) | value);
    if (AcceptWrite(AtaController::kCylinderLow, value, next, traced)) {
        cylinder = next;
    }
}

void AtaDrive::WriteCylinderHigh(uint8_t value, bool* traced) {
    const auto next = static_cast<uint16_t>((cylinder & 0x00FF) | (value << 8));
    if (AcceptWrite(AtaController::kCylinderHigh, value, next, traced)) {
        cylinder = next;
    }
}

void AtaDrive::WriteData(uint32_t value, int size) {
    // Without a data request the write is ignored before it counts as activity or is traced.
    if ((status & kDataRequest) == 0) {
        return;
    }
    SetActivity();
    if (busy) {
        TraceRegister(true, AtaController::kData, false, AtaController::kDroppedWrite, 2 * size,
                      value, "busy");
        return;
    }
    // A packet command is complete after 12 bytes, a sector after kSectorSize. The block size also
    // decides when the trace line announces the end of the data request.
    const int64_t block = packetPhase ? 12 : kSectorSize;
    const int64_t after = dataBuffer.Size() + size;
    if (TraceRegister(true, AtaController::kData, false,
                      AtaController::kRows[AtaController::kData].writeLine, 2 * size, value, size,
                      static_cast<int32_t>(after), after >= block ? ", clear DREQ" : "")) {
        return;
    }
    uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof(bytes));
    dataBuffer.Push(bytes, static_cast<uint64_t>(size));
    // Part of a block stays in the buffer with the data request still set, so the host goes on
    // writing. With 510 bytes held, a 2-byte write completes a 512-byte sector.
    if (dataBuffer.Size() < block) {
        return;
    }
    status &= static_cast<uint8_t>(~kDataRequest);
    // The spacing before the sector is stored counts from the moment the buffer became full.
    lastCommandCycle = CycleCount();
    if (packetPhase) {
        SetBusy(true);
        ExecutePacket();
        return;
    }
    if (transferActive && sectorsToGo != 0) {
        // Busy keeps the host from writing further data until WriteSectorStep has taken this
        // sector. Normally the pending event or timer does that; with write-through it happens
        // inside this port access.
        SetBusy(true);
        if (ata != nullptr && ata->writeThrough) {
            ProcessCommand();
            // The sector's interrupt was raised during the guest's own write access, so the
            // processor is asked to hold interrupts back briefly.
            CpuInterface* cpu = machine != nullptr ? machine->GetMainCpu() : nullptr;
            if (cpu != nullptr) {
                cpu->DelayInterrupts(1);
            }
        }
        return;
    }
    // The data belonged to no running transfer, so raising the generation retires the completions
    // that are still scheduled.
    ++cmdGeneration;
}

// ---- Register reads -------------------------------------------------------------------------

bool AtaDrive::ReadData(int size, bool peek, uint32_t* value) {
    if (!peek) {
        SetActivity();
    }
    // With no data to give, only the low byte of the caller's value is replaced by the status; the
    // upper bytes keep what they held.
    if (busy || dataBuffer.Size() == 0) {
        TraceRegister(false, AtaController::kData, peek, AtaController::kStatusRead, status,
                      busy ? "busy" : "empty");
        *value = (*value & ~0xFFu) | status;
        return true;
    }
    uint8_t bytes[4] = {};
    const int64_t left = dataBuffer.Size() - size < 0 ? 0 : dataBuffer.Size() - size;
    // The first Peek leaves the bytes in the buffer. A debugger's peek or a break in the trace
    // line below can then return without having consumed data.
    dataBuffer.Peek(bytes, static_cast<uint64_t>(size), false);
    uint32_t v = 0;
    std::memcpy(&v, bytes, sizeof(v));
    // A 2-byte read masks with 0xFFFF. Four bytes need no mask, and shifting a 32-bit value by 32
    // would be undefined.
    if (size < 4) {
        v &= (1u << (8 * size)) - 1;
    }
    if (TraceRegister(false, AtaController::kData, peek,
                      AtaController::kRows[AtaController::kData].readLine, 2 * size, v, size,
                      static_cast<int32_t>(left), left == 0 ? ", clear DREQ" : "")) {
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
    // The host has taken the last byte. What follows depends on the command: the next chunk of a
    // packet read, the end of the command, or a wait for the next sector.
    status &= static_cast<uint8_t>(~kDataRequest);
    lastCommandCycle = CycleCount();
    if (atapi && atapiReadActive) {
        AtapiNextChunk();
        return true;
    }
    // The completion that did not deliver the last sector may still be scheduled, waiting for an
    // empty buffer. Raising the generation here stops it from reading one sector beyond the count.
    if (!transferActive || sectorsToGo == 0) {
        if (atapi) {
            sectorCount = 0x03;
            RaiseIrqEvent(0);
        }
        ++cmdGeneration;
    } else {
        // More sectors follow: the drive is busy until ReadSectorStep, which waited for the buffer
        // to empty, delivers the next one.
        SetBusy(true);
    }
    return true;
}

template <typename... Args>
bool AtaDrive::AnswerRead(int reg, bool peek, uint8_t v, uint8_t* value, Args... args) {
    // While busy every task-file register answers the status.
    const uint8_t answer = busy ? status : v;
    const bool abandon =
        busy ? TraceRegister(false, reg, peek, AtaController::kStatusRead, answer, "busy")
             : TraceRegister(false, reg, peek, AtaController::kRows[reg].readLine, v, args...);
    // An abandoned read leaves the caller's value untouched.
    if (abandon) {
        return false;
    }
    *value = answer;
    return true;
}

bool AtaDrive::ReadError(bool peek, uint8_t* value) {
    // The mask 0xD7 is the sum of the six named bits (0x01, 0x02, 0x04, 0x10, 0x40 and 0x80). An
    // error of 0x04 prints "CmdAbort ", and one with just the bits 0x08 or 0x20 prints "no error".
    return AnswerRead(
        AtaController::kErrorPrecomp, peek, error, value, (error & 0xD7) == 0 ? "no error" : "",
        (error & 0x01) != 0 ? "MarkErr " : "", (error & 0x02) != 0 ? "Trk0Err " : "",
        (error & 0x04) != 0 ? "CmdAbort " : "", (error & 0x10) != 0 ? "SectNotFound " : "",
        (error & 0x40) != 0 ? "DataErr " : "", (error & 0x80) != 0 ? "BadBlock " : "");
}

bool AtaDrive::ReadSectorCount(bool peek, uint8_t* value) {
    // The host reads the raw register, while the trace line shows the meaning: a 0 appears there
    // as 256.
    return AnswerRead(AtaController::kSectorCount, peek, sectorCount, value,
                      sectorCount == 0 ? 256 : sectorCount);
}

bool AtaDrive::ReadSectorIndex(bool peek, uint8_t* value) {
    return AnswerRead(AtaController::kSectorIndex, peek, sectorIndex, value, sectorIndex);
}

bool AtaDrive::ReadCylinderLow(bool peek, uint8_t* value) {
    return AnswerRead(AtaController::kCylinderLow, peek, static_cast<uint8_t>(cylinder), value,
                      cylinder);
}

bool AtaDrive::ReadCylinderHigh(bool peek, uint8_t* value) {
    return AnswerRead(AtaController::kCylinderHigh, peek, static_cast<uint8_t>(cylinder >> 8),
                      value, cylinder);
}

bool AtaDrive::ReadDriveHead(bool peek, uint8_t* value) {
    return AnswerRead(AtaController::kDriveHead, peek, driveHeadValue, value, driveBit, head,
                      lbaMode ? "LBA" : "CHS");
}

bool AtaDrive::ReadStatus(bool acknowledge, bool peek, uint8_t* value) {
    // Both status registers return the same byte; only a real read of the main one acknowledges
    // the interrupt.
    const int reg = acknowledge ? AtaController::kStatusCommand : AtaController::kAltStatusControl;
    if (TraceRegister(false, reg, peek, AtaController::kRows[reg].readLine, status, "Error",
                      Bit(status, 0), "RotIdx", Bit(status, 1), "RdCorr", Bit(status, 2), "Data",
                      Bit(status, 3), "SeekRdy", Bit(status, 4), "WrFault", Bit(status, 5), "Ready",
                      Bit(status, 6), "Busy", Bit(status, 7))) {
        return false;
    }
    *value = status;
    if (acknowledge && !peek) {
        // Raising the generation also cancels an interrupt event that is still waiting, so an
        // acknowledged interrupt does not appear later. A debugger's peek must not do this.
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
    // The mask clears busy and the old error bit before the error is set: 0xD0 becomes 0x51. The
    // drive is thus free at once, even when the interrupt comes later.
    status = static_cast<uint8_t>((status & 0x7E) | kError);
    RaiseIrqEvent(frequency);
}

// The current generation goes along as the event's data, so raising cmdGeneration before the call,
// as ExecuteCommand does, ties the event to the new command. False means that no event was
// scheduled.
bool AtaDrive::AddCommandEvent(int32_t frequency) {
    return bus != nullptr &&
           bus->AddPeriodic(frequency, &AtaDrive::OnCommandEvent, this, kCommandEventName,
                            static_cast<uint64_t>(cmdGeneration), false);
}

void AtaDrive::ExecuteCommand(uint8_t c) {
    const int n = Index() & 1;
    const int reg = AtaController::kStatusCommand;
    // A refused command returns before the generation changes, so the command in progress keeps
    // its completions.
    if (busy || (status & kReady) == 0) {
        TraceRegister(true, reg, false, AtaController::kDroppedWrite, 2, c,
                      busy ? "busy" : "unready");
        return;
    }
    SetActivity();
    // From here on the completions of the previous command are stale and end at their next call.
    ++cmdGeneration;
    lastCommandCycle = CycleCount();

    const CommandCode* row = &kUnknownCode;
    for (const CommandCode& code : kCommandCodes) {
        if ((c & code.mask) == code.code) {
            row = &code;
            break;
        }
    }
    const int index = row->index;
    // The base code replaces the variants, so 0x1F is stored as 0x10 and ProcessCommand needs one
    // case for the family. An unknown command keeps its own byte.
    const uint8_t normalised = row == &kUnknownCode ? c : row->code;
    // The diagnostic never stops for a break.
    const bool traceOn = ata->traceWrite[n][reg] || traceAtaCmd[index];
    const bool breakOn = index != 6 && (ata->breakWrite[n][reg] || breakAtaCmd[index]);
    if (TraceAccessCheckBreak(traceOn, breakOn, false, AtaController::kRows[reg].writeLine,
                              index == kUnknownCommand ? "CMDReg" : "COMMAND", c,
                              kCommands[index].meaning) &&
        index != 6) {
        return;
    }

    // A write fault belongs to the command that had it: the next one starts without it. So does
    // a data request: the buffer that it offered is emptied below, and a command that moves no
    // data must not end asking for some.
    status &= static_cast<uint8_t>(~(kWriteFault | kDataRequest));
    // A packet read that the host left unfinished ends here: the new command's reply must not be
    // followed by the old read's next chunk.
    atapiReadActive = false;
    atapiReadLeft = 0;
    // Taken after the bits above are cleared. From a ready status of 0x50, busyStatus is 0xD0 and
    // request is 0x58.
    const uint8_t atWrite = status;
    const uint8_t busyStatus = static_cast<uint8_t>((atWrite & 0xFE) | kBusy);
    const uint8_t request = static_cast<uint8_t>((atWrite & 0x7E) | kDataRequest);
    bool failed = false;  // an event could not be added
    auto timed = [&](int32_t frequency) {
        status = busyStatus;
        failed = !AddCommandEvent(frequency);
    };
    auto transfer = [&](bool verify, bool write) {
        // A write asks for data at once, because the host must fill the buffer before a sector can
        // be stored. A read or verify starts busy, until its first sector is processed.
        status = write ? request : busyStatus;
        verifyOnly = verify;
        // Two completions drive a transfer: the bus event and a processor timer at about
        // 44.1 kHz of processor time, each retrying until the next sector may move.
        const bool onBus = AddCommandEvent(-1);
        CpuInterface* cpu = machine != nullptr ? machine->GetMainCpu() : nullptr;
        bool onCpu = false;
        if (cpu != nullptr) {
            // A clock slower than kTimerStepRate would divide to 0, so the period is at least 1.
            const int32_t period = cpu->GetTimerClockRate() / kTimerStepRate;
            onCpu = cpu->AddTimer(period > 0 ? period : 1, &AtaDrive::OnCommandTimer,
                                  static_cast<EmuObject*>(this), kCommandTimerName,
                                  static_cast<uint64_t>(cmdGeneration));
        }
        // One of the two completions is enough to run the transfer, so it fails only when neither
        // could be added.
        failed = !onBus && !onCpu;
    };
    switch (normalised) {
        case 0x08:
            if (!atapi) {
                Abort(1000);
            } else {
                // Both phases run back to back. The status from before the command then replaces
                // the one that the reset set, and the interrupt must follow because the reset
                // makes earlier interrupt events stale.
                Reset(true);
                Reset(false);
                status = static_cast<uint8_t>(atWrite & 0x7E);
                RaiseIrqEvent(1000);
            }
            break;
        case 0x20:
        case 0x30:
        case 0x3C:
        case 0x40:
            if (atapi) {
                // A packet drive refuses the sector commands but leaves its signature, so a host
                // that probes with them can tell what it is.
                Abort(2000);
                SetAtaSignature(0xEB14);
            } else {
                // The count register as it reads now: 0, also the 0 a finished transfer leaves
                // in it, means 256 sectors.
                sectorsToGo = sectorCount == 0 ? 256u : sectorCount;
                transfer(normalised == 0x40, normalised == 0x30 || normalised == 0x3C);
            }
            break;
        case 0xA0:
            if (!atapi) {
                Abort(1000);
                sectorCount = 0x03;
            } else {
                verifyOnly = false;
                sectorCount = 0x01;
                // The host passes its chunk limit in the cylinder registers. 0xFFFF becomes
                // 0xFFFE, which keeps the largest chunk even.
                atapiByteCount = cylinder == 0xFFFF ? 0xFFFE : cylinder;
                // No completion is scheduled: the command goes on when WriteData has collected the
                // 12 packet bytes.
                status = request;
            }
            break;
        case 0xA1:  // an ATAPI drive's identify
        case 0xEC:  // an ATA drive's
            // True when the identify command does not suit the kind of drive. It then aborts and
            // leaves the signature, 0xEB14 from a packet drive asked with 0xEC and 0 from a disk
            // asked with 0xA1.
            if (atapi != (normalised == 0xA1)) {
                Abort(1000);
                SetAtaSignature(atapi ? 0xEB14 : 0);
            } else {
                timed(1000);
            }
            break;
        default:
            // Codes with a rate wait for their event; a rate of 0 that reaches this case belongs
            // to an unknown command.
            if (row->completion == 0) {
                Abort(1000);
                break;
            }
            timed(row->completion);
            // ProcessCommand clears this flag when the diagnostic completes. Without an event it
            // would never run, so the flag is cleared here.
            if (failed && normalised == 0x90) {
                diagnosing = false;
            }
            break;
    }
    if (failed) {
        // No completion can come: the command ends aborted, without an interrupt.
        error |= kCommandAbort;
        status = static_cast<uint8_t>((status & 0x7E) | kError);
    }
    // A command that has failed has nothing left to end a busy state, so busy may not stay set
    // beside an error.
    if ((status & kError) != 0) {
        status &= static_cast<uint8_t>(~kBusy);
    }
    // The flag is derived from the final status, so each branch above needs to set only the status
    // byte.
    busy = (status & kBusy) != 0;
    const bool isTransfer = !atapi && (normalised == 0x20 || normalised == 0x30 ||
                                       normalised == 0x3C || normalised == 0x40);
    transferActive = isTransfer && !failed;
    packetPhase = atapi && normalised == 0xA0;
    command = normalised;
    // The new command has to start with an empty buffer: WriteData counts the bytes up to a block,
    // and ReadSectorStep waits until none are left.
    ClearBuffer();
}

bool AtaDrive::OnCommandEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* self = static_cast<AtaDrive*>(owner);
    // Returning false takes the event off the bus, so a stale one removes itself without touching
    // the command that followed.
    if (*data != static_cast<uint64_t>(self->cmdGeneration)) {
        return false;
    }
    return self->ProcessCommand();
}

bool AtaDrive::OnCommandTimer(void* context, int32_t* /*period*/, uint64_t* data,
                              CpuInterface* /*cpu*/) {
    // The timer was given an EmuObject pointer as its void context, so the cast goes back through
    // that same type before it reaches AtaDrive.
    auto* self = static_cast<AtaDrive*>(static_cast<EmuObject*>(context));
    if (*data != static_cast<uint64_t>(self->cmdGeneration)) {
        return false;
    }
    // The timer goes straight to the sector step, so it moves transfers but cannot complete the
    // other commands.
    return self->TransferStep();
}

// Returns true while the calling completion should try again and false when it is finished. A
// command that moves no sectors ends it at once.
bool AtaDrive::TransferStep() {
    switch (command) {
        case 0x20:
        case 0x40:
            return ReadSectorStep();
        case 0x30:
        case 0x3C:
            return WriteSectorStep();
        default:
            return false;
    }
}

// Runs the part of a command that follows its delay, called by the bus event and, with
// write-through, directly from WriteData. Simple commands drop busy and interrupt once; the sector
// commands fall through to TransferStep.
bool AtaDrive::ProcessCommand() {
    switch (command) {
        case 0x10:
        case 0x70:
        case 0x91:
        case 0xDA:
        case 0xEF:
        case 0x98:
        case 0xE5:
            SetBusy(false);
            if (command == 0x98 || command == 0xE5) {
                // The reply to both power mode codes is 0xFF in the sector count register, set
                // before the interrupt so that the guest finds it there.
                sectorCount = 0xFF;
                sectorsToGo = 255;
            }
            RaiseIrqEvent(0);
            return false;
        case 0xE7:
            SetBusy(false);
            // The sector the drive still buffers from the last write goes to the image now; one
            // the host refuses fails the flush, as a write of it fails.
            if (!FlushSector()) {
                status |= kWriteFault | kError;
                error |= kCommandAbort;
            }
            RaiseIrqEvent(0);
            return false;
        case 0xEC:
            BuildIdentify();
            return false;
        case 0xA1:
            BuildIdentifyPacket();
            return false;
        case 0x90:
            // The drive finishes its own part with the error code 0x01 and the signature of a
            // disk. Unlike the other timed commands it stays busy (0xD0) and raises no interrupt,
            // so this step alone does not make it ready.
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
            return TransferStep();
    }
}

// ---- Sector transfers -----------------------------------------------------------------------

bool AtaDrive::Locate() {
    uint64_t c = cylinder, h = head, s = sectorIndex;
    if (lbaMode) {
        // The block number has 28 bits: four from the head, sixteen from the cylinder and eight
        // from the sector register. With 16 heads and 63 sectors a cylinder holds 1008, so block
        // 2000 is cylinder 1, head 15, sector 48.
        const uint64_t lba = (uint64_t{head} << 24) | (uint64_t{cylinder} << 8) | sectorIndex;
        const uint64_t perCylinder = Heads() * SectorsPerTrack();
        // Without a usable geometry the divisions below would divide by zero, so the sector fails
        // first, here without an interrupt.
        if (perCylinder == 0) {
            return FailSector(false);
        }
        c = lba / perCylinder;
        h = (lba % perCylinder) / SectorsPerTrack();
        s = (lba % perCylinder) % SectorsPerTrack() + 1;
    }
    // Sectors count from 1 in the registers and from 0 in SeekTo. The range tests come first, so a
    // sector of 0 fails before s - 1 could wrap around.
    if (c >= Cylinders() || h >= Heads() || s < 1 || s > SectorsPerTrack() ||
        !SeekTo(c, h, s - 1)) {
        return FailSector(true);
    }
    return true;
}

void AtaDrive::Advance() {
    if (lbaMode) {
        // The carry runs through the registers: head 0, cylinder 0xFFFF, sector 0xFF advances to
        // head 1 with cylinder and sector 0. A carry out of 28 bits is dropped.
        const uint32_t lba = ((uint32_t{head} << 24) | (uint32_t{cylinder} << 8) | sectorIndex) + 1;
        sectorIndex = static_cast<uint8_t>(lba);
        cylinder = static_cast<uint16_t>(lba >> 8);
        // With 63 sectors and 16 heads, cylinder 5, head 15, sector 63 is followed by cylinder 6,
        // head 0, sector 1.
        head = static_cast<uint8_t>((lba >> 24) & 0x0F);
    } else if (++sectorIndex > SectorsPerTrack()) {
        sectorIndex = 1;
        if (++head >= Heads()) {
            head = 0;
            ++cylinder;
        }
    }
    // DRIVE_HEAD reads the head of the address as the other address registers do: after the
    // transfer it names the last sector taken or the one that failed.
    driveHeadValue = static_cast<uint8_t>((driveHeadValue & 0xF0) | head);
}

// Ends the transfer with an error and stops both completions through the generation. The result is
// false, so Locate can return it directly and the step that called Locate then ends as well.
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
    // Stays scheduled until the host has emptied the previous sector and the spacing has passed.
    // Both completions come here, and this test keeps the second from delivering a sector twice.
    if (dataBuffer.Size() != 0 || !SpacingElapsed()) {
        return true;
    }
    lastCommandCycle = CycleCount();
    // Busy is dropped before the address is checked, so a sector that cannot be found leaves the
    // drive free with its error.
    SetBusy(false);
    if (!Locate()) {
        return false;
    }
    bool readFailed = false;
    // A verify checks only that each address can be reached; it reads no data, so readFailed stays
    // false.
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
    // Both counters go down together. A count of 0 starts with 256 to go: the 8-bit register wraps
    // to 255 and is back at 0 when the last sector is done.
    if (sectorsToGo != 0) {
        --sectorsToGo;
        --sectorCount;
    }
    // After the last or a failed sector the address is not advanced, so the registers still name
    // that sector.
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
        // The data request is set even after a failed read, so the host can take the zeros that
        // stand in for the sector.
        status |= kDataRequest;
    } else if (sectorsToGo != 0) {
        // A verify has no data phase between its sectors: the drive stays busy and interrupts
        // once, when the run ends on its last sector or on one that fails.
        SetBusy(true);
        return true;
    }
    RaiseIrqEvent(0);
    if (readFailed) {
        return false;
    }
    if (sectorsToGo == 0 && verifyOnly) {
        // A verify has no data phase to end it: the last sector ends both completions.
        ++cmdGeneration;
    }
    // True keeps this completion for the next sector. After the last one the other may remain
    // until ReadData empties the buffer and raises the generation.
    return sectorsToGo != 0;
}

bool AtaDrive::WriteSectorStep() {
    // The buffer is still being filled by the host, so the completion waits.
    if (dataBuffer.Size() < kSectorSize) {
        return true;
    }
    // Write-through stores the sector at once. Otherwise it waits for the spacing, counted from
    // the moment the buffer became full.
    if (ata == nullptr || !ata->writeThrough) {
        if (!SpacingElapsed()) {
            return true;
        }
        lastCommandCycle = CycleCount();
    }
    SetBusy(false);
    if (!Locate()) {
        return false;
    }
    uint8_t sector[kSectorSize];
    // The sector leaves the buffer before it is written, so the buffer is empty when the host is
    // asked for the next one.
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
        // The address moves on before the next data request; after the last sector it stays on the
        // sector just stored.
        Advance();
        status |= kDataRequest;
    } else {
        // The last sector ends both completions.
        transferActive = false;
        ++cmdGeneration;
    }
    RaiseIrqEvent(0);
    return sectorsToGo != 0;
}

// ---- Interrupt and reset --------------------------------------------------------------------

void AtaDrive::RaiseIrqEvent(int32_t frequency) {
    ++irqGeneration;
    const bool drives = DrivesLine() && interrupts != nullptr;
    if (drives) {
        // Lowering the line first gives the next interrupt a new rising edge, even if the guest
        // has not acknowledged the previous one.
        SetLine(0);
    }
    if (frequency == 0 && irqDisabled == 0 && drives &&
        interrupts->SetIrqLine(static_cast<uint32_t>(ata->irqLine), 1)) {
        return;
    }
    // A request left from an earlier interrupt must not clear busy when this event arrives.
    clearBusyOnIrq = false;
    if (bus != nullptr) {
        // The generation above made every earlier interrupt event stale: they leave the bus now
        // rather than at their next call, so that a guest repeating a command that aborts keeps
        // one entry on the bus.
        bus->RestartPeriodic(frequency, &AtaDrive::OnIrqEvent, this, kIrqEventName,
                             static_cast<uint64_t>(irqGeneration), false);
    }
}

bool AtaDrive::OnIrqEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* self = static_cast<AtaDrive*>(owner);
    if (*data != static_cast<uint64_t>(self->irqGeneration)) {
        return false;
    }
    // A drive that is not selected skips the line, so its event still completes and can clear
    // busy.
    if (self->DrivesLine() && self->interrupts != nullptr) {
        if (self->irqDisabled != 0 ||
            !self->interrupts->SetIrqLine(static_cast<uint32_t>(self->ata->irqLine), 1)) {
            // The event stays on the bus and tries again while interrupts are disabled or the line
            // is refused.
            return true;
        }
    }
    if (self->clearBusyOnIrq) {
        self->SetBusy(false);
    }
    return false;
}

// Runs in two phases. Reset(true) cancels the work and holds the drive busy, so register writes
// and commands are dropped; Reset(false) loads the power-up registers and makes it ready.
void AtaDrive::Reset(bool begin) {
    if (begin) {
        // Both generations rise, so neither a completion nor an interrupt of the old command can
        // act after the reset.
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
    // The signature tells the host after the reset whether a disk or a packet drive answers.
    SetAtaSignature(atapi ? 0xEB14 : 0);
    status = 0x50;
    // Has to agree with the head, drive bit and addressing mode that are cleared here, because the
    // host reads this byte back whole.
    driveHeadValue = 0xA0;
    busy = false;
    lbaMode = false;
}

}  // namespace emu
