// SPDX-License-Identifier: GPL-2.0-or-later
// Modal dialogs, file dialogs and message boxes on Qt's offscreen platform: each run is driven
// from a timer that fires inside its modal loop.
#include "gui/qt/qt_dialog.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "common/locale.h"
#include "gui/qt/qt_application.h"
#include "gui/qt/qt_button.h"
#include "gui/qt/qt_convert.h"
#include "gui/qt/qt_frame_window.h"
#include "tests/gui/widget_bounds.h"

namespace gui::qt {
namespace {

using gui::test::Bounds;
using gui::test::BoundsOf;

// Runs during() from inside the modal loop that run() enters; what run() returned.
bool WhileRunning(const std::function<void()>& during, const std::function<bool()>& run) {
    // Set just before during() runs, so the wait below knows whether the timer is still pending.
    bool fired = false;
    // A zero timer does not fire until events are processed, so during() cannot run before run()
    // has started a loop. It has to be queued first because run() blocks until its dialog ends.
    // Whatever during() does must therefore end that dialog, or run() never returns.
    QTimer::singleShot(0, qApp, [&] {
        fired = true;
        during();
    });
    const bool ran = run();
    // A run that never entered its loop: the timer fires here, while its captures live.
    while (!fired) {
        // The timer's lambda holds fired and during by reference. Returning with it still queued
        // would let it fire in a later loop and use variables that are gone.
        QCoreApplication::processEvents();
    }
    return ran;
}

// A control whose window cannot be made.
class BrokenControl : public QtControl {
public:
    BrokenControl() : QtControl(0, 0, 10, 10, 0, true) {}
    // Fails without making a native window. A dialog that holds this control fails in RunModal,
    // after its arguments were accepted and before any loop starts.
    bool Create() override { return false; }
};

// Gives each test a fresh, created frame window to own its dialogs. RunModal refuses an owner
// without a window, so creation has to succeed before a test body can mean anything.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pixels, not another unit, so the centring sums of the tests hold as plain integers.
        owner.SetBounds(100, 100, 800, 600, kUnitPixels);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // uncreated owner.
        ASSERT_TRUE(owner.CreateForInstance(QtInstance::Get()));
    }

    QtFrameWindow owner{0, 0, 0, 0, kShowNormal};
};

TEST_F(DialogTest, OpensCentredOverItsOwnerWithItsControlsAndCaption) {
    // The place is owner + (owner size - dialog size) / 2 on each axis. First case: 100 + (800 -
    // 300) / 2 = 350 and 100 + (600 - 200) / 2 = 300. Second case: 200 - 301 = -101, halved toward
    // zero to -50, gives 100 - 50 = 50; rounding down would give 49.
    struct Case {
        Bounds owner;
        int32_t w, h;
        Bounds expected;
    };
    // The offset is halved toward zero when the dialog is the larger.
    const Case cases[] = {
        {{100, 100, 800, 600}, 300, 200, {350, 300, 300, 200}},
        {{100, 100, 200, 100}, 301, 201, {50, 50, 301, 201}},
    };
    for (const Case& c : cases) {
        owner.SetBounds(c.owner.x, c.owner.y, c.owner.w, c.owner.h, kUnitPixels);
        // The expected places are worked out from these bounds, so a window that did not take them
        // would make the later checks meaningless.
        ASSERT_EQ(BoundsOf(owner), c.owner);
        QtDialog dialog(c.w, c.h);
        dialog.SetTitle(common::WideString("About"));
        // Added before the dialog has a native window: the panel's own window is made as part of
        // the run. The panel object is asked again after the run, so a run destroys its window but
        // not the object.
        auto* panel = new QtPanel(10, 20, 100, 30, 0, true);
        dialog.AddChild(panel);
        EXPECT_FALSE(dialog.IsVisible(false));
        // The values are copied out from inside the loop and checked after it, because the native
        // windows no longer exist once RunModal has returned.
        Bounds during{};
        QRect frame;
        QString caption;
        bool visible = false;
        bool childCreated = false;
        QRect childGeometry;
        Widget* parent = nullptr;
        ASSERT_TRUE(WhileRunning(
            [&] {
                during = BoundsOf(dialog);
                frame = dialog.NativeWindow()->frameGeometry();
                caption = dialog.NativeWindow()->windowTitle();
                visible = dialog.IsVisible(false) && dialog.NativeWindow()->isVisible();
                childCreated = panel->IsCreated();
                childGeometry = panel->NativeWindow()->geometry();
                parent = dialog.GetParent();
                // The last step inside the loop. Without it RunModal would not return.
                dialog.EndModal(5);
            },
            [&] { return dialog.RunModal(&owner); }));
        EXPECT_EQ(during, c.expected);
        // Qt's frame geometry includes any window decoration, so the frame, not the client area,
        // is what has to sit at the centred place.
        EXPECT_EQ(frame.topLeft(), QPoint(c.expected.x, c.expected.y));
        EXPECT_EQ(caption, QStringLiteral("About"));
        EXPECT_TRUE(visible);
        EXPECT_TRUE(childCreated);
        EXPECT_EQ(childGeometry, QRect(10, 20, 100, 30));
        // The cast gives both sides the same pointer type, the one GetParent() returns.
        EXPECT_EQ(parent, static_cast<Widget*>(&owner));
        // Ended with a result of its own: true and 5.
        EXPECT_EQ(dialog.GetResult(), 5);
        // After a run the dialog is back in its state before it: hidden, without a parent or
        // native window, its child's window gone too. That is what lets one object run again.
        EXPECT_FALSE(dialog.IsVisible(false));
        EXPECT_EQ(dialog.GetParent(), nullptr);
        EXPECT_EQ(dialog.NativeWindow(), nullptr);
        EXPECT_FALSE(panel->IsCreated());
    }
}

