// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/memory_map.h"

#include <cstring>

#include "common/state_block.h"
#include "common/stream.h"
#include "common/system.h"
#include "emu/core/device.h"
#include "emu/core/machine_interface.h"
#include "emu/cpu/cpu_interface.h"

namespace emu {

namespace {

// How a page's two bits of one direction combine picks the route of an access: the served bit
// alone goes straight to the page's handler, no bit at all means unmapped, and any combination
// with the remapped bit takes the longer way through the page number in the entry.
constexpr uint32_t kReadBits = PageFlag::kReadable | PageFlag::kReadRemapped;
constexpr uint32_t kWriteBits = PageFlag::kWritable | PageFlag::kWriteRemapped;
constexpr uint32_t kStateBits = PageFlag::kKeepInState | PageFlag::kOmitFromState;

// Sizes the built-in buffer handlers take. Reads may also be 6 or 10 bytes wide, writes may not; a
// refused size makes the handler answer false, and the caller then has to serve the access another
// way.
bool IsSizeAccepted(uint32_t size, bool read) {
    switch (size) {
        case 1:
        case 2:
        case 4:
        case 8:
            return true;
        case 6:
        case 10:
            return read;
        default:
            return false;
    }
}

// Left out of saved states: 800h without 400h.
bool IsOmitted(uint32_t flags) {
    return (flags & kStateBits) == PageFlag::kOmitFromState;
}

// The size is widened to 64 bits before the mask is added, so a size close to 4 GB rounds up
// instead of wrapping to 0. A size of 0 stays 0, 1 becomes one whole page, and an exact multiple
// of the page size is unchanged.
uint64_t RoundUpToPage(uint64_t size) {
    return (size + MemoryInterface::kPageOffsetMask) & ~uint64_t{MemoryInterface::kPageOffsetMask};
}

}  // namespace

// ---- Built-in handlers ----

bool MemoryInterface::PageBufferRead(void* context, uint32_t address, uint32_t size, void* value,
                                     uint8_t /*peek*/) {
    // Nothing checks here that the access ends inside the page. The word and dword functions make
    // sure of it before they offer a wide access, and a new caller has to do the same.
    if (!IsSizeAccepted(size, true)) {
        return false;
    }
    // The context is the start of one page's buffer, and just the offset within the page is taken
    // from the address. That is why a page can be served from another page's buffer, or from a
    // device's own, without translating the address.
    std::memcpy(value, static_cast<const uint8_t*>(context) + (address & kPageOffsetMask), size);
    return true;
}

bool MemoryInterface::PageBufferWrite(void* context, uint32_t address, uint32_t size,
                                      const void* value) {
    if (!IsSizeAccepted(size, false)) {
        return false;
    }
    std::memcpy(static_cast<uint8_t*>(context) + (address & kPageOffsetMask), value, size);
    return true;
}

bool MemoryInterface::LinearBufferRead(void* context, uint32_t address, uint32_t size, void* value,
                                       uint8_t /*peek*/) {
    if (!IsSizeAccepted(size, true)) {
        return false;
    }
    // Unlike the page handler, this one adds the whole address to the context. The context
    // therefore has to be the RAM base, and the address must already be the one of the page that
    // serves the access.
    std::memcpy(value, static_cast<const uint8_t*>(context) + address, size);
    return true;
}

bool MemoryInterface::LinearBufferWrite(void* context, uint32_t address, uint32_t size,
                                        const void* value) {
    if (!IsSizeAccepted(size, false)) {
        return false;
    }
    std::memcpy(static_cast<uint8_t*>(context) + address, value, size);
    return true;
}

// Answering false makes ReadUnmappedByte supply openBus_[0]. A word read here is refused once as a
// whole, then as two bytes, so with openBus_[0] at FFh it yields FFFFh.
bool MemoryInterface::DefaultUnmappedRead(void*, uint32_t, uint32_t, void*, uint8_t) {
    return false;
}

// Answering true ends the access with nothing stored. Had it answered false, a wide write would be
// split and offered again byte by byte, with the same outcome.
bool MemoryInterface::DefaultUnmappedWrite(void*, uint32_t, uint32_t, const void*) {
    return true;
}

bool MemoryInterface::DefaultOutOfRangeRead(void*, uint32_t, uint32_t, void*, uint8_t) {
    return false;
}

bool MemoryInterface::DefaultOutOfRangeWrite(void*, uint32_t, uint32_t, const void*) {
    return true;
}

// ---- Geometry ----

MemoryInterface::MemoryInterface() {
    RestoreDefaultDescriptors();
}

MemoryInterface::~MemoryInterface() = default;

// Runs at construction, in Release and in Init, so handlers installed for unmapped or out-of-range
// addresses do not outlive any of these and have to be installed again afterwards.
void MemoryInterface::RestoreDefaultDescriptors() {
    outOfRange_ = PageDescriptor{};
    outOfRange_.read = MemReadEntry{nullptr, &DefaultOutOfRangeRead, 0xFFFFFFFF};
    outOfRange_.write = MemWriteEntry{nullptr, &DefaultOutOfRangeWrite, 0xFFFFFFFF};
    unmapped_ = PageDescriptor{};
    unmapped_.read = MemReadEntry{nullptr, &DefaultUnmappedRead, 0};
    unmapped_.write = MemWriteEntry{nullptr, &DefaultUnmappedWrite, 0};
}

// Sets the entries' page number back to the page itself but leaves the flags alone. Callers clear
// the handler flags themselves, since flags and entries have to agree.
void MemoryInterface::ResetPageEntries(uint32_t page, uint8_t* buffer) {
    PageDescriptor& d = pageTable_[page];
    d.read = MemReadEntry{buffer, &PageBufferRead, page};
    d.write = MemWriteEntry{buffer, &PageBufferWrite, page};
}

uint32_t MemoryInterface::GetPageAccess(uint32_t page) const {
    if (page >= pageCount_) {
        return 0;
    }
    return pageTable_[page].flags & (PageFlag::kReadable | PageFlag::kWritable);
}

// The read and the write half of a descriptor, for the operations that treat both the same way.
namespace {

// Lets the routing, handler and remap templates be written once for both directions. Remap
// compares an entry's handler with kPageBuffer to learn whether the page still has its default
// handler, and leaves the context of a device's own handler as it is.
struct ReadSide {
    using Handler = MemoryReadHandler;
    static constexpr uint32_t kBits = kReadBits;
    static constexpr uint32_t kServedFlag = PageFlag::kReadable;
    static constexpr uint32_t kHandlerFlag = PageFlag::kReadHandler;
    static constexpr uint32_t kKeepAddressFlag = PageFlag::kReadKeepAddress;
    static constexpr uint32_t kRemappedFlag = PageFlag::kReadRemapped;
    static constexpr Handler kPageBuffer = &MemoryInterface::PageBufferRead;
    static constexpr Handler kLinearBuffer = &MemoryInterface::LinearBufferRead;
    static MemReadEntry& Entry(PageDescriptor& d) { return d.read; }
    static const MemReadEntry& Entry(const PageDescriptor& d) { return d.read; }
};

struct WriteSide {
    using Handler = MemoryWriteHandler;
    static constexpr uint32_t kBits = kWriteBits;
    static constexpr uint32_t kServedFlag = PageFlag::kWritable;
    static constexpr uint32_t kHandlerFlag = PageFlag::kWriteHandler;
    static constexpr uint32_t kKeepAddressFlag = PageFlag::kWriteKeepAddress;
    static constexpr uint32_t kRemappedFlag = PageFlag::kWriteRemapped;
    static constexpr Handler kPageBuffer = &MemoryInterface::PageBufferWrite;
    static constexpr Handler kLinearBuffer = &MemoryInterface::LinearBufferWrite;
    static MemWriteEntry& Entry(PageDescriptor& d) { return d.write; }
    static const MemWriteEntry& Entry(const PageDescriptor& d) { return d.write; }
};

}  // namespace

// ---- Byte accesses ----

uint8_t MemoryInterface::ReadPageByte(const PageDescriptor& page, uint32_t handlerAddress,
                                      uint32_t ramAddress, uint8_t peek) {
    uint8_t value = 0;
    if (page.read.handler(page.read.context, handlerAddress, 1, &value, peek)) {
        return value;
    }
    // A handler that answers false lets the access through to RAM. The two addresses can differ:
    // when page 5 is served by page 9 with the keep-address flag, the handler sees the address in
    // page 5, while the fallback reads the same offset in page 9.
    return ramBase_[ramAddress];
}

uint8_t MemoryInterface::ReadUnmappedByte(uint32_t address, uint8_t peek) {
    uint8_t value = 0;
    if (unmapped_.read.handler(unmapped_.read.context, address, 1, &value, peek)) {
        return value;
    }
    return openBus_[0];
}

// Finds the descriptor that serves one byte and calls page with it, the address for its handler
// and the address for the RAM fallback, or calls unmapped with the address that was reached. The
// caller must have checked the address against memorySize_, because the page number indexes the
// table unchecked.
template <typename Side, typename Page, typename Unmapped>
[[gnu::always_inline]] inline auto MemoryInterface::RouteByte(uint32_t address, Page page,
                                                              Unmapped unmapped) {
    const uint32_t n = address >> kPageShift;
    const PageDescriptor& d = pageTable_[n];
    switch (d.flags & Side::kBits) {
        case Side::kServedFlag:
            return page(d, address, address);
        case 0:
            return unmapped(address);
        default:
            break;
    }
    const uint32_t s = Side::Entry(d).page;
    // A page can carry the remapped flag and still name itself: ResetPages and MapBuffer restore
    // the entry's page number but leave that flag set. Such a page serves itself if its access
    // flag allows it.
    if (s == n) {
        return (d.flags & Side::kServedFlag) != 0 ? page(d, address, address) : unmapped(address);
    }
    // A remap is followed one level only.
    const uint32_t a2 = (s << kPageShift) + (address & kPageOffsetMask);
    const PageDescriptor& served = pageTable_[s];
    const uint32_t g = served.flags;
    // With the keep-address flag the serving page's handler is given the address the guest used,
    // otherwise the address within the serving page. For offset 34h of page 5 remapped to page 9,
    // that is 34h in page 5 or 34h in page 9; the RAM fallback uses page 9 in both cases.
    if ((g & Side::kBits) == Side::kServedFlag) {
        return page(served, (g & Side::kKeepAddressFlag) != 0 ? address : a2, a2);
    }
    // The serving page is itself remapped. Its own handler is used, not the page it points to, and
    // it gets the translated address whatever its keep-address flag says.
    if ((g & Side::kBits) != 0 && (g & Side::kServedFlag) != 0) {
        return page(served, a2, a2);
    }
    return unmapped(a2);
}

uint8_t MemoryInterface::ReadByte(uint32_t address, uint8_t peek) {
    // This test comes before any look at the page table, which has no entries while no memory is
    // allocated. With the extra area switched off, addresses above RAM end here too, although
    // their pages have descriptors.
    if (address >= memorySize_) {
        uint8_t value = 0;
        if (outOfRange_.read.handler(outOfRange_.read.context, address, 1, &value, peek)) {
            return value;
        }
        return openBus_[0];
    }
    return RouteByte<ReadSide>(
        address,
        [&](const PageDescriptor& page, uint32_t handlerAddress, uint32_t ramAddress) {
            return ReadPageByte(page, handlerAddress, ramAddress, peek);
        },
        [&](uint32_t at) { return ReadUnmappedByte(at, peek); });
}

void MemoryInterface::WritePageByte(const PageDescriptor& page, uint32_t handlerAddress,
                                    uint32_t ramAddress, uint8_t value) {
    uint8_t data = value;
    // A write handler that answers false has not taken the byte, which then goes to RAM. Answering
    // true without storing is how a handler discards a write.
    if (!page.write.handler(page.write.context, handlerAddress, 1, &data)) {
        ramBase_[ramAddress] = value;
    }
}

void MemoryInterface::WriteUnmappedByte(uint32_t address, uint8_t value) {
    uint8_t data = value;
    // The handler's answer is ignored: an unmapped write has no RAM to fall back on.
    unmapped_.write.handler(unmapped_.write.context, address, 1, &data);
}

void MemoryInterface::WriteByte(uint32_t address, uint8_t value) {
    if (address >= memorySize_) {
        uint8_t data = value;
        outOfRange_.write.handler(outOfRange_.write.context, address, 1, &data);
        return;
    }
    RouteByte<WriteSide>(
        address,
        [&](const PageDescriptor& page, uint32_t handlerAddress, uint32_t ramAddress) {
            WritePageByte(page, handlerAddress, ramAddress, value);
        },
        [&](uint32_t at) { WriteUnmappedByte(at, value); });
}

// ---- Wider accesses ----

template <typename Side, typename Offer>
[[gnu::always_inline]] inline bool MemoryInterface::RouteWide(uint32_t address, uint32_t size,
                                                              Offer offer) {
    // The sum is formed in 64 bits, so a word at FFFFFFFFh ends at 100000000h and counts as out of
    // range instead of wrapping to 0.
    if (uint64_t{address} + size - 1 >= memorySize_) {
        return offer(Side::Entry(outOfRange_), address);
    }
    const uint32_t n = address >> kPageShift;
    const PageDescriptor& d = pageTable_[n];
    switch (d.flags & Side::kBits) {
        case Side::kServedFlag:
            return offer(Side::Entry(d), address);
        case 0:
            return offer(Side::Entry(unmapped_), address);
        default:
            break;
    }
    const uint32_t s = Side::Entry(d).page;
    // A remapped page that names itself is left to the byte path, which also decides between page
    // and unmapped there.
    if (s == n) {
        return false;
    }
    const uint32_t a2 = (s << kPageShift) + (address & kPageOffsetMask);
    const PageDescriptor& served = pageTable_[s];
    const uint32_t g = served.flags;
    if ((g & Side::kBits) == Side::kServedFlag) {
        return offer(Side::Entry(served), (g & Side::kKeepAddressFlag) != 0 ? address : a2);
    }
    if ((g & Side::kBits) == 0) {
        return offer(Side::Entry(unmapped_), a2);
    }
    // The serving page is remapped as well. RouteByte settles that case one byte at a time, so
    // refusing here costs speed but does not change which page answers.
    return false;
}

bool MemoryInterface::ReadWide(uint32_t address, uint32_t size, void* value, uint8_t peek) {
    return RouteWide<ReadSide>(address, size, [&](const MemReadEntry& entry, uint32_t at) {
        return entry.handler(entry.context, at, size, value, peek);
    });
}

bool MemoryInterface::WriteWide(uint32_t address, uint32_t size, const void* value) {
    return RouteWide<WriteSide>(address, size, [&](const MemWriteEntry& entry, uint32_t at) {
        return entry.handler(entry.context, at, size, value);
    });
}

// The low byte is at the lower address. A word that starts on the last byte of a page is not
// offered whole, because its two bytes may belong to pages with different handlers or flags.
uint16_t MemoryInterface::ReadWord(uint32_t address, uint8_t peek) {
    if ((address & kPageOffsetMask) != kPageOffsetMask) {
        uint16_t value = 0;
        // A refused access is offered again as single bytes, so a handler must not act on a word
        // before it refuses it, or the effect happens more than once.
        if (ReadWide(address, 2, &value, peek)) {
            return value;
        }
    }
    const uint8_t low = ReadByte(address, peek);
    const uint8_t high = ReadByte(address + 1, peek);
    return static_cast<uint16_t>(low | (high << 8));
}

uint32_t MemoryInterface::ReadDword(uint32_t address, uint8_t peek) {
    // The last offset at which four bytes still fit in the page is the offset mask minus 3. From
    // the next one on, the dword is read as two words, and a word that straddles the boundary is
    // split into bytes in turn.
    if ((address & kPageOffsetMask) <= kPageOffsetMask - 3) {
        uint32_t value = 0;
        if (ReadWide(address, 4, &value, peek)) {
            return value;
        }
    }
    const uint32_t low = ReadWord(address, peek);
    const uint32_t high = ReadWord(address + 2, peek);
    return low | (high << 16);
}

void MemoryInterface::WriteWord(uint32_t address, uint16_t value) {
    if ((address & kPageOffsetMask) != kPageOffsetMask) {
        uint16_t data = value;
        if (WriteWide(address, 2, &data)) {
            return;
        }
    }
    WriteByte(address, static_cast<uint8_t>(value));
    WriteByte(address + 1, static_cast<uint8_t>(value >> 8));
}

void MemoryInterface::WriteDword(uint32_t address, uint32_t value) {
    if ((address & kPageOffsetMask) <= kPageOffsetMask - 3) {
        uint32_t data = value;
        if (WriteWide(address, 4, &data)) {
            return;
        }
    }
    // The low half goes out first, to the lower address: 12345678h at address A writes 5678h at A
    // and then 1234h at A + 2. Devices that watch the order of writes see it this way when the
    // dword is split.
    WriteWord(address, static_cast<uint16_t>(value));
    WriteWord(address + 2, static_cast<uint16_t>(value >> 16));
}

// ---- Block operations ----

bool MemoryInterface::ReadBlock(uint32_t address, void* buffer, uint32_t count, uint32_t mask) {
    const uint32_t m = mask != 0 ? mask : addressMask_;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        // Masking before each byte makes the block wrap: with mask FFFFFh, two bytes from FFFFFh
        // on come from FFFFFh and 0. A mask argument of 0 selects the map's own address mask.
        address &= m;
        out[i] = ReadByte(address, 0);
        ++address;
    }
    return true;
}

