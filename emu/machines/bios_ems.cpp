// SPDX-License-Identifier: GPL-2.0-or-later
// INT 67h: the services of the expanded memory manager, a subset of those of EMS 4.0 (status,
// frame, counts, allocate, map, release, version, save and restore the map, handle counts and
// pages, the page map, multiple mapping, handle names and directory, mappable addresses). Every
// other function answers 84h. The status goes to AH; registers a function does not name keep
// their values. The guest's buffers are DS:SI and ES:DI, read and written through the
// processor's linear accessors, dword or qword at a time.
//
// Handle 0 is the operating system's, open from the start with no pages (LIM 4.0): it is counted
// and listed with the others, it may be saved, restored, asked for its pages and mapped from (no
// page lies below its count of 0), and releasing it answers 00h and leaves it open. Its name
// reads as eight nulls; AH=53h refuses to set one.
#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_x86.h"
#include "emu/machines/ems_state.h"

namespace emu {

namespace {

using bios::SetAh;
using bios::SetAl;

constexpr uint16_t kMapBytes = EmsState::kWindows * 4;
constexpr uint8_t kVersion40 = 0x40;
constexpr uint16_t kOsHandle = 0;

uint16_t Bx(const X86CpuBase* c) {
    return static_cast<uint16_t>(c->EBX);
}
uint16_t Cx(const X86CpuBase* c) {
    return static_cast<uint16_t>(c->ECX);
}
uint16_t Dx(const X86CpuBase* c) {
    return static_cast<uint16_t>(c->EDX);
}
uint8_t Al(const X86CpuBase* c) {
    return static_cast<uint8_t>(c->EAX);
}

// A dword or qword of a guest buffer at offset in the segment at base, little-endian. Like the
// processor's own string accesses, a value that runs past offset FFFFh goes on at offset 0 of
// the same segment, never into the memory after it.
template <typename T>
bool ReadBuffer(X86CpuBase* c, uint32_t base, uint32_t offset, T* value) {
    offset &= 0xFFFF;
    if (offset + sizeof(T) <= 0x10000) {
        if constexpr (sizeof(T) == 4) {
            return c->ReadLinearDword(base + offset, value, false);
        } else {
            return c->ReadLinearQword(base + offset, value, false);
        }
    }
    T read = 0;
    for (uint32_t i = 0; i < sizeof(T); ++i) {
        uint8_t byte = 0;
        if (!c->ReadLinearByte(base + ((offset + i) & 0xFFFF), &byte, false)) {
            return false;
        }
        read |= static_cast<T>(T{byte} << (8 * i));
    }
    *value = read;
    return true;
}

template <typename T>
bool WriteBuffer(X86CpuBase* c, uint32_t base, uint32_t offset, T value) {
    offset &= 0xFFFF;
    if (offset + sizeof(T) <= 0x10000) {
        if constexpr (sizeof(T) == 4) {
            return c->WriteLinearDword(base + offset, value, false);
        } else {
            return c->WriteLinearQword(base + offset, value, false);
        }
    }
    for (uint32_t i = 0; i < sizeof(T); ++i) {
        if (!c->WriteLinearByte(base + ((offset + i) & 0xFFFF),
                                static_cast<uint8_t>(value >> (8 * i)), false)) {
            return false;
        }
    }
    return true;
}

// The caller's source buffer DS:SI and target buffer ES:DI, at a byte distance from their start.
template <typename T>
bool ReadSource(X86CpuBase* c, uint32_t distance, T* value) {
    return ReadBuffer(c, c->DS.base, static_cast<uint16_t>(c->ESI) + distance, value);
}
template <typename T>
bool WriteTarget(X86CpuBase* c, uint32_t distance, T value) {
    return WriteBuffer(c, c->ES.base, static_cast<uint16_t>(c->EDI) + distance, value);
}

// The services on one manager and one processor.
class EmsCall {
public:
    EmsCall(EmsState& state, X86CpuBase* cpu) : s_(state), c_(cpu) {}

