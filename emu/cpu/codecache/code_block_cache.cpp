// SPDX-License-Identifier: GPL-2.0-or-later
// The code-block cache: slots, entries, the page map and marks, and the stubs that move an
// address from interpretation to compilation.
//
// Deliberate guards beyond the bookkeeping itself: an address whose offset from its slot's base
// falls outside the slot (an address above the configured limit) leaves no current entry; a stub
// without a current entry does nothing; CloseBlock plants its return byte only inside the slot's
// own code area; every page-map lookup is bounded, since the memory map can be replaced with one
// of another size after Init.
#include "emu/cpu/codecache/code_block_cache.h"

#include <algorithm>

#include "common/system.h"
#include "emu/core/memory_map.h"
#include "emu/core/trace_colours.h"

namespace emu {

namespace {

// Configure tests this bound before it multiplies pages by the page size in 32 bits.
constexpr uint32_t kMaxPagesPerSlot = 65536;
constexpr uint32_t kAreaAlignment = 8;
// Ties the colour constant of the class to the error entry of the shared table: changing one
// without the other stops the build.
static_assert(CodeBlockCache::kTraceColour == TraceColours[kColourError]);

}  // namespace

// Resets fields and frees nothing: the buffer pointer is simply forgotten, so a cache that holds a
// buffer must go through Release first.
void CodeBlockCache::Clear() {
    codeBuffer_ = nullptr;
    codeBufferSize_ = 0;
    slotCount_ = 0;
    lastSlot_ = 0;
    nextSlot_ = 0;
    pagesPerSlot_ = 0;
    slotMask_ = 0;
    memoryMap_ = nullptr;
    currentAddress_ = nullptr;
    compile_ = nullptr;
    interpret_ = nullptr;
    option_ = 0;
    extra_ = 0;
    interpreting_ = 0;
    entriesPerSlot_ = 0;
    currentSlot_ = nullptr;
    currentEntry_ = nullptr;
    currentOffset_ = 0;
    compiling_ = 0;
    codeBytesPerSlot_ = 0;
    slots_.clear();
    pageMap_.clear();
    blockOpen_ = 0;
    destination = nullptr;
    source = nullptr;
    flags = nullptr;
    secondSource = nullptr;
}

// Works out the geometry without allocating. It is refused while a code buffer exists, because the
// slots in use were laid out with the old sizes. The tests come before the first assignment, so a
// refused call leaves the earlier configuration in place.
bool CodeBlockCache::Configure(int32_t slots, uint32_t pagesPerSlot, uint32_t codeKb,
                               uint32_t addressLimit, uint32_t maxPagesPerSlot, uint32_t extra) {
    if (codeBuffer_ != nullptr || slots < 1 || pagesPerSlot < 1 ||
        pagesPerSlot > kMaxPagesPerSlot || codeKb < 1 || addressLimit == 0 ||
        pagesPerSlot > maxPagesPerSlot) {
        return false;
    }
    // A slot has one entry for each byte address it covers. The limit on entries matters because
    // entry numbers are kept in 16-bit fields, which also hold flag bits in indexWord.
    const uint32_t entries = pagesPerSlot * kPageSize;
    if (entries > kMaxEntriesPerSlot) {
        return false;
    }
    slotCount_ = slots;
    pagesPerSlot_ = pagesPerSlot;
    entriesPerSlot_ = entries;
    // The division is by slots + 1, so one share is left over: with 3 slots each gets a quarter of
    // the total. The 64-bit product keeps large sizes from overflowing.
    codeBytesPerSlot_ =
        static_cast<uint32_t>(uint64_t{codeKb} * kPageSize / (static_cast<uint64_t>(slots) + 1));
    // The mask turns an address into the base of its slot, which needs addressLimit + 1 and
    // entries to be powers of two. With a limit of 0xFFFFF and 0x4000 entries it is 0xFC000:
    // address 0x12345 has base 0x10000 and offset 0x2345. A limit of 0xFFFFFFFF works too, as the
    // sum wraps to 0.
    slotMask_ = addressLimit + 1 - entries;
    extra_ = extra;
    return true;
}

// Needs Configure and SetMemoryMap first. It begins with Release, so it can be called again to
// start afresh, and a failed call leaves the cache without slots or buffer. A null compile
// callback is accepted: CompileStub then interprets.
bool CodeBlockCache::Init(AddressCallback currentAddress, StepCallback compile,
                          StepCallback interpret, uint8_t option) {
    Release();
    if (memoryMap_ == nullptr || slotCount_ <= 0 || interpret == nullptr ||
        currentAddress == nullptr) {
        return false;
    }
    // Slot i's area starts at the first multiple of 8 above i x code bytes per slot, so the last
    // one ends up to 8 bytes past slots x code bytes per slot.
    const uint64_t size =
        uint64_t{static_cast<uint32_t>(slotCount_)} * codeBytesPerSlot_ + kAreaAlignment;
    codeBuffer_ = static_cast<uint8_t*>(common::AllocPages(size, true));
    if (codeBuffer_ == nullptr) {
        return false;
    }
    codeBufferSize_ = size;

    // Sized once, before any address is taken. Page map, current slot and block links hold raw
    // pointers into these vectors, which a later resize would leave dangling.
    slots_.resize(static_cast<size_t>(slotCount_));
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        slot.index = static_cast<uint16_t>(i);
        slot.valid = 0;
        // The dirty range covers the whole slot, so that the first BindSlot visits each entry and
        // gives it its TranslateStub; no code pointer is set here.
        slot.lowestDirty = 0;
        slot.highestDirty = static_cast<uint16_t>(entriesPerSlot_ - 1);
        slot.entries.resize(entriesPerSlot_);
        for (uint32_t e = 0; e < entriesPerSlot_; ++e) {
            Entry& entry = slot.entries[e];
            // An entry linked to itself belongs to no other entry's block.
            entry.blockLink = &entry;
            entry.blockLength = 0;
            entry.indexWord = static_cast<uint16_t>((entry.indexWord & kIndexFlag) | e);
        }
        const uint64_t start = uint64_t{i} * codeBytesPerSlot_;
        // With 1000 code bytes per slot, slot 0 starts at offset 8 and slot 1 at (1000 / 8 + 1) *
        // 8 = 1008.
        slot.codeArea = codeBuffer_ + (start / kAreaAlignment + 1) * kAreaAlignment;
    }

