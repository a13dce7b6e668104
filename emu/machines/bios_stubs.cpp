// SPDX-License-Identifier: GPL-2.0-or-later
// The BIOS's host calls: the ROM stubs byte for byte, the "EmuInt" hook declarations, the F1 nn
// dispatcher and the re-planting of the stubs at the first bootstrap interrupt.
//
// A stub executes F1 nn to call the host service of vector nn. When the service declines (a
// vector switched off, or one without a host service) F1 nn has no effect and the stub goes on,
// so the caller gets its registers back unchanged.
#include <array>
#include <cinttypes>
#include <cstring>

#include "common/strings.h"
#include "emu/core/machine_interface.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/cpu_device.h"
#include "emu/cpu/x86_cpu.h"
#include "emu/machines/bios_x86.h"

namespace emu {

namespace {

constexpr uint32_t kEquipmentWord = 0x410;
constexpr uint32_t kMemorySizeWord = 0x413;
constexpr uint8_t kHostCall = 0xF1;
constexpr uint32_t kEmsVector = 0x67;
constexpr uint32_t kDiskVector2 = 0x40;
// The EMS stub and the device name behind it.
constexpr uint32_t kEmsStubRoom = 0x14;
constexpr char kEmsDeviceName[] = "EMMXXXX0";

// Writes bytes at *address when they fit below the end of memory and advances it.
void EmitBytes(uint32_t* address, MemoryInterface* memory, const uint8_t* bytes, uint32_t count) {
    if (address == nullptr || memory == nullptr || memory->RamBase() == nullptr) {
        return;
    }
    if (uint64_t{*address} + count > memory->MemorySize()) {
        return;
    }
    std::memcpy(memory->RamBase() + *address, bytes, count);
    *address += count;
}

}  // namespace

X86CpuBase* BiosX86::AsX86(CpuInterface* processor) {
    if (processor == nullptr || processor->GetArchitecture() != 1) {
        return nullptr;
    }
    return dynamic_cast<X86CpuBase*>(processor);
}

// ---- Hook declarations --------------------------------------------------------------------

bool BiosX86::DeclareEmuIntHook(uint32_t vector) {
    common::NarrowString hookName;
    hookName.AppendFormat("EmuInt%.lX", static_cast<unsigned long>(vector));
    if (!params->Remove(hookName.CStr())) {
        return false;
    }
    return params->AddVectorHookFixed(hookName.CStr(), true, vector, 1, &BiosX86::OnEmuInt);
}

bool BiosX86::RegisterEmuInts() {
    for (uint32_t v = 0; v < kVectorCount; ++v) {
        if (!ownVector[v]) {
            continue;
        }
        // The AT services (INT 15h and the clock interrupt) need a processor above the 8086.
        if ((v == 0x15 || v == 0x70) && !IsAbove8086()) {
            continue;
        }
        if (running) {
            return false;
        }
        if (!DeclareEmuIntHook(v)) {
            return false;
        }
        emulated[v] = true;
    }
    return true;
}

bool BiosX86::RegisterEmuInt(uint32_t vector, bool enable) {
    if (vector >= kVectorCount || !ownVector[vector]) {
        return false;
    }
    if (!running) {
        if (!DeclareEmuIntHook(vector)) {
            return false;
        }
        emulated[vector] = true;
        return true;
    }
    // Running: the hook was declared before the start; only the stub is written, over whatever
    // lies there (a loaded ROM image included).
    if (!enable) {
        return false;
    }
    replantPending = true;
    if (stubOffset[vector] == 0) {
        return false;
    }
    uint32_t address = stubSegment[vector] * 16 + stubOffset[vector];
    stubEmitter[vector](static_cast<uint8_t>(vector), &address, memory);
    emulated[vector] = true;
    return true;
}

// ---- The F1 nn dispatcher -----------------------------------------------------------------

bool BiosX86::OnEmuInt(void* context, uint32_t vector, uint32_t /*a*/, uint32_t /*b*/,
                       CpuInterface* cpuInterface, uint64_t* cycles) {
    auto* bios = static_cast<BiosX86*>(static_cast<Device*>(context));
    X86CpuBase* x86 = AsX86(cpuInterface);
    if (bios == nullptr || vector >= kVectorCount || x86 == nullptr || !bios->emulated[vector]) {
        if (cycles != nullptr) {
            *cycles = 0;
        }
        return false;
    }
    if (bios->machine != nullptr) {
        bios->machine->SuspendBreaks(true);
    }
    bool handled = false;
    switch (vector) {
        case 0x05:
        case 0x0B:
        case 0x0C:
        case 0x0E:
        case 0x17:
            handled = true;
            break;
        case 0x11: {
            // The equipment word; the upper half of EAX is cleared.
            uint16_t word = 0;
            if (!x86->ReadLinearWord(kEquipmentWord, &word, true)) {
                word = 0;
            }
            x86->EAX = word;
            handled = true;
            break;
        }
        case 0x12: {
            // The memory size in KB; the upper half of EAX stays.
            uint16_t word = 0;
            if (!x86->ReadLinearWord(kMemorySizeWord, &word, true)) {
                word = 0;
            }
            X86CpuBase::SetLow16(x86->EAX, word);
            handled = true;
            break;
        }
        case 0x14:
            // No serial service: every function answers a time-out.
            X86CpuBase::SetHigh8(x86->EAX, 0xFF);
            handled = true;
            break;
        case 0x70:
            // The AT stub does the work itself; the host only acknowledges on such processors.
            handled = bios->IsAbove8086();
            break;
        default:
            // INT 40h shares the INT 13h service, which tells the two apart by the vector.
            if (ServiceHandler handler = bios->serviceHandler[vector]) {
                handled = (bios->*handler)(vector, x86);
            }
            break;
    }
    if (bios->machine != nullptr) {
        bios->machine->SuspendBreaks(false);
    }
    return handled;
}

// ---- Interrupt trace hook and re-planting -------------------------------------------------

bool BiosX86::OnInterruptTrace(void* context, uint32_t vector, uint32_t /*a*/, uint32_t /*b*/,
                               CpuInterface* cpuInterface, uint64_t* cycles) {
    auto* bios = static_cast<BiosX86*>(static_cast<Device*>(context));
    if (bios == nullptr || vector >= kVectorCount) {
        return false;
    }
    if (bios->replantPending && vector == 0x19) {
        bios->ReplantStubs();
    }
    TraceDescriber describe = bios->describer[vector];
    if (describe == nullptr) {
        return false;
    }
    const uint32_t switches = vector == kDiskVector2 ? 0x13 : vector;
    X86CpuBase* x86 = AsX86(cpuInterface);
    bool known = true;
    bios->traceBreakTaken = false;
    bool held = describe(bios, x86, bios->memory, bios->functionTrace[switches],
                         bios->functionBreak[switches], &known, vector);
    if (!held && !known) {
        const uint32_t ah = x86 != nullptr ? (x86->EAX >> 8) & 0xFF : 0;
        held = bios->TraceCheckBreak(bios->traceInt[vector], bios->breakInt[vector],
                                     "INT %.2lXh AH=%.2lXh (unknown)", vector, ah);
        bios->traceBreakTaken = held;
    }
    if (!held) {
        return false;
    }
    if (cycles != nullptr) {
        *cycles = 0;
    }
    if (bios->traceBreakTaken && x86 != nullptr) {
        // A break stops before the interrupt is delivered and must not lose it: the
        // instruction is abandoned, so an INT n runs again after the resume, and a hardware
        // interrupt, whose request the controller takes only once it is delivered, stays
        // pending and comes again.
        x86->RewindInstruction();
    }
    bios->traceBreakTaken = false;
    return true;
}

void BiosX86::ReplantStubs() {
    replantPending = false;
    for (uint32_t v = 0; v < kVectorCount; ++v) {
        if (!emulated[v] || !ownVector[v]) {
            continue;
        }
        uint32_t address = GetVector(v);
        if (v == kEmsVector && emulated[kDiskVector2] && ownVector[kDiskVector2]) {
            // The EMS stub lies in the paragraphs after the second disk entry point.
            const uint32_t disk = GetVector(kDiskVector2);
            address = disk == 0 ? 0 : ((disk + 0x10) & 0x3FFFF0) + 0x20;
        }
        if (address != 0) {
            stubEmitter[v](static_cast<uint8_t>(v), &address, memory);
        }
    }
    // The self test summed its ROM before the stubs were in it.
    if (ownRom) {
        SetRomChecksum();
    }
    if (machine != nullptr) {
        if (CpuInterface* main = machine->GetMainCpu()) {
            main->OnMemoryRemap();
        }
    }
}

// ---- Stub forms ---------------------------------------------------------------------------

void BiosX86::EmitEmuIntRetf2Stub(uint8_t vector, uint32_t* address, MemoryInterface* memory) {
    // host call; STI; RETF 2
    const uint8_t bytes[] = {kHostCall, vector, 0xFB, 0xCA, 0x02, 0x00};
    EmitBytes(address, memory, bytes, sizeof(bytes));
}

void BiosX86::EmitEmuIntIretStub(uint8_t vector, uint32_t* address, MemoryInterface* memory) {
    // host call; IRET
    const uint8_t bytes[] = {kHostCall, vector, 0xCF};
    EmitBytes(address, memory, bytes, sizeof(bytes));
}

void BiosX86::EmitEmuIntCarryIretStub(uint8_t vector, uint32_t* address, MemoryInterface* memory) {
    // A service that answers in CF and returns, as the IBM BIOS's does, by IRET: the carry goes
    // into the FLAGS the interrupt saved, and the caller gets every other flag back as it was.
    // clang-format off
    const uint8_t bytes[] = {
        kHostCall, vector,
        0x55,                    // PUSH BP
        0x8B, 0xEC,              // MOV BP,SP
        0x72, 0x06,              // JC set
        0x80, 0x66, 0x06, 0xFE,  // AND BYTE [BP+6],FEh
        0xEB, 0x04,              // JMP done
        0x80, 0x4E, 0x06, 0x01,  // set: OR BYTE [BP+6],01h
        0x5D,                    // done: POP BP
        0xCF,                    // IRET
    };
    // clang-format on
    EmitBytes(address, memory, bytes, sizeof(bytes));
}

void BiosX86::EmitIretStub(uint8_t /*vector*/, uint32_t* address, MemoryInterface* memory) {
    const uint8_t bytes[] = {0xCF};
    EmitBytes(address, memory, bytes, sizeof(bytes));
}

void BiosX86::EmitRetf2Stub(uint8_t /*vector*/, uint32_t* address, MemoryInterface* memory) {
    // STI; RETF 2
    const uint8_t bytes[] = {0xFB, 0xCA, 0x02, 0x00};
    EmitBytes(address, memory, bytes, sizeof(bytes));
}

void BiosX86::EmitEoiStub(uint8_t /*vector*/, uint32_t* address, MemoryInterface* memory) {
    // PUSH AX; MOV AL,20h; OUT 20h,AL; POP AX; IRET
    const uint8_t bytes[] = {0x50, 0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF};
    EmitBytes(address, memory, bytes, sizeof(bytes));
}

void BiosX86::EmitTimerStub(uint8_t vector, uint32_t* address, MemoryInterface* memory) {
    // The host tick first, then the user hook INT 1Ch with every register saved, then the
    // end of interrupt.
    // clang-format off
    const uint8_t bytes[] = {
        kHostCall, vector,
        0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x57, 0x06, 0x1E,  // PUSH AX CX DX BX BP SI DI ES DS
        0xCD, 0x1C,                                            // INT 1Ch
        0xB0, 0x20, 0xE6, 0x20,                                // MOV AL,20h; OUT 20h,AL
        0x1F, 0x07, 0x5F, 0x5E, 0x5D, 0x5B, 0x5A, 0x59, 0x58,  // POP DS ES DI SI BP BX DX CX AX
        0xCF,                                                  // IRET
    };
    // clang-format on
    EmitBytes(address, memory, bytes, sizeof(bytes));
}

std::array<uint8_t, BiosX86::kKeyboardStubSize> BiosX86::KeyboardStubBytes(uint8_t vector) {
    // The scan code is read into AL before the host call. The JNC skips the host call only when
    // an INT 15h hook would have cleared carry; here carry is always set. Behind the IRET stands
    // the pause, which the service enters in place of the EOI: it ends the interrupt, waits with
    // interrupts on until a later key clears the hold flag (0040:0018 bit 3) and returns through
    // the POPs.
    // clang-format off
    return {
        0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x57, 0x1E, 0x06,  // PUSH AX CX DX BX BP SI DI DS ES
        0xF9,                                                  // STC
        0xB4, 0x4F,                                            // MOV AH,4Fh
        0xE4, 0x60,                                            // IN AL,60h
        0x73, 0x02,                                            // JNC +2
        kHostCall, vector,
        0xB0, 0x20, 0xE6, 0x20,                                // MOV AL,20h; OUT 20h,AL
        0x07, 0x1F, 0x5F, 0x5E, 0x5D, 0x5B, 0x5A, 0x59, 0x58,  // return: POP ES DS ... AX
        0xCF,                                                  // IRET
        0xB0, 0x20, 0xE6, 0x20,                                // pause: MOV AL,20h; OUT 20h,AL
        0xFB,                                                  // STI
        0xB8, 0x40, 0x00,                                      // MOV AX,0040h
        0x8E, 0xD8,                                            // MOV DS,AX
        0xF6, 0x06, 0x18, 0x00, 0x08,                          // hold: TEST BYTE [0018h],08h
        0x75, 0xF9,                                            // JNZ hold
        0xEB, 0xE3,                                            // JMP return
    };
    // clang-format on
}

void BiosX86::EmitKeyboardStub(uint8_t vector, uint32_t* address, MemoryInterface* memory) {
    const std::array<uint8_t, kKeyboardStubSize> bytes = KeyboardStubBytes(vector);
    EmitBytes(address, memory, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

uint32_t BiosX86::KeyboardStubOf(X86CpuBase* c, bool* renewed) {
    *renewed = false;
    if (c == nullptr || memory == nullptr || memory->RamBase() == nullptr ||
        c->EIP < kKeyboardStubCallEnd) {
        return 0;
    }
    const uint32_t stub = c->CS.base + c->EIP - kKeyboardStubCallEnd;
    if (uint64_t{stub} + kKeyboardStubSize > memory->MemorySize()) {
        return 0;
    }
    uint8_t* ram = memory->RamBase() + stub;
    const std::array<uint8_t, kKeyboardStubSize> bytes = KeyboardStubBytes(0x09);
    // The host call and what comes before it name the stub; a machine saved by an earlier build
    // holds it without the pause, which is written anew.
    if (std::memcmp(ram, bytes.data(), kKeyboardStubCallEnd) != 0) {
        return 0;
    }
    if (std::memcmp(ram, bytes.data(), bytes.size()) != 0) {
        std::memcpy(ram, bytes.data(), bytes.size());
        c->InvalidateCodeWindow();
        *renewed = true;
    }
    return stub;
}

void BiosX86::EmitDiskStub(uint8_t /*vector*/, uint32_t* address, MemoryInterface* memory) {
    // Always the INT 13h service, whichever vector the stub is planted for.
    const uint8_t bytes[] = {kHostCall, 0x13, 0xFB, 0xCA, 0x02, 0x00};
    EmitBytes(address, memory, bytes, sizeof(bytes));
}

void BiosX86::EmitKeyWaitStub(uint8_t vector, uint32_t* address, MemoryInterface* memory) {
    // The reads, AH = 00h and its enhanced form 10h, wait in guest code with interrupts on until
    // the keyboard buffer's head (0040:001A) differs from its tail (0040:001C). Only the key
    // checks, AH = 01h and 11h, answer in a flag (ZF) and return through RETF 2; every other
    // function returns through IRET with the caller's flags, as the IBM BIOS does.
    // clang-format off
    const uint8_t bytes[] = {
        0xF6, 0xC4, 0xEF,        // TEST AH,EFh (zero for 00h and 10h)
        0x75, 0x16,              // JNE other
        0xFB,                    // STI
        0x50, 0x1E,              // PUSH AX; PUSH DS
        0xB8, 0x40, 0x00,        // MOV AX,0040h
        0x8E, 0xD8,              // MOV DS,AX
        0xA1, 0x1A, 0x00,        // loop: MOV AX,[001Ah]
        0x3B, 0x06, 0x1C, 0x00,  // CMP AX,[001Ch]
        0x74, 0xF7,              // JE loop
        0x1F, 0x58,              // POP DS; POP AX
        kHostCall, vector,       // keep: host call
        0xCF,                    // IRET
        0x50,                    // other: PUSH AX
        0x80, 0xE4, 0xEF,        // AND AH,EFh
        0x80, 0xFC, 0x01,        // CMP AH,01h
        0x58,                    // POP AX
        0x75, 0xF3,              // JNE keep
        kHostCall, vector,
        0xFB, 0xCA, 0x02, 0x00,  // STI; RETF 2
    };
    // clang-format on
    EmitBytes(address, memory, bytes, sizeof(bytes));
}

void BiosX86::EmitRtcStub(uint8_t /*vector*/, uint32_t* address, MemoryInterface* memory) {
    // Reads status register C to re-arm the clock, then ends the interrupt at both controllers.
    const uint8_t bytes[] = {
        0x50,                    // PUSH AX
        0xB0, 0x0C, 0xE6, 0x70,  // MOV AL,0Ch; OUT 70h,AL
        0xE4, 0x71,              // IN AL,71h
        0xB0, 0x20, 0xE6, 0xA0,  // MOV AL,20h; OUT A0h,AL
        0xE6, 0x20,              // OUT 20h,AL
        0x58, 0xCF,              // POP AX; IRET
    };
    EmitBytes(address, memory, bytes, sizeof(bytes));
}

void BiosX86::EmitNoStub(uint8_t /*vector*/, uint32_t* /*address*/, MemoryInterface* /*memory*/) {}

void BiosX86::EmitEmsStub(uint8_t vector, uint32_t* address, MemoryInterface* memory) {
    if (address == nullptr || memory == nullptr || memory->RamBase() == nullptr ||
        memory->MemorySize() < kEmsStubRoom || *address > memory->MemorySize() - kEmsStubRoom) {
        return;
    }
    uint8_t* ram = memory->RamBase();
    const uint32_t at = *address;
    // The vector points at the stub's paragraph, offset 0.
    const uint32_t entry = uint32_t{vector} * 4;
    if (entry + 4 <= memory->MemorySize()) {
        StoreU16(ram + entry, 0);
        StoreU16(ram + entry + 2, static_cast<uint16_t>(at >> 4));
    }
    const uint8_t call[] = {kHostCall, vector, 0xFB, 0xCA, 0x02, 0x00};
    std::memcpy(ram + at, call, sizeof(call));
    // Bytes 6-9 stay as they are; the name lies where a device driver header keeps it.
    std::memcpy(ram + at + 0x0A, kEmsDeviceName, 8);
    ram[at + 0x12] = 0x00;
    *address = at + 0x13;
}

}  // namespace emu
