// SPDX-License-Identifier: GPL-2.0-or-later
// CPUID, the time-stamp counter (RDTSC, MSR 10h), the model-specific registers of the P6 class
// (RDMSR, WRMSR: the three SYSENTER registers; the counter reads but cannot be written) and the
// fast system calls SYSENTER and SYSEXIT, and the bodies of INVD, WBINVD and INVLPG. The
// two-byte entries (x86_ops_system.cpp, x86_group_system.cpp) make the model, LOCK and privilege
// tests before these run.
//
// The counter advances by the processor clock time elapsed since its last read, and by 1 at
// least, so that it never repeats a value. An MSR number that is not modelled reads as 0 and
// writes nothing, without a fault; the instruction then completes uncharged.
#include "emu/cpu/x86_ops.h"

namespace emu {

namespace {

constexpr uint32_t kMsrTimeStamp = 0x10;
constexpr uint32_t kMsrSysenterCs = 0x174;
constexpr uint32_t kMsrSysenterEsp = 0x175;
constexpr uint32_t kMsrSysenterEip = 0x176;

// "GenuineIntel" in EBX, EDX, ECX.
constexpr uint32_t kVendorEbx = 0x756E6547;
constexpr uint32_t kVendorEdx = 0x49656E69;
constexpr uint32_t kVendorEcx = 0x6C65746E;

struct CpuidLeaf {
    uint32_t eax, ebx, ecx, edx;
};
// Leaf 1 of the P5 class (FPU, TSC, CX8) and of the P6 class (also MSR and CMOV); leaf 2 of the
// P6 class. No leaf reports MMX, SSE or SYSENTER.
constexpr CpuidLeaf kP5Leaf1 = {0x00000513, 0, 0, 0x00000111};
constexpr CpuidLeaf kP6Leaf1 = {0x00000633, 0, 0, 0x00008131};
// The cache and TLB descriptors of the Pentium II of leaf 1's signature (one call): 01h-04h the
// instruction and data TLBs, 08h and 0Ch the 16 KB instruction and data caches, 43h the 512 KB
// second-level cache, all with 32-byte lines.
constexpr CpuidLeaf kP6Leaf2 = {0x03020101, 0, 0, 0x0C040843};

// Flat 4 GB segments of SYSENTER and SYSEXIT, loaded without reading a descriptor table.
constexpr uint32_t kFlatCodeFlags = 0x1C046;
constexpr uint32_t kFlatDataFlags = 0x1C027;

void LoadFlat(SegmentCache* s, uint16_t selector, uint32_t flags, uint8_t access) {
    s->selector = selector;
    s->base = 0;
    s->limit = 0xFFFFFFFF;
    s->lowBound = 0;
    s->highBound = 0xFFFFFFFF;
    s->flags = flags;
    s->dpl = static_cast<uint8_t>((access >> 5) & 3);
    // Limit FFFFh, base 0, the access byte, then G and D/B with limit bits 19-16 Fh.
    s->descriptor = {0xFF, 0xFF, 0, 0, 0, access, 0xCF, 0};
}

// CS and SS after SYSENTER or SYSEXIT: their fast-access numbers and entries (with the two spare
// entries), the code window and the decode state.
void SettleFlatSegments(X86CpuBase& c) {
    c.SettleSegmentNumber(&c.CS);
    c.SettleSegmentNumber(&c.SS);
    c.fastAccess[FastAccessCache::kKeyedEntries].key = FastAccessCache::kInvalidKey;
    c.fastAccess[FastAccessCache::kKeyedEntries + 1].key = FastAccessCache::kInvalidKey;
    c.InvalidateCodeWindow();
}

}  // namespace

bool X86CpuBase::Cpuid() {
    if (TraceCheckBreak(x86::SwitchOn(traceInstruction[kInstructionCpuid]),
                        x86::SwitchOn(breakInstruction[kInstructionCpuid]), "CPUID at [%lX:%llX]",
                        uint32_t{CS.selector}, uint64_t{instructionStart})) {
        return false;
    }
    const uint32_t highest = modelCode <= ModelClass::kLastP5 ? 1 : 2;
    const uint32_t leaf = EAX > highest ? highest : EAX;
    CpuidLeaf answer = {highest, kVendorEbx, kVendorEcx, kVendorEdx};
    if (leaf == 1) {
        answer = highest == 1 ? kP5Leaf1 : kP6Leaf1;
    } else if (leaf == 2) {
        answer = kP6Leaf2;
    }
    EAX = answer.eax;
    EBX = answer.ebx;
    ECX = answer.ecx;
    EDX = answer.edx;
    return true;
}

bool X86CpuBase::Rdtsc(bool checkPrivilege) {
    const uint64_t now = GetClockTime();
    uint64_t step = now - timeStampClockMark;
    if (step == 0) {
        step = 1;
    }
    if (checkPrivilege && operatingMode != kModeReal && (CR4 & Cr4::kTSD) != 0 && cpl != 0) {
        RaiseGp0();
        return false;
    }
    timeStampClockMark = now;
    timeStampCounter += step;
    EAX = static_cast<uint32_t>(timeStampCounter);
    EDX = static_cast<uint32_t>(timeStampCounter >> 32);
    return true;
}

bool X86CpuBase::Rdmsr() {
    if (cpl != 0 || ECX > 0xFFFF) {
        RaiseGp0();
        return false;
    }
    uint64_t value = 0;
    switch (ECX) {
        case kMsrTimeStamp:
            return Rdtsc(false);
        case kMsrSysenterCs:
            value = sysenterCs;
            break;
        case kMsrSysenterEsp:
            value = sysenterEsp;
            break;
        case kMsrSysenterEip:
            value = sysenterEip;
            break;
        default:
            EAX = 0;
            EDX = 0;
            return false;
    }
    EAX = static_cast<uint32_t>(value);
    EDX = static_cast<uint32_t>(value >> 32);
    return true;
}

bool X86CpuBase::Wrmsr() {
    if (cpl != 0 || ECX > 0xFFFF) {
        RaiseGp0();
        return false;
    }
    // Every write drops the translations, whatever the register.
    if (pagingEnabled) {
        FlushTlbs();
    }
    fastAccess.InvalidateAll();
    const uint64_t value = uint64_t{EDX} << 32 | EAX;
    switch (ECX) {
        case kMsrSysenterCs:
            sysenterCs = value;
            return true;
        case kMsrSysenterEsp:
            sysenterEsp = value;
            return true;
        case kMsrSysenterEip:
            sysenterEip = value;
            return true;
        default:
            return false;
    }
}

bool X86CpuBase::Sysenter() {
    const uint16_t cs = static_cast<uint16_t>(sysenterCs & 0xFFFC);
    if ((CR0 & Cr0::kPE) == 0 || cs == 0) {
        RaiseGp0();
        return false;
    }
    LoadFlat(&CS, cs, kFlatCodeFlags, 0x9B);
    LoadFlat(&SS, static_cast<uint16_t>((sysenterCs + 8) & 0xFFFC), kFlatDataFlags, 0x93);
    EIP = static_cast<uint32_t>(sysenterEip);
    ESP = static_cast<uint32_t>(sysenterEsp);
    stackSize32 = 0xFFFFFFFF;
    cpl = 0;
    alignmentCheckActive = false;
    const uint32_t oldFlags = EFLAGS;
    EFLAGS &= ~((Flag::kVM | Flag::kRF | Flag::kIF) & static_cast<uint32_t>(flagsMask));
    if (operatingMode != kModeReal) {
        const bool switched = (EFLAGS & Flag::kVM) != 0 ? EnterVirtual86Mode(false, false)
                                                        : EnterProtectedMode(false, false);
        if (!switched) {
            EFLAGS = oldFlags;
        }
    }
    SettleFlatSegments(*this);
    return true;
}

bool X86CpuBase::Sysexit() {
    if (operatingMode != kModeProtected || cpl != 0 || (sysenterCs & 0xFFFC) == 0) {
        RaiseGp0();
        return false;
    }
    LoadFlat(&CS, static_cast<uint16_t>((sysenterCs + 16) | 3), kFlatCodeFlags, 0xFB);
    LoadFlat(&SS, static_cast<uint16_t>((sysenterCs + 24) | 3), kFlatDataFlags, 0xF3);
    EIP = EDX;
    ESP = ECX;
    stackSize32 = 0xFFFFFFFF;
    // SetCpl drops, with paging on, the fast-access entries made at CPL 0: a hit makes no page
    // rights check, and their pages were checked for the supervisor.
    SetCpl(3);
    SettleFlatSegments(*this);
    return true;
}

bool X86CpuBase::Invd() {
    if (cpl != 0) {
        RaiseGp0();
        return false;
    }
    return true;
}

// INVLPG runs in real-address mode too (CPL 0 there); virtual-8086 mode runs at CPL 3 and
// raises #GP(0).
bool X86CpuBase::Invlpg() {
    if ((CR0 & Cr0::kPE) != 0 && cpl != 0) {
        RaiseGp0();
        return false;
    }
    if (pagingEnabled) {
        FlushTlbs();
    }
    fastAccess.InvalidateAll();
    return true;
}

}  // namespace emu
