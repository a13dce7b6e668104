// SPDX-License-Identifier: GPL-2.0-or-later
// The main window as the program creates it: its geometry and limits, the toolbar, the caption,
// the menu bar and its catalogue entries, the program's display check, and the window's end.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "common/locale.h"
#include "emu/control/app_settings.h"
#include "gui/button.h"
#include "gui/qt/qt_widget.h"
#include "gui/units.h"
#include "main_window_test_support.h"
#include "tests/gui/widget_bounds.h"

namespace app {
namespace {

using gui::test::Bounds;
using gui::test::BoundsOf;
using test::EntryNamed;
using test::EntryWithText;
using test::OwnTextIds;
using test::ProgramFixture;
using test::StartSettings;

// Has to equal the -2 that OwnTextIds puts in its list for a separator entry, so that the expected
// lists can hold text ids and separators side by side.
constexpr int kSeparator = -2;

// Nothing is created before a test body starts: a test calls Open itself, with the settings it
// needs, and the inherited TearDown closes the window again, also after a failed assertion.
class MainWindowTest : public ProgramFixture {};

// Copies the text into a std::string, so that comparisons go by content, failures print readably,
// and the result outlives a temporary such as the one GetTitle may return.
std::string Narrow(const common::StringBase& text) {
    return text.CStr();
}

TEST_F(MainWindowTest, CreationSetsTheLimitsTheCaptionAndTheController) {
    ASSERT_TRUE(Open());
    // The four start values differ from the expected ones, maxW with -1 because 0 is its expected
    // result. A call that left a variable untouched would therefore fail the test.
    int32_t minW = 0;
    int32_t minH = 0;
    int32_t maxW = -1;
    int32_t maxH = 0;
    window->GetSizeLimits(minW, minH, maxW, maxH);
    EXPECT_EQ(minW, 520);
    EXPECT_EQ(minH, 390);
    EXPECT_EQ(maxW, 0);
    EXPECT_EQ(maxH, 2048);
    // The frame never gets smaller than the limits, however it is asked.
    window->SetBounds(0, 0, 300, 200, gui::kUnitPixels);
    // The size is read from the Qt widget itself, so the check covers what the frame really became
    // and not what was asked. The first request is below both minimums; the second breaks just the
    // height limit.
    const QWidget* frame = window->NativeWindow();
    EXPECT_GE(frame->width(), 520);
    EXPECT_GE(frame->height(), 390);
    window->SetBounds(0, 0, 700, 3000, gui::kUnitPixels);
    EXPECT_LE(frame->height(), 2048);

    // The controller of "Qor PC/XT" runs no machine yet; its status text follows the title.
    EXPECT_EQ(window->currentMachine, 0);
    EXPECT_EQ(window->core->waitGuiIdle, &WaitGuiIdle);
    EXPECT_EQ(window->core->viewWindow, window->ScreenViewHandle());
    EXPECT_NE(window->core->viewWindow, 0);
    EXPECT_EQ(Narrow(window->title), "QOR/XT Emulator");
    // rfind with position 0 can match at the start alone, which makes this a prefix test: the text
    // that follows the machine's name is left open. The title field compared above holds the
    // program's name without machine or status.
    EXPECT_EQ(Narrow(window->GetTitle()).rfind("QOR/XT Emulator - Qor PC/XT", 0), 0u)
        << Narrow(window->GetTitle());
    // Holds because Open writes autoStart as false unless a test asks for it.
    EXPECT_FALSE(window->core->running);
}

TEST_F(MainWindowTest, TheToolbarIsAnEtchedStripOfButtonsAboveTheScreenView) {
    ASSERT_TRUE(Open());
    // The cast yields null when the toolbar is of another class, and the assertion then ends the
    // test before the pointer is used.
    auto* bar = dynamic_cast<gui::FramePanel*>(window->toolbar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetEdgeKind(), 3);
    EXPECT_EQ(BoundsOf(*window->toolbar).h, 39);
    int32_t cx = 0;
    int32_t cy = 0;
    int32_t cw = 0;
    int32_t ch = 0;
    window->GetClientRect(cx, cy, cw, ch);
    EXPECT_EQ(BoundsOf(*window->toolbar).w, cw);
    const Bounds view = BoundsOf(*window->screenView);
    EXPECT_EQ(view.y, 39);
    // Toolbar and screen view share the client area without gap or overlap: the view starts where
    // the 39 pixels of the toolbar end and takes the remaining height.
    EXPECT_EQ(view.h, ch - 39);

    // Start, Pause and Stop, 86 pixels wide, each followed by a separator, then the status panel.
    struct Expected {
        gui::Control* button;
        const char* caption;
        bool enabled;
    };
    const Expected kButtons[] = {{window->startButton, "Start", true},
                                 {window->pauseButton, "Pause", false},
                                 {window->stopButton, "Stop", false}};
    // Three buttons, three separators and the status panel make seven children. Button i is child
    // 2 * i and its separator child 2 * i + 1, so Pause (i = 1) is child 2, its separator child 3,
    // and the panel comes last as child 6.
    ASSERT_EQ(window->toolbar->GetChildCount(), 7);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* button = dynamic_cast<gui::PushButton*>(kButtons[i].button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(window->toolbar->GetChild(2 * i), kButtons[i].button);
        EXPECT_EQ(Narrow(button->GetCaption()), kButtons[i].caption);
        EXPECT_EQ(button->IsEnabled(false), kButtons[i].enabled);
        EXPECT_TRUE(button->IsFlat());
        EXPECT_FALSE(button->IsFocusable());
        EXPECT_EQ(BoundsOf(*kButtons[i].button).w, 86);
        ASSERT_NE(button->Image(), nullptr);
        EXPECT_EQ(BoundsOf(*window->toolbar->GetChild(2 * i + 1)).w, 2);
    }
    EXPECT_EQ(window->toolbar->GetChild(6), window->statusPanel);
    EXPECT_EQ(BoundsOf(*window->statusPanel).w, 460);

    // Narrowed, the toolbar gives up Pause and its separator first.
    window->Show(true);
    // The children's widths add up to 3 * 86 + 3 * 2 + 460 = 724 pixels, which is more than 600
    // but fits into the 800 asked for further down.
    window->SetBounds(0, 0, 600, 600, gui::kUnitPixels);
    EXPECT_FALSE(window->pauseButton->IsVisible(false));
    EXPECT_FALSE(window->toolbar->GetChild(3)->IsVisible(false));
    EXPECT_TRUE(window->startButton->IsVisible(false));
    EXPECT_TRUE(window->stopButton->IsVisible(false));
    window->SetBounds(0, 0, 800, 600, gui::kUnitPixels);
    // Widening brings the button back, so the hiding follows the current width and is not a
    // lasting state.
    EXPECT_TRUE(window->pauseButton->IsVisible(false));
}

TEST_F(MainWindowTest, TheStatusPanelScalesWithTheScreensResolution) {
    gui::ResetScreenMetrics();
    // The metrics are global and have to be set before Open, because the window takes its sizes
    // from them while it is created. 144 is one and a half times the usual 96 dots per inch, hence
    // 460 * 1.5 = 690 below.
    gui::InitScreenMetrics(144, 144);
    // The result is kept and asserted at the end. An assertion here would leave the test before
    // the metrics are reset, and later tests would then measure at 144.
    const bool opened = Open();
    // Has to be read before CloseWindow, which sets the window pointer to null.
    const int32_t width = opened ? BoundsOf(*window->statusPanel).w : 0;
    CloseWindow();
    gui::ResetScreenMetrics();
    ASSERT_TRUE(opened);
    EXPECT_EQ(width, 690);
}

TEST_F(MainWindowTest, WithoutTheToolbarTheScreenViewFillsTheClientArea) {
    ASSERT_TRUE(Open({.toolbar = false}));
    EXPECT_FALSE(window->toolbar->IsVisible(false));
    int32_t cx = 0;
    int32_t cy = 0;
    int32_t cw = 0;
    int32_t ch = 0;
    window->GetClientRect(cx, cy, cw, ch);
    // Starting at -1 shows that the zeros expected below were written by GetBounds.
    int32_t x = -1;
    int32_t y = -1;
    int32_t w = 0;
    int32_t h = 0;
    window->screenView->GetBounds(x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, cw);
    EXPECT_EQ(h, ch);

    // The View menu's Toolbar entry brings it back.
    gui::MenuItem* entry = EntryWithText(menu->viewMenu, 26);
    ASSERT_NE(entry, nullptr);
    entry->Invoke(-1);
    // One invocation has to show in three places: the setting that is saved, the entry's check
    // mark, and the layout, where the view moves down by the toolbar's 39 pixels.
    EXPECT_TRUE(window->settings.guiShowToolbar);
    EXPECT_TRUE(entry->checked);
    window->screenView->GetBounds(x, y, w, h);
    EXPECT_EQ(y, 39);
}

TEST_F(MainWindowTest, MaximisedOnStartupByDefaultElseCentred) {
    ASSERT_TRUE(Open({.maximise = true}));
    window->Show(true);
    EXPECT_TRUE(window->NativeWindow()->windowState() & Qt::WindowMaximized);
    // The same application object is used twice. Done has to end the first window before Open
    // writes new settings and calls Init again, since the settings are read at creation.
    CloseWindow();
    ASSERT_TRUE(Open({.maximise = false}));
    window->Show(true);
    EXPECT_FALSE(window->NativeWindow()->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(window->NativeWindow()->size(), QSize(800, 600));
}

// The window carries the program's icon: the computer, with the magenta around it left out.
TEST_F(MainWindowTest, TheWindowShowsTheProgramIcon) {
    ASSERT_TRUE(Open());
    const QIcon icon = window->NativeWindow()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage picture = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    // QIcon may deliver a smaller pixmap than requested. The assertion keeps the coordinates below
    // inside the picture, where 31 is the last valid row and column.
    ASSERT_EQ(picture.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(31, 31)), 0);
    // In ARGB32 the top byte is the alpha value, so 0xFF04FE04 is a fully opaque green. It shows
    // that the picture itself survived while the corners became transparent.
    EXPECT_EQ(picture.pixel(10, 8), 0xFF04FE04u);
}

TEST_F(MainWindowTest, TheMenuBarHoldsTheTenMenusAndTheWindowsOwnEntries) {
    ASSERT_TRUE(Open());
    // Text ids do not depend on the language, so these lists check structure and order; the
    // captions are compared separately below. OwnTextIds stops at the first entry with a tag other
    // than 0.
    EXPECT_EQ(OwnTextIds(menu), (std::vector<int>{6, 15, 16, 17, 18, 19, 20, 21, 22, 23}));
    EXPECT_EQ(OwnTextIds(menu->emulationMenu),
              (std::vector<int>{7, 8, kSeparator, 9, kSeparator, 10, 11, kSeparator, 12, 13,
                                kSeparator, 14}));
    EXPECT_EQ(OwnTextIds(menu->viewMenu), (std::vector<int>{27, 28, kSeparator, 26}));
    EXPECT_EQ(OwnTextIds(menu->helpMenu), (std::vector<int>{5}));
    // In English.
    const auto captions = [](gui::MenuItem* m) {
        std::vector<std::string> out;
        // Stops at the same place as OwnTextIds, the first tagged entry, so the captions line up
        // one to one with the ids checked above.
        for (int i = 0; i < m->Count() && m->GetChild(i)->tag == 0; ++i) {
            out.push_back(m->GetChild(i)->separator ? "-" : Narrow(m->GetChild(i)->text));
        }
        return out;
    };
    EXPECT_EQ(captions(menu),
              (std::vector<std::string>{"Emulation", "Computer", "Drives", "Video", "Sound",
                                        "Input", "Debug", "View", "Settings", "Help"}));
    EXPECT_EQ(captions(menu->emulationMenu),
              (std::vector<std::string>{"Start", "Stop", "-", "Pause", "-", "Synchronization",
                                        "Fast Initialization", "-", "Save State\tF11",
                                        "Load State\tF12", "-", "Exit"}));
    EXPECT_EQ(captions(menu->viewMenu),
              (std::vector<std::string>{"Emulation Screen", "Console Window", "-", "Toolbar"}));
    EXPECT_EQ(captions(menu->helpMenu), (std::vector<std::string>{"About..."}));
    EXPECT_EQ(Narrow(menu->settingsMenu->GetChild(3)->text), "Languadge");
    // The menu object also keeps direct pointers to some entries. They must be the very items in
    // the tree, otherwise a change made through a pointer would not show in the menu.
    EXPECT_EQ(menu->GetChild(0), menu->emulationMenu);
    EXPECT_EQ(menu->GetChild(9), menu->helpMenu);
    EXPECT_EQ(menu->startItem, menu->emulationMenu->GetChild(0));
    EXPECT_EQ(menu->saveStateItem, EntryWithText(menu->emulationMenu, 12));
    EXPECT_EQ(menu->consoleWindowItem, EntryWithText(menu->viewMenu, 28));
    // Check marks where a state is shown.
    EXPECT_TRUE(EntryWithText(menu->emulationMenu, 9)->checkable);
    EXPECT_TRUE(EntryWithText(menu->viewMenu, 26)->checkable);
    EXPECT_TRUE(EntryWithText(menu->inputMenu, 29) != nullptr);

    // Settings: the two start-up options, a separator, then the language submenu.
    std::vector<int> settingsIds = OwnTextIds(menu->settingsMenu);
    // Further entries may follow the four, so this is a lower bound. It also keeps begin() + 4
    // below from running past the end.
    ASSERT_GE(settingsIds.size(), 4u);
    EXPECT_EQ(std::vector<int>(settingsIds.begin(), settingsIds.begin() + 4),
              (std::vector<int>{24, 25, kSeparator, 0}));
    gui::MenuItem* languages = menu->settingsMenu->GetChild(3);
    ASSERT_EQ(languages->Count(), 2);
    EXPECT_EQ(Narrow(languages->GetChild(0)->text), "English");
    // The value tells the entries apart when one is chosen; here it equals the position in the
    // submenu.
    EXPECT_EQ(languages->GetChild(0)->value, 0);
    EXPECT_EQ(Narrow(languages->GetChild(1)->text), "Russian");
    EXPECT_EQ(languages->GetChild(1)->value, 1);

    // With the controller stopped only Start of the run commands applies.
    EXPECT_TRUE(menu->startItem->enabled);
    EXPECT_FALSE(menu->stopItem->enabled);
    EXPECT_FALSE(menu->pauseItem->enabled);
    EXPECT_TRUE(menu->consoleWindowItem->enabled);
    EXPECT_TRUE(menu->consoleWindowItem->checked);
    EXPECT_FALSE(menu->emulationScreenItem->enabled);
}

TEST_F(MainWindowTest, TheCatalogueEntriesCarryTheirIndices) {
    ASSERT_TRUE(Open());
    gui::MenuItem* computer = menu->computerMenu;
    struct Expected {
        const char* name;  // null: a separator
        int value;
    };
    // An entry's value is its position in the list with separators counted: "IBM PC 5150" has 4
    // because separators take up 1 and 3. The 0 beside a null name is a filler that is not
    // compared.
    const Expected kComputer[] = {
        {"Qor PC/XT", 0},     {nullptr, 0},          {"PC/XT Clones", 2}, {nullptr, 0},
        {"IBM PC 5150", 4},   {"IBM PC/XT 5160", 5}, {nullptr, 0},        {"ES-1840/41/45", 7},
        {"ISKRA-1030/31", 8}, {"MK-88", 9},          {"POISK-1", 10},     {"POISK-2", 11},
    };
    // A lower bound, as entries may follow the twelve; it makes the GetChild calls below valid.
    ASSERT_GE(computer->Count(), 12);
    for (int i = 0; i < 12; ++i) {
        const gui::MenuItem* entry = computer->GetChild(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(entry->tag, 0u);
        if (kComputer[i].name == nullptr) {
            EXPECT_TRUE(entry->separator);
            continue;
        }
        EXPECT_EQ(Narrow(entry->text), kComputer[i].name);
        EXPECT_EQ(entry->value, kComputer[i].value);
        EXPECT_TRUE(entry->checkable);
    }
    EXPECT_TRUE(computer->GetChild(0)->radio);
    EXPECT_TRUE(computer->GetChild(0)->checked);
    EXPECT_FALSE(computer->GetChild(4)->checked);

    // The clones are sub-models of one machine: (j << 10) | 2, separated.
    gui::MenuItem* clones = computer->GetChild(2);
    EXPECT_EQ(clones->updateHandler, &MainWindow::UpdateMachineSubmenu);
    // The low ten bits hold the machine, 2, and the bits above them the sub-model. That gives 2,
    // 1026, 2050 and 3074, and the first clone has the same value as the plain machine because its
    // sub-model is 0.
    const Expected kClones[] = {
        {"Turbo BIOS (1987)", 2},
        {nullptr, 0},
        {"Award BIOS (1987)", (1 << 10) | 2},
        {nullptr, 0},
        {"Phoenix BIOS (1987)", (2 << 10) | 2},
        {nullptr, 0},
        {"Olivetti M24 (198x)", (3 << 10) | 2},
    };
    // Four sub-models with a separator between neighbours: 4 + 3 = 7, so sub-model j is child 2 *
    // j.
    ASSERT_EQ(clones->Count(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const gui::MenuItem* entry = clones->GetChild(i);
        if (kClones[i].name == nullptr) {
            EXPECT_TRUE(entry->separator);
            continue;
        }
        EXPECT_EQ(Narrow(entry->text), kClones[i].name);
        EXPECT_EQ(entry->value, kClones[i].value);
        EXPECT_TRUE(entry->radio);
    }

    // Renderers and sound outputs, by catalogue index; the current ones are checked.
    ASSERT_GE(menu->videoMenu->Count(), 2);
    EXPECT_EQ(Narrow(menu->videoMenu->GetChild(0)->text), "Software renderer");
    EXPECT_EQ(Narrow(menu->videoMenu->GetChild(1)->text), "OpenGL renderer");
    EXPECT_EQ(menu->videoMenu->GetChild(1)->value, 1);
    // Open leaves the renderer at the catalogue's default here, so the expected check mark is
    // taken from the settings and not from a fixed index.
    EXPECT_TRUE(menu->videoMenu->GetChild(window->settings.rendererIndex)->checked);
    // These entries have no separators between them, so position and value agree. The first is the
    // checked one because the fixture selects "No Sound" by default.
    const char* kSounds[] = {"No Sound", "ALSA", "Desktop audio"};
    for (int i = 0; i < 3; ++i) {
        const gui::MenuItem* entry = menu->soundMenu->GetChild(i);
        EXPECT_EQ(Narrow(entry->text), kSounds[i]);
        EXPECT_EQ(entry->value, i);
        EXPECT_FALSE(entry->radio);
    }
    EXPECT_TRUE(menu->soundMenu->GetChild(0)->checked);
    EXPECT_FALSE(menu->soundMenu->GetChild(1)->checked);
}

TEST_F(MainWindowTest, ExitClosesTheWindowSavesTheSettingsAndEndsWithZero) {
    ASSERT_TRUE(Open());
    const std::filesystem::path file = emu::AppSettings::FileToWrite().CStr();
    // Open has already written this file. Removing it makes its existence after Run proof that the
    // exit saved the settings.
    std::filesystem::remove(file);
    // Changed in memory alone, after Open stored false. Reading true back below shows that the
    // window's current settings were written.
    window->settings.guiAutoStartEmulation = true;
    gui::MenuItem* exit = EntryWithText(menu->emulationMenu, 14);
    ASSERT_NE(exit, nullptr);
    // Run blocks in the event loop, so Exit has to come from a timer that fires inside it.
    QTimer::singleShot(20, [exit] { exit->Invoke(-1); });
    EXPECT_EQ(application.Run(), 0);
    // The MainWindow object is still there after Run and may be examined; CloseWindow lets go of
    // it later. Its core is already gone, which is why TearDown tests core for null as well.
    EXPECT_FALSE(window->IsCreated());
    EXPECT_EQ(window->core, nullptr);
    ASSERT_TRUE(std::filesystem::exists(file));
    emu::AppSettings reread;
    // The same order as in Open: the host's outputs join the settings object before the stored
    // values are dealt with.
    AddHostOutputs(reread);
    ASSERT_TRUE(reread.Load());
    EXPECT_TRUE(reread.guiAutoStartEmulation);
}

// The emulation thread waits on the application for an idle GUI. A machine that auto-starts
// while the next application makes its window (before it becomes the instance) found the one
// that had gone and called into freed memory.
TEST_F(MainWindowTest, TheApplicationIsTheGuiWaitsTargetOnlyWhileItLives) {
    ASSERT_TRUE(Open());
    // The fixture's application object lives on to the end of the test, so it is Done, called by
    // CloseWindow, that has to withdraw it as the instance.
    EXPECT_EQ(EmulatorApplication::Instance(), &application);
    CloseWindow();
    {
        EmulatorApplication next;
        int stale = 0;
        // Takes out a quit that may still be pending from the window just closed, as Reopen does
        // before its own Init. The value itself is not used.
        gui::qt::QtInstance::Get()->TakePendingQuit(&stale);
        int exitCode = 1;
        ASSERT_TRUE(next.Init(&exitCode, gui::qt::QtInstance::Get()));
        EXPECT_EQ(EmulatorApplication::Instance(), &next);
        next.Done();
    }
    // Looked at after the inner block, when next has been through Done and has also been
    // destroyed.
    EXPECT_EQ(EmulatorApplication::Instance(), nullptr);
}

// The display check decides before Qt, which would abort without one.
TEST(DisplayCheckTest, TheEnvironmentDecides) {
    // Compositors of the test's own: sockets that listen in its runtime folder, one of them at
    // the name that the Wayland client library takes when WAYLAND_DISPLAY is not set.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const std::string live = runtime.filePath("wayland-live").toStdString();
    int compositors[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        const std::string path = i == 0 ? live : runtime.filePath("wayland-0").toStdString();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is an array of fixed size. The strict comparison leaves room for the
        // terminating zero, which the copy of size() + 1 bytes includes.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        compositors[i] = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(compositors[i], 0);
        ASSERT_EQ(
            ::bind(compositors[i], reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Nobody calls accept. A connection to a listening Unix socket succeeds as soon as it is
        // queued, which is enough for a client to see a live compositor.
        ASSERT_EQ(::listen(compositors[i], 4), 0);
    }

    // A null pointer means that the variable is unset, an empty string that it is set to nothing.
    // The two must stay apart: platform "wayland" expects true with WAYLAND_DISPLAY unset and
    // false with it empty.
    struct Case {
        const char* platform;
        const char* display;
        const char* wayland;
        bool expected;
    };
    // The same dead display next to a live compositor gives different answers: without a chosen
    // platform the result is false, while "xcb;wayland" gives true because the list moves on to
    // its second name. A bare name such as "wayland-live" is looked up in the runtime folder; live
    // is the full path.
    const Case kCases[] = {
        {nullptr, nullptr, nullptr, false},
        {"", "", "", false},
        {"offscreen", nullptr, nullptr, true},
        {nullptr, nullptr, "wayland-live", true},
        {nullptr, nullptr, live.c_str(), true},
        // Nobody answers at a name left over from another session.
        {nullptr, nullptr, "wayland-gone", false},
        // A display that does not exist cannot be opened.
        {nullptr, "unix:4711", nullptr, false},
        {nullptr, "unix:4711", "wayland-live", false},
        // A platform the user chose needs its own display server; Qt tries a list in order.
        {"xcb", nullptr, nullptr, false},
        {"xcb", "unix:4711", "wayland-live", false},
        {"wayland", nullptr, "wayland-gone", false},
        {"wayland", "unix:4711", "wayland-live", true},
        {"wayland;xcb", nullptr, "wayland-gone", false},
        {"xcb;wayland", "unix:4711", "wayland-live", true},
        {"xcb;offscreen", "unix:4711", nullptr, true},
        // A chosen Wayland platform without WAYLAND_DISPLAY connects to wayland-0 (an empty
        // one names no socket); without a choice Qt tries Wayland only when WAYLAND_DISPLAY
        // names it (the first case).
        {"wayland", nullptr, nullptr, true},
        {"xcb;wayland", "unix:4711", nullptr, true},
        {"wayland", nullptr, "", false},
        // Qt takes the platform names in any case.
        {"XCB", nullptr, nullptr, false},
        {"Wayland-EGL", "unix:4711", "wayland-gone", false},
        {"Xcb;Wayland", "unix:4711", "wayland-live", true},
    };
    // Copies the value, because the pointer from getenv may become invalid once the variable is
    // changed. An empty optional records that the variable was not set.
    const auto keep = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    // setenv gets 1 to replace an existing value; null removes the variable, since setenv cannot
    // express "unset".
    const auto put = [](const char* name, const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    const char* kNames[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    std::optional<std::string> saved[4];
    // The environment belongs to the whole test process, so all four variables are saved before
    // the first one is changed.
    for (int i = 0; i < 4; ++i) {
        saved[i] = keep(kNames[i]);
    }
    // Points the lookup of bare socket names at the test's own folder, away from a real session.
    // The temporary string lasts until the call returns, and setenv makes its own copy.
    put("XDG_RUNTIME_DIR", runtime.path().toStdString().c_str());
    for (const Case& c : kCases) {
        put("QT_QPA_PLATFORM", c.platform);
        put("DISPLAY", c.display);
        put("WAYLAND_DISPLAY", c.wayland);
        // EXPECT and not ASSERT: after a mismatch the remaining cases still run, and the
        // environment is still restored below.
        EXPECT_EQ(HasDisplay(), c.expected)
            << (c.platform ? c.platform : "-") << " " << (c.display ? c.display : "-") << " "
            << (c.wayland ? c.wayland : "-");
    }
    // A variable that was unset before is removed again and not left behind as an empty string.
    for (int i = 0; i < 4; ++i) {
        put(kNames[i], saved[i] ? saved[i]->c_str() : nullptr);
    }
    // Closes the listening sockets; their files disappear with the temporary folder when runtime
    // is destroyed.
    for (const int compositor : compositors) {
        ::close(compositor);
    }
}

}  // namespace
}  // namespace app
