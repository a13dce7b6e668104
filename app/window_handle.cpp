// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/window_handle.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

namespace app {

int64_t HandleOfWidget(const QWidget* widget) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(widget));
}

QWidget* WidgetOfHandle(int64_t handle) {
    if (handle == 0) {
        return nullptr;
    }
    // The address is compared, never followed, until it is known to be a live widget.
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        if (HandleOfWidget(widget) == handle) {
            return widget;
        }
    }
    return nullptr;
}

bool OnGuiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

}  // namespace app
