// SPDX-License-Identifier: GPL-2.0-or-later
// The About box of the Help menu: the program's title, its version and build, and an OK button,
// in a small modal dialog centred over the main window. A machine that runs is paused while the
// box is open.
#include "app/command_pause.h"
#include "app/main_window.h"
#include "common/locale.h"
#include "common/system.h"
#include "emu/host/video_renderer.h"
#include "gui/menu.h"
#include "gui/qt/qt_button.h"
#include "gui/qt/qt_dialog.h"
#include "gui/qt/qt_labels.h"
#include "gui/units.h"

namespace app {
namespace {

constexpr int kTextVersion = 2;
constexpr int kTextAbout = 4;
// The leading space separates the number from the locale's text it is appended to.
constexpr const char* kVersionNumber = " 0.95";

constexpr int32_t kBoxWidth = 392;
constexpr int32_t kBoxHeight = 236;
constexpr int32_t kAlignTop = 3;
constexpr int32_t kAlignBottom = 4;
constexpr int32_t kAlignFill = 6;
constexpr int32_t kEdgeNone = 0;
constexpr int32_t kEdgeEtched = 3;
constexpr uint32_t kTitleColour = 0xFF800000u;
constexpr uint32_t kInfoColour = 0xFF000080u;
constexpr int32_t kCommandOk = 1;

struct TypeSizes {
    int title;
    int info;
};

// Point sizes: a long title gets smaller type, and so does a screen above 130 dpi.
TypeSizes TypeSizesFor(int titleLength) {
    // The metrics are checked first, so the resolution is not queried before they are initialised;
    // until then the normal sizes apply. Exactly 130 dpi still counts as normal.
    const bool high = gui::Metrics().initialised && gui::ScreenResolutionX() > 130;
    int title = 19;
    // The tests run from the longest title down and the first match wins, so their order matters:
    // a length of 23 gets 16, 18 to 21 get 17, and anything shorter keeps 19.
    if (titleLength >= 26) {
        title = 14;
    } else if (titleLength >= 24) {
        title = 15;
    } else if (titleLength >= 22) {
        title = 16;
    } else if (titleLength >= 18) {
        title = 17;
    }
    // A high resolution takes 2 off the title: a length of 24 gives 15 normally and 13 here.
    return high ? TypeSizes{title - 2, 7} : TypeSizes{title, 9};
}

common::WideString VersionText() {
    common::WideString text = common::CLocale::GetText(kTextVersion);
    text.Append(kVersionNumber);
    common::NarrowString build;
    common::BuildInfo::Text(build);
    // With an empty build text the line ends after the version number instead of showing empty
    // brackets.
    if (!build.IsEmpty()) {
        common::NarrowString suffix;
        suffix.Format(" (%s)", build.CStr());
        text.Append(suffix.CStr());
    }
    return text;
}

// The window takes the child, or the child is deleted.
void AddOrDelete(gui::Window* window, gui::Control* child) {
    // The caller is not told of a refusal, so a child must be set up, and a panel filled, before
    // it is passed in, and not used afterwards.
    if (!window->AddChild(child)) {
        delete child;
    }
}

void FillAboutBox(gui::qt::QtDialog& box, const common::NarrowString& title) {
    box.SetTitle(common::CLocale::GetText(kTextAbout));
    const int32_t padding[4] = {3, 3, 3, 3};
    box.SetPadding(padding);
    const TypeSizes sizes = TypeSizesFor(static_cast<int>(title.Length()));

    auto* titlePanel = new gui::qt::QtFramePanel(2, 3, 307, 52, kAlignTop, kEdgeNone, true);
    auto* titleView =
        new gui::qt::QtTextView(0, 0, 0, 0, common::WideString(title.CStr()), kAlignFill, true);
    const gui::Colour titleColour = gui::Colour::Of(kTitleColour);
    titleView->TextFont().Set(gui::kFaceArial, sizes.title, &titleColour);
    titleView->TextFont().SetBoldItalic(true, false);
    AddOrDelete(titlePanel, titleView);
    AddOrDelete(&box, titlePanel);

    auto* infoPanel = new gui::qt::QtFramePanel(0, 10, 0, 92, kAlignTop, kEdgeEtched, true);
    auto* versionView = new gui::qt::QtTextView(0, 0, 0, 28, VersionText(), kAlignTop, true);
    const gui::Colour infoColour = gui::Colour::Of(kInfoColour);
    versionView->TextFont().Set(gui::kFaceMicrosoftSansSerif, sizes.info, &infoColour);
    AddOrDelete(infoPanel, versionView);
    AddOrDelete(&box, infoPanel);

    const int32_t buttonRect[4] = {0, 0, 100, 34};
    auto* ok = new gui::qt::QtPushButton(buttonRect, common::WideString("OK"), kCommandOk,
                                         kAlignBottom, true, gui::kUnitPixels);
    ok->SetFocusable(true);
    AddOrDelete(&box, ok);
}

}  // namespace

bool MainWindow::ShowAbout(gui::MenuItem* item, int /*index*/, int op, int /*param*/) {
    // An update query is answered before the window is looked up, so it succeeds even for an item
    // without one.
    if (op == gui::kMenuUpdate) {
        return true;
    }
    MainWindow* window = OfItem(item);
    if (op != gui::kMenuCommand || window == nullptr) {
        return false;
    }
    gui::qt::QtDialog box(kBoxWidth, kBoxHeight);
    FillAboutBox(box, window->title);
    {
        // The pause lives only in this inner scope: its destructor releases the emulation thread,
        // and resumes a machine it paused, before the renderer below is asked to present. A null
        // core is accepted and pauses nothing.
        CommandPause pause(window->core);
        box.RunModal(window);
    }
    if (emu::VideoRenderer* renderer = OutputRenderer(window->core)) {
        renderer->Present(false);
    }
    return true;
}

}  // namespace app
