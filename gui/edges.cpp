// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/edges.h"

#include <algorithm>

#include "common/bitmap.h"
#include "gui/drawing.h"
#include "gui/painter.h"

namespace gui {
namespace {

// The four colours of an edge: outer and inner ring, top-left and bottom-right sides.
struct EdgeColours {
    uint32_t outerTopLeft;
    uint32_t innerTopLeft;
    uint32_t innerBottomRight;
    uint32_t outerBottomRight;
};

// The soft flag only swaps the outer and inner top-left colours of raised and sunken edges; etched
// and bump edges ignore it, and the bottom-right pair stays the same either way.
EdgeColours ColoursOf(EdgeKind edge, bool soft, const SystemColours& c) {
    switch (edge) {
        case EdgeKind::kRaised:
            return soft ? EdgeColours{c.highlight, c.light, c.shadow, c.darkShadow}
                        : EdgeColours{c.light, c.highlight, c.shadow, c.darkShadow};
        case EdgeKind::kSunken:
            return soft ? EdgeColours{c.darkShadow, c.shadow, c.light, c.highlight}
                        : EdgeColours{c.shadow, c.darkShadow, c.light, c.highlight};
        case EdgeKind::kEtched:
            // The outer ring is dark at the top left and lit at the bottom right, the inner ring
            // the reverse, which reads as a groove.
            return EdgeColours{c.shadow, c.highlight, c.shadow, c.highlight};
        case EdgeKind::kBump:
            // A ridge: the etched groove turned over.
            return EdgeColours{c.highlight, c.shadow, c.highlight, c.shadow};
        case EdgeKind::kNone:
            break;
    }
    return EdgeColours{};
}

// Passes all four pen properties in one Set call. The painter keeps this pen afterwards, so
// callers that need another one must set it themselves.
void UsePen(Painter& painter, uint32_t argb, int mix) {
    const Colour colour = Colour::Of(argb);
    painter.GetPen()->Set(&colour, 1, kPenSolid, mix);
}

// One ring on the chosen sides. Lines leave out their end point; the bottom and right sides are
// drawn last and take the corners they share with the top and left ones.
void DrawRing(Painter& painter, const Rect& r, uint32_t sides, uint32_t topLeft,
              uint32_t bottomRight) {
    UsePen(painter, topLeft, kMixCopy);
    if ((sides & kEdgeTop) != 0) {
        painter.MoveTo(r.x0, r.y0);
        // One past x1, because the end point is left out and the rectangle is inclusive: for x 0
        // to 9 the line runs to 10 and colours ten pixels.
        painter.LineTo(r.x1 + 1, r.y0);
    }
    if ((sides & kEdgeLeft) != 0) {
        painter.MoveTo(r.x0, r.y0);
        painter.LineTo(r.x0, r.y1 + 1);
    }
    UsePen(painter, bottomRight, kMixCopy);
    if ((sides & kEdgeBottom) != 0) {
        painter.MoveTo(r.x1, r.y1);
        // Runs backwards from the far corner to one before x0, so that the bottom-left pixel is
        // recoloured too.
        painter.LineTo(r.x0 - 1, r.y1);
    }
    if ((sides & kEdgeRight) != 0) {
        painter.MoveTo(r.x1, r.y1);
        painter.LineTo(r.x1, r.y0 - 1);
    }
}

// The rectangle one pixel inside on every chosen side.
Rect Inset(const Rect& r, uint32_t sides) {
    // A side that is not drawn keeps its coordinate, so the next ring reaches right up to the open
    // side: 0,0 to 9,9 with only the top drawn gives 0,1 to 9,9.
    return Rect{r.x0 + ((sides & kEdgeLeft) != 0 ? 1 : 0), r.y0 + ((sides & kEdgeTop) != 0 ? 1 : 0),
                r.x1 - ((sides & kEdgeRight) != 0 ? 1 : 0),
                r.y1 - ((sides & kEdgeBottom) != 0 ? 1 : 0)};
}

void FillFace(Painter& painter, const Rect& r, uint32_t argb) {
    const Colour colour = Colour::Of(argb);
    painter.GetBrush()->SetSolid(&colour);
    painter.FillRect(r.x0, r.y0, r.x1, r.y1);
}

// Floor division for tile positions left of or above the origin.
int32_t FloorTo8(int32_t v) {
    // Integer division cuts towards zero, so a negative value is negated, rounded up and negated
    // again: -3 becomes -(10 / 8 * 8) = -8, while -8 stays -8 and 13 gives 8.
    return v >= 0 ? v / 8 * 8 : -((-v + 7) / 8 * 8);
}

}  // namespace

EdgeKind EdgeOfPanelKind(int32_t kind) {
    switch (kind) {
        case 1:
            return EdgeKind::kRaised;
        case 2:
            return EdgeKind::kSunken;
        case 3:
            return EdgeKind::kEtched;
        case 4:
            return EdgeKind::kBump;
        default:
            return EdgeKind::kNone;
    }
}

// Shrinks the rectangle after each ring: with all sides, 0 to 19 is ringed at 0 to 19 and 1 to 18,
// and 2 to 17 is returned. The fill comes last and covers only what is left. Without an edge kind
// the rectangle is returned unchanged, but kEdgeMiddle still fills it.
Rect DrawEdge(Painter& painter, const Rect& rect, EdgeKind edge, uint32_t flags,
              const SystemColours& colours) {
    const uint32_t sides = flags & kEdgeAllSides;
    Rect inside = rect;
    if (edge != EdgeKind::kNone && rect.x0 <= rect.x1 && rect.y0 <= rect.y1) {
        const EdgeColours c = ColoursOf(edge, (flags & kEdgeSoft) != 0, colours);
        DrawRing(painter, inside, sides, c.outerTopLeft, c.outerBottomRight);
        inside = Inset(inside, sides);
        DrawRing(painter, inside, sides, c.innerTopLeft, c.innerBottomRight);
        inside = Inset(inside, sides);
    }
    if ((flags & kEdgeMiddle) != 0) {
        FillFace(painter, inside, colours.face);
    }
    return inside;
}

// Both states take two pixels from each side, so the returned rectangle is the same whether pushed
// or not.
Rect DrawButtonFrame(Painter& painter, const Rect& rect, bool pushed,
                     const SystemColours& colours) {
    return DrawEdge(painter, rect, pushed ? EdgeKind::kSunken : EdgeKind::kRaised,
                    kEdgeAllSides | kEdgeSoft, colours);
}

void DrawFocusRect(Painter& painter, const Rect& rect) {
    const Rect r = rect.Normalised();
    UsePen(painter, 0xFFFFFFFFu, kMixXor);
    auto dot = [&painter](int32_t x, int32_t y) {
        // The parity uses surface coordinates, not the distance along the side, so the dots keep
        // their rhythm around corners: for 0,0 to 3,2 the top has dots at x 0 and 2, and the right
        // side one at 3,1.
        if (((x + y) & 1) == 0) {
            painter.MoveTo(x, y);
            painter.LineTo(x + 1, y);
        }
    };
    for (int32_t x = r.x0; x <= r.x1; ++x) {
        dot(x, r.y0);
        // In a rectangle one pixel high both rows coincide; a second XOR would undo the first.
        if (r.y1 != r.y0) {
            dot(x, r.y1);
        }
    }
    // Leaves out both end rows, whose corner pixels are already inverted.
    for (int32_t y = r.y0 + 1; y < r.y1; ++y) {
        dot(r.x0, y);
        if (r.x1 != r.x0) {
            dot(r.x1, y);
        }
    }
    // Later drawing with this pen would otherwise invert as well. Only the mix mode is set back;
    // the white colour stays.
    painter.GetPen()->SetMixMode(kMixCopy);
}

void FillCheckerboard(Painter& painter, const Rect& rect, const SystemColours& colours) {
    if (rect.x0 > rect.x1 || rect.y0 > rect.y1) {
        return;
    }
    common::Bitmap1 tile;
    if (!tile.Create(8, 8)) {
        return;
    }
    for (int y = 0; y < 8; ++y) {
        // One byte holds a row of eight pixels; alternating 10101010 and 01010101 shifts every
        // other row by one pixel.
        tile.Row(y)[0] = (y & 1) == 0 ? 0xAA : 0x55;
    }
    // A set bit takes the background colour, a clear bit the text colour.
    tile.Palette()[0] = colours.highlight;
    tile.Palette()[1] = colours.face;
    // Starting at a multiple of 8 rather than at the rectangle's corner lets neighbouring fills
    // join without a break in the pattern.
    for (int32_t ty = FloorTo8(rect.y0); ty <= rect.y1; ty += 8) {
        for (int32_t tx = FloorTo8(rect.x0); tx <= rect.x1; tx += 8) {
            // Clips the tile to the rectangle: x 5 to 20 is covered by cells 5 to 7, 8 to 15 and
            // 16 to 20.
            const Rect cell{std::max(tx, rect.x0), std::max(ty, rect.y0), std::min(tx + 7, rect.x1),
                            std::min(ty + 7, rect.y1)};
            // The same cell relative to its tile, so source and target have equal size and nothing
            // is scaled.
            const Rect source{cell.x0 - tx, cell.y0 - ty, cell.x1 - tx, cell.y1 - ty};
            painter.DrawBitmap(tile, &source, &cell, nullptr);
        }
    }
}

}  // namespace gui