bool MemoryInterface::WriteBlock(uint32_t address, const void* buffer, uint32_t count,
                                 uint32_t mask) {
    const uint32_t m = mask != 0 ? mask : addressMask_;
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        address &= m;
        WriteByte(address, in[i]);
        ++address;
    }
    return true;
}

bool MemoryInterface::WriteFromStream(uint32_t address, common::Stream& stream, uint32_t count,
                                      uint32_t mask) {
    const uint32_t m = mask != 0 ? mask : addressMask_;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        // When the stream ends early, the bytes written so far stay in memory and the answer is
        // false.
        if (stream.Read(&byte, 1) != 1) {
            return false;
        }
        address &= m;
        WriteByte(address, byte);
        ++address;
    }
    return true;
}

bool MemoryInterface::CopyBlock(uint32_t source, uint32_t destination, uint32_t count,
                                uint32_t mask) {
    const uint32_t m = mask != 0 ? mask : addressMask_;
    for (uint32_t i = 0; i < count; ++i) {
        // Copies upwards, one byte at a time, and does not allow for overlap. With the destination
        // one above the source, the first byte is repeated through the whole range.
        WriteByte((destination + i) & m, ReadByte((source + i) & m, 0));
    }
    return true;
}

bool MemoryInterface::CopyWords(uint32_t source, uint32_t destination, uint32_t wordCount,
                                uint32_t mask) {
    const uint32_t m = mask != 0 ? mask : addressMask_;
    for (uint32_t i = 0; i < wordCount; ++i) {
        WriteWord((destination + 2 * i) & m, ReadWord((source + 2 * i) & m, 0));
    }
    return true;
}

