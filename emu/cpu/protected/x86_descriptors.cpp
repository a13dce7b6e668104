// SPDX-License-Identifier: GPL-2.0-or-later
// Descriptors: the lookup of a selector's 8 bytes in the GDT or LDT, their decoding into a
// segment cache, and the instructions that work on descriptors directly (LLDT, LTR, VERR, VERW,
// LAR, LSL) with CLTS and the table-register setters. The interpreter has made the LOCK, model,
// mode and privilege tests of each instruction before it calls here.
//
// Selector: RPL in bits 0-1, TI (LDT) in bit 2, the index in bits 3-15; null when only the RPL
// bits may be set. Descriptor: limit 0-15, base 0-23, the access byte (present, DPL, S, type),
// limit 16-19 with D/B and G, base 24-31.
#include "emu/cpu/x86_cpu.h"

namespace emu {

namespace {

constexpr uint64_t kAccessedBit = uint64_t{1} << 40;
constexpr uint64_t kBusyBit = uint64_t{1} << 41;

// The parts of a raw descriptor the checks look at.
struct DescriptorView {
    explicit DescriptorView(uint64_t raw)
        : access(static_cast<uint8_t>(raw >> 40)),
          high(static_cast<uint32_t>(raw >> 32)),
          low(static_cast<uint32_t>(raw)) {}
    bool Present() const { return (access & 0x80) != 0; }
    uint8_t Dpl() const { return (access >> 5) & 3; }
    bool IsSystem() const { return (access & 0x10) == 0; }
    uint8_t Type() const { return access & 0x0F; }
    bool IsCode() const { return !IsSystem() && (access & 0x08) != 0; }
    // Readable code, or writable data.
    bool ReadableOrWritable() const { return (access & 0x02) != 0; }
    bool IsConformingCode() const { return (access & 0x1C) == 0x1C; }

