// SPDX-License-Identifier: GPL-2.0-or-later
// VGA card: the port dispatch of 3B0h-3DFh and 1CEh/1CFh, and the general registers
// (miscellaneous output, input status 0 and 1, feature control, video subsystem enable, the
// CGA-compatible mode and colour registers and the spare registers at 3CCh, 3DBh and 3DCh).
// The monochrome and colour addresses of the CRT controller and input status 1 are both decoded
// whatever the miscellaneous output register says.
#include <cstring>

#include "emu/core/machine_interface.h"
#include "emu/core/port_map.h"
#include "emu/video/vga/svga_bochs.h"
#include "emu/video/vga/svga_oak.h"
#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "emu/video/vga/vga_dac.h"
#include "emu/video/vga/vga_graphics.h"
#include "emu/video/vga/vga_sequencer.h"

namespace emu {

namespace {

constexpr uint32_t kPortDispiIndex = 0x1CE;
constexpr uint32_t kPortDispiData = 0x1CF;

// Input status bits.
constexpr uint8_t kStatusDisplayOff = 0x01;
constexpr uint8_t kStatusVerticalRetrace = 0x08;
constexpr uint8_t kStatus0 = 0x70;
constexpr uint8_t kStatus0Interrupt = 0x80;
// The simulated display refreshes 70 times a second.
constexpr uint64_t kRefreshRate = 70;
// Reads per half period of the simulated horizontal retrace.
constexpr int8_t kRetraceReads = 16;

// The OAK's 3DEh read: the index's low five bits with bits 7 and 5 set.
constexpr uint8_t kOakIndexMask = 0x1F;
constexpr uint8_t kOakIndexBits = 0xA0;

void StoreAllOnes(void* value, uint32_t size) {
    std::memset(value, 0xFF, size);
}

}  // namespace

SvgaBochsVbe* VgaCard::DispiChip() const {
    const bool routed =
        ActiveKind == kKindBochs || ActiveKind == kKindBochsVga || ActiveKind == kKindCirrus;
    return routed ? BochsChip : nullptr;
}

SvgaChip* VgaCard::PortChip(uint32_t port) const {
    switch (port) {
        case 0x3BF:
        case 0x3CB:
        case 0x3CD:
            return ActiveKind == kKindEt4000 || ActiveKind == kKindW32 || ActiveKind == kKindBochs
                       ? ChipOfKind(ActiveKind)
                       : nullptr;
        case 0x3D8:
            // The Cirrus and the sample chip leave it to the card.
            return ActiveKind == kKindCirrus || ActiveKind == kKindSample ? nullptr
                                                                          : ChipOfKind(ActiveKind);
        case 0x3D9:
            return ActiveKind == kKindBochs || ActiveKind == kKindBochsVga ||
                           ActiveKind == kKindTrident || ActiveKind == kKindOak
                       ? ChipOfKind(ActiveKind)
                       : nullptr;
        case 0x3DE:
            return ActiveKind == kKindEt4000 || ActiveKind == kKindW32 ? ChipOfKind(ActiveKind)
                                                                       : nullptr;
        default:
            return nullptr;
    }
}

// ---- Handlers ---------------------------------------------------------------------------------

bool VgaCard::WritePort(void* context, uint32_t port, uint32_t size, const void* value) {
    auto* card = static_cast<VgaCard*>(static_cast<Device*>(context));
    const auto* bytes = static_cast<const uint8_t*>(value);
    if (port == kPortDispiIndex || port == kPortDispiData) {
        if (SvgaBochsVbe* chip = card->DispiChip()) {
            if (port == kPortDispiIndex) {
                chip->Index = bytes[0];
            } else {
                chip->WriteBgaPort(size, bytes);
            }
        }
        return true;
    }
    return WriteByteWide(size, value, [&](uint8_t byte) { card->WritePortByte(port, byte); });
}

bool VgaCard::ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t peek) {
    auto* card = static_cast<VgaCard*>(static_cast<Device*>(context));
    if (port == kPortDispiIndex || port == kPortDispiData) {
        SvgaBochsVbe* chip = card->DispiChip();
        if (chip == nullptr) {
            StoreAllOnes(value, size);
        } else if (port == kPortDispiData) {
            // What the chip does not answer reads all ones.
            StoreAllOnes(value, size);
            chip->ReadBgaPort(size, static_cast<uint8_t*>(value), peek != 0);
        } else if (chip->Index != 0) {
            std::memset(value, 0, size);
            *static_cast<uint8_t*>(value) = chip->Index;
        } else {
            StoreAllOnes(value, size);
        }
        return true;
    }
    return ReadByteWide(size, value, [&] { return card->ReadPortByte(port, peek != 0); });
}

