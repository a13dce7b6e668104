// SPDX-License-Identifier: GPL-2.0-or-later
// The language entries of the Settings menu: the user interface switches between the registered
// text tables while the program runs. The choice is kept in the settings (guiLanguadge) and
// chooses the table at the next start. Menu entries made from a text id and the toolbar's
// buttons change at once; dialogs and message boxes take the new texts when they are next built.
#include "app/main_menu.h"
#include "app/main_window.h"
#include "common/locale.h"
#include "gui/button.h"

namespace app {
namespace {

constexpr int kTextStart = 7;
constexpr int kTextStop = 8;
constexpr int kTextPause = 9;

void SetButtonCaption(gui::Control* button, int textId) {
    if (auto* pushButton = dynamic_cast<gui::PushButton*>(button)) {
        pushButton->SetCaption(common::CLocale::GetText(textId));
    }
}

}  // namespace

void MainWindow::UpdateTexts() {
    if (gui::MenuBar* bar = GetMenuBar()) {
        bar->Relocalize();
    }
    SetButtonCaption(startButton, kTextStart);
    SetButtonCaption(pauseButton, kTextPause);
    SetButtonCaption(stopButton, kTextStop);
}

bool MainWindow::OnLanguageCommand(gui::MenuItem* item, int /*index*/, int op, int /*param*/) {
    MainWindow* window = OfItem(item);
    if (window == nullptr || (op != gui::kMenuCommand && op != gui::kMenuUpdate)) {
        return false;
    }
    int32_t& language = window->settings.guiLanguadge;
    if (op == gui::kMenuUpdate) {
        const bool current = language == item->value;
        if (item->checked != current) {
            item->checked = current;
            item->Update(true, false);
        }
        return true;
    }
    if (language == item->value) {
        return true;
    }
    language = item->value;
    common::CLocale::Select(item->value);
    window->UpdateTexts();
    window->UpdateTitle();
    item->RefreshAll();
    return true;
}

}  // namespace app
