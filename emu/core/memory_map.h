// SPDX-License-Identifier: GPL-2.0-or-later
// The guest's physical address space in pages of 1 KB. Every page either behaves as RAM (which
// may be read-only) or hands its accesses to handler functions of a device. The processor reads
// the page table directly for its fast paths and calls the access primitives for the rest, so the
// flags, contexts and handlers of every descriptor keep the invariants stated with PageFlag.
//
// Host block layout: a 1 KB guard page, then the pages in page order (page i at RAM base +
// i * 1024): the RAM pages; with an extra area a gap page and the extra-area pages; then two
// trailing pages. A copy of up to 10 bytes from any offset of a page below the memory size stays
// inside the block. The trailing pages are ordinary entries of the page table and of saved states.
#pragma once

#include <cstdint>
#include <memory>

#include "emu/core/emu_object.h"
#include "emu/core/param_set.h"

namespace common {
class Stream;
}

namespace emu {

class MachineInterface;

// Page handlers (MemoryReadHandler, MemoryWriteHandler) are those of param_set.h: they get the
// full guest address (never page-relative) and answer true when they took the access; peek is
// passed through unchanged.

// Bits of PageDescriptor::flags.
namespace PageFlag {
// Reads use the read entry; clear: they go to the unmapped descriptor.
inline constexpr uint32_t kReadable = 0x01;
inline constexpr uint32_t kWritable = 0x02;
// The read handler is not PageBufferRead. While clear, the read handler is PageBufferRead and the
// read context is the 1 KB that serves the page.
inline constexpr uint32_t kReadHandler = 0x04;
inline constexpr uint32_t kWriteHandler = 0x08;
// The read entry's serving page names the page whose read entry serves this one (a serving page
// equal to the page's own index means no remap).
inline constexpr uint32_t kReadRemapped = 0x10;
inline constexpr uint32_t kWriteRemapped = 0x20;
// The processor must not store into the page directly.
inline constexpr uint32_t kMarked = 0x80;
// On a page that serves remapped reads: its handler gets the address as the guest gave it.
inline constexpr uint32_t kReadKeepAddress = 0x100;
inline constexpr uint32_t kWriteKeepAddress = 0x200;
// Kept in (400h) or left out of (800h) saved states.
inline constexpr uint32_t kKeepInState = 0x400;
inline constexpr uint32_t kOmitFromState = 0x800;
}  // namespace PageFlag

struct MemReadEntry {
    void* context = nullptr;
    MemoryReadHandler handler = nullptr;
    uint32_t page = 0;
};

struct MemWriteEntry {
    void* context = nullptr;
    MemoryWriteHandler handler = nullptr;
    uint32_t page = 0;
};

struct PageDescriptor {
    uint32_t flags = 0;
    MemReadEntry read;
    MemWriteEntry write;
};

// Geometry, page table and access primitives, shared with the processor.
class MemoryInterface {
public:
    static constexpr uint32_t kPageSize = 1024;
    static constexpr uint32_t kPageShift = 10;
    static constexpr uint32_t kPageOffsetMask = kPageSize - 1;

    MemoryInterface();
    MemoryInterface(const MemoryInterface&) = delete;
    MemoryInterface& operator=(const MemoryInterface&) = delete;
    virtual ~MemoryInterface();

    // Every address at or above MemorySize is served by the out-of-range descriptor.
    uint32_t MemorySize() const { return memorySize_; }
    uint32_t PageCount() const { return pageCount_; }
    uint32_t AddressMask() const { return addressMask_; }
    // The RAM byte of guest address a is at RamBase() + a.
    uint8_t* RamBase() const { return ramBase_; }
    PageDescriptor* PageTable() const { return pageTable_.get(); }
    const PageDescriptor& OutOfRangeDescriptor() const { return outOfRange_; }
    const PageDescriptor& UnmappedDescriptor() const { return unmapped_; }
    uint32_t ExtraAreaSize() const { return extraSize_; }
    uint8_t* ExtraAreaBase() const { return extraBase_; }
    bool ExtraAreaEnabled() const { return extraEnabled_; }
    uint32_t PagedSize() const { return pagedSize_; }

    // Guest accesses, little-endian. A page's handler is offered the whole access; wider accesses
    // fall back to two halves (low half first) when they cross a page, when the serving handler
    // declines or when the page is remapped to itself or to a remapped page.
    uint8_t ReadByte(uint32_t address, uint8_t peek);
    uint16_t ReadWord(uint32_t address, uint8_t peek);
    uint32_t ReadDword(uint32_t address, uint8_t peek);
    void WriteByte(uint32_t address, uint8_t value);
    void WriteWord(uint32_t address, uint16_t value);
    void WriteDword(uint32_t address, uint32_t value);

