// SPDX-License-Identifier: GPL-2.0-or-later
// The hot half of the processor's guest memory path: instruction fetch through the cached code
// page, the data reads and writes, read-for-modify and commit, and the 16-bit ModRM decoder.
// Inline, each handles only the common case (a fetch in the armed range; a data access that the
// segment's RAM window holds, served through one host pointer) and hands everything else to an
// out-of-line form of the same operation: the fast-access entries, a checked access that lands in
// one plain RAM page, and the full path for faults, paging, device pages, page crossings and the
// 8086 offset wrap, which starts again from the segment checks.
//
// Included at the end of x86_cpu.h; not meant to be included on its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "emu/core/memory_map.h"

namespace emu {

namespace x86mem {

// Page-descriptor tests of the processor's direct routes (flags & mask == value).
inline constexpr uint32_t kReadTest =
    PageFlag::kReadable | PageFlag::kReadHandler | PageFlag::kReadRemapped;
// Fetches also stay off pages that carry 40h.
inline constexpr uint32_t kFetchExcluded = 0x40;
inline constexpr uint32_t kFetchTest = kReadTest | kFetchExcluded;
inline constexpr uint32_t kReadRam = PageFlag::kReadable;
inline constexpr uint32_t kReadDevice = PageFlag::kReadable | PageFlag::kReadHandler;
inline constexpr uint32_t kWriteTest =
    PageFlag::kWritable | PageFlag::kWriteHandler | PageFlag::kWriteRemapped | PageFlag::kMarked;
inline constexpr uint32_t kWriteRam = PageFlag::kWritable;
inline constexpr uint32_t kWriteDevice = PageFlag::kWritable | PageFlag::kWriteHandler;

inline constexpr uint32_t kPageMask = MemoryInterface::kPageOffsetMask;
inline constexpr uint32_t kPageSize = MemoryInterface::kPageSize;
inline constexpr uint32_t kPageShift = MemoryInterface::kPageShift;

// Page-table entry bits.
inline constexpr uint32_t kPtePresent = 0x01;
inline constexpr uint32_t kPteWritable = 0x02;
inline constexpr uint32_t kPteUser = 0x04;
inline constexpr uint32_t kPteAccessed = 0x20;
inline constexpr uint32_t kPteDirty = 0x40;

// The physical limit below which an access of n bytes starting there stays below the end of RAM
// (every address below the end has a page descriptor and a backing RAM byte).
template <uint32_t n>
inline uint32_t PhysicalLimit(const X86CpuBase& c) {
    if constexpr (n == 1) {
        return c.memorySize;
    } else if constexpr (n == 2) {
        return c.memoryLastAddress;
    } else if constexpr (n == 4) {
        return c.memoryDwordLimit;
    } else {
        return c.memorySize > n - 1 ? c.memorySize - (n - 1) : 0;
    }
}

// True when n bytes at physical p lie in one 1 KB page below the end of RAM.
template <uint32_t n>
inline bool IsDirectSpan(const X86CpuBase& c, uint32_t p) {
    return p < PhysicalLimit<n>(c) && (p & kPageMask) <= kPageSize - n;
}

// The segment checks in the order of every segmented accessor: rights, bounds, alignment. True
// when all pass; nothing is raised here.
template <uint32_t n>
inline bool PassesChecks(const X86CpuBase& c, const SegmentCache* s, uint32_t off, uint32_t rights,
                         uint32_t alignMask) {
    return (s->flags & rights) == rights && off >= s->lowBound &&
           uint64_t{off} + (n - 1) <= s->highBound &&
           !(c.alignmentCheckActive && (off & alignMask) != 0);
}

// A fast-access entry's page-table guard with paging on: the entry is trusted while the
// page-table entry that mapped it is unchanged; a hit sets the accessed (and dirty) bits as a
// TLB hit would.
inline bool FastEntryLive(const X86CpuBase& c, const FastAccessEntry& e, uint32_t pteBits) {
    if (!c.pagingEnabled) {
        return true;
    }
    if (e.pteHost == nullptr || *e.pteHost != e.pteValue) {
        return false;
    }
    *e.pdeHost |= kPteAccessed;
    *e.pteHost |= pteBits;
    return true;
}

// The entry of a fast-access region for n bytes at segment offset offset, or null on a miss.
template <uint32_t n>
inline FastAccessEntry* FastLookup(X86CpuBase& c, uint32_t index, uint32_t offset,
                                   uint32_t pteBits) {
    FastAccessEntry& e = c.fastAccess[index];
    if (e.key != (offset & ~kPageMask) || (offset & kPageMask) > kPageSize - n ||
        !FastEntryLive(c, e, pteBits)) {
        return nullptr;
    }
    return &e;
}

// Records a plain RAM page reached with paging off (segment offset off, physical p, page buffer).
inline void FillFastEntry(X86CpuBase& c, uint32_t index, uint32_t off, uint32_t p,
                          PageDescriptor* d, uint8_t* hostPage) {
    FastAccessEntry& e = c.fastAccess[index];
    e.key = (off & ~kPageMask) | c.tlbKeyBits;
    e.hostPage = hostPage;
    e.physicalPage = p & ~kPageMask;
    e.pageDescriptor = d;
    e.pteHost = nullptr;
    e.pteValue = 0;
    e.pdeHost = nullptr;
}

// The plain RAM page that an access of n bytes at the masked offset off of s reaches whole with
// paging off and the segment checks for rights passed: the page's read buffer (its write buffer
// with kWrite), with the physical address at *p and the page descriptor at *d; null where the
// access takes the full path.
template <uint32_t n, bool kWrite>
[[gnu::always_inline]] inline uint8_t* DirectRamPage(X86CpuBase& c, const SegmentCache* s,
                                                     uint32_t off, uint32_t rights, uint32_t* p,
                                                     PageDescriptor** d) {
    if (c.pagingEnabled || !PassesChecks<n>(c, s, off, rights, n - 1)) {
        return nullptr;
    }
    *p = (s->base + off) & c.physicalAddressMask;
    if (!IsDirectSpan<n>(c, *p)) {
        return nullptr;
    }
    *d = &c.pageTable[*p >> kPageShift];
    if constexpr (kWrite) {
        return ((*d)->flags & kWriteTest) == kWriteRam ? static_cast<uint8_t*>((*d)->write.context)
                                                       : nullptr;
    } else {
        return ((*d)->flags & kReadTest) == kReadRam ? static_cast<uint8_t*>((*d)->read.context)
                                                     : nullptr;
    }
}

// ---- RAM windows ----

// The window of segment s when it holds all n bytes at offset, else null. The offset may be
// unmasked: one past the offset mask lies outside every window.
template <uint32_t n>
inline const SegmentWindow* WindowHit(const X86CpuBase& c, const SegmentCache* s, uint32_t offset) {
    const SegmentWindow& w = c.fastAccess.windows[s->segmentNumber];
    return uint64_t{offset - w.low} + (n - 1) < w.span ? &w : nullptr;
}

inline uint8_t* WindowByte(const SegmentWindow& w, uint32_t offset) {
    return reinterpret_cast<uint8_t*>(w.host + offset);
}

// After a checked access to plain RAM at the masked offset off of a segment with a fast-access
// number, paging off: adds the 1 KB page of off to the segment's window (x86_physical.cpp).
void GrowWindow(X86CpuBase& c, const SegmentCache* s, uint32_t off);

// ---- Out-of-line full paths (x86_data_access.cpp, x86_fetch.cpp, x86_modify.cpp) ----
template <typename T>
bool ReadFull(X86CpuBase& c, SegmentCache* s, uint32_t offset, T* out);
template <typename T>
bool WriteFull(X86CpuBase& c, SegmentCache* s, uint32_t offset, T value);
template <typename T>
bool FastEntryRead(X86CpuBase& c, const FastAccessEntry& e, uint32_t offset, T* out);
template <typename T>
bool FastEntryWrite(X86CpuBase& c, const FastAccessEntry& e, uint32_t offset, T value);
template <typename T>
bool FetchFull(X86CpuBase& c, T* out);
template <typename T>
bool ReadForModifyFull(X86CpuBase& c, SegmentCache* s, uint32_t offset, T* out);
template <typename T>
bool CommitFull(X86CpuBase& c, SegmentCache* s, uint32_t offset, T value);

// The 32-bit memory forms of the ModRM decoders (x86_modrm.cpp); width 1, 2 or 4.
bool DecodeMemory32(X86CpuBase& c, uint8_t modrm, bool read, uint32_t width);

extern template bool ReadFull<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t*);
extern template bool ReadFull<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t*);
extern template bool ReadFull<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t*);
extern template bool WriteFull<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t);
extern template bool WriteFull<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t);
extern template bool WriteFull<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t);
extern template bool FastEntryRead<uint8_t>(X86CpuBase&, const FastAccessEntry&, uint32_t,
                                            uint8_t*);
