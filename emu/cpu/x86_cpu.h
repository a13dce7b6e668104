// SPDX-License-Identifier: GPL-2.0-or-later
// The x86 processor: one object holds the whole architectural state of every generation from the
// 8086 to the P6 class, the interpreter's decode state and the tables through which it reaches
// registers by their encoding. The model code (CpuDevice::modelCode) chooses the generation.
//
// Members are grouped under the file that implements them. Every instruction body, accessor and
// descriptor operation answers true when it completed and false when an exception was queued
// (faults have rewound EIP and set instructionFault), a device handler abandoned the instruction
// or a break stopped it; the caller then returns false at once.
//
// Registers are plain 32-bit words; the encoding tables hold byte pointers into them, read and
// written only through LoadU16/StoreU16 and their siblings (memcpy), so that the word and byte
// views of one register never break aliasing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "common/strings.h"
#include "emu/cpu/cpu_device.h"
#include "emu/cpu/segment_cache.h"

namespace emu {

namespace x86 {
struct OpTables;
}

// ---- Register storage helpers: the host is little-endian, as the guest. ----
inline uint16_t LoadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline uint64_t LoadU64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline void StoreU16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, sizeof(v));
}
inline void StoreU32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof(v));
}
inline void StoreU64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, sizeof(v));
}

// Processor classes by model code.
namespace ModelClass {
inline constexpr uint32_t kI8088 = 0x0000;
inline constexpr uint32_t kI8086 = 0x0100;
inline constexpr uint32_t kLast8086 = 0x1FFF;
inline constexpr uint32_t kLast286 = 0x2FFF;
inline constexpr uint32_t kLast386 = 0x3FFF;
inline constexpr uint32_t kLast486 = 0x4FFF;
inline constexpr uint32_t kLastP5 = 0x5FFF;
}  // namespace ModelClass

// Bits of EFLAGS.
namespace Flag {
inline constexpr uint32_t kCF = 0x0001;
inline constexpr uint32_t kPF = 0x0004;
inline constexpr uint32_t kAF = 0x0010;
inline constexpr uint32_t kZF = 0x0040;
inline constexpr uint32_t kSF = 0x0080;
inline constexpr uint32_t kTF = 0x0100;
inline constexpr uint32_t kIF = 0x0200;
inline constexpr uint32_t kDF = 0x0400;
inline constexpr uint32_t kOF = 0x0800;
inline constexpr uint32_t kIOPL = 0x3000;
inline constexpr uint32_t kNT = 0x4000;
inline constexpr uint32_t kRF = 0x10000;
inline constexpr uint32_t kVM = 0x20000;
inline constexpr uint32_t kAC = 0x40000;
}  // namespace Flag

// Bits of CR0.
namespace Cr0 {
inline constexpr uint32_t kPE = 0x00000001;
inline constexpr uint32_t kMP = 0x00000002;
inline constexpr uint32_t kEM = 0x00000004;
inline constexpr uint32_t kTS = 0x00000008;
inline constexpr uint32_t kAM = 0x00040000;
inline constexpr uint32_t kPG = 0x80000000;
}  // namespace Cr0

namespace Cr4 {
inline constexpr uint32_t kTSD = 0x00000004;  // RDTSC only at CPL 0 outside real mode
}  // namespace Cr4

// Operating modes.
inline constexpr int32_t kModeReal = 0;
inline constexpr int32_t kModeProtected = 1;
inline constexpr int32_t kModeVirtual86 = 2;

// Exception vectors.
namespace Vector {
inline constexpr int32_t kDE = 0;
inline constexpr int32_t kDB = 1;
inline constexpr int32_t kNMI = 2;
inline constexpr int32_t kBP = 3;
inline constexpr int32_t kOF = 4;
inline constexpr int32_t kBR = 5;
inline constexpr int32_t kUD = 6;
inline constexpr int32_t kNM = 7;
inline constexpr int32_t kDF = 8;
inline constexpr int32_t kSO = 9;
inline constexpr int32_t kTS = 10;
inline constexpr int32_t kNP = 11;
inline constexpr int32_t kSS = 12;
inline constexpr int32_t kGP = 13;
inline constexpr int32_t kPF = 14;
inline constexpr int32_t kMF = 16;
inline constexpr int32_t kAC = 17;
inline constexpr int32_t kMC = 18;
// Queued by nothing; the execute loop drops it without delivery.
inline constexpr int32_t kDiscard = 1000;
}  // namespace Vector

// Kinds of DeliverInterrupt.
enum class InterruptKind : int32_t { kPseudo = 0, kSoftware = 1, kHardware = 2, kException = 3 };

// What started a task switch.
enum class TaskSwitchReason : int32_t { kJump = 0, kCall = 1, kInterrupt = 2, kReturn = 3 };

// The 286 task-state segment (limit 2Bh at least), field for field at its guest offsets.
struct Tss16 {
    uint16_t backLink;
    uint16_t sp0, ss0, sp1, ss1, sp2, ss2;
    uint16_t ip, flags;
    uint16_t ax, cx, dx, bx, sp, bp, si, di;
    uint16_t es, cs, ss, ds;
    uint16_t ldt;
};
static_assert(sizeof(Tss16) == 0x2C);

// The 386 task-state segment (limit 67h at least); selectors in the low word of their dword.
struct Tss32 {
    uint32_t backLink;
    uint32_t esp0, ss0, esp1, ss1, esp2, ss2;
    uint32_t cr3, eip, eflags;
    uint32_t eax, ecx, edx, ebx, esp, ebp, esi, edi;
    uint32_t es, cs, ss, ds, fs, gs;
    uint32_t ldt;
    uint16_t debugTrap;
    uint16_t ioMapBase;
};
static_assert(sizeof(Tss32) == 0x68);

// The x87 register image in the 32-bit FSAVE layout (108 bytes). Every exception mask of the
// control word stays set; the pointer fields are zero (x87/x87_host.h).
struct FpuImage {
    uint16_t controlWord = 0x037F;
    uint16_t reserved0 = 0;
    uint16_t statusWord = 0;
    uint16_t reserved1 = 0;
    uint16_t tagWord = 0xFFFF;
    uint16_t reserved2 = 0;
    uint32_t instructionOffset = 0;
    uint16_t instructionSelector = 0;
    uint16_t opcode = 0;
    uint32_t operandOffset = 0;
    uint16_t operandSelector = 0;
    uint16_t reserved3 = 0;
    std::array<uint8_t, 80> registers{};
};
static_assert(sizeof(FpuImage) == 108);

