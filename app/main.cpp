// SPDX-License-Identifier: GPL-2.0-or-later
// QORDorvaEmu, the desktop program.
#include "app/emulator_application.h"

int main(int argc, char** argv) {
    return app::RunProgram(argc, argv);
}
