// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/button.h"

#include "gui/drawing.h"
#include "gui/painter.h"

namespace gui {
namespace {

// Draws push buttons and framed panels and keeps the state behind them. DrawPushButton works from
// the outside in: default frame, button frame or flat border, face, then picture and caption where
// LayOutButtonContent puts them, and the focus rectangle last. The helpers set pen, brush and font
// colour on the shared painter just before use and do not restore them. The setters for flat,
// checked and the edges compare first, and repaint or lay out only on a change.
Rect Shrunk(const Rect& r, int32_t by) {
    return Rect{r.x0 + by, r.y0 + by, r.x1 - by, r.y1 - by};
}

void UsePen(Painter& painter, uint32_t argb) {
    const Colour colour = Colour::Of(argb);
    painter.GetPen()->Set(&colour, 1, kPenSolid, kMixCopy);
}

// The one-pixel border of a flat button: raised, or sunken when down.
void DrawFlatBorder(Painter& painter, const Rect& a, bool down, const SystemColours& colours) {
    const uint32_t topLeft = down ? colours.shadow : colours.highlight;
    const uint32_t bottomRight = down ? colours.highlight : colours.shadow;
    // The path runs from the bottom left up and then right. The second pen goes on from the top
    // right corner, which is why no MoveTo stands between the two.
    UsePen(painter, topLeft);
    painter.MoveTo(a.x0, a.y1);
    painter.LineTo(a.x0, a.y0);
    painter.LineTo(a.x1, a.y0);
    UsePen(painter, bottomRight);
    painter.LineTo(a.x1, a.y1);
    painter.LineTo(a.x0, a.y1);
}

// Text drawn once, or embossed when disabled: highlight one pixel right and down, grey in place.
void DrawCaption(Painter& painter, const common::WideString& caption, const Rect& r, bool enabled,
                 const SystemColours& colours) {
    Font* font = painter.GetFont();
    if (enabled) {
        Colour own;
        // A colour already set on the font wins; only a font without one gets the button text
        // colour.
        if (!font->GetColour(&own)) {
            const Colour text = Colour::Of(colours.buttonText);
            font->SetColour(&text);
        }
        painter.DrawTextAligned(caption, r.x0, r.y0, r.x1, r.y1, kAlignLeft | kAlignTop);
        return;
    }
    const Colour highlight = Colour::Of(colours.highlight);
    const Colour grey = Colour::Of(colours.greyText);
    // The highlight copy goes first, so that the grey text covers it where the two overlap.
    font->SetColour(&highlight);
    painter.DrawTextAligned(caption, r.x0 + 1, r.y0 + 1, r.x1 + 1, r.y1 + 1,
                            kAlignLeft | kAlignTop);
    font->SetColour(&grey);
    painter.DrawTextAligned(caption, r.x0, r.y0, r.x1, r.y1, kAlignLeft | kAlignTop);
}

// The picture through its mask, or, disabled, the mask alone embossed.
void DrawPicture(Painter& painter, const common::Bitmap& image, common::Bitmap1* mask, int32_t x,
                 int32_t y, bool enabled, const SystemColours& colours) {
    const bool masked = mask != nullptr && mask->width > 0 && mask->height > 0;
    // The corners are inclusive: a picture 16 pixels wide at x 10 ends at 25.
    const Rect target{x, y, x + image.width - 1, y + image.height - 1};
    if (enabled) {
        painter.DrawBitmap(image, nullptr, &target, masked ? mask : nullptr);
        return;
    }
    // Without a mask there is no shape to emboss, so a disabled picture is left out.
    if (!masked) {
        return;
    }
    const Rect moved{target.x0 + 1, target.y0 + 1, target.x1 + 1, target.y1 + 1};
    // The mask is picture and mask at once, so its entry 1 has to be set before each of the two
    // draws.
    mask->Palette()[1] = colours.highlight;
    painter.DrawBitmap(*mask, nullptr, &moved, mask);
    mask->Palette()[1] = colours.greyText;
    painter.DrawBitmap(*mask, nullptr, &target, mask);
}

}  // namespace

// PushButton

PushButton::~PushButton() = default;

void PushButton::SetImage(common::Bitmap* image) {
    // Resetting to the pointer already held would delete the picture and leave image_ dangling.
    if (image != image_.get()) {
        image_.reset(image);
    }
}

void PushButton::SetFlat(bool flat) {
    if (flat != flat_) {
        flat_ = flat;
        Refresh();
    }
}

void PushButton::SetChecked(bool checked) {
    if (checked != checked_) {
        checked_ = checked;
        Refresh();
    }
}

// Drawing

ButtonContent LayOutButtonContent(const Rect& item, bool down, int32_t imageWidth,
                                  int32_t imageHeight, int32_t textWidth, int32_t textHeight,
                                  int32_t characters) {
    const bool hasImage = imageWidth > 0 && imageHeight > 0;
    const bool hasText = characters > 0;
    // The test for text also keeps a character count of 0 out of the division.
    const int32_t gap = hasText ? textWidth / characters : 0;
    int32_t contentWidth = hasImage ? imageWidth : 0;
    if (hasText) {
        contentWidth += textWidth + (hasImage ? gap : 0);
    }
    const int32_t width = item.x1 - item.x0 + 1;
    const int32_t height = item.y1 - item.y0 + 1;
    const int32_t centreX = item.x0 + width / 2 + (down ? 1 : 0);
    const int32_t centreY = item.y0 + height / 2 + (down ? 1 : 0);
    // Take an item of 0..99 by 0..29, a 16 by 16 picture and a caption 40 wide, 13 high and 5
    // characters long. The gap is 40 / 5 = 8 and the content 16 + 40 + 8 = 64 wide. The picture
    // goes to x 50 - 32 = 18, y 15 - 8 = 7, and the caption to x 41..81, y 9..22. When down is
    // true, each of these grows by 1.
    const int32_t left = centreX - contentWidth / 2;
    ButtonContent content;
    content.imageX = left;
    content.imageY = centreY - (hasImage ? imageHeight : 0) / 2;
    content.text.x0 = left + contentWidth - 1 - textWidth;
    content.text.x1 = left + contentWidth - 1;
    content.text.y0 = centreY - textHeight / 2;
    content.text.y1 = content.text.y0 + textHeight;
    return content;
}

void DrawPushButton(Painter& painter, const ButtonLook& look, const common::Bitmap* image,
                    common::Bitmap1* mask, const common::WideString& caption,
                    const SystemColours& colours) {
    const bool down = look.pressed || look.checked;
    Rect area = look.item;
    if (look.isDefault) {
        UsePen(painter, colours.darkShadow);
        painter.DrawFrame(area.x0, area.y0, area.x1, area.y1);
        area = Shrunk(area, 1);
    }
    bool fillFace = true;
    if (!look.flat) {
        area = DrawButtonFrame(painter, area, down, colours);
    } else {
        const bool lit = look.enabled && look.hover == 1;
        if (lit || down) {
            DrawFlatBorder(painter, area, down, colours);
            area = Shrunk(area, 1);
        }
        // A latched flat button shows the checkerboard only while the mouse is away. Hover is
        // compared with exactly 1 and -1, so a 0 gives neither the lit border nor the
        // checkerboard.
        if (look.checked && look.enabled && look.hover == -1) {
            FillCheckerboard(painter, area, colours);
            fillFace = false;
        }
    }
    if (fillFace) {
        const Colour face = Colour::Of(colours.face);
        painter.GetBrush()->SetSolid(&face);
        painter.FillRect(area.x0, area.y0, area.x1, area.y1);
    }
    const bool hasImage = image != nullptr && image->width > 0 && image->height > 0;
    if (hasImage || !caption.IsEmpty()) {
        int32_t textWidth = 0;
        int32_t textHeight = 0;
        // A caption that cannot be measured counts as 0 by 0 but is still drawn.
        if (!caption.IsEmpty() && !painter.GetTextExtent(caption, &textWidth, &textHeight)) {
            textWidth = 0;
            textHeight = 0;
        }
        // The layout starts from the whole item, not the shrunken area, so neither the default
        // frame nor a border shifts the content.
        const ButtonContent content = LayOutButtonContent(
            look.item, down, hasImage ? image->width : 0, hasImage ? image->height : 0, textWidth,
            textHeight, caption.Length());
        if (hasImage) {
            DrawPicture(painter, *image, mask, content.imageX, content.imageY, look.enabled,
                        colours);
        }
        if (!caption.IsEmpty()) {
            DrawCaption(painter, caption, content.text, look.enabled, colours);
        }
    }
    if (look.focused && look.enabled) {
        DrawFocusRect(painter, Shrunk(area, 1));
    }
}

// FramePanelBase

void FramePanelBase::SetEdgeKind(int32_t kind) {
    if (kind == edgeKind_) {
        return;
    }
    edgeKind_ = kind;
    // The edge takes room from the children, so they are laid out again before the repaint is
    // asked for.
    Layout();
    Invalidate(0, 0, -1, -1);
}

void FramePanelBase::SetSides(bool left, bool top, bool right, bool bottom) {
    if (left == left_ && top == top_ && right == right_ && bottom == bottom_) {
        return;
    }
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    Layout();
    Invalidate(0, 0, -1, -1);
}

// The edge kind plays no part here: the chosen sides are reported even when the kind is 0.
uint32_t FramePanelBase::EdgeSides() const {
    return (left_ ? kEdgeLeft : 0) | (top_ ? kEdgeTop : 0) | (right_ ? kEdgeRight : 0) |
           (bottom_ ? kEdgeBottom : 0);
}

void FramePanelBase::InsetByEdge(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
    if (edgeKind_ == 0) {
        return;
    }
    const int32_t oldX = x;
    const int32_t oldY = y;
    if (left_) {
        x += kEdgeWidth;
        w -= kEdgeWidth;
    }
    if (right_) {
        w -= kEdgeWidth;
    }
    if (top_) {
        y += kEdgeWidth;
        h -= kEdgeWidth;
    }
    if (bottom_) {
        h -= kEdgeWidth;
    }
    // With edges left and right, a width of 3 becomes 3 - 4 = -1. It is then set to 0 and x
    // returns to its old value, so the empty rectangle does not move.
    if (w < 0) {
        w = 0;
        x = oldX;
    }
    if (h < 0) {
        h = 0;
        y = oldY;
    }
}

void FramePanelBase::DrawFace(Painter& painter, const Rect& whole,
                              const SystemColours& colours) const {
    const Colour face = Colour::Of(colours.face);
    painter.GetBrush()->SetSolid(&face);
    // The fill covers the edge strip too, so the edge has to be drawn after it.
    painter.FillRect(whole.x0, whole.y0, whole.x1, whole.y1);
    DrawEdge(painter, whole, EdgeOfPanelKind(edgeKind_), EdgeSides(), colours);
}

}  // namespace gui