void VgaCard::WritePortByte(uint32_t port, uint8_t value) {
    switch (port) {
        case 0x3B4:  // CRTC index
        case 0x3D4:
            CrtController->WriteIndexTraced(value);
            break;
        case 0x3B5:  // CRTC data
        case 0x3D5:
            CrtController->WriteDataTraced(value, false);
            break;
        case 0x3BA:  // Feature control
        case 0x3DA:
            if (FeatureControl != (value & 0x08)) {
                FeatureControl = value & 0x08;
                MemoryChanged = true;
            }
            break;
        case 0x3BF:  // Chip extension ports
        case 0x3CB:
        case 0x3CD:
            if (SvgaChip* chip = PortChip(port)) {
                chip->WriteExtPort(static_cast<uint16_t>(port), value);
            }
            break;
        case 0x3C0:  // Attribute controller index or data
            if (AttributeController->dataPhase) {
                AttributeController->WriteDataTraced(value, false);
            } else {
                AttributeController->WriteIndexTraced(value);
            }
            break;
        case 0x3C2:  // Miscellaneous output
            WriteMiscOutput(value);
            break;
        case 0x3C3:  // Video subsystem enable
            if (VideoEnable != (value & 0x01)) {
                VideoEnable = value & 0x01;
                MemoryChanged = true;
            }
            break;
        case 0x3C4:  // Sequencer index
            Sequencer->WriteIndexTraced(value);
            break;
        case 0x3C5:  // Sequencer data
            Sequencer->WriteDataTraced(value, false);
            break;
        case 0x3C6:  // DAC PEL mask
            Dac->WritePelMask(value);
            break;
        case 0x3C7:  // DAC read index
            Dac->WriteReadIndex(value);
            break;
        case 0x3C8:  // DAC write index
            Dac->WriteWriteIndex(value);
            break;
        case 0x3C9:  // DAC data
            Dac->WriteData(value);
            break;
        case 0x3CC:
            if (Reg3CC != value) {
                Reg3CC = value;
                MemoryChanged = true;
            }
            break;
        case 0x3CE:  // Graphics controller index
            GraphicsController->WriteIndexTraced(value);
            break;
        case 0x3CF:  // Graphics controller data
            GraphicsController->WriteDataTraced(value, false);
            break;
        case 0x3D8:  // CGA mode
            Write3D8(value);
            break;
        case 0x3D9:  // CGA colour
            Write3D9(value);
            break;
        case 0x3DB:
            if (Reg3DB != value) {
                Reg3DB = value;
                MemoryChanged = true;
            }
            break;
        case 0x3DC:
            if (Reg3DC != value) {
                Reg3DC = value;
                MemoryChanged = true;
            }
            break;
        case 0x3DE:  // Chip extension index
            if (ActiveKind == kKindOak) {
                OakChip->oakIndex = value;
            } else if (SvgaChip* chip = PortChip(port)) {
                chip->WriteExtPort(static_cast<uint16_t>(port), value);
            }
            break;
        case 0x3DF:  // OAK extension data
            if (ActiveKind == kKindOak) {
                OakChip->WriteDataPort(value);
            }
            break;
        default:  // No register: ignored.
            break;
    }
}

uint8_t VgaCard::ReadPortByte(uint32_t port, bool peek) {
    switch (port) {
        case 0x3B4:
        case 0x3D4:
            return static_cast<uint8_t>(CrtController->ReadIndexTraced(peek));
        case 0x3B5:
        case 0x3D5:
            return CrtController->ReadDataTraced(peek);
        case 0x3BA:  // Input status 1
        case 0x3DA:
            return ReadInputStatus1(peek);
        case 0x3BF:
        case 0x3CB:
        case 0x3CD:
            if (SvgaChip* chip = PortChip(port)) {
                return chip->ReadExtPort(static_cast<uint16_t>(port), peek);
            }
            return 0xFF;
        case 0x3C0:
            return static_cast<uint8_t>(AttributeController->ReadIndexTraced(peek));
        case 0x3C1:
            return AttributeController->ReadDataTraced(peek);
        case 0x3C2:  // Input status 0
            return ReadInputStatus0(peek);
        case 0x3C3:
            return VideoEnable;
        case 0x3C4:
            return static_cast<uint8_t>(Sequencer->ReadIndexTraced(peek));
        case 0x3C5:
            return Sequencer->ReadDataTraced(peek);
        case 0x3C6:
            return Dac->ReadPelMask(peek);
        case 0x3C7:
            return Dac->ReadState(peek);
        case 0x3C8:
            return Dac->ReadWriteIndex(peek);
        case 0x3C9:
            return Dac->ReadData(peek);
        case 0x3CA:  // Feature control read-back
            return FeatureControl;
        case 0x3CC:  // Miscellaneous output read-back
            return MiscOutput;
        case 0x3CE:
            return static_cast<uint8_t>(GraphicsController->ReadIndexTraced(peek));
        case 0x3CF:
            return GraphicsController->ReadDataTraced(peek);
        case 0x3D8:
            return Read3D8(peek);
        case 0x3D9:
            return Read3D9(peek);
        case 0x3DB:
            return Reg3DB;
        case 0x3DC:
            return Reg3DC;
        case 0x3DE:
            if (ActiveKind == kKindOak) {
                return static_cast<uint8_t>((OakChip->oakIndex & kOakIndexMask) | kOakIndexBits);
            }
            if (SvgaChip* chip = PortChip(port)) {
                return chip->ReadExtPort(static_cast<uint16_t>(port), peek);
            }
            return 0xFF;
        case 0x3DF:
            return ActiveKind == kKindOak ? OakChip->ReadDataPort(peek) : 0xFF;
        default:  // No register.
            return 0xFF;
    }
}