    lastSlot_ = 0;
    nextSlot_ = 0;
    memoryMap_->SetMarkRange(0, memoryMap_->PageCount(), false);
    pageMap_.assign(size_t{memoryMap_->PageCount()} + pagesPerSlot_ + 1, nullptr);

    // The stubs are static and reach the cache through this pointer, so it must be set before any
    // entry can run. The callbacks are stored before BindSlot because the address it binds comes
    // from one of them.
    instance_ = this;
    currentAddress_ = currentAddress;
    compile_ = compile;
    interpret_ = interpret;
    option_ = option;
    currentSlot_ = &slots_[0];
    BindSlot(currentAddress_(), true);
    return true;
}

uint32_t CodeBlockCache::PageCount() const {
    return memoryMap_ != nullptr ? memoryMap_->PageCount() : 0;
}

// Null means that no slot holds the page, or that the page lies outside the page map.
CodeBlockCache::Slot* CodeBlockCache::PageSlot(uint32_t page) const {
    return page < pageMap_.size() ? pageMap_[page] : nullptr;
}

// Needs a current slot. The subtraction is unsigned, so an address below the base wraps to a huge
// offset and fails the same single test as one above the end.
void CodeBlockCache::FollowAddress(uint32_t address) {
    const uint32_t offset = address - currentSlot_->base;
    if (offset < entriesPerSlot_) {
        currentOffset_ = offset;
        currentEntry_ = &currentSlot_->entries[offset];
    } else {
        currentOffset_ = kNoOffset;
        currentEntry_ = nullptr;
    }
}

