// SPDX-License-Identifier: GPL-2.0-or-later
// The x87 executor: WAIT (9Bh) and the escapes D8h-DFh against the guest's FSAVE image, each
// instruction run on the host's x87 unit (x87_host.cpp). Every model has the unit (CR0.EM, MP and
// TS only make the instructions raise #NM), and no x87 exception ever reaches the guest as #MF
// (the image keeps every exception masked, so each one takes its masked response and sets its
// status flag).
//
// Memory operands pass through the operand buffer: loads read it from guest memory first; stores
// probe their destination with one write (so a segment or page fault comes before the FPU state
// changes), run into the buffer and then write it out. The environment forms (FLDENV, FRSTOR,
// FNSTENV, FNSAVE) move the image to and from guest memory element by element without the host.
//
// With an 8086-class processor the unit is an 8087, whose control word has an interrupt-enable
// mask (IEM, bit 7; FNINIT leaves 03FFh, FDISI sets it, FENI clears it). Later units reserve the
// bit and the host's reads as 0, so on that class the executor carries it in the image across each
// host run.
#include <algorithm>
#include <cstring>

#include "emu/cpu/x86_cpu.h"
#include "emu/cpu/x87/x87_forms.h"
#include "emu/cpu/x87/x87_host.h"
#include "emu/cpu/x87/x87_tags.h"

namespace emu {

namespace {

using x87::MemoryKind;
using x87::RegisterKind;

constexpr uint32_t kEnvironmentElements = 7;
constexpr uint32_t kStackRegisters = 8;
constexpr uint32_t kRegisterBytes = 10;

using x87::kInterruptEnableMask;
// The control-word bits a loaded environment keeps (masks, precision, rounding and infinity
// control); bit 6 always reads 1, bits 13-15 read 0, and bit 7 is the 8087's alone.
constexpr uint16_t kControlKept = 0x1F3F;
constexpr uint16_t kControlAlwaysOne = 0x0040;
// The status word's error summary (bit 7) and busy bit (15): with every exception masked no
// exception is ever pending, so the unit reads both clear.
constexpr uint16_t kStatusSummary = 0x8080;
constexpr uint8_t kOpcodeControlWord = 0xD9;
constexpr uint8_t kRegStoreControlWord = 7;

// The IEM of the image as an instruction starts: the host run drops it (0 where the processor
// is not of the 8086 class, whose unit reserves the bit).
uint16_t KeptMask(const X86CpuBase& c) {
    return c.Is8086Class() ? c.fpu.controlWord & kInterruptEnableMask : 0;
}

// The 8087's IEM after a register form of DBh: FNINIT and FDISI set it, FENI clears it; FNCLEX
// and FSETPM keep it. From the 287 on FENI and FDISI do nothing (and SettleMask ignores the bit).
uint16_t MaskAfterControlForm(uint8_t modrm, uint16_t kept) {
    switch (modrm) {
        case 0xE0:  // FENI
            return 0;
        case 0xE1:  // FDISI
        case 0xE3:  // FNINIT
            return kInterruptEnableMask;
        default:
            return kept;
    }
}

// The image's IEM after a host run: kept, or set after an FNINIT (on the 8086 class).
void SettleMask(X86CpuBase& c, uint16_t kept, bool initialised) {
    if (c.Is8086Class()) {
        c.fpu.controlWord = static_cast<uint16_t>((c.fpu.controlWord & ~kInterruptEnableMask) |
                                                  (initialised ? kInterruptEnableMask : kept));
    }
}

int32_t Cost(const X86CpuBase& c, uint16_t id) {
    return c.cycleTable[size_t{id} * 2 + c.memoryOperand];
}

// A failed step: the fault is queued by whoever raised it. An abandoned instruction with an
// exception pending is charged id (the FWAIT entry unless a store's final write failed).
bool Failed(const X86CpuBase& c, int32_t* extra, uint16_t id = x87::kIdFwait) {
    if (c.instructionFault && c.exceptionVector >= 0) {
        *extra += Cost(c, id);
    }
    return false;
}

// A form the executor does not decode: nothing on the 8086 class (at the FWAIT cost), #NM on
// every later model. The 8086 and 8088 have no exception 7: they pass every escape to the
// coprocessor and go on, and the 8087 ignores the forms it does not know.
bool Undecoded(X86CpuBase& c, int32_t* extra) {
    if (c.Is8086Class()) {
        *extra += Cost(c, x87::kIdFwait);
        return true;
    }
    c.RaiseNm();
    return Failed(c, extra);
}

// ---- Environment forms ----

// The image's control, status and tag words and its four pointer dwords, in FSAVE order.
uint32_t ImageDword(const FpuImage& image, uint32_t index) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&image) + index * 4, 4);
    return value;
}

