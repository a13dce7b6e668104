// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "tests/gui/fake_widgets.h"
#include "tests/gui/widget_bounds.h"

namespace gui::test {
namespace {

// Checks where the layout puts the children of a 400 x 300 window for the alignment codes, and how
// a toolbar hides children when space runs short. The fixture adds fake controls in order, and
// that order matters because an edge child takes its strip from the free area left by the ones
// before it. Tests that change the size go through Resize, which sets the bounds and then runs the
// layout, and the results are read back as x, y, width and height through PlaceOf.
Rect PlaceOf(const Widget* widget) {
    const Bounds bounds = BoundsOf(*widget);
    return Rect{bounds.x, bounds.y, bounds.w, bounds.h};  // x, y, width, height
}

class LayoutTest : public ::testing::Test {
protected:
    // The size is the design size. An edge alignment overrides one side of it, so a top child
    // given 10 x 40 ends up 400 x 40. The test deletes no control itself once the window has it.
    FakeControl* Add(int32_t align, int32_t w, int32_t h, int32_t priority = 0) {
        auto* control = new FakeControl(align, 0, 0, w, h);
        control->SetHidePriority(priority);
        window.AddChild(control);
        return control;
    }

    void Resize(int32_t w, int32_t h) {
        window.SetBounds(0, 0, w, h, kUnitPixels);
        window.Layout();
    }