// The SSE image: MXCSR and eight XMM registers with two 16-byte slots, 16-byte aligned.
struct alignas(16) SseImage {
    std::array<std::array<uint8_t, 16>, 8> xmm{};
    std::array<std::array<uint8_t, 16>, 2> slots{};
    uint32_t mxcsr = 0x1F80;
};

// The per-model costs: instruction cycles [id * 2 + column] (column 0 register form, 1 memory
// form) and the effective-address costs (displacement, one register, two registers).
struct CycleTables {
    static constexpr size_t kEntries = 2048;
    std::array<uint16_t, kEntries> cycleTable{};
    std::array<uint8_t, 3> eaCostTable{};
};

class X86CpuBase : public CpuDevice {
public:
    // A group interpreter's immediate fetcher (x86_decoder_support.cpp).
    using ImmediateFetcher = bool (X86CpuBase::*)();

    static constexpr uint32_t kExceptionSlots = 10;
    static constexpr int32_t kTraceExceptions = 19;
    static constexpr int32_t kTracePageFaults = 4;
    static constexpr int32_t kTraceModeChanges = 6;
    static constexpr int32_t kTraceInstructions = 20;
    // Indices of traceInstruction / breakInstruction.
    static constexpr int32_t kInstructionHlt = 0x01;
    static constexpr int32_t kInstructionCpuid = 0x03;
    static constexpr int32_t kInstructionDeliveryPush = 0x0F;
    // The configuration menu, where the models offer their model and frequency choice.
    static constexpr int kMenuConfiguration = 1;

    X86CpuBase();
    ~X86CpuBase() override;

    // ---- Life cycle, power-on, reset (x86_cpu.cpp) ----
    bool Init(int32_t* rate) override;
    bool CheckSettings(bool enabledOnly) override;
    void PowerOnRegisters() override;
    void Reset() override;
    void SetAddressMask(uint32_t mask) override;
    void DelayInterrupts(int32_t instructions) override;
    virtual bool HasFpu();
    // Every TLB entry invalid.
    void FlushTlbs();
    // Whole fast-access cache invalid (the argument is ignored).
    void FlushFastAccessCache(uint32_t ignored);
    void ResetFastAccessCache();
    // cpl = level & 3 and the alignment-check flag; answers that flag.
    bool SetCpl(uint8_t level);
    // The alignment-check flag from CR0.AM, the CPL and EFLAGS.AC. RAM window and fast-access
    // hits skip the alignment check, so the flag turning on empties the fast-access cache.
    void RecomputeAlignmentCheck() {
        const bool active = (CR0 & Cr0::kAM) != 0 && cpl == 3 && (EFLAGS & Flag::kAC) != 0;
        if (active && !alignmentCheckActive) [[unlikely]] {
            fastAccess.InvalidateAll();
        }
        alignmentCheckActive = active;
    }
    void RestoreCpl();
    // Builds the register, segment and control-register tables.
    void BuildRegisterTables();
    // Classes of the model code.
    bool Is8086Class() const { return modelCode <= ModelClass::kLast8086; }
    bool Is286Class() const {
        return modelCode > ModelClass::kLast8086 && modelCode <= ModelClass::kLast286;
    }

    // ---- Execute loop (x86_execute.cpp) ----
    int32_t Execute(int32_t budget) override;
    uint32_t EndTimeSlice() override;
    bool AbortInstruction() override;
    uint32_t GetLinearPc() override;
    // The offset wraps as the fetch does (at FFFFh on the 8086 class), and the segment base is
    // added unmasked, as GetLinearPc adds it.
    uint32_t GetLinearPcAfter(uint32_t length) override;
    // Ends the running slice as EndTimeSlice does, without an address.
    void EndSlice();
    // The decode state of an instruction without prefixes: sizes from the CS and SS caches,
    // DS and SS in effect, no LOCK or REP; clears decodeDirty.
    void ResetDecodeState();

    // ---- Exceptions and the pending-exception queue (x86_exceptions.cpp) ----
    void ResetPendingExceptions() {
        exceptionCount = 0;
        exceptionNesting = 1;
        exceptionVector = -1;
        exceptionCode = -1;
    }
    void SuspendExceptions(bool skip);
    void ResumeExceptions(bool skip);
    // The top entry into exceptionVector/exceptionCode (or -1/-1); answers the vector.
    int32_t RefreshPendingException();
    void ClearPendingExceptions();
    void DropPendingException();
    uint32_t GetPendingExceptionCount(bool evenIfSuspended) const;
    // The raw push: force pushes while raising is suspended and keeps the code in real mode.
    bool QueueException(int32_t vector, int32_t code, bool force);
    bool IsExceptionPending() const { return static_cast<uint32_t>(exceptionVector) < 512; }
    uint32_t GetFaultEip() const { return executing ? instructionStart : EIP; }
    void RewindInstruction() {
        if (executing) {
            EIP = instructionStart;
            instructionFault = true;
            finishRequest = true;
        }
    }
    // The raisers: reason replaces the default text when not null.
    void RaiseDe(const char* reason = nullptr);
    // #DE as the 8086 class raises it: a trap, EIP left after the instruction.
    void RaiseDeTrap();
    void RaiseDb(bool isFault, const char* reason = nullptr);
    void RaiseNmi(const char* reason = nullptr);
    void RaiseBp(const char* reason = nullptr);
    void RaiseOf(const char* reason = nullptr);
    void RaiseBr(const char* reason = nullptr);
    void RaiseUd();
    void RaiseUdWithReason(const char* reason);
    void RaiseNm(const char* reason = nullptr);
    void RaiseDf(const char* reason = nullptr);
    void RaiseSo(const char* reason = nullptr);
    void RaiseTs(uint32_t code, const char* reason = nullptr, bool rollBackOnBreak = true);
    void RaiseNp(uint32_t code, const char* reason = nullptr);
    void RaiseSs(uint32_t code, const char* reason = nullptr);
    void RaiseGp(uint32_t code, const char* reason = nullptr);
    void RaiseGp0();
    void RaiseMf(const char* reason = nullptr);
    void RaiseAc(const char* reason = nullptr);
    void RaiseMc(const char* reason = nullptr);
    // #SS(0) for the SS cache, else #GP(0).
    void RaiseSegmentFault(SegmentCache* segment);
    // The processor's trace and break line; true when a break rolled the instruction back.
    bool TraceBreak(bool traceOn, bool breakOn, const char* format, ...);

