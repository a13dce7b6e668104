// SPDX-License-Identifier: GPL-2.0-or-later
// The drives menu and the status panel's drive indicators, the media and state commands, the
// language choice and the About box. Their entries exist from the start; until their commands
// are built they do nothing.
#include "app/main_window.h"

namespace app {

bool MainWindow::BuildDrivesMenu() {
    return true;
}

void MainWindow::ShowDriveIndicator(emu::DiskImage*, bool, bool) {}

bool MainWindow::OnSaveStateCommand(gui::MenuItem*, int, int, int) {
    return false;
}

bool MainWindow::OnLoadStateCommand(gui::MenuItem*, int, int, int) {
    return false;
}

bool MainWindow::OnLanguageCommand(gui::MenuItem*, int, int, int) {
    return false;
}

bool MainWindow::ShowAbout(gui::MenuItem*, int, int, int) {
    return false;
}

bool MainWindow::OnUnloadCommand(gui::MenuItem*, int, int, int) {
    return false;
}

bool MainWindow::OnLatchCommand(gui::MenuItem*, int, int, int) {
    return false;
}

}  // namespace app
