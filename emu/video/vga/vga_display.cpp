// SPDX-License-Identifier: GPL-2.0-or-later
// VGA card: the picture size, the text cursor and its blink, and the installation of the memory
// handler sets.
#include <algorithm>
#include <cstring>

#include "emu/core/memory_map.h"
#include "emu/video/vga/svga_extension.h"
#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "emu/video/vga/vga_graphics.h"

namespace emu {

namespace {

constexpr int32_t kMinPicture = 2;
constexpr int32_t kMaxPictureWidth = 2048;
constexpr int32_t kMaxPictureHeight = 1024;
// Handler sets of the memory map (the low four bits of InstalledHandlers).
constexpr uint32_t kHandlerSetMask = 0x0F;
// The window of a VBE mode: one 64 KB bank.
constexpr uint32_t kVbeWindowKb = 64;

// The pages of the window that the memory map select leaves to nobody: reads float, writes are
// lost.
bool ReadUndecoded(void* /*context*/, uint32_t /*address*/, uint32_t size, void* value,
                   uint8_t /*peek*/) {
    std::memset(value, 0xFF, size);
    return true;
}

bool WriteUndecoded(void* /*context*/, uint32_t /*address*/, uint32_t /*size*/,
                    const void* /*value*/) {
    return true;
}

// Scan lines per character row (or per display row in graphics): CRTC 09h bits 0-4 + 1.
int32_t RowHeight(const VgaCrtc& crtc) {
    return static_cast<int32_t>(crtc.Value(9) & 0x1F) + 1;
}

}  // namespace

bool VgaCard::UpdateDisplaySize() {
    if (Vbe.enabled) {
        return SetFrameGeometry(Vbe.width, Vbe.height, Vbe.height, kFrameRate, kFrameEvent);
    }
    const SvgaExtension::VisibleSize size = ActiveChip->GetVisibleSize();
    int32_t width = size.width;
    int32_t height = size.height;
    if (GraphicsController->graphicsMode) {
        // A graphics frame has one line per display row: the scan lines divided by the row
        // repetition (double scanning counts as two).
        height /= CrtController->GraphicsRowRepeat();
    }
    if (GraphicsController->shift256 && AttributeController->pixelWidth8) {
        width >>= 1;
    }
    if (height < kMinPicture || height > kMaxPictureHeight || width < kMinPicture ||
        width > kMaxPictureWidth) {
        return false;
    }
    return SetFrameGeometry(width, height, height, kFrameRate, kFrameEvent);
}

bool VgaCard::GetCursorPosition(uint32_t* cell, uint32_t* column, uint32_t* row) {
    return GetCursorPosition(cell, column, row, CrtController->startAddress);
}

bool VgaCard::GetCursorPosition(uint32_t* cell, uint32_t* column, uint32_t* row, uint32_t first) {
    const VgaCrtc& crtc = *CrtController;
    const int32_t h = RowHeight(crtc);
    if (Vbe.enabled || GraphicsController->graphicsMode || !crtc.cursorVisible ||
        crtc.cursorStart > crtc.cursorEnd || crtc.cursorStart >= h ||
        crtc.horizontalDisplayChars <= 0) {
        return false;
    }
    const auto columns = static_cast<uint32_t>(crtc.horizontalDisplayChars);
    // The rows lie the offset register's cells apart, some of which may lie beyond the shown
    // columns; without a distance there is no row to find.
    const uint32_t rowCells = crtc.TextRowCells();
    if (rowCells == 0) {
        return false;
    }
    // The location is a memory address, as the start address is: the cursor shows where the
    // address counter, which runs from the start address, meets it.
    const uint32_t p = (crtc.cursorSkew + crtc.cursorLocation) & 0xFFFFu;
    const uint32_t offset = (p - first) & 0xFFFFu;
    const uint32_t cursorRow = offset / rowCells;
    const uint32_t cursorColumn = offset - rowCells * cursorRow;
    if ((static_cast<uint32_t>(crtc.verticalDisplayEnd) + 1) / static_cast<uint32_t>(h) <=
            cursorRow ||
        cursorColumn >= columns) {
        return false;
    }
    *row = cursorRow;
    *column = cursorColumn;
    *cell = p;
    return true;
}

bool VgaCard::OnBlinkEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* /*data*/) {
    auto* card = static_cast<VgaCard*>(owner);
    uint32_t cell = 0;
    uint32_t column = 0;
    uint32_t row = 0;
    // Below a split screen's line compare the rows count from address 0: a cursor shown only
    // there blinks as well.
    const VgaCrtc& crtc = *card->CrtController;
    if (card->GetCursorPosition(&cell, &column, &row) ||
        (crtc.lineCompare <= crtc.verticalDisplayEnd &&
         card->GetCursorPosition(&cell, &column, &row, 0))) {
        card->BlinkPhase = !card->BlinkPhase;
        card->MemoryChanged = true;
    }
    return true;
}

