// SPDX-License-Identifier: GPL-2.0-or-later
// The x86 state records: "VER", "_X86REGS" (registers, segment caches, descriptor-table
// registers) and "_X86" (mode, model-dependent tables, x87 and SSE images, time stamp, interrupt
// and pending-exception state), and the 8086-class model choice after them.
//
// One walker lists the fields in record order for both directions. A load reads everything into
// an image first and checks every value that indexes something; only a record that passes is
// stored, so a refused state leaves the processor as it was. Derived values (CPL, the FPU and
// alignment flags, the cycle tables) are restored as stored, not recomputed.
#include <algorithm>
#include <cstdio>

#include "common/state_block.h"
#include "emu/cpu/x86_cpu.h"
#include "emu/cpu/x86_cpu_8086.h"

namespace emu {

namespace {

using common::NarrowString;
using common::StateBlock;

constexpr uint8_t kX86Version = 0;
constexpr size_t kDescriptorImageSize = 36;
constexpr size_t kFpuRecordSize = 148;
constexpr size_t kXmmSize = 128;

// Everything the two blocks carry.
struct X86StateImage {
    // EIP, EFLAGS, EAX, EBX, ECX, EDX, ESI, EDI, ESP, EBP.
    std::array<uint32_t, 10> regs{};
    std::array<uint32_t, 5> cr{};
    std::array<uint32_t, 8> dr{};
    uint32_t tr6 = 0;
    uint32_t tr7 = 0;
    // CS, SS, DS, ES, FS, GS.
    std::array<SegmentCache, 6> segments{};
    std::array<uint8_t, 8> gdtr{};
    SegmentCache ldtr;
    std::array<uint8_t, 8> idtr{};
    SegmentCache tr;

