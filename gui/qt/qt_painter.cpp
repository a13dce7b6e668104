// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_painter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QVector>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/qt/qt_convert.h"
#include "gui/qt/qt_drawing.h"

namespace gui::qt {
namespace {

// The one-pixel black pen and the white brush that every paint starts with.
QPen SurfacePen() {
    QPen pen(Qt::black, 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Qt's alignment of a text placement (kText* bits).
int AlignmentFlags(uint32_t placement) {
    // Qt prints the text on one line, line breaks becoming spaces, and takes "&" as the mark that
    // underlines the next character; "&&" shows one "&".
    int flags = Qt::TextSingleLine | Qt::TextShowMnemonic;
    // When both bits are set, right wins over centred, and below, bottom wins over centred; with
    // neither bit the text goes left and to the top.
    flags |= (placement & kTextRight) != 0     ? Qt::AlignRight
             : (placement & kTextHCentre) != 0 ? Qt::AlignHCenter
                                               : Qt::AlignLeft;
    flags |= (placement & kTextBottom) != 0    ? Qt::AlignBottom
             : (placement & kTextVCentre) != 0 ? Qt::AlignVCenter
                                               : Qt::AlignTop;
    return flags;
}

// A rectangle that misses the area (0, 0)-(width - 1, height - 1) altogether.
bool Misses(const Rect& r, int width, int height) {
    // Both corners belong to the rectangle: x1 = 0 still touches the first column, while x0 =
    // width lies just past the last.
    return r.x1 < 0 || r.y1 < 0 || r.x0 >= width || r.y0 >= height;
}

// Whether mask bit (x, y) is set; bits outside the mask count as 0.
bool MaskBit(const common::Bitmap& mask, int x, int y) {
    // Only the upper bounds are tested, as DrawBitmap passes coordinates already cut to the image,
    // which are not negative. GetPixel takes the row first.
    return x < mask.width && y < mask.height && mask.GetPixel(y, x) != 0;
}

// Selects a font, pen or brush description that gives something: its Qt object becomes the
// surface's, and the surface's former one is kept for the deselection.
template <typename Description, typename Handle>
void Select(Description* description, Description*& selected, Handle& previous, Handle& surface) {
    if (description == nullptr || !description->IsSet()) {
        return;
    }
    // Nothing may be selected yet: a second Select would overwrite the saved former object with
    // the first selection, and the first use would never be given back. When Acquire gives null,
    // the surface stays as it was.
    if (const Handle* handle = description->Acquire()) {
        selected = description;
        previous = surface;
        surface = *handle;
    }
}

// Gives the selected description's Qt object back and puts the surface's former one back.
template <typename Description, typename Handle>
void Deselect(Description*& selected, const Handle& previous, Handle& surface) {
    if (selected == nullptr) {
        return;
    }
    // Clearing the pointer makes a second Deselect do nothing, so one Acquire is met by one
    // Release.
    Description* description = std::exchange(selected, nullptr);
    surface = previous;
    description->Release();
}

}  // namespace

QtPainter::QtPainter() = default;

QtPainter::~QtPainter() {
    // The surface may be gone: only the uses are given back.
    if (selectedFont_ != nullptr) {
        std::exchange(selectedFont_, nullptr)->Release();
    }
    if (selectedPen_ != nullptr) {
        std::exchange(selectedPen_, nullptr)->Release();
    }
    if (selectedBrush_ != nullptr) {
        std::exchange(selectedBrush_, nullptr)->Release();
    }
    // Only the QPainter that Begin made is ended; one handed in through SetTarget is left to its
    // owner.
    if (ownDevice_) {
        ownDevice_->end();
    }
}

QtFont* QtPainter::QtFontOf() const {
    // The cast relies on font_ holding a QtFont, as GetFont makes it. An empty font_ gives null,
    // which Select skips; the pen and brush work alike.
    return static_cast<QtFont*>(font_.get());
}

QtPen* QtPainter::QtPenOf() const {
    return static_cast<QtPen*>(pen_.get());
}

QtBrush* QtPainter::QtBrushOf() const {
    return static_cast<QtBrush*>(brush_.get());
}

Font* QtPainter::GetFont() {
    // Made at the first request. Until a font that sets something is selected, text uses the
    // window's own font, as lines use the default black pen.
    if (!font_) {
        font_ = std::make_unique<QtFont>(this);
    }
    return font_.get();
}

Pen* QtPainter::GetPen() {
    if (!pen_) {
        pen_ = std::make_unique<QtPen>(this);
    }
    return pen_.get();
}

Brush* QtPainter::GetBrush() {
    if (!brush_) {
        brush_ = std::make_unique<QtBrush>(this);
    }
    return brush_.get();
}

void QtPainter::SetTarget(QWidget* window, QPainter* device) {
    // The target is fixed between Begin and End: with another device, End would restore a QPainter
    // whose state Begin never saved.
    if (painting_) {
        return;
    }
    window_ = window;
    // A null device makes Begin open its own QPainter on the window. End clears device_, so a
    // device given here serves one paint and must be set again for the next.
    device_ = device;
}

// A successful Begin needs its End before the next Begin, since a second one would select again
// over descriptions still in use. The surface gets its defaults first, then the descriptions that
// set something replace them.
bool QtPainter::Begin() {
    if (window_ == nullptr) {
        return false;
    }
    painting_ = true;
    if (device_ == nullptr) {
        // Qt paints on a widget only from inside its paint event.
        if (!window_->testAttribute(Qt::WA_WState_InPaintEvent)) {
            // A failed start clears the flag, so that End does nothing and SetTarget works again.
            painting_ = false;
            return false;
        }
        ownDevice_ = std::make_unique<QPainter>();
        if (!ownDevice_->begin(window_)) {
            ownDevice_.reset();
            painting_ = false;
            return false;
        }
        device_ = ownDevice_.get();
    }
    // Matched by the restore in End, so that the hints, pens and modes set during the paint do not
    // reach a caller that goes on using the same QPainter.
    device_->save();
    // Without antialiasing a pixel is either drawn or not, which the pixel stepping in DrawLine
    // and the exclusive-or pen depend on.
    device_->setRenderHint(QPainter::Antialiasing, false);
    device_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    device_->setBackgroundMode(Qt::TransparentMode);
    // These members hold the surface's state; font, pen and colour reach the device only when a
    // Prepare function sets them before drawing.
    surfaceFont_ = window_->font();
    surfacePen_ = SurfacePen();
    surfaceBrush_ = QBrush(Qt::white);
    savedTextColour_ = QColor(Qt::black);
    textColour_ = savedTextColour_;
    Colour colour;
    // The text colour and the mix mode are not part of the selected Qt objects, so they are read
    // from the descriptions separately.
    if (font_ && font_->GetColour(&colour)) {
        textColour_ = ToQColor(colour);
    }
    savedMix_ = Mix::kCopy;
    mix_ = pen_ && pen_->GetMixMode() == kMixXor ? Mix::kXor : Mix::kCopy;
    SelectFont();
    SelectPen();
    SelectBrush();
    return true;
}

void QtPainter::End() {
    if (!painting_) {
        return;
    }
    textColour_ = savedTextColour_;
    DeselectFont();
    mix_ = savedMix_;
    DeselectPen();
    DeselectBrush();
    if (device_ != nullptr) {
        // Must come before the QPainter is ended, which would leave no state to restore.
        device_->restore();
        if (ownDevice_) {
            ownDevice_->end();
            ownDevice_.reset();
        }
        device_ = nullptr;
    }
    painting_ = false;
}

void QtPainter::SelectFont() {
    Select(QtFontOf(), selectedFont_, previousFont_, surfaceFont_);
}

void QtPainter::DeselectFont() {
    Deselect(selectedFont_, previousFont_, surfaceFont_);
}

void QtPainter::SelectPen() {
    Select(QtPenOf(), selectedPen_, previousPen_, surfacePen_);
}

void QtPainter::DeselectPen() {
    Deselect(selectedPen_, previousPen_, surfacePen_);
}

void QtPainter::SelectBrush() {
    Select(QtBrushOf(), selectedBrush_, previousBrush_, surfaceBrush_);
}

void QtPainter::DeselectBrush() {
    Deselect(selectedBrush_, previousBrush_, surfaceBrush_);
}

void QtPainter::OnFontChanged(uint32_t mask) {
    if ((mask & kFontColour) != 0) {
        // Outside a paint there is no surface to recolour; the next Begin reads the colour afresh.
        if (device_ == nullptr) {
            return;
        }
        Colour colour;
        textColour_ = font_ && font_->GetColour(&colour) ? ToQColor(colour) : savedTextColour_;
        // A colour change alone leaves the selected font in place; with another bit set the font
        // is selected anew.
        if (mask == kFontColour) {
            return;
        }
    }
    // Deselecting first gives the old font back and returns the surface to its former one, so that
    // the following selection saves that one and not the old selection.
    DeselectFont();
    if (device_ != nullptr) {
        SelectFont();
    }
}

void QtPainter::OnPenChanged(uint32_t mask) {
    if ((mask & kPenMixMode) != 0) {
        if (device_ == nullptr) {
            return;
        }
        const int mode = pen_ ? pen_->GetMixMode() : 0;
        // A mode other than exclusive-or or copy goes back to the mode saved by Begin, which is
        // copy.
        mix_ = mode == kMixXor ? Mix::kXor : mode == kMixCopy ? Mix::kCopy : savedMix_;
        if (mask == kPenMixMode) {
            return;
        }
    }
    DeselectPen();
    if (device_ != nullptr) {
        SelectPen();
    }
}

void QtPainter::OnBrushChanged(uint32_t) {
    // The mask is not looked at: whatever changed, the brush is selected anew.
    DeselectBrush();
    if (device_ != nullptr) {
        SelectBrush();
    }
}

void QtPainter::PrepareLines() {
    device_->setPen(surfacePen_);
    // Without a device brush, drawRect gives the outline only; insides are filled separately with
    // fillRect.
    device_->setBrush(Qt::NoBrush);
    // Set on every call, because the mode stays on the device and the text and copy functions
    // switch it back to source-over.
    device_->setCompositionMode(mix_ == Mix::kXor ? QPainter::RasterOp_SourceXorDestination
                                                  : QPainter::CompositionMode_SourceOver);
}

void QtPainter::PrepareText() {
    device_->setPen(QPen(textColour_));
    device_->setFont(surfaceFont_);
    // Text is drawn over the background even when the pen mixes by exclusive-or.
    device_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void QtPainter::PrepareCopy() {
    device_->setPen(Qt::NoPen);
    device_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void QtPainter::DrawLine(const QPoint& from, const QPoint& to) {
    if (from == to) {
        return;
    }
    // Wider pens are left to Qt, with its own treatment of ends and patterns.
    if (surfacePen_.width() > 1) {
        device_->drawLine(from, to);
        return;
    }
    // One-pixel lines step from the first point and leave out the last, whichever way they run
    // (Qt's own lines drop the right-hand end), each pixel once, so that an exclusive-or pen
    // inverts every pixel of a closed figure exactly once. A dotted pen shows three pixels on,
    // three off.
    const bool dotted = surfacePen_.style() != Qt::SolidLine;
    const int dx = std::abs(to.x() - from.x());
    const int dy = std::abs(to.y() - from.y());
    const int stepX = to.x() > from.x() ? 1 : -1;
    const int stepY = to.y() > from.y() ? 1 : -1;
    const int count = std::max(dx, dy);
    QVector<QPoint> points;
    points.reserve(count);
    int x = from.x();
    int y = from.y();
    // The longer direction moves one pixel per step, and the error decides when the shorter one
    // follows. From (0, 0) to (5, 2) the count is 5 and the error starts at 2, which gives (0, 0),
    // (1, 0), (2, 1), (3, 1), (4, 2); the loop stops on reaching (5, 2), which stays undrawn.
    int error = dx >= dy ? dx / 2 : dy / 2;
    for (int i = 0; i < count; ++i) {
        // Pixels 0 to 2 show, 3 to 5 do not, 6 to 8 show again. The count starts at 0 for each
        // line, so the pattern does not run on round a corner.
        if (!dotted || (i / 3) % 2 == 0) {
            points.push_back(QPoint(x, y));
        }
        if (dx >= dy) {
            x += stepX;
            error -= dy;
            if (error < 0) {
                y += stepY;
                error += dx;
            }
        } else {
            y += stepY;
            error -= dx;
            if (error < 0) {
                x += stepX;
                error += dy;
            }
        }
    }
    // The pattern is already in the choice of points, so they are drawn with a solid pen. The
    // surface's pen goes back on the device afterwards for further drawing under the same
    // PrepareLines.
    QPen dot = surfacePen_;
    dot.setStyle(Qt::SolidLine);
    dot.setWidth(1);
    device_->setPen(dot);
    device_->drawPoints(points.constData(), static_cast<int>(points.size()));
    device_->setPen(surfacePen_);
}

bool QtPainter::MoveTo(int x, int y) {
    if (device_ == nullptr) {
        return false;
    }
    position_ = QPoint(x, y);
    return true;
}

bool QtPainter::LineTo(int x, int y) {
    if (device_ == nullptr) {
        return false;
    }
    PrepareLines();
    const QPoint to(x, y);
    DrawLine(position_, to);
    // The end point becomes the next start although a one-pixel pen has not drawn it, so a chain
    // of calls draws each joint once.
    position_ = to;
    return true;
}

bool QtPainter::Polyline(const Point* points, int count) {
    if (points == nullptr || count < 1 || device_ == nullptr) {
        return false;
    }
    PrepareLines();
    // Each segment draws its start and leaves its end to the next, so with a one-pixel pen the
    // last point stays undrawn. A single point draws nothing and still returns true.
    for (int i = 1; i < count; ++i) {
        DrawLine(QPoint(points[i - 1].x, points[i - 1].y), QPoint(points[i].x, points[i].y));
    }
    return true;
}

bool QtPainter::GetTextExtent(const common::WideString& text, int* width, int* height) {
    int w = 0;
    int h = 0;
    bool ok = true;
    // An empty text measures 0 by 0 and succeeds even without a device.
    if (text.Length() > 0) {
        ok = device_ != nullptr;
        if (ok) {
            // Measured for the paint device, so that its resolution counts as it does when the
            // text is drawn.
            const QFontMetrics metrics(surfaceFont_, device_->device());
            w = metrics.horizontalAdvance(ToQString(text));
            h = metrics.height();
        }
    }
    // The sizes are written on failure too, as 0 by 0; either pointer may be null.
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
    return ok;
}

int QtPainter::DrawTextIn(const common::WideString& text, const QRect& rect, uint32_t placement,
                          bool clip) {
    if (device_ == nullptr || text.Length() == 0) {
        return 0;
    }
    PrepareText();
    int flags = AlignmentFlags(placement);
    if (!clip) {
        flags |= Qt::TextDontClip;
    }
    QRect bounds;
    device_->drawText(rect, flags, ToQString(text), &bounds);
    const int height = QFontMetrics(surfaceFont_, device_->device()).height();
    // For centred or bottom text the result runs from the top of the rectangle to the lower edge
    // of the line. With the top at 10, a height of 40 and a font height of 16, centred text starts
    // at 22 and gives 22 + 16 - 10 = 28; at the top it would give 16.
    if ((placement & (kTextVCentre | kTextBottom)) != 0) {
        return bounds.top() + height - rect.top();
    }
    return height;
}

int QtPainter::DrawText(const common::WideString& text, int x, int y) {
    // The empty rectangle only anchors the text, which runs right and down from (x, y) because
    // clipping is off.
    return DrawTextIn(text, QRect(x, y, 0, 0), kTextLeftTop, false);
}

int QtPainter::DrawTextAligned(const common::WideString& text, int x0, int y0, int x1, int y1,
                               uint32_t alignment) {
    return DrawTextIn(text, QRect(x0, y0, x1 - x0, y1 - y0), TextPlacement(alignment), true);
}

bool QtPainter::DrawRectangle(int x0, int y0, int x1, int y1) {
    if (device_ == nullptr) {
        return true;
    }
    // The corners count as part of the rectangle, so x from 2 to 5 is 4 pixels wide.
    const Rect r = Rect{x0, y0, x1, y1}.Normalised();
    const int width = r.x1 - r.x0 + 1;
    const int height = r.y1 - r.y0 + 1;
    // 0 stands for no outline; a pen of width 0, which Qt draws one pixel thin, counts as 1.
    const int penWidth = surfacePen_.style() == Qt::NoPen ? 0 : std::max(surfacePen_.width(), 1);
    PrepareLines();
    // The inside and the outline do not overlap, so an exclusive-or pen inverts every pixel once.
    if (penWidth == 1) {
        // With two pixels or fewer in either direction the outline leaves no inside to fill.
        if (width > 2 && height > 2) {
            device_->fillRect(QRect(r.x0 + 1, r.y0 + 1, width - 2, height - 2), surfaceBrush_);
        }
        const QPoint corners[] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
        // Each side leaves its last corner to the next one: a rectangle of 4 by 3 gets 3 + 2 + 3 +
        // 2 = 10 pixels, its whole outline.
        for (int i = 0; i < 4; ++i) {
            DrawLine(corners[i], corners[(i + 1) % 4]);
        }
        // Here the four lines have equal ends and draw nothing, so the one pixel is set directly.
        if (width == 1 && height == 1) {
            device_->drawPoint(r.x0, r.y0);
        }
    } else {
        device_->fillRect(QRect(r.x0, r.y0, width, height), surfaceBrush_);
        if (penWidth > 1) {
            // Qt's outline reaches one pixel further than the size it is given, so the size less
            // one centres the pen on r.x1 and r.y1.
            device_->drawRect(QRect(r.x0, r.y0, width - 1, height - 1));
        }
    }
    return true;
}

bool QtPainter::DrawFrame(int x0, int y0, int x1, int y1) {
    if (device_ == nullptr) {
        return false;
    }
    // LineTo moves the current position, so it is kept here and put back for the caller.
    const QPoint old = position_;
    MoveTo(x0, y0);
    LineTo(x1, y0);
    LineTo(x1, y1);
    LineTo(x0, y1);
    LineTo(x0, y0);
    position_ = old;
    return true;
}

bool QtPainter::FillRect(int x0, int y0, int x1, int y1) {
    // A brush description must be selected; the surface's white default is not used for filling
    // here.
    if (device_ == nullptr || selectedBrush_ == nullptr) {
        return false;
    }
    // Reversed corners draw nothing and still succeed; they are not swapped as in DrawRectangle.
    if (x1 >= x0 && y1 >= y0) {
        PrepareCopy();
        device_->fillRect(QRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1), surfaceBrush_);
    }
    return true;
}

bool QtPainter::DrawBitmap(const common::Bitmap& image, const Rect* source, const Rect* destination,
                           const common::Bitmap* mask) {
    if (window_ == nullptr || device_ == nullptr || image.width <= 0 || image.height <= 0) {
        return false;
    }
    const Rect src =
        source != nullptr ? source->Normalised() : Rect{0, 0, image.width - 1, image.height - 1};
    // A source or destination wholly outside its area leaves nothing to draw, which counts as
    // success.
    if (Misses(src, image.width, image.height)) {
        return true;
    }
    const int clientWidth = window_->width();
    const int clientHeight = window_->height();
    // Without a destination the image is stretched over the whole window.
    const Rect dst = destination != nullptr ? destination->Normalised()
                                            : Rect{0, 0, clientWidth - 1, clientHeight - 1};
    if (Misses(dst, clientWidth, clientHeight)) {
        return true;
    }
    // Only the part of the source inside the image is read; the destination shrinks with it.
    const Rect cut = src.Intersected(Rect{0, 0, image.width - 1, image.height - 1});
    // The scale comes from the source as asked for, not from its cut part, so cutting does not
    // stretch what remains.
    const double scaleX = double(dst.x1 - dst.x0 + 1) / (src.x1 - src.x0 + 1);
    const double scaleY = double(dst.y1 - dst.y0 + 1) / (src.y1 - src.y0 + 1);
    const auto edge = [](int origin, int offset, double scale) {
        return origin + static_cast<int>(std::lround(offset * scale));
    };
    // Source 0 to 9 of an image 5 wide is cut to 0 to 4; onto 0 to 19 the scale is 2, so the
    // target runs from 0 to 5 * 2 - 1 = 9. Rounding the edges and not the size lets neighbouring
    // parts meet without a gap.
    const QRect target(
        QPoint(edge(dst.x0, cut.x0 - src.x0, scaleX), edge(dst.y0, cut.y0 - src.y0, scaleY)),
        QPoint(edge(dst.x0, cut.x1 + 1 - src.x0, scaleX) - 1,
               edge(dst.y0, cut.y1 + 1 - src.y0, scaleY) - 1));
    // Strong shrinking can round both edges to the same pixel.
    if (target.isEmpty()) {
        return true;
    }
    const int width = cut.x1 - cut.x0 + 1;
    const int height = cut.y1 - cut.y0 + 1;
    QImage pixels(width, height, mask != nullptr ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < width; ++x) {
            uint32_t colour = 0;
            image.GetColour(cut.y0 + y, cut.x0 + x, &colour);
            // The mask is read at the image's coordinates, not the destination's; where it is
            // smaller than the image, the image is hidden.
            const bool shown = mask == nullptr || MaskBit(*mask, cut.x0 + x, cut.y0 + y);
            // Shown pixels get full alpha; hidden ones are fully transparent, so drawing
            // source-over leaves what is beneath them.
            row[x] = shown ? 0xFF000000u | colour : 0;
        }
    }
    PrepareCopy();
    device_->drawImage(target, pixels);
    return true;
}

}  // namespace gui::qt