    // ---- Memory path (memory/): fetch, data, read-modify-write, paging, linear access ----
    // CpuDevice's physical helpers of the same names stay reachable as CpuDevice::ReadDword etc.
    // The byte, word and doubleword fetchers, reads, writes, read-for-modify and commits are
    // inline (memory/x86_memory_inline.h); the rest is in memory/x86_*.cpp.
    bool FetchByte(uint8_t* out);
    bool FetchWord(uint16_t* out);
    bool FetchDword(uint32_t* out);
    // Eight bytes; only plain RAM pages take the direct route.
    bool FetchQword(uint64_t* out);
    // As FetchByte/Word/Dword; *host is the host address of the first byte when the operand came
    // from one plain RAM page, else null.
    bool FetchByteLocated(uint8_t* out, uint8_t** host);
    bool FetchWordLocated(uint16_t* out, uint8_t** host);
    bool FetchDwordLocated(uint32_t* out, uint8_t** host);
    bool ReadByte(SegmentCache* segment, uint32_t offset, uint8_t* out);
    bool ReadWord(SegmentCache* segment, uint32_t offset, uint16_t* out);
    bool ReadDword(SegmentCache* segment, uint32_t offset, uint32_t* out);
    bool ReadQword(SegmentCache* segment, uint32_t offset, uint64_t* out);
    // Six bytes into an eight-byte buffer: the doubleword at offset, then the word at offset + 4,
    // zero-extended.
    bool ReadFword(SegmentCache* segment, uint32_t offset, uint8_t* out);
    // Ten bytes: the quadword at offset, then the word at offset + 8.
    bool ReadTword(SegmentCache* segment, uint32_t offset, uint8_t* out);
    // StoreByte is the interpreter's entry, WriteByte the emulated BIOS's; the same steps.
    bool StoreByte(SegmentCache* segment, uint32_t offset, uint8_t value);
    bool WriteByte(SegmentCache* segment, uint32_t offset, uint8_t value);
    bool WriteWord(SegmentCache* segment, uint32_t offset, uint16_t value);
    bool WriteDword(SegmentCache* segment, uint32_t offset, uint32_t value);
    bool WriteQword(SegmentCache* segment, uint32_t offset, uint64_t value);
    // The low six bytes of value; a fault on the high word leaves the low doubleword written.
    bool WriteFword(SegmentCache* segment, uint32_t offset, uint64_t value);
    // Ten bytes, always byte by byte.
    bool WriteTword(SegmentCache* segment, uint32_t offset, const uint8_t* value);
    // The checks of a byte write at segment:offset (rights, bounds, the page's write permission)
    // with their faults; nothing is written.
    bool ProbeWriteByte(SegmentCache* segment, uint32_t offset);
    // Reads an operand about to be written and latches its physical address for the commit.
    bool ReadForModifyByte(SegmentCache* segment, uint32_t offset, uint8_t* out);
    bool ReadForModifyWord(SegmentCache* segment, uint32_t offset, uint16_t* out);
    bool ReadForModifyDword(SegmentCache* segment, uint32_t offset, uint32_t* out);
    bool ReadForModifyQword(SegmentCache* segment, uint32_t offset, uint64_t* out);
    bool CommitByte(SegmentCache* segment, uint32_t offset, uint8_t value);
    bool CommitWord(SegmentCache* segment, uint32_t offset, uint16_t value);
    bool CommitDword(SegmentCache* segment, uint32_t offset, uint32_t value);
    // Linear (system) accesses: no segment, privilege or alignment check. raise false makes a
    // refused translation fail without queueing anything.
    bool ReadLinearByte(uint32_t linear, uint8_t* out, bool raise);
    bool ReadLinearWord(uint32_t linear, uint16_t* out, bool raise);
    bool ReadLinearDword(uint32_t linear, uint32_t* out, bool raise);
    bool ReadLinearQword(uint32_t linear, uint64_t* out, bool raise);
    bool WriteLinearByte(uint32_t linear, uint8_t value, bool raise);
    bool WriteLinearWord(uint32_t linear, uint16_t value, bool raise);
    bool WriteLinearDword(uint32_t linear, uint32_t value, bool raise);
    bool WriteLinearQword(uint32_t linear, uint64_t value, bool raise);
    // The cached code page is dropped; the next fetch looks the page up again.
    void InvalidateCodeWindow() {
        codeWindowSize = 0;
        fetchEipSpan = 0;
        fetchParkedSpan = 0;
    }
    // Derives the instruction pointers served straight from the cached code page (fetchEipLow
    // and its siblings) while a slice runs; with paging on only while the code TLB entry the
    // page came from still maps it at the current CPL.
    void ArmFetchWindow();
    // At the start of a slice: the range parked by the last slice when the code segment's base
    // and limit are still those it was made for, else ArmFetchWindow.
    void RearmFetchWindow() {
        if (fetchParkedSpan != 0 && CS.base == fetchArmedBase &&
            CS.highBound == fetchArmedHighBound) {
            fetchEipSpan = fetchParkedSpan;
            if (codeWindowPaged) {
                // The range stands for a code-TLB hit: each slice sets the accessed bits (20h) as
                // the hit would, so that a guest that cleared them sees its code page used again.
                *codeWindowTlb->pdeHost |= 0x20;
                *codeWindowTlb->pteHost |= 0x20;
            }
        } else {
            ArmFetchWindow();
        }
    }
    // At the end of a slice: the range is put aside, so that no fetch outside a slice uses it.
    void ParkFetchWindow() {
        fetchParkedSpan = fetchEipSpan;
        fetchEipSpan = 0;
    }
    // A page descriptor changed (page, or all for -1): its fast-access entries and the cached
    // code page go.
    void ReservedNotify(int32_t page) override;
    // A new memory layout: TLBs, fast-access cache and the cached code page go.
    void OnMemoryRemap() override;

