// SPDX-License-Identifier: GPL-2.0-or-later
// CGA card: construction, life cycle, the port registers, mode decoding and the video memory.
#include "emu/video/cga_card.h"

#include <algorithm>

#include "emu/core/event_bus.h"
#include "emu/core/port_map.h"
#include "emu/video/cga_font.h"
#include "emu/video/crtc6845.h"

namespace emu {

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kFontRamMask = 0x7FF;
const char* const kBlinkEventName = "BlinkEvent";

// Port registers: (port - base) & 0Fh.
constexpr uint32_t kRegCrtcIndex = 4;
constexpr uint32_t kRegCrtcData = 5;
constexpr uint32_t kRegMode = 8;
constexpr uint32_t kRegColor = 9;
constexpr uint32_t kRegStatus = 10;
constexpr uint32_t kRegLightPenClear = 11;
constexpr uint32_t kRegLightPenSet = 12;

// Mode register bits.
constexpr uint32_t kMode80Columns = 0x01;
constexpr uint32_t kModeGraphics = 0x02;
constexpr uint32_t kModeBurstOff = 0x04;
constexpr uint32_t kModeVideoOn = 0x08;
constexpr uint32_t kModeHiRes = 0x10;
constexpr uint32_t kModeTandy = 0x80;
// Colour register bit 7: the second half of the Tandy condition.
constexpr uint32_t kColorTandy = 0x80;

// Status register bits.
constexpr uint32_t kStatusDisplayInactive = 0x01;
// The light pen's trigger flip-flop: set by the pen (or a write of 3DCh), cleared by a write of
// 3DBh.
constexpr uint32_t kStatusLightPenTrigger = 0x02;
// The light pen's switch, not latched, reads 0 while it is pressed: no pen is attached.
constexpr uint32_t kStatusLightPenSwitchOff = 0x04;
constexpr uint32_t kStatusRetrace = 0x08;
// The 6845's vertical sync in the CGA's modes: from line 224 (row 28 of 8 lines) for the 16 lines
// of the 6845's fixed sync width, inside the blanking below the 200 displayed lines.
constexpr uint32_t kVerticalSyncLine = 224;
constexpr uint32_t kVerticalSyncLines = 16;
// The scan lines a second of the BIOS's frames: the 262-line frame 60 times.
constexpr uint64_t kLineRate = uint64_t{CgaCard::kFrameLines} * CgaCard::kFrameRate;
// The character clocks of a line of the BIOS's 80x25 frame (R0 + 1) and the ones displayed (R1),
// for a 6845 never programmed.
constexpr uint64_t kBiosLineChars = 114;
constexpr uint64_t kBiosShownChars = 80;
// The 6845's character clocks a second: the 80-column clock makes the BIOS's 114-character lines
// at the line rate; 40 columns and the graphics modes run at half of it (57-character lines).
constexpr uint64_t kFastCharRate = kLineRate * kBiosLineChars;
constexpr uint64_t kSlowCharRate = kFastCharRate / 2;

// The rows of the mode table: columns, bytes per column, bytes per line, bits per pixel, width.
struct ModeGeometry {
    int32_t columns;
    int32_t columnSize;
    int32_t lineSize;
    int32_t bitsPerPixel;
    int32_t width;
};

ModeGeometry GeometryOf(int32_t mode) {
    switch (mode) {
        case CgaCard::kMode640:
            return {80, 1, 80, 1, 640};
        case CgaCard::kModeComposite:
        case CgaCard::kModeTandy160:
            return {20, 4, 80, 4, 160};
        case CgaCard::kModeTandy320:
            return {40, 4, 160, 4, 320};
        case CgaCard::kModeTandy640:
            return {80, 2, 160, 2, 640};
        default:
            return {40, 2, 80, 2, 320};
    }
}

}  // namespace

CgaCard::CgaCard() {
    for (uint32_t& entry : Palette) {
        entry = kOpaqueBlack;
    }
    name.Assign("CGA Video", -1);
    id.Assign("CGA", -1);
    FontMinSize = kFontBytes;
    FontMaxSize = kFontBytes;
    auto* crtc = new Crtc6845;
    if (AddChild(crtc, "CRT Controller", "CGA CRTC")) {
        Crtc = crtc;
        Crtc->SetupCrtc6845(Crtc6845::kRegisterCount, 0xFF, 0xFF, nullptr, 0);
    } else {
        delete crtc;
    }
}

