// SPDX-License-Identifier: GPL-2.0-or-later
// The menu tree through real Qt menus.
#include "gui/qt/qt_menu_mirror.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <string>
#include <vector>

#include "gui/qt/qt_application.h"
#include "gui/qt/qt_frame_window.h"

namespace gui::qt {
namespace {

// Builds a bar with one File submenu and checks both directions between the menu model and its Qt
// menus. Changes to items must show up in the QActions, and a triggered action must come back as
// handler calls recorded here. Handlers run from the event loop, so tests that trigger an action
// call processEvents before they read the record. SetUp clears the record because it outlives the
// fixture. The QtInstance that holds the mirror is shared by the tests as well.
std::vector<std::string> calls;

bool RecordClick(MenuItem* item, int index) {
    calls.push_back(std::string(item->text.CStr()) + ":" + std::to_string(index));
    return false;
}

QStringList Texts(NativeMenu menu) {
    QStringList texts;
    for (QAction* action : static_cast<QWidget*>(menu)->actions()) {
        // A separator has no useful text, so it is listed as a dash and keeps its place in the
        // sequence.
        texts << (action->isSeparator() ? QString("-") : action->text());
    }
    return texts;
}

class MenuMirrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        frame.SetBounds(0, 0, 300, 200, kUnitPixels);
        bar = new MenuBar(&frame);
        frame.SetMenuBar(bar);
        file = bar->AddSubMenu("File", true, false, false);
        file->clickHandler = &RecordClick;
        for (const char* name : {"Open", "Save", "A&B"}) {
            file->AddItem(name, true)->clickHandler = &RecordClick;
        }
    }

    QtFrameWindow frame{0, 0, 0, 0, kShowNormal};
    MenuBar* bar = nullptr;
    PopupMenu* file = nullptr;
};

TEST_F(MenuMirrorTest, TheBarBecomesTheWindowsMenuBar) {
    ASSERT_TRUE(frame.CreateForInstance(QtInstance::Get()));
    auto* window = qobject_cast<QMainWindow*>(frame.NativeWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(static_cast<QWidget*>(window->menuBar()), static_cast<QWidget*>(bar->Handle()));
    EXPECT_EQ(Texts(bar->Handle()), QStringList({"File"}));
    // An ampersand shows as itself.
    EXPECT_EQ(Texts(file->Handle()), QStringList({"Open", "Save", "A&&B"}));
    EXPECT_FALSE(bar->AddItem("Grey", false) == nullptr);
    EXPECT_FALSE(Texts(bar->Handle()).isEmpty());
    auto& mirror = QtInstance::Get()->Menus();
    // File is at position 0, so the disabled item added last is at position 1.
    EXPECT_FALSE(mirror.ActionAt(bar->Handle(), 1)->isEnabled());
}

TEST_F(MenuMirrorTest, AChosenActionRunsThePopupsHandlersByPosition) {
    auto& mirror = QtInstance::Get()->Menus();
    // The frame was not created in this test: the submenu has its Qt menu and actions without a
    // native window.
    QAction* third = mirror.ActionAt(file->Handle(), 2);
    ASSERT_NE(third, nullptr);
    third->trigger();
    EXPECT_TRUE(calls.empty());  // the command waits until Qt is done with the click
    QCoreApplication::processEvents();
    // The popup's handler runs first and gets the position, here 2 for the third item. The item's
    // own handler follows and gets -1. RecordClick returned false for the popup, and the item's
    // handler still ran.
    EXPECT_EQ(calls, (std::vector<std::string>{"File:2", "A&B:-1"}));
}

TEST_F(MenuMirrorTest, QtsOwnToggleIsUndoneBeforeTheHandlersRun) {
    MenuItem* check = file->AddCheckItem("Check", true, false);
    check->checked = true;
    check->Update(true, false);
    QAction* action = QtInstance::Get()->Menus().ActionAt(file->Handle(), 3);
    ASSERT_TRUE(action->isCheckable());
    action->trigger();
    // Qt flips a checkable action when it is triggered, from true to false here. The mirror puts
    // back the model's true before any handler runs, so only the program decides the state.
    EXPECT_TRUE(action->isChecked());
    check->checked = false;
    check->Update(true, false);
    EXPECT_FALSE(action->isChecked());
    QCoreApplication::processEvents();
    // The new item has no handler of its own, so only the popup's call is recorded.
    EXPECT_EQ(calls, (std::vector<std::string>{"File:3"}));
}

TEST_F(MenuMirrorTest, PositionsFollowRemovals) {
    // Removing Open moves Save from position 1 to 0 and A&B from 2 to 1; the lookups below rely on
    // the new positions.
    file->RemoveItem(0);
    EXPECT_EQ(Texts(file->Handle()), QStringList({"Save", "A&&B"}));
    file->GetChild(0)->enabled = false;
    file->GetChild(0)->Update(true, false);
    file->GetChild(1)->SetText("Last");
    auto& mirror = QtInstance::Get()->Menus();
    EXPECT_FALSE(mirror.ActionAt(file->Handle(), 0)->isEnabled());
    EXPECT_TRUE(mirror.ActionAt(file->Handle(), 1)->isEnabled());
    EXPECT_EQ(Texts(file->Handle()), QStringList({"Save", "Last"}));
    // A removed submenu takes its menu along.
    QPointer<QWidget> menu = static_cast<QWidget*>(file->Handle());
    // A QPointer becomes null when its widget is deleted, so the deletion can be checked without
    // touching freed memory.
    bar->RemoveItem(0);
    EXPECT_TRUE(menu.isNull());
    EXPECT_TRUE(Texts(bar->Handle()).isEmpty());
}

TEST_F(MenuMirrorTest, TheMenusOutliveADestroyedWindowAndGoWithTheBar) {
    ASSERT_TRUE(frame.CreateForInstance(QtInstance::Get()));
    QPointer<QWidget> menus = static_cast<QWidget*>(bar->Handle());
    frame.Destroy();
    int code = 0;
    // The instance outlives this test, so any quit left pending by the destroyed frame is taken
    // out here.
    QtInstance::Get()->TakePendingQuit(&code);
    ASSERT_FALSE(menus.isNull());
    // The model keeps working without a window: the three items from SetUp plus this one make
    // four.
    file->AddItem("Later", true);
    EXPECT_EQ(file->Count(), 4);
    // Dropping the bar deletes its Qt menus, so neither bar nor file is used after this line.
    frame.SetMenuBar(nullptr);
    EXPECT_TRUE(menus.isNull());
}

}  // namespace
}  // namespace gui::qt