    // ---- Paging (memory/x86_paging.cpp) ----
    // Walks for a read or fetch / a write / a read-for-modify; *linear becomes the physical
    // address.
    bool TlbFillRead(uint32_t* linear, TlbEntry* entry);
    bool TlbFillReadCopy(uint32_t* linear, TlbEntry* entry);
    bool TlbFillWrite(uint32_t* linear, TlbEntry* entry);
    bool TlbFillModify(uint32_t* linear, TlbEntry* entry);
    bool TlbFillLinearRead(uint32_t* linear, TlbEntry* entry, bool raise);
    bool TlbFillLinearWrite(uint32_t* linear, TlbEntry* entry, bool raise);
    // #PF of page-fault kind 0-3 (x86_exceptions.cpp); user sets bit 2 of the error code.
    void RaisePfReadNotPresent(bool user, uint32_t linear, const char* reason = nullptr);
    void RaisePfWriteNotPresent(bool user, uint32_t linear, const char* reason = nullptr);
    void RaisePfReadPrivileged(bool user, uint32_t linear, const char* reason = nullptr);
    void RaisePfWritePrivileged(bool user, uint32_t linear, const char* reason = nullptr);

    // ---- Fault-free translation and code peeks (memory/x86_peek.cpp) ----
    // No fault, no accessed or dirty bit, no TLB of the accessors filled.
    bool PeekTranslate(uint32_t* linear, TlbEntry* entry);
    bool PeekTranslateRead(uint32_t* linear, uint32_t ignored);
    bool PeekTranslateWrite(uint32_t* linear, uint32_t ignored);
    bool PeekTranslateWriteCopy(uint32_t* linear, uint32_t ignored);
    // The physical address of segment:offset for a read or a write.
    bool LinearForRead(SegmentCache* segment, uint32_t offset, uint32_t* address);
    bool LinearForWrite(SegmentCache* segment, uint32_t offset, uint32_t* address);
    // The next instruction bytes at CS:EIP without faults; EIP advances on success.
    bool PeekCodeByte(uint8_t* out);
    bool PeekCodeWord(uint16_t* out);
    bool PeekCodeDword(uint32_t* out);
    bool PeekCodeQword(uint64_t* out);

    // ---- ModRM decoding (memory/x86_modrm.cpp; the register form inline) ----
    // Sets memoryOperand, operandPtr (a register, or operandScratch), effectiveAddress and
    // operandSegment; the 16-bit forms add the effective-address cost to *extra.
    bool DecodeModRm16Byte(uint8_t modrm, int32_t* extra, bool read);
    bool DecodeModRm16Word(uint8_t modrm, int32_t* extra, bool read);
    bool DecodeModRm16Dword(uint8_t modrm, int32_t* extra, bool read);
    bool DecodeModRm32Byte(uint8_t modrm, int32_t* extra, bool read);
    bool DecodeModRm32Word(uint8_t modrm, int32_t* extra, bool read);
    bool DecodeModRm32Dword(uint8_t modrm, int32_t* extra, bool read);

    // ---- Protection (protected/): descriptors (x86_descriptors.cpp), segment loads
    // (x86_segment_loads.cpp), far transfers (x86_far_transfers.cpp), delivery
    // (x86_interrupt_delivery.cpp) ----
    // The TSS's I/O permission bitmap for the ports first to last (last = first + size - 1 in
    // 16 bits) (x86_io_permission.cpp): false when a fault was raised; *denied whether a port is
    // refused. range, when not null, receives the linear addresses of the map-base word and of
    // the last port's bitmap byte (both 0 for a 286 TSS).
    bool CheckIoPermission(uint16_t firstPort, uint16_t lastPort, bool* denied, uint32_t* range);
    // Fills the decoded fields of cache (base, limit, flags, dpl, the gate fields and the bounds)
    // from its raw descriptor; the selector, the segment number and the fast-access state stay.
    // A gate keeps base, limit and highBound (a task gate also gateParamBytes and lowBound).
    static void DecodeDescriptor(SegmentCache* cache);
    // The linear address of selector's descriptor in the GDT or, with TI set, the LDT (before
    // paging, within the physical address mask); false when it lies beyond the table's limit.
    bool LocateDescriptor(uint16_t selector, uint32_t* linear) const;
    // Writes the descriptor at linear back with its accessed bit when that bit was clear (a
    // failed write answers false); raw gains the bit.
    bool MarkDescriptorAccessed(uint32_t linear, uint64_t* raw);
    // In protected mode with a null selector (index 0 of the GDT, any RPL) a data segment
    // register becomes unusable: no rights, an empty range, selector 0, the base kept.
    static void MakeNullSegment(SegmentCache* cache);
    bool LoadDataSegment(SegmentCache* cache, uint16_t selector, bool checkPrivilege);
    bool LoadStackSegment(SegmentCache* cache, uint16_t selector, bool checkPrivilege);
    // Into CS (IRET to virtual-8086 mode passes the data caches); no privilege checks.
    bool LoadSegment(SegmentCache* cache, uint16_t selector);
    // After a load of a segment register: its fast-access number (0 unless the base is a
    // multiple of 1 KB), that number's entries invalidated, the cache's state settled.
    void SettleSegmentNumber(SegmentCache* cache);
    bool LoadLdtr(uint16_t selector);
    bool LoadTaskRegister(uint16_t selector);
    // VERR (write 0) and VERW (write 1).
    bool VerifySegment(uint16_t selector, uint32_t write);
    bool LoadAccessRights(uint16_t selector, uint32_t* value);
    bool LoadSegmentLimit(uint16_t selector, uint32_t* value);
    bool Clts();
    bool SetGdtr(uint32_t base, uint16_t limit);
    bool SetIdtr(uint32_t base, uint16_t limit);
    // True outside protected mode, for a null selector and for a readable segment visible at
    // this CPL (checkPrivilege) or at any; the present bit is not tested.
    bool IsReadableSelector(uint16_t selector, bool checkPrivilege);
    // The stack of privilege level 0-2 from the current TSS (x86_tss_stack.cpp): #GP(0) for a
    // null TR or level 3, #TS((TR selector AND FFFCh) + ext) when the TSS is too short.
    bool GetTssStack(uint8_t level, uint16_t* stackSelector, uint32_t* stackPointer, uint8_t ext);
    // ---- Task-state segments and the task switch (x86_task_switch.cpp) ----
    // The new task's register image from the TSS at linear base (the fields a switch loads, in
    // ascending order); false at the first failed read, the image partly filled.
    bool ReadTss16(uint32_t base, Tss16* image);
    bool ReadTss32(uint32_t base, Tss32* image);
    // The current registers into the TSS at base (flags with NT clear for kReturn).
    bool WriteTss16(uint32_t base, TaskSwitchReason reason);
    bool WriteTss32(uint32_t base, TaskSwitchReason reason);
    // Switches to the task of the TSS descriptor (low, high) at selector, which the caller has
    // checked. False: a fault was queued and the current task runs on. True: the new task runs,
    // possibly with #TS(selector) pending for a register it could not load.
    bool TaskSwitch(SegmentCache* tr, uint16_t selector, uint32_t low, uint32_t high,
                    TaskSwitchReason reason);
    // The I/O permission bitmap for the ports first to last inclusive (none when first > last);
    // without raiseFaults nothing is queued. addresses as CheckIoPermission's range.
    bool TestIoBitmapRange(uint16_t first, uint16_t last, bool* denied, bool raiseFaults,
                           uint32_t* addresses);
    bool FarCall(uint16_t selector, uint32_t offset);
    bool FarJump(uint16_t selector, uint32_t offset);
    bool FarReturn(uint16_t releaseBytes);
    bool InterruptReturn();
    // Clears *cycles, then reports the delivery's cost there.
    bool DeliverInterrupt(uint8_t vector, uint64_t* cycles, InterruptKind kind, int32_t errorCode,
                          bool flag);
    // Takes the newest pending exception off the queue and delivers it (a discarded entry is only
    // removed); its cost leaves the slice, a refused delivery polls the machine's break hook.
    void DeliverPendingException();

