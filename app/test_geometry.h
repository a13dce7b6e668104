// SPDX-License-Identifier: GPL-2.0-or-later
// For the program's end-to-end test: with QDE_TEST_GEOMETRY naming a file, the program appends
// the screen rectangle of every menu entry and toolbar button it shows, so that the test clicks
// them where they are, whatever the fonts. Without the variable nothing is done.
#pragma once

namespace app {

// Installs the reporter on the running application when the variable is set.
void StartGeometryReport();

}  // namespace app