// FLDENV's part of FLDENV and FRSTOR: seven dwords (32-bit operand size) or words; the control,
// status and tag words are kept as the unit keeps them (an FNSTENV, FNSAVE or FNSTSW AX straight
// after reads them as any other instruction would), the pointers read and dropped. FLDENV leaves
// the physical registers as they are, so a new TOP in the status word rotates the image's
// stack-order register slots with it (FRSTOR loads the slots itself and passes false).
bool LoadEnvironment(X86CpuBase& c, bool keepPhysicalRegisters) {
    const bool wide = c.operandSize32 != 0;
    for (uint32_t i = 0; i < kEnvironmentElements; ++i) {
        uint16_t value = 0;
        if (wide) {
            uint32_t dword = 0;
            if (!c.ReadDword(c.operandSegment, c.effectiveAddress, &dword)) {
                return false;
            }
            value = static_cast<uint16_t>(dword);
        } else if (!c.ReadWord(c.operandSegment, c.effectiveAddress, &value)) {
            return false;
        }
        if (i == 0) {
            const uint16_t mask = c.Is8086Class() ? value & kInterruptEnableMask : 0;
            c.fpu.controlWord =
                (value & kControlKept) | x87::kExceptionMasks | kControlAlwaysOne | mask;
        } else if (i == 1) {
            const uint32_t oldTop = (c.fpu.statusWord >> 11) & 7;
            const uint32_t newTop = (value >> 11) & 7;
            if (keepPhysicalRegisters && newTop != oldTop) {
                // ST(j) becomes physical register newTop + j, which was ST(j + newTop - oldTop).
                const uint32_t shift = (newTop - oldTop) & 7;
                std::rotate(c.fpu.registers.begin(),
                            c.fpu.registers.begin() + shift * kRegisterBytes,
                            c.fpu.registers.end());
            }
            c.fpu.statusWord = value & ~kStatusSummary;
        } else if (i == 2) {
            c.fpu.tagWord = value;
        }
        c.effectiveAddress += wide ? 4 : 2;
    }
    return true;
}

// After FLDENV or FRSTOR: from the 387 on a loaded tag only says whether its register is empty,
// and each register in use takes the tag of its contents (the 8087 and the 287 keep the tags as
// loaded). The tag word is by physical register; the image holds ST(i) = physical TOP + i.
void TagLoadedRegisters(X86CpuBase& c) {
    if (c.modelCode <= ModelClass::kLast286) {
        return;
    }
    const uint32_t top = (c.fpu.statusWord >> 11) & 7;
    uint32_t tags = c.fpu.tagWord;
    for (uint32_t physical = 0; physical < kStackRegisters; ++physical) {
        const uint32_t shift = 2 * physical;
        if (((tags >> shift) & 3) != 3) {
            const uint8_t* field = c.fpu.registers.data() + ((physical - top) & 7) * kRegisterBytes;
            tags = (tags & ~(3u << shift)) | (uint32_t{x87::TagOf(field)} << shift);
        }
    }
    c.fpu.tagWord = static_cast<uint16_t>(tags);
}

bool StoreEnvironment(X86CpuBase& c) {
    const bool wide = c.operandSize32 != 0;
    for (uint32_t i = 0; i < kEnvironmentElements; ++i) {
        uint32_t value = ImageDword(c.fpu, i);
        if (i == 0) {
            // A loaded saved state may carry clear masks; the guest never sees them.
            value |= x87::kExceptionMasks;
        }
        const bool written =
            wide ? c.WriteDword(c.operandSegment, c.effectiveAddress, value)
                 : c.WriteWord(c.operandSegment, c.effectiveAddress, static_cast<uint16_t>(value));
        if (!written) {
            return false;
        }
        c.effectiveAddress += wide ? 4 : 2;
    }
    return true;
}

bool RestoreRegisters(X86CpuBase& c) {
    for (uint32_t i = 0; i < kStackRegisters; ++i) {
        if (!c.ReadTword(c.operandSegment, c.effectiveAddress,
                         c.fpu.registers.data() + i * kRegisterBytes)) {
            return false;
        }
        c.effectiveAddress += kRegisterBytes;
    }
    return true;
}

