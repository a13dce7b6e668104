// SPDX-License-Identifier: GPL-2.0-or-later
// The bookkeeping of a dynamic translator for guest code: every guest byte address of a few
// cached regions (slots of 1 to 4 pages of 1 KB) has an entry holding the host code pointer of
// the block that starts there; each slot owns one area of an executable code buffer; guest pages
// that hold cached code carry the memory map's mark (80h). An address is interpreted on its
// first execution and compiled on its second. The code generator itself is not here: compiling
// and interpreting are callbacks handed to Init, and no guest byte is ever copied into the code
// buffer by this class.
//
// One instance at a time is live: Init makes it the global instance that the stubs and the
// flag-computing helpers (alu_helpers.h) work on, Release ends that. Single-threaded.
#pragma once

#include <cstdint>
#include <vector>

namespace emu {

class MemoryMap;

class CodeBlockCache {
public:
    // A block's code: compiled host code or one of the stubs below. Answers what the callback
    // that ran answered.
    using Code = int32_t (*)();
    using AddressCallback = uint32_t (*)();
    using StepCallback = int32_t (*)();

    static constexpr uint32_t kPageSize = 1024;
    static constexpr uint32_t kMaxEntriesPerSlot = 4096;
    // The current offset when no address is current.
    static constexpr uint32_t kNoOffset = 0x7FFFFFFF;
    // A slot's code area must keep more than this many bytes free for a compile to start.
    static constexpr uint32_t kCompileReserve = 8191;
    // The mark of a page that holds cached code.
    static constexpr uint32_t kPageMark = 0x80;
    // Index word: the entry's index, a flag that resets clear, and bits the stubs clear.
    static constexpr uint16_t kIndexMask = 0x0FFF;
    static constexpr uint16_t kIndexFlag = 0x1000;
    static constexpr uint16_t kStubBits = 0xE000;
    // The return instruction CloseBlock plants at the start of a closed-off address.
    static constexpr uint8_t kReturnOpcode = 0xC3;
    // The console colour of the cache's trace lines (the error colour of every source's six);
    // the cache writes no line, so nothing reads it.
    static constexpr uint32_t kTraceColour = 0xFFFF3C3Cu;

    struct Entry {
        // The entry heading the block this address belongs to (itself when it heads its own).
        Entry* blockLink = nullptr;
        Code code = nullptr;
        uint16_t spare = 0;  // cleared when compilation starts
        // Where this address's instruction begins inside its head block's code.
        int16_t codeOffset = 0;
        uint16_t indexWord = 0;
        // Guest bytes covered by the block this entry heads.
        uint8_t blockLength = 0;
    };

    struct Slot {
        uint16_t index = 0;
        uint8_t valid = 0;
        uint32_t base = 0;  // slot-mask aligned guest address
        uint32_t codeUsed = 0;
        // The entries that left the translate stub since the last reset (empty when lowest is
        // above highest).
        uint16_t lowestDirty = 0;
        uint16_t highestDirty = 0;
        uint8_t* codeArea = nullptr;
        uint32_t spare[2] = {0, 0};  // cleared on every bind
        std::vector<Entry> entries;
    };

    CodeBlockCache() = default;
    CodeBlockCache(const CodeBlockCache&) = delete;
    CodeBlockCache& operator=(const CodeBlockCache&) = delete;
    ~CodeBlockCache() { Release(); }

    // The instance the stubs and the helpers work on (null when none).
    static CodeBlockCache* Instance() { return instance_; }

    // Every field back to zero; frees nothing (Release does).
    void Clear();
    // Fails while a code buffer exists, for slots below 1, pages per slot outside 1..65536 or
    // above maxPagesPerSlot or giving more than 4096 entries, code KB below 1 or an address limit
    // of 0. The code area of a slot is (code KB x 1024) / (slots + 1) bytes.
    bool Configure(int32_t slots, uint32_t pagesPerSlot, uint32_t codeKb, uint32_t addressLimit,
                   uint32_t maxPagesPerSlot, uint32_t extra);
    // Needs the memory map set (SetMemoryMap), a slot count and the current-address and
    // interpret callbacks; false when the host gives no executable memory.
    bool Init(AddressCallback currentAddress, StepCallback compile, StepCallback interpret,
              uint8_t option);
    void SelectSlot(uint32_t address);
    void BindSlot(uint32_t address, bool spillCheck);
    Slot* FindSlot(uint32_t address);
    // True when the slot invalidated was the current one.
    bool InvalidateSlot(uint32_t index);
    // A page index, or a negative one for every slot; true when the current slot went.
    bool InvalidatePage(int32_t page);
    bool SetMemoryMap(MemoryMap* map);
    void ResetSlotEntries();
    void CloseBlock();
    void Release();