    uint8_t Serve(uint8_t function) {
        switch (function) {
            case 0x40:
                return EmsState::kOk;
            case 0x41:
                X86CpuBase::SetLow16(c_->EBX, EmsState::kFrameSegment);
                return EmsState::kOk;
            case 0x42:
                X86CpuBase::SetLow16(c_->EBX, s_.freePages);
                X86CpuBase::SetLow16(c_->EDX, static_cast<uint16_t>(s_.pageStoreSize >> 14));
                return EmsState::kOk;
            case 0x43:
                return Allocate();
            case 0x44:
                return MapOne();
            case 0x45:
                if (Dx(c_) == kOsHandle) {
                    return EmsState::kOk;
                }
                return WithHandle([this](uint32_t index) {
                    s_.Release(index);
                    return EmsState::kOk;
                });
            case 0x46:
                SetAl(c_, kVersion40);
                return EmsState::kOk;
            case 0x47:
                return WithHandleOrOs([this]() {
                    for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
                        s_.savedMap[w] = s_.currentMap[w];
                    }
                    return EmsState::kOk;
                });
            case 0x48:
                return WithHandleOrOs([this]() {
                    // An entry that names no allocated page any more (its handle released
                    // since) leaves its window unmapped, and recorded so: a handle given out
                    // again under the number does not take the window over.
                    for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
                        s_.currentMap[w] = s_.savedMap[w];
                        if (s_.ResolveWindow(s_.currentMap[w]) == nullptr) {
                            s_.UnmapWindow(w);
                        }
                    }
                    s_.ResolveWindows();
                    return EmsState::kOk;
                });
            case 0x4B:
                X86CpuBase::SetLow16(c_->EBX, HandlesInUse());
                return EmsState::kOk;
            case 0x4C:
                if (Dx(c_) == kOsHandle) {
                    X86CpuBase::SetLow16(c_->EBX, 0);
                    return EmsState::kOk;
                }
                return WithHandle([this](uint32_t index) {
                    X86CpuBase::SetLow16(c_->EBX, s_.pageCount[index]);
                    return EmsState::kOk;
                });
            case 0x4D:
                return AllHandlePages();
            case 0x4E:
                return PageMap();
            case 0x50:
                return WithHandleOrOs([this]() { return MapMultiple(); });
            case 0x53:
                // The operating system's handle is open and has a name like any other, eight
                // nulls, which it keeps: there is nowhere to keep another.
                if (Dx(c_) == kOsHandle) {
                    switch (Al(c_)) {
                        case 0x00:
                            return WriteTarget(c_, 0, uint64_t{0}) ? EmsState::kOk
                                                                   : EmsState::kBufferFault;
                        case 0x01:
                            return EmsState::kBadHandle;
                        default:
                            return EmsState::kBadSubfunction;
                    }
                }
                return WithHandle([this](uint32_t index) { return HandleName(index); });
            case 0x54:
                if (Al(c_) != 0x02) {
                    return EmsState::kBadSubfunction;
                }
                // The total includes the operating system's handle (LIM 4.0), so that a
                // buffer for AH=4Dh sized by it holds every handle that can be open.
                X86CpuBase::SetLow16(c_->EBX, EmsState::kHandles + 1);
                return EmsState::kOk;
            case 0x58:
                return MappableAddresses();
            default:
                return EmsState::kBadFunction;
        }
    }

private:
    // Runs then with the index of the handle in DX, or answers 83h.
    template <typename Then>
    uint8_t WithHandle(Then then) {
        const int32_t index = s_.HandleIndex(Dx(c_));
        return index < 0 ? EmsState::kBadHandle : then(static_cast<uint32_t>(index));
    }

    // Runs then when DX is a handle in use or the operating system's, or answers 83h.
    template <typename Then>
    uint8_t WithHandleOrOs(Then then) {
        return Dx(c_) == kOsHandle || s_.HandleIndex(Dx(c_)) >= 0 ? then() : EmsState::kBadHandle;
    }

    // The handles in use, the operating system's included.
    uint16_t HandlesInUse() const {
        return static_cast<uint16_t>(EmsState::kHandles - s_.freeHandles + 1);
    }

    uint8_t Allocate() {
        uint16_t handle = 0;
        const uint8_t status = s_.Allocate(Bx(c_), &handle);
        if (status == EmsState::kOk) {
            X86CpuBase::SetLow16(c_->EDX, handle);
        }
        return status;
    }

