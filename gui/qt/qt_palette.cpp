// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_palette.h"

#include <QApplication>
#include <QPalette>

namespace gui::qt {

// Takes one snapshot of the application's Qt palette and maps seven of its roles to the 3-D look's
// colours, so a later palette change shows only after another call.
SystemColours PaletteColours() {
    const QPalette palette = QApplication::palette();
    // The high byte is forced to FF: red 12, green 34, blue 56 (hex) give 0xFF123456.
    auto opaque = [&palette](QPalette::ColorGroup group, QPalette::ColorRole role) {
        return 0xFF000000u | palette.color(group, role).rgb();
    };
    SystemColours colours;
    colours.face = opaque(QPalette::Active, QPalette::Button);
    colours.highlight = opaque(QPalette::Active, QPalette::Light);
    colours.light = opaque(QPalette::Active, QPalette::Midlight);
    colours.shadow = opaque(QPalette::Active, QPalette::Dark);
    colours.darkShadow = opaque(QPalette::Active, QPalette::Shadow);
    colours.buttonText = opaque(QPalette::Active, QPalette::ButtonText);
    colours.greyText = opaque(QPalette::Disabled, QPalette::Text);
    return colours;
}

}  // namespace gui::qt