    // ---- Control registers and mode switches (x86_modes.cpp) ----
    // Each writer raises #GP(0) unless CPL is 0 (MOV CR3 may skip the test) and answers false
    // when it raised or a break on a mode change rolled the instruction back; the register then
    // keeps its value. A switch drops the cached code page and marks the decode state.
    bool WriteCr0(uint32_t value);
    bool WriteCr1(uint32_t value);
    bool WriteCr2(uint32_t value);
    bool WriteCr3(uint32_t value, bool checkCpl = true);
    bool WriteCr4(uint32_t value);
    bool WriteMsw(uint16_t value);
    bool EnterRealMode(bool force, bool rollBackOnBreak);
    bool EnterProtectedMode(bool force, bool rollBackOnBreak);
    bool EnterVirtual86Mode(bool force, bool rollBackOnBreak);

    // ---- Two-byte opcodes (x86_secondary.cpp) ----
    // After 0Fh on the 286 and later classes: the second byte, the 286 gate, the entry of the
    // byte and the operand size; a completed instruction adds its row to extraCycles.
    bool ExecuteSecondary();

    // ---- Decoder support (x86_decoder_support.cpp) ----
    bool FetchImmByte();
    bool FetchImmWord();
    bool FetchImmDword();
    bool FetchImmByteSx16();
    bool FetchImmByteSx32();
    bool Pusha16();
    bool Popa16();
    // Never faults; appends the byte, or "??", to the disassembler's hex dump.
    bool DasmFetchImmByte();

    // ---- Strings and other out-of-line instructions (x86_strings.cpp, x86_system.cpp) ----
    bool MovsByte(SegmentCache* source, uint32_t sourceOffset, SegmentCache* destination,
                  uint32_t destinationOffset);
    bool MovsWord(SegmentCache* source, uint32_t sourceOffset, SegmentCache* destination,
                  uint32_t destinationOffset);
    bool MovsDword(SegmentCache* source, uint32_t sourceOffset, SegmentCache* destination,
                   uint32_t destinationOffset);
    bool MovsQword(SegmentCache* source, uint32_t sourceOffset, SegmentCache* destination,
                   uint32_t destinationOffset);
    // One run of ascending elements on the 1 KB pages of the first (at most count, at least the
    // first whatever count is): the number moved, 0 when the first element failed. The caller
    // steps the indexes by the result times the element size, ANDed with addressMask.
    uint32_t MovsByteBlock(SegmentCache* source, SegmentCache* destination, uint32_t sourceOffset,
                           uint32_t destinationOffset, uint32_t addressMask, int32_t count);
    uint32_t MovsWordBlock(SegmentCache* source, SegmentCache* destination, uint32_t sourceOffset,
                           uint32_t destinationOffset, uint32_t addressMask, int32_t count);
    uint32_t MovsDwordBlock(SegmentCache* source, SegmentCache* destination, uint32_t sourceOffset,
                            uint32_t destinationOffset, uint32_t addressMask, int32_t count);
    // Up to count elements, each a complete element step; a count below 1 is returned unchanged.
    int32_t MovsQwordBlock(SegmentCache* source, SegmentCache* destination, uint32_t sourceOffset,
                           uint32_t destinationOffset, uint32_t addressMask, int32_t count);
    // value stored count times from segment:offset upward, each with every check (the word and
    // qword forms raise #AC at a misaligned offset while alignment checking is active): the
    // number stored; a count below 1 is returned unchanged.
    int32_t StosByteBlock(SegmentCache* segment, uint32_t offset, uint32_t addressMask,
                          uint8_t value, int32_t count);
    int32_t StosWordBlock(SegmentCache* segment, uint32_t offset, uint32_t addressMask,
                          uint16_t value, int32_t count);
    int32_t StosDwordBlock(SegmentCache* segment, uint32_t offset, uint32_t addressMask,
                           uint32_t value, int32_t count);
    int32_t StosQwordBlock(SegmentCache* segment, uint32_t offset, uint32_t addressMask,
                           uint32_t low, uint32_t high, int32_t count);
    bool RepMovsByte16();
    bool RepMovsWord16();
    bool RepMovsDword16();
    bool RepMovsByte32();
    bool RepMovsWord32();
    bool RepMovsDword32();
    bool RepStosByte16();
    bool RepStosWord16();
    bool RepStosDword16();
    bool RepStosByte32();
    bool RepStosWord32();
    bool RepStosDword32();
    bool RepLodsByte16();
    bool RepLodsWord16();
    bool RepLodsDword16();
    bool RepLodsByte32();
    bool RepLodsWord32();
    bool RepLodsDword32();
    bool RepInsByte16();
    bool RepInsWord16();
    bool RepInsDword16();
    bool RepInsByte32();
    bool RepInsWord32();
    bool RepInsDword32();
    bool RepOutsByte16();
    bool RepOutsWord16();
    bool RepOutsDword16();
    bool RepOutsByte32();
    bool RepOutsWord32();
    bool RepOutsDword32();
    bool Enter(uint16_t frameSize, uint8_t nestingLevel);
    bool Cpuid();
    bool Rdtsc(bool checkPrivilege);
    bool Rdmsr();
    bool Wrmsr();
    bool Sysenter();
    bool Sysexit();
    // INVD and WBINVD (no cache is modelled: only the privilege check) and INVLPG (every TLB
    // entry and the fast-access cache go, not only the page's); the two-byte entries make the
    // LOCK and model tests first, and INVLPG decodes its operand after the body.
    bool Invd();
    bool Invlpg();