    FakeWindow window{400, 300};
};

TEST_F(LayoutTest, ATopChildAndAFillChildShareTheClientArea) {
    FakeControl* top = Add(3, 10, 40);
    FakeControl* fill = Add(6, 10, 10);
    EXPECT_EQ(PlaceOf(top), (Rect{0, 0, 400, 40}));
    EXPECT_EQ(PlaceOf(fill), (Rect{0, 40, 400, 260}));
}

TEST_F(LayoutTest, PaddingShrinksTheAreaButNotTheChildsOrigin) {
    FakeControl* fill = Add(6, 10, 10);
    const int32_t padding[4] = {4, 3, 2, 1};
    window.SetPadding(padding);
    // The width loses 4 + 2 and the height 3 + 1, which gives 394 x 296, while the origin stays at
    // 0, 0 instead of moving to 4, 3.
    EXPECT_EQ(PlaceOf(fill), (Rect{0, 0, 394, 296}));
}

TEST_F(LayoutTest, TwoFillChildrenGetTheSameRectangle) {
    Add(1, 100, 10);
    FakeControl* first = Add(6, 10, 10);
    FakeControl* second = Add(6, 20, 20);
    // The left child leaves 300 of the 400 pixels. The first fill child does not use that area up,
    // so the second gets the same rectangle.
    EXPECT_EQ(PlaceOf(first), (Rect{100, 0, 300, 300}));
    EXPECT_EQ(PlaceOf(second), (Rect{100, 0, 300, 300}));
}

TEST_F(LayoutTest, ACentredChildUsesTheWholeClientAreaOnlyInTheFirstPlacement) {
    Add(1, 100, 10);
    FakeControl* centred = Add(5, 50, 20);
    // Centred in the full window: (400 - 50) / 2 = 175 and (300 - 20) / 2 = 140. Centring in the
    // 300 pixels right of the first child would have given x = 225.
    EXPECT_EQ(PlaceOf(centred), (Rect{175, 140, 50, 20}));
}

TEST_F(LayoutTest, EdgesAndCornersUseUpTheFreeArea) {
    struct Case {
        int32_t align;
        Rect expected;  // x, y, width, height
    };
    // Each child after a 30 x 20 child at the top-right corner (alignment 12, which takes
    // from the right) and a 10-pixel bottom band (alignment 4).
    const Case cases[] = {
        {1, {0, 0, 40, 290}},     {2, {330, 0, 40, 290}},  {3, {0, 0, 370, 25}},
        {7, {0, 135, 40, 20}},    {8, {330, 135, 40, 20}}, {9, {165, 0, 40, 25}},
        {10, {165, 265, 40, 25}}, {11, {0, 0, 40, 20}},    {13, {0, 270, 40, 20}},
        {14, {330, 270, 40, 20}}, {0, {7, 8, 40, 20}},
    };
    // The corner child and the band leave a free area of 370 x 290 at the origin. Alignment 2 thus
    // lands at 370 - 40 = 330, alignment 7 at (290 - 20) / 2 = 135, alignment 9 at (370 - 40) / 2
    // = 165 and alignment 10 at 290 - 25 = 265. Alignment 0 keeps its design position 7, 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        // Children of the previous case would still take space and shift the expected places.
        window.DeleteAllChildren();
        FakeControl* corner = Add(12, 30, 20);
        Add(4, 5, 10);
        auto* control = new FakeControl(c.align, 7, 8, 40,
                                        c.align == 3 || c.align == 9 || c.align == 10 ? 25 : 20);
        window.AddChild(control);
        EXPECT_EQ(PlaceOf(corner), (Rect{370, 0, 30, 20}));
        EXPECT_EQ(PlaceOf(control), c.expected);
    }
}

TEST_F(LayoutTest, HiddenChildrenTakeNoSpace) {
    FakeControl* hidden = Add(1, 100, 10);
    hidden->Show(false);
    FakeControl* fill = Add(6, 10, 10);
    window.Layout();
    EXPECT_EQ(PlaceOf(fill), (Rect{0, 0, 400, 300}));
}

// A toolbar: children lined up from the left at their design widths, hidden by priority as the
// window narrows and shown again as it widens.
TEST_F(LayoutTest, AToolbarHidesChildrenByPriorityAndShowsThemAgain) {
    std::vector<FakeControl*> bar;
    bar.push_back(new FakeControl(15, 20, 0, 50, 30));
    for (int32_t priority = 4; priority >= 1; --priority) {
        bar.push_back(Add(1, 40, 30, priority));
    }
    // Created first but added last, so the four prioritised children take their space before it.
    window.AddChild(bar[0]);
    auto visible = [&] {
        std::vector<bool> shown;
        for (FakeControl* control : bar) {
            shown.push_back(control->IsVisible(false));
        }
        return shown;
    };
    // bar[1..4] have priorities 4, 3, 2, 1; the measuring child is last and never hidden.
    Resize(210, 30);
    // 4 x 40 + 50 = 210 fits exactly. At 200 the child of priority 1 goes, leaving 170. At 150
    // priority 2 goes, leaving 130, and so on down to the 50 of the measuring child.
    EXPECT_EQ(visible(), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(PlaceOf(bar[0]), (Rect{160, 0, 50, 30}));
    Resize(200, 30);
    EXPECT_EQ(visible(), (std::vector<bool>{true, true, true, true, false}));
    Resize(150, 30);
    EXPECT_EQ(visible(), (std::vector<bool>{true, true, true, false, false}));
    Resize(100, 30);
    EXPECT_EQ(visible(), (std::vector<bool>{true, true, false, false, false}));
    Resize(60, 30);
    EXPECT_EQ(visible(), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_EQ(PlaceOf(bar[0]), (Rect{0, 0, 50, 30}));
    // One widening brings back the four hidden children together, so hiding keeps no lasting mark
    // on them.
    Resize(400, 30);
    EXPECT_EQ(visible(), (std::vector<bool>{true, true, true, true, true}));
}

TEST_F(LayoutTest, AMeasuringChildNarrowsToItsCompactWidthWhenSpaceRunsOut) {
    auto* measuring = new FakeControl(15, 10, 0, 40, 30);
    measuring->record.measures = true;
    measuring->record.compactWidth = 30;
    measuring->record.fullWidth = 80;
    window.AddChild(measuring);
    FakeControl* after = Add(1, 50, 30);

    Resize(400, 30);
    // The full width fits here, since 80 + 50 is below 400. In a 100-pixel window 130 is too much,
    // so the child falls to its compact 30 and the next one moves to x = 30.
    EXPECT_EQ(PlaceOf(measuring), (Rect{0, 0, 80, 30}));
    EXPECT_EQ(PlaceOf(after), (Rect{80, 0, 50, 30}));
    Resize(100, 30);
    EXPECT_EQ(PlaceOf(measuring), (Rect{0, 0, 30, 30}));
    EXPECT_EQ(PlaceOf(after), (Rect{30, 0, 50, 30}));
}

TEST_F(LayoutTest, WithoutAMeasureAnAlignment15ChildTakesItsDesignWidthAtLeastItsDesignX) {
    auto* control = new FakeControl(15, 0, 0, 40, 30);
    control->SetDesignRect(60, 0, 40, 30);
    window.AddChild(control);
    // The larger of design width 40 and design x 60 becomes the width, the child still starts at
    // 0, and the height is the window's.
    EXPECT_EQ(PlaceOf(control), (Rect{0, 0, 60, 300}));
}

TEST_F(LayoutTest, ALayoutStartedWhileOneRunsReturnsAtOnce) {
    FakeControl* child = Add(3, 10, 40);
    // The handler is a lambda without captures, and a static pointer is one way for it to reach
    // the window.
    static FakeWindow* target = nullptr;
    target = &window;
    child->ResizedHandler() = [](Widget*) { target->Layout(); };
    // Adding the child may already have read the client area, so the count is taken as a
    // difference.
    const int reads = window.clientRectReads;
    Resize(300, 300);
    // One read for the outer run only; the nested run from the resize handler stops at once.
    EXPECT_EQ(window.clientRectReads - reads, 1);
    EXPECT_EQ(PlaceOf(child), (Rect{0, 0, 300, 40}));
}

}  // namespace
}  // namespace gui::test
