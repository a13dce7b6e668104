// SPDX-License-Identifier: GPL-2.0-or-later
// Translation without side effects, for the emulated BIOS (segment:offset to physical) and the
// tracing disassembler (instruction bytes ahead of execution): no fault is raised, no accessed
// or dirty bit is written, and no TLB of the accessors is filled.
#include <cstring>

#include "emu/cpu/memory/x86_memory_internal.h"

namespace emu {

namespace {

// Answers where an address would land in physical memory, and reads code bytes ahead, by walking
// the page tables without changing them. PeekWalk does the two-level walk and reports a refusal
// just by returning false. The PeekTranslate methods expose it directly, LinearFor puts the
// segment checks and a look into the data TLBs in front of it, and PeekCode reaches it through a
// separate peek TLB. The code peeks move EIP past what they read, so successive calls return
// successive bytes.
constexpr uint32_t kFrameMask = 0xFFFFF000u;

// A directory or table entry for a peek; false when it lies beyond memory or the read aborted.
bool PeekTableEntry(X86CpuBase& c, uint32_t address, uint32_t* value) {
    // All four bytes must lie in memory: with a size of 0x100000, address 0xFFFFC ends at 0xFFFFF
    // and passes, while 0xFFFFD is refused. The 64-bit sum keeps an address near 4 GB from
    // wrapping to a small one.
    if (uint64_t{address} + 3 >= c.memorySize) {
        return false;
    }
    return x86mem::ReadRamDword(c, address, value) ||
           c.ReadDwordFlagged(address, value);
}

// The rights of one entry under the read or the write rules.
bool PeekAllows(const X86CpuBase& c, uint32_t entry, bool isTable, bool write) {
    // Follows the same rules as RefusedBy in x86_paging.cpp; a change to one has to be made in the
    // other, or a peek would answer differently from the real access.
    const bool user = (c.cpl & 3) == 3;
    if (!write) {
        return !user || (entry & x86mem::kPteUser) != 0;
    }
    if (user) {
        return (entry & (x86mem::kPteUser | x86mem::kPteWritable)) ==
               (x86mem::kPteUser | x86mem::kPteWritable);
    }
    if (!x86mem::WriteProtectActive(c)) {
        return true;
    }
    if (isTable) {
        return (entry & x86mem::kPteWritable) != 0;
    }
    // A directory entry with both bits clear passes here, though a table entry with the same bits
    // is refused above.
    return (entry & (x86mem::kPteUser | x86mem::kPteWritable)) != x86mem::kPteUser;
}

// Replaces *address, linear on entry, with the physical address, and only on success. It does not
// look at c.pagingEnabled, so callers test that first. A null entry means that nothing is cached.
bool PeekWalk(X86CpuBase& c, uint32_t* address, TlbEntry* entry, bool write) {
    const uint32_t linear = *address;
    // For linear 0x00403025, linear >> 20 masked gives 4, the second directory entry; linear >> 10
    // masked gives 0x00C, the fourth table entry; and 0x025 is the offset in the page.
    const uint32_t pdeAddress =
        (((linear >> 20) & 0xFFC) | (c.CR3 & kFrameMask)) & c.physicalAddressMask;
    uint32_t pde = 0;
    if (!PeekTableEntry(c, pdeAddress, &pde) || (pde & x86mem::kPtePresent) == 0) {
        return false;
    }
    if (entry != nullptr) {
        entry->pdeAddress = pdeAddress;
        entry->pdeHost = reinterpret_cast<uint32_t*>(c.hostMemory + pdeAddress);
    }
    if (!PeekAllows(c, pde, false, write)) {
        return false;
    }
    const uint32_t pteAddress =
        (((linear >> 10) & 0xFFC) | (pde & kFrameMask)) & c.physicalAddressMask;
    uint32_t pte = 0;
    if (!PeekTableEntry(c, pteAddress, &pte) || (pte & x86mem::kPtePresent) == 0) {
        return false;
    }
    if (entry != nullptr) {
        entry->pteAddress = pteAddress;
        entry->pteHost = reinterpret_cast<uint32_t*>(c.hostMemory + pteAddress);
    }
    if (!PeekAllows(c, pte, true, write)) {
        return false;
    }
    const uint32_t physical = ((linear & 0xFFF) | (pte & kFrameMask)) & c.physicalAddressMask;
    *address = physical;
    if (entry != nullptr) {
        // Tag and physical page are written after the last possible refusal, so a failed walk
        // leaves the slot's old pair intact. The CPL is part of the tag because the rights were
        // checked for that CPL alone.
        entry->tag = (linear & kFrameMask) | c.tlbKeyBits | (c.cpl & 3u);
        entry->physicalPage = physical & kFrameMask;
    }
    return true;
}

// Physical address of a code byte through the peek TLB.
bool PeekCodeAddress(X86CpuBase& c, uint32_t linear, uint32_t* physical) {
    if (!c.pagingEnabled) {
        *physical = linear & c.physicalAddressMask;
        return true;
    }
    // Bits 12 to 17 pick one of 64 slots, so linear 0x1000 and 0x41000 both use slot 1 and
    // displace each other.
    TlbEntry& t = c.peekTlb[(linear >> 12) & 63];
    if (t.tag == ((linear & kFrameMask) | (c.cpl & 3u))) {
        *physical = (linear & 0xFFF) | t.physicalPage;
        return true;
    }
    uint32_t address = linear;
    if (!c.PeekTranslate(&address, &t)) {
        return false;
    }
    *physical = address;
    return true;
}

// Despite the name, success yields a physical address. On a refusal *address holds the linear
// address, base plus masked offset.
bool LinearFor(X86CpuBase& c, SegmentCache* s, uint32_t offset, uint32_t* address, bool write) {
    const uint32_t off = offset & c.offsetMask;
    const uint32_t linear = s->base + off;
    *address = linear;
    const uint32_t rights = write ? SegmentFlag::kWritable : SegmentFlag::kReadable;
    if ((s->flags & rights) == 0 || off < s->lowBound) {
        return false;
    }
    if (!c.pagingEnabled) {
        *address = linear & c.physicalAddressMask;
        return true;
    }
    // The accessors' TLBs are only read here. A hit needs no rights check, since the fill made it
    // for the CPL in the tag.
    const TlbEntry& t =
        write ? c.dataWriteTlb[(linear >> 12) & 31] : c.dataReadTlb[(linear >> 12) & 31];
    if (t.tag == ((linear & kFrameMask) | (c.cpl & 3u))) {
        *address = (linear & 0xFFF) | t.physicalPage;
        return true;
    }
    uint32_t physical = linear;
    if (!PeekWalk(c, &physical, nullptr, write)) {
        return false;
    }
    *address = physical;
    return true;
}

// n bytes at CS:EIP, each through the memory map with the inspect flag (the byte form takes the
// direct route of a fetch).
bool PeekCode(X86CpuBase& c, uint32_t n, uint8_t* out) {
    const uint32_t off = c.EIP & c.offsetMask;
    // A code peek does not wrap: a word at offset 0xFFFF with a bound of 0xFFFF ends at 0x10000
    // and is refused.
    if (uint64_t{off} + (n - 1) > c.CS.highBound) {
        return false;
    }
    const uint32_t linear = c.CS.base + off;
    uint32_t physical[8];
    // Each byte gets its own translation because neighbouring pages may have unrelated frames:
    // four bytes at linear 0x1FFE lie two on each page. A page that does not translate ends the
    // peek before any byte is read.
    for (uint32_t i = 0; i < n; ++i) {
        if (!PeekCodeAddress(c, linear + i, &physical[i])) {
            return false;
        }
    }
    if (n == 1) {
        const uint32_t p = physical[0];
        // Keeps the page table index within memory; a byte beyond it goes through the memory map.
        if (p < c.memorySize) {
            const PageDescriptor& d = c.pageTable[p >> x86mem::kPageShift];
            const uint32_t kind = d.flags & x86mem::kFetchTest;
            if (kind == x86mem::kReadRam) {
                out[0] = static_cast<const uint8_t*>(d.read.context)[p & x86mem::kPageMask];
                return true;
            }
            if (kind == x86mem::kReadDevice) {
                x86mem::HandlerRead(c, d, p, 1, out);
                return !c.instructionFault;
            }
        }
    }
    return x86mem::MapRead(c, physical, n, out, 1);
}

template <typename T>
bool PeekCodeValue(X86CpuBase& c, T* out) {
    uint8_t bytes[sizeof(T)];
    if (!PeekCode(c, sizeof(T), bytes)) {
        return false;
    }
    std::memcpy(out, bytes, sizeof(T));
    // EIP moves only after a successful read, and the mask wraps it: a byte read at 0xFFFF under a
    // 16-bit mask leaves EIP at 0.
    c.EIP = (c.EIP + sizeof(T)) & c.offsetMask;
    return true;
}

}  // namespace

// Applies the read rules, also for the code bytes of PeekCodeAddress, and fills the entry the
// caller passes.
bool X86CpuBase::PeekTranslate(uint32_t* address, TlbEntry* entry) {
    return PeekWalk(*this, address, entry, false);
}

bool X86CpuBase::PeekTranslateRead(uint32_t* address, uint32_t /*ignored*/) {
    return PeekWalk(*this, address, nullptr, false);
}

bool X86CpuBase::PeekTranslateWrite(uint32_t* address, uint32_t /*ignored*/) {
    return PeekWalk(*this, address, nullptr, true);
}

// Gives the same result as PeekTranslateWrite.
bool X86CpuBase::PeekTranslateWriteCopy(uint32_t* address, uint32_t /*ignored*/) {
    return PeekWalk(*this, address, nullptr, true);
}

bool X86CpuBase::LinearForRead(SegmentCache* segment, uint32_t offset, uint32_t* address) {
    return LinearFor(*this, segment, offset, address, false);
}

bool X86CpuBase::LinearForWrite(SegmentCache* segment, uint32_t offset, uint32_t* address) {
    return LinearFor(*this, segment, offset, address, true);
}

bool X86CpuBase::PeekCodeByte(uint8_t* out) {
    return PeekCodeValue(*this, out);
}
bool X86CpuBase::PeekCodeWord(uint16_t* out) {
    return PeekCodeValue(*this, out);
}
bool X86CpuBase::PeekCodeDword(uint32_t* out) {
    return PeekCodeValue(*this, out);
}
bool X86CpuBase::PeekCodeQword(uint64_t* out) {
    return PeekCodeValue(*this, out);
}

}  // namespace emu
