// SPDX-License-Identifier: GPL-2.0-or-later
// The x86 state records: "VER", "_X86REGS" (registers, segment caches, descriptor-table
// registers) and "_X86" (mode, model-dependent tables, x87 and SSE images, time stamp, interrupt
// and pending-exception state), and the 8086-class model choice after them.
//
// One visit lists the fields in record order for both directions. A load reads them in place and
// then checks every value that indexes something; a refused state gives every field its value of
// before back, so it leaves the processor as it was. Derived values (CPL, the FPU and alignment
// flags, the cycle tables) are restored as stored, not recomputed.
#include <algorithm>
#include <cstdio>

#include "common/state_block.h"
#include "emu/cpu/x86_cpu.h"
#include "emu/cpu/x86_cpu_8086.h"

namespace emu {

namespace {

using common::NarrowString;
using common::StateVisitor;

constexpr uint8_t kX86Version = 0;
constexpr size_t kDescriptorImageSize = 36;
constexpr size_t kFpuRecordSize = 148;
constexpr size_t kXmmSize = 128;
// The 8086 class's masks, which no instruction changes.
constexpr uint32_t k8086AddressMask = 0xFFFFF;
constexpr uint32_t k8086OffsetMask = 0xFFFF;

const char* const kSegmentNames[6] = {"CS", "SS", "DS", "ES", "FS", "GS"};
const char* const kRegisterNames[10] = {"IP", "FL", "A", "B", "C", "D", "SI", "DI", "SP", "BP"};

// True when the costs are those of the I8088 or the I8086.
bool IsModelCostTable(const std::array<uint16_t, CycleTables::kEntries>& cycles,
                      const std::array<uint8_t, 3>& eaCosts) {
    for (const CycleTables* model : {&I8088CycleTables(), &I8086CycleTables()}) {
        if (cycles == model->cycleTable && eaCosts == model->eaCostTable) {
            return true;
        }
    }
    return false;
}

// True when the state is one the 8086 class can be in: it knows neither protected mode nor
// paging nor 32-bit segments (running them, it would take its interrupts through an IDT and
// decode 32-bit instructions).
bool RealModeOnly(const X86CpuBase& c) {
    const SegmentCache* const segments[6] = {&c.CS, &c.SS, &c.DS, &c.ES, &c.FS, &c.GS};
    return c.operatingMode == kModeReal && !c.pagingEnabled &&
           std::none_of(std::begin(segments), std::end(segments), [](const SegmentCache* s) {
               return (s->flags & SegmentFlag::kBig) != 0;
           });
}

}  // namespace

// ---- Segment sub-record ----

bool SegmentCache::VisitState(StateVisitor& s, const common::StringBase& name) {
    if (!s.Open(name) || !s.Image(kDescriptorImageSize, "DESC", [&](uint8_t* image) {
            s.Place(image + 0, base);
            s.Place(image + 4, limit);
            s.Place(image + 8, flags);
            s.Place(image + 12, dpl);
            s.Place(image + 14, gateSelector);
            s.Place(image + 16, gateParamBytes);
            s.Place(image + 20, lowBound);
            s.Place(image + 24, highBound);
            s.Place(image + 28, descriptor);
        })) {
        return false;
    }
    if (!s(selector, "SEL") || !s(segmentNumber, "IDX") || !s.As<int8_t>(cacheMode, "CMO") ||
        !s.As<int8_t>(cacheFlag, "CPG")) {
        return false;
    }
    if (s.Loading()) {
        SettleState();
    }
    return s.Close(name);
}

// ---- The processor's records ----

bool X86CpuBase::VisitState(StateVisitor& s) {
    SavedCpuEvents events;
    if (!Device::VisitState(s) || !s.Atomic(*this, [&] {
            return VisitCpuRecord(s, events) && s.Expect(kX86Version, "VER") && VisitX86Blocks(s) &&
                   VisitModelRecord(s) && (s.Saving() || LoadedStateValid());
        })) {
        return false;
    }
    if (s.Saving()) {
        return true;
    }
    ApplyEvents(events);
    FollowRestoredFrequency();
    // The operand, address and stack sizes follow the new CS and SS from the next slice on.
    decodeDirty = true;
    SetCycleTables(CycleTables{cycleTable, eaCostTable});
    if (pagingEnabled) {
        FlushTlbs();
    }
    fastAccess.InvalidateAll();
    InvalidateCodeWindow();
    return true;
}

// "_X86REGS" then "_X86", in record order.
bool X86CpuBase::VisitX86Blocks(StateVisitor& s) {
    uint32_t* const registers[10] = {&EIP, &EFLAGS, &EAX, &EBX, &ECX, &EDX, &ESI, &EDI, &ESP, &EBP};
    uint32_t* const controls[5] = {&CR0, &CR1, &CR2, &CR3, &CR4};
    uint32_t* const debugs[8] = {&DR0, &DR1, &DR2, &DR3, &DR4, &DR5, &DR6, &DR7};
    SegmentCache* const segments[6] = {&CS, &SS, &DS, &ES, &FS, &GS};
    if (!s.Open("_X86REGS")) {
        return false;
    }
    for (size_t i = 0; i < std::size(registers); ++i) {
        if (!s.Raw(*registers[i], kRegisterNames[i])) {
            return false;
        }
    }
    // Room for any size_t, so that the compiler can prove no name is cut short.
    char name[32];
    for (size_t i = 0; i < std::size(controls); ++i) {
        std::snprintf(name, sizeof(name), "CR%zu", i);
        if (!s.Raw(*controls[i], name)) {
            return false;
        }
    }
    for (size_t i = 0; i < std::size(debugs); ++i) {
        std::snprintf(name, sizeof(name), "DR%zu", i);
        if (!s.Raw(*debugs[i], name)) {
            return false;
        }
    }
    if (!s.Raw(TR6, "TR6") || !s.Raw(TR7, "TR7")) {
        return false;
    }
    for (size_t i = 0; i < std::size(segments); ++i) {
        if (!segments[i]->VisitState(s, NarrowString(kSegmentNames[i]))) {
            return false;
        }
    }
    // A table register's image: the limit at byte 0, the base at byte 4.
    if (!s.Image(8, "GDTR",
                 [&](uint8_t* image) {
                     s.Place(image, gdtrLimit);
                     s.Place(image + 4, gdtrBase);
                 }) ||
        !LDTR.VisitState(s, NarrowString("LDTR")) ||
        !s.Image(8, "IDTR",
                 [&](uint8_t* image) {
                     s.Place(image, idtrLimit);
                     s.Place(image + 4, idtrBase);
                 }) ||
        !TR.VisitState(s, NarrowString("TR")) || !s.Close("_X86REGS") || !s.Open("_X86")) {
        return false;
    }
    static_assert(sizeof(FpuImage) + sizeof(fpuImageReserved) == kFpuRecordSize);
    static_assert(sizeof(sse.xmm) == kXmmSize);
    // "SWICD" is recorded twice with the same value; a load takes the second.
    if (!s.As<uint8_t>(operatingMode, "CMOD") || !s(modeReload, "LMOD") || !s(cpl, "CPL") ||
        !s(pagingEnabled, "PGNM") || !s.Raw(offsetMask, "SEGM") || !s.Raw(tlbKeyBits, "TLBM") ||
        !s.Raw(eaCostTable, "ETAB") || !s.Raw(cycleTable, "CTAB") ||
        !s.Image(kFpuRecordSize, "FPUS",
                 [&](uint8_t* image) {
                     s.Place(image, fpu);
                     s.Place(image + sizeof(fpu), fpuImageReserved);
                 }) ||
        !s(fpuReserved1, "FPS1") || !s(fpuReserved2, "FPS2") || !s(fpuUnavailable, "FAFPU") ||
        !s(fpuWaitTraps, "FAWAI") || !s.Raw(sse.xmm, "SSEX") || !s(sse.mxcsr, "SSEM") ||
        !s(timeStampCounter, "TSCV") || !s(timeStampClockMark, "TSCL") ||
        !s(interruptShadow, "HWIDL") || !s(interruptDelay, "HWIPA") ||
        !s(exceptionVector, "SWIDX") || !s(exceptionCode, "SWICD") || !s(exceptionCode, "SWICD") ||
        !s(exceptionCount, "SWICN") || !s(exceptionNesting, "SWIEN")) {
        return false;
    }
    for (size_t i = 0; i < exceptionStack.size(); ++i) {
        std::snprintf(name, sizeof(name), "SWID%.1zu", i);
        if (!s.Raw(exceptionStack[i], name)) {
            return false;
        }
    }
    return s(alignmentCheckActive, "ALGNC") && s(traceLatch, "TRCEF") && s(dosmFlag, "DOSM") &&
           s.Close("_X86");
}

bool X86CpuBase::LoadedStateValid() {
    // Values that index tables or bound loops; a damaged one must not reach the processor.
    const char* fault = nullptr;
    if (operatingMode > kModeVirtual86 || (Is8086Class() && !RealModeOnly(*this))) {
        fault = "processor mode";
    } else if (Is8086Class() && (physicalAddressMask != k8086AddressMask ||
                                 offsetMask != k8086OffsetMask)) {
        // Its 20 address lines wrap FFFF:0010 to address 0, and its offsets wrap at 64 KB.
        fault = "address or offset mask";
    } else if (cpl > 3) {
        fault = "privilege level";
    } else if (exceptionCount > kExceptionSlots) {
        fault = "pending-exception count";
    } else if (exceptionNesting != 1) {
        // Between instructions the level is 1; below it the raisers queue nothing, so a
        // faulting instruction would neither complete nor fault and a slice would never end.
        fault = "exception nesting level";
    } else if (Is8086Class() && !IsModelCostTable(cycleTable, eaCostTable)) {
        // The 8086 class always runs one of its two fixed tables; a table with free
        // instructions would let a loop run for ever without ending its time slice.
        fault = "cycle table";
    } else {
        const SegmentCache* const segments[6] = {&CS, &SS, &DS, &ES, &FS, &GS};
        auto bad = [](const SegmentCache& s) { return s.segmentNumber > SegmentNumber::kGs; };
        // A register holds its own number (CS 1, SS 2, DS 3, ES 4, FS 5, GS 6) or none: two
        // registers of one number would share their fast-access entries and RAM windows.
        bool foreign = false;
        bool anyBad = bad(LDTR) || bad(TR);
        for (size_t i = 0; i < std::size(segments); ++i) {
            const uint16_t number = segments[i]->segmentNumber;
            foreign = foreign || (number != SegmentNumber::kNone && number != i + 1);
            anyBad = anyBad || bad(*segments[i]);
        }
        // The pending exception is the top of the stack (or none): a vector without an entry
        // would be delivered again after every slice.
        const bool stackMismatch =
            exceptionCount == 0 ? (exceptionVector != -1 || exceptionCode != -1)
                                : (exceptionVector != exceptionStack[exceptionCount - 1][0] ||
                                   exceptionCode != exceptionStack[exceptionCount - 1][1]);
        if (anyBad || foreign) {
            fault = "segment cache number";
        } else if (stackMismatch) {
            fault = "pending exception";
        }
    }
    if (fault != nullptr) {
        Log("[%s ERROR] Saved %s is out of range; the state is not loaded!", TracePrefix(), fault);
        return false;
    }
    return true;
}

bool X86CpuBase::VisitModelRecord(StateVisitor& /*s*/) {
    return true;
}

bool X86Cpu8086::VisitModelRecord(StateVisitor& s) {
    return s.Atomic(*this, [&] {
        return s.Expect(kX86Version, "VER") && s(modelIndex, "CMOD") && s(lastModelIndex, "DMOD") &&
               s(frequencyPreset, "CFRQ") && s.As<int64_t>(customFrequency, "DFRQ");
    });
}

}  // namespace emu