bool SaveRegisters(X86CpuBase& c) {
    for (uint32_t i = 0; i < kStackRegisters; ++i) {
        if (!c.WriteTword(c.operandSegment, c.effectiveAddress,
                          c.fpu.registers.data() + i * kRegisterBytes)) {
            return false;
        }
        c.effectiveAddress += kRegisterBytes;
    }
    return true;
}

// ---- Stores ----

uint32_t StoreWidth(MemoryKind kind) {
    switch (kind) {
        case MemoryKind::kStore16:
            return 2;
        case MemoryKind::kStore32:
            return 4;
        case MemoryKind::kStore64:
            return 8;
        default:
            return 10;
    }
}

// Width bytes of data to the operand's address.
bool WriteOperand(X86CpuBase& c, uint32_t width, const uint8_t* data) {
    switch (width) {
        case 2:
            return c.WriteWord(c.operandSegment, c.effectiveAddress, LoadU16(data));
        case 4:
            return c.WriteDword(c.operandSegment, c.effectiveAddress, LoadU32(data));
        case 8: {
            uint64_t value = 0;
            std::memcpy(&value, data, 8);
            return c.WriteQword(c.operandSegment, c.effectiveAddress, value);
        }
        default:
            return c.WriteTword(c.operandSegment, c.effectiveAddress, data);
    }
}

bool Store(X86CpuBase& c, uint8_t opcode, uint8_t reg, const x87::MemoryForm& form,
           int32_t* extra) {
    const uint32_t width = StoreWidth(form.kind);
    uint8_t* buffer = c.operandScratch.data();
    // The probe: zero, or for the 10-byte stores the buffer as it stands.
    static constexpr uint8_t kZero[8] = {};
    if (!WriteOperand(c, width, width == 10 ? buffer : kZero)) {
        return Failed(c, extra);
    }
    const uint16_t kept = KeptMask(c);
    x87::RunMemoryForm(c.fpu, opcode, reg, buffer);
    SettleMask(c, kept, false);
    if (opcode == kOpcodeControlWord && reg == kRegStoreControlWord) {
        StoreU16(buffer, static_cast<uint16_t>(LoadU16(buffer) | kept));
    }
    if (!WriteOperand(c, width, buffer)) {
        // The FPU state has changed already (a popping store has popped).
        return Failed(c, extra, form.id);
    }
    *extra += Cost(c, form.id);
    return true;
}

// ---- Memory and register forms ----

bool DecodeOperand(X86CpuBase& c, uint8_t modrm, int32_t* extra, bool word, bool read) {
    if (word) {
        return c.addressSize32 == 0 ? c.DecodeModRm16Word(modrm, extra, read)
                                    : c.DecodeModRm32Word(modrm, extra, read);
    }
    return c.addressSize32 == 0 ? c.DecodeModRm16Dword(modrm, extra, read)
                                : c.DecodeModRm32Dword(modrm, extra, read);
}