extern template bool FastEntryRead<uint16_t>(X86CpuBase&, const FastAccessEntry&, uint32_t,
                                             uint16_t*);
extern template bool FastEntryRead<uint32_t>(X86CpuBase&, const FastAccessEntry&, uint32_t,
                                             uint32_t*);
extern template bool FastEntryWrite<uint32_t>(X86CpuBase&, const FastAccessEntry&, uint32_t,
                                              uint32_t);
extern template bool FetchFull<uint8_t>(X86CpuBase&, uint8_t*);
extern template bool FetchFull<uint16_t>(X86CpuBase&, uint16_t*);
extern template bool FetchFull<uint32_t>(X86CpuBase&, uint32_t*);
extern template bool ReadForModifyFull<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t*);
extern template bool ReadForModifyFull<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t*);
extern template bool ReadForModifyFull<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t*);
extern template bool CommitFull<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t);
extern template bool CommitFull<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t);
extern template bool CommitFull<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t);

// ---- Instruction fetch ----

// The fetch outside the armed EIP range: the cached code page checked in linear terms, then the
// full path (x86_fetch.cpp).
template <typename T>
bool FetchOutsideWindow(X86CpuBase& c, T* out);
extern template bool FetchOutsideWindow<uint8_t>(X86CpuBase&, uint8_t*);
extern template bool FetchOutsideWindow<uint16_t>(X86CpuBase&, uint16_t*);
extern template bool FetchOutsideWindow<uint32_t>(X86CpuBase&, uint32_t*);