// Places one record every stride bytes from start to the end of the visible memory, so recordSize
// 1 with stride 4 fills every fourth byte. The bytes go straight into RAM, past page handlers,
// access flags and notifications.
bool MemoryInterface::FillFromStream(common::Stream& stream, uint32_t start, int32_t recordSize,
                                     int32_t stride) {
    // A stride below 1 would load the same record forever or walk backwards out of RAM.
    if (recordSize < 1 || stride < 1) {
        return false;
    }
    if (start >= memorySize_ || recordSize > 8) {
        return false;
    }
    const auto size = static_cast<uint64_t>(recordSize);
    // The position is 64 bits wide so that a large stride cannot wrap it back below memorySize_. A
    // record that would cross the end is not read from the stream at all.
    for (uint64_t at = start; at + size <= memorySize_; at += static_cast<uint64_t>(stride)) {
        if (stream.Read(ramBase_ + at, size) != size) {
            // A stream that runs out is a normal end: the rest of memory keeps its contents and
            // the answer is still true.
            break;
        }
    }
    return true;
}

// ---- The map ----

MemoryMap::MemoryMap() {
    name.Assign("_MEM", -1);
}

// Frees the memory without telling the machine, unlike Done, which sends the map notification when
// there was memory to free.
MemoryMap::~MemoryMap() {
    Release();
}

