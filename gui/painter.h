// SPDX-License-Identifier: GPL-2.0-or-later
// The toolkit's drawing surface. A widget that draws itself receives a Painter and draws lines,
// rectangles, text and bitmaps through it in the client-area pixels of its window, with the
// painter's own font, pen and brush descriptions (gui/drawing.h), which the platform painter
// turns into its drawing objects while it paints.
//
// A paint is one Begin ... End bracket. Every rectangle argument is inclusive: (x0, y0) is the
// first and (x1, y1) the last pixel covered. The drawing operations report false (0 for the text
// operations) outside a paint.
#pragma once

#include <cstdint>
#include <memory>

#include "common/bitmap.h"
#include "common/strings.h"
#include "gui/types.h"

namespace gui {

class Brush;
class Font;
class Pen;

// Bits of the DrawTextAligned alignment: no bit centres on both axes; contradicting bits (left
// and right, top and bottom) give left and top.
inline constexpr uint32_t kAlignLeft = 1;
inline constexpr uint32_t kAlignTop = 2;
inline constexpr uint32_t kAlignRight = 4;
inline constexpr uint32_t kAlignBottom = 8;

// Text placements that an alignment stands for.
inline constexpr uint32_t kTextLeftTop = 0;
inline constexpr uint32_t kTextHCentre = 1;
inline constexpr uint32_t kTextRight = 2;
inline constexpr uint32_t kTextVCentre = 4;
inline constexpr uint32_t kTextBottom = 8;

// The placement (kText* bits) of a DrawTextAligned alignment; above 12, left and top.
uint32_t TextPlacement(uint32_t alignment);

class Painter {
public:
    // Change masks of the descriptions: font 1 face, 2 style, 4 size, 8 colour; pen 1 style,
    // 2 width, 4 colour, 8 mix mode; brush 1 style, 2 colour.
    virtual void OnFontChanged(uint32_t mask) = 0;
    virtual void OnPenChanged(uint32_t mask) = 0;
    virtual void OnBrushChanged(uint32_t mask) = 0;
    virtual ~Painter();
    // The painter's descriptions, made (with the default description) by the first call.
    virtual Font* GetFont() = 0;
    virtual Pen* GetPen() = 0;
    virtual Brush* GetBrush() = 0;
    virtual bool Begin() = 0;
    // Nothing when not painting.
    virtual void End() = 0;
    virtual bool IsPainting() const = 0;
    // A record for painting code to query; it does not clip the drawing.
    virtual void SetClipRect(const Rect& rect);
    virtual bool GetClipRect(Rect& out) const;
    virtual bool NoOp(uint32_t) { return true; }
    virtual bool MoveTo(int x, int y) = 0;
    // A line from the current position to (x, y) with the pen, leaving out (x, y) itself; (x, y)
    // becomes the current position.
    virtual bool LineTo(int x, int y) = 0;
    // Lines through the points, each leaving out its last point; false for a count below 1.
    virtual bool Polyline(const Point* points, int count);
    // 0 by 0 and true for an empty text.
    virtual bool GetTextExtent(const common::WideString& text, int* width, int* height) = 0;
    // One line of text with its top left corner at (x, y), in the font's colour over what is
    // there; the height of the text.
    virtual int DrawText(const common::WideString& text, int x, int y) = 0;
    // One line of text placed in the rectangle (x1 and y1 exclusive here) by the alignment bits
    // and clipped to it; the height of the text.
    virtual int DrawTextAligned(const common::WideString& text, int x0, int y0, int x1, int y1,
                                uint32_t alignment) = 0;
    // The outline with the pen, the inside with the brush.
    virtual bool DrawRectangle(int x0, int y0, int x1, int y1) = 0;
    // The outline as four lines; the current position stays where it was.
    virtual bool DrawFrame(int x0, int y0, int x1, int y1) = 0;
    // The rectangle filled with the brush, no outline; false while no brush is selected.
    virtual bool FillRect(int x0, int y0, int x1, int y1) = 0;
    // The source part of the image (null: all of it) stretched into the destination (null: the
    // window's client area). A 1-bit mask keeps the background where its bit is 0. True without
    // drawing when the source misses the image or the destination the client area.
    virtual bool DrawBitmap(const common::Bitmap& image, const Rect* source,
                            const Rect* destination, const common::Bitmap* mask) = 0;
    // Clears *flag and draws as DrawBitmap.
    virtual bool DrawBitmapFlagged(bool* flag, const common::Bitmap& image, const Rect* source,
                                   const Rect* destination, const common::Bitmap* mask);

protected:
    Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    Rect clip_;
    bool hasClip_ = false;
    // Owned; made by GetFont, GetPen and GetBrush of the platform painter.
    std::unique_ptr<Font> font_;
    std::unique_ptr<Pen> pen_;
    std::unique_ptr<Brush> brush_;
};

}  // namespace gui