    // ---- x87 (x87/x86_fpu.cpp) ----
    // Runs opcode 9Bh or D8h-DFh against fpu on the host's x87 unit; adds its cost to *extra.
    bool ExecuteFpu(uint8_t opcode, int32_t* extra);
    // The MMX instructions 0F 60h-FEh (x87/x86_mmx.cpp) and the SSE subset (x87/x86_sse.cpp):
    // opcode is the second byte (plus 100h under a 32-bit operand size for MMX); a completed
    // instruction adds 1 and its effective-address cost to *extra. The 0Fh interpreter refuses
    // these opcodes and never calls either.
    bool ExecuteMmx(uint16_t opcode, int32_t* extra);
    bool ExecuteSse(uint32_t opcode, int32_t* extra);

    // ---- Settings, menu and state (x86_settings.cpp, x86_menu.cpp, x86_state.cpp) ----
    bool BindSettings(common::SettingsNode* node, bool forState) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool VisitState(common::StateVisitor& s) override;

    // ---- Register accessors ----
    uint8_t AL() const { return static_cast<uint8_t>(EAX); }
    uint8_t AH() const { return static_cast<uint8_t>(EAX >> 8); }
    uint16_t AX() const { return static_cast<uint16_t>(EAX); }
    uint16_t BX() const { return static_cast<uint16_t>(EBX); }
    uint16_t CX() const { return static_cast<uint16_t>(ECX); }
    uint16_t DX() const { return static_cast<uint16_t>(EDX); }
    uint16_t SI() const { return static_cast<uint16_t>(ESI); }
    uint16_t DI() const { return static_cast<uint16_t>(EDI); }
    uint16_t SP() const { return static_cast<uint16_t>(ESP); }
    uint16_t BP() const { return static_cast<uint16_t>(EBP); }
    uint16_t IP() const { return static_cast<uint16_t>(EIP); }
    static void SetLow16(uint32_t& reg, uint16_t value) { reg = (reg & 0xFFFF0000u) | value; }
    static void SetLow8(uint32_t& reg, uint8_t value) { reg = (reg & 0xFFFFFF00u) | value; }
    static void SetHigh8(uint32_t& reg, uint8_t value) {
        reg = (reg & 0xFFFF00FFu) | (uint32_t{value} << 8);
    }
    // The register of ModRM encoding index (0-7).
    uint8_t Reg8(uint32_t index) const { return *reg8[index]; }
    uint16_t Reg16(uint32_t index) const { return LoadU16(reg16[index]); }
    uint32_t Reg32(uint32_t index) const { return LoadU32(reg32[index]); }
    void SetReg8(uint32_t index, uint8_t value) { *reg8[index] = value; }
    void SetReg16(uint32_t index, uint16_t value) { StoreU16(reg16[index], value); }
    void SetReg32(uint32_t index, uint32_t value) { StoreU32(reg32[index], value); }
    bool IsFlagSet(uint32_t flag) const { return (EFLAGS & flag) != 0; }

    // ---- Register file (storage order) ----
    uint32_t EIP = 0;
    uint32_t EFLAGS = 0;
    uint32_t EAX = 0;
    uint32_t EBX = 0;
    uint32_t ECX = 0;
    uint32_t EDX = 0;
    uint32_t ESI = 0;
    uint32_t EDI = 0;
    uint32_t ESP = 0;
    uint32_t EBP = 0;
    SegmentCache DS;
    SegmentCache ES;
    SegmentCache SS;
    SegmentCache CS;
    SegmentCache FS;
    SegmentCache GS;
    uint32_t CR0 = 0;
    uint32_t CR1 = 0;
    uint32_t CR2 = 0;
    uint32_t CR3 = 0;
    uint32_t CR4 = 0;
    uint32_t DR0 = 0;
    uint32_t DR1 = 0;
    uint32_t DR2 = 0;
    uint32_t DR3 = 0;
    uint32_t DR4 = 0;
    uint32_t DR5 = 0;
    uint32_t DR6 = 0;
    uint32_t DR7 = 0;
    uint32_t TR6 = 0;
    uint32_t TR7 = 0;
    uint16_t gdtrLimit = 0;
    uint32_t gdtrBase = 0;
    SegmentCache LDTR;
    uint16_t idtrLimit = 0;
    uint32_t idtrBase = 0;
    SegmentCache TR;
    FpuImage fpu;
    SseImage sse;
    // Kept only so that a saved state reads back as it was written: the 40 bytes after the x87
    // image, two words and a flag that no operation interprets.
    std::array<uint8_t, 40> fpuImageReserved{};
    int64_t fpuReserved1 = 0;
    int64_t fpuReserved2 = 0;
    bool dosmFlag = false;

    // ---- Register tables (built by Init, ModRM encoding order) ----
    // AL CL DL BL AH CH DH BH.
    std::array<uint8_t*, 8> reg8{};
    // AX/EAX CX/ECX DX/EDX BX/EBX SP/ESP BP/EBP SI/ESI DI/EDI: byte pointers to the registers.
    std::array<uint8_t*, 8> reg16{};
    std::array<uint8_t*, 8> reg32{};
    // The default segment of each 32-bit base register (SS for ESP and EBP).
    std::array<SegmentCache**, 8> baseSegment{};
    // ES CS SS DS FS GS, then two empty entries.
    std::array<SegmentCache*, 8> segmentByCode{};
    // CR0-CR4, then three empty entries.
    std::array<uint32_t*, 8> controlRegisters{};
    // DR0-DR7.
    std::array<uint32_t*, 8> debugRegisters{};