// Makes the slot for an address current. A valid slot already holding it keeps its compiled
// blocks, an invalid one is bound anew, and otherwise a slot is taken in turn and its old contents
// are given up.
void CodeBlockCache::SelectSlot(uint32_t address) {
    blockOpen_ = 0;
    if (slots_.empty()) {
        return;
    }
    const uint32_t page = address / kPageSize;
    // Pages past the end of guest memory have no page map entry, so the first slot's base is
    // compared instead.
    if (page >= PageCount()) {
        Slot& first = slots_[0];
        if (first.base == (address & slotMask_)) {
            currentSlot_ = &first;
            if (first.valid != 0) {
                FollowAddress(address);
            } else {
                BindSlot(address, true);
            }
            return;
        }
    } else if (Slot* slot = PageSlot(page); slot != nullptr) {
        currentSlot_ = slot;
        if (slot->valid != 0) {
            FollowAddress(address);
        } else {
            BindSlot(address, true);
        }
        return;
    }
    // Round robin that passes over the slot chosen last. After Init both counters are 0, so with
    // four slots the order is 1, 2, 3, 0; with a single slot the wrap below leads back to 0.
    uint32_t chosen = nextSlot_;
    if (chosen == lastSlot_) {
        ++chosen;
    }
    if (chosen >= slots_.size()) {
        chosen = 0;
    }
    lastSlot_ = static_cast<uint16_t>(chosen);
    nextSlot_ = static_cast<uint16_t>(chosen + 1);
    currentSlot_ = &slots_[chosen];
    BindSlot(address, true);
}

// Works from slot.base, so it must run before the slot gets a new base. Page map and page table
// are bounded separately, since their sizes can differ.
void CodeBlockCache::UnmapPages(Slot& slot) {
    PageDescriptor* table = memoryMap_ != nullptr ? memoryMap_->PageTable() : nullptr;
    const uint32_t first = slot.base / kPageSize;
    for (uint32_t i = 0; i < pagesPerSlot_; ++i) {
        const uint32_t page = first + i;
        if (page < pageMap_.size()) {
            pageMap_[page] = nullptr;
        }
        if (table != nullptr && page < PageCount()) {
            table[page].flags &= ~kPageMark;
        }
    }
}

// Pages beyond guest memory are left out of the page map; FindSlot reaches such a slot by
// scanning.
void CodeBlockCache::MapPages(Slot& slot) {
    PageDescriptor* table = memoryMap_ != nullptr ? memoryMap_->PageTable() : nullptr;
    const uint32_t first = slot.base / kPageSize;
    for (uint32_t i = 0; i < pagesPerSlot_; ++i) {
        const uint32_t page = first + i;
        if (table == nullptr || page >= PageCount()) {
            continue;
        }
        if (page < pageMap_.size()) {
            pageMap_[page] = &slot;
        }
        table[page].flags |= kPageMark;
    }
}

// Empties a slot's code area while the slot keeps its base and its pages. With keepInterpret,
// entries set to InterpretStub stay that way.
void CodeBlockCache::ResetDirty(Slot& slot, bool keepInterpret) {
    for (uint32_t i = slot.lowestDirty; i <= slot.highestDirty && i < slot.entries.size(); ++i) {
        Entry& entry = slot.entries[i];
        if (keepInterpret && entry.code == &InterpretStub) {
            continue;
        }
        entry.blockLink = &entry;
        entry.code = &TranslateStub;
    }
    // Lowest at the last entry and highest at 0 is the empty range. The first index that Interpret
    // adds, say 5, then makes both ends 5 through min and max.
    slot.highestDirty = 0;
    // The next block is compiled from the start of the area again, which is why entries must not
    // go on pointing at the old code.
    slot.codeUsed = 0;
    slot.lowestDirty = static_cast<uint16_t>(entriesPerSlot_ - 1);
}

