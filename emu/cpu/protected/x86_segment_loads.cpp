// SPDX-License-Identifier: GPL-2.0-or-later
// Segment-register loads. In real and virtual-8086 mode a load sets the selector and a base of
// selector x 16; the limits and attributes stay as they were (so a limit set in protected mode
// stays in force after a return to real mode: "unreal" mode). In protected mode the loader looks
// the descriptor up, checks its kind, privilege and presence, sets its accessed bit in the table
// and decodes it into the cache; every check and the accessed-bit write come before the cache
// changes, so a fault leaves the register as it was.
#include "emu/cpu/x86_cpu.h"

namespace emu {

namespace {

// The real- and virtual-8086-mode form of a load.
void LoadRealForm(X86CpuBase& c, SegmentCache* cache, uint16_t selector) {
    cache->selector = selector;
    cache->base = (uint32_t{selector} << 4) & c.physicalAddressMask;
    cache->descriptor[2] = static_cast<uint8_t>(cache->base);
    cache->descriptor[3] = static_cast<uint8_t>(cache->base >> 8);
    cache->descriptor[4] = static_cast<uint8_t>(cache->base >> 16);
    cache->descriptor[7] = 0;
    if (c.operatingMode == kModeVirtual86) {
        cache->flags &= ~SegmentFlag::kBig;
        const uint32_t limit = cache->limit < 0xFFFFFu ? cache->limit : 0xFFFFFu;
        cache->descriptor[0] = static_cast<uint8_t>(limit);
        cache->descriptor[1] = static_cast<uint8_t>(limit >> 8);
        cache->descriptor[6] = static_cast<uint8_t>(limit >> 16);
    }
}

uint16_t NumberOf(const X86CpuBase& c, const SegmentCache* cache) {
    if (cache == &c.CS) {
        return SegmentNumber::kCs;
    }
    if (cache == &c.SS) {
        return SegmentNumber::kSs;
    }
    if (cache == &c.DS) {
        return SegmentNumber::kDs;
    }
    if (cache == &c.ES) {
        return SegmentNumber::kEs;
    }
    if (cache == &c.FS) {
        return SegmentNumber::kFs;
    }
    if (cache == &c.GS) {
        return SegmentNumber::kGs;
    }
    return SegmentNumber::kNone;
}

// The access byte of a raw descriptor: present, DPL, S, type.
uint8_t AccessByte(uint64_t raw) {
    return static_cast<uint8_t>(raw >> 40);
}

uint8_t DplOf(uint8_t access) {
    return (access >> 5) & 3;
}

bool IsNull(uint16_t selector) {
    return (selector & 0xFFFC) == 0;
}

// A loader's test of a descriptor's kind and, with checkPrivilege, its privilege: false refuses
// it with #GP(selector).
using KindTest = bool (*)(const X86CpuBase& c, uint16_t selector, uint8_t access,
                          bool checkPrivilege);
using SelectorFault = void (X86CpuBase::*)(uint32_t code, const char* reason);

// Data registers take data and readable code; a readable conforming segment is visible at any
// level, anything else only where DPL >= CPL and RPL <= DPL.
bool DataKind(const X86CpuBase& c, uint16_t selector, uint8_t access, bool checkPrivilege) {
    const bool system = (access & 0x10) == 0;
    const bool executeOnly = (access & 0x0A) == 0x08;
    if (system || executeOnly) {
        return false;
    }
    const bool conforming = (access & 0x0C) == 0x0C;
    return !checkPrivilege || conforming ||
           (DplOf(access) >= c.cpl && (selector & 3u) <= DplOf(access));
}

// SS takes only a writable data segment whose DPL is both CPL and RPL.
bool StackKind(const X86CpuBase& c, uint16_t selector, uint8_t access, bool checkPrivilege) {
    return (access & 0x1A) == 0x12 &&
           (!checkPrivilege || (DplOf(access) == c.cpl && DplOf(access) == (selector & 3u)));
}

// CS takes any code segment: the far transfers, IRET and delivery test the privilege.
bool CodeKind(const X86CpuBase&, uint16_t, uint8_t access, bool) {
    return (access & 0x18) == 0x18;
}

// The steps every protected-mode load of a non-null selector shares: the lookup (#GP(selector)
// beyond the table), the loader's test of kind and privilege, presence (the loader's fault), the
// accessed bit, then the cache. Every check and the write come before the cache changes.
bool LoadChecked(X86CpuBase& c, SegmentCache* cache, uint16_t selector, bool checkPrivilege,
                 KindTest kind, SelectorFault notPresent) {
    const uint16_t code = selector & 0xFFFC;
    uint32_t linear = 0;
    if (!c.LocateDescriptor(selector, &linear)) {
        c.RaiseGp(code);
        return false;
    }
    uint64_t raw = 0;
    if (!c.ReadLinearQword(linear, &raw, true)) {
        return false;
    }
    const uint8_t access = AccessByte(raw);
    if (!kind(c, selector, access, checkPrivilege)) {
        c.RaiseGp(code);
        return false;
    }
    if ((access & 0x80) == 0) {
        (c.*notPresent)(code, nullptr);
        return false;
    }
    if (!c.MarkDescriptorAccessed(linear, &raw)) {
        return false;
    }
    StoreU64(cache->descriptor.data(), raw);
    cache->selector = selector;
    cache->segmentNumber = SegmentNumber::kNone;
    cache->flags = 0;
    X86CpuBase::DecodeDescriptor(cache);
    return true;
}

bool LoadDataProtected(X86CpuBase& c, SegmentCache* cache, uint16_t selector, bool checkPrivilege) {
    if (IsNull(selector)) {
        X86CpuBase::MakeNullSegment(cache);
        return true;
    }
    return LoadChecked(c, cache, selector, checkPrivilege, DataKind, &X86CpuBase::RaiseNp);
}

bool LoadStackProtected(X86CpuBase& c, SegmentCache* cache, uint16_t selector,
                        bool checkPrivilege) {
    if (IsNull(selector)) {
        c.RaiseGp0();
        return false;
    }
    if (!LoadChecked(c, cache, selector, checkPrivilege, StackKind, &X86CpuBase::RaiseSs)) {
        return false;
    }
    c.stackSize32 = (c.SS.flags & SegmentFlag::kBig) != 0 ? 0xFFFFFFFFu : 0;
    return true;
}

bool LoadCodeProtected(X86CpuBase& c, SegmentCache* cache, uint16_t selector) {
    if (IsNull(selector)) {
        c.RaiseGp0();
        return false;
    }
    return LoadChecked(c, cache, selector, false, CodeKind, &X86CpuBase::RaiseNp);
}

}  // namespace

void X86CpuBase::SettleSegmentNumber(SegmentCache* cache) {
    const uint16_t number = NumberOf(*this, cache);
    if (number != SegmentNumber::kNone && (cache->base & 0x3FF) == 0) {
        cache->segmentNumber = number;
        fastAccess.InvalidateSegment(number);
    } else {
        cache->segmentNumber = SegmentNumber::kNone;
    }
    cache->SettleState();
    // The default operand, address and stack sizes come from these two: the execute loop resets
    // the decode state after the instruction (the finish request takes it there).
    if (cache == &CS || cache == &SS) {
        decodeDirty = true;
        finishRequest = true;
    }
}

bool X86CpuBase::LoadDataSegment(SegmentCache* cache, uint16_t selector, bool checkPrivilege) {
    if (operatingMode == kModeProtected) [[unlikely]] {
        if (!LoadDataProtected(*this, cache, selector, checkPrivilege)) {
            return false;
        }
    } else {
        LoadRealForm(*this, cache, selector);
    }
    // The register's fast-access entries describe the old base: they go with it.
    SettleSegmentNumber(cache);
    return true;
}

bool X86CpuBase::LoadStackSegment(SegmentCache* cache, uint16_t selector, bool checkPrivilege) {
    if (operatingMode == kModeProtected) [[unlikely]] {
        if (!LoadStackProtected(*this, cache, selector, checkPrivilege)) {
            return false;
        }
    } else {
        LoadRealForm(*this, cache, selector);
        interruptShadow = 1;
    }
    SettleSegmentNumber(&SS);
    return true;
}

bool X86CpuBase::LoadSegment(SegmentCache* cache, uint16_t selector) {
    if (operatingMode == kModeProtected) [[unlikely]] {
        if (!LoadCodeProtected(*this, cache, selector)) {
            return false;
        }
    } else {
        LoadRealForm(*this, cache, selector);
    }
    SettleSegmentNumber(&CS);
    InvalidateCodeWindow();
    return true;
}

}  // namespace emu