// The plain interface keeps no links; MemoryMap stores them.
void MemoryInterface::SetCpuLimitLinks(uint32_t* /*end*/, uint32_t* /*last*/,
                                       uint32_t* /*lastMinus2*/) {}

// Just stores the pointers; nothing is written through them until WriteCpuLimits runs. The targets
// have to stay valid until the links are replaced, or cleared by Release or Init.
void MemoryMap::SetCpuLimitLinks(uint32_t* end, uint32_t* last, uint32_t* lastMinus2) {
    cpuEnd_ = end;
    cpuLast_ = last;
    cpuLastMinus2_ = lastMinus2;
}

// Any link may be null. For a visible size of 100000h the three values are 100000h, FFFFFh and
// FFFFDh.
void MemoryMap::WriteCpuLimits() {
    if (cpuEnd_ != nullptr) {
        *cpuEnd_ = memorySize_;
    }
    if (cpuLast_ != nullptr) {
        *cpuLast_ = memorySize_ - 1;
    }
    if (cpuLastMinus2_ != nullptr) {
        *cpuLastMinus2_ = memorySize_ - 3;
    }
}

void MemoryMap::NotifyPageChanged(uint32_t page) {
    if (machine_ == nullptr) {
        return;
    }
    if (CpuInterface* cpu = machine_->GetMainCpu()) {
        cpu->ReservedNotify(static_cast<int32_t>(page));
    }
}

