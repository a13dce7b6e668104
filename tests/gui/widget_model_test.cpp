// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "gui/units.h"
#include "tests/gui/fake_widgets.h"
#include "tests/gui/widget_bounds.h"

namespace gui::test {
namespace {

// Checks the rules of the widget tree with fake widgets, whose records count moves, resizes and
// invalidations and keep the arguments of paints. Tests change a widget through its setters, then
// compare its bounds, its limits or that record, which shows both the new state and whether a
// handler ran for it. Widgets made with new are handed to a window or panel, which deletes them
// with itself; those on the stack stay without a parent. Rectangles passed to paints have
// inclusive corners, while bounds hold a position and a size.
struct Limits {
    int32_t minW, minH, maxW, maxH;
    bool operator==(const Limits&) const = default;
};

Limits LimitsOf(const Widget& widget) {
    Limits l{};
    widget.GetSizeLimits(l.minW, l.minH, l.maxW, l.maxH);
    return l;
}

TEST(WidgetModelTest, SizeLimitsSwapAMinimumAboveTheMaximumAndTakeNegativesAsZero) {
    FakeControl control(0, 0, 0, 7, 7);
    EXPECT_TRUE(control.SetSizeLimits(10, 10, 5, 5));
    // 10 above 5 is taken as minimum 5 and maximum 10. The control's 7 x 7 already fits between
    // them, so its bounds stay.
    EXPECT_EQ(LimitsOf(control), (Limits{5, 5, 10, 10}));
    EXPECT_EQ(BoundsOf(control), (Bounds{0, 0, 7, 7}));

    EXPECT_FALSE(control.SetSizeLimits(-1, 0, 0, 0));
    EXPECT_EQ(LimitsOf(control), (Limits{0, 0, 0, 0}));
}

TEST(WidgetModelTest, ShrinkingTheMaximumResizesOnceAndTheSameLimitsFireNothing) {
    FakeControl control(0, 0, 0, 50, 40);
    control.SetSizeLimits(0, 0, 30, 0);
    // The width is cut from 50 to 30. The height keeps its 40, because a maximum of 0 means no
    // limit.
    EXPECT_EQ(BoundsOf(control), (Bounds{0, 0, 30, 40}));
    EXPECT_EQ(control.record.resized, 1);
    EXPECT_EQ(control.record.moved, 0);
    control.SetSizeLimits(0, 0, 30, 0);
    EXPECT_EQ(control.record.resized, 1);
}

TEST(WidgetModelTest, SetBoundsKeepsANegativeSizeAppliesTheLimitsAndReportsChanges) {
    FakeControl control(0, 0, 0, 50, 40);
    control.SetSizeLimits(20, 0, 0, 0);

    EXPECT_TRUE(control.SetBounds(5, 6, -1, 40, kUnitPixels));
    // The width of -1 means keep the current 50, so this call only moves the control.
    EXPECT_EQ(BoundsOf(control), (Bounds{5, 6, 50, 40}));
    EXPECT_EQ(control.record.moved, 1);
    EXPECT_EQ(control.record.resized, 0);

    // The same rectangle: nothing changes and no handler runs.
    EXPECT_FALSE(control.SetBounds(5, 6, 50, 40, kUnitPixels));
    EXPECT_EQ(control.record.moved, 1);
    EXPECT_EQ(control.record.resized, 0);

    // Below the minimum width; a maximum of 0 does not limit the height.
    EXPECT_TRUE(control.SetBounds(5, 6, 3, 5000, kUnitPixels));
    EXPECT_EQ(BoundsOf(control), (Bounds{5, 6, 20, 5000}));
    EXPECT_EQ(control.record.moved, 1);
    EXPECT_EQ(control.record.resized, 1);
}

TEST(WidgetModelTest, SetBoundsConvertsMillimetresButKeepsANegativeSize) {
    ResetScreenMetrics();
    InitScreenMetrics(96, 96);
    FakeControl control(0, 0, 0, 50, 40);
    control.SetBounds(10, 10, -1, 10, kUnitMillimetres);
    // 10 mm are 53.9 pixels, rounded to 54, for the position and the height alike. The width is
    // negative and keeps its 50.
    EXPECT_EQ(BoundsOf(control), (Bounds{54, 54, 50, 54}));
    control.SetBounds(0, 0, -1, -1, kUnitTenthMillimetres);
    // -1 tenth of a millimetre is only about half a pixel, so converting before testing the sign
    // could turn a size to keep into a size of 0.
    EXPECT_EQ(BoundsOf(control), (Bounds{0, 0, 50, 54}));
    // The metrics are shared, so they are cleared again for the tests that follow.
    ResetScreenMetrics();
}

TEST(WidgetModelTest, UpdateLocksCountAndNeverGoBelowZero) {
    FakeControl control(0, 0, 0, 10, 10);
    // An unlock without a lock has to be ignored. If it counted to -1, the two locks and one
    // unlock below would end at 0, and the control would wrongly be unlocked.
    control.LockUpdates(false);
    EXPECT_FALSE(control.IsUpdateLocked());
    control.LockUpdates(true);
    control.LockUpdates(true);
    control.LockUpdates(false);
    EXPECT_TRUE(control.IsUpdateLocked());
    control.LockUpdates(false);
    EXPECT_FALSE(control.IsUpdateLocked());
}

TEST(WidgetModelTest, BackgroundColourRepaintsOnlyWhenItChanges) {
    FakeControl control(0, 0, 0, 10, 10);
    Colour out = Colour::Of(0x12345678u);
    EXPECT_FALSE(control.GetBackgroundColour(out));
    // With no colour set the call returns false and leaves the caller's variable untouched.
    EXPECT_EQ(out.argb, 0x12345678u);

    // An unset colour with another value is still the unset colour.
    control.SetBackgroundColour(Colour{true, 0x00ABCDEFu});
    EXPECT_EQ(control.record.invalidations, 0);
    control.SetBackgroundColour(Colour::Of(0xFF00FF00u));
    control.SetBackgroundColour(Colour::Of(0xFF00FF00u));
    // The second call passes the colour that is already set, so two calls cause one repaint.
    EXPECT_EQ(control.record.invalidations, 1);
    control.SetBackgroundColour(Colour::Of(0xFF0000FFu));
    EXPECT_EQ(control.record.invalidations, 2);
    EXPECT_TRUE(control.GetBackgroundColour(out));
    EXPECT_EQ(out, Colour::Of(0xFF0000FFu));
}

TEST(WidgetModelTest, RecursiveVisibilityAndEnablingStopAtAHiddenOrDisabledPanel) {
    FakeWindow window(400, 300);
    auto* panel = new FakePanel(0, 0, 0, 200, 100);
    auto* control = new FakeControl(0, 10, 10, 20, 20);
    ASSERT_TRUE(window.AddChild(panel));
    ASSERT_TRUE(panel->AddChild(control));

    EXPECT_TRUE(control->IsVisible(true));
    EXPECT_TRUE(control->IsEnabled(true));
    panel->Show(false);
    // Only the panel's flags change. The control keeps its own, which is why the checks with false
    // still succeed and those with true fail.
    panel->SetEnabled(false);
    EXPECT_TRUE(control->IsVisible(false));
    EXPECT_FALSE(control->IsVisible(true));
    EXPECT_TRUE(control->IsEnabled(false));
    EXPECT_FALSE(control->IsEnabled(true));

    // The top-level window's own visibility is not asked for enabling.
    panel->Show(true);
    panel->SetEnabled(true);
    EXPECT_TRUE(control->IsEnabled(true));
    EXPECT_EQ(control->GetTopLevelWindow(), static_cast<TopLevelWindow*>(&window));
    // The top of this tree is a plain window and not a frame, so there is no frame window to
    // return.
    EXPECT_EQ(control->GetFrameWindow(), nullptr);
}

TEST(WidgetModelTest, AControlBelongsToOneWindowAndIsNotAddedTwice) {
    FakeWindow first(100, 100);
    FakeWindow second(100, 100);
    auto* control = new FakeControl(0, 0, 0, 10, 10);
    EXPECT_FALSE(first.AddChild(nullptr));
    ASSERT_TRUE(first.AddChild(control));
    EXPECT_FALSE(second.AddChild(control));
    // Adding a child again to the parent it already has succeeds but does not list it twice, as
    // the count of 1 below shows.
    EXPECT_TRUE(first.AddChild(control));
    EXPECT_EQ(first.GetChildCount(), 1);
    EXPECT_EQ(second.GetChildCount(), 0);
    EXPECT_EQ(control->GetParent(), static_cast<Widget*>(&first));

    // Given up, it may join the other window.
    EXPECT_TRUE(first.RemoveChild(control));
    // The first removal cleared the parent without deleting the control, so a second one finds
    // nothing to remove.
    EXPECT_FALSE(first.RemoveChild(control));
    EXPECT_EQ(control->GetParent(), nullptr);
    EXPECT_TRUE(second.AddChild(control));
}

TEST(WidgetModelTest, APanelCannotContainItself) {
    FakePanel panel(0, 0, 0, 10, 10);
    // A cycle would leave walks up the parent chain, such as the search for an inherited font,
    // without an end.
    EXPECT_FALSE(panel.AddChild(&panel));
}

TEST(WidgetModelTest, AlignmentAndHidePriorityRules) {
    FakeControl control(1, 0, 0, 10, 10);
    control.SetHidePriority(3);
    EXPECT_EQ(control.GetHidePriority(), 3);
    control.SetAlign(5);
    // Changing the alignment to 5 drops the stored priority, and the setter has no effect while
    // that alignment lasts. With alignment 7 it works again.
    EXPECT_EQ(control.GetHidePriority(), 0);
    control.SetHidePriority(2);
    EXPECT_EQ(control.GetHidePriority(), 0);
    control.SetAlign(7);
    control.SetHidePriority(2);
    EXPECT_EQ(control.GetHidePriority(), 2);
}

TEST(WidgetModelTest, ChildAtAndHitTestFindTheTopmostVisibleChild) {
    FakeWindow window(200, 200);
    int32_t padding[4] = {5, 5, 0, 0};
    window.SetPadding(padding);
    auto* lower = new FakeControl(0, 10, 10, 50, 50);
    auto* upper = new FakeControl(0, 30, 30, 50, 50);
    window.AddChild(lower);
    window.AddChild(upper);

    // The lower control covers 10 to 59 and the upper 30 to 79 on both axes, so both contain (40,
    // 40) and the one added later wins. The first column outside the upper one is 30 + 50 = 80.
    EXPECT_EQ(window.ChildAt(40, 40), upper);
    EXPECT_EQ(window.ChildAt(15, 15), lower);
    // Right and bottom edges are outside.
    EXPECT_EQ(window.ChildAt(80, 40), nullptr);
    upper->Show(false);
    EXPECT_EQ(window.ChildAt(40, 40), lower);

    // HitTest takes parent coordinates: the window's bounds, then its client origin.
    int32_t x = 5 + 40;
    int32_t y = 5 + 40;
    // A hit rewrites x and y into the found widget's coordinates: 45 less the padding of 5 is 40,
    // less the child's origin of 10 is 30.
    EXPECT_EQ(window.HitTest(x, y), static_cast<Widget*>(lower));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 30);
    x = 150;
    y = 150;
    EXPECT_EQ(window.HitTest(x, y), static_cast<Widget*>(&window));
    // The window is 200 wide, so x = 250 lies outside it and not even the window itself is
    // returned.
    x = 250;
    EXPECT_EQ(window.HitTest(x, y), nullptr);
}

TEST(WidgetModelTest, DeletingAWindowDeletesItsChildrenWithoutCallingTheirHandlers) {
    // A local class may use a static local variable but not an automatic one, and the destructors
    // have to reach this counter. Being static, it is set to zero again before use.
    static int deleted = 0;
    struct Counted : FakeControl {
        Counted() : FakeControl(6, 0, 0, 10, 10) {}
        ~Counted() override { ++deleted; }
    };
    deleted = 0;
    {
        FakeWindow window(100, 100);
        window.AddChild(new Counted);
        window.AddChild(new Counted);
        auto* panel = new FakePanel(3, 0, 0, 100, 20);
        window.AddChild(panel);
        panel->AddChild(new Counted);
        window.DeleteChild(window.GetChild(0));
        EXPECT_EQ(deleted, 1);
    }
    // One was deleted by DeleteChild. The window's destructor takes the second, and the third goes
    // with the panel that holds it.
    EXPECT_EQ(deleted, 3);
}

TEST(WidgetModelTest, InheritedFontIsTheNearestSetFontUpToTheTopLevelWindow) {
    FakeWindow window(100, 100);
    auto* panel = new FakePanel(0, 0, 0, 100, 100);
    auto* control = new FakeControl(0, 0, 0, 10, 10);
    window.AddChild(panel);
    panel->AddChild(control);
    EXPECT_EQ(control->GetInheritedFont(), nullptr);
    window.GetFont().SetSize(12);
    EXPECT_EQ(control->GetInheritedFont(), &window.GetFont());
    panel->GetFont().SetFace(kFaceArial);
    // Only the face was set on the panel, yet its font is returned as it is: the window's size of
    // 12 is not merged into it.
    EXPECT_EQ(control->GetInheritedFont(), &panel->GetFont());
}

TEST(WidgetModelTest, RedrawPaintsTheWindowThenItsWindowlessChildrenAtTheirOrigin) {
    FakeWindow window(100, 50);
    int32_t padding[4] = {5, 6, 0, 0};
    window.SetPadding(padding);
    auto* child = new FakeControl(0, 10, 10, 20, 20);
    auto* hidden = new FakeControl(0, 40, 10, 20, 20);
    window.AddChild(child);
    window.AddChild(hidden);
    hidden->Show(false);

    Rect painted;
    // A negative width and height stand for the whole widget.
    EXPECT_TRUE(window.Redraw(0, 0, -1, -1, &painted));
    ASSERT_EQ(window.record.paints.size(), 1u);
    EXPECT_EQ(window.record.paints[0].whole, (Rect{0, 0, 99, 49}));
    ASSERT_EQ(child->record.paints.size(), 1u);
    // The child's origin in the window's painter holds the padding.
    EXPECT_EQ(child->record.paints[0].whole, (Rect{15, 16, 34, 35}));
    // Padding plus position gives the origin: 5 + 10 = 15 and 6 + 10 = 16. The 20 x 20 child
    // therefore ends at (34, 35).
    EXPECT_EQ(child->record.paints[0].dirty, (Rect{15, 16, 34, 35}));
    EXPECT_EQ(child->record.paints[0].clip, (Rect{15, 16, 34, 35}));
    EXPECT_TRUE(hidden->record.paints.empty());
    EXPECT_EQ(painted, (Rect{0, 0, 99, 49}));

    // Part of the window: only what overlaps, relative to each widget.
    child->record.paints.clear();
    EXPECT_TRUE(window.Redraw(20, 20, 100, 100, &painted));
    ASSERT_EQ(child->record.paints.size(), 1u);
    EXPECT_EQ(child->record.paints[0].dirty, (Rect{20, 20, 34, 35}));
    // 100 pixels from 20 would reach 119, so the painted area is cut at the window's last pixel,
    // (99, 49). The child's dirty part likewise starts at 20 and ends at its own corner.
    EXPECT_EQ(painted, (Rect{20, 20, 99, 49}));

    // A locked control paints nothing.
    child->LockUpdates(true);
    EXPECT_FALSE(child->Redraw(0, 0, -1, -1, nullptr));
    // The area starts at x = 200 in a window 100 wide, so nothing overlaps and the call returns
    // false.
    EXPECT_FALSE(window.Redraw(200, 0, 10, 10, nullptr));
}

}  // namespace
}  // namespace gui::test
