// SPDX-License-Identifier: GPL-2.0-or-later
// One drive of the ATA controller: an ATA hard disk over a raw image. The drive holds the task
// file (error, sector count, sector number, cylinder, drive/head, status), runs the commands that
// the COMMAND register accepts, addresses sectors by CHS or 28-bit LBA, and moves sector data
// through a FIFO between the drive mechanics and the DATA register. Command completions and the
// sector steps are bus events that carry a generation: a new command, a reset or a STATUS read
// make pending ones stale, and they end at their next call. The packet layer of an ATAPI drive
// is in ata_drive_atapi.cpp.
#pragma once

#include <cstdint>

#include "common/ring_buffer_stream.h"
#include "emu/storage/disk_drive.h"

namespace emu {

class AtaController;
class CpuInterface;

class AtaDrive : public DiskDrive {
public:
    // STATUS bits.
    static constexpr uint8_t kBusy = 0x80;
    static constexpr uint8_t kReady = 0x40;
    static constexpr uint8_t kWriteFault = 0x20;
    static constexpr uint8_t kSeekReady = 0x10;
    static constexpr uint8_t kDataRequest = 0x08;
    static constexpr uint8_t kError = 0x01;
    // ERROR bits.
    static constexpr uint8_t kDataError = 0x40;
    static constexpr uint8_t kSectorNotFound = 0x10;
    static constexpr uint8_t kCommandAbort = 0x04;
    static constexpr uint8_t kMarkError = 0x01;

    static constexpr int kCommandCount = 17;
    static constexpr int kAtapiCommandCount = 16;
    // The most bytes the data buffer ever holds: one ATAPI chunk (a sector is less).
    static constexpr int32_t kMaxBufferBytes = 16384;
    static constexpr size_t kModelLength = 40;
    static constexpr size_t kSerialLength = 20;
    static constexpr int kUnknownCommand = 16;
    // The least processor cycles between two sector steps.
    static constexpr uint64_t kSectorSpacing = 50;
    static constexpr int32_t kSectorSize = 512;

    AtaDrive(DiskImage* image, AtaController* controller, int index);
    ~AtaDrive() override;

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool Init(int32_t* rate) override;
    void Done() override;
    bool VisitState(common::StateVisitor& s) override;

    // The identify blocks of IDENTIFY DRIVE and IDENTIFY PACKET DEVICE into the data buffer.
    void BuildIdentify();
    void BuildIdentifyPacket();
    // The identify texts from the image size.
    void FormatTexts();

    // The debug-menu text of a command index.
    static const char* CommandText(int index);

    // Register writes. traced tells that the line was already printed (the controller's
    // broadcast to the second drive); these writes are dropped while busy.
    void WriteData(uint32_t value, int size);
    void WriteSectorCount(uint8_t value, bool* traced);
    void WriteSectorIndex(uint8_t value, bool* traced);
    void WriteCylinderLow(uint8_t value, bool* traced);
    void WriteCylinderHigh(uint8_t value, bool* traced);
    void ExecuteCommand(uint8_t value);

    // Register reads. A read abandoned for a break answers false and stores nothing.
    bool ReadData(int size, bool peek, uint32_t* value);
    bool ReadError(bool peek, uint8_t* value);
    bool ReadSectorCount(bool peek, uint8_t* value);
    bool ReadSectorIndex(bool peek, uint8_t* value);
    bool ReadCylinderLow(bool peek, uint8_t* value);
    bool ReadCylinderHigh(bool peek, uint8_t* value);
    bool ReadDriveHead(bool peek, uint8_t* value);
    // acknowledge (STATUS, not ALT_STATUS) lowers the interrupt.
    bool ReadStatus(bool acknowledge, bool peek, uint8_t* value);

    // begin leaves the drive busy; the end gives the reset signature.
    void Reset(bool begin);
    // Frequency 0 raises the interrupt at once where the line allows it.
    void RaiseIrqEvent(int32_t frequency);
    // The ATAPI packet that the twelfth DATA byte completed.
    void ExecutePacket();
    bool AtapiRezeroUnit();
    bool AtapiRequestSense();
    bool AtapiInquiry();
    bool AtapiModeSense(uint8_t opcode);
    bool AtapiStartStopUnit();
    bool AtapiPreventAllow();
    bool AtapiReadCapacity();
    bool AtapiRead(uint8_t opcode);
    bool AtapiSeek();
    bool AtapiReadSubChannel();
    bool AtapiReadToc();
    bool AtapiGetConfiguration();
    bool AtapiGetEventStatus();
    // Appends one mode page with its 8-byte header; false for a page outside the table.
    bool AtapiBuildModePage(uint8_t page);
    // Loads the next chunk of a multi-part read; false when the image cannot deliver it.
    bool AtapiLoadChunk();
    // After the host read a packet read's chunk: the next one, or the end of the command.
    void AtapiNextChunk();
    // The packet command index of an opcode.
    static int AtapiCommandIndex(uint8_t opcode);
    static const char* AtapiCommandText(int index);

    // One completion step of the current command; true while it continues.
    bool ProcessCommand();
    bool ReadSectorStep();
    bool WriteSectorStep();
    // One sector of a transfer command (20h, 40h, 30h, 3Ch); false for the other commands.
    bool TransferStep();