void MemoryMap::NotifyMapChanged() {
    if (machine_ == nullptr) {
        return;
    }
    // The machine is the root of the device tree as well as the interface its services see.
    if (auto* tree = dynamic_cast<Device*>(machine_)) {
        tree->Notify(NotifyMemoryMap);
    }
}

// Brings the map back to its empty state and can be called again at any time. The answer says
// whether there was memory, from which Allocate and Done decide whether to notify the machine.
bool MemoryMap::Release() {
    const bool hadMemory = blockBase_ != nullptr;
    openBus_[0] = 0xFF;
    SetCpuLimitLinks(nullptr, nullptr, nullptr);
    extraEnabled_ = false;
    if (blockBase_ != nullptr) {
        // The size must match the one given to AllocPages, which includes the page in front of
        // RAM, so this has to run before pagedSize_ is cleared. RAM starts one page into the
        // block, so it is blockBase_ and not ramBase_ that is freed.
        common::FreePages(blockBase_, uint64_t{kPageSize} + pagedSize_);
    }
    blockBase_ = nullptr;
    ramBase_ = nullptr;
    extraBase_ = nullptr;
    pageTable_.reset();
    memorySize_ = 0;
    pageCount_ = 0;
    addressMask_ = 0;
    extraSize_ = 0;
    pagedSize_ = 0;
    RestoreDefaultDescriptors();
    return hadMemory;
}

// Overwrites the flags as a whole, so remaps, marks, handler flags and the saved-state bits of the
// pages are lost along with their handlers.
void MemoryMap::ResetAllDescriptors() {
    for (uint32_t page = 0; page < pageCount_; ++page) {
        pageTable_[page].flags = PageFlag::kReadable | PageFlag::kWritable;
        ResetPageEntries(page, PageBuffer(page));
    }
    if (extraSize_ != 0) {
        // The gap page below the extra area reads FFh and drops writes.
        const uint32_t gap =
            (memorySize_ - (extraEnabled_ ? kPageSize + extraSize_ : 0)) >> kPageShift;
        pageTable_[gap].flags &= ~(PageFlag::kReadable | PageFlag::kWritable);
    }
}

// Replaces the memory. The old block is released before the new size is even checked, so a failure
// leaves the map empty and answers false. A ramSize of 0 just frees the memory and answers true.
bool MemoryMap::Allocate(uint32_t ramSize, uint32_t mask, uint32_t extraSize) {
    NotifyPageChanged(kAllPages);
    const bool freed = Release();
    bool allocated = false;
    bool ok = true;
    if (ramSize != 0) {
        const uint64_t ram = RoundUpToPage(ramSize);
        const uint64_t extra = RoundUpToPage(extraSize);
        // In pages, 16 of RAM and 4 of extra area make 23: RAM is 0 to 15, the gap 16, the extra
        // area 17 to 20, and two spare pages follow. Without an extra area there is no gap and the
        // total is 18. The page in front of RAM is added in the AllocPages call and has no
        // descriptor.
        const uint64_t paged = ram + extra + (extra != 0 ? 3 : 2) * uint64_t{kPageSize};
        // Guest addresses and page offsets are 32-bit.
        if (paged > UINT32_MAX) {
            ok = false;
        } else if (auto* block = static_cast<uint8_t*>(
                       common::AllocPages(uint64_t{kPageSize} + paged, false))) {
            blockBase_ = block;
            ramBase_ = block + kPageSize;
            extraBase_ = extra != 0 ? ramBase_ + ram + kPageSize : nullptr;
            pagedSize_ = static_cast<uint32_t>(paged);
            pageCount_ = pagedSize_ >> kPageShift;
            pageTable_ = std::make_unique<PageDescriptor[]>(pageCount_);
            memorySize_ = static_cast<uint32_t>(ram);
            // A mask of 0, or one that reaches beyond RAM, becomes the last RAM address: 100000h
            // bytes give FFFFFh. A smaller mask is kept and makes the block operations wrap
            // earlier.
            addressMask_ = (mask == 0 || mask >= memorySize_) ? memorySize_ - 1 : mask;
            extraSize_ = static_cast<uint32_t>(extra);
            ResetAllDescriptors();
            if (extraSize_ != 0) {
                // Release has switched the extra area off, so memorySize_ is plain RAM here and
                // the shift gives the number of the gap page, whose access flags have just been
                // taken away.
                NotifyPageChanged(memorySize_ >> kPageShift);
            }
            allocated = true;
        } else {
            ok = false;
        }
    }
    // A processor keeps copies of the page table and the RAM base: tell it about every change,
    // also when the memory was only freed. Memory allocated while the machine starts sends
    // nothing (the link is not set yet); the processor takes its copies in its own Init.
    if (freed || allocated) {
        NotifyMapChanged();
    }
    return ok;
}

