// SPDX-License-Identifier: GPL-2.0-or-later
// Host cost of guest loops that lean on one device or service: "Qor PC/XT" with the emulated BIOS
// runs each loop flat out (its processor sliced as the run loop slices it) for a stretch of
// emulated time, and the program prints host nanoseconds per guest instruction and per pass of
// the loop, measured in the thread's processor time. The loops are assembled with nasm when the
// program runs. A 386 on a bare memory map runs the loops that need one (a #GP handler that
// returns to the faulting instruction).
//
// Each loop counts its passes in a 32-bit word at 1000:0080 and the entries of its handler (if it
// has one) at 1000:0084; the instructions of a pass and of a handler entry are given with it, so
// the figures per instruction leave out the BIOS's own instructions of a service call.
//
// The XT's loops start a second after power-on, once the BIOS has set the machine up.
//
// Usage: guest_loops_bench [NAME [MILLISECONDS [TRACE]]]   (NAME a loop or "all"; the emulated
// time per loop, 200 by default; TRACE "trace" switches on the register traces of the devices the
// loops reach and also prints the console lines kept at the end). LOOPS_MHZ in the environment
// runs the 8088 at that clock instead of the model's 4.77 MHz, so that the instructions' own cost
// stands out from the machine's cost per emulated second.
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine_interface.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/cpu/x86_cpu_at.h"
#include "emu/devices/dma_controller.h"
#include "emu/devices/pic8259.h"
#include "emu/devices/pit_chip.h"
#include "emu/devices/ppi8255.h"
#include "emu/devices/xt_keyboard.h"
#include "emu/host/sound_output.h"
#include "emu/machines/xt_models.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "emu/storage/fdc_nec765.h"
#include "emu/video/cga_card.h"
#include "tests/support/run_cycles.h"