// Gives the current slot to the range around address. The order matters: old pages are unmapped
// while the old base stands, then the entries are reset, and the current entry and the new pages
// are derived from the new base.
void CodeBlockCache::BindSlot(uint32_t address, bool spillCheck) {
    blockOpen_ = 0;
    if (currentSlot_ == nullptr) {
        return;
    }
    Slot& slot = *currentSlot_;
    if (slot.valid != 0) {
        UnmapPages(slot);
    }
    // Entries outside the dirty range are skipped, which saves walking the whole slot on each
    // rebind.
    for (uint32_t i = slot.lowestDirty; i <= slot.highestDirty && i < slot.entries.size(); ++i) {
        Entry& entry = slot.entries[i];
        entry.blockLength = 0;
        entry.indexWord &= static_cast<uint16_t>(~kIndexFlag);
        entry.blockLink = &entry;
        entry.code = &TranslateStub;
    }
    slot.base = address & slotMask_;
    slot.valid = 1;
    slot.lowestDirty = static_cast<uint16_t>(entriesPerSlot_ - 1);
    slot.highestDirty = 0;
    slot.codeUsed = 0;
    slot.spare[0] = 0;
    slot.spare[1] = 0;
    FollowAddress(address);
    MapPages(slot);

    // A block of the slot below that runs on past its end covers the first entries of this
    // one: they start over.
    if (!spillCheck || slot.base == 0) {
        return;
    }
    const Slot* below = FindSlot(slot.base - 1);
    if (below == nullptr || below->entries.empty()) {
        return;
    }
    // The link of the last entry below leads to the head of the block that covers it.
    const Entry* head = below->entries.back().blockLink;
    if (head == nullptr) {
        return;
    }
    // With 0x4000 entries, a head at index 0x3FFC and a length of 10, the block runs 6 addresses
    // over and entries 0 to 5 are reset. A block that ends inside its slot gives 0 or less, which
    // the clamp turns into no work.
    const int64_t spill = int64_t{head->indexWord & kIndexMask} + head->blockLength -
                          static_cast<int64_t>(entriesPerSlot_);
    const uint32_t count = static_cast<uint32_t>(
        std::clamp<int64_t>(spill, 0, static_cast<int64_t>(slot.entries.size())));
    for (uint32_t i = 0; i < count; ++i) {
        Entry& entry = slot.entries[i];
        entry.blockLink = &entry;
        entry.code = &TranslateStub;
    }
}

// Tries the current slot, then the page map, and scans the slots only for pages outside guest
// memory. A current slot with the right base that has been invalidated counts as not found.
CodeBlockCache::Slot* CodeBlockCache::FindSlot(uint32_t address) {
    const uint32_t base = address & slotMask_;
    if (currentSlot_ != nullptr && currentSlot_->base == base) {
        return currentSlot_->valid != 0 ? currentSlot_ : nullptr;
    }
    const uint32_t page = address / kPageSize;
    if (page < PageCount()) {
        return PageSlot(page);
    }
    for (Slot& slot : slots_) {
        if (slot.valid != 0 && slot.base == base) {
            return &slot;
        }
    }
    return nullptr;
}

// True means that the slot dropped was the current one; false covers both another slot dropped and
// nothing to drop. The entries keep their contents until BindSlot resets them.
bool CodeBlockCache::InvalidateSlot(uint32_t index) {
    if (pageMap_.empty() || index >= slots_.size() || slots_[index].valid == 0) {
        return false;
    }
    Slot& slot = slots_[index];
    UnmapPages(slot);
    slot.valid = 0;
    if (&slot != currentSlot_) {
        return false;
    }
    blockOpen_ = 0;
    return true;
}