    static bool OnCommandEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    static bool OnIrqEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    // The processor timer of a transfer: serves only the sector steps.
    static bool OnCommandTimer(void* context, int32_t* period, uint64_t* data, CpuInterface* cpu);
    // The sector-step rate of the processor timer, in steps per second.
    static constexpr int32_t kTimerStepRate = 44100;

    // Present: enabled, geometry supported and a latched image.
    bool IsPresent() const;
    bool IsSelected() const;
    // This drive drives the controller's line: the IRQ is enabled and the drive selected.
    bool DrivesLine() const;
    void SetLine(uint8_t level);
    // The status's Busy bit and the busy flag together.
    void SetBusy(bool on) {
        status = static_cast<uint8_t>(on ? status | kBusy : status & ~kBusy);
        busy = on;
    }

    AtaController* ata = nullptr;
    bool atapi = false;

    uint8_t error = 0;
    uint8_t sectorCount = 0;
    uint32_t sectorsToGo = 0;
    uint8_t sectorIndex = 0;
    uint16_t cylinder = 0;
    uint8_t driveBit = 0;
    uint8_t head = 0;
    bool lbaMode = false;
    uint8_t driveHeadValue = 0;
    uint8_t status = 0;
    bool busy = false;
    uint8_t irqDisabled = 0;
    uint8_t dataLatch = 0;
    int64_t irqGeneration = 0;
    int64_t cmdGeneration = 0;
    uint8_t command = 0;
    bool clearBusyOnIrq = false;
    bool diagnosing = false;
    bool verifyOnly = false;
    bool transferActive = false;
    bool packetPhase = false;
    uint64_t lastCommandCycle = 0;
    common::RingBufferStream dataBuffer;
    bool traceAtaCmd[kCommandCount] = {};
    bool breakAtaCmd[kCommandCount] = {};
    bool traceAtapiCmd[kAtapiCommandCount] = {};
    bool breakAtapiCmd[kAtapiCommandCount] = {};
    common::NarrowString modelText;
    common::NarrowString serialText;
    common::NarrowString firmwareText;
    uint32_t atapiByteCount = 0;
    // Byte position and bytes left of a packet read; 64-bit so that large block addresses
    // cannot wrap (saved as 32-bit records: a CD image addressed beyond 4 GiB is refused).
    uint64_t atapiReadPos = 0;
    uint64_t atapiReadLeft = 0;
    bool atapiReadActive = false;
    uint8_t senseKey = 0;
    uint8_t senseCode = 0;

private:
    // The 50-cycle spacing of sector steps; without a processor it always allows the step.
    uint64_t CycleCount() const;
    bool SpacingElapsed() const;
    void SetActivity();
    // Seeks to the sector of the task file. One outside the geometry or refused by the drive
    // base ends the transfer (FailSector, with the interrupt unless an LBA address met a drive
    // without heads or sectors) and answers false.
    bool Locate();
    void Advance();
    // Ends a transfer on an address that cannot be reached; answers false.
    bool FailSector(bool interrupt);
    void Abort(int32_t frequency);
    bool AddCommandEvent(int32_t frequency);
    void SetAtaSignature(uint16_t cylinderValue);
    // The trace line and break check of a guest access to reg with the switches of this drive's
    // position; format's first "%s" is the register's name. True when a break abandons it.
    template <typename... Args>
    bool TraceRegister(bool write, int reg, bool peek, const char* format, Args... args);
    // A task-file write (SECTOR_COUNT to CYLINDER_HIGH): dropped while busy, else traced with the
    // register's line, the value and its meaning, unless *traced tells that the line was printed.
    // True when the write goes ahead.
    bool AcceptWrite(int reg, uint8_t value, uint32_t meaning, bool* traced);
    // A task-file read: while busy every register answers the status, else v with the register's
    // line (v, then args). False when a break abandons the read.
    template <typename... Args>
    bool AnswerRead(int reg, bool peek, uint8_t v, uint8_t* value, Args... args);
    // The trace and break of packet command index.
    template <typename... Args>
    void TraceAtapi(int index, const char* format, Args... args) {
        TraceQuiet(traceAtapiCmd[index], breakAtapiCmd[index], false, format, args...);
    }
    void ClearBuffer() { dataBuffer.SetSize(0); }
    // Completes an identify block with the words both kinds share, puts it into the buffer,
    // pads it to 512 bytes and announces the data.
    static constexpr size_t kIdentifyWords = 81;
    void FinishIdentify(uint16_t* words);
    // Packet fields, counted from the opcode at byte 0; false when the packet is too short.
    bool PacketBytes(size_t count);
    uint32_t PacketField(size_t at, size_t width) const;
    void Reply(const uint8_t* bytes, size_t count, size_t limit);
    void SetSense(uint8_t key, uint8_t code);
    // Ends the packet command with an error: ERR, the sense, status phase, empty buffer and
    // the interrupt.
    void FailPacket(uint8_t key, uint8_t code);
    // A disc with at least one whole sector is in the drive.
    bool AtapiHasMedium() const;
    // Makes the running packet fail with NOT READY, MEDIUM NOT PRESENT; answers false.
    bool AtapiNoMedium();
    // The packet bytes of the running command (taken out of the data buffer).
    uint8_t packet_[16] = {};
    size_t packetLength_ = 0;
    // The sense that the running packet reports when it fails (set per packet).
    uint8_t failKey_ = 0;
    uint8_t failCode_ = 0;
};

}  // namespace emu
