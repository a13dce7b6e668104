// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_drawing.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "gui/qt/qt_convert.h"

namespace gui::qt {

// Gives 0 when there is no GUI application or no screen; MakeFont then leaves the pixel size
// unset.
int ScreenDpiY() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return 0;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 0;
}

// QtFont

void QtFont::OnChanged(uint32_t mask) {
    // The change goes to the base only when the cache lets it through. Release sends the mask the
    // cache hands back through here again.
    if (cache_.Changed(mask, kFontColour)) {
        FontBase::OnChanged(mask);
    }
}

QFont QtFont::MakeFont(int face, int size, const uint32_t* style, int dpiY) {
    QFont font;
    // An empty name leaves Qt's default family. The style hints steer Qt to a similar font when
    // the named family is not installed.
    const char* family = FontFaceName(face);
    if (family[0] != '\0') {
        font.setFamily(QString::fromLatin1(family));
        switch (face) {
            case kFaceCourierNew:
                font.setStyleHint(QFont::TypeWriter);
                font.setFixedPitch(true);
                break;
            case kFaceTimesNewRoman:
                font.setStyleHint(QFont::Serif);
                break;
            default:
                font.setStyleHint(QFont::SansSerif);
                break;
        }
    }
    // Adding 36, half of 72, rounds to the nearest pixel: size 10 at 96 dpi gives 996 / 72, so 13.
    // The 64-bit product cannot overflow.
    if (size > 0 && dpiY > 0) {
        // Points to pixels of the em height, rounded as the integer scaling of the screen does.
        font.setPixelSize(static_cast<int>((int64_t{size} * dpiY + 36) / 72));
    }
    // A null style leaves the weight and slant of Qt's default font.
    if (style != nullptr) {
        font.setWeight((*style & kStyleBold) != 0 ? QFont::Bold : QFont::Normal);
        font.setItalic((*style & kStyleItalic) != 0);
    }
    return font;
}

const QFont* QtFont::Acquire() {
    // The lambda tells the cache how to build the font from the current face, size and style. If
    // GetStyle fails, null is passed instead of a style of 0.
    return cache_.Acquire([this] {
        uint32_t style = 0;
        const bool hasStyle = GetStyle(&style);
        return std::make_unique<QFont>(
            MakeFont(GetFace(), GetSize(), hasStyle ? &style : nullptr, ScreenDpiY()));
    });
}

void QtFont::Release() {
    if (const uint32_t pending = cache_.Release()) {
        OnChanged(pending);
    }
}

// QtPen

void QtPen::OnChanged(uint32_t mask) {
    if (cache_.Changed(mask, kPenMixMode)) {
        PenBase::OnChanged(mask);
    }
}

std::unique_ptr<QPen> QtPen::MakePen(int style, int width, const Colour& colour) {
    // An unknown style gives no pen, so Acquire's callers have to expect null.
    if (style < 0 || style > kPenDotted) {
        return nullptr;
    }
    auto pen = std::make_unique<QPen>(ToQColor(colour));
    // Qt takes width 0 as a cosmetic pen that ignores scaling, so 0 and negative widths become 1.
    pen->setWidth(std::max(width, 1));
    // Thin lines get flat ends and sharp corners; from width 2 both are round.
    if (width <= 1) {
        pen->setCapStyle(Qt::FlatCap);
        pen->setJoinStyle(Qt::MiterJoin);
    } else {
        pen->setCapStyle(Qt::RoundCap);
        pen->setJoinStyle(Qt::RoundJoin);
    }
    if (style == kPenDotted) {
        // Three pixels on, three off.
        pen->setDashPattern({3.0, 3.0});
    }
    return pen;
}

const QPen* QtPen::Acquire() {
    return cache_.Acquire([this] {
        Colour colour;
        GetColour(&colour);
        return MakePen(GetStyle(), GetWidth(), colour);
    });
}

void QtPen::Release() {
    // A mask of 0 means nothing is pending, and no notification is sent.
    if (const uint32_t pending = cache_.Release()) {
        OnChanged(pending);
    }
}

// QtBrush

void QtBrush::OnChanged(uint32_t mask) {
    if (cache_.Changed(mask, 0)) {
        BrushBase::OnChanged(mask);
    }
}

const QBrush* QtBrush::Acquire() {
    // The return type is spelled out because the branches return both nullptr and a pointer
    // object, which could not be deduced as one type.
    return cache_.Acquire([this]() -> std::unique_ptr<QBrush> {
        const int style = GetStyle();
        if (style < 0 || style > kBrushHollow) {
            return nullptr;
        }
        // A hollow brush fills nothing, so its colour is not read. It is still an object, unlike
        // the null for an unknown style.
        if (style == kBrushHollow) {
            return std::make_unique<QBrush>(Qt::NoBrush);
        }
        Colour colour;
        GetColour(&colour);
        return std::make_unique<QBrush>(ToQColor(colour));
    });
}

void QtBrush::Release() {
    if (const uint32_t pending = cache_.Release()) {
        OnChanged(pending);
    }
}

}  // namespace gui::qt