    uint8_t access;
    uint32_t high;
    uint32_t low;
};

bool IsNull(uint16_t selector) {
    return (selector & 0xFFFC) == 0;
}

uint16_t ErrorCode(uint16_t selector) {
    return selector & 0xFFFC;
}

uint16_t Word(const std::array<uint8_t, 8>& d, size_t at) {
    return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

// LDTR emptied by LLDT 0: no rights and an empty range; the base stays.
void EmptyLdtr(SegmentCache& ldtr, uint16_t selector) {
    ldtr.flags = 0;
    ldtr.lowBound = 0xFFFFFFFFu;
    ldtr.highBound = 0;
    ldtr.limit = 0;
    ldtr.descriptor.fill(0);
    ldtr.segmentNumber = SegmentNumber::kNone;
    ldtr.selector = selector;
}

void SetZf(X86CpuBase& c, bool set) {
    c.EFLAGS = (c.EFLAGS & ~Flag::kZF) | (set ? Flag::kZF : 0);
}

// The descriptor of selector for VERR, VERW, LAR and LSL: false with *found false when the
// selector is null or lies outside its table, false with *found true when the read failed.
bool ReadForInspection(X86CpuBase& c, uint16_t selector, uint64_t* raw, bool* found) {
    uint32_t linear = 0;
    *found = !IsNull(selector) && c.LocateDescriptor(selector, &linear);
    return *found && c.ReadLinearQword(linear, raw, true);
}

// DPL below CPL or RPL above DPL: the descriptor is not visible at this privilege.
bool HiddenByPrivilege(const X86CpuBase& c, const DescriptorView& d, uint16_t selector) {
    return d.Dpl() < c.cpl || (selector & 3) > d.Dpl();
}

// The common steps of LAR and LSL: #UD outside protected mode; *valid and ZF set when the
// descriptor is of a type the instruction accepts (accepted: a bit per system type) and visible,
// both clear otherwise. False when it raised or the read failed.
bool InspectDescriptor(X86CpuBase& c, uint16_t selector, uint32_t accepted, uint64_t* raw,
                       bool* valid) {
    *valid = false;
    if (c.operatingMode != kModeProtected) {
        c.RaiseUd();
        return false;
    }
    bool found = false;
    if (!ReadForInspection(c, selector, raw, &found)) {
        if (found) {
            return false;
        }
        SetZf(c, false);
        return true;
    }
    const DescriptorView d(*raw);
    *valid = (!d.IsSystem() || ((accepted >> d.Type()) & 1) != 0) &&
             (d.IsConformingCode() || !HiddenByPrivilege(c, d, selector));
    SetZf(c, *valid);
    return true;
}

}  // namespace

void X86CpuBase::DecodeDescriptor(SegmentCache* cache) {
    using namespace SegmentFlag;
    const std::array<uint8_t, 8>& d = cache->descriptor;
    const uint8_t access = d[5];
    const uint8_t high = d[6];
    uint32_t flags = (access & 0x80) != 0 ? kPresent : 0;
    cache->dpl = (access >> 5) & 3;
    if ((access & 0x10) == 0) {
        flags |= kSystem | kReadable | kWritable;
        const uint8_t type = access & 0x0F;
        switch (type) {
            case 1:
            case 9:
                flags |= kTss;
                break;
            case 3:
            case 11:
                flags |= kTss | kBusyTss;
                break;
            case 2:
                flags |= kLdt;
                break;
            case 5:
                cache->flags = flags | kTaskGate;
                cache->gateSelector = Word(d, 2);
                return;
            case 4:
            case 12:
            case 6:
            case 7:
            case 14:
            case 15: {
                const uint32_t kind = (type & 7) == 4   ? kCallGate
                                      : (type & 7) == 6 ? kInterruptGate
                                                        : kTrapGate;
                const bool big = type >= 8;
                cache->flags = flags | kind | (big ? kBig : 0);
                cache->gateSelector = Word(d, 2);
                cache->gateParamBytes =
                    kind == kCallGate ? static_cast<uint8_t>((d[4] & 0x1F) * (big ? 4 : 2)) : 0;
                cache->lowBound = Word(d, 0) | (big ? uint32_t{Word(d, 6)} << 16 : 0);
                return;
            }
            default:
                // The reserved types decode as bare system descriptors.
                break;
        }
        if (type >= 8 && (flags & kTss) != 0) {
            flags |= kBig;
        }
    } else {
        if ((access & 0x01) != 0) {
            flags |= kAccessed;
        }
        if ((high & 0x40) != 0) {
            flags |= kBig;
        }
        if ((access & 0x08) != 0) {
            flags |= kCode;
            flags |= (access & 0x02) != 0 ? kReadable : 0;
            flags |= (access & 0x04) != 0 ? kConforming : 0;
        } else {
            flags |= kData | kReadable;
            flags |= (access & 0x02) != 0 ? kWritable : 0;
            flags |= (access & 0x04) != 0 ? kExpandDown : 0;
        }
    }
    if ((high & 0x80) != 0) {
        flags |= kGranular;
    }
    cache->flags = flags;
    cache->base = uint32_t{d[7]} << 24 | uint32_t{d[4]} << 16 | Word(d, 2);
    uint32_t limit = uint32_t{high & 0x0Fu} << 16 | Word(d, 0);
    if ((flags & kGranular) != 0) {
        limit = limit << 12 | 0xFFF;
    }
    cache->limit = limit;
    if ((flags & kExpandDown) != 0) {
        // The valid offsets lie above the limit, up to FFFFh or, with B set, FFFFFFFFh; a limit
        // at that top leaves none.
        const uint32_t top = (flags & kBig) != 0 ? 0xFFFFFFFFu : 0xFFFFu;
        if (limit >= top) {
            cache->lowBound = 0xFFFFFFFFu;
            cache->highBound = 0;
        } else {
            cache->lowBound = limit + 1;
            cache->highBound = top;
        }
    } else {
        cache->lowBound = 0;
        cache->highBound = limit;
    }
}

bool X86CpuBase::LocateDescriptor(uint16_t selector, uint32_t* linear) const {
    const uint32_t index = selector & 0xFFF8u;
    const bool local = (selector & 4) != 0;
    const uint32_t limit = local ? LDTR.limit : gdtrLimit;
    if (uint64_t{index} + 7 > limit) {
        return false;
    }
    *linear = ((local ? LDTR.base : gdtrBase) + index) & physicalAddressMask;
    return true;
}

bool X86CpuBase::MarkDescriptorAccessed(uint32_t linear, uint64_t* raw) {
    if ((*raw & kAccessedBit) != 0) {
        return true;
    }
    if (!WriteLinearQword(linear, *raw | kAccessedBit, true)) {
        return false;
    }
    *raw |= kAccessedBit;
    return true;
}

void X86CpuBase::MakeNullSegment(SegmentCache* cache) {
    cache->flags = 0;
    cache->lowBound = 0xFFFFFFFFu;
    cache->highBound = 0;
    cache->limit = 0;
    cache->descriptor.fill(0);
    cache->segmentNumber = SegmentNumber::kNone;
    cache->selector = 0;
}

bool X86CpuBase::LoadLdtr(uint16_t selector) {
    // The table test comes before the null test: LLDT 0004h faults.
    uint32_t linear = 0;
    if ((selector & 4) != 0 || !LocateDescriptor(selector, &linear)) {
        RaiseGp(ErrorCode(selector));
        return false;
    }
    if (IsNull(selector)) {
        EmptyLdtr(LDTR, selector);
        return true;
    }
    uint64_t raw = 0;
    if (!ReadLinearQword(linear, &raw, true)) {
        return false;
    }
    const DescriptorView d(raw);
    if ((d.access & 0x1F) != 0x02) {
        RaiseGp(ErrorCode(selector));
        return false;
    }
    if (!d.Present()) {
        RaiseNp(ErrorCode(selector));
        return false;
    }
    LDTR.selector = selector;
    LDTR.segmentNumber = SegmentNumber::kNone;
    StoreU64(LDTR.descriptor.data(), raw);
    DecodeDescriptor(&LDTR);
    return true;
}

bool X86CpuBase::LoadTaskRegister(uint16_t selector) {
    if (IsNull(selector)) {
        RaiseGp0();
        return false;
    }
    uint32_t linear = 0;
    if ((selector & 4) != 0 || !LocateDescriptor(selector, &linear)) {
        RaiseGp(ErrorCode(selector));
        return false;
    }
    uint64_t raw = 0;
    if (!ReadLinearQword(linear, &raw, true)) {
        return false;
    }
    const DescriptorView d(raw);
    // Only an available 286 or 386 TSS (types 1 and 9).
    if ((d.access & 0x17) != 0x01) {
        RaiseGp(ErrorCode(selector));
        return false;
    }
    if (!d.Present()) {
        RaiseNp(ErrorCode(selector));
        return false;
    }
    // The descriptor is marked busy in the GDT before TR changes; a failed write leaves TR.
    if (!WriteLinearQword(linear, raw | kBusyBit, true)) {
        return false;
    }
    // The busy type decodes as the same TSS with the busy flag.
    TR.selector = selector;
    TR.segmentNumber = SegmentNumber::kNone;
    StoreU64(TR.descriptor.data(), raw | kBusyBit);
    DecodeDescriptor(&TR);
    TR.dpl = 3;
    return true;
}

bool X86CpuBase::VerifySegment(uint16_t selector, uint32_t write) {
    uint64_t raw = 0;
    bool found = false;
    if (!ReadForInspection(*this, selector, &raw, &found)) {
        if (found) {
            return false;
        }
        SetZf(*this, false);
        return true;
    }
    const DescriptorView d(raw);
    bool valid = false;
    if (d.IsSystem()) {
        valid = false;
    } else if (d.IsCode()) {
        // VERW never accepts code; VERR a readable one, a conforming one at any privilege.
        if (write == 0 && d.ReadableOrWritable()) {
            valid = d.IsConformingCode() || !HiddenByPrivilege(*this, d, selector);
        }
    } else if (write == 0 || d.ReadableOrWritable()) {
        valid = !HiddenByPrivilege(*this, d, selector);
    }
    SetZf(*this, valid);
    return true;
}

bool X86CpuBase::LoadAccessRights(uint16_t selector, uint32_t* value) {
    // Every code and data segment; TSS, LDT, call and task gates (types 1-5, 9, 11, 12).
    constexpr uint32_t kAccepted = 0x1A3E;
    uint64_t raw = 0;
    bool valid = false;
    if (!InspectDescriptor(*this, selector, kAccepted, &raw, &valid)) {
        return false;
    }
    if (valid) {
        *value = static_cast<uint32_t>(raw >> 32) & 0x00FFFF00u;
    }
    return true;
}

bool X86CpuBase::LoadSegmentLimit(uint16_t selector, uint32_t* value) {
    // Every code and data segment; TSS and LDT (types 1, 2, 3, 9, 11).
    constexpr uint32_t kAccepted = 0x0A0E;
    uint64_t raw = 0;
    bool valid = false;
    if (!InspectDescriptor(*this, selector, kAccepted, &raw, &valid)) {
        return false;
    }
    if (valid) {
        const DescriptorView d(raw);
        uint32_t limit = (d.high & 0x000F0000u) | (d.low & 0xFFFFu);
        if ((d.high & 0x00800000u) != 0) {
            limit = limit << 12 | 0xFFF;
        }
        *value = limit;
    }
    return true;
}

bool X86CpuBase::Clts() {
    if (cpl != 0) {
        RaiseGp0();
        return false;
    }
    CR0 &= ~Cr0::kTS;
    fpuUnavailable = (CR0 & (Cr0::kEM | Cr0::kTS)) != 0;
    fpuWaitTraps = (CR0 & (Cr0::kMP | Cr0::kTS)) == (Cr0::kMP | Cr0::kTS);
    return true;
}

bool X86CpuBase::SetGdtr(uint32_t base, uint16_t limit) {
    gdtrBase = base;
    gdtrLimit = limit;
    return true;
}

bool X86CpuBase::SetIdtr(uint32_t base, uint16_t limit) {
    idtrBase = base;
    idtrLimit = limit;
    return true;
}

bool X86CpuBase::IsReadableSelector(uint16_t selector, bool checkPrivilege) {
    if (operatingMode != kModeProtected || IsNull(selector)) {
        return true;
    }
    uint32_t linear = 0;
    uint64_t raw = 0;
    if (!LocateDescriptor(selector, &linear) || !ReadLinearQword(linear, &raw, true)) {
        return false;
    }
    const DescriptorView d(raw);
    if (d.IsSystem() || (d.IsCode() && !d.ReadableOrWritable())) {
        return false;
    }
    if (d.IsConformingCode()) {
        return true;
    }
    return !checkPrivilege || !HiddenByPrivilege(*this, d, selector);
}

}  // namespace emu