CgaCard::~CgaCard() = default;

const char* CgaCard::GetName() {
    return "CGA";
}

bool CgaCard::DescribeState(common::NarrowString& /*out*/, bool /*flag*/, int /*arg*/) {
    return false;
}

// ---- Building and life cycle --------------------------------------------------------------------

bool CgaCard::ConnectPorts(int32_t base) {
    if (!params->Remove("PORTS")) {
        return false;
    }
    PortBase = base;
    if (base < 0) {
        return true;
    }
    return params->AddPortRangeFixed("PORTS", true, true, static_cast<uint64_t>(base), 16,
                                     &ReadPort, &WritePort);
}

bool CgaCard::EnableExtensions(bool composite, bool tandy) {
    if (running) {
        return false;
    }
    CompositeExt = CompositeAvailable = composite;
    TandyExt = TandyAvailable = tandy;
    return true;
}

uint32_t CgaCard::VideoAddressMask() const {
    return VideoAddressMask(VideoMode);
}

uint32_t CgaCard::VideoAddressMask(int32_t mode) const {
    const uint32_t mask = (mode > kModeComposite || VideoRamKb == 32) ? 0x7FFFu : 0x3FFFu;
    // A 16 KB card shows its memory twice in the window, whatever the mode asks for.
    return MemorySize > 0 && mask >= static_cast<uint32_t>(MemorySize)
               ? static_cast<uint32_t>(MemorySize) - 1
               : mask;
}

bool CgaCard::WindowMaskAllowed(uint32_t mask, bool fontRam) const {
    if (fontRam) {
        return mask == kFontRamMask;
    }
    if (VideoMode >= kMode320) {
        return mask == VideoAddressMask(VideoMode);
    }
    // A text mode keeps what the start or the last graphics mode left.
    return mask == VideoAddressMask(-1) || (TandyExt && mask == VideoAddressMask(kModeTandy160));
}

bool CgaCard::Init(int32_t* rate) {
    if (Crtc == nullptr) {
        return false;
    }
    // A Tandy card always carries 32 KB; a plain one what the machine installed (16 or 32 KB).
    if (VideoRamKb != 16 && VideoRamKb != 32) {
        VideoRamKb = 16;
    }
    const bool sized =
        TandyExt ? SetPageSize(0, 32, 0x7FFF)
                 : SetPageSize(0, VideoRamKb, static_cast<uint32_t>(VideoRamKb) * 1024 - 1);
    if (!sized || !DisplayAdapter::Init(rate)) {
        return false;
    }
    if (*rate < kMinSyncRate) {
        *rate = kMinSyncRate;
    }
    // The aspect chosen is the picture's; the frame with its bands is relatively taller.
    Aspect *= static_cast<float>((640.0 + 2 * kBandDots) / 640.0 * kPictureLines /
                                 (kPictureLines + 2 * kBandLines));
    LoadFontData(CgaFont8x8, kCgaFontBytes);
    FontRamMapped = false;
    AddressMask = VideoAddressMask();

    HalftoneApplied = false;
    StatusRegister = kStatusLightPenSwitchOff;
    ColorRegister = 0;
    DarkApplied = DarkColors;
    ModeRegister = 0;
    DecodedTandy = false;
    VideoMode = kModeText80;
    GraphicsMode = false;
    TextColumns = 80;
    TextRows = 25;
    ColumnSize = 2;
    RowSize = 160;
    CharHeight = 8;
    CharWidth = 8;
    BitsPerPixel = 4;
    LineSize = 0;
    CursorHidden = false;
    BlinkCounter = 0;
    BorderColour = kOpaqueBlack;
    StatusReadCount = 0;
    DrawnFrameKnown = false;
    RedrawRequested = true;
    if (!SetPictureGeometry(640, kFrameLines, kFrameRate)) {
        return false;
    }
    // The blink follows the frames now; a saved state of an earlier version may still hold the
    // blink event, which must find its callback.
    auto* eventBus = dynamic_cast<EventBus*>(bus);
    return eventBus == nullptr ||
           eventBus->RegisterNamedCallback(kBlinkEventName, &OnBlinkEvent, this);
}

bool CgaCard::SetPictureGeometry(int32_t pictureWidth, int32_t lines, int32_t rate) {
    return SetFrameGeometry(pictureWidth + 2 * BandWidth(pictureWidth),
                            kPictureLines + 2 * kBandLines, lines, rate, kFrameEvent);
}