namespace {

// The program sits at 1000:0100 and its counters just below it, so 1000:0080 is physical 0x10000 +
// 0x80 = 0x10080. The nasm text repeats these numbers as literals (1000h in far_jmp and far_call,
// 80h, 84h and 88h in the prologue and counters), so a change here has to be made there too.
constexpr uint16_t kSegment = 0x1000;
constexpr uint32_t kBase = uint32_t{kSegment} << 4;
constexpr uint32_t kPasses = kBase + 0x80;
constexpr uint32_t kEntries = kBase + 0x84;
// A word that int13_read18 fills with the AX its service call returns. The prologue clears it, so
// it stays 0 for the loops that don't write it.
constexpr uint32_t kStatus = kBase + 0x88;
// Appended to QDE_SHARED_DIR, hence the leading slash. int13_read18 reads 18 sectors from cylinder
// 0, head 0 in one call, which needs a disk with 18 sectors per track.
constexpr const char* kFloppy = "/ext/freedos-bootdisks/freedos.boot.disk.1.4MB.img";

// Picks the runner, RunXt or RunAt386, and also how main turns the counters into instructions and
// operations.
enum class Board { kXt, kAt386 };

// One row of the benchmark. The three texts are nasm source that Assemble joins into one program:
// setup runs once, body repeats, handler stands after the closing jump. Registers carry over from
// pass to pass, which bodies such as "inc bl" rely on, but the counter's add and adc change the
// arithmetic flags between passes.
struct Loop {
    const char* name;
    Board board;
    const char* setup;
    const char* body;
    // Has to be kept in step with body by hand, since nothing derives it from the text; a wrong
    // count skews the ns/instr column. A service call counts as the one int instruction, and a rep
    // instruction as one whatever its CX.
    int bodyInstructions;  // the counter's three included by the program
    const char* handler;   // after the loop; "handler:" labels its entry
    int handlerInstructions;
};

// Counts a handler entry in two 16-bit halves: when the low word goes from FFFFh to 0, the carry
// goes into the high word through adc. The cs override makes it independent of the DS of the
// interrupted code, and the flags it changes are restored by the handler's iret.
#define COUNT_ENTRY "add word [cs:0x84],1\nadc word [cs:0x86],0\n"

// The timer loops hook interrupt 8 (vector at 8 * 4 = 20h) and unmask IRQ 0 alone with 0FEh.
// Reload 40h gives about 1193182 / 64 = 18643 interrupts a second, reload 2 about 596591
// requested, more than the processor can serve. Their handler has 7 instructions: push, mov, out,
// pop, add, adc, iret. gp_loop_386 hooks vector 13 (13 * 4 = 34h); its word read at offset FFFFh
// crosses the segment limit and faults each time.
const Loop kLoops[] = {
    {"nop", Board::kXt, "", "nop", 1, "", 0},
    {"out_cga_mode", Board::kXt, "mov dx,3D8h\nmov al,29h", "out dx,al", 1, "", 0},
    {"out_cga_mode_flip", Board::kXt, "mov dx,3D8h\nmov al,29h", "out dx,al\nxor al,02h", 2, "", 0},
    {"out_cga_colour", Board::kXt, "mov dx,3D9h", "out dx,al\ninc al", 2, "", 0},
    {"out_crtc_cursor", Board::kXt, "mov dx,3D4h",
     "mov al,0Fh\nout dx,al\ninc dx\nmov al,bl\nout dx,al\ndec dx\ninc bl", 7, "", 0},
    {"out_crtc_start", Board::kXt, "mov dx,3D4h",
     "mov al,0Dh\nout dx,al\ninc dx\nmov al,bl\nout dx,al\ndec dx\ninc bl", 7, "", 0},
    {"out_crtc_layout", Board::kXt, "mov dx,3D4h",
     "mov al,09h\nout dx,al\ninc dx\nmov al,7\nout dx,al\ndec dx", 6, "", 0},
    {"out_crtc_rows", Board::kXt, "mov dx,3D4h",
     "mov al,06h\nout dx,al\ninc dx\nmov al,bl\nand al,1Fh\nout dx,al\ndec dx\ninc bl", 8, "", 0},
    {"out_pit_latch", Board::kXt, "", "mov al,0\nout 43h,al\nin al,40h\nmov ah,al\nin al,40h", 5,
     "", 0},
    {"out_pit_counter2", Board::kXt, "mov al,0B6h\nout 43h,al\nmov bx,1000h",
     "mov al,bl\nout 42h,al\nmov al,bh\nout 42h,al\ninc bx", 5, "", 0},
    {"out_pit_counter0", Board::kXt, "cli",
     "mov al,36h\nout 43h,al\nmov al,0\nout 40h,al\nout 40h,al", 5, "", 0},
    {"out_pic_eoi", Board::kXt, "", "mov al,20h\nout 20h,al", 2, "", 0},
    {"out_pic_mask", Board::kXt, "", "in al,21h\nout 21h,al", 2, "", 0},
    {"out_dma_address", Board::kXt, "", "out 0Ch,al\nmov al,bl\nout 04h,al\nout 04h,al\ninc bl", 5,
     "", 0},
    {"out_dma_mask", Board::kXt, "", "mov al,06h\nout 0Ah,al\nmov al,02h\nout 0Ah,al", 4, "", 0},
    {"out_speaker", Board::kXt, "in al,61h", "xor al,2\nout 61h,al", 2, "", 0},
    {"out_keyboard_ack", Board::kXt, "in al,61h", "or al,80h\nout 61h,al\nand al,7Fh\nout 61h,al",
     4, "", 0},
    {"out_uart_data", Board::kXt, "mov dx,2F8h", "out dx,al\ninc al", 2, "", 0},
    {"out_uart_divisor", Board::kXt, "mov dx,2FBh",
     "mov al,83h\nout dx,al\nsub dx,3\nmov al,1\nout dx,al\nadd dx,3\nmov al,03h\nout dx,al", 8, "",
     0},
    {"out_mouse_mcr", Board::kXt, "mov dx,3FCh\nmov al,1", "out dx,al\nxor al,2", 2, "", 0},
    {"out_fdc_dor", Board::kXt, "mov dx,3F2h\nmov al,1Ch", "out dx,al", 1, "", 0},
    {"out_fdc_reset", Board::kXt, "mov dx,3F2h\nmov al,1Ch", "out dx,al\nxor al,04h", 2, "", 0},
    {"out_fdc_sense", Board::kXt, "mov dx,3F5h", "mov al,08h\nout dx,al\nin al,dx\nin al,dx", 4, "",
     0},
    {"in_3da", Board::kXt, "mov dx,3DAh", "in al,dx", 1, "", 0},
    {"in_60", Board::kXt, "", "in al,60h", 1, "", 0},
    {"in_61", Board::kXt, "", "in al,61h", 1, "", 0},
    {"in_62", Board::kXt, "", "in al,62h", 1, "", 0},
    {"in_3f4", Board::kXt, "mov dx,3F4h", "in al,dx", 1, "", 0},
    {"in_3fd", Board::kXt, "mov dx,3FDh", "in al,dx", 1, "", 0},
    {"in_2fd", Board::kXt, "mov dx,2FDh", "in al,dx", 1, "", 0},
    {"vram_text", Board::kXt, "mov ax,0B800h\nmov es,ax\nxor di,di\nmov ax,0741h",
     "stosw\nand di,0FFFh", 2, "", 0},
    {"vram_cga320", Board::kXt,
     "mov ax,0004h\nint 10h\nmov ax,0B800h\nmov es,ax\nxor di,di\nmov ax,5555h",
     "stosw\nand di,3FFFh", 2, "", 0},
    {"vram_cga640", Board::kXt,
     "mov ax,0006h\nint 10h\nmov ax,0B800h\nmov es,ax\nxor di,di\nmov ax,5555h",
     "stosw\nand di,3FFFh", 2, "", 0},
    {"smc", Board::kXt, "", "mov [cs:patch+1],bl\ninc bl\npatch: mov al,0", 3, "", 0},
    {"far_jmp", Board::kXt, "", "jmp 1000h:next\nnext:", 1, "", 0},
    {"far_call", Board::kXt, "", "call 1000h:far_sub", 1, "far_sub: retf", 0},
    {"timer_18k", Board::kXt,
     "cli\nxor ax,ax\nmov es,ax\nmov word [es:20h],handler\nmov word [es:22h],cs\n"
     "mov al,34h\nout 43h,al\nmov al,40h\nout 40h,al\nmov al,0\nout 40h,al\n"
     "mov al,0FEh\nout 21h,al\nsti",
     "nop", 1, "handler: push ax\nmov al,20h\nout 20h,al\npop ax\n" COUNT_ENTRY "iret", 7},
    {"timer_max", Board::kXt,
     "cli\nxor ax,ax\nmov es,ax\nmov word [es:20h],handler\nmov word [es:22h],cs\n"
     "mov al,34h\nout 43h,al\nmov al,2\nout 40h,al\nmov al,0\nout 40h,al\n"
     "mov al,0FEh\nout 21h,al\nsti",
     "nop", 1, "handler: push ax\nmov al,20h\nout 20h,al\npop ax\n" COUNT_ENTRY "iret", 7},
    {"speaker_fast", Board::kXt,
     "mov al,0B6h\nout 43h,al\nmov al,2\nout 42h,al\nmov al,0\nout 42h,al\n"
     "in al,61h\nor al,3\nout 61h,al",
     "nop", 1, "", 0},
    {"int10_scroll", Board::kXt, "", "mov ax,0601h\nmov bh,07h\nxor cx,cx\nmov dx,184Fh\nint 10h",
     5, "", 0},
    {"int10_scroll_cga320", Board::kXt, "mov ax,0004h\nint 10h",
     "mov ax,0601h\nmov bh,03h\nxor cx,cx\nmov dx,1827h\nint 10h", 5, "", 0},
    {"int10_scroll_cga640", Board::kXt, "mov ax,0006h\nint 10h",
     "mov ax,0601h\nmov bh,01h\nxor cx,cx\nmov dx,184Fh\nint 10h", 5, "", 0},
    {"int10_teletype_cga640", Board::kXt,
     "mov ax,0006h\nint 10h\nmov ah,02h\nxor bh,bh\nmov dx,1800h\nint 10h", "mov ax,0E0Ah\nint 10h",
     2, "", 0},
    {"int10_teletype_lf", Board::kXt, "mov ah,02h\nxor bh,bh\nmov dx,1800h\nint 10h",
     "mov ax,0E0Ah\nint 10h", 2, "", 0},
    {"int10_teletype_char", Board::kXt, "mov ah,02h\nxor bh,bh\nmov dx,1800h\nint 10h",
     "mov ax,0E41h\nint 10h", 2, "", 0},
    {"int10_mode3", Board::kXt, "", "mov ax,0003h\nint 10h", 2, "", 0},
    {"int10_mode6", Board::kXt, "", "mov ax,0006h\nint 10h", 2, "", 0},
    {"int10_teletype_char_cga640", Board::kXt,
     "mov ax,0006h\nint 10h\nmov ah,02h\nxor bh,bh\nmov dx,0000h\nint 10h",
     "mov ax,0E41h\nmov bl,1\nint 10h", 3, "", 0},
    {"int10_write_chars_cga320", Board::kXt, "mov ax,0004h\nint 10h",
     "mov ax,0941h\nmov bx,0003h\nmov cx,80\nint 10h", 4, "", 0},
    {"int13_read18", Board::kXt, "mov ax,2000h\nmov es,ax",
     "xor bx,bx\nmov ax,0212h\nmov cx,0001h\nxor dx,dx\nint 13h\nmov [cs:0x88],ax", 6, "", 0},
    {"rep_movsw_64k", Board::kXt, "mov ax,2000h\nmov ds,ax\nmov ax,3000h\nmov es,ax\ncld",
     "xor si,si\nxor di,di\nmov cx,8000h\nrep movsw", 4, "", 0},
    {"rep_stosb_64k", Board::kXt, "mov ax,3000h\nmov es,ax\ncld",
     "xor di,di\nmov cx,0FFFFh\nrep stosb", 3, "", 0},
    {"rep_lodsb_64k", Board::kXt, "mov ax,2000h\nmov ds,ax\ncld",
     "xor si,si\nmov cx,0FFFFh\nrep lodsb", 3, "", 0},
    {"rep_cmpsb_64k", Board::kXt, "mov ax,2000h\nmov ds,ax\nmov es,ax\ncld",
     "xor si,si\nxor di,di\nmov cx,0FFFFh\nrepe cmpsb", 4, "", 0},
    {"rep_stosw_vram", Board::kXt, "mov ax,0B800h\nmov es,ax\ncld",
     "xor di,di\nmov cx,4000h\nrep stosw", 3, "", 0},
    {"gp_loop_386", Board::kAt386,
     "xor ax,ax\nmov es,ax\nmov word [es:34h],handler\nmov word [es:36h],cs", "mov ax,[0FFFFh]", 1,
     "handler: " COUNT_ENTRY "iret", 3},
};

// Processor time of the calling thread, so time spent waiting while other processes run isn't
// charged to a loop. The starting point means nothing in itself; use the difference of two calls
// on the same thread.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The loop as a flat binary for 1000:0100; empty when nasm fails.
std::vector<uint8_t> Assemble(const Loop& loop) {
    // mkstemp replaces the six X's in place, so this has to be a writable array. The unique name
    // keeps programs that run at the same time from overwriting each other's source, and the
    // binary's name is derived from it.
    char source[] = "/tmp/qde-guest-loop-XXXXXX";
    const int fd = mkstemp(source);
    if (fd < 0) {
        return {};
    }
    // Only the reserved name is needed from here on; the stream below opens the file again by its
    // path.
    close(fd);
    const std::string binary = std::string(source) + ".bin";
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before
        // nasm reads it.
        std::ofstream out(source);
        // org 100h has to match the offset the runners copy the program to, or its labels would be
        // wrong. The prologue sets DS to CS to clear the counters before setup, which may then
        // load another DS; that is why the pass counter after the body addresses its words through
        // cs.
        out << "bits 16\norg 100h\n"
            << "push cs\npop ds\nmov word [80h],0\nmov word [82h],0\nmov word [84h],0\n"
            << "mov word [86h],0\nmov word [88h],0\n"
            << loop.setup << "\ntop:\n"
            << loop.body << "\n"
            << "add word [cs:80h],1\nadc word [cs:82h],0\njmp top\n"
            << loop.handler << "\n";
    }
    // nasm's messages are sent to standard output, where they appear beside the "does not
    // assemble" line of the loop.
    const std::string command = "nasm -f bin -o " + binary + " " + std::string(source) + " 2>&1";
    const int status = std::system(command.c_str());
    std::vector<uint8_t> bytes;
    if (status == 0) {
        std::ifstream in(binary, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Both files go whether or not nasm succeeded. After a failure the binary may not exist, and
    // the result of remove is ignored.
    std::remove(source);
    std::remove(binary.c_str());
    return bytes;
}

// Joins the two words of a guest counter, low word first as the guest stores them: bytes 34 12 01
// 00 read as 0x00011234 on a little-endian host. memcpy avoids an unaligned or wrongly typed
// access through the byte pointer.
uint32_t Ram32(const uint8_t* ram, uint32_t address) {
    uint32_t value = 0;
    std::memcpy(&value, ram + address, sizeof(value));
    return value;
}

// What one run hands back to main. ran stays false when a step of the set-up fails, which tells
// that case from a loop that ran but counted nothing.
struct Figures {
    bool ran = false;
    double hostSeconds = 0;
    // Taken from the processor's cycle counter and not from the time asked for, as RunTimed may
    // stop early or run slightly over.
    double guestSeconds = 0;
    uint64_t passes = 0;
    uint64_t entries = 0;
    uint32_t status = 0;
    uint64_t consoleLines = 0;
};

// Runs cycles of cpu in steps of a hundredth of the emulated time, stopping early once the host
// has spent 5 s on it.
template <typename Cpu>
double RunTimed(Cpu& cpu, uint64_t cycles) {
    const double start = ThreadSeconds();
    // The 1 keeps the step above zero for short runs. For 954000 cycles the step is 9541, and 100
    // steps run 954100 cycles, a little more than asked.
    const uint64_t step = cycles / 100 + 1;
    for (uint64_t done = 0; done < cycles; done += step) {
        test_support::RunCycles(cpu, step);
        // Checked between steps, so the 5 s can be exceeded by the length of one step.
        if (ThreadSeconds() - start > 5.0) {
            break;
        }
    }
    return ThreadSeconds() - start;
}

// Console lines kept and pending, and the bytes of their texts.
void CountConsole(common::TextConsole& console, Figures* f) {
    f->consoleLines = uint64_t(console.lines.Count()) + uint64_t(console.pendingLines.Count());
}

// The register traces of the devices the loops reach.
void SwitchTracesOn(emu::QorXtMachine& machine) {
    emu::CgaCard& cga = *machine.cga;
    cga.TraceWriteMODE = cga.TraceWriteCOLOR = cga.TraceReadSTATUS = true;
    emu::Pic8259& pic = *machine.pic;
    pic.TraceWritePorts0 = pic.TraceWritePorts1 = pic.TraceReadPorts0 = pic.TraceReadPorts1 = true;
    // The loop variable is a reference so that the assignment reaches the array in the device and
    // not a copy.
    for (bool& t : pic.TraceWriteOCW) {
        t = true;
    }
    for (int i = 0; i < emu::PitChip::kChannels; ++i) {
        emu::PitChannel& channel = *machine.pit->GetChannel(i);
        channel.TraceWriteMODE = channel.TraceReadMODE = channel.TraceWriteDATA =
            channel.TraceReadDATA = true;
    }
    for (bool& t : machine.dma->TraceWriteREG) {
        t = true;
    }
    emu::Ppi8255& ppi = *machine.ppi;
    ppi.TraceReadA = ppi.TraceWriteB = ppi.TraceReadB = ppi.TraceReadC = true;
    emu::FdcNec765& fdc = *machine.fdc;
    fdc.TraceWriteDRV = fdc.TraceReadSTS = fdc.TraceReadDAT = fdc.TraceWriteDAT = true;
    machine.keyboard->TraceReadKey = true;
}

// Builds a fresh machine for each loop, lets the BIOS start, then puts the program into RAM and
// points the processor at it. Devices, vectors and video mode therefore start from the same state
// whichever loop ran before. An early return leaves ran false.
Figures RunXt(const std::vector<uint8_t>& program, double ms, bool trace, int32_t hz) {
    Figures f;
    emu::QorXtMachine machine;
    emu::SoundOutput silence;
    common::TextConsole console;
    machine.SetSoundOutput(&silence);
    machine.SetLogConsole(&console);
    if (!machine.CreateSubsystems()) {
        return f;
    }
    const std::string image = std::string(QDE_SHARED_DIR) + kFloppy;
    emu::DiskImage* slot =
        machine.drives->GetImage(emu::DriveManagerInterface::MediaClass::kFloppy, 0);
    // Read-only: the shared floppy is the one copy that every checkout reads.
    if (slot == nullptr || !slot->Open(common::PathString(image.c_str()), true)) {
        std::printf("cannot open %s\n", image.c_str());
        return f;
    }
    // 0 keeps the model's own clock. The choice is made before Start, and the cycle counts below
    // are worked out from GetClockRate, so the emulated time per loop stays the same at another
    // clock.
    if (hz != 0) {
        machine.cpu->frequencyPreset = 0;
        machine.cpu->customFrequency = hz;
    }
    // Passed by address, so Start can change it; the value it leaves is the one given to
    // SetSoundRate.
    int32_t rate = 22050;
    if (!machine.Start(&rate)) {
        return f;
    }
    machine.SetSoundRate(rate, machine.cpu);
    emu::X86Cpu8086& cpu = *machine.cpu;
    cpu.StartEvents();
    // A second of emulated time for the BIOS's power-on self test (its interrupt vectors and data
    // area); the loop then takes over from whatever the BIOS was doing.
    test_support::RunCycles(cpu, static_cast<uint64_t>(cpu.GetClockRate()));
    // Switched on after the BIOS's start, so that its own register accesses in that second aren't
    // traced by these flags.
    if (trace) {
        SwitchTracesOn(machine);
    }
    // Physical 0x10100, the place that org 100h and CS 1000h stand for.
    std::memcpy(machine.memory->RamBase() + kBase + 0x100, program.data(), program.size());
    // The selector and base are written directly, so they have to agree by hand: in real mode the
    // base is the selector times 16.
    cpu.CS.selector = kSegment;
    cpu.CS.base = kBase;
    cpu.EIP = 0x100;
    // CS, EIP and the code bytes in RAM were all changed without the processor executing anything,
    // so its code window is dropped before it runs again.
    cpu.InvalidateCodeWindow();
    // The stack grows down from 9000:FFFE (physical 0x9FFFE), away from the program at 1000h and
    // the buffers at 2000h and 3000h. BIOS services and interrupt handlers use it too.
    cpu.LoadDataSegment(&cpu.SS, 0x9000, true);
    cpu.ESP = 0xFFFE;
    const uint64_t cycles = static_cast<uint64_t>(ms / 1000.0 * cpu.GetClockRate());
    // The counter already holds the BIOS's second, so the loop's share is a difference.
    const uint64_t first = cpu.GetCycleCount();
    f.hostSeconds = RunTimed(cpu, cycles);
    f.guestSeconds = static_cast<double>(cpu.GetCycleCount() - first) / cpu.GetClockRate();
    const uint8_t* ram = machine.memory->RamBase();
    f.passes = Ram32(ram, kPasses);
    f.entries = Ram32(ram, kEntries);
    // The prologue clears one word at 88h, so the upper half of this 32-bit read isn't the
    // program's and is masked off.
    f.status = Ram32(ram, kStatus) & 0xFFFF;
    CountConsole(console, &f);
    f.ran = true;
    // With LOOPS_WHERE set, shows where the processor stood when time ran out: a CS other than
    // 1000 means it was outside the program's segment, for example in a BIOS service.
    if (std::getenv("LOOPS_WHERE") != nullptr) {
        std::printf("[at %04X:%04X, SS:SP %04X:%04X]\n", unsigned{cpu.CS.selector},
                    unsigned{cpu.IP()}, unsigned{cpu.SS.selector}, unsigned{cpu.SP()});
    }
    machine.Stop();
    return f;
}

// The machine around the bare 386: the console and the processor.
class BareMachine : public emu::MachineInterface {
public:
    // The overrides answer with fixed values or do nothing, apart from handing out the processor
    // and the console; no clock or device stands behind them.
    emu::CpuInterface* GetMainCpu() override { return cpu; }
    common::TextConsole* GetConsole() override { return &console; }
    bool IsLoadingState() override { return false; }
    bool PollBreakHook(int) override { return true; }
    void GetCpuFrequency(int64_t* out) override { *out = 0; }
    void GetCpuClock(uint64_t* out) override { *out = 0; }
    bool ReapplyResources(emu::Param*) override { return true; }
    void RequestInterruptChecks() override {}
    void SuspendBreaks(bool) override {}

    // Not owned. It points at the processor local to RunAt386 and is set there before the machine
    // is handed to the other parts.
    emu::CpuInterface* cpu = nullptr;
    common::TextConsole console;
};

// Offers a single model, the 386, at index 0; any other index is refused.
class Cpu386 : public emu::X86CpuAt {
public:
    bool QueryModel(int32_t index, ModelInfo* info) override {
        if (index != 0) {
            return false;
        }
        *info = {0, "386", "386"};
        return true;
    }
};

// Runs a loop with no BIOS and no devices, so there is no start-up second and the program must
// install every vector it needs. The registers that RunXt partly inherits from the BIOS are set
// here by hand. Fills the same figures except status, which stays 0.
Figures RunAt386(const std::vector<uint8_t>& program, double ms) {
    Figures f;
    emu::MemoryMap map;
    emu::PortMap ports;
    emu::InterruptSystem interrupts;
    BareMachine machine;
    Cpu386 cpu;
    // 1 MB of RAM holds the vector table, the program at 0x10000 and the stack, whose highest word
    // is at 0x9FFFE.
    if (!map.Allocate(0x100000, 0, 0)) {
        return f;
    }
    machine.cpu = &cpu;
    interrupts.SetMachine(&machine);
    cpu.AttachSubsystems(&machine, nullptr, &map, &ports, &interrupts, nullptr, nullptr, nullptr,
                         nullptr);
    cpu.modelCode = 0x3000;
    int32_t rate = 0;
    if (!cpu.Init(&rate)) {
        return f;
    }
    map.SetMachine(&machine);
    cpu.StartEvents();
    cpu.PowerOnRegisters();
    std::memcpy(map.RamBase() + kBase + 0x100, program.data(), program.size());
    // These loads follow PowerOnRegisters, which would otherwise replace them with the reset
    // state.
    cpu.LoadSegment(&cpu.CS, kSegment);
    cpu.LoadStackSegment(&cpu.SS, 0x9000, true);
    cpu.LoadDataSegment(&cpu.DS, kSegment, true);
    cpu.LoadDataSegment(&cpu.ES, kSegment, true);
    cpu.ESP = 0xFFFE;
    cpu.EIP = 0x100;
    // On x86 a load of SS holds off interrupts for one instruction; clearing this makes the
    // program start without such a delay left over from the set-up.
    cpu.interruptShadow = 0;
    const uint64_t cycles = static_cast<uint64_t>(ms / 1000.0 * cpu.GetClockRate());
    const uint64_t first = cpu.GetCycleCount();
    f.hostSeconds = RunTimed(cpu, cycles);
    f.guestSeconds = static_cast<double>(cpu.GetCycleCount() - first) / cpu.GetClockRate();
    f.passes = Ram32(map.RamBase(), kPasses);
    f.entries = Ram32(map.RamBase(), kEntries);
    CountConsole(machine.console, &f);
    f.ran = true;
    cpu.Done();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "all";
    const double ms = argc > 2 ? std::atof(argv[2]) : 200.0;
    const bool trace = argc > 3 && std::string(argv[3]) == "trace";
    // Megahertz to hertz: "8" gives 8000000. Unset gives 0, which RunXt takes as the model's
    // clock.
    const int32_t hz = static_cast<int32_t>(
        std::getenv("LOOPS_MHZ") != nullptr ? std::atof(std::getenv("LOOPS_MHZ")) * 1e6 : 0);
    std::printf("%-22s %10s %10s %12s %12s %9s%s\n", "loop", "ns/instr", "us/pass", "passes",
                "handler", "x real", trace ? "   console lines" : "");
    int failures = 0;
    for (const Loop& loop : kLoops) {
        // Compares the text of the names, as one side is a std::string.
        if (only != "all" && only != loop.name) {
            continue;
        }
        const std::vector<uint8_t> program = Assemble(loop);
        if (program.empty()) {
            std::printf("%-22s does not assemble\n", loop.name);
            ++failures;
            continue;
        }
        // trace and hz apply to the XT alone; the 386 runs at the clock its own set-up gives it.
        const Figures f =
            loop.board == Board::kXt ? RunXt(program, ms, trace, hz) : RunAt386(program, ms);
        if (!f.ran) {
            std::printf("%-22s did not run\n", loop.name);
            ++failures;
            continue;
        }
        // The 3 are the counter's add, adc and jmp. A pass of out_cga_mode_flip is 2 + 3 = 5
        // instructions; timer_18k has 1 + 3 = 4 per pass and 7 per handler entry. On the 386 each
        // entry also stands for one attempt at the faulting mov, so it counts 3 + 1 = 4.
        const uint64_t instructions = f.passes * (uint64_t(loop.bodyInstructions) + 3) +
                                      f.entries * uint64_t(loop.handlerInstructions) +
                                      (loop.board == Board::kAt386 ? f.entries : 0);
        // The 386 handler returns to the instruction that faulted, so the body never completes and
        // passes stays 0; the entries are the unit of work there, and us/pass means time per
        // fault.
        const uint64_t operations = loop.board == Board::kAt386 ? f.entries : f.passes;
        // Shows 0.0 instead of dividing by zero when nothing was counted. The last column is
        // emulated over host time: 0.2 s run in 0.01 s prints 20.00.
        std::printf("%-22s %10.1f %10.3f %12llu %12llu %9.2f", loop.name,
                    instructions ? f.hostSeconds * 1e9 / double(instructions) : 0.0,
                    operations ? f.hostSeconds * 1e6 / double(operations) : 0.0,
                    static_cast<unsigned long long>(f.passes),
                    static_cast<unsigned long long>(f.entries), f.guestSeconds / f.hostSeconds);
        if (trace) {
            std::printf("   %llu", static_cast<unsigned long long>(f.consoleLines));
        }
        // The raw AX in hexadecimal, AH and AL together, so a value in either half is enough to
        // show it.
        if (f.status != 0) {
            std::printf("   (status %04X)", f.status);
        }
        std::printf("\n");
        // Lets each row appear as soon as its loop ends even when output goes to a pipe, and puts
        // it ahead of anything nasm prints for the next loop.
        std::fflush(stdout);
    }
    // A loop that fails to assemble or run doesn't stop the others; it is remembered in the exit
    // status.
    return failures == 0 ? 0 : 1;
}
