// SPDX-License-Identifier: GPL-2.0-or-later
// Widgets without a window system for the tests of the toolkit's platform-free layers: each
// keeps what the platform would and records what the tests look at.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/drawing.h"
#include "gui/painter.h"
#include "gui/widget_base.h"

namespace gui::test {

// A painter that draws nothing and succeeds.
class NullPainter : public Painter {
public:
    void OnFontChanged(uint32_t) override {}
    void OnPenChanged(uint32_t) override {}
    void OnBrushChanged(uint32_t) override {}
    Font* GetFont() override { return nullptr; }
    Pen* GetPen() override { return nullptr; }
    Brush* GetBrush() override { return nullptr; }
    bool Begin() override {
        painting = true;
        ++begins;
        return true;
    }
    void End() override { painting = false; }
    bool IsPainting() const override { return painting; }
    bool MoveTo(int, int) override { return true; }
    bool LineTo(int, int) override { return true; }
    bool GetTextExtent(const common::WideString&, int*, int*) override { return true; }
    int DrawText(const common::WideString&, int, int) override { return 0; }
    int DrawTextAligned(const common::WideString&, int, int, int, int, uint32_t) override {
        return 0;
    }
    bool DrawRectangle(int, int, int, int) override { return true; }
    bool DrawFrame(int, int, int, int) override { return true; }
    bool FillRect(int, int, int, int) override { return true; }
    bool DrawBitmap(const common::Bitmap&, const Rect*, const Rect*,
                    const common::Bitmap*) override {
        return true;
    }

    bool painting = false;
    int begins = 0;
};

// One OnPaint call as a widget saw it.
struct PaintCall {
    Rect whole;
    Rect dirty;
    Rect clip;
};

// What the fakes share: counters of events and paints, and an optional measure answer.
struct FakeRecord {
    int moved = 0;
    int resized = 0;
    int invalidations = 0;
    std::vector<PaintCall> paints;
    // A control of alignment 15 that measures itself answers these widths.
    bool measures = false;
    int32_t compactWidth = 0;
    int32_t fullWidth = 0;

    bool Paint(Painter* painter, const Rect* whole, const Rect* dirty, Rect* measure) {
        if (measure != nullptr) {
            if (!measures) {
                return false;
            }
            measure->x0 = compactWidth;
            measure->x1 = fullWidth;
            return true;
        }
        PaintCall call{*whole, *dirty, {}};
        painter->GetClipRect(call.clip);
        paints.push_back(call);
        return true;
    }
};

inline void CountMoved(Widget* widget);
inline void CountResized(Widget* widget);

// A widget of the kind Base that records its paints and invalidations (reached through its tag
// too) and otherwise does nothing a platform would.
template <typename Base>
class Recording : public Base {
public:
    Recording() { this->Tag() = reinterpret_cast<uintptr_t>(&record); }

    bool SyncFromPlatform(bool, bool, bool) override { return false; }
    bool OnPaint(Painter* painter, const Rect* whole, const Rect* dirty, Rect* measure) override {
        return record.Paint(painter, whole, dirty, measure);
    }
    void Invalidate(int32_t, int32_t, int32_t, int32_t) override { ++record.invalidations; }
    bool Close() override { return false; }
    Cursor* GetCursor() override { return nullptr; }

    FakeRecord record;
};

// A control; windowless ones are painted through their parent's painter.
class FakeControl : public Recording<ControlBase> {
public:
    FakeControl(int32_t align, int32_t x, int32_t y, int32_t w, int32_t h, bool windowless = true) {
        StoreAlign(align);
        SetDesign(x, y, w, h);
        SetWindowless(windowless);
        StoreGeometry(x, y, w, h, true);
        MovedHandler() = &CountMoved;
        ResizedHandler() = &CountResized;
    }

    void SetDesignRect(int32_t x, int32_t y, int32_t w, int32_t h) { SetDesign(x, y, w, h); }

    bool GetClientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) override {
        return WholeClientRect(*this, x, y, w, h);
    }
};

// The client rectangle of a window: the bounds' size less the padding.
inline bool PaddedClientRect(const WindowBase& window, int32_t& x, int32_t& y, int32_t& w,
                             int32_t& h) {
    int32_t padding[4];
    window.GetPadding(padding);
    const auto [bx, by, bw, bh] = BoundsOf(window);
    x = padding[0];
    y = padding[1];
    w = std::max(bw - padding[0] - padding[2], 0);
    h = std::max(bh - padding[1] - padding[3], 0);
    return true;
}

// A window of the kind Base that records its paints and invalidations and counts the reads of
// its client rectangle, the bounds less the padding.
template <typename Base>
class RecordingWindow : public Recording<Base> {
public:
    RecordingWindow() : font_(nullptr) {}

    bool GetClientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) override {
        ++clientRectReads;
        return PaddedClientRect(*this, x, y, w, h);
    }
    Font& GetFont() override { return font_; }

    int clientRectReads = 0;

private:
    FontBase font_;
};

class FakePanel : public RecordingWindow<PanelBase> {
public:
    FakePanel(int32_t align, int32_t x, int32_t y, int32_t w, int32_t h) {
        StoreAlign(align);
        SetDesign(x, y, w, h);
        SetWindowless(true);
        StoreGeometry(x, y, w, h, true);
    }
};

// A top-level window with a painter of its own, as a platform window has.
class FakeWindow : public RecordingWindow<TopLevelWindowBase> {
public:
    FakeWindow(int32_t w, int32_t h) { StoreGeometry(0, 0, w, h, true); }

    Painter* GetPainter(int32_t& originX, int32_t& originY) override {
        originX = 0;
        originY = 0;
        return &painter;
    }
    bool IsWindowless() const override { return false; }
    bool OnCreate() override { return true; }

    NullPainter painter;
};

inline FakeRecord& RecordOf(Widget* widget) {
    return *reinterpret_cast<FakeRecord*>(widget->Tag());
}

inline void CountMoved(Widget* widget) {
    ++RecordOf(widget).moved;
}

inline void CountResized(Widget* widget) {
    ++RecordOf(widget).resized;
}

// The widget operations that a platform class would give a top-level window, each doing nothing.
template <typename Base>
class Headless : public Base {
public:
    Headless() : font_(nullptr) {}

    bool SyncFromPlatform(bool, bool, bool) override { return false; }
    bool OnPaint(Painter*, const Rect*, const Rect*, Rect*) override { return true; }
    bool IsWindowless() const override { return false; }
    void Invalidate(int32_t, int32_t, int32_t, int32_t) override {}
    bool Close() override { return false; }
    bool GetClientRect(int32_t&, int32_t&, int32_t&, int32_t&) override { return false; }
    Cursor* GetCursor() override { return nullptr; }
    Font& GetFont() override { return font_; }
    bool OnCreate() override { return true; }

private:
    FontBase font_;
};

}  // namespace gui::test