// Every ending goes through the same dialog object, so a case also fails when the run before it
// leaves something behind. EndModal(0) comes right after EndModal(5): its 0 shows that the earlier
// 5 is not kept.
TEST_F(DialogTest, EachWayOfEndingGivesItsResult) {
    struct Case {
        const char* name;
        // Called inside the modal loop, while the dialog has a native window to send keys to or
        // close.
        std::function<void(QtDialog&)> end;
        int32_t result;
    };
    const Case cases[] = {
        {"Esc", [](QtDialog& d) { QTest::keyClick(d.NativeWindow(), Qt::Key_Escape); }, 2},
        {"close box", [](QtDialog& d) { d.NativeWindow()->close(); }, 2},
        {"Enter", [](QtDialog& d) { QTest::keyClick(d.NativeWindow(), Qt::Key_Return); }, 1},
        {"command 1 (OK)", [](QtDialog& d) { d.OnCommand(1); }, 1},
        {"command 2 (cancel)", [](QtDialog& d) { d.OnCommand(2); }, 2},
        {"EndModal(5)", [](QtDialog& d) { d.EndModal(5); }, 5},
        {"EndModal(0)", [](QtDialog& d) { d.EndModal(0); }, 0},
        {"destroyed", [](QtDialog& d) { d.Destroy(); }, 0},
    };
    // One dialog runs again and again.
    QtDialog dialog(300, 200);
    for (const Case& c : cases) {
        // Starts as true so that the check below fails if the ending was never carried out.
        bool stillShown = true;
        EXPECT_TRUE(WhileRunning(
            [&] {
                c.end(dialog);
                // Read straight after the ending, before RunModal unwinds: the dialog has to
                // disappear at once. The null test comes first because Destroy() may already have
                // taken the window away.
                stillShown = dialog.NativeWindow() != nullptr && dialog.NativeWindow()->isVisible();
            },
            [&] { return dialog.RunModal(&owner); }))
            << c.name;
        EXPECT_FALSE(stillShown) << c.name;
        EXPECT_EQ(dialog.GetResult(), c.result) << c.name;
        EXPECT_FALSE(dialog.IsVisible(false)) << c.name;
    }
    // Commands other than 1 and 2 are not the dialog's.
    EXPECT_FALSE(dialog.OnCommand(3));
}

TEST_F(DialogTest, RefusedRunsShowNothing) {
    QtDialog dialog(300, 200);
    // Constructed but never created, so it is a valid object without a window. RunModal has to
    // refuse it just as it refuses a null owner.
    QtFrameWindow uncreated(0, 0, 0, 0, kShowNormal);
    EXPECT_FALSE(dialog.RunModal(nullptr));
    EXPECT_FALSE(dialog.RunModal(&uncreated));
    EXPECT_EQ(dialog.GetResult(), 0);
    EXPECT_EQ(dialog.NativeWindow(), nullptr);

    // A second run of a running dialog is refused and leaves the first running.
    bool nested = true;
    bool stillRunning = false;
    EXPECT_TRUE(WhileRunning(
        [&] {
            // Called from within the loop of the first run, so a second loop here would block. It
            // has to return at once and leave the running dialog visible and still able to take
            // its own result.
            nested = dialog.RunModal(&owner);
            stillRunning = dialog.IsRunning() && dialog.NativeWindow()->isVisible();
            dialog.EndModal(1);
        },
        [&] { return dialog.RunModal(&owner); }));
    EXPECT_FALSE(nested);
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(dialog.GetResult(), 1);
}

