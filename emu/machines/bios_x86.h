// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated system BIOS. On the own virtual XT it is the whole BIOS: the power-on self test
// builds the ROM image, the interrupt vector table and the BIOS data area in guest memory, small
// ROM stubs sit at the usual IBM entry points, and the stubs reach the services in host code
// through the pseudo-instruction F1 nn, which calls the hook the device declared for vector nn.
// On the models that run a real ROM image the device serves only the vectors the machine switches
// on (the disk services, sometimes the bootstrap), by planting its stubs into the loaded ROM.
//
// Members are grouped under the file that implements them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "common/object_node.h"
#include "emu/core/device.h"

namespace emu {

class CpuInterface;
class DiskDrive;
class DisplayAdapter;
class EmsState;
class MemoryInterface;
class X86CpuBase;

class BiosX86 : public Device {
public:
    static constexpr uint32_t kVectorCount = 256;
    static constexpr int32_t kMaxDrives = 4;
    // Every stub lies in the BIOS segment.
    static constexpr uint32_t kStubSegment = 0xF000;
    // The lone IRET that every vector without a stub points at.
    static constexpr uint32_t kIretOffset = 0xFF53;
    // Video types of Attach.
    static constexpr int32_t kVideoCga = 0;
    static constexpr int32_t kVideoVga = 2;
    // Function switch slots per traced vector.
    static constexpr int32_t kFunctions05 = 1;
    static constexpr int32_t kFunctions10 = 0x50;
    static constexpr int32_t kFunctions13 = 0x42;
    static constexpr int32_t kFunctions15 = 5;
    static constexpr int32_t kFunctions16 = 3;
    static constexpr int32_t kFunctions1A = 2;
    static constexpr int32_t kFunctions21 = 0x70;
    static constexpr int32_t kFunctions67 = 0xE0;

