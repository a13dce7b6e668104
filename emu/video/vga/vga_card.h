// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA/SVGA display adapter: the five VGA register groups (CRT controller, attribute
// controller, sequencer, graphics controller, DAC) with the general registers around them, ports
// 3B0h-3DFh and the Bochs dispi ports 1CEh/1CFh, planar video memory of its own, a PCI
// configuration header, and the personality of one SVGA chip (Bochs VBE, Trident 8900B, Tseng
// ET4000AX and ET4000/W32, Cirrus CL-GD54xx, OAK OTI-077 or a sample chip), chosen by the setting
// VideoKind at each start. The machine builder places the memory window through the adapter's
// page window (A0000h, 128 KB) and connects the ports.
//
// Sources: vga_card.cpp (structure, life cycle, chip choice, PCI header), vga_ports.cpp (port
// dispatch and the general registers), vga_memory.cpp (video memory access), vga_render.cpp
// (frames), vga_display.cpp (display size, cursor, handler sets), vga_card_menu.cpp (settings
// and menus), vga_card_state.cpp (state record).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "emu/devices/pci_device.h"
#include "emu/video/display_adapter.h"
#include "emu/video/vga/vbe_state.h"

namespace emu {

class SvgaBochsVbe;
class SvgaChip;
class SvgaCirrus54xx;
class SvgaExtension;
class SvgaOakOti077;
class SvgaSample;
class SvgaTrident8900;
class SvgaTsengEt4000;
class SvgaTsengEt4000W32;
class VgaAttributeController;
class VgaCrtc;
class VgaDac;
class VgaGraphicsController;
class VgaSequencer;

class VgaCard : public DisplayAdapter, public PciDevice {
public:
    // Values of VideoKind and ActiveKind.
    static constexpr int32_t kKindDefault = 0;
    static constexpr int32_t kKindBochs = 1;
    static constexpr int32_t kKindBochsVga = 2;
    static constexpr int32_t kKindTrident = 3;
    static constexpr int32_t kKindEt4000 = 4;
    static constexpr int32_t kKindW32 = 5;
    static constexpr int32_t kKindCirrus = 6;
    static constexpr int32_t kKindOak = 7;
    // Chosen only by an Init without the settings check.
    static constexpr int32_t kKindSample = 255;
    // VideoKind values that the settings check accepts: 0 to kKindLimit - 1.
    static constexpr int32_t kKindLimit = 8;
    static constexpr uint32_t kPlainMemoryKb = 256;
    static constexpr int32_t kMinBusRate = 100;
    static constexpr int32_t kFrameRate = 70;
    // Memory-map handler sets (the low four bits of InstalledHandlers).
    static constexpr uint32_t kHandlersPlanarMode0 = 0;
    static constexpr uint32_t kHandlersLatches = 1;
    static constexpr uint32_t kHandlersLinear = 4;
    static constexpr uint32_t kHandlersVbe = 5;
    static constexpr uint32_t kHandlersOddEven = 7;
    static constexpr uint32_t kHandlersDefault = 8;

    // byte b repeated in the four bytes.
    static const std::array<uint32_t, 256> ByteReplicate;
    // Entry b of table k: byte i holds bit (7 - i) of b shifted left by k, so that the four
    // tables of the four plane bytes OR together into eight 4-bit pixels, leftmost first.
    static const std::array<std::array<uint64_t, 256>, 4> PlaneSpread;
    // Bit k of the index sets byte k to FFh.
    static const std::array<uint32_t, 16> NibbleByteMask;

    VgaCard();
    ~VgaCard() override;

    // ---- Device ----
    // VideoKind always; the 3C2h switches not with enabledOnly.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // A VideoKind outside 0-7 becomes 0; false then.
    bool CheckSettings(bool enabledOnly) override;
    // Chooses the chip, sizes and allocates the video memory, starts the groups and the chosen
    // chip, registers the blink event; raises the rate to at least 100 Hz.
    bool Init(int32_t* rate) override;
    void Done() override;
    // Kind 3: the chip choice; kind 7: the 3C2h switches.
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    const char* GetName() override;
    // The adapter's blocks, then the card's own records (vga_card_state.cpp). A load fails, with
    // a console line, for bank views or a change map that do not fit this card.
    bool VisitState(common::StateVisitor& s) override;
    // After a load: Resync.
    bool AfterLoad(common::NarrowString& context) override;
    // After a re-application of resources the window has its declared handlers again.
    bool Notify(uint32_t flags) override;

