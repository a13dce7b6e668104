// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/drawing.h"

#include <algorithm>

#include "gui/painter.h"

namespace gui {
namespace {

// Keeps the font, pen and brush descriptions and turns images into cursor planes. Each setter
// stores through StoreField, which yields a bit for a field that really changed. The bits of one
// call are joined and go through Notify to OnChanged, which hands them to the owner if there is
// one. A call thus causes at most one notification, sent after its fields are stored, and none
// when nothing changed. Null colour pointers stand for the default Colour throughout.
Colour ColourOf(const Colour* colour) {
    return colour != nullptr ? *colour : Colour{};
}

// Returns false for a null colour and leaves *out as it was. The Assign methods ignore the result:
// they pass a fresh Colour, which then stays at its default and is stored as such.
bool ReadColour(const Colour& stored, Colour* out) {
    if (stored.isNull) {
        return false;
    }
    if (out != nullptr) {
        *out = stored;
    }
    return true;
}

// Stores value into field; the bit when it changed, else 0.
template <typename T>
uint32_t StoreField(T& field, const T& value, uint32_t bit) {
    if (field == value) {
        return 0;
    }
    field = value;
    return bit;
}

// The start of every Assign: a null other resets self; other is copied unless it is self.
template <typename Self, typename Description>
bool NeedsCopy(Self& self, const Description* other) {
    if (other == nullptr) {
        self.Reset();
        return false;
    }
    return other != &self;
}

// The whole 32-bit value has to agree, alpha included: 0x00FFFFFF does not match 0xFFFFFFFF. A
// missing or null colour matches no pixel.
bool Matches(const Colour* colour, uint32_t pixel) {
    return colour != nullptr && !colour->isNull && colour->argb == pixel;
}

bool SameColour(const Colour* a, const Colour* b) {
    return ColourOf(a) == ColourOf(b);
}

}  // namespace

// A face outside the four cases gives an empty string, not a null pointer.
const char* FontFaceName(int face) {
    switch (face) {
        case kFaceArial:
            return "Arial";
        case kFaceCourierNew:
            return "Courier New";
        case kFaceTimesNewRoman:
            return "Times New Roman";
        case kFaceMicrosoftSansSerif:
            return "Microsoft Sans Serif";
        default:
            return "";
    }
}

// FontBase

void FontBase::OnChanged(uint32_t mask) {
    if (owner_ != nullptr) {
        owner_->OnFontChanged(mask);
    }
}

void FontBase::Notify(uint32_t mask) {
    if (mask != 0) {
        OnChanged(mask);
    }
}

uint32_t FontBase::StoreFace(int face) {
    return StoreField(face_, face, kFontFace);
}

// The size is clamped before it is compared, so setting -3 on a font of size 0 changes nothing and
// reports nothing.
uint32_t FontBase::StoreSize(int size) {
    return StoreField(size_, std::max(size, 0), kFontSize);
}

// Two absent styles count as equal whatever the style argument holds. An absent style and a
// present style of 0 are different, and going from one to the other is reported.
uint32_t FontBase::StoreStyle(bool hasStyle, uint32_t style) {
    if (hasStyle == hasStyle_ && (!hasStyle || style == style_)) {
        return 0;
    }
    hasStyle_ = hasStyle;
    style_ = hasStyle ? style : 0;
    return kFontStyle;
}

uint32_t FontBase::StoreColour(const Colour& colour) {
    return StoreField(colour_, colour, kFontColour);
}

void FontBase::Assign(const Font* other) {
    if (!NeedsCopy(*this, other)) {
        return;
    }
    uint32_t style = 0;
    const bool hasStyle = other->GetStyle(&style);
    Colour colour;
    other->GetColour(&colour);
    // The other font is read in full before anything is stored. The stores are joined with |,
    // which evaluates each operand, so every field is updated; a || would stop at the first
    // change.
    Notify(StoreFace(other->GetFace()) | StoreSize(other->GetSize()) | StoreStyle(hasStyle, style) |
           StoreColour(colour));
}

void FontBase::SetFace(int face) {
    Notify(StoreFace(face));
}

void FontBase::SetSize(int points) {
    Notify(StoreSize(points));
}

bool FontBase::GetStyle(uint32_t* style) const {
    if (!hasStyle_) {
        return false;
    }
    if (style != nullptr) {
        *style = style_;
    }
    return true;
}

// Null takes the style away, while a pointer to 0 sets an explicit style without any bits.
void FontBase::SetStyle(const uint32_t* style) {
    Notify(style != nullptr ? StoreStyle(true, *style) : StoreStyle(false, 0));
}

void FontBase::SetBoldItalic(bool bold, bool italic) {
    // Only the bold and italic bits are replaced; other style bits survive. An absent style counts
    // as 0 but becomes present, so even SetBoldItalic(false, false) ends the default state of a
    // font that had no style.
    uint32_t style = hasStyle_ ? style_ : 0;
    style = (style & ~(kStyleBold | kStyleItalic)) | (bold ? kStyleBold : 0) |
            (italic ? kStyleItalic : 0);
    SetStyle(&style);
}

bool FontBase::GetColour(Colour* colour) const {
    return ReadColour(colour_, colour);
}

void FontBase::SetColour(const Colour* colour) {
    Notify(StoreColour(ColourOf(colour)));
}

void FontBase::Set(int face, int size) {
    Notify(StoreFace(face) | StoreSize(size));
}

void FontBase::Set(int face, int size, const Colour* colour) {
    Notify(StoreFace(face) | StoreSize(size) | StoreColour(ColourOf(colour)));
}

bool FontBase::IsDefault() const {
    return face_ == 0 && size_ == 0 && !hasStyle_ && colour_.isNull;
}

// Restores the state that IsDefault tests for; a font already in it sends no notification.
void FontBase::Reset() {
    Notify(StoreFace(0) | StoreSize(0) | StoreStyle(false, 0) | StoreColour(Colour{}));
}

// PenBase

void PenBase::OnChanged(uint32_t mask) {
    if (owner_ != nullptr) {
        owner_->OnPenChanged(mask);
    }
}

void PenBase::Notify(uint32_t mask) {
    if (mask != 0) {
        OnChanged(mask);
    }
}

// Shared by Assign, Set and Reset, so that four fields change under one notification. A negative
// width is stored as 0, as in SetWidth.
uint32_t PenBase::Store(const Colour& colour, int width, int style, int mixMode) {
    return StoreField(style_, style, kPenStyle) | StoreField(mixMode_, mixMode, kPenMixMode) |
           StoreField(width_, std::max(width, 0), kPenWidth) |
           StoreField(colour_, colour, kPenColour);
}

void PenBase::Assign(const Pen* other) {
    if (!NeedsCopy(*this, other)) {
        return;
    }
    Colour colour;
    other->GetColour(&colour);
    Notify(Store(colour, other->GetWidth(), other->GetStyle(), other->GetMixMode()));
}

void PenBase::SetStyle(int style) {
    Notify(StoreField(style_, style, kPenStyle));
}

void PenBase::SetMixMode(int mode) {
    Notify(StoreField(mixMode_, mode, kPenMixMode));
}

void PenBase::SetWidth(int width) {
    Notify(StoreField(width_, std::max(width, 0), kPenWidth));
}

bool PenBase::GetColour(Colour* colour) const {
    return ReadColour(colour_, colour);
}

void PenBase::SetColour(const Colour* colour) {
    Notify(StoreField(colour_, ColourOf(colour), kPenColour));
}

// The arguments run colour, width, style, mix mode; the three integers are easily swapped without
// a compile error.
void PenBase::Set(const Colour* colour, int width, int style, int mixMode) {
    Notify(Store(ColourOf(colour), width, style, mixMode));
}

bool PenBase::IsDefault() const {
    return style_ == 0 && mixMode_ == 0 && width_ == 0 && colour_.isNull;
}

void PenBase::Reset() {
    Notify(Store(Colour{}, 0, 0, 0));
}

// BrushBase

void BrushBase::OnChanged(uint32_t mask) {
    if (owner_ != nullptr) {
        owner_->OnBrushChanged(mask);
    }
}

void BrushBase::Notify(uint32_t mask) {
    if (mask != 0) {
        OnChanged(mask);
    }
}

uint32_t BrushBase::Store(int style, const Colour& colour) {
    return StoreField(style_, style, kBrushStyle) | StoreField(colour_, colour, kBrushColour);
}

void BrushBase::Assign(const Brush* other) {
    if (!NeedsCopy(*this, other)) {
        return;
    }
    Colour colour;
    other->GetColour(&colour);
    Notify(Store(other->GetStyle(), colour));
}

void BrushBase::SetStyle(int style) {
    Notify(StoreField(style_, style, kBrushStyle));
}

bool BrushBase::GetColour(Colour* colour) const {
    return ReadColour(colour_, colour);
}

void BrushBase::SetColour(const Colour* colour) {
    Notify(StoreField(colour_, ColourOf(colour), kBrushColour));
}

// Style and colour change together, so the owner hears of both at once. A null colour still makes
// the brush solid, with the default Colour.
void BrushBase::SetSolid(const Colour* colour) {
    Notify(Store(kBrushSolid, ColourOf(colour)));
}

bool BrushBase::IsDefault() const {
    return style_ == 0 && colour_.isNull;
}

void BrushBase::Reset() {
    Notify(Store(0, Colour{}));
}

// Cursors

bool Cursor::CreateFromImage(const common::Bitmap& image, int hotX, int hotY) {
    const Colour white = Colour::Of(0xFFFFFFFFu);
    const Colour black = Colour::Of(0xFF000000u);
    return CreateFromImage(image, hotX, hotY, &white, &black, &white, &black);
}

// Each pixel becomes a pair of AND and XOR bits: 0 and 1 give white, 0 and 0 black, 1 and 0 let
// the screen through, 1 and 1 invert it. An empty image fails before either plane is created.
bool BuildCursorPlanes(const common::Bitmap& image, const Colour* white, const Colour* black,
                       const Colour* transparent, const Colour* inverted, common::Bitmap1& andPlane,
                       common::Bitmap1& xorPlane) {
    if (image.width <= 0 || image.height <= 0) {
        return false;
    }
    if (!andPlane.Create(kCursorSize, kCursorSize) || !xorPlane.Create(kCursorSize, kCursorSize)) {
        return false;
    }
    // When the two are the same, every pixel that is neither white nor black becomes transparent,
    // and the inverted rule is never reached. Two missing colours also count as the same.
    const bool transparentIsWhite = SameColour(transparent, white);
    // Takes effect only when transparent differs from white: the pixels left over by the first
    // three rules then invert the screen.
    const bool invertedIsBlack = SameColour(inverted, black);
    // A larger image is cropped to its top left part, not scaled; a smaller one leaves the rest of
    // the cursor transparent.
    const int width = std::min<int>(image.width, kCursorSize);
    const int height = std::min<int>(image.height, kCursorSize);
    uint8_t andRow[kCursorSize];
    uint8_t xorRow[kCursorSize];
    for (int y = 0; y < kCursorSize; ++y) {
        // The screen shows through wherever the image says nothing.
        std::fill(andRow, andRow + kCursorSize, 1);
        std::fill(xorRow, xorRow + kCursorSize, 0);
        // The test of y fails at once for rows below the image, so these keep the transparent fill
        // but are still written to both planes.
        for (int x = 0; y < height && x < width; ++x) {
            uint32_t pixel = 0;
            image.GetColour(y, x, &pixel);
            // The order of the tests matters: white and black come first, so a white pixel stays
            // white even when the transparent colour is white too.
            if (Matches(white, pixel)) {
                andRow[x] = 0;
                xorRow[x] = 1;
            } else if (Matches(black, pixel)) {
                andRow[x] = 0;
                xorRow[x] = 0;
            } else if (transparentIsWhite || Matches(transparent, pixel)) {
                andRow[x] = 1;
                xorRow[x] = 0;
            } else if (invertedIsBlack || Matches(inverted, pixel)) {
                andRow[x] = 1;
                xorRow[x] = 1;
            }
            // A pixel that matches no rule stays transparent.
        }
        andPlane.SetRowIndexed(y, andRow);
        xorPlane.SetRowIndexed(y, xorRow);
    }
    return true;
}

}  // namespace gui