    // ---- Decode state (set by the execute loop, read by every handler) ----
    // True while the execute loop runs its slice.
    bool busy = false;
    // Masks: 0 for 16 bits, all ones for 32 bits.
    uint32_t operandSize32 = 0;
    uint32_t addressSize32 = 0;
    uint32_t stackSize32 = 0;
    // FFFFh on the 8086 class, else FFFFFFFFh.
    uint32_t offsetMask = 0xFFFF;
    SegmentCache* dataSegmentInEffect = nullptr;
    SegmentCache* stackSegmentInEffect = nullptr;
    SegmentCache* extraSegmentInEffect = nullptr;
    // The instruction carries LOCK; never set on the 8086 and 286 classes, which ignore it.
    bool lockPrefix = false;
    uint8_t repPrefix = 0;
    // +1 after REPNE (F2h), -1 after REP/REPE (F3h), 0 before any REP prefix of the slice.
    int8_t repKind = 0;
    // The instruction carries a segment-override prefix (the segments in effect go back to DS
    // and SS at the next boundary).
    bool segmentOverride = false;
    // The handler tables of the model's class (x86_ops.h) and the model code they were taken
    // for, by ResetDecodeState; the execute loop marks the decode state when the model changed
    // between slices.
    const x86::OpTables* opTables = nullptr;
    uint32_t opTablesModel = 0xFFFFFFFFu;
    // 0 or 100h: the half of the dispatch table (100h for a 32-bit operand size), and the entries
    // of that half; set together by ResetDecodeState and the operand-size prefix.
    uint32_t dispatchBase = 0;
    bool (*const* dispatchRow)(X86CpuBase&) = nullptr;
    // The opcode byte last dispatched (after any prefixes): its cycle-table row is charged.
    uint8_t opcode = 0;
    // Side by side, so that the loop clears both with one store at each instruction.
    alignas(8) int32_t extraCycles = 0;
    // 1 when the operand is in memory (the memory column of the row is charged); set by the
    // ModRM decoders.
    int32_t memoryOperand = 0;
    bool traceLatch = false;
    // The decode state may differ from ResetDecodeState's: set by loads of CS and SS and by
    // power-on (which also raise finishRequest, as they can happen inside a slice) and by state
    // loads; the execute loop resets it after the instruction, or at the slice start.
    bool decodeDirty = true;
    // The length bound of the running instruction in bytes (10 on the 286 class, 15 from the 386
    // class on), 0 while none is in force: the prefix handler sets it once the prefixes alone
    // could make the instruction too long. The armed code range then ends four bytes short of
    // the bound, and a fetch outside it of a byte beyond the bound raises #GP(0).
    uint8_t instructionLengthLimit = 0;

    // ---- Operand state (set by the ModRM decoders and immediate fetchers) ----
    // A register's bytes or operandScratch; read and write through LoadU16 and its siblings.
    uint8_t* operandPtr = nullptr;
    uint32_t effectiveAddress = 0;
    SegmentCache* operandSegment = nullptr;
    alignas(8) std::array<uint8_t, 16> operandScratch{};
    alignas(4) std::array<uint8_t, 4> immediateBuffer{};
    uint8_t* immediatePtr = nullptr;

    // ---- Mode state (written by the mode switches and control-register writers) ----
    int32_t operatingMode = kModeReal;
    // Makes a mode switch run even into the current mode; 0 after power-on and every switch.
    int32_t modeReload = 0;
    uint8_t cpl = 0;
    uint8_t savedCpl = 0;
    bool pagingEnabled = false;
    // cpl 3 with CR0.AM and EFLAGS.AC set.
    bool alignmentCheckActive = false;
    // CR0.EM or TS; CR0.MP and TS.
    bool fpuUnavailable = false;
    bool fpuWaitTraps = false;

    // ---- Interrupt state ----
    // While set, the next hardware-interrupt check only clears it.
    uint8_t interruptShadow = 0;
    // Instructions during which no hardware interrupt is accepted.
    int32_t interruptDelay = 0;
    // Set by a break's rewind until the slice ends, with the shadow as the rewind found it.
    bool breakRewound = false;
    uint8_t shadowBeforeBreak = 0;

    // ---- Pending-exception queue: LIFO, the newest delivered first ----
    std::array<std::array<int32_t, 2>, kExceptionSlots> exceptionStack{};
    uint32_t exceptionCount = 0;
    // The top entry while raising is active; -1 when none or while suspended.
    int32_t exceptionVector = -1;
    int32_t exceptionCode = -1;
    // Raising is active while 1 or more.
    int32_t exceptionNesting = 1;
    // Set whenever an exception becomes pending and whenever the running instruction is rewound:
    // the execute loop then finishes the instruction the slow way. A hint only (the loop checks
    // what is really pending), cleared by the loop when nothing is.
    bool finishRequest = false;

    // ---- Translation: TLBs and the fast-access cache ----
    Tlb<32> dataReadTlb{};
    Tlb<32> dataWriteTlb{};
    Tlb<32> codeTlb{};
    Tlb<32> modifyTlb{};
    Tlb<32> linearReadTlb{};
    Tlb<32> linearWriteTlb{};
    Tlb<64> peekTlb{};
    // ORed into every TLB tag and fast-access key when filled; 0 after Init.
    uint32_t tlbKeyBits = 0;
    FastAccessCache fastAccess;
    // The latch of the read-for-modify accessors: the operand's physical address and the
    // fast-access entry the word and doubleword forms used or filled (null otherwise).
    uint32_t modifyAddress = 0;
    FastAccessEntry* modifyEntry = nullptr;
    // The cached code page: linear addresses codeWindowLinear .. + codeWindowSize - 1 are fetched
    // from the host buffer at codeWindowHost (physical page codeWindowPhysical). Made with paging
    // on, it holds only while its code-TLB entry still hits at the current CPL.
    uintptr_t codeWindowHost = 0;
    uint32_t codeWindowLinear = 0;
    uint32_t codeWindowSize = 0;
    uint32_t codeWindowPhysical = 0;
    bool codeWindowPaged = false;
    TlbEntry* codeWindowTlb = nullptr;
    // The cached code page in instruction-pointer terms, armed only while a slice runs (with
    // paging on, while the code-TLB entry of the page stands: a code-TLB fill, a flush or a CPL
    // change drops it): a fetch of up to four bytes at an EIP in fetchEipLow .. fetchEipLow +
    // fetchEipSpan - 1 stays inside the page, within the code segment's limit and short of the
    // offset wrap, and reads its first byte at host address fetchHostBase + EIP. Dropped with
    // the code window (every CS load, every page-descriptor or layout change) and at the end of
    // the slice, so that nothing outside a slice relies on a limit it did not check.
    uintptr_t fetchHostBase = 0;
    uint32_t fetchEipLow = 0;
    uint32_t fetchEipSpan = 0;
    // The CS base and limit the range was made for, and the span kept between slices (0 when
    // none is kept; dropped with the code window).
    uint32_t fetchArmedBase = 0;
    uint32_t fetchArmedHighBound = 0;
    uint32_t fetchParkedSpan = 0;
    // The physical write-watch window; Init makes it empty (lower FFFFFFFFh, upper 0).
    uint32_t writeWatchLow = 0xFFFFFFFFu;
    uint32_t writeWatchHigh = 0;
    uint8_t* writeWatchBuffer = nullptr;
    uint8_t* writeWatchDirty = nullptr;