    uint8_t MapOne() {
        const bool os = Dx(c_) == kOsHandle;
        const int32_t index = s_.HandleIndex(Dx(c_));
        if (index < 0 && !os) {
            return EmsState::kBadHandle;
        }
        const uint8_t window = Al(c_);
        const uint16_t page = Bx(c_);
        if (page == EmsState::kNone) {
            if (window >= EmsState::kWindows) {
                return EmsState::kBadPhysicalPage;
            }
            s_.UnmapWindow(window);
            return EmsState::kOk;
        }
        // The operating system's handle has no pages.
        if (os || page >= s_.pageCount[index]) {
            return EmsState::kBadLogicalPage;
        }
        if (window >= EmsState::kWindows) {
            return EmsState::kBadPhysicalPage;
        }
        return s_.MapPage(window, Dx(c_), page);
    }

    uint8_t AllHandlePages() {
        // The operating system's handle first, with no pages.
        if (!WriteTarget(c_, 0, uint32_t{kOsHandle})) {
            return EmsState::kBufferFault;
        }
        uint32_t at = 4;
        for (uint32_t h = 0; h < EmsState::kHandles; ++h) {
            if (s_.pageCount[h] == 0) {
                continue;
            }
            const uint32_t entry = (h + 1) | uint32_t{s_.pageCount[h]} << 16;
            if (!WriteTarget(c_, at, entry)) {
                return EmsState::kBufferFault;
            }
            at += 4;
        }
        X86CpuBase::SetLow16(c_->EBX, HandlesInUse());
        return EmsState::kOk;
    }