    // A host service for one vector: reads and writes the guest registers of cpu, answers
    // whether it served the call.
    using ServiceHandler = bool (BiosX86::*)(uint32_t vector, X86CpuBase* cpu);
    // Writes a vector's stub at *address straight into guest memory (past any write protection)
    // and advances *address by its length; writes nothing when it would not fit below the end of
    // memory.
    using StubEmitter = void (*)(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    // Writes the trace line of one interrupt; true when the interrupt must not reach the guest
    // handler now. Sets *known false for a function it does not describe.
    using TraceDescriber = bool (*)(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                                    bool* traceFunctions, bool* breakFunctions, bool* known,
                                    uint32_t vector);

    BiosX86();
    ~BiosX86() override;

    // ---- Device life cycle and state (bios_x86.cpp) ----
    // Device::Init, then a fresh expanded-memory state, the whole vector table rebuilt and the
    // interrupt trace hook on every vector. No stub is written here.
    bool Init(int32_t* rate) override;
    void Done() override;
    // The device blocks, then "VER", "CAPN", "CODP", "EMM" and, with expanded memory, its block.
    bool VisitState(common::StateVisitor& s) override;

    // ---- Wiring by the machine (bios_x86.cpp) ----
    // Stores cpu, adapter and video type; extra is unused. Always true.
    bool Attach(X86CpuBase* cpu, DisplayAdapter* adapter, int32_t videoType, void* extra);
    // False, list unchanged, once four drives are there.
    bool AddFloppyDrive(DiskDrive* drive);
    bool AddHardDisk(DiskDrive* drive);
    // Switching off a vector that is not own changes nothing; false above 255.
    bool SetVectorEmulated(uint32_t vector, bool on);
    bool SetAllVectorsEmulated(bool on);
    // True for every vector that is not own.
    bool IsVectorEmulated(uint32_t vector) const;
    // Linear address of the vector's table entry read from guest RAM; 0 without memory.
    uint32_t GetVector(uint32_t vector) const;
    // Installs the POST code port 80h; no machine calls it.
    bool AttachPostPort();
    static bool WritePostPort(void* context, uint32_t port, uint32_t size, const void* value);
    static bool ReadPostPort(void* context, uint32_t port, uint32_t size, void* value,
                             uint8_t quiet);
    // True on a processor above the 8086 class.
    bool IsAbove8086() const;

    // ---- Host calls and stubs (bios_stubs.cpp) ----
    // Declares the hook of every own vector (15h and 70h only above the 8086 class); false once
    // the device runs.
    bool RegisterEmuInts();
    // Before the start: declares the vector's hook. Running: plants its stub (enable must be
    // true) and marks it emulated.
    bool RegisterEmuInt(uint32_t vector, bool enable);
    // The hook of every "EmuInt" declaration: F1 nn lands here.
    static bool OnEmuInt(void* context, uint32_t vector, uint32_t a, uint32_t b, CpuInterface* cpu,
                         uint64_t* cycles);
    // The second-table hook on every vector: sees each interrupt before delivery, plants the
    // stubs again at the first INT 19h after Init and hands the interrupt to its describer.
    static bool OnInterruptTrace(void* context, uint32_t vector, uint32_t a, uint32_t b,
                                 CpuInterface* cpu, uint64_t* cycles);
    // Writes every emulated own vector's stub where the vector table points now.
    void ReplantStubs();
    // The stub forms.
    static void EmitEmuIntRetf2Stub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    static void EmitEmuIntIretStub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    // Host call, then IRET with the carry the service left put into the caller's FLAGS.
    static void EmitEmuIntCarryIretStub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    static void EmitIretStub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    static void EmitRetf2Stub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    static void EmitEoiStub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    static void EmitTimerStub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    static void EmitKeyboardStub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    // The keyboard stub: its length, and the offsets of the byte after its host call, of its
    // POPs and IRET, and of its pause.
    static constexpr uint32_t kKeyboardStubSize = 51;
    static constexpr uint32_t kKeyboardStubCallEnd = 18;
    static constexpr uint32_t kKeyboardStubReturn = 22;
    static constexpr uint32_t kKeyboardStubPause = 32;
    static std::array<uint8_t, kKeyboardStubSize> KeyboardStubBytes(uint8_t vector);
    // The linear address of the keyboard stub whose host call the processor has just run, or 0
    // when it runs elsewhere; a stub without the pause gets it, and renewed tells so.
    uint32_t KeyboardStubOf(X86CpuBase* c, bool* renewed);
    static void EmitDiskStub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    static void EmitKeyWaitStub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    static void EmitRtcStub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    static void EmitNoStub(uint8_t vector, uint32_t* address, MemoryInterface* memory);
    // Also points vector 67h at the stub and leaves the device name "EMMXXXX0" behind it.
    static void EmitEmsStub(uint8_t vector, uint32_t* address, MemoryInterface* memory);

    // ---- Expanded memory (ems_manager.cpp, bios_ems.cpp) ----
    // A fresh manager; with vector 67h emulated it gets a zeroed store and the page frame's
    // handlers at D0000h-DFFFFh. False when the memory map refuses them.
    bool CreateEms();
    // The records of the sub-block "EMM_X86" between its markers; a refusal is logged.
    bool VisitEmsState(common::StateVisitor& s);

    // ---- Power-on self test (bios_post.cpp) ----
    void Post();
    // Sets F000:FFFF so that the system ROM, F0000h-FFFFFh, sums to 0 modulo 256.
    void SetRomChecksum();
    // The vector table of power-on: each emulated vector that has a stub points at it, every
    // other one at the IRET at F000:FF53.
    void BuildVectorTable();
    // The reset code at F000:E05B (the self test's host call, the video ROM's entry, INT 19h).
    void WriteResetCode();
    // Teletype output through the INT 10h service; AX and BX come back unchanged.
    void PrintString(const char* text, bool newline);
    void PrintBanner();

    // ---- Video option ROM (bios_video_rom.cpp) ----
    void BuildVideoRom();

    // ---- Services (their own files; not yet served ones answer false) ----
    bool HandleInt08(uint32_t vector, X86CpuBase* cpu);
    bool HandleInt09(uint32_t vector, X86CpuBase* cpu);
    bool HandleInt10(uint32_t vector, X86CpuBase* cpu);
    bool HandleInt13(uint32_t vector, X86CpuBase* cpu);
    bool HandleInt15(uint32_t vector, X86CpuBase* cpu);
    bool HandleInt16(uint32_t vector, X86CpuBase* cpu);
    bool HandleInt19(uint32_t vector, X86CpuBase* cpu);
    bool HandleInt1A(uint32_t vector, X86CpuBase* cpu);
    bool HandleInt67(uint32_t vector, X86CpuBase* cpu);

    // ---- Video services (bios_video.cpp) ----
    // AH=00h: mode 00h-0Ah from the mode table; bit 7 of AL keeps video memory.
    bool SetVideoMode(X86CpuBase* cpu);
    // The data area after a mode set (both adapters): the mode, its register values, columns and
    // page size; page 0 active from offset 0, every page's cursor at the top left, the cursor on
    // rows 6-7.
    static void StoreModeFields(X86CpuBase* cpu, uint8_t mode, uint8_t modeRegister,
                                uint8_t colourRegister, uint16_t columns, uint16_t pageSize);
    // AH=01h: start and end line, bits 5-7 dropped.
    bool SetCursorShape(X86CpuBase* cpu);
    // The cursor lines to the CRT controller that 0040:0063 names. On a VGA with cursor emulation
    // on (0040:0087 bit 0 clear) and characters taller than 8 lines (0040:0085), a shape within
    // the 8 lines of a colour card's cell is scaled to the cell, as the VGA BIOS does, so that
    // 06h-07h stays at the bottom of mode 07h's 14-line cells.
    void WriteCursorShape(uint8_t start, uint8_t end);
    // Stores the page's cursor; on the active page also moves the hardware cursor. False for a
    // page above 7.
    bool SetCursorPosition(uint32_t page, uint32_t row, uint32_t column);
    // AH=03h: DX the page's cursor, CX the cursor shape.
    bool GetCursor(X86CpuBase* cpu);
    // AH=05h: false for a page that does not fit in video memory.
    bool SetActivePage(X86CpuBase* cpu);
    // AH=0Bh: background (BH=00h) or palette (BH=01h) into the colour register.
    bool SetPalette(X86CpuBase* cpu);
    // True when the mode in the BIOS data area is below 4, is 07h on a VGA (its monochrome text)
    // or cannot be read.
    bool IsTextMode();
    bool IsTextMode(uint8_t mode) const;
    // Where the text modes' cells begin: B0000h in the VGA's mode 07h, B8000h otherwise.
    uint32_t TextMemory();
    // One pixel of the current graphics mode on the active page; bit 7 of colour XORs in modes
    // 04h-06h. False in text modes, in modes without pixels or that the adapter does not have,
    // and outside the picture (ScreenState's columns x 8 pixels, 200 rows).
    bool WritePixel(uint32_t page, uint32_t x, uint32_t y, uint32_t colour);
    bool ReadPixel(uint32_t page, uint32_t x, uint32_t y, uint32_t* colour);
    // The display state that one call of the video and text services works on, read from the
    // BIOS data area once and clipped to what the adapter has: no adapter shows more than 80
    // columns (640 pixels), and only the VGA has modes 0Dh-13h. So no value that a guest writes
    // there makes one call do more than a screen's worth of work.
    static constexpr uint32_t kMaxColumns = 80;
    struct ScreenState {
        // 0040:0049; graphics when it could be read and is no text mode (IsTextMode).
        uint8_t mode = 0;
        bool graphics = false;
        // 0040:004A, at most kMaxColumns.
        uint32_t columns = 0;
        // 0040:004E.
        uint32_t pageStart = 0;
    };
    ScreenState ReadScreenState();
    uint32_t ScreenColumns();
    // WritePixel and ReadPixel on a state read before.
    bool PutPixel(const ScreenState& screen, uint32_t x, uint32_t y, uint32_t colour);
    bool GetPixel(const ScreenState& screen, uint32_t x, uint32_t y, uint32_t* colour);

    // ---- VGA services (bios_vga.cpp) ----
    // AH=00h and AH 10h and above with video type 2; false for another video type or without
    // an adapter.
    bool HandleVgaInt10(X86CpuBase* cpu);
    // AH=00h: the registers of mode AL AND 7Fh (00h-13h), its colour table and the data area;
    // bit 7 of AL keeps video memory. False above 13h and, after the registers, for 0Bh, 0Ch, 0Fh
    // and 11h.
    bool SetVgaMode(X86CpuBase* cpu);
    // Misc output, CRTC (unprotected first), sequencer, graphics and attribute registers of a
    // mode, then the display on.
    void WriteVgaRegisters(uint32_t mode);
    // AH=10h: AL 00h, 02h, 10h, 12h, 13h, 15h, 17h; false for the others.
    bool VgaPaletteService(X86CpuBase* cpu);
    // AH=4Fh, the VBE functions 00h-03h, 05h and 09h (bios_vbe.cpp); AH=00h in AL on success,
    // 01h on failure. False for another video type or without a VGA card.
    bool HandleVbe(X86CpuBase* cpu);
    // Once after each Init: the OEM string "QOR/VBE" at CFC00h and the card's mode list, ended
    // by FFFFh, from CFC08h.
    void WriteVbeStrings();

    // ---- Text output and scrolling (bios_text.cpp) ----
    // A window in character cells, edges included.
    struct TextWindow {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
    };
    // The character byte of a text cell; cells beyond the page are not clipped.
    uint32_t TextCellAddress(uint32_t page, int32_t row, int32_t column);
    // A negative attribute leaves the attribute bytes alone; others are stored as given.
    bool WriteTextCell(uint32_t page, int32_t row, int32_t column, uint8_t character,
                       int32_t attribute);
    bool ReadTextCell(uint32_t page, int32_t row, int32_t column, uint8_t* character,
                      uint32_t* attribute);
    bool WriteTextCells(uint32_t page, int32_t row, int32_t column, uint8_t character,
                        int32_t attribute, int32_t count);
    // lines < 0 scrolls up, > 0 down, 0 blanks the window. False for a window off the screen.
    bool ScrollTextWindow(uint32_t page, TextWindow window, int32_t lines, uint8_t fillCharacter,
                          int32_t fillAttribute);
    bool ScrollGraphicsWindow(uint32_t page, TextWindow window, int32_t lines, int32_t fillColour);
    // count glyphs of the 8x8 font from the cell on, wrapping at the line's end, stopping below
    // row 24; the pixels go to the active page.
    bool DrawGlyphs(uint32_t page, int32_t row, int32_t column, uint8_t character, uint8_t colour,
                    int32_t count);
    // The character whose glyph the cell's pixels show (a pixel of any colour but 0 is a set
    // bit), sought in the ROM font and then in the INT 1Fh table; 00h when none matches. False
    // where the pixels cannot be read.
    bool RecogniseGlyph(int32_t row, int32_t column, uint8_t* character);
    // AH=06h/07h, AH=08h, AH=09h/0Ah, AH=0Eh.
    bool ScrollService(X86CpuBase* cpu);
    bool ReadCharacterService(X86CpuBase* cpu);
    bool WriteCharacterService(X86CpuBase* cpu, bool withAttribute);
    bool Teletype(X86CpuBase* cpu);

    // ---- Disk services (bios_disk.cpp) ----
    // AH=02h/03h/04h/0Ah/0Bh: sector by sector until the count, the end of a floppy track or
    // of the disk.
    void TransferSectors(X86CpuBase* cpu, DiskDrive* drive, bool hardDisk);
    // AH=08h.
    void DriveParameters(X86CpuBase* cpu, DiskDrive* drive, bool hardDisk);
    // The hard disks that hold an image their drive accepted.
    int32_t AttachedHardDiskCount() const;

    // ---- Bootstrap loader (bios_boot.cpp) ----
    // The first slot of a media class holds an open image that its drive accepted.
    bool IsBootSlotUsable(int32_t mediaClass);
    // Prints the message, reads the boot sector of the drive to 0000:7C00 through the host
    // INT 13h service and prints the outcome; true when the read succeeded into RAM (and, for
    // a hard disk, the sector ends with the boot signature).
    bool BootFrom(X86CpuBase* cpu, uint8_t driveNumber, const char* message);
    // Whether RAM is fitted where the boot sector goes (0000:7C00-7DFFh).
    bool SectorHeld() const;

    // ---- Interrupt tracing (bios_trace.cpp) ----
    // One trace line "[BIOS] text" (" BREAK" inside the brackets when the machine breaks); the
    // text is formatted only when a switch is on or the debugger steps. True when the machine
    // decided to break. A character shown with '%c' goes through bios_trace::Printable.
    bool TraceLine(bool trace, bool brk, const char* format, ...);
    // The same line under another name in the brackets.
    bool TraceNamedLine(const char* prefix, bool trace, bool brk, const char* format, ...);
    // "DOSMode"; with initOnly false also every trace and break switch and the POST-code
    // switches; then the children.
    bool BindSettings(common::SettingsNode* node, bool initOnly) override;
    // The number of function switch slots of a traced vector; 0 for any other vector.
    static int32_t FunctionSlots(uint32_t vector);
    // Fills the describer table (the constructor calls it).
    void InstallDescribers();

    // ---- Describers of the BIOS services (bios_describers_bios.cpp) ----
    static bool DescribeInt05(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt08(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt09(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    // Vectors 0Bh, 0Ch and 0Eh; any other vector prints nothing.
    static bool DescribeIrqLine(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                                bool* traceFunctions, bool* breakFunctions, bool* known,
                                uint32_t vector);
    static bool DescribeInt11(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt12(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt14(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt15(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt16(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt17(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt19(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt1A(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt70(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);

    // ---- Video and disk describers (bios_describers_video.cpp, bios_describers_disk.cpp) ----
    // AH 00h-0Fh; above, the VGA lines with video type 2, else not described.
    static bool DescribeInt10(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt10Vga(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                                 bool* traceFunctions, bool* breakFunctions, bool* known,
                                 uint32_t vector);
    // INT 13h and INT 40h write the same "INT 13h" lines.
    static bool DescribeInt13(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    static bool DescribeInt40(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);

    // ---- DOS-level describers (dos_trace.cpp, bios_describers_ems.cpp) ----
    // The expanded-memory device's handle in the answers to DOS.
    static constexpr uint16_t kEmsDeviceHandle = 0xFABC;
    // With "DOSMode" on: the DOS function lines, and the answers of the expanded-memory device
    // "EMMXXXX0" to open, close and IOCTL while expanded memory is on.
    static bool DescribeInt21(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    // AH=15h only.
    static bool DescribeInt2F(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    // With "DOSMode" on: the EMS functions 40h-5Dh and DEh.
    static bool DescribeInt67(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                              bool* traceFunctions, bool* breakFunctions, bool* known,
                              uint32_t vector);
    // DOS has no host service; these answer false and nothing calls them.
    bool HandleInt21(uint32_t vector, X86CpuBase* cpu);
    bool HandleInt2F(uint32_t vector, X86CpuBase* cpu);

    // ---- Trace menus (bios_menus.cpp) ----
    // A builder of one vector's trace or break submenu: (menu, the vector's function switches,
    // unused, vector).
    using MenuBuilder = void (BiosX86::*)(common::ObjectNode* menu, bool* switches, int32_t unused,
                                          uint32_t vector);
    // Kind 7: the BIOS interrupt menu; kind 8: "DOS X86"; kind 9: "BIOS POST Codes" (above the
    // 8086 class only).
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    // The vectors whose submenu holds only their handler's item (05h, 08h, 09h, 0Bh, 0Ch, 0Eh,
    // 11h, 12h, 14h, 17h, 19h, 70h); any other vector adds nothing.
    void BuildHandlerMenu(common::ObjectNode* menu, bool* switches, int32_t unused,
                          uint32_t vector);
    void BuildInt10Menu(common::ObjectNode* menu, bool* switches, int32_t unused, uint32_t vector);
    void BuildInt13Menu(common::ObjectNode* menu, bool* switches, int32_t unused, uint32_t vector);
    void BuildInt16Menu(common::ObjectNode* menu, bool* switches, int32_t unused, uint32_t vector);
    void BuildInt1AMenu(common::ObjectNode* menu, bool* switches, int32_t unused, uint32_t vector);
    void BuildInt67Menu(common::ObjectNode* menu, bool* switches, int32_t unused, uint32_t vector);
    // The 14 INT 21h groups (dos_menu.cpp).
    void BuildDosMenu(common::ObjectNode* menu, bool* switches, int32_t unused, uint32_t vector);
    void BuildInt2FMenu(common::ObjectNode* menu, bool* switches, int32_t unused, uint32_t vector);
    // The item rule of every builder: into the open group (with its Select All and Clear All
    // actions) or else into menu.
    void AddFunctionItem(common::ObjectNode* menu, const char* text, bool* flag);
    // Opens a group submenu of menu (closing any open one); a refused submenu leaves none open.
    void OpenGroup(common::ObjectNode* menu, const char* title);
    // Appends a separator, "Select All" and "Clear All" to the open group; none is open after.
    void CloseGroup();

    // ---- Fields ----
    // Switches of the POST code port.
    bool traceWritePost = false;
    bool breakWritePost = false;
    bool traceReadPost = false;
    bool breakReadPost = false;
    // Last byte written to port 80h.
    uint8_t postCode = 0;
    // The VGA option ROM wrote its VBE strings.
    bool vbeStringWritten = false;
    // Expanded memory; created by Init.
    std::unique_ptr<EmsState> ems;
    // Per-vector switches of the generic "(unknown)" trace line.
    bool traceInt[kVectorCount] = {};
    bool breakInt[kVectorCount] = {};
    // Per-vector function switch arrays (into the storage below), or null.
    bool* functionTrace[kVectorCount] = {};
    bool* functionBreak[kVectorCount] = {};
    TraceDescriber describer[kVectorCount] = {};
    StubEmitter stubEmitter[kVectorCount] = {};
    // The host serves the vector: its hook answers and its table entry points at its stub.
    bool emulated[kVectorCount] = {};
    // One of the device's own vectors; fixed by the constructor.
    bool ownVector[kVectorCount] = {};
    uint32_t stubSegment[kVectorCount] = {};
    // 0: the vector has no stub.
    uint32_t stubOffset[kVectorCount] = {};
    // The stubs are written again at the next INT 19h ("CAPN").
    bool replantPending = false;
    // The self test built the system ROM at F0000h (the own model): the stubs planted into it
    // keep its checksum. A loaded ROM image keeps its bytes.
    bool ownRom = false;
    // Function switch storage: one trace and one break array per traced vector.
    bool traceFunctions05[kFunctions05] = {};
    bool breakFunctions05[kFunctions05] = {};
    bool traceFunctions08[1] = {};
    bool breakFunctions08[1] = {};
    bool traceFunctions09[1] = {};
    bool breakFunctions09[1] = {};
    bool traceFunctions0B[1] = {};
    bool breakFunctions0B[1] = {};
    bool traceFunctions0C[1] = {};
    bool breakFunctions0C[1] = {};
    bool traceFunctions0E[1] = {};
    bool breakFunctions0E[1] = {};
    bool traceFunctions10[kFunctions10] = {};
    bool breakFunctions10[kFunctions10] = {};
    bool traceFunctions11[1] = {};
    bool breakFunctions11[1] = {};
    bool traceFunctions12[1] = {};
    bool breakFunctions12[1] = {};
    bool traceFunctions13[kFunctions13] = {};
    bool breakFunctions13[kFunctions13] = {};
    bool traceFunctions14[1] = {};
    bool breakFunctions14[1] = {};
    bool traceFunctions15[kFunctions15] = {};
    bool breakFunctions15[kFunctions15] = {};
    bool traceFunctions16[kFunctions16] = {};
    bool breakFunctions16[kFunctions16] = {};
    bool traceFunctions17[1] = {};
    bool breakFunctions17[1] = {};
    bool traceFunctions19[1] = {};
    bool breakFunctions19[1] = {};
    bool traceFunctions1A[kFunctions1A] = {};
    bool breakFunctions1A[kFunctions1A] = {};
    bool traceFunctions21[kFunctions21] = {};
    bool breakFunctions21[kFunctions21] = {};
    bool traceFunctions2F[1] = {};
    bool breakFunctions2F[1] = {};
    bool traceFunctions67[kFunctions67] = {};
    bool breakFunctions67[kFunctions67] = {};
    bool traceFunctions70[1] = {};
    bool breakFunctions70[1] = {};
    // The processor whose registers and memory the services use.
    X86CpuBase* cpu = nullptr;
    int32_t videoType = kVideoCga;
    // The adapter the video services draw through.
    DisplayAdapter* displayAdapter = nullptr;
    // "DOSMode": the DOS-level describers.
    bool dosMode = false;
    // A trace line of the interrupt being described decided to break (the hook then rewinds
    // the instruction, so that the interrupt comes again after the resume).
    bool traceBreakTaken = false;
    // The group submenu being filled while a menu is built, and its detached "Select All" and
    // "Clear All" items.
    common::ObjectNode* groupMenu = nullptr;
    std::unique_ptr<common::ObjectNode> groupSelectAll;
    std::unique_ptr<common::ObjectNode> groupClearAll;
    // INT 13h drives in order (DL = 00h, 01h, ... and 80h, 81h, ...).
    DiskDrive* floppies[kMaxDrives] = {};
    DiskDrive* hardDisks[kMaxDrives] = {};
    int32_t floppyCount = 0;
    int32_t hardDiskCount = 0;
    // The host service of each vector, or null (filled by the constructor).
    ServiceHandler serviceHandler[kVectorCount] = {};

private:
    // Declares the "EmuInt<vector>" hook parameter; false when removal or declaration fails.
    bool DeclareEmuIntHook(uint32_t vector);
    // Turns the interface into the processor object when it is an x86 one.
    static X86CpuBase* AsX86(CpuInterface* cpu);
};

}  // namespace emu