    uint8_t mode = 0;
    int32_t modeReload = 0;
    uint8_t cpl = 0;
    bool paging = false;
    uint32_t offsetMask = 0;
    uint32_t tlbKeyBits = 0;
    std::array<uint8_t, 3> eaCosts{};
    std::array<uint16_t, CycleTables::kEntries> cycles{};
    std::array<uint8_t, kFpuRecordSize> fpu{};
    int64_t fpuReserved1 = 0;
    int64_t fpuReserved2 = 0;
    bool fpuUnavailable = false;
    bool fpuWaitTraps = false;
    std::array<uint8_t, kXmmSize> xmm{};
    uint32_t mxcsr = 0;
    uint64_t timeStamp = 0;
    uint64_t timeStampMark = 0;
    uint8_t shadow = 0;
    int32_t delay = 0;
    int32_t vector = -1;
    int32_t code = -1;
    uint32_t count = 0;
    int32_t nesting = 1;
    std::array<std::array<int32_t, 2>, X86CpuBase::kExceptionSlots> stack{};
    bool alignmentCheck = false;
    bool traceLatch = false;
    bool dosm = false;
};

const char* const kSegmentNames[6] = {"CS", "SS", "DS", "ES", "FS", "GS"};
const char* const kRegisterNames[10] = {"IP", "FL", "A", "B", "C", "D", "SI", "DI", "SP", "BP"};

class Writer {
public:
    explicit Writer(StateBlock& block) : block_(block) {}
    bool U8(uint8_t& v, const char* n) { return block_.WriteU8(&v, NarrowString(n)); }
    bool U32(uint32_t& v, const char* n) { return block_.WriteU32(&v, NarrowString(n)); }
    bool U64(uint64_t& v, const char* n) { return block_.WriteU64(&v, NarrowString(n)); }
    bool S32(int32_t& v, const char* n) { return block_.WriteS32(&v, NarrowString(n)); }
    bool S64(int64_t& v, const char* n) { return block_.WriteS64(&v, NarrowString(n)); }
    bool Bool(bool& v, const char* n) { return block_.WriteBool(&v, NarrowString(n)); }
    bool Blob(void* v, size_t size, const char* n) {
        return block_.WriteBlob(v, size, NarrowString(n));
    }
    bool Segment(SegmentCache& s, const char* n) { return s.SaveState(block_, NarrowString(n)); }
    bool Open(const char* n) { return block_.WriteMarker(StateBlock::kBlockOpen, NarrowString(n)); }
    bool Close(const char* n) {
        return block_.WriteMarker(StateBlock::kBlockClose, NarrowString(n));
    }

private:
    StateBlock& block_;
};

class Reader {
public:
    explicit Reader(StateBlock& block) : block_(block) {}
    bool U8(uint8_t& v, const char* n) { return block_.ReadU8(&v, NarrowString(n)); }
    bool U32(uint32_t& v, const char* n) { return block_.ReadU32(&v, NarrowString(n)); }
    bool U64(uint64_t& v, const char* n) { return block_.ReadU64(&v, NarrowString(n)); }
    bool S32(int32_t& v, const char* n) { return block_.ReadS32(&v, NarrowString(n)); }
    bool S64(int64_t& v, const char* n) { return block_.ReadS64(&v, NarrowString(n)); }
    bool Bool(bool& v, const char* n) { return block_.ReadBool(&v, NarrowString(n)); }
    bool Blob(void* v, size_t size, const char* n) {
        return block_.ReadBlob(v, size, NarrowString(n));
    }
    bool Segment(SegmentCache& s, const char* n) { return s.LoadState(block_, NarrowString(n)); }
    bool Open(const char* n) {
        const NarrowString name(n);
        return block_.ReadMarker(&name, StateBlock::kBlockOpen, nullptr);
    }
    bool Close(const char* n) {
        const NarrowString name(n);
        return block_.ReadMarker(&name, StateBlock::kBlockClose, nullptr);
    }

private:
    StateBlock& block_;
};

// "_X86REGS" then "_X86", in record order.
template <typename Io>
bool WalkX86Blocks(Io& io, X86StateImage& m) {
    if (!io.Open("_X86REGS")) {
        return false;
    }
    for (size_t i = 0; i < m.regs.size(); ++i) {
        if (!io.Blob(&m.regs[i], 4, kRegisterNames[i])) {
            return false;
        }
    }
    // Room for any size_t, so that the compiler can prove no name is cut short.
    char name[32];
    for (size_t i = 0; i < m.cr.size(); ++i) {
        std::snprintf(name, sizeof(name), "CR%zu", i);
        if (!io.Blob(&m.cr[i], 4, name)) {
            return false;
        }
    }
    for (size_t i = 0; i < m.dr.size(); ++i) {
        std::snprintf(name, sizeof(name), "DR%zu", i);
        if (!io.Blob(&m.dr[i], 4, name)) {
            return false;
        }
    }
    if (!io.Blob(&m.tr6, 4, "TR6") || !io.Blob(&m.tr7, 4, "TR7")) {
        return false;
    }
    for (size_t i = 0; i < m.segments.size(); ++i) {
        if (!io.Segment(m.segments[i], kSegmentNames[i])) {
            return false;
        }
    }
    if (!io.Blob(m.gdtr.data(), m.gdtr.size(), "GDTR") || !io.Segment(m.ldtr, "LDTR") ||
        !io.Blob(m.idtr.data(), m.idtr.size(), "IDTR") || !io.Segment(m.tr, "TR") ||
        !io.Close("_X86REGS") || !io.Open("_X86")) {
        return false;
    }
    // "SWICD" is recorded twice with the same value.
    int32_t codeAgain = m.code;
    if (!io.U8(m.mode, "CMOD") || !io.S32(m.modeReload, "LMOD") || !io.U8(m.cpl, "CPL") ||
        !io.Bool(m.paging, "PGNM") || !io.Blob(&m.offsetMask, 4, "SEGM") ||
        !io.Blob(&m.tlbKeyBits, 4, "TLBM") || !io.Blob(m.eaCosts.data(), 3, "ETAB") ||
        !io.Blob(m.cycles.data(), sizeof(m.cycles), "CTAB") ||
        !io.Blob(m.fpu.data(), m.fpu.size(), "FPUS") || !io.S64(m.fpuReserved1, "FPS1") ||
        !io.S64(m.fpuReserved2, "FPS2") || !io.Bool(m.fpuUnavailable, "FAFPU") ||
        !io.Bool(m.fpuWaitTraps, "FAWAI") || !io.Blob(m.xmm.data(), m.xmm.size(), "SSEX") ||
        !io.U32(m.mxcsr, "SSEM") || !io.U64(m.timeStamp, "TSCV") ||
        !io.U64(m.timeStampMark, "TSCL") || !io.U8(m.shadow, "HWIDL") ||
        !io.S32(m.delay, "HWIPA") || !io.S32(m.vector, "SWIDX") || !io.S32(m.code, "SWICD") ||
        !io.S32(codeAgain, "SWICD") || !io.U32(m.count, "SWICN") || !io.S32(m.nesting, "SWIEN")) {
        return false;
    }
    m.code = codeAgain;
    for (size_t i = 0; i < m.stack.size(); ++i) {
        std::snprintf(name, sizeof(name), "SWID%.1zu", i);
        if (!io.Blob(m.stack[i].data(), 8, name)) {
            return false;
        }
    }
    return io.Bool(m.alignmentCheck, "ALGNC") && io.Bool(m.traceLatch, "TRCEF") &&
           io.Bool(m.dosm, "DOSM") && io.Close("_X86");
}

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

void StoreTableImage(std::array<uint8_t, 8>& image, uint16_t limit, uint32_t base) {
    image.fill(0);
    std::memcpy(&image[0], &limit, 2);
    std::memcpy(&image[4], &base, 4);
}

}  // namespace

// ---- Segment sub-record ----

bool SegmentCache::SaveState(StateBlock& block, const common::StringBase& name) const {
    uint8_t image[kDescriptorImageSize] = {};
    std::memcpy(image + 0, &base, 4);
    std::memcpy(image + 4, &limit, 4);
    std::memcpy(image + 8, &flags, 4);
    image[12] = dpl;
    std::memcpy(image + 14, &gateSelector, 2);
    image[16] = gateParamBytes;
    std::memcpy(image + 20, &lowBound, 4);
    std::memcpy(image + 24, &highBound, 4);
    std::memcpy(image + 28, descriptor.data(), 8);
    const int8_t mode = static_cast<int8_t>(cacheMode);
    const int8_t paging = static_cast<int8_t>(cacheFlag);
    return block.WriteMarker(StateBlock::kBlockOpen, name) &&
           block.WriteBlob(image, sizeof(image), NarrowString("DESC")) &&
           block.WriteU16(&selector, NarrowString("SEL")) &&
           block.WriteU16(&segmentNumber, NarrowString("IDX")) &&
           block.WriteS8(&mode, NarrowString("CMO")) &&
           block.WriteS8(&paging, NarrowString("CPG")) &&
           block.WriteMarker(StateBlock::kBlockClose, name);
}

bool SegmentCache::LoadState(StateBlock& block, const common::StringBase& name) {
    uint8_t image[kDescriptorImageSize];
    int8_t mode = 0;
    int8_t paging = 0;
    if (!block.ReadMarker(&name, StateBlock::kBlockOpen, nullptr) ||
        !block.ReadBlob(image, sizeof(image), NarrowString("DESC")) ||
        !block.ReadU16(&selector, NarrowString("SEL")) ||
        !block.ReadU16(&segmentNumber, NarrowString("IDX")) ||
        !block.ReadS8(&mode, NarrowString("CMO")) || !block.ReadS8(&paging, NarrowString("CPG"))) {
        return false;
    }
    std::memcpy(&base, image + 0, 4);
    std::memcpy(&limit, image + 4, 4);
    std::memcpy(&flags, image + 8, 4);
    dpl = image[12];
    std::memcpy(&gateSelector, image + 14, 2);
    gateParamBytes = image[16];
    std::memcpy(&lowBound, image + 20, 4);
    std::memcpy(&highBound, image + 24, 4);
    std::memcpy(descriptor.data(), image + 28, 8);
    cacheMode = mode;
    cacheFlag = paging;
    SettleState();
    return block.ReadMarker(&name, StateBlock::kBlockClose, nullptr);
}

// ---- The processor's records ----

bool X86CpuBase::SaveState(StateBlock& block) {
    X86StateImage m;
    m.regs = {EIP, EFLAGS, EAX, EBX, ECX, EDX, ESI, EDI, ESP, EBP};
    m.cr = {CR0, CR1, CR2, CR3, CR4};
    m.dr = {DR0, DR1, DR2, DR3, DR4, DR5, DR6, DR7};
    m.tr6 = TR6;
    m.tr7 = TR7;
    m.segments = {CS, SS, DS, ES, FS, GS};
    StoreTableImage(m.gdtr, gdtrLimit, gdtrBase);
    m.ldtr = LDTR;
    StoreTableImage(m.idtr, idtrLimit, idtrBase);
    m.tr = TR;
    m.mode = static_cast<uint8_t>(operatingMode);
    m.modeReload = modeReload;
    m.cpl = cpl;
    m.paging = pagingEnabled;
    m.offsetMask = offsetMask;
    m.tlbKeyBits = tlbKeyBits;
    m.eaCosts = eaCostTable;
    m.cycles = cycleTable;
    std::memcpy(m.fpu.data(), &fpu, sizeof(fpu));
    std::memcpy(m.fpu.data() + sizeof(fpu), fpuImageReserved.data(), fpuImageReserved.size());
    m.fpuReserved1 = fpuReserved1;
    m.fpuReserved2 = fpuReserved2;
    m.fpuUnavailable = fpuUnavailable;
    m.fpuWaitTraps = fpuWaitTraps;
    std::memcpy(m.xmm.data(), sse.xmm.data(), kXmmSize);
    m.mxcsr = sse.mxcsr;
    m.timeStamp = timeStampCounter;
    m.timeStampMark = timeStampClockMark;
    m.shadow = interruptShadow;
    m.delay = interruptDelay;
    m.vector = exceptionVector;
    m.code = exceptionCode;
    m.count = exceptionCount;
    m.nesting = exceptionNesting;
    m.stack = exceptionStack;
    m.alignmentCheck = alignmentCheckActive;
    m.traceLatch = traceLatch;
    m.dosm = dosmFlag;

    const uint8_t version = kX86Version;
    Writer writer(block);
    return CpuDevice::SaveState(block) && block.WriteU8(&version, NarrowString("VER")) &&
           WalkX86Blocks(writer, m);
}

bool X86CpuBase::LoadState(StateBlock& block, NarrowString& context) {
    if (!Device::LoadState(block, context)) {
        return false;
    }
    CpuDeviceRecord device;
    if (!ReadCpuRecord(block, &device)) {
        return false;
    }
    uint8_t version = 0xFF;
    if (!block.ReadU8(&version, NarrowString("VER")) || version != kX86Version) {
        return false;
    }
    X86StateImage m;
    Reader reader(block);
    if (!WalkX86Blocks(reader, m) || !ReadModelRecord(block)) {
        return false;
    }

    // Values that index tables or bound loops; a damaged one must not reach the processor.
    const char* fault = nullptr;
    if (m.mode > kModeVirtual86) {
        fault = "processor mode";
    } else if (m.cpl > 3) {
        fault = "privilege level";
    } else if (m.count > kExceptionSlots) {
        fault = "pending-exception count";
    } else if (m.nesting != 1) {
        // Between instructions the level is 1; below it the raisers queue nothing, so a
        // faulting instruction would neither complete nor fault and a slice would never end.
        fault = "exception nesting level";
    } else if (Is8086Class() && !IsModelCostTable(m.cycles, m.eaCosts)) {
        // The 8086 class always runs one of its two fixed tables; a table with free
        // instructions would let a loop run for ever without ending its time slice.
        fault = "cycle table";
    } else {
        auto bad = [](const SegmentCache& s) { return s.segmentNumber > SegmentNumber::kGs; };
        // A register holds its own number (CS 1, SS 2, DS 3, ES 4, FS 5, GS 6) or none: two
        // registers of one number would share their fast-access entries and RAM windows.
        bool foreign = false;
        for (size_t i = 0; i < m.segments.size(); ++i) {
            const uint16_t number = m.segments[i].segmentNumber;
            foreign = foreign || (number != SegmentNumber::kNone && number != i + 1);
        }
        // The pending exception is the top of the stack (or none): a vector without an entry
        // would be delivered again after every slice.
        const bool stackMismatch = m.count == 0 ? (m.vector != -1 || m.code != -1)
                                                : (m.vector != m.stack[m.count - 1][0] ||
                                                   m.code != m.stack[m.count - 1][1]);
        if (std::any_of(m.segments.begin(), m.segments.end(), bad) || bad(m.ldtr) || bad(m.tr) ||
            foreign) {
            fault = "segment cache number";
        } else if (stackMismatch) {
            fault = "pending exception";
        }
    }
    if (fault != nullptr) {
        Log("[%s ERROR] Saved %s is out of range; the state is not loaded!", TracePrefix(), fault);
        return false;
    }

    ApplyCpuRecord(device);
    EIP = m.regs[0];
    EFLAGS = m.regs[1];
    EAX = m.regs[2];
    EBX = m.regs[3];
    ECX = m.regs[4];
    EDX = m.regs[5];
    ESI = m.regs[6];
    EDI = m.regs[7];
    ESP = m.regs[8];
    EBP = m.regs[9];
    CR0 = m.cr[0];
    CR1 = m.cr[1];
    CR2 = m.cr[2];
    CR3 = m.cr[3];
    CR4 = m.cr[4];
    DR0 = m.dr[0];
    DR1 = m.dr[1];
    DR2 = m.dr[2];
    DR3 = m.dr[3];
    DR4 = m.dr[4];
    DR5 = m.dr[5];
    DR6 = m.dr[6];
    DR7 = m.dr[7];
    TR6 = m.tr6;
    TR7 = m.tr7;
    CS = m.segments[0];
    SS = m.segments[1];
    DS = m.segments[2];
    ES = m.segments[3];
    FS = m.segments[4];
    GS = m.segments[5];
    // The operand, address and stack sizes follow the new CS and SS from the next slice on.
    decodeDirty = true;
    std::memcpy(&gdtrLimit, &m.gdtr[0], 2);
    std::memcpy(&gdtrBase, &m.gdtr[4], 4);
    LDTR = m.ldtr;
    std::memcpy(&idtrLimit, &m.idtr[0], 2);
    std::memcpy(&idtrBase, &m.idtr[4], 4);
    TR = m.tr;
    operatingMode = m.mode;
    modeReload = m.modeReload;
    cpl = m.cpl;
    pagingEnabled = m.paging;
    offsetMask = m.offsetMask;
    tlbKeyBits = m.tlbKeyBits;
    SetCycleTables(CycleTables{m.cycles, m.eaCosts});
    std::memcpy(&fpu, m.fpu.data(), sizeof(fpu));
    std::memcpy(fpuImageReserved.data(), m.fpu.data() + sizeof(fpu), fpuImageReserved.size());
    fpuReserved1 = m.fpuReserved1;
    fpuReserved2 = m.fpuReserved2;
    fpuUnavailable = m.fpuUnavailable;
    fpuWaitTraps = m.fpuWaitTraps;
    std::memcpy(sse.xmm.data(), m.xmm.data(), kXmmSize);
    sse.mxcsr = m.mxcsr;
    timeStampCounter = m.timeStamp;
    timeStampClockMark = m.timeStampMark;
    interruptShadow = m.shadow;
    interruptDelay = m.delay;
    exceptionVector = m.vector;
    exceptionCode = m.code;
    exceptionCount = m.count;
    exceptionNesting = m.nesting;
    exceptionStack = m.stack;
    alignmentCheckActive = m.alignmentCheck;
    traceLatch = m.traceLatch;
    dosmFlag = m.dosm;

    if (pagingEnabled) {
        FlushTlbs();
    }
    fastAccess.InvalidateAll();
    InvalidateCodeWindow();
    ApplyModelRecord();
    return true;
}

bool X86CpuBase::ReadModelRecord(StateBlock& /*block*/) {
    return true;
}

void X86CpuBase::ApplyModelRecord() {}

bool X86Cpu8086::SaveState(StateBlock& block) {
    const uint8_t version = kX86Version;
    const int64_t custom = customFrequency;
    return X86CpuBase::SaveState(block) && block.WriteU8(&version, NarrowString("VER")) &&
           block.WriteS32(&modelIndex, NarrowString("CMOD")) &&
           block.WriteS32(&lastModelIndex, NarrowString("DMOD")) &&
           block.WriteS32(&frequencyPreset, NarrowString("CFRQ")) &&
           block.WriteS64(&custom, NarrowString("DFRQ"));
}

bool X86Cpu8086::ReadModelRecord(StateBlock& block) {
    uint8_t version = 0xFF;
    int64_t custom = 0;
    if (!block.ReadU8(&version, NarrowString("VER")) || version != kX86Version ||
        !block.ReadS32(&loadedChoice_[0], NarrowString("CMOD")) ||
        !block.ReadS32(&loadedChoice_[1], NarrowString("DMOD")) ||
        !block.ReadS32(&loadedChoice_[2], NarrowString("CFRQ")) ||
        !block.ReadS64(&custom, NarrowString("DFRQ"))) {
        return false;
    }
    loadedFrequency_ = static_cast<int32_t>(custom);
    return true;
}

void X86Cpu8086::ApplyModelRecord() {
    modelIndex = loadedChoice_[0];
    lastModelIndex = loadedChoice_[1];
    frequencyPreset = loadedChoice_[2];
    customFrequency = loadedFrequency_;
}

}  // namespace emu
