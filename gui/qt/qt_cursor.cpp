// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_cursor.h"

#include <QBitmap>
#include <QImage>

namespace gui::qt {
namespace {

int liveCustomShapes = 0;
int handLoads = 0;

// The system's hand: one shape for the process, as a system cursor is.
const QCursor* LoadHandCursor() {
    ++handLoads;
    static const QCursor hand(Qt::PointingHandCursor);
    return &hand;
}

// One bit plane as a Qt bitmap; the planes' rows are 4 bytes, first pixel in the high bit.
QBitmap ToBitmap(const uint8_t* bits) {
    return QBitmap::fromData(QSize(kCursorSize, kCursorSize), bits, QImage::Format_Mono);
}

}  // namespace

int QtCursor::LiveCustomShapes() {
    return liveCustomShapes;
}

int QtCursor::HandLoads() {
    return handLoads;
}

QtCursor::~QtCursor() {
    ReleaseHandle();
}

void QtCursor::Notify(bool before) {
    if (callback_ != nullptr) {
        callback_(context_, this, before);
    }
}

void QtCursor::ReleaseHandle() {
    if (handle_ != nullptr && kind_ == kCursorCustom) {
        if (shareCount_ == nullptr || --*shareCount_ <= 0) {
            delete handle_;
            delete shareCount_;
            --liveCustomShapes;
        }
    }
    handle_ = nullptr;
    shareCount_ = nullptr;
}

void QtCursor::Reset() {
    Notify(true);
    ReleaseHandle();
    kind_ = kCursorDefault;
    Notify(false);
}

bool QtCursor::SetKind(int kind) {
    if (kind == kind_) {
        return true;
    }
    Notify(true);
    ReleaseHandle();
    kind_ = kind;
    if (kind == kCursorDefault) {
        Reset();
        return true;
    }
    if (kind == kCursorHand) {
        handle_ = LoadHandCursor();
        Notify(true);
        Notify(false);
        return true;
    }
    // A custom shape comes from CreateFromImage only.
    return false;
}

void QtCursor::Assign(const Cursor* other) {
    const auto* source = dynamic_cast<const QtCursor*>(other);
    if (source == nullptr || source == this || source->handle_ == handle_) {
        return;
    }
    Notify(true);
    ReleaseHandle();
    kind_ = source->kind_;
    handle_ = source->handle_;
    if (kind_ == kCursorCustom && handle_ != nullptr) {
        auto* mutableSource = const_cast<QtCursor*>(source);
        if (mutableSource->shareCount_ == nullptr) {
            mutableSource->shareCount_ = new int(1);
        }
        shareCount_ = mutableSource->shareCount_;
        ++*shareCount_;
    }
    Notify(false);
}

bool QtCursor::CreateFromImage(const common::Bitmap& image, int hotX, int hotY, const Colour* white,
                               const Colour* black, const Colour* transparent,
                               const Colour* inverted) {
    common::Bitmap1 andPlane;
    common::Bitmap1 xorPlane;
    if (!BuildCursorPlanes(image, white, black, transparent, inverted, andPlane, xorPlane)) {
        return false;
    }
    // Qt's planes: the mask is opaque where the screen does not show through, and the bitmap
    // is black where set: white (AND 0, XOR 1) clears it, the inverted screen (1, 1) sets it.
    uint8_t bitmapBits[kCursorSize * kCursorSize / 8];
    uint8_t maskBits[kCursorSize * kCursorSize / 8];
    for (int y = 0; y < kCursorSize; ++y) {
        const uint8_t* andRow = andPlane.Row(y);
        const uint8_t* xorRow = xorPlane.Row(y);
        for (int i = 0; i < kCursorSize / 8; ++i) {
            bitmapBits[y * 4 + i] = static_cast<uint8_t>(~(andRow[i] ^ xorRow[i]));
            maskBits[y * 4 + i] = static_cast<uint8_t>(~andRow[i]);
        }
    }
    auto* shape = new QCursor(ToBitmap(bitmapBits), ToBitmap(maskBits), hotX, hotY);
    ++liveCustomShapes;
    Notify(true);
    ReleaseHandle();
    kind_ = kCursorCustom;
    handle_ = shape;
    Notify(false);
    return true;
}

}  // namespace gui::qt
