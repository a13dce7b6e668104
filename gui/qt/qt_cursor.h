// SPDX-License-Identifier: GPL-2.0-or-later
// The mouse pointer shape of a widget as a Qt cursor: none of its own (the widget's default),
// the system's pointing hand, or a 32 x 32 shape built from a bitmap. A custom shape is shared by
// every QtCursor that was assigned from it and goes with the last of them.
#pragma once

#include <QCursor>

#include "gui/drawing.h"

namespace gui::qt {

class QtCursor : public Cursor {
public:
    // callback (may be null) is told before and after each change of shape, with context.
    QtCursor(ChangeCallback callback, void* context) : callback_(callback), context_(context) {}
    QtCursor(const QtCursor&) = delete;
    QtCursor& operator=(const QtCursor&) = delete;
    ~QtCursor() override;

    void Assign(const Cursor* other) override;
    void Reset() override;
    bool SetKind(int kind) override;
    using Cursor::CreateFromImage;
    bool CreateFromImage(const common::Bitmap& image, int hotX, int hotY, const Colour* white,
                         const Colour* black, const Colour* transparent,
                         const Colour* inverted) override;

    int Kind() const { return kind_; }
    // The shape to show, or null for the widget's default.
    const QCursor* Handle() const { return handle_; }

    // Custom shapes alive in the process.
    static int LiveCustomShapes();
    // How often the hand shape was fetched from the system.
    static int HandLoads();

private:
    void Notify(bool before);
    // Lets go of the current shape: a custom one is destroyed with its last holder.
    void ReleaseHandle();

    ChangeCallback callback_ = nullptr;
    void* context_ = nullptr;
    int kind_ = kCursorDefault;
    const QCursor* handle_ = nullptr;
    // Custom shapes only: the holders of the shape, shared by them; null while only one holds it.
    int* shareCount_ = nullptr;
};

}  // namespace gui::qt
