// SPDX-License-Identifier: GPL-2.0-or-later
// The packet layer of an ATAPI drive: the command packet that the twelfth DATA byte completes, the
// reply of every packet command with its sense data, and the chunked transfer of 2048-byte
// sectors.
#include <vector>

#include "emu/storage/ata_drive.h"
#include "emu/storage/disk_image.h"

namespace emu {

namespace {

// The position of a text is the command's index everywhere: in kAtapiCodes, in the literals passed
// to TraceAtapi and in the trace and break switches. Moving an entry means changing all of them.
// The last entry stands for every opcode outside kAtapiCodes.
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

// The packet opcodes with their debug-menu entry.
struct AtapiCode {
    uint8_t opcode;
    uint8_t index;
};
// Opcodes that differ only in packet form share an entry, so 28h and A8h both use the switches of
// index 7, and 1Ah and 5Ah those of index 13. Index 15 is missing here because AtapiCommandIndex
// gives it to opcodes it cannot find.
constexpr AtapiCode kAtapiCodes[] = {
    {0x00, 0},  {0x01, 1},  {0x03, 2},  {0x12, 3},  {0x1B, 4},  {0x1E, 5},
    {0x25, 6},  {0x28, 7},  {0xA8, 7},  {0x2B, 8},  {0x42, 9},  {0x43, 10},
    {0x46, 11}, {0x4A, 12}, {0x1A, 13}, {0x5A, 13}, {0xBE, 14},
};

constexpr uint32_t kCdSector = 2048;
// Sense of a command that refuses: ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE; and of one
// that needs a disc the drive does not hold: NOT READY, MEDIUM NOT PRESENT.
constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint8_t kInvalidOpcode = 0x20;
constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kMediumNotPresent = 0x3A;
// Sense of a sector that the image cannot deliver: MEDIUM ERROR, UNRECOVERED READ ERROR.
constexpr uint8_t kMediumError = 0x03;
constexpr uint8_t kUnrecoveredReadError = 0x11;
// The largest chunk of a packet read, and the chunk when the host asks for none.
constexpr uint32_t kMaxChunk = 16384;
constexpr uint32_t kDefaultChunk = 1024;

// Packet replies are big-endian: 1234h is appended as 12h, 34h. Bits above the low 16 are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

// Appends a sector address as minute, second and frame, with 75 frames to a second and 4500 to a
// minute. The 150 added frames are the two seconds that precede sector 0 on a disc, so address 0
// gives 0, 2, 0 and address 4350 gives 1, 0, 0.
void PutMsf(std::vector<uint8_t>& out, uint64_t v) {
    out.push_back(static_cast<uint8_t>((v + 150) / 4500));
    out.push_back(static_cast<uint8_t>(((v + 150) / 75) % 60));
    out.push_back(static_cast<uint8_t>((v + 150) % 75));
}

}  // namespace

// Only the words particular to a packet device are set here. FinishIdentify adds the shared ones
// and announces the block, so it has to come last.
void AtaDrive::BuildIdentifyPacket() {
    uint16_t w[kIdentifyWords] = {};
    w[0] = 0x8580;
    w[64] = 1;
    w[65] = w[66] = w[67] = w[68] = 5;
    FinishIdentify(w);
}

void AtaDrive::AtapiNextChunk() {
    // atapiReadLeft counts the bytes not yet loaded into the buffer, not those the host has still
    // to read. Zero therefore means that the chunk just drained was the last, and the command ends
    // with an interrupt in the status phase, without a data request.
    if (atapiReadLeft == 0) {
        atapiReadActive = false;
        sectorCount = 0x03;
        RaiseIrqEvent(0);
    } else if (AtapiLoadChunk()) {
        // The host learns the size of each chunk from the cylinder registers: 2048 bytes read as
        // 00h in the low and 08h in the high register. Size and data request are both set before
        // the interrupt, since the host may look at them as soon as it arrives.
        cylinder = static_cast<uint16_t>(dataBuffer.Size());
        TraceQuiet(traceAtapiCmd[7], false, false, "<=NEXT ATAPI CHUNK (todo count=%ld)",
                   static_cast<uint32_t>(atapiReadLeft));
        status |= kDataRequest;
        RaiseIrqEvent(0);
    } else {
        // The image gave less than the chunk (it shrank or failed under the read): the command
        // ends as a failed packet does, so that the host, which waits for the next chunk's
        // interrupt, learns the end and finds the sense.
        FailPacket(kMediumError, kUnrecoveredReadError);
    }
}

int AtaDrive::AtapiCommandIndex(uint8_t opcode) {
    for (const AtapiCode& code : kAtapiCodes) {
        if (code.opcode == opcode) {
            return code.index;
        }
    }
    return kAtapiCommandCount - 1;
}

const char* AtaDrive::AtapiCommandText(int index) {
    return index >= 0 && index < kAtapiCommandCount ? kAtapiTexts[index] : kAtapiTexts[15];
}

// packetLength_ is at most 12. PacketField does no check of its own, so a handler asks here first,
// with the last byte it needs plus one: a field in bytes 7 and 8 needs a count of 9.
bool AtaDrive::PacketBytes(size_t count) {
    return packetLength_ >= count;
}

// Fields are big-endian: the bytes 00h 00h 08h 00h give 2048. The result holds four bytes, so a
// greater width would lose the leading ones.
uint32_t AtaDrive::PacketField(size_t at, size_t width) const {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        v = (v << 8) | packet_[at + i];
    }
    return v;
}