bool CgaCard::GetVideoMode(int32_t* mode, int32_t* screenWidth, int32_t* screenHeight,
                           int32_t* columns, int32_t* rows, int32_t* colours, const char** prefix) {
    const bool result = DisplayAdapter::GetVideoMode(mode, screenWidth, screenHeight, columns, rows,
                                                     colours, prefix);
    *screenWidth = PictureWidth();
    *screenHeight = kPictureLines;
    return result;
}

void CgaCard::Done() {
    FontRamMapped = false;
    DisplayAdapter::Done();
}

// ---- Video memory
// ---------------------------------------------------------------------------------

bool CgaCard::WriteVideoMemory(uint8_t* memory, int32_t offset, uint8_t value) {
    if (FontRamMapped) {
        // The font RAM: the character generator reads it, so a changed glyph shows at once.
        if (offset >= 0 && offset < FontData.Size() && FontData.Data()[offset] != value) {
            FontData.Data()[offset] = value;
            InvalidateFrame();
        }
        return true;
    }
    if (memory == nullptr || offset < 0 || offset >= MemorySize) {
        return true;
    }
    memory[offset] = value;
    InvalidateFrame();
    return true;
}

uint8_t* CgaCard::PlainVideoBytes(uint32_t address, uint32_t length) {
    if (FontRamMapped || Memory == nullptr || length == 0) {
        return nullptr;
    }
    const auto base = static_cast<uint32_t>(WindowBase);
    const uint32_t offset = (address - base) & AddressMask;
    const uint32_t last = (address + length - 1 - base) & AddressMask;
    if (last != offset + length - 1 || uint64_t{offset} + length > uint64_t(MemorySize)) {
        return nullptr;
    }
    return Memory + offset;
}

bool CgaCard::ReadVideoMemory(uint8_t* memory, int32_t offset, uint8_t* out, uint8_t /*flag*/) {
    if (FontRamMapped) {
        *out = (offset >= 0 && offset < FontData.Size()) ? FontData.Data()[offset] : 0xFF;
        return true;
    }
    *out = (memory != nullptr && offset >= 0 && offset < MemorySize) ? memory[offset] : 0xFF;
    return true;
}

void CgaCard::SetFontRamWindow(bool on) {
    if (on == FontRamMapped) {
        return;
    }
    FontRamMapped = on;
    AddressMask = on ? kFontRamMask : VideoAddressMask();
}

// ---- Mode and colour registers
// --------------------------------------------------------------------

bool CgaCard::TandyCondition(uint32_t mode) const {
    return TandyExt && (mode & kModeTandy) != 0 && (ColorRegister & kColorTandy) != 0;
}

void CgaCard::WriteMode(uint8_t value) {
    const bool abandon =
        (value & kModeGraphics) != 0
            ? TraceQuietCheckBreak(
                  TraceWriteMODE, BreakWriteMODE, false,
                  "=>MODE = %.2lXh (Graph %s, Visible:%ld, BWPal:%ld)",
                  static_cast<uint32_t>(value), (value & kModeHiRes) != 0 ? "HiRes " : "LowRes",
                  static_cast<uint32_t>((value >> 3) & 1), static_cast<uint32_t>((value >> 2) & 1))
            : TraceQuietCheckBreak(
                  TraceWriteMODE, BreakWriteMODE, false,
                  "=>MODE = %.2lXh (Text  %s, Visible:%ld, Blink:%ld, BWPal:%ld)",
                  static_cast<uint32_t>(value), (value & kMode80Columns) != 0 ? "HiRes " : "LowRes",
                  static_cast<uint32_t>((value >> 3) & 1), static_cast<uint32_t>((value >> 5) & 1),
                  static_cast<uint32_t>((value >> 2) & 1));
    if (abandon) {
        return;
    }
    // Bits 6 and 7 alone change no picture, unless they enter or leave a Tandy mode: the BIOS
    // leaves mode 8 by clearing colour bit 7 and then writing the mode without bit 7. Under the
    // Tandy condition every mode write decodes and redraws.
    const bool tandy = TandyCondition(value);
    const bool decode = ((ModeRegister ^ value) & 0x3F) != 0 || tandy || tandy != DecodedTandy;
    ModeRegister = value;
    if (decode) {
        InvalidateFrame();
        UpdateMode();
    }
}