// The armed range was made for this code page, this CS and no paging, and ends short of the
// page end, the limit and the offset wrap, so that a hit needs no other test.
template <typename T>
inline bool Fetch(X86CpuBase& c, T* out) {
    constexpr uint32_t n = sizeof(T);
    const uint32_t eip = c.EIP;
    if (eip - c.fetchEipLow < c.fetchEipSpan) [[likely]] {
        std::memcpy(out, reinterpret_cast<const uint8_t*>(c.fetchHostBase + eip), n);
        c.EIP = eip + n;
        return true;
    }
    return FetchOutsideWindow(c, out);
}

// ---- Data reads and writes ----
// Each serves an access that its segment's RAM window holds here and hands every other one to
// its out-of-line form (x86_data_access.cpp, x86_modify.cpp): the fast-access entries, the
// checked route to one plain RAM page, then the full path.

template <typename T>
bool ReadOutsideWindow(X86CpuBase& c, SegmentCache* s, uint32_t offset, T* out);
template <typename T>
bool WriteOutsideWindow(X86CpuBase& c, SegmentCache* s, uint32_t offset, T value);
template <typename T>
bool ReadForModifyOutsideWindow(X86CpuBase& c, SegmentCache* s, uint32_t offset, T* out);
template <typename T>
bool CommitOutsideWindow(X86CpuBase& c, SegmentCache* s, uint32_t offset, T value);

extern template bool ReadOutsideWindow<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t*);
extern template bool ReadOutsideWindow<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t*);
extern template bool ReadOutsideWindow<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t*);
extern template bool WriteOutsideWindow<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t);
extern template bool WriteOutsideWindow<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t);
extern template bool WriteOutsideWindow<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t);
extern template bool ReadForModifyOutsideWindow<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t,
                                                         uint8_t*);
