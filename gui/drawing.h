// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing descriptions and cursors. Fonts, pens and brushes are small value objects that say how
// text, lines and fills look; each belongs to a painter, its owner, and tells it of every change
// once, as a bit mask, so that a painter that is painting selects a fresh drawing object at once.
// The platform classes (gui/qt/) cache the drawing object made from a description and count the
// selections that use it.
//
// A cursor is the mouse pointer shape of a widget: the default, the system hand, or a 32 x 32
// shape built from a bitmap.
#pragma once

#include <cstdint>

#include "common/bitmap.h"
#include "gui/types.h"

namespace gui {

class Painter;

// Font faces.
enum FontFace : int {
    kFaceDefault = 0,
    kFaceArial = 1,
    kFaceCourierNew = 2,
    kFaceTimesNewRoman = 3,
    kFaceMicrosoftSansSerif = 4,
};

// Font style bits; the other bits are stored and ignored.
inline constexpr uint32_t kStyleBold = 1;
inline constexpr uint32_t kStyleItalic = 2;

// Change masks.
inline constexpr uint32_t kFontFace = 1;
inline constexpr uint32_t kFontStyle = 2;
inline constexpr uint32_t kFontSize = 4;
inline constexpr uint32_t kFontColour = 8;
inline constexpr uint32_t kPenStyle = 1;
inline constexpr uint32_t kPenWidth = 2;
inline constexpr uint32_t kPenColour = 4;
inline constexpr uint32_t kPenMixMode = 8;
inline constexpr uint32_t kBrushStyle = 1;
inline constexpr uint32_t kBrushColour = 2;

// Pen styles 0 default (solid), 1 solid, 2 dotted; mix modes 0 leave the surface's, 1 copy,
// 2 exclusive or. Brush styles 0 default (solid), 1 solid, 2 hollow. Other styles draw nothing.
inline constexpr int kPenSolid = 1;
inline constexpr int kPenDotted = 2;
inline constexpr int kMixCopy = 1;
inline constexpr int kMixXor = 2;
inline constexpr int kBrushSolid = 1;
inline constexpr int kBrushHollow = 2;

// The family name of a face; the empty text lets the system choose (face 0 and unknown faces).
const char* FontFaceName(int face);

class Font {
public:
    // Tells the owner (Painter::OnFontChanged).
    virtual void OnChanged(uint32_t mask) = 0;
    virtual ~Font() = default;
    // Copies the other's description (null resets); one notification of what changed.
    virtual void Assign(const Font* other) = 0;
    virtual int GetFace() const = 0;
    virtual void SetFace(int face) = 0;
    // Points; 0 is the default height.
    virtual int GetSize() const = 0;
    // A negative size is stored as 0.
    virtual void SetSize(int points) = 0;
    // False, style untouched, when no style is given.
    virtual bool GetStyle(uint32_t* style) const = 0;
    // Null gives no style.
    virtual void SetStyle(const uint32_t* style) = 0;
    // Replaces bits 0 and 1 of the style (0 when none is given).
    virtual void SetBoldItalic(bool bold, bool italic) = 0;
    // False, colour untouched, while the colour is unset.
    virtual bool GetColour(Colour* colour) const = 0;
    // Null unsets the colour.
    virtual void SetColour(const Colour* colour) = 0;
    virtual void Set(int face, int size) = 0;
    virtual void Set(int face, int size, const Colour* colour) = 0;
    // Face 0, size 0, no style and no colour.
    virtual bool IsDefault() const = 0;
    virtual void Reset() = 0;
};

class Pen {
public:
    virtual void OnChanged(uint32_t mask) = 0;
    virtual ~Pen() = default;
    virtual void Assign(const Pen* other) = 0;
    virtual int GetStyle() const = 0;
    virtual void SetStyle(int style) = 0;
    virtual int GetMixMode() const = 0;
    virtual void SetMixMode(int mode) = 0;
    // Pixels; 0 means 1.
    virtual int GetWidth() const = 0;
    // A negative width is stored as 0.
    virtual void SetWidth(int width) = 0;
    virtual bool GetColour(Colour* colour) const = 0;
    virtual void SetColour(const Colour* colour) = 0;
    virtual void Set(const Colour* colour, int width, int style, int mixMode) = 0;
    virtual bool IsDefault() const = 0;
    virtual void Reset() = 0;
};

class Brush {
public:
    virtual void OnChanged(uint32_t mask) = 0;
    virtual ~Brush() = default;
    virtual void Assign(const Brush* other) = 0;
    virtual int GetStyle() const = 0;
    virtual void SetStyle(int style) = 0;
    virtual bool GetColour(Colour* colour) const = 0;
    virtual void SetColour(const Colour* colour) = 0;
    // Style 1 and the colour in one change.
    virtual void SetSolid(const Colour* colour) = 0;
    virtual bool IsDefault() const = 0;
    virtual void Reset() = 0;
};

// The description part of every font; the platform class adds the cached font object.
class FontBase : public Font {
public:
    explicit FontBase(Painter* owner) : owner_(owner) {}
    FontBase(const FontBase&) = delete;
    FontBase& operator=(const FontBase&) = delete;

