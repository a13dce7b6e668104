// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_bochs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/state_block.h"

#include "emu/core/port_map.h"
#include "emu/core/rom_loader.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_graphics.h"

namespace emu {

namespace {

constexpr uint32_t kBochsMemoryKb = 16384;
constexpr uint16_t kBankGranularityKb = 64;
// Init restores this version, so the ID register then reads B0C5h. It is also the highest version
// a guest may select.
constexpr uint8_t kVersionAfterInit = 5;
constexpr uint32_t kBiosPosition = 0xC0000;
constexpr uint32_t kBiosMaxSize = 0x10000;
constexpr uint8_t kStateVersion = 1;

// Dispi register indexes.
constexpr uint8_t kIndexId = 0;
constexpr uint8_t kIndexXRes = 1;
constexpr uint8_t kIndexYRes = 2;
constexpr uint8_t kIndexBpp = 3;
constexpr uint8_t kIndexEnable = 4;
constexpr uint8_t kIndexBank = 5;
constexpr uint8_t kIndexVirtWidth = 6;
// Index 7, the virtual height, has no constant: it reads as 0 and writes to it are dropped.
constexpr uint8_t kIndexXOffset = 8;
constexpr uint8_t kIndexYOffset = 9;
constexpr uint8_t kIndexVideoMemory = 0x0A;
constexpr uint16_t kIdBase = 0xB0C0;
// ENABLE bits.
constexpr uint8_t kEnableBit = 0x01;
// While this bit is set in EnableReg, the resolution and depth registers read as the maxima below
// instead of their own values.
constexpr uint8_t kGetCapsBit = 0x02;
constexpr uint8_t kLinearBit = 0x40;
constexpr uint8_t kNoClearBit = 0x80;
// What GETCAPS reports.
constexpr uint16_t kMaxXRes = 1024;
constexpr uint16_t kMaxYRes = 768;
constexpr uint16_t kMaxBpp = 32;
constexpr uint32_t kLinearFrameBuffer = 0xE0000000u;

// The VBE mode of a depth and resolution, -1 for none; bytesPerPixel gets the depth's bytes.
int32_t DispiMode(uint8_t bpp, uint16_t xRes, uint16_t yRes, uint8_t* bytesPerPixel) {
    // The columns of kSizes and of each modes row correspond, so both must be changed together.
    // 800x600 at 16 bits is column 4 of the third row, mode 0x114.
    static constexpr struct {
        uint16_t x;
        uint16_t y;
    } kSizes[6] = {{320, 200}, {320, 240}, {640, 400}, {640, 480}, {800, 600}, {1024, 768}};
    static constexpr struct {
        uint8_t bpp;
        uint8_t bytes;
        int16_t modes[6];
    } kRows[] = {
        {8, 1, {0x146, -1, 0x100, 0x101, 0x103, 0x105}},
        {15, 2, {0x10D, -1, -1, 0x110, 0x113, 0x116}},
        {16, 2, {0x10E, 0x12E, -1, 0x111, 0x114, 0x117}},
        {24, 3, {0x10F, 0x12F, -1, 0x112, 0x115, 0x118}},
        {32, 4, {0x140, -1, 0x141, 0x142, 0x143, 0x144}},
    };
    for (const auto& row : kRows) {
        if (row.bpp != bpp) {
            continue;
        }
        *bytesPerPixel = row.bytes;
        // The depth's byte count is already stored here, even if no size matches. For an unknown
        // depth it is left untouched, so the caller must preset it.
        for (int i = 0; i < 6; ++i) {
            if (kSizes[i].x == xRes && kSizes[i].y == yRes) {
                return row.modes[i];
            }
        }
        return -1;
    }
    return -1;
}

}  // namespace

SvgaBochsVbe::SvgaBochsVbe(VgaCard* owner)
    : SvgaSample(owner, "VGABios-Release.bin", kBochsMemoryKb, 0) {}

SvgaBochsVbe::~SvgaBochsVbe() = default;

uint32_t SvgaBochsVbe::GetVideoMemoryKb() {
    // Follows the active kind on each call, so the bank count, the linear range and the memory
    // register agree with it.
    return card->ActiveKind == VgaCard::kKindBochsVga ? VgaCard::kPlainMemoryKb : kBochsMemoryKb;
}

bool SvgaBochsVbe::Init(int32_t* rate) {
    // The sample's start-up without "sample.rom".
    const bool skip = card->SkipBiosImage;
    // Set only for the duration of the base start-up. It is restored before the result is checked,
    // so a failed start does not leave the card's own setting changed.
    card->SkipBiosImage = true;
    const bool started = SvgaSample::Init(rate);
    card->SkipBiosImage = skip;
    if (!started) {
        return false;
    }
    card->BankGranularityKb = kBankGranularityKb;
    // 16384 KB / 64 KB gives 256 banks.
    card->BankCount = card->ActiveKind == VgaCard::kKindBochs
                          ? static_cast<uint16_t>(GetVideoMemoryKb() / kBankGranularityKb)
                          : 0;
    card->MapMask = 0xFFFFFFFFu;
    Version = kVersionAfterInit;
    XRes = YRes = 0;
    Bpp = BytesPerPixel = Index = 0;
    VirtWidth = XOffset = YOffset = 0;
    EnableReg = AppliedEnable = 0;
    DebugLine.Clear();
    // Without an image the start-up succeeds here, with the registers already reset; DispiIdle
    // then keeps the dispi ports inactive.
    if (card->SkipBiosImage) {
        return true;
    }
    if (card->ActiveKind != VgaCard::kKindBochs && card->ActiveKind != VgaCard::kKindBochsVga) {
        return false;
    }
    // A result of 0 counts as failure, and the chip does not start without its BIOS.
    if (LoadRomToMemoryAt(*this, kBiosPosition, 0, kBiosMaxSize, common::NarrowString("VGA BIOS"),
                          common::PathString("VGABios-Release.bin"),
                          common::PathString("VGABIOS-lgpl-latest"),
                          common::PathString("VGABIOS-lgpl-latest.bin")) == 0) {
        return false;
    }
    if (card->ActiveKind == VgaCard::kKindBochsVga) {
        auto* portMap = dynamic_cast<PortMap*>(ports);
        if (portMap == nullptr) {
            return false;
        }
        // The handler is static, so the chip passes itself as the context; WriteDebugPort casts it
        // back.
        for (int32_t i = 0; i < kDebugPortCount; ++i) {
            if (!portMap->SetWriteHandler(kDebugPortFirst + i, this, &WriteDebugPort)) {
                return false;
            }
        }
    }
    return true;
}

// ---- The dispi registers ------------------------------------------------------------------------

bool SvgaBochsVbe::DispiIdle() const {
    return card->SkipBiosImage || card->ActiveKind == VgaCard::kKindBochsVga;
}

// A disable is pending while EnableReg still has the enable bit and AppliedEnable has lost it, the
// state WriteEnable leaves when it defers. Copying AppliedEnable back ends that state, so a second
// call does nothing.
void SvgaBochsVbe::CompletePendingDisable() {
    if ((EnableReg & kEnableBit) != 0 && (AppliedEnable & kEnableBit) == 0) {
        EnableReg = AppliedEnable;
        card->Vbe.SetMode(-1);
    }
}

void SvgaBochsVbe::OnGraphicsModeChange(uint8_t graphics) {
    if (!DispiIdle() && graphics == 0) {
        CompletePendingDisable();
    }
}

void SvgaBochsVbe::OnHorizontalTotalWrite() {
    if (!DispiIdle()) {
        CompletePendingDisable();
    }
}

void SvgaBochsVbe::UpdateDisplayStart() {
    // Guest values: an offset past the memory is kept as one (no line of it is drawn).
    const uint64_t offset =
        (uint64_t{YOffset} * VirtWidth + XOffset) * static_cast<uint64_t>(BytesPerPixel);
    // The sum needs 64 bits: with both offsets and the width at 65535 and 4 bytes per pixel it is
    // 17179607040. Cutting it to 32 bits would wrap to some place inside the memory, so it is
    // capped instead.
    const auto view = static_cast<uint32_t>(std::min<uint64_t>(offset, UINT32_MAX));
    // Every line of the moved picture shows other memory, also memory that was drawn before and
    // has not changed since (a page flip back): the whole picture is drawn again.
    if (view != card->DisplayViewOffset) {
        // Must be decided before DisplayViewOffset is overwritten below, as it compares the old
        // start with the new one.
        card->MarkAllMemoryChanged();
    }
    card->DisplayViewOffset = view;
    card->MemoryChanged = true;
}

void SvgaBochsVbe::WriteEnable(uint8_t value) {
    const uint8_t old = EnableReg;
    EnableReg = value;
    VbeState& vbe = card->Vbe;
    // Turning on from the off state first drops a mode that is still in force, such as one kept by
    // a deferred disable, so that the new one is set from the current registers.
    if ((value & kEnableBit) != 0 && (AppliedEnable & kEnableBit) == 0) {
        vbe.SetMode(-1);
    }
    AppliedEnable = value;
    if (vbe.enabled) {
        // With a mode already on, a write that keeps the enable bit only records the value, for
        // example to switch GETCAPS; the mode and the offsets stay.
        if ((value & kEnableBit) != 0) {
            return;
        }
        // A guest that disables VBE while the VGA registers already describe a large graphics
        // picture is reprogramming the card: VBE stays until the next dispi access or mode change.
        const VisibleSize size = GetVisibleSize();
        if (size.width > 719 && size.height > 479 && Bpp > 7 &&
            card->GraphicsController->graphicsMode) {
            // Only EnableReg goes back to the old value. AppliedEnable keeps the new one, and that
            // difference is what CompletePendingDisable looks for.
            EnableReg = old;
            return;
        }
        vbe.SetMode(-1);
        return;
    }
    if ((value & kEnableBit) == 0) {
        return;
    }
    int32_t flags = (value & kNoClearBit) != 0 ? VbeState::kKeepMemory : 0;
    if ((value & kLinearBit) != 0) {
        card->LinearWindowLow = kLinearFrameBuffer;
        // The upper end is inclusive: 16384 KB from E0000000h ends at E0FFFFFFh.
        card->LinearWindowHigh = kLinearFrameBuffer + GetVideoMemoryKb() * 1024 - 1;
        card->LinearWindowState = true;
        flags |= VbeState::kLinear;
    } else {
        // Low above high makes the range empty.
        card->LinearWindowLow = 0xFFFFFFFFu;
        card->LinearWindowHigh = 0;
        card->LinearWindowState = false;
    }
    // Preset because DispiMode leaves it alone for a depth it does not know.
    BytesPerPixel = 1;
    const int32_t number = DispiMode(Bpp, XRes, YRes, &BytesPerPixel);
    // An unsupported combination sets no mode, and ENABLE then reads back according to the card's
    // VBE state. The view registers below are reset all the same.
    if (number >= 0) {
        vbe.SetMode(number | flags);
    }
    // Each enable resets the virtual width and the offsets, so a guest has to write its own values
    // after enabling.
    VirtWidth = XRes;
    XOffset = 0;
    YOffset = 0;
    card->MemoryChanged = true;
}

bool SvgaBochsVbe::WriteBgaPort(uint32_t size, const uint8_t* value) {
    if ((size != 1 && size != 2) || DispiIdle()) {
        return false;
    }
    // Words are little-endian; a byte write is extended with zeros, so it also clears the upper
    // half of a 16-bit register.
    const uint16_t v = size == 2 ? static_cast<uint16_t>(value[0] | (value[1] << 8)) : value[0];
    // ENABLE is handled before the pending disable is completed, because WriteEnable itself
    // compares the new value with the deferred state.
    if (Index == kIndexEnable) {
        WriteEnable(static_cast<uint8_t>(v));
        return true;
    }
    CompletePendingDisable();
    const VbeState& vbe = card->Vbe;
    // While a mode is on, the mode registers are locked.
    if (vbe.enabled && Index <= kIndexBpp) {
        // The ID register, index 0, is locked too. The write is dropped but still counts as
        // handled.
        return true;
    }
    // Stores a changed value in any case, but moves the picture only while a mode is on and the
    // caller asks for it. Writing the same value again costs no redraw.
    auto setView = [&](uint16_t* reg, bool update) {
        if (*reg == v) {
            return;
        }
        *reg = v;
        if (vbe.enabled && update) {
            UpdateDisplayStart();
        }
    };
    switch (Index) {
        case kIndexId:
            // Only the words B0C0h to B0C5h are accepted. A guest that writes B0C4h reads B0C4h
            // back, which lets it probe for a version.
            if (size == 2 && v >= kIdBase && v <= kIdBase + kVersionAfterInit) {
                Version = static_cast<uint8_t>(v & 0x0F);
            }
            break;
        case kIndexXRes:
            XRes = v;
            break;
        case kIndexYRes:
            YRes = v;
            break;
        case kIndexBpp:
            Bpp = static_cast<uint8_t>(v);
            break;
        case kIndexBank: {
            // Eight bits cover all 256 banks.
            const auto bank = static_cast<uint8_t>(v);
            card->Vbe.SetBanks(bank, bank, 64);
            card->MemoryChanged = true;
            break;
        }
        case kIndexVirtWidth:
            // In a banked mode the virtual width does not move the picture.
            setView(&VirtWidth, vbe.linear);
            break;
        case kIndexXOffset:
            setView(&XOffset, true);
            break;
        case kIndexYOffset:
            setView(&YOffset, true);
            break;
        default:
            break;
    }
    return true;
}

uint16_t SvgaBochsVbe::ReadRegister(uint8_t index) {
    const bool caps = (EnableReg & kGetCapsBit) != 0;
    switch (index) {
        case kIndexId:
            return static_cast<uint16_t>(kIdBase + Version);
        case kIndexXRes:
            return caps ? kMaxXRes : XRes;
        case kIndexYRes:
            return caps ? kMaxYRes : YRes;
        case kIndexBpp:
            return caps ? kMaxBpp : Bpp;
        case kIndexEnable:
            // Reports whether a mode is really on, not the bits written, so a guest can see that
            // its enable had no effect.
            return card->Vbe.enabled ? 1 : 0;
        case kIndexBank:
            return card->Vbe.enabled ? card->ReadBank : 0;
        case kIndexVirtWidth:
            return VirtWidth;
        case kIndexXOffset:
            return XOffset;
        case kIndexYOffset:
            return YOffset;
        case kIndexVideoMemory:
            // Counted in 64 KB units less one: 16384 / 64 - 1 = 255.
            return static_cast<uint16_t>(GetVideoMemoryKb() / 64 - 1);
        default:  // VIRT_HEIGHT
            return 0;
    }
}

bool SvgaBochsVbe::ReadBgaPort(uint32_t size, uint8_t* value, bool /*peek*/) {
    if ((size != 1 && size != 2) || DispiIdle()) {
        return false;
    }
    // A read is a dispi access as well, so a deferred disable takes effect before the value is
    // computed.
    CompletePendingDisable();
    // The access counts as handled, but value stays as the caller set it.
    if (Index > kIndexVideoMemory || size != 2) {
        return true;
    }
    const uint16_t v = ReadRegister(Index);
    value[0] = static_cast<uint8_t>(v);
    value[1] = static_cast<uint8_t>(v >> 8);
    return true;
}

// ---- Debug text ---------------------------------------------------------------------------------

bool SvgaBochsVbe::WriteDebugPort(void* context, uint32_t /*port*/, uint32_t size,
                                  const void* value) {
    if (size != 1) {
        return false;
    }
    auto* chip = static_cast<SvgaBochsVbe*>(context);
    const char c = *static_cast<const char*>(value);
    // NUL bytes are swallowed and neither stored nor treated as a line end.
    if (c == '\0') {
        return true;
    }
    if (c != '\r' && c != '\n') {
        const char text[2] = {c, '\0'};
        chip->DebugLine.Append(text);
        // Below the limit the character is just collected; on reaching 1000 the code falls through
        // and logs the text like a finished line.
        if (chip->DebugLine.Length() < kDebugLineLimit) {
            return true;
        }
        // A guest that never ends its line: the text so far is one line.
    }
    // The line end after a carriage return finds the line empty, so a CR LF pair logs once.
    if (!chip->DebugLine.IsEmpty()) {
        // The guest's text is passed as an argument, not as the format, so percent signs in it are
        // not interpreted.
        chip->LogText("[SVGA BOCHS] %s", chip->DebugLine.CStr());
        chip->DebugLine.Clear();
    }
    return true;
}

// ---- State --------------------------------------------------------------------------------------

bool SvgaBochsVbe::VisitState(common::StateVisitor& s) {
    const auto lineFits = [this] {
        // WriteDebugPort empties the line as soon as it reaches the limit, so between writes it is
        // always shorter; a loaded one must keep to that.
        if (DebugLine.Length() >= kDebugLineLimit) {
            Log("[ERROR] %s: saved debug text line of %ld characters", name.CStr(),
                DebugLine.Length());
            return false;
        }
        return true;
    };
    // The records are visited in this order and the first failure ends the chain, so a changed
    // order would no longer match existing states. The length check runs only on loading.
    return SvgaSample::VisitState(s) && s.Expect(kStateVersion, "VER") &&
           s.Atomic(*this,
                    [&] { return s.Text(DebugLine, "BGAS") && (s.Saving() || lineFits()); }) &&
           s(Version, "BGAV") && s(XRes, "BGAW") && s(YRes, "BGAH") && s(Bpp, "BGABPV") &&
           s(BytesPerPixel, "BGABPS") && s(Index, "BGAPID") && s(VirtWidth, "BGAVIW") &&
           s(XOffset, "BGAVIX") && s(YOffset, "BGAVIY") && s(EnableReg, "BGAMOD") &&
           s(AppliedEnable, "BGAMODTR");
}

}  // namespace emu