bool ExecuteMemoryForm(X86CpuBase& c, uint8_t opcode, uint8_t modrm, int32_t* extra) {
    const uint8_t reg = (modrm >> 3) & 7;
    const x87::MemoryForm form = x87::ClassifyMemory(opcode, reg);
    const MemoryKind kind = form.kind;
    // The 16- and 32-bit loads let the decoder read their operand; everything else decodes the
    // address only.
    const bool word = kind == MemoryKind::kLoad16 || kind == MemoryKind::kLoadControlWord ||
                      kind == MemoryKind::kStore16;
    const bool read = kind == MemoryKind::kLoad16 || kind == MemoryKind::kLoad32 ||
                      kind == MemoryKind::kLoadControlWord;
    if (!DecodeOperand(c, modrm, extra, word, read)) {
        return Failed(c, extra);
    }
    uint8_t* buffer = c.operandScratch.data();
    switch (kind) {
        case MemoryKind::kUndecoded:
            return Undecoded(c, extra);
        case MemoryKind::kLoad16:
        case MemoryKind::kLoad32:
            break;
        case MemoryKind::kLoad64: {
            uint64_t value = 0;
            if (!c.ReadQword(c.operandSegment, c.effectiveAddress, &value)) {
                return Failed(c, extra);
            }
            std::memcpy(buffer, &value, 8);
            break;
        }
        case MemoryKind::kLoad80:
            if (!c.ReadTword(c.operandSegment, c.effectiveAddress, buffer)) {
                return Failed(c, extra);
            }
            break;
        case MemoryKind::kLoadControlWord: {
            // The guest's masks never reach the host; the buffer keeps the value as read.
            const uint16_t value = LoadU16(buffer);
            StoreU16(buffer, value | x87::kExceptionMasks);
            x87::RunMemoryForm(c.fpu, opcode, reg, buffer);
            SettleMask(c, value & kInterruptEnableMask, false);
            StoreU16(buffer, value);
            *extra += Cost(c, form.id);
            return true;
        }
        case MemoryKind::kStore16:
        case MemoryKind::kStore32:
        case MemoryKind::kStore64:
        case MemoryKind::kStore80:
            return Store(c, opcode, reg, form, extra);
        case MemoryKind::kLoadEnvironment:
            if (!LoadEnvironment(c, true)) {
                return Failed(c, extra);
            }
            TagLoadedRegisters(c);
            *extra += Cost(c, form.id);
            return true;
        case MemoryKind::kRestore:
            if (!LoadEnvironment(c, false) || !RestoreRegisters(c)) {
                return Failed(c, extra);
            }
            TagLoadedRegisters(c);
            *extra += Cost(c, form.id);
            return true;
        case MemoryKind::kStoreEnvironment:
            if (!StoreEnvironment(c)) {
                return Failed(c, extra);
            }
            *extra += Cost(c, form.id);
            return true;
        case MemoryKind::kSave:
            if (!StoreEnvironment(c) || !SaveRegisters(c)) {
                return Failed(c, extra);
            }
            x87::RunRegisterForm(c.fpu, 0xDB, 0xE3);  // FNINIT
            SettleMask(c, 0, true);
            *extra += Cost(c, form.id);
            return true;
    }
    const uint16_t kept = KeptMask(c);
    x87::RunMemoryForm(c.fpu, opcode, reg, buffer);
    SettleMask(c, kept, false);
    *extra += Cost(c, form.id);
    return true;
}

bool ExecuteRegisterForm(X86CpuBase& c, uint8_t opcode, uint8_t modrm, int32_t* extra) {
    const x87::RegisterForm form = x87::ClassifyRegister(opcode, modrm);
    if (form.kind == RegisterKind::kUndecoded) {
        return Undecoded(c, extra);
    }
    switch (form.gate) {
        case x87::Gate::kAll:
            break;
        case x87::Gate::kNo8086:
            if (c.Is8086Class()) {
                return Undecoded(c, extra);
            }
            break;
        case x87::Gate::kFrom386:
            if (c.modelCode <= ModelClass::kLast286) {
                return Undecoded(c, extra);
            }
            break;
        case x87::Gate::kP6:
            if (c.modelCode <= ModelClass::kLastP5) {
                return Undecoded(c, extra);
            }
            break;
    }
    const uint16_t kept = KeptMask(c);
    switch (form.kind) {
        case RegisterKind::kPlain:
            x87::RunRegisterForm(c.fpu, opcode, modrm);
            SettleMask(c, opcode == 0xDB ? MaskAfterControlForm(modrm, kept) : kept, false);
            break;
        case RegisterKind::kFlags:
            x87::RunFlagsForm(c.fpu, opcode, modrm, &c.EFLAGS);
            SettleMask(c, kept, false);
            break;
        default:  // FNSTSW AX: the status word as the last instruction saved it.
            X86CpuBase::SetLow16(c.EAX, c.fpu.statusWord);
            break;
    }
    *extra += Cost(c, form.id);
    return true;
}

}  // namespace

bool X86CpuBase::ExecuteFpu(uint8_t op, int32_t* extra) {
    // From the 286 on CR0 (the MSW) can take the unit away: an escape raises #NM while EM or TS
    // is set, WAIT while MP and TS are, before anything is fetched or touched. A system emulating
    // the unit sets EM; one switching the unit's state between tasks lazily relies on TS (which
    // every task switch sets) to learn of a task's first x87 instruction.
    if (!Is8086Class() && (op == 0x9B ? fpuWaitTraps : fpuUnavailable)) {
        RaiseNm();
        return Failed(*this, extra);
    }
    if (op == 0x9B) {
        // WAIT: no x87 exception is ever pending.
        *extra += Cost(*this, x87::kIdFwait);
        return true;
    }
    uint8_t modrm = 0;
    if (!FetchByte(&modrm)) {
        return Failed(*this, extra);
    }
    return modrm >= 0xC0 ? ExecuteRegisterForm(*this, op, modrm, extra)
                         : ExecuteMemoryForm(*this, op, modrm, extra);
}

}  // namespace emu
