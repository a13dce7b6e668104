// SPDX-License-Identifier: GPL-2.0-or-later
// Fonts, pens and brushes that cache the Qt object made from their description. A painter takes
// the object with Acquire when it selects the description and gives it back with Release; the
// cached object serves every paint until the description changes. A change while nobody uses
// the object drops it at once (the owner is not told); a change while a painter uses it is told
// to the owner, which releases the object, and the last release drops it.
#pragma once

#include <QBrush>
#include <QFont>
#include <QPen>
#include <memory>

#include "gui/drawing.h"

namespace gui::qt {

// The cached object of a description with the selections that use it.
template <typename T>
class CachedObject {
public:
    const T* Get() const { return object_.get(); }
    int Uses() const { return uses_; }

    // Whether the owner is to be told of the change; keepMask is the one change that leaves
    // the object valid (0: none).
    bool Changed(uint32_t mask, uint32_t keepMask) {
        if (keepMask != 0 && mask == keepMask) {
            return true;
        }
        if (!object_) {
            return true;
        }
        if (uses_ == 0) {
            object_.reset();
            pending_ = 0;
            return false;
        }
        pending_ = mask;
        return true;
    }
    // The object, made by make when none is cached; one more use when there is one.
    template <typename Make>
    const T* Acquire(Make make) {
        if (!object_) {
            object_ = make();
        }
        if (object_) {
            ++uses_;
        }
        return object_.get();
    }
    // One use less; the change to apply now that nobody uses the object, or 0.
    uint32_t Release() {
        if (uses_ <= 0) {
            return 0;
        }
        --uses_;
        return uses_ == 0 ? pending_ : 0;
    }

private:
    std::unique_ptr<T> object_;
    int uses_ = 0;
    uint32_t pending_ = 0;
};

class QtFont : public FontBase {
public:
    explicit QtFont(Painter* owner) : FontBase(owner) {}

    // A colour-only change keeps the cached font: the colour is the painter's text colour.
    void OnChanged(uint32_t mask) override;
    const QFont* Acquire();
    void Release();

    const QFont* Cached() const { return cache_.Get(); }
    int Uses() const { return cache_.Uses(); }
    // The Qt font of a description for a screen of dpiY dots per inch: the size in points
    // becomes pixels, bit 0 of a given style bold (else normal weight), bit 1 italic; a face
    // other than 0 names its family. Without a size or a style Qt's defaults stay.
    static QFont MakeFont(int face, int size, const uint32_t* style, int dpiY);

private:
    CachedObject<QFont> cache_;
};

class QtPen : public PenBase {
public:
    explicit QtPen(Painter* owner) : PenBase(owner) {}

    // A mix-mode-only change keeps the cached pen: the mode belongs to the painter.
    void OnChanged(uint32_t mask) override;
    // Null for a style that draws nothing.
    const QPen* Acquire();
    void Release();

    const QPen* Cached() const { return cache_.Get(); }
    int Uses() const { return cache_.Uses(); }
    // Lines of one pixel leave out their last pixel; wider ones have round ends and joins.
    static std::unique_ptr<QPen> MakePen(int style, int width, const Colour& colour);

private:
    CachedObject<QPen> cache_;
};

class QtBrush : public BrushBase {
public:
    explicit QtBrush(Painter* owner) : BrushBase(owner) {}

    void OnChanged(uint32_t mask) override;
    // Null for a style that draws nothing.
    const QBrush* Acquire();
    void Release();

    const QBrush* Cached() const { return cache_.Get(); }
    int Uses() const { return cache_.Uses(); }

private:
    CachedObject<QBrush> cache_;
};

// Logical dots per inch of the primary screen; 0 without one.
int ScreenDpiY();

}  // namespace gui::qt