    // ---- The stubs: code pointers of entries, each on the global instance's current entry ----
    static int32_t TranslateStub();
    static int32_t TranslateStubTwin();
    static int32_t CompileStub();
    static int32_t InterpretStub();
    static int32_t EmptyStub();
    static void NoOp1(uintptr_t) {}
    static void NoOp2(uintptr_t) {}

    // ---- Read access for the code generator and the tests ----
    uint8_t* CodeBuffer() const { return codeBuffer_; }
    uint64_t CodeBufferSize() const { return codeBufferSize_; }
    int32_t SlotCount() const { return slotCount_; }
    uint32_t PagesPerSlot() const { return pagesPerSlot_; }
    uint32_t EntriesPerSlot() const { return entriesPerSlot_; }
    uint32_t CodeBytesPerSlot() const { return codeBytesPerSlot_; }
    uint32_t SlotMask() const { return slotMask_; }
    uint32_t Extra() const { return extra_; }
    uint8_t Option() const { return option_; }
    std::vector<Slot>& Slots() { return slots_; }
    Slot* CurrentSlot() const { return currentSlot_; }
    Entry* CurrentEntry() const { return currentEntry_; }
    uint32_t CurrentOffset() const { return currentOffset_; }
    bool BlockOpen() const { return blockOpen_ != 0; }
    bool Interpreting() const { return interpreting_ != 0; }
    bool Compiling() const { return compiling_ != 0; }
    // Makes address current in the current slot (the entry follows the offset).
    void FollowAddress(uint32_t address);

    // ---- Operands of the flag-computing helpers (alu_helpers.h) ----
    // destination: the operand written (for MUL and IMUL the double-width product); source:
    // the second operand (its first byte the count of rotates and shifts); flags: a 16-bit word
    // in the EFLAGS layout; secondSource: the accumulator of MUL and IMUL, the count of SHLD
    // and SHRD (first byte).
    void* destination = nullptr;
    const void* source = nullptr;
    uint16_t* flags = nullptr;
    const void* secondSource = nullptr;

private:
    uint32_t PageCount() const;
    Slot* PageSlot(uint32_t page) const;
    void UnmapPages(Slot& slot);
    void MapPages(Slot& slot);
    // Entries lowest..highest dirty head their own blocks with the translate stub again
    // (interpret stubs stay when keepInterpret); the dirty range becomes empty.
    void ResetDirty(Slot& slot, bool keepInterpret);
    // The first execution's steps on the current entry; the interpret callback's answer.
    int32_t Interpret(Code keep);
    // Interpret on the global instance's current entry; 0 when there is none.
    static int32_t InterpretCurrent(Code keep);
    static bool InCodeArea(const Slot& slot, uintptr_t address, uint32_t size);

    static inline CodeBlockCache* instance_ = nullptr;

    uint8_t* codeBuffer_ = nullptr;
    uint64_t codeBufferSize_ = 0;
    int32_t slotCount_ = 0;
    uint16_t lastSlot_ = 0;
    uint16_t nextSlot_ = 0;
    uint32_t pagesPerSlot_ = 0;
    uint32_t slotMask_ = 0;
    MemoryMap* memoryMap_ = nullptr;
    AddressCallback currentAddress_ = nullptr;
    StepCallback compile_ = nullptr;
    StepCallback interpret_ = nullptr;
    uint8_t option_ = 0;
    uint32_t extra_ = 0;
    uint8_t interpreting_ = 0;
    uint32_t entriesPerSlot_ = 0;
    Slot* currentSlot_ = nullptr;
    Entry* currentEntry_ = nullptr;
    uint32_t currentOffset_ = kNoOffset;
    uint8_t compiling_ = 0;
    uint32_t codeBytesPerSlot_ = 0;
    std::vector<Slot> slots_;
    // One per page of the memory map, plus pages per slot, plus one; null where no slot covers.
    std::vector<Slot*> pageMap_;
    uint8_t blockOpen_ = 0;
};

}  // namespace emu