// Shows or hides the gap page and the extra area by moving the end of visible memory; contents and
// descriptors stay as they are. Asking for the present setting, or having no extra area, changes
// nothing and is answered with true as well.
bool MemoryMap::SetExtraAreaEnabled(bool enabled) {
    if (enabled != extraEnabled_ && extraSize_ != 0) {
        extraEnabled_ = enabled;
        if (enabled) {
            memorySize_ += kPageSize + extraSize_;
        } else {
            memorySize_ -= kPageSize + extraSize_;
        }
        // The limits are derived from memorySize_, so they are written after it has changed and
        // before the processor is told.
        WriteCpuLimits();
        NotifyPageChanged(kAllPages);
    }
    return true;
}

// ---- Page ranges ----

template <typename Side>
bool MemoryMap::SetHandlers(uint32_t first, uint32_t count, void* context,
                            typename Side::Handler handler, bool keepAddress) {
    if (count == 0) {
        return true;
    }
    if (first >= pageCount_) {
        return false;
    }
    // The 64-bit sum keeps a huge count from wrapping. With 22 pages, first 20 and count 5, end is
    // 25 and last is 22: pages 20 and 21 are changed and the answer is false, so false does not
    // mean that nothing was done.
    const uint64_t end = uint64_t{first} + count;
    const uint32_t last = end > pageCount_ ? pageCount_ : static_cast<uint32_t>(end);
    for (uint32_t page = first; page < last; ++page) {
        PageDescriptor& d = pageTable_[page];
        auto& entry = Side::Entry(d);
        // The flags are only added. Passing keepAddress as false does not clear the flag of an
        // earlier call; ResetPages does.
        d.flags |= Side::kHandlerFlag | (keepAddress ? Side::kKeepAddressFlag : 0);
        if (handler == nullptr) {
            // A null handler stands for plain RAM, served by the linear handler from the RAM base;
            // the context argument is then ignored.
            entry.context = ramBase_;
            entry.handler = Side::kLinearBuffer;
        } else {
            entry.context = context;
            entry.handler = handler;
        }
        NotifyPageChanged(page);
    }
    return end <= pageCount_;
}

bool MemoryMap::SetReadHandler(uint32_t first, uint32_t count, void* context,
                               MemoryReadHandler handler, bool keepAddress) {
    return SetHandlers<ReadSide>(first, count, context, handler, keepAddress);
}

bool MemoryMap::SetWriteHandler(uint32_t first, uint32_t count, void* context,
                                MemoryWriteHandler handler, bool keepAddress) {
    SetHandlers<WriteSide>(first, count, context, handler, keepAddress);
    // Callers rely on this answer being true, also for a range that runs past the end.
    return true;
}

bool MemoryMap::SetPageAccess(int32_t mode, uint32_t first, uint32_t count) {
    if (count == 0) {
        return true;
    }
    if (mode < 0 || mode > 3 || first >= pageCount_) {
        return false;
    }
    const uint64_t end = uint64_t{first} + count;
    const uint32_t last = end > pageCount_ ? pageCount_ : static_cast<uint32_t>(end);
    for (uint32_t page = first; page < last; ++page) {
        PageDescriptor& d = pageTable_[page];
        // The mode is put into the flags as it is, so this counts on the two access flags having
        // the values 1 and 2: 0 allows neither direction and 3 both. Handlers and remaps stay in
        // place, so access can be taken away and given back.
        d.flags =
            (d.flags & ~(PageFlag::kReadable | PageFlag::kWritable)) | static_cast<uint32_t>(mode);
        NotifyPageChanged(page);
    }
    return end <= pageCount_;
}

bool MemoryMap::SetProtect(bool keep, uint32_t first, uint32_t count) {
    if (count == 0) {
        return true;
    }
    if (first >= pageCount_) {
        return false;
    }
    const uint64_t end = uint64_t{first} + count;
    const uint32_t last = end > pageCount_ ? pageCount_ : static_cast<uint32_t>(end);
    for (uint32_t page = first; page < last; ++page) {
        PageDescriptor& d = pageTable_[page];
        // Both bits are cleared first so that exactly one is set. A page set to be omitted is
        // skipped when saving, and a state that holds data for it is refused when loading. The
        // processor is not notified, since routing does not look at these bits.
        d.flags =
            (d.flags & ~kStateBits) | (keep ? PageFlag::kKeepInState : PageFlag::kOmitFromState);
    }
    return end <= pageCount_;
}

void MemoryMap::SetMarkRange(uint32_t first, uint32_t count, bool on) {
    if (count == 0 || first >= pageCount_) {
        return;
    }
    const uint64_t end = uint64_t{first} + count;
    const uint32_t last = end > pageCount_ ? pageCount_ : static_cast<uint32_t>(end);
    for (uint32_t page = first; page < last; ++page) {
        if (on) {
            pageTable_[page].flags |= PageFlag::kMarked;
        } else {
            pageTable_[page].flags &= ~PageFlag::kMarked;
        }
    }
}

