// SPDX-License-Identifier: GPL-2.0-or-later
// Trace describer of the expanded memory services (INT 67h), written with "DOSMode" on: one
// line per EMS function, with the arguments of a few.
#include "emu/cpu/x86_cpu.h"
#include "emu/machines/bios_trace_support.h"
#include "emu/machines/bios_x86.h"

namespace emu {

using bios_trace::Slot;

namespace {

// The lines of AH 40h-5Dh (null: no line); AH=44h has arguments, AH=54h a line per AL.
const char* const kEmsTexts[0x1E] = {
    // 40h
    "INT 67h AH=%.2lXh \"EMM - Get status\"",
    // 41h
    "INT 67h AH=%.2lXh \"EMM - Get memory segment\"",
    // 42h
    "INT 67h AH=%.2lXh \"EMM - Get number of total and free memory pages\"",
    // 43h
    "INT 67h AH=%.2lXh \"EMM - Get handle and Allocate memory pages\"",
    // 44h
    "INT 67h AH=%.2lXh \"EMM - Map memory to address space (handle=%ld, page[%ld]->RAM[%ld])\"",
    // 45h
    "INT 67h AH=%.2lXh \"EMM - Release handle and Free memory pages\"",
    // 46h
    "INT 67h AH=%.2lXh \"EMM - Get version\"",
    // 47h
    "INT 67h AH=%.2lXh \"EMM - Save mapping state\"",
    // 48h
    "INT 67h AH=%.2lXh \"EMM - Restore mapping state\"",
    nullptr,  // 49h
    nullptr,  // 4Ah
    // 4Bh
    "INT 67h AH=%.2lXh \"EMM - Get number of handles\"",
    // 4Ch
    "INT 67h AH=%.2lXh \"EMM - Get number of pages owned by handle\"",
    // 4Dh
    "INT 67h AH=%.2lXh \"EMM - Get pages list for all handles\"",
    // 4Eh
    "INT 67h AH=%.2lXh \"EMM - Get/set page mapping\"",
    // 4Fh
    "INT 67h AH=%.2lXh \"EMM - Get/set partial page mapping\"",
    // 50h
    "INT 67h AH=%.2lXh \"EMM - Map/unmap multiple pages\"",
    // 51h
    "INT 67h AH=%.2lXh \"EMM - Reallocate pages\"",
    // 52h
    "INT 67h AH=%.2lXh \"EMM - Get/set handle attributes\"",
    // 53h
    "INT 67h AH=%.2lXh \"EMM - Get/set handle name\"",
    nullptr,  // 54h
    // 55h
    "INT 67h AH=%.2lXh \"EMM - Change page mapping and jump\"",
    // 56h
    "INT 67h AH=%.2lXh \"EMM - Change page mapping and call\"",
    // 57h
    "INT 67h AH=%.2lXh \"EMM - Move/exchange memory region\"",
    // 58h
    "INT 67h AH=%.2lXh \"EMM - Get mappable physical addresses\"",
    // 59h
    "INT 67h AH=%.2lXh \"EMM - Get memory hardware information\"",
    // 5Ah
    "INT 67h AH=%.2lXh \"EMM - Allocate standard/raw memory pages\"",
    // 5Bh
    "INT 67h AH=%.2lXh \"EMM - Alternate mapping register set\"",
    // 5Ch
    "INT 67h AH=%.2lXh \"EMM - Prepare memory hardware for warm boot\"",
    // 5Dh
    "INT 67h AH=%.2lXh \"EMM - Enable/disable OS specific functions\"",
};

}  // namespace

// Chooses a text by AH, and for AH=54h by AL, and passes it with the register values to TraceLine,
// whose result becomes the return value. *known is written on the paths without a line alone and
// keeps the caller's value on the others, so the caller must set it beforehand.
bool BiosX86::DescribeInt67(BiosX86* bios, X86CpuBase* cpu, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool* known, uint32_t) {
    if (!bios->dosMode || cpu == nullptr) {
        *known = false;
        return false;
    }
    const uint32_t ah = cpu->AH();
    const uint32_t al = cpu->AL();
    // The range test comes first so that an AH at or beyond kFunctions67 never indexes the switch
    // arrays. Such a call has both flags false but can still reach TraceLine below.
    const bool t = ah < kFunctions67 && Slot(traceFunctions, ah);
    const bool b = ah < kFunctions67 && Slot(breakFunctions, ah);
    // DEh lies outside the table's 40h-5Dh, so without this test the call would end as unknown.
    if (ah == 0xDE) {
        return bios->TraceLine(t, b, "INT 67h AH=%.2lXh \"EMM - VCPI services\"", ah);
    }
    // This has to come before the table lookup: the entry for 54h is null, and the lookup would
    // report the function as unknown. All values of AL return from inside the switch, so nothing
    // falls through to the table.
    if (ah == 0x54) {
        switch (al) {
            case 0x00:
                return bios->TraceLine(
                    t, b,
                    "INT 67h AH=%.2lXh \"EMM - Get handle directory to ES:DI=[%.4lXh:%.4lXh]\"", ah,
                    uint32_t{cpu->ES.selector}, uint32_t{cpu->DI()});
            case 0x01:
                return bios->TraceLine(t, b,
                                       "INT 67h AH=%.2lXh \"EMM - Search for named handle, "
                                       "name[8]=DS:SI=[%.4lXh:%.4lXh]\"",
                                       ah, uint32_t{cpu->DS.selector}, uint32_t{cpu->SI()});
            case 0x02:
                return bios->TraceLine(
                    t, b, "INT 67h AH=%.2lXh \"EMM - Get total number of handles to BX\"", ah);
            default:
                return bios->TraceLine(
                    t, b, "INT 67h AH=%.2lXh \"EMM - Get handle directory (unknown subfunction)\"",
                    ah);
        }
    }
    // The range test guards the subtraction as well as the array: AH=44h gives index 4 and AH=5Dh
    // gives 1Dh, the last of the 1Eh entries, while AH=3Fh would wrap to a huge unsigned index.
    const char* text = ah >= 0x40 && ah <= 0x5D ? kEmsTexts[ah - 0x40] : nullptr;
    // Two cases meet here: an AH outside the table, and a gap inside it such as 49h or 4Ah.
    if (text == nullptr) {
        *known = false;
        return false;
    }
    if (ah == 0x44) {
        // The one table text with four conversions, filled in the order AH, DX, BX, AL. DX=3,
        // BX=10h and AL=2 print as handle=3, page[16]->RAM[2].
        return bios->TraceLine(t, b, text, ah, uint32_t{cpu->DX()}, uint32_t{cpu->BX()}, al);
    }
    // The remaining texts hold a single conversion, for AH. A table entry that gains another
    // argument needs a call of its own, like 44h above.
    return bios->TraceLine(t, b, text, ah);
}

}  // namespace emu
