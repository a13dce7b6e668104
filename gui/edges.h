// SPDX-License-Identifier: GPL-2.0-or-later
// The classic 3-D look drawn by hand through a Painter: two-pixel raised, sunken, etched and bump
// edges, the push-button frame, the dotted focus rectangle and the 8 x 8 checkerboard of a
// latched toolbar button. Colours come from a SystemColours record that the platform fills from
// its palette; every rectangle is inclusive, in the painter's coordinates.
#pragma once

#include <cstdint>

#include "gui/types.h"

namespace gui {

class Painter;

// The colours of the 3-D look, as 0xAARRGGBB.
struct SystemColours {
    uint32_t face = 0xFFC0C0C0u;        // button face
    uint32_t highlight = 0xFFFFFFFFu;   // lit outer edge
    uint32_t light = 0xFFDFDFDFu;       // lit inner edge
    uint32_t shadow = 0xFF808080u;      // shaded inner edge
    uint32_t darkShadow = 0xFF000000u;  // shaded outer edge, default-button frame
    uint32_t buttonText = 0xFF000000u;
    uint32_t greyText = 0xFF808080u;
};

// Edge kinds: each a pair of one-pixel rings, outer then inner.
enum class EdgeKind { kNone, kRaised, kSunken, kEtched, kBump };

// Flags of DrawEdge: the sides drawn, the soft variant (the two top-left colours swapped, as a
// push button has them) and the inside filled with the face colour.
inline constexpr uint32_t kEdgeLeft = 1;
inline constexpr uint32_t kEdgeTop = 2;
inline constexpr uint32_t kEdgeRight = 4;
inline constexpr uint32_t kEdgeBottom = 8;
inline constexpr uint32_t kEdgeAllSides = 15;
inline constexpr uint32_t kEdgeSoft = 0x1000;
inline constexpr uint32_t kEdgeMiddle = 0x800;

// The width of every edge kind but kNone on each side it is drawn.
inline constexpr int32_t kEdgeWidth = 2;

// The edge kind of a framed panel's kind number (1 raised, 2 sunken, 3 etched, 4 bump; others
// none).
EdgeKind EdgeOfPanelKind(int32_t kind);

// Draws the two rings on the chosen sides: the top and left sides in the top-left colour, the
// bottom and right sides (which take the two far corners) in the bottom-right colour; the inner
// ring sits one pixel inside on every side that is drawn. Returns the rectangle left inside.
Rect DrawEdge(Painter& painter, const Rect& rect, EdgeKind edge, uint32_t flags,
              const SystemColours& colours);

// A push button's frame: a soft raised edge, or a soft sunken one when pushed (the top-left
// colours of the two rings swapped). Returns the rectangle left inside.
Rect DrawButtonFrame(Painter& painter, const Rect& rect, bool pushed, const SystemColours& colours);

// Inverts every other pixel of the rectangle's outline (the pixels whose x + y is even), so that
// drawing it twice restores the surface.
void DrawFocusRect(Painter& painter, const Rect& rect);

// Fills the rectangle with the checkerboard of rows AAh and 55h, aligned to the surface's origin:
// set bits show the face colour, clear bits the highlight.
void FillCheckerboard(Painter& painter, const Rect& rect, const SystemColours& colours);

}  // namespace gui