// A dialog whose window cannot be made reports that it did not run, rather than a run that
// ended with nothing chosen.
TEST_F(DialogTest, ADialogThatCannotBeMadeDoesNotRun) {
    QtDialog dialog(300, 200);
    dialog.AddChild(new BrokenControl);
    // during() is called in this case too: RunModal enters no loop, so the timer fires in the wait
    // at the end of WhileRunning, where IsRunning() has to be false.
    bool looped = false;
    EXPECT_FALSE(WhileRunning([&] { looped = dialog.IsRunning(); },
                              [&] { return dialog.RunModal(&owner); }));
    EXPECT_FALSE(looped);
    EXPECT_EQ(dialog.GetResult(), 0);
    EXPECT_FALSE(dialog.IsVisible(false));
    EXPECT_EQ(dialog.NativeWindow(), nullptr);
    // The failed run has to undo its setup, including the parent it was given.
    EXPECT_EQ(dialog.GetParent(), nullptr);
    // Ending a dialog that is not running is accepted and still stores the result.
    EXPECT_TRUE(dialog.EndModal(5));
    EXPECT_EQ(dialog.GetResult(), 5);
}

// Counts in the button's own Tag(), so every button starts from zero and no global needs clearing
// between cases.
void CountClick(Widget* button) {
    ++button->Tag();
}

// A push button ends the dialog it sits in by its command, unless it has a click callback.
TEST_F(DialogTest, ButtonsEndTheirDialogByCommand) {
    // Without a callback, commands 1 and 2 give the dialog that same number, and command 3, which
    // is not the dialog's own, gives the button's result, 7. With a callback the click does not
    // end the dialog even for command 2, so the 4 comes from the EndModal call in the loop.
    struct Case {
        int32_t command;
        bool callback;
        int32_t result;
    };
    const Case cases[] = {{1, false, 1}, {2, false, 2}, {3, false, 7}, {2, true, 4}};
    for (const Case& c : cases) {
        QtDialog dialog(300, 200);
        const int32_t rect[4] = {10, 10, 80, 24};
        auto* button = new QtPushButton(rect, common::WideString("OK"), c.command, 0, true, 0);
        // Set on every button, yet it shows up for command 3 alone; for 1 and 2 the command
        // decides.
        button->ResultRef() = 7;
        if (c.callback) {
            button->ClickCallback() = &CountClick;
        }
        dialog.AddChild(button);
        bool stillShown = false;
        EXPECT_TRUE(WhileRunning(
            [&] {
                QTest::mouseClick(button->NativeWindow(), Qt::LeftButton);
                // A dialog ended by the click is hidden but keeps its native window until the run
                // unwinds, so the window can still be asked.
                stillShown = dialog.NativeWindow()->isVisible();
                if (stillShown) {
                    // Reached when the callback took the click. Nothing else would end the run
                    // then.
                    dialog.EndModal(4);
                }
            },
            [&] { return dialog.RunModal(&owner); }))
            << c.command;
        EXPECT_EQ(stillShown, c.callback) << c.command;
        EXPECT_EQ(button->Tag(), c.callback ? 1u : 0u) << c.command;
        EXPECT_EQ(dialog.GetResult(), c.result) << c.command;
    }
}

// Message boxes