// ---- General registers ------------------------------------------------------------------------

bool VgaCard::WriteMiscOutput(uint8_t value) {
    if (TraceAccessCheckBreak(TraceWriteCtrl, BreakWriteCtrl, false, "=>CTRL[3C2h] = %.2lXh",
                              static_cast<uint32_t>(value))) {
        return false;
    }
    MiscOutput = value;
    RamDisabled = (value & 0x02) == 0;
    MonoPorts = (value & 0x01) == 0;
    ClockSelect = (value >> 2) & 0x03;
    OddEvenPage = (value & 0x20) != 0;
    HSyncPositive = (value & 0x40) == 0;
    MemoryChanged = true;
    return true;
}

uint8_t VgaCard::ReadInputStatus0(bool peek) {
    const uint8_t value =
        CrtController->verticalInterruptPending ? kStatus0 | kStatus0Interrupt : kStatus0;
    TraceQuietCheckBreak2(TraceReadCtrl, BreakReadCtrl, peek, "<=CTRL/STS[3C2h] = %.2lXh",
                          static_cast<uint32_t>(value));
    return value;
}

uint8_t VgaCard::ReadInputStatus1(bool peek) {
    uint64_t clock = 0;
    int64_t frequency = 0;
    if (machine != nullptr) {
        machine->GetCpuClock(&clock);
        machine->GetCpuFrequency(&frequency);
    }
    uint8_t status = InputStatus1;
    int8_t count = RetraceReadCount;
    const uint64_t period = frequency > 0 ? static_cast<uint64_t>(frequency) / kRefreshRate : 0;
    // Without a processor clock of at least 70 Hz there is no frame to follow: the status stays.
    if (clock != LastStatusClock && period != 0) {
        const uint64_t phase = clock % period;
        bool displayOff = true;
        if (phase < period / 2) {
            // The vertical retrace lies inside the vertical blanking: the display is off.
            status |= kStatusVerticalRetrace;
        } else {
            status &= ~kStatusVerticalRetrace;
            // The horizontal retrace: the reads of the rest of the frame see eight display
            // periods and eight retraces in turn.
            if (count <= 0) {
                count = kRetraceReads;
            }
            displayOff = count <= kRetraceReads / 2;
            --count;
        }
        status = displayOff ? status | kStatusDisplayOff : status & ~kStatusDisplayOff;
    }
    if (!peek) {
        if (period != 0) {
            LastStatusClock = clock;
        }
        RetraceReadCount = count;
        InputStatus1 = status;
        AttributeController->dataPhase = false;
    }
    return status;
}

void VgaCard::Write3D8(uint8_t value) {
    MemoryChanged = true;
    if (SvgaChip* chip = PortChip(0x3D8)) {
        chip->WriteExtPort(0x3D8, value);
    }
    // Kept also when the chip's break refused the write.
    Reg3D8 = value;
}

void VgaCard::Write3D9(uint8_t value) {
    MemoryChanged = true;
    if (SvgaChip* chip = PortChip(0x3D9)) {
        chip->WriteExtPort(0x3D9, value);
    }
    Reg3D9 = value;
}

uint8_t VgaCard::Read3D8(bool peek) {
    SvgaChip* chip = PortChip(0x3D8);
    return chip != nullptr ? chip->ReadExtPort(0x3D8, peek) : 0xFF;
}

uint8_t VgaCard::Read3D9(bool peek) {
    SvgaChip* chip = PortChip(0x3D9);
    return chip != nullptr ? chip->ReadExtPort(0x3D9, peek) : 0xFF;
}

}  // namespace emu
