// SPDX-License-Identifier: GPL-2.0-or-later
// VGA card: construction, the choice of the SVGA chip, the life cycle and the PCI header.
#include "emu/video/vga/vga_card.h"

#include <algorithm>

#include "emu/core/event_bus.h"
#include "emu/video/vga/svga_bochs.h"
#include "emu/video/vga/svga_cirrus.h"
#include "emu/video/vga/svga_oak.h"
#include "emu/video/vga/svga_trident.h"
#include "emu/video/vga/svga_tseng.h"
#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_crtc.h"
#include "emu/video/vga/vga_dac.h"
#include "emu/video/vga/vga_graphics.h"
#include "emu/video/vga/vga_sequencer.h"

namespace emu {

namespace {

// Builds the card once with its register groups and a chip object for each supported kind, then at
// each start puts one extension in charge. The constructor leaves PlainVga null when a chip is
// missing, and Init refuses to run on that or on a missing group. Init resets the access state,
// resolves the kind, and takes the memory size and DAC model from the chosen extension before the
// base class starts the device. Last it registers the blink event and takes over the extra-area
// pages, which Done gives back. The PCI header is written from constants and does not depend on
// the chosen chip.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr int32_t kBlinkRate = 3;
const char* const kBlinkEventName = "BlinkEvent";

// The position is the register index, so the order must not change: entry 16 is mode control
// (10h), entry 20 colour select (14h). The extra last entry is the fallback text, and Setup is
// told the length including it.
const char* const kAttributeNames[VgaAttributeController::kRegisterCount + 1] = {
    "Color Index 0x0",     "Color Index 0x1",        "Color Index 0x2",
    "Color Index 0x3",     "Color Index 0x4",        "Color Index 0x5",
    "Color Index 0x6",     "Color Index 0x7",        "Color Index 0x8",
    "Color Index 0x9",     "Color Index 0xA",        "Color Index 0xB",
    "Color Index 0xC",     "Color Index 0xD",        "Color Index 0xE",
    "Color Index 0xF",     "Attribute Mode Control", "Overscan Color Index",
    "Color Planes On/Off", "Horiz. Pixel Panning",   "Palette Select",
    "(unknown)",
};
const char* const kSequencerNames[VgaSequencer::kRegisterCount + 1] = {
    "Reset Sequencer",    "Clocking Mode", "Planes Write Mask",
    "Chargen Map Select", "Memory Mode",   "(unknown)",
};
const char* const kGraphicsNames[VgaGraphicsController::kRegisterCount + 1] = {
    "Set/Reset Values for Write Planes",
    "Enable Set/Reset for Write Planes",
    "Comparison Color for Read Planes",
    "LogOp/Rotate for Write Planes",
    "Select Plane for Read",
    "Graphics Mode (R/W etc.)",
    "Misc. (MemMap etc.)",
    "Don't Care Color for Read Planes",
    "Bit Mask for Write Planes",
    "(unknown)",
};

// What GetName reports for VideoKind 0-3; "SVGA" for every other value.
const char* const kKindNames[] = {"SVGA", "SVGA", "VGA 256Kb", "SVGA Trident 1Mb"};

constexpr std::array<uint32_t, 256> MakeByteReplicate() {
    std::array<uint32_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b) {
        // The product repeats b without carries, because b is at most FFh: ABh gives ABABABABh.
        table[b] = b * 0x01010101u;
    }
    return table;
}

constexpr std::array<std::array<uint64_t, 256>, 4> MakePlaneSpread() {
    std::array<std::array<uint64_t, 256>, 4> tables{};
    for (uint32_t plane = 0; plane < 4; ++plane) {
        for (uint32_t b = 0; b < 256; ++b) {
            uint64_t entry = 0;
            for (uint32_t pixel = 0; pixel < 8; ++pixel) {
                // The bit is held in 64 bits because it is shifted by up to 56 places below. For
                // plane 2 and b = 81h, pixels 0 and 7 are set and each becomes 4, giving
                // 0400000000000004h.
                const uint64_t bit = (b >> (7 - pixel)) & 1u;
                entry |= (bit << plane) << (8 * pixel);
            }
            tables[plane][b] = entry;
        }
    }
    return tables;
}

constexpr std::array<uint32_t, 16> MakeNibbleByteMask() {
    std::array<uint32_t, 16> table{};
    for (uint32_t n = 0; n < 16; ++n) {
        for (uint32_t k = 0; k < 4; ++k) {
            if ((n >> k) & 1u) {
                // For n = 5, bits 0 and 2 give 00FF00FFh. The constant is unsigned so that the
                // shift by 24 stays defined.
                table[n] |= 0xFFu << (8 * k);
            }
        }
    }
    return table;
}

// PCI configuration header of the display controller (type 0, little-endian).
constexpr uint16_t kPciVendor = 0x1023;
constexpr uint16_t kPciDevice = 0x8900;
// Bits 0 and 1 report I/O and memory decoding as enabled.
constexpr uint16_t kPciCommand = 0x0003;
constexpr uint16_t kPciStatus = 0x0200;
constexpr uint8_t kPciClassDisplay = 0x03;

// Stores the low byte first whatever the host's byte order, so 0200h becomes 00h, 02h.
void PutWord(uint8_t* config, size_t offset, uint16_t value) {
    config[offset] = static_cast<uint8_t>(value);
    config[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The fields that the guest may not change: command, status, the base address registers, the
// expansion ROM base and the interrupt line and pin.
void PutFixedFields(uint8_t* config) {
    PutWord(config, 0x04, kPciCommand);
    PutWord(config, 0x06, kPciStatus);
    // The end is exclusive: this clears the six base registers at 10h-27h and leaves 28h-2Fh as
    // the caller had them. A zero base register claims no address range.
    std::fill(config + 0x10, config + 0x28, uint8_t{0});
    std::fill(config + 0x30, config + 0x34, uint8_t{0});
    config[0x3C] = 0;
    config[0x3D] = 0;
}

}  // namespace

// The three tables are constant-initialised from constexpr functions, so they are ready before any
// dynamic initialisation can use them.
const std::array<uint32_t, 256> VgaCard::ByteReplicate = MakeByteReplicate();
const std::array<std::array<uint64_t, 256>, 4> VgaCard::PlaneSpread = MakePlaneSpread();
const std::array<uint32_t, 16> VgaCard::NibbleByteMask = MakeNibbleByteMask();

template <typename T>
T* VgaCard::AddPart(T* part, const char* partName, const char* partId) {
    // A part that cannot be added has no other owner yet, so it is deleted here. Callers get null
    // and must test it before configuring the part.
    if (!AddChild(part, partName, partId)) {
        delete part;
        return nullptr;
    }
    return part;
}

VgaCard::VgaCard() {
    std::fill(std::begin(PaletteColors), std::end(PaletteColors), kOpaqueBlack);
    std::fill(std::begin(DisplayPalette), std::end(DisplayPalette), kOpaqueBlack);
    std::fill(std::begin(ShownPalette), std::end(ShownPalette), kOpaqueBlack);
    std::fill(std::begin(ShownColors), std::end(ShownColors), kOpaqueBlack);
    Vbe.card = this;
    name.Assign("VGA Video", -1);
    id.Assign("VGA", -1);

    CrtController = AddPart(new VgaCrtc(this), nullptr, nullptr);
    AttributeController =
        AddPart(new VgaAttributeController(this), "Attribute Controller", "VGA ATTRC");
    if (AttributeController != nullptr) {
        AttributeController->Setup(VgaAttributeController::kRegisterCount, 0xFF, 0xFF, 0x1F,
                                   kAttributeNames, VgaAttributeController::kRegisterCount + 1);
        // This controller sets MemoryChanged and PaletteChanged itself where a write affects the
        // picture, for example on mode control or panning.
        AttributeController->redrawNotify = false;
    }
    Sequencer = AddPart(new VgaSequencer(this), "Sequencer", "VGA SEQ");
    if (Sequencer != nullptr) {
        Sequencer->Setup(VgaSequencer::kRegisterCount, 0xFF, 0xFF, 0xFF, kSequencerNames,
                         VgaSequencer::kRegisterCount + 1);
        Sequencer->redrawNotify = false;
    }
    GraphicsController = AddPart(new VgaGraphicsController(this), "Graphic Registers", "VGA GFX");
    if (GraphicsController != nullptr) {
        GraphicsController->Setup(VgaGraphicsController::kRegisterCount, 0xFF, 0xFF, 0x0F,
                                  kGraphicsNames, VgaGraphicsController::kRegisterCount + 1);
        GraphicsController->redrawNotify = false;
    }
    Dac = AddPart(new VgaDac(this), "DAC Colors", "VGA DAC");

    PlainVga = std::make_unique<SvgaExtension>(this);

    BochsChip = AddPart(new SvgaBochsVbe(this), "SVGA Plex86/Bochs", "SVGA BOCHS");
    Et4000Chip = AddPart(new SvgaTsengEt4000(this), "SVGA Tseng ET4000AX", "SVGA Tseng");
    W32Chip = AddPart(new SvgaTsengEt4000W32(this), "Tseng ET4000W32", "SVGA Tseng");
    TridentChip = AddPart(new SvgaTrident8900(this), "SVGA Trident 8900B", "SVGA Trident");
    CirrusChip = AddPart(new SvgaCirrus54xx(this), "SVGA CL-GD54xx", "SVGA CL-GD54xx");
    OakChip = AddPart(new SvgaOakOti077(this), "SVGA OAK OTI-O77", "SVGA OAK");
    SampleChip = AddPart(new SvgaSample(this), "SVGA Sample", "SVGA Sample");
    // PlainVga doubles as the success flag for the chips. Init tests it instead of the seven chip
    // pointers, and ChooseChip relies on that when it dereferences each of them without a check.
    if (BochsChip == nullptr || Et4000Chip == nullptr || W32Chip == nullptr ||
        TridentChip == nullptr || CirrusChip == nullptr || OakChip == nullptr ||
        SampleChip == nullptr) {
        // Without every chip the card cannot start.
        PlainVga.reset();
    }
}

// Defined here because the header only forward-declares SvgaExtension, and destroying the
// unique_ptr needs the complete type.
VgaCard::~VgaCard() = default;

const char* VgaCard::GetName() {
    // The name follows the setting, not ActiveKind: with VideoKind 0 it stays "SVGA" whatever
    // DefaultKind selects. The range test keeps 255 and other values beyond the table from
    // indexing it.
    if (VideoKind >= 0 && VideoKind < static_cast<int32_t>(std::size(kKindNames))) {
        return kKindNames[VideoKind];
    }
    return "SVGA";
}

bool VgaCard::ConnectPorts() {
    // Each range is removed before it is added, so a repeated call replaces the declaration. The
    // chain stops at the first failure, which can leave the first range declared without the
    // second.
    return params->Remove("VGA_PORTS") &&
           params->AddPortRangeFixed("VGA_PORTS", true, true, 0x3B0, 0x30, &ReadPort, &WritePort) &&
           params->Remove("BGA_PORTS") &&
           params->AddPortRangeFixed("BGA_PORTS", true, true, 0x1CE, 2, &ReadPort, &WritePort);
}

// ---- Chips ------------------------------------------------------------------------------------

SvgaChip* VgaCard::ChipOfKind(int32_t kind) const {
    switch (kind) {
        case kKindBochs:
        case kKindBochsVga:
            return BochsChip;
        case kKindTrident:
            return TridentChip;
        case kKindEt4000:
            return Et4000Chip;
        case kKindW32:
            return W32Chip;
        case kKindCirrus:
            return CirrusChip;
        case kKindOak:
            return OakChip;
        case kKindSample:
            return SampleChip;
        default:
            return nullptr;
    }
}

// Null tells a register group to handle an extended index itself; the attribute controller then
// stores nothing for a write to 15h-1Fh. For kind 2 this differs from ActiveChip, which is still
// the Bochs chip.
SvgaChip* VgaCard::ExtensionChip() const {
    // The Bochs chip's 256 KB form is a plain VGA card: its groups keep every index.
    return ActiveKind == kKindBochsVga ? nullptr : ChipOfKind(ActiveKind);
}

SvgaExtension* VgaCard::ChooseChip(int32_t kind) {
    // Only the chosen chip is enabled, so that only it starts with the card. Without images the
    // card takes its default kind; of the chips only the Bochs chip can run without its image.
    SvgaChip* chosen = ChipOfKind(kind);
    // With SkipBiosImage set and kind 3, for example, all seven chips end up disabled and PlainVga
    // answers for the card.
    if (SkipBiosImage && kind != kKindBochs && kind != kKindBochsVga) {
        chosen = nullptr;
    }
    for (SvgaChip* chip : {static_cast<SvgaChip*>(BochsChip), static_cast<SvgaChip*>(Et4000Chip),
                           static_cast<SvgaChip*>(W32Chip), static_cast<SvgaChip*>(TridentChip),
                           static_cast<SvgaChip*>(CirrusChip), static_cast<SvgaChip*>(OakChip),
                           static_cast<SvgaChip*>(SampleChip)}) {
        // Every chip is written, not just the chosen one, so a chip enabled by an earlier start
        // with another kind is switched off again.
        chip->enabled = chip == chosen;
    }
    return chosen != nullptr ? static_cast<SvgaExtension*>(chosen) : PlainVga.get();
}

// ---- Life cycle -------------------------------------------------------------------------------

bool VgaCard::CheckSettings(bool enabledOnly) {
    const bool ok = DisplayAdapter::CheckSettings(enabledOnly);
    // An unusable kind is replaced and also reported as false, whatever the base class returned.
    // The sample chip's 255 is out of range here and becomes 0 too.
    if (VideoKind < 0 || VideoKind >= kKindLimit) {
        VideoKind = kKindDefault;
        return false;
    }
    return ok;
}

bool VgaCard::Init(int32_t* rate) {
    if (CrtController == nullptr || AttributeController == nullptr || Sequencer == nullptr ||
        GraphicsController == nullptr || Dac == nullptr || PlainVga == nullptr) {
        return false;
    }
    // Must be cleared before SelectMemoryHandlers below, which would otherwise install the VBE
    // window handlers.
    Vbe.enabled = false;
    BlinkPhase = false;
    PlaneWriteMask = 0x000000FFu;
    PlaneKeepMask = 0xFFFFFF00u;
    RamDisabled = false;
    RetraceReadCount = 0;
    LastStatusClock = 0;
    // The identity map matters for 16-255, since the attribute controller rewrites only entries
    // 0-15.
    for (int i = 0; i < 256; ++i) {
        PaletteIndex[i] = static_cast<uint8_t>(i);
    }
    std::fill(std::begin(PaletteColors), std::end(PaletteColors), 0u);
    std::fill(std::begin(DisplayPalette), std::end(DisplayPalette), 0u);
    std::fill(std::begin(ShownPalette), std::end(ShownPalette), 0u);
    std::fill(std::begin(ShownColors), std::end(ShownColors), 0u);
    // No 8-bit PEL mask equals -1, so the cleared tables cannot pass for current ones.
    ShownMask = -1;
    // The write and read paths follow the graphics registers, which start at 0 again.
    WriteMode = ReadMode = LogicalOp = 0;
    ReadPlaneShift = ColorCompare = ColorDontCare = 0;
    Latches = 0;
    SetResetX4 = EnableSetResetX4 = SetResetEnabled = 0;
    RotateCount = 0;
    BitMaskX4 = 0xFFFFFFFFu;
    // The combined masks are derived from the values just set and must follow them: with set/reset
    // off and only plane 0 writable, DataMasked is 000000FFh and SetResetMasked is 0.
    DataMasked = ~EnableSetResetX4 & PlaneWriteMask;
    LatchMasked = 0;
    SetResetMasked = PlaneWriteMask & SetResetEnabled;
    // InstallHandlerSet skips a set that is already installed. All ones matches no set, so the
    // next call really installs one after a restart.
    InstalledHandlers = 0xFFFFFFFFu;
    SelectMemoryHandlers();
    ReadBank = WriteBank = BankCount = 0;
    Reg3D8 = Reg3D9 = Reg3DB = Reg3DC = 0;
    MiscOutput = Reg3CC = VideoEnable = InputStatus1 = FeatureControl = 0;
    FastWriteState = -1;
    SpareLong = 0;
    SpareFlag = false;
    SpareMode = 0;
    // A low bound above the high bound makes the range empty, so no guest address falls inside it.
    LinearWindowLow = 0xFFFFFFFFu;
    LinearWindowHigh = 0;
    LinearWindowState = false;
    // A0000h + 18000h places the window at B8000h. MapMask is MapSize - 1, so the two must change
    // together.
    MapOffset = 0x18000;
    MapSize = 0x10000;
    MapMask = 0xFFFF;
    BankGranularityKb = 64;

    // SkipBiosImage overrides the setting. Otherwise 0 means DefaultKind: with the defaults
    // VideoKind 0 runs as kind 1, while VideoKind 6 stays 6.
    ActiveKind = SkipBiosImage ? DefaultKind : (VideoKind == 0 ? DefaultKind : VideoKind);
    // Must run before DisplayAdapter::Init, because the enabled flags set here decide which chip
    // starts. The memory size and DAC type below come from its result.
    ActiveChip = ChooseChip(ActiveKind);
    const uint32_t memoryKb = ActiveChip->GetVideoMemoryKb();
    if (!SetPageSize(0, static_cast<int32_t>(memoryKb), 0xFFFF)) {
        return false;
    }
    // Kilobytes to bytes: 256 KB gives 262144, and the change map below then has 257 entries.
    VideoMemoryBytes = memoryKb << 10;
    const int32_t dacType = ActiveChip->GetDacType();
    if (dacType < 0 || dacType > 1) {
        return false;
    }
    Dac->Model = dacType;
    ChangedKbMapSize = memoryKb + 1;
    ChangedKbMap = std::make_unique<uint8_t[]>(ChangedKbMapSize);
    // The new map is zero-filled, which would mean nothing changed; marking it makes the first VBE
    // frame draw everything.
    MarkAllMemoryChanged();

    if (!DisplayAdapter::Init(rate)) {
        return false;
    }
    *rate = std::max(*rate, kMinBusRate);
    DisplayViewOffset = ReadBankOffset = WriteBankOffset = 0;

    auto* eventBus = dynamic_cast<EventBus*>(bus);
    // The start fails on a bus that is not an EventBus. The callback is registered by name before
    // the periodic event that refers to that name.
    if (eventBus == nullptr ||
        !eventBus->RegisterNamedCallback(kBlinkEventName, &OnBlinkEvent, this) ||
        !bus->AddPeriodic(kBlinkRate, &OnBlinkEvent, this, kBlinkEventName, 0, false)) {
        return false;
    }
    EnterExtraAreaHandlers(false);
    // The result is ignored: a size outside the limits leaves the previous one in place and does
    // not fail the start.
    UpdateDisplaySize();
    MemoryChanged = true;
    return true;
}

void VgaCard::Done() {
    // The handlers go first, because WriteExtraArea marks changed KBs in the map that is freed
    // next.
    EnterExtraAreaHandlers(true);
    ChangedKbMap.reset();
    ChangedKbMapSize = 0;
    DisplayAdapter::Done();
}

// ---- PCI configuration header -------------------------------------------------------------------

bool VgaCard::ReadConfigHeader(int32_t function, uint8_t* header, uint8_t* config) {
    // The card has one function, so higher numbers are refused before either buffer is touched.
    if (function > 0) {
        return false;
    }
    // Either pointer may be null, and each buffer is filled independently. This one gets no
    // revision, programming interface or header type; those bytes keep the caller's values.
    if (header != nullptr) {
        PutWord(header, 0x00, kPciVendor);
        PutWord(header, 0x02, kPciDevice);
        header[0x0A] = 0x00;
        header[0x0B] = kPciClassDisplay;
        PutFixedFields(header);
    }
    // The identification is read-only too: vendor and device, revision and programming
    // interface 00h, the class, and header type 00h (a single-function device).
    if (config != nullptr) {
        PutWord(config, 0x00, kPciVendor);
        PutWord(config, 0x02, kPciDevice);
        config[0x08] = 0x00;
        config[0x09] = 0x00;
        config[0x0A] = 0x00;
        config[0x0B] = kPciClassDisplay;
        config[0x0E] = 0x00;
        PutFixedFields(config);
    }
    return true;
}

}  // namespace emu