void VgaCard::SelectMemoryHandlers() {
    InstallHandlerSet(Vbe.enabled ? kHandlersVbe : kHandlersDefault);
}

void VgaCard::InstallHandlerSet(uint32_t set) {
    if ((InstalledHandlers & kHandlerSetMask) == set) {
        return;
    }
    MemoryReadHandler read = &VideoMemoryDevice::OnMemoryRead;
    MemoryWriteHandler write = &VideoMemoryDevice::OnMemoryWrite;
    switch (set) {
        case kHandlersPlanarMode0:
            write = &OnWritePlanarMode0;
            break;
        case kHandlersLatches:
            write = &OnWriteLatches;
            break;
        case kHandlersLinear:
            write = &OnWriteLinear;
            break;
        case kHandlersVbe:
            read = &ReadLinear;
            write = &WriteLinear;
            break;
        case kHandlersOddEven:
            write = &OnWriteOddEven;
            break;
        default:
            break;
    }
    const bool readChanged = WindowReadHandler != read;
    const bool writeChanged = WindowWriteHandler != write;
    WindowReadHandler = read;
    WindowWriteHandler = write;
    EnterHandlers(readChanged, writeChanged);
    InstalledHandlers = (InstalledHandlers & ~kHandlerSetMask) | set;
}

void VgaCard::EnterHandlers(bool enterRead, bool enterWrite) {
    auto* map = dynamic_cast<MemoryMap*>(memory);
    if (!running || !WindowEnabled || map == nullptr) {
        return;
    }
    const auto first = static_cast<uint32_t>(WindowPositionKb);
    const auto count = static_cast<uint32_t>(WindowSizeKb);
    // The card answers only the part of the window that the memory map select decodes; a VBE
    // mode answers the 64 KB bank window at the window's start (A000h in its mode information),
    // whatever the memory map select was left at.
    uint32_t decodedFirst = 0;
    uint32_t decodedCount = std::min(count, kVbeWindowKb);
    if (!Vbe.enabled) {
        const VgaGraphicsController::MemoryRange range = GraphicsController->DecodedRange();
        decodedFirst = std::min(range.offset >> 10, count);
        decodedCount = std::min(range.size >> 10, count - decodedFirst);
    }
    const uint32_t decodedEnd = decodedFirst + decodedCount;
    // The memory map hands the handlers the device part, as the resource binder does.
    void* context = static_cast<Device*>(this);
    if (enterRead) {
        map->SetReadHandler(first, decodedFirst, context, &ReadUndecoded, false);
        map->SetReadHandler(first + decodedFirst, decodedCount, context, WindowReadHandler, false);
        map->SetReadHandler(first + decodedEnd, count - decodedEnd, context, &ReadUndecoded, false);
    }
    if (enterWrite) {
        map->SetWriteHandler(first, decodedFirst, context, &WriteUndecoded, false);
        map->SetWriteHandler(first + decodedFirst, decodedCount, context, WindowWriteHandler,
                             false);
        map->SetWriteHandler(first + decodedEnd, count - decodedEnd, context, &WriteUndecoded,
                             false);
    }
}

void VgaCard::EnterExtraAreaHandlers(bool clear) {
    auto* map = dynamic_cast<MemoryMap*>(memory);
    const uint32_t pages = VideoMemoryBytes >> 10;
    if (clear) {
        if (map != nullptr && ExtraAreaFirstPage != 0) {
            map->ResetPages(ExtraAreaFirstPage, pages);
        }
        ExtraAreaFirstPage = 0;
        return;
    }
    if (map == nullptr || Memory == nullptr || OwnsMemory || Memory != map->ExtraAreaBase()) {
        ExtraAreaFirstPage = 0;
        return;
    }
    ExtraAreaFirstPage = static_cast<uint32_t>((map->ExtraAreaBase() - map->RamBase()) >> 10);
    map->SetWriteHandler(ExtraAreaFirstPage, pages, static_cast<Device*>(this), &WriteExtraArea,
                         false);
}

}  // namespace emu