    // ---- PciDevice: one function, the display controller ----
    bool ReadConfigHeader(int32_t function, uint8_t* header, uint8_t* config) override;

    // ---- What the machine builder calls ----
    // Declares "VGA_PORTS" (3B0h-3DFh) and "BGA_PORTS" (1CEh-1CFh).
    bool ConnectPorts();

    // ---- Port dispatch (vga_ports.cpp); the context is the card ----
    static bool ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t peek);
    static bool WritePort(void* context, uint32_t port, uint32_t size, const void* value);
    void WritePortByte(uint32_t port, uint8_t value);
    uint8_t ReadPortByte(uint32_t port, bool peek);

    // ---- General registers ----
    // Traced; a break leaves everything as it was (false).
    bool WriteMiscOutput(uint8_t value);
    uint8_t ReadInputStatus0(bool peek);
    // The simulated retrace of a 70 Hz display on the processor clock; a read that is not a
    // peek resets the attribute controller's flip-flop.
    uint8_t ReadInputStatus1(bool peek);
    void Write3D8(uint8_t value);
    void Write3D9(uint8_t value);
    uint8_t Read3D8(bool peek);
    uint8_t Read3D9(bool peek);

    // ---- Video memory (vga_memory.cpp) ----
    // The window's byte accesses, through the planar pipelines.
    bool WriteVideoMemory(uint8_t* memory, int32_t offset, uint8_t value) override;
    bool ReadVideoMemory(uint8_t* memory, int32_t offset, uint8_t* out, uint8_t flag) override;
    // The generic pipelines of the read and write modes; flag 1 is the debugger's read, which
    // leaves the latches alone.
    bool ReadPlanar(uint32_t offset, uint8_t* value, uint8_t flag);
    bool WritePlanar(uint32_t offset, uint8_t value);
    // The card's 8x8 character set into plane 2 (rows 0-7 of each 32-row glyph).
    void LoadCharTable8x8(uint32_t unused);
    // Rows first-31 of every glyph in plane 2 blank: a cell taller than the glyphs shows nothing
    // below them, whatever a graphics picture left there.
    void ClearCharTableRows(uint32_t first);
    // Memory-map write handlers of the common write modes, and the VBE window's pair; the
    // context is the card's device part.
    static bool OnWriteOddEven(void* context, uint32_t address, uint32_t size, const void* value);
    static bool OnWritePlanarMode0(void* context, uint32_t address, uint32_t size,
                                   const void* value);
    static bool OnWriteLatches(void* context, uint32_t address, uint32_t size, const void* value);
    static bool OnWriteLinear(void* context, uint32_t address, uint32_t size, const void* value);
    static bool ReadLinear(void* context, uint32_t address, uint32_t size, void* value,
                           uint8_t peek);
    static bool WriteLinear(void* context, uint32_t address, uint32_t size, const void* value);
    // Write handler of the memory map's extra area while the card borrows it as its memory (the
    // linear frame buffer): the bytes, their KB marked as changed.
    static bool WriteExtraArea(void* context, uint32_t address, uint32_t size, const void* value);
    // Marks the KB of video memory that size bytes from offset touch as changed.
    void MarkChanged(uint64_t offset, uint32_t size);

    // ---- Rendering (vga_render.cpp) ----
    bool PrepareFrame() override;
    bool RenderScanline(int32_t line, int32_t x, int32_t width, uint32_t* row,
                        uint8_t flag) override;
    void OnFramePhase(int32_t phase, int32_t phaseCount) override;
    bool GetVideoMode(int32_t* mode, int32_t* screenWidth, int32_t* screenHeight, int32_t* columns,
                      int32_t* rows, int32_t* colours, const char** prefix) override;
    bool IsTextMode() override;
    // After a state load: the memory handlers again, the picture size, a display that the
    // registers have off taken as off since the frame before, a full redraw.
    bool Resync(uint32_t unused);
    bool SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

