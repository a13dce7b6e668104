// SPDX-License-Identifier: GPL-2.0-or-later
// Construction, initialisation, power-on and reset of the x86 processor, and the small operations
// on the address mask, the interrupt delay and the privilege level.
#include "emu/cpu/x86_cpu.h"

#include <cstring>
#include <iterator>

#include "emu/cpu/x87/x87_host.h"

namespace emu {

namespace {

// The power-on row of a processor class.
struct PowerOnClass {
    uint32_t lastModelCode;
    uint32_t eflags;
    uint32_t flagsMask;
    uint32_t addressMask;
    uint32_t offsetMask;
    uint16_t dx;
    uint32_t csBase;
};

// Tested in order; the last row takes every model code above the others. From the 286 on a
// reset leaves EFLAGS at 2: the reserved bits 3, 5 and 15 always read as 0, so PUSHF never shows
// them (the 8086 class alone reads bits 12-15 as ones).
constexpr PowerOnClass kPowerOnClasses[] = {
    {ModelClass::kLast8086, 0xF002, 0xFD5, 0xFFFFF, 0xFFFF, 0x0100, 0xF0000},
    {ModelClass::kLast286, 0x0002, 0xFD5, 0xFFFFFF, 0xFFFFFFFF, 0x0200, 0xFF0000},
    {ModelClass::kLast386, 0x0002, 0x37FD5, 0xFFFFFFFF, 0xFFFFFFFF, 0x0308, 0xFFFF0000},
    {ModelClass::kLast486, 0x0002, 0x77FD5, 0xFFFFFFFF, 0xFFFFFFFF, 0x0400, 0xFFFF0000},
    {0xFFFFFFFF, 0x0002, 0x2F7FD5, 0xFFFFFFFF, 0xFFFFFFFF, 0x0500, 0xFFFF0000},
};

const PowerOnClass& PowerOnClassOf(uint32_t modelCode) {
    for (const PowerOnClass& row : kPowerOnClasses) {
        if (modelCode <= row.lastModelCode) {
            return row;
        }
    }
    return kPowerOnClasses[std::size(kPowerOnClasses) - 1];
}

// A 64 KB segment with the given flags, access byte and selector at base.
void SetFlatSegment(SegmentCache& s, uint32_t base, uint32_t flags, uint8_t access, uint8_t dpl,
                    uint16_t selector) {
    s.base = base;
    s.limit = 0xFFFF;
    s.flags = flags;
    s.dpl = dpl;
    s.lowBound = 0;
    s.highBound = 0xFFFF;
    s.descriptor = {0xFF, 0xFF, 0, 0, 0, access, 0, 0};
    s.StoreBaseInDescriptor();
    s.selector = selector;
}

}  // namespace

X86CpuBase::X86CpuBase() {
    for (SegmentCache* s : {&DS, &ES, &SS, &CS, &FS, &GS, &LDTR, &TR}) {
        s->Reset();
    }
    BuildRegisterTables();
}

X86CpuBase::~X86CpuBase() = default;

void X86CpuBase::BuildRegisterTables() {
    auto bytes = [](uint32_t& reg) { return reinterpret_cast<uint8_t*>(&reg); };
    reg8 = {bytes(EAX),     bytes(ECX),     bytes(EDX),     bytes(EBX),
            bytes(EAX) + 1, bytes(ECX) + 1, bytes(EDX) + 1, bytes(EBX) + 1};
    reg16 = {bytes(EAX), bytes(ECX), bytes(EDX), bytes(EBX),
             bytes(ESP), bytes(EBP), bytes(ESI), bytes(EDI)};
    reg32 = reg16;
    baseSegment = {&dataSegmentInEffect, &dataSegmentInEffect,  &dataSegmentInEffect,
                   &dataSegmentInEffect, &stackSegmentInEffect, &stackSegmentInEffect,
                   &dataSegmentInEffect, &dataSegmentInEffect};
    segmentByCode = {&ES, &CS, &SS, &DS, &FS, &GS, nullptr, nullptr};
    controlRegisters = {&CR0, &CR1, &CR2, &CR3, &CR4, nullptr, nullptr, nullptr};
    debugRegisters = {&DR0, &DR1, &DR2, &DR3, &DR4, &DR5, &DR6, &DR7};
}

bool X86CpuBase::Init(int32_t* rate) {
    writeWatchLow = 0xFFFFFFFFu;
    writeWatchHigh = 0;
    writeWatchBuffer = nullptr;
    writeWatchDirty = nullptr;
    BuildRegisterTables();
    for (SegmentCache* s : {&DS, &ES, &SS, &CS, &FS, &GS, &LDTR, &TR}) {
        s->SettleState();
    }
    fastAccess.ClearForInit();
    if (!CpuDevice::Init(rate)) {
        return false;
    }
    dataSegmentInEffect = &DS;
    stackSegmentInEffect = &SS;
    extraSegmentInEffect = &ES;
    alignmentCheckActive = false;
    tlbKeyBits = 0;
    busy = false;
    timeStampCounter = 0;
    timeStampClockMark = GetClockTime();
    PowerOnRegisters();
    return true;
}

bool X86CpuBase::CheckSettings(bool /*enabledOnly*/) {
    return true;
}

bool X86CpuBase::HasFpu() {
    return true;
}

void X86CpuBase::PowerOnRegisters() {
    CpuDevice::PowerOnRegisters();
    const PowerOnClass& model = PowerOnClassOf(modelCode);

    EFLAGS = 2;
    EIP = 0xFFF0;
    CR0 = 0x60000010;
    CR1 = CR2 = CR3 = CR4 = 0;
    SetFlatSegment(CS, model.csBase, 0x4047, 0x9B, 0, 0xF000);
    CS.segmentNumber = SegmentNumber::kCs;
    for (SegmentCache* s : {&DS, &ES, &SS, &FS, &GS}) {
        SetFlatSegment(*s, 0, 0x4027, 0x93, 0, 0);
    }
    DS.segmentNumber = SegmentNumber::kDs;
    ES.segmentNumber = SegmentNumber::kEs;
    SS.segmentNumber = SegmentNumber::kSs;
    FS.segmentNumber = SegmentNumber::kFs;
    GS.segmentNumber = SegmentNumber::kGs;
    gdtrLimit = 0xFFFF;
    gdtrBase = 0;
    SetFlatSegment(LDTR, 0, 0x4185, 0xE2, 3, 0);
    idtrLimit = 0xFFFF;
    idtrBase = 0;
    SetFlatSegment(TR, 0, 0x4285, 0xE1, 3, 0);
    EAX = EBX = ECX = EDX = ESI = EDI = ESP = EBP = 0;
    DR0 = DR1 = DR2 = DR3 = 0;
    DR6 = 0xFFFF0FF0;
    DR7 = 0x400;
    TR6 = TR7 = 0;

    // The coprocessor's reset state as the host's FNINIT leaves it (control word 037Fh with every
    // exception masked, status 0, every register empty); the 8087 of the 8086 class also sets its
    // interrupt-enable mask (03FFh).
    fpu = FpuImage{};
    x87::InitialiseImage(fpu);
    if (Is8086Class()) {
        fpu.controlWord |= x87::kInterruptEnableMask;
    }
    sse = SseImage{};
    fpuUnavailable = (CR0 & (Cr0::kEM | Cr0::kTS)) != 0;
    fpuWaitTraps = (CR0 & Cr0::kMP) != 0 && (CR0 & Cr0::kTS) != 0;

    EFLAGS = model.eflags;
    flagsMask = model.flagsMask;
    SetAddressMask(model.addressMask);
    offsetMask = model.offsetMask;
    SetLow16(EDX, model.dx);
    if (model.lastModelCode == ModelClass::kLast386) {
        CR0 = 0x7FFFFFE0;
        DR6 = 0xFFFF1FF0;
        DR7 = 0;
    } else if (model.lastModelCode == ModelClass::kLast486) {
        DR6 = 0xFFFF1FF0;
        DR7 = 0;
    }

    interruptShadow = 1;
    interruptDelay = 0;
    interruptCheckRequest = true;
    stackSize32 = (SS.flags & SegmentFlag::kBig) != 0 ? 0xFFFFFFFFu : 0;
    ResetPendingExceptions();
    executing = false;
    nmiLine = false;

    if (pagingEnabled) {
        FlushTlbs();
    }
    fastAccess.InvalidateAll();

    operatingMode = kModeReal;
    modeReload = 0;
    pagingEnabled = false;
    interruptShadow = 1;
    cpl = 0;
    alignmentCheckActive = false;
    CR0 &= ~Cr0::kPE;
    EIP &= 0xFFFF;

    // Real-mode form of the segment caches.
    CS.dpl = 0;
    CS.flags = 0x4045;
    for (SegmentCache* s : {&SS, &ES, &DS, &FS, &GS}) {
        s->flags = 0x4025;
        s->dpl = 0;
        if (s->selector == 0) {
            s->limit = 0xFFFF;
            s->lowBound = 0;
            s->highBound = 0xFFFF;
        }
    }
    stackSize32 = 0;
    decodeDirty = true;
    // A reset inside a slice: the execute loop resets the decode state after the instruction.
    finishRequest = true;

    fastAccess.InvalidateAll();
    modifyEntry = nullptr;
    InvalidateCodeWindow();
    for (SegmentCache* s : {&DS, &ES, &SS, &CS, &FS, &GS}) {
        s->cacheMode = 0;
        s->cacheFlag = 0;
    }
}

void X86CpuBase::Reset() {
    if (pagingEnabled) {
        FlushTlbs();
    }
    fastAccess.InvalidateAll();
    dataSegmentInEffect = &DS;
    stackSegmentInEffect = &SS;
    extraSegmentInEffect = &ES;
    // A reset requested from inside a slice lets the slice end normally.
    const bool wasExecuting = executing;
    PowerOnRegisters();
    executing = wasExecuting;
    CpuDevice::Reset();
}

void X86CpuBase::FlushTlbs() {
    for (auto* tlb :
         {&dataReadTlb, &dataWriteTlb, &codeTlb, &modifyTlb, &linearReadTlb, &linearWriteTlb}) {
        std::memset(static_cast<void*>(tlb->data()), 0xFF, sizeof(*tlb));
    }
    std::memset(static_cast<void*>(peekTlb.data()), 0xFF, sizeof(peekTlb));
    // Fast-access entries and the cached code page were made from translations: one made from
    // a stale entry would otherwise outlive the flush (a new walk may give the same tag another
    // page).
    fastAccess.InvalidateAll();
    InvalidateCodeWindow();
}

void X86CpuBase::FlushFastAccessCache(uint32_t /*ignored*/) {
    fastAccess.InvalidateAll();
}

void X86CpuBase::ResetFastAccessCache() {
    fastAccess.InvalidateAll();
}

void X86CpuBase::SetAddressMask(uint32_t mask) {
    if (mask == GetAddressMask()) {
        return;
    }
    if (pagingEnabled) {
        FlushTlbs();
    }
    fastAccess.InvalidateAll();
    InvalidateCodeWindow();
    physicalAddressMask = mask;
}

void X86CpuBase::DelayInterrupts(int32_t instructions) {
    if (instructions > interruptDelay) {
        interruptDelay = instructions;
    }
    RequestInterruptCheck();
}

bool X86CpuBase::SetCpl(uint8_t level) {
    // A fast-access hit skips the page rights check and its key has no room for the CPL: with
    // paging on, an entry made at a supervisor level (CPL 0-2) must not serve CPL 3, nor one made
    // at CPL 3 a supervisor level (the write-protect rule differs).
    if (pagingEnabled && ((level & 3) == 3) != (cpl == 3)) {
        fastAccess.InvalidateAll();
    }
    // The code TLB is tagged with the CPL: the armed code range of another level goes.
    if (pagingEnabled && (level & 3) != cpl) {
        InvalidateCodeWindow();
    }
    cpl = level & 3;
    RecomputeAlignmentCheck();
    return alignmentCheckActive;
}

void X86CpuBase::RestoreCpl() {
    SetCpl(savedCpl);
}

// ---- X86Cpu ----

X86Cpu::X86Cpu() = default;

X86Cpu::~X86Cpu() = default;

int32_t X86Cpu::GetArchitecture() {
    return 1;
}

bool X86Cpu::RunsAtMaxSpeed() {
    return false;
}

}  // namespace emu