extern template bool ReadForModifyOutsideWindow<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t,
                                                          uint16_t*);
extern template bool ReadForModifyOutsideWindow<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t,
                                                          uint32_t*);
extern template bool CommitOutsideWindow<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t);
extern template bool CommitOutsideWindow<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t);
extern template bool CommitOutsideWindow<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t);

template <typename T>
inline bool Read(X86CpuBase& c, SegmentCache* s, uint32_t offset, T* out) {
    if (const SegmentWindow* w = WindowHit<sizeof(T)>(c, s, offset)) [[likely]] {
        std::memcpy(out, WindowByte(*w, offset), sizeof(T));
        return true;
    }
    return ReadOutsideWindow(c, s, offset, out);
}

template <typename T>
inline bool Write(X86CpuBase& c, SegmentCache* s, uint32_t offset, T value) {
    if (const SegmentWindow* w = WindowHit<sizeof(T)>(c, s, offset)) [[likely]] {
        std::memcpy(WindowByte(*w, offset), &value, sizeof(T));
        return true;
    }
    return WriteOutsideWindow(c, s, offset, value);
}

template <typename T>
inline bool ReadForModify(X86CpuBase& c, SegmentCache* s, uint32_t offset, T* out) {
    if (const SegmentWindow* w = WindowHit<sizeof(T)>(c, s, offset)) [[likely]] {
        // The latch names the operand's own bytes, so that a commit that misses the window
        // (it closed in between) still stores where the read came from.
        c.modifyAddress = w->physical + offset;
        c.modifyEntry = nullptr;
        std::memcpy(out, WindowByte(*w, offset), sizeof(T));
        return true;
    }
    return ReadForModifyOutsideWindow(c, s, offset, out);
}

template <typename T>
inline bool Commit(X86CpuBase& c, SegmentCache* s, uint32_t offset, T value) {
    if (const SegmentWindow* w = WindowHit<sizeof(T)>(c, s, offset)) [[likely]] {
        std::memcpy(WindowByte(*w, offset), &value, sizeof(T));
        return true;
    }
    return CommitOutsideWindow(c, s, offset, value);
}

// The 8086 class wraps a multi-byte operand at offset FFFFh to offset 0 of the same segment.
template <uint32_t n>
inline bool IsOffsetWrap(const X86CpuBase& c, uint32_t off) {
    return n > 1 && c.offsetMask == 0xFFFFu && off + (n - 1) > 0xFFFFu;
}

// ---- ModRM decoding: the register form here, the memory forms out of line ----

template <uint32_t width>
inline uint8_t* RegisterOperand(X86CpuBase& c, uint32_t rm) {
    if constexpr (width == 1) {
        return c.reg8[rm];
    } else if constexpr (width == 2) {
        return c.reg16[rm];
    } else {
        return c.reg32[rm];
    }
}

// The operand type of an operand width in bytes.
template <uint32_t width>
using OperandType =
    std::conditional_t<width == 1, uint8_t, std::conditional_t<width == 2, uint16_t, uint32_t>>;

// The 16-bit memory forms: BX+SI, BX+DI, BP+SI, BP+DI, SI, DI, BP (a direct address with mod 0),
// BX, plus the displacement of mod 1 (a sign-extended byte) or mod 2 (a word); BP forms use the
// stack segment in effect. Each adds the model's effective-address cost: the displacement, one
// register or two registers (a direct address costs the displacement alone). With armed set the
// displacement is read from the armed fetch range, which holds four bytes at any EIP inside it;
// outside it the whole decode starts again in the out-of-line form (armed false), which fetches
// through the full path. A read takes the operand into operandScratch. Every call is a tail call,
// so the inline form needs no stack frame.
// kInRange: the caller found EIP inside the armed range (the displacement is then read without
// a test, and the decode makes no call for it).
template <uint32_t width, bool armed, bool kInRange = false>
inline bool DecodeMemory16(X86CpuBase& c, uint8_t modrm, int32_t* extra, bool read);