void CgaCard::WriteColor(uint8_t value) {
    if (TraceQuietCheckBreak(TraceWriteCOLOR, BreakWriteCOLOR, false, "=>COLOR = %.2lXh",
                             static_cast<uint32_t>(value))) {
        return;
    }
    // The Tandy condition takes effect at the next mode write.
    ColorRegister = value;
    UpdatePalette();
    InvalidateFrame();
}

void CgaCard::UpdateMode() {
    const uint32_t m = ModeRegister & 0xFF;
    const bool tandy = TandyCondition(m);
    DisplayEnabled = (m & kModeVideoOn) != 0;
    const bool burstOff = (m & kModeBurstOff) != 0;
    int32_t mode = kModeText80;
    if ((m & kModeGraphics) == 0) {
        const bool wide = (m & kMode80Columns) != 0;
        mode = wide ? (burstOff ? kModeText80Mono : kModeText80)
                    : (burstOff ? kModeText40Mono : kModeText40);
    } else if ((m & kModeHiRes) == 0) {
        mode = !burstOff ? kMode320 : (tandy ? kModeTandy320 : kMode320Mono);
    } else if (burstOff) {
        mode = tandy ? kModeTandy640 : kMode640;
    } else {
        mode = tandy ? kModeTandy160 : (CompositeExt ? kModeComposite : kMode640);
    }
    ApplyVideoMode(mode);
    DecodedTandy = tandy;
}

void CgaCard::ApplyVideoMode(int32_t mode) {
    VideoMode = mode;
    GraphicsMode = mode >= kMode320;
    TextRows = 25;
    CharWidth = 8;
    CharHeight = 8;
    if (!GraphicsMode) {
        const bool wide = mode == kModeText80 || mode == kModeText80Mono;
        TextColumns = wide ? 80 : 40;
        RowSize = wide ? 160 : 80;
        ColumnSize = 2;
        BitsPerPixel = 4;
        LineSize = 0;
        SetPictureGeometry(wide ? 640 : 320, -1, -1);
    } else {
        const ModeGeometry row = GeometryOf(mode);
        TextColumns = row.columns;
        ColumnSize = row.columnSize;
        RowSize = row.lineSize;
        LineSize = row.lineSize;
        BitsPerPixel = row.bitsPerPixel;
        SetPictureGeometry(row.width, -1, -1);
        if (!FontRamMapped) {
            AddressMask = VideoAddressMask();
        }
    }
    HalftoneApplied = false;
    UpdatePalette();
}

bool CgaCard::HasVideoMode(int32_t mode) const {
    return mode >= kModeText40Mono && mode <= kModeTandy640 &&
           (mode != kModeComposite || CompositeExt) && (mode < kModeTandy160 || TandyExt);
}

bool CgaCard::RestoreVideoMode(int32_t mode) {
    if (!HasVideoMode(mode)) {
        return false;
    }
    ApplyVideoMode(mode);
    DecodedTandy = mode >= kModeTandy160 || TandyCondition(ModeRegister);
    return true;
}

// ---- Register reads
// -------------------------------------------------------------------------------

uint32_t CgaCard::FrameLineAt(uint64_t ticks, int32_t rate) {
    return FrameLineAt(ticks, rate, kFrameLines);
}

uint32_t CgaCard::FrameLineAt(uint64_t ticks, int32_t rate, uint32_t frameLines) {
    if (rate <= 0 || frameLines == 0) {
        return 0;
    }
    return static_cast<uint32_t>(ticks * kLineRate / static_cast<uint64_t>(rate) % frameLines);
}

CgaCard::CrtcFrame CgaCard::ProgrammedFrame() const {
    // A 6845 never programmed runs the BIOS's frame.
    if (!CrtcProgrammed()) {
        return {kFrameLines, kPictureLines, kVerticalSyncLine};
    }
    const uint32_t total = Crtc->Value(4) & 0x7F;
    // Rows of R9 + 1 lines: R4 + 1 rows and the R5 adjust lines make the frame, R6 rows are
    // displayed, the sync starts with row R7 (never, when that lies beyond the frame).
    const uint32_t rowLines = (Crtc->Value(9) & 0x1F) + 1;
    const uint32_t lines = (total + 1) * rowLines + (Crtc->Value(5) & 0x1F);
    return {lines, std::min(lines, (Crtc->Value(6) & 0x7F) * rowLines),
            (Crtc->Value(7) & 0x7F) * rowLines};
}