TEST_F(DialogTest, MessageBoxShowsTheIconAndButtonsOfItsKind) {
    const QMessageBox::StandardButtons yesNo = QMessageBox::Yes | QMessageBox::No;
    // Yes and OK both give 1, and No gives 3. Kinds 0 and 5 share the same form, no icon with Yes
    // and No. The answer must be one of the buttons of its case, since QMessageBox::button() gives
    // null for a button the box does not have.
    struct Case {
        int32_t kind;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton answer;
        int32_t result;
    };
    const Case cases[] = {
        {1, QMessageBox::Question, yesNo, QMessageBox::Yes, 1},
        {2, QMessageBox::Information, yesNo, QMessageBox::No, 3},
        {0, QMessageBox::NoIcon, yesNo, QMessageBox::Yes, 1},
        {5, QMessageBox::NoIcon, yesNo, QMessageBox::No, 3},
        // The notices of a failure: OK alone.
        {3, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, 1},
        {4, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, 1},
    };
    // One box serves all kinds, so icon and buttons have to follow the kind set last and not the
    // run before.
    QtMessageBoxDialog box;
    for (const Case& c : cases) {
        box.SetKind(c.kind);
        const std::string text = "Question " + std::to_string(c.kind);
        QMessageBox::Icon icon = QMessageBox::Critical;
        QMessageBox::StandardButtons buttons;
        QString shown;
        QString caption;
        Widget* parent = nullptr;
        EXPECT_TRUE(WhileRunning(
            [&] {
                // The QMessageBox is reached as the active modal widget, so this works only while
                // ShowMessage is in its loop.
                auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(open, nullptr);
                icon = open->icon();
                buttons = open->standardButtons();
                shown = open->text();
                caption = open->windowTitle();
                parent = box.GetParent();
                // Clicking the real button sends the answer through Qt, so the translation to a
                // result is covered as well.
                open->button(c.answer)->click();
            },
            [&] {
                return box.ShowMessage(&owner, common::WideString(text.c_str()),
                                       common::WideString("Confirmation"));
            }))
            << c.kind;
        EXPECT_EQ(icon, c.icon) << c.kind;
        EXPECT_EQ(buttons, c.buttons) << c.kind;
        EXPECT_EQ(shown.toStdString(), text) << c.kind;
        EXPECT_EQ(caption, QStringLiteral("Confirmation")) << c.kind;
        EXPECT_EQ(parent, static_cast<Widget*>(&owner)) << c.kind;
        EXPECT_EQ(box.GetResult(), c.result) << c.kind;
        EXPECT_EQ(box.GetParent(), nullptr) << c.kind;
    }
}

// A message names files, and a file or folder name may look like markup: the box shows its
// text as written, blank line included (Qt takes a text for rich text by its look).
TEST_F(DialogTest, MessageBoxShowsAFileNameThatLooksLikeMarkupAsWritten) {
    // Taken as rich text, the first would lose its tags and its blank line, the second would read
    // a<b> in place of the entities, and the third would be a picture with no text at all.
    const std::string texts[] = {
        "The file \"/home/u/<b>disk</b>.img\" cannot be loaded.\n\nThe drive stays as it was.",
        "The file \"/home/u/a&lt;b&gt;/disk.img\" cannot be loaded.",
        "<img src=\"x\">.img",
    };
    QtMessageBoxDialog box;
    box.SetKind(MessageBoxDialog::kKindError);
    for (const std::string& text : texts) {
        QString shown;
        EXPECT_TRUE(WhileRunning(
            [&] {
                auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(open, nullptr);
                // QMessageBox::text() returns the string it was given, however it is displayed, so
                // the label itself has to be read. It is found by the object name that Qt gives
                // it.
                auto* label = open->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                ASSERT_NE(label, nullptr);
                // What the label shows is what its accessible name reads.
                QAccessibleInterface* shownText = QAccessible::queryAccessibleInterface(label);
                ASSERT_NE(shownText, nullptr);
                shown = shownText->text(QAccessible::Name);
                open->button(QMessageBox::Ok)->click();
            },
            [&] {
                return box.ShowMessage(&owner, common::WideString(text.c_str()),
                                       common::WideString("Error"));
            }));
        EXPECT_EQ(shown.toStdString(), text);
    }
}

TEST_F(DialogTest, MessageBoxEscAnswersNoAndNeedsAnOwner) {
    QtMessageBoxDialog box;
    // No kind is set, and the box asks Yes or No by default. Esc therefore counts as No, result 3.
    box.SetText(common::WideString("SAVE emulation state?"));
    EXPECT_TRUE(
        WhileRunning([&] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); },
                     [&] { return box.Run(&owner); }));
    EXPECT_EQ(box.GetResult(), 3);
    EXPECT_FALSE(box.ShowMessage(nullptr, common::WideString("x"), common::WideString("y")));
    // The run before left 3, so this 0 shows that a refused run clears the old result.
    EXPECT_EQ(box.GetResult(), 0);
    // A notice has no No: Esc closes it with OK.
    box.SetKind(MessageBoxDialog::kKindError);
    EXPECT_TRUE(
        WhileRunning([&] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); },
                     [&] { return box.Run(&owner); }));
    EXPECT_EQ(box.GetResult(), 1);
}

// File dialogs

TEST(FileDialogFiltersTest, QtFormHidesPatternsBehindTheText) {
    const std::vector<FileFilter> filters = {
        {common::WideString("All Supported Files"), common::WideString("*.img;*.dsk")},
        {common::WideString("Disk image (*.img)"), common::WideString("*.img")},
        {common::WideString("All Files (*.*)"), common::WideString("*.*")},
    };
    // Qt wants the patterns in brackets at the end, separated by spaces, so the semicolon becomes
    // a space. A text that already ends in its pattern gets a second one: Qt hides the last
    // bracket, and the first stays visible. "*.*" becomes "*", which also matches names without a
    // dot.
    EXPECT_EQ(QtFileDialog::NameFilters(filters),
              (QStringList{"All Supported Files (*.img *.dsk)", "Disk image (*.img) (*.img)",
                           "All Files (*.*) (*)"}));
}

