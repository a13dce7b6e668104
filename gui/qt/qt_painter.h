// SPDX-License-Identifier: GPL-2.0-or-later
// The painter over a QPainter. The owner sets the window painted and, when it has one, the
// QPainter to paint with (a paint event's, or one on a back-buffer image); without one, Begin
// opens a QPainter on the window, which Qt allows only inside the window's own paint event, so
// Begin fails elsewhere.
//
// The drawing follows the pixel rules of the classic Windows graphics interface that the
// toolkit's widgets were drawn for: rectangles cover x0..x1 and y0..y1 inclusive, lines leave out
// their last point, text is one transparent line, the exclusive-or pen mode inverts what it
// draws over, and bitmaps are stretched nearest-neighbour. The painter keeps its own surface
// state (font, text colour, pen, brush, mix mode), which every paint starts from the surface
// defaults: the window's font, black text, a black one-pixel pen, a white brush, copy mode.
#pragma once

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QPoint>
#include <memory>

#include "gui/painter.h"

class QPainter;
class QWidget;

namespace gui::qt {

class QtBrush;
class QtFont;
class QtPen;

class QtPainter : public Painter {
public:
    QtPainter();
    // Gives back the uses of a still-selected font, pen and brush; ends a QPainter it opened.
    ~QtPainter() override;

    void OnFontChanged(uint32_t mask) override;
    void OnPenChanged(uint32_t mask) override;
    void OnBrushChanged(uint32_t mask) override;
    Font* GetFont() override;
    Pen* GetPen() override;
    Brush* GetBrush() override;
    bool Begin() override;
    void End() override;
    bool IsPainting() const override { return painting_; }
    bool MoveTo(int x, int y) override;
    bool LineTo(int x, int y) override;
    // The lines without using or moving the current position.
    bool Polyline(const Point* points, int count) override;
    bool GetTextExtent(const common::WideString& text, int* width, int* height) override;
    int DrawText(const common::WideString& text, int x, int y) override;
    int DrawTextAligned(const common::WideString& text, int x0, int y0, int x1, int y1,
                        uint32_t alignment) override;
    bool DrawRectangle(int x0, int y0, int x1, int y1) override;
    bool DrawFrame(int x0, int y0, int x1, int y1) override;
    bool FillRect(int x0, int y0, int x1, int y1) override;
    // The part of the source that lies inside the image is drawn, into the matching part of
    // the destination; mask bits outside the mask count as 0.
    bool DrawBitmap(const common::Bitmap& image, const Rect* source, const Rect* destination,
                    const common::Bitmap* mask) override;

    // The window painted and the QPainter to paint with (null: Begin opens one). Only while
    // not painting; End clears the QPainter.
    void SetTarget(QWidget* window, QPainter* device);
    QWidget* Window() const { return window_; }
    QPainter* Device() const { return device_; }

private:
    enum class Mix { kCopy, kXor };

    void SelectFont();
    void DeselectFont();
    void SelectPen();
    void DeselectPen();
    void SelectBrush();
    void DeselectBrush();
    QtFont* QtFontOf() const;
    QtPen* QtPenOf() const;
    QtBrush* QtBrushOf() const;
    // Sets the QPainter up for lines, for text, or for fills and images.
    void PrepareLines();
    void PrepareText();
    void PrepareCopy();
    void DrawLine(const QPoint& from, const QPoint& to);
    // Draws a text line into the rectangle; the height of the text, or the distance from the
    // rectangle's top to the text's bottom when it is placed vertically.
    int DrawTextIn(const common::WideString& text, const QRect& rect, uint32_t placement,
                   bool clip);

    QWidget* window_ = nullptr;
    QPainter* device_ = nullptr;
    std::unique_ptr<QPainter> ownDevice_;
    bool painting_ = false;
    QPoint position_;

    // The surface state and what was selected into it.
    QFont surfaceFont_;
    QColor textColour_;
    QColor savedTextColour_;
    Mix mix_ = Mix::kCopy;
    Mix savedMix_ = Mix::kCopy;
    QPen surfacePen_;
    QBrush surfaceBrush_;
    QtFont* selectedFont_ = nullptr;
    QFont previousFont_;
    QtPen* selectedPen_ = nullptr;
    QPen previousPen_;
    QtBrush* selectedBrush_ = nullptr;
    QBrush previousBrush_;
};

// A painter bound to one window (image views and push buttons).
class QtWindowPainter : public QtPainter {};

}  // namespace gui::qt
