// SPDX-License-Identifier: GPL-2.0-or-later
// The paging unit: the TLB look-up of every access kind, the two-level page walks with their
// accessed and dirty bits, and the page faults. 4 KB pages only: no large, global or cache bits.
#include <utility>

#include "emu/cpu/memory/x86_memory_internal.h"

namespace emu {

namespace {

using x86mem::Access;
using x86mem::kPteAccessed;
using x86mem::kPteDirty;
using x86mem::kPtePresent;
using x86mem::kPteUser;
using x86mem::kPteWritable;

constexpr uint32_t kFrameMask = 0xFFFFF000u;

// Page-fault kinds: the index of the trace and break switches.
constexpr uint32_t kReadNotPresent = 0;
constexpr uint32_t kWriteNotPresent = 1;
constexpr uint32_t kReadPrivileged = 2;
constexpr uint32_t kWritePrivileged = 3;

bool IsCplTagged(Access a) {
    return a != Access::kLinearRead && a != Access::kLinearWrite;
}

// A directory or table entry at physical address; false when the read was aborted.
bool ReadTableEntry(X86CpuBase& c, uint32_t address, uint32_t* value) {
    return x86mem::ReadRamDword(c, address, value) ||
           c.CpuDevice::ReadDword(address, value);
}

// The privilege rules of one walk for a directory (isTable false) or table entry; the fault
// kind to raise, or -1 when the entry allows the access.
int32_t RefusedBy(const X86CpuBase& c, Access a, uint32_t entry, bool isTable, bool user) {
    const bool wp = x86mem::WriteProtectActive(c);
    switch (a) {
        case Access::kRead:
        case Access::kFetch:
            return user && (entry & kPteUser) == 0 ? static_cast<int32_t>(kReadPrivileged) : -1;
        case Access::kModify:
            if (user && (entry & kPteUser) == 0) {
                return kReadPrivileged;
            }
            [[fallthrough]];
        case Access::kWrite:
            if (user) {
                return (entry & (kPteUser | kPteWritable)) == (kPteUser | kPteWritable)
                           ? -1
                           : static_cast<int32_t>(kWritePrivileged);
            }
            if (!wp) {
                return -1;
            }
            // A supervisor write is refused by a directory entry only when it is a user entry
            // without the writable bit, by a table entry whenever its writable bit is clear.
            if (isTable) {
                return (entry & kPteWritable) == 0 ? static_cast<int32_t>(kWritePrivileged) : -1;
            }
            return (entry & (kPteUser | kPteWritable)) == kPteUser
                       ? static_cast<int32_t>(kWritePrivileged)
                       : -1;
        case Access::kLinearRead:
        case Access::kLinearWrite:
            return -1;
    }
    return -1;
}

void RaiseKind(X86CpuBase& c, int32_t kind, bool user, uint32_t linear) {
    switch (kind) {
        case kReadNotPresent:
            c.RaisePfReadNotPresent(user, linear);
            break;
        case kWriteNotPresent:
            c.RaisePfWriteNotPresent(user, linear);
            break;
        case kReadPrivileged:
            c.RaisePfReadPrivileged(user, linear);
            break;
        default:
            c.RaisePfWritePrivileged(user, linear);
            break;
    }
}

// The walk shared by the five fills.
bool Walk(X86CpuBase& c, Access a, uint32_t* address, TlbEntry* entry) {
    const uint32_t linear = *address;
    // The linear walks serve the processor's own accesses to its tables: supervisor accesses at
    // every CPL, so their page faults carry U/S clear.
    const bool user = (c.cpl & 3) == 3 && IsCplTagged(a);
    const int32_t notPresent =
        x86mem::IsWriteAccess(a) && a != Access::kModify ? kWriteNotPresent : kReadNotPresent;
    entry->tag = 0xFFFFFFFFu;

    const uint32_t pdeAddress =
        (((linear >> 20) & 0xFFC) | (c.CR3 & kFrameMask)) & c.physicalAddressMask;
    if (uint64_t{pdeAddress} + 3 >= c.memorySize) {
        c.RaiseGp0();
        return false;
    }
    uint32_t pde = 0;
    if (!ReadTableEntry(c, pdeAddress, &pde)) {
        return false;
    }
    if ((pde & kPtePresent) == 0) {
        RaiseKind(c, notPresent, user, linear);
        return false;
    }
    uint32_t* pdeHost = reinterpret_cast<uint32_t*>(c.hostMemory + pdeAddress);
    entry->pdeAddress = pdeAddress;
    entry->pdeHost = pdeHost;

    const uint32_t pteAddress =
        (((linear >> 10) & 0xFFC) | (pde & kFrameMask)) & c.physicalAddressMask;
    if (uint64_t{pteAddress} + 3 >= c.memorySize) {
        c.RaiseGp0();
        return false;
    }
    uint32_t pte = 0;
    if (!ReadTableEntry(c, pteAddress, &pte)) {
        return false;
    }
    if ((pte & kPtePresent) == 0) {
        RaiseKind(c, notPresent, user, linear);
        return false;
    }
    uint32_t* pteHost = reinterpret_cast<uint32_t*>(c.hostMemory + pteAddress);
    entry->pteAddress = pteAddress;
    entry->pteHost = pteHost;
    // The privilege checks of both entries come after both present bits: a page whose table
    // entry is missing faults as not present whatever its directory entry allows.
    for (const auto& [value, isTable] : {std::pair{pde, false}, std::pair{pte, true}}) {
        if (const int32_t kind = RefusedBy(c, a, value, isTable, user); kind >= 0) {
            RaiseKind(c, kind, user, linear);
            return false;
        }
    }

    // The accessed (and dirty) bits are written only once the whole translation stands: a walk
    // that faults leaves both entries as they were, as on a 386.
    *pdeHost |= kPteAccessed;
    *pteHost |= x86mem::IsWriteAccess(a) ? kPteAccessed | kPteDirty : kPteAccessed;
    entry->tag = (linear & kFrameMask) | c.tlbKeyBits | (IsCplTagged(a) ? (c.cpl & 3u) : 0u);
    const uint32_t physical = ((linear & 0xFFF) | (pte & kFrameMask)) & c.physicalAddressMask;
    *address = physical;
    entry->physicalPage = physical & kFrameMask;
    // A write into the page that holds the page directory: every cached translation may be
    // stale now. The access itself goes on; its entry is left without a table pointer, so no
    // fast-access entry is made from it.
    if (x86mem::IsWriteAccess(a) && (physical & kFrameMask) == (pdeAddress & kFrameMask)) {
        c.FlushTlbs();
        c.fastAccess.InvalidateAll();
        entry->pteHost = nullptr;
    }
    return true;
}

// The linear walks with raise false run with raising suspended, so a refusal queues nothing.
bool LinearWalk(X86CpuBase& c, Access a, uint32_t* address, TlbEntry* entry, bool raise) {
    if (raise) {
        return Walk(c, a, address, entry);
    }
    c.SuspendExceptions(false);
    const bool result = Walk(c, a, address, entry);
    c.ResumeExceptions(false);
    return result;
}

}  // namespace

namespace x86mem {

TlbEntry& TlbSlot(X86CpuBase& c, Access a, uint32_t linear) {
    const uint32_t index = (linear >> 12) & 31;
    switch (a) {
        case Access::kRead:
            return c.dataReadTlb[index];
        case Access::kWrite:
            return c.dataWriteTlb[index];
        case Access::kFetch:
            return c.codeTlb[index];
        case Access::kModify:
            return c.modifyTlb[index];
        case Access::kLinearRead:
            return c.linearReadTlb[index];
        case Access::kLinearWrite:
            break;
    }
    return c.linearWriteTlb[index];
}

uint32_t HitTag(const X86CpuBase& c, Access a, uint32_t linear) {
    return (linear & kFrameMask) | (IsCplTagged(a) ? (c.cpl & 3u) : 0u);
}

bool Translate(X86CpuBase& c, Access a, uint32_t linear, uint32_t* physical, bool raise,
               TlbEntry** used) {
    if (!c.pagingEnabled) {
        *physical = linear & c.physicalAddressMask;
        if (used != nullptr) {
            *used = nullptr;
        }
        return true;
    }
    TlbEntry& t = TlbSlot(c, a, linear);
    if (used != nullptr) {
        *used = &t;
    }
    if (t.tag == HitTag(c, a, linear)) {
        *t.pdeHost |= kPteAccessed;
        *t.pteHost |= IsWriteAccess(a) ? kPteAccessed | kPteDirty : kPteAccessed;
        *physical = (linear & 0xFFF) | t.physicalPage;
        return true;
    }
    if (a == Access::kFetch) {
        // The armed code range stands for a code-TLB entry this fill may replace.
        c.fetchEipSpan = 0;
        c.fetchParkedSpan = 0;
    }
    uint32_t address = linear;
    bool ok = false;
    switch (a) {
        case Access::kRead:
        case Access::kFetch:
            ok = c.TlbFillRead(&address, &t);
            break;
        case Access::kWrite:
            ok = c.TlbFillWrite(&address, &t);
            break;
        case Access::kModify:
            ok = c.TlbFillModify(&address, &t);
            break;
        case Access::kLinearRead:
            ok = c.TlbFillLinearRead(&address, &t, raise);
            break;
        case Access::kLinearWrite:
            ok = c.TlbFillLinearWrite(&address, &t, raise);
            break;
    }
    if (ok) {
        *physical = address;
    }
    return ok;
}

}  // namespace x86mem

// ---- The fills ----

bool X86CpuBase::TlbFillRead(uint32_t* address, TlbEntry* entry) {
    return Walk(*this, Access::kRead, address, entry);
}

bool X86CpuBase::TlbFillReadCopy(uint32_t* address, TlbEntry* entry) {
    return Walk(*this, Access::kRead, address, entry);
}

bool X86CpuBase::TlbFillWrite(uint32_t* address, TlbEntry* entry) {
    return Walk(*this, Access::kWrite, address, entry);
}

bool X86CpuBase::TlbFillModify(uint32_t* address, TlbEntry* entry) {
    return Walk(*this, Access::kModify, address, entry);
}

bool X86CpuBase::TlbFillLinearRead(uint32_t* address, TlbEntry* entry, bool raise) {
    return LinearWalk(*this, Access::kLinearRead, address, entry, raise);
}

bool X86CpuBase::TlbFillLinearWrite(uint32_t* address, TlbEntry* entry, bool raise) {
    return LinearWalk(*this, Access::kLinearWrite, address, entry, raise);
}

}  // namespace emu