    // Byte-wise block operations. Before each byte the address is ANDed with mask (0: the address
    // mask), so an access wraps inside the mask.
    bool ReadBlock(uint32_t address, void* buffer, uint32_t count, uint32_t mask);
    bool WriteBlock(uint32_t address, const void* buffer, uint32_t count, uint32_t mask);
    // False when the stream cannot supply a byte.
    bool WriteFromStream(uint32_t address, common::Stream& stream, uint32_t count, uint32_t mask);
    bool CopyBlock(uint32_t source, uint32_t destination, uint32_t count, uint32_t mask);
    bool CopyWords(uint32_t source, uint32_t destination, uint32_t wordCount, uint32_t mask);
    // Loads records of recordSize (1 to 8) bytes straight into RAM, the first at start, each next
    // stride (at least 1) bytes further, while a whole record fits below the memory size. Stops at
    // a short record and still answers true; false for bad arguments or a start out of range.
    bool FillFromStream(common::Stream& stream, uint32_t start, int32_t recordSize, int32_t stride);

    // Flags & 3 of page: 0 none, 1 read, 2 write, 3 both; 0 past the page count.
    uint32_t GetPageAccess(uint32_t page) const;

    // Where the processor keeps the end of memory, the last address and the last address - 2;
    // the map writes them whenever its visible size changes. The base keeps no links.
    virtual void SetCpuLimitLinks(uint32_t* end, uint32_t* last, uint32_t* lastMinus2);

    // The built-in handlers. The page-buffer handlers take the page's 1 KB as context and use
    // address & 3FFh; the linear ones take the RAM base and use the address itself. Reads accept
    // 1, 2, 4, 6, 8 and 10 bytes, writes 1, 2, 4 and 8; any other size declines.
    static bool PageBufferRead(void* context, uint32_t address, uint32_t size, void* value,
                               uint8_t peek);
    static bool PageBufferWrite(void* context, uint32_t address, uint32_t size, const void* value);
    static bool LinearBufferRead(void* context, uint32_t address, uint32_t size, void* value,
                                 uint8_t peek);
    static bool LinearBufferWrite(void* context, uint32_t address, uint32_t size,
                                  const void* value);
    // Reads decline (the open-bus byte FFh is used); writes are taken and dropped.
    static bool DefaultUnmappedRead(void* context, uint32_t address, uint32_t size, void* value,
                                    uint8_t peek);
    static bool DefaultUnmappedWrite(void* context, uint32_t address, uint32_t size,
                                     const void* value);
    static bool DefaultOutOfRangeRead(void* context, uint32_t address, uint32_t size, void* value,
                                      uint8_t peek);
    static bool DefaultOutOfRangeWrite(void* context, uint32_t address, uint32_t size,
                                       const void* value);

protected:
    uint8_t* PageBuffer(uint32_t page) const { return ramBase_ + page * kPageSize; }
    void RestoreDefaultDescriptors();
    // The descriptor of page back to plain RAM of its own 1 KB (flags untouched).
    void ResetPageEntries(uint32_t page, uint8_t* buffer);

    uint32_t memorySize_ = 0;
    uint32_t pageCount_ = 0;
    uint32_t addressMask_ = 0;
    uint8_t* blockBase_ = nullptr;
    uint8_t* ramBase_ = nullptr;
    std::unique_ptr<PageDescriptor[]> pageTable_;
    // Only the first byte is returned; eight so that a wide copy from it stays inside.
    uint8_t openBus_[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    PageDescriptor outOfRange_;
    PageDescriptor unmapped_;
    uint32_t extraSize_ = 0;
    uint8_t* extraBase_ = nullptr;
    bool extraEnabled_ = false;
    uint32_t pagedSize_ = 0;

private:
    uint8_t ReadPageByte(const PageDescriptor& page, uint32_t handlerAddress, uint32_t ramAddress,
                         uint8_t peek);
    uint8_t ReadUnmappedByte(uint32_t address, uint8_t peek);
    void WritePageByte(const PageDescriptor& page, uint32_t handlerAddress, uint32_t ramAddress,
                       uint8_t value);
    void WriteUnmappedByte(uint32_t address, uint8_t value);
    // The page walk of a byte access inside memory, on the read or the write side: a page serves
    // it through page(descriptor, handler address, RAM address), the unmapped descriptor through
    // unmapped(address).
    template <typename Side, typename Page, typename Unmapped>
    auto RouteByte(uint32_t address, Page page, Unmapped unmapped);
    // The whole access of size bytes offered to the entry that serves it; false when it must be
    // split into halves. RouteWide finds that entry, of the read or the write side, and hands it
    // offer(entry, handler address).
    template <typename Side, typename Offer>
    bool RouteWide(uint32_t address, uint32_t size, Offer offer);
    bool ReadWide(uint32_t address, uint32_t size, void* value, uint8_t peek);
    bool WriteWide(uint32_t address, uint32_t size, const void* value);
};

class MemoryMap : public MemoryInterface, public EmuObject {
public:
    MemoryMap();
    ~MemoryMap() override;