uint8_t CgaCard::ReadStatus(bool quiet) {
    if (TraceQuietCheckBreak(TraceReadSTATUS, BreakReadSTATUS, quiet, "<=STATE")) {
        return static_cast<uint8_t>(StatusRegister);
    }
    // The processor's clock places the beam, or without one the bus tick count, which runs on
    // as an unsigned count past 2^31; the retrace comes once a frame of the 6845's, for its 16
    // lines (about a millisecond).
    const CrtcFrame frame = ProgrammedFrame();
    const bool programmed = CrtcProgrammed();
    const uint64_t lineChars = LineChars();
    const uint64_t shownChars = programmed ? uint64_t{Crtc->Value(1)} : kBiosShownChars;
    uint32_t line = 0;
    bool blank = (StatusReadCount & 0x04) == 0;
    uint64_t clock = 0;
    if (ProcessorCharacterClock(&clock)) {
        line = static_cast<uint32_t>(clock / lineChars % frame.lines);
        blank = clock % lineChars >= shownChars;
    } else if (bus != nullptr && bus->GetRate() > 0) {
        // R0 + 1 character clocks a line: a line length other than the BIOS's changes the line
        // and frame rates.
        const auto ticks = static_cast<uint64_t>(static_cast<uint32_t>(bus->GetTickCount()));
        const uint64_t chars = ticks * CharacterRate() / static_cast<uint64_t>(bus->GetRate());
        line = static_cast<uint32_t>(chars / lineChars % frame.lines);
    }
    StatusRegister &= ~(kStatusRetrace | kStatusDisplayInactive);
    StatusRegister |= kStatusLightPenSwitchOff;
    // The display is inactive below the displayed lines (the vertical retrace among them), and
    // in the horizontal blanking of every line.
    if (line >= frame.displayed || blank) {
        StatusRegister |= kStatusDisplayInactive;
    }
    if (line >= frame.syncStart && line < frame.syncStart + kVerticalSyncLines) {
        StatusRegister |= kStatusRetrace;
    }
    if (!quiet) {
        ++StatusReadCount;
    }
    return static_cast<uint8_t>(StatusRegister);
}

uint64_t CgaCard::CharacterRate() const {
    if (!CrtcProgrammed()) {
        return kFastCharRate;
    }
    return (ModeRegister & kMode80Columns) != 0 ? kFastCharRate : kSlowCharRate;
}

uint64_t CgaCard::LineChars() const {
    // A line length never written (R0 at 0) keeps the BIOS's line of the clock.
    if (!CrtcProgrammed() || Crtc->Value(0) == 0) {
        return CharacterRate() / kLineRate;
    }
    return uint64_t{Crtc->Value(0)} + 1;
}

bool CgaCard::ProcessorCharacterClock(uint64_t* clock) const {
    // The processor's clock runs on between two bus ticks, so that the beam's place within its
    // line (R0 + 1 character clocks) follows each instruction: a program that counts the
    // horizontal blankings counts the lines at any processor speed.
    int64_t hz = 0;
    uint64_t units = 0;
    if (machine != nullptr) {
        machine->GetCpuFrequency(&hz);
        machine->GetCpuClock(&units);
    }
    if (hz <= 0) {
        return false;
    }
    // Whole seconds and the rest apart: the rest stays below the clock rate, so that no product
    // overflows however long the machine has run.
    const auto rate = static_cast<uint64_t>(hz);
    const uint64_t perSecond = CharacterRate();
    *clock = units / rate * perSecond + units % rate * perSecond / rate;
    return true;
}

int32_t CgaCard::FramePhaseOf(uint64_t callCount) {
    uint64_t chars = 0;
    if (!ProcessorCharacterClock(&chars)) {
        return DisplayAdapter::FramePhaseOf(callCount);
    }
    const uint64_t lineChars = LineChars();
    const uint64_t line = chars / lineChars;
    const uint64_t lines = ProgrammedFrame().lines;
    const uint64_t frame = line / lines;
    if (!DrawnFrameKnown && bus != nullptr && bus->GetRate() > 0 && FrameRate > 0) {
        // The call before this one came a divisor of bus ticks earlier.
        const int64_t rate = bus->GetRate();
        const int64_t divisor = rate / std::min<int64_t>(int64_t{4} * FrameRate, rate);
        const auto earlier = static_cast<uint64_t>(divisor) * CharacterRate() /
                             static_cast<uint64_t>(rate) / lineChars;
        DrawnFrame = line >= earlier ? (line - earlier) / lines : frame + 1;
    }
    DrawnFrameKnown = true;
    if (frame == DrawnFrame) {
        return 1;
    }
    DrawnFrame = frame;
    return 0;
}