// Lets pages from target on be served by the pages from source on, for one direction. Equal
// numbers undo a remap. The table is changed page by page, and a range that runs past the end is
// silently cut off there.
template <typename Side>
void MemoryMap::Remap(uint32_t target, uint32_t source, uint32_t count) {
    if (count == 0) {
        return;
    }
    if (target == source) {
        for (uint64_t page = target; page < uint64_t{target} + count && page < pageCount_; ++page) {
            PageDescriptor& d = pageTable_[page];
            auto& entry = Side::Entry(d);
            d.flags &= ~Side::kRemappedFlag;
            entry.page = static_cast<uint32_t>(page);
            // Just the default handler needs its buffer pointed back at the page's own RAM. A page
            // that was switched to the linear handler while serving others keeps it, and works the
            // same, since its own addresses lead to its own RAM; ResetPages restores the default.
            if (entry.handler == Side::kPageBuffer) {
                entry.context = PageBuffer(static_cast<uint32_t>(page));
            }
            NotifyPageChanged(static_cast<uint32_t>(page));
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t t = uint64_t{target} + i;
        const uint64_t s = uint64_t{source} + i;
        if (t >= pageCount_ || s >= pageCount_) {
            break;
        }
        PageDescriptor& to = pageTable_[t];
        PageDescriptor& from = pageTable_[s];
        auto& toEntry = Side::Entry(to);
        auto& fromEntry = Side::Entry(from);
        to.flags |= Side::kRemappedFlag;
        toEntry.page = static_cast<uint32_t>(s);
        // The default handler takes no more than the offset from the address, so its buffer is
        // moved to the source page as well. A device's handler on the target keeps its context.
        if (toEntry.handler == Side::kPageBuffer) {
            toEntry.context = PageBuffer(static_cast<uint32_t>(s));
        }
        // The serving page is reached with remapped addresses: it works linearly on RAM.
        if (fromEntry.handler == Side::kPageBuffer) {
            fromEntry.handler = Side::kLinearBuffer;
            fromEntry.context = ramBase_;
            from.flags |= Side::kHandlerFlag;
        }
        // Both pages are reported because both descriptors may have changed: the target's always,
        // the source's when it was switched to the linear handler.
        NotifyPageChanged(static_cast<uint32_t>(t));
        NotifyPageChanged(static_cast<uint32_t>(s));
    }
}

void MemoryMap::RemapRead(uint32_t target, uint32_t source, uint32_t count) {
    Remap<ReadSide>(target, source, count);
}

void MemoryMap::RemapWrite(uint32_t target, uint32_t source, uint32_t count) {
    Remap<WriteSide>(target, source, count);
}

// Gives the pages their default handlers on their own RAM. Access, remapped, mark and saved-state
// flags are kept; a page still flagged as remapped now names itself and is served as such. The
// 64-bit bound lets a huge count mean up to the end of the table.
void MemoryMap::ResetPages(uint32_t first, uint32_t count) {
    for (uint64_t page = first; page < uint64_t{first} + count && page < pageCount_; ++page) {
        const auto p = static_cast<uint32_t>(page);
        pageTable_[p].flags &= ~(PageFlag::kReadHandler | PageFlag::kWriteHandler |
                                 PageFlag::kReadKeepAddress | PageFlag::kWriteKeepAddress);
        ResetPageEntries(p, PageBuffer(p));
        NotifyPageChanged(p);
    }
}

// Serves the pages from a buffer of the caller, one page after the other, so it must hold a full
// page for each page mapped. The map keeps pointers into it and does not free it; it has to live
// until the pages are reset or mapped elsewhere.
void MemoryMap::MapBuffer(uint32_t first, uint32_t count, uint8_t* buffer) {
    for (uint64_t page = first; page < uint64_t{first} + count && page < pageCount_; ++page) {
        const auto p = static_cast<uint32_t>(page);
        pageTable_[p].flags &= ~(PageFlag::kReadHandler | PageFlag::kWriteHandler |
                                 PageFlag::kReadKeepAddress | PageFlag::kWriteKeepAddress);
        ResetPageEntries(p, buffer + (page - first) * kPageSize);
        NotifyPageChanged(p);
    }
}

// ---- Life cycle ----

bool MemoryMap::Init(int32_t* /*rate*/) {
    SetCpuLimitLinks(nullptr, nullptr, nullptr);
    if (extraEnabled_) {
        extraEnabled_ = false;
        memorySize_ -= kPageSize + extraSize_;
    }
    if (ramBase_ != nullptr) {
        // Clears everything from the RAM base on: RAM, the gap page, the extra area and the spare
        // pages.
        common::ZeroMemoryBlock(ramBase_, pagedSize_);
    }
    ResetAllDescriptors();
    RestoreDefaultDescriptors();
    return true;
}

void MemoryMap::Done() {
    if (Release()) {
        // Sent after the release, so receivers already find the map empty. A second Done finds no
        // memory and sends nothing.
        NotifyMapChanged();
    }
}

// ---- State ----

namespace {

const common::NarrowString kStateName("_MEMS");
const common::NarrowString kVersionName("VER");
const common::NarrowString kSizeName("MSZ");
const common::NarrowString kMaskName("MLM");
const common::NarrowString kExtraSizeName("VBS");
const common::NarrowString kExtraEnabledName("VBA");
const common::NarrowString kExtraDataName("VBDT");
constexpr uint8_t kStateVersion = 0;

}  // namespace

// Saves or loads with the same sequence of calls, so both directions agree on the order of the
// fields. When loading, the geometry is checked before any memory is overwritten; a failure
// further on leaves the runs loaded so far in place.
bool MemoryMap::VisitState(common::StateVisitor& s) {
    uint64_t size = memorySize_;
    uint64_t mask = addressMask_;
    uint64_t extra = extraSize_;
    if (!s.Open(kStateName) || !s.Expect(kStateVersion, kVersionName) || !s(size, kSizeName) ||
        !s(mask, kMaskName) || !s(extra, kExtraSizeName) ||
        (s.Loading() && !TakeSavedGeometry(size, mask, extra))) {
        return false;
    }
    // The pages in runs; a page left out of states ends a run and belongs to none.
    uint32_t page = 0;
    for (int32_t run = 0;; ++run) {
        // The page counter moves just while saving. When loading it stays at 0, and the values
        // computed from it for more and where are replaced by those of the state.
        while (s.Saving() && page < pageCount_ && IsOmitted(pageTable_[page].flags)) {
            ++page;
        }
        bool more = page < pageCount_;
        if (!s(more, common::NarrowString::Formatted("MDT%ld", run))) {
            return false;
        }
        if (!more) {
            break;
        }
        const uint32_t first = page;
        while (s.Saving() && page < pageCount_ && !IsOmitted(pageTable_[page].flags)) {
            ++page;
        }
        // Page count in the upper half, first page in the lower. With 22 pages of which 8 and 9
        // are omitted, the runs are 0 to 7, stored as 800000000h, and 10 to 21, stored as
        // C0000000Ah.
        uint64_t where = (uint64_t{page - first} << 32) | first;
        // The run has to be checked before the blob is read, because the blob is loaded directly
        // into the pages it names.
        if (!s(where, common::NarrowString::Formatted("MDTS%ld", run)) ||
            (s.Loading() && !RunFits(where))) {
            return false;
        }
        const auto start = static_cast<uint32_t>(where);
        const auto count = static_cast<uint32_t>(where >> 32);
        if (!s.Blob(PageBuffer(start), uint64_t{count} * kPageSize,
                    common::NarrowString::Formatted("MDTA%ld", run))) {
            return false;
        }
    }
    // The extra area is stored as a blob of its own whether it is enabled or not, and whatever the
    // saved-state bits of its pages say.
    if (extraSize_ != 0) {
        bool enabled = extraEnabled_;
        if (!s(enabled, kExtraEnabledName) || !s.Blob(extraBase_, extraSize_, kExtraDataName)) {
            return false;
        }
        if (s.Loading()) {
            SetExtraAreaEnabled(enabled);
            // The visible size follows the switch just loaded and must equal the saved one. With
            // 16 pages of RAM and 4 extra pages, a state that gives 16 pages but has the switch on
            // would end at 21 and is refused.
            if (memorySize_ != size) {
                return false;
            }
        }
    }
    return s.Close(kStateName);
}

bool MemoryMap::TakeSavedGeometry(uint64_t size, uint64_t mask, uint64_t extra) {
    // The visible size includes the gap page and the extra area while that is enabled; a state
    // saved with the other setting of the switch matches as well, and the switch follows "VBA".
    const uint64_t ramSize = memorySize_ - (extraEnabled_ ? kPageSize + extraSize_ : 0);
    // With 16 pages of RAM and 4 extra pages, saved sizes of 16 and 21 pages both match, whichever
    // way the switch stands now. Address mask and extra size have to be equal exactly.
    const bool sizeMatches =
        size == memorySize_ ||
        (extraSize_ != 0 && (size == ramSize || size == ramSize + kPageSize + extraSize_));
    if (sizeMatches && mask == addressMask_ && extra == extraSize_) {
        return true;
    }
    // A machine allocates its memory when it starts, and its devices put their page handlers and
    // read-only pages on it then: a state with other geometry is refused before anything is
    // changed, as re-allocating would leave plain RAM there for the rest of the run. A state
    // declaring more than the largest visible memory of this map (RAM, gap page and extra area)
    // is told so.
    const uint64_t limit =
        sizeLimit_ != 0 ? sizeLimit_ : ramSize + (extraSize_ != 0 ? kPageSize + extraSize_ : 0);
    if (size > limit || extra > limit) {
        Log("[ERROR] The saved state declares %I64u KB of memory, more than the %I64u KB of "
            "this machine!",
            size / kPageSize + extra / kPageSize, limit / kPageSize);
    } else {
        Log("[ERROR] The saved state's memory (%I64u KB, address mask %I64Xh, extra area %I64u "
            "KB) differs from this machine's (%I64u KB, address mask %I64Xh, extra area %I64u KB)!",
            size / kPageSize, mask, extra / kPageSize, ramSize / kPageSize, uint64_t{addressMask_},
            uint64_t{extraSize_} / kPageSize);
    }
    return false;
}

bool MemoryMap::RunFits(uint64_t where) const {
    const auto first = static_cast<uint32_t>(where);
    const auto count = static_cast<uint32_t>(where >> 32);
    // An empty run is refused, as saving does not produce one: a run starts at a page that is not
    // omitted. The sum is 64 bits wide, so a huge count cannot wrap past the check, and the loop
    // below stays inside the table.
    if (first >= pageCount_ || count == 0 || uint64_t{first} + count > pageCount_) {
        return false;
    }
    for (uint32_t page = first; page < first + count; ++page) {
        // Pages this machine leaves out of states are not to be overwritten by one, so a run that
        // touches even one of them is refused as a whole.
        if (IsOmitted(pageTable_[page].flags)) {
            return false;
        }
    }
    return true;
}

}  // namespace emu