// limit is the allocation length from the packet. A longer reply is cut without an error, and a
// limit of 0 leaves the buffer empty, which ExecutePacket turns into a success without a data
// phase.
void AtaDrive::Reply(const uint8_t* bytes, size_t count, size_t limit) {
    dataBuffer.Push(bytes, count < limit ? count : limit);
}

// The pair outlives its packet, so that a later REQUEST SENSE can report it. A key of 0 means that
// there is nothing to report.
void AtaDrive::SetSense(uint8_t key, uint8_t code) {
    senseKey = key;
    senseCode = code;
}

// The order of the tests matters, as the image pointer may be null. The division rounds down, so
// an image of 2047 bytes counts as no disc.
bool AtaDrive::AtapiHasMedium() const {
    return Image() != nullptr && Image()->IsMounted() && ImageSize() / kCdSector != 0;
}

// Replaces the default sense that ExecutePacket set before the handler ran. The constant false
// lets a caller write it as its return value or after an || operator.
bool AtaDrive::AtapiNoMedium() {
    failKey_ = kNotReady;
    failCode_ = kMediumNotPresent;
    return false;
}

// Runs one packet from start to end. A handler puts its reply into the data buffer and returns
// true, or returns false to refuse; registers, sense and interrupt are then settled here in one
// place. On success the buffer size alone chooses between a data phase and the status phase.
void AtaDrive::ExecutePacket() {
    SetBusy(false);
    packetPhase = false;
    // The packet has to leave the buffer before a handler runs, because the same buffer collects
    // the reply. packet_ is not cleared first, so bytes at or beyond packetLength_ do not belong
    // to this packet.
    packetLength_ = static_cast<size_t>(
        dataBuffer.Peek(packet_, sizeof(packet_) < 12 ? sizeof(packet_) : 12, false));
    ClearBuffer();
    bool ok = packetLength_ > 0;
    // The sense for any handler that just returns false. AtapiNoMedium overwrites it, so these
    // defaults must be set before the switch.
    failKey_ = kIllegalRequest;
    failCode_ = kInvalidOpcode;
    // Zero marks that no handler has given a byte count yet; the success path below fills it in
    // from the buffer size.
    cylinder = 0;
    sectorCount = 1;
    sectorsToGo = 1;
    if (ok) {
        const uint8_t opcode = packet_[0];
        const int index = AtapiCommandIndex(opcode);
        switch (opcode) {
            case 0x00:
                TraceAtapi(0, "ATAPI_CMD = 00h (TEST UNIT READY - check if ready)");
                ok = AtapiHasMedium() || AtapiNoMedium();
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
                TraceAtapi(index, "ATAPI_CMD = %.2lXh (unknown command, aborted)", opcode);
                ok = false;
                break;
        }
    }
    if (ok) {
        // The sense is cleared only after the handler has run, as REQUEST SENSE must first copy
        // the old pair into its reply. After a failure with 02h/3Ah the first REQUEST SENSE
        // returns that pair and the next one returns zeros.
        SetSense(0, 0);
        // The sector count register tells the host the phase: 3 is status with nothing to
        // transfer, 2 is data towards the host. Only the second comes with a data request.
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
    FailPacket(failKey_, failCode_);
}

// Used for a refused packet and for a read that breaks off between chunks. Clearing the read state
// and the buffer drops a partly built reply and keeps a later chunk from being loaded. The
// interrupt comes after the registers and the sense are set, so the host finds them complete.
void AtaDrive::FailPacket(uint8_t key, uint8_t code) {
    status = static_cast<uint8_t>((status & ~kDataRequest) | kError);
    SetSense(key, code);
    error = kCommandAbort;
    sectorCount = 3;
    atapiReadActive = false;
    atapiReadLeft = 0;
    ClearBuffer();
    RaiseIrqEvent(0);
}

// There is no data to return: the untouched empty buffer makes ExecutePacket finish in the status
// phase.
bool AtaDrive::AtapiRezeroUnit() {
    TraceAtapi(1, "ATAPI_CMD = 01h (REZERO UNIT - seek to zero)");
    return true;
}

bool AtaDrive::AtapiStartStopUnit() {
    TraceAtapi(4, "ATAPI_CMD = 1Bh (START/STOP UNIT - start/stop/eject/load)");
    return true;
}

bool AtaDrive::AtapiPreventAllow() {
    TraceAtapi(5, "ATAPI_CMD = 1Eh (PREVENT/ALLOW MEDIA REMOVAL)");
    return true;
}

// The address in bytes 2 to 5 only goes into the trace line. A read carries its own address, so no
// position has to be kept here.
bool AtaDrive::AtapiSeek() {
    if (!PacketBytes(6)) {
        return false;
    }
    TraceAtapi(8, "ATAPI_CMD = 2Bh (SEEK to sector %ld)", PacketField(2, 4));
    return true;
}

// Must not depend on a disc, since this is how the host learns that there is none. The length of
// 0Ah is the 18 bytes of the reply less the first 8.
bool AtaDrive::AtapiRequestSense() {
    TraceAtapi(2, "ATAPI_CMD = 03h (REQUEST SENSE, last error code=%.2lXh)", senseKey);
    uint8_t reply[18] = {};
    reply[0] = senseKey != 0 ? 0x70 : 0x00;
    reply[2] = senseKey;
    // Fixed-format sense counts the bytes after byte 7; hosts read the sense code (byte 12) and
    // its qualifier only as far as this length reaches.
    reply[7] = senseKey != 0 ? 0x0A : 0x00;
    reply[12] = senseCode;
    Reply(reply, sizeof(reply), sizeof(reply));
    return true;
}

// The reply is 8 header bytes and 28 characters of text, 36 in all. The 1Fh in the header is the
// count after byte 4, 36 - 5 = 31, and has to follow a change of the text's length. A host that
// allows only 5 bytes still gets that count.
bool AtaDrive::AtapiInquiry() {
    if (!PacketBytes(5)) {
        return false;
    }
    TraceAtapi(3, "ATAPI_CMD = 12h (INQUIRY drive configuration)");
    static const char kText[] = "DorvA   QOR/AT CD-DRIVE 1.00";
    std::vector<uint8_t> reply = {0x05, 0x80, 0x00, 0x21, 0x1F, 0x00, 0x00, 0x00};
    reply.insert(reply.end(), kText, kText + 28);
    Reply(reply.data(), reply.size(), packet_[4]);
    return true;
}

// The second byte of each page counts the bytes after it, and the first two header bytes count
// everything after themselves: the page's size plus the 6 other header bytes. Page 2Ah has 20
// bytes, so its header says 26 and 28 bytes are appended. The allocation length is applied by
// AtapiModeSense, not here.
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

// The six-byte form has its allocation length in byte 4, the ten-byte form in bytes 7 and 8, hence
// the two packet lengths. The trace line names 5Ah for both.
bool AtaDrive::AtapiModeSense(uint8_t opcode) {
    const bool six = opcode == 0x1A;
    if (!PacketBytes(six ? 5 : 9)) {
        return false;
    }
    // Two bits give 0 to 3, which keeps the lookup in kControls within its four texts. The value
    // is used for the trace only; the pages are the same for each control.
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
    TraceAtapi(13, "ATAPI_CMD = 5Ah (MODE SENSE - get %s values from %s page size=%ld)",
               kControls[control], pageName, limit);
    if (page == 0x3F) {
        for (uint8_t p : {0x01, 0x0D, 0x0E, 0x2A, 0x00}) {
            AtapiBuildModePage(p);
        }
    } else if (!AtapiBuildModePage(page)) {
        return false;
    }
    // The buffer was empty when the handler started, so its size is that of this reply.
    if (dataBuffer.Size() > static_cast<int64_t>(limit)) {
        dataBuffer.SetSize(limit);
    }
    return true;
}

// The host gets the address of the last sector, not the count: an image of 4096000 bytes holds
// 2000 sectors and answers 1999 and 2048.
bool AtaDrive::AtapiReadCapacity() {
    const uint64_t sectors = ImageSize() / kCdSector;
    TraceAtapi(6, "ATAPI_CMD = 25h (READ drive CAPACITY, sect.count=%ld, sect.size=%ld)",
               static_cast<uint32_t>(sectors), kCdSector);
    if (!AtapiHasMedium()) {
        // Without a disc there is no last block (sectors - 1 would announce FFFFFFFFh).
        return AtapiNoMedium();
    }
    std::vector<uint8_t> reply;
    Put32(reply, static_cast<uint32_t>(sectors - 1));
    Put32(reply, kCdSector);
    dataBuffer.Push(reply.data(), reply.size());
    return true;
}

// Needs an image, and both atapiReadLeft and atapiByteCount above zero; a chunk of 0 bytes would
// succeed without progress. With 4096 bytes left and a byte count of 3000, the chunks are 3000 and
// then 1096.
bool AtaDrive::AtapiLoadChunk() {
    const uint64_t chunk = atapiReadLeft < atapiByteCount ? atapiReadLeft : atapiByteCount;
    atapiByteCount = static_cast<uint32_t>(chunk);
    std::vector<uint8_t> bytes(chunk);
    const uint64_t got =
        Image()->stream.ReadAt(bytes.data(), static_cast<int64_t>(atapiReadPos), chunk);
    if (got > 0) {
        Image()->read = true;
    }
    // Position, count and buffer change only once the whole chunk has arrived, so a short read
    // never reaches the host as data.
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

// Checks the request, loads the first chunk and leaves the rest to AtapiNextChunk. READ(12) has
// its count in bytes 6 to 9 and so needs 10 packet bytes; the other opcodes take it from bytes 7
// and 8.
bool AtaDrive::AtapiRead(uint8_t opcode) {
    const bool twelve = opcode == 0xA8;
    if (!PacketBytes(twelve ? 10 : 9)) {
        return false;
    }
    const uint64_t lba = PacketField(2, 4);
    const uint64_t count = twelve ? PacketField(6, 4) : PacketField(7, 2);
    const int index = opcode == 0xBE ? 14 : 7;
    // READ(12) prints the READ(10) line.
    TraceAtapi(index,
               opcode == 0xBE ? "ATAPI_CMD = BEh (READ CD, sect.index=%ld, sect.count=%ld)"
                              : "ATAPI_CMD = 28h (READ DATA, sect.index=%ld, sect.count=%ld)",
               static_cast<uint32_t>(lba), static_cast<uint32_t>(count));
    // A read of no sectors succeeds with an empty buffer, even without a disc. It must end here,
    // before a chunk of zero bytes could be set up.
    if (count == 0) {
        return true;
    }
    if (!AtapiHasMedium()) {
        return AtapiNoMedium();
    }
    if (atapiByteCount == 0) {
        atapiByteCount = kDefaultChunk;
    } else if (atapiByteCount > kMaxChunk) {
        atapiByteCount = kMaxChunk;
    } else if (atapiByteCount > 1) {
        // Chunks are even, as the host moves them in 16-bit words: an odd one would end in a
        // pad byte and shift every byte after it. The last chunk is a whole sector's end.
        atapiByteCount &= ~1u;
    }
    // Byte positions in 64 bits: a large block address or count must not wrap onto the
    // image's start. The read must also stay within 4 GiB, the reach of the saved positions.
    atapiReadLeft = count * kCdSector;
    atapiReadPos = lba * kCdSector;
    // Address and count are below 2^32 and a sector is 2^11 bytes, so the sum stays below 2^44 and
    // cannot wrap.
    const uint64_t end = atapiReadPos + atapiReadLeft;
    const auto size = static_cast<uint64_t>(Image()->stream.Size());
    // end is the first byte after the read, so a read may end exactly at the image's size. A
    // refusal keeps the default ILLEGAL REQUEST sense.
    if (end > size || end > 0xFFFFFFFFull) {
        atapiReadLeft = 0;
        return false;
    }
    if (!AtapiLoadChunk()) {
        return false;
    }
    // Being nonzero, this count is kept by ExecutePacket. atapiReadActive is set only now, when
    // the first chunk is in the buffer; it falls again in AtapiNextChunk or FailPacket.
    cylinder = static_cast<uint16_t>(dataBuffer.Size());
    atapiReadActive = true;
    return true;
}

// The requested format only selects the trace text; the four reply bytes are the same for each.
bool AtaDrive::AtapiReadSubChannel() {
    if (!PacketBytes(9)) {
        return false;
    }
    const uint8_t format = packet_[3];
    const char* name = format == 1   ? "CD-ROM cur.position"
                       : format == 2 ? "Media catalog number"
                       : format == 3 ? "Track recording code"
                                     : "Reserved";
    TraceAtapi(9, "ATAPI_CMD = 42h (READ SUB-CHANNEL, %s data)", name);
    const uint8_t reply[4] = {0x00, 0x15, 0x00, 0x00};
    Reply(reply, sizeof(reply), PacketField(7, 2));
    return true;
}

// Describes the image as a disc with one session, whose first and last track are both 1. Track AAh
// is the lead-out and the only number above 99 that is accepted.
bool AtaDrive::AtapiReadToc() {
    if (!PacketBytes(10)) {
        return false;
    }
    const bool msf = (packet_[1] & 0x02) != 0;
    const uint8_t track = packet_[6];
    const uint32_t limit = PacketField(7, 2);
    const uint8_t format = packet_[9] >> 6;
    TraceAtapi(10, "ATAPI_CMD = 43h (READ TOC, format=%ld)", uint32_t{format});
    if (track > 99 && track != 0xAA) {
        return false;
    }
    if (!AtapiHasMedium()) {
        return AtapiNoMedium();
    }
    const uint64_t sectors = ImageSize() / kCdSector;
    std::vector<uint8_t> out;
    // Appends 8 bytes in either address form: four fixed ones, then a 32-bit sector address or a
    // zero byte with minute, second and frame. The lengths below rely on this size.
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
                // The length excludes its own two bytes: 2 for the track numbers and 8 for one
                // descriptor. With a track descriptor before the lead-out it is 2 + 16 = 18.
                Put16(out, 10);
                out.insert(out.end(), {1, 1});
            } else {
                Put16(out, 18);
                out.insert(out.end(), {1, 1});
                if (track <= 1) {
                    descriptor(1, 0);
                } else {
                    // Track 65 takes the total itself because sectors / 64 rounds down: 6450
                    // sectors give steps of 100, and 64 of them would reach only 6400.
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
            // Four entries of 11 bytes and the two session numbers: 4 * 11 + 2 = 46. In each
            // branch below an entry has to come to 11 bytes: 8 + 3, or 8 - 1 + 4 for the lead-out
            // as a sector address.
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
    // The cut leaves the length field as it was. A host that allows 4 bytes for format 0 reads 18
    // there and can ask again for all 20.
    Reply(out.data(), out.size(), limit);
    return true;
}

// Only a request starting at feature 0 is answered; another number is refused. The 8 in the reply
// counts the bytes after the first four of its 12.
bool AtaDrive::AtapiGetConfiguration() {
    if (!PacketBytes(9)) {
        return false;
    }
    const uint32_t feature = PacketField(2, 2);
    TraceAtapi(11, "ATAPI_CMD = 46h (GET CONFIGURATION, feature=%ld)", feature);
    if (feature != 0) {
        return false;
    }
    const uint8_t reply[12] = {0, 0, 0, 8, 0, 0, 0x00, 0x10, 0x00, 0x00, 0x03, 0x00};
    Reply(reply, sizeof(reply), PacketField(7, 2));
    return true;
}

// Succeeds with or without a disc, so that a polling host can see the medium come and go. The 06h
// counts the bytes after the first two of the 8.
bool AtaDrive::AtapiGetEventStatus() {
    TraceAtapi(12, "ATAPI_CMD = 4Ah (GET EVENT/STATUS Notification)");
    // Media status: 02h while a disc is present, 00h without one.
    const uint8_t present = AtapiHasMedium() ? 0x02 : 0x00;
    const uint8_t reply[8] = {0x00, 0x06, 0x04, 0x00, 0x00, present, 0x00, 0x00};
    Reply(reply, sizeof(reply), sizeof(reply));
    return true;
}

}  // namespace emu