    // ---- Display ----
    // The picture size from the registers (or the VBE mode); false, nothing changed, for a size
    // outside 2-2048 by 2-1024.
    bool UpdateDisplaySize();
    // Installs the VBE window handlers while VBE is on, else the default pair; the finer choice
    // by write mode is made once per frame.
    void SelectMemoryHandlers();
    // Installs handler set n on the window (kHandlers... values) unless it is installed.
    void InstallHandlerSet(uint32_t set);
    // Enters the window's current read and/or write handler into the memory map (while the
    // card runs with its window mapped).
    void EnterHandlers(bool enterRead, bool enterWrite);
    // Puts WriteExtraArea on the extra-area pages that hold the card's memory, when the card
    // borrows the memory map's extra area; with clear, gives them back to plain RAM.
    void EnterExtraAreaHandlers(bool clear);
    // The text cursor's cell (its location, an address as the start address is), and its column
    // and row counted from the start address; false while it is not shown: VBE, graphics,
    // disabled, an empty or too low shape, or before the start, below the visible rows or right
    // of the shown columns.
    bool GetCursorPosition(uint32_t* cell, uint32_t* column, uint32_t* row);
    // The same with the rows counted from address first (0 below a split screen's line compare).
    bool GetCursorPosition(uint32_t* cell, uint32_t* column, uint32_t* row, uint32_t first);
    // The cursor blink, three times a second (a bus callback; the owner is the card).
    static bool OnBlinkEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);

    // ---- The chips ----
    // The chip that serves the register groups' indexes beyond the standard VGA set for the
    // active kind; null when the groups keep them (kind 2 and the kinds without a chip).
    SvgaChip* ExtensionChip() const;
    // The chip object of a kind, whether active or not; null for the kinds without one.
    SvgaChip* ChipOfKind(int32_t kind) const;

    // ---- Memory access paths (decoded by the register groups) ----
    // Offsets into Memory: the picture, and the byte views of the read and write banks (the
    // planar views start at the same entry numbers).
    uint32_t DisplayViewOffset = 0;
    uint32_t ReadBankOffset = 0;
    uint32_t WriteBankOffset = 0;
    uint32_t SpareMode = 0;
    // -1 undecided, 0 general write pipeline, 1 plain replicate.
    int32_t FastWriteState = -1;
    // The decoded memory window: offset from A0000h and size.
    uint32_t MapOffset = 0x18000;
    uint32_t MapSize = 0x10000;
    // Applied to every memory offset and to the planar display addresses.
    uint32_t MapMask = 0xFFFF;
    // 0 plane read, 1 colour compare, 2 byte read.
    uint8_t ReadMode = 0;
    // Read map select times 8.
    uint8_t ReadPlaneShift = 0;
    uint8_t ColorDontCare = 0;
    uint8_t ColorCompare = 0;
    uint32_t SpareWord1 = 0;
    uint32_t SpareWord2 = 0;
    // Plane k in byte k.
    uint32_t Latches = 0;
    // 0-3 the VGA write modes, 4 linear byte write.
    uint8_t WriteMode = 0;
    uint8_t RotateCount = 0;
    // 0 replace, 1 AND, 2 OR, 3 XOR.
    uint8_t LogicalOp = 0;
    uint32_t BitMaskX4 = 0xFFFFFFFFu;
    uint32_t SetResetX4 = 0;
    uint32_t EnableSetResetX4 = 0;
    uint32_t SetResetEnabled = 0;
    uint32_t SetResetMasked = 0;
    uint32_t DataMasked = 0;
    uint32_t LatchMasked = 0;
    // Byte k FFh while plane k is writable, and the complement.
    uint32_t PlaneWriteMask = 0x000000FFu;
    uint32_t PlaneKeepMask = 0xFFFFFF00u;
    // Low four bits: the handler set installed on the memory map; all ones before the first.
    uint32_t InstalledHandlers = 0xFFFFFFFFu;

    // ---- Palettes ----
    bool PaletteChanged = false;
    // Attribute value to DAC index: 0-15 from the attribute controller, the rest identity.
    uint8_t PaletteIndex[256] = {};
    // The DAC's colours as host pixels.
    uint32_t PaletteColors[256] = {};
    // PaletteColors[PaletteIndex[i]] as last built.
    uint32_t DisplayPalette[256] = {};
    // PaletteColors[PaletteIndex[i] & PEL mask], the colours of the text and 16-colour modes,
    // as last built.
    uint32_t ShownPalette[256] = {};
    // PaletteColors[i & PEL mask], the colours of the 256-colour modes, as last built.
    uint32_t ShownColors[256] = {};
    // The PEL mask that the two tables were built with; -1 until they are built again.
    int32_t ShownMask = -1;

    // ---- General registers ----
    bool TraceReadCtrl = false;
    bool BreakReadCtrl = false;
    bool TraceWriteCtrl = false;
    bool BreakWriteCtrl = false;
    uint8_t Reg3D8 = 0;
    uint8_t Reg3D9 = 0;
    uint8_t Reg3DB = 0;
    uint8_t Reg3DC = 0;
    uint8_t MiscOutput = 0;
    uint8_t Reg3CC = 0;
    uint8_t VideoEnable = 0;
    uint8_t InputStatus1 = 0;
    uint8_t FeatureControl = 0;
    uint32_t SpareLong = 0;

    // ---- Children and chips ----
    VgaCrtc* CrtController = nullptr;
    VgaAttributeController* AttributeController = nullptr;
    VgaSequencer* Sequencer = nullptr;
    VgaGraphicsController* GraphicsController = nullptr;
    VgaDac* Dac = nullptr;
    VbeState Vbe;
    // The plain VGA's answers; owned, not a child.
    std::unique_ptr<SvgaExtension> PlainVga;
    SvgaBochsVbe* BochsChip = nullptr;
    SvgaTsengEt4000* Et4000Chip = nullptr;
    SvgaTsengEt4000W32* W32Chip = nullptr;
    SvgaTrident8900* TridentChip = nullptr;
    SvgaCirrus54xx* CirrusChip = nullptr;
    SvgaOakOti077* OakChip = nullptr;
    SvgaSample* SampleChip = nullptr;
    // Init takes DefaultKind and the chips load no VGA BIOS image.
    bool SkipBiosImage = false;
    // The setting.
    int32_t VideoKind = kKindDefault;
    // The kind used for VideoKind 0.
    int32_t DefaultKind = kKindBochs;
    // The kind that Init chose, and its extension.
    int32_t ActiveKind = kKindDefault;
    SvgaExtension* ActiveChip = nullptr;

    // ---- Banks ----
    // Banks of the active chip (0: no banking), their granularity and the current banks.
    uint16_t BankCount = 0;
    uint16_t BankGranularityKb = 64;
    uint16_t WriteBank = 0;
    uint16_t ReadBank = 0;
    // The Bochs chip's linear frame buffer: its guest address range, and whether it is set.
    uint32_t LinearWindowLow = 0xFFFFFFFFu;
    uint32_t LinearWindowHigh = 0;
    bool LinearWindowState = false;
    // One byte per KB of video memory plus one; FFh marks a changed KB for the VBE renderer.
    std::unique_ptr<uint8_t[]> ChangedKbMap;
    uint32_t ChangedKbMapSize = 0;
    // Marks every KB changed, so that the VBE renderer draws the whole picture again.
    void MarkAllMemoryChanged() {
        if (ChangedKbMap != nullptr) {
            std::fill(ChangedKbMap.get(), ChangedKbMap.get() + ChangedKbMapSize, uint8_t{0xFF});
        }
    }
    uint32_t VideoMemoryBytes = 0;
    // The first page of the memory map's extra area while the card's memory is that area, else 0.
    uint32_t ExtraAreaFirstPage = 0;

    // ---- Frame state ----
    // Graphics frames are drawn one line per display row.
    bool LogicalFrame = true;
    // The whole picture is to be drawn again.
    bool MemoryChanged = true;
    // The display is off while the attribute controller's palette address source is clear or
    // the sequencer's screen-off bit is set. The picture goes black for a frame only when the
    // display has been off since the frame before began: a program that turns it off and on
    // again within a frame (to load palette registers) shows its picture, as the real card
    // blanks only the few lines drawn meanwhile. Host-side state, not saved: a load takes the
    // display as off since the frame before when its registers have it off.
    bool DisplayOnSinceFrame = true;
    bool BlankFrame = false;
    bool DisplayOff() const;
    // Called when the display is turned on.
    void NoteDisplayOn() { DisplayOnSinceFrame = true; }
    // The cursor is hidden in phase 1.
    bool BlinkPhase = false;
    // The horizontal-retrace simulation of input status 1.
    int8_t RetraceReadCount = 0;
    uint64_t LastStatusClock = 0;
    bool SpareFlag = false;
    // Decoded from the miscellaneous output register (kept for the state record).
    bool RamDisabled = false;
    bool MonoPorts = false;
    uint8_t ClockSelect = 0;
    bool OddEvenPage = false;
    bool HSyncPositive = false;
    uint8_t BiosVariant = 0;