template <uint32_t width>
bool DecodeMemory16OutsideRange(X86CpuBase& c, uint8_t modrm, int32_t* extra, bool read);
extern template bool DecodeMemory16OutsideRange<1>(X86CpuBase&, uint8_t, int32_t*, bool);
extern template bool DecodeMemory16OutsideRange<2>(X86CpuBase&, uint8_t, int32_t*, bool);
extern template bool DecodeMemory16OutsideRange<4>(X86CpuBase&, uint8_t, int32_t*, bool);

template <uint32_t width, bool armed, bool kInRange>
inline bool DecodeMemory16(X86CpuBase& c, uint8_t modrm, int32_t* extra, bool read) {
    static_assert(armed || !kInRange);
    const uint32_t mod = modrm >> 6;
    const uint32_t rm = modrm & 7u;
    int32_t cost = 0;
    uint32_t ea = 0;
    if (mod != 0 || rm == 6) {
        const bool byte = mod == 1;
        if constexpr (armed) {
            const uint32_t eip = c.EIP;
            if (!kInRange && eip - c.fetchEipLow >= c.fetchEipSpan) [[unlikely]] {
                return DecodeMemory16OutsideRange<width>(c, modrm, extra, read);
            }
            const uint8_t* code = reinterpret_cast<const uint8_t*>(c.fetchHostBase + eip);
            ea = byte ? static_cast<uint32_t>(static_cast<int8_t>(code[0])) : LoadU16(code);
            c.EIP = eip + (byte ? 1 : 2);
        } else if (byte) {
            uint8_t d = 0;
            if (!c.FetchByte(&d)) {
                return false;
            }
            ea = static_cast<uint32_t>(static_cast<int8_t>(d));
        } else {
            uint16_t d = 0;
            if (!c.FetchWord(&d)) {
                return false;
            }
            ea = d;
        }
        cost = c.eaCostTable[0];
    }
    SegmentCache* segment = c.dataSegmentInEffect;
    // A direct address (mod 0, rm 6) adds no register: it skips the switch.
    if ((modrm & 0xC7u) != 0x06) {
        switch (rm) {
            case 0:
                ea += c.EBX + c.ESI;
                cost += c.eaCostTable[2];
                break;
            case 1:
                ea += c.EBX + c.EDI;
                cost += c.eaCostTable[2];
                break;
            case 2:
                ea += c.EBP + c.ESI;
                segment = c.stackSegmentInEffect;
                cost += c.eaCostTable[2];
                break;
            case 3:
                ea += c.EBP + c.EDI;
                segment = c.stackSegmentInEffect;
                cost += c.eaCostTable[2];
                break;
            case 4:
                ea += c.ESI;
                cost += c.eaCostTable[1];
                break;
            case 5:
                ea += c.EDI;
                cost += c.eaCostTable[1];
                break;
            case 6:  // BP with a displacement (the direct address skipped the switch)
                ea += c.EBP;
                segment = c.stackSegmentInEffect;
                cost += c.eaCostTable[1];
                break;
            default:
                ea += c.EBX;
                cost += c.eaCostTable[1];
                break;
        }
    }
    ea &= 0xFFFFu;
    *extra += cost;
    c.memoryOperand = 1;
    c.effectiveAddress = ea;
    c.operandSegment = segment;
    c.operandPtr = c.operandScratch.data();
    if (!read) {
        return true;
    }
    return Read(c, segment, ea, reinterpret_cast<OperandType<width>*>(c.operandScratch.data()));
}

template <uint32_t width>
inline bool DecodeModRm16(X86CpuBase& c, uint8_t modrm, int32_t* extra, bool read) {
    if ((modrm & 0xC0) == 0xC0) {
        c.memoryOperand = 0;
        c.operandPtr = RegisterOperand<width>(c, modrm & 7u);
        return true;
    }
    return DecodeMemory16<width, true>(c, modrm, extra, read);
}

template <uint32_t width>
inline bool DecodeModRm32(X86CpuBase& c, uint8_t modrm, bool read) {
    if ((modrm & 0xC0) == 0xC0) {
        c.memoryOperand = 0;
        c.operandPtr = RegisterOperand<width>(c, modrm & 7u);
        return true;
    }
    return DecodeMemory32(c, modrm, read, width);
}

}  // namespace x86mem

