// SPDX-License-Identifier: GPL-2.0-or-later
// Window handles of the program: a handle is the address of the screen view's QWidget, widened
// to 64 bits, and is only used on the GUI thread. A handle whose widget was destroyed finds no
// widget, as a stale window handle of a window system does.
#pragma once

#include <cstdint>

class QWidget;

namespace app {

int64_t HandleOfWidget(const QWidget* widget);
// The live widget of the handle, or null when no widget of the application has that address.
QWidget* WidgetOfHandle(int64_t handle);
// The calling thread is the application's GUI thread.
bool OnGuiThread();

}  // namespace app