class FileDialogTest : public DialogTest {
protected:
    // The texts of the filter box and the folder of the dialog that is open, then cancels it.
    void LookAndCancel() {
        auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(open, nullptr);
        // A test may call this for several runs; without the clearing, the texts of an earlier
        // dialog would stay in the list.
        shown.clear();
        // The name belongs to the filter box of Qt's own file dialog. If there is no such box, the
        // list stays empty and the caller's comparison fails.
        if (auto* box = open->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < box->count(); ++i) {
                shown.append(box->itemText(i));
            }
        }
        folder = open->directory().absolutePath();
        // Ends the run as Cancel does, which the dialog reports as result 2.
        open->reject();
    }

    QStringList shown;
    QString folder;
};

TEST_F(FileDialogTest, FilterBoxShowsTheTextsAndCancelKeepsThePath) {
    QtFileDialog dialog;
    // The extension comes first and the text second. The box shows the two together: "img" with
    // "Disk image" becomes "Disk image (*.img)".
    dialog.AddFilter(common::WideString("img"), common::WideString("Disk image"));
    dialog.AddFilter(common::WideString("dsk"), common::WideString("Other"));
    dialog.AddFilter(common::WideString("*"), common::CLocale::GetText(10000));
    const QString place = QDir(QStringLiteral(QDE_TEST_OUTPUT_DIR)).absolutePath();
    const common::PathString path(place.toStdString().c_str());
    EXPECT_TRUE(
        WhileRunning([&] { LookAndCancel(); }, [&] { return dialog.RunWithPath(&owner, path); }));
    // Before any mode is set, an entry for all supported files is put ahead of the three that were
    // added.
    EXPECT_EQ(shown, (QStringList{"All Supported Files", "Disk image (*.img)", "Other (*.dsk)",
                                  "All Files (*.*)"}));
    EXPECT_EQ(folder, place);
    EXPECT_EQ(dialog.GetResult(), 2);
    // The path was a folder, so the dialog opened in that folder itself, and cancelling leaves the
    // path as it was.
    EXPECT_EQ(ToQString(dialog.GetPath()), place);

    // Saving needs one definite type, so the combined entry is absent and only the three added
    // filters remain.
    dialog.SetMode(FileDialog::kModeSave);
    EXPECT_TRUE(WhileRunning([&] { LookAndCancel(); }, [&] { return dialog.Run(&owner); }));
    EXPECT_EQ(shown, (QStringList{"Disk image (*.img)", "Other (*.dsk)", "All Files (*.*)"}));
}

TEST_F(FileDialogTest, AcceptGivesTheChosenFileAndAFilePathOpensItsFolder) {
    const QString place = QStringLiteral(QDE_TEST_OUTPUT_DIR "/file_dialog_test");
    QDir().mkpath(place);
    const QString chosen = place + QStringLiteral("/disk.img");
    QFile file(chosen);
    // Creates the empty file, so that there is a real one to open at and to choose.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QtFileDialog dialog;
    dialog.AddFilter(common::WideString("img"), common::WideString("Disk image"));
    // The path names a file and not a folder: the dialog has to open in the folder that holds it.
    dialog.SetPath(FromQString(chosen));
    QString opened;
    EXPECT_TRUE(WhileRunning(
        [&] {
            auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(open, nullptr);
            opened = open->directory().absolutePath();
            open->selectFile(chosen);
            // accept() is protected in QFileDialog, so it is invoked by name through the
            // meta-object.
            QMetaObject::invokeMethod(open, "accept");
        },
        [&] { return dialog.Run(&owner); }));
    EXPECT_EQ(opened, QDir(place).absolutePath());
    EXPECT_EQ(dialog.GetResult(), 1);
    EXPECT_EQ(ToQString(dialog.GetPath()), QDir(place).absoluteFilePath("disk.img"));
}

TEST_F(FileDialogTest, UnusableOwnerOrModeShowsNothing) {
    QtFileDialog dialog;
    // Called without WhileRunning because these runs must return before any loop starts; one that
    // did open a dialog would block here.
    EXPECT_FALSE(dialog.Run(nullptr));
    dialog.SetMode(2);
    EXPECT_FALSE(dialog.Run(&owner));
    // A refused mode is reported like a missing owner: false, with the result left at 0.
    EXPECT_EQ(dialog.GetResult(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace gui::qt
