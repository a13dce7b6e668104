// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/dialog.h"

namespace gui {

// Guards a modal run and keeps its result; the base RunModal returns false, so ShowModal then
// skips the callback.
bool Dialog::ShowModal(Widget* owner, ModalCallbackFn callback, bool enable) {
    return RunThenCall(owner, callback, enable, [&] { return RunModal(owner); });
}

bool Dialog::EndModal(int32_t result) {
    result_ = result;
    return true;
}

bool Dialog::RunModal(Widget* /*owner*/) {
    return false;
}

}  // namespace gui
