// SPDX-License-Identifier: GPL-2.0-or-later
// Conversions between the toolkit's values and Qt's.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include "common/strings.h"
#include "gui/types.h"

namespace gui::qt {

inline QString ToQString(const common::WideString& text) {
    return QString::fromUtf16(text.WStr(), text.Length());
}

inline common::WideString FromQString(const QString& text) {
    common::WideString out;
    out.AssignW(reinterpret_cast<const char16_t*>(text.utf16()));
    return out;
}

inline void FromQRect(const QRect& rect, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    x = rect.x();
    y = rect.y();
    w = rect.width();
    h = rect.height();
}

// The colour without its alpha, as the screen shows it; an unset colour is black.
inline QColor ToQColor(const Colour& colour) {
    return colour.isNull ? QColor(Qt::black) : QColor(QRgb(0xFF000000u | colour.argb));
}

}  // namespace gui::qt