// ---- The members ----

inline bool X86CpuBase::DecodeModRm16Byte(uint8_t modrm, int32_t* extra, bool read) {
    return x86mem::DecodeModRm16<1>(*this, modrm, extra, read);
}
inline bool X86CpuBase::DecodeModRm16Word(uint8_t modrm, int32_t* extra, bool read) {
    return x86mem::DecodeModRm16<2>(*this, modrm, extra, read);
}
inline bool X86CpuBase::DecodeModRm16Dword(uint8_t modrm, int32_t* extra, bool read) {
    return x86mem::DecodeModRm16<4>(*this, modrm, extra, read);
}
inline bool X86CpuBase::DecodeModRm32Byte(uint8_t modrm, int32_t* /*extra*/, bool read) {
    return x86mem::DecodeModRm32<1>(*this, modrm, read);
}
inline bool X86CpuBase::DecodeModRm32Word(uint8_t modrm, int32_t* /*extra*/, bool read) {
    return x86mem::DecodeModRm32<2>(*this, modrm, read);
}
inline bool X86CpuBase::DecodeModRm32Dword(uint8_t modrm, int32_t* /*extra*/, bool read) {
    return x86mem::DecodeModRm32<4>(*this, modrm, read);
}

inline bool X86CpuBase::FetchByte(uint8_t* out) {
    return x86mem::Fetch(*this, out);
}
inline bool X86CpuBase::FetchWord(uint16_t* out) {
    return x86mem::Fetch(*this, out);
}
inline bool X86CpuBase::FetchDword(uint32_t* out) {
    return x86mem::Fetch(*this, out);
}

inline bool X86CpuBase::ReadByte(SegmentCache* segment, uint32_t offset, uint8_t* out) {
    return x86mem::Read(*this, segment, offset, out);
}
inline bool X86CpuBase::ReadWord(SegmentCache* segment, uint32_t offset, uint16_t* out) {
    return x86mem::Read(*this, segment, offset, out);
}
inline bool X86CpuBase::ReadDword(SegmentCache* segment, uint32_t offset, uint32_t* out) {
    return x86mem::Read(*this, segment, offset, out);
}

inline bool X86CpuBase::StoreByte(SegmentCache* segment, uint32_t offset, uint8_t value) {
    return x86mem::Write(*this, segment, offset, value);
}
inline bool X86CpuBase::WriteByte(SegmentCache* segment, uint32_t offset, uint8_t value) {
    return x86mem::Write(*this, segment, offset, value);
}
inline bool X86CpuBase::WriteWord(SegmentCache* segment, uint32_t offset, uint16_t value) {
    return x86mem::Write(*this, segment, offset, value);
}
inline bool X86CpuBase::WriteDword(SegmentCache* segment, uint32_t offset, uint32_t value) {
    return x86mem::Write(*this, segment, offset, value);
}

inline bool X86CpuBase::ReadForModifyByte(SegmentCache* segment, uint32_t offset, uint8_t* out) {
    return x86mem::ReadForModify(*this, segment, offset, out);
}
inline bool X86CpuBase::ReadForModifyWord(SegmentCache* segment, uint32_t offset, uint16_t* out) {
    return x86mem::ReadForModify(*this, segment, offset, out);
}
inline bool X86CpuBase::ReadForModifyDword(SegmentCache* segment, uint32_t offset, uint32_t* out) {
    return x86mem::ReadForModify(*this, segment, offset, out);
}

inline bool X86CpuBase::CommitByte(SegmentCache* segment, uint32_t offset, uint8_t value) {
    return x86mem::Commit(*this, segment, offset, value);
}
inline bool X86CpuBase::CommitWord(SegmentCache* segment, uint32_t offset, uint16_t value) {
    return x86mem::Commit(*this, segment, offset, value);
}
inline bool X86CpuBase::CommitDword(SegmentCache* segment, uint32_t offset, uint32_t value) {
    return x86mem::Commit(*this, segment, offset, value);
}

}  // namespace emu