    uint8_t GetPageMap() {
        for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
            const EmsState::MapEntry& e = s_.currentMap[w];
            const uint32_t entry =
                static_cast<int16_t>(e.handle) < 0 || static_cast<int16_t>(e.page) < 0
                    ? 0xFFFFFFFFu
                    : uint32_t{e.page} << 16 | uint32_t{e.handle + 1u};
            if (!WriteTarget(c_, w * 4, entry)) {
                return EmsState::kBufferFault;
            }
        }
        return EmsState::kOk;
    }

    uint8_t SetPageMap() {
        uint32_t entries[EmsState::kWindows] = {};
        for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
            if (!ReadSource(c_, w * 4, &entries[w])) {
                return EmsState::kBufferFault;
            }
        }
        // GetPageMap writes FFFFFFFFh or a handle number 1..256 with a page below the store's
        // size; any other entry means the array is damaged (LIM 4.0: A3h), and none of it is set.
        for (const uint32_t entry : entries) {
            const auto handle = static_cast<uint16_t>(entry);
            const auto page = static_cast<uint16_t>(entry >> 16);
            if (entry != 0xFFFFFFFFu &&
                (handle == 0 || handle > EmsState::kHandles || page >= EmsState::kStorePages)) {
                return EmsState::kCorruptMap;
            }
        }
        for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
            // A map read earlier always goes back whole: an entry that names a page no longer
            // allocated (its handle released, or given out again with fewer pages) leaves its
            // window unmapped, as AH=48h does, and the windows after it are still set.
            if (s_.MapPage(w, static_cast<uint16_t>(entries[w]),
                           static_cast<uint16_t>(entries[w] >> 16)) != EmsState::kOk) {
                s_.UnmapWindow(w);
            }
        }
        return EmsState::kOk;
    }

    uint8_t PageMap() {
        switch (Al(c_)) {
            case 0x00:
                return GetPageMap();
            case 0x01:
                return SetPageMap();
            case 0x02: {
                const uint8_t status = GetPageMap();
                return status != EmsState::kOk ? status : SetPageMap();
            }
            case 0x03:
                SetAl(c_, static_cast<uint8_t>(kMapBytes));
                return EmsState::kOk;
            default:
                return EmsState::kBadSubfunction;
        }
    }

    uint8_t MapMultiple() {
        const uint8_t form = Al(c_);
        if (form > 0x01) {
            return EmsState::kBadSubfunction;
        }
        // No more entries than mappable pages (LIM 4.0: 8Bh), refused before any is mapped.
        if (Cx(c_) > EmsState::kWindows) {
            return EmsState::kBadPhysicalPage;
        }
        for (uint32_t i = 0; i < Cx(c_); ++i) {
            uint32_t entry = 0;
            if (!ReadSource(c_, i * 4, &entry)) {
                return EmsState::kBufferFault;
            }
            const auto page = static_cast<uint16_t>(entry);
            const auto where = static_cast<uint16_t>(entry >> 16);
            uint32_t window = 0;
            if (form == 0x00) {
                // The physical page number is the whole word (LIM 4.0: 8Bh out of range).
                if (where >= EmsState::kWindows) {
                    return EmsState::kBadPhysicalPage;
                }
                window = where;
            } else {
                // Only the segments AH=58h lists are mappable (LIM 4.0): one inside a window
                // but not at its start would show the page below the address asked for.
                const uint32_t offset = uint32_t{where} - EmsState::kFrameSegment;
                if (where < EmsState::kFrameSegment || (offset & 0x3FF) != 0 ||
                    (offset >> 10) >= EmsState::kWindows) {
                    return EmsState::kBadPhysicalPage;
                }
                window = offset >> 10;
            }
            // The operating system's handle can only unmap.
            if (Dx(c_) == kOsHandle && page != EmsState::kNone) {
                return EmsState::kBadLogicalPage;
            }
            const uint8_t status = s_.MapPage(window, Dx(c_), page);
            if (status != EmsState::kOk) {
                return status;
            }
        }
        return EmsState::kOk;
    }

    // Whether an open handle other than index carries the name (eight bytes, first in bits 0-7).
    bool NameTaken(uint32_t index, uint64_t value) const {
        for (uint32_t h = 0; h < EmsState::kHandles; ++h) {
            if (h == index || s_.pageCount[h] == 0) {
                continue;
            }
            uint64_t other = 0;
            for (uint32_t i = 0; i < EmsState::kNameBytes; ++i) {
                other |= uint64_t{s_.handleName[h][i]} << (8 * i);
            }
            if (other == value) {
                return true;
            }
        }
        return false;
    }

    uint8_t HandleName(uint32_t index) {
        uint8_t* name = s_.handleName[index];
        switch (Al(c_)) {
            case 0x00: {
                uint64_t value = 0;
                for (uint32_t i = 0; i < EmsState::kNameBytes; ++i) {
                    value |= uint64_t{name[i]} << (8 * i);
                }
                return WriteTarget(c_, 0, value) ? EmsState::kOk : EmsState::kBufferFault;
            }
            case 0x01: {
                uint64_t value = 0;
                if (!ReadSource(c_, 0, &value)) {
                    return EmsState::kBufferFault;
                }
                // Names tell handles apart (LIM 4.0): one that another open handle carries is
                // refused. Eight nulls are no name and may be given to any handle.
                if (value != 0 && NameTaken(index, value)) {
                    return EmsState::kDuplicateName;
                }
                for (uint32_t i = 0; i < EmsState::kNameBytes; ++i) {
                    name[i] = static_cast<uint8_t>(value >> (8 * i));
                }
                return EmsState::kOk;
            }
            default:
                return EmsState::kBadSubfunction;
        }
    }

    uint8_t MappableAddresses() {
        const uint8_t form = Al(c_);
        if (form > 0x01) {
            return EmsState::kBadSubfunction;
        }
        X86CpuBase::SetLow16(c_->ECX, EmsState::kWindows);
        if (form == 0x01) {
            return EmsState::kOk;
        }
        for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
            const uint32_t entry = (EmsState::kFrameSegment + w * 0x400) | w << 16;
            if (!WriteTarget(c_, w * 4, entry)) {
                return EmsState::kBufferFault;
            }
        }
        return EmsState::kOk;
    }

    EmsState& s_;
    X86CpuBase* c_;
};

}  // namespace

bool BiosX86::HandleInt67(uint32_t /*vector*/, X86CpuBase* processor) {
    if (ems == nullptr || !ems->HasStore() || processor == nullptr) {
        return false;
    }
    const auto function = static_cast<uint8_t>(processor->EAX >> 8);
    EmsCall call(*ems, processor);
    const uint8_t status = call.Serve(function);
    SetAh(processor, status);
    ems->lastStatus = status;
    return true;
}

}  // namespace emu