    // ---- Time stamp and model-specific registers ----
    uint64_t timeStampCounter = 0;
    uint64_t timeStampClockMark = 0;
    // MSRs 174h-176h: SYSENTER takes the low word of the first, the low doublewords of the others.
    uint64_t sysenterCs = 0;
    uint64_t sysenterEsp = 0;
    uint64_t sysenterEip = 0;

    // ---- Per-model costs (copied from the model's constant tables) ----
    // [id * 2 + column]: ids 000h-0FFh one-byte opcodes, 100h-1BFh group operations, 300h-373h
    // x87 operations; column 0 the register form, 1 the memory form.
    std::array<uint16_t, CycleTables::kEntries> cycleTable{};
    // Displacement, one base or index register, base plus index.
    std::array<uint8_t, 3> eaCostTable{};
    // Every cycleTable entry is 0 (the later models load no table): the execute loop then
    // charges an instruction what its handler added, without the table. The tables are set
    // through SetCycleTables, which keeps this true to them.
    bool cycleTableEmpty = true;
    void SetCycleTables(const CycleTables& tables) {
        cycleTable = tables.cycleTable;
        eaCostTable = tables.eaCostTable;
        cycleTableEmpty = std::all_of(cycleTable.begin(), cycleTable.end(),
                                      [](uint16_t cost) { return cost == 0; });
    }

    // ---- Trace and break switches (0 off, 1 on); another thread writes them ----
    std::array<uint8_t, kTraceExceptions> traceException{};
    std::array<uint8_t, kTraceExceptions> breakException{};
    std::array<uint8_t, kTracePageFaults> tracePageFault{};
    std::array<uint8_t, kTracePageFaults> breakPageFault{};
    std::array<uint8_t, kTraceModeChanges> traceModeChange{};
    std::array<uint8_t, kTraceModeChanges> breakModeChange{};
    std::array<uint8_t, 256> traceSoftInterrupt{};
    std::array<uint8_t, 256> breakSoftInterrupt{};
    std::array<uint8_t, 256> traceHardwareInterrupt{};
    std::array<uint8_t, 256> breakHardwareInterrupt{};
    std::array<uint8_t, kTraceInstructions> traceInstruction{};
    std::array<uint8_t, kTraceInstructions> breakInstruction{};

    // The disassembler's working texts: the current line and its hex dump.
    common::NarrowString dasmText;
    common::NarrowString dasmHex;

protected:
    // The records a model appends after "_X86", inside the state's Atomic step (x86_state.cpp).
    virtual bool VisitModelRecord(common::StateVisitor& s);
    // "_X86REGS" and "_X86" (x86_state.cpp).
    bool VisitX86Blocks(common::StateVisitor& s);
    // A loaded state's values that index tables or bound loops; a refusal is logged.
    bool LoadedStateValid();
    // One switch, read once (the GUI thread may write it at any time).
    static bool Switch(const uint8_t& value) {
        return __atomic_load_n(&value, __ATOMIC_RELAXED) != 0;
    }
    // The raisers' common steps (x86_exceptions.cpp).
    enum class Rollback : uint8_t { kNo, kYes };
    bool TraceBreakV(bool traceOn, bool breakOn, const char* format, va_list args);
    // TraceBreak with the switches of vector.
    bool TraceException(int32_t vector, const char* format, ...);
    // "head at [CS:EIP] (reason)"; code is queued outside real mode.
    void RaiseSimple(int32_t vector, const char* head, const char* reason, Rollback rollback,
                     int32_t code);
    // "#XX(code h) at ..." with the code's low 16 bits, a fault.
    void RaiseSelectorFault(int32_t vector, const char* mnemonic, uint32_t code,
                            const char* reason);
    // Pushes the pair (code -1 in real mode) unless ten are stacked; a fault is rewound and
    // marked even when the stack is full. Answers whether the pair was pushed.
    bool QueueRaised(int32_t vector, int32_t code, Rollback rollback);
    // The page-fault raisers' common steps.
    void RaisePageFault(int32_t kind, uint32_t errorCode, uint32_t linear, const char* reason);
};

// The x86 processor with its disassembler and register view.
class X86Cpu : public X86CpuBase {
public:
    X86Cpu();
    ~X86Cpu() override;

    int32_t GetArchitecture() override;
    bool RunsAtMaxSpeed() override;
    // The register view (x86_register_view.cpp).
    bool DescribeState(common::NarrowString& out, bool flag, int arg) override;
    // The register view's kind text ("CODE", "DATA", "STACK", "TSS", "LDT", "CallGate",
    // "TaskGate", "InterruptGate", "TrapGate"; "UNKN" and false for none) with the values shown:
    // a gate shows its target selector, base 0 and its entry offset as the limit.
    static bool DescribeSegmentKind(const SegmentCache& segment, uint32_t* base, uint16_t* selector,
                                    uint32_t* limit, const char** kind, bool* isGate,
                                    int32_t* bits);
    // The tracing disassembler (disasm/).
    int32_t Disassemble(const DisasmTexts& texts, const DisasmValues& values) override;
};

// Appends the formatted text; a text that cannot be formatted leaves it as it was.
void StringFormatV(common::NarrowString* text, const char* format, va_list args);
// Empties text, then StringFormatV.
void StringFormat(common::NarrowString* text, const char* format, ...);

// The constant cycle tables of the two 8086-class models.
const CycleTables& I8088CycleTables();
const CycleTables& I8086CycleTables();

}  // namespace emu

#include "emu/cpu/memory/x86_memory_inline.h"