    void OnChanged(uint32_t mask) override;
    void Assign(const Font* other) override;
    int GetFace() const override { return face_; }
    void SetFace(int face) override;
    int GetSize() const override { return size_; }
    void SetSize(int points) override;
    bool GetStyle(uint32_t* style) const override;
    void SetStyle(const uint32_t* style) override;
    void SetBoldItalic(bool bold, bool italic) override;
    bool GetColour(Colour* colour) const override;
    void SetColour(const Colour* colour) override;
    void Set(int face, int size) override;
    void Set(int face, int size, const Colour* colour) override;
    bool IsDefault() const override;
    void Reset() override;

    // Whether a face, a size or a style is given: only then is a font object selected.
    bool IsSet() const { return face_ != 0 || size_ != 0 || hasStyle_; }
    Painter* Owner() const { return owner_; }

private:
    // The bits of what the new values change; stores them.
    uint32_t StoreFace(int face);
    uint32_t StoreSize(int size);
    uint32_t StoreStyle(bool hasStyle, uint32_t style);
    uint32_t StoreColour(const Colour& colour);
    void Notify(uint32_t mask);

    Painter* owner_ = nullptr;
    int face_ = 0;
    int size_ = 0;
    uint32_t style_ = 0;
    bool hasStyle_ = false;
    Colour colour_;
};

class PenBase : public Pen {
public:
    explicit PenBase(Painter* owner) : owner_(owner) {}
    PenBase(const PenBase&) = delete;
    PenBase& operator=(const PenBase&) = delete;

    void OnChanged(uint32_t mask) override;
    void Assign(const Pen* other) override;
    int GetStyle() const override { return style_; }
    void SetStyle(int style) override;
    int GetMixMode() const override { return mixMode_; }
    void SetMixMode(int mode) override;
    int GetWidth() const override { return width_; }
    void SetWidth(int width) override;
    bool GetColour(Colour* colour) const override;
    void SetColour(const Colour* colour) override;
    void Set(const Colour* colour, int width, int style, int mixMode) override;
    bool IsDefault() const override;
    void Reset() override;

    // Whether a style, a width or a colour is given: only then is a pen object selected.
    bool IsSet() const { return style_ != 0 || width_ != 0 || !colour_.isNull; }
    Painter* Owner() const { return owner_; }

private:
    uint32_t Store(const Colour& colour, int width, int style, int mixMode);
    void Notify(uint32_t mask);

    Painter* owner_ = nullptr;
    int style_ = 0;
    int mixMode_ = 0;
    int width_ = 0;
    Colour colour_;
};

class BrushBase : public Brush {
public:
    explicit BrushBase(Painter* owner) : owner_(owner) {}
    BrushBase(const BrushBase&) = delete;
    BrushBase& operator=(const BrushBase&) = delete;

    void OnChanged(uint32_t mask) override;
    void Assign(const Brush* other) override;
    int GetStyle() const override { return style_; }
    void SetStyle(int style) override;
    bool GetColour(Colour* colour) const override;
    void SetColour(const Colour* colour) override;
    void SetSolid(const Colour* colour) override;
    bool IsDefault() const override;
    void Reset() override;

    // Whether a style other than 0 or a colour is given: only then is a brush object selected.
    bool IsSet() const { return style_ != 0 || !colour_.isNull; }
    Painter* Owner() const { return owner_; }

private:
    uint32_t Store(int style, const Colour& colour);
    void Notify(uint32_t mask);

    Painter* owner_ = nullptr;
    int style_ = 0;
    Colour colour_;
};

// Cursor kinds.
inline constexpr int kCursorDefault = 0;
inline constexpr int kCursorCustom = 1;
inline constexpr int kCursorHand = 2;
// The size of a custom cursor's planes.
inline constexpr int kCursorSize = 32;

class Cursor {
public:
    // Called before (true) and after (false) each change of shape; the context is the widget.
    using ChangeCallback = void (*)(void* context, Cursor* cursor, bool before);

    // Shares the other's shape.
    virtual void Assign(const Cursor* other) = 0;
    virtual ~Cursor() = default;
    // Back to the default kind.
    virtual void Reset() = 0;
    // 0 resets, 2 is the hand; other kinds give false.
    virtual bool SetKind(int kind) = 0;
    // A custom shape from the first 32 rows and columns of the image: pixels of the white and
    // black colours show white and black, the transparent colour shows the screen and the
    // inverted colour the inverted screen; a null colour matches nothing.
    virtual bool CreateFromImage(const common::Bitmap& image, int hotX, int hotY,
                                 const Colour* white, const Colour* black,
                                 const Colour* transparent, const Colour* inverted) = 0;
    // White and black as themselves, every other pixel transparent.
    virtual bool CreateFromImage(const common::Bitmap& image, int hotX, int hotY);
};

// Builds the two 32 x 32 planes of a cursor shape (see Cursor::CreateFromImage): where the AND
// plane is 1 the screen shows through, XOR-ed with the XOR plane. False for an empty image or
// planes that cannot be made.
bool BuildCursorPlanes(const common::Bitmap& image, const Colour* white, const Colour* black,
                       const Colour* transparent, const Colour* inverted, common::Bitmap1& andPlane,
                       common::Bitmap1& xorPlane);

}  // namespace gui