    // Replaces the memory by ramSize bytes (rounded up to 1 KB) of plain RAM, with an extra area
    // of extraSize bytes (rounded up) behind a gap page. The mask is ramSize - 1 when mask is 0 or
    // not below the RAM size. A RAM size of 0 frees everything. False when the host block cannot
    // be had or the layout does not fit 32 bits; the map is then empty.
    bool Allocate(uint32_t ramSize, uint32_t mask, uint32_t extraSize);
    // Shows or hides the extra area at guest address RAM size + 1 KB. Always true.
    bool SetExtraAreaEnabled(bool enabled);

    // The page-range operations work on count pages from first and stop at the page count. All
    // but SetProtect and SetMarkRange tell the processor about every descriptor they change.

    // A null handler reads plain RAM through LinearBufferRead. The readable bit is not touched.
    // False when first is past the end or the range runs past it (the pages that exist are set).
    bool SetReadHandler(uint32_t first, uint32_t count, void* context, MemoryReadHandler handler,
                        bool keepAddress);
    // As SetReadHandler for writes, but always answers true.
    bool SetWriteHandler(uint32_t first, uint32_t count, void* context, MemoryWriteHandler handler,
                         bool keepAddress);
    // mode 0 none, 1 read, 2 write, 3 both.
    bool SetPageAccess(int32_t mode, uint32_t first, uint32_t count);
    // true keeps the pages in saved states, false leaves them out.
    bool SetProtect(bool keep, uint32_t first, uint32_t count);
    void SetMarkRange(uint32_t first, uint32_t count, bool on);
    // Page target + i reads through page source + i. target == source undoes the remap.
    void RemapRead(uint32_t target, uint32_t source, uint32_t count);
    void RemapWrite(uint32_t target, uint32_t source, uint32_t count);
    // Back to plain RAM of their own 1 KB; access, remap, mark and state bits stay.
    void ResetPages(uint32_t first, uint32_t count);
    // As ResetPages, but page i of the range uses the 1 KB at buffer + i * 1024.
    void MapBuffer(uint32_t first, uint32_t count, uint8_t* buffer);

    // Set by the machine at the end of a successful start; while it is null the map tells nobody
    // about page changes.
    void SetMachine(MachineInterface* machine) { machine_ = machine; }
    MachineInterface* GetMachine() const { return machine_; }
    // The largest memory the machine may have, in bytes: the error of a saved state whose memory
    // size or extra area is larger names it. Until a limit is given the present memory is the
    // limit.
    void SetSizeLimit(uint64_t bytes) { sizeLimit_ = bytes; }
    uint64_t GetSizeLimit() const { return sizeLimit_; }
    // The extra-area switch updates the linked words as well.
    void SetCpuLimitLinks(uint32_t* end, uint32_t* last, uint32_t* lastMinus2) override;

    // Clears RAM and turns every page back into plain RAM; the geometry stays.
    bool Init(int32_t* rate) override;
    // Frees the memory.
    void Done() override;
    // "_MEMS": the geometry, the RAM in runs of pages that are not left out, the extra area. A
    // state with other geometry fails before anything is read into the memory.
    bool VisitState(common::StateVisitor& s) override;

private:
    // Whether a loaded geometry is this map's own; another fails with a console error.
    bool TakeSavedGeometry(uint64_t size, uint64_t mask, uint64_t extra);
    // Whether a loaded run ("MDTS": count << 32 | first page) lies on pages that states hold.
    bool RunFits(uint64_t where) const;
    // Frees the block and the page table; true when there was memory to free.
    bool Release();
    // SetReadHandler and SetWriteHandler, and the two remaps, over the read or the write half of
    // the descriptors (Side: ReadSide or WriteSide of the source file).
    template <typename Side>
    bool SetHandlers(uint32_t first, uint32_t count, void* context, typename Side::Handler handler,
                     bool keepAddress);
    template <typename Side>
    void Remap(uint32_t target, uint32_t source, uint32_t count);
    // Every descriptor plain RAM of its own 1 KB with flags 03h (the gap page without access).
    void ResetAllDescriptors();
    // The processor's page-changed notice for page, or for all pages with kAllPages.
    void NotifyPageChanged(uint32_t page);
    // The memory-map-changed notice to the machine's device tree.
    void NotifyMapChanged();
    void WriteCpuLimits();

    static constexpr uint32_t kAllPages = 0xFFFFFFFF;

    MachineInterface* machine_ = nullptr;
    // 0: none given.
    uint64_t sizeLimit_ = 0;
    uint32_t* cpuEnd_ = nullptr;
    uint32_t* cpuLast_ = nullptr;
    uint32_t* cpuLastMinus2_ = nullptr;
};

}  // namespace emu