private:
    // ---- Planar memory: byte k of entry e is plane k at planar address e (vga_memory.cpp) ----
    // Entries and bytes outside the memory are not there: a read answers all ones, a write is
    // dropped. The memory sizes are powers of two.
    uint32_t LoadEntry(uint64_t entry) const;
    // The entry's bytes under mask take value's.
    void StoreEntry(uint64_t entry, uint32_t value, uint32_t mask);
    uint8_t LoadByte(uint64_t offset) const;
    void StoreByte(uint64_t offset, uint8_t value);
    // The size bytes of value at the offsets offsetOf(0) ... offsetOf(size - 1), their KB marked
    // as changed: one copy when the run from offsetOf(0) lies inside the memory.
    template <typename OffsetOf>
    void StoreRun(uint32_t size, const void* value, OffsetOf offsetOf);
    // The planar write of write mode 0 at offset o: with odd/even addressing or without, and
    // plain (the replicated byte only) or through rotate, set/reset and the logical operation.
    void WriteMode0(uint32_t o, uint8_t value, bool oddEven, bool plain);
    // The logical operation of the write modes on the data d.
    uint32_t ApplyLogicalOp(uint32_t d) const;
    // The window offset of a guest address: window base and both masks applied.
    uint32_t WindowOffset(uint32_t address) const;
    // The offset in the bank of a guest address while a VBE mode is on: the window base and the
    // address mask applied, not the map mask of the graphics controller's memory map select,
    // which a VBE mode does not use (the mode set does not reprogram it, so it may still
    // describe the 32 KB of a text mode).
    uint32_t BankWindowOffset(uint32_t address) const;

    // "MRCP" of the state record, checked to name a plane.

    // ---- Rendering (vga_render.cpp) ----
    void RenderText(int32_t line, int32_t width, uint32_t* row);
    void RenderGraphics(int32_t line, int32_t width, uint32_t* row);
    // Eight 16-colour pixels from the four plane bytes of a planar entry; a run of entries.
    void DrawPlanarEntry(uint32_t entry, uint32_t* pixels) const;
    void DrawPlanarLine(const uint8_t* entries, int32_t count, uint32_t* row) const;
    // Planar entries wrap at the end of the memory; bytes likewise.
    uint32_t EntryAt(uint64_t entry) const;
    uint8_t ByteAt(uint64_t offset) const;

    // Adds a group or chip child; false (the object deleted) when it cannot be added.
    template <typename T>
    T* AddPart(T* part, const char* partName, const char* partId);
    // Step 5 of Init: enables the chosen chip, disables the others; the extension in charge.
    SvgaExtension* ChooseChip(int32_t kind);
    // The chip that the active kind hands an extension port to (3BFh, 3CBh, 3CDh, 3D8h, 3D9h,
    // 3DEh), or null when the card keeps it.
    SvgaChip* PortChip(uint32_t port) const;
    // The Bochs chip while the active kind routes the dispi ports to it (1, 2 and 6), else null.
    SvgaBochsVbe* DispiChip() const;
};

}  // namespace emu