// A negative page drops all slots. The answer tells whether the current slot was among those
// dropped, not whether anything was.
bool CodeBlockCache::InvalidatePage(int32_t page) {
    bool any = false;
    bool current = false;
    auto invalidate = [&](const Slot& slot) {
        // Validity is read before InvalidateSlot clears it. In the next statement the call stands
        // left of the ||, so that it still runs once current is true.
        any = any || slot.valid != 0;
        current = InvalidateSlot(slot.index) || current;
    };
    if (page < 0) {
        for (const Slot& slot : slots_) {
            invalidate(slot);
        }
    } else if (static_cast<uint32_t>(page) < PageCount()) {
        if (const Slot* slot = PageSlot(static_cast<uint32_t>(page)); slot != nullptr) {
            invalidate(*slot);
        }
    } else {
        // A page outside guest memory is not in the page map, so the slots are matched by base.
        const uint32_t base = (static_cast<uint32_t>(page) * kPageSize) & slotMask_;
        for (const Slot& slot : slots_) {
            if (slot.base == base) {
                invalidate(slot);
            }
        }
    }
    if (any && !pageMap_.empty()) {
        currentOffset_ = kNoOffset;
    }
    return current;
}

// The slots are invalidated while the old map is still set, because their page marks lie in its
// page table. The page map keeps the size that Init gave it. The answer is whether there is a map
// now.
bool CodeBlockCache::SetMemoryMap(MemoryMap* map) {
    bool current = false;
    for (const Slot& slot : slots_) {
        current = InvalidateSlot(slot.index) || current;
    }
    if (current && !pageMap_.empty() && PageCount() != 0 && currentAddress_ != nullptr) {
        const uint32_t address = currentAddress_();
        if (currentSlot_->valid != 0 && currentSlot_->base == (address & slotMask_)) {
            FollowAddress(address);
        } else {
            SelectSlot(address);
        }
    }
    currentOffset_ = kNoOffset;
    memoryMap_ = map;
    return map != nullptr;
}

// The current slot stays valid and mapped; its addresses go back to being interpreted first.
void CodeBlockCache::ResetSlotEntries() {
    if (currentSlot_ != nullptr) {
        ResetDirty(*currentSlot_, true);
    }
}

// Interprets the current address and leaves keep as the stub for its next visit. TranslateStub
// passes CompileStub, so an address is interpreted the first time and compiled the second.
int32_t CodeBlockCache::Interpret(Code keep) {
    Entry& entry = *currentEntry_;
    // If the address lay inside another entry's block, that block's head must start over. For an
    // entry that is its own head this writes to the entry itself, so keep has to be stored
    // afterwards.
    if (entry.blockLink != nullptr) {
        entry.blockLink->code = &TranslateStub;
    }
    entry.blockLink = &entry;
    entry.blockLength = 0;
    entry.indexWord &= static_cast<uint16_t>(~kStubBits);
    const uint16_t index = entry.indexWord & kIndexMask;
    Slot& slot = *currentSlot_;
    // Widens the dirty range to take in this entry, so that a later reset finds it.
    slot.lowestDirty = std::min(slot.lowestDirty, index);
    slot.highestDirty = std::max(slot.highestDirty, index);
    entry.code = keep;
    interpreting_ = 1;
    const int32_t result = interpret_();
    interpreting_ = 0;
    return result;
}

int32_t CodeBlockCache::InterpretCurrent(Code keep) {
    CodeBlockCache* self = instance_;
    if (self == nullptr || self->currentEntry_ == nullptr) {
        return 0;
    }
    return self->Interpret(keep);
}

int32_t CodeBlockCache::TranslateStub() {
    return InterpretCurrent(&CompileStub);
}

// Entries are told apart by the address of their stub, so this one acts like TranslateStub yet can
// be recognised separately, as CompileStub does.
int32_t CodeBlockCache::TranslateStubTwin() {
    return TranslateStub();
}

// Passes itself as the stub to keep, so the address goes on being interpreted until its entry is
// reset.
int32_t CodeBlockCache::InterpretStub() {
    return InterpretCurrent(&InterpretStub);
}

int32_t CodeBlockCache::EmptyStub() {
    return 0;
}