void CgaCard::SetLightPenTrigger(bool on) {
    const bool was = (StatusRegister & kStatusLightPenTrigger) != 0;
    if (!on) {
        StatusRegister &= ~kStatusLightPenTrigger;
        return;
    }
    StatusRegister |= kStatusLightPenTrigger;
    // The flip-flop's rising edge is the 6845's strobe: a second set without a clear latches
    // nothing new.
    if (!was && Crtc != nullptr) {
        Crtc->LatchLightPen(RasterAddress());
    }
}

uint32_t CgaCard::RasterAddress() const {
    // The beam's place in the frame the 6845 is programmed for, counted in its character clocks
    // (R0 + 1 of them a line), and the address counter there: the start address, R1 characters
    // for each row of R9 + 1 lines above, and the characters of the line so far.
    const uint32_t start =
        (Crtc->Value(Crtc6845::kStartHigh) << 8) | Crtc->Value(Crtc6845::kStartLow);
    const uint64_t lineChars = LineChars();
    uint64_t clock = 0;
    if (!ProcessorCharacterClock(&clock)) {
        if (bus == nullptr || bus->GetRate() <= 0) {
            return start & 0x3FFF;
        }
        const auto rate = static_cast<uint64_t>(bus->GetRate());
        const auto ticks = static_cast<uint64_t>(static_cast<uint32_t>(bus->GetTickCount()));
        clock = ticks * CharacterRate() / rate;
    }
    const uint64_t line = clock / lineChars % ProgrammedFrame().lines;
    const uint64_t row = line / (uint64_t{Crtc->Value(9) & 0x1F} + 1);
    const uint64_t address = start + row * Crtc->Value(1) + clock % lineChars;
    return static_cast<uint32_t>(address & 0x3FFF);
}

uint8_t CgaCard::ReadModeRegister(bool quiet) {
    TraceQuietCheckBreak(TraceReadMODE, BreakReadMODE, quiet, "<=MODE = %.2lXh (unreadable)",
                         0xFFu);
    return 0xFF;
}

uint8_t CgaCard::ReadColorRegister(bool quiet) {
    TraceQuietCheckBreak(TraceReadCOLOR, BreakReadCOLOR, quiet, "<=COLOR = %.2lXh (unreadable)",
                         0xFFu);
    return 0xFF;
}

// ---- Ports
// ----------------------------------------------------------------------------------------

bool CgaCard::ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet) {
    auto* self = static_cast<CgaCard*>(context);
    return ReadByteWide(size, value, [&] { return self->ReadRegister(port, quiet != 0); });
}

bool CgaCard::WritePort(void* context, uint32_t port, uint32_t size, const void* value) {
    auto* self = static_cast<CgaCard*>(context);
    return WriteByteWide(size, value, [&](uint8_t byte) { self->WriteRegister(port, byte); });
}

uint8_t CgaCard::ReadRegister(uint32_t port, bool peek) {
    switch ((port - static_cast<uint32_t>(PortBase)) & 0x0F) {
        case kRegCrtcIndex:
            return static_cast<uint8_t>(Crtc->ReadIndexTraced(peek));
        case kRegCrtcData:
            return Crtc->ReadDataTraced(peek);
        case kRegMode:
            return ReadModeRegister(peek);
        case kRegColor:
            return ReadColorRegister(peek);
        case kRegStatus:
            return ReadStatus(peek);
        default:
            return 0xFF;
    }
}

void CgaCard::WriteRegister(uint32_t port, uint8_t value) {
    switch ((port - static_cast<uint32_t>(PortBase)) & 0x0F) {
        case kRegCrtcIndex:
            Crtc->WriteIndexTraced(value);
            break;
        case kRegCrtcData:
            Crtc->WriteDataTraced(value, true);
            break;
        case kRegMode:
            WriteMode(value);
            break;
        case kRegColor:
            WriteColor(value);
            break;
        case kRegLightPenClear:
            SetLightPenTrigger(false);
            break;
        case kRegLightPenSet:
            SetLightPenTrigger(true);
            break;
        default:
            break;
    }
}

}  // namespace emu