// The second visit to an address: compiles a block from it when there is room, and otherwise
// interprets it once more.
int32_t CodeBlockCache::CompileStub() {
    CodeBlockCache* self = instance_;
    if (self == nullptr || self->currentEntry_ == nullptr) {
        return 0;
    }
    Slot& slot = *self->currentSlot_;
    Entry& entry = *self->currentEntry_;
    self->compiling_ = 1;
    // The comparison keeps the unsigned subtraction from wrapping when more has been used than the
    // slot owns.
    const uint32_t free =
        slot.codeUsed < self->codeBytesPerSlot_ ? self->codeBytesPerSlot_ - slot.codeUsed : 0;
    int32_t result = 0;
    if (free > kCompileReserve && self->compile_ != nullptr) {
        entry.codeOffset = 0;
        entry.spare = 0;
        entry.blockLength = 0;
        // The address may lie inside an older block. If that block's head is still a head and
        // holds compiled code, it goes back to TranslateStub, since this entry is about to leave
        // the block. The link must be read before it is overwritten below.
        Entry* head = entry.blockLink;
        if (head != nullptr && head != &entry && head->blockLink == head &&
            head->code != &CompileStub && head->code != &TranslateStubTwin &&
            head->code != &InterpretStub && head->code != &EmptyStub) {
            head->code = &TranslateStub;
        }
        entry.blockLink = &entry;
        self->blockOpen_ = 1;
        result = self->compile_();
    } else {
        // The code area is full: the slot starts over and this address is interpreted.
        self->ResetDirty(slot, true);
        // The reset gave this entry TranslateStub; passing CompileStub makes the next visit
        // compile into the emptied area.
        result = self->Interpret(&CompileStub);
    }
    self->compiling_ = 0;
    return result;
}

// The lower bound is tested first, so the difference cannot wrap; a slot without an area contains
// nothing.
bool CodeBlockCache::InCodeArea(const Slot& slot, uintptr_t address, uint32_t size) {
    const auto area = reinterpret_cast<uintptr_t>(slot.codeArea);
    return area != 0 && address >= area && address - area < size;
}

// Ends the current entry's block. Each later entry linked to it with a positive code offset gets a
// return byte at its place in the compiled code, so execution still inside the block returns when
// it reaches one. The head then starts over from TranslateStub.
void CodeBlockCache::CloseBlock() {
    if (currentSlot_ == nullptr || currentEntry_ == nullptr) {
        return;
    }
    Slot& slot = *currentSlot_;
    Entry& entry = *currentEntry_;
    // Compiled code lies in the slot's code area; a stub's code is never patched.
    const auto code = reinterpret_cast<uintptr_t>(entry.code);
    for (uint32_t i = (entry.indexWord & kIndexMask) + 1u; i < slot.entries.size(); ++i) {
        const Entry& follower = slot.entries[i];
        if (follower.blockLink != &entry || follower.codeOffset <= 0) {
            continue;
        }
        const uintptr_t target = code + static_cast<uint32_t>(follower.codeOffset);
        // Both the start of the block and the target must lie in the area: when the entry holds a
        // stub, its address fails the first test and nothing is written.
        if (InCodeArea(slot, code, codeBytesPerSlot_) &&
            InCodeArea(slot, target, codeBytesPerSlot_)) {
            slot.codeArea[target - reinterpret_cast<uintptr_t>(slot.codeArea)] = kReturnOpcode;
        }
    }
    entry.code = &TranslateStub;
    currentOffset_ = kNoOffset;
}

// Frees slots and buffer but keeps the configuration and the memory map, which Init relies on when
// it calls this first. A second call finds nothing left to free.
void CodeBlockCache::Release() {
    // Another cache may have become the instance since, and its pointer must stay.
    if (instance_ == this) {
        instance_ = nullptr;
    }
    compiling_ = 0;
    interpreting_ = 0;
    slots_.clear();
    slots_.shrink_to_fit();
    pageMap_.clear();
    currentSlot_ = nullptr;
    currentEntry_ = nullptr;
    if (codeBuffer_ != nullptr) {
        common::FreePages(codeBuffer_, codeBufferSize_);
        codeBuffer_ = nullptr;
        codeBufferSize_ = 0;
    }
}

}  // namespace emu
